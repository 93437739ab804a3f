/*
** Event wait sets: what fires, when a wait returns, the limits of the
** system's waits, and the processor's dispatch loop.
*/
#include "basictk/baselib/baselibsrc/qmoevent.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/baselibsrc/qmosync.h"
#include "basictk/baselib/streamsrc/gensbuf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platfile.h"
#include "platform/platkobj.h"
#include "platform/platproc.h"
#include "platform/platsync.h"
#include "platform/platwin32x.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set. The cast cuts down to whole
// milliseconds, which is one reason why lower bounds in the tests sit a little below the nominal
// time, such as 1990 for 2 seconds.
long msSince(Clock::time_point t0)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// INT_MAX seconds stands for a wait without end. The tests use it only where something is already
// ready or the wait must return at once, so a broken wait shows up as a hang.
const qmoTimeval kInfinite(INT_MAX, 0);
// Seconds and microseconds: 10000 is 10 ms, the slice handed to each wait and each Run in this
// file.
const qmoTimeval kSlice(0, 10000);

// Owns both ends of a pipe. An event built on r uses the same handle, so the Pipe has to outlive
// the waits on it.
struct Pipe {
    HANDLE r = nullptr, w = nullptr;
    Pipe() { EXPECT_TRUE(CreatePipe(&r, &w, nullptr, 0)); }
    ~Pipe()
    {
        CloseHandle(r);
        // A test may close the writer early to produce an end of file. It then sets w to null so
        // that the handle is not closed twice.
        if (w)
            CloseHandle(w);
    }
    void put(const char *s)
    {
        DWORD n;
        // ASSERT in a void helper returns from put only; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(WriteFile(w, s, (DWORD)strlen(s), &n, nullptr));
    }
};

// Two connected stream sockets: the tests watch fd[0], and put writes one byte to fd[1], which
// makes fd[0] readable.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
    ~SocketPair()
    {
        close(fd[0]);
        close(fd[1]);
    }
    void put() { ASSERT_EQ(write(fd[1], "s", 1), 1); }
};

/* An event with hooks for Confirm and Refresh. */
class Probe : public qmoEvent {
public:
    explicit Probe(qmoBaseEvent *base) : qmoEvent(base) {}
    bool Confirm() override { return confirm; }
    void Refresh() override
    {
        refreshes++;
        // The hook is optional. It gets the probe itself, so that a test can swap the base event
        // in the middle of a wait.
        if (onRefresh)
            onRefresh(*this);
    }
    bool confirm = true;
    int refreshes = 0;
    std::function<void(Probe &)> onRefresh;
};

// Fires whenever the test's bool is true. It keeps a pointer and not a copy, so the bool must stay
// alive as long as waits poll it, and the test can change it between waits.
class Flag : public qmoAppEvent {
public:
    explicit Flag(bool *f) : flag(f) {}
    bool Poll(const qmoTimeval &) override { return *flag; }
    bool *flag;
};

// Copies the events in order, null entries included, into the list type the processor takes. Order
// matters to the tests on the 64 limit. The result is the number of events that fired.
int waitFor(std::vector<qmoEvent *> events, const qmoTimeval &limit, const qmoTimeval &slice = kSlice)
{
    qmoEvent::List list;
    for (qmoEvent *e : events)
        list.push_back(e);
    return qmoEventProcessor::WaitForEvents(list, limit, slice);
}

TEST(QmoEventWait, EmptyListSleepsForTheLimitOrReturnsAtOnce)
{
    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(waitFor({}, qmoTimeval(2, 0)), 0);
    EXPECT_GE(msSince(t0), 1990);
    t0 = Clock::now();
    // With no events nothing could ever end an infinite wait, so an empty list has to return at
    // once instead.
    EXPECT_EQ(waitFor({}, kInfinite), 0);
    EXPECT_LT(msSince(t0), 1000); // at once, not the infinite wait
}

TEST(QmoEventWait, AlwaysEventFiresAtOnceAndNullEntriesAreSkipped)
{
    qmoEvent always(new qmoAlwaysEvent);
    Clock::time_point t0 = Clock::now();
    // Three entries, one of them real: the count is 1, so null entries neither fire nor crash the
    // wait.
    EXPECT_EQ(waitFor({nullptr, &always, nullptr}, kInfinite), 1);
    EXPECT_LT(msSince(t0), 1000);
    EXPECT_TRUE(always.IsFired());
    EXPECT_TRUE(always.Wait(qmoTimeval(0, 0)));
}

