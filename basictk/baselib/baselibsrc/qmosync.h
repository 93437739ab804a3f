/*
** Mutex, semaphore and event objects over kernel handles, with flat C
** entry points, and the once-initialisation of module set-ups.
**
** A mutex or semaphore may hand every operation to an auxiliary
** implementation (the sandbox's, to record and replay lock traffic).
** Results are E_OK when the wait or release succeeded and E_ERROR for
** every other outcome (time-out, abandoned, failure); an event's wait
** gives E_TIMEDOUT instead. A time value whose seconds are INT_MAX waits
** without limit.
**
** Once records are zero-initialised statics of the calling module; the
** set-up runs exactly once per record and the clean-up at most once, for
** any number of racing threads. Waiters queue in a list lock and sleep on
** an event made only when they must wait.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

typedef int MutexTypeT;
/* Accepted for the owner's signature; never called. */
typedef void (*qmoSyncReleaseFn)(HANDLE handle);

class VYR_EXPORT qmoMutex {
public:
    /* The auxiliary implementation's slots, in this order. */
    class Intf {
    public:
        virtual QmoErrorT Lock() = 0;
        virtual QmoErrorT TryLock() = 0;
        virtual QmoErrorT TimedLock(const qmoTimeval &time) = 0;
        virtual QmoErrorT Unlock() = 0;
        virtual void Attach(HANDLE mutex) = 0;
        /* 1: the mutex is destroyed; 0: another implementation replaces it. */
        virtual void Drop(int destroyed) = 0;

    protected:
        ~Intf() = default;
    };

    class ScopeGuard {
    public:
        explicit ScopeGuard(qmoMutex *m);
        ~ScopeGuard();
        ScopeGuard &operator=(const ScopeGuard &o)
        {
            m_mutex = o.m_mutex;
            return *this;
        }

    private:
        qmoMutex *m_mutex;
    };

    /* Type 0: an invalid mutex (no handle); others: a new unowned one. The
    ** error argument is not written. */
    explicit qmoMutex(MutexTypeT type, QmoErrorT *error = nullptr);
    /* Null handle: a new mutex. adopt: the handle is taken over; else it is
    ** duplicated (failure leaves the mutex invalid). */
    qmoMutex(HANDLE handle, bool adopt, qmoSyncReleaseFn release = nullptr, QmoErrorT *error = nullptr);
    ~qmoMutex();

    QmoErrorT Lock();
    QmoErrorT TryLock();
    QmoErrorT TimedLock(const qmoTimeval &time);
    QmoErrorT Unlock();
    static QmoErrorT MapRC(DWORD) { return E_ERROR; }
    static QmoErrorT MapRC(BOOL) { return E_ERROR; }
    void UseAuxImpl(Intf *impl);

    operator HANDLE() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    bool operator!() const { return m_handle == nullptr; }

    static void *operator new(size_t size);
    static void operator delete(void *p);

private:
    qmoMutex(const qmoMutex &) {}
    qmoMutex &operator=(const qmoMutex &) { return *this; }
    bool operator==(const qmoMutex &) const { return false; }

    HANDLE m_handle = nullptr;
    Intf *m_aux = nullptr;
};

class VYR_EXPORT qmoSemaphore {
public:
    class Intf {
    public:
        virtual QmoErrorT Wait() = 0;
        virtual QmoErrorT TryWait() = 0;
        virtual QmoErrorT TimedWait(const qmoTimeval &time) = 0;
        virtual QmoErrorT Post() = 0;

    protected:
        ~Intf() = default;
    };

    class ScopeGuard {
    public:
        explicit ScopeGuard(qmoSemaphore *s);
        ~ScopeGuard();
        ScopeGuard &operator=(const ScopeGuard &o)
        {
            m_sem = o.m_sem;
            return *this;
        }

    private:
        qmoSemaphore *m_sem;
    };

    /* Maximum count 2147483647. */
    explicit qmoSemaphore(unsigned initialCount);
    qmoSemaphore(HANDLE handle, bool adopt, qmoSyncReleaseFn release = nullptr);
    ~qmoSemaphore();

    QmoErrorT Wait();
    QmoErrorT TryWait();
    QmoErrorT TimedWait(const qmoTimeval &time);
    QmoErrorT Post();
    /* No count is computed: E_NOT_IMPLEMENTED, value untouched. */
    QmoErrorT QueryValue(unsigned *value) const;

