/*
** Polyline loops and planar segment intersection.
*/
#include "numerics/numpolyloop.h"

#include <cmath>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "numerics/numdefs.h"

namespace {

constexpr double kDefaultTol = 1e-9;
/* Widening of the touch test's boxes: a little over half the tolerance. */
constexpr double kBoxDivisor = 1.999999999;
constexpr int kLoopGrowth = 3;
constexpr int kLoopListGrowth = 4;

inline double dot2(double ax, double ay, double bx, double by) { return ax * bx + ay * by; }

/* The parameter of p projected on the line a + w d (|d|^2 = dd) and the
** squared distance of p from its foot. */
double project2(const vect3 *p, const vect3 *a, double dx, double dy, double dd, double *dist2)
{
    // w is not clamped, so the foot may lie beyond the segment and callers test its range
    // themselves. dd must not be zero; each caller checks the length first.
    double w = dot2(p->x - a->x, p->y - a->y, dx, dy) / dd;
    double ex = p->x - (a->x + w * dx), ey = p->y - (a->y + w * dy);
    *dist2 = ex * ex + ey * ey;
    return w;
}

// Writes whichever outputs are not null and always returns 1, so callers can return it directly as
// a hit. On a miss the outputs keep their old values.
inline int store(double *s, double *t, double sv, double tv)
{
    if (s)
        *s = sv;
    if (t)
        *t = tv;
    return 1;
}

/* How far p lies outside [0, 1], squared; -1 inside. */
inline double excess(double p)
{
    // The -1 for the inside is below any squared allowance, so a parameter within the segment
    // passes the callers' tests even with a zero tolerance.
    if (p < 0)
        return p * p;
    if (p > 1)
        return (p - 1) * (p - 1);
    return -1;
}

/* 0 at the start, 1 at the end, -1 inside. */
inline int paramClass(double p)
{
    if (std::fabs(p) < NUM_LENGTH_FLOOR)
        return 0;
    if (std::fabs(1 - p) < NUM_LENGTH_FLOOR)
        return 1;
    return -1;
}

/* The upper bound of the second segment scanned against segment j of a
** closed loop of n segments: the last segment closes on segment 0, so it is
** skipped for j = 0 only. */
inline int lastPartner(int j, int n) { return j == 0 ? n - 2 : n - 1; }

/* Looks for the first crossing of two non-adjacent segments of loop i; when
** there is one, moves the part between them into a new loop and returns 1. */
int splitAtFirstCrossing(vect3 ***loops_var, int i)
{
    vect3 *loop = (*loops_var)[i];
    const int n = xar_count(&loop) - 1;
    for (int j = 0; j < n; j++) {
        // Starting at j + 2 skips the neighbour that shares loop[j + 1], which would otherwise
        // always be found as a crossing.
        for (int k = j + 2; k <= lastPartner(j, n); k++) {
            double s, t;
            if (!segments_intersect_2d_default(&loop[j], &loop[j + 1], &loop[k], &loop[k + 1], &s, &t))
                continue;
            const int cs = paramClass(s), ct = paramClass(t);
            vect3 x;
            lin_comb_vect(1 - s, &loop[j], s, &loop[j + 1], &x);
            vect3 *piece = (vect3 *)xar_alloc(0, sizeof(vect3), kLoopGrowth);
            // The piece runs from the crossing through loop[j + 1] .. loop[k] and back. x is left
            // out where a vertex already stands at the crossing: loop[j + 1] when s is at its end,
            // loop[k] when t is at its start. This closes the piece without doubling a point.
            if (cs != 1)
                xar_append(&piece, 1, &x);
            xar_append(&piece, k - j, &loop[j + 1]);
            if (ct != 0)
                xar_append(&piece, 1, &x);
            xar_append(loops_var, 1, &piece);
            // What stays is loop[0] .. loop[j], the crossing, then loop[k + 1] onward; x is
            // written only if neither neighbour is already there. For (0,0), (4,4), (4,0), (0,4),
            // (0,0), segments 0 and 2 cross at (2,2): the piece is (2,2), (4,4), (4,0), (2,2) and
            // the rest (0,0), (2,2), (0,4), (0,0).
            if (cs != 0 && ct != 1) {
                loop[j + 1] = x;
                xar_remove(&loop, j + 2, k - j - 1);
            } else {
                xar_remove(&loop, j + 1, k - j);
            }
            (*loops_var)[i] = loop;
            return 1;
        }
    }
    return 0;
}

} // namespace

