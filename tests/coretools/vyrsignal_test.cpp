/*
** Signal handler sets and stacks: sets installed and restored (refusals,
** unsupported entries, the exact actions found put back), a fault raised
** inside a set whose handler jumps back out (in a child, so the sanitizers'
** own handlers in this process stay untouched), entry names, signal sets,
** raising and the debug stacks. Texts are read from the trace redirect of
** standard error.
*/
#include "coretools/vyrdebug.h"
#include "coretools/vyrexit.h"
#include "coretools/vyrproc.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrsignal.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_exit_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/* What trace output wrote to standard error since the last take. */
class StderrCapture {
public:
    // Starts at the present end of the text, so output from earlier tests is not returned.
    StderrCapture() : offset_(text().size()) {}
    // Rereads the whole file and returns what lies past the offset, then moves the offset to the
    // new end. Two calls in a row therefore give the text and then an empty string.
    std::string take()
    {
        std::string all = text();
        std::string out = all.substr(offset_);
        offset_ = all.size();
        return out;
    }

private:
    static std::string text()
    {
        std::string path = coretest::TraceCapture::path();
        // Swaps the last three characters of the trace path for "err"; this holds only while that
        // path has a three-letter ending.
        path.replace(path.size() - 3, 3, "err");
        std::string out;
        // A file that cannot be opened counts as empty text.
        if (FILE *f = fopen(path.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                out.append(buf, n);
            fclose(f);
        }
        // Carriage returns are dropped here, before the offset is applied, so offsets count
        // cleaned characters and expected texts can use plain newlines.
        std::string clean;
        for (char c : out)
            if (c != '\r')
                clean += c;
        return clean;
    }
    size_t offset_;
};

// One counter for each handler below. This type is used because a signal handler may write it
// while the main code is interrupted.
volatile sig_atomic_t hits[3];
void handlerA(int) { hits[0] = hits[0] + 1; }
void handlerB(int) { hits[1] = hits[1] + 1; }
void handlerC(int) { hits[2] = hits[2] + 1; }

/* The earlier actions of the test: distinct handlers, flags and masks. */
struct sigaction earlierAction(vyr_sig_handler h, int flags, int masked)
{
    // One masked signal is enough to reveal a restore that brings back the handler but loses the
    // mask.
    struct sigaction a = {};
    a.sa_handler = h;
    a.sa_flags = flags;
    sigemptyset(&a.sa_mask);
    sigaddset(&a.sa_mask, masked);
    return a;
}

/* An action's flags less the kernel's trampoline flag, which the C library
** adds to an action it installs (but a sanitizer's interceptor does not). */
int ownFlags(const struct sigaction &a)
{
    const int restorer = 0x04000000;
    return a.sa_flags & ~restorer;
}

// Compares handler, flags and mask with the action now in force. The null second argument makes
// sigaction read without changing anything. A failed ASSERT leaves this helper only, not the
// calling test.
void expectAction(int signal, const struct sigaction &want)
{
    struct sigaction now = {};
    ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, want.sa_handler) << signal;
    EXPECT_EQ(ownFlags(now), ownFlags(want)) << signal;
    // Covers signals 1 to 31; higher numbers in the mask are not compared.
    for (int s = 1; s < 32; s++)
        EXPECT_EQ(sigismember(&now.sa_mask, s), sigismember(&want.sa_mask, s)) << signal << " mask " << s;
}

