/*
** Cholesky, least squares, null spaces and Gram-Schmidt: the edge cases,
** random factorisations rebuilt, integer least squares and null spaces
** against exact rational references, the Gram product on either side of its
** stack size, the weighted fit with its callback, and, where numpy is
** installed, random systems against it.
*/
#include "numerics/numnormal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "numerics/numlinsys.h"
#include "tests/numerics/numlinalg_testutil.h"
#include "tests/support/vyrtestneed.h"

namespace {

using numtest::maxAbs;

// NaN makes every ordered comparison false, so a pivot test has to be written to reject it. The
// tests put it on and off the diagonal to see that it is.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

/* B'B + n I for a random B: symmetric positive definite. */
std::vector<double> randomSpd(std::mt19937_64 &rng, int n)
{
    std::uniform_real_distribution<double> u(-1, 1);
    // Both matrices are stored by rows. a must start at zero because the loops below add into it.
    std::vector<double> b((size_t)n * n), a((size_t)n * n, 0.0);
    for (double &x : b)
        x = u(rng);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            for (int k = 0; k < n; k++)
                a[i * n + j] += b[k * n + i] * b[k * n + j];
            // x'B'Bx is never negative, so adding n to the diagonal lifts the smallest eigenvalue
            // to about n or more. The factorisation is then far from a zero pivot at each size
            // used.
            if (i == j)
                a[i * n + j] += n;
        }
    return a;
}

TEST(Cholesky, EdgeCases)
{
    // By hand: r11 = sqrt(4) = 2, r12 = 2/2 = 1, r22 = sqrt(3 - 1*1) = sqrt(2). The lower 1 is the
    // mirrored copy of r12, not a zero.
    double a[] = {4, 2, 2, 3};
    EXPECT_EQ(cholesky_factor(2, a), 0);
    EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{2, 1, 1, std::sqrt(2.0)}));
    // status is 0 on success, otherwise the 1-based number of the pivot that failed. For {1, 2, 2,
    // 1} the second pivot is 1 - 2*2 = -3, hence 2.
    struct Case {
        const char *what;
        std::vector<double> a;
        int status;
    } cases[] = {
        {"indefinite 2x2", {1, 2, 2, 1}, 2},
        {"third pivot negative", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, 3},
        {"pivot exactly 1e-18", {1e-18}, 0},
        {"pivot below 1e-18", {0.99e-18}, 1},
        {"NaN first pivot", {kNaN, 0, 0, 1}, 1},
        {"NaN second pivot", {1, 0, 0, kNaN}, 2},
        {"NaN off the diagonal", {1, kNaN, kNaN, 1}, 2},
    };
    for (const Case &c : cases) {
        std::vector<double> m = c.a, x(1 + (size_t)std::sqrt((double)m.size()), 5.0);
        // The order comes back from the entry count, 16 giving 4. Rounding, not truncating, keeps
        // a root slightly under the integer from losing one.
        int n = (int)std::lround(std::sqrt((double)m.size()));
        // The 5s are markers: a failed factorisation has to leave them in sol, which the check on
        // a non-zero status relies on.
        std::vector<double> b(n, 1.0), sol(n, 5.0);
        EXPECT_EQ(cholesky_factor_solve(n, m.data(), b.data(), sol.data()), c.status) << c.what;
        if (c.status) {
            EXPECT_EQ(sol, std::vector<double>(n, 5.0)) << c.what; /* not solved */
        }
    }
}

