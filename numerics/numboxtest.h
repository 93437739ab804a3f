/*
** Small tests and constructions on axis-aligned boxes and 1-D intervals:
** point-in-box tests with and without tolerance, box overlap and
** intersection in x and y, the box of a point list, the corners of a box,
** clipping a box by a plane, and merging intervals that abut. Routines named
** 2-D or xy read only x and y of an outline or a point (points as two
** doubles, or the first two of a vect3). Nothing here allocates or keeps
** state.
*/
#pragma once

#include "numerics/numoutline.h"
#include "numerics/numvect.h"
#include "numerics/numxform.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 when the segment a..b meets the box in x and y. */
int segment_meets_outline_2d(const double *a, const double *b, const outline *box);
/* 1 when the x and y ranges overlap; touching counts. */
int outlines_overlap_2d(const outline *a, const outline *b);
/* The x, y box of the points, z set to 0 (the empty box for none); 1. */
int outline_of_points_2d(int count, const vect3 *pts, outline *out);
/* The per-axis overlap into out, always written; 1 when x and y overlap with
** positive width, else 0. On z an empty overlap is not a failure: out's z
** range is then the gap between the two boxes. */
int intersect_outlines_2d(const outline *a, const outline *b, outline *out);

/* Inside or on the boundary up to the relative equality of doubles (the box
** taken in order per axis). */
int point_in_outline_2d_tol(const double *p, const outline *box);
int point_in_outline_tol(const vect3 *p, const outline *box);
/* 1 when p lies outside the closed box. */
int point_outside_outline(const vect3 *p, const outline *box);
/* Strictly inside the box widened by tol (x and y). */
int point_in_box2_tol(const box2 *box, const double *p, double tol);
int point_in_outline_xy_tol(const outline *box, const double *p, double tol);
/* Inside the closed box widened by tol (three axes). */
int point_near_outline(const outline *box, const vect3 *p, double tol);

/* Grow box by a point or a box; with init set, it becomes that point or box. */
void box2_add_point(box2 *box, const double *p, int init);
void box2_add_box(box2 *box, const box2 *other, int init);
/* Corner k takes x, y, z from the maximum where bits 0, 1, 2 of k are set. */
void outline_corners(const outline *box, vect3 corners[8]);
/* Shrinks box to the bounding box of its part where the frame's local z is
** below 1e-9 (null frame: the identity); 1, or 0 with box unchanged when no
** part of it lies there. */
int clip_outline_by_plane(outline *box, const transform *frame);
/* Where p0..p1's line meets the frame's x-y plane, exactly in the plane; 1,
** or 0 with out untouched when the segment's z extent is at most 1e-4. */
int segment_plane_point(const transform *frame, const vect3 *p0, const vect3 *p1, vect3 *out);

/* Merge two ordered intervals that abut within tol (1e-9 for the first):
** out (may be null) gets their union; 0, or 41 when they leave a gap or
** overlap by more than tol. */
int merge_abutting_intervals(const double *p, const double *q, double *out);
int merge_abutting_intervals_tol(const double *p, const double *q, double *out, double tol);
/* The same for intervals given in either order; the union comes back in p's
** direction. */
int merge_abutting_ranges(const double *p, const double *q, double *out, double tol);

void midpoint_2d(const double *a, const double *b, double *out);

VYR_END_C
