/*
** The compact binary walk: exact bytes of headers (declarators, predicted
** fields that cost nothing, pop counts, field numbers, dimension changes),
** fields the reader skips, sections of the form in a model file, the
** round trip of every field kind compared with the text forms, and damaged
** streams, each ending with 26 and nothing read outside the data.
*/
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrrunmode.h"
#include "modelfile/viz22.h"
#include "modelfile/vizcopy.h"
#include "modelfile/vizline.h"
#include "modelfile/vizoutput.h"
#include "modelfile/vizstruct.h"
#include "modelfile/viztag.h"
#include "modelfile/viztoc.h"
#include "tests/modelfile/vizdd_testutil.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/modelfile/viztext_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* ---- tables: a pair of integers with a pointer record and a record
** array, and a record shaped like the empty dependency database ---- */

struct Part {
    int32_t id;
};
// Covers two plain integers, a record behind a pointer and an array of records held in place. A
// Pair that came from a read owns sub and parts.
struct Pair {
    int32_t x;
    int32_t y;
    Part *sub;
    Part *parts; /* xar */
};
// Both arrays hold pointers to records, unlike Pair::parts, which holds the records themselves.
struct Db {
    void **deps;   /* xar of records */
    void **models; /* xar of records */
};
// The target for the damaged streams: an integer array, a double, a string held in place and a
// record array, so that each kind of damage has a field to hit.
struct Neg {
    int32_t *vals; /* xar */
    double d;
    char s[16];
    Part *parts; /* xar */
};

// One description of Part, shared by the pair, db, neg and conditional tables.
VIZ_DD_ENTRY part_fields[] = {viz_test_entry("id", VIZ_T_INT, offsetof(Part, id), {}, "0")};
// Order matters twice: it fixes the order of the bytes in kPairOnly, kSubNull and kParts, and the
// tests address entries by index, where 1 is y and 2 is sub.
VIZ_DD_ENTRY pair_fields[] = {
    viz_test_entry("x", VIZ_T_INT, offsetof(Pair, x), {}, "0"),
    viz_test_entry("y", VIZ_T_INT, offsetof(Pair, y), {}, "0"),
    viz_test_table("sub", VIZ_POINTER, part_fields, 1, sizeof(Part), offsetof(Pair, sub), {}, "NULL"),
    viz_test_table("parts", VIZ_XAR, part_fields, 1, sizeof(Part), offsetof(Pair, parts), {4}, "NULL"),
};
VIZ_DD_ENTRY pair_table = viz_test_table("T", VIZ_POINTER, pair_fields, 4, sizeof(Pair));

VIZ_DD_ENTRY db_fields[] = {
    viz_test_table("dep_db", VIZ_POINTER | VIZ_XAR, part_fields, 1, sizeof(Part), offsetof(Db, deps), {4}, "NULL"),
    viz_test_table("model_db", VIZ_POINTER | VIZ_XAR, part_fields, 1, sizeof(Part), offsetof(Db, models), {4}, "NULL"),
};
VIZ_DD_ENTRY db_table = viz_test_table("p_dep_db", VIZ_POINTER, db_fields, 2, sizeof(Db));

// The damaged streams declare their fields under these short names, so renaming an entry would
// turn those cases into reads of unknown fields.
VIZ_DD_ENTRY neg_fields[] = {
    viz_test_entry("v", uint32_t(VIZ_T_INT) | VIZ_XAR, offsetof(Neg, vals), {4}, "NULL"),
    viz_test_entry("d", VIZ_T_DOUBLE, offsetof(Neg, d), {}, "0.0"),
    viz_test_entry("s", VIZ_T_STRING, offsetof(Neg, s), {16}, "NULL"),
    viz_test_table("p", VIZ_XAR, part_fields, 1, sizeof(Part), offsetof(Neg, parts), {4}, "NULL"),
};
VIZ_DD_ENTRY neg_table = viz_test_table("n", VIZ_POINTER, neg_fields, 4, sizeof(Neg));

// Takes null, so a test can pass on whatever a failed read left. It releases sub as well, so it
// must not be given a Pair whose sub points to a local variable.
void free_pair(Pair *p)
{
    if (!p)
        return;
    rlsmem(p->sub);
    xar_free(&p->parts);
    rlsmem(p);
}
// Takes null like free_pair. Only the two arrays and the record are released; d and s lie inside
// the record.
void free_neg(Neg *n)
{
    if (!n)
        return;
    xar_free(&n->vals);
    xar_free(&n->parts);
    rlsmem(n);
}

