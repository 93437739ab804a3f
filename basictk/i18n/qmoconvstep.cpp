/*
** The conversion steps and the character codecs. See qmoconvstep.h.
**
** The from-Unicode direction converts in pieces of at most 512 UTF-16 units
** and asks ICU for the source offset of every byte, so that a full target
** can be cut on a character boundary: the bytes sharing the last byte's
** offset are one character. Bytes with offset -1 were carried over from
** the piece before; when ICU held a pending high surrogate then, the whole
** last piece goes.
**
** UTF-32 and UTF-8 meet ICU through a 512-unit UTF-16 scratch filled and
** drained by the UTF kernels (qmoutf.h); a high surrogate at the end of a
** scratch that ICU filled is carried into the next round, so a pair is never
** split between two kernel calls.
*/
#include "basictk/i18n/qmoconvstep.h"

#include <cerrno>
#include <cstring>
#include <type_traits>
#include <unicode/utf16.h>

#include "basictk/i18n/qmoi18nstate.h"
#include "basictk/i18n/qmosubstesc.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/i18n/qmoutfkern.h"
#include "platform/platcodeset.h"
#include "platform/platmbconv.h"

using namespace qmoutf;

namespace {

enum {
    /* Bytes one UTF-16 unit can become: a substitution escape takes 9 for a
    ** BMP character; no converter writes more than 8 (ucnv_getMaxCharSize). */
    MAX_UNIT_BYTES = 9,
    PIECE_UNITS = 512,    /* UTF-16 units per from-Unicode piece and per pivot scratch */
    COUNT_SCRATCH = 1024, /* units of the counting scratch */
    /* Bytes one piece can produce, a pending unit of the piece before included;
    ** the offsets of a piece never need more. */
    PIECE_BYTES = UCNV_GET_MAX_BYTES_FOR_STRING(PIECE_UNITS, MAX_UNIT_BYTES),
};

bool isStateful(EncodingT e)
{
    const qmoEncodingInfo *row = qmoEncodingRow(e);
    return row && row->stateful;
}

qmoEscForm byteForm(EncodingT e)
{
    /* UTF-8 text carries the escape in its own form; every other code set
    ** one byte per escape character. */
    return e == 1 ? QMO_ESC_UTF8 : QMO_ESC_BYTE;
}

template <class U> qmoEscForm unicodeForm();
template <> qmoEscForm unicodeForm<char16_t>()
{
    return QMO_ESC_UTF16;
}
template <> qmoEscForm unicodeForm<unsigned>()
{
    return QMO_ESC_UTF32;
}
template <> qmoEscForm unicodeForm<char>()
{
    return QMO_ESC_UTF8;
}

/* ---- from-Unicode helpers over UTF-16 ---- */

/* Adds the bytes of [*src, srcEnd) to *count through a byte scratch. */
void fromUCount(UConverter *cnv, UErrorCode *st, const UChar **src, const UChar *srcEnd, bool flush, size_t *count)
{
    char scratch[COUNT_SCRATCH];
    for (;;) {
        char *t = scratch;
        ucnv_fromUnicode(cnv, &t, scratch + COUNT_SCRATCH, src, srcEnd, nullptr, flush, st);
        *count += (size_t)(t - scratch);
        if (*st != U_BUFFER_OVERFLOW_ERROR)
            return;
        *st = U_ZERO_ERROR;
    }
}

/* Converts pieces into a caller's buffer, cutting a full target on a
** character boundary. One object per run conversion. */
struct FromUPieces {
    UConverter *cnv;
    UErrorCode *st;
    bool pending = false; /* ICU held input after the last piece that did not fill the target */

