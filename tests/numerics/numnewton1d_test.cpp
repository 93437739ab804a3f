/*
** Safeguarded Newton iteration: convergence against math.sqrt, the
** shortened first step, the statuses, the two flags, and the search pattern
** around the start against the sequence computed in Python.
*/
#include "numerics/numnewton1d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/numerics/numerics_testutil.h"
#include "tests/support/vyrtestpy.h"

namespace {

using numtest::hex;

/* An evaluation from a function of x and the iteration, recording every x. */
struct Eval {
    std::function<int(double x, int k, double *f, double *df, double *tol)> fn;
    std::vector<double> xs;

    static int call(double x, void *user, int k, double *f, double *df, double *tol)
    {
        Eval *e = (Eval *)user;
        e->xs.push_back(x);
        return e->fn(x, k, f, df, tol);
    }
};

Eval squareMinusTwo(double tol)
{
    return Eval{[tol](double x, int, double *f, double *df, double *t) {
                    *f = x * x - 2;
                    *df = 2 * x;
                    *t = tol;
                    return 0;
                },
                {}};
}

TEST(SafeguardedNewton, SquareRootOfTwo)
{
    Eval e = squareMinusTwo(1e-15);
    double root = 0;
    ASSERT_EQ(newton_unbracketed(&Eval::call, &e, 1.0, &root, 0), 0);
    std::vector<std::string> py = testPythonLines("import math\nprint(math.sqrt(2).hex())\n", {});
    ASSERT_EQ(py.size(), 1u);
    EXPECT_LE(numtest::ulps(root, numtest::unhex(py[0])), 1u) << hex(root);
    /* The first step, 0.5, is shortened to 0.15 as the tolerance is below it. */
    ASSERT_GE(e.xs.size(), 2u);
    EXPECT_DOUBLE_EQ(e.xs[1] - e.xs[0], 0.15);

    /* A tolerance above the first step takes it whole and stops there. */
    Eval wide = squareMinusTwo(0.6);
    ASSERT_EQ(newton_unbracketed(&Eval::call, &wide, 1.0, &root, 0), 0);
    EXPECT_EQ(root, 1.5);
}

TEST(SafeguardedNewton, Statuses)
{
    double root = -1;
    /* A vanishing derivative at the start, no bracket. */
    Eval flat{[](double, int, double *f, double *df, double *tol) {
                  *f = 1;
                  *df = 0;
                  *tol = 1e-12;
                  return 0;
              },
              {}};
    EXPECT_EQ(newton_unbracketed(&Eval::call, &flat, 3.0, &root, 0), 10);
    EXPECT_EQ(root, -1);

    /* An evaluation answering 1 ends the iteration after that step. */
    Eval last{[](double x, int, double *f, double *df, double *tol) {
                  *f = x - 10;
                  *df = 2;
                  *tol = 1e-12;
                  return 1;
              },
              {}};
    EXPECT_EQ(newton_unbracketed(&Eval::call, &last, 0.0, &root, 0), 0);
    EXPECT_EQ(last.xs.size(), 1u);
    EXPECT_EQ(root, 0.0); /* a step is taken only after a 0 or inside a bracket */

    /* An error of the evaluation comes back unchanged. */
    Eval failing{[](double, int k, double *f, double *df, double *tol) {
                     *f = 1;
                     *df = 1;
                     *tol = 1e-12;
                     return k == 3 ? 77 : 0;
                 },
                 {}};
    EXPECT_EQ(newton_unbracketed(&Eval::call, &failing, 0.0, &root, 0), 77);
    EXPECT_EQ(failing.xs.size(), 4u);

    /* No convergence in fifty steps. */
    Eval wander{[](double x, int, double *f, double *df, double *tol) {
                    *f = x * x + 1;
                    *df = 2 * x;
                    *tol = 1e-300;
                    return 0;
                },
                {}};
    EXPECT_EQ(newton_unbracketed(&Eval::call, &wander, 0.5, &root, 0), 33);
    EXPECT_EQ(wander.xs.size(), 50u);
}

/* With given bounds the bisection rule applies from the first step: a
** derivative pointing far away halves the bracket instead. */
TEST(SafeguardedNewton, GivenBoundsAndBisection)
{
    Eval steep{[](double x, int, double *f, double *df, double *tol) {
                   *f = x - 1;
                   *df = 1e-3; /* Newton would jump 1000 times too far */
                   *tol = 1e-9;
                   return 0;
               },
               {}};
    double lo = 0, hi = 4, root = 0;
    EXPECT_EQ(newton_safeguarded(&Eval::call, &steep, 3.0, &root, 0, &lo, &hi), 0);
    EXPECT_NEAR(root, 1.0, 1e-8);
    ASSERT_GE(steep.xs.size(), 2u);
    /* f(3) = 2 >= 0 replaces hi: the first bisection point is (0 + 3) / 2. */
    EXPECT_EQ(steep.xs[1], 1.5);

    /* Bit 0: the final evaluation's bisection step is not taken. */
    Eval final{[](double x, int, double *f, double *df, double *tol) {
                   *f = x - 1;
                   *df = 1e-3;
                   *tol = 1e-9;
                   return 1;
               },
               {}};
    EXPECT_EQ(newton_safeguarded(&Eval::call, &final, 3.0, &root, 0, &lo, &hi), 0);
    EXPECT_EQ(root, 1.5);
    EXPECT_EQ(newton_safeguarded(&Eval::call, &final, 3.0, &root, NEWTON_NO_FINAL_BISECTION, &lo, &hi), 0);
    EXPECT_EQ(root, 3.0);
}

/* f = 1 (df = 1) below x0 + 4.5 and -1 above: every Newton step is 1 (the
** first 0.3), none converges, so from iteration 15 the search runs
** alternately above and below x0, the scale growing by 1.4 a pair, until
** it finds the sign change; bisection then closes on it. */
TEST(SafeguardedNewton, SearchPatternAroundTheStart)
{
    const double x0 = 2.0, jump = x0 + 4.5;
    Eval step{[jump](double x, int, double *f, double *df, double *tol) {
                  *f = x < jump ? 1 : -1;
                  *df = 1;
                  *tol = 1e-6;
                  return 0;
              },
              {}};
    double root = 0;
    EXPECT_EQ(newton_unbracketed(&Eval::call, &step, x0, &root, 0), 0);
    EXPECT_NEAR(root, jump, 1e-5);

    /* The pattern: scale starts at the least Newton step (1). */
    const std::string script = "x0 = 2.0; jump = x0 + 4.5\n"
                               "scale = 1.0; offset = 0.0; k = 15\n"
                               "while True:\n"
                               "    if k % 2:\n"
                               "        scale *= 1.4; offset += scale; x = x0 + offset\n"
                               "    else:\n"
                               "        x = x0 - offset\n"
                               "    print(x.hex())\n"
                               "    if x >= jump: break\n"
                               "    k += 1\n";
    std::vector<std::string> py = testPythonLines(script, {});
    ASSERT_GE(py.size(), 3u);
    ASSERT_GT(step.xs.size(), 15 + py.size());
    for (int k = 0; k < 15; k++)
        EXPECT_NEAR(step.xs[k], k == 0 ? x0 : x0 - 0.3 - (k - 1), 1e-12) << k;
    for (size_t i = 0; i < py.size(); i++)
        EXPECT_TRUE(numtest::sameBits(step.xs[15 + i], numtest::unhex(py[i]))) << i << " " << hex(step.xs[15 + i]);
}

/* A step too short to move x: the repeated point ends the iteration, with
** or without bit 1, since the step was a Newton step. */
TEST(SafeguardedNewton, RepeatedPointEndsTheIteration)
{
    for (int flags : {0, (int)NEWTON_SEARCH_NOT_STALL}) {
        Eval still{[](double, int, double *f, double *df, double *tol) {
                       *f = 1e-300;
                       *df = 1;
                       *tol = 0;
                       return 0;
                   },
                   {}};
        double root = 0;
        EXPECT_EQ(newton_unbracketed(&Eval::call, &still, 5.0, &root, flags), 0);
        EXPECT_EQ(root, 5.0);
        EXPECT_EQ(still.xs.size(), 2u);
    }
}

} // namespace
