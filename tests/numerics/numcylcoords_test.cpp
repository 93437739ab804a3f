/*
** Cylindrical coordinates: every chain rule against central differences of
** the point maps (step 1e-6, within 1e-7) along smooth paths and surfaces in
** rotated and shifted frames, the two conversions inverting each other, and
** the edge cases (angle reduction, the continuous branch, the on-axis rules)
** as tables.
*/
#include "numerics/numcylcoords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "numerics/numperiod.h"
#include "numerics/numxform.h"

namespace {

const double kPi = 3.141592653589793;
// A central difference errs by about h^2 from truncation, 1e-12 here, and by about 1e-16 / h from
// rounding, 1e-10 for values near 1. The tolerance of 1e-7 leaves room for both; a much smaller
// step would let rounding take over.
const double kStep = 1e-6;
const double kDiffTol = 1e-7;

vect3 operator-(const vect3 &a, const vect3 &b) { return vect3{a.x - b.x, a.y - b.y, a.z - b.z}; }
vect3 operator/(const vect3 &a, double s) { return vect3{a.x / s, a.y / s, a.z / s}; }

std::string show(const vect3 &v)
{
    // 17 significant digits identify a double exactly, so two vectors that differ in the last bit
    // print differently. Three numbers of at most 24 characters, with brackets, spaces and the
    // terminator, need 77 bytes.
    char buf[96];
    snprintf(buf, sizeof buf, "(%.17g %.17g %.17g)", v.x, v.y, v.z);
    return buf;
}

/* Line numbers of failures come from the caller's trace. */
void expectNear(const vect3 &a, const vect3 &b, double tol, const std::string &what = "")
{
    // The tolerance is absolute and applies to each component by itself. A tolerance of 0 demands
    // equal values, which several tests use to show that two calls take the same arithmetic.
    EXPECT_NEAR(a.x, b.x, tol) << what << " " << show(a) << " vs " << show(b);
    EXPECT_NEAR(a.y, b.y, tol) << what << " " << show(a) << " vs " << show(b);
    EXPECT_NEAR(a.z, b.z, tol) << what << " " << show(a) << " vs " << show(b);
}
// The trace must be opened in a macro, since only there does it record the line of the calling
// test. The macro is variadic so that the optional text passes through, and the loop body ends the
// trace after one comparison.
#define EXPECT_VECT_NEAR(...)                                                                                          \
    do {                                                                                                               \
        SCOPED_TRACE("");                                                                                              \
        expectNear(__VA_ARGS__);                                                                                       \
    } while (0)

// Taking a function object lets calls nest for second and mixed derivatives. Nested, the rounding
// error grows to about 1e-16 / h^2 = 1e-4, so such a value serves as input to a routine and is not
// itself compared with an exact derivative.
vect3 central(const std::function<vect3(double)> &f, double t) { return (f(t + kStep) - f(t - kStep)) / (2 * kStep); }

/* A rotation from the unit quaternion of four normal draws, and a shift. */
transform randomFrame(std::mt19937_64 &rng)
{
    // The distribution is local, so no spare draw carries over from one call to the next and a
    // frame depends on the generator's state alone. Dividing by the norm makes the quaternion
    // unit, without which the matrix below would not be a rotation.
    std::normal_distribution<double> g;
    double w = g(rng), x = g(rng), y = g(rng), z = g(rng), n = std::sqrt(w * w + x * x + y * y + z * z);
    w /= n, x /= n, y /= n, z /= n;
    return transform{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 2 * (x * y + w * z),
                      1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 2 * (x * z - w * y), 2 * (y * z + w * x),
                      1 - 2 * (x * x + y * y), g(rng), g(rng), g(rng)}};
}

/* A smooth cylindrical path and surface, and their Cartesian images. */
vect3 cylPath(double t) { return vect3{1.3 + 0.4 * std::sin(2 * t), 0.7 * t + 0.3 * t * t, std::cos(t) - 0.5 * t}; }

vect3 cylSurface(double u, double v)
{
    // The radius may turn negative: u = 2, v = -2 gives 1.1 - 1.2 + 0.2 cos 2, about -0.18. The
    // Cartesian image stays smooth there, so the differences still hold.
    return vect3{1.1 + 0.3 * u * v + 0.2 * std::cos(u), 0.9 * u - 0.4 * v + 0.25 * u * v, 0.5 * u + std::sin(v)};
}

