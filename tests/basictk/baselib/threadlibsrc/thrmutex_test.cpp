/*
** The thread library's locks with the threading switch off (inert) and on.
** The switch stays on once turned on, so every case that needs it runs in a
** fresh process of its own.
*/
#include "basictk/baselib/threadlibsrc/thrmutex.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/rtlcore/qmohooks.h"

namespace {

/* Stops are shown on stderr with the exit code 3, for the death tests. */
int stopHook(const char *message, const char *, int)
{
    fprintf(stderr, "%s\n", message);
    // Ends the whole process from whichever thread the stop occurs on; the case that unlocks from
    // a second thread relies on this.
    _exit(3);
}

// Meant for the child processes only: the switch cannot be turned back, and ThrMutexOff needs it
// off in the main process. The hook is in place before the body can misuse a lock.
void enterThreading()
{
    qmoBaseSetup();
    qmoSetAbortHook(stopHook);
    thrEnableThreading();
}

/* Runs body in a fresh process with the switch on. */
void withThreading(void (*body)())
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed EXPECT in the child is not seen by the parent, so it is turned into the exit code 1
    // here. The body is a plain function pointer and therefore cannot capture; what it needs from
    // outside must be static.
    EXPECT_EXIT(
        {
            enterThreading();
            body();
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The counterpart for bodies that must not return: one that does return exits with 0, which fails
// the match with 3. The message is matched as a pattern against stderr.
void stopsWith(void (*body)(), const char *message)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            enterThreading();
            body();
            _exit(0);
        },
        ::testing::ExitedWithCode(3), message);
}

/* A counter of the lock read under its mutex. */
int waiting(thrRWLock &lock, int32_t *counter)
{
    // Lock is the mutex that guards the counters, not a read or write hold. The counter comes in
    // as a pointer so that it is read while this mutex is held; passed by value it would be read
    // before.
    lock.Lock();
    int n = *counter;
    lock.Unlock();
    return n;
}

// One message covers the three kinds of misuse tested below: a second lock, an unlock of a free
// mutex and an unlock by another thread.
const char *misuse = "Thread can't lock non-recursive mutex twice or unlock non-locked mutex";

} // namespace

TEST(ThrMutexOff, InertWhileSwitchIsOff)
{
    // A precondition of the whole test: with the switch on, the second Lock of this non-recursive
    // mutex would stop the process.
    ASSERT_FALSE(thrIsThreadingEnabled());
    thrMutex m(0);
    for (int i = 0; i < 1000; i++)
        m.Lock();
    for (int i = 0; i < 1000; i++)
        m.Unlock();
    m.Unlock(); /* not held: still nothing */
    // The mutex is free, yet TryLock answers false and no owner is recorded: with the switch off
    // nothing is ever taken.
    EXPECT_FALSE(m.TryLock());
    EXPECT_EQ(m.Owner(), 0u);

    thrCCondition c;
    auto start = std::chrono::steady_clock::now();
    // Asks for ten seconds but must return at once, as must the Wait below, which nobody will
    // signal. The bound of five seconds lies well under the ten asked for.
    EXPECT_FALSE(c.TimedWait(qmoTimeval(10, 0)));
    c.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    thrSemaphore s;
    s.Post();
    // Even after a Post the answer is false, and without the ten seconds passing.
    EXPECT_FALSE(s.TimedWait(qmoTimeval(10, 0)));
    EXPECT_EQ(s.GetWaiters(), 0);
    EXPECT_FALSE(thrIsMultiThreaded());
    EXPECT_EQ(thrGetMainThreadID(), 1u);
    EXPECT_TRUE(thrIsInMainThread());
}

TEST(ThrMutexOff, RegistryFollowsLiveMutexes)
{
    // Measured and not assumed to be 0, since other mutexes of the process may be alive. Inside
    // the block there are two more, the one declared and the one within the guard.
    int before = thrMutexRegistrySize();
    {
        thrMutex a(0);
        MT_LIBRARY_GUARD g;
        EXPECT_EQ(thrMutexRegistrySize(), before + 2);
    }
    EXPECT_EQ(thrMutexRegistrySize(), before);
    EXPECT_EQ(thrMutex_TryLock(thrMutex_New()) + 0, 0);
}

TEST(ThrMutexOn, RecursionAndExclusion)
{
    withThreading([] {
        thrMutex r(1);
        r.Lock();
        r.Lock();
        EXPECT_TRUE(r.TryLock());
        // Three holds give a count of 2: the count is of the holds beyond the first. So two
        // unlocks leave the thread as owner and the third frees the mutex.
        EXPECT_EQ(r.RecursionCount(), 2);
        bool otherGot = true;
        // Tried on another thread, because the owner itself would succeed. The join comes before
        // otherGot is read, and its start value of true means that only a real refusal makes it
        // false.
        std::thread([&] { otherGot = r.TryLock(); }).join();
        EXPECT_FALSE(otherGot);
        r.Unlock();
        r.Unlock();
        EXPECT_EQ(r.Owner(), GetCurrentThreadId());
        r.Unlock();
        EXPECT_EQ(r.Owner(), 0u);

        /* Many threads counting under one mutex. */
        thrMutex m(0);
        // A plain int on purpose: only the mutex protects it, so a gap in the exclusion can show
        // as a total below 4 × 10000.
        int counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; t++)
            threads.emplace_back([&] {
                for (int i = 0; i < 10000; i++) {
                    m.Lock();
                    counter++;
                    m.Unlock();
                }
            });
        for (auto &t : threads)
            t.join();
        EXPECT_EQ(counter, 40000);

        /* One hold of each of a thread's mutexes is released for it. */
        r.Lock();
        // r is held twice and m once. The first release frees m and leaves r with one hold; the
        // second frees r.
        r.Lock();
        m.Lock();
        thrReleaseCurrentThreadMutexes();
        EXPECT_EQ(m.Owner(), 0u);
        EXPECT_EQ(r.Owner(), GetCurrentThreadId());
        thrReleaseCurrentThreadMutexes();
        EXPECT_EQ(r.Owner(), 0u);
    });
}