// Takes int so that values such as 0xE0 can be listed without a narrowing error, and appends one
// char at a time so that zero bytes stay part of the string.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += char(b);
    return s;
}
std::string hex(const std::string &s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: with a signed char a byte from 0x80 up would give a negative
    // index into digits.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

/* A handle in the compact binary form over a scratch file. */
VIZ_FILE *binary(VIZ_FILE *f)
{
    // A null handle is passed through. Otherwise the flag is set first, so viz_setup_type_tables
    // already sees the handle as binary.
    if (f) {
        f->flags |= VIZ_FL_BINARY;
        viz_setup_type_tables(f);
    }
    return f;
}

// Writes the record the given number of times through one handle, which lets a test see whether
// state leaks from one structure into the next.
std::string write_binary(VIZ_DD_ENTRY *table, void *record, int times = 1)
{
    VizTestHandle h;
    VIZ_FILE *f = binary(h.write(1474));
    for (int i = 0; i < times; i++)
        viz_writestruct(f, 0, table, record, nullptr);
    // The write marker must be back at zero once the outermost structure is finished.
    EXPECT_EQ(f->in_struct_write, 0);
    return h.written();
}

// Returns the result of viz_readstruct, 0 on success. out is cleared first, so after an early
// failure the caller holds null and not the pointer of an earlier read; whatever is left in it is
// the caller's to free.
template <class T> int read_binary(const std::string &stream, VIZ_DD_ENTRY *table, T **out)
{
    VizTestHandle h;
    VIZ_FILE *f = binary(h.read(stream));
    *out = nullptr;
    return viz_readstruct(f, 1, table, out);
}

// Without ids, parts stays null and no empty array is made. The caller releases parts with
// xar_free, as the Pair itself is a local value.
Pair make_pair(int x, int y, std::initializer_list<int32_t> ids)
{
    Pair p{};
    p.x = x;
    p.y = y;
    if (ids.size()) {
        p.parts = static_cast<Part *>(xar_alloc((int)ids.size(), sizeof(Part), 4));
        int i = 0;
        for (int32_t id : ids)
            p.parts[i++].id = id;
    }
    return p;
}

// 0xE0 declares a field: a type (0 for a record, 1 for an integer), the name and its NUL. 0xE3
// then opens the record behind the pointer, and x and y each carry a one-byte value. Declarations
// are numbered in order, T as 1, x as 2, y as 3, sub as 4 and parts as 5, which is why kParts
// refers back to its field with 0xF7, 5.
const std::string kPairOnly = bytes({0xE0, 0, 'T', 0, 0xE3, 0xE0, 1, 'x', 0, 1, 0xE0, 1, 'y', 0, 2});
// A null pointer to a record still costs a declaration and the code 0xE1, whereas a null array
// such as parts writes nothing.
const std::string kSubNull = bytes({0xE0, 0, 's', 'u', 'b', 0, 0xE1});
/* The array header states three elements; the first element's header names
** the field again (the prediction after an array header is no field) and
** clears the dimensions; later elements and their fields follow as
** predicted, the third with no header bytes at all. */
const std::string kParts = bytes({0xE0, 0, 'p', 'a', 'r', 't', 's',  0,    0xF8, 3,    0xF7, 5,    0xFB, 0xE2,
                                  0xE0, 1, 'i', 'd', 0,   5,   0xF1, 0xF7, 5,    0xE2, 6,    0xE2, 7});

} // namespace

