/*
** Rotation angles and rotation matrices in two conventions, the partial
** derivatives of one, the axes of a rotation about z, the inverse of a 2-D
** affine map, the frame of a plane given by its equation, mass properties
** carried by a rigid motion, and the principal axes of a symmetric tensor.
** Angles are radians held in a vect3 as (x, y, z). Arc sines snap arguments
** within 1e-13 beyond +-1; at |y| from 1.5699963267948966 (pi/2 - 0.0008)
** on the angles are taken as gimbal-locked: x is 0 and z carries the rest.
** A null vector of angles, centroid or moments reads as zeros.
*/
#pragma once

#include "numerics/numaffine2.h"
#include "numerics/numdefs.h"
#include "numerics/numvect.h"
#include "numerics/numxform.h"
#include "platform/vyrexport.h"

/* The largest |y| with three independent angles. */
inline constexpr double NUM_GIMBAL_BOUND = 1.5699963267948966;

VYR_BEGIN_C

/* R = Rx(x) Ry(y) Rz(z) for the column-vector rotations about the axes. */
void angles_xyz_to_matrix3(const vect3 *angles, matrix3 r);
/* The inverse of angles_xyz_to_matrix3; nothing when angles is null. */
void matrix3_to_angles_xyz(const matrix3 r, vect3 *angles);
/* The entry-wise partial derivatives of angles_xyz_to_matrix3 by x, y and
** z, each written only when given. 0. */
int angles_xyz_matrix3_derivs(const vect3 *angles, matrix3 drx, matrix3 dry, matrix3 drz);
/* The linear part Rz(z) Ry(y) Rx(x), zero translation; 0 (nothing written
** for a null t). */
int angles_to_transform_zyx(const vect3 *angles, transform *t);
/* The inverse of angles_to_transform_zyx (a null t is the identity); 0, or 4
** for a null angles. */
int transform_to_angles_zyx(const transform *t, vect3 *angles);
/* The axes (cos a, sin a, 0), (-sin a, cos a, 0), (0, 0, 1) into the
** outputs given. The last angle and its axes are kept per thread and
** recomputed only for another angle. */
void rotation_z_axes(double angle, vect3 *x_axis, vect3 *y_axis, vect3 *z_axis);
/* 0, or 100 with inverse untouched when |det| < 1e-9 (or is not a number);
** a null a gives the identity. inverse may be a. */
int affine2_inverse(const affine2 *a, affine2 *inverse);
/* The frame of the plane n^ . p + d = 0, d taken with the normalised n^: z
** along n^, x a unit perpendicular of it, y = z x x, the origin the plane's
** point nearest the world origin. 0, or 3 with t untouched for a normal shorter than 1e-9. */
int plane_frame_transform(double nx, double ny, double nz, double d, transform *t);
/* The centroid and the second moments about the origin (V = sum of m p p')
** of a body of the given mass after the rigid motion t (null: identity):
** c' = R c + t, V' = R V R' + m (R c t' + t (R c)') + m t t'. Each output
** may be null or alias its input. */
void transform_mass_properties(double mass, const vect3 *centroid, const matrix3 second_moments, const transform *t,
                               vect3 *new_centroid, matrix3 new_moments);
/* The eigenvalues and eigenvector columns of the symmetric matrix with rows
** r0, r1, r2 (by jacobi_eigen3, whose status is not passed on) and the XYZ
** angles of that frame (may be null). */
void principal_axes_angles(const vect3 *r0, const vect3 *r1, const vect3 *r2, matrix3 axes, double values[3],
                           vect3 *angles);

VYR_END_C
