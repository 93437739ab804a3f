/*
** Byte-order marks: the bytes against Python's codecs constants, and the
** recognition rules, including the UTF-32LE / UTF-16LE overlap.
*/
#include "basictk/i18n/qmobom.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtesthex.h"

namespace {

using Bytes = std::vector<unsigned char>;

/* The five marks as Python's codecs module spells them, in EncodingT order. */
std::vector<Bytes> pythonBoms()
{
    std::istringstream lines(testCommandOutput("python3 -c \"import codecs\n"
                                               "for b in (codecs.BOM_UTF8, codecs.BOM_UTF16_LE, codecs.BOM_UTF16_BE,\n"
                                               "          codecs.BOM_UTF32_LE, codecs.BOM_UTF32_BE):\n"
                                               "  print(b.hex())\""));
    std::vector<Bytes> out;
    std::string line;
    while (std::getline(lines, line)) {
        std::string bytes = testUnhex(line);
        out.push_back(Bytes(bytes.begin(), bytes.end()));
    }
    return out;
}

TEST(Bom, WrittenMarksEqualPythonsAndAreRecognised)
{
    std::vector<Bytes> ref = pythonBoms();
    ASSERT_EQ(ref.size(), 5u);
    for (int type = 1; type <= 5; type++) {
        SCOPED_TRACE(type);
        unsigned char buf[8];
        memset(buf, 0xAA, sizeof buf);
        int n = qmoUtfTypeToBOM(buf, sizeof buf, type);
        EXPECT_EQ(Bytes(buf, buf + n), ref[type - 1]);
        EXPECT_EQ(buf[n], 0xAA); /* nothing past the mark */

        int got = -7;
        EXPECT_EQ(qmoUtfTypeFromBOM(&got, ref[type - 1].data(), ref[type - 1].size()), n);
        EXPECT_EQ(got, type);
    }
}

TEST(Bom, RecognitionCases)
{
    struct Case {
        Bytes data;
        unsigned len; /* bytes available, may be fewer than data holds */
        int length;
        int type; /* -7: left unchanged */
    } cases[] = {
        {{0xFF, 0xFE, 0x41, 0x00}, 4, 2, 2}, /* UTF-16LE text after the mark */
        {{0xFF, 0xFE, 0x00, 0x00}, 4, 4, 4}, /* four bytes: taken as UTF-32LE */
        {{0xFF, 0xFE, 0x00, 0x00}, 3, 2, 2}, /* only three: UTF-16LE */
        {{0xFF, 0xFE, 0x00, 0x00}, 2, 2, 2},
        {{0xFF, 0xFE, 0x00, 0x41}, 4, 2, 2}, /* fourth byte not zero */
        {{0xFF, 0xFF}, 2, 0, -7},
        {{0xEF, 0xBB, 0xBF}, 2, 0, -7}, /* cut UTF-8 mark */
        {{0xEF, 0xBB, 0xBE}, 3, 0, -7},
        {{0xEF, 0xBB, 0xBF, 0x41}, 4, 3, 1},
        {{0x00, 0x00, 0xFE, 0xFF}, 3, 0, -7}, /* cut UTF-32BE mark */
        {{0x00, 0x00, 0xFF, 0xFE}, 4, 0, -7},
        {{0x00, 0x41}, 2, 0, -7},
        {{0xFE, 0xFF}, 2, 2, 3},
        {{0xFE, 0xFE}, 2, 0, -7},
        {{0xFF}, 1, 0, -7}, /* a single byte never is a mark */
        {{0xFE}, 1, 0, -7},
        {{}, 0, 0, -7},
        {{0x41, 0x42, 0x43, 0x44}, 4, 0, -7},
    };
    for (const Case &c : cases) {
        int type = -7;
        Bytes copy = c.data;
        EXPECT_EQ(qmoUtfTypeFromBOM(&type, copy.data(), c.len), c.length) << ::testing::PrintToString(c.data);
        EXPECT_EQ(type, c.type) << ::testing::PrintToString(c.data) << " len " << c.len;
    }
}

TEST(Bom, NullArgumentsAreHarmless)
{
    const unsigned char mark[] = {0xEF, 0xBB, 0xBF};
    int type = -7;
    EXPECT_EQ(qmoUtfTypeFromBOM(&type, nullptr, 4), 0);
    EXPECT_EQ(qmoUtfTypeFromBOM(nullptr, mark, 3), 3); /* length still told */
    EXPECT_EQ(type, -7);
    EXPECT_EQ(qmoUtfTypeToBOM(nullptr, 8, 1), 0);
}

TEST(Bom, WritingRefusesWithoutTouchingTheBuffer)
{
    struct Case {
        unsigned size;
        int type;
    } cases[] = {{3, 4}, {3, 5}, {2, 1}, {1, 2}, {1, 3}, {0, 1}, {8, 0}, {8, 6}, {8, -1}};
    for (const Case &c : cases) {
        unsigned char buf[8];
        memset(buf, 0xAA, sizeof buf);
        EXPECT_EQ(qmoUtfTypeToBOM(buf, c.size, c.type), 0) << c.size << " " << c.type;
        EXPECT_EQ(Bytes(buf, buf + 8), Bytes(8, 0xAA));
    }
    unsigned char exact[4];
    EXPECT_EQ(qmoUtfTypeToBOM(exact, 4, 5), 4);
    EXPECT_EQ(Bytes(exact, exact + 4), (Bytes{0x00, 0x00, 0xFE, 0xFF}));
}

TEST(Bom, WideTextIsUtf16LittleEndian)
{
    EXPECT_EQ(qmoUtfTypeUsedAsWide(), 2);
    char16_t probe = u'\uFEFF';
    unsigned char mark[2];
    ASSERT_EQ(qmoUtfTypeToBOM(mark, 2, qmoUtfTypeUsedAsWide()), 2);
    EXPECT_EQ(memcmp(mark, &probe, 2), 0); /* the host's own char16_t order */
}

} // namespace