int extract_polyline_loops(vect3 **polyline_var, vect3 ***loops_var)
{
    if (!loops_var || !polyline_var || xar_count(polyline_var) < 1) {
        dbg_err_crash("extract_polyline_loops", "bad inputs");
        return 0;
    }
    vect3 *poly = *polyline_var;
    // A copy, not a reference, because the append below may move the array it would point into.
    // That append closes the caller's own polyline; the splitting then works on a duplicate.
    const vect3 first = poly[0];
    const vect3 &last = poly[xar_count(polyline_var) - 1];
    if (std::fabs(first.x - last.x) > NUM_LENGTH_FLOOR || std::fabs(first.y - last.y) > NUM_LENGTH_FLOOR)
        xar_append(polyline_var, 1, &first);
    vect3 **loops = (vect3 **)xar_alloc(1, sizeof(vect3 *), kLoopListGrowth);
    loops[0] = (vect3 *)xar_cpy(polyline_var, nullptr);
    // i advances only when loop i has no crossing left. Split-off pieces go to the end of the
    // list, and the count is read again each round, so they are searched in turn.
    for (int i = 0; i < xar_count(&loops);) {
        if (!splitAtFirstCrossing(&loops, i))
            i++;
    }
    *loops_var = loops;
    return xar_count(&loops);
}

int segments_intersect_2d(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1, double *s, double *t,
                          double tol)
{
    const double dax = a1->x - a0->x, day = a1->y - a0->y;
    const double dbx = b1->x - b0->x, dby = b1->y - b0->y;
    // m is the cross product of the two directions, so it depends on the lengths as well as the
    // angle. Short segments can therefore fall to the parallel case below even when they are not
    // parallel.
    const double m = dbx * day - dby * dax;
    if (std::fabs(m) > tol) {
        const double ex = b0->x - a0->x, ey = b0->y - a0->y;
        const double sv = (dbx * ey - dby * ex) / m;
        const double tv = (dax * ey - day * ex) / m;
        if (sv < -tol || sv > 1 + tol || tv < -tol || tv > 1 + tol)
            return 0;
        return store(s, t, sv, tv);
    }
    auto inside = [tol](double w) { return w > -tol && w < 1 + tol; };
    double d2;
    const double aa = dax * dax + day * day;
    // Parallel case: an end of b lying on a is reported as t = 1 or 0, with b1 tried first. For a
    // from (0,0) to (4,0) and b from (2,0) to (6,0), b1 projects to 1.5 and b0 to 0.5, giving s =
    // 0.5, t = 0.
    if (aa > tol) {
        double w = project2(b1, a0, dax, day, aa, &d2);
        if (d2 > tol)
            return 0;
        if (inside(w))
            return store(s, t, w, 1);
        w = project2(b0, a0, dax, day, aa, &d2);
        if (inside(w))
            return store(s, t, w, 0);
    }
    const double bb = dbx * dbx + dby * dby;
    // Reached when a is too short to project on or holds neither end of b; b may still contain an
    // end of a.
    if (bb > tol) {
        double w = project2(a1, b0, dbx, dby, bb, &d2);
        if (d2 > tol)
            return 0;
        if (inside(w))
            return store(s, t, 1, w);
        w = project2(a0, b0, dbx, dby, bb, &d2);
        if (inside(w))
            return store(s, t, 0, w);
    }
    const double fx = a1->x - b1->x, fy = a1->y - b1->y;
    if (fx * fx + fy * fy < tol)
        return store(s, t, 0.5, 0.5);
    return 0;
}

