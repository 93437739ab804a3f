/*
** Closest points and distances: the point-segment and segment-segment
** queries against exact rational minima in Python on dyadic inputs, the
** polyline searches against brute force and dense sampling, and the edge
** cases as tables.
*/
#include "numerics/numclosest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

double dyadic(std::mt19937_64 &rng, int range)
{
    return (double)std::uniform_int_distribution<int>(-256 * range, 256 * range)(rng) / 256;
}

vect3 dyadicVect(std::mt19937_64 &rng, int range)
{
    return {dyadic(rng, range), dyadic(rng, range), dyadic(rng, range)};
}

void pushVects(std::vector<double> &row, std::initializer_list<vect3> vs)
{
    for (const vect3 &v : vs) {
        row.push_back(v.x);
        row.push_back(v.y);
        row.push_back(v.z);
    }
}

vect3 vectAt(const std::vector<double> &row, int i) { return {row[3 * i], row[3 * i + 1], row[3 * i + 2]}; }

bool nearRel(double got, double want, double rel) { return std::fabs(got - want) <= rel * std::fabs(want) + 1e-300; }

/* Exact minima of |P - A - t(B - A)|^2 over t in [0, 1] (and in the plane),
** and of |A0 + s(A1 - A0) - B0 - t(B1 - B0)|^2 over the unit square: the
** interior critical point when it lies inside, else the best of the four
** clamped edges. */
const char *kRationalMinima = "def seg_point(p, a, b):\n"
                              "    d = [y - x for x, y in zip(a, b)]\n"
                              "    w = [y - x for x, y in zip(a, p)]\n"
                              "    c = sum(x * x for x in d)\n"
                              "    t = min(max(sum(x * y for x, y in zip(d, w)) / c, 0), 1) if c else Fraction(0)\n"
                              "    return sum((x - t * y) ** 2 for x, y in zip(w, d)), t\n"
                              "def clamp(x): return min(max(x, Fraction(0)), Fraction(1))\n"
                              "def seg_seg(a0, a1, b0, b1):\n"
                              "    d1 = [y - x for x, y in zip(a0, a1)]\n"
                              "    d2 = [y - x for x, y in zip(b0, b1)]\n"
                              "    r = [x - y for x, y in zip(a0, b0)]\n"
                              "    a, b, e = dot(d1, d1), dot(d1, d2), dot(d2, d2)\n"
                              "    c, f = dot(d1, r), dot(d2, r)\n"
                              "    q = lambda s, t: sum((x + s * y - t * z) ** 2 for x, y, z in zip(r, d1, d2))\n"
                              "    det = a * e - b * b\n"
                              "    if det:\n"
                              "        s, t = (b * f - c * e) / det, (a * f - b * c) / det\n"
                              "        if 0 <= s <= 1 and 0 <= t <= 1: return q(s, t), s, t, det / (a * e)\n"
                              "    cands = [(0, clamp(f / e)), (1, clamp((f + b) / e)),\n"
                              "             (clamp(-c / a), 0), (clamp((b - c) / a), 1)]\n"
                              "    v, s, t = min((q(s, t), s, t) for s, t in cands)\n"
                              "    return v, s, t, det / (a * e)\n";

