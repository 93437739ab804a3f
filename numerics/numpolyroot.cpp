/*
** Polynomial roots.
**
** poly_root_cmplx_tol keeps two highest-first arrays: the deflated
** polynomial in w and the input (less the factors x of zero roots) in a copy
** of its own, so the caller's coefficients are never written. Each root is
** found by Newton on the deflated polynomial and polished on the input one,
** then divided out of w.
*/
#include "numerics/numpolyroot.h"

#include <algorithm>
#include <cmath>

#include "basictk/rtlcore/srcwrappers/qmoscanf.h"
#include "coretools/ctmemmgr/vyrsort.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "numerics/numdefs.h"
#include "numerics/numdirect.h"
#include "numerics/numscalar.h"

int slove_n_test_poly_4_real_calls = 0;
int slove_n_test_poly_4_real_stop = -1;

namespace {

const double kDefaultTol = 1e-5;
const int kNewtonSteps = 500;
// How many starting points poly_root_cmplx_tol tries for one root before it gives up with
// POLY_ROOT_NO_CONVERGENCE.
const int kStartPoints = 5;
/* |y| above this share of |x| makes a conjugate pair. */
const double kComplexRatio = 0.0001;
const double kSqrt3 = 1.7320508075688772;
const int kCubicIterations = 100;
// Initial content of the end values and slopes in solve_poly_3; the first two passes overwrite all
// four before they are read.
const double kUnset = -101.01;

// A flat end is kept apart from an exhausted one because the polishing step returns to the
// unpolished root only when the derivative vanished.
enum NewtonEnd { NEWTON_CONVERGED, NEWTON_EXHAUSTED, NEWTON_FLAT };

/* Newton from (*x, *y) on p (highest first, degree m). */
NewtonEnd complexNewton(const double *p, int m, double tol, double *x, double *y)
{
    for (int k = 0; k < kNewtonSteps; k++) {
        double pr, pi, dr, di;
        poly_eval_complex(*x, *y, m, p, &pr, &pi, &dr, &di);
        // The step divides by |P'|^2, so an exact zero must leave here; *x and *y then hold the
        // point where the slope vanished.
        double d = dr * dr + di * di;
        if (d == 0.0)
            return NEWTON_FLAT;
        /* P / P' = P conj(P') / |P'|^2, and (dr, di) is conj(P'). */
        double dx = (pr * dr - pi * di) / d;
        double dy = (pr * di + pi * dr) / d;
        *x -= dx;
        *y -= dy;
        // Convergence is judged by the size of the step, not by the value of P, and the step has
        // already been applied when the test succeeds.
        if (std::fabs(dx) + std::fabs(dy) < tol)
            return NEWTON_CONVERGED;
    }
    return NEWTON_EXHAUSTED;
}

// Ascending order by three compare-and-swap steps: after the second the largest is in y[2], and
// the third orders the other two. 3, 2, 1 becomes 2, 3, 1, then 2, 1, 3, then 1, 2, 3.
void sort3(double *y)
{
    if (y[0] > y[1])
        std::swap(y[0], y[1]);
    if (y[1] > y[2])
        std::swap(y[1], y[2]);
    if (y[0] > y[1])
        std::swap(y[0], y[1]);
}

// Gives 0 for a value that rounding has pushed below zero, where std::sqrt would return a NaN that
// spreads into the sums of roots.
double sqrtOrZero(double v) { return v > 0.0 ? std::sqrt(v) : 0.0; }

double cubicValue(double x, double a, double b, double k) { return x * (x * (x + a) + b) + k; }
double cubicSlope(double x, double a, double b) { return b + x * (3.0 * x + 2.0 * a); }

// Swaps between lowest-first and highest-first order for a quartic. The arrays must not overlap,
// or early writes would destroy entries still to be read.
void reversed5(const double *a, double *c)
{
    for (int i = 0; i < 5; i++)
        c[i] = a[4 - i];
}

/* "%16.9g", or sixteen dots past the list's end. */
void printRootCell(const double *roots, int count, int i)
{
    if (i < count)
        trace_printf("%16.9g", roots[i]);
    else
        trace_printf("................");
}

/* Reads the "Continue? : " answer; end of input counts as 0. */
bool askContinue()
{
    int go = 0;
    trace_printf("Continue? : ");
    return qmo_scanf("%d", &go) == 1 && go != 0;
}

} // namespace

