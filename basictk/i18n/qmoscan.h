/*
** The transcoding scanner: the one algorithm behind every transcoding
** function. It walks a source, copies plain ASCII straight through, carries
** in-band escapes (qmoinbandesc.h) through unchanged, decodes substitution
** escapes (qmosubstesc.h), turns the euro bytes of a byte source into U+20AC
** and hands everything else, in runs, to a conversion step (qmoconvstep.h).
**
** Three modes: length only (a null output), into a caller's buffer, and into
** a growable buffer (qmochrxbuf.h) that becomes a new string.
**
** The scan, per source unit u:
**
**   u a euro byte       flush the pending run, write U+20AC     (readsEuro)
**   u >= 0x80           joins the pending run (starting one)
**   u == 0x01           valid in-band escape: flush, copy it; otherwise the
**                       units looked at join the run and the scan goes on
**                       where the look stopped, or at the first "=" it
**                       passed (decodesSubst)
**   "=" + "%%%"         flush, decode the substitution escape (decodesSubst)
**   "=" otherwise       it and the "%" after it join the run (decodesSubst)
**   other ASCII         copied when no run is pending, else joins the run
**
** A run is converted with the converter flushed at its end. A stateful
** encoding on the byte side gets the whole source in one call instead, with
** nothing recognised. Invariants of the fixed mode: the output always ends
** with a NUL inside its size and holds whole characters only; a direct unit
** or a decoded character is written only with one unit to spare.
**
** A step plugs in with: typedefs Src and Dst; static constexpr bool
** decodesSubst, readsEuro; Open(), Stateful(), SrcForm(), DstForm(),
** Count(src, end, size_t*), Convert(Dst**, const Dst*, const Src**, const
** Src*), ConvertGrow(qmoChrXBuf<Dst>*, Dst**, const Dst**, const Src**,
** const Src*), WriteEuro(Dst**, const Dst*) when readsEuro, Failed(),
** SetNoRoom(), SetInvalid(), SetNoMemory(), Close() and Result().
**
** A decoded substitution escape must be the work of the escape writer: one
** whose groups give a unit below 0x80 (a NUL, a path separator, a control)
** is ordinary text, as is one without its closing "%=".
*/
#pragma once

#include <cstddef>

#include "basictk/i18n/qmoconvstep.h"
#include "basictk/i18n/qmosubstesc.h"
#include "basictk/i18n/qmoutfkern.h"
#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/srcwrappers/qmochrxbuf.h"
#include "basictk/rtlcore/srcwrappers/qmoinbandesc.h"

/* ================= the named instances ================= */

/* Unicode to the bytes of an encoding (from-Unicode step). mode and
** substituted as the transcoding functions take them. */
QmoErrorT qmoScanUtf16ToBytes(char *dst, int dstSize, int *outLen, EncodingT encoding, const char16_t *src, int srcLen,
                              int mode, int *substituted);
QmoErrorT qmoScanUtf32ToBytes(char *dst, int dstSize, int *outLen, EncodingT encoding, const unsigned *src, int srcLen,
                              int mode, int *substituted);
QmoErrorT qmoScanUtf8ToBytes(char *dst, int dstSize, int *outLen, EncodingT encoding, const char *src, int srcLen,
                             int mode, int *substituted);
QmoErrorT qmoScanUtf16ToBytesAlloc(char **result, int *outLen, EncodingT encoding, const char16_t *src, int srcLen,
                                   int mode, int *substituted);
QmoErrorT qmoScanUtf32ToBytesAlloc(char **result, int *outLen, EncodingT encoding, const unsigned *src, int srcLen,
                                   int mode, int *substituted);
QmoErrorT qmoScanUtf8ToBytesAlloc(char **result, int *outLen, EncodingT encoding, const char *src, int srcLen, int mode,
                                  int *substituted);

/* The bytes of an encoding to Unicode (to-Unicode step). euro1, euro2: the
** byte values read as U+20AC whatever the converter says (0: none). */
QmoErrorT qmoScanBytesToUtf16(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen, EncodingT encoding,
                              unsigned char euro1, unsigned char euro2);
QmoErrorT qmoScanBytesToUtf32(unsigned *dst, int dstSize, int *outLen, const char *src, int srcLen, EncodingT encoding,
                              unsigned char euro1, unsigned char euro2);
