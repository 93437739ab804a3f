/*
** Dense matrices of doubles, row-major with explicit dimensions (entry (i, j)
** of an r x c matrix at i*c + j): products, transposes, determinants of
** minors by cofactor expansion, the best-conditioned minor, a
** positive-definiteness test and a report of how far rows are from
** orthonormal. The cofactor expansion costs about n! products: it serves
** small matrices only.
*/
#pragma once

#include "numerics/numdefs.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* out (r x c) = a (r x m) b (m x c), each entry summed over k in order; out
** must not overlap a or b. */
void multiply_matrices(int r, int m, int c, const double *a, const double *b, double *out);
/* out (c x r) = the transpose of a (r x c); out must not overlap a. */
void transpose_matrix(int r, int c, const double *a, double *out);
/* The determinant of the minor of the n x n matrix m whose rows and columns
** are marked active (1) in the masks; a null mask marks all n. Masks whose
** active rows cannot match their active columns give 1 (noted on the trace
** output in a debug run). */
double determ_fcn(int n, const double *m, const int *rows, const int *cols);
double determinant(int n, const double *m);
/* With row removed, the column whose removal leaves the minor of largest
** magnitude (the earliest on ties): 0 with *col_out set when that magnitude
** is at least tol, else 10. For n = 1, 0 and column 0 when |m[0]| > tol. */
int best_minor_column(int n, const double *m, int row, int *col_out, double tol);
/* 1 when the symmetric part of m has a trace above tol and every leading
** minor at least tol, else 0. */
int is_positive_definite(const double *m, int n, double tol);
/* Notes (in a debug run) the largest deviation of the rows' products from 1
** on the diagonal and from 0 off it when either exceeds 1e-9; returns 0. */
int check_orthonormal_rows(int r, int c, const double *m);

VYR_END_C
