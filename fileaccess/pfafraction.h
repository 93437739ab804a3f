/*
** Decimal lengths written as fractions, with an optional split of the
** whole part into feet and inches, and small number-text checks.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum { FRAC_EXACT = 0, FRAC_DECIMAL = 26, FRAC_ROUNDED = 154 };

VYR_BEGIN_C

/* value as whole and numerator/denominator of den (reduced); sign may be
** null. FRAC_EXACT or FRAC_ROUNDED. */
VYR_EXPORT int split_fraction(double value, int den, int *whole, int *sign, int *num, int *den_out);
/* The whole part, split into feet and inches when divisor > 1; *remainder
** set when a suffix must follow. FRAC_EXACT. */
VYR_EXPORT int whole_part_text(int whole, int divisor, const wchar16 *separator, int *remainder, int mode,
                               wchar16 *out);
/* FRAC_EXACT, FRAC_ROUNDED, or FRAC_DECIMAL (value with "%lf") for den 0,
** a negative den or a value beyond the int range.
** Negative values lead with "-". */
VYR_EXPORT int decimal_to_fracstring(double value, int den, int divisor, const char *separator, const char *suffix,
                                     int mode, wchar16 *out);
/* Halvings that bring n down to 1 or less (0 for n <= 1). */
VYR_EXPORT int floor_log2(int n);
/* 1 for an optional "-" followed by decimal digits only (empty counts). */
VYR_EXPORT int is_integer_text(const wchar16 *text);

VYR_END_C
