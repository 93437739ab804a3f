/*
** Roots of callbacks, predicate intervals, adaptive sampling, the real roots
** of polynomials to degree four and x sin t + y cos t = c; refined roots
** against an exact bisection in rational arithmetic.
*/
#include "numerics/numrootfind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "numerics/numdefs.h"
#include "numerics/numsampling.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

using numtest::doubleRows;
using numtest::pythonOver;
using numtest::pythonPrelude;

/* A function for the root finders: f, and an optional answer to the
** convergence query (default: accept once the step is below 1e-15 of x). */
struct Fn {
    std::function<double(double)> f;
    // Compared with the count before it is incremented, so 0 fails the first evaluation and 1 the
    // second. The count never equals -1, which disables the failure.
    int failAt = -1;             /* the evaluation count that answers 77 */
    double failAbove = INFINITY; /* and where it answers 77 */
    int calls = 0;

    // One callback plays two roles, chosen by mode. As a query it judges the step, returning 0 to
    // accept and 1 to go on; otherwise it stores f(x) and returns 0, or 77 to simulate an error
    // without touching value.
    static int call(double x, double *value, int mode, void *user, double step, int)
    {
        Fn *fn = (Fn *)user;
        // The bound is relative above 1 and absolute below: 4e-15 at x = 4, but 1e-15 at x = 0.3.
        // A purely relative bound would shrink to nothing near a root at zero. Queries return
        // before the counter, so calls counts evaluations only.
        if (mode == ROOT_EVAL_QUERY)
            return std::fabs(step) <= 1e-15 * std::max(1.0, std::fabs(x)) ? 0 : 1;
        // The increment stands on the left of the || so that it happens on each evaluation,
        // including those refused by failAbove.
        if (fn->calls++ == fn->failAt || x > fn->failAbove)
            return 77;
        *value = fn->f(x);
        return 0;
    }
};

// Owns the two arrays that the finder allocates and frees them when the test case ends. Keep it in
// one place: a copy would hold the same pointers and free them a second time.
struct Lists {
    double *roots = nullptr;
    int *rising = nullptr;
    ~Lists()
    {
        xar_free(&roots);
        xar_free(&rising);
    }
    // Copies the array into a vector, so that sizes and contents can be compared with the table.
    std::vector<double> r() const { return std::vector<double>(roots, roots + xar_count(&roots)); }
    std::vector<int> up() const { return std::vector<int>(rising, rising + xar_count(&rising)); }
};

