/*
** Roots of a caller's function, predicate intervals, the real roots of
** polynomials to degree four and x sin t + y cos t = c.
*/
#include "numerics/numrootfind.h"

#include <climits>
#include <cmath>

#include "basictk/rtlcore/xar.h"
#include "numerics/numdefs.h"
#include "numerics/numperiod.h"
#include "numerics/numpolyroot.h"
#include "numerics/numscalar.h"
#include "numerics/numtol.h"

namespace {

const int kRefineSteps = 29;
// Levels 2, 4, 8, 16 and 32 add 1, 2, 4, 8 and 16 samples, 31 in all.
const int kPredicateLevels = 32;
const int kPredicateHalvings = 17;
const int kRootListGrowth = 10;

/* Halves [out, in] (pred false at out, true at in) toward the change;
** answers the last point where pred held. */
double predicateBound(root_predicate_fn pred, void *user, double out, double in, double tol)
{
    // Either end may be the larger one, so the same loop serves the lower and the upper bound. 17
    // halvings shrink the starting distance by a factor of 131072 if tol does not stop it sooner.
    for (int k = 0; k < kPredicateHalvings && std::fabs(in - out) > tol; k++) {
        double mid = (out + in) / 2.0;
        if (pred(mid, user) == 0)
            out = mid;
        else
            in = mid;
    }
    return in;
}

double inTurn(double t)
{
    adjust_angle(NUM_PI, &t);
    return t;
}

} // namespace

int find_sign_change_roots(root_eval_fn eval, void *user, double lo, double hi, double step, double **roots,
                           int **rising)
{
    // Both range checks are written as negated conditions so that a NaN fails them too.
    if (!(step > 0.0 && std::isfinite(step)))
        return NUM_BAD_INPUT;
    double panels = std::ceil((hi - lo) / step);
    if (!(panels >= (double)INT_MIN && panels <= (double)INT_MAX))
        return NUM_BAD_INPUT;
    int n = (int)panels;
    // The step is adjusted to fit the interval exactly: [0, 1] with step 0.3 gives 4 panels of
    // 0.25. If hi is not above lo, f is evaluated once at lo and no root is looked for.
    double h = n != 0 ? (hi - lo) / n : 0.0;
    double f0 = 0.0;
    int code = eval(lo, &f0, ROOT_EVAL_VALUE, user, h, 1);
    for (int i = 1; i <= n && code == 0; i++) {
        double f1 = 0.0;
        code = eval(lo + i * h, &f1, ROOT_EVAL_VALUE, user, h, 1);
        if (code != 0)
            break;
        if (f0 * f1 <= 0.0) {
            double root = 0.0;
            code = refine_bracketed_root(eval, &root, lo + (i - 1) * h, lo + i * h, user);
            if (code != 0)
                break;
            // Roots are appended as they are found, so those before a failure stay in the caller's
            // lists when an error code is returned.
            xar_alloc_or_append(roots, 1, sizeof(double), kRootListGrowth, &root);
            if (rising) {
                int up = f0 <= 0.0 && f1 >= 0.0;
                xar_alloc_or_append(rising, 1, sizeof(int), kRootListGrowth, &up);
            }
        }
        f0 = f1;
    }
    return code;
}

int refine_bracketed_root(root_eval_fn eval, double *root, double a, double b, void *user)
{
    double fa = 0.0, fb = 0.0;
    double width = std::fabs(a - b);
    *root = a;
    int code = eval(a, &fa, ROOT_EVAL_VALUE, user, width, 1);
    if (code == 0)
        code = eval(b, &fb, ROOT_EVAL_VALUE, user, width, 1);
    if (code != 0)
        return code;
    if (fa * fb == 0.0) {
        *root = fb == 0.0 ? b : a;
        return NUM_OK;
    }
    if (fa * fb > 0.0)
        return NUM_ZERO_PIVOT;
    /* a: the current point; b: the contrapoint, of the other sign; p: the
    ** previous point. */
    double p = b, fp = fb;
    code = NUM_ITERATION_LIMIT;
    for (int i = 1; i <= kRefineSteps; i++) {
        double step = (b - a) / 2.0;
        // Interpolation is tried only if the last step made |f| smaller; otherwise the bisection
        // step stands.
        if (std::fabs(fa) < std::fabs(fp)) {
            double s = fa / fp, P, Q;
            // With only two distinct points this is the secant step; with three it is inverse
            // quadratic interpolation. For f = -1 at a = 0 and f = 3 at b = 1, s = -1/3 and P / Q
            // = 0.25, where the chord crosses zero.
            if (b == p) {
                P = (b - a) * s;
                Q = s - 1.0;
            } else {
                double r = fa / fb, q = fp / fb;
                P = s * ((b - a) * q * (r - q) - (a - p) * (1.0 - r));
                Q = (r - 1.0) * (s - 1.0) * (q - 1.0);
            }
            // The ratio exceeds 1 only when the step points toward b and stops short of it, which
            // keeps the new point inside the bracket.
            if (Q != 0.0 && (b - a) / (P / Q) > 1.0)
                step = P / Q;
        }
        double x = a + step, fx = 0.0;
        // The callback decides on convergence before f is evaluated at x. An accepted x becomes
        // the root; any reply other than 0 or 1 is returned as the code with the current point as
        // root.
        int reply = eval(x, &fx, ROOT_EVAL_QUERY, user, step, i);
        if (reply != 1) {
            code = reply;
            if (reply == 0)
                a = x;
            break;
        }
        code = eval(x, &fx, ROOT_EVAL_VALUE, user, step, i);
        if (code != 0)
            break;
        if (fx == 0.0) {
            a = x;
            break;
        }
        p = a;
        fp = fa;
        a = x;
        fa = fx;
        // If the new point has the sign of the contrapoint, the point just left takes over as
        // contrapoint, so a and b keep enclosing the sign change.
        if ((fx > 0.0) == (fb > 0.0)) {
            b = p;
            fb = fp;
        }
        if (b == a) {
            code = NUM_ITERATION_LIMIT;
            break;
        }
        code = NUM_ITERATION_LIMIT;
    }
    *root = a;
    return code;
}

