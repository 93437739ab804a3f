/*
** Romberg integration against closed-form integrals in every mode, the
** refinement counts by the integrand's calls, the bad requests; Richardson
** extrapolation on estimators with known limits, growing corrections and
** failing callbacks; and the three-point interpolant.
*/
#include "numerics/numromberg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const double kPi = 3.141592653589793;

/* Integrand calls since the last reset; the tests run on one thread. */
long calls = 0;

enum Integrand { kSquare, kSine, kExp, kSqrt, kQuartic, kTriple };

void integrand(double x, int user, double *out)
{
    calls++;
    switch (user) {
    case kSquare: out[0] = x * x; break;
    case kSine: out[0] = std::sin(x); break;
    case kExp: out[0] = std::exp(x); break;
    case kSqrt: out[0] = std::sqrt(x); break;
    case kQuartic: out[0] = x * x * x * x; break;
    default: out[0] = x * x, out[1] = std::sin(x), out[2] = std::exp(x);
    }
}

TEST(Romberg, ClosedFormsInEveryMode)
{
    struct Integral {
        int user;
        double a, b, value;
    } integrals[] = {
        {kSquare, 0, 1, 1.0 / 3}, {kSine, 0, kPi, 2}, {kExp, 0, 1, std::exp(1.0) - 1}, {kSine, kPi, 0, -2}};
    for (int mode : {0, 1, 2, 3, 0x100, 0x101, 0x7f00})
        for (const Integral &in : integrals) {
            const double tol[1] = {1e-12};
            double result = 7;
            EXPECT_EQ(romberg_integrate(in.a, in.b, 1, tol, integrand, in.user, &result, mode), 0) << mode;
            EXPECT_NEAR(result, in.value, 1e-10) << mode << " " << in.user;
        }
    /* Components with no positive tolerance are not tested in modes 2 and 3. */
    for (int mode : {2, 3}) {
        const double tol[3] = {1e-12, 0, 1e-12};
        double result[3];
        EXPECT_EQ(romberg_integrate(0, kPi, 3, tol, integrand, kTriple, result, mode), 0);
        EXPECT_NEAR(result[0], kPi * kPi * kPi / 3, 1e-9);
        EXPECT_NEAR(result[1], 2, 1e-10);
        EXPECT_NEAR(result[2], std::exp(kPi) - 1, 1e-9);
    }
}

TEST(Romberg, RefinementsCountedByCalls)
{
    /* x^2 is exact after the first extrapolation: the first test, after the
    ** second refinement, passes: 2 + 1 + 2 calls. */
    const double tight[1] = {1e-10};
    double result = 0;
    calls = 0;
    EXPECT_EQ(romberg_integrate(0, 1, 1, tight, integrand, kSquare, &result, 0), 0);
    EXPECT_EQ(calls, 5);
    EXPECT_NEAR(result, 1.0 / 3, 1e-16);

    /* A zero relative tolerance never passes on sqrt: 12 refinements less one
    ** for each doubling from one panel up to the initial count, the finest
    ** sum at panels * 2^refinements. */
    const double zero[1] = {0};
    struct Case {
        int panels, refinements;
    } cases[] = {{1, 12}, {2, 11}, {3, 10}, {4, 10}, {5, 9}, {8, 9}, {9, 8}, {100, 5}, {2048, 1}, {4097, 0}};
    for (const Case &c : cases) {
        calls = 0;
        result = 7;
        EXPECT_EQ(romberg_integrate_panels(0, 1, 1, zero, integrand, kSqrt, &result, 0, c.panels), 33) << c.panels;
        EXPECT_EQ(calls, 1 + c.panels * (1L << c.refinements)) << c.panels;
        EXPECT_NEAR(result, 2.0 / 3, 1e-4) << c.panels;
    }
    /* Initial panels converge as well. */
    for (int panels : {3, 7, 64}) {
        EXPECT_EQ(romberg_integrate_panels(0, kPi, 1, tight, integrand, kSine, &result, 1, panels), 0);
        EXPECT_NEAR(result, 2, 1e-10) << panels;
    }
}

