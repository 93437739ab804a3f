/*
** Newton drivers for systems of equations whose residuals F and Jacobians J
** a callback computes. A driver asks for F and J at x, solves for a step d
** (J d = F, or a least-squares or minimum-norm d for non-square systems),
** shows the callback the step and moves x to x - d. The callback decides:
** 1 converged, 0 go on, any other code stops the driver, which returns it
** (newton_solve_n answers 30 instead). Jacobians are row-major.
*/
#pragma once

#include "numerics/numdefs.h"
#include "numerics/numsostate.h"
#include "platform/vyrexport.h"

/* Phase 0 evaluates F (n) and J (n x n) at x in the mode (0, or 1 after a
** singular Jacobian); phase 1 shows the step in f before x moves. */
typedef int (*newton_modal_fn)(double *x, int user, int mode, int phase, int iteration, double *f, double *j);
/* Phase 0 evaluates F and J; phase 1 shows the step in f. */
typedef int (*newton_n_fn)(double *x, double *f, double *j, int phase, int user);
/* Phase 1 evaluates F (m) and J (m x n in an array of max(m, n) rows);
** phase 0 shows the step d and whether it was rank-deficient. */
typedef int (*newton_mn_fn)(double *x, int user, int phase, int iteration, double *d, double *f, double *j,
                            int deficient);
/* Phase 1 evaluates F, J and, when it asks for the quadratic solve in the
** block, the second derivatives in h (n_second matrices n x n); phase 0
** shows the step in f, the other solution of the quadratic solve in q (or
** null) and whether the step was deficient. */
typedef int (*newton_quad_fn)(double *x, int user, int iteration, double *f, double *j, int *block, double *h,
                              int phase, double *q, int deficient);

/* The control block of newton_quad_flags, shared with solvequad_sys: the
** request (non-zero asks for the quadratic solve; cleared when the solver
** declines), the quadratic equation and the variable to eliminate (reset to
** -1, let the solver choose, before every evaluation). */
enum { NEWTON_QUAD_REQUEST = 0, NEWTON_QUAD_EQUATION = 1, NEWTON_QUAD_VARIABLE = 2, NEWTON_QUAD_BLOCK_WORDS = 3 };

/* The step solvers of newton_mn. */
enum { NEWTON_MN_ORTH = 0, NEWTON_MN_SVD = 1, NEWTON_MN_FAST_SVD = 2 };

VYR_BEGIN_C

/* x = x0, then at most 30 iterations; a singular J is evaluated once more in
** mode 1, which then stays. 0, 10 (singular in mode 1), 33 or a callback
** code; *iterations (may be null) the last iteration begun, 29 at the
** limit. */
int newton_solve_modal(int n, const double *x0, int user, newton_modal_fn cb, int *iterations, double *x);
/* At most max_iter iterations on x: 0 when the callback answered 1, 30 when
** it stopped with any other code, 10 for a singular J, 33 at the limit. */
int newton_solve_n(int n, newton_n_fn cb, int user, int max_iter, double *x);
int newton_solve(int n, newton_n_fn cb, int max_iter, double *x);
/* m equations in n variables, at most 100 iterations with the step solver of
** the type. 0; 10 when the converged step was deficient; 33; 13 for an
** unknown type; 30 when memory is exhausted or the decomposition fails; or
** a callback code. *iterations (may be null) the iterations begun. */
int newton_mn(int m, int n, const double *x0, int user, newton_mn_fn cb, int *iterations, double *x, int type);
int newton_mn_orth(int m, int n, const double *x0, int user, newton_mn_fn cb, int *iterations, double *x);
int newton_mn_svd(int m, int n, const double *x0, int user, newton_mn_fn cb, int *iterations, double *x);
int newton_mn_fast_svd(int m, int n, const double *x0, int user, newton_mn_fn cb, int *iterations, double *x);
/* d solves J d = F through the normal equations, else through the
** pseudo-inverse of J (padded with zero rows to n x n when m < n; J then
** holds U). *deficient when more singular values were dropped than n - m.
** 0, or 30 when the decomposition fails. */
int newton_mn_find_delta_svd(int m, int n, double *j, const double *f, double *w, double *v, double *at, double *g,
                             double *d, int *deficient);
/* The minimum-norm step over the independent rows of J, which with F are
** overwritten by the orthonormal rows and their right-hand sides;
** *deficient one more than the first row left out when the rank is below m
** and n, else 0. Returns 0. */
int newton_mn_find_delta_orth(int m, int n, double *j, double *f, double *d, int *deficient, so_state *so);
/* The normal equations first; else F projected onto J's column space and
** the minimum-norm step over the independent rows. Returns 0. */
int newton_mn_find_delta_fast_svd(int m, int n, double *j, double *f, double *at, double *g, double *d, int *deficient,
                                  so_state *so_rows, so_state *so_cols);
/* n x n, at most 100 iterations; the step from solvequad_sys (tolerance
** 1e-7, the flags passed on) when the block requests it, else as
** newton_mn_find_delta_svd. 0; 10 when the converged step was deficient;
** 13 for a bad request; 33; 30 as newton_mn; or a callback code. */
int newton_quad_flags(int n, const double *x0, int user, newton_quad_fn cb, int *iterations, double *x, int n_second,
                      unsigned flags);
int newton_quad(int n, const double *x0, int user, newton_quad_fn cb, int *iterations, double *x, int n_second);

VYR_END_C
