/*
** The direction, projection and plane helpers: their tolerances and
** tie-breaks as tables, the plane coordinates and the closest point of two
** lines against independent constructions, and the array comparisons.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrrunmode.h"
#include "numerics/numdirutil.h"
#include "numerics/numlinebox.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

// Compares component by component, not by distance. The default tolerance 0 demands equal values,
// and a NaN anywhere gives false.
bool same(const vect3 &a, const vect3 &b, double tol = 0)
{
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

std::string show(const vect3 &v)
{
    // 17 significant digits identify a double. Each number needs at most 24 characters, so with
    // the punctuation the text takes 79 bytes at most.
    char buf[96];
    snprintf(buf, sizeof buf, "(%.17g, %.17g, %.17g)", v.x, v.y, v.z);
    return buf;
}

const vect3 kZero{0, 0, 0}, kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

TEST(DirectionPredicates, Table)
{
    // tiny is too short to have a direction; nearlyY and offY lie on either side of the 1e-9 limit
    // for the dot product with x.
    const vect3 tiny{1e-10, 0, 0}, slant{1, 1, 0}, nearlyY{1e-10, 1, 0}, offY{2e-9, 1, 0};
    const struct {
        const char *what;
        const vect3 *a, *b;
        // perp and guarded part ways in the rows with a zero or tiny vector: the plain test
        // accepts them since the dot product is near 0, the guarded one refuses them.
        bool perp, guarded, parallel, sameDir;
    } cases[] = {
        {"x, y", &kX, &kY, true, true, false, false},
        {"x, null (the z axis)", &kX, nullptr, true, true, false, false},
        {"zero, x", &kZero, &kX, true, false, false, false},
        {"tiny, x", &tiny, &kX, true, false, false, false},
        {"x, slant", &kX, &slant, false, false, false, false},
        {"y within 1e-9 of perpendicular", &kX, &nearlyY, true, true, false, false},
        {"y beyond 1e-9", &kX, &offY, false, false, false, false},
        {"same", &slant, &slant, false, false, true, true},
        {"null, null", nullptr, nullptr, false, false, true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vectors_perpendicular(c.a, c.b), c.perp) << c.what;
        EXPECT_EQ(vectors_perpendicular_guarded(c.a, c.b), c.guarded) << c.what;
        EXPECT_EQ(vectors_parallel(c.a, c.b), c.parallel) << c.what;
        EXPECT_EQ(vectors_same_direction(c.a, c.b), c.sameDir) << c.what;
    }
    // Opposed and twice as long: still parallel, but not the same direction.
    const vect3 minusSlant{-2, -2, 0};
    EXPECT_TRUE(vectors_parallel(&slant, &minusSlant));
    EXPECT_FALSE(vectors_same_direction(&slant, &minusSlant));

    const struct {
        vect3 v;
        // The largest magnitude wins and a tie goes to the later axis: (1, 1, 0) gives 1, (1, -1,
        // -1) gives 2, and the zero vector, a tie of all three, gives 2.
        int axis;
    } dominant[] = {{{1, 1, 0}, 1},    {{1, 1, 1}, 2}, {{2, 1, 1}, 0},  {{-3, 2, 0}, 0},
                    {{0, -3, 2.9}, 1}, {{0, 0, 0}, 2}, {{1, -1, -1}, 2}};
    for (const auto &d : dominant)
        EXPECT_EQ(dominant_axis(&d.v), d.axis) << show(d.v);
}

// For row vectors the image of x is the first row, so the sine stands with a plus sign in m[1] and
// a minus sign in m[4].
matrix4 rowVectorRotationZ(double a)
{
    matrix4 m{};
    m.m[0] = std::cos(a), m.m[1] = std::sin(a), m.m[4] = -std::sin(a), m.m[5] = std::cos(a);
    m.m[10] = m.m[15] = 1;
    return m;
}

TEST(FrameXAngle, AngleOfTheImageOfX)
{
    const matrix4 minusSixth = rowVectorRotationZ(-M_PI / 6), third = rowVectorRotationZ(M_PI / 3);
    // The image of x lies at -30 degrees, and the angle is reported in the positive turn: 2 pi -
    // pi/6 = 11 pi/6.
    EXPECT_NEAR(frame_x_angle(&minusSixth), 11 * M_PI / 6, 4e-15);
    EXPECT_NEAR(frame_x_angle(&third), M_PI / 3, 1e-15);
    matrix4 down{};
    down.m[2] = 1; /* x goes onto z */
    // The image has no part in the xy plane and thus no angle there; 0 is the answer, as for a
    // null matrix.
    EXPECT_EQ(frame_x_angle(&down), 0);
    EXPECT_EQ(frame_x_angle(nullptr), 0);
}

