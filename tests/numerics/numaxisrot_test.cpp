/*
** Axis rotations against Rodrigues' formula written in Python, the fixed
** points and distances of the point and frame rotations, signed angles, the
** angles relating two orientations, and the circle tangents by their
** defining properties.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "numerics/numaxisrot.h"
#include "numerics/numdirutil.h"
#include "numerics/nummat4.h"
#include "numerics/numviewrot.h"
#include "tests/numerics/numerics_testutil.h"
#include "tests/numerics/numgeom_testutil.h"

namespace {

using geomtest::expectVectNear;
using geomtest::kPi;
using geomtest::randomVect;
using geomtest::unit;

/* A random proper rotation as a matrix3 whose columns are the axes. */
void randomOrientation(std::mt19937_64 &rng, matrix3 out)
{
    // The axis need not have unit length, because rotation_matrix scales it. The result is stored
    // by rows, so axis i is read back as out[i], out[3 + i], out[6 + i].
    vect3 axis = randomVect(rng, -1, 1);
    double angle = std::uniform_real_distribution<double>(-kPi, kPi)(rng);
    rotation_matrix(&axis, std::sin(angle), std::cos(angle), out);
}

// Builds the same rotation as a 3x3 matrix for column vectors and as a 4x4 matrix for row vectors,
// checks the first against Python and the second against the first.
TEST(AxisRotation, MatchesRodriguesInPythonAndItsRowVectorTranspose)
{
    std::mt19937_64 rng(18130);
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 300; i++) {
        vect3 a = randomVect(rng, -3, 3);
        // Axes of any length and angles beyond a full turn are drawn, so the scaling of the axis
        // and the use of sine and cosine are both exercised.
        cases.push_back({a.x, a.y, a.z, std::uniform_real_distribution<double>(-7, 7)(rng)});
    }
    cases.push_back({0, 0, 5, kPi / 2});
    // The script scales the axis to unit length n and forms c*I + (1 - c)*n*n^T + s*K, where K is
    // the cross product matrix of n. Printing with hex() carries each double over without loss.
    std::vector<std::vector<double>> want =
        numtest::doubleRows(numtest::pythonOver(std::string(numtest::pythonPrelude()) + R"(
for a0, a1, a2, t in rows():
    l = length((a0, a1, a2)); n = (a0 / l, a1 / l, a2 / l)
    s, c = math.sin(t), math.cos(t)
    k = ((0, -n[2], n[1]), (n[2], 0, -n[0]), (-n[1], n[0], 0))
    print(' '.join(float((c if i == j else 0) + (1 - c) * n[i] * n[j] + s * k[i][j]).hex()
                   for i in range(3) for j in range(3)))
)",
                                                cases));
    ASSERT_EQ(want.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        const auto &row = cases[i];
        vect3 axis{row[0], row[1], row[2]};
        matrix3 r;
        ASSERT_EQ(rotation_matrix(&axis, std::sin(row[3]), std::cos(row[3]), r), 0);
        for (int k = 0; k < 9; k++)
            EXPECT_NEAR(r[k], want[i][k], 1e-15) << i << " entry " << k;
        matrix4 m;
        ASSERT_EQ(rotation_matrix4_axis(&axis, std::sin(row[3]), std::cos(row[3]), &m), 0);
        // The 3x3 part must be the exact transpose, not just a close one. For the quarter turn
        // about z, r[3] is 1 and so is m.m[1].
        for (int a = 0; a < 3; a++) {
            for (int b = 0; b < 3; b++)
                EXPECT_EQ(m.m[4 * a + b], r[3 * b + a]) << i;
            // The fourth column and the translation row are zero, so the 4x4 matrix is a pure
            // rotation.
            EXPECT_EQ(m.m[4 * a + 3], 0.0);
            EXPECT_EQ(m.m[12 + a], 0.0);
        }
        EXPECT_EQ(m.m[15], 1.0);
        /* Both conventions turn a vector the same way. */
        vect3 v = randomVect(rng, -2, 2), by3, by4;
        rotate_vector_about_axis(row[3], &axis, &v, &by3);
        vect_x_matrix4(&m, &v, &by4);
        expectVectNear(by3, by4, 1e-14);
    }
}

