/*
** The object-type table: the static rows against a scan of the raw row list
** written here, a hand-typed table of rows chosen for their quirks, the
** patterns, wildcards, icons and categories. Cases that add rows or change
** them run in fresh processes of their own (suite ObjTypeChangeChild), so
** the first run-time id is known and the other cases see the static table.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaobjtype_impl.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestchild.h"

/* The conversions read the running mode that the load sequence sets. */
__attribute__((constructor)) static void loadRowsForObjTypes() { qmoRunLoadSequence(); }

namespace {

// The member order follows the argument order of OBJ_TYPE_ROW, because the rows below are filled
// by position. Inserting or swapping a member would shift values silently wherever the types still
// convert, as between the int members.
struct RawRow {
    int type;
    const char *ext, *name;
    int max, cls, list;
    // Null for a row without an icon, as for 10030, so tests compare it through str() or check it
    // before reading.
    const char *icon;
    int viz;
    // Bits tested one by one in QuirkRowsFieldByField; 0x301, for example, is 0x1 with 0x100 and
    // 0x200.
    unsigned flags;
};

// Including the row list with the macro defined this way turns each entry into one initializer.
// These expectations come from the list itself, so they check lookups and ordering; a wrong value
// in the list shows up only against rows typed by hand, as in QuirkRowsFieldByField.
const RawRow kRaw[] = {
#define OBJ_TYPE_ROW(id, ext, name, max, cls, list, icon, viz, flags) {id, ext, name, max, cls, list, icon, viz, flags},
#include "fileaccess/pfaobjtype.def"
#undef OBJ_TYPE_ROW
};

/* The raw rows by type id, equal ids in list order. */
std::vector<const RawRow *> rawByType()
{
    // The pointers lead into kRaw, which has static storage, so they stay valid after the vector
    // is copied or returned.
    std::vector<const RawRow *> rows;
    for (const RawRow &r : kRaw)
        rows.push_back(&r);
    // Ids compare as signed numbers, so -5 and -1 come before 1. Callers rely on this order: the
    // first match in a walk over the result is the lowest id, which is the answer expected for
    // shared extensions.
    std::stable_sort(rows.begin(), rows.end(), [](const RawRow *a, const RawRow *b) { return a->type < b->type; });
    return rows;
}

/* The ids whose rows describe the maker's other products. */
const int kOpenIds[] = {415,  561,  587,  588,  589,  590,   627,   723,   737,   738,   739,   740,   741,   742,
                        743,  744,  745,  746,  747,  748,   758,   759,   810,   811,   813,   815,   818,   821,
                        822,  833,  843,  844,  845,  850,   874,   875,   876,   921,   930,   931,   1005,  1007,
                        1010, 1011, 1012, 1101, 1102, 12905, 12913, 12914, 12915, 12916, 12917, 14000, 20317, 74100};

// Building a std::string from a null pointer is undefined, so null gets a text of its own. A null
// icon therefore also stays distinct from an empty one.
std::string str(const char *s) { return s ? s : "(null)"; }

} // namespace

// Adding or removing a row means changing the count here, in SortedRowsAreInTypeOrder, and in
// AddObjType, which expects these 369 plus its own two.
TEST(ObjTypeTable, HoldsEveryRowOnceWithTheNoneRowLast)
{
    constexpr size_t count = sizeof kRaw / sizeof kRaw[0];
    EXPECT_EQ(count, 369u);
    EXPECT_EQ(obj_type_static_count(), 369);
    // The second member of insert's result is false when the id is already in the set, so a
    // duplicate is reported with its number.
    std::set<int> ids;
    for (const RawRow &r : kRaw)
        EXPECT_TRUE(ids.insert(r.type).second) << "type " << r.type << " twice";
    // Last applies to the order of the list. In type order the row -1 stands near the front,
    // before the positive ids.
    EXPECT_EQ(kRaw[count - 1].type, -1);
    EXPECT_STREQ(kRaw[count - 1].name, "All File");
    EXPECT_EQ(sizeof kOpenIds / sizeof kOpenIds[0], 56u);
}

// An unknown id never yields null but the row of type -1, so callers may read the result without a
// check and must compare its type to notice a miss.
TEST(ObjTypeTable, SearchByTypeFindsEachRowAndAnswersUnknownsWithTheNoneRow)
{
    for (const RawRow &r : kRaw) {
        SCOPED_TRACE(r.type);
        const obj_type *row = search_by_type(r.type);
        EXPECT_EQ(row->type, r.type);
        EXPECT_STREQ(row->ext, r.ext);
        EXPECT_STREQ(row->display_name, r.name);
        /* Back to a fixed row between lookups, so the last-found row and
        ** the search both answer. */
        EXPECT_EQ(search_by_type(2)->type, 2);
        // Compares addresses, not contents: both ways of finding a type must lead to the same row
        // object.
        EXPECT_EQ(search_by_type(r.type), row);
    }
    // The numbers sit around the edges: the gaps near 0 and -1, both sides of 750000, and the int
    // extremes, where a comparison by subtraction would overflow. 750001 is the first id
    // add_obj_type gives out, so it is unknown only while this process has added nothing.
    for (int unknown : {0, 3, 12345678, -2, 749999, 750001, INT32_MIN, INT32_MAX}) {
        const obj_type *row = search_by_type(unknown);
        EXPECT_EQ(row->type, -1) << unknown;
        EXPECT_STREQ(row->ext, "");
        EXPECT_STREQ(row->display_name, "All File");
        EXPECT_EQ(obj_type_is_known(unknown), 0);
    }
    EXPECT_STREQ(search_by_type(2)->display_name, "Part");
    // The none row exists in the table yet does not count as known, while the negative id -5 does.
    // The sign of an id therefore says nothing about whether it is known.
    EXPECT_EQ(obj_type_is_known(-1), 0);
    EXPECT_EQ(obj_type_is_known(-5), 1);
    EXPECT_EQ(obj_type_is_runtime(2), 0);
    EXPECT_EQ(obj_type_is_runtime(750001), 0);
}

