/*
** Multibyte services of the printf and scanf engines. See qmofmtmb.h.
*/
#include "basictk/rtlcore/srcwrappers/qmofmtmb.h"

#include <cstring>

#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

int qmoFmtMbCharLen(const char *s, size_t n)
{
    int len = qmo_mbtowc(nullptr, s, n);
    return len < 0 ? -1 : len;
}

int qmoFmtWcToMb(char *out, char16_t wc) { return qmo_wctomb(out, wc); }

char16_t qmoFmtBtoWc(int c) { return (char16_t)qmo_btowc(c); }

int qmoFmtMbDecode(const char *s, size_t n, char16_t out[2], int *units)
{
    qmo_mbstate_t state = {};
    size_t len = qmo_mbrtowc(nullptr, s, n, &state); /* measures, beyond the BMP too */
    if (len == (size_t)-2)
        return -2;
    if (len == (size_t)-1 || len > 4)
        return -1;
    if (len == 0) {
        out[0] = 0;
        *units = 1;
        return 1;
    }
    /* The string form carries a character beyond the BMP as a pair. */
    char bytes[5];
    memcpy(bytes, s, len);
    bytes[len] = 0;
    const char *src = bytes;
    qmo_mbstate_t fresh = {};
    size_t nu = qmo_mbsrtowcs(out, &src, 2, &fresh);
    if (nu == (size_t)-1 || nu == 0)
        return -1;
    *units = (int)nu;
    return (int)len;
}

bool qmoFmtIswSpace(char32_t c) { return c <= 0xFFFF && qmo_iswspace((qmo_wint_t)c) != 0; }

QmoErrorT qmoFmtWideToMb(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
{
    *outLen = 0;
    QmoErrorT status = qmoStrWideToMultibyte(dst, dstSize, outLen, src, srcLen);
    if (*outLen < 0 || *outLen >= dstSize)
        *outLen = 0; /* never trust a length outside the buffer */
    return status;
}

QmoErrorT qmoFmtWideToMbAlloc(char **result, int *outLen, const char16_t *src)
{
    *result = nullptr;
    *outLen = 0;
    QmoErrorT status = qmoStrWideToMultibyteAlloc(result, outLen, src, -1);
    if (*result && *outLen < 0)
        *outLen = 0;
    return status;
}

long qmoFmtMbsUnits(const char *src)
{
    size_t n = qmo_mbstowcs(nullptr, src, 0);
    return n == (size_t)-1 ? -1 : (long)n;
}

void qmoFmtMbsToWcs(char16_t *dst, const char *src, size_t units)
{
    if (units)
        qmo_mbstowcs(dst, src, units);
}

long qmoFmtWcsToMbs(char *dst, const char16_t *src, size_t size)
{
    size_t n = qmo_wcstombs(dst, src, size - 1);
    if (n == (size_t)-1) {
        dst[size - 1] = 0;
        return -1;
    }
    dst[n < size ? n : size - 1] = 0;
    return (long)n;
}

void *qmoFmtAlloc(size_t size) { return qmoStrAlloc(size); }

void qmoFmtFree(void *block) { qmoRlsMem(block); }
