/*
** Every rotation here goes through rotation_matrix, so the sign convention
** lives in one place; the matrix4 builders use its transpose.
*/
#include "numerics/numaxisrot.h"

#include <cmath>
#include <initializer_list>

#include "numerics/numdirect.h"
#include "numerics/numdirutil.h"
#include "numerics/nummatrix.h"

namespace {

/* p turned by r about the line through o (null: the origin). */
vect3 turnAbout(const vect3 *o, const matrix3 r, const vect3 &p)
{
    vect3 at, rel, turned;
    copy_vect(o, &at);
    // The matrix turns about the origin, so the point is taken relative to o and put back
    // afterwards. A quarter turn about z through (1, 0, 0) takes (2, 0, 0) to the offset (1, 0,
    // 0), then (0, 1, 0), and so to (1, 1, 0).
    sub_vect(&p, &at, &rel);
    rotate_vect_m3(r, &rel, &turned);
    add_vect(&at, &turned, &turned);
    return turned;
}

vect3 row(const double *m, int i) { return vect3{m[3 * i], m[3 * i + 1], m[3 * i + 2]}; }

/* a x b, negated for an odd order, normalised. */
vect3 unitCross(const vect3 &a, const vect3 &b, bool odd)
{
    vect3 c;
    cross_vect(&a, &b, &c);
    if (odd)
        scale_vect(-1, &c, &c);
    unit_vect(&c, &c);
    return c;
}

} // namespace

int rotation_matrix(const vect3 *axis, double s, double c, matrix3 out)
{
    vect3 n;
    copy_vect(axis, &n);
    unit_vect(&n, &n);
    // s and c are used as given, so the result is a rotation only if they are the sine and cosine
    // of one angle. For the z axis with s = 1 and c = 0 the rows come out as 0 -1 0, 1 0 0 and 0 0
    // 1, which takes x to y.
    const double t = 1.0 - c;
    out[0] = c + t * n.x * n.x;
    out[1] = t * n.x * n.y - s * n.z;
    out[2] = t * n.x * n.z + s * n.y;
    out[3] = t * n.y * n.x + s * n.z;
    out[4] = c + t * n.y * n.y;
    out[5] = t * n.y * n.z - s * n.x;
    out[6] = t * n.z * n.x - s * n.y;
    out[7] = t * n.z * n.y + s * n.x;
    out[8] = c + t * n.z * n.z;
    return NUM_OK;
}

void rotate_vector_about_axis(double angle, const vect3 *axis, const vect3 *v, vect3 *out)
{
    matrix3 r;
    rotation_matrix(axis, std::sin(angle), std::cos(angle), r);
    vect3 in = *v;
    rotate_vect_m3(r, &in, out);
}

int rotate_point_about_axis(const vect3 *o, const vect3 *a, double angle, const vect3 *p, vect3 *out)
{
    matrix3 r;
    rotation_matrix(a, std::sin(angle), std::cos(angle), r);
    *out = turnAbout(o, r, *p);
    return NUM_OK;
}

int rotate_frame_about_axis(const transform *f, const vect3 *o, const vect3 *a, double s, double c, transform *out)
{
    matrix3 r;
    rotation_matrix(a, s, c, r);
    transform in;
    copy_transform(f, &in);
    vect3 axes[3], origin;
    get_transform_axes_all(&in, &axes[0], &axes[1], &axes[2], &origin);
    // The axes are directions and are only rotated; the origin is a position and must also be
    // turned about o.
    for (vect3 &e : axes) {
        vect3 turned;
        rotate_vect_m3(r, &e, &turned);
        e = turned;
    }
    origin = turnAbout(o, r, origin);
    set_transform_axes(out, &axes[0], &axes[1], &axes[2], &origin);
    return NUM_OK;
}

int rotate_frame_about_axis_angle(const transform *f, const vect3 *o, const vect3 *a, double angle, transform *out)
{
    return rotate_frame_about_axis(f, o, a, std::sin(angle), std::cos(angle), out);
}

