/*
** Tolerance tests and scalar helpers.
*/
#include "numerics/numtol.h"

#include <cmath>

#include "numerics/numdefs.h"
#include "numerics/numsat.h"

namespace {

/* Within tiny of zero both or neither; then the relative rule. The first
** value's test is written |a| <= tiny, the second's as a range: the same for
** every double. */
inline int nearlyEqual(double a, double b, double tiny, double bound)
{
    // The relative bound dies away near zero: for a = 0 and b = 1e-31 it is 0, yet the two count
    // as equal here.
    bool aTiny = std::fabs(a) <= tiny, bTiny = -tiny <= b && b <= tiny;
    if (aTiny || bTiny)
        return aTiny && bTiny;
    return std::fabs(a - b) <= bound;
}

} // namespace

int doubles_nearly_equal(double a, double b) { return nearlyEqual(a, b, NUM_TINY, NUM_REL_EQUAL * std::fabs(a)); }

int doubles_nearly_equal_tol(double a, double b, double rel) { return nearlyEqual(a, b, NUM_TINY, rel * std::fabs(a)); }

int doubles_nearly_equal_abs_rel(double a, double b, double scale, double rel, double abs)
{
    bool aTiny = -abs <= a && a <= abs, bTiny = -abs <= b && b <= abs;
    if (aTiny || bTiny)
        return aTiny && bTiny;
    double d = std::fabs(a - b);
    return d <= abs || d <= scale * rel;
}

int value_in_range_tol(double x, double lo, double hi)
{
    // x goes first, so the near tests scale with x, not with the bounds; with lo = 0, x = -1e-20
    // is outside.
    return (lo < x && x < hi) || doubles_nearly_equal(x, lo) || doubles_nearly_equal(x, hi);
}

int is_nearly_integer(double x)
{
    int n = round_to_int(x);
    double d = std::fabs(x - n);
    // The quotient below would divide by zero here. NaN also rounds to 0 and fails this test.
    if (n == 0)
        return d < NUM_REL_EQUAL;
    return std::fabs(d / n) < NUM_REL_EQUAL;
}

// Halves go up: 2.5 gives 3, -2.5 gives -2.
int round_to_int(double x) { return num_saturating_int(std::floor(x + 0.5)); }

int keep_larger_magnitude(double *stored, double x)
{
    // Strict, so on a tie, as 3 against -3, the stored value and its sign stay.
    if (std::fabs(x) > std::fabs(*stored)) {
        *stored = x;
        return 1;
    }
    return 0;
}

double safe_sqrt(double x)
{
    // A negative beyond the snap is left as it is and gives NaN.
    if (x < 0.0 && -x < NUM_TRIG_SNAP)
        x = 0.0;
    return std::sqrt(x);
}

double int_power(double x, int n)
{
    /* unsigned: the magnitude of INT_MIN does not fit an int */
    unsigned m = n < 0 ? 0u - (unsigned)n : (unsigned)n;
    // Inverted once up front, so x = 0 gives infinity; n = 0 skips the loop and gives 1.
    if (n < 0)
        x = 1.0 / x;
    double result = 1.0;
    // For n = 5, result takes x, then x is squared twice while m goes 4, 2, 1, and result takes
    // x^4.
    while (m > 0) {
        if (m & 1u) {
            result *= x;
            m--;
        } else {
            x *= x;
            m /= 2;
        }
    }
    return result;
}

double deg_to_rad(double x) { return x * NUM_DEG_TO_RAD; }

double rad_to_deg(double x) { return x * NUM_RAD_TO_DEG; }

double grad_to_rad(double x) { return x * NUM_GRAD_TO_RAD; }

double rad_to_grad(double x) { return x * NUM_RAD_TO_GRAD; }

int compare_doubles_tol(double a, double b, double tol)
{
    // Not transitive: with tol 1, 0 equals 0.75 and 0.75 equals 1.5, but 0 is below 1.5. A NaN
    // fails both tests and compares equal.
    if (a - b > tol)
        return 1;
    if (b - a > tol)
        return -1;
    return 0;
}

int compare_doubles(double a, double b) { return compare_doubles_tol(a, b, NUM_LENGTH_FLOOR); }

int compare_vec3(const double *u, const double *v)
{
    for (int i = 0; i < 3; i++)
        if (int c = compare_doubles(u[i], v[i]))
            return c;
    return 0;
}
