/*
** The chain rules are written out term by term: each output's rounding is
** that of its own expression, and every input is read into locals before
** the first output is written, so outputs may share storage with inputs.
*/
#include "numerics/numcylcoords.h"

#include <cmath>

#include "numerics/numdefs.h"
#include "numerics/numperiod.h"
#include "numerics/numtol.h"

namespace {

// Moves points, rates and second derivatives between cylindrical and Cartesian values, in both
// directions. Conversions toward world space fetch the axes through frameOf, form local x, y and z
// values, and combine them with atFrame for points or inFrame for derivatives, which must not pick
// up the origin. Going back, point_to_cyl projects onto the axes directly, while the other
// routines map their input into the local frame and hand it to cyl_from_local. That routine
// settles radius and angle first, then the first rates, then the mixed rate, since each stage uses
// the one before.
constexpr vect3 kZero{0, 0, 0};
/* Angles this far out are reduced before their sine and cosine are taken. */
constexpr double kReduceAngle = 314.159;

inline vect3 orZero(const vect3 *v) { return v ? *v : kZero; }

struct Frame {
    vect3 x, y, z, o;
};

inline Frame frameOf(const transform *m)
{
    Frame f;
    get_transform_axes(m, &f.x, &f.y, &f.z, &f.o);
    return f;
}

/* a X + b Y + c Z */
inline vect3 inFrame(const Frame &f, double a, double b, double c)
{
    return vect3{a * f.x.x + b * f.y.x + c * f.z.x, a * f.x.y + b * f.y.y + c * f.z.y,
                 a * f.x.z + b * f.y.z + c * f.z.z};
}

/* T + a X + b Y + c Z */
inline vect3 atFrame(const Frame &f, double a, double b, double c)
{
    vect3 v = inFrame(f, a, b, c);
    return vect3{f.o.x + v.x, f.o.y + v.y, f.o.z + v.z};
}

/* The local x and y rates of the first rates d (dr, dtheta, dz) at radius r
** and angle (cos k, sin s). */
inline void firstRates(double r, double k, double s, const vect3 &d, double *x, double *y)
{
    *x = k * d.x - r * s * d.y;
    *y = s * d.x + r * k * d.y;
}

// c is a private copy, so reducing the angle leaves the caller's value alone.
vect3 pointOf(const Frame &f, vect3 c, bool reduce)
{
    if (reduce && (c.y >= kReduceAngle || c.y <= -kReduceAngle))
        adjust_angle(0.0, &c.y);
    return atFrame(f, c.x * std::cos(c.y), c.x * std::sin(c.y), c.z);
}

// Dot products undo atFrame only when the axes are unit length and mutually perpendicular. The
// angle is atan2's, between -pi and pi, with no length floor applied.
vect3 cylOf(const Frame &f, const vect3 &p)
{
    vect3 d{p.x - f.o.x, p.y - f.o.y, p.z - f.o.z};
    double a = dot_vect(&d, &f.x), b = dot_vect(&d, &f.y);
    return vect3{std::sqrt(a * a + b * b), std::atan2(b, a), dot_vect(&d, &f.z)};
}

inline vect3 difference(const vect3 &a, const vect3 &b) { return vect3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vect3 sum(const vect3 &a, const vect3 &b) { return vect3{a.x + b.x, a.y + b.y, a.z + b.z}; }

/* One first rate of cyl_from_local; other is the other derivative vector. */
vect3 firstRateFromLocal(const vect3 *V, const vect3 *other, const vect3 *P_uv, int fallback, const vect3 *out,
                         int keep_theta, int keep, double r, double k, double s)
{
    vect3 caller = orZero(out);
    if (!V || keep)
        return caller;
    // V splits into a radial part along (k, s) and a tangential part along (-s, k); the latter is
    // r times the angle rate, hence the division below. At r = 2 and angle 0, V = (3, 4, 0) gives
    // a radius rate of 3 and an angle rate of 4 / 2 = 2.
    vect3 d{k * V->x + s * V->y, 0.0, V->z};
    if (r > NUM_LENGTH_FLOOR) {
        d.y = (k * V->y - s * V->x) / r;
    } else if (keep_theta) {
        d.y = caller.y;
    } else if (fallback && other && P_uv && std::fabs(other->x * V->y - other->y * V->x) < NUM_LENGTH_FLOOR) {
        // At r = 0 the tangential part of P_uv is the sum of each radius rate times the other
        // angle rate. The fallback keeps only the product holding the wanted rate and divides by
        // the other radius rate, den. At angle 0, V = (0, 0, 1), other = (2, 0, 0) and P_uv = (0,
        // 6, 0) give 6 / 2 = 3. With den inside the floor the rate stays 0.
        double den = k * other->x + s * other->y;
        if (std::fabs(den) > NUM_LENGTH_FLOOR)
            d.y = (k * P_uv->y - s * P_uv->x) / den;
    }
    return d;
}

} // namespace

int cyl_to_cart_derivs(vect3 *p, vect3 *dp, vect3 *d2p)
{
    if (!p)
        return NUM_BAD_INPUT;
    const vect3 c = *p, d = orZero(dp), d2 = orZero(d2p);
    double k = std::cos(c.y), s = std::sin(c.y), r = c.x;
    *p = vect3{r * k, r * s, c.z};
    if (!dp)
        return NUM_OK;
    vect3 v{0, 0, d.z};
    firstRates(r, k, s, d, &v.x, &v.y);
    *dp = v;
    // Product rule applied twice. Radius 2 turning at a steady rate 3, seen at angle 0, has
    // velocity (0, 6) and x acceleration -2 * 3 * 3 = -18.
    if (d2p)
        *d2p = vect3{k * d2.x - 2.0 * s * d.x * d.y - r * k * d.y * d.y - r * s * d2.y,
                     s * d2.x + 2.0 * k * d.x * d.y - r * s * d.y * d.y + r * k * d2.y, d2.z};
    return NUM_OK;
}

void cyl_surface_to_frame(const vect3 *p, const vect3 *pu, const vect3 *pv, const vect3 *puv, const transform *frame,
                          vect3 *point_out, vect3 *du_out, vect3 *dv_out, vect3 *duv_out)
{
    const Frame f = frameOf(frame);
    const vect3 c = orZero(p), u = orZero(pu), v = orZero(pv), w = orZero(puv);
    double r = c.x, k = std::cos(c.y), s = std::sin(c.y);
    double ux, uy, vx, vy;
    firstRates(r, k, s, u, &ux, &uy);
    firstRates(r, k, s, v, &vx, &vy);
    // There is one cross term for each pairing of a radius rate with the other direction's angle
    // rate, so exchanging u and v leaves the exact value unchanged.
    double wx = w.x * k - u.x * s * v.y - v.x * s * u.y - r * k * u.y * v.y - r * s * w.y;
    double wy = w.x * s + u.x * k * v.y + v.x * k * u.y - r * s * u.y * v.y + r * k * w.y;
    if (point_out)
        *point_out = atFrame(f, r * k, r * s, c.z);
    if (du_out)
        *du_out = inFrame(f, ux, uy, u.z);
    if (dv_out)
        *dv_out = inFrame(f, vx, vy, v.z);
    if (duv_out)
        *duv_out = inFrame(f, wx, wy, w.z);
}

void cyl_to_point(const transform *frame, const vect3 *c, const vect3 *dc, vect3 *out, vect3 *diff_out)
{
    const Frame f = frameOf(frame);
    vect3 at = pointOf(f, *c, true);
    // The difference is that of two finished points, a chord and not a rate: at r = 1 and angle 0,
    // a step of pi/2 gives (-1, 1, 0) along the frame's axes.
    if (dc && diff_out)
        *diff_out = difference(pointOf(f, sum(*c, *dc), true), at);
    if (out)
        *out = at;
}

void point_to_cyl(const transform *frame, const vect3 *p, const vect3 *dp, vect3 *out, vect3 *diff_out)
{
    const Frame f = frameOf(frame);
    vect3 c = cylOf(f, *p);
    // Components are subtracted as they stand, so a step across atan2's cut shows as nearly a
    // whole turn: from 3.1 to -3.1 the angle difference is -6.2.
    if (dp && diff_out)
        *diff_out = difference(cylOf(f, sum(*p, *dp)), c);
    if (out)
        *out = c;
}

void cyl_eval(const transform *frame, const vect3 *c, vect3 *out) { *out = pointOf(frameOf(frame), *c, false); }

void cyl_eval_derivs(const transform *frame, const vect3 *c, const vect3 *dc, const vect3 *d2c, vect3 *point_out,
                     vect3 *vel_out, vect3 *acc_out)
{
    if (!point_out)
        return;
    const Frame f = frameOf(frame);
    const vect3 cc = *c, d = orZero(dc), d2 = orZero(d2c);
    double r = cc.x, s = std::sin(cc.y), k = std::cos(cc.y);
    double xd, yd;
    firstRates(r, k, s, d, &xd, &yd);
    vect3 at = atFrame(f, r * k, r * s, cc.z);
    if (dc && vel_out)
        *vel_out = inFrame(f, xd, yd, d.z);
    if (d2c && acc_out) {
        // Reuses the velocity: 2 * yd - r * k * d.y equals 2 * s * d.x + r * k * d.y. The exact
        // value is that of cyl_to_cart_derivs, but the rounding differs, so merging the two could
        // change last bits.
        double xdd = d2.x * k - (2.0 * yd - r * k * d.y) * d.y - r * s * d2.y;
        double ydd = r * k * d2.y + (r * s * d.y + 2.0 * xd) * d.y + d2.x * s;
        *acc_out = inFrame(f, xdd, ydd, d2.z);
    }
    *point_out = at;
}

void cyl_from_local(const vect3 *P, const vect3 *P_u, const vect3 *P_v, const vect3 *P_uv, int fallback_u,
                    int fallback_v, vect3 *c, int continuous, int given, vect3 *out_u, int keep_theta_u, int keep_u,
                    vect3 *out_v, int keep_theta_v, int keep_v, vect3 *out_uv, int keep_theta_uv)
{
    vect3 cc = *c;
    if (P && given != 1) {
        double r = std::sqrt(P->x * P->x + P->y * P->y), theta;
        if (r > NUM_LENGTH_FLOOR) {
            theta = std::atan2(P->y, P->x);
            // An atan2 angle of -3.0 against an incoming 3.2 is off by -6.2, about -0.99 turns;
            // that rounds to -1, so 2 pi is added and theta becomes about 3.28.
            if (continuous == 1)
                theta -= 2.0 * NUM_PI * round_to_int((theta - cc.y) / (2.0 * NUM_PI));
        } else {
            // The angle still matters on the axis: k and s below fix the direction along which the
            // radius rate is measured.
            theta = continuous == 1 ? cc.y : 0.0;
        }
        cc = vect3{r, theta, P->z};
    }
    const double r = cc.x, s = std::sin(cc.y), k = std::cos(cc.y);
    // Negated so that a NaN radius, like a zero or negative one supplied in c, takes the axis
    // formulas.
    const bool onAxis = !(r > NUM_LENGTH_FLOOR);

    vect3 du = orZero(out_u), dv = orZero(out_v), duv = orZero(out_uv);
    if (out_u || out_uv)
        du = firstRateFromLocal(P_u, P_v, P_uv, fallback_u, out_u, keep_theta_u, keep_u, r, k, s);
    if (out_v || out_uv)
        dv = firstRateFromLocal(P_v, P_u, P_uv, fallback_v, out_v, keep_theta_v, keep_v, r, k, s);

    if (out_uv) {
        /* Without P the point is the one c describes. */
        const vect3 p = P ? *P : vect3{r * k, r * s, cc.z};
        const vect3 U = orZero(P_u), V = orZero(P_v), W = orZero(P_uv);
        const double ru = du.x, rv = dv.x, tv = dv.y;
        double ruv, tuv;
        if (!onAxis) {
            // Differentiating r * ru = p.U by v gives rv * ru + r * ruv = V.U + p.W; this solves
            // for ruv with ru written as pu / r. The products cover x and y only.
            double pw = p.x * W.x + p.y * W.y, vu = V.x * U.x + V.y * U.y, pu = p.x * U.x + p.y * U.y;
            ruv = (r * (pw + vu) - rv * pu) / (r * r);
            // The u angle rate equals both (k * ru - U.x) / (r * s) and (U.y - s * ru) / (r * k);
            // each branch is the v derivative of one form. Choosing the larger of |s| and |k|
            // keeps the divisor at about r * r / 2 or more, where at angle 0 the first form would
            // divide by zero.
            if (std::fabs(k) <= std::fabs(s))
                tuv = (((k * ruv - s * tv * ru) - W.x) * r * s - (r * k * tv + rv * s) * (k * ru - U.x)) /
                      (r * r * s * s);
            else
                tuv = (((W.y - k * tv * ru) - s * ruv) * r * k - (rv * k - r * s * tv) * (U.y - s * ru)) /
                      (r * r * k * k);
        } else {
            // At r = 0, U.x = ru * k and U.y = ru * s, so ruv is the v derivative of U.y / s or
            // U.x / k, again with the larger divisor. At angle 0 it is just W.x.
            if (std::fabs(k) <= std::fabs(s))
                ruv = (W.y * s - U.y * k * tv) / (s * s);
            else
                ruv = (U.x * s * tv + W.x * k) / (k * k);
            tuv = keep_theta_uv == 1 ? duv.y : 0.0;
        }
        duv = vect3{ruv, tuv, W.z};
    }

    *c = cc;
    if (out_u)
        *out_u = du;
    if (out_v)
        *out_v = dv;
    if (out_uv)
        *out_uv = duv;
}

void cyl_from_frame_point(const transform *frame, const vect3 *world, vect3 *c_out)
{
    vect3 p, c{0, 0, 0};
    transform_point(frame, world, &p);
    // With continuous 0 and no given point, theta is atan2's own angle off the axis and 0 on it.
    cyl_from_local(&p, nullptr, nullptr, nullptr, 0, 0, &c, 0, 0, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0);
    *c_out = c;
}

void cyl_derivs_in_frame_fallback(const vect3 *P, const vect3 *P_u, const vect3 *P_v, const vect3 *P_uv,
                                  const transform *frame, double theta, vect3 *c_out, vect3 *out_u, vect3 *out_v,
                                  vect3 *out_uv, int fallback_u, int fallback_v)
{
    vect3 p, u, v, w;
    transform_point(frame, P, &p);
    // Derivatives are directions, so they are rotated and not mapped as points. A local whose
    // source is null stays unset, which is why the call below passes null in its place.
    if (P_u)
        rotate_vect(frame, P_u, &u);
    if (P_v)
        rotate_vect(frame, P_v, &v);
    if (P_uv)
        rotate_vect(frame, P_uv, &w);
    // Passing given as 1 keeps this theta instead of the atan2 angle. Off the axis it must match
    // the direction of P up to whole turns, or the rates are resolved along the wrong direction;
    // on the axis it picks that direction.
    vect3 c{std::sqrt(p.x * p.x + p.y * p.y), theta, p.z};
    cyl_from_local(&p, P_u ? &u : nullptr, P_v ? &v : nullptr, P_uv ? &w : nullptr, fallback_u, fallback_v, &c, 0, 1,
                   out_u, 0, 0, out_v, 0, 0, out_uv, 0);
    if (c_out)
        *c_out = c;
}

void cyl_derivs_in_frame(const vect3 *P, const vect3 *P_u, const vect3 *P_v, const vect3 *P_uv, const transform *frame,
                         double theta, vect3 *c_out, vect3 *out_u, vect3 *out_v, vect3 *out_uv)
{
    cyl_derivs_in_frame_fallback(P, P_u, P_v, P_uv, frame, theta, c_out, out_u, out_v, out_uv, 0, 0);
}
