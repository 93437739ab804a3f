/*
** Event waits woken by other threads: writers of pipes and sockets, toolkit
** event objects set elsewhere, and the processor's loop driven by a timer
** thread.
*/
#include "basictk/baselib/baselibsrc/qmoevent.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmosync.h"
#include "platform/platfile.h"
#include "platform/platwin32x.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(QmoEventThreads, WriterThreadsWakeWaitsOnPipesAndSockets)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    int sp[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp), 0);
    // Nothing in the loop resets this object, yet later rounds need it unset. The wait that
    // reports it has to consume the signal.
    qmoThrEvent te(false, false);
    qmoEvent pipe(new qmoANOPIPEEvent(r));
    qmoEvent sock(new qmoSelectEvent((SOCKET)sp[0], QMO_SELECT_READ));
    qmoEvent toolkit(new qmoEVENTEvent(te));
    qmoEvent::List list;
    list.push_back(&pipe);
    list.push_back(&sock);
    list.push_back(&toolkit);
    for (int round = 0; round < 9; round++) {
        // Nine rounds go three times through pipe, socket and toolkit event, so each source also
        // has to wake a wait after the others have fired.
        int which = round % 3;
        // The lambda holds references to locals of this round, so the thread is joined before the
        // round ends and before the flags are checked.
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            DWORD n;
            if (which == 0)
                WriteFile(w, "p", 1, &n, nullptr);
            else if (which == 1)
                EXPECT_EQ(write(sp[1], "s", 1), 1);
            else
                te.Set();
        });
        int fired = qmoEventProcessor::WaitForEvents(list, qmoTimeval(10, 0), qmoTimeval(0, 10000));
        writer.join();
        EXPECT_EQ(fired, 1);
        EXPECT_EQ(pipe.IsFired(), which == 0);
        EXPECT_EQ(sock.IsFired(), which == 1);
        EXPECT_EQ(toolkit.IsFired(), which == 2);
        char c;
        DWORD n;
        // Pipe and socket stay readable until the byte is taken. Left there, it would make the
        // next round count 2.
        if (which == 0) {
            ASSERT_TRUE(ReadFile(r, &c, 1, &n, nullptr));
        } else if (which == 1) {
            ASSERT_EQ(read(sp[0], &c, 1), 1);
        }
    }
    close(sp[0]);
    close(sp[1]);
    CloseHandle(r);
    CloseHandle(w);
}

TEST(QmoEventThreads, SinglePipeEventWakesPromptlyWithAnInfiniteLimit)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    qmoEvent ev(new qmoANOPIPEEvent(r));
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        DWORD n;
        WriteFile(w, "x", 1, &n, nullptr);
    });
    Clock::time_point t0 = Clock::now();
    // With no limit to fall back on, only the write made after 50 ms can end this wait. The 5
    // second check then catches a late wake-up.
    EXPECT_TRUE(ev.Wait(qmoTimeval(INT_MAX, 0)));
    writer.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    CloseHandle(r);
    CloseHandle(w);
}

/* A slot whose event is set by a timer thread; the slot ends the loop
** after a number of events. */
struct Ticked : qmoEventProcessor::Event {
    Ticked(qmoThrEvent &te) : Event(new qmoEvent(new qmoEVENTEvent(te)), 10, 0) {}
    // The first four events return true. The fifth makes 5 < 5 false, which ends Run.
    bool OnEvent() override { return ++events < 5; }
    bool OnTimeout() override
    {
        timeouts++;
        return true;
    }
    int events = 0, timeouts = 0;
};

TEST(QmoEventThreads, RunDispatchesEventsSetByATimerThread)
{
    qmoThrEvent te(false, false);
    qmoEventProcessor proc;
    Ticked *slot = new Ticked(te);
    proc.Add(slot);
    std::atomic<bool> stop{false};
    std::thread timer([&] {
        // The timer goes on until told to stop, as it cannot know when the fifth event was
        // dispatched. Five sets take about 50 ms, far below the slot's 10 second interval, so no
        // timeout is counted.
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            te.Set();
        }
    });
    Clock::time_point t0 = Clock::now();
    proc.Run(qmoTimeval(10, 0), qmoTimeval(0, 10000));
    // The timer uses te and stop by reference, so it has to be stopped and joined before these
    // locals go out of scope.
    stop = true;
    timer.join();
    EXPECT_EQ(slot->events, 5);
    EXPECT_EQ(slot->timeouts, 0);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
}

} // namespace