    /* False when the run must stop (full target or failure). */
    bool Feed(char **dst, const char *dstEnd, const UChar **src, const UChar *srcEnd, bool flush)
    {
        int32_t offsets[PIECE_BYTES];
        char *start = *dst;
        const char *limit = dstEnd - start > PIECE_BYTES ? start + PIECE_BYTES : dstEnd;
        ucnv_fromUnicode(cnv, dst, limit, src, srcEnd, offsets, flush, st);
        bool full = *st == U_BUFFER_OVERFLOW_ERROR || *dst == dstEnd;
        if (full) {
            char *p = *dst;
            if (p > start) {
                int32_t last = offsets[p - start - 1];
                if (last < 0 && pending)
                    p = start;
                else
                    while (p > start && offsets[p - start - 1] == last)
                        p--;
            }
            *dst = p;
            if (!U_FAILURE(*st))
                *st = U_BUFFER_OVERFLOW_ERROR;
            return false;
        }
        if (U_FAILURE(*st))
            return false;
        UErrorCode e = U_ZERO_ERROR;
        pending = ucnv_fromUCountPending(cnv, &e) > 0;
        return true;
    }
};

/* Into the growable buffer; ICU carries what does not fit into the next chunk. */
bool fromUGrow(UConverter *cnv, UErrorCode *st, qmoChrXBuf<char> *buf, char **dst, const char **dstEnd,
               const UChar **src, const UChar *srcEnd, bool flush)
{
    for (;;) {
        ucnv_fromUnicode(cnv, dst, *dstEnd, src, srcEnd, nullptr, flush, st);
        if (*st != U_BUFFER_OVERFLOW_ERROR)
            return !U_FAILURE(*st);
        *st = U_ZERO_ERROR;
        if (*dst == *dstEnd) { /* else ICU still had bytes of its own to place */
            char *chunk = buf->Grow();
            if (!chunk) {
                *st = U_MEMORY_ALLOCATION_ERROR;
                return false;
            }
            *dst = chunk;
            *dstEnd = chunk + buf->capacity;
        }
    }
}

/* The UTF-32 or UTF-8 run into a UTF-16 scratch: the kernel's result. */
int toScratch(UChar **t, const UChar *tEnd, const unsigned **src, const unsigned *srcEnd)
{
    return u32stou16sConvertLow(t, tEnd, src, srcEnd);
}
int toScratch(UChar **t, const UChar *tEnd, const char **src, const char *srcEnd)
{
    return u8stou16sConvertLow(t, tEnd, src, srcEnd);
}

/* ---- to-Unicode helpers from a UTF-16 scratch ---- */

int preflightFrom16(const UChar **s, const UChar *e, size_t *count, unsigned *)
{
    unsigned n = 0;
    int rc = u16stou32sPreflightLow(&n, s, e);
    *count += n;
    return rc;
}
int preflightFrom16(const UChar **s, const UChar *e, size_t *count, char *)
{
    unsigned n = 0;
    int rc = u16stou8sPreflightLow(&n, s, e);
    *count += n;
    return rc;
}
int safeFrom16(unsigned **d, const unsigned *de, const UChar **s, const UChar *e)
{
    return u16stou32sConvertSafeLow(d, de, s, e);
}
int safeFrom16(char **d, const char *de, const UChar **s, const UChar *e)
{
    return u16stou8sConvertSafeLow(d, de, s, e);
}
int growFrom16(qmoChrXBuf<unsigned> *b, unsigned **d, const unsigned **de, const UChar **s, const UChar *e)
{
    return u16stou32sAllocLow(b, d, de, s, e);
}
int growFrom16(qmoChrXBuf<char> *b, char **d, const char **de, const UChar **s, const UChar *e)
{
    return u16stou8sAllocLow(b, d, de, s, e);
}

UErrorCode kernelStatus(int rc, bool growing)
{
    if (rc == kInvalid)
        return U_INVALID_CHAR_FOUND;
    if (rc == kNoMemory || growing)
        return U_MEMORY_ALLOCATION_ERROR;
    return U_BUFFER_OVERFLOW_ERROR;
}

/* Runs ICU into a UTF-16 scratch round by round and hands each round's
** units to drain (a UTF-16 kernel); a high surrogate at the end of a full
** scratch is held back for the next round. drain returns the kernel result;
** a negative one ends the run with its status. */
template <class Drain>
void toUPivot(UConverter *cnv, UErrorCode *st, const char **src, const char *srcEnd, bool growing, Drain drain)
{
    UChar scratch[PIECE_UNITS];
    int held = 0;
    for (;;) {
        UChar *t = scratch + held;
        ucnv_toUnicode(cnv, &t, scratch + PIECE_UNITS, src, srcEnd, nullptr, true, st);
        bool more = *st == U_BUFFER_OVERFLOW_ERROR;
        if (more)
            *st = U_ZERO_ERROR;
        UChar *e = t;
        bool hold = more && e > scratch + 1 && U16_IS_LEAD(e[-1]);
        if (hold)
            e--;
        const UChar *s = scratch;
        int rc = drain(&s, (const UChar *)e);
        if (rc < 0) {
            *st = kernelStatus(rc, growing);
            return;
        }
        if (U_FAILURE(*st) || !more)
            return;
        held = 0;
        if (hold) {
            scratch[0] = *e;
            held = 1;
        }
    }
}

/* ---- table step helpers ---- */

bool wideIsUtf16()
{
    return qmoI18n().osIsUtf8 != 0;
}

unsigned unitOf(char c)
{
    return (unsigned char)c;
}
unsigned unitOf(char16_t c)
{
    return c;
}
unsigned unitOf(unsigned c)
{
    return c;
}

/* One character of Unicode text: its units, or -EILSEQ. */
int readChar(const char *p, const char *end, unsigned *cp)
{
    return qmoCodecUtf8ToCode(p, (size_t)(end - p), cp);
}
template <class S> int readChar(const S *p, const S *end, unsigned *cp)
{
    return decode(p, end, cp);
}

/* Output policies of the table steps: false when the units cannot be had,
** with the status to report. */
template <class D> struct CountOut {
    size_t *count;
    int fail = 0;
    bool Put(const D *, int n)
    {
        *count += (size_t)n;
        return true;
    }
};

template <class D> struct FixedOut {
    D **o;
    const D *end;
    int fail = 0;
    bool Put(const D *units, int n)
    {
        /* One unit always stays free for the NUL. */
        if (end - *o < n + 1) {
            fail = kNoRoom;
            return false;
        }
        for (int i = 0; i < n; i++)
            *(*o)++ = units[i];
        return true;
    }
};

template <class D> struct GrowOut {
    qmoChrXBuf<D> *buf;
    D **o;
    const D **end;
    int fail = 0;
    bool Put(const D *units, int n)
    {
        for (int i = 0; i < n; i++)
            if (!append(buf, o, end, units[i])) {
                fail = kNoMemory;
                return false;
            }
        return true;
    }
};

template <class U, class Out>
int toWideLoop(const U **src, const U *srcEnd, Out &out, char16_t substitute, int *substituted)
{
    const qmoUniMap &map = qmoI18n().uniCharMap;
    bool identity = wideIsUtf16();
    const U *p = *src;
    int rc = 0;
    while (p < srcEnd) {
        unsigned c;
        int w = 1;
        if (unitOf(*p) < 0x80)
            c = unitOf(*p);
        else if ((w = readChar(p, srcEnd, &c)) < 0) {
            rc = kInvalid;
            break;
        }
        char16_t units[QMO_SUBSTESC_PAIR_LEN];
        int n = 1;
        bool subst = false;
        const UniMapEntry *e;
        if (c < 0x80)
            units[0] = (char16_t)c;
        else if (identity)
            n = put(c, units);
        else if ((e = qmoUniMapFindCode(map, (int32_t)c)) && e->wc)
            units[0] = e->wc;
        else if (substitute == 0) {
            rc = kInvalid;
            break;
        } else if (substitute == 0xFFFF) {
            char16_t cu[2];
            char esc[QMO_SUBSTESC_PAIR_LEN];
            n = qmoSubstEscWrite(esc, cu, put(c, cu));
            for (int i = 0; i < n; i++)
                units[i] = (unsigned char)esc[i];
            subst = true;
        } else {
            units[0] = substitute;
            subst = true;
        }
        if (!out.Put(units, n)) {
            rc = out.fail;
            break;
        }
        if (subst && substituted && !*substituted)
            *substituted = 1;
        rc = n;
        p += w;
    }
    *src = p;
    return rc;
}

template <class D, class Out> int fromWideLoop(const char16_t **src, const char16_t *srcEnd, Out &out)
{
    const qmoUniMap &map = qmoI18n().uniCharMap;
    bool identity = wideIsUtf16();
    const char16_t *p = *src;
    int rc = 0;
    while (p < srcEnd) {
        unsigned c;
        int w = 1;
        if (*p < 0x80)
            c = *p;
        else if (identity) {
            if ((w = decode(p, srcEnd, &c)) < 0) {
                rc = kInvalid;
                break;
            }
        } else {
            const UniMapEntry *e = qmoUniMapFindWide(map, *p);
            if (!e || e->cp < 0 || !isScalar((unsigned)e->cp)) {
                rc = kInvalid;
                break;
            }
            c = (unsigned)e->cp;
        }
        D units[4];
        int n = qmoutf::put(c, units);
        if (!out.Put(units, n)) {
            rc = out.fail;
            break;
        }
        rc = n;
        p += w;
    }
    *src = p;
    return rc;
}

} // namespace

