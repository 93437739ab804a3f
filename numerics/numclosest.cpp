/*
** Closest points and distances. The polyline searches rest on the class a
** projection falls in: a vertex is a local closest point exactly when the
** segment before it clamps to its end and the one after to its start, so
** the classes of neighbouring segments decide what is a candidate without
** comparing more distances than needed.
*/
#include "numerics/numclosest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "basictk/rtlcore/xar.h"
#include "numerics/numlinebox.h"
#include "numerics/numsolvetwo.h"
#include "numerics/numtol.h"

namespace {

inline double sq(double x) { return x * x; }

/* Two lanes, one per segment of a pair. */
typedef double pair __attribute__((vector_size(16)));

/* The vector operations of the segment pair, inline: it runs in inner loops.
** Each rounds as its library form does. */
inline vect3 minus(const vect3 &a, const vect3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double dot(const vect3 &a, const vect3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vect3 scaled(double k, const vect3 &v) { return {k * v.x, k * v.y, k * v.z}; }
inline vect3 along(const vect3 &p, double t, const vect3 &u) { return {p.x + t * u.x, p.y + t * u.y, p.z + t * u.z}; }
inline double distSq(const vect3 &a, const vect3 &b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

/* project_point_on_segment with d = b - a and c = d . d given, for callers
** that hold them already. */
inline int projectAlong(const vect3 &p, const vect3 &a, const vect3 &b, const vect3 &d, double c, int infinite,
                        vect3 *foot, double *t)
{
    const double bb = d.x * (p.x - a.x) + d.y * (p.y - a.y) + d.z * (p.z - a.z);
    if ((infinite || bb > 0) && c >= NUM_SQ_LENGTH_FLOOR) {
        if (!infinite && bb >= c) {
            *foot = b;
            if (t)
                *t = 1;
            return NUM_SEG_END;
        }
        const double s = bb / c;
        *foot = along(a, s, d);
        if (t)
            *t = s;
        return NUM_SEG_INSIDE;
    }
    *foot = a;
    if (t)
        *t = 0;
    return NUM_SEG_START;
}

/* The squared distance from p to its foot on the segment a..b (d and c as
** above); foot and t as for the projection. */
inline double projectedAlong(const vect3 &p, const vect3 &a, const vect3 &b, const vect3 &d, double c, vect3 *foot,
                             double *t)
{
    projectAlong(p, a, b, d, c, 0, foot, t);
    return distSq(p, *foot);
}

/* The case of a segment pair's closest points: bit 0 and 1 the first and
** second parameter strictly inside its segment; when not both, bit 2 and 3
** which end of the first and second segment is nearer the line minimum (only
** those the case reads). */
inline int edgeCase(bool inside1, bool inside2, bool highS, bool highT)
{
    return (int)inside1 | (int)inside2 << 1 | (int)(highS & !inside1) << 2 | (int)(highT & !inside2) << 3;
}

struct EdgeInput {
    vect3 a0, a1, b0, b1, d1, d2;
    double c1, c2; /* d1 . d1 and d2 . d2 */
};

struct EdgeResult {
    vect3 pa, pb;
    double s, t, d2;
};

/* The closest points in an edge case (not 3). */
__attribute__((always_inline)) inline EdgeResult closestOnEdge(int kase, const EdgeInput &in)
{
    EdgeResult r;
    /* The minimum lies on an edge of the parameter square: snap to the
    ** nearer ends, then clamp the other segment's projection of them. */
    const bool highS = kase & 4, highT = kase & 8;
    r.s = highS ? 1 : 0;
    r.t = highT ? 1 : 0;
    r.pa = highS ? in.a1 : in.a0;
    r.pb = highT ? in.b1 : in.b0;
    if (kase & 1) {
        r.d2 = projectedAlong(r.pb, in.a0, in.a1, in.d1, in.c1, &r.pa, &r.s);
    } else if (kase & 2) {
        r.d2 = projectedAlong(r.pa, in.b0, in.b1, in.d2, in.c2, &r.pb, &r.t);
    } else {
        vect3 fa, fb;
        double sa, tb;
        const double ra = projectedAlong(r.pb, in.a0, in.a1, in.d1, in.c1, &fa, &sa);
        const double rb = projectedAlong(r.pa, in.b0, in.b1, in.d2, in.c2, &fb, &tb);
        if (ra < rb) {
            r.pa = fa;
            r.s = sa;
            r.d2 = ra;
        } else {
            r.pb = fb;
            r.t = tb;
            r.d2 = rb;
        }
    }
    return r;
}

/* Stores the outputs of segment_segment_dist2 and answers the distance.
** Inline on each path, so that the points go out from registers. */
__attribute__((always_inline)) inline double putPair(const EdgeResult &r, int parallel, double *s_out, double *t_out,
                                                     vect3 *pa_out, vect3 *pb_out, int *parallel_out)
{
    if (s_out)
        *s_out = r.s;
    if (t_out)
        *t_out = r.t;
    if (pa_out)
        *pa_out = r.pa;
    if (pb_out)
        *pb_out = r.pb;
    if (parallel_out)
        *parallel_out = parallel;
    return r.d2;
}

/* closestOnEdge with the outputs of segment_segment_dist2, out of line: the
** exact path keeps its registers. */
__attribute__((noinline)) double settledEdge(int kase, const EdgeInput &in, double *s_out, double *t_out, vect3 *pa_out,
                                             vect3 *pb_out, int *parallel_out)
{
    const EdgeResult r = closestOnEdge(kase, in);
    return putPair(r, 0, s_out, t_out, pa_out, pb_out, parallel_out);
}

/* The case of a segment pair's closest points when the unnormalised normal
** equations (no square root, one division for the interior) settle it, else
** -1; for the interior case (3) *frac receives the two fractions. The exact
** parameters come at the end of a chain of square roots and divisions, and
** the case depends on them only where they lie near its bounds. With w = b0 -
** a0, both these fractions and the exact ones lie within about 2e5 eps |w| /
** length of the true ones when 1 - cos^2 of the lines' angle is at least
** 0.01; with |w| at most 1e3 lengths that is below 1e-7, so a case whose
** fractions lie 1e-4 or more from 0 and 1 (the length floor is below 1e-5 of
** a length here) is the exact parameters' case. Non-finite and out-of-range
** values answer -1. */
inline int certainCase(const vect3 &a0, const vect3 &b0, const vect3 &d1, const vect3 &d2, pair *frac)
{
    /* Lane 0 the first segment's terms, lane 1 the second's. */
    typedef long long mask __attribute__((vector_size(16)));
    const vect3 w = minus(b0, a0);
    const pair x = {d1.x, d2.x}, y = {d1.y, d2.y}, z = {d1.z, d2.z};
    const pair sq = x * x + y * y + z * z;      /* a, e */
    const pair g = x * w.x + y * w.y + z * w.z; /* d1 . w, d2 . w */
    const pair bw = pair{d1.x, w.x} * pair{d2.x, w.x} + pair{d1.y, w.y} * pair{d2.y, w.y} +
                    pair{d1.z, w.z} * pair{d2.z, w.z}; /* d1 . d2, w . w */
    const double a = sq[0], e = sq[1], b = bw[0], ww = bw[1];
    const double den = a * e - b * b;
    const pair n = pair{e, b} * g[0] - pair{b, a} * g[1]; /* s and t times den */
    /* A lane outside the square lies at least a margin from 1/2 as well. */
    const pair dd = {den, den}, m = 1e-4 * dd;
    const mask inside = (n > m) & (n < dd - m), clear = inside | (n < -m) | (n > dd + m), high = n >= 0.5 * dd;
    const bool ranged = (a >= 1e-8) & (e >= 1e-8) & (a <= 1e100) & (e <= 1e100) & (ww <= 1e6 * a) & (ww <= 1e6 * e) &
                        (den >= 0.01 * (a * e));
    if (!(ranged & (clear[0] & clear[1])))
        return -1;
    const int kase = edgeCase(inside[0], inside[1], high[0], high[1]);
    if (kase == 3)
        *frac = n / dd;
    return kase;
}

/* len_vect of u and v at once: the same operations, the two lengths in the
** two lanes of each division and of the square root. Zero, infinite and NaN
** components take len_vect's own branches. */
inline void twoLengths(const vect3 &u, const vect3 &v, double *lu, double *lv)
{
    const pair x = {std::fabs(u.x), std::fabs(v.x)}, y = {std::fabs(u.y), std::fabs(v.y)},
               z = {std::fabs(u.z), std::fabs(v.z)};
    double fu = x[0], fv = x[1];
    if (y[0] > fu)
        fu = y[0];
    if (z[0] > fu)
        fu = z[0];
    if (y[1] > fv)
        fv = y[1];
    if (z[1] > fv)
        fv = z[1];
    if (!(fu > 0 && fu <= DBL_MAX && fv > 0 && fv <= DBL_MAX)) {
        *lu = len_vect(&u);
        *lv = len_vect(&v);
        return;
    }
    const pair f = {fu, fv}, rx = x / f, ry = y / f, rz = z / f;
    const pair sum = rx * rx + ry * ry + rz * rz;
#ifdef __SSE2__
    const pair len = f * (pair)_mm_sqrt_pd((__m128d)sum);
#else
    const pair len = f * pair{std::sqrt(sum[0]), std::sqrt(sum[1])};
#endif
    *lu = len[0];
    *lv = len[1];
}

/* The squared distance from p to its foot on the segment or line a..b. */
inline double projected(const vect3 *p, const vect3 *a, const vect3 *b, int infinite, vect3 *foot, double *t)
{
    vect3 f;
    project_point_on_segment(p, a, b, infinite, &f, t);
    if (foot)
        *foot = f;
    return distSq(*p, f);
}

} // namespace

int project_point_on_segment(const vect3 *p, const vect3 *a, const vect3 *b, int infinite, vect3 *foot, double *t)
{
    const vect3 d = minus(*b, *a);
    return projectAlong(*p, *a, *b, d, dot(d, d), infinite, foot, t);
}

double point_segment_dist2(const vect3 *p, const vect3 *a, const vect3 *b, vect3 *foot)
{
    return projected(p, a, b, 0, foot, nullptr);
}

double point_segment_dist2_param(const vect3 *p, const vect3 *a, const vect3 *b, vect3 *foot, double *t)
{
    return projected(p, a, b, 0, foot, t);
}

double point_line_dist2_param(const vect3 *p, const vect3 *a, const vect3 *b, vect3 *foot, double *t)
{
    return projected(p, a, b, 1, foot, t);
}

double point_segment_distance_pt(const vect3 *p, const vect3 *a, const vect3 *b, vect3 *foot)
{
    return std::sqrt(point_segment_dist2(p, a, b, foot));
}

double point_segment_distance(const vect3 *p, const vect3 *a, const vect3 *b)
{
    return point_segment_distance_pt(p, a, b, nullptr);
}

double point_polyline_dist2(const vect3 *p, const vect3 *pts, int count, int extend, int *segment, double *t)
{
    int best = 0, bestClass = 0;
    double bestD = 0, bestT = 0;
    if (count >= 2) {
        int prev = 0;
        bool found = false;
        for (int i = 1; i < count; i++) {
            vect3 f;
            double ti;
            int c = project_point_on_segment(p, &pts[i - 1], &pts[i], 0, &f, &ti);
            if (c == NUM_SEG_INSIDE || (c == NUM_SEG_START && (i == 1 || prev == NUM_SEG_END)) ||
                (c == NUM_SEG_END && i == count - 1)) {
                double d = distSq(*p, f);
                if (!found || d < bestD) {
                    found = true;
                    best = i - 1;
                    bestClass = c;
                    bestD = d;
                    bestT = ti;
                }
            }
            prev = c;
        }
        if (extend && ((best == 0 && bestClass == NUM_SEG_START) || (best == count - 2 && bestClass == NUM_SEG_END)))
            bestD = point_line_dist2_param(p, &pts[best], &pts[best + 1], nullptr, &bestT);
    }
    if (segment)
        *segment = best;
    if (t)
        *t = bestT;
    return bestD;
}

int point_polyline_local_closest(const vect3 *p, const vect3 *pts, int count, int extend, int **segments,
                                 double **params)
{
    xar_alloc_or_resize(segments, 0, sizeof(int), 5);
    xar_alloc_or_resize(params, 0, sizeof(double), 5);
    const int last = count - 1;
    int prev = 0;
    for (int r = 1; r <= last; r++) {
        vect3 f;
        double t;
        int c = project_point_on_segment(p, &pts[r - 1], &pts[r], 0, &f, &t);
        /* An interior hit on an end segment decides like a clamp there. */
        if (c == NUM_SEG_INSIDE && r == 1)
            c = NUM_SEG_START;
        else if (c == NUM_SEG_INSIDE && r == last)
            c = NUM_SEG_END;
        /* A clamp to the end is a local minimum only at the polyline's end;
        ** a clamp to a start only at its start or where the segment before
        ** clamped to the same vertex. */
        if (c == NUM_SEG_INSIDE || (c == NUM_SEG_START && (r == 1 || prev == NUM_SEG_END)) ||
            (c == NUM_SEG_END && r == last)) {
            xar_append(segments, 1, &r);
            xar_append(params, 1, &t);
        }
        prev = c;
    }
    int n = xar_count(segments);
    if (extend && n > 0) {
        int *seg = *segments;
        double *par = *params;
        if (seg[0] == 1 && par[0] < NUM_LENGTH_FLOOR)
            point_line_dist2_param(p, &pts[0], &pts[1], nullptr, &par[0]);
        if (seg[n - 1] == last && par[n - 1] > 0.999999999)
            point_line_dist2_param(p, &pts[last - 1], &pts[last], nullptr, &par[n - 1]);
    }
    return n;
}

double segment_segment_dist2(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1, double *s_out,
                             double *t_out, vect3 *pa_out, vect3 *pb_out, int *parallel_out)
{
    vect3 pa, pb;
    double s, t, result;
    int parallel = 0;
    const vect3 d1 = minus(*a1, *a0), d2 = minus(*b1, *b0);
    pair settled;
    const int kase = certainCase(*a0, *b0, d1, d2, &settled);
    if (kase == 3) {
        /* Interior: the points straight from the fractions, no lengths. */
        EdgeResult r;
        r.pa = along(*a0, settled[0], d1);
        r.pb = along(*b0, settled[1], d2);
        r.s = settled[0];
        r.t = settled[1];
        r.d2 = distSq(r.pa, r.pb);
        return putPair(r, 0, s_out, t_out, pa_out, pb_out, parallel_out);
    }
    if (kase >= 0)
        return settledEdge(kase, {*a0, *a1, *b0, *b1, d1, d2, dot(d1, d1), dot(d2, d2)}, s_out, t_out, pa_out, pb_out,
                           parallel_out);
    double l1, l2;
    twoLengths(d1, d2, &l1, &l2);
    if (l1 < NUM_LENGTH_FLOOR) {
        /* A short segment stands for its midpoint. */
        lin_comb_vect(0.5, a0, 0.5, a1, &pa);
        s = 0.5;
        result = point_segment_dist2_param(&pa, b0, b1, &pb, &t);
    } else if (l2 < NUM_LENGTH_FLOOR) {
        lin_comb_vect(0.5, b0, 0.5, b1, &pb);
        t = 0.5;
        result = point_segment_dist2_param(&pb, a0, a1, &pa, &s);
    } else {
        /* Both lengths divide at once, here and for the fractions below. */
        const pair len = {l1, l2}, inv = pair{1, 1} / len;
        const line3 la{*a0, scaled(inv[0], d1)}, lb{*b0, scaled(inv[1], d2)};
        if (num_closest_line_params(&la, &lb, &s, &t, 0.0001) != NUM_OK) {
            /* Parallel: along the second line's direction from b0. */
            const double p0 = dot(lb.d, minus(*a0, *b0)), p1 = dot(lb.d, minus(*a1, *b0));
            const bool lowIsA0 = p0 <= p1;
            const double lo = std::min(p0, p1), hi = std::max(p0, p1);
            if (lo > l2 - NUM_LENGTH_FLOOR) {
                pa = lowIsA0 ? *a0 : *a1;
                s = lowIsA0 ? 0 : 1;
                pb = *b1;
                t = 1;
            } else if (hi < NUM_LENGTH_FLOOR) {
                pa = lowIsA0 ? *a1 : *a0;
                s = lowIsA0 ? 1 : 0;
                pb = *b0;
                t = 0;
            } else {
                /* The middle of the overlap. */
                t = (std::max(lo, 0.0) + std::min(hi, l2)) / 2;
                s = lowIsA0 ? t - lo : l1 - (t - lo);
                pa = along(*a0, s, la.d);
                pb = along(*b0, t, lb.d);
                s /= l1;
                t /= l2;
            }
            parallel = 1;
            result = distSq(pa, pb);
        } else {
            const bool inside1 = NUM_LENGTH_FLOOR < s && s < l1 - NUM_LENGTH_FLOOR;
            const bool inside2 = NUM_LENGTH_FLOOR < t && t < l2 - NUM_LENGTH_FLOOR;
            const pair frac = pair{s, t} / len;
            if (inside1 && inside2) {
                EdgeResult r;
                r.pa = along(*a0, s, la.d);
                r.pb = along(*b0, t, lb.d);
                r.s = frac[0];
                r.t = frac[1];
                r.d2 = distSq(r.pa, r.pb);
                return putPair(r, 0, s_out, t_out, pa_out, pb_out, parallel_out);
            } else {
                const EdgeResult r = closestOnEdge(edgeCase(inside1, inside2, !(frac[0] < 0.5), !(frac[1] < 0.5)),
                                                   {*a0, *a1, *b0, *b1, d1, d2, dot(d1, d1), dot(d2, d2)});
                pa = r.pa;
                pb = r.pb;
                s = r.s;
                t = r.t;
                result = r.d2;
            }
        }
    }
    return putPair({pa, pb, s, t, result}, parallel, s_out, t_out, pa_out, pb_out, parallel_out);
}

double segment_segment_distance(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1, double *s,
                                double *t, vect3 *pa, vect3 *pb, int *parallel)
{
    return std::sqrt(segment_segment_dist2(a0, a1, b0, b1, s, t, pa, pb, parallel));
}

double closest_point_on_segment_2d(const double *p, const double *a, const double *b, double foot[2])
{
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double bb = dx * (p[0] - a[0]) + dy * (p[1] - a[1]);
    const double dd = dx * dx + dy * dy;
    double fx, fy;
    if (bb <= 0 || dd < NUM_SQ_LENGTH_FLOOR) {
        fx = a[0];
        fy = a[1];
    } else if (bb >= dd) {
        fx = b[0];
        fy = b[1];
    } else {
        fx = a[0] + dx * bb / dd;
        fy = a[1] + dy * bb / dd;
    }
    if (foot) {
        foot[0] = fx;
        foot[1] = fy;
    }
    return sq(p[0] - fx) + sq(p[1] - fy);
}

double distance_to_segment_2d(const double *p, const double *a, const double *b, double foot[2])
{
    return std::sqrt(closest_point_on_segment_2d(p, a, b, foot));
}

double line_line_distance(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2)
{
    vect3 n, w;
    cross_vect(d1, d2, &n);
    sub_vect(p1, p2, &w);
    if (unit_vect(&n, &n) == NUM_OK)
        return std::fabs(dot_vect(&n, &w));
    vect3 u;
    unit_vect(d1, &u);
    const double a = dot_vect(&u, &w);
    double b = dot_vect(&w, &w) - a * a;
    /* Never below zero but by rounding, which grows with |w|^2: lines that
    ** coincide far from p2 would otherwise come out as NaN. */
    if (b < 0)
        b = 0;
    return safe_sqrt(b);
}

int point_line_distance(const vect3 *d, const vect3 *p, const vect3 *q, double *dist)
{
    vect3 v;
    sub_vect(q, p, &v);
    const double x = dot_vect(d, d);
    int st = NUM_TOO_SHORT;
    if (x >= NUM_SQ_LENGTH_FLOOR) {
        lin_comb_vect(1, &v, -(dot_vect(&v, d) / x), d, &v);
        st = NUM_OK;
    }
    *dist = len_vect(&v);
    return st;
}

void point_plane_or_line_distance(const vect3 *d1, const vect3 *p, const vect3 *d2, const vect3 *q, double *dist)
{
    vect3 n, w;
    cross_vect(d1, d2, &n);
    sub_vect(q, p, &w);
    if (unit_vect(&n, &n) == NUM_OK) {
        *dist = dot_vect(&w, &n);
        return;
    }
    vect3 u, c;
    unit_vect(d1, &u);
    cross_vect(&u, &w, &c);
    *dist = len_vect(&c);
}

int point_line_distance_2d(const double *q, const double *p, double d[2], double *dist)
{
    vect2 u{d[0], d[1]};
    int st = unit_vect2(&u, &u);
    d[0] = u.x;
    d[1] = u.y;
    if (st != NUM_OK)
        return st;
    vect2 w{q[0] - p[0], q[1] - p[1]};
    lin_comb_vect2(1, &w, -dot_vect2(&w, &u), &u, &w);
    *dist = len_vect2(&w);
    return NUM_OK;
}

double vector_length_or_one(const vect3 *v) { return v ? len_vect(v) : 1; }

int match_segment_ends(const vect3 *const p[2], const vect3 *const q[2], double tol)
{
    double d[2][2];
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 2; c++)
            d[r][c] = dist_sq_vect(p[r], q[c]);
    const double tol2 = tol * tol;
    int m[2];
    for (int r = 0; r < 2; r++) {
        m[r] = d[r][1 - r] + NUM_LENGTH_FLOOR > d[r][r] ? r : 1 - r;
        if (d[r][m[r]] > tol2)
            return 0;
    }
    if (m[0] == m[1]) {
        const int other = 1 - m[0];
        const bool can0 = tol2 > d[0][other], can1 = tol2 > d[1][other];
        if (!can0 && !can1)
            return 0;
        if (can0 != can1)
            m[can0 ? 0 : 1] = other;
    }
    if (m[0] != m[1])
        return m[0] == 1 ? -1 : 1;
    /* Both ends fit either end of q: the directions decide. */
    vect3 dp, dq;
    sub_vect(p[1], p[0], &dp);
    sub_vect(q[1], q[0], &dq);
    unit_vect(&dp, &dp);
    unit_vect(&dq, &dq);
    return dot_vect(&dp, &dq) > 0 ? 1 : -1;
}
