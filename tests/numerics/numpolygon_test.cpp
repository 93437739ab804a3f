/*
** Planar polygon predicates: point-in-polygon and orientation against exact
** rational references in Python on random star-shaped polygons (with
** vertical and horizontal edges), the boundary and triangle rules as
** tables, and the reverse marks of nested squares in every orientation.
*/
#include "numerics/numpolygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/numerics/numerics_testutil.h"

namespace {

/* A star-shaped polygon about c, counter-clockwise, closed (first point
** again at the end); some edges made vertical or horizontal. */
std::vector<vect3> starPolygon(std::mt19937_64 &rng, int n, double cx, double cy)
{
    std::uniform_real_distribution<double> u(0, 1);
    // Polygons are drawn until one passes the check at the end. A rejected draw is thrown away
    // whole, for example when two neighbouring angles are half a turn or more apart, which happens
    // often with only three corners.
    for (;;) {
        std::vector<double> ang(n);
        for (double &a : ang)
            a = u(rng) * 2 * M_PI;
        // Ascending angles about the centre make the corners run counter-clockwise.
        std::sort(ang.begin(), ang.end());
        std::vector<vect3> pts;
        for (double a : ang) {
            // The radius varies from 1 to 10, which gives deep notches. The z value is random and
            // never reaches the Python references, so the predicates have to ignore it too.
            const double r = 1 + 9 * u(rng);
            pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a), u(rng)});
        }
        // The cross product of the two directions from the centre is positive when corner j lies
        // less than half a turn counter-clockwise of corner i. The 1e-9 margin also rules out
        // corners that are nearly in line with the centre.
        auto turns = [&](int i, int j) {
            return (pts[i].x - cx) * (pts[j].y - cy) - (pts[i].y - cy) * (pts[j].x - cx) > 1e-9;
        };
        /* Kept only where the corner stays in its sector. */
        for (int i = 1; i < n; i++) {
            // About one corner in ten takes the x of its predecessor, making a vertical edge, and
            // one in ten the y, making a horizontal one. The old position is restored if the move
            // breaks the angular order with either neighbour.
            const vect3 was = pts[i];
            const double roll = u(rng);
            if (roll < 0.1)
                pts[i].x = pts[i - 1].x;
            else if (roll < 0.2)
                pts[i].y = pts[i - 1].y;
            if (!turns(i - 1, i) || !turns(i, (i + 1) % n))
                pts[i] = was;
        }
        // Each edge, including the closing one, must advance counter-clockwise about the centre,
        // and the angles must add up to a single full turn. Together these make the polygon
        // star-shaped, so its edges don't cross.
        bool ok = true;
        double turn = 0;
        for (int i = 0; ok && i < n; i++) {
            const double px = pts[i].x - cx, py = pts[i].y - cy;
            const double qx = pts[(i + 1) % n].x - cx, qy = pts[(i + 1) % n].y - cy;
            ok = px * qy - py * qx > 1e-9;
            turn += std::atan2(px * qy - py * qx, px * qx + py * qy);
        }
        if (ok && std::fabs(turn - 2 * M_PI) < 1e-6) {
            pts.push_back(pts[0]);
            return pts;
        }
    }
}

double segDist2(double px, double py, const vect3 &a, const vect3 &b)
{
    // The projection onto the segment is clamped to its ends. For a = (0,0), b = (10,0) and the
    // point (12,1), w goes from 1.2 to 1 and the result is 4 + 1 = 5. A segment of zero length
    // takes w = 0 and gives the distance to a.
    const double dx = b.x - a.x, dy = b.y - a.y, dd = dx * dx + dy * dy;
    double w = dd > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / dd : 0;
    w = std::clamp(w, 0.0, 1.0);
    const double ex = px - a.x - w * dx, ey = py - a.y - w * dy;
    return ex * ex + ey * ey;
}

/* Row: px py n x0 y0 ... (closed); the exact even-odd answer. */
const char *kInsideScript = R"PY(
for row in rows():
    X, Y, n = Fraction(row[0]), Fraction(row[1]), int(row[2])
    pts = [(Fraction(row[3+2*i]), Fraction(row[4+2*i])) for i in range(n)]
    c = 0
    for i in range(n - 1):
        (x0, y0), (x1, y1) = pts[i], pts[i+1]
        if (y0 >= Y) != (y1 >= Y):
            if x0 + (Y - y0) * (x1 - x0) / (y1 - y0) > X:
                c ^= 1
    print(c)
)PY";

