/*
** The Romberg table is kept as one column updated in place: row r holds the
** newest trapezoid sum and rows r-1 .. 0 the extrapolations of rising order,
** so row 0 is the estimate and the last step's difference its correction.
*/
#include "numerics/numromberg.h"

#include <cmath>

#include "numerics/numdefs.h"
#include "numerics/numscratch.h"

namespace {

// Row 0 holds the starting trapezoid sum and each refinement fills one more row, so 13 rows allow
// at most 12 refinements.
constexpr int kRombergRows = 13;
constexpr int kRichardsonRows = 20;
/* Corrections that fail to halve this many times running end a pass. */
constexpr int kGrowthLimit = 4;

/* Whether the last corrections e pass the test of mode at refinement r;
** -1 for a mode with no test. */
int rombergConverged(int mode, int dim, const double *tol, const double *t0, const double *e, double pow4r)
{
    // The low byte selects the test; any higher bit only changes how the relative bound of modes 0
    // and 1 is put together. Those modes read tol[0] alone, while modes 2 and 3 need dim entries.
    int low = mode & 0xff;
    bool high = (mode & ~0xff) != 0;
    for (int i = 0; i < dim; i++) {
        double ae = std::fabs(e[i]);
        switch (low) {
        case 0:
        case 1: {
            double bound =
                high ? std::fabs(t0[i]) * tol[0] + NUM_LENGTH_FLOOR : (std::fabs(t0[i]) + NUM_LENGTH_FLOOR) * tol[0];
            if ((low == 0 ? 2.0 * ae : pow4r * ae) > bound)
                return 0;
            break;
        }
        case 2:
        case 3:
            // A component whose tolerance is zero or negative is not judged, so it cannot hold up
            // convergence.
            if (tol[i] > 0.0 && (low == 2 ? 2.0 * ae : pow4r * ae) > tol[i])
                return 0;
            break;
        default: return -1;
        }
    }
    return 1;
}

} // namespace

int romberg_integrate_panels(double a, double b, int dim, const double *tol, num_integrand_fn fn, int user,
                             double *result, int mode, int panels)
{
    if (dim > NUM_ROMBERG_MAX_DIM || dim < 1 || panels < 1 || !std::isfinite(a) || !std::isfinite(b))
        return NUM_BAD_INPUT;
    // Equal limits return before fn is called or mode is looked at. Reversed limits need no
    // special case: h turns negative and the integral takes its sign.
    if (b - a == 0.0) {
        for (int i = 0; i < dim; i++)
            result[i] = 0.0;
        return NUM_OK;
    }
    /* The table's rows, then f at one abscissa, a sum and the corrections. */
    NumScratch<double, (kRombergRows + 3) * 8> work((long)(kRombergRows + 3) * dim);
    double *T = work.get();
    if (!T)
        return NUM_BAD_INPUT;
    // The rows are dim doubles apart, so f, sum and e follow directly after the thirteenth row.
    double *f = T + kRombergRows * dim, *sum = f + dim, *e = sum + dim;

    double h = (b - a) / panels;
    fn(a, user, T);
    fn(b, user, f);
    for (int i = 0; i < dim; i++)
        T[i] += f[i];
    for (int j = 1; j < panels; j++) {
        fn(a + j * h, user, f);
        for (int i = 0; i < dim; i++)
            sum[i] += f[i];
    }
    for (int i = 0; i < dim; i++)
        T[i] = h * T[i] / 2.0 + h * sum[i];

    // Counts the doublings that bring one panel up to at least panels, and the loop below gives up
    // that many refinements: 4 panels cost 2 and leave 10, and 3 panels also cost 2. With 11 or
    // more levels the second refinement is never reached, so nothing is tested and the answer is
    // 33.
    int levels = 0;
    for (long n = 1; n < panels; n *= 2)
        levels++;
    long n = panels;
    double pow4r = 1.0;
    bool converged = false;
    for (int r = 1; r < kRombergRows - levels && !converged; r++, n *= 2) {
        h /= 2.0;
        for (int i = 0; i < dim; i++)
            sum[i] = 0.0;
        // Only the midpoints of the previous panels are new. On [0, 1] with n = 2, h is now 0.25
        // and fn is called at 0.25 and 0.75; the older abscissae are already in the previous
        // trapezoid sum.
        for (long j = 0; j < n; j++) {
            fn(a + (double)(2 * j + 1) * h, user, f);
            for (int i = 0; i < dim; i++)
                sum[i] += f[i];
        }
        // Row r-1 is still the plain trapezoid sum of the previous step, because extrapolation has
        // so far changed only the rows below it. Halving it accounts for the halved h.
        double *rowNew = T + r * dim, *rowOld = rowNew - dim;
        for (int i = 0; i < dim; i++)
            rowNew[i] = rowOld[i] / 2.0 + h * sum[i];
        double w = 4.0;
        // Working down from the newest row lets each row combine the fresh value above it with its
        // own old one. For x^2 on [0, 1] the sums 0.5 and 0.375 give e = -0.125 / 3, and row 0
        // becomes 1/3. The pass for row 0 comes last, so e leaves the loop as the correction the
        // test needs.
        for (int row = r - 1; row >= 0; row--, w *= 4.0) {
            double *lo = T + row * dim, *hi = lo + dim;
            for (int i = 0; i < dim; i++) {
                e[i] = (hi[i] - lo[i]) / (w - 1.0);
                lo[i] = hi[i] + e[i];
            }
        }
        pow4r *= 4.0;
        // One extrapolation is not enough to judge by, so testing starts at the second refinement.
        // An unknown mode is therefore noticed only here, after fn has been called, and returns
        // with result unwritten.
        if (r >= 2) {
            int c = rombergConverged(mode, dim, tol, T, e, pow4r);
            if (c < 0)
                return NUM_BAD_REQUEST;
            converged = c == 1;
        }
    }
    for (int i = 0; i < dim; i++)
        result[i] = T[i];
    return converged ? NUM_OK : NUM_ITERATION_LIMIT;
}

