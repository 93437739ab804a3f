/*
 * Builds points, directions, angles and rotations from lines, planes and placed faces. Several
 * plane and line problems become three plane equations handed to solvePlanes; the callers differ
 * in how they choose the third plane and in the pivot tolerance. Line hits are found by
 * projection, and the face routines first bring both faces into one space through placedFace. No
 * state is kept between calls.
 */
#include "numerics/numconstruct.h"

#include <cmath>

#include "numerics/numaxisrot.h"
#include "numerics/numdirect.h"
#include "numerics/numlinebox.h"
#include "numerics/numlinsys.h"
#include "numerics/numperiod.h"
#include "numerics/numscalar.h"

namespace {

/* Solves rows[i] . X = rhs[i]; the solver's status, out written on success. */
int solvePlanes(const vect3 rows[3], const double rhs[3], double tol, vect3 *out)
{
    // The solver leaves its solution in b, so the right-hand side is copied and the caller's array
    // stays intact.
    double a[9], b[3] = {rhs[0], rhs[1], rhs[2]};
    for (int i = 0; i < 3; i++)
        a[3 * i] = rows[i].x, a[3 * i + 1] = rows[i].y, a[3 * i + 2] = rows[i].z;
    int st = solve_linear_system_tol(3, a, b, tol);
    if (st == NUM_OK)
        *out = vect3{b[0], b[1], b[2]};
    return st;
}

/* unit(a x b); false when it is too short. */
bool unitCross(const vect3 &a, const vect3 &b, vect3 *out)
{
    // out is overwritten even when the result is false, so callers here pass a local.
    cross_vect(&a, &b, out);
    return unit_vect(out, out) == NUM_OK;
}

// The sense factor flips the third axis before the placement is applied; the normal is only
// rotated, while the origin is transformed as a point.
void placedFace(const transform *face, int sense, const transform *placement, vect3 *normal, vect3 *origin)
{
    vect3 z, o;
    get_transform_axes(face, nullptr, nullptr, &z, &o);
    scale_vect(sense, &z, &z);
    rotate_vect(placement, &z, normal);
    transform_point(placement, &o, origin);
}

} // namespace

// The law of cosines gives the third side and the law of sines gives sin(beta). Since asin cannot
// tell beta from pi - beta, a separate test picks the obtuse case.
int triangle_opposite_angle(double a, double b, double gamma, double *beta)
{
    if (gamma < 0.0 || gamma > NUM_PI || a == 0.0 || b == 0.0)
        return NUM_BAD_INPUT;
    // A flat triangle with a = b would make c zero and the division below meaningless, so gamma 0
    // is settled by comparing the sides.
    if (gamma == 0.0) {
        *beta = a < b ? NUM_PI : a == b ? NUM_PI / 2.0 : 0.0;
        return NUM_OK;
    }
    if (gamma == NUM_PI) {
        *beta = 0.0;
        return NUM_OK;
    }
    double c = std::sqrt(a * a + b * b - 2.0 * a * b * std::cos(gamma));
    double beta0 = asin_safe(b * std::sin(gamma) / c);
    // a^2 + at^2 is (a / cos gamma)^2, so the test asks whether b cos gamma exceeds a. With a = 1,
    // b = 3, gamma = pi/3, beta0 is about 79.1 degrees and 9 > 1 + 3 gives 100.9. From a right
    // angle on, beta is acute.
    double at = a * std::tan(gamma);
    *beta = gamma < NUM_TRIANGLE_OBTUSE_BOUND && b * b > a * a + at * at ? NUM_PI - beta0 : beta0;
    return NUM_OK;
}

int plane_plane_foot(const vect3 *q, const vect3 *n1, const vect3 *p1, const vect3 *n2, const vect3 *p2, vect3 *out)
{
    vect3 rows[3] = {*n1, *n2, {}};
    // The third plane passes through q at right angles to the common line. Planes x = 2 and y = 3
    // with q = (5, 5, 7) give the point (2, 3, 7).
    cross_vect(n1, n2, &rows[2]);
    const double rhs[3] = {dot_vect(n1, p1), dot_vect(n2, p2), dot_vect(&rows[2], q)};
    return solvePlanes(rows, rhs, NUM_PLANE_PIVOT, out);
}

