/*
** The Jacobi eigen solver against Eigen's self-adjoint solver and exact
** rational invariants, the repair of coinciding eigenvalues, the host
** switch in a fresh process, and the rotation axis against rotations built
** in Python.
*/
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "coretools/vyrbind.h"
#include "numerics/numeigen3.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

using Mat = std::array<double, 9>;

// One run of the solver. Column k of v, that is v[k], v[3 + k] and v[6 + k], belongs to d[k]; the
// values stand in whatever order the solver leaves them.
struct Eig {
    int status;
    Mat a; /* the input as the solver left it */
    double d[3];
    Mat v;
};

// The solver writes into the matrix it is given, so it works on the copy in e.a. The caller's
// matrix stays intact and can still serve for the residuals in expectSound and for the comparison
// with what the solver left.
Eig solve(const Mat &a)
{
    Eig e{};
    e.a = a;
    e.status = jacobi_eigen3(e.a.data(), e.d, e.v.data());
    return e;
}

// The scale for the tolerances below. For a symmetric matrix it equals the root of the summed
// squares of the eigenvalues, so for diag(3, -2, 7) it is sqrt(62), and an error bound relative to
// it means the same for large and small inputs.
double frobenius(const Mat &a)
{
    double s = 0;
    for (double x : a)
        s += x * x;
    return std::sqrt(s);
}

/* The largest residual |A v_k - d_k v_k| and the largest deviation of V'V
** from the identity. */
void expectSound(const Mat &a, const Eig &e, double tol, const std::string &what)
{
    double norm = frobenius(a), worst = 0, orth = 0;
    for (int k = 0; k < 3; k++) {
        for (int i = 0; i < 3; i++) {
            // Component i of A v_k - d_k v_k: it starts from the subtracted part, and the loop
            // adds row i of A times column k of V.
            double r = -e.d[k] * e.v[3 * i + k];
            for (int j = 0; j < 3; j++)
                r += a[3 * i + j] * e.v[3 * j + k];
            worst = std::max(worst, std::fabs(r));
        }
        for (int l = 0; l < 3; l++) {
            double dot = 0;
            for (int i = 0; i < 3; i++)
                dot += e.v[3 * i + k] * e.v[3 * i + l];
            // k == l counts as 1 or 0, so a column's product with itself is held against 1 and the
            // product of two different columns against 0.
            orth = std::max(orth, std::fabs(dot - (k == l)));
        }
    }
    // The residual grows with the entries of A and is therefore measured against the norm. The
    // columns of V have unit length whatever A is, so their bound is absolute.
    EXPECT_LE(worst, tol * norm) << what;
    EXPECT_LE(orth, 1e-14) << what;
}

// Both (i, j) and (j, i) are taken from the upper entry of m, so the result is symmetric to the
// last bit even if m is a product whose halves were rounded differently, or is not symmetric at
// all: a[1] and a[3] are both m(0, 1).
Mat symmetric(const Eigen::Matrix3d &m)
{
    Mat a;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            a[3 * i + j] = m(std::min(i, j), std::max(i, j));
    return a;
}

/* Q diag(l) Q' for a random orthogonal Q. */
Mat withEigenvalues(std::mt19937_64 &rng, double l0, double l1, double l2)
{
    std::normal_distribution<double> n;
    Eigen::Matrix3d g;
    for (int i = 0; i < 9; i++)
        g(i / 3, i % 3) = n(rng);
    // The Q factor of a QR decomposition is orthogonal to rounding whatever g holds, so the
    // eigenvalues of the product below are l0, l1 and l2 up to rounding.
    Eigen::Matrix3d q = Eigen::HouseholderQR<Eigen::Matrix3d>(g).householderQ();
    return symmetric(q * Eigen::Vector3d(l0, l1, l2).asDiagonal() * q.transpose());
}