// Recomputes the sequence from its constants, so a point depends on k alone. k = 0 gives about
// (-0.1, -0.05), k = 1 (0.5, 1.0) and k = 2 (-10, -5): each is ten times as far out as the last
// and in the opposite quadrant. None lies on the real axis, where Newton on real coefficients
// would stay real and miss complex roots.
void poly_root_start_point(int k, double *x, double *y)
{
    double cx = 0.01000101, cy = 0.00500101, xr = 0.0;
    for (int i = 0; i <= k; i++) {
        xr = -10.0 * cx;
        cx = -10.0 * cy;
        cy = xr;
    }
    *x = xr;
    *y = cx;
}

int poly_root_cmplx(const double *a, double *w, int n, double *re, double *im)
{
    return poly_root_cmplx_tol(a, w, n, re, im, kDefaultTol);
}

// One turn of the main loop finds a real root or a conjugate pair, stores it and divides it out of
// w, so success fills n entries of re and im. When a later root does not converge, the ones found
// before it are already written.
int poly_root_cmplx_tol(const double *a, double *w, int n, double *re, double *im, double tol)
{
    if (n < 0) /* there is no a[n] to look at */
        return POLY_ROOT_LOW_DEGREE;
    // Tested before the low-degree check, so n = 0 answers POLY_ROOT_ZERO_LEADING for a[0] = 0 and
    // POLY_ROOT_LOW_DEGREE otherwise.
    if (a[n] == 0.0)
        return POLY_ROOT_ZERO_LEADING;
    if (n < 1)
        return POLY_ROOT_LOW_DEGREE;
    if (n > POLY_ROOT_MAX_DEGREE)
        return POLY_ROOT_HIGH_DEGREE;
    // The fixed size is why the degree must be checked first.
    double input[POLY_ROOT_MAX_DEGREE + 1];
    for (int i = 0; i <= n; i++)
        w[n - i] = input[n - i] = a[i];
    int m = n, inputDegree = n, stored = 0;
    while (m > 0) {
        double x = 0.0, y = 0.0, b = 0.0, c = 0.0;
        // A zero constant term means 0 is a root. b and c stay 0, so the division below changes
        // nothing and lowering m simply drops the last coefficient of w.
        if (w[m] == 0.0) {
            inputDegree--;
            m--;
        } else {
            bool found = false;
            for (int k = 0; k < kStartPoints && !found; k++) {
                poly_root_start_point(k, &x, &y);
                found = complexNewton(w, m, tol, &x, &y) == NEWTON_CONVERGED;
            }
            if (!found)
                return POLY_ROOT_NO_CONVERGENCE;
            // The coefficients of w carry the rounding of earlier divisions, so the root is
            // refined on the input polynomial. The unpolished values are kept in case the
            // derivative there is exactly zero.
            double ux = x, uy = y;
            if (complexNewton(input, inputDegree, tol, &x, &y) == NEWTON_FLAT) {
                x = ux;
                y = uy;
            }
            /* A last linear factor has a real root, whatever rounding left
            ** in y: a pair there would store one root too many. */
            if (m >= 2 && std::fabs(y) > kComplexRatio * std::fabs(x)) {
                // The pair x +- iy has the real factor z^2 - b z + c, which lets the division stay
                // in real arithmetic. For 1 +- 2i, b = 2 and c = 5.
                b = 2.0 * x;
                c = x * x + y * y;
                m -= 2;
            } else {
                // A negligible imaginary part is cleared, so the store below sees a single real
                // root and the factor is z - b.
                y = 0.0;
                b = x;
                m -= 1;
            }
        }
        // Synthetic division in place. m is already the degree of the quotient, so the remainder
        // is not computed and w[1] is left alone when only a constant remains. For z^2 - 3z + 2
        // and the root 1, w[1] becomes -3 + 1 = -2, leaving z - 2.
        if (m >= 1)
            w[1] += b * w[0];
        // The index must rise, since w[i - 1] and w[i - 2] have to be quotient coefficients
        // already; c is 0 for a single root.
        for (int i = 2; i <= m; i++)
            w[i] = b * w[i - 1] + w[i] - c * w[i - 2];
        re[stored] = x;
        im[stored++] = y;
        // y is non-zero only after the pair branch, which lowered m by two to match the two
        // entries stored.
        if (y != 0.0) {
            re[stored] = x;
            im[stored++] = -y;
        }
    }
    return NUM_OK;
}

