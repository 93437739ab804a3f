/*
** Tolerance tests and scalar helpers: the edge cases as one table, the
** relative equality near its bounds in both argument orders against Python
** floats, rounding halves, integer powers against exact Python powers, the
** angle factors against math.pi, and the lexicographic comparison against
** sorted().
*/
#include "numerics/numtol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numerics/numdefs.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

using numtest::hex;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Tolerance, EdgeCases)
{
    // The integer answers are cast to double so that one table holds them next to the real-valued
    // ones; INT_MAX and INT_MIN are exact as doubles. Some rows sit right on a bound: equal_tol
    // (10, 11, 0.1) compares 1 with 0.1 * 10, and abs_rel (5, 6) passes with 100 * 0.01 = 1 but
    // fails with 99 * 0.01 = 0.99. For int_power, INT_MIN is the exponent whose negation does not
    // fit an int.
    struct Case {
        const char *what;
        double got, expected;
    } cases[] = {
        {"equal (0, 1e-31)", (double)doubles_nearly_equal(0, 1e-31), 1},
        {"equal (1e-31, 2e-30): one tiny", (double)doubles_nearly_equal(1e-31, 2e-30), 0},
        {"equal (1e-30, -1e-30)", (double)doubles_nearly_equal(1e-30, -1e-30), 1},
        {"equal (1, 1 + 5e-13)", (double)doubles_nearly_equal(1, 1 + 5e-13), 1},
        {"equal (1, 1 + 2e-12)", (double)doubles_nearly_equal(1, 1 + 2e-12), 0},
        {"equal scales with the first", (double)doubles_nearly_equal(1e6, 1e6 + 9e-7), 1},
        {"equal of NaN", (double)doubles_nearly_equal(kNaN, kNaN), 0},
        {"equal_tol (10, 11, 0.1)", (double)doubles_nearly_equal_tol(10, 11, 0.1), 1},
        {"equal_tol (11, 10, 0.05)", (double)doubles_nearly_equal_tol(11, 10, 0.05), 0},
        {"equal_tol keeps the tiny bound", (double)doubles_nearly_equal_tol(1e-31, 1e-29, 100), 0},
        {"abs_rel: both within abs", (double)doubles_nearly_equal_abs_rel(0.01, -0.01, 0, 0, 0.01), 1},
        {"abs_rel: one within abs", (double)doubles_nearly_equal_abs_rel(0.01, 0.011, 1, 1, 0.01), 0},
        {"abs_rel: within abs", (double)doubles_nearly_equal_abs_rel(5, 5.01, 0, 0, 0.01), 1},
        {"abs_rel: within scale*rel", (double)doubles_nearly_equal_abs_rel(5, 6, 100, 0.01, 0.01), 1},
        {"abs_rel: beyond", (double)doubles_nearly_equal_abs_rel(5, 6, 99, 0.01, 0.01), 0},
        {"in range (5, 0, 5)", (double)value_in_range_tol(5, 0, 5), 1},
        {"in range (2, 5, 0): bounds not reordered", (double)value_in_range_tol(2, 5, 0), 0},
        {"in range (2, 0, 5)", (double)value_in_range_tol(2, 0, 5), 1},
        {"in range just beyond", (double)value_in_range_tol(5 + 1e-12, 0, 5), 1},
        {"in range beyond", (double)value_in_range_tol(5.001, 0, 5), 0},
        {"integer 3.0000000000001", (double)is_nearly_integer(3.0000000000001), 1},
        {"integer 1e-13", (double)is_nearly_integer(1e-13), 1},
        {"integer 0.5", (double)is_nearly_integer(0.5), 0},
        {"integer 2e-12", (double)is_nearly_integer(2e-12), 0},
        {"integer -7", (double)is_nearly_integer(-7), 1},
        {"integer NaN", (double)is_nearly_integer(kNaN), 0},
        {"round 2.5", (double)round_to_int(2.5), 3},
        {"round -2.5", (double)round_to_int(-2.5), -2},
        {"round -0.5", (double)round_to_int(-0.5), 0},
        {"round 1.4999999999999998", (double)round_to_int(1.4999999999999998), 1},
        {"round -3.6", (double)round_to_int(-3.6), -4},
        {"round NaN", (double)round_to_int(kNaN), 0},
        {"round 1e20", (double)round_to_int(1e20), INT_MAX},
        {"round -1e20", (double)round_to_int(-1e20), INT_MIN},
        {"round -2147483648.4", (double)round_to_int(-2147483648.4), INT_MIN},
        {"safe_sqrt(-5e-14)", safe_sqrt(-5e-14), 0},
        {"safe_sqrt(4)", safe_sqrt(4), 2},
        {"int_power(2, -3)", int_power(2, -3), 0.125},
        {"int_power(0, 0)", int_power(0, 0), 1},
        {"int_power(NaN, 0)", int_power(kNaN, 0), 1},
        {"int_power(-1, INT_MIN)", int_power(-1, INT_MIN), 1},
        {"int_power(2, INT_MIN)", int_power(2, INT_MIN), 0},
        {"int_power(-3, 3)", int_power(-3, 3), -27},
        {"compare (1, 1 + 1e-10)", (double)compare_doubles(1, 1 + 1e-10), 0},
        {"compare (0, 1e-9): exactly the tolerance", (double)compare_doubles(0, 1e-9), 0},
        {"compare (2, 1)", (double)compare_doubles(2, 1), 1},
        {"compare_tol at tol", (double)compare_doubles_tol(1.5, 1.25, 0.25), 0},
        {"compare_tol at -tol", (double)compare_doubles_tol(1.25, 1.5, 0.25), 0},
        {"compare_tol below tol", (double)compare_doubles_tol(1.5, 1.25, std::nextafter(0.25, 0)), 1},
        {"compare_tol below -tol", (double)compare_doubles_tol(1.25, 1.5, std::nextafter(0.25, 0)), -1},
    };
    // Plain equality is intended: a NaN result fails its row, while -0 passes where 0 is expected.
    for (const Case &c : cases)
        EXPECT_TRUE(c.got == c.expected) << c.what << ": " << c.got;

    // Only a strictly larger magnitude replaces the stored number, and the return value tells
    // whether it did. The tie of -3 and 3 keeps -3, and -4 replaces 3.5 with its sign intact.
    double stored = -3;
    EXPECT_EQ(keep_larger_magnitude(&stored, 3), 0);
    EXPECT_EQ(stored, -3);
    EXPECT_EQ(keep_larger_magnitude(&stored, 3.5), 1);
    EXPECT_EQ(stored, 3.5);
    EXPECT_EQ(keep_larger_magnitude(&stored, -4), 1);
    EXPECT_EQ(stored, -4);
    // Together with the -5e-14 row of the table, this pins the limit for rounding a slightly
    // negative argument up to 0: -5e-14 still gives 0, -1e-13 gives NaN.
    EXPECT_TRUE(std::isnan(safe_sqrt(-1e-13)));

    // The x coordinates tie, so y decides with 1 < 2, and z is not consulted although 5 > 0 would
    // say the opposite. Swapping the arguments flips the sign.
    double u[3] = {0, 1, 5}, v[3] = {0, 2, 0};
    EXPECT_EQ(compare_vec3(u, v), -1);
    EXPECT_EQ(compare_vec3(v, u), 1);
    // Both differences are about 1e-10, within the 1e-9 that compare_doubles allows, so all three
    // coordinates tie.
    double w[3] = {1e-10, 1, 5 + 1e-10};
    EXPECT_EQ(compare_vec3(u, w), 0);
}

