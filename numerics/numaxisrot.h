/*
** Rotations about an arbitrary axis: the 3x3 matrix (row-major, applied to
** column vectors), applied to a vector, a point or a whole frame, or as a
** transform of its own; the signed angle of two directions about an axis,
** the three angles that relate two orientations for an axis order, and the
** tangents from a point to a circle and between two coplanar circles.
** Positive angles turn by the right-hand rule about the axis direction. An
** axis shorter than 1e-9 (or null) counts as zero: its rotation is cos times
** the identity. Outputs may be inputs.
*/
#pragma once

#include "numerics/numdefs.h"
#include "numerics/numvect.h"
#include "numerics/numxform.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* out = c I + (1 - c) n n' + s [n]x for the normalised axis n; 0. */
int rotation_matrix(const vect3 *axis, double s, double c, matrix3 out);
/* out = R(axis, angle) v */
void rotate_vector_about_axis(double angle, const vect3 *axis, const vect3 *v, vect3 *out);
/* p turned by angle about the line through o along a; 0. */
int rotate_point_about_axis(const vect3 *o, const vect3 *a, double angle, const vect3 *p, vect3 *out);
/* The frame f (null: the identity) turned about the line through o along a:
** each axis by the rotation, the origin about the line; 0. */
int rotate_frame_about_axis(const transform *f, const vect3 *o, const vect3 *a, double s, double c, transform *out);
int rotate_frame_about_axis_angle(const transform *f, const vect3 *o, const vect3 *a, double angle, transform *out);
/* The rotation about the line through o (null: the origin) along a as a
** transform; returns 1. */
int rotation_frame(const vect3 *o, const vect3 *a, double s, double c, transform *out);
/* For unit a, u, v: acos(u . v), negated unless turning u by it about a
** lands on v's direction. */
double signed_angle_about_axis(const vect3 *a, const vect3 *u, const vect3 *v);
/* The three angles relating the orientation p to q (axes the columns) for
** the axis order (order[0], order[1], order[2]). */
void frame_angles(const matrix3 p, const matrix3 q, const int order[3], double out[3]);
/* centre + sigma rho d turned by phi about the normal through the centre; 0. */
int circle_point_at_angle(const vect3 *centre, const vect3 *normal, double rho, double phi, const vect3 *d,
                          double sigma, vect3 *out);
/* The tangent points from q to the circle (centre m, unit normal n, radius
** rho): 0, 1 (q on the circle within tol) or 2. m is moved into the plane
** through q. */
int point_circle_tangents(const vect3 *q, vect3 *m, const vect3 *n, double rho, double tol, vect3 out[2]);
/* The common tangents of two coplanar circles as pairs of touching points,
** out1[k] on circle 1 and out2[k] on circle 2: outer tangents first, then
** inner ones or the point where the circles touch. The number of pairs: 0
** (normals not parallel, a zero radius, a common centre, one circle inside
** the other), 1 touching inside, 2 intersecting, 3 touching outside, 4
** apart. m2 is moved into circle 1's plane. */
int circle_circle_tangents(const vect3 *m1, const vect3 *n1, double rho1, vect3 *m2, const vect3 *n2, double rho2,
                           vect3 out1[4], vect3 out2[4]);

VYR_END_C
