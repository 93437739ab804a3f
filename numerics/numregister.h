/*
** Placements solved from a few vectors: a frame from two directions, the
** rigid motion carrying a point with two directions onto another, the
** similarity carrying one segment onto another, the rotation turning one unit
** vector onto another, the inverse of a moving transform with its
** derivatives, and a difference of four frames. Directions need not be unit
** unless stated. When two configurations cannot be matched the result is 25
** and the outputs still hold a usable fallback: the identity rotation and
** the translation p2 - p1.
*/
#pragma once

#include "numerics/numdefs.h"
#include "numerics/nummat4.h"
#include "numerics/numvect.h"
#include "numerics/numxform.h"
#include "platform/vyrexport.h"

/* Largest difference of the cosines of the two pairs' angles that still
** matches in matrix4_from_vect_pairs. */
inline constexpr double NUM_PAIR_COS_MATCH = 0.0014;

VYR_BEGIN_C

/* The frame with axes a, (a x v normalised) x a and a x v normalised at the
** origin given; a is used as passed. 0, or 3 with out untouched when a and v
** are parallel. */
int frame_from_two_vects(const vect3 *a, const vect3 *v, const vect3 *origin, transform *out);
/* The rotation (row vectors) turning unit a onto unit b about axis (null:
** a x b). A given axis shorter than 1e-9 is replaced in the caller's vector
** by a perpendicular of b. 0. */
int rotation_between_vects(const vect3 *a, const vect3 *b, vect3 *axis, matrix4 *out);
/* x -> rot x + t carries p1, u1, w1 onto p2, u2, w2 (same or supplementary
** angles between the pairs); 0, or 25 with the fallback. */
int rigid_from_vect_pairs(const vect3 *p1, const vect3 *p2, const vect3 *u1, const vect3 *u2, const vect3 *w1,
                          const vect3 *w2, matrix3 rot_out, vect3 *t_out);
/* The same by two successive rotations: x -> x m + t; 0, or 25 with the
** fallback when the pairs' angles differ. */
int matrix4_from_vect_pairs(const vect3 *p1, const vect3 *p2, const vect3 *u1, const vect3 *u2, const vect3 *w1,
                            const vect3 *w2, matrix4 *m_out, vect3 *t_out);
/* Rotation about z, uniform scale and translation mapping a0 to b0 and a1 to
** b1; 0, or 1 for a degenerate first segment (out then holds the rotation
** and keeps its translation). */
int similarity_from_segments(const vect3 *a0, const vect3 *b0, const vect3 *a1, const vect3 *b1, transform *out);
/* The inverse of f and, when asked for, of its derivatives along a path
** (df, then d2f with d2inv_out); invert_transform's status. */
int invert_transform_derivs(const transform *f, const transform *df, const transform *d2f, transform *inv_out,
                            transform *dinv_out, transform *d2inv_out);
/* With F_k the frame (o_k; x_k, y_k, z_k), T = F2 F1^-1, U = F3 F1^-1 and
** W = F4 F1^-1: t_out = T and d_out the difference of W and T U with the
** translation o4 - W.L o1 + (T U).L o1 - T.L o3. The inverse's status;
** nothing is written when it fails. */
int four_frame_difference(const vect3 *o1, const vect3 *o2, const vect3 *o3, const vect3 *o4, const vect3 *x1,
                          const vect3 *x2, const vect3 *x3, const vect3 *x4, const vect3 *y1, const vect3 *y2,
                          const vect3 *y3, const vect3 *y4, const vect3 *z1, const vect3 *z2, const vect3 *z3,
                          const vect3 *z4, transform *t_out, transform *d_out);

VYR_END_C
