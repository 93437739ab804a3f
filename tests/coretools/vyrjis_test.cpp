/*
** Japanese legacy text: JIS and Shift_JIS pairs and the EUC-JP strings for
** every JIS X 0208 cell and half-width katakana Python defines, against its
** iso2022_jp, euc_jp, shift_jis and cp932 codecs; escapes, failures and the
** sizing rule.
*/
#include "coretools/vyrjis.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "coretools/vyrlang.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtesthex.h"

namespace {

/* One defined character: its EUC-JP and Shift_JIS bytes, euc_jp's and
** cp932's code points. */
struct Cell {
    // Both strings hold raw bytes, not hex text, so they can be passed to a conversion or compared
    // with its output as they are.
    std::string euc, sjis;
    // cp932 is found by decoding the Shift_JIS bytes again with the code page's codec, which is
    // how the two values of one cell can differ.
    unsigned eucJp, cp932;
};

// Runs Python on the first call and keeps the list for later calls in the same process. A cell
// stays in only if euc_jp decodes it and shift_jis can encode the result.
const std::vector<Cell> &cells()
{
    static const std::vector<Cell> all = [] {
        std::vector<Cell> out;
        std::istringstream lines(testCommandOutput(
            "python3 -c \"\n"
            "cells = [bytes([a | 0x80, b | 0x80]) for a in range(0x21, 0x7f) for b in range(0x21, 0x7f)]\n"
            "cells += [bytes([0x8e, k]) for k in range(0xa1, 0xe0)]\n"
            "for e in cells:\n"
            "  try:\n"
            "    u = e.decode('euc_jp')\n"
            "    s = u.encode('shift_jis')\n"
            "  except UnicodeError:\n"
            "    continue\n"
            "  print(e.hex(), s.hex(), '%x' % ord(u), '%x' % ord(s.decode('cp932')))\n"
            "\""));
        std::string e, s, u, c;
        // A command that prints nothing leaves the list empty without an error here, so a caller
        // that loops over it has to check the size first.
        while (lines >> e >> s >> u >> c)
            out.push_back({testUnhex(e), testUnhex(s), (unsigned)std::stoul(u, nullptr, 16),
                           (unsigned)std::stoul(c, nullptr, 16)});
        return out;
    }();
    return all;
}

TEST(JisPairs, EveryJisX0208CellMatchesPython)
{
    /* One line per defined cell: JIS pair and Shift_JIS pair, as hex. */
    std::istringstream lines(testCommandOutput(
        "python3 -c \"\n"
        "for a in range(0x21, 0x7f):\n"
        "  for b in range(0x21, 0x7f):\n"
        "    try:\n"
        "      s = bytes([0x1b,0x24,0x42,a,b,0x1b,0x28,0x42]).decode('iso2022_jp').encode('shift_jis')\n"
        "    except UnicodeError:\n"
        "      continue\n"
        "    if len(s) == 2:\n"
        "      print('%02x%02x %s' % (a, b, s.hex()))\n"
        "\""));
    std::string jis, sjis;
    // Counted so that a Python run without output fails the test rather than passing with no pair
    // compared.
    int count = 0;
    while (lines >> jis >> sjis) {
        unsigned j = std::stoul(jis, nullptr, 16), s = std::stoul(sjis, nullptr, 16);
        unsigned char b1 = j >> 8, b2 = j & 0xff;
        // Both conversions work in place: the way back starts from the bytes just produced, so an
        // error in the first direction usually shows in both checks.
        jis_to_sjis(&b1, &b2);
        EXPECT_EQ((unsigned)(b1 << 8 | b2), s) << jis;
        sjis_to_jis(&b1, &b2);
        EXPECT_EQ((unsigned)(b1 << 8 | b2), j) << jis;
        count++;
    }
    /* JIS X 0208 defines 6879 characters. */
    EXPECT_GE(count, 6879);

    // Worked by hand: (0x30 - 0x21) / 2 = 7 and 0x81 + 7 = 0x88; the first byte is even, so the
    // second becomes 0x21 + 0x7e = 0x9f.
    unsigned char b1 = 0x30, b2 = 0x21;
    jis_to_sjis(&b1, &b2);
    EXPECT_EQ(b1 << 8 | b2, 0x889f);
    // A zero first byte stands for a single-byte character, and the pair must come back unchanged.
    b1 = 0, b2 = 0x41;
    jis_to_sjis(&b1, &b2);
    EXPECT_EQ(b1 << 8 | b2, 0x41);
}

TEST(JisStrings, EveryCellThroughCodePage932)
{
    // 63 is the count of half-width katakana, 0xa1 to 0xdf after the lead byte 0x8e.
    ASSERT_GE(cells().size(), 6879u + 63u);
    /* Where code page 932 and euc_jp map a cell to different characters;
    ** the conversions follow the code page. */
    const std::map<std::string, std::pair<unsigned, unsigned>> known = {
        {"a1c1", {0x301c, 0xff5e}}, {"a1c2", {0x2016, 0x2225}}, {"a1dd", {0x2212, 0xff0d}},
        {"a1f1", {0xa2, 0xffe0}},   {"a1f2", {0xa3, 0xffe1}},   {"a2cc", {0xac, 0xffe2}},
    };
    // Collected over the whole loop and compared as one map, so a new difference fails the test
    // and so does one that has gone.
    std::map<std::string, std::pair<unsigned, unsigned>> differing;
    for (const Cell &c : cells()) {
        wchar16 wide[4];
        ASSERT_EQ(euc_str_to_unicode_str(wide, c.euc.c_str()), 1) << testHex(c.euc);
        // For a1c1 this expects 0xff5e, not the 0x301c that euc_jp gives.
        EXPECT_EQ(wide[0], c.cp932) << testHex(c.euc);
        if (c.eucJp != c.cp932)
            differing[testHex(c.euc)] = {c.eucJp, c.cp932};
        // One unit needs at most four bytes and a terminator. The way back must accept the code
        // page's character and still find the original EUC-JP bytes.
        char back[9];
        unicode_str_to_euc_str(back, wide);
        EXPECT_EQ(testHex(back), testHex(c.euc)) << testHex(c.euc);
    }
    EXPECT_EQ(differing, known);
}

TEST(JisStrings, CodePageOfTheLanguage)
{
    /* Japanese writes Shift_JIS; English the process code set (UTF-8). */
    std::string got = coretest::inChild([] {
        // Set inside the child, so the language of the test process stays as it was for the tests
        // that follow.
        lang_set_language(1);
        // The child hands back only a string, so failing cells are listed here by their EUC-JP
        // hex; nothing before the bar means that all matched.
        std::string bad;
        for (const Cell &c : cells()) {
            wchar16 wide[2] = {(wchar16)c.cp932, 0};
            char out[9];
            unicode_str_to_multibyte_str(out, wide);
            if (out != c.sjis)
                bad += testHex(c.euc) + " ";
        }
        lang_set_language(0);
        // The two units take three and two bytes in UTF-8, e38182 and c3a9, which with the
        // terminator fit in out.
        const wchar16 text[] = {0x3042, 0xe9, 0};
        char out[9];
        unicode_str_to_multibyte_str(out, text);
        return bad + "|" + testHex(out);
    });
    EXPECT_EQ(got, "|e38182c3a9");
}

TEST(JisStrings, EscapesFailuresAndTerminators)
{
    // Byte 1 starts a stretch where each byte becomes one unit and byte 2 ends it; both stay in
    // the output. Thus a4 a2 gives U+00A4 U+00A2 inside the stretch and U+3042 outside. The
    // expected text is a u16string with explicit lengths because the failure rows contain zero
    // units.
    struct ToWide {
        const char *euc;
        std::u16string wide;
    } toWide[] = {
        {"\xa4\xa2"
         "A\x8e\xb1",
         u"\u3042A\uff71"},
        {"\x01\xa4\xa2\x02\xa4\xa2", std::u16string(u"\x01\u00a4\u00a2\x02\u3042")},
        {"\x01\xa4\xa2", std::u16string(u"\x01\u00a4\u00a2")},
        {"\x01\x02\x01", std::u16string(u"\x01\x02\x01")},
        /* A lead byte before the terminator, a bad pair: a zero unit. */
        {"A\xa4", std::u16string(u"A\0", 2)},
        {"\x8e", std::u16string(u"\0", 1)},
        {"\xa4\x41", std::u16string(u"\0", 1)},
    };
    for (const ToWide &c : toWide) {
        wchar16 out[16];
        int n = euc_str_to_unicode_str(out, c.euc);
        // Built from the returned count, since a failed pair's zero unit is counted and a search
        // for the terminator would stop there. The real terminator follows at out[n].
        EXPECT_EQ(std::u16string(out, n), c.wide) << testHex(c.euc);
        EXPECT_EQ(out[n], 0);
    }

    coretest::TraceCapture trace;
    // Between 1 and 2 a unit gives its low byte, so the second 0x3042 becomes 42. U+0100 has no
    // EUC-JP form: it becomes a blank, 20, and causes the one traced error. The bytes add up to 2
    // + 1 + 1 + 1 + 1 + 2 = 8.
    const wchar16 text[] = {0x3042, 1, 0x3042, 2, 0x0100, 0xff71, 0};
    char out[32];
    EXPECT_EQ(unicode_str_to_euc_str(out, text), 8);
    EXPECT_EQ(testHex(out), "a4a201420220"
                            "8eb1");
    EXPECT_EQ(trace.take(), "unicode_str_to_euc_str:Error - 1113\n");
}

TEST(JisStrings, NoConversionWritesBeyondTheSizingRule)
{
    // The fixed seed gives the same inputs on every run, so a failing round can be repeated.
    std::mt19937 rng(28);
    for (int round = 0; round < 2000; round++) {
        int n = 1 + (int)(rng() % 12);
        std::string narrow;
        for (int i = 0; i < n; i++)
            narrow += (char)(1 + rng() % 255);
        /* Exactly one unit per byte plus one: ASan sees any write past it. */
        std::vector<wchar16> wide(narrow.size() + 1);
        // The random bytes are 1 to 255, never zero, so the conversion sees all n of them.
        int units = euc_str_to_unicode_str(wide.data(), narrow.c_str());
        ASSERT_LE(units, n);

        // The extra zero element is the terminator; the loop fills only the first n with values
        // from 1 to 0xfffe, lone surrogates among them.
        std::vector<wchar16> text(n + 1, 0);
        for (int i = 0; i < n; i++)
            text[i] = (wchar16)(1 + rng() % 0xfffe);
        // Four bytes per unit plus the terminator: 12 units get 49 bytes. The returned count
        // leaves the terminator out, hence the limit of 4 * n.
        std::vector<char> bytes(4 * n + 1);
        ASSERT_LE(unicode_str_to_euc_str(bytes.data(), text.data()), 4 * n);
    }
}

} // namespace
