/*
** 4x3 affine transforms: a 3x3 linear part L, row-major, then a translation
** t; a point maps to L p + t and the columns of L are the images of the
** axes. A null transform pointer stands for the identity wherever a routine
** accepts it. Products whose output may be one of their factors form the
** result in a temporary first. Statuses are those of numerics/numdefs.h: 3
** for a degenerate input, the linear solver's codes for the general inverse.
*/
#pragma once

#include "numerics/numdefs.h"
#include "numerics/numvect.h"
#include "platform/vyrexport.h"

/* m0..m8 the linear part, row-major; m9..m11 the translation. */
struct transform {
    double m[12];
};
static_assert(sizeof(transform) == 12 * sizeof(double) && alignof(transform) == alignof(double));
static_assert(sizeof(matrix3) == 9 * sizeof(double));

VYR_BEGIN_C

/* Construction and access. A null source gives the identity; 0. */
int copy_transform(const transform *src, transform *dst);
int copy_matrix3(const matrix3 src, matrix3 dst);
void translation_transform(const vect3 *v, transform *out);
/* The axis columns and the origin into the outputs that are not null; a null
** m gives the unit axes and a zero origin. */
void get_transform_axes(const transform *m, vect3 *x_out, vect3 *y_out, vect3 *z_out, vect3 *origin_out);
/* The same with every argument required. */
void get_transform_axes_all(const transform *m, vect3 *x_out, vect3 *y_out, vect3 *z_out, vect3 *origin_out);
/* A null vector leaves its column. */
void set_transform_axes(transform *m, const vect3 *x, const vect3 *y, const vect3 *z, const vect3 *origin);
void clear_transform_translation(transform *m);
/* Normalises the axis columns; 3 and m unchanged when one is shorter than
** 1e-9. */
int unit_transform_axes(transform *m);

/* Application; out may be the input vector. */
int rotate_vect(const transform *m, const vect3 *v, vect3 *out);
void transform_point(const transform *m, const vect3 *p, vect3 *out);
void transform_points(const transform *m, vect3 *points, int n);
void rotate_vect_m3(const matrix3 m, const vect3 *v, vect3 *out);
/* The row vector v times the matrix; a null out does nothing. 0. */
int vect_x_matrix3(const matrix3 m, const vect3 *v, vect3 *out);
int vect_x_matrix3_nc(const matrix3 m, const vect3 *v, vect3 *out);

/* out = a after b: b applies first. 0. */
int multiply_transforms(const transform *a, const transform *b, transform *out);
/* La Lb and La tb: a fixed transform times the derivative of a moving one. */
void multiply_transform_linear(const transform *a, const transform *b, transform *out);
/* The linear part La Lb only; out's translation is left unless both are
** null. */
void multiply_transform_rot(const transform *a, const transform *b, transform *out);
/* ab = a b and, when asked for, its first and second derivatives by the
** product rule. */
void compose_transform_derivs(const transform *a, const transform *da, const transform *d2a, const transform *b,
                              const transform *db, const transform *d2b, transform *ab_out, transform *dab_out,
                              transform *d2ab_out);

/* All twelve entries times s; a null m gives s I with zero translation. */
void scale_transform(const transform *m, double s, transform *out);
/* Nine entries times s; a null m gives s I. */
void scale_matrix3(const matrix3 m, double s, matrix3 out);
/* out = b a; a null factor acts as the identity. */
void multiply_matrix3(const matrix3 a, const matrix3 b, matrix3 out);

/* Inverse of a scaled rotation, by the first row's squared length; 3 below
** 1e-18 with out unchanged. */
int invert_transform_ortho(const transform *m, transform *out);
/* General inverse by one solve per axis and one for the translation; the
** solver's first failure is returned at once. */
int invert_transform(const transform *m, transform *out);
/* out = to after from's inverse; out is not written on failure. */
int relative_transform(const transform *from, const transform *to, transform *out);
/* The transform that carries the frame (o1, x1, y1, z1) onto (o2, x2, y2,
** z2); a null vector keeps the identity's. */
int relative_transform_axes(const vect3 *o1, const vect3 *o2, const vect3 *x1, const vect3 *x2, const vect3 *y1,
                            const vect3 *y2, const vect3 *z1, const vect3 *z2, transform *out);
/* out = b a b^-1, b inverted as a scaled rotation. */
void conjugate_transform(const transform *a, const transform *b, transform *out);
/* The reflection through the xy plane of the frame m. */
void mirror_transform_xy(const transform *m, transform *out);

/* Tests, each 1 or 0; the comparisons are strict. */
int transforms_differ(const transform *a, const transform *b, double tol);
/* Every entry's deviation d from the identity has 1 + d d == 1. */
int is_identity_transform(const transform *m);
int is_orthonormal_transform(const transform *m);
int is_right_handed_transform(const transform *m);
int is_left_handed_transform(const transform *m);
/* points and refs are n triples of doubles. */
int points_match_transformed(const double *points, const double *refs, int n, const transform *m, double tol);
int points_match(const double *points, const double *refs, int n, double tol);

VYR_END_C
