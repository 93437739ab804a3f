/*
** Surface derivatives along directions and under reparametrisation: the
** chain rule against a polynomial surface composed with a polynomial change
** of parameters in exact rational arithmetic (Python's fractions), and the
** directional derivatives against surfaces whose answers are known.
*/
#include "numerics/numsurfderiv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/numerics/numerics_testutil.h"

namespace {

using numtest::unhex;
using numtest::words;

// Seventeen significant digits print a double so that it reads back to the same value, so a
// failure message shows differences down to the last bit. A number takes at most 24 characters in
// this format, so three of them with the brackets, spaces and terminator need 77 of the 96 bytes.
std::string show(const vect3 &v)
{
    char buf[96];
    snprintf(buf, sizeof buf, "(%.17g %.17g %.17g)", v.x, v.y, v.z);
    return buf;
}

// Compares component by component with an absolute tolerance, so callers scale tol to their data
// themselves. A tolerance of 0 demands equal values, and a NaN in either vector fails at any
// tolerance. The EXPECT form lets the remaining components and cases run on after a mismatch.
void expectNear(const vect3 &a, const vect3 &b, double tol, const std::string &what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what << ": " << show(a) << " vs " << show(b);
    EXPECT_NEAR(a.y, b.y, tol) << what << ": " << show(a) << " vs " << show(b);
    EXPECT_NEAR(a.z, b.z, tol) << what << ": " << show(a) << " vs " << show(b);
}

/* Each case: a cubic surface (3 x 10 coefficients of u^i v^j, i + j <= 3),
** quadratic u(s, t) and v(s, t) (6 coefficients each) and the point (s, t).
** The script composes the polynomials exactly and answers the derivatives
** of S at (u, v), the Jacobian, the parameter second derivatives and the
** composite's first and second derivatives at (s, t). */
const char *kReparamScript = R"(
mono3 = [(i, j) for i in range(4) for j in range(4 - i)]
mono2 = [(i, j) for i in range(3) for j in range(3 - i)]
def mul(p, q):
    r = {}
    for (a, b), x in p.items():
        for (c, d), y in q.items():
            r[(a + c, b + d)] = r.get((a + c, b + d), 0) + x * y
    return r
def add(p, q):
    r = dict(p)
    for k, x in q.items(): r[k] = r.get(k, 0) + x
    return r
def power(p, n):
    r = {(0, 0): Fraction(1)}
    for _ in range(n): r = mul(r, p)
    return r
def d(p, var):
    r = {}
    for (i, j), x in p.items():
        if var == 0 and i: r[(i - 1, j)] = r.get((i - 1, j), 0) + i * x
        if var == 1 and j: r[(i, j - 1)] = r.get((i, j - 1), 0) + j * x
    return r
def ev(p, x, y): return sum(c * x**i * y**j for (i, j), c in p.items())
for r in rows():
    f = [Fraction(x) for x in r]
    S = [{m: f[10 * k + n] for n, m in enumerate(mono3)} for k in range(3)]
    U = {m: f[30 + n] for n, m in enumerate(mono2)}
    V = {m: f[36 + n] for n, m in enumerate(mono2)}
    s0, t0 = f[42], f[43]
    u0, v0 = ev(U, s0, t0), ev(V, s0, t0)
    UV = {(i, j): mul(power(U, i), power(V, j)) for (i, j) in mono3}
    C = []
    for k in range(3):
        c = {}
        for m, x in S[k].items():
            c = add(c, {key: x * y for key, y in UV[m].items()})
        C.append(c)
    out = []
    for a, b in [(1, 0), (0, 1), (2, 0), (1, 1), (0, 2)]:
        for k in range(3):
            p = S[k]
            for _ in range(a): p = d(p, 0)
            for _ in range(b): p = d(p, 1)
            out.append(ev(p, u0, v0))
    out += [ev(d(U, 0), s0, t0), ev(d(U, 1), s0, t0), ev(d(V, 0), s0, t0), ev(d(V, 1), s0, t0)]
    for P in (U, V):
        out += [ev(d(d(P, 0), 0), s0, t0), ev(d(d(P, 0), 1), s0, t0), ev(d(d(P, 1), 1), s0, t0)]
    for a, b in [(1, 0), (0, 1), (2, 0), (1, 1), (0, 2)]:
        for k in range(3):
            p = C[k]
            for _ in range(a): p = d(p, 0)
            for _ in range(b): p = d(p, 1)
            out.append(ev(p, s0, t0))
    print(' '.join(float(x).hex() for x in out))
)";

