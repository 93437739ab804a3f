/*
 * Checks narrow (UTF-8) and wide (UTF-16) string functions against fixed tables, against libc
 * calls such as strtol, strtok_r and strcmp, and against a small reference matcher defined here.
 * Many tests hold UTF-8 rows, run the narrow function on them, pass the same rows through W() for
 * the wide twin, and use N() where a wide result must be compared with narrow text. Where the two
 * forms count differently, the expectations are kept separate. Aborts are observed through one
 * shared string, which holds the latest message until it is replaced or cleared, so the order of
 * calls within a test matters.
 */
#include "basictk/rtlcore/stringsrc/qmostrlib.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/stringsrc/qmodualstring.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "basictk/rtlcore/stringsrc/qmowstring.h"
#include "platform/platutf.h"
#include "tests/support/qmochars_testutil.h"

namespace {

// A reference to the recorder's own string, not a copy: an abort raised inside a call can be read
// here once the call returns, and clearing it here clears the recorder.
std::string &abortSeen = charstest::abortSeen();

/* UTF-16 of a UTF-8 literal (the process code set is UTF-8 in these tests). */
std::u16string W(const char *s)
{
    // One unit per byte is enough, since UTF-8 never needs fewer bytes than UTF-16 needs units (a
    // four-byte character becomes two units); the extra unit is for the terminator.
    std::u16string out(strlen(s) + 1, u'\0');
    size_t n = qmo_mbstowcs(out.data(), s, out.size());
    EXPECT_NE(n, (size_t)-1) << s;
    // The error value (size_t)-1 must not reach resize() as a length, so a failed conversion
    // yields an empty string in addition to the failure reported above.
    out.resize(n == (size_t)-1 ? 0 : n);
    return out;
}

// The way back from UTF-16 to UTF-8. Unlike W() it reports no failure itself: text that cannot be
// converted comes back empty and shows up in the caller's comparison.
std::string N(const char16_t *s)
{
    // A UTF-16 unit needs at most three bytes in UTF-8, so four per unit plus the terminator
    // leaves room to spare.
    std::string out(std::char_traits<char16_t>::length(s) * 4 + 1, '\0');
    size_t n = qmo_wcstombs(out.data(), s, out.size());
    out.resize(n == (size_t)-1 ? 0 : n);
    return out;
}

class StrLib : public charstest::CoreInUtf8 {};

/* ---- parsing ---- */

/* The word-at-a-time length from every alignment, with units that look
** like a zero to a careless lane test (0x8000, 0x0100, 0xFFFF). */
TEST_F(StrLib, WideLengthFromEveryAlignment)
{
    // The 16-byte alignment makes the eight values of start cover each two-byte offset within a
    // 16-byte block. The highest index used is 7 + 35 = 42, inside the 48 units.
    alignas(16) char16_t area[48];
    const char16_t fill[] = {u'a', 0x8000, 0x0100, 0xFFFF, 0x0001};
    for (size_t start = 0; start < 8; start++)
        for (size_t len = 0; len < 36; len++) {
            // Adding start rotates the fill, so each of the awkward units lands in different lanes
            // of a word as the loops advance.
            for (size_t i = 0; i < len; i++)
                area[start + i] = fill[(i + start) % 5];
            area[start + len] = 0;
            EXPECT_EQ(qmoWcsLen(area + start), len) << start << " " << len;
        }
}

// The expected result is computed with strtol and then narrowed to 32 bits, so the table needs no
// expected column and new inputs can simply be added.
TEST_F(StrLib, ParseIntAgreesWithStrtolWithinTheWindowsLongRange)
{
    const char *inputs[] = {"0",
                            "-7",
                            "+5",
                            "  42",
                            "12abc",
                            "",
                            " ",
                            "1 ",
                            "0x10",
                            "007",
                            "-0",
                            "2147483647",
                            "2147483648",
                            "-2147483648",
                            "-2147483649",
                            "99999999999",
                            "99999999999999999999",
                            "\xD9\xA3" /* Arabic-Indic three */,
                            "\xEF\xBC\x91\xEF\xBC\x92" /* full-width 12 */,
                            "4\xC2\xA0",
                            "--1"};
    for (const char *in : inputs) {
        // strtol sets errno on overflow but does not reset it on success, so a stale ERANGE would
        // spoil the reference for this input.
        errno = 0;
        char *end;
        long ref = strtol(in, &end, 10);
        // Accepts a number only if something was consumed, nothing follows it and it fits 32 bits.
        // "12abc" stops at 'a' and "0x10" at 'x', so both fail; "2147483648" is one above
        // INT32_MAX and fails too, while "  42" passes because strtol skips leading blanks.
        bool refOk = errno != ERANGE && end != in && *end == 0 && ref >= INT32_MIN && ref <= INT32_MAX;

        // No input in the table parses to 12345, so finding it afterwards proves that a failed
        // parse left the output alone.
        int got = 12345;
        // EDOM is planted as the caller's own errno; the parser has to leave it there even for
        // inputs that overflow.
        errno = EDOM;
        bool ok = qmoStrParseInt(in, &got);
        EXPECT_EQ(errno, EDOM) << "caller's errno kept: " << in;
        EXPECT_EQ(ok, refOk) << in;
        EXPECT_EQ(got, refOk ? (int)ref : 12345) << "stored only on success: " << in;

        int wgot = 12345;
        std::u16string w = W(in);
        EXPECT_EQ(qmoWcsParseInt(w.c_str(), &wgot), refOk) << "wide " << in;
        EXPECT_EQ(wgot, refOk ? (int)ref : 12345) << "wide " << in;
    }
    // A null text is a plain failure, and the output pointer is optional: with null the call still
    // tells whether the text is a valid number.
    EXPECT_FALSE(qmoStrParseInt(nullptr, nullptr));
    EXPECT_TRUE(qmoStrParseInt("-7", nullptr));
}

TEST_F(StrLib, ParseDoubleIsStrictAndKeepsErrno)
{
    // Trailing text, empty input and overflow ("1e400" exceeds the range of a double) are
    // failures, while leading blanks are accepted.
    const struct {
        const char *in;
        bool ok;
        double value;
    } rows[] = {{"1.5", true, 1.5},  {"-2e3", true, -2000.0}, {"1.5x", false, 0},    {"", false, 0},
                {"1e400", false, 0}, {" 0.25", true, 0.25},   {"\xC2\xBD", false, 0} /* ½ */};
    for (const auto &r : rows) {
        // No row has the value -1, so it marks an output that was not stored.
        double v = -1;
        errno = EDOM;
        EXPECT_EQ(qmoStrParseDouble(r.in, &v), r.ok) << r.in;
        EXPECT_EQ(errno, EDOM);
        EXPECT_EQ(v, r.ok ? r.value : -1) << r.in;
        double wv = -1;
        EXPECT_EQ(qmoWcsParseDouble(W(r.in).c_str(), &wv), r.ok) << "wide " << r.in;
        EXPECT_EQ(wv, r.ok ? r.value : -1) << "wide " << r.in;
    }
}

TEST_F(StrLib, WideAtoiFamilyClampsToThirtyTwoBits)
{
    // Unlike the strict parsers above, these have no failure result: null and empty give 0, and
    // trailing text is ignored, so " 42abc" is 42.
    EXPECT_EQ(qmoWcsAtoi(nullptr), 0);
    EXPECT_EQ(qmoWcsAtoi(u""), 0);
    EXPECT_EQ(qmoWcsAtoi(u" 42abc"), 42);
    EXPECT_EQ(qmoWcsAtol(u"-17"), -17);
    EXPECT_EQ(qmoWcsAtoi(u"99999999999"), INT32_MAX);
    // The atol form clamps to 32 bits as well, whatever the width of the platform's long.
    EXPECT_EQ(qmoWcsAtol(u"-99999999999"), INT32_MIN);
    EXPECT_EQ(qmoWcsAtof(u"2.5e1 \u00e9"), 25.0);
    EXPECT_EQ(qmoWcsAtof(nullptr), 0.0);
}

/* ---- words ---- */

TEST_F(StrLib, CountWordsTreatsSeparatorRunsAsOne)
{
    // Leading and trailing separators add no empty words. In the last row ", " is a run of two
    // different separators and still divides only once, giving "Grüße", "Welt" and "x".
    const struct {
        const char *text, *seps;
        int words;
    } rows[] = {{"  a  b ", " ", 2},
                {"", " ", 0},
                {"   ", " ", 0},
                {"\xCE\xB1\xC2\xB7\xCE\xB2\xC2\xB7\xC2\xB7\xCE\xB3", "\xC2\xB7", 3}, /* α·β··γ */
                {"\xC2\xB7\xC2\xB8", "\xC2\xB7", 1} /* · is not a prefix of ¸ */,
                {"Gr\xC3\xBC\xC3\x9F"
                 "e, Welt;x",
                 ",; ", 3}};
    for (const auto &r : rows) {
        EXPECT_EQ(qmoStrCountWords(r.text, r.seps), r.words) << r.text;
        EXPECT_EQ(qmoWcsCountWords(W(r.text).c_str(), W(r.seps).c_str()), r.words) << "wide " << r.text;
    }
}

TEST_F(StrLib, GetWordFindsTheIndexedWordAndAbortsPastTheLast)
{
    // Word indexes start at 0: this text holds αβ, 日本 and x, so index 1 is 日本 and index 2 is the
    // last valid one.
    const char *text = " \xCE\xB1\xCE\xB2  \xE6\x97\xA5\xE6\x9C\xAC x";
    const char *s = nullptr, *e = nullptr;
    qmoStrGetWord(text, 1, " ", &s, &e);
    EXPECT_EQ(std::string(s, e), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(abortSeen, "");

    std::u16string w = W(text);
    const char16_t *ws = nullptr, *we = nullptr;
    qmoWcsGetWord(w.c_str(), 2, u" ", &ws, &we);
    EXPECT_EQ(std::u16string(ws, we), u"x");

    // "a b" has words 0 and 1, so index 2 is the first one out of range. The abort is recorded and
    // the call returns, which is why the pointers can be inspected afterwards.
    qmoStrGetWord("a b", 2, " ", &s, &e);
    EXPECT_EQ(abortSeen, "Word index is out of range|basictk/rtlcore/stringsrc/qmostrlib|245");
    EXPECT_EQ(s, e) << "a cancelled abort leaves an empty word";
    qmoWcsGetWord(u"a b", 2, u" ", &ws, &we);
    // This text differs from the one recorded by the narrow call, so the check cannot pass on the
    // message left over from it.
    EXPECT_EQ(abortSeen, "Word index is out of range|basictk/rtlcore/stringsrc/qmostrlib|269");
    // Without clearing, the check for a non-empty message below would pass on the earlier abort
    // even if the negative index raised none.
    abortSeen.clear();
    qmoStrGetWord("a b", -1, " ", &s, &e);
    EXPECT_NE(abortSeen, "");
}

// The second argument is an exclusive end for the search, and null means up to the terminator. A
// word that crosses the limit is cut there rather than dropped.
TEST_F(StrLib, NextWordStopsAtTheLimit)
{
    const char *text = "  alpha beta";
    const char *s, *e;
    ASSERT_TRUE(qmoStrNextWord(text, nullptr, " ", &s, &e));
    EXPECT_EQ(std::string(s, e), "alpha");
    // The word starts at offset 2, so a limit at offset 5 leaves offsets 2 to 4, "alp". With the
    // limit at offset 2 in the next call, only blanks remain and no word is found.
    ASSERT_TRUE(qmoStrNextWord(text, text + 5, " ", &s, &e));
    EXPECT_EQ(std::string(s, e), "alp");
    EXPECT_FALSE(qmoStrNextWord(text, text + 2, " ", &s, &e));
    EXPECT_FALSE(qmoStrNextWord("   ", nullptr, " ", &s, &e));

    std::u16string w = u"\u00e4\u00f6 \u00fc";
    const char16_t *ws, *we;
    // The search starts on the blank itself, which is skipped like any leading separator.
    ASSERT_TRUE(qmoWcsNextWord(w.c_str() + 2, nullptr, u" ", &ws, &we));
    EXPECT_EQ(std::u16string(ws, we), u"\u00fc");
}

/* ---- search and matching ---- */

TEST_F(StrLib, PosCountsCharactersNarrowAndUnitsWide)
{
    const char *text = "Gr\xC3\xBC\xC3\x9F"
                       "e \xF0\x9F\x98\x80!"; /* Grüße 😀! */
    // The match is at character 3 but at byte 4, because ü before it takes two bytes.
    EXPECT_EQ(qmoStrPos(text, "\xC3\x9F"
                              "e"),
              3);
    // The '!' is character 7 although it is byte 12; a result in bytes would fail here.
    EXPECT_EQ(qmoStrPos(text, "!"), 7);
    EXPECT_EQ(qmoStrPos(text, "x"), -1);
    // An empty pattern is found at position 0, even in an empty text.
    EXPECT_EQ(qmoStrPos("", ""), 0);
    std::u16string w = W(text);
    EXPECT_EQ(qmoWcsPos(w.c_str(), u"!"), 8) << "the emoji takes two units";
    EXPECT_EQ(qmoWcsPos(w.c_str(), u"x"), -1);
    EXPECT_EQ(qmoWcsPos(w.c_str(), u""), 0);
}

// Where the pattern character equals the text character it is taken as a literal before any
// special meaning is considered. That is why "[" matches "[" while "a" against "[" fails as an
// unclosed set.
TEST_F(StrLib, MatchTakesLiteralsFirstThenWildcards)
{
    const struct {
        const char *text, *pattern;
        bool match;
    } rows[] = {
        {"[", "[", true},   /* literal first: no unclosed set */
        {"\\", "\\", true}, /* literal first: no trailing escape */
        {"a", "[", false},
        {"a", "a\\", false},
        {"*", "*", true},
        {"a", "a*", true},
        {"x", "x**", false},
        {"b", "[a-c]", true},
        {"d", "[a-c]", false},
        {"x", "[]x", false},
        {"-", "[-]", true},
        {"Z", "[-c]", false}, /* the range runs from '[' (0x5B) to 'c' */
        {"_", "[-c]", true},  /* '_' 0x5F lies in it */
        {"", "?", false},
        {"ab", "a\\b", true},
        {"a?", "a\\?", true},
        {"ab", "a\\?", false},
        {"abcde", "a*d?", true},
        {"abcde", "a*c", false},
        {"\xC3\xA9", "?", true},                  /* é is one character */
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??", true}, /* 日本 */
        {"\xE6\x97\xA5\xE6\x9C\xAC", "???", false},
        {"\xC3\xA4", "[\xC3\xA0-\xC3\xA5]", true},  /* ä in [à-å] */
        {"\xC3\xA6", "[\xC3\xA0-\xC3\xA5]", false}, /* æ */
        {"\xF0\x9F\x98\x80.txt", "?.t[a-z]t", true},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(qmoStrMatch(r.text, r.pattern), r.match) << r.text << " ~ " << r.pattern;
        // The row starting with the emoji is left out of the wide check because its expected
        // result holds for characters, not units; the two checks after the loop cover it.
        if (r.text[0] != '\xF0') {
            EXPECT_EQ(qmoWcsMatch(W(r.text).c_str(), W(r.pattern).c_str()), r.match)
                << "wide " << r.text << " ~ " << r.pattern;
        }
    }
    /* The emoji is two units wide, so '?' takes only half of it. */
    EXPECT_FALSE(qmoWcsMatch(W("\xF0\x9F\x98\x80.txt").c_str(), u"?.t[a-z]t"));
    EXPECT_TRUE(qmoWcsMatch(W("\xF0\x9F\x98\x80.txt").c_str(), u"??.t[a-z]t"));
}

TEST_F(StrLib, MatchSimpleIsByteOrUnitWise)
{
    const struct {
        const char *text, *pattern;
        bool narrow, wide;
    } rows[] = {{"abc", "a*", true, true},
                {"abc", "a?c", true, true},
                {"ac", "a?c", false, false},
                {"x", "x**", false, false},
                {"[a]", "[a]", true, true},
                {"\xE6\x97\xA5", "?", false, true},
                {"\xE6\x97\xA5", "???", true, false},
                {"", "*", true, true}};
    for (const auto &r : rows) {
        EXPECT_EQ(qmoStrMatchSimple(r.text, r.pattern), r.narrow) << r.text << " ~ " << r.pattern;
        EXPECT_EQ(qmoWcsMatchSimple(W(r.text).c_str(), W(r.pattern).c_str()), r.wide) << r.text;
    }
}

/* The wildcard languages: '*' and '?' alone; those with sets and escapes
** (the strings' Match); the same with a literal match tried first. */
enum class Lang { Simple, Full, LiteralFirst };

/* The plain backtracking matcher over ASCII: exponential, but the meaning
** the bounded matcher must keep. */
bool modelMatch(const char *t, const char *p, Lang lang)
{
    // Sets and escapes are known to both Full and LiteralFirst; only Simple treats '[' and '\' as
    // ordinary characters.
    const bool full = lang != Lang::Simple;
    while (*p) {
        // A literal hit is final, with no return to the wildcard meaning. Text "*ab" against "*b"
        // therefore fails in this mode: the stars pair up and then 'b' meets 'a'. In Full mode the
        // star takes "*a" and the match succeeds.
        if (lang == Lang::LiteralFirst && *t && *p == *t) {
            t++, p++;
            continue;
        }
        if (*p == '*') {
            // A star at the end of the pattern matches whatever is left, including nothing.
            if (!p[1])
                return true;
            // The rest of the pattern is tried only while text remains, never at its end. So a
            // star followed by anything fails on exhausted text, which is why "x" does not match
            // "x**": after the x, the first star has a second one behind it and no text to try.
            for (; *t; t++)
                if (modelMatch(t, p + 1, lang))
                    return true;
            return false;
        }
        // The star has been dealt with above, and each remaining form consumes one character, so
        // an exhausted text cannot match. The code below may then rely on *t not being the
        // terminator.
        if (!*t)
            return false;
        if (*p == '?') {
            t++, p++;
        } else if (full && *p == '[') {
            // prev starts at the bracket itself, so a '-' placed first in a set forms a range from
            // '['. In "[-c]" that range is 0x5B to 0x63, which holds '_' (0x5F) but not 'Z'
            // (0x5A).
            const char *prev = p, *q = p + 1;
            bool hit = false;
            // A ']' directly after the '[' means an empty set, which matches nothing; it is not
            // taken as a member.
            if (*q == ']')
                return false;
            // The scan goes on after a hit because the closing bracket still has to be found.
            // After a range, prev is its upper end, so "[a-c-e]" continues with a range from c to
            // e.
            for (; *q && *q != ']'; prev = q, q++) {
                if (!hit && *q == *t)
                    hit = true;
                else if (!hit && *q == '-' && q[1] && q[1] != ']') {
                    // Reached only when '-' has an upper end other than ']'; before the closing
                    // bracket it is a literal, as in "[-]". The extra q++ steps over the upper end
                    // so that it is not examined again as a member.
                    hit = *prev <= *t && *t <= q[1];
                    q++;
                }
            }
            // An unclosed set fails even if one of its members matched.
            if (!*q || !hit)
                return false;
            t++, p = q + 1;
        } else if (full && *p == '\\') {
            // The escaped character must equal the text character, and a backslash that ends the
            // pattern matches nothing.
            if (!p[1] || p[1] != *t)
                return false;
            t++, p += 2;
        } else if (*p == *t) {
            t++, p++;
        } else {
            return false;
        }
    }
    // The whole text has to be consumed; a pattern that ends early is no match.
    return !*t;
}

// Compares the three matching languages with modelMatch() on short generated inputs. The small
// alphabet, rich in special characters, makes malformed sets, trailing escapes and star runs
// frequent.
TEST_F(StrLib, MatchAgreesWithPlainBacktrackingOnRandomPatterns)
{
    const char alphabet[] = "ab*?[]-\\";
    // The fixed seed gives the same sequence in each run, so a failing pair can be reproduced.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The upper half of the state is used because the low bits of such a generator repeat
        // after short periods. The result lies in 0 to n - 1.
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 20000; round++) {
        std::string text, pattern;
        // The length is drawn once, from 0 to 8, so empty texts and patterns occur. next(8) picks
        // one of the eight characters and cannot reach the literal's terminator.
        for (uint32_t i = 0, n = next(9); i < n; i++)
            text += alphabet[next(8)];
        for (uint32_t i = 0, n = next(9); i < n; i++)
            pattern += alphabet[next(8)];
        SCOPED_TRACE(text + " ~ " + pattern);
        const char *t = text.c_str(), *p = pattern.c_str();
        std::u16string wt = W(t), wp = W(p);
        const bool literalFirst = modelMatch(t, p, Lang::LiteralFirst);
        const bool full = modelMatch(t, p, Lang::Full);
        const bool simple = modelMatch(t, p, Lang::Simple);
        ASSERT_EQ(qmoStrMatch(t, p), literalFirst);
        ASSERT_EQ(qmoWcsMatch(wt.c_str(), wp.c_str()), literalFirst);
        // The string classes' Match has no literal-first step, so it is held to the Full model,
        // while the free functions above are held to LiteralFirst.
        ASSERT_EQ(qmoString(t).Match(p), full);
        ASSERT_EQ(qmoWString(wt.c_str()).Match(wp.c_str()), full);
        ASSERT_EQ(qmoStrMatchSimple(t, p), simple);
        ASSERT_EQ(qmoWcsMatchSimple(wt.c_str(), wp.c_str()), simple);
    }
}

/* Star runs against a text that almost matches took time exponential in the
** stars; now they take text length times pattern length. */
TEST_F(StrLib, HostilePatternsFinishAtOnce)
{
    // Nothing here measures time; a matcher that backtracks without bound shows itself by not
    // finishing. The text is 2000 characters long and the pattern gets 200 stars, each followed by
    // an 'a'.
    std::string text(2000, 'a');
    std::string pattern;
    for (int i = 0; i < 200; i++)
        pattern += "*a";
    // The text contains no 'b', so this fails only at the very end, and a plain matcher would
    // first try each way of sharing out the text among the stars.
    std::string failing = pattern + "b";
    EXPECT_TRUE(qmoStrMatch(text.c_str(), pattern.c_str()));
    EXPECT_FALSE(qmoStrMatch(text.c_str(), failing.c_str()));
    EXPECT_FALSE(qmoStrMatchSimple(text.c_str(), failing.c_str()));
    EXPECT_FALSE(qmoWcsMatch(W(text.c_str()).c_str(), W(failing.c_str()).c_str()));
    EXPECT_FALSE(qmoWcsMatchSimple(W(text.c_str()).c_str(), W(failing.c_str()).c_str()));
    EXPECT_FALSE(qmoStrMatch(std::string(20, 'a').c_str(), "************b"));
    EXPECT_TRUE(qmoStrMatch(std::string(20, 'a').c_str(), "************a"));
    /* Twelve stars against forty characters: beyond reach of plain recursion. */
    const std::string forty(40, 'a');
    EXPECT_FALSE(qmoString(forty.c_str()).Match("************b"));
    EXPECT_FALSE(qmoWString(W(forty.c_str()).c_str()).Match(u"************b"));
    EXPECT_FALSE(qmoDualString("%s", forty.c_str()).Match("************b"));
    EXPECT_TRUE(qmoString(forty.c_str()).Match("************a"));
}

/* ---- occurrences and substitution ---- */

TEST_F(StrLib, CountOccurrencesIsNonOverlappingFromTheFirstOn)
{
    // first is a 1-based occurrence number, and max limits the count, with -1 for no limit. In
    // "aaaa" the pairs start at 0 and 2, so counting from the second gives 1 at offset 2, and from
    // the third gives 0.
    const struct {
        const char *text, *pattern;
        int first, max, count, offset;
    } rows[] = {{"aaaa", "aa", 1, -1, 2, 0},
                {"aaaa", "aa", 2, -1, 1, 2},
                {"aaaa", "aa", 3, -1, 0, -1},
                {"ababab", "ab", 1, 2, 2, 0},
                {"x\xC3\xA4y\xC3\xA4z\xC3\xA4", "\xC3\xA4", 2, -1, 2, 4},
                {"abc", "", 1, -1, 0, -1}};
    for (const auto &r : rows) {
        int off = -1;
        EXPECT_EQ(qmoStrCountOccurrences(r.text, r.pattern, r.first, r.max, &off), r.count) << r.text;
        EXPECT_EQ(off, r.offset) << r.text;
    }
    int off = -1;
    // Offsets are in bytes for the narrow form and units for the wide one: the second ä is at byte
    // 4 in the table above but at unit 3 here.
    EXPECT_EQ(qmoWcsCountOccurrences(u"x\u00e4y\u00e4z\u00e4", u"\u00e4", 2, -1, &off), 2);
    EXPECT_EQ(off, 3);
    // The pattern is not a string but the bare pointer value 8, and the expected answer is 0
    // occurrences. The offset pointer may be null.
    EXPECT_EQ(qmoWcsCountOccurrences(u"abc", (const char16_t *)(uintptr_t)8, 1, -1, nullptr), 0);
}

TEST_F(StrLib, SubstituteCopiesOrRewritesInPlace)
{
    // Replaces count occurrences beginning with number first, where -1 means no limit. In the
    // first row the first "ab" is kept and the next two become "x", giving "abxx". The last row
    // finds nothing to replace, yet the source is still copied to the output.
    const struct {
        const char *source, *from, *to;
        int first, count, replaced;
        const char *result;
    } rows[] = {
        {"ababab", "ab", "x", 2, 2, 2, "abxx"},
        {"ababab", "ab", "xyz", 1, -1, 3, "xyzxyzxyz"},
        {"ababab", "ab", "", 3, 1, 1, "abab"},
        {"\xC3\xA4\xC3\xB6\xC3\xA4", "\xC3\xB6", "oe", 1, 1, 1, "\xC3\xA4oe\xC3\xA4"},
        {"abc", "x", "y", 1, 5, 0, "abc"},
    };
    for (const auto &r : rows) {
        char out[64];
        // The filler makes output that was not written, or not terminated in the right place,
        // differ from the expected text.
        memset(out, '#', sizeof out);
        EXPECT_EQ(qmoStrSubstitute(out, r.source, r.from, r.to, r.first, r.count), r.replaced) << r.source;
        EXPECT_STREQ(out, r.result) << r.source;

        std::u16string w = W(r.source);
        char16_t wout[64];
        EXPECT_EQ(qmoWcsSubstitute(wout, w.c_str(), W(r.from).c_str(), W(r.to).c_str(), r.first, r.count), r.replaced);
        EXPECT_EQ(N(wout), r.result);
    }

    char skipped[8];
    memset(skipped, '#', sizeof skipped);
    EXPECT_EQ(qmoStrSubstitute(skipped, "ab", "ab", "x", 3, 1), 0);
    EXPECT_EQ(skipped[0], '#') << "too few occurrences: nothing written";

    // Source and destination may be the same buffer when the replacement is not longer than what
    // it replaces, as with ", " and "," here.
    char inPlace[] = "a, b, \xC3\xA4, c";
    EXPECT_EQ(qmoStrSubstitute(inPlace, inPlace, ", ", ",", 1, 3), 3);
    EXPECT_STREQ(inPlace, "a,b,\xC3\xA4,c");
    char16_t wInPlace[] = u"a--b--c";
    EXPECT_EQ(qmoWcsSubstitute(wInPlace, wInPlace, u"--", u"\u00e9", 2, 1), 1);
    EXPECT_EQ(std::u16string(wInPlace), u"a--b\u00e9c");

    // Growing "a" to "xyz" inside the same three-byte array would overrun it, so the call aborts,
    // returns 0 and leaves the text as it was.
    char grow[] = "ab";
    EXPECT_EQ(qmoStrSubstitute(grow, grow, "a", "xyz", 1, 1), 0);
    EXPECT_EQ(abortSeen, "Cannot substitute in place|basictk/rtlcore/stringsrc/qmostrlib|614");
    EXPECT_STREQ(grow, "ab");
    char16_t wgrow[] = u"ab";
    EXPECT_EQ(qmoWcsSubstitute(wgrow, wgrow, u"a", u"xy", 1, 1), 0);
    EXPECT_EQ(abortSeen, "Cannot substitute in place|basictk/rtlcore/stringsrc/qmostrlib|685");
}

/* ---- case, replacement, tokens ---- */

TEST_F(StrLib, CaseMappingInPlace)
{
    // The same buffer goes through both mappings, so the upper-case check starts from the lowered
    // text. Each call returns its argument, which lets the result be used directly.
    char t[] = "MiXeD 123 \xC3\x84";
    EXPECT_EQ(qmoStrLowerInPlace(t), t);
    EXPECT_STREQ(t, "mixed 123 \xC3\x84") << "byte-wise: multibyte characters untouched";
    EXPECT_STREQ(qmoStrUpperInPlace(t), "MIXED 123 \xC3\x84");
    char16_t w[] = u"Stra\u00dfe \u00c4\u00d6\u03a9";
    qmoWcsLowerInPlace(w);
    EXPECT_EQ(std::u16string(w), u"stra\u00dfe \u00e4\u00f6\u03c9");
    // The ß stays because its upper-case form "SS" would not fit in one unit; the mapping goes
    // unit by unit and cannot change the length.
    EXPECT_EQ(std::u16string(qmoWcsUpperInPlace(w)), u"STRA\u00dfE \u00c4\u00d6\u03a9");
    EXPECT_EQ(qmoStrLowerInPlace(nullptr), nullptr);
}

TEST_F(StrLib, ReplaceCharReportsWhetherAnythingChanged)
{
    char t[] = "a\\b\\c";
    EXPECT_TRUE(qmoStrReplaceChar(t, '\\', '/'));
    EXPECT_STREQ(t, "a/b/c");
    // The first call left no backslash behind, so nothing changes and the result is false.
    EXPECT_FALSE(qmoStrReplaceChar(t, '\\', '/'));
    // A zero replacement is refused, as it would cut the string at the first '/'.
    EXPECT_FALSE(qmoStrReplaceChar(t, '/', 0));
    EXPECT_STREQ(t, "a/b/c");
    EXPECT_FALSE(qmoStrReplaceChar(nullptr, 'a', 'b'));
    char16_t w[] = u"\u00e4x\u00e4";
    EXPECT_TRUE(qmoWcsReplaceChar(w, u'\u00e4', u'a'));
    EXPECT_EQ(std::u16string(w), u"axa");
}

TEST_F(StrLib, TokYieldsTheSameTokensAsStrtokR)
{
    const struct {
        const char *text, *delims;
    } rows[] = {{",,a,b,", ","}, {"a", ","},        {"", ","},
                {",,,", ","},    {";a;;b c", "; "}, {"\xC3\xA4,\xC3\xB6;;\xC3\xBC", ",;"},
                {"abc", ""}};
    for (const auto &r : rows) {
        std::vector<std::string> expected, got;
        // Both tokenizers write terminators into their input, so each gets its own copy.
        std::string a = r.text, b = r.text;
        char *save = nullptr;
        for (char *t = strtok_r(a.data(), r.delims, &save); t; t = strtok_r(nullptr, r.delims, &save))
            expected.push_back(t);
        char *cursor = nullptr;
        for (char *t = qmoStrTok(b.data(), r.delims, &cursor); t; t = qmoStrTok(nullptr, r.delims, &cursor))
            got.push_back(t);
        EXPECT_EQ(got, expected) << r.text;
        // The cursor remains usable after the last token: another call returns null again instead
        // of starting over.
        EXPECT_EQ(qmoStrTok(nullptr, r.delims, &cursor), nullptr) << "stays at the end";

        std::vector<std::string> wgot;
        std::u16string w = W(r.text), wd = W(r.delims);
        char16_t *wc = nullptr;
        for (char16_t *t = qmoWcsTok(w.data(), wd.c_str(), &wc); t; t = qmoWcsTok(nullptr, wd.c_str(), &wc))
            wgot.push_back(N(t));
        EXPECT_EQ(wgot, expected) << "wide " << r.text;
    }
    // A null text with a null cursor, a continuation that was never begun, also gives null.
    char *nullCursor = nullptr;
    EXPECT_EQ(qmoStrTok(nullptr, ",", &nullCursor), nullptr);
}

/* ---- message buffers ---- */

TEST_F(StrLib, PackAndUnpackRoundTripWithinTheBuffer)
{
    char buf[32];
    char *w = buf;
    unsigned room = sizeof buf;
    ASSERT_TRUE(qmoStrPack(&w, &room, "na\xC3\xAFve"));
    ASSERT_TRUE(qmoStrPack(&w, &room, ""));
    // "naïve" takes six bytes plus its terminator, and the empty text one more byte, so 8 of the
    // 32 are used.
    EXPECT_EQ(room, 32u - 8u);
    char *before = w;
    // With its terminator this text needs 31 bytes. It would fit an empty buffer but not the 24
    // bytes left, so the check must use the remaining room; on failure neither cursor nor room
    // moves.
    EXPECT_FALSE(qmoStrPack(&w, &room, "this text needs more than 24 b"));
    EXPECT_EQ(w, before);
    EXPECT_EQ(room, 24u);

    char *r = buf;
    // Only the 8 bytes written are offered for reading, so the count reaches 0 exactly after the
    // second text.
    unsigned left = (unsigned)(w - buf);
    const char *text = nullptr;
    ASSERT_TRUE(qmoStrUnpack(&r, &left, &text));
    EXPECT_STREQ(text, "na\xC3\xAFve");
    ASSERT_TRUE(qmoStrUnpack(&r, &left, &text));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(left, 0u);
    EXPECT_FALSE(qmoStrUnpack(&r, &left, &text)) << "nothing left";

    char *s = buf;
    // The result includes the terminator, six bytes and one, and the cursor moves by the same
    // amount.
    EXPECT_EQ(qmoStrSkip(&s), 7);
    EXPECT_EQ(s, buf + 7);
}

TEST_F(StrLib, UnpackNeverReadsPastTheRemainingBytes)
{
    /* An exact-size heap block with no NUL: AddressSanitizer reports any
    ** read past it. */
    const unsigned size = 16;
    char *block = static_cast<char *>(malloc(size));
    memset(block, 'x', size);
    char *cursor = block;
    unsigned remaining = size;
    // A marker address that is compared but never read through; it shows that a failed call leaves
    // the output pointer alone.
    const char *text = reinterpret_cast<const char *>(1);
    EXPECT_FALSE(qmoStrUnpack(&cursor, &remaining, &text));
    EXPECT_EQ(cursor, block);
    EXPECT_EQ(remaining, size);
    EXPECT_EQ(text, reinterpret_cast<const char *>(1));

    /* A NUL exactly in the last byte is still inside. */
    block[size - 1] = 0;
    EXPECT_TRUE(qmoStrUnpack(&cursor, &remaining, &text));
    EXPECT_EQ(remaining, 0u);

    /* The remaining count, not the block, bounds the text. */
    cursor = block;
    // The cursor has to be set back because the successful call moved it. With 15 bytes allowed,
    // the terminator at index 15 lies just outside and the call must fail.
    remaining = size - 1;
    EXPECT_FALSE(qmoStrUnpack(&cursor, &remaining, &text));
    free(block);
}

/* ---- new memory ---- */

TEST_F(StrLib, DuplicatesAndConversionsIntoNewMemory)
{
    // The results are released with delete[], so the functions must allocate with new[]; the
    // caller owns what it gets.
    const char *text = "Gr\xC3\xBC\xC3\x9F"
                       "e \xF0\x9F\x98\x80";
    char *d = qmoStrNewDup(text);
    EXPECT_STREQ(d, text);
    delete[] d;
    EXPECT_EQ(qmoStrNewDup(nullptr), nullptr);

    char16_t *w = qmoMbsNewWcs(text);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"Gr\u00fc\u00dfe \U0001F600");
    char16_t *wd = qmoWcsNewDup(w);
    EXPECT_EQ(std::u16string(wd), std::u16string(w));
    char *back = qmoWcsNewMbs(wd);
    EXPECT_STREQ(back, text);
    delete[] w;
    delete[] wd;
    delete[] back;

