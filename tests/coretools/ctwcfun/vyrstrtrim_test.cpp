/*
** Searches, trimming and blank tests against Python's find, upper and
** rstrip over the C locale's white space; the edge cases in tables.
*/
#include "coretools/ctwcfun/vyrstrtrim.h"

#include "tests/coretools/ctwcfun/coretools_testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

TEST(StrBlanks, PaddingAndBlankTests)
{
    // The size counts the terminator: "ab" with 6 gets three blanks to reach five characters.
    // "abcde" already has five and still gives 1, while the empty and the six-character text give
    // 0 and stay unchanged.
    struct {
        const char *text;
        int size, result;
        const char *after;
    } pads[] = {{"ab", 6, 1, "ab   "}, {"", 6, 0, ""}, {"abcdef", 6, 0, "abcdef"}, {"abcde", 6, 1, "abcde"}};
    for (auto c : pads) {
        char buf[16] = {};
        strcpy(buf, c.text);
        EXPECT_EQ(c.result, str_pad_blanks(buf, c.size)) << c.text;
        EXPECT_STREQ(c.after, buf);
    }
    EXPECT_EQ(1, wstr_is_blank(nullptr));
    EXPECT_EQ(1, wstr_is_blank(u""));
    EXPECT_EQ(1, wstr_is_blank(u" \t "));
    EXPECT_EQ(0, wstr_is_blank(u" \n"));
    EXPECT_EQ(1, str_is_blank(""));
    EXPECT_EQ(1, str_is_blank(" \t\n\v\f\r"));
    EXPECT_EQ(0, str_is_blank(" x"));
    // The last argument is an inclusive index, not a length: 1 covers both blanks, 2 reaches the
    // x.
    EXPECT_EQ(1, str_is_blank_range("  x", 1));
    EXPECT_EQ(0, str_is_blank_range("  x", 2));
    EXPECT_EQ(1, str_is_blank_range("  ", 9));
    // Each match loses only its first character, and the search goes on from that place, not from
    // the start. "abab" becomes "bab", then "bb"; "aab" becomes "ab" and stays so, because the
    // search resumes at the "b".
    struct {
        const char *text, *pattern, *after;
    } removes[] = {{"a--b", "-", "ab"}, {"aab", "ab", "ab"}, {"xyz", "", "xyz"}, {"abab", "ab", "bb"}};
    for (auto c : removes) {
        char buf[16];
        strcpy(buf, c.text);
        EXPECT_EQ(nullptr, str_remove_each(buf, c.pattern));
        EXPECT_STREQ(c.after, buf) << c.text;
    }
}

