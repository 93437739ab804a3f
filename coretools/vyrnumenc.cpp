/*
 * Converts a double to four single-precision bytes and back through memcpy and byte swaps, and
 * builds compact scientific text from the digit string of qmo_ecvt. The byte routines use
 * little-endian as the middle form: host order is turned into it first, and the caller's big flag
 * adds one more swap. No state is kept between calls.
 */
#include "coretools/vyrnumenc.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmodtoa.h"

namespace {

enum { SCI_MIN_DIGITS = 7, SCI_MAX_DIGITS = 14, DROP_ZEROS_FROM = 3 };

void reverse4(unsigned char *b)
{
    unsigned char t = b[0];
    b[0] = b[3];
    b[3] = t;
    t = b[1];
    b[1] = b[2];
    b[2] = t;
}

/* Host order to little-endian and back. */
void hostToLittle(unsigned char *b)
{
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        reverse4(b);
    (void)b;
}

} // namespace

void real_to_float_bytes(double value, unsigned char *dst, int big)
try {
    float f = (float)value;
    memcpy(dst, &f, 4);
    hostToLittle(dst);
    if (big)
        reverse4(dst);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void float_bytes_to_real(const unsigned char *src, double *dst, int big)
try {
    unsigned char b[4];
    memcpy(b, src, 4);
    // Undoes the steps of real_to_float_bytes in reverse order; each swap is its own inverse, so
    // the same helpers serve both ways.
    if (big)
        reverse4(b);
    hostToLittle(b);
    float f;
    memcpy(&f, b, 4);
    *dst = f;
}
QMO_C_CATCH_VOID(qmoCrtConv)

int real_to_sci_text(double value, int digits, char letter, int point, int comma, char *dst)
try {
    char *d = dst;
    if (comma)
        *d++ = ',';
    if (!std::isfinite(value)) {
        strcpy(d, std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf");
        return 0;
    }
    // Also catches -0.0, so a zero never gets a minus sign.
    if (std::fabs(value) < 1e-14)
        value = 0.0;
    digits = digits < SCI_MIN_DIGITS ? SCI_MIN_DIGITS : digits > SCI_MAX_DIGITS ? SCI_MAX_DIGITS : digits;
    char buffer[SCI_MAX_DIGITS + 8];
    int decpt, negative;
    const char *text = qmo_ecvt(buffer, value, digits + 1, &decpt, &negative);
    if (negative)
        *d++ = '-';
    *d++ = text[0];
    const char *rest = text + 1;
    int n = (int)strlen(rest), kept = n;
    while (kept > 0 && rest[kept - 1] == '0')
        --kept;
    // With 7 digits 1.5 leaves "5000000": six zeros go, giving 1.5e0 for letter e. 1.23456 leaves
    // "2345600", whose two zeros stay.
    if (n - kept < DROP_ZEROS_FROM)
        kept = n;
    if (kept > 0 || point)
        *d++ = '.';
    memcpy(d, rest, (size_t)kept);
    d += kept;
    *d++ = letter;
    char exponent[16];
    // decpt counts the digits before the point: 1234.5 gives 4, hence exponent 3.
    snprintf(exponent, sizeof exponent, "%d", decpt - 1);
    strcpy(d, exponent);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int fpu_stack_top(void)
try {
#if defined(__x86_64__) || defined(__i386__)
    uint16_t status;
    __asm__ volatile("fnstsw %0" : "=m"(status));
    return status & 0x3800;
#else
    return 0;
#endif
}
QMO_C_CATCH(qmoCrtConv)