vect3 world(const transform *frame, const vect3 &c)
{
    // The reference image is worked out here from cosine and sine, with components in the order
    // radius, angle, height, so that the routines under test are not measured against themselves.
    // The Cartesian test passes a null frame and counts on the point coming through unchanged.
    vect3 local{c.x * std::cos(c.y), c.x * std::sin(c.y), c.z}, out;
    transform_point(frame, &local, &out);
    return out;
}

TEST(CylToCartDerivs, MatchDifferencesInPlace)
{
    for (double t : {-1.7, -0.2, 0.0, 0.9, 2.6}) {
        auto cart = [](double s) { return world(nullptr, cylPath(s)); };
        // Gives the routine's own first derivative at s. Differencing it along the path provides
        // the reference for the second derivative, once the first has been checked against the
        // point map.
        auto firstAt = [](double s) {
            vect3 p = cylPath(s), dp = central(cylPath, s);
            // This has to be EXPECT: a fatal assertion returns without a value and would not
            // compile in a lambda that returns a vector.
            EXPECT_EQ(cyl_to_cart_derivs(&p, &dp, nullptr), 0);
            return dp;
        };
        // The second derivative carries rounding noise of about 1e-4, yet the check at 1e-6 can
        // hold. The reference differences firstAt, whose dp values at t + h and t - h are the very
        // ones subtracted here, so the same noise stands on both sides.
        vect3 p = cylPath(t), dp = central(cylPath, t), d2p = central([](double s) { return central(cylPath, s); }, t);
        ASSERT_EQ(cyl_to_cart_derivs(&p, &dp, &d2p), 0);
        EXPECT_VECT_NEAR(p, cart(t), 1e-15);
        EXPECT_VECT_NEAR(dp, central(cart, t), kDiffTol);
        EXPECT_VECT_NEAR(d2p, central(firstAt, t), 1e-6);
    }
    vect3 p{1, kPi / 2, 3};
    EXPECT_EQ(cyl_to_cart_derivs(&p, nullptr, nullptr), 0);
    EXPECT_VECT_NEAR(p, (vect3{0, 1, 3}), 1e-16);
    /* Without dp the second derivative is not touched. */
    vect3 q{2, 0.5, 1}, d2{7, 7, 7};
    EXPECT_EQ(cyl_to_cart_derivs(&q, nullptr, &d2), 0);
    EXPECT_EQ(d2.x, 7);
    EXPECT_EQ(cyl_to_cart_derivs(nullptr, &q, &d2), 26);
}

TEST(CylSurfaceToFrame, MatchDifferencesInRandomFrames)
{
    // The fixed seed makes a failure repeatable with the same standard library; the distributions
    // may give other numbers with another one.
    std::mt19937_64 rng(1031);
    for (int n = 0; n < 20; n++) {
        transform frame = randomFrame(rng);
        double u = std::uniform_real_distribution<double>(-2, 2)(rng),
               v = std::uniform_real_distribution<double>(-2, 2)(rng);
        // The mixed rate is differenced along u inside and along v outside. duAt is differenced
        // along v over the same inner u differences, so their noise cancels in the comparison of
        // duv; with the nesting swapped it would not.
        auto rates = [&](double uu, double vv, vect3 *pu, vect3 *pv, vect3 *puv) {
            *pu = central([&](double s) { return cylSurface(s, vv); }, uu);
            *pv = central([&](double s) { return cylSurface(uu, s); }, vv);
            *puv = central([&](double s) { return central([&](double r) { return cylSurface(r, s); }, uu); }, vv);
        };
        // Asks for du alone, with null for the other outputs, at a shifted v. Its difference along
        // v is the reference for the mixed derivative.
        auto duAt = [&](double vv) {
            vect3 c = cylSurface(u, vv), pu, pv, puv, du;
            rates(u, vv, &pu, &pv, &puv);
            cyl_surface_to_frame(&c, &pu, &pv, &puv, &frame, nullptr, &du, nullptr, nullptr);
            return du;
        };
        vect3 c = cylSurface(u, v), pu, pv, puv, point, du, dv, duv;
        rates(u, v, &pu, &pv, &puv);
        cyl_surface_to_frame(&c, &pu, &pv, &puv, &frame, &point, &du, &dv, &duv);
        EXPECT_VECT_NEAR(point, world(&frame, c), 1e-14);
        EXPECT_VECT_NEAR(du, central([&](double s) { return world(&frame, cylSurface(s, v)); }, u), kDiffTol);
        EXPECT_VECT_NEAR(dv, central([&](double s) { return world(&frame, cylSurface(u, s)); }, v), kDiffTol);
        EXPECT_VECT_NEAR(duv, central(duAt, v), 1e-6);
    }
}

