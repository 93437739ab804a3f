/*
** Tracebacks: a crash handler's record, the traceback hook's log, the
** crash reporter's arguments, and the thread headers.
*/
#include "basictk/baselib/baselibsrc/qmostacktrace.h"

#include <csignal>
#include <cstdarg>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "basictk/rtlcore/qmohooks.h"
#include "platform/platsync.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Rewinding also flushes what was just written, so the stream must be open for both reading and
// writing, as tmpfile gives it. The stream stays open for the caller to close.
std::string readAll(FILE *f)
{
    std::string s;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

// Converts the signal into a Win32 exception record and context, prints the traceback to stderr,
// where the death test reads it, and leaves with code 3. It must not return, since the faulting
// instruction would then run again. _exit also skips exit handlers and static destructors, which
// may not work after a crash.
void onFault(int sig, siginfo_t *info, void *ucontext)
{
    EXCEPTION_RECORD record;
    CONTEXT context;
    platExceptionFromSignal(sig, info, ucontext, &record, &context);
    EXCEPTION_POINTERS pointers = {&record, &context};
    qmoNTtraceback(&pointers, stderr, GetCurrentThreadId());
    _exit(3);
}

} // namespace

/* Named through the dynamic symbol table: visible and not inlined. */
extern "C" __attribute__((visibility("default"), noinline)) void vyrTestCrashingFunction()
{
    qmoAbortTest(0);
    // Keeps the call above from being the function's last action. As a tail call it could replace
    // this frame, and the name would be absent from the traceback.
    asm volatile("" ::: "memory");
}

TEST(QmoTracebackDeath, CrashHandlerNamesTheExceptionAndTheTestFrame)
{
    // This style runs the test program afresh for the child instead of continuing from a bare
    // fork, which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern wants the exception's name, the main thread's heading, and a frame line made of
    // 16 upper-case hex digits, a tab and the function name. "(NULL:0)" is what a frame without
    // source file and line prints.
    EXPECT_EXIT(
        {
            struct sigaction sa = {};
            sa.sa_sigaction = onFault;
            sa.sa_flags = SA_SIGINFO;
            sigaction(SIGSEGV, &sa, nullptr);
            vyrTestCrashingFunction();
        },
        ::testing::ExitedWithCode(3),
        "^Exception EXCEPTION_ACCESS_VIOLATION has occured\\.\nMain Thread\\.\\.\\.\\. \n=+\n0x[0-9A-F]{16}\t.*"
        "vyrTestCrashingFunction \\(NULL:0\\)");
}

TEST(QmoTracebackDeath, HookWritesThePrivateLogAndRefusesALink)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    VyrTestDir dir;
    // Everything runs in the child, so its working directory, environment and hook do not reach
    // other tests. Each step leaves with its own code from 10 to 15, so the code in a failure
    // names the step. The dated name is checked by shape alone: 12 characters of prefix, 14 of
    // date and time and 4 of extension make 30, whatever the clock says.
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0)
                _exit(10);
            unsetenv("QVL_TRACELOG_OPT");
            qmoInstallTracebackHook();
            if (strcmp(qmoTracebackLogName(), "traceback.log") != 0 || qmoTraceback() != 1)
                _exit(11);
            struct stat st;
            if (lstat("traceback.log", &st) != 0 || (st.st_mode & 0777) != 0600)
                _exit(12);
            std::string log = VyrTestDir::read("traceback.log");
            if (log.rfind("Exception 00000000 (unknown) has occured.\n", 0) != 0 ||
                log.find("qmoTracebackHook") == std::string::npos)
                _exit(13);
            /* A link planted under the log's name is not followed. */
            qmoSetTracebackLogName("linked", 0);
            if (symlink("victim", "traceback_linked.log") != 0 || qmoTraceback() != 0 || VyrTestDir::exists("victim"))
                _exit(14);
            /* The dated form. */
            setenv("QVL_TRACELOG_OPT", "1", 1);
            qmoSetTracebackLogName("N", 0);
            std::string name = qmoTracebackLogName();
            if (name.size() != strlen("traceback_N_yy_mm_dd_HH_MM.log") || name.rfind("traceback_N_", 0) != 0 ||
                name.find(".log") != name.size() - 4)
                _exit(15);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

// Turns a variable argument list into the va_list that the reporter takes. The result is held in a
// variable because va_end has to run before the return.
bool report(FILE *f, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    bool ok = qmoDbgErrNTtraceback("routine", format, ap, f, GetCurrentThreadId());
    va_end(ap);
    return ok;
}

} // namespace

TEST(QmoTraceback, CrashReporterPrintsExactlyTheStringArguments)
{
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    /* "is" and "s " are not conversions; %d and %% consume what they should. */
    ASSERT_TRUE(report(f, "this is %d%% of %s, %5.2f %c %s; %ls", 42, "alpha", 1.5, 'x', "beta", u"w"));
    // Only the %s arguments are listed, but each conversion before them must consume its own
    // argument: 42, 1.5 and 'x' are stepped over, and %% takes none. A miscount would read the
    // wrong argument in place of "beta".
    std::string out = readAll(f);
    fclose(f);
    // rfind from position 0 tests the beginning only, so the output after "beta" is not compared.
    EXPECT_EQ(out.rfind("Exception  EXCEPTION_CONTINUABLE_EXCEPTION has occured.\n"
                        "printing the arguments of dbg_err_crash \n"
                        "routine_name : routine\n"
                        "alpha\n"
                        "beta\n",
                        0),
              0u)
        << out;
}

TEST(QmoTraceback, LaterTracebacksHeadEveryThreadByItsId)
{
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    CONTEXT here = {};
    EXCEPTION_RECORD record = {};
    // A code without a name, so the heading shows its hex digits and "(unknown)".
    record.ExceptionCode = 0x12345678;
    EXCEPTION_POINTERS pointers = {&record, &here};
    // This call makes the next one a later traceback. Only its first line is checked, not how it
    // heads the thread.
    ASSERT_TRUE(qmoNTtraceback(&pointers, f, GetCurrentThreadId()));
    std::string first = readAll(f);
    fclose(f);
    EXPECT_EQ(first.rfind("Exception 12345678 (unknown) has occured.\n", 0), 0u);

    f = tmpfile();
    // Without a context there are no frames to walk. The call still succeeds and prints a note
    // under the thread's heading.
    EXCEPTION_POINTERS noContext = {&record, nullptr};
    ASSERT_TRUE(qmoNTtraceback(&noContext, f, GetCurrentThreadId()));
    std::string second = readAll(f);
    fclose(f);
    EXPECT_EQ(second.find("Main Thread"), std::string::npos);
    // On Linux the main thread's id equals the process id, so getpid gives the number to expect.
    EXPECT_NE(second.find("\nThread " + std::to_string(getpid()) +
                          "\n=====================\n"
                          "qmoNTtraceback:No ContextRecord found ... \n"),
              std::string::npos)
        << second;
}
