/*
** Scalar equations and helpers: the quadratic's rows and random
** coefficients against an exact discriminant and 50-digit roots from Python,
** the cosine-sine equation substituted back, and the guarded helpers.
*/
#include "numerics/numscalar.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/numerics/numerics_testutil.h"

namespace {

using numtest::hex;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The literal is the double nearest pi, so the exact comparisons with kPi / 2 further down hold to
// the last bit.
const double kPi = 3.141592653589793;

// Each row is compared exactly, root order included. The root with +sqrt(D) comes first, so a
// negative a reverses the order: for -1, 3, -2 the roots are (-3 + 1) / -2 = 1 and then (-3 - 1) /
// -2 = 2.
TEST(Quadratic, Rows)
{
    struct Row {
        // The tolerance decides the kind. With 1, -2, 1 + 1e-14 and tol 1e-6, D is about -4e-14,
        // inside f = 1e-12, so the result is one double root and not a complex pair. With 1e-10,
        // 2, -4 the leading coefficient is dropped and 2x - 4 = 0 gives the single root 2.
        double a, b, c, tol;
        int kind;
        // Counts the output slots written, not the real roots: kind 0 fills both, with the real
        // part and then the imaginary part, whose sign follows a.
        int nroots;
        double r0, r1;
    } rows[] = {
        {1, -3, 2, 1e-6, 2, 2, 2, 1},     {1, 3, 2, 1e-6, 2, 2, -1, -2},   {1, -2, 1 + 1e-14, 1e-6, 1, 1, 1, 0},
        {1, 0, 1, 1e-6, 0, 2, 0, 1},      {0, 0, 1e-12, 1e-9, 5, 0, 0, 0}, {0, 0, 1, 1e-9, 4, 0, 0, 0},
        {1e-10, 2, -4, 1e-6, 3, 1, 2, 0}, {1, 0, -4, 0, 2, 2, 2, -2},      {-1, 3, -2, 1e-6, 2, 2, 1, 2},
        {-1, 0, -1, 1e-6, 0, 2, 0, -1},   {1, -2, 1, 0, 2, 2, 1, 1}, /* tolerance 0: D = 0 is not below f = 0 */
        {2, 0, 0, 0, 2, 2, 0, 0},                                    /* the same at b = 0: both roots 0, no 0/0 */
        {1, -0.0, -4, 0, 2, 2, 2, -2},                               /* a negative zero b is not negative */
    };
    for (const Row &r : rows) {
        double roots[2] = {99, 99};
        int kind = -1;
        solve_quadratic(r.a, r.b, r.c, r.tol, roots, &kind);
        std::string what = hex(r.a) + " " + hex(r.b) + " " + hex(r.c) + " " + hex(r.tol);
        EXPECT_EQ(kind, r.kind) << what;
        /* roots not written keep their marker */
        EXPECT_EQ(roots[0], r.nroots > 0 ? r.r0 : 99) << what;
        EXPECT_EQ(roots[1], r.nroots > 1 ? r.r1 : 99) << what;
    }
    double roots[2];
    solve_quadratic(1, -3, 2, 1e-6, roots, nullptr); /* the kind output is optional */
    EXPECT_EQ(roots[0], 2);
}

/* Random coefficients: the kind against the sign of the exact discriminant
** (fractions.Fraction) beside the tolerance f = a*(a*tol^2), unless the
** exact value lies within the rounding of the double one of a threshold;
** the roots within 4 ulp of 50-digit decimal roots where the discriminant
** is not dominated by rounding; every real root substituted back (a double
** root leaves the residual the tolerance allows). */
TEST(Quadratic, RandomCoefficientsAgainstExactArithmetic)
{
    // The fixed seed gives the same sequence on each run, so a failing case can be reproduced.
    std::mt19937_64 rng(3415);
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 1500; i++) {
        double a = numtest::spread(rng, -3, 3), b = numtest::spread(rng, -3, 3), c = numtest::spread(rng, -3, 3);
        // The cycles of 3 and 4 are coprime, so nearly double roots meet every tolerance: i = 0
        // takes 1e-6, i = 4 takes 1e-3 and i = 8 takes 0.
        double tol = i % 3 == 0 ? 1e-6 : i % 3 == 1 ? 1e-3 : 0.0;
        if (i % 4 == 0) /* near a double root */
            c = b * b / (4 * a) * (1 + (double)(int)(rng() % 41 - 20) * 1e-10);
        cases.push_back({a, b, c, tol});
    }
    // D is exact, but f is evaluated in doubles before it becomes a Fraction, so it carries double
    // rounding. "near" marks a D within 4 eps of a threshold, relative to b^2 + 4|ac|. "well"
    // means that the subtraction in D cancels at most a factor of 4: for 1, 3, 1, D = 5 and the
    // size is 13, so 20 >= 13 passes, while 1, 3, 2 has D = 1 against 17 and fails.
    std::string script = std::string(numtest::pythonPrelude()) +
                         "from decimal import Decimal, getcontext\n"
                         "getcontext().prec = 50\n"
                         "eps = Fraction(1, 2**52)\n"
                         "for a, b, c, tol in rows():\n"
                         "    F = lambda x: Fraction(x)\n"
                         "    D = F(b)**2 - 4*F(a)*F(c)\n"
                         "    f = F(a*(a*(tol*tol)))\n"
                         "    kind = 0 if D < -f else 1 if D < f else 2\n"
                         "    size = F(b)**2 + 4*abs(F(a)*F(c))\n"
                         "    near = int(min(abs(D + f), abs(D - f)) <= 4*eps*size)\n"
                         "    well = int(4*abs(D) >= size)\n"
                         "    dD = Decimal(D.numerator) / Decimal(D.denominator)\n"
                         "    s = abs(dD).sqrt()\n"
                         "    two_a = 2*Decimal(a)\n"
                         "    if kind == 2: r = [(-Decimal(b) + s) / two_a, (-Decimal(b) - s) / two_a]\n"
                         "    elif kind == 1: r = [-Decimal(b) / two_a, Decimal(0)]\n"
                         "    else: r = [-Decimal(b) / two_a, s / two_a]\n"
                         "    print(kind, near, well, *[float(x).hex() for x in r])\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    // Output line i is paired with case i below, so a missing line has to stop the test here.
    ASSERT_EQ(out.size(), cases.size());
    int checkedKinds = 0, checkedRoots = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        double a = cases[i][0], b = cases[i][1], c = cases[i][2], tol = cases[i][3];
        std::vector<std::string> w = numtest::words(out[i]);
        ASSERT_EQ(w.size(), 5u) << out[i];
        int exactKind = std::stoi(w[0]);
        bool near = w[1] == "1", well = w[2] == "1";
        double ref[2] = {numtest::unhex(w[3]), numtest::unhex(w[4])};
        double roots[2];
        int kind = -1;
        solve_quadratic(a, b, c, tol, roots, &kind);
        std::string what = hex(a) + " " + hex(b) + " " + hex(c) + " " + hex(tol) + " -> " + out[i];
        // Kinds 3 to 5 belong to a vanishing leading coefficient, as in the table above, and must
        // not appear for these coefficients.
        ASSERT_TRUE(kind >= 0 && kind <= 2) << what;
        if (!near) {
            EXPECT_EQ(kind, exactKind) << what;
            checkedKinds++;
        }
        // Beside a threshold the two sides may settle on different kinds. Their slots then mean
        // different things and cannot be compared.
        if (kind != exactKind)
            continue;
        // Only real roots can be substituted back; for kind 0 the slots hold a real and an
        // imaginary part, so n is 0.
        int n = kind == 2 ? 2 : kind == 1 ? 1 : 0;
        for (int k = 0; k < n; k++) {
            long double r = roots[k];
            long double residual = fabsl((long double)a * r * r + (long double)b * r + c);
            long double scale = fabsl((long double)a * r * r) + fabsl((long double)b * r) + fabsl((long double)c);
            /* a double root within the tolerance leaves up to |D|/(4|a|) < |a| tol^2/4 */
            long double allowed = 1e-13L * scale + (kind == 1 ? fabsl((long double)a) * tol * tol / 4 : 0);
            EXPECT_LE(residual, allowed) << k << " " << what;
        }
        // A double root is -b / (2a) and involves no discriminant, so cancellation in D cannot
        // spoil it and it is compared even when "well" is false.
        if (kind == 1 || well) {
            int m = kind == 1 ? 1 : 2;
            for (int k = 0; k < m; k++)
                EXPECT_LE(numtest::ulps(roots[k], ref[k]), 4u) << k << " " << hex(roots[k]) << " " << what;
            checkedRoots++;
        }
    }
    // The skips above could otherwise leave the test passing with hardly anything compared.
    EXPECT_GT(checkedKinds, 1000);
    EXPECT_GT(checkedRoots, 500);
}

