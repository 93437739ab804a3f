/*
** Rotation angles in both conventions (round trips, gimbal lock, the
** matrices against products written in Python, derivatives against central
** differences), the cached z axes, the 2-D affine inverse, the plane frame,
** and mass properties against exact rational arithmetic.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numerics/numeigen3.h"
#include "numerics/numeuler.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

using Mat = std::array<double, 9>;

// Compares the numbers as they are, without reducing by full turns: 3.1 and 3.1 - 2 pi are the
// same turn but fail. The wanted angles must therefore lie in the range the conversions return. A
// tolerance of 0 asks for equality. Axis vectors are compared with it as well.
void expectAnglesNear(const vect3 &got, const vect3 &want, double tol, const std::string &what)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

std::vector<vect3> randomAngles(std::mt19937_64 &rng, int n)
{
    // x and z stay inside (-pi, pi) and y inside (-pi/2, pi/2), where each rotation has a single
    // triple of angles. Beyond that a conversion may rightly return another triple for the same
    // matrix and the round trip would not give back its input. The limit 1.56 also keeps y about
    // 0.01 away from gimbal lock.
    std::uniform_real_distribution<double> full(-3.1, 3.1), tilt(-1.56, 1.56);
    std::vector<vect3> out(n);
    // The braces evaluate from left to right, so the draws go to x, y and z in a fixed order and
    // the sequence for a seed is stable.
    for (vect3 &a : out)
        a = vect3{full(rng), tilt(rng), full(rng)};
    return out;
}

TEST(EulerAngles, RoundTripsInBothConventions)
{
    std::mt19937_64 rng(18140);
    std::vector<vect3> angles = randomAngles(rng, 400);
    angles.push_back(vect3{0.1, 0.2, 0.3});
    angles.push_back(vect3{0, 0, 0});
    for (const vect3 &a : angles) {
        std::string what = std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(a.z);
        Mat r;
        vect3 back;
        angles_xyz_to_matrix3(&a, r.data());
        matrix3_to_angles_xyz(r.data(), &back);
        expectAnglesNear(back, a, 1e-13, "xyz " + what);
        // t starts uninitialised, so the conversion has to write the translation as well as the
        // nine matrix entries.
        transform t;
        ASSERT_EQ(angles_to_transform_zyx(&a, &t), 0);
        EXPECT_EQ(t.m[9] + t.m[10] + t.m[11], 0);
        ASSERT_EQ(transform_to_angles_zyx(&t, &back), 0);
        expectAnglesNear(back, a, 1e-13, "zyx " + what);
    }
}

TEST(EulerAngles, GimbalLockPutsTheWholeTurnIntoZ)
{
    const double x = 0.4, z = 0.3;
    // The cosine of the double M_PI / 2 is about 6e-17 and not 0, so the conversions have to
    // recognise the lock by a bound and not by an exact zero.
    for (double y : {M_PI / 2, -M_PI / 2}) {
        vect3 a{x, y, z}, back;
        Mat r;
        angles_xyz_to_matrix3(&a, r.data());
        matrix3_to_angles_xyz(r.data(), &back);
        /* Rx(x) Ry(+-pi/2) Rz(z) turns by z +- x about the same axis. */
        expectAnglesNear(back, vect3{0, y, y > 0 ? z + x : z - x}, 1e-13, "xyz " + std::to_string(y));
        transform t;
        angles_to_transform_zyx(&a, &t);
        transform_to_angles_zyx(&t, &back);
        // The reversed order swaps the signs: Ry(pi/2) takes the x axis to -z, so Rz(z) Ry(pi/2)
        // Rx(x) turns by z - x = -0.1, and with -pi/2 it turns by z + x = 0.7. The xyz order above
        // gives 0.7 and -0.1.
        expectAnglesNear(back, vect3{0, y, y > 0 ? z - x : z + x}, 1e-13, "zyx " + std::to_string(y));
    }
    /* Just inside the bound the angles stay apart. */
    vect3 a{x, 1.5699, z}, back;
    Mat r;
    angles_xyz_to_matrix3(&a, r.data());
    matrix3_to_angles_xyz(r.data(), &back);
    // 1.5699 is about 0.0009 short of pi/2. The entries that determine x and z carry the cosine of
    // y as a factor and are that small, so about three digits are lost and the tolerance is wider
    // than the 1e-13 used elsewhere.
    expectAnglesNear(back, a, 1e-11, "inside the bound");
}

