/*
** A one-variable root finder driven by the caller's evaluation: Newton steps
** while they behave, bisection once the root is bracketed and Newton
** misbehaves, and from the sixteenth step on, while no bracket exists, a
** search alternately above and below the start at growing distances.
*/
#pragma once

#include "numerics/numdefs.h"
#include "platform/vyrexport.h"

/* Stores f(x), f'(x) and the step tolerance at x; returns 0 to go on, 1 when
** this is the last evaluation, anything else to end the iteration with that
** status. iteration counts from 0. */
typedef int (*newton_eval_fn)(double x, void *user, int iteration, double *f, double *df, double *tol);

enum {
    /* No bisection step after an evaluation that answered 1. */
    NEWTON_NO_FINAL_BISECTION = 1,
    /* A repeated x ends the iteration only after a step that was not a
    ** search step. */
    NEWTON_SEARCH_NOT_STALL = 2
};

VYR_BEGIN_C

/* The root from x0 into *out: 0; 10 when the derivative vanished (at most
** 1e-9) with no bisection possible; 33 after fifty iterations; otherwise
** the evaluation's own status. lower and upper (each may be null) are
** points known to have f <= 0 and f >= 0. */
int newton_safeguarded(newton_eval_fn eval, void *user, double x0, double *out, int flags, const double *lower,
                       const double *upper);
int newton_unbracketed(newton_eval_fn eval, void *user, double x0, double *out, int flags);

VYR_END_C