int segments_intersect_2d_default(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1, double *s,
                                  double *t)
{
    return segments_intersect_2d(a0, a1, b0, b1, s, t, kDefaultTol);
}

int segments_intersect_2d_test(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1)
{
    return segments_intersect_2d(a0, a1, b0, b1, nullptr, nullptr, kDefaultTol);
}

int segments_touch_2d(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1, double *s, double *t,
                      double tol)
{
    // Both boxes are widened, so together they allow slightly more than tol and a gap of exactly
    // tol is left to the finer tests.
    const double pad = tol / kBoxDivisor;
    auto apart = [pad](double a0v, double a1v, double b0v, double b1v) {
        return std::fmax(a0v, a1v) + pad < std::fmin(b0v, b1v) - pad ||
               std::fmax(b0v, b1v) + pad < std::fmin(a0v, a1v) - pad;
    };
    if (apart(a0->x, a1->x, b0->x, b1->x) || apart(a0->y, a1->y, b0->y, b1->y))
        return 0;
    const double dax = a1->x - a0->x, day = a1->y - a0->y;
    const double dbx = b1->x - b0->x, dby = b1->y - b0->y;
    const double aa = dax * dax + day * day, bb = dbx * dbx + dby * dby;
    const double tol2 = tol * tol;
    // Allowed overrun as a squared parameter, so that it means tol in length whatever the
    // segment's size. With length 2 and tol 0.01, ra is 0.000025; s = 1.004 has an excess of
    // 0.000016 and passes, being 0.008 past the end.
    const double ra = aa > NUM_SQ_LENGTH_FLOOR ? tol2 / aa : tol2 * NUM_HUGE * NUM_HUGE;
    const double rb = bb > NUM_SQ_LENGTH_FLOOR ? tol2 / bb : tol2 * NUM_HUGE * NUM_HUGE;
    const double m = dbx * day - dby * dax;
    if (std::fabs(m) > NUM_LENGTH_FLOOR) {
        const double ex = b0->x - a0->x, ey = b0->y - a0->y;
        const double sv = (dbx * ey - dby * ex) / m;
        const double tv = (dax * ey - day * ex) / m;
        if (excess(sv) > ra || excess(tv) > rb)
            return 0;
        return store(s, t, sv, tv);
    }
    double d2, w;
    // rb > ra means that b is the shorter. When parallel segments overlap, an end of the shorter
    // lies on the longer, so testing b's two ends is enough and a miss is final.
    if (aa > NUM_SQ_LENGTH_FLOOR && rb > ra) {
        w = project2(b1, a0, dax, day, aa, &d2);
        if (d2 <= tol2 && excess(w) <= ra)
            return store(s, t, w, 1);
        w = project2(b0, a0, dax, day, aa, &d2);
        if (d2 <= tol2 && excess(w) <= ra)
            return store(s, t, w, 0);
        return 0;
    }
    // Must come before the projections below, which divide by bb.
    if (bb <= NUM_SQ_LENGTH_FLOOR) {
        const double fx = a1->x - b1->x, fy = a1->y - b1->y;
        return fx * fx + fy * fy <= tol2 ? store(s, t, 0.5, 0.5) : 0;
    }
    w = project2(a1, b0, dbx, dby, bb, &d2);
    if (d2 <= tol2 && excess(w) <= rb)
        return store(s, t, 1, w);
    w = project2(a0, b0, dbx, dby, bb, &d2);
    if (d2 <= tol2 && excess(w) <= rb)
        return store(s, t, 0, w);
    return 0;
}

int segments_touch_2d_default(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1, double *s, double *t)
{
    return segments_touch_2d(a0, a1, b0, b1, s, t, kDefaultTol);
}

int segments_touch_2d_test(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1)
{
    return segments_touch_2d(a0, a1, b0, b1, nullptr, nullptr, kDefaultTol);
}