TEST(CylEvalDerivs, MatchDifferencesInRandomFrames)
{
    std::mt19937_64 rng(2207);
    for (int n = 0; n < 20; n++) {
        transform frame = randomFrame(rng);
        double t = std::uniform_real_distribution<double>(-3, 3)(rng);
        // Velocity alone, with no second derivative passed in. As in the tests above, differencing
        // it repeats the inner differences that make up d2c, so the acceleration can be held to
        // 1e-6.
        auto velAt = [&](double s) {
            vect3 c = cylPath(s), dc = central(cylPath, s), p, vel;
            cyl_eval_derivs(&frame, &c, &dc, nullptr, &p, &vel, nullptr);
            return vel;
        };
        vect3 c = cylPath(t), dc = central(cylPath, t), d2c = central([](double s) { return central(cylPath, s); }, t);
        vect3 p, vel, acc, q;
        cyl_eval_derivs(&frame, &c, &dc, &d2c, &p, &vel, &acc);
        cyl_eval(&frame, &c, &q);
        EXPECT_VECT_NEAR(p, world(&frame, c), 1e-14);
        EXPECT_VECT_NEAR(q, p, 1e-15);
        EXPECT_VECT_NEAR(vel, central([&](double s) { return world(&frame, cylPath(s)); }, t), kDiffTol);
        EXPECT_VECT_NEAR(acc, central(velAt, t), 1e-6);
    }
    /* Nothing is written without the point. */
    vect3 c{1, 2, 3}, dc{1, 1, 1}, vel{7, 7, 7};
    cyl_eval_derivs(nullptr, &c, &dc, nullptr, nullptr, &vel, nullptr);
    EXPECT_EQ(vel.x, 7);
}

TEST(CylPoint, ConversionsInvertEachOther)
{
    std::mt19937_64 rng(4409);
    // A radius of at least 0.1 keeps the angle well defined, and angles within one turn about 0
    // let it be compared directly, without taking off whole turns.
    std::uniform_real_distribution<double> radius(0.1, 10), angle(-kPi, kPi), height(-10, 10);
    for (int n = 0; n < 2000; n++) {
        transform frame = randomFrame(rng);
        vect3 c{radius(rng), angle(rng), height(rng)}, p, back, again;
        cyl_to_point(&frame, &c, nullptr, &p, nullptr);
        point_to_cyl(&frame, &p, nullptr, &back, nullptr);
        EXPECT_NEAR(back.x, c.x, 1e-12);
        // A position error e at radius r turns the angle by about e / r, so the allowance grows
        // towards the axis: 1e-11 at radius 0.1, 1e-13 at radius 10.
        EXPECT_NEAR(back.y, c.y, 1e-12 / c.x);
        EXPECT_NEAR(back.z, c.z, 1e-12);
        cyl_to_point(&frame, &back, nullptr, &again, nullptr);
        EXPECT_VECT_NEAR(again, p, 1e-12);
    }
}

