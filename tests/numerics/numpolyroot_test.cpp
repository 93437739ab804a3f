/*
** Polynomial roots: the Newton solver against polynomials expanded exactly
** in Python from chosen roots, the cubic and quartic closed forms against
** exact discriminants and chosen roots, the bracketed cubic, and the
** mode-driven cross-check and console dialogues in child processes.
*/
#include "numerics/numpolyroot.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/numerics/numerics_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

using numtest::doubleRows;
using numtest::pythonOver;
using numtest::pythonPrelude;
using std::complex;

/* |P(z)| against sum |a_i| |z|^i, for a lowest first. */
double relativeResidual(const std::vector<double> &a, complex<double> z)
{
    complex<double> v = 0.0;
    double scale = 0.0;
    for (size_t i = a.size(); i-- > 0;) {
        v = v * z + a[i];
        scale = scale * std::abs(z) + std::fabs(a[i]);
    }
    return std::abs(v) / scale;
}

/* Each expected root paired with the nearest unused computed one. */
void expectSameRoots(const std::vector<complex<double>> &want, const std::vector<complex<double>> &got, double rel)
{
    ASSERT_EQ(want.size(), got.size());
    std::vector<bool> used(got.size());
    for (const complex<double> &w : want) {
        size_t best = got.size();
        for (size_t j = 0; j < got.size(); j++)
            if (!used[j] && (best == got.size() || std::abs(got[j] - w) < std::abs(got[best] - w)))
                best = j;
        used[best] = true;
        EXPECT_LE(std::abs(got[best] - w), rel * std::max(1.0, std::abs(w))) << w << " got " << got[best];
    }
}

std::vector<complex<double>> solveAll(const std::vector<double> &a)
{
    int n = (int)a.size() - 1;
    std::vector<double> w(n + 1), re(n), im(n);
    int status = poly_root_cmplx(a.data(), w.data(), n, re.data(), im.data());
    EXPECT_EQ(status, 0) << "degree " << n;
    std::vector<complex<double>> z;
    for (int i = 0; i < n; i++)
        z.emplace_back(re[i], im[i]);
    return z;
}

/* Degrees 1 .. 36: roots with rational parts, at most three real ones and
** conjugate pairs spread round circles near the unit one, expanded exactly;
** each line gives the degree, the coefficients (lowest first) and the
** roots' real and imaginary parts. */
const char *kExpandScript = R"(
import random
def expand(roots):
    c = [Fraction(1)]
    for (re, im) in roots:
        if im == 0:
            f = [-re, Fraction(1)]
        else:
            f = [re * re + im * im, -2 * re, Fraction(1)]
        out = [Fraction(0)] * (len(c) + len(f) - 1)
        for i, x in enumerate(c):
            for j, y in enumerate(f):
                out[i + j] += x * y
        c = out
    return c
for row in rows():
    n = int(row[0]); rng = random.Random(int(row[1]))
    reals = n % 2 + (2 if n >= 4 and rng.random() < 0.5 else 0)
    roots = []
    for k in range(reals):
        r = Fraction(round((0.7 + 0.3 * k) * 1000), 1000) * (1 if k % 2 == 0 else -1)
        roots.append((r, Fraction(0)))
    pairs = (n - reals) // 2
    for j in range(pairs):
        t = math.pi * (j + 0.5) / pairs + rng.uniform(-0.1, 0.1) / pairs
        rad = 0.9 + 0.2 * rng.random()
        roots.append((Fraction(round(rad * math.cos(t) * 1000), 1000), Fraction(round(rad * math.sin(t) * 1000), 1000)))
    c = expand(roots)
    zs = []
    for (re, im) in roots:
        zs.append((re, im))
        if im != 0: zs.append((re, -im))
    print(n, *[float(x).hex() for x in c], *[float(re).hex() + ' ' + float(im).hex() for (re, im) in zs])
)";

