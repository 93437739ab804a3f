/*
** 2-D affine maps in two layouts: affine2 (a, b, tx, c, d, ty; column
** vectors, a point maps to (a x + b y + tx, c x + d y + ty)) and matrix3x2
** (m0..m5 used as [x y 1] M: x' = m0 x + m2 y + m4, y' = m1 x + m3 y + m5).
*/
#pragma once

#include "numerics/numvect.h"
#include "numerics/numxform.h"
#include "platform/vyrexport.h"

struct affine2 {
    double m[6];
};
struct matrix3x2 {
    double m[6];
};
static_assert(sizeof(affine2) == 6 * sizeof(double) && alignof(affine2) == alignof(double));
static_assert(sizeof(matrix3x2) == 6 * sizeof(double) && alignof(matrix3x2) == alignof(double));

VYR_BEGIN_C

/* A null source gives the identity. */
void copy_affine2(const affine2 *src, affine2 *dst);
/* A null m copies p; out may be p. */
void transform_point2(const affine2 *m, const vect2 *p, vect2 *out);
/* out = a after b; a null factor acts as the identity; out may alias. */
void multiply_affine2(const affine2 *a, const affine2 *b, affine2 *out);
/* a d - b c; 1 for null. */
double det_affine2(const affine2 *m);
/* 1 when no entry differs by more than tol; null reads as six zeros. */
int affine2_equal_tol(const affine2 *p, const affine2 *q, double tol);
void affine2_to_transform(const affine2 *m, transform *out);
/* In place; m must not be null. */
void point2_x_matrix3x2(const matrix3x2 *m, vect2 *p);
/* By the upper 2x2 alone. */
void vect2_x_matrix2(const matrix3x2 *m, vect2 *v);

VYR_END_C