TEST(PolylineHelpers, LengthAndNearestPoint)
{
    // The path ends where it begins, with segments of 5, 12 and 13; its first and last points tie
    // in the nearest-point search.
    const vect3 pts[] = {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}, {0, 0, 0}};
    EXPECT_NEAR(polyline_length(pts, 4), 5 + 12 + 13, 1e-13);
    EXPECT_EQ(polyline_length(pts, 1), 0);
    EXPECT_EQ(polyline_length(pts, 0), 0);
    // between is 2.5 away from points 0, 1 and 3 alike, nearTop is 1 away from point 2.
    const vect3 between{1.5, 2, 0}, nearTop{3, 4, 11};
    EXPECT_EQ(nearest_point_index(&between, pts, 4), 0) << "equally near: the first";
    EXPECT_EQ(nearest_point_index(&nearTop, pts, 4), 2);
    EXPECT_EQ(nearest_point_index(&between, pts, 0), -1);
    EXPECT_EQ(nearest_point_index(&between, pts, -3), -1);
}

TEST(LineRelations, CoincideAndCoplanar)
{
    // onLine is o + 4 d. near and off leave the line by 9e-5 and 2e-4, so the tolerance is held
    // between these two; back is -3 d, for the opposite sense.
    const vect3 o{1, 2, 3}, d{1, 1, 0}, back{-3, -3, 0}, onLine{5, 6, 3}, near{5, 6, 3.00009}, off{5, 6, 3.0002};
    EXPECT_TRUE(lines_coincide(&o, &d, &onLine, &back));
    EXPECT_TRUE(lines_coincide(&o, &d, &near, &d));
    EXPECT_FALSE(lines_coincide(&o, &d, &off, &d));
    EXPECT_FALSE(lines_coincide(&o, &d, &onLine, &kX));
    /* Parallel lines are coplanar at any distance. */
    EXPECT_TRUE(lines_coplanar(&o, &d, &off, &back, 0));
    // p2 has the height of o, so its offset has no part along (0, 0, -1). p3 is 1 higher and gives
    // exactly 1, which a tolerance of 1 refuses: the comparison is strict.
    const vect3 p2{0, 0, 3}, p3{0, 0, 4};
    EXPECT_TRUE(lines_coplanar(&o, &d, &p2, &kX, 1e-12));
    /* The cross product is not normalised: (1,1,0) x (1,0,0) = (0,0,-1). */
    EXPECT_FALSE(lines_coplanar(&o, &d, &p3, &kX, 1));
    EXPECT_TRUE(lines_coplanar(&o, &d, &p3, &kX, 1.0000001));
}

