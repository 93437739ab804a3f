/*
** Sorted arrays: merging two sorted xar or har arrays into their union,
** permuting an array into a computed order (ORDER_ARRAY), sorted insertion,
** sorted doubles without near-duplicates and sorted sets of 32-bit values
** in unsigned order.
**
** Every merge takes one step per output element: A's element when it sorts
** first or equal (then both sides advance), else B's. So an element present
** in both arrays occurs once, as A's, while each array's own duplicates all
** stay. An absent array is an empty one. Arrays of different element sizes
** stop the process ("unequal size") under the merge's name.
*/
#pragma once

#include <cstring>

#include "coretools/ctmemmgr/vyrbsearch.h"
#include "platform/vyrexport.h"

typedef int (*merge_cmp_fn)(const void *a, const void *b);
typedef int (*merge_cmp_data_fn)(const void *a, const void *b, void *data);

VYR_BEGIN_C

/* Merges the 4-byte values of A and B into *result (element size 4). */
VYR_EXPORT int merge_sorted_xarrays(const void *a, const void *b, merge_cmp_fn cmp, void *result_var);
/* *result receives the addresses of the chosen elements; *cmp_results (may
** be null) the 32-bit step value of every step. */
VYR_EXPORT int merge_sorted_xarrays_ptrs(const void *a, const void *b, merge_cmp_data_fn cmp, void *data,
                                         void *result_var, void *cmp_results_var);
/* As above, but *result receives copies of the chosen elements. */
VYR_EXPORT int merge_sorted_xarrays_copy(const void *a, const void *b, merge_cmp_data_fn cmp, void *data,
                                         void *result_var, void *cmp_results_var);
VYR_EXPORT int merge_sorted_harrays(const void *a, const void *b, merge_cmp_data_fn cmp, void *data, void *result_var,
                                    void *cmp_results_var);
VYR_EXPORT int merge_sorted_harrays_copy(const void *a, const void *b, merge_cmp_data_fn cmp, void *data,
                                         void *result_var, void *cmp_results_var);

/* Permutes n elements at base so that position i receives the element that
** addresses[i] pointed to; afterwards addresses[i] points to position i. */
VYR_EXPORT void ORDER_ARRAY(int n, void *base, void **addresses, int size);

/* 1 when an equal element existed, else 0 after inserting a copy. */
VYR_EXPORT int xar_sorted_add(void *arr_var, const void *element, int size, bsearch_rec_cmp_fn cmp);
/* 1 when added, 0 when a value within the tolerance (1e-9) exists. */
VYR_EXPORT int double_xarray_add_unique(double value, void *arr_var);
VYR_EXPORT int double_xarray_add_unique_tol(double value, void *arr_var, double tolerance);

VYR_EXPORT int int_xarray_sorted_add(void *arr_var, int value);
VYR_EXPORT int int_xarray_sorted_add_found(void *arr_var, int value);
VYR_EXPORT int int_xarray_sorted_find(void *arr_var, int value);
VYR_EXPORT int int_xarray_contains(void *arr_var, int value);
VYR_EXPORT int int_xarray_sorted_remove(void *arr_var, int value);

VYR_END_C

/* One element moved by the permutations: the common sizes as fixed copies,
** which the compiler turns into a few moves instead of a library call. */
inline void copy_element(void *dst, const void *src, int size)
{
    switch (size) {
    case 4: memcpy(dst, src, 4); return;
    case 8: memcpy(dst, src, 8); return;
    case 16: memcpy(dst, src, 16); return;
    case 24: memcpy(dst, src, 24); return;
    case 32: memcpy(dst, src, 32); return;
    case 64: memcpy(dst, src, 64); return;
    default: memcpy(dst, src, size);
    }
}
