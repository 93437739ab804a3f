/*
** String lists and text helpers: wildcards against glibc fnmatch and
** Python's fnmatchcase, the list operations, and tables of the trimming,
** copying, joining and formatting helpers.
*/
#include "coretools/vyrstrlist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fnmatch.h>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrarrhelp.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfufile.h"
#include "tests/coretools/coretools_clock_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestpy.h"

namespace {

using coretest::asciiOf;
using coretest::wideOf;

// Relies on xar_count giving zero for a null list, so an absent list and an empty one compare
// equal here. A null entry shows as "<null>", which a real entry of that text would match as well.
std::vector<std::string> narrowList(char **list)
{
    std::vector<std::string> out;
    for (int i = 0; i < xar_count(&list); i++)
        out.push_back(list[i] ? list[i] : "<null>");
    return out;
}

// Goes through asciiOf, so it serves lists of ASCII text. The tests with other characters compare
// the UTF-16 units directly.
std::vector<std::string> wideList(wchar16 **list)
{
    std::vector<std::string> out;
    for (int i = 0; i < xar_count(&list); i++)
        out.push_back(list[i] ? asciiOf(list[i]) : "<null>");
    return out;
}

typedef std::vector<std::string> Strings;

// Lengths run from 0 to maxLen inclusive, so empty texts are drawn too: maxLen 8 takes the draw
// modulo 9. The standard fixes the output of mt19937, and with plain modulo on top of it a seed
// yields the same cases with every library.
std::string randomText(std::mt19937 &rng, const char *alphabet, int maxLen)
{
    std::string s;
    int len = (int)(rng() % (unsigned)(maxLen + 1));
    size_t k = strlen(alphabet);
    for (int i = 0; i < len; i++)
        s += alphabet[rng() % k];
    return s;
}

TEST(Wildcards, NarrowAgreesWithFnmatchAndPython)
{
    std::mt19937 rng(7);
    // These eight pairs must stay first and in this order, because expectedPart below is matched
    // to them by index. New fixed pairs belong after them, or need an entry there too.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "a*c"}, {"abc", "a?c"}, {"abc", "a??c"}, {"abc", "*"}, {"", "*"}, {"", "?"}, {"", "**"}, {"ab", "ab*"},
    };
    // Two letters and short patterns make real matches frequent. The braces evaluate left to
    // right, so the text is drawn before the pattern and the sequence is the same on every run.
    for (int i = 0; i < 3000; i++)
        cases.push_back({randomText(rng, "ab", 8), randomText(rng, "ab*?", 6)});
    std::vector<std::string> lines;
    // The script splits at '|' and unpacks exactly two fields, so neither alphabet may hold '|' or
    // a line feed. An empty text is still a valid line, such as "|*".
    for (auto &c : cases)
        lines.push_back(c.first + "|" + c.second);
    const char *script = "import sys, fnmatch\n"
                         "for line in open(sys.argv[1]):\n"
                         "    t, p = line.rstrip('\\n').split('|')\n"
                         "    print(1 if fnmatch.fnmatchcase(t, p) else 0)\n";
    std::vector<std::string> py = testPythonLines(script, lines);
    // An ASSERT, because the loop indexes py by the position of the case and a short answer would
    // be read past its end.
    ASSERT_EQ(py.size(), cases.size());
    const int expectedPart[] = {1, 1, 0, 1, 1, 0, 1, 1};
    for (size_t i = 0; i < cases.size(); i++) {
        const auto &[text, pattern] = cases[i];
        int ours = str_wildcard_match(text.c_str(), pattern.c_str());
        // fnmatch returns 0 for a match, so the comparison turns it into the 1 or 0 of our
        // function. FNM_NOESCAPE makes a backslash ordinary, and without FNM_PATHNAME or
        // FNM_PERIOD a slash or leading dot has no special meaning.
        int glibc = fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0;
        EXPECT_EQ(ours, glibc) << text << " ~ " << pattern;
        EXPECT_EQ(std::to_string(ours), py[i]) << text << " ~ " << pattern;
        if (i < std::size(expectedPart)) {
            EXPECT_EQ(ours, expectedPart[i]) << text << " ~ " << pattern;
        }
    }
}

