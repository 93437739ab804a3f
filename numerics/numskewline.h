/*
** Points on two lines in space whose connecting vector makes given angles
** with the lines.
*/
#pragma once

#include "numerics/numvect.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* t[0], t[1] such that Q2 - Q1, with Qi = Pi + t[i-1] Di, makes the angle
** a1 with D1 and a2 with D2; the quadratic this reduces to is solved with
** tolerance tol. 0, or 30 when no such points are found. */
int skew_line_params(const vect3 *p1, const vect3 *d1, double a1, const vect3 *p2, const vect3 *d2, double a2,
                     double tol, double *t);

VYR_END_C
