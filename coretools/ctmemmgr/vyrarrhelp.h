/*
** Helpers over the core's xar arrays: arrays of owned pointers, of strings
** and of inline structures, sorted arrays edited through a comparator,
** comparison, swaps and moves, integer arrays made unique.
**
** An operation that may create, grow, shrink or free an array takes the
** address of the caller's array variable (arr_var); one that only reads
** takes the array. Pointer arrays hold native pointers.
**
** Element functions: the _with family gets the address of a variable
** holding the element (relmem's form, which releases and nulls it); the
** xar_ptr_ family gets the element and frees what it owns (its offsprings),
** the element block itself then going back through relmem; the xar_str_
** family gets the address of an inline element, or of a source and a
** destination element to copy.
**
** Misuse is reported under the operation's name (dbg_err_crash in the
** sorted, string, swap and pointer-check helpers; err_fatal in the xar_ptr_
** and xar_str_ families) and the operation then does nothing.
*/
#pragma once

#include "coretools/ctmemmgr/vyrbsearch.h"
#include "coretools/ctmemmgr/vyrsort.h"
#include "coretools/ctmemmgr/vyrsortmerge.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

typedef void (*xar_with_free_fn)(void **element_var);
typedef void (*xar_offsprings_fn)(void *element);
typedef void *(*xar_new_elem_fn)(void *arg);
typedef void *(*xar_map_fn)(void *element);
typedef void (*xar_str_free_fn)(void *element);
typedef void (*xar_str_copy_fn)(const void *from, void *to);

enum { STR_ALLOC_MAX = 20480, XAR_MOVE_OUT_OF_RANGE = 92 };

VYR_BEGIN_C

/* ---- pointer arrays, elements owned ---- */

VYR_EXPORT void xar_clear_with(void *arr_var, xar_with_free_fn free_fn);
VYR_EXPORT void xar_clear_ptrs(void *arr_var);
VYR_EXPORT void xar_free_with(void *arr_var, xar_with_free_fn free_fn);
VYR_EXPORT void xar_free_ptrs(void *arr_var);
VYR_EXPORT int xar_free_blocks(void *arr_var);
VYR_EXPORT void xar_delete_with(void *arr_var, int index, int count, xar_with_free_fn free_fn);
VYR_EXPORT void xar_delete_ptrs(void *arr_var, int index, int count);
VYR_EXPORT void **xar_map_copy(void *const *arr, xar_map_fn map);
VYR_EXPORT void **xar_append_mapped(void *arr_var, int count, void *const *values, xar_map_fn map);
VYR_EXPORT void **xar_concat_mapped(void *arr_var, void *const *src, xar_map_fn map);
/* Every element of the copy is a new block of block_size bytes filled from
** the source's block; every element must be set. */
VYR_EXPORT void **xar_copy_blocks(void *const *arr, int block_size);
VYR_EXPORT void xar_ptr_alloc_or_resize(void *arr_var, int count, int growth, xar_new_elem_fn new_fn,
                                        xar_offsprings_fn offsprings);
VYR_EXPORT void xar_ptr_free_offsprings(void *arr_var, xar_offsprings_fn offsprings);
VYR_EXPORT void xar_ptr_free(void *arr_var, xar_offsprings_fn offsprings);
VYR_EXPORT void ptr_free_with(void *ptr_var, xar_offsprings_fn offsprings);

/* ---- string arrays (getmem copies) ---- */

VYR_EXPORT int resize_string_xarray(void *arr_var, int count);
VYR_EXPORT int string_xarray_copy(char *const *src, char ***dst_var);
VYR_EXPORT int string_array_to_xarray(const char *const *strings, int count, char ***dst_var);
VYR_EXPORT int wstring_array_to_xarray(const wchar16 *const *strings, int count, wchar16 ***dst_var);
VYR_EXPORT int string_xarray_free(void *arr_var);

/* ---- structure arrays ---- */

/* Null for sizes above STR_ALLOC_MAX and for a source equal to the
** destination. */
VYR_EXPORT void *str_alloc_or_copy(const void *from, void *to, int size);
VYR_EXPORT void xar_str_alloc_or_resize(void *arr_var, int count, int size, int growth, xar_str_free_fn free_fn);
VYR_EXPORT void xar_str_free(void *arr_var, xar_str_free_fn free_fn);
VYR_EXPORT void xar_str_delete(void *arr_var, int index, int count, xar_str_free_fn free_fn);
VYR_EXPORT void *xar_str_copy(const void *src_var, void *dst_var, xar_str_free_fn free_fn, xar_str_copy_fn copy_fn);
VYR_EXPORT void *array_to_xar_str_copy(const void *array, void *dst_var, int count, int size, int growth,
                                       xar_str_free_fn free_fn, xar_str_copy_fn copy_fn);
VYR_EXPORT void *xar_from_array(const void *array, int count, int size, int growth, void *dst_var);
VYR_EXPORT void *xar_dup(const void *src_var, int size, int growth, void *dst_var);

/* ---- sorted arrays: cmp(key, element, data) ---- */

/* 1 when found; *index (may be null) is relative to start: the match or the
** insertion place. A start outside the array is reported: not found. */
VYR_EXPORT int xar_sorted_find_w_start(const void *arr_var, bsearch_rec_cmp_fn cmp, const void *key, void *data,
                                       int start, int *index);
VYR_EXPORT int xar_sorted_find(const void *arr_var, bsearch_rec_cmp_fn cmp, const void *key, void *data, int *index);
/* 1 after inserting a copy of the key element, 0 when an equal one exists
** and duplicates are not allowed; *index gets the place either way. */
VYR_EXPORT int xar_sorted_insert(void *arr_var, bsearch_rec_cmp_fn cmp, const void *key, void *data,
                                 int duplicates_allowed, int *index);
/* Each element of the sorted array `remove` takes one equal element out of
** *arr_var; the remaining count. */
VYR_EXPORT int subtract_arrays(void *arr_var, const void *remove, bsearch_rec_cmp_fn cmp);
/* *arr_var becomes the sorted union with arr (a copying merge); its count. */
VYR_EXPORT int xar_merge_sorted(void *arr_var, const void *arr, merge_cmp_data_fn cmp);
VYR_EXPORT int xar_compare(const void *a, const void *b, merge_cmp_data_fn cmp, void *data);
VYR_EXPORT int xar_compare_bytes(const void *a, const void *b);
/* 0 both null, 1 only a set, -1 only b set; both set is reported, 0. */
VYR_EXPORT int check_pointers(const void *a, const void *b);
VYR_EXPORT void xar_swap(void *arr, int i, int j);
/* 0, or XAR_MOVE_OUT_OF_RANGE. */
VYR_EXPORT int xar_move_elem(void *arr_var, int from, int to);
/* The count. */
VYR_EXPORT int xar_sort_elements(void *arr_var, elem_cmp_fn cmp);

/* ---- integer arrays ---- */

VYR_EXPORT int int_array_insertion_sort(int first, int last, int *array);
VYR_EXPORT int int_xarray_sort_unique(int **arr_var);
/* Sorts when needed and drops repeated values; how many were dropped. */
VYR_EXPORT int int_xarray_remove_duplicates(int **arr_var);

VYR_END_C