// The wide matcher takes the pattern first and the text second, the reverse of str_wildcard_match.
// Its last argument selects matching without regard to case; the expected value for that comes
// from lowering both sides before fnmatch sees them.
TEST(Wildcards, WideAgreesWithFnmatchOnFoldedText)
{
    std::mt19937 rng(11);
    // The last pair is the one pattern with a '?', since the random patterns below are drawn from
    // letters and '*'. The random texts do hold '?', which a '*' must be able to pass over.
    std::vector<std::pair<std::string, std::string>> cases = {{"File.TXT", "*.txt"}, {"a", "a**"}, {"a?", "a?"}};
    for (int i = 0; i < 3000; i++)
        cases.push_back({randomText(rng, "aAbB?", 7), randomText(rng, "aAbB*", 5)});
    for (const auto &[text, pattern] : cases) {
        std::string lowText = text, lowPattern = pattern;
        for (char &c : lowText)
            c = (char)tolower(c);
        for (char &c : lowPattern)
            c = (char)tolower(c);
        /* '?' is an ordinary character in the wide pattern: fnmatch reads it literally only
        ** when escaped. */
        auto escaped = [](const std::string &p) {
            // Puts a backslash before every '?', so the pattern "a?" reaches fnmatch as "a\?". The
            // patterns contain no backslash of their own, so nothing else needs escaping.
            std::string out;
            for (char c : p)
                out += c == '?' ? std::string("\\?") : std::string(1, c);
            return out;
        };
        // The flags must be 0 here, unlike in the narrow test: FNM_NOESCAPE would turn the added
        // backslashes into characters to match.
        int exact = fnmatch(escaped(pattern).c_str(), text.c_str(), 0) == 0;
        int folded = fnmatch(escaped(lowPattern).c_str(), lowText.c_str(), 0) == 0;
        EXPECT_EQ(wstr_wildcard_match(wideOf(pattern.c_str()).c_str(), wideOf(text.c_str()).c_str(), 0), exact)
            << text << " ~ " << pattern;
        EXPECT_EQ(wstr_wildcard_match(wideOf(pattern.c_str()).c_str(), wideOf(text.c_str()).c_str(), 1), folded)
            << text << " ~ " << pattern;
    }
    EXPECT_EQ(wstr_wildcard_match(u"*.txt", u"File.TXT", 0), 0);
    EXPECT_EQ(wstr_wildcard_match(u"*.txt", u"File.TXT", 1), 1);
    // With '?' literal, "a?" matches the text "a?" but not "ab". The narrow str_has_wildcards just
    // below does count '?' as a wildcard, in line with the narrow matcher.
    EXPECT_EQ(wstr_wildcard_match(u"a?", u"ab", 0), 0);
    EXPECT_EQ(str_has_wildcards("a?b"), 1);
    EXPECT_EQ(str_has_wildcards("a*"), 1);
    EXPECT_EQ(str_has_wildcards("ab"), 0);
}

TEST(TextHelpers, TrimAndNewlineCuts)
{
    // The helpers edit the text in place, so the tests pass writable arrays and not literals. The
    // line ends at the first line feed and is then trimmed on both sides, so "more text" is
    // dropped.
    char trim[] = "  name  \nmore text";
    EXPECT_STREQ(str_trim_line(trim), "name");
    char blank[] = " \t \n";
    EXPECT_STREQ(str_trim_line(blank), "");
    EXPECT_EQ(str_trim_line(nullptr), nullptr);
    // The same input gives different results in the two widths: the narrow function cuts at the
    // first line feed and leaves "a", the wide one takes off the final line feed and keeps the
    // inner one, leaving "a\nb".
    char narrow[] = "a\nb\n";
    EXPECT_STREQ(str_cut_newline(narrow), "a");
    std::u16string wide = u"a\nb\n";
    EXPECT_EQ(asciiOf(wstr_cut_newline(wide.data())), "a\nb");
    EXPECT_EQ(wstr_cut_newline(nullptr), nullptr);
}

TEST(TextHelpers, FitCopiesCutToEmpty)
{
    // The capacity includes the terminator, so nine characters need 10. Result 0 means the text
    // fitted; 1 means it did not, and the destination is then empty instead of holding a cut text.
    struct Case {
        const char *src;
        int capacity;
        int result;
        const char *out;
    } cases[] = {
        {"123456789", 10, 0, "123456789"},
        {"123456789", 9, 1, ""},
        {"", 1, 0, ""},
        {"ab", 2, 1, ""},
    };
    for (const Case &c : cases) {
        // The buffers start with other text, so an empty result proves that the function wrote a
        // terminator and did not merely leave the buffer alone.
        wchar16 wdst[16] = {u'x', u'y', 0};
        EXPECT_EQ(wstr_copy_fit(wideOf(c.src).c_str(), c.capacity, wdst), c.result) << c.src << " " << c.capacity;
        EXPECT_EQ(asciiOf(wdst), c.out);
        wchar16 wdst2[16] = {u'x', 0};
        EXPECT_EQ(str_to_wstr_fit(c.src, c.capacity, wdst2), c.result);
        EXPECT_EQ(asciiOf(wdst2), c.out);
        char ndst[16] = "xy";
        EXPECT_EQ(wstr_to_str_fit(wideOf(c.src).c_str(), c.capacity, ndst), c.result);
        EXPECT_STREQ(ndst, c.out);
    }
    /* Capacities count bytes for the narrow result: e-acute takes two. */
    char ndst[5];
    // Two e-acutes make four bytes, and the terminator makes five. A capacity of 4 is therefore
    // one short although the text has just two characters.
    EXPECT_EQ(wstr_to_str_fit(u"\u00e9\u00e9", 4, ndst), 1);
    EXPECT_STREQ(ndst, "");
    EXPECT_EQ(wstr_to_str_fit(u"\u00e9\u00e9", 5, ndst), 0);
    EXPECT_STREQ(ndst, "\xc3\xa9\xc3\xa9");
}

