/*
** Sorting arrays of pointers in place: a quicksort over ranges of ten or
** more elements (middle element as pivot, recursion on the smaller side
** only, so the depth stays logarithmic), insertion sort below that. Not
** stable. The comparison gets the two pointers and the caller's data;
** a result below 0 puts the first before the second.
*/
#pragma once

#include "platform/vyrexport.h"

typedef int (*sort_compare_fn)(void *a, void *b, void *data);

VYR_BEGIN_C

void sort_pointers(int n, sort_compare_fn compare, void **array);
void sort_pointers_with_data(int n, sort_compare_fn compare, void **array, void *data);
/* The inclusive index range low..high. */
void quick_sort(int low, int high, sort_compare_fn compare, void **array);
void quick_sort_with_data(int low, int high, sort_compare_fn compare, void **array, void *data);

VYR_END_C