/* ================= character codecs ================= */

int qmoCodecUtf8ToCode(const char *in, size_t inLen, unsigned *cp)
{
    if (inLen == 0)
        return kInvalid;
    return decode(in, in + (inLen < 4 ? inLen : 4), cp);
}

int qmoCodecUtf8ToUtf16(const char *in, size_t inLen, char16_t *out, size_t room)
{
    unsigned c;
    int w = qmoCodecUtf8ToCode(in, inLen, &c);
    if (w < 0)
        return w;
    int n = encode(c, out, room);
    return n < 0 ? n : w;
}

int qmoCodecUtf8zToUtf16(const char *in, char16_t *out, size_t room)
{
    /* A NUL is never a continuation byte, so four is a safe bound. */
    return qmoCodecUtf8ToUtf16(in, 4, out, room);
}

int qmoCodecUtf8zToCode(const char *in, unsigned *cp)
{
    return qmoCodecUtf8ToCode(in, 4, cp);
}

int qmoCodecCodeToUtf8(unsigned cp, char *out, size_t room)
{
    return encode(cp, out, room);
}

int qmoCodecUtf16ToUtf8(const char16_t *in, size_t inLen, char *out, size_t room)
{
    if (inLen == 0)
        return kInvalid;
    unsigned c;
    int w = decode(in, in + (inLen < 2 ? inLen : 2), &c);
    if (w < 0)
        return w;
    return encode(c, out, room);
}

