/*
 * Tests how array fields of a record get their dimensions, are read from text rows, written as
 * rows and copied from one record to another. The read tests pass a body of lines to a fixture,
 * which steps over the record line and the array header and then lets the row reader store into a
 * local record through the field's offset. The write tests go the other way and compare the text,
 * or feed it back to the reader and compare bytes. Reading is stateful: lines are consumed in
 * order, and each further body read within a test gets a new handle.
 */
#include "modelfile/vizarray.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "modelfile/vizddentry.h"
#include "modelfile/vizline.h"
#include "tests/modelfile/vizdd_testutil.h"
#include "tests/modelfile/viztext_testutil.h"

namespace {

TEST(VizArrayDims, ExtraDimsCountAndIndexSuffix)
{
    VIZ_DD_ENTRY e = viz_test_entry("e", VIZ_FIXED, 0, {2, 3, 4, 0});
    // The nines show which slots the call writes. The entry's extra dimensions 3 and 4 go to slots
    // 1 and 2 and a 0 follows them, while slot 0 stays 9 because the first dimension is left to
    // the caller.
    int32_t dims[4] = {9, 9, 9, 9};
    EXPECT_EQ(viz_field_extra_dims(&e, dims), 2);
    EXPECT_EQ(dims[0], 9);
    EXPECT_EQ(dims[1], 3);
    EXPECT_EQ(dims[2], 4);
    EXPECT_EQ(dims[3], 0);

    // The count is the product of the dimensions up to the first zero, so {6, 0, 7, 0} gives 6 and
    // the 7 is ignored. A zero in front or a negative dimension gives 0. The product must be
    // formed in 64 bits, as 2147483647 * 4 is 8589934588, and it stops at INT64_MAX instead of
    // wrapping.
    struct CountCase {
        int32_t dims[4];
        int64_t count;
    } counts[] = {{{0, 5, 0, 0}, 0},
                  {{6, 0, 7, 0}, 6},
                  {{2, 3, 4, 5}, 120},
                  {{2147483647, 4, 0, 0}, int64_t(2147483647) * 4},
                  {{2147483647, 2147483647, 2147483647, 2147483647}, INT64_MAX},
                  {{3, -1, 0, 0}, 0}};
    for (const CountCase &c : counts)
        EXPECT_EQ(viz_dims_count(c.dims), c.count) << c.dims[0] << " " << c.dims[1];

    // Slots start at 7 so that untouched ones show. The parser stores each closed index and then
    // one 0 if a slot is left: "[3][1]" gives 3, 1, 0 and leaves the last 7. Five indexes fill the
    // four slots with no 0 after them, the unclosed "[9" is dropped, and a number too large for an
    // int becomes INT_MAX. Text that does not start with an index changes nothing.
    struct SuffixCase {
        const char *text;
        int found;
        int32_t dims[4];
    } suffixes[] = {
        {"[3][1]", 1, {3, 1, 0, 7}},          {"names", 0, {7, 7, 7, 7}}, {"[2147483647][4]", 1, {2147483647, 4, 0, 7}},
        {"[1][2][3][4][5]", 1, {1, 2, 3, 4}}, {"[8][9", 1, {8, 0, 7, 7}}, {"[99999999999]", 1, {INT_MAX, 0, 7, 7}}};
    for (const SuffixCase &c : suffixes) {
        int32_t d[4] = {7, 7, 7, 7};
        EXPECT_EQ(viz_parse_index_suffix(c.text, d), c.found) << c.text;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d[i], c.dims[i]) << c.text << " " << i;
    }
}

/* A record with one array of each shape the rows are read into. */
struct Rows {
    double d[5];
    int32_t m[2][3];
    // This member directly follows m, so a write past the sixth int of m would land in names[0].
    // The bounds test relies on that order.
    char names[2][8];
    char **strings; /* xar of string pointers */
};

