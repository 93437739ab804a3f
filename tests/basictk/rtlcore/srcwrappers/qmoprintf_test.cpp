// The narrow printf engines: differential grid against glibc, the documented
// divergences, bounds, errors, positions, streams.
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmodtoa.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "tests/basictk/rtlcore/qmortlcore_testutil.h"
#include "tests/support/vyrtestdir.h"

/* The engine's own conversions (%S, %pf, %I64d, %D, '%hs' ...) are beyond the
** compiler's printf checker. */
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

namespace {

// Formats into a fixed buffer and also checks that the returned count equals strlen, so each test
// that calls it checks the length as well. The text must fit in 4095 bytes and hold no NUL, or
// that check fails.
std::string fmt(const char *format, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    int n = qmo_vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    EXPECT_EQ(n, (int)strlen(buf)) << format;
    return buf;
}

// Gives the C library's text for the same arguments, as the expected value beside fmt. The return
// value is not looked at, so text over 4095 bytes would be cut silently.
std::string ref(const char *format, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

/* Values the grid formats: specials by hand, the rest random. */
struct Grid {
    // The seed is fixed, so a failing value comes up again on the next run. Adding or removing a
    // draw shifts the values that follow it.
    std::mt19937_64 rng{20240611};
    // One draw in four takes a special value. The others first pick a bit length from 1 to 64 and
    // then fill it, so short numbers turn up as often as long ones. With a length of 4, for
    // example, the value is 0 to 15, and bit 16 of r decides the sign.
    int64_t Int()
    {
        static const int64_t nice[] = {0,     1,      -1,    7,         -42,       255,       256,      300,
                                       32767, -32768, 65535, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN};
        uint64_t r = rng();
        if (r % 4 == 0)
            return nice[(r >> 8) % (sizeof nice / sizeof nice[0])];
        int bits = 1 + (int)((r >> 8) % 64);
        uint64_t v = rng();
        // The length 64 is handled apart because shifting a 64-bit one by 64 is undefined.
        return (int64_t)(bits == 64 ? v : v & ((1ull << bits) - 1)) * ((r >> 16) & 1 ? -1 : 1);
    }
    // Mixes three sources: a quarter special values, a quarter scaled integers, and half raw bit
    // patterns, which reach the whole exponent range, infinities and NaN. It draws again until the
    // value is one that the engine and glibc are expected to print alike.
    double Double()
    {
        static const double nice[] = {0.5,    1.5,        2.5,   -3.5,      1.0,      100.0,    1e-5,
                                      0.0001, 123456.789, 1e20,  9.9999e5,  999999,   0.99995,  1e100,
                                      5e-324, DBL_MAX,    1e-30, 12345.678, INFINITY, -INFINITY};
        for (;;) {
            uint64_t r = rng();
            double v;
            if (r % 4 == 0) {
                v = nice[(r >> 8) % (sizeof nice / sizeof nice[0])];
            } else if (r % 4 == 1) {
                // Dropping 11 bits leaves a 53-bit integer, which a double holds exactly. The
                // scale runs from 2^-80 to 2^39, so the magnitude stays below 2^92 and many values
                // have both an integer part and a fraction.
                v = std::ldexp((double)(rng() >> 11), (int)((r >> 8) % 120) - 80) * ((r >> 20) & 1 ? -1 : 1);
            } else {
                uint64_t bits = rng();
                memcpy(&v, &bits, sizeof v);
            }
            /* Documented divergences, tested on their own: tiny values and NaN signs. */
            if (std::isnan(v) || (std::fabs(v) < 1e-30))
                continue;
            return v;
        }
    }
};

// The last string is 15 bytes long with multibyte characters, so a precision of 3 cuts inside the
// "ü" and shows that narrow %s counts bytes as glibc does. The grid picks an entry with % 5, so
// that number must follow the size of this table.
const char *const kStrings[] = {"", "a", "abc", "hello, world", "Grüße, 日本"};

} // namespace

class Printf : public RtlCoreEachSuite {};

// Builds each format from conversion, flags, width, precision and modifier, and runs it three
// times with fresh values through both engines. Combinations where the two differ on purpose are
// skipped here and have their expected text in DocumentedDivergences.
TEST_F(Printf, GridMatchesGlibc)
{
    Grid g;
    const char *flagSets[] = {"", "-", "+", " ", "#", "0", "-+", "+0", " 0", "#0", "-#", "+ #0", "- #0+"};
    const char *widths[] = {"", "1", "5", "12", "25"};
    const char *precs[] = {"", ".0", ".1", ".3", ".8", ".17", ".20"};
    const char *intMods[] = {"", "hh", "h", "l", "ll", "z"};
    int checked = 0;
    for (const char *conv = "diuoxXcseEfgG"; *conv; conv++) {
        const char c = *conv;
        const bool isInt = strchr("diuoxX", c), isFloat = strchr("eEfgG", c);
        for (const char *flags : flagSets) {
            /* Zero fill of strings, characters and non-finite values is a documented divergence. */
            if ((c == 'c' || c == 's') && strchr(flags, '0'))
                continue;
            for (const char *w : widths) {
                for (const char *pr : precs) {
                    if (c == 'c' && *pr)
                        continue;
                    for (const char *mod : intMods) {
                        // Modifiers are tried on integers only. The empty one has to stay first in
                        // intMods, because this break ends the loop for the other conversions
                        // after that single pass.
                        if (*mod && !isInt)
                            break;
                        std::string f = std::string("[%") + flags + w + pr + mod + c + "]";
                        for (int round = 0; round < 3; round++) {
                            std::string mine, theirs;
                            if (isInt) {
                                int64_t v = g.Int();
                                // Arguments of the hh and h forms travel as int after the default
                                // promotions, so the narrowing is left to the engine: 300 under
                                // %hhd has to print 44. The l, ll and z forms read a 64-bit
                                // argument.
                                if (!*mod || !strcmp(mod, "hh") || !strcmp(mod, "h")) {
                                    mine = fmt(f.c_str(), (int)v);
                                    theirs = ref(f.c_str(), (int)v);
                                } else {
                                    mine = fmt(f.c_str(), (long long)v);
                                    theirs = ref(f.c_str(), (long long)v);
                                }
                            } else if (isFloat) {
                                double v = g.Double();
                                // With a zero flag the engine prints infinity as "00inf" for %05f,
                                // while glibc fills with spaces.
                                if (std::isinf(v) && strchr(flags, '0'))
                                    continue;
                                // In this range a double can still carry a fraction, as 1e15 + 0.5
                                // does, which glibc prints and the engine drops. From 2^53 on each
                                // double is an integer, so the two agree again.
                                if ((c == 'f') && std::fabs(v) >= 1e15 && std::fabs(v) < 0x1p53)
                                    continue; /* documented: no fraction digits at 1e15 and above */
                                if (c == 'f' && !strcmp(pr, ".0") && std::fabs(v) == 0.5)
                                    continue; /* documented: an exact half rounding to nothing goes up */
                                mine = fmt(f.c_str(), v);
                                theirs = ref(f.c_str(), v);
                            } else if (c == 'c') {
                                // Gives 32 to 126, the printable ASCII characters. A zero would
                                // end the text early and break the length check in fmt.
                                int v = 32 + (int)(g.rng() % 95);
                                mine = fmt(f.c_str(), v);
                                theirs = ref(f.c_str(), v);
                            } else {
                                const char *v = kStrings[g.rng() % 5];
                                mine = fmt(f.c_str(), v);
                                theirs = ref(f.c_str(), v);
                            }
                            // Stops the test at the first mismatch instead of reporting thousands
                            // that share one cause.
                            ASSERT_EQ(mine, theirs) << "format " << f;
                            checked++;
                        }
                    }
                }
            }
        }
    }
    // The integer conversions alone make 6 * 13 * 5 * 7 * 6 * 3 = 49140 comparisons, so this floor
    // fails only when a change to the skips drops most of the grid.
    EXPECT_GT(checked, 10000);
}

TEST_F(Printf, BoundedOutputMatchesGlibcTruncationAndLength)
{
    Grid g;
    const char *formats[] = {"%d|%s|%.3f", "%-8x:%+.2e", "%5.1f%%%s"};
    for (int i = 0; i < 300; i++) {
        const char *f = formats[i % 3];
        // Sizes run from 0 to 23, below the 32 bytes of the buffers, so there is always a tail
        // that must stay untouched.
        size_t size = g.rng() % 24;
        int iv = (int)g.Int();
        double dv = g.Double();
        if (std::isinf(dv))
            dv = 1.25;
        char mine[32], theirs[32];
        memset(mine, 'Z', sizeof mine);
        memset(theirs, 'Z', sizeof theirs);
        int a, b;
        if (i % 3 == 0) {
            a = qmo_snprintf(mine, size, f, iv, "text", dv);
            b = snprintf(theirs, size, f, iv, "text", dv);
        } else if (i % 3 == 1) {
            a = qmo_snprintf(mine, size, f, iv, dv);
            b = snprintf(theirs, size, f, iv, dv);
        } else {
            a = qmo_snprintf(mine, size, f, dv, "tail");
            b = snprintf(theirs, size, f, dv, "tail");
        }
        ASSERT_EQ(a, b) << f;
        // Compares the whole arrays and not just the strings. The 'Z' fill makes a missing NUL or
        // a byte written at or past size show up as a difference.
        ASSERT_EQ(0, memcmp(mine, theirs, sizeof mine)) << f << " size " << size;
    }
}

TEST_F(Printf, SizeZeroWritesNothingAndReturnsTheLength)
{
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    // Four bytes hold three digits and the NUL, while the result is the full length of 5, as for
    // the C library's snprintf.
    EXPECT_EQ(qmo_snprintf(buf, 4, "%d", 12345), 5);
    EXPECT_STREQ(buf, "123");
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(qmo_snprintf(buf, 0, "%s-%d", "abc", 42), 6);
    EXPECT_EQ(buf[0], 'Z');
    // 0.10000000000000001 has 17 digits after "0.", which makes 19. A null buffer is accepted
    // together with size 0.
    EXPECT_EQ(qmo_snprintf(nullptr, 0, "%.17g", 0.1), 19) << "the length alone";
    // One byte has room for the NUL only.
    EXPECT_EQ(qmo_snprintf(buf, 1, "abc"), 3);
    EXPECT_STREQ(buf, "");
}

/* Where the engine differs from the C library on purpose. */
TEST_F(Printf, DocumentedDivergences)
{
    struct Case {
        std::string got, want;
    };
    // The fmt calls run while this table is built, so their length checks report before the loop
    // starts. Narrowed integers keep their low bits: 70000 as 16 bits is 70000 - 65536 = 4464, 300
    // as 8 bits is 44, and 40000 as a signed 16-bit value is -25536.
    const Case cases[] = {
        {fmt("%.f", 1.5), "1.500000"}, /* a bare point leaves the precision unset */
        {fmt("%.d", 0), "0"},
        {fmt("%.s", "abc"), "abc"},
        {fmt("%.0f", 0.5), "1"}, /* an exact half rounding to no digit goes up */
        {fmt("%.0f", -0.5), "-1"},
        {fmt("%.0f", 2.5), "2"},
        {fmt("%.0f", 3.5), "4"},
        {fmt("%f", 1e-31), "0.000000"}, /* below 1e-30: +0, sign lost */
        {fmt("%f", -1e-31), "0.000000"},
        {fmt("%f", -0.0), "0.000000"},
        {fmt("%e", 1e-31), "0.000000e+00"},
        {fmt("%g", -1e-40), "0"},
        {fmt("%+f", -1e-31), "+0.000000"},
        {fmt("%f", 1e15 + 0.5), "1000000000000000.000000"}, /* no fraction digits from 1e15 on */
        {fmt("%5.1f", INFINITY), "  inf"},
        {fmt("%E", NAN), "NAN"},
        {fmt("%f", -NAN), "nan"}, /* NaN prints no sign of its own */
        {fmt("%+f", NAN), "+nan"},
        {fmt("%05f", INFINITY), "00inf"}, /* zero fill applies to every class */
        {fmt("%05f", -INFINITY), "-0inf"},
        {fmt("%05s", "ab"), "000ab"},
        {fmt("%03c", 'x'), "00x"},
        {fmt("%p", (void *)nullptr), "0x0"},
        {fmt("%p", (void *)0x7f00deadbeef), "0x7f00deadbeef"},
        {fmt("%s", (char *)nullptr), "(null)"},
        {fmt("%.2s", (char *)nullptr), "(null)"},
        {fmt("%6.-3d", 5), "005   "},     /* '-' after the point: left-justify */
        {fmt("%.+3d", 5), "5"},           /* '+' after the point: no precision */
        {fmt("%hs", "narrow"), "narrow"}, /* the conversion's class wins */
        {fmt("%D|%O", 123456789012L, 8L), "123456789012|10"},
        {fmt("%I64d|%I32d|%I16d|%I8d", (long long)-5000000000, -7, 70000, 300), "-5000000000|-7|4464|44"},
        {fmt("%Ld|%jd|%lld", 1LL << 40, (intmax_t) - (1LL << 41), 3LL), "1099511627776|-2199023255552|3"},
        {fmt("%hhd|%hhu|%hd", 300, -1, 40000), "44|255|-25536"},
        {fmt("%zd|%zu|%td", (ssize_t)-1, (size_t)1 << 40, (ptrdiff_t)-9), "-1|1099511627776|-9"},
        {fmt("%Id|%ld", 77, -1L), "77|-1"},
        {fmt("%Lf", 1.25L), "1.250000"}, /* long double, formatted through double */
        {fmt("%#x|%#o|%#o|%.0d|%+u", 0, 8, 0, 0, 5), "0|010|0||5"},
        {fmt("%-05d|%05d|%.3d", 42, -42, -5), "42   |-0042|-005"},
        {fmt("%%|%c%c", 'a', 'b'), "%|ab"},
        {fmt("%#.0o", 0), "0"},
        {fmt("%#g|%g|%g|%G", 1.5, 0.0001, 0.00001, 1e20), "1.50000|0.0001|1e-05|1E+20"},
        {fmt("%e", 12345.678), "1.234568e+04"},
        {fmt("%.0e|%#.0e|%#.0f", 2.5, 2.5, 3.0), "2e+00|2.e+00|3."},
        {fmt("%.3e|%.3e", 1e308, 1.5e-30), "1.000e+308|1.500e-30"},
        {fmt("%pf", "a\\b|c/d"), "a/b/c/d"},
        {fmt("%pd", "dir\\file"), "dir/file"},
        {fmt("%10pf|", "a\\b"), "       a/b|"},
        {fmt("%pf|", (char *)nullptr), "|"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
}

/* The engine prints every finite value below 1e-30 in magnitude, -0.0 and
** subnormals included, as the C library prints +0.0 (the sign is dropped);
** from 1e-30 on, negative values keep their sign and digits as in the C
** library. Checked across the float conversions, widths, precisions and flags. */
TEST_F(Printf, TinyValuesAndSignedZeroAgainstGlibc)
{
    // These are the doubles directly below and above 1e-30, so a limit that is off by a single
    // step fails.
    const double under = std::nextafter(1e-30, 0.0), over = std::nextafter(1e-30, 1.0);
    const double belowLimit[] = {-0.0,     0.0,     -1.5e-300, 1.5e-300,  -DBL_TRUE_MIN, DBL_TRUE_MIN,
                                 -DBL_MIN, -4e-320, -1e-31,    -9.99e-31, -under,        under};
    // The limit itself belongs to this group: 1e-30 must print its digits, and -1e-30 its sign as
    // well.
    const double fromLimit[] = {-1e-30, 1e-30, -over, -1.0000001e-30, -1.5e-30, -1e-29, -3.25e-20};
    const char *formats[] = {"%9g",   "%12.5e", "%f",    "%e",    "%g",     "%G",        "%E",      "%.0f",  "%.0e",
                             "%+g",   "% g",    "%+e",   "% .3f", "%-12g|", "%-+10.2e|", "%012.3e", "%012g", "%#g",
                             "%#.0f", "%#.0e",  "%.17g", "%.40e", "%.40f",  "%+012.4f",  "%.35g"};
    for (const char *f : formats) {
        for (double v : belowLimit) {
            char buf[256];
            qmo_snprintf(buf, sizeof buf, f, v);
            // The expected text is that of +0.0 under the same format, so flags and widths still
            // apply: %+g has to give "+0". The message shows the value in hexadecimal, because
            // nearby values can look the same in short decimal form.
            EXPECT_EQ(std::string(buf), ref(f, 0.0)) << f << " of " << ref("%a", v);
        }
        for (double v : fromLimit) {
            char buf[256];
            qmo_snprintf(buf, sizeof buf, f, v);
            EXPECT_EQ(std::string(buf), ref(f, v)) << f << " of " << ref("%a", v);
        }
    }
}

// Without strict mode a bad specification is no error for the caller. Output ends after the last
// complete directive, and the result is the count up to there.
TEST_F(Printf, InvalidSpecificationsEndTheOutput)
{
    char buf[64];
    memset(buf, 'Z', sizeof buf);
    // The literal text in front of the bad specification is dropped with it, so the result is 0
    // and not 3.
    EXPECT_EQ(qmo_snprintf(buf, sizeof buf, "abc%"), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(qmo_snprintf(buf, sizeof buf, "abc%q"), 0);
    EXPECT_STREQ(buf, "");
    // The "7" stays because its directive was complete, but the '-' after it belongs to the failed
    // step and is lost.
    EXPECT_EQ(qmo_snprintf(buf, sizeof buf, "%d-%q tail", 7), 1);
    EXPECT_STREQ(buf, "7");
    // These four break the order of the parts: a width before a second '%', a flag after the
    // width, a position after a flag, and two modifiers in a row.
    EXPECT_EQ(qmo_snprintf(buf, sizeof buf, "x%5%"), 0);
    EXPECT_EQ(qmo_snprintf(buf, sizeof buf, "%*-d", 3, 1), 0);
    EXPECT_EQ(qmo_snprintf(buf, sizeof buf, "%-1$d", 3), 0);
    EXPECT_EQ(qmo_snprintf(buf, sizeof buf, "%hhld", 3), 0) << "one modifier only";
    // A blank after the point is refused, although '-' and '+' are accepted in that place.
    EXPECT_EQ(fmt("%. d", 1), "");
    EXPECT_EQ(fmt("%5$"), "");
}

TEST_F(Printf, PositionsAndStars)
{
    EXPECT_EQ(fmt("%2$s %1$s", "a", "b"), "b a");
    // A directive without a position takes the next argument in plain order, and the positional
    // one before it does not move that order: %d still gets argument 1.
    EXPECT_EQ(fmt("%2$d %d", 1, 2), "2 1");
    EXPECT_EQ(fmt("%1$*2$d", 7, 3), "  7");
    // A negative width from an argument means left-justify, so -4 gives "2" and three blanks.
    EXPECT_EQ(fmt("%*d|%-*d|%.*f", 4, 1, -4, 2, 2, 3.14159), "   1|2   |3.14");
    // A negative precision from an argument counts as not given, so -3 leaves the 5 as it is.
    EXPECT_EQ(fmt("%*d|%.*d", INT_MIN, 1, -3, 5), "1|5") << "a width of 2^31 wraps to 0 in 16 bits";
    EXPECT_EQ(fmt("%40000d|", 1), "1|") << "a 16-bit width of 40000 is negative: no fill";
    EXPECT_EQ(fmt("%65541d|", 1), "    1|") << "65541 keeps its low 16 bits: 5";
    EXPECT_EQ(fmt("%3$s-%1$s-%2$s-%1$s", "x", "y", "z"), "z-x-y-x");
    EXPECT_EQ(fmt("%2$.*1$f", 2, 2.71828), "2.72");
    EXPECT_EQ(fmt("%1$d %1$x %1$o", 64), "64 40 100");
    /* Plain directives printed at once still leave their arguments to later positions. */
    EXPECT_EQ(fmt("%s %1$s|%i %2$x", "a", 255), "a a|255 ff");
    EXPECT_EQ(fmt("%d %s %2$s %3$s", 1, "two", "three"), "1 two two three");
    // A va_list can only be walked in order, and the types of arguments 1 and 2 come from the
    // later directives. The first directive therefore has to wait for them, yet its text must
    // still come out first.
    EXPECT_EQ(fmt("%3$s %s %d %s", "one", 2, "three"), "three one 2 three");
    /* glibc agrees wherever every directive has a position. */
    EXPECT_EQ(fmt("%3$*2$.*1$f|%4$s", 3, 10, 1.5, "e"), ref("%3$*2$.*1$f|%4$s", 3, 10, 1.5, "e"));

    /* More pending directives and arguments than the frame holds. */
    std::string f = "%20$d";
    // Position 20 comes first, so that directive has to wait until the ones after it have named
    // the types of arguments 1 to 19.
    for (int i = 1; i < 20; i++)
        f += " %" + std::to_string(i) + "$d";
    EXPECT_EQ(fmt(f.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20),
              "20 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19");
    std::string seq;
    for (int i = 0; i < 40; i++)
        seq += "%d,";
    std::string want;
    for (int i = 0; i < 40; i++)
        want += std::to_string(i) + ",";
    EXPECT_EQ(fmt(seq.c_str(), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                  25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39),
              want);
}

TEST_F(Printf, PositionsBeyondTheLimitFailCleanly)
{
    // As with other bad specifications, the literal "a" in front is lost too.
    EXPECT_EQ(fmt("a%5000$d", 1), "");
    EXPECT_EQ(fmt("a%*5000$d", 1), "");
    // The position is one more than INT_MAX, so the parser has to notice the overflow while it
    // reads the digits. The "1" printed before it stays.
    EXPECT_EQ(fmt("%d %2147483648$d", 1, 2), "1");
    /* A position reused with another class prints nothing rather than
    ** reading an integer as a pointer. */
    EXPECT_EQ(fmt("%1$d %1$s|", 7), "7 |");
}

TEST_F(Printf, CountDirective)
{
    int n = -1;
    signed char hh = -1;
    long long ll = -1;
    short h = -1;
    // Each count covers the output so far: 3 after "abc", 8 after the field of width 5, and 9
    // after the bar. The variables start at -1, with all bits set, so a store narrower than the
    // variable would leave a wrong value behind.
    EXPECT_EQ(fmt("abc%n%5d%hhn|%lln%hn", &n, 1, &hh, &ll, &h), "abc    1|");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(hh, 8);
    EXPECT_EQ(ll, 9);
    EXPECT_EQ(h, 9);
    long l = -1;
    EXPECT_EQ(fmt("%20s%ln", "", &l), std::string(20, ' '));
    EXPECT_EQ(l, 20);
}

TEST_F(Printf, LargePrecisionsMatchGlibc)
{
    const double values[] = {1.0, 0.1, 1e-25, 3.0517578125e-05, 123456.789, DBL_MAX, -2.5};
    for (double v : values) {
        // The precisions go far past the 17 digits that identify a double. glibc prints the exact
        // binary value, so every further digit has to be right as well.
        for (const char *f : {"%.600f", "%.1200f", "%.2000e", "%#.1500g", "%.800g", "%1300.1100f", "%-.120e"}) {
            std::vector<char> mine(40000), theirs(40000);
            int a = qmo_snprintf(mine.data(), mine.size(), f, v);
            int b = snprintf(theirs.data(), theirs.size(), f, v);
            ASSERT_EQ(a, b) << f << " " << v;
            ASSERT_STREQ(mine.data(), theirs.data()) << f << " " << v;
        }
    }
    // 32767 is the largest precision a signed 16-bit field can hold. One digit, the point and
    // 32767 zeros make 32769.
    EXPECT_EQ(qmo_snprintf(nullptr, 0, "%.32767f", 1.0), 32769);
}

TEST_F(Printf, SeventeenDigitsRoundTripAndMatchGlibc)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 100000; i++) {
        uint64_t bits = rng();
        double v;
        memcpy(&v, &bits, sizeof v);
        // Values below 1e-30 print as zero and could not be read back. A little over half of the
        // random patterns pass this filter.
        if (!std::isfinite(v) || std::fabs(v) < 1e-30)
            continue;
        // The longest text has 24 characters, for example -1.2345678901234567e+308.
        char mine[40], theirs[40];
        qmo_snprintf(mine, sizeof mine, "%.17g", v);
        snprintf(theirs, sizeof theirs, "%.17g", v);
        ASSERT_STREQ(mine, theirs);
        // Seventeen significant digits identify a double uniquely, so reading the text back must
        // give the same value.
        ASSERT_EQ(strtod(mine, nullptr), v) << mine;
    }
}

/* %e and %g take their digits from the generator's significant-digit mode;
** whatever path produces them, the text must be the generator's. */
TEST_F(Printf, SignificantDigitsAgreeWithTheGenerator)
{
    std::mt19937_64 rng(11);
    std::vector<double> values = {0.125,         2.5, 0.375,   1.5, 1e23,  9.5,   0.5,  1e-30, 5e15 + 0.5,
                                  123456789.125, 0.1, DBL_MAX, 1.0, 999.5, 2.675, 1e22, 8.5e-6};
    for (int i = 0; i < 40; i++)
        values.push_back(std::ldexp(1.0, i - 20) * 3); /* short binary fractions: exact ties at some count */
    for (int i = 0; i < 5000; i++) {
        uint64_t bits = rng();
        double v;
        memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v) && std::fabs(v) >= 1e-30)
            values.push_back(v);
        // Adds a 24-bit integer scaled by 2^-30 to 2^29, plus one half. Such short binary values
        // can lie exactly between two decimals, where rounding mistakes show.
        values.push_back(std::ldexp((double)(rng() >> 40), (int)(rng() % 60) - 30) + 0.5);
    }
    for (double v : values) {
        // Tries each precision from 0 to 20, then 27, 34 and 41.
        for (int prec = 0; prec < 42; prec += (prec < 20 ? 1 : 7)) {
            char buf[64], digits[64];
            int decpt, neg;
            // %e shows one digit in front of the point, so a precision of prec needs prec + 1
            // significant digits.
            char *d = qmo_ecvt(digits, v, prec + 1, &decpt, &neg);
            char want[80];
            // Puts the expected text together from the raw digits. For 999.5 with precision 3
            // these are "9995" with decpt 3, which becomes 9.995e+02, since one digit moves in
            // front of the point and the exponent is decpt - 1.
            snprintf(want, sizeof want, "%s%c%s%se%+03d", neg ? "-" : "", d[0], prec ? "." : "", d + 1, decpt - 1);
            qmo_snprintf(buf, sizeof buf, "%.*e", prec, v);
            ASSERT_STREQ(buf, want) << v << " prec " << prec;
        }
    }
}