TEST(PointSegment, AgainstRationalMinima)
{
    std::mt19937_64 rng(18132);
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 400; i++) {
        std::vector<double> row;
        vect3 a = dyadicVect(rng, 4), b = dyadicVect(rng, 4), p = dyadicVect(rng, 6);
        if (i % 10 == 0)
            b = a; /* a point */
        pushVects(row, {p, a, b});
        cases.push_back(row);
    }
    std::string script = std::string(numtest::pythonPrelude()) + kRationalMinima +
                         "for r in rows():\n"
                         "    p, a, b = [[Fraction(x) for x in r[i:i+3]] for i in (0, 3, 6)]\n"
                         "    v, t = seg_point(p, a, b)\n"
                         "    v2, t2 = seg_point(p[:2], a[:2], b[:2])\n"
                         "    print(float(v).hex(), float(t).hex(), float(v2).hex(), float(t2).hex())\n";
    std::vector<std::vector<double>> out = numtest::doubleRows(numtest::pythonOver(script, cases));
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        vect3 p = vectAt(cases[i], 0), a = vectAt(cases[i], 1), b = vectAt(cases[i], 2);
        vect3 foot;
        double t = -1;
        double d2 = point_segment_dist2_param(&p, &a, &b, &foot, &t);
        EXPECT_TRUE(nearRel(d2, out[i][0], 1e-12)) << i << ": " << d2 << " vs " << out[i][0];
        EXPECT_NEAR(t, out[i][1], 1e-15) << i;
        EXPECT_TRUE(numtest::sameBits(point_segment_dist2(&p, &a, &b, nullptr), d2)) << i;
        EXPECT_TRUE(numtest::sameBits(point_segment_distance(&p, &a, &b), std::sqrt(d2))) << i;
        EXPECT_DOUBLE_EQ(dist_sq_vect(&p, &foot), d2);
        /* The planar form reads x and y of the same 24-byte points. */
        double f2[2];
        double e2 = closest_point_on_segment_2d(&p.x, &a.x, &b.x, f2);
        EXPECT_TRUE(nearRel(e2, out[i][2], 1e-12)) << i << ": " << e2 << " vs " << out[i][2];
        EXPECT_NEAR(f2[0], a.x + out[i][3] * (b.x - a.x), 1e-14) << i;
        EXPECT_NEAR(f2[1], a.y + out[i][3] * (b.y - a.y), 1e-14) << i;
        EXPECT_TRUE(numtest::sameBits(distance_to_segment_2d(&p.x, &a.x, &b.x, nullptr), std::sqrt(e2))) << i;
    }
}

TEST(SegmentSegment, AgainstRationalMinima)
{
    std::mt19937_64 rng(4563);
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 600; i++) {
        std::vector<double> row;
        vect3 a0 = dyadicVect(rng, 4), a1 = dyadicVect(rng, 4), b0 = dyadicVect(rng, 4), b1 = dyadicVect(rng, 4);
        pushVects(row, {a0, a1, b0, b1});
        cases.push_back(row);
    }
    std::string script = std::string(numtest::pythonPrelude()) + kRationalMinima +
                         "for r in rows():\n"
                         "    v, s, t, sin2 = seg_seg(*[[Fraction(x) for x in r[i:i+3]] for i in (0, 3, 6, 9)])\n"
                         "    print(float(v).hex(), float(s).hex(), float(t).hex(), float(sin2).hex())\n";
    std::vector<std::vector<double>> out = numtest::doubleRows(numtest::pythonOver(script, cases));
    ASSERT_EQ(out.size(), cases.size());
    int checked = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        vect3 a0 = vectAt(cases[i], 0), a1 = vectAt(cases[i], 1), b0 = vectAt(cases[i], 2), b1 = vectAt(cases[i], 3);
        /* Within 1e-4 in sin^2 of parallel the routine takes the middle of
        ** the overlap instead; checked in the table. */
        if (out[i][3] < 2e-4)
            continue;
        checked++;
        double s, t;
        vect3 pa, pb;
        int parallel = -1;
        double d2 = segment_segment_dist2(&a0, &a1, &b0, &b1, &s, &t, &pa, &pb, &parallel);
        EXPECT_TRUE(nearRel(d2, out[i][0], 1e-12)) << i << ": " << d2 << " vs " << out[i][0];
        EXPECT_EQ(parallel, 0);
        /* The minimum is unique; its place is as well conditioned as the
        ** angle lets it be. */
        double tol = 1e-13 / out[i][3];
        EXPECT_NEAR(s, out[i][1], tol) << i;
        EXPECT_NEAR(t, out[i][2], tol) << i;
        EXPECT_NEAR(dist_sq_vect(&pa, &pb), d2, 1e-14 * (1 + d2)) << i;
        EXPECT_TRUE(numtest::sameBits(
            segment_segment_distance(&a0, &a1, &b0, &b1, nullptr, nullptr, nullptr, nullptr, nullptr), std::sqrt(d2)))
            << i;
    }
    EXPECT_GT(checked, 500);
}

