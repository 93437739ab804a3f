/*
** The decomposition against Eigen's Jacobi SVD and its own invariants
** (A = U diag(w) V', U and V orthonormal, w >= 0) on random, rank-deficient
** and badly scaled matrices; the edge cases as one table; and the host
** switches, read once per process, in a fresh child process.
*/
#include "numerics/numsvd.h"

#include <gtest/gtest.h>

#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "coretools/vyrbind.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

// All matrices are row-major: u is m x n, v is n x n and holds V itself rather than its transpose,
// and w has n entries.
struct Svd {
    std::vector<double> u, w, v;
    int status;
};

// The routine works in place, so u starts as a copy of A and comes back as U. Filling w and v with
// -1, which is no valid singular value, lets a test see whether a rejected call wrote to them.
Svd decompose(const std::vector<double> &a, int m, int n)
{
    Svd r{a, std::vector<double>(n, -1.0), std::vector<double>((size_t)n * n, -1.0), 0};
    r.status = singular_value_decomposition(r.u.data(), m, n, r.w.data(), r.v.data());
    return r;
}

// Serves as the size of the matrix when the reconstruction error is judged, so one relative bound
// fits both small and large entries.
double frobenius(const std::vector<double> &a)
{
    double s = 0;
    for (double x : a)
        s += x * x;
    return std::sqrt(s);
}

/* max |A - U diag(w) V'| and the largest deviations of U'U and V'V from I. */
struct Errors {
    double reconstruct = 0, uOrth = 0, vOrth = 0;
};

// U has only n columns, so U'U is n x n even for a tall matrix. Entry (i, j) of the product is the
// sum over l of U[i][l] * w[l] * V[j][l]; the column index l on both factors is what transposes V.
Errors errors(const std::vector<double> &a, int m, int n, const Svd &s)
{
    Errors e;
    for (int i = 0; i < m; i++)
        for (int j = 0; j < n; j++) {
            double sum = 0;
            for (int l = 0; l < n; l++)
                sum += s.u[i * n + l] * s.w[l] * s.v[j * n + l];
            e.reconstruct = std::max(e.reconstruct, std::fabs(sum - a[i * n + j]));
        }
    for (int p = 0; p < n; p++)
        for (int q = 0; q < n; q++) {
            double uu = 0, vv = 0;
            for (int i = 0; i < m; i++)
                uu += s.u[i * n + p] * s.u[i * n + q];
            for (int i = 0; i < n; i++)
                vv += s.v[i * n + p] * s.v[i * n + q];
            // The comparison p == q converts to 1 on the diagonal and 0 elsewhere, which is the
            // matching entry of the identity.
            e.uOrth = std::max(e.uOrth, std::fabs(uu - (p == q)));
            e.vOrth = std::max(e.vOrth, std::fabs(vv - (p == q)));
        }
    return e;
}

// Needs m >= n, because Eigen returns min(m, n) values and n are copied. The row-major map matters
// as well: Eigen's default is column-major and would read the entries of a different matrix. The
// result is sorted ascending for comparison by position.
std::vector<double> eigenSingularValues(const std::vector<double> &a, int m, int n)
{
    Eigen::MatrixXd em =
        Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(a.data(), m, n);
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(em);
    std::vector<double> w(svd.singularValues().data(), svd.singularValues().data() + n);
    std::sort(w.begin(), w.end());
    return w;
}

enum Kind { Plain, RepeatedColumns, Spread };

std::vector<double> randomMatrix(std::mt19937_64 &rng, int m, int n, Kind kind)
{
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a((size_t)m * n);
    for (double &x : a)
        x = kind == Spread ? numtest::spread(rng, -6, 6) : u(rng);
    // Leaves a rank of at most n / 2 for n > 1. With n = 10, columns 5 to 9 become copies of
    // columns 0, 2, 4, 1 and 3. With n = 1 the half is 0; the max keeps the modulus from being
    // zero, and the only column is copied onto itself.
    if (kind == RepeatedColumns)
        for (int j = n / 2; j < n; j++) /* every column of the right half repeats one of the left */
            for (int i = 0; i < m; i++)
                a[i * n + j] = a[i * n + (j * 7) % std::max(1, n / 2)];
    return a;
}

