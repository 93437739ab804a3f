/*
** Model names of a model header: splitting and the length rules, former
** names after "!", composed dependency names, and the mapping of old names
** through "old!new" dependencies.
*/
#include <gtest/gtest.h>

#include <string>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/modelname.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"

namespace {

// A null pointer becomes the text "<null>", so a missing part and an empty name compare as
// different, and expected values may be null as well.
std::u16string s(const wchar16 *p) { return p ? std::u16string(p) : u"<null>"; }

TEST(ModelName, SplitAndLimits)
{
    // The type number is looked up from the extension, so the rows below do not depend on its
    // value.
    const int prt = obj_type_from_wext(u"prt");
    // These strings sit on both sides of the limits: a plain name passes with 65 characters and
    // fails with 66, while with a <generic> part either side passes with 31 and fails with 32.
    const std::u16string p65(65, u'A'), p66(66, u'A'), i31(31, u'I'), i32(32, u'I');
    // The type is -1 where the name has no extension. A rejected name expects null parts and -1
    // too, so a failed split must still write its outputs.
    struct {
        std::u16string name;
        int valid;
        const char16_t *first, *second;
        int type;
    } cases[] = {
        {u"ABC<XYZ>.prt", 1, u"ABC", u"XYZ", prt},
        {u"box.prt", 1, u"box", nullptr, prt},
        {u"BOX", 1, u"BOX", nullptr, -1},
        {p65, 1, p65.c_str(), nullptr, -1},
        {p66, 0, nullptr, nullptr, -1},
        {i31 + u"<G>", 1, i31.c_str(), u"G", -1},
        {i32 + u"<G>", 0, nullptr, nullptr, -1},
        {u"I<" + i32 + u">", 0, nullptr, nullptr, -1},
        {u"", 0, nullptr, nullptr, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        // No row expects "x", so an output that the split leaves untouched fails the comparison.
        const wchar16 *first = u"x", *second = u"x";
        int type = 99;
        EXPECT_EQ(split_model_name(c.name.c_str(), &first, &second, &type), c.valid);
        EXPECT_EQ(is_valid_model_name(c.name.c_str()), c.valid);
        EXPECT_EQ(s(first), s(c.first));
        EXPECT_EQ(s(second), s(c.second));
        EXPECT_EQ(type, c.type);
    }
    EXPECT_EQ(split_model_name(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(ModelName, FormerNames)
{
    const wchar16 *cur = nullptr, *old = nullptr;
    // The old name stands before "!", the current one after it. The <G> stays attached, since this
    // step does not split off the generic.
    ASSERT_EQ(split_at_bang(u"OLD!NEW<G>", &cur, &old), 1);
    EXPECT_EQ(s(cur), u"NEW<G>");
    EXPECT_EQ(s(old), u"OLD");
    ASSERT_EQ(split_at_bang(u"PLAIN", &cur, &old), 1);
    EXPECT_EQ(s(cur), u"PLAIN");
    EXPECT_EQ(old, nullptr);

    const wchar16 *cf, *ff, *cs, *fs;
    int ct, ft;
    // Each side of "!" is split by itself: the <G> belongs to the former name A, so the current
    // second part is null.
    EXPECT_EQ(parse_dep_model_name(u"A<G>!B", &cf, &ff, &cs, &fs, &ct, &ft), 1);
    EXPECT_EQ(s(cf), u"B");
    EXPECT_EQ(cs, nullptr);
    EXPECT_EQ(s(ff), u"A");
    EXPECT_EQ(s(fs), u"G");
    // The same variables are used again: without "!" the parse has to clear the A and G left by
    // the call before.
    EXPECT_EQ(parse_dep_model_name(u"B", &cf, &ff, &cs, &fs, &ct, &ft), 1);
    EXPECT_EQ(ff, nullptr);
    EXPECT_EQ(ft, -1);
    // The former name's 40 characters break the limit of 31 beside a generic. The result is 0, yet
    // the valid current name B is still delivered.
    const std::u16string bad = std::u16string(40, u'I') + u"<G>!B";
    EXPECT_EQ(parse_dep_model_name(bad.c_str(), &cf, &ff, &cs, &fs, &ct, &ft), 0);
    EXPECT_EQ(s(cf), u"B");
}

/* Names without structure characters take a short way through the
** dependency-name parse and the composition: both agree with the full
** split and the file-name parser, at and around every length limit. */
TEST(ModelName, NamesWithoutStructureAgreeWithTheFullSplit)
{
    const std::u16string names[] = {u"",
                                    u"A",
                                    u"box_2-b",
                                    u"has space",
                                    u"B\u00c4R#1",
                                    std::u16string(31, u'I'),
                                    std::u16string(65, u'A'),
                                    std::u16string(66, u'A'),
                                    std::u16string(259, u'A'),
                                    std::u16string(260, u'A'),
                                    std::u16string(300, u'A')};
    for (const std::u16string &name : names) {
        SCOPED_TRACE(name.size());
        const wchar16 *first = nullptr, *second = nullptr;
        int type = 0;
        const int split = split_model_name(name.c_str(), &first, &second, &type);
        // Copied into strings here, so the comparisons below do not rely on the split's pointers
        // lasting through the later calls.
        const std::u16string want_first = s(first), want_second = s(second);
        const wchar16 *cf = u"x", *ff = u"x", *cs = u"x", *fs = u"x";
        int ct = 0, ft = 0;
        // The result has to equal the split's for rejected names too, such as the empty one and
        // the one of 66 characters.
        EXPECT_EQ(parse_dep_model_name(name.c_str(), &cf, &ff, &cs, &fs, &ct, &ft), split);
        EXPECT_EQ(s(cf), want_first);
        EXPECT_EQ(s(cs), want_second);
        EXPECT_EQ(ct, type);
        EXPECT_EQ(ff, nullptr);
        EXPECT_EQ(fs, nullptr);
        EXPECT_EQ(ft, -1);

        wchar16 field[MDL_NAME_BUF];
        // The length is tested first, so a name too long for the field never reaches the parser.
        // When parsed is false, the content of field is not looked at.
        const bool parsed = name.size() < MDL_NAME_BUF && name_field_of_file_name(name.c_str(), field);
        const wchar16 *composed = make_dep_model_name(name.c_str(), nullptr, nullptr);
        // The empty name has its own branch: the file-name parser returns 0 for it, but the
        // composition gives an empty string and not null.
        if (name.empty())
            EXPECT_EQ(s(composed), u"");
        else if (!parsed)
            EXPECT_EQ(composed, nullptr);
        else
            EXPECT_EQ(s(composed), s(field));
    }
}

TEST(ModelName, ComposedNames)
{
    // Extensions are dropped from both names. A former name equal to the composed one apart from
    // case, as i1<gen> and I1<GEN>, adds no "!" part, and an empty former name counts as none.
    struct {
        const char16_t *model, *former, *generic, *want;
    } cases[] = {
        {u"I1", nullptr, u"GEN", u"I1<GEN>"},
        {u"box.prt", nullptr, nullptr, u"box"},
        {u"NEW", u"OLD.prt", nullptr, u"OLD!NEW"},
        {u"I1", u"i1<gen>", u"GEN", u"I1<GEN>"},
        {u"NEW", u"", nullptr, u"NEW"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(s(make_dep_model_name(c.model, c.former, c.generic)), s(c.want));

    wchar16 field[MDL_NAME_BUF];
    // The directory, the extension and the trailing version number all go: /dir/box.prt.3 leaves
    // box.
    EXPECT_EQ(name_field_of_file_name(u"/dir/box.prt.3", field), 1);
    EXPECT_EQ(s(field), u"box");
    EXPECT_EQ(name_field_of_file_name(u"", field), 0);
    EXPECT_EQ(s(field), u"");
    EXPECT_EQ(dependency_name_object_type(u"box.prt"), obj_type_from_wext(u"prt"));
    EXPECT_EQ(dependency_name_object_type(nullptr), 0);
}

TEST(ModelName, OldNamesMapThroughRenamedDependencies)
{
    P_object p{};
    p.ref_count = 1;
    // The fifth argument decides the outcome under MDL_REPL_ONLY_DUMMY: A, added with 4, is then
    // left alone, while C, added with -1, is still replaced.
    add_dependency(&p.depend, u"A!B", 2, 0, 4, nullptr, nullptr, -1);
    add_dependency(&p.depend, u"C!D<G>", 2, 0, -1, nullptr, nullptr, -1);
    // The new name has 32 characters, and the row for Q expects 327 with the name unchanged.
    const std::u16string long_new = u"Q!" + std::u16string(32, u'N');
    add_dependency(&p.depend, long_new.c_str(), 2, 0, 4, nullptr, nullptr, -1);
    // 320 comes with a replaced name, 327 with an untouched one. The type must match as well, so A
    // with type 1 stays. A "#3" suffix is carried over, but an instance part is not: A<X>#3
    // becomes B#3.
    struct {
        const char16_t *name;
        int type, flags, result;
        const char16_t *after;
    } cases[] = {
        {u"A", 2, 0, 320, u"B"},
        {u"A#3", 2, 0, 320, u"B#3"},
        {u"A<X>#3", 2, 0, 320, u"B#3"},
        {u"C", 2, 0, 320, u"D<G>"},
        {u"A", 1, 0, 327, u"A"},
        {u"A", 2, MDL_REPL_ONLY_DUMMY, 327, u"A"},
        {u"C", 2, MDL_REPL_ONLY_DUMMY, 320, u"D<G>"},
        {u"Q", 2, 0, 327, u"Q"},
        {u"Z", 2, 0, 327, u"Z"},
    };
    for (const auto &c : cases) {
        // The name is replaced in place, so each row works on a fresh copy.
        wchar16 name[MDL_NAME_BUF];
        std::u16string in = c.name;
        std::copy(in.begin(), in.end() + 1, name);
        EXPECT_EQ(repl_model_name_from_p_obj(name, c.type, &p, c.flags), c.result) << (int)c.flags;
        EXPECT_EQ(s(name), s(c.after));
    }
    wchar16 long_suffix[MDL_NAME_BUF];
    // Replacing A by B with the whole suffix would give 1 + 1 + 40 = 42 characters. The bound of
    // 41 below therefore shows that the result is cut.
    const std::u16string ls = u"A#" + std::u16string(40, u'9');
    std::copy(ls.begin(), ls.end() + 1, long_suffix);
    EXPECT_EQ(repl_model_name_from_p_obj(long_suffix, 2, &p, 0), 320);
    EXPECT_LE(s(long_suffix).size(), 31u + 0u + 10u);
    // Without a P_object the result is 92, distinct from the 327 for a name with no match.
    EXPECT_EQ(repl_model_name_from_p_obj(long_suffix, 2, nullptr, 0), 92);
    // The P_object is a local variable, but the dependencies added to it have to be released
    // explicitly.
    p_obj_free_depend(&p);
    EXPECT_EQ(pmeta_revnum_by_name(u"NOT_LOADED", 2), -1);
}

} // namespace