int rotation_frame(const vect3 *o, const vect3 *a, double s, double c, transform *out)
{
    vect3 at, back;
    copy_vect(o, &at);
    scale_vect(-1, &at, &back);
    transform to_origin, from_origin, turn, step;
    translation_transform(&back, &to_origin);
    invert_transform_ortho(&to_origin, &from_origin);
    // Starts from the identity so that the turn has no translation once its 3x3 part is replaced.
    copy_transform(nullptr, &turn);
    rotation_matrix(a, s, c, turn.m);
    // Moves o to the origin, turns, then moves back, which leaves the translation o - R o. For a
    // quarter turn about z through (1, 0, 0) that is (1, -1, 0).
    multiply_transforms(&turn, &to_origin, &step);
    multiply_transforms(&from_origin, &step, out);
    return 1;
}

double signed_angle_about_axis(const vect3 *a, const vect3 *u, const vect3 *v)
{
    // acos gives only 0 to pi, so the sign comes from trying the positive turn. With a = z, u = x
    // and v = -y, phi is pi/2 and w is +y, opposite to v, so the result is -pi/2. The angle has
    // this meaning only when a is perpendicular to both u and v.
    double phi = acos_safe(dot_vect(u, v));
    vect3 w;
    rotate_vector_about_axis(phi, a, u, &w);
    return isvecpar(&w, v) == 1 ? phi : -phi;
}

void frame_angles(const matrix3 p, const matrix3 q, const int order[3], double out[3])
{
    // The axes are the columns, so transposing lets row() pick them out.
    double pt[9], qt[9];
    transpose_matrix(3, 3, p, pt);
    transpose_matrix(3, 3, q, qt);
    const int i = order[0], j = order[1], k = order[2];
    const bool odd = (i == 0 && j == 2 && k == 1) || (i == 1 && j == 0 && k == 2) || (i == 2 && j == 1 && k == 0);
    const vect3 pi = row(pt, i), pj = row(pt, j), pk = row(pt, k);
    const vect3 qi = row(qt, i), qj = row(qt, j), qk = row(qt, k);
    int e = isvecpar(&pi, &qk);
    // With the first axis of p along the last axis of q the cross product below would vanish and
    // the outer two turns would share one line, so the first angle is fixed at 0.
    if (e != 0) {
        out[0] = 0.0;
        out[1] = acos_safe(dot_vect(&qj, &pj));
        out[2] = e == -1 ? NUM_PI : 0.0;
        return;
    }
    // n is perpendicular to both outer axes and carries the middle turn. The odd flag keeps the
    // signs alike for all six orders: when p equals q, n is pj, m is pk and l is qi, so the three
    // angles are 0.
    vect3 n = unitCross(qk, pi, odd);
    vect3 m = unitCross(pi, n, odd);
    out[0] = signed_angle_about_axis(&pi, &pk, &m);
    out[1] = signed_angle_about_axis(&n, &m, &qk);
    vect3 l = unitCross(n, qk, odd);
    out[2] = signed_angle_about_axis(&qk, &l, &qi);
}

int circle_point_at_angle(const vect3 *centre, const vect3 *normal, double rho, double phi, const vect3 *d,
                          double sigma, vect3 *out)
{
    vect3 start;
    // The point lies at distance rho from the centre only if d is a unit vector and sigma is 1 or
    // -1; sigma picks the side from which phi is counted.
    lin_comb_vect(1.0, centre, sigma * rho, d, &start);
    return rotate_point_about_axis(centre, normal, phi, &start, out);
}

