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
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unicode/utf16.h>

#include "basictk/i18n/qmoi18nstate.h"
#include "basictk/i18n/qmoicudir.h"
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
    return e == ENCODING_UTF8 ? QMO_ESC_UTF8 : QMO_ESC_BYTE;
}

template <class U> qmoEscForm unicodeForm();
template <> qmoEscForm unicodeForm<char16_t>() { return QMO_ESC_UTF16; }
template <> qmoEscForm unicodeForm<unsigned>() { return QMO_ESC_UTF32; }
template <> qmoEscForm unicodeForm<char>() { return QMO_ESC_UTF8; }

/* ---- ICU helpers, either direction (qmoicudir.h) ---- */

/* Adds the target units of [*src, srcEnd) to *count through a scratch. */
template <class Dir>
void icuCount(UConverter *cnv, UErrorCode *st, const typename Dir::S **src, const typename Dir::S *srcEnd, bool flush,
              size_t *count)
{
    typename Dir::D scratch[COUNT_SCRATCH];
    for (;;) {
        typename Dir::D *t = scratch;
        Dir::Convert(cnv, &t, scratch + COUNT_SCRATCH, src, srcEnd, nullptr, flush, st);
        *count += (size_t)(t - scratch);
        if (*st != U_BUFFER_OVERFLOW_ERROR)
            return;
        *st = U_ZERO_ERROR;
    }
}

/* Into the growable buffer; ICU carries what does not fit into the next
** chunk. False when the run must stop. */
template <class Dir>
bool icuGrow(UConverter *cnv, UErrorCode *st, qmoChrXBuf<typename Dir::D> *buf, typename Dir::D **dst,
             const typename Dir::D **dstEnd, const typename Dir::S **src, const typename Dir::S *srcEnd, bool flush)
{
    for (;;) {
        Dir::Convert(cnv, dst, *dstEnd, src, srcEnd, nullptr, flush, st);
        if (*st != U_BUFFER_OVERFLOW_ERROR)
            return !U_FAILURE(*st);
        *st = U_ZERO_ERROR;
        if (*dst == *dstEnd) { /* else ICU still had units of its own to place */
            typename Dir::D *chunk = buf->Grow();
            if (!chunk) {
                *st = U_MEMORY_ALLOCATION_ERROR;
                return false;
            }
            *dst = chunk;
            *dstEnd = chunk + buf->capacity;
        }
    }
}

/* Gives a converter back, reset first when the step failed. */
template <class Dir> void giveBack(EncodingT encoding, UConverter **cnv, UErrorCode status)
{
    if (*cnv && U_FAILURE(status))
        Dir::Reset(*cnv);
    qmoConvCacheGive(encoding, *cnv);
    *cnv = nullptr;
}

/* The end of Open: false, with a status that says so, when no converter came. */
bool opened(bool have, UErrorCode *status)
{
    if (!have && !U_FAILURE(*status))
        *status = U_INTERNAL_PROGRAM_ERROR;
    return have && !U_FAILURE(*status);
}

/* ---- from-Unicode feeds: each takes one round of UTF-16 with the flush
** flag for the converter and returns false when the run must stop ---- */

struct CountFeed {
    UConverter *cnv;
    UErrorCode *st;
    size_t *count;
    bool operator()(const UChar **s, const UChar *e, bool flush)
    {
        icuCount<qmoIcuFromU>(cnv, st, s, e, flush, count);
        return !U_FAILURE(*st);
    }
};

/* Into a caller's buffer, cutting a full target on a character boundary.
** One object per run conversion. */
struct FixedFeed {
    UConverter *cnv;
    UErrorCode *st;
    char **dst;
    const char *dstEnd;
    bool pending = false; /* ICU held input after the last round that did not fill the target */

    bool operator()(const UChar **src, const UChar *srcEnd, bool flush)
    {
        int32_t offsets[PIECE_BYTES];
        char *start = *dst;
        const char *limit = dstEnd - start > PIECE_BYTES ? start + PIECE_BYTES : dstEnd;
        qmoIcuFromU::Convert(cnv, dst, limit, src, srcEnd, offsets, flush, st);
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
        pending = qmoIcuFromU::Pending(cnv) > 0;
        return true;
    }
};

struct GrowFeed {
    UConverter *cnv;
    UErrorCode *st;
    qmoChrXBuf<char> *buf;
    char **dst;
    const char **dstEnd;
    bool operator()(const UChar **s, const UChar *e, bool flush)
    {
        return icuGrow<qmoIcuFromU>(cnv, st, buf, dst, dstEnd, s, e, flush);
    }
};

