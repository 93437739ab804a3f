/*
** The kernel's text conversions: into a caller's buffer (with counting when
** the buffer is null) and into a new string. See qmoutf.h.
**
** One scan serves every output. It keeps a run start r (the first source
** unit not yet written) and a scan position p:
**
**   unit >= 0x80   joins the run (opening one at p when none is open)
**   0x01           escape check: valid -> convert the run [r, p), copy the
**                  escape, r = p = after it; not valid -> p moves to where
**                  the look stopped and the units passed join the run
**   other ASCII    no run open: written directly (a whole stretch at once);
**                  a run open: joins it
**
** The scan stops at the first negative step result; that result, or the
** last one, is the conversion status: >= 0 E_OK, -E2BIG E_BUFFER_OVERFLOW,
** anything else E_INVALID_CHAR_SEQUENCE. A sink supplies the three steps:
** counting, a caller's buffer (always one unit kept for the NUL) or the
** growable buffer (never out of room).
*/
#include "basictk/i18n/qmoutf.h"

#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "basictk/i18n/qmoutfkern.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmoinbandesc.h"

using namespace qmoutf;

namespace {

/* The escape's form on each side: mode 1 is the byte form on UTF-8 text. */
qmoEscForm formOf(const char *, int mode) { return mode == 1 ? QMO_ESC_BYTE : QMO_ESC_UTF8; }
qmoEscForm formOf(const char16_t *, int) { return QMO_ESC_UTF16; }
qmoEscForm formOf(const unsigned *, int) { return QMO_ESC_UTF32; }

template <class D> struct CountSink {
    qmoEscForm form;
    unsigned n;
    template <class S> int run(const S **r, const S *p) { return preflight<D>(&n, r, p); }
    int escape(const qmoInbandSeq *seq)
    {
        n += (unsigned)qmoInbandLength(seq, form);
        return 0;
    }
    template <class S> int directRun(const S *p, const S *q)
    {
        n += (unsigned)(q - p);
        return 0;
    }
};

template <class D> struct BufferSink {
    qmoEscForm form;
    D *o;
    D *end;
    template <class S> int run(const S **r, const S *p) { return convert(&o, end, r, p, 1); }
    int escape(const qmoInbandSeq *seq) { return qmoInbandCopy(seq, form, &o, end) ? 0 : kNoRoom; }
    /* As many units as fit with one kept for the NUL; E2BIG when not all do. */
    template <class S> int directRun(const S *p, const S *q)
    {
        size_t room = (size_t)(end - o), len = (size_t)(q - p);
        if (room < 2)
            return kNoRoom;
        size_t k = len < room - 1 ? len : room - 1;
        for (size_t i = 0; i < k; i++)
            o[i] = (D)unitOf(p[i]);
        o += k;
        return k < len ? kNoRoom : 0;
    }
};

template <class D> struct GrowSink {
    qmoEscForm form;
    qmoChrXBuf<D> *buf;
    D *o;
    const D *end;
    template <class S> int run(const S **r, const S *p) { return convertAlloc(buf, &o, &end, r, p); }
    int escape(const qmoInbandSeq *seq)
    {
        /* Whole, across chunks if need be. */
        for (int i = 0; i < seq->count; i++) {
            unsigned units[2];
            int n = qmoInbandCharUnits(seq->chars[i], form, units);
            for (int k = 0; k < n; k++)
                if (!append(buf, &o, &end, (D)units[k]))
                    return kNoMemory;
        }
        return 0;
    }
    template <class S> int directRun(const S *p, const S *q)
    {
        for (; p < q; p++)
            if (!append(buf, &o, &end, (D)unitOf(*p)))
                return kNoMemory;
        return 0;
    }
};

/* The scan's two searches, sixteen units per step where SSE2 is there:
**   directEnd  the first unit >= 0x80 or <= 0x01 (the end of a stretch
**              of plain ASCII that goes out directly);
**   nextStop   the first unit <= 0x01 (inside a run only a NUL, which ends
**              the text, or an escape's 0x01 matters).
** Both give end when there is none. */
#ifdef __SSE2__
inline unsigned maskLow(__m128i v, __m128i notLow1, __m128i zero, const char *)
{
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, notLow1), zero));
}
inline unsigned maskLow(__m128i v, __m128i notLow1, __m128i zero, const char16_t *)
{
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, notLow1), zero));
}
inline unsigned maskHigh(__m128i v, __m128i, const char *) { return (unsigned)_mm_movemask_epi8(v); }
inline unsigned maskHigh(__m128i v, __m128i zero, const char16_t *)
{
    return ~(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16((short)0xFF80)), zero)) &
           0xFFFF;
}
template <class S> __m128i notLowOne()
{
    return sizeof(S) == 1 ? _mm_set1_epi8((char)0xFE) : _mm_set1_epi16((short)0xFFFE);
}
#endif