TEST(ObjTypeTable, SortedRowsAreInTypeOrder)
{
    int n = 0;
    // The count comes back through the pointer. It is asserted before the loop because the loop
    // indexes the returned array with it.
    obj_type **rows = obj_type_sorted_rows(&n);
    ASSERT_EQ(n, 369);
    for (int i = 1; i < n; i++)
        EXPECT_LT(rows[i - 1]->type, rows[i]->type);
}

/* Rows typed from the table by hand: shared extensions, the flag bits, the
** long-name limits, a row without icon, the system's own model types. */
TEST(ObjTypeTable, QuirkRowsFieldByField)
{
    // These values are deliberately not taken from the list, so an accidental edit of a row there
    // fails here. Changing one of these rows on purpose means changing both places.
    const RawRow rows[] = {
        {2, "PRT", "Part", 32, 1, 2, "prt_image", 1, 0x301},
        {10030, "PRT", "Concept Part", 32, 1, 2, nullptr, 0, 0x101},
        {887, "PRT", "SolidWorks Part", 32, -1, -1, "vqd_sw_part.gif", 0, 0x222},
        {1, "ASM", "Assembly", 32, 2, 4, "asm_image", 2, 0x301},
        {4, "DRW", "Drawing", 32, 3, 5, "drawing16x16", 4, 0x1},
        {11, "SEC", "Sketch", 32, 0, 8, "sketcher16x16", 3, 0x1},
        {7, "SEC", "3D Sec", 32, 0, 8, "sketcher16x16", 3, 0x1},
        {124, "INT", "Interchange (pre v.13)", 32, -1, -1, nullptr, 26, 0x1},
        {20, "INT", "Project", 32, -1, 7, nullptr, 6, 0x1},
        {33, "FRM", "Format", 32, 3, 9, "format16x16", 9, 0x1},
        {37, "MFG", "Manufacturing", 32, 9, 10, "mfg16x16", 10, 0x101},
        {47, "TOL", "Tool", 32, -1, -1, nullptr, 13, 0x0},
        {116, "MRK", "Markup", 32, 11, 13, "markup16x16", 22, 0x1},
        {12910, "FMP", "FEM Mesh Part", 99, -1, -1, nullptr, 58, 0x2},
        {74130, "WPF", "Weld Preferences", 32, -1, -1, nullptr, 0, 0x0},
        {74134, "WPF", "Weld Preferences", 32, -1, -1, nullptr, 0, 0x0},
        {74135, "WPP", "Welding Process Params", 32, -1, -1, nullptr, 0, 0x0},
        {-5, "DIR", "Directory", 260, -1, -1, "UI dir closed image", 0, 0x2},
        {569, "EMN", "ECAD IDF", 66, -1, -1, nullptr, 0, 0x4},
        {545, "PDG", "PDGS to/from File", 32, -1, -1, nullptr, 0, 0xc},
        {918, "JT", "JT", 80, -1, -1, nullptr, 0, 0x2e},
        {1015, "CGR", "CATIA V5 CGR", 260, -1, -1, nullptr, 0, 0x46},
        {146, "TXT", "Text File", 256, -1, -1, "generic_nonqvl", 0, 0x2},
        {814, "", "Motion Envlp", 32, -1, -1, nullptr, 0, 0x0},
        {737, "DMPRT", "Direct Model Part", 240, -1, -1, "dm_part16x16", 0, 0x2},
        {843, "GKPRT", "Geometry Kernel Part", 80, -1, -1, "kernel_app16x16", 0, 0x6},
        {821, "HRNXF", "Harness Exchange", 32, -1, -1, "tool_file16x16", 0, 0x8},
        {-1, "", "All File", 32, -1, -1, nullptr, 0, 0x0},
    };
    // Each accessor is held against one column or one bit. For 887, 0x222 is 0x200, 0x20 and 0x2:
    // instances allowed, extension shared, any characters, and case kept since 0x1 is clear. No
    // row here has 0x80, so obj_type_display_name_given is checked only for its zero answer;
    // AddObjType meets the bit when set.
    for (const RawRow &q : rows) {
        SCOPED_TRACE(q.type);
        EXPECT_STREQ(obj_type_get_ext(q.type), q.ext);
        EXPECT_STREQ(obj_type_get_display_name(q.type), q.name);
        EXPECT_EQ(obj_type_get_max_name_len(q.type), q.max);
        EXPECT_EQ(obj_type_get_class(q.type), q.cls);
        EXPECT_EQ(obj_type_get_namelist_id(q.type), q.list);
        EXPECT_EQ(str(obj_type_get_icon(q.type, 0)), str(q.icon));
        EXPECT_EQ(obj_type_get_viz_type(q.type), q.viz);
        EXPECT_EQ(search_by_type(q.type)->flags, q.flags);
        // The one inverted bit: 0x1 set means the case is not kept. Type 47 with flags 0x0 keeps
        // case, type 2 with 0x301 does not.
        EXPECT_EQ(obj_type_keeps_case(q.type), !(q.flags & 0x1));
        EXPECT_EQ(obj_type_any_chars(q.type), !!(q.flags & 0x2));
        EXPECT_EQ(obj_type_is_other_vendor(q.type), !!(q.flags & 0x4));
        EXPECT_EQ(obj_type_has_flag_8(q.type), !!(q.flags & 0x8));
        EXPECT_EQ(obj_type_shares_ext(q.type), !!(q.flags & 0x20));
        EXPECT_EQ(obj_type_has_flag_40(q.type), !!(q.flags & 0x40));
        EXPECT_EQ(obj_type_display_name_given(q.type), !!(q.flags & 0x80));
        EXPECT_EQ(obj_type_has_subclasses(q.type), !!(q.flags & 0x100));
        EXPECT_EQ(obj_type_allows_instances(q.type), !!(q.flags & 0x200));
    }
}

