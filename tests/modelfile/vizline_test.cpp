/*
 * Exercises the line layer of the model file in both directions. On the reading side,
 * viz_read_first_level finds the first numbered line and holds it, and viz_get_level_line then
 * hands out lines by level, taking field-name lines into a table on the way. On the writing side,
 * whole lines, raw text and wrapped value rows are compared byte for byte with what the handle
 * wrote. The last test covers the read size and the refill mark that both depend on the same
 * buffer, and the growing of a plain memory block.
 */
#include "modelfile/vizline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modelfile/vizfieldname.h"
#include "tests/modelfile/viztext_testutil.h"

namespace {

/* One call of the level reader and what it must give. */
struct Ask {
    int level;
    const char *text; /* null: the reader answers null */
};

// Runs the asks in order on one handle. The order matters, because a line that was refused at one
// level stays held and answers a later ask.
void expect_reads(VIZ_FILE *f, const std::vector<Ask> &asks)
{
    char out[VIZ_LINE_SIZE];
    for (size_t i = 0; i < asks.size(); i++) {
        SCOPED_TRACE("ask " + std::to_string(i) + " level " + std::to_string(asks[i].level));
        char *got = viz_get_level_line(f, out, asks[i].level);
        if (!asks[i].text)
            EXPECT_EQ(got, nullptr) << got;
        else if (!got)
            ADD_FAILURE() << "null, want " << asks[i].text;
        else
            EXPECT_STREQ(got, asks[i].text);
    }
}

// The asks run after the first level has been read, and status is what f->status must hold once
// they are all done: 0 where the text ended at a recognised end, 99 where it broke off or a line
// was malformed.
struct LevelCase {
    const char *name;
    int body;
    std::string bytes;
    std::vector<Ask> asks;
    int status;
};

TEST(VizLevelLines, Table)
{
    // In the first row, asking level 1 after "1 count 2" skips the lines at levels 2 and 3 and
    // returns "names [2]". The next line is "1 last 5", so asks for 3 and 2 give null without
    // using it up, and the ask for 1 then gets it. A "$" line counts as one level below the last
    // numbered line: after "1 2 [3]", "$4,5" is read at level 2 as "4,5".
    const LevelCase cases[] = {
        {"deeper lines skipped, a shallower one kept for the caller above",
         0,
         "0 rec ->\n1 count 2\n2 deep x\n3 deeper y\n1 names [2]\n#note\n1 last 5\r\n#END_OF_VIZ\n",
         {{0, "rec ->"},
          {1, "count 2"},
          {1, "names [2]"},
          {3, nullptr},
          {2, nullptr},
          {1, "last 5"},
          {1, nullptr},
          {0, nullptr}},
         0},
        {"level 3 asked with level 2 next",
         0,
         "0 a\n2 b\n3 c\n2 d\n#END_OF_VIZ\n",
         {{0, "a"}, {3, nullptr}, {2, "b"}, {3, "c"}, {3, nullptr}, {2, "d"}},
         0},
        {"continuations one below the last numbered line",
         1,
         "0 1 rec\n1 2 [3]\n$4,5\n$6\n1 3 x\n#END_OF_VIZ\n",
         {{0, "1 rec"}, {1, "2 [3]"}, {2, "4,5"}, {2, "6"}, {2, nullptr}, {1, "3 x"}},
         0},
        {"field-name lines are taken into the table",
         1,
         "0 1 rec\n@count 7\n1 7 2\n@name 8\n1 8 x\n#END_OF_VIZ\n",
         {{0, "1 rec"}, {1, "7 2"}, {1, "8 x"}, {1, nullptr}},
         0},
        {"a line without a level", 0, "0 a\nxyz\n1 b\n", {{0, nullptr}, {1, nullptr}}, 99},
        {"compressed data ends the text",
         0,
         "0 a\n1 b\n\x1f\x9d\x90\x01 z\n1 c\n",
         {{0, "a"}, {1, "b"}, {1, nullptr}},
         0},
        {"an E0 line ends the text", 0, "0 a\n\xe0\x10\n1 c\n", {{0, "a"}, {1, nullptr}}, 0},
        {"P_OBJECT end marker", 0, "0 a\n1 b\n#END_OF_P_OBJECT\n1 c\n", {{0, "a"}, {1, "b"}, {1, nullptr}}, 0},
        {"neutral-file end after a value",
         0,
         "0 a\n#End of Qurvix to VyreCad neutral file.\n1 c\n",
         {{0, "a"}, {1, nullptr}},
         0},
        {"an empty line ends the text", 0, "0 a\n\n1 c\n", {{0, "a"}, {1, nullptr}}, 0},
        {"end of file without a marker", 0, "0 a\n1 b\n", {{0, "a"}, {1, "b"}, {1, nullptr}, {-1, nullptr}}, 99},
        {"a value line without a line end", 0, "0 a\n1 b", {{0, "a"}, {1, nullptr}}, 99},
        {"a line without a blank", 0, "0 a\n1\n", {{0, "a"}, {1, nullptr}}, 99},
    };
    for (const LevelCase &c : cases) {
        SCOPED_TRACE(c.name);
        VizTestHandle h;
        VIZ_FILE *f = h.read(c.bytes, 1474, c.body);
        ASSERT_TRUE(f);
        // Has to come before any ask by level: it loads the first numbered line, and without a
        // held line viz_get_level_line answers null.
        ASSERT_EQ(viz_read_first_level(f), 1);
        expect_reads(f, c.asks);
        EXPECT_EQ(f->status, c.status);
    }
}

TEST(VizLevelLines, FieldNamesAndInstanceMarker)
{
    VizTestHandle h;
    VIZ_FILE *f = h.read("#comment\n@count 7\n@name 4097\n@bad\n0 7 rec\n1 4097 x\n#INST_P_OBJ 3\n", 1474, 1);
    ASSERT_EQ(viz_read_first_level(f), 1);
    EXPECT_EQ(f->level, 0);
    expect_reads(f, {{0, "7 rec"}, {1, "4097 x"}, {1, nullptr}});
    // The instance marker ends the text like the other end markers, which is why the last ask gave
    // null, but it also leaves this flag set.
    EXPECT_EQ(f->inst_seen, 1);
    ASSERT_NE(viz_field_name_slot(f, 7), nullptr);
    EXPECT_STREQ(viz_field_name_slot(f, 7)->name, "count");
    ASSERT_NE(viz_field_name_slot(f, 4097), nullptr);
    EXPECT_STREQ(viz_field_name_slot(f, 4097)->name, "name");
    /* a line without a number registers number 0 */
    ASSERT_NE(viz_field_name_slot(f, 0), nullptr);
    EXPECT_STREQ(viz_field_name_slot(f, 0)->name, "bad");
    // The highest number declared, not the count of names.
    EXPECT_EQ(f->field_max, 4097);
}

TEST(VizLevelLines, FieldNameLimits)
{
    VizTestHandle h;
    VIZ_FILE *f = h.read("", 1474, 1);
    const std::string n35(35, 'a'), n36(36, 'b'), n120(120, 'c');
    // A name of 35 characters is the longest that is accepted with 1. At 36 the answer is 0 though
    // the name is still stored whole, and a longer one is cut to 36. So a 0 does not mean that the
    // slot is empty.
    EXPECT_EQ(viz_register_field_name(f, 1, n35.c_str()), 1);
    EXPECT_EQ(viz_register_field_name(f, 2, n36.c_str()), 0);
    EXPECT_EQ(viz_field_name_slot(f, 2)->name, n36);
    EXPECT_EQ(viz_register_field_name(f, 3, n120.c_str()), 0);
    EXPECT_EQ(std::string(viz_field_name_slot(f, 3)->name), std::string(36, 'c'));
    // The name stops at the opening parenthesis, the parenthesised part goes to variant, and what
    // follows the blank is dropped.
    EXPECT_EQ(viz_register_field_name(f, 4, "value(i_val) x"), 1);
    EXPECT_STREQ(viz_field_name_slot(f, 4)->name, "value");
    EXPECT_STREQ(viz_field_name_slot(f, 4)->variant, "(i_val)");
    /* numbers outside the table are refused, whatever a file declares */
    EXPECT_EQ(viz_register_field_name(f, VIZ_FIELD_SLOTS, "x"), 0);
    EXPECT_EQ(viz_register_field_name(f, -1, "x"), 0);
    std::strcpy(f->line, "@far 999999999\n");
    EXPECT_EQ(viz_process_field_name(f), 0);
    // Here the number is valid and only the name is too long, so slot 9 is filled with the cut
    // name in spite of the 0.
    std::strcpy(f->line, ("@" + n120 + " 9\n").c_str());
    EXPECT_EQ(viz_process_field_name(f), 0);
    EXPECT_EQ(std::string(viz_field_name_slot(f, 9)->name), std::string(36, 'c'));
}

/* A chunk's slots grow as numbers are declared: names declared before a
** growth stay, numbers never declared have no slot, in any chunk. */
TEST(VizLevelLines, FieldNameTableGrows)
{
    VizTestHandle h;
    VIZ_FILE *f = h.read("", 1474, 1);
    // The numbers lie on both sides of 64 and of 4096 and end at the last valid one. The lookups
    // further down ask for undeclared neighbours, such as 65 next to 64.
    for (int n : {1, 63, 64, 700, 4095, 4096, 4097 + 3000, VIZ_FIELD_SLOTS - 1})
        ASSERT_EQ(viz_register_field_name(f, n, ("f" + std::to_string(n)).c_str()), 1) << n;
    for (int n : {1, 63, 64, 700, 4095, 4096, 4097 + 3000, VIZ_FIELD_SLOTS - 1})
        EXPECT_EQ(viz_field_name_slot(f, n)->name, "f" + std::to_string(n));
    for (int n : {2, 65, 701, 4098, 8191, 8192, VIZ_FIELD_SLOTS - 2})
        EXPECT_EQ(viz_field_name_slot(f, n), nullptr) << n;
}

TEST(VizLevelLines, NextLineUnchangedAndFirstLevel)
{
    VizTestHandle h;
    VIZ_FILE *f = h.read("#c\n@x 1\n7 a\n", 1474, 0);
    char out[VIZ_LINE_SIZE];
    // Level -1 asks for the next line as it stands, with its marker and line end, and does not
    // hold it for later asks.
    ASSERT_NE(viz_get_level_line(f, out, -1), nullptr);
    EXPECT_STREQ(out, "#c\n");
    EXPECT_EQ(viz_get_level_line(f, out, 0), nullptr); /* nothing held yet */
    ASSERT_EQ(viz_read_first_level(f), 1);
    EXPECT_EQ(f->level, 7);
    EXPECT_EQ(f->read_size, VIZ_READ_SIZE); /* the probe size is put back */

    VizTestHandle g;
    // Running out of comments and meeting a line without a level both give 0; of the two, only the
    // second is checked for status 99.
    VIZ_FILE *e = g.read("#only comments\n", 1474, 0);
    EXPECT_EQ(viz_read_first_level(e), 0);
    VizTestHandle k;
    VIZ_FILE *bad = k.read("#c\nno level\n", 1474, 0);
    EXPECT_EQ(viz_read_first_level(bad), 0);
    EXPECT_EQ(bad->status, 99);
}

TEST(VizLineWriters, ExactBytes)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write();
    // The result counts every character written, with level, blank and line end: "1 count 2" and
    // its line end make 10.
    EXPECT_EQ(viz_puts(f, "count 2", 1), 10);
    // The smallest int has no positive counterpart, so a writer that simply negated the level
    // would fail here.
    EXPECT_EQ(viz_puts(f, "x", -2147483647 - 1), 14);
    EXPECT_EQ(viz_puts(f, "y", -2000000001), 14);
    // The number comes before the text and the level last, although the level is written first: "1
    // 3 [2]".
    EXPECT_EQ(viz_puts_simple(f, 3, "[2]", 1), 8);
    EXPECT_EQ(viz_puts_simple(f, -12, "", 0), 7);
    EXPECT_EQ(viz_put_raw(f, "raw"), 3);
    EXPECT_TRUE(f->flags & VIZ_FL_DIRTY);
    EXPECT_EQ(h.written(), "1 count 2\n-2147483648 x\n-2000000001 y\n1 3 [2]\n0 -12 \nraw");
}

