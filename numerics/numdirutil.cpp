/*
** Each helper is a few lines over the vector primitives; what they fix is
** the tolerance and the tie-break of each test.
*/
#include "numerics/numdirutil.h"

#include <cmath>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "numerics/numclosest.h"
#include "numerics/numdirect.h"
#include "numerics/numeuler.h"
#include "numerics/numlinebox.h"
#include "numerics/numlinsys.h"
#include "numerics/numtol.h"

namespace {

// Answers small geometric questions about directions, points, lines, planes and frames, and
// compares arrays of numbers. The direction tests meet in one normalised dot product, so the
// lengths of their inputs matter only when they are close to zero. The projection routines build
// on each other: the frame version extracts a normal and an origin and hands them to the plain
// plane version, and turning a vector into a plane starts by removing its normal component.
// Nothing is kept between calls here.
constexpr vect3 kZAxis{0, 0, 1};
/* Values at most this are left out of positive_values_nearly_equal. */
constexpr double kPositiveFloor = 1e-13;

/* The cosine of the angle of a and b, zero vectors counting as zero. */
double unitDot(const vect3 *a, const vect3 *b)
{
    vect3 ua, ub;
    // The statuses can be ignored because a too short vector comes back as zero. The dot product
    // is then 0, which passes the perpendicular test and fails the parallel and same-direction
    // ones.
    unit_vect(a ? a : &kZAxis, &ua);
    unit_vect(b ? b : &kZAxis, &ub);
    return dot_vect(&ua, &ub);
}

inline bool tooShort(const vect3 *v) { return len_vect(v ? v : &kZAxis) < NUM_LENGTH_FLOOR; }

inline vect3 thirdColumn(const matrix3 m) { return m ? vect3{m[2], m[5], m[8]} : kZAxis; }

/* Both null: equal; one null or different counts: unequal; else the
** element test over the common count. */
template <typename T, typename Eq> bool xarsEqual(const T *a, const T *b, Eq eq)
{
    if (!a || !b)
        return !a && !b;
    int n = xar_count(&a);
    if (n != xar_count(&b))
        return false;
    for (int i = 0; i < n; i++)
        if (!eq(a[i], b[i]))
            return false;
    return true;
}

} // namespace

double frame_x_angle(const matrix4 *m)
{
    double u = m ? m->m[0] : 1.0, v = m ? m->m[1] : 0.0;
    // Needed for signed zeros: atan2(0.0, -0.0) is pi, not 0.
    if (u == 0.0 && v == 0.0)
        return 0.0;
    double a = std::atan2(v, u);
    // atan2 answers in [-pi, pi], so the lower half is shifted up: u = 0, v = -1 gives -pi/2 and
    // becomes 3pi/2.
    return a < 0.0 ? a + 2.0 * NUM_PI : a;
}

int dominant_axis(const vect3 *v)
{
    const vect3 &w = v ? *v : kZAxis;
    double x = std::fabs(w.x), y = std::fabs(w.y), z = std::fabs(w.z);
    // Ties favour z, then y: (1, 1, 1) and the zero vector give 2, (1, 1, 0) gives 1, and x wins
    // only when strictly largest, as in (2, 1, 0).
    if (z >= std::fmax(x, y))
        return 2;
    return y < x ? 0 : 1;
}

bool vectors_perpendicular(const vect3 *a, const vect3 *b) { return std::fabs(unitDot(a, b)) < NUM_LENGTH_FLOOR; }

bool vectors_perpendicular_guarded(const vect3 *a, const vect3 *b)
{
    // The lengths must be tested as well, since a zero vector has dot product 0 and would pass as
    // perpendicular.
    return !tooShort(a) && !tooShort(b) && vectors_perpendicular(a, b);
}

bool vectors_parallel(const vect3 *a, const vect3 *b)
{
    // The cosine is flat near 1, so this bound admits about 4.5e-5 radians (the root of 2e-9), far
    // more than the roughly 1e-9 radians of the perpendicular test.
    return std::fabs(std::fabs(unitDot(a, b)) - 1.0) < NUM_LENGTH_FLOOR;
}

