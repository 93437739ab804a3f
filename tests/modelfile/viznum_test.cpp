/*
 * Checks how numbers are turned into model file text and back: shortened hexadecimal for exact
 * reals, plain decimal for integers and reals. Expected text comes from fixed tables, from
 * snprintf or from python3. Exact reals are written, scanned again and compared as bit patterns,
 * because the short form may change the last bits and a NaN is unequal even to itself. The helpers
 * form that path: from_bits builds a value, exact and exactf write it, bits_of and hex64 make the
 * result comparable. The locale test changes process state and puts the numeric locale back before
 * its last expectations.
 */
#include "modelfile/viznum.h"
#include "modelfile/viztext.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestpy.h"

namespace {

// Sixteen digits and the terminator fill the 17 bytes exactly. Padding and upper case matter
// because results are compared as strings with Python's output: 1.0 must give 3FF0000000000000.
std::string hex64(uint64_t v)
{
    char b[17];
    snprintf(b, sizeof b, "%016" PRIX64, v);
    return b;
}

// Copying the stored bytes involves no numeric conversion, so the sign of a zero and the payload
// of a NaN survive.
uint64_t bits_of(double v)
{
    uint64_t b;
    memcpy(&b, &v, sizeof b);
    return b;
}

uint32_t bits_of(float v)
{
    uint32_t b;
    memcpy(&b, &v, sizeof b);
    return b;
}

// The returned length is checked against strlen on every call, so a wrong count shows up in
// whichever test uses this helper.
std::string exact(double v)
{
    char out[VIZ_NUM_TEXT_SIZE];
    int n = viz_format_exact_double(out, v);
    EXPECT_EQ(n, (int)strlen(out));
    return out;
}

std::string exactf(float v)
{
    char out[VIZ_NUM_TEXT_SIZE];
    int n = viz_format_exact_float(out, v);
    EXPECT_EQ(n, (int)strlen(out));
    return out;
}

/* Python's struct gives the bit patterns the cases are stated in. */
TEST(VizNumExact, PatternsAgreeWithPythonStruct)
{
    const std::vector<std::string> values = {"1.0", "0.1", "0.9999999999999999", "2.5", "-3.75", "1e30"};
    // '>d' packs big-endian, so the hex begins with the sign and exponent, the same order in which
    // hex64 prints the integer. No viz routine runs here: the test checks the helpers that the
    // other cases rest on.
    std::vector<std::string> want = testPythonLines("import struct,sys\n"
                                                    "for l in open(sys.argv[1]):\n"
                                                    "    print(struct.pack('>d', float(l)).hex().upper())\n",
                                                    values);
    // Without python3 the line count differs, and the assertion ends the test before want is
    // indexed.
    ASSERT_EQ(want.size(), values.size()) << "python3 is needed as the reference";
    for (size_t i = 0; i < values.size(); i++)
        EXPECT_EQ(hex64(bits_of(strtod(values[i].c_str(), nullptr))), want[i]) << values[i];
}

// Inverse of bits_of for doubles, for cases that are chosen by their hex digits rather than by
// their decimal value.
double from_bits(uint64_t b)
{
    double v;
    memcpy(&v, &b, sizeof v);
    return v;
}

TEST(VizNumExact, DoubleCases)
{
    // readBack is kept apart from value because shortening can lose the end of the pattern. 0.1 is
    // 3FB999999999999A: its run of 9s begins in the first half, so the text is 3FB9R and the final
    // A reads back as 9. 0.9999999999999999 is 3FEFFFFFFFFFFFFF: its run of Fs is rounded up into
    // the E before it, giving 3FF, which is 1.0. A run of zeros is simply cut, so 2.5 becomes
    // 4004.
    struct Case {
        double value;
        const char *text;
        uint64_t readBack;
    } cases[] = {
        {1.0, "3FF", 0x3FF0000000000000ull},
        {0.1, "3FB9R", 0x3FB9999999999999ull},
        {0.9999999999999999, "3FF", 0x3FF0000000000000ull},
        {2.5, "4004", 0x4004000000000000ull},
        {-2.5, "C004", 0xC004000000000000ull},
        {1e-31, "0", 0},
        {-1e-31, "0", 0},
        {-0.0, "0", 0},
        {1e300, "46293E5939A08CEA", 0x46293E5939A08CEAull}, /* clamped to 1e30 */
        {-INFINITY, "C6293E5939A08CEA", 0xC6293E5939A08CEAull},
        /* runs that begin in the second half of the digits */
        {from_bits(0x3FF0000012345000ull), "3FF0000012345", 0x3FF0000012345000ull},
        {from_bits(0x3FF0000012345001ull), "3FF0000012345001", 0x3FF0000012345001ull},
        {from_bits(0x3FF0000012345550ull), "3FF000001234555", 0x3FF0000012345550ull},
        {from_bits(0x3FF0000012345555ull), "3FF0000012345R", 0x3FF0000012345555ull},
        {from_bits(0x3FF0000012345556ull), "3FF0000012345556", 0x3FF0000012345556ull},
    };
    for (const Case &c : cases) {
        std::string t = exact(c.value);
        SCOPED_TRACE(t);
        EXPECT_EQ(t, c.text) << hex64(bits_of(c.value));
        // No row reads back as -7, so a scan that reports success without storing a value is
        // noticed.
        double back = -7;
        ASSERT_EQ(viz_scan_exact_double(t.c_str(), &back), 1);
        EXPECT_EQ(hex64(bits_of(back)), hex64(c.readBack)) << t;
    }
}

TEST(VizNumExact, FloatCases)
{
    // A float has eight digits. 0.1f is 3DCCCCCD, whose run of Cs absorbs the final D and leaves
    // 3DCR. 0.99999994f is 3F7FFFFF, whose Fs carry into the 7 and leave 3F8.
    struct Case {
        float value;
        const char *text;
    } cases[] = {
        {1.0f, "3F8"}, {0.99999994f, "3F8"}, {0.1f, "3DCR"}, /* the run begins in the first half: the last digit goes */
        {-2.0f, "C"},  {1e-31f, "0"},        {1e35f, "7149F2CA"}, /* clamped to 1e30 */
    };
    for (const Case &c : cases)
        EXPECT_EQ(exactf(c.value), c.text) << c.value;
    float f = 0;
    ASSERT_EQ(viz_scan_exact_float("3F8", &f), 1);
    EXPECT_EQ(f, 1.0f);
    // R repeats the digit before it up to the full width, so 3E is followed by six more Es.
    ASSERT_EQ(viz_scan_exact_float("3ER", &f), 1);
    EXPECT_EQ(bits_of(f), 0x3EEEEEEEu);
}

TEST(VizNumExact, ReadingRules)
{
    double d = 5;
    // Empty text counts as a valid zero: the scan must return 1 and also overwrite the 5.
    EXPECT_EQ(viz_scan_exact_double("", &d), 1);
    EXPECT_EQ(d, 0.0);
    d = 5;
    EXPECT_EQ(viz_scan_exact_double("1.5", &d), 0); /* decimal text: not read */
    EXPECT_EQ(d, 5.0);
    /* lower-case letters count their low four bits, as any other character */
    ASSERT_EQ(viz_scan_exact_double("3ff", &d), 1);
    // 'f' is 0x66, whose low four bits are 6, so the text reads as 366 and zeros fill the
    // remaining digits.
    EXPECT_EQ(bits_of(d), 0x3660000000000000ull);
    // Reading stops once sixteen digits are taken, so the trailing FFFF has no effect.
    ASSERT_EQ(viz_scan_exact_double("3FF0000000000000FFFF", &d), 1);
    EXPECT_EQ(d, 1.0);
}

TEST(VizNumExact, NaNPatternsReadBackExactly)
{
    // The ordinary shortening would destroy some of these patterns: 7FFFFFFFFFFFFFFF would carry
    // up to 8, and 7FF0000000000001 would lose its final 1 and read back as infinity.
    for (uint64_t b : {0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull, 0xFFF8000000000000ull, 0x7FF0000000000001ull}) {
        double v;
        memcpy(&v, &b, sizeof v);
        double back = 0;
        ASSERT_EQ(viz_scan_exact_double(exact(v).c_str(), &back), 1);
        EXPECT_EQ(hex64(bits_of(back)), hex64(b)) << exact(v);
    }
    for (uint32_t fb : {0xFFFFFFFFu, 0x7FFFFFFFu}) {
        float f;
        memcpy(&f, &fb, sizeof f);
        float back = 0;
        ASSERT_EQ(viz_scan_exact_float(exactf(f).c_str(), &back), 1);
        EXPECT_EQ(bits_of(back), fb);
    }
}

/* An independent model of the shortening and reading rules, over random
** patterns: the text and the pattern read back must agree with ours. */
TEST(VizNumExact, RandomDoublesAgreeWithPythonModel)
{
    // In the model, r is the index where the run ending at the next-to-last digit begins; lo = 1
    // keeps the first digit out of it. With 16 digits, a run starting at index 7 or lower swallows
    // the last digit whatever it is. A later run takes the last digit only if it is equal, so
    // 3FF0000012345001, with its run at index 13, stays whole.
    const char *model = "import sys\n"
                        "def short(s, lo):\n"
                        "    n = len(s); c = s[n-2]; d = s[n-1]; r = n-2\n"
                        "    while r-1 >= lo and s[r-1] == c: r -= 1\n"
                        "    if r <= n//2 - 1:\n"
                        "        if c == '0': return s[:r]\n"
                        "        if c == 'F':\n"
                        "            if r == 0 or s[r-1] == 'F': return s\n"
                        "            return s[:r-1] + '%X' % (int(s[r-1], 16) + 1)\n"
                        "        return s[:r] + c + 'R'\n"
                        "    if d == c: return s[:r] if c == '0' else s[:r] + c + 'R'\n"
                        "    return s[:-1] if d == '0' else s\n"
                        "def read(t, n):\n"
                        "    out = ''\n"
                        "    for ch in t:\n"
                        "        if len(out) == n: break\n"
                        "        if ch == 'R': out += out[-1] * (n - len(out)); break\n"
                        "        out += ch\n"
                        "    return (out + '0' * n)[:n]\n"
                        "for l in open(sys.argv[1]):\n"
                        "    s = l.strip(); t = short(s, 1) or '0'\n"
                        "    print(t, read(t, 16))\n";
    // The fixed seed yields the same patterns on each run, so a failure can be reproduced.
    std::mt19937_64 g(64);
    std::vector<std::string> inputs;
    std::vector<double> values;
    while (values.size() < 10000) {
        uint64_t b = g();
        /* Bias towards runs: clear or fill a random tail. */
        int tail = (int)(g() % 60);
        // The tail is at most 59, which keeps both shifts below the 64-bit width. A tail of 8
        // clears or fills the last two hex digits. The second draw happens only if the first
        // fails, so about a third of the patterns are cleared, two ninths filled and the rest left
        // alone.
        if (g() % 3 == 0)
            b &= ~0ull << tail;
        else if (g() % 3 == 0)
            b |= (1ull << tail) - 1;
        double v;
        memcpy(&v, &b, sizeof v);
        // The model knows neither the clamp at 1e30 nor the tiny values written as 0, so those are
        // passed over. The negated form also drops NaNs, for which both comparisons are false.
        if (!(std::fabs(v) >= 1e-30 && std::fabs(v) <= 1e30))
            continue;
        values.push_back(v);
        inputs.push_back(hex64(b));
    }
    std::vector<std::string> want = testPythonLines(model, inputs);
    ASSERT_EQ(want.size(), inputs.size()) << "python3 is needed as the reference";
    int mismatches = 0;
    // Stopping at five mismatches keeps the report short when a whole rule is broken.
    for (size_t i = 0; i < values.size() && mismatches < 5; i++) {
        std::string t = exact(values[i]);
        double back = 0;
        ASSERT_EQ(viz_scan_exact_double(t.c_str(), &back), 1);
        // Built in the layout the model prints, text, space, pattern, so one comparison covers
        // both writing and reading.
        std::string got = t + " " + hex64(bits_of(back));
        if (got != want[i]) {
            ADD_FAILURE() << inputs[i] << ": " << got << " want " << want[i];
            mismatches++;
        }
    }
}

TEST(VizNumInt, HandMadeDigits)
{
    // The values sit where the digit count changes and at the ends of the range. INT32_MIN is the
    // special one: its magnitude does not fit in an int32_t.
    const int32_t cases[] = {0,   7,          -7,        9,           10,          99,          100,       -1,
                             -99, 2147483647, INT32_MIN, -2000000001, -2000000000, -1999999999, 1000000000};
    for (int32_t v : cases) {
        char out[16], want[16];
        int n = viz_format_int(out, v);
        snprintf(want, sizeof want, "%d", v);
        EXPECT_STREQ(out, want);
        EXPECT_EQ(n, (int)strlen(want));
        int32_t back = 1;
        ASSERT_EQ(viz_scan_int(out, &back), 1);
        EXPECT_EQ(back, v);
    }
    // The 9 must survive three failed scans: a failure leaves the output untouched.
    int32_t v = 9;
    EXPECT_EQ(viz_scan_int("abc", &v), 0);
    EXPECT_EQ(viz_scan_int("-", &v), 0);
    EXPECT_EQ(viz_scan_int("", &v), 0);
    EXPECT_EQ(v, 9);
    // Leading blanks and a plus sign are accepted, and the scan ends at the first character that
    // is not a digit.
    ASSERT_EQ(viz_scan_int("  +12x", &v), 1);
    EXPECT_EQ(v, 12);
}

/* Decimal reals against Python's '%.15f' and '%e' of the same values. */
TEST(VizNumDecimal, AgreesWithPython)
{
    const std::vector<std::string> values = {
        "1.0",       "0.1",  "-2.5",    "123456.789", "1e31",   "-4.5e35", "9.9e30", "1e-31", "3.141592653589793",
        "0.0000001", "1e40", "-4.4e50", "2.5e100",    "1.7e300"};
    // Only zeros are stripped, not the point, so 1.0 becomes "1." and 1e-31 becomes "0.". The test
    // for the exponent form is strict: 9.9e30 itself is still written out with all its 31 integer
    // digits.
    std::vector<std::string> want =
        testPythonLines("import sys\n"
                        "for l in open(sys.argv[1]):\n"
                        "    v = float(l)\n"
                        "    if abs(v) < 1e-30: v = 0.0\n"
                        "    print(('%e' % v) if abs(v) > 9.9e30 else ('%.15f' % v).rstrip('0'))\n",
                        values);
    ASSERT_EQ(want.size(), values.size()) << "python3 is needed as the reference";
    for (size_t i = 0; i < values.size(); i++) {
        char out[VIZ_NUM_TEXT_SIZE];
        viz_format_decimal_double(out, strtod(values[i].c_str(), nullptr));
        EXPECT_EQ(std::string(out), want[i]);
    }
    char out[VIZ_NUM_TEXT_SIZE];
    viz_format_decimal_double(out, 1.0);
    EXPECT_STREQ(out, "1.");
    viz_format_decimal_double(out, 1e31);
    EXPECT_STREQ(out, "1.000000e+31");
    viz_format_decimal_float(out, 0.5f);
    EXPECT_STREQ(out, "0.5");
    // 39 digits and the point. The float routine stays in fixed notation at a size where the
    // double routine has changed to an exponent.
    viz_format_decimal_float(out, 3.4e38f);
    EXPECT_EQ(strlen(out), 40u);
}

/* The host's locale never changes the point written or read. */
TEST(VizNumDecimal, GermanLocaleStillUsesPoint)
{
    VyrTestDir dir;
    const std::string path = dir / "de";
    // The locale is compiled into the test's own directory, so the host need not have it
    // installed.
    if (testCommandOutput("localedef -i de_DE -f UTF-8 '" + path + "' >/dev/null 2>&1 && echo ok") != "ok")
        GTEST_SKIP() << "localedef cannot generate de_DE";
    setenv("LOCPATH", dir.path().c_str(), 1);
    const char *old = setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    ASSERT_NE(setlocale(LC_NUMERIC, "de"), nullptr);
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    // Runs after the switch, so the point it notes is the comma.
    viz_setup_numeric_locale();
    char out[VIZ_NUM_TEXT_SIZE];
    viz_format_decimal_double(out, 2.5);
    double d = 0;
    // Each successful scan adds 1, so the sum of 3 shows that none of the three stopped at the
    // point.
    int scanned = viz_scan_decimal_double("1.25", &d);
    float f = 0;
    scanned += viz_scan_decimal_float("-0.5", &f);
    double field = 0;
    scanned += viz_scan_value(nullptr, "2.75", VIZ_T_DOUBLE, &field);
    char noted = viz_numeric_locale_point();
    setlocale(LC_NUMERIC, saved.c_str());
    unsetenv("LOCPATH");
    EXPECT_EQ(noted, ',');
    EXPECT_STREQ(out, "2.5");
    EXPECT_EQ(scanned, 3);
    EXPECT_EQ(field, 2.75);
    EXPECT_EQ(d, 1.25);
    EXPECT_EQ(f, -0.5f);
}

} // namespace