/* A row of values: the caller counts the characters of the line. */
std::string write_row(int body, int values)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write(1474, body);
    int length = 0;
    // START and NEXT pieces return a length that the caller adds up for the wrapping; the LAST
    // piece returns 1 instead, so it is not added.
    length += viz_putfield_piece(f, body == 1 ? "2 5 [30]" : " vals [30]", 2, VIZ_PIECE_START, &length);
    for (int i = 0; i < values; i++) {
        std::string v = std::to_string(1000 + i);
        int r = viz_putfield_piece(f, v.c_str(), 2, i + 1 < values ? VIZ_PIECE_NEXT : VIZ_PIECE_LAST, &length);
        if (i + 1 < values)
            length += r;
        else
            EXPECT_EQ(r, 1);
    }
    viz_putfield_piece(f, "tail", 0, VIZ_PIECE_TEXT, &length);
    viz_putfield_piece(f, "!", 0, VIZ_PIECE_TEXT_END, &length);
    return h.written();
}

TEST(VizLineWriters, PiecesWrapAtColumn78)
{
    // The head "2 5 [30]" takes 8 characters and each ",1000" takes 5, so the fourteenth value,
    // 1013, ends at column 78; the comma still goes on that line and the row continues after a
    // break. Compact continuations start with "$", classic ones repeat the level.
    std::string compact = write_row(1, 20);
    EXPECT_EQ(compact, "2 5 [30],1000,1001,1002,1003,1004,1005,1006,1007,1008,1009,1010,1011,1012,1013,\n"
                       "$1014,1015,1016,1017,1018,1019\ntail!\n");
    std::string classic = write_row(0, 20);
    EXPECT_EQ(classic, "2 vals [30],1000,1001,1002,1003,1004,1005,1006,1007,1008,1009,1010,1011,1012,1013,\n"
                       "2 1014,1015,1016,1017,1018,1019\ntail!\n");
}

