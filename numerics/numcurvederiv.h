/*
** Curve derivatives, interpolation and lines: the curvature of a curve from
** its first two derivatives (signed about a normal when one is given),
** four-node Lagrange interpolation of points with its derivative, and the
** foot and distance of a point with respect to a line or a segment.
*/
#pragma once

#include "numerics/numvect.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* |d2 perpendicular to d1| / |d1|^2 into *k_out (0 first). With the unit
** normal n, d2 loses its component along n and the curvature is negative
** when the curve turns clockwise about n. 30 when |d1|^2 < 1e-9, else 0. */
int curvature_from_derivs(const vect3 *d1, const vect3 *d2, const vect3 *n, double *k_out);
/* The cubic through four points of dim doubles each (point i at
** points[dim * i]) at the nodes t[0..3], evaluated at t with its derivative;
** either output may be null. Node differences whose products vanish within
** 1e-20 count as 1e-20. */
void lagrange_cubic(const double nodes[4], int dim, const double *points, double t, double *value_out,
                    double *deriv_out);
/* The foot of p on the line through base along dir: 0, or 3 with out
** untouched when dir is shorter than 1e-9. */
int foot_on_line(const vect3 *p, const vect3 *dir, const vect3 *base, vect3 *out);
/* The distance from p to the line through a and b; |p - a| when they
** coincide within a squared length of 1e-18. */
double point_line_dist_2pts(const vect3 *p, const vect3 *a, const vect3 *b);
/* The squared distance from p to the line through base along dir; |p -
** base|^2 when dir is null within a squared length of 1e-18. */
double point_line_dist_sq_dir(const vect3 *p, const vect3 *base, const vect3 *dir);
/* The foot of p on the line of the segment a-b, its parameter (0 at a, 1 at
** b) and the distance to it, each output optional; a segment shorter than
** 1e-9 gives a, 0.5 and |p - a|. 1 when the foot lies on the segment
** widened by tol at both ends, else 0. */
int foot_on_segment(const vect3 *p, const vect3 *a, const vect3 *b, double tol, vect3 *foot_out, double *dist_out,
                    double *t_out);

VYR_END_C