// Gives SIGUSR1 and SIGUSR2 known actions before each test and keeps what was there before, so
// tests can check that a set puts back exactly usr1 and usr2.
class SignalSets : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::TraceCapture::path();
        // The members were already built with the fixture; building them again moves their start
        // past anything written since.
        err = StderrCapture();
        trace = coretest::TraceCapture();
        // The two actions differ in handler, flags and mask, so a mix-up between the two signals
        // would show.
        usr1 = earlierAction(handlerC, SA_NODEFER, SIGINT);
        usr2 = earlierAction(SIG_IGN, SA_RESTART, SIGQUIT);
        sigaction(SIGUSR1, &usr1, &saved1);
        sigaction(SIGUSR2, &usr2, &saved2);
        for (auto &h : hits)
            h = 0;
    }
    void TearDown() override
    {
        // Put back directly instead of through the set, so both signals recover even when a test
        // stopped between set and restore.
        sigaction(SIGUSR1, &saved1, nullptr);
        sigaction(SIGUSR2, &saved2, nullptr);
        ctsu_release_signal_handlers(&set);
        set_run_mode(0);
        dbg_enable_reporters(0);
    }
    struct sigaction usr1, usr2, saved1, saved2;
    // Zeroed, because releasing it in TearDown must also work for tests that never initialise it.
    ctsu_handler_set set = {};
    StderrCapture err;
    coretest::TraceCapture trace;
};

TEST_F(SignalSets, SetAndRestorePutBackTheExactActionsFound)
{
    // The unsupported entry sits in the middle to show that it neither stops the set nor shifts
    // the entry behind it.
    const int signals[] = {SIGUSR1, SIG_UNSUPPORTED, SIGUSR2};
    ASSERT_EQ(ctsu_init_signal_handlers(&set, signals, 3, handlerA, nullptr), 1);
    // A null name falls back to this default, and an unsupported entry gets the marker added to
    // it.
    EXPECT_STREQ(set.entries[0].name, "ctsu_set_signal_handlers");
    EXPECT_STREQ(set.entries[1].name, "ctsu_set_signal_handlersUNSUPPORTED");
    // The second round shows that a restored set can be installed again without a new init.
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(ctsu_set_signal_handlers(&set), 1);
        sig_handler_entry now;
        ASSERT_EQ(sig_query(SIGUSR2, &now), SIG_STATUS_DONE);
        EXPECT_EQ(now.handler, (vyr_sig_handler)handlerA);
        EXPECT_EQ(set.saved[1].signal, SIG_UNSUPPORTED);
        // An unsupported entry still counts as installed and points at its saved slot, unlike a
        // failed installation, which leaves null.
        EXPECT_EQ(set.installed[1], &set.saved[1]);
        EXPECT_EQ(set.saved[0].handler, (vyr_sig_handler)handlerC);
        raise(SIGUSR1);
        // raise returns after the handler has run, so the count is exact: 1 in the first round, 2
        // in the second.
        EXPECT_EQ(hits[0], round + 1);
        ASSERT_EQ(ctsu_restore_signal_handlers(&set), 1);
        expectAction(SIGUSR1, usr1);
        expectAction(SIGUSR2, usr2);
        // Null pointers in all three places mark the set as no longer in use.
        for (sig_handler_entry *p : {set.installed[0], set.installed[1], set.installed[2]})
            EXPECT_EQ(p, nullptr);
    }
    // handlerC is the earlier SIGUSR1 action; it must not run, since the signal was raised only
    // while handlerA was installed.
    EXPECT_EQ(hits[2], 0);
    EXPECT_EQ(err.take(), "");
}

TEST_F(SignalSets, SetTwiceAndRestoreTwiceAreRefusedWithTheirReports)
{
    dbg_enable_reporters(1);
    // Lets the reporter return after a serious error, which is why the expected text ends with the
    // "continuing" line.
    dbg_set_crash_on_error(0);
    set_run_mode(1);
    const int signals[] = {SIGUSR1};
    ASSERT_EQ(ctsu_init_signal_handlers(&set, signals, 1, handlerA, "guarded read"), 1);
    EXPECT_STREQ(set.entries[0].name, "guarded read");
    // Discards whatever was traced so far, so the next take holds just the report under test.
    trace.take();
    const std::string going = "\ndbg_err_crash() -- continuing from serious error (ORDER_DEBUG).\n";
    // A set that was never installed is refused with the same text as one restored twice.
    EXPECT_EQ(ctsu_restore_signal_handlers(&set), 0);
    EXPECT_EQ(trace.take(), "ctsu_restore_signal_handlers:  Can't restore handlers twice." + going);
    ASSERT_EQ(ctsu_set_signal_handlers(&set), 1);
    // Copied for comparison: a second set that saved again would record handlerA as the earlier
    // handler, and handlerC would be lost.
    sig_handler_entry kept = set.saved[0];
    EXPECT_EQ(ctsu_set_signal_handlers(&set), 0);
    EXPECT_EQ(trace.take(), "ctsu_set_signal_handlers:  Handlers already in use." + going);
    EXPECT_EQ(set.saved[0].handler, kept.handler);    /* the second set changed nothing */
    EXPECT_EQ(ctsu_release_signal_handlers(&set), 0); /* installed: kept */
    // Init is refused as well while the set is installed, because the saved actions are still
    // needed for the restore.
    EXPECT_EQ(ctsu_init_signal_handlers(&set, signals, 1, handlerB, nullptr), 0);
    EXPECT_EQ(ctsu_restore_signal_handlers(&set), 1);
    EXPECT_EQ(ctsu_restore_signal_handlers(&set), 0);
    EXPECT_EQ(trace.take(), "ctsu_restore_signal_handlers:  Can't restore handlers twice." + going);
    expectAction(SIGUSR1, usr1);
}