TEST(PointInPolygon2d, MatchesExactEvenOddRule)
{
    std::mt19937_64 rng(134);
    std::uniform_real_distribution<double> u(-11, 11);
    std::vector<std::vector<double>> rows;
    std::vector<int> got;
    const int sizes[] = {3, 4, 5, 8, 13, 40, 100, 500};
    for (int n : sizes)
        for (int rep = 0; rep < 4; rep++) {
            std::vector<vect3> poly = starPolygon(rng, n, u(rng), u(rng));
            // Every other polygon runs clockwise, since the even-odd answer must not depend on the
            // direction.
            if (rep % 2)
                std::reverse(poly.begin(), poly.end());
            // The count includes the repeated closing point, so a polygon drawn with n corners is
            // passed with n + 1 points.
            const int count = (int)poly.size();
            for (int k = 0; k < 40; k++) {
                double px = u(rng) * 1.5, py = u(rng) * 1.5;
                // The y is copied exactly, so the ray passes through a vertex and an edge end
                // compares equal to it. The script's >= on both ends makes such a vertex count
                // consistently for the two edges that share it.
                if (k % 4 == 0) /* on a vertex's row */
                    py = poly[rng() % count].y;
                bool near = false;
                // Points within 2e-6 of an edge (4e-12 squared) are dropped. The routines apply a
                // tolerance there, as the boundary table shows, while the script decides exactly.
                for (int i = 0; i + 1 < count && !near; i++)
                    near = segDist2(px, py, poly[i], poly[i + 1]) < 4e-12;
                if (near)
                    continue;
                const vect3 p = {px, py, 3};
                const double p2[2] = {px, py};
                const int in = point_in_polygon_2d(&p, count, poly.data());
                // Away from the edges both routines must agree, so one Python answer serves for
                // both. The result and its row are stored together to keep the indices aligned.
                EXPECT_EQ(point_in_polygon_on_edge(p2, count, poly.data()), in);
                got.push_back(in);
                std::vector<double> row = {px, py, (double)count};
                for (const vect3 &q : poly) {
                    row.push_back(q.x);
                    row.push_back(q.y);
                }
                rows.push_back(row);
            }
        }
    std::vector<std::string> out = numtest::pythonOver(std::string(numtest::pythonPrelude()) + kInsideScript, rows);
    for (size_t i = 0; i < out.size() && i < got.size(); i++)
        EXPECT_EQ(std::to_string(got[i]), out[i]) << "case " << i;
}

/* A 10 x 10 square, counter-clockwise, closed. */
const std::vector<vect3> kSquare = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};

TEST(PointInPolygon2d, BoundaryRules)
{
    // The two expected values belong to the plain test and to the one that answers -1 on the
    // boundary. The plain test counts edges crossed to the right of the point: from (0, 5) only
    // the edge at x = 10 counts, giving 1, while from (10, 5) none does, giving 0.
    struct Case {
        double x, y;
        int plain, onEdge;
    } cases[] = {
        {5, 5, 1, 1},           {15, 5, 0, 0},    {-1, 5, 0, 0},   {10, 5, 0, -1}, /* on the right edge */
        {10 - 5e-10, 5, 0, -1},                                                    /* less than 1e-9 left */
        {10 - 2e-9, 5, 1, 1},   {0, 5, 1, -1},    {10, 10, 0, -1}, {0, 0, 0, -1},  /* vertices */
        {5, 10, 1, -1},         {5, 0, 0, -1}, /* the top row counts, the bottom not */
        {5, 10 + 2e-9, 0, 0},   {5, -2e-9, 0, 0},
    };
    for (const Case &c : cases) {
        const vect3 p = {c.x, c.y, 0};
        const double p2[2] = {c.x, c.y};
        EXPECT_EQ(point_in_polygon_2d(&p, 5, kSquare.data()), c.plain) << c.x << "," << c.y;
        EXPECT_EQ(point_in_polygon_on_edge(p2, 5, kSquare.data()), c.onEdge) << c.x << "," << c.y;
    }
    // The points lie 0.05 and 0.2 outside the right edge, on either side of the tolerance of 0.1.
    const double near[2] = {10.05, 5}, far[2] = {10.2, 5};
    EXPECT_EQ(point_in_polygon_on_edge_tol(near, 5, kSquare.data(), 0.1), -1);
    EXPECT_EQ(point_in_polygon_on_edge_tol(far, 5, kSquare.data(), 0.1), 0);
    const vect3 p = {5, 5, 0};
    // Too few points for a polygon mean outside, and with a count of 0 the array may be null.
    EXPECT_EQ(point_in_polygon_2d(&p, 1, kSquare.data()), 0);
    EXPECT_EQ(point_in_polygon_2d(&p, 0, nullptr), 0);
}

