/*
** Legacy-mode strings, each language in a child process (legacy mode is
** never left): every character Python's codec for the language's encoding
** defines, both ways, with the known differences of the converters in a
** table of their own; English Latin-1 with the euro; escapes under French.
*/
#include "coretools/ctwcfun/vyrlegacy.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "basictk/i18n/qmoi18nsetup.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrlang.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestcmd.h"

namespace {

struct Defined {
    std::string bytes;
    unsigned unit;
};

std::vector<Defined> pythonCharacters(const char *codec, bool multibyte)
{
    std::vector<Defined> out;
    std::string script =
        std::string("python3 -c \"\n"
                    "import itertools\n"
                    "codec = '") +
        codec +
        "'\n"
        "seqs = [bytes([b]) for b in range(1, 256)]\n" +
        (multibyte ? "seqs += [bytes([a, b]) for a in range(0x81, 0xff) for b in range(0x40, 0xff)]\n" : "") +
        "for s in seqs:\n"
        "  try:\n"
        "    u = s.decode(codec)\n"
        "  except UnicodeError:\n"
        "    continue\n"
        "  if len(u) == 1 and ord(u) < 0x10000:\n"
        "    print(s.hex(), '%x' % ord(u))\n"
        "\"";
    std::istringstream lines(testCommandOutput(script));
    std::string b, u;
    while (lines >> b >> u) {
        std::string bytes;
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            bytes += (char)std::stoul(b.substr(i, 2), nullptr, 16);
        out.push_back({bytes, (unsigned)std::stoul(u, nullptr, 16)});
    }
    return out;
}

/* In a legacy child of the language: each character both ways; the
** differences as "bytes>unit" (to wide) and "unit<bytes" (to narrow). */
std::string differences(int language, const std::vector<Defined> &chars, int mode)
{
    return coretest::inChild([&] {
        qmoUnicodeDisable();
        lang_set_language(language);
        std::string out;
        for (const Defined &d : chars) {
            wchar16 wide[8];
            strtows(wide, d.bytes.c_str());
            if (wide[0] != d.unit || wide[1] != 0) {
                char buf[16];
                snprintf(buf, sizeof buf, ">%x ", wide[0]);
                out += testHex(d.bytes) + buf;
            }
            wchar16 unit[2] = {(wchar16)d.unit, 0};
            char narrow[16];
            wstostr(narrow, unit, mode);
            if (narrow != d.bytes) {
                char buf[16];
                snprintf(buf, sizeof buf, "%x<", d.unit);
                out += buf + testHex(narrow) + " ";
            }
        }
        return out;
    });
}

TEST(LegacyStrings, EveryCharacterOfEachCodePageAgainstPython)
{
    struct Case {
        int language;
        const char *codec;
        bool multibyte;
        int mode;
        const char *known;       /* the converters' differences from Python */
        int skipFirst, skipLast; /* lead bytes of a region the code page gives to private use */
    } cases[] = {
        /* The toolkit's converters read the euro sign at the code page's
        ** euro byte and at 0xA4 as well. */
        {4, "cp1251", false, 0, "80>20ac a4>20ac ", 0, 0},
        {15, "cp1250", false, 0, "a4>20ac ", 0, 0},
        {13, "cp1253", false, 0, "a4>20ac ", 0, 0},
        {14, "cp1254", false, 0, "a4>20ac ", 0, 0},
        {12, "iso8859_8", false, 0, "80>20ac a4>20ac ", 0, 0},
        /* EUC-JP goes through code page 932, which reads six cells apart. */
        {1, "euc_jp", true, 0,
         "a1c1>ff5e 301c<20 a1c2>2225 2016<20 a1dd>ff0d 2212<20 a1f1>ffe0 a2<20 a1f2>ffe1 a3<20 a2cc>ffe2 ac<20 ", 0,
         0},
        {10, "gb2312", true, 0, "a3a7>b4 ff07<feec ", 0, 0},
        /* The euro and registered signs are later additions to EUC-KR. */
        {8, "euc_kr", true, 0, "a2e6>0 20ac<80 a2e7>0 ae<3f ", 0, 0},
        /* Code page 950 writes characters it holds twice at their other place. */
        {9, "cp950", true, 0,
         "2550<f9f9 255e<f9e9 256a<f9ea 2561<f9eb 5341<a451 5345<a4ca 256d<a27e 256e<a2a1 2570<a2a2 256f<a2a3 ", 0xc6,
         0xc8},
    };
    for (const Case &c : cases) {
        std::vector<Defined> chars;
        for (const Defined &d : pythonCharacters(c.codec, c.multibyte))
            if (d.bytes.size() == 1 || (unsigned char)d.bytes[0] < c.skipFirst ||
                (unsigned char)d.bytes[0] > c.skipLast)
                chars.push_back(d);
        ASSERT_GT(chars.size(), 100u) << c.codec;
        EXPECT_EQ(differences(c.language, chars, c.mode), c.known) << c.codec;
    }
}

TEST(LegacyStrings, EnglishFrenchAndJapaneseCases)
{
    std::string got = coretest::inChild([] {
        qmoUnicodeDisable();
        std::string out;
        lang_set_language(0);
        wchar16 wide[16];
        strtows(wide, "\x80\xe9"
                      "A");
        out += std::to_string(wide[0]) + "," + std::to_string(wide[1]) + "," + std::to_string(wide[2]) + ";";
        const wchar16 english[] = {0x20ac, 0x263a, 0xe9, 0};
        char narrow[16];
        wstostr(narrow, english, 0);
        out += testHex(narrow) + ";";
        /* French goes through the process code set: escapes pass as bytes. */
        lang_set_language(2);
        const wchar16 french[] = {1, 0x41, 0x42, 2, 0xe9, 0};
        vyr_wstr_to_str(narrow, french);
        out += testHex(narrow) + ";";
        vyr_str_to_wstr(wide, narrow);
        out += std::to_string(wide[4] == 0xe9 && wide[5] == 0 && wide[0] == 1 && wide[3] == 2) + ";";
        lang_set_language(1);
        const wchar16 japanese[] = {0x3042, 0xff71, 0};
        out +=
            testHex(vyr_wstr_to_str_mode(narrow, japanese, 1)) + "," + testHex(vyr_wstr_to_str(narrow, japanese)) + ";";
        out +=
            std::to_string(strtows(nullptr, "x") == nullptr) + std::to_string(wstostr(narrow, nullptr, 0) == nullptr);
        return out;
    });
    EXPECT_EQ(got, "8364,233,65;803ae9;014142"
                   "02c3a9;1;82a0b1,a4a28eb1;11");
}

TEST(LegacyStrings, SingleCharacters)
{
    std::string got = coretest::inChild([] {
        qmoUnicodeDisable();
        coretest::TraceCapture trace;
        std::string out;
        auto mb = [&](const char *src, int size) {
            wchar16 c = 0;
            int n = vyr_mbtowc(&c, src, size);
            char buf[32];
            snprintf(buf, sizeof buf, "%d:%x ", n, c);
            out += buf;
        };
        auto wc = [&](wchar16 c) {
            char bytes[8] = {};
            int n = vyr_wctomb(bytes, c);
            out += std::to_string(n) + ":" + testHex(std::string(bytes, n > 0 ? n : 0)) + " ";
        };
        lang_set_language(1);
        mb("\xa4\xa2", -1);
        mb("\x8e\xb1", -1);
        mb("\x8f\xb0\xa1", -1);
        wc(0xb021);
        wc(0xa4a2);
        out += "| ";
        /* Korean: a lead byte takes the byte after it, whatever the size says. */
        lang_set_language(8);
        mb("\xb0\xa1", -1);
        mb("\xb0\xa1", 1);
        mb("A", 1);
        mb("\xb0", -1);
        wc(0xac00);
        wc(0x0e01);
        out += "| ";
        lang_set_language(4);
        mb("\xc6", 1);
        wc(0x416);
        wc(0x3042);
        out += "| " + std::to_string(vyr_mbtowc(nullptr, "\x8f", 1)) + std::to_string(vyr_mbtowc(nullptr, "A", 1));
        return out + "\n" + trace.take();
    });
    EXPECT_EQ(got, "2:a4a2 2:b1 3:b021 3:8fb0a1 2:a4a2 | 2:ac00 2:ac00 1:41 -1:0 2:b0a1 -1: | 1:416 1:c6 -1: | 31\n"
                   "vyr_mbtowc:Error - 1113\nvyr_wctomb:Error - 1113\nvyr_wctomb:Error - 1113\n");
}

TEST(LegacyStrings, PackedCodesOfTheMultibyteLanguages)
{
    std::string got = coretest::inChild([] {
        qmoUnicodeDisable();
        lang_set_language(1);
        wchar16 code = 0xa4a2;
        wc16towc32(&code);
        std::string out = std::to_string(code) + " ";
        wchar16 packed = 0;
        int result = wc32towc16(&packed, 'A');
        out += std::to_string(result) + ":" + std::to_string(packed);
        return out;
    });
    EXPECT_EQ(got, "12354 1:65");
    got = coretest::inChild([] {
        qmoUnicodeDisable();
        lang_set_language(2);
        wchar16 code = 0xa4a2;
        wc16towc32(&code);
        wchar16 packed = 0;
        wc32towc16(&packed, 0x3042);
        return std::to_string(code) + " " + std::to_string(packed);
    });
    EXPECT_EQ(got, "42146 12354");
}

/* The rules are decided once per process and never again: each case runs in
** a re-executed child, not a fork of this process (an earlier test may have
** decided them here), and reports them on standard error. */
TEST(LegacyStrings, LatinRulesDecidedOnceByTheLanguage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto report = [](const std::string &out) {
        fputs(out.c_str(), stderr);
        _exit(0);
    };
    auto legacy = [&](int language) {
        qmoUnicodeDisable();
        lang_set_language(language);
        std::string out = std::to_string(vyr_char_toupper(0xe9)) + " " + std::to_string(vyr_char_tolower(0xc9)) + " " +
                          std::to_string(vyr_char_toupper(0xf7)) + " " + std::to_string(vyr_char_tolower(0xd7)) + " " +
                          std::to_string(vyr_towupper(0xe9)) + " " + std::to_string(vyr_towlower(0xc9));
        /* A later language changes nothing. */
        lang_set_language(language == 2 ? 1 : 2);
        report(out + " " + std::to_string(vyr_char_toupper(0xe9)) + " " + std::to_string(vyr_towupper(0xe9)));
    };
    EXPECT_EXIT(legacy(2), ::testing::ExitedWithCode(0), "^201 233 247 215 201 233 201 201$");
    EXPECT_EXIT(legacy(19), ::testing::ExitedWithCode(0), "^201 233 247 215 201 233 201 201$");
    EXPECT_EXIT(legacy(1), ::testing::ExitedWithCode(0), "^233 201 247 215 233 201 233 233$");
    EXPECT_EXIT(legacy(0), ::testing::ExitedWithCode(0), "^233 201 247 215 233 201 233 233$");
    /* Unicode mode folds wide Latin-1 letters, never bytes. */
    EXPECT_EXIT(
        {
            lang_set_language(2);
            report(std::to_string(vyr_char_toupper(0xe9)) + " " + std::to_string(vyr_towupper(0xe9)));
        },
        ::testing::ExitedWithCode(0), "^233 201$");
}

TEST(LegacyStrings, NoConversionWritesBeyondTheSizingRule)
{
    std::string got = coretest::inChild([] {
        qmoUnicodeDisable();
        std::string out;
        unsigned seed = 28;
        for (int language : {0, 1, 2, 4, 8, 9, 10, 12}) {
            lang_set_language(language);
            for (int round = 0; round < 300; round++) {
                int n = 1 + (int)(rand_r(&seed) % 10);
                std::string narrow;
                for (int i = 0; i < n; i++)
                    narrow += (char)(1 + rand_r(&seed) % 255);
                std::vector<wchar16> wide(narrow.size() + 1);
                strtows(wide.data(), narrow.c_str());
                std::vector<wchar16> text(n + 1, 0);
                for (int i = 0; i < n; i++)
                    text[i] = (wchar16)(1 + rand_r(&seed) % 0xfffe);
                std::vector<char> bytes(4 * n + 1);
                wstostr(bytes.data(), text.data(), round % 2);
            }
        }
        return std::string("done");
    });
    EXPECT_EQ(got, "done");
}

} // namespace
