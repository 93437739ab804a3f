/*
** The kernel's character steps and its four kernel forms as templates over
** the source unit S and target unit D (char, char16_t, unsigned), shared by
** the named kernels and the text conversions.
**
** A decode step reads one character at p (p < end) and gives the units it
** took or -EILSEQ; an unbounded caller passes end = p + 4, which is safe
** because each step reads a following unit only after the one before it
** proved to be part of the character (a NUL never is).
*/
#pragma once

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/srcwrappers/qmochrxbuf.h"
#include "basictk/rtlcore/srcwrappers/qmotextunit.h"
#include "platform/platutf.h"

namespace qmoutf {

/* The word-at-a-time steps assume little-endian words. */
static_assert(std::endian::native == std::endian::little);

using qmotext::kInvalid;
using qmotext::kNoMemory;
using qmotext::kNoRoom;
using qmotext::unitOf;

inline bool isScalar(unsigned c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

inline int decode(const char *p, const char *end, unsigned *cp)
{
    if ((unsigned char)*p < 0x80) { /* the common case, without a call */
        *cp = (unsigned char)*p;
        return 1;
    }
    const unsigned char *q = (const unsigned char *)p;
    char32_t c;
    if (!platUtf8DecodeOne(&q, (const unsigned char *)end, &c))
        return kInvalid;
    *cp = c;
    return (int)(q - (const unsigned char *)p);
}

inline int decode(const char16_t *p, const char16_t *end, unsigned *cp)
{
    if (*p < 0xD800 || *p > 0xDFFF) { /* one unit, one character */
        *cp = *p;
        return 1;
    }
    const char16_t *q = p;
    char32_t c;
    if (!platUtf16DecodeOne(&q, end, &c))
        return kInvalid;
    *cp = c;
    return (int)(q - p);
}

inline int decode(const unsigned *p, const unsigned *, unsigned *cp)
{
    if (!isScalar(*p))
        return kInvalid;
    *cp = *p;
    return 1;
}

/* Units of a scalar value in each form. */
inline int unitsOf(unsigned c, const char *) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
inline int unitsOf(unsigned c, const char16_t *) { return c < 0x10000 ? 1 : 2; }
inline int unitsOf(unsigned, const unsigned *) { return 1; }

/* Writes a scalar value (already validated) and gives its unit count. */
inline int put(unsigned c, char *out)
{
    if (c < 0x80) {
        *out = (char)c;
        return 1;
    }
    return (int)platUtf8EncodeOne(c, out);
}
inline int put(unsigned c, char16_t *out)
{
    if (c < 0xD800 || (c > 0xDFFF && c < 0x10000)) {
        *out = (char16_t)c;
        return 1;
    }
    return (int)platUtf16EncodeOne(c, out);
}
inline int put(unsigned c, unsigned *out)
{
    *out = c;
    return 1;
}

/* A scalar value or an unchecked one into room units: the count, -EILSEQ
** for a non-scalar, -E2BIG when it does not fit. */
template <class D> int encode(unsigned c, D *out, size_t room)
{
    if (!isScalar(c))
        return kInvalid;
    int n = unitsOf(c, (const D *)nullptr);
    if ((size_t)n > room)
        return kNoRoom;
    return put(c, out);
}

template <class D, class S> int preflight(unsigned *count, const S **src, const S *srcEnd)
{
    const S *p = *src;
    unsigned n = 0;
    int rc = 0;
    while (p < srcEnd) {
        unsigned c;
        int w = decode(p, srcEnd, &c);
        if (w < 0) {
            rc = w;
            break;
        }
        n += (unsigned)unitsOf(c, (const D *)nullptr);
        p += w;
    }
    *count += n;
    *src = p;
    return rc;
}

/* The hot pairs UTF-8 <-> UTF-16 work in blocks: a block is as much source
** as can be converted without a room check (every character is known to fit),
** ASCII goes a word at a time and the BMP forms are coded in line with the
** shortest-form rules of platutf.h. Whatever a block cannot take (four-byte
** forms, surrogates, invalid or cut sequences, the last units before the
** room runs out) goes through one checked step of the generic form. */
inline int convertUtf8ToUtf16(char16_t **dst, const char16_t *dstEnd, const char **src, const char *srcEnd, size_t keep)
{
    char16_t *o = *dst;
    const unsigned char *p = (const unsigned char *)*src, *e = (const unsigned char *)srcEnd;
    int last = 0;
    while (p < e) {
        /* A byte never gives more than one unit. */
        size_t room = (size_t)(dstEnd - o);
        size_t blk = room > keep ? room - keep : 0;
        const unsigned char *be = p + ((size_t)(e - p) < blk ? (size_t)(e - p) : blk);
        char16_t *o0 = o;
        while (p + 4 <= be) {
            uint32_t w;
            memcpy(&w, p, 4);
            /* Lead byte 1110xxxx and two continuation bytes: one test. */
            if ((w & 0xC0C0F0) == 0x8080E0) {
                uint32_t c = ((w & 0x0F) << 12) | ((w & 0x3F00) >> 2) | ((w >> 16) & 0x3F);
                if (c < 0x800 || c - 0xD800 < 0x800)
                    break; /* overlong or a surrogate: the checked step says so */
                *o++ = (char16_t)c;
                p += 3;
                continue;
            }
            unsigned b = w & 0xFF;
            if (b < 0x80) {
                if (be - p >= 8) {
                    uint64_t w8;
                    memcpy(&w8, p, 8);
                    if (!(w8 & 0x8080808080808080ull)) {
                        for (int i = 0; i < 8; i++)
                            o[i] = p[i];
                        o += 8;
                        p += 8;
                        continue;
                    }
                }
                *o++ = (char16_t)b;
                p++;
                continue;
            }
            /* Lead byte 110xxxxx (not C0, C1) and a continuation byte. */
            if ((w & 0xC0E0) == 0x80C0 && b >= 0xC2) {
                *o++ = (char16_t)(((b & 0x1F) << 6) | ((w >> 8) & 0x3F));
                p += 2;
                continue;
            }
            break;
        }
        if (o != o0)
            last = 1;
        if (p >= e)
            break;
        /* One checked step. */
        const unsigned char *q = p;
        char32_t c;
        if (!platUtf8DecodeOne(&q, e, &c)) {
            last = kInvalid;
            break;
        }
        int n = c < 0x10000 ? 1 : 2;
        if ((size_t)n + keep > (size_t)(dstEnd - o)) {
            last = kNoRoom;
            break;
        }
        last = (int)platUtf16EncodeOne(c, o);
        o += n;
        p = q;
    }
    *dst = o;
    *src = (const char *)p;
    return last;
}

#ifdef __SSE2__
/* Four BMP non-surrogate units (one per 32-bit lane) to UTF-8 at *o: each
** lane becomes its bytes with the count in the top byte; each store writes
** four bytes, so the caller keeps one byte free past the last character. */
inline void utf8Lanes(__m128i c, unsigned char **o)
{
    const __m128i six = _mm_set1_epi32(0x3F);
    __m128i lo6 = _mm_and_si128(c, six), mid6 = _mm_and_si128(_mm_srli_epi32(c, 6), six);
    /* 110xxxxx 10xxxxxx and 1110xxxx 10xxxxxx 10xxxxxx, little-endian. */
    __m128i two = _mm_or_si128(_mm_set1_epi32(0x020080C0), _mm_or_si128(_mm_srli_epi32(c, 6), _mm_slli_epi32(lo6, 8)));
    __m128i three = _mm_or_si128(
        _mm_set1_epi32(0x038080E0),
        _mm_or_si128(_mm_srli_epi32(c, 12), _mm_or_si128(_mm_slli_epi32(mid6, 8), _mm_slli_epi32(lo6, 16))));
    __m128i one = _mm_or_si128(c, _mm_set1_epi32(0x01000000));
    __m128i ge80 = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7F)), ge800 = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7FF));
    __m128i w =
        _mm_or_si128(_mm_andnot_si128(ge80, one),
                     _mm_or_si128(_mm_and_si128(_mm_andnot_si128(ge800, ge80), two), _mm_and_si128(ge800, three)));
    uint64_t h[2] = {(uint64_t)_mm_cvtsi128_si64(w), (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(w, w))};
    unsigned char *q = *o;
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
        uint32_t x = (uint32_t)(h[i >> 1] >> (32 * (i & 1)));
        memcpy(q, &x, 4);
        q += x >> 24;
    }
    *o = q;
}
#endif