/* R'R against A within 1e-12 of its largest entry, R mirrored, and the
** solve (into b itself) leaving a small residual. */
TEST(Cholesky, RandomFactorisationsRebuilt)
{
    std::mt19937_64 rng(18137);
    // Sizes run 1 to 8 one at a time, then 15, 22, 29 and 36.
    for (int n = 1; n <= 40; n += (n < 8 ? 1 : 7)) {
        // The factorisation overwrites its argument, so a stays as the reference for the rebuild
        // and the residual.
        std::vector<double> a = randomSpd(rng, n), r = a;
        ASSERT_EQ(cholesky_factor(n, r.data()), 0) << n;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                // Exact equality holds because the lower half is expected to be a copy of the
                // upper, not a second computation.
                EXPECT_EQ(r[j * n + i], r[i * n + j]);
                double rtr = 0;
                // The sum stops at min(i, j) because R is upper triangular. Below the diagonal the
                // array holds mirrored entries instead of zeros, and going on would add them in.
                for (int k = 0; k <= std::min(i, j); k++)
                    rtr += r[k * n + i] * r[k * n + j];
                EXPECT_NEAR(rtr, a[i * n + j], 1e-12 * maxAbs(a)) << n << " " << i << " " << j;
            }
        std::vector<double> b(n), x;
        // Gives right-hand sides of both signs; n = 4 yields -2, -1, 0, 1.
        for (int i = 0; i < n; i++)
            b[i] = i - n / 2.0;
        x = b;
        // Right-hand side and solution are the same array here, so the solve must not read an
        // entry of b after overwriting it. b itself is kept for the residual.
        EXPECT_EQ(cholesky_solve(n, r.data(), x.data(), x.data()), 0);
        for (int i = 0; i < n; i++) {
            double ax = 0;
            for (int j = 0; j < n; j++)
                ax += a[i * n + j] * x[j];
            // The bound grows with |A||x| + |b|, the size of the terms that cancel in the
            // residual, so one factor of 1e-12 serves every n.
            EXPECT_NEAR(ax, b[i], 1e-12 * (maxAbs(a) * maxAbs(x) + maxAbs(b))) << n;
        }
    }
}

/* Samples stored as records (t, r, padding); each row is (1, t, ..., t^(n-1)). */
struct FitSamples {
    // Number of coefficients, and so the number of doubles the callback writes into g.
    int n;
    // The t at which the callback gives up. A value outside the sampled range, such as 100, means
    // it does not fail.
    int failAt;
};

// Builds one row of the design matrix from the first double of a record. Any non-zero return is an
// error code that the fit is expected to hand back unchanged, here 7.
int powerRow(void *user, const void *sample, double *g)
{
    const FitSamples *fs = (const FitSamples *)user;
    double t = *(const double *)sample;
    if (t == fs->failAt)
        return 7;
    // p carries the running power, so no pow call is needed: t = -2 with n = 4 writes 1, -2, 4,
    // -8.
    double p = 1;
    for (int i = 0; i < fs->n; i++, p *= t)
        g[i] = p;
    return 0;
}

/* A random orthonormal-ish row per sample for the larger fits: the sample's
** own n doubles, found at base + 8*q*stride bytes. */
int storedRow(void *user, const void *sample, double *g)
{
    // Here user points straight at the row length, not at a FitSamples, so the caller must pass
    // the matching pointer with each callback.
    int n = *(const int *)user;
    const double *s = (const double *)sample;
    for (int i = 0; i < n; i++)
        g[i] = s[i];
    return 0;
}

TEST(WeightedFit, RecoversPolynomialsAndStopsOnCallbackCodes)
{
    /* p(t) = 2 - 3t + 0.5t^2 + t^3 at t = -3 .. 3 */
    const double coef[] = {2, -3, 0.5, 1};
    std::vector<double> records, r, w;
    for (int t = -3; t <= 3; t++) {
        // Each record is three doubles, matching the stride of 3 given to the fit. With a wrong
        // stride the callback would read padding zeros as t.
        records.insert(records.end(), {(double)t, 0.0, 0.0});
        // Horner's scheme; t = 2 gives 2 + 2*(-3 + 2*(0.5 + 2*1)) = 6. The values are exact in
        // binary, so the samples carry no rounding error.
        r.push_back(coef[0] + t * (coef[1] + t * (coef[2] + t * coef[3])));
        // Weights cycle 1, 2, 3, 1, 2, 3, 1 over the seven samples.
        w.push_back(1 + (t + 3) % 3);
    }
    FitSamples fs{4, 100};
    // The data lie exactly on the cubic, so weighting cannot move the minimum: no weights and
    // uneven ones must both return coef. The casts give both list elements one type, which the
    // loop needs to deduce it.
    for (const double *weights : {(const double *)nullptr, (const double *)w.data()}) {
        double x[4];
        EXPECT_EQ(weighted_normal_equations_fit(7, records.data(), 3, r.data(), weights, 4, powerRow, &fs, x), 0);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(x[i], coef[i], 1e-12);
    }
    // t = 0 is the fourth of seven samples, so the callback fails after some rows have already
    // been accumulated.
    fs.failAt = 0;
    double x[4];
    EXPECT_EQ(weighted_normal_equations_fit(7, records.data(), 3, r.data(), nullptr, 4, powerRow, &fs, x), 7);
    /* Too few distinct samples: the normal matrix is singular. */
    fs.failAt = 100;
    // Two samples, t = -3 and t = -2, give a normal matrix of rank at most 2 for 4 unknowns. The
    // check asks just for a positive status, not for which pivot failed.
    EXPECT_GT(weighted_normal_equations_fit(2, records.data(), 3, r.data(), nullptr, 4, powerRow, &fs, x), 0);
}