void expectSound(const std::vector<double> &a, int m, int n, const Svd &s, const std::string &what)
{
    // A fatal assertion leaves only this helper, so after a failed decomposition the caller still
    // goes on to its next matrix.
    ASSERT_EQ(s.status, 0) << what;
    Errors e = errors(a, m, n, s);
    double norm = frobenius(a);
    EXPECT_LE(e.reconstruct, 1e-13 * norm) << what;
    EXPECT_LE(e.uOrth, 1e-13) << what;
    EXPECT_LE(e.vOrth, 1e-13) << what;
    // Both lists are sorted before they are compared, so the order in which the routine delivers
    // its values is not tested here. Differences are measured against the largest value,
    // ref.back(), because the zero values of a rank-deficient matrix allow no relative error of
    // their own.
    std::vector<double> w = s.w, ref = eigenSingularValues(a, m, n);
    EXPECT_GE(*std::min_element(w.begin(), w.end()), 0.0) << what;
    std::sort(w.begin(), w.end());
    for (int l = 0; l < n; l++)
        EXPECT_LE(std::fabs(w[l] - ref[l]), 1e-12 * ref.back()) << what << " value " << l;
}

TEST(SingularValueDecomposition, MatchesJacobiAndKeepsItsInvariants)
{
    std::mt19937_64 rng(1234);
    // Every shape has at least as many rows as columns: the routine answers status 24 otherwise,
    // and the Eigen helper depends on it too. One generator runs through all 81 matrices, so
    // inserting a shape changes all matrices drawn after it.
    const int shapes[][2] = {{1, 1}, {2, 2}, {3, 3}, {5, 2}, {7, 7}, {20, 10}, {40, 40}, {60, 40}, {60, 1}};
    for (Kind kind : {Plain, RepeatedColumns, Spread})
        for (auto [m, n] : shapes)
            for (int rep = 0; rep < 3; rep++) {
                std::vector<double> a = randomMatrix(rng, m, n, kind);
                expectSound(a, m, n, decompose(a, m, n),
                            "kind " + std::to_string(kind) + " " + std::to_string(m) + "x" + std::to_string(n));
            }
}

TEST(SingularValueDecomposition, EdgeCases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Status 24 stands for too few rows and 26 for a NaN in the input. For diag(3, -2) the
    // expected values are 3 and 2, so the minus sign has to end up in U or V.
    struct Case {
        const char *what;
        int m, n;
        std::vector<double> a;
        int status;
        std::vector<double> w; /* expected exactly, in order; empty: not checked */
    } cases[] = {
        {"fewer rows than columns", 1, 2, {1, 2}, 24, {}},
        {"diag(3, -2)", 2, 2, {3, 0, 0, -2}, 0, {3, 2}},
        {"tiny entries are zeros", 2, 2, {1, 1e-13, -9e-13, 1}, 0, {1, 1}},
        {"zero matrix", 3, 2, {0, 0, 0, 0, 0, 0}, 0, {0, 0}},
        {"1 x 1", 1, 1, {-2.5}, 0, {2.5}},
        {"NaN on the diagonal", 2, 2, {nan, 1, 2, 3}, 26, {}},
        {"NaN below", 3, 2, {1, 2, 3, 4, nan, 6}, 26, {}},
        {"NaN in the last column", 3, 3, {1, 2, nan, 4, 5, 6, 7, 8, 10}, 26, {}},
    };
    for (const Case &c : cases) {
        Svd s = decompose(c.a, c.m, c.n);
        EXPECT_EQ(s.status, c.status) << c.what;
        // A shape error must be found before any work is done: the input matrix and the -1
        // fillings are all still in place.
        if (c.status == 24) {
            EXPECT_EQ(s.u, c.a) << c.what;
            EXPECT_EQ(s.w, std::vector<double>(c.n, -1.0)) << c.what;
            EXPECT_EQ(s.v, std::vector<double>((size_t)c.n * c.n, -1.0)) << c.what;
        }
        if (!c.w.empty()) {
            EXPECT_EQ(s.w, c.w) << c.what;
        }
        if (c.status == 0) {
            /* Against the matrix with its tiny entries cleared. */
            std::vector<double> cleaned = c.a;
            // Entries below 1e-12 count as zero, so 1e-13 and -9e-13 vanish and the second matrix
            // becomes the identity. Measured against the raw input, the error would be about
            // 9e-13, far over the 1e-15 bound.
            for (double &x : cleaned)
                if (std::fabs(x) < 1e-12)
                    x = 0;
            Errors e = errors(cleaned, c.m, c.n, s);
            EXPECT_LE(e.reconstruct, 1e-15) << c.what;
            EXPECT_LE(e.vOrth, 1e-15) << c.what;
        }
    }
    Svd zero = decompose(std::vector<double>(6, 0.0), 3, 2);
    EXPECT_EQ(zero.v, (std::vector<double>{1, 0, 0, 1}));
}

