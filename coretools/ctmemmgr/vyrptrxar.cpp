/*
 * Builds, compacts, sorts, copies and frees xar arrays of pointers, beside a few plain
 * comparisons. Duplicate removal is a chain: sorting brings equal pointers together, the adjacent
 * pass nulls all but the last of a run, and compaction squeezes out the nulls, including those
 * that were there before. The freeing functions hand each entry to rlsmem, so an array passed to
 * them must own blocks which rlsmem can release.
 */
#include "coretools/ctmemmgr/vyrptrxar.h"

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"

#include <cstring>

namespace {

// Takes the address of the array variable; a null address and a null array both count as 0.
int countOf(const void *var) { return var && *(void *const *)var ? xar_count(var) : 0; }

// The element is the pointer itself, so its address is passed. A null p is stored as an entry too.
void appendPointer(void *var, const void *p) { xar_alloc_or_append(var, 1, sizeof(void *), 1, &p); }

void releaseBlock(void *p) { rlsmem(p); }

} // namespace

void **xar_from_ptr_array(void *const *pointers, int count, void ***out_arr, int *out_count)
try {
    void **x = nullptr;
    if (count > 0) {
        x = (void **)xar_alloc(0, sizeof(void *), 1);
        // Copies the pointers, not what they point to, so the new array shares the blocks with the
        // source.
        xar_append(&x, count, pointers);
    }
    if (out_arr)
        *out_arr = x;
    if (out_count)
        *out_count = count > 0 ? count : 0;
    return x;
}
QMO_C_CATCH(qmoCrtConv)

int mem_compare_n(const void *a, const void *b, int count)
try {
    // Signed bytes order differently from memcmp: 0x80 counts as -128 and ranks below 0x01, with a
    // result of -129.
    const signed char *x = (const signed char *)a, *y = (const signed char *)b;
    for (int i = 0; i < count; ++i)
        if (x[i] != y[i])
            return x[i] - y[i];
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

void *ct_memmove(void *dst, const void *src, int length)
try {
    // A negative length becomes 0, as its conversion to size_t would ask for a huge move.
    return memmove(dst, src, length > 0 ? length : 0);
}
QMO_C_CATCH(qmoCrtConv)

int ints_equal(int a, int b)
try {
    return a == b;
}
QMO_C_CATCH(qmoCrtConv)

int int_ptrs_equal(const int *a, const int *b)
try {
    return *a == *b;
}
QMO_C_CATCH(qmoCrtConv)

int ptr_xar_compact(void ***arr_var)
try {
    int n = countOf(arr_var), kept = 0;
    void **x = n ? *arr_var : nullptr;
    // kept never passes i, so moving entries forward overwrites none that is still unread.
    for (int i = 0; i < n; ++i)
        if (x[i])
            x[kept++] = x[i];
    if (kept < n)
        xar_shrink(arr_var, n - kept);
    return kept;
}
QMO_C_CATCH(qmoCrtConv)

int ptr_xar_drop_adjacent_duplicates(void ***arr_var, int count)
try {
    int n = countOf(arr_var);
    if (count > n)
        count = n;
    void **x = n ? *arr_var : nullptr;
    // Nulling the earlier of two equals keeps the later one for the next comparison: {p, p, p, q}
    // becomes {null, null, p, q}, then {p, q}.
    for (int i = 0; i + 1 < count; ++i)
        if (x[i] == x[i + 1])
            x[i] = nullptr;
    return ptr_xar_compact(arr_var);
}
QMO_C_CATCH(qmoCrtConv)

int ptr_xar_sort_unique(void ***arr_var, sort_compare_fn compare)
try {
    int n = countOf(arr_var);
    // compare must place identical pointers next to each other for them to be dropped. Distinct
    // pointers that compare equal both stay.
    if (n > 1)
        sort_pointers(n, compare, *arr_var);
    return ptr_xar_drop_adjacent_duplicates(arr_var, n);
}
QMO_C_CATCH(qmoCrtConv)

wchar16 **wstr_xar_copy_range(wchar16 **const *src_var, wchar16 ***result_var, int growth, int first, int last)
try {
    int n = countOf(src_var);
    /* Clamped to the array: a range beyond it copies what exists. */
    if (first < 0)
        first = 0;
    if (last > n - 1)
        last = n - 1;
    wchar16 **copy = nullptr;
    // A count of exactly 0 still yields an empty array, as for an empty source with last = -1.
    // With 3 entries, the range 2 to 9 copies one, while 5 to 9 is cut to 5 to 2 and yields null.
    if (last - first + 1 >= 0) {
        copy = (wchar16 **)xar_alloc(0, sizeof(wchar16 *), growth > 0 ? growth : 1);
        for (int i = first; i <= last; ++i) {
            wchar16 *s = (*src_var)[i] ? vyr_wstrdup((*src_var)[i]) : nullptr;
            xar_append(&copy, 1, &s);
        }
    }
    // The stored and the returned pointer are the same array, to be freed once.
    if (result_var)
        *result_var = copy;
    return copy;
}
QMO_C_CATCH(qmoCrtConv)

wchar16 **wstr_xar_copy_all(wchar16 **const *src_var, wchar16 ***result_var, int growth)
try {
    return wstr_xar_copy_range(src_var, result_var, growth, 0, countOf(src_var) - 1);
}
QMO_C_CATCH(qmoCrtConv)

int xar_free_ptrs_wrap(void *arr_var)
try {
    if (arr_var)
        release_pointer_xar(arr_var, releaseBlock);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int ptr_xar_free_all(void *arr_var)
try {
    return xar_free_ptrs_wrap(arr_var);
}
QMO_C_CATCH(qmoCrtConv)

void append_wide_copies(const char *const *strings, int count, wchar16 ***arr_var)
try {
    for (int i = 0; i < count; ++i)
        appendPointer(arr_var, strings[i] ? vyr_str_to_new_wstr(strings[i]) : nullptr);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void append_narrow_copies(const wchar16 *const *strings, int count, char ***arr_var)
try {
    for (int i = 0; i < count; ++i)
        appendPointer(arr_var, strings[i] ? vyr_wstr_to_new_str(strings[i]) : nullptr);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void wstr_xar_append(wchar16 ***arr_var, wchar16 *string, int copy)
try {
    if (!arr_var || !string)
        return;
    // With any copy value but 1 the caller's own pointer is stored, so freeing the array with
    // ptr_xar_free_all releases that string as well.
    appendPointer(arr_var, copy == 1 ? vyr_wstrdup(string) : string);
}
QMO_C_CATCH_VOID(qmoCrtConv)
