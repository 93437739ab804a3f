/*
** Scalar equations and helpers.
*/
#include "numerics/numscalar.h"

#include <cmath>

#include "numerics/numdefs.h"
#include "numerics/numsat.h"

namespace {

/* Brings an angle into [-pi, pi] by one turn at most. */
double wrapOnce(double t)
{
    if (t > NUM_PI)
        return t - 2.0 * NUM_PI;
    if (t < -NUM_PI)
        return t + 2.0 * NUM_PI;
    return t;
}

} // namespace

void solve_quadratic(double a, double b, double c, double tol, double *roots, int *kind_out)
{
    int kind;
    if (std::fabs(a) < NUM_LENGTH_FLOOR) {
        if (std::fabs(b) < NUM_LENGTH_FLOOR) {
            kind = std::fabs(c) < tol ? NUM_ROOTS_ALL : NUM_ROOTS_NONE;
        } else {
            kind = NUM_ROOTS_LINEAR;
            roots[0] = -c / b;
        }
    } else {
        double f = a * (a * (tol * tol));
        double d = b * b - 4.0 * a * c;
        if (d < -f) {
            kind = NUM_ROOTS_COMPLEX;
            roots[0] = -b / (2.0 * a);
            roots[1] = std::sqrt(-d) / (2.0 * a);
        } else if (d < f) {
            kind = NUM_ROOTS_DOUBLE;
            roots[0] = -b / (2.0 * a);
        } else {
            kind = NUM_ROOTS_DISTINCT;
            /* For b < 0, s = (sqrt(D) - b)/2 and the roots are s/a, c/s;
            ** otherwise s = (-b - sqrt(D))/2 and they are c/s, s/a. Written
            ** without branches on b's sign, which is as likely one way as
            ** the other: -b + sqrt(D) rounds as sqrt(D) - b, and b + 0 makes
            ** a negative zero count as not negative. s is 0 only for
            ** b = c = 0 under a zero tolerance, where both roots are 0. */
            int negative = std::signbit(b + 0.0);
            double s = (-b - std::copysign(std::sqrt(d), b + 0.0)) / 2.0;
            roots[negative ^ 1] = s / a;
            roots[negative] = s == 0.0 ? 0.0 : c / s;
        }
    }
    if (kind_out)
        *kind_out = kind;
}

int solve_trig_lin(double p, double q, double r, double *t_out)
{
    if (p == 0.0 && q == 0.0)
        return 0;
    double phi = std::atan2(p, q);
    double v = -r / std::sqrt(p * p + q * q);
    if (!(v >= -1.0 && v <= 1.0)) /* a NaN has no solution either */
        return 0;
    double alpha = std::asin(v);
    t_out[0] = wrapOnce(alpha - phi);
    t_out[1] = wrapOnce(NUM_PI - alpha - phi);
    return t_out[0] != t_out[1] ? 2 : 1;
}

double hypot_safe(double a, double b)
{
    double fa = std::fabs(a), fb = std::fabs(b);
    if (fb < fa) {
        double r = fb / fa;
        return fa * std::sqrt(1.0 + r * r);
    }
    if (fb > 0.0) {
        double r = fa / fb;
        return fb * std::sqrt(1.0 + r * r);
    }
    return 0.0;
}

int ceil_to_int(double x)
{
    double c = std::ceil(x);
    return num_saturating_int(c >= 0.0 ? c + 0.5 : c - 0.5);
}

int sign_of(double x) { return x > 0.0 ? 1 : -1; }

double safe_ratio(double a, double b)
{
    if (a * NUM_LENGTH_FLOOR >= b)
        return NUM_HUGE;
    return a / b;
}