TEST(Distances, EdgeCases)
{
    const vect3 o{0, 0, 0}, x{1, 0, 0}, x2{2, 0, 0};
    vect3 foot;
    double t;
    /* Beyond the end: class 2 at the end point. */
    const vect3 beyond{3, 1, 0};
    EXPECT_EQ(project_point_on_segment(&beyond, &o, &x, 0, &foot, &t), NUM_SEG_END);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(foot.x, 1);
    EXPECT_EQ(project_point_on_segment(&beyond, &o, &x, 1, &foot, &t), NUM_SEG_INSIDE);
    EXPECT_EQ(t, 3);
    EXPECT_DOUBLE_EQ(point_line_dist2_param(&beyond, &o, &x, nullptr, &t), 1);
    /* A zero-length segment: class 1 at its start, whatever the point. */
    const vect3 tiny{1e-10, 0, 0};
    for (const vect3 &p : {beyond, x, vect3{-4, 2, 1}}) {
        EXPECT_EQ(project_point_on_segment(&p, &o, &o, 0, &foot, &t), NUM_SEG_START);
        EXPECT_EQ(project_point_on_segment(&p, &o, &tiny, 1, &foot, &t), NUM_SEG_START);
        EXPECT_EQ(foot.x, 0);
        EXPECT_EQ(t, 0);
    }
    EXPECT_DOUBLE_EQ(point_segment_distance_pt(&beyond, &o, &x, &foot), std::sqrt(5.0));

    /* Parallel overlapping segments: the middle of the overlap [1, 2]. */
    const vect3 a0{0, 0, 0}, a1{2, 0, 0}, b0{1, 1, 0}, b1{3, 1, 0}, b0r{3, 1, 0}, b1r{1, 1, 0};
    double s;
    vect3 pa, pb;
    int parallel;
    EXPECT_DOUBLE_EQ(segment_segment_dist2(&a0, &a1, &b0, &b1, &s, &t, &pa, &pb, &parallel), 1);
    EXPECT_EQ(parallel, 1);
    EXPECT_DOUBLE_EQ(pa.x, 1.5);
    EXPECT_DOUBLE_EQ(pb.x, 1.5);
    EXPECT_DOUBLE_EQ(s, 0.75);
    EXPECT_DOUBLE_EQ(t, 0.25);
    /* The same with the first segment reversed. */
    EXPECT_DOUBLE_EQ(segment_segment_dist2(&a1, &a0, &b0r, &b1r, &s, &t, &pa, &pb, &parallel), 1);
    EXPECT_DOUBLE_EQ(pa.x, 1.5);
    EXPECT_DOUBLE_EQ(s, 0.25);
    EXPECT_DOUBLE_EQ(t, 0.75);
    /* Disjoint collinear segments: the two nearest ends, either order. */
    const vect3 c0{5, 0, 0}, c1{7, 0, 0};
    EXPECT_DOUBLE_EQ(segment_segment_dist2(&a0, &a1, &c0, &c1, &s, &t, &pa, &pb, &parallel), 9);
    EXPECT_EQ(parallel, 1);
    EXPECT_EQ(pa.x, 2);
    EXPECT_EQ(pb.x, 5);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(t, 0);
    EXPECT_DOUBLE_EQ(segment_segment_dist2(&c1, &c0, &a0, &a1, &s, &t, &pa, &pb, &parallel), 9);
    EXPECT_EQ(pa.x, 5);
    EXPECT_EQ(pb.x, 2);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(t, 1);
    /* Crossing segments: distance 0 with both fractions inside. */
    const vect3 d0{1, -1, 0}, d1{1, 3, 0};
    EXPECT_EQ(segment_segment_dist2(&a0, &a1, &d0, &d1, &s, &t, &pa, &pb, &parallel), 0);
    EXPECT_EQ(parallel, 0);
    EXPECT_DOUBLE_EQ(s, 0.5);
    EXPECT_DOUBLE_EQ(t, 0.25);
    /* A short segment stands for its midpoint. */
    const vect3 e0{1, 2, 0}, e1{1 + 1e-10, 2, 0};
    EXPECT_NEAR(segment_segment_dist2(&e0, &e1, &a0, &a1, &s, &t, &pa, &pb, &parallel), 4, 1e-15);
    EXPECT_EQ(s, 0.5);
    EXPECT_NEAR(t, 0.5, 1e-10);
    EXPECT_NEAR(segment_segment_dist2(&a0, &a1, &e0, &e1, &s, &t, &pa, &pb, &parallel), 4, 1e-15);
    EXPECT_EQ(t, 0.5);
    EXPECT_NEAR(s, 0.5, 1e-10);

    /* Lines. */
    const vect3 up{0, 2, 0}, z{0, 0, 1};
    EXPECT_DOUBLE_EQ(line_line_distance(&o, &x, &up, &x2), 2) << "parallel lines 2 apart";
    const vect3 far{0, 0, 3};
    EXPECT_DOUBLE_EQ(line_line_distance(&o, &x, &far, &up), 3) << "skew";
    /* Coinciding lines far from their points: |w|^2 - a^2 rounds to either
    ** side of zero, and below it must not give NaN. */
    const vect3 dq{1, 3, 0};
    for (double k : {1e7 + 1, 1e7 + 3, 12345678.9, 3e7 + 0.1}) {
        const vect3 q1{k, 3 * k, 0};
        double d = line_line_distance(&q1, &dq, &o, &dq);
        EXPECT_FALSE(std::isnan(d)) << k;
        EXPECT_LT(d, 2) << k;
    }
    double dist;
    const vect3 q{5, 3, 4};
    EXPECT_EQ(point_line_distance(&x2, &o, &q, &dist), 0);
    EXPECT_DOUBLE_EQ(dist, 5);
    EXPECT_EQ(point_line_distance(&tiny, &o, &q, &dist), NUM_TOO_SHORT);
    EXPECT_DOUBLE_EQ(dist, std::sqrt(50.0));
    point_plane_or_line_distance(&x, &o, &up, &q, &dist);
    EXPECT_DOUBLE_EQ(dist, 4) << "signed distance from the x-y plane";
    point_plane_or_line_distance(&up, &o, &x, &q, &dist);
    EXPECT_DOUBLE_EQ(dist, -4);
    point_plane_or_line_distance(&x, &o, &x2, &q, &dist);
    EXPECT_DOUBLE_EQ(dist, 5) << "parallel spans: distance from the line";
    double dir[2] = {0, 4}, q2d[2] = {3, 7}, p2d[2] = {1, 1};
    EXPECT_EQ(point_line_distance_2d(q2d, p2d, dir, &dist), 0);
    EXPECT_DOUBLE_EQ(dist, 2);
    EXPECT_EQ(dir[1], 1) << "left normalised";
    double small[2] = {1e-10, 0};
    dist = -1;
    EXPECT_EQ(point_line_distance_2d(q2d, p2d, small, &dist), NUM_TOO_SHORT);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(dist, -1);
    EXPECT_DOUBLE_EQ(vector_length_or_one(&q), std::sqrt(50.0));
    EXPECT_EQ(vector_length_or_one(nullptr), 1);
    EXPECT_DOUBLE_EQ(vector_length_or_one(&z), 1);
}

