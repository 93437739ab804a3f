/*
** String copies, fields and the separator helpers (see vyrstrcopy.h).
*/
#include "coretools/ctwcfun/vyrstrcopy.h"

#include <cmath>
#include <cstring>
#include <string>

#include "basictk/rtlcore/arrhelp.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrcase.h"

namespace {

template <class C> size_t len(const C *s) { return std::char_traits<C>::length(s); }

/* A copy of n units and a terminator in a block from alloc. */
template <class C, class Alloc> C *copyN(const C *s, size_t n, Alloc alloc)
{
    // The allocator is given bytes, not units: three wide units ask for (3 + 1) * 2 = 8. The
    // source needs no terminator at s[n], since only n units are read and the zero is written
    // separately.
    C *d = (C *)alloc((n + 1) * sizeof(C));
    if (d) {
        std::char_traits<C>::copy(d, s, n);
        d[n] = 0;
    }
    return d;
}

void *fromGetmem(size_t size) { return getmem(size); }

// n is a capacity that counts the terminator, so at most n - 1 units are kept: "abcdef" with n = 4
// gives "abc", and "abc" with n = 4 is kept whole. Scanning stops before s[n], so unterminated
// text of n units will do.
template <class C> C *dupN(const C *s, int n)
{
    if (!s || n < 1)
        return nullptr;
    size_t k = 0;
    while (k < (size_t)n && s[k])
        k++;
    return copyN(s, k < (size_t)n ? k : (size_t)n - 1, fromGetmem);
}

// The old block is released only after both parts are copied, so s may be *var itself or point
// into it. Other pointers into the old block are stale afterwards. A null s leaves *var as it was.
template <class C> C *append(C **var, const C *s)
{
    if (!var || !s)
        return nullptr;
    size_t a = *var ? len(*var) : 0, b = len(s);
    C *d = (C *)getmem((a + b + 1) * sizeof(C));
    if (a)
        std::char_traits<C>::copy(d, *var, a);
    std::char_traits<C>::copy(d + a, s, b + 1);
    if (*var)
        rlsmem(*var);
    return *var = d;
}

// A separator at the very end opens no further field: "a,b," counts 2 and "a,,b" counts 3. An
// empty string is one empty field; only null gives 0.
template <class C> int countFields(const C *s, C sep)
{
    if (!s)
        return 0;
    int n = 1;
    const C *p = s;
    for (; *p; p++)
        if (*p == sep)
            n++;
    if (p > s && p[-1] == sep)
        n--;
    return n;
}

// All fields lie in one copy of s, cut up by writing zeros over the separators, so fields[0] is
// also the start of that block. The count from countFields sizes the pointer array, and both must
// agree on the trailing separator.
template <class C> int split(const C *s, C sep, C ***array)
{
    int n = countFields(s, sep);
    if (array)
        *array = nullptr;
    if (n <= 0 || !array)
        return n;
    C *copy = copyN(s, len(s), fromGetmem);
    C **fields = (C **)getmem((size_t)n * sizeof(C *));
    C *p = copy;
    for (int i = 0; i < n; i++) {
        fields[i] = p;
        while (*p && *p != sep)
            p++;
        if (*p)
            *p++ = 0;
    }
    *array = fields;
    return n;
}

template <class C> void splitFree(C ***array)
{
    if (!array || !*array)
        return;
    // The first field owns the text of every field, so it must still hold the pointer split
    // stored. It is read here before the array that holds it goes.
    rlsmem((*array)[0]);
    rlsmem(*array);
    *array = nullptr;
}

// One setting for the whole process, read by vyr_wstr_split_tail_default; vyr_wstr_split_tail goes
// by its argument alone.
int g_tailMode = 1;

} // namespace

