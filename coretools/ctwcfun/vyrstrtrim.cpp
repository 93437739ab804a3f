/*
** Narrow classification goes through the C runtime's ctype in the current
** locale; wide white space through the core's character wrappers.
*/
#include "coretools/ctwcfun/vyrstrtrim.h"

#include <cctype>
#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctmemmgr/vyrarrhelp.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrstrlist.h"

namespace {

// Classifies, trims, searches and compares narrow and wide texts, changing them in the caller's
// own buffer where it edits. The entry points are thin: they check for null or range and hand the
// work to the small templates in this namespace, which take the character test, case mapping or
// equality as a parameter. Nothing is kept between calls. Searches return a zero-based index or a
// negative value, and each entry point is a function try block closed by a catch macro, so new
// code that can throw belongs inside that body.
bool isWhite(char c) { return isspace((unsigned char)c) != 0; }
bool isWideWhite(wchar16 c) { return qmo_iswspace(c) != 0; }
bool isBlankTabNl(wchar16 c) { return c == ' ' || c == '\t' || c == '\n'; }
int upperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

/* Strips the trailing characters white() accepts; the new end. */
template <class White> wchar16 *stripTrailing(wchar16 *s, White white)
{
    // Cuts s in place, so s must be writable; a text of accepted characters alone ends up empty,
    // with end equal to s.
    wchar16 *end = s + vyr_wstrlen(s);
    while (end > s && white(end[-1]))
        --end;
    *end = 0;
    return end;
}

/* First index of pattern in s comparing bytes through map, -1 when none. */
template <class Map> int findMapped(const char *s, const char *pattern, Map map)
{
    // An empty text gives -1 even for an empty pattern; the loop below would not reach it either.
    if (!s || !pattern || !*s)
        return -1;
    for (int i = 0; s[i]; ++i) {
        int k = 0;
        // Testing both terminators before mapping keeps k inside both texts. With "aab" and "ab",
        // i = 0 stops at k = 1 and i = 1 runs the pattern out, giving 1.
        while (pattern[k] && s[i + k] && map((unsigned char)s[i + k]) == map((unsigned char)pattern[k]))
            ++k;
        if (!pattern[k])
            return i;
    }
    return -1;
}

/* First index in first..last whose entry satisfies equal(entry). */
template <class T, class Equal> int findEntry(const T *const *array, int first, int last, Equal equal)
{
    // last is inclusive, so a count of 0 arrives as last = -1 and the loop is not entered; a null
    // array also ends in -1. Callers rule out a negative first.
    for (int i = first; array && i <= last; ++i)
        if (array[i] && equal(array[i]))
            return i;
    return -1;
}

// Both texts must be non-null. Only a-z are folded, whatever the locale, and the sign comes from
// the upper-case values: "ab" against "AC" gives 'B' - 'C' = -1.
int compareNocase(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        int x = upperAscii((unsigned char)a[i]), y = upperAscii((unsigned char)b[i]);
        // Equal zeros mean both texts ended, so the difference returned is 0; this is also what
        // stops a call with n at its maximum.
        if (x != y || x == 0)
            return x - y;
    }
    return 0;
}

// The result is sized to the source's length, so the upper-casing must map unit for unit.
std::u16string upper(const wchar16 *s)
{
    std::u16string u((size_t)vyr_wstrlen(s), u'\0');
    vyr_wstr_toupper(s, u.data());
    return u;
}

} // namespace

/* ---- blanks ---- */

