/*
** The angle routines write the products out entry by entry; the ZYX
** composition goes through the transform product so it rounds as the
** placements built from it do.
*/
#include "numerics/numeuler.h"

#include <cmath>

#include "numerics/numdirect.h"
#include "numerics/numeigen3.h"

namespace {

// Converts between triples of angles and rotation matrices in two composition orders, and builds
// or carries frames, planar maps and mass properties. The forward XYZ conversion and its
// derivatives share one set of sines and cosines, and both inverse conversions pass matrix entries
// to one extraction routine that handles gimbal lock. Null transforms are replaced by the identity
// through a local copy, which also lets several outputs overlap their inputs. The only state that
// outlives a call is a per-thread cache of the last rotation about z.
struct Trig {
    double cx, sx, cy, sy, cz, sz;
};

/* A null vector of angles reads as zeros. */
inline Trig trigOf(const vect3 *a)
{
    if (!a)
        return Trig{1, 0, 1, 0, 1, 0};
    return Trig{std::cos(a->x), std::sin(a->x), std::cos(a->y), std::sin(a->y), std::cos(a->z), std::sin(a->z)};
}

inline void setMatrix3(matrix3 r, double a, double b, double c, double d, double e, double f, double g, double h,
                       double i)
{
    r[0] = a, r[1] = b, r[2] = c, r[3] = d, r[4] = e, r[5] = f, r[6] = g, r[7] = h, r[8] = i;
}

/* The rotation about one axis as a transform. */
transform axisRotation(int axis, double angle)
{
    transform t;
    copy_transform(nullptr, &t);
    double c = std::cos(angle), s = std::sin(angle);
    // Taking the two other axes in cyclic order gives the same sign pattern for every axis. For
    // axis 1, i = 2 and j = 0, so -s lands in m[6] and s in m[2].
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    t.m[3 * i + i] = c;
    t.m[3 * i + j] = -s;
    t.m[3 * j + i] = s;
    t.m[3 * j + j] = c;
    return t;
}

/* y from the sine, then x and z from the two pairs, or the locked z. */
vect3 anglesFrom(double sine_y, double xs, double xc, double zs, double zc, double lock_s, double lock_c)
{
    double y = asin_safe(sine_y);
    // Both pairs carry the common factor cos y, which is not negative for an arc sine and so
    // cancels in atan2. Near the bound it falls to about 0.0008, and the pairs no longer fix x and
    // z reliably.
    if (std::fabs(y) < NUM_GIMBAL_BOUND)
        return vect3{std::atan2(xs, xc), y, std::atan2(zs, zc)};
    return vect3{0.0, y, std::atan2(lock_s, lock_c)};
}

// The initial axes belong to the initial angle 0, so a first call with 0 may use them unchanged.
struct ZCache {
    double angle = 0.0;
    vect3 x{1, 0, 0}, y{0, 1, 0};
};

} // namespace

void angles_xyz_to_matrix3(const vect3 *angles, matrix3 r)
{
    Trig t = trigOf(angles);
    setMatrix3(r, t.cy * t.cz, -t.cy * t.sz, t.sy,                                                //
               t.sx * t.sy * t.cz + t.cx * t.sz, -t.sx * t.sy * t.sz + t.cx * t.cz, -t.sx * t.cy, //
               -t.cx * t.sy * t.cz + t.sx * t.sz, t.cx * t.sy * t.sz + t.sx * t.cz, t.cx * t.cy);
}

void matrix3_to_angles_xyz(const matrix3 r, vect3 *angles)
{
    // r[2] is sin y alone; the pairs are cos y times the sine and cosine of x and of z. Under lock
    // r[3] and r[4] hold the sine and cosine of x + z for y near pi/2: angles of 20, 90 and 30
    // degrees come back as 0, 90 and 50.
    if (angles)
        *angles = anglesFrom(r[2], -r[5], r[8], -r[1], r[0], r[3], r[4]);
}

int angles_xyz_matrix3_derivs(const vect3 *angles, matrix3 drx, matrix3 dry, matrix3 drz)
{
    Trig t = trigOf(angles);
    // Row 0 does not depend on x. The other rows swap: the derivative of row 1 is minus row 2 of
    // the rotation, and that of row 2 is row 1.
    if (drx)
        setMatrix3(drx, 0, 0, 0,                                                                      //
                   t.cx * t.sy * t.cz - t.sx * t.sz, -t.cx * t.sy * t.sz - t.sx * t.cz, -t.cx * t.cy, //
                   t.sx * t.sy * t.cz + t.cx * t.sz, -t.sx * t.sy * t.sz + t.cx * t.cz, -t.sx * t.cy);
    if (dry)
        setMatrix3(dry, -t.sy * t.cz, t.sy * t.sz, t.cy,                 //
                   t.sx * t.cy * t.cz, -t.sx * t.cy * t.sz, t.sx * t.sy, //
                   -t.cx * t.cy * t.cz, t.cx * t.cy * t.sz, -t.cx * t.sy);
    // Here the columns swap: the derivative of column 0 is column 1, that of column 1 is minus
    // column 0, and column 2 does not depend on z.
    if (drz)
        setMatrix3(drz, -t.cy * t.sz, -t.cy * t.cz, 0,                                      //
                   -t.sx * t.sy * t.sz + t.cx * t.cz, -t.sx * t.sy * t.cz - t.cx * t.sz, 0, //
                   t.cx * t.sy * t.sz + t.sx * t.cz, t.cx * t.sy * t.cz - t.sx * t.sz, 0);
    return NUM_OK;
}

