/*
 * Tests how one field of a record becomes text in the classic, compact and XML forms, and how
 * rows, numbers, variants and edits behave on the way. Tests mostly go through put, which fills
 * the argument block of viz_putfield, and write_with, which runs a writer on a fresh handle and
 * returns its bytes. Rows are a sequence of calls sharing one column counter, from a start mode to
 * a last mode. Field numbers live on the handle and the entry and depend on the write generation,
 * so a write begins with a new one. The last test writes a whole record and reads it back.
 */
#include "modelfile/vizputfield.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "modelfile/vizcopy.h"
#include "modelfile/vizddstate.h"
#include "modelfile/vizline.h"
#include "modelfile/viznum.h"
#include "modelfile/vizstruct.h"
#include "tests/modelfile/vizdd_testutil.h"
#include "tests/modelfile/viztext_testutil.h"
#include "tests/modelfile/vizxmlhost_testutil.h"

namespace {

/* An entry of the field writer's tests: a name and flags; the number words
** start clear. */
VIZ_DD_ENTRY entry(const char *name, uint32_t flags)
{
    // The low four bits of flags are the type, which the compact definition line prints; bits
    // above them, such as VIZ_FIXED and VIZ_POINTER, do not show there.
    VIZ_DD_ENTRY e{};
    e.name = name;
    e.flags = flags;
    return e;
}

// The defaults fit a single line. A row needs a column pointer too, since the writer keeps its
// place there between calls.
int put(VIZ_FILE *f, VIZ_DD_ENTRY *e, int level, const void *value, int kind, int mode = VIZ_ROW_SINGLE,
        int *column = nullptr, int32_t *dims = nullptr, int count = 0)
{
    viz_putfield_args a{f, level, e, value, kind, mode, column, dims, count};
    return viz_putfield(&a);
}

/* A one-dimensional array at level 1: its header line, then its values as
** one row at level 2. */
template <class T> void put_array(VIZ_FILE *f, VIZ_DD_ENTRY *e, const std::vector<T> &values)
{
    // The header is written with count 0 and still shows one dimension: for this kind count is the
    // number of outer dimensions, and the last one is added to it.
    int32_t dims[4] = {int32_t(values.size()), 0, 0, 0};
    put(f, e, 1, nullptr, VIZ_PUT_ARRAY, VIZ_ROW_SINGLE, nullptr, dims, 0);
    // One counter for the whole row, so that the writer knows across calls when to break the line.
    int column = 0;
    int32_t index[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < values.size(); i++) {
        // The last mode is what ends a row. The vector needs at least two values, because a single
        // one would get the start mode alone.
        const int mode = i == 0 ? VIZ_ROW_START : i + 1 < values.size() ? VIZ_ROW_NEXT : VIZ_ROW_LAST;
        put(f, e, 2, &values[i], VIZ_PUT_VALUE, mode, &column, index, 0);
    }
}

/* Bytes of one compact or classic write, started as a top-level write is. */
template <class Fn> std::string write_with(int body, Fn fn)
{
    // The handle is new, so numbering starts at 1. The new generation is needed as well: tests use
    // one entry for several writes, and without it the entry would still count as defined from the
    // write before.
    VizTestHandle h;
    VIZ_FILE *f = h.write(1474, body);
    viz_next_generation(VIZ_GEN_WRITE);
    fn(f);
    return h.written();
}

// Values of a row and the text expected for them, shared by both forms.
struct RowCase {
    std::vector<int32_t> values;
    const char *row;
};

TEST(VizPutFieldRows, RepeatsAsOneTable)
{
    // Neighbouring equal values are written as count*value, and a value that stands alone stays
    // bare: 1,1,1,2,3,3 becomes "3*1,2,2*3". Equal values that are not neighbours stay apart, as
    // in "2*9,2*8,9". The smallest int is spelled as a difference, because 2147483648 does not fit
    // an int literal.
    const RowCase cases[] = {
        {{1, 1, 1, 2, 3, 3}, "3*1,2,2*3"},
        {{1, 1, 1, 2}, "3*1,2"},
        {{7, 7, 7}, "3*7"},
        {{1, 2, 3}, "1,2,3"},
        {{4, 5, 5}, "4,2*5"},
        {{-2147483647 - 1, -2147483647 - 1}, "2*-2147483648"},
        {{9, 9, 8, 8, 9}, "2*9,2*8,9"},
        {{0, 0}, "2*0"},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.row);
        VIZ_DD_ENTRY e = entry("name", VIZ_FIXED | 1);
        const std::string n = std::to_string(c.values.size());
        EXPECT_EQ(write_with(0, [&](VIZ_FILE *f) { put_array(f, &e, c.values); }),
                  "1 name [" + n + "]\n2 name " + c.row + "\n");
        // In the compact form the definition "@name 1 1" gives name, number and type. The header
        // line then uses the number in place of the name, and the row line starts with "$".
        EXPECT_EQ(write_with(1, [&](VIZ_FILE *f) { put_array(f, &e, c.values); }),
                  "@name 1 1\n1 1 [" + n + "]\n$" + c.row + "\n");
    }
}

