/*
** Mutex, semaphore and event objects, their C entry points, and the
** once-initialisation under a race.
*/
#include "basictk/baselib/baselibsrc/qmosync.h"
#include "basictk/sandbox/qmosbmode.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/plathandle.h"
#include "platform/platkobj.h"

// Drives the locking objects from the test's own thread, from helper threads joined before their
// results are read, and from sixteen threads started together. The once cases depend on order:
// clean-up before set-up, then the racing set-ups, then the racing clean-ups, with shared counters
// showing what ran. A recording implementation writes a letter per call, so one string shows what
// a mutex passed on and when.
TEST(QmoSync, MutexResultsAcrossThreads)
{
    QmoErrorT err = E_OK;
    EXPECT_EQ(qmoMutex_New(0, &err), nullptr); /* type 0 makes no handle */
    EXPECT_EQ(err, E_ERROR);
    EXPECT_EQ(qmoMutex_Lock(nullptr), E_INVALID_ARG);

    qmoMutex *m = qmoMutex_New(1, &err);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(err, E_OK);
    EXPECT_EQ(qmoMutex_Lock(m), E_OK);
    EXPECT_EQ(qmoMutex_TryLock(m), E_OK); /* recursive for its owner */
    QmoErrorT other = E_OK, otherTimed = E_OK;
    std::thread([&] {
        other = qmoMutex_TryLock(m);
        otherTimed = m->TimedLock(qmoTimeval(0, 20000));
    }).join();
    EXPECT_EQ(other, E_ERROR); /* busy is 1, not a time-out */
    EXPECT_EQ(otherTimed, E_ERROR);
    // Lock and TryLock each added one hold, so exactly two unlocks succeed and the third is
    // refused.
    EXPECT_EQ(qmoMutex_Unlock(m), E_OK);
    EXPECT_EQ(qmoMutex_Unlock(m), E_OK);
    EXPECT_EQ(qmoMutex_Unlock(m), E_ERROR); /* not held any more */
    qmoMutex_Dispose(&m);
    EXPECT_EQ(m, nullptr);
    qmoMutex_Dispose(&m);
}

TEST(QmoSync, AbandonedMutexGivesOne)
{
    qmoMutex *m = qmoMutex_New(1, nullptr);
    std::thread([&] { EXPECT_EQ(m->Lock(), E_OK); }).join(); /* ends holding it */
    // The wait grants ownership even though it reports E_ERROR, so this call counts as one hold
    // and the next as a second: two unlocks are needed.
    EXPECT_EQ(m->TryLock(), E_ERROR);                        /* acquired, but abandoned */
    EXPECT_EQ(m->TryLock(), E_OK);                           /* now ours, recursively */
    EXPECT_EQ(m->Unlock(), E_OK);
    EXPECT_EQ(m->Unlock(), E_OK);
    qmoMutex_Dispose(&m);
}

TEST(QmoSync, AttachedMutexDuplicatesOrAdopts)
{
    HANDLE h = CreateMutexA(nullptr, FALSE, nullptr);
    // With 0 the mutex works on a duplicate handle, so disposing it leaves h open; with 1, below,
    // it takes h itself and closes it.
    qmoMutex *dup = qmoMutex_Init(h, 0, nullptr, nullptr);
    ASSERT_NE(dup, nullptr);
    EXPECT_NE((HANDLE)*dup, h);
    qmoMutex_Dispose(&dup);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0); /* ours still open */
    ReleaseMutex(h);
    qmoMutex *adopted = qmoMutex_Init(h, 1, nullptr, nullptr);
    EXPECT_EQ((HANDLE)*adopted, h);
    qmoMutex_Dispose(&adopted);
    EXPECT_FALSE(CloseHandle(h)); /* the mutex closed it */
}

TEST(QmoSync, SemaphoreAndEventCodes)
{
    QmoErrorT err = E_OK;
    qmoSemaphore *s = qmoSem_New(1, &err);
    ASSERT_NE(s, nullptr);
    // The count goes from 1 to 0, stays 0 at the failed timed wait, returns to 1 with the post and
    // ends at 0.
    EXPECT_EQ(qmoSem_TryWait(s), E_OK);
    EXPECT_EQ(qmoSem_TimedWait(s), E_ERROR);
    EXPECT_EQ(qmoSem_Post(s), E_OK);
    EXPECT_EQ(qmoSem_Wait(s), E_OK);
    // The value is -1 in both calls, so only err tells an unsupported query from a null semaphore.
    EXPECT_EQ(qmoSem_QueryValue(s, &err), -1);
    EXPECT_EQ(err, E_NOT_IMPLEMENTED);
    EXPECT_EQ(qmoSem_QueryValue(nullptr, &err), -1);
    EXPECT_EQ(err, E_INVALID_ARG);
    qmoSem_Dispose(&s);

    EXPECT_EQ(qmoThrEvent_New(nullptr, 0, 0), E_INVALID_ARG);
    qmoThrEvent *e = nullptr;
    ASSERT_EQ(qmoThrEvent_New(&e, 0, 0), E_OK);
    EXPECT_EQ(qmoThrEvent_Wait(e, 0), E_TIMEDOUT);
    qmoThrEvent_Set(e);
    EXPECT_EQ(qmoThrEvent_Wait(e, 0), E_OK);
    EXPECT_EQ(qmoThrEvent_Wait(e, 0), E_TIMEDOUT); /* auto-reset */
    EXPECT_EQ(qmoThrEvent_Wait(nullptr, 0), E_INVALID_ARG);
    qmoThrEvent_Set(nullptr);

    /* Each copy owns a handle of its own to the one event. */
    qmoThrEvent copy(true, false);
    copy = *e;
    EXPECT_NE((HANDLE)copy, (HANDLE)*e);
    // Signalled through one handle before the other is disposed: the event lives on through the
    // copy's handle, and the wait returns at once despite its long limit.
    copy.Set();
    qmoThrEvent_Dispose(&e);
    EXPECT_EQ(copy.Wait(qmoTimeval(INT_MAX, 0)), E_OK);
}