TEST(QmoEventWait, LimitZeroIsOnePoll)
{
    Pipe p;
    qmoEvent ev(new qmoANOPIPEEvent(p.r));
    Clock::time_point t0 = Clock::now();
    // An empty pipe and a zero limit: the wait looks once and reports nothing. The same call after
    // the write reports 1, so the look does take place.
    EXPECT_EQ(waitFor({&ev}, qmoTimeval(0, 0)), 0);
    EXPECT_FALSE(ev.IsFired());
    EXPECT_LT(msSince(t0), 1000);
    p.put("x");
    EXPECT_EQ(waitFor({&ev}, qmoTimeval(0, 0)), 1);
    EXPECT_TRUE(ev.IsFired());
}

TEST(QmoEventWait, SocketsAndPipesMixedFireAlone)
{
    SocketPair sp;
    Pipe p;
    qmoEvent sock(new qmoSelectEvent((SOCKET)sp.fd[0], QMO_SELECT_READ));
    qmoEvent pipe(new qmoANOPIPEEvent(p.r));
    // A second event on the same descriptor as sock, but for writing. A fresh socket has buffer
    // space, so this one is ready from the start and is kept out of the earlier waits.
    qmoEvent writable(new qmoSelectEvent((SOCKET)sp.fd[0], QMO_SELECT_WRITE));

    EXPECT_EQ(waitFor({&sock, &pipe}, qmoTimeval(0, 100000)), 0);
    sp.put();
    EXPECT_EQ(waitFor({&sock, &pipe}, qmoTimeval(1, 0)), 1);
    EXPECT_TRUE(sock.IsFired());
    EXPECT_FALSE(pipe.IsFired());
    char c;
    // The byte has to be taken out, or the socket would still be readable in the next wait and the
    // count would be 2.
    ASSERT_EQ(read(sp.fd[0], &c, 1), 1);

    p.put("y");
    EXPECT_EQ(waitFor({&sock, &pipe}, qmoTimeval(1, 0)), 1);
    // sock fired in the previous wait, so this also shows that a new wait clears old fired flags.
    EXPECT_FALSE(sock.IsFired());
    EXPECT_TRUE(pipe.IsFired());

    /* Write readiness and a pipe at once: both counted in one pass. */
    EXPECT_EQ(waitFor({&writable, &pipe}, qmoTimeval(1, 0)), 2);
}

TEST(QmoEventWait, PipeWhoseWriterHasGoneFires)
{
    Pipe p;
    qmoEvent ev(new qmoANOPIPEEvent(p.r));
    // Closing the only writer makes the pipe report end of file. The event fires on that too, so a
    // reader waiting for data does not sleep through the end.
    CloseHandle(p.w);
    p.w = nullptr;
    EXPECT_EQ(waitFor({&ev}, qmoTimeval(1, 0)), 1);
}

TEST(QmoEventWait, SignalledHandleThatDoesNotFireMovesBehindTheOthers)
{
    /* An auto-reset event filed as a pipe: the handle wait takes its
    ** signal, the pipe rule then sees nothing, and the pipe behind it gets
    ** its turn in the same pass. */
    HANDLE auto_ = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    Pipe p;
    p.put("d");
    qmoEvent quiet(new qmoMOEvent(auto_, QMO_HANDLE_PIPE, nullptr));
    qmoEvent pipe(new qmoANOPIPEEvent(p.r));
    EXPECT_EQ(waitFor({&quiet, &pipe}, qmoTimeval(0, 0)), 1);
    EXPECT_FALSE(quiet.IsFired());
    EXPECT_TRUE(pipe.IsFired());
    CloseHandle(auto_);
}

TEST(QmoEventWait, UnconfirmedEventsAreNotCounted)
{
    Probe no(new qmoAlwaysEvent);
    // The base event is ready, but Confirm vetoes it. A vetoed event is neither counted nor
    // flagged, alone or next to one that does fire.
    no.confirm = false;
    qmoEvent yes(new qmoAlwaysEvent);
    EXPECT_EQ(waitFor({&no}, qmoTimeval(0, 0)), 0);
    EXPECT_FALSE(no.IsFired());
    EXPECT_EQ(waitFor({&no, &yes}, qmoTimeval(0, 0)), 1);
    EXPECT_FALSE(no.IsFired());
    EXPECT_TRUE(yes.IsFired());
}