// Compares exact bytes and then reads them back, so a writer and a reader that share the same
// mistake do not pass. The closing code tells how many levels to climb: 0xF1 when the last field
// stood directly in the record, 0xF3 when it was the id of an array element.
TEST(Viz22WalkWrite, HeadersCarryOnlyWhatThePredictionMisses)
{
    struct Case {
        const char *what;
        std::initializer_list<int32_t> ids;
        std::string expected;
    } cases[] = {
        {"no parts: two values, a null record", {}, kPairOnly + kSubNull + bytes({0xF1})},
        {"three parts", {5, 6, 7}, kPairOnly + kSubNull + kParts + bytes({0xF3})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pair p = make_pair(1, 2, c.ids);
        // Kept apart from the doubled write below, since the read back takes a stream with a
        // single structure.
        const std::string once = write_binary(&pair_table, &p);
        EXPECT_EQ(hex(once), hex(c.expected));
        /* Each structure restarts the field numbers: the second repeats the
        ** declarators byte for byte. */
        EXPECT_EQ(hex(write_binary(&pair_table, &p, 2)), hex(c.expected + c.expected));
        Pair *got = nullptr;
        ASSERT_EQ(read_binary(once, &pair_table, &got), 0);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->x, 1);
        EXPECT_EQ(got->y, 2);
        EXPECT_EQ(got->sub, nullptr);
        ASSERT_EQ(xar_count(&got->parts), (int)c.ids.size());
        int i = 0;
        for (int32_t id : c.ids)
            EXPECT_EQ(got->parts[i++].id, id);
        free_pair(got);
        // p is local, so only its array is released here; free_pair would try to free p itself.
        xar_free(&p.parts);
    }
}

TEST(Viz22WalkWrite, TheEmptyDependencyDatabaseIsThirteenBytesAlsoAsASection)
{
    // Two bytes of declaration, eight of name, a NUL, the record code and the closing pop make 13.
    // The two null arrays leave no trace.
    const std::string expected = bytes({0xE0, 0, 'p', '_', 'd', 'e', 'p', '_', 'd', 'b', 0, 0xE3, 0xF1});
    Db db{};
    EXPECT_EQ(hex(write_binary(&db_table, &db)), hex(expected));

    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    // The section is stored uncompressed, so that its bytes can be searched for in the finished
    // file further down.
    ASSERT_EQ(viz_insert_tagstruct(f, u"DEPDB_DATA", &db_table, &db, VIZ_TAG_NO_COMPRESS | VIZ_TAG_BINARY), 0);
    const VIZ_TOC_ENTRY *e = viz_find_toc_entry(f, u"DEPDB_DATA");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags, 9u);
    EXPECT_EQ(e->data_length, 13u);
    // The entry's length includes the line in front of the data: "#DEPDB_DATA" and a newline are
    // 12 bytes, and 12 + 13 = 25.
    EXPECT_EQ(e->length, 25u);
    ASSERT_EQ(viz_close_output(f), 0);
    // Looked up after the close, when the output is complete. It shows that the binary data
    // follows its heading line directly and unchanged.
    EXPECT_NE(VyrTestDir::read(path).find("#DEPDB_DATA\n" + expected), std::string::npos);

    f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    Db *got = nullptr;
    EXPECT_EQ(viz_read_tagstruct(f, &db_table, u"DEPDB_DATA", &got), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->deps, nullptr);
    EXPECT_EQ(got->models, nullptr);
    rlsmem(got);
    viz_dispose(&f, 1);
}

/* Enough elements to pass the buffer several times: the writer flushes
** between values and the reader refills, in stored and compressed sections. */
TEST(Viz22WalkSections, ALargeRecordCrossesBufferBoundaries)
{
    // A fixed seed, so both rounds and every later run use the same 60000 ids.
    std::mt19937 rng(22);
    const int n = 60000;
    Pair p{};
    p.x = 3;
    p.y = -4;
    p.parts = static_cast<Part *>(xar_alloc(n, sizeof(Part), 4));
    // Ids drawn from the full 32-bit range seldom fit a short integer code and seldom repeat,
    // which keeps the stream large.
    for (int i = 0; i < n; i++)
        p.parts[i].id = (int32_t)rng();
    for (int compress : {0, 1}) {
        SCOPED_TRACE(compress);
        TagFileSwitches switches(compress, 1, 1);
        VyrTestDir dir;
        const std::string path = dir / "big.prt";
        VIZ_FILE *f = tagfile_open_output(path);
        ASSERT_NE(f, nullptr);
        // Compression is asked for or ruled out explicitly in the flags, so each round stores its
        // sections in the intended way.
        const int flags = VIZ_TAG_BINARY | (compress ? VIZ_TAG_COMPRESS : VIZ_TAG_NO_COMPRESS);
        ASSERT_EQ(viz_insert_tagstruct(f, u"BIG", &pair_table, &p, flags), 0);
        // Both sections hold the same record in spite of the names; what matters is that there are
        // two of them.
        ASSERT_EQ(viz_insert_tagstruct(f, u"SMALL", &pair_table, &p, flags), 0);
        ASSERT_EQ(viz_close_output(f), 0);
        f = tagfile_open_input(path);
        ASSERT_NE(f, nullptr);
        // Read in the reverse order of writing, so the reader has to find each section by name and
        // cannot rely on running on from the one before.
        for (const char16_t *name : {u"SMALL", u"BIG"}) {
            Pair *got = nullptr;
            ASSERT_EQ(viz_read_tagstruct(f, &pair_table, name, &got), 0);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->y, -4);
            ASSERT_EQ(xar_count(&got->parts), n);
            // Comparing raw memory is valid because a Part is a single int32_t and has no padding.
            EXPECT_EQ(memcmp(got->parts, p.parts, sizeof(Part) * n), 0);
            free_pair(got);
        }
        viz_dispose(&f, 1);
    }
    xar_free(&p.parts);
}

