/*
** Homogeneous 4x4 matrices. Entry (i, j) is m[4i + j]. Products that may
** alias their output form into a local record first; sums run in index
** order so results compare bit for bit with a reference evaluated the same
** way.
*/
#include "numerics/nummat4.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "numerics/numdirect.h"
#include "numerics/numscalar.h"

// Builds, applies, multiplies, inverts and compares 4x4 matrices, and converts them to and from
// transform records. Routines that accept a null matrix mostly map it to the shared identity
// first, so the arithmetic sees one form. The bit test on the perspective column then picks
// between a cheaper affine path and the full homogeneous one, for points, directions and products
// alike. The relative-placement routines sit on top: they try near equality, then a uniform scale,
// and fall back on inverse times product.
const matrix4 matrix4_identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

namespace {

/* Relative placements: rows differing by more than this, times their
** length, differ; so do scales that do not agree to it. */
const double kPlacementTol = 1e-6;
/* Agreement of a perspective pair, relative and absolute. */
const double kPerspTol = 1e-9;

inline const matrix4 &orIdentity(const matrix4 *m) { return m ? *m : matrix4_identity; }

inline double at(const matrix4 &m, int i, int j) { return m.m[4 * i + j]; }

inline vect3 row(const matrix4 &m, int i) { return vect3{m.m[4 * i], m.m[4 * i + 1], m.m[4 * i + 2]}; }

// Writes three entries only; column 3 of the row keeps its value.
inline void setRow(matrix4 &m, int i, const vect3 &v)
{
    m.m[4 * i] = v.x;
    m.m[4 * i + 1] = v.y;
    m.m[4 * i + 2] = v.z;
}

/* m3, m7 or m11 other than zero (either sign), read as bits: one test
** instead of three compares and branches on the product's path. */
inline bool perspective(const matrix4 &m)
{
    uint64_t b[3];
    memcpy(&b[0], &m.m[3], 8);
    memcpy(&b[1], &m.m[7], 8);
    memcpy(&b[2], &m.m[11], 8);
    // The shift drops the sign bit, so -0.0 counts as zero while a NaN counts as perspective.
    return ((b[0] << 1) | (b[1] << 1) | (b[2] << 1)) != 0;
}

/* [v w] M, all four components. */
inline void rowTimes(const matrix4 &m, const vect3 &v, double w, double *out)
{
    for (int j = 0; j < 4; j++) {
        double s = v.x * m.m[j] + v.y * m.m[4 + j] + v.z * m.m[8 + j];
        // w is a switch, not a factor: zero leaves out row 3 and any other value adds it unscaled,
        // so callers pass 0 for directions and 1 for points.
        out[j] = w == 0.0 ? s : s + m.m[12 + j];
    }
}

inline vect3 linearTimes(const matrix4 &m, const vect3 &v)
{
    return vect3{v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8], v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9],
                 v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10]};
}

/* The affine matrix R', t' with perspective column 0 and m15 = 1. */
template <class Entry> int invertOrtho(const Entry *s, matrix4 *out)
{
    // The local copy lets out be the source matrix and widens float entries before any arithmetic.
    double m[16];
    for (int i = 0; i < 16; i++)
        m[i] = s[i];
    // The first column stands for all three: the result is an inverse only when the columns are
    // perpendicular and equally long. Perspective in the source is ignored.
    double s2 = m[0] * m[0] + m[4] * m[4] + m[8] * m[8];
    if (s2 < NUM_SQ_LENGTH_FLOOR)
        return NUM_TOO_SHORT;
    // For a scaled rotation the inverse is the transpose over the squared scale. With scale 2 and
    // translation 6 along x, s2 is 4, the diagonal becomes 2/4 = 0.5 and the translation -(2*6)/4
    // = -3, which undoes x' = 2x + 6.
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            out->m[4 * i + j] = m[4 * j + i] / s2;
        out->m[4 * i + 3] = 0;
        out->m[12 + i] = -(m[4 * i] * m[12] + m[4 * i + 1] * m[13] + m[4 * i + 2] * m[14]) / s2;
    }
    out->m[15] = 1;
    return NUM_OK;
}

} // namespace