template <class S> const S *directEnd(const S *p, const S *end)
{
#ifdef __SSE2__
    if constexpr (sizeof(S) <= 2) {
        constexpr int per = 16 / (int)sizeof(S);
        const __m128i zero = _mm_setzero_si128(), nl = notLowOne<S>();
        while (end - p >= per) {
            __m128i v = _mm_loadu_si128((const __m128i *)p);
            unsigned m = maskHigh(v, zero, p) | maskLow(v, nl, zero, p);
            if (m)
                return p + __builtin_ctz(m) / (int)sizeof(S);
            p += per;
        }
    }
#endif
    while (p < end && unitOf(*p) < 0x80 && unitOf(*p) > 0x01)
        p++;
    return p;
}

template <class S> const S *nextStop(const S *p, const S *end)
{
#ifdef __SSE2__
    if constexpr (sizeof(S) <= 2) {
        constexpr int per = 16 / (int)sizeof(S);
        const __m128i zero = _mm_setzero_si128(), nl = notLowOne<S>();
        while (end - p >= 2 * per) {
            unsigned m = maskLow(_mm_loadu_si128((const __m128i *)p), nl, zero, p) |
                         maskLow(_mm_loadu_si128((const __m128i *)(p + per)), nl, zero, p) << 16;
            if (m)
                return p + __builtin_ctz(m) / (int)sizeof(S);
            p += 2 * per;
        }
    }
#endif
    while (p < end && unitOf(*p) > 0x01)
        p++;
    return p;
}

/* Scans [in, end) up to the first NUL. */
template <class S, class Sink> int scan(Sink &sink, const S *in, const S *end, qmoEscForm srcForm)
{
    const S *r = in, *p = in;
    int status = 0;
    while (p < end) {
        if (r == p) {
            /* No run open: a stretch of plain ASCII goes out at once. */
            const S *q = directEnd(p, end);
            if (q > p) {
                if ((status = sink.directRun(p, q)) < 0)
                    return status;
                r = p = q;
                continue;
            }
        }
        unsigned u = unitOf(*p);
        if (u == 0)
            break;
        if (u == 0x01) {
            qmoInbandSeq seq;
            const S *stop = p + 1;
            const S *after = qmoInbandScan(p, end, srcForm, &seq, &stop);
            if (!after) {
                p = stop; /* the 0x01 and what the look passed are text */
                continue;
            }
            if (r < p && (status = sink.run(&r, p)) < 0)
                return status;
            if ((status = sink.escape(&seq)) < 0)
                return status;
            r = p = after;
            continue;
        }
        /* A unit >= 0x80 opens a run, or the run is open: everything up to
        ** the next 0x01 or the NUL joins it. */
        p = nextStop(p + 1, end);
    }
    if (r < p)
        status = sink.run(&r, p);
    return status;
}

/* The bound of the scan, which itself stops at the first NUL: inLen units,
** or (inLen < 0) the NUL. */
const char *sourceLimit(const char *in, int inLen) { return in + (inLen >= 0 ? (size_t)inLen : strlen(in)); }
template <class S> const S *sourceLimit(const S *in, int inLen)
{
    if (inLen >= 0)
        return in + inLen;
    const S *p = in;
    while (*p)
        p++;
    return p;
}

template <class D, class S> QmoErrorT toBuffer(D *out, int outCount, int *outLen, const S *in, int inLen, int mode)
{
    int localLen;
    QmoErrorT rc;
    if (fixedEntryEnds(out, outCount, &outLen, &localLen, in, inLen, &rc))
        return rc;
    const S *end = sourceLimit(in, inLen);
    qmoEscForm srcForm = formOf(in, mode), dstForm = formOf((const D *)nullptr, mode);
    if (!out) {
        CountSink<D> sink{dstForm, 0};
        int status = scan(sink, in, end, srcForm);
        *outLen = (int)sink.n;
        return qmotext::statusResult(status);
    }
    BufferSink<D> sink{dstForm, out, out + outCount};
    int status = scan(sink, in, end, srcForm);
    *sink.o = 0;
    *outLen = (int)(sink.o - out);
    return qmotext::statusResult(status);
}