TEST(StrTrim, TrimmingTable)
{
    wchar16 t[] = u"  a b  ";
    // The result points into the caller's buffer, past the leading blanks, and the trailing ones
    // are cut there, so the text must be writable.
    wchar16 *first = wstr_trim(t);
    EXPECT_EQ(t + 2, first);
    EXPECT_EQ(std::u16string(u"a b"), std::u16string(first));
    EXPECT_EQ(nullptr, wstr_trim(nullptr));

    wchar16 nl[] = u"x \r\t\n\n";
    EXPECT_EQ(nl + 3, wstr_strip_trailing_nl(nl)); /* the carriage return stays */
    const wchar16 *p = u" \t\rword";
    wstr_skip_space(&p);
    EXPECT_EQ(std::u16string(u"word"), std::u16string(p));

    // Here the text moves down to the start of the buffer, which is also the result. The two ends
    // differ: a leading carriage return goes, a trailing one stays, as the last row shows.
    struct {
        const char16_t *in, *out;
    } inPlace[] = {{u"  ab c \t\n", u"ab c"}, {u"   ", u""}, {u"", u""}, {u"x", u"x"}, {u"\r\n a\r", u"a\r"}};
    for (auto c : inPlace) {
        wchar16 buf[32];
        std::char_traits<char16_t>::copy(buf, c.in, std::char_traits<char16_t>::length(c.in) + 1);
        EXPECT_EQ(buf, wstr_trim_in_place(buf));
        EXPECT_EQ(std::u16string(c.out), std::u16string(buf));
    }
    wchar16 s[] = u"ab \r\n";
    EXPECT_EQ(0, wstr_strip_trailing(s));
    EXPECT_EQ(std::u16string(u"ab"), std::u16string(s));

    char zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(1, field_trim_trailing(zeros, 4));
    EXPECT_EQ(0, memcmp(zeros, "\0\0\0\0", 4));
    // The zero padding at the end does not stop the trim: the blanks and the tab in front of it
    // become zeros too.
    char field[8] = {'a', 'b', ' ', ' ', '\t', 0, 0, 0};
    EXPECT_EQ(1, field_trim_trailing(field, 8));
    EXPECT_EQ(0, memcmp(field, "ab\0\0\0\0\0\0", 8));
    EXPECT_EQ(0, field_trim_trailing(field, 0));

    char lead[6] = {' ', ' ', 'a', 'b', 'c', 'd'}; /* a field, not terminated */
    // The four letters move down over the two blanks and a zero follows them. The comparison
    // covers five bytes, so the sixth is left open.
    EXPECT_EQ(1, field_trim_leading(lead, 6));
    EXPECT_EQ(0, memcmp(lead, "abcd\0", 5));
    char noLead[] = "ab";
    EXPECT_EQ(0, field_trim_leading(noLead, 2));
    EXPECT_EQ(0, field_trim_leading(lead, 0));
    char allWhite[3] = {' ', ' ', ' '};
    EXPECT_EQ(1, field_trim_leading(allWhite, 3));
    EXPECT_EQ(0, allWhite[0]);

    char out[16];
    const char *src = "a\x01\tb\x7f";
    // The result is the end of the source, not of the output. The tab is kept although it is a
    // control character; 0x01 and 0x7F are dropped.
    EXPECT_EQ(src + 5, str_keep_printable(src, out));
    EXPECT_STREQ("a\tb", out);
}

TEST(StrSearch, SearchTable)
{
    // The wide search tells an empty pattern (-1) from a missing one (-2). The narrow one finds an
    // empty pattern at 0, but gives -1 for an empty text whatever the pattern.
    EXPECT_EQ(-1, wstr_find(u"abc", u""));
    EXPECT_EQ(-2, wstr_find(u"abc", u"x"));
    EXPECT_EQ(1, wstr_find(u"abcbc", u"bc"));
    EXPECT_EQ(0, str_find("abc", ""));
    EXPECT_EQ(-1, str_find("", ""));
    EXPECT_EQ(-1, str_find(nullptr, "a"));

    const char *names[] = {"one", nullptr, "Two", "two"};
    // A last argument of 1 asks for exact case, 0 ignores it and so stops earlier, at "Two". Null
    // entries are passed over.
    EXPECT_EQ(3, str_array_find(names, 4, "two", 1));
    EXPECT_EQ(2, str_array_find(names, 4, "two", 0));
    EXPECT_EQ(-1, str_array_find(names, 4, "three", 0));
    const char *values[] = {"1", "x", "3", "2"};
    // Name and value must match at the same index: "Two" exactly is entry 2, whose value is "3",
    // so the next call fails.
    EXPECT_EQ(3, str_array_find_pair(names, values, "two", "2", 4, 1));
    EXPECT_EQ(-1, str_array_find_pair(names, values, "Two", "2", 4, 1));
    EXPECT_EQ(2, str_array_find_pair(names, values, "TWO", "3", 4, 0));

    const wchar16 *w[] = {u"Alpha", nullptr, u"beta", u"ALPHA", u"gamma"};
    EXPECT_EQ(3, wstr_array_find(w, 5, u"ALPHA", 1));
    EXPECT_EQ(0, wstr_array_find(w, 5, u"ALPHA", 0));
    EXPECT_EQ(-1, wstr_array_find(w, 5, nullptr, 0));
    EXPECT_EQ(3, wstr_array_find_range(w, 1, 4, u"alpha", 0));
    EXPECT_EQ(-1, wstr_array_find_range(w, 3, 2, u"ALPHA", 1));
    EXPECT_EQ(2, wstr_array_find_containing(w, 5, 0, u"ET", 0));
    EXPECT_EQ(-1, wstr_array_find_containing(w, 5, 0, u"ET", 1));
    // The third argument is the start index: from 1 the search passes "Alpha" and finds "ALPHA". A
    // start outside 0 to 4 finds nothing.
    EXPECT_EQ(3, wstr_array_find_containing(w, 5, 1, u"lph", 0));
    EXPECT_EQ(-1, wstr_array_find_containing(w, 5, -1, u"a", 0));
    EXPECT_EQ(-1, wstr_array_find_containing(w, 5, 5, u"a", 0));
    // The match begins at character 2000, so a search that folded only a shorter, fixed part of
    // the entry would miss it.
    std::u16string longEntry(2000, u'q');
    longEntry += u"needle";
    const wchar16 *longs[] = {longEntry.c_str()};
    EXPECT_EQ(0, wstr_array_find_containing(longs, 1, 0, u"NEEDLE", 0));

    const wchar16 *x[] = {u"a", u"b", nullptr}, *y[] = {u"a", u"c", nullptr};
    EXPECT_GT(0, wstr_array_compare(x, y, 3));
    EXPECT_EQ(0, wstr_array_compare(x, y, 1));
}

