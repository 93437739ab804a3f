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

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"

// The parameter has no name because the answer does not depend on it. The function stands before
// the C block and so keeps C++ linkage, matching its declaration in the header.
int qmoRtlIsRtoL(qmo_wint_t) { return 0; }

VYR_BEGIN_C

int rtl_iswascii(qmo_wint_t c)
try {
    // 0x7F gives 1 and 0x80 gives 0. The type is unsigned, so the end-of-file value 0xFFFF also
    // gives 0.
    return c < 0x80 ? 1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

char *rtl_mbsstr(const char *str, const char *part)
try {
    return platMbsstr(str, part);
}
QMO_C_CATCH(qmoCrtConv)

size_t qmo_strnlen(const char *s, size_t limit)
try {
    // The text needs no NUL within its first limit bytes. The 0 for a null text is what lets
    // qmo_strndup pass its argument on untested.
    return s ? strnlen(s, limit) : 0;
}
QMO_C_CATCH(qmoCrtConv)

char *qmo_stpcpy(char *dst, const char *src)
try {
    if (!dst || !src)
        return nullptr;
    size_t n = strlen(src);
    // The extra byte is the NUL, so dst needs strlen(src) + 1 bytes, and the two ranges must not
    // overlap. The result points at the copied NUL: after copying "ab" it is dst + 2, where a
    // further copy can continue.
    memcpy(dst, src, n + 1);
    return dst + n;
}
QMO_C_CATCH(qmoCrtConv)

char *qmo_stpncpy(char *dst, const char *src, size_t count)
try {
    if (!dst || !src)
        return nullptr;
    // Bounded, so that src may lack a NUL within its first count bytes.
    size_t n = strnlen(src, count);
    memcpy(dst, src, n);
    // "abc" with count 3 fills the target exactly and returns dst + 3, one past the last byte
    // written. With count 5 it goes on to write two NULs and returns dst + 3, the first of them. A
    // count of 0 writes nothing and returns dst.
    if (n == count)
        return dst + count; /* no NUL written */
    memset(dst + n, 0, count - n);
    return dst + n;
}
QMO_C_CATCH(qmoCrtConv)

char *qmo_strndup(const char *s, size_t count)
try {
    if (count == SIZE_MAX)
        return nullptr; /* count + 1 bytes cannot be asked for */
    // The size follows count and not the text: "ab" with count 100 still takes 101 bytes. A large
    // count used as "no limit" therefore asks for that much memory.
    char *copy = (char *)qmoStrAlloc(count + 1);
    if (!copy)
        return nullptr;
    size_t n = qmo_strnlen(s, count);
    if (n) /* a null text is empty */
        memcpy(copy, s, n);
    // Clears everything behind the text. For "ab" with count 5 these are the four bytes 2 to 5;
    // when the text fills count, it is the single closing NUL, so the copy is always terminated.
    memset(copy + n, 0, count + 1 - n);
    return copy;
}
QMO_C_CATCH(qmoCrtConv)

size_t qmo_wcsnlen(const char16_t *s, size_t limit)
try {
    size_t n = 0;
    // The limit is tested before the unit is read, so s[limit] is never touched and the text may
    // be unterminated within the limit.
    if (s)
        while (n < limit && s[n])
            n++;
    return n;
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_wcpcpy(char16_t *dst, const char16_t *src)
try {
    if (!dst || !src)
        return nullptr;
    // The all-ones limit makes this a plain length count, so src must end in a NUL.
    size_t n = qmo_wcsnlen(src, (size_t)-1);
    // memcpy counts bytes, hence the factor: three units and their NUL are 8 bytes. The result
    // again points at the copied NUL.
    memcpy(dst, src, (n + 1) * sizeof(char16_t));
    return dst + n;
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_wcpncpy(char16_t *dst, const char16_t *src, size_t count)
try {
    if (!dst || !src)
        return nullptr;
    size_t n = qmo_wcsnlen(src, count);
    memcpy(dst, src, n * sizeof(char16_t));
    // As in qmo_stpncpy, a text that fills count gets no NUL, and the result is one past the last
    // unit written. A shorter one is padded with zero units up to count.
    if (n == count)
        return dst + count;
    for (size_t i = n; i < count; i++)
        dst[i] = 0;
    return dst + n;
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_wcsndup(const char16_t *s, size_t count)
try {
    // The test has to be >= and not >. With a 64-bit size_t, a count of 2^63 - 1 would make (count
    // + 1) * 2 exactly 2^64, which wraps to 0 and would ask for an empty block.
    if (count >= SIZE_MAX / sizeof(char16_t))
        return nullptr; /* the byte size would wrap */
    char16_t *copy = (char16_t *)qmoStrAlloc((count + 1) * sizeof(char16_t));
    if (!copy)
        return nullptr;
    size_t n = qmo_wcsnlen(s, count);
    if (n)
        memcpy(copy, s, n * sizeof(char16_t));
    // Count 4 with the text "ab" clears the units 2 to 4, which is 6 bytes. At least one unit is
    // always cleared, so the copy ends in a NUL.
    memset(copy + n, 0, (count + 1 - n) * sizeof(char16_t));
    return copy;
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_wcsnchr(const char16_t *s, char16_t c, size_t limit)
try {
    if (!s)
        return nullptr;
    // The limit test comes first, so no unit at or beyond limit is read. The result points into
    // the caller's own text, with const cast away as strchr does.
    for (size_t i = 0; i < limit && s[i]; i++)
        if (s[i] == c)
            return (char16_t *)s + i;
    return nullptr; /* the NUL ends the search: searching for 0 finds nothing */
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_wcsnrchr(const char16_t *s, char16_t c, size_t limit)
try {
    if (!s)
        return nullptr;
    // The length is not known beforehand, so the scan runs forward and keeps the latest match. In
    // "abca", searching for 'a' gives index 3 with limit 4, but index 0 with limit 3. Searching
    // for 0 finds nothing, since the NUL stops the loop first.
    const char16_t *found = nullptr;
    for (size_t i = 0; i < limit && s[i]; i++)
        if (s[i] == c)
            found = s + i;
    return (char16_t *)found;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_ismbslead(const char *str, const char *current)
try {
    // From here on the functions call the platform layer or the C library directly and not through
    // a dispatch slot. Arguments are passed on unchecked, except in qmo_mbsdup, which tests for
    // null.
    return platIsmbslead(str, current);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_ismbstrail(const char *str, const char *current)
try {
    return platIsmbstrail(str, current);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbbtype(unsigned char c, int type)
try {
    return platMbbtype(c, type);
}
QMO_C_CATCH(qmoCrtConv)
void qmo_mbccpy(char *dst, const char *src)
try {
    platMbccpy(dst, src);
}
// The void form of the handler, because there is no failure value to return.
QMO_C_CATCH_VOID(qmoCrtConv)
int qmo_mbsbtype(const char *str, size_t count)
try {
    return platMbsbtype(str, count);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbscat(char *dst, const char *src)
try {
    // The byte function is enough here, since whole strings are joined and no character can be
    // split. Unlike qmo_stpcpy there is no null test, and dst must have room for both texts and
    // the NUL.
    return strcat(dst, src);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbschr(const char *str, unsigned int c)
try {
    return platMbschr(str, c);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbscmp(const char *a, const char *b)
try {
    return platMbscmp(a, b);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbscoll(const char *a, const char *b)
try {
    return platMbscoll(a, b);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbscpy(char *dst, const char *src)
try {
    // A whole-string copy needs no knowledge of character boundaries either. It returns dst, not
    // the end of the copy as qmo_stpcpy does.
    return strcpy(dst, src);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsdec(const char *start, const char *current)
try {
    return platMbsdec(start, current);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsdup(const char *str)
try {
    // strdup must not be given null, hence the test. The block comes from the C library's
    // allocator and is released with free, whereas qmo_strndup takes its block from qmoStrAlloc.
    return str ? strdup(str) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbsicmp(const char *a, const char *b)
try {
    return platMbsicmp(a, b);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbsicoll(const char *a, const char *b)
try {
    return platMbsicoll(a, b);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsinc(const char *current)
try {
    return platMbsinc(current);
}
QMO_C_CATCH(qmoCrtConv)
size_t qmo_mbslen(const char *str)
try {
    return platMbslen(str);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsnbcat(char *dst, const char *src, size_t count)
try {
    // The names with "nb" and those with plain "n" go to different platform functions, here
    // platMbsnbcat and in qmo_mbsncat platMbsncat. Count is handed over unconverted in both
    // families, so one cannot stand in for the other.
    return platMbsnbcat(dst, src, count);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbsnbcmp(const char *a, const char *b, size_t count)
try {
    return platMbsnbcmp(a, b, count);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbsnbcoll(const char *a, const char *b, size_t count)
try {
    return platMbsnbcoll(a, b, count);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsnbcpy(char *dst, const char *src, size_t count)
try {
    return platMbsnbcpy(dst, src, count);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbsnbicmp(const char *a, const char *b, size_t count)
try {
    return platMbsnbicmp(a, b, count);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbsnbicoll(const char *a, const char *b, size_t count)
try {
    return platMbsnbicoll(a, b, count);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsnbset(char *str, unsigned int c, size_t count)
try {
    return platMbsnbset(str, c, count);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsncat(char *dst, const char *src, size_t count)
try {
    return platMbsncat(dst, src, count);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbsncmp(const char *a, const char *b, size_t count)
try {
    return platMbsncmp(a, b, count);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbsncoll(const char *a, const char *b, size_t count)
try {
    return platMbsncoll(a, b, count);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsncpy(char *dst, const char *src, size_t count)
try {
    return platMbsncpy(dst, src, count);
}
QMO_C_CATCH(qmoCrtConv)
unsigned int qmo_mbsnextc(const char *str)
try {
    return platMbsnextc(str);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbsnicmp(const char *a, const char *b, size_t count)
try {
    return platMbsnicmp(a, b, count);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_mbsnicoll(const char *a, const char *b, size_t count)
try {
    return platMbsnicoll(a, b, count);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsninc(const char *str, size_t count)
try {
    return platMbsninc(str, count);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsnset(char *str, unsigned int c, size_t count)
try {
    return platMbsnset(str, c, count);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbspbrk(const char *str, const char *set)
try {
    return platMbspbrk(str, set);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsrchr(const char *str, unsigned int c)
try {
    return platMbsrchr(str, c);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsrev(char *str)
try {
    return platMbsrev(str);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsset(char *str, unsigned int c)
try {
    return platMbsset(str, c);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbsspnp(const char *str, const char *set)
try {
    return platMbsspnp(str, set);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_mbstok(char *str, const char *delim)
try {
    // A null str is handed on like any other value, so what it means is decided by platMbstok
    // alone.
    return platMbstok(str, delim);
}
QMO_C_CATCH(qmoCrtConv)
size_t qmo_mbstrlen(const char *str)
try {
    // Calls platMbstrlen, while qmo_mbslen calls platMbslen; keep the two apart when changing
    // either.
    return platMbstrlen(str);
}
QMO_C_CATCH(qmoCrtConv)

VYR_END_C
