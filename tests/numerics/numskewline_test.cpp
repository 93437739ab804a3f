/*
** Skew-line parameters: the common perpendicular, the exchange of lines,
** parallel lines, and the angle conditions on random configurations.
*/
#include "numerics/numskewline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "numerics/numdefs.h"

namespace {

vect3 at(const vect3 &p, const vect3 &d, double t) { return {p.x + t * d.x, p.y + t * d.y, p.z + t * d.z}; }
double dot(const vect3 &a, const vect3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vect3 unit(const vect3 &v)
{
    double l = std::sqrt(dot(v, v));
    return {v.x / l, v.y / l, v.z / l};
}

TEST(SkewLineParams, CommonPerpendicularAndExchange)
{
    const double half = NUM_PI / 2;
    struct Case {
        vect3 p1, d1, p2, d2;
        double t1, t2;
    };
    const Case cases[] = {
        {{-2, 0, 0}, {1, 0, 0}, {0, 3, 1}, {0, 1, 0}, 2, -3},
        {{1, 1, 1}, {0, 0, 1}, {4, -2, 5}, {1, 1, 0}, 4, 0},
    };
    for (const Case &c : cases) {
        double t[2] = {9, 9}, s[2] = {9, 9};
        ASSERT_EQ(skew_line_params(&c.p1, &c.d1, half, &c.p2, &c.d2, half, 1e-9, t), 0);
        EXPECT_NEAR(t[0], c.t1, 1e-9);
        EXPECT_NEAR(t[1], c.t2, 1e-9);
        ASSERT_EQ(skew_line_params(&c.p2, &c.d2, half, &c.p1, &c.d1, half, 1e-9, s), 0);
        EXPECT_NEAR(s[0], t[1], 1e-12);
        EXPECT_NEAR(s[1], t[0], 1e-12);
    }
    const vect3 p1{0, 0, 0}, d{0, 1, 0}, p2{1, 0, 0}, back{0, -1, 0};
    double t[2];
    EXPECT_EQ(skew_line_params(&p1, &d, half, &p2, &d, half, 1e-9, t), NUM_ZERO_PIVOT);
    EXPECT_EQ(skew_line_params(&p1, &d, half, &p2, &back, half, 1e-9, t), NUM_ZERO_PIVOT);
    const vect3 zero{0, 0, 0};
    EXPECT_EQ(skew_line_params(&p1, &zero, 1.0, &p2, &d, 1.0, 1e-9, t), NUM_ZERO_PIVOT);
    EXPECT_EQ(skew_line_params(&p1, &d, NAN, &p2, &d, 1.0, 1e-9, t), NUM_ZERO_PIVOT);
}

/* Angles taken from points chosen on random lines: the answer (not
** necessarily those points) meets both angle conditions, and exchanging
** the lines exchanges the parameters. */
TEST(SkewLineParams, RandomConfigurations)
{
    std::mt19937_64 rng(125);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    int solved = 0;
    for (int k = 0; k < 400; k++) {
        vect3 p1{u(rng), u(rng), u(rng)}, d1{u(rng), u(rng), u(rng)}, p2{u(rng), u(rng), u(rng)},
            d2{u(rng), u(rng), u(rng)};
        d1 = unit(d1);
        d2 = unit(d2);
        /* Every fourth case has a right angle on one line or the other. */
        vect3 q1 = at(p1, d1, u(rng)), q2 = at(p2, d2, u(rng));
        vect3 w{q2.x - q1.x, q2.y - q1.y, q2.z - q1.z};
        double lw = std::sqrt(dot(w, w));
        double a1 = std::acos(-dot(d1, w) / lw), a2 = std::acos(dot(d2, w) / lw);
        if (k % 4 == 1)
            a1 = NUM_PI / 2;
        if (k % 4 == 3)
            a2 = NUM_PI / 2;
        double t[2], s[2];
        int status = skew_line_params(&p1, &d1, a1, &p2, &d2, a2, 1e-12, t);
        if (status != 0)
            continue;
        solved++;
        SCOPED_TRACE(k);
        vect3 r1 = at(p1, d1, t[0]), r2 = at(p2, d2, t[1]);
        vect3 v{r2.x - r1.x, r2.y - r1.y, r2.z - r1.z};
        double lv = std::sqrt(dot(v, v));
        EXPECT_NEAR(-dot(d1, v) / lv, std::cos(a1), 1e-9);
        EXPECT_NEAR(dot(d2, v) / lv, std::cos(a2), 1e-9);
        ASSERT_EQ(skew_line_params(&p2, &d2, a2, &p1, &d1, a1, 1e-12, s), 0);
        /* The exchanged call solves another quadratic: the same points, to
        ** its rounding. */
        EXPECT_NEAR(s[0], t[1], 1e-7 * std::max(1.0, std::fabs(t[1])));
        EXPECT_NEAR(s[1], t[0], 1e-7 * std::max(1.0, std::fabs(t[0])));
    }
    EXPECT_GT(solved, 300);
}

} // namespace
