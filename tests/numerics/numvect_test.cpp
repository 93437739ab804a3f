/*
** Vector primitives: the edge cases as one table, the overflow-safe length
** and the length floor against Python, outputs aliased to inputs, the safe
** forms of the normalising routines and the scratch block of the mean
** direction.
*/
#include "numerics/numvect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/numerics/numerics_testutil.h"

namespace {

using numtest::hex;
using numtest::sameBits;

// Quiet NaN compares false with everything, itself included, so tests that expect one must use
// isnan or a bit comparison.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Compares bytes, not values: +0 and -0 differ, while two NaNs with identical bits match. A check
// against vect3{0, 0, 0} therefore demands positive zeros in all three components.
bool same(const vect3 &a, const vect3 &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Text for failure messages. Components go through hex so that two vectors differing in the last
// bit can be told apart in the output.
std::string show(const vect3 &v)
{
    std::string out = "(";
    out.append(hex(v.x)).append(", ").append(hex(v.y)).append(", ").append(hex(v.z));
    return out + ")";
}

// Each row of the table builds its own inputs, calls one or a few routines and folds the outcome
// into one bool. Output arguments are often prefilled with odd values such as 5 or 9, so a zero
// found afterwards must have been written by the call.
TEST(VectPrimitives, EdgeCases)
{
    // A row is a description and a self-contained check; the description is the text printed when
    // the check returns false.
    struct Case {
        const char *what;
        std::function<bool()> holds;
    } cases[] = {
        {"len of (1e200, 1e200, 0) is 1e200*sqrt2",
         [] {
             // The square of 1e200 is 1e400, above the double range of about 1.8e308, so a plain
             // sqrt(x*x + y*y) would give infinity here.
             vect3 v{1e200, 1e200, 0};
             return len_vect(&v) == 1e200 * std::sqrt(2.0);
         }},
        {"len of zero is 0",
         [] {
             vect3 v{0, 0, 0};
             return sameBits(len_vect(&v), 0.0);
         }},
        {"unit of length 1e-9 succeeds",
         [] {
             // The floor is inclusive: a length of exactly 1e-9 still normalises.
             vect3 v{1e-9, 0, 0}, out{};
             return unit_vect(&v, &out) == 0 && out.x == 1.0;
         }},
        {"unit of length 0.99e-9 fails with a zero output",
         [] {
             vect3 v{0, 0.99e-9, 0}, out{5, 5, 5};
             return unit_vect(&v, &out) == 3 && same(out, vect3{0, 0, 0});
         }},
        {"unit2 floor",
         [] {
             // Vector a sits on the floor and b just below it. The first result is saved in a bool
             // before the second call because both calls write to the same out.
             vect2 a{0, 1e-9}, b{0.99e-9, 0}, out{7, 7};
             int ok = unit_vect2(&a, &out);
             bool first = ok == 0 && out.y == 1.0;
             return first && unit_vect2(&b, &out) == 3 && out.x == 0 && out.y == 0;
         }},
        {"perp of (1,1,1) uses z: (-1, 1, 0)",
         [] {
             // All three magnitudes tie and the last axis, z, is taken. The result is then (-y, x,
             // 0), which gives (-1, 1, 0).
             vect3 v{1, 1, 1}, out;
             perp_vect(&v, &out);
             return out.x == -1 && out.y == 1 && out.z == 0;
         }},
        {"perp of (0,5,0) uses z: (-5, 0, 0)",
         [] {
             // Here x and z tie at zero and z wins again, so (-y, x, 0) gives (-5, 0, 0). The
             // comparisons use ==, which accepts a zero of either sign.
             vect3 v{0, 5, 0}, out;
             perp_vect(&v, &out);
             return out.x == -5 && out.y == 0 && out.z == 0;
         }},
        {"perp: a later axis within the near-tie wins",
         [] {
             // The limit is |x| + 1e-9 = 1.1e-9 and |z| is 1.05e-9, so z is taken although x is
             // the smaller component. The result is (-y, x, 0) = (-1, 1e-10, 0).
             vect3 v{1e-10, 1, 1.05e-9}, out;
             perp_vect(&v, &out); /* z chosen: |z| <= |x| + 1e-9 */
             return out.x == -1 && out.y == 1e-10 && out.z == 0;
         }},
        {"perp: beyond the near-tie the earlier axis stays",
         [] {
             // Now |z| = 1.2e-9 exceeds the limit of 1.1e-9, so x stays chosen and (0, -z, y)
             // gives (0, -1.2e-9, 1).
             vect3 v{1e-10, 1, 1.2e-9}, out;
             perp_vect(&v, &out); /* x chosen: (0, -z, y) */
             return out.x == 0 && out.y == -1.2e-9 && out.z == 1;
         }},
        {"unit normal at sine 5e-5 fails with zero outputs",
         [] {
             // Two unit vectors 5e-5 radians apart count as parallel. Together with the next case,
             // which passes at 2e-4, this brackets the limit on the sine.
             vect3 a{1, 0, 0}, b{std::cos(5e-5), std::sin(5e-5), 0}, n{9, 9, 9};
             double s = 9;
             return unit_normal_vects(&a, &b, &n, &s) == 3 && same(n, vect3{0, 0, 0}) && s == 0;
         }},
        {"unit normal at sine 2e-4 succeeds",
         [] {
             // Vector a has length 2 on purpose: the raw cross product has length 2*sin(2e-4),
             // about 4e-4, so the check on s holds only if the sine is taken relative to the
             // lengths. The last call shows that a null sine pointer is accepted.
             vect3 a{2, 0, 0}, b{0, 0, 0}, n;
             double s = 0;
             b = vect3{std::cos(2e-4), std::sin(2e-4), 0};
             return unit_normal_vects(&a, &b, &n, &s) == 0 && n.z == 1 && std::fabs(s - std::sin(2e-4)) < 1e-15 &&
                    unit_normal_vects(&a, &b, &n, nullptr) == 0;
         }},
        {"unit normal of a short vector fails",
         [] {
             // The vectors are perpendicular, so the angle is no obstacle; the failure comes from
             // the length of a, 0.5e-9, which is below the 1e-9 floor.
             vect3 a{0.5e-9, 0, 0}, b{0, 1, 0}, n{1, 1, 1};
             return unit_normal_vects(&a, &b, &n, nullptr) == 3 && same(n, vect3{0, 0, 0});
         }},
        {"mean of unit directions flips the second: (1,0,0),(-1,0,0) gives (1,0,0)",
         [] {
             // The second item has a negative dot product with the first, so it is turned round
             // before summing. Without the flip the two would cancel.
             vect3 items[] = {{1, 0, 0}, {-1, 0, 0}}, out;
             return mean_dir_unit_vects(items, 2, &out) == 0 && same(out, vect3{1, 0, 0});
         }},
        {"mean of one unit direction is the item, unnormalised",
         [] {
             // The item has length 5; normalising would give (0.6, 0, 0.8). A single item must
             // come back bit for bit instead.
             vect3 items[] = {{3, 0, 4}}, out;
             return mean_dir_unit_vects(items, 1, &out) == 0 && same(out, items[0]);
         }},
        {"mean of unit directions that cancel fails with 3 and a zero output",
         [] {
             /* nothing is flipped against a zero first item */
             vect3 items[] = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}}, out{1, 1, 1};
             return mean_dir_unit_vects(items, 3, &out) == 3 && same(out, vect3{0, 0, 0});
         }},
        {"mean of no items is status 4 and zero",
         [] {
             // Status 4 means there was nothing to average, as opposed to status 3 for directions
             // that cancel. Both routines must accept a null list when the count is 0, and out is
             // refilled between the calls so that each has to write its own zeros.
             vect3 out{1, 1, 1};
             int a = mean_dir_unit_vects(nullptr, 0, &out);
             bool first = a == 4 && same(out, vect3{0, 0, 0});
             out = vect3{1, 1, 1};
             return first && mean_dir_vects(nullptr, 0, &out) == 4 && same(out, vect3{0, 0, 0});
         }},
        {"mean_dir_vects of (2,0,0),(0,0,0) gives (1,0,0)",
         [] {
             // The zero vector has no direction and must not spoil the result: the mean is the
             // unit direction of the first item alone.
             vect3 items[] = {{2, 0, 0}, {0, 0, 0}}, out;
             return mean_dir_vects(items, 2, &out) == 0 && same(out, vect3{1, 0, 0});
         }},
        {"mean_dir_vects of short items only is status 4",
         [] {
             // Lengths 1e-10 and 0 are both under the floor, so no item is usable and the result
             // is the same as for an empty list.
             vect3 items[] = {{1e-10, 0, 0}, {0, 0, 0}}, out{1, 1, 1};
             return mean_dir_vects(items, 2, &out) == 4 && same(out, vect3{0, 0, 0});
         }},
        {"mean_vect of nothing is zero, of two is their middle",
         [] {
             // A count of 0 must give zeros rather than a division by zero, even though the list
             // pointer is valid.
             vect3 items[] = {{1, 2, 3}, {3, 4, 5}}, out{1, 1, 1};
             mean_vect(items, 0, &out);
             bool first = same(out, vect3{0, 0, 0});
             mean_vect(items, 2, &out);
             return first && same(out, vect3{2, 3, 4});
         }},
        {"interp_value with a = b gives the mean of the values",
         [] { return interp_value(1, 1, 5, 2, 4, 0) == 3 && interp_value(0, 2, 1, 2, 4, 1e-9) == 3; }},
        {"copy_vectn of null zeroes n doubles",
         [] {
             double d[3] = {1, 2, 3};
             copy_vectn(3, nullptr, d);
             return d[0] == 0 && d[1] == 0 && d[2] == 0;
         }},
        {"copy_vect and copy_vect2 of null give zeros",
         [] {
             vect3 v{1, 2, 3};
             vect2 w{1, 2};
             copy_vect(nullptr, &v);
             copy_vect2(nullptr, &w);
             return same(v, vect3{0, 0, 0}) && w.x == 0 && w.y == 0;
         }},
        {"get_vect of null reads zero; null outputs are skipped",
         [] {
             // A null source acts as the zero vector, and a null output pointer means that the
             // caller does not want that component. The second call asks for y alone.
             double x = 1, z = 1;
             get_vect(nullptr, &x, nullptr, &z);
             vect3 v{4, 5, 6};
             double y = 0;
             get_vect(&v, nullptr, &y, nullptr);
             return x == 0 && z == 0 && y == 5;
         }},
        {"set_vect of a null output does nothing",
         [] {
             vect3 v;
             set_vect(1, 2, 3, nullptr);
             set_vect(1, 2, 3, &v);
             return same(v, vect3{1, 2, 3});
         }},
        {"vect2_to_vect, swap_vect returns its first, swap_int3",
         [] {
             // The prefilled 9 in v.z shows that vect2_to_vect writes the third component as 0. In
             // the swap check the && chain matters: swap_vect runs first, then v and u are
             // compared with their exchanged values.
             vect2 w{1, 2};
             vect3 v{9, 9, 9}, u{1, 1, 1};
             vect2_to_vect(&w, &v);
             bool first = same(v, vect3{1, 2, 0});
             bool ret = swap_vect(&v, &u) == &v && same(v, vect3{1, 1, 1}) && same(u, vect3{1, 2, 0});
             int a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
             swap_int3(a, b);
             vect2 p{1, 2}, q{3, 4};
             swap_vect2(&p, &q);
             return first && ret && a[0] == 4 && a[2] == 6 && b[1] == 2 && p.x == 3 && q.y == 2;
         }},
        {"orient_vect2 counts zero as counter-clockwise",
         [] {
             // The cross product of (1,0) and (2,0) is 0, which yields 1; that of (1,0) and (0,-1)
             // is -1, which yields -1. Callers thus get no separate answer for parallel vectors.
             vect2 a{1, 0}, b{2, 0}, c{0, -1};
             return orient_vect2(&a, &b) == 1 && orient_vect2(&a, &c) == -1;
         }},
        {"is_small_vect is strict",
         [] {
             vect3 v{0.5, -0.5, 1};
             return is_small_vect(&v, 1.5) == 1 && is_small_vect(&v, 1) == 0;
         }},
        {"max_abs_vectn of an empty vector is 0",
         [] {
             // With a count of 0 the result is 0 although the array holds values; with 3 it is 7,
             // from the magnitude of -7.
             double d[3] = {1, -7, 3};
             return max_abs_vectn(0, d) == 0 && max_abs_vectn(3, d) == 7;
         }},
        {"all_vects_nonperp: 1 for an empty list, 0 at the first near-perpendicular item",
         [] {
             // The second item's dot product with dir is 0.001. It fails a tolerance of 0.01 but
             // passes 0.001, so equality counts as not perpendicular. The product is not divided
             // by the item's length either: that length is slightly over 1 and would push the
             // value under 0.001.
             vect3 items[] = {{1, 0, 0}, {0.001, 1, 0}}, dir{1, 0, 0};
             return all_vects_nonperp(items, 0, &dir, 0.01) == 1 && all_vects_nonperp(items, 2, &dir, 0.01) == 0 &&
                    all_vects_nonperp(items, 2, &dir, 0.001) == 1;
         }},
        {"remove_normal_comp with a too-short direction returns v",
         [] {
             // A direction of length 1e-10 is too short to define a normal, so v passes through
             // unchanged. With (0, 0, 5) the z part is removed whatever the length of d.
             vect3 v{1, 2, 3}, d{0, 0, 1e-10}, out;
             remove_normal_comp(&v, &d, &out);
             bool first = same(out, v);
             d = vect3{0, 0, 5};
             remove_normal_comp(&v, &d, &out);
             return first && same(out, vect3{1, 2, 0});
         }},
        {"deriv_unit_vect of a short vector leaves the output alone",
         [] {
             // Unlike unit_vect, which zeroes its output on failure, this routine must leave the
             // old contents in place, so callers have to check the status.
             vect3 v{0, 0, 1e-10}, dv{1, 0, 0}, out{7, 8, 9};
             return deriv_unit_vect(&v, &dv, &out) == 3 && same(out, vect3{7, 8, 9});
         }},
        {"deriv_unit_vect: the derivative of v/|v| along dv",
         [] {
             vect3 v{2, 0, 0}, dv{1, 3, 0}, out;
             /* dv/L - ((v.dv)/L^3) v = (0.5, 1.5, 0) - (2/8)(2, 0, 0) */
             return deriv_unit_vect(&v, &dv, &out) == 0 && same(out, vect3{0, 1.5, 0});
         }},
        {"eval_first_form of E, F, G from first_form_coeffs",
         [] {
             // The array holds two 3-vectors back to back, (1,2,0) and (0,1,3). Their dot products
             // give E = 1+4 = 5, F = 2 and G = 1+9 = 10. For the step (2,-1) the form is 5*4 +
             // 2*2*2*(-1) + 10*1 = 22.
             double uv[6] = {1, 2, 0, 0, 1, 3};
             vect3 efg;
             first_form_coeffs(uv, &efg);
             vect2 step{2, -1};
             return same(efg, vect3{5, 2, 10}) && eval_first_form(&efg, &step) == 20 - 8 + 10;
         }},
        {"matrix3_x_vect is row-major",
         [] {
             // Row by row the products are 1-3 = -2, 4-6 = -2 and 7-10 = -3. Read by columns, the
             // first component would be 1-7 = -6, so a transposed layout cannot pass.
             matrix3 m = {1, 2, 3, 4, 5, 6, 7, 8, 10};
             vect3 v{1, 0, -1}, out;
             matrix3_x_vect(m, &v, &out);
             return same(out, vect3{-2, -2, -3});
         }},
        {"n-vector forms start at index 0 and take the count first",
         [] {
             // All the _ret forms share out and must return that same pointer, so each result is
             // checked before the next call overwrites it. The scalar checks are 4+10+18 = 32 for
             // the dot product, 3*9 = 27 for the squared distance and 16+25 = 41 under the root.
             double a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, out[3];
             bool ok = add_vectn_ret(3, a, b, out) == out && out[0] == 5 && out[2] == 9;
             ok = ok && sub_vectn_ret(3, a, b, out) == out && out[1] == -3;
             ok = ok && scale_vectn_ret(3, 2, a, out) == out && out[2] == 6;
             ok = ok && lin_comb_vectn_ret(3, 2, a, -1, b, out) == out && out[0] == -2 && out[2] == 0;
             ok = ok && dot_vectn(3, a, b) == 32 && dist_sq_vectn(3, a, b) == 27 && len_vectn(2, b) == std::sqrt(41.0);
             return ok && dist_vectn(1, a, b) == 3 && dot_vectn(0, a, b) == 0;
         }},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure.
    for (const Case &c : cases)
        EXPECT_TRUE(c.holds()) << c.what;
}

/* len_vect against math.hypot on components spread over 1e-200..1e200,
** within 2 ulp and never overflowing. */
TEST(VectPrimitives, LengthAgainstPythonHypot)
{
    // A fixed seed makes the same inputs come back on every run, so a reported vector can be
    // reproduced.
    std::mt19937_64 rng(18101);
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 2000; i++) {
        // The lower bound cycles through three settings: the full spread, a middle one and one
        // with huge components only, where squaring overflows once a component passes about 1e154.
        double lo = i % 3 == 0 ? -200 : i % 3 == 1 ? -20 : 150;
        cases.push_back({numtest::spread(rng, lo, 200), numtest::spread(rng, lo, 200), numtest::spread(rng, lo, 200)});
    }
    cases.push_back({1e200, 1e200, 1e200});
    // The opposite extreme: squares near 1e-400 underflow to zero, so an unscaled formula would
    // return 0 instead of about 3.16e-200.
    cases.push_back({-1e-200, 0, 3e-200});
    std::string script = std::string(numtest::pythonPrelude()) + "for x, y, z in rows():\n"
                                                                 "    print(math.hypot(x, y, z).hex())\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    // The loop below indexes out by case number, so a short reply from Python has to stop the test
    // here.
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        vect3 v{cases[i][0], cases[i][1], cases[i][2]};
        double expected = numtest::unhex(out[i]), got = len_vect(&v);
        EXPECT_TRUE(std::isfinite(got)) << show(v);
        // Two ulp are allowed because scaling and the square root round differently from hypot;
        // exact agreement is not required.
        EXPECT_LE(numtest::ulps(got, expected), 2u) << show(v) << " " << hex(got) << " " << out[i];
    }
}

