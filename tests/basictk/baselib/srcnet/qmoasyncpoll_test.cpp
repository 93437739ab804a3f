/*
** The pieces a host uses to drive the toolkit from its own event loop: the
** poller thread and its counters, the hidden window (which the platform
** never makes), its handed-over calls, the listening stream's replies and
** factory, and the exit event's kind. Cases that start the poller run in a
** fresh process with the threading switch on.
*/
#include "basictk/baselib/srcnet/qmoasyncpoll.h"

#include <atomic>
#include <gtest/gtest.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/srcnet/qmoauxwnd.h"
#include "basictk/baselib/srcnet/qmobrowserstream.h"
#include "basictk/baselib/srcnet/qmonetserver.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/rtlcore/qmohooks.h"
#include "platform/platerror.h"
#include "platform/plathandle.h"
#include "platform/platkobj.h"

namespace {

int s_polls = 0;
// Returns the counter's address rather than null, so a caller can tell a poll that ran from one
// that was refused, and a test can check that this very pointer came back.
void *countPoll()
{
    s_polls++;
    return (void *)&s_polls;
}

// recordCall overwrites these two on each call. Tests reset only s_calls, so the data and length
// of the latest call stay readable after later rounds in which no call was made.
void *s_callData = nullptr;
intptr_t s_callLength = 0;
int s_calls = 0;
void recordCall(void *data, intptr_t length)
{
    s_calls++;
    s_callData = data;
    s_callLength = length;
}

// openHead stores this handle whatever status it returns. A test with status 5 therefore also
// shows that the handle of a failed open is not turned into a stream.
int s_headHandle = 42, s_headStatus = 0;
int openHead(const char16_t *, const char16_t *, intptr_t *handle)
{
    *handle = s_headHandle;
    return s_headStatus;
}

// Status 3 keeps an abort in a death-test child apart from the 0 and 1 which that child reports
// itself. _exit ends it at once, without running exit handlers beside a live poller thread.
int stopHook(const char *message, const char *, int)
{
    fprintf(stderr, "%s\n", message);
    _exit(3);
}

// Atomic because the poller thread counts while the test's thread waits on the value.
std::atomic<int> s_dispatched{0};
std::atomic<int> s_polledOffMain{0};
// A null result is counted before the dispatch itself. Once the poller has ended, equal counters
// mean that none of the dispatched calls returned a poll result.
void dispatchHere(qmoAsyncPollFn fn, void *arg)
{
    /* Run where the poller calls: not the main thread, so no poll. */
    if (fn(arg) == nullptr)
        s_polledOffMain++;
    s_dispatched++;
}

// The hooks are global to the process, so one left behind would change the next test. As a local
// declared first in the test body, this clears them even when an ASSERT returns early.
struct HookReset {
    ~HookReset()
    {
        qmoHTTPBrowserSetPoll(nullptr);
        qmoHTTPBrowserSetMarshalledCall(nullptr);
        qmoHTTPBrowserSetOpenHead(nullptr);
    }
};

} // namespace

TEST(AuxWnd, NeverMadeOnThisPlatform)
{
    HookReset reset;
    qmoAuxWndCreate(nullptr);
    EXPECT_EQ(qmoAuxWndGet(), nullptr);
    // Clearing the error first makes sure the code read after the next create was set by that call
    // and is not left over.
    SetLastError(0);
    qmoAuxWndCreate((HINSTANCE)&s_polls);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CALL_NOT_IMPLEMENTED);
    qmoAuxWndEnable(true);
    EXPECT_EQ(qmoAuxWndGet(), nullptr);
    EXPECT_EQ(qmoAuxWndIsActive(), nullptr);
    qmoAuxWndEnable(false);
    /* Without the window every message goes to the default procedure. */
    qmoHTTPBrowserSetMarshalledCall(recordCall);
    s_calls = 0;
    qmoAuxWndCall call = {&s_polls, 7, nullptr};
    // The call is well formed and its hook is installed, so a count of 0 shows that the message
    // alone does not run it when there is no window.
    EXPECT_EQ(qmoAuxWndProc(nullptr, QMO_AUXWND_CALL_MESSAGE, 0, (LPARAM)&call), 0);
    EXPECT_EQ(s_calls, 0);
    qmoAuxWndDestroy();
    EXPECT_EQ(qmoAuxWndGet(), nullptr);
}