TEST(VizPutFieldRows, EqualByKindAndText)
{
    /* doubles that print alike are one run even when their bits differ */
    const double tenth = 0.1, next = std::nextafter(0.1, 1.0);
    // The test would prove nothing if both doubles had the same bits, so their difference is
    // checked first.
    ASSERT_NE(std::memcmp(&tenth, &next, sizeof tenth), 0);
    char text[VIZ_NUM_TEXT_SIZE];
    // The expected text comes from the formatter itself, so the test does not depend on how many
    // digits it prints.
    viz_format_decimal_double(text, tenth);
    VIZ_DD_ENTRY d = entry("d", VIZ_FIXED | 2);
    EXPECT_EQ(write_with(0,
                         [&](VIZ_FILE *f) {
                             put_array(f, &d, std::vector<double>{tenth, next, 2.5});
                         }),
              "1 d [3]\n2 d 2*" + std::string(text) + ",2.5\n");

    /* shorts and unsigned shorts compare as integers */
    VIZ_DD_ENTRY s = entry("s", VIZ_FIXED | 5);
    EXPECT_EQ(write_with(0,
                         [&](VIZ_FILE *f) {
                             put_array(f, &s, std::vector<int16_t>{-1, -1, 3});
                         }),
              "1 s [3]\n2 s 2*-1,3\n");
    // 65535 has the same bits as a short of -1, so the type has to decide how the value is widened
    // before it is compared and printed.
    VIZ_DD_ENTRY u = entry("u", VIZ_FIXED | 8);
    EXPECT_EQ(write_with(0,
                         [&](VIZ_FILE *f) {
                             put_array(f, &u, std::vector<uint16_t>{65535, 65535});
                         }),
              "1 u [2]\n2 u 2*65535\n");
}

TEST(VizPutFieldRows, SingleValueRowAndOuterIndices)
{
    /* a row of one value starts with its last value */
    VIZ_DD_ENTRY e = entry("m", VIZ_FIXED | 1);
    const int32_t one = 5;
    int column = 0;
    int32_t index[4] = {3, 1, 0, 0};
    // The index array is filled, but count is 0, so no index appears in the line. With count 2,
    // further down, the same array gives "[3][1]".
    EXPECT_EQ(write_with(0, [&](VIZ_FILE *f) { put(f, &e, 2, &one, VIZ_PUT_VALUE, VIZ_ROW_LAST, &column, index, 0); }),
              "2 m 5\n");
    EXPECT_EQ(write_with(1, [&](VIZ_FILE *f) { put(f, &e, 2, &one, VIZ_PUT_VALUE, VIZ_ROW_LAST, &column, index, 0); }),
              "@m 1 1\n$5\n");

    /* rows of a three-dimensional array name the indices of the outer two */
    const int32_t v[] = {1, 2, 2};
    // The indices are named once, at the start of the row, while the last two values still join
    // into one run.
    EXPECT_EQ(write_with(0,
                         [&](VIZ_FILE *f) {
                             put(f, &e, 2, &v[0], VIZ_PUT_VALUE, VIZ_ROW_START, &column, index, 2);
                             put(f, &e, 2, &v[1], VIZ_PUT_VALUE, VIZ_ROW_NEXT, &column, index, 2);
                             put(f, &e, 2, &v[2], VIZ_PUT_VALUE, VIZ_ROW_LAST, &column, index, 2);
                         }),
              "2 m[3][1] 1,2*2\n");
}

/* Reads every value line of level 2 back and joins the rows' values. */
std::string read_row_back(const std::string &bytes, int body, size_t *longest)
{
    // A step that fails returns a marker text in place of the values, so the caller's comparison
    // shows where reading stopped.
    VizTestHandle h;
    VIZ_FILE *f = h.read(bytes, 1474, body);
    char out[VIZ_LINE_SIZE];
    std::string joined;
    *longest = 0;
    size_t start = 0;
    // Measures the raw lines without their newline. Text after the last newline would not be
    // counted.
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        *longest = std::max(*longest, end - start);
    if (!viz_read_first_level(f))
        return "<no level>";
    // The level 1 line with the dimensions is consumed here, so that the loop below meets level 2
    // lines only.
    const char *line = viz_get_level_line(f, out, 1); /* the header */
    if (!line)
        return "<no header>";
    // A classic row keeps its field name in the first line, which is why the caller expects "name
    // " before the values there and not in the compact form.
    while ((line = viz_get_level_line(f, out, 2)))
        joined += line;
    return joined;
}