TEST(EulerAngles, NullOutputs)
{
    Mat r = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // No status to check: the call only has to return with nowhere to put its result.
    matrix3_to_angles_xyz(r.data(), nullptr);
    transform t;
    angles_to_transform_zyx(nullptr, &t);
    vect3 back{7, 7, 7};
    // For this function a missing output is an error, status 4, while the missing input in the
    // next call succeeds and gives zero angles.
    EXPECT_EQ(transform_to_angles_zyx(&t, nullptr), 4);
    EXPECT_EQ(transform_to_angles_zyx(nullptr, &back), 0);
    expectAnglesNear(back, vect3{0, 0, 0}, 0, "null transform is the identity");
    // Each of the three derivative matrices may be left out, here all at once.
    EXPECT_EQ(angles_xyz_matrix3_derivs(&back, nullptr, nullptr, nullptr), 0);
}

/* Rx Ry Rz and Rz Ry Rx as plain matrix products. */
const char *kMatrixScript = R"(
def mul(a, b): return [[sum(a[i][p] * b[p][j] for p in range(3)) for j in range(3)] for i in range(3)]
for x, y, z in rows():
    Rx = [[1, 0, 0], [0, math.cos(x), -math.sin(x)], [0, math.sin(x), math.cos(x)]]
    Ry = [[math.cos(y), 0, math.sin(y)], [0, 1, 0], [-math.sin(y), 0, math.cos(y)]]
    Rz = [[math.cos(z), -math.sin(z), 0], [math.sin(z), math.cos(z), 0], [0, 0, 1]]
    xyz, zyx = mul(mul(Rx, Ry), Rz), mul(Rz, mul(Ry, Rx))
    print(*[float(m[i][j]).hex() for m in (xyz, zyx) for i in range(3) for j in range(3)])
)";

// The round trips would still pass if both directions shared a wrong sign or a wrong order of
// axes. Products multiplied out independently settle the conventions themselves.
TEST(EulerAngles, MatricesAreTheProductsOfTheAxisRotations)
{
    std::mt19937_64 rng(3140);
    std::vector<vect3> angles = randomAngles(rng, 200);
    std::vector<std::vector<double>> cases;
    for (const vect3 &a : angles)
        cases.push_back({a.x, a.y, a.z});
    std::vector<std::string> out = numtest::pythonOver(std::string(numtest::pythonPrelude()) + kMatrixScript, cases);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < angles.size(); i++) {
        auto w = numtest::words(out[i]);
        // Nine entries of the xyz product by rows, then nine of the zyx product, which is why the
        // second comparison reads from 9 + k.
        ASSERT_EQ(w.size(), 18u);
        Mat r;
        transform t;
        angles_xyz_to_matrix3(&angles[i], r.data());
        angles_to_transform_zyx(&angles[i], &t);
        for (int k = 0; k < 9; k++) {
            EXPECT_NEAR(r[k], numtest::unhex(w[k]), 1e-15) << i << " xyz " << k;
            EXPECT_NEAR(t.m[k], numtest::unhex(w[9 + k]), 1e-15) << i << " zyx " << k;
        }
    }
}

