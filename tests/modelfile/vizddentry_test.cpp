/*
 * Exercises the functions that search, change and apply data-dictionary entries, using the tables
 * of VizDdTables. The lookup tests follow the cursor that the handle keeps between searches, then
 * replace entries and turn them into aliases. The geometry tests go from lengths and flat indexes
 * to element addresses, allocation and default values, with local records whose storage the test
 * has to release. The fixture gives a test its own handle and tables, so a moved cursor or a
 * patched entry does not carry over to the next one.
 */
#include "modelfile/vizddentry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "tests/modelfile/vizdd_testutil.h"

namespace {

/* A handle without a file: what lookups, allocations and defaults use. */
class VizDdHandle : public ::testing::Test {
protected:
    void SetUp() override
    {
        int code = -1;
        file = viz_alloc_file(&code);
        ASSERT_NE(file, nullptr);
    }
    // Takes the address of file, which no test may dispose of itself.
    void TearDown() override { viz_dispose(&file, 0); }

    VIZ_FILE *file = nullptr;
    // Built anew with the fixture object for each test, so tests may overwrite entries freely.
    VizDdTables t;
};

using VizDdLookup = VizDdHandle;

TEST_F(VizDdLookup, TableOrderMovesTheCursorOneEntryAtATime)
{
    for (int i = 0; i < t.all.count; ++i) {
        VIZ_DD_ENTRY *e = viz_find_dd_entry(&t.all, t.all_fields[i].name, file);
        EXPECT_EQ(e, &t.all_fields[i]) << i;
        EXPECT_EQ(file->dd_cursor_table, t.all_fields);
        // After a hit the cursor stands on the following entry, and a hit on the last one, index
        // 29 of 30, wraps it to 0.
        EXPECT_EQ(file->dd_cursor_index, i + 1 < t.all.count ? i + 1 : 0) << i;
    }
    // Reverse order still finds every entry (a full circle each time).
    for (int i = t.all.count - 1; i >= 0; --i)
        EXPECT_EQ(viz_find_dd_entry(&t.all, t.all_fields[i].name, file), &t.all_fields[i]);
}

TEST_F(VizDdLookup, MissesResetsAndOtherTables)
{
    // "d" is entry 1, so the cursor moves to 2, the value that the miss below must preserve.
    EXPECT_EQ(viz_find_dd_entry(&t.all, "d", file), &t.all_fields[1]);
    EXPECT_EQ(viz_find_dd_entry(&t.all, "absent", file), nullptr);
    EXPECT_EQ(file->dd_cursor_index, 2); // a miss keeps the cursor
    // This name is special: it isn't in the table either, but the search for it sends the cursor
    // back to the first entry.
    EXPECT_EQ(viz_find_dd_entry(&t.all, "merged_srfs", file), nullptr);
    EXPECT_EQ(file->dd_cursor_index, 0);
    EXPECT_EQ(file->dd_cursor_table, t.all_fields);

    // Another table starts at its first entry.
    viz_find_dd_entry(&t.all, "u", file);
    // "part" is the last of three entries, so the cursor wraps to 0 in the new table.
    EXPECT_EQ(viz_find_dd_entry(&t.rec, "part", file), &t.rec_fields[2]);
    EXPECT_EQ(file->dd_cursor_table, t.rec_fields);
    EXPECT_EQ(file->dd_cursor_index, 0);

    // No handle, or a dead one: plain search, nothing written to the handle.
    EXPECT_EQ(viz_find_dd_entry(&t.rec, "count", nullptr), &t.rec_fields[0]);
    VIZ_FILE dead{};
    // 77 lies far outside the three entries of rec, so a search that started from this cursor
    // would leave the table.
    dead.dd_cursor_index = 77;
    EXPECT_EQ(viz_find_dd_entry(&t.rec, "names", &dead), &t.rec_fields[1]);
    EXPECT_EQ(dead.dd_cursor_index, 77);
    EXPECT_EQ(viz_find_dd_entry(nullptr, "count", file), nullptr);
    EXPECT_EQ(viz_find_dd_entry(&t.rec, nullptr, file), nullptr);
    // A null name must be passed over, not compared.
    VIZ_DD_ENTRY unnamed[2] = {viz_test_entry(nullptr, VIZ_T_INT, 0), viz_test_entry("x", VIZ_T_INT, 4)};
    VIZ_DD_ENTRY table = viz_test_table("u", 0, unnamed, 2, 8);
    EXPECT_EQ(viz_find_dd_entry(&table, "x", file), &unnamed[1]);
}

TEST_F(VizDdLookup, ReplacementKeepsOffsetIdCacheAndTemplate)
{
    VIZ_DD_ENTRY *count = &t.rec_fields[0];
    // Values that the replacement doesn't have, so the checks can tell kept members from copied
    // ones.
    count->number = 9;
    count->number_generation = 3;
    // Allocated with getmem because the entry owns its template: the size change further down
    // releases it, and the test does not.
    int32_t *tmpl = static_cast<int32_t *>(getmem(sizeof(int32_t)));
    count->defaults_template = tmpl;
    count->template_generation = 5;
    // The offset of 40 must not reach the entry, since viz_replace_entry keeps the old one.
    VIZ_DD_ENTRY repl = viz_test_entry("count", VIZ_T_SHORT, 40, {}, "7");

    // The entry is changed in place, so the returned pointer is the old slot and pointers to it
    // stay valid.
    EXPECT_EQ(viz_replace_entry(&t.rec, "count", &repl, nullptr, file), count);
    EXPECT_EQ(count->flags, uint32_t(VIZ_T_SHORT));
    EXPECT_STREQ(count->default_text, "7");
    EXPECT_EQ(count->offset, int32_t(offsetof(VizTestRec, count)));
    EXPECT_EQ(count->number, 9);
    EXPECT_EQ(count->number_generation, 3);
    EXPECT_EQ(count->defaults_template, tmpl); // same size: the template stays
    EXPECT_EQ(count->template_generation, 5);

    // A new name drops the id cache; an offset of 0 or more is taken.
    EXPECT_EQ(viz_replace_entry_and_offset(&t.rec, "count", &repl, "total", 8, file), count);
    EXPECT_STREQ(count->name, "total");
    EXPECT_EQ(count->offset, 8);
    EXPECT_EQ(count->number, 0);

    // A different size releases the template.
    repl.size = 12;
    EXPECT_EQ(viz_replace_entry(&t.rec, "total", &repl, nullptr, file), count);
    EXPECT_EQ(count->defaults_template, nullptr);
    EXPECT_EQ(count->offset, 8);
    EXPECT_EQ(viz_replace_entry(&t.rec, "absent", &repl, nullptr, file), nullptr);
}

TEST_F(VizDdLookup, AliasStandsForItsTarget)
{
    // Overwrites the copy in rec_fields[2]; the target t.part is a separate entry and stays
    // intact.
    VIZ_DD_ENTRY *e = viz_alias_entry(&t.rec, "part", &t.part);
    ASSERT_EQ(e, &t.rec_fields[2]);
    EXPECT_TRUE(e->flags & VIZ_ALIAS);
    EXPECT_EQ(e->size, 1);
    EXPECT_EQ(e->count, 1);
    EXPECT_EQ(viz_resolve_alias(e), &t.part);
    EXPECT_EQ(viz_alias_entry(&t.rec, "absent", &t.part), nullptr);
    // A loop of aliases ends in null, not a hang.
    VIZ_DD_ENTRY a = viz_test_entry("a", VIZ_ALIAS, 0), b = viz_test_entry("b", VIZ_ALIAS, 0);
    a.sub_table = &b;
    b.sub_table = &a;
    EXPECT_EQ(viz_resolve_alias(&a), nullptr);
}

using VizDdGeometry = VizDdHandle;

TEST_F(VizDdGeometry, LengthsAndDimensions)
{
    VIZ_DD_ENTRY big = viz_test_entry("m", uint32_t(VIZ_T_DOUBLE) | VIZ_FIXED, 0, {128, 81});
    // -5 marks slots that were not written: the call stores the two dimensions and a closing 0,
    // and leaves the fourth slot alone.
    int32_t dims[4] = {-5, -5, -5, -5};
    // A null record is enough here, because the lengths of a fixed array come from the entry
    // alone.
    EXPECT_EQ(viz_get_effective_length(file, &t.all, &big, nullptr, dims), 128);
    EXPECT_EQ(dims[0], 128);
    EXPECT_EQ(dims[1], 81);
    EXPECT_EQ(dims[2], 0);
    EXPECT_EQ(dims[3], -5);
    EXPECT_EQ(viz_get_virtual_length(file, &t.all, &big, nullptr), 128);

    VizTestAll r{};
    r.n_counted = 6;
    r.n_virtual = 2;
    VIZ_DD_ENTRY *counted = VizDdTables::field(t.all, "counted");
    VIZ_DD_ENTRY *virt = VizDdTables::field(t.all, "alloc_virtual");
    EXPECT_EQ(viz_get_virtual_length(file, &t.all, counted, &r), 6);
    EXPECT_EQ(viz_get_virtual_length(file, &t.all, virt, &r), 4); // allocated for its first dimension
    // The effective length is the part in use, taken from n_virtual, while the virtual length
    // above is the room allocated.
    EXPECT_EQ(viz_get_effective_length(file, &t.all, virt, &r, dims), 2);
    EXPECT_EQ(dims[1], 0);

    // Length fields of every integer width; unsigned ones take the low bits.
    struct Case {
        uint32_t type;
        int stored;
        int read;
    } cases[] = {{VIZ_T_INT, -3, -3},   {VIZ_T_INT9, 70000, 70000}, {VIZ_T_CHAR, -2, -2},   {VIZ_T_UCHAR, 300, 44},
                 {VIZ_T_SHORT, -9, -9}, {VIZ_T_USHORT, 65537, 1},   {VIZ_T_INT11, 123, 123}};
    // Writes the count through the length field and reads it back. One byte keeps 300 - 256 = 44,
    // and two bytes keep 65537 - 65536 = 1.
    for (const Case &c : cases) {
        unsigned char rec[16] = {};
        VIZ_DD_ENTRY fields[2] = {viz_test_entry("n", c.type, 4),
                                  viz_test_entry("a", uint32_t(VIZ_T_INT) | VIZ_COUNTED, 8)};
        fields[1].length_field = "n";
        VIZ_DD_ENTRY table = viz_test_table("t", 0, fields, 2, sizeof rec);
        EXPECT_EQ(viz_upd_arrl_dd(file, &table, &fields[1], rec, c.stored), 1) << c.type;
        EXPECT_EQ(viz_get_virtual_length(file, &table, &fields[1], rec), c.read) << c.type;
        EXPECT_EQ(rec[12], 0) << c.type; // nothing past the field
    }

    // A length field that cannot hold a count, or none at all.
    VIZ_DD_ENTRY bad[2] = {viz_test_entry("n", VIZ_T_DOUBLE, 0),
                           viz_test_entry("a", uint32_t(VIZ_T_INT) | VIZ_COUNTED, 8)};
    bad[1].length_field = "n";
    VIZ_DD_ENTRY badt = viz_test_table("t", 0, bad, 2, 16);
    double rec[2] = {5.0, 0};
    // A double can't serve as a count: reading gives -1, and writing reports 0 and leaves the 5.0
    // in place. A length field name that isn't in the table ends the same way.
    EXPECT_EQ(viz_get_virtual_length(file, &badt, &bad[1], rec), -1);
    EXPECT_EQ(viz_get_effective_length(file, &badt, &bad[1], rec, dims), -1);
    EXPECT_EQ(viz_upd_arrl_dd(file, &badt, &bad[1], rec, 3), 0);
    EXPECT_EQ(rec[0], 5.0);
    bad[1].length_field = "missing";
    EXPECT_EQ(viz_get_virtual_length(file, &badt, &bad[1], rec), -1);
    EXPECT_EQ(viz_upd_arrl_dd(file, &badt, &bad[1], rec, 3), 0);
}

TEST_F(VizDdGeometry, FlatIndexAndElementAddresses)
{
    const int32_t dims[4] = {9, 3, 4, 0}, idx[4] = {1, 2, 3, 0};
    // The last argument is the position of the last index: (1 * 3 + 2) * 4 + 3 = 23. The first
    // dimension, 9, has no part in the result.
    EXPECT_EQ(viz_flat_index(dims, idx, 2), 23);
    const int32_t wide[4] = {2, 2147483647, 2, 0}, far[4] = {1, 2147483646, 1, 0};
    // The result is 8589934587, so the sum and the product both need 64 bits.
    EXPECT_EQ(viz_flat_index(wide, far, 2), (int64_t(2147483647) + 2147483646) * 2 + 1); // no 32-bit wrap

    VizTestAll r{};
    VIZ_DD_ENTRY *fixed = VizDdTables::field(t.all, "fixed");
    const int32_t fd[4] = {2, 3, 0, 0}, fi[4] = {1, 2, 0, 0};
    // Indexes {1, 2} over rows of 3 give element 5, the last of the six.
    EXPECT_EQ(viz_element_address(file, fixed, &r, 0, fd, fi, 1), &r.fixed[1][2]);
    // Without dimensions the flat index is used as it is: 4 = 1 * 3 + 1.
    EXPECT_EQ(viz_element_address(file, fixed, &r, 4, nullptr, nullptr, 0), &r.fixed[1][1]);
    VIZ_DD_ENTRY *names = VizDdTables::field(t.all, "names");
    const int32_t nd[4] = {3, 8, 0, 0}, ni[4] = {2, 0, 0, 0};
    // The last dimension is the capacity of a string, so one index picks a whole string, here 2 *
    // 8 = 16 bytes in.
    EXPECT_EQ(viz_element_address(file, names, &r, 0, nd, ni, 1), r.names[2]);

    // Storage of their own: the pointer slot for -1, null without storage.
    VIZ_DD_ENTRY *xs = VizDdTables::field(t.all, "xar_ints");
    EXPECT_EQ(viz_element_address(file, xs, &r, -1, nullptr, nullptr, 0), &r.xar_ints);
    EXPECT_EQ(viz_element_address(file, xs, &r, 0, nullptr, nullptr, 0), nullptr);
    ASSERT_EQ(viz_alloc_array(file, xs, 5, &r), 1);
    EXPECT_EQ(xar_count(&r.xar_ints), 5);
    EXPECT_EQ(viz_element_address(file, xs, &r, 3, nullptr, nullptr, 0), &r.xar_ints[3]);
    EXPECT_EQ(viz_element_address(file, xs, &r, 5, nullptr, nullptr, 0), nullptr); // past the count
    EXPECT_EQ(viz_element_address(file, fixed, &r, 6, nullptr, nullptr, 0), nullptr);
    // The passed dimensions claim three rows, so {2, 0} gives flat index 6. The entry itself has
    // just 2 * 3 elements, and that bound decides.
    const int32_t over[4] = {3, 3, 0, 0}, last[4] = {2, 0, 0, 0};
    EXPECT_EQ(viz_element_address(file, fixed, &r, 0, over, last, 1), nullptr); // dimensions from a file
    xar_free(&r.xar_ints);

    VIZ_DD_ENTRY *har = VizDdTables::field(t.all, "har_doubles");
    ASSERT_EQ(viz_alloc_array(file, har, 7, &r), 1);
    EXPECT_EQ(har_total(&r.har_doubles), 7);
    EXPECT_EQ(viz_element_address(file, har, &r, 6, nullptr, nullptr, 0), har_access(&r.har_doubles, 6, 0, 0));
    EXPECT_EQ(viz_element_address(file, har, &r, 7, nullptr, nullptr, 0), nullptr);
    ASSERT_EQ(viz_alloc_array(file, har, 3, &r), 1); // resized in place
    EXPECT_EQ(har_total(&r.har_doubles), 3);
    har_free(&r.har_doubles);

    // A chunked array of rows: the first index picks the row.
    double *rows = nullptr;
    VIZ_DD_ENTRY hr = viz_test_entry("hr", uint32_t(VIZ_T_DOUBLE) | VIZ_HAR, 0, {4, 3});
    // &rows acts as the record: the entry has offset 0, so the storage pointer is written into
    // rows itself.
    ASSERT_EQ(viz_alloc_array(file, &hr, 2, &rows), 1);
    const int32_t hd[4] = {2, 3, 0, 0}, hi[4] = {1, 2, 0, 0};
    EXPECT_EQ(viz_element_address(file, &hr, &rows, 0, hd, hi, 1),
              static_cast<double *>(har_access(&rows, 1, 0, 0)) + 2);
    har_free(&rows);

    // A global field and an address callback.
    static int32_t global = 0;
    // The offset of 100 must be ignored for a global field, as the address comes from
    // global_address.
    VIZ_DD_ENTRY g = viz_test_entry("g", uint32_t(VIZ_T_INT) | VIZ_GLOBAL, 100);
    g.global_address = &global;
    EXPECT_EQ(viz_field_address(&g, file, &r), &global);
    // global_address is still set, so this shows that the callback takes precedence over it.
    g.address = [](VIZ_DD_ENTRY *, VIZ_FILE *, void *rec) -> void * { return static_cast<char *>(rec) + 1; };
    EXPECT_EQ(viz_field_address(&g, file, &r), reinterpret_cast<char *>(&r) + 1);
    // An inline field has no address without a record.
    EXPECT_EQ(viz_field_address(fixed, file, nullptr), nullptr);
}

TEST_F(VizDdGeometry, ElementSizes)
{
    struct Case {
        uint32_t flags;
        int size;
    } cases[] = {{VIZ_T_INT, 4},    {VIZ_T_DOUBLE, 8},
                 {VIZ_T_STRING, 1}, {VIZ_T_CHAR, 1},
                 {VIZ_T_SHORT, 2},  {VIZ_T_FLOAT, 4},
                 {VIZ_T_UCHAR, 1},  {VIZ_T_USHORT, 2},
                 {VIZ_T_INT9, 4},   {VIZ_T_WSTRING, 2},
                 {VIZ_T_INT11, 4},  {uint32_t(VIZ_T_INT) | VIZ_POINTER, sizeof(void *)},
                 {0, 24},           {VIZ_POINTER, sizeof(void *)}};
    for (const Case &c : cases) {
        VIZ_DD_ENTRY e = viz_test_entry("e", c.flags, 0);
        // Counts for the two cases without a value type, and there just when the field is the
        // record itself; a pointer to it takes the size of a pointer.
        e.size = 24;
        EXPECT_EQ(viz_element_size(&e), c.size) << c.flags;
    }
}

TEST_F(VizDdGeometry, AllocationKindsAndLimits)
{
    VizTestAll r{};
    // A block of count elements; an xar of records; arrays of string pointers.
    VIZ_DD_ENTRY *counted = VizDdTables::field(t.all, "counted");
    // The count comes from the argument: n_counted is 0 in this record and isn't consulted.
    ASSERT_EQ(viz_alloc_array(file, counted, 3, &r), 1);
    ASSERT_NE(r.counted, nullptr);
    // New elements start as zero.
    EXPECT_EQ(r.counted[2], 0);
    rlsmem(r.counted);
    VIZ_DD_ENTRY *parts = VizDdTables::field(t.all, "parts");
    ASSERT_EQ(viz_alloc_array(file, parts, 2, &r), 1);
    EXPECT_EQ(xar_count(&r.parts), 2);
    int element_size = 0;
    xar_params(&r.parts, &element_size, nullptr, nullptr, nullptr);
    EXPECT_EQ(element_size, int(sizeof(VizTestPart)));
    xar_free(&r.parts);
    VIZ_DD_ENTRY *pstr = VizDdTables::field(t.all, "xar_pstr");
    ASSERT_EQ(viz_alloc_array(file, pstr, 2, &r), 1);
    xar_params(&r.xar_pstr, &element_size, nullptr, nullptr, nullptr);
    // With the pointer flag an element is the string pointer, not one character of the string.
    EXPECT_EQ(element_size, int(sizeof(void *)));
    xar_free(&r.xar_pstr);

    // Negative counts store null; sizes past the limit are refused before
    // anything is allocated, whatever the kind.
    r.counted = reinterpret_cast<int32_t *>(&r);
    EXPECT_EQ(viz_alloc_array(file, counted, -1, &r), 1);
    EXPECT_EQ(r.counted, nullptr);
    EXPECT_EQ(viz_alloc_array(file, counted, 2147483647, &r), 0);
    EXPECT_EQ(viz_alloc_array(file, VizDdTables::field(t.all, "xar_ints"), 2147483647, &r), 0);
    // Starts non-null to show that a refused allocation also leaves null in the slot.
    void *block = &r;
    // The second dimension multiplies the size: 2147483647 rows of 4 ints, 16 bytes a row.
    VIZ_DD_ENTRY wide = viz_test_entry("w", uint32_t(VIZ_T_INT) | VIZ_COUNTED, 0, {0, 4});
    EXPECT_EQ(viz_alloc_array(file, &wide, 2147483647, &block), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(r.counted, nullptr);
    EXPECT_EQ(r.xar_ints, nullptr);
    // One element is a row of 100 * 100 doubles; the leading 4 isn't part of it. Even a single
    // such element is refused.
    VIZ_DD_ENTRY rows = viz_test_entry("r", uint32_t(VIZ_T_DOUBLE) | VIZ_HAR, 0, {4, 100, 100}); // 80000-byte elements
    void *h = nullptr;
    EXPECT_EQ(viz_alloc_array(file, &rows, 1, &h), 0);
    EXPECT_EQ(h, nullptr);
    // The largest count of 4-byte elements within the limit. It is tested with viz_array_fits,
    // which answers without allocating a block of that size.
    const int at_limit = int(VIZ_MAX_ARRAY_BYTES / 4);
    EXPECT_EQ(viz_alloc_array(file, counted, at_limit + 1, &r), 0);
    EXPECT_EQ(viz_array_fits(counted, at_limit), 1);
    EXPECT_EQ(viz_array_fits(counted, at_limit + 1), 0);
    EXPECT_EQ(viz_array_fits(counted, int64_t(2147483647) * 4), 0); // "[2147483647][4]"
    EXPECT_EQ(viz_array_fits(counted, -1), 0);
}

TEST_F(VizDdGeometry, DefaultsFillTheRecordAndTheTemplateFreesItsOwnStrings)
{
    VizTestAll r;
    // A fill pattern that no default produces, so fields that were skipped can be told from fields
    // that were set.
    memset(&r, 0x5A, sizeof r);
    r.xar_ints = nullptr;
    int pointer_set = -1;
    EXPECT_EQ(viz_set_field_defaults(file, &t.all, &r, &pointer_set), 1);
    // Reports whether a default gave a pointer field memory; the "NULL" defaults in this table
    // don't.
    EXPECT_EQ(pointer_set, 0);
    EXPECT_EQ(r.i, -1);
    EXPECT_EQ(r.d, 0.5);
    // For an inline string the default "NULL" means empty text, and for the string pointers below
    // a null pointer.
    EXPECT_STREQ(r.s, "");
    EXPECT_EQ(r.c, 'x');
    EXPECT_EQ(r.w[0], 0);
    EXPECT_EQ(r.ps, nullptr);
    EXPECT_EQ(r.pw, nullptr);
    EXPECT_EQ(r.fixed[1][2], 0.0);
    EXPECT_EQ(r.inline_counted[0], 0); // a counted inline array: its first element
    EXPECT_EQ(r.inline_counted[1], int16_t(0x5A5A));
    for (auto &n : r.names)
        EXPECT_STREQ(n, "");
    EXPECT_EQ(r.ppart, nullptr);
    EXPECT_EQ(r.next, nullptr);
    EXPECT_EQ(r.counted, reinterpret_cast<int32_t *>(0x5A5A5A5A5A5A5A5A)); // storage arrays untouched

    // A wide-string pointer with a text default gets memory of its own; a
    // long default never passes an inline string's capacity.
    VIZ_DD_ENTRY fields[3] = {
        viz_test_entry("pw", uint32_t(VIZ_T_WSTRING) | VIZ_POINTER, offsetof(VizTestAll, pw), {}, "abc"),
        viz_test_entry("s", VIZ_T_STRING, offsetof(VizTestAll, s), {32}),
        viz_test_entry("names", uint32_t(VIZ_T_STRING) | VIZ_FIXED, offsetof(VizTestAll, names), {3, 8}, "long name"),
    };
    // Kept in a named string because the entry stores just the pointer, which has to stay valid
    // through the calls below.
    const std::string long_default(40, 'y');
    fields[1].default_text = long_default.c_str();
    VIZ_DD_ENTRY table = viz_test_table("t", 0, fields, 3, sizeof(VizTestAll));
    memset(&r, 0, sizeof r);
    EXPECT_EQ(viz_set_field_defaults(file, &table, &r, &pointer_set), 1);
    // The "abc" default was copied into new memory, which the record now owns.
    EXPECT_EQ(pointer_set, 1);
    ASSERT_NE(r.pw, nullptr);
    EXPECT_EQ(std::u16string(r.pw), u"abc");
    // Capacity 32 leaves 31 characters, and the capacity of 8 in names leaves "long na".
    EXPECT_EQ(std::string(r.s), std::string(31, 'y'));
    for (auto &n : r.names)
        EXPECT_STREQ(n, "long na");

    // The template keeps its own string; the record replaced its copy.
    void *tmpl = getmem(sizeof(VizTestAll));
    // A bytewise copy, so the template and the record hold the same pw pointer until the record
    // drops its own.
    memcpy(tmpl, &r, sizeof r);
    char16_t *replaced = r.pw;
    r.pw = nullptr;
    viz_free_defaults_template(file, &table, &r, &tmpl); // frees replaced (checked by the leak checker)
    EXPECT_EQ(tmpl, nullptr);
    (void)replaced;

    // A string the record still shares stays.
    EXPECT_EQ(viz_set_field_defaults(file, &table, &r, &pointer_set), 1);
    tmpl = getmem(sizeof(VizTestAll));
    memcpy(tmpl, &r, sizeof r);
    viz_free_defaults_template(file, &table, &r, &tmpl);
    EXPECT_EQ(std::u16string(r.pw), u"abc");
    // The template is gone but the shared string is not, so its release falls to the record's
    // owner.
    rlsmem(r.pw);
}

} // namespace
