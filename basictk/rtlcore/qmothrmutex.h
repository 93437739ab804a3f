/*
** The toolkit's recursive locks and TLS keys.
**
** qmoThrMutex and qmoSpinLock wrap a critical section and keep their own
** owner and hold count, so a thread may lock again any number of times and
** the section is entered once. Either may hand the real exclusion to an
** auxiliary implementation (the OS-call sandbox serialises the threads it
** records or replays this way); the lock keeps the bookkeeping around it.
** qmoTlsKey wraps a TLS index. All three live on the private heap.
**
** The flat C functions report through an optional status out-argument.
*/
#pragma once

#include <atomic>
#include <cstddef>

#include "basictk/rtlcore/qmoerr.h"
#include "platform/platsync.h"
#include "platform/vyrexport.h"

/* Called with a critical section after it is deleted; qmoSysFree for the
** sections the locks create themselves. */
typedef int (*qmoCsReleaseFn)(void *section);

/* What an auxiliary implementation must provide; it gives the mutual
** exclusion itself. */
class VYR_EXPORT qmoLockIntf {
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool TryLock() = 0;
    virtual void OnAttach(CRITICAL_SECTION *section) = 0;
    virtual void OnDrop(bool lockIsDestroyed) = 0;

protected:
    ~qmoLockIntf() = default;
};

/* The state and locking rules the two lock classes share. */
class VYR_EXPORT qmoCsLockBase {
public:
    typedef qmoLockIntf Intf;

    void Lock();
    void Unlock();
    bool TryLock();
    void UseAuxImpl(Intf *impl);
    void GrantHandleOwnership(bool own) { m_ownsHandle = own; }
    bool DoesOwnHandle() const { return m_ownsHandle; }
    operator CRITICAL_SECTION *() const { return m_section; }
    bool operator!() const { return m_section == nullptr; }

    /* From the private heap; null when it is exhausted. */
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

protected:
    qmoCsLockBase() = default;
    ~qmoCsLockBase();
    /* Wraps a section, keeping the release function only when it owns it. */
    void Attach(CRITICAL_SECTION *section, bool own, qmoCsReleaseFn release);
    /* Creates a section on the private heap, released with qmoSysFree; with
    ** useSpin, a failed spin-count initialisation leaves no section. */
    void Create(bool own, bool useSpin, unsigned spinCount);

private:
    CRITICAL_SECTION *m_section = nullptr;
    qmoCsReleaseFn m_release = nullptr;
    bool m_ownsHandle = false;
    std::atomic<DWORD> m_owner{0}; /* compared by other threads, written by the holder */
    unsigned m_extraHolds = 0;
    Intf *m_aux = nullptr;
};

class VYR_EXPORT qmoThrMutex : public qmoCsLockBase {
public:
    typedef qmoLockIntf Intf;

    explicit qmoThrMutex(QmoErrorT *status = nullptr);
    qmoThrMutex(bool own, QmoErrorT *status);
    qmoThrMutex(CRITICAL_SECTION *section, bool own, qmoCsReleaseFn release, QmoErrorT *status);
    ~qmoThrMutex() = default;

    class ScopeGuard {
    public:
        explicit ScopeGuard(qmoThrMutex &m) : m_mutex(&m) { m_mutex->Lock(); }
        ScopeGuard(const ScopeGuard &) = delete; /* a copy would unlock twice */
        ~ScopeGuard() { m_mutex->Unlock(); }
        ScopeGuard &operator=(const ScopeGuard &other)
        {
            m_mutex = other.m_mutex;
            return *this;
        }

    private:
        qmoThrMutex *m_mutex;
    };

private:
    qmoThrMutex(const qmoThrMutex &);
    qmoThrMutex &operator=(const qmoThrMutex &);
    bool operator==(const qmoThrMutex &) const;
};

class VYR_EXPORT qmoSpinLock : public qmoCsLockBase {
public:
    typedef qmoLockIntf Intf;

