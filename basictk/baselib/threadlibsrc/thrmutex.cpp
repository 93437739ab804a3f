/*
** The thread library's mutex, conditions, semaphore and read-write lock.
** See thrmutex.h.
**
** The registry of live mutexes has its own lock, never held while a
** thread-library mutex is locked: thrReleaseThreadMutexes copies the list
** first and releases outside it.
*/
#include "basictk/baselib/threadlibsrc/thrmutex.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/sandbox/qmosbcontroller.h"
#include "basictk/sandbox/qmosbmutex.h"
#include "platform/plathandle.h"
#include "platform/platkobj.h"
#include "platform/platsync.h"

namespace {

const char *thisFile = "basictk/baselib/threadlibsrc/threadlib";
const char *misuse = "Thread can't lock non-recursive mutex twice or unlock non-locked mutex";

std::mutex registryLock; /* constant-initialised */
std::vector<thrMutex *> *registry = nullptr;

/* The base reference the first mutex takes. */
qmoSetupRef setupRef = QMO_SETUP_REF_INIT;

void releaseSetupRef() { qmoSetupRefRelease(&setupRef); }

/* The record's reference goes back at unload, through its load row. */
void takeBaseReference() { qmoSetupRefAcquire(&setupRef); }

/* Sleeps while *word holds expected (a wake, a signal or the time limit
** may end it early; callers re-check). */
void futexWait(uint32_t *word, uint32_t expected, const timespec *timeout)
{
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void futexWake(uint32_t *word, int count) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0); }

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

constexpr int spinRounds = 12;

DWORD limitMs(const qmoTimeval &t) { return t.tv_sec == INT_MAX ? INFINITE : (DWORD)t.msec(); }

/* Built by its load row; before it (or without the load sequence) the
** guard is absent and locking it does nothing. */
thrMutex *libraryGuard = nullptr;

void libraryGuardLoad() { libraryGuard = new (std::nothrow) thrMutex(0); }

void libraryGuardExit()
{
    delete libraryGuard;
    libraryGuard = nullptr;
}

} // namespace

QMO_LOAD_ROW(qmoLoadRowThrSetupRef, QMO_LOAD_THR_SETUP_REF, nullptr, releaseSetupRef);
QMO_LOAD_ROW(qmoLoadRowLibraryGuard, QMO_LOAD_LIBRARY_GUARD, libraryGuardLoad, libraryGuardExit);

/* ---- thrBaseObject ---- */

thrCThread *thrBaseObject::AsCThread()
{
    qmoAbort("Illegal casting from thrBaseObject to thrCThread", thisFile, 238);
    return nullptr;
}

thrLocalObject *thrBaseObject::AsLocalObject()
{
    qmoAbort("Illegal casting from thrBaseObject to thrLocalObject", thisFile, 239);
    return nullptr;
}

thrMutex *thrBaseObject::AsMutex()
{
    qmoAbort("Illegal casting from thrBaseObject to thrMutex", thisFile, 240);
    return nullptr;
}

thrSemaphore *thrBaseObject::AsSemaphore()
{
    qmoAbort("Illegal casting from thrBaseObject to thrSemaphore", thisFile, 241);
    return nullptr;
}

void thrMisuseStop() { qmoAbort(misuse, thisFile, 318); }

/* ---- thrMutex ---- */

thrMutex::thrMutex(int recursive) : m_kind(recursive)
{
    takeBaseReference();
    if (qmoLockIntf *aux = qmoSbNewThrMutexImpl()) {
        m_sandboxed = new qmoThrMutex();
        if (m_sandboxed && !!*m_sandboxed) {
            m_sandboxed->UseAuxImpl(aux); /* acquisitions in the recorded order */
        } else {
            delete m_sandboxed;
            m_sandboxed = nullptr;
            aux->OnDrop(true);
        }
    }
    __atomic_store_n(&m_valid, true, __ATOMIC_RELEASE);
    {
        std::lock_guard<std::mutex> lock(registryLock);
        if (!registry)
            registry = new std::vector<thrMutex *>();
        registry->push_back(this);
    }
    /* After registering: a switch turned on meanwhile is read here, or its
    ** activation walk found this mutex. */
    if (thrThreadingOn())
        Activate();
}

