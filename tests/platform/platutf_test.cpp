/*
 * Tests the conversions between UTF-8 and UTF-16 in three ways: hand-picked sequences with known
 * verdicts, random bytes judged by Python's strict decoder, and round trips through the encoder.
 * Both directions return false on malformed input but keep the text converted before the fault,
 * and the tests rely on that partial output as well as on the verdict.
 */
#include "platform/platutf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtesthex.h"

namespace {

TEST(Utf8Codec, KnownSequences)
{
    struct Case {
        const char *bytes;
        bool valid;
    } cases[] = {
        {"\xC0\x80", false},         /* overlong NUL */
        {"\xC1\xBF", false},         /* overlong */
        {"\xE0\x9F\xBF", false},     /* overlong three-byte */
        {"\xED\xA0\x80", false},     /* encoded surrogate */
        {"\xF0\x8F\xBF\xBF", false}, /* overlong four-byte */
        {"\xF4\x90\x80\x80", false}, /* above U+10FFFF */
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},        /* truncated */
        {"\x80", false},            /* lone continuation */
        {"\xEF\xBF\xBF", true},     /* U+FFFF */
        {"\xF4\x8F\xBF\xBF", true}, /* U+10FFFF */
        {"\xED\x9F\xBF", true},     /* U+D7FF */
        {"a\xC3\xA9z", true},
    };
    for (const Case &c : cases) {
        std::u16string out;
        EXPECT_EQ(platUtf8ToUtf16(c.bytes, strlen(c.bytes), out), c.valid) << testHex(c.bytes);
    }
    std::u16string out;
    ASSERT_TRUE(platUtf8ToUtf16("\xF0\x9F\x98\x80", 4, out));
    EXPECT_EQ(out, u"\U0001F600");
}

TEST(Utf16Codec, UnpairedSurrogatesAreErrors)
{
    std::string out;
    const char16_t hiAtEnd[] = {u'a', 0xD83D};
    const char16_t loAlone[] = {0xDE00, u'a'};
    const char16_t swapped[] = {0xDE00, 0xD83D};
    const char16_t pair[] = {0xD83D, 0xDE00};
    EXPECT_FALSE(platUtf16ToUtf8(hiAtEnd, 2, out));
    EXPECT_EQ(out, "a") << "text before the fault is kept";
    EXPECT_FALSE(platUtf16ToUtf8(loAlone, 2, out));
    EXPECT_FALSE(platUtf16ToUtf8(swapped, 2, out));
    EXPECT_TRUE(platUtf16ToUtf8(pair, 2, out));
    // out still held the results of the calls before, so an exact match shows that each conversion
    // replaces the string and does not append to it.
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

/* Random byte strings, biased towards the bytes where UTF-8 is subtle, decoded
** and checked by us and decoded by Python's strict decoder: same verdict,
** same text up to the first fault. */
TEST(Utf8Codec, AgreesWithPythonStrictDecoderOnRandomBytes)
{
    // The constant seed gives the same inputs on every run, so a failing case can be reproduced.
    std::mt19937 rng(20261214);
    static const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                                0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    std::vector<std::string> inputs;
    for (int i = 0; i < 3000; i++) {
        std::string s;
        // Lengths run from 0 to 8, so the empty string is included and two four-byte sequences can
        // fit. About half the bytes come from the table, as purely random bytes would seldom form
        // a nearly valid sequence.
        int len = rng() % 9;
        for (int k = 0; k < len; k++)
            s.push_back((char)(rng() % 2 ? interesting[rng() % sizeof interesting] : rng() % 256));
        inputs.push_back(s);
    }
    std::vector<PyUtf8Verdict> want = pythonStrictUtf8(inputs);
    ASSERT_EQ(want.size(), inputs.size()) << "python3 gave no verdict for every input";
    for (size_t i = 0; i < inputs.size(); i++) {
        std::u16string got;
        // The size is passed explicitly because the inputs can contain zero bytes.
        bool ok = platUtf8ToUtf16(inputs[i].data(), inputs[i].size(), got);
        EXPECT_EQ(ok, want[i].ok) << testHex(inputs[i]);
        EXPECT_EQ(platUtf8Valid(inputs[i].data(), inputs[i].size()), want[i].ok) << testHex(inputs[i]);
        // Compared for rejected inputs too, which checks that both decoders stop at the same
        // place.
        EXPECT_EQ(testHexUtf16le(got), want[i].utf16leHex) << testHex(inputs[i]);
        if (ok) {
            std::string back;
            EXPECT_TRUE(platUtf16ToUtf8(got.data(), got.size(), back));
            // Valid UTF-8 has just one encoding for a given text, so converting back must give the
            // very same bytes.
            EXPECT_EQ(back, inputs[i]);
        }
    }
}

TEST(Utf8Codec, EncodesEveryScalarValueBoundary)
{
    // The values sit on both sides of each change in length: 0x7F takes one byte and 0x80 two,
    // 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four. 0xD7FF and 0xE000 enclose the
    // surrogates.
    const char32_t cps[] = {0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
    for (char32_t cp : cps) {
        char buf[4];
        size_t n = platUtf8EncodeOne(cp, buf);
        ASSERT_GT(n, 0u);
        const unsigned char *p = (const unsigned char *)buf;
        char32_t back;
        // The end is set to p + n, so the decoder must manage with exactly the bytes that the
        // encoder reported.
        ASSERT_TRUE(platUtf8DecodeOne(&p, p + n, &back));
        EXPECT_EQ(back, cp);
    }
    char buf[4];
    // A length of 0 reports a value that UTF-8 cannot carry: a surrogate, or anything above
    // 0x10FFFF.
    EXPECT_EQ(platUtf8EncodeOne(0xD800, buf), 0u);
    EXPECT_EQ(platUtf8EncodeOne(0x110000, buf), 0u);
}

} // namespace
