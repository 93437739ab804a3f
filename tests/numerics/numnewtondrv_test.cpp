/*
** The Newton drivers on small systems with known solutions: a line and a
** circle from two starts through every driver, linear systems whose first
** step lands on the exact (minimum-norm) solution, singular Jacobians, the
** iteration limits, callback codes and the quadratic solve's request block.
*/
#include "numerics/numnewtondrv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/numerics/numlinalg_testutil.h"

namespace {

/* The callbacks get an int: the problem lives here. */
struct Problem {
    int m = 2, n = 2;
    /* F (m) and J (m x n) at x in a mode. */
    std::function<void(const double *x, int mode, double *f, double *j)> eval;
    /* The answer at a step notification; 0 lets the driver go on. */
    std::function<int(const double *d, int n)> onStep = [](const double *d, int n) {
        double s = 0;
        for (int i = 0; i < n; i++)
            s += d[i] * d[i];
        return std::sqrt(s) < 1e-13 ? 1 : 0;
    };
    int evalCode = 0;
    int evaluations = 0, steps = 0;
    std::vector<int> modes, deficients;
};
Problem *g_problem;

/* x + y = 1 and x^2 + y^2 = 25: (4, -3) and (-3, 4). */
void lineCircle(const double *x, int, double *f, double *j)
{
    f[0] = x[0] + x[1] - 1;
    f[1] = x[0] * x[0] + x[1] * x[1] - 25;
    j[0] = 1;
    j[1] = 1;
    j[2] = 2 * x[0];
    j[3] = 2 * x[1];
}

int modalCb(double *x, int, int mode, int phase, int, double *f, double *j)
{
    Problem &p = *g_problem;
    if (phase == 1)
        return ++p.steps, p.onStep(f, p.n);
    p.evaluations++;
    p.modes.push_back(mode);
    p.eval(x, mode, f, j);
    return p.evalCode;
}

int nCb(double *x, double *f, double *j, int phase, int user) { return modalCb(x, user, 0, phase, 0, f, j); }

int mnCb(double *x, int, int phase, int, double *d, double *f, double *j, int deficient)
{
    Problem &p = *g_problem;
    if (phase == 0) {
        p.deficients.push_back(deficient);
        return ++p.steps, p.onStep(d, p.n);
    }
    p.evaluations++;
    p.eval(x, 0, f, j);
    return p.evalCode;
}

/* The plain quadratic driver: no request, the block left alone. */
int quadCb(double *x, int, int, double *f, double *j, int *, double *, int phase, double *, int deficient)
{
    return mnCb(x, 0, phase, 0, f, f, j, deficient);
}

using Driver = std::function<int(Problem &, const double *x0, double *x)>;

struct NamedDriver {
    const char *name;
    Driver run;
};

std::vector<NamedDriver> squareDrivers()
{
    return {
        {"modal",
         [](Problem &, const double *x0, double *x) { return newton_solve_modal(2, x0, 0, modalCb, nullptr, x); }},
        {"solve_n",
         [](Problem &, const double *x0, double *x) {
             x[0] = x0[0], x[1] = x0[1];
             return newton_solve_n(2, nCb, 3, 50, x);
         }},
        {"solve",
         [](Problem &, const double *x0, double *x) {
             x[0] = x0[0], x[1] = x0[1];
             return newton_solve(2, nCb, 50, x);
         }},
        {"mn orth",
         [](Problem &, const double *x0, double *x) { return newton_mn_orth(2, 2, x0, 0, mnCb, nullptr, x); }},
        {"mn svd", [](Problem &, const double *x0, double *x) { return newton_mn_svd(2, 2, x0, 0, mnCb, nullptr, x); }},
        {"mn fast svd",
         [](Problem &, const double *x0, double *x) { return newton_mn_fast_svd(2, 2, x0, 0, mnCb, nullptr, x); }},
        {"quad", [](Problem &, const double *x0, double *x) { return newton_quad(2, x0, 0, quadCb, nullptr, x, 0); }},
    };
}

TEST(NewtonDrivers, LineAndCircleFromTwoStarts)
{
    const double starts[2][2] = {{5, 0}, {0, 5}}, roots[2][2] = {{4, -3}, {-3, 4}};
    for (const NamedDriver &d : squareDrivers())
        for (int s = 0; s < 2; s++) {
            Problem p;
            p.eval = lineCircle;
            g_problem = &p;
            double x[2];
            EXPECT_EQ(d.run(p, starts[s], x), 0) << d.name;
            EXPECT_NEAR(x[0], roots[s][0], 1e-12) << d.name << " start " << s;
            EXPECT_NEAR(x[1], roots[s][1], 1e-12) << d.name << " start " << s;
            EXPECT_GT(p.steps, 2) << d.name;
        }
}

/* 3x - y = 7 and x + 2y = 0: one step from anywhere, the callback
** answering 1 at the step. */
TEST(NewtonDrivers, LinearSystemInOneStep)
{
    for (const NamedDriver &d : squareDrivers()) {
        Problem p;
        p.eval = [](const double *x, int, double *f, double *j) {
            f[0] = 3 * x[0] - x[1] - 7;
            f[1] = x[0] + 2 * x[1];
            j[0] = 3, j[1] = -1, j[2] = 1, j[3] = 2;
        };
        p.onStep = [](const double *, int) { return 1; };
        g_problem = &p;
        const double x0[] = {0.5, -0.25};
        double x[2];
        EXPECT_EQ(d.run(p, x0, x), 0) << d.name;
        EXPECT_EQ(p.steps, 1) << d.name;
        EXPECT_NEAR(x[0], 2, 1e-15) << d.name;
        EXPECT_NEAR(x[1], -1, 1e-15) << d.name;
    }
}

/* A Jacobian singular in both modes: one re-evaluation, then 10. Singular
** in mode 0 only: mode 1 from then on. */
TEST(NewtonDrivers, ModalSingularJacobian)
{
    for (bool alwaysSingular : {true, false}) {
        Problem p;
        p.eval = [alwaysSingular](const double *x, int mode, double *f, double *j) {
            lineCircle(x, mode, f, j);
            if (mode == 0 || alwaysSingular)
                j[2] = j[0], j[3] = j[1];
        };
        g_problem = &p;
        const double x0[] = {5, 0};
        double x[2];
        int iterations = -1;
        int r = newton_solve_modal(2, x0, 0, modalCb, &iterations, x);
        if (alwaysSingular) {
            EXPECT_EQ(r, 10);
            EXPECT_EQ(p.modes, (std::vector<int>{0, 1}));
            EXPECT_EQ(iterations, 0);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_NEAR(x[0], 4, 1e-12);
            ASSERT_GT(p.modes.size(), 3u);
            EXPECT_EQ(p.modes[0], 0);
            for (size_t i = 1; i < p.modes.size(); i++)
                EXPECT_EQ(p.modes[i], 1) << i;
            EXPECT_EQ(iterations, (int)p.modes.size() - 2);
        }
    }
    /* Singular for the other drivers: 10 at once. */
    Problem p;
    p.eval = [](const double *, int, double *f, double *j) {
        f[0] = f[1] = 1;
        j[0] = j[1] = j[2] = j[3] = 1;
    };
    g_problem = &p;
    double x[2] = {0, 0};
    EXPECT_EQ(newton_solve_n(2, nCb, 0, 10, x), 10);
    EXPECT_EQ(p.evaluations, 1);
}

TEST(NewtonDrivers, LimitsAndCallbackCodes)
{
    Problem p;
    p.eval = lineCircle;
    p.onStep = [](const double *, int) { return 0; };
    g_problem = &p;
    /* Converging yet never told so. */
    double x[2];
    const double x0[] = {5, 0};
    int iterations = -1;
    EXPECT_EQ(newton_solve_modal(2, x0, 0, modalCb, &iterations, x), 33);
    EXPECT_EQ(iterations, 29);
    EXPECT_EQ(p.steps, 30);
    p.steps = 0;
    EXPECT_EQ(newton_mn_svd(2, 2, x0, 0, mnCb, &iterations, x), 33);
    EXPECT_EQ(iterations, 100);
    EXPECT_EQ(p.steps, 100);
    p.steps = 0;
    EXPECT_EQ(newton_quad(2, x0, 0, quadCb, &iterations, x, 0), 33);
    EXPECT_EQ(iterations, 100);
    p.steps = 0;
    x[0] = 5, x[1] = 0;
    EXPECT_EQ(newton_solve_n(2, nCb, 0, 7, x), 33);
    EXPECT_EQ(p.steps, 7);

    /* Other codes: returned unchanged, except by newton_solve_n (30). */
    p.evalCode = 77;
    EXPECT_EQ(newton_solve_modal(2, x0, 0, modalCb, nullptr, x), 77);
    EXPECT_EQ(newton_mn_orth(2, 2, x0, 0, mnCb, nullptr, x), 77);
    EXPECT_EQ(newton_quad(2, x0, 0, quadCb, nullptr, x, 0), 77);
    EXPECT_EQ(newton_solve_n(2, nCb, 0, 7, x), 30);
    p.evalCode = 0;
    p.onStep = [](const double *, int) { return 5; };
    EXPECT_EQ(newton_solve_modal(2, x0, 0, modalCb, nullptr, x), 5);
    EXPECT_EQ(newton_mn_fast_svd(2, 2, x0, 0, mnCb, nullptr, x), 5);
    x[0] = 5, x[1] = 0;
    EXPECT_EQ(newton_solve_n(2, nCb, 0, 7, x), 30);
    EXPECT_EQ(x[1], -4) << "x holds the last iterate";
    EXPECT_EQ(newton_mn(2, 2, x0, 0, mnCb, nullptr, x, 3), 13);
}

/* Two equations in three unknowns. Independent: minimum-norm steps, the
** first landing on the exact minimum-norm solution. Dependent: the flag and
** 10 at convergence. */
TEST(NewtonDrivers, UnderdeterminedSystems)
{
    std::vector<std::vector<double>> cases = {{1, 2, -1, 3, 0, 4, 5, -2}, {2, -1, 1, 4, -2, 2, 3, 6}};
    std::string script =
        numtest::rationalPrelude() +
        "for v in rows():\n"
        "    a = take(v, 2, 3); b = [Fraction(x) for x in v]\n"
        "    g = [[sum(p*q for p, q in zip(r, s)) for s in a] for r in a]\n"
        "    y = solve(g, b)\n"
        "    print('dependent') if y is None else out([y[0]*a[0][j] + y[1]*a[1][j] for j in range(3)])\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    ASSERT_EQ(out.size(), 2u);
    for (int type = 0; type < 3; type++)
        for (int c = 0; c < 2; c++) {
            const std::vector<double> &k = cases[c];
            const bool dependent = c == 1;
            Problem p;
            p.m = 2, p.n = 3;
            p.eval = [&k](const double *x, int, double *f, double *j) {
                for (int i = 0; i < 2; i++) {
                    f[i] = k[i * 3] * x[0] + k[i * 3 + 1] * x[1] + k[i * 3 + 2] * x[2] - k[6 + i];
                    for (int q = 0; q < 3; q++)
                        j[i * 3 + q] = k[i * 3 + q];
                }
            };
            g_problem = &p;
            const double x0[] = {0, 0, 0};
            double x[3];
            int r = newton_mn(2, 3, x0, 0, mnCb, nullptr, x, type);
            EXPECT_EQ(r, dependent ? 10 : 0) << "type " << type;
            ASSERT_FALSE(p.deficients.empty());
            EXPECT_EQ(p.deficients.back() != 0, dependent) << "type " << type;
            if (!dependent) {
                std::vector<std::string> w = numtest::words(out[0]);
                ASSERT_EQ(w.size(), 3u);
                /* One step to the minimum-norm solution, one to confirm it. */
                EXPECT_EQ(p.steps, 2) << "type " << type;
                for (int q = 0; q < 3; q++)
                    EXPECT_NEAR(x[q], numtest::unhex(w[q]), 1e-13) << "type " << type;
            } else {
                double f[2], j[6];
                p.eval(x, 0, f, j);
                EXPECT_NEAR(f[0], 0, 1e-12) << "type " << type;
            }
        }
    /* Nonlinear: a sphere and a plane. */
    for (int type = 0; type < 3; type++) {
        Problem p;
        p.m = 2, p.n = 3;
        p.eval = [](const double *x, int, double *f, double *j) {
            f[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - 25;
            f[1] = x[0] + x[1] + x[2] - 1;
            for (int q = 0; q < 3; q++)
                j[q] = 2 * x[q], j[3 + q] = 1;
        };
        g_problem = &p;
        const double x0[] = {4, 1, -2};
        double x[3], f[2], j[6];
        EXPECT_EQ(newton_mn(2, 3, x0, 0, mnCb, nullptr, x, type), 0) << type;
        p.eval(x, 0, f, j);
        EXPECT_NEAR(f[0], 0, 1e-12) << type;
        EXPECT_NEAR(f[1], 0, 1e-12) << type;
    }
}

/* The quadratic request: the circle is equation 1 with second derivatives
** -I (F(x - d) = F - J d + d.d), so the first step lands on one
** intersection and q leads to the other. */
struct QuadRun {
    int request = 1;
    bool singularLine = false;
    std::vector<int> variables, requestsAtStep;
    std::vector<double> q; /* the first step's */
    int deficient = -1;
};
QuadRun *g_quad;

int quadRequestCb(double *x, int, int, double *f, double *j, int *block, double *h, int phase, double *q, int deficient)
{
    QuadRun &run = *g_quad;
    if (phase == 1) {
        lineCircle(x, 0, f, j);
        if (run.singularLine)
            j[0] = j[1] = 0;
        run.variables.push_back(block[2]);
        block[0] = run.request;
        block[1] = 1;
        block[2] = 0; /* the driver resets it before the next evaluation */
        for (int i = 0; i < 4; i++)
            h[i] = i % 3 == 0 ? -1 : 0;
        return 0;
    }
    run.requestsAtStep.push_back(block[0]);
    if (q && run.q.empty())
        run.q.assign(q, q + 2);
    run.deficient = deficient;
    return std::hypot(f[0], f[1]) < 1e-13 ? 1 : 0;
}

TEST(NewtonDrivers, QuadraticRequest)
{
    QuadRun run;
    g_quad = &run;
    const double x0[] = {5, 0};
    double x[2];
    int iterations = -1;
    EXPECT_EQ(newton_quad_flags(2, x0, 0, quadRequestCb, &iterations, x, 1, 0), 0);
    ASSERT_EQ(run.q.size(), 2u);
    const double other[] = {x0[0] - run.q[0], x0[1] - run.q[1]};
    /* Both intersections, in either order. */
    const bool first = std::fabs(x[0] - 4) < 1e-12;
    EXPECT_NEAR(x[0], first ? 4 : -3, 1e-12);
    EXPECT_NEAR(x[1], first ? -3 : 4, 1e-12);
    EXPECT_NEAR(other[0], first ? -3 : 4, 1e-12);
    EXPECT_NEAR(other[1], first ? 4 : -3, 1e-12);
    EXPECT_EQ(run.deficient, 0);
    /* The first step lands; the second confirms it. */
    EXPECT_EQ(run.variables, (std::vector<int>{-1, -1}));
    EXPECT_EQ(run.requestsAtStep, (std::vector<int>{1, 1}));
    EXPECT_EQ(iterations, 1);

    QuadRun bad;
    bad.request = 2;
    g_quad = &bad;
    EXPECT_EQ(newton_quad_flags(2, x0, 0, quadRequestCb, nullptr, x, 1, 0), 13);

    /* A line equation without a usable column: the solver declines, the
    ** request is cleared and the pseudo-inverse step is taken. */
    QuadRun declined;
    declined.singularLine = true;
    g_quad = &declined;
    const double off[] = {6, 1};
    EXPECT_EQ(newton_quad_flags(2, off, 0, quadRequestCb, nullptr, x, 1, 0), 10);
    ASSERT_GT(declined.requestsAtStep.size(), 2u);
    EXPECT_EQ(declined.requestsAtStep, std::vector<int>(declined.requestsAtStep.size(), 0));
    EXPECT_TRUE(declined.q.empty());
    EXPECT_EQ(declined.deficient, 1);
    EXPECT_NEAR(x[0] * x[0] + x[1] * x[1], 25, 1e-12) << "the circle alone is solved";
}

} // namespace