TEST_F(Printf, NonAsciiText)
{
    // Widths count bytes and not characters: "日本" takes 6 bytes, so a width of 12 adds 6 blanks,
    // and "ä" takes 2 and gets 10.
    EXPECT_EQ(fmt("%s|%12s|%-12s|", "Grüße", "日本", "ä"), "Grüße|      日本|ä          |");
    EXPECT_EQ(fmt("%S", u"Grüße 日本 😀"), "Grüße 日本 😀");
    EXPECT_EQ(fmt("%ls|%ws", u"é", u"ß"), "é|ß");
    // For wide text the precision limits the UTF-8 bytes written. Four bytes have room for one
    // character of three, and the fourth byte stays unused.
    EXPECT_EQ(fmt("%.4S|", u"日本"), "日|") << "no character is split";
    EXPECT_EQ(fmt("%.3S|%.2S|", u"日本", u"日本"), "日||");
    EXPECT_EQ(fmt("%8S|", u"日本"), "  日本|");
    EXPECT_EQ(fmt("%C%lc%wc", u'é', u'日', u'x'), "é日x");
    EXPECT_EQ(fmt("%C|", 0xD800), "|") << "a lone surrogate is no character";
    EXPECT_EQ(fmt("%S|", (char16_t *)nullptr), "(null)|");
    EXPECT_EQ(fmt("%S|", u"a\xD800z"), "a|") << "text before an invalid unit";
    EXPECT_EQ(fmt("ünï%sçødé", "-"), "ünï-çødé");
    // The expected literal is in two pieces because "\xff1" would be read as one longer escape.
    EXPECT_EQ(fmt("bad\xff%d\xc3", 1), "bad\xff"
                                       "1\xc3")
        << "invalid bytes are copied as they are";
    /* Long wide text converts beyond the work buffer. */
    std::u16string w(3000, u'é');
    std::string want;
    for (int i = 0; i < 3000; i++)
        want += "é";
    std::vector<char> out(8000);
    // Each "é" becomes two bytes, so 3000 characters give 6000.
    EXPECT_EQ(qmo_snprintf(out.data(), out.size(), "%S", w.c_str()), 6000);
    EXPECT_EQ(std::string(out.data()), want);
    // The odd limit of 1001 bytes holds 500 whole characters, which is 1000 bytes.
    EXPECT_EQ(qmo_snprintf(out.data(), out.size(), "%.1001S", w.c_str()), 1000);
    EXPECT_EQ(std::string(out.data()), want.substr(0, 1000));
}

