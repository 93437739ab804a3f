/*
** Triangulation of a planar region bounded by closed loops (an outer
** boundary and holes) held as rings of linked nodes. A sweep from the top
** (largest y) down cuts the region into unimonotone pieces by diagonals;
** each piece is cut into triangles handed to the caller's callback. Nearly
** level vertices are first snapped onto one y. Failures are counted, not
** fatal: the routine finishes and answers 100.
*/
#pragma once

#include <cstddef>

#include "platform/vyrexport.h"

struct zone_rec;

/* The caller's vertex: eight bytes of its own, then x and y. Snapping
** writes y; nothing else is written. */
struct tri_vertex {
    unsigned char caller[8];
    double x;
    double y;
};
static_assert(offsetof(tri_vertex, x) == 8 && offsetof(tri_vertex, y) == 16, "the caller's vertex layout");

/* One occurrence of a vertex in a ring. Walking along next, the region lies
** on the right of every edge: outer boundaries clockwise, holes
** counter-clockwise (x right, y up). */
struct tri_node {
    int mark; /* the caller's; 0 where a diagonal starts (see tri_unim_pol) */
    tri_vertex *vertex;
    tri_node *next;
    tri_node *prev;
    int index; /* position in the sweep order, set by the sweep */
};

/* An element of the loop list: one node of a ring each. */
struct tri_loop {
    tri_node *first_node;
    tri_loop *next_loop;
};

/* Called with the apex of a triangle (prev, apex, next), then the caller's
** b and a: note the order. */
typedef void (*tri_callback)(tri_node *apex, int b, int a);

/* Result of the sweep. */
enum { TRI_OK = 0, TRI_FAILED = 100 };

VYR_BEGIN_C

/* Triangulates the region of the loops (*loops is the list head). Nodes
** made for diagonals come from zone, or from a private zone of the current
** memory manager when zone is null. 0, or 100 when any failure was
** reported; a vertex with a NaN or infinite coordinate, or a loop without a
** node, fails the whole call before any triangle. An empty list gives 0. */
int tri_trapezoids_in_zone(tri_loop **loops, tri_callback fn, int a, int b, zone_rec *zone);
int tri_trapezoids(tri_loop **loops, tri_callback fn, int a, int b);
/* Triangulates the unimonotone piece whose base edge is base -> base.next;
** failures set *failed. 1 done, 0 failed, -1 not unimonotone. With
** handle_duplicates set, coincident points may be clipped as flat ears. */
int tri_unim_pol(tri_node *base, tri_callback fn, int a, int b, int *failed, int handle_duplicates);
/* The surface id the failure reports name (process-wide, initially 0). */
void set_tri_surface_id(int id);
int get_tri_surface_id(void);
/* Non-zero makes the sweep take its plain forms, as tests compare against:
** the nodes ordered by the core's sort alone, the regions found by
** scanning them all (process-wide, initially 0). */
void tri_set_scan_lookups(int on);
/* The number of nodes of n's ring (0 for null). */
int ring_length(tri_node *n);
/* Removes ring nodes within 1e-9 squared of their successor and drops loops
** of two nodes or fewer from the list: the number of nodes removed plus 2
** for each dropped loop. */
int remove_duplicate_ring_points(tri_loop **loops);

VYR_END_C
