// Fatal-error hooks: what each hook reports and how it ends the process, and
// what the set-up installs.
#include "coretools/vyrfatal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/qmohooks.h"
#include "coretools/vyrexitfn.h"
#include "tests/coretools/coretools_exit_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"

namespace {

class VyrFatalReports : public coretest::ReportsOnTest {};

TEST_F(VyrFatalReports, AbortHookReportForms)
{
    struct Case {
        const char *message, *file;
        int line;
        const char *report;
    } cases[] = {
        {"gone wrong", "a.cpp", 12, "qmoAbort:   Warning in file a.cpp, line 12 :gone wrong\n"},
        {nullptr, "b.cpp", 0, "qmoAbort:   Warning in file b.cpp, line 0\n"},
        {"only text", nullptr, 7, "qmoAbort:   Warning only text\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ct_abort_hook(c.message, c.file, c.line), 0);
        EXPECT_NE(capture.take().find(c.report), std::string::npos) << c.report;
    }
    // With neither message nor file the hook must still cope and report at least its own prefix.
    EXPECT_EQ(ct_abort_hook(nullptr, nullptr, 3), 0);
    EXPECT_NE(capture.take().find("qmoAbort:"), std::string::npos);
}

TEST_F(VyrFatalReports, TopLevelFilterEndsQuietly)
{
    // EXCEPTION_EXECUTE_HANDLER makes Windows end the process without its error dialog. The filter
    // does not need the exception record, so null will do.
    EXPECT_EQ(ct_top_level_filter(nullptr), EXCEPTION_EXECUTE_HANDLER);
    EXPECT_EQ(capture.take(), "PANIC: global exception handler called, just exiting\n");
}

// Reads the hooks in force when it is constructed and puts them back in its destructor, so later
// tests keep their handlers however the test ends.
struct SavedHooks {
    qmoAbortHookFn abort = qmoGetAbortHook();
    qmoCrashHookFn crash = qmoGetCrashHook();
    thrUnhandledHandlerFn thread = thrGetUnhandledExceptionHandler();
    // Setting a filter is what returns the one before it, so reading it leaves none installed
    // until the destructor runs.
    LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
    ~SavedHooks()
    {
        qmoSetAbortHook(abort);
        qmoSetCrashHook(crash);
        thrSetUnhandledExceptionHandler(thread);
        SetUnhandledExceptionFilter(filter);
    }
};

TEST(VyrFatal, InstallsHooksAndFilterUnlessDebugging)
{
    SavedHooks saved;
    for (bool debugging : {false, true}) {
        if (debugging)
            setenv("ALLOW_MS_DEBUG", "", 1);
        else
            unsetenv("ALLOW_MS_DEBUG");
        SetUnhandledExceptionFilter(nullptr);
        ct_install_fatal_handlers();
        EXPECT_EQ(qmoGetAbortHook(), ct_abort_hook);
        EXPECT_EQ(qmoGetCrashHook(), ct_crash_hook);
        EXPECT_EQ(thrGetUnhandledExceptionHandler(), ct_thread_unhandled);
        // Setting null returns the filter just installed and clears it for the next pass. With
        // ALLOW_MS_DEBUG set the three hooks are installed all the same, and only this filter is
        // left out.
        EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), debugging ? nullptr : ct_top_level_filter);
    }
    unsetenv("ALLOW_MS_DEBUG");
}

void noteExit(int type) { fprintf(stderr, "exit function %d\n", type); }

TEST(VyrFatal, ThreadHookExitsThroughTheExitSequence)
{
    coretest::ChildEnd end = coretest::runToEnd([] {
        unsetenv("VYR_EXPECTED_EXIT_STATUS");
        vyr_add_exit_function(noteExit);
        ct_thread_unhandled("boom");
    });
    // The hook ends with status 3 and hands 3 to the exit functions as their type. The second line
    // of output shows that they did run.
    EXPECT_EQ(end.status, 3);
    EXPECT_EQ(end.output, "ThreadOnhandledException called, exit with cleanup\nexit function 3\n");
}

TEST(VyrFatal, CrashHookDoesNotReturn)
{
    coretest::ChildEnd end = coretest::runToEnd([] { ct_crash_hook("bad"); });
    // runToEnd gives 99 when the function returns. Only that and a successful exit are ruled out;
    // how the process dies is left open.
    EXPECT_NE(end.status, 99);
    EXPECT_NE(end.status, 0);
}

} // namespace
