/*
** Conversion steps: the objects to which the transcoding scanner (qmoscan.h)
** hands every run of a source that it does not copy itself, and the
** per-character UTF codecs that the steps share with the UTF library.
**
** A step converts runs between one pair of text forms and keeps a status
** word. Converter steps run ICU converters taken from the converter cache
** (qmoconvcache.h); their status is an ICU error code (0 or negative
** success, positive failure, 15 a full target). Table steps translate
** between the toolkit's wide characters and Unicode through the set-up's
** uniCharMap; their status is 0 or a count for success, or a negated errno
** value as the UTF kernels give it (-E2BIG no room, -EILSEQ invalid or
** unmappable, -ENOMEM no memory).
**
** Unit types: char for bytes and UTF-8, char16_t for UTF-16 and wide text,
** unsigned for UTF-32. Every length counts units of its own form.
**
** Operations, in the order the scanner calls them: Open (converter steps
** take their converters and install their behaviours), Stateful, then per
** run Count (adds the target units to a counter), Convert (into a caller's
** buffer) or ConvertGrow (into a growable buffer), and Close (resets a
** converter after a failure and gives it back). Invariants:
**   - Convert never leaves part of a character in the target and always
**     leaves one unit free for the NUL: when the target fills, the last
**     character is taken back whole and the status says "no room";
**   - ConvertGrow fills every chunk to its end before it grows the buffer;
**   - a failure stops the run where it happened, with the text converted
**     before the failing character left in the target;
**   - ICU is called per run (in pieces of at most 512 units and through
**     fixed stack scratch buffers), never per character.
**
** While the OS code page is UTF-8 (qmoI18n().osIsUtf8) the wide form is
** UTF-16 itself, so the table steps map each character to itself (a
** character beyond the BMP being a surrogate pair of wide units).
*/
#pragma once

#include <cerrno>
#include <cstddef>
#include <unicode/ucnv.h>

#include "basictk/i18n/qmoconvcache.h"
#include "basictk/i18n/qmolang.h"
#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/srcwrappers/qmochrxbuf.h"
#include "basictk/rtlcore/srcwrappers/qmoinbandesc.h"

/* ---- character codecs: a unit count (read or written), -E2BIG no room, -EILSEQ invalid ---- */

/* UTF-8 at in (inLen bytes available) to a code point: the bytes read. */
int qmoCodecUtf8ToCode(const char *in, size_t inLen, unsigned *cp);
/* The same into UTF-16 (a four-byte sequence needs room for 2 units): the bytes read. */
int qmoCodecUtf8ToUtf16(const char *in, size_t inLen, char16_t *out, size_t room);
/* NUL-terminated forms: a NUL inside the sequence makes it invalid. */
int qmoCodecUtf8zToUtf16(const char *in, char16_t *out, size_t room);
int qmoCodecUtf8zToCode(const char *in, unsigned *cp);
/* A code point to UTF-8: the bytes written; surrogates and values above U+10FFFF invalid. */
int qmoCodecCodeToUtf8(unsigned cp, char *out, size_t room);
/* One unit or a surrogate pair at in to UTF-8: the bytes written (4 for a pair). */
int qmoCodecUtf16ToUtf8(const char16_t *in, size_t inLen, char *out, size_t room);
/* A code point to UTF-16: the units written (a pair needs room 2). */
int qmoCodecCodeToUtf16(unsigned cp, char16_t *out, size_t room);

/* ---- what every step has ---- */

/* The unit types and the scanner's flags (qmoscan.h). */
template <class S, class D, bool DecodesSubst, bool ReadsEuro> struct qmoStepKind {
    typedef S Src;
    typedef D Dst;
    static constexpr bool decodesSubst = DecodesSubst;
    static constexpr bool readsEuro = ReadsEuro;
};

/* Converter steps: an ICU status word. Not copyable: a step owns the
** converters it took. */
template <class S, class D, bool DecodesSubst, bool ReadsEuro>
struct qmoIcuStep : qmoStepKind<S, D, DecodesSubst, ReadsEuro> {
    UErrorCode status = U_ZERO_ERROR;

    qmoIcuStep() = default;
    qmoIcuStep(const qmoIcuStep &) = delete;
    qmoIcuStep &operator=(const qmoIcuStep &) = delete;

