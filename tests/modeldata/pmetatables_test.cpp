/*
** Dependency lines of older P_OBJECT sections, the revision-string globals
** and the write-globals switch.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrstrcopy.h"

#include "basictk/rtlcore/xar.h"
#include "modeldata/pmetatables.h"
#include "modeldata/pobjdep.h"
#include "modelfile/vizline.h"
#include "modelfile/vizrev.h"
#include "modelfile/vizstruct.h"
#include "tests/modeldata/mdtext_testutil.h"

namespace {

// Widens byte by byte, so it is right for ASCII text only.
std::u16string w(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// One input line with its format and the fields expected from it. For a refused line only the name
// and the reason are compared, not the numbers.
struct LineCase {
    std::string line;
    int format;
    int ok;
    std::string name;
    int type, revnum, bom, dep_type;
    int stamp_number, stamp_version;
    std::string reason;
};

TEST(DepLine, FieldsByFormat)
{
    const std::string name139(139, 'n'), name200(200, 'n');
    // After name and type, format 1 has revnum and dep_type, and format 2 has them the other way
    // round. In both, 512 in dep_type says that a stamp and a reason follow, and is itself
    // removed: "2 3 512 1.0 hello" gives dep_type 0, while with 4 the rest is ignored. Formats 3
    // and 4 have dep_type, revnum, bom count and stamp, with a reason in format 3. A number too
    // big for an int, an overlong name or stamp, or a missing stamp refuses the line, but an
    // overlong reason is cut to 31.
    const LineCase cases[] = {
        {"box.prt 2 3 512 1.0 hello", 1, 1, "box.prt", 2, 3, 0, 0, 1, 0, "hello"},
        {"box.prt 2 3 4 1.0 hello", 1, 1, "box.prt", 2, 3, 0, 4, 0, 0, ""},
        {"box.prt 2 512 3 2.5 why not\n", 2, 1, "box.prt", 2, 3, 0, 0, 2, 5, "why not"},
        {"box.prt 2 8 3 7 3.1 a reason", 3, 1, "box.prt", 2, 3, 7, 8, 3, 1, "a reason"},
        {"box.prt 2 8 3 7 3.1", 4, 1, "box.prt", 2, 3, 7, 8, 3, 1, ""},
        {"box.prt 2 8 3 7 3.1 " + std::string(40, 'r'), 3, 1, "box.prt", 2, 3, 7, 8, 3, 1, std::string(31, 'r')},
        {name139 + " 2 3 4", 1, 1, name139, 2, 3, 0, 4, 0, 0, ""},
        {name200 + " 2 3 4", 1, 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"box.prt 2 8 3 7 " + std::string(200, '1') + " r", 3, 0, "box.prt", 2, 3, 7, 8, 0, 0, ""},
        {"box.prt 2 3 512", 1, 0, "box.prt", 2, 3, 0, 512, 0, 0, ""},
        {"box.prt 2 x 4", 1, 0, "box.prt", 2, 0, 0, 0, 0, 0, ""},
        {"box.prt 2 99999999999 4", 1, 0, "box.prt", 2, 0, 0, 0, 0, 0, ""},
        {"box.prt 2 3 4", 5, 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"box.prt 2 3 4", 0, 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"", 1, 0, "", 0, 0, 0, 0, 0, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40) + " format " + std::to_string(c.format));
        p_depend rec{};
        // A leftover reason that the parser has to clear, on refused lines as well.
        rec.reason[0] = u'x';
        const std::u16string line = w(c.line);
        ASSERT_EQ(parse_dep_line(line.c_str(), c.format, &rec), c.ok);
        EXPECT_EQ(std::u16string(rec.model_name), w(c.name));
        EXPECT_EQ(std::u16string(rec.reason), w(c.reason));
        if (!c.ok)
            continue;
        EXPECT_EQ(rec.model_type, c.type);
        EXPECT_EQ(rec.revnum, c.revnum);
        EXPECT_EQ(rec.bom_count, c.bom);
        EXPECT_EQ(rec.dep_type, c.dep_type);
        EXPECT_EQ(revver_number(&rec.stamp), c.stamp_number);
        EXPECT_EQ(revver_version(&rec.stamp), c.stamp_version);
    }
}

TEST(DepLine, WrittenLinesReadBack)
{
    p_depend rec{};
    const std::u16string name = u"inst<gen>.asm";
    // The copy brings no terminator. The record was zeroed above, so one is already there.
    std::copy(name.begin(), name.end(), rec.model_name);
    rec.model_type = 1;
    rec.revnum = -1;
    rec.bom_count = 2;
    // Written in decimal, as the 524290 in the expected line.
    rec.dep_type = 0x80002;
    revver_set_number(&rec.stamp, 4);
    revver_set_version(&rec.stamp, 2);
    revver_set_name(&rec.stamp, u"\u00c4B"); /* non-ASCII: UTF-8 in the stamp text */
    const std::u16string reason = u"[MODELING] ok";
    std::copy(reason.begin(), reason.end(), rec.reason);

    wchar16 line[PDEP_LINE_SIZE];
    const int n = write_dep_line(line, &rec);
    // The field order is that of format 3, which is why the line is read back with 3 below. The
    // stamp is its name, "!", then number and version.
    EXPECT_EQ(std::u16string(line), u"inst<gen>.asm 1 524290 -1 2 \u00c4B!4.2 [MODELING] ok\n");
    // The returned length counts the newline but not the terminator.
    EXPECT_EQ(n, int(std::u16string(line).size()));
    p_depend back{};
    ASSERT_EQ(parse_dep_line(line, 3, &back), 1);
    EXPECT_EQ(std::u16string(back.model_name), name);
    EXPECT_EQ(back.dep_type, rec.dep_type);
    EXPECT_EQ(back.revnum, -1);
    EXPECT_EQ(back.bom_count, 2);
    EXPECT_EQ(revver_compare(&back.stamp, &rec.stamp), 0);
    EXPECT_EQ(std::u16string(back.reason), reason);
}

