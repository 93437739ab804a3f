/*
** Mutex, semaphore, event and once-initialisation. See qmosync.h.
*/
#include "basictk/baselib/baselibsrc/qmosync.h"

#include <climits>
#include <new>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/sandbox/qmosbmode.h"
#include "platform/platerror.h"
#include "platform/platkobj.h"
#include "platform/platsync.h"

namespace {

// Wraps kernel mutexes, semaphores and events in objects that own one handle, and adds a
// lock-based run-once service for module set-up and clean-up. A wait turns its time value into
// milliseconds and its kernel result into a status; a mutex or semaphore with an auxiliary
// implementation passes the operation there instead. The flat functions at the end check for null,
// build objects through make and created, and forward to the methods. The once functions share a
// record between threads: a flag is tested first without a lock, then again inside a queue of
// stack nodes. Set-up must have finished before clean-up does anything.
DWORD waitTime(const qmoTimeval &time)
{
    if (time.IsInfinite())
        return INFINITE;
    // A negative time becomes 0, a plain poll. Cast straight to DWORD, -1 would be 4294967295,
    // which is INFINITE.
    int32_t ms = time.msec();
    return ms < 0 ? 0 : (DWORD)ms;
}

// A null handle gives E_ERROR without reaching the kernel, so methods of an invalid object can be
// called.
QmoErrorT waitResult(HANDLE h, DWORD ms) { return h && WaitForSingleObject(h, ms) == WAIT_OBJECT_0 ? E_OK : E_ERROR; }

HANDLE duplicate(HANDLE h)
{
    HANDLE out = nullptr;
    if (!h || !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &out, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    // The caller owns the new handle and must close it; it refers to the same kernel object as h.
    return out;
}

// The class operators new use this. It throws instead of returning null, so that make can tell
// lack of memory from an object that was built without a handle.
void *sysNew(size_t size)
{
    void *p = qmoSysAlloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

/* Constructs T in the private heap; null without memory. */
template <class T, class... A> T *make(A... args)
{
    try {
        return new T(args...);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void setError(QmoErrorT *error, QmoErrorT value)
{
    if (error)
        *error = value;
}

} // namespace

/* ---- qmoMutex ------------------------------------------------------------ */

qmoMutex::qmoMutex(MutexTypeT type, QmoErrorT *)
{
    // Type 0 leaves m_handle null; qmoMutex_New then reports E_ERROR through created.
    if (type != 0)
        m_handle = CreateMutexA(nullptr, FALSE, nullptr);
}

qmoMutex::qmoMutex(HANDLE handle, bool adopt, qmoSyncReleaseFn, QmoErrorT *)
{
    if (!handle)
        m_handle = CreateMutexA(nullptr, FALSE, nullptr);
    else
        m_handle = adopt ? handle : duplicate(handle);
}

qmoMutex::~qmoMutex()
{
    // The auxiliary implementation was given this handle by Attach, so it is told of the end while
    // the handle is still open.
    if (m_aux)
        m_aux->Drop(1);
    if (m_handle)
        CloseHandle(m_handle);
}

QmoErrorT qmoMutex::Lock() { return m_aux ? m_aux->Lock() : waitResult(m_handle, INFINITE); }

QmoErrorT qmoMutex::TryLock() { return m_aux ? m_aux->TryLock() : waitResult(m_handle, 0); }

QmoErrorT qmoMutex::TimedLock(const qmoTimeval &time)
{
    return m_aux ? m_aux->TimedLock(time) : waitResult(m_handle, waitTime(time));
}

QmoErrorT qmoMutex::Unlock()
{
    if (m_aux)
        return m_aux->Unlock();
    // ReleaseMutex fails when the calling thread does not own the mutex. An owner that locked it
    // twice must unlock it twice, as kernel mutexes are recursive.
    return m_handle && ReleaseMutex(m_handle) ? E_OK : E_ERROR;
}

void qmoMutex::UseAuxImpl(Intf *impl)
{
    // The old implementation is dropped before the new one is attached. A null impl sends later
    // operations back to the kernel handle. Nothing here guards the switch, so no other thread may
    // be using the mutex meanwhile.
    if (m_aux)
        m_aux->Drop(0);
    m_aux = impl;
    if (m_aux)
        m_aux->Attach(m_handle);
}

void *qmoMutex::operator new(size_t size) { return sysNew(size); }

void qmoMutex::operator delete(void *p) { qmoSysFree(p); }

qmoMutex::ScopeGuard::ScopeGuard(qmoMutex *m) : m_mutex(m)
{
    if (m_mutex)
        m_mutex->Lock();
}

qmoMutex::ScopeGuard::~ScopeGuard()
{
    if (m_mutex)
        m_mutex->Unlock();
}

/* ---- qmoSemaphore -------------------------------------------------------- */

qmoSemaphore::qmoSemaphore(unsigned initialCount)
{
    // The kernel takes a signed count. 2147483648 would turn into a negative LONG, so it leaves a
    // null handle instead, and qmoSem_New answers E_ERROR.
    m_handle =
        initialCount > (unsigned)INT_MAX ? nullptr : CreateSemaphoreA(nullptr, (LONG)initialCount, INT_MAX, nullptr);
}

qmoSemaphore::qmoSemaphore(HANDLE handle, bool adopt, qmoSyncReleaseFn)
{
    // The semaphore made for a null handle starts at 0: a Wait on it blocks until the first Post.
    if (!handle)
        m_handle = CreateSemaphoreA(nullptr, 0, INT_MAX, nullptr);
    else
        m_handle = adopt ? handle : duplicate(handle);
}

qmoSemaphore::~qmoSemaphore()
{
    if (m_handle)
        CloseHandle(m_handle);
}

QmoErrorT qmoSemaphore::Wait() { return m_aux ? m_aux->Wait() : waitResult(m_handle, INFINITE); }

QmoErrorT qmoSemaphore::TryWait() { return m_aux ? m_aux->TryWait() : waitResult(m_handle, 0); }

QmoErrorT qmoSemaphore::TimedWait(const qmoTimeval &time)
{
    return m_aux ? m_aux->TimedWait(time) : waitResult(m_handle, waitTime(time));
}

QmoErrorT qmoSemaphore::Post()
{
    if (m_aux)
        return m_aux->Post();
    // Adds exactly one. The release fails, and the count stays as it is, once it has reached
    // INT_MAX.
    return m_handle && ReleaseSemaphore(m_handle, 1, nullptr) ? E_OK : E_ERROR;
}

QmoErrorT qmoSemaphore::QueryValue(unsigned *) const { return E_NOT_IMPLEMENTED; }

void *qmoSemaphore::operator new(size_t size) { return sysNew(size); }

void qmoSemaphore::operator delete(void *p) { qmoSysFree(p); }

qmoSemaphore::ScopeGuard::ScopeGuard(qmoSemaphore *s) : m_sem(s)
{
    if (m_sem)
        m_sem->Wait();
}

qmoSemaphore::ScopeGuard::~ScopeGuard()
{
    if (m_sem)
        m_sem->Post();
}

/* ---- qmoThrEvent --------------------------------------------------------- */

qmoThrEvent::qmoThrEvent(bool manualReset, bool initialState)
{
    m_handle = CreateEventA(nullptr, manualReset, initialState, nullptr);
}

qmoThrEvent::qmoThrEvent(const qmoThrEvent &o) : m_handle(duplicate(o.m_handle)) {}

qmoThrEvent &qmoThrEvent::operator=(const qmoThrEvent &o)
{
    if (this != &o) {
        // Duplicated before the old handle is closed. If duplication fails, the old event is still
        // given up and this object becomes invalid.
        HANDLE h = duplicate(o.m_handle);
        if (m_handle)
            CloseHandle(m_handle);
        m_handle = h;
    }
    return *this;
}

qmoThrEvent::~qmoThrEvent()
{
    if (m_handle)
        CloseHandle(m_handle);
}

void qmoThrEvent::Set() { SetEvent(m_handle); }

void qmoThrEvent::Reset() { ResetEvent(m_handle); }

QmoErrorT qmoThrEvent::Wait(const qmoTimeval &time)
{
    // A null handle or a failed wait also ends as E_TIMEDOUT; callers can't tell these from a real
    // time-out.
    return m_handle && WaitForSingleObject(m_handle, waitTime(time)) == WAIT_OBJECT_0 ? E_OK : E_TIMEDOUT;
}

void *qmoThrEvent::operator new(size_t size) { return sysNew(size); }

void qmoThrEvent::operator delete(void *p) { qmoSysFree(p); }

/* ---- C entry points ------------------------------------------------------ */

namespace {

// Common end of the creating functions: turns a null object into E_NO_MEMORY and one without a
// handle into E_ERROR, deleting the latter, so callers get either a usable object or null. For
// example, qmoMutex_New with type 0 builds an object, finds no handle, deletes it and returns
// null.
template <class T> T *created(T *object, QmoErrorT *error)
{
    if (!object) {
        setError(error, E_NO_MEMORY);
        return nullptr;
    }
    if (!*object) {
        delete object;
        setError(error, E_ERROR);
        return nullptr;
    }
    setError(error, E_OK);
    return object;
}

// Clears the caller's pointer after deleting, so a second call with the same variable deletes
// null, which does nothing.
template <class T> void dispose(T **object)
{
    if (object) {
        delete *object;
        *object = nullptr;
    }
}

} // namespace

qmoMutex *qmoMutex_New(MutexTypeT type, QmoErrorT *error)
try {
    return created(make<qmoMutex>(type, (QmoErrorT *)nullptr), error);
}
QMO_C_CATCH(qmoCrtConv)

qmoMutex *qmoMutex_Init(HANDLE handle, int adopt, qmoSyncReleaseFn release, QmoErrorT *error)
try {
    return created(make<qmoMutex>(handle, adopt != 0, release, (QmoErrorT *)nullptr), error);
}
QMO_C_CATCH(qmoCrtConv)

void qmoMutex_Dispose(qmoMutex **mutex)
try {
    dispose(mutex);
}
QMO_C_CATCH_VOID(qmoCrtConv)

QmoErrorT qmoMutex_Lock(qmoMutex *mutex)
try {
    return mutex ? mutex->Lock() : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMutex_TryLock(qmoMutex *mutex)
try {
    return mutex ? mutex->TryLock() : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMutex_TimedLock(qmoMutex *mutex)
try {
    // There is no time parameter here; the zero time makes this a poll on the kernel handle.
    return mutex ? mutex->TimedLock(qmoTimeval(0, 0)) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMutex_Unlock(qmoMutex *mutex)
try {
    return mutex ? mutex->Unlock() : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

qmoSemaphore *qmoSem_New(unsigned initialCount, QmoErrorT *error)
try {
    return created(make<qmoSemaphore>(initialCount), error);
}
QMO_C_CATCH(qmoCrtConv)

qmoSemaphore *qmoSem_Init(HANDLE handle, int adopt, qmoSyncReleaseFn release, QmoErrorT *error)
try {
    return created(make<qmoSemaphore>(handle, adopt != 0, release), error);
}
QMO_C_CATCH(qmoCrtConv)

void qmoSem_Dispose(qmoSemaphore **sem)
try {
    dispose(sem);
}
QMO_C_CATCH_VOID(qmoCrtConv)

QmoErrorT qmoSem_Wait(qmoSemaphore *sem)
try {
    return sem ? sem->Wait() : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoSem_TryWait(qmoSemaphore *sem)
try {
    return sem ? sem->TryWait() : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoSem_TimedWait(qmoSemaphore *sem)
try {
    return sem ? sem->TimedWait(qmoTimeval(0, 0)) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoSem_Post(qmoSemaphore *sem)
try {
    return sem ? sem->Post() : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

int qmoSem_QueryValue(qmoSemaphore *sem, QmoErrorT *error)
try {
    if (!sem) {
        setError(error, E_INVALID_ARG);
        return -1;
    }
    setError(error, sem->QueryValue(nullptr));
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoThrEvent_New(qmoThrEvent **event, int manualReset, int initialState)
try {
    if (!event)
        return E_INVALID_ARG;
    // Needs no initial value, as created writes it on every path.
    QmoErrorT error;
    *event = created(make<qmoThrEvent>(manualReset != 0, initialState != 0), &error);
    return error;
}
QMO_C_CATCH(qmoStatusConv)

void qmoThrEvent_Dispose(qmoThrEvent **event)
try {
    dispose(event);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoThrEvent_Set(qmoThrEvent *event)
try {
    if (event)
        event->Set();
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoThrEvent_Reset(qmoThrEvent *event)
try {
    if (event)
        event->Reset();
}
QMO_C_CATCH_VOID(qmoCrtConv)

QmoErrorT qmoThrEvent_Wait(qmoThrEvent *event, int milliseconds)
try {
    if (!event)
        return E_INVALID_ARG;
    /* Seconds and microseconds of the same total, without overflowing the
    ** microsecond field. */
    qmoTimeval t(milliseconds / 1000, (milliseconds % 1000) * 1000);
    // 2500 ms becomes 2 s and 500000 us. Even INT_MAX ms gives only 2147483 s, far below the
    // INT_MAX seconds that mean no limit, so no argument here waits forever.
    return event->Wait(t.Normalize());
}
QMO_C_CATCH(qmoStatusConv)

/* ---- Once-initialisation -------------------------------------------------
**
** The queue lock: each waiter brings a node on its stack and swaps itself
** in as the tail. A word (go, linked) holds 0 (nothing yet), -1
** (signalled) or the address of a private-heap cell with an auto-reset
** event the owner of the word sleeps on; whoever comes second of signaller
** and sleeper sees the other's mark, so no wake-up is lost. */

namespace {

// One waiter's place in the queue, on its own stack. The successor writes next and then signals
// linked; the predecessor signals go to hand over the lock. Each word has one signaller and at
// most one sleeper.
struct QueueNode {
    intptr_t go;
    QueueNode *next;
    intptr_t linked;
};

// Can't be mistaken for a cell address, since a cell is aligned for a HANDLE and -1 is odd.
const intptr_t kSignalled = -1;

/* Marks a word signalled; wakes its sleeper if one is there. */
void signalWord(intptr_t *word)
{
    intptr_t expected = 0;
    // When the exchange fails, expected has received the sleeper's cell address, as a word is
    // signalled only once. The handle is read from the cell before SetEvent, and the cell is not
    // touched after, because the woken sleeper frees it.
    if (!__atomic_compare_exchange_n(word, &expected, kSignalled, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        SetEvent(*(HANDLE *)expected);
}

void waitWord(intptr_t *word)
{
    // Already signalled: no event needs to be made.
    if (__atomic_load_n(word, __ATOMIC_ACQUIRE) != 0)
        return;
    HANDLE *cell = (HANDLE *)qmoSysAlloc(sizeof(HANDLE));
    HANDLE event = cell ? CreateEventA(nullptr, FALSE, FALSE, nullptr) : nullptr;
    if (!event) {
        /* No event to sleep on: yield until the signal comes. */
        qmoSysFree(cell);
        while (__atomic_load_n(word, __ATOMIC_ACQUIRE) == 0)
            SwitchToThread();
        return;
    }
    *cell = event;
    intptr_t expected = 0;
    // If this fails, the signal came after the first look; the word is then -1, no one will set
    // the event, and sleeping would never end.
    if (__atomic_compare_exchange_n(word, &expected, (intptr_t)cell, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        WaitForSingleObject(event, INFINITE);
    CloseHandle(event);
    qmoSysFree(cell);
}

void queueEnter(void **tail, QueueNode *node)
{
    node->go = 0;
    node->next = nullptr;
    node->linked = 0;
    // From here on other threads can reach the node, so its three fields must be set before. A
    // null previous tail means the lock was free and is now ours.
    QueueNode *prev = (QueueNode *)__atomic_exchange_n(tail, (void *)node, __ATOMIC_ACQ_REL);
    if (!prev)
        return;
    // The link must be stored before linked is signalled, as the leaving owner reads next right
    // after that signal.
    __atomic_store_n(&prev->next, node, __ATOMIC_RELEASE);
    signalWord(&prev->linked);
    waitWord(&node->go);
}

void queueLeave(void **tail, QueueNode *node)
{
    if (!__atomic_load_n(&node->next, __ATOMIC_ACQUIRE)) {
        void *expected = node;
        // No link seen: if the tail is still our node, nobody waits and the queue becomes empty.
        // If not, a newcomer has swapped itself in but may not have linked yet.
        if (__atomic_compare_exchange_n(tail, &expected, nullptr, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return;
    }
    /* A successor is there. Its signal of our linked word is its last touch
    ** of our node, which lives on our stack: wait for it even when its link
    ** is already visible, or it would write into a frame we have left. */
    waitWord(&node->linked);
    // Hands over the lock. The successor may return and lose its node at once, so nothing of it is
    // used afterwards.
    signalWord(&__atomic_load_n(&node->next, __ATOMIC_ACQUIRE)->go);
}

inline int32_t readFlag(const int32_t *flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }

} // namespace

void *qmoThrSetupInitOnce(qmoThrOnceRecord *record, void *arg, qmoThrOnceFn setup, qmoThrOnceFn cleanup)
try {
    if (!record)
        return arg;
    if (qmoSbModeNow() != 0) {
        /* The sandbox runs one serialized thread: no lock, so a replay takes
        ** the same steps as the recording. */
        if (record->initialised == 0) {
            if (setup)
                setup(arg);
            record->cleanup = cleanup;
            record->initialised = 1;
        }
        return arg;
    }
    // The quick way once set-up is done. The acquiring read pairs with the releasing store below,
    // so a caller that sees 1 also sees what setup wrote and the kept cleanup.
    if (readFlag(&record->initialised) != 0)
        return arg;
    QueueNode node;
    queueEnter(&record->initTail, &node);
    // Looked at again, since another thread may have finished the set-up while this one queued. A
    // setup that calls back with the same record would wait for its own thread forever.
    if (readFlag(&record->initialised) == 0) {
        if (setup)
            setup(arg);
        record->cleanup = cleanup;
        // Set only after setup has returned, so callers on the quick way never pass while it is
        // still running.
        __atomic_store_n(&record->initialised, 1, __ATOMIC_RELEASE);
    }
    queueLeave(&record->initTail, &node);
    return arg;
}
QMO_C_CATCH(qmoCrtConv)

void *qmoThrSetupCleanupOnce(qmoThrOnceRecord *record, void *arg, qmoThrOnceFn fn)
try {
    if (!record)
        return arg;
    if (qmoSbModeNow() != 0) {
        if (record->initialised == 1 && record->cleanedUp == 0) {
            qmoThrOnceFn f = fn ? fn : record->cleanup;
            if (f)
                f(arg);
            record->cleanedUp = 1;
        }
        return arg;
    }
    // A clean-up before any set-up changes nothing and does not count as done, so a later one can
    // still run.
    if (readFlag(&record->initialised) == 0 || readFlag(&record->cleanedUp) != 0)
        return arg;
    QueueNode node;
    queueEnter(&record->cleanTail, &node);
    if (readFlag(&record->cleanedUp) == 0) {
        qmoThrOnceFn f = fn ? fn : record->cleanup;
        if (f)
            f(arg);
        // The initialised flag stays 1: a record that was cleaned up is not set up again by a
        // later call.
        __atomic_store_n(&record->cleanedUp, 1, __ATOMIC_RELEASE);
    }
    queueLeave(&record->cleanTail, &node);
    return arg;
}
QMO_C_CATCH(qmoCrtConv)