void poly_eval_complex(double x, double y, int m, const double *coef, double *p_re, double *p_im, double *d_re,
                       double *d_im_neg)
{
    // Horner's rule for value and derivative together. The derivative has to be updated first
    // because it needs the value from before this coefficient, and t keeps the old real part alive
    // until the imaginary part is done.
    double pr = coef[0], pi = 0.0, dr = 0.0, di = 0.0;
    for (int k = 1; k <= m; k++) {
        double t = dr * x - di * y + pr;
        di = dr * y + di * x + pi;
        dr = t;
        t = pr * x - pi * y + coef[k];
        pi = pr * y + pi * x;
        pr = t;
    }
    *p_re = pr;
    *p_im = pi;
    *d_re = dr;
    *d_im_neg = -di;
}

double poly_eval(int degree, const double *coef, double x)
{
    if (degree < 0) {
        dbg_err_crash("poly_eval", "negative degree %d", degree);
        return 0.0;
    }
    double v = coef[0];
    for (int i = 1; i <= degree; i++)
        v = v * x + coef[i];
    return v;
}

int cubic_roots(const double *c, double *r)
{
    if (std::fabs(c[0]) < NUM_LENGTH_FLOOR)
        return 2;
    // Substituting x = t - a/3 removes the square term and leaves t^3 + p t + q, whose roots t0,
    // t1, t2 are shifted back at the end.
    double a = c[1] / c[0], b = c[2] / c[0];
    double p = b - a * a / 3.0;
    double q = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c[3] / c[0];
    double t0, t1, t2;
    int status;
    // With p near zero the equation is t^3 = -q, and this also avoids dividing by p^3 below. x^3 -
    // 8 has q = -8, so t0 = 2 and the pair is -1 +- 1.732i.
    if (std::fabs(p) < 1e-8) {
        if (std::fabs(q) <= 1e-8) {
            t0 = t1 = t2 = 0.0;
            status = 0;
        } else {
            t0 = -std::cbrt(q);
            t1 = -t0 / 2.0;
            t2 = kSqrt3 / 2.0 * std::fabs(t0);
            status = 1;
        }
    } else {
        // This is (q^2/4 + p^3/27) / |p|^3 once the sign is turned for negative p: positive means
        // one real root, and negative means three.
        double g = q * q / (4.0 * p * p * p) + 1.0 / 27.0;
        if (p < 0.0)
            g = -g;
        double rho = std::sqrt(std::fabs(p) / 3.0);
        // Giving rho the sign of q keeps tau at or above zero in all three branches.
        if (q < 0.0)
            rho = -rho;
        double tau = q / (2.0 * rho * rho * rho);
        double sh, ch;
        if (p > 0.0) {
            sinh_cosh(asinh_value(tau) / 3.0, &sh, &ch);
            t0 = -2.0 * rho * sh;
            t1 = rho * sh;
            t2 = kSqrt3 * rho * ch;
            status = 1;
        } else if (g >= 1e-10) {
            // For negative p, tau^2 - 1 equals 27 g, so tau is above 1 here except for rounding,
            // which the max absorbs.
            sinh_cosh(acosh_value(std::max(tau, 1.0)) / 3.0, &sh, &ch);
            t0 = -2.0 * rho * ch;
            t1 = rho * ch;
            t2 = kSqrt3 * rho * sh;
            status = 1;
        } else {
            // A g between 0 and 1e-10 still lands here with tau just above 1, hence the clamp. For
            // x^3 - 7x + 6, tau is about 0.842 and phi about 0.190, which gives the roots -3, 1
            // and 2.
            double phi = acos_safe(std::clamp(tau, -1.0, 1.0)) / 3.0;
            double s, co;
            sin_cos(phi, &s, &co);
            t0 = -2.0 * rho * co;
            t1 = rho * (co - kSqrt3 * s);
            t2 = rho * (co + kSqrt3 * s);
            status = 0;
        }
    }
    r[0] = t0 - a / 3.0;
    r[1] = t1 - a / 3.0;
    // For a pair, t2 is an imaginary part: the real shift does not apply to it, and its sign,
    // inherited from rho, is dropped.
    r[2] = status == 0 ? t2 - a / 3.0 : std::fabs(t2);
    return status;
}