int qmoCodecCodeToUtf16(unsigned cp, char16_t *out, size_t room)
{
    return encode(cp, out, room);
}

/* ================= from-Unicode step ================= */

template <class U>
qmoStepFromU<U>::qmoStepFromU(EncodingT enc, int m, int *substituted)
    : status(U_ZERO_ERROR), ctx{}, mode(m), encoding(qmoEncodingResolve(enc)), cnv(nullptr)
{
    ctx.substituted = substituted;
    if (substituted)
        *substituted = 0;
}

template <class U> bool qmoStepFromU<U>::Open()
{
    qmoFromUCtxInit(&ctx, mode, ctx.substituted, encoding);
    status = U_ZERO_ERROR;
    cnv = qmoConvCacheTakeFromU(encoding, mode, &ctx, &status);
    if (!cnv && !U_FAILURE(status))
        status = U_INTERNAL_PROGRAM_ERROR;
    return cnv != nullptr && !U_FAILURE(status);
}

template <class U> bool qmoStepFromU<U>::Stateful() const
{
    return isStateful(encoding);
}

template <class U> qmoEscForm qmoStepFromU<U>::SrcForm() const
{
    return unicodeForm<U>();
}

template <class U> qmoEscForm qmoStepFromU<U>::DstForm() const
{
    return byteForm(encoding);
}

template <class U> void qmoStepFromU<U>::Count(const U *src, const U *srcEnd, size_t *count)
{
    if constexpr (std::is_same_v<U, char16_t>) {
        fromUCount(cnv, &status, &src, srcEnd, true, count);
    } else {
        UChar scratch[PIECE_UNITS];
        for (;;) {
            UChar *t = scratch;
            int rc = toScratch(&t, scratch + PIECE_UNITS, &src, srcEnd);
            bool more = rc == kNoRoom;
            const UChar *s = scratch;
            fromUCount(cnv, &status, &s, t, !more, count);
            if (U_FAILURE(status))
                return;
            if (rc < 0 && !more) {
                status = U_INVALID_CHAR_FOUND;
                return;
            }
            if (!more)
                return;
        }
    }
}

