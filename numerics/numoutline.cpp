/*
** Axis-aligned boxes. Minimum coordinate k of an outline is m[k], maximum
** m[3 + k]; of a box2, m[k] and m[2 + k].
*/
#include "numerics/numoutline.h"

#include <atomic>
#include <cmath>

#include "coretools/vyrdebug.h"
#include "numerics/numdefs.h"

namespace {

/* Cleared by the first inversion each mapping routine meets: later ones are
** repaired silently. An exchange, so two threads never both report. */
std::atomic<int> transformOutlineReport{1};
std::atomic<int> outlineMatrix4Report{1};

inline double lo(const outline &o, int k) { return o.m[k]; }
inline double hi(const outline &o, int k) { return o.m[3 + k]; }

void noteInversion(const outline &o, const char *name)
{
    dbg_order_debug(name, "incoming outline has an inversion");
    dbg_order_debug("", "outline[0]: %14.7g %14.7g %14.7g", o.m[0], o.m[1], o.m[2]);
    dbg_order_debug("", "outline[1]: %14.7g %14.7g %14.7g", o.m[3], o.m[4], o.m[5]);
}

void swapInverted(outline &o)
{
    for (int k = 0; k < 3; k++)
        if (!(o.m[3 + k] >= o.m[k])) {
            double t = o.m[k];
            o.m[k] = o.m[3 + k];
            o.m[3 + k] = t;
        }
}

/* Steps common to both mapping routines: true when out is already written
** (an outline inverted on every axis passes through); otherwise src is
** repaired in place, reported through flag the first time. */
bool passEmptyOrRepair(outline *src, outline *out, const char *name, std::atomic<int> &flag)
{
    int inverted = 0;
    for (int k = 0; k < 3; k++)
        inverted += hi(*src, k) < lo(*src, k);
    if (inverted == 3) {
        *out = *src;
        return true;
    }
    if (inverted > 0) {
        if (flag.exchange(0) != 0)
            noteInversion(*src, name);
        swapInverted(*src);
    }
    return false;
}

/* The image of s under an affine map by interval arithmetic: coefficient
** c(i, j) takes input axis j into output i, then the shift t[i]. A zero
** coefficient adds nothing, so an infinite bound on its axis stays out. */
template <class Coef, class Shift> outline intervalImage(const outline &s, Coef c, const Shift *t)
{
    outline r;
    for (int i = 0; i < 3; i++) {
        double l = 0, h = 0;
        for (int j = 0; j < 3; j++) {
            double k = c(i, j);
            if (k < 0) {
                l += k * hi(s, j);
                h += k * lo(s, j);
            } else if (k > 0) {
                l += k * lo(s, j);
                h += k * hi(s, j);
            }
        }
        double shift = t[i];
        r.m[i] = l + shift;
        r.m[3 + i] = h + shift;
    }
    return r;
}

/* Grows the box b of dims axes (minima, then maxima) by the extent lo..hi,
** or sets it to that extent when first. */
void growBox(double *b, int dims, const double *lo, const double *hi, int first)
{
    for (int k = 0; k < dims; k++) {
        if (first || lo[k] < b[k])
            b[k] = lo[k];
        if (first || hi[k] > b[dims + k])
            b[dims + k] = hi[k];
    }
}

/* The image of s under a matrix4 of entries of type Entry. */
template <class Entry> outline matrix4Image(const Entry *m, const outline &s)
{
    if (m[3] == 0 && m[7] == 0 && m[11] == 0)
        return intervalImage(
            s, [m](int i, int j) -> double { return m[4 * j + i]; }, m + 12);
    outline r;
    for (int n = 0; n < 8; n++) {
        double x = n & 4 ? hi(s, 0) : lo(s, 0), y = n & 2 ? hi(s, 1) : lo(s, 1), z = n & 1 ? hi(s, 2) : lo(s, 2);
        double p[4];
        for (int j = 0; j < 4; j++)
            p[j] = x * m[j] + y * m[4 + j] + z * m[8 + j] + m[12 + j];
        double w = p[3];
        if (std::fabs(w) < NUM_LENGTH_FLOOR)
            w = w < 0 ? -NUM_LENGTH_FLOOR : NUM_LENGTH_FLOOR;
        double img[3] = {p[0] / w, p[1] / w, p[2]};
        for (int i = 0; i < 3; i++) {
            if (n == 0 || img[i] < r.m[i])
                r.m[i] = img[i];
            if (n == 0 || img[i] > r.m[3 + i])
                r.m[3 + i] = img[i];
        }
    }
    return r;
}

inline double bmin(const box2 &b, int k) { return b.m[k]; }
inline double bmax(const box2 &b, int k) { return b.m[2 + k]; }
inline double comp(const vect2 &p, int k) { return k == 0 ? p.x : p.y; }

/* Step 1 of both segment tests: the coordinate ranges of the segment, and
** false when they miss the box's. */
bool rangesMeet(const vect2 &p0, const vect2 &p1, const box2 &b, double *lo, double *hi)
{
    for (int k = 0; k < 2; k++) {
        lo[k] = std::fmin(comp(p0, k), comp(p1, k));
        hi[k] = std::fmax(comp(p0, k), comp(p1, k));
        if (bmin(b, k) > hi[k] || lo[k] > bmax(b, k))
            return false;
    }
    return true;
}

/* Whether test (i, k, v) holds for some bound v of the box on an axis i
** (k the other axis) that the segment's range lo..hi reaches: lo <= v < hi. */
template <class Test> bool anyBoundCrossing(const double *lo, const double *hi, const box2 &b, Test test)
{
    for (int i = 0; i < 2; i++)
        for (int side = 0; side < 2; side++) {
            double v = b.m[2 * side + i];
            if (lo[i] <= v && v < hi[i] && test(i, 1 - i, v))
                return true;
        }
    return false;
}

/* The last step of both: the end point inside the box, bounds included. */
int endInside(const vect2 &p1, const box2 &b)
{
    return bmin(b, 0) <= p1.x && p1.x <= bmax(b, 0) && bmin(b, 1) <= p1.y && p1.y <= bmax(b, 1);
}

} // namespace