namespace {

std::atomic<int> g_setups{0}, g_cleanups{0};
qmoThrOnceRecord g_race; /* zero-initialised, as a module's static */

void setupOnce(void *)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); /* widen the race */
    g_setups++;
}

void cleanupOnce(void *) { g_cleanups++; }

// Adds 100 so that a run of this function in place of cleanupOnce cannot be mistaken for the
// single count expected.
void otherCleanup(void *) { g_cleanups += 100; }

} // namespace

TEST(QmoSync, OnceRecordRacedBySixteenThreads)
{
    int arg = 7;
    EXPECT_EQ(qmoThrSetupCleanupOnce(&g_race, &arg, nullptr), &arg); /* before set-up: nothing */
    EXPECT_EQ(g_cleanups, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; i++)
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            EXPECT_EQ(qmoThrSetupInitOnce(&g_race, &arg, setupOnce, cleanupOnce), &arg);
            EXPECT_EQ(g_setups, 1); /* nobody returns before the set-up ran */
        });
    go = true;
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(g_setups, 1);
    qmoThrSetupInitOnce(&g_race, &arg, setupOnce, otherCleanup); /* keeps the first clean-up */
    EXPECT_EQ(g_setups, 1);

    threads.clear();
    go = false;
    for (int i = 0; i < 16; i++)
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            EXPECT_EQ(qmoThrSetupCleanupOnce(&g_race, &arg, nullptr), &arg);
        });
    go = true;
    for (auto &t : threads)
        t.join();
    // Every thread passed null, so the count comes from the function stored at the first set-up:
    // 1, where otherCleanup would have given 100.
    EXPECT_EQ(g_cleanups, 1);
    qmoThrSetupCleanupOnce(&g_race, &arg, otherCleanup);
    EXPECT_EQ(g_cleanups, 1);
}

namespace {

/* Records what the mutex hands it, as the sandbox's implementation would. */
class RecordingImpl : public qmoMutex::Intf {
public:
    QmoErrorT Lock() override { return log += "L", E_OK; }
    // E_TIMEDOUT is not what a busy mutex gave above, so a caller that sees it got this result
    // unchanged.
    QmoErrorT TryLock() override { return log += "T", E_TIMEDOUT; }
    QmoErrorT TimedLock(const qmoTimeval &t) override { return log.append("M") += std::to_string(t.msec()), E_OK; }
    QmoErrorT Unlock() override { return log += "U", E_OK; }
    void Attach(HANDLE h) override { attached = h, log += "A"; }
    void Drop(int destroyed) override { log.append("D") += std::to_string(destroyed); }
    std::string log;
    HANDLE attached = nullptr;
};

} // namespace

TEST(QmoSync, AuxiliaryImplementationTakesEveryOperation)
{
    // Declared outside the mutex's block because its destructor still calls Drop on the current
    // implementation.
    RecordingImpl first, second;
    {
        qmoMutex m(1);
        m.UseAuxImpl(&first);
        EXPECT_EQ(first.attached, (HANDLE)m);
        EXPECT_EQ(m.Lock(), E_OK);
        EXPECT_EQ(m.TryLock(), E_TIMEDOUT); /* its result, whatever it is */
        EXPECT_EQ(qmoMutex_TimedLock(&m), E_OK);
        {
            qmoMutex::ScopeGuard guard(&m);
        }
        m.UseAuxImpl(&second);
        EXPECT_EQ(m.Unlock(), E_OK);
    }
    // Attach, Lock, TryLock and TimedLock give A, L, T and M0; the guard adds L and U; the switch
    // to second adds D0. Destroying m later gives second its D1.
    EXPECT_EQ(first.log, "ALTM0LUD0");
    EXPECT_EQ(second.log, "AUD1");

    qmoSemaphore s(0);
    {
        qmoSemaphore::ScopeGuard posted(nullptr);
    }
    EXPECT_EQ(s.Post(), E_OK);
    {
        qmoSemaphore::ScopeGuard guard(&s); /* takes the unit, gives it back */
        EXPECT_EQ(s.TryWait(), E_ERROR);
    }
    EXPECT_EQ(s.TryWait(), E_OK);
}

TEST(QmoSync, OnceRecordInSandboxModeTakesNoLock)
{
    static qmoThrOnceRecord record;
    int calls = 0;
    auto count = [](void *arg) { ++*(int *)arg; };
    qmoSbModeWord = QMO_SB_MODE_PLAYBACK;
    EXPECT_EQ(qmoSbGetMode(), (unsigned)QMO_SB_MODE_PLAYBACK);
    qmoThrSetupCleanupOnce(&record, &calls, count); /* not set up yet */
    qmoThrSetupInitOnce(&record, &calls, count, count);
    qmoThrSetupInitOnce(&record, &calls, count, count);
    // calls is 0 after the early clean-up, 1 after the first set-up and still 1 after the second,
    // then 2 after the first clean-up and still 2 after the repeat.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(record.initTail, nullptr); /* the queue was never entered */
    qmoThrSetupCleanupOnce(&record, &calls, nullptr);
    qmoThrSetupCleanupOnce(&record, &calls, nullptr);
    EXPECT_EQ(calls, 2);
    // The mode word is global, so it must be reset or later tests in this process would run in
    // playback mode.
    qmoSbModeWord = 0;
    EXPECT_EQ(qmoSbGetMode(), 0u);
}
