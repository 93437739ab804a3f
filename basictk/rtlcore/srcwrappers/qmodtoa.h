/*
** Decimal digits of a double for the toolkit's printf engines: correctly
** rounded (ties to even on the exact binary value) for any count, with a
** floating-point fast path for short results and an exact big-integer path
** for long or borderline ones.
**
** Buffer contract: the caller supplies the digit buffer. Digits start at its
** second unit; the first unit is kept free for a carry out of the first
** digit, in which case the result pointer is the buffer itself. The buffer
** must hold the requested digits, one rounding digit, a NUL and the carry
** unit: count + 3 units in mode 'e', and k + count + 4 in mode 'f' where k
** is the value's decimal exponent (at most 308, so count + 312 always do);
** never fewer than 3.
** Counts are clamped to +-QMO_DTOA_MAX_COUNT; no double has a nonzero digit
** beyond that, and the clamp keeps every size computation inside an int.
**
** Documented behaviour that differs from the C library on purpose:
**   - mode 'f' rounding to no digit at all (e.g. 0.5 with 0 decimals)
**     rounds an exact half up: "1";
**   - mode 'f' of a value of 10^15 or more gives its exact integer digits
**     and count zero decimals, with no rounding.
**
** The only shared state is the table of powers of five, built once (by the
** run-time core set-up, or by the first conversion that needs it) and
** read-only afterwards. Everything else lives in the caller's frame and
** buffer, so conversions are reentrant.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

#define QMO_BIGNUM_LIMBS 24
#define QMO_DTOA_MAX_COUNT 1100

/* Unsigned integer of up to 1536 bits; limbs above `top` are zero. */
struct qmoBigNum {
    uint64_t limbs[QMO_BIGNUM_LIMBS]; /* least significant first */
    int top;                          /* index of the highest limb in use; 0 for zero */
};

VYR_BEGIN_C

/* Mode 'e': count significant digits; mode 'f': all digits down to count
** decimals; any other mode counts as 'e'. Returns k, the value being
** d1.d2d3... x 10^k; *result receives the NUL-terminated digits, *negative
** the sign bit (1 for -0.0). Zero gives k = 0 and zeros: count of them in
** mode 'e' (at least one), count + 1 in mode 'f'. A value that rounds to
** nothing gives "0". Callers deal with infinities and NaNs themselves; they
** give "0" and k = 0 here. */
VYR_EXPORT int qmoDtoaDigits(char *buffer, char **result, double value, int count, int *negative, int mode);

/* The same, writing 16-bit digit characters; counts and sizes in units. */
VYR_EXPORT int qmoDtoaDigitsW(char16_t *buffer, char16_t **result, double value, int count, int *negative, int mode);

/* count significant digits; *decpt = k + 1 (the value is 0.d1d2... x 10^decpt). */
VYR_EXPORT char *qmo_ecvt(char *buffer, double value, int count, int *decpt, int *negative);

/* *count decimals; *decpt = k + 1, or 1 - count when a nonzero value rounds
** to "0". On return *count is the number of digits, count + *decpt. */
VYR_EXPORT char *qmoFcvtDigits(char *buffer, double value, int *count, int *decpt, int *negative);

VYR_END_C

/* Fills the powers-of-five table. The run-time core set-up calls it once;
** it is idempotent and thread-safe, and conversions call it themselves if
** set-up has not run yet. */
void qmoDtoaBuildPow5Table();

/* 5^n for n in 1..325, building the table on first use. */
const qmoBigNum *qmoDtoaPow5(int n);

/* 10^(i - 308) for i in 0..616, each the correctly rounded double. */
extern const double qmoDtoaPow10Table[617];