// Without a direction only the cosine term of the formula is left, so the result is 0.8 times the
// identity and not a rotation. A null axis and one of length 1e-10 count as zero too.
TEST(AxisRotation, ZeroAxisGivesCosineTimesIdentity)
{
    const vect3 zero{0, 0, 0}, tiny{1e-10, 0, 0};
    for (const vect3 *axis : {&zero, &tiny, (const vect3 *)nullptr}) {
        matrix3 r;
        rotation_matrix(axis, 0.6, 0.8, r);
        // Entries 0, 4 and 8 are the diagonal.
        for (int k = 0; k < 9; k++)
            EXPECT_EQ(r[k], k % 4 == 0 ? 0.8 : 0.0);
    }
}

TEST(AxisRotation, PointAndFrameRotationsFixTheAxisAndKeepDistances)
{
    std::mt19937_64 rng(4381);
    for (int i = 0; i < 100; i++) {
        vect3 o = randomVect(rng, -5, 5), a = randomVect(rng, -1, 1), p = randomVect(rng, -5, 5);
        double angle = std::uniform_real_distribution<double>(-4, 4)(rng);
        double along = std::uniform_real_distribution<double>(-3, 3)(rng);
        vect3 on_axis, fixed, turned;
        // A point on the axis line, o + along * a. It must stay where it is under every rotation
        // about that line.
        lin_comb_vect(1.0, &o, along, &a, &on_axis);
        ASSERT_EQ(rotate_point_about_axis(&o, &a, angle, &on_axis, &fixed), 0);
        expectVectNear(fixed, on_axis, 1e-12, "axis point");
        ASSERT_EQ(rotate_point_about_axis(&o, &a, angle, &p, &turned), 0);
        // Equal distances to two points of the axis before and after the turn show that p moved on
        // a circle around it.
        EXPECT_NEAR(dist_vect(&turned, &on_axis), dist_vect(&p, &on_axis), 1e-12);
        EXPECT_NEAR(dist_vect(&turned, &o), dist_vect(&p, &o), 1e-12);

        transform t;
        // Success is 1 here, while the point and frame rotations return 0. A caller that tests all
        // of them alike would misread one.
        ASSERT_EQ(rotation_frame(&o, &a, std::sin(angle), std::cos(angle), &t), 1);
        vect3 by_frame;
        transform_point(&t, &on_axis, &by_frame);
        expectVectNear(by_frame, on_axis, 1e-12, "rotation_frame axis point");
        transform_point(&t, &p, &by_frame);
        expectVectNear(by_frame, turned, 1e-12, "rotation_frame against the point rotation");

        /* A frame turned about the axis: its origin like a point, its axes
        ** like vectors. */
        transform f, g;
        // The entries are arbitrary, so the axes are neither unit nor perpendicular. The checks
        // hold anyway, because the rotation acts on each column by itself.
        for (double &x : f.m)
            x = std::uniform_real_distribution<double>(-2, 2)(rng);
        ASSERT_EQ(rotate_frame_about_axis_angle(&f, &o, &a, angle, &g), 0);
        // Entries 9 to 11 hold the origin. The first nine hold the axes as columns of a 3x3 matrix
        // stored by rows.
        vect3 fo{f.m[9], f.m[10], f.m[11]}, go{g.m[9], g.m[10], g.m[11]}, want;
        rotate_point_about_axis(&o, &a, angle, &fo, &want);
        expectVectNear(go, want, 1e-12, "frame origin");
        for (int c = 0; c < 3; c++) {
            vect3 fc{f.m[c], f.m[3 + c], f.m[6 + c]}, gc{g.m[c], g.m[3 + c], g.m[6 + c]};
            // Directions turn about a alone. The axis point o plays no part, since moving the axis
            // sideways does not change how a vector turns.
            rotate_vector_about_axis(angle, &a, &fc, &want);
            expectVectNear(gc, want, 1e-12, "frame axis");
        }
    }
    /* A null axis point is the origin. */
    transform t;
    const vect3 z{0, 0, 1}, x{1, 0, 0};
    // Sine 1 and cosine 0 make a quarter turn about z, which takes x to y.
    rotation_frame(nullptr, &z, 1, 0, &t);
    vect3 img;
    transform_point(&t, &x, &img);
    expectVectNear(img, vect3{0, 1, 0}, 1e-15);
}

