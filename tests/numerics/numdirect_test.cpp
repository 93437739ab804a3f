/*
** Direction tests and angles: the edge cases as one table, every cosine
** bound probed at the last double on each side of it (the rules evaluated in
** Python in the same order), the angles against math.atan2, and the two
** reports read back from the trace output.
*/
#include "numerics/numdirect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

using numtest::hex;

// Expected angles built from this are compared with ==, so it has to be the exact double nearest
// to pi.
const double kPi = 3.141592653589793;

// Unit vector in the xy plane, t radians counterclockwise from x as seen from +z.
vect3 onCircle(double t) { return vect3{std::cos(t), std::sin(t), 0}; }

// Integer results are converted to double by the std::function type, so predicates and angles
// share one table and one comparison. The lambdas that capture by reference use the vectors
// declared first, which outlive the loop.
TEST(DirectionTests, EdgeCases)
{
    const vect3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, zero{0, 0, 0}, down{0, 0, -5};
    struct Case {
        const char *what;
        std::function<double()> got;
        double expected;
    } cases[] = {
        {"parallel at cosine 0.99597",
         [&] {
             // 1 / sqrt(1 + 0.0081) = 0.99597 stays just under the bound of 0.996; the next row,
             // with 0.08, gives 0.9968 and passes.
             vect3 b{1, 0.09, 0};
             return vects_parallel(&x, &b);
         },
         0},
        {"parallel at cosine 0.9968",
         [&] {
             vect3 b{1, 0.08, 0};
             return vects_parallel(&x, &b);
         },
         1},
        {"parallel, opposite",
         [&] {
             // The sign of the result carries the sense: -1 stands for parallel but opposed.
             vect3 b{-1, 0.08, 0};
             return vects_parallel(&b, &x);
         },
         -1},
        {"isvecpar of a short vector",
         [&] {
             // The direction is exactly that of x, but the squared length 1e-20 is below the 1e-18
             // a vector needs to count at all.
             vect3 a{1e-10, 0, 0};
             return isvecpar(&a, &x);
         },
         0},
        {"isvecpar of null (the z axis) and (0,0,-5)", [&] { return isvecpar(nullptr, &down); }, -1},
        {"parallel of null and null", [] { return vects_parallel(nullptr, nullptr); }, 1},
        {"parallel_tol of zero", [&] { return vects_parallel_tol(&zero, &zero, -2); }, 0},
        {"perp of zero and anything", [&] { return vects_perp(&zero, &x); }, 1},
        {"perp_tol of zero", [&] { return vects_perp_tol(&x, &zero, 0); }, 1},
        {"perp_wide of x and null", [&] { return vects_perp_wide(&x, nullptr); }, 1},
        {"perp of x and z", [&] { return vects_perp(&x, nullptr); }, 1},
        {"perp of x and (1,1,0)",
         [&] {
             vect3 b{1, 1, 0};
             return vects_perp(&x, &b);
         },
         0},
        {"perp_scaled of zero", [&] { return vects_perp_scaled(&zero, &x, 1, 1, 1); }, 0},
        {"perp_scaled, t2 at the floor", [&] { return vects_perp_scaled(&x, &y, 0.1, 1e-9, 1); }, 0},
        {"perp_scaled within both",
         [&] {
             // The dot product is 0.01 and the vectors are nearly of unit length, so it lies
             // within both 0.1 and 0.02.
             vect3 b{0.01, 1, 0};
             return vects_perp_scaled(&x, &b, 0.1, 0.02, 1);
         },
         1},
        {"perp_scaled, the scale tightens",
         [&] {
             // Same vectors as in the row above, now with scale 3: 0.01 is more than 0.02 / 3 =
             // 0.0067, so the answer turns to 0.
             vect3 b{0.01, 1, 0};
             return vects_perp_scaled(&x, &b, 0.1, 0.02, 3);
         },
         0},
        {"parallel_cross of x and null", [&] { return vects_parallel_cross(&x, nullptr); }, 0},
        {"parallel_cross of x and -x",
         [&] {
             // A cross product's length does not tell the sense, so opposed vectors give 1 here
             // where vects_parallel gives -1.
             vect3 b{-1, 0, 0};
             return vects_parallel_cross(&x, &b);
         },
         1},
        {"parallel in the xy plane",
         [&] {
             // With z as the normal the components 5 and -3 drop out; (1, 0) and (-2, 0.0001)
             // remain, which are opposed.
             vect3 a{1, 0, 5}, b{-2, 0.0001, -3};
             return vects_parallel_in_plane(&a, &b, &z);
         },
         -1},
        {"parallel projections",
         [&] {
             // The projections are (1, 0.05) and (2, 0), about 0.05 radians apart, which still
             // counts as parallel.
             vect3 a{1, 0.05, 5}, b{2, 0, -3};
             return vects_parallel_proj(&a, &b, &z);
         },
         1},
        {"angle about z from x to -y",
         [&] {
             // The cross product of x and -y is (0, 0, -1), against the axis, so the quarter turn
             // is counted as -pi/2 and brought up by 2 pi to 3 pi/2.
             vect3 b{0, -1, 0};
             return angle_about_axis(&z, &x, &b);
         },
         3 * kPi / 2},
        {"angle from x to -y without axis",
         [&] {
             // Without an axis there is no side to tell, and the same pair gives the plain angle
             // pi/2.
             vect3 b{0, -1, 0};
             return angle_about_axis(nullptr, &x, &b);
         },
         kPi / 2},
        {"angle about z from x to x", [&] { return angle_about_axis(&z, &x, &x); }, 0},
        {"true angle of zero", [&] { return true_angle_between_vectors(&zero, &x); }, 0},
        {"true angle of x and -x",
         [&] {
             // The length 3 must not matter: the cross product vanishes and the negative dot
             // product alone makes the angle pi.
             vect3 b{-3, 0, 0};
             return true_angle_between_vectors(&x, &b);
         },
         kPi},
        {"angle_deg_of_cos(0.99999999999995)", [] { return angle_deg_of_cos(0.99999999999995); }, 0},
        {"angle_deg_of_cos(1e-14)", [] { return angle_deg_of_cos(1e-14); }, 90},
        {"angle_deg_of_cos(-1 + 1e-14)", [] { return angle_deg_of_cos(-1 + 1e-14); }, 180},
        {"angle_deg_of_cos(0.5)", [] { return angle_deg_of_cos(0.5); }, std::acos(0.5) * 180 / kPi},
        {"acos_safe(1 + 1e-14)", [] { return acos_safe(1 + 1e-14); }, 0},
        {"acos_tol(-1 - 1e-14)", [] { return acos_tol(-1 - 1e-14, 1e-13); }, kPi},
        {"asin_safe(-1 - 1e-14)", [] { return asin_safe(-1 - 1e-14); }, -kPi / 2},
        {"pairs at 2.0 and 2.5 (sum beyond pi)",
         [] {
             // The angles 2.0 and 2.5 differ by 0.5 like the 1.0 and 1.5 further down, but their
             // sum 4.5 exceeds pi and the result is -1, where a sum of 2.5 gives 0.
             vect3 a{1, 0, 0}, b = onCircle(2.0), c{0, 1, 0}, d = onCircle(kPi / 2 + 2.5);
             return compare_vect_pairs(&a, &b, &c, &d);
         },
         -1},
        {"pairs at the same angle",
         [] {
             // The first pair lies in the xy plane and the second in the yz plane; equal angles
             // are enough for 1.
             vect3 a{1, 0, 0}, b = onCircle(1.0), c{0, 0, 1}, d{0, std::sin(1.0), std::cos(1.0)};
             return compare_vect_pairs(&a, &b, &c, &d);
         },
         1},
        {"pairs at 1.0 and 1.5",
         [] {
             vect3 a{1, 0, 0}, b = onCircle(1.0), d = onCircle(1.5);
             return compare_vect_pairs(&a, &b, &a, &d);
         },
         0},
        {"parallel pairs of opposite senses",
         [&] {
             // The angles are 0 and pi: both pairs are parallel, one in the same sense and one
             // opposed, hence -1.
             vect3 b{-2, 0, 0};
             return compare_vect_pairs(&x, &x, &x, &b);
         },
         -1},
        {"one parallel pair", [&] { return compare_vect_pairs(&x, &x, &x, &y); }, 0},
        {"sector a = b, v off a",
         [&] {
             // With both sides on x the sector shrinks to a ray, and v must be close to it:
             // cos(0.1) = 0.9950 is under 0.996, while the cos(0.05) = 0.9988 of the next row is
             // over it.
             vect3 v = onCircle(0.1);
             return vect_in_sector(&x, &x, &z, &v);
         },
         0},
        {"sector a = b, v on a",
         [&] {
             vect3 v = onCircle(0.05);
             return vect_in_sector(&x, &x, &z, &v);
         },
         1},
        {"convex sector, inside",
         [&] {
             // The sector runs counterclockwise about z from the first side to the second, here
             // from 0 to 90 degrees; 1.0 radian is about 57 degrees.
             vect3 v = onCircle(1.0);
             return vect_in_sector(&x, &y, &z, &v);
         },
         1},
        {"convex sector, outside",
         [&] {
             vect3 v = onCircle(-1.0);
             return vect_in_sector(&x, &y, &z, &v);
         },
         0},
        {"reflex sector, inside",
         [&] {
             // Swapping the sides gives the other 270 degrees, from y through -x and -y to x, so
             // -1.0 radian is now inside and +1.0 outside.
             vect3 v = onCircle(-1.0);
             return vect_in_sector(&y, &x, &z, &v);
         },
         1},
        {"reflex sector, outside",
         [&] {
             vect3 v = onCircle(1.0);
             return vect_in_sector(&y, &x, &z, &v);
         },
         0},
        {"half plane, inside",
         [&] {
             // The sides are opposed, so their cross product vanishes and cannot tell which half
             // is meant; the normal z selects the half counterclockwise from x, where y lies.
             vect3 b{-1, 0, 0};
             return vect_in_sector(&x, &b, &z, &y);
         },
         1},
        {"half plane, outside",
         [&] {
             vect3 b{-1, 0, 0}, v{0, -1, 0};
             return vect_in_sector(&x, &b, &z, &v);
         },
         0},
        {"2-D sector, on a within tol",
         [] {
             // v is 1e-7 clockwise of a, outside the quarter but within the tolerance 1e-6 of its
             // side.
             vect2 a{1, 0}, b{0, 1}, v{1, -1e-7};
             return vect2_in_sector_tol(&a, &b, &v, 1e-6);
         },
         1},
        {"2-D sector, a = b",
         [] {
             // Equal sides do not mean a full turn: v, 90 degrees away, is outside.
             vect2 a{1, 0}, v{0, 1};
             return vect2_in_sector_tol(&a, &a, &v, 1e-6);
         },
         0},
        {"2-D half plane",
         [] {
             // Two answers are packed into one number, v in the tens and w in the units: 10 says v
             // is inside and w is not. Later rows use the same packing.
             vect2 a{1, 0}, b{-1, 0}, v{0.3, 1}, w{0.3, -1};
             return vect2_in_sector_tol(&a, &b, &v, 1e-6) * 10 + vect2_in_sector_tol(&a, &b, &w, 1e-6);
         },
         10},
        {"2-D reflex sector",
         [] {
             // From y counterclockwise to x is 270 degrees; v at 315 degrees falls inside, w at 45
             // degrees into the gap.
             vect2 a{0, 1}, b{1, 0}, v{1, -1}, w{1, 1};
             return vect2_in_sector_tol(&a, &b, &v, 1e-6) * 10 + vect2_in_sector_tol(&a, &b, &w, 1e-6);
         },
         10},
        {"sign_of_difference at 1e-9 is not 0", [] { return sign_of_difference(0, 1e-9); }, -1},
        {"sign_of_difference below 1e-9", [] { return sign_of_difference(1 + 1e-10, 1); }, 0},
        {"sign_of_difference above", [] { return sign_of_difference(2, 1); }, 1},
        {"numbers_close: both within abs", [] { return numbers_close(0.05, -0.1, 0, 0.1); }, 1},
        {"numbers_close: one within, near", [] { return numbers_close(0.1, 0.105, 0, 0.1); }, 1},
        {"numbers_close: one within, far", [] { return numbers_close(0.05, 0.2, 1, 0.1); }, 0},
        {"numbers_close: beyond, relative to the larger", [] { return numbers_close(100, 101, 0.00995, 0.1); }, 1},
        {"numbers_close: beyond, too far", [] { return numbers_close(100, 102, 0.01, 0.1); }, 0},
        {"numbers_close_rel: one within", [] { return numbers_close_rel(0.1, 0.105, 1, 0.1); }, 0},
        {"numbers_close_rel: relative to x", [] { return numbers_close_rel(100, 101, 0.01, 0.1); }, 1},
        {"numbers_close_rel: relative to x only", [] { return numbers_close_rel(100, 101, 0.0099, 0.1); }, 0},
        {"numbers_close_rel: within abs", [] { return numbers_close_rel(100, 100.5, 0.001, 1); }, 1},
        {"numbers_close_strict: abs only decides tininess", [] { return numbers_close_strict(100, 100.5, 0.001, 1); },
         0},
        {"numbers_close_strict: relative", [] { return numbers_close_strict(100, 100.05, 0.001, 1); }, 1},
        {"numbers_close_strict: both within", [] { return numbers_close_strict(-1, 1, 0, 1); }, 1},
        {"vects_differ at 1e-9",
         [] {
             // A difference of exactly 1e-9 does not yet count as one.
             vect3 a{0, 0, 0}, b{0, 0, 1e-9};
             return vects_differ(&a, &b);
         },
         0},
        {"vects_differ beyond",
         [] {
             vect3 a{0, 0, 0}, b{0, -2e-9, 0};
             return vects_differ(&a, &b);
         },
         1},
        {"vects2_differ",
         [] {
             vect2 a{1, 0}, b{1, 2e-9};
             return vects2_differ(&a, &b) * 10 + vects2_differ(&a, &a);
         },
         10},
        {"vectn_equal_tol at tol",
         [] {
             // Both differences are exactly 0.5 in binary, so the first call shows that the
             // tolerance is inclusive, without any rounding.
             double a[2] = {1, 2}, b[2] = {1.5, 1.5};
             return vectn_equal_tol(a, b, 2, 0.5) * 10 + vectn_equal_tol(a, b, 2, 0.25);
         },
         10},
        {"outside_scaled_range",
         [] {
             // r holds the two lower ends and then the two upper ends: the ranges are 0 to 1 and 0
             // to 4. The factor 0.75 allows 0.75 * 2 = 1.5 from the middle, just reached by 3.5;
             // the factor 0.7 allows 1.4, and the value is outside.
             double v[2] = {0.5, 3.5}, r[4] = {0, 0, 1, 4};
             /* the second lies 1.5 from its middle, the half-width is 2 */
             return outside_scaled_range(2, v, r, 0.75) * 10 + outside_scaled_range(2, v, r, 0.7);
         },
         1},
    };
    for (const Case &c : cases) {
        double got = c.got();
        // The comparison is exact. hex adds the digits needed to tell apart doubles that print
        // alike.
        EXPECT_TRUE(got == c.expected) << c.what << ": " << got << " (" << hex(got) << ")";
    }
    // An excess of 1e-14 is clamped in the table above, while 1e-12 is too much and the result is
    // NaN. These stand outside the table because NaN is unequal to everything, itself included.
    EXPECT_TRUE(std::isnan(acos_safe(1 + 1e-12)));
    EXPECT_TRUE(std::isnan(acos_tol(-1 - 1e-12, 1e-13)));
}