/* Strings up to the longest an allocated string reads back whole (its
** work buffer holds 1028 bytes), so that values end at every distance from
** the buffer's end. */
TEST(Viz22WalkSections, LongStringsCrossBufferBoundaries)
{
    struct Texts {
        char **list; /* xar */
    };
    VIZ_DD_ENTRY fields[] = {
        viz_test_entry("list", uint32_t(VIZ_T_STRING) | VIZ_POINTER | VIZ_XAR, offsetof(Texts, list), {4})};
    VIZ_DD_ENTRY table = viz_test_table("texts", VIZ_POINTER, fields, 1, sizeof(Texts));
    std::mt19937 rng(1600);
    const int n = 400;
    Texts t{static_cast<char **>(xar_alloc(n, sizeof(char *), 4))};
    // Lengths are drawn from 1 to 1027; the longest one with its NUL fills the 1028 bytes exactly.
    // Each string is an allocation of its own.
    for (int i = 0; i < n; i++)
        t.list[i] = viz_test_narrow_copy(viz_test_alnum(rng, 1, 1027));
    Texts *got = nullptr;
    ASSERT_EQ(read_binary(write_binary(&table, &t), &table, &got), 0);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(xar_count(&got->list), n);
    for (int i = 0; i < n; i++) {
        EXPECT_STREQ(got->list[i], t.list[i]) << i;
        // The strings go before the arrays that hold their pointers, on both the read and the
        // written side.
        rlsmem(got->list[i]);
        rlsmem(t.list[i]);
    }
    xar_free(&got->list);
    xar_free(&t.list);
    rlsmem(got);
}

TEST(Viz22WalkRead, MistypedUnknownAndNestedUnknownFieldsAreSkipped)
{
    /* x declared as a string, zz and the record q (with a field r) unknown
    ** to the table; y follows one level up from r. */
    const std::string stream =
        bytes({0xE0, 0,    'T', 0,   0xE3, 0xE0, 3,    'x', 0,   'a', 'b', 'c',  0, 0xE0, 1, 'z',  'z', 0,
               9,    0xE0, 0,   'q', 0,    0xE2, 0xE0, 1,   'r', 0,   4,   0xE0, 1, 'y',  0, 0xF1, 7,   0xF1});
    Pair *got = nullptr;
    ASSERT_EQ(read_binary(stream, &pair_table, &got), 0);
    ASSERT_NE(got, nullptr);
    // The string sent for x is consumed and dropped, so x stays 0, while the 7 of y arrives. That
    // shows the skips ended on the right byte and the climb out of q was followed.
    EXPECT_EQ(got->x, 0);
    EXPECT_EQ(got->y, 7);
    free_pair(got);
    /* A field the table keeps out of this form is skipped as well. */
    pair_fields[1].flags |= VIZ_NO_VIZ22;
    EXPECT_EQ(read_binary(stream, &pair_table, &got), 0);
    pair_fields[1].flags &= ~VIZ_NO_VIZ22;
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->y, 0);
    free_pair(got);
}

