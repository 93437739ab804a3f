/*
** The character group's names that are no slots, and the toolkit's own
** defaults of its slots (the wrappers of the slots themselves are generated
** in qmowrap.cpp).
**
** The POSIX extras work on bytes or 16-bit units and never look past the
** limit they are given; a null text is treated as empty, a null target
** makes a copy do nothing.
*/
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "basictk/rtlcore/qmomem.h"

int qmoRtlIsRtoL(qmo_wint_t) { return 0; }

VYR_BEGIN_C

int rtl_iswascii(qmo_wint_t c) { return c < 0x80 ? 1 : 0; }

char *rtl_mbsstr(const char *str, const char *part) { return platMbsstr(str, part); }

size_t qmo_strnlen(const char *s, size_t limit) { return s ? strnlen(s, limit) : 0; }

char *qmo_stpcpy(char *dst, const char *src)
{
    if (!dst || !src)
        return nullptr;
    size_t n = strlen(src);
    memcpy(dst, src, n + 1);
    return dst + n;
}

char *qmo_stpncpy(char *dst, const char *src, size_t count)
{
    if (!dst || !src)
        return nullptr;
    size_t n = strnlen(src, count);
    memcpy(dst, src, n);
    if (n == count)
        return dst + count; /* no NUL written */
    memset(dst + n, 0, count - n);
    return dst + n;
}

char *qmo_strndup(const char *s, size_t count)
{
    if (count == SIZE_MAX)
        return nullptr; /* count + 1 bytes cannot be asked for */
    char *copy = (char *)qmoStrAlloc(count + 1);
    if (!copy)
        return nullptr;
    size_t n = qmo_strnlen(s, count);
    if (n) /* a null text is empty */
        memcpy(copy, s, n);
    memset(copy + n, 0, count + 1 - n);
    return copy;
}

size_t qmo_wcsnlen(const char16_t *s, size_t limit)
{
    size_t n = 0;
    if (s)
        while (n < limit && s[n])
            n++;
    return n;
}

char16_t *qmo_wcpcpy(char16_t *dst, const char16_t *src)
{
    if (!dst || !src)
        return nullptr;
    size_t n = qmo_wcsnlen(src, (size_t)-1);
    memcpy(dst, src, (n + 1) * sizeof(char16_t));
    return dst + n;
}

char16_t *qmo_wcpncpy(char16_t *dst, const char16_t *src, size_t count)
{
    if (!dst || !src)
        return nullptr;
    size_t n = qmo_wcsnlen(src, count);
    memcpy(dst, src, n * sizeof(char16_t));
    if (n == count)
        return dst + count;
    for (size_t i = n; i < count; i++)
        dst[i] = 0;
    return dst + n;
}

char16_t *qmo_wcsndup(const char16_t *s, size_t count)
{
    if (count >= SIZE_MAX / sizeof(char16_t))
        return nullptr; /* the byte size would wrap */
    char16_t *copy = (char16_t *)qmoStrAlloc((count + 1) * sizeof(char16_t));
    if (!copy)
        return nullptr;
    size_t n = qmo_wcsnlen(s, count);
    if (n)
        memcpy(copy, s, n * sizeof(char16_t));
    memset(copy + n, 0, (count + 1 - n) * sizeof(char16_t));
    return copy;
}

char16_t *qmo_wcsnchr(const char16_t *s, char16_t c, size_t limit)
{
    if (!s)
        return nullptr;
    for (size_t i = 0; i < limit && s[i]; i++)
        if (s[i] == c)
            return (char16_t *)s + i;
    return nullptr; /* the NUL ends the search: searching for 0 finds nothing */
}

char16_t *qmo_wcsnrchr(const char16_t *s, char16_t c, size_t limit)
{
    if (!s)
        return nullptr;
    const char16_t *found = nullptr;
    for (size_t i = 0; i < limit && s[i]; i++)
        if (s[i] == c)
            found = s + i;
    return (char16_t *)found;
}

