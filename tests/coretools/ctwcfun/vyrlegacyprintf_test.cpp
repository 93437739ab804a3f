/*
** The legacy-mode printf engine, each case in a child process (legacy mode
** is never left): every row of the conversion table against glibc's snprintf
** with the equivalent glibc conversion, then the engine's own rules (stars,
** tiny values, precision of multibyte text, unknown conversions, the ring).
*/
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/rtlcore/qmohooks.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrlang.h"
#include "tests/coretools/coretools_child_testutil.h"

namespace {

// Compares the legacy formatter's output with glibc's and with fixed strings. A table pairs each
// format with its glibc spelling and an argument kind; two helpers switch on that kind and hand
// the same value to each formatter, and one test collects the rows that differ. Formatting runs
// inside a child which sends back one string, so the parent only compares text. The child must
// enter legacy mode and choose its language before the first format call. The abort hook and the
// text it gathers live in the child too, which is why the test returns that text with its results.
enum Arg { INT, INT64, DBL, STR, WIDE, PATH, PTR };

// Only one of i and d is used, picked by arg: i for INT and INT64, d for DBL. The other kinds take
// fixed constants, so their rows hold zeros.
struct Row {
    const char *ours;
    // Spelled differently where the two formatters disagree on a size: "%ld" reads an int here, so
    // its partner is "%d", not "%ld".
    const char *glibc;
    Arg arg;
    long long i;
    double d;
};

const char16_t kWide[] = u"wide";
// glibc's wide strings use wchar_t, which is wider than the 16-bit units of kWide, so the same
// word is needed in both types.
const wchar_t kWideGlibc[] = L"wide";
const char *const kPath = "dir\\sub|leaf.x";
// The path conversions must turn both the backslash and the bar of kPath into slashes.
const char *const kPathGlibc = "dir/sub/leaf.x";
int kTarget;

/* One row per table entry (some with flags, width or precision), and the
** letter cases that must pass through as written. */
const Row kRows[] = {
    {"%I64d", "%lld", INT64, -1234567890123LL, 0},
    {"%+15I64i", "%+15lli", INT64, 9000000000LL, 0},
    {"%I64o", "%llo", INT64, 01234567012345670LL, 0},
    {"%I64u", "%llu", INT64, -1LL, 0},
    {"%#I64X", "%#llX", INT64, 0x123456789abcdefLL, 0},
    {"%ld", "%d", INT, INT_MIN, 0},
    {"%5li", "%5i", INT, -42, 0},
    {"%lo", "%o", INT, 0777, 0},
    {"%lu", "%u", INT, -1, 0},
    {"%08lx", "%08x", INT, 0xbeef, 0},
    {"%lld", "%lld", INT64, LLONG_MIN, 0},
    {"%-12lli|", "%-12lli|", INT64, 77, 0},
    {"%llo", "%llo", INT64, 1LL << 40, 0},
    {"%llu", "%llu", INT64, -2LL, 0},
    {"%llx", "%llx", INT64, (long long)0xfedcba9876543210ULL, 0},
    {"%hd", "%hd", INT, 70000, 0},
    {"%hi", "%hi", INT, -32769, 0},
    {"%ho", "%ho", INT, 0x1ffff, 0},
    {"%hu", "%hu", INT, -1, 0},
    {"%hx", "%hx", INT, 0x12345, 0},
    {"[%pd]", "[%s]", PATH, 0, 0},
    {"[%20pf]", "[%20s]", PATH, 0, 0},
    {"%d", "%d", INT, INT_MAX, 0},
    {"%f", "%f", DBL, 0, 3.14159},
    {"%10.3lf", "%10.3f", DBL, 0, -2.5e6},
    {"<%-7s>", "<%-7s>", STR, 0, 0},
    {"<%6ws>", "<%6ls>", WIDE, 0, 0},
    {"<%-6.2S>", "<%-6.2ls>", WIDE, 0, 0},
    {"%e", "%e", DBL, 0, 100000.0},
    {"%10.1e", "%10.1e", DBL, 0, 150000.0},
    {"%-10.1le|", "%-10.1e|", DBL, 0, 150000.0},
    {"%g", "%g", DBL, 0, 0.0001234},
    {"%lg", "%g", DBL, 0, 1e300},
    {"%c%c", "%c%c", INT, 'Q', 0},
    {"%i", "%i", INT, -7, 0},
    {"%#o", "%#o", INT, 8, 0},
    {"%u", "%u", INT, -5, 0},
    {"%x", "%x", INT, 0xcafe, 0},
    {"%p", "%p", PTR, 0, 0},
    {"%X", "%X", INT, 0xcafe, 0},
    {"%E", "%E", DBL, 0, 0.5},
    {"%G", "%G", DBL, 0, 1e20},
    {"a%%b%d", "a%%b%d", INT, 3, 0},
};

std::string ours(const Row &r)
{
    const char *s = nullptr;
    // A variadic call does no conversion to the type the format wants, so each kind needs its own
    // call with exactly an int, a long long, a double or a pointer.
    switch (r.arg) {
    case INT:
        // The "%c%c" row is the one with two arguments: 'Q' and the next character, giving "QR".
        s = strstr(r.ours, "%c%c") ? vyr_sprintf(nullptr, r.ours, (int)r.i, (int)r.i + 1)
                                   : vyr_sprintf(nullptr, r.ours, (int)r.i);
        break;
    case INT64: s = vyr_sprintf(nullptr, r.ours, r.i); break;
    case DBL: s = vyr_sprintf(nullptr, r.ours, r.d); break;
    case STR: s = vyr_sprintf(nullptr, r.ours, "abc"); break;
    case WIDE: s = vyr_sprintf(nullptr, r.ours, kWide); break;
    case PATH: s = vyr_sprintf(nullptr, r.ours, kPath); break;
    case PTR: s = vyr_sprintf(nullptr, r.ours, (void *)&kTarget); break;
    }
    // A null result becomes a visible word, since a std::string must not be built from null.
    return s ? s : "(failed)";
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string glibc(const Row &r)
{
    char b[128];
    switch (r.arg) {
    case INT:
        if (strstr(r.glibc, "%c%c"))
            snprintf(b, sizeof b, r.glibc, (int)r.i, (int)r.i + 1);
        else
            snprintf(b, sizeof b, r.glibc, (int)r.i);
        break;
    case INT64: snprintf(b, sizeof b, r.glibc, r.i); break;
    case DBL: snprintf(b, sizeof b, r.glibc, r.d); break;
    case STR: snprintf(b, sizeof b, r.glibc, "abc"); break;
    case WIDE: snprintf(b, sizeof b, r.glibc, kWideGlibc); break;
    case PATH: snprintf(b, sizeof b, r.glibc, kPathGlibc); break;
    // Both helpers print the address of the same object in the same process, so the "%p" texts can
    // be compared.
    case PTR: snprintf(b, sizeof b, r.glibc, (void *)&kTarget); break;
    }
    return b;
}
#pragma GCC diagnostic pop

/* Runs body in a legacy-mode child of the given language. */
std::string legacyChild(int language, const std::function<std::string()> &body)
{
    return coretest::inChild([&] {
        qmoUnicodeDisable();
        lang_set_language(language);
        return body();
    });
}

std::string aborts;

// Returning 0 lets the failing call come back to the test with null instead of ending the child.
int cancels(const char *message, const char *, int)
{
    aborts += std::string(message) + ";";
    return 0;
}

TEST(LegacyPrintf, EveryTableRowAgainstGlibc)
{
    std::string got = legacyChild(0, [] {
        std::string out;
        for (const Row &r : kRows) {
            std::string a = ours(r), b = glibc(r);
            // Only differing rows are added, so an empty result means full agreement and a failure
            // lists each bad row at once.
            if (a != b)
                out += std::string(r.ours) + " gave [" + a + "], glibc [" + b + "]\n";
        }
        return out;
    });
    EXPECT_EQ(got, "");
}

TEST(LegacyPrintf, StarsTinyValuesAndLongArguments)
{
    std::string got = legacyChild(0, [] {
        // The stars take width 8 and then precision 2 ahead of the value: "3.14" is padded with
        // four spaces.
        std::string out = vyr_sprintf(nullptr, "[%*.*f]", 8, 2, 3.14159);
        out += vyr_sprintf(nullptr, "[%-*d]", 4, 7);
        // The first two values print as plain zero, without even the minus sign of -1e-31, while
        // 2e-30 keeps its digits.
        out += vyr_sprintf(nullptr, "[%f][%e][%e]", -1e-31, 9e-31, 2e-30);
        /* Far beyond the first work and conversion buffers. */
        std::string big(3000, 'n');
        std::u16string wide(1500, u'w');
        // The result is 3000 + 1 + 1500 = 4501 bytes long.
        const char *s = vyr_sprintf(nullptr, "%s|%ws", big.c_str(), wide.c_str());
        out += std::string(";") + (s && std::string(s) == big + "|" + std::string(1500, 'w') ? "long ok" : "long bad");
        char dst[64];
        char *r = vyr_sprintf(dst, "%s-%d", "into", 5);
        out += std::string(";") + (r == dst ? dst : "not dst");
        /* Latin-1 before a conversion: the high byte does not take the '%'. */
        out.append(";") += testHex(vyr_sprintf(nullptr, "\xe9%d%s", 5, "z"));
        return out;
    });
    // The last field is hex: e9 is the Latin-1 byte, 35 the digit 5 and 7a the letter z.
    EXPECT_EQ(got, "[    3.14][7   ][0.000000][0.000000e+00][2.000000e-30];long ok;into-5;e9357a");
}

/* EUC-JP text: two bytes per character, so a byte precision of 3 keeps one. */
TEST(LegacyPrintf, PrecisionCutsWholeMultibyteCharacters)
{
    std::string got = legacyChild(1, [] {
        const char16_t japanese[] = u"\u3042\u3044\u3046";
        // The first character takes bytes a4a2; the second would need a fourth byte, so it is left
        // out. With precision 4 on the next call both fit.
        std::string out = testHex(vyr_sprintf(nullptr, "%.3ws", japanese)) + ";";
        out += testHex(vyr_sprintf(nullptr, "%.4ws", japanese)) + ";";
        out += testHex(vyr_sprintf(nullptr, "[%5.1ws]", japanese)) + ";";
        /* Multibyte text in the format passes whole. */
        out += testHex(vyr_sprintf(nullptr, "\xa4\xa2%d", 1));
        return out;
    });
    EXPECT_EQ(got, "a4a2;a4a2a4a4;5b20202020a45d;a4a231");
}

TEST(LegacyPrintf, UnknownConversionsAbortAndGiveNullWhenCancelled)
{
    std::string got = legacyChild(0, [] {
        qmoSetAbortHook(cancels);
        std::string out;
        for (const char *f : {"%ls", "%n", "%a", "x%", "%5.2q"})
            out += vyr_sprintf(nullptr, f, 1) ? "text;" : "null;";
        out += std::to_string(vyr_printf("%a", 1.0)) + ";";
        // The hook's messages come first, whatever the order in which they and the results arose.
        return aborts + out;
    });
    std::string hook;
    // Five vyr_sprintf calls and one vyr_printf call each report once.
    for (int i = 0; i < 6; ++i)
        hook += "Invalid printf specifier!;";
    EXPECT_EQ(got, hook + "null;null;null;null;null;0;");
}

TEST(LegacyPrintf, TenthResultReusesTheFirstBuffer)
{
    std::string got = legacyChild(0, [] {
        // This call and the eight in the loop use nine buffers, so the next one comes back to this
        // buffer.
        char *first = vyr_sprintf(nullptr, "%d", 0);
        for (int i = 1; i < 9; ++i)
            vyr_sprintf(nullptr, "%d", i);
        char *tenth = vyr_sprintf(nullptr, "%s", "again");
        // Reading through the first pointer shows "again", because the old text has been
        // overwritten.
        return std::string(first == tenth ? "same " : "other ") + first;
    });
    EXPECT_EQ(got, "same again");
}

} // namespace