// Holds one handle and one record for each test. The record outlives a change of handle, so values
// from an earlier read in the same test stay until they are overwritten.
class VizArrayRead : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The strings go before the array, because their pointers can no longer be reached once
        // xar_free has released it. Elements may be null here, as after reading the word NULL.
        for (int i = 0; i < xar_count(&r.strings); ++i)
            rlsmem(r.strings[i]);
        xar_free(&r.strings);
    }
    /* Reads rows at level 2 from body (after the record's line and the
    ** array's header line). */
    int read(const std::string &body, VIZ_DD_ENTRY *field, std::vector<int32_t> dims, int format = 0)
    {
        // The result -1 means the handle could not be opened, which keeps it apart from the
        // reader's own 0 for no row and 1 for rows read.
        VIZ_FILE *f = h->read((format ? "0 1 rows\n" : "0 rows\n") + body, 1474, format);
        if (!f)
            return -1;
        // These calls must come in this order: they consume the level 0 and level 1 lines, so that
        // the row reader starts at the first line of level 2.
        char head[VIZ_LINE_SIZE];
        EXPECT_EQ(viz_read_first_level(f), 1);
        EXPECT_NE(viz_get_level_line(f, head, 0), nullptr);
        EXPECT_NE(viz_get_level_line(f, head, 1), nullptr);
        // Unused dimensions stay 0, which ends the list. There are four slots and the copy loop
        // has no bound of its own, so callers may pass at most four.
        int32_t d[4] = {};
        for (size_t i = 0; i < dims.size(); ++i)
            d[i] = dims[i];
        char line[VIZ_LINE_SIZE];
        // The record's start is passed, not the array's address; the field entry's offset leads to
        // the member.
        return viz_read_array_rows(f, 2, field, d, line, sizeof line, &r);
    }

    std::unique_ptr<VizTestHandle> h = std::make_unique<VizTestHandle>();
    // The values of -1 and "x" mark elements that no row has reached.
    Rows r{{-1, -1, -1, -1, -1}, {{-1, -1, -1}, {-1, -1, -1}}, {"x", "x"}, nullptr};
    VIZ_DD_ENTRY d = viz_test_entry("d", uint32_t(VIZ_T_DOUBLE) | VIZ_FIXED, offsetof(Rows, d), {5});
    VIZ_DD_ENTRY m = viz_test_entry("m", uint32_t(VIZ_T_INT) | VIZ_FIXED, offsetof(Rows, m), {2, 3});
    VIZ_DD_ENTRY names = viz_test_entry("names", uint32_t(VIZ_T_STRING) | VIZ_FIXED, offsetof(Rows, names), {2, 8});
    // The record holds only a pointer for this field, so its test allocates the elements with
    // viz_alloc_array before it reads.
    VIZ_DD_ENTRY strings =
        viz_test_entry("strings", uint32_t(VIZ_T_STRING) | VIZ_POINTER | VIZ_XAR, offsetof(Rows, strings), {4});
};