// Writes the same Pair through two tables and reads each stream with tables that do not fit it.
// parts is the last field, so a result of 0 shows that the skip ended where the closing pop
// stands.
TEST(Viz22WalkRead, ArraysAndRecordsATableDoesNotTakeAreSkippedWhole)
{
    /* "parts" as a record array and as an integer array (a Part is one
    ** integer), each read by a table that lacks it or types it otherwise. */
    VIZ_DD_ENTRY only_xy[] = {pair_fields[0], pair_fields[1]};
    VIZ_DD_ENTRY parts_as_ints[] = {pair_fields[0], pair_fields[1], pair_fields[2],
                                    viz_test_entry("parts", uint32_t(VIZ_T_INT) | VIZ_XAR, offsetof(Pair, parts), {4})};
    VIZ_DD_ENTRY xy_table = viz_test_table("T", VIZ_POINTER, only_xy, 2, sizeof(Pair));
    VIZ_DD_ENTRY ints_table = viz_test_table("T", VIZ_POINTER, parts_as_ints, 4, sizeof(Pair));
    // sub lies on the stack, so p must not go to free_pair; only its array is released, once both
    // streams exist.
    Part sub{11};
    Pair p = make_pair(1, 2, {5, 6, 7});
    p.sub = &sub;
    const std::string records = write_binary(&pair_table, &p);
    const std::string ints = write_binary(&ints_table, &p);
    xar_free(&p.parts);
    struct {
        const char *what;
        const std::string &stream;
        VIZ_DD_ENTRY *table;
    } cases[] = {{"records, no such field", records, &xy_table},
                 {"records read as integers", records, &ints_table},
                 {"integers, no such field", ints, &xy_table},
                 {"integers read as records", ints, &pair_table}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Pair *got = nullptr;
        ASSERT_EQ(read_binary(c.stream, c.table, &got), 0);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->x, 1);
        EXPECT_EQ(got->y, 2);
        EXPECT_EQ(got->parts, nullptr);
        // xy_table has no entry for sub either. The other two have one, and there the record ahead
        // of the skipped array must still arrive.
        if (c.table != &xy_table) {
            ASSERT_NE(got->sub, nullptr);
            EXPECT_EQ(got->sub->id, 11);
        }
        free_pair(got);
    }
}

TEST(Viz22WalkRead, RecordCodesAtTheTop)
{
    Pair *got = nullptr;
    /* A null record reads back as null. */
    Pair *none = nullptr;
    const std::string null_record = write_binary(&pair_table, none);
    // For a null record at the top, 0xE1 takes the place of 0xE3 and the closing code is 0xF0, as
    // no level was entered.
    EXPECT_EQ(hex(null_record), hex(bytes({0xE0, 0, 'T', 0, 0xE1, 0xF0})));
    EXPECT_EQ(read_binary(null_record, &pair_table, &got), 0);
    EXPECT_EQ(got, nullptr);
    /* An inline record where the table wants a pointer. */
    EXPECT_EQ(read_binary(bytes({0xE0, 0, 'T', 0, 0xE2, 0xF1}), &pair_table, &got), 100);
    EXPECT_EQ(got, nullptr);
}

