/*
** The decomposition works in place: U is accumulated in A, V in v, and the
** super-diagonal in one scratch array. The split tests compare |x| + anorm
** with anorm, which needs every sum rounded to double on its own.
*/
#include "numerics/numsvd.h"

#include <cmath>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "numerics/numscalar.h"

namespace {

typedef int (*switch_fn)(void);

struct HostSwitches {
    switch_fn stabilize = nullptr; /* null: unbound, the switch is on */
    switch_fn zeroOut = nullptr;
};

const HostSwitches &hostSwitches()
{
    static const HostSwitches found = [] {
        HostSwitches s;
        if (vyr_is_bound("should_stabilize_sign"))
            s.stabilize = (switch_fn)vyr_call("should_stabilize_sign");
        if (vyr_is_bound("should_zero_out"))
            s.zeroOut = (switch_fn)vyr_call("should_zero_out");
        return s;
    }();
    return found;
}

/* Relative zero of the entries and of what the reduction leaves. */
constexpr double kRelZero = 1e-12;
// Keeps the ratios to amax defined for an all-zero matrix: amax starts here and only grows, so
// entries under 1e-25 are cleared at any scale.
constexpr double kScaleFloor = 1e-13;
// For each singular value; the last pass only tests for convergence, which leaves 29 sweeps.
constexpr int kMaxPasses = 30;

/* The sum of magnitudes of count entries stride apart; with zeroOut,
** entries below the relative zero are cleared instead of counted. */
double scaleOf(double *p, int count, long stride, double amax, int zeroOut)
{
    double scale = 0.0;
    for (int k = 0; k < count; k++, p += stride) {
        double t = std::fabs(*p);
        if (zeroOut && t / amax < kRelZero)
            *p = 0.0;
        else
            scale += t;
    }
    return scale;
}

/* Rotates columns p and q (rows 0..rows-1 of a matrix n wide) by (c, s). */
inline void rotateColumns(double *m, int rows, int n, int p, int q, double c, double s)
{
    for (int j = 0; j < rows; j++, m += n) {
        double y = m[p], z = m[q];
        m[p] = y * c + z * s;
        m[q] = z * c - y * s;
    }
}

/* A NaN stays: it makes the split tests fail rather than vanish in a max. */
inline double stickyMax(double a, double t) { return (t > a || std::isnan(t)) ? t : a; }

} // namespace

void svd_host_switches(int *stabilize, int *zero_out)
{
    const HostSwitches &s = hostSwitches();
    if (stabilize)
        *stabilize = !s.stabilize || s.stabilize() != 0;
    if (zero_out)
        *zero_out = !s.zeroOut || s.zeroOut() != 0;
}

