/*
 * Checks the character functions in their two sets, one that steps by multibyte character and one
 * that steps by byte, on the same UTF-8 texts. Most tests call a set object directly and compare
 * its answers with fixed numbers, with iconv or with the C string functions. qmoMBStrFunc offers
 * the same calls statically and passes them to the set that its mbsMode points to. That pointer is
 * shared by the whole process and filled on first use, so the test of its start value runs in a
 * child process.
 */
#include "basictk/rtlcore/stringsrc/qmoencoding.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/qmochars_testutil.h"

namespace {

/* "Grüße, 日本! 😀": two-, three- and four-byte characters. */
const char kText[] = "Gr\xC3\xBC\xC3\x9F"
                     "e, \xE6\x97\xA5\xE6\x9C\xAC! \xF0\x9F\x98\x80";

// Holds one object of each set, so that a text can be put to both rules side by side without
// switching the mode of qmoMBStrFunc.
class EncodingSets : public charstest::CoreUpInUtf8 {
protected:
    qmoMBSFunc mbs;
    qmoSBSFunc sbs;
};

TEST_F(EncodingSets, MultibyteSetCountsCharactersWhereTheSingleByteSetCountsBytes)
{
    ASSERT_TRUE(guard_.ok());
    const char *t = kText;
    const char *u = strstr(t, "\xC3\xBC");         /* ü */
    const char *nichi = strstr(t, "\xE6\x97\xA5"); /* 日 */
    const char *smile = strstr(t, "\xF0\x9F");     /* 😀 */

    const struct {
        const char *what;
        int multibyte, singleByte;
    } rows[] = {
        {"CharLen G", mbs.CharLen(t), sbs.CharLen(t)},
        {"CharLen u-umlaut", mbs.CharLen(u), sbs.CharLen(u)},
        {"CharLen nichi", mbs.CharLen(nichi), sbs.CharLen(nichi)},
        {"CharLen emoji", mbs.CharLen(smile), sbs.CharLen(smile)},
        {"ByteCountOfChars 4 (Grüß)", mbs.ByteCountOfChars(t, 4), sbs.ByteCountOfChars(t, 4)},
        {"ByteCountOfChars past the end", mbs.ByteCountOfChars(t, 100), sbs.ByteCountOfChars(t, 100)},
        {"CharCountOfBytes 6 (Grüß)", mbs.CharCountOfBytes(t, 6), sbs.CharCountOfBytes(t, 6)},
        {"Span Grü", mbs.Span(t, "Gr\xC3\xBC"), sbs.Span(t, "Gr\xC3\xBC")}, /* ß shares ü's lead byte */
        {"ComplSpan ß", mbs.ComplSpan(t, "\xC3\x9F"), sbs.ComplSpan(t, "\xC3\x9F")},
        {"Compare ü with ý", mbs.Compare("\xC3\xBC", "\xC3\xBD"), sbs.Compare("\xC3\xBC", "\xC3\xBD")},
        {"Compare ü with a lone lead byte", mbs.Compare("\xC3\xBC", "\xC3x"), sbs.Compare("\xC3\xBC", "\xC3x")},
        {"Compare a with b", mbs.Compare("a", "b"), sbs.Compare("a", "b")},
        {"IsMultibyte", mbs.IsMultibyte(), sbs.IsMultibyte()},
    };
    // Pairs of multibyte and single-byte results, in the order of rows. The text has 21 bytes, and
    // "Grüß" is 4 characters in 6 bytes. Span over "Grü" gives 4 by character; by byte it also
    // takes the C3 that starts ß and gives 5. ComplSpan up to ß gives 4 by character, but by byte
    // it stops at the C3 of ü, giving 2. Compare of ü with ý gives -1 by character and 0 by byte,
    // as both start with C3.
    const int want[][2] = {{1, 1}, {2, 1}, {3, 1},  {4, 1}, {6, 4},   {21, 21}, {4, 6},
                           {4, 5}, {4, 2}, {-1, 0}, {0, 0}, {-1, -1}, {1, 0}};
    // The two tables are matched by index alone, so a row added to one of them must be added to
    // the other.
    static_assert(sizeof(want) / sizeof(want[0]) == sizeof(rows) / sizeof(rows[0]));
    for (size_t i = 0; i < sizeof(want) / sizeof(want[0]); i++) {
        EXPECT_EQ(rows[i].multibyte, want[i][0]) << rows[i].what << " (multibyte)";
        EXPECT_EQ(rows[i].singleByte, want[i][1]) << rows[i].what << " (single-byte)";
    }

    /* A pattern that is the tail of a character is no match for the
    ** multibyte set. */
    EXPECT_EQ(mbs.Find(t, "\x9F"), nullptr);
    // By byte, 9F is found as the second half of ß, at offset 5.
    EXPECT_EQ(sbs.Find(t, "\x9F"), strchr(t, '\x9F'));
    EXPECT_EQ(mbs.Find(t, "\xE6\x9C\xAC"), strstr(t, "\xE6\x9C\xAC"));
}

/* Character counts are wide characters: what iconv makes of the text in
** UTF-16, a surrogate pair counting two. */
TEST_F(EncodingSets, CharCountMatchesIconvUtf16Length)
{
    ASSERT_TRUE(guard_.ok());
    for (const char *s : {kText, "", "plain", "\xE2\x82\xAC 10", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81"}) {
        std::string utf16;
        // The byte order is named in the code set, so iconv puts no byte order mark in front that
        // would be counted as a unit.
        ASSERT_TRUE(charstest::iconvAll("UTF-16LE", "UTF-8", s, &utf16));
        // Two bytes make one unit. The text of two emoji has 8 bytes in UTF-8 and 8 in UTF-16,
        // which gives a count of 4.
        EXPECT_EQ(mbs.CharCount(s), (int)utf16.size() / 2) << s;
        EXPECT_EQ(qmoMBStrFunc::CharCount(s), (int)utf16.size() / 2) << s;
        EXPECT_EQ(sbs.CharCount(s), (int)strlen(s));
        EXPECT_EQ(qmo_mbscharlen(s), (int)utf16.size() / 2);
    }
}

TEST_F(EncodingSets, EdgeCases)
{
    ASSERT_TRUE(guard_.ok());
    const char empty[] = "";
    EXPECT_EQ(mbs.Find(empty, ""), empty) << "an empty pattern in an empty text is found";
    EXPECT_EQ(sbs.Find(empty, ""), empty);
    EXPECT_EQ(qmo_mbsfind(empty, ""), empty);
    EXPECT_EQ(mbs.Find(empty, "x"), nullptr);

    /* CharLen is at least 1, at a stray byte and at the terminator */
    for (const char *p : {"", "\x80", "\xC3", "\xFF rest"})
        EXPECT_EQ(mbs.CharLen(p), 1) << (int)(unsigned char)*p;

    /* an invalid text counts -1 in the multibyte set */
    EXPECT_EQ(mbs.CharCount("ab\xFF"), -1);
    // Without a notion of invalid text, the byte set simply counts FF as a third character.
    EXPECT_EQ(sbs.CharCount("ab\xFF"), 3);
    EXPECT_EQ(qmo_mbscharlen("ab\xFF"), -1);

    /* null, small pointer values and empty texts count 0 */
    for (uintptr_t v : {(uintptr_t)0, (uintptr_t)1, (uintptr_t)255}) {
        // The count must come back without reading through these pointers, since nothing is mapped
        // there.
        EXPECT_EQ(qmo_mbscharlen(reinterpret_cast<const char *>(v)), 0) << v;
        EXPECT_EQ(qmo_wcscharlen(reinterpret_cast<const char16_t *>(v)), 0) << v;
    }
    EXPECT_EQ(qmo_mbscharlen(""), 0);
    EXPECT_EQ(qmo_wcscharlen(u""), 0);
    // One unit each for 日 and 本, and a surrogate pair for the emoji.
    EXPECT_EQ(qmo_wcscharlen(u"\u65E5\u672C\U0001F600"), 4);

    char16_t wide[8] = {};
    EXPECT_EQ(qmo_mbstowcs_into(wide, "\xE6\x97\xA5x", 8), wide);
    EXPECT_EQ(std::u16string(wide), u"\u65E5x");

    /* Case mapping works in place and returns the text itself. */
    char up[] = "gr\xC3\xBC\xC3\x9F"
                "e";
    // Only the ASCII letters change. ü and ß keep their bytes, so the text keeps its length and
    // can be mapped in place.
    EXPECT_EQ(mbs.Upper(up), up);
    EXPECT_STREQ(up, "GR\xC3\xBC\xC3\x9F"
                     "E");
    EXPECT_EQ(sbs.Lower(up), up);
    EXPECT_STREQ(up, "gr\xC3\xBC\xC3\x9F"
                     "e");
    EXPECT_EQ(mbs.Lower(up), up);

    // C3 is 195 and "z" is 122, so the accented letter sorts last. As signed values the lead byte
    // would be negative and the order would turn round.
    EXPECT_EQ(sbs.Collate("\xC3\xA9", "z"), 1) << "unsigned bytes";
    EXPECT_EQ(sbs.Collate("abc", "abc"), 0);
    EXPECT_LT(mbs.Collate("a", "b"), 0);
    // A negative count gives 0 instead of walking backwards or to the end of the text.
    EXPECT_EQ(mbs.ByteCountOfChars(kText, -3), 0);
    EXPECT_EQ(sbs.CharCountOfBytes(kText, -3), 0);
}

// The order of the steps matters. mbsMode must be seen null before the first CharLen, because that
// call makes the multibyte set; IsMultibyte before it answers true and leaves the pointer null.
// EnsureMode then keeps the set already there, and SetMode replaces it and returns the new one.
// The checks are chained with &&, so after the first failure the later ones are not evaluated and
// the child exits with 1.
TEST(EncodingSetsDeathTest, ModeStartsNullAndFollowsSetMode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); /* a fresh process */
    EXPECT_EXIT(
        {
            charstest::CodeSetGuard utf8("C.UTF-8");
            bool ok = utf8.ok() && qmoMBStrFunc::mbsMode == nullptr;
            ok = ok && qmoMBStrFunc::IsMultibyte(); /* no set yet */
            ok = ok && qmoMBStrFunc::mbsMode == nullptr;
            ok = ok && qmoMBStrFunc::CharLen("\xC3\xBC") == 2; /* makes the multibyte set */
            qmoOBSFunc *first = qmoMBStrFunc::mbsMode;
            qmoMBStrFunc::EnsureMode();
            ok = ok && first && qmoMBStrFunc::mbsMode == first;
            qmoOBSFunc *single = qmoMBStrFunc::SetMode(false);
            ok = ok && single == qmoMBStrFunc::mbsMode && !qmoMBStrFunc::IsMultibyte();
            ok = ok && qmoMBStrFunc::CharLen("\xC3\xBC") == 1 && qmoMBStrFunc::CharCount(kText) == 21;
            ok = ok && qmoMBStrFunc::Span("aab", "a") == 2 && qmoMBStrFunc::ComplSpan("aab", "b") == 2;
            ok = ok && qmoMBStrFunc::ByteCountOfChars(kText, 4) == 4 && qmoMBStrFunc::Compare("a", "a") == 0;
            qmoMBStrFunc::SetMode(true);
            ok = ok && qmoMBStrFunc::IsMultibyte() && qmoMBStrFunc::CharCountOfBytes(kText, 6) == 4;
            ok = ok && qmoMBStrFunc::Find(kText, "\x9F") == nullptr && qmoMBStrFunc::Collate("a", "a") == 0;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
