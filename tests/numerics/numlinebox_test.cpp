/*
** Lines against boxes and quadrilaterals, and the closest points of two
** lines. The clipping and the quadrilateral interval are checked against
** exact rational references in Python on dyadic inputs; the two-line
** routines against the geometry their results must have.
*/
#include "numerics/numlinebox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numerics/numlinsys.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

/* A multiple of 1/64 in [-range, range]: every difference and product the
** routines form of these is exact. */
double dyadic(std::mt19937_64 &rng, int range)
{
    return (double)std::uniform_int_distribution<int>(-64 * range, 64 * range)(rng) / 64;
}

vect3 dyadicVect(std::mt19937_64 &rng, int range)
{
    return {dyadic(rng, range), dyadic(rng, range), dyadic(rng, range)};
}

bool near(double got, double want, double rel) { return std::fabs(got - want) <= rel * (1 + std::fabs(want)); }

TEST(ClipLineToBox, AgainstRationalSlabClipping)
{
    std::mt19937_64 rng(18122);
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 600; i++) {
        vect3 a = dyadicVect(rng, 4), b = dyadicVect(rng, 4), p = dyadicVect(rng, 6), d = dyadicVect(rng, 2);
        if (i % 2 == 0) /* through a point of the box */
            p = {(a.x + b.x) / 2 + dyadic(rng, 1) / 4, (a.y + b.y) / 2, (a.z + b.z) / 2 - dyadic(rng, 1) / 4};
        if (i % 5 == 1) /* axis-parallel lines and planes */
            d.y = 0;
        if (i % 5 == 2)
            d.x = d.z = 0;
        if (d.x == 0 && d.y == 0 && d.z == 0)
            d.x = 1;
        cases.push_back({a.x, a.y, a.z, b.x, b.y, b.z, p.x, p.y, p.z, d.x, d.y, d.z});
    }
    /* The exact slab intersection, and how far from a touch it is (the
    ** width of the interval in coordinates, or the miss): cases within
    ** 1e-6 of a touch are left to the tolerance tests. */
    std::string script = std::string(numtest::pythonPrelude()) +
                         "for r in rows():\n"
                         "    a, b, p, d = [[Fraction(x) for x in r[i:i+3]] for i in (0, 3, 6, 9)]\n"
                         "    lo, hi, margin = None, None, None\n"
                         "    ok = True\n"
                         "    for k in range(3):\n"
                         "        l, h = min(a[k], b[k]), max(a[k], b[k])\n"
                         "        if d[k] == 0:\n"
                         "            m = min(p[k] - l, h - p[k])\n"
                         "            margin = m if margin is None else min(margin, m)\n"
                         "            if m < 0: ok = False\n"
                         "            continue\n"
                         "        t0, t1 = sorted(((l - p[k]) / d[k], (h - p[k]) / d[k]))\n"
                         "        lo = t0 if lo is None else max(lo, t0)\n"
                         "        hi = t1 if hi is None else min(hi, t1)\n"
                         "    span = (hi - lo) * min(abs(x) for x in d if x != 0)\n"
                         "    margin = span if margin is None else min(margin, span)\n"
                         "    if hi < lo: ok = False\n"
                         "    print(int(ok), float(abs(margin)).hex(), float(lo).hex(), float(hi).hex())\n";
    std::vector<std::vector<double>> out = numtest::doubleRows(numtest::pythonOver(script, cases));
    ASSERT_EQ(out.size(), cases.size());
    int hits = 0, misses = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        const std::vector<double> &r = cases[i];
        if (out[i][1] < 1e-6)
            continue;
        vect3 a{r[0], r[1], r[2]}, b{r[3], r[4], r[5]};
        line3 l{{r[6], r[7], r[8]}, {r[9], r[10], r[11]}};
        /* Either corner order gives the same. */
        for (int swap = 0; swap < 2; swap++) {
            double t0 = 99, t1 = 99;
            int st = swap ? clip_line_to_box(&l, &b, &a, &t0, &t1) : clip_line_to_box(&l, &a, &b, &t0, &t1);
            if (out[i][0] == 0) {
                EXPECT_EQ(st, NUM_NO_INTERSECTION) << i;
                continue;
            }
            ASSERT_EQ(st, NUM_OK) << i;
            EXPECT_TRUE(near(t0, out[i][2], 1e-13)) << i << ": " << t0 << " vs " << out[i][2];
            EXPECT_TRUE(near(t1, out[i][3], 1e-13)) << i << ": " << t1 << " vs " << out[i][3];
        }
        (out[i][0] != 0 ? hits : misses)++;
    }
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 100);
}

