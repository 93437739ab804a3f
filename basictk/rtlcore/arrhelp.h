/*
** Array and swap helpers of the runtime base.
**
** A counted array is a base pointer, an element size and an `int` count the
** helpers update; the caller owns the storage and guarantees room for an
** insertion. Bad arguments are programming errors and stop the process
** through err_crash. The string duplicates live in string-family memory and
** go back through qmoStrFree.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Opens n elements at index (0..count), copies them from src (which must not
** lie in the area being moved) or zeroes them, and adds n to the count. */
void *arr_insert(void *base, unsigned size, int *count, int index, unsigned n, const void *src);
/* Copies the n elements at index to dst when given, closes the gap and takes
** n off the count. Returns the address of the element now at index. */
void *arr_delete(void *base, unsigned size, int *count, int index, int n, void *dst);

/* Swaps two disjoint areas 1000 bytes at a time; returns b. A size
** of 0 or less swaps nothing. */
void *swap_objects(void *a, void *b, int size);
double *swap_doubles(double *a, double *b);
int *swap_ints(int *a, int *b);
void **swap_pointers(void **a, void **b);

/* Copies in qmoStrAlloc memory; null for a null text or when memory is short. */
VYR_EXPORT char *qmo_strdup(const char *text);
VYR_EXPORT char16_t *qmo_wcsdup(const char16_t *text);

/* A line on the toolkit's standard output through its stream record. */
VYR_EXPORT int qmo_puts(const char *text);
VYR_EXPORT int qmo_putws(const char16_t *text);

VYR_END_C