inline int convertUtf16ToUtf8(char **dst, const char *dstEnd, const char16_t **src, const char16_t *srcEnd, size_t keep)
{
    unsigned char *o = (unsigned char *)*dst;
    const unsigned char *oe = (const unsigned char *)dstEnd;
    const char16_t *p = *src;
    int last = 0;
    while (p < srcEnd) {
        /* A unit outside a pair never gives more than three bytes; the
        ** block keeps one byte more for the four-byte store below. */
        size_t room = (size_t)(oe - o);
        size_t blk = room > keep + 1 ? (room - keep - 1) / 3 : 0;
        const char16_t *be = p + ((size_t)(srcEnd - p) < blk ? (size_t)(srcEnd - p) : blk);
        unsigned char *o0 = o;
        const char16_t *plain = p; /* no block before it: a surrogate lies there */
        while (p < be) {
#ifdef __SSE2__
            /* Eight units without a surrogate: each one's bytes and length
            ** are formed in vector lanes and stored at a running offset,
            ** with no branch on the text (CJK mixed with ASCII otherwise
            ** mispredicts about once in every few units). */
            if (p >= plain && be - p >= 8) {
                __m128i v = _mm_loadu_si128((const __m128i *)p);
                const __m128i zero = _mm_setzero_si128();
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16((short)0xFF80)), zero)) ==
                    0xFFFF) {
                    _mm_storel_epi64((__m128i *)o, _mm_packus_epi16(v, v));
                    o += 8;
                    p += 8;
                    continue;
                }
                unsigned sur = (unsigned)_mm_movemask_epi8(
                    _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16((short)0xF800)), _mm_set1_epi16((short)0xD800)));
                if (!sur) {
                    utf8Lanes(_mm_unpacklo_epi16(v, zero), &o);
                    utf8Lanes(_mm_unpackhi_epi16(v, zero), &o);
                    p += 8;
                    continue;
                }
                /* The units before it go one by one, without looking again. */
                plain = p + __builtin_ctz(sur) / 2 + 1;
            }