/* n = 20 and 21 (row and matrix on the heap from 21): random rows with exact
** right-hand sides give the coefficients back. */
TEST(WeightedFit, LargerFits)
{
    std::mt19937_64 rng(400);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n : {20, 21}) {
        // Three times as many samples as unknowns, so that the random rows determine every
        // coefficient well.
        int samples = 3 * n;
        std::vector<double> rows((size_t)samples * n), truth(n), r(samples), w(samples);
        for (double &v : rows)
            v = u(rng);
        for (double &v : truth)
            v = u(rng);
        for (int q = 0; q < samples; q++) {
            r[q] = 0;
            for (int i = 0; i < n; i++)
                r[q] += rows[q * n + i] * truth[i];
            // Weights lie between 0.5 and 1.5: uneven, yet positive, so no sample drops out.
            w[q] = 1 + u(rng) * 0.5;
        }
        std::vector<double> x(n);
        // The stride is n because the rows are packed without padding, and &n reaches storedRow as
        // its user pointer.
        ASSERT_EQ(
            weighted_normal_equations_fit(samples, rows.data(), n, r.data(), w.data(), n, storedRow, &n, x.data()), 0);
        for (int i = 0; i < n; i++)
            EXPECT_NEAR(x[i], truth[i], 1e-12) << n;
    }
}

/* Tall integer systems: the solution of the rational normal equations. */
TEST(LeastSquares, IntegerSystemsAgainstFractions)
{
    std::mt19937_64 rng(4932);
    std::vector<std::vector<double>> cases;
    for (int n = 1; n <= 6; n++)
        for (int m : {n, n + 1, 2 * n + 3}) {
            // One call makes the m by n matrix, the other a right-hand side of m entries. Integers
            // let the script work on the same values without rounding.
            std::vector<double> a = numtest::integerMatrix(rng, m, n, 9), b = numtest::integerMatrix(rng, m, 1, 20);
            /* A zero band at both ends of some columns. */
            if (m > n + 1)
                a[0] = a[(m - 1) * n] = 0;
            // A case is m, n, then a by rows, then b. The script and the loop below both unpack it
            // in this order, so a change here needs both changed.
            cases.push_back(numtest::caseRow({m, n}, {a, b}));
        }
    // Forms A'A and A'b in fractions and solves them exactly. A singular system prints an empty
    // line, which is how the loop below recognises it.
    std::string script =
        numtest::rationalPrelude() +
        "for vals in rows():\n"
        "    m = int(vals.pop(0)); n = int(vals.pop(0)); a = take(vals, m, n); b = [Fraction(v) for v in vals]\n"
        "    ata = [[sum(a[k][i]*a[k][j] for k in range(m)) for j in range(n)] for i in range(n)]\n"
        "    atb = [sum(a[k][i]*b[k] for k in range(m)) for i in range(n)]\n"
        "    out(solve(ata, atb) or [])\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    int solved = 0;
    for (size_t i = 0; i < out.size() && i < cases.size(); i++) {
        std::vector<std::string> w = numtest::words(out[i]);
        int m = (int)cases[i][0], n = (int)cases[i][1];
        // Skips m and n at the front; b follows the m*n entries of a.
        const double *a = cases[i].data() + 2, *b = a + m * n;
        std::vector<double> x(n), at((size_t)m * n), g((size_t)n * n), x2(n);
        int status = least_squares_normal(m, n, a, b, x.data());
        // The variant with caller-supplied work arrays must agree with the plain one in status
        // and, when solved, in every bit of x. at needs m*n entries and g needs n*n.
        EXPECT_EQ(least_squares_normal_work(m, n, a, b, at.data(), g.data(), x2.data()), status);
        if (w.empty()) {
            EXPECT_EQ(status, 1) << i;
            continue;
        }
        ASSERT_EQ(status, 0) << i;
        solved++;
        std::vector<double> exact;
        for (const std::string &s : w)
            exact.push_back(numtest::unhex(s));
        for (int k = 0; k < n; k++) {
            EXPECT_NEAR(x[k], exact[k], 1e-12 * maxAbs(exact)) << i << " " << k;
            EXPECT_EQ(x2[k], x[k]);
        }
    }
    // There are 18 cases, six n times three m. Requiring at least 13 solved keeps short script
    // output, or many singular draws, from passing with little compared.
    EXPECT_GT(solved, 12);
}