/* Each bound probed at the last parameter on each side of it: the rule is
** evaluated in Python exactly as written (products in order, the cosine
** computed as the library does), the parameter where it flips found by
** bisection over the doubles, and the library must agree one double before,
** at and after the flip. */
TEST(DirectionTests, CosineBoundsAtTheLastDouble)
{
    /* Vectors of a probe from its parameter t. */
    struct Probe {
        const char *name;
        // The rule must give different answers at lo and hi, as the script asserts, and should
        // flip once between them. Both ends have to be positive for the bisection over bit
        // patterns.
        double lo, hi;
        std::function<int(double)> test;
    } probes[] = {
        {"parallel", 0.01, 0.2,
         [](double t) {
             // The flip lies where 1 / sqrt(1 + t*t) = 0.996, near t = 0.0897, well inside the
             // bracket.
             vect3 a{1, 0, 0}, b{1, t, 0};
             return vects_parallel(&a, &b);
         }},
        {"parallel_neg", 0.01, 0.2,
         [](double t) {
             vect3 a{1, 0, 0}, b{-1, t, 0};
             return vects_parallel(&a, &b);
         }},
        {"isvecpar", 1e-4, 1e-2,
         [](double t) {
             vect3 a{1, 0, 0}, b{1, t, 0};
             return isvecpar(&a, &b);
         }},
        {"isvecpar_neg", 1e-4, 1e-2,
         [](double t) {
             vect3 a{-1, 0, 0}, b{1, t, 0};
             return isvecpar(&a, &b);
         }},
        {"perp", 1e-4, 1e-2,
         [](double t) {
             // t is both the dot product and, almost, the cosine, so the flip comes close to
             // 0.0014.
             vect3 a{1, 0, 0}, b{t, 1, 0};
             return vects_perp(&a, &b);
         }},
        {"perp_wide", 1e-2, 0.5,
         [](double t) {
             vect3 a{1, 0, 0}, b{t, 1, 0};
             return vects_perp_wide(&a, &b);
         }},
        {"cross", 1e-4, 1e-2,
         [](double t) {
             vect3 a{1, 0, 0}, b{1, t, 0};
             return vects_parallel_cross(&a, &b);
         }},
        {"sector", 0.9, 1.0,
         [](double t) {
             // v lies clockwise of a, outside the quarter from a to b, so nothing but closeness to
             // a can admit it. That is judged by the plain dot product t against 0.996: v is
             // longer than 1 and some 27 degrees away from a at the flip.
             vect3 a{1, 0, 0}, b{0, 1, 0}, n{0, 0, 1}, v{t, -0.5, 0};
             return vect_in_sector(&a, &b, &n, &v);
         }},
    };
    // One row per probe, holding just its bracket. The script pairs rows with its rules by
    // position, so a new probe needs its rule at the same place in the list.
    std::vector<std::vector<double>> cases;
    for (const Probe &p : probes)
        cases.push_back({p.lo, p.hi});
    // bits turns a double into the 64-bit integer with the same pattern. For positive doubles the
    // integers are ordered like the numbers and neighbours differ by 1, so halving the integer
    // interval until b - a is 1 ends at two adjacent doubles with the flip between them.
    std::string script =
        std::string(numtest::pythonPrelude()) +
        "import struct\n"
        "def bits(x): return struct.unpack('<q', struct.pack('<d', x))[0]\n"
        "def real(i): return struct.unpack('<d', struct.pack('<q', i))[0]\n"
        "def par(a, b, cb):\n"
        "    sa, sb = dot(a, a), dot(b, b)\n"
        "    if not (sa > 1e-18 and sb > 1e-18): return 0\n"
        "    c = dot(a, b) / math.sqrt(sa*sb)\n"
        "    return 1 if c > cb else -1 if c < -cb else 0\n"
        "def perp(a, b, t): return int(t*(t*(dot(a, a)*dot(b, b))) >= dot(a, b)**2)\n"
        "rules = [\n"
        "    lambda t: par((1, 0, 0), (1, t, 0), 0.996),\n"
        "    lambda t: par((1, 0, 0), (-1, t, 0), 0.996),\n"
        "    lambda t: par((1, 0, 0), (1, t, 0), 0.99999902),\n"
        "    lambda t: par((-1, 0, 0), (1, t, 0), 0.99999902),\n"
        "    lambda t: int(dot((1, 0, 0), (1, 0, 0))*dot((t, 1, 0), (t, 1, 0))*0.0014*0.0014 >= t*t),\n"
        "    lambda t: perp((1, 0, 0), (t, 1, 0), 0.0894725602045),\n"
        "    lambda t: int(dot(cross((1, 0, 0), (1, t, 0)), cross((1, 0, 0), (1, t, 0))) < 1.96e-6),\n"
        "    lambda t: int(t > 0.996),\n"
        "]\n"
        "for rule, (lo, hi) in zip(rules, rows()):\n"
        "    a, b = bits(lo), bits(hi)\n"
        "    ra = rule(lo)\n"
        "    assert rule(hi) != ra\n"
        "    while b - a > 1:\n"
        "        m = (a + b) // 2\n"
        "        if rule(real(m)) == ra: a = m\n"
        "        else: b = m\n"
        "    ts = [real(a - 1), real(a), real(b)]\n"
        "    print(*[t.hex() for t in ts], *[rule(t) for t in ts])\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    // zip stops at the shorter list, so a missing rule would show up here as too few lines.
    ASSERT_EQ(out.size(), std::size(probes));
    for (size_t i = 0; i < out.size(); i++) {
        // Three parameters in hexadecimal, then the rule's answer for each, in the same order.
        std::vector<std::string> w = numtest::words(out[i]);
        ASSERT_EQ(w.size(), 6u) << out[i];
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(probes[i].test(numtest::unhex(w[k])), std::stoi(w[3 + k]))
                << probes[i].name << " at " << w[k] << " (" << out[i] << ")";
        // The answers at the two adjacent doubles must differ; equal ones would mean that no bound
        // was probed.
        EXPECT_NE(w[4], w[5]) << probes[i].name;
    }
}