int romberg_integrate(double a, double b, int dim, const double *tol, num_integrand_fn fn, int user, double *result,
                      int mode)
{
    return romberg_integrate_panels(a, b, dim, tol, fn, user, result, mode, 1);
}

int richardson_extrapolate(int dim, num_estimator_fn fn, int user, double H, double *result)
{
    if (dim < 1)
        return NUM_BAD_INPUT;
    /* The two tables, then R, y and the previous y. */
    const long tableSize = (long)kRichardsonRows * dim;
    NumScratch<double, (2 * kRichardsonRows + 3) * 4> work(2 * tableSize + 3L * dim);
    double *rt = work.get();
    if (!rt)
        return NUM_BAD_INPUT;
    double *st = rt + tableSize, *R = st + tableSize, *y = R + dim, *yPrev = y + dim;

    int code = NUM_ITERATION_LIMIT;
    double q = 1.0;
    // The second pass runs only if the first was stopped by growing corrections; it starts over
    // from H with a larger divisor. Any other outcome ends the work after one pass.
    for (int pass = 1; pass <= 2; pass++) {
        q *= 2.0;
        int grow = 0;
        double m = 0.0;
        code = fn(0, H, user, yPrev, nullptr, 0);
        if (code != NUM_OK)
            break;
        // R starts as the base estimate and then gathers one correction per refinement, so it
        // always holds the current extrapolated value.
        for (int i = 0; i < dim; i++)
            R[i] = yPrev[i];
        double h = H;
        bool grew = false;
        code = NUM_ITERATION_LIMIT;
        for (int j = 1; j <= kRichardsonRows; j++) {
            code = fn(0, h / q, user, y, nullptr, j);
            if (code != NUM_OK)
                break;
            double M = 0.0;
            for (int i = 0; i < dim; i++) {
                double *r = rt + i, *s = st + i; /* column i, rows dim apart */
                // For an estimate 1 + h with H = 1, the first pass has yPrev = 2 and y = 1.5, so
                // r[0] = -1 and R becomes 1, the limit.
                r[0] = 2.0 * (y[i] - yPrev[i]);
                double p = 4.0;
                // Each order uses the r just computed one row above and the s left by the previous
                // refinement, so s may be updated only after this loop.
                for (int k = 1; k < j; k++, p *= 2.0)
                    r[k * dim] = (r[(k - 1) * dim] - s[(k - 1) * dim]) * p / (p - 1.0);
                p = std::ldexp(1.0, j);
                // This runs from the highest order down because s[k] needs the old s[k-1], which
                // an upward loop would already have replaced.
                for (int k = j - 1; k >= 1; k--, p /= 2.0)
                    s[k * dim] = (r[(k - 1) * dim] - s[(k - 1) * dim]) / (p - 1.0);
                s[0] = y[i] - yPrev[i];
                M = std::fmax(M, std::fabs(r[(j - 1) * dim]));
            }
            // m is 0 at the first refinement, so any non-zero correction counts there and the
            // limit can be reached at the fourth refinement at the earliest. The correction that
            // reaches it is not added to R.
            grow = m / 2.0 < M ? grow + 1 : 0;
            if (grow == kGrowthLimit) {
                grew = true;
                code = NUM_ITERATION_LIMIT;
                break;
            }
            m = M;
            const double *last = rt + (long)(j - 1) * dim;
            for (int i = 0; i < dim; i++)
                R[i] += last[i];
            code = fn(1, h, user, R, last, j);
            // 33 is the estimator's request to go on, so it is also the code left standing when
            // all 20 refinements are used up.
            if (code != NUM_ITERATION_LIMIT)
                break;
            // The buffers change places instead of being copied; the next estimate overwrites the
            // older one.
            double *t = yPrev;
            yPrev = y;
            y = t;
            h /= q;
        }
        if (!(grew && pass == 1))
            break;
    }
    for (int i = 0; i < dim; i++)
        result[i] = R[i];
    return code;
}

void lagrange3_interpolate(double a, double b, double c, int dim, const double *fa, const double *fb, const double *fc,
                           double x, double *value, double *deriv)
{
    // Each weight is 1 at its own abscissa and 0 at the other two; ga, gb and gc are their
    // derivatives. For abscissae 0, 1, 2 and x = 1 the value is fb and the derivative (fc - fa) /
    // 2.
    double da = (a - b) * (a - c), db = (b - a) * (b - c), dc = (c - a) * (c - b);
    double la = (x - b) * (x - c) / da, lb = (x - a) * (x - c) / db, lc = (x - a) * (x - b) / dc;
    double ga = ((x - b) + (x - c)) / da, gb = ((x - a) + (x - c)) / db, gc = ((x - a) + (x - b)) / dc;
    for (int i = 0; i < dim; i++) {
        // Both results are computed before either is stored, so value or deriv may be the same
        // array as one of the inputs.
        double v = fa[i] * la + fb[i] * lb + fc[i] * lc;
        double d = fa[i] * ga + fb[i] * gb + fc[i] * gc;
        if (value)
            value[i] = v;
        if (deriv)
            deriv[i] = d;
    }
}
