/*
 * Differentiates a surface at a point along directions given as space vectors, and carries its
 * derivatives over to new parameters. A direction first becomes two components over the tangent
 * pair, and a failed projection returns before an output is written. The components then weight
 * the tangents or the second derivatives. The change of parameters projects nothing and applies
 * the chain rule to both sets.
 */
#include "numerics/numsurfderiv.h"

#include <cmath>

#include "numerics/numdefs.h"
#include "numerics/numdirutil.h"

namespace {

/* du^2 Suu + 2 du dv Suv + dv^2 Svv */
vect3 alongStep(const vect3 second[3], double du, double dv)
{
    // The 2 counts Suv once for each order of the mixed term: a step (0.6, 0.8) gives weights
    // 0.36, 0.96 and 0.64.
    double a = du * du, b = 2.0 * du * dv, c = dv * dv;
    return vect3{a * second[0].x + b * second[1].x + c * second[2].x,
                 a * second[0].y + b * second[1].y + c * second[2].y,
                 a * second[0].z + b * second[1].z + c * second[2].z};
}

/* a Su + b Sv */
inline vect3 combine(const vect3 pair[2], double a, double b)
{
    vect3 v;
    lin_comb_vect(a, &pair[0], b, &pair[1], &v);
    return v;
}

/* a (b Suu + c Suv) + d (b Suv + c Svv) */
inline vect3 secondTerm(const vect3 second[3], double a, double b, double c, double d)
{
    vect3 p = combine(second, b, c), q = combine(second + 1, b, c), v;
    lin_comb_vect(a, &p, d, &q, &v);
    return v;
}

} // namespace

int second_deriv_along_direction(const vect3 pair[2], const vect3 second[3], const vect3 *dir, vect3 *out)
{
    vect3 u;
    if (unit_vect(dir, &u) != NUM_OK)
        return NUM_TOO_SHORT;
    double c[2];
    // u has unit length in space, but its components need not: along an Su of length 2 they are
    // (0.5, 0), and the result is Suu / 4.
    int st = coords_in_basis(&pair[0], &pair[1], &u, c);
    if (st != NUM_OK)
        return st;
    *out = alongStep(second, c[0], c[1]);
    return NUM_OK;
}

int tangent_and_second_deriv_along(const vect3 pair[2], const vect3 second[3], const vect3 *dir, vect3 *tangent,
                                   vect3 *out)
{
    double c[2];
    int st = coords_in_basis(&pair[0], &pair[1], dir, c);
    if (st != NUM_OK)
        return st;
    double len = std::sqrt(c[0] * c[0] + c[1] * c[1]);
    if (len < NUM_LENGTH_FLOOR)
        return NUM_TOO_SHORT;
    // Unit length is made in the parameters here, not in space: components (3, 4) become (0.6,
    // 0.8).
    double du = c[0] / len, dv = c[1] / len;
    vect3 t = combine(pair, du, dv), s = alongStep(second, du, dv);
    if (tangent)
        *tangent = t;
    if (out)
        *out = s;
    return NUM_OK;
}

int transfer_tangent_direction(const vect3 a[2], const vect3 b[2], const vect3 *dir, vect3 *out)
{
    double c[2];
    // The length of dir carries over: twice a[0] gives (2, 0), hence twice b[0].
    int st = coords_in_basis(&a[0], &a[1], dir, c);
    if (st != NUM_OK)
        return st;
    *out = combine(b, c[0], c[1]);
    return NUM_OK;
}

void reparam_surface_derivs(const double jac[4], const double second_params[6], const vect3 pair[2],
                            const vect3 second[3], vect3 out[2], vect3 out2[3])
{
    const double us = jac[0], ut = jac[1], vs = jac[2], vt = jac[3];
    const double uss = second_params[0], ust = second_params[1], utt = second_params[2];
    const double vss = second_params[3], vst = second_params[4], vtt = second_params[5];
    const vect3 p[2] = {pair[0], pair[1]}, s[3] = {second[0], second[1], second[2]};
    vect3 first[2] = {combine(p, us, vs), combine(p, ut, vt)};
    vect3 sec[3], a, b;
    // The first part comes from the second derivatives of the parameter change, the second from
    // those of the surface: with u_s = 6, u_ss = 2 and no v part, S_ss = 2 Su + 36 Suu.
    a = combine(p, uss, vss), b = secondTerm(s, us, us, vs, vs);
    add_vect(&a, &b, &sec[0]);
    a = combine(p, ust, vst), b = secondTerm(s, ut, us, vs, vt);
    add_vect(&a, &b, &sec[1]);
    a = combine(p, utt, vtt), b = secondTerm(s, ut, ut, vt, vt);
    add_vect(&a, &b, &sec[2]);
    if (out) {
        out[0] = first[0];
        out[1] = first[1];
    }
    if (out2)
        for (int i = 0; i < 3; i++)
            out2[i] = sec[i];
}