/* vects_parallel_tol with the pair's own cosine (computed in Python) as the
** bound and its two neighbours: the test is strict. */
TEST(DirectionTests, ParallelToleranceIsStrict)
{
    // The seed is fixed, so the engine delivers the same sequence in each run and a failing index
    // can be looked at again.
    std::mt19937_64 rng(2964);
    std::vector<std::vector<double>> cases = numtest::uniformRows(rng, 200, 6, -1, 1);
    // The three numbers printed are the double below the cosine's magnitude, the magnitude itself
    // and the double above.
    std::string script = std::string(numtest::pythonPrelude()) +
                         "for r in rows():\n"
                         "    a, b = r[0:3], r[3:6]\n"
                         "    c = abs(dot(a, b) / math.sqrt(dot(a, a)*dot(b, b)))\n"
                         "    print(math.nextafter(c, 0).hex(), c.hex(), math.nextafter(c, 2).hex())\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    ASSERT_EQ(out.size(), cases.size());
    std::vector<std::vector<double>> bounds = numtest::doubleRows(out);
    for (size_t i = 0; i < cases.size(); i++) {
        vect3 a{cases[i][0], cases[i][1], cases[i][2]}, b{cases[i][3], cases[i][4], cases[i][5]};
        // The bound is a magnitude, so the expected sign has to come from the dot product.
        int sense = dot_vect(&a, &b) > 0 ? 1 : -1;
        // One double below the cosine is enough to accept the pair; the cosine itself and the
        // double above it must give 0.
        EXPECT_EQ(vects_parallel_tol(&a, &b, bounds[i][0]), sense) << i;
        EXPECT_EQ(vects_parallel_tol(&a, &b, bounds[i][1]), 0) << i;
        EXPECT_EQ(vects_parallel_tol(&a, &b, bounds[i][2]), 0) << i;
    }
}

