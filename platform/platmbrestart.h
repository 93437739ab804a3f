/*
** The restartable multibyte functions (mbrtowc, wcrtomb, mbsrtowcs,
** wcsrtombs) over a character codec, so that the runtime library's code-set
** versions (platmbconv.h) and every other set of them (the UTF-8 file-name
** layer's) keep one implementation of the rules they share:
**   - a null text resets the state and gives 0, an empty one is incomplete;
**   - wcrtomb takes a surrogate pair over two calls, the high half waiting
**     in the state; a lone half is invalid;
**   - the string forms carry a character beyond the BMP as a pair and never
**     split one, stop after the NUL (leaving *src null), and on an invalid
**     or cut character reset the state and leave *src at it;
**   - every failure is (size_t)-1 with errno EILSEQ (EINVAL for a null
**     source of a string form).
**
** A codec gives:
**   Decode(ps, s, n, pair, out, &units): the character that the state's held
**       part and s[0..n) form, reading no further than a NUL: the bytes of s
**       it takes (0 for the NUL character) with its one or two UTF-16 units,
**       kIncomplete (the state now holds the part) or kInvalid (the state as
**       the codec's own rule has it). pair false: a character of two units
**       is invalid (a caller storing one unit).
**   Encode(units, count, out): one character, one unit or a pair, into out
**       (PLAT_MB_MAX bytes): the byte count, or -EILSEQ for a lone surrogate
**       or a character the codec cannot write.
** The codec is a template argument: its steps are direct calls.
*/
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platcodeset.h"
#include "platform/platmbconv.h"

namespace platmb {

constexpr size_t kIncomplete = (size_t)-2;
constexpr size_t kInvalid = (size_t)-1;

inline bool isHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

/* The codec of a code set (platcodeset.h): decoding keeps the bytes of a cut
** character in the state and decodes again from its start once more arrive;
** an invalid character resets the state. */
struct CodeSetCodec {
    const platCodeSet *cs;
    size_t Decode(platMbState *ps, const char *s, size_t n, bool pair, char16_t out[2], int *units) const;
    int Encode(const char16_t *units, int count, char *out) const;
};

/* A string form's source, null or pointing at null: EINVAL. */
template <class S> bool noSource(const S **src)
{
    if (src && *src)
        return false;
    errno = EINVAL;
    return true;
}

/* The ends of the string forms: at the NUL, stored when converting (*src
** then null); at an invalid character, *src left at it when converting. */
template <class D, class S> size_t endAtNul(D *dst, size_t count, const S **src)
{
    if (dst) {
        dst[count] = 0;
        *src = nullptr;
    }
    return count;
}
template <class D, class S> size_t failAt(const D *dst, const S **src, const S *at)
{
    if (dst)
        *src = at;
    errno = EILSEQ;
    return kInvalid;
}

/* ps is never null here: each caller picks its own state for a null one. */
template <class Codec> size_t mbrtowc(const Codec &codec, char16_t *pwc, const char *s, size_t n, platMbState *ps)
{
    if (!s) {
        *ps = platMbState{};
        return 0;
    }
    if (n == 0)
        return kIncomplete;
    char16_t out[2] = {};
    int units;
    size_t r = codec.Decode(ps, s, n, pwc == nullptr, out, &units);
    if (r == kInvalid) {
        errno = EILSEQ;
        return kInvalid;
    }
    if (r != kIncomplete && pwc)
        *pwc = out[0];
    return r;
}

template <class Codec> size_t wcrtomb(const Codec &codec, char *s, char16_t wc, platMbState *ps)
{
    char buf[PLAT_MB_MAX];
    if (!s) { /* as if for a NUL: back to the initial state */
        s = buf;
        wc = 0;
    }
    char16_t units[2] = {wc, 0};
    int count = 1;
    if (ps->state) {
        char16_t high = ps->state;
        ps->state = 0;
        if (!isHigh(high) || !isLow(wc)) {
            errno = EILSEQ;
            return kInvalid;
        }
        units[0] = high;
        units[1] = wc;
        count = 2;
    } else if (isHigh(wc)) {
        ps->state = wc; /* its low half comes with the next call */
        return 0;
    }
    int r = codec.Encode(units, count, buf);
    if (r < 0) {
        errno = EILSEQ;
        return kInvalid;
    }
    if (s != buf)
        memcpy(s, buf, (size_t)r);
    return (size_t)r;
}

template <class Codec>
size_t mbsrtowcs(const Codec &codec, char16_t *dst, const char **src, size_t len, platMbState *ps)
{
    if (noSource(src))
        return kInvalid;
    const char *s = *src;
    size_t count = 0;
    while (!dst || count < len) {
        platMbState before = *ps;
        char16_t out[2];
        int units;
        size_t r = codec.Decode(ps, s, (size_t)-1, true, out, &units);
        if (r == kIncomplete || r == kInvalid) { /* a NUL inside a character */
            *ps = platMbState{};
            return failAt(dst, src, s);
        }
        if (r == 0)
            return endAtNul(dst, count, src);
        if (dst) {
            if (count + (size_t)units > len) { /* a pair is never split */
                *ps = before;
                break;
            }
            memcpy(dst + count, out, sizeof(char16_t) * (size_t)units);
        }
        count += (size_t)units;
        s += r;
    }
    *src = s;
    return count;
}

template <class Codec>
size_t wcsrtombs(const Codec &codec, char *dst, const char16_t **src, size_t len, platMbState *ps)
{
    if (noSource(src))
        return kInvalid;
    const char16_t *s = *src;
    size_t count = 0;
    for (;;) {
        char buf[PLAT_MB_MAX];
        char16_t units[2];
        int n = 1, taken = 1;
        if (ps->state) {
            units[0] = ps->state;
            units[1] = s[0];
            n = 2;
        } else {
            units[0] = s[0];
            if (isHigh(s[0])) { /* s[1] exists: s[0] is no NUL */
                units[1] = s[1];
                n = 2;
                taken = 2;
            }
        }
        if (n == 1 && units[0] == 0) {
            if (dst && count >= len)
                break;
            return endAtNul(dst, count, src);
        }
        int r = codec.Encode(units, n, buf);
        if (r < 0) {
            ps->state = 0;
            return failAt(dst, src, s);
        }
        if (dst) {
            if (count + (size_t)r > len)
                break;
            memcpy(dst + count, buf, (size_t)r);
        }
        ps->state = 0;
        count += (size_t)r;
        s += taken;
    }
    *src = s;
    return count;
}

} // namespace platmb
