/*
** Japanese text and wide-character I/O: Shift_JIS to EUC-JP for every cell
** Python's codecs define, single characters through byte sources in each
** mode, JIS hex codes, and wide lines through file-access records.
*/
#include "coretools/vyrwideio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrjis.h"
#include "coretools/vyrlang.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtesthex.h"

namespace {

/* A byte source and sink over a string. */
struct Bytes {
    std::string data;
    size_t at = 0;
    static int get(void *p)
    {
        Bytes *b = (Bytes *)p;
        // The cast keeps bytes from 0x80 up positive; as plain char, 0xff could come out as -1 and
        // pass for the end of the data.
        return b->at < b->data.size() ? (unsigned char)b->data[b->at++] : -1;
    }
    static int put(int byte, void *p)
    {
        ((Bytes *)p)->data += (char)byte;
        return byte;
    }
};

// Reads a fixed eight times, past the end of short inputs, so the result also shows what the
// reader gives once the bytes run out.
std::vector<int> readAll(const std::string &bytes)
{
    Bytes b{bytes};
    std::vector<int> out;
    for (int i = 0; i < 8; i++)
        out.push_back(fget_unicode_wc(Bytes::get, &b));
    return out;
}

TEST(ShiftJis, EveryCellToEucJpMatchesPython)
{
    // Each output line pairs the Shift_JIS bytes with the EUC-JP bytes in hex. The first loops
    // walk the two-byte cells and skip those Python cannot convert; the last one adds the
    // single-byte kana a1 to df.
    std::istringstream lines(
        testCommandOutput("python3 -c \"\n"
                          "for a in list(range(0x81, 0xa0)) + list(range(0xe0, 0xf0)):\n"
                          "  for b in list(range(0x40, 0x7f)) + list(range(0x80, 0xfd)):\n"
                          "    s = bytes([a, b])\n"
                          "    try:\n"
                          "      e = s.decode('shift_jis').encode('euc_jp')\n"
                          "    except UnicodeError:\n"
                          "      continue\n"
                          "    print(s.hex(), e.hex())\n"
                          "for k in range(0xa1, 0xe0):\n"
                          "  print('%02x' % k, bytes([k]).decode('shift_jis').encode('euc_jp').hex())\n"
                          "\""));
    std::string s, e;
    int count = 0;
    while (lines >> s >> e) {
        std::string sjis = testUnhex(s);
        char out[8];
        int chars = -1;
        EXPECT_EQ(sjis_str_to_euc(sjis.c_str(), sizeof out, out, &chars), 0);
        EXPECT_EQ(testHex(out), e) << s;
        // One character is counted whether the input has one byte or two.
        EXPECT_EQ(chars, 1);
        count++;
    }
    // Without this floor a failing python3 would print nothing, the loop would not run and the
    // test would pass. The 63 are the kana, 0xe0 - 0xa1; the rest are two-byte cells.
    EXPECT_GE(count, 6879 + 63);
}

TEST(ShiftJis, MixedTextCutsAndTheStaticForm)
{
    const std::string text = "A\x88\x9f\xb1z";
    char out[16];
    int chars = 0;
    // Four characters become six bytes: 41, the pair 88 9f as b0 a1, the kana b1 as 8e b1 with its
    // prefix, and 7a.
    EXPECT_EQ(sjis_str_to_euc(text.c_str(), sizeof out, out, &chars), 0);
    EXPECT_EQ(testHex(out), "41b0a18eb17a");
    EXPECT_EQ(chars, 4);
    /* Room for "A" and a pair but not the kana: cut after the pair. */
    EXPECT_EQ(sjis_str_to_euc(text.c_str(), 5, out, &chars), 1);
    EXPECT_EQ(testHex(out), "41b0a1");
    EXPECT_EQ(chars, 2);
    // A size of 1 holds the NUL alone, which gives an empty but terminated text.
    EXPECT_EQ(sjis_str_to_euc(text.c_str(), 1, out, &chars), 1);
    EXPECT_EQ(testHex(out), "");
    /* A lead byte before the terminator ends the text. */
    EXPECT_EQ(sjis_str_to_euc("A\x88", sizeof out, out, &chars), 0);
    EXPECT_EQ(testHex(out), "41");
    char *block = sjis_str_to_euc_alloc(text.c_str());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(testHex(block), "41b0a18eb17a");
    // The block belongs to the caller and goes back through rlsmem.
    rlsmem(block);
    EXPECT_EQ(sjis_str_to_euc_alloc(nullptr), nullptr);

    const char *converted = nullptr;
    int bytes = 0;
    EXPECT_EQ(lang_sjis_text_to_euc(text.c_str(), &converted, &chars, &bytes), 0);
    // No copy is made here: the result is the caller's own pointer, and the character count is the
    // byte count, 5.
    EXPECT_EQ(converted, text.c_str()) << "English keeps the text";
    EXPECT_EQ(chars, 5);
    // Language is process-wide, so Japanese is set in a child to keep it from the other tests.
    std::string japanese = coretest::inChild([&] {
        lang_set_language(1);
        const char *o = nullptr;
        int c = 0, b = 0;
        int cut = lang_sjis_text_to_euc(text.c_str(), &o, &c, &b);
        std::string first = std::to_string(cut) + " " + std::to_string(c) + " " + std::to_string(b);
        std::string longText(600, 'x');
        int longCut = lang_sjis_text_to_euc(longText.c_str(), &o, &c, &b);
        return first + " " + std::to_string(longCut) + " " + std::to_string(c);
    });
    // The mixed text is not cut and has 4 characters in 6 bytes; the 600 x are cut, with 519 kept.
    EXPECT_EQ(japanese, "0 4 6 1 519");
}

TEST(WideCharacters, UnicodeModeReadsUtf8AndWritesTheCodePage)
{
    // One, two and three bytes give the first three characters. The lone lead byte e3 gives
    // 0xffff, the same as the end, so a caller cannot tell a broken sequence from finished input.
    EXPECT_EQ(readAll("a\xc3\xa9\xe2\x82\xac\xe3"),
              (std::vector<int>{'a', 0xe9, 0x20ac, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}));
    EXPECT_EQ(readAll("\xff"), (std::vector<int>(8, 0xffff)));
    Bytes out;
    EXPECT_EQ(put_unicode_wc(0x20ac, Bytes::put, &out), 0x20ac);
    EXPECT_EQ(testHex(out.data), "e282ac");

    // The length is 1 + 2 + 4 + 1 = 8 bytes, which leaves the literal's NUL out of the stream.
    FILE *f = fmemopen((void *)"a\xc3\xa9\xf0\x9f\x98\x80z", 8, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vyr_fgetwc(f), 'a');
    EXPECT_EQ(vyr_fgetwc(f), 0xe9);
    // The four bytes are consumed as a whole although the answer is -1, since 'z' follows. A -1
    // from this function therefore does not prove the end of the stream.
    EXPECT_EQ(vyr_fgetwc(f), -1) << "beyond 16 bits";
    EXPECT_EQ(vyr_fgetwc(f), 'z');
    EXPECT_EQ(vyr_fgetwc(f), -1);
    fclose(f);
    EXPECT_EQ(vyr_fgetwc(nullptr), -1);
    EXPECT_EQ(vyr_itow_static(-42), std::u16string(u"-42"));
    EXPECT_EQ(vyr_itow_static(0), std::u16string(u"0"));
}

TEST(WideCharacters, JapaneseLegacyBytesAndHexCodes)
{
    /* The packed codes' language is read once per process. */
    coretest::expectFromFreshProcess(
        [] {
            lang_set_language(1);
            std::string out;
            /* Unicode mode first: hex codes convert from and to UTF-16. */
            char hex[8];
            wchar16 c = 0x3042;
            int ok = wchar_to_jis_hex(hex, &c);
            out += std::to_string(ok) + hex + " ";
            wchar16 w[2] = {};
            int units = jis_hex_to_wchar(w, "2422");
            out += std::to_string(units) + testHexUtf16le(w, 1) + " ";
            // Everything above needs Unicode mode and everything below the legacy bytes, so this
            // call cannot move.
            qmoUnicodeDisable();
            Bytes sink;
            // U+3042 has the JIS code 2422 and is written as a4 a2, the same code with the high
            // bit set in both bytes; the kana after it gets the prefix 8e.
            put_unicode_wc(0x3042, Bytes::put, &sink);
            put_unicode_wc(0xff71, Bytes::put, &sink);
            put_unicode_wc('A', Bytes::put, &sink);
            put_unicode_wc(0x0416, Bytes::put, &sink); /* Zhe: in JIS X 0208 */
            put_unicode_wc(0x0100, Bytes::put, &sink); /* none: a blank */
            out += testHex(sink.data) + " ";
            // The added a4 is a lead byte without its second byte. Five characters, that broken
            // one and the end make the seven reads; the blank written for U+0100 comes back as 20,
            // so that character is lost.
            Bytes source{sink.data + "\xa4"};
            for (int i = 0; i < 7; i++) {
                char buf[8];
                snprintf(buf, sizeof buf, "%x,", fget_unicode_wc(Bytes::get, &source));
                out += buf;
            }
            // 42146 is 0xa4a2, the two EUC bytes as one number; 177 is 0xb1, the kana without its
            // 8e prefix.
            out += " " + std::to_string(unicode_to_wchar(0x3042)) + " " + std::to_string(unicode_to_wchar(0xff71));
            return out;
        },
        "12422 1" + testHexUtf16le(u"\u3042", 1) + " a4a28eb141a7a820 3042,ff71,41,416,20,ffff,ffff, 42146 177");
    /* Other languages have no JIS codes. */
    char hex[8];
    wchar16 c = 0x3042, w = 7;
    // Both conversions answer 0 but still overwrite their destination: the code becomes "0000" and
    // w goes from 7 to 0.
    EXPECT_EQ(wchar_to_jis_hex(hex, &c), 0);
    EXPECT_STREQ(hex, "0000");
    EXPECT_EQ(jis_hex_to_wchar(&w, "2422"), 0);
    EXPECT_EQ(w, 0);
}

TEST(WideCharacters, LegacyStreamsOfTheMultibyteAndLatinLanguages)
{
    std::string got = coretest::inChild([] {
        qmoUnicodeDisable();
        std::string out;
        for (int language : {0, 4, 8}) {
            lang_set_language(language);
            /* Korean (cp949) "\xb0\xa1" is U+AC00. */
            FILE *f = fmemopen((void *)"A\xb0\xa1", 3, "rb");
            for (int i = 0; i < 3; i++) {
                char buf[16];
                // For Korean the last two bytes form one character, so the third read is already
                // past the end and its -1 prints as ffffffff.
                snprintf(buf, sizeof buf, "%x,", vyr_fgetwc(f));
                out += buf;
            }
            fclose(f);
            out += " ";
        }
        return out;
    });
    /* English and Russian give the bytes to vyr_fgetwc; Korean converts. */
    EXPECT_EQ(got, "41,b0,a1, 41,b0,a1, 41,ac00,ffffffff, ");
}

/* A text file's content without the byte-order mark and carriage returns
** the file layer's text mode writes. */
std::string slurp(const std::string &path)
{
    std::string text = VyrTestDir::read(path);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::erase(text, '\r');
    return text;
}

class WideLines : public ::testing::Test {
protected:
    pfa_file *open(const std::string &content)
    {
        // The stream is a temporary and closes at the end of this statement, so the bytes are in
        // the file before it is opened again.
        std::ofstream(dir / "in.txt", std::ios::binary) << content;
        return pfa_fopen_by_name_ver((dir / "in.txt").c_str(), "r", 0);
    }
    VyrTestDir dir;
};

TEST_F(WideLines, LinesEndsAndLongLines)
{
    /* Without a byte-order mark the file layer reads the language's
    ** native encoding. */
    pfa_file *f = open("\xef\xbb\xbf"
                       "ab\n\xc3\xa9t\xc3\xa9\nabcdef\nlast");
    ASSERT_NE(f, nullptr);
    wchar16 line[16];
    std::vector<std::u16string> got;
    // The size counts the terminator: with 4, the third read returns "abc", and the rest of that
    // line, "def\n", comes with the next read.
    int sizes[] = {16, 16, 4, 16, 16, 16};
    for (int size : sizes) {
        wchar16 *r = pfa_fgetws(line, size, f);
        got.push_back(r ? std::u16string(r) : u"<null>");
    }
    EXPECT_EQ(got, (std::vector<std::u16string>{u"ab\n", u"\u00e9t\u00e9\n", u"abc", u"def\n", u"last", u"<null>"}));
    pfa_dispose(&f);
    EXPECT_EQ(pfa_fgetws(line, 16, nullptr), nullptr);

    f = open("\xef\xbb\xbf"
             "a\xc3\xa9\xe2\x82");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vyr_pfa_fgetwc(f), 'a');
    EXPECT_EQ(vyr_pfa_fgetwc(f), 0xe9);
    EXPECT_EQ(vyr_pfa_fgetwc(f), -1) << "cut by the end";
    EXPECT_EQ(vyr_pfa_fgetwc(f), -1);
    pfa_dispose(&f);
}

