/*
** Polynomial roots: every complex root of a polynomial up to degree 36 by
** Newton's method with deflation and polishing, closed forms for cubics and
** quartics, the cubic by a bracketed Newton search and deflation, a
** cross-check of the two quartic methods switched on by the run mode, and
** two console drivers.
**
** Coefficient orders differ by routine and are part of each signature:
** poly_root_cmplx takes the lowest power first; poly_eval, poly_eval_complex
** and the cubic and quartic routines take the highest first;
** slove_n_test_poly_4_real takes the lowest first.
**
** Cubic results (r[0], r[1], r[2]): status 0 three real roots; 1 one real
** root r[0] and the pair r[1] +- i r[2] (r[2] >= 0); 2 not a cubic.
*/
#pragma once

#include "platform/vyrexport.h"

enum {
    POLY_ROOT_MAX_DEGREE = 36,
    /* Results of poly_root_cmplx_tol. */
    POLY_ROOT_LOW_DEGREE = 1,
    POLY_ROOT_HIGH_DEGREE = 2,
    POLY_ROOT_NO_CONVERGENCE = 3,
    POLY_ROOT_ZERO_LEADING = 4,
    /* Run modes of slove_n_test_poly_4_real. */
    POLY4_MODE_ANALYTIC = 26254,
    POLY4_MODE_COMPARE = 83784
};

/* The call counter of slove_n_test_poly_4_real and the count at which it
** says "Stop-count encountered" (never while -1). */
extern int slove_n_test_poly_4_real_calls;
extern int slove_n_test_poly_4_real_stop;

VYR_BEGIN_C

/* The roots of a[0] + a[1] x + ... + a[n] x^n into re[0..n-1], im[0..n-1]
** (a conjugate pair stored as two neighbours); w holds n + 1 doubles of
** work. 0, or 4 for a[n] = 0, then 1 for n < 1, 2 for n > 36, 3 when no
** starting point converges. a is left as it was. */
int poly_root_cmplx(const double *a, double *w, int n, double *re, double *im);
int poly_root_cmplx_tol(const double *a, double *w, int n, double *re, double *im, double tol);
/* The k-th (0..4) starting point of the Newton search. */
void poly_root_start_point(int k, double *x, double *y);
/* P(z) and P'(z) for z = x + iy, coef[0..m] highest first: Re P, Im P,
** Re P' and -Im P'. */
void poly_eval_complex(double x, double y, int m, const double *coef, double *p_re, double *p_im, double *d_re,
                       double *d_im_neg);
/* coef[0] x^degree + ... + coef[degree] by Horner's rule; degree 0 answers
** coef[0], a negative degree is reported and answers 0. */
double poly_eval(int degree, const double *coef, double x);
/* c[0] x^3 + ... + c[3] into r[0..2]: 0, 1 or 2 (|c[0]| < 1e-9). */
int cubic_roots(const double *c, double *r);
/* The real roots of c[0] x^4 + ... + c[4]: 0, 2 or 4 of them, or -1 when
** |c[0]| < 1e-10. */
int quartic_real_roots(const double *c, double *roots);
/* The principal square root of re + i im; (0, 0) when both are below 1e-9. */
void complex_sqrt(double re, double im, double *out_re, double *out_im);
void sin_cos(double x, double *s, double *c);
/* Both from one exponential. */
void sinh_cosh(double x, double *s, double *c);
double asinh_value(double x);
/* The root is taken as 0 where x^2 - 1 <= 0. */
double acosh_value(double x);
/* The cubic by a bracketed Newton search and deflation: 0, 1 or 2 as
** cubic_roots, and 33 when the search found no root (r[0] is then the
** middle of the last bracket; all three outputs are written). */
int solve_poly_3(const double *c, double *r);
/* The real roots of a[0] + ... + a[4] x^4 whose imaginary parts are below
** eps into out[0..3]: their count. The run mode switches in the closed form
** (26254) or a comparison of both methods (83784). */
int slove_n_test_poly_4_real(const double *a, double eps, double *out);
/* Console dialogues over standard input and the trace output; 0. */
int cubic_roots_console(void);
int quartic_roots_console(void);

VYR_END_C
