/*
** The dual-form string: which forms exist after reads and modifications,
** and the narrow and wide rules of comparison and concatenation.
*/
#include "basictk/rtlcore/stringsrc/qmodualstring.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basictk/rtlcore/qmothrmutex.h"
#include "tests/support/qmochars_testutil.h"

namespace {

class DualString : public charstest::CoreInUtf8 {};

// Start values with exactly one form. What an operation leaves behind can only be told when the
// other form is known to be missing beforehand.
qmoDualString wideOnly(const char16_t *text) { return qmoDualString::FromWide(qmoWString(text)); }
qmoDualString narrowOnly(const char *text) { return qmoDualString::FromNarrow(qmoString(text)); }

TEST_F(DualString, ReadsFillTheMissingFormAndKeepTheOther)
{
    qmoDualString d = wideOnly(u"gr\u00FC\u00DFe welt");
    EXPECT_FALSE(d.HasNarrow());
    // The narrow argument makes this read fill the narrow form, yet the answer counts characters:
    // "welt" starts at 6, though ü and ß put it at byte 8.
    EXPECT_EQ(d.Pos("welt"), 6);
    ASSERT_TRUE(d.HasNarrow());
    EXPECT_STREQ(d.Narrow().c_str(), "gr\xC3\xBC\xC3\x9F"
                                     "e welt");
    EXPECT_TRUE(d.HasWide());
    // Eight characters of one byte and two of two bytes, without the terminator.
    EXPECT_EQ(d.GetMBSize(), 12);
    EXPECT_EQ(d.GetLength(), 10) << "the wide length when there is a wide form";

    qmoDualString n = narrowOnly("a-b-c");
    EXPECT_EQ(n.FindChar(u'c'), 4);
    EXPECT_TRUE(n.HasWide() && n.HasNarrow());
    EXPECT_TRUE(n.Match(u"a*c"));
    EXPECT_EQ(n.LastPos(u"-"), 3);
    EXPECT_EQ(n.GetNWords("-", 0), 3);
    // n holds both forms by now, but a word cut out with a narrow separator comes back narrow
    // only. Words count from 0, so this is the second one.
    qmoDualString w = n.GetWord(1, "-", 0);
    EXPECT_TRUE(w.HasNarrow() && !w.HasWide());
    EXPECT_STREQ(w.Narrow().c_str(), "b");

    EXPECT_EQ(narrowOnly("\xC3\x28").GetLength(), 0) << "invalid multibyte text counts 0";
    EXPECT_EQ(qmoDualString().GetLength(), 0);
    EXPECT_EQ(qmoDualString(42).Narrow(), "42");
}

TEST_F(DualString, ModificationsKeepOneForm)
{
    qmoDualString d = wideOnly(u"ab");
    d += "c";
    EXPECT_TRUE(d.HasWide() && !d.HasNarrow()) << "a narrow text appended to a wide-only string";
    EXPECT_EQ(d.Wide(), u"abc");

    d.EnsureNarrow();
    ASSERT_TRUE(d.HasNarrow() && d.HasWide());
    // Both forms are present here. The change goes into the narrow one as two bytes, and the wide
    // one is dropped because it no longer matches the text.
    d += u'\u00E9';
    EXPECT_TRUE(d.HasNarrow() && !d.HasWide()) << "the narrow form, once there, takes the change";
    EXPECT_STREQ(d.Narrow().c_str(), "abc\xC3\xA9");

    // A wide replacement moves the string to its wide form: "abcé" is converted, then the one unit
    // at 0 gives way to X.
    d.Replace(0, 1, u"X");
    EXPECT_TRUE(d.HasWide() && !d.HasNarrow());
    EXPECT_EQ(d.Wide(), u"Xbc\u00E9");
    // Narrow arguments move it back to the narrow form, and é must survive the trip as C3 A9.
    EXPECT_EQ(d.Substitute("b", "BB", 1, -1), 1);
    EXPECT_TRUE(d.HasNarrow() && !d.HasWide());
    EXPECT_STREQ(d.Narrow().c_str(), "XBBc\xC3\xA9");

    qmoDualString up = wideOnly(u"abc").ToUpper();
    EXPECT_TRUE(up.HasWide() && !up.HasNarrow());
    EXPECT_EQ(up.Wide(), u"ABC");
    qmoDualString sub = narrowOnly("hello").Substring(1, 3);
    EXPECT_TRUE(sub.HasNarrow() && !sub.HasWide());
    EXPECT_STREQ(sub.Narrow().c_str(), "ell");

    int v = 0;
    EXPECT_TRUE(wideOnly(u"17").ToInt(&v));
    EXPECT_EQ(v, 17);
}

TEST_F(DualString, ComparisonAndConcatenationChooseTheirRule)
{
    qmoDualString n = narrowOnly("caf\xC3\xA9"), w = wideOnly(u"caf\u00E9");
    EXPECT_TRUE(n == u"caf\u00E9") << "narrow against wide compares units";
    EXPECT_FALSE(n.HasWide()) << "the comparison converts a copy";
    EXPECT_TRUE(n == w);
    EXPECT_TRUE(w == "caf\xC3\xA9");
    EXPECT_TRUE(n == qmoString("caf\xC3\xA9"));
    EXPECT_TRUE(qmoWString(u"caf\u00E9") == n);
    EXPECT_TRUE(n != "cafe");
    EXPECT_TRUE(narrowOnly("a") < "b");
    EXPECT_TRUE(u"b" > narrowOnly("a"));
    EXPECT_TRUE(wideOnly(u"a") <= narrowOnly("a"));
    EXPECT_TRUE(narrowOnly("b") >= wideOnly(u"a"));

    qmoDualString both = n + "!";
    EXPECT_TRUE(both.HasNarrow() && !both.HasWide());
    EXPECT_STREQ(both.Narrow().c_str(), "caf\xC3\xA9!");
    // One wide operand makes the result wide, whichever side it stands on. Two narrow operands, as
    // in n + "!", stay narrow.
    qmoDualString mixed = "x" + w;
    EXPECT_TRUE(mixed.HasWide() && !mixed.HasNarrow());
    EXPECT_EQ(mixed.Wide(), u"xcaf\u00E9");
    EXPECT_EQ((n + w).Wide(), u"caf\u00E9caf\u00E9");

    std::ostringstream out;
    out << n << "|" << narrowOnly("z");
    EXPECT_EQ(out.str(), "caf\xC3\xA9|z");
    std::istringstream in("token rest");
    // The target starts with the wide form only, and the extraction keeps that form while it
    // replaces "old". It stops at the blank, so "rest" is not taken.
    qmoDualString read = wideOnly(u"old");
    in >> read;
    EXPECT_TRUE(read.HasWide() && !read.HasNarrow());
    EXPECT_EQ(read.Wide(), u"token");
}

/* With threads active (the word the thread library keeps), readers that all
** find the narrow form missing fill it once under the conversion lock; each
** sees the whole text. In a child process, whose end clears the word. */
TEST_F(DualString, ConcurrentReadersFillOneForm)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoSetThreadsActive(true);
            bool ok = qmoThreadsActive();
            for (int round = 0; round < 50 && ok; round++) {
                // A new string for each round, because readers can only race while the narrow form
                // is missing.
                qmoDualString d = wideOnly(u"alpha \u00E9 beta \u65E5");
                // The start value differs from the expected 8, so a slot that no reader wrote
                // fails the check.
                std::vector<int> pos(4, -2);
                std::vector<std::thread> readers;
                // t is captured by value because the loop changes it. Each reader writes only its
                // own element, so pos needs no lock.
                for (int t = 0; t < 4; t++)
                    readers.emplace_back([&d, &pos, t] { pos[t] = d.Pos("beta"); });
                for (auto &r : readers)
                    r.join();
                // "alpha", a blank, é and a blank are 8 characters but 9 bytes, so a byte offset
                // would fail here.
                for (int p : pos)
                    ok &= p == 8;
                ok &= d.HasNarrow() && strcmp(d.Narrow().c_str(), "alpha \xC3\xA9 beta \xE6\x97\xA5") == 0;
            }
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
