/*
** Vector primitives. Each routine reads every input component it needs into
** locals before writing its output, which makes an output that is also an
** input safe. Evaluation orders are fixed: results are compared bit for bit.
*/
#include "numerics/numvect.h"

#include <cfloat>
#include <cmath>

#include "basictk/rtlcore/memmgr.h"

namespace {

/* The normalising routines' floor: lengths below 1e-9 fail, and so do a NaN
** and an infinite length, which would otherwise pass as a NaN result. */
inline bool normalisable(double len) { return len >= NUM_LENGTH_FLOOR && len <= DBL_MAX; }

inline vect3 make3(double x, double y, double z) { return vect3{x, y, z}; }

/* d/L - ((v.d)/L^3) v: the derivative of v/|v| along d. */
vect3 unitDerivative(const vect3 &v, const vect3 &d, double len)
{
    // Dividing by the cube folds the two unit vectors of the projection and the outer 1/len into
    // one factor. For v = (2,0,0), d = (1,1,0), len = 2, k is 2/8 = 0.25 and the result is (0.5 -
    // 0.5, 0.5, 0) = (0, 0.5, 0): the part of d along v cancels. len is a divisor, so it must not
    // be zero.
    double k = dot_vect(&v, &d) / (len * len * len);
    return make3(d.x / len - k * v.x, d.y / len - k * v.y, d.z / len - k * v.z);
}

} // namespace

// A null source writes zeros, so dst is set either way; dst itself must not be null.
void copy_vect(const vect3 *src, vect3 *dst) { *dst = src ? *src : make3(0, 0, 0); }

void copy_vect2(const vect2 *src, vect2 *dst) { *dst = src ? *src : vect2{0, 0}; }

void copy_vectn(int n, const double *src, double *dst)
{
    for (int i = 0; i < n; i++)
        dst[i] = src ? src[i] : 0.0;
}

// Unlike copy_vect2, this has no null case: src must point to a vector.
void assign_vect2(const vect2 *src, vect2 *dst) { *dst = *src; }

void add_vect(const vect3 *a, const vect3 *b, vect3 *out) { *out = make3(a->x + b->x, a->y + b->y, a->z + b->z); }

// The _ret forms do the work of the plain routine and hand back out, so that a call can stand as
// an argument of another.
vect3 *add_vect_ret(const vect3 *a, const vect3 *b, vect3 *out)
{
    add_vect(a, b, out);
    return out;
}

void add_vect2(const vect2 *a, const vect2 *b, vect2 *out) { *out = vect2{a->x + b->x, a->y + b->y}; }

vect2 *add_vect2_ret(const vect2 *a, const vect2 *b, vect2 *out)
{
    add_vect2(a, b, out);
    return out;
}

void add_vectn(int n, const double *a, const double *b, double *out)
{
    // Each slot is read before the same slot is written, so out may be a or b itself. An out that
    // starts partway into an input would overwrite elements still to be read. A count of zero or
    // less writes nothing.
    for (int i = 0; i < n; i++)
        out[i] = a[i] + b[i];
}

double *add_vectn_ret(int n, const double *a, const double *b, double *out)
{
    add_vectn(n, a, b, out);
    return out;
}

void sub_vect(const vect3 *a, const vect3 *b, vect3 *out) { *out = make3(a->x - b->x, a->y - b->y, a->z - b->z); }

vect3 *sub_vect_ret(const vect3 *a, const vect3 *b, vect3 *out)
{
    sub_vect(a, b, out);
    return out;
}

void sub_vect2(const vect2 *a, const vect2 *b, vect2 *out) { *out = vect2{a->x - b->x, a->y - b->y}; }

vect2 *sub_vect2_ret(const vect2 *a, const vect2 *b, vect2 *out)
{
    sub_vect2(a, b, out);
    return out;
}

void sub_vectn(int n, const double *a, const double *b, double *out)
{
    for (int i = 0; i < n; i++)
        out[i] = a[i] - b[i];
}

