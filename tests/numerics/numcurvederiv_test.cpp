/*
** Curvature from derivatives against the closed forms of circles and
** helices, the cubic Lagrange interpolant against exact rational values of
** the cubic it must reproduce (Python's fractions), and the line and
** segment feet as tables with a cross-check of the two distances.
*/
#include "numerics/numcurvederiv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/numerics/numerics_testutil.h"

namespace {

using numtest::hex;
using numtest::unhex;
using numtest::words;

TEST(CurvatureFromDerivs, ClosedForms)
{
    const vect3 up{0, 0, 1}, down{0, 0, -1};
    struct Case {
        const char *what;
        vect3 d1, d2;
        const vect3 *n;
        int status;
        double k;
    } cases[] = {
        {"circle of radius 2", {0, 2, 0}, {-2, 0, 0}, nullptr, 0, 0.5},
        {"counter-clockwise about n", {0, 2, 0}, {-2, 0, 0}, &up, 0, 0.5},
        {"clockwise about n", {0, 2, 0}, {-2, 0, 0}, &down, 0, -0.5},
        /* The component of d2 along n is dropped. */
        {"projected", {1, 0, 0}, {0, 1, 5}, &up, 0, 1},
        {"not projected", {1, 0, 0}, {0, 1, 5}, nullptr, 0, std::sqrt(26.0)},
        {"straight", {3, 0, 0}, {2, 0, 0}, &up, 0, 0},
        {"short first derivative", {std::sqrt(0.5e-9), 0, 0}, {0, 1, 0}, nullptr, 30, 0},
    };
    for (const Case &c : cases) {
        double k = 7;
        EXPECT_EQ(curvature_from_derivs(&c.d1, &c.d2, c.n, &k), c.status) << c.what;
        EXPECT_NEAR(k, c.k, 1e-15) << c.what;
    }
    /* A helix (a cos t, a sin t, b t) has curvature a / (a^2 + b^2) at every
    ** t, positive about +z, negative about -z. */
    for (double t : {0.0, 0.7, 2.5, -1.9}) {
        double a = 3, b = 4;
        vect3 d1{-a * std::sin(t), a * std::cos(t), b}, d2{-a * std::cos(t), -a * std::sin(t), 0};
        double k;
        ASSERT_EQ(curvature_from_derivs(&d1, &d2, nullptr, &k), 0);
        EXPECT_NEAR(k, a / (a * a + b * b), 1e-15);
        ASSERT_EQ(curvature_from_derivs(&d1, &d2, &down, &k), 0);
        EXPECT_LT(k, 0);
    }
}

TEST(LagrangeCubic, ReproducesCubicsExactly)
{
    /* Distinct dyadic nodes and coefficients: the data are exact doubles, and
    ** Python gives the cubic's exact value and slope at a dyadic t. */
    std::mt19937_64 rng(811);
    std::uniform_int_distribution<int> q(-16, 16);
    std::vector<std::vector<double>> cases;
    while (cases.size() < 200) {
        double nodes[4];
        for (double &x : nodes)
            x = q(rng) / 4.0;
        bool distinct = true;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < i; j++)
                distinct = distinct && nodes[i] != nodes[j];
        if (!distinct)
            continue;
        std::vector<double> row(nodes, nodes + 4);
        for (int i = 0; i < 4; i++)
            row.push_back(q(rng) / 8.0);
        row.push_back(q(rng) / 4.0);
        cases.push_back(row);
    }
    std::string script =
        std::string(numtest::pythonPrelude()) +
        "for r in rows():\n"
        "    c = [Fraction(x) for x in r[4:8]]; t = Fraction(r[8])\n"
        "    v = sum(c[i] * t**i for i in range(4)); d = sum(i * c[i] * t**(i-1) for i in range(1, 4))\n"
        "    print(float(v).hex(), float(d).hex())\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t n = 0; n < cases.size(); n++) {
        const std::vector<double> &r = cases[n];
        /* Two-component points: the cubic and twice the cubic. */
        double points[8];
        for (int i = 0; i < 4; i++) {
            double x = r[i];
            points[2 * i] = r[4] + x * (r[5] + x * (r[6] + x * r[7]));
            points[2 * i + 1] = 2 * points[2 * i];
        }
        double value[2], deriv[2];
        lagrange_cubic(r.data(), 2, points, r[8], value, deriv);
        std::vector<std::string> w = words(out[n]);
        double v = unhex(w[0]), d = unhex(w[1]);
        EXPECT_NEAR(value[0], v, 1e-12 * std::fmax(1, std::fabs(v))) << out[n];
        EXPECT_NEAR(deriv[0], d, 1e-12 * std::fmax(1, std::fabs(d))) << out[n];
        EXPECT_NEAR(value[1], 2 * v, 2e-12 * std::fmax(1, std::fabs(v))) << out[n];
        EXPECT_NEAR(deriv[1], 2 * d, 2e-12 * std::fmax(1, std::fabs(d))) << out[n];
    }
}

