// File-name composing helpers: the family-instance form, model file names,
// the structure-character test and the split at the last dot.
#include <gtest/gtest.h>
#include <string>

#include "fileaccess/pfafname.h"

namespace {

TEST(FileNames, ComposingInstanceAndModelNames)
{
    wchar16 out[260];
    struct {
        const char16_t *instance, *generic;
        const char16_t *expected;
    } inst[] = {{u"a", u"a", u"a"}, {u"a", u"b", u"a<b>"}, {u"", u"b", u"b"}, {u"a", u"", u"a"}, {nullptr, u"b", u"b"}};
    for (auto &c : inst) {
        EXPECT_EQ(build_inst_name(c.instance, c.generic, out), 0);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    EXPECT_EQ(build_inst_name(u"a", u"b", nullptr), FNAME_NO_ARG);
    EXPECT_EQ(build_inst_file_name(u"bolt", u"base_bolt", 2, out), 0);
    EXPECT_EQ(std::u16string(out), u"bolt<base_bolt>.prt");
    EXPECT_EQ(build_inst_file_name(u"bolt", nullptr, -1, out), 0);
    EXPECT_EQ(std::u16string(out), u"bolt");

    EXPECT_EQ(compose_model_file_name(u"/m", u"i", u"g", u"asm", u"3", out), 0);
    EXPECT_EQ(std::u16string(out), u"/m/i<g>.asm.3");
    EXPECT_EQ(compose_model_file_name(u"c:\\m\\", nullptr, u"g", u"", u"", out), 0);
    EXPECT_EQ(std::u16string(out), u"c:\\m\\g");
    /* 259 characters fit; 260 leave the output empty. */
    std::u16string dir(250, u'd');
    EXPECT_EQ(compose_model_file_name(dir.c_str(), nullptr, u"gg", u"prt", u"1", out), 0);
    EXPECT_EQ(std::u16string(out).size(), 259u);
    EXPECT_EQ(compose_model_file_name(dir.c_str(), nullptr, u"ggg", u"prt", u"1", out), FNAME_TOO_LONG);
    EXPECT_EQ(out[0], 0);
}

TEST(FileNames, StructureCharactersFamiliesAndDots)
{
    for (const char16_t *name : {u"a.b", u"a@b", u"a;b", u"a/b", u"a[b", u"a]b", u"a\\b", u"$a", u"a<b", u"a>", u"~a",
                                 u"a!", u"(a", u"a)", u"c:"})
        EXPECT_EQ(name_needs_parsing(name), 1) << (int)name[1];
    for (const char16_t *name : {u"abc", u"a_b-c", u"a b", u"", u"\u00e9t\u00e9"})
        EXPECT_EQ(name_needs_parsing(name), 0);
    EXPECT_EQ(name_needs_parsing(nullptr), 0);

    EXPECT_EQ(has_family_name(u"/m/bolt<base>.prt"), 1);
    EXPECT_EQ(has_family_name(u"/m<x>/bolt.prt"), 0);
    EXPECT_EQ(has_family_name(u"a<b"), 0);

    wchar16 head[260], tail[260];
    EXPECT_EQ(split_at_last_dot(u"a.b.c", head, tail), 0);
    EXPECT_EQ(std::u16string(head).append(u"|").append(tail), u"a.b|c");
    EXPECT_EQ(split_at_last_dot(u"abc", head, tail), 0);
    EXPECT_EQ(std::u16string(head).append(u"|").append(tail), u"abc|");
    EXPECT_EQ(split_at_last_dot(nullptr, head, tail), FNAME_NO_ARG);
}

} // namespace