    operator HANDLE() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    bool operator!() const { return m_handle == nullptr; }

    static void *operator new(size_t size);
    static void operator delete(void *p);

private:
    qmoSemaphore(const qmoSemaphore &) {}
    qmoSemaphore &operator=(const qmoSemaphore &) { return *this; }
    bool operator==(const qmoSemaphore &) const { return false; }

    HANDLE m_handle = nullptr;
    Intf *m_aux = nullptr;
};

class VYR_EXPORT qmoThrEvent {
public:
    qmoThrEvent(bool manualReset, bool initialState);
    /* Each object owns its own handle to the one event: copies duplicate. */
    qmoThrEvent(const qmoThrEvent &o);
    qmoThrEvent &operator=(const qmoThrEvent &o);
    ~qmoThrEvent();

    void Set();
    void Reset();
    /* E_OK when signalled, E_TIMEDOUT otherwise. */
    QmoErrorT Wait(const qmoTimeval &time);

    operator HANDLE() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    bool operator!() const { return m_handle == nullptr; }

    static void *operator new(size_t size);
    static void operator delete(void *p);

private:
    HANDLE m_handle = nullptr;
};

/* A once record: a zero-initialised static of the calling module. */
struct qmoThrOnceRecord {
    int32_t initialised;
    void *initTail;
    int32_t cleanedUp;
    void *cleanTail;
    void (*cleanup)(void *arg);
};
typedef void (*qmoThrOnceFn)(void *arg);

VYR_BEGIN_C

VYR_EXPORT qmoMutex *qmoMutex_New(MutexTypeT type, QmoErrorT *error);
VYR_EXPORT qmoMutex *qmoMutex_Init(HANDLE handle, int adopt, qmoSyncReleaseFn release, QmoErrorT *error);
VYR_EXPORT void qmoMutex_Dispose(qmoMutex **mutex);
VYR_EXPORT QmoErrorT qmoMutex_Lock(qmoMutex *mutex);
VYR_EXPORT QmoErrorT qmoMutex_TryLock(qmoMutex *mutex);
VYR_EXPORT QmoErrorT qmoMutex_TimedLock(qmoMutex *mutex);
VYR_EXPORT QmoErrorT qmoMutex_Unlock(qmoMutex *mutex);

VYR_EXPORT qmoSemaphore *qmoSem_New(unsigned initialCount, QmoErrorT *error);
VYR_EXPORT qmoSemaphore *qmoSem_Init(HANDLE handle, int adopt, qmoSyncReleaseFn release, QmoErrorT *error);
VYR_EXPORT void qmoSem_Dispose(qmoSemaphore **sem);
VYR_EXPORT QmoErrorT qmoSem_Wait(qmoSemaphore *sem);
VYR_EXPORT QmoErrorT qmoSem_TryWait(qmoSemaphore *sem);
VYR_EXPORT QmoErrorT qmoSem_TimedWait(qmoSemaphore *sem);
VYR_EXPORT QmoErrorT qmoSem_Post(qmoSemaphore *sem);
/* -1: no value is computed; the error is E_NOT_IMPLEMENTED, or
** E_INVALID_ARG for a null semaphore. */
VYR_EXPORT int qmoSem_QueryValue(qmoSemaphore *sem, QmoErrorT *error);

VYR_EXPORT QmoErrorT qmoThrEvent_New(qmoThrEvent **event, int manualReset, int initialState);
VYR_EXPORT void qmoThrEvent_Dispose(qmoThrEvent **event);
VYR_EXPORT void qmoThrEvent_Set(qmoThrEvent *event);
VYR_EXPORT void qmoThrEvent_Reset(qmoThrEvent *event);
VYR_EXPORT QmoErrorT qmoThrEvent_Wait(qmoThrEvent *event, int milliseconds);

/* Runs setup(arg) once per record and keeps cleanup; returns arg. */
VYR_EXPORT void *qmoThrSetupInitOnce(qmoThrOnceRecord *record, void *arg, qmoThrOnceFn setup, qmoThrOnceFn cleanup);
/* Once the record is set up and not yet cleaned up: runs fn(arg), or the
** kept clean-up when fn is null; returns arg. */
VYR_EXPORT void *qmoThrSetupCleanupOnce(qmoThrOnceRecord *record, void *arg, qmoThrOnceFn fn);

VYR_END_C
