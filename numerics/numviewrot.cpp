/*
 * Builds rotation matrices from angles and axes, and holds the process-wide view orientation.
 * rotation_matrix4_axis does the base work for plain rotations; the line variants first make the
 * rotation alone, then derive the translation that keeps the line's point in place. The view
 * setters just store values in g_view, and view_matrix computes a matrix from them at the time of
 * the call, so a change shows at the next call.
 */
#include "numerics/numviewrot.h"

#include <cmath>

#include "numerics/numaxisrot.h"

namespace {

struct ViewState {
    int mode;
    vect3 axis[2];
    double angle[2];
};

/* One thread at a time, as the whole view layer. */
constinit ViewState g_view{1, {{1, 0, 0}, {0, 1, 0}}, {0.0, 0.0}};

constexpr vect3 kXAxis{1, 0, 0}, kYAxis{0, 1, 0}, kZAxis{0, 0, 1};

/* out = the rotation by a1 about v1, then by a2 about v2. */
void twoRotations(double a1, const vect3 *v1, double a2, const vect3 *v2, matrix4 *out)
{
    // With row vectors the left factor acts first, so r1 must stand on the left; swapping the
    // factors would give a different view.
    matrix4 r1, r2;
    rotation_matrix4(a1, v1, &r1);
    rotation_matrix4(a2, v2, &r2);
    multiply_matrix4(&r1, &r2, out);
}

} // namespace

int rotation_matrix4_axis(const vect3 *axis, double s, double c, matrix4 *out)
{
    /* The row-vector form is the transpose of the column-vector one. */
    matrix3 r;
    rotation_matrix(axis, s, c, r);
    double *m = out->m;
    // Entry (i, j) takes r's (j, i), so m[1] is r[3] and m[4] is r[1].
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            m[4 * i + j] = r[3 * j + i];
        m[4 * i + 3] = 0.0;
        m[12 + i] = 0.0;
    }
    m[15] = 1.0;
    return NUM_OK;
}

void rotation_matrix4(double angle, const vect3 *axis, matrix4 *out)
{
    rotation_matrix4_axis(axis, std::sin(angle), std::cos(angle), out);
}

void rotate_matrix4(const matrix4 *m, double angle, const vect3 *axis, matrix4 *out)
{
    matrix4 r;
    rotation_matrix4(angle, axis, &r);
    multiply_matrix4(m, &r, out);
}

void rotation_matrix4_z(matrix4 *m, double angle) { rotation_matrix4(angle, &kZAxis, m); }

void rotation_matrix4_about_line(const line3 *line, double angle, matrix4 *out)
{
    copy_matrix4(nullptr, out);
    rotation_matrix4_axis(&line->d, std::sin(angle), std::cos(angle), out);
    // The translation is still zero here, so turned is the rotated p alone, and p - turned brings
    // it back. If the turn takes p = (1, 0, 0) to (0, 1, 0), shift is (1, -1, 0).
    vect3 turned, shift;
    vect_x_matrix4(out, &line->p, &turned);
    sub_vect(&line->p, &turned, &shift);
    out->m[12] = shift.x, out->m[13] = shift.y, out->m[14] = shift.z;
}

int rotation_matrix4_about_axis_point(matrix4 *out, double angle, const vect3 *axis, const vect3 *point)
{
    transform t;
    rotation_frame(point, axis ? axis : &kZAxis, std::sin(angle), std::cos(angle), &t);
    transform_to_matrix4(&t, out);
    return NUM_OK;
}

void rotation_transform_about_line(const line3 *line, double angle, transform *out)
{
    copy_transform(nullptr, out);
    rotation_matrix(&line->d, std::sin(angle), std::cos(angle), out->m);
    vect3 turned, shift;
    rotate_vect(out, &line->p, &turned);
    sub_vect(&line->p, &turned, &shift);
    out->m[9] = shift.x, out->m[10] = shift.y, out->m[11] = shift.z;
}

int get_view_mode(void) { return g_view.mode; }

void set_view_mode(int mode) { g_view.mode = mode == 2 ? -1 : mode; }

void set_view_angle(double degrees, const vect3 *axis, int which)
{
    if (which != 1 && which != 2)
        return;
    copy_vect(axis, &g_view.axis[which - 1]);
    // The short factor turns 180 degrees into 3.14154, slightly less than pi. The stored angle
    // matters only in mode -1.
    g_view.angle[which - 1] = degrees * NUM_VIEW_DEG_TO_RAD;
}

void isometric_view_matrix(matrix4 *out) { twoRotations(NUM_ISO_VIEW_Y, &kYAxis, NUM_ISO_VIEW_X, &kXAxis, out); }

void default_view_matrix(matrix4 *out) { twoRotations(NUM_DEFAULT_VIEW_X, &kXAxis, NUM_DEFAULT_VIEW_Y, &kYAxis, out); }

int view_matrix(matrix4 *out)
{
    switch (g_view.mode) {
    case -1: twoRotations(g_view.angle[0], &g_view.axis[0], g_view.angle[1], &g_view.axis[1], out); break;
    case 0: isometric_view_matrix(out); break;
    case 1: default_view_matrix(out); break;
    default: break;
    }
    return NUM_OK;
}