/* ---- sources of UTF-16 rounds ---- */

/* The UTF-32 or UTF-8 run into a UTF-16 scratch: the kernel's result. */
int toScratch(UChar **t, const UChar *tEnd, const unsigned **src, const unsigned *srcEnd)
{
    return u32stou16sConvertLow(t, tEnd, src, srcEnd);
}
int toScratch(UChar **t, const UChar *tEnd, const char **src, const char *srcEnd)
{
    return u8stou16sConvertLow(t, tEnd, src, srcEnd);
}

/* A Unicode run as UTF-16 rounds for feed. UTF-16 goes as it is, in pieces
** of at most `piece` units; UTF-32 and UTF-8 through a scratch of
** PIECE_UNITS, an invalid character ending the run, after what came before
** it was fed, with U_INVALID_CHAR_FOUND. */
template <class U, class Feed>
void unicodeRounds(UErrorCode *st, const U **src, const U *srcEnd, size_t piece, Feed &&feed)
{
    if constexpr (std::is_same_v<U, char16_t>) {
        for (;;) {
            const UChar *pe = (size_t)(srcEnd - *src) > piece ? *src + piece : srcEnd;
            bool last = pe == srcEnd;
            if (!feed(src, pe, last) || last)
                return;
        }
    } else {
        UChar scratch[PIECE_UNITS];
        for (;;) {
            UChar *t = scratch;
            int rc = toScratch(&t, scratch + PIECE_UNITS, src, srcEnd);
            bool more = rc == kNoRoom;
            const UChar *s = scratch;
            if (!feed(&s, (const UChar *)t, !more))
                return;
            if (rc < 0 && !more) {
                *st = U_INVALID_CHAR_FOUND;
                return;
            }
            if (!more)
                return;
        }
    }
}

/* A byte run through a to-Unicode converter into a UTF-16 pivot, round by
** round, for feed. holdPairs: a high surrogate that ends a full round waits
** for the next, so that a UTF kernel never sees half a pair. A failure of
** the converter ends the run, after what it produced was fed, with its
** status. */
template <class Feed>
void pivotRounds(UConverter *toU, UErrorCode *st, const char **src, const char *srcEnd, bool holdPairs, Feed &&feed)
{
    UChar pivot[PIECE_UNITS];
    int held = 0;
    for (;;) {
        UChar *t = pivot + held;
        UErrorCode ts = U_ZERO_ERROR;
        qmoIcuToU::Convert(toU, &t, pivot + PIECE_UNITS, src, srcEnd, nullptr, true, &ts);
        bool more = ts == U_BUFFER_OVERFLOW_ERROR;
        UChar *e = t;
        bool hold = holdPairs && more && e > pivot + 1 && U16_IS_LEAD(e[-1]);
        if (hold)
            e--;
        const UChar *s = pivot;
        if (!feed(&s, (const UChar *)e, !more))
            return;
        if (!more) {
            if (U_FAILURE(ts))
                *st = ts;
            return;
        }
        held = 0;
        if (hold) {
            pivot[0] = *e;
            held = 1;
        }
    }
}

/* ---- to-Unicode drains from UTF-16 into UTF-32 or UTF-8 (the UTF kernels) ---- */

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

/* A kernel call as a feed: a negative result stops the run with its status. */
template <class Kernel> auto kernelFeed(UErrorCode *st, bool growing, Kernel kernel)
{
    return [st, growing, kernel](const UChar **s, const UChar *e, bool) {
        int rc = kernel(s, e);
        if (rc >= 0)
            return true;
        *st = rc == kInvalid                 ? U_INVALID_CHAR_FOUND
              : (rc == kNoMemory || growing) ? U_MEMORY_ALLOCATION_ERROR
                                             : U_BUFFER_OVERFLOW_ERROR;
        return false;
    };
}

/* ---- table step helpers ---- */

bool wideIsUtf16() { return qmoI18n().osIsUtf8 != 0; }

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

/* The frame of the table loops. A unit below 0x80 is its own character in
** every form; one(p, end, &w, units, &subst) reads any other character at p
** (w source units) and gives the count of its target units, or a negative
** status. The run stops at the first failure, which goes into *status;
** *substituted is set once a substituted character went out. */
template <class D, class S, class Out, class One>
void tableLoop(int *status, int *substituted, const S **src, const S *srcEnd, Out &&out, One one)
{
    const S *p = *src;
    int rc = 0;
    while (p < srcEnd) {
        D units[QMO_SUBSTESC_PAIR_LEN];
        int w = 1, n = 1;
        bool subst = false;
        if (unitOf(*p) < 0x80)
            units[0] = (D)unitOf(*p);
        else if ((n = one(p, srcEnd, &w, units, &subst)) < 0) {
            rc = n;
            break;
        }
        if (!out.Put(units, n)) {
            rc = out.fail;
            break;
        }
        if (subst && substituted && !*substituted)
            *substituted = 1;
        p += w;
    }
    *src = p;
    if (rc < 0)
        *status = rc;
}

