/*
 * Computes a curve's curvature vector and a surface's principal curvatures with their directions.
 * The surface routine solves a quadratic built from the first and second fundamental forms, then
 * takes each direction from a linear equation in the tangents. The curve routine asks the host
 * switch for its short-derivative bound on each call; the function pointer behind it is looked up
 * once and shared.
 */
#include "numerics/numcurvature.h"

#include <cmath>

#include "coretools/vyrbind.h"
#include "numerics/numdefs.h"
#include "numerics/numscalar.h"

namespace {

typedef int (*switch_fn)(void);

/* Null when nothing is bound: the switch is then on. The static's guarded
** initialisation makes the one lookup whole for every thread. */
switch_fn curvSwitch()
{
    static const switch_fn found = vyr_is_bound("new_curv_vect") ? (switch_fn)vyr_call("new_curv_vect") : nullptr;
    return found;
}

/* The squared length of d1 below which the old scheme gave up. */
constexpr double kOldShortSq = 1e-8;
/* E G times this below F^2: the tangents are within about 0.08 degrees. */
constexpr double kParallelFactor = 0.9999980400009604;
constexpr double kDirFloor = 1e-15;

} // namespace

int new_curv_vect_enabled(void)
{
    // The pointer is cached but its answer is not, so the result can change between calls.
    switch_fn f = curvSwitch();
    return !f || f() != 0;
}

int curve_curvature_vector(const vect3 *d1, const vect3 *d2, vect3 *out)
{
    // Copies let out be the same vector as d1 or d2, since it is zeroed before they are used.
    const vect3 a = *d1, b = *d2;
    *out = vect3{0, 0, 0};
    double s = dot_vect(&a, &a);
    if (s < (new_curv_vect_enabled() ? NUM_SQ_LENGTH_FLOOR : kOldShortSq))
        return NUM_BAD_INPUT;
    vect3 c, t;
    cross_vect(&a, &b, &c);
    cross_vect(&c, &a, &t);
    // The result's length is the curvature. On a circle of radius 2, d1 = (0, 2, 0) and d2 = (-2,
    // 0, 0) give t = (-8, 0, 0), and dividing by 16 leaves (-0.5, 0, 0).
    scale_vect(1.0 / (s * s), &t, out);
    return NUM_OK;
}

int surface_principal_curvatures(const vect3 d1[2], const vect3 d2[3], const vect3 *n, double tol, double min_su,
                                 double min_sv, double curv_out[2], int *distinct_out, double coeffs_out[4],
                                 vect3 dirs_out[2])
{
    const vect3 su = d1[0], sv = d1[1];
    double E = dot_vect(&su, &su), F = dot_vect(&su, &sv), G = dot_vect(&sv, &sv);
    // Rejecting nearly parallel tangents also keeps E G - F^2, the quadratic's leading
    // coefficient, clear of zero relative to E G.
    if (E * kParallelFactor * G < F * F || E < min_su * min_su || G < min_sv * min_sv)
        return NUM_DEGENERATE_PARAM;
    double L = dot_vect(&d2[0], n), M = dot_vect(&d2[1], n), N = dot_vect(&d2[2], n);

    double roots[2];
    int kind;
    // The roots k make the determinant of (L - kE, M - kF; M - kF, N - kG) vanish. With E = G = 1,
    // F = M = 0, L = 2, N = 3 it is k^2 - 5k + 6, giving 3 and 2.
    solve_quadratic(E * G - F * F, -(G * L + E * N - 2.0 * F * M), L * N - M * M, tol, roots, &kind);
    double k[2];
    int distinct;
    if (kind == NUM_ROOTS_DISTINCT) {
        distinct = 1;
        k[0] = std::fmax(roots[0], roots[1]);
        k[1] = std::fmin(roots[0], roots[1]);
    } else if (kind == NUM_ROOTS_DOUBLE) {
        distinct = 0;
        k[0] = k[1] = roots[0];
    } else {
        return NUM_NO_REAL_ROOTS;
    }
    // Stored before the directions are sought, so they stay valid when NUM_UNDETERMINED_DIR is
    // returned.
    curv_out[0] = k[0];
    curv_out[1] = k[1];
    *distinct_out = distinct;
    // A double root leaves coeffs_out and dirs_out unwritten despite NUM_OK; check distinct_out
    // before reading them.
    if (!distinct || (!coeffs_out && !dirs_out))
        return NUM_OK;

    double ab[4];
    vect3 dir[2];
    for (int i = 0; i < 2; i++) {
        double g = L - k[i] * E, f = M - k[i] * F;
        if (std::fabs(g) < NUM_LENGTH_FLOOR && std::fabs(f) < NUM_LENGTH_FLOOR) {
            if (std::fabs(k[i]) >= NUM_LENGTH_FLOOR) {
                g = M - k[i] * F;
                f = N - k[i] * G;
            } else {
                g = E;
                f = F;
            }
        }
        if (std::fabs(g) < kDirFloor && std::fabs(f) < kDirFloor)
            return NUM_UNDETERMINED_DIR;
        double a, b;
        // Dividing by the larger coefficient keeps the ratio within 1 and avoids a zero divisor.
        if (std::fabs(f) <= std::fabs(g))
            a = -f / g, b = 1.0;
        else
            a = 1.0, b = -g / f;
        // This is |a Su + b Sv| from the first form, so the scaled coefficients yield a unit
        // direction.
        double len = std::sqrt(E * a * a + 2.0 * F * a * b + G * b * b);
        a /= len;
        b /= len;
        ab[2 * i] = a;
        ab[2 * i + 1] = b;
        lin_comb_vect(a, &su, b, &sv, &dir[i]);
    }
    if (triple_product(n, &dir[0], &dir[1]) < 0.0) {
        ab[2] = -ab[2];
        ab[3] = -ab[3];
        scale_vect(-1.0, &dir[1], &dir[1]);
    }
    if (coeffs_out)
        for (int i = 0; i < 4; i++)
            coeffs_out[i] = ab[i];
    if (dirs_out) {
        dirs_out[0] = dir[0];
        dirs_out[1] = dir[1];
    }
    return NUM_OK;
}