TEST(LagrangeCubic, EdgeCases)
{
    const double nodes[4] = {0, 1, 2, 3}, cube[4] = {0, 1, 8, 27};
    double v = 0, d = 0;
    lagrange_cubic(nodes, 1, cube, 1.5, &v, &d);
    EXPECT_EQ(v, 3.375);
    EXPECT_EQ(d, 6.75);
    /* Either output alone. */
    double only = 0;
    lagrange_cubic(nodes, 1, cube, 1.5, nullptr, &only);
    EXPECT_EQ(only, 6.75);
    lagrange_cubic(nodes, 1, cube, 1.5, &only, nullptr);
    EXPECT_EQ(only, 3.375);
    /* Coincident nodes: tiny denominators, finite results. */
    const double equal[4] = {0, 1, 1, 3};
    lagrange_cubic(equal, 1, cube, 0.5, &v, &d);
    EXPECT_TRUE(std::isfinite(v) && std::isfinite(d)) << v << " " << d;
}

std::string show(const vect3 &v)
{
    char buf[96];
    snprintf(buf, sizeof buf, "(%g %g %g)", v.x, v.y, v.z);
    return buf;
}

TEST(LineFeet, EdgeCases)
{
    vect3 out{7, 7, 7};
    const vect3 p{3, 4, 5}, base{1, 1, 1}, dir{0, 0, 2}, zero{0, 0, 0};
    EXPECT_EQ(foot_on_line(&p, &dir, &base, &out), 0);
    EXPECT_EQ(show(out), "(1 1 5)");
    out = vect3{7, 7, 7};
    EXPECT_EQ(foot_on_line(&p, &zero, &base, &out), 3);
    EXPECT_EQ(show(out), "(7 7 7)");

    EXPECT_DOUBLE_EQ(point_line_dist_2pts(&p, &base, &base), std::sqrt(4 + 9 + 16.0));
    EXPECT_DOUBLE_EQ(point_line_dist_2pts(&p, &base, &p), 0);
    EXPECT_DOUBLE_EQ(point_line_dist_2pts(&p, &zero, &dir), 5);
    EXPECT_DOUBLE_EQ(point_line_dist_sq_dir(&p, &base, &zero), 29);
    EXPECT_DOUBLE_EQ(point_line_dist_sq_dir(&p, &base, &dir), 13);

    struct Case {
        vect3 p, a, b;
        double tol;
        int on;
        const char *foot;
        double dist, t;
    } cases[] = {
        {{2, 1, 0}, {0, 0, 0}, {1, 0, 0}, 0.5, 0, "(2 0 0)", 1, 2}, /* proj 2 is not below 1.5 */
        {{1.4, 1, 0}, {0, 0, 0}, {1, 0, 0}, 0.5, 1, "(1.4 0 0)", 1, 1.4},
        {{-0.4, 0, 3}, {0, 0, 0}, {1, 0, 0}, 0.5, 1, "(-0.4 0 0)", 3, -0.4},
        {{-0.5, 0, 3}, {0, 0, 0}, {1, 0, 0}, 0.5, 0, "(-0.5 0 0)", 3, -0.5},
        {{0.5, 2, 0}, {0, 0, 0}, {2, 0, 0}, 0, 1, "(0.5 0 0)", 2, 0.25},
        /* Degenerate segments: a, the middle, and proj = L/2 tested in (-tol, L + tol). */
        {{3, 4, 0}, {0, 0, 0}, {0, 0, 1e-10}, 0, 1, "(0 0 0)", 5, 0.5},
        {{3, 4, 0}, {0, 0, 0}, {0, 0, 0}, 0, 0, "(0 0 0)", 5, 0.5},
        {{3, 4, 0}, {0, 0, 0}, {0, 0, 0}, 0.1, 1, "(0 0 0)", 5, 0.5},
    };
    for (const Case &c : cases) {
        vect3 foot{7, 7, 7};
        double dist = 7, t = 7;
        EXPECT_EQ(foot_on_segment(&c.p, &c.a, &c.b, c.tol, &foot, &dist, &t), c.on) << c.foot;
        EXPECT_EQ(show(foot), c.foot);
        EXPECT_DOUBLE_EQ(dist, c.dist) << c.foot;
        EXPECT_DOUBLE_EQ(t, c.t) << c.foot;
        EXPECT_EQ(foot_on_segment(&c.p, &c.a, &c.b, c.tol, nullptr, nullptr, nullptr), c.on);
    }
}

/* The distance routines agree with the foot of the line over random
** points and lines. */
TEST(LineFeet, DistancesAgreeWithTheFoot)
{
    std::mt19937_64 rng(97);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int n = 0; n < 1000; n++) {
        vect3 p{u(rng), u(rng), u(rng)}, a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)}, d, foot, segFoot;
        sub_vect(&b, &a, &d);
        ASSERT_EQ(foot_on_line(&p, &d, &a, &foot), 0);
        double dist = dist_vect(&p, &foot), segDist, t;
        EXPECT_NEAR(point_line_dist_2pts(&p, &a, &b), dist, 1e-12 * (1 + dist));
        EXPECT_NEAR(point_line_dist_sq_dir(&p, &a, &d), dist * dist, 1e-11 * (1 + dist * dist));
        int on = foot_on_segment(&p, &a, &b, 0, &segFoot, &segDist, &t);
        EXPECT_NEAR(dist_vect(&segFoot, &foot), 0, 1e-12);
        EXPECT_NEAR(segDist, dist, 1e-12 * (1 + dist));
        EXPECT_EQ(on, t > 0 && t < 1) << t;
    }
}

} // namespace
