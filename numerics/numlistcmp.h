/*
** Comparisons of two xar lists through caller callbacks: as unordered
** collections (every element of each list has a match in the other) or in
** order, and two small comparisons for ints and int pairs. A list holds
** pointers to its elements (element size 0, xars of pointers) or the
** elements themselves (element size > 0). Null lists and null elements
** compare by check_pointers: 0 both null, 1 only the first set, -1 only the
** second. Callbacks answer 0 for equal; a skip callback answers non-zero for
** an element to ignore.
*/
#pragma once

#include "platform/vyrexport.h"

typedef int (*list_cmp_fn)(const void *x, const void *y, void *user);
typedef int (*list_skip_fn)(const void *x, void *user);

struct list_set_cmp_rec {
    const void *a; /* the lists (xars) */
    const void *b;
    int element_size;  /* 0: lists of pointers */
    list_cmp_fn match; /* optional: the first y it accepts decides */
    list_cmp_fn compare;
    list_skip_fn skip; /* optional */
    void *user;
};

VYR_BEGIN_C

/* 0 when equal as sets; 1 when a has an element unmatched in b, else -1
** when b has one unmatched in a; count(a) - count(b) for element lists of
** different lengths without a skip callback. */
int compare_lists_as_sets_ex(const list_set_cmp_rec *rec);
int compare_lists_as_sets(const void *a, const void *b, int element_size, list_cmp_fn compare, list_skip_fn skip);
/* Int xars compared as sets. The comparison is quadratic in the lengths. */
int compare_int_lists_as_sets(const int *a, const int *b);
/* 1 when some element of x (nx of them) has no match in y, else 0. An x is
** matched by the first y the match callback accepts when one is given (then
** compare decides), else by the first y compare finds equal. */
int list_has_unmatched(const void *x, int nx, const void *y, int ny, int element_size, list_cmp_fn match,
                       list_cmp_fn compare, list_skip_fn skip, void *user);
/* Lists of pointers in order: a non-null entry beyond the shorter length
** decides (1 a longer, -1 b longer), else the first non-zero comparison. */
int compare_lists_pairwise(const void *a, const void *b, list_cmp_fn compare);
/* The ordering of a[1], then a[0]. */
int compare_int_pairs(const int *a, const int *b);

VYR_END_C

/* *a - *b (its sign when the difference overflows). C++ linkage: the core's
** compare_ints(int, int) holds the C name. */
int compare_ints(const int *a, const int *b);