TEST(QmoEventWait, RefreshRunsBeforeEachWaitAndMayReplaceTheBase)
{
    bool ready = false;
    Probe ev(new Flag(&ready));
    EXPECT_EQ(waitFor({&ev}, qmoTimeval(0, 30000)), 0);
    // The limit spans three slices of 10 ms, yet Refresh ran once: it belongs to the wait as a
    // whole and not to each slice.
    EXPECT_EQ(ev.refreshes, 1);
    EXPECT_EQ(waitFor({&ev}, qmoTimeval(0, 0)), 0);
    EXPECT_EQ(ev.refreshes, 2);
    // The base put in by Refresh is used by the very wait that called it, so the count goes from 0
    // to 1 although ready is still false.
    ev.onRefresh = [](Probe &p) { p.SetBaseEvent(new qmoAlwaysEvent); };
    EXPECT_EQ(waitFor({&ev}, qmoTimeval(0, 0)), 1);
}

TEST(QmoEventWait, ApplicationEventsArePolledUntilTheDeadline)
{
    bool ready = false;
    qmoEvent ev(new Flag(&ready));
    Clock::time_point t0 = Clock::now();
    // No handle can wake the wait for a plain bool, so it is polled slice by slice until the 200
    // ms are over. The lower bound shows that it does not give up early.
    EXPECT_EQ(waitFor({&ev}, qmoTimeval(0, 200000)), 0);
    long took = msSince(t0);
    EXPECT_GE(took, 190);
    EXPECT_LT(took, 1000);
    ready = true;
    // Nothing changes the flag during this call, so only a poll made at the start can end the
    // infinite wait.
    EXPECT_EQ(waitFor({&ev}, kInfinite), 1);
}

TEST(QmoEventWait, OnlyTheFirst64HandlesAreWatched)
{
    // Declared before the events so that it is destroyed after them: no event outlives the pipe
    // handle it was built on.
    std::vector<std::unique_ptr<Pipe>> pipes;
    std::vector<std::unique_ptr<qmoEvent>> events;
    std::vector<qmoEvent *> list;
    for (int i = 0; i < 65; i++) {
        pipes.push_back(std::make_unique<Pipe>());
        events.push_back(std::make_unique<qmoEvent>(new qmoANOPIPEEvent(pipes.back()->r)));
        list.push_back(events.back().get());
    }
    // Index 64 is the 65th handle. It has data for the rest of the test, yet the first wait runs
    // out its 100 ms and reports 0.
    pipes[64]->put("late");
    EXPECT_EQ(waitFor(list, qmoTimeval(0, 100000)), 0);
    pipes[63]->put("in");
    // Index 63 is the last one watched. The count is 1 and not 2, because the pipe behind it stays
    // unseen even while another one fires.
    EXPECT_EQ(waitFor(list, qmoTimeval(1, 0)), 1);
    EXPECT_TRUE(events[63]->IsFired());
    EXPECT_FALSE(events[64]->IsFired());
}

TEST(QmoEventWait, The65thSocketOfOneKindIsLeftOut)
{
    std::vector<std::unique_ptr<SocketPair>> pairs;
    std::vector<std::unique_ptr<qmoEvent>> events;
    std::vector<qmoEvent *> list;
    for (int i = 0; i < 65; i++) {
        pairs.push_back(std::make_unique<SocketPair>());
        events.push_back(std::make_unique<qmoEvent>(new qmoSelectEvent((SOCKET)pairs.back()->fd[0], 0)));
        list.push_back(events.back().get());
    }
    pairs[64]->put();
    // The last socket is readable, but it is beyond the 64 that a wait takes for one kind, so the
    // wait times out.
    EXPECT_EQ(waitFor(list, qmoTimeval(0, 100000)), 0);
    pairs[0]->put();
    // The first socket fires alone, with the 65th still readable.
    EXPECT_EQ(waitFor(list, qmoTimeval(1, 0)), 1);
    EXPECT_TRUE(events[0]->IsFired());
}

