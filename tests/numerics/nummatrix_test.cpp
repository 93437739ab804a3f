/*
** Dense matrices: the edge cases as one table, cofactor determinants of
** integer matrices up to 9 x 9 (heap masks from 8) and the best minor
** against exact rational determinants, and the orthonormality notes read
** back from the trace output.
*/
#include "numerics/nummatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "tests/numerics/numlinalg_testutil.h"

namespace {

/* An n x n lower-triangular matrix with diagonal 1 .. n and ones below. */
std::vector<double> lowerTriangle(int n)
{
    // Stored row by row. The determinant is the product of the diagonal, n!, which gives the
    // table's 40320 for 8 and 362880 for 9.
    std::vector<double> m((size_t)n * n, 0.0);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < i; j++)
            m[i * n + j] = 1;
        m[i * n + i] = i + 1;
    }
    return m;
}

TEST(Matrices, EdgeCases)
{
    const double id3[] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, m22[] = {1, 2, 3, 4}, five[] = {5};
    // sym has trace 4 and determinant 3: tol 0.5 accepts it and tol 4 does not. indef has
    // determinant 1 - 4 = -3. In the symmetric part of skew the 4 and -4 cancel, leaving twice the
    // identity.
    const double sym[] = {2, -1, -1, 2}, indef[] = {1, 2, 2, 1}, skew[] = {2, 4, -4, 2};
    const double m21[] = {2, 1, 3, 4}, tie[] = {1, -1, 3, 4};
    const double m33[] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    // Folds status and column into one number: the column on success, else 100 plus the status, so
    // 110 means status 10. For m22 without row 0, dropping column 0 leaves 4 and dropping column 1
    // leaves 3, so column 0 wins; tol 4 still accepts it, 4.5 does not. For n = 1 the entry itself
    // must exceed tol: 5 passes 4.9 but not 5.
    auto col = [](int n, const double *m, int row, double tol) {
        int c = -1;
        int status = best_minor_column(n, m, row, &c, tol);
        return status == 0 ? c : 100 + status;
    };
    // The lambdas hold the matrices by reference and run only in the loop below, so those arrays
    // must stay in scope until it ends.
    struct Case {
        const char *what;
        std::function<double()> got;
        double expected;
    } cases[] = {
        {"det of I3", [&] { return determinant(3, id3); }, 1},
        {"det [[1,2],[3,4]]", [&] { return determinant(2, m22); }, -2},
        {"det [5]", [&] { return determinant(1, five); }, 5},
        {"det 8x8 triangle (heap masks)", [&] { return determinant(8, lowerTriangle(8).data()); }, 40320},
        {"det 9x9 triangle (heap masks)", [&] { return determinant(9, lowerTriangle(9).data()); }, 362880},
        {"minor without row 0 and column 0",
         [&] {
             // A nonzero mask entry keeps its row or column: this leaves rows 1 and 2 and columns
             // 1 and 2, that is 5, 6, 8 and 10.
             const int rows[] = {0, 1, 1}, cols[] = {0, 1, 1};
             return determ_fcn(3, m33, rows, cols);
         },
         5 * 10 - 6 * 8},
        {"minor of one entry",
         [&] {
             const int rows[] = {0, 0, 1}, cols[] = {0, 1, 0};
             return determ_fcn(3, m33, rows, cols);
         },
         8},
        {"null row mask",
         [&] {
             // Without a row mask all rows count, so this is the full determinant: 1 * (50 - 48) -
             // 2 * (40 - 42) + 3 * (32 - 35) = -3.
             const int cols[] = {1, 1, 1};
             return determ_fcn(3, m33, nullptr, cols);
         },
         -3},
        {"two columns, one row: 1",
         [&] {
             const int rows[] = {0, 1, 0}, cols[] = {1, 1, 0};
             return determ_fcn(3, m33, rows, cols);
         },
         1},
        {"one column, no row: 1",
         [&] {
             const int rows[] = {0, 0, 0}, cols[] = {0, 1, 0};
             return determ_fcn(3, m33, rows, cols);
         },
         1},
        {"no column: 1",
         [&] {
             const int none[] = {0, 0, 0};
             return determ_fcn(3, m33, none, none);
         },
         1},
        {"best minor of [[1,2],[3,4]] without row 0", [&] { return col(2, m22, 0, 0.5); }, 0},
        {"best minor without row 1 (|2| > |1|)", [&] { return col(2, m21, 1, 0.5); }, 1},
        {"best minor below tol", [&] { return col(2, m22, 0, 4.5); }, 110},
        {"best minor at tol", [&] { return col(2, m22, 0, 4); }, 0},
        {"equal minors keep the earliest", [&] { return col(2, tie, 1, 0); }, 0},
        {"n = 1 above tol", [&] { return col(1, five, 0, 4.9); }, 0},
        {"n = 1 at tol", [&] { return col(1, five, 0, 5); }, 110},
        {"bad row", [&] { return col(2, m22, 2, 0); }, 110},
        {"positive definite", [&] { return is_positive_definite(sym, 2, 0.5); }, 1},
        {"second minor -3", [&] { return is_positive_definite(indef, 2, 0.5); }, 0},
        {"trace at tol", [&] { return is_positive_definite(sym, 2, 4); }, 0},
        {"symmetric part of a skew matrix", [&] { return is_positive_definite(skew, 2, 1); }, 1},
        {"NaN entry",
         [&] {
             // Ordered comparisons with NaN are false, so a check that rejects only on value < tol
             // would let this matrix through; the answer has to be 0.
             const double nan[] = {std::numeric_limits<double>::quiet_NaN(), 0, 0, 1};
             return is_positive_definite(nan, 2, 0.5);
         },
         0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got(), c.expected) << c.what;
}

TEST(Matrices, ProductAndTranspose)
{
    const double a[] = {1, 2, 3, 4, 5, 6};    /* 2 x 3 */
    const double b[] = {7, 8, 9, 10, 11, 12}; /* 3 x 2 */
    double ab[4], at[6];
    multiply_matrices(2, 3, 2, a, b, ab);
    EXPECT_EQ(std::vector<double>(ab, ab + 4), (std::vector<double>{58, 64, 139, 154}));
    transpose_matrix(2, 3, a, at);
    EXPECT_EQ(std::vector<double>(at, at + 6), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    /* Summed over k in order: 1e16 + 1 - 1e16 is 0, not 1. */
    const double r[] = {1e16, 1, -1e16}, c[] = {1, 1, 1};
    double s;
    // Doubles just above 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16 and the last term
    // cancels it; reordering the sum or keeping extra precision could give 1.
    multiply_matrices(1, 3, 1, r, c, &s);
    EXPECT_EQ(s, 0.0);
}

/* Integer matrices n = 1 .. 9: the cofactor determinant is exact, so it
** equals the rational one; with one row removed, the best minor is the
** first column of largest exact minor magnitude. */
TEST(Matrices, DeterminantsAndBestMinorsAgainstFractions)
{
    std::mt19937_64 rng(18108);
    std::vector<std::vector<double>> cases;
    for (int n = 1; n <= 9; n++)
        for (int rep = 0; rep < (n < 8 ? 6 : 2); rep++) {
            std::vector<double> m = numtest::integerMatrix(rng, n, n, rep % 2 ? 1 : 9);
            // rep % n keeps the removed row within 0 .. n - 1. These two numbers lead the case, so
            // the matrix starts at index 2 when it is read back below.
            cases.push_back(numtest::caseRow({n, rep % n}, {m}));
        }
    // best starts at -1, so column 0 is taken even when the minors are all 0, and the strict >
    // keeps the earliest of equal ones. [[1,2],[3,4]] without row 0 has minors 4 and 3 and prints
    // -2 0 4.
    std::string script = numtest::rationalPrelude() +
                         "for vals in rows():\n"
                         "    n = int(vals.pop(0)); row = int(vals.pop(0)); m = take(vals, n, n)\n"
                         "    best, col = -1, 0\n"
                         "    for c in range(n):\n"
                         "        minor = [[m[i][j] for j in range(n) if j != c] for i in range(n) if i != row]\n"
                         "        d = abs(det(minor)) if n > 1 else abs(m[0][0])\n"
                         "        if d > best: best, col = d, c\n"
                         "    print(det(m), col, best)\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    for (size_t i = 0; i < out.size() && i < cases.size(); i++) {
        std::vector<std::string> w = numtest::words(out[i]);
        int n = (int)cases[i][0], row = (int)cases[i][1];
        const double *m = cases[i].data() + 2;
        // An integer matrix has an integer determinant, so Python prints no fraction bar and stod
        // reads the whole value.
        EXPECT_EQ(determinant(n, m), std::stod(w[0])) << i;
        int col = -1;
        double best = std::stod(w[2]);
        // The minors are integers, so tol 0.5 parts a largest minor of 0, status 10, from one of 1
        // or more, status 0.
        EXPECT_EQ(best_minor_column(n, m, row, &col, 0.5), best >= 0.5 && (n > 1 || best > 0.5) ? 0 : 10) << i;
        if (best >= 0.5) {
            EXPECT_EQ(col, std::stoi(w[1])) << i;
        }
    }
}

class OrthonormalNotes : public numtest::TraceTest {
protected:
    void SetUp() override
    {
        // BadMaskTraceLine expects silence before its own set_run_mode(3), so that mode must not
        // carry over from the test before it.
        TraceTest::SetUp();
        dbg_enable_reporters(1);
    }
};

TEST_F(OrthonormalNotes, DeviationsAndTheirTieRules)
{
    // Row 1 times itself is about 1.0000002; the excess of 2e-7 is still reported but shows as
    // 0.000000 at six decimals.
    const double nearly[] = {1, 0, 0, 1.0000001};
    /* Rows 0 and 4 share 0.1 e5, rows 1 and 2 share 0.1 e6: equal
    ** off-diagonal products, (1,2) replacing (0,4) by its smaller i + j;
    ** the diagonal deviations tie and row 0 stays. */
    std::vector<double> rows(5 * 7, 0.0);
    for (int i = 0; i < 5; i++)
        rows[i * 7 + i] = 1;
    // Rows 0, 1, 2 and 4 get a squared length of 1 + 0.1 * 0.1 = 1.01, hence the 0.010000 in the
    // note; row 3 stays exact.
    rows[0 * 7 + 5] = rows[4 * 7 + 5] = rows[1 * 7 + 6] = rows[2 * 7 + 6] = 0.1;

    EXPECT_EQ(check_orthonormal_rows(2, 2, nearly), 0);
    EXPECT_EQ(check_orthonormal_rows(5, 7, rows.data()), 0);
    // Before mode 3 is set the deviations leave no trace, and the return value is 0 either way:
    // they are noted, not refused.
    EXPECT_EQ(capture.take(), "");

    set_run_mode(3);
    EXPECT_EQ(check_orthonormal_rows(2, 2, nearly), 0);
    EXPECT_EQ(capture.take(), ":  Max diviation from 1 on the diagonal is 0.000000 at 1 (INFO MESSAGE)\n");
    EXPECT_EQ(check_orthonormal_rows(5, 7, rows.data()), 0);
    EXPECT_EQ(capture.take(), ":  Max diviation from 1 on the diagonal is 0.010000 at 0 (INFO MESSAGE)\n"
                              ":  Max diviation from 0 off the diagonal is 0.010000 at (1,2) (INFO MESSAGE)\n");
    const double id2[] = {1, 0, 0, 1};
    EXPECT_EQ(check_orthonormal_rows(2, 2, id2), 0);
    EXPECT_EQ(capture.take(), "");
}

/* Masks that cannot pair their rows and columns: a trace line in a debug
** run, 1 in any case. */
TEST_F(OrthonormalNotes, BadMaskTraceLine)
{
    const double m[] = {1, 2, 3, 4};
    const int rows[] = {1, 0}, cols[] = {1, 1};
    EXPECT_EQ(determ_fcn(2, m, rows, cols), 1.0);
    EXPECT_EQ(capture.take(), "");
    set_run_mode(3);
    EXPECT_EQ(determ_fcn(2, m, rows, cols), 1.0);
    EXPECT_EQ(capture.take(), " determ_fcn error: bad lines or rows index\n.");
}

} // namespace
