/*
** Decimal lengths as fractions (see pfafraction.h).
*/
#include "fileaccess/pfafraction.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "numerics/numtol.h"

namespace {

const char HOST_VERSION_FN[] = "is_cur_dwg_version_attr_629843";

// Null text appends nothing. The cast through unsigned char keeps a byte above 127 from being
// sign-extended into a wrong char16_t.
void appendAscii(std::u16string &out, const char *text)
{
    for (; text && *text; ++text)
        out += (char16_t)(unsigned char)*text;
}

void appendInt(std::u16string &out, int v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%d", v);
    appendAscii(out, buf);
}

// Writes without a bound, so the caller's buffer must hold the whole text plus the closing zero.
void store(const std::u16string &text, wchar16 *out)
{
    text.copy(out, text.size());
    out[text.size()] = 0;
}

/* The whole part's text; *rem set when a suffix must follow. */
std::u16string wholeText(int whole, int divisor, const std::u16string &separator, int *rem, int mode)
{
    std::u16string text;
    *rem = 0;
    // A zero whole part gives empty text with *rem 0, so the caller writes the fraction alone.
    if (whole == 0)
        return text;
    // Testing divisor first also keeps zero away from the division below.
    if (divisor <= 1 || whole < divisor) {
        appendInt(text, whole);
        *rem = 1;
        return text;
    }
    appendInt(text, whole / divisor);
    text += separator;
    // With divisor 12, 30 gives "2", the separator and "6" with *rem 1; 24 gives "2", the
    // separator and "0", or nothing after the separator in mode 1, and *rem stays 0.
    int inches = whole % divisor;
    if (inches > 0) {
        appendInt(text, inches);
        *rem = 1;
    } else if (mode != 1) {
        appendInt(text, 0);
    }
    return text;
}

/* The host's answer; unbound it is reported and counts as 1. Looked up by
** name until it is bound, then kept. */
int hostVersionAttr()
{
    using fn_t = int (*)(void);
    static fn_t fn = nullptr;
    if (!fn && vyr_is_bound(HOST_VERSION_FN))
        fn = (fn_t)vyr_call(HOST_VERSION_FN);
    if (!fn) {
        dbg_err_crash("decimal_to_fracstring", "%s() not bound", HOST_VERSION_FN);
        return 1;
    }
    return fn();
}

} // namespace

int split_fraction(double value, int den, int *whole, int *sign, int *num, int *den_out)
try {
    int s = value < 0 ? -1 : 1;
    double mag = std::fabs(value);
    // The negated comparison also catches NaN, for which every ordering test is false.
    if (!(mag < (double)INT_MAX) || den <= 0) {
        /* No whole part or numerator an int can hold. */
        if (whole)
            *whole = 0;
        if (sign)
            *sign = s;
        if (num)
            *num = 0;
        if (den_out)
            *den_out = den;
        return FRAC_ROUNDED;
    }
    double w = std::floor(mag);
    double rest = (mag - w) * den;
    // Halves round up on the magnitude: 2.3 in 16ths has rest 4.8, which becomes 5/16 and reports
    // FRAC_ROUNDED.
    double rounded = std::floor(rest + 0.5);
    int n = (int)rounded;
    int wi = (int)w;
    // Rounding can fill the fraction: 1.99 in 16ths has rest 15.84, rounded to 16, so the result
    // is 2 and 0/16.
    if (n == den) {
        ++wi;
        n = 0;
    }
    // 8/16 reduces to 1/2. A zero numerator has gcd den, so it becomes 0/1.
    int g = std::gcd(n, den);
    if (g > 1) {
        n /= g;
        den /= g;
    }
    // A value such as -0.5 has whole part 0, so its minus survives in *sign alone.
    if (whole)
        *whole = s * wi;
    if (sign)
        *sign = s;
    if (num)
        *num = n;
    if (den_out)
        *den_out = den;
    return doubles_nearly_equal(rest, rounded) ? FRAC_EXACT : FRAC_ROUNDED;
}
QMO_C_CATCH(qmoCrtConv)

int whole_part_text(int whole, int divisor, const wchar16 *separator, int *remainder, int mode, wchar16 *out)
try {
    int rem = 0;
    std::u16string text = wholeText(whole, divisor, separator ? separator : u"", &rem, mode);
    if (remainder)
        *remainder = rem;
    if (out)
        store(text, out);
    return FRAC_EXACT;
}
QMO_C_CATCH(qmoCrtConv)

int decimal_to_fracstring(double value, int den, int divisor, const char *separator, const char *suffix, int mode,
                          wchar16 *out)
try {
    if (!out)
        return FRAC_DECIMAL;
    if (den <= 0 || !(std::fabs(value) < (double)INT_MAX)) {
        vyr_swprintf(out, "%lf", value);
        return FRAC_DECIMAL;
    }
    int whole = 0, sign = 1, num = 0, d = 1;
    int result = split_fraction(value, den, &whole, &sign, &num, &d);
    int mag = whole < 0 ? -whole : whole;
    std::u16string text;
    int rem = 0;
    // Tested before the sign is written, so -0.01 in 16ths gives "0" and not "-0".
    if (mag == 0 && num == 0) {
        text = u"0";
        appendAscii(text, suffix);
        store(text, out);
        return result;
    }
    if (sign < 0)
        text += u'-';
    std::u16string sep;
    appendAscii(sep, separator);
    text += wholeText(mag, divisor, sep, &rem, mode);
    if (num > 0) {
        if (mag > 0) {
            if (mode == 1) {
                // With rem set the text ends in digits and needs the hyphen, as in 6-1/2.
                // Otherwise it ends in the separator, and the host decides; it is asked in that
                // case alone.
                if (rem || hostVersionAttr() == 0)
                    text += u'-';
            } else {
                text += u' ';
            }
        }
        appendInt(text, num);
        text += u'/';
        appendInt(text, d);
    }
    if (rem || num > 0)
        appendAscii(text, suffix);
    store(text, out);
    return result;
}
QMO_C_CATCH(qmoCrtConv)

int floor_log2(int n)
try {
    int k = 0;
    // 10 goes to 5, 2, 1: three halvings.
    while (n > 1) {
        n /= 2;
        ++k;
    }
    return k;
}
QMO_C_CATCH(qmoNullConv)

int is_integer_text(const wchar16 *text)
try {
    if (!text)
        return 0;
    if (*text == u'-')
        ++text;
    for (; *text; ++text)
        if (*text < u'0' || *text > u'9')
            return 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)