TEST(QmoEventWait, ChildProcessFiresAtItsEnd)
{
    PROCESS_INFORMATION pi;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    // A writable array, because CreateProcessA takes the command line as a non-const pointer.
    char line[] = "/bin/sleep 0.2";
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    qmoEvent ev(new qmoPROCESSEvent(pi.hProcess));
    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(waitFor({&ev}, qmoTimeval(5, 0)), 1);
    long took = msSince(t0);
    // The child starts its 200 ms before t0 is taken, so the wait can be a little shorter than
    // that. 150 leaves room for it and still rules out an immediate return.
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 4000);
    // CreateProcessA hands over a thread handle as well as the process handle, and the caller has
    // to close both.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST(QmoEventWait, ToolkitEventObjectFiresWhenSet)
{
    qmoThrEvent te(true, false);
    qmoEvent ev(new qmoEVENTEvent(te));
    // The object starts out unset, so the single-event Wait runs through its 20 ms and answers
    // false.
    EXPECT_FALSE(ev.Wait(qmoTimeval(0, 20000)));
    te.Set();
    EXPECT_TRUE(ev.Wait(qmoTimeval(1, 0)));
}

TEST(QmoEvent, ListsKindsAndFiredFlags)
{
    qmoEvent a, b(new qmoAlwaysEvent);
    qmoEvent::List list;
    list.push_back(&a);
    list.push_back(&b);
    list.push_back(&a);
    // Only the first match goes: a, b, a becomes b, a. Removing a pointer that is not there, such
    // as null, answers false.
    EXPECT_TRUE(list.Remove(&a));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], &b);
    EXPECT_EQ(list[1], &a);
    EXPECT_FALSE(list.Remove(nullptr));

    EXPECT_FALSE(a.IsFired());
    a.SetFired(true); /* no base event: nothing to set */
    EXPECT_FALSE(a.IsFired());
    b.SetFired(true);
    EXPECT_TRUE(b.IsFired());

    /* The pipe events' kind was taken at load; later kinds follow it. */
    EXPECT_GT(qmoPipeEvent::Kind, 0);
    EXPECT_GE(qmoEvent::CurrentKind, qmoPipeEvent::Kind);
    // NewKind steps the shared counter and returns the new value, so CurrentKind equals the last
    // kind handed out and the next call gives one more.
    int32_t k = qmoEvent::NewKind();
    EXPECT_EQ(k, qmoEvent::CurrentKind);
    EXPECT_EQ(qmoEvent::NewKind(), k + 1);
}

TEST(QmoEvent, DescriptorSetHelpers)
{
    SocketPair sp;
    plat_fd_set set;
    // The set is an uninitialised local and must be cleared before a descriptor is added or
    // tested.
    qmo_fds_zero(&set);
    EXPECT_EQ(qmo_fd_isset((SOCKET)sp.fd[0], &set), 0);
    qmo_fds_set((SOCKET)sp.fd[0], &set);
    EXPECT_NE(qmo_fd_isset((SOCKET)sp.fd[0], &set), 0);
    sp.put();
    struct timeval tv = {1, 0};
    // The set goes in with the one descriptor and comes back with one ready. The byte is already
    // there, so the 1 second is only an upper bound.
    EXPECT_EQ(qmo_select_fds(&set, nullptr, nullptr, &tv), 1);
}

TEST(QmoEvent, PipeHandleHolder)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    // The raw handles are closed through the holders' Close and nowhere else in this test, so no
    // CloseHandle follows.
    qmoPipeHandle in(r), out(w), none;
    EXPECT_FALSE(none.IsValid());
    none.Close(); /* nothing held: nothing closed */
    EXPECT_EQ(out.Write("abc", 3), 3);
    char buf[8];
    // The buffer has room for 8 bytes, but the read returns with the 3 that are there instead of
    // waiting for more.
    EXPECT_EQ(in.Read(buf, sizeof buf), 3);
    out.Close();
    EXPECT_FALSE(out.IsValid());
    EXPECT_EQ(in.Read(buf, sizeof buf), -1); /* the end reads as -1 */
    in.Close();
}

/* ---- The processor -------------------------------------------------------- */

struct Counter : qmoEventProcessor::Event {
    Counter(qmoEvent *ev, int32_t s, int32_t us) : Event(ev, s, us) {}
    ~Counter() override
    {
        // Tells the test about the deletion through its own bool, which must still exist when the
        // slot is destroyed.
        if (deleted)
            *deleted = true;
    }
    bool OnEvent() override
    {
        events++;
        return onEvent ? onEvent(*this) : true;
    }
    bool OnTimeout() override
    {
        timeouts++;
        return onTimeout ? onTimeout(*this) : true;
    }
    int events = 0, timeouts = 0;
    bool *deleted = nullptr;
    std::function<bool(Counter &)> onEvent, onTimeout;
};