QmoErrorT qmoScanBytesToUtf8(char *dst, int dstSize, int *outLen, const char *src, int srcLen, EncodingT encoding,
                             unsigned char euro1, unsigned char euro2);
QmoErrorT qmoScanBytesToUtf16Alloc(char16_t **result, int *outLen, const char *src, int srcLen, EncodingT encoding,
                                   unsigned char euro1, unsigned char euro2);
QmoErrorT qmoScanBytesToUtf32Alloc(unsigned **result, int *outLen, const char *src, int srcLen, EncodingT encoding,
                                   unsigned char euro1, unsigned char euro2);
QmoErrorT qmoScanBytesToUtf8Alloc(char **result, int *outLen, const char *src, int srcLen, EncodingT encoding,
                                  unsigned char euro1, unsigned char euro2);

/* The bytes of one encoding to another (transcoding pair). */
QmoErrorT qmoScanBytesToBytes(char *dst, int dstSize, int *outLen, EncodingT dstEncoding, const char *src, int srcLen,
                              EncodingT srcEncoding, int mode, int *substituted);
QmoErrorT qmoScanBytesToBytesAlloc(char **result, int *outLen, EncodingT dstEncoding, const char *src, int srcLen,
                                   EncodingT srcEncoding, int mode, int *substituted);

/* Unicode to wide characters (uniCharMap, towards wide). */
QmoErrorT qmoScanUtf16ToWide(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen,
                             unsigned short substitute, int *substituted);
QmoErrorT qmoScanUtf32ToWide(char16_t *dst, int dstSize, int *outLen, const unsigned *src, int srcLen,
                             unsigned short substitute, int *substituted);
QmoErrorT qmoScanUtf8ToWide(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen,
                            unsigned short substitute, int *substituted);
QmoErrorT qmoScanUtf16ToWideAlloc(char16_t **result, int *outLen, const char16_t *src, int srcLen,
                                  unsigned short substitute, int *substituted);
QmoErrorT qmoScanUtf32ToWideAlloc(char16_t **result, int *outLen, const unsigned *src, int srcLen,
                                  unsigned short substitute, int *substituted);
QmoErrorT qmoScanUtf8ToWideAlloc(char16_t **result, int *outLen, const char *src, int srcLen, unsigned short substitute,
                                 int *substituted);