TEST(MatchSegmentEnds, Table)
{
    struct Case {
        const char *name;
        vect3 p0, p1, q0, q1;
        double tol;
        int result;
    } cases[] = {
        {"same", {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, 1e-6, 1},
        {"reversed", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, 1e-6, -1},
        {"within tol", {0, 0, 0}, {1, 0, 0}, {0, 1e-7, 0}, {1, -1e-7, 0}, 1e-6, 1},
        {"ends farther than tol", {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1.1, 0, 0}, 0.05, 0},
        {"both ends at one end of q", {0, 0, 0}, {0.01, 0, 0}, {0, 0, 0}, {5, 0, 0}, 0.05, 0},
        /* Both ends nearest q0, and only one of them also fits q1: it moves. */
        {"short, p1 moves", {0, 0, 0}, {0.01, 0, 0}, {0.008, 0, 0}, {0.055, 0, 0}, 0.05, 1},
        {"short, p0 moves", {0.01, 0, 0}, {0, 0, 0}, {0.008, 0, 0}, {0.055, 0, 0}, 0.05, -1},
        /* Both ends nearest one end of q and both fit the other: the
        ** directions decide. */
        {"tiny, same direction", {0, 0, 0}, {0.01, 0, 0}, {0.004, 0, 0}, {0.02, 0, 0}, 0.1, 1},
        {"tiny, reversed", {0, 0, 0}, {0.01, 0, 0}, {0.02, 0, 0}, {0.004, 0, 0}, 0.1, -1},
    };
    for (const Case &c : cases) {
        const vect3 *p[2] = {&c.p0, &c.p1}, *q[2] = {&c.q0, &c.q1};
        EXPECT_EQ(match_segment_ends(p, q, c.tol), c.result) << c.name;
    }
}

TEST(Polyline, ClosestSegmentAgainstBruteForce)
{
    std::mt19937_64 rng(2200);
    std::uniform_real_distribution<double> u(-5, 5);
    for (int i = 0; i < 300; i++) {
        int n = 2 + i % 9;
        std::vector<vect3> pts(n);
        for (vect3 &v : pts)
            v = {u(rng), u(rng), u(rng) / 4};
        vect3 p{u(rng), u(rng), u(rng)};
        double best = INFINITY;
        for (int k = 1; k < n; k++)
            best = std::min(best, point_segment_dist2(&p, &pts[k - 1], &pts[k], nullptr));
        int seg = -1;
        double t = -1;
        double d2 = point_polyline_dist2(&p, pts.data(), n, 0, &seg, &t);
        EXPECT_TRUE(numtest::sameBits(d2, best)) << i;
        ASSERT_TRUE(seg >= 0 && seg < n - 1) << i;
        vect3 at;
        lin_comb_vect(1 - t, &pts[seg], t, &pts[seg + 1], &at);
        EXPECT_NEAR(dist_sq_vect(&p, &at), d2, 1e-12 * (1 + d2)) << i;
    }
}

TEST(Polyline, EdgeCases)
{
    /* A V: P outside the corner reports the corner as the start of the
    ** second segment. */
    const vect3 v[3] = {{-1, 1, 0}, {0, 0, 0}, {1, 1, 0}};
    const vect3 below{0, -1, 0};
    int seg;
    double t;
    EXPECT_DOUBLE_EQ(point_polyline_dist2(&below, v, 3, 0, &seg, &t), 1);
    EXPECT_EQ(seg, 1);
    EXPECT_EQ(t, 0);
    /* Before the start: with extend the distance to the first line. */
    const vect3 line[3] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
    const vect3 before{-2, 1, 0};
    EXPECT_DOUBLE_EQ(point_polyline_dist2(&before, line, 3, 0, &seg, &t), 5);
    EXPECT_EQ(t, 0);
    EXPECT_DOUBLE_EQ(point_polyline_dist2(&before, line, 3, 1, &seg, &t), 1);
    EXPECT_EQ(seg, 0);
    EXPECT_DOUBLE_EQ(t, -2);
    /* Past the end likewise. */
    const vect3 after{4, 1, 0};
    EXPECT_DOUBLE_EQ(point_polyline_dist2(&after, line, 3, 1, &seg, &t), 2);
    EXPECT_EQ(seg, 1);
    EXPECT_DOUBLE_EQ(t, 2);
    /* Ties keep the earlier segment. */
    const vect3 sq[5] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}};
    const vect3 centre{1, 1, 0};
    EXPECT_DOUBLE_EQ(point_polyline_dist2(&centre, sq, 5, 0, &seg, &t), 1);
    EXPECT_EQ(seg, 0);
    /* Fewer than two points. */
    seg = 9;
    t = 9;
    EXPECT_EQ(point_polyline_dist2(&centre, sq, 1, 1, &seg, &t), 0);
    EXPECT_EQ(seg, 0);
    EXPECT_EQ(t, 0);
}

