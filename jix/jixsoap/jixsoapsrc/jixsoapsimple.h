/*
** Simple values as the XML carries them: booleans "true"/"false", decimal
** integers and reals with "." as decimal point whatever the locale. A null
** text reads as the null form of its type (the value a null xany reads as).
*/
#pragma once

#include <climits>
#include <cstdint>

#include "platform/vyrexport.h"

constexpr unsigned char JIX_NULL_BOOL = 0x80;
constexpr int32_t JIX_NULL_INT = INT32_MIN;
constexpr double JIX_NULL_REAL = 1e126;

/* Room for any formatReal or formatInt text. */
constexpr int JIX_SIMPLE_TEXT_MAX = 32;

/* Each parser reads a null text (nullptr or XTEXT_NULL) as its kind's null
** value. parseBool: exactly "true" or "false". */
VYR_EXPORT bool parseBool(const char *text, unsigned char *out);
/* Base 10 after optional blanks and sign; at least one digit, whatever
** follows; out-of-range values saturate to the 32-bit range. */
VYR_EXPORT bool parseInt(const char *text, int32_t *out);
/* The whole text as a C-locale real (the empty text is 0.0); the text is not changed. */
VYR_EXPORT bool parseReal(const char *text, double *out);

/* "%.17g" with "." as point, into a buffer of JIX_SIMPLE_TEXT_MAX bytes. */
VYR_EXPORT void formatReal(double value, char *buffer);
/* "%d"; answers the length. */
VYR_EXPORT int formatInt(int32_t value, char *buffer);

/* The C library's decimal point as its formatter writes 0.5 now; reported
** only: the conversions above never depend on it. */
VYR_EXPORT bool detectDecimalPoint();
VYR_EXPORT char getDecimalPoint();

/* Load and exit rows (after the catalogue's): the decimal point's mutex. */
VYR_EXPORT void jix_soap_decimal_load();
VYR_EXPORT void jix_soap_decimal_exit();
