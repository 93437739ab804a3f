/*
** Tolerance tests and scalar helpers: the relative equality of two doubles
** (the stored or reference value first: the bound scales with it alone),
** rounding, integer tests and powers, angle units and three-way comparisons
** with a tolerance.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 when b is within 1e-12 of a relative to a; values within 1e-30 of zero
** equal only each other. */
int doubles_nearly_equal(double a, double b);
int doubles_nearly_equal_tol(double a, double b, double rel);
/* Values within abs of zero equal only each other; else within abs, or
** within scale*rel. */
int doubles_nearly_equal_abs_rel(double a, double b, double scale, double rel, double abs);
/* 1 when lo < x < hi (bounds as given) or x nearly equals either bound. */
int value_in_range_tol(double x, double lo, double hi);
/* 1 when x is within 1e-12 (relative; absolute near 0) of an integer. */
int is_nearly_integer(double x);
/* floor(x + 0.5) as an int; NaN gives 0, values beyond int saturate. */
int round_to_int(double x);
/* Stores x when its magnitude is strictly larger; 1 when it did. */
int keep_larger_magnitude(double *stored, double x);
/* The square root, with negatives within 1e-13 of 0 taken as 0. */
double safe_sqrt(double x);
/* x to the power n by repeated squaring; negative n inverts x. */
double int_power(double x, int n);
double deg_to_rad(double x);
double rad_to_deg(double x);
double grad_to_rad(double x);
double rad_to_grad(double x);
/* 1 when a exceeds b by more than tol, -1 when b exceeds a so, else 0. */
int compare_doubles_tol(double a, double b, double tol);
int compare_doubles(double a, double b);
/* Lexicographic by compare_doubles over x, y, z. */
int compare_vec3(const double *u, const double *v);

VYR_END_C