int three_planes_point(const vect3 *n1, const vect3 *p1, const vect3 *n2, const vect3 *p2, const vect3 *n3,
                       const vect3 *p3, vect3 *out)
{
    const vect3 rows[3] = {*n1, *n2, *n3};
    const double rhs[3] = {dot_vect(n1, p1), dot_vect(n2, p2), dot_vect(n3, p3)};
    return solvePlanes(rows, rhs, NUM_PLANE_PIVOT, out);
}

int plane_plane_line(const vect3 *p1, const vect3 *n1, const vect3 *p2, const vect3 *n2, vect3 *point, vect3 *direction)
{
    vect3 dir;
    if (!unitCross(*n1, *n2, &dir))
        return NUM_PARALLEL;
    const vect3 rows[3] = {*n1, *n2, dir};
    // The zero puts the third plane through the origin, which selects the line's nearest point to
    // it. The direction is stored after the solve, so a failure leaves it untouched.
    const double rhs[3] = {dot_vect(n1, p1), dot_vect(n2, p2), 0.0};
    if (solvePlanes(rows, rhs, NUM_CONSTRUCT_PIVOT, point) != NUM_OK)
        return NUM_EMPTY;
    *direction = dir;
    return NUM_OK;
}

int common_perpendicular_foot(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2, vect3 *out)
{
    vect3 u, v, w;
    if (!unitCross(*d1, *d2, &u) || !unitCross(*d1, u, &v) || !unitCross(*d2, u, &w))
        return NUM_PARALLEL;
    const vect3 rows[3] = {u, v, w};
    const double rhs[3] = {dot_vect(&u, p1), dot_vect(&v, p1), dot_vect(&w, p2)};
    return solvePlanes(rows, rhs, NUM_CONSTRUCT_PIVOT, out) == NUM_OK ? NUM_OK : NUM_EMPTY;
}

int line_line_params(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2, double *s, double *t)
{
    return line_line_params_tol(p1, d1, p2, d2, s, t, 0);
}

int line_line_params_tol(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2, double *s, double *t,
                         int fine)
{
    // Unit directions make s and t lengths: s = 6 with |d1| = 2 means the point p1 + 3 d1.
    line3 l1{*p1, {}}, l2{*p2, {}};
    if (unit_vect(d1, &l1.d) != NUM_OK || unit_vect(d2, &l2.d) != NUM_OK)
        return NUM_SINGULAR_SYSTEM;
    return fine ? closest_line_params_fine(&l1, &l2, s, t) : closest_line_params(&l1, &l2, s, t);
}

int line_plane_intersect(const vect3 *p, const vect3 *n, const vect3 *q, const vect3 *d, vect3 *out)
{
    // Neither vector is normalised here, so the bound is an angle, about 0.08 degrees from the
    // plane, just for unit n and d.
    double a = dot_vect(n, d);
    if (std::fabs(a) < NUM_LINE_PLANE_COS)
        return NUM_PARALLEL;
    vect3 pq;
    sub_vect(p, q, &pq);
    lin_comb_vect(1.0, q, dot_vect(&pq, n) / a, d, out);
    return NUM_OK;
}

int line_frame_plane_intersect(const transform *f, const vect3 *l0, const vect3 *d, vect3 *out, double uv[2], double *t)
{
    vect3 x, y, z, o;
    get_transform_axes(f, &x, &y, &z, &o);
    double a = dot_vect(d, &z);
    if (std::fabs(a) < NUM_LINE_FRAME_COS)
        return 0;
    vect3 ol, hit, rel;
    sub_vect(&o, l0, &ol);
    double tt = dot_vect(&ol, &z) / a;
    lin_comb_vect(1.0, l0, tt, d, &hit);
    sub_vect(&hit, &o, &rel);
    *out = hit;
    if (uv) {
        uv[0] = dot_vect(&rel, &x);
        uv[1] = dot_vect(&rel, &y);
    }
    if (t)
        *t = tt;
    // Success is 1 here, unlike the status codes of the neighbouring routines; pick_point_on_plane
    // tests for it.
    return 1;
}