TEST(Romberg, ModesDecideTheStop)
{
    /* x^4 on [0, 1]: the second refinement's correction is -1/1920, so 2|e|
    ** = 0.00104 and 16|e| = 0.00833; the third refinement is exact. 5 calls
    ** stop at the second refinement, 9 at the third. On [0, 10] the integral
    ** is 20000 and e = -52.1: relative and absolute tests part. */
    struct Case {
        int mode;
        double b, tol;
        long calls;
    } cases[] = {
        {0, 1, 0.01, 5},     {0, 1, 0.005, 9}, {1, 1, 0.01, 9},  {1, 1, 0.05, 5},     {2, 1, 0.002, 5},
        {2, 1, 0.001, 9},    {3, 1, 0.002, 9}, {3, 1, 0.01, 5},  {0x100, 1, 0.01, 5}, {0x101, 1, 0.01, 9},
        {0x101, 1, 0.05, 5}, {0, 10, 0.01, 5}, {2, 10, 0.01, 9}, {1, 10, 0.01, 9},    {3, 10, 1000, 5},
    };
    for (const Case &c : cases) {
        double result = 0;
        calls = 0;
        EXPECT_EQ(romberg_integrate(0, c.b, 1, &c.tol, integrand, kQuartic, &result, c.mode), 0) << c.mode;
        EXPECT_EQ(calls, c.calls) << c.mode << " " << c.b << " " << c.tol;
        EXPECT_NEAR(result, std::pow(c.b, 5) / 5, 1e-12 * std::pow(c.b, 5)) << c.mode;
    }
    /* A zero tolerance: with the high bits the bound keeps 1e-9 and passes;
    ** without them it is zero and never passes. */
    const double zero = 0;
    double result = 0;
    EXPECT_EQ(romberg_integrate(0, kPi, 1, &zero, integrand, kSine, &result, 0x100), 0);
    EXPECT_NEAR(result, 2, 1e-10);
    EXPECT_EQ(romberg_integrate(0, kPi, 1, &zero, integrand, kSine, &result, 0), 33);
    EXPECT_NEAR(result, 2, 1e-14);
}