// Checks the roots found cell by cell, their direction flags, and the refusal of unusable steps.
TEST(FindSignChangeRoots, EdgeTable)
{
    struct Case {
        const char *name;
        std::function<double(double)> f;
        double lo, hi, step;
        int status;
        std::vector<double> roots;
        std::vector<int> rising;
    };
    // In the first row the samples 0.25 and 0.5 give -0.05 and 0.2, so that cell holds the root. A
    // root on the sample 0.5 belongs to the cells on both sides and is reported twice. The cubic
    // rises through -1.25, falls through 0.1 and rises through 2.2, hence the flags 1, 0, 1. A
    // step of 1e-300 over a width of 2 would need about 2e300 samples.
    const Case cases[] = {
        {"rising", [](double x) { return x - 0.3; }, 0, 1, 0.25, 0, {0.3}, {1}},
        {"falling", [](double x) { return 0.3 - x; }, 0, 1, 0.25, 0, {0.3}, {0}},
        {"root at a sample, in both cells", [](double x) { return x - 0.5; }, 0, 1, 0.25, 0, {0.5, 0.5}, {1, 1}},
        {"no change", [](double x) { return x * x + 1; }, -1, 1, 0.1, 0, {}, {}},
        {"three roots",
         [](double x) { return (x + 1.25) * (x - 0.1) * (x - 2.2); },
         -2,
         3,
         0.3,
         0,
         {-1.25, 0.1, 2.2},
         {1, 0, 1}},
        {"zero step", [](double x) { return x; }, -1, 1, 0.0, NUM_BAD_INPUT, {}, {}},
        {"NaN step", [](double x) { return x; }, -1, 1, NAN, NUM_BAD_INPUT, {}, {}},
        {"too many samples", [](double x) { return x; }, -1, 1, 1e-300, NUM_BAD_INPUT, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fn fn{c.f};
        Lists l;
        EXPECT_EQ(find_sign_change_roots(&Fn::call, &fn, c.lo, c.hi, c.step, &l.roots, &l.rising), c.status);
        std::vector<double> got = l.r();
        // The sizes must agree before the loop indexes both vectors with the same i.
        ASSERT_EQ(got.size(), c.roots.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_NEAR(got[i], c.roots[i], 1e-12);
        EXPECT_EQ(l.up(), c.rising);
        if (c.status == NUM_BAD_INPUT) {
            // A bad step has to be refused before the first evaluation.
            EXPECT_EQ(fn.calls, 0);
        }
    }
}

// An error in the middle of the scan must return the callback's own code and leave the roots
// already found in the list. It also shows that the direction list may be null.
TEST(FindSignChangeRoots, CallbackErrorKeepsEarlierRoots)
{
    Fn fn{[](double x) { return std::sin(x); }};
    // With samples every 0.5 from 0.5, sin changes sign between 3.0 and 3.5. The sample at 5.0
    // still passes, and the one at 5.5 answers 77.
    fn.failAbove = 5.0; /* after the root at pi, before the one at 2 pi */
    Lists l;
    EXPECT_EQ(find_sign_change_roots(&Fn::call, &fn, 0.5, 7.0, 0.5, &l.roots, nullptr), 77);
    ASSERT_EQ(l.r().size(), 1u);
    EXPECT_NEAR(l.r()[0], M_PI, 1e-14);
}

// Pins both the status and the value left in root for each way a refinement can end.
TEST(RefineBracketedRoot, EdgesAndCodes)
{
    double root = -1;
    Fn same{[](double x) { return x * x + 1; }};
    // x^2 + 1 is positive at both ends, so there is no bracket; root then receives the lower end.
    EXPECT_EQ(refine_bracketed_root(&Fn::call, &root, 0.5, 2.0, &same), NUM_ZERO_PIVOT);
    EXPECT_EQ(root, 0.5);
    Fn atEnd{[](double x) { return x - 2.0; }};
    // The function vanishes exactly at the upper end, which must come back unrounded.
    EXPECT_EQ(refine_bracketed_root(&Fn::call, &root, 0.5, 2.0, &atEnd), 0);
    EXPECT_EQ(root, 2.0);
    Fn failing{[](double x) { return x - 1.0; }};
    // The second evaluation fails. Since root still holds 2.0 from the case before, reading 0.5
    // afterwards proves that the lower end was written.
    failing.failAt = 1;
    EXPECT_EQ(refine_bracketed_root(&Fn::call, &root, 0.5, 2.0, &failing), 77);
    EXPECT_EQ(root, 0.5);
    /* A query that never accepts runs out of steps. */
    auto never = [](double x, double *value, int mode, void *, double, int) {
        if (mode == ROOT_EVAL_QUERY)
            return 1;
        *value = std::cbrt(x - 0.3);
        return 0;
    };
    // Running out of steps is reported, yet root must still carry a usable estimate. Here the cube
    // root has a vertical tangent at 0.3, and the check allows 1e-6.
    EXPECT_EQ(refine_bracketed_root(never, &root, 0.0, 1.0, nullptr), NUM_ITERATION_LIMIT);
    EXPECT_NEAR(root, 0.3, 1e-6);
}

/* cos x - x and integer polynomials, against roots found by bisection in
** rational arithmetic (the polynomials) and to 1e-300 (cos x - x). */
TEST(RefineBracketedRoot, AgainstExactBisection)
{
    // Coefficients run from the highest power down, so {1, 0, -2} is x^2 - 2. It appears twice
    // because its brackets below pick out the roots near 1.414 and -1.414.
    const std::vector<std::vector<double>> polys = {
        {1, 0, -2},          {1, 0, -2},        {1, -3, 1, 1}, {2, 0, -7, 3, -1},
        {1, 0, 0, 0, 0, -3}, {-1, 4, 0, -5, 1}, {1, 1, -1},    {3, -1, -5, 1, 2},
    };
    /* Brackets with one sign change each. */
    const std::vector<std::vector<double>> brackets = {{1, 2},   {-2, -1},   {-0.9, 0}, {-2.5, -2},
                                                       {1, 1.5}, {0.1, 0.5}, {0, 1},    {-1.2, -0.8}};
    std::vector<std::vector<double>> cases;
    // Each row sent to Python is lo, hi and then the coefficients, so row lengths differ with the
    // degree. The script relies on this layout.
    for (size_t i = 0; i < polys.size(); i++) {
        std::vector<double> row = brackets[i];
        row.insert(row.end(), polys[i].begin(), polys[i].end());
        cases.push_back(row);
    }
    // Fractions represent the doubles exactly, so no sign test suffers from rounding. After 200
    // halvings a bracket at most 1 wide is under 1e-60, and only the final conversion to a double
    // rounds. The hex form carries that double across without loss.
    std::vector<std::string> out = pythonOver(std::string(pythonPrelude()) + R"(
def ev(c, x):
    v = Fraction(0)
    for a in c: v = v * x + a
    return v
for row in rows():
    lo, hi = Fraction(row[0]), Fraction(row[1]); c = [Fraction(x) for x in row[2:]]
    flo = ev(c, lo)
    for _ in range(200):
        mid = (lo + hi) / 2
        if (ev(c, mid) > 0) == (flo > 0): lo = mid
        else: hi = mid
    print(float(lo).hex())
)",
                                              cases);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < polys.size(); i++) {
        std::vector<double> c = polys[i];
        // The same Horner scheme as in the script, but in doubles, so the comparison measures the
        // refiner together with ordinary evaluation error.
        Fn fn{[c](double x) {
            double v = 0;
            for (double a : c)
                v = v * x + a;
            return v;
        }};
        double root = 0;
        int status = refine_bracketed_root(&Fn::call, &root, brackets[i][0], brackets[i][1], &fn);
        EXPECT_EQ(status, 0) << i;
        EXPECT_NEAR(root, numtest::unhex(out[i]), 1e-12) << i;
    }
    // cos x - x is 1 at 0 and about -0.46 at 1, so the interval brackets its root.
    Fn dottie{[](double x) { return std::cos(x) - x; }};
    double root = 0;
    ASSERT_EQ(refine_bracketed_root(&Fn::call, &root, 0.0, 1.0, &dottie), 0);
    EXPECT_NEAR(root, 0.7390851332151607, 1e-12);
}