double *sub_vectn_ret(int n, const double *a, const double *b, double *out)
{
    sub_vectn(n, a, b, out);
    return out;
}

void scale_vect(double s, const vect3 *v, vect3 *out) { *out = make3(s * v->x, s * v->y, s * v->z); }

vect3 *scale_vect_ret(double s, const vect3 *v, vect3 *out)
{
    scale_vect(s, v, out);
    return out;
}

void scale_vectn(int n, double s, const double *v, double *out)
{
    for (int i = 0; i < n; i++)
        out[i] = s * v[i];
}

double *scale_vectn_ret(int n, double s, const double *v, double *out)
{
    scale_vectn(n, s, v, out);
    return out;
}

void lin_comb_vect(double a, const vect3 *u, double b, const vect3 *v, vect3 *out)
{
    *out = make3(a * u->x + b * v->x, a * u->y + b * v->y, a * u->z + b * v->z);
}

vect3 *lin_comb_vect_ret(double a, const vect3 *u, double b, const vect3 *v, vect3 *out)
{
    lin_comb_vect(a, u, b, v, out);
    return out;
}

void lin_comb_vect2(double a, const vect2 *u, double b, const vect2 *v, vect2 *out)
{
    *out = vect2{a * u->x + b * v->x, a * u->y + b * v->y};
}

vect2 *lin_comb_vect2_ret(double a, const vect2 *u, double b, const vect2 *v, vect2 *out)
{
    lin_comb_vect2(a, u, b, v, out);
    return out;
}

void lin_comb_vectn(int n, double a, const double *u, double b, const double *v, double *out)
{
    for (int i = 0; i < n; i++)
        out[i] = a * u[i] + b * v[i];
}

double *lin_comb_vectn_ret(int n, double a, const double *u, double b, const double *v, double *out)
{
    lin_comb_vectn(n, a, u, b, v, out);
    return out;
}