TEST(PolyRootCmplx, RootsOfExactExpansionsUpToDegree36)
{
    std::vector<std::vector<double>> cases;
    for (int n = 1; n <= POLY_ROOT_MAX_DEGREE; n++)
        cases.push_back({(double)n, (double)(1000 + n)});
    std::vector<std::vector<double>> rows = doubleRows(pythonOver(std::string(pythonPrelude()) + kExpandScript, cases));
    for (const std::vector<double> &row : rows) {
        int n = (int)row[0];
        SCOPED_TRACE("degree " + std::to_string(n));
        ASSERT_EQ(row.size(), (size_t)(1 + (n + 1) + 2 * n));
        std::vector<double> a(row.begin() + 1, row.begin() + 2 + n);
        std::vector<complex<double>> want;
        for (int i = 0; i < n; i++)
            want.emplace_back(row[2 + n + 2 * i], row[3 + n + 2 * i]);
        std::vector<complex<double>> got = solveAll(a);
        expectSameRoots(want, got, 1e-6);
        for (const complex<double> &z : got)
            EXPECT_LT(relativeResidual(a, z), 1e-9) << z;
    }
}

TEST(PolyRootCmplx, StatusCodesAndSmallCases)
{
    double w[40], re[40], im[40];
    std::vector<double> zeroLead(38, 1.0);
    zeroLead[37] = 0.0;
    EXPECT_EQ(poly_root_cmplx(zeroLead.data(), w, 37, re, im), POLY_ROOT_ZERO_LEADING);
    double constantZero[1] = {0.0}, constant[1] = {2.0};
    EXPECT_EQ(poly_root_cmplx(constantZero, w, 0, re, im), POLY_ROOT_ZERO_LEADING);
    EXPECT_EQ(poly_root_cmplx(constant, w, 0, re, im), POLY_ROOT_LOW_DEGREE);
    EXPECT_EQ(poly_root_cmplx(constant, w, -1, re, im), POLY_ROOT_LOW_DEGREE);
    std::vector<double> high(38, 1.0);
    EXPECT_EQ(poly_root_cmplx(high.data(), w, 37, re, im), POLY_ROOT_HIGH_DEGREE);

    double xx1[3] = {1.0, 0.0, 1.0};
    ASSERT_EQ(poly_root_cmplx(xx1, w, 2, re, im), 0);
    EXPECT_NEAR(re[0], 0.0, 1e-12);
    EXPECT_NEAR(re[1], 0.0, 1e-12);
    EXPECT_NEAR(std::fabs(im[0]), 1.0, 1e-12);
    EXPECT_EQ(im[1], -im[0]);

    /* x^2 (x - 1): the zero roots come first, and the input is untouched. */
    double a[4] = {0.0, 0.0, -1.0, 1.0};
    ASSERT_EQ(poly_root_cmplx(a, w, 3, re, im), 0);
    EXPECT_EQ(re[0], 0.0);
    EXPECT_EQ(re[1], 0.0);
    EXPECT_NEAR(re[2], 1.0, 1e-12);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(a[2], -1.0);

    /* A NaN coefficient converges from no starting point. */
    double bad[3] = {1.0, NAN, 1.0};
    EXPECT_EQ(poly_root_cmplx(bad, w, 2, re, im), POLY_ROOT_NO_CONVERGENCE);
}

TEST(PolyRootCmplx, StartingPoints)
{
    const double want[5][2] = {{-0.1000101, -0.0500101},
                               {0.500101, 1.000101},
                               {-10.00101, -5.00101},
                               {50.0101, 100.0101},
                               {-1000.101, -500.101}};
    for (int k = 0; k < 5; k++) {
        double x, y;
        poly_root_start_point(k, &x, &y);
        EXPECT_NEAR(x, want[k][0], 1e-15 * std::fabs(want[k][0])) << k;
        EXPECT_NEAR(y, want[k][1], 1e-15 * std::fabs(want[k][1])) << k;
    }
}

