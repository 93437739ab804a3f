/*
** The thread library's mutex, conditions, semaphore and read-write lock.
**
** Every object here is inert while the threading switch (thrlib.h) is off:
** lock and unlock do nothing, try-lock and timed waits answer false, untimed
** waits return at once. Each mutex keeps one byte saying it is valid and has
** seen the switch on; turning the switch on sets it in every registered
** mutex, so the inline lock and unlock test only that byte. A mutex locked
** while the switch was off and unlocked after it came on stops the process:
** the switch must come on before any mutex is in use.
**
** Misuse (a non-recursive mutex locked twice by its owner, an unlock by a
** thread that does not hold it) stops the process through qmoAbort.
**
** While the OS-call sandbox is on, a condition's signal and a semaphore's
** post are soft synchronisation points ("CondSignal", "SemIncrement") and
** their waits value events ("WaitForLock", "SemDecrement"): a replay takes
** the recorded results and makes no wake-up of its own.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

class thrCThread;
class thrLocalObject;
class thrMutex;
class thrSemaphore;

/* The root of the library's objects; a cast the class does not answer
** stops the process. */
class VYR_EXPORT thrBaseObject {
public:
    virtual thrCThread *AsCThread();
    virtual thrLocalObject *AsLocalObject();
    virtual thrMutex *AsMutex();
    virtual thrSemaphore *AsSemaphore();
    virtual ~thrBaseObject() = default;
};

VYR_EXPORT void thrMisuseStop();

class VYR_EXPORT thrMutex : public thrBaseObject {
public:
    explicit thrMutex(int recursive = 0);
    ~thrMutex() override;
    thrMutex *AsMutex() override { return this; }

    /* Inline: while the switch is off each costs one byte test. */
    void Lock()
    {
        if (Active())
            LockSlow();
    }
    void Unlock()
    {
        if (Active())
            UnlockSlow();
    }
    bool TryLock() { return Active() && TryLockSlow(); }

    bool IsValid() const { return __atomic_load_n(&m_valid, __ATOMIC_RELAXED); }
    DWORD Owner() const { return __atomic_load_n(&m_owner, __ATOMIC_RELAXED); }
    int RecursionCount() const { return m_count; }
    /* For the holder only: a wait gives up and restores every hold. */
    void SetRecursionCount(int n) { m_count = n; }
    /* Releases one hold of the calling thread (thrReleaseThreadMutexes). */
    void ReleaseOneHold();

    /* Marks the mutex as seeing the switch on; thrEnableThreading does it for
    ** every registered mutex, a constructor for itself. */
    void Activate();

private:
    bool Active() const { return __atomic_load_n(&m_active, __ATOMIC_RELAXED); }
    void LockSlow();
    void UnlockSlow();
    bool TryLockSlow();

    void LockContended();
    bool TakeFree(); /* the lock word from free to held */
    bool HoldAgain();

    /* The lock word lives in the object, so a lock and the state it guards
    ** travel between threads' caches together: 0 free, 1 held, 2 held with
    ** a thread possibly asleep on it (the unlock then wakes one). */
    uint32_t m_word = 0;
    int32_t m_kind;
    int32_t m_count = 0; /* holds beyond the first; only the owner touches it */
    bool m_valid = false;
    bool m_active = false; /* valid and the switch seen on: the one byte the inline paths test */
    DWORD m_owner = 0;
    /* Made only while the sandbox is on: acquisitions then go through it, in
    ** the recorded order, and the lock word stays unused. */
    qmoThrMutex *m_sandboxed = nullptr;

    thrMutex(const thrMutex &) = delete;
    thrMutex &operator=(const thrMutex &) = delete;
};

/* Recursive guards of the toolkit's module statics. */
class VYR_EXPORT MT_LIBRARY_GUARD : public thrMutex {
public:
    MT_LIBRARY_GUARD() : thrMutex(1) {}
};

/* The per-object form: an object owns one and its operations take it. */
class VYR_EXPORT MT_CLASS_GUARD : public thrMutex {
public:
    MT_CLASS_GUARD() : thrMutex(1) {}
};

/* Scoped lock of one mutex (null or invalid: nothing). */
class thrMutexGuard {
public:
    explicit thrMutexGuard(thrMutex *m) : m_mutex(m)
    {
        if (m_mutex && m_mutex->IsValid())
            m_mutex->Lock();
    }
    ~thrMutexGuard()
    {
        if (m_mutex && m_mutex->IsValid())
            m_mutex->Unlock();
    }
    thrMutexGuard(const thrMutexGuard &) = delete;
    thrMutexGuard &operator=(const thrMutexGuard &) = delete;

private:
    thrMutex *m_mutex;
};

class VYR_EXPORT thrCondition : public thrMutex {
public:
    thrCondition();
    ~thrCondition() override;
    /* The wait predicate; the base answers whether the caller was woken. */
    virtual bool IsMet(bool woken) { return woken; }