TEST(PointInTriangle2d, Table)
{
    const double A[2] = {0, 0}, B[2] = {4, 0}, C[2] = {0, 4};
    // The answers are 1 for inside, 2 for an edge or vertex and 0 for outside. A point 2e-9 below
    // the bottom edge still counts as on it, while one 1e-8 below is outside.
    struct Case {
        double x, y;
        int want;
    } cases[] = {
        {0, 0, 2},     {4, 0, 2}, {0, 4, 2},  {4.0 / 3, 4.0 / 3, 1}, {2, 0, 2}, {2, 2, 2}, {2, -2e-9, 2},
        {2, -1e-8, 0}, {5, 5, 0}, {-1, 1, 0}, {1e-7, 1e-7, 1},
    };
    for (const Case &c : cases) {
        const double p[2] = {c.x, c.y};
        EXPECT_EQ(point_in_triangle_2d(p, A, B, C), c.want) << c.x << "," << c.y;
    }
    // The answer 3 is set apart for triples that can't be decided: three corners on one line, and
    // a triangle with legs of 1e-3 seen from 1e7 away.
    const double L[2] = {2, 2}, P[2] = {1, 1}, far[2] = {1e7, 1e7}, tiny[2] = {1e-3, 0}, tiny2[2] = {0, 1e-3};
    const double Bc[2] = {4, 4};
    EXPECT_EQ(point_in_triangle_2d(P, A, L, Bc), 3) << "a point of a collinear triple";
    EXPECT_EQ(point_in_triangle_2d(far, A, tiny, tiny2), 3) << "far beyond a tiny triangle";
}

/* Row: n x0 y0 ... (open); the sign of the exact shoelace area. */
const char *kOrientationScript = R"PY(
for row in rows():
    n = int(row[0])
    p = [(Fraction(row[1+2*i]), Fraction(row[2+2*i])) for i in range(n)]
    a = sum(p[i][0]*p[(i+1)%n][1] - p[(i+1)%n][0]*p[i][1] for i in range(n))
    print(0 if a > 0 else 1 if a < 0 else -1)
)PY";

TEST(PolygonOrientation, MatchesExactShoelaceSign)
{
    std::mt19937_64 rng(135);
    std::uniform_real_distribution<double> u(-1000, 1000);
    std::vector<std::vector<double>> rows;
    std::vector<std::pair<int, int>> got;
    for (int rep = 0; rep < 120; rep++) {
        std::vector<vect3> poly = starPolygon(rng, 3 + rep % 40, u(rng), u(rng));
        if (rng() & 1)
            std::reverse(poly.begin(), poly.end());
        /* Start anywhere, with level edges first now and then. */
        std::vector<vect3> open(poly.begin(), poly.end() - 1);
        // The closing point was dropped before the rotation; otherwise the repeated vertex would
        // end up in the middle of the loop. Adding the new first point afterwards closes the
        // rotated loop again.
        std::rotate(open.begin(), open.begin() + rng() % open.size(), open.end());
        std::vector<vect3> closed = open;
        closed.push_back(open[0]);
        const int n = (int)open.size();
        // Both forms take the number of distinct corners, n, although the closed array holds n + 1
        // points. They share one expected answer: 0 for counter-clockwise, 1 for clockwise and -1
        // for no area.
        got.push_back({polygon_orientation(n, open.data()), polygon_orientation_closed(n, closed.data())});
        std::vector<double> row = {(double)n};
        for (const vect3 &q : open) {
            row.push_back(q.x);
            row.push_back(q.y);
        }
        rows.push_back(row);
    }
    std::vector<std::string> out =
        numtest::pythonOver(std::string(numtest::pythonPrelude()) + kOrientationScript, rows);
    for (size_t i = 0; i < out.size() && i < got.size(); i++) {
        EXPECT_EQ(std::to_string(got[i].first), out[i]) << "case " << i;
        EXPECT_EQ(std::to_string(got[i].second), out[i]) << "case " << i;
    }
}