TEST(LeastSquares, EdgeCases)
{
    /* y = 2x + 1 through three of its points: rows (x, 1); exact where the
    ** elimination's products are. */
    const double a[] = {0, 1, 1, 1, 2, 1}, b[] = {1, 3, 5}, sym[] = {-1, 1, 0, 1, 1, 1}, bs[] = {-1, 1, 3};
    double x[2];
    // Abscissas -1, 0, 1 make A'A = diag(2, 3) and A'b = (4, 3), so the divisions give exactly 2
    // and 1.
    EXPECT_EQ(least_squares_normal(3, 2, sym, bs, x), 0);
    EXPECT_EQ(x[0], 2);
    EXPECT_EQ(x[1], 1);
    // Abscissas 0, 1, 2 give A'A = {5, 3, 3, 3} and A'b = (13, 9). Eliminating needs 3/5, which
    // binary cannot hold, hence a tolerance here.
    EXPECT_EQ(least_squares_normal(3, 2, a, b, x), 0);
    EXPECT_NEAR(x[0], 2, 1e-15);
    EXPECT_NEAR(x[1], 1, 1e-15);
    // Fewer rows than unknowns has its own status, 100, kept apart from the pivot number reported
    // for a singular matrix.
    EXPECT_EQ(least_squares_normal(1, 2, a, b, x), 100);
    double at[2], g[4];
    EXPECT_EQ(least_squares_normal_work(1, 2, a, b, at, g, x), 100);
    /* A column of zeros: the normal equations are singular. */
    const double z[] = {0, 1, 0, 2, 0, 3};
    EXPECT_EQ(least_squares_normal(3, 2, z, b, x), 1);
    // The NaN enters the first diagonal entry of A'A, so it is reported as a failure at pivot 1.
    const double nan[] = {kNaN, 1, 1, 1, 2, 1};
    EXPECT_EQ(least_squares_normal(3, 2, nan, b, x), 1);
}

/* Rows with random non-zero bands (some empty, some of one entry): the
** banded product equals the plain one, with 1000 rows (ends on the stack)
** and 1001 (on the heap). */
TEST(BandedGram, EqualsThePlainProduct)
{
    std::mt19937_64 rng(1000);
    const int m = 12;
    for (int n : {7, 1000, 1001}) {
        // g starts at -1 so that entries the product fails to write show up where bands do not
        // overlap and 0 is expected.
        std::vector<double> at((size_t)n * m, 0.0), g((size_t)n * n, -1.0);
        for (int i = 0; i < n; i++) {
            // The band starts at f in 0..11 and covers up to four columns; the loop below clips it
            // at column 11.
            int f = (int)(rng() % m), l = f + (int)(rng() % 4);
            int kind = (int)(rng() % 6);
            if (kind == 0)
                continue;
            if (kind == 1)
                l = f;
            // Entries are integers from -3 to 3, so zeros can fall inside a band or at its ends.
            // The cast comes before the subtraction because the generator's result is unsigned and
            // would wrap.
            for (int k = f; k <= std::min(l, m - 1); k++)
                at[i * m + k] = (double)(rng() % 7) - 3;
        }
        banded_gram_matrix(n, m, at.data(), g.data());
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                double s = 0;
                for (int k = 0; k < m; k++)
                    s += at[i * m + k] * at[j * m + k];
                // At most four products of size 9 are added, so sums stay within 36 and are exact,
                // which allows a plain !=. FAIL leaves the test at the first mismatch instead of
                // reporting up to a million.
                if (g[i * n + j] != s)
                    FAIL() << n << " " << i << " " << j << " " << g[i * n + j] << " " << s;
            }
    }
}