void transform_to_matrix4(const transform *t, matrix4 *m)
{
    if (!t) {
        *m = matrix4_identity;
        return;
    }
    const transform s = *t;
    // The transform keeps its linear part in the transposed order and its translation in entries 9
    // to 11, so its entry 1 lands in m[4].
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            m->m[4 * i + j] = s.m[3 * j + i];
        m->m[4 * i + 3] = 0;
        m->m[12 + i] = s.m[9 + i];
    }
    m->m[15] = 1;
}

void transform_to_matrix4_chk(const transform *t, matrix4 *m)
{
    if (m)
        transform_to_matrix4(t, m);
}

// Perspective and m15 have no place in a transform and are dropped without notice or rescaling.
void matrix4_to_transform(const matrix4 *m, transform *t)
{
    const matrix4 s = orIdentity(m);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            t->m[3 * j + i] = s.m[4 * i + j];
        t->m[9 + i] = s.m[12 + i];
    }
}

void transform_x_matrix4(const transform *t, const matrix4 *m, matrix4 *out)
{
    matrix4 tm;
    if (t)
        transform_to_matrix4(t, &tm);
    // A null t is passed on as null rather than as an identity record: the product then copies m
    // whole, whereas the affine path would reset m15 to 1.
    multiply_matrix4(t ? &tm : nullptr, m, out);
}

void multiply_transform_matrix4(const transform *t, const matrix4 *m, transform *out_t)
{
    matrix4 r;
    transform_x_matrix4(t, m, &r);
    matrix4_to_transform(&r, out_t);
}

int point_x_matrix4(const matrix4 *m, const vect3 *p, vect3 *out)
{
    if (!out)
        return NUM_OK;
    if (!m) {
        *out = *p;
        return NUM_OK;
    }
    // The image is formed in r before out is written, so out may be p itself; points_x_matrix4
    // relies on this.
    double r[4];
    rowTimes(*m, *p, 1.0, r);
    if (perspective(*m)) {
        double w = r[3];
        // Keeps the division finite near the vanishing plane. With w = 0 the divisor is -1e-9, so
        // x' = 2 comes out as -2e9.
        if (std::fabs(w) < NUM_LENGTH_FLOOR)
            w = NUM_LENGTH_FLOOR * sign_of(w);
        r[0] /= w;
        r[1] /= w;
    }
    *out = vect3{r[0], r[1], r[2]};
    return NUM_OK;
}

void points_x_matrix4(const matrix4 *m, vect3 *points, int n)
{
    for (int i = 0; i < n; i++)
        point_x_matrix4(m, &points[i], &points[i]);
}

void point_x_matrix4_diag(const matrix4 *m, const vect3 *p, vect3 *out)
{
    if (!m) {
        *out = *p;
        return;
    }
    *out = vect3{p->x * m->m[0] + m->m[12], p->y * m->m[5] + m->m[13], p->z * m->m[10] + m->m[14]};
}

void vect_x_matrix4(const matrix4 *m, const vect3 *v, vect3 *out) { *out = m ? linearTimes(*m, *v) : *v; }

int dir_at_point_x_matrix4(const vect3 *dir, const vect3 *point, const matrix4 *m, vect3 *out)
{
    vect3 r;
    if (!perspective(*m)) {
        r = linearTimes(*m, *dir);
    } else {
        double p[4], d[4];
        rowTimes(*m, *point, 1.0, p);
        rowTimes(*m, *dir, 0.0, d);
        if (p[3] == 0.0) {
            *out = vect3{0, 0, 0};
            return NUM_BAD_INPUT;
        }
        // The quotient rule applied to x/w and y/w. With x = 2, w = 2 and both changing at rate 1,
        // the image moves at 1/2 - 2*1/4 = 0. z is not divided by w, so its rate is d[2] alone.
        double w2 = p[3] * p[3];
        r = vect3{d[0] / p[3] - p[0] * d[3] / w2, d[1] / p[3] - p[1] * d[3] / w2, d[2]};
    }
    unit_vect(&r, out); /* a degenerate image stays zero; not an error here */
    return NUM_OK;
}

int has_perspective(const matrix4 *m) { return m && perspective(*m); }

