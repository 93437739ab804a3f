/*
** Events, mutexes, semaphores and raw threads. See platkobj.h.
**
** One lock and one condition serve all of them: a wait over several
** handles needs their states consistent at one instant, and these objects
** are not on any hot path that a shared wake-up would slow down.
*/
#include "platform/platkobj.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "platform/platerror.h"
#include "platform/platsync.h"
#include "platform/platutf.h"

namespace {

// Implements waitable objects as subclasses of SyncObject, each supplying ready() to test its
// state and take() to consume it, and lets threads sleep until a test succeeds. A wait tests and
// takes within one hold of this lock, so no other thread can slip in between. A change that can
// satisfy a wait is made under the lock and announced by notifyChange() after unlocking, which
// reaches condition sleepers and poll() sleepers. References that may be the last are dropped with
// the lock free, because destroying a named object takes it again.
std::mutex &syncLock()
{
    // Allocated once and not freed, so objects destroyed and threads ending during process exit
    // can still lock it.
    static std::mutex *m = new std::mutex;
    return *m;
}

std::condition_variable &syncChanged()
{
    static std::condition_variable *c = new std::condition_variable;
    return *c;
}

/* Waits over several handles that include pipes or processes sleep in
** poll() on their descriptors and on the waiting thread's eventfd, which
** every change of an event, mutex, semaphore or thread writes while such
** a wait is registered. Without registered waits a change costs one
** atomic load more. */
constinit std::atomic<int> pollWaiterCount{0};

std::vector<int> &pollWaiters() /* eventfds, under syncLock() */
{
    static std::vector<int> *v = new std::vector<int>;
    return *v;
}

// One eventfd for each thread that needs it, created on first use, kept for later waits and closed
// when the thread ends.
struct WaiterFd {
    int fd = -1;
    ~WaiterFd()
    {
        if (fd >= 0)
            close(fd);
    }
};
thread_local WaiterFd waiterFd;

int threadWaiterFd()
{
    if (waiterFd.fd < 0)
        waiterFd.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return waiterFd.fd;
}

/* After a state change, outside syncLock(): wakes every kind of waiter. */
void notifyChange()
{
    // Every waiter is woken, since the one condition serves all objects and a single wake-up could
    // reach a thread waiting for something else. Those whose test still fails go back to sleep.
    syncChanged().notify_all();
    // The unlocked load misses no sleeper. A waiter registers under syncLock() between its ready
    // check and unlocking, so a change made under the lock after that check comes after the
    // increment and sees it.
    if (pollWaiterCount.load(std::memory_order_acquire) > 0) {
        std::lock_guard<std::mutex> g(syncLock());
        const uint64_t one = 1;
        for (int fd : pollWaiters())
            if (write(fd, &one, sizeof one) < 0) {
                /* the counter is full: the waiter wakes anyway */
            }
    }
}

/* A waitable object whose state lives under syncLock(). */
class SyncObject : public platKernelObject {
public:
    explicit SyncObject(platHandleKind k) : platKernelObject(k) {}
    ~SyncObject() override;
    /* Under syncLock(): whether a wait by thread tid would be satisfied. */
    virtual bool ready(DWORD tid) const = 0;
    /* Under syncLock(): takes what the wait consumes; WAIT_OBJECT_0 or
    ** WAIT_ABANDONED_0. */
    virtual DWORD take(DWORD tid) = 0;
    DWORD wait(DWORD milliseconds) override;