/* The distance from p at position u along the polyline (segment floor(u) + 1
** at fraction u - floor(u)). */
double distanceAlong(const vect3 &p, const std::vector<vect3> &pts, double u)
{
    int k = std::min((int)std::floor(u), (int)pts.size() - 2);
    vect3 at;
    lin_comb_vect(1 - (u - k), &pts[k], u - k, &pts[k + 1], &at);
    return dist_vect(&p, &at);
}

/* Zigzags: every listed point is a local minimum of the distance along the
** polyline, and every local minimum that dense sampling finds is listed. */
TEST(Polyline, LocalClosestPointsOfAZigzag)
{
    std::mt19937_64 rng(2201);
    std::uniform_real_distribution<double> u(-1, 1);
    int *segs = nullptr;
    double *params = nullptr;
    const int steps = 400;
    for (int i = 0; i < 100; i++) {
        int n = 3 + i % 6;
        std::vector<vect3> pts(n);
        for (int k = 0; k < n; k++)
            pts[k] = {k + 0.3 * u(rng), (k % 2 ? 1.5 : -1.5) + 0.5 * u(rng), 0.2 * u(rng)};
        vect3 p{(n - 1) * (0.5 + 0.7 * u(rng)), 3 * u(rng), 0.5 * u(rng)};
        int count = point_polyline_local_closest(&p, pts.data(), n, 0, &segs, &params);
        ASSERT_EQ(xar_count(&segs), count);
        ASSERT_EQ(xar_count(&params), count);
        std::vector<double> listed;
        for (int e = 0; e < count; e++) {
            ASSERT_TRUE(segs[e] >= 1 && segs[e] <= n - 1) << i;
            ASSERT_TRUE(params[e] >= 0 && params[e] <= 1) << i;
            double at = segs[e] - 1 + params[e];
            listed.push_back(at);
            double f = distanceAlong(p, pts, at);
            for (double du : {-1e-4, 1e-4}) {
                if (at + du >= 0 && at + du <= n - 1) {
                    EXPECT_LE(f, distanceAlong(p, pts, at + du) + 1e-12) << i << " entry " << e;
                }
            }
        }
        std::vector<double> f((n - 1) * steps + 1);
        for (size_t k = 0; k < f.size(); k++)
            f[k] = distanceAlong(p, pts, (double)k / steps);
        for (size_t k = 0; k < f.size(); k++) {
            bool minimum = (k == 0 || f[k] < f[k - 1]) && (k + 1 == f.size() || f[k] < f[k + 1]);
            if (!minimum)
                continue;
            double at = (double)k / steps;
            bool seen = false;
            for (double l : listed)
                seen = seen || std::fabs(l - at) <= 1.0 / steps;
            EXPECT_TRUE(seen) << i << ": local minimum at " << at << " not listed";
        }
    }
    xar_free(&segs);
    xar_free(&params);
}