TEST(EulerAngles, DerivativesMatchCentralDifferences)
{
    std::mt19937_64 rng(2140);
    // A compromise between two errors. The central difference is off by about h * h / 6, below
    // 1e-12, and rounding in the entries contributes about 1e-16 / h = 1e-10. Both stay well under
    // the 1e-8 allowed below; a much smaller h would let rounding dominate.
    const double h = 1e-6;
    for (const vect3 &a : randomAngles(rng, 50)) {
        Mat d[3];
        ASSERT_EQ(angles_xyz_matrix3_derivs(&a, d[0].data(), d[1].data(), d[2].data()), 0);
        for (int axis = 0; axis < 3; axis++) {
            // Only one angle is shifted in each copy. Indexing from the address of x relies on x,
            // y and z being consecutive doubles in vect3.
            vect3 lo = a, hi = a;
            (&lo.x)[axis] -= h;
            (&hi.x)[axis] += h;
            Mat rl, rh;
            angles_xyz_to_matrix3(&lo, rl.data());
            angles_xyz_to_matrix3(&hi, rh.data());
            for (int k = 0; k < 9; k++)
                EXPECT_NEAR(d[axis][k], (rh[k] - rl[k]) / (2 * h), 1e-8) << "axis " << axis << " entry " << k;
        }
        /* Row 0 does not depend on x, column 2 not on z. */
        EXPECT_EQ(d[0][0] == 0 && d[0][1] == 0 && d[0][2] == 0, true);
        // These are exact zeros and not merely small differences. Rx on the left mixes only rows 1
        // and 2, and Rz on the right only columns 0 and 1; entries 2, 5 and 8 are column 2.
        EXPECT_EQ(d[2][2] == 0 && d[2][5] == 0 && d[2][8] == 0, true);
    }
}

TEST(RotationZAxes, AxesOfAQuarterTurnAndTheCache)
{
    vect3 x, y, z;
    // The quarter turn takes x to y and y to -x. The tolerance of 1e-16 leaves room for the cosine
    // of M_PI / 2, about 6e-17, while the z axis is exact.
    rotation_z_axes(M_PI / 2, &x, &y, &z);
    expectAnglesNear(x, vect3{0, 1, 0}, 1e-16, "x axis");
    expectAnglesNear(y, vect3{-1, 0, 0}, 1e-16, "y axis");
    expectAnglesNear(z, vect3{0, 0, 1}, 0, "z axis");
    /* The same angle again gives the kept axes; only some outputs asked. */
    vect3 x2{7, 7, 7};
    rotation_z_axes(M_PI / 2, &x2, nullptr, nullptr);
    // Exact equality with the first answer, which also shows that the sevens were overwritten
    // although the other two outputs were null.
    EXPECT_TRUE(x2.x == x.x && x2.y == x.y && x2.z == x.z);
    // A new angle has to replace the kept axes; if it did not, x would still come back as (0, 1,
    // 0).
    rotation_z_axes(0, &x, &y, nullptr);
    expectAnglesNear(x, vect3{1, 0, 0}, 0, "back to 0");
    expectAnglesNear(y, vect3{0, 1, 0}, 0, "back to 0");
}

TEST(Affine2Inverse, ComposedWithItsInputGivesTheIdentity)
{
    std::mt19937_64 rng(2105);
    std::uniform_real_distribution<double> u(-10, 10);
    // The entries are two rows of three: 0, 1, 3 and 4 are the linear part, 2 and 5 the
    // translation.
    const affine2 identity{{1, 0, 0, 0, 1, 0}};
    for (int i = 0; i < 200; i++) {
        affine2 a, inv, both;
        for (double &x : a.m)
            x = u(rng);
        // The inverse divides by the determinant, so a small one magnifies rounding beyond the
        // 1e-12 allowed below. At 0.1, with entries up to 10, the linear part of the inverse
        // already reaches 100.
        if (std::fabs(det_affine2(&a)) < 0.1)
            continue;
        ASSERT_EQ(affine2_inverse(&a, &inv), 0);
        multiply_affine2(&a, &inv, &both);
        EXPECT_TRUE(affine2_equal_tol(&both, &identity, 1e-12)) << i;
        multiply_affine2(&inv, &a, &both);
        EXPECT_TRUE(affine2_equal_tol(&both, &identity, 1e-12)) << i;
        /* In place. */
        affine2 same = a;
        // With input and output the same object, the function must finish with an input entry
        // before it overwrites it. Tolerance 0 demands the very numbers of the separate call.
        ASSERT_EQ(affine2_inverse(&same, &same), 0);
        EXPECT_TRUE(affine2_equal_tol(&same, &inv, 0)) << i;
    }
}