/* The three forms on pairs near their bounds (relative 1e-12, tiny 1e-30),
** in both argument orders, against the rule evaluated on Python floats. */
TEST(Tolerance, NearlyEqualNearTheBoundsAgainstPython)
{
    std::mt19937_64 rng(4438);
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 3000; i++) {
        // Every third value is drawn with the limits -32 and -29, which bracket the exponent of
        // the tiny bound 1e-30; the others cover a wide range of ordinary magnitudes.
        double a = i % 3 == 0 ? numtest::spread(rng, -32, -29) : numtest::spread(rng, -20, 20);
        // k runs from -20 to 20, so b differs from a by up to 2e-12 relative, on both sides of the
        // 1e-12 bound. At k = 10 or -10 the difference sits on the bound and rounding decides,
        // which is where a slightly different formula would show.
        double k = (double)(int)(rng() % 41) - 20;
        double b = i % 5 == 0 ? -a : a * (1 + k * 1e-13);
        // Steps of one percent give pairs well outside the relative tolerances drawn below, which
        // stay under 1e-4. This also overrides the sign-flipped pairs chosen just above.
        if (i % 7 == 0)
            b = a * (1 + k * 0.01);
        double rel = i % 2 ? 1e-12 : 1e-6 * (double)(rng() % 100);
        double abs = numtest::spread(rng, -31, -28);
        double scale = numtest::spread(rng, -3, 3);
        // Puts a one representable step above or below 1e-30, to check on which side a number
        // stops counting as tiny. b has already been computed from the former a, so the two are no
        // longer close relatives here.
        if (i % 11 == 0)
            a = std::nextafter(1e-30, i % 2 ? 1.0 : 0.0) * (i % 4 ? 1 : -1);
        // Both orders are needed because the relative bound scales with the first argument, so
        // swapping may legitimately change the answer. The order a, b, rel, scale, abs has to
        // match the unpacking in the script; the scale is made non-negative.
        cases.push_back({a, b, rel, scale < 0 ? -scale : scale, abs});
        cases.push_back({b, a, rel, scale < 0 ? -scale : scale, abs});
    }
    // Python floats are the same IEEE doubles, so writing the rule with the same operations
    // reproduces even the rounding at the bounds, and the answers can be compared without a
    // margin. In the rule, one tiny argument alone settles the matter as unequal, before any
    // difference is taken.
    std::string script = std::string(numtest::pythonPrelude()) +
                         "def dne(a, b, rel, tiny):\n"
                         "    at, bt = abs(a) <= tiny, -tiny <= b <= tiny\n"
                         "    if at or bt: return int(at and bt)\n"
                         "    return int(abs(a - b) <= rel*abs(a))\n"
                         "def absrel(a, b, scale, rel, ab):\n"
                         "    at, bt = -ab <= a <= ab, -ab <= b <= ab\n"
                         "    if at or bt: return int(at and bt)\n"
                         "    d = abs(a - b)\n"
                         "    return int(d <= ab or d <= scale*rel)\n"
                         "for a, b, rel, scale, ab in rows():\n"
                         "    print(dne(a, b, 1e-12, 1e-30), dne(a, b, rel, 1e-30), absrel(a, b, scale, rel, ab))\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    ASSERT_EQ(out.size(), cases.size());
    int ones = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        const std::vector<double> &r = cases[i];
        // The answers are compared as text, so each function has to return exactly 0 or 1. The row
        // stores rel before scale, hence the indices 3, 2, 4 in the last call.
        std::string got = std::to_string(doubles_nearly_equal(r[0], r[1])) + " " +
                          std::to_string(doubles_nearly_equal_tol(r[0], r[1], r[2])) + " " +
                          std::to_string(doubles_nearly_equal_abs_rel(r[0], r[1], r[3], r[2], r[4]));
        EXPECT_EQ(got, out[i]) << hex(r[0]) << " " << hex(r[1]) << " " << hex(r[2]) << " " << hex(r[3]) << " "
                               << hex(r[4]);
        // The first character is the answer of doubles_nearly_equal, so the tally covers that form
        // only.
        ones += got[0] == '1';
    }
    /* both answers are well represented */
    EXPECT_GT(ones, 1000);
    // Of the 6000 rows, more than 1000 must come out equal and more than 1000 unequal. Otherwise a
    // change to the generator could leave a test that a constant answer would pass.
    EXPECT_LT(ones, (int)cases.size() - 1000);
}

