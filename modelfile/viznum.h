/*
** Number texts of the model file's text bodies: integers written by hand
** (levels, field numbers, integer values), reals as decimal text or as the
** exact form (the IEEE-754 bit pattern in uppercase hexadecimal, shortened at
** its end), and the scans back.
**
** Exact form: magnitudes below 1e-30 are "0", above 1e30 clamped to 1e30.
** Of the 16 (8) digits, the run of the second-to-last digit c that ends there
** decides the end: starting at index 7 (3) or lower, the last digit goes, a
** run of 0 goes, a run of F goes and raises the digit before it, any other
** run is c followed by "R"; starting later, a last digit equal to c is
** treated as part of the run, any other is written (a last 0 dropped).
** Readers take digits from the most significant end, "R" repeats the
** previous digit to the end and missing digits are 0; a "." marks decimal.
**
** Decimal reals are written by the core's printf engine and read with the C
** locale's rules, so "." holds whatever the host locale.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

enum {
    /* Room for any number text these functions write, with its terminator:
    ** "%.15f" of the largest float is 55 characters. */
    VIZ_NUM_TEXT_SIZE = 64,
};

VYR_BEGIN_C

/* Decimal text of v into out; gives its length. -2000000000 and below are
** written "-2" and nine digits, so the most negative value needs no negation. */
int viz_format_int(char *out, int32_t v);
/* Optional blanks, an optional sign and decimal digits (wrapping in 32 bits);
** 1 when there was at least one digit. */
int viz_scan_int(const char *text, int32_t *out);

/* The exact forms into out; each gives the text's length. */
int viz_format_exact_double(char *out, double v);
int viz_format_exact_float(char *out, float v);
/* 1 with the value read; 0 for decimal text (a "."), out untouched. A null or
** empty text is 0.0. */
int viz_scan_exact_double(const char *text, double *out);
int viz_scan_exact_float(const char *text, float *out);

/* "%e" above a magnitude of 9.9e30, else "%.15f" with trailing zeros removed
** (the point stays); magnitudes below 1e-30 are written as 0. */
int viz_format_decimal_double(char *out, double v);
/* "%.15f" with trailing zeros removed. */
int viz_format_decimal_float(char *out, float v);

/* Decimal reals with "." whatever the host locale (the core's scan follows
** the locale); 1 when a number was read. */
int viz_scan_decimal_double(const char *text, double *out);
int viz_scan_decimal_float(const char *text, float *out);

/* Notes the host locale's decimal point. Texts are written and read with "."
** in every locale, so none needs its point replaced. */
void viz_setup_numeric_locale(void);
/* The decimal point noted, '.' until then. */
char viz_numeric_locale_point(void);

VYR_END_C