/* A column whose pivot is a tiny negative fraction of its scale: the sign
** tolerance decides the reflection's sign. */
const std::vector<double> kNearZeroPivot = {-2e-12, 1, 0, 1, 0.5, 0, 1, 0, 2, 1, 1, 1};

// Acts as the host's answer to both switches, turning them off.
int answerZero(void) { return 0; }

/* Every invariant and the values stay, the reflections' signs do not. */
std::string describe(const Svd &s)
{
    Errors e = errors(kNearZeroPivot, 4, 3, s);
    std::vector<double> w = s.w;
    std::sort(w.begin(), w.end());
    // to_string prints six decimals, which hides last-bit differences and lets the tests compare
    // whole strings. The sign of U00 stands apart because it is the one part of the text that
    // differs between switches on and off.
    std::string text = "status " + std::to_string(s.status) + ", sound " +
                       std::to_string(e.reconstruct < 1e-14 && e.uOrth < 1e-14 && e.vOrth < 1e-14) + ", values";
    for (double x : w)
        text += " " + std::to_string(x);
    return text + ", U00 " + (s.u[0] < 0 ? "-" : "+");
}

TEST(SingularValueDecomposition, HostSwitchesOffInAFreshProcess)
{
    /* The child re-runs this test from the start: nothing before it may look
    ** the switches up. */
    coretest::expectFromFreshProcess(
        [] {
            // Binding has to come before the first decomposition or switch query in the process,
            // since the answers are kept from then on. That is also why this half cannot share a
            // process with tests that have already decomposed something.
            vyr_bind("should_stabilize_sign", (vyr_func_ptr)answerZero);
            vyr_bind("should_zero_out", (vyr_func_ptr)answerZero);
            int st = -1, zo = -1;
            svd_host_switches(&st, &zo);
            return "bound " + std::to_string(st) + std::to_string(zo) + ", " +
                   describe(decompose(kNearZeroPivot, 4, 3));
        },
        "bound 00, status 0, sound 1, values 0.726913 1.424727 2.773400, U00 +");
    // Both start at -1, so a sum of 2 needs both flags written as 1. The values and the soundness
    // match the child's text, and only the sign of U00 turns from + to -.
    int stabilize = -1, zeroOut = -1;
    svd_host_switches(&stabilize, &zeroOut);
    EXPECT_EQ(stabilize + zeroOut, 2) << "unbound switches are on";
    EXPECT_EQ(describe(decompose(kNearZeroPivot, 4, 3)), "status 0, sound 1, values 0.726913 1.424727 2.773400, U00 -");
}

} // namespace