namespace {

/* Two doubles at once; each lane rounds as the scalar code would. */
typedef double lanes2 __attribute__((vector_size(16)));

inline lanes2 loadLanes(const double *p)
{
    // memcpy because a matrix4 promises only the alignment of a double, less than a vector load
    // through a cast would assume.
    lanes2 v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void storeLanes(double *p, lanes2 v) { memcpy(p, &v, sizeof v); }

/* r = x y for two 4x4 matrices that r does not overlap. Without perspective
** in either, rows of y are combined two columns at a time and the
** perspective column and m15 then set, so neither factor's m15 counts. */
inline __attribute__((always_inline)) void product4(const double *__restrict x, const double *__restrict y,
                                                    double *__restrict r, bool affine)
{
    if (affine) {
        // y0 and y1 are the left and right halves of row 0, y4 and y5 of row 1, y8 and y9 of row
        // 2. The digits are not offsets: y1 starts at y[2].
        const lanes2 y0 = loadLanes(y), y1 = loadLanes(y + 2), y4 = loadLanes(y + 4), y5 = loadLanes(y + 6),
                     y8 = loadLanes(y + 8), y9 = loadLanes(y + 10);
        for (int i = 0; i < 4; i++) {
            const double *xi = x + 4 * i;
            storeLanes(r + 4 * i, xi[0] * y0 + xi[1] * y4 + xi[2] * y8);
            storeLanes(r + 4 * i + 2, xi[0] * y1 + xi[1] * y5 + xi[2] * y9);
        }
        // The loop left out x's fourth column. It is taken as 0, 0, 0, 1, so only row 3 still
        // needs y's translation: a translation of 5 under a scale of 2 and a shift of 1 gives 5*2
        // + 1 = 11. Adding it last keeps the summation order of the full product.
        storeLanes(r + 12, loadLanes(r + 12) + loadLanes(y + 12));
        r[14] += y[14];
        // Must follow the loop, whose right-hand lanes also stored sums in column 3.
        r[3] = r[7] = r[11] = 0;
        r[15] = 1;
        return;
    }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r[4 * i + j] =
                x[4 * i] * y[j] + x[4 * i + 1] * y[4 + j] + x[4 * i + 2] * y[8 + j] + x[4 * i + 3] * y[12 + j];
}

} // namespace

void multiply_matrix4(const matrix4 *a, const matrix4 *b, matrix4 *out)
{
    // With one factor null the other is copied entire, its own m15 included; with both null the
    // result is the identity.
    if (!a || !b) {
        *out = a ? *a : orIdentity(b);
        return;
    }
    bool affine = !(perspective(*a) | perspective(*b));
    // product4 declares its pointers as not overlapping, so it writes straight to out only when
    // out is neither factor; otherwise the result goes through r.
    if (out != a && out != b) {
        product4(a->m, b->m, out->m, affine);
        return;
    }
    matrix4 r;
    product4(a->m, b->m, r.m, affine);
    *out = r;
}

void copy_matrix4(const matrix4 *src, matrix4 *dst) { *dst = orIdentity(src); }

int invert_matrix4_ortho(const matrix4 *m, matrix4 *out)
{
    if (!m) {
        *out = matrix4_identity;
        return NUM_OK;
    }
    return invertOrtho(m->m, out);
}

int invert_matrix4f_ortho(const matrix4f *mf, matrix4 *out)
{
    if (!mf) {
        *out = matrix4_identity;
        return NUM_OK;
    }
    return invertOrtho(mf->m, out);
}

// Measures one column only, so it speaks for the whole matrix only when the scale is uniform.
double matrix4_scale(const matrix4 *m)
{
    if (!m)
        return 1.0;
    vect3 c{m->m[0], m->m[4], m->m[8]};
    return len_vect(&c);
}

float matrix4f_scale(const matrix4f *mf)
{
    if (!mf)
        return 1.0f;
    vect3 c{mf->m[0], mf->m[4], mf->m[8]};
    return (float)len_vect(&c);
}

void scaled_matrix4(const matrix4 *m, double s, matrix4 *out)
{
    const matrix4 &src = orIdentity(m);
    matrix4 r = matrix4_identity;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r.m[4 * i + j] = s * src.m[4 * i + j];
    *out = r;
}

void scale_matrix4(const matrix4 *m, double s, matrix4 *out)
{
    const matrix4 &src = orIdentity(m);
    matrix4 r = matrix4_identity;
    // Four rows, unlike scaled_matrix4: the translation scales too. A shift of 4 with s = 0.5
    // becomes 2 here and 0 there. Column 3 stays that of the identity in both.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++)
            r.m[4 * i + j] = src.m[4 * i + j] * s;
    *out = r;
}

void place_matrix4(const matrix4 *m, const vect3 *model_pt, const vect2 *screen_pt, double s, matrix4 *out)
{
    matrix4 r = orIdentity(m);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            r.m[4 * i + j] = s * r.m[4 * i + j];
    // r is already scaled, so v is where model_pt goes before translation, and the new row 3
    // supplies the difference; m's own translation is discarded. An identity m with s = 2, point
    // (1, 2, 3) and target (10, 10) gives the translation (8, 6, -6).
    vect3 v = linearTimes(r, *model_pt);
    r.m[12] = screen_pt->x - v.x;
    r.m[13] = screen_pt->y - v.y;
    r.m[14] = -v.z;
    *out = r;
}

int matrix4_differ(const matrix4 *a, const matrix4 *b, double tol)
{
    if (a == b)
        return 0; /* the same record, or both the identity */
    const matrix4 &p = orIdentity(a), &q = orIdentity(b);
    for (int i = 0; i < 4; i++) {
        vect3 r = row(p, i);
        // The bound comes from a's row alone, so swapping a and b can change the answer. It grows
        // with the row: a translation of length 1000 at tol 1e-6 allows 0.001, while a zero row
        // demands exact equality.
        double bound = tol * len_vect(&r);
        for (int j = 0; j < 4; j++)
            if (std::fabs(at(p, i, j) - at(q, i, j)) > bound)
                return 1;
    }
    return 0;
}

int matrix4_uniform_scale_of(const matrix4 *a, const matrix4 *b, double *c_out)
{
    *c_out = 1.0;
    if (a == b)
        return 1;
    const matrix4 &p = orIdentity(a), &q = orIdentity(b);
    vect3 ca{p.m[0], p.m[4], p.m[8]}, cb{q.m[0], q.m[4], q.m[8]};
    double la = len_vect(&ca), lb = len_vect(&cb);
    if (la < kPlacementTol || lb < kPlacementTol)
        return 0;
    // A ratio of lengths is positive, so a mirrored or negated copy fails the check below. *c_out
    // holds this ratio even when the answer is 0. Translation and perspective are not compared.
    double c = la / lb;
    *c_out = c;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (!(std::fabs(at(p, i, j) - c * at(q, i, j)) <= la * kPlacementTol))
                return 0;
    return 1;
}

int relative_matrix4(const matrix4 *a, const matrix4 *b, matrix4 *out)
{
    const matrix4 p = orIdentity(a), q = orIdentity(b); /* out may be a or b */
    *out = matrix4_identity;
    if (perspective(p) || perspective(q))
        return relative_matrix4_persp(&p, &q, out);
    // Tested before the scale so that nearly equal matrices give the exact identity already in
    // out, not a scale close to 1.
    if (!matrix4_differ(&p, &q, kPlacementTol))
        return 1;
    double c;
    if (!matrix4_uniform_scale_of(&p, &q, &c)) {
        // Preset because the inversion leaves its output alone when b's first column is too short;
        // out then receives a's affine part.
        matrix4 inv = matrix4_identity;
        invert_matrix4_ortho(&q, &inv);
        multiply_matrix4(&inv, &p, out);
        return 0;
    }
    // From a = b out, a's translation is c times b's plus out's. With c = 2 and translations 10
    // and 3, out moves by 10 - 2*3 = 4.
    out->m[0] = out->m[5] = out->m[10] = c;
    for (int j = 0; j < 3; j++)
        out->m[12 + j] = p.m[12 + j] - c * q.m[12 + j];
    return 1;
}

// Seeks e and u such that each row of a has e times b's x, y, z plus u times b's fourth entry, and
// the same fourth entry. Entries of out other than the diagonal and translation are not written,
// so the caller presets them, as relative_matrix4 does with the identity.
int relative_matrix4_persp(const matrix4 *a, const matrix4 *b, matrix4 *out)
{
    const matrix4 p = orIdentity(a), q = orIdentity(b);
    int best = -1;
    double dBest = 0.0;
    for (int i = 0; i < 3; i++) {
        int k = (i + 1) % 3;
        // Determinant of the two equations that rows i and k give for e and u[0]. The pair with
        // the largest one is kept for accuracy; if all are zero, e cannot be found this way.
        double d = std::fabs(at(q, i, 0) * at(q, k, 3) - at(q, k, 0) * at(q, i, 3));
        if (d > dBest) {
            dBest = d;
            best = i;
        }
    }
    if (best < 0)
        return 0;
    int i = best, k = (i + 1) % 3;
    // Cramer's rule with u[0] eliminated. If b's rows have (x, fourth) of (1, 0) and (0, 1) and
    // a's x entries are 2 and 5, e is 2, and u[0] below becomes 5.
    double e = (at(q, k, 3) * at(p, i, 0) - at(q, i, 3) * at(p, k, 0)) /
               (at(q, i, 0) * at(q, k, 3) - at(q, k, 0) * at(q, i, 3));
    if (!(e > 0.0))
        return 0;
    // Divides by the largest fourth entry; it is not zero, since a nonzero determinant needs one.
    int r = 0;
    for (int t = 1; t < 3; t++)
        if (std::fabs(at(q, t, 3)) > std::fabs(at(q, r, 3)))
            r = t;
    double u[3];
    for (int j = 0; j < 3; j++)
        u[j] = (at(p, r, j) - e * at(q, r, j)) / at(q, r, 3);
    // e and u were solved from a few entries, so all four rows are checked before out is touched.
    for (int row = 0; row < 4; row++) {
        for (int j = 0; j < 3; j++)
            if (!numbers_close(at(p, row, j), e * at(q, row, j) + u[j] * at(q, row, 3), kPerspTol, kPerspTol))
                return 0;
        if (!numbers_close(at(p, row, 3), at(q, row, 3), kPerspTol, kPerspTol))
            return 0;
    }
    out->m[0] = out->m[5] = out->m[10] = e;
    for (int j = 0; j < 3; j++)
        out->m[12 + j] = u[j];
    return 1;
}

void translation_matrix4(const vect3 *v, matrix4 *out)
{
    matrix4 r = matrix4_identity;
    setRow(r, 3, *v);
    *out = r;
}

void set_matrix4_rows(matrix4 *m, const vect3 *x, const vect3 *y, const vect3 *z, const vect3 *origin)
{
    const vect3 *rows[4] = {x, y, z, origin};
    for (int i = 0; i < 4; i++)
        if (rows[i])
            setRow(*m, i, *rows[i]);
}

void get_matrix4_rows(const matrix4 *m, vect3 *x, vect3 *y, vect3 *z, vect3 *origin)
{
    const matrix4 &s = orIdentity(m);
    vect3 *rows[4] = {x, y, z, origin};
    for (int i = 0; i < 4; i++)
        if (rows[i])
            *rows[i] = row(s, i);
}

void get_matrix4_cols(const matrix4 *m, vect3 *c0, vect3 *c1, vect3 *c2)
{
    const matrix4 &s = orIdentity(m);
    vect3 *cols[3] = {c0, c1, c2};
    for (int j = 0; j < 3; j++)
        if (cols[j])
            *cols[j] = vect3{s.m[j], s.m[4 + j], s.m[8 + j]};
}

void clear_matrix4_translation(matrix4 *m) { m->m[12] = m->m[13] = m->m[14] = 0; }

int unit_matrix4_axes(matrix4 *m)
{
    // All three unit rows are collected before any is stored, so a short third axis cannot leave m
    // half normalised.
    vect3 u[3];
    for (int i = 0; i < 3; i++) {
        vect3 r = row(*m, i);
        if (unit_vect(&r, &u[i]) != NUM_OK)
            return NUM_TOO_SHORT;
    }
    for (int i = 0; i < 3; i++)
        setRow(*m, i, u[i]);
    return NUM_OK;
}