TEST(VizPutFieldRows, WrapAtColumn78BothForms)
{
    std::vector<int32_t> values;
    std::string plain;
    // Four digits and a comma take five columns for a value, which makes the break positions easy
    // to work out.
    for (int i = 0; i < 40; i++) {
        values.push_back(1000 + i);
        plain += (i ? "," : "") + std::to_string(1000 + i);
    }
    VIZ_DD_ENTRY e = entry("name", VIZ_FIXED | 1);
    const std::string classic = write_with(0, [&](VIZ_FILE *f) { put_array(f, &e, values); });
    // The first line has "2 name " and 14 values, 7 + 70 = 77 columns; another value would pass
    // 78. A continuation repeats the level alone, so 2 + 75 = 77 columns hold 15 values. The
    // remaining 11 follow on the third line, and a broken line ends with its comma.
    EXPECT_EQ(classic, "1 name [40]\n"
                       "2 name 1000,1001,1002,1003,1004,1005,1006,1007,1008,1009,1010,1011,1012,1013,\n"
                       "2 1014,1015,1016,1017,1018,1019,1020,1021,1022,1023,1024,1025,1026,1027,1028,\n"
                       "2 1029,1030,1031,1032,1033,1034,1035,1036,1037,1038,1039\n");
    const std::string compact = write_with(1, [&](VIZ_FILE *f) { put_array(f, &e, values); });
    // The compact form breaks after the same values although its prefix is shorter: "$" and 14
    // values are 71 columns, and a fifteenth would only have made 76. The place of a break thus
    // follows the classic line's width.
    EXPECT_EQ(compact, "@name 1 1\n1 1 [40]\n"
                       "$1000,1001,1002,1003,1004,1005,1006,1007,1008,1009,1010,1011,1012,1013,\n"
                       "$1014,1015,1016,1017,1018,1019,1020,1021,1022,1023,1024,1025,1026,1027,1028,\n"
                       "$1029,1030,1031,1032,1033,1034,1035,1036,1037,1038,1039\n");

    /* the level reader takes the continuations back as lines of the row */
    size_t longest = 0;
    EXPECT_EQ(read_row_back(classic, 0, &longest), "name " + plain);
    EXPECT_LE(longest, 80u);
    EXPECT_EQ(read_row_back(compact, 1, &longest), plain);
    EXPECT_LE(longest, 80u);
}

TEST(VizPutFieldRows, ValueTooLongForTheRowBuffersIsWrittenWhole)
{
    // The long value sits between two runs, so the test also shows that a pending run is written
    // before it and that a new run can start after it.
    const std::string big(3000, 'q');
    std::vector<std::string> texts = {"a", "a", big, "b", "b"};
    VIZ_DD_ENTRY e = entry("s", VIZ_FIXED | 3);
    auto row = [&](VIZ_FILE *f) {
        int column = 0;
        int32_t index[4] = {};
        for (size_t i = 0; i < texts.size(); i++) {
            const int mode = i == 0 ? VIZ_ROW_START : i + 1 < texts.size() ? VIZ_ROW_NEXT : VIZ_ROW_LAST;
            put(f, &e, 2, texts[i].c_str(), VIZ_PUT_VALUE, mode, &column, index, 0);
        }
    };
    // The long value gets a line to itself, is not broken inside, and keeps its comma because more
    // values follow.
    EXPECT_EQ(write_with(1, row), "@s 1 3\n$2*a,\n$" + big + ",\n$2*b\n");
    /* and as one line */
    EXPECT_EQ(write_with(0, [&](VIZ_FILE *f) { put(f, &e, 1, big.c_str(), VIZ_PUT_VALUE); }), "1 s " + big + "\n");
}

// One kind of line, the value handed in and the text expected after the field's name or number.
struct KindCase {
    int kind;
    const void *value;
    const char *text;
};