    explicit qmoSpinLock(unsigned spinCount, QmoErrorT *status = nullptr);
    qmoSpinLock(unsigned spinCount, bool own, QmoErrorT *status);
    /* A null section: create an owned one with spin count 1000. */
    qmoSpinLock(CRITICAL_SECTION *section, bool own, qmoCsReleaseFn release, QmoErrorT *status);
    ~qmoSpinLock() = default;

    explicit operator bool() const { return !qmoCsLockBase::operator!(); }

private:
    qmoSpinLock(const qmoSpinLock &);
    qmoSpinLock &operator=(const qmoSpinLock &);
    bool operator==(const qmoSpinLock &) const;
};

class VYR_EXPORT qmoTlsKey {
public:
    qmoTlsKey();
    explicit qmoTlsKey(bool own);
    /* TLS_OUT_OF_INDEXES: allocate a fresh index and own it. */
    qmoTlsKey(DWORD index, bool own);
    ~qmoTlsKey();

    void GrantKeyOwnership(bool own) { m_ownsKey = own; }
    bool DoesOwnKey() const { return m_ownsKey; }
    operator DWORD() const { return m_index; }
    bool operator!() const { return m_index == TLS_OUT_OF_INDEXES; }

    /* Both give E_ERROR, whatever the error. */
    static QmoErrorT MapRC(uint32_t error);
    static QmoErrorT MapRC();

    /* Always takes the size of a key from the private heap. */
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

private:
    qmoTlsKey(const qmoTlsKey &);
    qmoTlsKey &operator=(const qmoTlsKey &);
    bool operator==(const qmoTlsKey &) const;

    bool m_ownsKey;
    DWORD m_index;
};

VYR_BEGIN_C

VYR_EXPORT qmoThrMutex *qmoThrMtx_New(QmoErrorT *status);
VYR_EXPORT qmoThrMutex *qmoThrMtx_Init(CRITICAL_SECTION *section, int own, qmoCsReleaseFn release, QmoErrorT *status);
VYR_EXPORT int qmoThrMtx_Dispose(qmoThrMutex **mutex);
VYR_EXPORT void qmoThrMtx_Lock(qmoThrMutex *mutex);
VYR_EXPORT void qmoThrMtx_Unlock(qmoThrMutex *mutex);
VYR_EXPORT int qmoThrMtx_TryLock(qmoThrMutex *mutex);

VYR_EXPORT qmoSpinLock *qmoSpin_New(unsigned spinCount, QmoErrorT *status);
VYR_EXPORT qmoSpinLock *qmoSpin_Init(CRITICAL_SECTION *section, int own, qmoCsReleaseFn release, QmoErrorT *status);
VYR_EXPORT int qmoSpin_Dispose(qmoSpinLock **lock);
VYR_EXPORT void qmoSpin_Lock(qmoSpinLock *lock);
VYR_EXPORT void qmoSpin_Unlock(qmoSpinLock *lock);
VYR_EXPORT int qmoSpin_TryLock(qmoSpinLock *lock);

VYR_EXPORT qmoTlsKey *qmoTlsKey_New(QmoErrorT *status);
VYR_EXPORT qmoTlsKey *qmoTlsKey_Init(DWORD index, int own, QmoErrorT *status);
VYR_EXPORT int qmoTlsKey_Dispose(qmoTlsKey **key);
VYR_EXPORT void *qmoTlsKey_GetUserPtr(qmoTlsKey *key);
VYR_EXPORT QmoErrorT qmoTlsKey_SetUserPtr(qmoTlsKey *key, void *value);

/* The calling thread's id. */
VYR_EXPORT DWORD qmoThrGetCurThreadID(void);

VYR_END_C

/* Whether more toolkit threads run than are idle. The thread library keeps it
** as it counts its threads (thrlib.h); while it is false the core skips the
** locks that guard only against other threads (the strings' buffer lock). */
bool qmoThreadsActive();
void qmoSetThreadsActive(bool active);