TEST(Projections, PlanesAndVectors)
{
    const vect3 q{3, -2, 7}, n{0, 0.6, 0.8}, o{1, 1, 1};
    vect3 out, inPlace = q;
    project_point_to_plane(&q, &n, &o, &out);
    // The argument order differs from the call above: the plane's point comes first and the point
    // to move last.
    project_point_to_plane_in_place(&o, &n, &inPlace);
    EXPECT_TRUE(same(out, inPlace));
    vect3 rel{out.x - o.x, out.y - o.y, out.z - o.z};
    EXPECT_NEAR(dot_vect(&rel, &n), 0, 4e-15);
    // q - o = (2, -3, 6), and its product with n is -1.8 + 4.8 = 3, so the point moves by 3 n.
    EXPECT_TRUE(same(out, vect3{3, -2 - 3.0 * 0.6, 7 - 3.0 * 0.8}, 1e-15)) << show(out);

    /* A frame at (1, 2, 3) turned a quarter about x: its xy plane is the
    ** world plane y = 2, its y axis the world z. */
    transform frame{{1, 0, 0, 0, 0, -1, 0, 1, 0, 1, 2, 3}};
    vect3 world{9, 9, 9}, local{9, 9, 9};
    EXPECT_EQ(project_point_to_frame_plane(&q, &frame, &world, &local), 0);
    EXPECT_TRUE(same(world, vect3{3, 2, 7}, 1e-15)) << show(world);
    // q lies (2, -4, 4) from the frame's origin. Along the frame's x and y axes that is 2 and 4;
    // the part along its z axis is what the projection removes.
    EXPECT_TRUE(same(local, vect3{2, 4, 0}, 1e-15)) << show(local);
    // A null frame stands for the world's xy plane, and an output that is not wanted may be null.
    EXPECT_EQ(project_point_to_frame_plane(&q, nullptr, &world, nullptr), 0);
    EXPECT_TRUE(same(world, vect3{3, -2, 0}));
    transform flat{};
    local = vect3{9, 9, 9};
    // An all-zero frame has no usable axes: the call returns 3 and must leave the output as it
    // was.
    EXPECT_EQ(project_point_to_frame_plane(&q, &flat, nullptr, &local), 3);
    EXPECT_TRUE(same(local, vect3{9, 9, 9}));

    const vect3 a{3, 4, 5}, b{0, 0, 2}, perp{1, 0, 0};
    remove_component(&a, &kZ, &out);
    EXPECT_TRUE(same(out, vect3{3, 4, 0}));
    // The length 2 of b is divided out, so the result is the part 5 of a and not a multiple of it.
    project_onto_vector(&a, &b, &out);
    EXPECT_TRUE(same(out, vect3{0, 0, 5}));
    // The result keeps the length of a, sqrt(9 + 16 + 25) = sqrt(50), and takes just the line from
    // b; the sign of the dot product chooses the sense.
    scale_along(&a, &b, &out);
    EXPECT_TRUE(same(out, vect3{0, 0, std::sqrt(50.0)}, 1e-14));
    scale_along(&perp, &b, &out);
    EXPECT_TRUE(same(out, vect3{0, 0, -1})) << "perpendicular: the negative sense";
}

TEST(RotateOntoPlane, KeepsTheLengthAndFailsAlongTheNormal)
{
    const vect3 v{3, 0, 4};
    vect3 out{9, 9, 9};
    EXPECT_EQ(rotate_onto_plane(&v, &kZ, &out), 0);
    // The shadow (3, 0, 0) is stretched back to the length 5 of v.
    EXPECT_TRUE(same(out, vect3{5, 0, 0}, 1e-15)) << show(out);
    // This one points along the normal too, but it is too short to matter: success with a zero
    // vector instead of the failure below.
    const vect3 tiny{0, 0, 1e-10};
    EXPECT_EQ(rotate_onto_plane(&tiny, &kZ, &out), 0);
    EXPECT_TRUE(same(out, kZero));

    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    // Along the normal there is no shadow to stretch, so no direction in the plane can be chosen.
    const vect3 along{0, 0, -2};
    out = vect3{9, 9, 9};
    EXPECT_EQ(rotate_onto_plane(&along, &kZ, &out), 3);
    EXPECT_TRUE(same(out, vect3{9, 9, 9}));
    EXPECT_EQ(capture.take(), "") << "silent in normal runs";
    set_run_mode(1);
    EXPECT_EQ(rotate_onto_plane(&along, &kZ, &out), 3);
    set_run_mode(0);
    EXPECT_EQ(capture.take(), "rotate_onto_plane: failed\n");
}