TEST(VizLineWriters, LongLineIsWrittenWholeAfterAFlush)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write();
    std::string want;
    const std::string filler(100, 'f');
    // Fills the buffer just past the mark, so that the next line has to flush it first.
    while (f->buf_index <= VIZ_FLUSH_MARK) {
        viz_puts(f, filler.c_str(), 1);
        want += "1 " + filler + "\n";
    }
    const std::string big(5000, 'b');
    viz_puts(f, big.c_str(), 2);
    want += "2 " + big + "\n";
    /* the full buffer went out first; the long line sits whole in the buffer */
    EXPECT_EQ(f->buf_index, (int)big.size() + 3);
    EXPECT_LE(f->buf_index, f->buf_capacity);
    EXPECT_EQ(h.written(), want);
}

TEST(VizLineWriters, WithoutBufferStraightToTheFile)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write();
    viz_release_buffer(f);
    // Without a buffer the line end is left out, so the count is 5 for "4 abc" and the next line
    // follows directly.
    EXPECT_EQ(viz_puts(f, "abc", 4), 5);
    EXPECT_EQ(viz_puts_simple(f, 2, "d", 1), 5);
    EXPECT_EQ(h.written(), "4 abc1 2 d");
}

TEST(VizReadSizes, TemporaryAndSection)
{
    VizTestHandle h;
    VIZ_FILE *f = h.read(std::string(5000, 'x'));
    // A temporary size can only shrink the read size. Each call reports whether it changed
    // anything and the old size, and the restore needs that same pair; with changed2 at 0 the
    // inner restore leaves 256 in place.
    int changed = -1, old = -1;
    viz_temp_set_buffer_size(f, 256, &changed, &old);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(old, VIZ_READ_SIZE);
    EXPECT_EQ(f->read_size, 256);
    int changed2 = -1, old2 = -1;
    viz_temp_set_buffer_size(f, 4096, &changed2, &old2); /* larger: no change */
    EXPECT_EQ(changed2, 0);
    viz_temp_restore_buffer_size(f, 4096, changed2, old2);
    EXPECT_EQ(f->read_size, 256);
    viz_temp_restore_buffer_size(f, 256, changed, old);
    EXPECT_EQ(f->read_size, VIZ_READ_SIZE);
    /* a remembered size beyond the capacity is cut to it */
    viz_temp_set_buffer_size(f, 4, &changed, &old);
    viz_temp_restore_buffer_size(f, 4, changed, 1 << 30);
    EXPECT_EQ(f->read_size, f->buf_capacity);

    EXPECT_EQ(viz_set_buffer_size(f, 0), 0);
    ASSERT_EQ(viz_set_buffer_size(f, 0x300000), 1);
    EXPECT_EQ(f->read_size, 0x300000);
    EXPECT_GE(f->buf_capacity, 0x300000);
    // The mark sits 1600 bytes before the end of the read size. For a size of 100 that would fall
    // before the buffer, so it is held at the buffer's start.
    EXPECT_EQ(f->refill_mark, f->buffer + 0x300000 - 1600);
    ASSERT_EQ(viz_set_buffer_size(f, 100), 1);
    EXPECT_EQ(f->refill_mark, f->buffer);

    char got[8] = {};
    // Three bytes are consumed before the reset, so a refill that started at the wrong place would
    // show in the position below.
    ASSERT_EQ(viz_read(f, got, 3, 0), 3);
    ASSERT_EQ(reset_viz_buffer_size(f), 1);
    EXPECT_EQ(f->read_size, VIZ_READ_SIZE);
    int64_t pos = -1;
    viz_tell(f, &pos);
    EXPECT_EQ(pos, 3); /* refilled at the position reached */
    EXPECT_EQ(viz_read(f, got, 5, 0), 5);

    char *block = nullptr;
    int capacity = 0;
    ASSERT_EQ(viz_grow_block(&block, &capacity, 10), 1);
    EXPECT_EQ(capacity, 10);
    // The block has one byte more than its capacity says: 11 bytes fit at capacity 10, and the
    // extra one must survive the growth.
    memset(block, 'z', 11);
    ASSERT_EQ(viz_grow_block(&block, &capacity, 100000), 1);
    EXPECT_EQ(block[10], 'z');
    rlsmem(block);
}

} // namespace
