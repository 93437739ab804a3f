/*
** Registration on random configurations (the motion carries the point and
** the unit directions), the mismatch fallback, the rotation between two unit
** vectors, the similarity of two segments, and the derivatives of a moving
** inverse against central differences.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "numerics/numaxisrot.h"
#include "numerics/numregister.h"
#include "numerics/numviewrot.h"
#include "tests/numerics/numgeom_testutil.h"

namespace {

using geomtest::expectVectNear;
using geomtest::kPi;
using geomtest::randomVect;
using geomtest::unit;

// One registration problem: suffix 1 marks the first configuration and 2 the second. The point p1
// must land on p2, and the directions u1 and w1 must turn onto those of u2 and w2.
struct Pairs {
    vect3 p1, p2, u1, u2, w1, w2;
};

/* The second configuration is the first turned by a random rotation, the
** directions rescaled. */
Pairs matchingPairs(std::mt19937_64 &rng)
{
    Pairs c;
    c.p1 = randomVect(rng, -10, 10);
    // Drawn independently of p1, because the translation takes up whatever the rotation leaves
    // between the two points.
    c.p2 = randomVect(rng, -10, 10);
    c.u1 = randomVect(rng, -1, 1);
    c.w1 = randomVect(rng, -1, 1);
    vect3 axis = randomVect(rng, -1, 1);
    double angle = std::uniform_real_distribution<double>(-kPi, kPi)(rng);
    // Both directions turn about the same axis by the same angle, so the angle between u2 and w2
    // equals that between u1 and w1. Two separate rotations would break this and send the solvers
    // into their mismatch fallback.
    rotate_vector_about_axis(angle, &axis, &c.u1, &c.u2);
    rotate_vector_about_axis(angle, &axis, &c.w1, &c.w2);
    // The factors are positive, so the lengths change but not the directions. A negative factor
    // would flip one direction and alter the angle to the other.
    scale_vect(std::uniform_real_distribution<double>(0.5, 3)(rng), &c.u2, &c.u2);
    scale_vect(std::uniform_real_distribution<double>(0.5, 3)(rng), &c.w2, &c.w2);
    return c;
}

// Maps x to r x + t. The rotation comes first, because t is expressed in the second configuration.
vect3 applyRigid(const matrix3 r, const vect3 &t, const vect3 &x)
{
    vect3 out;
    rotate_vect_m3(r, &x, &out);
    add_vect(&out, &t, &out);
    return out;
}

// Runs both solvers on the same 200 configurations. The loop index is printed when a status check
// fails, which identifies the draw.
TEST(Registration, RandomPairsAreCarriedOntoEachOther)
{
    std::mt19937_64 rng(18109);
    for (int n = 0; n < 200; n++) {
        Pairs c = matchingPairs(rng);
        // Compared as unit vectors because matchingPairs rescales u2 and w2 by different factors,
        // while a rotation preserves length.
        const vect3 u1 = unit(c.u1), u2 = unit(c.u2), w1 = unit(c.w1), w2 = unit(c.w2);
        matrix3 r;
        vect3 t, img;
        ASSERT_EQ(rigid_from_vect_pairs(&c.p1, &c.p2, &c.u1, &c.u2, &c.w1, &c.w2, r, &t), 0) << n;
        expectVectNear(applyRigid(r, t, c.p1), c.p2, 1e-12, "rigid point");
        rotate_vect_m3(r, &u1, &img);
        expectVectNear(img, u2, 1e-12, "rigid u");
        rotate_vect_m3(r, &w1, &img);
        expectVectNear(img, w2, 1e-12, "rigid w");

        matrix4 m;
        ASSERT_EQ(matrix4_from_vect_pairs(&c.p1, &c.p2, &c.u1, &c.u2, &c.w1, &c.w2, &m, &t), 0) << n;
        // This variant keeps its translation apart from the matrix, so t is added by hand after
        // the product. The directions below are checked without it.
        vect_x_matrix4(&m, &c.p1, &img);
        add_vect(&img, &t, &img);
        expectVectNear(img, c.p2, 1e-12, "matrix4 point");
        vect_x_matrix4(&m, &u1, &img);
        expectVectNear(img, u2, 1e-12, "matrix4 u");
        vect_x_matrix4(&m, &w1, &img);
        expectVectNear(img, w2, 1e-12, "matrix4 w");
    }
}

