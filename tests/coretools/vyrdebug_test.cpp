/*
** Diagnostic reporters and the levelled writer's crash decision: the report
** lines read back from the trace redirect file, the crash paths as death
** tests, the decisions made once per process in fresh processes.
*/
#include "basictk/rtlcore/qmoharray.h"
#include "basictk/rtlcore/qmohooks.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "tests/coretools/coretools_trace_testutil.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string kContinuing = "dbg_err_crash() -- continuing from serious error (ORDER_DEBUG).\n";
const std::string kCrashing = "dbg_err_crash() -- crashing out in ORDER_DEBUG ONLY.\n";

std::string vetoName, vetoMessage;
int vetoCalls = 0;
int vetoResult = 0;
// Copies both strings so the test can compare them after the report has returned. An answer of 0
// lets the process continue; a non-zero one lets the crash go ahead.
int recordVeto(const char *name, const char *message)
{
    vetoCalls++;
    vetoName = name ? name : "(null)";
    vetoMessage = message ? message : "(null)";
    return vetoResult;
}

std::string messageHookText;
void recordMessageHook(const char *key, const char *text) { messageHookText = std::string(key) + "|" + text; }

/* Prints what the text hook is shown on standard error, for the death tests. */
void printTextHook(const wchar16 *text, int kind) { fprintf(stderr, "HOOK%d[%s]\n", kind, str_ret(text)); }

// The reporter switch, the hooks and the run mode outlive a test, so TearDown puts them back to
// off, null and 0. The crash decision is not put back: a test that depends on it has to call
// dbg_set_crash_on_error itself.
class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::TraceCapture::path();
        capture = coretest::TraceCapture();
        vetoCalls = 0;
        messageHookText.clear();
    }
    void TearDown() override
    {
        dbg_enable_reporters(0);
        dbg_set_err_crash_veto(nullptr);
        dbg_set_message_hook(nullptr);
        dbg_set_text_hook(nullptr);
        set_run_mode(0);
    }
    coretest::TraceCapture capture;
};

enum Veto { NO_VETO, VETO_CONTINUE, VETO_CRASH };

struct ReportCase {
    int enable, runMode, crashDecision;
    Veto veto;
    const char *name, *format;
    int result; /* -1: the process ends */
    std::string lines;
};

// With the reporters off the call returns 0 and writes nothing. With them on, the named line needs
// both a non-zero run mode (-1 counts) and a name, and a null format leaves its text empty; the
// closing line depends on neither. The process ends when the crash decision is 1 and the veto is
// absent or answers non-zero. The row {1, 7, 1, VETO_CONTINUE} therefore gives "fn:  v=5", then
// the continuing line, and returns 1.
TEST_F(ReporterTest, ErrCrashMatrix)
{
    const std::string named = "fn:  v=5\n";
    const ReportCase cases[] = {
        {0, 0, 1, NO_VETO, "fn", "v=%d", 0, ""},
        {0, 7, 1, NO_VETO, "fn", "v=%d", 0, ""},
        {1, 0, 0, NO_VETO, "fn", "v=%d", 1, kContinuing},
        {1, 0, 1, VETO_CONTINUE, "fn", "v=%d", 1, kContinuing},
        {1, 7, 0, NO_VETO, "fn", "v=%d", 1, named + kContinuing},
        {1, 7, 0, NO_VETO, "fn", nullptr, 1, "fn:  \n" + kContinuing},
        {1, 7, 0, NO_VETO, nullptr, "v=%d", 1, kContinuing},
        {1, 7, 1, VETO_CONTINUE, "fn", "v=%d", 1, named + kContinuing},
        {1, -1, 1, VETO_CONTINUE, "fn", nullptr, 1, "fn:  \n" + kContinuing},
        {1, 7, 1, NO_VETO, "fn", "v=%d", -1, named + kCrashing},
        {1, 7, 1, VETO_CRASH, "fn", "v=%d", -1, named + kCrashing},
        {1, 7, 1, NO_VETO, nullptr, "v=%d", -1, kCrashing},
        {1, 7, 1, VETO_CRASH, "fn", nullptr, -1, "fn:  \n" + kCrashing},
    };
    for (const ReportCase &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "enable " << c.enable << " mode " << c.runMode << " crash " << c.crashDecision << " veto "
                     << c.veto << " name " << (c.name ? c.name : "null") << " format "
                     << (c.format ? c.format : "null"));
        dbg_enable_reporters(c.enable);
        set_run_mode(c.runMode);
        dbg_set_crash_on_error(c.crashDecision);
        vetoResult = c.veto == VETO_CRASH ? 1 : 0;
        dbg_set_err_crash_veto(c.veto == NO_VETO ? nullptr : recordVeto);
        vetoCalls = 0;
        if (c.result < 0) {
            // The call runs in a child process, so its change to vetoCalls is lost here, while the
            // lines it wrote to the trace file remain for capture.take() below.
            EXPECT_DEATH(dbg_err_crash(c.name, c.format, 5), "");
        } else {
            EXPECT_EQ(dbg_err_crash(c.name, c.format, 5), c.result);
            EXPECT_EQ(vetoCalls, c.veto != NO_VETO && c.crashDecision == 1 ? 1 : 0);
        }
        EXPECT_EQ(capture.take(), c.lines);
    }
}

