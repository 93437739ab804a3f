/*
** Romberg integration of a vector-valued function of one variable,
** Richardson extrapolation of any quantity a callback computes at a given
** step, and quadratic Lagrange interpolation of vectors through three
** abscissae. All work on arrays of dim doubles.
*/
#pragma once

#include "platform/vyrexport.h"

/* Writes the dim components of f(x) into out. */
typedef void (*num_integrand_fn)(double x, int user, double *out);
/* Phase 0: the estimate y obtained with the given step (correction null, k
** the refinement, 0 for the base estimate); 0 or an error code. Phase 1:
** judges the extrapolated y with the last correction; 33 asks for another
** refinement, 0 accepts, anything else is an error code. */
typedef int (*num_estimator_fn)(int phase, double step, int user, double *y, const double *correction, int k);

/* The largest dim romberg_integrate takes. */
inline constexpr int NUM_ROMBERG_MAX_DIM = 100;

VYR_BEGIN_C

/*
** The integral of fn over [a, b] into result by trapezoid sums on halved
** panels with extrapolation, at most 12 refinements. The low byte of mode
** picks the test on the last correction e of every component, from the
** second refinement on: 0 relative, 2|e| against (|I| + 1e-9) tol[0] (|I|
** tol[0] + 1e-9 when higher bits are set); 1 the same with 4^r |e|; 2 and 3
** absolute, 2|e| or 4^r |e| against tol[i] for every tol[i] > 0. 0 when
** converged, 33 when not (result written either way), 13 for another mode
** and 26 for dim outside 1..100 or a non-finite interval (result untouched);
** a = b gives zeros and 0.
*/
int romberg_integrate(double a, double b, int dim, const double *tol, num_integrand_fn fn, int user, double *result,
                      int mode);
/* The same starting from panels panels (26 below one); every doubling that
** brings one panel up to panels is a refinement fewer. */
int romberg_integrate_panels(double a, double b, int dim, const double *tol, num_integrand_fn fn, int user,
                             double *result, int mode, int panels);
/*
** The limit as the step goes to zero of the estimate fn computes, starting
** from step H and dividing it by 2 each refinement, extrapolated over up to
** 20 refinements until fn accepts in phase 1. When the corrections fail to
** halve four times running, the pass starts again once dividing by 4. result
** receives the extrapolated value in every case; 0, 33 when refinements or
** passes run out, 26 for dim below 1, or the estimator's code.
*/
int richardson_extrapolate(int dim, num_estimator_fn fn, int user, double H, double *result);
/* The quadratic through (a, fa), (b, fb), (c, fc) and its derivative at x,
** each written when given; the abscissae must be distinct. */
void lagrange3_interpolate(double a, double b, double c, int dim, const double *fa, const double *fb, const double *fc,
                           double x, double *value, double *deriv);

VYR_END_C