// The angle runs from the second argument to the third, and its sign follows the right-hand rule
// about the axis, so reversing the axis negates it.
TEST(AxisRotation, SignedAngleAboutAxis)
{
    const vect3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, mz{0, 0, -1};
    EXPECT_DOUBLE_EQ(signed_angle_about_axis(&z, &x, &y), kPi / 2);
    EXPECT_DOUBLE_EQ(signed_angle_about_axis(&mz, &x, &y), -kPi / 2);
    std::mt19937_64 rng(11);
    for (int i = 0; i < 100; i++) {
        // The range stops short of pi, where +pi and -pi describe the same turn and the sign would
        // be ambiguous.
        double angle = std::uniform_real_distribution<double>(-3.1, 3.1)(rng);
        if (std::fabs(angle) < 0.01)
            continue;
        vect3 v{std::cos(angle), std::sin(angle), 0};
        EXPECT_NEAR(signed_angle_about_axis(&z, &x, &v), angle, 1e-12) << angle;
    }
}

TEST(FrameAngles, EqualOrientationsGiveZeros)
{
    std::mt19937_64 rng(3);
    matrix3 p;
    randomOrientation(rng, p);
    for (const auto &order : {std::vector<int>{0, 1, 2}, std::vector<int>{0, 1, 0}, std::vector<int>{2, 1, 0}}) {
        // Starting from 9 makes a slot that was not written fail the check.
        double out[3] = {9, 9, 9};
        frame_angles(p, p, order.data(), out);
        // The tolerance leaves room for an arc cosine near 1, where an error of 1e-16 in the
        // cosine already moves the angle by about 1.4e-8.
        for (double a : out)
            EXPECT_NEAR(a, 0.0, 1e-7) << order[0] << order[1] << order[2];
    }
    double out[3];
    const int order[3] = {0, 1, 0};
    matrix3 flipped; /* x axis reversed, y kept: the parallel branch gives pi */
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; k++)
        flipped[k] = k == 0 ? -1 : id[k];
    // The first axis of one matrix and the third of the other lie on one line here, so no line of
    // nodes exists. The whole half turn is expected in the last angle and the other two are
    // exactly 0.
    frame_angles(id, flipped, order, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], kPi);
}

// Checks the first angle without repeating its formula: turning p's third axis about p's first
// axis by out[0] must bring it onto the direction mm worked out here.
TEST(FrameAngles, FirstAngleTurnsTheThirdAxisOntoTheLineOfNodes)
{
    std::mt19937_64 rng(5);
    const int orders[][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}};
    for (int n = 0; n < 60; n++) {
        matrix3 p, q;
        randomOrientation(rng, p);
        randomOrientation(rng, q);
        for (const auto &order : orders) {
            const int i = order[0], k = order[2];
            // Cyclic orders such as 2, 0, 1 give (0 - 2 + 3) % 3 = 1. The reversed ones such as 0,
            // 2, 1 give 5 % 3 = 2 and count as odd.
            const bool odd = (order[1] - order[0] + 3) % 3 == 2;
            vect3 pi{p[i], p[3 + i], p[6 + i]}, pk{p[k], p[3 + k], p[6 + k]}, qk{q[k], q[3 + k], q[6 + k]};
            vect3 nn, mm;
            // For odd orders both cross products are negated and the two signs cancel in mm. In
            // either case mm is pi x (qk x pi), the part of qk perpendicular to pi, scaled to unit
            // length. This needs qk and pi not to be parallel; the test before this one covers
            // that case with fixed matrices.
            cross_vect(&qk, &pi, &nn);
            if (odd)
                scale_vect(-1, &nn, &nn);
            nn = unit(nn);
            cross_vect(&pi, &nn, &mm);
            if (odd)
                scale_vect(-1, &mm, &mm);
            mm = unit(mm);
            double out[3];
            frame_angles(p, q, order, out);
            vect3 turned;
            rotate_vector_about_axis(out[0], &pi, &pk, &turned);
            expectVectNear(turned, mm, 1e-9,
                           "order " + std::to_string(i) + std::to_string(order[1]) + std::to_string(k));
        }
    }
}