TEST_F(ReporterTest, VetoSeesNameAndMessageAndHookIsTold)
{
    dbg_enable_reporters(1);
    set_run_mode(3);
    dbg_set_crash_on_error(1);
    vetoResult = 0;
    dbg_set_err_crash_veto(recordVeto);
    dbg_set_message_hook(recordMessageHook);
    EXPECT_EQ(dbg_err_crash("pfa_fopen", "%s %ws", "open", u"fäil"), 1);
    EXPECT_EQ(vetoName, "pfa_fopen");
    EXPECT_EQ(vetoMessage, "open fäil");
    EXPECT_EQ(messageHookText, "dummy message|dbg_err_crash() - continuing from serious error (ORDER_DEBUG).");
    capture.take();
    EXPECT_EQ(dbg_unimplemented_case("fn"), DBG_UNIMPLEMENTED_CASE);
    EXPECT_EQ(capture.take(), "fn:  unimplemented case\n" + kContinuing);
    EXPECT_EQ(dbg_set_err_crash_veto(nullptr), recordVeto);
    capture.take();
    /* A 300-character message is printed whole. */
    std::string big(300, 'm');
    // The veto was removed above, so the decision has to be 0 for the next report to return.
    dbg_set_crash_on_error(0);
    EXPECT_EQ(dbg_err_crash("fn", "%s", big.c_str()), 1);
    EXPECT_EQ(capture.take(), "fn:  " + big + "\n" + kContinuing);
    EXPECT_EQ(dbg_order_debug("fn", "%s", big.c_str()), 1);
    EXPECT_EQ(capture.take(), "fn:  " + big + " (ORDER_DEBUG)\n");
}

/* The core services install their reporter as the run-time core's assertion
** hook at load: a broken precondition of the chunked array is a serious error
** that goes on, silent while the reporters are off. */
TEST_F(ReporterTest, CoreAssertionsAreSeriousErrorsThatGoOn)
{
    ASSERT_NE(qmoGetAssertHook(), nullptr) << "installed by the load row";
    set_run_mode(7);
    dbg_set_crash_on_error(0);
    qmoHArrayImpl a(sizeof(int));
    for (int enable : {0, 1}) {
        SCOPED_TRACE(enable);
        dbg_enable_reporters(enable);
        a._SetMaxSize(-3);
        EXPECT_EQ(capture.take(),
                  enable ? "qmoHArrayImpl::_SetMaxSize:  Line 340: Assertion NewSize > 0 failed.\n" + kContinuing : "");
    }
}

int nestedResult = -1;
int reportFromVeto(const char *, const char *)
{
    // Runs while the outer report waits for its veto. Carrying out the inner report would ask this
    // veto again and recurse. nestedResult starts at -1, so a 0 shows that the inner call was made
    // and refused.
    nestedResult = dbg_err_crash("inner", "nested");
    return 0;
}

TEST_F(ReporterTest, ReportWhileReportingReturnsZeroSilently)
{
    dbg_enable_reporters(1);
    set_run_mode(3);
    dbg_set_crash_on_error(1);
    dbg_set_err_crash_veto(reportFromVeto);
    EXPECT_EQ(dbg_err_crash("outer", "x"), 1);
    EXPECT_EQ(nestedResult, 0);
    EXPECT_EQ(capture.take(), "outer:  x\n" + kContinuing);
}