int quartic_real_roots(const double *c, double *roots)
{
    if (std::fabs(c[0]) < 1e-10)
        return -1;
    // With x = t - a/4 the quartic becomes t^4 + p t^2 + q t + r. The roots of its resolvent cubic
    // are squares of sums of two quartic roots, so their square roots recombine into the answers.
    double a = c[1] / c[0], b = c[2] / c[0], d = c[3] / c[0], e = c[4] / c[0];
    double p = b - 3.0 * a * a / 8.0;
    double q = a * a * a / 8.0 - a * b / 2.0 + d;
    double r = a * a * b / 16.0 - 3.0 * a * a * a * a / 256.0 - a * d / 4.0 + e;
    double resolvent[4] = {1.0, 2.0 * p, p * p - 4.0 * r, -q * q};
    double y[3];
    int status = cubic_roots(resolvent, y);
    if (status == 2)
        dbg_raise_error();
    double shift = a / 4.0;
    if (status == 0) {
        sort3(y);
        // Slightly negative values count as rounded zeros, which sqrtOrZero then flattens.
        if (y[0] >= -1e-8) {
            double s1 = sqrtOrZero(y[0]), s2 = sqrtOrZero(y[1]), s3 = sqrtOrZero(y[2]);
            // The product of the three square roots must be -q, so one of them changes sign when
            // the signs agree. For the roots 1, 2, 3, 4 the resolvent gives 0, 1, 4 and the shift
            // is -2.5, so the output order is 4, 1, 2, 3.
            if (sign_of(s1 * s2 * s3) == sign_of(q))
                s1 = -s1;
            roots[0] = (s1 + s2 + s3) / 2.0 - shift;
            roots[1] = (s1 - s2 - s3) / 2.0 - shift;
            roots[2] = (-s1 + s2 - s3) / 2.0 - shift;
            roots[3] = (-s1 - s2 + s3) / 2.0 - shift;
            return 4;
        }
        if (y[2] < -1e-8)
            return 0;
        double s = sqrtOrZero(y[2]);
        if (std::fabs(s) < 1e-9) {
            roots[0] = roots[1] = -shift;
            return 2;
        }
        /* The two quadratic factors x^2 +- s x + ...; a factor gives real
        ** roots only when its discriminant is not below -1e-9. */
        double e1 = 2.0 * q / s - 2.0 * p - s * s, e2 = -2.0 * q / s - 2.0 * p - s * s;
        int count = 0;
        if (e1 >= -1e-9) {
            roots[count++] = -s / 2.0 - sqrtOrZero(e1) / 2.0 - shift;
            roots[count++] = -s / 2.0 + sqrtOrZero(e1) / 2.0 - shift;
        }
        if (e2 >= -1e-9) {
            roots[count++] = s / 2.0 - sqrtOrZero(e2) / 2.0 - shift;
            roots[count++] = s / 2.0 + sqrtOrZero(e2) / 2.0 - shift;
        }
        return count;
    }
    // One real resolvent root and a pair: the square roots of the pair are g +- ih, so only the
    // two combinations in which h cancels are real. x^4 - 1 has the pair +-2i and s = 0, hence g =
    // 1 and the roots 1 and -1.
    double s = sqrtOrZero(y[0]), g, h;
    complex_sqrt(y[1], y[2], &g, &h);
    if (sign_of((g * g + h * h) * s) == sign_of(q))
        s = -s;
    roots[0] = (2.0 * g + s) / 2.0 - shift;
    roots[1] = (s - 2.0 * g) / 2.0 - shift;
    return 2;
}

