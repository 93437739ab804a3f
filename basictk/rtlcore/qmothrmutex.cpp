/*
** Recursive locks over critical sections, and TLS keys. See qmothrmutex.h.
**
** Locking keeps the owner and the extra holds beside the section:
**   Lock:    owner == me -> one more hold; else enter (or aux Lock), owner = me
**   Unlock:  holds > 0 -> one hold less; else owner = 0, leave (or aux Unlock)
**   TryLock: owner == me -> one more hold, true; else try, and own on success
** Only the holder writes owner and holds; others only compare the owner with
** their own id, which can never match a value another thread wrote.
*/
#include "basictk/rtlcore/qmothrmutex.h"

#include <new>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"
#include "platform/platerror.h"

/* ---- shared lock core ---- */

void *qmoCsLockBase::operator new(size_t size) noexcept { return qmoSysAlloc(size); }

// The block was taken with qmoSysAlloc, so it has to go back through qmoSysFree; disposeLock
// relies on the same pairing when it frees a lock directly.
void qmoCsLockBase::operator delete(void *p) { qmoSysFree(p); }

// The release function is kept only with ownership. If GrantHandleOwnership(true) comes later on a
// section attached without it, the destructor deletes the section but has no function left to free
// its memory.
void qmoCsLockBase::Attach(CRITICAL_SECTION *section, bool own, qmoCsReleaseFn release)
{
    m_section = section;
    m_ownsHandle = own;
    m_release = own ? release : nullptr;
}

// A failed allocation or initialisation is recorded as a null m_section, which operator! exposes
// and finishLock turns into an error status. The release function is set even when own is false,
// so ownership granted later still frees the memory.
void qmoCsLockBase::Create(bool own, bool useSpin, unsigned spinCount)
{
    CRITICAL_SECTION *cs = (CRITICAL_SECTION *)qmoSysAlloc(sizeof(CRITICAL_SECTION));
    if (cs) {
        if (!useSpin) {
            InitializeCriticalSection(cs);
        } else if (!InitializeCriticalSectionAndSpinCount(cs, spinCount)) {
            qmoSysFree(cs);
            cs = nullptr;
        }
    }
    m_section = cs;
    m_ownsHandle = own;
    m_release = qmoSysFree;
}

qmoCsLockBase::~qmoCsLockBase()
{
    // The auxiliary implementation is told first, while the section it received in OnAttach still
    // exists. It is only notified, not freed.
    if (m_aux) {
        m_aux->OnDrop(true);
        m_aux = nullptr;
    }
    if (m_section && m_ownsHandle) {
        // The order matters: the section must be deleted while its memory is still valid, and the
        // release function may free that memory.
        DeleteCriticalSection(m_section);
        if (m_release)
            m_release(m_section);
    }
    m_section = nullptr;
    m_owner.store(0, std::memory_order_relaxed);
    m_extraHolds = 0;
}

void qmoCsLockBase::Lock()
{
    DWORD me = GetCurrentThreadId();
    // A relaxed load is enough, because a thread always sees its own last store, and any other
    // value simply sends it on to the real lock, which supplies the memory ordering.
    if (m_owner.load(std::memory_order_relaxed) == me) {
        m_extraHolds++;
        return;
    }
    if (m_aux)
        m_aux->Lock();
    else if (m_section)
        EnterCriticalSection(m_section);
    m_owner.store(me, std::memory_order_relaxed);
}

// Must be called by the holder, once per successful Lock or TryLock. After three Locks
// m_extraHolds is 2, so two Unlocks bring it to 0 and the third gives up the section.
void qmoCsLockBase::Unlock()
{
    if (m_extraHolds > 0) {
        m_extraHolds--;
        return;
    }
    // The owner is cleared before the section is left. Cleared afterwards, the store could wipe
    // out the id of a thread that had entered in between, and that thread's next Lock would no
    // longer count as a recursive hold.
    m_owner.store(0, std::memory_order_relaxed);
    if (m_aux)
        m_aux->Unlock();
    else if (m_section)
        LeaveCriticalSection(m_section);
}

bool qmoCsLockBase::TryLock()
{
    DWORD me = GetCurrentThreadId();
    if (m_owner.load(std::memory_order_relaxed) == me) {
        m_extraHolds++;
        return true;
    }
    // Without an auxiliary implementation or a section the attempt counts as failed, and the owner
    // stays untouched.
    bool got = m_aux ? m_aux->TryLock() : (m_section && TryEnterCriticalSection(m_section));
    if (!got)
        return false;
    m_owner.store(me, std::memory_order_relaxed);
    return true;
}