double point_frame_plane_distance(const vect3 *q, const transform *t)
{
    vect3 z, o, rel;
    get_transform_axes(t, nullptr, nullptr, &z, &o);
    sub_vect(q, &o, &rel);
    return dot_vect(&rel, &z);
}

int line_cylinder_intersect(const vect3 *p, const vect3 *d, const vect3 *c, const vect3 *a, double radius, double tol,
                            double roots[2])
{
    vect3 axis, w;
    double len = len_vect(d);
    if (unit_vect(a, &axis) != NUM_OK || len < NUM_LENGTH_FLOOR)
        return 0;
    sub_vect(p, c, &w);
    double pa = dot_vect(d, &axis), qa = dot_vect(&w, &axis);
    int kind;
    // Removing the axial parts leaves a quadratic in the plane across the axis. For p = (-10, 3,
    // 0), d = x, the z axis and radius 5 it is t^2 - 20t + 84, with roots 6 and 14. Dividing tol
    // by len turns a length into a parameter step.
    solve_quadratic(dot_vect(d, d) - pa * pa, 2.0 * (dot_vect(&w, d) - pa * qa),
                    dot_vect(&w, &w) - qa * qa - radius * radius, tol / len, roots, &kind);
    if (kind == NUM_ROOTS_DOUBLE)
        roots[1] = roots[0];
    return kind == NUM_ROOTS_NONE ? 0 : kind;
}

void offset_point(const vect3 *p, double s, const vect3 *dir, vect3 *out) { lin_comb_vect(1.0, p, s, dir, out); }

void offset_point_or_x(double planar, const vect3 *dir, double s, const vect3 *p, vect3 *out)
{
    const vect3 x{1, 0, 0};
    // planar is a flag in a double: exactly 0 selects the fixed axis, and other values use dir.
    offset_point(p, s, planar == 0.0 ? &x : dir, out);
}

void offset_point_or_y(double planar, const vect3 *dir, double s, const vect3 *p, vect3 *out)
{
    const vect3 y{0, 1, 0};
    offset_point(p, s, planar == 0.0 ? &y : dir, out);
}

void plane_point_from_uv(const double *p, double planar, const vect3 *a, const vect3 *b, vect3 *out)
{
    // p needs a third double just when planar is 0.
    if (planar != 0.0)
        lin_comb_vect(p[0], a, p[1], b, out);
    else
        *out = vect3{p[0], p[1], p[2]};
}

void plane_uv_from_point(const vect3 *p, double planar, const double a[2], const double b[2], vect3 *out)
{
    if (planar == 0.0) {
        *out = *p;
        return;
    }
    // p is copied before out is written, so both may be the same vector.
    const vect2 q{p->x, p->y}, va{a[0], a[1]}, vb{b[0], b[1]};
    out->x = dot_vect2(&va, &q);
    out->y = dot_vect2(&vb, &q);
}

int unit_vect_with_deriv(const vect3 *n, const vect3 *dn, vect3 *unit, vect3 *dunit)
{
    return unit_vect_with_derivs(n, 1, dn, unit, dunit);
}