TEST(ClipLineToBox, EdgeCases)
{
    const vect3 lo{0, 0, 0}, hi{1, 1, 1};
    struct Case {
        const char *name;
        line3 line;
        int status;
        double t0, t1;
    } cases[] = {
        {"along +x", {{-1, 0.5, 0.5}, {1, 0, 0}}, NUM_OK, 1, 2},
        {"along -x", {{-1, 0.5, 0.5}, {-1, 0, 0}}, NUM_OK, -2, -1},
        {"on a face", {{-1, 0, 0.5}, {1, 0, 0}}, NUM_OK, 1, 2},
        /* tau is 1e-9 * sqrt(3) */
        {"missing by less than tau", {{-1, 1 + 1e-9, 0.5}, {1, 0, 0}}, NUM_OK, 1, 2},
        {"missing by more than tau", {{-1, 1 + 2e-9, 0.5}, {1, 0, 0}}, NUM_NO_INTERSECTION, 0, 0},
        {"diagonal", {{0, 0, 0}, {2, 2, 2}}, NUM_OK, 0, 0.5},
        {"short widest axis", {{0.5, 0.5, 0.5}, {5e-10, 1e-10, 0}}, NUM_NO_INTERSECTION, 0, 0},
        {"outside the y slab", {{0, 2, 0.5}, {1, 0.1, 0}}, NUM_NO_INTERSECTION, 0, 0},
    };
    for (const Case &c : cases) {
        double t0 = 99, t1 = 99;
        EXPECT_EQ(clip_line_to_box(&c.line, &lo, &hi, &t0, &t1), c.status) << c.name;
        if (c.status == NUM_OK) {
            EXPECT_DOUBLE_EQ(t0, c.t0) << c.name;
            EXPECT_DOUBLE_EQ(t1, c.t1) << c.name;
        }
    }
    /* The outputs are optional. */
    line3 l{{-1, 0.5, 0.5}, {1, 0, 0}};
    EXPECT_EQ(clip_line_to_box(&l, &lo, &hi, nullptr, nullptr), NUM_OK);
}

TEST(ClipLineToRect2d, ZeroesZAndClipsInThePlane)
{
    line3 l{{-1, 0.25, 7}, {2, 1, 3}};
    vect3 a{2, 2, 5}, b{0, 0, -4};
    double t0, t1;
    ASSERT_EQ(clip_line_to_rect_2d(&l, &a, &b, &t0, &t1), NUM_OK);
    EXPECT_EQ(l.p.z, 0);
    EXPECT_EQ(l.d.z, 0);
    EXPECT_EQ(a.z, 0);
    EXPECT_EQ(b.z, 0);
    /* Enters and leaves through the sides x = 0 and x = 2. */
    EXPECT_DOUBLE_EQ(t0, 0.5);
    EXPECT_DOUBLE_EQ(t1, 1.5);
    line3 miss{{-1, 3, 0}, {1, 0, 0}};
    EXPECT_EQ(clip_line_to_rect_2d(&miss, &a, &b, &t0, &t1), NUM_NO_INTERSECTION);
    /* y first when it runs faster. */
    line3 steep{{0.5, -1, 0}, {0, 1, 0}};
    ASSERT_EQ(clip_line_to_rect_2d(&steep, &a, &b, &t0, &t1), NUM_OK);
    EXPECT_DOUBLE_EQ(t0, 1);
    EXPECT_DOUBLE_EQ(t1, 3);
}