TEST(QmoEventProcessor, TimersFireByTheirIntervals)
{
    qmoEventProcessor proc;
    Counter *fast = new Counter(nullptr, 0, 50000);
    // Over the 500 ms of the run, 50 ms fits 10 times and 120 ms 4 times (480 ms). The checks
    // allow one more or less for scheduling.
    Counter *slow = new Counter(nullptr, 0, 120000);
    proc.Add(fast);
    proc.Add(slow);
    proc.Add(fast); /* once only */
    EXPECT_EQ(proc.Size(), 2u);
    proc.Run(qmoTimeval(0, 500000), kSlice);
    EXPECT_NEAR(fast->timeouts, 10, 1);
    EXPECT_NEAR(slow->timeouts, 4, 1);
    EXPECT_EQ(fast->events, 0);
}

TEST(QmoEventProcessor, FiringEventCallsOnEventAndMovesItsDeadline)
{
    bool ready = false;
    qmoEventProcessor proc;
    // The 10 second interval is longer than the 5 second run, so a timeout cannot be mistaken for
    // the event.
    Counter *c = new Counter(new qmoEvent(new Flag(&ready)), 10, 0);
    proc.Add(c);
    qmoTimeval before = c->GetDeadline();
    ready = true;
    c->onEvent = [&](Counter &) { return false; }; /* ends Run */
    Clock::time_point t0 = Clock::now();
    proc.Run(qmoTimeval(5, 0), kSlice);
    EXPECT_LT(msSince(t0), 1000);
    EXPECT_EQ(c->events, 1);
    EXPECT_EQ(c->timeouts, 0);
    // Equality is allowed because little time may pass between adding the slot and its event; the
    // deadline must just not move back.
    EXPECT_TRUE(c->GetDeadline() > before || c->GetDeadline() == before);
}

TEST(QmoEventProcessor, FalseFromOnTimeoutEndsRun)
{
    qmoEventProcessor proc;
    Counter *c = new Counter(nullptr, 0, 20000);
    // The counter is stepped before the hook runs, so the calls see 1, 2 and 3. The third returns
    // false and ends the run after about 60 ms.
    c->onTimeout = [](Counter &me) { return me.timeouts < 3; };
    proc.Add(c);
    Clock::time_point t0 = Clock::now();
    proc.Run(qmoTimeval(5, 0), kSlice);
    EXPECT_EQ(c->timeouts, 3);
    EXPECT_LT(msSince(t0), 2000);
}

TEST(QmoEventProcessor, EventQueuedForRemovalIsDeletedAfterThePass)
{
    qmoEventProcessor proc;
    bool gone = false;
    Counter *once = new Counter(nullptr, 0, 30000);
    once->deleted = &gone;
    once->onTimeout = [&](Counter &me) {
        // Remove is called from inside the slot's own callback, so deleting at once would destroy
        // the object that is still running. The deletion waits until the pass is over, yet comes
        // before Run returns.
        proc.Remove(&me);
        EXPECT_FALSE(gone); /* still alive during its pass */
        return true;
    };
    Counter *keep = new Counter(nullptr, 0, 40000);
    proc.Add(once);
    proc.Add(keep);
    proc.Run(qmoTimeval(0, 300000), kSlice);
    EXPECT_TRUE(gone);
    EXPECT_EQ(proc.Size(), 1u);
    // 300 ms holds seven intervals of 40 ms. Five are enough to show that the other slot kept
    // running, with room for a slow machine.
    EXPECT_GE(keep->timeouts, 5);
}

TEST(QmoEventProcessor, DisabledEventsWaitForNothingUntilEnabled)
{
    qmoEventProcessor proc;
    // An event that is always ready together with a short interval: if disabling failed in either
    // respect, the 100 ms run would count something.
    Counter *c = new Counter(new qmoEvent(new qmoAlwaysEvent), 0, 20000);
    c->Disable();
    proc.Add(c);
    proc.Run(qmoTimeval(0, 100000), kSlice);
    EXPECT_EQ(c->events + c->timeouts, 0);
    c->Enable();
    c->onEvent = [](Counter &) { return false; };
    proc.Run(qmoTimeval(1, 0), kSlice);
    EXPECT_EQ(c->events, 1);
    c->SetInterval(3, 0);
    // SetInterval counts from now, so the deadline is about 3 seconds ahead. Comparing with 2
    // seconds leaves room for time spent in between.
    EXPECT_TRUE(c->GetDeadline() > qmoEventNow() + qmoTimeval(2, 0));
}

} // namespace