TEST_F(ReporterTest, OrderDebugAndInfoLines)
{
    // The two reporters are silenced differently. dbg_order_debug returns 0 with the reporters
    // off; with them on it returns 1 even when run mode 0 or a null name keeps it from writing.
    // dbg_info prints with the reporters off, returns 0 at run mode 0, and without a name writes
    // the bare message with no suffix.
    struct Line {
        int (*report)(const char *, const char *, ...);
        int enable, runMode;
        const char *name, *format;
        int result;
        std::string lines;
    } cases[] = {
        {dbg_order_debug, 0, 4, "fn", "n=%d", 0, ""},
        {dbg_order_debug, 1, 0, "fn", "n=%d", 1, ""},
        {dbg_order_debug, 1, 4, "fn", "n=%d", 1, "fn:  n=9 (ORDER_DEBUG)\n"},
        {dbg_order_debug, 1, 4, "fn", nullptr, 1, "fn:   (ORDER_DEBUG)\n"},
        {dbg_order_debug, 1, 4, nullptr, "n=%d", 1, ""},
        {dbg_info, 1, 0, "fn", "n=%d", 0, ""},
        {dbg_info, 0, 4, "fn", "n=%d", 1, "fn:  n=9 (INFO MESSAGE)\n"},
        {dbg_info, 0, 4, nullptr, "n=%d", 1, "n=9\n"},
        {dbg_info, 0, 4, "fn", nullptr, 1, "fn:   (INFO MESSAGE)\n"},
        {dbg_info, 0, 4, nullptr, nullptr, 1, "\n"},
    };
    for (const Line &c : cases) {
        SCOPED_TRACE(c.lines);
        dbg_enable_reporters(c.enable);
        set_run_mode(c.runMode);
        EXPECT_EQ(c.report(c.name, c.format, 9), c.result);
        EXPECT_EQ(capture.take(), c.lines);
    }
}

// name is the last named parameter, so the format travels as the first variable argument:
// byLevel(0, "fn", "a%d", 1) hands over a list holding "a%d" and 1.
int byLevel(int level, const char *name, ...)
{
    va_list ap;
    va_start(ap, name);
    int r = dbg_report_by_level(level, name, ap);
    va_end(ap);
    return r;
}

// Levels 0, 1 and 2 come out in the style of dbg_err_crash, dbg_order_debug and dbg_info; level 3
// writes nothing. The result is 0 throughout, so it does not tell whether a line was written.
TEST_F(ReporterTest, ReportByLevel)
{
    dbg_enable_reporters(1);
    dbg_set_crash_on_error(0);
    EXPECT_EQ(byLevel(2, "fn", "a%d", 1), 0);
    EXPECT_EQ(capture.take(), "") << "run mode 0";
    set_run_mode(4);
    EXPECT_EQ(byLevel(0, "fn", "a%d", 1), 0);
    EXPECT_EQ(byLevel(1, "fn", "b%d", 2), 0);
    EXPECT_EQ(byLevel(2, "fn", "c%d", 3), 0);
    EXPECT_EQ(byLevel(3, "fn", "d%d", 4), 0);
    EXPECT_EQ(capture.take(), "fn:  a1\n" + kContinuing + "fn:  b2 (ORDER_DEBUG)\nfn:  c3 (INFO MESSAGE)\n");
}

TEST_F(ReporterTest, CrashShowsTheTextHookTheHeaderAndTheCrashLine)
{
    dbg_enable_reporters(1);
    set_run_mode(2);
    dbg_set_crash_on_error(1);
    dbg_set_text_hook(printTextHook);
    // The hook sees "fn  :v=5" where the trace file gets "fn:  v=5". The pattern is matched
    // against the child's standard error, where printTextHook writes.
    EXPECT_DEATH(dbg_err_crash("fn", "v=%d", 5),
                 "HOOK69\\[fn  :v=5\\]\nHOOK69\\[dbg_err_crash\\(\\) -- crashing out in ORDER_DEBUG ONLY\\.\\]");
    EXPECT_EQ(capture.take(), "fn:  v=5\n" + kCrashing);
    /* The hook's text stays within 259 characters. */
    std::string big(300, 'z');
    // The prefix "fn  :" takes 5 of the 259 characters and leaves 254 for the message. The closing
    // bracket in the pattern makes the match fail if a 255th z gets through.
    std::string header = "fn  :" + big.substr(0, 259 - 5);
    EXPECT_DEATH(dbg_err_crash("fn", "%s", big.c_str()), "HOOK69\\[" + header + "\\]\n");
    capture.take();
}

