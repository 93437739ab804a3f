/*
** Lines against boxes and quadrilaterals. Box clipping walks the slabs from
** the axis along which the line runs fastest: that axis fixes the first
** interval with the best-conditioned divisions, and every later axis only
** trims it. Along each axis the signs are folded so the direction component
** is never negative, which keeps t0 <= t1 throughout.
*/
#include "numerics/numlinebox.h"

#include <algorithm>
#include <cmath>

#include "coretools/ctmemmgr/vyrsort.h"
#include "numerics/numlinsys.h"
#include "numerics/numsolvetwo.h"

namespace {

// Finds where lines and segments meet boxes, rectangles and quadrilaterals, mainly as parameters
// along the line, and relates two lines through their closest points, planar crossing or common
// perpendicular. The two box clippers rank the axes and pass them to clipSlabs, which narrows a
// single interval. The other box and quad routines test one face or edge at a time, gather hits in
// a small array and sort them at the end. Line pairs reduce to a small linear solve whose status
// tells whether the outputs hold a result. Nothing is kept between calls, but the planar variants
// taking a non-const line write to the caller's records.
inline double at(const vect3 &v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

/* Slab clipping over the axes in order; tau is the absolute miss that still
** counts as a touch (the box is widened by it for the remaining axes). */
int clipSlabs(const line3 &l, const vect3 &a, const vect3 &b, const int *order, int naxes, double tau, double *t0_out,
              double *t1_out)
{
    double t0 = 0, t1 = 0;
    for (int i = 0; i < naxes; i++) {
        int k = order[i];
        double d = at(l.d, k), p = at(l.p, k);
        double lo = std::min(at(a, k), at(b, k)), hi = std::max(at(a, k), at(b, k));
        // Mirrors the axis. With d = -2, p = 3 and slab 1..5 this gives d = 2, p = -3 and slab
        // -5..-1, so t runs from -1 to 1 in both forms.
        if (d < 0) {
            d = -d;
            p = -p;
            double t = lo;
            lo = -hi;
            hi = -t;
        }
        if (i == 0) {
            /* A NaN direction fails here too. */
            if (!(d >= NUM_LENGTH_FLOOR))
                return NUM_NO_INTERSECTION;
            t0 = (lo - p) / d;
            t1 = (hi - p) / d;
            continue;
        }
        // Coordinates on this axis at both ends of the interval so far; as d >= 0, m is the lower
        // one. For p = (0, 0), d = (1, 0.5) and a box 0..4 by 1..10, x gives 0..4, then y has m =
        // 0 and o = 2, and lo = 1 moves t0 to 2.
        double m = t0 * d + p, o = t1 * d + p;
        // The interval starts beyond the slab. A near miss moves hi out to m, so the trimming
        // below shrinks the interval to its start instead of inverting it.
        if (m > hi) {
            if (m - hi < tau)
                hi = m;
            else
                return NUM_NO_INTERSECTION;
        }
        if (lo > o) {
            if (lo - o < tau)
                lo = o;
            else
                return NUM_NO_INTERSECTION;
        }
        /* o - m > tau >= 0 implies d > 0. */
        if (o - m > tau) {
            if (m < lo)
                t0 += (lo - m) / d;
            if (hi < o)
                t1 += (hi - o) / d;
        }
    }
    // After a touch both ends nearly coincide, and rounding may leave them in the wrong order.
    if (t0 > t1)
        std::swap(t0, t1);
    if (t0_out)
        *t0_out = t0;
    if (t1_out)
        *t1_out = t1;
    return NUM_OK;
}

/* Axes by |d| descending, with the tie rules of the box clipping. */
void axesByMagnitude(const vect3 &d, int order[3])
{
    double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int big, small;
    if (ay <= ax) {
        if (az < ax) {
            big = 0;
            small = az <= ay ? 2 : 1;
        } else {
            big = 2;
            small = 1;
        }
    } else if (az >= ay) {
        big = 2;
        small = 0;
    } else {
        big = 1;
        small = az < ax ? 2 : 0;
    }
    order[0] = big;
    // The indices 0, 1 and 2 add up to 3, so the middle axis is what remains: d = (3, -5, 1) gives
    // big 1, small 2 and middle 0.
    order[1] = 3 - big - small;
    order[2] = small;
}

} // namespace

int clip_line_to_box(const line3 *line, const vect3 *a, const vect3 *b, double *t0, double *t1)
{
    vect3 ab;
    sub_vect(b, a, &ab);
    int order[3];
    axesByMagnitude(line->d, order);
    return clipSlabs(*line, *a, *b, order, 3, NUM_LENGTH_FLOOR * len_vect(&ab), t0, t1);
}

int clip_line_to_rect_2d(line3 *line, vect3 *a, vect3 *b, double *t0, double *t1)
{
    // Clearing z before the subtraction also keeps it out of the diagonal that sets the touch
    // tolerance.
    line->p.z = line->d.z = a->z = b->z = 0;
    vect3 ab;
    sub_vect(b, a, &ab);
    int order[2] = {0, 1};
    if (std::fabs(line->d.y) > std::fabs(line->d.x))
        std::swap(order[0], order[1]);
    return clipSlabs(*line, *a, *b, order, 2, NUM_LENGTH_FLOOR * len_vect(&ab), t0, t1);
}

int line_box_entry_exit(const line3 *line, const outline *box, double *t0, double *t1)
{
    double found[2];
    int n = 0;
    for (int k = 0; k < 3 && n < 2; k++) {
        double d = at(line->d, k), p = at(line->p, k);
        // The line runs along these faces, so dividing would be meaningless; this coordinate is
        // still checked when another axis is k.
        if (!(std::fabs(d) > NUM_LENGTH_FLOOR))
            continue;
        for (int side = 0; side < 2 && n < 2; side++) {
            // The box stores its three minima, then its three maxima: side 1 of axis 1 reads m[4],
            // the upper y.
            double t = (box->m[3 * side + k] - p) / d;
            bool inside = true;
            for (int j = 0; j < 3; j++) {
                if (j == k)
                    continue;
                double c = at(line->p, j) + t * at(line->d, j);
                inside = inside && c >= box->m[j] && c <= box->m[3 + j];
            }
            if (inside)
                found[n++] = t;
        }
    }
    if (n < 2)
        return 0;
    *t0 = std::min(found[0], found[1]);
    *t1 = std::max(found[0], found[1]);
    return 1;
}

int segment_box_crossings(const vect3 *s, const vect3 *e, const vect3 *box_min, const vect3 *box_max, double out[2])
{
    /* At most one crossing a face. */
    double found[6];
    int n = 0;
    for (int side = 0; side < 2; side++) {
        const vect3 &face = side == 0 ? *box_min : *box_max;
        for (int k = 0; k < 3; k++) {
            // The half-open test counts a face touched at the segment's higher end but not at its
            // lower end, so a chain of segments passing straight through a face at a shared vertex
            // counts it once.
            double f = at(face, k), sk = at(*s, k), ek = at(*e, k);
            /* f in (s, e] or (e, s]; never for s = e, so the division is safe. */
            if ((f > sk) != (f <= ek))
                continue;
            double span = ek - sk;
            bool inside = true;
            for (int j = 0; j < 3 && inside; j++) {
                if (j == k)
                    continue;
                // Weights the ends by their distances from the face. From (0, 0, 0) to (4, 2, 0)
                // with the face x = 1, y is (3 * 0 + 1 * 2) / 4 = 0.5, at fraction 0.25.
                double c = ((ek - f) * at(*s, j) + (f - sk) * at(*e, j)) / span;
                inside = !(at(*box_min, j) - c > NUM_LENGTH_FLOOR) && !(c - at(*box_max, j) > NUM_LENGTH_FLOOR);
            }
            if (inside)
                found[n++] = (f - sk) / span;
        }
    }
    if (n == 0)
        return 0;
    if (n == 1) {
        out[0] = found[0];
        return 1;
    }
    if (n == 2) {
        out[0] = std::min(found[0], found[1]);
        out[1] = std::max(found[0], found[1]);
        // out[1] has been written even when the two merge and 1 is returned.
        return out[1] - out[0] < NUM_LENGTH_FLOOR ? 1 : 2;
    }
    // More than two hits arise near edges and corners, where several faces report the same point:
    // 0.25, 0.25, 0.75 becomes 0.25, 0.75.
    sort_doubles(n, found);
    out[0] = found[0];
    int kept = 1;
    for (int i = 1; i < n && kept < 2; i++)
        if (found[i] - found[i - 1] >= NUM_LENGTH_FLOOR)
            out[kept++] = found[i];
    return kept;
}

bool values_inside_range(double a, double b, double r0, double r1)
{
    // The widening lets a value equal to either end pass the strict comparisons.
    double lo = std::min(r0, r1) - NUM_LENGTH_FLOOR, hi = std::max(r0, r1) + NUM_LENGTH_FLOOR;
    return lo < a && a < hi && lo < b && b < hi;
}

int closest_line_params_tol(const line3 *l1, const line3 *l2, double *t1, double *t2, double tol)
{
    return num_closest_line_params(l1, l2, t1, t2, tol);
}

int closest_line_params(const line3 *l1, const line3 *l2, double *t1, double *t2)
{
    return closest_line_params_tol(l1, l2, t1, t2, 0.0001);
}

int closest_line_params_fine(const line3 *l1, const line3 *l2, double *t1, double *t2)
{
    return closest_line_params_tol(l1, l2, t1, t2, 1.96e-6);
}

int intersect_lines_2d(const double *p0, const double *d0, const double *p1, const double *d1, double out[2])
{
    // The equation rearranged as t0 d0 - t1 d1 = p1 - p0, one row per coordinate. The directions
    // are not normalised, so their lengths affect the solver's pivot test.
    double a[4] = {d0[0], -d1[0], d0[1], -d1[1]};
    double rhs[2] = {p1[0] - p0[0], p1[1] - p0[1]};
    int st = solve_linear_system(2, a, rhs);
    // The solver works in place, so rhs holds the parameters only on success; otherwise out stays
    // untouched.
    if (st == NUM_OK) {
        out[0] = rhs[0];
        out[1] = rhs[1];
    }
    return st;
}

int common_perpendicular(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2, vect3 *foot1, vect3 *foot2,
                         double params[2], double *dist, vect3 *normal)
{
    vect3 n, w;
    cross_vect(d1, d2, &n);
    double len = len_vect(&n);
    sub_vect(p2, p1, &w);
    double delta = dot_vect(&w, &n);
    // Flipping before the parallel test gives the unnormalised normal the same orientation as the
    // unit one.
    if (delta < 0) {
        scale_vect(-1, &n, &n);
        delta = -delta;
    }
    // For unit directions len is the sine of the angle. Near zero it cannot serve as a divisor, so
    // the distance comes from the part of w perpendicular to d2.
    if (len < 0.0001) {
        if (normal)
            *normal = n;
        if (dist) {
            vect3 r;
            lin_comb_vect(1, &w, -dot_vect(&w, d2), d2, &r);
            *dist = len_vect(&r);
        }
        return NUM_PARALLEL;
    }
    if (dist)
        *dist = delta / len;
    if (normal)
        scale_vect(1 / len, &n, normal);
    double c = dot_vect(d1, d2);
    // Both rows state that the segment joining the feet is perpendicular to one line. With unit
    // directions the second pivot is c * c - 1, minus the squared sine, so the solve fails below a
    // sine of about 0.01; distance and normal are already written by then.
    double a[4] = {dot_vect(d1, d1), -c, c, -dot_vect(d2, d2)};
    double rhs[2] = {dot_vect(d1, &w), dot_vect(d2, &w)};
    if (gauss_solve_multi(2, 1, a, rhs, 0.0001) != NUM_OK)
        return NUM_NO_UNIQUE;
    if (params) {
        params[0] = rhs[0];
        params[1] = rhs[1];
    }
    if (foot1)
        lin_comb_vect(1, p1, rhs[0], d1, foot1);
    if (foot2)
        lin_comb_vect(1, p2, rhs[1], d2, foot2);
    return NUM_OK;
}

int line_quad_interval(const line3 *line, const vect3 q[4], double *t0, double *t1)
{
    double found[2];
    int n = 0;
    for (int i = 0; i < 4 && n < 2; i++) {
        line3 edge{q[i], {}};
        sub_vect(&q[(i + 1) % 4], &q[i], &edge.d);
        double len = len_vect(&edge.d);
        /* A collapsed edge adds nothing its neighbours do not, and its line
        ** would "cross" anywhere the line passes. */
        if (!(len > NUM_LENGTH_FLOOR))
            continue;
        // With a unit edge direction te is a length, hence the comparison with len below.
        scale_vect(1 / len, &edge.d, &edge.d);
        double tl, te;
        // Edges parallel to the line fail the solve and are passed over. The gap between the
        // closest points is not tested, so these are true crossings only for a line in the quad's
        // plane.
        if (closest_line_params(line, &edge, &tl, &te) == NUM_OK && te >= 0 && te <= len)
            found[n++] = tl;
    }
    if (n < 2)
        return NUM_NO_INTERSECTION;
    *t0 = std::min(found[0], found[1]);
    *t1 = std::max(found[0], found[1]);
    return NUM_OK;
}

int line_quad_interval_2d(line3 *line, const vect3 q[4], double *t0, double *t1)
{
    line->p.z = line->d.z = 0;
    // The corners are const, so they are flattened in a copy, unlike the line.
    vect3 flat[4];
    for (int i = 0; i < 4; i++)
        flat[i] = vect3{q[i].x, q[i].y, 0};
    return line_quad_interval(line, flat, t0, t1);
}

int line_splits_rect_2d(const line3 *line, const double *rmin, const double *rmax, double h)
{
    const double nx = line->d.y, ny = -line->d.x;
    const double xs[2] = {rmin[0] - h, rmax[0] + h}, ys[2] = {rmin[1] - h, rmax[1] + h};
    bool right = false, left = false;
    for (double x : xs)
        for (double y : ys) {
            // Only the sign matters, so the direction may have any length. For the x axis and the
            // rectangle 1..3 by 1..2, h = 0 puts every corner left; h = 1 brings the lower corners
            // onto the line, which count as right, and the result is 1.
            if (nx * (x - line->p.x) + ny * (y - line->p.y) >= 0)
                right = true;
            else
                left = true;
        }
    return right && left;
}
