/*
** The matrix4 and transform rotation builders against each other and their
** fixed points, and the process-wide view orientation: its edge cases as one
** table and the presets against products of the literal rotations. Every
** test leaves the view state as the process starts with it.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "numerics/numaxisrot.h"
#include "numerics/numviewrot.h"
#include "tests/numerics/numgeom_testutil.h"

namespace {

// Builds one rotation through several routines and compares the matrices entry by entry, mostly
// through expectMatrixNear. The view checks write a mode and stored rotations into state shared by
// the process, then read the composed matrix back. ViewState resets that state after a test, so a
// later check can rely on the starting values. Points act as row vectors on a matrix4: the left
// factor of a product applies first, and the translation sits in entries 12 to 14.
const double kPi = 3.141592653589793;
const vect3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

void expectMatrixNear(const matrix4 &got, const matrix4 &want, double tol, const std::string &what)
{
    // A tolerance of 0 asks for equal values, though 0 and -0 still pass as equal.
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(got.m[k], want.m[k], tol) << what << " entry " << k;
}

class ViewState : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Resets the two stored rotations along with the mode, because the cases below write both.
        set_view_mode(1);
        set_view_angle(0, &kX, 1);
        set_view_angle(0, &kY, 2);
    }
};

TEST(RotationBuilders, LineRotationsAgreeAndFixTheLine)
{
    std::mt19937_64 rng(18113);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int n = 0; n < 100; n++) {
        // The direction is left at its random length, so the three builders must also agree on how
        // they treat an axis that is not a unit vector.
        line3 line{{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}};
        double angle = u(rng);
        matrix4 by_line, by_point, by_transform;
        rotation_matrix4_about_line(&line, angle, &by_line);
        ASSERT_EQ(rotation_matrix4_about_axis_point(&by_point, angle, &line.d, &line.p), 0);
        transform t;
        rotation_transform_about_line(&line, angle, &t);
        transform_to_matrix4(&t, &by_transform);
        expectMatrixNear(by_point, by_line, 1e-12, "axis point");
        expectMatrixNear(by_transform, by_line, 1e-12, "transform");
        vect3 on, img;
        // on = p + s d lies on the line, so the rotation has to leave it in place.
        lin_comb_vect(1.0, &line.p, u(rng), &line.d, &on);
        point_x_matrix4(&by_line, &on, &img);
        EXPECT_NEAR(dist_vect(&img, &on), 0.0, 1e-12);

        /* rotate_matrix4 applies m first; rotation_matrix4_z is about z. */
        matrix4 m, r, want, got;
        rotation_matrix4(u(rng), &line.d, &m);
        // With a translation in m, a turn applied after m must rotate that offset too; turning the
        // 3x3 part alone would not reproduce m r.
        m.m[12] = u(rng);
        rotation_matrix4(angle, &kZ, &r);
        multiply_matrix4(&m, &r, &want);
        rotate_matrix4(&m, angle, &kZ, &got);
        expectMatrixNear(got, want, 0, "rotate_matrix4");
        rotation_matrix4_z(&got, angle);
        expectMatrixNear(got, r, 0, "rotation_matrix4_z");
    }
    /* A null axis is z, a null point the origin. */
    matrix4 a, b;
    rotation_matrix4_about_axis_point(&a, 0.3, nullptr, nullptr);
    rotation_matrix4(0.3, &kZ, &b);
    expectMatrixNear(a, b, 1e-15, "null axis and point");
}