int init_outline(outline *o)
{
    for (int k = 0; k < 3; k++) {
        o->m[k] = NUM_HUGE;
        o->m[3 + k] = -NUM_HUGE;
    }
    return NUM_OK;
}

void copy_outline(const outline *src, outline *dst) { *dst = src ? *src : outline{}; }

void add_point_to_outline(outline *o, const vect3 *p, int first)
{
    const double c[3] = {p->x, p->y, p->z};
    growBox(o->m, 3, c, c, first);
}

void add_outline_to_outline(outline *o, const outline *other, int first)
{
    growBox(o->m, 3, other->m, other->m + 3, first);
}

int intersect_outlines(outline *o, const outline *other)
{
    int st = NUM_OK;
    for (int k = 0; k < 3; k++) {
        if (other->m[k] > o->m[k])
            o->m[k] = other->m[k];
        if (other->m[3 + k] < o->m[3 + k])
            o->m[3 + k] = other->m[3 + k];
        if (o->m[3 + k] < o->m[k])
            st = NUM_EMPTY_RESULT;
    }
    return st;
}

void expand_outline(const outline *src, double margin, outline *dst)
{
    for (int k = 0; k < 3; k++) {
        double l = src->m[k], h = src->m[3 + k];
        dst->m[k] = l - margin;
        dst->m[3 + k] = h + margin;
    }
}

int scale_outline_about_center(double factor, const outline *src, outline *dst)
{
    double d = factor - 1.0;
    if (std::fabs(d) <= NUM_LENGTH_FLOOR) {
        if (dst != src)
            *dst = *src;
        return NUM_OK;
    }
    for (int k = 0; k < 3; k++) {
        double l = src->m[k], h = src->m[3 + k];
        double g = d * 0.5 * (h - l);
        dst->m[3 + k] = h + g;
        dst->m[k] = l - g;
    }
    return NUM_OK;
}