void complex_sqrt(double re, double im, double *out_re, double *out_im)
{
    if (std::fabs(re) < NUM_LENGTH_FLOOR && std::fabs(im) < NUM_LENGTH_FLOOR) {
        *out_re = *out_im = 0.0;
        return;
    }
    double w;
    // Dividing by the larger part keeps the ratio within 1 and avoids squaring the inputs, which
    // could overflow.
    if (std::fabs(re) >= std::fabs(im)) {
        double t = im / re;
        w = std::sqrt(std::fabs(re)) * std::sqrt((1.0 + std::sqrt(1.0 + t * t)) / 2.0);
    } else {
        double t = re / im;
        w = std::sqrt(std::fabs(im)) * std::sqrt((std::fabs(t) + std::sqrt(t * t + 1.0)) / 2.0);
    }
    // w is the larger part of the result, and the other follows from im = 2 * out_re * out_im. For
    // re <= 0 a negative im turns w, which keeps out_re from going negative. 3 + 4i gives 2 + i,
    // and -4 gives 2i.
    if (re > 0.0) {
        *out_re = w;
        *out_im = im / (2.0 * w);
    } else {
        if (im < 0.0)
            w = -w;
        *out_re = im / (2.0 * w);
        *out_im = w;
    }
}

void sin_cos(double x, double *s, double *c)
{
    *s = std::sin(x);
    *c = std::cos(x);
}

void sinh_cosh(double x, double *s, double *c)
{
    double e = std::exp(x);
    *s = (e - 1.0 / e) / 2.0;
    *c = (e + 1.0 / e) / 2.0;
}

double asinh_value(double x) { return std::log(x + std::sqrt(x * x + 1.0)); }

double acosh_value(double x)
{
    double v = x * x - 1.0;
    return std::log(x + (v <= 0.0 ? 0.0 : std::sqrt(v)));
}

