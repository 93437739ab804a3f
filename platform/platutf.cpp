/*
** UTF-8 <-> UTF-16, strict. See platutf.h.
*/
#include "platform/platutf.h"

// Converts between UTF-8 and UTF-16 one code point at a time. The whole-string functions copy
// ASCII directly and pass the rest to a decoder, which moves their cursor; the first failure ends
// the call. In UTF-8 the lead byte fixes the length and the range of the second byte, and each
// following byte adds six bits: E2 82 AC builds 0x2, 0x82, then 0x20AC. The decoders yield scalar
// values alone, so the encoders called on their results do not return 0 here.
bool platUtf8DecodeOne(const unsigned char **pp, const unsigned char *end, char32_t *cp)
{
    const unsigned char *p = *pp;
    unsigned c = *p;
    if (c < 0x80) {
        *cp = c;
        *pp = p + 1;
        return true;
    }
    unsigned need;
    char32_t v;
    unsigned lo = 0x80, hi = 0xBF; /* bounds of the second byte */
    // C0 and C1 could begin nothing but overlong ASCII, so two-byte leads start at C2. Stray
    // continuation bytes 80..BF and leads above F4 reach the last else.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        v = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0; /* overlong */
        else if (c == 0xED)
            hi = 0x9F; /* surrogates */
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        v = c & 0x07;
        if (c == 0xF0)
            lo = 0x90; /* overlong */
        else if (c == 0xF4)
            hi = 0x8F; /* above U+10FFFF */
    } else {
        return false;
    }
    /* Bytes are checked in order and a failing one ends the look, so a
    ** NUL-terminated caller may pass p + 4 as the bound. */
    if ((size_t)(end - p) <= need)
        return false;
    for (unsigned i = 1; i <= need; i++) {
        unsigned b = p[i];
        if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
            return false;
        v = (v << 6) | (b & 0x3F);
    }
    *cp = v;
    *pp = p + need + 1;
    return true;
}

// Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
bool platUtf16DecodeOne(const char16_t **pp, const char16_t *end, char32_t *cp)
{
    const char16_t *p = *pp;
    char32_t c = p[0];
    if (c < 0xD800 || c > 0xDFFF) {
        *cp = c;
        *pp = p + 1;
        return true;
    }
    /* Only a high surrogate with a low one after it; the second unit is read
    ** only after a high one, so a NUL-terminated caller may pass p + 2. */
    if (c > 0xDBFF || end - p < 2 || p[1] < 0xDC00 || p[1] > 0xDFFF)
        return false;
    *cp = 0x10000 + ((c - 0xD800) << 10) + (char32_t)(p[1] - 0xDC00);
    *pp = p + 2;
    return true;
}

size_t platUtf16EncodeOne(char32_t cp, char16_t *out)
{
    if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            return 0;
        out[0] = (char16_t)cp;
        return 1;
    }
    if (cp > 0x10FFFF)
        return 0;
    // Leaves at most 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, which splits into
    // D83D and DE00.
    cp -= 0x10000;
    out[0] = (char16_t)(0xD800 | (cp >> 10));
    out[1] = (char16_t)(0xDC00 | (cp & 0x3FF));
    return 2;
}

bool platUtf8Valid(const char *s, size_t n)
{
    const unsigned char *p = (const unsigned char *)s, *end = p + n;
    while (p < end) {
        if (*p < 0x80) {
            p++;
            continue;
        }
        char32_t cp;
        if (!platUtf8DecodeOne(&p, end, &cp))
            return false;
    }
    return true;
}

bool platUtf8ToUtf16(const char *s, size_t n, std::u16string &out)
{
    out.clear();
    // Enough for the whole result: one to three bytes make one unit and four bytes make two.
    out.reserve(n);
    const unsigned char *p = (const unsigned char *)s, *end = p + n;
    char16_t units[2];
    while (p < end) {
        if (*p < 0x80) {
            out.push_back(*p++);
            continue;
        }
        char32_t cp;
        if (!platUtf8DecodeOne(&p, end, &cp))
            return false;
        // The encoder fills units while the arguments are evaluated, before append reads them.
        out.append(units, platUtf16EncodeOne(cp, units));
    }
    return true;
}

bool platUtf16ToUtf8(const char16_t *s, size_t n, std::string &out)
{
    out.clear();
    // A lower bound: one unit can need three bytes, so out may still grow.
    out.reserve(n);
    char buf[4];
    const char16_t *p = s, *end = s + n;
    while (p < end) {
        if (*p < 0x80) {
            out.push_back((char)*p++);
            continue;
        }
        char32_t c;
        if (!platUtf16DecodeOne(&p, end, &c))
            return false;
        out.append(buf, platUtf8EncodeOne(c, buf));
    }
    return true;
}

// s must not be null, as its first unit is read at once.
size_t platU16Len(const char16_t *s)
{
    const char16_t *p = s;
    while (*p)
        p++;
    return (size_t)(p - s);
}
