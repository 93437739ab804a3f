/*
** Homogeneous 4x4 matrices: the correspondence with transforms, mapping
** with the perspective divide, the relative placement of two matrices in
** its four outcomes, and the edge cases.
*/
#include "numerics/nummat4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "tests/numerics/numerics_testutil.h"
#include "tests/numerics/numxform_testutil.h"

namespace {

using xftest::sameRecord;
using xftest::show;

// Compares bytes, so 0.0 and -0.0 count as different, which == would not show.
bool sameVect(const vect3 &a, const vect3 &b) { return memcmp(&a, &b, sizeof a) == 0; }

/* b out equals a within 1e-9 of a's largest entry. */
void expectComposesBack(const matrix4 &a, const matrix4 &b, const matrix4 &out, const std::string &what)
{
    // Points are row vectors with the translation in m[12] to m[14], so the left factor acts
    // first: b, then out.
    matrix4 back;
    multiply_matrix4(&b, &out, &back);
    // The tolerance follows the largest entry because translations and scaled axes differ in size;
    // an absolute one would be too strict for large matrices.
    double scale = 0;
    for (double x : a.m)
        scale = std::fmax(scale, std::fabs(x));
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(back.m[k], a.m[k], 1e-9 * scale) << what << " entry " << k;
}

// A rotation about z with a uniform scale s. The scale sits in the 3x3 part and m[15] stays 1, so
// angle 0 and s = 3 give the diagonal 3, 3, 3, 1.
matrix4 rotationZ(double angle, double s)
{
    double c = std::cos(angle) * s, n = std::sin(angle) * s;
    matrix4 m = matrix4_identity;
    m.m[0] = c;
    m.m[1] = n;
    m.m[4] = -n;
    m.m[5] = c;
    m.m[10] = s;
    return m;
}

/* Transforms and their matrix4 map points and directions the same, bit for
** bit, and convert back unchanged. */
TEST(Matrix4, CorrespondsToTransforms)
{
    std::mt19937_64 rng(18103);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int i = 0; i < 200; i++) {
        transform t;
        // All twelve entries are arbitrary, so the correspondence is tested for general affine
        // maps and not just for rotations.
        for (double &x : t.m)
            x = u(rng);
        matrix4 m;
        transform_to_matrix4(&t, &m);
        EXPECT_FALSE(has_perspective(&m));
        EXPECT_EQ(m.m[15], 1.0);
        transform back;
        matrix4_to_transform(&m, &back);
        EXPECT_TRUE(sameRecord(t, back));
        vect3 p{u(rng), u(rng), u(rng)}, q1, q2, d1, d2;
        transform_point(&t, &p, &q1);
        point_x_matrix4(&m, &p, &q2);
        // Equal bits require both routines to add the same products in the same order; a reordered
        // sum in one of them fails here even if it is as accurate.
        EXPECT_TRUE(sameVect(q1, q2)) << i;
        rotate_vect(&t, &p, &d1);
        vect_x_matrix4(&m, &p, &d2);
        EXPECT_TRUE(sameVect(d1, d2)) << i;

        /* A product of transforms is the product of their matrices in the
        ** other order. */
        transform s, ts, viaM;
        for (double &x : s.m)
            x = u(rng);
        multiply_transforms(&t, &s, &ts);
        multiply_transform_matrix4(&s, &m, &viaM);
        // With entries up to 10, a sum of three products and a translation reaches 310 at most, so
        // the tolerance is 1e-12 relative to a rounded-up 1000.
        for (int k = 0; k < 12; k++)
            EXPECT_NEAR(viaM.m[k], ts.m[k], 1e-12 * 1000) << k;
    }
    matrix4 junk = matrix4_identity;
    transform_to_matrix4_chk(nullptr, nullptr); /* nothing to write */
    transform_to_matrix4_chk(nullptr, &junk);
    EXPECT_TRUE(sameRecord(junk, matrix4_identity));
}

