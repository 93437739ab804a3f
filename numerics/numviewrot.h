/*
** Rotation builders in the matrix4 form (row vectors, so each is the
** transpose of rotation_matrix's) and the transform form, and the
** process-wide view orientation: a mode selecting the user view (-1, two
** rotations set by set_view_angle), the isometric view (0) or the default
** view (1). The view state is plain static data for a single thread: it is
** not safe to change it while another thread reads it.
*/
#pragma once

#include "numerics/numdefs.h"
#include "numerics/numlinebox.h"
#include "numerics/nummat4.h"
#include "numerics/numvect.h"
#include "numerics/numxform.h"
#include "platform/vyrexport.h"

/* The degree factor of set_view_angle, kept at its historic precision. */
inline constexpr double NUM_VIEW_DEG_TO_RAD = 0.017453;
/* Angles of the isometric and default views (radians). */
inline constexpr double NUM_ISO_VIEW_Y = -0.785394;
inline constexpr double NUM_ISO_VIEW_X = 0.6154696;
inline constexpr double NUM_DEFAULT_VIEW_X = 0.9;
inline constexpr double NUM_DEFAULT_VIEW_Y = -0.4;

VYR_BEGIN_C

/* The rotation with sine s and cosine c about the normalised axis (a short or
** null axis gives c times the identity), zero translation; 0. */
int rotation_matrix4_axis(const vect3 *axis, double s, double c, matrix4 *out);
void rotation_matrix4(double angle, const vect3 *axis, matrix4 *out);
/* out = m, then the rotation. */
void rotate_matrix4(const matrix4 *m, double angle, const vect3 *axis, matrix4 *out);
void rotation_matrix4_z(matrix4 *m, double angle);
/* About the line (point p, direction d): p stays fixed. */
void rotation_matrix4_about_line(const line3 *line, double angle, matrix4 *out);
/* About the axis (null: z) through the point (null: the origin); 0. */
int rotation_matrix4_about_axis_point(matrix4 *out, double angle, const vect3 *axis, const vect3 *point);
void rotation_transform_about_line(const line3 *line, double angle, transform *out);

int get_view_mode(void);
/* 2 is stored as -1. */
void set_view_mode(int mode);
/* which 1 or 2: the user rotation's axis (null stores zero) and its angle in
** degrees; other values change nothing. */
void set_view_angle(double degrees, const vect3 *axis, int which);
void isometric_view_matrix(matrix4 *out);
void default_view_matrix(matrix4 *out);
/* The rotation of the current mode; out is not written for another mode. 0. */
int view_matrix(matrix4 *out);

VYR_END_C