TEST(StrCompare, CaseBlindAndPointerComparator)
{
    EXPECT_EQ(0, str_compare_nocase("abc", "ABC"));
    EXPECT_GT(str_compare_nocase("ab_", "abc"), 0); /* "_" (0x5F) after "C", not before "c" */
    // These are the Latin-1 codes of one accented letter in both cases: folding stops at the ASCII
    // letters.
    EXPECT_NE(0, str_compare_nocase("\xe9", "\xc9"));
    EXPECT_LT(str_compare_nocase("ab", "abc"), 0);
    EXPECT_EQ(0, str_compare_nocase_n("abX", "ABy", 2));
    EXPECT_NE(0, str_compare_nocase_n("abX", "ABy", 0));
    const char *texts[] = {"b", nullptr, "a"};
    // qsort passes pointers to the elements, so the comparator gets the address of each char
    // pointer, and it must order null entries first.
    qsort(texts, 3, sizeof(char *), str_ptr_compare);
    EXPECT_EQ(nullptr, texts[0]);
    EXPECT_STREQ("a", texts[1]);
    EXPECT_STREQ("b", texts[2]);
}

/* Random texts over a small alphabet with the C locale's white space. */
TEST(StrSearch, AgainstPythonFindUpperAndRstrip)
{
    std::mt19937 rng(17);
    const char alphabet[] = "abAB _\t\n\v\f\r";
    // The maximum is exclusive: texts have up to 11 characters, patterns up to 2 and may be empty.
    auto word = [&](int max) {
        std::string s;
        for (int n = (int)(rng() % (unsigned)max); n > 0; --n)
            s += alphabet[rng() % (sizeof alphabet - 1)];
        return s;
    };
    std::vector<std::string> inputs, ours;
    for (int i = 0; i < 400; ++i) {
        std::string text = word(12), pattern = word(3);
        // str_find gives -1 for an empty text and an empty pattern where Python's find gives 0, so
        // empty texts are kept out.
        if (text.empty())
            text = "a";
        std::u16string wide(text.begin(), text.end()), trimmed = wide;
        // The strip writes a terminator but cannot change the string's size(), hence the length is
        // counted from c_str() below.
        wstr_strip_trailing(trimmed.data());
        // Hex keeps the newlines and blanks of the texts from breaking the line and field
        // structure the script reads.
        inputs.push_back(testHex(text) + " " + testHex(pattern));
        ours.push_back(std::to_string(str_find(text.c_str(), pattern.c_str())) + " " +
                       std::to_string(str_find_nocase(text.c_str(), pattern.c_str())) + " " +
                       std::to_string(str_is_blank(text.c_str())) + " " +
                       std::to_string(std::char_traits<char16_t>::length(trimmed.c_str())));
    }
    // An empty pattern leaves a single field on its line, and the added [''] supplies the second.
    const char *script = R"(import sys
ws = ' \t\n\v\f\r'
for line in open(sys.argv[1]):
    t, p = [bytes.fromhex(h).decode() for h in (line.split() + [''])[:2]]
    print(t.find(p), t.upper().find(p.upper()), int(t.strip(ws) == ''), len(t.rstrip(ws)))
)";
    coretest::expectPythonAgrees(script, inputs, ours);
}

} // namespace