/* The floor at 1e-9 and one ulp below, the neighbours computed in Python;
** the vectors lie along each axis in turn and along a diagonal scaled to
** the bound. */
TEST(VectPrimitives, LengthFloorAtTheBound)
{
    // The three numbers are printed on one line, so they arrive as a single row: the bound itself,
    // its neighbour towards 0 and its neighbour towards 1.
    std::vector<std::string> out = testPythonLines("import math\n"
                                                   "print((1e-9).hex(), math.nextafter(1e-9, 0).hex(),"
                                                   " math.nextafter(1e-9, 1).hex())\n",
                                                   {});
    ASSERT_EQ(out.size(), 1u);
    std::vector<double> b = numtest::doubleRows(out)[0];
    // Indexed like b: the bound succeeds, the value just below fails with 3, the value just above
    // succeeds. An error of one ulp in a computed length could therefore flip the middle result.
    const int expected[3] = {0, 3, 0};
    for (int k = 0; k < 3; k++)
        for (int axis = 0; axis < 3; axis++) {
            // The y case is negative, so the floor must act on the length and not on the signed
            // component.
            vect3 u, v = axis == 0 ? vect3{b[k], 0, 0} : axis == 1 ? vect3{0, -b[k], 0} : vect3{0, 0, b[k]};
            EXPECT_EQ(unit_vect(&v, &u), expected[k]) << k << " " << axis;
            // Two dimensions have no third axis: axis 0 puts the length in x, while axes 1 and 2
            // both put it in y.
            vect2 w{axis == 0 ? b[k] : 0.0, axis == 0 ? 0.0 : b[k]}, wu;
            EXPECT_EQ(unit_vect2(&w, &wu), expected[k]) << k << " " << axis;
            // The vector doubles as its own derivative because the status alone is examined; it
            // must follow the same floor as unit_vect.
            EXPECT_EQ(deriv_unit_vect(&v, &v, &u), expected[k]) << k << " " << axis;
        }
}

