/*
** Direction tests and angles. The bounds are compared exactly as written
** (products in the stated order), since callers rely on where each test
** flips.
*/
#include "numerics/numdirect.h"

#include <cmath>

#include "coretools/vyrdebug.h"

namespace {

// Answers direction questions from dot and cross products and compares numbers under explicit
// tolerances. The parallel tests that report a sense share parallelByCosine, three of the
// perpendicular tests share perpByCosine, and both sector tests settle their borderline cases
// before handing over to inSector. compare_vect_pairs builds on isvecpar and angle_about_axis.
// Nothing is remembered between calls.
constexpr vect3 zAxis = {0.0, 0.0, 1.0};

inline const vect3 *orZ(const vect3 *v) { return v ? v : &zAxis; }

/* The cosine rule of the parallel tests; reports a short non-zero vector
** under name when one is given. */
int parallelByCosine(const vect3 *a, const vect3 *b, double cb, const char *name)
{
    a = orZ(a);
    b = orZ(b);
    double sa = dot_vect(a, a), sb = dot_vect(b, b);
    // Negated so that a NaN length also ends here. For finite input the note is skipped when
    // either vector is exactly zero, since the product is then 0.
    if (!(sa > NUM_SQ_LENGTH_FLOOR && sb > NUM_SQ_LENGTH_FLOOR)) {
        if (name && sa * sb != 0.0)
            dbg_info(name, "non-zero vector");
        return 0;
    }
    double c = dot_vect(a, b) / std::sqrt(sa * sb);
    // With cb = 0.996, directions up to about 5.1 degrees apart count as parallel; with
    // 0.99999902, up to about 0.08 degrees.
    return c > cb ? 1 : c < -cb ? -1 : 0;
}

/* t*(t*(|a|^2 |b|^2)) >= (a.b)^2 */
int perpByCosine(const vect3 *a, const vect3 *b, double t)
{
    a = orZ(a);
    b = orZ(b);
    double d = dot_vect(a, b);
    // Comparing squares needs no root or division, so a zero vector gives 0 >= 0 and passes.
    return t * (t * (dot_vect(a, a) * dot_vect(b, b))) >= d * d;
}

/* v - (v.n) n */
vect3 inPlane(const vect3 *v, const vect3 *n)
{
    vect3 out;
    // n must have unit length, or the part removed is scaled by its squared length. A v along n
    // leaves almost nothing, which the parallel tests answer with 0.
    lin_comb_vect(1.0, v, -dot_vect(v, n), n, &out);
    return out;
}

/* The convex or reflex sector rule over the two sides and the sector's own
** orientation. */
int inSector(double s1, double s2, double c) { return c >= 0.0 ? s1 >= 0.0 && s2 <= 0.0 : s1 >= 0.0 || s2 <= 0.0; }

/* Snaps x to +-1 when it lies within tol beyond. */
double snapUnit(double x, double tol)
{
    if (x > 1.0 && x - 1.0 < tol)
        return 1.0;
    if (x < -1.0 && -x - 1.0 < tol)
        return -1.0;
    // Values further out pass through and make acos or asin return NaN: with tol 1e-13, 1 + 5e-14
    // becomes 1 but 1.001 stays.
    return x;
}

} // namespace

int vects_parallel_tol(const vect3 *a, const vect3 *b, double cb) { return parallelByCosine(a, b, cb, nullptr); }

int vects_parallel(const vect3 *a, const vect3 *b) { return parallelByCosine(a, b, NUM_COS_PARALLEL, nullptr); }

int isvecpar(const vect3 *a, const vect3 *b) { return parallelByCosine(a, b, NUM_COS_PARALLEL_FINE, "isvecpar"); }

int vects_perp(const vect3 *a, const vect3 *b)
{
    a = orZ(a);
    b = orZ(b);
    double d = dot_vect(a, b);
    // The rule of perpByCosine with another order of multiplication; calling that instead could
    // flip results lying right on the bound.
    return dot_vect(a, a) * dot_vect(b, b) * NUM_COS_PERP * NUM_COS_PERP >= d * d;
}

int vects_perp_tol(const vect3 *a, const vect3 *b, double t) { return perpByCosine(a, b, t); }

int vects_perp_wide(const vect3 *a, const vect3 *b) { return perpByCosine(a, b, NUM_COS_PERP_WIDE); }