TEST(PolyEval, HornerAndComplex)
{
    const double c[4] = {2.0, -3.0, 0.5, 7.0}; /* 2x^3 - 3x^2 + x/2 + 7 */
    EXPECT_EQ(poly_eval(3, c, 2.0), 2.0 * 8 - 3.0 * 4 + 1.0 + 7.0);
    EXPECT_EQ(poly_eval(0, c, 5.0), 2.0);
    EXPECT_EQ(poly_eval(-1, c, 5.0), 0.0);
    complex<double> z(0.75, -1.25), p = 0.0, d = 0.0;
    for (int i = 0; i <= 3; i++) {
        d = d * z + p;
        p = p * z + c[i];
    }
    double pr, pi, dr, di;
    poly_eval_complex(z.real(), z.imag(), 3, c, &pr, &pi, &dr, &di);
    EXPECT_NEAR(pr, p.real(), 1e-13);
    EXPECT_NEAR(pi, p.imag(), 1e-13);
    EXPECT_NEAR(dr, d.real(), 1e-13);
    EXPECT_NEAR(di, -d.imag(), 1e-13);
}

TEST(ComplexHelpers, SqrtAndHyperbolic)
{
    const double cases[][2] = {{4.0, 0.0},  {-4.0, 0.0},  {0.0, 2.0},   {0.0, -2.0},   {3.0, 4.0},
                               {-3.0, 4.0}, {-3.0, -4.0}, {1e-3, -7.0}, {1e-12, 1e-12}};
    for (const auto &c : cases) {
        double re, im;
        complex_sqrt(c[0], c[1], &re, &im);
        complex<double> want = std::sqrt(complex<double>(c[0], c[1]));
        if (std::fabs(c[0]) < 1e-9 && std::fabs(c[1]) < 1e-9)
            want = 0.0;
        EXPECT_NEAR(re, want.real(), 1e-14 * std::max(1.0, std::abs(want))) << c[0] << " " << c[1];
        EXPECT_NEAR(im, want.imag(), 1e-14 * std::max(1.0, std::abs(want))) << c[0] << " " << c[1];
    }
    for (double x : {-3.0, -0.5, 0.0, 0.25, 2.0, 10.0}) {
        double s, c;
        sinh_cosh(x, &s, &c);
        EXPECT_NEAR(s, std::sinh(x), 1e-14 * std::cosh(x));
        EXPECT_NEAR(c, std::cosh(x), 1e-14 * std::cosh(x));
        sin_cos(x, &s, &c);
        EXPECT_EQ(s, std::sin(x));
        EXPECT_EQ(c, std::cos(x));
        EXPECT_NEAR(asinh_value(x), std::asinh(x), 1e-14 * std::max(1.0, std::fabs(x)));
    }
    EXPECT_NEAR(acosh_value(3.0), std::acosh(3.0), 1e-15);
    EXPECT_EQ(acosh_value(0.5), std::log(0.5));
}

struct CubicCase {
    const char *name;
    double c[4];
    int status;
    double r[3];
};

TEST(CubicRoots, EdgeTable)
{
    const double s3 = std::sqrt(3.0);
    const CubicCase cases[] = {
        {"x^3 - 8", {1, 0, 0, -8}, 1, {2, -1, s3}},      {"x^3 - 3x", {1, 0, -3, 0}, 0, {-s3, 0, s3}},
        {"(x - 1)^3", {1, -3, 3, -1}, 0, {1, 1, 1}},     {"2(x - 1)(x - 2)(x + 3)", {2, 0, -14, 12}, 0, {-3, 1, 2}},
        {"x^3 + x (p > 0)", {1, 0, 1, 0}, 1, {0, 0, 1}}, {"(x - 2)(x^2 + 1) shifted", {1, -2, 1, -2}, 1, {2, 0, 1}},
        {"not a cubic", {1e-10, 1, 1, 1}, 2, {0, 0, 0}},
    };
    for (const CubicCase &c : cases) {
        SCOPED_TRACE(c.name);
        double r[3] = {0, 0, 0};
        ASSERT_EQ(cubic_roots(c.c, r), c.status);
        if (c.status == 2)
            continue;
        std::vector<double> got(r, r + 3), want(c.r, c.r + 3);
        if (c.status == 0) {
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
        }
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(got[i], want[i], 1e-12) << i;
    }
}