/* Integer matrices of rank below their size (products through a narrow
** inner dimension, plus some full-rank ones), up to 24 rows: the basis
** equals the rational one for the same free columns. */
TEST(NullSpace, IntegerMatricesAgainstFractions)
{
    std::mt19937_64 rng(2997);
    std::vector<std::vector<double>> cases;
    // Each shape is rows, columns and inner dimension k, which bounds the rank. {5, 7, 3}
    // therefore has at least 7 - 3 = 4 null vectors, while {6, 6, 6} can have full rank.
    const int shapes[][3] = {{1, 3, 1}, {2, 4, 2}, {3, 3, 3},  {3, 5, 2},  {4, 4, 2},  {5, 7, 3},
                             {6, 6, 6}, {8, 8, 5}, {20, 6, 4}, {21, 6, 4}, {24, 9, 7}, {2, 8, 1}};
    for (const auto &s : shapes) {
        int m = s[0], n = s[1], k = s[2];
        std::vector<double> l = numtest::integerMatrix(rng, m, k, 3), r = numtest::integerMatrix(rng, k, n, 3);
        std::vector<double> a((size_t)m * n, 0.0);
        for (int i = 0; i < m; i++)
            for (int j = 0; j < n; j++)
                for (int t = 0; t < k; t++)
                    a[i * n + j] += l[i * k + t] * r[t * n + j];
        cases.push_back(numtest::caseRow({m, n}, {a}));
    }
    // The script prints the basis vectors of a case one after another on a single line; a
    // full-rank case gives an empty one.
    std::string script = numtest::rationalPrelude() +
                         "for vals in rows():\n"
                         "    m = int(vals.pop(0)); n = int(vals.pop(0)); a = take(vals, m, n)\n"
                         "    out([x for v in nullspace(a) for x in v])\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    for (size_t i = 0; i < out.size() && i < cases.size(); i++) {
        int m = (int)cases[i][0], n = (int)cases[i][1];
        // There can be at most n null vectors of n entries each, so n*n doubles are enough for any
        // rank.
        std::vector<double> a(cases[i].begin() + 2, cases[i].end()), basis((size_t)n * n, 9.0);
        std::vector<double> exact;
        for (const std::string &s : numtest::words(out[i]))
            exact.push_back(numtest::unhex(s));
        int count = null_space_basis(m, n, a.data(), basis.data());
        // Compares the dimension of the null space first. It must be fatal, as the loop below
        // indexes exact by count * n.
        ASSERT_EQ(count * n, (int)exact.size()) << i;
        for (int k = 0; k < count * n; k++)
            EXPECT_NEAR(basis[k], exact[k], 1e-12 * std::fmax(1, maxAbs(exact))) << i << " " << k;
    }
}