TEST(TextHelpers, LongTextsConvertAndFormatWhole)
{
    std::string big(30000, 'q');
    // The 'z' marks the last character. Behind the leading "<" it lands at index 30000 of the
    // formatted copy, so a result cut anywhere earlier fails the check.
    big[29999] = 'z';
    char *copy = str_printf_new("<%s>", big.c_str());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(strlen(copy), big.size() + 2);
    EXPECT_EQ(copy[30000], 'z');
    rlsmem(copy);
    // The format and its string argument are narrow while the result is wide. 30000 characters and
    // the "7" give 30001 units, with the digit at index 30000.
    wchar16 *wide = wstr_printf_new("%s%d", big.c_str(), 7);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(vyr_wstrlen(wide), 30001);
    EXPECT_EQ(wide[30000], u'7');
    std::vector<wchar16> wbuf(30002);
    // The 30001 units need one more for the terminator, so a capacity of 30001 fails and 30002 is
    // the smallest that works.
    EXPECT_EQ(wstr_copy_fit(wide, 30001, wbuf.data()), 1);
    EXPECT_EQ(wstr_copy_fit(wide, 30002, wbuf.data()), 0);
    std::vector<char> nbuf(40000);
    EXPECT_EQ(wstr_to_str_fit(wide, 40000, nbuf.data()), 0);
    EXPECT_EQ(std::string(nbuf.data()), big + "7");
    std::vector<wchar16> wout(40000);
    EXPECT_EQ(str_to_wstr_fit(nbuf.data(), 40000, wout.data()), 0);
    EXPECT_EQ(vyr_wstrcmp(wout.data(), wide), 0);
    rlsmem(wide);

    // The finished text takes 2 + 30000 + 2 characters and a terminator, 30005 in all, within the
    // 30016 given. str_append_printf gets no capacity, so the caller must provide the room.
    std::vector<char> dst(big.size() + 16);
    strcpy(dst.data(), "x=");
    EXPECT_EQ(str_append_printf(dst.data(), "%s;%d", big.c_str(), 5), dst.data());
    EXPECT_EQ(std::string(dst.data()), "x=" + big + ";5");
    // An empty text gives null and not an empty block, so there is nothing to release here.
    EXPECT_EQ(wstr_to_new_str_or_null(u""), nullptr);
    char *s = wstr_to_new_str_or_null(u"h\u00e9");
    EXPECT_STREQ(s, "h\xc3\xa9");
    rlsmem(s);
}

TEST(TextHelpers, BoundedCopiesAndAppends)
{
    char nd[8];
    // The bound counts the terminator: 5 leaves room for four characters.
    EXPECT_STREQ(str_copy_bounded(nd, "abcdefghij", 5), "abcd");
    EXPECT_STREQ(str_copy_bounded(nd, "ab", 5), "ab");
    // n is the size of the whole destination, with the text already in it and the terminator. "ab"
    // and "cde" need 6: with 5 the result is "abcd", with 3 nothing is added. wstr_append_fit
    // returns 1 for a cut but keeps what fitted, while wstr_copy_fit empties its destination.
    struct Case {
        const char *dst, *src;
        int n;
        const char *bounded; /* wstr_append_bounded */
        int fit;             /* wstr_append_fit */
        const char *fitText;
    } cases[] = {
        {"ab", "cde", 10, "abcde", 0, "abcde"},
        {"ab", "cde", 6, "abcde", 0, "abcde"},
        {"ab", "cde", 5, "abcd", 1, "abcd"},
        {"ab", "cde", 3, "ab", 1, "ab"},
        {"", "", 1, "", 0, ""},
    };
    for (const Case &c : cases) {
        // Both functions change their destination, so each gets its own copy of the starting text.
        // Sixteen units cover the largest n in the table, 10.
        wchar16 a[16] = {}, b[16] = {};
        vyr_wstrcpy(a, wideOf(c.dst).c_str());
        vyr_wstrcpy(b, wideOf(c.dst).c_str());
        EXPECT_EQ(asciiOf(wstr_append_bounded(a, wideOf(c.src).c_str(), c.n)), c.bounded) << c.n;
        EXPECT_EQ(wstr_append_fit(b, wideOf(c.src).c_str(), c.n), c.fit) << c.n;
        EXPECT_EQ(asciiOf(b), c.fitText) << c.n;
    }
    // The advancing appends move the caller's pointer past the new text and return where that text
    // began: buf for the first piece, nbuf + 2 for the "z" after "xy". The test sets the
    // terminator itself once the last piece is in.
    wchar16 buf[16], *wp = buf;
    EXPECT_EQ(wstr_append_advance(&wp, u"ab"), buf);
    wstr_append_advance(&wp, u"cd");
    *wp = 0;
    EXPECT_EQ(asciiOf(buf), "abcd");
    char nbuf[16], *np = nbuf;
    str_append_advance(&np, "xy");
    EXPECT_EQ(str_append_advance(&np, "z"), nbuf + 2);
    *np = 0;
    EXPECT_STREQ(nbuf, "xyz");
}

