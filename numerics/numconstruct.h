/*
** Constructive geometry on lines (point and direction), planes (point and
** normal, or a frame whose xy plane is the plane and whose third axis its
** normal) and planar faces placed by transforms: plane and line
** intersections, the common perpendicular of two lines, a triangle's angle
** from two sides, offset points, a plane's 2-D coordinates, unit vectors with
** their derivatives, the dihedral angle and offset of two faces, and the
** rotation about an axis that carries one vector onto another. A null frame
** is the identity. Outputs are written only on success unless stated.
*/
#pragma once

#include "numerics/numdefs.h"
#include "numerics/nummat4.h"
#include "numerics/numvect.h"
#include "numerics/numxform.h"
#include "platform/vyrexport.h"

/* 0.9999 pi/2: below it a side may face an obtuse angle. */
inline constexpr double NUM_TRIANGLE_OBTUSE_BOUND = 1.570639247162217;
/* The pivot tolerance of the exact plane intersections: the double just
** above 1e-12. */
inline constexpr double NUM_PLANE_PIVOT = 1.0000000000000002e-12;
/* |n . d| below which a line is parallel to a plane. */
inline constexpr double NUM_LINE_PLANE_COS = 0.0014;
inline constexpr double NUM_LINE_FRAME_COS = 1e-6;
/* The pivot tolerance of the plane intersections that build a direction. */
inline constexpr double NUM_CONSTRUCT_PIVOT = 1e-4;
/* The depth of the picked view point. */
inline constexpr double NUM_PICK_DEPTH = 10000.0;

VYR_BEGIN_C

/* The angle opposite b in the triangle with sides a and b enclosing gamma;
** 0, or 26 for gamma outside [0, pi] or a zero side. */
int triangle_opposite_angle(double a, double b, double gamma, double *beta);
/* The point of the planes' common line nearest q; 0, or 1 when parallel. */
int plane_plane_foot(const vect3 *q, const vect3 *n1, const vect3 *p1, const vect3 *n2, const vect3 *p2, vect3 *out);
/* 0, or 1 when the three planes meet in no single point. */
int three_planes_point(const vect3 *n1, const vect3 *p1, const vect3 *n2, const vect3 *p2, const vect3 *n3,
                       const vect3 *p3, vect3 *out);
/* The common line: unit direction n1 x n2 and its point nearest the origin;
** 0, 18 for parallel planes, 4 singular. */
int plane_plane_line(const vect3 *p1, const vect3 *n1, const vect3 *p2, const vect3 *n2, vect3 *point,
                     vect3 *direction);
/* The point of line 1 where the common perpendicular of the lines meets it;
** 0, 18 for parallel lines, 4 singular. */
int common_perpendicular_foot(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2, vect3 *out);
/* The parameters along the normalised directions of the lines' closest
** points; 0, or 1 when parallel (within 1.96e-6 when fine, else 1e-4) or a
** direction is shorter than 1e-9. */
int line_line_params(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2, double *s, double *t);
int line_line_params_tol(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2, double *s, double *t,
                         int fine);
/* The line (q, d) meets the plane (p, n); 0, or 18 when |n . d| < 0.0014. */
int line_plane_intersect(const vect3 *p, const vect3 *n, const vect3 *q, const vect3 *d, vect3 *out);
/* The line (l0, d) meets the xy plane of f at out = l0 + t d, whose frame
** coordinates along f's first two axes go to uv; 1, or 0 when |d . z| < 1e-6.
** uv and t may be null. */
int line_frame_plane_intersect(const transform *f, const vect3 *l0, const vect3 *d, vect3 *out, double uv[2],
                               double *t);
/* (q - origin) . third axis of t */
double point_frame_plane_distance(const vect3 *q, const transform *t);
/* The parameters along d where the line (p, d) meets the cylinder about the
** axis (c, a) of the radius: solve_quadratic's root kind (a double root in
** both slots), except that no solution gives 0; 0 also for a short axis or
** direction. */
int line_cylinder_intersect(const vect3 *p, const vect3 *d, const vect3 *c, const vect3 *a, double radius, double tol,
                            double roots[2]);
/* out = p + s dir */
void offset_point(const vect3 *p, double s, const vect3 *dir, vect3 *out);
/* p moved by s along dir, or along x (y) alone when planar is 0. */
void offset_point_or_x(double planar, const vect3 *dir, double s, const vect3 *p, vect3 *out);
void offset_point_or_y(double planar, const vect3 *dir, double s, const vect3 *p, vect3 *out);
/* planar: p[0] a + p[1] b; otherwise the three doubles of p. */
void plane_point_from_uv(const double *p, double planar, const vect3 *a, const vect3 *b, vect3 *out);
/* planar: out.x = a . p, out.y = b . p in the plane (out.z kept); otherwise
** out = p. */
void plane_uv_from_point(const vect3 *p, double planar, const double a[2], const double b[2], vect3 *out);
/* n / |n| and its derivative along dn (each output optional); 3 with the
** outputs zero when n is shorter than 1e-9. */
int unit_vect_with_deriv(const vect3 *n, const vect3 *dn, vect3 *unit, vect3 *dunit);
int unit_vect_with_derivs(const vect3 *n, int k, const vect3 *dn, vect3 *unit, vect3 *dunit);
/* Faces with normals sense[r] times faces[r]'s third axis, carried by
** placements[r]: pi less the angle between the faces' in-plane directions
** about their common line, in (-pi, pi] (pi for parallel normals), and face 1's origin's signed distance from face 0's
*plane. */
void faces_dihedral_angle(const transform *const faces[2], const int sense[2], const transform placements[2],
                          double *angle);
void faces_offset(const transform *const faces[2], const int sense[2], const transform placements[2], double *offset);
/* The rotation about axis turning u onto v (the sine's sign chosen so it
** does); 0. */
int rotation_about_axis_to(const vect3 *u, const vect3 *v, const vect3 *axis, matrix3 out);
int vects_parallel_fine(const vect3 *u, const vect3 *v);
/* atan2 in [0, 2 pi); 26 with 0 for a null vector. */
int angle_of_vect2(const vect2 *v, double *angle);
/* The plane coordinates where the view ray through (x, y) meets f's xy
** plane; 0, or 4 when the ray runs along the plane. */
int pick_point_on_plane(double x, double y, const matrix4 *view, const transform *f, double out[2]);

VYR_END_C