template <class Step, class U, class Out> void toWideLoop(Step &step, const U **src, const U *srcEnd, Out &&out)
{
    const char16_t substitute = step.substitute;
    const qmoUniMap &map = qmoI18n().uniCharMap;
    bool identity = wideIsUtf16();
    auto one = [&](const U *p, const U *end, int *w, char16_t *units, bool *subst) {
        unsigned c;
        if ((*w = decode(p, end, &c)) < 0)
            return kInvalid;
        const UniMapEntry *e;
        if (identity)
            return put(c, units);
        if ((e = qmoUniMapFindCode(map, (int32_t)c)) && e->wc) {
            units[0] = e->wc;
            return 1;
        }
        if (substitute == 0)
            return kInvalid;
        *subst = true;
        if (substitute == 0xFFFF) {
            char16_t cu[2];
            char esc[QMO_SUBSTESC_PAIR_LEN];
            int n = qmoSubstEscWrite(esc, cu, put(c, cu));
            for (int i = 0; i < n; i++)
                units[i] = (unsigned char)esc[i];
            return n;
        }
        units[0] = substitute;
        return 1;
    };
    tableLoop<char16_t>(&step.status, step.substituted, src, srcEnd, out, one);
}

template <class D, class Step, class Out>
void fromWideLoop(Step &step, const char16_t **src, const char16_t *srcEnd, Out &&out)
{
    const qmoUniMap &map = qmoI18n().uniCharMap;
    bool identity = wideIsUtf16();
    auto one = [&](const char16_t *p, const char16_t *end, int *w, D *units, bool *) {
        unsigned c;
        if (identity) {
            if ((*w = decode(p, end, &c)) < 0)
                return kInvalid;
        } else {
            const UniMapEntry *e = qmoUniMapFindWide(map, *p);
            if (!e || e->cp < 0 || !isScalar((unsigned)e->cp))
                return kInvalid;
            c = (unsigned)e->cp;
        }
        return qmoutf::put(c, units);
    };
    tableLoop<D>(&step.status, nullptr, src, srcEnd, out, one);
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

int qmoCodecUtf8zToCode(const char *in, unsigned *cp) { return qmoCodecUtf8ToCode(in, 4, cp); }

int qmoCodecCodeToUtf8(unsigned cp, char *out, size_t room) { return encode(cp, out, room); }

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

int qmoCodecCodeToUtf16(unsigned cp, char16_t *out, size_t room) { return encode(cp, out, room); }

/* ================= what the steps share ================= */

qmoStepChoice::qmoStepChoice(int m, int *substituted) : ctx{}, mode(m)
{
    ctx.substituted = substituted;
    if (substituted)
        *substituted = 0;
}

qmoFromUCtx *qmoStepChoice::Init(EncodingT encoding)
{
    qmoFromUCtxInit(&ctx, mode, ctx.substituted, encoding);
    return &ctx;
}

QmoErrorT qmoTableStatus(int status) { return qmotext::statusResult(status); }

/* ================= from-Unicode step ================= */

template <class U>
qmoStepFromU<U>::qmoStepFromU(EncodingT enc, int m, int *substituted)
    : qmoStepChoice(m, substituted), encoding(qmoEncodingResolve(enc)), cnv(nullptr)
{
}

template <class U> bool qmoStepFromU<U>::Open()
{
    status = U_ZERO_ERROR;
    cnv = qmoConvCacheTakeFromU(encoding, mode, Init(encoding), &status);
    return opened(cnv != nullptr, &status);
}

template <class U> bool qmoStepFromU<U>::Stateful() const { return isStateful(encoding); }

template <class U> qmoEscForm qmoStepFromU<U>::SrcForm() const { return unicodeForm<U>(); }

template <class U> qmoEscForm qmoStepFromU<U>::DstForm() const { return byteForm(encoding); }

/* UTF-16 is counted and grown in one round, and cut into pieces only for a
** caller's buffer, whose cut needs ICU's offsets of a piece. */
template <class U> void qmoStepFromU<U>::Count(const U *src, const U *srcEnd, size_t *count)
{
    unicodeRounds(&status, &src, srcEnd, SIZE_MAX, CountFeed{cnv, &status, count});
}

template <class U> void qmoStepFromU<U>::Convert(char **dst, const char *dstEnd, const U **src, const U *srcEnd)
{
    unicodeRounds(&status, src, srcEnd, PIECE_UNITS, FixedFeed{cnv, &status, dst, dstEnd});
}

template <class U>
void qmoStepFromU<U>::ConvertGrow(qmoChrXBuf<char> *buf, char **dst, const char **dstEnd, const U **src,
                                  const U *srcEnd)
{
    unicodeRounds(&status, src, srcEnd, SIZE_MAX, GrowFeed{cnv, &status, buf, dst, dstEnd});
}

template <class U> void qmoStepFromU<U>::Close() { giveBack<qmoIcuFromU>(encoding, &cnv, status); }

/* ================= to-Unicode step ================= */

template <class U> qmoStepToU<U>::qmoStepToU(EncodingT enc) : encoding(qmoEncodingResolve(enc)), cnv(nullptr) {}

template <class U> bool qmoStepToU<U>::Open()
{
    status = U_ZERO_ERROR;
    cnv = qmoConvCacheTakeToU(encoding, nullptr, nullptr, &status);
    return opened(cnv != nullptr, &status);
}

template <class U> bool qmoStepToU<U>::Stateful() const { return isStateful(encoding); }

template <class U> qmoEscForm qmoStepToU<U>::SrcForm() const { return byteForm(encoding); }

template <class U> qmoEscForm qmoStepToU<U>::DstForm() const { return unicodeForm<U>(); }

/* UTF-16 straight from ICU; UTF-32 and UTF-8 through a pivot drained by the
** UTF kernels. */
template <class U> void qmoStepToU<U>::Count(const char *src, const char *srcEnd, size_t *count)
{
    if constexpr (std::is_same_v<U, char16_t>)
        icuCount<qmoIcuToU>(cnv, &status, &src, srcEnd, true, count);
    else
        pivotRounds(cnv, &status, &src, srcEnd, true,
                    kernelFeed(&status, false, [count](const UChar **s, const UChar *e) {
                        return preflightFrom16(s, e, count, (U *)nullptr);
                    }));
}

template <class U> void qmoStepToU<U>::Convert(U **dst, const U *dstEnd, const char **src, const char *srcEnd)
{
    if constexpr (std::is_same_v<U, char16_t>) {
        UChar *start = *dst;
        qmoIcuToU::Convert(cnv, dst, dstEnd, src, srcEnd, nullptr, true, &status);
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
        pivotRounds(cnv, &status, src, srcEnd, true,
                    kernelFeed(&status, false, [dst, dstEnd](const UChar **s, const UChar *e) {
                        return safeFrom16(dst, dstEnd, s, e);
                    }));
    }
}

template <class U>
void qmoStepToU<U>::ConvertGrow(qmoChrXBuf<U> *buf, U **dst, const U **dstEnd, const char **src, const char *srcEnd)
{
    if constexpr (std::is_same_v<U, char16_t>)
        icuGrow<qmoIcuToU>(cnv, &status, buf, dst, dstEnd, src, srcEnd, true);
    else
        pivotRounds(cnv, &status, src, srcEnd, true,
                    kernelFeed(&status, true, [buf, dst, dstEnd](const UChar **s, const UChar *e) {
                        return growFrom16(buf, dst, dstEnd, s, e);
                    }));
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

template <class U> void qmoStepToU<U>::Close() { giveBack<qmoIcuToU>(encoding, &cnv, status); }

/* ================= transcoding pair ================= */

qmoStepTranscode::qmoStepTranscode(EncodingT dst, EncodingT src, int m, int *substituted)
    : qmoStepChoice(m, substituted), dstEncoding(qmoEncodingResolve(dst)), srcEncoding(qmoEncodingResolve(src)),
      fromU(nullptr), toU(nullptr)
{
}

bool qmoStepTranscode::Open()
{
    status = U_ZERO_ERROR;
    bool have = qmoConvCacheTakeTranscode(srcEncoding, &toU, dstEncoding, &fromU, mode, Init(dstEncoding), &status);
    if (!have)
        toU = fromU = nullptr;
    return opened(have, &status);
}

bool qmoStepTranscode::Stateful() const { return isStateful(dstEncoding) || isStateful(srcEncoding); }

qmoEscForm qmoStepTranscode::SrcForm() const { return byteForm(srcEncoding); }

qmoEscForm qmoStepTranscode::DstForm() const { return byteForm(dstEncoding); }

/* The source side's pivot feeds the target side as a Unicode run does. */
void qmoStepTranscode::Count(const char *src, const char *srcEnd, size_t *count)
{
    pivotRounds(toU, &status, &src, srcEnd, false, CountFeed{fromU, &status, count});
}

void qmoStepTranscode::Convert(char **dst, const char *dstEnd, const char **src, const char *srcEnd)
{
    pivotRounds(toU, &status, src, srcEnd, false, FixedFeed{fromU, &status, dst, dstEnd});
}

void qmoStepTranscode::ConvertGrow(qmoChrXBuf<char> *buf, char **dst, const char **dstEnd, const char **src,
                                   const char *srcEnd)
{
    pivotRounds(toU, &status, src, srcEnd, false, GrowFeed{fromU, &status, buf, dst, dstEnd});
}

void qmoStepTranscode::Close()
{
    giveBack<qmoIcuFromU>(dstEncoding, &fromU, status);
    giveBack<qmoIcuToU>(srcEncoding, &toU, status);
}

/* ================= table steps ================= */

template <class U> qmoStepToWide<U>::qmoStepToWide(char16_t subst, int *flag) : substituted(flag), substitute(subst)
{
    if (substituted)
        *substituted = 0;
}

template <class U> qmoEscForm qmoStepToWide<U>::SrcForm() const { return unicodeForm<U>(); }

template <class U> void qmoStepToWide<U>::Count(const U *src, const U *srcEnd, size_t *count)
{
    toWideLoop(*this, &src, srcEnd, CountOut<char16_t>{count});
}

template <class U>
void qmoStepToWide<U>::Convert(char16_t **dst, const char16_t *dstEnd, const U **src, const U *srcEnd)
{
    toWideLoop(*this, src, srcEnd, FixedOut<char16_t>{dst, dstEnd});
}

template <class U>
void qmoStepToWide<U>::ConvertGrow(qmoChrXBuf<char16_t> *buf, char16_t **dst, const char16_t **dstEnd, const U **src,
                                   const U *srcEnd)
{
    toWideLoop(*this, src, srcEnd, GrowOut<char16_t>{buf, dst, dstEnd});
}

template <class U> qmoEscForm qmoStepFromWide<U>::DstForm() const { return unicodeForm<U>(); }

template <class U> void qmoStepFromWide<U>::Count(const char16_t *src, const char16_t *srcEnd, size_t *count)
{
    fromWideLoop<U>(*this, &src, srcEnd, CountOut<U>{count});
}

template <class U>
void qmoStepFromWide<U>::Convert(U **dst, const U *dstEnd, const char16_t **src, const char16_t *srcEnd)
{
    fromWideLoop<U>(*this, src, srcEnd, FixedOut<U>{dst, dstEnd});
}

template <class U>
void qmoStepFromWide<U>::ConvertGrow(qmoChrXBuf<U> *buf, U **dst, const U **dstEnd, const char16_t **src,
                                     const char16_t *srcEnd)
{
    fromWideLoop<U>(*this, src, srcEnd, GrowOut<U>{buf, dst, dstEnd});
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
    return qmoChrFrame(out, outSize, outLen, in, inLen, used, [&](int *outLen, int *used) -> QmoErrorT {
        EncodingT se = qmoEncodingResolve(srcEncoding), de = qmoEncodingResolve(dstEncoding);
        UConverter *cs = nullptr, *cd = nullptr;
        UErrorCode st = U_ZERO_ERROR;
        if (!qmoConvCacheTakeTranscode(se, &cs, de, &cd, 0, nullptr, &st))
            return U_FAILURE(st) ? qmoConvStatus(st) : E_ERROR;
        /* One character, from at most four bytes, through the pivot. */
        const char *s = in;
        UChar32 c = ucnv_getNextUChar(cs, &s, in + (inLen < 4 ? inLen : 4), &st);
        if (c >= 0 && c < 0x80 && qmoIcuTradesAsciiControls(cs)) {
            UChar u = (UChar)c;
            qmoIcuAsciiControls(&u, &u + 1);
            c = u;
        }
        QmoErrorT rc = E_OK;
        if (U_FAILURE(st)) {
            rc = qmoConvStatus(st);
        } else {
            UChar units[2];
            int32_t n = 0;
            U16_APPEND_UNSAFE(units, n, c);
            char bytes[16];
            int32_t len = ucnv_fromUChars(cd, bytes, (int32_t)sizeof bytes, units, n, &st);
            if (len > 0 && len <= (int32_t)sizeof bytes && qmoIcuTradesAsciiControls(cd))
                qmoIcuAsciiControls(bytes, bytes + len);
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
    });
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
