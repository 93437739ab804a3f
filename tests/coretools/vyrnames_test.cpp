/*
** Name checks: validity with the special-character set off, at its default
** and holding '<'; the three character checks; quotes; the symbol font.
*/
#include "coretools/vyrnames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coretools/ctwcfun/vyrwconv.h"

namespace {

// Keeps only the low byte of each unit, which is enough for the failure messages it is used in.
// The pointer must not be null.
std::string narrow(const char16_t *s)
{
    std::string n;
    for (; *s; s++)
        n += (char)*s;
    return n;
}

class NameChecks : public ::testing::Test {
protected:
    // The special set outlives a test, so it is emptied here for the next one.
    void TearDown() override { name_special_chars_clear(); }
};

TEST_F(NameChecks, ValidityUnderEachSpecialSet)
{
    // At the default set a closed "<...>" is accepted at the end of a name, even empty as in
    // "a<>", but not with nothing before it or with text after it. Once '<' is in the set it is an
    // ordinary character: "bolt<gen" passes and "bolt<gen>" fails on its '>'.
    struct Case {
        const char16_t *name;
        int off, dflt, lt; /* invalid with the set off, at "*?$", holding '<' */
    } cases[] = {
        {u"bolt_12", 0, 0, 0},   {u"-bolt", 1, 1, 1},  {u"bolt.prt", 1, 1, 1}, {u"", 0, 0, 0},
        {u"bolt<gen>", 1, 0, 1}, {u"bo*lt?", 1, 0, 1}, {u"bolt<gen", 1, 1, 0}, {u"bolt<a>b", 1, 1, 1},
        {u"<gen>", 1, 1, 1},     {u"a<b", 1, 1, 0},    {u"a>b", 1, 1, 1},      {u"$x", 1, 0, 1},
        {u"b\u00e9", 1, 1, 1},   {u"a<>", 1, 0, 1},
    };
    for (const Case &c : cases) {
        // The order matters: the default call returns 0 because the set was just cleared, and the
        // set call returns 1 because it replaces "*?$", which it copies to old.
        name_special_chars_clear();
        EXPECT_EQ(name_is_invalid(c.name), c.off) << narrow(c.name) << " off";
        EXPECT_EQ(name_special_chars_default(), 0);
        EXPECT_EQ(name_is_invalid(c.name), c.dflt) << narrow(c.name) << " default";
        wchar16 old[NAME_SPECIAL_CHARS_MAX + 1];
        EXPECT_EQ(name_special_chars_set(u"<", old), 1);
        EXPECT_EQ(std::u16string(old), u"*?$");
        EXPECT_EQ(name_is_invalid(c.name), c.lt) << narrow(c.name) << " <";
    }
    name_special_chars_default();
    // The first two names have 8 characters each and stop at 7 and 5, not at the '<' at index 4.
    // Only the closed ending gives the full length, 9.
    EXPECT_EQ(name_valid_length(u"bolt<gen"), 7);
    EXPECT_EQ(name_valid_length(u"bolt<a>b"), 5);
    EXPECT_EQ(name_valid_length(u"bolt<gen>"), 9);
    EXPECT_EQ(name_is_invalid_narrow("bo*lt"), 0);
    EXPECT_EQ(name_is_invalid_narrow(nullptr), 0);
    // A UTF-8 lead byte with nothing after it makes the name invalid, while a null name counts as
    // valid.
    EXPECT_EQ(name_is_invalid_narrow("bolt\xC3"), 1);
    /* The whole name counts, however long. */
    std::string longName(400, 'a');
    EXPECT_EQ(name_is_invalid_narrow(longName.c_str()), 0);
    EXPECT_EQ(name_is_invalid_narrow((longName + ".prt").c_str()), 1);
}

TEST_F(NameChecks, SpecialSet)
{
    EXPECT_EQ(name_is_special_char(u'*'), 0);
    name_special_chars_default();
    EXPECT_EQ(name_is_special_char(u'*'), 1);
    EXPECT_EQ(name_is_special_char(u'<'), 0);
    EXPECT_EQ(name_is_special_char(0), 0);
    std::u16string tooLong(100, u'#');
    // The 100 characters are cut to the maximum, which shows when the next call copies out the old
    // set.
    name_special_chars_set(tooLong.c_str(), nullptr);
    wchar16 old[NAME_SPECIAL_CHARS_MAX + 1];
    name_special_chars_set(u"", old);
    EXPECT_EQ(std::u16string(old).size(), (size_t)NAME_SPECIAL_CHARS_MAX);
    // The set is already empty here, so clearing it reports 0.
    EXPECT_EQ(name_special_chars_clear(), 0);
    EXPECT_EQ(name_special_chars_set(u"x", nullptr), 0);
}

TEST_F(NameChecks, CharacterChecks)
{
    // A 1 means refused. The dotted check also lets '.' and the double quote through, the spaced
    // one the blank; all three refuse a leading '-' and accept letters beyond ASCII, which
    // name_is_invalid does not.
    struct Case {
        const char16_t *name;
        int basic, dotted, spaced;
    } cases[] = {
        {u"bolt_1-a", 0, 0, 0}, {u"-bolt", 1, 1, 1}, {u"b\u00e9\u65e5", 0, 0, 0},
        {u"a.b", 1, 0, 1},      {u"a\"b", 1, 0, 1},  {u"a b", 1, 1, 0},
        {u".ab", 1, 0, 1},      {u"a$", 1, 1, 1},    {u"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(name_check_basic(c.name), c.basic) << narrow(c.name);
        EXPECT_EQ(name_check_dotted(c.name), c.dotted) << narrow(c.name);
        EXPECT_EQ(name_check_spaced(c.name), c.spaced) << narrow(c.name);
    }
    EXPECT_EQ(name_check_basic(nullptr), 0);
    // The sense is reversed here: 1 means the character may be used. '-' passes, as its position
    // is not known to this check.
    EXPECT_EQ(name_char_is_valid('a'), 1);
    EXPECT_EQ(name_char_is_valid('-'), 1);
    EXPECT_EQ(name_char_is_valid('.'), 0);
    EXPECT_EQ(name_char_is_valid(0xE9), 0);
}

TEST_F(NameChecks, StripQuotes)
{
    // Trailing white space goes only if there is a quote to strip, so "abc  " keeps its blanks.
    // The quotes need not match, and one at either end is enough.
    struct Case {
        const char16_t *text;
        const char16_t *result;
    } cases[] = {
        {u"\"abc\"  ", u"abc"}, {u"abc  ", u"abc  "}, {u"\"", u""},   {u"'abc\"", u"abc"},
        {u"'abc", u"abc"},      {u"abc'\t", u"abc"},  {u"\"\"", u""}, {u"x", u"x"},
    };
    for (const Case &c : cases) {
        wchar16 out[16];
        ASSERT_EQ(strip_quotes(c.text, out), out);
        EXPECT_EQ(std::u16string(out), c.result) << narrow(c.text);
        std::u16string inPlace(c.text);
        // Source and destination may be the same buffer.
        strip_quotes(inPlace.data(), inPlace.data());
        EXPECT_EQ(std::u16string(inPlace.c_str()), c.result);
    }
    wchar16 untouched[4] = u"zz";
    // Empty text returns null and writes nothing, not even a terminator.
    EXPECT_EQ(strip_quotes(u"", untouched), nullptr);
    EXPECT_EQ(std::u16string(untouched), u"zz");
    /* Longer than any work buffer: taken whole. */
    std::u16string longText = u"\"" + std::u16string(1000, u'q') + u"\"";
    std::u16string out(1002, u'\0');
    strip_quotes(longText.c_str(), out.data());
    EXPECT_EQ(std::u16string(out.c_str()), std::u16string(1000, u'q'));
    EXPECT_EQ(is_quote_char(u'\''), 1);
    EXPECT_EQ(is_quote_char(u'`'), 0);
}

TEST_F(NameChecks, SymbolFontAndCheckMode)
{
    // Character 1 turns the translation on and character 2 turns it off, so the first t becomes a
    // double quote and the last stays t. Both marks remain, and the result pointer is at the
    // terminator after 8 units.
    wchar16 text[] = u"a\x01tb u\x02t";
    wchar16 *end = symbol_font_translate(text);
    EXPECT_EQ(std::u16string(text), u"a\x01\"l~!\x02t");
    EXPECT_EQ(end, text + 8);
    EXPECT_EQ(name_check_mode_set(5), 0);
    EXPECT_EQ(name_check_mode_set(0), 5);
    EXPECT_EQ(name_check_mode_get(), 0);
}

/* Short ASCII names skip the converter; around that path's length limit and
** on bytes it leaves to the converter the answer is the converter's. */
TEST_F(NameChecks, NarrowShortPathMatchesConverter)
{
    name_special_chars_default();
    std::vector<std::string> names;
    // The tails push the length across the limit as well: 62 letters and "<g>" make 65. Each tail
    // is tried at both ends, since '-' and "<g>" are judged by position.
    for (size_t n : {1, 62, 63, 64, 65, 200})
        for (const char *tail : {"", "*", ".prt", "<g>", "\x01", "\xC3\xA9", " ", "-"}) {
            names.push_back(std::string(n, 'a') + tail);
            names.push_back(tail + std::string(n, 'b'));
        }
    for (const std::string &name : names) {
        VyrWideArg wide(name.c_str());
        // Text the converter cannot turn into wide characters must be reported as invalid.
        int expected = wide.Text() ? name_is_invalid(wide.Text()) : 1;
        EXPECT_EQ(name_is_invalid_narrow(name.c_str()), expected) << name.size() << " " << name.substr(0, 8);
    }
}

} // namespace
