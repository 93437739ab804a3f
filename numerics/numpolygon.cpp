/*
** Point-in-polygon, orientation and loop nesting.
*/
#include "numerics/numpolygon.h"

#include <cmath>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "numerics/numclosest.h"
#include "numerics/numtol.h"

namespace {

/* A crossing must lie this far to the right of the point to count. */
constexpr double kCrossMargin = 1e-9;
constexpr double kEdgeTol = 1e-9;
/* The triangle test's bounds on the barycentric coordinates. */
constexpr double kBaryLow = -1e-9;
constexpr double kBaryHigh = 1.000000001;
constexpr double kBaryInLow = 1e-9;
constexpr double kBaryInHigh = 0.999999999;
constexpr double kDegenerateRatio = 1e-9;

/* 1 when the edge e0..e1 straddles the row of (px, py) and crosses it more
** than the margin to its right. */
inline int crossesRight(double px, double py, const vect3 &e0, const vect3 &e1)
{
    // The two comparisons are opposite, so they differ exactly when both ends are on the same side
    // of the row. A point on the row counts as above it, so a boundary passing through a vertex
    // there is counted once. Level edges leave here too, which keeps the division below from
    // dividing by zero.
    if ((e0.y >= py) != (e1.y < py))
        return 0;
    return (py - e0.y) * (e1.x - e0.x) / (e1.y - e0.y) - (px - e0.x) > kCrossMargin;
}

/* n edges; the end of the last is pts[0] when open, pts[n] otherwise. */
int orientation(int n, const vect3 *pts, bool open)
{
    int result = -1;
    double mx = 0, my = 0;
    for (int i = 0; i < n; i++) {
        const vect3 &s = pts[i];
        const vect3 &e = pts[open && i == n - 1 ? 0 : i + 1];
        // Once an edge has fixed the ray's start, each later edge that crosses to the right flips
        // the answer. For (0,4), (0,0), (4,0), (4,4) the first edge runs down, so result starts at
        // 1 from (0,2); the edge at x = 4 flips it to 0, counter-clockwise.
        if (result >= 0) {
            result ^= crossesRight(mx, my, s, e);
            continue;
        }
        mx = 0.5 * (s.x + e.x);
        my = 0.5 * (s.y + e.y);
        if (!doubles_nearly_equal(my, e.y) && !doubles_nearly_equal(my, s.y))
            result = e.y <= s.y ? 1 : 0;
    }
    return result;
}

} // namespace

int point_in_polygon_2d(const vect3 *p, int n_points, const vect3 *pts)
{
    if (n_points < 2)
        return 0;
    const double px = p->x, py = p->y;
    int inside = 0;
    /* Whether each point is at or above the row is carried to the next edge. */
    bool startAbove = pts[0].y >= py;
    for (int i = 0; i < n_points - 1; i++) {
        const vect3 &e0 = pts[i], &e1 = pts[i + 1];
        const bool endAbove = e1.y >= py;
        if (startAbove != endAbove)
            inside ^= (py - e0.y) * (e1.x - e0.x) / (e1.y - e0.y) - (px - e0.x) > kCrossMargin;
        startAbove = endAbove;
    }
    return inside;
}

int point_in_polygon_on_edge_tol(const double p[2], int n_points, const vect3 *pts, double tol)
{
    const double tol2 = tol * tol;
    int inside = 0;
    for (int i = 0; i < n_points - 1; i++) {
        // The result is compared with tol squared, and a hit drops the parity gathered so far.
        // Passing &pts[i].x as a 2-D point relies on y directly following x in vect3.
        if (closest_point_on_segment_2d(p, &pts[i].x, &pts[i + 1].x, nullptr) < tol2)
            return -1;
        inside ^= crossesRight(p[0], p[1], pts[i], pts[i + 1]);
    }
    return inside;
}

int point_in_polygon_on_edge(const double p[2], int n_points, const vect3 *pts)
{
    return point_in_polygon_on_edge_tol(p, n_points, pts, kEdgeTol);
}

int point_in_triangle_2d(const double p[2], const double a[2], const double b[2], const double c[2])
{
    const double ux = b[0] - a[0], uy = b[1] - a[1];
    const double vx = c[0] - a[0], vy = c[1] - a[1];
    const double wx = p[0] - a[0], wy = p[1] - a[1];
    const double q = wx * uy - wy * ux, r = wx * vy - wy * vx, s = ux * vy - uy * vx;
    // Bounds the quotients before dividing: a coordinate of 1e9 or more in size counts as
    // degenerate. When s is 0 the bound is 0 and the test below holds, so the divisions are never
    // reached with a zero s.
    const double bound = std::fabs(s) / kDegenerateRatio;
    if (std::fabs(q) >= bound || std::fabs(r) >= bound)
        return 3;
    // g and h are the weights of b and c, and 1 - g - h that of a. For a = (0,0), b = (4,0), c =
    // (0,4) and p = (1,1), both are 0.25 and the result is 1; p = (2,2) gives 0.5 each, a sum of
    // 1, and the result 2.
    const double g = r / s, h = -q / s;
    if (g < kBaryLow || h < kBaryLow || g + h > kBaryHigh)
        return 0;
    if (g > kBaryInLow && h > kBaryInLow && g + h < kBaryInHigh)
        return 1;
    return 2;
}

int polygon_orientation_closed(int n_edges, const vect3 *pts) { return orientation(n_edges, pts, false); }

int polygon_orientation(int n, const vect3 *pts) { return orientation(n, pts, true); }

void mark_loops_to_reverse_buf(poly_loop *loops, int n_loops, int use_nesting, int mask, int *depth,
                               unsigned char *inside)
{
    if (n_loops <= 0)
        return;
    const size_t n = (size_t)n_loops;
    memset(depth, 0, n * sizeof *depth);
    memset(inside, 0, n * n);
    for (size_t i = 0; i < n; i++) {
        const poly_loop &li = loops[i];
        if (li.count <= 2 || !li.points)
            continue;
        const int o = polygon_orientation_closed(li.count, li.points);
        for (size_t j = 0; use_nesting && j < n; j++) {
            // Entry [i * n + j] says that loop i starts inside loop j. If an earlier row already
            // put j inside i, i cannot also be inside j, so the test is skipped.
            if (j == i || inside[j * n + i] || !loops[j].points)
                continue;
            inside[i * n + j] = (unsigned char)point_in_polygon_2d(&li.points[0], loops[j].count + 1, loops[j].points);
            depth[i] += inside[i * n + j];
        }
        // Comes after the nesting tests because later loops still read this loop's row, even when
        // it has no flags word.
        if (!li.flags)
            continue;
        const bool odd = depth[i] & 1;
        if ((odd && o == 1) || (!odd && o == 0))
            *li.flags &= ~mask;
        else
            *li.flags |= mask;
    }
}

void mark_loops_to_reverse(poly_loop *loops, int n_loops, int use_nesting, int mask)
{
    if (n_loops <= 0)
        return;
    const size_t n = (size_t)n_loops;
    int *depth = (int *)getmem(n * sizeof(int));
    unsigned char *inside = (unsigned char *)getmem(n * n);
    // If either allocation fails, no flags are changed, and the block that was obtained is still
    // released below.
    if (depth && inside)
        mark_loops_to_reverse_buf(loops, n_loops, use_nesting, mask, depth, inside);
    if (depth)
        rlsmem(depth);
    if (inside)
        rlsmem(inside);
}