/* int_power against Python's exact power where the result is a double;
** the angle factors and pi equal Python's math.pi ratios bit for bit. */
TEST(Tolerance, PowersAndAngleFactorsAgainstPython)
{
    // No base may be zero, because the script raises each one to negative powers as a fraction,
    // and that would divide by zero.
    const double bases[] = {2, -2, 0.5, 3, -1.5, 1.25, 10, 0.1, 7};
    std::vector<std::vector<double>> cases;
    for (double x : bases)
        for (int n = -12; n <= 12; n++)
            cases.push_back({x, (double)n});
    // The extremes of the double range for powers of two: 2^-1074 is the smallest subnormal and
    // 2^1023 the largest finite power. Forming 2^1074 first and inverting it would overflow to
    // infinity and give 0 for the first of them.
    cases.push_back({2, -1074});
    cases.push_back({2, 1023});
    // The script prints one line per power, a flag for whether the exact fraction is itself a
    // double and then its nearest double, followed by a single line with the four angle factors
    // and pi.
    std::string script = std::string(numtest::pythonPrelude()) +
                         "for x, n in rows():\n"
                         "    e = Fraction(x) ** int(n)\n"
                         "    f = float(e)\n"
                         "    print(int(Fraction(f) == e), f.hex())\n"
                         "print((math.pi/180).hex(), (180/math.pi).hex(), (math.pi/200).hex(), (200/math.pi).hex(),"
                         " math.pi.hex())\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases, 1);
    ASSERT_EQ(out.size(), cases.size() + 1);
    int exact = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        std::vector<std::string> w = numtest::words(out[i]);
        ASSERT_EQ(w.size(), 2u);
        double got = int_power(cases[i][0], (int)cases[i][1]);
        // If x^n is exact for n >= 0, so are the smaller powers that lead to it, and no rounding
        // can creep in. For negative n the same holds for powers of two, whose reciprocals are
        // exact. Elsewhere the rounding errors of repeated multiplication add up, and 8 units in
        // the last place are allowed.
        if (w[0] == "1" && (cases[i][1] >= 0 || cases[i][0] == 2 || cases[i][0] == 0.5 || cases[i][0] == -2)) {
            /* exact results of exact steps: bit for bit */
            EXPECT_TRUE(numtest::sameBits(got, numtest::unhex(w[1]))) << cases[i][0] << "^" << cases[i][1];
            exact++;
        } else {
            EXPECT_LE(numtest::ulps(got, numtest::unhex(w[1])), 8u) << cases[i][0] << "^" << cases[i][1];
        }
    }
    // Guards the strict branch against quietly falling out of use. These cases send 144 powers
    // through it: 25 exponents for each of 2, -2 and 0.5, 13 for each of five other bases, 2 for
    // 0.1, and the two extremes.
    EXPECT_GT(exact, 100);
    std::vector<double> f = numtest::doubleRows({out.back()})[0];
    ASSERT_EQ(f.size(), 5u);
    // Converting 1 exposes the factor itself, so the comparison of bits checks the constant
    // without any rounding from the multiplication.
    EXPECT_TRUE(numtest::sameBits(deg_to_rad(1), f[0]));
    EXPECT_TRUE(numtest::sameBits(rad_to_deg(1), f[1]));
    EXPECT_TRUE(numtest::sameBits(grad_to_rad(1), f[2]));
    EXPECT_TRUE(numtest::sameBits(rad_to_grad(1), f[3]));
    EXPECT_TRUE(numtest::sameBits(NUM_PI, f[4]));
    // Multiplying the rounded factor pi/180 by 180 has to land on pi again, with no tolerance. The
    // doubling in the next check is exact in binary, so it can ask for strict equality as well.
    EXPECT_EQ(deg_to_rad(180), NUM_PI);
    EXPECT_EQ(rad_to_deg(-2), -2 * f[1]);
}

