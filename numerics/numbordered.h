/*
** Small dense solves of fitting code: the minimum-norm vector meeting a set
** of linear constraints, the same with the norm measured across a
** direction, and a tridiagonal system whose first and last equations are
** full rows, as spline end conditions give. Matrices are row-major.
*/
#pragma once

#include "numerics/numdefs.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The y (m) of least length with A'y = b, A m x n, through the normal
** equations; norm (may be null) gets |y|. 0, or solve_linear_system's
** status with y untouched. */
int min_norm_by_normal_equations(int m, int n, const double *A, const double *b, double *y, double *norm);
/* The y (m) with A'y = b whose part across the direction u is shortest. u
** is normalised in place unless its squared length is at most 1e-9 (then
** used as given). residual (may be null) gets the length of y across u. 0,
** or solve_linear_system's status with y untouched. */
int min_norm_across_direction(int m, int n, const double *A, const double *b, double *u, double *y, double *residual);
/* Solves, on a grid laid out as for solve_tridiag_grid, the system whose
** inner rows r (0 < r < N-1) read l[r] x[r-1] + d[r] x[r] + c[r] x[r+1] and
** whose first and last rows are the full rows f and g (N entries each).
** All five arrays are overwritten. 0; 30 for a zero pivot; 26 for fewer
** than two variables or a negative count. */
int bordered_tridiagonal_solve(int count_i, int count_j, int ncomp, int along_first, double *l, double *d, double *c,
                               double *f, double *g, double *grid);

VYR_END_C
