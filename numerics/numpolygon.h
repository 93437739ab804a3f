/*
** Planar polygon predicates on the x and y of vect3 arrays (z is ignored):
** the even-odd point-in-polygon test, the same with a boundary tolerance, a
** point-in-triangle test, a loop's orientation and the marking of loops
** whose orientation disagrees with their nesting depth. A closed array holds
** its first point again after the last (n edges over n + 1 points); an open
** array holds n points and its last edge runs back to the first.
*/
#pragma once

#include "numerics/numvect.h"
#include "platform/vyrexport.h"

/* A loop as the nesting routines see it. */
struct poly_loop {
    int count;     /* distinct points */
    int *flags;    /* the caller's word the mask is set in or cleared from; may be null */
    vect3 *points; /* closed: count + 1 points */
};

VYR_BEGIN_C

/* Even-odd test over the n_points - 1 edges of a closed array: 1 inside,
** 0 outside. An edge counts when it straddles p's row and crosses it more
** than 1e-9 to the right of p. */
int point_in_polygon_2d(const vect3 *p, int n_points, const vect3 *pts);
/* The same, but -1 as soon as p lies within 1e-9 (tol) of an edge. */
int point_in_polygon_on_edge(const double p[2], int n_points, const vect3 *pts);
int point_in_polygon_on_edge_tol(const double p[2], int n_points, const vect3 *pts, double tol);
/* 0 outside, 1 strictly inside, 2 on the boundary (within 1e-9 in the
** triangle's own coordinates), 3 for a degenerate triangle. */
int point_in_triangle_2d(const double p[2], const double a[2], const double b[2], const double c[2]);
/* 1 clockwise, 0 counter-clockwise (y up), -1 when every edge is level:
** decided at the first edge that is not level, by the direction it runs and
** the later edges crossing the ray from its midpoint. */
int polygon_orientation_closed(int n_edges, const vect3 *pts);
int polygon_orientation(int n, const vect3 *pts);
/* Sets mask in the flags of each loop of more than two points that should be
** reversed so that outer boundaries (even depth) run counter-clockwise and
** holes (odd depth) clockwise; clears it in the others. Depth counts the
** loops containing a loop's first point (0 for all without use_nesting). An
** undecided orientation sets the mask. */
void mark_loops_to_reverse(poly_loop *loops, int n_loops, int use_nesting, int mask);
/* The same with the caller's work areas: n_loops depths and an n_loops x
** n_loops byte matrix. */
void mark_loops_to_reverse_buf(poly_loop *loops, int n_loops, int use_nesting, int mask, int *depth,
                               unsigned char *inside);

VYR_END_C
