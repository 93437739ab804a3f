/*
** Tridiagonal systems over a grid of entries: one system per grid line, all
** with the same matrix, eliminated once per call and applied to every
** component of every line in place. The grid holds count_i x count_j
** entries of ncomp doubles, entry (i, j) at double (j*count_i + i)*ncomp.
** With along_first set a system runs along i (count_i variables, one per
** j), otherwise along j. Row r reads A[r] x[r-1] + B[r] x[r] + C[r] x[r+1];
** the closed form (open 0) adds A[0] at the last column of row 0 and, from
** four variables on, C[N-1] at column 1 of the last row. The coefficient
** arrays are overwritten with elimination intermediates.
*/
#pragma once

#include "numerics/numdefs.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 0; 30 for a zero pivot (the coefficients, and the grid in the closed
** form, then partly transformed); 26 for the closed form with fewer than
** three variables or a negative count, nothing changed. */
int solve_tridiag_grid(int count_i, int count_j, int ncomp, double *A, double *B, double *C, int along_first, int open,
                       double *grid);
/* The same on a har (given by the address of its variable) of entries of
** ncomp doubles, entry (i, j) being element j*count_i + i; also 26 when the
** har's element size is not ncomp doubles or it holds too few entries. */
int solve_tridiag_grid_har(int count_i, int count_j, int ncomp, double *A, double *B, double *C, int along_first,
                           int open, void *har);

VYR_END_C