TEST(CylPoint, EdgeCases)
{
    transform shifted{{0, -1, 0, 1, 0, 0, 0, 0, 1, 5, 6, 7}}; /* x axis along world y */
    /* Beyond +-314.159 the angle is reduced first: bit for bit the point of
    ** the reduced angle; within, the angle is used as it is. */
    for (double theta : {400.0, -400.0, 314.159, 300.0, -314.0}) {
        vect3 c{2, theta, 1}, reduced = c, p, q;
        // 314.159 itself falls on the reduced side, while 300 and -314 must pass through
        // unreduced. The list therefore holds values on both sides of the limit, and one exactly
        // on it.
        if (std::fabs(theta) >= 314.159)
            adjust_angle(0, &reduced.y);
        cyl_to_point(&shifted, &c, nullptr, &p, nullptr);
        cyl_eval(&shifted, &reduced, &q);
        // Comparing bytes shows whether the angle was reduced at all: a needless reduction would
        // move only the last bits, which a tolerance would hide.
        EXPECT_EQ(memcmp(&p, &q, sizeof p), 0) << theta << " " << show(p) << " " << show(q);
    }
    // The frame's shift is its local origin, where no angle is defined. Starting c at 9 shows that
    // all three components are written and that the angle is set to 0, not left alone.
    vect3 origin{5, 6, 7}, c{9, 9, 9};
    point_to_cyl(&shifted, &origin, nullptr, &c, nullptr);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.z, 0);
    /* The differences of a step, with and without the main output. */
    vect3 a{2, 0.3, 1}, step{0.5, -0.2, 2}, diff, pa, pb, ab{2.5, 0.1, 3};
    // The step output is the point of a + step minus the point of a, not a linearised rate. ab is
    // that sum written out; 0.3 - 0.2 is not exactly 0.1 in doubles, hence 1e-15 and not equality.
    cyl_to_point(&shifted, &a, &step, nullptr, &diff);
    cyl_eval(&shifted, &a, &pa);
    cyl_eval(&shifted, &ab, &pb);
    EXPECT_VECT_NEAR(diff, pb - pa, 1e-15);
    // In the frame w is (-2, -3, -5) and w + dw is (-1, -2, -4.5). Their angles, about -2.159 and
    // -2.034, lie on one side of the jump at pi, so the angle difference is plainly 0.124 with no
    // turn to remove.
    vect3 w{8, 4, 2}, dw{-1, 1, 0.5}, cw, cw2, wdw{7, 5, 2.5}, cdiff;
    point_to_cyl(&shifted, &w, &dw, nullptr, &cdiff);
    point_to_cyl(&shifted, &w, nullptr, &cw, nullptr);
    point_to_cyl(&shifted, &wdw, nullptr, &cw2, nullptr);
    EXPECT_VECT_NEAR(cdiff, cw2 - cw, 1e-15);
    /* In place. */
    vect3 inPlace = w;
    point_to_cyl(&shifted, &inPlace, nullptr, &inPlace, nullptr);
    EXPECT_VECT_NEAR(inPlace, cw, 0);
}

/* A smooth local surface, turned about z by phi so that the point's angle
** lies on either side of the two branches of the mixed rate. */
vect3 localSurface(double u, double v, double phi)
{
    // At the parameters the tests use, x before turning stays above 1.3. The surface thus keeps
    // clear of the axis, where the angle has no derivative.
    double x = 1.4 + 0.3 * u + 0.2 * v * v - 0.1 * u * v, y = 0.6 + 0.5 * v + 0.15 * u * v + 0.1 * u * u;
    return vect3{x * std::cos(phi) - y * std::sin(phi), x * std::sin(phi) + y * std::cos(phi),
                 0.4 * u - 0.2 * v + 0.3 * u * v};
}

vect3 cylOfLocal(const vect3 &p, double thetaIn)
{
    vect3 c{0, thetaIn, 0};
    // c.y goes in as the reference angle and comes out as the result. The 1 and 0 after c are the
    // continuous and given switches; the two zeros before c are the fallback flags, and each rate
    // output is followed by its own keep flags.
    cyl_from_local(&p, nullptr, nullptr, nullptr, 0, 0, &c, 1, 0, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0);
    return c;
}

struct LocalRates {
    vect3 p, pu, pv, puv;
};

LocalRates localRates(double u, double v, double phi)
{
    return LocalRates{
        localSurface(u, v, phi), central([&](double s) { return localSurface(s, v, phi); }, u),
        central([&](double s) { return localSurface(u, s, phi); }, v),
        central([&](double s) { return central([&](double r) { return localSurface(r, s, phi); }, u); }, v)};
}