int str_pad_blanks(char *buffer, int size)
try {
    // strnlen keeps the scan inside size bytes when no terminator is there; len then equals size
    // and the buffer is left alone.
    int len = buffer ? (int)strnlen(buffer, size > 0 ? (size_t)size : 0) : 0;
    if (len == 0 || len >= size)
        return 0;
    // With "ab" and size 6, three blanks go to 2..4 and the terminator to 5. A text of size - 1
    // characters gets no blanks but still returns 1.
    memset(buffer + len, ' ', (size_t)(size - 1 - len));
    buffer[size - 1] = 0;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int wstr_is_blank(const wchar16 *s)
try {
    for (; s && *s; ++s)
        if (*s != ' ' && *s != '\t')
            return 0;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int str_is_blank(const char *s)
try {
    // A negative last means no limit.
    return str_is_blank_range(s, -1);
}
QMO_C_CATCH(qmoCrtConv)

int str_is_blank_range(const char *s, int last)
try {
    for (int i = 0; s && s[i] && (last < 0 || i <= last); ++i)
        if (!isWhite(s[i]))
            return 0;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

char *str_remove_each(char *s, const char *pattern)
try {
    if (!s || !pattern || !*pattern)
        return nullptr;
    // The search resumes at the same place after each deletion, so runs shrink fully: "a///b" with
    // "//" becomes "a/b". Each pass shortens the text, which ends the loop.
    for (char *at = strstr(s, pattern); at; at = strstr(at, pattern))
        memmove(at, at + 1, strlen(at + 1) + 1);
    return nullptr;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- trimming ---- */

wchar16 *wstr_trim(wchar16 *s)
try {
    if (!s)
        return nullptr;
    // The result may point inside s, so a caller that owns the block must keep s itself to release
    // it.
    stripTrailing(s, isWideWhite);
    while (isWideWhite(*s))
        ++s;
    return s;
}
QMO_C_CATCH(qmoCrtConv)

wchar16 *wstr_strip_trailing_nl(wchar16 *s)
try {
    return s ? stripTrailing(s, isBlankTabNl) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

void wstr_skip_space(const wchar16 **s_var)
try {
    if (s_var && *s_var)
        while (isWideWhite(**s_var))
            ++*s_var;
}
QMO_C_CATCH_VOID(qmoCrtConv)

wchar16 *wstr_trim_in_place(wchar16 *buffer)
try {
    if (!buffer)
        return nullptr;
    const wchar16 *start = buffer;
    wstr_skip_space(&start);
    // This set is narrower than the one used for leading white space, so a trailing carriage
    // return stays when text precedes it.
    wchar16 *end = stripTrailing(buffer, isBlankTabNl);
    // For three blanks start is at 3 but end at 0; without this the length below would be
    // negative.
    if (start > end) /* only white space */
        start = end;
    // The + 1 carries the terminator along; the ranges can overlap, hence memmove.
    memmove(buffer, start, (size_t)(end - start + 1) * sizeof(wchar16));
    return buffer;
}
QMO_C_CATCH(qmoCrtConv)

int wstr_strip_trailing(wchar16 *s)
try {
    if (s)
        stripTrailing(s, isWideWhite);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int field_trim_trailing(char *buffer, int size)
try {
    if (!buffer || size <= 0)
        return 0;
    // Works back from the field's last byte and needs no terminator. "ab" with two blanks and two
    // zeros (size 6) skips to index 3, then zeroes 3 and 2.
    int i = size - 1;
    while (i >= 0 && buffer[i] == 0)
        --i;
    for (; i >= 0 && isWhite(buffer[i]); --i)
        buffer[i] = 0;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int field_trim_leading(char *field, int length)
try {
    if (!field || length <= 0 || !isWhite(field[0]))
        return 0;
    // The copy lets memcpy write over the field without overlapping its source.
    std::string copy(field, (size_t)length);
    int skipped = 0;
    while (skipped < length && isWhite(copy[(size_t)skipped]))
        ++skipped;
    memcpy(field, copy.data() + skipped, (size_t)(length - skipped));
    // field[0] was white, so skipped is at least 1 and this index lies inside the field. Two
    // blanks and "ab" in length 4 give "ab" with the zero at 2; the bytes after it keep their old
    // values.
    field[length - skipped] = 0;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

const char *str_keep_printable(const char *src, char *dst)
try {
    if (!src || !dst)
        return src;
    // dst never gets ahead of src, so both may be the same buffer; otherwise dst needs room for
    // the whole source and its terminator.
    for (; *src; ++src)
        if (isWhite(*src) || isprint((unsigned char)*src))
            *dst++ = *src;
    *dst = 0;
    return src;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- searching ---- */

int wstr_find(const wchar16 *s, const wchar16 *pattern)
try {
    if (!pattern || !*pattern)
        return WSTR_FIND_EMPTY;
    // The pattern is tested first, so a null s counts as absent only when the pattern is not
    // empty. Both codes are negative, so callers can test for < 0.
    int at = s ? vyr_wstrstr_index(s, pattern) : -1;
    return at < 0 ? WSTR_FIND_ABSENT : at;
}
QMO_C_CATCH(qmoCrtConv)

int str_find(const char *s, const char *pattern)
try {
    return findMapped(s, pattern, [](unsigned char c) { return (int)c; });
}
QMO_C_CATCH(qmoCrtConv)

int str_find_nocase(const char *s, const char *pattern)
try {
    // toupper follows the locale here, while str_compare_nocase folds ASCII only; the two can
    // differ on bytes above 127.
    return findMapped(s, pattern, [](unsigned char c) { return toupper(c); });
}
QMO_C_CATCH(qmoCrtConv)

int wstr_array_find(const wchar16 *const *array, int count, const wchar16 *s, int exact)
try {
    return wstr_array_find_range(array, 0, count - 1, s, exact);
}
QMO_C_CATCH(qmoCrtConv)

int wstr_array_find_range(const wchar16 *const *array, int first, int last, const wchar16 *s, int exact)
try {
    if (!s || first < 0)
        return -1;
    return findEntry(array, first, last,
                     [s, exact](const wchar16 *e) { return (exact ? vyr_wstrcmp(e, s) : vyr_wstrcasecmp(e, s)) == 0; });
}
QMO_C_CATCH(qmoCrtConv)

int wstr_array_find_containing(const wchar16 *const *array, int count, int first, const wchar16 *s, int exact)
try {
    if (!s || first < 0 || first >= count)
        return -1;
    if (exact)
        return findEntry(array, first, count - 1, [s](const wchar16 *e) { return vyr_wstrstr_index(e, s) >= 0; });
    // The key is folded once, each entry as it is tested. An empty s matches the first non-null
    // entry here.
    std::u16string key = upper(s);
    return findEntry(array, first, count - 1,
                     [&key](const wchar16 *e) { return upper(e).find(key) != std::u16string::npos; });
}
QMO_C_CATCH(qmoCrtConv)

int str_array_find(const char *const *array, int count, const char *s, int exact)
try {
    // A null s is passed on in the exact case; only the case-blind branch answers it here.
    if (exact)
        return string_array_find((char *const *)array, count, s);
    if (!s)
        return -1;
    return findEntry(array, 0, count - 1, [s](const char *e) { return qmo_strcasecmp(e, s) == 0; });
}
QMO_C_CATCH(qmoCrtConv)

int str_array_find_pair(const char *const *array1, const char *const *array2, const char *s1, const char *s2, int count,
                        int exact)
try {
    if (!array1 || !array2 || !s1 || !s2)
        return -1;
    auto same = [exact](const char *e, const char *s) {
        return e && (exact ? strcmp(e, s) : qmo_strcasecmp(e, s)) == 0;
    };
    // Both texts must match at the same index: {"a","a"} and {"x","y"} searched for "a" and "y"
    // give 1. A null entry in either array rules its index out.
    for (int i = 0; i < count; ++i)
        if (same(array1[i], s1) && same(array2[i], s2))
            return i;
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int wstr_array_compare(const wchar16 *const *a, const wchar16 *const *b, int count)
try {
    // Null entries are left to vyr_wstrcmp_null; a null array or a count below 1 compares as
    // equal.
    for (int i = 0; a && b && i < count; ++i)
        if (int r = vyr_wstrcmp_null(a[i], b[i]))
            return r;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- comparison ---- */

int str_compare_nocase(const char *a, const char *b)
try {
    return compareNocase(a, b, (size_t)-1);
}
QMO_C_CATCH(qmoCrtConv)

int str_compare_nocase_n(const char *a, const char *b, int n)
try {
    // A negative n also compares the whole texts, not just 0.
    return compareNocase(a, b, n > 0 ? (size_t)n : (size_t)-1);
}
QMO_C_CATCH(qmoCrtConv)

int str_ptr_compare(const void *a, const void *b)
try {
    const char *x = *(const char *const *)a, *y = *(const char *const *)b;
    // strcmp sees only two non-null texts; check_pointers orders the pairs with a null.
    return x && y ? strcmp(x, y) : check_pointers(x, y);
}
QMO_C_CATCH(qmoCrtConv)
