/*
** String lists and text helpers. The narrow and wide list operations are one
** template over the character type; the traits below give each its copy and
** its exact comparison.
*/
#include "coretools/vyrstrlist.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/ptrsort.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrarrhelp.h"
#include "coretools/ctmemmgr/vyrbsearch.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfufile.h"

namespace {

/* Lines are read into a buffer of this many bytes, line feed included. */
enum { LINE_BUFFER = 10000 };

/* Exact comparisons put a null string (a list may hold one) first. */
template <typename C> struct Text;

// The templates reach the character type only through these members, so both specializations must
// offer the same set with the same meaning. The comparison works without a dereference when a side
// is null: a null against "a" gives 0 - 1 = -1, and two nulls give 0.
template <> struct Text<char> {
    static char *dup(const char *s) { return vyr_strdup(s); }
    static int cmp(const char *a, const char *b) { return a && b ? strcmp(a, b) : (a != nullptr) - (b != nullptr); }
    static int len(const char *s) { return (int)strlen(s); }
    static char *fromLine(const char *line) { return vyr_strdup(line); }
    // The line feed goes out only after the text did, and the first status other than success is
    // what the caller sees.
    static pfu_status writeLine(PF_File_Ptr file, const char *s)
    {
        pfu_status st = pfu_fputs(file, s);
        return st == PFU_S_SUCCESS ? pfu_fputc(file, '\n') : st;
    }
};

template <> struct Text<wchar16> {
    static wchar16 *dup(const wchar16 *s) { return vyr_wstrdup(s); }
    static int cmp(const wchar16 *a, const wchar16 *b) { return vyr_wstrcmp_null(a, b); }
    static int len(const wchar16 *s) { return vyr_wstrlen(s); }
    // The narrow line is passed as an argument, not as the format, so a '%' in it stays plain
    // text.
    static wchar16 *fromLine(const char *line) { return wstr_printf_new("%s", line); }
    static pfu_status writeLine(PF_File_Ptr file, const wchar16 *s) { return pfu_fprintf(file, "%ws\n", s ? s : u""); }
};

// xar_count wants the address of a list variable; taking the list by value gives it one without
// exposing the caller's. insertCopy counts before it creates a list and so relies on a null list
// counting as 0.
template <typename P> int countOf(P list) { return xar_count(&list); }

template <typename C> C **dupList(C *const *list)
{
    return (C **)xar_map_copy((void *const *)list, [](void *e) -> void * { return Text<C>::dup((const C *)e); });
}

// Linear, for lists in no particular order. Null entries are passed over and a null s matches
// nothing, unlike in the sorted search, where two nulls compare equal.
template <typename C> int findIn(C *const *array, int count, const C *s)
{
    for (int i = 0; i < count; i++)
        if (array[i] && s && Text<C>::cmp(array[i], s) == 0)
            return i;
    return -1;
}

// Bisects, so the list must already be in the order of Text<C>::cmp, as sortList leaves it and
// sortedAdd keeps it. Looking for "b" in {"a", "c"} returns 0 with index 1, the place where an
// insertion keeps the order.
template <typename C> int sortedFind(C *const *list, const C *s, int *index)
{
    bsearch_ptr_cmp_fn cmp = [](const void *key, const void *elem) {
        return Text<C>::cmp((const C *)key, (const C *)elem);
    };
    int pos = 0;
    int found = bsearch_ptrs(countOf(list), cmp, s, (void *const *)list, &pos);
    if (index)
        *index = pos;
    return found;
}

template <typename C> void insertCopy(C ***list_var, int index, const C *s, const char *name)
{
    if (!list_var)
        return;
    int count = countOf(*list_var);
    if (index == -1)
        index = count;
    // Checked before the list is created, so a refused index leaves a null list variable null. An
    // index equal to count is valid and appends.
    if (index < 0 || index > count) {
        dbg_err_crash(name, "index %d outside the list of %d", index, count);
        return;
    }
    if (!*list_var)
        *list_var = (C **)xar_alloc(0, sizeof(C *), STRLIST_GROWTH);
    // The list stores this pointer and owns the copy from then on; s stays the caller's. When the
    // insertion fails nothing else holds the copy, so it is released here.
    C *copy = Text<C>::dup(s);
    if (!xar_insert(list_var, index, 1, &copy))
        rlsmem(copy);
}

// One bisection serves both purposes: it rules out a duplicate and yields the index for
// insertCopy. A null s is turned away with 0, so this path puts no null entry in a list.
template <typename C> int sortedAdd(C ***list_var, const C *s, const char *name)
{
    if (!list_var || !s)
        return 0;
    int index = 0;
    if (sortedFind(*list_var, s, &index))
        return 0;
    insertCopy(list_var, index, s, name);
    return 1;
}

// Only the pointers change places, the strings stay where they are. It must compare as sortedFind
// does, or later bisections would miss entries; null entries end up in front.
template <typename C> void sortList(C **list)
{
    sort_pointers(
        countOf(list), [](void *a, void *b, void *) { return Text<C>::cmp((const C *)a, (const C *)b); },
        (void **)list);
}

/* The words of text, each scanned with format into a buffer as long as the
** text, so no word is cut. */
template <typename C> C **fromWords(const char *text, const char *format)
{
    // Null text gives a null list, while text without words gives an empty one that the caller
    // still has to release.
    if (!text)
        return nullptr;
    C **list = (C **)xar_alloc(0, sizeof(C *), STRLIST_GROWTH);
    C *word = (C *)getmem((strlen(text) + 1) * sizeof(C));
    const char *p = text;
    for (;;) {
        int used = 0;
        // %n stores the number of characters consumed, skipped blanks included, and does not count
        // in the result, hence the test for 1. With "ab  cd" the first pass uses 2 and the second
        // 4. Requiring used above 0 makes sure that each pass moves p forward and the loop ends.
        if (vyr_sscanf(p, format, word, &used) != 1 || used <= 0)
            break;
        insertCopy(&list, -1, (const C *)word, "string_xarray_from_words");
        p += used;
    }
    rlsmem(word);
    return list;
}

/* One matcher for both wildcard rules: '*' any run (consecutive ones count as
** one; a pattern ending in it matches), single a character that matches any
** one (0 for none), and fold applied to both sides of a comparison. Going
** back only to the last '*' gives what trying every position would. */
template <typename C, typename Fold> int wildcardMatch(const C *s, const C *p, C single, Fold fold)
{
    // starP is the pattern just after the last '*', starS the text where that star's run currently
    // ends. Matching "abcbd" with "a*bd" first tries "bd" at "bcbd", fails on 'c', then retries at
    // "cbd" and at "bd", which succeeds.
    const C *starP = nullptr, *starS = nullptr;
    while (*s) {
        if (*p == '*') {
            while (*p == '*')
                p++;
            if (!*p)
                return 1;
            starP = p;
            starS = s;
            continue;
        }
        // An exhausted pattern counts as a mismatch while text remains, which sends the match back
        // to the last star. The star test above comes first, so a '*' in the pattern is not
        // compared as a literal.
        if (*p && ((single && *p == single) || fold(*p) == fold(*s))) {
            p++;
            s++;
            continue;
        }
        if (!starP)
            return 0;
        p = starP;
        // Lets the star take one more character and restarts the pattern after it. starS never
        // lies beyond s, and *s is not the terminator here, so the step stays inside the text.
        s = ++starS;
    }
    // The text is used up, so what remains of the pattern may only be stars, each matching an
    // empty run. This also makes an empty text match "*" and an empty pattern.
    while (*p == '*')
        p++;
    return *p == 0;
}

/* A line that cannot be copied (no memory, text that does not convert)
** fails the read like a read error, so no line goes missing unnoticed. */
template <typename C> C **readLines(PF_File_Ptr file)
{
    if (!file)
        return nullptr;
    char *line = (char *)getmem(LINE_BUFFER);
    // Created before the first read, so an empty file gives an empty list and null is left to mean
    // failure.
    C **list = (C **)xar_alloc(0, sizeof(C *), STRLIST_GROWTH);
    for (;;) {
        pfu_status st = pfu_fgets(file, line, LINE_BUFFER);
        /* A full buffer is a last line that fits when the file ends there. */
        if (unsigned char next; st == PFU_S_NAME_TOO_LONG && pfu_fgetc(file, &next) == PFU_S_EOF)
            st = PFU_S_EOF;
        // End of file with text in the buffer is a last line without a line feed; with an empty
        // buffer there is nothing left to add. An empty line in mid-file arrives with success and
        // is kept as an empty string.
        if (st == PFU_S_SUCCESS || (st == PFU_S_EOF && *line)) {
            C *copy = Text<C>::fromLine(str_cut_newline(line));
            if (!copy || !xar_append(&list, 1, &copy)) {
                rlsmem(copy);
                st = PFU_S_NO_MEMORY;
            }
        }
        if (st == PFU_S_SUCCESS)
            continue;
        // Any ending but end of file drops the lines read so far. The return below relies on
        // xar_free_ptrs leaving list null.
        if (st != PFU_S_EOF)
            xar_free_ptrs(&list);
        rlsmem(line);
        return list;
    }
}

/* Stops at the first failure, so no later line lands after a lost one. A
** null string is written as an empty line. */
template <typename C> pfu_status writeLines(PF_File_Ptr file, C *const *list)
{
    if (!file)
        return PFU_S_INVALID_ARG;
    for (int i = 0, n = countOf(list); i < n; i++)
        if (pfu_status st = Text<C>::writeLine(file, list[i]); st != PFU_S_SUCCESS)
            return st;
    return PFU_S_SUCCESS;
}

template <typename C> void dumpList(C *const *list, const char *format)
{
    // The list is checked before its count is read, since a damaged list has no count to trust.
    // The format must take the index first and then a string of type C.
    if (debug_xar_invalid(&list)) {
        trace_printf("Bad xarray.\n\n");
        return;
    }
    for (int i = 0, n = countOf(list); i < n; i++)
        vyr_printf(format, i, list[i]);
}

// No terminator is written and no capacity is checked: the caller provides the room and ends the
// text itself, as string_xarray_join does. Appending "abc" moves the position by 3 and returns
// where the 'a' went.
template <typename C> C *appendAdvance(C **write_pos, const C *s)
{
    C *start = *write_pos;
    size_t n = (size_t)Text<C>::len(s);
    memcpy(start, s, n * sizeof(C));
    *write_pos = start + n;
    return start;
}

} // namespace