int solve_poly_3(const double *c, double *r)
{
    if (std::fabs(c[0]) < NUM_LENGTH_FLOOR)
        return 2;
    double a = c[1] / c[0], b = c[2] / c[0], k = c[3] / c[0];
    // A triple root can only be s, and then b = 3 s^2 and k = -s^3, so l and m both vanish. x^3 -
    // 6x^2 + 12x - 8 gives s = 2.
    double s = -a / 3.0;
    double l = b - 3.0 * s * s, m = k + s * s * s;
    if (std::fabs(l) < NUM_LENGTH_FLOOR && std::fabs(m) < NUM_LENGTH_FLOOR) {
        r[0] = r[1] = r[2] = s;
        return 0;
    }
    // No root of the monic cubic is larger in size than this, so -bound and bound enclose the real
    // ones. x^3 - 7x + 6 gives about 5.29.
    double bound = 2.0 * std::max({std::fabs(a), std::sqrt(std::fabs(b)), std::cbrt(std::fabs(k))});
    bound = std::max(bound, 0.0001);
    double lo = -bound, hi = bound;
    double fLo = kUnset, dLo = kUnset, fHi = kUnset, dHi = kUnset;
    int sLo = 0, sHi = 0;
    bool converged = false, bracketed = true;
    double x = 0.0;
    for (int i = 1; i <= kCubicIterations; i++) {
        // Passes 1 and 2 only evaluate the two ends, so the signs can first be compared here.
        if (i == 3) {
            sLo = fLo > 1e-9 ? 1 : fLo == 1e-9 ? 0 : -1;
            sHi = fHi >= 1e-9 ? 1 : -1;
            if (sLo * sHi != -1) {
                bracketed = false;
                break;
            }
        }
        if (i == 1) {
            x = lo;
        } else if (i == 2) {
            x = hi;
        } else {
            // Newton starts from the end with the shorter step. The sizes are compared
            // cross-multiplied, so a zero slope is not divided by; two flat ends are bisected.
            if (std::fabs(dLo) < 1e-9 && std::fabs(dHi) < 1e-9)
                x = (lo + hi) / 2.0;
            else if (std::fabs(dHi * fLo) < std::fabs(dLo * fHi))
                x = lo - fLo / dLo;
            else
                x = hi - fHi / dHi;
            // Written with a negation so that a NaN also falls back to bisection. The forced
            // halving on every fifth pass after the tenth shrinks the bracket even when Newton
            // creeps in from one side.
            if (!(x > lo && x < hi) || (i > 10 && i % 5 == 0))
                x = (lo + hi) / 2.0;
        }
        double f = cubicValue(x, a, b, k), df = cubicSlope(x, a, b);
        /* An exact zero moves neither end: the search is over. */
        double step = 0.0;
        // The point replaces the end whose side it lies on, so the root stays between lo and hi.
        if (i == 1 || (i != 2 && sHi * f < 0.0)) {
            step = std::fabs(x - lo);
            lo = x;
            fLo = f;
            dLo = df;
        } else if (i == 2 || sHi * f > 0.0) {
            step = std::fabs(x - hi);
            hi = x;
            fHi = f;
            dHi = df;
        }
        // In passes 1 and 2 x is the end itself and the step is 0, which must not count as
        // convergence.
        if (i > 3 && step < 1e-20) {
            converged = true;
            break;
        }
    }
    int result = NUM_OK;
    double r0;
    if (converged) {
        r0 = x;
    } else if (bracketed) {
        dbg_err_crash("solve_poly_3", "can not converge to root");
        r0 = (lo + hi) / 2.0;
        result = NUM_ITERATION_LIMIT;
    } else if (sLo * sHi == 1) {
        dbg_err_crash("solve_poly_3", "can not find bounds for root");
        r0 = (lo + hi) / 2.0;
        result = NUM_ITERATION_LIMIT;
    } else {
        r0 = sLo != 0 ? hi : lo;
    }
    double q[2] = {0.0, 0.0};
    int kind = 0;
    // Dividing by x - r0 leaves x^2 + (a + r0) x + b + r0 (a + r0). For x^3 - 7x + 6 and r0 = 1
    // that is x^2 + x - 6, with the roots 2 and -3.
    solve_quadratic(1.0, a + r0, b + r0 * (a + r0), 1e-8, q, &kind);
    if (kind > NUM_ROOTS_DISTINCT)
        dbg_raise_error();
    if (kind == NUM_ROOTS_DOUBLE)
        q[1] = q[0];
    r[0] = r0;
    r[1] = q[0];
    r[2] = q[1];
    // A failed search outranks the kind of roots, but r has been filled by now.
    if (result != NUM_OK)
        return result;
    return kind == NUM_ROOTS_COMPLEX ? 1 : 0;
}

