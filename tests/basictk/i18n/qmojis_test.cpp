/*
** The legacy Japanese conversions: the JIS/Shift-JIS arithmetic and the
** EUC-JP route through code page 932 over all 94 x 94 cells, against
** Python's codecs (iso2022_jp for the JIS cells, shift_jis for their pairs,
** cp932 for what the pairs read as); the process code page; buffer sizes.
*/
#include "basictk/i18n/qmojis.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/qmochars_testutil.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtesthex.h"

namespace {

class Jis : public charstest::InUtf8 {
protected:
    void TearDown() override { qmoJisSetMode(0); }
};

/* Per cell "row cell sjis-hex cp932-unit-hex", '-' where a codec refuses. */
struct Cell {
    std::string sjis, unit;
};

std::map<int, Cell> pythonCells()
{
    std::map<int, Cell> cells;
    std::istringstream lines(testCommandOutput("python3 -c \"\n"
                                               "for r in range(0x21,0x7f):\n"
                                               "  for c in range(0x21,0x7f):\n"
                                               "    try:\n"
                                               "      s=bytes([27,36,66,r,c,27,40,66]).decode('iso2022_jp')\n"
                                               "      sj=s.encode('shift_jis').hex()\n"
                                               "      u=sj and bytes.fromhex(sj).decode('cp932')\n"
                                               "      print(r,c,sj,'%04x'%ord(u))\n"
                                               "    except Exception:\n"
                                               "      print(r,c,'-','-')\n"
                                               "\""));
    int r, c;
    std::string sj, u;
    while (lines >> r >> c >> sj >> u)
        cells[r << 8 | c] = {sj, u};
    return cells;
}

TEST_F(Jis, AllCellsAgainstPythonsCodecs)
{
    std::map<int, Cell> cells = pythonCells();
    if (cells.empty())
        GTEST_SKIP() << "python3 cannot be run";
    ASSERT_EQ(cells.size(), 94u * 94u);
    ASSERT_EQ(qmoJisSetMode(1), 0) << "the tests' runtime locale is C";
    EXPECT_EQ(qmoJisGetMode(), 1);
    EXPECT_TRUE(qmoJisIsCLocale());
    int checked = 0;
    for (const auto &[key, cell] : cells) {
        unsigned char jis[2] = {(unsigned char)(key >> 8), (unsigned char)key};
        unsigned char pair[2] = {jis[0], jis[1]};
        qmoJisToShiftJis(&pair[0], &pair[1]);
        unsigned char back[2] = {pair[0], pair[1]};
        qmoShiftJisToJis(&back[0], &back[1]);
        ASSERT_EQ(testHex(back, 2), testHex(jis, 2)) << "round trip of the arithmetic";
        if (cell.sjis == "-")
            continue;
        ASSERT_EQ(testHex(pair, 2), cell.sjis) << "cell " << testHex(jis, 2);

        /* The EUC bytes read as code page 932 reads the pair, and back. */
        const unsigned char euc[3] = {(unsigned char)(jis[0] | 0x80), (unsigned char)(jis[1] | 0x80), 0};
        char16_t wide[4];
        ASSERT_EQ(qmoJisToWide(euc, wide), 2) << testHex(euc, 2);
        char u[8];
        snprintf(u, sizeof u, "%04x", wide[0]);
        ASSERT_EQ(u, cell.unit) << "EUC " << testHex(euc, 2);
        unsigned char out[8];
        ASSERT_EQ(qmoWideToJis(out, wide), 3);
        /* Code page 932 names some characters twice; the pair it writes
        ** reads back as the same character. */
        char16_t again[4];
        qmoJisToWide(out, again);
        ASSERT_EQ(again[0], wide[0]) << "EUC " << testHex(euc, 2) << " wrote " << testHex(out, 2);
        checked++;
    }
    EXPECT_GT(checked, 6800);
}

TEST_F(Jis, EucSpecialBytesAndTheProcessCodePage)
{
    EXPECT_EQ(qmoJisSetMode(0), 0);
    const unsigned char ascii[] = "Hello";
    char16_t wide[16];
    ASSERT_EQ(qmoJisToWide(ascii, wide), 6);
    EXPECT_EQ(std::u16string(wide), u"Hello");
    unsigned char bytes[32];
    ASSERT_EQ(qmoWideToJis(bytes, wide), 6);
    EXPECT_STREQ((char *)bytes, "Hello");

    /* The process code page is UTF-8: a character is a whole sequence, a
    ** pair one character. */
    const unsigned char utf8[] = "\xE6\x97\xA5\xF0\x9F\x98\x80";
    ASSERT_EQ(qmoJisToWide(utf8, wide), 4);
    EXPECT_EQ(std::u16string(wide), u"\u65E5\U0001F600");
    ASSERT_EQ(qmoWideToJis(bytes, wide), 8);
    EXPECT_STREQ((char *)bytes, (const char *)utf8);
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    ASSERT_EQ(qmoWideToJis(bytes, lone), 4);
    EXPECT_STREQ((char *)bytes, "a b") << "a unit that does not convert is a blank";
    EXPECT_EQ(qmoWideToJisN(bytes, lone, 32), (unsigned)-1);

    qmoJisSetMode(1);
    /* Half-width katakana: 8E A1 is U+FF61 and goes back the same way. */
    const unsigned char kana[] = {0x8E, 0xB1, 0x41, 0};
    ASSERT_EQ(qmoJisToWide(kana, wide), 3);
    EXPECT_EQ(wide[0], 0xFF71);
    EXPECT_EQ(wide[1], u'A');
    ASSERT_EQ(qmoWideToJis(bytes, wide), 4);
    EXPECT_EQ(testHex(bytes, 3), "8eb141");
    /* A lead byte at the end reads with 0xFF: no character. */
    const unsigned char cut[] = {0x41, 0xB0, 0};
    ASSERT_EQ(qmoJisToWide(cut, wide), 3);
    EXPECT_EQ(wide[1], 0) << "a failed character is a 0 unit in EUC mode";
    EXPECT_EQ(qmoJisToWideN(nullptr, cut, 0), (unsigned)-1);
}

TEST_F(Jis, CountedFormsAndBuffersOneShort)
{
    qmoJisSetMode(1);
    const unsigned char euc[] = {0xB0, 0xA1, 0xA4, 0xA2, 0}; /* two characters */
    EXPECT_EQ(qmoJisToWideN(nullptr, euc, 0), 3u) << "counting, the terminator included";
    char16_t wide[4] = {9, 9, 9, 9};
    EXPECT_EQ(qmoJisToWideN(wide, euc, 2), 2u) << "no room for the terminator";
    EXPECT_EQ(wide[2], 9);
    EXPECT_EQ(qmoJisToWideN(wide, euc, 3), 3u);
    EXPECT_EQ(wide[2], 0);

    unsigned char out[8];
    memset(out, 0x55, sizeof out);
    EXPECT_EQ(qmoWideToJisN(out, wide, 3), 3u) << "the second character does not fit";
    EXPECT_EQ(testHex(out, 3), "b0a100");
    EXPECT_EQ(qmoWideToJisN(nullptr, wide, 0), 5u);

    /* Process multibyte text (UTF-8) to EUC and back. */
    const char *text = "\xE4\xBA\x9C\xE3\x81\x82"; /* the two characters */
    unsigned char buffer[8];
    memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(qmoMbsToJis(text, buffer, 4), 5) << "one byte short: the size needed";
    EXPECT_EQ(buffer[0], 0x55) << "and the buffer untouched";
    EXPECT_EQ(qmoMbsToJis(text, buffer, 5), 0);
    EXPECT_STREQ((char *)buffer, (const char *)euc);
    EXPECT_EQ(qmoMbsToJis("\xFF", buffer, 8), -1);

    char mb[16];
    memset(mb, 0x55, sizeof mb);
    EXPECT_EQ(qmoJisToMbs((const char *)euc, mb, 6), 7) << "one byte short";
    EXPECT_EQ(mb[0], 0x55);
    EXPECT_EQ(qmoJisToMbs((const char *)euc, mb, 7), 0);
    EXPECT_STREQ(mb, text);
}

} // namespace