    void Signal();
    void Broadcast();
    /* Both return with the mutex held (threading on): a caller that held it
    ** keeps its holds, one that did not holds it once. */
    void Wait();
    bool TimedWait(const qmoTimeval &limit);
    /* Read without the mutex: a snapshot. */
    int Waiters() const { return __atomic_load_n(&m_waiters, __ATOMIC_RELAXED); }

private:
    bool WaitLoop(DWORD ms);
    bool AwaitWake(uint32_t generation, DWORD ms);
    /* The wake-up: a signal leaves one wake (kept for the next waiter when
    ** none waits, as an auto-reset event would), a broadcast starts a new
    ** generation that wakes every waiter blocked before it, so no wake is
    ** lost to a waiter whose predicate stays unmet. Blocked waiters sleep on
    ** m_sequence, which every signal and broadcast moves on; the kernel is
    ** called only when a waiter is counted as blocked. */
    uint32_t m_sequence = 0;
    uint32_t m_generation = 0;
    uint64_t m_wakeCounts = 0; /* pending wakes and blocked waiters, changed together */
    int32_t m_waiters = 0;     /* changed under the condition's own mutex */
};

typedef bool (*thrCConditionFn)(thrCondition *condition, bool woken);

class VYR_EXPORT thrCCondition : public thrCondition {
public:
    thrCCondition();
    bool IsMet(bool woken) override { return m_pred ? m_pred(this, woken) : true; }
    void SetPredicate(thrCConditionFn pred) { m_pred = pred; }

private:
    thrCConditionFn m_pred;
};

class VYR_EXPORT thrSemaphore : public thrBaseObject {
public:
    thrSemaphore();
    ~thrSemaphore() override;
    thrSemaphore *AsSemaphore() override { return this; }

    void Post();
    bool TimedWait(const qmoTimeval &limit);
    void Wait();
    int GetWaiters() const;
    void SetWaiters(int n) { __atomic_store_n(&m_waiters, n, __ATOMIC_RELAXED); }

private:
    HANDLE m_semaphore;
    thrMutex m_mutex;
    int32_t m_waiters = 0;
};

class VYR_EXPORT thrRWLock : public thrCondition {
public:
    explicit thrRWLock(int writerPreference);
    ~thrRWLock() override;
    bool IsMet(bool woken) override;

    void ReadLock();
    void WriteLock();
    void ReadUnlock();
    void WriteUnlock();

    int32_t activeReaders = 0;
    bool writerActive = false;
    int32_t waitingReaders = 0;
    int32_t waitingWriters = 0;

private:
    enum Marker { NONE = 0, READ = 1, WRITE = 2 };
    Marker GetMarker();
    void SetMarker(Marker m);
    bool MayRead() const;
    bool MayWrite() const;
    int32_t m_writerPreference;
    DWORD m_markerSlot; /* the calling thread's marker */
};

/* Releases one hold of every thread-library mutex the thread owns. */
VYR_EXPORT void thrReleaseThreadMutexes(DWORD threadId);
VYR_EXPORT void thrReleaseCurrentThreadMutexes();
/* Activates every registered mutex (the switch has just come on). */
void thrMutexActivateAll();
/* Live mutexes in the registry (0 when it does not exist). */
VYR_EXPORT int thrMutexRegistrySize();

VYR_BEGIN_C
VYR_EXPORT thrMutex *thrMutex_New(void);
VYR_EXPORT thrMutex *thrMutex_NewRecursive(void);
VYR_EXPORT void thrMutex_Delete(thrMutex *mutex);
VYR_EXPORT void thrMutex_Lock(thrMutex *mutex);
VYR_EXPORT void thrMutex_Unlock(thrMutex *mutex);
VYR_EXPORT int thrMutex_TryLock(thrMutex *mutex);
VYR_EXPORT void thrLibraryGuard_Lock(void);
VYR_EXPORT void thrLibraryGuard_Unlock(void);
VYR_EXPORT thrCondition *thrCCondition_New(void);
VYR_EXPORT void thrCondition_Signal(thrCondition *condition);
VYR_EXPORT void thrCondition_Broadcast(thrCondition *condition);
VYR_EXPORT void thrCondition_Wait(thrCondition *condition);
VYR_EXPORT int thrCondition_TimedWait(thrCondition *condition, double seconds);
VYR_EXPORT thrSemaphore *thrSemaphore_New(void);
VYR_EXPORT void thrSemaphore_Delete(thrSemaphore *semaphore);
VYR_EXPORT void thrSemaphore_Post(thrSemaphore *semaphore);
VYR_EXPORT void thrSemaphore_Wait(thrSemaphore *semaphore);
VYR_EXPORT thrRWLock *thrRWLock_New(int writerPreference);
VYR_EXPORT void thrRWLock_ReadLock(thrRWLock *lock);
VYR_EXPORT void thrRWLock_WriteLock(thrRWLock *lock);
VYR_EXPORT void thrRWLock_ReadUnlock(thrRWLock *lock);
VYR_EXPORT void thrRWLock_WriteUnlock(thrRWLock *lock);
VYR_END_C
