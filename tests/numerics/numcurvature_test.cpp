/*
** Curvature of curves and surfaces: circles, helices, spheres and cylinders
** against their closed forms, random surface patches against the defining
** properties of principal curvatures and directions (mean and Gaussian
** curvature, the second form along each direction, orthogonality and
** handedness), and the host switch in fresh children.
*/
#include "numerics/numcurvature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "coretools/vyrbind.h"
#include "tests/coretools/coretools_child_testutil.h"

namespace {

const double kPi = 3.141592653589793;

TEST(CurveCurvatureVector, CirclesAndHelices)
{
    /* Unit speed on a circle of radius rho about c: 1/rho towards c. */
    for (double rho : {0.5, 2.0, 40.0})
        for (double t : {0.0, 1.1, 3.0, -2.2}) {
            vect3 d1{-std::sin(t), std::cos(t), 0}, d2{-std::cos(t) / rho, -std::sin(t) / rho, 0}, k;
            ASSERT_EQ(curve_curvature_vector(&d1, &d2, &k), 0);
            EXPECT_NEAR(k.x, -std::cos(t) / rho, 1e-15);
            EXPECT_NEAR(k.y, -std::sin(t) / rho, 1e-15);
            EXPECT_EQ(k.z, 0);
        }
    /* Any speed on the helix (a cos t, a sin t, b t): a / (a^2 + b^2)
    ** horizontally towards the axis. */
    for (double t : {0.3, 2.0}) {
        double a = 3, b = 4, speed = 2.5;
        vect3 d1{-a * speed * std::sin(t), a * speed * std::cos(t), b * speed};
        vect3 d2{-a * speed * speed * std::cos(t), -a * speed * speed * std::sin(t), 0}, k;
        ASSERT_EQ(curve_curvature_vector(&d1, &d2, &k), 0);
        double len = a / (a * a + b * b);
        EXPECT_NEAR(k.x, -len * std::cos(t), 1e-15);
        EXPECT_NEAR(k.y, -len * std::sin(t), 1e-15);
        EXPECT_NEAR(k.z, 0, 1e-15);
    }
    /* Short first derivatives: 26 with a zero vector. With nothing bound the
    ** bound is 1e-18. */
    for (double sq : {0.5e-18, 0.0}) {
        vect3 d1{std::sqrt(sq), 0, 0}, d2{0, 1, 0}, k{7, 7, 7};
        EXPECT_EQ(curve_curvature_vector(&d1, &d2, &k), 26);
        EXPECT_EQ(k.x, 0);
        EXPECT_EQ(k.y, 0);
        EXPECT_EQ(k.z, 0);
    }
    vect3 d1{std::sqrt(1e-9), 0, 0}, d2{0, 1, 0}, k;
    EXPECT_EQ(curve_curvature_vector(&d1, &d2, &k), 0);
    EXPECT_EQ(new_curv_vect_enabled(), 1);
}

int answerZero(void) { return 0; }
int answerOne(void) { return 1; }

std::string shortCurve()
{
    vect3 d1{std::sqrt(1e-9), 0, 0}, d2{0, 1, 0}, k;
    return std::to_string(curve_curvature_vector(&d1, &d2, &k));
}

TEST(CurveCurvatureVector, HostSwitch)
{
    /* Bound to a function answering 0: the bound on |d1|^2 is 1e-8; a later
    ** rebinding is not seen. */
    coretest::expectFromFreshProcess(
        [] {
            vyr_bind("new_curv_vect", (vyr_func_ptr)answerZero);
            std::string first = std::to_string(new_curv_vect_enabled()) + " " + shortCurve();
            vyr_rebind("new_curv_vect", (vyr_func_ptr)answerOne, nullptr);
            return first + ", then " + std::to_string(new_curv_vect_enabled());
        },
        "0 26, then 0");
    coretest::expectFromFreshProcess(
        [] {
            vyr_bind("new_curv_vect", (vyr_func_ptr)answerOne);
            return std::to_string(new_curv_vect_enabled()) + " " + shortCurve();
        },
        "1 0");
}

struct Patch {
    vect3 d1[2], d2[3], n;
};

/* The sphere of radius rho by longitude u and latitude v, normal outward. */
Patch sphere(double rho, double u, double v)
{
    double cu = std::cos(u), su = std::sin(u), cv = std::cos(v), sv = std::sin(v);
    return Patch{{{-rho * cv * su, rho * cv * cu, 0}, {-rho * sv * cu, -rho * sv * su, rho * cv}},
                 {{-rho * cv * cu, -rho * cv * su, 0},
                  {rho * sv * su, -rho * sv * cu, 0},
                  {-rho * cv * cu, -rho * cv * su, -rho * sv}},
                 {cv * cu, cv * su, sv}};
}

/* The cylinder (rho cos u, rho sin u, v), normal outward or inward. */
Patch cylinder(double rho, double u, double sense)
{
    double cu = std::cos(u), su = std::sin(u);
    return Patch{{{-rho * su, rho * cu, 0}, {0, 0, 1}},
                 {{-rho * cu, -rho * su, 0}, {0, 0, 0}, {0, 0, 0}},
                 {sense * cu, sense * su, 0}};
}

int principal(const Patch &p, double tol, double curv[2], int *distinct, double coeffs[4], vect3 dirs[2],
              double minSu = 0, double minSv = 0)
{
    return surface_principal_curvatures(p.d1, p.d2, &p.n, tol, minSu, minSv, curv, distinct, coeffs, dirs);
}

TEST(SurfacePrincipalCurvatures, SphereGivesTheDoubleRoot)
{
    for (double rho : {0.5, 3.0})
        for (double v : {-1.0, 0.2, 1.2}) {
            double curv[2] = {7, 7}, coeffs[4] = {7, 7, 7, 7};
            int distinct = 7;
            vect3 dirs[2] = {{7, 7, 7}, {7, 7, 7}};
            ASSERT_EQ(principal(sphere(rho, 0.4, v), 1e-6, curv, &distinct, coeffs, dirs), 0);
            EXPECT_EQ(distinct, 0);
            EXPECT_NEAR(curv[0], -1 / rho, 1e-12);
            EXPECT_EQ(curv[1], curv[0]);
            EXPECT_EQ(coeffs[0], 7);
            EXPECT_EQ(dirs[0].x, 7);
            EXPECT_EQ(dirs[1].z, 7);
        }
}

TEST(SurfacePrincipalCurvatures, CylinderByTheNormalsSense)
{
    const double rho = 2;
    for (double u : {0.0, 0.8, 2.9})
        for (double sense : {1.0, -1.0}) {
            Patch p = cylinder(rho, u, sense);
            double curv[2], coeffs[4];
            int distinct;
            vect3 dirs[2];
            ASSERT_EQ(principal(p, 1e-6, curv, &distinct, coeffs, dirs), 0);
            EXPECT_EQ(distinct, 1);
            /* Outward: (0, -1/rho), the first direction along the axis;
            ** inward: (1/rho, 0), the first direction around it. */
            EXPECT_NEAR(curv[0], sense > 0 ? 0 : 1 / rho, 1e-15);
            EXPECT_NEAR(curv[1], sense > 0 ? -1 / rho : 0, 1e-15);
            const vect3 &along = sense > 0 ? dirs[0] : dirs[1], &around = sense > 0 ? dirs[1] : dirs[0];
            EXPECT_NEAR(std::fabs(along.z), 1, 1e-15);
            EXPECT_NEAR(std::fabs(around.x * -std::sin(u) + around.y * std::cos(u)), 1, 1e-15);
            EXPECT_NEAR(triple_product(&p.n, &dirs[0], &dirs[1]), 1, 1e-15);
            for (int i = 0; i < 2; i++) {
                vect3 fromCoeffs;
                lin_comb_vect(coeffs[2 * i], &p.d1[0], coeffs[2 * i + 1], &p.d1[1], &fromCoeffs);
                EXPECT_NEAR(dist_vect(&fromCoeffs, &dirs[i]), 0, 1e-15);
            }
            /* The optional outputs are optional. */
            double curv2[2];
            int distinct2;
            EXPECT_EQ(principal(p, 1e-6, curv2, &distinct2, nullptr, nullptr), 0);
            EXPECT_EQ(curv2[0], curv[0]);
        }
}

/* Random patches with n the unit normal of either sense. */
TEST(SurfacePrincipalCurvatures, RandomPatchesHaveThePrincipalProperties)
{
    std::mt19937_64 rng(6007);
    std::uniform_real_distribution<double> g(-2, 2);
    for (int n = 0; n < 500; n++) {
        Patch p;
        for (vect3 &v : p.d1)
            v = vect3{g(rng), g(rng), g(rng)};
        for (vect3 &v : p.d2)
            v = vect3{g(rng), g(rng), g(rng)};
        vect3 c;
        cross_vect(&p.d1[0], &p.d1[1], &c);
        if (len_vect(&c) < 0.2)
            continue;
        unit_vect(&c, &p.n);
        if (n % 2)
            scale_vect(-1, &p.n, &p.n);
        double E = dot_vect(&p.d1[0], &p.d1[0]), F = dot_vect(&p.d1[0], &p.d1[1]), G = dot_vect(&p.d1[1], &p.d1[1]);
        double L = dot_vect(&p.d2[0], &p.n), M = dot_vect(&p.d2[1], &p.n), N = dot_vect(&p.d2[2], &p.n);
        double det = E * G - F * F, K = (L * N - M * M) / det, H = (E * N + G * L - 2 * F * M) / (2 * det);
        double curv[2], coeffs[4];
        int distinct;
        vect3 dirs[2];
        ASSERT_EQ(principal(p, 0, curv, &distinct, coeffs, dirs), 0);
        ASSERT_EQ(distinct, 1);
        double scale = std::fmax(1, std::fabs(H));
        EXPECT_GE(curv[0], curv[1]);
        EXPECT_NEAR(curv[0] + curv[1], 2 * H, 1e-9 * scale);
        EXPECT_NEAR(curv[0] * curv[1], K, 1e-9 * scale * scale);
        for (int i = 0; i < 2; i++) {
            double a = coeffs[2 * i], b = coeffs[2 * i + 1];
            EXPECT_NEAR(len_vect(&dirs[i]), 1, 1e-12);
            EXPECT_NEAR(L * a * a + 2 * M * a * b + N * b * b, curv[i], 1e-9 * scale);
        }
        EXPECT_NEAR(dot_vect(&dirs[0], &dirs[1]), 0, 1e-9);
        EXPECT_NEAR(triple_product(&p.n, &dirs[0], &dirs[1]), 1, 1e-9);
    }
}

TEST(SurfacePrincipalCurvatures, Failures)
{
    const vect3 zero{0, 0, 0};
    struct Case {
        const char *what;
        vect3 su, sv;
        double tol, minSu, minSv;
        int status;
    } cases[] = {
        {"within 0.06 degrees of parallel", {1, 0, 0}, {1, 1e-3, 0}, 1e-6, 0, 0, 153},
        {"0.11 degrees apart", {1, 0, 0}, {1, 2e-3, 0}, 1e-6, 0, 0, 0},
        {"a zero Su with a minimum", zero, {0, 1, 0}, 1e-6, 1e-6, 0, 153},
        {"Sv below its minimum", {1, 0, 0}, {0, 0.5, 0}, 1e-6, 0, 1, 153},
        {"Sv at its minimum", {1, 0, 0}, {0, 0.5, 0}, 1e-6, 0, 0.5, 0},
        {"tiny tangents: no quadratic", {1e-5, 0, 0}, {0, 1e-5, 0}, 1e-6, 0, 0, 99},
    };
    for (const Case &c : cases) {
        Patch p{{c.su, c.sv}, {{0, 0, 1}, {0, 0, 0.5}, {0, 0, -1}}, {0, 0, 1}};
        double curv[2];
        int distinct;
        vect3 dirs[2];
        EXPECT_EQ(principal(p, c.tol, curv, &distinct, nullptr, dirs, c.minSu, c.minSv), c.status) << c.what;
    }
    /* An umbilic solved with a zero tolerance: two equal roots, and no
    ** direction determined; with a positive tolerance the double root. */
    Patch umbilic{{{2, 0, 0}, {0, 2, 0}}, {{0, 0, 2}, {0, 0, 0}, {0, 0, 2}}, {0, 0, 1}};
    double curv[2];
    int distinct;
    vect3 dirs[2];
    EXPECT_EQ(principal(umbilic, 0, curv, &distinct, nullptr, dirs), 77);
    EXPECT_EQ(principal(umbilic, 1e-6, curv, &distinct, nullptr, dirs), 0);
    EXPECT_EQ(distinct, 0);
    EXPECT_EQ(curv[0], 0.5);
}

} // namespace
