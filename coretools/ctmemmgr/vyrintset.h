/*
** Integer arrays and sets, table lookups, arrays of arrays and a
** process-wide list of nested levels.
**
** An int xar used as a sorted set is kept ascending without duplicates.
** A {key, value} table is pairs of ints ending at the first pair whose value
** is 0; a function table ends at the first key -1 and is expected to hold
** key k at index k.
*/
#pragma once

#include "coretools/ctmemmgr/vyrarrhelp.h"
#include "platform/vyrexport.h"

typedef void (*functab_fn)(void);
struct functab_rec {
    int key;
    functab_fn func;
};

VYR_BEGIN_C

VYR_EXPORT int int_array_index(const int *array, int key, int count);
VYR_EXPORT int int_array_contains(const int *array, int key, int count);
VYR_EXPORT int keyval_lookup(const int *table, int key);
/* Table errors are reported and the table is then searched. */
VYR_EXPORT functab_fn get_func_from_functab(const functab_rec *table, int key);
/* The pairs up to and including the terminating one (8-byte elements). */
VYR_EXPORT int *keyval_table_to_xar(const int *table);
/* count elements from index first of a har, in a new xar of the har's
** element size; null when they are not all there. */
VYR_EXPORT void *har_slice_to_xar(const void *har_var, int first, int count, int growth);

/* Arrays whose elements are pointer xars. */
VYR_EXPORT void xar_of_xars_free(void *outer_var, xar_with_free_fn free_fn);
VYR_EXPORT void xar_of_xars_free_blocks(void *outer_var);
VYR_EXPORT void **xar_of_xars_copy(void *const *outer, xar_map_fn copier);
/* Frees every inner array, then the outer one; 0. */
VYR_EXPORT int lists_free(void *outer_var);

VYR_EXPORT int int_xar_is_subset(const int *a, const int *b);
VYR_EXPORT int int_xar_index(int key, const int *arr);
VYR_EXPORT int int_xar_contains(int *const *arr_var, int key);
VYR_EXPORT int int_xar_compare(const int *a, const int *b);
VYR_EXPORT int int_array_compare_lex(const int *a, int na, const int *b, int nb);
VYR_EXPORT int int_xar_compare_lex(const int *a, const int *b);
VYR_EXPORT int int_array_bsearch(int count, const int *array, int key);
VYR_EXPORT int uint_array_bsearch(const unsigned *array, int count, unsigned key);
VYR_EXPORT void int_array_shell_sort(int *array, int count);
VYR_EXPORT void uint_array_shell_sort(unsigned *array, int count);
VYR_EXPORT void int_xar_sort(int *arr);
VYR_EXPORT void int_xar_fill(int *arr, int value);
VYR_EXPORT int compare_ints(int a, int b);
VYR_EXPORT int compare_int_ptrs(const int *a, const int *b);
VYR_EXPORT int int_array_is_proper_prefix(const int *a, int na, const int *b, int nb);

/* Sorted sets; the add and insert return 1 when the value was present. */
VYR_EXPORT int int_set_add(int **set_var, int value);
VYR_EXPORT int int_set_insert(int **set_var, int value, int unique, int *position);
VYR_EXPORT int int_set_remove(int **set_var, int value);
VYR_EXPORT int int_set_contains(const int *set, int value);
VYR_EXPORT void int_set_subtract(int **set_var, const int *remove);
/* Sorts, drops negative values and repeats; a changed array is replaced by
** one of exactly the new count. The count. */
VYR_EXPORT int int_xar_sort_unique(int **arr_var);
VYR_EXPORT void int_set_intersection(const int *a, const int *b, int **result_var);
VYR_EXPORT int int_sets_intersect(const int *a, const int *b);

/* Merges ascending values into an ascending double xar, dropping those
** within the tolerance of an element; the new count. */
VYR_EXPORT int double_set_merge_tol(double **set_var, const double *values, int n, double tolerance);

/* The level list: set up once per process; before that, and for unknown
** keys, nothing is known, every level is free and nothing changes. */
VYR_EXPORT void level_list_init(const int *keys, int count);
VYR_EXPORT int level_index(int key);
VYR_EXPORT int level_distance(int a, int b);
VYR_EXPORT int level_is_last(int key);
VYR_EXPORT int level_is_known(int key);
VYR_EXPORT int level_is_free(int key);
VYR_EXPORT void level_enter(int key);
VYR_EXPORT void level_leave(int key);

VYR_END_C
