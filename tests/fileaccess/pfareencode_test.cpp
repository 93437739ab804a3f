/*
** Re-encoding text files between the Japanese EUC encoding and Shift-JIS,
** in a Japanese process in Unicode and in legacy mode: a table of texts
** and byte sequences against Python's codecs, a character cut at the end
** of the file, versions, the lower-case retry, files left alone, and the
** line ends of a text-mode write.
**
** The reference decodes with Python's euc_jp or cp932 and encodes with the
** other. Where the toolkit's converters are specified to differ, the
** reference does what they do, each in an error handler or step named
** below:
**   - a byte that starts no character is widened to the code point of its
**     value (so an invalid byte from 0x80 to 0x9F comes out of the EUC
**     writer as itself, a C1 control), and a character the target cannot
**     hold becomes the substitute byte 0x1A, not Python's "?";
**   - the EUC reader takes a two-byte character missing from its table by
**     its JIS row and cell as Shift-JIS through code page 932 (the NEC
**     characters of row 13); its table reads the user-defined rows 85 to 94
**     of JIS X 0208 and then of JIS X 0212 as the private use area from
**     U+E000, which code page 932 writes as F040 to F9FC, and its writer
**     maps that area back;
**   - the EUC reader turns U+301C, U+2212, U+2016, U+2014 and U+00A6 into
**     the code page 932 forms U+FF5E, U+FF0D, U+2225, U+2015 and U+FFE4;
**   - the file is read in text mode and written with CR LF line ends.
*/
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmolang.h"
#include "fileaccess/pfareencode.h"
#include "fileaccess/pfastreamio.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtesthex.h"
#include "tests/support/vyrtestpy.h"

using namespace pfatest;

