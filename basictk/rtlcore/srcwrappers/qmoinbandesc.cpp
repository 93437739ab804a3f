/*
** The in-band escape's recogniser and copier. See qmoinbandesc.h.
**
** The look after the 0x01 examines at most 18 characters: an escape
** character passes while fewer than 18 have been looked at, a 0x02 ends a
** valid sequence, anything else (or the 18th character still being an escape
** character, or the bound) stops it.
*/
#include "basictk/rtlcore/srcwrappers/qmoinbandesc.h"

namespace {

/* One escape character of narrow text at p (p < end): its value and width,
** or width 0 where the look stops (*stopAt: how far into it). */
int narrowChar(const unsigned char *p, const unsigned char *end, qmoEscForm form, unsigned *value, int *stopAt)
{
    unsigned b = *p;
    *stopAt = 0;
    if (form == QMO_ESC_BYTE || b < 0x80) {
        if (b >= 0x20 && b <= (form == QMO_ESC_BYTE ? 0x9Fu : 0x7Fu)) {
            *value = b;
            return 1;
        }
        return 0;
    }
    /* UTF-8: only C2 80 to C2 9F. Another lead byte stops the look at itself,
    ** a wrong or too high second byte at that byte. */
    if (b < 0xC2 || b > 0xDF)
        return 0;
    *stopAt = 1;
    if (p + 1 >= end)
        return 0;
    unsigned c = p[1];
    if (b != 0xC2 || c < 0x80 || c > 0x9F)
        return 0;
    *value = c;
    return 2;
}

template <class D> void put(D **out, unsigned v, qmoEscForm target)
{
    if (target == QMO_ESC_UTF8 && v >= 0x80) {
        *(*out)++ = (D)(0xC0 | (v >> 6));
        *(*out)++ = (D)(0x80 | (v & 0x3F));
    } else {
        *(*out)++ = (D)v;
    }
}

size_t charUnits(unsigned v, qmoEscForm target) { return (target == QMO_ESC_UTF8 && v >= 0x80) ? 2 : 1; }

template <class D> bool copy(const qmoInbandSeq *seq, qmoEscForm target, D **out, D *outEnd)
{
    size_t avail = (size_t)(outEnd - *out);
    if (qmoInbandLength(seq, target) + 1 <= avail) {
        for (int i = 0; i < seq->count; i++)
            put(out, seq->chars[i], target);
        return true;
    }
    /* Cut: the 0x01 and k - 1 escape characters, a closing 0x02, the NUL. */
    int keep = 0;
    size_t used = 0;
    for (int k = 1; k < seq->count - 1; k++) {
        used += charUnits(seq->chars[k - 1], target);
        if (k >= 2 && used + 2 <= avail)
            keep = k;
    }
    if (keep) {
        for (int i = 0; i < keep; i++)
            put(out, seq->chars[i], target);
        put(out, 0x02, target);
    }
    return false;
}

} // namespace

const char *qmoInbandScan(const char *p, const char *end, qmoEscForm form, qmoInbandSeq *seq, const char **stop,
                          int maxBody)
{
    if (maxBody < 1 || maxBody > QMO_INBAND_MAX_BODY)
        maxBody = QMO_INBAND_MAX_BODY;
    const unsigned char *q = (const unsigned char *)p + 1, *e = (const unsigned char *)end;
    seq->count = 0;
    seq->chars[seq->count++] = 0x01;
    for (int looked = 1; q < e; looked++) {
        if (*q == 0x02) {
            seq->chars[seq->count++] = 0x02;
            return (const char *)q + 1;
        }
        unsigned v;
        int stopAt;
        int w = narrowChar(q, e, form, &v, &stopAt);
        if (w == 0 || looked == maxBody + 1) {
            *stop = (const char *)q + (w == 0 ? stopAt : 0);
            return nullptr;
        }
        seq->chars[seq->count++] = (unsigned char)v;
        q += w;
    }
    *stop = (const char *)q;
    return nullptr;
}

namespace {

/* Wide text: one unit per escape character, whatever the unit's width. */
template <class W> const W *wideScan(const W *p, const W *end, qmoInbandSeq *seq, const W **stop, int maxBody)
{
    if (maxBody < 1 || maxBody > QMO_INBAND_MAX_BODY)
        maxBody = QMO_INBAND_MAX_BODY;
    const W *q = p + 1;
    seq->count = 0;
    seq->chars[seq->count++] = 0x01;
    for (int looked = 1; q < end; looked++, q++) {
        if (*q == 0x02) {
            seq->chars[seq->count++] = 0x02;
            return q + 1;
        }
        if (*q < 0x20 || *q > 0x9F || looked == maxBody + 1) {
            *stop = q;
            return nullptr;
        }
        seq->chars[seq->count++] = (unsigned char)*q;
    }
    *stop = q;
    return nullptr;
}

} // namespace

const char16_t *qmoInbandScan(const char16_t *p, const char16_t *end, qmoInbandSeq *seq, const char16_t **stop,
                              int maxBody)
{
    return wideScan(p, end, seq, stop, maxBody);
}

const unsigned *qmoInbandScan(const unsigned *p, const unsigned *end, qmoInbandSeq *seq, const unsigned **stop)
{
    return wideScan(p, end, seq, stop, QMO_INBAND_MAX_BODY);
}

size_t qmoInbandLength(const qmoInbandSeq *seq, qmoEscForm target)
{
    size_t n = 0;
    for (int i = 0; i < seq->count; i++)
        n += charUnits(seq->chars[i], target);
    return n;
}

bool qmoInbandCopy(const qmoInbandSeq *seq, qmoEscForm target, char **out, char *outEnd)
{
    return copy(seq, target, out, outEnd);
}

bool qmoInbandCopy(const qmoInbandSeq *seq, char16_t **out, char16_t *outEnd)
{
    return copy(seq, QMO_ESC_UTF16, out, outEnd);
}

bool qmoInbandCopy(const qmoInbandSeq *seq, unsigned **out, unsigned *outEnd)
{
    return copy(seq, QMO_ESC_UTF32, out, outEnd);
}

int qmoInbandCharUnits(unsigned value, qmoEscForm target, unsigned units[2])
{
    unsigned *p = units;
    put(&p, value, target);
    return (int)(p - units);
}