TEST(Affine2Inverse, SingularAndNull)
{
    affine2 out{{7, 7, 7, 7, 7, 7}};
    // The determinant is 1e-5 * 1e-5 = 1e-10 and is refused, whereas the 1e-9 of justRegular below
    // is accepted, so the limit lies between them. The translation 3, 4 plays no part in the
    // decision.
    const affine2 nearlySingular{{1e-5, 0, 3, 0, 1e-5, 4}};
    EXPECT_EQ(affine2_inverse(&nearlySingular, &out), 100);
    // Its determinant is NaN, for which every ordered comparison is false. A plain test for a
    // determinant below the limit would let it through, yet the same status is expected as for a
    // singular matrix.
    const affine2 notANumber{{NAN, 0, 0, 0, 1, 0}};
    EXPECT_EQ(affine2_inverse(&notANumber, &out), 100);
    for (double x : out.m)
        EXPECT_EQ(x, 7) << "untouched";
    const affine2 justRegular{{1e-9, 0, 0, 0, 1, 0}};
    EXPECT_EQ(affine2_inverse(&justRegular, &out), 0);
    // A null input counts as the identity. out still holds the inverse of justRegular, with 1e9 in
    // its first entry, so the comparison below shows that it was really overwritten.
    EXPECT_EQ(affine2_inverse(nullptr, &out), 0);
    const affine2 identity{{1, 0, 0, 0, 1, 0}};
    EXPECT_TRUE(affine2_equal_tol(&out, &identity, 0));
}

TEST(PlaneFrameTransform, FrameOfThePlane)
{
    transform t;
    // The normal (0, 0, 2) is brought to unit length but d is not divided along with it: the
    // origin lands at z = 5, not at 2.5.
    ASSERT_EQ(plane_frame_transform(0, 0, 2, -5, &t), 0);
    const double want[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5};
    for (int k = 0; k < 12; k++)
        EXPECT_EQ(t.m[k], want[k]) << k;
    /* A slanted plane: a right-handed orthonormal frame whose origin lies on
    ** n^ . p + d = 0 (d taken with the unit normal), nearest the origin. */
    ASSERT_EQ(plane_frame_transform(1, -2, 2, 6, &t), 0);
    EXPECT_TRUE(is_orthonormal_transform(&t));
    EXPECT_TRUE(is_right_handed_transform(&t));
    vect3 o{t.m[9], t.m[10], t.m[11]};
    // The normal (1, -2, 2) has length 3, and the origin is -6 times its unit vector: (-2, 4, -4).
    // Put into the plane, (-2 - 8 - 8) / 3 + 6 = 0. That the point is the one nearest the origin
    // is checked through its x of -2.
    EXPECT_NEAR((o.x - 2 * o.y + 2 * o.z) / 3 + 6, 0, 1e-14);
    EXPECT_NEAR(o.x, -2, 1e-15);
    // Kept to show that the refused call below leaves the earlier frame untouched.
    transform before = t;
    EXPECT_EQ(plane_frame_transform(0, 0, 1e-10, 1, &t), 3) << "no normal";
    EXPECT_EQ(memcmp(&before, &t, sizeof t), 0);
}