TEST(AuxWnd, HandedOverCallRunsAndSignals)
{
    HookReset reset;
    // A manual-reset event starting unsignalled: a successful wait does not clear it, so the test
    // has to do that itself between its two halves.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(done, nullptr);
    qmoAuxWndCall call = {&s_polls, 12345, done};
    /* Without the hook the event is still set: the sender must not hang. */
    qmoAuxWndOnCall(&call);
    // A zero time-out only looks at the state, which is enough because the event must already be
    // set when qmoAuxWndOnCall returns.
    EXPECT_EQ(WaitForSingleObject(done, 0), (DWORD)WAIT_OBJECT_0);
    // Without this the second wait would succeed on the signal of the first call.
    ResetEvent(done);
    qmoHTTPBrowserSetMarshalledCall(recordCall);
    s_calls = 0;
    qmoAuxWndOnCall(&call);
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(s_callData, (void *)&s_polls);
    EXPECT_EQ(s_callLength, 12345);
    EXPECT_EQ(WaitForSingleObject(done, 0), (DWORD)WAIT_OBJECT_0);
    qmoAuxWndOnCall(nullptr);
    CloseHandle(done);
}

TEST(ListeningStream, RepliesAndFactory)
{
    HookReset reset;
    ListeningStream *s = nullptr;
    /* Without the service nothing is made. */
    EXPECT_EQ(qmoListeningStreamCreate(u"http://h/", u"", &s), -1);
    EXPECT_EQ(s, nullptr);
    // From here s_headStatus decides the outcome: 5 must come back as the result with no stream
    // made, 0 must give a stream holding handle 42.
    qmoHTTPBrowserSetOpenHead(openHead);
    s_headStatus = 5;
    EXPECT_EQ(qmoListeningStreamCreate(u"http://h/", u"", &s), 5);
    EXPECT_EQ(s, nullptr);
    s_headStatus = 0;
    ASSERT_EQ(qmoListeningStreamCreate(u"http://h/", u"", &s), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetHandle(), 42);

    qmoHTTPBrowserSetPoll(countPoll);
    qmoHTTPBrowserSetMarshalledCall(recordCall);
    s_polls = s_calls = 0;
    EXPECT_TRUE(s->OnIdle(false));
    EXPECT_EQ(s_polls, 1);
    s->SetCallData(&s_calls, 9);
    // Only reply 2 makes the handed-over call. Replies 1 and 2 both give -2, and the other values,
    // the negative one included, give -1.
    struct Case {
        int reply, result, calls;
    } cases[] = {{1, -2, 0}, {2, -2, 1}, {0, -1, 0}, {3, -1, 0}, {5, -1, 0}, {-1, -1, 0}};
    for (const Case &c : cases) {
        s_calls = 0;
        EXPECT_EQ(s->ExamineReply(c.reply), c.result) << c.reply;
        EXPECT_EQ(s_calls, c.calls) << c.reply;
    }
    // The loop resets the count but not the length, so this 9 is what SetCallData stored,
    // delivered in the round for reply 2.
    EXPECT_EQ(s_callLength, 9);
    delete s;
    EXPECT_EQ(qmoListeningStreamCreate(u"x", u"", nullptr), -1);

    /* With wrapping off the service's handle itself comes back. */
    EXPECT_TRUE(qmoListeningStreamSetWrapping(false));
    s = nullptr;
    ASSERT_EQ(qmoListeningStreamCreate(u"http://h/", u"", &s), 0);
    // Here the pointer is just the number 42 and not an object, so it must be neither dereferenced
    // nor deleted.
    EXPECT_EQ((intptr_t)s, 42);
    s_headStatus = 5;
    s = nullptr;
    EXPECT_EQ(qmoListeningStreamCreate(u"http://h/", u"", &s), 5);
    EXPECT_EQ(s, nullptr);
    // The setter returns the previous setting: true on the first change, false now. Turning
    // wrapping on again matters because the switch outlives this test.
    EXPECT_FALSE(qmoListeningStreamSetWrapping(true));
    EXPECT_TRUE(qmoListeningStreamGetWrapping());
}