TEST_F(ViewState, EdgeCases)
{
    struct Case {
        const char *what;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"quarter turn about z maps x to y",
         [] {
             matrix4 m;
             vect3 img;
             rotation_matrix4(kPi / 2, &kZ, &m);
             point_x_matrix4(&m, &kX, &img);
             // The cosine of the double nearest pi/2 is about 6e-17 rather than 0, so x needs a
             // tolerance, while the sine rounds to exactly 1.
             EXPECT_NEAR(img.x, 0, 1e-16);
             EXPECT_EQ(img.y, 1);
             EXPECT_EQ(img.z, 0);
         }},
        {"zero axis gives c times the identity",
         [] {
             matrix4 m;
             const vect3 zero{0, 0, 0};
             // Sine and cosine are passed directly. With no axis the terms built from it vanish,
             // leaving 0.8 at entries 0, 5 and 10; entry 15 stays 1.
             rotation_matrix4_axis(&zero, 0.6, 0.8, &m);
             for (int k = 0; k < 16; k++)
                 EXPECT_EQ(m.m[k], k == 15 ? 1.0 : k % 5 == 0 ? 0.8 : 0.0) << k;
         }},
        {"mode 2 is stored as -1",
         [] {
             set_view_mode(2);
             EXPECT_EQ(get_view_mode(), -1);
             set_view_mode(0);
             EXPECT_EQ(get_view_mode(), 0);
         }},
        {"null axis stores zero with 90 * 0.017453",
         [] {
             set_view_mode(-1);
             set_view_angle(90, nullptr, 1);
             // A zero angle makes the second factor the identity, so the product shows the first
             // rotation alone: its cosine, about 2.6e-5, on the diagonal.
             set_view_angle(0, &kY, 2);
             matrix4 m;
             ASSERT_EQ(view_matrix(&m), 0);
             const double c = std::cos(1.57077);
             EXPECT_EQ(90 * 0.017453, 1.57077);
             for (int k = 0; k < 16; k++)
                 EXPECT_EQ(m.m[k], k == 15 ? 1.0 : k % 5 == 0 ? c : 0.0) << k;
         }},
        {"user mode composes the two rotations",
         [] {
             const vect3 a{1, 2, 3}, b{-1, 0, 2};
             set_view_mode(-1);
             set_view_angle(30, &a, 1);
             set_view_angle(-45, &b, 2);
             set_view_angle(77, &kZ, 3); /* no third rotation: nothing changes */
             matrix4 r1, r2, want, got;
             rotation_matrix4(30 * 0.017453, &a, &r1);
             rotation_matrix4(-45 * 0.017453, &b, &r2);
             multiply_matrix4(&r1, &r2, &want);
             view_matrix(&got);
             expectMatrixNear(got, want, 0, "user view");
         }},
        {"mode 5 leaves the output",
         [] {
             set_view_mode(5);
             EXPECT_EQ(get_view_mode(), 5);
             matrix4 m;
             // None of the values 0.5 to 15.5 is 0 or 1, so writing an identity or a rotation here
             // would show.
             for (int k = 0; k < 16; k++)
                 m.m[k] = k + 0.5;
             const matrix4 before = m;
             EXPECT_EQ(view_matrix(&m), 0);
             expectMatrixNear(m, before, 0, "mode 5");
         }},
        {"line rotation by pi about z through (1, 0, 0)",
         [] {
             line3 line{{1, 0, 0}, {0, 0, 1}};
             matrix4 m;
             rotation_matrix4_about_line(&line, kPi, &m);
             vect3 img;
             const vect3 origin{0, 0, 0};
             point_x_matrix4(&m, &line.p, &img);
             EXPECT_NEAR(dist_vect(&img, &line.p), 0, 1e-15);
             // A half turn about this line takes x to 2 - x, hence the origin to (2, 0, 0). The
             // sine of kPi is not quite 0, which is why y has a tolerance.
             point_x_matrix4(&m, &origin, &img);
             EXPECT_NEAR(img.x, 2, 1e-15);
             EXPECT_NEAR(img.y, 0, 1e-15);
             EXPECT_EQ(img.z, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
        // gtest calls TearDown once after the whole test body, so the loop calls it itself to keep
        // one case's mode and angles out of the next.
        TearDown();
    }
}

TEST_F(ViewState, PresetsAreTheLiteralRotations)
{
    // Holds only while earlier tests in the same process have restored the mode.
    EXPECT_EQ(get_view_mode(), 1);
    matrix4 r1, r2, iso, dflt, got;
    rotation_matrix4(-0.785394, &kY, &r1);
    rotation_matrix4(0.6154696, &kX, &r2);
    multiply_matrix4(&r1, &r2, &iso);
    // The default view turns about x first and y second, the reverse of the isometric order above;
    // swapping the factors gives another view.
    rotation_matrix4(0.9, &kX, &r1);
    rotation_matrix4(-0.4, &kY, &r2);
    multiply_matrix4(&r1, &r2, &dflt);
    isometric_view_matrix(&got);
    expectMatrixNear(got, iso, 0, "isometric");
    default_view_matrix(&got);
    expectMatrixNear(got, dflt, 0, "default");
    view_matrix(&got);
    expectMatrixNear(got, dflt, 0, "mode 1");
    set_view_mode(0);
    view_matrix(&got);
    expectMatrixNear(got, iso, 0, "mode 0");
    /* The isometric view looks down the cube diagonal, to its precision. */
    const vect3 diag{1, 1, 1};
    vect3 img;
    vect_x_matrix4(&iso, &diag, &img);
    // The angles are rounded, so (1, 1, 1) lands about 6e-6 off in x and 1.8e-5 off in y, just
    // inside the tolerance.
    EXPECT_NEAR(img.x, 0, 2e-5);
    EXPECT_NEAR(img.y, 0, 2e-5);
}

} // namespace