template <class U> void qmoStepFromU<U>::Convert(char **dst, const char *dstEnd, const U **src, const U *srcEnd)
{
    FromUPieces pieces{cnv, &status};
    if constexpr (std::is_same_v<U, char16_t>) {
        for (;;) {
            const UChar *pe = srcEnd - *src > PIECE_UNITS ? *src + PIECE_UNITS : srcEnd;
            bool last = pe == srcEnd;
            if (!pieces.Feed(dst, dstEnd, src, pe, last) || last)
                return;
        }
    } else {
        UChar scratch[PIECE_UNITS];
        for (;;) {
            UChar *t = scratch;
            int rc = toScratch(&t, scratch + PIECE_UNITS, src, srcEnd);
            bool more = rc == kNoRoom;
            const UChar *s = scratch;
            if (!pieces.Feed(dst, dstEnd, &s, t, !more))
                return;
            if (rc < 0 && !more) {
                status = U_INVALID_CHAR_FOUND;
                return;
            }
            if (!more)
                return;
        }
    }
}

template <class U>
void qmoStepFromU<U>::ConvertGrow(qmoChrXBuf<char> *buf, char **dst, const char **dstEnd, const U **src,
                                  const U *srcEnd)
{
    if constexpr (std::is_same_v<U, char16_t>) {
        fromUGrow(cnv, &status, buf, dst, dstEnd, src, srcEnd, true);
    } else {
        UChar scratch[PIECE_UNITS];
        for (;;) {
            UChar *t = scratch;
            int rc = toScratch(&t, scratch + PIECE_UNITS, src, srcEnd);
            bool more = rc == kNoRoom;
            const UChar *s = scratch;
            if (!fromUGrow(cnv, &status, buf, dst, dstEnd, &s, t, !more))
                return;
            if (rc < 0 && !more) {
                status = U_INVALID_CHAR_FOUND;
                return;
            }
            if (!more)
                return;
        }
    }
}

template <class U> void qmoStepFromU<U>::Close()
{
    if (!cnv)
        return;
    if (U_FAILURE(status))
        ucnv_resetFromUnicode(cnv);
    qmoConvCacheGive(encoding, cnv);
    cnv = nullptr;
}

/* ================= to-Unicode step ================= */

template <class U>
qmoStepToU<U>::qmoStepToU(EncodingT enc) : status(U_ZERO_ERROR), encoding(qmoEncodingResolve(enc)), cnv(nullptr)
{
}

template <class U> bool qmoStepToU<U>::Open()
{
    status = U_ZERO_ERROR;
    cnv = qmoConvCacheTakeToU(encoding, nullptr, nullptr, &status);
    if (!cnv && !U_FAILURE(status))
        status = U_INTERNAL_PROGRAM_ERROR;
    return cnv != nullptr && !U_FAILURE(status);
}

template <class U> bool qmoStepToU<U>::Stateful() const
{
    return isStateful(encoding);
}

template <class U> qmoEscForm qmoStepToU<U>::SrcForm() const
{
    return byteForm(encoding);
}

template <class U> qmoEscForm qmoStepToU<U>::DstForm() const
{
    return unicodeForm<U>();
}

template <class U> void qmoStepToU<U>::Count(const char *src, const char *srcEnd, size_t *count)
{
    if constexpr (std::is_same_v<U, char16_t>) {
        UChar scratch[COUNT_SCRATCH];
        for (;;) {
            UChar *t = scratch;
            ucnv_toUnicode(cnv, &t, scratch + COUNT_SCRATCH, &src, srcEnd, nullptr, true, &status);
            *count += (size_t)(t - scratch);
            if (status != U_BUFFER_OVERFLOW_ERROR)
                return;
            status = U_ZERO_ERROR;
        }
    } else {
        toUPivot(cnv, &status, &src, srcEnd, false,
                 [count](const UChar **s, const UChar *e) { return preflightFrom16(s, e, count, (U *)nullptr); });
    }
}