// The equation is p cos t + q sin t + r = 0, and the return value is the number of solutions
// written to t.
TEST(TrigLinear, RowsAndSubstitution)
{
    double t[2] = {0, 0};
    EXPECT_EQ(solve_trig_lin(0, 1, -1, t), 1);
    EXPECT_EQ(t[0], kPi / 2);
    // A tangent solution counts once but is stored in both slots.
    EXPECT_EQ(t[0], t[1]);
    EXPECT_EQ(solve_trig_lin(1, 0, 0, t), 2);
    // The order of two solutions is left open, hence the minimum and maximum.
    EXPECT_EQ(std::fmin(t[0], t[1]), -kPi / 2);
    EXPECT_EQ(std::fmax(t[0], t[1]), kPi / 2);
    EXPECT_EQ(solve_trig_lin(0, 0, 1, t), 0);
    // Every angle satisfies 0 = 0, yet this degenerate equation reports no solutions, as does the
    // unsolvable one before it.
    EXPECT_EQ(solve_trig_lin(0, 0, 0, t), 0);
    // The left side swings by at most sqrt(2) around r = 2, so it cannot reach zero.
    EXPECT_EQ(solve_trig_lin(1, 1, 2, t), 0);
    EXPECT_EQ(solve_trig_lin(kNaN, 1, 0, t), 0);
    EXPECT_EQ(solve_trig_lin(1, 1, kNaN, t), 0);

    std::mt19937_64 rng(3472);
    std::uniform_real_distribution<double> u(-5, 5);
    int solved = 0;
    for (int i = 0; i < 5000; i++) {
        double p = u(rng), q = u(rng), r = u(rng);
        // The marker 99 lies outside [-pi, pi], so a slot that is counted but not written fails
        // the range check below.
        double ts[2] = {99, 99};
        int n = solve_trig_lin(p, q, r, ts);
        double big = std::sqrt(p * p + q * q);
        if (n == 0) {
            // No solution is acceptable only when |r| exceeds the amplitude sqrt(p^2 + q^2); the
            // factor leaves room for rounding at the boundary.
            EXPECT_GT(std::fabs(r), big * (1 - 1e-15)) << p << " " << q << " " << r;
            continue;
        }
        solved++;
        for (int k = 0; k < n; k++) {
            EXPECT_LE(std::fabs(p * std::cos(ts[k]) + q * std::sin(ts[k]) + r), 1e-12 * (big + std::fabs(r)))
                << p << " " << q << " " << r << " " << ts[k];
            EXPECT_LE(std::fabs(ts[k]), kPi);
        }
    }
    EXPECT_GT(solved, 1000);
}

