/*
** 4x3 affine transforms. Products that may alias their output form into a
** local record first; entries are summed in index order, so results compare
** bit for bit with a reference evaluated the same way.
*/
#include "numerics/numxform.h"

#include <cmath>

#include "numerics/numdirect.h"
#include "numerics/numlinsys.h"

namespace {

// Entries 0 to 8 are the linear part by rows, 9 to 11 the translation. It also stands in for a
// null transform.
const transform kIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}};
const double kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

inline const transform &orIdentity(const transform *m) { return m ? *m : kIdentity; }

// Column k of the linear part is the image of axis k, hence the stride of 3.
inline vect3 column(const transform &m, int k) { return vect3{m.m[k], m.m[3 + k], m.m[6 + k]}; }

inline void setColumn(transform &m, int k, const vect3 &v)
{
    m.m[k] = v.x;
    m.m[3 + k] = v.y;
    m.m[6 + k] = v.z;
}

// Returns by value, so a caller may assign the result over v itself.
inline vect3 linear(const double *l, const vect3 &v)
{
    return vect3{l[0] * v.x + l[1] * v.y + l[2] * v.z, l[3] * v.x + l[4] * v.y + l[5] * v.z,
                 l[6] * v.x + l[7] * v.y + l[8] * v.z};
}

/* La Lb into out's linear part. */
inline void linearProduct(const double *la, const double *lb, double *out)
{
    // out must not overlap la or lb: entries are written while later ones still need the inputs.
    // Callers that allow aliasing pass a local array.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[3 * i + j] = la[3 * i] * lb[j] + la[3 * i + 1] * lb[3 + j] + la[3 * i + 2] * lb[6 + j];
}

/* a b with, when addTa, a's translation added. */
transform product(const transform &a, const transform &b, bool addTa)
{
    transform r;
    linearProduct(a.m, b.m, r.m);
    for (int i = 0; i < 3; i++) {
        // b's translation passes through a's linear part; adding a's own translation then gives
        // the full composition a(b(p)). Leaving it out gives the form that the derivative sums
        // need.
        double t = a.m[3 * i] * b.m[9] + a.m[3 * i + 1] * b.m[10] + a.m[3 * i + 2] * b.m[11];
        r.m[9 + i] = addTa ? t + a.m[9 + i] : t;
    }
    return r;
}

} // namespace

int copy_transform(const transform *src, transform *dst)
{
    *dst = orIdentity(src);
    return NUM_OK;
}

int copy_matrix3(const matrix3 src, matrix3 dst)
{
    const double *s = src ? src : kIdentity3;
    for (int i = 0; i < 9; i++)
        dst[i] = s[i];
    return NUM_OK;
}

void translation_transform(const vect3 *v, transform *out)
{
    *out = kIdentity;
    out->m[9] = v->x;
    out->m[10] = v->y;
    out->m[11] = v->z;
}

void get_transform_axes(const transform *m, vect3 *x_out, vect3 *y_out, vect3 *z_out, vect3 *origin_out)
{
    const transform &t = orIdentity(m);
    if (x_out)
        *x_out = column(t, 0);
    if (y_out)
        *y_out = column(t, 1);
    if (z_out)
        *z_out = column(t, 2);
    if (origin_out)
        *origin_out = vect3{t.m[9], t.m[10], t.m[11]};
}

void get_transform_axes_all(const transform *m, vect3 *x_out, vect3 *y_out, vect3 *z_out, vect3 *origin_out)
{
    *x_out = column(*m, 0);
    *y_out = column(*m, 1);
    *z_out = column(*m, 2);
    *origin_out = vect3{m->m[9], m->m[10], m->m[11]};
}

void set_transform_axes(transform *m, const vect3 *x, const vect3 *y, const vect3 *z, const vect3 *origin)
{
    // A null argument leaves its column or the origin as it was, so a partly specified frame keeps
    // m's earlier values.
    if (x)
        setColumn(*m, 0, *x);
    if (y)
        setColumn(*m, 1, *y);
    if (z)
        setColumn(*m, 2, *z);
    if (origin) {
        m->m[9] = origin->x;
        m->m[10] = origin->y;
        m->m[11] = origin->z;
    }
}

void clear_transform_translation(transform *m) { m->m[9] = m->m[10] = m->m[11] = 0; }

int unit_transform_axes(transform *m)
{
    // The three axes are normalised into u before m is touched, so a too-short axis leaves m
    // unchanged. The translation is not rescaled.
    vect3 u[3];
    for (int k = 0; k < 3; k++) {
        vect3 c = column(*m, k);
        if (unit_vect(&c, &u[k]) != NUM_OK)
            return NUM_TOO_SHORT;
    }
    for (int k = 0; k < 3; k++)
        setColumn(*m, k, u[k]);
    return NUM_OK;
}

