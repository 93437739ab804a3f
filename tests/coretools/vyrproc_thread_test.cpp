/* Threads of the core's process helpers (started through CreateThread). */
#include <gtest/gtest.h>

#include <atomic>

#include "coretools/vyrproc.h"
#include "platform/plathandle.h"

namespace {

std::atomic<int> reachedAfterExit{0};

DWORD returnsFive(void *) { return 5; }

DWORD endsEarly(void *parameter)
{
    vyr_thread_exit(*static_cast<int *>(parameter));
    reachedAfterExit = 1;
    return 0;
}

TEST(VyrProcThreads, WaitGivesTheRoutinesResult)
{
    vyr_proc_rec *rec = vyr_thread_start(VYR_PROC_THREAD, returnsFive, nullptr);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->kind, VYR_PROC_THREAD);
    int code = 0;
    EXPECT_EQ(vyr_wait_for_subproc(1, &rec, &code), 0);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(vyr_proc_is_running(rec), 0);
    /* A thread cannot be ended from outside on this platform. */
    EXPECT_EQ(vyr_proc_terminate(rec), 0);
    vyr_proc_close(&rec);
}

TEST(VyrProcThreads, ThreadExitEndsOnlyItsOwnThread)
{
    int exitCode = 9;
    vyr_proc_rec *rec = vyr_thread_start(VYR_PROC_THREAD, endsEarly, &exitCode);
    ASSERT_NE(rec, nullptr);
    int code = 0;
    EXPECT_EQ(vyr_wait_for_subproc(1, &rec, &code), 0);
    EXPECT_EQ(code, 9);
    EXPECT_EQ(reachedAfterExit.load(), 0);
    vyr_proc_close(&rec);
    /* On a thread the helpers did not start the call returns. */
    vyr_thread_exit(3);
    EXPECT_EQ(vyr_thread_start(VYR_PROC_PROCESS, returnsFive, nullptr), nullptr);
}

} // namespace