template <class D, class S> QmoErrorT toAlloc(D **out, int *outLen, const S *in, int inLen, int mode)
{
    if (!out)
        return toBuffer((D *)nullptr, 0, outLen, in, inLen, mode);
    int localLen;
    QmoErrorT rc;
    if (allocEntryEnds(out, &outLen, &localLen, in, inLen, &rc))
        return rc;
    const S *end = sourceLimit(in, inLen);
    qmoChrXBuf<D> buf;
    buf.Init();
    GrowSink<D> sink{formOf((const D *)nullptr, mode), &buf, buf.inlineChunk, buf.inlineChunk + buf.INLINE_UNITS};
    int status = scan(sink, in, end, formOf(in, mode));
    bool failed;
    *out = buf.Finish(outLen, sink.o, const_cast<D *>(sink.end), &failed);
    buf.Release();
    if (failed || status == kNoMemory)
        return E_NO_MEMORY;
    return qmotext::statusResult(status);
}

} // namespace

extern "C" {

QmoErrorT qmoStrUtf8ToUtf16(char16_t *out, int outCount, int *outLen, const char *in, int inLen)
try {
    return toBuffer(out, outCount, outLen, in, inLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToUtf32(unsigned *out, int outCount, int *outLen, const char *in, int inLen)
try {
    return toBuffer(out, outCount, outLen, in, inLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToUtf8(char *out, int outCount, int *outLen, const char16_t *in, int inLen)
try {
    return toBuffer(out, outCount, outLen, in, inLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToUtf32(unsigned *out, int outCount, int *outLen, const char16_t *in, int inLen)
try {
    return toBuffer(out, outCount, outLen, in, inLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf32ToUtf8(char *out, int outCount, int *outLen, const unsigned *in, int inLen)
try {
    return toBuffer(out, outCount, outLen, in, inLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf32ToUtf16(char16_t *out, int outCount, int *outLen, const unsigned *in, int inLen)
try {
    return toBuffer(out, outCount, outLen, in, inLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToUtf16Ex(char16_t *out, int outCount, int *outLen, const char *in, int inLen, int mode)
try {
    return toBuffer(out, outCount, outLen, in, inLen, mode);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToUtf32Ex(unsigned *out, int outCount, int *outLen, const char *in, int inLen, int mode)
try {
    return toBuffer(out, outCount, outLen, in, inLen, mode);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToUtf8Ex(char *out, int outCount, int *outLen, const char16_t *in, int inLen, int mode)
try {
    return toBuffer(out, outCount, outLen, in, inLen, mode);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf32ToUtf8Ex(char *out, int outCount, int *outLen, const unsigned *in, int inLen, int mode)
try {
    return toBuffer(out, outCount, outLen, in, inLen, mode);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoStrUtf8ToUtf16Alloc(char16_t **out, int *outLen, const char *in, int inLen)
try {
    return toAlloc(out, outLen, in, inLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToUtf32Alloc(unsigned **out, int *outLen, const char *in, int inLen)
try {
    return toAlloc(out, outLen, in, inLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToUtf8Alloc(char **out, int *outLen, const char16_t *in, int inLen)
try {
    return toAlloc(out, outLen, in, inLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToUtf32Alloc(unsigned **out, int *outLen, const char16_t *in, int inLen)
try {
    return toAlloc(out, outLen, in, inLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf32ToUtf8Alloc(char **out, int *outLen, const unsigned *in, int inLen)
try {
    return toAlloc(out, outLen, in, inLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf32ToUtf16Alloc(char16_t **out, int *outLen, const unsigned *in, int inLen)
try {
    return toAlloc(out, outLen, in, inLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToUtf16AllocEx(char16_t **out, int *outLen, const char *in, int inLen, int mode)
try {
    return toAlloc(out, outLen, in, inLen, mode);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToUtf32AllocEx(unsigned **out, int *outLen, const char *in, int inLen, int mode)
try {
    return toAlloc(out, outLen, in, inLen, mode);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToUtf8AllocEx(char **out, int *outLen, const char16_t *in, int inLen, int mode)
try {
    return toAlloc(out, outLen, in, inLen, mode);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf32ToUtf8AllocEx(char **out, int *outLen, const unsigned *in, int inLen, int mode)
try {
    return toAlloc(out, outLen, in, inLen, mode);
}
QMO_C_CATCH(qmoStatusConv)

} // extern "C"