TEST(ObjTypeTable, OpenRowsHaveExtensionsOfTheirOwnAndTheirLimits)
{
    // A multiset keeps repeated extensions, so count() tells how many rows use one; PRT is counted
    // at least three times, for 2, 887 and 10030.
    std::multiset<std::string> exts;
    for (const RawRow &r : kRaw)
        exts.insert(r.ext);
    /* Makers and products the listed rows name; no row of our own may. */
    const char *const named[] = {"CATIA", "Catia",   "SolidWorks", "Unigraphics", "Inventor", "AutoCAD",  "Parasolid",
                                 "ACIS",  "Adobe",   "Excel",      "NASTRAN",     "PATRAN",   "Cosmos",   "ICEM",
                                 "CADAM", "ALLEGRO", "VISULA",     "DAZIX",       "SHIMA",    "Wavefront"};
    // For each id in kOpenIds the extension must belong to one row alone, which is why the lookup
    // by extension can be expected to lead straight back to the id.
    for (int id : kOpenIds) {
        SCOPED_TRACE(id);
        const obj_type *row = search_by_type(id);
        // Stops the test at a missing id; otherwise the checks below would run against the none
        // row that unknown ids receive.
        ASSERT_EQ(row->type, id);
        ASSERT_TRUE(row->ext[0]);
        EXPECT_EQ(exts.count(row->ext), 1u) << row->ext;
        EXPECT_EQ(obj_type_from_ext(row->ext), id);
        // strstr distinguishes case, hence both spellings of one name in the array. It also needs
        // a real string, so a row listed in kOpenIds must have an icon text that is not null.
        for (const char *word : named) {
            EXPECT_EQ(strstr(row->display_name, word), nullptr) << row->display_name;
            EXPECT_EQ(strstr(row->icon, word), nullptr) << row->icon;
        }
        // The three id conditions together choose 240, then kernel apps get 80 and the rest 32. So
        // 737 expects 240, 843 expects 80 and 821 expects 32.
        int max = (id >= 737 && id <= 748) || id == 758 || id == 759 ? 240 : obj_type_is_kernel_app(id) ? 80 : 32;
        EXPECT_EQ(row->max_name_len, max);
        // None of the permitted values contains 0x1, so these rows all keep the case of names. A
        // new combination has to be added here first.
        EXPECT_TRUE(row->flags == 0x0 || row->flags == 0x2 || row->flags == 0x4 || row->flags == 0x6 ||
                    row->flags == 0x8 || row->flags == 0x22);
        EXPECT_EQ(row->obj_class, -1);
        EXPECT_EQ(row->namelist_id, -1);
        EXPECT_EQ(row->viz_type, 0);
    }
    /* The four rows that carry the unread flag 0x8. */
    std::vector<int> flag8;
    // Walking in type order makes the result ascending, so it can be compared as a whole vector; a
    // row gaining or losing the bit changes it.
    for (const RawRow *r : rawByType())
        if (r->flags & 0x8)
            flag8.push_back(r->type);
    EXPECT_EQ(flag8, (std::vector<int>{545, 570, 821, 918}));
}

// The expected id comes from a slow walk over the raw rows, independent of the index under test.
TEST(ObjTypeLookup, ExtensionIndexAgreesWithAPlainScanInAnyCase)
{
    std::vector<const RawRow *> byType = rawByType();
    // Takes the first hit in type order, thus the lowest id. An empty extension gives -1, since
    // that row precedes 814, which has none either. The comparison is exact, so the list must hold
    // its extensions in upper case.
    auto firstWith = [&](const std::string &upper) {
        for (const RawRow *r : byType)
            if (upper == r->ext)
                return r->type;
        return -2;
    };
    for (const RawRow &r : kRaw) {
        std::string upper = r.ext, lower = r.ext, mixed = r.ext;
        for (size_t i = 0; i < upper.size(); i++) {
            // The cast keeps bytes above 0x7f from reaching tolower as negative values, which is
            // undefined.
            lower[i] = (char)tolower((unsigned char)upper[i]);
            // Even positions stay upper case and odd ones become lower case: PRT is looked up as
            // PrT.
            mixed[i] = i % 2 ? lower[i] : upper[i];
        }
        int want = firstWith(upper);
        SCOPED_TRACE(upper);
        EXPECT_EQ(obj_type_from_ext(upper.c_str()), want);
        EXPECT_EQ(obj_type_from_ext(lower.c_str()), want);
        EXPECT_EQ(obj_type_from_ext(mixed.c_str()), want);
    }
    // An empty extension is a match, the none row, while null is a miss. Callers have to tell -1
    // from -2.
    EXPECT_EQ(obj_type_from_ext(""), -1);
    EXPECT_EQ(obj_type_from_ext(nullptr), -2);
    // A beginning of a known extension, or one with a letter added, must not match PRT.
    EXPECT_EQ(obj_type_from_ext("PR"), -2);
    EXPECT_EQ(obj_type_from_ext("PRTX"), -2);
    EXPECT_EQ(obj_type_from_ext("ZZZZZZ"), -2);
    EXPECT_EQ(obj_type_from_ext("\x01"), -2);
    EXPECT_EQ(obj_type_from_ext("pr\xc3\xa9"), -2);
    EXPECT_EQ(obj_type_from_ext(std::string(300, 'p').c_str()), -2);
    /* Around the eight bytes compared at once. */
    EXPECT_EQ(obj_type_from_ext("CatProduct"), 1014);
    // CATPRODUC and CATPRODUCTS agree with CATPRODUCT in the first eight bytes, CATPRODU, so only
    // comparing the remainder and the length rejects them. CATPROD is already too short within
    // those eight.
    EXPECT_EQ(obj_type_from_ext("CATPRODUC"), -2);
    EXPECT_EQ(obj_type_from_ext("CATPRODUCTS"), -2);
    EXPECT_EQ(obj_type_from_ext("CATPROD"), -2);
    EXPECT_EQ(obj_type_from_ext("xmt_tx"), -2);
    /* Shared extensions: the lowest id answers. */
    EXPECT_EQ(obj_type_from_ext("prt"), 2);
    EXPECT_EQ(obj_type_from_ext("sec"), 7);
    EXPECT_EQ(obj_type_from_ext("Int"), 20);
    EXPECT_EQ(obj_type_from_ext("wpf"), 74130);
}

