/*
 * Checks two recursive locks, thread-local storage keys and the thread id against the real
 * platform calls beneath them. The typed tests run the same steps on both lock classes and use a
 * second thread to see from outside whether a lock is held. The remaining tests go mostly through
 * the C functions and follow ownership: which object deletes a section or frees an index, and what
 * is still usable after it is gone. Locks made by makeLock belong to the calling test, which
 * deletes them at its end.
 */
#include "basictk/rtlcore/qmothrmutex.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmomem.h"

namespace {

// Declared without a general body, so a type added to LockTypes needs its own specialization
// before the tests build.
template <class L> L *makeLock();
template <> qmoThrMutex *makeLock<qmoThrMutex>() { return new qmoThrMutex(); }
template <> qmoSpinLock *makeLock<qmoSpinLock>() { return new qmoSpinLock(4000u); }

// The locks are recursive, so a try by the owning thread succeeds and says nothing about whether
// the lock is free. The attempt therefore runs on a new thread, which also undoes a successful one
// because the thread that entered must be the one to leave.
template <class L> bool tryFromOtherThread(L &lock)
{
    bool got = false;
    std::thread t([&] {
        got = lock.TryLock();
        if (got)
            lock.Unlock();
    });
    // Joining first makes the write to got visible here and keeps the captured references alive
    // while the thread runs.
    t.join();
    return got;
}

/* Counts what the lock asks of it; gives real exclusion through a section. */
struct RecordingImpl : qmoLockIntf {
    CRITICAL_SECTION cs;
    int locks = 0, unlocks = 0, tries = 0, attaches = 0, dropsKeep = 0, dropsDestroy = 0;
    CRITICAL_SECTION *attachedTo = nullptr;
    RecordingImpl() { InitializeCriticalSection(&cs); }
    ~RecordingImpl() { DeleteCriticalSection(&cs); }
    void Lock() override { locks++, EnterCriticalSection(&cs); }
    void Unlock() override { unlocks++, LeaveCriticalSection(&cs); }
    bool TryLock() override { return tries++, TryEnterCriticalSection(&cs); }
    void OnAttach(CRITICAL_SECTION *s) override { attaches++, attachedTo = s; }
    // The flag separates a lock that is being destroyed from one that only changes to another
    // implementation.
    void OnDrop(bool destroyed) override { destroyed ? dropsDestroy++ : dropsKeep++; }
};

template <class L> class RecursiveLock : public ::testing::Test {
};
using LockTypes = ::testing::Types<qmoThrMutex, qmoSpinLock>;
TYPED_TEST_SUITE(RecursiveLock, LockTypes);

TYPED_TEST(RecursiveLock, ThreeLocksNeedThreeUnlocks)
{
    TypeParam *lock = makeLock<TypeParam>();
    ASSERT_FALSE(!*lock);
    lock->Lock();
    lock->Lock();
    EXPECT_TRUE(lock->TryLock()) << "the owner's try always succeeds";
    EXPECT_FALSE(tryFromOtherThread(*lock));
    lock->Unlock();
    lock->Unlock();
    // Two of the three holds are released, so the depth is 1 and the other thread is still
    // refused; the next Unlock brings it to 0.
    EXPECT_FALSE(tryFromOtherThread(*lock));
    lock->Unlock();
    EXPECT_TRUE(tryFromOtherThread(*lock));
    delete lock;
}

TYPED_TEST(RecursiveLock, AuxiliaryImplementationIsEnteredOnceAndToldOfAttachAndDrop)
{
    TypeParam *lock = makeLock<TypeParam>();
    // Both recorders must outlive the lock, because deleting it still calls OnDrop on the attached
    // one.
    RecordingImpl first, second;
    lock->UseAuxImpl(&first);
    EXPECT_EQ(first.attaches, 1);
    EXPECT_EQ(first.attachedTo, (CRITICAL_SECTION *)*lock);
    for (int i = 0; i < 3; i++)
        lock->Lock();
    for (int i = 0; i < 3; i++)
        lock->Unlock();
    // Nesting is counted by the lock itself: of three Lock and three Unlock calls, one of each
    // reaches the implementation.
    EXPECT_EQ(first.locks, 1);
    EXPECT_EQ(first.unlocks, 1);
    EXPECT_FALSE(TryEnterCriticalSection(*lock) == FALSE) << "the own section was never entered";
    LeaveCriticalSection(*lock);

    lock->UseAuxImpl(&second);
    EXPECT_EQ(first.dropsKeep, 1);
    EXPECT_TRUE(lock->TryLock());
    // Read before the other thread's attempt, which may add to the count.
    EXPECT_EQ(second.tries, 1);
    EXPECT_FALSE(tryFromOtherThread(*lock)) << "exclusion now comes from the auxiliary";
    lock->Unlock();
    delete lock;
    EXPECT_EQ(second.dropsDestroy, 1);
    EXPECT_EQ(first.dropsDestroy, 0);
}

TYPED_TEST(RecursiveLock, GivesMutualExclusionUnderContention)
{
    TypeParam *lock = makeLock<TypeParam>();
    // A plain long, so that a broken lock shows up as lost increments: 4 threads times 20000
    // rounds must give exactly 80000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                lock->Lock();
                lock->Lock(); /* nested, as callers re-enter */
                counter++;
                lock->Unlock();
                lock->Unlock();
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
    delete lock;
}

TEST(ThrMutex, WrappedSectionItDoesNotOwnOutlivesIt)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    {
        // A release function is passed, yet without ownership it must not be applied: this section
        // lives on the stack.
        qmoThrMutex m(&cs, false, qmoSysFree, nullptr);
        EXPECT_FALSE(m.DoesOwnHandle());
        m.Lock();
        m.Unlock();
    }
    EnterCriticalSection(&cs); /* still a working section */
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);

    /* Granting ownership makes the mutex delete and release it. */
    CRITICAL_SECTION *owned = (CRITICAL_SECTION *)qmoSysAlloc(sizeof(CRITICAL_SECTION));
    InitializeCriticalSection(owned);
    qmoThrMutex *m = new qmoThrMutex(owned, false, nullptr, nullptr);
    m->GrantHandleOwnership(true);
    EXPECT_TRUE(m->DoesOwnHandle());
    delete m; /* no release function was kept: the section is deleted, not freed */
    // The memory stays with the test, since the mutex had no function to release it with.
    qmoSysFree(owned);
}