TEST(VizPutFieldLines, KindsAsOneTable)
{
    int32_t dims[4] = {2, 3, 4, 5};
    const int32_t seven = 7;
    // For a pointer line the value matters just by being null or not; the null kinds ignore it,
    // and the dimension kinds print from dims. Here count is 1, so two of the four dimensions
    // appear.
    const KindCase cases[] = {
        {VIZ_PUT_POINTER, &seven, "->"},
        {VIZ_PUT_POINTER, nullptr, "NULL"},
        {VIZ_PUT_VALUE, &seven, "7"},
        {VIZ_PUT_VALUE, nullptr, ""},
        {VIZ_PUT_NULL, &seven, "NULL"},
        {VIZ_PUT_NULL2, nullptr, "NULL"},
        {VIZ_PUT_DIMS, nullptr, "[2][3]"},
        {VIZ_PUT_ARRAY, nullptr, "[2][3]"},
        {VIZ_PUT_DIMS2, nullptr, "[2][3]"},
        {0, &seven, ""},
        {8, &seven, ""},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.kind);
        // A new entry for each case, so that the compact write defines it as number 1 again.
        VIZ_DD_ENTRY e = entry("rec", 1);
        std::string got =
            write_with(0, [&](VIZ_FILE *f) { put(f, &e, 0, c.value, c.kind, VIZ_ROW_SINGLE, nullptr, dims, 1); });
        /* an unknown kind is traced and its line written with an empty value */
        EXPECT_EQ(got, std::string("0 rec ") + c.text + "\n");
        got = write_with(1, [&](VIZ_FILE *f) { put(f, &e, 3, c.value, c.kind, VIZ_ROW_SINGLE, nullptr, dims, 1); });
        EXPECT_EQ(got, std::string("@rec 1 1\n3 1 ") + c.text + "\n");
    }
}

TEST(VizPutFieldLines, DimensionText)
{
    // Negative, largest and zero dimensions are printed as they are; a zero does not end the list,
    // count alone does.
    const int32_t dims[4] = {6, -1, 2147483647, 0};
    const char *want[] = {"", "[6]", "[6][-1]", "[6][-1][2147483647]", "[6][-1][2147483647][0]", ""};
    for (int count = -1; count <= 4; count++) {
        // The buffer starts as "x", so a count of -1 or 0 passes only if the function really
        // writes an empty string. count + 1 turns -1 to 4 into the index of the expected text.
        char out[64] = "x";
        char *end = viz_put_dims(out, dims, count);
        EXPECT_STREQ(out, want[count + 1]);
        // The returned pointer stands on the terminator, so a caller can append there.
        EXPECT_EQ(end, out + strlen(out));
    }
}

// A definition line comes before the first use of a field in a generation. The second write of
// count reuses number 2, while the next generation gives it a new definition with number 3, since
// numbering runs on within the handle.
TEST(VizPutFieldNumbers, DefinedOncePerWriteGeneration)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write(1474, VIZ_BODY_COMPACT);
    VIZ_DD_ENTRY rec = entry("rec", 0), count = entry("count", 1);
    const int32_t two = 2;
    viz_next_generation(VIZ_GEN_WRITE);
    put(f, &rec, 0, &rec, VIZ_PUT_POINTER);
    put(f, &count, 1, &two, VIZ_PUT_VALUE);
    put(f, &count, 1, &two, VIZ_PUT_VALUE);
    /* a new top-level write defines the fields again, numbering on */
    viz_next_generation(VIZ_GEN_WRITE);
    put(f, &count, 1, &two, VIZ_PUT_VALUE);
    put(f, &rec, 0, nullptr, VIZ_PUT_POINTER);
    // Four definitions were made: rec and count, and both again after the new generation. Taking
    // the count also resets it to zero, which the second call shows.
    EXPECT_EQ(viz_take_field_count(f), 4);
    EXPECT_EQ(viz_take_field_count(f), 0);
    // With the count reset, numbering starts at 1 again. The new generation keeps count from being
    // written under its old number 3.
    viz_next_generation(VIZ_GEN_WRITE);
    put(f, &count, 1, &two, VIZ_PUT_VALUE);
    EXPECT_EQ(h.written(), "@rec 1 0\n0 1 ->\n@count 2 1\n1 2 2\n1 2 2\n"
                           "@count 3 1\n1 3 2\n@rec 4 0\n0 4 NULL\n"
                           "@count 1 1\n1 1 2\n");
}

