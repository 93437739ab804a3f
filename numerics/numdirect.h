/*
** Direction tests and angles: whether two directions are parallel or
** perpendicular, each test with its own fixed cosine bound (numdefs.h), the
** guarded inverse trigonometric functions, angles between and about
** directions, sectors, and tolerant tests of numbers and coordinate lists.
** In the direction tests a null vector stands for the z axis. A zero vector
** is perpendicular to everything and parallel to nothing.
*/
#pragma once

#include "numerics/numvect.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 same direction, -1 opposite, 0 neither or either shorter than the
** squared-length floor: the cosine beyond +-cb. */
int vects_parallel_tol(const vect3 *a, const vect3 *b, double cb);
int vects_parallel(const vect3 *a, const vect3 *b);
/* As vects_parallel_tol with the fine bound; notes a vector that is short
** but not zero in debug runs. */
int isvecpar(const vect3 *a, const vect3 *b);
/* 1 when the cosine of the angle is within the bound of 0. */
int vects_perp(const vect3 *a, const vect3 *b);
int vects_perp_tol(const vect3 *a, const vect3 *b, double t);
int vects_perp_wide(const vect3 *a, const vect3 *b);
/* vects_perp_tol with t1, then the cosine times max(s, 1) at most t2. */
int vects_perp_scaled(const vect3 *a, const vect3 *b, double t1, double t2, double s);
/* For unit vectors: the squared cross product below its bound. */
int vects_parallel_cross(const vect3 *a, const vect3 *b);
/* isvecpar and vects_parallel of the projections into the plane of the unit
** normal n. */
int vects_parallel_in_plane(const vect3 *a, const vect3 *b, const vect3 *n);
int vects_parallel_proj(const vect3 *a, const vect3 *b, const vect3 *n);

/* The angle from a to b in [0, 2pi) counter-clockwise about axis; in [0, pi]
** without an axis. */
double angle_about_axis(const vect3 *axis, const vect3 *a, const vect3 *b);
/* The angle in [0, pi]; 0 (with a debug note) when both parts are near 0. */
double true_angle_between_vectors(const vect3 *a, const vect3 *b);
/* acos and asin of arguments snapped to +-1 when within tol (1e-13) beyond. */
double acos_tol(double x, double tol);
double acos_safe(double x);
double asin_safe(double x);
/* The angle in degrees of a cosine, exactly 0, 90 and 180 near 1, 0, -1. */
double angle_deg_of_cos(double c);

/* 1 when the pairs (a, b) and (c, d) enclose the same angle, -1 when their
** angles are supplementary (or sum beyond), 0 otherwise; parallel pairs
** compare their senses. */
int compare_vect_pairs(const vect3 *a, const vect3 *b, const vect3 *c, const vect3 *d);
/* 1 when the unit vector v lies in the sector from a to b counter-clockwise
** about n. */
int vect_in_sector(const vect3 *a, const vect3 *b, const vect3 *n, const vect3 *v);
int vect2_in_sector_tol(const vect2 *a, const vect2 *b, const vect2 *v, double tol);

/* 0 within 1e-9, else 1 or -1 as a > b. */
int sign_of_difference(double a, double b);
int numbers_close(double x, double y, double rel, double abs);
int numbers_close_rel(double x, double y, double rel, double abs);
int numbers_close_strict(double x, double y, double rel, double abs);
/* 1 when some component differs by more than 1e-9. */
int vects_differ(const vect3 *a, const vect3 *b);
int vects2_differ(const vect2 *a, const vect2 *b);
int vectn_equal_tol(const double *a, const double *b, int n, double tol);
/* ranges: n lower bounds, then n upper bounds; 1 when some v_i lies beyond
** f times the half-width from its range's middle. */
int outside_scaled_range(int n, const double *v, const double *ranges, double f);

VYR_END_C
