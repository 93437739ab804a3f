/*
** Closest points and distances between points, segments, lines and
** polylines. Squared distances are returned where callers only compare;
** positions on a segment are fractions of it (0 at its start, 1 at its end).
** Planar routines read only x and y of their points, so the 24-byte points
** of polygon arrays pass unchanged. Every 3-D point-segment query is
** project_point_on_segment underneath.
*/
#pragma once

#include "numerics/numdefs.h"
#include "numerics/numvect.h"
#include "platform/vyrexport.h"

/* Where a point projects on a segment. */
enum num_seg_class {
    NUM_SEG_START = 1, /* at or before the start, or the segment is degenerate */
    NUM_SEG_END = 2,   /* at or past the end */
    NUM_SEG_INSIDE = 3 /* strictly inside; always for a line unless degenerate */
};

VYR_BEGIN_C

/* The foot of p on the segment a..b (on the line through them when infinite
** is set) and its fraction t (may be null); the class. A segment with
** |b - a|^2 below 1e-18 has its foot at a. */
int project_point_on_segment(const vect3 *p, const vect3 *a, const vect3 *b, int infinite, vect3 *foot, double *t);
/* Squared distances and distances from p to the segment or line a..b; foot
** and t may be null. */
double point_segment_dist2(const vect3 *p, const vect3 *a, const vect3 *b, vect3 *foot);
double point_segment_dist2_param(const vect3 *p, const vect3 *a, const vect3 *b, vect3 *foot, double *t);
double point_line_dist2_param(const vect3 *p, const vect3 *a, const vect3 *b, vect3 *foot, double *t);
double point_segment_distance_pt(const vect3 *p, const vect3 *a, const vect3 *b, vect3 *foot);
double point_segment_distance(const vect3 *p, const vect3 *a, const vect3 *b);

/* The squared distance from p to the polyline pts[0..count-1]: *segment gets
** the 0-based start index of the closest segment (the earlier on ties) and
** *t the fraction on it. With extend set, a closest point clamped at the
** polyline's start or end moves onto the line of the end segment (t below 0
** or above 1). Fewer than two points: 0, segment 0, t 0. */
double point_polyline_dist2(const vect3 *p, const vect3 *pts, int count, int extend, int *segment, double *t);
/* Every local closest point of the polyline to p: the xar lists (ints and
** doubles, created or emptied) receive the 1-based segment number and the
** fraction on it, in polyline order; extend as above for the first and last
** entry. Returns the number of entries. */
int point_polyline_local_closest(const vect3 *p, const vect3 *pts, int count, int extend, int **segments,
                                 double **params);

/* The squared distance of the segments a0..a1 and b0..b1 with the fractions
** s, t and the points pa, pb where it is reached; parallel is 1 for
** segments within 1e-4 of parallel (closest points then in the middle of
** their overlap). Outputs may be null. */
double segment_segment_dist2(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1, double *s, double *t,
                             vect3 *pa, vect3 *pb, int *parallel);
double segment_segment_distance(const vect3 *a0, const vect3 *a1, const vect3 *b0, const vect3 *b1, double *s,
                                double *t, vect3 *pa, vect3 *pb, int *parallel);

/* In the plane: the squared distance from p to the segment a..b and its foot
** (two doubles each, x and y read). */
double closest_point_on_segment_2d(const double *p, const double *a, const double *b, double foot[2]);
double distance_to_segment_2d(const double *p, const double *a, const double *b, double foot[2]);

/* The distance of the lines p1 + s d1 and p2 + t d2. */
double line_line_distance(const vect3 *p1, const vect3 *d1, const vect3 *p2, const vect3 *d2);
/* The distance from q to the line through p along d: 0, or 3 when |d|^2 is
** below 1e-18 (*dist then |q - p|). */
int point_line_distance(const vect3 *d, const vect3 *p, const vect3 *q, double *dist);
/* The signed distance of q from the plane through p spanned by d1 and d2, or
** when they are parallel its distance from the line through p along d1. */
void point_plane_or_line_distance(const vect3 *d1, const vect3 *p, const vect3 *d2, const vect3 *q, double *dist);
/* In the plane: normalises d in place, then the distance from q to the line
** through p along it; 3 with d zeroed and no distance when |d| < 1e-9. */
int point_line_distance_2d(const double *q, const double *p, double d[2], double *dist);
/* |v|, or 1 for a null v. */
double vector_length_or_one(const vect3 *v);
/* Whether the segments p[0]..p[1] and q[0]..q[1] coincide end to end within
** tol: 1 in the same direction, -1 reversed, 0 not. */
int match_segment_ends(const vect3 *const p[2], const vect3 *const q[2], double tol);

VYR_END_C
