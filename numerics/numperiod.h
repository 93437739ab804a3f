/*
** Periodic adjustment, snapping and rounding: a periodic value (an angle, a
** parameter of a closed curve) brought by whole periods next to a reference,
** the side of a half-open window a boundary value belongs to, and doubles
** brought to integers or to a grid of powers of two with a fixed snap
** tolerance of 1e-13.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Moves *p by whole periods c into [a - c/2, a + c/2). A zero or negative
** period, or a NaN *p, leaves *p unchanged; a value too many periods away
** to be moved exactly becomes a. Always 0. */
int adjust_mod_period(double a, double *p, double c);
/* The same with the period 2 pi; the biased form takes the window 1e-13
** lower. */
int adjust_angle(double a, double *p);
int adjust_angle_biased(double a, double *p);
/* adjust_angle, then an angle closer than eps to the window's upper edge
** (upper set) or lower edge goes to the other edge. Always 0. */
int adjust_angle_w_snap_epsilon(double a, double *p, int upper, double eps);
/* x in [0, 2 pi); NaN for an infinite or NaN x. */
double angle_0_2pi(double x);
/* The ceiling, ignoring an excess below 1e-13 over an integer. */
double snap_ceil(double x);
/* The floor, rounding up when the next integer is closer than 1e-13. */
double snap_floor(double x);
/* ceil_to_int as a double. */
double ceil_as_double(double x);
/* x truncated toward zero within +-1234567890; NaN gives 0. */
int clamp_to_int(double x);
/* x rounded to the nearest int, halves away from zero; NaN gives 0 and
** values beyond int saturate. */
int nearest_int_half_away(double x);
/* x with its mantissa rounded to bits binary digits; with trace set, the
** rounded mantissa and bits minus the exponent go to the trace output. */
double quantize_mantissa(double x, int bits, int trace);
/* x rounded to the nearest multiple of 2^-bits; with trace set, that
** multiple's count goes to the trace output. */
double quantize_fixed_point(double x, int bits, int trace);

VYR_END_C
