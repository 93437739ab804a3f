/*
** Normal-equation fits and bordered tridiagonal systems against exact
** rational solutions in Python: the minimum-norm vector of random
** constraints, the same measured across a direction (the bordered system
** with I - u u'), and tridiagonal systems with full first and last rows.
*/
#include "numerics/numbordered.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/numerics/numlinalg_testutil.h"
#include "tests/numerics/numtridiag_testutil.h"

namespace {

using numtest::GridShape;
using numtest::hex;

// The tolerance is measured against the largest wanted magnitude, not entry by entry. With wanted
// values 1000 and 0.001 and rel 1e-12, both may be off by 1e-9, so a small entry beside a large
// one is held to absolute accuracy.
void expectClose(const std::vector<double> &got, const std::vector<double> &want, double rel, const std::string &what)
{
    // A size mismatch must stop before the indexing below. ASSERT returns from this helper alone,
    // so the calling test goes on to its next check.
    ASSERT_EQ(got.size(), want.size()) << what;
    // The floor keeps the scale positive when the wanted values are all zero; the results must
    // then be zero for practical purposes.
    double scale = std::fmax(numtest::maxAbs(want), 1e-300);
    for (size_t k = 0; k < got.size(); k++)
        EXPECT_LE(std::fabs(got[k] - want[k]), rel * scale)
            << what << " " << k << " " << hex(got[k]) << " " << hex(want[k]);
}

TEST(MinimumNorm, ColumnExample)
{
    // A has three rows and one column, so A'A = 3, x = 3 / 3 = 1 and y = A x = (1, 1, 1), whose
    // length is sqrt(3).
    const double A[] = {1, 1, 1}, b[] = {3};
    double y[3] = {0, 0, 0}, norm = 0;
    ASSERT_EQ(min_norm_by_normal_equations(3, 1, A, b, y, &norm), 0);
    for (double v : y)
        EXPECT_DOUBLE_EQ(v, 1);
    EXPECT_DOUBLE_EQ(norm, std::sqrt(3.0));
    // The norm is optional: a null pointer for it must not change the status.
    ASSERT_EQ(min_norm_by_normal_equations(3, 1, A, b, y, nullptr), 0);
}

TEST(MinimumNorm, DependentColumnsLeaveYUntouched)
{
    // A is stored row by row, so its columns are (1, 1, 1) and (2, 2, 2). A'A = [[3, 6], [6, 12]]
    // has determinant 36 - 36 = 0, which both routines must report as status 1.
    const double A[] = {1, 2, 1, 2, 1, 2}, b[] = {1, 1};
    // The presets 7 and 5 make any write to the outputs on the failing path visible.
    double y[3] = {7, 7, 7}, norm = 5;
    EXPECT_EQ(min_norm_by_normal_equations(3, 2, A, b, y, &norm), 1);
    EXPECT_EQ(y[0], 7);
    EXPECT_EQ(y[2], 7);
    EXPECT_EQ(norm, 5);
    double u[3] = {1, 0, 0};
    EXPECT_EQ(min_norm_across_direction(3, 2, A, b, u, y, &norm), 1);
    EXPECT_EQ(y[1], 7);
}

/* Random constraints: y = A x with A'A x = b solved exactly; across a
** direction, the exact solution of the bordered system built from the
** normalised u the routine leaves in the caller's array. */
TEST(MinimumNorm, RandomConstraintsAgainstExactSolutions)
{
    std::mt19937_64 rng(8819);
    std::uniform_int_distribution<int> rows(2, 9);
    std::uniform_real_distribution<double> unit(-1, 1);
    // One draw with its results. The vector u is both input and output: after the second routine
    // has run it holds the direction that was really used.
    struct Case {
        int m, n;
        std::vector<double> A, b, u, y, yAcross;
        double norm, residual;
        int zeroU;
    };
    std::vector<Case> cases;
    std::vector<std::vector<double>> lines;
    for (int t = 0; t < 60; t++) {
        Case c;
        c.m = rows(rng);
        // n runs from 1 to m - 1, so there are fewer constraints than unknowns and a minimum is
        // left to find. For m = 2 the remainder is 0 and n is 1.
        c.n = 1 + (int)(rng() % (unsigned)(c.m - 1));
        c.A = numtest::integerMatrix(rng, c.m, c.n, 5);
        c.b = numtest::integerMatrix(rng, c.n, 1, 9);
        // Every tenth draw has a zero direction. I - u u' is then the identity and the bordered
        // answer must equal the plain minimum-norm one.
        c.zeroU = t % 10 == 0;
        for (int i = 0; i < c.m; i++)
            c.u.push_back(c.zeroU ? 0.0 : unit(rng));
        c.y.assign(c.m, 0.0);
        c.yAcross.assign(c.m, 0.0);
        int s1 = min_norm_by_normal_equations(c.m, c.n, c.A.data(), c.b.data(), c.y.data(), &c.norm);
        // This call rewrites c.u, so it has to come before the length check and before u is copied
        // into the row for Python.
        int s2 = min_norm_across_direction(c.m, c.n, c.A.data(), c.b.data(), c.u.data(), c.yAcross.data(), &c.residual);
        if (s1 != 0 || s2 != 0)
            continue; /* a singular random draw; the statuses have their own test */
        double len = 0;
        for (double v : c.u)
            len += v * v;
        EXPECT_NEAR(len, c.zeroU ? 0.0 : 1.0, 1e-15);
        lines.push_back(numtest::caseRow({c.m, c.n}, {c.A, c.b, c.u}));
        cases.push_back(c);
    }
    // Skipped draws must not hollow out the test: at least 41 of the 60 have to survive.
    ASSERT_GT(cases.size(), 40u);
    // The first n rows of S state A'z = b, the next m rows (I - u u') z + A w = 0 with multipliers
    // w, which are cut off by [:m]. The squared length across u is |z|^2 - (z.u)^2; it is clamped
    // at 0 because u has unit length only up to rounding.
    const std::string script =
        numtest::rationalPrelude() +
        "for v in rows():\n"
        "    m, n = int(v[0]), int(v[1]); v = v[2:]\n"
        "    A = take(v, m, n); b = [r[0] for r in take(v, n, 1)]; u = [r[0] for r in take(v, m, 1)]\n"
        "    G = [[sum(A[i][k] * A[i][l] for i in range(m)) for l in range(n)] for k in range(n)]\n"
        "    x = solve(G, b)\n"
        "    y = [sum(A[i][k] * x[k] for k in range(n)) for i in range(m)]\n"
        "    S = [[Fraction(0)] * (n + m) for r in range(n + m)]; rhs = [Fraction(0)] * (n + m)\n"
        "    for k in range(n):\n"
        "        for i in range(m): S[k][i] = A[i][k]\n"
        "        rhs[k] = b[k]\n"
        "    for i in range(m):\n"
        "        for k in range(m): S[n + i][k] = (1 if i == k else 0) - u[i] * u[k]\n"
        "        for l in range(n): S[n + i][m + l] = A[i][l]\n"
        "    z = solve(S, rhs)[:m]\n"
        "    across = sum(w * w for w in z) - sum(w * p for w, p in zip(z, u)) ** 2\n"
        "    out(y + z + [math.sqrt(sum(w * w for w in y)), math.sqrt(max(across, 0))])\n";
    std::vector<std::vector<double>> expect = numtest::doubleRows(numtest::pythonOver(script, lines));
    for (size_t t = 0; t < cases.size() && t < expect.size(); t++) {
        const Case &c = cases[t];
        // A row holds m entries of y, m entries of z, then the two lengths, hence 2m + 2.
        ASSERT_EQ(expect[t].size(), 2u * c.m + 2) << t;
        std::vector<double> y(expect[t].begin(), expect[t].begin() + c.m);
        std::vector<double> z(expect[t].begin() + c.m, expect[t].begin() + 2 * c.m);
        expectClose(c.y, y, 1e-12, "normal " + std::to_string(t));
        expectClose(c.yAcross, z, 1e-10, "across " + std::to_string(t));
        EXPECT_NEAR(c.norm, expect[t][2 * c.m], 1e-12 * expect[t][2 * c.m]) << t;
        // The bound is loose because the residual is a square root. With one constraint a.y = b, a
        // multiple of u can usually meet it and the exact residual is 0; a rounding error of 1e-14
        // in the square then shows up as 1e-7.
        EXPECT_NEAR(c.residual, expect[t][2 * c.m + 1], 1e-7 * std::fmax(1, numtest::maxAbs(z))) << t;
        if (c.zeroU)
            expectClose(c.yAcross, y, 1e-10, "zero direction " + std::to_string(t));
    }
}

TEST(MinimumNorm, ShortDirectionIsUsedAsGiven)
{
    const double A[] = {1, 1, 1}, b[] = {3};
    // Scaled to unit length, this u would give y = (3, 0, 0). Used as it stands, u u' is only
    // 1e-10 and y[0] is about 1 + 0.7e-10, which the 1e-9 bound below accepts.
    double u[3] = {1e-5, 0, 0}, y[3], residual = -1;
    ASSERT_EQ(min_norm_across_direction(3, 1, A, b, u, y, &residual), 0);
    EXPECT_EQ(u[0], 1e-5);
    EXPECT_NEAR(y[0], 1, 1e-9);
    EXPECT_GE(residual, 0.0);
}

// The matrix has f as its full first row, g as its full last row, and l, d, c as the three
// diagonals between. All five have N entries, but the end entries of l, d and c have no place in
// the matrix. The grid holds the right sides and, after the solve, the solutions.
struct Bordered {
    GridShape shape;
    std::vector<double> l, d, c, f, g, grid;
};

Bordered randomBordered(std::mt19937_64 &rng, GridShape shape)
{
    Bordered s{shape, {}, {}, {}, {}, {}, {}};
    const int N = shape.N;
    for (int r = 0; r < N; r++) {
        double a = numtest::dyadic(rng, 2), c = numtest::dyadic(rng, 2);
        s.l.push_back(a);
        s.c.push_back(c);
        // The diagonal outweighs its neighbours by at least 0.25: a = 1, c = -0.5 and a last draw
        // of 0.25 give |d| = 2. This keeps the inner pivots away from zero.
        s.d.push_back((rng() & 1 ? 1 : -1) * (std::fabs(a) + std::fabs(c) + 0.25 + std::fabs(numtest::dyadic(rng, 1))));
        s.f.push_back(numtest::dyadic(rng, 2));
        s.g.push_back(numtest::dyadic(rng, 2));
    }
    /* Full end rows led by a dominant entry keep the system well conditioned. */
    double sf = 1, sg = 1;
    // Each sum starts at 1 and skips the entry it will replace. With f[1] = 0.5 and f[2] = -1.5,
    // sf is 3, so f[0] exceeds the rest of its row by 1.
    for (int r = 0; r < N; r++) {
        sf += r == 0 ? 0 : std::fabs(s.f[r]);
        sg += r == N - 1 ? 0 : std::fabs(s.g[r]);
    }
    s.f[0] = rng() & 1 ? sf : -sf;
    s.g[N - 1] = rng() & 1 ? sg : -sg;
    for (size_t k = 0; k < shape.size(); k++)
        s.grid.push_back(numtest::dyadic(rng, 8));
    return s;
}

TEST(BorderedTridiagonal, RandomSystemsAgainstExactSolves)
{
    std::mt19937_64 rng(3307);
    std::uniform_int_distribution<int> lines(1, 3), comps(1, 3);
    std::vector<Bordered> systems;
    std::vector<std::vector<double>> cases;
    // N = 2 is the smallest system: it has no inner rows, just f and g.
    for (int N = 2; N <= 30; N++) {
        for (int dir = 0; dir < 2; dir++) {
            Bordered s = randomBordered(rng, GridShape{N, lines(rng), comps(rng), dir == 0});
            int count = s.shape.lines * s.shape.ncomp;
            // The row for Python is N, the number of right sides, the five arrays of N, then the
            // right sides one after another.
            std::vector<double> row{(double)N, (double)count};
            for (const auto *v : {&s.l, &s.d, &s.c, &s.f, &s.g})
                row.insert(row.end(), v->begin(), v->end());
            for (int t = 0; t < count; t++) {
                // The right sides must be read out here, before the solver overwrites the grid.
                std::vector<double> col = s.shape.column(s.grid, t);
                row.insert(row.end(), col.begin(), col.end());
            }
            cases.push_back(row);
            systems.push_back(s);
        }
    }
    // An unsolvable system prints an empty row, which the size check after the solve turns into a
    // failure.
    const std::string script = numtest::sparseSolvePrelude() +
                               "for v in rows():\n"
                               "    n, s = int(v[0]), int(v[1]); v = v[2:]\n"
                               "    l, d, c, f, g = [v[k*n:(k + 1)*n] for k in range(5)]\n"
                               "    rhs = [v[5*n + t*n:5*n + (t + 1)*n] for t in range(s)]\n"
                               "    rows_ = [dict() for r in range(n)]\n"
                               "    for k in range(n):\n"
                               "        rows_[0][k] = Fraction(f[k]); rows_[n - 1][k] = Fraction(g[k])\n"
                               "    for r in range(1, n - 1):\n"
                               "        rows_[r] = {r - 1: Fraction(l[r]), r: Fraction(d[r]), r + 1: Fraction(c[r])}\n"
                               "    x = sparse_solve(rows_, rhs)\n"
                               "    out([w for col in x for w in col] if x else [])\n";
    std::vector<std::vector<double>> expect = numtest::doubleRows(numtest::pythonOver(script, cases));
    for (size_t i = 0; i < systems.size() && i < expect.size(); i++) {
        Bordered &s = systems[i];
        const GridShape &g = s.shape;
        // One call solves for all lines and components of the grid, since they share the matrix.
        ASSERT_EQ(bordered_tridiagonal_solve(g.countI(), g.countJ(), g.ncomp, g.alongFirst, s.l.data(), s.d.data(),
                                             s.c.data(), s.f.data(), s.g.data(), s.grid.data()),
                  0)
            << i;
        ASSERT_EQ(expect[i].size(), g.size()) << i;
        for (int t = 0; t < g.lines * g.ncomp; t++) {
            std::vector<double> want(expect[i].begin() + (long)t * g.N, expect[i].begin() + (long)(t + 1) * g.N);
            expectClose(g.column(s.grid, t), want, 1e-12,
                        "N " + std::to_string(g.N) + " along " + std::to_string(g.alongFirst));
        }
    }
}

TEST(BorderedTridiagonal, CornerPivots)
{
    /* f[0] zero: the last row is added to the first. */
    double l[] = {0, 0}, d[] = {0, 0}, c[] = {0, 0}, f[] = {0, 1}, g[] = {2, 1}, x[] = {1, 3};
    // The rows say x1 = 1 and 2 x0 + x1 = 3. Adding them gives 2 x0 + 2 x1 = 4, which has a usable
    // pivot, and the solution is (1, 1).
    ASSERT_EQ(bordered_tridiagonal_solve(2, 1, 1, 1, l, d, c, f, g, x), 0);
    EXPECT_DOUBLE_EQ(x[0], 1);
    EXPECT_DOUBLE_EQ(x[1], 1);
    /* ... and stays zero: 30. */
    double f2[] = {0, 1}, g2[] = {0, 1}, x2[] = {1, 1};
    EXPECT_EQ(bordered_tridiagonal_solve(2, 1, 1, 1, l, d, c, f2, g2, x2), 30);
    /* An inner block with a zero pivot. */
    double l3[] = {0, 1, 0}, d3[] = {0, 0, 0}, c3[] = {0, 1, 0}, f3[] = {1, 1, 1}, g3[] = {1, 1, 2}, x3[] = {1, 1, 1};
    // The middle row reads x0 + x2 = 1, so the inner block is the single entry 0. The whole matrix
    // has determinant -1, so status 30 here tells of the pivot and not of a singular system.
    EXPECT_EQ(bordered_tridiagonal_solve(3, 1, 1, 1, l3, d3, c3, f3, g3, x3), 30);
    /* One variable is no bordered system. */
    EXPECT_EQ(bordered_tridiagonal_solve(1, 1, 1, 1, l, d, c, f, g, x), 26);
}

} // namespace
