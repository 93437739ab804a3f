/*
 * Tests for the version numbers of a model file, the long-term number table, record banners,
 * header names, application data values and the debug trace switch. The long-term tests write
 * increments into one table that outlives them, so their fixture zeroes it again after each test.
 * The banner and name tests work on a new handle whose flags remember what an earlier banner
 * showed, which makes the order of calls matter. The application data tests turn on who owns the
 * returned memory. The trace tests that set VIZ_DEBUG run in child processes.
 */
#include "modelfile/vizversions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrrunmode.h"
#include "modelfile/vizfieldname.h"
#include "modelfile/vizheader.h"

namespace {

TEST(FileVersions, CurrentAndSaveVersions)
{
    EXPECT_EQ(viz_current_version(), 1474);
    EXPECT_EQ(set_ver_num(), 1474);
    const int expected[] = {1474, 1161, 1250, 1300, 1350, 1400, 1450};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(get_save_version(i), expected[i]) << i;
    // Indices outside 0 to 6 on either side fall back to the current version, which is also what
    // index 0 gives.
    EXPECT_EQ(get_save_version(7), 1474);
    EXPECT_EQ(get_save_version(-1), 1474);
}

class LongTerm : public ::testing::Test {
protected:
    // The table is shared by all tests of the process, so an increment left behind would break the
    // checks for 0 in the next test. The loop includes max_model_type() itself, since that is the
    // last row.
    ~LongTerm() override
    {
        viz_long_term_rec *t = viz_long_term_table();
        for (int i = 0; i <= max_model_type(); ++i)
            t[i].increment = 0;
    }
};

TEST_F(LongTerm, TableRowsFollowTheModelTypes)
{
    struct Case {
        int type, valid, base, input;
    } cases[] = {
        {7, 1, 440, 1000},                                      // NEUTRAL
        {39, 1, 260, 260},                                      // INTEGR_PROJ
        {35, 0, 1, 1},                                          // not a model type of the table
        {1, 1, 880, 880},  {64, 1, 880, 880}, {0, 1, 880, 880}, // 0: the rows without a model type
        {12, 0, 880, 880}, {21, 0, 880, 880},
    };
    const viz_long_term_rec *t = viz_long_term_table();
    // Asking again must give the same address: callers change and read rows through this pointer,
    // so a new copy for each call would lose increments.
    ASSERT_EQ(viz_long_term_table(), t);
    for (const Case &c : cases) {
        EXPECT_EQ(t[c.type].valid, c.valid) << c.type;
        EXPECT_EQ(t[c.type].output_base, c.base) << c.type;
        EXPECT_EQ(t[c.type].input_number, c.input) << c.type;
        EXPECT_EQ(t[c.type].increment, 0) << c.type;
    }
    EXPECT_EQ(viz_long_term_row("test", -1), nullptr);
    // The row at max_model_type() is the last one, so one more is already out of range. Type 35
    // lies inside the table, yet it gets no row because it is not valid.
    EXPECT_EQ(viz_long_term_row("test", max_model_type() + 1), nullptr);
    EXPECT_EQ(viz_long_term_row("test", 35), nullptr);
}

TEST_F(LongTerm, IncrementRaisesTheNumberWrittenFrom1450)
{
    // The second argument shows up in the written number: with 1, type 1 goes from 880 to 881, and
    // with 0 the check for increments finds none again.
    EXPECT_EQ(viz_clear_long_term_vers_incs(1, 1), 1);
    EXPECT_EQ(dbg_check_long_term_incs(), 1);
    EXPECT_EQ(get_long_term_comp_num_out(1, 1474), 881);
    EXPECT_EQ(get_long_term_comp_num_out(1, 1450), 881);
    // 1449 is one below the limit of 1450, so the number is 780 and the increment plays no part.
    // The number accepted on input stays 880 throughout.
    EXPECT_EQ(get_long_term_comp_num_out(1, 1449), 780);
    EXPECT_EQ(get_long_term_comp_num_in(1), 880);
    EXPECT_EQ(get_long_term_comp_num_out(2, 1474), 880);
    EXPECT_EQ(viz_clear_long_term_vers_incs(1, 0), 1);
    EXPECT_EQ(dbg_check_long_term_incs(), 0);
    // A type without a usable row, or a negative one, is refused with 0, and the check after it
    // shows that no increment of 3 was stored anywhere.
    EXPECT_EQ(viz_clear_long_term_vers_incs(35, 3), 0);
    EXPECT_EQ(viz_clear_long_term_vers_incs(-2, 3), 0);
    EXPECT_EQ(dbg_check_long_term_incs(), 0);
}

// Predicate whose answer is the int behind the argument, so a test turns its entries on or off
// through the last parameter of viz_add_long_term_vers_incs.
int answer_arg(void *argument) { return *static_cast<int *>(argument); }
int never(void *) { return 0; }

TEST_F(LongTerm, ConditionalIncrementsTakeTheLargestThatApplies)
{
    const viz_long_term_inc incs[] = {
        {880, 2, 0, answer_arg}, {880, 5, 0, never}, // does not apply
        {900, 9, 0, answer_arg},                     // a minimum above the base still applies
        {100, 7, 0, answer_arg},                     // below the type's base: skipped
        {880, 3, 0, nullptr},                        // no predicate
        {880, 4, 0, answer_arg},
    };
    int yes = 1;
    // With yes the entries 2, 9 and 4 are left, and 9 is the largest. The result is the increment
    // from before the call, here 0, and not the new one.
    EXPECT_EQ(viz_add_long_term_vers_incs(2, incs, 6, &yes), 0);
    EXPECT_EQ(viz_long_term_table()[2].increment, 9);
    // A count of 1 offers the increment 2 alone. The row keeps its 9, and 9 also comes back as the
    // earlier value.
    EXPECT_EQ(viz_add_long_term_vers_incs(2, incs, 1, &yes), 9); // never lowers
    EXPECT_EQ(viz_long_term_table()[2].increment, 9);

    int no = 0;
    // With every predicate answering 0 nothing applies, so the row of type 4 stays at 0.
    EXPECT_EQ(viz_add_long_term_vers_incs(4, incs, 6, &no), 0);
    EXPECT_EQ(viz_long_term_table()[4].increment, 0);

    EXPECT_EQ(viz_add_long_term_vers_incs(35, incs, 6, &yes), 0);
    EXPECT_EQ(viz_add_long_term_vers_incs(999, incs, 6, &yes), 0);
    // A null list is not read even though the count says 3, and the row of type 1 stays unchanged.
    EXPECT_EQ(viz_add_long_term_vers_incs(1, nullptr, 3, &yes), 0);
    EXPECT_EQ(viz_long_term_table()[1].increment, 0);
}

class BannerAndName : public ::testing::Test {
protected:
    VIZ_FILE *f_ = nullptr;
    void SetUp() override
    {
        int code = -1;
        f_ = viz_new_file(&code);
        ASSERT_NE(f_, nullptr);
    }
    ~BannerAndName() override { viz_dispose(&f_, 1); }
};

TEST_F(BannerAndName, BannerLineEndsTable)
{
    // The result is 1 when the line ends in a carriage return and a newline. The marks column
    // tells whether the line also classifies the handle: a known banner does, while other text, an
    // empty line or "#Vyr" without its slash does not.
    struct Case {
        const char *line;
        int result;
        bool marks;
    } cases[] = {
        {"#Vyr/release 1\r\n", 1, true},
        {"#Vyr/release 1\n", 0, true},
        {"#QV/x\r\n", 1, true},
        {"#FELDOR banner\r\n", 1, true},
        {"#FELDOR", 0, true},
        {"#Other/x\r\n", 1, false},
        {"\r\n", 1, false},
        {"\n", 0, false},
        {"", 0, false},
        {"#Vyr", 0, false},
    };
    for (const Case &c : cases) {
        // Both flags are cleared before each case, because a handle that is already classified
        // would repeat its stored answer without looking at the new line.
        f_->flags &= ~uint32_t(VIZ_FL_CR_TESTED | VIZ_FL_CR_LINE_ENDS);
        EXPECT_EQ(viz_check_record_banner_dossed(f_, c.line), c.result) << c.line;
        EXPECT_EQ((f_->flags & VIZ_FL_CR_TESTED) != 0, c.marks) << c.line;
    }
}

TEST_F(BannerAndName, ClassifiedBannerAnswersWithoutLooking)
{
    // A null line on an unclassified handle gives 0 and leaves it unclassified, as the next call
    // can still find the carriage return.
    EXPECT_EQ(viz_check_record_banner_dossed(f_, nullptr), 0);
    EXPECT_EQ(viz_check_record_banner_dossed(f_, "#Vyr/x\r\n"), 1);
    // The banner before this one settled the handle at 1, so a line with a bare newline, and even
    // a null line, now gets 1.
    EXPECT_EQ(viz_check_record_banner_dossed(f_, "#Vyr/x\n"), 1);
    EXPECT_EQ(viz_check_record_banner_dossed(f_, nullptr), 1);
    EXPECT_EQ(viz_check_record_banner_dossed(nullptr, "#Vyr/x\r\n"), 0);

    f_->flags &= ~uint32_t(VIZ_FL_CR_TESTED | VIZ_FL_CR_LINE_ENDS);
    EXPECT_EQ(viz_check_record_banner_dossed(f_, "#Vyr/x\n"), 0);
    EXPECT_EQ(viz_check_record_banner_dossed(f_, "#Vyr/x\r\n"), 0); // classified without CR
}

TEST_F(BannerAndName, HeaderNameInAndOut)
{
    char16_t out[VIZ_MODEL_NAME_SIZE];
    ASSERT_EQ(viz_get_header_name(f_, out), 1);
    // A new handle without a name answers with the text NULL and not with an empty string.
    EXPECT_EQ(std::u16string(out), u"NULL");
    ASSERT_EQ(viz_set_header_name(f_, u"BOX_1"), 1);
    ASSERT_EQ(viz_get_header_name(f_, out), 1);
    EXPECT_EQ(std::u16string(out), u"BOX_1");

    const std::u16string longer(400, u'n');
    ASSERT_EQ(viz_set_header_name(f_, longer.c_str()), 1);
    ASSERT_EQ(viz_get_header_name(f_, out), 1);
    // A name is cut to at most VIZ_MODEL_NAME_SIZE - 1 characters, which leaves room for the
    // terminator in a buffer of that size.
    EXPECT_EQ(std::u16string(out), longer.substr(0, VIZ_MODEL_NAME_SIZE - 1));

    EXPECT_EQ(viz_set_header_name(f_, nullptr), 0);
    EXPECT_EQ(viz_set_header_name(nullptr, u"x"), 0);
    EXPECT_EQ(viz_get_header_name(f_, nullptr), 0);
    EXPECT_EQ(viz_get_header_name(nullptr, out), 0);
}

// Makes a zeroed record with only key and kind set; the caller adds value and size. Left as it is,
// a record of kind VYRAPPDATA_BYTES is an empty block with a null pointer.
vyrappdata_rec record(int kind)
{
    vyrappdata_rec r{};
    std::strcpy(r.key, "cls~slot");
    r.kind = kind;
    return r;
}

TEST(AppDataValue, EachKindWithAndWithoutCopy)
{
    char16_t text[] = u"wide";
    // The zero in the middle shows that the block is measured by its count of 5 and not by a
    // terminator.
    unsigned char bytes[] = {1, 2, 3, 0, 5};
    vyrappdata_rec i = record(VYRAPPDATA_INT), d = record(VYRAPPDATA_DOUBLE), w = record(VYRAPPDATA_WSTRING),
                   b = record(VYRAPPDATA_BYTES);
    i.value.i = -42;
    i.size = 4;
    d.value.d = 2.5;
    d.size = 8;
    w.value.w = text;
    w.size = sizeof text;
    b.value.bytes.count = 5;
    b.value.bytes.data = bytes;
    b.size = 5;

    for (int copy : {0, 1}) {
        int kind = 0, size = 0;
        void *v = nullptr;
        ASSERT_EQ(vyrappdata_value(&i, &kind, &size, &v, copy), 0);
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(size, 4);
        EXPECT_EQ(*static_cast<int32_t *>(v), -42);
        // Numbers come back in allocated memory with or without copy, so they are released in both
        // passes.
        rlsmem(v);

        ASSERT_EQ(vyrappdata_value(&d, &kind, nullptr, &v, copy), 0);
        EXPECT_EQ(kind, 2);
        EXPECT_EQ(*static_cast<double *>(v), 2.5);
        rlsmem(v);

        ASSERT_EQ(vyrappdata_value(&w, nullptr, &size, &v, copy), 0);
        EXPECT_EQ(std::u16string(static_cast<char16_t *>(v)), u"wide");
        // Without copy the pointer is the record's own text, which the caller must not release;
        // with copy it is a separate block that the caller has to release.
        EXPECT_EQ(v == text, copy == 0);
        if (copy) {
            // sizeof text is 10 bytes, four characters and the terminator, so the copy must have
            // room for the terminator too.
            EXPECT_EQ(getmem_area_size(v) >= sizeof text, true);
            rlsmem(v);
        }

        ASSERT_EQ(vyrappdata_value(&b, &kind, &size, &v, copy), 0);
        EXPECT_EQ(size, 5);
        EXPECT_EQ(std::memcmp(v, bytes, 5), 0);
        EXPECT_EQ(v == bytes, copy == 0);
        if (copy)
            rlsmem(v);
    }
}

TEST(AppDataValue, MissingPiecesAndEmptyBlocks)
{
    vyrappdata_rec b = record(VYRAPPDATA_BYTES);
    // v and size start with values that cannot be right, so the null pointer and the 0 found later
    // must have been written by the call.
    void *v = &b;
    int size = 9;
    EXPECT_EQ(vyrappdata_value(&b, nullptr, nullptr, &v, 1), 100); // kind 4 needs the size
    EXPECT_EQ(vyrappdata_value(&b, nullptr, &size, &v, 1), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(vyrappdata_value(nullptr, nullptr, &size, &v, 0), 100);
    EXPECT_EQ(vyrappdata_value(&b, nullptr, &size, nullptr, 0), 100);

    vyrappdata_rec odd = record(9);
    v = &odd;
    EXPECT_EQ(vyrappdata_copy_value(&odd, nullptr, nullptr, &v), 0);
    EXPECT_EQ(v, &odd); // unknown kinds leave the value alone
}

TEST(AppDataValue, TakeReleasesTheHolder)
{
    vyrappdata_rec i = record(VYRAPPDATA_INT);
    i.value.i = 7;
    // The holder comes from getmem because the call releases it. The record it points to lives on
    // the stack and must survive.
    auto **holder = static_cast<vyrappdata_rec **>(getmem(sizeof(vyrappdata_rec *)));
    *holder = &i;
    void *v = nullptr;
    int kind = 0;
    ASSERT_EQ(vyrappdata_take_value(holder, &kind, nullptr, &v), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(*static_cast<int32_t *>(v), 7);
    rlsmem(v);
    EXPECT_EQ(vyrappdata_take_value(nullptr, &kind, nullptr, &v), 100);
}

// The trace switch is decided once per process, so each setting runs in a
// fresh child.
int trace_with(const char *value)
{
    // The variable and the run mode have to be set before the trace call, since that call makes
    // the decision that then holds for the process.
    setenv("VIZ_DEBUG", value, 1);
    set_run_mode(-151);
    return viz_debug_trace(nullptr, "probe", "text");
}

TEST(DebugTrace, FalseSwitchesOffAnythingElseOn)
{
    // The threadsafe style runs the program anew for each child, so no earlier trace call has
    // settled the switch. The child reports through its exit code, with 0 for the expected answer.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(trace_with("false") == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exit(trace_with("FALSE") == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
    // Even "0" counts as on; the word false switches tracing off in small or capital letters.
    EXPECT_EXIT(exit(trace_with("0") == 1 ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exit(trace_with("yes") == 1 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(DebugTrace, SilentRunModeNeverTraces)
{
    // The run mode belongs to the whole process, so the earlier mode returned here is put back at
    // the end.
    const int old = set_run_mode(0);
    EXPECT_EQ(viz_debug_trace(nullptr, "probe", nullptr), 0);
    set_run_mode(old);
}

} // namespace