// Python supplies both the inputs of the chain rule and its expected results, each rounded once
// from an exact fraction. The only error left to tolerate is therefore that of
// reparam_surface_derivs plus those final roundings.
TEST(ReparamSurfaceDerivs, MatchesTheExactChainRule)
{
    std::mt19937_64 rng(3301);
    // Dividing by 4 gives multiples of 0.25 from -2 to 2. They are exact in binary, so the
    // fractions in the script start from the same numbers as the doubles here.
    std::uniform_int_distribution<int> q(-8, 8);
    // The 44 numbers of a row are 30 surface coefficients (10 for each coordinate), 6 for u, 6 for
    // v, and the point (s, t) at indices 42 and 43, which is how the script slices them.
    std::vector<std::vector<double>> cases(80, std::vector<double>(44));
    for (auto &row : cases)
        for (double &x : row)
            x = q(rng) / 4.0;
    std::vector<std::string> out = numtest::pythonOver(std::string(numtest::pythonPrelude()) + kReparamScript, cases);
    ASSERT_EQ(out.size(), cases.size());
    for (const std::string &line : out) {
        std::vector<double> w;
        for (const std::string &s : words(line))
            w.push_back(unhex(s));
        // 15 surface derivatives, 4 Jacobian entries, 6 parameter second derivatives and 15
        // composite derivatives make 40. The fixed offsets below depend on that layout: 0 for Su
        // and Sv, 6 for Suu, Suv and Svv, 15 for the Jacobian, 19 for the parameter second
        // derivatives, 25 and 31 for the expected answers.
        ASSERT_EQ(w.size(), 40u);
        vect3 pair[2], second[3], expectFirst[2], expectSecond[3];
        // These copies need vect3 to be exactly three packed doubles in the order x, y, z. Padding
        // or another order would shift every vector after the first.
        memcpy(pair, &w[0], sizeof pair);
        memcpy(second, &w[6], sizeof second);
        memcpy(expectFirst, &w[25], sizeof expectFirst);
        memcpy(expectSecond, &w[31], sizeof expectSecond);
        vect3 first[2], sec[3];
        // The Jacobian goes in as u_s, u_t, v_s, v_t, and the second derivatives as u_ss, u_st,
        // u_tt followed by the same three of v. S_s is then Su * u_s + Sv * v_s, and each second
        // derivative adds Su and Sv terms weighted by the parameter second derivatives.
        reparam_surface_derivs(&w[15], &w[19], pair, second, first, sec);
        // The tolerance follows the largest magnitude among all inputs and answers of the case.
        // Large terms may cancel to a small result, so an error relative to the result alone would
        // be too strict.
        double scale = 0;
        for (double x : w)
            scale = std::fmax(scale, std::fabs(x));
        for (int i = 0; i < 2; i++)
            expectNear(first[i], expectFirst[i], 1e-13 * scale, "first " + std::to_string(i));
        for (int i = 0; i < 3; i++)
            expectNear(sec[i], expectSecond[i], 1e-13 * scale, "second " + std::to_string(i));
        /* In place, and each output alone. */
        vect3 inPair[2] = {pair[0], pair[1]}, inSecond[3] = {second[0], second[1], second[2]}, alone[3];
        // The outputs overlay the inputs here. The second derivatives also depend on the
        // first-derivative pair, so an implementation that stored the new pair too early would
        // compute them from overwritten values.
        reparam_surface_derivs(&w[15], &w[19], inPair, inSecond, inPair, inSecond);
        reparam_surface_derivs(&w[15], &w[19], pair, second, nullptr, alone);
        // Comparing bytes is stricter than comparing values, since it also tells 0 from -0.
        // Aliased outputs or a null first output must not change the result at all.
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(memcmp(&inPair[i], &first[i], sizeof(vect3)), 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(memcmp(&inSecond[i], &sec[i], sizeof(vect3)), 0);
            EXPECT_EQ(memcmp(&alone[i], &sec[i], sizeof(vect3)), 0);
        }
    }
}

TEST(ReparamSurfaceDerivs, IdentityChangesNothing)
{
    const double jac[4] = {1, 0, 0, 1}, params[6] = {0, 0, 0, 0, 0, 0};
    const vect3 pair[2] = {{1.5, -2, 0.25}, {3, 0.125, -7}}, second[3] = {{1, 2, 3}, {-4, 5, 0.5}, {9, -1, 2}};
    vect3 first[2], sec[3];
    reparam_surface_derivs(jac, params, pair, second, first, sec);
    // Byte equality is a fair demand here because no component is zero: multiplying by 1 and
    // adding zero terms leaves a nonzero double exactly as it was.
    EXPECT_EQ(memcmp(first, pair, sizeof first), 0);
    EXPECT_EQ(memcmp(sec, second, sizeof sec), 0);
}

