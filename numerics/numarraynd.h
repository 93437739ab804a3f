/*
** Storage helpers of the numerics: n-dimensional arrays addressed through
** pointer tables (a[i][j][k] on a block sized at run time) kept in one
** getmem block and released with one rlsmem, integer grids kept in an xar,
** and in-place reorderings of row-major arrays of fixed-size elements.
**
** Array block layout: the pointer tables first (d0 pointers into the second
** level, d0*d1 into the third, ..., d0*...*d(k-2) into the data rows), P
** pointers taking T = P * sizeof(void *) bytes (8 when P is 0), then the
** data unless the caller supplies it.
*/
#pragma once

#include "numerics/numdefs.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The block, or null when k <= 0, a dimension or s is negative, the sizes
** overflow, or memory is short. With data the block holds the tables alone
** and row r of the last level lies at data + r * d(k-1) * s. For k = 1 the
** block itself is the array. */
void *alloc_array_nd(const int *dims, int k, int s, void *data);
void *alloc_array_dims(const int *dims, int k, int s);
void *alloc_array3_at(int d0, int d1, int d2, int s, void *data);
void *alloc_array3(int d0, int d1, int d2, int s);
void *alloc_array2_at(int d0, int d1, int s, void *data);
void *alloc_array2(int d0, int d1, int s);

/* An int xar holding a, b and the a x b entries (entry (i, j) at element
** i*a + j + 2), created when *grid_var is null, else resized in place, every
** entry set to value. Stores and returns the grid; null (the variable
** untouched) for a negative size or a count an xar cannot hold. */
int *alloc_int_grid(int **grid_var, int a, int b, int value);
/* No bounds test. */
int int_grid_get(const int *grid, int i, int j);
void int_grid_set(int *grid, int i, int j, int value);

/* dst (cols x rows) = the transpose of src (rows x cols); they must not
** overlap. Returns rows. */
int transpose_elements(int rows, int cols, int size, const void *src, void *dst);
/* Reverses each row in place; returns rows. */
int flip_rows(int rows, int cols, int size, void *data);
/* Reverses each column in place; returns cols. */
int flip_columns(int rows, int cols, int size, void *data);

VYR_END_C
