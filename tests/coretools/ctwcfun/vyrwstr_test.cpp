/*
** The wide-string library: the table's edge cases, case folding of every
** 16-bit unit against Python, the narrow-argument variants and the number
** parsers with arguments longer than any fixed buffer.
*/
#include "coretools/ctwcfun/vyrwstr.h"
#include "tests/coretools/ctwcfun/coretools_testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"

namespace {

// Building a string from a null pointer is undefined, so null gets a visible text that can be
// compared and printed.
std::u16string u16(const wchar16 *s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

/* Every start alignment and length, each text at the very end of its block. */
TEST(WideStrings, LengthAndCopyAtEveryAlignment)
{
    for (int start = 0; start < 9; start++)
        for (int n = 0; n < 40; n++) {
            // The block ends right after the terminator, so under AddressSanitizer a scan that
            // reads ahead in larger steps is caught at any of the nine starts.
            std::unique_ptr<wchar16[]> block(new wchar16[start + n + 1]);
            wchar16 *s = block.get() + start;
            // Every third unit is 0xFF00, whose low byte is zero: a length search that looks at
            // bytes instead of whole units would stop there.
            for (int i = 0; i < n; i++)
                s[i] = (wchar16)(i % 3 ? 0x100 * i + 1 : 0xFF00);
            s[n] = 0;
            ASSERT_EQ(vyr_wstrlen(s), n) << start;
            std::unique_ptr<wchar16[]> copy(new wchar16[n + 1]);
            vyr_wstrcpy(copy.get(), s);
            ASSERT_EQ(std::u16string(copy.get()), std::u16string(s, n));
        }
}

TEST(WideStrings, CopyCompareSearch)
{
    wchar16 d[8];
    std::fill(d, d + 8, u'#');
    // A count beyond the text is filled up with zeros: two letters and three zeros, then the
    // untouched '#'.
    vyr_wstrncpy(d, u"ab", 5);
    EXPECT_EQ(std::u16string(d, 6), std::u16string(u"ab\0\0\0#", 6));
    std::fill(d, d + 8, u'#');
    vyr_wstrncpy(d, u"abcdef", 3);
    EXPECT_EQ(std::u16string(d, 4), u"abc#"); /* no terminator */
    // A count of 0 writes nothing at all, so the 'a' of the previous copy is still there.
    vyr_wstrncpy(d, u"zz", 0);
    EXPECT_EQ(d[0], u'a');

    wchar16 c[16] = u"ab";
    // The count limits what is appended, not the total, and a terminator is added after it: "ab"
    // and two units give "abcd".
    vyr_wstrncat(c, u"cdef", 2);
    EXPECT_EQ(u16(c), u"abcd");
    vyr_wstrncat(c, u"x", 0);
    vyr_wstrcat(c, u"\u00e9");
    EXPECT_EQ(u16(c), u"abcd\u00e9");

    const wchar16 *s = u"a/b/c";
    // Searching for 0 finds the terminator itself, from either end.
    EXPECT_EQ(vyr_wstrchr(s, 0), s + 5);
    EXPECT_EQ(vyr_wstrrchr(s, 0), s + 5);
    EXPECT_EQ(vyr_wstrchr(s, u'/'), s + 1);
    EXPECT_EQ(vyr_wstrrchr(s, u'/'), s + 3);
    EXPECT_EQ(vyr_wstrchr(s, u'x'), nullptr);
    EXPECT_EQ(vyr_wstrpbrk2(s, u'c', u'b'), s + 2);
    // With neither character present the result points at the terminator, not null, so callers
    // must test the unit it points to. Only a null text gives null.
    EXPECT_EQ(vyr_wstrpbrk2(s, u'x', u'y'), s + 5);
    EXPECT_EQ(vyr_wstrpbrk2(nullptr, u'x', u'y'), nullptr);

    EXPECT_EQ(vyr_wstrstr_index(u"abcbc", u"bc"), 1);
    EXPECT_EQ(vyr_wstrstr_index(u"abc", u"x"), -1);
    // An empty pattern is found at the end of the text, where strstr would report the start. The
    // replace-all case with an empty pattern shows the same rule.
    EXPECT_EQ(vyr_wstrstr_index(u"abc", u""), 3);

    /* Unsigned 16-bit differences. */
    EXPECT_EQ(vyr_wstrcmp(u"a\uffff", u"a\u0001"), 0xFFFE);
    // The shorter text ends first, so its terminator is compared with 'c': 0 - 'c'.
    EXPECT_EQ(vyr_wstrcmp(u"ab", u"abc"), -'c');
    EXPECT_EQ(vyr_wstrncmp(u"abX", u"abY", 2), 0);
    EXPECT_EQ(vyr_wstrncmp(u"a", u"b", 0), 0);
    EXPECT_EQ(vyr_wstrcmp_null(nullptr, nullptr), 0);
    // Null sorts before any text, the empty one included.
    EXPECT_EQ(vyr_wstrcmp_null(nullptr, u""), -1);
    EXPECT_EQ(vyr_wstrcmp_null(u"", nullptr), 1);

    wchar16 r[8];
    EXPECT_EQ(u16(vyr_wstr_replace_char_copy(u"a\\b\\", r, u'\\', u'/')), u"a/b/");
    // A null source returns null but still leaves an empty string in the destination, as the next
    // check shows.
    EXPECT_EQ(vyr_wstr_replace_char_copy(nullptr, r, u'a', u'b'), nullptr);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(vyr_wstr_replace_char_copy(u"a", nullptr, u'a', u'b'), nullptr);
}

TEST(WideStrings, TokenizerKeepsEmptyFields)
{
    struct Case {
        const char16_t *text;
        const char16_t *delims;
        // An empty field counts at the start and in the middle, but a delimiter at the very end
        // opens no further field, and an empty text has none.
        std::vector<std::u16string> fields;
    } cases[] = {
        {u"a,,b", u",", {u"a", u"", u"b"}},    {u"a,", u",", {u"a"}}, {u",a", u",", {u"", u"a"}},
        {u"a;b,c", u",;", {u"a", u"b", u"c"}}, {u"", u",", {}},
    };
    for (const Case &c : cases) {
        // The tokenizer needs text it may write to, hence a copy of the literal. Only the first
        // call passes it; the later ones pass null and go on from where the last one stopped.
        std::u16string buf(c.text);
        std::vector<std::u16string> got;
        for (wchar16 *f = vyr_wstrtok(buf.data(), c.delims); f; f = vyr_wstrtok(nullptr, c.delims))
            got.push_back(f);
        EXPECT_EQ(got, c.fields) << std::string(buf.begin(), buf.end());
    }
    EXPECT_EQ(vyr_wstrtok(nullptr, u","), nullptr);
}

TEST(WideStrings, ReplaceAll)
{
    struct Case {
        // Matches are taken from the left without overlap, and the output is not searched again:
        // "aaa" gives "b" for the first two and keeps the third. A result that would be too long
        // leaves the text unreplaced. In the last row 519 units hold 259 pairs and one left over,
        // which makes 260.
        std::u16string text, pat, rep, out;
    } cases[] = {
        {u"a.b.c", u".", u"::", u"a::b::c"},
        {u"abc", u"", u"!", u"abc!"}, /* the empty pattern once, at the end */
        {u"aaa", u"aa", u"b", u"ba"},
        {u"abc", u"x", u"y", u"abc"},
        {u"", u"", u"r", u"r"},
        /* 3 x 200 replacing 1 x 3 makes 601: the whole result would not fit. */
        {u"x.x.x", u"x", std::u16string(200, u'r'), u"x.x.x"},
        {std::u16string(500, u'a'), u"a", u"bb", std::u16string(500, u'a')},
        {std::u16string(259, u'a'), u"a", u"bb", std::u16string(518, u'b')},
        {std::u16string(519, u'a'), u"aa", u"a", std::u16string(260, u'a')},
    };
    for (const Case &c : cases) {
        /* Exactly the work buffer's size, so AddressSanitizer sees a write beyond. */
        std::unique_ptr<wchar16[]> out(new wchar16[VYR_REPLACE_LIMIT]);
        ASSERT_EQ(vyr_wstr_replace_all(out.get(), c.text.c_str(), c.pat.c_str(), c.rep.c_str()), out.get());
        EXPECT_EQ(u16(out.get()), c.out) << c.text.size() << " " << c.rep.size();
    }
    wchar16 buf[16] = u"a-b";
    // The replacement contains the pattern, so searching the output again would never end; source
    // and destination are also the same buffer.
    EXPECT_EQ(u16(vyr_wstr_replace_all(buf, buf, u"-", u"+-+")), u"a+-+b"); /* in place */
    // At 520 units the source itself is refused, although the result would be no longer; 519 was
    // accepted above. The destination has only eight units, so the refusal has to come before any
    // copying of the text.
    std::u16string tooLong(520, u'a');
    wchar16 out[8];
    EXPECT_EQ(vyr_wstr_replace_all(out, tooLong.c_str(), u"a", u"b"), nullptr);
    EXPECT_EQ(vyr_wstr_replace_all(out, u"a", nullptr, u"b"), nullptr);
}

TEST(WideStrings, ReplaceFirst)
{
    wchar16 out[VYR_REPLACE_LIMIT];
    // The result points at the replacement inside the destination, not at its start.
    wchar16 *at = vyr_wstr_replace_first(out, u"a.b.c", u".", u"::");
    EXPECT_EQ(u16(out), u"a::b.c");
    EXPECT_EQ(at, out + 1);
    EXPECT_EQ(vyr_wstr_replace_first(out, u"abc", u"x", u"y"), nullptr);
    // One unit and 300 make 301, which fits; one and 519 make 520, which does not. Here that gives
    // null, while replacing all falls back to the unchanged text.
    std::u16string big(300, u'a');
    EXPECT_EQ(vyr_wstr_replace_first(out, u"ab", u"b", big.c_str()), out + 1);
    std::u16string tooBig(519, u'a');
    EXPECT_EQ(vyr_wstr_replace_first(out, u"ab", u"b", tooBig.c_str()), nullptr);
}

/* Python's str.upper()/str.lower() over ASCII and the Latin-1 letter ranges;
** every other unit must stay as it is. */
TEST(WideStrings, CaseOfEveryUnitMatchesPythonInTheFoldedRanges)
{
    // The ranges leave out 215 and 247, the multiplication and division signs, which have no case.
    // They also leave out 255, whose capital lies outside Latin-1. The output is 65536 four-digit
    // codes for upper case, then as many for lower case.
    std::string map =
        testCommandOutput("python3 -c 'import sys\n"
                          "def f(c, up):\n"
                          "  if up and not (c < 128 or (224 <= c <= 254 and c != 247)): return c\n"
                          "  if not up and not (c < 128 or (192 <= c <= 222 and c != 215)): return c\n"
                          "  r = chr(c).upper() if up else chr(c).lower()\n"
                          "  return ord(r) if len(r) == 1 else c\n"
                          "for up in (1, 0): sys.stdout.write(\"\".join(\"%04x\" % f(c, up) for c in range(65536)))\n"
                          "'");
    // The offsets below rely on this length: upper case of c starts at c * 4, lower case at (65536
    // + c) * 4.
    ASSERT_EQ(map.size(), 2u * 65536 * 4) << "python3 is needed";
    for (unsigned c = 0; c < 65536; c++) {
        unsigned up = std::stoul(map.substr(c * 4, 4), nullptr, 16);
        unsigned low = std::stoul(map.substr((65536 + c) * 4, 4), nullptr, 16);
        ASSERT_EQ(vyr_towupper((wchar16)c), up) << c;
        ASSERT_EQ(vyr_towlower((wchar16)c), low) << c;
    }
    EXPECT_EQ(vyr_towupper(233), 201);
    EXPECT_EQ(vyr_towupper(247), 247);
}

TEST(WideStrings, CaseInsensitiveComparisons)
{
    EXPECT_EQ(vyr_wstrcasecmp(u"Caf\u00e9", u"CAF\u00c9"), 0);
    EXPECT_EQ(vyr_wstrcasecmp(u"abc", u"ABD"), 'C' - 'D');
    EXPECT_EQ(vyr_wstrncasecmp(u"abcX", u"ABCY", 3), 0);
    EXPECT_EQ(vyr_wstrcasecmp_null(nullptr, u"a"), -1);
    EXPECT_EQ(vyr_wstrcasecmp_null(u"a", u"A"), 0);

    struct Case {
        const char16_t *wide;
        const char *narrow;
        int sign;
    } cases[] = {
        {u"Bolt.PRT", "bolt.prt", 0},
        {u"bolt", "BOLU", -1},
        {u"Caf\u00e9/x", "CAF\xC3\x89/X", 0}, /* the rest goes through the wide comparison */
        {u"caf\u00e9", "cafe", 1},
        {u"ab", "abc", -1},
        {u"abc", "ab", 1},
        {u"", "", 0},
    };
    for (const Case &c : cases) {
        int r = vyr_wstrcasecmp_str(c.wide, c.narrow);
        // Only the sign is compared, since the size of the difference is not part of what the
        // table states.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.narrow;
    }
    EXPECT_EQ(vyr_wstrncasecmp_str(u"abcX", "ABCY", 3), 0);
    // The count is in characters, not bytes: 1 covers the whole two-byte letter, and 2 reaches the
    // X and Y that differ.
    EXPECT_EQ(vyr_wstrncasecmp_str(u"\u00e9X", "\xC3\x89Y", 1), 0);
    EXPECT_NE(vyr_wstrncasecmp_str(u"\u00e9X", "\xC3\x89Y", 2), 0);
}

TEST(WideStrings, NarrowArgumentsLongerThanAnyFixedBuffer)
{
    std::string narrow(3000, 'n');
    // The two-byte character stands last, so a conversion cut anywhere before the end makes the
    // comparison fail.
    narrow += "\xC3\xA9";
    std::u16string wide(3000, u'n');
    wide += u'\u00e9';
    EXPECT_EQ(vyr_wstrcmp_str(wide.c_str(), narrow.c_str()), 0);
    EXPECT_EQ(vyr_wstrncmp_str(wide.c_str(), narrow.c_str(), 3001), 0);
    EXPECT_EQ(vyr_wstrcasecmp_str(wide.c_str(), narrow.c_str()), 0);
    // Needed are one unit, 3001 and 2 more, and the terminator. The vector starts as zeros, so
    // setting the first unit already makes a terminated text.
    std::vector<wchar16> d(6010, 0);
    d[0] = u'>';
    vyr_wstrcat_str(d.data(), narrow.c_str());
    EXPECT_EQ(u16(d.data()), u">" + wide);
    vyr_wstrncat_str(d.data(), narrow.c_str(), 2);
    EXPECT_EQ(u16(d.data()), u">" + wide + u"nn");
    EXPECT_EQ(vyr_wstrcmp_str(u"", "\xC3"), 0); /* unconvertible text counts as empty */
    EXPECT_EQ(vyr_wstrcmp_str(u"", nullptr), 0);
}

TEST(WideStrings, NumbersParseTheNarrowForm)
{
    // The number starts after 700 units of blanks and zeros. The real parser reads 42.5e1 as 425,
    // the integer one stops at the point with 42.
    std::u16string longNumber = std::u16string(400, u' ') + std::u16string(300, u'0') + u"42.5e1z";
    EXPECT_EQ(vyr_wstrtod(longNumber.c_str()), 425.0);
    EXPECT_EQ(vyr_wstrtol(longNumber.c_str()), 42);
    EXPECT_EQ(vyr_wtoi(u" -17\u00e9"), -17);
    EXPECT_EQ(vyr_wtoi(u"\u00e917"), 0);

    wchar16 *end = nullptr;
    const wchar16 *hex = u"  0x1F\u65e5";
    EXPECT_EQ(vyr_wcstol(hex, &end, 16), 31);
    // The end pointer refers to the wide text: two blanks and the four units of 0x1F. The CJK
    // character ends the number and is not counted.
    EXPECT_EQ(end, hex + 6);
    const wchar16 *real = u"2.5e3x";
    EXPECT_EQ(vyr_wcstod(real, &end), 2500.0);
    EXPECT_EQ(end, real + 5);

    /* The Windows long: 32 bits, saturated. */
    errno = 0;
    // The value is 2 to the power 32, which plain truncation to 32 bits would turn into 0. errno
    // is cleared first because a successful call does not reset it.
    EXPECT_EQ(vyr_wcstol(u"4294967296", &end, 10), INT32_MAX);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(vyr_wstrtol(u"-2147483649"), INT32_MIN);
    EXPECT_EQ(vyr_wstrtol(u"2147483647"), INT32_MAX);

    EXPECT_TRUE(vyr_iswprint(' '));
    EXPECT_FALSE(vyr_iswprint('\n'));
    EXPECT_TRUE(vyr_iswprint(0x85));
    EXPECT_FALSE(vyr_iswgraph(' '));
    EXPECT_TRUE(vyr_iswgraph(0x3000));
}

TEST(WideStrings, CaseCopies)
{
    wchar16 d[32];
    vyr_wstr_toupper(u"caf\u00e9 \u00f7 \u00ff", d);
    // The last letter, 0xFF, stays as it is because its capital is not a Latin-1 character.
    EXPECT_EQ(u16(d), u"CAF\u00c9 \u00f7 \u00ff");
    vyr_wstr_tolower(d, d);
    EXPECT_EQ(u16(d), u"caf\u00e9 \u00f7 \u00ff");
    std::fill(d, d + 32, u'#');
    // The count is the destination's size with the terminator, so 4 leaves room for three letters.
    // The fill shows that the terminator was written by the call.
    vyr_wstrn_toupper(u"abcdef", d, 4);
    EXPECT_EQ(u16(d), u"ABC");
    vyr_wstrn_tolower(u"ABC", d, 10);
    EXPECT_EQ(u16(d), u"abc");

    // Here a digit ends a word, so the x after 2 becomes a capital; in the title form below it
    // does not, though an underscore does start a new word there.
    EXPECT_EQ(vyr_wstr_capitalize(u"hELLO wORLD2x \u00e9T\u00c9", d), 1);
    EXPECT_EQ(u16(d), u"Hello World2X \u00c9t\u00e9");
    EXPECT_EQ(vyr_wstr_to_title(u"hello_wORLD 2x", d), 0);
    EXPECT_EQ(u16(d), u"Hello_World 2x");
    wchar16 w[] = u"a bc/def-g";
    // Blank and slash start a word here, the hyphen does not. The change is made in place, so the
    // argument must be a writable array.
    EXPECT_EQ(u16(vyr_wstr_capitalize_words(w)), u"A Bc/Def-g");

    struct Case {
        const char16_t *text;
        // Null means nothing is to be changed. Text is normalized only when its letters are all of
        // one case: mixed case is taken as it stands, and so is text without letters.
        const char16_t *normal;
    } cases[] = {
        {u"HELLO WORLD/PART", u"Hello World/Part"},
        {u"hello world", u"Hello World"},
        {u"Hello world", nullptr},
        {u"123 _", nullptr},
        {u"\u00c9T\u00c9", u"\u00c9t\u00e9"},
    };
    for (const Case &c : cases) {
        wchar16 *n = vyr_wstr_normalize_case_alloc(c.text);
        EXPECT_EQ(u16(n), c.normal ? std::u16string(c.normal) : u16(nullptr));
        // The copy belongs to the caller and goes back through rlsmem; with null there is nothing
        // to release.
        if (n)
            rlsmem(n);
        std::u16string inPlace(c.text);
        vyr_wstr_normalize_case(inPlace.data());
        EXPECT_EQ(inPlace, c.normal ? c.normal : c.text);
    }
    // Both start at -1 so that a flag the scan fails to set cannot pass for a valid answer.
    int up = -1, low = -1;
    vyr_wstr_case_scan(u"12\u00e9", &up, &low);
    EXPECT_EQ(up, 0);
    EXPECT_EQ(low, 1);
}

TEST(WideStrings, TemporaryBuffersRotateThroughFour)
{
    wchar16 *first = vyr_str_to_wstr_temp("one");
    wchar16 *second = vyr_str_to_wstr_temp("two");
    // The results are dropped on purpose: these two calls only use up the third and fourth
    // buffers.
    vyr_str_to_wstr_temp("three");
    vyr_str_to_wstr_temp("four");
    EXPECT_EQ(u16(first), u"one");
    EXPECT_EQ(u16(second), u"two");
    // The fifth call comes round to the first buffer and overwrites it, so a result holds only
    // until four more conversions have been made.
    EXPECT_EQ(vyr_str_to_wstr_temp("five"), first);
    EXPECT_EQ(u16(first), u"five");
    std::string longText(5000, 'x');
    // Growing may move the buffer, so the pointer kept in second is not used after this.
    wchar16 *big = vyr_str_to_wstr_temp(longText.c_str()); /* the second buffer grows */
    EXPECT_EQ(vyr_wstrlen(big), 5000);
    EXPECT_EQ(vyr_str_to_wstr_temp("\xC3"), nullptr);
    EXPECT_EQ(vyr_str_to_wstr_temp(nullptr), nullptr);
}

} // namespace