TEST_F(Printf, PercentPAndPathsStayApart)
{
    EXPECT_EQ(fmt("%pd", "x/y\\z"), "x/y/z") << "a 'p' followed by 'd' is always a path";
    std::string longPath(600, '\\');
    // Path text is cut at 511 bytes, and each backslash that is kept becomes a slash.
    EXPECT_EQ(fmt("%pf", longPath.c_str()), std::string(511, '/'));
    // 506 bytes and the first character of three make 509. The second would reach 512, so it is
    // left out whole.
    std::string mb(506, 'a');
    mb += "日本";
    EXPECT_EQ(fmt("%pf", mb.c_str()), std::string(506, 'a') + "日")
        << "a character that would pass 511 bytes ends the copy";
}

TEST_F(Printf, OverlapWithTheOutputBufferAbortsUnlessTheHookCancels)
{
    // A lambda without captures is needed to convert to a plain function pointer, so the text it
    // records has to be static.
    static std::string seen;
    qmoSetAbortHook([](const char *m, const char *file, int line) {
        seen = std::string(m) + "|" + file + "|" + std::to_string(line);
        return 0;
    });
    char buf[32] = "name";
    // Source and destination start at the same byte here, so the copy changes nothing before
    // ".txt" is added.
    EXPECT_EQ(qmo_sprintf(buf, "%s.txt", buf), 8) << "appending in place is allowed";
    EXPECT_STREQ(buf, "name.txt");
    EXPECT_EQ(seen, "");
    // Now the 'x' is written first, which overwrites the start of the argument and leaves the
    // destination one byte inside the source. The hook returns 0, so the call comes back and the
    // process goes on.
    EXPECT_EQ(qmo_sprintf(buf, "x%s", buf), 2);
    EXPECT_STREQ(buf, "xx");
    // The comparison covers the file name and the line number given to the hook, so a change to
    // either one fails here.
    EXPECT_EQ(seen, "qmo_vsnprintf: I/O buffers overlapping is not allowed|qmoprintf|1818");
    // The hook is process-wide state and has to be removed before other tests run.
    qmoSetAbortHook(nullptr);
}