TEST(Viz22WalkRead, DamagedStreamsEndWith26)
{
    // Opens the record as field 1, so a field declared first in a body gets number 2. That is the
    // number the bodies for p name after 0xF7.
    const std::string head = bytes({0xE0, 0, 'n', 0, 0xE3});
    // To read the bodies: 0xF8 is followed by one dimension, 0xF9 by two, and 0xFA by a count and
    // then that many. 0xEB introduces a four-byte integer with the high byte first, so 0xEB, 0x7F,
    // 0xFF, 0xFF, 0xFF is 0x7FFFFFFF.
    struct Case {
        const char *what;
        std::string body;
    } cases[] = {
        {"a string without its NUL", bytes({0xE0, 3, 's', 0, 'a', 'b', 'c'})},
        {"a repeat count of 0xFFFFFFFF",
         bytes({0xE0, 1, 'v', 0, 0xF8, 3, 7, 0xE7, 0xEB, 0xFF, 0xFF, 0xFF, 0xFF, 0xF1})},
        {"a dimension of 0x7FFFFFFF", bytes({0xE0, 1, 'v', 0, 0xF8, 0xEB, 0x7F, 0xFF, 0xFF, 0xFF, 7, 0xF1})},
        {"a negative dimension", bytes({0xE0, 1, 'v', 0, 0xF8, 0xEB, 0x80, 0, 0, 0, 7, 0xF1})},
        {"a dimension count of 5", bytes({0xE0, 1, 'v', 0, 0xFA, 5, 1, 1, 1, 1, 1, 7, 0xF1})},
        {"an index 30 after a double's first byte 1", bytes({0xE0, 2, 'd', 0, 1, 30, 0xF1})},
        {"a field number never declared", bytes({0xF7, 9, 7, 0xF1})},
        {"a dynamic array of no elements", bytes({0xE0, 1, 'v', 0, 0xF8, 0, 0xF1})},
        {"a record array of two dimensions", bytes({0xE0, 0, 'p', 0, 0xF9, 1, 1, 0xF7, 2, 0xFB, 0xE2, 0xF1})},
        {"a null record that is held in place", bytes({0xE0, 0, 'p', 0, 0xF8, 1, 0xF7, 2, 0xFB, 0xE1, 0xF1})},
        {"a declared type past the table of types", bytes({0xE0, 12, 'd', 0, 7, 0xF1})},
        {"an unassigned code for a record", bytes({0xE0, 0, 'q', 0, 0xE9})},
        {"a stream ending after a field", bytes({0xE0, 1, 'v', 0, 0xF8, 1, 7})},
        {"a stream ending at a pop that climbs past the top", bytes({0xE0, 3, 's', 0, 'a', 0, 0xF4, 0x80, 0x80})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Neg *got = nullptr;
        EXPECT_EQ(read_binary(head + c.body, &neg_table, &got), VIZ_DATA_ERROR);
        // Several bodies fail only after the record was opened, so got may hold a partly filled
        // record that has to be released.
        free_neg(got);
    }
}

TEST(Viz22WalkRead, EveryTruncationAndEveryFlippedCodeEndsWith26)
{
    Pair p = make_pair(1, 2, {5, 6, 7});
    const std::string stream = write_binary(&pair_table, &p);
    xar_free(&p.parts);
    // Starts with the empty stream and ends one byte short of the whole. Even the loss of the
    // closing pop alone must count as damage.
    for (size_t n = 0; n < stream.size(); n++) {
        Pair *got = nullptr;
        EXPECT_EQ(read_binary(stream.substr(0, n), &pair_table, &got), VIZ_DATA_ERROR) << n;
        free_pair(got);
    }
    /* Every byte from 0xE0 up in this stream is a code. */
    for (size_t i = 0; i < stream.size(); i++) {
        // The cast is needed where char is signed: the bytes from 0xE0 up would be negative, all
        // of them would be passed over and nothing would be tested.
        if ((unsigned char)stream[i] < 0xE0)
            continue;
        for (int code : {0xE9, 0xEF, 0xFD, 0xFE, 0xFF}) {
            // A fresh copy each time, so exactly one byte differs from the valid stream.
            std::string flipped = stream;
            flipped[i] = char(code);
            Pair *got = nullptr;
            EXPECT_EQ(read_binary(flipped, &pair_table, &got), VIZ_DATA_ERROR) << i << " " << code;
            free_pair(got);
        }
    }
}

TEST(Viz22WalkRoundTrip, RandomRecordsOfEveryKindEqualTheirTextRoundTrip)
{
    VizDdTables tables;
    std::mt19937 rng(73);
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        // The random records vary in shape as well as in content; the second argument is 0, 1 or
        // 2.
        VizTestAll *source = viz_test_random_all(rng, (int)(rng() % 3));
        std::string text;
        {
            // The inner block ends the writing handle before the text is opened for reading; only
            // the text is carried out.
            VizTestHandle out;
            viz_writestruct(out.write(1474, VIZ_BODY_COMPACT), 0, &tables.all, source, nullptr);
            text = out.written();
        }
        VizTestHandle in;
        VIZ_FILE *r = in.read(text, 1474, VIZ_BODY_COMPACT);
        char line[VIZ_LINE_SIZE];
        VizTestAll *from_text = nullptr;
        // The text form needs its first level and line read before viz_readstruct can take over, a
        // step that read_binary does not have.
        ASSERT_EQ(viz_read_first_level(r), 1);
        ASSERT_TRUE(viz_get_level_line(r, line, 0));
        ASSERT_EQ(viz_readstruct(r, 1, &tables.all, &from_text), 0);

        const std::string stream = write_binary(&tables.all, source);
        VizTestAll *from_binary = nullptr;
        ASSERT_EQ(read_binary(stream, &tables.all, &from_binary), 0) << hex(stream);
        ASSERT_NE(from_binary, nullptr);
        // A result of 0 means no difference. The binary copy is held first against the text copy
        // and then against the source, so a loss common to both forms would still be found by the
        // second call.
        EXPECT_EQ(viz_diff(r, &tables.all, from_text, from_binary, nullptr, nullptr, 1, 0, 0), 0);
        EXPECT_EQ(viz_diff(r, &tables.all, source, from_binary, nullptr, nullptr, 1, 0, 0), 0);
        EXPECT_STREQ(from_binary->s, source->s);
        viz_test_free_all(from_text);
        viz_test_free_all(from_binary);
        viz_test_free_all(source);
    }
}