    bool Failed() const { return U_FAILURE(status); }
    void SetNoRoom() { status = U_BUFFER_OVERFLOW_ERROR; }
    void SetInvalid() { status = U_INVALID_CHAR_FOUND; }
    void SetNoMemory() { status = U_MEMORY_ALLOCATION_ERROR; }
    QmoErrorT Result() const { return qmoConvStatus(status); }
};

/* Table status to QmoErrorT: >= 0 E_OK, -E2BIG E_BUFFER_OVERFLOW, other E_INVALID_CHAR_SEQUENCE. */
QmoErrorT qmoTableStatus(int status);

/* Table steps: a status as the UTF kernels give it, nothing to open or close. */
template <class S, class D, bool DecodesSubst> struct qmoTableStep : qmoStepKind<S, D, DecodesSubst, false> {
    int status = 0;

    bool Open() { return true; }
    bool Stateful() const { return false; }
    void Close() {}

    bool Failed() const { return status < 0; }
    void SetNoRoom() { status = -E2BIG; }
    void SetInvalid() { status = -EILSEQ; }
    void SetNoMemory() { status = -ENOMEM; }
    QmoErrorT Result() const { return qmoTableStatus(status); }
};

/* The from-Unicode behaviour of a step into bytes: the substitution choice
** (mode) and the context its behaviour writes *substituted through. */
struct qmoStepChoice {
    qmoFromUCtx ctx;
    int mode;

    /* Sets *substituted to 0. */
    qmoStepChoice(int mode, int *substituted);
    /* The context for the target encoding, filled afresh. */
    qmoFromUCtx *Init(EncodingT encoding);
};

/* ---- converter steps ---- */

/* Unicode (U: char16_t UTF-16, unsigned UTF-32, char UTF-8) into the bytes of
** an encoding. mode: 0 stop, -1 substitution escape, -2 the in-band mark
** 01 6F 02, other values the low byte; a stateful encoding keeps ICU's own
** behaviour. Construction resolves the encoding and sets *substituted to 0. */
template <class U> class qmoStepFromU : public qmoIcuStep<U, char, false, false>, public qmoStepChoice {
public:
    using qmoIcuStep<U, char, false, false>::status;
    EncodingT encoding;
    UConverter *cnv;

    qmoStepFromU(EncodingT encoding, int mode, int *substituted);
    ~qmoStepFromU() { Close(); }

    bool Open();
    bool Stateful() const;
    qmoEscForm SrcForm() const;
    qmoEscForm DstForm() const;
    void Count(const U *src, const U *srcEnd, size_t *count);
    void Convert(char **dst, const char *dstEnd, const U **src, const U *srcEnd);
    void ConvertGrow(qmoChrXBuf<char> *buf, char **dst, const char **dstEnd, const U **src, const U *srcEnd);
    void Close();
};

/* The bytes of an encoding into Unicode (U as above). The converter stops at
** the first sequence it cannot convert (a stateful encoding keeps ICU's own
** behaviour). */
template <class U> class qmoStepToU : public qmoIcuStep<char, U, true, true> {
public:
    using qmoIcuStep<char, U, true, true>::status;
    EncodingT encoding;
    UConverter *cnv;

    explicit qmoStepToU(EncodingT encoding);
    ~qmoStepToU() { Close(); }

    bool Open();
    bool Stateful() const;
    qmoEscForm SrcForm() const;
    qmoEscForm DstForm() const;
    void Count(const char *src, const char *srcEnd, size_t *count);
    void Convert(U **dst, const U *dstEnd, const char **src, const char *srcEnd);
    void ConvertGrow(qmoChrXBuf<U> *buf, U **dst, const U **dstEnd, const char **src, const char *srcEnd);
    /* U+20AC when it fits with one unit to spare, else the status becomes 15. */
    void WriteEuro(U **dst, const U *dstEnd);
    void Close();
};

/* Bytes of one encoding into bytes of another through a 512-unit UTF-16
** pivot; mode applies to the target side as in qmoStepFromU. */
class qmoStepTranscode : public qmoIcuStep<char, char, false, false>, public qmoStepChoice {
public:
    EncodingT dstEncoding;
    EncodingT srcEncoding;
    UConverter *fromU; /* the target's */
    UConverter *toU;   /* the source's */

    qmoStepTranscode(EncodingT dstEncoding, EncodingT srcEncoding, int mode, int *substituted);
    ~qmoStepTranscode() { Close(); }