TEST(PolygonOrientation, SquaresAndLevelLoops)
{
    std::vector<vect3> ccw(kSquare.begin(), kSquare.end() - 1), cw(ccw.rbegin(), ccw.rend());
    EXPECT_EQ(polygon_orientation(4, ccw.data()), 0);
    EXPECT_EQ(polygon_orientation(4, cw.data()), 1);
    EXPECT_EQ(polygon_orientation_closed(4, kSquare.data()), 0);
    // All points share one y, so there is no area and no direction to report. The closed form is
    // passed 3 for four points; the open form simply doesn't read the last one.
    const std::vector<vect3> level = {{0, 5, 0}, {3, 5, 0}, {7, 5, 0}, {0, 5, 0}};
    EXPECT_EQ(polygon_orientation_closed(3, level.data()), -1);
    EXPECT_EQ(polygon_orientation(3, level.data()), -1);
    const std::vector<vect3> twoSame = {{1, 1, 0}, {1, 1, 0}};
    EXPECT_EQ(polygon_orientation(2, twoSame.data()), -1);
    /* Nearly level by the relative tolerance: 1e6 and 1e6 + 1e-7. */
    const std::vector<vect3> tilted = {{0, 1e6, 0}, {10, 1e6 + 1e-7, 0}, {10, 1e6 + 1e-7, 0}};
    EXPECT_EQ(polygon_orientation(3, tilted.data()), -1);
}

std::vector<vect3> square(double h, bool ccw)
{
    // The first point is appended after any reversal, so the loop is closed in both directions.
    // Five points come back, and callers pass a count of 4.
    std::vector<vect3> s = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    if (!ccw)
        std::reverse(s.begin(), s.end());
    s.push_back(s[0]);
    return s;
}

/* Four nested squares (depth 0 to 3) in all sixteen orientations, with and
** without nesting, and a two-point loop whose flags stay. */
TEST(MarkLoopsToReverse, NestedSquaresInEveryOrientation)
{
    const int mask = 0x30;
    for (int use = 0; use <= 1; use++)
        for (int bits = 0; bits < 16; bits++) {
            std::vector<std::vector<vect3>> pts;
            // The half widths are 8, 6, 4 and 2, so square d lies inside d others. Bit d of bits
            // makes it counter-clockwise.
            for (int d = 0; d < 4; d++)
                pts.push_back(square(8 - 2 * d, (bits >> d) & 1));
            pts.push_back({{20, 20, 0}, {21, 21, 0}, {20, 20, 0}});
            // The mask bits start out clear in some flags and set in others, so the routine has to
            // both set and clear them. The remaining bits, 0x101, must survive, and the last entry
            // belongs to the two-point loop that is left alone.
            int flags[5] = {0x101, 0x131, 0x101, 0x131, 0x111};
            std::vector<poly_loop> loops;
            /* Listed inner first, so the matrix shortcut is exercised both ways. */
            const int order[4] = {2, 0, 3, 1};
            for (int k : order)
                loops.push_back({4, &flags[k], pts[k].data()});
            loops.push_back({2, &flags[4], pts[4].data()});
            // This loop has no flag word, so the null pointer must be tolerated. It sits 100 units
            // away, where it can't change the nesting depth of the others.
            std::vector<vect3> away = square(1, true);
            for (vect3 &q : away)
                q.x += 100;
            loops.push_back({4, nullptr, away.data()});
            mark_loops_to_reverse(loops.data(), (int)loops.size(), use, mask);
            for (int d = 0; d < 4; d++) {
                // Without nesting every loop is treated as an outer one. At even depth
                // counter-clockwise is kept and at odd depth clockwise: with bits = 5, squares 0
                // and 2 are counter-clockwise, so nothing is marked with nesting, while 1 and 3
                // are marked without it.
                const int depth = use ? d : 0;
                const int o = ((bits >> d) & 1) ? 0 : 1;
                const bool keep = (depth % 2 == 1 && o == 1) || (depth % 2 == 0 && o == 0);
                EXPECT_EQ(flags[d] & mask, keep ? 0 : mask) << "use " << use << " bits " << bits << " depth " << d;
                EXPECT_EQ(flags[d] & ~mask, 0x101);
            }
            EXPECT_EQ(flags[4], 0x111);
        }
    /* Both counter-clockwise: the outer keeps its mask cleared, the hole is
    ** marked. */
    std::vector<vect3> outer = square(8, true), hole = square(2, true);
    int f[2] = {0, 0};
    poly_loop loops[2] = {{4, &f[0], outer.data()}, {4, &f[1], hole.data()}};
    mark_loops_to_reverse(loops, 2, 1, 1);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[1], 1);
    /* A level loop is undecided and always marked. */
    std::vector<vect3> level = {{0, 30, 0}, {1, 30, 0}, {2, 30, 0}, {0, 30, 0}};
    int g = 0;
    poly_loop one = {3, &g, level.data()};
    mark_loops_to_reverse(&one, 1, 1, 4);
    EXPECT_EQ(g, 4);
    // An empty list may come with a null pointer; the call only has to return.
    mark_loops_to_reverse(nullptr, 0, 1, 4);
}

} // namespace
