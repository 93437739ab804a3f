/*
** Scalar equations and helpers: the quadratic with a tolerance that decides
** between a double root and a close pair, p cos t + q sin t + r = 0, and the
** guarded small helpers around them.
*/
#pragma once

#include "platform/vyrexport.h"

/* Root kinds of solve_quadratic. */
enum num_quadratic_kind {
    NUM_ROOTS_COMPLEX = 0,  /* roots[0] real part, roots[1] imaginary part */
    NUM_ROOTS_DOUBLE = 1,   /* roots[0] */
    NUM_ROOTS_DISTINCT = 2, /* roots[0], roots[1] */
    NUM_ROOTS_LINEAR = 3,   /* a negligible: roots[0] */
    NUM_ROOTS_NONE = 4,     /* a and b negligible, c not */
    NUM_ROOTS_ALL = 5       /* a, b and c negligible */
};

VYR_BEGIN_C

/* a x^2 + b x + c = 0: the discriminant within a*(a*tol^2) of 0 is a double
** root; distinct roots are computed without cancellation. */
void solve_quadratic(double a, double b, double c, double tol, double *roots, int *kind_out);
/* p cos t + q sin t + r = 0: the number of distinct solutions (0, 1 or 2)
** written to t_out[0..1], each in [-pi, pi]. */
int solve_trig_lin(double p, double q, double r, double *t_out);
/* sqrt(a^2 + b^2) without overflow. */
double hypot_safe(double a, double b);
/* The ceiling as an int; NaN gives 0, values beyond int saturate. */
int ceil_to_int(double x);
/* 1 when x > 0, else -1 (0 counts as negative). */
int sign_of(double x);
/* a/b, capped at the largest double below 1e9 when a*1e-9 >= b. */
double safe_ratio(double a, double b);

VYR_END_C