template <class U> void qmoStepToU<U>::Convert(U **dst, const U *dstEnd, const char **src, const char *srcEnd)
{
    if constexpr (std::is_same_v<U, char16_t>) {
        UChar *start = *dst;
        ucnv_toUnicode(cnv, dst, dstEnd, src, srcEnd, nullptr, true, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR || *dst == dstEnd) {
            /* Take the last character back: its unit, or both of a pair. */
            UChar *p = *dst;
            if (p > start) {
                p--;
                if (U16_IS_TRAIL(*p) && p > start && U16_IS_LEAD(p[-1]))
                    p--;
            }
            *dst = p;
            if (!U_FAILURE(status))
                status = U_BUFFER_OVERFLOW_ERROR;
        }
    } else {
        toUPivot(cnv, &status, src, srcEnd, false,
                 [dst, dstEnd](const UChar **s, const UChar *e) { return safeFrom16(dst, dstEnd, s, e); });
    }
}

template <class U>
void qmoStepToU<U>::ConvertGrow(qmoChrXBuf<U> *buf, U **dst, const U **dstEnd, const char **src, const char *srcEnd)
{
    if constexpr (std::is_same_v<U, char16_t>) {
        for (;;) {
            ucnv_toUnicode(cnv, dst, *dstEnd, src, srcEnd, nullptr, true, &status);
            if (status != U_BUFFER_OVERFLOW_ERROR)
                return;
            status = U_ZERO_ERROR;
            if (*dst == *dstEnd) {
                U *chunk = buf->Grow();
                if (!chunk) {
                    status = U_MEMORY_ALLOCATION_ERROR;
                    return;
                }
                *dst = chunk;
                *dstEnd = chunk + buf->capacity;
            }
        }
    } else {
        toUPivot(cnv, &status, src, srcEnd, true,
                 [buf, dst, dstEnd](const UChar **s, const UChar *e) { return growFrom16(buf, dst, dstEnd, s, e); });
    }
}

template <class U> void qmoStepToU<U>::WriteEuro(U **dst, const U *dstEnd)
{
    U units[4];
    int n = qmoutf::put(0x20AC, units);
    if (dstEnd - *dst < n + 1) {
        status = U_BUFFER_OVERFLOW_ERROR;
        return;
    }
    for (int i = 0; i < n; i++)
        *(*dst)++ = units[i];
}

template <class U> void qmoStepToU<U>::Close()
{
    if (!cnv)
        return;
    if (U_FAILURE(status))
        ucnv_resetToUnicode(cnv);
    qmoConvCacheGive(encoding, cnv);
    cnv = nullptr;
}

/* ================= transcoding pair ================= */

qmoStepTranscode::qmoStepTranscode(EncodingT dst, EncodingT src, int m, int *substituted)
    : status(U_ZERO_ERROR), ctx{}, mode(m), dstEncoding(qmoEncodingResolve(dst)), srcEncoding(qmoEncodingResolve(src)),
      fromU(nullptr), toU(nullptr)
{
    ctx.substituted = substituted;
    if (substituted)
        *substituted = 0;
}

bool qmoStepTranscode::Open()
{
    qmoFromUCtxInit(&ctx, mode, ctx.substituted, dstEncoding);
    status = U_ZERO_ERROR;
    if (!qmoConvCacheTakeTranscode(srcEncoding, &toU, dstEncoding, &fromU, mode, &ctx, &status)) {
        toU = fromU = nullptr;
        if (!U_FAILURE(status))
            status = U_INTERNAL_PROGRAM_ERROR;
        return false;
    }
    return !U_FAILURE(status);
}

bool qmoStepTranscode::Stateful() const
{
    return isStateful(dstEncoding) || isStateful(srcEncoding);
}

qmoEscForm qmoStepTranscode::SrcForm() const
{
    return byteForm(srcEncoding);
}

qmoEscForm qmoStepTranscode::DstForm() const
{
    return byteForm(dstEncoding);
}

namespace {

/* The source run through the pivot: drain gets each round's UTF-16 with
** the flush flag for the target side and returns false to stop. A failure
** of the source side ends the loop after what it produced was drained. */
template <class Drain>
void pivotRounds(UConverter *toU, UErrorCode *st, const char **src, const char *srcEnd, Drain drain)
{
    UChar pivot[PIECE_UNITS];
    for (;;) {
        UChar *t = pivot;
        UErrorCode ts = U_ZERO_ERROR;
        ucnv_toUnicode(toU, &t, pivot + PIECE_UNITS, src, srcEnd, nullptr, true, &ts);
        bool more = ts == U_BUFFER_OVERFLOW_ERROR;
        const UChar *s = pivot;
        if (!drain(&s, (const UChar *)t, !more))
            return;
        if (!more) {
            if (U_FAILURE(ts))
                *st = ts;
            return;
        }
    }
}

} // namespace