/* V' = R V R' + m (R c t' + t (R c)') + m t t' and c' = R c + t, exactly. */
const char *kMassScript = R"(
for r in rows():
    r = [Fraction(x) for x in r]
    m, c, V, R, t = r[0], r[1:4], r[4:13], r[13:22], r[22:25]
    Rc = [sum(R[3 * i + p] * c[p] for p in range(3)) for i in range(3)]
    nc = [Rc[i] + t[i] for i in range(3)]
    nV = [sum(R[3 * i + p] * R[3 * k + j] * V[3 * p + j] for p in range(3) for j in range(3))
          + m * (Rc[i] * t[k] + t[i] * Rc[k]) + m * t[i] * t[k] for i in range(3) for k in range(3)]
    print(*[float(x).hex() for x in nc + nV])
)";

TEST(TransformMassProperties, QuarterTurnsAndRationalTranslationsAreExact)
{
    std::mt19937_64 rng(140);
    // All inputs are small integers over 4, 8 or 16 and the rotations hold only 0 and +-1. Every
    // product and sum then fits a double without rounding, so the results can be compared for
    // equality with the rational ones.
    std::uniform_int_distribution<int> small(-40, 40), axis(0, 2), sign(0, 1);
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 150; i++) {
        /* A signed permutation with determinant +1. */
        int p[3] = {0, 1, 2};
        std::shuffle(p, p + 3, rng);
        double s[3] = {sign(rng) ? 1.0 : -1.0, sign(rng) ? 1.0 : -1.0, 1};
        Mat r{};
        // Row k gets its single +-1 in column p[k], so the rows are orthonormal and the
        // determinant is +1 or -1.
        for (int k = 0; k < 3; k++)
            r[3 * k + p[k]] = s[k];
        vect3 r0{r[0], r[1], r[2]}, r1{r[3], r[4], r[5]}, r2{r[6], r[7], r[8]};
        // Negating one row flips the determinant. With p = {1, 0, 2} and all signs positive it is
        // -1, and turning the last row into (0, 0, -1) makes the matrix a rotation.
        if (triple_product(&r0, &r1, &r2) < 0)
            for (int k = 6; k < 9; k++)
                r[k] = -r[k];
        // The quarter steps run from -10 to 10, so adding 11 keeps the mass between 1 and 21 and
        // never zero or negative.
        std::vector<double> row = {small(rng) / 4.0 + 11};
        for (int k = 0; k < 3; k++)
            row.push_back(small(rng) / 8.0);
        Mat v;
        for (int a = 0; a < 3; a++)
            for (int b = a; b < 3; b++)
                v[3 * a + b] = v[3 * b + a] = small(rng) / 16.0;
        // The row must match the slices in the script: mass at 0, centroid at 1 to 3, V at 4 to
        // 12, R at 13 to 21 and the translation at 22 to 24.
        row.insert(row.end(), v.begin(), v.end());
        row.insert(row.end(), r.begin(), r.end());
        for (int k = 0; k < 3; k++)
            row.push_back(small(rng) / 8.0);
        cases.push_back(row);
    }
    std::vector<std::string> out = numtest::pythonOver(std::string(numtest::pythonPrelude()) + kMassScript, cases);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        const std::vector<double> &c = cases[i];
        auto w = numtest::words(out[i]);
        ASSERT_EQ(w.size(), 12u);
        transform t;
        // R and the translation are adjacent in the row, so twelve values in sequence fill the
        // matrix entries 0 to 8 and the translation at 9 to 11.
        for (int k = 0; k < 12; k++)
            t.m[k] = c[13 + k];
        vect3 centroid{c[1], c[2], c[3]}, nc;
        Mat nv;
        transform_mass_properties(c[0], &centroid, &c[4], &t, &nc, nv.data());
        EXPECT_EQ(nc.x, numtest::unhex(w[0])) << i;
        EXPECT_EQ(nc.y, numtest::unhex(w[1])) << i;
        EXPECT_EQ(nc.z, numtest::unhex(w[2])) << i;
        for (int k = 0; k < 9; k++)
            EXPECT_EQ(nv[k], numtest::unhex(w[3 + k])) << i << " entry " << k;
        /* Outputs over their inputs give the same. */
        Mat inPlace;
        std::copy(c.begin() + 4, c.begin() + 13, inPlace.begin());
        // Centroid and matrix are both read and written here, so the new matrix has to be formed
        // from the old centroid, as the formula above the script requires.
        transform_mass_properties(c[0], &centroid, inPlace.data(), &t, &centroid, inPlace.data());
        EXPECT_TRUE(inPlace == nv && centroid.x == nc.x && centroid.y == nc.y && centroid.z == nc.z) << i;
    }
}