int is_outline_empty(const outline *o)
{
    for (int k = 0; k < 3; k++)
        if (lo(*o, k) - NUM_LENGTH_FLOOR > hi(*o, k))
            return 1;
    return 0;
}

int outlines_overlap(const outline *a, const outline *b)
{
    for (int k = 0; k < 3; k++)
        if (!(hi(*b, k) >= lo(*a, k) && lo(*b, k) <= hi(*a, k)))
            return 0;
    return 1;
}

namespace {

int overlapTol(const outline &a, const outline &b, double tol, int axes)
{
    for (int k = 0; k < axes; k++)
        if (!(lo(a, k) - tol <= hi(b, k) && hi(a, k) + tol >= lo(b, k)))
            return 0;
    return 1;
}

int insideTol(const outline &a, const outline &b, double tol, int axes)
{
    for (int k = 0; k < axes; k++)
        if (!(lo(b, k) - tol <= lo(a, k) && hi(b, k) + tol >= hi(a, k)))
            return 0;
    return 1;
}

} // namespace

int outlines_overlap_tol(const outline *a, const outline *b, double tol) { return overlapTol(*a, *b, tol, 3); }

int outlines_xy_overlap_tol(const outline *a, const outline *b, double tol) { return overlapTol(*a, *b, tol, 2); }

int outline_inside_tol(const outline *a, const outline *b, double tol) { return insideTol(*a, *b, tol, 3); }

int outline_xy_inside(const outline *a, const outline *b) { return insideTol(*a, *b, 0.0, 2); }

void check_outline(outline *o, const char *name, int *flag)
{
    if (flag && *flag) {
        noteInversion(*o, name);
        *flag = 0;
    }
    swapInverted(*o);
}

void fix_outline(outline *o) { check_outline(o, nullptr, nullptr); }

void transform_outline(const transform *m, outline *src, outline *out)
{
    if (passEmptyOrRepair(src, out, "transform_outline", transformOutlineReport))
        return;
    const outline s = *src; /* out may be src */
    if (!m) {
        *out = s;
        return;
    }
    *out = intervalImage(
        s, [m](int i, int j) { return m->m[3 * i + j]; }, m->m + 9);
}

void outline_x_matrix4(const matrix4 *m, outline *src, outline *out)
{
    if (passEmptyOrRepair(src, out, "outline_x_matrix4", outlineMatrix4Report))
        return;
    const outline s = *src;
    *out = m ? matrix4Image(m->m, s) : s;
}

void outline_x_matrix4f(const matrix4f *mf, const outline *src, outline *out)
{
    const outline s = *src;
    *out = matrix4Image(mf->m, s);
}