TEST(VizPutFieldNumbers, VariantPrefixes)
{
    VIZ_DD_ENTRY ival = entry("(i_val)", 1), dval = entry("(d_val)", 2), other = entry("other", 1);
    const int32_t three = 3, four = 4;
    const double half = 0.5;
    auto fields = [&](VIZ_FILE *f) {
        // The prefix is put in front of the entry's name, "value" and "(i_val)" making
        // "value(i_val)". It holds for one field, so it has to be set again before each use.
        strcpy(f->variant_prefix, "value");
        put(f, &ival, 1, &three, VIZ_PUT_VALUE);
        EXPECT_EQ(f->variant_prefix[0], '\0'); /* one field only */
        put(f, &other, 1, &four, VIZ_PUT_VALUE);
        strcpy(f->variant_prefix, "value");
        put(f, &dval, 1, &half, VIZ_PUT_VALUE);
        strcpy(f->variant_prefix, "value");
        put(f, &ival, 1, &four, VIZ_PUT_VALUE);
        /* the same alternative under another variant is another field */
        strcpy(f->variant_prefix, "amount");
        put(f, &ival, 1, &three, VIZ_PUT_VALUE);
        /* the entry's own words are not the variant's */
        put(f, &ival, 1, &three, VIZ_PUT_VALUE);
    };
    EXPECT_EQ(write_with(0, fields), "1 value(i_val) 3\n1 other 4\n1 value(d_val) 0.5\n1 value(i_val) 4\n"
                                     "1 amount(i_val) 3\n1 (i_val) 3\n");
    // A number belongs to prefix and name together. The second value(i_val) goes out under number
    // 1 without a new definition, whereas amount(i_val) and the bare (i_val) are fields of their
    // own with numbers 4 and 5.
    EXPECT_EQ(write_with(1, fields), "@value(i_val) 1 1\n1 1 3\n@other 2 1\n1 2 4\n@value(d_val) 3 2\n1 3 0.5\n"
                                     "1 1 4\n@amount(i_val) 4 1\n1 4 3\n@(i_val) 5 1\n1 5 3\n");
}

TEST(VizPutFieldNumbers, PrefixListBeyondItsLimitStillNumbers)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write(1474, VIZ_BODY_COMPACT);
    viz_next_generation(VIZ_GEN_WRITE);
    VIZ_DD_ENTRY e = entry("(x)", 1);
    int number = 0;
    // One entry with 4100 different prefixes makes 4100 fields. The call returns 0 for a field not
    // seen before, and the numbers must stay without gaps even when the list of prefixes is full.
    for (int i = 0; i < 4100; i++) {
        snprintf(f->variant_prefix, sizeof f->variant_prefix, "p%d", i);
        EXPECT_EQ(viz_field_number(f, &e, &number), 0);
        EXPECT_EQ(number, i + 1);
    }
    /* kept prefixes answer with their number; past the list each use is new */
    strcpy(f->variant_prefix, "p17");
    EXPECT_EQ(viz_field_number(f, &e, &number), 1);
    EXPECT_EQ(number, 18);
    strcpy(f->variant_prefix, "p4099");
    EXPECT_EQ(viz_field_number(f, &e, &number), 0);
    EXPECT_EQ(number, 4101);
    /* names are told apart over what a reader keeps of them */
    strcpy(f->variant_prefix, "p1");
    // The two names differ in the last character before the bracket, so a comparison that stopped
    // earlier would take the second for the first.
    VIZ_DD_ENTRY a = entry("(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1)", 1),
                 b = entry("(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2)", 1);
    EXPECT_EQ(viz_field_number(f, &a, &number), 0);
    EXPECT_EQ(viz_field_number(f, &b, &number), 0);
    // Freeing has to leave a null list, so that nothing uses the old prefixes afterwards.
    viz_free_prefix_list(f);
    EXPECT_EQ(f->prefix_list, nullptr);
    f->variant_prefix[0] = '\0';
}

TEST(VizPutFieldLines, XmlFormGoesToTheCursorNotToTheFile)
{
    // The XML host functions have to be bound before the first write in this form.
    viz_xml_host_bind();
    VIZ_DD_ENTRY e = entry("x", 1);
    const int32_t v = 1;
    VizXmlDoc doc;
    EXPECT_EQ(write_with(VIZ_BODY_XML,
                         [&](VIZ_FILE *f) {
                             // Ties this handle to doc, where the calls are collected. The pair is
                             // removed at the end of the lambda, because the handle does not
                             // outlive write_with.
                             viz_xml_docs.emplace_back(f, &doc);
                             strcpy(f->variant_prefix, "value");
                             EXPECT_EQ(put(f, &e, 1, &v, VIZ_PUT_VALUE), 0);
                             EXPECT_EQ(f->variant_prefix[0], '\0');
                             put_array(f, &e, std::vector<int32_t>{4, 4, 4, 5});
                             viz_xml_docs.clear();
                         }),
              "");
    // Array values are entries one by one: no runs in the XML form.
    EXPECT_EQ(doc.calls,
              (std::vector<std::string>{"valuex=1/0", "x=[4]/4", "entry=4/8", "entry=4/8", "entry=4/8", "entry=5/8"}));
}

/* ---- the value-edit hook ---- */

struct EditSeen {
    // What the hook was given, and the action it shall take. It is a global because the hook is
    // installed as a bare pointer, and tests reset it before use.
    int calls = 0;
    int type = 0;
    int length = 0;
    std::string name;
    std::string action; /* "int", "short", "longer", "none" */
};
EditSeen g_edit;