TEST(DirectionalDerivs, KnownSurfaces)
{
    const vect3 planePair[2] = {{1, 0, 0}, {0, 1, 0}}, zeroSecond[3] = {};
    /* The paraboloid (u, v, u^2 + v^2) at the origin. */
    const vect3 paraSecond[3] = {{0, 0, 2}, {0, 0, 0}, {0, 0, 2}};
    /* A skewed pair and a general second-derivative triple. */
    const vect3 skewPair[2] = {{2, 0, 1}, {1, 1, 0}}, skewSecond[3] = {{1, 2, 3}, {0.5, -1, 0}, {-2, 0, 4}};
    const vect3 degeneratePair[2] = {{0, 0, 0}, {0, 1, 0}};
    // In the expected statuses 0 is success, 1 a pair that spans no plane and 3 a direction too
    // short to normalise. For the paraboloid, (1, 1, 0) gives du = dv = 1/sqrt(2), hence 2 * 0.5 +
    // 2 * 0.5 = 2. For the skewed pair, (6, 2, 2) is 2Su + 2Sv and |Su + Sv|^2 is 11, while Suu +
    // 2Suv + Svv is (0, 0, 7), hence 7/11.
    struct Case {
        const char *what;
        const vect3 *pair, *second;
        vect3 dir;
        int status;
        vect3 expect;
    } cases[] = {
        {"plane", planePair, zeroSecond, {1, 2, 0}, 0, {0, 0, 0}},
        {"paraboloid along (1, 1, 0)", planePair, paraSecond, {1, 1, 0}, 0, {0, 0, 2}},
        /* dir = Su + Sv scaled: the unit step (1, 1)/|Su + Sv|. */
        {"skewed", skewPair, skewSecond, {6, 2, 2}, 0, {0, 0, 7.0 / 11}},
        {"short direction", planePair, paraSecond, {1e-10, 0, 0}, 3, {7, 7, 7}},
        {"degenerate pair", degeneratePair, paraSecond, {1, 0, 0}, 1, {7, 7, 7}},
    };
    for (const Case &c : cases) {
        // The sevens are a marker: the failing cases expect them back, which shows that the output
        // is left alone whenever the status is not 0.
        vect3 out{7, 7, 7};
        EXPECT_EQ(second_deriv_along_direction(c.pair, c.second, &c.dir, &out), c.status) << c.what;
        expectNear(out, c.expect, 1e-15, c.what);
    }
}

TEST(DirectionalDerivs, TangentAndTransfer)
{
    const vect3 pair[2] = {{2, 0, 1}, {1, 1, 0}}, second[3] = {{1, 2, 3}, {0.5, -1, 0}, {-2, 0, 4}};
    vect3 normal;
    cross_vect(&pair[0], &pair[1], &normal);
    /* A tangent step (a, b) plus any normal part: the unit step (a, b)/|(a, b)|. */
    struct Case {
        double a, b, normalPart;
    } cases[] = {{3, 4, 0}, {3, 4, 2.5}, {-1, 0, 1}, {0, 0.5, -3}};
    for (const Case &c : cases) {
        vect3 dir, t, s, tt;
        lin_comb_vect(c.a, &pair[0], c.b, &pair[1], &dir);
        // Adds the normal part in place, with dir as both input and output. Being perpendicular to
        // both tangents, that part must have no influence on any result below.
        lin_comb_vect(1, &dir, c.normalPart, &normal, &dir);
        // The step is normalised in parameter space, not by its length in space. For (3, 4) it is
        // (0.6, 0.8), so the expected tangent is (2, 0.8, 0.6), which is not a unit vector, and
        // the second derivative is (-0.44, -0.24, 3.64).
        double len = std::hypot(c.a, c.b), du = c.a / len, dv = c.b / len;
        vect3 expectT, expectS, p, q;
        lin_comb_vect(du, &pair[0], dv, &pair[1], &expectT);
        lin_comb_vect(du * du, &second[0], 2 * du * dv, &second[1], &p);
        lin_comb_vect(1, &p, dv * dv, &second[2], &expectS);
        ASSERT_EQ(tangent_and_second_deriv_along(pair, second, &dir, &t, &s), 0);
        expectNear(t, expectT, 1e-14, "tangent");
        expectNear(s, expectS, 1e-14, "second");
        ASSERT_EQ(tangent_and_second_deriv_along(pair, second, &dir, &tt, nullptr), 0);
        expectNear(tt, t, 0, "tangent alone");
        /* Transferred to another pair: the same components there. */
        const vect3 other[2] = {{0, 3, 0}, {1, 0, -1}};
        vect3 moved;
        ASSERT_EQ(transfer_tangent_direction(pair, other, &dir, &moved), 0);
        // The transfer keeps the components at their original size instead of normalising them:
        // (3, 4) on the other pair gives 3 * (0, 3, 0) + 4 * (1, 0, -1) = (4, 9, -4), whatever the
        // normal part was.
        lin_comb_vect(c.a, &other[0], c.b, &other[1], &q);
        expectNear(moved, q, 1e-13, "transferred");
    }
    vect3 t{7, 7, 7}, s{7, 7, 7};
    // A purely normal direction leaves no tangential step to normalise, hence status 3 with both
    // outputs still at their marker value.
    EXPECT_EQ(tangent_and_second_deriv_along(pair, second, &normal, &t, &s), 3);
    EXPECT_EQ(t.x, 7);
    EXPECT_EQ(s.x, 7);
    const vect3 degenerate[2] = {{1, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(tangent_and_second_deriv_along(degenerate, second, &normal, &t, &s), 1);
    EXPECT_EQ(transfer_tangent_direction(degenerate, pair, &normal, &t), 1);
    EXPECT_EQ(t.x, 7);
}

} // namespace
