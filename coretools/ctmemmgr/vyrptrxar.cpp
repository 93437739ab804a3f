#include "coretools/ctmemmgr/vyrptrxar.h"

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"

#include <cstring>

namespace {

int countOf(const void *var) { return var && *(void *const *)var ? xar_count(var) : 0; }

void appendPointer(void *var, const void *p) { xar_alloc_or_append(var, 1, sizeof(void *), 1, &p); }

void releaseBlock(void *p) { rlsmem(p); }

} // namespace

void **xar_from_ptr_array(void *const *pointers, int count, void ***out_arr, int *out_count)
{
    void **x = nullptr;
    if (count > 0) {
        x = (void **)xar_alloc(0, sizeof(void *), 1);
        xar_append(&x, count, pointers);
    }
    if (out_arr)
        *out_arr = x;
    if (out_count)
        *out_count = count > 0 ? count : 0;
    return x;
}

int mem_compare_n(const void *a, const void *b, int count)
{
    const signed char *x = (const signed char *)a, *y = (const signed char *)b;
    for (int i = 0; i < count; ++i)
        if (x[i] != y[i])
            return x[i] - y[i];
    return 0;
}

void *ct_memmove(void *dst, const void *src, int length) { return memmove(dst, src, length > 0 ? length : 0); }

int ints_equal(int a, int b) { return a == b; }

int int_ptrs_equal(const int *a, const int *b) { return *a == *b; }

int ptr_xar_compact(void ***arr_var)
{
    int n = countOf(arr_var), kept = 0;
    void **x = n ? *arr_var : nullptr;
    for (int i = 0; i < n; ++i)
        if (x[i])
            x[kept++] = x[i];
    if (kept < n)
        xar_shrink(arr_var, n - kept);
    return kept;
}

int ptr_xar_drop_adjacent_duplicates(void ***arr_var, int count)
{
    int n = countOf(arr_var);
    if (count > n)
        count = n;
    void **x = n ? *arr_var : nullptr;
    for (int i = 0; i + 1 < count; ++i)
        if (x[i] == x[i + 1])
            x[i] = nullptr;
    return ptr_xar_compact(arr_var);
}

int ptr_xar_sort_unique(void ***arr_var, sort_compare_fn compare)
{
    int n = countOf(arr_var);
    if (n > 1)
        sort_pointers(n, compare, *arr_var);
    return ptr_xar_drop_adjacent_duplicates(arr_var, n);
}

wchar16 **wstr_xar_copy_range(wchar16 **const *src_var, wchar16 ***result_var, int growth, int first, int last)
{
    int n = countOf(src_var);
    /* Clamped to the array: a range beyond it copies what exists. */
    if (first < 0)
        first = 0;
    if (last > n - 1)
        last = n - 1;
    wchar16 **copy = nullptr;
    if (last - first + 1 >= 0) {
        copy = (wchar16 **)xar_alloc(0, sizeof(wchar16 *), growth > 0 ? growth : 1);
        for (int i = first; i <= last; ++i) {
            wchar16 *s = (*src_var)[i] ? vyr_wstrdup((*src_var)[i]) : nullptr;
            xar_append(&copy, 1, &s);
        }
    }
    if (result_var)
        *result_var = copy;
    return copy;
}

wchar16 **wstr_xar_copy_all(wchar16 **const *src_var, wchar16 ***result_var, int growth)
{
    return wstr_xar_copy_range(src_var, result_var, growth, 0, countOf(src_var) - 1);
}

int xar_free_ptrs_wrap(void *arr_var)
{
    if (arr_var)
        release_pointer_xar(arr_var, releaseBlock);
    return 0;
}

int ptr_xar_free_all(void *arr_var) { return xar_free_ptrs_wrap(arr_var); }

void append_wide_copies(const char *const *strings, int count, wchar16 ***arr_var)
{
    for (int i = 0; i < count; ++i)
        appendPointer(arr_var, strings[i] ? vyr_str_to_new_wstr(strings[i]) : nullptr);
}

void append_narrow_copies(const wchar16 *const *strings, int count, char ***arr_var)
{
    for (int i = 0; i < count; ++i)
        appendPointer(arr_var, strings[i] ? vyr_wstr_to_new_str(strings[i]) : nullptr);
}

void wstr_xar_append(wchar16 ***arr_var, wchar16 *string, int copy)
{
    if (!arr_var || !string)
        return;
    appendPointer(arr_var, copy == 1 ? vyr_wstrdup(string) : string);
}
