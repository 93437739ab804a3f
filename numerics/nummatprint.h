/*
** Print-outs of row-major matrices for debugging: each entry in the given
** printf format (default "%9g" for doubles, "%d" for ints), three blanks
** between columns, a new line after each row.
*/
#pragma once

#include "platform/vyrexport.h"

struct pfa_file;

VYR_BEGIN_C

/* Into an open file record; a null or empty fmt takes the default. */
void print_matrix(pfa_file *f, const double *m, int r, int c, const char *fmt);
void print_int_matrix(pfa_file *f, const int *m, int r, int c, const char *fmt);
/* To the shared standard-output record. */
void print_matrix_stdout(const double *m, int r, int c);
/* Replaces "matrix.dat" in the current directory with the print-out: it is
** written under a new name beside it and renamed over it when complete, so
** an existing link of that name is replaced, never followed. */
void print_matrix_file(const double *m, int r, int c);

VYR_END_C