TEST(Polyline, LocalClosestPointsTable)
{
    int *segs = nullptr;
    double *params = nullptr;
    struct Case {
        const char *name;
        std::vector<vect3> pts;
        vect3 p;
        int extend;
        std::vector<int> segs;
        std::vector<double> params;
    } cases[] = {
        /* Clamped before the second and past the third segment: the vertex
        ** between the first two and the end, not the vertex between them. */
        {"zigzag from above", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, {1.5, 10, 0}, 0, {2, 3}, {0, 1}},
        {"both end segments inside", {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}, {1, 1, 0}, 0, {1}, {0.5}},
        /* A vertex, and an interior minimum of the last segment, which the
        ** vertex (4, 0) between them must not replace. */
        {"vertex and last interior", {{0, 0, 0}, {2, 2, 0}, {4, 0, 0}, {6, 2, 0}}, {3, 3, 0}, 0, {2, 3}, {0, 0.5}},
        {"the vertex of a V", {{-1, 1, 0}, {0, 0, 0}, {1, 1, 0}}, {0, -1, 0}, 0, {2}, {0}},
        {"one segment", {{0, 0, 0}, {4, 0, 0}}, {1, 1, 0}, 0, {1}, {0.25}},
        {"before the start, extended", {{0, 0, 0}, {1, 0, 0}, {1, 5, 0}}, {-2, -1, 0}, 1, {1}, {-2}},
        {"past the end, extended", {{0, 0, 0}, {1, 0, 0}, {1, 5, 0}}, {2, 7, 0}, 1, {2}, {1.4}},
        {"past the end, not extended", {{0, 0, 0}, {1, 0, 0}, {1, 5, 0}}, {2, 7, 0}, 0, {2}, {1}},
    };
    for (const Case &c : cases) {
        int count = point_polyline_local_closest(&c.p, c.pts.data(), (int)c.pts.size(), c.extend, &segs, &params);
        ASSERT_EQ(count, (int)c.segs.size()) << c.name;
        for (int e = 0; e < count; e++) {
            EXPECT_EQ(segs[e], c.segs[e]) << c.name;
            EXPECT_DOUBLE_EQ(params[e], c.params[e]) << c.name;
        }
    }
    xar_free(&segs);
    xar_free(&params);
}

} // namespace

