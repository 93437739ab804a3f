/*
** Straight lines against axis-aligned boxes, rectangles and quadrilaterals,
** and the closest points of two lines. A line is a point p and a direction d;
** its points are p + t d. Planar routines read only x and y of their points,
** so the 24-byte points of polygon arrays pass unchanged. Statuses are those
** of numerics/numdefs.h: 41 no intersection, 18 parallel lines, 10 a failed
** solve; the two-line parameters pass the linear solver's status on.
*/
#pragma once

#include "numerics/numdefs.h"
#include "numerics/numoutline.h"
#include "numerics/numvect.h"
#include "platform/vyrexport.h"

struct line3 {
    vect3 p, d;
};
static_assert(sizeof(line3) == 6 * sizeof(double));

VYR_BEGIN_C

/* The parameter interval of the line inside the box with corners a and b (in
** any order), widest axis of d first; a miss by less than 1e-9 |b - a| counts
** as a touch. 0, or 41 for a miss or a direction shorter than 1e-9 on its
** widest axis. t0 <= t1; either output may be null. */
int clip_line_to_box(const line3 *line, const vect3 *a, const vect3 *b, double *t0, double *t1);
/* The same in x and y; first sets z of the line's point and direction and of
** both corners to 0 in the caller's records. */
int clip_line_to_rect_2d(line3 *line, vect3 *a, vect3 *b, double *t0, double *t1);
/* The parameters where the line crosses the first two faces of the closed box
** it meets: 1 with t0 <= t1, else 0 with the outputs untouched. */
int line_box_entry_exit(const line3 *line, const outline *box, double *t0, double *t1);
/* The fractions along s..e where the segment crosses the faces of the box
** (within 1e-9 of it), ascending; parameters closer than 1e-9 count once.
** Returns how many count: 0, 1 or 2. */
int segment_box_crossings(const vect3 *s, const vect3 *e, const vect3 *box_min, const vect3 *box_max, double out[2]);
/* Both a and b strictly inside the range r0..r1 (any order) widened by 1e-9. */
bool values_inside_range(double a, double b, double r0, double r1);

/* The parameters of the closest points of two lines with unit directions;
** the solver's status (0, or 1 when a pivot is at most tol, the lines then
** parallel within it), the outputs written only on success. */
int closest_line_params_tol(const line3 *l1, const line3 *l2, double *t1, double *t2, double tol);
/* With tolerance 1e-4 and 1.96e-6. */
int closest_line_params(const line3 *l1, const line3 *l2, double *t1, double *t2);
int closest_line_params_fine(const line3 *l1, const line3 *l2, double *t1, double *t2);
/* p0 + t0 d0 = p1 + t1 d1 in the plane (two doubles each): out gets t0, t1
** on success; the solver's status. */
int intersect_lines_2d(const double *p0, const double *d0, const double *p1, const double *d1, double out[2]);
/* The common perpendicular of two lines with unit directions: the feet on
** each line, their parameters, the distance and the unit normal pointing
** from line 1 towards line 2. 0; 18 for lines within 1e-4 of parallel, with
** their distance and the unnormalised normal; 10 when the feet cannot be
** solved. Every output may be null. */
int common_perpendicular(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2, vect3 *foot1, vect3 *foot2,
                         double params[2], double *dist, vect3 *normal);
/* The parameters of the line (unit direction) where it crosses the first two
** edges of the quadrilateral q[0..3] it meets, t0 <= t1; 0, or 41 when it
** meets fewer than two. */
int line_quad_interval(const line3 *line, const vect3 q[4], double *t0, double *t1);
/* The same in the plane: z of the line's point and direction is set to 0 in
** the caller's record. */
int line_quad_interval_2d(line3 *line, const vect3 q[4], double *t0, double *t1);
/* 1 when the corners of the rectangle rmin..rmax (x, y read) grown by h on
** every side lie on both sides of the line in the plane, a corner on the
** line counting with those to its right (n . (corner - p) >= 0 for
** n = (d.y, -d.x)); else 0, so 0 for a zero direction. */
int line_splits_rect_2d(const line3 *line, const double *rmin, const double *rmax, double h);

VYR_END_C