#endif
            unsigned c = *p;
            if (c >= 0x800) {
                if (c - 0xD800 < 0x800)
                    break; /* surrogates take the checked step */
                /* One store; the block keeps the fourth byte free. */
                uint32_t w = (0xE0 | (c >> 12)) | ((0x80 | ((c >> 6) & 0x3F)) << 8) | ((0x80 | (c & 0x3F)) << 16);
                memcpy(o, &w, 4);
                o += 3;
                p++;
            } else if (c < 0x80) {
                if (be - p >= 4) {
                    uint64_t w;
                    memcpy(&w, p, 8);
                    if (!(w & 0xFF80FF80FF80FF80ull)) {
                        o[0] = (unsigned char)p[0];
                        o[1] = (unsigned char)p[1];
                        o[2] = (unsigned char)p[2];
                        o[3] = (unsigned char)p[3];
                        o += 4;
                        p += 4;
                        continue;
                    }
                }
                *o++ = (unsigned char)c;
                p++;
            } else {
                o[0] = (unsigned char)(0xC0 | (c >> 6));
                o[1] = (unsigned char)(0x80 | (c & 0x3F));
                o += 2;
                p++;
            }
        }
        if (o != o0) {
            unsigned l = o[-1];
            last = l < 0x80 ? 1 : (o - o0 >= 3 && o[-3] >= 0xE0) ? 3 : 2;
        }
        if (p >= srcEnd)
            break;
        /* One checked step. */
        const char16_t *q = p;
        char32_t cp;
        if (!platUtf16DecodeOne(&q, srcEnd, &cp)) {
            last = kInvalid;
            break;
        }
        int n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if ((size_t)n + keep > (size_t)(oe - o)) {
            last = kNoRoom;
            break;
        }
        last = (int)platUtf8EncodeOne(cp, (char *)o);
        o += n;
        p = q;
    }
    *dst = (char *)o;
    *src = p;
    return last;
}

