/*
** Single-precision bytes against Python's struct.pack('<f') and '>f';
** scientific text against Python's '{:.{n}e}' after the trailing-zero rule.
*/
#include "coretools/vyrnumenc.h"

#include "tests/coretools/ctwcfun/coretools_testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

TEST(NumberEncodings, SciTextTable)
{
    // The digits field counts places after the point, and three or more trailing zeros are
    // dropped: 1234.5 with 7 digits is 1.2345000 and becomes 1.2345, while 1.23456 keeps the two
    // zeros of 1.2345600. Asking for 20 digits yields 14. Magnitudes below 1e-14 come out as an
    // unsigned zero, hence 0E0 for -3e-15. A set point keeps the '.' when no fraction is left, and
    // a set comma puts ',' in front of everything, the sign included.
    struct {
        double value;
        int digits;
        char letter;
        int point, comma;
        const char *text;
    } cases[] = {
        {1234.5, 7, 'E', 0, 0, "1.2345E3"},
        {0.1, 7, 'E', 0, 0, "1E-1"},
        {0.1, 7, 'E', 1, 0, "1.E-1"},
        {1.23456, 7, 'E', 0, 0, "1.2345600E0"},
        {12.34, 7, 'E', 0, 0, "1.234E1"},
        {-2.5e-10, 7, 'D', 0, 0, "-2.5D-10"},
        {3e-15, 7, 'E', 0, 0, "0E0"},
        {-3e-15, 7, 'E', 0, 0, "0E0"},
        {1.5, 2, 'E', 0, 1, ",1.5E0"},
        {1.0 / 3, 20, 'E', 0, 0, "3.33333333333333E-1"},
        {-1.7976931348623157e308, 14, 'E', 1, 1, ",-1.79769313486232E308"},
        {std::numeric_limits<double>::infinity(), 7, 'E', 0, 0, "inf"},
        {std::nan(""), 7, 'E', 0, 0, "nan"},
    };
    for (auto c : cases) {
        char out[SCI_TEXT_MAX + 8];
        // The fill leaves no zero byte in the buffer, so the terminator has to come from the call.
        // The 8 bytes past SCI_TEXT_MAX give slightly overlong text room to be caught by the
        // length check below.
        memset(out, 'x', sizeof out);
        EXPECT_EQ(0, real_to_sci_text(c.value, c.digits, c.letter, c.point, c.comma, out));
        EXPECT_STREQ(c.text, out) << c.value;
        EXPECT_LT(strlen(out), (size_t)SCI_TEXT_MAX);
    }
}

TEST(NumberEncodings, FloatBytesTable)
{
    unsigned char b[4];
    // 1.0 as a single is 0x3f800000: a last argument of 0 stores the low byte first, 1 the high
    // byte first.
    real_to_float_bytes(1.0, b, 0);
    EXPECT_EQ(0, memcmp(b, "\x00\x00\x80\x3f", 4));
    real_to_float_bytes(1.0, b, 1);
    EXPECT_EQ(0, memcmp(b, "\x3f\x80\x00\x00", 4));
    double d = 0;
    // b still holds the bytes stored high byte first, so the same order flag is needed to get 1.0
    // back.
    float_bytes_to_real(b, &d, 1);
    EXPECT_EQ(1.0, d);
    float_bytes_to_real((const unsigned char *)"\x00\x00\xc0\x7f", &d, 0);
    EXPECT_TRUE(std::isnan(d));
}

/* Values from several ranges (subnormal singles, infinities, NaN) in both
** byte orders, and scientific text with 7 to 14 digits. */
TEST(NumberEncodings, AgainstPythonStructAndFormat)
{
    std::mt19937_64 rng(99);
    // 1e-45 lies below the smallest subnormal single and rounds up to it, 1e39 overflows to
    // infinity and 1e-300 underflows to zero.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1e-45,
                                  1.4e-45,
                                  -1e-40,
                                  1.1754942e-38,
                                  3.4028234e38,
                                  1e39,
                                  -1e39,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::nan(""),
                                  0.1,
                                  2.5,
                                  1e-300};
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    // Exponents run from -40 to 39, past both ends of the single range. The cast to int comes
    // before the subtraction because an unsigned remainder below 40 would wrap.
    for (int i = 0; i < 300; ++i)
        values.push_back((rng() % 2 ? -1 : 1) * mant(rng) * std::pow(10.0, (int)(rng() % 80) - 40));
    std::vector<std::string> inputs, ours;
    for (size_t i = 0; i < values.size(); ++i) {
        double v = values[i];
        int digits = 7 + (int)(i % 8);
        unsigned char le[4], be[4];
        real_to_float_bytes(v, le, 0);
        real_to_float_bytes(v, be, 1);
        double back;
        float_bytes_to_real(le, &back, 0);
        double backBe;
        float_bytes_to_real(be, &backBe, 1);
        char sci[SCI_TEXT_MAX];
        real_to_sci_text(v, digits, 'E', 0, 0, sci);
        char hex[32];
        // Hexadecimal %a carries the double exactly, so no decimal rounding enters the comparison.
        snprintf(hex, sizeof hex, "%a", v);
        inputs.push_back(std::string(hex) + " " + std::to_string(digits));
        char line[160];
        snprintf(line, sizeof line, "%s %s %a %a %s", testHex(le, 4).c_str(), testHex(be, 4).c_str(), back, backBe,
                 std::isfinite(v) ? sci : "-");
        ours.push_back(line);
    }
    // struct.pack raises OverflowError where a C conversion gives infinity, so fl substitutes an
    // infinity of the same sign. hexf brings Python's hex() into the form of %a: 1.5 changes from
    // 0x1.8000000000000p+0 to 0x1.8p+0.
    const char *script = R"(import sys, struct, math
def sci(v, n):
    if abs(v) < 1e-14: v = 0.0
    m, e = ('{:.%de}' % n).format(v).split('e')
    neg = m.startswith('-')
    d = m.lstrip('-').replace('.', '')
    first, rest = d[0], d[1:]
    if len(rest) - len(rest.rstrip('0')) >= 3: rest = rest.rstrip('0')
    return ('-' if neg else '') + first + ('.' + rest if rest else '') + 'E' + str(int(e))
def fl(x):
    try: return struct.pack('<f', x)
    except OverflowError: return struct.pack('<f', math.copysign(math.inf, x))
def hexf(x):
    if math.isnan(x): return '-nan' if math.copysign(1, x) < 0 else 'nan'
    if math.isinf(x): return '-inf' if x < 0 else 'inf'
    if x == 0: return '-0x0p+0' if math.copysign(1, x) < 0 else '0x0p+0'
    h = x.hex()
    m, e = h.split('p')
    m = m.rstrip('0').rstrip('.') if '.' in m else m
    return m + 'p' + ('+' if not e.startswith('-') and not e.startswith('+') else '') + e
for line in open(sys.argv[1]):
    h, n = line.split()
    v = float.fromhex(h) if h not in ('inf', '-inf', 'nan', '-nan') else float(h)
    le = fl(v); be = le[::-1]
    r = struct.unpack('<f', le)[0]
    print(le.hex(), be.hex(), hexf(r), hexf(r), sci(v, int(n)) if math.isfinite(v) else '-')
)";
    coretest::expectPythonAgrees(script, inputs, ours);
}

// Bits 11 to 13 hold the stack top in the x87 status word. The value is expected in place, not
// shifted down to 0 to 7.
TEST(NumberEncodings, FpuStackTopIsTheMaskedField) { EXPECT_EQ(0, fpu_stack_top() & ~0x3800); }

} // namespace