TEST(ObjTypeLookup, DisplayNamesFileTypesAndWideExtensions)
{
    // Names match in any case, and a name shared by several rows gives the lowest id, 74130 rather
    // than 74134. A miss, an empty name and null all give -1, which is also the genuine answer for
    // All File, so the result alone cannot show a miss.
    struct {
        const char *name;
        int type;
    } names[] = {{"Part", 2},     {"part", 2},          {"PART", 2},
                 {"assembly", 1}, {"all file", -1},     {"weld preferences", 74130},
                 {"3d SEC", 7},   {"No Such Type", -1}, {"", -1},
                 {nullptr, -1}};
    for (const auto &c : names)
        EXPECT_EQ(obj_type_from_display_name(c.name), c.type) << str(c.name);

    // Several types can share a file type: 3 belongs to both 7 and 11 and gives 7. For 0 the
    // answer is -7, although rows such as -5 and -1 hold 0 too. Values no row has give -1.
    struct {
        int viz, type;
    } files[] = {{1, 2}, {2, 1}, {4, 4}, {3, 7}, {28, 128}, {0, -7}, {-1, -1}, {12345, -1}};
    for (const auto &c : files)
        EXPECT_EQ(obj_type_from_file_type(c.viz), c.type) << c.viz;

    EXPECT_EQ(obj_type_from_wext(u"prt"), 2);
    EXPECT_EQ(obj_type_from_wext(u"Asm"), 1);
    EXPECT_EQ(obj_type_from_wext(u""), -1);
    EXPECT_EQ(obj_type_from_wext(nullptr), -2);
    EXPECT_EQ(obj_type_from_wext(u"pr\u00e9"), -2);
    // 0xD800 is the first half of a surrogate pair, and the terminator follows where the second
    // half belongs. The text is not valid UTF-16 and must count as a miss, not match on its
    // leading letter.
    const char16_t lone[] = {u'p', 0xD800, 0};
    EXPECT_EQ(obj_type_from_wext(lone), -2);
    EXPECT_EQ(obj_type_is_known_wext(u"mfg"), 1);
    // The empty extension finds the none row through obj_type_from_wext, yet is not reported as
    // known, just as obj_type_is_known(-1) is 0.
    EXPECT_EQ(obj_type_is_known_wext(u""), 0);
    EXPECT_EQ(obj_type_is_known_wext(u"nosuch"), 0);
    EXPECT_EQ(obj_type_is_known_wext(nullptr), 0);

    EXPECT_EQ(std::u16string(obj_type_get_wext(37)), u"MFG");
    EXPECT_EQ(std::u16string(obj_type_get_wext(12345678)), u"");
    // Starts with a letter so that the empty text expected after a failing copy proves the buffer
    // was cleared.
    wchar16 out[OBJ_TYPE_TEXT_MAX] = {u'x', 0};
    EXPECT_EQ(obj_type_copy_wext(838, out), 1);
    EXPECT_EQ(std::u16string(out), u"XMT_TXT");
    EXPECT_EQ(obj_type_copy_wext(12345678, out), 0);
    EXPECT_EQ(std::u16string(out), u"");
    // 814 is a known type whose extension is empty, so the copy succeeds with the same empty text
    // that an unknown type leaves. Only the return value tells the two apart.
    EXPECT_EQ(obj_type_copy_wext(814, out), 1);
    EXPECT_EQ(std::u16string(out), u"");
    EXPECT_EQ(obj_type_copy_wext(2, nullptr), 0);
}