void qmoStepTranscode::Count(const char *src, const char *srcEnd, size_t *count)
{
    pivotRounds(toU, &status, &src, srcEnd, [this, count](const UChar **s, const UChar *e, bool flush) {
        fromUCount(fromU, &status, s, e, flush, count);
        return !U_FAILURE(status);
    });
}

void qmoStepTranscode::Convert(char **dst, const char *dstEnd, const char **src, const char *srcEnd)
{
    FromUPieces pieces{fromU, &status};
    pivotRounds(toU, &status, src, srcEnd, [&pieces, dst, dstEnd](const UChar **s, const UChar *e, bool flush) {
        return pieces.Feed(dst, dstEnd, s, e, flush);
    });
}

void qmoStepTranscode::ConvertGrow(qmoChrXBuf<char> *buf, char **dst, const char **dstEnd, const char **src,
                                   const char *srcEnd)
{
    pivotRounds(toU, &status, src, srcEnd, [this, buf, dst, dstEnd](const UChar **s, const UChar *e, bool flush) {
        return fromUGrow(fromU, &status, buf, dst, dstEnd, s, e, flush);
    });
}

void qmoStepTranscode::Close()
{
    if (!fromU && !toU)
        return;
    if (U_FAILURE(status)) {
        if (fromU)
            ucnv_resetFromUnicode(fromU);
        if (toU)
            ucnv_resetToUnicode(toU);
    }
    qmoConvCacheGive2(dstEncoding, fromU, srcEncoding, toU);
    fromU = toU = nullptr;
}

/* ================= table steps ================= */

QmoErrorT qmoTableStatus(int status)
{
    if (status >= 0)
        return E_OK;
    return status == kNoRoom ? E_BUFFER_OVERFLOW : E_INVALID_CHAR_SEQUENCE;
}

template <class U>
qmoStepToWide<U>::qmoStepToWide(char16_t subst, int *flag) : status(0), substituted(flag), substitute(subst)
{
    if (substituted)
        *substituted = 0;
}

template <class U> qmoEscForm qmoStepToWide<U>::SrcForm() const
{
    return unicodeForm<U>();
}

template <class U> void qmoStepToWide<U>::Count(const U *src, const U *srcEnd, size_t *count)
{
    CountOut<char16_t> out{count};
    int rc = toWideLoop(&src, srcEnd, out, substitute, substituted);
    if (rc < 0)
        status = rc;
}

template <class U>
void qmoStepToWide<U>::Convert(char16_t **dst, const char16_t *dstEnd, const U **src, const U *srcEnd)
{
    FixedOut<char16_t> out{dst, dstEnd};
    int rc = toWideLoop(src, srcEnd, out, substitute, substituted);
    if (rc < 0)
        status = rc;
}

template <class U>
void qmoStepToWide<U>::ConvertGrow(qmoChrXBuf<char16_t> *buf, char16_t **dst, const char16_t **dstEnd, const U **src,
                                   const U *srcEnd)
{
    GrowOut<char16_t> out{buf, dst, dstEnd};
    int rc = toWideLoop(src, srcEnd, out, substitute, substituted);
    if (rc < 0)
        status = rc;
}

template <class U> qmoEscForm qmoStepFromWide<U>::DstForm() const
{
    return unicodeForm<U>();
}

template <class U> void qmoStepFromWide<U>::Count(const char16_t *src, const char16_t *srcEnd, size_t *count)
{
    CountOut<U> out{count};
    int rc = fromWideLoop<U>(&src, srcEnd, out);
    if (rc < 0)
        status = rc;
}

template <class U>
void qmoStepFromWide<U>::Convert(U **dst, const U *dstEnd, const char16_t **src, const char16_t *srcEnd)
{
    FixedOut<U> out{dst, dstEnd};
    int rc = fromWideLoop<U>(src, srcEnd, out);
    if (rc < 0)
        status = rc;
}

