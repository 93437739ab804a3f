/*
** The curvature vector of a parametric curve from its first two
** derivatives, and the principal curvatures and directions of a parametric
** surface from its derivatives and unit normal. The curve routine's bound on
** a short first derivative follows the host switch "new_curv_vect", looked
** up by name once per process.
*/
#pragma once

#include "numerics/numvect.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* ((d1 x d2) x d1) / |d1|^4 into out (zero first): 0, or 26 when |d1|^2 is
** below 1e-18 (1e-8 with the switch off). */
int curve_curvature_vector(const vect3 *d1, const vect3 *d2, vect3 *out);
/* 1 when "new_curv_vect" is not bound or its function answers non-zero. A
** function bound after the first look-up is not seen. */
int new_curv_vect_enabled(void);
/*
** Principal curvatures of the surface with tangents d1 = (Su, Sv), second
** derivatives d2 = (Suu, Suv, Svv) and unit normal n, larger first, with
** distinct_out 1 for two roots and 0 for a double root. For two roots the
** coefficients (a1, b1, a2, b2) and the unit directions a Su + b Sv, when
** asked for, form a right-handed pair with n. 153 when the tangents are
** within about 0.08 degrees of parallel or shorter than their minimum
** lengths, 99 when the curvature equation has no real roots, 77 when a
** direction is undetermined, else 0.
*/
int surface_principal_curvatures(const vect3 d1[2], const vect3 d2[3], const vect3 *n, double tol, double min_su,
                                 double min_sv, double curv_out[2], int *distinct_out, double coeffs_out[4],
                                 vect3 dirs_out[2]);

VYR_END_C