namespace {

/* Which case a pair falls in at the bounds the case reads: the length floor
** 1e-9 at either end of the interior, and fractions about 1e-4 from an end,
** where a shortcut deciding the case early would have to agree with the
** full computation. The first segment runs along x from the origin, the
** second along y at x = xb, z = 1, so the lines' closest points lie at xb
** and at the fraction tl of the second segment. */
TEST(SegmentSegment, CaseAtTheBoundsOfTheInterior)
{
    struct Case {
        double len1, xb, len2, tl;
        double s, t; /* wanted; 0 and 1 exactly for a snapped or clamped end */
    } cases[] = {
        {1, 0.3, 2, 0.25, 0.3, 0.25},
        {1, 5e-10, 2, 0.25, 0, 0.25},   /* within the floor of the start: snapped */
        {1, 2e-9, 2, 0.25, 2e-9, 0.25}, /* beyond it: interior */
        {1, 1 - 5e-10, 2, 0.25, 1, 0.25},
        {1, 1 - 2e-9, 2, 0.25, 1 - 2e-9, 0.25},
        {1, 1e-4, 2, 0.25, 1e-4, 0.25},
        {1, 1e-4 * (1 - 1e-9), 2, 0.25, 1e-4 * (1 - 1e-9), 0.25},
        {1, 1 - 1e-4, 2, 1 - 1e-4, 1 - 1e-4, 1 - 1e-4},
        {1, -1e-4, 2, 0.25, 0, 0.25},
        {1, 1 + 1e-4, 2, 1e-4, 1, 1e-4},
        {1000, 5e-10, 2, 0.25, 0, 0.25}, /* the floor is a length, not a fraction */
        {1000, 2e-9, 2, 0.25, 2e-12, 0.25},
        {1000, 0.1, 2, 0.25, 1e-4, 0.25},
        {1000, 999.9, 2, 0.5, 0.9999, 0.5},
        {1, 0.3, 2, 1.2, 0.3, 1}, /* the second clamps to its end, the first projects */
        {1, 1.5, 2, -0.5, 1, 0},  /* both outside */
    };
    for (const Case &c : cases) {
        const vect3 a0{0, 0, 0}, a1{c.len1, 0, 0}, b0{c.xb, -c.tl * c.len2, 1}, b1{c.xb, (1 - c.tl) * c.len2, 1};
        double s = -1, t = -1;
        vect3 pa, pb;
        int parallel = -1;
        const double d2 = segment_segment_dist2(&a0, &a1, &b0, &b1, &s, &t, &pa, &pb, &parallel);
        EXPECT_EQ(parallel, 0) << c.xb;
        if (c.s == 0 || c.s == 1)
            EXPECT_EQ(s, c.s) << c.len1 << " " << c.xb;
        else
            EXPECT_NEAR(s, c.s, 1e-15) << c.len1 << " " << c.xb;
        if (c.t == 0 || c.t == 1)
            EXPECT_EQ(t, c.t) << c.xb;
        else
            EXPECT_NEAR(t, c.t, 1e-15) << c.xb;
        const double dx = c.xb - c.s * c.len1, dy = (c.t - c.tl) * c.len2;
        EXPECT_NEAR(d2, 1 + dx * dx + dy * dy, 1e-15) << c.len1 << " " << c.xb;
        EXPECT_EQ(dist_sq_vect(&pa, &pb), d2);
    }
}

/* The segment pair takes both lengths at once; they must stay overflow-safe
** and match the single length routine, zero and infinite components too. */
TEST(SegmentSegment, LengthsOfHugeAndDegenerateDirections)
{
    struct Case {
        vect3 a0, a1, b0, b1;
        double s, t, dist2;
        int parallel;
    } cases[] = {
        /* Crossing diagonals whose squared lengths overflow. */
        {{-1e160, -1e160, 0}, {1e160, 1e160, 0}, {-1e160, 1e160, 0}, {1e160, -1e160, 0}, 0.5, 0.5, 0, 0},
        /* Along one axis each: zero components. */
        {{-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1}, 0.5, 0.5, 1, 0},
        /* A point-like first segment stands for its midpoint. */
        {{0, 0, 2}, {0, 0, 2}, {-1, 0, 0}, {1, 0, 0}, 0.5, 0.5, 4, 0},
    };
    for (const Case &c : cases) {
        double s = -1, t = -1;
        vect3 pa, pb;
        int parallel = -1;
        /* Relative to the scale: the points are rounded at 1e160. */
        const double scale = std::max(1.0, std::fabs(c.a0.x));
        const double d = segment_segment_dist2(&c.a0, &c.a1, &c.b0, &c.b1, &s, &t, &pa, &pb, &parallel);
        EXPECT_NEAR(std::sqrt(d) / scale, std::sqrt(c.dist2) / scale, 1e-12);
        EXPECT_NEAR(s, c.s, 1e-12);
        EXPECT_NEAR(t, c.t, 1e-12);
        EXPECT_EQ(parallel, c.parallel);
    }
    /* An infinite end gives no finite answer, but no crash either, and the
    ** same as the single length routine would lead to. */
    const vect3 a0{0, 0, 0}, a1{INFINITY, 0, 0}, b0{0, 1, 0}, b1{1, 1, 0};
    double s, t;
    const double d = segment_segment_dist2(&a0, &a1, &b0, &b1, &s, &t, nullptr, nullptr, nullptr);
    EXPECT_FALSE(std::isfinite(d) && std::isfinite(s) && std::isfinite(t) && s > 0 && s < 1);
}

} // namespace