TEST(PmetaGlobals, CutAtThirtyOneAndChooseTheWrittenEntry)
{
    // The globals keep the first 31 characters of a longer text, whereas the model record drops
    // such a text altogether.
    const std::u16string longer(40, u'R');
    pmeta_set_rev_global(longer.c_str());
    pmeta_set_rel_global(u"B");
    EXPECT_EQ(std::u16string(pmeta_get_rev_global()), longer.substr(0, 31));
    EXPECT_EQ(std::u16string(pmeta_get_rel_global()), u"B");

    // The switch is shared by the whole process, so the former value is kept and put back at the
    // end.
    const int old = pmeta_set_write_globals(1);
    VIZ_DD_ENTRY *rel = pmeta_global_string_dd_entry(PMETA_GLOBAL_REL_LEVEL);
    ASSERT_NE(rel, nullptr);
    EXPECT_STREQ(rel->name, "rel_level");
    EXPECT_EQ(rel->flags, 0x540Au);
    // With the switch on, the entry leads to the global's own text. With it off, as checked below,
    // it leads to a null pointer, so a writer finds nothing there.
    EXPECT_EQ(*static_cast<wchar16 **>(rel->global_address), pmeta_get_rel_global());
    pmeta_end_global_strings_write();
    // Ending the write turns the switch off by itself.
    EXPECT_EQ(pmeta_get_write_globals(), 0);
    EXPECT_EQ(pmeta_global_string_dd_entry(PMETA_GLOBAL_REV_STRING)->flags, 0x4540Au);
    EXPECT_EQ(*static_cast<wchar16 **>(pmeta_global_string_dd_entry(PMETA_GLOBAL_REV_STRING)->global_address), nullptr);
    // There are entries for two globals only, and any other index must give null.
    EXPECT_EQ(pmeta_global_string_dd_entry(2), nullptr);

    pmeta_clear_rev_globals();
    EXPECT_EQ(std::u16string(pmeta_get_rev_global()), u"");
    pmeta_set_write_globals(old);
}

// Types 50 to 53 pick the double, string, int and l_val member in that order, so 52 gives
// "(i_val)". Numbers on either side of the range pick nothing.
TEST(PmetaTables, ValueAlternativesFollowTheType)
{
    pobj_value v{};
    const char *want[] = {"(d_val)", "(s_val)", "(i_val)", "(l_val)"};
    for (int type = 50; type <= 53; type++) {
        v.type = type;
        auto *e = static_cast<VIZ_DD_ENTRY *>(pmeta_value_select(&v.value, &v));
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, want[type - 50]);
    }
    for (int type : {0, 49, 54, 58, 60}) {
        v.type = type;
        EXPECT_EQ(pmeta_value_select(&v.value, &v), nullptr);
    }
}

// The smallest record that can carry the two global rows. They bring their own addresses and need
// no field in it.
struct Holder {
    int32_t x;
};