    std::string name; /* empty: unnamed; set once before the object is shared */
};

struct NameTable {
    // Plain pointers, not references: an entry does not keep its object alive. The count may
    // already be zero, so a lookup must use tryAddRef() before keeping the object. The memory
    // stays valid under the lock, because the destructor needs that lock to remove the entry.
    std::map<std::string, SyncObject *> byName; /* under syncLock() */
};

NameTable &names()
{
    static NameTable *t = new NameTable;
    return *t;
}

// Runs when the last reference goes. For a named object it locks, so whoever drops that reference
// must not hold syncLock().
SyncObject::~SyncObject()
{
    if (!name.empty()) {
        std::lock_guard<std::mutex> g(syncLock());
        auto it = names().byName.find(name);
        // While this object was on its way out, createNamed() may have given the name to a new
        // one; that entry must stay.
        if (it != names().byName.end() && it->second == this)
            names().byName.erase(it);
    }
}

class EventObject : public SyncObject {
public:
    EventObject(bool manual, bool state) : SyncObject(PLAT_HANDLE_EVENT), manualReset(manual), signalled(state) {}
    bool ready(DWORD) const override { return signalled; }
    DWORD take(DWORD) override
    {
        // An auto-reset event satisfies one wait. If two threads wake, the first to get the lock
        // clears the state and the second finds ready() false and sleeps on. A manual-reset event
        // stays set for all of them.
        if (!manualReset)
            signalled = false;
        return WAIT_OBJECT_0;
    }
    const bool manualReset;
    bool signalled;
};

class MutexObject;

/* The mutexes the calling thread holds; its end abandons them. */
struct HeldMutexes {
    std::vector<MutexObject *> list;
    ~HeldMutexes();
};
thread_local HeldMutexes heldMutexes;

class MutexObject : public SyncObject {
public:
    MutexObject() : SyncObject(PLAT_HANDLE_MUTEX) {}
    // The owner finds its own mutex ready, so locking it again nests instead of blocking.
    bool ready(DWORD tid) const override { return owner == 0 || owner == tid; }
    DWORD take(DWORD tid) override
    {
        // A nested take only counts. The list entry and the holder's reference belong to the first
        // take alone, so a mutex is listed once however deep the nesting.
        if (owner == tid) {
            recursion++;
            return WAIT_OBJECT_0;
        }
        owner = tid;
        recursion = 1;
        addRef(); /* the holding thread keeps the mutex alive until it lets go */
        // This is the calling thread's list, so tid must be the caller's own id.
        heldMutexes.list.push_back(this);
        // Reported once, to the first thread that takes the mutex after its holder ended. That
        // thread owns it normally from then on.
        if (abandoned) {
            abandoned = false;
            return WAIT_ABANDONED_0;
        }
        return WAIT_OBJECT_0;
    }
    /* Under syncLock(); false when tid does not hold it. The caller drops
    ** the holder's reference when *last is set. */
    bool releaseBy(DWORD tid, bool *last)
    {
        *last = false;
        if (owner != tid || recursion == 0)
            return false;
        // With recursion 2, the first release leaves 1 and the mutex stays owned; the second
        // reaches 0, frees it and sets *last.
        if (--recursion == 0) {
            owner = 0;
            auto &l = heldMutexes.list;
            for (size_t i = l.size(); i-- > 0;)
                if (l[i] == this) {
                    l.erase(l.begin() + (ptrdiff_t)i);
                    break;
                }
            *last = true;
        }
        return true;
    }
    DWORD owner = 0;
    DWORD recursion = 0;
    bool abandoned = false;
};

// Runs as the thread ends. The mutexes are marked abandoned under the lock, while the thread's
// references are dropped only after unlocking, since the last one may run a destructor that locks
// again.
HeldMutexes::~HeldMutexes()
{
    std::vector<MutexObject *> dropped;
    {
        std::lock_guard<std::mutex> g(syncLock());
        for (MutexObject *m : list) {
            m->owner = 0;
            m->recursion = 0;
            m->abandoned = true;
        }
        dropped.swap(list);
    }
    notifyChange();
    for (MutexObject *m : dropped)
        m->release();
}

class SemaphoreObject : public SyncObject {
public:
    SemaphoreObject(LONG initial, LONG max) : SyncObject(PLAT_HANDLE_SEMAPHORE), count(initial), maximum(max) {}
    bool ready(DWORD) const override { return count > 0; }
    DWORD take(DWORD) override
    {
        // Valid only right after ready() returned true under the same hold of the lock; otherwise
        // the count would fall below zero.
        count--;
        return WAIT_OBJECT_0;
    }
    LONG count;
    const LONG maximum;
};

class RawThreadObject : public SyncObject {
public:
    RawThreadObject(LPTHREAD_START_ROUTINE f, LPVOID a) : SyncObject(PLAT_HANDLE_RAWTHREAD), start(f), arg(a) {}
    bool ready(DWORD) const override { return finished; }
    // Nothing is consumed: a finished thread stays finished and satisfies every later wait.
    DWORD take(DWORD) override { return WAIT_OBJECT_0; }
    LPTHREAD_START_ROUTINE start;
    LPVOID arg;
    DWORD tid = 0;
    bool finished = false;
    // Reads as 259 until the thread function has returned. Waits go by finished instead, so a
    // thread that returns 259 itself still counts as ended.
    DWORD exitCode = STILL_ACTIVE_CODE;
    static constexpr DWORD STILL_ACTIVE_CODE = 259;
};

using Clock = std::chrono::steady_clock;

/* Waits under the held lock until pred() or the deadline; false on time-out. */
template <class Pred> bool waitLocked(std::unique_lock<std::mutex> &g, DWORD ms, Clock::time_point deadline, Pred pred)
{
    // The test comes before any sleep, so an object that is already ready is taken even with a
    // time-out of 0. Looping also absorbs spurious wake-ups and changes to other objects.
    while (!pred()) {
        // The deadline has no meaning for INFINITE. On a time-out pred() is asked once more, as
        // the change may have arrived together with it.
        if (ms == INFINITE)
            syncChanged().wait(g);
        else if (syncChanged().wait_until(g, deadline) == std::cv_status::timeout)
            return pred();
    }
    return true;
}

DWORD SyncObject::wait(DWORD milliseconds)
{
    DWORD tid = GetCurrentThreadId();
    // Fixed before locking, so time spent getting the lock counts against the time-out, and
    // repeated wake-ups do not extend it.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
    std::unique_lock<std::mutex> g(syncLock());
    if (!waitLocked(g, milliseconds, deadline, [&] { return ready(tid); }))
        return WAIT_TIMEOUT;
    return take(tid);
}

bool nameOf(LPCSTR name, std::string &out)
{
    // Null and the empty string both mean unnamed. The bytes are used as they are, while the wide
    // overload converts to UTF-8; both forms search the same table.
    out = name ? name : "";
    return true;
}

bool nameOf(LPCWSTR name, std::string &out)
{
    out.clear();
    if (!name)
        return true;
    size_t n = 0;
    while (name[n])
        n++;
    if (!platUtf16ToUtf8(name, n, out)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

/* Enters a new object under its name, or opens the named one of the same
** kind. */
HANDLE createNamed(platRef<SyncObject> fresh, const std::string &name)
{
    if (name.empty()) {
        HANDLE h = platHandleOpen(fresh);
        // On success the last error tells a caller whether the object is new or, with
        // ERROR_ALREADY_EXISTS, was opened. Clearing it keeps an older error from being misread.
        if (h)
            SetLastError(ERROR_SUCCESS);
        return h;
    }
    // Declared outside the locked block, so the handle is opened and this reference dropped after
    // unlocking.
    platRef<platKernelObject> existing;
    {
        std::lock_guard<std::mutex> g(syncLock());
        auto it = names().byName.find(name);
        if (it != names().byName.end() && it->second->kind != fresh->kind) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        /* A named object on its way out no longer holds the name. */
        if (it != names().byName.end() && it->second->tryAddRef()) {
            // tryAddRef() has already counted this reference, so it is adopted and not counted
            // again.
            existing = platRef<platKernelObject>::adopt(it->second);
        } else {
            // Set under the lock together with the table entry, so a thread that finds the object
            // sees its name. If opening the handle fails afterwards, the destructor uses the name
            // to take the entry out.
            fresh->name = name;
            names().byName[name] = fresh.get();
        }
    }
    if (existing) {
        HANDLE h = platHandleOpen(existing);
        if (h)
            SetLastError(ERROR_ALREADY_EXISTS);
        return h;
    }
    HANDLE h = platHandleOpen(fresh);
    if (h)
        SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE openNamed(const std::string &name, platHandleKind kind)
{
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    platRef<platKernelObject> existing;
    {
        std::lock_guard<std::mutex> g(syncLock());
        auto it = names().byName.find(name);
        // A name whose object is already being destroyed counts as not found.
        if (it == names().byName.end() || !it->second->tryAddRef()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        existing = platRef<platKernelObject>::adopt(it->second);
        // Returning here unlocks before existing is released, because existing is declared in the
        // outer scope. In the other order the last release of a named object would deadlock.
        if (existing->kind != kind) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    return platHandleOpen(existing);
}

template <class C> HANDLE createEventT(BOOL manualReset, BOOL initialState, const C *name)
{
    std::string n;
    if (!nameOf(name, n))
        return nullptr;
    return createNamed(platRef<SyncObject>::adopt(new EventObject(manualReset != 0, initialState != 0)), n);
}

template <class C> HANDLE createMutexT(BOOL initialOwner, const C *name)
{
    std::string n;
    if (!nameOf(name, n))
        return nullptr;
    auto m = platRef<SyncObject>::adopt(new MutexObject);
    HANDLE h = createNamed(m, n);
    if (h && initialOwner) {
        // createNamed() has just reported new or existing through the last error. It is put back
        // in case the wait changes it.
        DWORD keep = GetLastError();
        WaitForSingleObject(h, INFINITE);
        SetLastError(keep);
    }
    return h;
}

template <class C> HANDLE createSemaphoreT(LONG initialCount, LONG maximumCount, const C *name)
{
    // The maximum is at least 1 and the count lies between 0 and it, which is what lets
    // ReleaseSemaphore() subtract the two without overflow.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string n;
    if (!nameOf(name, n))
        return nullptr;
    return createNamed(platRef<SyncObject>::adopt(new SemaphoreObject(initialCount, maximumCount)), n);
}

template <class C> HANDLE openT(const C *name, platHandleKind kind)
{
    std::string n;
    if (!nameOf(name, n))
        return nullptr;
    return openNamed(n, kind);
}

BOOL setEventState(HANDLE event, bool state)
{
    auto e = platHandleRefAs<EventObject>(event, PLAT_HANDLE_EVENT);
    if (!e)
        return FALSE;
    {
        std::lock_guard<std::mutex> g(syncLock());
        e->signalled = state;
    }
    // Resetting can satisfy no wait, so only setting the event wakes anyone.
    if (state)
        notifyChange();
    return TRUE;
}

void *threadMain(void *p)
{
    RawThreadObject *t = static_cast<RawThreadObject *>(p); /* holds one reference */
    {
        std::lock_guard<std::mutex> g(syncLock());
        t->tid = GetCurrentThreadId();
    }
    // Wakes CreateThread(), which may be sleeping until the id is known.
    notifyChange();
    DWORD code = t->start(t->arg);
    {
        std::lock_guard<std::mutex> g(syncLock());
        // Code and flag change under one hold of the lock, so whoever sees finished set also reads
        // the final code.
        t->exitCode = code;
        t->finished = true;
    }
    notifyChange();
    t->release();
    return nullptr;
}

/* Sleeps until a descriptor is readable, a sync object changes (when the
** wait holds any) or nanoseconds pass (-1: no limit). Called with the lock
** held after the ready check, so a change made after that check wakes it;
** returns with the lock released. */
void sleepOnDescriptors(std::unique_lock<std::mutex> &g, std::vector<struct pollfd> &fds, bool withSync,
                        int64_t nanoseconds)
{
    size_t n = fds.size();
    int efd = withSync ? threadWaiterFd() : -1;
    if (efd >= 0) {
        // Registered while the lock is still held. A change after the caller's check then writes
        // to the eventfd, and poll() returns at once even if the write came before the sleep
        // began.
        pollWaiters().push_back(efd);
        pollWaiterCount.fetch_add(1, std::memory_order_release);
        fds.push_back({efd, POLLIN, 0});
    }
    g.unlock();
    struct timespec ts, *pts = nullptr;
    // Splits the time for ppoll(): 1500000000 becomes 1 second and 500000000 nanoseconds. A null
    // pointer means no limit.
    if (nanoseconds >= 0) {
        ts.tv_sec = (time_t)(nanoseconds / 1000000000);
        ts.tv_nsec = (long)(nanoseconds % 1000000000);
        pts = &ts;
    }
    for (auto &p : fds)
        p.revents = 0;
    // The result is not needed. Readable, timed out or interrupted by a signal, the caller tests
    // every object again.
    ppoll(fds.data(), fds.size(), pts, nullptr);
    if (efd >= 0) {
        // Writers write under this lock, so once the entry is gone no further write can arrive.
        // Draining afterwards leaves the counter at zero for the thread's next wait.
        g.lock();
        auto &w = pollWaiters();
        for (size_t i = 0; i < w.size(); i++)
            if (w[i] == efd) {
                w.erase(w.begin() + (ptrdiff_t)i);
                break;
            }
        pollWaiterCount.fetch_sub(1, std::memory_order_relaxed);
        g.unlock();
        uint64_t drained;
        if (read(efd, &drained, sizeof drained) < 0) {
            /* nothing was written */
        }
        // Drops the eventfd entry, so the caller's list holds only its own descriptors when it is
        // used again.
        fds.resize(n);
    }
}

} // namespace

// The security attributes are ignored, as in the other create functions here.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    return createEventT(manualReset, initialState, name);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    return createEventT(manualReset, initialState, name);
}

// The access mask and the inherit flag are ignored, as in the other open functions here.
HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) { return openT(name, PLAT_HANDLE_EVENT); }

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) { return openT(name, PLAT_HANDLE_EVENT); }

BOOL SetEvent(HANDLE event) { return setEventState(event, true); }

BOOL ResetEvent(HANDLE event) { return setEventState(event, false); }

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) { return createMutexT(initialOwner, name); }

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) { return createMutexT(initialOwner, name); }

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) { return openT(name, PLAT_HANDLE_MUTEX); }

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) { return openT(name, PLAT_HANDLE_MUTEX); }

