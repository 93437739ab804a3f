/*
** Splitting a self-crossing closed polyline into simple loops, and the two
** planar segment-intersection tests it and other callers use. Points are
** vect3; the intersection tests read x and y only. Segment parameters s (on
** a0..a1) and t (on b0..b1) run from 0 at the start to 1 at the end.
*/
#pragma once

#include "numerics/numvect.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* *polyline_var is an xar of points (closed in place by a copy of its first
** point when its ends differ in x or y by more than 1e-9); *loops_var gets a
** new xar of xar pointers, one loop of points each, the first loop made from
** a copy of the polyline. The number of loops; 0 for a missing result
** address or an empty polyline, reported as "bad inputs". */
int extract_polyline_loops(vect3 **polyline_var, vect3 ***loops_var);

/* 1 when the segments meet within tol, with s and t (both may be null):
** crossing lines by their determinant; nearly parallel ones by the end that
** lies on the other segment (b1, b0, a1, then a0); two degenerate segments
** at one point give (0.5, 0.5). */
int segments_intersect_2d(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1, double *s, double *t,
                          double tol);
int segments_intersect_2d_default(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1, double *s,
                                  double *t);
int segments_intersect_2d_test(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1);

/* 1 when the segments come within tol of each other, measured along them:
** the boxes widened by about tol/2 must overlap and each parameter may leave
** [0, 1] by tol over its segment's length. */
int segments_touch_2d(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1, double *s, double *t,
                      double tol);
int segments_touch_2d_default(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1, double *s, double *t);
int segments_touch_2d_test(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1);

VYR_END_C