/* Random cubics: the status follows the sign of the discriminant computed
** exactly, and every root satisfies the cubic. */
TEST(CubicRoots, RandomAgainstExactDiscriminant)
{
    std::mt19937_64 rng(101);
    std::vector<std::vector<double>> cases = numtest::uniformRows(rng, 300, 4, -10.0, 10.0);
    std::vector<std::string> out = pythonOver(std::string(pythonPrelude()) + R"(
for row in rows():
    a, b, c, d = [Fraction(x) for x in row]
    disc = 18*a*b*c*d - 4*b**3*d + b*b*c*c - 4*a*c**3 - 27*a*a*d*d
    print(1 if disc > 0 else (-1 if disc < 0 else 0))
)",
                                              cases);
    ASSERT_EQ(out.size(), cases.size());
    int ones = 0;
    for (size_t k = 0; k < cases.size(); k++) {
        const std::vector<double> &c = cases[k];
        std::vector<double> low = {c[3], c[2], c[1], c[0]};
        bool threeReal = out[k] == "1";
        for (int which = 0; which < 2; which++) {
            double r[3];
            int status = which == 0 ? cubic_roots(c.data(), r) : solve_poly_3(c.data(), r);
            SCOPED_TRACE(std::to_string(k) + (which ? " solve_poly_3" : " cubic_roots"));
            ASSERT_EQ(status, threeReal ? 0 : 1);
            ones += !threeReal;
            EXPECT_LT(relativeResidual(low, r[0]), 1e-10);
            if (threeReal) {
                EXPECT_LT(relativeResidual(low, r[1]), 1e-10);
                EXPECT_LT(relativeResidual(low, r[2]), 1e-10);
            } else {
                EXPECT_GE(r[2], 0.0);
                EXPECT_LT(relativeResidual(low, complex<double>(r[1], r[2])), 1e-10);
            }
        }
    }
    EXPECT_GT(ones, 30);
    EXPECT_LT(ones, 570);
}

TEST(SolvePoly3, PartCasesAndFailures)
{
    double r[3] = {7, 7, 7};
    const double triple[4] = {2, -6, 6, -2};
    ASSERT_EQ(solve_poly_3(triple, r), 0);
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(r[1], 1.0);
    EXPECT_EQ(r[2], 1.0);

    const double x3x[4] = {1, 0, -1, 0};
    int status = solve_poly_3(x3x, r);
    EXPECT_TRUE(status == 0 || status == 33) << status;
    std::vector<double> got(r, r + 3);
    std::sort(got.begin(), got.end());
    EXPECT_NEAR(got[0], -1.0, 1e-12);
    EXPECT_NEAR(got[1], 0.0, 1e-12);
    EXPECT_NEAR(got[2], 1.0, 1e-12);

    /* Newton lands on the exact root 2 and stops there. */
    const double x3m4x[4] = {1, 0, -4, 0};
    ASSERT_EQ(solve_poly_3(x3m4x, r), 0);
    got.assign(r, r + 3);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got[0], -2.0);
    EXPECT_EQ(got[1], 0.0);
    EXPECT_EQ(got[2], 2.0);

    const double notCubic[4] = {0, 1, 2, 3};
    EXPECT_EQ(solve_poly_3(notCubic, r), 2);

    const double withNan[4] = {1, NAN, 2, 3};
    r[0] = r[1] = r[2] = 7;
    EXPECT_EQ(solve_poly_3(withNan, r), 33);
    EXPECT_NE(r[0], 7.0);
    EXPECT_NE(r[1], 7.0);
    EXPECT_NE(r[2], 7.0);
}

