/*
** Polyline loops: the figure-eight and its variants, closing rules, bad
** inputs, and random polylines whose loops must come out closed and free of
** crossings; the two segment tests as tables.
*/
#include "numerics/numpolyloop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "tests/numerics/numlinalg_testutil.h"

namespace {

vect3 *makePolyline(const std::vector<vect3> &pts)
{
    vect3 *p = (vect3 *)xar_alloc(0, sizeof(vect3), 3);
    if (!pts.empty())
        xar_append(&p, (int)pts.size(), pts.data());
    return p;
}

std::vector<std::vector<vect3>> takeLoops(vect3 **loops)
{
    std::vector<std::vector<vect3>> out;
    for (int i = 0; i < xar_count(&loops); i++) {
        vect3 *l = loops[i];
        out.emplace_back(l, l + xar_count(&l));
        xar_free(&l);
    }
    xar_free(&loops);
    return out;
}

bool same(const vect3 &a, const vect3 &b, double tol = 1e-12)
{
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

TEST(PolylineLoops, FigureEightSplitsAtTheCrossing)
{
    /* The crossing found between segments 0 and 2, and between 1 and the
    ** closing segment. */
    const std::vector<std::vector<vect3>> shapes = {
        {{0, 0, 0}, {1, 1, 2}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}},
    };
    for (const auto &shape : shapes) {
        vect3 *poly = makePolyline(shape);
        vect3 **loops = nullptr;
        ASSERT_EQ(extract_polyline_loops(&poly, &loops), 2);
        EXPECT_EQ(xar_count(&poly), 5) << "closed in place";
        auto got = takeLoops(loops);
        ASSERT_EQ(got.size(), 2u);
        for (const auto &l : got) {
            ASSERT_GE(l.size(), 4u);
            EXPECT_TRUE(same(l.front(), l.back()));
        }
        const vect3 &x = got[1].front();
        EXPECT_NEAR(x.x, 0.5, 1e-15);
        EXPECT_NEAR(x.y, 0.5, 1e-15);
        EXPECT_EQ(got[0].size() + got[1].size(), 8u);
        xar_free(&poly);
    }
    /* z follows the first segment at the crossing. */
    vect3 *poly = makePolyline(shapes[0]);
    vect3 **loops = nullptr;
    extract_polyline_loops(&poly, &loops);
    auto got = takeLoops(loops);
    EXPECT_NEAR(got[1].front().z, 1.0, 1e-15);
    xar_free(&poly);
}

TEST(PolylineLoops, ClosingComparesXAndYOnly)
{
    vect3 *poly = makePolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 3}});
    vect3 **loops = nullptr;
    EXPECT_EQ(extract_polyline_loops(&poly, &loops), 1);
    EXPECT_EQ(xar_count(&poly), 4);
    auto got = takeLoops(loops);
    EXPECT_EQ(got[0].size(), 4u);
    xar_free(&poly);
    /* 2e-9 apart in y: a point is added. */
    poly = makePolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 2e-9, 0}});
    loops = nullptr;
    EXPECT_EQ(extract_polyline_loops(&poly, &loops), 1);
    EXPECT_EQ(xar_count(&poly), 5);
    takeLoops(loops);
    xar_free(&poly);
}

class PolylineReports : public numtest::TraceTest {};

TEST_F(PolylineReports, BadInputsAreReported)
{
    dbg_enable_reporters(1);
    dbg_set_crash_on_error(0);
    set_run_mode(1);
    vect3 *poly = makePolyline({{0, 0, 0}, {1, 0, 0}});
    vect3 *empty = makePolyline({});
    vect3 *none = nullptr;
    vect3 **loops = nullptr;
    EXPECT_EQ(extract_polyline_loops(&poly, nullptr), 0);
    EXPECT_EQ(extract_polyline_loops(&empty, &loops), 0);
    EXPECT_EQ(extract_polyline_loops(&none, &loops), 0);
    EXPECT_EQ(extract_polyline_loops(nullptr, &loops), 0);
    EXPECT_EQ(loops, nullptr);
    const std::string out = capture.take();
    size_t hits = 0;
    for (size_t at = 0; (at = out.find("extract_polyline_loops:  bad inputs\n", at)) != std::string::npos; at++)
        hits++;
    EXPECT_EQ(hits, 4u) << out;
    xar_free(&poly);
    xar_free(&empty);
}