TEST(NullSpace, EdgeCases)
{
    double ones[] = {1, 1, 1}, basis[9];
    // Column 0 is the pivot and x0 = -x1 - x2. Each basis vector sets one free column to 1 and the
    // other to 0, giving (-1, 1, 0) and (-1, 0, 1).
    ASSERT_EQ(null_space_basis(1, 3, ones, basis), 2);
    EXPECT_EQ(std::vector<double>(basis, basis + 6), (std::vector<double>{-1, 1, 0, -1, 0, 1}));
    double id[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(null_space_basis(3, 3, id, basis), 0);
    /* A NaN pivot leaves its column free. */
    double nan[] = {kNaN, 1};
    // Column 1 becomes the pivot instead, so the single vector has 1 in free column 0 and a clean
    // 0, not NaN, in column 1.
    ASSERT_EQ(null_space_basis(1, 2, nan, basis), 1);
    EXPECT_EQ(basis[0], 1);
    EXPECT_EQ(basis[1], 0);
    /* Entries below 1e-9 are no pivot. */
    double tiny[] = {0.99e-9, 0, 0, 1};
    ASSERT_EQ(null_space_basis(2, 2, tiny, basis), 1);
    EXPECT_EQ(basis[0], 1);
}

TEST(GramSchmidt, ExampleSlotsAndKeptIndices)
{
    double v0[] = {1, 0, 0}, v1[] = {2, 0, 0}, v2[] = {0, 1, 0};
    double *v[] = {v0, v1, v2};
    int *kept = nullptr;
    // v1 is twice v0 and drops out, so v2 is written into v1's storage. Results fill the leading
    // slots, while kept records the original indices 0 and 2.
    EXPECT_EQ(gram_schmidt_tol(3, 3, 0, v, 1e-9, &kept), 2);
    EXPECT_EQ(std::vector<double>(v0, v0 + 3), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(std::vector<double>(v1, v1 + 3), (std::vector<double>{0, 1, 0}));
    ASSERT_EQ(xar_count(&kept), 2);
    EXPECT_EQ(kept[0], 0);
    EXPECT_EQ(kept[1], 2);
    xar_free(&kept);

    // w0 has length 5 and becomes (0.6, 0.8, 0). The 1e-10 vector counts as zero and the NaN one
    // is rejected too, leaving rank 1.
    double w0[] = {3, 4, 0}, w1[] = {0, 0, 1e-10}, w2[] = {kNaN, 0, 0};
    double *w[] = {w0, w1, w2};
    EXPECT_EQ(gram_schmidt(3, 3, 0, w), 1);
    EXPECT_EQ(std::vector<double>(w0, w0 + 3), (std::vector<double>{0.6, 0.8, 0}));
}

/* Random vectors with dependent ones among them, some taken as already
** orthonormal: V'V within 1e-14 of the identity, the rank kept. */
TEST(GramSchmidt, RandomSetsOrthonormal)
{
    std::mt19937_64 rng(14);
    std::uniform_real_distribution<double> u(-1, 1);
    const int dim = 10;
    std::vector<std::vector<double>> store(12, std::vector<double>(dim));
    std::vector<double *> v;
    for (auto &s : store)
        v.push_back(s.data());
    // Vector 4 is v1 - 2*v3 and vector 9 repeats v0. Filling in increasing q matters, since both
    // read vectors written earlier.
    for (int q = 0; q < 12; q++)
        for (int i = 0; i < dim; i++)
            store[q][i] = q == 4 ? store[1][i] - 2 * store[3][i] : q == 9 ? store[0][i] : u(rng);
    int *kept = nullptr;
    int k = gram_schmidt_tol(dim, 12, 0, v.data(), 1e-9, &kept);
    EXPECT_EQ(k, 10); /* 12 vectors, two dependent, in 10 dimensions */
    EXPECT_EQ(xar_count(&kept), 10);
    // Index 4 was dropped, so the fifth survivor is original vector 5.
    EXPECT_EQ(kept[4], 5);
    for (int i = 0; i < k; i++)
        for (int j = 0; j < k; j++) {
            double d = 0;
            for (int c = 0; c < dim; c++)
                d += v[i][c] * v[j][c];
            EXPECT_NEAR(d, i == j ? 1 : 0, 1e-14) << i << " " << j;
        }
    xar_free(&kept);
    /* Starting after the first three: they are left alone. */
    for (int q = 0; q < 12; q++)
        for (int i = 0; i < dim; i++)
            store[q][i] = q < 3 ? (i == q) : u(rng);
    // Unit vectors 0 to 2 count towards the result, so 10 means three given plus seven new ones.
    // These fill the 10 dimensions and the remaining two vectors drop out.
    EXPECT_EQ(gram_schmidt(dim, 12, 3, v.data()), 10);
    EXPECT_EQ(store[0][0], 1);
    EXPECT_EQ(store[2][2], 1);
    // The first component is the dot product with the first unit vector, so this checks that the
    // new vectors are orthogonal to one taken as given.
    for (int j = 3; j < 10; j++)
        EXPECT_NEAR(store[j][0], 0, 1e-15);
}

/* Optional: random systems against numpy.linalg (solve, cholesky, lstsq)
** where the system's python3-numpy is installed (the system's interpreter
** comes first on the path); the rational references decide otherwise. */
TEST(NumpyCrossCheck, RandomSystems)
{
    const std::string systemPython = "PATH=/usr/bin:$PATH";
    // Prints yes or no instead of failing on a missing module. No output at all is handled as
    // well, by the empty check before probe[0] is read.
    std::vector<std::string> probe = testPythonLines(
        "try:\n    import numpy\n    print('yes')\nexcept ImportError:\n    print('no')\n", {}, systemPython);
    VYR_NEED_REFERENCE(!probe.empty() && probe[0] == "yes", "python3-numpy");
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<std::vector<double>> cases;
    for (int n : {1, 3, 7, 15, 40}) {
        // tall is 2n by n with a right-hand side of 2n entries; the square solve uses the first n
        // of the same b.
        std::vector<double> a((size_t)n * n), spd = randomSpd(rng, n), tall((size_t)(2 * n) * n), b(2 * n);
        for (double &x : a)
            x = u(rng);
        for (double &x : tall)
            x = u(rng);
        for (double &x : b)
            x = u(rng);
        cases.push_back(numtest::caseRow({n}, {a, spd, tall, b}));
    }
    // numpy returns the lower factor L with A = LL', so it is transposed to compare with R. Each
    // line holds x, then R by rows, then the least-squares solution: n + n*n + n values.
    std::string script = numtest::rationalPrelude() +
                         "import numpy as np\n"
                         "for vals in rows():\n"
                         "    n = int(vals.pop(0)); a = np.array(vals[:n*n]).reshape(n, n); del vals[:n*n]\n"
                         "    s = np.array(vals[:n*n]).reshape(n, n); del vals[:n*n]\n"
                         "    t = np.array(vals[:2*n*n]).reshape(2*n, n); b = np.array(vals[2*n*n:])\n"
                         "    x = np.linalg.solve(a, b[:n]); r = np.linalg.cholesky(s).T\n"
                         "    l = np.linalg.lstsq(t, b, rcond=None)[0]\n"
                         "    out(list(x) + list(r.flatten()) + list(l))\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases, 0, systemPython);
    for (size_t i = 0; i < out.size() && i < cases.size(); i++) {
        int n = (int)cases[i][0];
        std::vector<double> ref;
        for (const std::string &s : numtest::words(out[i]))
            ref.push_back(numtest::unhex(s));
        ASSERT_EQ(ref.size(), (size_t)(n + n * n + n));
        const double *p = cases[i].data() + 1;
        // Offsets follow the order of caseRow above. For n = 3, a is at 0..8, s at 9..17, t at
        // 18..35 and b at 36..41.
        std::vector<double> a(p, p + n * n), s(p + n * n, p + 2 * n * n), t(p + 2 * n * n, p + 4 * n * n);
        // x starts as the first n entries of b because the solver replaces its right-hand side
        // with the solution.
        std::vector<double> b(p + 4 * n * n, p + 4 * n * n + 2 * n), x(b.begin(), b.begin() + n), l(n);
        std::vector<double> xr(ref.begin(), ref.begin() + n), rr(ref.begin() + n, ref.begin() + n + n * n);
        std::vector<double> lr(ref.end() - n, ref.end());
        ASSERT_EQ(solve_linear_system_tol(n, a.data(), x.data(), 1e-12), 0);
        ASSERT_EQ(cholesky_factor(n, s.data()), 0);
        ASSERT_EQ(least_squares_normal(2 * n, n, t.data(), b.data(), l.data()), 0);
        for (int k = 0; k < n; k++) {
            // The solutions get a looser bound than the factor: a random square matrix may be
            // poorly conditioned, and normal equations square the condition number of the tall
            // one.
            EXPECT_NEAR(x[k], xr[k], 1e-10 * maxAbs(xr)) << n;
            EXPECT_NEAR(l[k], lr[k], 1e-10 * maxAbs(lr)) << n;
        }
        // Compares the upper triangle alone, since s is mirrored below the diagonal where numpy's
        // factor has zeros.
        for (int i2 = 0; i2 < n; i2++)
            for (int j = i2; j < n; j++)
                EXPECT_NEAR(s[i2 * n + j], rr[i2 * n + j], 1e-12 * maxAbs(rr)) << n;
    }
}

} // namespace
