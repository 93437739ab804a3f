/*
 * Checks the wildcard matchers in their char and UTF-16 forms, which must give the same answers. A
 * table fixes the rules for braces, classes, escapes and leading dots. Random patterns are then
 * compared with fnmatch for the part of the syntax the two share. The last test covers the simpler
 * matcher and the helpers that look for wildcards in a string.
 */
#include "coretools/vyrglob.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::u16string widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// With dot set, a leading '*' or '?' does not match a dot at the start of the text, so "*.prt"
// refuses ".hidden.prt".
struct GlobCase {
    const char *pattern;
    const char *text;
    int dot;
    int want;
};

// Braces are not the same as trying each alternative as a pattern of its own: "{a,ab}c" refuses
// "abc" and "{ab,a}" refuses "a". Inside braces '*' and '?' stand for themselves. An unclosed
// brace or class matches nothing here, while a final backslash is ignored.
const GlobCase kGlobCases[] = {
    {"*.prt", ".hidden.prt", 1, 0},
    {"*.prt", ".hidden.prt", 0, 1},
    {"?x", ".x", 1, 0},
    {"?x", ".x", 0, 1},
    {"a{b,c}d", "abd", 0, 1},
    {"a{b,c}d", "acd", 0, 1},
    {"a{b,c}d", "aed", 0, 0},
    {"a{,b}c", "ac", 0, 1},
    {"{a,ab}c", "abc", 0, 0},
    {"{ab,a}", "a", 0, 0},
    {"*{x,y}", "abx", 0, 1},
    {"*{x,y}", "aby", 0, 1},
    {"a{b,c", "ab", 0, 0},
    {"a{*,?}", "a*", 0, 1},
    {"a{*,?}", "ab", 0, 0},
    {"[a-c]", "b", 0, 1},
    {"[!a-c]", "d", 0, 1},
    {"[!a-c]", "b", 0, 0},
    {"[\\]]", "]", 0, 1},
    {"[]a]", "]", 0, 1},
    {"[]a]", "a", 0, 1},
    {"[a-", "a", 0, 0},
    {"[a-", "", 0, 0},
    {"\\*", "*", 0, 1},
    {"\\*", "a", 0, 0},
    {"a\\", "a", 0, 1},
    {"a\\", "ab", 0, 0},
    {"[a-z]", "\xe9", 0, 0},
    {"[\x01-\x7f]", "\xe9", 0, 0},
    {"*", "", 0, 1},
    {"*", ".a", 1, 0},
    {"", "", 0, 1},
    {"*.*", "bracket.prt.3", 0, 1},
};

TEST(VyrGlob, PartCasesBothWidths)
{
    for (const GlobCase &c : kGlobCases) {
        EXPECT_EQ(vyr_glob_match(c.pattern, c.text, c.dot), c.want) << c.pattern << " / " << c.text;
        std::u16string p = widen(c.pattern), t = widen(c.text);
        /* Bytes above 0x7F widen differently, so only ASCII rows go wide. */
        bool ascii = true;
        for (const char *s : {c.pattern, c.text})
            for (; *s; ++s)
                ascii = ascii && (unsigned char)*s < 0x80;
        if (ascii) {
            EXPECT_EQ(vyr_wglob_match(p.c_str(), t.c_str(), c.dot), c.want) << c.pattern << " / " << c.text;
        }
    }
    /* Wide units compare unsigned: a wide range reaches above 0x7F. */
    EXPECT_EQ(vyr_wglob_match(u"[a-\u00ff]", u"\u00e9", 0), 1);
    EXPECT_EQ(vyr_glob_match(nullptr, "a", 0), 0);
}