TEST(TextHelpers, ContainsDotsAndAbbreviation)
{
    // A match that is still running when the first text ends counts as found: "abcdef" holds "ef",
    // so "efg" gives 1, and "fz" gives 1 through the final 'f'. An empty second text is found in
    // "abc" but not in an empty first text.
    struct Case {
        const char *p, *q;
        int r;
    } contains[] = {
        {"abcdef", "cd", 1}, {"abcdef", "ef", 1}, {"abcdef", "efg", 1}, {"abcdef", "fz", 1}, {"abcdef", "xy", 0},
        {"abc", "", 1},      {"", "", 0},         {"", "a", 0},         {"ab", "ba", 1},     {"ab", "ca", 0},
    };
    for (const Case &c : contains)
        EXPECT_EQ(wstr_contains(wideOf(c.p).c_str(), wideOf(c.q).c_str()), c.r) << c.p << " / " << c.q;

    // The dots overwrite the last three characters, so the length never changes and no extra room
    // is needed. A text shorter than three becomes dots throughout: "ab" gives "..".
    struct Dots {
        const char *in, *out;
    } dots[] = {{"abcdef", "abc..."}, {"ab", ".."}, {"", ""}};
    for (const Dots &d : dots) {
        std::u16string s = wideOf(d.in);
        EXPECT_EQ(asciiOf(wstr_dots_end(s.data())), d.out);
    }
    EXPECT_EQ(wstr_dots_end(nullptr), nullptr);

    // n counts the terminator, and a text that fits is kept as it is. Otherwise the end of the
    // text is kept behind three dots: ten characters with n 10 leave nine places, "..." and the
    // last six. Below n 5 there is room for dots alone, and n 1 leaves an empty text.
    struct Abbr {
        const char *src;
        int n;
        const char *out;
    } abbr[] = {
        {"abcdefghijklmnopqrst", 10, "...opqrst"},
        {"abcdefghi", 10, "abcdefghi"},
        {"abcdefghij", 10, "...efghij"},
        {"abcdef", 3, ".."},
        {"abcdef", 4, "..."},
        {"abcdef", 5, "...f"},
        {"abcdef", 1, ""},
    };
    for (const Abbr &a : abbr) {
        wchar16 out[32];
        EXPECT_EQ(asciiOf(wstr_abbreviate(wideOf(a.src).c_str(), out, a.n)), a.out) << a.src << " " << a.n;
    }
}

TEST(TextHelpers, IntListStopsBeforeTheLimit)
{
    // The function receives no size, so the buffer must have INT_LIST_CAPACITY units. An absent
    // list returns 0 and still leaves an empty, terminated text.
    wchar16 out[INT_LIST_CAPACITY];
    int *list = nullptr;
    EXPECT_EQ(wstr_format_int_list(out, list), 0);
    EXPECT_EQ(asciiOf(out), "");
    int three[] = {1, -2, 3};
    xar_alloc_or_append(&list, 3, sizeof(int), 4, three);
    EXPECT_EQ(wstr_format_int_list(out, list), 1);
    EXPECT_EQ(asciiOf(out), "1, -2, 3");
    // The entries are plain integers that own nothing, so xar_free is enough. The string lists
    // need xar_free_ptrs, which releases the strings as well.
    xar_free(&list);

    /* 1000000000 and then ", 1000000000" (12 units) each: 10 + 12 * 13 = 166 fits, the next
    ** one (178) does not. */
    std::vector<int> many(20, 1000000000);
    xar_alloc_or_append(&list, (int)many.size(), sizeof(int), 4, many.data());
    EXPECT_EQ(wstr_format_int_list(out, list), 1);
    std::string text = asciiOf(out);
    // 166 units are 14 of the 20 numbers, and the closing ", ..." adds 5, giving 171. The function
    // returns 1 for a shortened list too, so the return value does not tell a caller that numbers
    // are missing.
    EXPECT_EQ(text.size(), 166u + 5u);
    EXPECT_EQ(text.substr(text.size() - 5), ", ...");
    xar_free(&list);
}