/* Every routine whose output may be an input gives, aliased, exactly what
** it gives into a separate output. */
TEST(VectPrimitives, AliasedOutputs)
{
    const vect3 A{1.25, -3.5, 0.1}, B{-0.3, 2.0, 7.75}, C{0.5, 0.25, -1.0}, D{3.0, -1.0, 0.125};
    const vect2 A2{1.25, -3.5}, B2{-0.3, 2.0};
    /* Each case computes into r from the four inputs in v. */
    using Fn3 = std::function<void(vect3 * v, vect3 * r)>;
    // The same function runs twice, once with r outside v and once with r pointing at v[aliased].
    // Routines with several inputs have a row for each input tested as the output, since each
    // position can break separately.
    struct Case3 {
        const char *what;
        Fn3 fn;
        int aliased; /* which input is the output */
    } cases[] = {
        {"add a", [](vect3 *v, vect3 *r) { add_vect(&v[0], &v[1], r); }, 0},
        {"add b", [](vect3 *v, vect3 *r) { add_vect_ret(&v[0], &v[1], r); }, 1},
        {"sub a", [](vect3 *v, vect3 *r) { sub_vect(&v[0], &v[1], r); }, 0},
        {"sub b", [](vect3 *v, vect3 *r) { sub_vect_ret(&v[0], &v[1], r); }, 1},
        {"scale", [](vect3 *v, vect3 *r) { scale_vect_ret(-2.5, &v[0], r); }, 0},
        {"lin_comb u", [](vect3 *v, vect3 *r) { lin_comb_vect(0.3, &v[0], -1.7, &v[1], r); }, 0},
        {"lin_comb v", [](vect3 *v, vect3 *r) { lin_comb_vect_ret(0.3, &v[0], -1.7, &v[1], r); }, 1},
        {"cross a", [](vect3 *v, vect3 *r) { cross_vect(&v[0], &v[1], r); }, 0},
        {"cross b", [](vect3 *v, vect3 *r) { cross_vect_ret(&v[0], &v[1], r); }, 1},
        {"copy", [](vect3 *v, vect3 *r) { copy_vect(&v[0], r); }, 0},
        {"unit", [](vect3 *v, vect3 *r) { unit_vect(&v[0], r); }, 0},
        {"perp", [](vect3 *v, vect3 *r) { perp_vect(&v[0], r); }, 0},
        {"remove_normal_comp v", [](vect3 *v, vect3 *r) { remove_normal_comp(&v[0], &v[1], r); }, 0},
        {"remove_normal_comp dir", [](vect3 *v, vect3 *r) { remove_normal_comp(&v[0], &v[1], r); }, 1},
        {"deriv_unit_vect v", [](vect3 *v, vect3 *r) { deriv_unit_vect(&v[0], &v[1], r); }, 0},
        {"deriv_unit_vect dv", [](vect3 *v, vect3 *r) { deriv_unit_vect(&v[0], &v[1], r); }, 1},
        {"deriv_unit_normal a", [](vect3 *v, vect3 *r) { deriv_unit_normal(&v[0], &v[1], &v[2], &v[3], r); }, 0},
        {"deriv_unit_normal b", [](vect3 *v, vect3 *r) { deriv_unit_normal(&v[0], &v[1], &v[2], &v[3], r); }, 1},
        {"deriv_unit_normal da", [](vect3 *v, vect3 *r) { deriv_unit_normal(&v[0], &v[1], &v[2], &v[3], r); }, 2},
        {"deriv_unit_normal db", [](vect3 *v, vect3 *r) { deriv_unit_normal(&v[0], &v[1], &v[2], &v[3], r); }, 3},
        {"unit_normal_vects a", [](vect3 *v, vect3 *r) { unit_normal_vects(&v[0], &v[1], r, nullptr); }, 0},
    };
    for (const Case3 &c : cases) {
        vect3 separate[4] = {A, B, C, D}, out;
        c.fn(separate, &out);
        // The inputs are rebuilt from the constants, so the aliased run starts from the same
        // values as the first.
        vect3 in[4] = {A, B, C, D};
        // A routine that stored r->x before it had finished reading its inputs would go wrong
        // here. In a cross product, for instance, the y and z components still need the old x of
        // both operands.
        c.fn(in, &in[c.aliased]);
        EXPECT_TRUE(same(in[c.aliased], out)) << c.what << ": " << show(in[c.aliased]) << " vs " << show(out);
    }

    using Fn2 = std::function<void(vect2 * v, vect2 * r)>;
    // The two-component counterpart of the table above, with the same meaning of aliased. The
    // copy2 row copies v[1] onto itself.
    struct Case2 {
        const char *what;
        Fn2 fn;
        int aliased;
    } cases2[] = {
        {"add2", [](vect2 *v, vect2 *r) { add_vect2_ret(&v[0], &v[1], r); }, 1},
        {"sub2", [](vect2 *v, vect2 *r) { sub_vect2(&v[0], &v[1], r); }, 0},
        {"lin_comb2", [](vect2 *v, vect2 *r) { lin_comb_vect2(0.3, &v[0], -1.7, &v[1], r); }, 1},
        {"unit2", [](vect2 *v, vect2 *r) { unit_vect2(&v[0], r); }, 0},
        {"copy2", [](vect2 *v, vect2 *r) { copy_vect2(&v[1], r); }, 1},
    };
    for (const Case2 &c : cases2) {
        vect2 separate[2] = {A2, B2}, out;
        c.fn(separate, &out);
        vect2 in[2] = {A2, B2};
        c.fn(in, &in[c.aliased]);
        EXPECT_EQ(memcmp(&in[c.aliased], &out, sizeof out), 0) << c.what;
    }

    /* n-vectors element by element */
    const double a[4] = {1.5, -2.25, 3.0, 0.1}, b[4] = {0.7, 4.0, -1.0, 2.5};
    using FnN = std::function<void(double *a, double *b, double *r)>;
    // All entries share one signature; scaling and copying ignore the second vector and leave its
    // parameter unnamed.
    FnN fns[] = {
        [](double *x, double *y, double *r) { add_vectn(4, x, y, r); },
        [](double *x, double *y, double *r) { sub_vectn_ret(4, x, y, r); },
        [](double *x, double *, double *r) { scale_vectn(4, 1.3, x, r); },
        [](double *x, double *y, double *r) { lin_comb_vectn(4, 0.3, x, -1.7, y, r); },
        [](double *x, double *, double *r) { copy_vectn(4, x, r); },
    };
    for (size_t i = 0; i < std::size(fns); i++)
        for (int which = 0; which < 2; which++) {
            double x[4], y[4], out[4];
            memcpy(x, a, sizeof x);
            memcpy(y, b, sizeof y);
            // The separate run has to come first, because the aliased call destroys one of its
            // inputs. For scaling and copying, which = 1 writes to a y that is not an input, so
            // that pass merely repeats a separate output.
            fns[i](x, y, out);
            fns[i](x, y, which ? y : x);
            EXPECT_EQ(memcmp(which ? y : x, out, sizeof out), 0) << i << " " << which;
        }
}

