/*
 * Checks the conversion of decimals to fraction text and the small integer helpers that go with
 * it. The rounding is compared with Python's Fraction over a grid of values and denominators, so
 * that test needs python3; the others compare with tables of literals. Wide results pass through
 * one narrowing helper before they are compared. The text cases also depend on an answer from the
 * host, which the test replaces by a static variable and changes halfway.
 */
#include "fileaccess/pfafraction.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "coretools/vyrbind.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestcmd.h"

using namespace pfatest;

namespace {

// Keeps the low byte of each unit, so the result is right for ASCII text only. The loop runs to
// the closing zero, and w must not be null.
std::string narrow(const wchar16 *w)
{
    std::string s;
    for (; *w; ++w)
        s += (char)*w;
    return s;
}

/* split_fraction over a grid against Python's Fraction of the half-up
** rounded scaled rest. */
TEST(Fractions, SplitMatchesPythonFraction)
{
    const double values[] = {0, 0.5, 2.5, 0.999, 1.0625, 3.3, 7.874, 12.0001, 0.03125, 100.49, 5.9375, -2.75, -0.4};
    const int dens[] = {2, 4, 8, 12, 16, 32, 64, 100};
    std::ostringstream args, mine;
    for (double v : values)
        for (int d : dens) {
            char buf[64];
            // Seventeen significant digits bring back the same double, so Python rounds exactly
            // the value that split_fraction got.
            snprintf(buf, sizeof buf, "%.17g:%d ", v, d);
            args << buf;
            int whole = 0, sign = 0, num = 0, den = 0;
            split_fraction(v, d, &whole, &sign, &num, &den);
            // The sign stays out of the comparison: -0.4 over 8 gives 0 3 8 on both sides.
            mine << whole << ' ' << num << ' ' << den << '\n';
        }
    // A rest that rounds up to the full denominator carries into the whole part: 0.999 over 8
    // gives floor(7.992 + 0.5) = 8, hence 1 and 0/8, which Fraction reduces to 0 over 1.
    std::string py = testCommandOutput(
        "python3 -c \"import sys,math\nfrom fractions import Fraction as F\nfor a in sys.argv[1:]:\n"
        " v,d=a.split(':');v=float(v);d=int(d);m=abs(v);w=math.floor(m);n=math.floor((m-w)*d+0.5)\n"
        " w,n=(w+1,0) if n==d else (w,n)\n f=F(n,d)\n print(int(math.copysign(w,v)) if w else 0,f.numerator,"
        "f.denominator)\" " +
        args.str());
    ASSERT_FALSE(py.empty()) << "python3 is needed as the reference";
    EXPECT_EQ(mine.str(), py + "\n");
}

struct FracCase {
    double value;
    int den, divisor, mode;
    const char *text;
    // 0 where the text equals the value, 154 where rounding changed it (0.3 became 1/4), 26 for a
    // denominator of 0.
    int result;
};

class FracText : public Reports {};

TEST_F(FracText, Cases)
{
    /* The host's answer to the drawing-version question. */
    static int host = 1;
    // The lambda may not capture anything, or it would not turn into a plain function pointer; it
    // reaches host because that is static.
    vyr_rebind(
        "is_cur_dwg_version_attr_629843", (vyr_func_ptr) + []() -> int { return host; }, nullptr);
    const FracCase cases[] = {
        {2.5, 8, 12, 0, "2 1/2\"", 0},   {0.999, 8, 12, 0, "1\"", 154},    {24, 8, 12, 1, "2'", 0},
        {14, 8, 12, 1, "1'2\"", 0},      {14.5, 8, 12, 1, "1'2-1/2\"", 0}, {24.5, 8, 12, 1, "2'1/2\"", 0},
        {24, 8, 12, 0, "2'0", 0},        {0, 8, 12, 0, "0\"", 0},          {0.375, 8, 12, 0, "3/8\"", 0},
        {0.3, 8, 1, 0, "1/4\"", 154},    {-2.25, 4, 1, 0, "-2 1/4\"", 0},  {-0.5, 4, 1, 0, "-1/2\"", 0},
        {2.5, 0, 12, 0, "2.500000", 26},
    };
    for (const FracCase &c : cases) {
        wchar16 out[80];
        EXPECT_EQ(decimal_to_fracstring(c.value, c.den, c.divisor, "'", "\"", c.mode, out), c.result) << c.value;
        EXPECT_EQ(narrow(out), c.text) << c.value << " / " << c.den << " mode " << c.mode;
    }
    /* A host answering 0 asks for the dash after whole feet as well. */
    host = 0;
    wchar16 out[80];
    decimal_to_fracstring(24.5, 8, 12, "'", "\"", 1, out);
    EXPECT_EQ(narrow(out), "2'-1/2\"");
    // A static keeps its value, so a repeated run in the same process would otherwise start with
    // 0.
    host = 1;
}

TEST(Fractions, WholePartAndLog2)
{
    wchar16 out[40];
    int rem = -1;
    whole_part_text(0, 12, u"'", &rem, 0, out);
    EXPECT_EQ(narrow(out), "");
    EXPECT_EQ(rem, 0);
    // 11 is below the divisor, so it is written as it is and without the unit mark; rem comes back
    // as 1, not 11, and so tells that a rest exists, not how large it is.
    whole_part_text(11, 12, u"'", &rem, 1, out);
    EXPECT_EQ(narrow(out), "11");
    EXPECT_EQ(rem, 1);
    whole_part_text(36, 12, u" ft ", &rem, 1, out);
    EXPECT_EQ(narrow(out), "3 ft ");
    EXPECT_EQ(rem, 0);

    const int n[] = {-3, 0, 1, 2, 3, 4, 5, 1023, 1024, 2147483647};
    // The place of the highest set bit: 1023 gives 9 and 1024 gives 10. Zero and negative input
    // give 0, the same as 1 does.
    const int want[] = {0, 0, 0, 1, 1, 2, 2, 9, 10, 30};
    for (size_t i = 0; i < sizeof n / sizeof n[0]; ++i)
        EXPECT_EQ(floor_log2(n[i]), want[i]) << n[i];
}

TEST(Fractions, IntegerText)
{
    // Empty text and a lone minus count as integers, so an answer of 1 does not promise a digit.
    // Null gives 0.
    const struct {
        const char16_t *text;
        int want;
    } cases[] = {{u"-123", 1}, {u"0042", 1}, {u"", 1}, {u"-", 1}, {u"1a", 0}, {u"+1", 0}, {u"--1", 0}, {u" 1", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(is_integer_text(c.text), c.want);
    EXPECT_EQ(is_integer_text(nullptr), 0);
}

} // namespace
