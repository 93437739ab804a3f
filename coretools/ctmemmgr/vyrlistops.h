/*
** Operations over the core's xar arrays: sorted arrays kept in the order
** of a caller's comparison, integer arrays and integer lists used as small
** sets, pointer lists, lists of lists and chunked (har) arrays.
**
** Indices count from 0 and -1 means none. An operation that may create,
** move or free an array takes the address of the caller's variable
** (arr_var); one that only reads takes the array. Integer lists created here
** grow by 5.
*/
#pragma once

#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrbsearch.h"
#include "platform/vyrexport.h"

enum { XAR_ACCESS_OUT_OF_BOUNDS = 26, INT_XAR_NOT_FOUND = 4, SORTED_XAR_FULL = -2 };

VYR_BEGIN_C

/* ---- sorted arrays: cmp(key element, array element) ---- */

/* The equal element's index; when absent, the index a copy of the key now
** has when insert is set, else -1; SORTED_XAR_FULL when the array already
** holds its largest count, whatever insert says. *found (may be null) says
** whether the key was there. A null array has nothing to find or extend. */
VYR_EXPORT int sorted_xar_search(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp, int insert, int *found);
VYR_EXPORT int sorted_xar_insert(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp);
VYR_EXPORT int sorted_xar_index(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp);
VYR_EXPORT int sorted_xar_contains(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp);
/* 1 when the key was present, 0 after inserting it. */
VYR_EXPORT int sorted_xar_insert_found(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp);
/* 1 when an equal element was there and is removed. */
VYR_EXPORT int sorted_xar_remove(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp);

/* ---- integer arrays and lists ---- */

VYR_EXPORT void int_array_fill(int *array, int count, int value);
VYR_EXPORT int int_array_equal(const int *a, const int *b, int count);
VYR_EXPORT int int_array_find(const int *array, int count, int key);
VYR_EXPORT int int_xar_find(const int *list, int key);
/* index + 1, or 0 when absent. */
VYR_EXPORT int int_xar_position(int key, const int *list);
/* 0 after removing the first occurrence, INT_XAR_NOT_FOUND otherwise. */
VYR_EXPORT int int_xar_remove(int key, int **list_var);
/* Appends the key when absent, creating the list when null; 0. */
VYR_EXPORT int int_xar_add_unique(int key, int **list_var);
/* Appends each element of other not yet present, in its order; the count. */
VYR_EXPORT int int_xar_union(int **list_var, const int *other);
/* Removes every element occurring in other, keeping the order of the rest;
** the number removed. */
VYR_EXPORT int int_xar_remove_all_of(int **list_var, const int *other);
VYR_EXPORT void xar_free_if(void *arr_var);
/* 0 for 0 <= index < count; XAR_ACCESS_OUT_OF_BOUNDS after a report. */
VYR_EXPORT int check_xar_access(const void *arr_var, int index);

/* ---- pointer lists ---- */

VYR_EXPORT int ptr_xar_count_set(void *const *list);
VYR_EXPORT int ptr_xar_first_set(void *const *list);
/* Nulls every element; the last index (0 for an empty list). */
VYR_EXPORT int ptr_xar_clear(void **list);

/* ---- lists of integer lists ---- */

/* The key's index in the first sub-list holding it, -1 when none; that
** sub-list's index in *outer (may be null). */
VYR_EXPORT int lists_find_key(int *const *lists, int key, int *outer);
/* 1 when found; *outer gets the sub-list's index (the count when absent),
** *inner the key's (-1 when absent); either may be null. */
VYR_EXPORT int lists_find_key_pos(int *const *const *lists_var, int key, int *outer, int *inner);
/* The first sub-list with the same elements, -1 when none. */
VYR_EXPORT int lists_find_equal(int *const *lists, const int *list);
/* Releases every pointer of every sub-list, frees them and the outer list. */
VYR_EXPORT void ptr_lists_release(void *lists_var, xar_release_fn release);

/* ---- chunked arrays ---- */

/* Releases every pointer; the first chunk stays, empty, the others go. */
VYR_EXPORT void ptr_har_clear(void *har_var, xar_release_fn release);
/* Removes the key's first occurrence; 0, or INT_XAR_NOT_FOUND. */
VYR_EXPORT int int_har_remove(void *har_var, int key);

VYR_END_C
