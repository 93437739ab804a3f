/*
** Number texts of the text bodies: hand-made integers, exact and decimal reals.
*/
#include "modelfile/viznum.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "basictk/rtlcore/srcwrappers/qmoprintf.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

std::atomic<char> g_localePoint{'.'};

/* Writes the n digits of bits, most significant first. */
void hex_digits(char *s, uint64_t bits, int n)
{
    for (int i = n - 1; i >= 0; i--, bits >>= 4)
        s[i] = kHex[bits & 0xF];
}

/* The shortened form of the n digits s into out; minStart is the lowest index
** the run may begin at; keep > 0 writes that many digits unshortened. Gives
** the length. */
int shorten(const char *s, int n, int minStart, int keep, char *out)
{
    if (keep > 0) {
        memcpy(out, s, (size_t)keep);
        out[keep] = '\0';
        return keep;
    }
    const char c = s[n - 2], d = s[n - 1];
    int r = n - 2;
    while (r - 1 >= minStart && s[r - 1] == c)
        r--;
    int len = 0;
    auto copy = [&](int count) {
        memcpy(out, s, (size_t)count);
        len = count;
    };
    if (r <= n / 2 - 1) {
        if (c == '0') {
            copy(r);
        } else if (c == 'F') {
            if (r == 0 || s[r - 1] == 'F') {
                /* No digit can take the carry (a NaN pattern): all digits,
                ** which read back exactly. */
                copy(n);
            } else {
                copy(r);
                out[r - 1] = out[r - 1] == '9' ? 'A' : (char)(out[r - 1] + 1);
            }
        } else {
            copy(r);
            out[len++] = c;
            out[len++] = 'R';
        }
    } else if (d == c) {
        copy(r);
        if (c != '0') {
            out[len++] = c;
            out[len++] = 'R';
        }
    } else {
        copy(d == '0' ? n - 1 : n);
    }
    if (len == 0)
        out[len++] = '0';
    out[len] = '\0';
    return len;
}

/* The exact form of v, whose pattern U has 2 * sizeof(U) digits; minStart as
** for shorten. */
template <class T, class U> int format_exact(char *out, T v, int minStart)
{
    if (std::fabs(v) < T(1e-30)) {
        strcpy(out, "0");
        return 1;
    }
    if (v > T(1e30))
        v = T(1e30);
    else if (v < -T(1e30))
        v = -T(1e30);
    U bits;
    memcpy(&bits, &v, sizeof bits);
    constexpr int n = 2 * sizeof(U);
    char s[n];
    hex_digits(s, bits, n);
    /* A NaN keeps every digit: shortening could carry into the sign and
    ** turn it into a number. */
    return shorten(s, n, minStart, std::isnan(v) ? n : 0, out);
}

/* The n-digit pattern of text; false for decimal text. */
bool scan_digits(const char *text, int n, uint64_t *bits)
{
    uint64_t v = 0;
    int i = 0;
    if (text) {
        if (strchr(text, '.'))
            return false;
        unsigned prev = 0;
        for (const char *p = text; *p && i < n; p++) {
            if (*p == 'R') {
                for (; i < n; i++)
                    v = v << 4 | prev;
                break;
            }
            unsigned digit = (*p >= 'A' && *p <= 'F') ? (unsigned)(*p - 'A' + 10) : (unsigned)(*p & 0xF);
            v = v << 4 | digit;
            prev = digit;
            i++;
        }
    }
    for (; i < n; i++)
        v <<= 4;
    *bits = v;
    return true;
}

/* Trailing zeros after a point go; the point stays. */
int trim_zeros(char *out, int len)
{
    if (len <= 0 || !strchr(out, '.'))
        return len < 0 ? 0 : len;
    while (len > 0 && out[len - 1] == '0')
        len--;
    out[len] = '\0';
    return len;
}

} // namespace

int viz_format_int(char *out, int32_t v)
{
    /* Levels, field numbers and flags: most of what a header holds. */
    if (uint32_t(v) < 100) {
        if (v < 10) {
            out[0] = char('0' + v);
            out[1] = '\0';
            return 1;
        }
        out[0] = char('0' + v / 10);
        out[1] = char('0' + v % 10);
        out[2] = '\0';
        return 2;
    }
    char *p = out;
    uint32_t u;
    if (v < 0) {
        *p++ = '-';
        if (v <= -2000000000) {
            /* "2" and the nine digits of what lies beyond -2000000000. */
            *p++ = '2';
            u = (uint32_t)(-(v + 2000000000));
            for (int i = 8; i >= 0; i--, u /= 10)
                p[i] = (char)('0' + u % 10);
            p += 9;
            *p = '\0';
            return (int)(p - out);
        }
        u = (uint32_t)(-v);
    } else {
        u = (uint32_t)v;
    }
    char digits[10];
    int n = 0;
    do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    while (n)
        *p++ = digits[--n];
    *p = '\0';
    return (int)(p - out);
}

int viz_scan_int(const char *text, int32_t *out)
{
    if (!text)
        return 0;
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return 0;
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        v = v * 10 + (uint32_t)(*p - '0');
    *out = (int32_t)(negative ? 0u - v : v);
    return 1;
}

int viz_format_exact_double(char *out, double v) { return format_exact<double, uint64_t>(out, v, 1); }

int viz_format_exact_float(char *out, float v) { return format_exact<float, uint32_t>(out, v, 0); }

int viz_scan_exact_double(const char *text, double *out)
{
    uint64_t bits;
    if (!scan_digits(text, 16, &bits))
        return 0;
    memcpy(out, &bits, sizeof *out);
    return 1;
}

int viz_scan_exact_float(const char *text, float *out)
{
    uint64_t bits;
    if (!scan_digits(text, 8, &bits))
        return 0;
    uint32_t b = (uint32_t)bits;
    memcpy(out, &b, sizeof *out);
    return 1;
}

int viz_format_decimal_double(char *out, double v)
{
    if (std::fabs(v) < 1e-30)
        v = 0.0;
    /* Only the fixed form loses its trailing zeros: an exponent's are digits. */
    if (std::fabs(v) > 9.9e30)
        return std::max(qmo_snprintf(out, VIZ_NUM_TEXT_SIZE, "%e", v), 0);
    return trim_zeros(out, qmo_snprintf(out, VIZ_NUM_TEXT_SIZE, "%.15f", v));
}

int viz_format_decimal_float(char *out, float v)
{
    return trim_zeros(out, qmo_snprintf(out, VIZ_NUM_TEXT_SIZE, "%.15f", (double)v));
}

namespace {

locale_t c_numeric_locale()
{
    static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    return loc;
}

template <class T> int scan_decimal(const char *text, T *out, T (*convert)(const char *, char **, locale_t))
{
    if (!text || !c_numeric_locale())
        return 0;
    char *end = nullptr;
    T v = convert(text, &end, c_numeric_locale());
    if (end == text)
        return 0;
    *out = v;
    return 1;
}

} // namespace

int viz_scan_decimal_double(const char *text, double *out) { return scan_decimal<double>(text, out, strtod_l); }

int viz_scan_decimal_float(const char *text, float *out) { return scan_decimal<float>(text, out, strtof_l); }

void viz_setup_numeric_locale(void)
{
    const struct lconv *lc = localeconv();
    char point = lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
    g_localePoint.store(point, std::memory_order_relaxed);
}

char viz_numeric_locale_point(void) { return g_localePoint.load(std::memory_order_relaxed); }