TEST(FramesZAxesParallel, OneUlpEitherSideOfTheBound)
{
    /* Step the z component of b (at a few lengths) until its unit vector's
    ** dot with z is the bound, the double below and the double above it:
    ** the same primitives decide all three. */
    const double bound = 0.9986, above = std::nextafter(bound, 2.0), below = std::nextafter(bound, 0.0);
    // Without these the test could pass with no check made, if rounding skipped one of the three
    // doubles.
    bool seenBelow = false, seenAt = false, seenAbove = false;
    double a[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The lengths change how unit_vect rounds, which helps the results to reach each of the three
    // neighbouring doubles.
    for (double k : {1.0, 3.0, 9.0})
        for (double c = bound - 1e-14; c < bound + 1e-14; c = std::nextafter(c, 2.0)) {
            vect3 z{k * std::sqrt(1 - c * c), 0, k * c}, u;
            unit_vect(&z, &u);
            // The z axis sits in elements 2, 5 and 8. The other two columns are not made
            // perpendicular to it, as they should have no influence.
            double b[9] = {1, 0, z.x, 0, 1, 0, 0, 0, z.z};
            if (u.z == bound || u.z == below) {
                (u.z == bound ? seenAt : seenBelow) = true;
                EXPECT_FALSE(frames_z_axes_parallel(a, b));
                EXPECT_FALSE(frames_z_axes_parallel(nullptr, b));
            } else if (u.z == above) {
                seenAbove = true;
                EXPECT_TRUE(frames_z_axes_parallel(a, b));
                b[2] = -b[2], b[8] = -b[8];
                EXPECT_TRUE(frames_z_axes_parallel(b, nullptr)) << "either sense";
            }
        }
    EXPECT_TRUE(seenBelow && seenAt && seenAbove);
}

TEST(CoordsInBasis, ReproducesThePartInThePlane)
{
    std::mt19937_64 rng(18119);
    std::uniform_real_distribution<double> u(-5, 5);
    for (int i = 0; i < 300; i++) {
        vect3 e1{u(rng), u(rng), u(rng)}, e2{u(rng), u(rng), u(rng)}, w{u(rng), u(rng), u(rng)}, n;
        cross_vect(&e1, &e2, &n);
        // Skips pairs whose angle has a sine under 0.5, that is within 30 degrees of parallel,
        // where the solution loses digits and 1e-12 would be too tight.
        if (len_vect(&n) < 0.5 * len_vect(&e1) * len_vect(&e2))
            continue; /* well apart */
        unit_vect(&n, &n);
        double ab[2];
        ASSERT_EQ(coords_in_basis(&e1, &e2, &w, ab), 0) << i;
        vect3 inPlane, rebuilt;
        // No combination of e1 and e2 can reach the part of w along the normal, so that part is
        // taken off before comparing.
        lin_comb_vect(1, &w, -dot_vect(&w, &n), &n, &inPlane);
        lin_comb_vect(ab[0], &e1, ab[1], &e2, &rebuilt);
        EXPECT_TRUE(same(rebuilt, inPlane, 1e-12)) << i << " " << show(rebuilt) << " " << show(inPlane);
    }
    const vect3 e1{2, 0, 0}, twice{4, 0, 0}, tiny{0, 1e-10, 0}, w{1, 2, 3};
    // Filled with 7 so that the zeros written on failure can be told from untouched values.
    double ab[2] = {7, 7};
    EXPECT_EQ(coords_in_basis(&e1, &tiny, &w, ab), 1);
    EXPECT_TRUE(ab[0] == 0 && ab[1] == 0);
    ab[0] = ab[1] = 7;
    EXPECT_EQ(coords_in_basis(&e1, &twice, &w, ab), 1) << "parallel: the solve fails";
    EXPECT_TRUE(ab[0] == 0 && ab[1] == 0);
}

TEST(ClosestPointOfLines, AgreesWithTheCommonPerpendicular)
{
    std::mt19937_64 rng(4122);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int i = 0; i < 300; i++) {
        vect3 p1{u(rng), u(rng), u(rng)}, d1{u(rng), u(rng), u(rng)}, p2{u(rng), u(rng), u(rng)},
            d2{u(rng), u(rng), u(rng)}, u1, u2, foot1, out;
        // Directions that cannot be normalised or that are within about 26 degrees of parallel are
        // left out, since the foot point becomes sensitive to rounding there.
        if (unit_vect(&d1, &u1) || unit_vect(&d2, &u2) || std::fabs(dot_vect(&u1, &u2)) > 0.9)
            continue;
        ASSERT_EQ(common_perpendicular(&p1, &u1, &p2, &u2, &foot1, nullptr, nullptr, nullptr, nullptr), 0);
        // Takes the raw directions where common_perpendicular gets unit ones; the result is the
        // foot on the first line, not the middle between the lines.
        ASSERT_EQ(closest_point_of_lines(&p1, &d1, &p2, &d2, &out), 0);
        EXPECT_TRUE(same(out, foot1, 1e-11)) << i << " " << show(out) << " " << show(foot1);
    }
    const vect3 o{0, 0, 0}, p{0, 5, 1}, slightlyOff{1, 1e-5, 0}, tiny{1e-10, 0, 0};
    vect3 out{9, 9, 9};
    EXPECT_EQ(closest_point_of_lines(&o, &kX, &p, &slightlyOff, &out), 1) << "parallel within 1e-4";
    EXPECT_EQ(closest_point_of_lines(&o, &tiny, &p, &kY, &out), 3);
    EXPECT_EQ(closest_point_of_lines(&o, &kY, &p, &tiny, &out), 3);
    // None of the three failing calls above may have written to out.
    EXPECT_TRUE(same(out, vect3{9, 9, 9}));
    EXPECT_EQ(closest_point_of_lines(&o, &kX, &p, &kZ, &out), 0);
    EXPECT_TRUE(same(out, kZero));
}