int find_predicate_interval(double a, double b, root_predicate_fn pred, void *user, double tol, double *lo, double *hi)
{
    for (int m = 2; m <= kPredicateLevels; m *= 2) {
        // Odd k skips the points that coarser levels have already tried: the middle first, then
        // 1/4 and 3/4, then the odd eighths.
        for (int k = 1; k < m; k += 2) {
            double s = a + k * (b - a) / m;
            if (pred(s, user) != 1)
                continue;
            // The bounds are sought outward from the first sample that holds, so if pred holds on
            // several separate stretches, only the one around that sample is looked for.
            double low = pred(a, user) != 0 ? a : predicateBound(pred, user, a, s, tol);
            double high = pred(b, user) != 0 ? b : predicateBound(pred, user, b, s, tol);
            if (low == high)
                return NUM_EMPTY;
            *lo = low;
            *hi = high;
            return NUM_OK;
        }
    }
    return NUM_EMPTY;
}

int poly_real_roots_4(double *coef, double *roots)
{
    for (int i = 0; i < 4; i++)
        roots[i] = 0.0;
    int n = quartic_real_roots(coef, roots);
    if (n >= 0)
        return n;
    // The coefficients move down one place, leaving the cubic in coef[0..3] and the quadratic in
    // coef[1..3]. For 0, 0, 1, -3, 2 the quadratic gets 1, -3, 2 and the answer is 2, with roots 1
    // and 2.
    for (int i = 0; i < 4; i++)
        coef[i] = coef[i + 1];
    coef[4] = 0.0;
    int status = cubic_roots(coef, roots);
    if (status == 1)
        return 1;
    if (status == 0)
        return 3;
    int kind = NUM_ROOTS_NONE;
    solve_quadratic(coef[1], coef[2], coef[3], 1e-9, roots, &kind);
    switch (kind) {
    case NUM_ROOTS_DOUBLE:
    case NUM_ROOTS_LINEAR: return 1;
    case NUM_ROOTS_DISTINCT: return 2;
    case NUM_ROOTS_ALL: return -1;
    default: return 0;
    }
}

int solve_sin_cos_equation(double x, double y, double c, double *t)
{
    // The left side equals sqrt(a) sin(t + phi) with phi = atan2(y, x), so d is the squared sine
    // that is needed and a value above 1 has no solution.
    double a = x * x + y * y;
    if (a < 1e-9)
        return std::fabs(c) < 1e-9 ? 3 : 0;
    double d = c * c / a;
    if (!(d <= 1.000000001))
        return 0;
    double phi = std::atan2(y, x);
    // At the extremes of the sine the two solutions merge, and one is returned according to the
    // sign of c.
    if (std::fabs(d - 1.0) < 1e-9) {
        t[0] = inTurn(c > 0.0 ? NUM_PI / 2.0 - phi : -phi - NUM_PI / 2.0);
        return 1;
    }
    // For x = 0, y = 1, c = 0.5, phi is pi/2 and psi is pi/6, which gives 5 pi/3 and pi/3.
    double psi = std::atan2(c, safe_sqrt(a - c * c));
    t[0] = inTurn(psi - phi);
    t[1] = inTurn(NUM_PI - phi - psi);
    return 2;
}