TEST(CylFromLocal, RatesMatchDifferences)
{
    for (double phi : {-2.9, -1.6, -0.4, 0.1, 0.9, 1.4, 2.5})
        for (double u : {-0.5, 0.3})
            for (double v : {-0.7, 0.6}) {
                // The angle at the centre becomes the reference for the shifted points, which
                // keeps them on one branch. A jump of a full turn between t - h and t + h would
                // show as a rate of 2 pi / 2e-6, about 3 million.
                double theta0 = cylOfLocal(localSurface(u, v, phi), 0).y;
                auto ratesAt = [&](double uu, double vv, vect3 *du, vect3 *dv, vect3 *duv) {
                    LocalRates l = localRates(uu, vv, phi);
                    vect3 c{0, theta0, 0};
                    cyl_from_local(&l.p, &l.pu, &l.pv, &l.puv, 0, 0, &c, 1, 0, du, 0, 0, dv, 0, 0, duv, 0);
                    return c;
                };
                vect3 du, dv, duv;
                vect3 c = ratesAt(u, v, &du, &dv, &duv);
                // Asking for rates must not alter the position, so the two calls have to agree
                // exactly.
                EXPECT_VECT_NEAR(c, cylOfLocal(localSurface(u, v, phi), theta0), 0);
                EXPECT_VECT_NEAR(du, central([&](double s) { return cylOfLocal(localSurface(s, v, phi), theta0); }, u),
                                 kDiffTol);
                EXPECT_VECT_NEAR(dv, central([&](double s) { return cylOfLocal(localSurface(u, s, phi), theta0); }, v),
                                 kDiffTol);
                vect3 mixed = central(
                    [&](double s) {
                        vect3 a;
                        ratesAt(u, s, &a, nullptr, nullptr);
                        return a;
                    },
                    v);
                EXPECT_VECT_NEAR(duv, mixed, 1e-6, "phi " + std::to_string(phi));
                /* The mixed rate alone computes the first rates it needs. */
                vect3 alone;
                LocalRates l = localRates(u, v, phi);
                vect3 c2{0, theta0, 0};
                cyl_from_local(&l.p, &l.pu, &l.pv, &l.puv, 0, 0, &c2, 1, 0, nullptr, 0, 0, nullptr, 0, 0, &alone, 0);
                EXPECT_VECT_NEAR(alone, duv, 0);
            }
}

TEST(CylFromLocal, AngleBranches)
{
    // With continuous set, n = floor((pointAngle - thetaIn) / 2 pi + 0.5) whole turns are taken
    // off. For -3 against 3 that is floor(-0.955 + 0.5) = -1, giving -3 + 2 pi, about 3.283.
    struct Case {
        double pointAngle, r, thetaIn;
        int continuous, given;
        double expect;
    } cases[] = {
        {0.5, 1, 10, 1, 0, 0.5 + 4 * kPi}, /* n = floor(-1.51 + 0.5) = -2 */
        {2.0, 1, 10, 1, 0, 2 + 2 * kPi},   /* n = -1: within pi of 10 */
        {2.0, 1, 10, 0, 0, 2.0},
        {-3.0, 1, 3.0, 1, 0, -3.0 + 2 * kPi},
        {1.0, 0.5e-9, 10, 1, 0, 10}, /* on the axis: the incoming angle */
        {1.0, 0.5e-9, 10, 0, 0, 0},  /* or 0 */
        {1.0, 1, 7, 0, 1, 7},        /* given: c as it comes */
    };
    for (const Case &k : cases) {
        vect3 p{k.r * std::cos(k.pointAngle), k.r * std::sin(k.pointAngle), 4};
        // The 99s must be overwritten by the point's radius and height. In the given case 3 and 5
        // differ from the point's 1 and 4, so a recomputed c would be noticed.
        vect3 c{k.given ? 3.0 : 99.0, k.thetaIn, k.given ? 5.0 : 99.0};
        cyl_from_local(&p, nullptr, nullptr, nullptr, 0, 0, &c, k.continuous, k.given, nullptr, 0, 0, nullptr, 0, 0,
                       nullptr, 0);
        EXPECT_NEAR(c.y, k.expect, 1e-12) << k.pointAngle << " " << k.thetaIn;
        // At 0.5e-9 the angle follows the on-axis rule, but the radius is still expected as it is:
        // the tolerance of 1e-15 would reject a radius flushed to 0.
        EXPECT_NEAR(c.x, k.given ? 3.0 : k.r, 1e-15);
        EXPECT_EQ(c.z, k.given ? 5.0 : 4.0);
        // Rounding by floor(x + 0.5) leaves a half-open range, from thetaIn - pi inclusive to
        // thetaIn + pi exclusive, hence GE below and LT above.
        if (k.continuous && !k.given && k.r > 1e-9) {
            EXPECT_GE(c.y, k.thetaIn - kPi);
            EXPECT_LT(c.y, k.thetaIn + kPi);
        }
    }
}

