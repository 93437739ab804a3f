#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapinit.h"

namespace {

thrMutex *g_pointMutex = nullptr;
char g_point = 0;

/* The C locale for strtod_l, made once; null only when newlocale fails. */
locale_t cLocale()
{
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    return c;
}

/* The powers of ten a double holds exactly. */
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/* [-]digits[.digits] of at most 19 digits making, point dropped, an
** integer of at most 2^53, with at most 22 of them past the point: the
** integer and the power of ten are exact doubles, so their one division
** rounds as strtod does. Most texts the writers write are of this form;
** false leaves the rest to the general path. */
bool parseShortDecimal(const char *text, double *out)
{
    const char *p = text + (*text == '-');
    const char *first = p;
    /* Past 19 digits m may wrap; such a text is refused by its count. */
    uint64_t m = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        m = m * 10 + (uint64_t)(*p - '0');
    ptrdiff_t digits = p - first, fraction = 0;
    if (*p == '.') {
        const char *point = ++p;
        for (; *p >= '0' && *p <= '9'; p++)
            m = m * 10 + (uint64_t)(*p - '0');
        fraction = p - point;
        digits += fraction;
    }
    if (*p || digits == 0 || digits > 19 || fraction > 22 || m > (1ull << 53))
        return false;
    double v = (double)m / kExactPowersOfTen[fraction];
    *out = *text == '-' ? -v : v;
    return true;
}

} // namespace

bool parseBool(const char *text, unsigned char *out)
{
    if (!text || text == XTEXT_NULL) {
        *out = JIX_NULL_BOOL;
        return true;
    }
    if (std::strcmp(text, "true") == 0)
        *out = 1;
    else if (std::strcmp(text, "false") == 0)
        *out = 0;
    else
        return false;
    return true;
}

bool parseInt(const char *text, int32_t *out)
{
    if (!text || text == XTEXT_NULL) {
        *out = JIX_NULL_INT;
        return true;
    }
    long v = 0;
    /* Plain decimal text (the writers' form) is read in line; blanks, a
    ** plus sign or more than 18 digits go to strtol. */
    const char *p = text + (*text == '-');
    const char *digits = p;
    int64_t magnitude = 0;
    while (*p >= '0' && *p <= '9' && p - digits < 18)
        magnitude = magnitude * 10 + (*p++ - '0');
    if (p > digits && !(*p >= '0' && *p <= '9')) {
        v = (long)(*text == '-' ? -magnitude : magnitude);
    } else {
        char *end = nullptr;
        v = std::strtol(text, &end, 10);
        if (end == text)
            return false;
    }
    /* The stored files were written where long is 32 bits wide. */
    if (v > INT32_MAX)
        v = INT32_MAX;
    else if (v < INT32_MIN)
        v = INT32_MIN;
    *out = (int32_t)v;
    return true;
}

bool parseReal(const char *text, double *out)
{
    if (!text || text == XTEXT_NULL) {
        *out = JIX_NULL_REAL;
        return true;
    }
    if (parseShortDecimal(text, out))
        return true;
    /* Plain decimal text is read by from_chars, which rounds as strtod
    ** does; anything else (blanks, a plus sign, hexadecimal, infinities,
    ** out of range, trailing text) is strtod's to answer. */
    const char *p = text + (*text == '-');
    if ((*p >= '0' && *p <= '9') || *p == '.') {
        const char *last = text + std::strlen(text);
        double v = 0;
        std::from_chars_result r = std::from_chars(text, last, v);
        if (r.ec == std::errc() && r.ptr == last) {
            *out = v;
            return true;
        }
    }
    locale_t c = cLocale();
    if (!c)
        return false;
    char *end = nullptr;
    double v = strtod_l(text, &end, c);
    if (*end)
        return false;
    *out = v;
    return true;
}

void formatReal(double value, char *buffer) { qmo_snprintf(buffer, JIX_SIMPLE_TEXT_MAX, "%.17g", value); }

int formatInt(int32_t value, char *buffer) { return qmo_snprintf(buffer, JIX_SIMPLE_TEXT_MAX, "%d", (int)value); }

bool detectDecimalPoint()
{
    thrMutexGuard hold(g_pointMutex);
    char text[16];
    std::snprintf(text, sizeof text, "%4.1f", 0.5);
    char point = std::strchr(text, ',') ? ',' : std::strchr(text, '.') ? '.' : g_point;
    bool changed = point != g_point;
    g_point = point;
    return changed;
}

char getDecimalPoint()
{
    if (!g_point)
        detectDecimalPoint();
    return g_point;
}

void jix_soap_decimal_load() { jix_soap_mutex_make(g_pointMutex); }

void jix_soap_decimal_exit() { jix_soap_mutex_free(g_pointMutex); }
