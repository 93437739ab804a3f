/*
** Binary searches over pointer arrays, record arrays and doubles. Every
** search probes mid = (lo + hi) / 2 and stops on the first equal element, so
** with duplicates any one of them may be the match. The position is the
** match, or the insertion point that keeps the array sorted.
*/
#pragma once

#include "platform/vyrexport.h"

/* Comparisons return negative when the key sorts before the element. */
typedef int (*bsearch_ptr_cmp_fn)(const void *key, const void *element);
typedef int (*bsearch_rec_cmp_fn)(const void *key, const void *element, void *extra);
typedef int (*bsearch_index_cmp_fn)(void *user_data, const void *element);

struct bsearch_doubles_rec {
    int count;
    const double *base;
    double key;
    double tolerance; /* raised to 1e-9 when below */
    int position;     /* out */
};

VYR_BEGIN_C

/* 1 when found; *position (may be null) receives the match or insertion point. */
VYR_EXPORT int bsearch_ptrs(int count, bsearch_ptr_cmp_fn compare, const void *key, void *const *array, int *position);
VYR_EXPORT int bsearch_ptr_index(int count, bsearch_ptr_cmp_fn compare, const void *key, void *const *array);
VYR_EXPORT int bsearch_records(int count, bsearch_rec_cmp_fn compare, int stride, const void *key, const void *base,
                               int *position, void *extra);
VYR_EXPORT int bsearch_records_pos(int count, bsearch_rec_cmp_fn compare, int stride, const void *key, const void *base,
                                   int *position);
VYR_EXPORT int bsearch_record_index(int count, bsearch_rec_cmp_fn compare, int stride, const void *key,
                                    const void *base);
VYR_EXPORT int bsearch_index(int count, bsearch_index_cmp_fn compare, void *user_data, const void *base, int stride);
VYR_EXPORT int bsearch_doubles_tol(bsearch_doubles_rec *rec);

VYR_EXPORT int compare_double_tol(double key, double element, double tolerance);
VYR_EXPORT int compare_doubles_1e9(double a, double b);
VYR_EXPORT int compare_unsigned(unsigned a, unsigned b);

VYR_END_C