int rotate_vect(const transform *m, const vect3 *v, vect3 *out)
{
    // The translation is left out, as suits directions and differences of points; transform_point
    // is the variant that adds it.
    if (!v)
        *out = vect3{0, 0, 0};
    else
        *out = m ? linear(m->m, *v) : *v;
    return NUM_OK;
}

void transform_point(const transform *m, const vect3 *p, vect3 *out)
{
    if (!m) {
        *out = *p;
        return;
    }
    vect3 r = linear(m->m, *p);
    *out = vect3{r.x + m->m[9], r.y + m->m[10], r.z + m->m[11]};
}

void transform_points(const transform *m, vect3 *points, int n)
{
    if (!m)
        return;
    const transform t = *m; /* the points cannot alias the matrix then */
    for (int i = 0; i < n; i++) {
        vect3 r = linear(t.m, points[i]);
        points[i] = vect3{r.x + t.m[9], r.y + t.m[10], r.z + t.m[11]};
    }
}

void rotate_vect_m3(const matrix3 m, const vect3 *v, vect3 *out) { *out = m ? linear(m, *v) : *v; }

int vect_x_matrix3(const matrix3 m, const vect3 *v, vect3 *out)
{
    if (!out)
        return NUM_OK;
    return vect_x_matrix3_nc(m, v, out);
}

int vect_x_matrix3_nc(const matrix3 m, const vect3 *v, vect3 *out)
{
    if (!m) {
        *out = *v;
        return NUM_OK;
    }
    // Here v is a row vector, so m acts as its transpose compared with rotate_vect_m3: (1, 0, 0)
    // yields the first row of m, not the first column. For a pure rotation that is the inverse
    // turn.
    vect3 p = *v;
    *out = vect3{m[0] * p.x + m[3] * p.y + m[6] * p.z, m[1] * p.x + m[4] * p.y + m[7] * p.z,
                 m[2] * p.x + m[5] * p.y + m[8] * p.z};
    return NUM_OK;
}

int multiply_transforms(const transform *a, const transform *b, transform *out)
{
    // A null factor counts as the identity, so the other one is copied whole, translation
    // included; two nulls give the identity.
    if (!a || !b) {
        *out = a ? *a : orIdentity(b);
        return NUM_OK;
    }
    *out = product(*a, *b, true); /* formed in full before out is written */
    return NUM_OK;
}

void multiply_transform_linear(const transform *a, const transform *b, transform *out)
{
    if (!a) {
        *out = orIdentity(b);
        return;
    }
    // With b as the identity its translation is zero, so the product's translation is zero as well
    // and a's must be dropped. A null a, by contrast, keeps b's translation.
    if (!b) {
        transform r = *a;
        r.m[9] = r.m[10] = r.m[11] = 0;
        *out = r;
        return;
    }
    *out = product(*a, *b, false);
}

void multiply_transform_rot(const transform *a, const transform *b, transform *out)
{
    if (!a && !b) {
        *out = kIdentity;
        return;
    }
    // The product goes into l first because out may be a or b. The loop below writes nine entries,
    // so out keeps its translation, except when both inputs are null and the whole identity is
    // stored.
    double l[9];
    if (a && b)
        linearProduct(a->m, b->m, l);
    for (int i = 0; i < 9; i++)
        out->m[i] = a && b ? l[i] : (a ? a : b)->m[i];
}

void compose_transform_derivs(const transform *a, const transform *da, const transform *d2a, const transform *b,
                              const transform *db, const transform *d2b, transform *ab_out, transform *dab_out,
                              transform *d2ab_out)
{
    /* Every input is read before any output is written. */
    transform ab, dab, d2ab, t1, t2;
    multiply_transforms(a, b, &ab);
    if (dab_out) {
        // Product rule: da b + a db. The translation of ab is La tb + ta, so its derivative holds
        // dta once. The first product adds it; the second must not add ta, hence the linear
        // variant. A null derivative is read as the identity, not as zero, so a constant factor
        // needs an all-zero record.
        multiply_transforms(da, b, &t1);
        multiply_transform_linear(a, db, &t2);
        add_vectn(12, t1.m, t2.m, dab.m);
        if (d2ab_out) {
            transform t3;
            // Second derivative: d2a b + 2 da db + a d2b. With scalars a = t^2 and b = t^3 at t =
            // 1 this is 2 + 2*2*3 + 6 = 20, the second derivative of t^5.
            multiply_transforms(d2a, b, &t1);
            multiply_transform_linear(da, db, &t2);
            multiply_transform_linear(a, d2b, &t3);
            lin_comb_vectn(12, 1.0, t1.m, 2.0, t2.m, d2ab.m);
            add_vectn(12, d2ab.m, t3.m, d2ab.m);
        }
    }
    *ab_out = ab;
    // The second derivative is delivered only together with the first: with dab_out null, d2ab_out
    // is ignored.
    if (dab_out) {
        *dab_out = dab;
        if (d2ab_out)
            *d2ab_out = d2ab;
    }
}