TEST(AsyncPoller, PollOnMainThreadOnly)
{
    HookReset reset;
    EXPECT_EQ(qmoAsyncPollOnMainThread(nullptr), nullptr);
    qmoHTTPBrowserSetPoll(countPoll);
    s_polls = 0;
    // The hook's own result is passed through, and the call before it shows that null comes back
    // while no hook is set.
    EXPECT_EQ(qmoAsyncPollOnMainThread(nullptr), (void *)&s_polls);
    EXPECT_EQ(s_polls, 1);
}

TEST(AsyncPoller, StartsOnceAndEndsAfterAsManyStops)
{
    // The threadsafe style runs the test binary anew for the child, so the counters, the poller
    // instance and the threading switch start fresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each start returns the number of users, 1 then 2, while one thread serves both; a null
    // dispatcher is a stop. Wait comes before the zeros are read, since the thread ends on its own
    // time. The count saved after that can rise only through a new thread. Failed checks in the
    // child reach the parent only through its exit status.
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            qmoSetAbortHook(stopHook);
            thrEnableThreading();
            AsyncPollerThread &p = AsyncPollerThread::GetInstance();
            EXPECT_EQ(qmoAsyncPollerStart(dispatchHere), 1);
            EXPECT_EQ(qmoAsyncPollerStart(dispatchHere), 2);
            EXPECT_EQ(p.GetUsers(), 2);
            EXPECT_EQ(p.GetStarts(), 1);
            while (s_dispatched.load() < 3)
                thrSleepMs(1);
            qmoAsyncPollerStart(nullptr);
            EXPECT_EQ(p.GetUsers(), 1);
            qmoAsyncPollerStart(nullptr);
            p.Wait();
            EXPECT_EQ(p.GetUsers(), 0);
            EXPECT_EQ(p.GetStarts(), 0);
            EXPECT_EQ(s_polledOffMain.load(), s_dispatched.load());
            /* After the loop gave up, a start makes a new thread. */
            int before = s_dispatched.load();
            EXPECT_EQ(qmoAsyncPollerStart(dispatchHere), 1);
            while (s_dispatched.load() == before)
                thrSleepMs(1);
            qmoAsyncPollerStart(nullptr);
            p.Wait();
            EXPECT_EQ(p.GetStarts(), 0);
            fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AsyncPoller, WithoutThreadingNothingStarts)
{
    /* In a process of its own: the switch is off there whatever ran before. */
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit status is the only result that leaves the child, so all conditions are joined into
    // one: start returned 0, no users, no starts, and threading still off.
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            qmoSetAbortHook(stopHook);
            int r = qmoAsyncPollerStart(dispatchHere);
            AsyncPollerThread &poller = AsyncPollerThread::GetInstance();
            _exit(r == 0 && poller.GetUsers() == 0 && poller.GetStarts() == 0 && !thrThreadingOn() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {
// Never started here; it only provides a thread object from which an exit event can be built.
struct IdleThread : qmoNetBaseThread {
    int Run() override { return 0; }
};
} // namespace

TEST(NetExitEvent, KindAndCheckedCast)
{
    // Declared before the event built from it, so it is destroyed after that event.
    IdleThread t;
    qmoNetBaseThread::ExitEvent exit(t);
    qmoEvent plain;
    EXPECT_NE(exit.GetKind(), 0);
    EXPECT_EQ(exit.GetKind(), qmoNetBaseThread::ExitEvent::Kind());
    EXPECT_EQ(qmoNetBaseThread::ExitEvent::Cast(&exit), &exit);
    // The checked cast tells events apart by kind: a plain event gives null just as a null pointer
    // does, and only a real exit event comes back as itself.
    EXPECT_EQ(qmoNetBaseThread::ExitEvent::Cast(&plain), nullptr);
    EXPECT_EQ(qmoNetBaseThread::ExitEvent::Cast(nullptr), nullptr);
}