// Swap only while nobody holds the lock: Unlock uses whatever m_aux is at that moment, so a change
// in between would release something other than what Lock acquired. A null impl goes back to the
// plain section.
void qmoCsLockBase::UseAuxImpl(Intf *impl)
{
    if (m_aux)
        m_aux->OnDrop(false);
    m_aux = impl;
    if (impl)
        impl->OnAttach(m_section);
}

/* ---- qmoThrMutex ---- */

qmoThrMutex::qmoThrMutex(QmoErrorT *) { Create(true, false, 0); }

qmoThrMutex::qmoThrMutex(bool own, QmoErrorT *) { Create(own, false, 0); }

// With a null section, own and release are ignored and the lock creates and owns a section of its
// own.
qmoThrMutex::qmoThrMutex(CRITICAL_SECTION *section, bool own, qmoCsReleaseFn release, QmoErrorT *)
{
    if (section)
        Attach(section, own, release);
    else
        Create(true, false, 0);
}

/* ---- qmoSpinLock ---- */

qmoSpinLock::qmoSpinLock(unsigned spinCount, QmoErrorT *) { Create(true, true, spinCount); }

qmoSpinLock::qmoSpinLock(unsigned spinCount, bool own, QmoErrorT *) { Create(own, true, spinCount); }

qmoSpinLock::qmoSpinLock(CRITICAL_SECTION *section, bool own, qmoCsReleaseFn release, QmoErrorT *)
{
    if (section)
        Attach(section, own, release);
    else
        Create(true, true, 1000);
}

/* ---- qmoTlsKey ---- */

qmoTlsKey::qmoTlsKey() : m_ownsKey(true), m_index(TlsAlloc()) {}

qmoTlsKey::qmoTlsKey(bool own) : m_ownsKey(own), m_index(TlsAlloc()) {}

qmoTlsKey::qmoTlsKey(DWORD index, bool own) : m_ownsKey(own), m_index(index)
{
    if (index == TLS_OUT_OF_INDEXES) {
        // This can fail too; the index then stays TLS_OUT_OF_INDEXES, which operator! reports and
        // the destructor skips.
        m_index = TlsAlloc();
        m_ownsKey = true;
    }
}

qmoTlsKey::~qmoTlsKey()
{
    if (m_ownsKey && m_index != TLS_OUT_OF_INDEXES)
        TlsFree(m_index);
}

QmoErrorT qmoTlsKey::MapRC(uint32_t) { return E_ERROR; }

QmoErrorT qmoTlsKey::MapRC() { return E_ERROR; }

void *qmoTlsKey::operator new(size_t) noexcept { return qmoSysAlloc(sizeof(qmoTlsKey)); }

void qmoTlsKey::operator delete(void *p) { qmoSysFree(p); }

/* ---- flat interface ---- */

/* A created lock without a section is destroyed; the status becomes E_ERROR
** unless the caller's word already held a code. */
template <class L> static L *finishLock(L *lock, QmoErrorT *st)
{
    // The class operator new is noexcept, so an exhausted heap gives null here and the constructor
    // never runs.
    if (!lock) {
        *st = E_NO_MEMORY;
        return nullptr;
    }
    if (!*lock) {
        // With no section, the destructor has nothing to delete or release and only the lock
        // object is freed.
        delete lock;
        if (*st == E_OK)
            *st = E_ERROR;
        return nullptr;
    }
    *st = E_OK;
    return lock;
}

// Serves locks and TLS keys alike. The destructor is called by hand and the block freed
// separately, because a delete expression would lose the result of qmoSysFree that the caller
// gets. Clearing the caller's pointer makes a second call return 0 without effect.
template <class L> static int disposeLock(L **var)
{
    if (!var || !*var)
        return 0;
    L *lock = *var;
    lock->~L();
    int rc = qmoSysFree(lock);
    *var = nullptr;
    return rc;
}

qmoThrMutex *qmoThrMtx_New(QmoErrorT *status)
try {
    // Stands in for a null status, so the finishing helper can write through st unconditionally.
    QmoErrorT local = E_OK;
    QmoErrorT *st = status ? status : &local;
    return finishLock(new qmoThrMutex(st), st);
}
QMO_C_CATCH(qmoCrtConv)

qmoThrMutex *qmoThrMtx_Init(CRITICAL_SECTION *section, int own, qmoCsReleaseFn release, QmoErrorT *status)
try {
    QmoErrorT local = E_OK;
    QmoErrorT *st = status ? status : &local;
    return finishLock(new qmoThrMutex(section, own != 0, release, st), st);
}
QMO_C_CATCH(qmoCrtConv)

