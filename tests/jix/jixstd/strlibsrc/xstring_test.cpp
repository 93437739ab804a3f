/*
 * Tests a string class whose copies share one reference-counted buffer, which can hold a narrow
 * UTF-8 form and a wide UTF-16 form of the same text. A test typically builds strings, runs an
 * operation in both widths and reads the text back through the N and W helpers. Those reads may
 * convert and cache the other form, so checks on which form is cached have to come before them.
 * getxstring_c_unattached exposes the buffer and cached pointers without keeping a reference,
 * which lets sharing be compared by address. The null string and the empty string are distinct
 * values throughout, and reports of aborts are read from one string shared with the test support
 * code.
 */
#include "jix/jixstd/strlibsrc/xstring.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/stringsrc/qmostrbuf.h"
#include "basictk/rtlcore/stringsrc/qmostrstream.h"
#include "tests/support/qmochars_testutil.h"
#include "tests/support/vyrtestpy.h"

namespace {

// Holds the latest recorded abort as message, source and number joined by bars. A later report
// replaces the earlier one, so a check that nothing was reported must precede the calls that are
// meant to report.
std::string &abortSeen = charstest::abortSeen();

// Address 1 stands for "no text" beside nullptr, and a null xstring converts to it. It may only be
// compared, since reading through it would fault.
const char *const kMarker = reinterpret_cast<const char *>(1);
const char16_t *const kWMarker = reinterpret_cast<const char16_t *>(1);

// The string must not be null here or in N, because its cast gives address 1 and the standard
// constructor would read from there. Reading one form may also cache it in s.
std::u16string W(const xstring &s) { return std::u16string(static_cast<const char16_t *>(s)); }
std::string N(const xstring &s) { return std::string(static_cast<const char *>(s)); }

/* The bytes a toolkit memory stream holds after insert wrote into it. */
template <class F> std::string toolkitBytes(F insert)
{
    qmoMemStream out;
    EXPECT_TRUE(out.Open());
    insert(static_cast<qmoOStream &>(out));
    // Reading starts at the current position, which is at the end after the insertion.
    out.SeekTo(0);
    std::string bytes;
    char block[256];
    // Each block is appended by count, since it has no terminator and may contain zero bytes; a
    // read of 0 ends the loop.
    for (unsigned n; (n = out.Read(block, sizeof block)) > 0;)
        bytes.append(block, n);
    return bytes;
}

/* "é", a CJK ideograph and U+1F600 (a surrogate pair in UTF-16). */
const char kE[] = "\xC3\xA9";
const char kHan[] = "\xE6\x97\xA5";
const char kSmile[] = "\xF0\x9F\x98\x80";
const char16_t kWE[] = u"\u00E9";
const char16_t kWSmile[] = u"\U0001F600";

class XString : public charstest::CoreInUtf8 {};

/* ---- Null and empty ---------------------------------------------------- */

struct NullEmptyCase {
    const char *name;
    // A plain function pointer, so the string is built inside the running test and not while the
    // table is registered.
    xstring (*make)();
    bool isNull;
    // Bytes of the narrow form with its terminator: 1 for the empty string, 0 for the null one.
    int mbSize;
    bool castIsMarker;
    // An empty pattern is found at 0 in an empty string but is not found, -1, in a null one.
    int posOfEmpty;
    bool matchesStar;
    bool equalsNull;
    const char *printed;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const NullEmptyCase &c, std::ostream *out) { *out << c.name; }

class NullEmpty : public XString, public ::testing::WithParamInterface<NullEmptyCase> {};

TEST_P(NullEmpty, AnswersAsTheTableSays)
{
    const NullEmptyCase &c = GetParam();
    xstring s = c.make();
    EXPECT_EQ(s.IsNull(), c.isNull);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetMBSize(), c.mbSize);
    // The value 7 is one no conversion here would give, so a failed ToInt that still wrote to its
    // output would show below.
    int i = 7;
    double d = 7;
    EXPECT_FALSE(s.ToInt(&i));
    EXPECT_FALSE(s.ToDouble(&d));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(s.GetNWords(" "), 0);
    const char *n = s;
    const char16_t *w = s;
    EXPECT_EQ(n == kMarker, c.castIsMarker);
    EXPECT_EQ(w == kWMarker, c.castIsMarker);
    // Only a real pointer may be read, so the marker cases stop at the address comparison.
    if (!c.castIsMarker) {
        EXPECT_STREQ(n, "");
        EXPECT_EQ(*w, 0);
    }
    EXPECT_EQ(s.Pos(""), c.posOfEmpty);
    EXPECT_EQ(s.Pos(u""), c.posOfEmpty);
    EXPECT_EQ(s.Match("*"), c.matchesStar);
    EXPECT_EQ(s.Match(u"*"), c.matchesStar);
    // The casts are needed because a bare nullptr would fit both the narrow and the wide overload.
    EXPECT_EQ(s == (const char *)nullptr, c.equalsNull);
    EXPECT_EQ(s == kMarker, c.equalsNull);
    EXPECT_EQ(s == (const char16_t *)nullptr, c.equalsNull);
    EXPECT_EQ(s == "", !c.equalsNull);
    EXPECT_EQ(s == u"", !c.equalsNull);
    EXPECT_EQ(s != "", c.equalsNull);
    // Null equals only null and empty equals only empty, although IsEmpty is true for both.
    EXPECT_EQ(s == xstring(), c.isNull);
    EXPECT_EQ(s == xstring(""), !c.isNull);
    // With no characters to change, these operations hand back the same buffer instead of making a
    // new one.
    for (xstring r : {s.ToUpper(), s.ToLower(), s.Substring(0, 3)}) {
        EXPECT_EQ(r.IsNull(), c.isNull);
        EXPECT_EQ(r.getxstring_c_unattached().buffer, s.getxstring_c_unattached().buffer);
    }
    // A standard stream shows a null string as "nil", while the toolkit stream below gets nothing
    // for it.
    std::ostringstream out;
    out << s;
    EXPECT_EQ(out.str(), c.printed);
    /* Into a toolkit stream: the empty text, or nothing at all for null. */
    EXPECT_EQ(toolkitBytes([&](qmoOStream &o) { o << s; }), toolkitBytes([&](qmoOStream &o) {
                  if (!c.isNull)
                      o << "";
              }));
    xstring same(s);
    // An empty search text matches nowhere and "a" does not occur, so neither call may turn null
    // into empty or add text.
    same.Substitute("", "x", 1, -1);
    same.Substitute("a", "x", 1, -1);
    EXPECT_EQ(same.IsNull(), c.isNull);
    EXPECT_TRUE(same.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, NullEmpty,
    ::testing::Values(
        NullEmptyCase{"Default", [] { return xstring(); }, true, 0, true, -1, false, true, "nil"},
        NullEmptyCase{"FromNull", [] { return xstring((const char *)nullptr); }, true, 0, true, -1, false, true, "nil"},
        NullEmptyCase{"FromMarker", [] { return xstring(kWMarker); }, true, 0, true, -1, false, true, "nil"},
        NullEmptyCase{"EmptyNarrow", [] { return xstring(""); }, false, 1, false, 0, true, false, ""},
        NullEmptyCase{"EmptyWide", [] { return xstring(u""); }, false, 1, false, 0, true, false, ""},
        NullEmptyCase{"EmptyPrintf", [] { return xstring::Printf("%s", ""); }, false, 1, false, 0, true, false, ""}),
    [](const ::testing::TestParamInfo<NullEmptyCase> &i) { return std::string(i.param.name); });

TEST_F(XString, EmptyStringsShareOneBufferWithBothForms)
{
    xstring a(""), b(u""), c("abc", 0, 0);
    __xstring_c va = a.getxstring_c_unattached(), vb = b.getxstring_c_unattached();
    EXPECT_EQ(va.buffer, vb.buffer);
    EXPECT_NE(va.narrow, nullptr);
    EXPECT_NE(va.wide, nullptr);
    EXPECT_EQ(va.narrow, vb.narrow);
    EXPECT_EQ(va.wide, vb.wide);
    // The append has to leave the shared empty buffer first. Otherwise b, and each later xstring
    // made from an empty literal, would read "x".
    a += "x";
    EXPECT_EQ(N(a), "x");
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_TRUE(xstring(u"").IsEmpty());
    /* A count of 0 gives an empty string of its own. */
    xstring own("abc", 0);
    EXPECT_TRUE(own.IsEmpty());
    EXPECT_NE(own.getxstring_c_unattached().buffer, vb.buffer);
}

/* ---- Copy on write ----------------------------------------------------- */

TEST_F(XString, CopiesShareUntilOneChanges)
{
    xstring a("abc");
    xstring b(a);
    EXPECT_EQ(a.getxstring_c_unattached().buffer, b.getxstring_c_unattached().buffer);
    // The buffer has two owners here, so the append must work on a new one and leave a as it was.
    b += "def";
    EXPECT_EQ(N(a), "abc");
    EXPECT_EQ(N(b), "abcdef");
    EXPECT_NE(a.getxstring_c_unattached().buffer, b.getxstring_c_unattached().buffer);

    /* A narrow append drops the wide cache, and the wide form is made again. */
    xstring c(u"x\u00E9");
    // This read caches the narrow form beside the wide one, so the append that follows starts with
    // both present and must not leave a stale one behind.
    EXPECT_EQ(N(c), std::string("x") + kE);
    c += "y";
    EXPECT_EQ(c.getxstring_c_unattached().wide, nullptr);
    EXPECT_EQ(W(c), u"x\u00E9y");
    // The same rule the other way round: the W call above cached both forms, and a wide append
    // drops the narrow one.
    c += u'z';
    EXPECT_EQ(c.getxstring_c_unattached().narrow, nullptr);
    EXPECT_EQ(N(c), std::string("x") + kE + "yz");

    /* Assignment shares, and releases the old buffer (the leak checker sees it). */
    xstring d("old");
    d = a;
    EXPECT_EQ(d.getxstring_c_unattached().buffer, a.getxstring_c_unattached().buffer);
    // Assigning a string to itself must not release the text before it has been taken again.
    d = d;
    EXPECT_EQ(N(d), "abc");
    d = "replaced";
    EXPECT_EQ(N(a), "abc");
    EXPECT_EQ(N(d), "replaced");
}

TEST_F(XString, MovesHandOverTheBufferAndLeaveTheNullString)
{
    xstring a(u"x\u00E9");
    EXPECT_EQ(N(a), std::string("x") + kE); // both forms cached
    // The view is only a set of pointers, saved now because a is null after the move. Equal
    // pointers afterwards show that nothing was copied or converted.
    const __xstring_c before = a.getxstring_c_unattached();
    xstring b(std::move(a));
    const __xstring_c after = b.getxstring_c_unattached();
    EXPECT_EQ(after.buffer, before.buffer);
    EXPECT_EQ(after.narrow, before.narrow);
    EXPECT_EQ(after.wide, before.wide);
    EXPECT_TRUE(a.IsNull()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(W(b), u"x\u00E9");

    /* Assignment gives the old buffer back (the leak checker sees it). */
    xstring c("old");
    c = std::move(b);
    EXPECT_EQ(c.getxstring_c_unattached().buffer, before.buffer);
    EXPECT_TRUE(b.IsNull()); // NOLINT(bugprone-use-after-move)
    // The reference makes the next line a move onto itself. It must keep the text, even though a
    // move otherwise leaves its source null.
    xstring &same = c;
    c = std::move(same);
    EXPECT_EQ(W(c), u"x\u00E9");

    /* From the null and the empty string; a moved-from string is usable. */
    c = std::move(a);
    EXPECT_TRUE(c.IsNull());
    xstring empty("");
    // The target stays empty and does not become null, while the source becomes null and not
    // empty.
    xstring e(std::move(empty));
    EXPECT_TRUE(e.IsEmpty() && !e.IsNull());
    EXPECT_TRUE(empty.IsNull()); // NOLINT(bugprone-use-after-move)
    a += "again";
    EXPECT_EQ(N(a), "again");
}

TEST_F(XString, ChangesFromItsOwnTextAreSafe)
{
    xstring a("abc");
    // The source lies in the very buffer being extended, so it must stay readable until its
    // characters have been copied.
    a += a;
    EXPECT_EQ(N(a), "abcabc");
    // Offset 4 in "abcabc" points at "bc", which gives "abcabcbc".
    a += static_cast<const char *>(a) + 4;
    EXPECT_EQ(N(a), "abcabcbc");
    xstring w(u"wide");
    const char *narrowCopy = w; /* the buffer's converted copy */
    // A change to the wide form drops the cached narrow copy, and here that copy is also the text
    // to append, so it must be used before it goes.
    w += narrowCopy;
    EXPECT_EQ(N(w), "widewide");
    xstring s("a-b");
    s = static_cast<const char *>(s) + 2;
    EXPECT_EQ(N(s), "b");
    xstring t("a.b.c");
    xstring dot(".");
    t.Substitute(dot, xstring("::"), 1, -1);
    EXPECT_EQ(N(t), "a::b::c");
    // The search text is the string itself. It matches once, over the whole length, and must
    // survive while the result is built.
    t.Substitute(t, xstring("whole"), 1, -1);
    EXPECT_EQ(N(t), "whole");
}

TEST_F(XString, ViewsAttachAndAdopt)
{
    xstring a("view");
    // getxstring_c adds a reference that belongs to the view, hence a count of 2. Someone has to
    // adopt it or it is never released.
    __xstring_c v = a.getxstring_c();
    EXPECT_EQ(v.buffer->RefCount(), 2);
    {
        // With false the string takes over the view's reference without adding one. The count
        // stays 2, and the destructor at the end of the block brings it back to 1.
        xstring adopted(v, false);
        EXPECT_EQ(v.buffer->RefCount(), 2);
        EXPECT_EQ(N(adopted), "view");
    }
    EXPECT_EQ(a.getxstring_c_unattached().buffer->RefCount(), 1);
    xstring b;
    // An unattached view carries no reference, so the assignment must add its own, from 1 to 2.
    b = a.getxstring_c_unattached();
    EXPECT_EQ(a.getxstring_c_unattached().buffer->RefCount(), 2);
    xstring c("x");
    // The view brings the third reference and Assign with false adopts it, leaving one each for a,
    // b and c.
    c.Assign(a.getxstring_c(), false);
    EXPECT_EQ(N(c), "view");
    EXPECT_EQ(a.getxstring_c_unattached().buffer->RefCount(), 3);
    EXPECT_TRUE(xstring(xstring().getxstring_c(), true).IsNull());
}

/* ---- Text algorithms in both widths ------------------------------------ */

TEST_F(XString, TextAlgorithmsInBothWidths)
{
    // These results differ from common shell matching in places: "a*" does not match "a*b", "a**"
    // does not match "a", and "[-a]" accepts both "-" and "_" but not "Z". An empty or unclosed
    // set matches nothing here.
    struct MatchCase {
        const char *text, *pattern;
        bool matches;
    } matches[] = {
        {"a*b", "a*", false}, {"a", "a**", false}, {"b", "[a-c]", true}, {"-", "[-a]", true},  {"_", "[-a]", true},
        {"Z", "[-a]", false}, {"*", "\\*", true},  {"", "?", false},     {"abc", "a?c", true}, {"abc", "*c", true},
        {"", "*", true},      {"x", "[]", false},  {"x", "[x", false},
    };
    for (const auto &m : matches) {
        // Naming the conversion operator makes w from the wide pointer, so it starts without a
        // narrow form. Passing the xstring itself would merely share the narrow buffer.
        xstring n(m.text), w(xstring(m.text).operator const char16_t *());
        EXPECT_EQ(n.Match(m.pattern), m.matches) << m.text << " " << m.pattern;
        EXPECT_EQ(w.Match(xstring(m.pattern)), m.matches) << m.text << " " << m.pattern;
    }

    // start is the number of the first match to replace, counted from 1, not a character position:
    // in "a::b::c" a start of 2 with a count of 1 gives "a::b-c", and 3 finds nothing left. A
    // count of -1 means no limit and 0 means no change.
    struct SubstCase {
        const char *from, *to;
        int start, count;
        const char *result;
    } substs[] = {
        {"::", "-", 1, -1, "a-b-c"},     {"::", "-", 2, 1, "a::b-c"},   {"::", "::", 1, -1, "a::b::c"},
        {"::", "+++", 1, 1, "a+++b::c"}, {"::", "-", 3, -1, "a::b::c"}, {"::", "-", 1, 0, "a::b::c"},
        {"", "-", 1, -1, "a::b::c"},
    };
    for (const auto &c : substs) {
        xstring n("a::b::c");
        n.Substitute(c.from, c.to, c.start, c.count);
        EXPECT_EQ(N(n), c.result) << c.from << " " << c.to << " " << c.start;
        xstring w(u"a::b::c");
        w.Substitute(xstring(c.from), xstring(c.to), c.start, c.count);
        // This must be asked before N below, which would create the narrow form.
        EXPECT_EQ(w.getxstring_c_unattached().narrow, nullptr) << "works in the wide form";
        EXPECT_EQ(N(w), c.result);
    }

    // A run of separators counts as one, and those at either end make no empty words, so both
    // texts hold just "a" and "b". Word indexes start at 0.
    xstring words(", a  b,"), wwords(u", a  b,");
    EXPECT_EQ(words.GetNWords(" ,"), 2);
    EXPECT_EQ(wwords.GetNWords(xstring(" ,")), 2);
    EXPECT_EQ(N(words.GetWord(1, " ,")), "b");
    EXPECT_EQ(W(wwords.GetWord(0, u" ,")), u"a");
    // Without separators the whole text is one word.
    EXPECT_EQ(words.GetNWords(""), 1);
    EXPECT_EQ(abortSeen, "");
    // Only 0 and 1 are valid indexes. Index 2 files a report and, when the test support lets the
    // call return, yields an empty string; the wide route reports under its own number.
    EXPECT_TRUE(words.GetWord(2, " ,").IsEmpty());
    EXPECT_EQ(abortSeen, "Word index is out of range|basictk/rtlcore/stringsrc/qmostrlib|245");
    wwords.GetWord(2, xstring(" ,"));
    EXPECT_EQ(abortSeen, "Word index is out of range|basictk/rtlcore/stringsrc/qmostrlib|269");

    struct PosCase {
        const char *text, *pattern;
        int pos;
    } poss[] = {{"abcabc", "ca", 2}, {"abc", "", 0}, {"abc", "x", -1}, {"", "", 0}};
    for (const auto &p : poss) {
        EXPECT_EQ(xstring(p.text).Pos(p.pattern), p.pos);
        EXPECT_EQ(xstring(xstring(p.text).operator const char16_t *()).Pos(xstring(p.pattern)), p.pos);
    }

    // Positions count from 0 and the end is exclusive. An end below the start means up to the end
    // of the text, so (1, 0) gives "bc" while (3, 3) is empty; an end past the text is cut back.
    struct SliceCase {
        int start, end;
        const char *result;
    } slices[] = {{3, 3, ""}, {1, -1, "bc"}, {5, 7, ""}, {0, 2, "ab"}, {1, 0, "bc"}, {2, 9, "c"}};
    for (const auto &c : slices) {
        xstring n = xstring("abc").Substring(c.start, c.end);
        xstring w = xstring(u"abc").Substring(c.start, c.end);
        EXPECT_FALSE(n.IsNull());
        EXPECT_EQ(N(n), c.result) << c.start << " " << c.end;
        EXPECT_EQ(N(w), c.result) << c.start << " " << c.end;
    }

    // Leading space is accepted but trailing space is not, and an empty or overflowing number
    // fails as a whole.
    struct IntCase {
        const char *text;
        bool ok;
        int value;
    } ints[] = {{" 42", true, 42}, {"42 ", false, 0}, {"", false, 0}, {"99999999999", false, 0}, {"-7", true, -7}};
    for (const auto &c : ints) {
        int n = 0, w = 0;
        EXPECT_EQ(xstring(c.text).ToInt(&n), c.ok) << c.text;
        EXPECT_EQ(xstring(xstring(c.text).operator const char16_t *()).ToInt(&w), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(n, c.value);
            EXPECT_EQ(w, c.value);
        }
    }
    double d = 0;
    EXPECT_TRUE(xstring(u"2.5e3").ToDouble(&d));
    EXPECT_EQ(d, 2500.0);
    EXPECT_FALSE(xstring("2.5x").ToDouble(&d));
}

TEST_F(XString, OverloadsTakingStringsChooseTheWidthOfThisString)
{
    /* A non-BMP character is one character narrow and two units wide. */
    xstring narrow((std::string("x") + kSmile).c_str());
    xstring wide((std::u16string(u"x") + kWSmile).c_str());
    // One "?" covers the non-BMP character in the narrow string, but the wide string needs two,
    // one for each surrogate.
    xstring one("x?"), two(u"x??");
    EXPECT_TRUE(narrow.Match(one));
    EXPECT_FALSE(narrow.Match(two));
    EXPECT_FALSE(wide.Match(one));
    EXPECT_TRUE(wide.Match(two));
    // A wide argument is converted to suit this string, never the reverse, so matching against it
    // leaves narrow without a wide form.
    EXPECT_EQ(narrow.getxstring_c_unattached().wide, nullptr) << "the narrow forms alone";
    EXPECT_EQ(narrow.Pos(xstring(u"\U0001F600")), 1);
    // Both halves of the surrogate pair act as separators here, so "x" is the only word.
    EXPECT_EQ(wide.GetNWords(xstring(kSmile)), 1);
    EXPECT_EQ(W(wide.GetWord(0, xstring(kSmile))), u"x");

    /* A null string as this: 0, -1, false, no change. */
    xstring null;
    EXPECT_EQ(null.GetNWords(xstring(" ")), 0);
    EXPECT_EQ(null.Pos(xstring("")), -1);
    EXPECT_FALSE(null.Match(xstring("*")));
    null.Substitute(xstring("a"), xstring("b"), 1, -1);
    EXPECT_TRUE(null.IsNull());
}

/* Substitute from start 1 against Python's str.replace(old, new, count), on
** random texts, shared and unshared buffers, in both widths. */
TEST_F(XString, SubstituteAgreesWithPythonReplace)
{
    // The fixed seed repeats the same cases on each run, so a failure can be reproduced.
    std::mt19937 rng(42);
    // The pieces overlap ("ab" beside "a" and "b") and include a two-byte character. None contains
    // a bar or a newline, which the lines sent to Python use as delimiters.
    const char *alphabet[] = {"a", "b", "ab", kE};
    struct Case {
        std::string text, from, to;
        int count;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 60; i++) {
        // Joins 0 to max - 1 random pieces, so piece(3) yields at most two.
        auto piece = [&](int max) {
            std::string s;
            for (int n = (int)(rng() % (unsigned)max); n > 0; n--)
                s += alphabet[rng() % 4];
            return s;
        };
        std::string from = piece(3);
        // Python inserts the new text between all characters for an empty search text, whereas
        // Substitute changes nothing, so that case cannot be compared.
        if (from.empty())
            from.assign(1, 'a');
        // The count runs from -1 to 3. Braces evaluate their items from left to right, which keeps
        // the random draws in a fixed order.
        cases.push_back({piece(40), from, piece(5), (int)(rng() % 5) - 1});
    }
    std::vector<std::string> inputs;
    for (const auto &c : cases)
        inputs.push_back(c.text + "|" + c.from + "|" + c.to + "|" + std::to_string(c.count));
    std::vector<std::string> want =
        testPythonLines("import sys\nfor line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
                        "    t, f, n, c = line.split('|')\n"
                        "    print(t.replace(f, n, int(c)) if int(c) >= 0 else t.replace(f, n))\n",
                        inputs);
    // The loop below indexes want by case, so a short answer must stop the test here.
    ASSERT_EQ(want.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        // Bit 0 selects the wide form and bit 1 an unshared buffer, so variant 3 is wide and
        // unshared.
        for (int variant = 0; variant < 4; variant++) {
            xstring s(c.text.c_str());
            if (variant & 1)
                s = xstring(xstring(c.text.c_str()).operator const char16_t *());
            // Copied only after s has its final width, so that both share the buffer which
            // Substitute is about to change.
            xstring other(s);
            if (variant & 2)
                other = xstring(); /* unshared */
            if (variant & 1)
                s.Substitute(xstring(c.from.c_str()), xstring(c.to.c_str()), 1, c.count);
            else
                s.Substitute(c.from.c_str(), c.to.c_str(), 1, c.count);
            EXPECT_EQ(N(s), want[i]) << c.text << " | " << c.from << " | " << c.to << " | " << c.count;
            // Where the buffer was shared, the other owner must still read the original text.
            if (!(variant & 2)) {
                EXPECT_EQ(N(other), c.text);
            }
        }
    }
}

/* ---- Non-ASCII --------------------------------------------------------- */

TEST_F(XString, NonAsciiLengthsAndPositionsPerForm)
{
    std::string text = std::string("a") + kE + kHan + kSmile + "z";
    const std::u16string wtext = u"a\u00E9\u65E5\U0001F600z";
    xstring n(text.c_str());
    xstring w(wtext.c_str());
    EXPECT_EQ(n.GetLength(), 6) << "UTF-16 units of what the text converts to";
    EXPECT_EQ(w.GetLength(), 6);
    // The text takes 1 + 2 + 3 + 4 + 1 = 11 bytes, so this is 12 with the terminator. The
    // wide-only string answers 13, so the result is a buffer size and not an exact length.
    EXPECT_EQ(n.GetMBSize(), (int)text.size() + 1);
    EXPECT_EQ(w.GetMBSize(), (int)text.size() + 2);
    EXPECT_EQ(n.Pos("z"), 4) << "one position for the non-BMP character narrow";
    EXPECT_EQ(w.Pos(u"z"), 5) << "two wide";
    EXPECT_EQ(N(n.Substring(3, 4)), kSmile);
    EXPECT_EQ(W(w.Substring(3, 5)), kWSmile);
    // Counts and positions are in characters, not bytes: 2 takes "a" and the two-byte letter,
    // three bytes in all.
    EXPECT_EQ(N(xstring(text.c_str(), 2)), std::string("a") + kE);
    EXPECT_EQ(N(xstring(text.c_str(), 1, 3)), std::string(kE) + kHan);
    EXPECT_EQ(W(xstring(wtext.c_str(), 3, 5)), kWSmile);
    EXPECT_EQ(N(xstring((std::string(kHan) + " " + kE).c_str()).GetWord(1, " ")), kE);

    /* Round trips between the forms. */
    EXPECT_EQ(W(n), wtext);
    EXPECT_EQ(N(w), text);
    EXPECT_EQ(N(xstring(static_cast<const char16_t *>(n))), text);
    EXPECT_TRUE(n == w);
    EXPECT_TRUE(w == n);

    /* The narrow route maps ASCII only; the wide one maps "é" too. */
    EXPECT_EQ(N(xstring((std::string("e") + kE).c_str()).ToUpper()), std::string("E") + kE);
    EXPECT_EQ(W(xstring(u"e\u00E9").ToUpper()), u"E\u00C9");
    EXPECT_EQ(W(xstring(u"E\u00C9").ToLower()), u"e\u00E9");
}

TEST_F(XString, TextOutsideTheCodeSetIsSubstitutedOrFlagged)
{
    // A high surrogate with no low half after it has no UTF-8 form.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    bool flag = false;
    xstring r("old");
    // The checked functions replace the whole text by a fixed message when any part cannot be
    // converted, and set the flag.
    xstrfromwidechecked(r, lone, &flag);
    EXPECT_TRUE(flag);
    EXPECT_EQ(W(r), u"<<<OUT OF LOCALE>>>");
    EXPECT_EQ(r.getxstring_c_unattached().narrow, nullptr) << "the wide form";
    // The flag is still true from the call before, so this shows that success clears it.
    xstrfromwidechecked(r, u"fine", &flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(N(r), "fine");
    xstrfromwidechecked(r, nullptr, &flag);
    EXPECT_TRUE(r.IsNull());
    // The byte 0xFF never occurs in valid UTF-8.
    xstrfrommbchecked(r, "a\xFF", &flag);
    EXPECT_TRUE(flag);
    EXPECT_EQ(N(r), "<<<OUT OF LOCALE>>>");
    xstrfrommbchecked(r, kE, nullptr);
    EXPECT_EQ(W(r), kWE);

    /* Unchecked, the buffer substitutes; nothing ends the process. */
    xstring bad(lone);
    // The lone surrogate becomes three bytes, so 5 bytes of text plus 2 give 7. The literal is
    // split because "b" is a hex digit and would otherwise join the escape before it.
    EXPECT_EQ(bad.GetMBSize(), (int)strlen("a\xEF\xBF\xBD"
                                           "b") +
                                   2);
    EXPECT_EQ(bad.getxstring_c_unattached().narrow, nullptr) << "GetMBSize leaves the cache";
    EXPECT_EQ(N(bad), "a\xEF\xBF\xBD"
                      "b");
    std::ostringstream out;
    out << xstring(lone);
    EXPECT_EQ(out.str(), "a\xEF\xBF\xBD"
                         "b");
    EXPECT_EQ(W(xstring("a\xFF")), u"a\uFFFD");
    // GetLength answers -1 for malformed narrow text, although converting the same text
    // substitutes a character.
    EXPECT_EQ(xstring("a\xFF").GetLength(), -1);
    EXPECT_EQ(abortSeen, "");
}

/* ---- Construction, appending, streams ---------------------------------- */

TEST_F(XString, ConstructorsAndAppends)
{
    EXPECT_EQ(N(xstring("ab", "cd")), "abcd");
    EXPECT_EQ(N(xstring((const char *)nullptr, "cd")), "cd");
    // The result is null only when both parts are; two empty parts give an empty string.
    EXPECT_TRUE(xstring((const char *)nullptr, kMarker).IsNull());
    EXPECT_FALSE(xstring("", "").IsNull());
    EXPECT_EQ(W(xstring(u"ab", u"cd")), u"abcd");
    EXPECT_EQ(N(xstring(xstring(u"ab"), "cd")), "abcd");
    EXPECT_EQ(W(xstring(xstring(), u"cd")), u"cd");
    EXPECT_EQ(N(xstring("abc", -1)), "abc");
    EXPECT_EQ(N(xstring("abc", 9)), "abc");
    EXPECT_EQ(N(xstring("abcde", 1, 3)), "bc");
    // An end below the start again means up to the end of the text.
    EXPECT_EQ(N(xstring("abcde", 3, 1)), "de");
    EXPECT_EQ(N(xstring("abcde", 9, 12)), "");
    EXPECT_EQ(W(xstring(u"abcde", 2, -1)), u"cde");

    xstring s;
    s += 'a';
    // A zero character appends nothing, so it cannot cut off what follows. The appends after it
    // mix both widths in one string.
    s += '\0';
    s += u'b';
    s += "cd";
    s += (const char *)nullptr;
    s += u"";
    s += xstring();
    s += xstring(u"e");
    EXPECT_EQ(N(s), "abcde");
    xstring t;
    t += xstring("x");
    EXPECT_EQ(N(t), "x");
    t = (const char16_t *)nullptr;
    EXPECT_TRUE(t.IsNull());
    t = u"";
    EXPECT_FALSE(t.IsNull());
    EXPECT_TRUE(t.IsEmpty());
}

TEST_F(XString, StrstreamTextIsCopiedAndTheStreamKeepsIt)
{
    std::strstream in;
    in << "from a stream " << 42;
    xstring s(in);
    EXPECT_EQ(N(s), "from a stream 42");
    std::strstream empty;
    xstring e(empty);
    EXPECT_FALSE(e.IsNull());
    EXPECT_TRUE(e.IsEmpty());
    std::strstream again;
    again << kE;
    s = again;
    EXPECT_EQ(N(s), kE);
    // The test never inserts std::ends, so reading str() as a C string depends on the terminator
    // being there after the assignment.
    EXPECT_EQ(std::string(again.str()), kE) << "the stream's own text, terminated";
    // str() froze the stream, and a frozen strstream does not free its buffer on destruction, so
    // ownership is handed back here.
    again.freeze(false);
}

TEST_F(XString, ToolkitStreamInserterWritesTheNarrowForm)
{
    /* A wide-only string writes its narrow copy, as the standard inserter does. */
    for (const xstring &s : {xstring("abc"), xstring(kSmile), xstring(kWSmile), xstring(kWE)}) {
        std::ostringstream standard;
        standard << s;
        EXPECT_EQ(toolkitBytes([&](qmoOStream &o) { o << s; }),
                  toolkitBytes([&](qmoOStream &o) { o << standard.str().c_str(); }));
    }
    EXPECT_EQ(toolkitBytes([&](qmoOStream &o) { o << xstring(kWE); }), toolkitBytes([&](qmoOStream &o) { o << kE; }));
}

/* ---- Printf ------------------------------------------------------------ */

TEST_F(XString, PrintfIsNeverCut)
{
    // n is the text length: n - 1 letters and the final "7", so 2055 gives a size of 2056 with the
    // terminator.
    for (int n : {2055, 2056, 100000}) {
        std::string body((size_t)n - 1, 'x');
        xstring s = xstring::Printf("%s%d", body.c_str(), 7);
        ASSERT_EQ(s.GetMBSize(), n + 1) << n;
        EXPECT_EQ(static_cast<const char *>(s)[n - 1], '7');
    }
    EXPECT_EQ(N(xstring::Printf("%d-%s-%.2f", -3, kE, 1.5)), std::string("-3-") + kE + "-1.50");
    EXPECT_EQ(abortSeen, "");
}

/* ---- Non-member functions ---------------------------------------------- */

TEST_F(XString, FieldsAndEscapes)
{
    xstring s("a,b\\c"), seps(","), sep;
    int pos = 0;
    // Each call returns the text from pos up to the next separator and moves pos past it: the
    // comma is at 1, so pos becomes 2. With no separator left, sep is null and pos is the length.
    EXPECT_EQ(N(xstrnextfield(s, pos, seps, sep)), "a");
    EXPECT_EQ(N(sep), ",");
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(N(xstrnextfield(s, pos, seps, sep)), "b\\c");
    EXPECT_TRUE(sep.IsNull());
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(N(xstrnextfield(s, pos, seps, sep)), "");
    xstring pair("x,,y");
    // Starting on the second comma gives an empty field, since adjacent separators are not merged
    // as they are by GetWord.
    pos = 2;
    EXPECT_TRUE(xstrnextfield(pair, pos, seps, sep).IsEmpty());
    EXPECT_EQ(N(sep), ",");
    EXPECT_EQ(pos, 3);

    EXPECT_EQ(N(xstrescape(s, seps, xstring("\\"))), "a\\,b\\\\c");
    EXPECT_EQ(W(xstrescape(xstring(u"a,b\\c"), seps, xstring("\\"))), u"a\\,b\\\\c");
    // A character gets one escape even when the escape character is itself listed among the
    // separators.
    EXPECT_EQ(N(xstrescape(xstring(",x"), xstring(",\\"), xstring("\\"))), "\\,x");
    EXPECT_EQ(N(xstrescape(s, seps, xstring())), "a,b\\c");
    EXPECT_TRUE(xstrescape(xstring(), seps, xstring("\\")).IsNull());

    unsigned char status = 0;
    xstring copy;
    xstrcopywithstatus(copy, s, &status);
    EXPECT_EQ(status, 0x80);
    EXPECT_EQ(copy.getxstring_c_unattached().buffer, s.getxstring_c_unattached().buffer);
    xstrcopywithstatus(copy, xstring(), nullptr);
    EXPECT_TRUE(copy.IsNull());
}

} // namespace