BOOL ReleaseMutex(HANDLE mutex)
{
    // Outlives the locked block and the holder's release below, so the mutex cannot be destroyed
    // while it is still in use here.
    auto m = platHandleRefAs<MutexObject>(mutex, PLAT_HANDLE_MUTEX);
    if (!m)
        return FALSE;
    bool ok, last;
    {
        std::lock_guard<std::mutex> g(syncLock());
        ok = m->releaseBy(GetCurrentThreadId(), &last);
    }
    if (!ok) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // Giving up one nested level leaves the owner unchanged, so there is nothing to announce.
    if (last) {
        notifyChange();
        m->release(); /* the holder's reference; ours keeps it alive here */
    }
    return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name)
{
    return createSemaphoreT(initialCount, maximumCount, name);
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name)
{
    return createSemaphoreT(initialCount, maximumCount, name);
}

HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name) { return openT(name, PLAT_HANDLE_SEMAPHORE); }

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) { return openT(name, PLAT_HANDLE_SEMAPHORE); }

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG *previousCount)
{
    auto s = platHandleRefAs<SemaphoreObject>(semaphore, PLAT_HANDLE_SEMAPHORE);
    if (!s)
        return FALSE;
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(syncLock());
        // Compared by subtraction because count plus releaseCount could overflow. With maximum 5
        // and count 3, releasing 2 succeeds; releasing 3 fails and changes neither the count nor
        // *previousCount.
        if (releaseCount > s->maximum - s->count) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (previousCount)
            *previousCount = s->count;
        s->count += releaseCount;
    }
    notifyChange();
    return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // These references keep the objects alive through the wait, even if another thread closes the
    // handles. The raw pointers in sync depend on them.
    std::vector<platRef<platKernelObject>> objects;
    std::vector<SyncObject *> sync; /* null for kinds that are polled */
    std::vector<struct pollfd> fds; /* of the polled kinds, then the eventfd */
    bool polled = false, anySync = false, allDescribed = true;
    for (DWORD i = 0; i < count; i++) {
        auto o = platHandleRef(handles[i], PLAT_HANDLE_ANY);
        if (!o)
            return WAIT_FAILED;
        platHandleKind k = o->kind;
        // Must name the kinds of all SyncObject subclasses, since the cast below relies on it. A
        // subclass left out would be treated as a polled kind and looked at in short steps.
        bool isSync = k == PLAT_HANDLE_EVENT || k == PLAT_HANDLE_MUTEX || k == PLAT_HANDLE_SEMAPHORE ||
                      k == PLAT_HANDLE_RAWTHREAD;
        sync.push_back(isSync ? static_cast<SyncObject *>(o.get()) : nullptr);
        polled |= !isSync;
        anySync |= isSync;
        if (!isSync) {
            int fd = o->pollDescriptor();
            allDescribed &= fd >= 0;
            fds.push_back({fd, POLLIN, 0});
        }
        objects.push_back(std::move(o));
    }
    // Objects are compared, not handle values, so two handles to one object count as a duplicate.
    // Taking one object twice after a single ready check would bring a semaphore with count 1 to
    // -1.
    if (waitAll) {
        for (DWORD i = 0; i < count; i++)
            for (DWORD j = i + 1; j < count; j++)
                if (objects[i] == objects[j]) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
    }
    DWORD tid = GetCurrentThreadId();
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
    for (;;) {
        /* Polled kinds are asked outside the lock; their state is their own. */
        std::vector<bool> polledReady(count, false);
        if (polled)
            for (DWORD i = 0; i < count; i++)
                if (!sync[i]) {
                    // A zero time-out only asks for the present state. This must stay outside the
                    // lock, because wait() of another kind may do work of its own.
                    DWORD r = objects[i]->wait(0);
                    if (r == WAIT_FAILED)
                        return WAIT_FAILED;
                    polledReady[i] = r == WAIT_OBJECT_0;
                }
        std::unique_lock<std::mutex> g(syncLock());
        if (waitAll) {
            bool all = true;
            // Nothing is taken until everything is ready, so a wait for all never holds some of
            // its sync objects while sleeping for the rest.
            for (DWORD i = 0; i < count && all; i++)
                all = sync[i] ? sync[i]->ready(tid) : polledReady[i];
            if (all) {
                DWORD result = WAIT_OBJECT_0;
                // take() comes before the test of result, so each sync object is consumed even
                // after an abandoned mutex was found. The lowest abandoned index is reported: with
                // 1 and 3 abandoned, the result is WAIT_ABANDONED_0 + 1.
                for (DWORD i = 0; i < count; i++)
                    if (sync[i] && sync[i]->take(tid) == WAIT_ABANDONED_0 && result == WAIT_OBJECT_0)
                        result = WAIT_ABANDONED_0 + i;
                return result;
            }
        } else {
            // The lowest ready index wins and only that object is consumed. An abandoned mutex at
            // index 2 gives WAIT_ABANDONED_0 + 2.
            for (DWORD i = 0; i < count; i++) {
                if (sync[i] ? sync[i]->ready(tid) : polledReady[i])
                    return (sync[i] ? sync[i]->take(tid) : WAIT_OBJECT_0) + i;
            }
        }
        Clock::time_point now = Clock::now();
        // Tested after the objects, so a time-out of 0 still makes one full check.
        if (milliseconds != INFINITE && now >= deadline)
            return WAIT_TIMEOUT;
        // Not used for waitAll: one descriptor that stays readable while another object is not
        // ready would make poll() return at once, over and over.
        if (polled && allDescribed && !waitAll) {
            sleepOnDescriptors(g, fds, anySync,
                               milliseconds == INFINITE
                                   ? -1
                                   : std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count());
            continue;
        }
        /* Polled kinds without a descriptor: look again after a short step. */
        Clock::time_point until = milliseconds == INFINITE ? Clock::time_point::max() : deadline;
        // No notification comes from these kinds, so sleep is cut to 5 ms: with 200 ms left it
        // wakes after 5, with 3 left after 3. A change of a sync object ends the step early.
        if (polled && until - now > std::chrono::milliseconds(5))
            until = now + std::chrono::milliseconds(5);
        if (until == Clock::time_point::max())
            syncChanged().wait(g);
        else
            syncChanged().wait_until(g, until);
    }
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE *target, DWORD, BOOL,
                     DWORD options)
{
    // Both processes must be the pseudo-handle of the current one; handles are not passed between
    // processes.
    if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    auto o = platHandleRef(source, PLAT_HANDLE_ANY);
    if (!o)
        return FALSE;
    HANDLE h = nullptr;
    // A null target makes no duplicate; with DUPLICATE_CLOSE_SOURCE the call then just closes the
    // source. If a wanted duplicate cannot be opened, the source stays open.
    if (target) {
        h = platHandleOpen(o);
        if (!h)
            return FALSE;
        *target = h;
    }
    if (options & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(source);
    return TRUE;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, DWORD *threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (flags & CREATE_THREAD_SUSPENDED) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto t = platRef<RawThreadObject>::adopt(new RawThreadObject(start, parameter));
    // Opened before the thread starts, so a full table is reported while there is no running
    // thread to undo.
    HANDLE h = platHandleOpen(t);
    if (!h)
        return nullptr;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins these threads; their end and exit code are read from the object.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Small requests are raised to 65536 bytes, so 4096 becomes 65536. Zero keeps the system's
    // default.
    if (stackSize)
        pthread_attr_setstacksize(&attr, stackSize < 65536 ? 65536 : stackSize);
    pthread_t pt;
    // Counted before the thread exists, because it may run to its end and release this reference
    // before pthread_create() returns.
    t->addRef(); /* the thread's own */
    int rc = pthread_create(&pt, &attr, threadMain, t.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The thread never ran, so its reference is returned here. The error is set last, as
        // CloseHandle() might change it, and comes from rc because pthread_create() returns its
        // error code.
        t->release();
        CloseHandle(h);
        platSetLastErrorFromErrno(rc);
        return nullptr;
    }
    if (threadId) {
        std::unique_lock<std::mutex> g(syncLock());
        // An id of 0 means the new thread has not recorded it yet. A thread that has already ended
        // is no problem: t keeps the object, and the id stays in it.
        syncChanged().wait(g, [&] { return t->tid != 0; });
        *threadId = t->tid;
    }
    return h;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD *exitCode)
{
    auto t = platHandleRefAs<RawThreadObject>(thread, PLAT_HANDLE_RAWTHREAD);
    if (!t)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(syncLock());
    *exitCode = t->exitCode;
    return TRUE;
}
