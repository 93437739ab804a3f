/*
** Binomial coefficients against math.comb and against the recurrence
** written out here, and polynomial shifts against exact rational sums.
*/
#include "numerics/numbinomial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

using numtest::pythonOver;
using numtest::pythonPrelude;

/* The recurrence as first stated: table rows up to 30, sums above. */
double recursive(int n, int k, const double *table)
{
    // The order of these tests matters: they leave only 2 <= k <= n - 2 for the table, which has
    // no entries for the outer columns.
    if (k > n)
        return 0;
    if (k == 0 || k == n)
        return 1;
    if (k == 1 || k == n - 1)
        return n;
    // Callers here stay at n <= 40, so the recursion is at most ten levels deep before it meets
    // the table.
    if (n > 30)
        return recursive(n - 1, k, table) + recursive(n - 1, k - 1, table);
    // Row n holds n - 3 entries and starts after 1 + 2 + ... + (n - 4) others. C(4, 2) is at index
    // 0 and C(30, 28) at 351 + 26 = 377.
    return table[(n - 4) * (n - 3) / 2 + k - 2];
}

TEST(Binomial, AgainstMathComb)
{
    std::vector<std::vector<double>> cases;
    for (int n = 0; n <= 60; n++)
        for (int k = 0; k <= n + 1; k++)
            cases.push_back({(double)n, (double)k});
    std::vector<std::string> out = pythonOver(std::string(pythonPrelude()) + R"(
for row in rows():
    print(float(math.comb(int(row[0]), int(row[1]))).hex())
)",
                                              cases);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        int n = (int)cases[i][0], k = (int)cases[i][1];
        double want = numtest::unhex(out[i]), got = binomial(n, k);
        // Up to n = 56 every coefficient is below 2^53 and fits a double exactly. C(57, 28) is
        // about 1.5e16 and no longer does, so rounded sums may differ in the last places.
        if (n <= 56)
            EXPECT_EQ(got, want) << n << " " << k;
        else
            EXPECT_LE(numtest::ulps(got, want), 2u) << n << " " << k;
    }
    EXPECT_EQ(binomial(5, 7), 0.0);
    EXPECT_EQ(binomial(5, -1), 0.0);
    EXPECT_EQ(binomial(40, 1), 40.0);
    // Row 31 is the first one above the table, formed from two entries of its last row.
    EXPECT_EQ(binomial(31, 15), binomial(30, 15) + binomial(30, 14));
}

TEST(Binomial, TableAndRowsAboveItFollowTheRecurrence)
{
    double *table = nullptr;
    binomial_table_build(&table);
    // Rows 4 to 30 need 1 + 2 + ... + 27 = 378 entries.
    ASSERT_EQ(xar_count(&table), BINOMIAL_TABLE_SIZE);
    int size = 0, growth = 0;
    xar_params(&table, &size, &growth, nullptr, nullptr);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(growth, 2);
    EXPECT_EQ(table[0], 6.0);                         /* C(4, 2) */
    EXPECT_EQ(table[BINOMIAL_TABLE_SIZE - 1], 435.0); /* C(30, 28) */
    for (int n = 0; n <= 40; n++)
        for (int k = 0; k <= n; k++)
            EXPECT_EQ(binomial(n, k), recursive(n, k, table)) << n << " " << k;
    xar_free(&table);
}

/* Coefficients and shifts in one and two variables against
** sum C(k, j) x^(k-j) c[k] in rational arithmetic. */
TEST(PolyShift, AgainstExactSums)
{
    std::mt19937_64 rng(117);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    // a counts the coefficients in x and b those in y. The x index runs fastest, so the
    // coefficient of x^i y^j is at j * a + i, and b = 1 selects the form in one variable.
    struct Case {
        int a, b;
        double x, y;
    };
    const Case shapes[] = {{1, 1, 0.5, 0},     {3, 1, 1.0, 0},    {6, 1, -1.75, 0},  {12, 1, 0.3, 0},
                           {3, 3, 0.5, -2},    {4, 2, 1.25, 0.5}, {2, 5, -0.7, 1.5}, {5, 5, 1e-10, 0.8},
                           {4, 3, 2.0, 1e-12}, {4, 1, 5e-10, 0}};
    std::vector<std::vector<double>> cases;
    for (const Case &s : shapes) {
        std::vector<double> row = {(double)s.a, (double)s.b, s.x, s.y};
        for (int i = 0; i < s.a * s.b; i++)
            row.push_back(u(rng));
        cases.push_back(row);
    }
    // Fractions make the sums exact. Each result comes with m, the sum of the absolute terms, as
    // the scale for its error. When both shifts are below 1e-9 the script applies none, while a
    // tiny shift beside a larger one still counts.
    std::vector<std::string> out = pythonOver(std::string(pythonPrelude()) + R"(
for row in rows():
    a, b = int(row[0]), int(row[1]); x, y = Fraction(row[2]), Fraction(row[3])
    if abs(row[2]) < 1e-9 and abs(row[3]) < 1e-9: x = y = Fraction(0)
    c = [Fraction(v) for v in row[4:]]
    res = []
    for j2 in range(b):
        for i2 in range(a):
            s = Fraction(0); m = Fraction(0)
            for j in range(j2, b):
                for i in range(i2, a):
                    t = math.comb(i, i2) * x**(i - i2) * math.comb(j, j2) * y**(j - j2) * c[j * a + i]
                    s += t; m += abs(t)
            res.append(float(s).hex() + ' ' + float(m).hex())
    print(' '.join(res))
)",
                                              cases);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t k = 0; k < cases.size(); k++) {
        const Case &s = shapes[k];
        SCOPED_TRACE(std::to_string(s.a) + "x" + std::to_string(s.b));
        std::vector<double> want = numtest::doubleRows({out[k]})[0];
        std::vector<double> c(cases[k].begin() + 4, cases[k].end()), got(c.size());
        if (s.b == 1)
            poly_shift(c.data(), s.a, s.x, got.data());
        else
            poly_shift_2d(c.data(), s.a, s.b, s.x, s.y, got.data());
        // Values and scales alternate in want. Measuring the error against the scale keeps a
        // result that nearly cancels from failing on ordinary rounding.
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_LE(std::fabs(got[i] - want[2 * i]), 1e-14 * want[2 * i + 1]) << i;
        /* In place gives the same. */
        std::vector<double> same = c;
        if (s.b == 1)
            poly_shift(same.data(), s.a, s.x, same.data());
        else
            poly_shift_2d(same.data(), s.a, s.b, s.x, s.y, same.data());
        // The in-place result must match bit for bit, so no coefficient may be overwritten while
        // it is still needed.
        EXPECT_EQ(same, got);
    }
    const double c[3] = {1, 2, 3};
    double out3[3];
    // 1 + 2(x + 1) + 3(x + 1)^2 expands to 6 + 8x + 3x^2.
    poly_shift(c, 3, 1.0, out3);
    EXPECT_EQ(out3[0], 6.0);
    EXPECT_EQ(out3[1], 8.0);
    EXPECT_EQ(out3[2], 3.0);
    poly_shift(c, 3, 5e-10, out3);
    // Applying the shift would give 2 + 6 * 5e-10 = 2.000000003, so an exact 2 shows that it was
    // dropped.
    EXPECT_EQ(out3[1], 2.0);
}

} // namespace
