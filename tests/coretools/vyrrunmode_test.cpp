/*
** Run mode: the regression runs' refusal of single-step modes, the extra
** active numbers, the debug switch as a whole and the show-picks answer.
*/
#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Run mode, extra active numbers, environment variable and reporter switch belong to the whole
// process, so they are put back after a test that uses this fixture; otherwise one test's mode
// would decide the next one's answers.
class RunModeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        set_run_mode(0);
        run_mode_free_active();
        unsetenv("ALLOW_SINGLE_STEP");
        dbg_enable_reporters(0);
    }
};

TEST_F(RunModeTest, SingleStepRefusedInRegressionRunsUnlessAllowed)
{
    // A refused change leaves the old mode: 9129 to 1111 without the variable stays 9129. Letter
    // case does not matter ("YeS" lets 2222 through), but a trailing space does ("YES " fails).
    // 1234 passes from 9129 because it is not a single-step mode.
    struct Case {
        int from, to;
        const char *allow; /* null: unset */
        int after;
    } cases[] = {
        {9129, 1111, nullptr, 9129}, {9129, 2222, "no", 9129}, {9129, 1111, "yes", 1111},   {9029, 2222, "YeS", 2222},
        {9329, 1111, "YES ", 9329},  {0, 1111, nullptr, 1111}, {9129, 1234, nullptr, 1234}, {-1, 2222, nullptr, 2222},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // Cleared first, so the permission of the row before cannot carry over.
        unsetenv("ALLOW_SINGLE_STEP");
        set_run_mode(c.from);
        if (c.allow)
            setenv("ALLOW_SINGLE_STEP", c.allow, 1);
        // The earlier mode comes back even when the change is refused, so the return value alone
        // does not tell success.
        EXPECT_EQ(set_run_mode(c.to), c.from);
        EXPECT_EQ(get_run_mode(), c.after);
        EXPECT_EQ(memmgr_verbose(), c.after != 0 ? 1 : 0);
    }
    /* A refused addition leaves the list alone. */
    unsetenv("ALLOW_SINGLE_STEP");
    set_run_mode(9229);
    run_mode_add_active(1111);
    EXPECT_EQ(run_mode_is_active(1111), 0);
    EXPECT_EQ(run_mode_is_regression(), 1);
}

TEST_F(RunModeTest, ExtraActiveNumbers)
{
    set_run_mode(9998);
    EXPECT_EQ(run_mode_is_active(9998), 1);
    EXPECT_EQ(run_mode_is_active(0), 0);
    run_mode_add_active(2000);
    run_mode_add_active(7);
    // Adding 2000 again must not store a second copy, since the single removal below has to make
    // it inactive.
    run_mode_add_active(2000);
    EXPECT_EQ(run_mode_is_active(2000), 1);
    EXPECT_EQ(run_mode_remove_active(2000), 0);
    EXPECT_EQ(run_mode_is_active(2000), 0);
    EXPECT_EQ(run_mode_is_active(7), 1);
    run_mode_remove_active(12345);
    run_mode_free_active();
    EXPECT_EQ(run_mode_is_active(7), 0);
    EXPECT_EQ(run_mode_remove_active(7), 0);
}

TEST_F(RunModeTest, DebugRunModeSwitchesTheWholeSet)
{
    set_debug_run_mode(1);
    EXPECT_EQ(get_run_mode(), -1);
    EXPECT_EQ(run_mode_is_off(), 0);
    EXPECT_EQ(memmgr_verbose(), 1);
    // The setter returns the value it replaces, so this call both reads the switch and turns it
    // off.
    EXPECT_EQ(err_set_output(0), 1);
    EXPECT_EQ(err_set_fatal_crash(0), 1);
    set_debug_run_mode(0);
    EXPECT_EQ(get_run_mode(), 0);
    EXPECT_EQ(run_mode_is_off(), 1);
    EXPECT_EQ(err_set_fatal_crash(0), 0);
}

int showPicksTwice(const char *variable, int mode)
{
    if (variable)
        setenv("VYR_SHOW_PICKS_MODE", variable, 1);
    else
        unsetenv("VYR_SHOW_PICKS_MODE");
    int first = vyr_show_picks_mode();
    unsetenv("VYR_SHOW_PICKS_MODE");
    set_run_mode(mode);
    // Packs both answers into one exit status: 11 is yes twice, 1 is no and then yes once the mode
    // is 1112, 0 is no twice.
    return first * 10 + vyr_show_picks_mode();
}

/* The answer is cached for the process: each case runs in a fresh one. */
TEST(RunModeShowPicks, VariableOr1112AndTheAnswerStays)
{
    // This style starts the test program again for the child, so no cached answer is inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(showPicksTwice("", 0)), ::testing::ExitedWithCode(11), "");
    EXPECT_EXIT(exit(showPicksTwice(nullptr, 1112)), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(exit(showPicksTwice(nullptr, 1111)), ::testing::ExitedWithCode(0), "");
}

} // namespace
