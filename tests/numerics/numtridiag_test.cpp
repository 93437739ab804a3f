/*
** Tridiagonal grid solvers: open and closed systems in both directions
** against an exact solve of the same assembled matrix in Python, the chunked
** form against the contiguous one bit for bit on a grid of three chunks,
** and the zero-pivot and degenerate statuses.
*/
#include "numerics/numtridiag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/xar.h"
#include "tests/numerics/numlinalg_testutil.h"
#include "tests/numerics/numtridiag_testutil.h"

namespace {

using numtest::GridShape;
using numtest::hex;

// One matrix shared by many right-hand sides: A, B and C hold shape.N coefficients each, while
// grid holds shape.size() doubles, one right-hand side for each line and component. Solving
// replaces grid with the solution, so whoever needs the right-hand sides afterwards must take them
// first.
struct System {
    GridShape shape;
    bool closed;
    std::vector<double> A, B, C, grid;
};

/* Diagonally dominant dyadic coefficients and random right-hand sides. */
System randomSystem(std::mt19937_64 &rng, GridShape shape, bool closed)
{
    System s{shape, closed, {}, {}, {}, {}};
    for (int r = 0; r < shape.N; r++) {
        double a = numtest::dyadic(rng, 2), c = numtest::dyadic(rng, 2);
        double extra = 0.25 + std::fabs(numtest::dyadic(rng, 1));
        s.A.push_back(a);
        s.C.push_back(c);
        // The diagonal outweighs its row by at least 0.25, whatever its sign: a = -1.5, c = 0.5
        // and extra = 0.75 give 2.75 or -2.75. The closed form only moves A[0] and C[N-1] to other
        // columns of the same rows, so dominance holds there too and no pivot comes out zero.
        s.B.push_back((rng() & 1 ? 1 : -1) * (std::fabs(a) + std::fabs(c) + extra));
    }
    for (size_t n = 0; n < shape.size(); n++)
        s.grid.push_back(numtest::dyadic(rng, 8));
    return s;
}

/* Row r: A[r] at r-1, B[r] at r, C[r] at r+1; closed: A[0] at N-1 and, from
** N = 4, C[N-1] at 1. */
const char *kAssemble = "def assemble(n, a, b, c, closed):\n"
                        "    rows = [dict() for r in range(n)]\n"
                        "    for r in range(n):\n"
                        "        rows[r][r] = Fraction(b[r])\n"
                        "        if r > 0: rows[r][r - 1] = rows[r].get(r - 1, 0) + Fraction(a[r])\n"
                        "        if r < n - 1: rows[r][r + 1] = rows[r].get(r + 1, 0) + Fraction(c[r])\n"
                        "    if closed:\n"
                        "        rows[0][n - 1] = rows[0].get(n - 1, 0) + Fraction(a[0])\n"
                        "        if n >= 4: rows[n - 1][1] = rows[n - 1].get(1, 0) + Fraction(c[n - 1])\n"
                        "    return rows\n"
                        "for v in rows():\n"
                        "    n, s, closed = int(v[0]), int(v[1]), v[2] != 0\n"
                        "    a, b, c = v[3:3 + n], v[3 + n:3 + 2*n], v[3 + 2*n:3 + 3*n]\n"
                        "    rhs = [v[3 + 3*n + t*n:3 + 3*n + (t + 1)*n] for t in range(s)]\n"
                        "    x = sparse_solve(assemble(n, a, b, c, closed), rhs)\n"
                        "    out([w for col in x for w in col] if x else [])\n";

/* Solves every system and checks each solution vector against Python's
** within 1e-12 of its largest component. */
void expectSolvedExactly(std::vector<System> systems)
{
    std::vector<std::vector<double>> cases;
    for (const System &s : systems) {
        // Each component of each line is a system of its own, so 4 lines of 3 components make 12
        // right-hand sides.
        int count = s.shape.lines * s.shape.ncomp;
        // The order must match the slices in kAssemble: N, count, closed, then A, B, C and the
        // columns. With N = 3, right-hand side 1 starts at 3 + 9 + 3 = 15.
        std::vector<double> row{(double)s.shape.N, (double)count, s.closed ? 1.0 : 0.0};
        row.insert(row.end(), s.A.begin(), s.A.end());
        row.insert(row.end(), s.B.begin(), s.B.end());
        row.insert(row.end(), s.C.begin(), s.C.end());
        for (int t = 0; t < count; t++) {
            // Columns are gathered before the solver runs below, because it writes its answer over
            // the same grid.
            std::vector<double> col = s.shape.column(s.grid, t);
            row.insert(row.end(), col.begin(), col.end());
        }
        cases.push_back(row);
    }
    std::vector<std::string> out = numtest::pythonOver(numtest::sparseSolvePrelude() + kAssemble, cases);
    std::vector<std::vector<double>> expect = numtest::doubleRows(out);
    for (size_t i = 0; i < systems.size() && i < expect.size(); i++) {
        System &s = systems[i];
        const GridShape &g = s.shape;
        // The flag after alongFirst is 1 for an open system, hence the negation.
        ASSERT_EQ(solve_tridiag_grid(g.countI(), g.countJ(), g.ncomp, s.A.data(), s.B.data(), s.C.data(), g.alongFirst,
                                     !s.closed, s.grid.data()),
                  0)
            << i;
        // Python prints an empty row when it finds no solution; stopping here keeps the slices
        // below inside expect[i].
        ASSERT_EQ(expect[i].size(), g.size()) << i;
        for (int t = 0; t < g.lines * g.ncomp; t++) {
            std::vector<double> got = g.column(s.grid, t);
            std::vector<double> want(expect[i].begin() + (long)t * g.N, expect[i].begin() + (long)(t + 1) * g.N);
            // The floor keeps the scale above zero when the expected vector is all zeros.
            double scale = std::fmax(numtest::maxAbs(want), 1e-300);
            for (int r = 0; r < g.N; r++)
                EXPECT_LE(std::fabs(got[r] - want[r]), 1e-12 * scale)
                    << "case " << i << " N " << g.N << " closed " << s.closed << " rhs " << t << " r " << r << " "
                    << hex(got[r]) << " " << hex(want[r]);
        }
    }
}

TEST(TridiagonalGrid, SmallOpenExample)
{
    // The rows are (2 1 0), (1 2 1) and (0 1 2); their sums 3, 4, 3 are the right-hand side, so
    // the solution is all ones. A[0] and C[2] lie outside an open matrix.
    double A[] = {0, 1, 1}, B[] = {2, 2, 2}, C[] = {1, 1, 0}, d[] = {3, 4, 3};
    ASSERT_EQ(solve_tridiag_grid(3, 1, 1, A, B, C, 1, 1, d), 0);
    EXPECT_DOUBLE_EQ(d[0], 1);
    EXPECT_DOUBLE_EQ(d[1], 1);
    EXPECT_DOUBLE_EQ(d[2], 1);
}

TEST(TridiagonalGrid, RandomSystemsAgainstExactSolves)
{
    std::mt19937_64 rng(5503);
    std::uniform_int_distribution<int> size(3, 200), lines(1, 4), comps(1, 3);
    std::vector<System> systems;
    for (int n = 0; n < 48; n++) {
        // Bit 0 of n picks the direction and bit 1 the form, so every four cases run through all
        // combinations. The first eight take N = 3 to 10 in turn. Braces evaluate left to right,
        // which fixes the order of the draws.
        GridShape shape{n < 8 ? 3 + n : size(rng), lines(rng), comps(rng), (n & 1) == 0};
        systems.push_back(randomSystem(rng, shape, (n & 2) != 0));
    }
    /* Two systems of four variables over the entries (i, 0..3), i = 0, 1. */
    systems.push_back(randomSystem(rng, GridShape{4, 2, 1, false}, false));
    // Four is the smallest closed size in which C[N-1] enters the matrix, at column 1.
    systems.push_back(randomSystem(rng, GridShape{4, 2, 1, false}, true));
    systems.push_back(randomSystem(rng, GridShape{5, 1, 2, true}, true));
    expectSolvedExactly(systems);
}

/* The chunked grid gives the contiguous result bit for bit, across chunk
** boundaries, in both directions and both forms. */
TEST(TridiagonalGrid, ChunkedEqualsContiguous)
{
    std::mt19937_64 rng(6211);
    const int ncomp = 3;
    int perChunk = xar_max_count_get(ncomp * (int)sizeof(double));
    // Bit 0 of form swaps 900 variables on 200 lines for 200 on 900, along the other direction;
    // forms 2 and 3 are closed.
    for (int form = 0; form < 4; form++) {
        GridShape shape{form & 1 ? 200 : 900, form & 1 ? 900 : 200, ncomp, (form & 1) != 0};
        // More than two chunks' worth of entries forces a third chunk, so the solve has to cross
        // chunk boundaries.
        ASSERT_GT((long)shape.N * shape.lines, 2L * perChunk);
        System s = randomSystem(rng, shape, form >= 2);
        std::uniform_real_distribution<double> u(-1, 1);
        for (double &x : s.grid)
            x = u(rng);
        // Both solves need identical input, and the first one overwrites s.grid. The copy and the
        // filling of the har therefore come before it.
        System copy = s;
        void *har = har_alloc(ncomp * (int)sizeof(double), 64);
        ASSERT_EQ(har_append(&har, shape.N * shape.lines, s.grid.data()), 0);
        ASSERT_EQ(solve_tridiag_grid(shape.countI(), shape.countJ(), ncomp, s.A.data(), s.B.data(), s.C.data(),
                                     shape.alongFirst, form < 2, s.grid.data()),
                  0);
        ASSERT_EQ(solve_tridiag_grid_har(shape.countI(), shape.countJ(), ncomp, copy.A.data(), copy.B.data(),
                                         copy.C.data(), shape.alongFirst, form < 2, &har),
                  0);
        int chunk = -1;
        size_t mismatches = 0;
        for (int e = 0; e < shape.N * shape.lines; e++) {
            // The access also reports the chunk of entry e, so after the loop chunk holds that of
            // the last entry; 2 there means three chunks, counted from 0.
            const double *got = (const double *)har_access(&har, e, &chunk, nullptr);
            for (int m = 0; m < ncomp; m++)
                mismatches += !numtest::sameBits(got[m], s.grid[(size_t)e * ncomp + m]);
        }
        EXPECT_EQ(chunk, 2);
        EXPECT_EQ(mismatches, 0u) << form;
        // The diagonals must agree bit for bit as well, whatever the solves left in them.
        EXPECT_EQ(memcmp(s.B.data(), copy.B.data(), s.B.size() * sizeof(double)), 0);
        har_free(&har);
    }
}

TEST(TridiagonalGrid, StatusesAndDegenerateInput)
{
    /* A zero pivot at the start, and one that elimination makes. */
    double A[] = {0, 1, 1}, B[] = {0, 2, 2}, C[] = {1, 1, 0}, d[] = {3, 4, 3};
    EXPECT_EQ(solve_tridiag_grid(3, 1, 1, A, B, C, 1, 1, d), 30);
    double A2[] = {0, 1, 1}, B2[] = {1, 1, 2}, C2[] = {1, 1, 0}, d2[] = {3, 4, 3};
    // Eliminating row 1 leaves 1 - 1 * 1 / 1 = 0 as the second pivot, though no diagonal entry was
    // zero at the start.
    EXPECT_EQ(solve_tridiag_grid(3, 1, 1, A2, B2, C2, 1, 1, d2), 30);
    /* The last pivot zero: 30 with right-hand sides, 0 without any. */
    double A3[] = {0, 1}, B3[] = {1, 1}, C3[] = {1, 0}, d3[] = {1, 1};
    // Both rows are (1 1), so the last pivot becomes 1 - 1 = 0.
    EXPECT_EQ(solve_tridiag_grid(2, 1, 1, A3, B3, C3, 1, 1, d3), 30);
    double A4[] = {0, 1}, B4[] = {1, 1}, C4[] = {1, 0};
    // The second count is 0, so there are no lines to solve and the null grid goes with it.
    EXPECT_EQ(solve_tridiag_grid(2, 0, 1, A4, B4, C4, 1, 1, nullptr), 0);

    /* The closed form needs three variables: 26, nothing changed. */
    double A5[] = {1, 1}, B5[] = {4, 4}, C5[] = {1, 1}, d5[] = {1, 2};
    EXPECT_EQ(solve_tridiag_grid(2, 1, 1, A5, B5, C5, 1, 0, d5), 26);
    // The same two variables, now along the second index.
    EXPECT_EQ(solve_tridiag_grid(1, 2, 1, A5, B5, C5, 0, 0, d5), 26);
    EXPECT_EQ(d5[0], 1);
    EXPECT_EQ(d5[1], 2);
    EXPECT_EQ(B5[0], 4);
    EXPECT_EQ(C5[0], 1);
    // A negative count gives 26 in the open form too.
    EXPECT_EQ(solve_tridiag_grid(-1, 2, 1, A5, B5, C5, 1, 1, d5), 26);

    void *har = har_alloc(2 * (int)sizeof(double), 8);
    const double entries[] = {1, 2, 3, 4};
    ASSERT_EQ(har_append(&har, 2, entries), 0);
    // Each entry holds two doubles, which matches ncomp = 2; the refusal comes from the closed
    // form having only two variables.
    EXPECT_EQ(solve_tridiag_grid_har(2, 1, 2, A5, B5, C5, 1, 0, &har), 26);
    /* The entries must be ncomp doubles each, and enough of them. */
    EXPECT_EQ(solve_tridiag_grid_har(2, 1, 1, A5, B5, C5, 1, 1, &har), 26);
    // Three entries are asked for and the har holds two.
    EXPECT_EQ(solve_tridiag_grid_har(3, 1, 2, A5, B5, C5, 1, 1, &har), 26);
    void *none = nullptr;
    // A null har handle gives the same status.
    EXPECT_EQ(solve_tridiag_grid_har(2, 1, 2, A5, B5, C5, 1, 1, &none), 26);
    har_free(&har);
}

} // namespace