void scale_transform(const transform *m, double s, transform *out)
{
    if (!m) {
        *out = transform{{s, 0, 0, 0, s, 0, 0, 0, s, 0, 0, 0}};
        return;
    }
    // The translation is scaled too, so a point's image becomes s times what m gives.
    for (int i = 0; i < 12; i++)
        out->m[i] = m->m[i] * s;
}

void scale_matrix3(const matrix3 m, double s, matrix3 out)
{
    for (int i = 0; i < 9; i++)
        out[i] = m ? m[i] * s : kIdentity3[i] * s;
}

void multiply_matrix3(const matrix3 a, const matrix3 b, matrix3 out)
{
    if (!a || !b) {
        copy_matrix3(a ? a : b, out);
        return;
    }
    double r[9];
    // The factors are swapped on purpose: out is b a for column vectors, so a acts first. This is
    // the reverse of multiply_transforms, where b acts first.
    linearProduct(b, a, r);
    for (int i = 0; i < 9; i++)
        out[i] = r[i];
}

int invert_transform_ortho(const transform *m, transform *out)
{
    if (!m) {
        *out = kIdentity;
        return NUM_OK;
    }
    const transform s = *m;
    // The squared length of the first row stands for all three, so the linear part must be a
    // rotation or reflection times one uniform scale. Its inverse is then the transpose over s2:
    // for a scale of 2, s2 is 4 and a diagonal 2 becomes 2/4 = 0.5. A too-short row returns before
    // out is written.
    double s2 = s.m[0] * s.m[0] + s.m[1] * s.m[1] + s.m[2] * s.m[2];
    if (s2 < NUM_SQ_LENGTH_FLOOR)
        return NUM_TOO_SHORT;
    for (int p = 0; p < 3; p++) {
        for (int q = 0; q < 3; q++)
            out->m[3 * p + q] = s.m[3 * q + p] / s2;
        out->m[9 + p] = -(s.m[p] * s.m[9] + s.m[3 + p] * s.m[10] + s.m[6 + p] * s.m[11]) / s2;
    }
    return NUM_OK;
}

int invert_transform(const transform *m, transform *out)
{
    if (!m) {
        *out = kIdentity;
        return NUM_OK;
    }
    const transform s = *m; /* out may be m */
    // Passes 0 to 2 solve L x = e_k for the columns of the inverse; pass 3 solves L x = -t for its
    // translation. With scale 2 and t = (4, 0, 0), x is (-2, 0, 0), and 2*(-2) + 4 = 0. The matrix
    // is refilled from s on each pass, so nothing the solver does to it carries over. A failing
    // solve returns at once, leaving columns already stored in out.
    for (int k = 0; k <= 3; k++) {
        double a[9], x[3];
        for (int i = 0; i < 9; i++)
            a[i] = s.m[i];
        for (int i = 0; i < 3; i++)
            x[i] = k < 3 ? (i == k ? 1.0 : 0.0) : -s.m[9 + i];
        int st = solve_linear_system(3, a, x);
        if (st != NUM_OK)
            return st;
        if (k < 3)
            setColumn(*out, k, vect3{x[0], x[1], x[2]});
        else
            for (int i = 0; i < 3; i++)
                out->m[9 + i] = x[i];
    }
    return NUM_OK;
}

int relative_transform(const transform *from, const transform *to, transform *out)
{
    transform inv;
    int st = invert_transform(from, &inv);
    if (st != NUM_OK)
        return st;
    // to from^-1 is the motion that carries the first frame onto the second: from shifting x by 1
    // and to by 5 give a shift by 4. If from cannot be inverted, out is not written.
    return multiply_transforms(to, &inv, out);
}

int relative_transform_axes(const vect3 *o1, const vect3 *o2, const vect3 *x1, const vect3 *x2, const vect3 *y1,
                            const vect3 *y2, const vect3 *z1, const vect3 *z2, transform *out)
{
    // Starting from the identity gives axes or origins passed as null their standard values.
    transform f1 = kIdentity, f2 = kIdentity;
    set_transform_axes(&f1, x1, y1, z1, o1);
    set_transform_axes(&f2, x2, y2, z2, o2);
    return relative_transform(&f1, &f2, out);
}

