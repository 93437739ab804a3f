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

#include <cerrno>
#include <cstddef>

#include "basictk/rtlcore/srcwrappers/qmochrxbuf.h"
#include "platform/platutf.h"

namespace qmoutf {

constexpr int kInvalid = -EILSEQ;
constexpr int kNoRoom = -E2BIG;
constexpr int kNoMemory = -ENOMEM;

inline bool isScalar(unsigned c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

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
inline int unitsOf(unsigned c, const char *)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}
inline int unitsOf(unsigned c, const char16_t *)
{
    return c < 0x10000 ? 1 : 2;
}
inline int unitsOf(unsigned, const unsigned *)
{
    return 1;
}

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

/* keep: units that must stay free after the last character (0 or 1). */
template <class D, class S> int convert(D **dst, const D *dstEnd, const S **src, const S *srcEnd, size_t keep)
{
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

} // namespace qmoutf