// A predicate that is true on the closed interval from lo to hi and false elsewhere.
struct Window {
    double lo, hi;
    int calls = 0;
    static int holds(double x, void *user)
    {
        Window *w = (Window *)user;
        w->calls++;
        return x >= w->lo && x <= w->hi;
    }
};

TEST(FindPredicateInterval, EdgeTable)
{
    // wlo and whi bound the region where the predicate is true; lo and hi are the expected
    // results, and within is how far inside them a computed bound may fall.
    struct Case {
        double wlo, whi, tol;
        int status;
        double lo, hi, within;
    };
    // The halvings stop at 17 even when tol asks for more: 0.5 / 2^17 is about 3.8e-6, far above
    // 1e-12. In the third row 0.5 is false and 0.25 true, which leaves 0.75 to halve towards b.
    // The last window contains 1/64, so its NUM_EMPTY also means that this point is not sampled.
    const Case cases[] = {
        {0.4, 0.6, 1e-12, 0, 0.4, 0.6, 0.5 / (1 << 17)}, /* 17 halvings from the sample 0.5 */
        {0.4, 0.6, 1e-3, 0, 0.4, 0.6, 1e-3},
        {-1, 0.3, 1e-9, 0, 0.0, 0.3, 0.75 / (1 << 17)},     /* true at a: a is the bound */
        {0.1, 0.13, 1e-9, 0, 0.1, 0.13, 0.875 / (1 << 17)}, /* first met at 1/8 */
        {0.01, 0.02, 1e-9, NUM_EMPTY, 0, 0, 0},             /* between the finest samples */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.wlo) + " " + std::to_string(c.whi));
        Window w{c.wlo, c.whi};
        double lo = -9, hi = -9;
        ASSERT_EQ(find_predicate_interval(0.0, 1.0, &Window::holds, &w, c.tol, &lo, &hi), c.status);
        if (c.status != 0)
            continue;
        // The checks are one-sided: a computed bound may fall short of the true edge but not pass
        // it, so the predicate holds at both results.
        EXPECT_GE(lo, c.lo);
        EXPECT_LE(lo - c.lo, c.within);
        EXPECT_LE(hi, c.hi);
        EXPECT_LE(c.hi - hi, c.within);
    }
    /* A single true point: both bounds meet there. */
    auto point = [](double x, void *) { return x == 0.5 ? 1 : 0; };
    double lo, hi;
    // A predicate that is true at one point gives no interval of positive width, so the expected
    // status is NUM_EMPTY and not 0. The same holds below when that point is the left end.
    EXPECT_EQ(find_predicate_interval(0.0, 1.0, point, nullptr, 1e-30, &lo, &hi), NUM_EMPTY);
    auto onlyA = [](double x, void *) { return x == 0.0 ? 1 : 0; };
    EXPECT_EQ(find_predicate_interval(0.0, 1.0, onlyA, nullptr, 1e-3, &lo, &hi), NUM_EMPTY);
}

