/*
** Number encodings: a real as the four bytes of an IEEE 754 single in
** either byte order and back, a compact scientific notation, and the x87
** stack-top probe.
*/
#pragma once

#include "platform/vyrexport.h"

enum { SCI_TEXT_MAX = 24 /* the longest text real_to_sci_text writes, terminator included */ };

VYR_BEGIN_C

/* The value rounded to single precision; little-endian bytes, or
** big-endian when big is set. */
VYR_EXPORT void real_to_float_bytes(double value, unsigned char *dst, int big);
VYR_EXPORT void float_bytes_to_real(const unsigned char *src, double *dst, int big);
/* d.ddd<letter><exponent> with 7 to 14 digits after the first, trailing
** zeros dropped when there are three or more; point writes the '.' even
** with no digits after it, comma a leading ','. Magnitudes below 1e-14
** are 0. Infinities and NaNs are written as inf, -inf and nan. 0. */
VYR_EXPORT int real_to_sci_text(double value, int digits, char letter, int point, int comma, char *dst);
/* The x87 status word's stack-top field (bits 11 to 13, not shifted); 0
** where there is no x87. */
VYR_EXPORT int fpu_stack_top(void);

VYR_END_C