/* A NaN or infinite length never normalises: status 3, the output zeroed
** (left alone by deriv_unit_vect). */
TEST(VectPrimitives, SafeFormsOfTheNormalisingRoutines)
{
    // NaN and infinity appear in different positions and signs, and once together. NaN is the
    // subtle one: a test such as length < 1e-9 is false for it, so it would slip past a floor
    // written that way.
    const vect3 bad[] = {{kNaN, 0, 0}, {0, 0, kNaN}, {1, kNaN, 1}, {kInf, 0, 0}, {1, -kInf, 1}, {kInf, kInf, kNaN}};
    const vect3 good{0, 1, 0};
    for (const vect3 &v : bad) {
        vect3 out{7, 7, 7};
        EXPECT_EQ(unit_vect(&v, &out), 3) << show(v);
        EXPECT_TRUE(same(out, vect3{0, 0, 0})) << show(v);
        // Adding z to y folds three components into two without losing the bad one: {0, 0, NaN}
        // becomes (0, NaN) and {1, -inf, 1} becomes (1, -inf).
        vect2 w{v.x, v.y + v.z}, wout{7, 7};
        EXPECT_EQ(unit_vect2(&w, &wout), 3) << show(v);
        EXPECT_TRUE(wout.x == 0 && wout.y == 0) << show(v);
        // The bad vector is tried as either operand, since a check on the first alone would miss
        // the second.
        for (int order = 0; order < 2; order++) {
            vect3 n{7, 7, 7};
            double s = 7;
            EXPECT_EQ(order ? unit_normal_vects(&good, &v, &n, &s) : unit_normal_vects(&v, &good, &n, &s), 3)
                << show(v);
            EXPECT_TRUE(same(n, vect3{0, 0, 0}) && s == 0) << show(v);
        }
        vect3 d{7, 7, 7};
        EXPECT_EQ(deriv_unit_vect(&v, &good, &d), 3) << show(v);
        EXPECT_TRUE(same(d, vect3{7, 7, 7})) << show(v);
    }
    /* Finite inputs whose cross product overflows give no NaN normal. */
    vect3 a{1e200, 0, 0}, b{0, 1e200, 0}, n;
    // Each vector is finite and they are perpendicular, but 1e200 * 1e200 is infinite. Dividing
    // that infinity by an infinite length would give NaN, so status 3 is required instead.
    EXPECT_EQ(unit_normal_vects(&a, &b, &n, nullptr), 3);
    /* The length itself: infinite for an infinite vector, NaN for a NaN. */
    vect3 inf{kInf, 1, 0}, nan{0, 0, kNaN};
    EXPECT_EQ(len_vect(&inf), kInf);
    EXPECT_TRUE(std::isnan(len_vect(&nan)));
}

