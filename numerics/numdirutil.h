/*
** Small direction, projection and plane helpers: direction tests with fixed
** tolerances, projections onto planes and vectors, the angle of a view
** transform about z, polyline measures, the closest point of two lines, and
** equality tests of value arrays. Normalising is unit_vect's: a vector
** shorter than 1e-9 becomes zero. In the direction tests a null vector
** stands for the z axis, and so does a null orientation's third column.
*/
#pragma once

#include "numerics/numdefs.h"
#include "numerics/nummat4.h"
#include "numerics/numvect.h"
#include "numerics/numxform.h"
#include "platform/vyrexport.h"

/* Bound of |cos| of two frames' z axes taken as parallel. */
inline constexpr double NUM_COS_Z_AXES_PARALLEL = 0.9986;
/* Distance within which a point lies on a line for lines_coincide. */
inline constexpr double NUM_LINE_COINCIDE_DIST = 0.0001;

VYR_BEGIN_C

/* The angle in [0, 2pi) of the image of the x axis under m's 3x3 part (row
** vectors) in the xy plane; 0 when that image has no x and y. */
double frame_x_angle(const matrix4 *m);
/* 2 when |z| >= max(|x|, |y|), else 0 when |y| < |x|, else 1. */
int dominant_axis(const vect3 *v);
/* |a^ . b^| < 1e-9; a zero vector is perpendicular to everything. */
bool vectors_perpendicular(const vect3 *a, const vect3 *b);
/* The same, but false when either is shorter than 1e-9. */
bool vectors_perpendicular_guarded(const vect3 *a, const vect3 *b);
/* ||a^ . b^| - 1| < 1e-9: either sense. */
bool vectors_parallel(const vect3 *a, const vect3 *b);
/* |a^ . b^ - 1| < 1e-9. */
bool vectors_same_direction(const vect3 *a, const vect3 *b);
/* The sum of the distances of consecutive points; 0 for fewer than two. */
double polyline_length(const vect3 *points, int count);
/* The index of the point nearest p, the first on ties; -1 for count <= 0. */
int nearest_point_index(const vect3 *p, const vect3 *points, int count);
/* isvecpar(d1, d2) and p2 within 0.0001 of the line (p1, d1). */
bool lines_coincide(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2);
/* isvecpar(d1, d2), or |(d1 x d2) . (p2 - p1)| < tol. */
bool lines_coplanar(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2, double tol);
/* q moved along the unit normal n onto the plane through o; out may be q. */
void project_point_to_plane(const vect3 *q, const vect3 *n, const vect3 *o, vect3 *out);
void project_point_to_plane_in_place(const vect3 *o, const vect3 *n, vect3 *q);
/* q projected onto the xy plane of the frame (its third axis taken as unit;
** null: the identity): the world point and the point in the frame's own
** coordinates (by invert_transform_ortho), each output optional. 0, or 3
** with local_out untouched when the frame cannot be inverted. */
int project_point_to_frame_plane(const vect3 *q, const transform *frame, vect3 *world_out, vect3 *local_out);
/* v turned into the plane of the unit normal n, keeping its length: 0; out
** zero for a v shorter than 1e-9; 3 with out untouched when v lies along n
** (traced in debug runs). */
int rotate_onto_plane(const vect3 *v, const vect3 *n, vect3 *out);
/* out = s (|a| / |b|) b, s = 1 when a . b > 0, else -1. */
void scale_along(const vect3 *a, const vect3 *b, vect3 *out);
/* out = a - (a . b) b for a unit b. */
void remove_component(const vect3 *a, const vect3 *b, vect3 *out);
/* out = ((a . b) / (b . b)) b for a non-zero b. */
void project_onto_vector(const vect3 *a, const vect3 *b, vect3 *out);
/* The normalised third columns' |dot| > 0.9986. */
bool frames_z_axes_parallel(const matrix3 a, const matrix3 b);
/* (alpha, beta) with alpha e1 + beta e2 the part of w in the plane of e1 and
** e2. 1 with out zero when either is shorter than 1e-9; else the linear
** solver's status (pivot tolerance 1e-4), out zero when it fails. */
int coords_in_basis(const vect3 *e1, const vect3 *e2, const vect3 *w, double out[2]);
/* The rotation by angle about z through the origin. */
void rotation_about_z(double angle, transform *out);
/* v turned a quarter counter-clockwise, or clockwise; a null out turns v in
** place. */
void rotate_2d_ccw(vect2 *v, vect2 *out);
void rotate_2d_cw(vect2 *v, vect2 *out);
/* The point of the line (p1, d1) closest to the line (p2, d2). 0; 3 when a
** direction is shorter than 1e-9; the closest-line solver's status (lines
** parallel within 1e-4) with out untouched. */
int closest_point_of_lines(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2, vect3 *out);
/* doubles_nearly_equal at every index where both exceed 1e-13; the others
** are skipped. */
bool positive_values_nearly_equal(const double *a, const double *b, int count);
/* xars of doubles (ints): both null, or the same count and every pair within
** tol (equal); one null is unequal. */
bool double_xars_equal(const double *a, const double *b, double tol);
bool int_xars_equal(const int *a, const int *b);

VYR_END_C
