/*
** Periodic adjustment, snapping and rounding.
*/
#include "numerics/numperiod.h"

#include <atomic>
#include <cmath>

#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"
#include "numerics/numdefs.h"
#include "numerics/numsat.h"
#include "numerics/numscalar.h"

namespace {

const double kTwoPi = 6.283185307179586;
const double kSnap = 1e-13;
/* Steps each way before the period count is computed instead. */
const int kStepCap = 81;
/* Periods beyond which a value cannot be moved without losing it. */
const double kPrecisionLimit = 1e15;
const double kIntLimit = 2147483647.0;
const double kClampLimit = 1234567890.0;
/* Turns beyond which angle_0_2pi divides instead of stepping. */
const double kStepTurns = 64.0;

/* Each message is given once per process, whichever thread comes first. */
std::atomic<int> negativePeriodReported{0};
std::atomic<int> manyIterationsReported{0};

void precisionLost(double a, double *p)
{
    dbg_err_crash("adjust_mod_period", "total precision loss!");
    *p = a;
}

} // namespace

int adjust_mod_period(double a, double *p, double c)
{
    if (c == 0.0) {
        dbg_order_debug("adjust_mod_period", "zero period");
        return 0;
    }
    if (c < 0.0) {
        if (!negativePeriodReported.exchange(1))
            dbg_info("adjust_mod_period", "negative peroid (future msgs suppressed.)");
        return 0;
    }
    double h = c / 2.0;
    int i = 0, j = 0;
    // The first loop goes one period too far on purpose, to a - c/2 or below, and the second
    // brings the value back up; that keeps the lower edge in the window and the upper edge out.
    // With a = 0, c = 10 and *p = 12 the values run 2, -8, then 2.
    while (a - h < *p && i < kStepCap) {
        *p -= c;
        i++;
    }
    while (a - h > *p && j < kStepCap) {
        *p += c;
        j++;
    }
    // Only a value that used up its 81 steps one way and took none the other goes on from here.
    // Steps both ways mean it has already passed the lower edge and come back. A NaN takes no step
    // and leaves here.
    if ((i != 0 && j != 0) || (i < kStepCap && j < kStepCap))
        return 0;

    double f = (*p - a) / c;
    if (std::fabs(f) > kPrecisionLimit) {
        precisionLost(a, p);
        return 0;
    }
    f = std::floor(f);
    // Jumps to within about two periods of a and leaves the rest to the loops below. With a = 0, c
    // = 10 and *p = 2003, the 81 steps leave 1193, f is 119, and taking off 1180 gives 13, which
    // the loops bring to 3.
    if (f > 2.0)
        *p -= (f - 1.0) * c;
    else if (f < -2.0)
        *p -= (f + 1.0) * c;
    /* A period below the spacing of the doubles near *p would step for
    ** ever: that is the same loss of precision. */
    while (a - h < *p) {
        double next = *p - c;
        if (next == *p) {
            precisionLost(a, p);
            return 0;
        }
        *p = next;
    }
    while (a - h > *p) {
        double next = *p + c;
        if (next == *p) {
            precisionLost(a, p);
            return 0;
        }
        *p = next;
    }
    if (!manyIterationsReported.exchange(1))
        dbg_order_debug("adjust_mod_period", "%g is too many iterations (future msgs suppressed)",
                        std::fabs(f) + kStepCap);
    return 0;
}

int adjust_angle(double a, double *p) { return adjust_mod_period(a, p, kTwoPi); }

int adjust_angle_biased(double a, double *p) { return adjust_mod_period(a - kSnap, p, kTwoPi); }

int adjust_angle_w_snap_epsilon(double a, double *p, int upper, double eps)
{
    if (!p) {
        dbg_err_crash("adjust_angle_w_snap_epsilon", "angle address not provided");
        return 0;
    }
    adjust_mod_period(a, p, kTwoPi);
    // With a = 0, eps = 0.01 and upper set, 3.14 becomes -pi. An angle just above pi was already
    // wrapped to near -pi by the call above and stays there.
    double edge = upper ? a + NUM_PI : a - NUM_PI;
    double other = upper ? a - NUM_PI : a + NUM_PI;
    if (eps > std::fabs(*p - edge))
        *p = other;
    return 0;
}

double angle_0_2pi(double x)
{
    if (!std::isfinite(x))
        return NAN;
    /* Stepping from far away would take |x| / 2 pi turns. */
    if (std::fabs(x) > kStepTurns * kTwoPi)
        x = std::fmod(x, kTwoPi);
    while (x < 0.0)
        x += kTwoPi;
    // Must follow the loop above: a tiny negative x plus 2 pi can round to exactly 2 pi, which
    // this loop turns into 0.
    while (x >= kTwoPi)
        x -= kTwoPi;
    return x;
}

double snap_ceil(double x)
{
    if (x < kSnap || x >= kIntLimit)
        return std::ceil(x);
    // x is positive here, so truncation is the floor. From 512 up neighbouring doubles are more
    // than 1e-13 apart, so there only an exact integer keeps t.
    double t = std::trunc(x);
    return x - t < kSnap ? t : t + 1.0;
}

double snap_floor(double x)
{
    if (std::fabs(x) >= kIntLimit)
        return std::floor(x);
    double r = std::floor(x);
    return std::fabs(r + 1.0 - x) < kSnap ? r + 1.0 : r;
}

double ceil_as_double(double x) { return (double)ceil_to_int(x); }

int clamp_to_int(double x)
{
    if (x > kClampLimit)
        return (int)kClampLimit;
    if (x < -kClampLimit)
        return -(int)kClampLimit;
    return num_saturating_int(x);
}

int nearest_int_half_away(double x) { return num_saturating_int(x + sign_of(x) / 2.0); }

double quantize_mantissa(double x, int bits, int trace)
{
    int e = 0;
    double m = std::frexp(x, &e);
    // Halves go up, not away from zero: with 3 bits, 11 is 0.6875 * 2^4, giving 5.5, then 6, so
    // 12, while -11 gives -5 and so -10.
    double q = std::floor(std::ldexp(m, bits) + 0.5);
    if (trace && std::fabs(x) > 1e-14)
        trace_printf("@@r %10.13g %4d\n", q, bits - e);
    return std::ldexp(q, e - bits);
}

double quantize_fixed_point(double x, int bits, int trace)
{
    double q = std::floor(std::ldexp(x, bits) + 0.5);
    if (trace)
        trace_printf("@@r %10.13g\n", q);
    return std::ldexp(q, -bits);
}