/* relative_matrix4 (a, b) gives a = b out in each of its outcomes. */
TEST(Matrix4, RelativePlacementInAllFourOutcomes)
{
    std::mt19937_64 rng(97);
    std::uniform_real_distribution<double> u(-3, 3), pos(0.5, 3);
    for (int i = 0; i < 40; i++) {
        // b is a rotation with a scale between 0.5 and 3, far from the lengths at which a matrix
        // is refused as too short.
        matrix4 b = rotationZ(u(rng), pos(rng)), out;
        b.m[12] = u(rng);
        b.m[13] = u(rng);
        b.m[14] = u(rng);

        /* The same placement. */
        matrix4 a = b;
        EXPECT_EQ(relative_matrix4(&a, &b, &out), 1);
        EXPECT_TRUE(sameRecord(out, matrix4_identity));

        /* A uniform scale and a translation. */
        double c = pos(rng);
        // a is built as b x, so the relative placement has to give x back: c on the diagonal and
        // the three translations.
        matrix4 x = matrix4_identity;
        x.m[0] = x.m[5] = x.m[10] = c;
        x.m[12] = u(rng);
        x.m[13] = u(rng);
        x.m[14] = u(rng);
        multiply_matrix4(&b, &x, &a);
        EXPECT_EQ(relative_matrix4(&a, &b, &out), 1) << i;
        EXPECT_NEAR(out.m[0], c, 1e-12);
        // Exact equality holds because the diagonal must carry one common ratio, not three
        // computed separately.
        EXPECT_EQ(out.m[0], out.m[5]);
        expectComposesBack(a, b, out, "scaled " + std::to_string(i));

        /* Unrelated rotations: the general relative placement. */
        matrix4 r = rotationZ(u(rng), 1), tilt = matrix4_identity;
        tilt.m[5] = tilt.m[10] = std::cos(0.5);
        tilt.m[6] = std::sin(0.5);
        tilt.m[9] = -std::sin(0.5);
        multiply_matrix4(&r, &tilt, &a);
        a.m[12] = u(rng);
        EXPECT_EQ(relative_matrix4(&a, &b, &out), 0) << i;
        expectComposesBack(a, b, out, "unrelated " + std::to_string(i));

        /* A perspective pair related by a uniform scale and a translation. */
        matrix4 bp = b;
        // The perspective column stays within 0.3 in size. Multiplying by x on the right leaves
        // that column as it is but mixes it into the others, since x has a translation, so a's
        // axes are no longer plain multiples of bp's.
        bp.m[3] = u(rng) / 10;
        bp.m[7] = u(rng) / 10;
        bp.m[11] = u(rng) / 10;
        multiply_matrix4(&bp, &x, &a);
        EXPECT_EQ(relative_matrix4(&a, &bp, &out), 1) << i;
        EXPECT_NEAR(out.m[0], c, 1e-9);
        expectComposesBack(a, bp, out, "perspective " + std::to_string(i));
        /* A perspective pair not so related. */
        matrix4 other = a;
        // Changing one entry by 0.5 breaks the common scale while the perspective column still
        // agrees, so the outcome must come from comparing the remaining entries.
        other.m[1] += 0.5;
        EXPECT_EQ(relative_matrix4(&other, &bp, &out), 0) << i;
    }
}

