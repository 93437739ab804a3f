/*
 * Checks the narrow and the wide string class, mostly with the same cases for both. Copies share
 * one buffer, and a change first gives the string a buffer of its own, so tests hold a second
 * string and look whether its text stays. Pointer comparisons show where text is shared, including
 * the single empty text that empty narrow results point to. A null string is a state apart from an
 * empty one. GetLength and positions count characters, while GetSizeLength on a narrow string
 * counts bytes.
 */
#include "basictk/rtlcore/stringsrc/qmostring.h"

#include <cerrno>
#include <cstring>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <string>

#include "basictk/rtlcore/stringsrc/qmowstring.h"
#include "tests/support/qmochars_testutil.h"

namespace {

/* "Grüße 日本" */
const char kNarrow[] = "Gr\xC3\xBC\xC3\x9F"
                       "e \xE6\x97\xA5\xE6\x9C\xAC";
const char16_t kWide[] = u"Gr\u00FC\u00DFe \u65E5\u672C";

class Strings : public charstest::CoreUpInUtf8 {};

TEST_F(Strings, NullEmptyAndTheSharedEmptyText)
{
    qmoString n, fromNull((const char *)nullptr), e(""), e2(u"");
    EXPECT_TRUE(n.IsNull());
    EXPECT_TRUE(fromNull.IsNull());
    EXPECT_FALSE(e.IsNull());
    EXPECT_EQ(e.c_str(), qmoString::GetEmpty().c_str());
    EXPECT_EQ(e2.c_str(), qmoString::GetEmpty().c_str());
    qmoString copyOfNull(n);
    EXPECT_TRUE(copyOfNull.IsNull());
    qmoString s("x");
    s = (const char *)nullptr;
    EXPECT_TRUE(s.IsNull());
    qmoString sub("abc");
    qmoString out;
    // Starting right at the end is allowed and leaves nothing, which gives the shared empty text
    // rather than a null string.
    sub.Substring(out, 3, 1);
    EXPECT_EQ(out.c_str(), qmoString::GetEmpty().c_str());
    qmoWString we(u"");
    EXPECT_EQ(we.GetSizeLength(), 0);
    EXPECT_NE((const void *)we.c_str(), (const void *)qmoString::GetEmpty().c_str());
}

TEST_F(Strings, SharingAndCopyOnWrite)
{
    qmoString a("hello world");
    qmoString b(a);
    EXPECT_EQ(a.c_str(), b.c_str());
    // The buffer must not be released before it is taken again, or the text would be lost in the
    // assignment.
    a = a; /* self-assignment */
    a = b; /* same buffer */
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_STREQ(a.c_str(), "hello world");

    /* A tail of its own text, while shared: b keeps the old text. */
    a = a.c_str() + 6;
    EXPECT_STREQ(a.c_str(), "world");
    EXPECT_STREQ(b.c_str(), "hello world");

    /* Appending itself, while shared, and then when sole holder. */
    qmoString c(b);
    c += c;
    EXPECT_STREQ(c.c_str(), "hello worldhello world");
    EXPECT_STREQ(b.c_str(), "hello world");
    // b is the only holder here and must grow, so its buffer may move while the source points into
    // it. The tail has to be taken from wherever the old text then is.
    b += b.c_str() + 6;
    EXPECT_STREQ(b.c_str(), "hello worldworld");
    qmoString d("ab");
    // A zero counts as text: the size is 3, though C string functions see only "ab".
    d += '\0';
    EXPECT_EQ(d.GetSizeLength(), 3);

    char *w = c.GetBuffer();
    qmoString e(c);
    w = e.GetBuffer(); /* shared: copied first */
    w[0] = 'J';
    EXPECT_STREQ(e.c_str(), "Jello worldhello world");
    EXPECT_STREQ(c.c_str(), "hello worldhello world");
}

TEST_F(Strings, NonAsciiTextInBothForms)
{
    ASSERT_TRUE(guard_.ok());
    qmoString n(kWide);
    EXPECT_STREQ(n.c_str(), kNarrow);
    EXPECT_EQ(n.GetLength(), 8);
    EXPECT_TRUE(n == kWide);
    qmoWString w(kNarrow);
    EXPECT_EQ(std::u16string(w.c_str()), kWide);
    EXPECT_EQ(w.GetLength(), 8);
    EXPECT_TRUE(w == kNarrow);
    qmoString back;
    back = w;
    EXPECT_STREQ(back.c_str(), kNarrow);
    // 日 is the seventh character, at 6, though it starts at byte 8.
    EXPECT_EQ(n.Pos("\xE6\x97\xA5"), 6);
    EXPECT_EQ(n.FindChar(' '), 5);
    qmoString up = n.ToUpper();
    EXPECT_EQ(up.Pos("GR"), 0);
    /* An invalid multibyte argument gives the empty wide text. */
    qmoWString bad("a\xFF");
    EXPECT_EQ(bad.GetLength(), 0);
    // FE is invalid too and converts to the empty text, so the two compare equal.
    EXPECT_TRUE(bad == "\xFE");
    /* A long wide text goes through the heap path of the conversion. */
    std::u16string longWide(9000, u'\u00E9');
    qmoString longNarrow(longWide.c_str());
    // 9000 letters of two bytes each; GetLength still counts 9000.
    EXPECT_EQ(longNarrow.GetSizeLength(), 18000);
    EXPECT_EQ(longNarrow.GetLength(), 9000);
}

TEST_F(Strings, Queries)
{
    qmoString s("abcabc");
    EXPECT_TRUE(s.BeginsWith(nullptr));
    EXPECT_TRUE(s.EndsWith(nullptr));
    EXPECT_TRUE(s.EndsWith("bc"));
    // The suffix has 7 characters and the text 6, so the comparison must not start in front of the
    // text.
    EXPECT_FALSE(s.EndsWith("xabcabc"));
    EXPECT_TRUE(s.BeginsWith("abc"));
    EXPECT_EQ(s.LastPos("bc"), 4);
    EXPECT_EQ(s.ReverseFindChar('a'), 3);
    EXPECT_EQ(s.Pos("x"), -1);
    EXPECT_TRUE(qmoString("a") < qmoString("b"));
    EXPECT_TRUE(qmoString("a") <= "a");
    qmoWString w(u"abcabc");
    EXPECT_EQ(w.LastPos(u"bc"), 4);
    EXPECT_TRUE(w.EndsWith(u"abc"));
    EXPECT_FALSE(w.BeginsWith(u"abcabcd"));
    // The limit of 2 stops before the letters that differ. A limit of 0 means the whole text, not
    // none of it.
    EXPECT_FALSE(qmoStrDiffersNoCase("ABc", "abD", 2));
    EXPECT_TRUE(qmoStrDiffersNoCase("ABc", "abD", 3));
    EXPECT_TRUE(qmoStrDiffersNoCase("ABc", "abD", 0));
    EXPECT_FALSE(qmoStrDiffersNoCase("ABC", "abc", 0));
}

TEST_F(Strings, NumbersAndFormatting)
{
    errno = 77;
    int v = 0;
    EXPECT_TRUE(qmoString("12abc").ToInt(&v));
    EXPECT_EQ(v, 12);
    EXPECT_FALSE(qmoString("abc").ToInt(&v));
    EXPECT_FALSE(qmoString("2147483648").ToInt(&v));
    EXPECT_TRUE(qmoString("-2147483648").ToInt(&v));
    EXPECT_EQ(v, INT32_MIN);
    EXPECT_TRUE(qmoWString(u"41x").ToInt(&v));
    EXPECT_EQ(v, 41);
    EXPECT_EQ(errno, 77);

    EXPECT_STREQ(qmoString(-5).c_str(), "-5");
    std::string big(3000, 'z');
    qmoString f = qmoString::Format("[%s]%d", big.c_str(), 9);
    EXPECT_EQ(std::string(f.c_str()), "[" + big + "]9");
    // The format is wide, but %s takes a narrow argument here. The length is 3000 letters, the
    // dash and one digit.
    qmoWString wf = qmoWString::Format(u"%s-%d", big.c_str(), 3);
    EXPECT_EQ(wf.GetLength(), 3002);
    qmoWString wi;
    wi.AssignDouble(2.0);
    EXPECT_TRUE(wi == u"2.000000e+00");
}

/* The grammar's common ground with glibc fnmatch(p, t, 0). */
TEST_F(Strings, MatchAgreesWithFnmatch)
{
    const char *patterns[] = {"abc",   "a?c",    "?",       "a*",   "*c",   "a*c",   "*",
                              "[a-c]", "[abc]x", "x[a-c]y", "\\*a", "a\\?", "*.txt", "a[b]c"};
    const char *texts[] = {"",   "a",  "b",  "abc", "axc", "abbc",  "ac", "*a",
                           "a?", "ab", "bx", "xby", "xdy", "f.txt", "c",  "d"};
    for (const char *p : patterns)
        for (const char *t : texts) {
            // fnmatch returns 0 for a match.
            bool ref = fnmatch(p, t, 0) == 0;
            EXPECT_EQ(qmoString(t).Match(p), ref) << "pattern '" << p << "' text '" << t << "'";
            // Patterns and texts are pure ASCII, so widening byte by byte gives the right wide
            // text.
            std::u16string wp(p, p + strlen(p)), wt(t, t + strlen(t));
            EXPECT_EQ(qmoWString(wt.c_str()).Match(wp.c_str()), ref) << p << " / " << t;
        }
}

/* Where this grammar differs from fnmatch. */
TEST_F(Strings, MatchOwnRules)
{
    ASSERT_TRUE(guard_.ok());
    const struct {
        const char *pattern, *text;
        bool match;
    } rows[] = {
        {"x**", "x", false},
        {"a*", "a", true},
        {"[]x", "]x", false},
        {"[]x", "x", false},
        {"ab\\", "ab\\", false},
        {"?", "", false},
        {"[a-c", "b", false},
        {"[-a]", "_", true},
        {"[-a]", "Z", false},
        {"[-a]", "-", true},
        {"\xC3\xBC?", "\xC3\xBC\xE6\x97\xA5", true},
        {"[\xC3\xA0-\xC3\xBF]", "\xC3\xBC", true},
    };
    // "x**" fails where "a*" matches an empty rest. An unclosed bracket or a trailing backslash
    // matches nothing. "[-a]" takes "-" and "_" (0x5F) but not "Z" (0x5A), so it is more than a
    // list of two characters. In the last rows "?" takes the three bytes of 日 as one character,
    // and ü lies between à and ÿ by character value.
    for (const auto &r : rows)
        EXPECT_EQ(qmoString(r.text).Match(r.pattern), r.match) << r.pattern << " / " << r.text;
    EXPECT_FALSE(qmoWString(u"x").Match(u"x**"));
    EXPECT_TRUE(qmoWString(u"\u00FC").Match(u"[\u00E0-\u00FF]"));
}

// In ",a,,b," flags 0 finds only a and b. 4 adds the empty word between the two commas, 1 the one
// before the first comma and 2 the one after the last, which makes 5. 8 leaves the count as it is.
TEST_F(Strings, WordFlags)
{
    const struct {
        int flags, words;
    } rows[] = {{0, 2}, {4, 3}, {1 | 4, 4}, {1 | 2 | 4, 5}};
    qmoString s(",a,,b,");
    qmoWString w(u",a,,b,");
    for (const auto &r : rows) {
        EXPECT_EQ(s.GetNWords(",", r.flags), r.words) << r.flags;
        EXPECT_EQ(s.GetNWords(",", r.flags | 8), r.words) << (r.flags | 8);
        EXPECT_EQ(w.GetNWords(u",", r.flags), r.words) << r.flags;
        EXPECT_EQ(w.GetNWords(u",", r.flags | 8), r.words) << (r.flags | 8);
    }
    EXPECT_EQ(qmoString("").GetNWords(",", 7), 0);
    // With flags 0 the two blanks act as one separator. With 4 there is an empty word between
    // them, and that is word 1.
    EXPECT_STREQ(qmoString("a  b").GetWord(1, " ", 0).c_str(), "b");
    EXPECT_STREQ(qmoString("a  b").GetWord(1, " ", 4).c_str(), "");
    qmoString out;
    qmoString("one, two, three").GetWords(out, 1, 2, ",", 8);
    EXPECT_STREQ(out.c_str(), " two, three");
    // A last word beyond the end means up to the end. Flag 2 keeps the separators behind the last
    // word, and without it they are cut off.
    qmoString("a b c  ").GetWords(out, 1, 9, " ", 2);
    EXPECT_STREQ(out.c_str(), "b c  ");
    qmoString("a b c  ").GetWords(out, 1, 9, " ", 0);
    EXPECT_STREQ(out.c_str(), "b c");
    qmoWString wout;
    w.GetWord(wout, 1, u",", 0);
    EXPECT_TRUE(wout == u"b");
}

TEST_F(Strings, SubstringTrimReplaceSubstitute)
{
    qmoString s("abcdef"), out;
    // The largest unsigned count is cut to what the text has.
    s.Substring(out, 0, (unsigned)-1);
    EXPECT_STREQ(out.c_str(), "abcdef");
    s.Substring(out, 1, 3);
    EXPECT_STREQ(out.c_str(), "bcd");

    qmoString(" \tab \n").Trim(out);
    EXPECT_STREQ(out.c_str(), "ab");
    // A newline is taken off at the end but not at the front, where blanks and tabs go. " \t \n"
    // still becomes empty, because its newline is also the end.
    qmoString("\nab ").Trim(out);
    EXPECT_STREQ(out.c_str(), "\nab");
    qmoString(" \t \n").Trim(out);
    EXPECT_EQ(out.c_str(), qmoString::GetEmpty().c_str());

    qmoString r("abcd");
    r.Replace(1, 2, "XYZ");
    EXPECT_STREQ(r.c_str(), "aXYZd");
    // A position beyond the 5 characters is taken as the end, so the text is appended.
    r.Replace(10, 2, "!");
    EXPECT_STREQ(r.c_str(), "aXYZd!");
    qmoString shared(r);
    // The source "XYZd!" has to outlast the change: it replaces the "a" in front of the same five
    // characters. shared keeps the old buffer.
    r.Replace(0, 1, r.c_str() + 1); /* source inside the own text */
    EXPECT_STREQ(r.c_str(), "XYZd!XYZd!");
    EXPECT_STREQ(shared.c_str(), "aXYZd!");

    qmoString t("ababab");
    // Replacing a text by itself counts as no change and returns 0.
    EXPECT_EQ(t.Substitute("a", "a", 1, -1), 0);
    // The third argument is the occurrence to start with and the last one the limit, -1 for none.
    // The first "ab" stays and the two others become x.
    EXPECT_EQ(t.Substitute("ab", "x", 2, -1), 2);
    EXPECT_STREQ(t.c_str(), "abxx");
    qmoString g("a.b.c");
    EXPECT_EQ(g.Substitute(".", "::", 1, 1), 1);
    EXPECT_STREQ(g.c_str(), "a::b.c");
    qmoString z("aa");
    EXPECT_EQ(z.Substitute("a", "", 1, -1), 2);
    EXPECT_EQ(z.c_str(), qmoString::GetEmpty().c_str());

    qmoWString wt(u"ababab");
    EXPECT_EQ(wt.Substitute(u"ab", u"x", 2, -1), 2);
    EXPECT_TRUE(wt == u"abxx");
    qmoWString wr(u"abcd");
    wr.Replace(1, 2, u"XYZ");
    EXPECT_TRUE(wr == u"aXYZd");
    qmoWString wtrim;
    qmoWString(u" \tab \n").Trim(wtrim);
    EXPECT_TRUE(wtrim == u"ab");
}

} // namespace