int vects_perp_scaled(const vect3 *a, const vect3 *b, double t1, double t2, double s)
{
    a = orZ(a);
    b = orZ(b);
    if (!perpByCosine(a, b, t1) || !(t2 > NUM_LENGTH_FLOOR))
        return 0;
    double v = std::fabs(dot_vect(a, b)) / (len_vect(b) * len_vect(a));
    // A scale below 1 does not loosen the test. For a cosine of 0.004 and t2 = 0.01, s = 3 gives
    // 0.012 and fails, while s = 0.5 counts as 1 and passes.
    return t2 >= v * (s > 1.0 ? s : 1.0);
}

int vects_parallel_cross(const vect3 *a, const vect3 *b)
{
    vect3 c;
    cross_vect(orZ(a), orZ(b), &c);
    // For unit vectors this is the squared sine, so the limit is a sine of 0.0014. Opposite
    // directions also give 1, not -1.
    return dot_vect(&c, &c) < NUM_SQ_CROSS_PARALLEL;
}

int vects_parallel_in_plane(const vect3 *a, const vect3 *b, const vect3 *n)
{
    vect3 pa = inPlane(orZ(a), orZ(n)), pb = inPlane(orZ(b), orZ(n));
    return isvecpar(&pa, &pb);
}

int vects_parallel_proj(const vect3 *a, const vect3 *b, const vect3 *n)
{
    vect3 pa = inPlane(orZ(a), orZ(n)), pb = inPlane(orZ(b), orZ(n));
    return vects_parallel(&pa, &pb);
}

double angle_about_axis(const vect3 *axis, const vect3 *a, const vect3 *b)
{
    vect3 c;
    cross_vect(a, b, &c);
    double y = len_vect(&c);
    // A length has no sense of turn, so the axis supplies the sign. About z, going from x to -y
    // gives atan2(-1, 0) = -pi/2, folded to 3 pi/2. Exactly opposite vectors give -0.0, hence -pi,
    // folded to pi.
    if (axis && dot_vect(axis, &c) <= 0.0)
        y = -y;
    double theta = std::atan2(y, dot_vect(a, b));
    if (theta < 0.0)
        theta += 2.0 * NUM_PI;
    return theta;
}

double true_angle_between_vectors(const vect3 *a, const vect3 *b)
{
    vect3 c;
    cross_vect(a, b, &c);
    double y = std::sqrt(dot_vect(&c, &c)), x = dot_vect(a, b);
    // The bound applies to products of lengths: two vectors of length 1e-11 also land here, as
    // their products reach only 1e-22.
    if (std::fabs(y) < NUM_ANGLE_ZERO && std::fabs(x) < NUM_ANGLE_ZERO) {
        dbg_order_debug("true_angle_between_vectors", "one or both vectors are 0; returning 0.0");
        return 0.0;
    }
    return std::fabs(std::atan2(y, x));
}

double acos_tol(double x, double tol) { return std::acos(snapUnit(x, tol)); }

double acos_safe(double x) { return acos_tol(x, NUM_TRIG_SNAP); }

double asin_safe(double x) { return std::asin(snapUnit(x, NUM_TRIG_SNAP)); }

double angle_deg_of_cos(double c)
{
    // acos is steep near 1: a cosine of 1 - 5e-14 would otherwise come out as about 1.8e-5
    // degrees.
    if (std::fabs(c - 1.0) < NUM_TRIG_SNAP)
        return 0.0;
    if (std::fabs(c) < NUM_TRIG_SNAP)
        return 90.0;
    if (std::fabs(c + 1.0) < NUM_TRIG_SNAP)
        return 180.0;
    return acos_safe(c) * 180.0 / NUM_PI;
}

int compare_vect_pairs(const vect3 *a, const vect3 *b, const vect3 *c, const vect3 *d)
{
    a = orZ(a);
    b = orZ(b);
    c = orZ(c);
    d = orZ(d);
    int pa = isvecpar(a, b), pc = isvecpar(c, d);
    if (pa && pc)
        return pa * pc;
    if (pa || pc)
        return 0;
    vect3 nab, ncd;
    cross_vect(a, b, &nab);
    cross_vect(c, d, &ncd);
    // Each angle is taken about its own pair's normal, so it stays between 0 and pi whichever way
    // the pair turns.
    double t1 = angle_about_axis(&nab, a, b), t2 = angle_about_axis(&ncd, c, d);
    // The bound acts as radians here. Equality goes first, so two right angles give 1 although
    // they also sum to pi; 30 and 150 degrees give -1.
    if (std::fabs(t1 - t2) < NUM_COS_PERP)
        return 1;
    if (NUM_PI - (t1 + t2) < NUM_COS_PERP)
        return -1;
    return 0;
}