// With nothing to turn, the matrix must be exactly the identity and t exactly p2 - p1; the second
// half covers a w pair that merely repeats the u pair.
TEST(Registration, EqualPairsGiveTheTranslation)
{
    const vect3 p1{1, 2, 3}, p2{-4, 0.5, 7}, u{0, 0, 2}, w{1, 1, 0};
    matrix4 m;
    vect3 t;
    ASSERT_EQ(matrix4_from_vect_pairs(&p1, &p2, &u, &u, &w, &w, &m, &t), 0);
    // Indices 0, 5, 10 and 15, the multiples of 5, form the diagonal of a 4x4 matrix.
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(m.m[k], k % 5 == 0 ? 1.0 : 0.0);
    expectVectNear(t, vect3{-5, -1.5, 4}, 0);
    /* A second direction along the first needs no second turn. */
    const vect3 u2{2, 0, 0};
    ASSERT_EQ(matrix4_from_vect_pairs(&p1, &p2, &u, &u2, &u, &u2, &m, &t), 0);
    vect3 img;
    const vect3 z{0, 0, 1};
    vect_x_matrix4(&m, &z, &img);
    expectVectNear(img, vect3{1, 0, 0}, 1e-15);
    // The 3x3 block sits at indices 0-2, 4-6 and 8-10. Its determinant, expanded along the first
    // row, must have size 1, so the single turn leaves volume unchanged.
    EXPECT_NEAR(std::fabs(m.m[0] * (m.m[5] * m.m[10] - m.m[6] * m.m[9]) -
                          m.m[1] * (m.m[4] * m.m[10] - m.m[6] * m.m[8]) + m.m[2] * (m.m[4] * m.m[9] - m.m[5] * m.m[8])),
                1.0, 1e-15);
}