TEST_F(WideLines, WritesUtf8InPiecesWithoutSplittingPairs)
{
    std::u16string text;
    // The 79 units put the surrogate pair at positions 79 and 80, where a piece of 80 units would
    // part its halves.
    for (int i = 0; i < 79; i++)
        text += u'x';
    text += u"\U0001F600\u00e9\n";
    for (int i = 0; i < 200; i++)
        text += (wchar16)(0x3041 + i % 80);
    pfa_file *f = pfa_fopen_by_name_ver((dir / "out.txt").c_str(), "w", 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pfa_fputws(text.c_str(), f), 0);
    pfa_dispose(&f);
    std::string expected(79, 'x');
    expected += "\xf0\x9f\x98\x80\xc3\xa9\n";
    for (int i = 0; i < 200; i++) {
        // UTF-8 built by hand for the three-byte range: 0x3041 gives e3 81 81.
        unsigned c = 0x3041 + i % 80;
        expected += (char)(0xe0 | c >> 12);
        expected += (char)(0x80 | ((c >> 6) & 0x3f));
        expected += (char)(0x80 | (c & 0x3f));
    }
    EXPECT_EQ(testHex(slurp(dir / "out.txt")), testHex(expected));
}

TEST(Console, NoConsoleGivesNull)
{
    // On a terminal the call could find a console and wait for someone to type.
    if (isatty(0))
        GTEST_SKIP() << "standard input is a terminal";
    wchar16 buf[VYR_CONSOLE_LINE];
    EXPECT_EQ(vyr_read_console_line_noecho(buf), nullptr);
    EXPECT_EQ(vyr_read_console_line_noecho(nullptr), nullptr);
}

} // namespace