TEST(JacobiEigen3, AgreesWithEigenOnRandomSymmetricMatrices)
{
    // The seed is fixed, so a failing case named in a message comes back under the same name on
    // the next run with the same standard library.
    std::mt19937_64 rng(18107);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<std::pair<std::string, Mat>> cases;
    for (int i = 0; i < 200; i++) {
        Eigen::Matrix3d m;
        for (int k = 0; k < 9; k++)
            m(k / 3, k % 3) = u(rng) * 100;
        cases.push_back({"uniform " + std::to_string(i), symmetric(m)});
    }
    for (int i = 0; i < 100; i++) {
        /* Graded: D S D with D spanning up to twelve decades. */
        Eigen::Matrix3d s;
        for (int k = 0; k < 9; k++)
            s(k / 3, k % 3) = u(rng);
        // Entry (i, j) is multiplied by d(i) d(j). For i = 0 the scales are 1, 1e3 and 1e6, so the
        // last diagonal entry grows by 1e12; for i = 6 they are 1, 1e5 and 1e12, and it grows by
        // 1e24.
        Eigen::Vector3d d(1, std::pow(10.0, 3 + i % 4), std::pow(10.0, 6 + i % 7));
        cases.push_back({"graded " + std::to_string(i), symmetric(d.asDiagonal() * s * d.asDiagonal())});
    }
    for (int i = 0; i < 100; i++) {
        // The gap runs from 1e-4 down to 1e-13. Odd cases have one close pair and a third value at
        // -3 l, even ones have all three values within two gaps of each other. Eigenvectors are
        // ill determined there, which is why the loop below checks residuals and not the vectors
        // themselves.
        double l = 1 + u(rng), gap = std::pow(10.0, -4 - i % 10);
        cases.push_back({"close " + std::to_string(i),
                         i % 2 ? withEigenvalues(rng, l, l + gap, -3 * l) : withEigenvalues(rng, l, l + gap, l - gap)});
    }
    for (const auto &[what, a] : cases) {
        Eig e = solve(a);
        EXPECT_EQ(e.status, 0) << what;
        expectSound(a, e, 1e-12, what);
        // Filled by row and column, not by copying the array, so Eigen's column-major storage does
        // not matter.
        Eigen::Matrix3d m;
        for (int k = 0; k < 9; k++)
            m(k / 3, k % 3) = a[k];
        Eigen::Vector3d ref = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(m).eigenvalues();
        // Eigen returns its values in increasing order, while the solver promises none here, so a
        // sorted copy is compared. e.d itself must keep its order to match the columns of e.v.
        std::vector<double> ours(e.d, e.d + 3);
        std::sort(ours.begin(), ours.end());
        for (int k = 0; k < 3; k++)
            EXPECT_LE(std::fabs(ours[k] - ref(k)), 1e-12 * frobenius(a)) << what << " value " << k;
        /* The lower triangle is not touched, the upper one cleared. */
        EXPECT_EQ(e.a[3], a[3]) << what;
        EXPECT_EQ(e.a[6], a[6]) << what;
        EXPECT_EQ(e.a[7], a[7]) << what;
        // Entries 1, 2 and 5 are the upper triangle. The bound is absolute on purpose: even graded
        // inputs with entries near 1e24 have to end with off-diagonals this small.
        EXPECT_LT(std::fabs(e.a[1]) + std::fabs(e.a[2]) + std::fabs(e.a[5]), 1e-30) << what;
    }
}

// Needs the prelude in front of it for rows() and Fraction. A Fraction made from a double is
// exact, so rounding can occur only in the final float(), and the integer matrices used here give
// results small enough to avoid even that.
const char *kInvariantsScript = R"(
for r in rows():
    m = [Fraction(x) for x in r]
    tr = m[0] + m[4] + m[8]
    det = (m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6])
           + m[2] * (m[3] * m[7] - m[4] * m[6]))
    print(float(tr).hex(), float(det).hex())
)";

