/*
** Singular value decomposition of an m x n matrix (m >= n) by Householder
** reduction to bidiagonal form and implicitly shifted QR sweeps. Matrices
** are row-major doubles (entry (i, j) of an r x c matrix at i*c + j).
*/
#pragma once

#include "numerics/numdefs.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* A = U diag(w) V': U overwrites A (m x n), w gets the n singular values
** (non-negative, unsorted) and V the n x n matrix. Entries below 1e-12 of
** the largest magnitude count as zeros from the start. 0; 24 when m < n
** (nothing written); 26 when a split or a shift degenerates (a NaN entry
** ends there); 33 when a value does not converge in 30 passes. */
int singular_value_decomposition(double *a, int m, int n, double *w, double *v);
/* The host switches "should_stabilize_sign" and "should_zero_out": looked
** up once per process, each on when unbound or when its function answers
** non-zero. Either out may be null. */
void svd_host_switches(int *stabilize, int *zero_out);

VYR_END_C