/* Random self-crossing polylines: every loop comes out closed, no two of
** its non-adjacent segments meet, and no point is lost. */
TEST(PolylineLoops, RandomPolylinesGiveSimpleClosedLoops)
{
    std::mt19937_64 rng(121);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int rep = 0; rep < 200; rep++) {
        std::vector<vect3> pts(3 + rep % 12);
        for (vect3 &p : pts)
            p = {u(rng), u(rng), u(rng)};
        vect3 *poly = makePolyline(pts);
        vect3 **loops = nullptr;
        const int n = extract_polyline_loops(&poly, &loops);
        ASSERT_EQ(n, xar_count(&loops));
        auto got = takeLoops(loops);
        size_t points = 0;
        for (const auto &l : got) {
            ASSERT_GE(l.size(), 2u);
            EXPECT_TRUE(same(l.front(), l.back(), 1e-7)) << "rep " << rep;
            const int segs = (int)l.size() - 1;
            for (int j = 0; j < segs; j++)
                for (int k = j + 2; k < segs; k++) {
                    if (j == 0 && k == segs - 1)
                        continue;
                    EXPECT_FALSE(segments_intersect_2d_test(&l[j], &l[j + 1], &l[k], &l[k + 1]))
                        << "rep " << rep << " segments " << j << ", " << k;
                }
            points += l.size();
        }
        /* Each split adds the crossing twice to the new loop, once to the old. */
        EXPECT_LE(points, (size_t)xar_count(&poly) + 3 * (got.size() - 1));
        xar_free(&poly);
    }
}

struct SegCase {
    const char *what;
    vect3 a0, a1, b0, b1;
    int hit;
    double s, t;
};

/* Each case through the three forms of one test: toleranced, default and
** without outputs. */
template <size_t N>
void checkTable(const SegCase (&cases)[N],
                int (*full)(const vect3 *, const vect3 *, const vect3 *, const vect3 *, double *, double *, double),
                int (*dflt)(const vect3 *, const vect3 *, const vect3 *, const vect3 *, double *, double *),
                int (*test)(const vect3 *, const vect3 *, const vect3 *, const vect3 *), double paramTol)
{
    for (const SegCase &c : cases) {
        double s = -7, t = -7;
        EXPECT_EQ(dflt(&c.a0, &c.a1, &c.b0, &c.b1, &s, &t), c.hit) << c.what;
        EXPECT_EQ(test(&c.a0, &c.a1, &c.b0, &c.b1), c.hit) << c.what;
        EXPECT_EQ(full(&c.a0, &c.a1, &c.b0, &c.b1, nullptr, nullptr, 1e-9), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(s, c.s, paramTol) << c.what;
            EXPECT_NEAR(t, c.t, paramTol) << c.what;
        }
    }
}