int point_circle_tangents(const vect3 *q, vect3 *m, const vect3 *n, double rho, double tol, vect3 out[2])
{
    if (tol >= rho)
        return 0;
    // The caller's m changes here even when 0 is returned further down.
    project_point_to_plane_in_place(q, n, m);
    double e = dist_vect(m, q);
    if (rho - tol > e)
        return 0;
    if (std::fabs(e - rho) <= tol) {
        out[0] = *q;
        return 1;
    }
    vect3 d;
    sub_vect(m, q, &d);
    if (unit_vect(&d, &d) != NUM_OK)
        return 0;
    // The radius meets the tangent at a right angle, so cos phi = rho / e. As d points from q to
    // the centre, sigma -1 starts at the point nearest q. With rho = 1, the centre at the origin
    // and q at (2, 0), phi is 60 degrees and the points are (0.5, +-0.866).
    double phi = acos_safe(rho / e);
    circle_point_at_angle(m, n, rho, phi, &d, -1.0, &out[0]);
    circle_point_at_angle(m, n, rho, -phi, &d, -1.0, &out[1]);
    return 2;
}

int circle_circle_tangents(const vect3 *m1, const vect3 *n1, double rho1, vect3 *m2, const vect3 *n2, double rho2,
                           vect3 out1[4], vect3 out2[4])
{
    // Opposite normals pass too; both circles are then turned about n1, so the angles run the same
    // way on each.
    if (isvecpar(n1, n2) == 0)
        return 0;
    project_point_to_plane_in_place(m1, n2, m2);
    double d = dist_vect(m1, m2);
    vect3 u;
    sub_vect(m2, m1, &u);
    if (unit_vect(&u, &u) != NUM_OK)
        return 0;
    const double gap = std::fabs(rho1 - rho2);
    if (rho1 == 0.0 || rho2 == 0.0 || gap > d)
        return 0;
    // The comparisons are exact, with no tolerance. For radii 3 and 1, d = 2 gives kind 1, d = 3
    // kind 2, d = 4 kind 3 and d = 5 kind 4.
    const int kind = gap == d ? 1 : d < rho1 + rho2 ? 2 : d == rho1 + rho2 ? 3 : 4;
    int pairs = 0;
    if (kind != 1) {
        double psi = acos_safe(gap / d);
        // gap has lost its sign; this makes psi the arc cosine of (rho1 - rho2) / d for either
        // order of the radii.
        if (rho1 < rho2)
            psi = NUM_PI - psi;
        circle_point_at_angle(m1, n1, rho1, psi, &u, 1.0, &out1[0]);
        // Turning -u by psi - pi is the same as turning u by psi, so both touching points lie in
        // the same direction from their centres, as an outer tangent needs.
        circle_point_at_angle(m2, n1, rho2, psi - NUM_PI, &u, -1.0, &out2[0]);
        circle_point_at_angle(m1, n1, rho1, -psi, &u, 1.0, &out1[1]);
        circle_point_at_angle(m2, n1, rho2, NUM_PI - psi, &u, -1.0, &out2[1]);
        pairs = 2;
    }
    if (kind == 4) {
        // o is the distance from m1 to where the inner tangents cross, splitting d in the ratio of
        // the radii. Circle 2 sees that point under the same angle, so psi serves both, counted
        // from -u there. Radii 1 and 1 with d = 4 give o = 2 and psi = 60 degrees.
        double o = rho1 * d / (rho1 + rho2);
        double psi = acos_safe(rho1 / o);
        for (double angle : {psi, -psi}) {
            circle_point_at_angle(m1, n1, rho1, angle, &u, 1.0, &out1[pairs]);
            circle_point_at_angle(m2, n1, rho2, angle, &u, -1.0, &out2[pairs]);
            pairs++;
        }
    }
    if (kind == 1 || kind == 3) {
        // When one circle touches the other from inside, the point lies on the far side of the
        // smaller centre, so it is measured from the larger one. Radii 3 and 1 with d = 2 put it 3
        // along u from m1, which is also 1 beyond m2.
        if (rho2 < rho1 || kind == 3)
            lin_comb_vect(1.0, m1, rho1, &u, &out1[pairs]);
        else
            lin_comb_vect(1.0, m2, -rho2, &u, &out1[pairs]);
        out2[pairs] = out1[pairs];
        pairs++;
    }
    return pairs;
}