TEST_F(SignalSets, ASignalListedTwiceEndsWithTheHandlerFoundFirst)
{
    // The first slot saves handlerC and the second saves handlerA, which the first has just
    // installed. Undoing them from last to first ends with handlerC; the opposite order would
    // leave handlerA in place.
    const int signals[] = {SIGUSR1, SIGUSR1};
    ASSERT_EQ(ctsu_init_signal_handlers(&set, signals, 2, handlerA, ""), 1);
    ASSERT_EQ(ctsu_set_signal_handlers(&set), 1);
    ASSERT_EQ(ctsu_restore_signal_handlers(&set), 1);
    expectAction(SIGUSR1, usr1);
}

TEST_F(SignalSets, RefusedInstallationsAreReportedAndSkippedOnRestore)
{
    // The system rejects 999 as a signal number. The set as a whole still succeeds, and SIGUSR1 is
    // installed normally.
    const int signals[] = {SIGUSR1, 999};
    ASSERT_EQ(ctsu_init_signal_handlers(&set, signals, 2, handlerA, nullptr), 1);
    ASSERT_EQ(ctsu_set_signal_handlers(&set), 1);
    // Null tells the restore to skip this entry, so no second error is printed.
    EXPECT_EQ(set.installed[1], nullptr);
    EXPECT_EQ(set.installed[0], &set.saved[0]);
    EXPECT_EQ(err.take(), "INSTALL_SIGNAL_HANDLER : Failed in Install: Invalid argument\n");
    ASSERT_EQ(ctsu_restore_signal_handlers(&set), 1);
    EXPECT_EQ(err.take(), "");
    expectAction(SIGUSR1, usr1);

    // Two bad argument pairs: 0 gives a null list with count 2, and -2 gives a valid list with
    // count 0.
    for (auto bad : {0, -2}) {
        const int *numbers = bad == 0 ? nullptr : signals;
        EXPECT_EQ(ctsu_init_signal_handlers(&set, numbers, 2 + bad, handlerA, nullptr), 0);
    }
    EXPECT_EQ(ctsu_init_signal_handlers(nullptr, signals, 1, handlerA, nullptr), 0);
    EXPECT_EQ(ctsu_set_signal_handlers(nullptr), 0);
    EXPECT_EQ(ctsu_restore_signal_handlers(nullptr), 0);
    EXPECT_EQ(sig_set_handler(nullptr, nullptr), 0);
    // One report for all the calls since the last take: the null sig_set_handler prints it, while
    // the refused set calls stay silent here.
    EXPECT_EQ(err.take(), "INSTALL_SIGNAL_HANDLER : Failed in Install: Invalid argument\n");
    EXPECT_EQ(sig_restore_handler(nullptr), 0);
}