/* angle_about_axis and true_angle_between_vectors against math.atan2 over
** the same cross and dot products, bit for bit. */
TEST(DirectionTests, AnglesAgainstPythonAtan2)
{
    std::mt19937_64 rng(3034);
    // Nine numbers a row: a, b and the axis, whose length is left arbitrary since it matters only
    // through a sign.
    std::vector<std::vector<double>> cases = numtest::uniformRows(rng, 400, 9, -5, 5);
    // Multiplying by -2 is exact, so in the script the cross product cancels to zero and its
    // product with the axis counts as not positive. y becomes -0, atan2 gives -pi, and adding 2 pi
    // yields pi, the same as without an axis.
    for (int i = 0; i < 400; i += 4) /* b along a: the cross product's sign decides */
        for (int k = 0; k < 3; k++)
            cases[i][3 + k] = -2 * cases[i][k];
    std::string script = std::string(numtest::pythonPrelude()) +
                         "def about(axis, a, b):\n"
                         "    c = cross(a, b); y = length(c)\n"
                         "    if axis is not None and dot(axis, c) <= 0: y = -y\n"
                         "    t = math.atan2(y, dot(a, b))\n"
                         "    return t + 2*math.pi if t < 0 else t\n"
                         "for r in rows():\n"
                         "    a, b, n = r[0:3], r[3:6], r[6:9]\n"
                         "    c = cross(a, b)\n"
                         "    true = abs(math.atan2(math.sqrt(dot(c, c)), dot(a, b)))\n"
                         "    print(about(n, a, b).hex(), about(None, a, b).hex(), true.hex())\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    ASSERT_EQ(out.size(), cases.size());
    std::vector<std::vector<double>> expect = numtest::doubleRows(out);
    for (size_t i = 0; i < cases.size(); i++) {
        const std::vector<double> &r = cases[i];
        vect3 a{r[0], r[1], r[2]}, b{r[3], r[4], r[5]}, n{r[6], r[7], r[8]};
        // Same order as the three values the script prints: with axis, without axis, true angle.
        double got[3] = {angle_about_axis(&n, &a, &b), angle_about_axis(nullptr, &a, &b),
                         true_angle_between_vectors(&a, &b)};
        for (int k = 0; k < 3; k++)
            EXPECT_TRUE(numtest::sameBits(got[k], expect[i][k]))
                << i << " " << k << " " << hex(got[k]) << " " << out[i];
        // With an axis the angle covers a whole turn, 2 pi excluded. Without one the first
        // argument of atan2 is a length and cannot be negative, so the angle stays between 0 and
        // pi.
        EXPECT_GE(got[0], 0.0);
        EXPECT_LT(got[0], 2 * kPi);
        EXPECT_LE(got[1], kPi);
    }
}