// Edits the value in the writer's buffer and reports it through *e->changed; without that mark the
// value is written as it was. An action that matches no branch, such as "none", only records the
// call.
void edit_hook(viz_value_edit *e, int unused)
{
    EXPECT_EQ(unused, 0);
    g_edit.calls++;
    g_edit.type = e->type;
    g_edit.length = e->length;
    g_edit.name = e->name;
    if (g_edit.action == "int") {
        int32_t v = 99;
        // Copied bytewise, because buffer is untyped and nothing here promises its alignment for
        // an int.
        memcpy(e->buffer, &v, sizeof v);
        *e->changed = 1;
    } else if (g_edit.action == "short") {
        strcpy(static_cast<char *>(e->buffer), "ok");
        *e->changed = 1;
    } else if (g_edit.action == "wide") {
        // Ends the text after its first character, turning "xyz" into "x".
        static_cast<char16_t *>(e->buffer)[1] = 0;
        *e->changed = 1;
    } else if (g_edit.action == "longer") {
        // Makes the text two characters longer than the value offered. The writer refuses such an
        // edit and writes the original, even though the change was reported.
        strcat(static_cast<char *>(e->buffer), "++");
        *e->changed = 1;
    }
}

// One hook action on one field: how often the hook must be called, the line expected and whether
// the handle counts the value as edited.
struct EditCase {
    const char *action;
    uint32_t flags;
    const char *prefix;
    int calls;
    const char *line;
    int edited;
};

TEST(VizPutFieldEdit, HookSeesAndChangesValues)
{
    const int32_t seven = 7;
    char inline_text[8] = "abcdef";
    const char *pointed = "abcdef";
    const char16_t wide[] = u"xyz";
    // Too long to be offered for editing, so the hook must not be called at all and the text goes
    // out whole.
    const std::string huge(5000, 'h');
    const char *huge_p = huge.c_str();
    // The "huge" prefix is just a marker that selects the long text and is never set on the
    // handle. A null line likewise stands for the line with that text.
    const EditCase cases[] = {
        {"int", 1, "", 1, "1 f 99", 1},
        {"none", 1, "", 1, "1 f 7", 0},
        {"int", 1, "value", 1, "1 value(f) 99", 1},
        {"short", 3, "", 1, "1 f ok", 1},
        {"short", 3 | VIZ_POINTER, "", 1, "1 f ok", 1},
        {"wide", 10, "", 1, "1 f x", 1},
        {"longer", 3, "", 1, "1 f abcdef", 0},
        {"short", 3 | VIZ_POINTER, "huge", 0, nullptr, 0},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.flags) + " " + c.prefix);
        g_edit = EditSeen{};
        g_edit.action = c.action;
        const bool isHuge = std::string(c.prefix) == "huge";
        // A real variant needs the bracketed name, since the prefix goes directly in front of it.
        VIZ_DD_ENTRY e = entry(isHuge || !*c.prefix ? "f" : "(f)", c.flags);
        const int type = c.flags & 0xF;
        // An inline string is passed as the address of its characters, a string with VIZ_POINTER
        // as the address of the pointer to them.
        const void *value = type == 1                 ? static_cast<const void *>(&seven)
                            : type == 10              ? static_cast<const void *>(wide)
                            : isHuge                  ? static_cast<const void *>(&huge_p)
                            : (c.flags & VIZ_POINTER) ? static_cast<const void *>(&pointed)
                                                      : static_cast<const void *>(inline_text);
        // Starts at -1, which is neither expected result, so a write that never ran would be
        // noticed.
        int edited = -1;
        std::string got = write_with(0, [&](VIZ_FILE *f) {
            f->notify_fn = reinterpret_cast<void *>(&edit_hook);
            if (*c.prefix && !isHuge)
                strcpy(f->variant_prefix, c.prefix);
            put(f, &e, 1, value, VIZ_PUT_VALUE);
            // Read inside the lambda, because the handle no longer exists once write_with returns.
            edited = f->value_edited;
            f->notify_fn = nullptr;
        });
        EXPECT_EQ(g_edit.calls, c.calls);
        /* the field's own value is never touched, and a refused or skipped
        ** edit writes the value as it was */
        EXPECT_EQ(got, c.line ? std::string(c.line) + "\n" : "1 f " + huge + "\n");
        EXPECT_EQ(edited, c.edited);
        if (c.calls) {
            EXPECT_EQ(g_edit.type, type);
            // The length counts characters, so the wide "xyz" gives 3 and "abcdef" gives 6; an int
            // is offered with length 0.
            EXPECT_EQ(g_edit.length, type == 1 ? 0 : type == 10 ? 3 : 6);
            EXPECT_EQ(g_edit.name, *c.prefix ? "value(f)" : "f");
        }
    }
    // Edits work on a copy: after all the cases both source strings still hold their first text.
    EXPECT_STREQ(inline_text, "abcdef");
    EXPECT_STREQ(pointed, "abcdef");
}