TEST(TransformMassProperties, UnitPointMassMovedAlongX)
{
    vect3 c{0, 0, 0}, nc;
    Mat v{}, nv;
    transform t;
    const vect3 shift{1, 0, 0};
    translation_transform(&shift, &t);
    transform_mass_properties(1, &c, v.data(), &t, &nc, nv.data());
    // From V = 0 and c = 0 only m t t' remains, which is 1 in the xx entry. V thus holds second
    // moments about the origin and is not an inertia tensor: that would keep xx at 0 and gain 1 in
    // yy and zz.
    EXPECT_EQ(nv, (Mat{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(nc.x == 1 && nc.y == 0 && nc.z == 0);
    /* Without a motion nothing changes; outputs may be left out. */
    transform_mass_properties(2, &shift, nv.data(), nullptr, &nc, nv.data());
    EXPECT_EQ(nv, (Mat{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // There is nothing to compare; the call only has to cope with both outputs missing.
    transform_mass_properties(2, &shift, nv.data(), &t, nullptr, nullptr);
}

TEST(PrincipalAxesAngles, AxesAndTheirAngles)
{
    /* R diag(1, 2, 3) R' for R of known angles. */
    const vect3 angles{0.3, -0.5, 1.1};
    Mat r;
    angles_xyz_to_matrix3(&angles, r.data());
    const double l[3] = {1, 2, 3};
    Mat a{};
    // Sums r_ik l_k r_jk over k, so the columns of r are eigenvectors of a with the values 1, 2
    // and 3.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++)
                a[3 * i + j] += r[3 * i + k] * l[k] * r[3 * j + k];
    vect3 r0{a[0], a[1], a[2]}, r1{a[3], a[4], a[5]}, r2{a[6], a[7], a[8]}, got;
    Mat axes;
    double values[3];
    principal_axes_angles(&r0, &r1, &r2, axes.data(), values, &got);
    for (int k = 0; k < 3; k++) {
        /* Each column is an eigenvector of its value. */
        for (int i = 0; i < 3; i++) {
            // Row i of a times column k of axes. Each column is paired with values[k], so no
            // particular order of the values is assumed.
            double av = a[3 * i] * axes[k] + a[3 * i + 1] * axes[3 + k] + a[3 * i + 2] * axes[6 + k];
            EXPECT_NEAR(av, values[k] * axes[3 * i + k], 1e-13) << k;
        }
    }
    /* The angles rebuild the axes (they form a rotation, up to the order of
    ** the columns the sweeps leave). */
    vect3 c0{axes[0], axes[3], axes[6]}, c1{axes[1], axes[4], axes[7]}, c2{axes[2], axes[5], axes[8]};
    // angles_xyz_to_matrix3 can only produce rotations. Left-handed axes could not be rebuilt from
    // any angles, so the comparison below makes sense only if this holds.
    ASSERT_GT(triple_product(&c0, &c1, &c2), 0);
    Mat rebuilt;
    // The rebuilt matrix is compared and not the angles 0.3, -0.5, 1.1 themselves: eigenvectors
    // are fixed only up to sign and order, so other angles can describe equally correct axes.
    angles_xyz_to_matrix3(&got, rebuilt.data());
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(rebuilt[k], axes[k], 1e-13) << k;
    principal_axes_angles(&r0, &r1, &r2, axes.data(), values, nullptr);
}

} // namespace