namespace {

/* Input lines "direction kind payload", kind "text" (UTF-8 text, encoded
** into the source encoding) or "bytes" (the source bytes), both in hex;
** output lines "source expected" in hex. Direction 1: EUC to Shift-JIS. */
const char *const kReference = R"(import codecs, sys
FIXES = {0x301C: 0xFF5E, 0x2212: 0xFF0D, 0x2016: 0x2225, 0x2014: 0x2015, 0x00A6: 0xFFE4}
def widen(e):
    return ''.join(chr(b) for b in e.object[e.start:e.end]), e.end
def euc_in(e):
    b, i = e.object, e.start
    if i + 2 < len(b) and b[i] == 0x8F and 0xF5 <= b[i + 1] <= 0xFE and 0xA1 <= b[i + 2] <= 0xFE:
        return chr(0xE3AC + (b[i + 1] - 0xF5) * 94 + b[i + 2] - 0xA1), i + 3
    if i + 1 < len(b) and 0xA1 <= b[i] <= 0xFE and 0xA1 <= b[i + 1] <= 0xFE:
        row, cell = b[i] - 0xA0, b[i + 1] - 0xA0
        if row >= 85:
            return chr(0xE000 + (row - 85) * 94 + cell - 1), i + 2
        j1, j2 = row + 0x20, cell + 0x20
        s1 = ((j1 + 1) >> 1) + (0x70 if j1 <= 0x5E else 0xB0)
        s2 = j2 + ((0x1F if j2 < 0x60 else 0x20) if j1 & 1 else 0x7E)
        try:
            return bytes([s1, s2]).decode('cp932'), i + 2
        except UnicodeDecodeError:
            pass
    return widen(e)
def euc_out(e):
    out = b''
    for ch in e.object[e.start:e.end]:
        u = ord(ch)
        if 0xE000 <= u < 0xE000 + 2 * 940:
            k = (u - 0xE000) % 940
            out += (b'' if u < 0xE000 + 940 else b'\x8f') + bytes([0xF5 + k // 94, 0xA1 + k % 94])
        elif 0x80 <= u <= 0x9F and u not in (0x8E, 0x8F):
            out += bytes([u])
        else:
            out += b'\x1a'
    return out, e.end
codecs.register_error('toolkit_widen', widen)
codecs.register_error('toolkit_euc_in', euc_in)
codecs.register_error('toolkit_euc_out', euc_out)
codecs.register_error('toolkit_sub', lambda e: (b'\x1a' * (e.end - e.start), e.end))
def text_mode(t):
    return t.replace('\r\n', '\n').replace('\n', '\r\n')
for line in open(sys.argv[1]):
    direction, kind, payload = line.split()
    data = bytes.fromhex(payload)
    if direction == '1':
        src = data.decode('utf-8').encode('euc_jp') if kind == 'text' else data
        mid = text_mode(src.decode('euc_jp', 'toolkit_euc_in')).translate(FIXES)
        out = mid.encode('cp932', 'toolkit_sub')
    else:
        src = data.decode('utf-8').encode('cp932') if kind == 'text' else data
        out = text_mode(src.decode('cp932', 'toolkit_widen')).encode('euc_jp', 'toolkit_euc_out')
    print(src.hex(), out.hex())
)";

struct Case {
    const char *what;
    int toShiftJis;
    bool text;
    std::string payload; /* UTF-8 text or the source bytes */
};

const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
                              "\xE3\x83\x88\xE3\x80\x81\xE3\x81\x8B\xE3\x81\xAA\xE3\x80\x82\n"
                              "abc \xEF\xBC\xA1\xEF\xBC\xA2 \xE6\xBC\xA2\xE5\xAD\x97\n\xE8\xA1\x8C";
const std::string kKana = "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3 \xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBE\x8A\xEF\xBE\x9F\n";
const std::string kLineEnds = "\xE4\xB8\x80\r\n\xE4\xBA\x8C\n\n\xE4\xB8\x89\r\n";

/* "ab" and then kanji: a character lies across the end of every read
** buffer, in the file's bytes and in UTF-8. */
std::string longLine()
{
    std::string s = "ab";
    for (int i = 0; i < 700; i++)
        s += "\xE6\xBC\xA2";
    return s + "\n\xE6\x9C\xAB\n";
}

std::vector<Case> cases()
{
    return {
        {"JIS X 0208 text", 1, true, kJapanese},
        {"half-width katakana", 1, true, kKana},
        {"CR LF kept, a bare LF gains a CR", 1, true, kLineEnds},
        {"wave dash, minus, double bar and dash take their code page 932 forms", 1, true,
         "\xE3\x80\x9C\xE2\x88\x92\xE2\x80\x96\xE2\x80\x95\n"},
        {"JIS X 0212 characters have no Shift-JIS form", 1, true, "\xE4\xB8\x82\xCB\x98\n"},
        {"NEC special characters of row 13", 1, false, "\xAD\xA1\xAD\xA2\xAD\xB4\n"},
        {"user-defined rows 85 to 94", 1, false, "\xF5\xA1\xFE\xFE\x8F\xF5\xA1\x8F\xFE\xFE\n"},
        {"a lead byte before ASCII", 1, false, "\xA4\x61\n"},
        {"a byte no character starts with", 1, false, "\xFF\x41\n"},
        {"single-shift 2 before a byte that is no half-width katakana", 1, false, "\x8E\x41\n"},
        {"single-shift 3 cut short inside a line", 1, false, "\x8F\xA1\x41\n"},
        {"a character across the end of the read buffer", 1, true, longLine()},
        {"JIS X 0208 text", 0, true, kJapanese},
        {"half-width katakana", 0, true, kKana},
        {"CR LF kept, a bare LF gains a CR", 0, true, kLineEnds},
        {"the user-defined area", 0, false, "\xF0\x40\xF4\xFC\xF5\x40\xF9\xFC\n"},
        {"NEC special characters have no EUC form", 0, false, "\x87\x40\n"},
        {"a lead byte before a byte that is no trail byte", 0, false, "\x81 \n"},
        {"a byte no character starts with", 0, false, "\xA0\n"},
        {"a character cut at the end of the file", 0, false, "abc\x81"},
        {"a character across the end of the read buffer", 0, true, longLine()},
    };
}

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

class ReencodeChild : public ScratchFiles {
protected:
    void SetUp() override
    {
        if (!getenv("VYR_REENCODE_CHILD"))
            GTEST_SKIP() << "runs in a child";
        ScratchFiles::SetUp();
        ASSERT_TRUE(qmoEncodingIsEucJp(pfa_normalize_encoding(PFA_ENC_EUC))) << pfa_normalize_encoding(PFA_ENC_EUC);
    }
    int convert(const std::string &leaf, int version, int toShiftJis)
    {
        return pfa_convert_file_euc_sjis(wide(dir / leaf).c_str(), version, toShiftJis);
    }
};

} // namespace

TEST(ReencodeDriver, InUnicodeMode)
{
    testExpectChildrenPass("ReencodeChild", "VYR_REENCODE_CHILD=1 LANG=ja_JP.UTF-8");
}

TEST(ReencodeDriver, InLegacyMode)
{
    testExpectChildrenPass("ReencodeChild", "VYR_REENCODE_CHILD=1 QMO_UNICODE_DISABLED=1 LANG=ja_JP.UTF-8");
}

TEST_F(ReencodeChild, ConvertsAsPythonsCodecs)
{
    const std::vector<Case> table = cases();
    std::vector<std::string> inputs;
    for (const Case &c : table)
        inputs.push_back(std::to_string(c.toShiftJis) + (c.text ? " text " : " bytes ") + testHex(c.payload));
    std::vector<std::string> ref = testPythonLines(kReference, inputs);
    ASSERT_EQ(ref.size(), table.size());
    for (size_t i = 0; i < table.size(); i++) {
        SCOPED_TRACE(std::string(table[i].what) + (table[i].toShiftJis ? " (to Shift-JIS)" : " (to EUC)"));
        const size_t space = ref[i].find(' ');
        const std::string leaf = "t" + std::to_string(i) + ".txt";
        ASSERT_TRUE(VyrTestDir::write(dir / leaf, testUnhex(ref[i].substr(0, space))));
        EXPECT_EQ(convert(leaf, 0, table[i].toShiftJis), 0);
        EXPECT_EQ(testHex(VyrTestDir::read(dir / leaf)), ref[i].substr(space + 1));
    }
    EXPECT_EQ(VyrTestDir::list(dir.path()).size(), table.size()) << "no temporary file is left";
}

/* A multi-byte character cut at the very end of an EUC file. In Unicode
** mode the reader ends the file with it, widened, and the writer
** substitutes it. In legacy mode the file's bytes are the process's, so the
** writer gets them as they are and keeps an incomplete character for a
** next write that never comes: it is dropped with the file's close; and a
** line that is nothing but such a character gives the writer no bytes at
** all, which fails the conversion, leaving the file as it was. */
TEST_F(ReencodeChild, CharacterCutAtTheEndOfTheFile)
{
    const bool unicode = qmoUnicodeIsEnabled() != 0;
    ASSERT_TRUE(VyrTestDir::write(dir / "tail.txt", "abc\xA4"));
    EXPECT_EQ(convert("tail.txt", 0, 1), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "tail.txt"), unicode ? "abc\x1A" : "abc");
    ASSERT_TRUE(VyrTestDir::write(dir / "alone.txt", "\x8F\xA1"));
    EXPECT_EQ(convert("alone.txt", 0, 1), unicode ? 0 : PFA_E_ERROR);
    EXPECT_EQ(VyrTestDir::read(dir / "alone.txt"), unicode ? "\x1A\x1A" : "\x8F\xA1");
    EXPECT_EQ(VyrTestDir::list(dir.path()), (std::vector<std::string>{"alone.txt", "tail.txt"}));
}

