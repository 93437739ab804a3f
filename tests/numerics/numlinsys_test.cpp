/*
** Linear systems: integer systems against exact rational solutions and
** determinant signs, the residual of diagonally dominant systems up to
** n = 40, the pointer table on either side of its stack size, singular
** systems, the solution bound, NaN pivots, and the linear-quadratic solver's
** outcomes.
*/
#include "numerics/numlinsys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "coretools/vyrrunmode.h"
#include "tests/numerics/numlinalg_testutil.h"

namespace {

using numtest::maxAbs;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

/* Integer systems n = 1 .. 8, some made singular by a repeated row: the
** solution within 1e-12 of the rational one (relative to its largest
** component), and the determinant's sign from both signed forms. */
TEST(GaussSolve, IntegerSystemsAgainstFractions)
{
    std::mt19937_64 rng(18126);
    std::vector<std::vector<double>> cases;
    for (int n = 1; n <= 8; n++)
        for (int rep = 0; rep < 8; rep++) {
            std::vector<double> a = numtest::integerMatrix(rng, n, n, 9), b = numtest::integerMatrix(rng, n, 1, 9);
            if (rep == 7 && n > 1)
                for (int j = 0; j < n; j++)
                    a[(n - 1) * n + j] = a[j];
            cases.push_back(numtest::caseRow({n}, {a, b}));
        }
    std::string script = numtest::rationalPrelude() +
                         "for vals in rows():\n"
                         "    n = int(vals.pop(0)); a = take(vals, n, n); b = [Fraction(v) for v in vals]\n"
                         "    d = det(a); x = solve(a, b)\n"
                         "    print((d > 0) - (d < 0), ' '.join(float(v).hex() for v in x or []))\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    int solved = 0;
    for (size_t i = 0; i < out.size() && i < cases.size(); i++) {
        std::vector<std::string> w = numtest::words(out[i]);
        int n = (int)cases[i][0], detSign = std::stoi(w[0]);
        std::vector<double> a(cases[i].begin() + 1, cases[i].begin() + 1 + n * n),
            b(cases[i].end() - n, cases[i].end());
        std::vector<double> a2 = a, b2 = b, a3 = a, b3 = b;
        int sign = 7, sign3 = 7;
        int status = gauss_solve(n, 1, a.data(), b.data(), 1e-9, nullptr, nullptr);
        EXPECT_EQ(gauss_solve_multi_sign(n, 1, a2.data(), b2.data(), 1e-9, &sign), status) << i;
        EXPECT_EQ(solve_linear_system_sign(n, a3.data(), b3.data(), 1e-9, &sign3), status) << i;
        EXPECT_EQ(sign, detSign) << i;
        EXPECT_EQ(sign3, detSign) << i;
        EXPECT_EQ(status, detSign == 0 ? 1 : 0) << i;
        if (detSign == 0)
            continue;
        solved++;
        std::vector<double> exact;
        for (size_t k = 1; k < w.size(); k++)
            exact.push_back(numtest::unhex(w[k]));
        ASSERT_EQ((int)exact.size(), n) << i;
        for (int k = 0; k < n; k++) {
            EXPECT_NEAR(b[k], exact[k], 1e-12 * maxAbs(exact)) << i << " " << k;
            EXPECT_EQ(b2[k], b[k]);
        }
    }
    EXPECT_GT(solved, 50);
}

/* A diagonally dominant n x n system with k right-hand sides. */
struct System {
    int n, k;
    std::vector<double> a, b;
};

System dominant(std::mt19937_64 &rng, int n, int k)
{
    std::uniform_real_distribution<double> u(-1, 1);
    System s{n, k, std::vector<double>((size_t)n * n), std::vector<double>((size_t)n * k)};
    for (int i = 0; i < n; i++) {
        double row = 0;
        for (int j = 0; j < n; j++) {
            s.a[i * n + j] = u(rng);
            row += std::fabs(s.a[i * n + j]);
        }
        s.a[i * n + i] = (rng() & 1 ? 1 : -1) * (row + 1);
    }
    for (double &x : s.b)
        x = 10 * u(rng);
    return s;
}

/* The residual ||A x - b|| of every right-hand side within 1e-10 of
** ||A|| ||x|| + ||b|| (maximum norms). */
TEST(GaussSolve, ResidualOfDominantSystems)
{
    std::mt19937_64 rng(4134);
    for (int n = 1; n <= 40; n++) {
        System s = dominant(rng, n, 3);
        std::vector<double> a = s.a, x = s.b;
        int sign = 0;
        ASSERT_EQ(gauss_solve(n, 3, a.data(), x.data(), 1e-12, &sign, nullptr), 0) << n;
        EXPECT_NE(sign, 0);
        double normA = 0;
        for (int i = 0; i < n; i++) {
            double row = 0;
            for (int j = 0; j < n; j++)
                row += std::fabs(s.a[i * n + j]);
            normA = std::fmax(normA, row);
        }
        for (int c = 0; c < 3; c++) {
            const double *xc = &x[c * n], *bc = &s.b[c * n];
            double res = 0;
            for (int i = 0; i < n; i++) {
                double ax = 0;
                for (int j = 0; j < n; j++)
                    ax += s.a[i * n + j] * xc[j];
                res = std::fmax(res, std::fabs(ax - bc[i]));
            }
            std::vector<double> xv(xc, xc + n), bv(bc, bc + n);
            EXPECT_LE(res, 1e-10 * (normA * maxAbs(xv) + maxAbs(bv))) << n << " " << c;
        }
    }
}

/* A 20 x 20 system embedded in the corner of 25, 26 and 30 (an identity
** block below it): the pointer table moves to the heap above 25 rows, and
** the first 20 components come out bit for bit as from the system alone. */
TEST(GaussSolve, PointerTableOnEitherSide)
{
    std::mt19937_64 rng(25);
    System s = dominant(rng, 20, 2);
    std::vector<double> a = s.a, x = s.b;
    int sign = 0;
    ASSERT_EQ(gauss_solve_multi_sign(20, 2, a.data(), x.data(), 1e-12, &sign), 0);
    for (int n : {25, 26, 30}) {
        std::vector<double> big((size_t)n * n, 0.0), bx((size_t)n * 2, 3.0);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                big[i * n + j] = i < 20 && j < 20 ? s.a[i * 20 + j] : i == j ? 1.0 : 0.0;
        for (int c = 0; c < 2; c++)
            for (int i = 0; i < 20; i++)
                bx[c * n + i] = s.b[c * 20 + i];
        int bigSign = 0;
        ASSERT_EQ(gauss_solve_multi_sign(n, 2, big.data(), bx.data(), 1e-12, &bigSign), 0) << n;
        EXPECT_EQ(bigSign, sign) << n;
        for (int c = 0; c < 2; c++) {
            for (int i = 0; i < 20; i++)
                EXPECT_TRUE(numtest::sameBits(bx[c * n + i], x[c * 20 + i])) << n << " " << c << " " << i;
            for (int i = 20; i < n; i++)
                EXPECT_EQ(bx[c * n + i], 3.0);
        }
    }
}

TEST(GaussSolve, FailuresAndSigns)
{
    struct Case {
        const char *what;
        int n;
        std::vector<double> a, b;
        double tol;
        int status, sign;
    } cases[] = {
        {"zero column", 3, {1, 0, 2, 3, 0, 1, 4, 0, 5}, {1, 2, 3}, 1e-9, 1, 0},
        {"repeated row", 3, {1, 2, 3, 4, 5, 6, 1, 2, 3}, {1, 2, 3}, 1e-9, 1, 0},
        {"swapped identity rows", 2, {0, 1, 1, 0}, {1, 2}, 1e-9, 0, -1},
        {"negative pivot", 1, {-2}, {4}, 1e-9, 0, -1},
        {"pivot at the tolerance", 2, {1, 0, 0, 1e-4}, {1, 1}, 1e-4, 1, 0},
        {"pivot above the tolerance", 2, {1, 0, 0, 1.0001e-4}, {1, 1}, 1e-4, 0, 1},
        {"NaN pivot", 2, {kNaN, 1, 1, 1}, {1, 2}, 1e-9, 1, 0},
        {"NaN in the last pivot", 2, {1, 0, 0, kNaN}, {1, 2}, 1e-9, 1, 0},
    };
    for (const Case &c : cases) {
        std::vector<double> a = c.a, b = c.b;
        int sign = 7;
        EXPECT_EQ(gauss_solve(c.n, 1, a.data(), b.data(), c.tol, &sign, nullptr), c.status) << c.what;
        EXPECT_EQ(sign, c.sign) << c.what;
        a = c.a, b = c.b;
        EXPECT_EQ(gauss_solve_multi(c.n, 1, a.data(), b.data(), c.tol), c.status) << c.what;
        a = c.a, b = c.b;
        if (c.tol == 1e-4)
            EXPECT_EQ(solve_linear_system(c.n, a.data(), b.data()), c.status) << c.what;
        else
            EXPECT_EQ(solve_linear_system_tol(c.n, a.data(), b.data(), c.tol), c.status) << c.what;
    }
    std::vector<double> swapped = {0, 1, 1, 0}, b = {1, 2};
    ASSERT_EQ(solve_linear_system(2, swapped.data(), b.data()), 0);
    EXPECT_EQ(b, (std::vector<double>{2, 1}));
}

/* The bound: the last component fails when it reaches it; earlier ones when
** the smallest of their values and the first vector's value before its
** last subtraction reaches it. */
TEST(GaussSolve, SolutionBound)
{
    struct Case {
        std::vector<double> a, b;
        double bound;
        int status;
    } cases[] = {
        {{1, 0, 0, 1}, {1, 5}, 5, 1},    {{1, 0, 0, 1}, {1, 5}, 5.0001, 0},
        {{1, 0, 0, 2}, {1, 10}, 5, 1},   {{1, -1, 0, 1}, {1, 1}, 1.5, 0}, /* x0 = 2 but 1 before the subtraction */
        {{1, -1, 0, 1}, {1, 0.5}, 1, 1},                                  /* x0 = 1.5, 1 before it */
        {{1, 1, 0, 1}, {3, 1}, 2, 1},                                     /* x0 = 2, 3 before it */
        {{1, 1, 0, 1}, {3, 1}, 2.5, 0},
    };
    for (const Case &c : cases) {
        std::vector<double> a = c.a, b = c.b;
        int sign = 7;
        EXPECT_EQ(gauss_solve(2, 1, a.data(), b.data(), 1e-9, &sign, &c.bound), c.status) << c.bound << " " << c.b[1];
        EXPECT_EQ(sign, c.status ? 0 : 1);
    }
    /* Several right-hand sides: the smallest last component decides. */
    std::vector<double> a = {1, 0, 0, 1}, b = {0, 9, 0, 2};
    double bound = 3;
    EXPECT_EQ(gauss_solve(2, 2, a.data(), b.data(), 1e-9, nullptr, &bound), 0);
}

double dist(const double *p, double x, double y) { return std::hypot(p[0] - x, p[1] - y); }

TEST(SolveQuadSys, CircleAndLine)
{
    /* x + y = 1 and x^2 + y^2 = 1 */
    const double a[] = {1, 1, 0, 0}, qI[] = {1, 0, 0, 1};
    double b[] = {1, 1}, x2[2];
    int ctl[] = {1, 1, -1}, nsol = -1;
    EXPECT_EQ(solvequad_sys_default(2, a, b, 1e-9, x2, ctl, qI, &nsol), 0);
    EXPECT_EQ(nsol, 2);
    EXPECT_LT(dist(b, 0, 1), 1e-15);
    EXPECT_LT(dist(x2, 1, 0), 1e-15);
    EXPECT_EQ(ctl[2], -1);
}

TEST(SolveQuadSys, ControlArray)
{
    const double a[] = {1, 0, 0, 0}, qI[] = {1, 0, 0, 1};
    double b[] = {0.5, 1}, x2[2] = {7, 7};
    int nsol = -1;
    for (int bad : {0, 2}) {
        int ctl[] = {bad, 1, -1};
        EXPECT_EQ(solvequad_sys(2, a, b, 1e-9, x2, ctl, qI, &nsol, 0), 13);
        EXPECT_EQ(nsol, -1);
        EXPECT_EQ(b[0], 0.5);
        EXPECT_EQ(x2[0], 7);
    }
    int badEquation[] = {1, 2, -1};
    EXPECT_EQ(solvequad_sys(2, a, b, 1e-9, x2, badEquation, qI, &nsol, 0), 13);

    /* x = 0.5 with x given as the free variable: the reduced system is
    ** singular, so y is chosen instead and the array says so. */
    for (int given : {0, 5}) {
        double bb[] = {0.5, 1};
        int ctl[] = {1, 1, given};
        EXPECT_EQ(solvequad_sys(2, a, bb, 1e-9, x2, ctl, qI, &nsol, 0), 0) << given;
        EXPECT_EQ(ctl[2], -1);
        EXPECT_EQ(nsol, 2);
        EXPECT_EQ(bb[0], 0.5);
        EXPECT_NEAR(bb[1], -std::sqrt(0.75), 1e-15);
        EXPECT_EQ(x2[0], 0.5);
        EXPECT_NEAR(x2[1], std::sqrt(0.75), 1e-15);
    }
    /* A given free variable that works stays. */
    double bb[] = {0.5, 1};
    int ctl[] = {1, 1, 1};
    EXPECT_EQ(solvequad_sys(2, a, bb, 1e-9, x2, ctl, qI, &nsol, 0), 0);
    EXPECT_EQ(ctl[2], 1);
}

TEST(SolveQuadSys, Outcomes)
{
    const double zero[] = {0, 0, 0, 0}, qI[] = {1, 0, 0, 1};
    double x2[2] = {7, 7};
    int nsol = -1;
    {
        /* x + y = 1 and x + y = 2 with no quadratic term: the point of the
        ** line nearest the origin, nsol 1, 10. */
        const double a[] = {1, 1, 1, 1};
        double b[] = {1, 2};
        int ctl[] = {1, 1, -1};
        EXPECT_EQ(solvequad_sys(2, a, b, 1e-9, x2, ctl, zero, &nsol, 0), 10);
        EXPECT_EQ(nsol, 1);
        EXPECT_EQ(b[0], 0.5);
        EXPECT_EQ(b[1], 0.5);
    }
    {
        /* x + y = 1 and x - y = 0, linear: one solution. */
        const double a[] = {1, 1, 1, -1};
        double b[] = {1, 0};
        int ctl[] = {1, 1, -1};
        EXPECT_EQ(solvequad_sys(2, a, b, 1e-9, x2, ctl, zero, &nsol, 0), 0);
        EXPECT_EQ(nsol, 1);
        EXPECT_EQ(b[0], 0.5);
        EXPECT_EQ(b[1], 0.5);
    }
    {
        /* y = c nearly tangent to (x - 1)^2 + y^2 = 1: bit 0 takes the two
        ** roots x = 1 +- 0.01 as one. */
        const double a[] = {0, 1, -2, 0};
        double c = std::sqrt(1 - 1e-4);
        for (int flags : {0, 1}) {
            double b[] = {c, 0};
            int ctl[] = {1, 1, -1};
            EXPECT_EQ(solvequad_sys(2, a, b, 1e-3, x2, ctl, qI, &nsol, flags), 0);
            EXPECT_EQ(nsol, flags ? 1 : 2);
            EXPECT_NEAR(b[0], flags ? 1 : 0.99, 1e-12);
            EXPECT_EQ(b[1], c);
            if (!flags) {
                EXPECT_NEAR(x2[0], 1.01, 1e-12);
            }
        }
    }
    {
        /* y = 0.1 x through the origin and x^2 + y^2 + 10x = 0: the origin
        ** comes second; bit 1 puts the much shorter solution first. */
        const double a[] = {-0.1, 1, 10, 0};
        for (int flags : {0, 2}) {
            double b[] = {0, 0};
            int ctl[] = {1, 1, -1};
            EXPECT_EQ(solvequad_sys(2, a, b, 1e-9, x2, ctl, qI, &nsol, flags), 0);
            EXPECT_EQ(nsol, 2);
            const double *origin = flags ? b : x2, *far = flags ? x2 : b;
            EXPECT_EQ(dist(origin, 0, 0), 0.0) << flags;
            EXPECT_NEAR(far[0], -1000 / 101.0, 1e-12) << flags;
            EXPECT_NEAR(far[1], -100 / 101.0, 1e-12) << flags;
        }
    }
}

/* Equal components on a sphere of radius sqrt(n): the reduced system takes
** its buffers from the heap above seven linear equations. The free variable
** is given from n = 9 on, where choosing it costs 8! products a minor. */
TEST(SolveQuadSys, LargerSystems)
{
    for (int n : {3, 8, 9, 10}) {
        /* x_i - x_{i+1} = 0 for the first n - 1 equations, then |x|^2 = n. */
        std::vector<double> a((size_t)n * n, 0.0), q((size_t)n * n, 0.0), b(n, 0.0), x2(n);
        for (int i = 0; i + 1 < n; i++) {
            a[i * n + i] = 1;
            a[i * n + i + 1] = -1;
        }
        for (int i = 0; i < n; i++)
            q[i * n + i] = 1;
        b[n - 1] = n;
        int ctl[] = {1, n - 1, n < 9 ? -1 : 0}, nsol = 0;
        ASSERT_EQ(solvequad_sys(n, a.data(), b.data(), 1e-9, x2.data(), ctl, q.data(), &nsol, 0), 0) << n;
        EXPECT_EQ(nsol, 2);
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(std::fabs(b[i]), 1, 1e-14) << n;
            EXPECT_NEAR(x2[i], -b[i], 1e-14) << n;
        }
    }
}

using SolveQuadTrace = numtest::TraceTest;

/* The chosen minor's determinant 1e-7 passes the tolerance, its pivot
** 1e-10 does not. */
TEST_F(SolveQuadTrace, SingularLinearPart)
{
    const double a[] = {1e3, 0, 0, 0, 1e-10, 0, 0, 0, 0}, q[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double x2[3];
    int nsol = -1;
    for (int mode : {0, 3}) {
        set_run_mode(mode);
        double b[] = {1, 2, 1};
        int ctl[] = {1, 2, -1};
        EXPECT_EQ(solvequad_sys(3, a, b, 1e-9, x2, ctl, q, &nsol, 0), 10);
        EXPECT_EQ(nsol, 0);
        EXPECT_EQ(capture.take(), mode ? " solvequad_sys error: can't solve linear system.\n" : "");
    }
}

} // namespace