void conjugate_transform(const transform *a, const transform *b, transform *out)
{
    // Forms b a b^-1, which is a carried out in b's frame. inv is preset because the inversion
    // writes nothing when b is too short; the identity then takes its place. b must meet the
    // uniform-scale condition of invert_transform_ortho.
    transform inv = kIdentity, r;
    invert_transform_ortho(b, &inv); /* its status does not matter here */
    multiply_transforms(a, &inv, &r);
    multiply_transforms(b, &r, out);
}

void mirror_transform_xy(const transform *m, transform *out)
{
    // d negates z, so the result reflects in the xy plane of m's frame; a null m gives d itself.
    const transform d = {{1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0}};
    conjugate_transform(&d, m, out);
}

int transforms_differ(const transform *a, const transform *b, double tol)
{
    const transform &p = orIdentity(a), &q = orIdentity(b);
    vect3 oa{p.m[9], p.m[10], p.m[11]}, ob{q.m[9], q.m[10], q.m[11]};
    if (dist_sq_vect(&oa, &ob) > tol * tol)
        return 1;
    vect3 xa = column(p, 0), xb = column(q, 0);
    double len = len_vect(&xa);
    if (std::fabs(len - len_vect(&xb)) > tol)
        return 1;
    // Origins and the x axis length are compared with tol as an absolute distance, but the axes
    // relative to a's x axis length: with tol 0.01 and length 100, a column may be off by 1.
    // Squared distances are compared, so the bound is squared as well.
    double bound = tol * len * (tol * len);
    for (int k = 0; k < 3; k++) {
        vect3 ca = column(p, k), cb = column(q, k);
        if (dist_sq_vect(&ca, &cb) > bound)
            return 1;
    }
    return 0;
}

int is_identity_transform(const transform *m)
{
    if (!m)
        return 1;
    for (int i = 0; i < 12; i++) {
        double d = m->m[i] - kIdentity.m[i];
        // Adding d*d to 1 drops deviations too small for double precision: d = 1e-9 gives 1e-18
        // and vanishes, while d = 1e-7 gives 1e-14 and counts. The cut is near 1e-8.
        if (1.0 + d * d != 1.0)
            return 0;
    }
    return 1;
}

namespace {

bool axesPerpendicular(const vect3 *c)
{
    return vects_perp(&c[0], &c[1]) && vects_perp(&c[0], &c[2]) && vects_perp(&c[1], &c[2]);
}

} // namespace

int is_orthonormal_transform(const transform *m)
{
    vect3 c[3];
    get_transform_axes(m, &c[0], &c[1], &c[2], nullptr);
    if (!axesPerpendicular(c))
        return 0;
    // The negated comparison also rejects a length that is not a number. Handedness is not tested,
    // so a mirrored frame passes.
    for (const vect3 &v : c)
        if (!(std::fabs(len_vect(&v) - 1.0) <= NUM_COS_PERP))
            return 0;
    return 1;
}

int is_right_handed_transform(const transform *m)
{
    vect3 c[3];
    get_transform_axes(m, &c[0], &c[1], &c[2], nullptr);
    // The triple product of the columns is the determinant. The axes need not be unit length: a
    // uniform scale of 2 gives 8 and passes.
    return axesPerpendicular(c) && triple_product(&c[0], &c[1], &c[2]) >= NUM_LENGTH_FLOOR;
}

int is_left_handed_transform(const transform *m)
{
    vect3 c[3];
    get_transform_axes(m, &c[0], &c[1], &c[2], nullptr);
    // Perpendicularity is not required here, so this is not the opposite of
    // is_right_handed_transform: a skewed frame with a positive determinant answers 0 to both.
    return triple_product(&c[0], &c[1], &c[2]) < 0.0;
}

int points_match_transformed(const double *points, const double *refs, int n, const transform *m, double tol)
{
    // A null or near-identity transform is skipped, so the points are then compared exactly as
    // stored. With n below 1 the answer is 1.
    bool apply = m && !is_identity_transform(m);
    for (int i = 0; i < n; i++) {
        vect3 p{points[3 * i], points[3 * i + 1], points[3 * i + 2]};
        if (apply)
            transform_point(m, &p, &p);
        const double got[3] = {p.x, p.y, p.z};
        if (!vectn_equal_tol(got, refs + 3 * i, 3, tol))
            return 0;
    }
    return 1;
}

int points_match(const double *points, const double *refs, int n, double tol)
{
    return points_match_transformed(points, refs, n, nullptr, tol);
}