TEST(TextHelpers, MessageFormatArguments)
{
    // The digit after '%' names an argument slot and the letter gives its kind. The count is the
    // highest slot plus one: "%1s" and "%3d" give 4, with slots 0 and 2 as gaps. "%C", "%Q" and
    // "%%" take no slot. A missing digit or letter, an unknown letter or a lone '%' at the end
    // gives -30.
    struct Case {
        const char *format;
        int result, count;
        // A 0 here stands for a slot below the count whose kind the scan must leave alone, as with
        // "%1q" in the second case.
        int kinds[MSG_FORMAT_MAX_ARGS];
    } cases[] = {
        {"File %1s has %3d lines", 0, 4, {0, 4, 0, 1}},
        {"%C%0w %% %Q %2e %1q", 0, 3, {3, 0, 2}},
        {"%9f", 0, 10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
        {"no arguments", 0, 0, {}},
        {"%0S%1W%2g", 0, 3, {4, 3, 2}},
        {"%s", -30, -1, {}},
        {"%1", -30, -1, {}},
        {"%1x", -30, -1, {}},
        {"tail %", -30, -1, {}},
    };
    for (const Case &c : cases) {
        msg_format_args table;
        // 7 is none of the kinds expected in the table, so a slot the scan did not write can be
        // told from one it set or cleared.
        for (auto &a : table.args)
            a = {7, 7};
        table.count = -1;
        EXPECT_EQ(msg_format_scan_args(c.format, &table), c.result) << c.format;
        // After a failed scan the contents of the table are left unchecked; a caller should look
        // at the result first.
        if (c.result != 0)
            continue;
        EXPECT_EQ(table.count, c.count) << c.format;
        // Three outcomes are told apart: slots from the count upwards are cleared to 0, named
        // slots have their kind, and gaps in between keep the 7 put there beforehand.
        for (int i = 0; i < MSG_FORMAT_MAX_ARGS; i++) {
            if (i >= c.count)
                EXPECT_EQ(table.args[i].kind, 0) << c.format << " " << i;
            else if (c.kinds[i])
                EXPECT_EQ(table.args[i].kind, c.kinds[i]) << c.format << " " << i;
            else
                EXPECT_EQ(table.args[i].kind, 7) << c.format << " untouched " << i;
        }
    }
}

TEST(TextHelpers, StatusCodesAndNoop)
{
    // Three codes have a translation of their own. The others tried here become -1, and that
    // includes 0, so a zero status is not passed through as success.
    const int pairs[][2] = {{4, -4}, {9, -24}, {105, -5}, {0, -1}, {1, -1}, {-3, -1}};
    for (auto &p : pairs) {
        // No expected value is 0, so a call that stored nothing would fail the check.
        int r = 0;
        status_to_error_code(p[0], &r);
        EXPECT_EQ(r, p[1]) << p[0];
    }
    unsigned code = 0x3042;
    EXPECT_EQ(wchar_convert_noop(&code), 1);
    EXPECT_EQ(code, 0x3042u);
}

TEST(StringLists, InsertFindSortAndCopy)
{
    // Position -1 appends and 0 puts the text in front. Position 9 lies outside the list and
    // leaves it unchanged, so three entries remain.
    char **list = nullptr;
    string_xarray_insert(&list, -1, "pear");
    string_xarray_insert(&list, 0, "apple");
    string_xarray_insert(&list, -1, "fig");
    string_xarray_insert(&list, 9, "outside"); /* reported, not inserted */
    EXPECT_EQ(narrowList(list), (Strings{"apple", "pear", "fig"}));
    EXPECT_EQ(string_xarray_find(list, "fig"), 2);
    EXPECT_EQ(string_xarray_find(list, "Fig"), -1);
    // The plain-array search looks at the given number of entries, here 2, and "fig" stands at
    // index 2, just beyond them.
    EXPECT_EQ(string_array_find(list, 2, "fig"), -1);
    char **copy = string_xarray_dup(list);
    string_xarray_sort(copy);
    EXPECT_EQ(narrowList(copy), (Strings{"apple", "fig", "pear"}));
    // Both entries read "apple", so different pointers prove that the copy has strings of its own.
    // That is why both lists are released with their strings at the end.
    EXPECT_NE(copy[0], list[0]);
    // The sorted search needs a list in string_xarray_sort order. When the text is missing, the
    // index is the place where it would go: "grape" belongs between "fig" at 1 and "pear", so 2.
    // An absent list gives 0.
    int at = -1;
    EXPECT_EQ(string_xarray_sorted_find(copy, "fig", &at), 1);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(string_xarray_sorted_find(copy, "grape", &at), 0);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(string_xarray_sorted_find(nullptr, "grape", &at), 0);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(string_xarray_sorted_add(&copy, "grape"), 1);
    EXPECT_EQ(string_xarray_sorted_add(&copy, "fig"), 0);
    EXPECT_EQ(narrowList(copy), (Strings{"apple", "fig", "grape", "pear"}));

    wchar16 **wide = nullptr;
    string_xarray_to_wide(copy, &wide);
    EXPECT_EQ(wideList(wide), (Strings{"apple", "fig", "grape", "pear"}));
    string_xarray_to_wide(list, &wide); /* emptied and refilled */
    EXPECT_EQ(wideList(wide), (Strings{"apple", "pear", "fig"}));
    xar_free_ptrs(&list);
    xar_free_ptrs(&copy);
    xar_free_ptrs(&wide);
}

TEST(StringLists, AbsentListsAreEmpty)
{
    // Starts before the calls, so that any complaint about a null list would show up in the
    // capture. Absent lists are ordinary input and must be passed over silently.
    coretest::TraceCapture capture;
    EXPECT_EQ(string_xarray_dup(nullptr), nullptr);
    EXPECT_EQ(wstring_xarray_dup(nullptr), nullptr);
    EXPECT_EQ(string_xarray_find(nullptr, "a"), -1);
    EXPECT_EQ(wstring_xarray_find(nullptr, u"a"), -1);
    EXPECT_EQ(string_array_find(nullptr, 3, "a"), -1);
    string_xarray_sort(nullptr);
    wstring_xarray_sort_nocase(nullptr);
    string_xarray_print(nullptr);
    EXPECT_EQ(capture.take(), "");
    // The buffer and the index begin with values the call must replace. Joining nothing counts as
    // complete, so the result is 1, with an empty text and -1 for "no entry joined".
    char buffer[4] = "xyz";
    int index = 5;
    EXPECT_EQ(string_xarray_join(nullptr, 0, ",", 4, buffer, &index), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(index, -1);
    // Unlike the dup functions, which return null for null, the conversion creates a list with no
    // entries, and the caller has to release it.
    wchar16 **wide = nullptr;
    string_xarray_to_wide(nullptr, &wide);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(xar_count(&wide), 0);
    xar_free_ptrs(&wide);
}

TEST(StringLists, WideSortsAndSortedAdd)
{
    wchar16 **list = nullptr;
    for (const char16_t *s : {u"beta", u"Alpha", u"gamma", u"alpha", u"Beta"})
        wstring_xarray_insert(&list, -1, s);
    // Copied before the first sort, so that both sorts start from the same unsorted order.
    wchar16 **nocase = wstring_xarray_dup(list);
    wstring_xarray_sort(list);
    EXPECT_EQ(wideList(list), (Strings{"Alpha", "Beta", "alpha", "beta", "gamma"}));
    wstring_xarray_sort_nocase(nocase);
    // The sort without case leaves open whether "Alpha" or "alpha" comes first, so the result is
    // lowered before it is compared.
    std::vector<std::string> folded;
    for (auto &s : wideList(nocase)) {
        for (char &c : s)
            c = (char)tolower(c);
        folded.push_back(s);
    }
    EXPECT_EQ(folded, (Strings{"alpha", "alpha", "beta", "beta", "gamma"}));
    // The sorted add compares with case: "alpha" is already there and is refused, while "Gamma"
    // differs from "gamma" and goes in after "Beta" at index 2. It needs the order of
    // wstring_xarray_sort, so it is used on list and not on nocase.
    EXPECT_EQ(wstring_xarray_sorted_add(&list, u"alpha"), 0);
    EXPECT_EQ(xar_count(&list), 5);
    EXPECT_EQ(wstring_xarray_sorted_add(&list, u"Gamma"), 1);
    int at = -1;
    EXPECT_EQ(wstring_xarray_sorted_find(list, u"Gamma", &at), 1);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(wstring_xarray_find(list, u"gamma"), 5);
    // wstr_ptr_casecmp takes the addresses of the string pointers, as a qsort comparison over list
    // entries does. Without case 'c' against 'd' decides; in wstr_compare the capital 'A' already
    // sorts below 'a'.
    const wchar16 *a = u"ABC", *b = u"abd";
    EXPECT_LT(wstr_ptr_casecmp(&a, &b), 0);
    EXPECT_LT(wstr_compare(a, b), 0);
    EXPECT_EQ(wstr_compare(u"x", u"x"), 0);

    wchar16 **empty = nullptr;
    EXPECT_EQ(wstring_xarray_sorted_add(&empty, u"first"), 1);
    EXPECT_EQ(wideList(empty), (Strings{"first"}));
    // A null text is stored as a null entry, and the copy keeps it as null. Code that walks a list
    // must be ready for such entries.
    wstring_xarray_insert(&empty, -1, nullptr);
    wchar16 **dup = wstring_xarray_dup(empty);
    EXPECT_EQ(wideList(dup), (Strings{"first", "<null>"}));
    wstring_xarray_sort(dup); /* a null string sorts first */
    EXPECT_EQ(wideList(dup), (Strings{"<null>", "first"}));
    wstring_xarray_sort_nocase(empty);
    EXPECT_EQ(wideList(empty), (Strings{"<null>", "first"}));
    xar_free_ptrs(&list);
    xar_free_ptrs(&nocase);
    xar_free_ptrs(&empty);
    xar_free_ptrs(&dup);
}

TEST(StringLists, WordsOfAText)
{
    // Runs of blanks, tabs and line feeds separate words, and they yield no empty words at the
    // ends. Both functions take narrow text.
    struct Case {
        const char *text;
        Strings words;
    } cases[] = {
        {"  alpha beta\tgamma\n", {"alpha", "beta", "gamma"}},
        {"", {}},
        {"   ", {}},
        {"one", {"one"}},
    };
    for (const Case &c : cases) {
        char **narrow = string_xarray_from_words(c.text);
        wchar16 **wide = wstring_xarray_from_words(c.text);
        EXPECT_EQ(narrowList(narrow), c.words) << c.text;
        EXPECT_EQ(wideList(wide), c.words) << c.text;
        xar_free_ptrs(&narrow);
        xar_free_ptrs(&wide);
    }
    /* A word longer than any fixed buffer, and text beyond ASCII. */
    std::string longWord(12000, 'w');
    // The source is UTF-8, so the two bytes of the e-acute must arrive as one wide unit in the
    // third word.
    std::string text = "x " + longWord + " h\xc3\xa9";
    wchar16 **wide = wstring_xarray_from_words(text.c_str());
    ASSERT_EQ(xar_count(&wide), 3);
    EXPECT_EQ(vyr_wstrlen(wide[1]), 12000);
    EXPECT_EQ(vyr_wstrcmp(wide[2], u"h\u00e9"), 0);
    xar_free_ptrs(&wide);
    EXPECT_EQ(string_xarray_from_words(nullptr), nullptr);
}

TEST(StringLists, JoinStopsBelowTheCapacity)
{
    char **list = nullptr;
    for (const char *s : {"a", "bb", "c"})
        string_xarray_insert(&list, -1, s);
    // Each entry must fit together with a following separator and the terminator, even the last
    // one. "a, bb, c" has 8 characters and 8 + 2 + 1 needs a capacity of 11; "a" alone needs 4.
    // The result is 1 when the end of the list was reached, and the index names the last entry
    // joined. Starting past the end yields an empty text and result 1.
    struct Case {
        int first, capacity;
        const char *sep;
        int result, index;
        const char *text;
    } cases[] = {
        {0, 11, ", ", 1, 2, "a, bb, c"}, {0, 10, ", ", 0, 1, "a, bb"}, {1, 11, ", ", 1, 2, "bb, c"},
        {0, 3, ", ", 0, -1, ""},         {0, 4, ", ", 0, 0, "a"},      {3, 5, ", ", 1, 2, ""},
        {0, 5, "", 1, 2, "abbc"},
    };
    for (const Case &c : cases) {
        char buffer[32];
        // Filled without any zero byte, so a missing terminator would show in the comparison.
        memset(buffer, 'x', sizeof buffer);
        int index = 99;
        EXPECT_EQ(string_xarray_join(list, c.first, c.sep, c.capacity, buffer, &index), c.result) << c.capacity;
        EXPECT_EQ(index, c.index) << c.capacity;
        EXPECT_STREQ(buffer, c.text) << c.capacity;
        EXPECT_LT(strlen(buffer), (size_t)c.capacity);
    }
    xar_free_ptrs(&list);
}

TEST(StringLists, DumpAndPrint)
{
    coretest::TraceCapture capture;
    wchar16 **wide = nullptr;
    wstring_xarray_insert(&wide, -1, u"zero");
    wstring_xarray_insert(&wide, -1, u"\u00e9in");
    wstring_xarray_print(wide);
    // With a null second argument the dump goes to the same trace as the print, hence the same two
    // lines twice in the capture.
    wstring_xarray_dump(wide, nullptr);
    EXPECT_EQ(capture.take(), "0::zero\n1::\xc3\xa9in\n0::zero\n1::\xc3\xa9in\n");
    char **narrow = nullptr;
    string_xarray_insert(&narrow, -1, "n");
    string_xarray_print(narrow);
    EXPECT_EQ(capture.take(), "0::n\n");
    xar_header_of(wide)->marker = 0; /* damaged */
    wstring_xarray_print(wide);
    EXPECT_EQ(capture.take(), "Bad xarray.\n\n");
    // The marker is put back so that the release below meets an intact list.
    xar_header_of(wide)->marker = XAR_MARKER;
    xar_free_ptrs(&wide);
    xar_free_ptrs(&narrow);
}

/* Files of lines: bytes written by hand, read through a handle of the
** portable file unit, and lists written through one and read back as bytes. */
class StringListLines : public ::testing::Test {
protected:
    // Binary mode keeps the bytes exactly as given, line ends included. The name is fixed, so each
    // call replaces the previous content.
    std::string file(const std::string &bytes)
    {
        std::string p = dir / "lines.txt";
        FILE *f = fopen(p.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return p;
    }
    // Uses EXPECT because an ASSERT cannot return a value. The caller closes the handle.
    PF_File_Ptr open(const std::string &bytes, int mode)
    {
        PF_File_Ptr h = nullptr;
        EXPECT_EQ(pfu_fopen(file(bytes).c_str(), PFU_ACC_READ, mode, 512, &h), PFU_S_SUCCESS);
        return h;
    }
    // The file is truncated on opening, so one test can call this repeatedly. It is closed before
    // it is read back, since buffered bytes may reach the file no earlier than that.
    template <typename Write> std::string written(int mode, Write write)
    {
        PF_File_Ptr h = nullptr;
        std::string p = dir / "out.txt";
        EXPECT_EQ(pfu_fopen(p.c_str(), PFU_ACC_WRITE_TRUNC, mode, 512, &h), PFU_S_SUCCESS);
        EXPECT_EQ(write(h), PFU_S_SUCCESS);
        EXPECT_EQ(pfu_fclose(&h), PFU_S_SUCCESS);
        return VyrTestDir::read(p);
    }
    VyrTestDir dir;
};

TEST_F(StringListLines, ReadingKeepsEveryLine)
{
    // A line may take 9999 bytes with its line feed: 9998 characters and a line feed pass, 9999
    // and a line feed make 10000 and fail. A last line without a line feed may use all 9999 bytes.
    const std::string line9998(9998, 'x'), line9999(9999, 'y');
    struct Case {
        const char *what;
        std::string bytes;
        int mode;
        // False means that the whole read gives null. The short "z" line in front of an overlong
        // one is not returned either.
        bool read;
        Strings lines;
    } cases[] = {
        {"empty file", "", PFU_Binary, true, {}},
        {"last line without a line feed", "a\nbb\nlast", PFU_Binary, true, {"a", "bb", "last"}},
        {"empty lines", "\n\nx\n", PFU_Binary, true, {"", "", "x"}},
        {"CR LF in text mode", "a\r\nb\r\n", PFU_Text, true, {"a", "b"}},
        {"CR LF in binary mode", "a\r\nb\r\n", PFU_Binary, true, {"a\r", "b\r"}},
        {"9999 bytes with the line feed", line9998 + "\nz", PFU_Binary, true, {line9998, "z"}},
        {"a last line of 9999 bytes", "z\n" + line9999, PFU_Binary, true, {"z", line9999}},
        {"10000 bytes with the line feed", line9999 + "\nz\n", PFU_Binary, false, {}},
        {"a last line of 10000 bytes", "z\n" + line9999 + "y", PFU_Binary, false, {}},
    };
    for (const Case &c : cases) {
        // The file is opened afresh for each width, because the first read leaves its handle at
        // the end.
        for (int wide = 0; wide < 2; wide++) {
            PF_File_Ptr h = open(c.bytes, c.mode);
            if (!wide) {
                char **list = string_xarray_read_lines(h);
                // An empty file must give a list with no entries, not null; null is reserved for a
                // failed read.
                EXPECT_EQ(list != nullptr, c.read) << c.what;
                if (list) {
                    EXPECT_EQ(narrowList(list), c.lines) << c.what;
                }
                xar_free_ptrs(&list);
            } else {
                wchar16 **list = wstring_xarray_read_lines(h);
                EXPECT_EQ(list != nullptr, c.read) << c.what;
                std::vector<std::u16string> want, got;
                // The lines in the table are ASCII, so widening byte by byte gives the expected
                // units.
                for (const std::string &l : c.lines)
                    want.push_back(std::u16string(l.begin(), l.end()));
                for (int i = 0; i < xar_count(&list); i++)
                    got.push_back(list[i]);
                if (list) {
                    EXPECT_EQ(got, want) << c.what;
                }
                xar_free_ptrs(&list);
            }
            pfu_fclose(&h);
        }
    }
    /* Bytes that are not UTF-8 pass into a narrow list, but fail a wide read
    ** rather than lose the line. */
    PF_File_Ptr h = open("a\n\xff\xfe\n", PFU_Binary);
    char **narrow = string_xarray_read_lines(h);
    EXPECT_EQ(narrowList(narrow), (Strings{"a", "\xff\xfe"}));
    xar_free_ptrs(&narrow);
    pfu_fclose(&h);
    h = open("a\n\xff\xfe\n", PFU_Binary);
    EXPECT_EQ(wstring_xarray_read_lines(h), nullptr);
    pfu_fclose(&h);
    EXPECT_EQ(string_xarray_read_lines(nullptr), nullptr);
    EXPECT_EQ(wstring_xarray_read_lines(nullptr), nullptr);
}

/* Wide lists go to the file as UTF-8, surrogate pairs as one character, and
** come back whole; text mode writes CR LF. */
TEST_F(StringListLines, WrittenListsReadBack)
{
    wchar16 **wide = nullptr;
    // Covers an empty line, characters of two and three bytes, and one above U+FFFF, which is two
    // units in memory but four bytes in the file.
    for (const wchar16 *s : {u"first", u"", u"caf\u00e9 \u65e5\u672c", u"\U0001F600 end"})
        wstring_xarray_insert(&wide, -1, s);
    char **narrow = nullptr;
    for (const char *s : {"one", "", "t\xc3\xa9xt"})
        string_xarray_insert(&narrow, -1, s);
    const std::string wideBytes = "first\n\ncaf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\n\xf0\x9f\x98\x80 end\n";
    const std::string narrowBytes = "one\n\nt\xc3\xa9xt\n";
    for (int mode : {PFU_Binary, PFU_Text}) {
        std::string crlf = mode == PFU_Text ? "\r\n" : "\n";
        // Rewrites the line feeds of the expected bytes into the line end of the mode, so one pair
        // of constants serves both rounds.
        auto lineEnds = [&](std::string text) {
            std::string out;
            for (char ch : text)
                out += ch == '\n' ? crlf : std::string(1, ch);
            return out;
        };
        std::string bytes = written(mode, [&](PF_File_Ptr h) { return wstring_xarray_write_lines(h, wide); });
        EXPECT_EQ(bytes, lineEnds(wideBytes)) << mode;
        // The bytes are put into a second file and opened in the mode they were written in, so
        // that text mode removes the CR again.
        PF_File_Ptr h = open(bytes, mode);
        wchar16 **back = wstring_xarray_read_lines(h);
        pfu_fclose(&h);
        ASSERT_EQ(xar_count(&back), xar_count(&wide)) << mode;
        for (int i = 0; i < xar_count(&wide); i++)
            EXPECT_EQ(std::u16string(back[i]), std::u16string(wide[i])) << mode << " " << i;
        xar_free_ptrs(&back);

        bytes = written(mode, [&](PF_File_Ptr h) { return string_xarray_write_lines(h, narrow); });
        EXPECT_EQ(bytes, lineEnds(narrowBytes)) << mode;
        h = open(bytes, mode);
        char **narrowBack = string_xarray_read_lines(h);
        pfu_fclose(&h);
        EXPECT_EQ(narrowList(narrowBack), narrowList(narrow)) << mode;
        xar_free_ptrs(&narrowBack);
    }
    /* Null strings give empty lines; an absent list writes nothing. */
    wchar16 *nullWide = nullptr;
    // Appended with xar_append directly, which stores the null pointer itself as an entry.
    xar_append(&wide, 1, &nullWide);
    char *nullNarrow = nullptr;
    xar_append(&narrow, 1, &nullNarrow);
    EXPECT_EQ(written(PFU_Binary, [&](PF_File_Ptr h) { return wstring_xarray_write_lines(h, wide); }),
              wideBytes + "\n");
    EXPECT_EQ(written(PFU_Binary, [&](PF_File_Ptr h) { return string_xarray_write_lines(h, narrow); }),
              narrowBytes + "\n");
    EXPECT_EQ(written(PFU_Binary, [](PF_File_Ptr h) { return string_xarray_write_lines(h, nullptr); }), "");
    xar_free_ptrs(&wide);
    xar_free_ptrs(&narrow);
}

/* A refused write is answered at once, and nothing follows it. */
TEST_F(StringListLines, WritingStopsAtTheFirstFailure)
{
    coretest::TraceCapture capture; /* the unit's reports go to the trace file */
    char **list = nullptr;
    string_xarray_insert(&list, -1, "a");
    wchar16 **wide = nullptr;
    wstring_xarray_insert(&wide, -1, u"a");
    // The handle is open for reading, so the writes must be refused with PFU_S_TRAP. A null handle
    // is a different error and is answered with PFU_S_INVALID_ARG.
    PF_File_Ptr h = open("kept\n", PFU_Binary); /* read-open only */
    EXPECT_EQ(string_xarray_write_lines(h, list), PFU_S_TRAP);
    EXPECT_EQ(wstring_xarray_write_lines(h, wide), PFU_S_TRAP);
    pfu_fclose(&h);
    // Checked after closing, so that bytes held back in a buffer would have shown up in the file
    // by now.
    EXPECT_EQ(VyrTestDir::read(dir / "lines.txt"), "kept\n");
    EXPECT_EQ(string_xarray_write_lines(nullptr, list), PFU_S_INVALID_ARG);
    EXPECT_EQ(wstring_xarray_write_lines(nullptr, wide), PFU_S_INVALID_ARG);
    xar_free_ptrs(&list);
    xar_free_ptrs(&wide);
}

} // namespace
