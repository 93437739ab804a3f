/*
** Safeguarded one-variable Newton iteration.
*/
#include "numerics/numnewton1d.h"

#include <cmath>

namespace {

// Finds a zero of a caller-supplied function by Newton steps, guarded by a bracket built from the
// signs of the values seen. Each pass evaluates at x, updates the bracket, then bisects or takes a
// Newton step. If no bracket exists after the first passes, points ever farther from the start are
// tried on alternate sides.
const int kIterations = 50;
/* Iterations before the search around the start begins. */
const int kNewtonOnly = 15;
const double kNoStep = 1e10;
const double kSearchGrowth = 1.4;
const double kFirstStepShare = 0.3;

} // namespace

int newton_safeguarded(newton_eval_fn eval, void *user, double x0, double *out, int flags, const double *lower,
                       const double *upper)
{
    // hi belongs to values at or above zero and lo to those at or below, so an increasing function
    // is assumed. Given bounds count as a bracket without being evaluated.
    double lo = lower ? *lower : x0, hi = upper ? *upper : x0;
    bool loSet = lower != nullptr, hiSet = upper != nullptr;
    double x = x0, prevX = NAN, prevStep = kNoStep;
    double scale = kNoStep, offset = 0.0;
    for (int k = 0; k < kIterations; k++) {
        bool late = k >= kNewtonOnly;
        bool bracketed = loSet && hiSet;
        bool search = late && !bracketed;
        if (search) {
            // Odd passes widen the offset and even ones mirror it: from scale 1, x0 + 1.4, x0 -
            // 1.4, then x0 + 3.36.
            if (k % 2 == 1) {
                scale *= kSearchGrowth;
                offset += scale;
                x = x0 + offset;
            } else {
                x = x0 - offset;
            }
        }
        double f = 0.0, df = 0.0, tol = 0.0;
        int status = eval(x, user, k, &f, &df, &tol);
        if (status != 0 && status != 1)
            return status;
        /* Before a bracket the first point on each side stays; after it every
        ** point replaces its side. */
        if (f >= 0.0 && (!hiSet || loSet)) {
            hi = x;
            hiSet = true;
        }
        if (f <= 0.0 && (!loSet || hiSet)) {
            lo = x;
            loSet = true;
        }
        bracketed = loSet && hiSet;

        double step = kNoStep;
        // Bisects when the Newton step would exceed the bracket or half the previous step; a
        // negative slope also ends here.
        if (bracketed && (std::fabs(f) > (hi - lo) * df || std::fabs(2.0 * f) > std::fabs(prevStep * df))) {
            if (!((flags & NEWTON_NO_FINAL_BISECTION) && status == 1)) {
                step = (hi - lo) / 2.0;
                x = lo + step;
            }
        } else if (std::fabs(df) > NUM_LENGTH_FLOOR) {
            step = f / df;
            if (!late)
                scale = std::fmin(scale, std::fabs(step));
            // Damps the first step, so 10 becomes 3, unless it is already within tolerance.
            if (k == 0 && status == 0 && tol < std::fabs(step))
                step *= kFirstStepShare;
            if (status == 0 || bracketed)
                x -= step;
        } else if (status == 0) {
            return NUM_NO_UNIQUE;
        }

        bool stalled = x == prevX && (!(flags & NEWTON_SEARCH_NOT_STALL) || !search);
        if (status == 1 || stalled || tol >= std::fabs(step)) {
            *out = x;
            return NUM_OK;
        }
        prevX = x;
        prevStep = step;
    }
    return NUM_ITERATION_LIMIT;
}

int newton_unbracketed(newton_eval_fn eval, void *user, double x0, double *out, int flags)
{
    return newton_safeguarded(eval, user, x0, out, flags, nullptr, nullptr);
}