TEST(Matrix4, EdgeCases)
{
    matrix4 persp = matrix4_identity;
    persp.m[11] = 0.5; /* w = z/2 + 1 */
    // Each case returns whether its property holds, and the loop at the end reports the failing
    // one by its text. The lambdas that use persp refer to the one above, so they must not modify
    // it; those that need a variant copy it first.
    struct Case {
        const char *what;
        std::function<bool()> holds;
    } cases[] = {
        {"w = 0 divides x' and y' by -1e-9",
         [&] {
             // Here w = -2 / 2 + 1 = 0. Zero takes the negative substitute, the call still returns
             // 0, and z comes out undivided.
             vect3 p{1, 2, -2}, out;
             return point_x_matrix4(&persp, &p, &out) == 0 && out.x == 1 / -1e-9 && out.y == 2 / -1e-9 && out.z == -2;
         }},
        {"a tiny positive w becomes 1e-9",
         [&] {
             // w is 5e-13, positive but too small to divide by, so the substitute keeps its sign.
             vect3 p{1, 2, -2 + 1e-12}, out;
             point_x_matrix4(&persp, &p, &out);
             return out.x == 1 / 1e-9;
         }},
        {"perspective divides x and y, z stays x m2 + y m6 + z m10 + m14",
         [&] {
             // w = 2 / 2 + 1 = 2, which halves x and y to 2 and 3, while z is 4 + 2 + 3 = 9 and is
             // not halved.
             matrix4 m = persp;
             m.m[2] = 1;
             m.m[14] = 3;
             vect3 p{4, 6, 2}, out;
             point_x_matrix4(&m, &p, &out);
             return out.x == 2 && out.y == 3 && out.z == 4 + 2 + 3;
         }},
        {"point_x_matrix4 with a null out does nothing; null m copies",
         [&] {
             vect3 p{1, 2, 3}, out;
             return point_x_matrix4(&persp, &p, nullptr) == 0 && point_x_matrix4(nullptr, &p, &out) == 0 &&
                    sameVect(out, p);
         }},
        {"points_x_matrix4 maps in place",
         [&] {
             vect3 pts[2] = {{4, 6, 2}, {1, 2, -2}}, want[2];
             // The expected images are taken first because the call below overwrites pts. The
             // second point has w = 0, so the array form must treat that case as the single form
             // does.
             for (int i = 0; i < 2; i++)
                 point_x_matrix4(&persp, &pts[i], &want[i]);
             points_x_matrix4(&persp, pts, 2);
             return sameVect(pts[0], want[0]) && sameVect(pts[1], want[1]);
         }},
        {"point_x_matrix4_diag uses the diagonal and the translation only",
         [] {
             matrix4 m = matrix4_identity;
             m.m[0] = 2;
             m.m[5] = 3;
             m.m[10] = 4;
             m.m[12] = 1;
             m.m[1] = 99; /* off the diagonal: not read */
             vect3 p{1, 1, 1}, out;
             point_x_matrix4_diag(&m, &p, &out);
             return out.x == 3 && out.y == 3 && out.z == 4;
         }},
        {"multiply_matrix4 of affine matrices with m15 = 2 gives m15 = 1",
         [] {
             // The full product would have 2 * 2 = 4 in m[15]; without perspective the result is
             // set to 1 instead.
             matrix4 a = matrix4_identity, b = matrix4_identity, out;
             a.m[15] = b.m[15] = 2;
             a.m[12] = 1;
             multiply_matrix4(&a, &b, &out);
             return out.m[15] == 1 && out.m[12] == 1;
         }},
        {"relative_matrix4 of a matrix and itself: 1 and the identity",
         [] {
             matrix4 a = rotationZ(0.3, 2), out;
             a.m[13] = 5;
             return relative_matrix4(&a, &a, &out) == 1 && sameRecord(out, matrix4_identity);
         }},
        {"relative_matrix4 of a = 2 b: 1, diagonal 2, translation t_a - 2 t_b",
         [] {
             // Composing b with out doubles b's translation (1, 2, 0), so out has to add (5, 0, 1)
             // - (2, 4, 0) = (3, -4, 1). Scaling by 2 is exact in binary, which allows the
             // comparisons with ==.
             matrix4 b = rotationZ(0.25, 1), a = rotationZ(0.25, 2), out;
             b.m[12] = 1;
             b.m[13] = 2;
             a.m[12] = 5;
             a.m[14] = 1;
             return relative_matrix4(&a, &b, &out) == 1 && out.m[0] == 2 && out.m[5] == 2 && out.m[10] == 2 &&
                    out.m[12] == 5 - 2 && out.m[13] == -4 && out.m[14] == 1 && out.m[15] == 1;
         }},
        {"relative_matrix4 of two unrelated rotations: 0 and b^-1 a",
         [] {
             matrix4 a = rotationZ(0.5, 1), b = rotationZ(-1.0, 1), inv, want, out;
             a.m[6] = 0.5; /* no longer a multiple of b */
             // Inverting and multiplying by hand gives the general result, and equal bits are
             // expected from relative_matrix4.
             invert_matrix4_ortho(&b, &inv);
             multiply_matrix4(&inv, &a, &want);
             return relative_matrix4(&a, &b, &out) == 0 && sameRecord(out, want);
         }},
        {"matrix4_uniform_scale_of: a first column shorter than 1e-6 gives 0, c stays 1",
         [] {
             matrix4 a = matrix4_identity, b = matrix4_identity;
             a.m[0] = 5e-7;
             // Starts at 7 to show that the ratio is reset to 1 even when the call reports no
             // common scale.
             double c = 7;
             return matrix4_uniform_scale_of(&a, &b, &c) == 0 && c == 1;
         }},
        {"matrix4_uniform_scale_of: the ratio and its tolerance",
         [] {
             matrix4 a = rotationZ(0.5, 3), b = rotationZ(0.5, 1.5);
             double c = 0;
             bool ok = matrix4_uniform_scale_of(&a, &b, &c) == 1 && std::fabs(c - 2) < 1e-15;
             // A shift of 6e-6 in a matrix of scale 3 is 2e-6 relative to its axes, and that is
             // already too much for a common scale.
             a.m[1] += 3 * 2e-6;
             return ok && matrix4_uniform_scale_of(&a, &b, &c) == 0;
         }},
        {"matrix4_differ: a row's difference against that row's length",
         [] {
             // The translation rows differ by 0.5 on a length of about 100, a ratio of about
             // 0.005, which lies between the two tolerances 0.004 and 0.01. The first rows of the
             // identity and c differ by 0.5 on a length of about 1. A matrix against itself gives
             // 0 even at tolerance -1, where a bare test of 0 > -1 would report a difference.
             matrix4 a = matrix4_identity, b = matrix4_identity;
             a.m[12] = 100;
             b.m[12] = 100.5; /* the translation row is 100 long */
             matrix4 c = matrix4_identity;
             c.m[1] = 0.5;
             return matrix4_differ(&a, &b, 0.01) == 0 && matrix4_differ(&a, &b, 0.004) == 1 &&
                    matrix4_differ(&matrix4_identity, &c, 0.6) == 0 &&
                    matrix4_differ(&matrix4_identity, &c, 0.4) == 1 && matrix4_differ(&a, &a, -1) == 0;
         }},
        {"invert_matrix4_ortho ignores a perspective column",
         [] {
             matrix4 m = rotationZ(0.5, 2), inv, plain;
             m.m[12] = 3;
             // p differs from m in the perspective entries alone, so equal inverses show that
             // those entries have no influence.
             matrix4 p = m;
             p.m[3] = 0.25;
             p.m[15] = 4;
             invert_matrix4_ortho(&m, &plain);
             return invert_matrix4_ortho(&p, &inv) == 0 && sameRecord(inv, plain) && !has_perspective(&inv) &&
                    inv.m[15] == 1;
         }},
        {"invert_matrix4_ortho of a short first column: 3, out unchanged",
         [] {
             matrix4 m = matrix4_identity, out = matrix4_identity;
             // The large m[5] keeps the determinant at 1e-10 * 1e6 = 1e-4, so the refusal comes
             // from the column's length and not from a small determinant.
             m.m[0] = 1e-10;
             m.m[5] = 1e6;
             return invert_matrix4_ortho(&m, &out) == 3 && sameRecord(out, matrix4_identity);
         }},
        {"invert_matrix4f_ortho and matrix4f_scale read single precision",
         [] {
             matrix4 m = rotationZ(0.5, 2), want, got;
             m.m[14] = 1.5;
             matrix4f f;
             for (int k = 0; k < 16; k++)
                 f.m[k] = (float)m.m[k];
             // The reference is the float matrix widened back to double. Inverting m itself would
             // differ in the low bits, because the conversion to float has rounded its entries.
             matrix4 fd;
             for (int k = 0; k < 16; k++)
                 fd.m[k] = f.m[k];
             invert_matrix4_ortho(&fd, &want);
             return invert_matrix4f_ortho(&f, &got) == 0 && sameRecord(got, want) &&
                    std::fabs(matrix4f_scale(&f) - 2.0f) < 1e-6f && matrix4f_scale(nullptr) == 1.0f &&
                    std::fabs(matrix4_scale(&m) - 2.0) < 1e-15;
         }},
        {"dir_at_point_x_matrix4: 26 and zero when the point maps to w = 0",
         [&] {
             // The nines show that out is written on failure: it becomes zero and does not keep
             // its old value.
             vect3 d{1, 0, 0}, p{0, 0, -2}, out{9, 9, 9};
             return dir_at_point_x_matrix4(&d, &p, &persp, &out) == 26 && out.x == 0 && out.y == 0 && out.z == 0;
         }},
        {"dir_at_point_x_matrix4: the derivative of the divided image, normalised",
         [&] {
             vect3 d{0, 0, 1}, p{2, 0, 2}, out;
             /* x/w with w = z/2 + 1: d/dz at z = 2 is -x/(2 w^2) = -0.25; z' has derivative 1. */
             dir_at_point_x_matrix4(&d, &p, &persp, &out);
             // The length of the derivative (-0.25, 0, 1), so the unit result is about (-0.243, 0,
             // 0.970).
             double n = std::sqrt(0.25 * 0.25 + 1);
             return std::fabs(out.x + 0.25 / n) < 1e-15 && out.y == 0 && std::fabs(out.z - 1 / n) < 1e-15;
         }},
        {"dir_at_point_x_matrix4 without perspective: the unit linear image",
         [] {
             // The linear image is (3, 0, 0), normalised to (1, 0, 0). The translation 5 must not
             // enter, since a direction has no position.
             matrix4 m = rotationZ(0, 3);
             m.m[12] = 5;
             vect3 d{1, 0, 0}, p{1, 1, 1}, out;
             return dir_at_point_x_matrix4(&d, &p, &m, &out) == 0 && out.x == 1 && out.y == 0 && out.z == 0;
         }},
        {"scaled_matrix4 and scale_matrix4",
         [] {
             matrix4 m = rotationZ(0, 1), s1, s2;
             m.m[12] = 2;
             m.m[3] = 0.5;
             // The two differ in the translation: scaled_matrix4 drops it, while scale_matrix4
             // multiplies it to 2 * 3 = 6. Both clear the perspective entry and set m[15] to 1.
             scaled_matrix4(&m, 3, &s1);
             scale_matrix4(&m, 3, &s2);
             return s1.m[0] == 3 && s1.m[12] == 0 && s1.m[3] == 0 && s1.m[15] == 1 && s2.m[0] == 3 && s2.m[12] == 6 &&
                    s2.m[3] == 0 && s2.m[15] == 1;
         }},
        {"place_matrix4 puts the model point on the screen point at depth 0",
         [] {
             matrix4 m = rotationZ(0.7, 1), out;
             m.m[12] = 4;
             vect3 model{1, 2, 3}, img;
             // The fourth argument of place_matrix4 is the scale of the result, checked below as 2
             // next to the position.
             vect2 screen{10, 20};
             place_matrix4(&m, &model, &screen, 2, &out);
             point_x_matrix4(&out, &model, &img);
             return std::fabs(img.x - 10) < 1e-12 && std::fabs(img.y - 20) < 1e-12 && std::fabs(img.z) < 1e-12 &&
                    std::fabs(matrix4_scale(&out) - 2) < 1e-12;
         }},
        {"rows and columns",
         [] {
             matrix4 m = matrix4_identity;
             vect3 x{1, 2, 3}, y{4, 5, 6}, o{7, 8, 9}, gx, gy, gz, go, c0, c1, c2;
             // The null third row leaves the identity's (0, 0, 1) in place, which is why the
             // columns read back end in 0, 0 and 1.
             set_matrix4_rows(&m, &x, &y, nullptr, &o);
             get_matrix4_rows(&m, &gx, &gy, &gz, &go);
             get_matrix4_cols(&m, &c0, &c1, &c2);
             bool ok = sameVect(gx, x) && sameVect(gy, y) && sameVect(gz, vect3{0, 0, 1}) && sameVect(go, o) &&
                       sameVect(c0, vect3{1, 4, 0}) && sameVect(c1, vect3{2, 5, 0}) && sameVect(c2, vect3{3, 6, 1});
             // A null matrix reads as the identity, and null outputs are skipped.
             get_matrix4_rows(nullptr, &gx, nullptr, nullptr, &go);
             get_matrix4_cols(nullptr, nullptr, &c1, nullptr);
             ok = ok && sameVect(gx, vect3{1, 0, 0}) && sameVect(go, vect3{0, 0, 0}) && sameVect(c1, vect3{0, 1, 0});
             clear_matrix4_translation(&m);
             matrix4 t;
             translation_matrix4(&o, &t);
             return ok && m.m[12] == 0 && m.m[14] == 0 && t.m[13] == 8 && t.m[0] == 1;
         }},
        {"unit_matrix4_axes normalises rows; a short row changes nothing",
         [] {
             // The first row is scaled from 2 to 1 while the translation 5 stays. Shrinking the
             // second row to 1e-10 then makes the call return 3, and the whole matrix must keep
             // its bits.
             matrix4 m = matrix4_identity;
             m.m[0] = 2;
             m.m[12] = 5;
             bool ok = unit_matrix4_axes(&m) == 0 && m.m[0] == 1 && m.m[12] == 5;
             m.m[5] = 1e-10;
             matrix4 before = m;
             return ok && unit_matrix4_axes(&m) == 3 && sameRecord(m, before);
         }},
    };
    for (const Case &k : cases)
        EXPECT_TRUE(k.holds()) << k.what;
}

} // namespace