TEST(CylFromLocal, OnAxisRules)
{
    // The outputs start as caller, so a 7, 8 or 9 in a result marks a component left untouched. pu
    // and pv have no y part, and only puv brings in the 3 from which the fallback angle rates
    // come.
    const vect3 origin{0, 0, 2}, pu{1, 0, 0.5}, pv{2, 0, -1}, puv{0.25, 3, 4}, caller{7, 8, 9};
    struct Case {
        const char *what;
        double thetaIn;
        // A fallback flag takes the angle rate on the axis from the mixed derivative, where it is
        // otherwise 0. keepThetaU and keepThetaUv leave just the caller's angle rate in place,
        // keepU the caller's whole vector.
        int fallbackU, fallbackV, keepThetaU, keepU, keepThetaUv;
        vect3 u, v, uv;
    } cases[] = {
        /* theta 0: k = 1, s = 0; r rates k V.x, the mixed r rate W.x. */
        {"no flags", 0, 0, 0, 0, 0, 0, {1, 0, 0.5}, {2, 0, -1}, {0.25, 0, 4}},
        /* Parallel in xy: theta_u = P_uv.y / r_v, theta_v = P_uv.y / r_u;
        ** the mixed r rate is U.x s theta_v + W.x k over k^2. */
        {"fallbacks", 0, 1, 1, 0, 0, 0, {1, 1.5, 0.5}, {2, 3, -1}, {0.25, 0, 4}},
        {"keep theta", 0, 0, 0, 1, 0, 1, {1, 8, 0.5}, {2, 0, -1}, {0.25, 8, 4}},
        {"keep", 0, 0, 0, 0, 1, 0, {7, 8, 9}, {2, 0, -1}, {0.25, 0, 4}},
        /* theta pi/2: k ~ 0, s = 1; r rates V.y (0), the mixed r rate
        ** (W.y s - U.y k theta_v) / s^2. */
        {"quarter", kPi / 2, 0, 0, 0, 0, 0, {0, 0, 0.5}, {0, 0, -1}, {3, 0, 4}},
    };
    for (const Case &k : cases) {
        vect3 c{0, k.thetaIn, 0}, u = caller, v = caller, uv = caller;
        cyl_from_local(&origin, &pu, &pv, &puv, k.fallbackU, k.fallbackV, &c, 1, 0, &u, k.keepThetaU, k.keepU, &v, 0, 0,
                       &uv, k.keepThetaUv);
        EXPECT_VECT_NEAR(c, (vect3{0, k.thetaIn, 2}), 0, k.what);
        EXPECT_VECT_NEAR(u, k.u, 1e-15, k.what);
        EXPECT_VECT_NEAR(v, k.v, 1e-15, k.what);
        EXPECT_VECT_NEAR(uv, k.uv, 1e-15, k.what);
    }
    /* Fallbacks at theta 2 (|k| <= |s|): P_u and P_v along (k, s) with r
    ** rates 1 and 2, P_uv = 3 (-s, k, 0); the mixed r rate's two terms
    ** cancel. */
    {
        double k = std::cos(2.0), s = std::sin(2.0);
        // Here k is about -0.416 and s about 0.909. The angle rates are 3 / 2 = 1.5 and 3 / 1 = 3,
        // and the mixed r rate is (3 k s - s k 3) / s^2 = 0.
        const vect3 fu{k, s, 0}, fv{2 * k, 2 * s, 1}, fuv{-3 * s, 3 * k, 0};
        vect3 c{0, 2, 0}, u, v, uv;
        cyl_from_local(&origin, &fu, &fv, &fuv, 1, 1, &c, 1, 0, &u, 0, 0, &v, 0, 0, &uv, 0);
        EXPECT_VECT_NEAR(u, (vect3{1, 1.5, 0}), 1e-15);
        EXPECT_VECT_NEAR(v, (vect3{2, 3, 1}), 1e-15);
        EXPECT_VECT_NEAR(uv, (vect3{0, 0, 0}), 1e-15);
    }
    /* An absent vector keeps the caller's rate. */
    vect3 c{0, 0, 0}, u = caller, v = caller;
    cyl_from_local(&origin, nullptr, &pv, nullptr, 0, 0, &c, 0, 0, &u, 0, 0, &v, 0, 0, nullptr, 0);
    EXPECT_VECT_NEAR(u, caller, 0);
    EXPECT_VECT_NEAR(v, (vect3{2, 0, -1}), 0);
}