/* A compact line of a whole number is written without its value text
** unless the edit hook is set; both roads give the same bytes. */
TEST(VizPutFieldEdit, WholeNumbersReadTheSameWithAndWithoutTheHook)
{
    // The limits of each type, where a separate number writer would most easily go wrong in sign
    // or digit count.
    const int32_t ints[] = {0, -1, 2147483647, -2147483647 - 1};
    const int16_t shorts[] = {-32768, 32767};
    const uint16_t ushorts[] = {65535};
    const unsigned char bytes[] = {255};
    struct Case {
        uint32_t flags;
        const void *value;
        const char *text;
    } cases[] = {
        {VIZ_T_INT, &ints[0], "0"},           {VIZ_T_INT, &ints[1], "-1"},
        {VIZ_T_INT9, &ints[2], "2147483647"}, {uint32_t(VIZ_T_INT11) | VIZ_POINTER, &ints[3], "-2147483648"},
        {VIZ_T_SHORT, &shorts[0], "-32768"},  {VIZ_T_SHORT, &shorts[1], "32767"},
        {VIZ_T_USHORT, &ushorts[0], "65535"}, {VIZ_T_UCHAR, &bytes[0], "255"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string lines[2];
        for (int hooked = 0; hooked < 2; hooked++) {
            g_edit = EditSeen{};
            g_edit.action = "none";
            VIZ_DD_ENTRY e = entry("f", c.flags);
            lines[hooked] = write_with(1, [&](VIZ_FILE *f) {
                f->notify_fn = hooked ? reinterpret_cast<void *>(&edit_hook) : nullptr;
                // The result is the length of the value line: four characters for "4 1 ", one for
                // the newline and the digits. The first call also writes the definition line, but
                // returns the same length, so the definition is not counted.
                EXPECT_EQ(put(f, &e, 4, c.value, VIZ_PUT_VALUE), int(strlen(c.text)) + 5);
                EXPECT_EQ(put(f, &e, 4, c.value, VIZ_PUT_VALUE), int(strlen(c.text)) + 5);
                f->notify_fn = nullptr;
            });
            // Two calls when hooked show that the slower road was really taken, and none that the
            // other one was.
            EXPECT_EQ(g_edit.calls, hooked ? 2 : 0);
        }
        const std::string line = "4 1 " + std::string(c.text) + "\n";
        EXPECT_EQ(lines[0], "@f 1 " + std::to_string(c.flags & 0xF) + "\n" + line + line);
        EXPECT_EQ(lines[1], lines[0]);
    }
}

TEST(VizPutFieldEdit, WhatIsNotOffered)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write();
    g_edit = EditSeen{};
    g_edit.action = "int";
    f->notify_fn = reinterpret_cast<void *>(&edit_hook);
    const char *empty = "";
    const char *none = nullptr;
    const int32_t v = 1;
    // viz_maybe_mod_val takes the value's address by reference, so that it can point it at the
    // edited copy. A return of 0 means the value was not changed.
    const void *p = empty;
    EXPECT_EQ(viz_maybe_mod_val(f, "s", 3, &p), 0); /* empty string */
    p = &none;
    EXPECT_EQ(viz_maybe_mod_val(f, "s", 3 | VIZ_POINTER, &p), 0); /* null string */
    p = &v;
    EXPECT_EQ(viz_maybe_mod_val(f, "r", 0, &p), 0); /* a record */
    p = nullptr;
    EXPECT_EQ(viz_maybe_mod_val(f, "i", 1, &p), 0);
    EXPECT_EQ(g_edit.calls, 0);
    /* a nameless field is offered as such */
    p = &v;
    EXPECT_EQ(viz_maybe_mod_val(f, nullptr, 1, &p), 1);
    EXPECT_EQ(g_edit.name, "<no-name>");
    int32_t got;
    // p now points at the edited value and no longer at v, so the result is read through p.
    memcpy(&got, p, sizeof got);
    EXPECT_EQ(got, 99);
    f->notify_fn = nullptr;
    p = &v;
    EXPECT_EQ(viz_maybe_mod_val(f, "i", 1, &p), 0);
    // Without a hook the pointer must come back untouched, so the caller writes its own value.
    EXPECT_EQ(p, &v);
}

/* ---- through the structure walk ---- */

/* The example record with a row of values and a variant added. */
struct RowRec {
    // The members cover the different shapes the walk meets: a plain number, a counted list of
    // strings, a nested record, a fixed array and a variant.
    int32_t count;
    char16_t **names; /* xar */
    VizTestPart part;
    int32_t vals[6];
    VizTestValue sym;
};

