/*
 * Checks the objects that convert a text between wide and multibyte or format one, and the
 * functions that parse numbers. A conversion object works when it is constructed; GetLength,
 * Failed, GetData and CopyTo then report on the result. The lengths are chosen so that short texts
 * fit the object's own area and long ones need the heap. The parsing functions return whether a
 * number was read and touch neither the output nor errno when there was none.
 */
#include "basictk/rtlcore/stringsrc/qmostrconv.h"

#include <cerrno>
#include <cstdarg>
#include <gtest/gtest.h>
#include <string>

#include "tests/basictk/rtlcore/qmortlcore_testutil.h"
#include "tests/support/qmochars_testutil.h"

namespace {

std::u16string Repeat(const char16_t *unit, size_t n)
{
    std::u16string s;
    for (size_t i = 0; i < n; i++)
        s += unit;
    return s;
}

/* The core set up around each test, so that no first-use reference outlives
** it. */
using ConversionBuffers = RtlCoreEachTest;
using NumberParsing = RtlCoreEachTest;

TEST_F(ConversionBuffers, WideToMultibyteInlineAndHeapPaths)
{
    charstest::CodeSetGuard utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    /* "é" takes two bytes: 4095 of them plus one 'x' are 8,191 bytes. */
    std::u16string fits = Repeat(u"\u00E9", 4095) + u"x";
    // 8,192 bytes and a terminator, one byte more than the 8,192 that the text above takes with
    // its terminator. The two lie on either side of the limit.
    std::u16string over = Repeat(u"\u00E9", 4096);
    std::string expectFits, expectOver;
    for (int i = 0; i < 4095; i++)
        expectFits += "\xC3\xA9";
    expectOver = expectFits + "\xC3\xA9";
    expectFits += "x";

    qmoWcsToMbs a(fits.c_str());
    EXPECT_EQ(a.GetLength(), 8191);
    EXPECT_FALSE(a.Failed());
    EXPECT_EQ(std::string(a.GetData()), expectFits);

    qmoWcsToMbs b(over.c_str());
    EXPECT_EQ(b.GetLength(), 8192);
    std::string target(8193, '?');
    b.CopyTo(target.data()); /* converted again straight into the target */
    // c_str() ends the comparison at the terminator that CopyTo wrote; target itself is one byte
    // longer than the text.
    EXPECT_EQ(target.c_str(), expectOver);
    EXPECT_EQ(std::string(b.GetData()), expectOver);
}

TEST_F(ConversionBuffers, MultibyteToWideLongTextAndRoundTrip)
{
    charstest::CodeSetGuard utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "\xE6\x97\xA5\xF0\x9F\x98\x80"; /* 日😀: three units */
    qmoMbsToWcs w(text.c_str());
    // 3000 times one unit for 日 and two for the emoji, out of 21,000 bytes.
    EXPECT_EQ(w.GetLength(), 9000);
    std::u16string copy(9001, u'?');
    w.CopyTo(copy.data());
    EXPECT_EQ(copy.size(), 9001u);
    EXPECT_EQ(std::u16string(w.GetData()), copy.substr(0, 9000));
    qmoWcsToMbs back(w.GetData());
    EXPECT_EQ(std::string(back.GetData()), text);
}

TEST_F(ConversionBuffers, UnconvertibleSourceGivesEmptyAndFailed)
{
    charstest::CodeSetGuard utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    // One bad byte empties the whole result, and even the "ab" before it is not kept.
    qmoMbsToWcs a("ab\xFF");
    EXPECT_TRUE(a.Failed());
    EXPECT_EQ(a.GetLength(), 0);
    EXPECT_EQ(a.GetData()[0], 0);
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    qmoWcsToMbs b(lone);
    EXPECT_TRUE(b.Failed());
    EXPECT_STREQ(b.GetData(), "");
}

// The constructor takes a va_list, which only a variadic function can supply, so the object is
// built in storage of the caller. The caller must run the destructor itself. va_end comes before
// any use of the buffer, so GetData and CopyTo have to work without args.
qmoPrintfBuffer *MakeBuffer(void *place, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    auto *b = new (place) qmoPrintfBuffer(format, args);
    va_end(args);
    return b;
}

TEST_F(ConversionBuffers, PrintfBufferGrowsBeyondItsInlineArea)
{
    alignas(qmoPrintfBuffer) unsigned char place[sizeof(qmoPrintfBuffer)];
    std::string longArg(5000, 'n');
    qmoPrintfBuffer *b = MakeBuffer(place, "<%s>%d", longArg.c_str(), 7);
    // Two brackets, 5000 letters and one digit.
    EXPECT_EQ(b->GetLength(), 5003);
    EXPECT_EQ(std::string(b->GetData()), "<" + longArg + ">7");
    std::string copy(5004, '?');
    b->CopyTo(copy.data());
    EXPECT_EQ(copy.c_str(), "<" + longArg + ">7");
    b->~qmoPrintfBuffer();

    qmoPrintfBuffer i(-42), d(1.5);
    EXPECT_STREQ(i.GetData(), "-42");
    EXPECT_STREQ(d.GetData(), "1.500000e+00");
}

TEST_F(NumberParsing, IntegersKeepTheWindowsRangeAndErrno)
{
    const struct {
        const char *text;
        bool ok;
        int value;
    } rows[] = {
        {"  42", true, 42},
        {"12abc", true, 12},
        {"", false, 0},
        {"abc", false, 0},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999", false, 0},
    };
    for (const auto &r : rows) {
        // errno and v start at odd values, so any write to them shows. A long may have 64 bits and
        // hold 2147483648 without an error, so the int range has to be tested separately.
        errno = 1234;
        int v = -7;
        EXPECT_EQ(qmoStrToInt(r.text, &v), r.ok) << r.text;
        EXPECT_EQ(v, r.ok ? r.value : -7) << r.text;
        EXPECT_EQ(errno, 1234) << r.text;
    }
    int v = 0;
    EXPECT_TRUE(qmoWcsToInt(u" -17x", &v));
    EXPECT_EQ(v, -17);
}

TEST_F(NumberParsing, Doubles)
{
    errno = 5;
    double d = -1;
    // Parsing stops at the z. The two failing calls after it must leave this 2500 in d.
    EXPECT_TRUE(qmoStrToDouble("2.5e3z", &d));
    EXPECT_EQ(d, 2500.0);
    EXPECT_FALSE(qmoStrToDouble("1e999", &d)); /* ERANGE */
    EXPECT_FALSE(qmoStrToDouble("x", &d));
    EXPECT_EQ(d, 2500.0);
    EXPECT_EQ(errno, 5);
    EXPECT_TRUE(qmoWcsToDouble(u"0.25", &d));
    EXPECT_EQ(d, 0.25);
    // The length is cut at the limit, and a limit beyond the text stops at the terminator, giving
    // 3 for 9.
    EXPECT_EQ(qmoWcsLimitedLen(u"abc", 2), 2u);
    EXPECT_EQ(qmoWcsLimitedLen(u"abc", 0), 0u);
    EXPECT_EQ(qmoWcsLimitedLen(u"abc", 9), 3u);
}

} // namespace