TEST(ThrMutexC, CreateUseAndDispose)
{
    // Starts at a value other than E_OK, so the check below proves that the call wrote it.
    QmoErrorT st = 99;
    qmoThrMutex *m = qmoThrMtx_New(&st);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(st, E_OK);
    qmoThrMtx_Lock(m);
    EXPECT_EQ(qmoThrMtx_TryLock(m), 1);
    qmoThrMtx_Unlock(m);
    qmoThrMtx_Unlock(m);
    // Takes the pointer's address in order to null it, which makes the repeated call below a
    // harmless 0.
    EXPECT_NE(qmoThrMtx_Dispose(&m), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(qmoThrMtx_Dispose(&m), 0);
    EXPECT_EQ(qmoThrMtx_Dispose(nullptr), 0);

    qmoThrMtx_Lock(nullptr); /* null mutexes are ignored */
    qmoThrMtx_Unlock(nullptr);
    EXPECT_EQ(qmoThrMtx_TryLock(nullptr), 0);

    m = qmoThrMtx_Init(nullptr, 0, nullptr, nullptr);
    ASSERT_NE(m, nullptr) << "a null section makes the mutex create one";
    EXPECT_TRUE(m->DoesOwnHandle());
    qmoThrMtx_Dispose(&m);
}

TEST(SpinLockC, CreateUseAndDispose)
{
    QmoErrorT st = 7;
    qmoSpinLock *s = qmoSpin_New(100, &st);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(st, E_OK);
    EXPECT_TRUE((bool)*s);
    qmoSpin_Lock(s);
    EXPECT_EQ(qmoSpin_TryLock(s), 1);
    qmoSpin_Unlock(s);
    qmoSpin_Unlock(s);
    EXPECT_NE(qmoSpin_Dispose(&s), 0);
    EXPECT_EQ(s, nullptr);

    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    s = qmoSpin_Init(&cs, 0, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    qmoSpin_Dispose(&s);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
    EXPECT_EQ(qmoSpin_TryLock(nullptr), 0);
}

TEST(TlsKey, InitWithNoIndexAllocatesAndOwns)
{
    QmoErrorT st = 5;
    // The missing index makes the key allocate one and own it, although the ownership argument is
    // 0.
    qmoTlsKey *k = qmoTlsKey_Init(TLS_OUT_OF_INDEXES, 0, &st);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(st, E_OK);
    EXPECT_TRUE(k->DoesOwnKey());
    // Copied now, because the key object is gone when the index is tested at the end.
    DWORD idx = *k;
    int v;
    EXPECT_EQ(qmoTlsKey_SetUserPtr(k, &v), E_OK);
    EXPECT_EQ(qmoTlsKey_GetUserPtr(k), &v);
    // Values are kept per thread, so the pointer stored by the main thread reads as null here.
    std::thread([&] { EXPECT_EQ(qmoTlsKey_GetUserPtr(k), nullptr); }).join();
    EXPECT_NE(qmoTlsKey_Dispose(&k), 0);
    EXPECT_EQ(k, nullptr);
    EXPECT_FALSE(TlsSetValue(idx, &v)) << "an owned index is freed with its key";
}

TEST(TlsKey, NonOwningKeyLeavesItsIndexAllocated)
{
    DWORD idx = TlsAlloc();
    ASSERT_NE(idx, TLS_OUT_OF_INDEXES);
    qmoTlsKey *k = qmoTlsKey_Init(idx, 0, nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_FALSE(k->DoesOwnKey());
    qmoTlsKey_Dispose(&k);
    int v;
    EXPECT_TRUE(TlsSetValue(idx, &v));
    EXPECT_EQ(TlsGetValue(idx), &v);
    TlsFree(idx);

    EXPECT_EQ(qmoTlsKey_SetUserPtr(nullptr, &v), E_INVALID_ARG);
    EXPECT_EQ(qmoTlsKey_GetUserPtr(nullptr), nullptr);
    EXPECT_EQ(qmoTlsKey::MapRC(), E_ERROR);
    EXPECT_EQ(qmoTlsKey::MapRC(2), E_ERROR);
}

TEST(TlsKey, NoIndexLeftGivesNullAndError)
{
    std::vector<DWORD> taken;
    for (;;) {
        DWORD i = TlsAlloc();
        if (i == TLS_OUT_OF_INDEXES)
            break;
        taken.push_back(i);
        // Bounds the loop on a platform that would hand out indexes without end.
        ASSERT_LT(taken.size(), 100000u);
    }
    QmoErrorT st = 43; /* keys report E_ERROR whatever the word held */
    EXPECT_EQ(qmoTlsKey_New(&st), nullptr);
    EXPECT_EQ(st, E_ERROR);
    // Set back so that the second failure has to write E_ERROR itself.
    st = E_OK;
    EXPECT_EQ(qmoTlsKey_Init(TLS_OUT_OF_INDEXES, 1, &st), nullptr);
    EXPECT_EQ(st, E_ERROR);
    // The indexes are returned before the last step, which shows that a key can be made again once
    // one is free.
    for (DWORD i : taken)
        TlsFree(i);
    qmoTlsKey *k = qmoTlsKey_New(&st);
    EXPECT_NE(k, nullptr);
    qmoTlsKey_Dispose(&k);
}

TEST(ThreadId, IsTheKernelThreadId) { EXPECT_EQ(qmoThrGetCurThreadID(), (DWORD)syscall(SYS_gettid)); }

} // namespace
