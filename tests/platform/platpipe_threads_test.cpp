/*
** Waits over pipes and sync objects woken by other threads: the wait must
** sleep on every descriptor and on changes of the sync objects at once.
*/
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "platform/platfile.h"
#include "platform/platkobj.h"
#include "platform/platwin32x.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(PlatPipeThreads, WriterThreadWakesAWaitOverPipeAndEvent)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE set[2] = {ev, r};
    std::thread writer([&] {
        // The delay gives the main thread time to fall asleep in the wait. Should the byte arrive
        // first, the wait finds the pipe readable and the result is the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        DWORD n;
        WriteFile(w, "z", 1, &n, nullptr);
    });
    EXPECT_EQ(WaitForMultipleObjects(2, set, FALSE, 10000), WAIT_OBJECT_0 + 1);
    writer.join();
    char c;
    DWORD n;
    ASSERT_TRUE(ReadFile(r, &c, 1, &n, nullptr));
    CloseHandle(ev);
    CloseHandle(r);
    CloseHandle(w);
}

TEST(PlatPipeThreads, EventSetByAnotherThreadWakesAWaitHoldingAPipe)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE sem = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    HANDLE set[3] = {r, ev, sem};
    // Even rounds set the event (index 1), odd ones release the semaphore (index 2). The wait
    // consumes either one, by auto-reset or by taking the count back to 0, so the next round
    // starts with nothing ready.
    for (int round = 0; round < 20; round++) {
        bool useEvent = round % 2 == 0;
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (useEvent)
                SetEvent(ev);
            else
                ReleaseSemaphore(sem, 1, nullptr);
        });
        Clock::time_point t0 = Clock::now();
        DWORD rc = WaitForMultipleObjects(3, set, FALSE, 10000);
        // Joined before the round ends, since the thread refers to this round's useEvent and
        // destroying a joinable thread ends the program.
        setter.join();
        EXPECT_EQ(rc, WAIT_OBJECT_0 + (useEvent ? 1 : 2));
        // A correct index is not enough: a wake-up noticed late, near the limit of 10 s, must fail
        // too.
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    }
    CloseHandle(sem);
    CloseHandle(ev);
    CloseHandle(r);
    CloseHandle(w);
}

} // namespace