    bool Open();
    bool Stateful() const;
    qmoEscForm SrcForm() const;
    qmoEscForm DstForm() const;
    void Count(const char *src, const char *srcEnd, size_t *count);
    void Convert(char **dst, const char *dstEnd, const char **src, const char *srcEnd);
    void ConvertGrow(qmoChrXBuf<char> *buf, char **dst, const char **dstEnd, const char **src, const char *srcEnd);
    void Close();
};

/* ---- table steps ---- */

/* Unicode (U as above) into wide characters. substitute: 0 stops at a
** character without a wide unit, 0xFFFF writes its substitution escape, any
** other value is written in its place; either substitution sets
** *substituted (set to 0 at construction). */
template <class U> class qmoStepToWide : public qmoTableStep<U, char16_t, false> {
public:
    int *substituted;
    char16_t substitute;

    qmoStepToWide(char16_t substitute, int *substituted);

    qmoEscForm SrcForm() const;
    qmoEscForm DstForm() const { return QMO_ESC_UTF16; }
    void Count(const U *src, const U *srcEnd, size_t *count);
    void Convert(char16_t **dst, const char16_t *dstEnd, const U **src, const U *srcEnd);
    void ConvertGrow(qmoChrXBuf<char16_t> *buf, char16_t **dst, const char16_t **dstEnd, const U **src,
                     const U *srcEnd);
};

/* Wide characters into Unicode (U as above); a wide unit without a code
** point stops the run with -EILSEQ. */
template <class U> class qmoStepFromWide : public qmoTableStep<char16_t, U, true> {
public:
    qmoEscForm SrcForm() const { return QMO_ESC_UTF16; }
    qmoEscForm DstForm() const;
    void Count(const char16_t *src, const char16_t *srcEnd, size_t *count);
    void Convert(U **dst, const U *dstEnd, const char16_t **src, const char16_t *srcEnd);
    void ConvertGrow(qmoChrXBuf<U> *buf, U **dst, const U **dstEnd, const char16_t **src, const char16_t *srcEnd);
};

extern template class qmoStepFromU<char16_t>;
extern template class qmoStepFromU<unsigned>;
extern template class qmoStepFromU<char>;
extern template class qmoStepToU<char16_t>;
extern template class qmoStepToU<unsigned>;
extern template class qmoStepToU<char>;
extern template class qmoStepToWide<char16_t>;
extern template class qmoStepToWide<unsigned>;
extern template class qmoStepToWide<char>;
extern template class qmoStepFromWide<char16_t>;
extern template class qmoStepFromWide<unsigned>;
extern template class qmoStepFromWide<char>;

/* ---- single characters through a converter pair (no caller in the system) ---- */

/* The frame of the single-character functions: a null outLen or used
** stands for a local, both start at 0, and a null or empty output or source
** gives E_INVALID_ARG; otherwise body(outLen, used) does the work. */
template <class Body>
QmoErrorT qmoChrFrame(char *out, int outSize, int *outLen, const char *in, int inLen, int *used, Body body)
{
    int localLen, localUsed;
    if (!outLen)
        outLen = &localLen;
    if (!used)
        used = &localUsed;
    *outLen = *used = 0;
    if (!out || outSize <= 0 || !in || inLen <= 0)
        return E_INVALID_ARG;
    return body(outLen, used);
}

/* One character of srcEncoding at in (at most 4 of its inLen bytes are
** looked at) into dstEncoding: *used gets the source bytes it took, *outLen
** the bytes written. E_OVERFLOW when out is smaller than the character. */
QmoErrorT qmoChrTranscode(char *out, int outSize, int *outLen, EncodingT dstEncoding, const char *in, int inLen,
                          EncodingT srcEncoding, int *used);
/* One character of the multibyte encoding (ENCODING_MULTIBYTE) to a wide
** character: transcoded into the OS code page, then the runtime's mbtowc.
** *used gets the source bytes. */
QmoErrorT qmoChrMultibyteToWide(char16_t *wc, const char *in, int inLen, int *used);
/* A wide character to the multibyte encoding: the runtime's wctomb first,
** then transcoded from the OS code page. */
QmoErrorT qmoChrWideToMultibyte(char *out, int outSize, int *outLen, char16_t wc);
