/*
** The hidden window's timer action as the message transport installs it at
** load: the asynchronous poll, skipped while a recorded trail replays.
*/
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/baselib/srccommapi/qmocommtrl.h"
#include "basictk/baselib/srccommapi/qmopoller.h"
#include "basictk/baselib/srcnet/qmoauxwnd.h"
#include "tests/support/vyrtestdir.h"

namespace {
int s_polls = 0;
void countPoll() { s_polls++; }
} // namespace

TEST(AuxWndTimer, PollsUnlessReplaying)
{
    qmoCommSetAsyncPollHook(countPoll);
    s_polls = 0;
    EXPECT_TRUE(qmoAuxWndOnTimer());
    EXPECT_EQ(s_polls, 1);

    VyrTestDir dir;
    std::string in = dir / "commtrl_in";
    ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
    ASSERT_TRUE(VyrTestDir::write(in + "/events.txt", "S 0 POLL_START 0 \n"));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (qmoCommTurnOnTrailInputMode(dir.path().c_str(), false) != E_OK)
                _exit(2);
            s_polls = 0;
            EXPECT_FALSE(qmoAuxWndOnTimer());
            EXPECT_EQ(s_polls, 0);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    qmoCommSetAsyncPollHook(nullptr);
}