TEST(Romberg, BadRequests)
{
    const double tol[1] = {1e-10};
    std::vector<double> result(101, 7.0);
    struct Case {
        const char *what;
        double a, b;
        int dim, mode, panels, status;
        long calls;
        double value;
    } cases[] = {
        {"mode 5 when the first test is due", 0, 1, 1, 5, 1, 13, 5, 7},
        {"mode 5 with no test due", 0, 1, 1, 5, 2048, 33, 1 + 2048 * 2, 1.0 / 3},
        {"dim 101", 0, 1, 101, 0, 1, 26, 0, 7},
        {"dim 0", 0, 1, 0, 0, 1, 26, 0, 7},
        {"no panels", 0, 1, 1, 0, 0, 26, 0, 7},
        {"negative panels", 0, 1, 1, 0, -3, 26, 0, 7},
        {"infinite interval", 0, INFINITY, 1, 0, 1, 26, 0, 7},
        {"NaN end", NAN, 1, 1, 0, 1, 26, 0, 7},
        {"empty interval", 2, 2, 1, 0, 1, 0, 0, 0},
        {"empty interval, bad mode", 2, 2, 1, 9, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        std::fill(result.begin(), result.end(), 7.0);
        calls = 0;
        EXPECT_EQ(romberg_integrate_panels(c.a, c.b, c.dim, tol, integrand, kSquare, result.data(), c.mode, c.panels),
                  c.status)
            << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_NEAR(result[0], c.value, 1e-12) << c.what;
        EXPECT_EQ(result[1], 7.0) << c.what;
    }
    /* a = b zeroes every component. */
    double three[3] = {7, 7, 7};
    EXPECT_EQ(romberg_integrate(1, 1, 3, tol, integrand, kTriple, three, 0), 0);
    EXPECT_EQ(three[0] + three[1] + three[2], 0);
}

/* Estimators chosen by user; the steps each is asked for in phase 0. */
std::vector<double> steps;

enum Estimator { kSmooth, kGrowing, kFailsSecond, kNeverAccepts, kRejects };

int estimator(int phase, double step, int user, double *y, const double *correction, int k)
{
    if (phase == 0) {
        steps.push_back(step);
        double h2 = step * step;
        switch (user) {
        case kSmooth:
            y[0] = 1.5 + 3 * h2 + 5 * h2 * h2;
            y[1] = -2 + h2 - 4 * h2 * h2;
            return 0;
        case kGrowing: y[0] = 1 + 1 / step; return 0;
        case kFailsSecond: y[0] = 1 + step; return k == 2 ? 7 : 0;
        default: y[0] = 4; return 0;
        }
    }
    if (user == kRejects)
        return 5;
    if (user == kNeverAccepts)
        return 33;
    double worst = 0;
    for (int i = 0; i < (user == kSmooth ? 2 : 1); i++)
        worst = std::fmax(worst, std::fabs(correction[i]));
    return worst < 1e-12 ? 0 : 33;
}

TEST(Richardson, ConvergesToTheLimit)
{
    for (double H : {1.0, 0.1}) {
        double result[2] = {7, 7};
        steps.clear();
        EXPECT_EQ(richardson_extrapolate(2, estimator, kSmooth, H, result), 0);
        EXPECT_NEAR(result[0], 1.5, 1e-12);
        EXPECT_NEAR(result[1], -2, 1e-12);
        /* The step halves from H. */
        for (size_t i = 0; i < steps.size(); i++)
            EXPECT_EQ(steps[i], std::ldexp(H, -(int)i));
    }
}

TEST(Richardson, EndingsAndCodes)
{
    double result[1];
    /* Corrections that never shrink end the first pass at the fourth
    ** refinement; the one restart divides by 4 and ends the same way. */
    steps.clear();
    EXPECT_EQ(richardson_extrapolate(1, estimator, kGrowing, 1, result), 33);
    EXPECT_EQ(steps, (std::vector<double>{1, 0.5, 0.25, 0.125, 0.0625, 1, 0.25, 0.0625, 0.015625, 0.00390625}));
    EXPECT_EQ(result[0], 156); /* the second pass's result after three refinements */

    /* An estimator's error code ends the run with the result so far. */
    steps.clear();
    EXPECT_EQ(richardson_extrapolate(1, estimator, kFailsSecond, 1, result), 7);
    EXPECT_EQ(steps.size(), 3u);
    EXPECT_EQ(result[0], 1); /* 2 y(1/2) - y(1) */

    steps.clear();
    EXPECT_EQ(richardson_extrapolate(1, estimator, kRejects, 1, result), 5);
    EXPECT_EQ(steps.size(), 2u);

    /* Twenty refinements without acceptance. */
    steps.clear();
    EXPECT_EQ(richardson_extrapolate(1, estimator, kNeverAccepts, 1, result), 33);
    EXPECT_EQ(steps.size(), 21u);
    EXPECT_EQ(result[0], 4);

    EXPECT_EQ(richardson_extrapolate(0, estimator, kSmooth, 1, result), 26);
}

TEST(Lagrange3, ThroughThreePoints)
{
    const double fa[2] = {0, 1}, fb[2] = {1, -1}, fc[2] = {4, 5};
    double value[2] = {7, 7}, deriv[2] = {7, 7};
    lagrange3_interpolate(0, 1, 2, 1, fa, fb, fc, 1.5, value, deriv);
    EXPECT_EQ(value[0], 2.25);
    EXPECT_EQ(deriv[0], 3);
    EXPECT_EQ(value[1], 7);
    /* The second component is 4x^2 - 6x + 1 on the same abscissae. */
    lagrange3_interpolate(0, 1, 2, 2, fa, fb, fc, -0.5, value, nullptr);
    EXPECT_EQ(value[1], 1 + 3 + 1);
    lagrange3_interpolate(0, 1, 2, 2, fa, fb, fc, -0.5, nullptr, deriv);
    EXPECT_EQ(deriv[1], -4 - 6);
    /* Unordered abscissae. */
    lagrange3_interpolate(2, 0, 1, 1, fc, fa, fb, 3, value, deriv);
    EXPECT_EQ(value[0], 9);
    EXPECT_EQ(deriv[0], 6);
}

} // namespace