TEST(SegmentsIntersect2d, Table)
{
    const SegCase cases[] = {
        {"crossing", {0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, 1, 0.5, 0.5},
        {"at an end", {0, 0, 0}, {1, 0, 0}, {1, -1, 0}, {1, 1, 0}, 1, 1, 0.5},
        {"within tol past the end", {0, 0, 0}, {1, 0, 0}, {1 + 5e-10, -1, 0}, {1 + 5e-10, 1, 0}, 1, 1 + 5e-10, 0.5},
        {"miss", {0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {2, 1, 0}, 0, 0, 0},
        {"parallel apart", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 0, 0, 0},
        {"overlap: b1", {0, 0, 0}, {4, 0, 0}, {1, 0, 0}, {3, 0, 0}, 1, 0.75, 1},
        {"overlap: b0", {0, 0, 0}, {4, 0, 0}, {1, 0, 0}, {6, 0, 0}, 1, 0.25, 0},
        {"overlap: a1", {0, 0, 0}, {2, 0, 0}, {-1, 0, 0}, {5, 0, 0}, 1, 1, 0.5},
        {"point a on b", {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {4, 0, 0}, 1, 1, 0.25},
        {"two points at one place", {1, 1, 0}, {1, 1, 0}, {1, 1, 5}, {1, 1, 7}, 1, 0.5, 0.5},
        {"two points apart", {1, 1, 0}, {1, 1, 0}, {2, 1, 0}, {2, 1, 0}, 0, 0, 0},
        {"z is ignored", {0, 0, 5}, {2, 2, -5}, {0, 2, 1}, {2, 0, 9}, 1, 0.5, 0.5},
    };
    checkTable(cases, segments_intersect_2d, segments_intersect_2d_default, segments_intersect_2d_test, 1e-15);
}

/* b crosses the line of a0..a1 (from the origin along (1, 1)) at right
** angles, beyond a1 by miss along the segment. */
SegCase beyondEnd(double miss)
{
    const double r = std::sqrt(0.5), ex = 1 + miss * r, ey = 1 + miss * r;
    return {"beyond", {0, 0, 0}, {1, 1, 0}, {ex - 0.5, ey + 0.5, 0}, {ex + 0.5, ey - 0.5, 0}, 0, 0, 0};
}

TEST(SegmentsTouch2d, Table)
{
    SegCase within = beyondEnd(8e-10), beyond = beyondEnd(1.2e-9);
    const SegCase cases[] = {
        {"crossing", {0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, 1, 0.5, 0.5},
        {"at an end", {0, 0, 0}, {1, 0, 0}, {1, -1, 0}, {1, 1, 0}, 1, 1, 0.5},
        {"boxes apart", {0, 0, 0}, {1, 0, 0}, {1 + 2e-9, -1, 0}, {1 + 2e-9, 1, 0}, 0, 0, 0},
        {"along a within tol", within.a0, within.a1, within.b0, within.b1, 1, 1 + 8e-10 * std::sqrt(0.5), 0.5},
        {"along a beyond tol", beyond.a0, beyond.a1, beyond.b0, beyond.b1, 0, 0, 0},
        {"parallel, b0 at a's end", {0, 0, 0}, {10, 0, 0}, {10 + 5e-10, 0, 0}, {12, 0, 0}, 1, 1 + 5e-11, 0},
        {"parallel, b1 inside a", {0, 0, 0}, {10, 0, 0}, {-1, 0, 0}, {5, 0, 0}, 1, 0.5, 1},
        {"parallel apart", {0, 0, 0}, {10, 0, 0}, {0, 1e-8, 0}, {10, 1e-8, 0}, 0, 0, 0},
        {"parallel, a inside b", {4, 0, 0}, {5, 0, 0}, {0, 0, 0}, {10, 0, 0}, 1, 1, 0.5},
        {"point b on a", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 0, 0}, 1, 0.5, 1},
        {"two points at one place", {1, 1, 0}, {1, 1, 0}, {1, 1, 3}, {1, 1, 3}, 1, 0.5, 0.5},
        {"two points apart", {1, 1, 0}, {1, 1, 0}, {1, 1 + 2e-9, 0}, {1, 1 + 2e-9, 0}, 0, 0, 0},
    };
    checkTable(cases, segments_touch_2d, segments_touch_2d_default, segments_touch_2d_test, 1e-12);
    /* The determinant test alone takes the farther miss too: its tolerance
    ** is not scaled by the length. */
    EXPECT_EQ(segments_intersect_2d_test(&beyond.a0, &beyond.a1, &beyond.b0, &beyond.b1), 1);
}

} // namespace