/* Wide characters to Unicode (uniCharMap, towards Unicode). */
QmoErrorT qmoScanWideToUtf16(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
QmoErrorT qmoScanWideToUtf32(unsigned *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
QmoErrorT qmoScanWideToUtf8(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
QmoErrorT qmoScanWideToUtf16Alloc(char16_t **result, int *outLen, const char16_t *src, int srcLen);
QmoErrorT qmoScanWideToUtf32Alloc(unsigned **result, int *outLen, const char16_t *src, int srcLen);
QmoErrorT qmoScanWideToUtf8Alloc(char **result, int *outLen, const char16_t *src, int srcLen);

/* The UTF-8 copy (the native functions while the OS code page is UTF-8) and
** its twin over UTF-16 units: bytes or units copied as they are, in-band
** escapes (one byte per escape character) whole or cut. */
QmoErrorT qmoScanUtf8Copy(char *dst, int dstSize, int *outLen, const char *src, int srcLen);
QmoErrorT qmoScanUtf8CopyAlloc(char **result, int *outLen, const char *src, int srcLen);
QmoErrorT qmoScanUtf16Copy(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
QmoErrorT qmoScanUtf16CopyAlloc(char16_t **result, int *outLen, const char16_t *src, int srcLen);

/* Whole strings through a converter pair between a Unicode form (in the
** platform's byte order) and the OS code page: the units written before the
** NUL, or -1 (no room for the text and its NUL, or a conversion failure).
** srcLen < 0: up to the NUL. Nothing in the system calls them. */
int qmoPairUtf16ToNative(char *dst, int dstSize, const char16_t *src, int srcLen);
int qmoPairUtf32ToNative(char *dst, int dstSize, const unsigned *src, int srcLen);
int qmoPairUtf8ToNative(char *dst, int dstSize, const char *src, int srcLen);
int qmoPairNativeToUtf16(char16_t *dst, int dstSize, const char *src, int srcLen);
int qmoPairNativeToUtf32(unsigned *dst, int dstSize, const char *src, int srcLen);
int qmoPairNativeToUtf8(char *dst, int dstSize, const char *src, int srcLen);

/* One character between the OS code page and the multibyte encoding
** (ENCODING_MULTIBYTE): copied (its length from the runtime's mblen) while
** they are the same code set in legacy mode, else converted through a
** converter pair. E_OK, E_INVALID_CHAR_SEQUENCE, or E_OVERFLOW when out is
** smaller than the character. Nothing in the system calls them. */
QmoErrorT qmoChrCopyNativeToMultibyte(char *out, int outSize, int *outLen, const char *in, int inLen, int *used);
QmoErrorT qmoChrCopyMultibyteToNative(char *out, int outSize, int *outLen, const char *in, int inLen, int *used);

/* ================= the algorithm, for any step ================= */

namespace qmoscan {

using qmoutf::unitOf;

/* The source ends at its first NUL, or after len units when that comes
** first (len < 0: at the NUL). */
template <class S> const S *sourceEnd(const S *in, int len)
{
    const S *p = in;
    if (len < 0) {
        while (*p)
            p++;
        return p;
    }
    const S *limit = in + len;
    while (p < limit && *p)
        p++;
    return p;
}

template <class Step> struct CountSink {
    typedef typename Step::Src S;
    typedef typename Step::Dst D;
    Step &step;
    size_t n = 0;

    bool Run(const S *r, const S *p)
    {
        step.Count(r, p, &n);
        return !step.Failed();
    }
    bool Whole(const S *r, const S *p) { return Run(r, p); }
    bool Direct(unsigned) { return ++n, true; }
    bool Escape(const qmoInbandSeq &seq)
    {
        n += qmoInbandLength(&seq, step.DstForm());
        return true;
    }
    bool Char(unsigned cp)
    {
        n += (size_t)qmoutf::unitsOf(cp, (const D *)nullptr);
        return true;
    }
    bool Euro() { return Char(0x20AC); }
};

template <class Step> struct FixedSink {
    typedef typename Step::Src S;
    typedef typename Step::Dst D;
    Step &step;
    D *o;
    D *end;

    bool Run(const S *r, const S *p)
    {
        step.Convert(&o, end, &r, p);
        return !step.Failed();
    }
    bool Whole(const S *r, const S *p) { return Run(r, p); }
    bool Direct(unsigned u)
    {
        if (end - o < 2)
            return noRoom();
        *o++ = (D)u;
        return true;
    }
    bool Escape(const qmoInbandSeq &seq) { return qmoInbandCopy(&seq, step.DstForm(), &o, end) || noRoom(); }
    bool Char(unsigned cp)
    {
        D units[4];
        int k = qmoutf::put(cp, units);
        if (end - o < k + 1)
            return noRoom();
        for (int i = 0; i < k; i++)
            *o++ = units[i];
        return true;
    }
    bool Euro()
    {
        step.WriteEuro(&o, end);
        return !step.Failed();
    }
    bool noRoom()
    {
        step.SetNoRoom();
        return false;
    }
};

template <class Step> struct GrowSink {
    typedef typename Step::Src S;
    typedef typename Step::Dst D;
    Step &step;
    qmoChrXBuf<D> *buf;
    D *o;
    const D *end;

    bool Run(const S *r, const S *p)
    {
        step.ConvertGrow(buf, &o, &end, &r, p);
        return !step.Failed();
    }
    bool Whole(const S *r, const S *p) { return Run(r, p); }
    bool Unit(D u)
    {
        if (qmoutf::append(buf, &o, &end, u))
            return true;
        step.SetNoMemory();
        return false;
    }
    bool Direct(unsigned u) { return Unit((D)u); }
    bool Escape(const qmoInbandSeq &seq)
    {
        for (int i = 0; i < seq.count; i++) {
            unsigned units[2];
            int k = qmoInbandCharUnits(seq.chars[i], step.DstForm(), units);
            for (int j = 0; j < k; j++)
                if (!Unit((D)units[j]))
                    return false;
        }
        return true;
    }
    bool Char(unsigned cp)
    {
        D units[4];
        int k = qmoutf::put(cp, units);
        for (int i = 0; i < k; i++)
            if (!Unit(units[i]))
                return false;
        return true;
    }
    bool Euro() { return Char(0x20AC); }
};

/* One group of the substitution escape at q (three units available). */
template <class S> bool substGroup(const S *q, char16_t *unit)
{
    return qmoSubstEscGroup(unitOf(q[0]), unitOf(q[1]), unitOf(q[2]), unit);
}

/* Writes the units of the groups [g, upto): pairs joined, a high surrogate
** left at the end dropped. */
template <class Sink, class S> bool substWrite(Sink &sink, const S *g, const S *upto)
{
    char16_t high = 0;
    for (; g < upto; g += 3) {
        char16_t u;
        substGroup(g, &u);
        if (high) {
            if (!sink.Char(0x10000 + ((unsigned)(high - 0xD800) << 10) + (u - 0xDC00)))
                return false;
            high = 0;
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            high = u;
        } else if (!sink.Char(u)) {
            return false;
        }
    }
    return true;
}

enum { SUBST_FAILED = -1, SUBST_TEXT = 0, SUBST_DECODED = 1 };

/* The substitution escape at p ("=%%%"). SUBST_DECODED: written, the scan
** goes on at *next with no run pending; SUBST_TEXT: nothing written, the
** text from p on joins a run and the scan goes on at *next; SUBST_FAILED:
** the step holds the status. *noCloseFrom remembers where a search for "%="
** already failed, so that a source full of openings is searched once. */
template <class Step, class Sink, class S>
int substEscape(Step &step, Sink &sink, const S *p, const S *end, const S **next, const S **noCloseFrom)
{
    const S *g = p + 4, *q = g;
    char16_t held = 0;
    bool invalid = false;
    while (end - q >= 3) {
        char16_t u;
        if (!substGroup(q, &u))
            break;
        if (u < 0x80) { /* never written by the escape writer */
            *next = g;
            return SUBST_TEXT;
        }
        bool lead = u >= 0xD800 && u <= 0xDBFF, trail = u >= 0xDC00 && u <= 0xDFFF;
        if (held ? !trail : trail) {
            invalid = true;
            break;
        }
        held = held ? 0 : lead ? u : 0;
        q += 3;
    }
    if (invalid) {
        /* What came before the bad unit stays; the scan stops. */
        if (substWrite(sink, g, q))
            step.SetInvalid();
        return SUBST_FAILED;
    }
    bool known = *noCloseFrom && q >= *noCloseFrom;
    const S *first01 = nullptr, *close = nullptr;
    for (const S *s = q; s < end; s++) {
        unsigned u = unitOf(*s);
        if (u == 0x01) {
            if (!first01)
                first01 = s;
            if (known)
                break;
        } else if (!known && u == '%' && s + 1 < end && unitOf(s[1]) == '=') {
            close = s;
            break;
        }
    }
    if (!close) {
        if (!known)
            *noCloseFrom = q;
        *next = first01 ? first01 : end;
        return SUBST_TEXT;
    }
    if (!substWrite(sink, g, q))
        return SUBST_FAILED;
    *next = close + 2;
    return SUBST_DECODED;
}

template <class Step, class Sink>
void scan(Step &step, Sink &sink, const typename Step::Src *in, const typename Step::Src *end, unsigned euro1,
          unsigned euro2)
{
    typedef typename Step::Src S;
    const qmoEscForm srcForm = step.SrcForm();
    const S *r = nullptr; /* start of the pending run */
    const S *p = in;
    const S *noCloseFrom = nullptr;
    while (p < end) {
        unsigned u = unitOf(*p);
        if constexpr (Step::readsEuro) {
            if (u == euro1 || u == euro2) { /* never 0: the source has no NUL */
                if (r && !sink.Run(r, p))
                    return;
                r = nullptr;
                if (!sink.Euro())
                    return;
                p++;
                continue;
            }
        }
        if (u >= 0x80) {
            if (!r)
                r = p;
            p++;
            continue;
        }
        if (u == 0x01) {
            qmoInbandSeq seq;
            const S *stop = p + 1;
            const S *after = qmoInbandScan(p, end, srcForm, &seq, &stop);
            if (after) {
                if (r && !sink.Run(r, p))
                    return;
                r = nullptr;
                if (!sink.Escape(seq))
                    return;
                p = after;
                continue;
            }
            if (!r)
                r = p;
            const S *nextAt = stop;
            if constexpr (Step::decodesSubst) {
                for (const S *q = p + 1; q < stop; q++)
                    if (unitOf(*q) == '=') {
                        nextAt = q;
                        break;
                    }
            }
            p = nextAt;
            continue;
        }
        if constexpr (Step::decodesSubst) {
            if (u == '=') {
                if (end - p >= 4 && unitOf(p[1]) == '%' && unitOf(p[2]) == '%' && unitOf(p[3]) == '%') {
                    if (r && !sink.Run(r, p))
                        return;
                    r = nullptr;
                    const S *nextAt;
                    int rc = substEscape(step, sink, p, end, &nextAt, &noCloseFrom);
                    if (rc == SUBST_FAILED)
                        return;
                    if (rc == SUBST_TEXT)
                        r = p;
                    p = nextAt;
                    continue;
                }
                if (!r)
                    r = p;
                for (p++; p < end && unitOf(*p) == '%'; p++) {
                }
                continue;
            }
        }
        if (r) {
            p++;
            continue;
        }
        if (!sink.Direct(u))
            return;
        p++;
    }
    if (r)
        sink.Run(r, end);
}

/* A stateful encoding on the byte side gets the whole source in one call. */
template <class Step, class Sink>
void run(Step &step, Sink &sink, const typename Step::Src *in, const typename Step::Src *end, unsigned euro1,
         unsigned euro2)
{
    if (step.Stateful())
        sink.Whole(in, end);
    else
        scan(step, sink, in, end, euro1, euro2);
}

} // namespace qmoscan

/* The scanner into a caller's buffer, or the length only when dst is null.
** Entry checks: an empty source gives E_OK and an empty output; a buffer of
** size 0 or less E_INVALID_ARG with nothing written; a step that cannot be
** opened an empty output and its mapped status. */
template <class Step>
QmoErrorT qmoScanFixed(Step &step, typename Step::Dst *dst, int dstSize, int *outLen, const typename Step::Src *src,
                       int srcLen, unsigned char euro1 = 0, unsigned char euro2 = 0)
{
    int localLen;
    QmoErrorT rc;
    if (qmoutf::fixedEntryEnds(dst, dstSize, &outLen, &localLen, src, srcLen, &rc))
        return rc;
    if (!step.Open()) {
        if (dst)
            dst[0] = 0;
        *outLen = 0;
        rc = step.Result();
        step.Close();
        return rc;
    }
    const typename Step::Src *end = qmoscan::sourceEnd(src, srcLen);
    if (!dst) {
        qmoscan::CountSink<Step> sink{step};
        qmoscan::run(step, sink, src, end, euro1, euro2);
        *outLen = (int)sink.n;
    } else {
        qmoscan::FixedSink<Step> sink{step, dst, dst + dstSize};
        qmoscan::run(step, sink, src, end, euro1, euro2);
        *sink.o = 0;
        *outLen = (int)(sink.o - dst);
    }
    step.Close();
    return step.Result();
}

/* The scanner into a new string (released with qmoStrFree), or the length
** only when result is null. A null source gives a null result; an empty one,
** or a step that cannot be opened, a new empty string; want of memory
** E_NO_MEMORY with a new empty string (null when even that fails). */
template <class Step>
QmoErrorT qmoScanAlloc(Step &step, typename Step::Dst **result, int *outLen, const typename Step::Src *src, int srcLen,
                       unsigned char euro1 = 0, unsigned char euro2 = 0)
{
    typedef typename Step::Dst D;
    if (!result)
        return qmoScanFixed(step, (D *)nullptr, 0, outLen, src, srcLen, euro1, euro2);
    int localLen;
    QmoErrorT rc;
    if (qmoutf::allocEntryEnds(result, &outLen, &localLen, src, srcLen, &rc))
        return rc;
    if (!step.Open()) {
        *result = qmoChrXBuf<D>::AllocEmpty();
        rc = step.Result();
        step.Close();
        return rc;
    }
    const typename Step::Src *end = qmoscan::sourceEnd(src, srcLen);
    qmoChrXBuf<D> buf;
    buf.Init();
    qmoscan::GrowSink<Step> sink{step, &buf, buf.inlineChunk, buf.inlineChunk + buf.INLINE_UNITS};
    qmoscan::run(step, sink, src, end, euro1, euro2);
    bool failed;
    *result = buf.Finish(outLen, sink.o, const_cast<D *>(sink.end), &failed);
    buf.Release();
    step.Close();
    return failed ? E_NO_MEMORY : step.Result();
}
