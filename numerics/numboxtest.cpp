/*
** Box and interval tests. Minimum coordinate k of an outline is m[k],
** maximum m[3 + k]; of a box2, m[k] and m[2 + k]. The tolerance each test
** applies, and whether its comparisons are strict, is part of what callers
** rely on, so each keeps its own.
*/
#include "numerics/numboxtest.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numerics/numdefs.h"
#include "numerics/numtol.h"

namespace {

/* How far the sides of the box reach out for a segment crossing them. */
constexpr double kEdgeSlack = 1e-7;

inline double coord(const vect3 &v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

/* Whether p is inside the box on the first naxes axes, the box put in order
** first; the bound is the reference of the equality on the lower side, the
** point on the upper side. */
int insideNearlyClosed(const double *p, const outline &box, int naxes)
{
    for (int k = 0; k < naxes; k++) {
        double lo = box.m[k], hi = box.m[3 + k];
        if (hi < lo)
            std::swap(lo, hi);
        if (!(p[k] > lo || doubles_nearly_equal(lo, p[k])))
            return 0;
        if (!(hi > p[k] || doubles_nearly_equal(p[k], hi)))
            return 0;
    }
    return 1;
}

} // namespace

int segment_meets_outline_2d(const double *a, const double *b, const outline *box)
{
    const double x0 = box->m[0], y0 = box->m[1], x1 = box->m[3], y1 = box->m[4];
    const double minx = std::min(a[0], b[0]), maxx = std::max(a[0], b[0]);
    const double miny = std::min(a[1], b[1]), maxy = std::max(a[1], b[1]);
    if (x0 > maxx || x1 < minx || y0 > maxy || y1 < miny)
        return 0;
    /* Half-open ranges keep a vertical (horizontal) segment out of the
    ** division on the vertical (horizontal) sides. */
    for (double x : {x0, x1})
        if (x >= minx && x < maxx) {
            double y = a[1] + (x - a[0]) * (a[1] - b[1]) / (a[0] - b[0]);
            if (y >= y0 - kEdgeSlack && y <= y1 + kEdgeSlack)
                return 1;
        }
    for (double y : {y0, y1})
        if (y >= miny && y < maxy) {
            double x = a[0] + (y - a[1]) * (a[0] - b[0]) / (a[1] - b[1]);
            if (x >= x0 - kEdgeSlack && x <= x1 + kEdgeSlack)
                return 1;
        }
    return a[0] >= x0 && a[0] <= x1 && a[1] >= y0 && a[1] <= y1;
}

int outlines_overlap_2d(const outline *a, const outline *b)
{
    return !(b->m[3] < a->m[0] || b->m[4] < a->m[1] || b->m[0] > a->m[3] || b->m[1] > a->m[4]);
}

int outline_of_points_2d(int count, const vect3 *pts, outline *out)
{
    /* No points: nothing to read, the empty box. */
    if (count < 1) {
        init_outline(out);
        out->m[2] = out->m[5] = 0;
        return 1;
    }
    double lx = pts[0].x, hx = pts[0].x, ly = pts[0].y, hy = pts[0].y;
    for (int i = 1; i < count; i++) {
        lx = std::min(lx, pts[i].x);
        hx = std::max(hx, pts[i].x);
        ly = std::min(ly, pts[i].y);
        hy = std::max(hy, pts[i].y);
    }
    *out = outline{{lx, ly, 0, hx, hy, 0}};
    return 1;
}

int intersect_outlines_2d(const outline *a, const outline *b, outline *out)
{
    outline r;
    int overlap = 1;
    for (int k = 0; k < 3; k++) {
        double lo = std::max(a->m[k], b->m[k]), hi = std::min(a->m[3 + k], b->m[3 + k]);
        if (lo >= hi) {
            if (k < 2)
                overlap = 0;
            else
                std::swap(lo, hi);
        }
        r.m[k] = lo;
        r.m[3 + k] = hi;
    }
    *out = r;
    return overlap;
}

int point_in_outline_2d_tol(const double *p, const outline *box) { return insideNearlyClosed(p, *box, 2); }

int point_in_outline_tol(const vect3 *p, const outline *box)
{
    const double c[3] = {p->x, p->y, p->z};
    return insideNearlyClosed(c, *box, 3);
}

int point_outside_outline(const vect3 *p, const outline *box)
{
    for (int k = 0; k < 3; k++)
        if (box->m[k] > coord(*p, k) || coord(*p, k) > box->m[3 + k])
            return 1;
    return 0;
}

int point_in_box2_tol(const box2 *box, const double *p, double tol)
{
    return p[0] + tol > box->m[0] && p[0] - tol < box->m[2] && p[1] + tol > box->m[1] && p[1] - tol < box->m[3];
}

int point_in_outline_xy_tol(const outline *box, const double *p, double tol)
{
    return p[0] + tol > box->m[0] && p[0] - tol < box->m[3] && p[1] + tol > box->m[1] && p[1] - tol < box->m[4];
}

int point_near_outline(const outline *box, const vect3 *p, double tol)
{
    for (int k = 0; k < 3; k++)
        if (coord(*p, k) + tol < box->m[k] || coord(*p, k) - tol > box->m[3 + k])
            return 0;
    return 1;
}

void box2_add_point(box2 *box, const double *p, int init)
{
    const vect2 v{p[0], p[1]};
    add_point_to_box2(box, &v, init);
}

void box2_add_box(box2 *box, const box2 *other, int init) { add_box2_to_box2(box, other, init); }

void outline_corners(const outline *box, vect3 corners[8])
{
    for (int k = 0; k < 8; k++)
        corners[k] = vect3{box->m[k & 1 ? 3 : 0], box->m[k & 2 ? 4 : 1], box->m[k & 4 ? 5 : 2]};
}

int clip_outline_by_plane(outline *box, const transform *frame)
{
    vect3 z, o, corners[8];
    get_transform_axes(frame, nullptr, nullptr, &z, &o);
    outline_corners(box, corners);
    /* The kept corners and the crossings of at most all twelve edges. */
    vect3 pts[20];
    int n = 0;
    bool kept[8];
    for (int k = 0; k < 8; k++) {
        vect3 w;
        sub_vect(&corners[k], &o, &w);
        kept[k] = dot_vect(&w, &z) < NUM_LENGTH_FLOOR;
        if (kept[k])
            pts[n++] = corners[k];
    }
    if (n == 0)
        return 0;
    /* Edges along z, then y, then x: corner k and k + bit for k without it. */
    for (int bit : {4, 2, 1})
        for (int k = 0; k < 8; k++)
            if (!(k & bit) && kept[k] != kept[k | bit] &&
                segment_plane_point(frame, &corners[k], &corners[k | bit], &pts[n]))
                n++;
    init_outline(box);
    for (int i = 0; i < n; i++)
        add_point_to_outline(box, &pts[i], 0);
    return 1;
}

int segment_plane_point(const transform *frame, const vect3 *p0, const vect3 *p1, vect3 *out)
{
    vect3 x, y, z, o, d, w;
    get_transform_axes(frame, &x, &y, &z, &o);
    sub_vect(p1, p0, &d);
    const double dz = dot_vect(&d, &z);
    if (!(std::fabs(dz) > 0.0001))
        return 0;
    sub_vect(p0, &o, &w);
    const double t = -dot_vect(&w, &z) / dz;
    const double u = dot_vect(&w, &x) + t * dot_vect(&d, &x), v = dot_vect(&w, &y) + t * dot_vect(&d, &y);
    vect3 r;
    lin_comb_vect(u, &x, v, &y, &r);
    add_vect(&o, &r, out);
    return 1;
}

int merge_abutting_intervals(const double *p, const double *q, double *out)
{
    return merge_abutting_intervals_tol(p, q, out, NUM_LENGTH_FLOOR);
}

int merge_abutting_intervals_tol(const double *p, const double *q, double *out, double tol)
{
    if (q[0] - tol > p[1] || p[0] - tol > q[1])
        return NUM_NO_INTERSECTION;
    if (p[1] > q[0] + tol && q[1] > p[0] + tol)
        return NUM_NO_INTERSECTION;
    if (out) {
        const double lo = std::min(p[0], q[0]), hi = std::max(p[1], q[1]);
        out[0] = lo;
        out[1] = hi;
    }
    return NUM_OK;
}

int merge_abutting_ranges(const double *p, const double *q, double *out, double tol)
{
    const double pp[2] = {std::min(p[0], p[1]), std::max(p[0], p[1])};
    const double qq[2] = {std::min(q[0], q[1]), std::max(q[0], q[1])};
    const bool ascending = p[1] > p[0];
    int st = merge_abutting_intervals_tol(pp, qq, out, tol);
    if (st == NUM_OK && out && !ascending)
        std::swap(out[0], out[1]);
    return st;
}

void midpoint_2d(const double *a, const double *b, double *out)
{
    const double x = (a[0] + b[0]) / 2, y = (a[1] + b[1]) / 2;
    out[0] = x;
    out[1] = y;
}