/* Random patterns against glibc's matcher, without braces, final
** backslashes or high bytes, where the two agree by definition. */
TEST(VyrGlob, AgreesWithFnmatch)
{
    std::mt19937 rng(12345);
    // A class or an escape is one piece, so joining pieces at random cannot leave it unclosed.
    const char *pieces[] = {"*", "?", "[a-c]", "[!x]", "\\*", "a", "b", "c", "x", "."};
    const char alphabet[] = "abcx.*";
    for (int i = 0; i < 20000; ++i) {
        std::string pattern, text;
        // Patterns have 0 to 5 pieces and texts 0 to 6 characters, so empty ones occur on both
        // sides.
        int n = (int)(rng() % 6);
        for (int k = 0; k < n; ++k)
            pattern += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        int m = (int)(rng() % 7);
        for (int k = 0; k < m; ++k)
            text += alphabet[rng() % (sizeof alphabet - 1)];
        // fnmatch returns 0 for a match, so the comparison turns its answer into the 1 or 0 of the
        // matchers under test.
        int want = fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
        ASSERT_EQ(vyr_glob_match(pattern.c_str(), text.c_str(), 0), want) << pattern << " / " << text;
        std::u16string wp = widen(pattern), wt = widen(text);
        ASSERT_EQ(vyr_wglob_match(wp.c_str(), wt.c_str(), 0), want) << pattern << " / " << text;
        /* A leading class is not held to the leading-dot rule here (only `*`
        ** and `?` are), where glibc's FNM_PERIOD refuses it. */
        if (pattern[0] == '[' && text[0] == '.')
            continue;
        int wantDot = fnmatch(pattern.c_str(), text.c_str(), FNM_PERIOD) == 0;
        ASSERT_EQ(vyr_glob_match(pattern.c_str(), text.c_str(), 1), wantDot) << pattern << " / " << text;
        ASSERT_EQ(vyr_wglob_match(wp.c_str(), wt.c_str(), 1), wantDot) << pattern << " / " << text;
    }
}

TEST(VyrGlob, SimpleWildcardsAndHelpers)
{
    // The text comes before the pattern here, the other way round from vyr_glob_match. A null on
    // either side counts as a match, and '[' is an ordinary character, so "a[b" matches itself.
    struct {
        const char *text, *pattern;
        int want;
    } rows[] = {
        {"abc", "a*c", 1}, {nullptr, "a", 1}, {"", "*", 1}, {"abc", "a?c", 1},     {"abc", "a?", 0},
        {"abc", "*d", 0},  {"a", nullptr, 1}, {"", "?", 0}, {"x.prt", "*.prt", 1}, {"a[b", "a[b", 1},
    };
    for (auto &r : rows) {
        EXPECT_EQ(vyr_wildcard_match(r.text, r.pattern), r.want) << (r.text ? r.text : "null");
        if (r.text && r.pattern) {
            std::u16string t = widen(r.text), p = widen(r.pattern);
            EXPECT_EQ(vyr_wwildcard_match(t.c_str(), p.c_str()), r.want);
        }
    }
    EXPECT_EQ(vyr_all_stars("", 0), 1);
    EXPECT_EQ(vyr_all_stars("***", 1), 1);
    EXPECT_EQ(vyr_all_stars("*.*", 0), 0);
    EXPECT_EQ(vyr_all_stars(nullptr, 0), 0);
    EXPECT_EQ(vyr_has_wildcard("a?b"), 1);
    EXPECT_EQ(vyr_has_wildcard("ab"), 0);
    EXPECT_EQ(vyr_has_wildcard(nullptr), 0);
    const char *t = "a?b*c";
    // A star is preferred to a question mark wherever it stands: in "a?b*c" the answer is the '*'
    // at offset 3, not the '?' at offset 1. Without a star the '?' is returned.
    EXPECT_EQ(vyr_first_wildcard(t), t + 3);
    EXPECT_STREQ(vyr_first_wildcard("a?b"), "?b");
    EXPECT_EQ(vyr_first_wildcard("ab"), nullptr);
    const char16_t *w = u"ab?";
    EXPECT_EQ(vyr_wfirst_wildcard(w), w + 2);
    EXPECT_EQ(vyr_whas_glob_chars(u"a{b"), 1);
    // An escaped star does not count as a wildcard, and neither does a backslash at the end of the
    // text.
    EXPECT_EQ(vyr_whas_glob_chars(u"a\\*b"), 0);
    EXPECT_EQ(vyr_whas_glob_chars(u"ab\\"), 0);
    EXPECT_EQ(vyr_whas_glob_chars(u"a[b"), 1);
}

} // namespace