TEST_F(ReporterTest, AutoTracebackFollowsAllowCrash)
{
    unsetenv("ALLOW_CRASH");
    set_auto_traceback_flag(0);
    EXPECT_EQ(get_auto_traceback_flag(), 0);
    // An empty value is enough, as the variable counts by being set. The second call returns 1
    // without another line, and the stored 1 outlasts the variable: set_auto_traceback_flag
    // returns it below as the previous value.
    setenv("ALLOW_CRASH", "", 1);
    EXPECT_EQ(get_auto_traceback_flag(), 1);
    EXPECT_EQ(get_auto_traceback_flag(), 1);
    EXPECT_EQ(capture.take(), "Allowing Crash: get_auto_traceback_flag()\n");
    unsetenv("ALLOW_CRASH");
    EXPECT_EQ(set_auto_traceback_flag(0), 1);
}

TEST_F(ReporterTest, CaseConversionFailureIsReported)
{
    dbg_enable_reporters(1);
    set_run_mode(5);
    dbg_set_crash_on_error(0);
    // 0xC3 opens a two-byte UTF-8 character that the string ends before completing. The whole
    // string then comes back unchanged, "abc" included.
    const char bad[] = "abc\xC3";
    char out[16];
    vyr_str_toupper(bad, out);
    EXPECT_STREQ(out, bad);
    EXPECT_EQ(capture.take(), "ConvertCase_BothEncodings:  conversion failed\n" + kContinuing);
}

/* Decisions are made at the first active report and kept: fresh processes. */
int firstReport(int runMode, int interaction, const char *showDialog, int laterMode)
{
    // dbg_set_crash_on_error is not called, so the first report has to decide from the run mode.
    // The interaction mode and DBG_ERR_SHOW_DIALOG must be set before that report; what changes
    // afterwards must not alter the second one.
    dbg_enable_reporters(1);
    vyr_interaction_mode_set(interaction);
    if (showDialog)
        setenv("DBG_ERR_SHOW_DIALOG", showDialog, 1);
    set_run_mode(runMode);
    dbg_set_err_crash_veto([](const char *, const char *) { return 0; });
    dbg_err_crash("first", "x");
    set_run_mode(laterMode);
    unsetenv("DBG_ERR_SHOW_DIALOG");
    return dbg_err_crash("second", "y");
}

TEST(ReporterDecisions, MadeOnceAtTheFirstActiveReport)
{
    // The threadsafe style starts the test program again for a death test, so decisions already
    // made in this process are not inherited as they would be by a plain fork. Exit code 1 is
    // dbg_err_crash's result for a report that continued.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    /* Run mode 0 at the first report: continue for good. */
    EXPECT_EXIT(exit(firstReport(0, 0, nullptr, 5)), ::testing::ExitedWithCode(1), "");
    /* A non-zero mode decides a crash; the veto (interaction mode 0) lets it continue. */
    EXPECT_EXIT(exit(firstReport(5, 0, nullptr, 0)), ::testing::ExitedWithCode(1), "");
    /* Interactive and a regression run 9029: no veto, so it crashes. */
    EXPECT_DEATH(firstReport(9029, 1, nullptr, 0), "");
    /* Interactive without DBG_ERR_SHOW_DIALOG: no veto. */
    EXPECT_DEATH(firstReport(5, 1, nullptr, 0), "");
    /* Interactive with it (empty counts): the veto is asked. */
    EXPECT_EXIT(exit(firstReport(5, 1, "", 0)), ::testing::ExitedWithCode(1), "");
}

/* ---- levelled writer ---- */

