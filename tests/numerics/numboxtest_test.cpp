/*
** Box and interval tests: tables of the boundary cases, the segment test
** against a parametric clip, and the plane clip of a box against the
** corners and edge crossings it must keep.
*/
#include "numerics/numboxtest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "numerics/numtol.h"

namespace {

// The six numbers are the lower x, y, z followed by the upper x, y, z.
const outline kUnit{{0, 0, 0, 1, 1, 1}};

// The 5e-8 and 5e-7 rows lie on either side of the 1e-7 widening. The horizontal segment at 5e-8
// is still a miss because its whole y range lies above the box. The diagonals x + y = 2.01 and
// 1.99 pass just outside and just inside the corner (1, 1).
TEST(SegmentMeetsOutline2d, Table)
{
    struct Case {
        const char *name;
        double a[2], b[2];
        int result;
    } cases[] = {
        {"through", {-1, 0.5}, {2, 0.5}, 1},
        {"inside", {0.25, 0.25}, {0.75, 0.5}, 1},
        {"on the left edge", {0, 0.2}, {0, 0.8}, 1},
        {"the whole left edge", {0, 0}, {0, 1}, 1},
        {"on the top edge", {0.2, 1}, {0.8, 1}, 1},
        {"5e-8 above the top, horizontal", {-1, 1 + 5e-8}, {2, 1 + 5e-8}, 0},
        /* Passes the top left corner on the outside; its line crosses x = 0 at
        ** y = 1 + 5e-8 (within the widening) and its y range reaches into the
        ** box. */
        {"5e-8 above the top corner, sloped", {-1, 1 + 5e-8 - 0.5}, {1, 1 + 5e-8 + 0.5}, 1},
        {"5e-7 above the top corner, sloped", {-1, 1 + 5e-7 - 0.5}, {1, 1 + 5e-7 + 0.5}, 0},
        {"diagonal miss", {2.01, 0}, {0, 2.01}, 0},
        {"diagonal hit", {1.99, 0}, {0, 1.99}, 1},
        {"vertical miss", {2, -1}, {2, 2}, 0},
        {"a point inside", {0.5, 0.5}, {0.5, 0.5}, 1},
        {"a point outside", {1.5, 0.5}, {1.5, 0.5}, 0},
        {"corner touch", {1, 1}, {2, 2}, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(segment_meets_outline_2d(c.a, c.b, &kUnit), c.result) << c.name;
        // Swapping the ends must not change the answer.
        EXPECT_EQ(segment_meets_outline_2d(c.b, c.a, &kUnit), c.result) << c.name << " reversed";
    }
}

/* Random segments against a parametric clip in the plane, away from the
** boundary where the 1e-7 widening decides. */
TEST(SegmentMeetsOutline2d, AgreesWithAParametricClip)
{
    std::mt19937_64 rng(4604);
    std::uniform_real_distribution<double> u(-2, 3);
    // The z range 7 to 9 plays no part in a test in the plane.
    const outline box{{0, -0.5, 7, 1, 1.5, 9}};
    int hits = 0, checked = 0;
    for (int i = 0; i < 4000; i++) {
        double a[2] = {u(rng), u(rng)}, b[2] = {u(rng), u(rng)};
        /* Liang-Barsky on [0, 1]: the width of the parameter interval left,
        ** or how much is missing. */
        double t0 = 0, t1 = 1;
        // Each axis narrows the part of the segment inside the box. From x = -1 to 3 against 0 to
        // 1, d = 4, lo = 1 and hi = 2, which leaves t from 0.25 to 0.5.
        for (int k = 0; k < 2; k++) {
            double d = b[k] - a[k], lo = box.m[k] - a[k], hi = box.m[3 + k] - a[k];
            // A segment that does not move along this axis cannot be divided by d. It is either
            // within the slab, which leaves the interval alone, or outside, where t1 = -1 makes
            // the interval empty because t0 is at least 0.
            if (d == 0) {
                if (lo > 0 || hi < 0)
                    t1 = -1;
                continue;
            }
            double e0 = lo / d, e1 = hi / d;
            // Running towards lower coordinates, the segment meets the upper bound first, so the
            // two parameters need ordering.
            if (e0 > e1)
                std::swap(e0, e1);
            t0 = std::max(t0, e0);
            t1 = std::min(t1, e1);
        }
        // Near-ties are left out: there the widening, not the geometry, could decide the result.
        if (std::fabs(t1 - t0) < 1e-5)
            continue;
        checked++;
        int want = t1 > t0;
        hits += want;
        EXPECT_EQ(segment_meets_outline_2d(a, b, &box), want) << i;
    }
    // These floors make sure that hits are well represented and that the near-tie filter drops
    // fewer than 500 of the 4000 draws.
    EXPECT_GT(hits, 500);
    EXPECT_GT(checked, 3500);
}

TEST(Outlines2d, OverlapIntersectionAndPointBox)
{
    // The box named right shares the edge x = 1 with the unit box. That counts as overlap, yet the
    // intersection below has no width and returns 0.
    const outline right{{1, 0, 0, 2, 1, 1}}, far{{1.5, 0, 0, 2, 1, 1}}, shifted{{0.5, 0.5, 0, 2, 2, 1}};
    EXPECT_EQ(outlines_overlap_2d(&kUnit, &right), 1) << "sharing an edge";
    EXPECT_EQ(outlines_overlap_2d(&right, &kUnit), 1);
    EXPECT_EQ(outlines_overlap_2d(&kUnit, &far), 0);
    EXPECT_EQ(outlines_overlap_2d(&far, &kUnit), 0);

    outline out;
    // Lower bounds take the larger value and upper bounds the smaller: x runs from max(0, 0.5) to
    // min(1, 2).
    EXPECT_EQ(intersect_outlines_2d(&kUnit, &shifted, &out), 1);
    const double want[6] = {0.5, 0.5, 0, 1, 1, 1};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(out.m[k], want[k]) << k;
    EXPECT_EQ(intersect_outlines_2d(&kUnit, &right, &out), 0) << "touching in x has no width";
    // Even with result 0 the output is written, here with x from 1 to 1.
    EXPECT_EQ(out.m[0], 1);
    EXPECT_EQ(out.m[3], 1);
    /* Stacked in z: the z range becomes the gap between them. */
    const outline above{{0.5, 0.5, 3, 2, 2, 4}};
    // The larger lower z is 3 and the smaller upper z is 1; they are stored in order as 1 to 3.
    // The z ranges do not affect the result, which is still 1.
    EXPECT_EQ(intersect_outlines_2d(&kUnit, &above, &out), 1);
    EXPECT_EQ(out.m[2], 1);
    EXPECT_EQ(out.m[5], 3);
    /* The output may be an input. */
    out = kUnit;
    EXPECT_EQ(intersect_outlines_2d(&out, &shifted, &out), 1);
    EXPECT_EQ(out.m[0], 0.5);

    const vect3 pts[3] = {{1, 5, 9}, {-2, 7, -3}, {0, 6, 4}};
    EXPECT_EQ(outline_of_points_2d(3, pts, &out), 1);
    // Only x and y are gathered from the points. Both z bounds are 0 although the points reach
    // from -3 to 9.
    const double box[6] = {-2, 5, 0, 1, 7, 0};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(out.m[k], box[k]) << k;
    EXPECT_EQ(outline_of_points_2d(1, pts, &out), 1);
    EXPECT_EQ(out.m[0], 1);
    EXPECT_EQ(out.m[3], 1);
    // No points is not an error: the result is 1 and the box is left with its lower x above its
    // upper x, which marks it as empty.
    EXPECT_EQ(outline_of_points_2d(0, nullptr, &out), 1);
    EXPECT_GT(out.m[0], out.m[3]) << "empty";
}

TEST(PointInBox, Table)
{
    // One row gives the expected answers of four queries that treat the boundary differently. At 1
    // + 1e-13 a point is both inside with tolerance and outside by the exact test, so those two
    // are not opposites. The xy query ignores z, so "below in z" still counts as inside there.
    struct Case {
        const char *name;
        vect3 p;
        int tolIn, outside, strictIn, near;
    } cases[] = {
        /* point_in_outline_tol, point_outside_outline, point_in_outline_xy_tol
        ** with tol 0, point_near_outline with tol 0.1 */
        {"inside", {0.5, 0.5, 0.5}, 1, 0, 1, 1},
        {"a corner", {1, 1, 1}, 1, 0, 0, 1},
        {"on a face", {0, 0.5, 0.5}, 1, 0, 0, 1},
        {"just above a face", {0.5, 0.5, 1 + 1e-13}, 1, 1, 1, 1},
        {"above by 1e-6", {0.5, 0.5, 1 + 1e-6}, 0, 1, 1, 1},
        {"within the widening", {1.05, 0.5, 0.5}, 0, 1, 0, 1},
        {"beyond the widening", {1.2, 0.5, 0.5}, 0, 1, 0, 0},
        {"below in z", {0.5, 0.5, -0.05}, 0, 1, 1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(point_in_outline_tol(&c.p, &kUnit), c.tolIn) << c.name;
        EXPECT_EQ(point_outside_outline(&c.p, &kUnit), c.outside) << c.name;
        // Passing the address of x hands over x and y as a pair, which relies on them being
        // adjacent in vect3. With tol 0 a point on the edge is not inside.
        EXPECT_EQ(point_in_outline_xy_tol(&kUnit, &c.p.x, 0), c.strictIn) << c.name;
        EXPECT_EQ(point_near_outline(&kUnit, &c.p, 0.1), c.near) << c.name;
        const box2 b2{{0, 0, 1, 1}};
        // The planar box stores lower x, y and then upper x, y, and must agree with the outline's
        // xy query.
        EXPECT_EQ(point_in_box2_tol(&b2, &c.p.x, 0), c.strictIn) << c.name;
    }
    /* The widened strict tests. */
    const double edge[2] = {1, 0.5};
    const box2 b2{{0, 0, 1, 1}};
    // The point lies exactly on x = 1, which tol 0 rejects; a widening of 1e-9 lets it in.
    EXPECT_EQ(point_in_box2_tol(&b2, edge, 1e-9), 1);
    EXPECT_EQ(point_in_outline_xy_tol(&kUnit, edge, 1e-9), 1);
    EXPECT_EQ(point_in_outline_2d_tol(edge, &kUnit), 1);
    /* A box with an inverted axis is put in order first. */
    const outline inverted{{1, 0, 0, 0, 1, 1}};
    // Taken literally, x from 1 to 0 would contain no point at all.
    const vect3 mid{0.5, 0.5, 0.5};
    EXPECT_EQ(point_in_outline_tol(&mid, &inverted), 1);
    EXPECT_EQ(point_in_outline_2d_tol(&mid.x, &inverted), 1);
}

/* The bounds compare by the relative equality of doubles. */
TEST(PointInBox, RelativeBoundary)
{
    // The accepted and rejected offsets double from 100 to 200: 5e-11 and 2e-10 at the lower
    // bound, 1e-10 and 4e-10 at the upper. Relative to the bound the cutoff thus lies between
    // 5e-13 and 2e-12 in both places.
    const outline box{{100, 100, 100, 200, 200, 200}};
    struct Case {
        double x;
        int in;
    } cases[] = {{100 - 5e-11, 1}, {100 - 2e-10, 0}, {200 + 1e-10, 1}, {200 + 4e-10, 0}};
    for (const Case &c : cases) {
        // y and z sit in the middle of the box, so x alone decides.
        const vect3 p{c.x, 150, 150};
        EXPECT_EQ(point_in_outline_tol(&p, &box), c.in) << c.x;
        EXPECT_EQ(point_in_outline_2d_tol(&p.x, &box), c.in) << c.x;
        // The split at 150 picks the bound that x lies near, 100 or 200. Comparing x with that
        // bound directly must give the same verdict as the box queries.
        EXPECT_EQ(doubles_nearly_equal(c.x < 150 ? 100 : c.x, c.x < 150 ? c.x : 200), c.in) << c.x;
    }
}

TEST(Boxes, AddAndCorners)
{
    // The box starts without values, so the first point must be added with flag 1, which begins a
    // new box. Flag 0 then extends it: (3, -1) and (1, 2) give 1, -1 to 3, 2.
    box2 b;
    const double p[2] = {3, -1}, q[2] = {1, 2};
    box2_add_point(&b, p, 1);
    box2_add_point(&b, q, 0);
    const box2 want{{1, -1, 3, 2}};
    EXPECT_EQ(box2_equal(&b, &want), 1);
    box2 c{{0, 0, 0.5, 5}};
    box2_add_box(&c, &b, 0);
    const box2 both{{0, -1, 3, 5}};
    EXPECT_EQ(box2_equal(&c, &both), 1);
    // With flag 1 the previous content of c is replaced, not merged.
    box2_add_box(&c, &want, 1);
    EXPECT_EQ(box2_equal(&c, &want), 1);

    const outline o{{1, 2, 3, 4, 5, 6}};
    vect3 corners[8];
    outline_corners(&o, corners);
    // The bits of the index choose the corner: bit 0 the upper x, bit 1 the upper y, bit 2 the
    // upper z. Index 5 is upper x, lower y, upper z, or (4, 2, 6).
    const vect3 expect[8] = {{1, 2, 3}, {4, 2, 3}, {1, 5, 3}, {4, 5, 3}, {1, 2, 6}, {4, 2, 6}, {1, 5, 6}, {4, 5, 6}};
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(corners[k].x, expect[k].x) << k;
        EXPECT_EQ(corners[k].y, expect[k].y) << k;
        EXPECT_EQ(corners[k].z, expect[k].z) << k;
    }

    double m[2];
    const double a[2] = {1, 2}, e[2] = {4, -6};
    midpoint_2d(a, e, m);
    EXPECT_EQ(m[0], 2.5);
    EXPECT_EQ(m[1], -2);
}

// Builds a frame whose z axis points along the normal, as the plane routines take their plane from
// the frame's origin and z axis. The x axis is some perpendicular of z, so tests must not depend
// on how the frame is turned about its normal.
transform frameWithNormal(const vect3 &origin, const vect3 &normal)
{
    vect3 z, x, y;
    unit_vect(&normal, &z);
    perp_vect(&z, &x);
    unit_vect(&x, &x);
    // The product z by x, in this order, makes the frame right-handed, and of unit length since
    // both factors are perpendicular unit vectors.
    cross_vect(&z, &x, &y);
    transform f;
    // The null source fills f with the identity before the axes and origin are set.
    copy_transform(nullptr, &f);
    set_transform_axes(&f, &x, &y, &z, &origin);
    return f;
}

TEST(ClipOutlineByPlane, Table)
{
    // The clip keeps the side away from the normal. A plane below all corners with its normal up
    // keeps nothing: the result is 0 and the box stays as it was. In the 1e-10 row the lower
    // corners are just on the wrong side but within 1e-9, so the lower z stays 0 and does not move
    // to 1e-10.
    struct Case {
        const char *name;
        vect3 origin, normal;
        int result;
        outline box;
    } cases[] = {
        {"through the centre", {0.5, 0.5, 0.5}, {0, 0, 1}, 1, {{0, 0, 0, 1, 1, 0.5}}},
        {"through the centre, kept above", {0.5, 0.5, 0.5}, {0, 0, -1}, 1, {{0, 0, 0.5, 1, 1, 1}}},
        {"below all corners", {0, 0, -1}, {0, 0, 1}, 0, kUnit},
        {"above all corners", {0, 0, 2}, {0, 0, 1}, 1, kUnit},
        {"corners within 1e-9 are kept", {0, 0, 1e-10}, {0, 0, -1}, 1, kUnit},
        /* x + y < 0.5: the corner at the origin and the crossings at 0.5 on
        ** the x and y edges from it. */
        {"off a corner", {0.25, 0.25, 0}, {1, 1, 0}, 1, {{0, 0, 0, 0.5, 0.5, 1}}},
    };
    for (const Case &c : cases) {
        transform f = frameWithNormal(c.origin, c.normal);
        // The clip works in place, so each case starts from a fresh copy.
        outline box = kUnit;
        EXPECT_EQ(clip_outline_by_plane(&box, &f), c.result) << c.name;
        for (int k = 0; k < 6; k++)
            EXPECT_NEAR(box.m[k], c.box.m[k], 1e-15) << c.name << " " << k;
    }
    /* A null frame is the x-y plane through the origin. */
    outline box{{-1, -1, -1, 1, 1, 1}};
    EXPECT_EQ(clip_outline_by_plane(&box, nullptr), 1);
    // The normal is +z, so the upper half goes: the upper z drops from 1 to 0 and the lower stays
    // at -1.
    EXPECT_EQ(box.m[5], 0);
    EXPECT_EQ(box.m[2], -1);
}

TEST(SegmentPlanePoint, AbsoluteThresholdAndExactPlane)
{
    // The normal has length 3 and the plane is x + 2y + 2z = 11. The segment goes from 0 to 26 in
    // that sum, so the point lies at 11 / 26 of the way, about (1.69, 2.12, 2.54).
    transform f = frameWithNormal({1, 2, 3}, {1, 2, 2});
    vect3 x, y, z, o;
    get_transform_axes(&f, &x, &y, &z, &o);
    const vect3 p0{0, 0, 0}, p1{4, 5, 6};
    vect3 out{9, 9, 9};
    ASSERT_EQ(segment_plane_point(&f, &p0, &p1, &out), 1);
    vect3 w;
    sub_vect(&out, &o, &w);
    EXPECT_NEAR(dot_vect(&w, &z), 0, 1e-14) << "in the plane";
    /* On the line through p0 and p1. */
    vect3 d, r, c;
    // The cross product of the direction with the offset from p0 vanishes when the point is on the
    // line.
    sub_vect(&p1, &p0, &d);
    sub_vect(&out, &p0, &r);
    cross_vect(&d, &r, &c);
    EXPECT_NEAR(len_vect(&c), 0, 1e-13);
    /* The threshold is on the change along the normal, whatever the
    ** segment's length. */
    transform id;
    copy_transform(nullptr, &id);
    // The first segment changes by 2e-4 along the normal and is accepted, though it ends far above
    // the plane: the point found is on its line, 5000 lengths from a. The second is over 1000 long
    // but changes by just 5e-5, and is refused.
    const vect3 a{0, 0, 1}, shortUp{0, 0, 1 - 2e-4}, longFlat{1000, 0, 1 - 5e-5};
    EXPECT_EQ(segment_plane_point(&id, &a, &shortUp, &out), 1);
    EXPECT_NEAR(out.z, 0, 1e-15);
    EXPECT_NEAR(out.x, 0, 1e-15);
    out = {9, 9, 9};
    EXPECT_EQ(segment_plane_point(&id, &a, &longFlat, &out), 0);
    EXPECT_EQ(out.x, 9) << "untouched";
}

TEST(MergeIntervals, Table)
{
    // Two intervals merge when an end of one meets the opposite end of the other within the
    // tolerance, whichever comes first. A small overlap is treated like a small gap, while a real
    // overlap or containment is refused. The default tolerance lies between 5e-10 and 2e-9.
    struct Case {
        const char *name;
        double p[2], q[2];
        int result;
        double out[2];
    } cases[] = {
        {"abutting", {0, 10}, {10, 20}, 0, {0, 20}},
        {"abutting, other order", {10, 20}, {0, 10}, 0, {0, 20}},
        {"overlapping", {0, 10}, {5, 15}, NUM_NO_INTERSECTION, {0, 0}},
        {"within the default tolerance", {0, 10}, {10 + 5e-10, 20}, 0, {0, 20}},
        {"a gap", {0, 10}, {10 + 2e-9, 20}, NUM_NO_INTERSECTION, {0, 0}},
        {"contained", {0, 10}, {2, 3}, NUM_NO_INTERSECTION, {0, 0}},
        {"overlapping by less than the tolerance", {0, 10}, {10 - 5e-10, 20}, 0, {0, 20}},
    };
    for (const Case &c : cases) {
        double out[2] = {-1, -1};
        EXPECT_EQ(merge_abutting_intervals(c.p, c.q, out), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(out[0], c.out[0]) << c.name;
            EXPECT_EQ(out[1], c.out[1]) << c.name;
        } else {
            // A refused merge leaves the output alone, shown by the preset -1.
            EXPECT_EQ(out[0], -1) << c.name;
        }
        // A null output asks for the status alone.
        EXPECT_EQ(merge_abutting_intervals(c.p, c.q, nullptr), c.result) << c.name;
    }
    // The gap from 10 to 11 is 1, so a tolerance of 0.5 refuses it and 1.5 bridges it.
    const double p[2] = {0, 10}, q[2] = {11, 20};
    EXPECT_EQ(merge_abutting_intervals_tol(p, q, nullptr, 0.5), NUM_NO_INTERSECTION);
    EXPECT_EQ(merge_abutting_intervals_tol(p, q, nullptr, 1.5), 0);

    // Ranges may run downwards, and the merged range takes the direction of p: 10 to 0 joined with
    // 10 to 20 gives 20 to 0, while 10 to 20 joined with 10 to 0 gives 0 to 20. A p of zero length
    // counts as running down, so 10 to 10 with 10 to 20 gives 20 to 10.
    struct Range {
        double p[2], q[2];
        int result;
        double out[2];
    } ranges[] = {
        {{10, 0}, {10, 20}, 0, {20, 0}},   {{0, 10}, {20, 10}, 0, {0, 20}},
        {{10, 20}, {10, 0}, 0, {0, 20}},   {{20, 10}, {0, 10}, 0, {20, 0}},
        {{10, 10}, {10, 20}, 0, {20, 10}}, {{10, 0}, {5, 15}, NUM_NO_INTERSECTION, {0, 0}},
    };
    for (const Range &r : ranges) {
        double out[2] = {-1, -1};
        EXPECT_EQ(merge_abutting_ranges(r.p, r.q, out, 1e-9), r.result) << r.p[0] << " " << r.p[1];
        if (r.result == 0) {
            EXPECT_EQ(out[0], r.out[0]) << r.p[0] << " " << r.p[1];
            EXPECT_EQ(out[1], r.out[1]) << r.p[0] << " " << r.p[1];
        }
    }
}

} // namespace