TEST_F(SignalSets, InstallAndQuery)
{
    sig_handler_entry entry, previous, now;
    sig_entry_fill(&entry, SIGUSR2, handlerB, nullptr, nullptr, SA_RESTART, "q");
    EXPECT_EQ(sig_install(&entry, &previous), SIG_STATUS_DONE);
    EXPECT_EQ(previous.signal, SIGUSR2);
    // SIG_IGN is what SetUp installed for this signal.
    EXPECT_EQ(previous.handler, SIG_IGN);
    EXPECT_EQ(sig_query(SIGUSR2, &now), SIG_STATUS_DONE);
    EXPECT_EQ(now.handler, (vyr_sig_handler)handlerB);
    EXPECT_TRUE(now.action.sa_flags & SA_RESTART);
    // The entry filled by the first install can be installed as it is. It brings back flags and
    // mask too, as the full comparison below confirms.
    EXPECT_EQ(sig_install(&previous, nullptr), SIG_STATUS_DONE);
    expectAction(SIGUSR2, usr2);

    sig_entry_fill(&entry, SIG_UNSUPPORTED, handlerB, nullptr, nullptr, 0, nullptr);
    // A different value beforehand, so the check below proves that the call wrote the field even
    // though it refused the signal.
    previous.signal = 5;
    EXPECT_EQ(sig_install(&entry, &previous), SIG_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(previous.signal, SIG_UNSUPPORTED);
    EXPECT_EQ(sig_install(nullptr, &previous), SIG_STATUS_BAD_ARGS);
    EXPECT_EQ(sig_query(SIG_UNSUPPORTED, &now), SIG_STATUS_NOT_SUPPORTED);
    // A number the system rejects is a system error, kept apart from the library's own unsupported
    // marker.
    EXPECT_EQ(sig_query(999, &now), SIG_STATUS_SYSTEM_ERROR);
    EXPECT_EQ(sig_query(SIGUSR1, nullptr), SIG_STATUS_BAD_ARGS);
    sig_entry_fill(&entry, 999, handlerB, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(sig_install(&entry, nullptr), SIG_STATUS_SYSTEM_ERROR);
    /* A second mask is applied as far as masks go here: not at all. */
    vyr_sigset32 second = 1u << SIGINT;
    sig_entry_fill(&entry, SIGUSR2, handlerB, nullptr, &second, 0, nullptr);
    EXPECT_EQ(sig_set_handler(&entry, &previous), 1);
    EXPECT_EQ(previous.second_mask, 0u);
    EXPECT_EQ(sig_restore_handler(&previous), 1);
    expectAction(SIGUSR2, usr2);
}

TEST_F(SignalSets, TheAlarmSignalStaysInTheCore)
{
    struct sigaction before = {};
    sigaction(SIGALRM, nullptr, &before);
    // Returns the handler just passed in, not the earlier one as the standard signal function
    // would.
    EXPECT_EQ(vyr_signal(SIGALRM, handlerA), (vyr_sig_handler)handlerA);
    // The system's action for SIGALRM is unchanged; the handler is held by the library, and
    // sig_query answers from there.
    expectAction(SIGALRM, before);
    sig_handler_entry now;
    EXPECT_EQ(sig_query(SIGALRM, &now), SIG_STATUS_DONE);
    EXPECT_EQ(now.handler, (vyr_sig_handler)handlerA);
    const int signals[] = {SIGALRM};
    ASSERT_EQ(ctsu_init_signal_handlers(&set, signals, 1, handlerB, nullptr), 1);
    // Sets follow the same route: handlerB replaces handlerA in the library's record, and the
    // restore brings handlerA back.
    ctsu_set_signal_handlers(&set);
    sig_query(SIGALRM, &now);
    EXPECT_EQ(now.handler, (vyr_sig_handler)handlerB);
    ctsu_restore_signal_handlers(&set);
    sig_query(SIGALRM, &now);
    EXPECT_EQ(now.handler, (vyr_sig_handler)handlerA);
    expectAction(SIGALRM, before);
    // TearDown does not cover the alarm handler, so it is cleared here.
    vyr_signal(SIGALRM, nullptr);
}

sigjmp_buf jumpBack;
// Passes the signal number as the jump value, so sigsetjmp returns it. Signal numbers are above 0
// and cannot be mistaken for the first, direct return.
void jumpingHandler(int signal) { siglongjmp(jumpBack, signal); }

/* One fault under the set; the jump target lives in a frame of its own so no
** caller state (e.g. a loop iterator) can be clobbered. 0 when not caught. */
__attribute__((noinline)) int raiseUnderSet(ctsu_handler_set *set, int signal)
{
    ctsu_set_signal_handlers(set);
    // The 1 saves the signal mask as well. A signal is normally blocked while its handler runs,
    // and jumping out without restoring the mask would leave it blocked for the next fault.
    int caught = sigsetjmp(jumpBack, 1);
    if (caught == 0)
        raise(signal);
    // Reached both after a jump and when nothing was caught, so the set is free again for the next
    // call.
    ctsu_restore_signal_handlers(set);
    return caught;
}

TEST(SignalFaults, AFaultInsideASetJumpsBackAndTheEarlierHandlersReturn)
{
    std::string out = coretest::inChild([] {
        std::string log;
        struct sigaction segv = {}, fpe = {};
        sigaction(SIGSEGV, nullptr, &segv);
        sigaction(SIGFPE, nullptr, &fpe);
        ctsu_handler_set set = {};
        const int signals[] = {SIGFPE, SIGSEGV};
        if (!ctsu_init_signal_handlers(&set, signals, 2, jumpingHandler, "structure read"))
            return std::string("init failed");
        // SIGSEGV comes twice to show that a signal can be caught again after its handler was left
        // by a jump.
        for (int signal : {SIGSEGV, SIGFPE, SIGSEGV}) {
            int caught = raiseUnderSet(&set, signal);
            log += caught == 0 ? "not caught;" : std::to_string(caught) + ";";
        }
        struct sigaction segvAfter = {}, fpeAfter = {};
        sigaction(SIGSEGV, nullptr, &segvAfter);
        sigaction(SIGFPE, nullptr, &fpeAfter);
        // Handler and own flags are compared here; masks are not.
        log += segvAfter.sa_handler == segv.sa_handler && ownFlags(segvAfter) == ownFlags(segv) ? "segv kept;"
                                                                                                : "segv lost;";
        log += fpeAfter.sa_handler == fpe.sa_handler && ownFlags(fpeAfter) == ownFlags(fpe) ? "fpe kept" : "fpe lost";
        ctsu_release_signal_handlers(&set);
        return log;
    });
    EXPECT_EQ(out, std::to_string(SIGSEGV) + ";" + std::to_string(SIGFPE) + ";" + std::to_string(SIGSEGV) +
                       ";segv kept;fpe kept");
}

TEST(SignalFaults, InterruptHandlerCoversIntAndTerm)
{
    std::string out = coretest::inChild([] {
        // Clears counts that earlier tests may have left, since the result is built from the
        // totals.
        hits[0] = 0;
        hits[1] = 0;
        vyr_set_interrupt_handler(handlerA);
        raise(SIGINT);
        raise(SIGTERM);
        sig_set_simple(SIGTERM, handlerB);
        raise(SIGTERM);
        // handlerA counts SIGINT and the first SIGTERM, handlerB the second SIGTERM, which gives
        // "21".
        return std::to_string(hits[0]) + std::to_string(hits[1]);
    });
    EXPECT_EQ(out, "21");
}

TEST(SignalEntries, NamesKeep39BytesAndMarkUnsupportedSignals)
{
    // The marker takes 11 bytes and leaves 27 for the name: 45 letters are cut to 27, making 38
    // bytes in all. Without the marker 39 bytes fit. The accented name has 38 letters and a
    // two-byte character, 40 bytes, so the cut would split that character and it is dropped whole.
    const std::string n26(26, 'a'), n27(27, 'b'), n45(45, 'c'), n38(38, 'd'), accented = n38 + "\xc3\xa9";
    struct Case {
        int signal;
        const char *name;
        std::string want;
    } cases[] = {
        {5, "abc", "abc"},
        {SIG_UNSUPPORTED, "abc", "abcUNSUPPORTED"},
        {SIG_UNSUPPORTED, nullptr, "UNSUPPORTED"},
        {5, nullptr, ""},
        {SIG_UNSUPPORTED, n26.c_str(), n26 + "UNSUPPORTED"},
        {SIG_UNSUPPORTED, n27.c_str(), n27 + "UNSUPPORTED"},
        {SIG_UNSUPPORTED, n45.c_str(), n45.substr(0, 27) + "UNSUPPORTED"},
        {5, n45.c_str(), n45.substr(0, 39)},
        {5, accented.c_str(), n38}, /* no half character at the cut */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        sig_handler_entry entry;
        // Filled with a non-zero pattern, so a field or string end that the call fails to write
        // shows up in the checks.
        memset(&entry, 0x5a, sizeof entry);
        vyr_sigset32 mask = 0x6;
        ASSERT_EQ(sig_entry_fill(&entry, c.signal, handlerA, &mask, nullptr, 3, c.name), 1);
        EXPECT_EQ(std::string(entry.name), c.want);
        EXPECT_EQ(entry.mask, 0x6u);
        // A null second mask is stored as an empty one.
        EXPECT_EQ(entry.second_mask, 0u);
        EXPECT_EQ(entry.has_action, 0);
        EXPECT_EQ(entry.flags, 3);
    }
    EXPECT_EQ(sig_entry_fill(nullptr, 5, handlerA, nullptr, nullptr, 0, "x"), 0);
}

TEST(SignalSetWords, BitsAreSignalsModulo32)
{
    StderrCapture err;
    vyr_sigset32 set = 0;
    // The bit number is the signal modulo 32: 33 gives bit 1, value 2, and -1 wraps to bit 31,
    // value 0x80000000. Signals 0 and 32 therefore share a bit.
    struct Case {
        int signal;
        vyr_sigset32 bit;
    } cases[] = {{0, 1u}, {1, 2u}, {31, 0x80000000u}, {32, 1u}, {33, 2u}, {-1, 0x80000000u}};
    for (const Case &c : cases) {
        sigset_clear(&set);
        EXPECT_EQ(sigset_add(c.signal, &set), 1);
        EXPECT_EQ(set, c.bit) << c.signal;
        EXPECT_EQ(sigset_has(c.signal, &set), 1);
        EXPECT_EQ(sigset_is_empty(&set), 0);
        // Starting from a full set shows that a deletion clears its own bit and leaves the other
        // 31 alone.
        sigset_fill(&set);
        EXPECT_EQ(sigset_del(c.signal, &set), 1);
        EXPECT_EQ(set, ~c.bit) << c.signal;
        EXPECT_EQ(sigset_has(c.signal, &set), 0);
    }
    sigset_clear(&set);
    EXPECT_EQ(sigset_is_empty(&set), 1);
    sigset_add(0, &set);
    sigset_add(31, &set);
    err.take();
    EXPECT_EQ(sigset_print(&set), 1);
    // Bits 0 and 31 together, 1 + 0x80000000.
    EXPECT_EQ(err.take(), "0x80000001");
    for (int r :
         {sigset_clear(nullptr), sigset_fill(nullptr), sigset_add(1, nullptr), sigset_del(1, nullptr),
          sigset_has(1, nullptr), sigset_is_empty(nullptr), sigset_print(nullptr), sig_set_mask(nullptr, nullptr)})
        EXPECT_EQ(r, 0);
    // Preset to 7, so the 0 below shows that the old mask was really written.
    vyr_sigset32 old = 7;
    EXPECT_EQ(sig_set_mask(&set, &old), 1);
    EXPECT_EQ(old, 0u);
    EXPECT_EQ(sig_set_mask(&set, nullptr), 1);
    EXPECT_EQ(signals_pending(&set), 0);
    // The query overwrites its argument: the set held 0x80000001 and is empty afterwards.
    EXPECT_EQ(set, 0u);
    EXPECT_EQ(signals_pending(nullptr), SIG_STATUS_BAD_ARGS);
}

TEST_F(SignalSets, RaiseReportsItsOutcome)
{
    sig_set_simple(SIGUSR1, handlerA);
    // The hits column is a running total, not a count per row, so it stays 1 in the last row. An
    // unsupported signal fails without printing anything.
    struct Case {
        int signal;
        int result;
        std::string text;
        int hits;
    } cases[] = {
        {SIG_UNSUPPORTED, 0, "", 0},
        {SIGUSR1, 1, "RAISING SIGNAL : Signal number : 10\nRaised Signal number : 10\n", 1},
        {999, 0, "RAISING SIGNAL : Signal number : 999\nAPPLICATION ERROR\n", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sig_raise(c.signal), c.result) << c.signal;
        EXPECT_EQ(err.take(), c.text);
        EXPECT_EQ(hits[0], c.hits);
    }
}

/* Sending goes to a child of ours that waits to be ended (and ends itself
** after a minute should the test stop early); a thread is refused. */
TEST_F(SignalSets, SendReportsItsOutcomeAndEndsOnlyAChild)
{
    // Flushes buffered output before the fork, so that the child does not hold a second copy of
    // it.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        for (;;)
            pause();
    }
    ASSERT_GT(pid, 0);
    vyr_proc_rec *child = vyr_proc_open((int)pid);
    // A thread record without a usable handle, enough for the refusal.
    vyr_proc_rec *thread = vyr_proc_record_new(VYR_PROC_THREAD, 1, INVALID_HANDLE_VALUE);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(thread, nullptr);
    // Rows run in order and share one child. Result 1 does not mean that a signal was delivered:
    // the unsupported marker and SIGINT both give 1 and leave the child running. Here SIGTERM
    // alone ends it.
    struct Case {
        vyr_proc_rec *rec;
        int signal;
        int result;
        const char *outcome;
        bool childRuns;
    } cases[] = {
        {child, SIG_UNSUPPORTED, 1, "", true},
        {nullptr, SIGTERM, 0, "BAD ARGS\n", true},
        {child, SIGINT, 1, "OPERATION NOT SUPPORTED\n", true},
        {thread, SIGTERM, 0, "SYSTEM ERROR\n", true},
        {child, SIGTERM, 1, "SENT SIGNAL\n", false},
        {child, SIGTERM, 0, "SYSTEM ERROR\n", false}, /* already ended */
    };
    int code = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(sig_send(c.rec, c.signal), c.result) << c.signal;
        // The first line is printed even for a null record; the outcome follows it and is empty
        // for the unsupported marker.
        EXPECT_EQ(err.take(), "SENDING SIGNAL : Signal number : " + std::to_string(c.signal) + "\n" + c.outcome);
        // Once SIGTERM was sent, the child is waited for instead, so the last row is certain to
        // meet a process that has ended.
        if (c.childRuns)
            EXPECT_EQ(vyr_proc_is_running(child), 1) << c.signal;
        else
            EXPECT_EQ(vyr_wait_for_subproc(1, &child, &code), 0);
    }
    EXPECT_EQ(code, -1) << "ended with exit code -1";
    vyr_proc_close(&child);
    vyr_proc_close(&thread);
}