TEST_F(VizArrayRead, RepeatsAndContinuations)
{
    // A repeat is written count*value: "4*0.0,1.5" fills four elements with 0 and the fifth with
    // 1.5. A count of 0 still yields one value, so "0*7,1*8,2*9,3" gives 7, 8, 9, 9, 3. In the
    // compact cases the header refers to d by the 4 from its "@d" line, and rows start with "$" in
    // place of level and name.
    struct Case {
        const char *body;
        int format;
        double d[5];
    } cases[] = {
        {"1 d [5]\n2 d 4*0.0,1.5\n", 0, {0, 0, 0, 0, 1.5}},       {"1 d [5]\n2 d 0*7,1*8,2*9,3\n", 0, {7, 8, 9, 9, 3}},
        {"1 d [5]\n2 d 1,2,\n2 3,4,5\n", 0, {1, 2, 3, 4, 5}},    // ends in ",": next line whole
        {"1 d [5]\n2 d 1,2,\n2 4*3\n", 0, {1, 2, 3, 3, 3}},      // a repeat longer than the rest
        {"1 d [5]\n2 d 1,2,\n", 0, {1, 2, -1, -1, -1}},          // no continuation: defaults stay
        {"1 d [5]\n2 d 6,7\n1 next 5\n", 0, {6, 7, -1, -1, -1}}, // short row: the next field stays
        {"@d 4 2\n1 4 [5]\n$4*0.0,1.5\n", 1, {0, 0, 0, 0, 1.5}}, // compact rows
        {"@d 4 2\n1 4 [5]\n$1,2,\n$3,4,5\n", 1, {1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        // Replacing the whole record is possible without a leak because strings is still null in
        // this test.
        r = Rows{{-1, -1, -1, -1, -1}, {}, {}, nullptr};
        h = std::make_unique<VizTestHandle>();
        EXPECT_EQ(read(c.body, &d, {5}, c.format), 1) << c.body;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(r.d[i], c.d[i]) << c.body << " element " << i;
        // The handle keeps the unused part of a repeat between values. In "1,2," followed by "4*3"
        // only three elements are open, so one repetition is left over, and it has to be dropped
        // or it could flow into the next array read from this handle.
        EXPECT_EQ(h->file()->repeat_pending, 0) << c.body;
    }
}

TEST_F(VizArrayRead, RowsOfTwoDimensionsAndRepeatsAcrossRows)
{
    // Expected values are listed in storage order, m[0] first. "5*9,1" runs over the end of the
    // first row: three nines fill m[0], two more start m[1], and the 1 takes its last place. In
    // the third case the line "2 2,3" is level 2 followed by the values 2 and 3.
    struct Case {
        const char *body;
        int32_t m[6];
    } cases[] = {
        {"1 m [2][3]\n2 m[0] 1,2,3\n2 m[1] 4,5,6\n", {1, 2, 3, 4, 5, 6}},
        {"1 m [2][3]\n2 m[0] 5*9,1\n", {9, 9, 9, 9, 9, 1}},
        {"1 m [2][3]\n2 m[0] 1,\n2 2,3\n2 m[1] 3*4\n", {1, 2, 3, 4, 4, 4}},
    };
    for (const Case &c : cases) {
        h = std::make_unique<VizTestHandle>();
        memset(r.m, 0, sizeof r.m);
        EXPECT_EQ(read(c.body, &m, {2, 3}), 1) << c.body;
        EXPECT_EQ(memcmp(r.m, c.m, sizeof r.m), 0) << c.body;
    }
}

TEST_F(VizArrayRead, DimensionsFromTheFileStayInsideTheField)
{
    // [3][3] from a file for a [2][3] field: six elements, nothing past them.
    Rows *guard = &r;
    // The field's own {2, 3} limits the read, not the {3, 3} passed in, so the values 7, 8, 9 of
    // the third row find no place.
    EXPECT_EQ(read("1 m [3][3]\n2 m[0] 1,2,3\n2 m[1] 4,5,6\n2 m[2] 7,8,9\n", &m, {3, 3}), 1);
    EXPECT_EQ(guard->m[1][2], 6);
    EXPECT_STREQ(guard->names[0], "x");

    // A string capacity from a file never widens the field's strings.
    h = std::make_unique<VizTestHandle>();
    // The passed capacity is 300 but the field's strings hold 8 bytes, so the forty letters are
    // cut to seven and a terminator. The second string must still start at its own 8-byte slot.
    EXPECT_EQ(read("1 names [2]\n2 names " + std::string(40, 'n') + "\n2 names b\n", &names, {2, 300}), 1);
    EXPECT_STREQ(r.names[0], "nnnnnnn");
    EXPECT_STREQ(r.names[1], "b");
    EXPECT_EQ(r.strings, nullptr);

    // A repeat far larger than the field ends with the field's storage.
    h = std::make_unique<VizTestHandle>();
    // The dimensions promise 8589934588 elements and the repeat 2000000000, yet only six exist.
    // The last element held 6 from the first read, so finding 3 there shows that the repeat did
    // fill the field to its end.
    EXPECT_EQ(read("1 m [2147483647][4]\n2 m[0] 2000000000*3\n", &m, {2147483647, 4}), 1);
    EXPECT_EQ(r.m[1][2], 3);
}

TEST_F(VizArrayRead, StringsKeepTheirStarsAndFitTheirCapacity)
{
    // Pointer strings: "a*b" is a value, not a repeat; long items are cut to 259.
    ASSERT_EQ(viz_alloc_array(nullptr, &strings, 3, &r), 1);
    const std::string longItem(300, 'q');
    // Pointer strings share one line, separated by commas, unlike the inline strings below. The
    // word NULL stands for a null pointer, not for four letters.
    EXPECT_EQ(read("1 strings [3]\n2 strings a*b,NULL," + longItem + "\n", &strings, {3}), 1);
    EXPECT_STREQ(r.strings[0], "a*b");
    EXPECT_EQ(r.strings[1], nullptr);
    EXPECT_EQ(std::string(r.strings[2]), std::string(259, 'q'));

    // Inline strings: one per line, cut to capacity - 1 and the handle marked.
    h = std::make_unique<VizTestHandle>();
    // "defghijkl" has nine characters and the capacity is 8, so "defghij" remains. The cut is not
    // an error: the call still returns 1 and the loss shows only in text_truncated.
    EXPECT_EQ(read("1 names [2]\n2 names abc\n2 names defghijkl\n", &names, {2, 8}), 1);
    EXPECT_STREQ(r.names[0], "abc");
    EXPECT_STREQ(r.names[1], "defghij");
    EXPECT_EQ(h->file()->text_truncated, 1);
}

TEST_F(VizArrayRead, NoRowLine)
{
    // A level 1 line stands where a level 2 row could be, so the array has no rows. The reader
    // answers 0 and the elements keep their earlier values.
    EXPECT_EQ(read("1 d [5]\n1 other 1\n", &d, {5}), 0);
    EXPECT_EQ(r.d[0], -1);
}

/* ---- writing rows ---- */

struct WriteCase {
    const char *what;
    VIZ_DD_ENTRY field;
    std::vector<int32_t> dims;
    std::vector<int32_t> values; /* ints, or characters of strings */
};

/* Writes rows of record at level 2 under a record line and a header line. */
std::string write_rows(int format, VIZ_DD_ENTRY *field, const int32_t *dims, void *record)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write(1474, format);
    viz_puts(f, format ? "1 rows" : "rows", 0);
    // The header is only a placeholder. The read-back test fetches this line and ignores its text,
    // so the same header serves any field.
    viz_puts(f, format ? "2 [n]" : "m [n]", 1);
    viz_write_array_values(f, 2, field, record, dims);
    return h.written();
}

TEST(VizArrayWrite, RowsWithRepeats)
{
    // Equal neighbours are joined into count*value and a single value is written without a count,
    // giving "3*1,2,2*3". The dimensions passed in, not the 6 of the field, set how many values
    // are written: with 4 the row ends at "3*1,2".
    int32_t values[6] = {1, 1, 1, 2, 3, 3};
    VIZ_DD_ENTRY name = viz_test_entry("name", uint32_t(VIZ_T_INT) | VIZ_FIXED, 0, {6});
    const int32_t dims[4] = {6, 0, 0, 0};
    EXPECT_EQ(write_rows(0, &name, dims, values), "0 rows\n1 m [n]\n2 name 3*1,2,2*3\n");
    const std::string compact = write_rows(1, &name, dims, values);
    EXPECT_NE(compact.find("\n$3*1,2,2*3\n"), std::string::npos) << compact;
    const int32_t four[4] = {4, 0, 0, 0};
    EXPECT_EQ(write_rows(0, &name, four, values), "0 rows\n1 m [n]\n2 name 3*1,2\n");
    const int32_t one[4] = {1, 0, 0, 0};
    EXPECT_EQ(write_rows(0, &name, one, values), "0 rows\n1 m [n]\n2 name 1\n");
}

TEST(VizArrayWrite, ReadsBackInBothForms)
{
    struct Values {
        int32_t m[2][3];
        int32_t wide[40];
        char names[3][8];
    };
    // The four sevens run across the border between the rows of m, so a repeat over two rows is
    // covered in both forms. "3*ab" and "c,d" contain the characters that split numeric rows and
    // must come back unsplit.
    Values v{{{7, 7, 7}, {7, 8, 8}}, {}, {"3*ab", "", "c,d"}}; // inline strings are text, whole
    // No two neighbours are equal (1000, 1001, 1004, 1000, 1004, 1010 and so on), so nothing can
    // be shortened to a repeat. Forty values of four digits with commas take 199 characters, which
    // forces the row to wrap.
    for (int i = 0; i < 40; ++i)
        v.wide[i] = 1000 + i * (i % 3);
    struct Case {
        VIZ_DD_ENTRY field;
        int32_t dims[4];
    } cases[] = {
        {viz_test_entry("m", uint32_t(VIZ_T_INT) | VIZ_FIXED, offsetof(Values, m), {2, 3}), {2, 3, 0, 0}},
        {viz_test_entry("wide", uint32_t(VIZ_T_INT) | VIZ_FIXED, offsetof(Values, wide), {40}), {40, 0, 0, 0}},
        {viz_test_entry("names", uint32_t(VIZ_T_STRING) | VIZ_FIXED, offsetof(Values, names), {3, 8}), {3, 8, 0, 0}},
    };
    for (int format : {0, 1}) {
        for (Case &c : cases) {
            SCOPED_TRACE(std::string(c.field.name) + (format ? " compact" : " classic"));
            const std::string bytes = write_rows(format, &c.field, c.dims, &v);
            if (std::string(c.field.name) == "wide") {
                // The row wraps after the value that reaches column 78.
                const size_t first = bytes.find('\n', bytes.find(format ? "$" : "2 wide"));
                ASSERT_NE(first, std::string::npos);
                // The comma at the end of the line tells the reader that the row goes on in the
                // next one.
                EXPECT_EQ(bytes[first - 1], ',');
                // The length is measured from the newline before this line; the search starts at
                // first - 1 so that it does not find the line's own newline. The bounds of 70 and
                // 90 leave room for the width of the last value.
                EXPECT_GE(first - bytes.rfind('\n', first - 1) - 1, size_t(70));
                EXPECT_LT(first - bytes.rfind('\n', first - 1) - 1, size_t(90));
            }
            Values back;
            // The comparison below covers whole arrays, including the bytes behind each string's
            // terminator. Those are zero in v, so they must start as zero here too.
            memset(&back, 0, sizeof back);
            VizTestHandle h;
            VIZ_FILE *f = h.read(bytes, 1474, format);
            char line[VIZ_LINE_SIZE];
            ASSERT_EQ(viz_read_first_level(f), 1);
            ASSERT_NE(viz_get_level_line(f, line, 0), nullptr);
            ASSERT_NE(viz_get_level_line(f, line, 1), nullptr);
            EXPECT_EQ(viz_read_array_rows(f, 2, &c.field, c.dims, line, sizeof line, &back), 1);
            const size_t at = size_t(c.field.offset);
            // The first letter of the name picks the size: m, wide, and otherwise names.
            const size_t size = c.field.name[0] == 'm'   ? sizeof v.m
                                : c.field.name[0] == 'w' ? sizeof v.wide
                                                         : sizeof v.names;
            EXPECT_EQ(memcmp(reinterpret_cast<char *>(&back) + at, reinterpret_cast<char *>(&v) + at, size), 0)
                << bytes;
        }
    }
}

/* ---- copies of array fields ---- */

class VizArrayCopy : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running with a null handle.
    void SetUp() override
    {
        int code;
        file = viz_alloc_file(&code);
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override { viz_dispose(&file, 0); }
    VIZ_FILE *file = nullptr;
    VizDdTables t;
};

TEST_F(VizArrayCopy, LengthFieldArraysCarryLengthAndElements)
{
    // The pointers in a refer to local arrays, which must not be released; only the copies made
    // for b are. For alloc_virtual the length field says 2 although four slots exist.
    VizTestAll a{}, b{};
    int32_t counted[3] = {4, 5, 6};
    double virt[4] = {1.5, 2.5, 0, 0};
    int32_t fixed[3] = {7, 8, 9};
    a.n_counted = 3;
    a.counted = counted;
    a.n_virtual = 2;
    a.alloc_virtual = virt;
    a.alloc_fixed = fixed;
    a.n_inline = 2;
    a.inline_counted[0] = 11;
    a.inline_counted[1] = 12;
    b = a; // the record's byte copy comes first
    for (const char *name : {"counted", "alloc_virtual", "alloc_fixed", "inline_counted"})
        EXPECT_EQ(viz_copy_array(file, &a, &t.all, VizDdTables::field(t.all, name), &b), 1) << name;
    // After the byte copy both records share their pointers, and viz_copy_array has to give b
    // blocks of its own. These checks are ASSERTs because rlsmem would otherwise be handed a local
    // array.
    ASSERT_NE(b.counted, counted);
    EXPECT_EQ(b.n_counted, 3);
    EXPECT_EQ(b.counted[2], 6);
    ASSERT_NE(b.alloc_virtual, virt);
    EXPECT_EQ(b.n_virtual, 2);
    EXPECT_EQ(b.alloc_virtual[1], 2.5);
    ASSERT_NE(b.alloc_fixed, fixed);
    EXPECT_EQ(b.alloc_fixed[2], 9);
    EXPECT_EQ(b.inline_counted[1], 12);
    rlsmem(b.counted);
    rlsmem(b.alloc_virtual);
    rlsmem(b.alloc_fixed);
}

TEST_F(VizArrayCopy, DynamicArraysAndStrings)
{
    VizTestAll a{}, b{};
    // Empty dynamic arrays: nothing allocated.
    for (const char *name : {"xar_ints", "har_doubles", "xar_pstr", "parts"}) {
        b = a;
        EXPECT_EQ(viz_copy_array(file, &a, &t.all, VizDdTables::field(t.all, name), &b), 1) << name;
    }
    EXPECT_EQ(b.xar_ints, nullptr);
    EXPECT_EQ(b.har_doubles, nullptr);
    EXPECT_EQ(b.xar_pstr, nullptr);

    // From here the arrays of a are filled, each allocated before its elements are set. The copy
    // must carry over both the element count and the values.
    ASSERT_EQ(viz_alloc_array(file, VizDdTables::field(t.all, "xar_ints"), 3, &a), 1);
    a.xar_ints[2] = 42;
    ASSERT_EQ(viz_alloc_array(file, VizDdTables::field(t.all, "har_doubles"), 2, &a), 1);
    *static_cast<double *>(har_access(&a.har_doubles, 1, 0, 0)) = 0.25;
    ASSERT_EQ(viz_alloc_array(file, VizDdTables::field(t.all, "xar_pstr"), 2, &a), 1);
    char first[] = "first";
    // This element points to a local array, so the cleanup releases only the string in b.
    a.xar_pstr[0] = first;
    ASSERT_EQ(viz_alloc_array(file, VizDdTables::field(t.all, "parts"), 2, &a), 1);
    a.parts[1].id = 77;
    a.fixed[1][2] = 3.5;
    b = a;
    // The inline arrays fixed and names already arrived with the byte copy; the call must still
    // accept them and answer 1.
    for (const char *name : {"xar_ints", "har_doubles", "xar_pstr", "parts", "fixed", "names"})
        EXPECT_EQ(viz_copy_array(file, &a, &t.all, VizDdTables::field(t.all, name), &b), 1) << name;
    ASSERT_NE(b.xar_ints, a.xar_ints);
    EXPECT_EQ(xar_count(&b.xar_ints), 3);
    EXPECT_EQ(b.xar_ints[2], 42);
    ASSERT_NE(b.har_doubles, a.har_doubles);
    EXPECT_EQ(*static_cast<double *>(har_access(&b.har_doubles, 1, 0, 0)), 0.25);
    ASSERT_NE(b.xar_pstr, a.xar_pstr);
    // Copying the array of pointers is not enough: each string needs its own block too, and a null
    // element stays null.
    ASSERT_NE(b.xar_pstr[0], first);
    EXPECT_STREQ(b.xar_pstr[0], "first");
    EXPECT_EQ(b.xar_pstr[1], nullptr);
    ASSERT_NE(b.parts, a.parts);
    EXPECT_EQ(b.parts[1].id, 77);
    EXPECT_EQ(b.fixed[1][2], 3.5);
    EXPECT_EQ(viz_copy_array(file, &a, &t.all, VizDdTables::field(t.all, "i"), &b), 0); // not an array

    // The copied string goes first, as xar_free below releases the array that holds its pointer.
    rlsmem(b.xar_pstr[0]);
    for (VizTestAll *x : {&a, &b}) {
        xar_free(&x->xar_ints);
        har_free(&x->har_doubles);
        xar_free(&x->xar_pstr);
        xar_free(&x->parts);
    }
}

} // namespace
