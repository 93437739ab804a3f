/*
** Sorting and searching built on the core's pointer quicksort: elements are
** sorted in place by sorting their addresses and then moving the elements
** into that order; har arrays, whose slots lie in several chunks, are
** sorted by a quicksort that reaches its slots through an accessor.
**
** A har's chunk size is taken to be the count of its first chunk: slot i
** lies in chunk i / size at offset i % size. Har arguments, like the core's
** own har functions, are the address of the caller's har variable.
**
** Comparators return negative when the first argument sorts first.
*/
#pragma once

#include "basictk/rtlcore/ptrsort.h"
#include "platform/vyrexport.h"

/* Over the addresses of two elements. */
typedef int (*elem_cmp_fn)(const void *a, const void *b);
typedef int (*elem_cmp_data_fn)(const void *a, const void *b, void *data);
/* Over two 4-byte element values. */
typedef int (*value_cmp_fn)(int x, int y);
typedef int (*value_cmp_data_fn)(int x, int y, void *data);
/* Over two pointers held in slots. */
typedef int (*ptr_cmp_fn)(const void *a, const void *b);
/* The address of slot i of the sequence being sorted. */
typedef void **(*slot_access_fn)(int i);
/* cmp(data, value) of sorted_value_addresses_find. */
typedef int (*value_key_cmp_fn)(void *data, int value);

VYR_BEGIN_C

VYR_EXPORT void sort_elements_with_data(int n, elem_cmp_data_fn cmp, void *base, int size, void *data);
VYR_EXPORT void sort_elements(int n, elem_cmp_fn cmp, void *base, int size);
/* Elements that compare equal keep their order; a missing comparator ends
** the process (dbg_raise_error). */
VYR_EXPORT void sort_elements_stable_with_data(int n, elem_cmp_data_fn cmp, void *base, int size, void *data);
VYR_EXPORT void sort_elements_stable(int n, elem_cmp_fn cmp, void *base, int size);
/* Stable sort of n 4-byte values, cmp(a, b, null). */
VYR_EXPORT void sort_ints_stable(int n, value_cmp_data_fn cmp, int *base);
VYR_EXPORT void sort_doubles(int n, double *base);

/* Points are three doubles. With an address array the points stay in place
** and the array receives their addresses in order. */
VYR_EXPORT void sort_points(int n, double *base, double **addresses, double tolerance);
/* -1, 0 or 1 coordinate by coordinate (x, y, z), values within the
** tolerance (null: 0) counting as equal. */
VYR_EXPORT int point_compare(void *a, void *b, void *tolerance);
VYR_EXPORT int point_compare_tol(const double *a, const double *b, double tolerance);

/* Sorts the pointer xar arr (n elements); *index_var (may be null) gets an
** int xar whose element i is the former position of the pointer now at i.
** Uses process-wide state: one thread at a time. */
VYR_EXPORT void sort_pointers_with_index(int n, ptr_cmp_fn cmp, void **arr, int **index_var);
/* With a null first argument installs b as the comparator (null removes it);
** else compares two (position, pointer) pairs with the installed one. */
VYR_EXPORT int with_index_ptr_compare_func(void *a, void *b, void *unused);

/* *addresses_var becomes a pointer xar of the n values' addresses, ordered by
** their values. */
VYR_EXPORT void sort_value_addresses(int n, value_cmp_fn cmp, int *base, int ***addresses_var);
/* The index in base of a value equal to data, or -1. */
VYR_EXPORT int sorted_value_addresses_find(int n, value_key_cmp_fn cmp, void *data, const int *base,
                                           int *const *addresses);

VYR_EXPORT void sort_slots(int n, ptr_cmp_fn cmp, slot_access_fn slot);
/* Inclusive range; ranges of at most 9 slots by a stable insertion. */
VYR_EXPORT void sort_slots_range(int first, int last, ptr_cmp_fn cmp, slot_access_fn slot);

VYR_EXPORT void har_sort_pointers(void *har_var, ptr_cmp_fn cmp);
/* As har_sort_pointers, for several threads sorting at once. */
VYR_EXPORT void har_sort_pointers_mt(void *har_var, ptr_cmp_fn cmp);
VYR_EXPORT void har_sort_elements(void *har_var, elem_cmp_fn cmp, int size);

/* 1 when found; the global index, chunk and offset of the element (the
** insertion place in a single chunk when absent). */
VYR_EXPORT int har_sorted_find(elem_cmp_fn cmp, const void *key, const void *har_var, int size, int *index, int *chunk,
                               int *offset);
/* The global index, or -1; chunk and offset (may be null) when found. */
VYR_EXPORT int har_sorted_index(elem_cmp_fn cmp, const void *key, const void *har_var, int size, int *chunk,
                                int *offset);

/* j with values[j] <= x < values[j + 1]; -1 below the first value or for no
** values, n - 1 above the last, n - 2 at the last. */
VYR_EXPORT int double_interval_find(int n, const double *values, double x);
/* Moves the first k of n elements behind the others; 1, or 0 when refused. */
VYR_EXPORT int array_rotate(void *base, int size, int k, int n);

VYR_END_C