namespace {
// flag decides, through cond_present, whether opt is written at all; v is the field that carries
// the value callback.
struct Cond {
    int32_t flag;
    int32_t v;
    Part *opt;
};
// Collects the values passed to note_value in order, so a test can check both how often it ran and
// what it saw.
std::vector<int32_t> g_called;
// Returning null means the field is absent. The pointer is used as a yes or no, and the answer
// depends on flag alone and not on opt.
void *cond_present(void *record, void *) { return static_cast<Cond *>(record)->flag ? record : nullptr; }
int note_value(void *value, void *, VIZ_DD_ENTRY *, VIZ_DD_ENTRY *, VIZ_FILE *, int)
{
    g_called.push_back(*static_cast<int32_t *>(value));
    return 0;
}
} // namespace

TEST(Viz22WalkRoundTrip, ConditionalFieldsAndValueCallbacks)
{
    VIZ_DD_ENTRY fields[] = {
        viz_test_entry("flag", VIZ_T_INT, offsetof(Cond, flag)),
        viz_test_entry("v", uint32_t(VIZ_T_INT) | VIZ_VALUE_CALLBACK, offsetof(Cond, v)),
        viz_test_table("opt", VIZ_POINTER | VIZ_CONDITIONAL, part_fields, 1, sizeof(Part), offsetof(Cond, opt)),
    };
    // note_value takes other parameters than viz_dd_record_fn, so it is cast by way of a plain
    // function pointer to fit the slot. VIZ_VALUE_CALLBACK on the entry marks it as a value
    // callback.
    fields[1].on_read_end = reinterpret_cast<viz_dd_record_fn>(reinterpret_cast<void (*)()>(note_value));
    fields[2].select = cond_present;
    VIZ_DD_ENTRY table = viz_test_table("c", VIZ_POINTER, fields, 3, sizeof(Cond));
    Part part{8};
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        // opt is set in both rounds, so its absence for flag 0 can come only from select. v is 40
        // and then 41, which tells the two rounds apart.
        Cond c{flag, 40 + flag, &part};
        g_called.clear();
        Cond *got = nullptr;
        ASSERT_EQ(read_binary(write_binary(&table, &c), &table, &got), 0);
        ASSERT_NE(got, nullptr);
        // One entry for a write followed by a read: the callback must run once over the pair of
        // them, with the value of this round.
        EXPECT_EQ(g_called, std::vector<int32_t>{40 + flag});
        EXPECT_EQ(got->opt != nullptr, flag == 1);
        if (got->opt) {
            EXPECT_EQ(got->opt->id, 8);
        }
        rlsmem(got->opt);
        rlsmem(got);
    }
}

namespace {
int g_reports = 0;
// Installed as the data error hook; it ignores its argument and only counts.
void count_report(int) { g_reports++; }

TEST(Viz22WalkGlobals, AMarkedHandleReportsGlobalFieldsInDebugRuns)
{
    static int32_t global_value = 5;
    struct One {
        int32_t a;
    };
    // g has no member in One; its value lives at global_address, set below, so the offset of 0 is
    // not a place in the record.
    VIZ_DD_ENTRY fields[] = {viz_test_entry("a", VIZ_T_INT, offsetof(One, a)),
                             viz_test_entry("g", uint32_t(VIZ_T_INT) | VIZ_GLOBAL, 0)};
    fields[1].global_address = &global_value;
    VIZ_DD_ENTRY table = viz_test_table("one", VIZ_POINTER, fields, 2, sizeof(One));
    One one{9};
    // Both settings apply beyond this test, so their former values are kept and put back after the
    // loop.
    const int mode = set_run_mode(1);
    viz_data_error_fn old = viz_set_data_error_hook(count_report);
    for (int marked : {0, 1}) {
        SCOPED_TRACE(marked);
        g_reports = 0;
        VizTestHandle out;
        VIZ_FILE *w = binary(out.write(1474));
        // The mark belongs to a handle, so writer and reader each need it set.
        w->global_field_check = marked;
        viz_writestruct(w, 0, &table, &one, nullptr);
        const std::string stream = out.written();
        EXPECT_EQ(g_reports, marked);
        VizTestHandle in;
        VIZ_FILE *r = binary(in.read(stream));
        r->global_field_check = marked;
        One *got = nullptr;
        EXPECT_EQ(viz_readstruct(r, 1, &table, &got), 0);
        // The count is not reset between write and read: with the mark set there is one report
        // from each, 2 in all, and without it none.
        EXPECT_EQ(g_reports, 2 * marked);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->a, 9);
        rlsmem(got);
    }
    viz_set_data_error_hook(old);
    set_run_mode(mode);
}

