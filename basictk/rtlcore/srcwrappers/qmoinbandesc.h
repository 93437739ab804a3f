/*
** The in-band escape: 0x01, up to 17 escape characters (U+0020 to U+009F),
** 0x02. Every text conversion of the toolkit copies such a sequence through
** unchanged, character by character, each character keeping its value.
**
** Forms of an escape character: one 16-bit or 32-bit unit 0x20 to 0x9F in
** UTF-16 and UTF-32 text;
** in UTF-8 text one byte 0x20 to 0x7F or the two bytes C2 80 to C2 9F; in
** the bytes of any other code set one byte 0x20 to 0x9F.
**
** Invariants: the recogniser never looks at the bound or beyond it, nor past
** a NUL (which is no escape character); a copy into a caller's buffer always
** leaves one unit free for the terminating NUL, cutting the sequence (and
** closing it with 0x02) or dropping it when it does not fit.
*/
#pragma once

#include <cstddef>

enum qmoEscForm { QMO_ESC_UTF8 = 0, QMO_ESC_BYTE = 1, QMO_ESC_UTF16 = 2, QMO_ESC_UTF32 = 3 };

/* A recognised sequence: the 0x01, the escape characters and the 0x02, as
** character values. */
struct qmoInbandSeq {
    int count;
    unsigned char chars[19];
};

enum { QMO_INBAND_MAX_BODY = 17 };

/* Checks for an escape at p, where *p is 0x01, looking at the characters
** before end. A valid one fills seq and gives the position after its 0x02;
** otherwise null, with *stop at the character where the look stopped (the
** units before it are ordinary text). form is the narrow text's form.
** maxBody (1 to 17) lowers the number of escape characters accepted. */
const char *qmoInbandScan(const char *p, const char *end, qmoEscForm form, qmoInbandSeq *seq, const char **stop,
                          int maxBody = QMO_INBAND_MAX_BODY);
const char16_t *qmoInbandScan(const char16_t *p, const char16_t *end, qmoInbandSeq *seq, const char16_t **stop,
                              int maxBody = QMO_INBAND_MAX_BODY);
const unsigned *qmoInbandScan(const unsigned *p, const unsigned *end, qmoInbandSeq *seq, const unsigned **stop);

/* The recogniser with the form for every unit type, for code generic over
** the unit: UTF-16 and UTF-32 have one form each and ignore it. */
inline const char16_t *qmoInbandScan(const char16_t *p, const char16_t *end, qmoEscForm, qmoInbandSeq *seq,
                                     const char16_t **stop, int maxBody = QMO_INBAND_MAX_BODY)
{
    return qmoInbandScan(p, end, seq, stop, maxBody);
}
inline const unsigned *qmoInbandScan(const unsigned *p, const unsigned *end, qmoEscForm, qmoInbandSeq *seq,
                                     const unsigned **stop)
{
    return qmoInbandScan(p, end, seq, stop);
}

/* Units the sequence takes in the target form. */
size_t qmoInbandLength(const qmoInbandSeq *seq, qmoEscForm target);

/* Copies the sequence to *out and advances it. True when it went whole with a
** unit left before outEnd; otherwise the longest leading part of the 0x01
** and at least one escape character that fits with a closing 0x02 and the
** NUL's unit is written and closed, or nothing when no such part fits, and
** the result is false (the conversion then has no room). */
bool qmoInbandCopy(const qmoInbandSeq *seq, qmoEscForm target, char **out, char *outEnd);
bool qmoInbandCopy(const qmoInbandSeq *seq, char16_t **out, char16_t *outEnd);
bool qmoInbandCopy(const qmoInbandSeq *seq, unsigned **out, unsigned *outEnd);
/* The same with the target form for every unit type (see qmoInbandScan). */
inline bool qmoInbandCopy(const qmoInbandSeq *seq, qmoEscForm, char16_t **out, char16_t *outEnd)
{
    return qmoInbandCopy(seq, out, outEnd);
}
inline bool qmoInbandCopy(const qmoInbandSeq *seq, qmoEscForm, unsigned **out, unsigned *outEnd)
{
    return qmoInbandCopy(seq, out, outEnd);
}

/* The units of one escape character in the target form (one or two) into
** units[]; returns their count. */
int qmoInbandCharUnits(unsigned value, qmoEscForm target, unsigned units[2]);
