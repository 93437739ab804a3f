/*
** The Jacobi sweeps decide that an off-diagonal entry is negligible by
** comparing |d| + g with |d|, so every sum must be rounded to double on its
** own (the library is built without contraction).
*/
#include "numerics/numeigen3.h"

#include <cmath>

#include "coretools/vyrbind.h"
#include "numerics/numclosest.h"
#include "numerics/numdirect.h"
#include "numerics/numnormal.h"

namespace {

constexpr int kMaxSweeps = 50;
constexpr int kThresholdSweeps = 4;
constexpr double kThetaFloor = 1e-14;

typedef int (*switch_fn)(void);

/* Null when nothing is bound: the switch is then on. The static's guarded
** initialisation makes the one lookup whole for every thread. */
switch_fn normSwitch()
{
    static const switch_fn found =
        vyr_is_bound("norm_degen_eig_vect") ? (switch_fn)vyr_call("norm_degen_eig_vect") : nullptr;
    return found;
}

inline void setIdentity(matrix3 v)
{
    for (int i = 0; i < 9; i++)
        v[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

inline vect3 column(const matrix3 v, int k) { return vect3{v[k], v[3 + k], v[6 + k]}; }

inline void setColumn(matrix3 v, int k, const vect3 &c)
{
    v[k] = c.x;
    v[3 + k] = c.y;
    v[6 + k] = c.z;
}

/* Column target becomes a perpendicular of column keep, and column m the
** cross product of the columns of the smaller and the larger of the two
** indices. */
void rebuildPair(matrix3 v, int keep, int target, int m)
{
    vect3 c = column(v, keep), perp;
    perp_vect(&c, &perp);
    if (norm_degen_eig_vect())
        unit_vect(&perp, &perp);
    setColumn(v, target, perp);
    int lo = keep < target ? keep : target, hi = keep < target ? target : keep;
    vect3 a = column(v, lo), b = column(v, hi), x;
    cross_vect(&a, &b, &x);
    setColumn(v, m, x);
}

} // namespace

void jacobi_rotate(matrix3 m, int i, int j, int k, int l, double s, double tau)
{
    double g = m[3 * i + j], h = m[3 * k + l];
    m[3 * i + j] = g - s * (h + g * tau);
    m[3 * k + l] = h + s * (g - h * tau);
}

int jacobi_eigen3(matrix3 a, double d[3], matrix3 v)
{
    static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    double b[3], z[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++)
        d[i] = b[i] = a[4 * i];
    setIdentity(v);
    for (int sweep = 0; sweep < kMaxSweeps; sweep++) {
        double sm = std::fabs(a[1]) + std::fabs(a[2]) + std::fabs(a[5]);
        if (sm < NUM_TINY)
            return NUM_OK;
        double tresh = sweep < kThresholdSweeps ? 0.02 * sm : 0.0;
        for (const auto &pair : kPairs) {
            int p = pair[0], q = pair[1];
            double &apq = a[3 * p + q];
            double g = 100.0 * std::fabs(apq);
            if (sweep > kThresholdSweeps && std::fabs(d[p]) + g == std::fabs(d[p]) &&
                std::fabs(d[q]) + g == std::fabs(d[q])) {
                apq = 0.0;
                continue;
            }
            if (!(std::fabs(apq) > tresh))
                continue;
            double h = d[q] - d[p], t;
            if (std::fabs(h) + g == std::fabs(h)) {
                t = apq / h;
            } else {
                double theta = 0.5 * h / apq;
                if (std::fabs(theta) < kThetaFloor)
                    theta = 0.0;
                t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                if (theta < 0.0)
                    t = -t;
            }
            double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c, tau = s / (1.0 + c);
            h = t * apq;
            z[p] -= h;
            z[q] += h;
            d[p] -= h;
            d[q] += h;
            apq = 0.0;
            for (int j = 0; j < p; j++)
                jacobi_rotate(a, j, p, j, q, s, tau);
            for (int j = p + 1; j < q; j++)
                jacobi_rotate(a, p, j, j, q, s, tau);
            for (int j = q + 1; j < 3; j++)
                jacobi_rotate(a, p, j, q, j, s, tau);
            for (int j = 0; j < 3; j++)
                jacobi_rotate(v, j, p, j, q, s, tau);
        }
        for (int i = 0; i < 3; i++) {
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0.0;
        }
    }
    transform axes{};
    for (int i = 0; i < 9; i++)
        axes.m[i] = v[i];
    if (unit_transform_axes(&axes) == NUM_OK)
        for (int i = 0; i < 9; i++)
            v[i] = axes.m[i];
    return NUM_ITERATION_LIMIT;
}

int norm_degen_eig_vect(void)
{
    switch_fn f = normSwitch();
    return !f || f() != 0;
}

void fix_degen_eig_vects(const double d[3], matrix3 v, double tol)
{
    if (tol < 0)
        tol = NUM_TINY;
    int p = 0, q = 0;
    for (int i = 1; i < 3; i++) {
        if (d[q] > d[i])
            q = i;
        else if (d[i] > d[p])
            p = i;
    }
    /* p == q only when no value is above another (all equal, or NaNs): with
    ** a tolerance of 0 the middle index would fall outside the three. */
    if (p == q || d[p] - d[q] < tol) {
        setIdentity(v);
        return;
    }
    int m = 3 - p - q;
    if (d[p] - d[m] < tol)
        rebuildPair(v, q, p, m);
    else if (d[m] - d[q] < tol)
        rebuildPair(v, p, q, m);
}

int rotation_axis_angle(const transform *m, vect3 *axis_out, double *angle_out)
{
    if (!m)
        return NUM_NO_UNIQUE; /* the identity turns about every axis */
    const double *L = m->m;
    vect3 r0{L[0], L[1], L[2]}, r1{L[3], L[4], L[5]}, r2{L[6], L[7], L[8]};
    double s = vector_length_or_one(&r0);
    if (triple_product(&r0, &r1, &r2) < 0)
        return NUM_NOT_ROTATION;
    double b[9], basis[9];
    for (int i = 0; i < 9; i++)
        b[i] = L[i];
    for (int i = 0; i < 3; i++)
        b[4 * i] -= s;
    if (null_space_basis(3, 3, b, basis) != 1)
        return NUM_NO_UNIQUE;
    vect3 axis{basis[0], basis[1], basis[2]}, u, w;
    unit_vect(&axis, &axis);
    if (angle_out) {
        perp_vect(&axis, &u);
        unit_vect(&u, &u);
        rotate_vect(m, &u, &w);
        *angle_out = angle_about_axis(&axis, &u, &w);
    }
    if (axis_out)
        *axis_out = axis;
    return NUM_OK;
}

int is_singular_matrix3(matrix3 m)
{
    double *rows[3] = {m, m + 3, m + 6};
    return gram_schmidt(3, 3, 0, rows) < 3;
}
