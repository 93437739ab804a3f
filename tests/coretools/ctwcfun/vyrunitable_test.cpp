/*
** Legacy wide text to and from Unicode: the copies of Unicode mode, the
** safe-mode encoding both ways (with its reports on broken input), the
** florin rule, sized output, and, in legacy children, the tables of English
** and Russian against Python's codecs.
*/
#include "coretools/ctwcfun/vyrunitable.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "basictk/i18n/qmoi18nsetup.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrtrace.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestcmd.h"

namespace {

std::u16string toWide(const std::u16string &unicode, int may_encode = 1, int size = 256)
{
    wchar16 out[256];
    int n = VyrsafeUnicodeToSizedWstr_low(unicode.c_str(), (unsigned)unicode.size(), may_encode, out, (unsigned)size);
    EXPECT_GE(n, 0);
    return out;
}

std::u16string toUnicode(const std::u16string &wide, int may_be_encoded = 1)
{
    wchar16 out[256];
    VyrsafeWstrToSizedUnicode_low(wide.c_str(), may_be_encoded, out, 256);
    return out;
}

/* The tables are built once per process and their set-up settles the
** process language: tests that build them run in a child, whose failures
** print there and fail the test here. */
template <class Body> void inTableChild(Body body)
{
    /* A plain fork: the child leaves the scratch directories (the trace
    ** capture's among them) to this process. The trace file opens on first
    ** use, truncated: this process opens it first, so a later first use
    ** here does not empty what the child wrote. */
    trace_printf("%s", "");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CodeTables, UnicodeModeCopiesWhileTheSafeFormsUseTheTables)
{
    inTableChild([] {
        const std::u16string text = u"a\u263A\U0001F600\u00E9";
        const std::u16string noPairs = u"a\u263A\u00E9";
        wchar16 out[16];
        EXPECT_EQ(VyrWstrToUnicode(text.c_str(), out), 5);
        EXPECT_EQ(std::u16string(out), text);
        EXPECT_EQ(VyrWstrToSizedUnicode(text.c_str(), out, 3), 3);
        EXPECT_EQ(std::u16string(out, 3), text.substr(0, 3)) << "count reached: no terminator";
        EXPECT_EQ(VyrUnicodeToWstr(2, text.c_str(), out), 2);
        EXPECT_EQ(std::u16string(out), text.substr(0, 2));
        EXPECT_EQ(VyrUnicodeToSizedWstr(text.c_str(), 5, out, 16), 5);
        EXPECT_EQ(std::u16string(out), text);
        EXPECT_EQ(VyrUnicodeToWstr_cast(text.c_str(), 5, out, 2), 2);
        EXPECT_EQ(VyrWstrToUnicode_cast(nullptr, out, 1), -1);
        EXPECT_EQ(VyrWstrToUnicode_cast(text.c_str(), nullptr, 1), -1);
        EXPECT_EQ(VyrUnicodeToWstr(-1, text.c_str(), out), -1);
        EXPECT_EQ(VyrsafeUnicodeToSizedWstr_low(nullptr, 1, 1, out, 4), -1);
        EXPECT_EQ(VyrsafeWstrToSizedUnicode_low(text.c_str(), 1, nullptr, 4), -1);

        /* Every character but a surrogate is in the Unicode-mode table; the
        ** halves of a pair are encoded one by one (0xD83D "q0S", 0xDE00 "rF-"). */
        EXPECT_EQ(toWide(noPairs), noPairs);
        EXPECT_EQ(toUnicode(noPairs), noPairs);
        EXPECT_EQ(toWide(text), u"a\u263A=%%%q0SrF-%=\u00E9");
        EXPECT_EQ(toUnicode(toWide(text)), text);
        EXPECT_EQ(unicode_forward_entry(0x263A), 0x263A);
        EXPECT_EQ(unicode_forward_entry(0xD800), 0);
        /* 0xD800 is 54 * 1024 + 0 * 32 + 0: "q--". */
        EXPECT_EQ(toWide(u"x\xD800y"), u"x=%%%q--%=y");
        EXPECT_EQ(toUnicode(u"x=%%%q--%=y"), u"x\xD800y");
    });
}

TEST(CodeTables, RandomTextSurvivesTheSafeTrip)
{
    inTableChild([] {
        std::mt19937 rng(117);
        for (int round = 0; round < 300; round++) {
            std::u16string text;
            for (int i = 0, n = 1 + (int)(rng() % 20); i < n; i++)
                text += (wchar16)(rng() % 4 == 0 ? 0xD800 + rng() % 0x800 : 1 + rng() % 0xFFFE);
            std::u16string wide = toWide(text);
            ASSERT_EQ(toUnicode(wide), text);
            ASSERT_EQ(toWide(text, 1, 0x7fffffff), wide);
        }
    });
}

TEST(CodeTables, SizedOutputWritesWhatFitsAndCountsAll)
{
    inTableChild([] {
        wchar16 out[8];
        /* "a", "=%%%", "q--", "%=", "b": 11 characters. */
        const std::u16string text = u"a\xD800"
                                    u"b";
        struct Case {
            unsigned size;
            std::u16string written;
        } cases[] = {{1, u""}, {2, u"a"}, {5, u"a"}, {6, u"a=%%%"}, {8, u"a=%%%"}};
        for (const Case &c : cases) {
            std::fill(out, out + 8, u'#');
            EXPECT_EQ(VyrsafeUnicodeToSizedWstr_low(text.c_str(), 3, 1, out, c.size), 11) << c.size;
            EXPECT_EQ(std::u16string(out), c.written) << c.size;
        }
        wchar16 big[16];
        EXPECT_EQ(VyrsafeUnicodeToSizedWstr_low(text.c_str(), 3, 1, big, 12), 11);
        EXPECT_EQ(std::u16string(big), u"a=%%%q--%=b");
        /* A zero character inside the count is copied like any other. */
        const wchar16 withZero[] = {u'a', 0, u'b'};
        EXPECT_EQ(VyrsafeUnicodeToSizedWstr_low(withZero, 3, 1, big, 16), 3);
        EXPECT_EQ(big[2], u'b');
        /* Wide to Unicode writes at most count - 1 and counts every character. */
        EXPECT_EQ(VyrsafeWstrToSizedUnicode_low(u"ab=%%%q--%=c", 1, big, 3), 4);
        EXPECT_EQ(std::u16string(big), u"ab");
    });
}

TEST(CodeTables, FlorinShowsAsEuroUnlessSwitchedOn)
{
    inTableChild([] {
        /* In the UTF-8 code set the byte 164 alone is no character: the florin
        ** character is 164 itself. */
        EXPECT_EQ(get_display_florin(), 0);
        EXPECT_EQ(toUnicode(u"\u00A4"), u"\u20AC");
        wchar16 out[4];
        VyrWstrToUnicode_force(u"\u00A4x", out);
        EXPECT_EQ(std::u16string(out), u"\u20ACx");
        EXPECT_EQ(set__display_florin(5), 1);
        EXPECT_EQ(toUnicode(u"\u00A4"), u"\u00A4");
        VyrWstrToUnicode_force(u"\u00A4x", out);
        EXPECT_EQ(std::u16string(out), u"\u00A4x");
        EXPECT_EQ(set__display_florin(0), 0);
        EXPECT_EQ(toUnicode(u"\u00A4"), u"\u20AC");
    });
}

class CodeTableReports : public coretest::ReportsOnTest {};

TEST_F(CodeTableReports, BrokenEncodedRunsStopAndReport)
{
    inTableChild([&] {
        struct Case {
            std::u16string wide;
            std::u16string unicode;
            const char *report;
        } cases[] = {
            {u"a=%%%", u"a", "no input after begin-encoding marker"},
            {u"=%%%8", u"", "input too short (1)"},
            {u"=%%%8G", u"", "input too short(2)"},
            {u"=%%%8GP", u"\u263A", "string ended in encoded mode"},
            {u"=%%%8zP%=", u"", "invalid input(1a): 63"},
            {u"=%%%8Gz%=", u"", "invalid input(1a): 63"},
            /* 127 is outside the alphabet like every code that is not in it. */
            {u"=%%%\x7FGP%=", u"", "invalid input(0): 127"},
            {u"=%%%!GP%=", u"", "invalid input(0): 33"},
            {u"=%%%\u00E9GP%=", u"", "invalid input(0): 233"},
            {u"=%%%8GP=%%%8GP%=", u"\u263A", "while in safemode"},
            {u"%=x", u"%=x", nullptr},
        };
        for (const Case &c : cases) {
            EXPECT_EQ(toUnicode(c.wide), c.unicode) << (c.report ? c.report : "none");
            std::string report = capture.take();
            if (c.report)
                EXPECT_NE(report.find(c.report), std::string::npos) << report;
            else
                EXPECT_EQ(report, "");
        }
        EXPECT_EQ(toUnicode(u"=%%%8GP%=", 0), u"\u263A");
        EXPECT_NE(capture.take().find("allegedly unencoded"), std::string::npos);

        /* Encoding refused: noted, and the output stops there. */
        EXPECT_EQ(toWide(u"a\xD800"
                         u"b",
                         0),
                  u"a");
    });
}

/* In a legacy process of the language (the tables are built once per
** process): the values the forward table holds, as ranges "from-to". */
void expectLegacyTable(int language, const std::string &expected)
{
    coretest::expectFromFreshProcess(
        [&] {
            qmoUnicodeDisable();
            lang_set_language(language);
            wchar16 out[4];
            VyrsafeWstrToSizedUnicode(u"x", out, 4);
            std::string ranges;
            int start = -1;
            for (int v = 1; v <= 0x10000; v++) {
                bool in = v < 0x10000 && unicode_forward_entry((wchar16)v) == v;
                if (in && start < 0)
                    start = v;
                if (!in && start >= 0) {
                    char buf[32];
                    snprintf(buf, sizeof buf, "%x-%x ", start, v - 1);
                    ranges += buf;
                    start = -1;
                }
            }
            return ranges;
        },
        expected);
}

/* The characters of a codec that take one byte and come back, as ranges;
** known: the converters' differences, as a Python expression of a set of
** values to flip. */
std::string pythonTable(const std::string &codec, const std::string &known)
{
    const std::string script = "python3 -c \"\n"
                               "known = " +
                               known +
                               "\n"
                               "r, s = '', None\n"
                               "for v in range(1, 0x10001):\n"
                               "  ok = False\n"
                               "  if v < 0x10000 and not 0xd800 <= v < 0xe000:\n"
                               "    try:\n"
                               "      b = chr(v).encode('" +
                               codec + "')\n      ok = len(b) == 1 and b.decode('" + codec +
                               "') == chr(v)\n"
                               "    except UnicodeError:\n"
                               "      pass\n"
                               "  ok = ok != (v in known)\n"
                               "  if ok and s is None: s = v\n"
                               "  if not ok and s is not None:\n"
                               "    r += '%x-%x ' % (s, v - 1); s = None\n"
                               "print(r, end='')\n"
                               "\"";
    return testCommandOutput(script);
}

TEST(CodeTables, LegacyTablesMatchPythonCodecs)
{
    /* English is Latin-1 with the euro at byte 128 (the C1 control 0x80
    ** gives way to it). */
    expectLegacyTable(0, "1-7f 81-ff 20ac-20ac ");
    /* The toolkit's converter reads the euro sign at 0x80 and 0xA4 (so
    ** U+0402 and U+00A4 do not come back) and gives 0x98 to U+0098. */
    expectLegacyTable(4, pythonTable("cp1251", "{0x402, 0xa4, 0x98}"));
}

TEST(CodeTables, LegacyRoundTripEncodesWhatTheLocaleLacks)
{
    coretest::expectFromFreshProcess(
        [] {
            qmoUnicodeDisable();
            lang_set_language(0);
            const std::u16string text = u"a\u263A\u00E9\u0416";
            wchar16 wide[64], back[64];
            int n = VyrUnicodeToSizedWstr(text.c_str(), (int)text.size(), wide, 64);
            VyrWstrToSizedUnicode(wide, back, 64);
            std::string out = std::to_string(n) + " ";
            for (const wchar16 *p = wide; *p; p++)
                out += *p < 0x80 && *p >= 0x20 ? (char)*p : '?';
            return out + (std::u16string(back) == text ? " same" : " differs");
        }, /* 0x416 is 1 * 1024 + 0 * 32 + 22: "0-L". */
        "20 a=%%%8GP%=?=%%%0-L%= same");
}

} // namespace
