/*
** Small helpers over xar arrays of pointers and wide strings, and a few
** comparisons shared by the core's sorted structures.
*/
#pragma once

#include "basictk/rtlcore/ptrsort.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* A new pointer xar (growth 1) holding the count pointers, null for count 0;
** *out_count (may be null) receives the count. Also stored in *out_arr. */
VYR_EXPORT void **xar_from_ptr_array(void *const *pointers, int count, void ***out_arr, int *out_count);
/* Difference of the first differing bytes as signed characters, else 0. */
VYR_EXPORT int mem_compare_n(const void *a, const void *b, int count);
VYR_EXPORT void *ct_memmove(void *dst, const void *src, int length);
VYR_EXPORT int ints_equal(int a, int b);
VYR_EXPORT int int_ptrs_equal(const int *a, const int *b);

/* Removes the null entries, keeping the others' order; the new count. */
VYR_EXPORT int ptr_xar_compact(void ***arr_var);
/* Nulls each of the first count entries equal to the one after it, then
** compacts; the new count. */
VYR_EXPORT int ptr_xar_drop_adjacent_duplicates(void ***arr_var, int count);
/* Sorts with compare, then drops adjacent entries holding the same pointer. */
VYR_EXPORT int ptr_xar_sort_unique(void ***arr_var, sort_compare_fn compare);

/* Copies (vyr_wstrdup) of entries first..last in a new xar of the given
** growth, null entries staying null; no array for a negative count. */
VYR_EXPORT wchar16 **wstr_xar_copy_range(wchar16 **const *src_var, wchar16 ***result_var, int growth, int first,
                                         int last);
VYR_EXPORT wchar16 **wstr_xar_copy_all(wchar16 **const *src_var, wchar16 ***result_var, int growth);
/* Releases every entry, then the array; 0. */
VYR_EXPORT int xar_free_ptrs_wrap(void *arr_var);
VYR_EXPORT int ptr_xar_free_all(void *arr_var);
/* Append a new wide (narrow) copy of each string, null for a null entry. */
VYR_EXPORT void append_wide_copies(const char *const *strings, int count, wchar16 ***arr_var);
VYR_EXPORT void append_narrow_copies(const wchar16 *const *strings, int count, char ***arr_var);
/* Appends the string (a copy when copy is 1), creating the array (growth 1)
** when needed; nothing for a null array address or string. */
VYR_EXPORT void wstr_xar_append(wchar16 ***arr_var, wchar16 *string, int copy);

VYR_END_C