TEST(CircleTangents, PointTangentsTouchTheCircle)
{
    std::mt19937_64 rng(7);
    for (int n = 0; n < 100; n++) {
        vect3 normal = unit(randomVect(rng, -1, 1)), q = randomVect(rng, -5, 5), off = randomVect(rng, -5, 5);
        double rho = std::uniform_real_distribution<double>(0.2, 2)(rng);
        vect3 m, m_in_plane = off;
        /* Put the centre anywhere; it must come into q's plane. */
        m = off;
        // The expected centre is projected separately, because the call below overwrites m with
        // its own projection.
        project_point_to_plane_in_place(&q, &normal, &m_in_plane);
        vect3 out[2];
        int count = point_circle_tangents(&q, &m, &normal, rho, 1e-9, out);
        expectVectNear(m, m_in_plane, 1e-12, "centre moved into the plane");
        // Points inside the circle, or within 1e-6 of it, have no guaranteed pair of tangents.
        // They are skipped only after the move of the centre has been checked.
        if (dist_vect(&m, &q) < rho + 1e-6) {
            continue;
        }
        ASSERT_EQ(count, 2);
        // A touching point lies at distance rho from the centre, in the circle's plane, with the
        // radius perpendicular to the line back to q.
        for (const vect3 &t : out) {
            vect3 tm, tq;
            sub_vect(&t, &m, &tm);
            sub_vect(&t, &q, &tq);
            EXPECT_NEAR(len_vect(&tm), rho, 1e-12);
            EXPECT_NEAR(dot_vect(&tm, &tq), 0.0, 1e-11);
            EXPECT_NEAR(dot_vect(&tm, &normal), 0.0, 1e-12);
        }
        // Guards against the same tangent being returned twice.
        EXPECT_GT(dist_vect(&out[0], &out[1]), 1e-6);
    }
    /* Distance 2 from a unit circle: +-60 degrees from the line to the point. */
    const vect3 z{0, 0, 1}, q{2, 0, 0};
    vect3 m{0, 0, 3}, out[2];
    // The cosine of the angle at the centre is radius over distance, 1/2, so the points are at 60
    // degrees on either side. The centre starts at height 3 and must come down to q's plane.
    ASSERT_EQ(point_circle_tangents(&q, &m, &z, 1.0, 1e-9, out), 2);
    expectVectNear(m, vect3{0, 0, 0}, 0);
    EXPECT_NEAR(std::fabs(std::atan2(out[0].y, out[0].x)), kPi / 3, 1e-15);
    EXPECT_NEAR(out[0].y, -out[1].y, 1e-15);
    const vect3 inside{0.5, 0, 0}, on{0, 1 + 1e-10, 0};
    m = vect3{0, 0, 0};
    EXPECT_EQ(point_circle_tangents(&inside, &m, &z, 1.0, 1e-9, out), 0);
    // The point is 1e-10 outside the circle, within the tolerance of 1e-9, so it counts as
    // touching and is itself the single answer.
    ASSERT_EQ(point_circle_tangents(&on, &m, &z, 1.0, 1e-9, out), 1);
    expectVectNear(out[0], on, 0);
    EXPECT_EQ(point_circle_tangents(&q, &m, &z, 1.0, 1.0, out), 0); /* tolerance not below the radius */
}