// Each exported function from here on is a function try block, and the QMO_C_CATCH line supplies
// the handler for what its body throws. Functions without a result need the _VOID form.
wchar16 **wstring_xarray_dup(wchar16 *const *list)
try {
    return dupList(list);
}
QMO_C_CATCH(qmoCrtConv)
char **string_xarray_dup(char *const *list)
try {
    return dupList(list);
}
QMO_C_CATCH(qmoCrtConv)
int wstring_xarray_find(wchar16 *const *list, const wchar16 *s)
try {
    return findIn(list, countOf(list), s);
}
QMO_C_CATCH(qmoCrtConv)
int string_xarray_find(char *const *list, const char *s)
try {
    return findIn(list, countOf(list), s);
}
QMO_C_CATCH(qmoCrtConv)
int string_array_find(char *const *array, int count, const char *s)
try {
    // This takes a plain array with its length, not a xar, so the count comes from the caller and
    // a null array is answered before it is used.
    return array ? findIn(array, count, s) : -1;
}
QMO_C_CATCH(qmoCrtConv)
int wstring_xarray_sorted_find(wchar16 *const *list, const wchar16 *s, int *index)
try {
    return sortedFind(list, s, index);
}
QMO_C_CATCH(qmoCrtConv)
int string_xarray_sorted_find(char *const *list, const char *s, int *index)
try {
    return sortedFind(list, s, index);
}
QMO_C_CATCH(qmoCrtConv)