// Describes RowRec to the structure walk. The order of fields is the order of writing, and so of
// the compact numbers. rec is built over the fields and t members of the same object, so the table
// should stay in place while it is used.
struct RowRecTable {
    VizDdTables t;
    VIZ_DD_ENTRY fields[5];
    VIZ_DD_ENTRY rec;
    RowRecTable()
    {
        fields[0] = viz_test_entry("count", VIZ_T_INT, offsetof(RowRec, count), {}, "0");
        fields[1] = viz_test_entry("names", uint32_t(VIZ_T_WSTRING) | VIZ_POINTER | VIZ_XAR, offsetof(RowRec, names),
                                   {}, "NULL");
        fields[2] = viz_test_table("part", 0, t.part_fields, 1, sizeof(VizTestPart), offsetof(RowRec, part));
        fields[3] = viz_test_entry("vals", uint32_t(VIZ_T_INT) | VIZ_FIXED, offsetof(RowRec, vals), {6}, "0");
        fields[4] = viz_test_table("sym", 0, t.value_fields, 2, sizeof(VizTestValue), offsetof(RowRec, sym));
        rec = viz_test_table("rec", VIZ_POINTER, fields, 5, sizeof(RowRec), 0, {}, "NULL");
    }
};

TEST(VizPutFieldWalk, CompactRecordDefinesEachFieldBeforeItsFirstLine)
{
    RowRecTable table;
    char16_t first[] = u"first", second[] = u"second";
    RowRec rec{};
    rec.count = 2;
    // The list gets two slots, filled with strings that live on the stack; later only the list
    // itself is freed, not its strings.
    rec.names = static_cast<char16_t **>(xar_alloc(2, sizeof(char16_t *), 4));
    rec.names[0] = first;
    rec.names[1] = second;
    rec.part.id = 7;
    const int32_t vals[6] = {1, 1, 1, 2, 3, 3};
    memcpy(rec.vals, vals, sizeof vals);
    // This type goes with the integer alternative, so the variant is written as value(i_val) with
    // the number from v.i.
    rec.sym.type = 52;
    rec.sym.v.i = 3;

    VizTestHandle out;
    VIZ_FILE *w = out.write(1474, VIZ_BODY_COMPACT);
    EXPECT_GE(viz_writestruct(w, 0, &table.rec, &rec, nullptr), 0);
    const std::string bytes = out.written();
    xar_free(&rec.names);
    // Numbers follow the order of first use, rec 1 to value(i_val) 9, and each definition stands
    // directly before the first line that needs it. Strings of the list take a line each under
    // number 3, while the fixed array is a single "$" row with runs.
    EXPECT_EQ(bytes, "@rec 1 0\n0 1 ->\n@count 2 1\n1 2 2\n@names 3 10\n1 3 [2]\n2 3 first\n2 3 second\n"
                     "@part 4 0\n1 4 \n@id 5 1\n2 5 7\n"
                     "@vals 6 1\n1 6 [6]\n$3*1,2,2*3\n"
                     "@sym 7 0\n1 7 \n@type 8 1\n2 8 52\n@value(i_val) 9 1\n2 9 3\n");

    /* and reads back to the same values */
    VizTestHandle in;
    VIZ_FILE *r = in.read(bytes, 1474, VIZ_BODY_COMPACT);
    char line[VIZ_LINE_SIZE];
    ASSERT_EQ(viz_read_first_level(r), 1);
    // The record's own "->" line at level 0 is consumed first, because viz_readstruct starts with
    // the members at level 1.
    ASSERT_NE(viz_get_level_line(r, line, 0), nullptr);
    RowRec *got = nullptr;
    ASSERT_EQ(viz_readstruct(r, 1, &table.rec, &got), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->count, 2);
    ASSERT_EQ(xar_count(&got->names), 2);
    EXPECT_EQ(std::u16string(got->names[0]), u"first");
    EXPECT_EQ(std::u16string(got->names[1]), u"second");
    EXPECT_EQ(got->part.id, 7);
    // The array was written as runs, so equal memory shows that the reader expands "3*1,2,2*3" to
    // all six values.
    EXPECT_EQ(memcmp(got->vals, vals, sizeof vals), 0);
    EXPECT_EQ(got->sym.type, 52);
    EXPECT_EQ(got->sym.v.i, 3);
    // Unlike the strings that were written, these were allocated by the reader, so each one is
    // released before the list and the record that hold them.
    for (int i = 0; i < xar_count(&got->names); i++)
        rlsmem(got->names[i]);
    xar_free(&got->names);
    rlsmem(got);
}

} // namespace