thrMutex::~thrMutex()
{
    __atomic_store_n(&m_active, false, __ATOMIC_RELEASE);
    __atomic_store_n(&m_valid, false, __ATOMIC_RELEASE);
    {
        std::lock_guard<std::mutex> lock(registryLock);
        if (registry) {
            for (auto it = registry->begin(); it != registry->end(); ++it)
                if (*it == this) {
                    registry->erase(it);
                    break;
                }
            if (registry->empty()) {
                delete registry;
                registry = nullptr;
            }
        }
    }
    delete m_sandboxed;
}

void thrMutex::Activate()
{
    if (IsValid())
        __atomic_store_n(&m_active, true, __ATOMIC_RELEASE);
}

void thrMutexActivateAll()
{
    std::lock_guard<std::mutex> lock(registryLock);
    if (registry)
        for (thrMutex *m : *registry)
            m->Activate();
}

/* A further hold by the owner: counted when recursive, misuse otherwise. */
bool thrMutex::HoldAgain()
{
    if (m_kind != 1) {
        thrMisuseStop();
        return false;
    }
    m_count++;
    return true;
}

void thrMutex::LockSlow()
{
    DWORD self = GetCurrentThreadId();
    if (m_sandboxed) {
        /* Straight to the sandbox lock: each attempt is a recorded event. */
        if (Owner() == self) {
            HoldAgain();
            return;
        }
        m_sandboxed->Lock();
    } else if (!TakeFree()) {
        /* The exchange first: a free word means no owner, and reading the
        ** owner before it would fetch the line twice when another thread had it. */
        if (Owner() == self) {
            HoldAgain();
            return;
        }
        LockContended();
    }
    __atomic_store_n(&m_owner, self, __ATOMIC_RELAXED);
}

