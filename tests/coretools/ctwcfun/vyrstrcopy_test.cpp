/*
** Copies from the core's allocators, fields against Python's str.split, the
** separator and quote helpers and the memory helpers.
*/
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "tests/coretools/ctwcfun/coretools_testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"

namespace {

// Checks string copies, splits, replacements and the memory helpers against fixed results, and the
// field splitter against Python. Blocks taken from the memory manager are mostly handed to a small
// scope guard, which releases them when the test or loop pass ends; zone copies go with their zone
// instead. A null result is turned into a marker text before comparing, so that a refused copy
// cannot pass for an empty one. The default tail mode is kept between calls, so the test that
// changes it sets it back.
std::u16string u16(const wchar16 *s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

/* Releases a getmem block at the end of the scope. */
struct Block {
    void *p;
    ~Block()
    {
        // Bounded copies may rightly return null, so the guard accepts it.
        if (p)
            rlsmem(p);
    }
};

TEST(StringCopies, CopiesAndNullForNull)
{
    char *s = vyr_strdup("bolt");
    Block b1{s};
    EXPECT_STREQ(s, "bolt");
    wchar16 *w = vyr_wstrdup(u"b\u00e9");
    Block b2{w};
    EXPECT_EQ(u16(w), u"b\u00e9");
    // Upper-casing goes beyond ASCII: the two bytes C3 A9, é, become C3 89, É.
    char *up = vyr_strdup_upper("caf\xC3\xA9");
    Block b3{up};
    EXPECT_STREQ(up, "CAF\xC3\x89");
    wchar16 *wup = vyr_wstrdup_upper(u"caf\u00e9");
    Block b4{wup};
    EXPECT_EQ(u16(wup), u"CAF\u00c9");

    EXPECT_EQ(vyr_strdup(nullptr), nullptr);
    EXPECT_EQ(vyr_wstrdup(nullptr), nullptr);
    EXPECT_EQ(vyr_strdup_upper(nullptr), nullptr);
    EXPECT_EQ(vyr_str_to_new_wstr(nullptr), nullptr);
    EXPECT_EQ(vyr_wstr_to_new_str(nullptr), nullptr);
    EXPECT_EQ(vyr_strdup_mgr(shared_memmgr(), nullptr), nullptr);
    EXPECT_EQ(vyr_strdup_zone(nullptr, nullptr), nullptr);

    char *m = vyr_strdup_mgr(shared_memmgr(), "mgr");
    Block b5{m};
    EXPECT_STREQ(m, "mgr");
    // Strings made in the zone have no guard: free_zone releases them together, so they are
    // compared before it runs.
    zone_rec *zone = alloc_zone(shared_memmgr(), 4096, 0);
    EXPECT_STREQ(vyr_strdup_zone(zone, "zone"), "zone");
    EXPECT_EQ(u16(vyr_wstrdup_zone(zone, u"z")), u"z");
    EXPECT_EQ(u16(vyr_str_to_new_wstr_zone(zone, "\xE6\x97\xA5")), u"\u65e5");
    // E6 opens a three-byte character, and with no bytes after it the text cannot be converted.
    EXPECT_EQ(vyr_str_to_new_wstr_zone(zone, "\xE6"), nullptr);
    free_zone(zone);
}

TEST(StringCopies, BoundedCopiesKeepTheLastUnitForTheTerminator)
{
    // The size n includes the terminator: "abc" needs 4, 3 leaves "ab", and 1 leaves an empty
    // string. Zero or a negative size gives null, not an empty copy.
    struct Case {
        const char *text;
        int n;
        const char *copy;
    } cases[] = {{"abc", 5, "abc"}, {"abc", 4, "abc"},   {"abc", 3, "ab"},
                 {"abc", 1, ""},    {"abc", 0, nullptr}, {"abc", -2, nullptr}};
    for (const Case &c : cases) {
        char *n = vyr_strndup(c.text, c.n);
        Block b{n};
        EXPECT_EQ(n ? std::string(n) : "<null>", c.copy ? c.copy : "<null>") << c.n;
        std::u16string wide(c.text, c.text + strlen(c.text));
        wchar16 *w = vyr_wstrndup(wide.c_str(), c.n);
        Block bw{w};
        EXPECT_EQ(w ? std::string(w, w + std::char_traits<char16_t>::length(w)) : "<null>", c.copy ? c.copy : "<null>")
            << c.n;
    }
}

TEST(StringCopies, ConvertedCopies)
{
    // Four UTF-8 bytes become a surrogate pair, and the copy below must join the pair into the
    // same four bytes again.
    wchar16 *w = vyr_str_to_new_wstr("\xF0\x9F\x98\x80/x");
    Block b1{w};
    EXPECT_EQ(u16(w), u"\U0001F600/x");
    char *n = vyr_wstr_to_new_str(w);
    Block b2{n};
    EXPECT_STREQ(n, "\xF0\x9F\x98\x80/x");
    EXPECT_EQ(vyr_str_to_new_wstr("\xC3("), nullptr); /* released, not leaked */
    // A low surrogate without its high half has no UTF-8 form, so the conversion gives null.
    EXPECT_EQ(vyr_wstr_to_new_str(u"\xDC00"), nullptr);
    wchar16 *m = vyr_str_to_new_wstr_mgr(shared_memmgr(), "mgr");
    Block b3{m};
    EXPECT_EQ(u16(m), u"mgr");
    EXPECT_EQ(vyr_str_to_new_wstr_mgr(shared_memmgr(), "\xFF"), nullptr);
}

TEST(StringCopies, ReplaceAndAppendBlocks)
{
    wchar16 *var = nullptr;
    EXPECT_EQ(u16(vyr_wstr_replace_alloc(&var, u"one")), u"one");
    EXPECT_EQ(u16(vyr_wstr_append_alloc(&var, u"+two")), u"one+two");
    EXPECT_EQ(vyr_wstr_append_alloc(&var, nullptr), nullptr);
    // Replacing with null also leaves the variable null, so the next append starts a new block and
    // nothing is left to release here.
    EXPECT_EQ(vyr_wstr_replace_alloc(&var, nullptr), nullptr);
    EXPECT_EQ(var, nullptr);
    EXPECT_EQ(vyr_wstr_replace_alloc(nullptr, u"x"), nullptr);
    EXPECT_EQ(u16(vyr_wstr_append_alloc(&var, u"x")), u"x");
    rlsmem(var);

    char *n = nullptr;
    EXPECT_STREQ(vyr_str_append_alloc(&n, "a"), "a");
    EXPECT_STREQ(vyr_str_append_alloc(&n, "bc"), "abc");
    rlsmem(n);
    EXPECT_EQ(vyr_str_append_alloc(nullptr, "a"), nullptr);
}

/* Python's str.split after dropping one trailing separator. */
TEST(StringCopies, FieldsMatchPythonSplit)
{
    std::vector<std::string> texts = {"",   "a",    "a,b",  "a,b,",       "a,b,,",       ",a",         ",",
                                      ",,", "a,,b", ",,a,", "\xC3\xA9,x", "abc,def,ghi", "a,b,c,d,e,f"};
    std::vector<std::string> hex;
    for (const std::string &t : texts)
        hex.push_back(testHex(t));
    // Python sees the text without its last comma: "a,b,," becomes "a,b," and prints as "a|b|",
    // three fields with the last one empty.
    std::vector<std::string> py = coretest::pythonPerLine(
        hex, "  s=b.decode()\n  s=s[:-1] if s.endswith(\",\") else s\n  print(\"|\".join(s.split(\",\")))\n");
    ASSERT_EQ(py.size(), texts.size()) << "python3 is needed";
    for (size_t i = 0; i < texts.size(); i++) {
        std::string expected = py[i];
        char **fields = nullptr;
        int n = vyr_str_split(texts[i].c_str(), ',', &fields);
        // The counting function must agree with the splitter, which returns the number of fields
        // it stored.
        EXPECT_EQ(n, vyr_str_count_fields(texts[i].c_str(), ','));
        std::string joined;
        for (int k = 0; k < n; k++)
            joined.append(k ? "|" : "") += fields[k];
        EXPECT_EQ(joined, expected) << texts[i];
        // Takes the address of the variable so that it can clear it, as the next check expects.
        vyr_str_split_free(&fields);
        EXPECT_EQ(fields, nullptr);

        // Widens byte by byte, so é becomes two meaningless units. That does no harm, because only
        // field counts are compared and the commas are unchanged.
        std::u16string wide(texts[i].begin(), texts[i].end());
        wchar16 **wf = nullptr;
        int wn = vyr_wstr_split(wide.c_str(), u',', &wf);
        EXPECT_EQ(wn, n) << texts[i];
        EXPECT_EQ(vyr_wstr_count_fields(wide.c_str(), u','), n);
        vyr_wstr_split_free(&wf);
    }
    // Starts as a non-null value to show that the call itself stores null when there is no text.
    char **none = (char **)1;
    EXPECT_EQ(vyr_str_split(nullptr, ',', &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(vyr_str_count_fields(nullptr, ','), 0);
}

TEST(StringCopies, SplitTailAndUnquote)
{
    // Modes 0 and 1 cut at the last bar: "a|b|c" gives "a|b" under 0 and "c" under 1. With no bar,
    // mode 1 gives the whole text and mode 2 null. In mode 1 a tail that starts with a quote,
    // after any spaces, ends at the closing quote, or at the end of the text if there is none.
    struct Case {
        const char16_t *text;
        int mode;
        const char16_t *result;
    } cases[] = {
        {u"head|  tail", 1, u"tail"},
        {u"a|b|c", 1, u"c"},
        {u"a\\|b", 1, u"a|b"},   /* the escaped bar is text */
        {u"a\\xb", 1, u"a\\xb"}, /* other escapes stay */
        {u"nobar", 1, u"nobar"},
        {u"nobar", 2, nullptr},
        {u"head|tail", 2, u"tail"},
        {u"head|tail", 0, u"head"},
        {u"a|b|c", 0, u"a|b"},
        {u"a\\|b|c", 3, u"a\\|b|c"},
        {u"h|  'it\\'s' rest", 1, u"it's"},
        {u"h|'a\\b", 1, u"a\\b"},
        {u"a\\|b|c", 7, u"a|b|c"},
    };
    for (const Case &c : cases) {
        wchar16 *r = vyr_wstr_split_tail(c.text, c.mode);
        EXPECT_EQ(u16(r), c.result ? std::u16string(c.result) : u16(nullptr))
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " " << c.mode;
        if (r)
            rlsmem(r);
    }
    EXPECT_EQ(vyr_wstr_split_tail(nullptr, 1), nullptr);
    EXPECT_EQ(get_wstr_tail_mode(), 1);
    wchar16 *d = vyr_wstr_split_tail_default(u"x|y");
    EXPECT_EQ(u16(d), u"y");
    rlsmem(d);
    // The mode lasts beyond this call: the same "x|y" now gives its head, and the line after the
    // last release restores 1 for later tests.
    set_wstr_tail_mode(0);
    d = vyr_wstr_split_tail_default(u"x|y");
    EXPECT_EQ(u16(d), u"x");
    rlsmem(d);
    set_wstr_tail_mode(1);

    wchar16 q[] = u"  plain";
    EXPECT_EQ(u16(vyr_wstr_unquote(q)), u"  plain");
    wchar16 b[] = u"a|b\\|c";
    // Works in the caller's array, so this must not be a literal. The escaped bar loses its
    // backslash in place, and the result points behind the first bar.
    EXPECT_EQ(u16(vyr_wstr_unescape_bar(b)), u"b|c");
    EXPECT_EQ(u16(b), u"a|b|c");
}

TEST(StringCopies, MemoryHelpers)
{
    std::vector<unsigned char> big(200000, 0);
    // Leaves out the first and last byte, which must stay 0 to show that the fill keeps within its
    // range.
    vyr_memset(big.data() + 1, big.size() - 2, 0xAB);
    EXPECT_EQ(big.front(), 0);
    EXPECT_EQ(big.back(), 0);
    EXPECT_EQ(std::count(big.begin(), big.end(), 0xAB), (long)big.size() - 2);

    struct Rec {
        int a;
        char pad[9];
    };
    Rec recs[5];
    for (int i = 0; i < 5; i++)
        recs[i].a = i;
    // With an odd count the middle record stays where it is: 0 1 2 3 4 becomes 4 3 2 1 0.
    EXPECT_EQ(vyr_reverse_elements(recs, 5, sizeof(Rec)), 1);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(recs[i].a, 4 - i);
    // Reverses only the first four of 4 3 2 1 0, giving 1 2 3 4 and leaving the fifth record
    // alone.
    EXPECT_EQ(vyr_reverse_elements(recs, 4, sizeof(Rec)), 1);
    EXPECT_EQ(recs[0].a, 1);
    EXPECT_EQ(recs[3].a, 4);
    // A null array or a single element leaves nothing to swap, and both still return 1.
    EXPECT_EQ(vyr_reverse_elements(nullptr, 5, 4), 1);
    EXPECT_EQ(vyr_reverse_elements(recs, 1, sizeof(Rec)), 1);
    EXPECT_EQ(recs[0].a, 1);

    // Values as small as 1e-30 count as zero, so 1e-30 equals -1e-30, while 1e-29 differs from 0.
    // Larger values are compared by their relative difference: a part in 1e13 is equal and a part
    // in 1e11 is not. The last pair is about 2.5e8 apart, yet equal at that size.
    struct Case {
        double a, b;
        int equal;
    } cases[] = {{0, 1e-31, 1},
                 {1e-30, -1e-30, 1},
                 {0, 1e-29, 0},
                 {1e-29, 0, 0},
                 {1.0, 1.0 + 1e-13, 1},
                 {1.0, 1.0 + 1e-11, 0},
                 {-5e20, -5e20 * (1 + 5e-13), 1}};
    for (const Case &c : cases)
        EXPECT_EQ(vyr_double_equal(c.a, c.b), c.equal) << c.a << " " << c.b;
}

} // namespace
