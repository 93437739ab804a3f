/*
 * Checks with tables how a scope text is sorted into kinds 1 to 4 and split into name and
 * location, and how a word with an optional number after a colon is read from a line. The
 * functions that return less must agree with the full ones on the same input.
 */
#include "fileaccess/pfascope.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ScopeTest, KindsAndParts)
{
    struct Case {
        const char16_t *scope;
        int kind;
        const char16_t *name, *location;
    } cases[] = {
        {nullptr, 1, u"", u""},           {u"", 1, u"", u""},
        {u"proj", 2, u"proj", u""},       {u"srv:proj", 3, u"proj", u"srv"},
        {u":proj", 3, u"proj", u""},      {u"srv:", 3, u"", u"srv"},
        {u"a:b:c", 3, u"b:c", u"a"},      {u"Linquor", 4, u"Linquor", u""},
        {u"linquor", 2, u"linquor", u""}, {u"Linquor:x", 3, u"x", u"Linquor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scope ? std::string(c.scope, c.scope + std::char_traits<char16_t>::length(c.scope)) : "null");
        // Filled beforehand, so that an absent part has to be written as empty and not merely
        // skipped.
        wchar16 name[32] = u"junk", location[32] = u"junk";
        // The first colon divides: a:b:c gives location a and name b:c. Without a colon, Linquor
        // is kind 4 but linquor in small letters is 2.
        EXPECT_EQ(parse_scope_location(c.scope, name, location), c.kind);
        EXPECT_EQ(std::u16string(name), c.name);
        EXPECT_EQ(std::u16string(location), c.location);
        EXPECT_EQ(get_scope_kind(c.scope), c.kind);
        EXPECT_EQ(parse_scope_location(c.scope, nullptr, location), c.kind);
        p_obj_scope record{};
        // The copy brings no terminator; the zeroed record supplies it.
        if (c.scope)
            std::char_traits<char16_t>::copy(record.name, c.scope, std::char_traits<char16_t>::length(c.scope));
        EXPECT_EQ(get_record_scope_kind(&record), c.kind);
    }
    EXPECT_EQ(get_record_scope_kind(nullptr), 1);
    p_obj_scope full{};
    std::char_traits<char16_t>::assign(full.name, 32, u'x'); /* no terminator */
    EXPECT_EQ(get_record_scope_kind(&full), 2);
}

TEST(ScopeTest, TaggedWords)
{
    struct Case {
        const char *text;
        int read;
        const char *word;
        int number;
    } cases[] = {
        {"VER:12 rest of line", 1, "VER", 12},
        {"  word more", 1, "word", 0},
        {"", 0, "", 0},
        {" \t ", 0, "", 0},
        {"a:b:3", 1, "a", 0},
        {"x:-7", 1, "x", -7},
        {"y:", 1, "y", 0},
        {"z:08abc", 1, "z", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char word[64] = "";
        // Starts at -1, so an expected 0 proves that the number is written even when no word is
        // read.
        int number = -1;
        EXPECT_EQ(scan_tagged_word(c.text, word, &number), c.read);
        EXPECT_EQ(number, c.number);
        if (c.read) {
            EXPECT_STREQ(word, c.word);
        }
        char only[64] = "";
        EXPECT_EQ(scan_tagged_word_only(c.text, only), c.read);
        EXPECT_STREQ(only, word);
    }
    char w[] = "abc:42:9";
    // The word is cut in place at the first colon, and the number ends at the second, giving 42.
    EXPECT_EQ(split_tagged_word(w), 42);
    EXPECT_STREQ(w, "abc");
    char plain[] = "abc";
    EXPECT_EQ(split_tagged_word(plain), 0);
    EXPECT_STREQ(plain, "abc");
}

} // namespace