/* A line in general position that meets a box crosses exactly two faces:
** the face crossings give the clipped interval. */
TEST(LineBoxEntryExit, AgreesWithClipping)
{
    std::mt19937_64 rng(4001);
    std::uniform_real_distribution<double> u(-1, 1);
    int hits = 0;
    for (int i = 0; i < 500; i++) {
        outline box{{-1, -0.5, 0, 1, 0.5, 2}};
        line3 l{{u(rng), u(rng), 1 + u(rng)}, {u(rng), u(rng), u(rng)}};
        if (i % 3 == 0)
            l.p.x += 3;
        const vect3 lo{-1, -0.5, 0}, hi{1, 0.5, 2};
        double c0, c1, e0 = 99, e1 = 99;
        int st = clip_line_to_box(&l, &lo, &hi, &c0, &c1);
        if (st == NUM_OK && c1 - c0 <= 1e-6)
            continue; /* grazing */
        int found = line_box_entry_exit(&l, &box, &e0, &e1);
        ASSERT_EQ(found, st == NUM_OK) << i;
        if (found) {
            hits++;
            EXPECT_NEAR(e0, c0, 1e-12 * (1 + std::fabs(c0))) << i;
            EXPECT_NEAR(e1, c1, 1e-12 * (1 + std::fabs(c1))) << i;
        } else {
            EXPECT_EQ(e0, 99);
        }
    }
    EXPECT_GT(hits, 100);
}

