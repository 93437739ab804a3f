/*
** Homogeneous 4x4 matrices, row-major, in the row-vector convention
** p' = [x y z 1] M: rows 0..2 hold the images of the axes, row 3 the
** translation, m3 m7 m11 the perspective column and m15 the homogeneous
** scale. With perspective only x' and y' are divided by w. A null matrix4
** pointer stands for the identity wherever a routine accepts it; products
** may write over either factor.
*/
#pragma once

#include "numerics/numdefs.h"
#include "numerics/numvect.h"
#include "numerics/numxform.h"
#include "platform/vyrexport.h"

struct matrix4 {
    double m[16];
};
/* The same entries in single precision. */
struct matrix4f {
    float m[16];
};
static_assert(sizeof(matrix4) == 16 * sizeof(double) && alignof(matrix4) == alignof(double));
static_assert(sizeof(matrix4f) == 16 * sizeof(float) && alignof(matrix4f) == alignof(float));

/* The identity, the matrix a null pointer stands for. */
extern const matrix4 matrix4_identity;

VYR_BEGIN_C

/* The matrix4 of a transform: its linear part transposed, no perspective. */
void transform_to_matrix4(const transform *t, matrix4 *m);
/* The same; nothing when m is null. */
void transform_to_matrix4_chk(const transform *t, matrix4 *m);
void matrix4_to_transform(const matrix4 *m, transform *t);
/* Applies t, then m. */
void transform_x_matrix4(const transform *t, const matrix4 *m, matrix4 *out);
void multiply_transform_matrix4(const transform *t, const matrix4 *m, transform *out_t);

/* A null out does nothing; |w| < 1e-9 becomes 1e-9 with w's sign, zero
** counting as negative. 0. */
int point_x_matrix4(const matrix4 *m, const vect3 *p, vect3 *out);
void points_x_matrix4(const matrix4 *m, vect3 *points, int n);
/* For an axis-aligned matrix: the diagonal and the translation only. */
void point_x_matrix4_diag(const matrix4 *m, const vect3 *p, vect3 *out);
/* Without translation and perspective. */
void vect_x_matrix4(const matrix4 *m, const vect3 *v, vect3 *out);
/* The unit image of a direction at a point; 26 with a zero output when the
** point maps to w = 0. */
int dir_at_point_x_matrix4(const vect3 *dir, const vect3 *point, const matrix4 *m, vect3 *out);
int has_perspective(const matrix4 *m);

/* out = a b: a applies first. Without perspective in either only the affine
** part is formed (m15 = 1; neither factor's m15 is read). */
void multiply_matrix4(const matrix4 *a, const matrix4 *b, matrix4 *out);
void copy_matrix4(const matrix4 *src, matrix4 *dst);
/* Inverse of a scaled rotation plus translation, by the first column's
** squared length; 3 below 1e-18 with out unchanged. */
int invert_matrix4_ortho(const matrix4 *m, matrix4 *out);
int invert_matrix4f_ortho(const matrix4f *mf, matrix4 *out);
/* The first column's length; 1 for null. */
double matrix4_scale(const matrix4 *m);
float matrix4f_scale(const matrix4f *mf);
/* s times m's linear part alone. */
void scaled_matrix4(const matrix4 *m, double s, matrix4 *out);
/* m followed by a uniform scaling about the origin. */
void scale_matrix4(const matrix4 *m, double s, matrix4 *out);
/* The scaling by s followed by m, moved so that model_pt lands on
** (screen_pt, 0). */
void place_matrix4(const matrix4 *m, const vect3 *model_pt, const vect2 *screen_pt, double s, matrix4 *out);

/* 1 when some entry of a row differs by more than tol times that row's
** length. */
int matrix4_differ(const matrix4 *a, const matrix4 *b, double tol);
/* 1 when a's linear part is c times b's, c stored in *c_out. */
int matrix4_uniform_scale_of(const matrix4 *a, const matrix4 *b, double *c_out);
/* out with a = b out: 1 when out is a uniform scale and a translation,
** 0 otherwise (out then b's inverse times a). */
int relative_matrix4(const matrix4 *a, const matrix4 *b, matrix4 *out);
/* The same when perspective is involved: writes out's diagonal and
** translation and returns 1, or returns 0. */
int relative_matrix4_persp(const matrix4 *a, const matrix4 *b, matrix4 *out);

void translation_matrix4(const vect3 *v, matrix4 *out);
/* A null vector leaves its row. */
void set_matrix4_rows(matrix4 *m, const vect3 *x, const vect3 *y, const vect3 *z, const vect3 *origin);
void get_matrix4_rows(const matrix4 *m, vect3 *x, vect3 *y, vect3 *z, vect3 *origin);
void get_matrix4_cols(const matrix4 *m, vect3 *c0, vect3 *c1, vect3 *c2);
void clear_matrix4_translation(matrix4 *m);
/* 3 and m unchanged when an axis row is shorter than 1e-9. */
int unit_matrix4_axes(matrix4 *m);

VYR_END_C
