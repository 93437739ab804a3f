/*
 * Checks the process-wide generation counters and the stack of names that a file handle keeps
 * while it is read. The counter tests compare against values taken at their start, since earlier
 * tests in the same process may have advanced the counters. The trace tests share a fixture that
 * switches the trace run mode on, supplies a handle and captures the output. A push is kept only
 * while that mode is active, and a print shows something only once a handle is set as the traced
 * one.
 */
#include "modelfile/vizddstate.h"

#include <gtest/gtest.h>

#include <string>

#include "coretools/vyrrunmode.h"
#include "modelfile/vizswitch.h"
#include "tests/coretools/coretools_trace_testutil.h"

namespace {

using coretest::TraceCapture;

TEST(VizGenerations, CountersAndTheirSum)
{
    const int sum = viz_generation_sum();
    const int read = viz_generation(VIZ_GEN_READ);
    EXPECT_EQ(viz_next_generation(VIZ_GEN_READ), read + 1);
    EXPECT_EQ(viz_generation(VIZ_GEN_READ), read + 1);
    // Together with the read step above this makes four advances, hence sum + 4; the out-of-range
    // kinds below return -1 and leave the sum alone.
    viz_next_generation(VIZ_GEN_WRITE);
    viz_next_generation(VIZ_GEN_COPY);
    viz_next_generation(VIZ_GEN_DIFF);
    EXPECT_EQ(viz_generation_sum(), sum + 4);
    EXPECT_EQ(viz_next_generation(VIZ_GEN_KINDS), -1);
    EXPECT_EQ(viz_generation(-1), -1);
    EXPECT_EQ(viz_generation_sum(), sum + 4);
}

TEST(VizGenerations, ChangedComparesValueAndSum)
{
    // pair[0] keeps the value last seen and pair[1] the generation sum at that moment; a
    // difference in either one counts as a change.
    int pair[2] = {0, 0};
    EXPECT_EQ(viz_generation_changed(0, pair), 0);
    EXPECT_EQ(pair[0], 0); // a value of 0 stores nothing
    EXPECT_EQ(viz_generation_changed(7, nullptr), 0);

    EXPECT_EQ(viz_generation_changed(7, pair), 1);
    EXPECT_EQ(pair[0], 7);
    EXPECT_EQ(pair[1], viz_generation_sum());
    EXPECT_EQ(viz_generation_changed(7, pair), 0);
    for (int kind = 0; kind < VIZ_GEN_KINDS; ++kind) {
        viz_next_generation(kind);
        // The call that reports the change also stores the new sum, so the same question asked
        // again answers 0.
        EXPECT_EQ(viz_generation_changed(7, pair), 1) << kind;
        EXPECT_EQ(viz_generation_changed(7, pair), 0) << kind;
    }
    EXPECT_EQ(viz_generation_changed(8, pair), 1);
    EXPECT_EQ(pair[0], 8);
}

class VizReadTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        TraceCapture::path();
        capture = TraceCapture();
        int code = 0;
        file = viz_alloc_file(&code);
        ASSERT_NE(file, nullptr);
        run_mode_add_active(VIZ_READ_TRACE_MODE);
    }
    void TearDown() override
    {
        // Mode and traced handle outlive the fixture, so both are reset before the handle goes.
        // TearDown also runs when SetUp's assertion failed, and file is null then.
        run_mode_remove_active(VIZ_READ_TRACE_MODE);
        viz_set_traced_handle(nullptr);
        if (file)
            viz_dispose(&file, 1);
    }
    std::string print()
    {
        // Drops what earlier steps left in the capture, so the result holds this print alone.
        capture.take();
        viz_print_trace();
        return capture.take();
    }
    TraceCapture capture;
    VIZ_FILE *file = nullptr;
};

TEST_F(VizReadTrace, NamesIndentedByDepth)
{
    ASSERT_EQ(viz_read_stack_push(file, "P_object"), 1);
    ASSERT_EQ(viz_read_stack_push(file, "depend"), 1);
    ASSERT_EQ(viz_read_stack_push(file, "stamp"), 1);
    EXPECT_EQ(print(), ""); // no traced handle yet
    EXPECT_EQ(viz_set_traced_handle(file), 1);
    EXPECT_EQ(print(), "P_object\n depend\n  stamp\n");
    viz_read_stack_pop(file);
    viz_read_stack_pop(file);
    EXPECT_EQ(print(), "P_object\n");
    viz_read_stack_pop(file);
    viz_read_stack_pop(file); // one too many stays at 0
    EXPECT_EQ(viz_read_stack_depth(file), 0);
    EXPECT_EQ(print(), "");
}

TEST_F(VizReadTrace, IndentAndLinesAreCapped)
{
    viz_set_traced_handle(file);
    // 50 characters, more than VIZ_READ_NAME_LEN keeps, used for level 0 only.
    const std::string longName(50, 'n');
    for (int i = 0; i < 140; ++i) {
        std::string name = "t";
        name += std::to_string(i);
        ASSERT_EQ(viz_read_stack_push(file, i == 0 ? longName.c_str() : name.c_str()), 1);
    }
    EXPECT_EQ(viz_read_stack_depth(file), 140);
    // The depth counts all 140 pushes, but names exist only for levels 0 to 127.
    EXPECT_EQ(viz_read_stack_name(file, 128), nullptr);
    const std::string out = print();
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 128u);
    EXPECT_EQ(lines[0], std::string(VIZ_READ_NAME_LEN, 'n'));
    EXPECT_EQ(lines[31], std::string(31, ' ') + "t31");
    // The indent stops growing at 32 blanks: level 31 has 31, while levels 32 and 127 both have
    // 32.
    EXPECT_EQ(lines[32], std::string(32, ' ') + "t32");
    EXPECT_EQ(lines[127], std::string(32, ' ') + "t127");
    // Reads past the named ones still balance.
    for (int i = 0; i < 139; ++i)
        viz_read_stack_pop(file);
    EXPECT_EQ(print(), std::string(VIZ_READ_NAME_LEN, 'n') + "\n");
}

TEST_F(VizReadTrace, KeptOnlyInTheRunMode)
{
    // Undoes the fixture's activation, so the push below returns 0 and the depth stays 0.
    run_mode_remove_active(VIZ_READ_TRACE_MODE);
    viz_set_traced_handle(file);
    EXPECT_EQ(viz_read_stack_push(file, "Toc"), 0);
    EXPECT_EQ(viz_read_stack_depth(file), 0);
    EXPECT_EQ(print(), "");
    EXPECT_EQ(viz_read_stack_push(nullptr, "Toc"), 0);
}

TEST_F(VizReadTrace, ReleasedHandleIsForgotten)
{
    ASSERT_EQ(viz_read_stack_push(file, "Toc"), 1);
    viz_set_traced_handle(file);
    viz_dispose(&file, 1);
    EXPECT_EQ(viz_traced_handle(), nullptr);
    EXPECT_EQ(print(), "");
}

} // namespace