// Gives each report test a fresh capture and puts the process-wide run mode and reporter switch
// back afterwards, so a failed check cannot leave them on for later tests.
class DirectionReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::TraceCapture::path();
        // The member was already constructed together with the fixture, before path() ran; it is
        // replaced by one made after that call.
        capture = coretest::TraceCapture();
    }
    void TearDown() override
    {
        dbg_enable_reporters(0);
        set_run_mode(0);
    }
    coretest::TraceCapture capture;
};

/* The short-vector note of isvecpar and the zero-angle note of
** true_angle_between_vectors appear in a debug run and nowhere else. */
TEST_F(DirectionReports, WrittenInADebugRunOnly)
{
    vect3 tiny{1e-10, 0, 0}, x{1, 0, 0}, zero{0, 0, 0};
    EXPECT_EQ(isvecpar(&tiny, &x), 0);
    // With the reporters on but the run mode still 0, nothing may be written; the take below
    // covers both calls made so far.
    dbg_enable_reporters(1);
    EXPECT_EQ(true_angle_between_vectors(&zero, &x), 0.0);
    EXPECT_EQ(capture.take(), "");

    set_run_mode(3);
    // The result is the same 0 as in a normal run; the run mode adds the note and nothing else.
    EXPECT_EQ(isvecpar(&tiny, &x), 0);
    EXPECT_EQ(capture.take(), "isvecpar:  non-zero vector (INFO MESSAGE)\n");
    EXPECT_EQ(true_angle_between_vectors(&zero, &x), 0.0);
    EXPECT_EQ(capture.take(), "true_angle_between_vectors:  one or both vectors are 0; returning 0.0 (ORDER_DEBUG)\n");
    /* Both zero: nothing short but non-zero to note. */
    EXPECT_EQ(isvecpar(&zero, &x), 0);
    EXPECT_EQ(capture.take(), "");
}

} // namespace
