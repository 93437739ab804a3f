/*
 * Checks the conversions between text and simple values by taking the C library as reference:
 * strtol clamped to 32 bits for integers, strtod in the C locale for reals. Fixed lists cover the
 * edges and seeded random text covers the breadth, with reals compared bit for bit. The fixed
 * lists run a second time in a child process whose locale uses a decimal comma, since the detected
 * point is kept for the life of a process. The formatters are checked against exact strings.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"

namespace {

class SimpleValues : public soaptest::SoapCore {};

// Chosen around the places where a parser can go wrong: both sides of the 32-bit limits, values of
// 18 and 19 digits and beyond 64 bits, and long runs of leading zeros. Since the base is 10, "012"
// is 12 and "0x10" is 0 with the rest left unread.
const char *const kIntTexts[] = {"0",
                                 "7",
                                 "-7",
                                 "+12",
                                 "  42",
                                 "7x",
                                 "x7",
                                 "",
                                 "-",
                                 "2147483647",
                                 "2147483648",
                                 "-2147483648",
                                 "-2147483649",
                                 "99999999999999999999",
                                 "0x10",
                                 "\t-3 ",
                                 "012",
                                 "-0",
                                 "123456789012345678",
                                 "1234567890123456789",
                                 "-999999999999999999",
                                 "-9223372036854775809",
                                 "00000000000000000000000042"};

/* The last ones lie either side of the short decimals read without
** from_chars: digits up to 2^53, up to 22 past the point. */
const char *const kRealTexts[] = {"1.5",
                                  "1.5x",
                                  "1e3",
                                  "-0.0",
                                  ".5",
                                  "5.",
                                  "1,5",
                                  "",
                                  " 2",
                                  "2 ",
                                  "inf",
                                  "nan",
                                  "1e999",
                                  "-1e-400",
                                  "0x1p3",
                                  "1e126",
                                  "abc",
                                  "3.25E-2",
                                  "-.5",
                                  "1e",
                                  "1e+",
                                  ".",
                                  "-",
                                  "-inf",
                                  "-nan",
                                  "4.9e-324",
                                  "2.4703282292062328e-324",
                                  "2.4703282292062327e-324",
                                  "1.7976931348623157e308",
                                  "1.7976931348623159e308",
                                  "0.1000000000000000055511151231257827021181583404541015625",
                                  "9007199254740993",
                                  "1.00000000000000011102230246251565404236316680908203125",
                                  "9007199254740992",
                                  "-900719925474099.2",
                                  "9007199254740992.0",
                                  "0.0000000000000000000001",
                                  "0.00000000000000000000001",
                                  "00000000000000000000000000000000000001.25",
                                  "-0",
                                  "-.",
                                  "-5.",
                                  "0.30000000000000004",
                                  "1.5.2",
                                  "1.5-"};

/* The reference: strtol clamped to 32 bits, strtod with the whole text (the empty text is 0.0). */
void checkAgainstCLibrary()
{
    for (const char *t : kIntTexts) {
        SCOPED_TRACE(t);
        char *end = nullptr;
        errno = 0;
        long ref = std::strtol(t, &end, 10);
        // Brings the wider long down to the 32-bit range: "2147483648" must read as 2147483647 and
        // "-2147483649" as -2147483648, not wrap around.
        ref = ref > INT32_MAX ? INT32_MAX : ref < INT32_MIN ? INT32_MIN : ref;
        int32_t got = 0;
        bool ok = parseInt(t, &got);
        // An integer counts as read once at least one digit was used. "7x" therefore succeeds with
        // 7, while "x7", "-" and the empty text fail.
        EXPECT_EQ(ok, end != t);
        if (ok) {
            EXPECT_EQ(got, (int32_t)ref);
        }
    }
    for (const char *t : kRealTexts) {
        SCOPED_TRACE(t);
        // The parser works on a copy that is compared with the original afterwards, so any change
        // it made to its input would be noticed.
        std::string copy(t);
        // Names the C locale explicitly, because this function also runs in the comma child, where
        // plain strtod would stop at the point.
        locale_t c = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
        char *end = nullptr;
        double ref = strtod_l(t, &end, c);
        freelocale(c);
        double got = 0;
        bool ok = parseReal(copy.data(), &got);
        // Stricter than for integers: the text must be used up. "1.5x" and "2 " fail, as does
        // "1e", where strtod stops before the e. The empty text passes, since its end is already
        // the terminator.
        EXPECT_EQ(ok, !*end);
        // NaN is left out because its bit pattern may differ between two correct readers. For the
        // rest, memcmp is needed instead of ==, which would take -0.0 for 0.0.
        if (ok && !std::isnan(ref)) {
            EXPECT_EQ(std::memcmp(&got, &ref, sizeof got), 0);
        }
        EXPECT_EQ(copy, t);
    }
}

TEST_F(SimpleValues, ParsersFollowTheCLibrary)
{
    checkAgainstCLibrary();
    struct {
        const char *text;
        bool ok;
        unsigned char value;
    } bools[] = {{"true", true, 1},   {"false", true, 0},  {"TRUE", false, 0}, {"1", false, 0},
                 {" true", false, 0}, {"true ", false, 0}, {"", false, 0},     {nullptr, true, 0x80}};
    for (const auto &b : bools) {
        // Starts from a value that no row expects, so a parser that reports success without
        // storing a result is caught.
        unsigned char v = 0x55;
        EXPECT_EQ(parseBool(b.text, &v), b.ok) << (b.text ? b.text : "(null)");
        if (b.ok) {
            EXPECT_EQ(v, b.value);
        }
    }
    int32_t i = 0;
    EXPECT_TRUE(parseInt(nullptr, &i));
    // The null integer is the same number that "-2147483648" gives, so the two cannot be told
    // apart after parsing.
    EXPECT_EQ(i, INT32_MIN);
    double r = 0;
    EXPECT_TRUE(parseReal(nullptr, &r));
    EXPECT_EQ(r, 1e126);
    /* The null-text marker is the null text too. */
    i = 0;
    r = 0;
    unsigned char b = 0;
    EXPECT_TRUE(parseInt(XTEXT_NULL, &i) && parseReal(XTEXT_NULL, &r) && parseBool(XTEXT_NULL, &b));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_EQ(r, 1e126);
    EXPECT_EQ(b, 0x80);
}