/* keep: units that must stay free after the last character (0 or 1). */
template <class D, class S> int convert(D **dst, const D *dstEnd, const S **src, const S *srcEnd, size_t keep)
{
    if constexpr (std::is_same_v<D, char16_t> && std::is_same_v<S, char>)
        return convertUtf8ToUtf16(dst, dstEnd, src, srcEnd, keep);
    else if constexpr (std::is_same_v<D, char> && std::is_same_v<S, char16_t>)
        return convertUtf16ToUtf8(dst, dstEnd, src, srcEnd, keep);
    D *o = *dst;
    const S *p = *src;
    int last = 0;
    while (p < srcEnd) {
        unsigned c;
        int w = decode(p, srcEnd, &c);
        if (w < 0) {
            last = w;
            break;
        }
        int n = unitsOf(c, (const D *)nullptr);
        if ((size_t)n + keep > (size_t)(dstEnd - o)) {
            last = kNoRoom;
            break;
        }
        last = put(c, o);
        o += n;
        p += w;
    }
    *dst = o;
    *src = p;
    return last;
}

/* Appends one unit, taking the next chunk when the current one is full. */
template <class D> bool append(qmoChrXBuf<D> *buf, D **dst, const D **dstEnd, D unit)
{
    if (*dst == *dstEnd) {
        D *chunk = buf->Grow();
        if (!chunk)
            return false;
        *dst = chunk;
        *dstEnd = chunk + buf->capacity;
    }
    *(*dst)++ = unit;
    return true;
}

template <class D, class S>
int convertAlloc(qmoChrXBuf<D> *buf, D **dst, const D **dstEnd, const S **src, const S *srcEnd)
{
    const S *p = *src;
    int rc = 0;
    while (p < srcEnd) {
        unsigned c;
        int w = decode(p, srcEnd, &c);
        if (w < 0) {
            rc = w;
            break;
        }
        D units[4];
        int n = put(c, units);
        if (*dstEnd - *dst >= n) {
            for (int i = 0; i < n; i++)
                *(*dst)++ = units[i];
        } else {
            /* The character is split between this chunk and the next. */
            for (int i = 0; i < n; i++)
                if (!append(buf, dst, dstEnd, units[i])) {
                    *src = p;
                    return kNoMemory;
                }
        }
        rc = n;
        p += w;
    }
    *src = p;
    return rc;
}

/* The entry checks of the text conversions (the UTF kernels' and the
** transcoding scanner's). Each points a null *outLen at *localLen first and
** returns true when the call ends at its entry, *rc being its result. They
** are checks, not frames around the conversion: the hot loops stay in
** functions of their own, over values rather than captured references. */

/* Into a caller's buffer, or the length only when dst is null: a null or
** empty source gives E_OK and an empty output, a buffer of size 0 or less
** E_INVALID_ARG with nothing written. */
template <class D, class S>
bool fixedEntryEnds(D *dst, int dstSize, int **outLen, int *localLen, const S *src, int srcLen, QmoErrorT *rc)
{
    if (!*outLen)
        *outLen = localLen;
    if (!src || srcLen == 0 || !*src) {
        if (dst && dstSize > 0)
            dst[0] = 0;
        **outLen = 0;
        *rc = E_OK;
        return true;
    }
    if (dst && dstSize <= 0) {
        **outLen = 0;
        *rc = E_INVALID_ARG;
        return true;
    }
    return false;
}

/* Into a new string (result not null): a null source gives a null result,
** an empty one a new empty string (E_NO_MEMORY when even that fails). */
template <class D, class S>
bool allocEntryEnds(D **result, int **outLen, int *localLen, const S *src, int srcLen, QmoErrorT *rc)
{
    if (!*outLen)
        *outLen = localLen;
    **outLen = 0;
    if (!src) {
        *result = nullptr;
        *rc = E_OK;
        return true;
    }
    if (srcLen == 0 || !*src) {
        *result = qmoChrXBuf<D>::AllocEmpty();
        *rc = *result ? E_OK : E_NO_MEMORY;
        return true;
    }
    return false;
}

} // namespace qmoutf