// The sum of the eigenvalues is the trace and their product the determinant, in any order, so this
// check needs neither sorting nor a second eigen solver.
TEST(JacobiEigen3, TraceAndDeterminantOfIntegerMatricesAreExactOnes)
{
    std::mt19937_64 rng(3107);
    std::uniform_int_distribution<int> d(-40, 40);
    std::vector<Mat> mats;
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 200; i++) {
        Mat a;
        // Six integers are drawn for the upper triangle and each is mirrored, so the matrix is
        // exactly symmetric.
        for (int r = 0; r < 3; r++)
            for (int c = r; c < 3; c++)
                a[3 * r + c] = a[3 * c + r] = d(rng);
        mats.push_back(a);
        cases.emplace_back(a.begin(), a.end());
    }
    std::vector<std::string> out =
        numtest::pythonOver(std::string(numtest::pythonPrelude()) + kInvariantsScript, cases);
    // Stops the test here, as the loop below indexes out by the number of matrices.
    ASSERT_EQ(out.size(), mats.size());
    for (size_t i = 0; i < mats.size(); i++) {
        auto w = numtest::words(out[i]);
        Eig e = solve(mats[i]);
        double norm = frobenius(mats[i]);
        EXPECT_LE(std::fabs(e.d[0] + e.d[1] + e.d[2] - numtest::unhex(w[0])), 1e-12 * norm) << i;
        // The determinant is cubic in the entries, so its tolerance scales with the cube of the
        // norm, where the trace needs only the first power.
        EXPECT_LE(std::fabs(e.d[0] * e.d[1] * e.d[2] - numtest::unhex(w[1])), 1e-12 * norm * norm * norm) << i;
    }
}