extern "C" {

char *vyr_strdup(const char *s) { return s ? copyN(s, len(s), fromGetmem) : nullptr; }

char *vyr_strdup_zone(zone_rec *zone, const char *s)
{
    return s ? copyN(s, len(s), [zone](size_t n) { return zone_getmem(zone, n); }) : nullptr;
}

char *vyr_strdup_mgr(memmgr_rec *mgr, const char *s)
{
    return s ? copyN(s, len(s), [mgr](size_t n) { return memmgr_getmem(mgr, n); }) : nullptr;
}

wchar16 *vyr_wstrdup(const wchar16 *s) { return s ? copyN(s, len(s), fromGetmem) : nullptr; }

wchar16 *vyr_wstrdup_zone(zone_rec *zone, const wchar16 *s)
{
    return s ? copyN(s, len(s), [zone](size_t n) { return zone_getmem(zone, n); }) : nullptr;
}

char *vyr_strdup_upper(const char *s)
{
    char *d = vyr_strdup(s);
    if (d)
        vyr_str_toupper(d, d);
    return d;
}

wchar16 *vyr_wstrdup_upper(const wchar16 *s)
{
    wchar16 *d = vyr_wstrdup(s);
    if (d)
        vyr_wstr_toupper(d, d);
    return d;
}

char *vyr_strndup(const char *s, int n) { return dupN(s, n); }
wchar16 *vyr_wstrndup(const wchar16 *s, int n) { return dupN(s, n); }

wchar16 *vyr_str_to_new_wstr(const char *s)
{
    if (!s)
        return nullptr;
    // One wide unit per narrow byte plus a terminator bounds the conversion: 3 bytes of text take
    // 8 bytes here.
    wchar16 *d = (wchar16 *)getmem(2 * len(s) + 2);
    if (!vyr_str_to_wstr(d, s)) {
        rlsmem(d);
        return nullptr;
    }
    return d;
}

wchar16 *vyr_str_to_new_wstr_zone(zone_rec *zone, const char *s)
{
    if (!s)
        return nullptr;
    /* A zone gives nothing back before it is emptied; a failed conversion
    ** leaves its block there. */
    return vyr_str_to_wstr((wchar16 *)zone_getmem(zone, 2 * len(s) + 2), s);
}

wchar16 *vyr_str_to_new_wstr_mgr(memmgr_rec *mgr, const char *s)
{
    if (!s)
        return nullptr;
    wchar16 *d = (wchar16 *)memmgr_getmem(mgr, 2 * len(s) + 2);
    if (!vyr_str_to_wstr(d, s)) {
        rlsmem(d);
        return nullptr;
    }
    return d;
}

char *vyr_wstr_to_new_str_mode(const wchar16 *s, int mode)
{
    if (!s)
        return nullptr;
    // A wide unit becomes at most four narrow bytes, plus the NUL.
    char *d = (char *)getmem(4 * len(s) + 1);
    if (!vyr_wstr_to_str_mode(d, s, mode)) {
        rlsmem(d);
        return nullptr;
    }
    return d;
}

char *vyr_wstr_to_new_str(const wchar16 *s) { return vyr_wstr_to_new_str_mode(s, 0); }

wchar16 *vyr_wstr_replace_alloc(wchar16 **var, const wchar16 *s)
{
    if (!var)
        return nullptr;
    // The old value goes before s is read, so s must not point into *var, unlike with the append
    // functions. A null s leaves *var null.
    if (*var)
        rlsmem(*var);
    return *var = vyr_wstrdup(s);
}

wchar16 *vyr_wstr_append_alloc(wchar16 **var, const wchar16 *s) { return append(var, s); }
char *vyr_str_append_alloc(char **var, const char *s) { return append(var, s); }

// Narrowing sep to char lets a byte value above 127 match text where char is signed.
int vyr_str_count_fields(const char *s, int sep) { return countFields(s, (char)sep); }
int vyr_wstr_count_fields(const wchar16 *s, wchar16 sep) { return countFields(s, sep); }
int vyr_str_split(const char *s, int sep, char ***array) { return split(s, (char)sep, array); }
int vyr_wstr_split(const wchar16 *s, wchar16 sep, wchar16 ***array) { return split(s, sep, array); }
void vyr_str_split_free(char ***array) { splitFree(array); }
void vyr_wstr_split_free(wchar16 ***array) { splitFree(array); }

void vyr_memset(void *p, size_t len, int byte)
{
    unsigned char *d = (unsigned char *)p;
    while (len > 0) {
        size_t piece = len < 65535 ? len : 65535;
        memset(d, byte, piece);
        d += piece;
        len -= piece;
    }
}

int vyr_reverse_elements(void *p, int count, int size)
{
    if (!p || count < 2)
        return 1;
    // The two ends move inward and stop when they meet, so the middle element of an odd count
    // stays put.
    char *lo = (char *)p, *hi = lo + (size_t)(count - 1) * size;
    for (; lo < hi; lo += size, hi -= size)
        swap_objects(lo, hi, size);
    return 1;
}

void set_wstr_tail_mode(int mode) { g_tailMode = mode; }
int get_wstr_tail_mode(void) { return g_tailMode; }

// For "a|b| c", mode 0 gives "a|b" and modes 1 and 2 give "c". Without an unescaped bar, mode 2
// gives null and modes 0 and 1 the whole text. Mode 3 copies s with escapes and quotes intact.
wchar16 *vyr_wstr_split_tail(const wchar16 *s, int mode)
{
    if (!s)
        return nullptr;
    wchar16 *copy = vyr_wstrdup(s);
    if (mode == 3)
        return copy;
    wchar16 *tail = vyr_wstr_unescape_bar(copy);
    // A position after a bar is at least one unit into the copy, so equality means no bar was
    // found.
    bool bar = tail != copy;
    wchar16 *result = copy;
    if (mode == 0 && bar) {
        tail[-1] = 0;
    } else if (mode == 1 || mode == 2) {
        if (bar) {
            while (*tail && qmo_iswspace(*tail))
                tail++;
            // The tail gets a block of its own, because the caller must receive a pointer that can
            // be released.
            result = vyr_wstrdup(tail);
            rlsmem(copy);
        } else if (mode == 2) {
            rlsmem(copy);
            return nullptr;
        }
    }
    return vyr_wstr_unquote(result);
}

wchar16 *vyr_wstr_split_tail_default(const wchar16 *s) { return vyr_wstr_split_tail(s, g_tailMode); }

// Works in place, as the write position never passes the read position. The result points just
// after the last unescaped bar in the shortened text: a\|b|c becomes a|b|c and the result points
// at c. Without such a bar it is s.
wchar16 *vyr_wstr_unescape_bar(wchar16 *s)
{
    wchar16 *r = s, *w = s, *after = nullptr;
    while (*r) {
        if (r[0] == '\\' && r[1] == '|') {
            *w++ = '|';
            r += 2;
        } else if (*r == '|') {
            *w++ = *r++;
            after = w;
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
    return after ? after : s;
}

// Text whose first non-blank is no quote stays untouched, leading blanks included. Otherwise the
// quoted part moves to the start of s and anything after the closing quote is dropped; a missing
// closing quote takes the rest.
wchar16 *vyr_wstr_unquote(wchar16 *s)
{
    wchar16 *p = s;
    while (*p && qmo_iswspace(*p))
        p++;
    if (*p != '\'')
        return s;
    wchar16 *w = s;
    for (p++; *p && *p != '\''; p++) {
        if (p[0] == '\\' && p[1] == '\'')
            p++;
        *w++ = *p;
    }
    *w = 0;
    return s;
}

int vyr_double_equal(double a, double b)
{
    // Near zero a relative tolerance shrinks to nothing, so magnitudes up to 1e-30 count as zero
    // and equal only each other. Elsewhere the tolerance scales with a: for a = 1000 it is 1e-9.
    bool za = fabs(a) <= 1e-30, zb = fabs(b) <= 1e-30;
    if (za || zb)
        return za && zb;
    return fabs(a - b) <= 1e-12 * fabs(a);
}

} // extern "C"
