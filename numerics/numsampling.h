/*
** Adaptive sampling: a list of parameter values (or a grid of two lists) is
** evaluated, judged as a whole and cell by cell, and the callbacks propose
** the next list, until they propose nothing. The callbacks answer 0 to go
** on; any other code ends the run with it. In one dimension the y
** arguments are null and zero.
*/
#pragma once

#include "platform/vyrexport.h"

/* One sample: y is null in one dimension. */
typedef int (*sampling_eval_fn)(int tag, double x, const double *y);
/* The whole list or grid. */
typedef int (*sampling_whole_fn)(void *ctx, int tag, const double *xs, int nx, const double *ys, int ny);
/* One cell [x0, x1] (x [y0, y1]); proposals are appended to the xar lists
** *new_x and, in two dimensions, *new_y (new_y is null in one). */
typedef int (*sampling_cell_fn)(void *ctx, int tag, double x0, double x1, double y0, double y1, double **new_x,
                                double **new_y);
/* From the samples and the proposals (xar lists) the next samples, appended
** to *out_x and, in two dimensions, *out_y. */
typedef int (*sampling_next_fn)(void *ctx, int tag, const double *xs, int nx, const double *ys, int ny,
                                const double *new_x, const double *new_y, double **out_x, double **out_y);

VYR_BEGIN_C

/* One pass (two-dimensional when ny > 0): 0 or a callback's code; 26 for a
** missing callback. */
int adaptive_sampling_pass(void *ctx, int tag, const double *xs, int nx, const double *ys, int ny,
                           sampling_eval_fn eval, sampling_whole_fn whole, sampling_cell_fn cell, sampling_next_fn next,
                           double **out_x, double **out_y);
/* Passes until one proposes nothing: 0, a callback's code, or 33 when
** max_passes further passes (20 when negative) did not suffice. */
int adaptive_sampling(void *ctx, int tag, const double *xs, int nx, const double *ys, int ny, sampling_eval_fn eval,
                      sampling_whole_fn whole, sampling_cell_fn cell, sampling_next_fn next, int max_passes);

VYR_END_C