TEST_F(ReencodeChild, VersionsNamesAndFilesLeftAlone)
{
    const std::string euc = "\xC6\xFC\xCB\xDC\n", sjis = "\x93\xFA\x96\x7B\r\n"; /* "日本" */
    /* Version 0 takes the newest, a number that version. */
    for (const char *leaf : {"m.txt.2", "m.txt.5"})
        ASSERT_TRUE(VyrTestDir::write(dir / leaf, euc));
    EXPECT_EQ(convert("m.txt", 0, 1), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "m.txt.5"), sjis);
    EXPECT_EQ(VyrTestDir::read(dir / "m.txt.2"), euc);
    EXPECT_EQ(convert("m.txt", 2, 1), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "m.txt.2"), sjis);
    /* And back. */
    EXPECT_EQ(convert("m.txt", 5, 0), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "m.txt.5"), "\xC6\xFC\xCB\xDC\r\n");

    /* A name that does not open is tried in lower case. */
    ASSERT_TRUE(VyrTestDir::write(dir / "lower.txt", euc));
    EXPECT_EQ(convert("LOWER.TXT", 0, 1), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "lower.txt"), sjis);
    EXPECT_EQ(convert("missing.txt", 0, 1), PFA_E_NOT_VALID);

    /* Files in a Unicode encoding, and empty ones, are left as they are. */
    const struct {
        const char *leaf;
        std::string bytes;
    } alone[] = {
        {"utf8.txt", "\xEF\xBB\xBF\xE6\x97\xA5\n"},
        {"utf16.txt", std::string("\xFF\xFE\xE5\x65\x0A\x00", 6)},
        {"empty.txt", ""},
    };
    for (const auto &a : alone)
        for (int toShiftJis : {0, 1}) {
            ASSERT_TRUE(VyrTestDir::write(dir / a.leaf, a.bytes));
            EXPECT_EQ(convert(a.leaf, 0, toShiftJis), 0) << a.leaf;
            EXPECT_EQ(VyrTestDir::read(dir / a.leaf), a.bytes) << a.leaf;
        }
    EXPECT_EQ(VyrTestDir::list(dir.path()).size(), 6u) << "no temporary file is left";
}