int vect_in_sector(const vect3 *a, const vect3 *b, const vect3 *n, const vect3 *v)
{
    // For unit vectors, v within about 5.1 degrees of either side counts as inside, even when it
    // lies just outside the sector.
    if (dot_vect(a, v) > NUM_COS_PARALLEL || dot_vect(b, v) > NUM_COS_PARALLEL)
        return 1;
    vect3 av, bv, ab;
    double s1 = dot_vect(cross_vect_ret(a, v, &av), n);
    double s2 = dot_vect(cross_vect_ret(b, v, &bv), n);
    double c = dot_vect(cross_vect_ret(a, b, &ab), n);
    // Parallel sides give c no dependable sign. Sides in the same direction enclose nothing;
    // opposite ones span a half turn, and a positive c selects the rule that needs both side
    // tests.
    if (std::fabs(c) < NUM_LENGTH_FLOOR) {
        if (dot_vect(a, b) > 0.0)
            return 0;
        c = 1.0;
    }
    return inSector(s1, s2, c);
}

int vect2_in_sector_tol(const vect2 *a, const vect2 *b, const vect2 *v, double tol)
{
    double g = cross_vect2(a, v), r = cross_vect2(b, v), t = cross_vect2(a, b);
    if ((std::fabs(g) < tol && dot_vect2(a, v) > 0.0) || (std::fabs(r) < tol && dot_vect2(b, v) > 0.0))
        return 1;
    // As in vect_in_sector, only the sign of the replacement matters. The crosses grow with the
    // vectors' lengths, so tol is an angle bound only for unit vectors.
    if (std::fabs(t) < 2.0 * tol) {
        if (dot_vect2(a, b) > 0.0)
            return 0;
        t = tol;
    }
    return inSector(g, r, t);
}

int sign_of_difference(double a, double b)
{
    if (std::fabs(a - b) < NUM_LENGTH_FLOOR)
        return 0;
    return a > b ? 1 : -1;
}

int numbers_close(double x, double y, double rel, double abs)
{
    bool xin = std::fabs(x) <= abs, yin = std::fabs(y) <= abs;
    double d = std::fabs(x - y);
    if (xin && yin)
        return 1;
    // A pair straddling the abs band must agree more tightly: with abs = 1, 0.95 and 1.04 are
    // close, 0.5 and 1.2 are not.
    if (xin || yin)
        return d <= 0.1 * abs;
    double m = std::fabs(x) > std::fabs(y) ? std::fabs(x) : std::fabs(y);
    return d <= abs || d <= rel * m;
}

int numbers_close_rel(double x, double y, double rel, double abs)
{
    bool xin = std::fabs(x) <= abs, yin = std::fabs(y) <= abs;
    if (xin || yin)
        return xin && yin;
    double d = std::fabs(x - y);
    // Relative to x alone, so argument order matters: with rel = 0.1 and a tiny abs, (100, 110.5)
    // fails and (110.5, 100) passes.
    return d <= abs || d <= rel * std::fabs(x);
}

int numbers_close_strict(double x, double y, double rel, double abs)
{
    bool xin = std::fabs(x) <= abs, yin = std::fabs(y) <= abs;
    if (xin || yin)
        return xin && yin;
    // Has no absolute allowance: with abs = 1 and rel = 0.01, 5 and 5.5 pass numbers_close_rel but
    // fail here.
    return std::fabs(x - y) <= rel * std::fabs(x);
}

int vects_differ(const vect3 *a, const vect3 *b)
{
    return std::fabs(a->x - b->x) > NUM_LENGTH_FLOOR || std::fabs(a->y - b->y) > NUM_LENGTH_FLOOR ||
           std::fabs(a->z - b->z) > NUM_LENGTH_FLOOR;
}

int vects2_differ(const vect2 *a, const vect2 *b)
{
    return std::fabs(a->x - b->x) > NUM_LENGTH_FLOOR || std::fabs(a->y - b->y) > NUM_LENGTH_FLOOR;
}

int vectn_equal_tol(const double *a, const double *b, int n, double tol)
{
    for (int i = 0; i < n; i++)
        if (!(std::fabs(a[i] - b[i]) <= tol)) /* a NaN is never equal */
            return 0;
    return 1;
}

int outside_scaled_range(int n, const double *v, const double *ranges, double f)
{
    for (int i = 0; i < n; i++) {
        double lo = ranges[i], hi = ranges[n + i];
        // For bounds 0 and 10 with f = 1.1, the middle is 5 and the reach 5.5, so 10.4 is inside
        // and 10.6 outside.
        if (std::fabs(v[i] - (lo + hi) / 2.0) > f * 0.5 * (hi - lo))
            return 1;
    }
    return 0;
}
