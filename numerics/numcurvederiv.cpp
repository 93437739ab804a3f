/*
 * Evaluates curvature from derivatives, a four-node cubic interpolant, and feet and distances of
 * points on lines. The routines are independent of one another and keep no state. Line distances
 * come from cross products, feet from dot products, and degenerate lines are caught before a
 * division by their length.
 */
#include "numerics/numcurvederiv.h"

#include <cmath>

#include "numerics/numdefs.h"

namespace {

/* Products of node differences at most this in magnitude become it. */
constexpr double kTinyWeight = 1e-20;

} // namespace

// The perpendicular part of d2 is kept scaled by |d1|^2, so one division by |d1|^4 finishes the
// job. For d1 = (0, 2, 0), d2 = (-2, 0, 0) and n = z, perp is (-8, 0, 0), and 8 / 16 gives 0.5,
// positive because n x d1 points along d2.
int curvature_from_derivs(const vect3 *d1, const vect3 *d2, const vect3 *n, double *k_out)
{
    *k_out = 0.0;
    vect3 a = *d1, b = *d2;
    if (n)
        lin_comb_vect(1.0, &b, -dot_vect(&b, n), n, &b);
    double bb = dot_vect(&a, &a), c = dot_vect(&a, &b);
    // bb is a squared length, so this rejects first derivatives shorter than about 3.2e-5.
    if (bb < NUM_LENGTH_FLOOR)
        return NUM_ZERO_PIVOT;
    vect3 perp;
    lin_comb_vect(bb, &b, -c, &a, &perp);
    double k = len_vect(&perp) / (bb * bb);
    if (n) {
        vect3 side;
        cross_vect(n, &a, &side);
        if (dot_vect(&side, &b) < 0.0)
            k = -k;
    }
    *k_out = k;
    return NUM_OK;
}

void lagrange_cubic(const double nodes[4], int dim, const double *points, double t, double *value_out,
                    double *deriv_out)
{
    double d[4], w[4], l[4], dl[4];
    for (int i = 0; i < 4; i++)
        d[i] = t - nodes[i];
    for (int i = 0; i < 4; i++) {
        double p = 1.0;
        for (int j = 0; j < 4; j++)
            if (j != i)
                p *= nodes[i] - nodes[j];
        // Equal nodes would give a zero divisor. The substitute is positive whatever the sign of
        // p.
        w[i] = (p >= -kTinyWeight && p <= kTinyWeight) ? kTinyWeight : p;
    }
    for (int i = 0; i < 4; i++) {
        /* The other three differences, in node order. */
        double o[3];
        for (int j = 0, m = 0; j < 4; j++)
            if (j != i)
                o[m++] = d[j];
        // For nodes 0, 1, 2, 3 and t = 1.5 the weights l are -0.0625, 0.5625, 0.5625, -0.0625,
        // which sum to 1. dl is the product rule applied to the same three factors.
        l[i] = o[0] * o[1] * o[2] / w[i];
        dl[i] = (o[0] * o[1] + o[0] * o[2] + o[1] * o[2]) / w[i];
    }
    for (int k = 0; k < dim; k++) {
        double v = 0.0, dv = 0.0;
        for (int i = 0; i < 4; i++) {
            v += points[dim * i + k] * l[i];
            dv += points[dim * i + k] * dl[i];
        }
        if (value_out)
            value_out[k] = v;
        if (deriv_out)
            deriv_out[k] = dv;
    }
}

int foot_on_line(const vect3 *p, const vect3 *dir, const vect3 *base, vect3 *out)
{
    vect3 u, w;
    int st = unit_vect(dir, &u);
    if (st != NUM_OK)
        return st;
    sub_vect(p, base, &w);
    lin_comb_vect(1.0, base, dot_vect(&w, &u), &u, out);
    return NUM_OK;
}

double point_line_dist_2pts(const vect3 *p, const vect3 *a, const vect3 *b)
{
    vect3 d, w, c;
    sub_vect(b, a, &d);
    sub_vect(p, a, &w);
    double dd = dot_vect(&d, &d);
    if (dd <= NUM_SQ_LENGTH_FLOOR)
        return len_vect(&w);
    // The parallelogram's area over its base is the height. For a = (0, 0, 0), b = (2, 0, 0), p =
    // (5, 3, 0) it is sqrt(36 / 4) = 3, although p lies past b.
    cross_vect(&d, &w, &c);
    return std::sqrt(dot_vect(&c, &c) / dd);
}

double point_line_dist_sq_dir(const vect3 *p, const vect3 *base, const vect3 *dir)
{
    vect3 w, c;
    sub_vect(p, base, &w);
    double dd = dot_vect(dir, dir);
    if (dd <= NUM_SQ_LENGTH_FLOOR)
        return dot_vect(&w, &w);
    // dir need not be a unit vector, since its squared length is divided out.
    cross_vect(dir, &w, &c);
    return dot_vect(&c, &c) / dd;
}

int foot_on_segment(const vect3 *p, const vect3 *a, const vect3 *b, double tol, vect3 *foot_out, double *dist_out,
                    double *t_out)
{
    vect3 s, w;
    sub_vect(b, a, &s);
    sub_vect(p, a, &w);
    // Copies allow foot_out to be the same vector as p or a.
    const vect3 pp = *p, aa = *a;
    double L = len_vect(&s), proj;
    if (L > NUM_LENGTH_FLOOR) {
        proj = dot_vect(&s, &w) / L;
        vect3 foot;
        lin_comb_vect(1.0, &aa, proj / L, &s, &foot);
        if (dist_out)
            *dist_out = dist_vect(&pp, &foot);
        if (t_out)
            *t_out = proj / L;
        if (foot_out)
            *foot_out = foot;
    } else {
        proj = L / 2.0;
        if (dist_out)
            *dist_out = dist_vect(&pp, &aa);
        if (t_out)
            *t_out = 0.5;
        if (foot_out)
            *foot_out = aa;
    }
    // The foot is never clamped; this result says whether it fell on the segment. With L = 4, tol
    // = 0.5 and proj = 4.2, t is 1.05 and the answer 1. Both comparisons are strict, so with tol 0
    // a foot exactly at an end gives 0, as does a segment of zero length.
    return (-tol < proj && proj < L + tol) ? 1 : 0;
}
