/*
** Skew-line parameters at given angles. The angle conditions reduce to a
** quadratic in one parameter and a linear relation for the other; of two
** real roots the one whose connecting vector points the way the cosine's
** sign asks is kept. An angle near a right angle on the first line, or a
** degenerate linear relation, is handled by exchanging the lines.
*/
#include "numerics/numskewline.h"

#include <cmath>

#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "numerics/numdefs.h"
#include "numerics/numscalar.h"

namespace {

/* sin of an angle within about 0.08 degrees of a right angle. */
const double kRightSine = 0.99999902;

/* The quadratic's one root, or the one of two chosen by keep_second;
** false when it has none. */
template <typename Choose> bool pickRoot(double qa, double qb, double qc, double tol, Choose keepSecond, double *t)
{
    double roots[2] = {0.0, 0.0};
    int kind = NUM_ROOTS_NONE;
    solve_quadratic(qa, qb, qc, tol, roots, &kind);
    if (kind == NUM_ROOTS_DISTINCT) {
        *t = keepSecond(roots[1]) ? roots[1] : roots[0];
        return true;
    }
    if (kind == NUM_ROOTS_DOUBLE || kind == NUM_ROOTS_LINEAR) {
        *t = roots[0];
        return true;
    }
    return false;
}

/* Whether (cos > 0) agrees with the sign of sense . (q2 - q1) / |q2 - q1|. */
bool facesAsCosine(double cosine, const vect3 *sense, double senseSign, const vect3 *q1, const vect3 *q2)
{
    vect3 w;
    sub_vect(q2, q1, &w);
    return (cosine > 0.0) == (senseSign * dot_vect(sense, &w) / len_vect(&w) > 0.0);
}

} // namespace

int skew_line_params(const vect3 *p1, const vect3 *d1, double a1, const vect3 *p2, const vect3 *d2, double a2,
                     double tol, double *t)
{
    vect3 u1, u2, c;
    scale_vect(1.0 / len_vect(d1), d1, &u1);
    scale_vect(1.0 / len_vect(d2), d2, &u2);
    sub_vect(p2, p1, &c);
    double f = dot_vect(&u1, &u2), g = dot_vect(&u1, &c), h = dot_vect(&u2, &c);
    double d = std::cos(a1), e = std::cos(a2), cc = dot_vect(&c, &c);
    /* A NaN here (a zero direction, an infinite angle) would pass every test
    ** below and send the lines back and forth for ever. */
    if (!std::isfinite(f + g + h + d + e + cc))
        return NUM_ZERO_PIVOT;
    if (std::sin(a1) >= kRightSine) {
        double r = 1.0 - f * f, hp = h - f * g, o = e * e;
        auto keepSecond = [&](double tb) {
            vect3 q1, q2;
            lin_comb_vect(1.0, p1, g + f * tb, d1, &q1);
            lin_comb_vect(1.0, p2, tb, d2, &q2);
            return facesAsCosine(e, &u2, 1.0, &q1, &q2);
        };
        double t2;
        if (!pickRoot(o * r - r * r, 2.0 * (o * hp - hp * r), o * (cc - g * g) - hp * hp, tol, keepSecond, &t2))
            return NUM_ZERO_PIVOT;
        t[0] = g + f * t2;
        t[1] = t2;
        return NUM_OK;
    }
    if (std::sin(a2) < kRightSine) {
        double m = -e * f - d, r = -d * f - e;
        if (std::fabs(m) >= NUM_LENGTH_FLOOR) {
            double v = r / m, A = (e * g + d * h) / m, B = g + f * A, q = d * d, s = f * v - 1.0;
            auto keepSecond = [&](double tb) {
                vect3 q1, q2;
                lin_comb_vect(1.0, p1, tb, d1, &q1);
                lin_comb_vect(1.0, p2, A + v * tb, d2, &q2);
                return facesAsCosine(d, &u1, -1.0, &q1, &q2);
            };
            double t1;
            if (!pickRoot(q * (v * v - 2.0 * f * v + 1.0) - s * s, 2.0 * (q * (h * v - g + v * A - f * A) - s * B),
                          q * (cc + 2.0 * h * A + A * A) - B * B, tol, keepSecond, &t1))
                return NUM_ZERO_PIVOT;
            t[0] = t1;
            t[1] = A + v * t1;
            return NUM_OK;
        }
        if (std::fabs(r) < NUM_LENGTH_FLOOR) {
            if (get_run_mode() != 0)
                trace_printf("skew_line_params: the angle conditions do not fix the points\n");
            return NUM_ZERO_PIVOT;
        }
    }
    double swapped[2];
    int status = skew_line_params(p2, d2, a2, p1, d1, a1, tol, swapped);
    if (status == NUM_OK) {
        t[0] = swapped[1];
        t[1] = swapped[0];
    }
    return status;
}
