/*
** Case conversion in both encodings: the byte road for ASCII, the UTF-16
** road for text with bytes of 0x80 and above, title case and the tests.
*/
#include "coretools/vyrcase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CaseBothEncodings, TableOfConversions)
{
    struct Case {
        const char *text;
        int mode;
        const char *result;
    } cases[] = {
        {"abc", 1, "ABC"},
        {"ABC", 0, "abc"},
        {"ABC", 2, "abc"}, /* any mode but 1 lower-cases */
        {"caf\xC3\xA9", 1, "CAF\xC3\x89"},
        {"CAF\xC3\x89", 0, "caf\xC3\xA9"},
        {"\xC3\xB7\xC3\x97", 1, "\xC3\xB7\xC3\x97"}, /* division and multiplication signs */
        {"\xC3\xBF\xC5\x93", 1, "\xC3\xBF\xC5\x93"}, /* beyond the Latin-1 ranges */
        {"x\xE6\x97\xA5y\xF0\x9F\x98\x80", 1, "X\xE6\x97\xA5Y\xF0\x9F\x98\x80"},
        {"bad\xC3(", 1, "bad\xC3("}, /* invalid UTF-8: copied unchanged */
        {"", 1, ""},
    };
    for (const Case &c : cases) {
        char out[64];
        ConvertCase_BothEncodings(c.text, out, c.mode);
        EXPECT_STREQ(out, c.result) << c.text;
        std::string inPlace = c.text;
        ConvertCase_BothEncodings(inPlace.c_str(), inPlace.data(), c.mode);
        EXPECT_STREQ(inPlace.c_str(), c.result) << c.text;
    }
    char out[16];
    vyr_str_toupper("a\xC3\xA9", out);
    EXPECT_STREQ(out, "A\xC3\x89");
    vyr_str_tolower("A\xC3\x89", out);
    EXPECT_STREQ(out, "a\xC3\xA9");
}

/* In Unicode mode the Latin-1 switch is off: no byte of a UTF-8 sequence is
** cased on its own. */
TEST(CaseBothEncodings, ByteFunctionsKeepToAscii)
{
    for (int c = 0; c < 256; c++) {
        int up = c >= 'a' && c <= 'z' ? c - 32 : c;
        int low = c >= 'A' && c <= 'Z' ? c + 32 : c;
        EXPECT_EQ(vyr_char_toupper(c), up) << c;
        EXPECT_EQ(vyr_char_tolower(c), low) << c;
    }
}

TEST(CaseBothEncodings, TitleCase)
{
    struct Case {
        const char *text;
        const char *title;
    } cases[] = {
        {"hello_wORLD 2x", "Hello_World 2x"},
        {"a-b c", "A-B C"},
        {"ABC", "Abc"},
        {"\xC3\xA9T\xC3\x89 caf\xC3\xA9", "\xC3\x89t\xC3\xA9 Caf\xC3\xA9"},
    };
    for (const Case &c : cases) {
        char out[64];
        vyr_cnvrt_to_title(c.text, out);
        EXPECT_STREQ(out, c.title) << c.text;
    }
}

TEST(CaseBothEncodings, Tests)
{
    EXPECT_EQ(vyr_str_has_8bit("abc"), 0);
    EXPECT_EQ(vyr_str_has_8bit("ab\xC3\xA9"), 1);
    struct Case {
        const char *text;
        int upper;
    } cases[] = {{"abc", 0},         {"aBc", 1},          {"caf\xC3\xA9", 0}, {"CAF\xC3\xA9", 1},
                 {"caf\xC3\x89", 1}, {"\xE6\x97\xA5", 0}, {"bad\xC3", 0},     {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(vyr_str_has_upper(c.text), c.upper) << c.text;
}

} // namespace