// Leading zeros lower the degree, and the return value counts distinct real roots, with -1 for the
// zero polynomial.
TEST(PolyRealRoots4, DegreeFallbacks)
{
    struct Case {
        const char *name;
        double coef[5];
        int n;
        std::vector<double> roots; /* in the order returned */
    };
    // An empty list means that only the count is checked. x^3 - 8 has one real root, 2, and the
    // slots after it hold the real and imaginary parts of the pair -1 ± i sqrt(3). In the same way
    // x^2 + 4 returns 0 but leaves 0 and 2. A double root counts once.
    const Case cases[] = {
        {"quartic", {1, 0, -5, 0, 4}, 4, {}},
        {"quadratic", {0, 0, 1, -3, 2}, 2, {2, 1}},
        {"cubic, three real", {0, 1, 0, -1, 0}, 3, {}},
        {"cubic, one real", {0, 1, 0, 0, -8}, 1, {2, -1, std::sqrt(3.0)}},
        {"double root", {0, 0, 1, -2, 1}, 1, {1}},
        {"linear", {0, 0, 0, 2, -1}, 1, {0.5}},
        {"complex pair", {0, 0, 1, 0, 4}, 0, {0, 2}},
        {"constant", {0, 0, 0, 0, 3}, 0, {0, 0, 0, 0}},
        {"zero", {0, 0, 0, 0, 0}, -1, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double coef[5], roots[4] = {9, 9, 9, 9};
        // The solver works on a copy because it may change the coefficients it is given.
        std::copy(c.coef, c.coef + 5, coef);
        ASSERT_EQ(poly_real_roots_4(coef, roots), c.n);
        for (size_t i = 0; i < c.roots.size(); i++)
            EXPECT_NEAR(roots[i], c.roots[i], 1e-12) << i;
        // Asks the table and not coef, whose first entry may already have been replaced by the
        // shift.
        if (c.coef[0] == 0.0) {
            EXPECT_EQ(coef[4], 0.0); /* shifted down in place */
        }
    }
}

// Solves x sin t + y cos t = c, whose left side swings between plus and minus sqrt(x^2 + y^2).
TEST(SolveSinCosEquation, Table)
{
    struct Case {
        double x, y, c;
        int n;
        std::vector<double> t;
    };
    const double pi = M_PI;
    // Comparing |c| with that amplitude gives the count. For (3, 4, 2.5) the amplitude is 5, so
    // there are two solutions; for (1, 1, 2) it is 1.414, so there is none; for (1, 0, 1) they are
    // equal and the two solutions merge into one. With x = y = c = 0 every t solves the equation,
    // which is reported as 3.
    const Case cases[] = {
        {1, 0, 1, 1, {pi / 2}}, {1, 0, 0, 2, {0, pi}}, {0, 0, 0, 3, {}},
        {0, 0, 1, 0, {}},       {1, 1, 2, 0, {}},      {0, 2, -2, 1, {pi}},
        {3, 4, 2.5, 2, {}},     {-1, 2, -1.5, 2, {}},  {1, 0, -1, 1, {3 * pi / 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.c));
        double t[2] = {9, 9};
        ASSERT_EQ(solve_sin_cos_equation(c.x, c.y, c.c, t), c.n);
        for (size_t i = 0; i < c.t.size(); i++)
            EXPECT_NEAR(t[i], c.t[i], 1e-12);
        // The value 3 is a code and not a count, and t has room for two entries only, so that case
        // must skip the loop.
        for (int i = 0; i < (c.n == 3 ? 0 : c.n); i++) {
            EXPECT_NEAR(c.x * std::sin(t[i]) + c.y * std::cos(t[i]), c.c, 1e-9);
            EXPECT_GE(t[i], 0.0);
            EXPECT_LT(t[i], 2 * pi);
        }
    }
}

/* Sampling that proposes cell midpoints until cells are narrower than w. */
struct Refiner {
    // Cells at least this wide are split; narrower ones are left alone.
    double w;
    // Collects the samples of all passes, since a later pass carries only the cells that were
    // split.
    std::vector<double> all;
    int evals = 0, wholes = 0, cells2d = 0;

    // The tag is handed through by the sampler, so a tag of 13 makes the evaluation fail without
    // needing any state.
    static int eval(int tag, double, const double *) { return tag == 13 ? 13 : 0; }
    // Called with the complete sample list of a pass, so wholes counts the passes that got beyond
    // evaluation.
    static int whole(void *ctx, int, const double *xs, int nx, const double *, int)
    {
        Refiner *r = (Refiner *)ctx;
        r->wholes++;
        r->all.insert(r->all.end(), xs, xs + nx);
        return 0;
    }
    // Proposes the midpoint of a wide cell and nothing for a narrow one, which is what lets the
    // sampling end. A non-null ny marks a cell of a two-dimensional grid.
    static int cell(void *ctx, int, double x0, double x1, double, double, double **nx, double **ny)
    {
        Refiner *r = (Refiner *)ctx;
        if (ny)
            r->cells2d++;
        if (x1 - x0 >= r->w) {
            double mid = (x0 + x1) / 2;
            xar_alloc_or_append(nx, 1, sizeof(double), 10, &mid);
        }
        return 0;
    }
    /* The next samples: each proposal with its cell's ends. */
    static int next(void *, int, const double *xs, int nx, const double *, int, const double *newX, const double *,
                    double **outX, double **)
    {
        for (int k = 0; k < xar_count(&newX); k++) {
            double m = newX[k];
            // xs must be sorted, with m at or above its first entry and below its last.
            // upper_bound then gives the first sample beyond m: for xs = {0, 0.25, 1} and m =
            // 0.625, i is 2 and the triple is 0.25, 0.625, 1. Neighbouring proposals repeat their
            // shared end, but the resulting zero-width cell is narrower than w and is not split
            // again.
            int i = (int)(std::upper_bound(xs, xs + nx, m) - xs);
            double three[3] = {xs[i - 1], m, xs[i]};
            xar_alloc_or_append(outX, 3, sizeof(double), 10, three);
        }
        return 0;
    }
};

// Starts from cells of unequal width, 0.25 and 0.75, so the wider one decides how many passes are
// needed.
TEST(AdaptiveSampling, MidpointsUntilNarrow)
{
    const double xs[3] = {0.0, 0.25, 1.0};
    Refiner r{0.01, {}};
    ASSERT_EQ(adaptive_sampling(&r, 0, xs, 3, nullptr, 0, &Refiner::eval, &Refiner::whole, &Refiner::cell,
                                &Refiner::next, -1),
              0);
    // The ends of split cells recur from pass to pass, so the collected samples are sorted and
    // made unique before the gaps are measured.
    std::sort(r.all.begin(), r.all.end());
    r.all.erase(std::unique(r.all.begin(), r.all.end()), r.all.end());
    double gap = 0;
    for (size_t i = 1; i < r.all.size(); i++)
        gap = std::max(gap, r.all[i] - r.all[i - 1]);
    EXPECT_LT(gap, 0.01);
    EXPECT_EQ(r.all.front(), 0.0);
    EXPECT_EQ(r.all.back(), 1.0);

    /* Seven passes are needed (0.75 / 2^7 < 0.01): a limit of 3 stops it. */
    Refiner s{0.01, {}};
    EXPECT_EQ(
        adaptive_sampling(&s, 0, xs, 3, nullptr, 0, &Refiner::eval, &Refiner::whole, &Refiner::cell, &Refiner::next, 3),
        NUM_ITERATION_LIMIT);
    // A limit of 3 allows the initial samples and three refinements, so the whole-pass callback
    // runs four times.
    EXPECT_EQ(s.wholes, 4);
    /* A callback's code ends the run. */
    Refiner t{0.01, {}};
    EXPECT_EQ(adaptive_sampling(&t, 13, xs, 3, nullptr, 0, &Refiner::eval, &Refiner::whole, &Refiner::cell,
                                &Refiner::next, -1),
              13);
    // The error comes from the evaluation, which precedes the whole-pass callback, so that one
    // must not have run.
    EXPECT_EQ(t.wholes, 0);
}

// Runs a single pass over a grid of 3 by 4 samples, which has 2 * 3 cells.
TEST(AdaptiveSampling, TwoDimensionalPass)
{
    const double xs[3] = {0.0, 0.5, 1.0}, ys[4] = {0.0, 1.0, 2.0, 3.0};
    // The x cells are 0.5 wide, less than 0.6, so no midpoint is proposed and outX stays empty.
    Refiner r{0.6, {}};
    double *outX = nullptr, *outY = nullptr;
    ASSERT_EQ(adaptive_sampling_pass(&r, 0, xs, 3, ys, 4, &Refiner::eval, &Refiner::whole, &Refiner::cell,
                                     &Refiner::next, &outX, &outY),
              0);
    EXPECT_EQ(r.cells2d, 2 * 3);
    EXPECT_EQ(xar_count(&outX), 0);
    xar_free(&outX);
    xar_free(&outY);
    // A missing evaluation callback must be refused as bad input.
    EXPECT_EQ(adaptive_sampling_pass(&r, 0, xs, 3, ys, 4, nullptr, &Refiner::whole, &Refiner::cell, &Refiner::next,
                                     &outX, &outY),
              NUM_BAD_INPUT);
}

} // namespace