int unit_vect_with_derivs(const vect3 *n, int k, const vect3 *dn, vect3 *unit, vect3 *dunit)
{
    double len = len_vect(n);
    // The negated comparison also sends a NaN length into this branch.
    if (!(len >= NUM_LENGTH_FLOOR)) {
        if (unit)
            *unit = vect3{0, 0, 0};
        for (int i = 0; dunit && i < k; i++)
            dunit[i] = vect3{0, 0, 0};
        return NUM_TOO_SHORT;
    }
    vect3 u;
    scale_vect(1.0 / len, n, &u);
    for (int i = 0; dunit && i < k; i++) {
        vect3 along;
        // Only the part of dn across u turns the unit vector. For n = (2, 0, 0) and dn = (3, 4,
        // 0), along is (0, 4, 0) and the derivative (0, 2, 0).
        lin_comb_vect(1.0, &dn[i], -dot_vect(&dn[i], &u), &u, &along);
        scale_vect(1.0 / len, &along, &dunit[i]);
    }
    if (unit)
        *unit = u;
    return NUM_OK;
}

void faces_dihedral_angle(const transform *const faces[2], const int sense[2], const transform placements[2],
                          double *angle)
{
    vect3 z[2], o[2];
    for (int r = 0; r < 2; r++)
        placedFace(faces[r], sense[r], &placements[r], &z[r], &o[r]);
    vect3 e, m0, m1;
    if (!unitCross(z[1], z[0], &e)) {
        *angle = NUM_PI;
        return;
    }
    // e is perpendicular to both normals, so these products are as long as the normals and need no
    // check. Normals z and x give e = -y, m0 = x and m1 = -z.
    unitCross(z[0], e, &m0);
    unitCross(z[1], e, &m1);
    *angle = NUM_PI - angle_about_axis(&e, &m1, &m0);
}

void faces_offset(const transform *const faces[2], const int sense[2], const transform placements[2], double *offset)
{
    vect3 z[2], o[2];
    for (int r = 0; r < 2; r++)
        placedFace(faces[r], sense[r], &placements[r], &z[r], &o[r]);
    vect3 n, rel;
    // The offset is positive when face 1's origin lies on the side face 0's signed normal points
    // to.
    unit_vect(&z[0], &n);
    sub_vect(&o[1], &o[0], &rel);
    *offset = dot_vect(&n, &rel);
}

int rotation_about_axis_to(const vect3 *u, const vect3 *v, const vect3 *axis, matrix3 out)
{
    vect3 c;
    cross_vect(u, v, &c);
    // These are the sine and cosine of the turn when u and v are unit vectors perpendicular to the
    // axis. The length loses the sine's sign, so the first matrix is tried on u: for u = x, v = -y
    // about z, a turn landing on y is rebuilt with s = -1.
    double s = len_vect(&c), co = dot_vect(u, v);
    rotation_matrix(axis, s, co, out);
    vect3 image;
    rotate_vect_m3(out, u, &image);
    if (vects_differ(&image, v))
        rotation_matrix(axis, -s, co, out);
    return NUM_OK;
}

int vects_parallel_fine(const vect3 *u, const vect3 *v) { return isvecpar(u, v); }

int angle_of_vect2(const vect2 *v, double *angle)
{
    // The floor applies to each component, not to the length. Otherwise atan2's negative half is
    // wrapped: (0, -1) gives 3 pi/2.
    if (std::fabs(v->x) < NUM_LENGTH_FLOOR && std::fabs(v->y) < NUM_LENGTH_FLOOR) {
        *angle = 0.0;
        return NUM_BAD_INPUT;
    }
    *angle = angle_0_2pi(std::atan2(v->y, v->x));
    return NUM_OK;
}

int pick_point_on_plane(double x, double y, const matrix4 *view, const transform *f, double out[2])
{
    const matrix4 &v = view ? *view : matrix4_identity;
    // The ray starts at the transformed screen point and follows the matrix's third row. It is
    // treated as a whole line, so hits on either side of the start count.
    const vect3 screen{x, y, NUM_PICK_DEPTH}, row2{v.m[8], v.m[9], v.m[10]};
    vect3 from, dir, hit;
    point_x_matrix4(&v, &screen, &from);
    unit_vect(&row2, &dir);
    double uv[2];
    if (line_frame_plane_intersect(f, &from, &dir, &hit, uv, nullptr) != 1)
        return NUM_EMPTY;
    out[0] = uv[0];
    out[1] = uv[1];
    return NUM_OK;
}