/* Points on a coarse grid (coordinates equal or far apart) sorted by
** compare_vec3 come out in the order of Python's sorted() of tuples. */
TEST(Tolerance, CompareVec3SortsAsPythonSorted)
{
    // The grid steps are at least 1e-3, far above the 1e-9 tolerance. That keeps compare_vec3 a
    // valid ordering for the sort: with closer points a could tie with b and b with c while a and
    // c differ, which std::stable_sort does not permit.
    std::mt19937_64 rng(4507);
    std::vector<std::vector<double>> points;
    // There are only 5 * 4 * 7 = 140 different points, so 300 draws are certain to contain
    // duplicates, and the comparison has to answer 0 for them.
    for (int i = 0; i < 300; i++)
        points.push_back(
            {(double)(int)(rng() % 5) * 0.25 - 0.5, (double)(int)(rng() % 4) * 1e-3, (double)(int)(rng() % 7) - 3.0});
    std::vector<std::vector<double>> sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::vector<double> &a, const std::vector<double> &b) {
        return compare_vec3(a.data(), b.data()) < 0;
    });
    std::string script = std::string(numtest::pythonPrelude()) + "for p in sorted(tuple(r) for r in rows()):\n"
                                                                 "    print(*[x.hex() for x in p])\n";
    std::vector<std::string> out = numtest::pythonOver(script, points);
    ASSERT_EQ(out.size(), points.size());
    std::vector<std::vector<double>> expect = numtest::doubleRows(out);
    // Duplicates are identical in all coordinates, so their order among themselves cannot be seen,
    // and the hexadecimal output carries the doubles over without rounding. The lists can
    // therefore be compared exactly.
    EXPECT_EQ(sorted, expect);
    /* points within the tolerance compare equal whatever their order */
    double p[3] = {1, 2, 3}, q[3] = {1 + 5e-10, 2 - 5e-10, 3};
    // x and y differ by 5e-10 in opposite directions, half the tolerance. A comparison without
    // tolerance would already decide on x and change its answer with the argument order.
    EXPECT_EQ(compare_vec3(p, q), 0);
    EXPECT_EQ(compare_vec3(q, p), 0);
}

} // namespace
