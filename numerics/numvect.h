/*
** Vector primitives: 3-vectors, 2-vectors and n-vectors (a double array with
** a separate count) of doubles, in caller-owned storage. Inputs come first,
** the output last; a `_ret` twin returns its output pointer. An output may be
** one of the inputs (inputs are read first) except where a routine says
** otherwise. Statuses are those of numerics/numdefs.h: 3 for a vector too
** short to normalise (length below 1e-9; exactly 1e-9 is accepted, and a
** length that is not a finite number also fails), 4 for an empty list.
*/
#pragma once

#include "numerics/numdefs.h"
#include "platform/vyrexport.h"

struct vect3 {
    double x, y, z;
};
struct vect2 {
    double x, y;
};
/* Nine doubles, row-major. */
typedef double matrix3[9];
/* Arrays of points are handed between the 3-D and 2-D routines as arrays of
** these records, so their layout is fixed. */
static_assert(sizeof(vect3) == 3 * sizeof(double) && alignof(vect3) == alignof(double));
static_assert(sizeof(vect2) == 2 * sizeof(double) && alignof(vect2) == alignof(double));

VYR_BEGIN_C

/* A null source gives zeros. */
void copy_vect(const vect3 *src, vect3 *dst);
void copy_vect2(const vect2 *src, vect2 *dst);
void copy_vectn(int n, const double *src, double *dst);
void assign_vect2(const vect2 *src, vect2 *dst);

void add_vect(const vect3 *a, const vect3 *b, vect3 *out);
vect3 *add_vect_ret(const vect3 *a, const vect3 *b, vect3 *out);
void add_vect2(const vect2 *a, const vect2 *b, vect2 *out);
vect2 *add_vect2_ret(const vect2 *a, const vect2 *b, vect2 *out);
void add_vectn(int n, const double *a, const double *b, double *out);
double *add_vectn_ret(int n, const double *a, const double *b, double *out);

void sub_vect(const vect3 *a, const vect3 *b, vect3 *out);
vect3 *sub_vect_ret(const vect3 *a, const vect3 *b, vect3 *out);
void sub_vect2(const vect2 *a, const vect2 *b, vect2 *out);
vect2 *sub_vect2_ret(const vect2 *a, const vect2 *b, vect2 *out);
void sub_vectn(int n, const double *a, const double *b, double *out);
double *sub_vectn_ret(int n, const double *a, const double *b, double *out);

void scale_vect(double s, const vect3 *v, vect3 *out);
vect3 *scale_vect_ret(double s, const vect3 *v, vect3 *out);
void scale_vectn(int n, double s, const double *v, double *out);
double *scale_vectn_ret(int n, double s, const double *v, double *out);

/* out = a*u + b*v */
void lin_comb_vect(double a, const vect3 *u, double b, const vect3 *v, vect3 *out);
vect3 *lin_comb_vect_ret(double a, const vect3 *u, double b, const vect3 *v, vect3 *out);
void lin_comb_vect2(double a, const vect2 *u, double b, const vect2 *v, vect2 *out);
vect2 *lin_comb_vect2_ret(double a, const vect2 *u, double b, const vect2 *v, vect2 *out);
void lin_comb_vectn(int n, double a, const double *u, double b, const double *v, double *out);
double *lin_comb_vectn_ret(int n, double a, const double *u, double b, const double *v, double *out);

double dot_vect(const vect3 *a, const vect3 *b);
double dot_vect2(const vect2 *a, const vect2 *b);
double dot_vectn(int n, const double *a, const double *b);

/* Without overflow: the largest magnitude times the length of the vector
** scaled by it. */
double len_vect(const vect3 *v);
double len_vect2(const vect2 *v);
double len_vectn(int n, const double *v);

double dist_vect(const vect3 *a, const vect3 *b);
double dist_vect2(const vect2 *a, const vect2 *b);
double dist_vectn(int n, const double *a, const double *b);
double dist_sq_vect(const vect3 *a, const vect3 *b);
double dist_sq_vect2(const vect2 *a, const vect2 *b);
double dist_sq_vectn(int n, const double *a, const double *b);