TEST(CylFromFrame, MatchesTheInverseFrameAndDifferences)
{
    std::mt19937_64 rng(5501);
    for (int n = 0; n < 20; n++) {
        // The two directions must not be confused: point_to_cyl takes the frame from local to
        // world, while the functions tested here take its inverse, from world to local.
        transform toWorld = randomFrame(rng), toLocal;
        ASSERT_EQ(invert_transform(&toWorld, &toLocal), 0);
        double phi = std::uniform_real_distribution<double>(-kPi, kPi)(rng), u = 0.2, v = -0.3;
        auto worldSurface = [&](double uu, double vv) {
            vect3 p = localSurface(uu, vv, phi), w;
            transform_point(&toWorld, &p, &w);
            return w;
        };
        vect3 w = worldSurface(u, v), c, ref;
        cyl_from_frame_point(&toLocal, &w, &c);
        point_to_cyl(&toWorld, &w, nullptr, &ref, nullptr);
        EXPECT_VECT_NEAR(c, ref, 1e-12);

        auto cylAt = [&](double uu, double vv) {
            vect3 p = worldSurface(uu, vv), cc;
            cyl_from_frame_point(&toLocal, &p, &cc);
            return cc;
        };
        // Each call passes the point's own angle as the reference, so no whole turns are added and
        // the result can be compared with cylAt directly. The switch selects the fallback variant
        // with both of its flags set.
        auto ratesAt = [&](double uu, double vv, int fallback, vect3 *du, vect3 *dv, vect3 *duv) {
            vect3 p = worldSurface(uu, vv);
            vect3 pu = central([&](double s) { return worldSurface(s, vv); }, uu);
            vect3 pv = central([&](double s) { return worldSurface(uu, s); }, vv);
            vect3 puv =
                central([&](double s) { return central([&](double r) { return worldSurface(r, s); }, uu); }, vv);
            vect3 cc;
            if (fallback)
                cyl_derivs_in_frame_fallback(&p, &pu, &pv, &puv, &toLocal, cylAt(uu, vv).y, &cc, du, dv, duv, 1, 1);
            else
                cyl_derivs_in_frame(&p, &pu, &pv, &puv, &toLocal, cylAt(uu, vv).y, &cc, du, dv, duv);
            return cc;
        };
        vect3 du, dv, duv, du2, dv2, duv2;
        vect3 cc = ratesAt(u, v, 0, &du, &dv, &duv);
        EXPECT_VECT_NEAR(cc, c, 1e-12);
        EXPECT_VECT_NEAR(du, central([&](double s) { return cylAt(s, v); }, u), kDiffTol);
        EXPECT_VECT_NEAR(dv, central([&](double s) { return cylAt(u, s); }, v), kDiffTol);
        vect3 mixed = central(
            [&](double s) {
                vect3 a;
                ratesAt(u, s, 0, &a, nullptr, nullptr);
                return a;
            },
            v);
        EXPECT_VECT_NEAR(duv, mixed, 1e-6);
        /* Off the axis the fallbacks change nothing. */
        ratesAt(u, v, 1, &du2, &dv2, &duv2);
        // Tolerance 0: away from the axis both variants must return the same values, not merely
        // close ones.
        EXPECT_VECT_NEAR(du2, du, 0);
        EXPECT_VECT_NEAR(dv2, dv, 0);
        EXPECT_VECT_NEAR(duv2, duv, 0);
    }
}

} // namespace
