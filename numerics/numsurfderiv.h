/*
** Derivatives of a parametric surface S(u, v) at a point along tangent
** directions and under a change of parameters (s, t) -> (u, v). Derivative
** sets are consecutive vect3s: the tangent pair (Su, Sv) and the second
** derivatives (Suu, Suv, Svv). The Jacobian is (u_s, u_t, v_s, v_t), the
** parameter second derivatives (u_ss, u_st, u_tt, v_ss, v_st, v_tt). The
** components of a vector in a tangent pair are those of its least-squares
** projection, by coords_in_basis, whose failure is passed on.
*/
#pragma once

#include "numerics/numvect.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The second derivative of S along the unit direction of dir: 0, 3 when dir
** is shorter than 1e-9, or the projection's code (out untouched). */
int second_deriv_along_direction(const vect3 pair[2], const vect3 second[3], const vect3 *dir, vect3 *out);
/* The unit parameter step along dir's components: the tangent and second
** derivative of S along it, each when asked for. 3 when the components are
** shorter than 1e-9 (dir normal to the tangent plane), or the projection's
** code. */
int tangent_and_second_deriv_along(const vect3 pair[2], const vect3 second[3], const vect3 *dir, vect3 *tangent,
                                   vect3 *out);
/* dir's components in pair a applied to pair b: 0 or the projection's code. */
int transfer_tangent_direction(const vect3 a[2], const vect3 b[2], const vect3 *dir, vect3 *out);
/* The tangents (S_s, S_t) and second derivatives (S_ss, S_st, S_tt) after
** the change of parameters, each when given; outputs may be the inputs. */
void reparam_surface_derivs(const double jac[4], const double second_params[6], const vect3 pair[2],
                            const vect3 second[3], vect3 out[2], vect3 out2[3]);

VYR_END_C
