/*
** Axis-aligned boxes: the 3-D outline (minimum x, y, z, then maximum x, y,
** z) and the 2-D box2 (minimum x, y, then maximum x, y). The empty outline
** has minimum 999999999.9999999 and maximum its negative on every axis. An
** outline inverted on some but not all axes is repaired in the caller's
** record by the routines that map outlines, and reported once per process.
*/
#pragma once

#include "numerics/nummat4.h"
#include "numerics/numvect.h"
#include "numerics/numxform.h"
#include "platform/vyrexport.h"

struct outline {
    double m[6];
};
struct box2 {
    double m[4];
};
static_assert(sizeof(outline) == 6 * sizeof(double) && alignof(outline) == alignof(double));
static_assert(sizeof(box2) == 4 * sizeof(double) && alignof(box2) == alignof(double));

VYR_BEGIN_C

/* The empty outline; 0. */
int init_outline(outline *o);
/* A null source gives zeros. */
void copy_outline(const outline *src, outline *dst);
/* With first nonzero the box becomes the point (or the other box). */
void add_point_to_outline(outline *o, const vect3 *p, int first);
void add_outline_to_outline(outline *o, const outline *other, int first);
/* 100 when the intersection is empty on some axis (left inverted), else 0. */
int intersect_outlines(outline *o, const outline *other);
void expand_outline(const outline *src, double margin, outline *dst);
/* Grows or shrinks each extent by the factor about its centre; a factor
** within 1e-9 of 1 copies. 0. */
int scale_outline_about_center(double factor, const outline *src, outline *dst);

/* Tests, each 1 or 0. */
int is_outline_empty(const outline *o);
int outlines_overlap(const outline *a, const outline *b);
int outlines_overlap_tol(const outline *a, const outline *b, double tol);
int outlines_xy_overlap_tol(const outline *a, const outline *b, double tol);
/* a within b grown by tol. */
int outline_inside_tol(const outline *a, const outline *b, double tol);
int outline_xy_inside(const outline *a, const outline *b);

/* Swaps minimum and maximum where they are inverted; when flag is not null
** and set, first notes the inversion under name and clears the flag. */
void check_outline(outline *o, const char *name, int *flag);
void fix_outline(outline *o);

/* The outline of the image of src; a null matrix copies. */
void transform_outline(const transform *m, outline *src, outline *out);
void outline_x_matrix4(const matrix4 *m, outline *src, outline *out);
/* The same for a single-precision matrix (not null), without the repair. */
void outline_x_matrix4f(const matrix4f *mf, const outline *src, outline *out);

/* The corners of o's 2-D silhouette through the view m: up to six points
** (x, y, 0) into points_out (eighteen doubles, zeroed first) and their count;
** 0. */
int outline_silhouette(const matrix4 *m, const outline *o, double *points_out, int *count_out);

/* A null source gives zeros. */
void copy_box2(const box2 *src, box2 *dst);
int box2_equal(const box2 *a, const box2 *b);
void add_point_to_box2(box2 *box, const vect2 *p, int first);
void add_box2_to_box2(box2 *box, const box2 *other, int first);
int box2_overlap(const box2 *a, const box2 *b);
void scale_box2_about_center(box2 *box, double factor);
/* 1 when the segment p0 p1 meets the box: by the sides of the box's corners,
** and by the parameters of the crossings. */
int segment_crosses_box2(const vect2 *p0, const vect2 *p1, const box2 *box);
int segment_hits_box2(const vect2 *p0, const vect2 *p1, const box2 *box);

VYR_END_C