TEST(ScalarHelpers, Rows)
{
    EXPECT_EQ(hypot_safe(3, 4), 5);
    EXPECT_EQ(hypot_safe(-4, 3), 5);
    EXPECT_EQ(hypot_safe(0, -5), 5);
    EXPECT_EQ(hypot_safe(-5, 0), 5);
    EXPECT_EQ(hypot_safe(0, 0), 0);
    EXPECT_EQ(hypot_safe(2, 2), 2 * std::sqrt(2.0));
    // Squaring these directly would overflow, and squaring the next pair would underflow to zero,
    // so both need scaling.
    EXPECT_LE(numtest::ulps(hypot_safe(1e300, 3e300), std::hypot(1e300, 3e300)), 2u);
    EXPECT_LE(numtest::ulps(hypot_safe(3e-300, 1e-300), std::hypot(3e-300, 1e-300)), 2u);

    struct Ceil {
        // Values beyond the int range saturate and NaN gives 0. 2147483646.5 still rounds up to
        // INT_MAX by itself, while 2147483647.5 would become 2147483648 and needs the clamp.
        double x;
        int expected;
    } ceils[] = {
        {-2.5, -2},
        {2.0000001, 3},
        {2.0, 2},
        {-0.5, 0},
        {-3.0, -3},
        {0.0, 0},
        {2147483646.5, INT_MAX},
        {2147483647.0, INT_MAX},
        {-2147483648.0, INT_MIN},
        /* the safe forms: no undefined conversion */
        {kNaN, 0},
        {1e20, INT_MAX},
        {-1e20, INT_MIN},
        {2147483647.5, INT_MAX},
        {-2147483649.0, INT_MIN},
        {std::numeric_limits<double>::infinity(), INT_MAX},
        {-std::numeric_limits<double>::infinity(), INT_MIN},
    };
    for (const Ceil &c : ceils)
        EXPECT_EQ(ceil_to_int(c.x), c.expected) << hex(c.x);

    // There is no zero result: both zeros count as negative.
    EXPECT_EQ(sign_of(0.0), -1);
    EXPECT_EQ(sign_of(-0.0), -1);
    EXPECT_EQ(sign_of(1e-300), 1);
    EXPECT_EQ(sign_of(-2), -1);

    // The substitute value is the largest double below 1e9, which the last line of this test
    // confirms. A quotient such as 1 / 2e-9 = 5e8 passes through unchanged, and so does the
    // negative -1e10.
    EXPECT_EQ(safe_ratio(1, 1e-9), 999999999.9999999);
    EXPECT_EQ(safe_ratio(0, 0), 999999999.9999999);
    EXPECT_EQ(safe_ratio(1, 2e-9), 1 / 2e-9);
    EXPECT_EQ(safe_ratio(-1, 1e-10), -1e10);
    EXPECT_EQ(safe_ratio(6, 3), 2);
    EXPECT_EQ(999999999.9999999, std::nextafter(1e9, 0));
}

} // namespace