// Strings, wide strings, VIZ_T_INT11 and a missing type count as 0, as they have no fixed size
// here. VIZ_POINTER overrides the type, so a pointer to a string counts as one pointer.
TEST(Viz22WalkSizes, ValueSizesOfTheSizeEstimate)
{
    const struct {
        uint32_t flags;
        int size;
    } cases[] = {{VIZ_T_INT, 4},
                 {VIZ_T_DOUBLE, 8},
                 {VIZ_T_STRING, 0},
                 {VIZ_T_CHAR, 1},
                 {VIZ_T_SHORT, 2},
                 {VIZ_T_FLOAT, 4},
                 {VIZ_T_UCHAR, 1},
                 {VIZ_T_USHORT, 2},
                 {VIZ_T_INT9, 4},
                 {VIZ_T_WSTRING, 0},
                 {VIZ_T_INT11, 0},
                 {0, 0},
                 {uint32_t(VIZ_T_STRING) | VIZ_POINTER, (int)sizeof(void *)},
                 {VIZ_POINTER, (int)sizeof(void *)}};
    for (const auto &c : cases)
        EXPECT_EQ(viz22_value_size(c.flags), c.size) << c.flags;
}

/* A stream that gives an array's length field after the array (written
** here through a table in that order): the length is not taken, so the
** array's block is never read past. */
TEST(Viz22WalkRead, ALengthFieldAfterItsArrayKeepsTheArraysLength)
{
    VizDdTables tables;
    // Here the array takes its length from i, the last argument of its entry, so n_counted can be
    // written afterwards as an ordinary integer with a value that contradicts the array.
    VIZ_DD_ENTRY after[] = {
        viz_test_entry("counted", uint32_t(VIZ_T_INT) | VIZ_COUNTED, offsetof(VizTestAll, counted), {}, "NULL", "i"),
        viz_test_entry("n_counted", VIZ_T_INT, offsetof(VizTestAll, n_counted), {}, "0"),
        viz_test_entry("i", VIZ_T_INT, offsetof(VizTestAll, i), {}, "0"),
    };
    VIZ_DD_ENTRY after_table = viz_test_table("all", VIZ_POINTER, after, 3, sizeof(VizTestAll));
    // Only two elements exist. Were the 5 from n_counted believed, later uses of the array would
    // run three elements past its end.
    int32_t two[2] = {1, 2};
    VizTestAll source{};
    source.i = 2;
    source.counted = two;
    source.n_counted = 5;
    VizTestAll *got = nullptr;
    ASSERT_EQ(read_binary(write_binary(&after_table, &source), &tables.all, &got), 0);
    ASSERT_NE(got, nullptr);
    // The count that came with the array, 2, stands; the 5 that follows in the stream is dropped.
    EXPECT_EQ(got->n_counted, 2);
    EXPECT_EQ(got->counted[1], 2);
    EXPECT_EQ(got->i, 2);
    VizTestAll *back = nullptr;
    // A second round trip through the regular table shows that the record just read is consistent
    // in itself: its length and its array can be written and read again without a difference.
    ASSERT_EQ(read_binary(write_binary(&tables.all, got), &tables.all, &back), 0);
    EXPECT_EQ(viz_diff(nullptr, &tables.all, got, back, nullptr, nullptr, 1, 0, 0), 0);
    viz_test_free_all(back);
    viz_test_free_all(got);
}

} // namespace