int singular_value_decomposition(double *a, int m, int n, double *w, double *v)
{
    if (m < n)
        return NUM_FEW_ROWS;
    if (n <= 0)
        return NUM_OK;
    int stabilize, zeroOut;
    svd_host_switches(&stabilize, &zeroOut);
    // With the switch on, a pivot a hair below zero takes the same branch as zero, so rounding
    // noise cannot flip a reflection: f = -1e-15 gives g = -sqrt(s), with it off +sqrt(s).
    const double eps = stabilize ? kRelZero : 0.0;
    const long mn = (long)m * n;
    double amax = kScaleFloor;
    // fmax passes over a NaN, so one such entry does not spoil the yardstick for the rest.
    for (long k = 0; k < mn; k++)
        amax = std::fmax(amax, std::fabs(a[k]));
    // Done whatever zeroOut says; the switch rules only the clearing in scaleOf.
    for (long k = 0; k < mn; k++)
        if (std::fabs(a[k]) / amax < kRelZero)
            a[k] = 0.0;

    double *rv1 = (double *)getmem((size_t)n * sizeof(double));
    auto A = [a, n](int i, int j) -> double & { return a[(long)i * n + j]; };
    auto V = [v, n](int i, int j) -> double & { return v[(long)i * n + j]; };

    /* Householder reduction to bidiagonal form. */
    double g = 0.0, scale = 0.0, anorm = 0.0, s, f, h;
    int l = 0;
    for (int i = 0; i < n; i++) {
        l = i + 1;
        // Takes over the result of the previous row step. On the first turn both factors are zero,
        // so rv1[0] is 0, which the split search below relies on to stop.
        rv1[i] = scale * g;
        g = s = scale = 0.0;
        scale = scaleOf(&A(i, i), m - i, n, amax, zeroOut);
        // An all-zero column is skipped and leaves w[i] at 0; a NaN scale also skips, and w[i]
        // becomes NaN through the product.
        if (scale > 0.0) {
            for (int k = i; k < m; k++) {
                A(k, i) /= scale;
                s += A(k, i) * A(k, i);
            }
            f = A(i, i);
            // The sign opposite to f keeps f - g from cancelling. A column (3, 4) has scale 7 and
            // becomes (3/7, 4/7), so s = 25/49, g = -5/7 and w[i] is -5; negative values are
            // turned positive at convergence.
            g = f < -eps ? std::sqrt(s) : -std::sqrt(s);
            h = f * g - s;
            A(i, i) = f - g;
            for (int j = l; j < n; j++) {
                double sum = 0.0;
                for (int k = i; k < m; k++)
                    sum += A(k, i) * A(k, j);
                double t = sum / h;
                for (int k = i; k < m; k++)
                    A(k, j) += t * A(k, i);
            }
            // The reflection vector stays in A from the diagonal down, where the pass that builds
            // U reads it.
            for (int k = i; k < m; k++)
                A(k, i) *= scale;
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        if (i < m && i != n - 1) {
            double *row = &A(i, 0);
            scale = scaleOf(row + l, n - l, 1, amax, zeroOut);
            if (scale != 0.0) {
                for (int k = l; k < n; k++) {
                    row[k] /= scale;
                    s += row[k] * row[k];
                }
                f = row[l];
                g = f < -eps ? std::sqrt(s) : -std::sqrt(s);
                h = f * g - s;
                row[l] = f - g;
                // rv1 from l on is only scratch here: each entry is overwritten at the start of
                // its own turn. rv1[i] is already set and lies before l.
                for (int k = l; k < n; k++)
                    rv1[k] = row[k] / h;
                for (int j = l; j < m; j++) {
                    double *rj = &A(j, 0), sum = 0.0;
                    for (int k = l; k < n; k++)
                        sum += rj[k] * row[k];
                    for (int k = l; k < n; k++)
                        rj[k] += sum * rv1[k];
                }
                for (int k = l; k < n; k++)
                    row[k] *= scale;
            }
        }
        // The yardstick of the split tests: with anorm 5, a value of 1e-17 is lost in the sum and
        // counts as zero, while 1e-12 does not.
        anorm = stickyMax(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }

    /* V from the right-hand transformations. */
    for (int i = n - 1; i >= 0; i--) {
        // g and l come from the turn before, for i + 1; the last column has none and skips the
        // block.
        if (i < n - 1) {
            if (g != 0.0) {
                for (int j = l; j < n; j++)
                    V(j, i) = (A(i, j) / A(i, l)) / g;
                for (int j = l; j < n; j++) {
                    double sum = 0.0;
                    for (int k = l; k < n; k++)
                        sum += A(i, k) * V(k, j);
                    for (int k = l; k < n; k++)
                        V(k, j) += sum * V(k, i);
                }
            }
            for (int j = l; j < n; j++)
                V(i, j) = V(j, i) = 0.0;
        }
        V(i, i) = 1.0;
        g = rv1[i];
        l = i;
    }

    /* U from the left-hand transformations, in A. */
    for (int i = n - 1; i >= 0; i--) {
        l = i + 1;
        g = w[i];
        // Row i right of the diagonal must be cleared first: the sum below starts at row l,
        // leaving out a term that is now zero.
        for (int j = l; j < n; j++)
            A(i, j) = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j < n; j++) {
                double sum = 0.0;
                for (int k = l; k < m; k++)
                    sum += A(k, i) * A(k, j);
                double t = (sum / A(i, i)) * g;
                for (int k = i; k < m; k++)
                    A(k, j) += t * A(k, i);
            }
            for (int j = i; j < m; j++)
                A(j, i) *= g;
        } else {
            // There is no reflection to apply: with the 1 added below, the column becomes a unit
            // vector.
            for (int j = i; j < m; j++)
                A(j, i) = 0.0;
        }
        A(i, i) += 1.0;
    }

    /* Diagonalise the bidiagonal form. */
    int status = NUM_OK;
    for (int k = n - 1; k >= 0 && status == NUM_OK; k--) {
        for (int its = 1; its <= kMaxPasses; its++) {
            bool cancel = true;
            // Looks upward for the top l of the block that ends at k. A negligible rv1[l] already
            // separates it; a negligible w[l - 1] leaves cancel set and rv1[l] still to be
            // removed.
            for (l = k;; l--) {
                if (std::fabs(rv1[l]) + anorm == anorm) {
                    cancel = false;
                    break;
                }
                /* rv1[0] is zero for any finite input: getting past it
                ** means NaN or infinity. */
                if (l == 0) {
                    status = NUM_BAD_INPUT;
                    break;
                }
                if (std::fabs(w[l - 1]) + anorm == anorm)
                    break;
            }
            if (status != NUM_OK)
                break;
            if (cancel) {
                // These values move the whole of rv1[l] into f and clear it; a rotation then folds
                // f into w[i], as f = 3 and w[i] = 4 give 5.
                double c = 0.0;
                s = 1.0;
                for (int i = l; i <= k; i++) {
                    f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (std::fabs(f) + anorm == anorm)
                        continue;
                    g = w[i];
                    h = hypot_safe(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    rotateColumns(a, m, n, l - 1, i, c, s);
                }
            }
            double z = w[k];
            if (l == k) {
                // Negating a value and its column of V together leaves the product U diag(w) V'
                // unchanged.
                if (z < 0.0) {
                    w[k] = -z;
                    for (int j = 0; j < n; j++)
                        V(j, k) = -V(j, k);
                }
                break;
            }
            if (its == kMaxPasses) {
                status = NUM_ITERATION_LIMIT;
                break;
            }
            double x = w[l], y = w[k - 1];
            g = rv1[k - 1];
            h = rv1[k];
            // Both are divisors in the shift, and their product can underflow to zero though
            // neither is zero.
            if (y * h == 0.0) {
                status = NUM_BAD_INPUT;
                break;
            }
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = hypot_safe(f, 1.0);
            // Same sign as f, so f + sg cannot cancel: f = -0.75 gives g = 1.25 and a sum of -2.
            double sg = f >= 0.0 ? std::fabs(g) : -std::fabs(g);
            f = ((x - z) * (x + z) + h * ((y / (f + sg)) - h)) / x;
            double c = 1.0;
            s = 1.0;
            // Each turn rotates columns j and j + 1 of V, then of U, and pushes the unwanted entry
            // one place down until it leaves the block at k.
            for (int j = l; j < k; j++) {
                int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = hypot_safe(f, h);
                rv1[j] = z;
                if (z == 0.0) {
                    c = 1.0;
                    s = 0.0;
                    if (get_run_mode() != 0)
                        trace_printf("singular_value_decomposition: z is 0.\n");
                } else {
                    c = f / z;
                    s = h / z;
                }
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                rotateColumns(v, n, n, j, i, c, s);
                z = hypot_safe(f, h);
                w[j] = z;
                // With z zero any rotation serves, so c and s keep the values used for V.
                if (z != 0.0) {
                    c = f / z;
                    s = h / z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                rotateColumns(a, m, n, j, i, c, s);
            }
            // The first turn wrote z here, but this entry lies above the block and must be zero.
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
    }
    // Failures only set status and leave the loops, so the scratch array is released for them too.
    rlsmem(rv1);
    return status;
}