/* Random doubles of every magnitude, written as the writers and people
** write them, read back bit for bit as strtod reads them; random integers
** as strtol reads them. */
TEST_F(SimpleValues, ParsersMatchTheCLibraryOnRandomText)
{
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    ASSERT_TRUE(c);
    std::mt19937_64 rng(20261217);
    const char *const formats[] = {"%.17g", "%.6g", "%.3f", "%.20e", "%.0f"};
    char text[400];
    for (int i = 0; i < 50000; i++) {
        // Random bits taken as a double spread over all exponents, which random values from a
        // range would not do. NaN and infinity are dropped below.
        uint64_t bits = rng();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isnan(d) || std::isinf(d))
            continue;
        std::snprintf(text, sizeof text, formats[i % 5], d);
        char *end = nullptr;
        double ref = strtod_l(text, &end, c);
        double got = 0;
        ASSERT_EQ(parseReal(text, &got), !*end) << text;
        ASSERT_EQ(std::memcmp(&got, &ref, sizeof got), 0) << text;
        // The random shift varies the size of the number: a shift of 60 leaves -8 to 7, while a
        // shift of 0 keeps all 64 bits and nearly always ends up clamped.
        long long n = (long long)rng() >> (rng() % 64);
        std::snprintf(text, sizeof text, "%lld", n);
        long refInt = std::strtol(text, nullptr, 10);
        refInt = refInt > INT32_MAX ? INT32_MAX : refInt < INT32_MIN ? INT32_MIN : refInt;
        int32_t gotInt = 0;
        ASSERT_TRUE(parseInt(text, &gotInt)) << text;
        ASSERT_EQ(gotInt, (int32_t)refInt) << text;
    }
    /* Short decimals: up to 17 digits with the point anywhere among them. */
    std::mt19937_64 digits(20261218);
    for (int i = 0; i < 50000; i++) {
        int width = 1 + (int)(digits() % 17);
        // The width pads with leading zeros and never cuts, so width 5 turns 42 into "00042".
        // Numbers up to 17 digits fall on both sides of 2^53, the limit for the short decimals.
        std::snprintf(text, sizeof text, "%0*llu", width, (unsigned long long)(digits() % 100000000000000000ull));
        std::string decimal(text);
        // The position may be either end: "42" can become ".42", "4.2" or "42.".
        decimal.insert(digits() % (decimal.size() + 1), ".");
        if (digits() % 2)
            decimal.insert(0, "-");
        char *end = nullptr;
        double ref = strtod_l(decimal.c_str(), &end, c);
        double got = 0;
        ASSERT_EQ(parseReal(decimal.c_str(), &got), !*end) << decimal;
        ASSERT_EQ(std::memcmp(&got, &ref, sizeof got), 0) << decimal;
    }
    freelocale(c);
}

TEST_F(SimpleValues, ParsersIgnoreACommaLocale)
{
    /* The process keeps the point it detected first, and the test process may
    ** have asked already: the child is a fresh process. */
    bool ran = charstest::inDecimalCommaChild([] {
        checkAgainstCLibrary();
        double r = 0;
        char out[JIX_SIMPLE_TEXT_MAX];
        formatReal(0.5, out);
        /* The C library's point is reported, and nothing above used it. */
        return parseReal("1.5", &r) && r == 1.5 && !parseReal("1,5", &r) && std::strcmp(out, "0.5") == 0 &&
               getDecimalPoint() == ',';
    });
    if (!ran)
        GTEST_SKIP() << "localedef or the de_DE sources are not installed";
}

TEST_F(SimpleValues, FormattersWriteExactText)
{
    // A null text means that the row expects what "%.17g" prints. The rows at 1e126 and its two
    // neighbours use it to show that the value parseReal gives for null text is formatted like any
    // other number.
    struct {
        double value;
        const char *text;
    } reals[] = {
        {0.1, "0.10000000000000001"},
        {0.5, "0.5"},
        {1e300, "1.0000000000000001e+300"},
        {1e126, nullptr},
        {std::nextafter(1e126, 0.0), nullptr},
        {std::nextafter(1e126, 1e300), nullptr},
        {1e-31, "0"},
        {4.9406564584124654e-324, "0"},
        {-0.0, "0"},
        {-2.5, "-2.5"},
    };
    for (const auto &r : reals) {
        char out[JIX_SIMPLE_TEXT_MAX];
        formatReal(r.value, out);
        char glibc[64];
        std::snprintf(glibc, sizeof glibc, "%.17g", r.value);
        EXPECT_STREQ(out, r.text ? r.text : glibc);
    }
    char out[JIX_SIMPLE_TEXT_MAX];
    // The returned length leaves out the terminator: ten digits and the sign make 11. INT32_MIN is
    // written as digits here, although it is also the null integer.
    EXPECT_EQ(formatInt(INT32_MIN, out), 11);
    EXPECT_STREQ(out, "-2147483648");
    EXPECT_EQ(formatInt(0, out), 1);
    EXPECT_STREQ(out, "0");
    EXPECT_EQ(getDecimalPoint(), '.');
    EXPECT_FALSE(detectDecimalPoint());
}

} // namespace