/* The calling process's own record is refused: in a child, so a send that
** ended it would show as the child's end, not the test's. */
TEST(SignalSend, TheCallingProcessIsNotEnded)
{
    std::string out = coretest::inChild([] {
        StderrCapture err;
        vyr_proc_rec *self = vyr_proc_open((int)getpid());
        int result = sig_send(self, SIGTERM);
        int running = vyr_proc_is_running(self);
        vyr_proc_close(&self);
        // Result 0 for the refusal and 1 for still running give "01", followed by the printed
        // text.
        return std::to_string(result) + std::to_string(running) + " " + err.take();
    });
    EXPECT_EQ(out, "01 SENDING SIGNAL : Signal number : 15\nSYSTEM ERROR\n");
}

// Global because a lambda passed as a plain function pointer cannot capture a local. It starts at
// -1 so that a recorded status of 0 is distinct from no call at all.
int exitSeen = -1;

TEST_F(SignalSets, DefaultActionEndsTheProcessThroughTheExit)
{
    // Runs in a child because, without a hook, the default action ends the process with status 0.
    coretest::ChildEnd end = coretest::runToEnd([] { sig_default_action(); });
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.output, "signal handler code should be executed here \n");
    /* A host's exit hook takes the exit over, and the call returns. */
    set_qvl_exit_func([](int status) { exitSeen = status; });
    sig_default_action();
    // Removed before the checks, so that later exits in this process are not swallowed.
    set_qvl_exit_func(nullptr);
    EXPECT_EQ(exitSeen, 0);
    EXPECT_EQ(err.take(), "signal handler code should be executed here \n");
}

