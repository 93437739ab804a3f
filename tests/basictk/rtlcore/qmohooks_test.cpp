/*
 * Checks how the abort, crash, traceback and exit hooks are stored, found again and called. Hooks
 * that return are tested in the running process, with the core set up and cleaned up around each
 * test by the fixture. Paths that end the process run in death tests, where small hooks write a
 * line to standard error and the expected text fixes which of them ran and in what order. Tests
 * that need a hook or a cleanup callback registered before the set-up do without the fixture.
 */
#include "basictk/rtlcore/qmohooks.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/rtlcore/qmortlcore.h"

namespace {

std::string abortSeen;

// Returning 0 cancels the abort, so qmoAbort returns to its caller. The arguments are joined into
// one string to be compared at once.
int cancellingHook(const char *message, const char *file, int line)
{
    abortSeen = std::string(message) + "|" + file + "|" + std::to_string(line);
    return 0;
}

// Returning nonzero lets the abort go on to its message and exit.
int passingHook(const char *, const char *, int)
{
    fprintf(stderr, "abort hook saw it\n");
    return 1;
}

void crashHook(const char *text) { fprintf(stderr, "crash hook: %s\n", text); }

void exitHook(int status) { fprintf(stderr, "exit hook: %d\n", status); }

// Its text appears in no expected output, so a run of this callback breaks the anchored match in
// the abort test.
void notRun(void *) { fprintf(stderr, "cleanup ran\n"); }

int traceback() { return 7; }

/* Standard output goes to the death test's captured standard error. */
void stdoutToStderr()
{
    // Flushed first, or text still buffered for the old standard output would come out on standard
    // error.
    fflush(stdout);
    dup2(2, 1);
}

class Hooks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qmoRtlCoreSetup(), E_OK); }
    void TearDown() override { EXPECT_EQ(qmoRtlCoreCleanup(), 0); }
};

TEST_F(Hooks, AbortCancelledByItsHookReturnsSilently)
{
    qmoSetAbortHook(cancellingHook);
    EXPECT_EQ(qmoGetAbortHook(), cancellingHook);
    EXPECT_EQ(qmoLibCtx::GetCurrent()->abortHook, cancellingHook);
    EXPECT_EQ(baseGetSharedPointer("ABORT_HOOK"), (void *)cancellingHook) << "the root publishes it";
    ::testing::internal::CaptureStdout();
    qmoAbort("stop here", "basictk/x", 42);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(abortSeen, "stop here|basictk/x|42");
    qmoSetAbortHook(nullptr);
}

TEST_F(Hooks, SettersAndGettersFallBackToTheRootThenTheSharedPointer)
{
    qmoRtlCopy other;
    // Joins a second copy to the core already set up by the fixture; hooks set from here on must
    // be visible through its root.
    ASSERT_EQ(qmoRtlCopySetup(&other), E_OK);
    qmoSetCrashHook(crashHook);
    qmoSetTracebackHook(traceback);
    qmoSetExitHook(exitHook);
    EXPECT_EQ(qmoGetCrashHook(), crashHook);
    EXPECT_EQ(qmoGetExitHook(), exitHook);
    EXPECT_EQ(qmoTraceback(), 7);
    EXPECT_EQ(other.ctx->root->crashHook, crashHook) << "reached from a joining copy through its root";
    EXPECT_EQ(baseGetSharedPointer("WIN_TRACEBACK"), (void *)traceback);
    EXPECT_EQ(baseGetSharedPointer("EXIT_HOOK"), nullptr) << "the exit hook is not shared";
    qmoSetTracebackHook(nullptr);
    qmoSetCrashHook(nullptr);
    qmoSetExitHook(nullptr);
    // Without a hook the traceback call does nothing and gives 0.
    EXPECT_EQ(qmoTraceback(), 0);
    EXPECT_EQ(qmoGetCrashHook(), nullptr);
    EXPECT_EQ(qmoRtlCopyCleanup(&other), 0);
}

// Without the fixture, because the hook has to be in place before qmoRtlCoreSetup runs.
TEST(HooksBare, AHookSetBeforeTheSetUpIsKept)
{
    qmoSetTracebackHook(traceback);
    EXPECT_EQ(qmoTraceback(), 7);
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    EXPECT_EQ(qmoTraceback(), 7);
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
    qmoSetTracebackHook(nullptr);
    EXPECT_EQ(qmoTraceback(), 0);
}

TEST(HooksBare, ProcessCleanupStackStaysClosed)
{
    qmoPushCleanupCb(notRun, (void *)1);
    void *arg = nullptr;
    // The push before the set-up is dropped: the pop finds no callback, and arg is null, not the 1
    // that was pushed.
    EXPECT_EQ(qmoPopCleanupCb(&arg), nullptr);
    EXPECT_EQ(arg, nullptr);
}

/* ---- the fatal paths, each in a fresh process ---- */

void abortInteractive()
{
    unsetenv("NOINTERACT");
    qmoRtlCoreSetup();
    qmoSetExitHook(exitHook);
    qmoPushCleanupCb(notRun, nullptr);
    // The abort message goes to standard output, but a death test matches only standard error.
    stdoutToStderr();
    qmoAbort("fatal: widget lost", "basictk/x", 1);
}

// The two flags choose which hooks are installed, so one function covers both the path that ends
// in SIGABRT and the one that exits.
void abortNonInteractive(bool withCrashHook, bool withPassingAbortHook)
{
    setenv("NOINTERACT", "", 1);
    qmoRtlCoreSetup();
    if (withCrashHook)
        qmoSetCrashHook(crashHook);
    if (withPassingAbortHook)
        qmoSetAbortHook(passingHook);
    stdoutToStderr();
    qmoAbort("fatal: widget lost", "basictk/x", 1);
}

TEST(HooksDeathTest, AbortPrintsAndExitsThroughTheExitHook)
{
    // The threadsafe style runs the child from a fresh start of the test program, so hooks set by
    // earlier tests are not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(abortInteractive(), ::testing::ExitedWithCode(1), "^fatal: widget lost\nexit hook: 1\n$");
}

TEST(HooksDeathTest, NonInteractiveAbortWithoutCrashHookAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(abortNonInteractive(false, false), ::testing::KilledBySignal(SIGABRT), "fatal: widget lost\n");
}

TEST(HooksDeathTest, NonInteractiveAbortGoesThroughTheCrashHookThenExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The passing hook speaks first, then the message is printed, then the crash hook is called.
    // As the crash hook returns, the process exits with 1 and is not killed by SIGABRT.
    EXPECT_EXIT(abortNonInteractive(true, true), ::testing::ExitedWithCode(1),
                "^abort hook saw it\nfatal: widget lost\ncrash hook: Non-interactive mode - aborting\n$");
}

TEST(HooksDeathTest, CrashWithoutHookAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(qmoCrash("bad"), ::testing::KilledBySignal(SIGABRT), "");
}

TEST(HooksDeathTest, ExitRunsTheExitHookWithItsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoRtlCoreSetup();
            qmoSetExitHook(exitHook);
            qmoExit(3);
        },
        ::testing::ExitedWithCode(3), "^exit hook: 3\n$");
}

TEST_F(Hooks, CrashWithHookReturns)
{
    qmoSetCrashHook(crashHook);
    // Reaching the next statement is the check: with a hook installed, qmoCrash must come back.
    qmoCrash("survivable");
    qmoSetCrashHook(nullptr);
}

} // namespace