/* Quartics from chosen roots whose expansion is exact in doubles. */
TEST(QuarticRealRoots, ChosenRootsAndEdges)
{
    struct Case {
        std::vector<double> real;                     /* the real roots */
        std::vector<std::pair<double, double>> pairs; /* u +- i v */
        double lead;
    };
    const Case cases[] = {
        {{1, -1, 2, -2}, {}, 1},       {{-3, 0.5, 1.5, 2.75}, {}, -2}, {{0.25, 3}, {{1, 1}}, 1},
        {{-1.5, -0.5}, {{2, 0.5}}, 4}, {{}, {{0, 1}, {1, 2}}, 1},      {{}, {{0.5, 0.5}, {-2, 1}}, -3},
        {{1, 1}, {{0, 1}}, 1},
    };
    for (const Case &c : cases) {
        std::vector<double> poly = {c.lead};
        auto times = [&poly](std::vector<double> f) {
            std::vector<double> out(poly.size() + f.size() - 1, 0.0);
            for (size_t i = 0; i < poly.size(); i++)
                for (size_t j = 0; j < f.size(); j++)
                    out[i + j] += poly[i] * f[j];
            poly = out;
        };
        for (double r : c.real)
            times({1.0, -r});
        for (auto [u, v] : c.pairs)
            times({1.0, -2.0 * u, u * u + v * v});
        double roots[4];
        int n = quartic_real_roots(poly.data(), roots);
        ASSERT_EQ(n, (int)c.real.size()) << poly[1] << " " << poly[2] << " " << poly[3] << " " << poly[4];
        std::vector<double> got(roots, roots + n), want = c.real;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        for (int i = 0; i < n; i++)
            EXPECT_NEAR(got[i], want[i], 1e-8);
    }
    const double x4p1[5] = {1, 0, 0, 0, 1}, notQuartic[5] = {1e-11, 1, 0, 0, 0};
    double roots[4];
    EXPECT_EQ(quartic_real_roots(x4p1, roots), 0);
    EXPECT_EQ(quartic_real_roots(notQuartic, roots), -1);
}

/* Runs body in a child whose standard input reads input; answers what it
** wrote to the trace output and its exit code. */
template <typename Body> std::string inChild(const std::string &input, Body body, int *exitCode)
{
    /* The parent opens the redirect file first, so each child appends to it
    ** instead of opening (and truncating) it again. */
    coretest::TraceCapture::path();
    trace_printf("");
    coretest::TraceCapture capture;
    VyrTestDir dir;
    std::string path = dir / "stdin";
    FILE *f = fopen(path.c_str(), "w");
    fputs(input.c_str(), f);
    fclose(f);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        FILE *in = freopen(path.c_str(), "r", stdin);
        int code = in ? body() : 99;
        fflush(nullptr);
        _exit(code);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    *exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return capture.take();
}

std::string g16(double x)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%16.9g", x);
    return buf;
}

TEST(PolyRootConsole, CubicDialogue)
{
    int code = -1;
    std::string out = inChild(
        "1\n1 0 0 -8\n1\n0 1 2 3\n1\n1 0 -3 0\n0\n", [] { return cubic_roots_console(); }, &code);
    EXPECT_EQ(code, 0);
    double r[3];
    const double three[4] = {1, 0, -3, 0};
    ASSERT_EQ(cubic_roots(three, r), 0);
    std::string want = "Continue? : Input coefficients (4 numbers) : x1 = " + g16(2) + "\nx2 = " + g16(-1) + " + i * " +
                       g16(std::sqrt(3.0)) + "\nx3 = " + g16(-1) + " + i * " + g16(-std::sqrt(3.0)) + "\n\n" +
                       "Continue? : Input coefficients (4 numbers) : This is not a qubic euation\n\n" +
                       "Continue? : Input coefficients (4 numbers) : x1 = " + g16(r[0]) + "\nx2 = " + g16(r[1]) +
                       "\nx3 = " + g16(r[2]) + "\n\nContinue? : ";
    EXPECT_EQ(out, want);
}

TEST(PolyRootConsole, QuarticDialogue)
{
    int code = -1;
    std::string out = inChild(
        "1\n1 0 -5 0 4\n1\n1 0 0 0 1\n1\n0 1 1 1 1\n1\n1 0 0 0 -1\n", [] { return quartic_roots_console(); }, &code);
    EXPECT_EQ(code, 0);
    double four[4], two[4];
    const double c4[5] = {1, 0, -5, 0, 4}, c2[5] = {1, 0, 0, 0, -1};
    ASSERT_EQ(quartic_real_roots(c4, four), 4);
    ASSERT_EQ(quartic_real_roots(c2, two), 2);
    std::string want = "Continue? : Input coefficients (5 numbers) : x1 = " + g16(four[0]) + "\nx2 = " + g16(four[1]) +
                       "\nx3 = " + g16(four[2]) + "\nx4 = " + g16(four[3]) + "\n\n";
    for (int i = 0; i < 4; i++)
        want += "Residual for root " + std::to_string(i) + " is: " + g16(poly_eval(4, c4, four[i])) + "\n\n";
    want += "Continue? : Input coefficients (5 numbers) : No real roots\n\n";
    want += "Continue? : Input coefficients (5 numbers) : This is not a 4th-order euation\n\n";
    want += "Continue? : Input coefficients (5 numbers) : x1 = " + g16(two[0]) + "\nx2 = " + g16(two[1]) + "\n\n";
    for (int i = 0; i < 2; i++)
        want += "Residual for root " + std::to_string(i) + " is: " + g16(poly_eval(4, c2, two[i])) + "\n\n";
    want += "Continue? : "; /* the end of input ends the dialogue */
    EXPECT_EQ(out, want);
}