TEST(PlanarHelpers, RotationsAboutZAndQuarterTurns)
{
    transform t;
    rotation_about_z(M_PI / 2, &t);
    vect3 x;
    rotate_vect(&t, &kX, &x);
    EXPECT_TRUE(same(x, kY, 1e-16)) << show(x);
    // Elements 9 to 11 are the translation, which a pure rotation must leave at zero, and element
    // 8 keeps z on itself.
    EXPECT_TRUE(t.m[9] == 0 && t.m[10] == 0 && t.m[11] == 0 && t.m[8] == 1);
    vect2 v{3, 4}, out;
    rotate_2d_ccw(&v, &out);
    EXPECT_TRUE(out.x == -4 && out.y == 3);
    rotate_2d_cw(&v, &out);
    EXPECT_TRUE(out.x == 4 && out.y == -3);
    // A null output turns the argument itself; the opposite quarter turn below then brings back
    // (3, 4) exactly.
    rotate_2d_ccw(&v, nullptr);
    EXPECT_TRUE(v.x == -4 && v.y == 3);
    rotate_2d_cw(&v, nullptr);
    EXPECT_TRUE(v.x == 3 && v.y == 4);
}

TEST(ListEquality, PositiveValuesAndArrays)
{
    // Entries 1, 3 and 4 are tiny, zero and negative; being so in the first list is enough to skip
    // them, although b holds 9, 3 and 8 there.
    const double a[] = {1, 5e-14, 2, 0, -7};
    const double b[] = {1 + 1e-14, 9, 2, 3, 8};
    const double c[] = {1, 1e-12, 2.1, 3, 8};
    EXPECT_TRUE(positive_values_nearly_equal(a, b, 5)) << "small and negative entries skipped";
    EXPECT_FALSE(positive_values_nearly_equal(a, c, 5));
    // The count of 2 stops before the third pair, 2 and 2.1, that made the full comparison fail.
    EXPECT_TRUE(positive_values_nearly_equal(a, c, 2));
    EXPECT_TRUE(positive_values_nearly_equal(a, c, 0));

    double *x = nullptr, *y = nullptr;
    int *i = nullptr, *j = nullptr;
    // Two null arrays are equal; further down, null against an allocated array is not.
    EXPECT_TRUE(double_xars_equal(x, y, 0));
    EXPECT_TRUE(int_xars_equal(i, j));
    x = (double *)xar_alloc(3, sizeof(double), 4);
    y = (double *)xar_alloc(3, sizeof(double), 4);
    i = (int *)xar_alloc(3, sizeof(int), 4);
    j = (int *)xar_alloc(2, sizeof(int), 4);
    EXPECT_FALSE(double_xars_equal(x, nullptr, 1));
    EXPECT_FALSE(double_xars_equal(nullptr, y, 1));
    EXPECT_FALSE(int_xars_equal(i, nullptr));
    EXPECT_FALSE(int_xars_equal(i, j)) << "different counts";
    // Both values are exact in binary, so the difference is exactly 0.25. The other elements are
    // not set here and have to compare equal as allocated.
    x[1] = 0.5, y[1] = 0.75;
    EXPECT_TRUE(double_xars_equal(x, y, 0.25)) << "within the tolerance, inclusive";
    EXPECT_FALSE(double_xars_equal(x, y, 0.2));
    // Brings j to the three elements of i; the added one must equal the element i got from its
    // allocation.
    xar_extend(&j, 1);
    EXPECT_TRUE(int_xars_equal(i, j));
    j[2] = 1;
    EXPECT_FALSE(int_xars_equal(i, j));
    xar_free(&x);
    xar_free(&y);
    xar_free(&i);
    xar_free(&j);
}

} // namespace