int angles_to_transform_zyx(const vect3 *angles, transform *t)
{
    if (!t)
        return NUM_OK;
    vect3 a;
    copy_vect(angles, &a);
    transform rx = axisRotation(0, a.x), ry = axisRotation(1, a.y), rz = axisRotation(2, a.z);
    transform yx;
    // Order matters: x is applied first, then y, then z.
    multiply_transforms(&ry, &rx, &yx);
    multiply_transforms(&rz, &yx, t);
    return NUM_OK;
}

int transform_to_angles_zyx(const transform *t, vect3 *angles)
{
    if (!angles)
        return NUM_EMPTY;
    transform id;
    copy_transform(t, &id);
    // In this order sin y is -m[6]. Under lock -m[1] and m[4] give z - x for y near pi/2, where
    // the XYZ order gives the sum.
    const double *m = id.m;
    *angles = anglesFrom(-m[6], m[7], m[8], m[3], m[0], -m[1], m[4]);
    return NUM_OK;
}

void rotation_z_axes(double angle, vect3 *x_axis, vect3 *y_axis, vect3 *z_axis)
{
    static thread_local ZCache cache;
    // The comparison is exact, so the slightest change of angle recomputes. A NaN never equals the
    // cached angle and is recomputed on each call.
    if (angle != cache.angle) {
        double c = std::cos(angle), s = std::sin(angle);
        cache.angle = angle;
        cache.x = vect3{c, s, 0};
        cache.y = vect3{-s, c, 0};
    }
    if (x_axis)
        *x_axis = cache.x;
    if (y_axis)
        *y_axis = cache.y;
    if (z_axis)
        *z_axis = vect3{0, 0, 1};
}

int affine2_inverse(const affine2 *a, affine2 *inverse)
{
    affine2 src;
    copy_affine2(a, &src);
    const double *m = src.m;
    double det = m[0] * m[4] - m[1] * m[3];
    // Written as a negated >= so that a NaN determinant is rejected too.
    if (!(std::fabs(det) >= NUM_LENGTH_FLOOR))
        return NUM_EMPTY_RESULT;
    double ia = m[4] / det, ib = -m[1] / det, ic = -m[3] / det, id = m[0] / det;
    // The translation is minus the inverse linear part applied to the old one: a scaling by 2 with
    // translation (4, 6) inverts to a scaling by 0.5 with (-2, -3). With a null inverse the call
    // only tests whether a can be inverted.
    if (inverse)
        *inverse = affine2{{ia, ib, -(ia * m[2] + ib * m[5]), ic, id, -(ic * m[2] + id * m[5])}};
    return NUM_OK;
}

int plane_frame_transform(double nx, double ny, double nz, double d, transform *t)
{
    vect3 n{nx, ny, nz}, x, y, origin;
    if (unit_vect(&n, &n) != NUM_OK)
        return NUM_TOO_SHORT;
    perp_vect(&n, &x);
    unit_vect(&x, &x);
    // Crossing in the order n, x makes x, y, n right-handed.
    cross_vect(&n, &x, &y);
    unit_vect(&y, &y);
    // The normal (0, 0, 2) with d = -3 gives the origin (0, 0, 3), since d is not divided by the
    // normal's length.
    scale_vect(-d, &n, &origin);
    if (t)
        set_transform_axes(t, &x, &y, &n, &origin);
    return NUM_OK;
}

void transform_mass_properties(double mass, const vect3 *centroid, const matrix3 second_moments, const transform *t,
                               vect3 *new_centroid, matrix3 new_moments)
{
    transform x;
    copy_transform(t, &x);
    const double *r = x.m, *tr = x.m + 9;
    vect3 cv;
    copy_vect(centroid, &cv);
    const double c[3] = {cv.x, cv.y, cv.z};
    // The result is gathered in v and the inputs are copied, so new_moments may be the same array
    // as second_moments.
    double v[9], sm[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (second_moments)
        for (int i = 0; i < 9; i++)
            sm[i] = second_moments[i];
    if (new_moments) {
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++) {
                // The term m t t' alone: mass 2 with its centroid at the origin, zero moments and
                // a shift of (3, 0, 0) gives 18 in entry (0, 0).
                double sum = mass * tr[i] * tr[k];
                for (int p = 0; p < 3; p++)
                    sum += mass * (tr[k] * r[3 * i + p] + tr[i] * r[3 * k + p]) * c[p];
                // Entry (i, k) of R V R', with sm standing for V.
                for (int p = 0; p < 3; p++)
                    for (int j = 0; j < 3; j++)
                        sum += r[3 * i + p] * r[3 * k + j] * sm[3 * p + j];
                v[3 * i + k] = sum;
            }
    }
    if (new_centroid) {
        vect3 moved;
        transform_point(&x, &cv, &moved);
        *new_centroid = moved;
    }
    if (new_moments)
        for (int i = 0; i < 9; i++)
            new_moments[i] = v[i];
}

void principal_axes_angles(const vect3 *r0, const vect3 *r1, const vect3 *r2, matrix3 axes, double values[3],
                           vect3 *angles)
{
    // A local copy is needed because jacobi_eigen3 overwrites the upper off-diagonal entries.
    double a[9] = {r0->x, r0->y, r0->z, r1->x, r1->y, r1->z, r2->x, r2->y, r2->z};
    // The values are not sorted: a diagonal matrix of 1, 5, 3 returns them in that order with
    // identity axes. The axes are built from the identity by plane rotations, so they form a
    // rotation whose angles can be extracted.
    jacobi_eigen3(a, values, axes);
    matrix3_to_angles_xyz(axes, angles);
}