int outline_silhouette(const matrix4 *m, const outline *o, double *points_out, int *count_out)
{
    const matrix4 &v = m ? *m : matrix4_identity;
    for (int i = 0; i < 18; i++)
        points_out[i] = 0;
    double z[3];
    int flat = 0;
    for (int k = 0; k < 3; k++) {
        z[k] = v.m[4 * k + 2];
        flat += std::fabs(z[k]) < NUM_LENGTH_FLOOR;
    }
    /* The start corner and the opposite bound on each axis. */
    bool upper[3] = {z[0] < 0, z[1] >= 0, z[2] < 0};
    double start[3], span[3];
    for (int k = 0; k < 3; k++) {
        start[k] = upper[k] ? hi(*o, k) : lo(*o, k);
        span[k] = (upper[k] ? lo(*o, k) : hi(*o, k)) - start[k];
    }
    vect2 e[3];
    for (int k = 0; k < 3; k++)
        e[k] = vect2{span[k] * v.m[4 * k], span[k] * v.m[4 * k + 1]};
    vect2 pts[6];
    pts[0] = vect2{start[0] * v.m[0] + start[1] * v.m[4] + start[2] * v.m[8] + v.m[12],
                   start[0] * v.m[1] + start[1] * v.m[5] + start[2] * v.m[9] + v.m[13]};
    for (int p = 1; p < 6; p++) {
        const vect2 &d = e[(p - 1) % 3];
        pts[p] = p <= 3 ? vect2{pts[p - 1].x + d.x, pts[p - 1].y + d.y} : vect2{pts[p - 1].x - d.x, pts[p - 1].y - d.y};
    }
    int count = 0;
    for (int p = 0; p < 6; p++) {
        if (flat == 2 && std::fabs(z[p % 3]) > NUM_LENGTH_FLOOR)
            continue;
        if (flat == 1 && std::fabs(z[(p + 1) % 3]) < NUM_LENGTH_FLOOR)
            continue;
        points_out[3 * count] = pts[p].x;
        points_out[3 * count + 1] = pts[p].y;
        count++;
    }
    *count_out = count;
    return NUM_OK;
}

void copy_box2(const box2 *src, box2 *dst) { *dst = src ? *src : box2{}; }

int box2_equal(const box2 *a, const box2 *b)
{
    for (int k = 0; k < 4; k++)
        if (!(a->m[k] == b->m[k]))
            return 0;
    return 1;
}

void add_point_to_box2(box2 *box, const vect2 *p, int first)
{
    const double c[2] = {p->x, p->y};
    growBox(box->m, 2, c, c, first);
}

void add_box2_to_box2(box2 *box, const box2 *other, int first) { growBox(box->m, 2, other->m, other->m + 2, first); }

int box2_overlap(const box2 *a, const box2 *b)
{
    return bmax(*b, 0) >= bmin(*a, 0) && bmax(*b, 1) >= bmin(*a, 1) && bmax(*a, 0) >= bmin(*b, 0) &&
           bmax(*a, 1) >= bmin(*b, 1);
}

void scale_box2_about_center(box2 *box, double factor)
{
    for (int k = 0; k < 2; k++) {
        double a = ((factor - 1.0) * 0.5) * (box->m[2 + k] - box->m[k]);
        box->m[k] -= a;
        box->m[2 + k] += a;
    }
}

int segment_crosses_box2(const vect2 *p0, const vect2 *p1, const box2 *box)
{
    double lo[2], hi[2];
    if (!rangesMeet(*p0, *p1, *box, lo, hi))
        return 0;
    vect2 d{p1->x - p0->x, p1->y - p0->y};
    /* The segment's line separates the two corners on the bounding line. */
    auto separates = [&](int i, int k, double v) {
        int sign[2];
        for (int c = 0; c < 2; c++) {
            double corner[2];
            corner[i] = v;
            corner[k] = box->m[2 * c + k];
            vect2 rel{corner[0] - p0->x, corner[1] - p0->y};
            sign[c] = cross_vect2(&rel, &d) > 0 ? 1 : -1;
        }
        return sign[0] != sign[1];
    };
    return anyBoundCrossing(lo, hi, *box, separates) || endInside(*p1, *box);
}

int segment_hits_box2(const vect2 *p0, const vect2 *p1, const box2 *box)
{
    double lo[2], hi[2];
    if (!rangesMeet(*p0, *p1, *box, lo, hi))
        return 0;
    /* Where the segment crosses the bounding line lies within the box. */
    auto within = [&](int i, int k, double v) {
        double t = (v - comp(*p0, i)) / (comp(*p1, i) - comp(*p0, i));
        double c = comp(*p0, k) + (comp(*p1, k) - comp(*p0, k)) * t;
        return bmin(*box, k) <= c && c <= bmax(*box, k);
    };
    return anyBoundCrossing(lo, hi, *box, within) || endInside(*p1, *box);
}