TEST(ThrMutexOn, MisuseStops)
{
    stopsWith(
        [] {
            thrMutex m(0);
            m.Lock();
            // The same thread locks a non-recursive mutex again; this has to stop with a message
            // instead of waiting for itself.
            m.Lock();
        },
        misuse);
    stopsWith(
        [] {
            thrMutex m(0);
            m.Unlock();
        },
        misuse);
    stopsWith(
        [] {
            thrMutex m(0);
            m.Lock();
            // The mutex is held, but by the first thread. The stop happens on the second one and
            // ends the process, so the join does not return.
            std::thread([&] { m.Unlock(); }).join();
        },
        misuse);
    stopsWith(
        [] {
            thrSemaphore s;
            s.AsMutex();
        },
        "Illegal casting from thrBaseObject to thrMutex");
}

TEST(ThrMutexOn, ConditionsWaitAndTimeOut)
{
    withThreading([] {
        thrCondition c;
        auto start = std::chrono::steady_clock::now();
        // Entered without the mutex, and it comes back holding it even on a timeout. The check
        // below asks for 40 of the 50 ms, to allow for clock rounding.
        EXPECT_FALSE(c.TimedWait(qmoTimeval(0, 50000)));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
        c.Unlock(); /* returned with the mutex held */

        thrCCondition none; /* no predicate: met before waiting */
        none.SetPredicate(nullptr);
        none.Wait();
        none.Unlock();

        std::atomic<bool> ready{false};
        std::thread waker([&] {
            // Holds the signal back until the main thread is counted as a waiter, so that the wait
            // is really ended by a wake.
            while (c.Waiters() == 0 && !ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            c.Lock();
            // Set under the mutex, under which the main thread also tests it. Otherwise the signal
            // could fall between that test and the wait, and be lost.
            ready = true;
            c.Unlock();
            c.Signal();
        });
        c.Lock();
        while (!ready)
            EXPECT_TRUE(c.TimedWait(qmoTimeval(INT_MAX, 0)));
        c.Unlock();
        waker.join();
    });
}

TEST(ThrMutexOn, Semaphores)
{
    withThreading([] {
        thrSemaphore s;
        EXPECT_FALSE(s.TimedWait(qmoTimeval(0, 0))); /* zero seconds, count 0 */
        s.Post();
        // The Post came before the wait and was counted, so even a wait of zero seconds succeeds.
        EXPECT_TRUE(s.TimedWait(qmoTimeval(0, 0)));
        std::thread poster([&] {
            // Posts only once the main thread is waiting, so this case tests the wake-up and not a
            // count left in advance.
            while (s.GetWaiters() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            s.Post();
        });
        EXPECT_TRUE(s.TimedWait(qmoTimeval(INT_MAX, 0))); /* without limit */
        poster.join();
        EXPECT_EQ(s.GetWaiters(), 0);
    });
}

TEST(ThrMutexOn, ReadWriteLocks)
{
    // Static because the body below cannot capture. The fresh child runs this loop from its start,
    // so the value is set again there before the body reads it.
    static int preference;
    for (int p : {0, 1}) {
        preference = p;
        withThreading([] {
            thrRWLock lock(preference);
            lock.ReadLock();
            lock.ReadLock(); /* readers share */
            EXPECT_EQ(lock.activeReaders, 2);
            std::atomic<bool> wrote{false};
            std::thread writer([&] {
                lock.WriteLock();
                wrote = true;
                lock.WriteUnlock();
            });
            // Without this wait the check below could pass merely because the writer had not
            // started yet. Once it is counted as waiting, only the two readers keep it out.
            while (waiting(lock, &lock.waitingWriters) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_FALSE(wrote);
            if (preference) { /* a waiting writer holds new readers back */
                std::atomic<bool> read{false};
                // Needs a thread of its own, since with this preference the call blocks while the
                // writer waits, although only readers hold the lock.
                std::thread reader([&] {
                    lock.ReadLock();
                    read = true;
                    lock.ReadUnlock();
                });
                while (waiting(lock, &lock.waitingReaders) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                EXPECT_FALSE(read);
                // Both read holds must go before the writer can enter; the writer's unlock in turn
                // lets the held-back reader through, so the join ends.
                lock.ReadUnlock();
                lock.ReadUnlock();
                reader.join();
                EXPECT_TRUE(read);
            } else {
                lock.ReadUnlock();
                lock.ReadUnlock();
            }
            writer.join();
            EXPECT_TRUE(wrote);
            EXPECT_FALSE(lock.writerActive);
            EXPECT_EQ(lock.activeReaders, 0);
        });
    }
}