/* 0, or 3 with a zero output. */
int unit_vect(const vect3 *v, vect3 *out);
int unit_vect2(const vect2 *src, vect2 *dst);

/* Exchanges the contents; returns a. */
vect3 *swap_vect(vect3 *a, vect3 *b);
void swap_vect2(vect2 *a, vect2 *b);
void swap_int3(int *a, int *b);

void cross_vect(const vect3 *a, const vect3 *b, vect3 *out);
vect3 *cross_vect_ret(const vect3 *a, const vect3 *b, vect3 *out);
/* a.x*b.y - a.y*b.x */
double cross_vect2(const vect2 *a, const vect2 *b);

/* Nothing when out is null. */
void set_vect(double x, double y, double z, vect3 *out);
/* Each output that is not null; a null v reads as zero. */
void get_vect(const vect3 *v, double *x_out, double *y_out, double *z_out);
/* (src.x, src.y, 0) */
void vect2_to_vect(const vect2 *src, vect3 *dst);

/* a . (b x c) */
double triple_product(const vect3 *a, const vect3 *b, const vect3 *c);
/* 1 when cross_vect2(a, b) >= 0, else -1. */
int orient_vect2(const vect2 *a, const vect2 *b);
/* e x v for the axis e of v's smallest component (later axes win near-ties);
** not normalised. */
void perp_vect(const vect3 *v, vect3 *out);
/* The unit normal of a and b and the sine of their angle (sine_out may be
** null); 3 with zero outputs when either is too short or they are within a
** sine of 1e-4 of parallel. */
int unit_normal_vects(const vect3 *a, const vect3 *b, vect3 *n, double *sine_out);
/* 1 when every component's magnitude is below bound. */
int is_small_vect(const vect3 *v, double bound);
/* The largest magnitude; 0 for an empty vector. */
double max_abs_vectn(int n, const double *v);

/* The output must not be one of the items. Zero when n < 1. */
void mean_vect(const vect3 *items, int n, vect3 *out);
/* The normalised mean with every direction flipped into the first's
** half-space (one item is copied unnormalised); 0, 3 or 4. */
int mean_dir_unit_vects(const vect3 *items, int n, vect3 *out);
/* The mean direction of the items scaled by their mean length (short items
** are left out of the direction but count in the length); 0, 3 or 4. */
int mean_dir_vects(const vect3 *items, int n, vect3 *out);
/* 0 as soon as an item is within bound of perpendicular to dir, else 1. */
int all_vects_nonperp(const vect3 *items, int n, const vect3 *dir, double bound);
/* v without its component along dir (v itself when dir is too short). */
void remove_normal_comp(const vect3 *v, const vect3 *dir, vect3 *out);
/* The value at t on the line through (a, va) and (b, vb); the mean of the
** values when a and b are within tol. */
double interp_value(double a, double b, double t, double va, double vb, double tol);
/* The derivative of v/|v| along dv; 3 with out untouched when v is too short. */
int deriv_unit_vect(const vect3 *v, const vect3 *dv, vect3 *out);
/* The derivative of the unit normal (a x b)/|a x b|; a and b must not be
** parallel. */
void deriv_unit_normal(const vect3 *a, const vect3 *b, const vect3 *da, const vect3 *db, vect3 *out);
/* E, F, G of the tangents Su and Sv stored as six doubles; the output must
** not overlap them. */
void first_form_coeffs(const double *uv, vect3 *efg_out);
/* E*du^2 + 2F*du*dv + G*dv^2 for the step (du, dv). */
double eval_first_form(const vect3 *efg, const vect2 *step);
/* out = m v for a row-major 3x3 matrix; out must not be v. */
void matrix3_x_vect(const matrix3 m, const vect3 *v, vect3 *out);

VYR_END_C