TEST_F(Printf, OverlapAbortsWithoutStrictMode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child is expected to end with code 1 inside the call; if the call returned, exit(0)
    // would fail the test. Death tests match only standard error, so descriptor 1 is pointed at it
    // to catch a message sent to either. Flushing first keeps earlier buffered output out of the
    // match.
    EXPECT_EXIT(
        {
            unsetenv("QMO_USE_STRICT_PRINTF");
            fflush(stdout);
            dup2(2, 1);
            char buf[16] = "a";
            qmo_sprintf(buf, "x%s", buf);
            fprintf(stderr, "returned\n");
            exit(0);
        },
        ::testing::ExitedWithCode(1), "qmo_vsnprintf: I/O buffers overlapping is not allowed");
}

TEST_F(Printf, StrictModeAbortsOnFormatErrors)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *format;
        const char *message;
    };
    // Without strict mode such formats give shortened text or, for %hs, normal output. In the last
    // row argument 1 is already known to be a string when it is asked for as a width.
    const Case cases[] = {
        {"%hs", "qmo_vsnprintf: invalid modifier and specifier combination"},
        {"%q", "qmo_vsnprintf: invalid format specification"},
        {"a\xff", "qmo_vsnprintf: invalid multibyte character sequence"},
        {"%1$d %1$s", "qmo_vsnprintf: redefinition of specifier"},
        {"%1$s%2$*1$d", "qmo_vsnprintf: incorrect type of argument for variable width or precision"},
    };
    for (const Case &c : cases) {
        // The variable is set in the child only, so the parent's environment stays unchanged for
        // later tests.
        EXPECT_EXIT(
            {
                setenv("QMO_USE_STRICT_PRINTF", "", 1);
                fflush(stdout);
                dup2(2, 1);
                char buf[32];
                qmo_snprintf(buf, sizeof buf, c.format, "s", 1);
                fprintf(stderr, "returned\n");
                exit(0);
            },
            ::testing::ExitedWithCode(1), c.message)
            << c.format;
    }
    // The stream engine checks formats too, and reports under its own function name.
    EXPECT_EXIT(
        {
            setenv("QMO_USE_STRICT_PRINTF", "1", 1);
            fflush(stdout);
            dup2(2, 1);
            qmo_fprintf(stderr, "%hs", "x");
            exit(0);
        },
        ::testing::ExitedWithCode(1), "qmo_printf_stream_low: invalid modifier and specifier");
}