TEST(JacobiEigen3, EdgeCases)
{
    /* A diagonal matrix needs no sweep: V is exactly the identity. */
    Eig diag = solve({3, 0, 0, 0, -2, 0, 0, 0, 7});
    EXPECT_EQ(diag.status, 0);
    EXPECT_EQ(diag.v, (Mat{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // The values come back in diagonal order, 3, -2, 7, and not sorted.
    EXPECT_EQ(std::vector<double>(diag.d, diag.d + 3), (std::vector<double>{3, -2, 7}));

    // The upper block has the eigenvalues 2 - 1 = 1 and 2 + 1 = 3, and the last diagonal entry is
    // 3 again. Any orthonormal pair in the plane of the double value is a valid answer, so only
    // the sorted values and the residuals are checked, not particular columns.
    Mat pair = {2, 1, 0, 1, 2, 0, 0, 0, 3};
    Eig e = solve(pair);
    EXPECT_EQ(e.status, 0);
    std::vector<double> d(e.d, e.d + 3);
    std::sort(d.begin(), d.end());
    EXPECT_NEAR(d[0], 1, 1e-15);
    EXPECT_NEAR(d[1], 3, 1e-15);
    EXPECT_NEAR(d[2], 3, 1e-15);
    expectSound(pair, e, 1e-15, "[[2,1,0],[1,2,0],[0,0,3]]");

    /* The lower triangle alone is never read. */
    Eig lower = solve({1, 0, 0, 5, 1, 0, 5, 5, 1});
    // With zeros above the diagonal the solver sees the identity matrix; had the fives below it
    // been read, V would not stay the identity.
    EXPECT_EQ(lower.status, 0);
    EXPECT_EQ(lower.v, (Mat{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(JacobiEigen3, RotateUpdatesThePairOfEntries)
{
    // The index pairs (0, 1) and (2, 0) address entries 1 and 6; the last two arguments are the
    // 0.5 and 0.25 of the formula. Both new values must come from the old ones: with the updated
    // first entry, the second would become 7 + 0.5 (-1.75 - 1.75) = 5.25 instead of 7.125. The
    // numbers are binary fractions, so the comparison can be exact.
    Mat m = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    jacobi_rotate(m.data(), 0, 1, 2, 0, 0.5, 0.25);
    /* g = 2, h = 7: 2 - 0.5 (7 + 0.5) and 7 + 0.5 (2 - 1.75). */
    EXPECT_EQ(m, (Mat{1, -1.75, 3, 4, 5, 6, 7.125, 8, 9}));
}

// One row of the table: the eigenvalues, the vectors in the columns of v before the call, the
// tolerance, and the columns expected afterwards.
struct DegenCase {
    const char *what;
    double d[3];
    Mat v;
    double tol;
    Mat expected;
};

TEST(FixDegenEigVects, Table)
{
    // A rotation about the y axis. It differs from the identity, so the rows with three equal
    // values show that it is replaced, and the rows expecting it back show that nothing is
    // written.
    const Mat any = {0.6, 0, 0.8, 0, 1, 0, -0.8, 0, 0.6};
    // The nines fill the columns that have to be rebuilt; the remaining column holds the vector of
    // the distinct value. Equal values are repaired with tolerance -1 too, although a difference
    // of 0 is not below -1, so a negative tolerance is not taken literally.
    const DegenCase cases[] = {
        {"all equal", {5, 5, 5}, any, -1, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        /* With tolerance 0 nothing is below it: all equal still give I. */
        {"all equal, tolerance 0", {5, 5, 5}, any, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        /* p = 1 (the later equal maximum does not replace it), q = 0: column
        ** 1 = e_y x column 0, column 2 = column 0 x column 1. */
        {"two largest equal", {1, 4, 4}, {0, 9, 9, 0, 9, 9, 1, 9, 9}, -1, {0, 1, 0, 0, 0, 1, 1, 0, 0}},
        {"two smallest equal", {4, 1, 1}, {0, 9, 9, 0, 9, 9, 1, 9, 9}, -1, {0, 1, 0, 0, 0, 1, 1, 0, 0}},
        /* p = 0, q = 1: column 2 = column 0 x column 1 = x x z. */
        {"smallest in the middle", {4, 1, 4}, {9, 0, 9, 9, 0, 9, 9, 1, 9}, -1, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        /* p = 2, q = 0, m = 1: column 1 = column 0 x column 2. */
        {"within the tolerance", {1, 4, 4.001}, {0, 9, 9, 0, 9, 9, 1, 9, 9}, 0.01, {0, 0, 1, 0, 1, 0, 1, 0, 0}},
        {"distinct", {1, 2, 3}, any, -1, any},
        {"beyond the tolerance", {1, 4, 4.001}, any, 1e-4, any},
    };
    // In the tolerance rows, 4 and 4.001 differ by 0.001, or 0.00025 of their size: below 0.01 and
    // above 1e-4 by either measure.
    for (const DegenCase &c : cases) {
        Mat v = c.v;
        fix_degen_eig_vects(c.d, v.data(), c.tol);
        EXPECT_EQ(v, c.expected) << c.what;
    }
}

// Answers for the host switch. They are bound through a cast to vyr_func_ptr, so the compiler does
// not check that their signature fits the call.
int answerZero(void) { return 0; }
int answerOne(void) { return 1; }

// Shows from outside whether the rebuilt column was normalised. Column 0 is (0, 0, 2), of length 2
// on purpose. Without normalising, column 1 is e_y x column 0 = (2, 0, 0) and column 2 is column 0
// x column 1 = (0, 4, 0). With it, column 1 is (1, 0, 0) and column 2 becomes (0, 2, 0), still
// carrying the length of column 0.
std::string rebuiltPerpendicular()
{
    const double d[3] = {1, 4, 4};
    Mat v = {0, 0, 0, 0, 0, 0, 2, 0, 0};
    fix_degen_eig_vects(d, v.data(), -1);
    char buf[128];
    snprintf(buf, sizeof buf, "(%g %g %g) (%g %g %g)", v[1], v[4], v[7], v[2], v[5], v[8]);
    return buf;
}

TEST(FixDegenEigVects, HostSwitchAnsweringZeroLeavesTheColumnUnnormalised)
{
    /* The child re-runs this test from the start: nothing before it may look
    ** the switch up. Rebinding afterwards is not seen. */
    coretest::expectFromFreshProcess(
        [] {
            // Has to come before the first call of norm_degen_eig_vect, which looks the switch up
            // and keeps the answer.
            vyr_bind("norm_degen_eig_vect", (vyr_func_ptr)answerZero);
            std::string first = std::to_string(norm_degen_eig_vect()) + " " + rebuiltPerpendicular();
            vyr_rebind("norm_degen_eig_vect", (vyr_func_ptr)answerOne, nullptr);
            return first + ", then " + std::to_string(norm_degen_eig_vect());
        },
        "0 (2 0 0) (0 4 0), then 0");
}

TEST(FixDegenEigVects, FunctionBoundAfterTheLookupIsNotSeen)
{
    coretest::expectFromFreshProcess(
        [] {
            // This call performs the lookup while nothing is bound and settles on 1, so the
            // function bound next is ignored and column 1 still comes out with unit length.
            std::string first = std::to_string(norm_degen_eig_vect());
            vyr_bind("norm_degen_eig_vect", (vyr_func_ptr)answerZero);
            return first + " " + std::to_string(norm_degen_eig_vect()) + " " + rebuiltPerpendicular();
        },
        "1 1 (1 0 0) (0 2 0)");
}

transform linear(const Mat &l)
{
    transform t{};
    for (int i = 0; i < 9; i++)
        t.m[i] = l[i];
    t.m[9] = 4, t.m[10] = -1, t.m[11] = 2; /* the translation plays no part */
    return t;
}

TEST(RotationAxisAngle, EdgeCases)
{
    // The sevens are values no correct result has, so an output that was not written shows up.
    vect3 axis{7, 7, 7};
    double angle = 7;
    // A quarter turn about z multiplied by 3: the x axis goes to three times the y axis. The
    // uniform scale must affect neither the axis nor the angle.
    transform quarter = linear({0, -3, 0, 3, 0, 0, 0, 0, 3});
    ASSERT_EQ(rotation_axis_angle(&quarter, &axis, &angle), 0);
    EXPECT_EQ(axis.x, 0);
    EXPECT_EQ(axis.y, 0);
    EXPECT_EQ(axis.z, 1);
    EXPECT_NEAR(angle, M_PI / 2, 1e-15);
    /* Either output may be left out. */
    EXPECT_EQ(rotation_axis_angle(&quarter, nullptr, nullptr), 0);

    transform reflection = linear({1, 0, 0, 0, 1, 0, 0, 0, -1}), identity = linear({1, 0, 0, 0, 1, 0, 0, 0, 1}),
              rankOne = linear({1, 1, 1, 1, 1, 1, 1, 1, 1});
    // The reflection, with determinant -1, has a status of its own. The identity turns about no
    // particular axis, and the matrix of ones has rank one; these share status 10 with the null
    // pointer.
    const struct {
        const char *what;
        const transform *m;
        int status;
    } failures[] = {{"reflection", &reflection, 145},
                    {"identity", &identity, 10},
                    {"null", nullptr, 10},
                    {"rank one", &rankOne, 10}};
    for (const auto &f : failures) {
        vect3 a{7, 7, 7};
        double t = 7;
        EXPECT_EQ(rotation_axis_angle(f.m, &a, &t), f.status) << f.what;
        EXPECT_TRUE(a.x == 7 && a.y == 7 && a.z == 7 && t == 7) << f.what << ": outputs untouched";
    }
}

/* Rodrigues' matrix of the unit axis and angle, times the scale; then the
** axis with the sign that gives its z (the null space's free coordinate) a
** positive value, and the angle about it. */
const char *kRodriguesScript = R"(
for ax, ay, az, t, s in rows():
    n = math.sqrt(ax * ax + ay * ay + az * az)
    k = [ax / n, ay / n, az / n]
    c, si = math.cos(t), math.sin(t)
    K = [[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]]
    R = [[s * ((i == j) + si * K[i][j] + (1 - c) * sum(K[i][p] * K[p][j] for p in range(3)))
          for j in range(3)] for i in range(3)]
    if k[2] < 0:
        k = [-x for x in k]
        t = 2 * math.pi - t
    print(*[R[i][j].hex() for i in range(3) for j in range(3)], *[x.hex() for x in k], t.hex())
)";

TEST(RotationAxisAngle, AgreesWithRodriguesRotations)
{
    std::mt19937_64 rng(145);
    // The angle stays 0.2 away from 0 and from a full turn, where the matrix approaches the
    // identity and its axis is poorly determined.
    std::uniform_real_distribution<double> u(-1, 1), ang(0.2, 2 * M_PI - 0.2), sc(0.5, 3);
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 200; i++) {
        // The script picks the sign of the axis by its z, and near zero rounding could decide it
        // differently from the library. Small values are moved out, so 0.1 becomes 0.5 and -0.1
        // becomes -0.5.
        double z = u(rng);
        if (std::fabs(z) < 0.2)
            z = z < 0 ? -0.5 : 0.5;
        cases.push_back({u(rng), u(rng), z, ang(rng), i % 2 ? sc(rng) : 1.0});
    }
    std::vector<std::string> out = numtest::pythonOver(std::string(numtest::pythonPrelude()) + kRodriguesScript, cases);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        auto w = numtest::words(out[i]);
        // Nine matrix entries by rows, three axis components and the angle.
        ASSERT_EQ(w.size(), 13u);
        transform m{};
        for (int k = 0; k < 9; k++)
            m.m[k] = numtest::unhex(w[k]);
        vect3 axis;
        double angle;
        ASSERT_EQ(rotation_axis_angle(&m, &axis, &angle), 0) << i;
        EXPECT_NEAR(axis.x, numtest::unhex(w[9]), 1e-12) << i;
        EXPECT_NEAR(axis.y, numtest::unhex(w[10]), 1e-12) << i;
        EXPECT_NEAR(axis.z, numtest::unhex(w[11]), 1e-12) << i;
        EXPECT_NEAR(angle, numtest::unhex(w[12]), 1e-12) << i;
    }
}

TEST(IsSingularMatrix3, RankAndRowsOrthonormalisedInPlace)
{
    // Each row is divided by its length, which is positive, so the sign of the last row survives:
    // -4 becomes -1.
    Mat scaled = {2, 0, 0, 0, 3, 0, 0, 0, -4};
    EXPECT_EQ(is_singular_matrix3(scaled.data()), 0);
    EXPECT_EQ(scaled, (Mat{1, 0, 0, 0, 1, 0, 0, 0, -1}));
    /* What row 1 keeps beyond row 0 decides, against 1e-9. */
    Mat independent = {1, 2, 3, 2, 4, 6.00001, 0, 1, 0};
    // Row 1 is twice row 0 plus a small step in z, of which about 0.6 is perpendicular to row 0.
    // The step of 1e-5 above leaves about 6e-6 and counts as independent; the 1e-10 here leaves
    // about 6e-11 and does not.
    Mat nearlyDependent = {1, 2, 3, 2, 4, 6.0000000001, 0, 1, 0};
    // Row 2 is twice row 0 while rows 0 and 1 are independent, so the dependence shows only at the
    // last row.
    Mat dependentLast = {1, 2, 3, 0, 1, 0, 2, 4, 6};
    EXPECT_EQ(is_singular_matrix3(independent.data()), 0);
    EXPECT_EQ(is_singular_matrix3(nearlyDependent.data()), 1);
    EXPECT_EQ(is_singular_matrix3(dependentLast.data()), 1);
    Mat zero{};
    EXPECT_EQ(is_singular_matrix3(zero.data()), 1);
}

} // namespace