// Both solvers need angles that agree, but they measure agreement differently: angles of 30 and
// 150 degrees share the sine 0.5, while their cosines are 0.866 and -0.866. The table below pins
// which inputs each solver refuses.
TEST(Registration, SupplementaryAnglesProceedAndMismatchesFallBack)
{
    const double deg = kPi / 180;
    const vect3 p1{1, 1, 1}, p2{3, -2, 5};
    const vect3 u1{1, 0, 0}, w1{std::cos(30 * deg), std::sin(30 * deg), 0};
    const vect3 u2{0, 1, 0}, w2{0, std::cos(150 * deg), std::sin(150 * deg)};
    const vect3 w2_mismatch{0, std::cos(60 * deg), std::sin(60 * deg)};
    matrix3 r;
    vect3 t, img, z1, z2;
    ASSERT_EQ(rigid_from_vect_pairs(&p1, &p2, &u1, &u2, &w1, &w2, r, &t), 0);
    expectVectNear(applyRigid(r, t, p1), p2, 1e-14);
    rotate_vect_m3(r, &u1, &img);
    expectVectNear(img, u2, 1e-15, "u");
    // Here w1 cannot reach w2, since a rotation keeps it 30 degrees from u. What must match
    // instead is the plane normal: u1 x w1 = (0, 0, 0.5) and u2 x w2 = (0.5, 0, 0), so z has to
    // turn onto x.
    cross_vect(&u1, &w1, &z1);
    cross_vect(&u2, &w2, &z2);
    z1 = unit(z1);
    rotate_vect_m3(r, &z1, &img);
    expectVectNear(img, unit(z2), 1e-15, "frame normals");

    /* Mismatched angles, a zero direction, parallel pairs, and (for the
    ** successive rotations, which compare cosines) supplementary angles. */
    const vect3 zero{0, 0, 0};
    // The two flags say whether each solver is expected to fall back, with status 25, an identity
    // rotation and the plain translation p2 - p1.
    struct Case {
        const char *what;
        const vect3 *w1, *w2;
        bool rigid, by_rotations;
    };
    // Parallel pairs have a zero cross product, so they give the rigid solver no frame. The
    // successive rotations still succeed, because the first turn already aligns both directions.
    const Case cases[] = {
        {"30 against 60 degrees", &w1, &w2_mismatch, true, true},
        {"zero direction", &zero, &w2, true, true},
        {"parallel pairs", &u1, &u2, true, false},
        {"supplementary", &w1, &w2, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Filled with 7 so that an identity found afterwards must have been written by this call.
        for (double &x : r)
            x = 7;
        int st = rigid_from_vect_pairs(&p1, &p2, &u1, &u2, c.w1, c.w2, r, &t);
        if (c.rigid) {
            ASSERT_EQ(st, 25);
            for (int k = 0; k < 9; k++)
                EXPECT_EQ(r[k], k % 4 == 0 ? 1.0 : 0.0);
            // With no rotation, t is p2 - p1 = (3 - 1, -2 - 1, 5 - 1).
            expectVectNear(t, vect3{2, -3, 4}, 0);
        }
        matrix4 m;
        st = matrix4_from_vect_pairs(&p1, &p2, &u1, &u2, c.w1, c.w2, &m, &t);
        if (c.by_rotations) {
            ASSERT_EQ(st, 25);
            for (int k = 0; k < 16; k++)
                EXPECT_EQ(m.m[k], k % 5 == 0 ? 1.0 : 0.0);
            expectVectNear(t, vect3{2, -3, 4}, 0);
        } else {
            EXPECT_EQ(st, 0);
        }
    }
}

// Covers a perpendicular pair, an opposed pair whose axis is not determined, and a caller's axis
// that points the wrong way; then the frame built from two vectors.
TEST(Registration, RotationBetweenUnitVectors)
{
    const vect3 x{1, 0, 0}, y{0, 1, 0}, mx{-1, 0, 0};
    matrix4 m, want;
    const vect3 z{0, 0, 1};
    ASSERT_EQ(rotation_between_vects(&x, &y, nullptr, &m), 0);
    rotation_matrix4(kPi / 2, &z, &want);
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(m.m[k], want.m[k], 2e-16) << k;
    const vect3 my{0, -1, 0};
    vect3 axis{0, 0, 0};
    // Opposed vectors can be joined by a half turn about any perpendicular axis. The zero axis
    // passed in is unusable, so a default of (0, -1, 0) is chosen and stored back; a null axis
    // below must lead to the same matrix.
    ASSERT_EQ(rotation_between_vects(&x, &mx, &axis, &m), 0);
    expectVectNear(axis, my, 0, "replaced axis written back");
    rotation_matrix4(kPi, &my, &want);
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(m.m[k], want.m[k], 2e-16) << k;
    ASSERT_EQ(rotation_between_vects(&x, &mx, nullptr, &m), 0);
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(m.m[k], want.m[k], 2e-16) << k;
    /* An axis given the other way round still turns a onto b. */
    const vect3 down{0, 0, -5};
    // The natural axis from x to y is +z, so this one is reversed as well as five units long. The
    // turn must still end on y, and the axis must come back neither flipped nor normalised.
    axis = down;
    rotation_between_vects(&x, &y, &axis, &m);
    vect3 img;
    vect_x_matrix4(&m, &x, &img);
    expectVectNear(img, y, 1e-15);
    expectVectNear(axis, down, 0, "a usable axis is kept");

    transform f, before;
    // Twelve distinct values, so that any overwritten or moved entry shows up after the refused
    // call.
    for (int k = 0; k < 12; k++)
        f.m[k] = before.m[k] = k;
    // Opposed vectors span no plane, so no frame can be formed from them.
    EXPECT_EQ(frame_from_two_vects(&x, &mx, &z, &f), 3);
    for (int k = 0; k < 12; k++)
        EXPECT_EQ(f.m[k], before.m[k]);
    ASSERT_EQ(frame_from_two_vects(&x, &y, &z, &f), 0);
    // The first nine entries hold the axes, and the last three repeat the third argument, z.
    const double frame[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
    for (int k = 0; k < 12; k++)
        EXPECT_EQ(f.m[k], frame[k]) << k;
}

// The a segment has length 1 and the b segment length 2, so the map must turn x onto y, scale by 2
// and move the origin to (5, 5, 0).
TEST(Registration, SimilarityFromSegments)
{
    const vect3 a0{0, 0, 0}, a1{1, 0, 0}, b0{5, 5, 0}, b1{5, 7, 0};
    transform t;
    ASSERT_EQ(similarity_from_segments(&a0, &b0, &a1, &b1, &t), 0);
    vect3 img;
    transform_point(&t, &a1, &img);
    expectVectNear(img, b1, 1e-15, "a1");
    transform_point(&t, &a0, &img);
    expectVectNear(img, b0, 1e-15, "a0");
    // rotate_vect applies the linear part without the translation, so a length ratio of 2 isolates
    // the scale.
    const vect3 e{1, 1, 0};
    rotate_vect(&t, &e, &img);
    EXPECT_NEAR(len_vect(&img), 2 * len_vect(&e), 1e-15);
    /* A degenerate first segment: the rotation only, the translation kept. */
    for (int k = 0; k < 12; k++)
        t.m[k] = 9;
    // Both ends of the first segment coincide, so neither a direction nor a scale can be derived
    // from it.
    EXPECT_EQ(similarity_from_segments(&a0, &b0, &a0, &b1, &t), 1);
    for (int k = 0; k < 12; k++)
        EXPECT_EQ(t.m[k], k < 9 ? (k % 4 == 0 ? 1.0 : 0.0) : 9.0) << k;
}

/* A smooth path of well-conditioned transforms with its derivatives. */
struct Path {
    // Entry k follows a + b sin(c s), which makes its first derivative b c cos(c s) and its second
    // -b c^2 sin(c s), both exact up to rounding.
    double a[12], b[12], c[12];
    void at(double s, transform *f, transform *df, transform *d2f) const
    {
        for (int k = 0; k < 12; k++) {
            f->m[k] = a[k] + b[k] * std::sin(c[k] * s);
            df->m[k] = b[k] * c[k] * std::cos(c[k] * s);
            d2f->m[k] = -b[k] * c[k] * c[k] * std::sin(c[k] * s);
        }
    }
};

// Differentiates the inverse numerically along a known path and compares that with the analytic
// results at the same s.
TEST(Registration, InverseDerivativesMatchCentralDifferences)
{
    std::mt19937_64 rng(3221);
    std::uniform_real_distribution<double> u(-1, 1);
    // The truncation error of a central difference is of order h^2, about 1e-10, and its rounding
    // error of order 1e-16 / h, about 1e-11. Both leave room under the 1e-7 tolerance.
    const double h = 1e-5;
    for (int n = 0; n < 50; n++) {
        Path p;
        for (int k = 0; k < 12; k++) {
            // Entries 0, 4 and 8 are the diagonal of the linear part. Adding 3 puts them between 2
            // and 4, and as b moves them by at most 1, they stay at 1 or above along the path.
            p.a[k] = u(rng) + (k < 9 && k % 4 == 0 ? 3.0 : 0.0);
            p.b[k] = u(rng);
            p.c[k] = 2 * u(rng);
        }
        double s = 3 * u(rng);
        transform f, df, d2f, inv, dinv, d2inv, fp, fm, ip, im, dp, dm, scratch;
        p.at(s, &f, &df, &d2f);
        ASSERT_EQ(invert_transform_derivs(&f, &df, &d2f, &inv, &dinv, &d2inv), 0);
        // From here df and d2f are overwritten, while f must survive for the direct inversion
        // below.
        p.at(s + h, &fp, &df, &d2f);
        invert_transform_derivs(&fp, &df, &d2f, &ip, &dp, &scratch);
        p.at(s - h, &fm, &df, &d2f);
        invert_transform_derivs(&fm, &df, &d2f, &im, &dm, &scratch);
        transform direct;
        invert_transform(&f, &direct);
        for (int k = 0; k < 12; k++) {
            EXPECT_EQ(inv.m[k], direct.m[k]);
            EXPECT_NEAR(dinv.m[k], (ip.m[k] - im.m[k]) / (2 * h), 1e-7) << n << " first " << k;
            // Differences the analytic first derivatives at s + h and s - h. A second difference
            // of the inverses would divide by h^2 and lift rounding to about 1e-6, above the
            // tolerance.
            EXPECT_NEAR(d2inv.m[k], (dp.m[k] - dm.m[k]) / (2 * h), 1e-7) << n << " second " << k;
        }
    }
    /* A singular transform gives the inverse's status and nothing else. */
    transform zero{}, out;
    for (double &x : out.m)
        x = 4;
    // One object serves as all three outputs, so a write through any of them before the failure
    // could disturb the 4.
    EXPECT_NE(invert_transform_derivs(&zero, &zero, &zero, &out, &out, &out), 0);
    EXPECT_EQ(out.m[0], 4);
}

// The arguments come in groups of four: origins, then x, y and z axes, each ordered by frame
// number.
TEST(Registration, FourFrameDifference)
{
    std::mt19937_64 rng(18);
    vect3 o[4], x[4], y[4], z[4];
    for (int k = 0; k < 4; k++) {
        o[k] = randomVect(rng, -3, 3);
        x[k] = randomVect(rng, -1, 1);
        y[k] = randomVect(rng, -1, 1);
        z[k] = randomVect(rng, -1, 1);
        // Each axis gets a dominant component between 2 and 4, the others staying within 1, which
        // keeps the three axes well apart. They are neither unit nor orthogonal, so the frames are
        // general affine ones.
        x[k].x += 3, y[k].y += 3, z[k].z += 3;
    }
    transform t, d;
    /* Frames 3 and 4 equal to 1 and 2: U is the identity, W is T. */
    ASSERT_EQ(four_frame_difference(&o[0], &o[1], &o[0], &o[1], &x[0], &x[1], &x[0], &x[1], &y[0], &y[1], &y[0], &y[1],
                                    &z[0], &z[1], &z[0], &z[1], &t, &d),
              0);
    vect3 img;
    transform_point(&t, &o[0], &img);
    expectVectNear(img, o[1], 1e-13, "T carries o1 to o2");
    rotate_vect(&t, &x[0], &img);
    expectVectNear(img, x[1], 1e-13, "T carries x1 to x2");
    // Entries 0 to 8 are the linear part and 9 to 11 the translation. The linear parts cancel
    // here, and only the translation of T is left.
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(d.m[k], 0.0, 1e-13) << k;
    for (int k = 9; k < 12; k++)
        EXPECT_NEAR(d.m[k], t.m[k], 1e-13) << k;
    /* A flat first frame: its inverse fails and nothing is written. */
    const vect3 zero{0, 0, 0};
    // Starts from the good results, so the byte comparison below detects any write, even one that
    // stores a plausible value.
    transform t2 = t, d2 = d;
    EXPECT_NE(four_frame_difference(&o[0], &o[1], &o[2], &o[3], &zero, &x[1], &x[2], &x[3], &zero, &y[1], &y[2], &y[3],
                                    &zero, &z[1], &z[2], &z[3], &t2, &d2),
              0);
    EXPECT_EQ(memcmp(&t2, &t, sizeof t), 0);
    EXPECT_EQ(memcmp(&d2, &d, sizeof d), 0);
}

} // namespace