TEST(CircleTangents, PairsArePerpendicularToBothRadii)
{
    struct Case {
        double d, r1, r2;
        int count;
    };
    // The count follows from d against r1 + r2 and |r1 - r2|: 4 when the circles are apart, 3 when
    // they touch from outside, 2 when they cross, 1 when they touch from inside, 0 when one lies
    // within the other. So {2.6, 0.5, 3} gives 2, as 2.5 < 2.6 < 3.5. Coinciding circles and a
    // zero radius also give 0.
    const Case cases[] = {
        {3, 1, 1, 4}, {2, 1, 1, 3}, {1, 1, 1, 2},   {0, 1, 1, 0},     {5, 1, 2, 4}, {3, 1, 2, 3},     {2, 1, 2, 2},
        {1, 1, 2, 1}, {1, 2, 1, 1}, {0.5, 2, 1, 0}, {4, 2.5, 0.5, 4}, {2, 0, 1, 0}, {2.6, 0.5, 3, 2},
    };
    /* The touching cases compare exactly, so they run in the plane z = 3,
    ** where every coordinate is exact; the others also in a tilted plane. */
    const vect3 n{0, 0, 1}, tilted{0, 0.6, 0.8}, x{1, 0, 0};
    for (const Case &c : cases) {
        for (const vect3 &normal : {n, tilted}) {
            bool flat = normal.z == 1.0;
            if (!flat && (c.count == 1 || c.count == 3))
                continue;
            vect3 u;
            // Both normals are unit vectors perpendicular to x, so u has unit length, lies in the
            // plane, and puts the centres exactly c.d apart.
            cross_vect(&normal, &x, &u);
            const vect3 m1{1, 2, 3};
            vect3 m2, lifted;
            lin_comb_vect(1.0, &m1, c.d, &u, &m2);
            lin_comb_vect(1.0, &m2, 0.5, &normal, &lifted); /* off the plane: moved back in */
            vect3 out1[4], out2[4];
            int count = circle_circle_tangents(&m1, &normal, c.r1, &lifted, &normal, c.r2, out1, out2);
            std::string what = std::to_string(c.d) + " " + std::to_string(c.r1) + " " + std::to_string(c.r2);
            ASSERT_EQ(count, c.count) << what;
            // The second centre is only expected back in the plane when tangents were found.
            if (count)
                expectVectNear(lifted, m2, 1e-12, what);
            for (int k = 0; k < count; k++) {
                vect3 r1, r2, seg;
                sub_vect(&out1[k], &m1, &r1);
                sub_vect(&out2[k], &m2, &r2);
                // Where circles touch, both ends of the common tangent fall on the contact point.
                // The segment is then zero and passes the two perpendicularity checks trivially.
                sub_vect(&out2[k], &out1[k], &seg);
                EXPECT_NEAR(len_vect(&r1), c.r1, 1e-12) << what << " pair " << k;
                EXPECT_NEAR(len_vect(&r2), c.r2, 1e-12) << what << " pair " << k;
                EXPECT_NEAR(dot_vect(&seg, &r1), 0.0, 1e-12) << what << " pair " << k;
                EXPECT_NEAR(dot_vect(&seg, &r2), 0.0, 1e-12) << what << " pair " << k;
            }
        }
    }
    vect3 out1[4], out2[4], m2{3, 0, 0};
    const vect3 m1{0, 0, 0}, z{0, 0, 1};
    // The distance and radii alone would give 4 tangents, so the 0 comes from the normals.
    EXPECT_EQ(circle_circle_tangents(&m1, &z, 1, &m2, &x, 1, out1, out2), 0); /* normals not parallel */
}

} // namespace