bool thrMutex::TakeFree()
{
    uint32_t expected = 0;
    return __atomic_compare_exchange_n(&m_word, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

void thrMutex::LockContended()
{
    /* Holds are short: watch the word a while before going to sleep, ever
    ** less often, so the holder keeps the line it writes to. */
    for (int i = 0; i < spinRounds; i++) {
        for (int n = 1 << (i < 6 ? i : 6); n > 0; n--)
            cpuRelax();
        uint32_t w = __atomic_load_n(&m_word, __ATOMIC_RELAXED);
        if (w == 0 && __atomic_compare_exchange_n(&m_word, &w, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return;
        if (w == 2)
            break; /* others sleep already: join them */
    }
    /* Taken as 2: this thread cannot tell whether others still sleep. */
    while (__atomic_exchange_n(&m_word, 2, __ATOMIC_ACQUIRE) != 0)
        futexWait(&m_word, 2, nullptr);
}

void thrMutex::UnlockSlow()
{
    if (Owner() != GetCurrentThreadId()) {
        thrMisuseStop();
        return;
    }
    if (m_kind == 1 && m_count > 0) {
        m_count--;
        return;
    }
    __atomic_store_n(&m_owner, (DWORD)0, __ATOMIC_RELAXED);
    if (m_sandboxed)
        m_sandboxed->Unlock();
    else if (__atomic_exchange_n(&m_word, 0, __ATOMIC_RELEASE) == 2)
        futexWake(&m_word, 1);
}

bool thrMutex::TryLockSlow()
{
    DWORD self = GetCurrentThreadId();
    bool taken = m_sandboxed ? Owner() != self && m_sandboxed->TryLock() : TakeFree();
    if (!taken)
        return Owner() == self && HoldAgain();
    __atomic_store_n(&m_owner, self, __ATOMIC_RELAXED);
    return true;
}

void thrMutex::ReleaseOneHold()
{
    if (!IsValid() || !thrThreadingOn())
        return;
    UnlockSlow();
}

void thrReleaseThreadMutexes(DWORD threadId)
{
    std::vector<thrMutex *> held;
    {
        std::lock_guard<std::mutex> lock(registryLock);
        if (registry)
            for (thrMutex *m : *registry)
                if (m->Owner() == threadId)
                    held.push_back(m);
    }
    for (thrMutex *m : held)
        m->ReleaseOneHold();
}

void thrReleaseCurrentThreadMutexes() { thrReleaseThreadMutexes(GetCurrentThreadId()); }

int thrMutexRegistrySize()
{
    std::lock_guard<std::mutex> lock(registryLock);
    return registry ? (int)registry->size() : 0;
}

/* ---- conditions ---- */

thrCondition::thrCondition() : thrMutex(1) {}

thrCondition::~thrCondition() = default;

namespace {

/* The wake counts: pending wakes in the high half, blocked waiters in the
** low half, so one load sees both as they were at one moment. */
int32_t wakesIn(uint64_t c) { return (int32_t)(c >> 32); }
int32_t blockedIn(uint64_t c) { return (int32_t)(uint32_t)c; }
uint64_t wakeCounts(int32_t wakes, int32_t blocked) { return ((uint64_t)(uint32_t)wakes << 32) | (uint32_t)blocked; }
/* A signal adds a wake only while fewer are pending than waiters block
** (at least one is kept for a waiter still to come). */
bool wakeOwed(uint64_t c)
{
    int32_t blocked = blockedIn(c);
    return wakesIn(c) < (blocked > 1 ? blocked : 1);
}

} // namespace

void thrCondition::Signal()
{
    if (!thrThreadingOn() || !qmoSbSoftSyncPoint("CondSignal"))
        return;
    uint64_t c = __atomic_load_n(&m_wakeCounts, __ATOMIC_SEQ_CST);
    do {
        if (!wakeOwed(c))
            return; /* every pending wake was sent with a wake-up of its own */
    } while (!__atomic_compare_exchange_n(&m_wakeCounts, &c, wakeCounts(wakesIn(c) + 1, blockedIn(c)), false,
                                          __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
    /* A waiter that registers after the exchange above finds the wake
    ** itself; one registered before sleeps, or sees the sequence move. */
    __atomic_add_fetch(&m_sequence, 1, __ATOMIC_SEQ_CST);
    if (blockedIn(c) > 0)
        futexWake(&m_sequence, 1);
}

void thrCondition::Broadcast()
{
    if (!thrThreadingOn())
        return;
    if (qmoSbControllerNow()) {
        /* One recorded signal per counted waiter; the waiters are counted
        ** under the mutex, whose acquisitions the sandbox orders, so a
        ** replay counts as many. */
        Lock();
        for (int32_t n = Waiters(); n > 0; n--)
            Signal();
        Unlock();
        return;
    }
    __atomic_add_fetch(&m_generation, 1, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(&m_sequence, 1, __ATOMIC_SEQ_CST);
    /* A waiter not seen blocked here registered after the new generation
    ** and waits for the next one. */
    if (blockedIn(__atomic_load_n(&m_wakeCounts, __ATOMIC_SEQ_CST)) > 0)
        futexWake(&m_sequence, INT_MAX);
}

/* Blocks a registered waiter until a wake it may take, a broadcast after
** its registration or the time limit; uncounts it as blocked either way. */
bool thrCondition::AwaitWake(uint32_t generation, DWORD ms)
{
    using clock = std::chrono::steady_clock;
    clock::time_point deadline = clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
    for (;;) {
        /* Read before the state: a change after this moves the sequence, so
        ** the sleep below returns at once. */
        uint32_t seq = __atomic_load_n(&m_sequence, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&m_generation, __ATOMIC_SEQ_CST) != generation) {
            __atomic_sub_fetch(&m_wakeCounts, 1, __ATOMIC_SEQ_CST); /* blocked, in the low half */
            return true;
        }
        timespec left{};
        bool expired = false;
        if (ms != INFINITE) {
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock::now()).count();
            expired = ns <= 0;
            left.tv_sec = expired ? 0 : (time_t)(ns / 1000000000);
            left.tv_nsec = expired ? 0 : (long)(ns % 1000000000);
        }
        uint64_t c = __atomic_load_n(&m_wakeCounts, __ATOMIC_SEQ_CST);
        for (;;) {
            bool take = wakesIn(c) > 0;
            if (!take && !expired)
                break;
            uint64_t next = wakeCounts(wakesIn(c) - (take ? 1 : 0), blockedIn(c) - 1);
            if (__atomic_compare_exchange_n(&m_wakeCounts, &c, next, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
                return take;
        }
        futexWait(&m_sequence, seq, ms == INFINITE ? nullptr : &left);
    }
}

bool thrCondition::WaitLoop(DWORD ms)
{
    /* A caller that holds the mutex keeps its holds; one that does not gets
    ** one. While blocked every hold is given up, or the waker could never
    ** take the mutex. */
    if (Owner() != GetCurrentThreadId())
        Lock();
    if (IsMet(false))
        return true;
    for (;;) {
        __atomic_add_fetch(&m_waiters, 1, __ATOMIC_RELAXED);
        /* A replay reads the wait's result: its signals set nothing. */
        qmoSbController *sb = qmoSbControllerNow();
        bool replayed = sb && sb->Playing();
        /* Registered before the mutex is given up: a wake sent in between
        ** is seen. The generation is read after: a broadcast that did not
        ** see this waiter blocked shows its new generation here. */
        uint32_t generation = 0;
        if (!replayed) {
            __atomic_add_fetch(&m_wakeCounts, 1, __ATOMIC_SEQ_CST);
            generation = __atomic_load_n(&m_generation, __ATOMIC_SEQ_CST);
        }
        int32_t holds = RecursionCount();
        SetRecursionCount(0);
        Unlock();
        bool woken;
        {
            qmoSbCallScope sandbox;
            woken = qmoSbRecordedWait(sandbox.sb, "WaitForLock", false, [&] {
                        return AwaitWake(generation, ms) ? (DWORD)WAIT_OBJECT_0 : (DWORD)WAIT_TIMEOUT;
                    }) == (int32_t)WAIT_OBJECT_0;
        }
        Lock();
        SetRecursionCount(holds);
        __atomic_sub_fetch(&m_waiters, 1, __ATOMIC_RELAXED);
        if (!woken)
            return false;
        if (IsMet(true))
            return true;
    }
}

void thrCondition::Wait()
{
    if (thrThreadingOn())
        WaitLoop(INFINITE);
}

bool thrCondition::TimedWait(const qmoTimeval &limit) { return thrThreadingOn() && WaitLoop(limitMs(limit)); }

thrCCondition::thrCCondition() : m_pred([](thrCondition *, bool woken) { return woken; }) {}

/* ---- semaphore ---- */

thrSemaphore::thrSemaphore() : m_semaphore(CreateSemaphoreA(nullptr, 0, 10000, nullptr)), m_mutex(0) {}

thrSemaphore::~thrSemaphore()
{
    if (m_semaphore)
        CloseHandle(m_semaphore);
}

void thrSemaphore::Post()
{
    if (thrThreadingOn() && qmoSbSoftSyncPoint("SemIncrement"))
        ReleaseSemaphore(m_semaphore, 1, nullptr);
}

bool thrSemaphore::TimedWait(const qmoTimeval &limit)
{
    if (!thrThreadingOn())
        return false;
    __atomic_add_fetch(&m_waiters, 1, __ATOMIC_ACQ_REL);
    DWORD r;
    {
        qmoSbCallScope sandbox;
        r = (DWORD)qmoSbRecordedWait(sandbox.sb, "SemDecrement", false,
                                     [&] { return WaitForSingleObject(m_semaphore, limitMs(limit)); });
    }
    __atomic_sub_fetch(&m_waiters, 1, __ATOMIC_ACQ_REL);
    return r != WAIT_TIMEOUT;
}

void thrSemaphore::Wait() { TimedWait(qmoTimeval(INT_MAX, 0)); }

int thrSemaphore::GetWaiters() const { return thrThreadingOn() ? __atomic_load_n(&m_waiters, __ATOMIC_ACQUIRE) : 0; }

/* ---- read-write lock ---- */

thrRWLock::thrRWLock(int writerPreference) : m_writerPreference(writerPreference), m_markerSlot(TlsAlloc()) {}

thrRWLock::~thrRWLock()
{
    if (m_markerSlot != TLS_OUT_OF_INDEXES)
        TlsFree(m_markerSlot);
}

thrRWLock::Marker thrRWLock::GetMarker() { return (Marker)(uintptr_t)TlsGetValue(m_markerSlot); }

void thrRWLock::SetMarker(Marker m) { TlsSetValue(m_markerSlot, (void *)(uintptr_t)m); }

bool thrRWLock::MayRead() const { return !writerActive && (!m_writerPreference || waitingWriters == 0); }

bool thrRWLock::MayWrite() const
{
    return !writerActive && activeReaders == 0 && (m_writerPreference || waitingReaders == 0);
}

bool thrRWLock::IsMet(bool)
{
    if (GetMarker() == READ)
        return MayRead();
    return MayWrite();
}

void thrRWLock::ReadLock()
{
    Lock();
    if (!MayRead()) {
        SetMarker(READ);
        waitingReaders++;
        Unlock();
        Wait();
        waitingReaders--;
        SetMarker(NONE);
    }
    activeReaders++;
    Unlock();
}

void thrRWLock::WriteLock()
{
    Lock();
    if (!MayWrite()) {
        SetMarker(WRITE);
        waitingWriters++;
        Unlock();
        Wait();
        waitingWriters--;
        SetMarker(NONE);
    }
    writerActive = true;
    Unlock();
}

void thrRWLock::ReadUnlock()
{
    Lock();
    bool last = --activeReaders == 0;
    Unlock();
    /* Every waiter re-checks: a single wake could go to a reader held back by
    ** a waiting writer and leave that writer blocked. */
    if (last)
        Broadcast();
}

void thrRWLock::WriteUnlock()
{
    Lock();
    writerActive = false;
    Unlock();
    Broadcast();
}

/* ---- C entries ---- */

thrMutex *thrMutex_New(void)
{
    return qmoCBarrier<qmoNullConv>([] { return new (std::nothrow) thrMutex(0); });
}

thrMutex *thrMutex_NewRecursive(void)
{
    return qmoCBarrier<qmoNullConv>([] { return new (std::nothrow) thrMutex(1); });
}

void thrMutex_Delete(thrMutex *mutex)
try {
    delete mutex;
}
QMO_C_CATCH_VOID(qmoCrtConv)
void thrMutex_Lock(thrMutex *mutex)
try {
    mutex->Lock();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void thrMutex_Unlock(thrMutex *mutex)
try {
    mutex->Unlock();
}
QMO_C_CATCH_VOID(qmoCrtConv)
int thrMutex_TryLock(thrMutex *mutex)
try {
    return mutex->TryLock() ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

void thrLibraryGuard_Lock(void)
try {
    if (libraryGuard && libraryGuard->IsValid())
        libraryGuard->Lock();
}
QMO_C_CATCH_VOID(qmoCrtConv)

void thrLibraryGuard_Unlock(void)
try {
    if (libraryGuard && libraryGuard->IsValid())
        libraryGuard->Unlock();
}
QMO_C_CATCH_VOID(qmoCrtConv)

thrCondition *thrCCondition_New(void)
{
    return qmoCBarrier<qmoNullConv>([] { return new (std::nothrow) thrCCondition(); });
}

void thrCondition_Signal(thrCondition *condition)
try {
    condition->Signal();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void thrCondition_Broadcast(thrCondition *condition)
try {
    condition->Broadcast();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void thrCondition_Wait(thrCondition *condition)
try {
    condition->Wait();
}
QMO_C_CATCH_VOID(qmoCrtConv)

int thrCondition_TimedWait(thrCondition *condition, double seconds)
try {
    qmoTimeval t;
    t.FromDouble(seconds);
    return condition->TimedWait(t) ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

thrSemaphore *thrSemaphore_New(void)
{
    return qmoCBarrier<qmoNullConv>([] { return new (std::nothrow) thrSemaphore(); });
}

void thrSemaphore_Delete(thrSemaphore *semaphore)
try {
    delete semaphore;
}
QMO_C_CATCH_VOID(qmoCrtConv)
void thrSemaphore_Post(thrSemaphore *semaphore)
try {
    semaphore->Post();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void thrSemaphore_Wait(thrSemaphore *semaphore)
try {
    semaphore->Wait();
}
QMO_C_CATCH_VOID(qmoCrtConv)

thrRWLock *thrRWLock_New(int writerPreference)
{
    return qmoCBarrier<qmoNullConv>([writerPreference] { return new (std::nothrow) thrRWLock(writerPreference); });
}

void thrRWLock_ReadLock(thrRWLock *lock)
try {
    lock->ReadLock();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void thrRWLock_WriteLock(thrRWLock *lock)
try {
    lock->WriteLock();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void thrRWLock_ReadUnlock(thrRWLock *lock)
try {
    lock->ReadUnlock();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void thrRWLock_WriteUnlock(thrRWLock *lock)
try {
    lock->WriteUnlock();
}
QMO_C_CATCH_VOID(qmoCrtConv)