TEST(PmetaGlobals, WrittenWhileSwitchedOnAndKeptOnRead)
{
    VIZ_DD_ENTRY rows[3] = {};
    rows[0].name = "x";
    rows[0].flags = 1;
    rows[0].default_text = "0";
    // Must come before the entries are copied into the rows, as the switch decides which variant
    // is handed out.
    const int old = pmeta_set_write_globals(1);
    rows[1] = *pmeta_global_string_dd_entry(PMETA_GLOBAL_REL_LEVEL);
    rows[2] = *pmeta_global_string_dd_entry(PMETA_GLOBAL_REV_STRING);
    VIZ_DD_ENTRY table{};
    table.name = "holder";
    table.flags = VIZ_POINTER;
    table.size = sizeof(Holder);
    table.sub_table = rows;
    table.count = 3;
    pmeta_set_rel_global(u"REL");
    pmeta_set_rev_global(u"B.7");
    Holder h{5};
    std::string text;
    pmeta_clear_rev_globals(); /* what a reader does first */
    EXPECT_EQ(std::u16string(pmeta_get_rev_global()), u"");
    // The clear above emptied both globals, so they are set again before writing.
    pmeta_set_rel_global(u"REL");
    pmeta_set_rev_global(u"B.7");
    text = mdtest::write_text(&table, &h, VIZ_BODY_COMPACT);
    EXPECT_NE(text.find("REL"), std::string::npos) << text;
    EXPECT_NE(text.find("B.7"), std::string::npos) << text;
    pmeta_end_global_strings_write();

    /* read with the switch off: the read-only entries still take them */
    rows[1] = *pmeta_global_string_dd_entry(PMETA_GLOBAL_REL_LEVEL);
    // The table still points at these rows, so replacing them is enough to read with the other
    // variant.
    rows[2] = *pmeta_global_string_dd_entry(PMETA_GLOBAL_REV_STRING);
    // Without this the checks below would pass on the values left from writing.
    pmeta_clear_rev_globals();
    Holder *got = nullptr;
    ASSERT_EQ(mdtest::read_text(text, VIZ_BODY_COMPACT, &table, &got), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->x, 5);
    EXPECT_EQ(std::u16string(pmeta_get_rel_global()), u"REL");
    EXPECT_EQ(std::u16string(pmeta_get_rev_global()), u"B.7");
    EXPECT_EQ(*static_cast<wchar16 **>(rows[1].global_address), nullptr); /* the read copy is released */
    rlsmem(got);
    pmeta_clear_rev_globals();
    pmeta_set_write_globals(old);
}

TEST(PmetaTables, ModelStatusRoundTripsAndTakesTheModifyTypes)
{
    auto *s = static_cast<mdl_status *>(getmem(sizeof(mdl_status)));
    // Everything not set below must be null or zero, since the arrays are grown from null pointers
    // and the writer goes through all fields.
    memset(s, 0, sizeof(mdl_status));
    pmeta_layer layer{7, 2, 3};
    xar_alloc_or_append(&s->layer_list, 1, sizeof layer, 4, &layer);
    // The only revision entry. Its major number 4 is how the entry made on reading is recognised
    // below.
    pmeta_rev_arr_size sizes{};
    sizes.rev = {4, 1};
    xar_alloc_or_append(&s->rev_arr_sizes, 1, sizeof sizes, 4, &sizes);
    pmeta_modify_type mod{};
    // Unused id slots hold -1 for both id and type, and only the first slot is then filled.
    for (auto &it : mod.ids_types)
        it = {-1, -1};
    mod.ids_types[0] = {11, 2};
    mod.mod_type = 6;
    xar_alloc_or_append(&s->modify_types, 1, sizeof mod, 4, &mod);
    s->orig_name = vyr_wstrdup(u"ORIG");
    s->ignore_notify_mtrack = 1;
    // Set so that the 0 after reading shows that this word does not survive the round trip.
    s->read_word_a = 9;

    const std::string text = mdtest::write_text(pmeta_mdl_status_dd_entry(), s, VIZ_BODY_COMPACT);
    mdl_status *got = nullptr;
    EXPECT_EQ(mdtest::read_text(text, VIZ_BODY_COMPACT, pmeta_mdl_status_dd_entry(), &got), 0) << text;
    // A failed read leaves null. An empty status in its place lets the checks below report
    // failures instead of crashing.
    if (!got)
        got = static_cast<mdl_status *>(getmem_null(sizeof(mdl_status)));
    EXPECT_EQ(xar_count(&got->layer_list), 1);
    // EXPECT does not stop the test, so the count is checked again before the element is used.
    if (xar_count(&got->layer_list) == 1) {
        EXPECT_EQ(got->layer_list[0].back_layer_id, 3);
    }
    EXPECT_EQ(std::u16string(got->orig_name ? got->orig_name : u""), u"ORIG");
    EXPECT_EQ(got->ignore_notify_mtrack, 1);
    EXPECT_EQ(got->read_word_a, 0);
    /* modify types are kept by header only, in the process-wide array,
    ** which the one revision entry the read made takes over */
    EXPECT_EQ(text.find("\n3 6 6"), std::string::npos) << text;
    EXPECT_EQ(got->modify_types, nullptr);
    EXPECT_EQ(xar_count(&got->rev_modif_types), 1);
    if (xar_count(&got->rev_modif_types) == 1) {
        EXPECT_EQ(got->rev_modif_types[0].rev.major_rev, 4);
    }
    // The shared array has been handed over to the status. If it still pointed there, two owners
    // would free the same memory.
    EXPECT_EQ(*pmeta_global_modify_types(), nullptr);

    for (mdl_status *r : {s, got}) {
        xar_free(&r->layer_list);
        xar_free(&r->rev_arr_sizes);
        xar_free(&r->modify_types);
        // The inner arrays go first, because their pointers are stored in the outer array freed
        // next.
        for (int i = 0; i < xar_count(&r->rev_modif_types); i++)
            xar_free(&r->rev_modif_types[i].modif_types);
        xar_free(&r->rev_modif_types);
        rlsmem(r->orig_name);
        rlsmem(r);
    }
}

} // namespace