double dot_vect(const vect3 *a, const vect3 *b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

double dot_vect2(const vect2 *a, const vect2 *b) { return a->x * b->x + a->y * b->y; }

double dot_vectn(int n, const double *a, const double *b)
{
    // Terms are added in index order from zero; regrouping them would change the rounding. An
    // empty vector gives 0.
    double sum = 0.0;
    for (int i = 0; i < n; i++)
        sum += a[i] * b[i];
    return sum;
}

double len_vect(const vect3 *v)
{
    // The components are divided by the largest magnitude before squaring, so the squares cannot
    // overflow. For (3e200, 4e200, 0), f is 4e200, the ratios are 0.75, 1 and 0, the root is 1.25
    // and the length 5e200, although 4e200 squared is beyond a double.
    double ax = std::fabs(v->x), ay = std::fabs(v->y), az = std::fabs(v->z);
    double f = ax;
    if (ay > f)
        f = ay;
    if (az > f)
        f = az;
    if (f == 0.0)
        return ax + ay + az; /* 0, or NaN when one hid behind the zeros */
    if (f > DBL_MAX)
        return f; /* infinite, as the length of an infinite vector is */
    double rx = ax / f, ry = ay / f, rz = az / f;
    return f * std::sqrt(rx * rx + ry * ry + rz * rz);
}

double len_vect2(const vect2 *v) { return std::sqrt(v->x * v->x + v->y * v->y); }

double len_vectn(int n, const double *v) { return std::sqrt(dot_vectn(n, v, v)); }

// The differences are squared without the scaling of len_vect, so the usable range is smaller: a
// difference above roughly 1e154 makes the sum infinite.
double dist_sq_vect(const vect3 *a, const vect3 *b)
{
    double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz;
}

double dist_sq_vect2(const vect2 *a, const vect2 *b)
{
    double dx = a->x - b->x, dy = a->y - b->y;
    return dx * dx + dy * dy;
}

double dist_sq_vectn(int n, const double *a, const double *b)
{
    double sum = 0.0;
    for (int i = 0; i < n; i++) {
        double d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

double dist_vect(const vect3 *a, const vect3 *b) { return std::sqrt(dist_sq_vect(a, b)); }

double dist_vect2(const vect2 *a, const vect2 *b) { return std::sqrt(dist_sq_vect2(a, b)); }

double dist_vectn(int n, const double *a, const double *b) { return std::sqrt(dist_sq_vectn(n, a, b)); }

int unit_vect(const vect3 *v, vect3 *out)
{
    double len = len_vect(v);
    // A failure still writes a zero vector, so a caller that ignores the status goes on with zero;
    // remove_normal_comp relies on this.
    if (!normalisable(len)) {
        *out = make3(0, 0, 0);
        return NUM_TOO_SHORT;
    }
    *out = make3(v->x / len, v->y / len, v->z / len);
    return NUM_OK;
}

int unit_vect2(const vect2 *src, vect2 *dst)
{
    double len = len_vect2(src);
    if (!normalisable(len)) {
        *dst = vect2{0, 0};
        return NUM_TOO_SHORT;
    }
    *dst = vect2{src->x / len, src->y / len};
    return NUM_OK;
}

vect3 *swap_vect(vect3 *a, vect3 *b)
{
    // The returned a holds what b held before the call.
    vect3 t = *a;
    *a = *b;
    *b = t;
    return a;
}

void swap_vect2(vect2 *a, vect2 *b)
{
    vect2 t = *a;
    *a = *b;
    *b = t;
}

void swap_int3(int *a, int *b)
{
    for (int i = 0; i < 3; i++) {
        int t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

void cross_vect(const vect3 *a, const vect3 *b, vect3 *out)
{
    *out = make3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
}

vect3 *cross_vect_ret(const vect3 *a, const vect3 *b, vect3 *out)
{
    cross_vect(a, b, out);
    return out;
}

// Positive when b lies counter-clockwise from a, with x right and y up; zero when they are
// parallel.
double cross_vect2(const vect2 *a, const vect2 *b) { return a->x * b->y - a->y * b->x; }

void set_vect(double x, double y, double z, vect3 *out)
{
    if (out)
        *out = make3(x, y, z);
}

void get_vect(const vect3 *v, double *x_out, double *y_out, double *z_out)
{
    // The vector is copied before any output is written, so the output pointers may point into v.
    // A null v reads as zeros, and a null output is skipped.
    vect3 c = v ? *v : make3(0, 0, 0);
    if (x_out)
        *x_out = c.x;
    if (y_out)
        *y_out = c.y;
    if (z_out)
        *z_out = c.z;
}

void vect2_to_vect(const vect2 *src, vect3 *dst) { *dst = make3(src->x, src->y, 0.0); }

double triple_product(const vect3 *a, const vect3 *b, const vect3 *c)
{
    // This is (b x c) . a, positive for a right-handed triple: the x, y and z axes in that order
    // give 1.
    return (b->y * c->z - b->z * c->y) * a->x + (b->z * c->x - c->z * b->x) * a->y + (c->y * b->x - b->y * c->x) * a->z;
}

// A zero cross product counts as positive, so parallel vectors answer 1 and there is no third
// result for them.
int orient_vect2(const vect2 *a, const vect2 *b) { return cross_vect2(a, b) >= 0.0 ? 1 : -1; }

void perp_vect(const vect3 *v, vect3 *out)
{
    const double mag[3] = {std::fabs(v->x), std::fabs(v->y), std::fabs(v->z)};
    double largest = mag[0];
    for (int i = 1; i < 3; i++)
        if (mag[i] >= largest)
            largest = mag[i];
    // The margin is relative to the largest component, so that rounding differences between equal
    // components do not change which axis is picked.
    double eps = largest * NUM_LENGTH_FLOOR;
    int axis = 0;
    // Picks the axis v leans on least, a near tie going to the later one, so the cross product
    // below stays well away from zero. For v = (0,0,5) axis 1 is chosen and the result is (5,0,0).
    // The result is not normalised, and a zero v gives zero.
    for (int i = 1; i < 3; i++)
        if (mag[i] <= mag[axis] + eps)
            axis = i;
    vect3 e = make3(axis == 0, axis == 1, axis == 2);
    cross_vect(&e, v, out);
}

int unit_normal_vects(const vect3 *a, const vect3 *b, vect3 *n, double *sine_out)
{
    double la = len_vect(a);
    double lb = len_vect(b);
    vect3 c;
    cross_vect(a, b, &c);
    double lc = len_vect(&c);
    // The sine test is multiplied out, so nothing is divided before the lengths are known to be
    // usable, and its negated form makes a NaN fail. The cross product must pass the length floor
    // as well: perpendicular vectors of length 1e-5 have sine 1 but a product of length 1e-10, and
    // fail.
    if (!normalisable(la) || !normalisable(lb) || !(lc >= la * NUM_SINE_NORMAL_FLOOR * lb) || !normalisable(lc)) {
        *n = make3(0, 0, 0);
        if (sine_out)
            *sine_out = 0.0;
        return NUM_TOO_SHORT;
    }
    *n = make3(c.x / lc, c.y / lc, c.z / lc);
    // A ratio of lengths, so it carries no sign; the sense of the turn from a to b shows only in
    // n.
    if (sine_out)
        *sine_out = lc / (la * lb);
    return NUM_OK;
}

int is_small_vect(const vect3 *v, double bound)
{
    return std::fabs(v->x) < bound && std::fabs(v->y) < bound && std::fabs(v->z) < bound;
}

double max_abs_vectn(int n, const double *v)
{
    // A NaN component fails the comparison and is passed over. An empty vector gives 0.
    double m = 0.0;
    for (int i = 0; i < n; i++)
        if (std::fabs(v[i]) > m)
            m = std::fabs(v[i]);
    return m;
}

void mean_vect(const vect3 *items, int n, vect3 *out)
{
    *out = make3(0, 0, 0);
    if (n < 1)
        return;
    vect3 sum = make3(0, 0, 0);
    for (int i = 0; i < n; i++)
        add_vect(&sum, &items[i], &sum);
    scale_vect(1.0 / n, &sum, out);
}

int mean_dir_unit_vects(const vect3 *items, int n, vect3 *out)
{
    *out = make3(0, 0, 0);
    if (n < 1)
        return NUM_EMPTY;
    // A single item is returned as it is, without normalising, so the items must already be unit
    // vectors.
    if (n == 1) {
        *out = items[0];
        return NUM_OK;
    }
    double w = 1.0 / n;
    vect3 sum = make3(0, 0, 0);
    for (int i = 0; i < n; i++) {
        // Items pointing against the first are flipped, so opposite directions reinforce instead
        // of cancelling, and the first item decides the sign of the result. With (1,0,0) and
        // (-0.6,0.8,0) the dot product is -0.6, the second enters as (0.6,-0.8,0), and the sum
        // (0.8,-0.4,0) normalises to about (0.894,-0.447,0).
        double s = i > 0 && dot_vect(&items[0], &items[i]) < 0.0 ? -1.0 : 1.0;
        lin_comb_vect(1.0, &sum, s * w, &items[i], &sum);
    }
    return unit_vect(&sum, out);
}

int mean_dir_vects(const vect3 *items, int n, vect3 *out)
{
    *out = make3(0, 0, 0);
    if (n < 1)
        return NUM_EMPTY;
    vect3 *dirs = (vect3 *)getmem((size_t)n * sizeof(vect3));
    double total = 0.0;
    int k = 0;
    for (int i = 0; i < n; i++) {
        total += len_vect(&items[i]);
        // k advances only on success, so the next item overwrites a failed slot and dirs stays
        // packed. If no item has a usable length, k is 0 and the call below answers NUM_EMPTY.
        if (unit_vect(&items[i], &dirs[k]) == NUM_OK)
            k++;
    }
    int status = mean_dir_unit_vects(dirs, k, out);
    // The length is averaged over all n items, including those left out of the direction: (0,0,0)
    // and (2,0,0) give direction (1,0,0) and length 2/2 = 1.
    if (status == NUM_OK)
        scale_vect(total / n, out, out);
    rlsmem(dirs);
    return status;
}

int all_vects_nonperp(const vect3 *items, int n, const vect3 *dir, double bound)
{
    // The absolute value lets items on either side of the perpendicular plane pass. With no items
    // the answer is 1.
    for (int i = 0; i < n; i++)
        if (std::fabs(dot_vect(&items[i], dir)) < bound)
            return 0;
    return 1;
}

void remove_normal_comp(const vect3 *v, const vect3 *dir, vect3 *out)
{
    vect3 d;
    // The status can be ignored: a dir too short to normalise leaves d zero, and v then comes out
    // unchanged.
    unit_vect(dir, &d);
    double s = dot_vect(v, &d);
    *out = make3(v->x - s * d.x, v->y - s * d.y, v->z - s * d.z);
}

double interp_value(double a, double b, double t, double va, double vb, double tol)
{
    // Outside the tolerance t is not clamped, so it may extrapolate: a = 2, b = 6, t = 3, va = 10,
    // vb = 30 gives 10 + 20 * 1/4 = 15. When a and b nearly coincide the quotient would be
    // meaningless, so t is ignored and the mean of the two values is returned.
    if (std::fabs(a - b) > tol)
        return va + (vb - va) * (t - a) / (b - a);
    return (va + vb) / 2.0;
}

int deriv_unit_vect(const vect3 *v, const vect3 *dv, vect3 *out)
{
    double len = len_vect(v);
    // On failure out keeps its old contents, unlike unit_vect, which clears it.
    if (!normalisable(len))
        return NUM_TOO_SHORT;
    *out = unitDerivative(*v, *dv, len);
    return NUM_OK;
}

void deriv_unit_normal(const vect3 *a, const vect3 *b, const vect3 *da, const vect3 *db, vect3 *out)
{
    vect3 c, w1, w2;
    // By the product rule the derivative of a x b is da x b + a x db; unitDerivative then turns it
    // into that of the unit normal. The length of a x b is a divisor with no test here, so a and b
    // must be nonzero and not parallel.
    cross_vect(a, b, &c);
    cross_vect(da, b, &w1);
    cross_vect(a, db, &w2);
    add_vect(&w1, &w2, &w1);
    *out = unitDerivative(c, w1, len_vect(&c));
}

void first_form_coeffs(const double *uv, vect3 *efg_out)
{
    // uv holds six doubles, the first vector followed by the second. Their dot products go out as
    // x = first with itself, y = mixed, z = second with itself, the layout eval_first_form reads.
    const vect3 su = make3(uv[0], uv[1], uv[2]), sv = make3(uv[3], uv[4], uv[5]);
    *efg_out = make3(dot_vect(&su, &su), dot_vect(&su, &sv), dot_vect(&sv, &sv));
}

double eval_first_form(const vect3 *efg, const vect2 *step)
{
    double du = step->x, dv = step->y;
    // The squared length of the step: x du^2 + 2 y du dv + z dv^2. Coefficients (1,0,4) and step
    // (3,1) give 9 + 0 + 4 = 13. The grouping of the factors affects the last bits, so it must
    // stay.
    return du * (efg->x * du) + du * (2.0 * efg->y) * dv + dv * (dv * efg->z);
}

void matrix3_x_vect(const matrix3 m, const vect3 *v, vect3 *out)
{
    // The matrix is stored by rows: elements 0 to 2 make x, 3 to 5 make y and 6 to 8 make z.
    out->x = m[0] * v->x + m[1] * v->y + m[2] * v->z;
    out->y = m[3] * v->x + m[4] * v->y + m[5] * v->z;
    out->z = m[6] * v->x + m[7] * v->y + m[8] * v->z;
}