int qmoThrMtx_Dispose(qmoThrMutex **mutex)
try {
    return disposeLock(mutex);
}
QMO_C_CATCH(qmoCrtConv)

void qmoThrMtx_Lock(qmoThrMutex *mutex)
try {
    if (mutex)
        mutex->Lock();
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoThrMtx_Unlock(qmoThrMutex *mutex)
try {
    if (mutex)
        mutex->Unlock();
}
QMO_C_CATCH_VOID(qmoCrtConv)

int qmoThrMtx_TryLock(qmoThrMutex *mutex)
try {
    // A null mutex gives 0, the same answer as a lock held by another thread.
    return mutex && mutex->TryLock() ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

qmoSpinLock *qmoSpin_New(unsigned spinCount, QmoErrorT *status)
try {
    QmoErrorT local = E_OK;
    QmoErrorT *st = status ? status : &local;
    return finishLock(new qmoSpinLock(spinCount, st), st);
}
QMO_C_CATCH(qmoCrtConv)

qmoSpinLock *qmoSpin_Init(CRITICAL_SECTION *section, int own, qmoCsReleaseFn release, QmoErrorT *status)
try {
    QmoErrorT local = E_OK;
    QmoErrorT *st = status ? status : &local;
    return finishLock(new qmoSpinLock(section, own != 0, release, st), st);
}
QMO_C_CATCH(qmoCrtConv)

int qmoSpin_Dispose(qmoSpinLock **lock)
try {
    return disposeLock(lock);
}
QMO_C_CATCH(qmoCrtConv)

void qmoSpin_Lock(qmoSpinLock *lock)
try {
    if (lock)
        lock->Lock();
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoSpin_Unlock(qmoSpinLock *lock)
try {
    if (lock)
        lock->Unlock();
}
QMO_C_CATCH_VOID(qmoCrtConv)

int qmoSpin_TryLock(qmoSpinLock *lock)
try {
    return lock && lock->TryLock() ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

/* Keys without an index report E_ERROR whatever the status held. */
static qmoTlsKey *finishKey(qmoTlsKey *key, QmoErrorT *st)
{
    if (!key) {
        *st = E_NO_MEMORY;
        return nullptr;
    }
    if (!*key) {
        // The destructor does not call TlsFree here, since the index is TLS_OUT_OF_INDEXES.
        delete key;
        *st = E_ERROR;
        return nullptr;
    }
    *st = E_OK;
    return key;
}

qmoTlsKey *qmoTlsKey_New(QmoErrorT *status)
try {
    QmoErrorT local = E_OK;
    QmoErrorT *st = status ? status : &local;
    return finishKey(new qmoTlsKey(), st);
}
QMO_C_CATCH(qmoCrtConv)

qmoTlsKey *qmoTlsKey_Init(DWORD index, int own, QmoErrorT *status)
try {
    QmoErrorT local = E_OK;
    QmoErrorT *st = status ? status : &local;
    return finishKey(new qmoTlsKey(index, own != 0), st);
}
QMO_C_CATCH(qmoCrtConv)

int qmoTlsKey_Dispose(qmoTlsKey **key)
try {
    return disposeLock(key);
}
QMO_C_CATCH(qmoCrtConv)

void *qmoTlsKey_GetUserPtr(qmoTlsKey *key)
try {
    // Null is ambiguous: no key, a failed lookup, or a slot this thread has not set.
    return key ? TlsGetValue(*key) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoTlsKey_SetUserPtr(qmoTlsKey *key, void *value)
try {
    if (!key)
        return E_INVALID_ARG;
    return TlsSetValue(*key, value) ? E_OK : E_ERROR;
}
QMO_C_CATCH(qmoStatusConv)

DWORD qmoThrGetCurThreadID(void)
try {
    return GetCurrentThreadId();
}
QMO_C_CATCH(qmoCrtConv)

/* ---- the threads-active word ---- */

/* Constant-initialised: read before any constructor runs. */
static constinit std::atomic<bool> threadsActive{false};

// The acquire load pairs with the release store in qmoSetThreadsActive, so a thread that reads a
// newly set value also sees what the setter wrote before it.
bool qmoThreadsActive() { return threadsActive.load(std::memory_order_acquire); }

void qmoSetThreadsActive(bool active) { threadsActive.store(active, std::memory_order_release); }
