/*
** Multibyte services of the printf and scanf engines. See qmofmtmb.h.
*/
#include "basictk/rtlcore/srcwrappers/qmofmtmb.h"

#include "basictk/rtlcore/qmomem.h"
#include "platform/platutf.h"

int qmoFmtMbCharLen(const char *s, size_t n)
{
    if (n == 0)
        return -1;
    const unsigned char *p = (const unsigned char *)s;
    if (*p == 0)
        return 0;
    if (*p < 0x80)
        return 1;
    char32_t cp;
    const unsigned char *q = p;
    if (!platUtf8DecodeOne(&q, p + n, &cp))
        return -1;
    return (int)(q - p);
}

int qmoFmtWcToMb(char *out, char16_t wc)
{
    size_t n = platUtf8EncodeOne(wc, out);
    if (n == 0)
        return -1;
    return (int)n;
}

char16_t qmoFmtBtoWc(int c)
{
    c &= 0xFF;
    return c < 0x80 ? (char16_t)c : (char16_t)0xFFFF;
}

int qmoFmtMbDecode(const char *s, size_t n, char16_t out[2], int *units)
{
    if (n == 0)
        return -2;
    const unsigned char *p = (const unsigned char *)s;
    char32_t cp;
    const unsigned char *q = p;
    if (!platUtf8DecodeOne(&q, p + n, &cp)) {
        /* Tell a sequence cut short by n from an invalid one: every byte
        ** given fits its place in some character. */
        unsigned c = p[0];
        size_t need = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (need == 0 || n >= need)
            return -1;
        unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        for (size_t i = 1; i < n; i++) {
            unsigned b = p[i];
            if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
                return -1;
        }
        return -2;
    }
    if (cp < 0x10000) {
        out[0] = (char16_t)cp;
        *units = 1;
    } else {
        cp -= 0x10000;
        out[0] = (char16_t)(0xD800 | (cp >> 10));
        out[1] = (char16_t)(0xDC00 | (cp & 0x3FF));
        *units = 2;
    }
    return (int)(q - p);
}

bool qmoFmtIswSpace(char32_t c)
{
    /* Unicode White_Space. */
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

QmoErrorT qmoFmtWideToMb(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
{
    size_t n = srcLen < 0 ? platU16Len(src) : (size_t)srcLen;
    int out = 0;
    QmoErrorT status = E_OK;
    char bytes[4];
    for (size_t i = 0; i < n; i++) {
        char32_t c = src[i];
        size_t take = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            take = 2;
        }
        int len = (int)platUtf8EncodeOne(c, bytes);
        if (len == 0) {
            status = E_INVALID_CHAR_SEQUENCE;
            break;
        }
        if (out + len >= dstSize) {
            status = E_BUFFER_OVERFLOW;
            break;
        }
        for (int k = 0; k < len; k++)
            dst[out + k] = bytes[k];
        out += len;
        i += take - 1;
    }
    if (dstSize > 0)
        dst[out] = 0;
    *outLen = out;
    return status;
}

long qmoFmtMbsUnits(const char *src)
{
    const unsigned char *p = (const unsigned char *)src;
    long units = 0;
    while (*p) {
        if (*p < 0x80) {
            p++;
            units++;
            continue;
        }
        char32_t cp;
        const unsigned char *end = p + 4; /* the decoder stops at the NUL */
        if (!platUtf8DecodeOne(&p, end, &cp))
            return -1;
        units += cp < 0x10000 ? 1 : 2;
    }
    return units;
}

void qmoFmtMbsToWcs(char16_t *dst, const char *src, size_t bytes)
{
    const unsigned char *p = (const unsigned char *)src, *end = p + bytes;
    while (p < end) {
        char32_t cp;
        if (*p < 0x80) {
            *dst++ = *p++;
            continue;
        }
        if (!platUtf8DecodeOne(&p, end, &cp))
            return; /* callers pass text they measured as valid */
        if (cp < 0x10000) {
            *dst++ = (char16_t)cp;
        } else {
            cp -= 0x10000;
            *dst++ = (char16_t)(0xD800 | (cp >> 10));
            *dst++ = (char16_t)(0xDC00 | (cp & 0x3FF));
        }
    }
}

long qmoFmtWcsToMbs(char *dst, const char16_t *src, size_t size)
{
    if (size == 0)
        return 0;
    int out = 0;
    int cap = size > 0x7FFFFFFF ? 0x7FFFFFFF : (int)size;
    QmoErrorT st = qmoFmtWideToMb(dst, cap, &out, src, -1);
    if (st == E_INVALID_CHAR_SEQUENCE)
        return -1;
    return out;
}

void *qmoFmtAlloc(size_t size)
{
    return qmoSysAlloc(size);
}

void qmoFmtFree(void *block)
{
    qmoSysFree(block);
}