int fatalCalls = 0;
int fatalAnswer = 0;
// Reports from inside the callback: if the nested err_fatal were carried out, it would call this
// function again without end. An answer of 0 refuses the crash and 1 permits it.
int permission(const char *name)
{
    fatalCalls++;
    err_fatal("nested", "while %s is reported", name);
    return fatalAnswer;
}

TEST(LevelledWriter, CrashDecisionAndDroppedNestedReport)
{
    // The callback is asked only when the crash flag is 1: {0, 1} survives with no call, {1, 0}
    // survives after one call, and {1, -1} dies because there is no callback to refuse.
    struct Case {
        int crash;
        int callback; /* -1 none, else its answer */
        bool dies;
    } cases[] = {{0, -1, false}, {0, 1, false}, {1, 0, false}, {1, 1, true}, {1, -1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "crash " << c.crash << " callback " << c.callback);
        err_set_fatal_crash(c.crash);
        fatalAnswer = c.callback;
        err_set_fatal_callback(c.callback < 0 ? nullptr : permission);
        fatalCalls = 0;
        if (c.dies) {
            EXPECT_DEATH(err_fatal("fn", "bad %d", 1), "");
        } else {
            err_fatal("fn", "bad %d", 1);
            EXPECT_EQ(fatalCalls, c.crash && c.callback >= 0 ? 1 : 0) << "the nested report is dropped";
        }
        err_info("fn", "note");
        err_level("fn", 'W', "warn");
    }
    err_set_fatal_crash(0);
    err_set_fatal_callback(nullptr);
    EXPECT_STREQ(err_level_banner(1), "\n*** %c-LEVEL ERROR in %s : ***\n\t");
}

TEST(TraceOutput, NamedLinesAndIntArrays)
{
    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    trace_print_named("fn", "message");
    EXPECT_EQ(capture.take(), "fn:  message\n");
    char buffer[64];
    const int values[] = {3, 4, -5};
    EXPECT_EQ(sprint_int_array(buffer, "ids", values, 3), 0);
    EXPECT_STREQ(buffer, "ids[3, 4, -5]");
    sprint_int_array(buffer, "ids", values, 0);
    EXPECT_STREQ(buffer, "ids[]");
}

std::string readAll(const std::string &path)
{
    std::string text;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        // c is an int so that EOF stays distinct from a 0xFF byte. Carriage returns are skipped,
        // so texts compare alike with either line ending; a file that cannot be opened reads as
        // empty.
        for (int c; (c = fgetc(f)) != EOF;)
            if (c != '\r')
                text += (char)c;
        fclose(f);
    }
    return text;
}

TEST(TraceOutput, StandardErrorHasItsOwnRedirectAndOtherStreamsAreWrittenDirectly)
{
    std::string out = coretest::TraceCapture::path();
    std::string err = out.substr(0, out.size() - strlen("std.out")) + "std.err";
    // A null stream stands for standard error. The result includes the newline: "to stderr 2" is
    // 11 bytes, which makes 12.
    EXPECT_EQ(vyr_fprintf(nullptr, "to %s %d\n", "stderr", 2), 12);
    EXPECT_EQ(trace_fprintf(stderr, "again\n"), 6);
    std::string text = readAll(err);
    // Compares just the last 12 + 6 = 18 bytes, because earlier tests may have written to the same
    // file.
    EXPECT_EQ(text.substr(text.size() - 18), "to stderr 2\nagain\n");
    VyrTestDir dir;
    std::string path = dir / "plain";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The result counts bytes: ü takes two in UTF-8, so "ü=3" gives 4. Reading back before fclose
    // makes a missing flush show.
    EXPECT_EQ(vyr_fprintf(f, "%ws=%d", u"ü", 3), 4);
    EXPECT_EQ(readAll(path), "ü=3") << "written and flushed";
    fclose(f);
}

TEST(TraceOutput, RedirectFileThatCannotBeOpened)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second call must fail like the first, so a failed open is not taken for a usable stream
    // later. The results travel out through the exit code, as the child's variables are lost to
    // this process.
    EXPECT_EXIT(
        {
            trace_set_stdout_file("/nonexistent-directory/std.out");
            int first = trace_printf("lost %d\n", 1);
            int second = trace_printf("lost %d\n", 2);
            _exit(first == -1 && second == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