TEST(SegmentBoxCrossings, Table)
{
    const vect3 lo{0, 0, 0}, hi{1, 1, 1};
    struct Case {
        const char *name;
        vect3 s, e;
        int count;
        double out0, out1;
    } cases[] = {
        {"through", {-1, 0.5, 0.5}, {3, 0.5, 0.5}, 2, 0.25, 0.5},
        {"reversed", {3, 0.5, 0.5}, {-1, 0.5, 0.5}, 2, 0.5, 0.75},
        {"from inside", {0.5, 0.5, 0.5}, {2.5, 0.5, 0.5}, 1, 0.25, 0},
        {"missing", {-1, 2, 0.5}, {3, 2, 0.5}, 0, 0, 0},
        {"inside, no face", {0.25, 0.5, 0.5}, {0.75, 0.5, 0.5}, 0, 0, 0},
        /* Touches only the corner (1, 1, 1): three faces at one parameter. */
        {"through a corner", {0, 2, 1}, {2, 0, 1}, 1, 0.5, 0},
        /* The diagonal meets three faces at each end. */
        {"corner to corner", {-1, -1, -1}, {2, 2, 2}, 2, 1.0 / 3, 2.0 / 3},
        {"within 1e-9 of a side", {-1, 1 + 5e-10, 0.5}, {3, 1 + 5e-10, 0.5}, 2, 0.25, 0.5},
        {"2e-9 beyond a side", {-1, 1 + 2e-9, 0.5}, {3, 1 + 2e-9, 0.5}, 0, 0, 0},
        {"a point", {0, 0.5, 0.5}, {0, 0.5, 0.5}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        double out[2] = {-7, -7};
        EXPECT_EQ(segment_box_crossings(&c.s, &c.e, &lo, &hi, out), c.count) << c.name;
        if (c.count >= 1) {
            EXPECT_NEAR(out[0], c.out0, 1e-15) << c.name;
        }
        if (c.count == 2) {
            EXPECT_NEAR(out[1], c.out1, 1e-15) << c.name;
        }
    }
    /* Touching the edge y = 0, z = 1 only: two faces, one parameter, both
    ** reported. */
    vect3 s{0.5, -1, 0}, e{0.5, 1, 2};
    double out[2];
    EXPECT_EQ(segment_box_crossings(&s, &e, &lo, &hi, out), 1);
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    EXPECT_DOUBLE_EQ(out[1], 0.5);
}

TEST(ValuesInsideRange, Table)
{
    struct Case {
        double a, b, r0, r1;
        bool inside;
    } cases[] = {
        {1, 2, 0, 3, true},      {1, 2, 3, 0, true},         {0, 3, 0, 3, true}, {-5e-10, 3, 0, 3, true},
        {-2e-9, 1, 0, 3, false}, {1, 3 + 2e-9, 3, 0, false}, {1, 1, 1, 1, true}, {4, 1, 0, 3, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(values_inside_range(c.a, c.b, c.r0, c.r1), c.inside) << c.a << " " << c.b << " " << c.r0;
}

vect3 unitRandom(std::mt19937_64 &rng)
{
    std::normal_distribution<double> n;
    vect3 v{n(rng), n(rng), n(rng)};
    unit_vect(&v, &v);
    return v;
}

vect3 along(const vect3 &p, double t, const vect3 &d) { return {p.x + t * d.x, p.y + t * d.y, p.z + t * d.z}; }

/* The feet of the common perpendicular: their difference is parallel to the
** normal and perpendicular to both lines, and as long as the distance. */
TEST(TwoLines, CommonPerpendicularOfRandomSkewLines)
{
    std::mt19937_64 rng(4133);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int i = 0; i < 300; i++) {
        vect3 p1{u(rng), u(rng), u(rng)}, p2{u(rng), u(rng), u(rng)};
        vect3 d1 = unitRandom(rng), d2 = unitRandom(rng);
        vect3 f1, f2, n;
        double params[2], dist;
        ASSERT_EQ(common_perpendicular(&p1, &d1, &p2, &d2, &f1, &f2, params, &dist, &n), NUM_OK) << i;
        vect3 w;
        sub_vect(&f2, &f1, &w);
        EXPECT_NEAR(len_vect(&n), 1, 1e-14);
        EXPECT_NEAR(dot_vect(&w, &d1), 0, 1e-11) << i;
        EXPECT_NEAR(dot_vect(&w, &d2), 0, 1e-11) << i;
        EXPECT_NEAR(dot_vect(&w, &n), dist, 1e-11) << i << ": from line 1 towards line 2";
        EXPECT_NEAR(len_vect(&w), dist, 1e-11) << i;
        vect3 onLine = along(p1, params[0], d1);
        EXPECT_NEAR(dist_vect(&onLine, &f1), 0, 1e-12);
        /* The same feet from the closest-point parameters. */
        line3 l1{p1, d1}, l2{p2, d2};
        double t1, t2;
        ASSERT_EQ(closest_line_params(&l1, &l2, &t1, &t2), 0) << i;
        EXPECT_NEAR(t1, params[0], 1e-10 * (1 + std::fabs(t1))) << i;
        EXPECT_NEAR(t2, params[1], 1e-10 * (1 + std::fabs(t2))) << i;
    }
}

TEST(TwoLines, ParallelAndNearlyParallel)
{
    const vect3 p1{0, 0, 0}, p2{5, 2, 0}, x{1, 0, 0}, mx{-1, 0, 0};
    double dist = -1;
    vect3 n, f1{7, 7, 7};
    EXPECT_EQ(common_perpendicular(&p1, &x, &p2, &mx, &f1, nullptr, nullptr, &dist, &n), NUM_PARALLEL);
    EXPECT_DOUBLE_EQ(dist, 2);
    EXPECT_EQ(f1.x, 7) << "feet untouched";

    /* The pivot of the 2x2 solve is 1 - cos^2 = sin^2: parallel below the
    ** tolerance, the outputs left alone. */
    line3 l1{p1, x};
    for (double angle : {0.005, 0.0005}) {
        line3 l2{{0, 1, 0}, {std::cos(angle), std::sin(angle), 0}};
        double t1 = 99, t2 = 99;
        double s2 = angle * angle;
        EXPECT_EQ(closest_line_params(&l1, &l2, &t1, &t2), s2 > 1e-4 ? 0 : 1) << angle;
        EXPECT_EQ(closest_line_params_fine(&l1, &l2, &t1, &t2), s2 > 1.96e-6 ? 0 : 1) << angle;
        EXPECT_EQ(closest_line_params_tol(&l1, &l2, &t1, &t2, 1e-12), 0) << angle;
        EXPECT_NEAR(t1, -1 / std::tan(angle), 1e-8 / std::tan(angle)) << angle;
    }
    line3 l3{p2, mx};
    double t1 = 99;
    EXPECT_EQ(closest_line_params(&l1, &l3, &t1, nullptr), 1);
    EXPECT_EQ(t1, 99);
}

/* The two-unknown systems of the line routines take a short path through
** the solver; it must give what the general elimination gives, bit for bit,
** to the system embedded in a 3x3 one whose third unknown stays apart. */
TEST(TwoLines, TwoByTwoSolvesAsTheGeneralElimination)
{
    std::mt19937_64 rng(4191);
    std::uniform_real_distribution<double> u(-2, 2);
    const double nan = std::nan("");
    for (int i = 0; i < 3000; i++) {
        double a[4], b[2];
        for (double &x : a)
            x = u(rng);
        for (double &x : b)
            x = u(rng);
        if (i % 7 == 1) /* zeros, ties, singular rows, NaN */
            a[rng() % 4] = 0;
        if (i % 7 == 2)
            a[2] = a[0];
        if (i % 7 == 3) {
            a[2] = 2 * a[0];
            a[3] = 2 * a[1];
        }
        if (i % 97 == 4)
            a[rng() % 4] = nan;
        if (i % 11 == 5)
            b[rng() % 2] = 0;
        const double tol = i % 3 == 0 ? 1e-4 : i % 3 == 1 ? 0.5 : 0;
        double a2[4], b2[2], a3[9] = {a[0], a[1], 0, a[2], a[3], 0, 0, 0, 1}, b3[3] = {b[0], b[1], 1};
        memcpy(a2, a, sizeof a2);
        memcpy(b2, b, sizeof b2);
        int sign2 = 7, sign3 = 7;
        int st2 = solve_linear_system_sign(2, a2, b2, tol, &sign2);
        int st3 = solve_linear_system_sign(3, a3, b3, tol, &sign3);
        ASSERT_EQ(st2, st3) << i;
        EXPECT_EQ(sign2, sign3) << i;
        const double reduced[4] = {a3[0], a3[1], a3[3], a3[4]};
        for (int k = 0; k < 4; k++)
            EXPECT_TRUE(numtest::sameBits(a2[k], reduced[k])) << i << " a" << k;
        for (int k = 0; k < 2; k++)
            EXPECT_TRUE(numtest::sameBits(b2[k], b3[k])) << i << " b" << k;
    }
}

TEST(TwoLines, IntersectLines2d)
{
    const double p0[2] = {0, 0}, d0[2] = {2, 0}, p1[2] = {3, -1}, d1[2] = {0, 0.5};
    double out[2] = {0, 0};
    ASSERT_EQ(intersect_lines_2d(p0, d0, p1, d1, out), 0);
    EXPECT_DOUBLE_EQ(out[0], 1.5);
    EXPECT_DOUBLE_EQ(out[1], 2);
    const double d2[2] = {-4, 0};
    out[0] = 99;
    EXPECT_EQ(intersect_lines_2d(p0, d0, p1, d2, out), 1) << "parallel";
    EXPECT_EQ(out[0], 99);
}

/* Random convex quadrilaterals in the plane z = 1/4 and lines of that plane
** through a point inside: the first two edges crossed, exactly. */
TEST(LineQuadInterval, AgainstRationalEdgeIntersections)
{
    std::mt19937_64 rng(3966);
    std::uniform_real_distribution<double> ang(0, 2 * NUM_PI);
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 300; i++) {
        /* Convex: four corners on the unit circle (to 2^-20), a quarter turn apart give or take. */
        double a0 = ang(rng) / 4;
        std::vector<double> row;
        for (int k = 0; k < 4; k++) {
            double a = a0 + k * NUM_PI / 2 + ang(rng) / 16;
            row.push_back(std::ldexp(std::round(std::ldexp(std::cos(a), 20)), -20));
            row.push_back(std::ldexp(std::round(std::ldexp(std::sin(a), 20)), -20));
        }
        double th = ang(rng);
        row.push_back(dyadic(rng, 1) / 4); /* a point near the centre */
        row.push_back(dyadic(rng, 1) / 4);
        row.push_back(std::cos(th));
        row.push_back(std::sin(th));
        cases.push_back(row);
    }
    std::string script = std::string(numtest::pythonPrelude()) + "for r in rows():\n"
                                                                 "    f = [Fraction(x) for x in r]\n"
                                                                 "    q = [(f[2*k], f[2*k+1]) for k in range(4)]\n"
                                                                 "    px, py, dx, dy = f[8:12]\n"
                                                                 "    ts = []\n"
                                                                 "    for k in range(4):\n"
                                                                 "        (ax, ay), (bx, by) = q[k], q[(k+1)%4]\n"
                                                                 "        ex, ey = bx - ax, by - ay\n"
                                                                 "        det = dx*(-ey) - dy*(-ex)\n"
                                                                 "        if det == 0: continue\n"
                                                                 "        wx, wy = ax - px, ay - py\n"
                                                                 "        t = (wx*(-ey) - wy*(-ex)) / det\n"
                                                                 "        s = (dx*wy - dy*wx) / det\n"
                                                                 "        if 0 <= s <= 1: ts.append(t)\n"
                                                                 "    ts = sorted(ts[:2])\n"
                                                                 "    print(len(ts), *[float(t).hex() for t in ts])\n";
    std::vector<std::vector<double>> out = numtest::doubleRows(numtest::pythonOver(script, cases));
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        const std::vector<double> &r = cases[i];
        vect3 q[4];
        for (int k = 0; k < 4; k++)
            q[k] = {r[2 * k], r[2 * k + 1], 0.25};
        line3 l{{r[8], r[9], 0.25}, {r[10], r[11], 0}};
        ASSERT_EQ(out[i][0], 2) << i;
        double t0, t1;
        ASSERT_EQ(line_quad_interval(&l, q, &t0, &t1), NUM_OK) << i;
        EXPECT_NEAR(t0, out[i][1], 1e-9) << i;
        EXPECT_NEAR(t1, out[i][2], 1e-9) << i;
        /* The planar form flattens both the line and the corners. */
        vect3 lifted[4];
        for (int k = 0; k < 4; k++)
            lifted[k] = {q[k].x, q[k].y, 5.0 * k};
        line3 l2{{r[8], r[9], -3}, {r[10], r[11], 0}};
        double u0, u1;
        ASSERT_EQ(line_quad_interval_2d(&l2, lifted, &u0, &u1), NUM_OK);
        EXPECT_EQ(l2.p.z, 0);
        EXPECT_NEAR(u0, t0, 1e-12);
        EXPECT_NEAR(u1, t1, 1e-12);
    }
}

