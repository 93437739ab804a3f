/*
** Roots of a caller's function of one variable: every sign change of it on
** an interval, each refined by a safeguarded inverse interpolation; the
** interval on which a yes/no predicate holds; the real roots of a
** polynomial of degree up to four with fallback to lower degrees; and the
** solutions of x sin t + y cos t = c. Found roots go into xar lists the
** caller owns (passed by the address of the caller's variable).
*/
#pragma once

#include "platform/vyrexport.h"

enum {
    /* Modes of a root finder's evaluation. */
    ROOT_EVAL_QUERY = 0, /* go on (1) or accept x (0) at this step and iteration */
    ROOT_EVAL_VALUE = 1  /* f(x) into *value; 0, or an error passed on */
};

/* f(x) in mode 1; the convergence query in mode 0. */
typedef int (*root_eval_fn)(double x, double *value, int mode, void *user, double step, int iteration);
/* 1 where the predicate holds. */
typedef int (*root_predicate_fn)(double x, void *user);

VYR_BEGIN_C

/* Every sign change of f on [lo, hi] sampled at about step apart, refined
** and appended to *roots (and, when rising is given, 1 to *rising for a
** change from <= 0 to >= 0, else 0): 0 or the first non-zero code of the
** callback or the refinement; 26 for a step that is not positive and finite
** or a sample count beyond an int. */
int find_sign_change_roots(root_eval_fn eval, void *user, double lo, double hi, double step, double **roots,
                           int **rising);
/* The root of f between a and b into *root: 0; 30 when f(a) and f(b) have
** the same sign; 33 after 29 steps or when the bracket collapses; or the
** callback's code. */
int refine_bracketed_root(root_eval_fn eval, double *root, double a, double b, void *user);
/* The interval inside [a, b] on which pred holds, each bound found by
** bisection to within tol (at most 17 halvings): 0, or 4 when no sample
** satisfies pred or the bounds meet. */
int find_predicate_interval(double a, double b, root_predicate_fn pred, void *user, double tol, double *lo, double *hi);
/* The real roots of coef[0] x^4 + ... + coef[4] into roots[0..3]: their
** number, or -1 when the polynomial vanishes. A negligible x^4 term shifts
** coef down in place and the cubic, then the quadratic, takes over; a
** complex pair leaves its real part and the magnitude of its imaginary part
** after the real root (cubic) or in roots[0..1] (quadratic, answering 0). */
int poly_real_roots_4(double *coef, double *roots);
/* x sin t + y cos t = c: 0, 1 or 2 solutions in [0, 2 pi) into t, or 3 when
** every t solves it. */
int solve_sin_cos_equation(double x, double y, double c, double *t);

VYR_END_C