template <class U>
void qmoStepFromWide<U>::ConvertGrow(qmoChrXBuf<U> *buf, U **dst, const U **dstEnd, const char16_t **src,
                                     const char16_t *srcEnd)
{
    GrowOut<U> out{buf, dst, dstEnd};
    int rc = fromWideLoop<U>(src, srcEnd, out);
    if (rc < 0)
        status = rc;
}

template class qmoStepFromU<char16_t>;
template class qmoStepFromU<unsigned>;
template class qmoStepFromU<char>;
template class qmoStepToU<char16_t>;
template class qmoStepToU<unsigned>;
template class qmoStepToU<char>;
template class qmoStepToWide<char16_t>;
template class qmoStepToWide<unsigned>;
template class qmoStepToWide<char>;
template class qmoStepFromWide<char16_t>;
template class qmoStepFromWide<unsigned>;
template class qmoStepFromWide<char>;

/* ================= single characters ================= */

QmoErrorT qmoChrTranscode(char *out, int outSize, int *outLen, EncodingT dstEncoding, const char *in, int inLen,
                          EncodingT srcEncoding, int *used)
{
    int localLen, localUsed;
    if (!outLen)
        outLen = &localLen;
    if (!used)
        used = &localUsed;
    *outLen = 0;
    *used = 0;
    if (!out || outSize <= 0 || !in || inLen <= 0)
        return E_INVALID_ARG;
    EncodingT se = qmoEncodingResolve(srcEncoding), de = qmoEncodingResolve(dstEncoding);
    UConverter *cs = nullptr, *cd = nullptr;
    UErrorCode st = U_ZERO_ERROR;
    if (!qmoConvCacheTakeTranscode(se, &cs, de, &cd, 0, nullptr, &st))
        return U_FAILURE(st) ? qmoConvStatus(st) : E_ERROR;
    /* One character, from at most four bytes, through the pivot. */
    const char *s = in;
    UChar32 c = ucnv_getNextUChar(cs, &s, in + (inLen < 4 ? inLen : 4), &st);
    QmoErrorT rc = E_OK;
    if (U_FAILURE(st)) {
        rc = qmoConvStatus(st);
    } else {
        UChar units[2];
        int32_t n = 0;
        U16_APPEND_UNSAFE(units, n, c);
        char bytes[16];
        int32_t len = ucnv_fromUChars(cd, bytes, (int32_t)sizeof bytes, units, n, &st);
        if (U_FAILURE(st) && st != U_STRING_NOT_TERMINATED_WARNING)
            rc = qmoConvStatus(st);
        else if (len > outSize)
            rc = E_OVERFLOW;
        else {
            memcpy(out, bytes, (size_t)len);
            *outLen = len;
            *used = (int)(s - in);
        }
    }
    ucnv_resetToUnicode(cs);
    ucnv_resetFromUnicode(cd);
    qmoConvCacheGive2(se, cs, de, cd);
    return rc;
}

QmoErrorT qmoChrMultibyteToWide(char16_t *wc, const char *in, int inLen, int *used)
{
    int localUsed;
    if (!used)
        used = &localUsed;
    *used = 0;
    if (!wc)
        return E_INVALID_ARG;
    char bytes[16];
    int n;
    int took;
    QmoErrorT rc = qmoChrTranscode(bytes, (int)sizeof bytes, &n, ENCODING_NATIVE, in, inLen, ENCODING_MULTIBYTE, &took);
    if (rc != E_OK)
        return rc;
    if (platMbtowc(wc, bytes, (size_t)n) != n)
        return E_INVALID_CHAR_SEQUENCE;
    *used = took;
    return E_OK;
}

QmoErrorT qmoChrWideToMultibyte(char *out, int outSize, int *outLen, char16_t wc)
{
    int localLen;
    if (!outLen)
        outLen = &localLen;
    *outLen = 0;
    char bytes[PLAT_MB_MAX];
    int n = platWctomb(bytes, wc);
    if (n <= 0)
        return E_INVALID_CHAR_SEQUENCE;
    return qmoChrTranscode(out, outSize, outLen, ENCODING_MULTIBYTE, bytes, n, ENCODING_NATIVE, nullptr);
}
