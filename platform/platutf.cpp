/*
** UTF-8 <-> UTF-16, strict. See platutf.h.
*/
#include "platform/platutf.h"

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

size_t platUtf8EncodeOne(char32_t cp, char *out)
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            return 0;
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp > 0x10FFFF)
        return 0;
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

bool platUtf8ToUtf16(const char *s, size_t n, std::u16string &out)
{
    out.clear();
    out.reserve(n);
    const unsigned char *p = (const unsigned char *)s, *end = p + n;
    while (p < end) {
        if (*p < 0x80) {
            out.push_back(*p++);
            continue;
        }
        char32_t cp;
        if (!platUtf8DecodeOne(&p, end, &cp))
            return false;
        if (cp < 0x10000) {
            out.push_back((char16_t)cp);
        } else {
            cp -= 0x10000;
            out.push_back((char16_t)(0xD800 | (cp >> 10)));
            out.push_back((char16_t)(0xDC00 | (cp & 0x3FF)));
        }
    }
    return true;
}

bool platUtf16ToUtf8(const char16_t *s, size_t n, std::string &out)
{
    out.clear();
    out.reserve(n);
    char buf[4];
    for (size_t i = 0; i < n; i++) {
        char32_t c = s[i];
        if (c < 0x80) {
            out.push_back((char)c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= n || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        out.append(buf, platUtf8EncodeOne(c, buf));
    }
    return true;
}

size_t platU16Len(const char16_t *s)
{
    const char16_t *p = s;
    while (*p)
        p++;
    return (size_t)(p - s);
}
