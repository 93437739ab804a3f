/*
** Binomial coefficients as doubles, served from a table built once for the
** process, and the re-expansion of a polynomial about a shifted origin (the
** coefficients of P(t + x) from those of P(t)) in one and two variables.
*/
#pragma once

#include "platform/vyrexport.h"

enum {
    /* The table holds C(n, k) for n = 4 .. 30 and k = 2 .. n - 2, row by
    ** row; the rest follows from the edge values and the row sums. */
    BINOMIAL_TABLE_TOP_ROW = 30,
    BINOMIAL_TABLE_SIZE = 378
};

VYR_BEGIN_C

/* C(n, k); 0 for k > n or k < 0. Rows above the table are summed from it,
** in the same order as the recurrence C(n-1, k) + C(n-1, k-1). */
double binomial(int n, int k);
/* Creates the table in *table (an xar of doubles) and fills it. */
void binomial_table_build(double **table);
/* out[j] = sum over k >= j of C(k, j) x^(k-j) c[k], for a coefficients in
** ascending powers; out may be c. A shift below 1e-9 copies. */
void poly_shift(const double *c, int a, double x, double *out);
/* The same in two variables: c holds a x b coefficients, the one of
** u^i v^j at c[j * a + i] (the powers of u vary fastest), and out receives
** those of P(u + x, v + y) in the same layout; out may be c. */
void poly_shift_2d(const double *c, int a, int b, double x, double y, double *out);

VYR_END_C
