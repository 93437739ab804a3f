/*
** Dense least squares and factorisations on row-major doubles (entry (i, j)
** of an r x c matrix at i*c + j): Cholesky factorisation and its solves,
** weighted least squares from per-sample gradient rows, least squares
** through the normal equations with a Gram product that skips each row's
** zero ends, null-space bases by elimination, and modified Gram-Schmidt.
*/
#pragma once

#include "numerics/numdefs.h"
#include "platform/vyrexport.h"

/* Fills the n doubles of g with the gradient row of the sample at sample;
** any non-zero result ends the fit with that code. */
typedef int (*num_sample_row_fn)(void *user, const void *sample, double *g);

VYR_BEGIN_C

/* A (n x n, symmetric) becomes R with A = R'R, R kept in the upper triangle
** and mirrored into the lower. 0, or the 1-based number of the first pivot
** below 1e-18 (or NaN), A then partly factored. */
int cholesky_factor(int n, double *a);
/* Solves R'R x = b with R from cholesky_factor; x may be b. Returns 0. */
int cholesky_solve(int n, const double *r, const double *b, double *x);
/* cholesky_factor's result; x solved only when it is 0. */
int cholesky_factor_solve(int n, double *a, const double *b, double *x);
/* Minimises the sum over the samples q of w[q] (g_q . x - r[q])^2, g_q the
** row the callback gives for the sample at base + 8*q*stride bytes (w null:
** all weights 1). 0, the callback's code, or cholesky_factor's failure. */
int weighted_normal_equations_fit(int n_samples, const void *base, int stride, const double *r, const double *w, int n,
                                  num_sample_row_fn row, void *user, double *x);
/* The least-squares solution of A x = b (A m x n) through the normal
** equations: 0, 1 when they are singular (pivot tolerance 1e-7), 100 when
** m < n. The _work form takes At (n x m) and G (n x n) as scratch. */
int least_squares_normal(int m, int n, const double *a, const double *b, double *x);
int least_squares_normal_work(int m, int n, const double *a, const double *b, double *at, double *g, double *x);
/* G (n x n) = At At' for At of n rows of length m, summing each entry only
** over the columns where both rows can be non-zero. */
void banded_gram_matrix(int n, int m, const double *at, double *g);
/* Reduces A (m x n) in place and writes a basis of its null space, one
** vector of n doubles for each column without a pivot (room for n vectors):
** that column 1, the other free columns 0. Returns the number of vectors,
** n minus the rank found; -1 when memory is exhausted. */
int null_space_basis(int m, int n, double *a, double *basis);
/* Orthonormalises the vectors v[start .. end-1] (of dim doubles) against
** v[0 .. start-1], taken as orthonormal, and each other: a vector longer
** than tol after the projections is normalised into the next slot, the
** others are dropped. Returns the number of orthonormal vectors; kept (an
** xar of int, may be null, created when *kept is null) gets the indices of
** the vectors kept. gram_schmidt uses tol 1e-9 and no list. */
int gram_schmidt(int dim, int end, int start, double **v);
int gram_schmidt_tol(int dim, int end, int start, double **v, double tol, int **kept);

VYR_END_C