/* The cross-check by run mode; each case runs in a child so the run mode
** and the process-wide counters stay its own. */
TEST(SloveNTestPoly4Real, RunModes)
{
    /* (x^2 - 1)(x^2 - 4), lowest first. */
    static const double fourReal[5] = {4, 0, -5, 0, 1};
    int code = -1;
    std::string out = inChild(
        "",
        [] {
            double r[4];
            if (slove_n_test_poly_4_real(fourReal, 1e-6, r) != 4)
                return 1;
            std::sort(r, r + 4);
            return std::fabs(r[0] + 2) < 1e-9 && std::fabs(r[3] - 2) < 1e-9 ? 0 : 1;
        },
        &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "");

    out = inChild(
        "",
        [] {
            set_run_mode(POLY4_MODE_ANALYTIC);
            slove_n_test_poly_4_real_stop = 2;
            double r[4];
            int n1 = slove_n_test_poly_4_real(fourReal, 1e-6, r);
            const double none[5] = {1, 0, 0, 0, 1};
            int n2 = slove_n_test_poly_4_real(none, 1e-6, r);
            const double cubic[5] = {1, 1, 1, 1, 0};
            int n3 = slove_n_test_poly_4_real(cubic, 1e-6, r);
            return n1 == 4 && n2 == 0 && n3 == 0 ? 0 : 1;
        },
        &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "Stop-count encountered\n");

    /* Agreement prints nothing. */
    out = inChild(
        "",
        [] {
            set_run_mode(POLY4_MODE_COMPARE);
            double r[4];
            return slove_n_test_poly_4_real(fourReal, 1e-6, r) == 4 && r[0] < r[1] && r[1] < r[2] && r[2] < r[3] ? 0
                                                                                                                 : 1;
        },
        &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "");

    /* A double root: a tight imaginary tolerance drops Newton's pair. */
    static const double doubleRoot[5] = {1, 0, -2, 0, 1}; /* (x^2 - 1)^2 */
    out = inChild(
        "",
        [] {
            set_run_mode(POLY4_MODE_COMPARE);
            double r[4];
            return slove_n_test_poly_4_real(doubleRoot, 0.0, r);
        },
        &code);
    double anal[4];
    const double high[5] = {1, 0, -2, 0, 1};
    ASSERT_EQ(quartic_real_roots(high, anal), 4);
    std::sort(anal, anal + 4);
    EXPECT_LT(code, 4);
    std::string want = "...................ANAL.................NEWTON\n";
    EXPECT_EQ(out.compare(0, want.size(), want), 0) << out;
    EXPECT_NE(out.find("root # 3 : " + g16(anal[3]) + "   ................\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("more accurate"), std::string::npos);
}

TEST(SloveNTestPoly4Real, ResidualLinesWhenCountsAgree)
{
    /* At the double roots of (x^2 - 1)^2 Newton stops within its step
    ** tolerance while the closed form is exact: equal counts, different
    ** roots, and the residuals of both. */
    static const double a[5] = {1, 0, -2, 0, 1};
    int code = -1;
    std::string out = inChild(
        "",
        [] {
            set_run_mode(POLY4_MODE_COMPARE);
            double r[4];
            return slove_n_test_poly_4_real(a, 1e-3, r);
        },
        &code);
    EXPECT_EQ(code, 4);
    const std::string head = "...................ANAL.................NEWTON\n";
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
    for (int i = 0; i < 4; i++) {
        std::string line =
            "For root " + std::to_string(i) + " anal root is more accurate: anal resid - " + g16(0.0) + ", newt resid ";
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }
}

} // namespace