    // Empty text gives a real one-unit allocation, which keeps it distinct from null, the result
    // for null input and failed conversion.
    char16_t *empty = qmoMbsNewWcs("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    delete[] empty;
    EXPECT_EQ(qmoMbsNewWcs("bad \xC3"), nullptr);
    // Half of a surrogate pair has no UTF-8 form, so the whole conversion fails rather than
    // returning just the "a".
    const char16_t lone[] = {u'a', 0xD800, 0};
    EXPECT_EQ(qmoWcsNewMbs(lone), nullptr);
    EXPECT_EQ(qmoWcsNewMbs(nullptr), nullptr);
    EXPECT_EQ(qmoMbsNewWcs(nullptr), nullptr);
    EXPECT_EQ(qmoWcsNewDup(nullptr), nullptr);
}

TEST_F(StrLib, CharIndexPointsAtEveryCharacter)
{
    std::string small = "a\xC3\xA4\xE6\x97\xA5\xF0\x9F\x98\x80";
    qmoMbsCharIndex si(small.c_str());
    ASSERT_EQ(si.Count(), 4);
    // The characters take 1, 2, 3 and 4 bytes, hence these starts. The fifth entry, at index
    // Count(), points at the terminator, so the end of character i is always entry i + 1.
    const int offsets[] = {0, 1, 3, 6, 10};
    for (int i = 0; i <= 4; i++)
        EXPECT_EQ(si[i], small.c_str() + offsets[i]) << i;

    /* 300 characters move the table to the heap. */
    std::string big;
    for (int i = 0; i < 100; i++)
        big += "x\xC3\xA4\xE6\x97\xA5";
    qmoMbsCharIndex bi(big.c_str());
    ASSERT_EQ(bi.Count(), 300);
    // The last character is 日, three bytes long, so it starts three bytes before the end.
    EXPECT_EQ(bi[299], big.c_str() + big.size() - 3);
    EXPECT_EQ(bi[300], big.c_str() + big.size());
}

/* The order of names: null first, then glibc's strcmp or, case-blind, the
** wrapped strncasecmp over the bound (which the in-line ASCII folding must
** agree with), as -1, 0 or 1. */
TEST_F(StrLib, NameOrderFollowsStrcmpAndTheCaseBlindComparison)
{
    // '_' and '[' lie between the upper-case and lower-case letters, so "a_b" against "ab" reveals
    // which way the folding goes. "\x80" reveals signed byte comparison, and the "name" group
    // differs only after four characters, which the bound of 4 must hide.
    const char *texts[] = {"",     "a", "A",     "ab",        "aB",         "a_b",   "A[",    "Zeta", "z",
                           "\x80", "0", "\x01x", "b\xc3\xa9", "B\xc3\x89t", "namex", "nameY", "name"};
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 before the
    // comparison.
    auto sign = [](int r) { return r < 0 ? -1 : r > 0; };
    for (const char *a : texts) {
        for (const char *b : texts) {
            EXPECT_EQ(qmoStrOrder(a, b, false, SIZE_MAX), sign(strcmp(a, b))) << a << " ~ " << b;
            EXPECT_EQ(qmoStrOrder(a, b, true, SIZE_MAX), sign(qmo_strncasecmp(a, b, SIZE_MAX))) << a << " ~ " << b;
            EXPECT_EQ(qmoStrOrder(a, b, true, 4), sign(qmo_strncasecmp(a, b, 4))) << a << " ~ " << b;
        }
        // The copy has the same content at another address, so equality must come from comparing
        // the text, not the pointers.
        std::string copy = a;
        EXPECT_EQ(qmoStrOrder(a, copy.c_str(), false, SIZE_MAX), 0);
        EXPECT_EQ(qmoStrOrder(nullptr, a, true, 4), -1);
        EXPECT_EQ(qmoStrOrder(a, nullptr, false, 4), 1);
    }
    EXPECT_EQ(qmoStrOrder(nullptr, nullptr, true, 4), 0);
}

} // namespace