/* Sums and means in the stated order, bit for bit against Python floats. */
TEST(VectPrimitives, EvaluationOrdersAgainstPython)
{
    std::mt19937_64 rng(2542);
    // Nine numbers a row are read as three vectors a, b and c; the first two components of c also
    // serve as the step (du, dv).
    std::vector<std::vector<double>> cases = numtest::uniformRows(rng, 300, 9, -10, 10);
    // The script repeats the expected arithmetic operation by operation, because floating-point
    // sums and products depend on grouping. Examples are the mean, which multiplies by 1.0/3
    // instead of dividing by 3, and the middle term du*(2*F)*dv. Regrouping on either side, or
    // fusing a multiply with an add, can change the last bit and fail the test.
    std::string script = std::string(numtest::pythonPrelude()) +
                         "for r in rows():\n"
                         "    a, b, c = r[0:3], r[3:6], r[6:9]\n"
                         "    t = (b[1]*c[2] - b[2]*c[1])*a[0] + (b[2]*c[0] - c[2]*b[0])*a[1] + "
                         "(c[1]*b[0] - b[1]*c[0])*a[2]\n"
                         "    E, F, G = dot(a, a), dot(a, b), dot(b, b); du, dv = c[0], c[1]\n"
                         "    q = du*(E*du) + du*(2*F)*dv + dv*(dv*G)\n"
                         "    w = 1.0 / 3\n"
                         "    s = [0.0, 0.0, 0.0]\n"
                         "    for i, v in enumerate((a, b, c)):\n"
                         "        k = -1.0 if i > 0 and dot(a, v) < 0 else 1.0\n"
                         "        s = [s[j] + (k*w)*v[j] for j in range(3)]\n"
                         "    L = length(s)\n"
                         "    m = [(a[j] + b[j] + c[j]) * w for j in range(3)]\n"
                         "    print(t.hex(), q.hex(), *[(x / L).hex() for x in s], *[x.hex() for x in m], "
                         "length(a).hex())\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    ASSERT_EQ(out.size(), cases.size());
    std::vector<std::vector<double>> expect = numtest::doubleRows(out);
    for (size_t i = 0; i < cases.size(); i++) {
        const std::vector<double> &r = cases[i];
        vect3 items[3] = {{r[0], r[1], r[2]}, {r[3], r[4], r[5]}, {r[6], r[7], r[8]}};
        vect3 dir, mean;
        vect2 step{r[6], r[7]};
        vect3 efg;
        // The first six numbers of the row are a and b, so the coefficients are a.a, a.b and b.b,
        // matching E, F and G in the script.
        first_form_coeffs(r.data(), &efg);
        ASSERT_EQ(mean_dir_unit_vects(items, 3, &dir), 0);
        mean_vect(items, 3, &mean);
        // The order must follow the script's print statement: triple product, form value, three
        // direction components, three mean components, length of a.
        double got[9] = {triple_product(&items[0], &items[1], &items[2]),
                         eval_first_form(&efg, &step),
                         dir.x,
                         dir.y,
                         dir.z,
                         mean.x,
                         mean.y,
                         mean.z,
                         len_vect(&items[0])};
        ASSERT_EQ(expect[i].size(), 9u);
        for (int k = 0; k < 9; k++)
            EXPECT_TRUE(sameBits(got[k], expect[i][k])) << i << " " << k << " " << hex(got[k]) << " " << out[i];
    }
}

} // namespace