void wstring_xarray_insert(wchar16 ***list_var, int index, const wchar16 *s)
try {
    insertCopy(list_var, index, s, "wstring_xarray_insert");
}
QMO_C_CATCH_VOID(qmoCrtConv)

void string_xarray_insert(char ***list_var, int index, const char *s)
try {
    insertCopy(list_var, index, s, "string_xarray_insert");
}
QMO_C_CATCH_VOID(qmoCrtConv)

int wstring_xarray_sorted_add(wchar16 ***list_var, const wchar16 *s)
try {
    return sortedAdd(list_var, s, "wstring_xarray_sorted_add");
}
QMO_C_CATCH(qmoCrtConv)

int string_xarray_sorted_add(char ***list_var, const char *s)
try {
    return sortedAdd(list_var, s, "string_xarray_sorted_add");
}
QMO_C_CATCH(qmoCrtConv)

void wstring_xarray_sort_nocase(wchar16 **list)
try {
    // This order differs from the exact one, so a list sorted here must not be given to the sorted
    // find or add: 'B' sorts after 'a' here but before it in an exact comparison.
    sort_pointers(
        countOf(list), [](void *a, void *b, void *) { return vyr_wstrcasecmp_null((wchar16 *)a, (wchar16 *)b); },
        (void **)list);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void wstring_xarray_sort(wchar16 **list)
try {
    sortList(list);
}
QMO_C_CATCH_VOID(qmoCrtConv)
void string_xarray_sort(char **list)
try {
    sortList(list);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int wstr_ptr_casecmp(const void *a, const void *b)
try {
    // The extra dereference fits callbacks of the qsort kind, which receive the addresses of the
    // elements and not the elements themselves.
    return vyr_wstrcasecmp(*(const wchar16 *const *)a, *(const wchar16 *const *)b);
}
QMO_C_CATCH(qmoCrtConv)

int wstr_compare(const wchar16 *a, const wchar16 *b)
try {
    return vyr_wstrcmp(a, b);
}
QMO_C_CATCH(qmoCrtConv)

wchar16 **wstring_xarray_from_words(const char *text)
try {
    return fromWords<wchar16>(text, "%ws%n");
}
QMO_C_CATCH(qmoCrtConv)
char **string_xarray_from_words(const char *text)
try {
    return fromWords<char>(text, "%s%n");
}
QMO_C_CATCH(qmoCrtConv)

void string_xarray_to_wide(char *const *list, wchar16 ***dst_var)
try {
    if (!dst_var)
        return;
    if (*dst_var)
        xar_clear_ptrs(dst_var);
    else
        *dst_var = (wchar16 **)xar_alloc(0, sizeof(wchar16 *), STRLIST_GROWTH);
    for (int i = 0, n = countOf(list); i < n; i++) {
        // A null entry is appended as null, so the indexes of the two lists stay in step.
        wchar16 *wide = list[i] ? vyr_str_to_new_wstr(list[i]) : nullptr;
        if (!xar_append(dst_var, 1, &wide))
            rlsmem(wide);
    }
}
QMO_C_CATCH_VOID(qmoCrtConv)

wchar16 **wstring_xarray_read_lines(PF_File *file)
try {
    return readLines<wchar16>(file);
}
QMO_C_CATCH(qmoCrtConv)
char **string_xarray_read_lines(PF_File *file)
try {
    return readLines<char>(file);
}
QMO_C_CATCH(qmoCrtConv)

int wstring_xarray_write_lines(PF_File *file, wchar16 *const *list)
try {
    return writeLines(file, list);
}
QMO_C_CATCH(qmoCrtConv)
int string_xarray_write_lines(PF_File *file, char *const *list)
try {
    return writeLines(file, list);
}
QMO_C_CATCH(qmoCrtConv)

void wstring_xarray_dump(wchar16 *const *list, pfa_file *file)
try {
    if (!file) {
        dumpList(list, "%d::%ws\n");
        return;
    }
    // dumpList reports on the print output; with a file the same check and the same lines have to
    // go into the file instead.
    if (debug_xar_invalid(&list)) {
        pfa_fprintf(file, "Bad xarray.\n\n");
        return;
    }
    for (int i = 0, n = countOf(list); i < n; i++)
        pfa_fprintf(file, "%d::%ws\n", i, list[i]);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void wstring_xarray_print(wchar16 *const *list)
try {
    dumpList(list, "%d::%ws\n");
}
QMO_C_CATCH_VOID(qmoCrtConv)
void string_xarray_print(char *const *list)
try {
    dumpList(list, "%d::%s\n");
}
QMO_C_CATCH_VOID(qmoCrtConv)

int string_xarray_join(char *const *list, int first, const char *sep, int capacity, char *buffer, int *index)
try {
    // Refused arguments still leave defined results: index tells that nothing was joined, and a
    // buffer with any room holds an empty string.
    if (!buffer || capacity < 1 || first < 0) {
        if (index)
            *index = first - 1;
        if (buffer && capacity > 0)
            *buffer = 0;
        return 0;
    }
    if (!sep)
        sep = "";
    const size_t sepLen = strlen(sep);
    const int n = countOf(list);
    size_t total = 0;
    char *w = buffer;
    int i = first;
    for (; i < n; i++) {
        const char *s = list[i] ? list[i] : "";
        size_t len = strlen(s);
        // Each string is counted with a separator after it, the last one too, which also covers
        // the terminator. Joining "ab" and "cd" with "," at capacity 6 stops after "ab", because 3
        // + 2 + 1 is not below 6; capacity 7 gives "ab,cd".
        if (total + len + sepLen >= (size_t)capacity)
            break;
        total += len + sepLen;
        appendAdvance(&w, s);
        appendAdvance(&w, sep);
    }
    if (index)
        *index = i - 1;
    // Takes back the separator written after the last string; with nothing joined there is none to
    // take back.
    if (w != buffer)
        w -= sepLen;
    *w = 0;
    // Also 1 when first is at or past the end, as with an empty list: nothing was left out.
    return i >= n;
}
QMO_C_CATCH(qmoCrtConv)

int str_wildcard_match(const char *s, const char *pattern)
try {
    if (!s || !pattern)
        return 0;
    // The shared matcher takes the text before the pattern, as this function does;
    // wstr_wildcard_match has its two parameters the other way round.
    return wildcardMatch<char>(s, pattern, '?', [](char c) { return c; });
}
QMO_C_CATCH(qmoCrtConv)

int wstr_wildcard_match(const wchar16 *pattern, const wchar16 *s, int flags)
try {
    if (!s || !pattern)
        return 0;
    // Passing 0 for single makes '?' an ordinary character here. Folding applies to pattern and
    // text alike, so either may hold capitals.
    if (flags & 1)
        return wildcardMatch<wchar16>(s, pattern, 0, [](wchar16 c) { return vyr_towlower(c); });
    return wildcardMatch<wchar16>(s, pattern, 0, [](wchar16 c) { return c; });
}
QMO_C_CATCH(qmoCrtConv)

int str_has_wildcards(const char *s)
try {
    return s && strpbrk(s, "*?") ? 1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

char *str_trim_line(char *s)
try {
    if (!s)
        return nullptr;
    // Leading white space goes before the cut, and isspace accepts a line feed, so blank lines in
    // front are skipped: "\n a b \nc" gives "a b". The cast matters because isspace is undefined
    // for negative char values.
    while (*s && isspace((unsigned char)*s))
        s++;
    str_cut_newline(s);
    size_t n = strlen(s);
    while (n > 0 && isspace((unsigned char)s[n - 1]))
        n--;
    // The text is changed in place and the result may point past its start, so a caller that owns
    // the block must keep the original pointer to release it.
    s[n] = 0;
    return s;
}
QMO_C_CATCH(qmoCrtConv)

char *str_cut_newline(char *s)
try {
    if (s) {
        if (char *nl = strchr(s, '\n'))
            *nl = 0;
    }
    return s;
}
QMO_C_CATCH(qmoCrtConv)

wchar16 *wstr_cut_newline(wchar16 *s)
try {
    if (s) {
        // The last line feed, where the narrow form takes the first: "a\nb\nc" becomes "a\nb" here
        // and "a" there.
        if (wchar16 *nl = vyr_wstrrchr(s, u'\n'))
            *nl = 0;
    }
    return s;
}
QMO_C_CATCH(qmoCrtConv)

char *str_append_advance(char **write_pos, const char *s)
try {
    return appendAdvance(write_pos, s);
}
QMO_C_CATCH(qmoCrtConv)
wchar16 *wstr_append_advance(wchar16 **write_pos, const wchar16 *s)
try {
    return appendAdvance(write_pos, s);
}
QMO_C_CATCH(qmoCrtConv)
wchar16 *wstr_alloc_copy(const wchar16 *s)
try {
    return vyr_wstrdup(s);
}
QMO_C_CATCH(qmoCrtConv)
char *str_alloc_copy(const char *s)
try {
    return vyr_strdup(s);
}
QMO_C_CATCH(qmoCrtConv)

char *wstr_to_new_str_or_null(const wchar16 *s)
try {
    return s && *s ? vyr_wstr_to_new_str(s) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

char *str_append_printf(char *dst, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    // With a null buffer the formatter supplies the storage, which is not released here. The text
    // is complete before dst changes, so dst may itself be one of the arguments.
    const char *text = vyr_vsprintf(nullptr, format, ap);
    va_end(ap);
    if (dst && text)
        strcat(dst, text);
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

char *str_printf_new(const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    const char *text = vyr_vsprintf(nullptr, format, ap);
    va_end(ap);
    // The formatter's text is only borrowed, so the caller gets a copy of its own to release.
    return text ? vyr_strdup(text) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

wchar16 *wstr_printf_new(const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    const char *text = vyr_vsprintf(nullptr, format, ap);
    va_end(ap);
    // Formatting happens in narrow text, the conversion to wide afterwards in one step, so the
    // format is narrow although the result is wide.
    return text ? vyr_str_to_new_wstr(text) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

int wstr_copy_fit(const wchar16 *src, int capacity, wchar16 *dst)
try {
    // Strictly below, to keep a unit for the terminator: "abc" needs a capacity of 4. A null
    // source counts as a text that does not fit.
    if (src && vyr_wstrlen(src) < capacity) {
        vyr_wstrcpy(dst, src);
        return 0;
    }
    if (capacity > 0)
        *dst = 0;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int wstr_to_str_fit(const wchar16 *src, int capacity, char *dst)
try {
    if (src && vyr_wstr_to_str_buf(src, dst, capacity) == VYR_CONV_OK)
        return 0;
    // A conversion that failed may have left part of the text behind, so the destination is
    // emptied.
    if (capacity > 0)
        *dst = 0;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int str_to_wstr_fit(const char *src, int capacity, wchar16 *dst)
try {
    // A null source, or a conversion that yields null, runs into the null case of wstr_copy_fit
    // and so ends as 1 with an empty destination.
    wchar16 *wide = src ? vyr_str_to_new_wstr(src) : nullptr;
    int r = wstr_copy_fit(wide, capacity, dst);
    rlsmem(wide);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

char *str_copy_bounded(char *dst, const char *src, int n)
try {
    if (n > 0) {
        // strncpy adds no terminator when src has n or more characters, so the last unit is
        // overwritten: n = 4 turns "abcdef" into "abc". It fills the rest of a shorter copy with
        // zeros, so all n units must be writable.
        strncpy(dst, src, (size_t)n);
        dst[n - 1] = 0;
    }
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

wchar16 *wstr_copy_bounded(wchar16 *dst, const wchar16 *src, int n)
try {
    if (n > 0) {
        vyr_wstrncpy(dst, src, n);
        dst[n - 1] = 0;
    }
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

wchar16 *wstr_append_bounded(wchar16 *dst, const wchar16 *src, int n)
try {
    // Here n is the size of the whole buffer, not of the addition. With "ab" in dst, n = 5 and
    // "wxyz", 3 units remain and the result is "abwx". A dst that already fills n units is left
    // alone.
    int len = vyr_wstrlen(dst);
    if (len < n)
        wstr_copy_bounded(dst + len, src, n - len);
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

int wstr_append_fit(wchar16 *dst, const wchar16 *src, int capacity)
try {
    int len = vyr_wstrlen(dst);
    int add = vyr_wstrlen(src);
    // The first copy includes the source's terminator. Otherwise "ab" and "wxyz" at capacity 5
    // copy 5 - 1 - 2 = 2 units, giving "abwx" and 1; that count is below the source's length, so
    // the copy stays inside it. The two strings must not overlap, as memcpy requires.
    if (len + add < capacity) {
        memcpy(dst + len, src, ((size_t)add + 1) * sizeof(wchar16));
        return 0;
    }
    if (len < capacity) {
        memcpy(dst + len, src, (size_t)(capacity - 1 - len) * sizeof(wchar16));
        dst[capacity - 1] = 0;
    }
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int wstr_contains(const wchar16 *p, const wchar16 *q)
try {
    if (!p || !q)
        return 0;
    const int lp = vyr_wstrlen(p);
    int n = vyr_wstrlen(q);
    for (int i = 0; i < lp; i++) {
        // Near the end of p only the part of q that still fits is compared, which is how a cut-off
        // match counts: "report" contains "rtx", since at index 4 two characters remain and "rt"
        // equals "rt". An empty q compares 0 units and matches at index 0.
        if (lp - i < n)
            n = lp - i;
        if (memcmp(p + i, q, (size_t)n * sizeof(wchar16)) == 0)
            return 1;
    }
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

wchar16 *wstr_dots_end(wchar16 *s)
try {
    if (s) {
        int len = vyr_wstrlen(s);
        // "abcde" becomes "ab..." and "ab" becomes "..": the length does not change, so no room
        // beyond the string is needed.
        for (int i = len < 3 ? 0 : len - 3; i < len; i++)
            s[i] = u'.';
    }
    return s;
}
QMO_C_CATCH(qmoCrtConv)

wchar16 *wstr_abbreviate(const wchar16 *src, wchar16 *dst, int n)
try {
    if (n < 1)
        return dst;
    const int len = vyr_wstrlen(src);
    if (len < n) {
        vyr_wstrcpy(dst, src);
        return dst;
    }
    // With n = 6, "abcdefgh" gets 3 dots and a tail of 2, "...gh". A small n leaves fewer dots and
    // no tail: n = 3 gives ".." and n = 1 an empty string. The dots are written before the tail is
    // read, so src and dst must be separate.
    const int dots = n - 1 < 3 ? n - 1 : 3;
    const int tail = n - 1 - dots;
    for (int i = 0; i < dots; i++)
        dst[i] = u'.';
    memcpy(dst + dots, src + len - tail, (size_t)tail * sizeof(wchar16));
    dst[n - 1] = 0;
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

int wstr_format_int_list(wchar16 *dst, const int *list)
try {
    /* Room for the ", ..." that may follow the last number. */
    enum { LIMIT = INT_LIST_CAPACITY - 1 - 8 };
    // Makes an empty list give an empty text, and gives the append of ", ..." a terminated string
    // to start from.
    dst[0] = 0;
    int len = 0;
    for (int i = 0, n = countOf(list); i < n; i++) {
        wchar16 number[24];
        int add = vyr_swprintf(number, i ? ", %d" : "%d", list[i]);
        // LIMIT is 180 - 1 - 8 = 171, so the 5 characters of ", ..." end at 176 at most and still
        // leave room for the terminator. For {1, 20} the length goes from 1 to 1 + 4 = 5.
        if (add < 0 || len + add > LIMIT) {
            vyr_wstrcat(dst, u", ...");
            return 1;
        }
        vyr_wstrcpy(dst + len, number);
        len += add;
    }
    return len > 0;
}
QMO_C_CATCH(qmoCrtConv)

int msg_format_scan_args(const char *format, msg_format_args *table)
try {
    const char *p = format;
    if (p[0] == '%' && p[1] == 'C')
        p += 2;
    int count = 0;
    while (*p) {
        if (*p++ != '%')
            continue;
        // "%%" and "%Q" name no argument, so they are passed over before the digit is demanded. A
        // lone '%' at the end fails that demand and is malformed.
        if (*p == '%' || *p == 'Q') {
            p++;
            continue;
        }
        if (!isdigit((unsigned char)*p))
            return MSG_FORMAT_MALFORMED;
        // The argument number is a single digit, so arg is 0 to 9 and stays within the
        // MSG_FORMAT_MAX_ARGS entries.
        const int arg = *p++ - '0';
        // Skips flags, width and precision up to the type letter: in "%1.3f" the argument is 1,
        // ".3" is skipped and 'f' makes it real.
        while (*p && !isalpha((unsigned char)*p))
            p++;
        int kind;
        switch (*p) {
        case 'S':
        case 's': kind = MSG_ARG_NARROW; break;
        case 'W':
        case 'w': kind = MSG_ARG_WIDE; break;
        case 'd': kind = MSG_ARG_INT; break;
        case 'e':
        case 'f':
        case 'g': kind = MSG_ARG_REAL; break;
        // A 'q' is accepted but leaves no trace in the table, neither a kind nor a higher count.
        case 'q': kind = -1; break;
        default: return MSG_FORMAT_MALFORMED; /* another letter, or the end */
        }
        p++;
        if (kind < 0)
            continue;
        table->args[arg].kind = kind;
        // The count is the highest argument number plus one, not the number of conversions: "%1s
        // %0d" gives 2, and "%0d %0d" gives 1. When a number is repeated, its last kind stands.
        if (arg + 1 > count)
            count = arg + 1;
    }
    // Reached only for a well-formed format. After MSG_FORMAT_MALFORMED the count is still the
    // caller's old one while some kinds may have changed, so the table is to be used only after a
    // 0.
    table->count = count;
    for (int i = count; i < MSG_FORMAT_MAX_ARGS; i++)
        table->args[i] = {MSG_ARG_NONE, 0};
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

void status_to_error_code(int status, int *result)
try {
    switch (status) {
    case 4: *result = -4; break;
    case 9: *result = -24; break;
    case 105: *result = -5; break;
    default: *result = -1; break;
    }
}
QMO_C_CATCH_VOID(qmoCrtConv)

int wchar_convert_noop(unsigned *)
try {
    // The parameter is neither read nor written, so the character code stays as it was and a null
    // pointer does no harm.
    return 1;
}
QMO_C_CATCH(qmoCrtConv)
