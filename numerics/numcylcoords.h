/*
** Cylindrical coordinates (r, theta, z) about the z axis of a frame, held in
** a vect3 in that order, with the first and second derivatives curve and
** surface evaluation needs. A frame is a transform whose columns are the
** axes X, Y, Z and whose translation is the origin T (null: the identity);
** world = T + x X + y Y + z Z. A point closer than 1e-9 to the axis lies on
** it. Every routine reads all its inputs before writing an output.
*/
#pragma once

#include "numerics/numvect.h"
#include "numerics/numxform.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* p (r, theta, z) and its rates dp and d2p turned into Cartesian values in
** place; d2p only together with dp. 26 when p is null, else 0. */
int cyl_to_cart_derivs(vect3 *p, vect3 *dp, vect3 *d2p);
/* A surface point p in cylindrical coordinates of the frame with its
** partial rates pu, pv and mixed rate puv (absent rates read as zero): each
** output that is not null receives the world point or the world partial
** derivative. */
void cyl_surface_to_frame(const vect3 *p, const vect3 *pu, const vect3 *pv, const vect3 *puv, const transform *frame,
                          vect3 *point_out, vect3 *du_out, vect3 *dv_out, vect3 *duv_out);

/* The world point of c (out may be null), theta first brought into
** [-pi, pi) when it lies beyond +-314.159; with dc and diff_out, diff_out
** receives the point of c + dc minus that point. */
void cyl_to_point(const transform *frame, const vect3 *c, const vect3 *dc, vect3 *out, vect3 *diff_out);
/* The cylindrical coordinates of the world point p (out may be null); with
** dp and diff_out, diff_out receives those of p + dp minus them. */
void point_to_cyl(const transform *frame, const vect3 *p, const vect3 *dp, vect3 *out, vect3 *diff_out);
/* The world point of c without reducing theta. */
void cyl_eval(const transform *frame, const vect3 *c, vect3 *out);
/* The world point of c and, when asked, the velocity from the rates dc and
** the acceleration from d2c (an absent dc reads as zero there). Nothing is
** written unless point_out is given. */
void cyl_eval_derivs(const transform *frame, const vect3 *c, const vect3 *dc, const vect3 *d2c, vect3 *point_out,
                     vect3 *vel_out, vect3 *acc_out);

/*
** Cylindrical coordinates and their partial rates from a local point P and
** its partial derivatives (each optional). c is in and out: computed from P
** unless given is set or P is absent; with continuous set, theta takes the
** branch within pi of the incoming theta, and the incoming theta on the
** axis. A rate whose vector is absent or whose keep flag is set is the
** caller's out value as it stands; keep_theta keeps only the caller's theta
** rate on the axis. On the axis a fallback flag takes the theta rate from
** P_uv and the other derivative when both derivatives are parallel in xy.
** The mixed rate needs both first rates, which are computed when out_uv is
** given even if their own outputs are null.
*/
void cyl_from_local(const vect3 *P, const vect3 *P_u, const vect3 *P_v, const vect3 *P_uv, int fallback_u,
                    int fallback_v, vect3 *c, int continuous, int given, vect3 *out_u, int keep_theta_u, int keep_u,
                    vect3 *out_v, int keep_theta_v, int keep_v, vect3 *out_uv, int keep_theta_uv);
/* The cylindrical coordinates of a world point mapped by the frame (world
** to local). */
void cyl_from_frame_point(const transform *frame, const vect3 *world, vect3 *c_out);
/* P and its derivatives mapped by the frame (world to local): c (r, theta,
** z) with the given theta, and the partial rates that are asked for. */
void cyl_derivs_in_frame(const vect3 *P, const vect3 *P_u, const vect3 *P_v, const vect3 *P_uv, const transform *frame,
                         double theta, vect3 *c_out, vect3 *out_u, vect3 *out_v, vect3 *out_uv);
void cyl_derivs_in_frame_fallback(const vect3 *P, const vect3 *P_u, const vect3 *P_v, const vect3 *P_uv,
                                  const transform *frame, double theta, vect3 *c_out, vect3 *out_u, vect3 *out_v,
                                  vect3 *out_uv, int fallback_u, int fallback_v);

VYR_END_C