bool vectors_same_direction(const vect3 *a, const vect3 *b)
{
    return std::fabs(unitDot(a, b) - 1.0) < NUM_LENGTH_FLOOR;
}

double polyline_length(const vect3 *points, int count)
{
    double sum = 0.0;
    for (int i = 1; i < count; i++)
        sum += dist_vect(&points[i - 1], &points[i]);
    return sum;
}

int nearest_point_index(const vect3 *p, const vect3 *points, int count)
{
    if (count <= 0)
        return -1;
    int best = 0;
    // Squared distances order the points as the distances do.
    double bestD = dist_sq_vect(p, &points[0]);
    for (int i = 1; i < count; i++) {
        double d = dist_sq_vect(p, &points[i]);
        // The strict comparison keeps the earlier point on a tie: squared distances 4, 1, 1 give
        // index 1.
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

bool lines_coincide(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2)
{
    if (!isvecpar(d1, d2))
        return false;
    double dist;
    // With the directions already known to be parallel, one point of the second line is enough to
    // place the whole line.
    point_line_distance(d1, p1, p2, &dist);
    return dist < NUM_LINE_COINCIDE_DIST;
}

bool lines_coplanar(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2, double tol)
{
    // Parallel lines always share a plane, and their cross product would be too small to serve as
    // a normal.
    if (isvecpar(d1, d2))
        return true;
    vect3 n, w;
    cross_vect(d1, d2, &n);
    sub_vect(p2, p1, &w);
    return std::fabs(dot_vect(&n, &w)) < tol;
}

void project_point_to_plane(const vect3 *q, const vect3 *n, const vect3 *o, vect3 *out)
{
    vect3 w;
    sub_vect(q, o, &w);
    // With q = (1, 2, 5), o = (0, 0, 3) and n along z the height is 2 and the result (1, 2, 3).
    // The height is computed before out is written, which lets the in-place variant pass q as
    // both.
    lin_comb_vect(1.0, q, -dot_vect(&w, n), n, out);
}

void project_point_to_plane_in_place(const vect3 *o, const vect3 *n, vect3 *q) { project_point_to_plane(q, n, o, q); }

int project_point_to_frame_plane(const vect3 *q, const transform *frame, vect3 *world_out, vect3 *local_out)
{
    transform f, inv;
    copy_transform(frame, &f);
    vect3 n, o, world;
    get_transform_axes(&f, nullptr, nullptr, &n, &o);
    project_point_to_plane(q, &n, &o, &world);
    // Written before the inversion is tried, so a caller that gets NUM_TOO_SHORT still has a valid
    // world point.
    if (world_out)
        *world_out = world;
    if (!local_out)
        return NUM_OK;
    if (invert_transform_ortho(&f, &inv) != NUM_OK)
        return NUM_TOO_SHORT;
    transform_point(&inv, &world, local_out);
    return NUM_OK;
}

int rotate_onto_plane(const vect3 *v, const vect3 *n, vect3 *out)
{
    // The length is taken first because normalising w below discards it: v = (3, 0, 4) with n
    // along z gives w = (1, 0, 0) and the result (5, 0, 0).
    double len = len_vect(v);
    if (len < NUM_LENGTH_FLOOR) {
        *out = vect3{0, 0, 0};
        return NUM_OK;
    }
    vect3 w;
    remove_component(v, n, &w);
    if (unit_vect(&w, &w) != NUM_OK) {
        if (get_run_mode() != 0)
            trace_printf("rotate_onto_plane: failed\n");
        return NUM_TOO_SHORT;
    }
    scale_vect(len, &w, out);
    return NUM_OK;
}

void scale_along(const vect3 *a, const vect3 *b, vect3 *out)
{
    // A dot product of exactly 0 takes the negative sense. b must not be zero, as its length is
    // the divisor below.
    double s = dot_vect(a, b) > 0.0 ? 1.0 : -1.0;
    scale_vect(s * (len_vect(a) / len_vect(b)), b, out);
}

void remove_component(const vect3 *a, const vect3 *b, vect3 *out) { lin_comb_vect(1.0, a, -dot_vect(a, b), b, out); }

void project_onto_vector(const vect3 *a, const vect3 *b, vect3 *out)
{
    // Dividing by b . b makes the length of b irrelevant: a = (3, 4, 0) and b = (2, 0, 0) give the
    // factor 6 / 4 and the result (3, 0, 0).
    scale_vect(dot_vect(a, b) / dot_vect(b, b), b, out);
}

bool frames_z_axes_parallel(const matrix3 a, const matrix3 b)
{
    vect3 za = thirdColumn(a), zb = thirdColumn(b);
    // The bound corresponds to about 3 degrees, and the absolute value accepts opposite axes too.
    return std::fabs(unitDot(&za, &zb)) > NUM_COS_Z_AXES_PARALLEL;
}

int coords_in_basis(const vect3 *e1, const vect3 *e2, const vect3 *w, double out[2])
{
    double l1 = len_vect(e1), l2 = len_vect(e2);
    out[0] = out[1] = 0.0;
    if (l1 < NUM_LENGTH_FLOOR || l2 < NUM_LENGTH_FLOOR)
        return 1;
    double c = dot_vect(e1, e2);
    // These are the normal equations of the least-squares fit, each row divided by the length of
    // its basis vector. For e1 = (2, 0, 0), e2 = (0, 4, 0), w = (6, 8, 5) the rows are (2, 0) and
    // (0, 4) with right sides 6 and 8, giving (3, 2); the z part of w drops out.
    double a[4] = {l1, c / l1, c / l2, l2};
    double rhs[2] = {dot_vect(w, e1) / l1, dot_vect(w, e2) / l2};
    int st = solve_linear_system(2, a, rhs);
    // The solver leaves the solution in rhs; on failure out keeps the zeros set above.
    if (st == NUM_OK) {
        out[0] = rhs[0];
        out[1] = rhs[1];
    }
    return st;
}

void rotation_about_z(double angle, transform *out)
{
    vect3 x, y, z;
    rotation_z_axes(angle, &x, &y, &z);
    copy_transform(nullptr, out);
    set_transform_axes(out, &x, &y, &z, nullptr);
}

void rotate_2d_ccw(vect2 *v, vect2 *out)
{
    // Both components are read before either is written, so turning in place works: (1, 0) becomes
    // (0, 1).
    vect2 r{-v->y, v->x};
    *(out ? out : v) = r;
}

void rotate_2d_cw(vect2 *v, vect2 *out)
{
    vect2 r{v->y, -v->x};
    *(out ? out : v) = r;
}

int closest_point_of_lines(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2, vect3 *out)
{
    line3 l1{*p1, {}}, l2{*p2, {}};
    if (unit_vect(d1, &l1.d) != NUM_OK || unit_vect(d2, &l2.d) != NUM_OK)
        return NUM_TOO_SHORT;
    double t1;
    int st = closest_line_params(&l1, &l2, &t1, nullptr);
    if (st != NUM_OK)
        return st;
    // t1 was solved for the unit direction, so it must be applied to l1.d and not to d1.
    lin_comb_vect(1.0, p1, t1, &l1.d, out);
    return NUM_OK;
}

bool positive_values_nearly_equal(const double *a, const double *b, int count)
{
    // A pair with either value at or below the floor passes whatever the other is, such as 0
    // against 5; so does an empty range.
    for (int i = 0; i < count; i++)
        if (a[i] > kPositiveFloor && b[i] > kPositiveFloor && !doubles_nearly_equal(a[i], b[i]))
            return false;
    return true;
}

bool double_xars_equal(const double *a, const double *b, double tol)
{
    // A NaN element makes the arrays unequal, even against itself, because its comparison with tol
    // is false.
    return xarsEqual(a, b, [tol](double x, double y) { return std::fabs(x - y) <= tol; });
}

bool int_xars_equal(const int *a, const int *b)
{
    return xarsEqual(a, b, [](int x, int y) { return x == y; });
}