namespace {
// Keeps the size of each write beside the joined text, so a test can see how the output is cut
// into pieces.
struct Capture {
    std::string text;
    std::vector<int> writes;
    int finishes = 0;
};
// The callbacks find their record through this pointer. It must be set before each capVPrintf call
// and refers to a local of the running test.
Capture *capture;
int capWrite(qmoCharStream *, const char *d, int n)
{
    capture->text.append(d, (size_t)n);
    capture->writes.push_back(n);
    return n;
}
int capFinish(qmoCharStream *)
{
    capture->finishes++;
    return 0;
}
int capVPrintf(const char *format, ...)
{
    static const qmoCharStreamOps ops = {capWrite, capFinish, nullptr, nullptr};
    qmoCharStream s = {nullptr, nullptr, nullptr, nullptr};
    va_list ap;
    va_start(ap, format);
    int n = qmo_printf_stream_low(&s, &ops, format, ap);
    va_end(ap);
    return n;
}
} // namespace

TEST_F(Printf, StreamEngineWritesPiecesAndFinishesOnce)
{
    Capture c;
    capture = &c;
    // The sum follows the format: "ab", the field of 40, a bar, the field of 5, a bar and "0xff".
    EXPECT_EQ(capVPrintf("ab%40d|%-+5d|%#x", 7, 3, 255), 2 + 40 + 1 + 5 + 1 + 4);
    EXPECT_EQ(c.text, "ab" + std::string(39, ' ') + "7|+3   |0xff");
    EXPECT_EQ(c.finishes, 1);
    /* Fill in writes of at most 16, the sign alone, the prefix as two. */
    const std::vector<int> want = {2, 16, 16, 7, 1, 1, 1, 1, 3, 1, 2, 2};
    EXPECT_EQ(c.writes, want);
    /* Plain conversions: each literal run and each body in one write. */
    Capture plain;
    capture = &plain;
    EXPECT_EQ(capVPrintf("dir/%s.%d%i", "name", -120, 7), 14);
    EXPECT_EQ(plain.text, "dir/name.-1207");
    // The sign of -120 is a write of its own, which gives 1 and 3 for that number.
    EXPECT_EQ(plain.writes, std::vector<int>({4, 4, 1, 1, 3, 1}));
    EXPECT_EQ(plain.finishes, 1);
    Capture empty;
    capture = &empty;
    // The finish callback has to run even when there is nothing to write.
    EXPECT_EQ(capVPrintf(""), 0);
    EXPECT_EQ(empty.finishes, 1);
    EXPECT_TRUE(empty.writes.empty());
}