TEST(SignalEntries, HoldingTheUnsupportedHandlerInstallsNothing)
{
    std::string out = coretest::inChild([] {
        // Index 0 stays unused, so that the index is the signal number, 1 to 64.
        struct sigaction before[65], after;
        for (int s = 1; s < 65; s++)
            sigaction(s, nullptr, &before[s]);
        // The first handler given is kept: the second call offers handlerB but still gets handlerA
        // back.
        vyr_sig_handler first = sig_hold_unsupported_once(handlerA);
        vyr_sig_handler second = sig_hold_unsupported_once(handlerB);
        std::string changed;
        // Numbers that sigaction refuses are skipped. Any handler that changed adds its number to
        // the result, so a plain "AA" means none did.
        for (int s = 1; s < 65; s++)
            if (sigaction(s, nullptr, &after) == 0 && after.sa_handler != before[s].sa_handler)
                changed += std::to_string(s) + " ";
        return std::string(first == handlerA ? "A" : "?") + (second == handlerA ? "A" : "?") + changed;
    });
    EXPECT_EQ(out, "AA");
}

TEST(SignalStacks, TwentyEntriesPerSignal)
{
    StderrCapture err;
    EXPECT_EQ(sig_stack_init(), 1);
    sig_handler_entry entry;
    const int signal = 7;
    EXPECT_EQ(sig_stack_top(signal), 0);
    // The flags field carries the push number, which lets the pops below show which entry they
    // return.
    for (int i = 0; i < MAX_SIGSTACK_SIZE; i++) {
        sig_entry_fill(&entry, signal, handlerA, nullptr, nullptr, i, "stacked");
        ASSERT_EQ(sig_stack_push(&entry), 0) << i;
    }
    // The top is an index, not a count: twenty pushes end at 19.
    EXPECT_EQ(sig_stack_top(signal), 19);
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(sig_stack_push(&entry), 3);
    EXPECT_EQ(err.take(), "EXCEEDED DEBUG SIGNAL HANDLER STACK\nINCREASE THE VALUE OF MAX_SIGSTACK_SIZE \n");
    sig_handler_entry *top = nullptr;
    EXPECT_EQ(sig_stack_pop(signal, &top), 0);
    ASSERT_NE(top, nullptr);
    // A pop drops the top entry and returns the one beneath it: from index 19 it gives the entry
    // pushed as number 18.
    EXPECT_EQ(top->flags, 18);
    EXPECT_EQ(sig_stack_top(signal), 18);
    // Stops at index 0, where the last pop has returned the entry with flags 0. Nothing lies
    // beneath that one, so the next pop is refused with 3.
    while (sig_stack_top(signal) > 0)
        ASSERT_EQ(sig_stack_pop(signal, &top), 0);
    EXPECT_EQ(top->flags, 0);
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(sig_stack_pop(signal, &top), 3);
    EXPECT_EQ(err.take(), "EXHAUSTED DEBUG SIGNAL HANDLER STACK\n");
    // The stack is exhausted here too, yet the answer is 1 and not 3: a bad argument is detected
    // before the stack's state.
    EXPECT_EQ(sig_stack_pop(signal, nullptr), 1);
    // Signal 40 has no stack, so push and pop both treat it as a bad argument.
    EXPECT_EQ(sig_stack_pop(40, &top), 1);
    sig_entry_fill(&entry, 40, handlerA, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(sig_stack_push(&entry), 1);
    EXPECT_EQ(sig_stack_push(nullptr), 1);
    EXPECT_EQ(sig_stack_top(-1), -1);
}

} // namespace