int qmo_ismbslead(const char *str, const char *current) { return platIsmbslead(str, current); }
int qmo_ismbstrail(const char *str, const char *current) { return platIsmbstrail(str, current); }
int qmo_mbbtype(unsigned char c, int type) { return platMbbtype(c, type); }
void qmo_mbccpy(char *dst, const char *src) { platMbccpy(dst, src); }
int qmo_mbsbtype(const char *str, size_t count) { return platMbsbtype(str, count); }
char *qmo_mbscat(char *dst, const char *src) { return strcat(dst, src); }
char *qmo_mbschr(const char *str, unsigned int c) { return platMbschr(str, c); }
int qmo_mbscmp(const char *a, const char *b) { return platMbscmp(a, b); }
int qmo_mbscoll(const char *a, const char *b) { return platMbscoll(a, b); }
char *qmo_mbscpy(char *dst, const char *src) { return strcpy(dst, src); }
char *qmo_mbsdec(const char *start, const char *current) { return platMbsdec(start, current); }
char *qmo_mbsdup(const char *str) { return str ? strdup(str) : nullptr; }
int qmo_mbsicmp(const char *a, const char *b) { return platMbsicmp(a, b); }
int qmo_mbsicoll(const char *a, const char *b) { return platMbsicoll(a, b); }
char *qmo_mbsinc(const char *current) { return platMbsinc(current); }
size_t qmo_mbslen(const char *str) { return platMbslen(str); }
char *qmo_mbsnbcat(char *dst, const char *src, size_t count) { return platMbsnbcat(dst, src, count); }
int qmo_mbsnbcmp(const char *a, const char *b, size_t count) { return platMbsnbcmp(a, b, count); }
int qmo_mbsnbcoll(const char *a, const char *b, size_t count) { return platMbsnbcoll(a, b, count); }
char *qmo_mbsnbcpy(char *dst, const char *src, size_t count) { return platMbsnbcpy(dst, src, count); }
int qmo_mbsnbicmp(const char *a, const char *b, size_t count) { return platMbsnbicmp(a, b, count); }
int qmo_mbsnbicoll(const char *a, const char *b, size_t count) { return platMbsnbicoll(a, b, count); }
char *qmo_mbsnbset(char *str, unsigned int c, size_t count) { return platMbsnbset(str, c, count); }
char *qmo_mbsncat(char *dst, const char *src, size_t count) { return platMbsncat(dst, src, count); }
int qmo_mbsncmp(const char *a, const char *b, size_t count) { return platMbsncmp(a, b, count); }
int qmo_mbsncoll(const char *a, const char *b, size_t count) { return platMbsncoll(a, b, count); }
char *qmo_mbsncpy(char *dst, const char *src, size_t count) { return platMbsncpy(dst, src, count); }
unsigned int qmo_mbsnextc(const char *str) { return platMbsnextc(str); }
int qmo_mbsnicmp(const char *a, const char *b, size_t count) { return platMbsnicmp(a, b, count); }
int qmo_mbsnicoll(const char *a, const char *b, size_t count) { return platMbsnicoll(a, b, count); }
char *qmo_mbsninc(const char *str, size_t count) { return platMbsninc(str, count); }
char *qmo_mbsnset(char *str, unsigned int c, size_t count) { return platMbsnset(str, c, count); }
char *qmo_mbspbrk(const char *str, const char *set) { return platMbspbrk(str, set); }
char *qmo_mbsrchr(const char *str, unsigned int c) { return platMbsrchr(str, c); }
char *qmo_mbsrev(char *str) { return platMbsrev(str); }
char *qmo_mbsset(char *str, unsigned int c) { return platMbsset(str, c); }
char *qmo_mbsspnp(const char *str, const char *set) { return platMbsspnp(str, set); }
char *qmo_mbstok(char *str, const char *delim) { return platMbstok(str, delim); }
size_t qmo_mbstrlen(const char *str) { return platMbstrlen(str); }

VYR_END_C