int slove_n_test_poly_4_real(const double *a, double eps, double *out)
{
    static const char *const kName = "slove_n_test_poly_4_real";
    int mode = get_run_mode();
    bool checking = mode == POLY4_MODE_ANALYTIC || mode == POLY4_MODE_COMPARE;
    // The atomic add gives concurrent callers distinct counts. Calls are counted in every mode,
    // though the stop message needs one of the two checking modes.
    int calls = __atomic_add_fetch(&slove_n_test_poly_4_real_calls, 1, __ATOMIC_RELAXED);
    if (checking && calls == slove_n_test_poly_4_real_stop)
        trace_printf("Stop-count encountered\n");
    int newton = 0;
    if (mode != POLY4_MODE_ANALYTIC) {
        double w[5], re[4], im[4];
        // A failure leaves newton at 0, so the comparison mode goes on and sees an empty Newton
        // list.
        if (poly_root_cmplx(a, w, 4, re, im) != NUM_OK) {
            dbg_order_debug(kName, "poly_root_cmplx failed.");
        } else {
            for (int i = 0; i < 4; i++)
                if (std::fabs(im[i]) < eps)
                    out[newton++] = re[i];
        }
    }
    if (!checking)
        return newton;
    double c[5];
    reversed5(a, c);
    if (mode == POLY4_MODE_ANALYTIC) {
        int n = quartic_real_roots(c, out);
        return n > 0 ? n : 0;
    }
    double anal[4];
    int na = std::max(quartic_real_roots(c, anal), 0);
    // Both lists are sorted so that equal indexes can be compared; as a result, out comes back
    // sorted in comparison mode only.
    sort_doubles(na, anal);
    sort_doubles(newton, out);
    bool differ = false;
    // Only the common length is compared here; a difference in count is caught by the next test.
    for (int i = 0; i < std::min(na, newton); i++)
        if (std::fabs(anal[i] - out[i]) > 1e-9)
            differ = true;
    if (na == newton && !differ)
        return newton;
    dbg_order_debug(kName, na == newton ? "different roots" : "different number of roots");
    trace_printf("...................ANAL.................NEWTON\n");
    for (int i = 0; i < std::max(na, newton); i++) {
        trace_printf("root # %d : ", i);
        printRootCell(anal, na, i);
        trace_printf("   ");
        printRootCell(out, newton, i);
        trace_printf("\n");
    }
    if (na == newton) {
        for (int i = 0; i < na; i++) {
            double ra = poly_eval(4, c, anal[i]), rn = poly_eval(4, c, out[i]);
            trace_printf("For root %d %s root is more accurate: anal resid - %16.9g, newt resid %16.9g\n", i,
                         std::fabs(rn) > std::fabs(ra) ? "anal" : "newt", ra, rn);
        }
    }
    // The closed form serves only as a check in this mode: the caller gets the Newton roots even
    // when the two disagree.
    return newton;
}

int cubic_roots_console(void)
{
    while (askContinue()) {
        // Zeroed because the read below may fill fewer than all four and its result is not looked
        // at.
        float f[4] = {0, 0, 0, 0};
        trace_printf("Input coefficients (4 numbers) : ");
        qmo_scanf("%f%f%f%f", &f[0], &f[1], &f[2], &f[3]);
        double c[4] = {f[0], f[1], f[2], f[3]}, r[3];
        int status = cubic_roots(c, r);
        if (status == 2)
            trace_printf("This is not a qubic euation\n\n");
        else if (status == 1)
            trace_printf("x1 = %16.9g\nx2 = %16.9g + i * %16.9g\nx3 = %16.9g + i * %16.9g\n\n", r[0], r[1], r[2], r[1],
                         -r[2]);
        else
            trace_printf("x1 = %16.9g\nx2 = %16.9g\nx3 = %16.9g\n\n", r[0], r[1], r[2]);
    }
    return 0;
}

int quartic_roots_console(void)
{
    while (askContinue()) {
        float f[5] = {0, 0, 0, 0, 0};
        trace_printf("Input coefficients (5 numbers) : ");
        qmo_scanf("%f%f%f%f%f", &f[0], &f[1], &f[2], &f[3], &f[4]);
        double c[5] = {f[0], f[1], f[2], f[3], f[4]}, r[4];
        int n = quartic_real_roots(c, r);
        if (n == -1) {
            trace_printf("This is not a 4th-order euation\n\n");
            continue;
        }
        if (n == 0)
            trace_printf("No real roots\n\n");
        else if (n == 4)
            trace_printf("x1 = %16.9g\nx2 = %16.9g\nx3 = %16.9g\nx4 = %16.9g\n\n", r[0], r[1], r[2], r[3]);
        else
            trace_printf("x1 = %16.9g\nx2 = %16.9g\n\n", r[0], r[1]);
        // c is highest first, as poly_eval expects, and a good root leaves a residual near 0.
        for (int i = 0; i < n; i++)
            trace_printf("Residual for root %d is: %16.9g\n\n", i, poly_eval(4, c, r[i]));
    }
    return 0;
}