TEST(LineQuadInterval, MissesAndCollapsedEdges)
{
    const vect3 square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    line3 miss{{-1, 3, 0}, {1, 0, 0}};
    double t0 = 99, t1 = 99;
    EXPECT_EQ(line_quad_interval(&miss, square, &t0, &t1), NUM_NO_INTERSECTION);
    EXPECT_EQ(t0, 99);
    /* A triangle as a quadrilateral with a repeated corner: the line crosses
    ** the edges before and after the collapsed one, and passes the repeated
    ** corner at t = 2.9, which must not count as a crossing. */
    const vect3 tri[4] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 4, 0}};
    line3 l{{-1, 0.5, 0}, {0.8, 0.6, 0}};
    ASSERT_EQ(line_quad_interval(&l, tri, &t0, &t1), NUM_OK);
    EXPECT_NEAR(t0, 1.25, 1e-12);
    EXPECT_NEAR(t1, 4.5 / 1.4, 1e-12);
}

TEST(LineSplitsRect2d, Table)
{
    const double lo[2] = {0, 0}, hi[2] = {2, 1};
    struct Case {
        const char *name;
        line3 line;
        double h;
        int result;
    } cases[] = {
        {"through the middle", {{1, -5, 0}, {0, 1, 0}}, 0, 1},
        {"all corners on one side", {{3, 0, 0}, {0, 1, 0}}, 0, 0},
        {"all corners on the other side", {{3, 0, 0}, {0, -1, 0}}, 0, 0},
        /* Through (2, 1) only: the corner counts with the right-hand side. */
        {"through a corner, rest on the left", {{2, 1, 0}, {-1, 1, 0}}, 0, 1},
        {"through a corner, rest on the right", {{2, 1, 0}, {1, -1, 0}}, 0, 0},
        {"through two corners", {{0, 0, 0}, {2, 1, 0}}, 0, 1},
        {"zero direction", {{1, 0.5, 0}, {0, 0, 0}}, 0, 0},
        {"zero direction, grown", {{1, 0.5, 0}, {0, 0, 0}}, 1, 0},
        {"just missed", {{2.25, 0, 0}, {0, 1, 0}}, 0, 0},
        {"just missed, grown over it", {{2.25, 0, 0}, {0, 1, 0}}, 0.5, 1},
        {"z ignored", {{1, 0.5, 9}, {1, 1, 5}}, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(line_splits_rect_2d(&c.line, lo, hi, c.h), c.result) << c.name;
}

} // namespace

namespace {

/* The line parameters skip the division by a first pivot of 1 when no rows
** exchange; across the exchange boundary |c| = 1, at c = 0 and for
** tolerances at and above 1 they must still give what the solver gives. */
TEST(TwoLines, ParametersSolveAsTheSolver)
{
    const double above1 = std::nextafter(1.0, 2.0), below1 = std::nextafter(1.0, 0.0);
    const double cs[] = {0.0, -0.0, 1e-300, 0.25, -0.75, below1, 1.0, -1.0, above1, -above1, 3.0, std::nan("")};
    const double tols[] = {0.0001, 0.5, 1.0, 2.0};
    std::mt19937_64 rng(4192);
    std::uniform_real_distribution<double> u(-5, 5);
    for (double c : cs)
        for (double tol : tols)
            for (int k = 0; k < 4; k++) {
                const line3 l1{{u(rng), u(rng), u(rng)}, {1, 0, 0}}, l2{{u(rng), u(rng), u(rng)}, {c, 0, 0}};
                const vect3 w{l2.p.x - l1.p.x, l2.p.y - l1.p.y, l2.p.z - l1.p.z};
                double a[4] = {1, -c, c, -1}, b[2] = {dot_vect(&l1.d, &w), dot_vect(&l2.d, &w)};
                const int want = solve_linear_system_tol(2, a, b, tol);
                double t1 = 9, t2 = 9;
                ASSERT_EQ(closest_line_params_tol(&l1, &l2, &t1, &t2, tol), want) << c << " " << tol;
                if (want == 0) {
                    EXPECT_TRUE(numtest::sameBits(t1, b[0])) << c << " " << tol;
                    EXPECT_TRUE(numtest::sameBits(t2, b[1])) << c << " " << tol;
                } else {
                    EXPECT_EQ(t1, 9);
                    EXPECT_EQ(t2, 9);
                }
            }
}

} // namespace
