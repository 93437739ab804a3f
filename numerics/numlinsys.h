/*
** Dense linear systems: Gaussian elimination with partial pivoting over a
** row-pointer table for k right-hand sides at once, and the solver of n - 1
** linear equations with one equation that also carries a quadratic term.
** Matrices are n x n doubles, row-major; right-hand sides are k vectors of n
** doubles one after the other (vector c at element c*n).
*/
#pragma once

#include "numerics/numdefs.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Solves A X = B in place: A is reduced (its rows stay where they are, only
** the pointer table is permuted) and the right-hand sides become the
** solutions. A pivot of magnitude at most tol, or a NaN pivot, fails; with a
** bound, so does a solution component that would reach it. 0 solved (sign
** +-1, the determinant's), 1 failed (sign 0). sign and bound may be null. */
int gauss_solve(int n, int k, double *a, double *b, double tol, int *sign, const double *bound);
int gauss_solve_multi(int n, int k, double *a, double *b, double tol);
int gauss_solve_multi_sign(int n, int k, double *a, double *b, double tol, int *sign);
/* One right-hand side, overwritten by the solution: 0, or 1 when a pivot is
** at most 1e-4 (tol for the others). */
int solve_linear_system(int n, double *a, double *b);
int solve_linear_system_tol(int n, double *a, double *b, double tol);
int solve_linear_system_sign(int n, double *a, double *b, double tol, int *sign);

/* Solves A_i x = b_i for every equation i but one, e, and
** A_e x + x'Qx = b_e. The control array holds the number of quadratic
** equations (must be 1), e, and the free variable (-1 to choose it; an index
** outside the variables is written back as -1, and so is a given one that
** fails). Flags: bit 0 takes a nearly double root as one, bit 1 puts a much
** shorter second solution first. b receives the first solution and x2 the
** second; *nsol the number found. 0; 13 for a bad control array (nothing
** written); 10 when the linear part is singular; 10 with nsol 1 and b the
** point of the solution line nearest the origin when the quadratic
** degenerates. A and Q are left alone. */
int solvequad_sys(int n, const double *a, double *b, double tol, double *x2, int *ctl, const double *q, int *nsol,
                  int flags);
int solvequad_sys_default(int n, const double *a, double *b, double tol, double *x2, int *ctl, const double *q,
                          int *nsol);

VYR_END_C