TEST_F(Printf, FileOutputGoesThroughTheStreamRecord)
{
    VyrTestDir dir;
    const std::string path = dir / "out";
    FILE *f = qmo_fopen(path.c_str(), "w"); /* text mode: "\n" becomes "\r\n" */
    ASSERT_NE(f, nullptr);
    // The result counts characters before the newline translation: 7 + 5 = 12, although the file
    // ends up with 14 bytes.
    EXPECT_EQ(qmo_fprintf(f, "line %d\n%s\n", 1, "zwei"), 12);
    qmo_fclose(f);
    EXPECT_EQ(VyrTestDir::read(path), "line 1\r\nzwei\r\n");

    f = qmo_fopen(path.c_str(), "wb");
    // Binary mode keeps "\n" as it is. 2.25 lies exactly between 2.2 and 2.3 and goes to the even
    // digit, then zero fill brings it to five characters.
    EXPECT_EQ(qmo_fprintf(f, "%s\n%05.1f", "bin", 2.25), 9);
    qmo_fclose(f);
    EXPECT_EQ(VyrTestDir::read(path), "bin\n002.2");
}

TEST_F(Printf, StandardOutputAndTheUnimplementedCounters)
{
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qmo_printf("%s=%d\n", "answer", 42), 10);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "answer=42\n");
    EXPECT_EQ(qmo_scprintf("%d", 1), -1);
    EXPECT_EQ(qmo_scwprintf(u"%d", 1), -1);
}