TEST(ObjTypeLookup, CategoryIsTheModelFileType)
{
    struct {
        int type, category;
    } cases[] = {{2, 1}, {1, 2}, {4, 4}, {11, 3}, {33, 9}, {37, 10}, {160, 0}, {814, 0}, {12345678, 0}, {-1, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(obj_type_get_category(c.type), c.category) << c.type;
        // Category and file type are two ways to the same column, and must agree even for unknown
        // types, where the none row supplies 0.
        EXPECT_EQ(obj_type_get_category(c.type), obj_type_get_viz_type(c.type));
    }
    // Class is a separate column from category: a drawing has class 3 but category 4.
    EXPECT_EQ(obj_type_get_class(4), 3);
}

TEST(ObjTypePatterns, PatternsAndWildcards)
{
    // The count decides the form: one type gives a plain pattern, and more are joined in braces in
    // the order passed, not by id. With a null array the count is ignored and the braces stay
    // empty.
    const int partAsm[] = {2, 1};
    EXPECT_STREQ(obj_type_pattern(partAsm, 2), "*{.PRT,.ASM}*");
    EXPECT_STREQ(obj_type_pattern(partAsm, 1), "*.PRT*");
    const int three[] = {4, 37, 838};
    EXPECT_STREQ(obj_type_pattern(three, 3), "*{.DRW,.MFG,.XMT_TXT}*");
    EXPECT_STREQ(obj_type_pattern(nullptr, 2), "*{}*");

    // Manufacturing, 37, also lets assemblies through. Setting the switch shortens the extension
    // for 887 and 918, which both carry flag 0x20: PRT becomes pr and JT becomes j. Types 2 and 37
    // lack the flag and give the same text either way.
    struct {
        int type, sw, result;
        const char *text;
    } narrow[] = {
        {37, 0, 1, "*.asm*,*.mfg*"},
        {37, 1, 1, "*.asm*,*.mfg*"},
        {2, 0, 1, "*.prt*"},
        {2, 1, 1, "*.prt*"},
        {887, 0, 1, "*.prt*"},
        {887, 1, 1, "*.pr*"},
        {918, 1, 1, "*.j*"},
        {838, 1, 1, "*.xmt_txt*"},
        {814, 0, 0, ""},
        {12345678, 1, 0, ""},
        {-1, 0, 0, ""},
    };
    for (const auto &c : narrow) {
        // Prefilled so that the refused types prove the function empties the buffer before it
        // answers 0.
        char out[OBJ_TYPE_TEXT_MAX] = "garbage";
        EXPECT_EQ(obj_type_wildcard(c.type, out, c.sw), c.result) << c.type;
        EXPECT_STREQ(out, c.text) << c.type << " switch " << c.sw;
    }
    EXPECT_EQ(obj_type_wildcard(2, nullptr, 0), 0);

    // The size counts the terminator: 37 with size 4 gives the three characters *.a, and size 1
    // leaves room for no text and answers 0. A cut text still answers 1. Unlike the narrow form,
    // 814 succeeds here, with a text of its own.
    struct {
        int type, size, result;
        std::u16string text;
    } wide[] = {
        {37, 260, 1, u"*.asm*,*.mfg*"}, {887, 260, 1, u"*.prt*"}, {814, 260, 1, u"/|/"}, {814, 2, 1, u"/"},
        {12345678, 260, 0, u""},        {-1, 260, 0, u""},        {37, 4, 1, u"*.a"},    {37, 1, 0, u""},
    };
    for (const auto &c : wide) {
        // The letters beyond the cut expose a missing terminator: with size 4 the fourth unit must
        // become zero, or the comparison would read on into the fifth.
        wchar16 out[OBJ_TYPE_TEXT_MAX + 1] = {u'x', u'x', u'x', u'x', u'x', 0};
        EXPECT_EQ(obj_type_wildcard_w(c.type, out, c.size), c.result) << c.type;
        EXPECT_EQ(std::u16string(out), c.text) << c.type << " size " << c.size;
    }
    // Sizes outside 1 to 260 are refused before anything is written, whereas an unknown type with
    // a valid size clears the buffer.
    wchar16 untouched[4] = {u'x', 0};
    EXPECT_EQ(obj_type_wildcard_w(2, untouched, 0), 0);
    EXPECT_EQ(obj_type_wildcard_w(2, untouched, 261), 0);
    EXPECT_EQ(std::u16string(untouched), u"x");
    EXPECT_EQ(obj_type_wildcard_w(2, nullptr, 10), 0);
}

TEST(ObjTypeTable, PrimaryTypes)
{
    // Types sharing an extension usually lead to the lowest id, as 10030 to 2 and 124 to 20, but
    // 887 remains its own primary despite having PRT. Rows with an empty extension are not grouped
    // either: 814 answers itself, not -1.
    struct {
        int type, primary;
    } cases[] = {{2, 2},    {10030, 2}, {10031, 2}, {887, 887}, {925, 925},     {7, 7},   {11, 7},       {16, 7},
                 {124, 20}, {814, 814}, {546, 546}, {-5, -5},   {74134, 74130}, {-1, -1}, {12345678, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(obj_type_primary_type(c.type), c.primary) << c.type;
}

namespace {

// Passed through the walk as its untyped data pointer, so the visitor needs no globals.
struct IconVisit {
    std::vector<int> types;
    int calls = 0;
};

int visitIcon(int type, const char *icon, const char *name, void *data)
{
    IconVisit *v = (IconVisit *)data;
    EXPECT_TRUE(icon && icon[0]);
    EXPECT_STREQ(name, obj_type_get_display_name(type));
    v->types.push_back(type);
    // Answers 1 on the first, third, fifth call and so on, and 0 between. The walk must go on
    // after either answer and add up the ones.
    return v->calls++ % 2 == 0;
}

} // namespace

TEST(ObjTypeTable, IconsGenericIconsAndTheIconWalk)
{
    EXPECT_EQ(obj_type_get_icon(10030, 0), nullptr);
    EXPECT_STREQ(obj_type_get_icon(10030, 1), "generic_qvl");
    EXPECT_STREQ(obj_type_get_icon(569, 1), "generic_nonqvl");
    EXPECT_STREQ(obj_type_get_icon(2, 1), "prt_image");
    EXPECT_STREQ(obj_type_get_icon(12345678, 1), "generic_qvl");

    // The walk skips both null and empty icons and goes in type order, so the expected list is
    // filtered and sorted alike.
    std::vector<int> want;
    for (const RawRow *r : rawByType())
        if (r->icon && r->icon[0])
            want.push_back(r->type);
    IconVisit visit;
    int answered = obj_type_for_each_icon(visitIcon, &visit);
    EXPECT_EQ(visit.types, want);
    // Half the calls, rounded up, because the visitor starts with a 1: five icons would give (5 +
    // 1) / 2 = 3.
    EXPECT_EQ(answered, ((int)want.size() + 1) / 2);
    EXPECT_EQ(obj_type_for_each_icon(nullptr, nullptr), 0);
}

TEST(ObjTypeTable, KernelAppsAndOtherVendorsList)
{
    struct {
        int type, kernel;
    } cases[] = {{842, 0}, {843, 1}, {844, 1}, {845, 1}, {846, 0}, {873, 0}, {874, 1}, {876, 1}, {877, 0}, {2, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(obj_type_is_kernel_app(c.type), c.kernel) << c.type;

    // The list opens with 826 whatever its place in the order; the rows flagged 0x4 follow by
    // ascending id.
    std::vector<int> want{826};
    for (const RawRow *r : rawByType())
        if (r->flags & 0x4)
            want.push_back(r->type);
    // Null asks for the count alone. The second call writes that many ints without being told the
    // buffer's size, so the caller has to allocate from this count.
    int n = obj_type_other_vendor_list(nullptr);
    ASSERT_EQ(n, (int)want.size());
    std::vector<int> got(n);
    EXPECT_EQ(obj_type_other_vendor_list(got.data()), n);
    EXPECT_EQ(got, want);
    // The setter answers 1 only when it changes a flag. An unknown type, a flag already set and
    // one already clear all give 0, which also leaves the static table intact for the other cases
    // in this process.
    EXPECT_EQ(obj_type_set_other_vendor(12345678, 1), 0);
    EXPECT_EQ(obj_type_set_other_vendor(569, 1), 0);
    EXPECT_EQ(obj_type_set_other_vendor(2, 0), 0);
}

namespace {

// Gives tests the text of reported messages through capture.take(), with reporting switched on and
// errors kept from ending the process.
class ObjTypeReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::TraceCapture::path();
        capture = coretest::TraceCapture();
        dbg_enable_reporters(1);
        dbg_set_crash_on_error(0);
        set_run_mode(7);
    }
    void TearDown() override
    {
        set_run_mode(0);
        dbg_enable_reporters(0);
    }
    coretest::TraceCapture capture;
};

// Agrees with the table except for type 2, where 99 stands against 2, so exactly one report is
// expected.
int namelistBut2(int type) { return type == 2 ? 99 : search_by_type(type)->namelist_id; }
// Differs for two types, 3 against 4 for type 4 and 0 against 10 for type 37, to show that the
// walk goes on after a mismatch and in which order it reports.
int vizBut4And37(int type) { return type == 4 ? 3 : type == 37 ? 0 : search_by_type(type)->viz_type; }

} // namespace

TEST_F(ObjTypeReportTest, VerifyWalksReportEachMismatch)
{
    // The result is 1 with mismatches, without them and for a null callback, so only the captured
    // text shows what the walk found.
    EXPECT_EQ(obj_type_verify_namelist_ids(namelistBut2), 1);
    std::string text = capture.take();
    EXPECT_NE(text.find("obj_type_verify_namelist_ids:  namelist 99 != 2 for type 2\n"), std::string::npos) << text;
    // Searches again from just behind the first hit; finding nothing there means there was a
    // single report.
    EXPECT_EQ(text.find(" != ", text.find(" != ") + 1), std::string::npos) << text;

    EXPECT_EQ(obj_type_verify_viz_types(vizBut4And37), 1);
    text = capture.take();
    size_t first = text.find("viz type 3 != 4 for type 4\n");
    size_t second = text.find("viz type 0 != 10 for type 37\n");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);

    EXPECT_EQ(obj_type_verify_viz_types(obj_type_get_viz_type), 1);
    EXPECT_EQ(obj_type_verify_namelist_ids(nullptr), 1);
    EXPECT_EQ(capture.take(), "");
}

// Numbers 1 to 7 are the valid range, shown by the refusals of 0 and 8 and the success of 7. A
// path may have at most 259 units, so that it fits 260 with its terminator.
TEST(ObjTypeRegisteredDirs, AddAndRemoveByNumber)
{
    const wchar16 *dir = u"/srv/m\u00f6dels/lib";
    EXPECT_EQ(pfa_registered_dir_add(0, dir), 0);
    EXPECT_EQ(pfa_registered_dir_add(8, dir), 0);
    EXPECT_EQ(pfa_registered_dir_add(3, nullptr), 0);
    EXPECT_EQ(pfa_registered_dir_add(3, std::u16string(260, u'd').c_str()), 0);
    EXPECT_EQ(pfa_registered_dir_remove(3, dir), 0);
    EXPECT_EQ(pfa_registered_dir_add(3, dir), 1);
    // Adding the same directory again succeeds but stores no second copy, as the removals below
    // show.
    EXPECT_EQ(pfa_registered_dir_add(3, dir), 1);
    EXPECT_EQ(pfa_registered_dir_add(7, std::u16string(259, u'd').c_str()), 1);
    // Removal needs both the number and the exact path: another number, or a capital letter in the
    // path, finds nothing.
    EXPECT_EQ(pfa_registered_dir_remove(4, dir), 0);
    EXPECT_EQ(pfa_registered_dir_remove(3, u"/srv/M\u00f6dels/lib"), 0);
    EXPECT_EQ(pfa_registered_dir_remove(3, dir), 1);
    /* Held once: a second removal finds nothing. */
    EXPECT_EQ(pfa_registered_dir_remove(3, dir), 0);
    EXPECT_EQ(pfa_registered_dir_remove(7, std::u16string(259, u'd').c_str()), 1);
    EXPECT_EQ(pfa_registered_dir_remove(0, dir), 0);
}

/* ---- cases that change the table, each in a fresh process ---- */

namespace {

/* Runs only in a child that the driver below starts. */
class ObjTypeChangeChild : public ObjTypeReportTest {
protected:
    void SetUp() override
    {
        // The skip returns before the base SetUp runs. GoogleTest still calls TearDown afterwards,
        // so the inherited one must work without a preceding SetUp.
        if (!getenv("VYR_OBJTYPE_CHILD"))
            GTEST_SKIP() << "changes the table: runs in a child of its own";
        ObjTypeReportTest::SetUp();
    }
};

} // namespace

TEST(ObjTypeChange, EachChangingCaseRunsInAFreshProcess)
{
    // The variable set here is the one SetUp looks for, so the two spellings must match; otherwise
    // the children would skip their cases.
    testExpectChildrenPass("ObjTypeChangeChild", "VYR_OBJTYPE_CHILD=1");
}

TEST_F(ObjTypeChangeChild, AddObjType)
{
    // This id holds only if nothing was added earlier in the process, hence the fresh child.
    EXPECT_EQ(add_obj_type(u"xyz", u"Test Format", 0), 750001);
    const obj_type *row = search_by_type(750001);
    EXPECT_STREQ(row->ext, "XYZ");
    EXPECT_STREQ(row->display_name, "Test Format");
    // 0x492 is 0x400, 0x80, 0x10 and 0x2. The display name counts as given, any characters are
    // allowed, and with 0x1 clear the case is kept.
    EXPECT_EQ(row->flags, 0x492u);
    EXPECT_EQ(row->max_name_len, 260);
    EXPECT_EQ(row->obj_class, -1);
    EXPECT_EQ(row->namelist_id, -1);
    EXPECT_EQ(row->icon, nullptr);
    EXPECT_EQ(row->viz_type, 0);
    EXPECT_EQ(obj_type_primary_type(750001), 750001);
    EXPECT_EQ(obj_type_is_runtime(750001), 1);
    EXPECT_EQ(obj_type_from_ext("xYz"), 750001);
    EXPECT_EQ(obj_type_from_display_name("TEST FORMAT"), 750001);
    EXPECT_EQ(capture.take(), "");

    // At 260 units it leaves no room for a terminator in a buffer of 260.
    const std::u16string overlong(260, u'q');
    struct {
        const wchar16 *ext, *name;
        std::string note;
    } refused[] = {
        {u"XYZ", u"Again", "add_obj_type:  extension XYZ in use (INFO MESSAGE)\n"},
        {u"prt", u"Part Again", "add_obj_type:  extension prt in use (INFO MESSAGE)\n"},
        {nullptr, u"None", "add_obj_type:  invalid input (INFO MESSAGE)\n"},
        {u"", u"Empty", "add_obj_type:  invalid input (INFO MESSAGE)\n"},
        {u"abc", nullptr, "add_obj_type:  invalid input (INFO MESSAGE)\n"},
        {u"\xD800", u"Lone", "add_obj_type:  string conversion failed (INFO MESSAGE)\n"},
        {overlong.c_str(), u"Long", "add_obj_type:  string conversion failed (INFO MESSAGE)\n"},
    };
    // Each refusal leaves one message, which quotes the extension as typed, prt and not PRT. Seven
    // refusals use up no id: the next successful call still gets 750002.
    for (const auto &c : refused) {
        EXPECT_EQ(add_obj_type(c.ext, c.name, 0), -1);
        EXPECT_EQ(capture.take(), c.note);
    }

    int before = obj_type_other_vendor_list(nullptr);
    EXPECT_EQ(add_obj_type(u"\u00e9xt", u"Other Vendor Format", 1), 750002);
    // The third argument adds 0x4 to the 0x492 of an ordinary added row, which is what puts the
    // type on the other-vendor list.
    EXPECT_EQ(search_by_type(750002)->flags, 0x496u);
    // Upper-casing goes beyond ASCII: U+00E9 becomes U+00C9, stored as the UTF-8 bytes c3 89. The
    // wide lookup below folds case the same way.
    EXPECT_STREQ(obj_type_get_ext(750002), "\xc3\x89XT");
    EXPECT_EQ(obj_type_from_wext(u"\u00e9Xt"), 750002);
    std::vector<int> list(before + 1);
    EXPECT_EQ(obj_type_other_vendor_list(list.data()), before + 1);
    EXPECT_EQ(list.front(), 826);
    EXPECT_EQ(list.back(), 750002);
    /* Both orders took the rows in. */
    EXPECT_EQ(search_by_type(750001)->type, 750001);
    EXPECT_EQ(search_by_type(750002)->type, 750002);
    EXPECT_EQ(search_by_type(2)->type, 2);
    EXPECT_EQ(obj_type_from_ext("xyz"), 750001);
    EXPECT_EQ(obj_type_from_ext("prt"), 2);
    int n = 0;
    obj_type **rows = obj_type_sorted_rows(&n);
    EXPECT_EQ(n, 371);
    EXPECT_EQ(rows[n - 1]->type, 750002);
}

TEST_F(ObjTypeChangeChild, SetExtMovesTheRowInTheIndex)
{
    ASSERT_EQ(obj_type_from_ext("tol"), 47);
    // The result is 0 for changes and refusals alike, so each call is judged by what the table
    // says afterwards.
    EXPECT_EQ(obj_type_set_ext(47, "tlx", nullptr, 0), 0);
    EXPECT_EQ(obj_type_from_ext("TLX"), 47);
    EXPECT_EQ(obj_type_from_ext("TOL"), -2);
    EXPECT_STREQ(obj_type_get_display_name(47), "Tool");
    EXPECT_EQ(search_by_type(47)->flags, 0x10u);

    EXPECT_EQ(obj_type_set_ext(47, "tly", "Tool Two", 0), 0);
    // Giving a name sets 0x80 and 0x400 beside the 0x10 from the extension. With a last argument
    // of 1, as in the call below, the name is still replaced but 0x80 is cleared, leaving 0x410.
    EXPECT_EQ(search_by_type(47)->flags, 0x490u);
    EXPECT_EQ(obj_type_from_display_name("tool two"), 47);
    EXPECT_EQ(obj_type_from_ext("tlx"), -2);
    EXPECT_EQ(obj_type_set_ext(47, "tly", "Tool Three", 1), 0);
    EXPECT_EQ(search_by_type(47)->flags, 0x410u);
    EXPECT_STREQ(obj_type_get_display_name(47), "Tool Three");

    /* Extensions that differ after their first eight bytes. */
    EXPECT_EQ(obj_type_set_ext(48, "longname2", nullptr, 0), 0);
    EXPECT_EQ(obj_type_set_ext(45, "longname1", nullptr, 0), 0);
    EXPECT_EQ(obj_type_from_ext("LONGNAME2"), 48);
    EXPECT_EQ(obj_type_from_ext("LongName1"), 45);
    EXPECT_EQ(obj_type_from_ext("LONGNAME"), -2);
    EXPECT_EQ(obj_type_from_ext("LONGNAME3"), -2);
    /* A row without an extension joins the index. */
    EXPECT_EQ(obj_type_set_ext(814, "menv", nullptr, 0), 0);
    EXPECT_EQ(obj_type_from_ext("MENV"), 814);
    /* Sharing an extension: the lowest id answers. */
    EXPECT_EQ(obj_type_set_ext(74134, "prt", nullptr, 0), 0);
    EXPECT_EQ(obj_type_from_ext("prt"), 2);
    // Type 1 is lower than 74130 and takes over WPF. In leaving ASM it uncovers the next type with
    // that extension, 891.
    EXPECT_EQ(obj_type_set_ext(1, "WPF", nullptr, 0), 0);
    EXPECT_EQ(obj_type_from_ext("wpf"), 1);
    EXPECT_EQ(obj_type_from_ext("asm"), 891);

    /* Unknown types, null and overlong extensions change nothing. */
    EXPECT_EQ(obj_type_set_ext(12345678, "zzz", "Z", 0), 0);
    EXPECT_EQ(obj_type_from_ext("zzz"), -2);
    // Without an extension the new name is ignored as well, and no message appears. An overlong
    // extension is refused with a message.
    EXPECT_EQ(obj_type_set_ext(2, nullptr, "Renamed", 0), 0);
    EXPECT_STREQ(obj_type_get_display_name(2), "Part");
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(obj_type_set_ext(2, std::string(260, 'p').c_str(), nullptr, 0), 0);
    EXPECT_EQ(capture.take(), "obj_type_set_ext:  extension too long (INFO MESSAGE)\n");
    EXPECT_STREQ(obj_type_get_ext(2), "PRT");
    /* Type order is kept through the changes. */
    int n = 0;
    obj_type **rows = obj_type_sorted_rows(&n);
    for (int i = 1; i < n; i++)
        EXPECT_LT(rows[i - 1]->type, rows[i]->type);
}

// Ends with as many flagged rows as it began: 2 and 10030 are added, then 2 and 569 removed.
TEST_F(ObjTypeChangeChild, OtherVendorFlagRebuildsTheList)
{
    int n = obj_type_other_vendor_list(nullptr);
    EXPECT_EQ(obj_type_set_other_vendor(2, 1), 1);
    EXPECT_EQ(obj_type_set_other_vendor(2, 1), 0);
    // Type 2 has just been flagged and shares PRT with 10030, yet the icon stays: a row's own flag
    // decides, not its primary type's.
    EXPECT_STREQ(obj_type_get_icon(10030, 1), "generic_qvl");
    // Any value other than 0 sets the flag; 5 works like 1.
    EXPECT_EQ(obj_type_set_other_vendor(10030, 5), 1);
    EXPECT_STREQ(obj_type_get_icon(10030, 1), "generic_nonqvl");
    std::vector<int> list(n + 2);
    ASSERT_EQ(obj_type_other_vendor_list(list.data()), n + 2);
    EXPECT_EQ(list[0], 826);
    EXPECT_TRUE(std::find(list.begin(), list.end(), 2) != list.end());
    // Sorting is checked from the second entry, since 826 keeps the front regardless of lower ids
    // such as 2.
    EXPECT_TRUE(std::is_sorted(list.begin() + 1, list.end()));
    EXPECT_EQ(obj_type_set_other_vendor(2, 0), 1);
    EXPECT_EQ(obj_type_set_other_vendor(569, 0), 1);
    EXPECT_EQ(obj_type_other_vendor_list(list.data()), n);
    // The vector still has n + 2 elements, and the last two are left from the earlier call, so
    // only the first n are searched.
    EXPECT_TRUE(std::find(list.begin(), list.begin() + n, 569) == list.begin() + n);
    // The none row answers for unknown types and cannot be flagged.
    EXPECT_EQ(obj_type_set_other_vendor(-1, 1), 0);
}
