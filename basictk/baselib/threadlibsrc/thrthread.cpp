/*
** The thread library's threads, thread-local objects and MT-safe statics.
** See thrthread.h.
**
** Lock order: the state lock may be held while the pool lock is taken, never
** the other way round. The pool state is allocated once and never destroyed,
** so parked threads never meet a destroyed lock at process exit.
*/
#include "basictk/baselib/threadlibsrc/thrthread.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <map>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/qmothrenv.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "platform/plathandle.h"
#include "platform/platheap.h"
#include "platform/platkobj.h"
#include "platform/platsync.h"

// Runs thread objects on operating system threads that are kept and reused between jobs. Start
// hands the object to a parked thread or creates a new one in threadRoutine, which loops over
// runJob, endJob and park until the thread has to end. A startup record belongs to one OS thread
// for its whole life and carries each job to it; the pool lock guards the hand-over. At process
// exit shutDownPool ends the parked threads. The rest keeps per-thread values in index tables and
// a counted set of names of statics in use.
struct thrStartupInfo {
    bool reusable;
    thrThread *thread;
    int priority;
    int command;          /* 1 run the new thread object, 2 end, 0 nothing yet */
    bool leaving = false; /* left the parked list to end */
    // Counts the threads started from this one, for their names. It is not reset when the record
    // gets a new job.
    int childCounter;
    char name[64];
    DWORD osThreadId;
    std::condition_variable wake; /* under the pool lock */
};

// Gives the file's free functions access to the private fields of thrThread. State hands out a
// bare reference, so the caller must hold stateLock while using it.
struct thrThreadAccess {
    static thrStartupInfo *&Info(thrThread *t) { return t->m_info; }
    static int32_t &State(thrThread *t) { return t->m_state; }
    static int32_t Mode(thrThread *t) { return t->m_mode; }
    static void SetMode(thrThread *t, int m) { t->m_mode = m; }
    static bool AutoDelete(thrThread *t) { return t->m_autoDelete; }
    static HANDLE EndEvent(thrThread *t) { return t->m_endEvent; }
    static char *Name(thrThread *t) { return t->m_name; }
    static void AddOnExit(thrThread *t, thrOnExitDataFn fn, void *data)
    {
        // The list grows 4, 8, 16 and so on. The result of realloc goes to a temporary first, so a
        // failed growth leaves the existing registrations intact.
        if (t->m_onExitCount == t->m_onExitCap) {
            int cap = t->m_onExitCap ? t->m_onExitCap * 2 : 4;
            auto *grown = (thrThread::OnExitReg *)realloc(t->m_onExit, cap * sizeof(thrThread::OnExitReg));
            if (!grown)
                return;
            t->m_onExit = grown;
            t->m_onExitCap = cap;
        }
        t->m_onExit[t->m_onExitCount++] = {fn, data};
    }
    static void RunOnExitList(thrThread *t)
    {
        while (t->m_onExitCount > 0) { /* last registered first */
            // The entry is copied and counted out before its call, so a handler may register
            // another one, even if that moves the array; the new one runs next in this same loop.
            thrThread::OnExitReg r = t->m_onExit[--t->m_onExitCount];
            r.fn(r.data);
        }
        free(t->m_onExit);
        // The list is back to its initial empty form, so the same thread object can register again
        // in a later job.
        t->m_onExit = nullptr;
        t->m_onExitCap = 0;
    }
};

typedef thrThreadAccess A;

namespace {

const char *thisFile = "basictk/baselib/threadlibsrc/threadlib";

struct Pool {
    std::mutex lock;
    // Oldest first. Start removes the record it takes; a thread told to end removes its own.
    std::vector<thrStartupInfo *> parked;
    bool shuttingDown = false;
    int alive = 0;   /* parked-capable OS threads still running */
    int leaving = 0; /* threads past their job (not parked) still running their clean-up */
    std::condition_variable drained;
};

Pool &pool()
{
    static Pool *p = new Pool(); /* never destroyed: parked threads outlive exit handlers */
    return *p;
}

// Guards m_state of all thread objects. Start takes it while holding the pool lock, so code that
// holds it must not take the pool lock.
std::mutex stateLock;
volatile int32_t rootCounter = 0;
// Set for the whole life of a pool thread, across its jobs; null on threads that Start did not
// create.
thread_local thrStartupInfo *currentInfo = nullptr;
// Set only while a job runs; endJob clears it before the object can be deleted.
thread_local thrThread *currentThread = nullptr;

/* The thrown request of thrExitThread, caught by the thread routine. */
struct ExitRequest {};

thrUnhandledHandlerFn localHandler = nullptr;

void defaultUnhandled(thrThread *, const char *message)
{
    // runJob passes a null message, so without an installed handler the fixed text below is used.
    if (thrUnhandledHandlerFn h = thrGetUnhandledExceptionHandler())
        h(message);
    else
        qmoCrash(message ? message : "Crash in secondary thread");
}

void nothingOnExit(thrThread *) {}

// A higher nice value means less processor time, so the low priorities 1 and 2 map to positive
// values and 4 and 5 to negative ones, which normally need a privilege. Priorities 0 and 3 are
// normal.
int niceFor(int priority)
{
    switch (priority) {
    case 1: return 10;
    case 2: return 5;
    case 4: return -5;
    case 5: return -10;
    default: return 0;
    }
}

// On Linux the nice value belongs to the single thread, so this must run on the thread it is meant
// for; threadRoutine calls it, not Start.
void applyPriority(int priority)
{
    /* A raise the system refuses leaves the thread at normal priority. */
    if (priority != 0 && setpriority(PRIO_PROCESS, (id_t)gettid(), niceFor(priority)) != 0)
        setpriority(PRIO_PROCESS, (id_t)gettid(), 0);
}

/* Names beyond the record's 63 characters are cut. */
void nameRecord(thrStartupInfo *info)
{
    if (currentInfo) {
        // Only the thread itself counts its children, so no lock is needed. The second thread
        // started from "0_3" becomes "0_3_2".
        int n = ++currentInfo->childCounter;
        /* Made whole first, then cut to the record: the compiler would warn
        ** of the cut made by a bounded print into the record itself. */
        char whole[sizeof info->name + 16];
        // The longest text is 63 characters of name, an underscore and 10 digits, 74 in all, which
        // fits the 80 bytes.
        snprintf(whole, sizeof whole, "%s_%d", currentInfo->name, n);
        size_t len = strnlen(whole, sizeof info->name - 1);
        memcpy(info->name, whole, len);
        info->name[len] = '\0';
    } else {
        // A starter without a record numbers its threads from the shared counter: "0_1", "0_2".
        // The atomic step keeps two simultaneous starters from getting the same number.
        snprintf(info->name, sizeof info->name, "0_%d", (int)__atomic_add_fetch(&rootCounter, 1, __ATOMIC_ACQ_REL));
    }
}

/* ---- local-value registry ---- */

struct LocalRegistry {
    std::mutex lock;
    // Each index below this one is either held by a live object or listed in released.
    int nextFree = 0;
    int users = 0;
    std::vector<int> released;
    std::vector<std::vector<void *> *> tables;
};

LocalRegistry &localRegistry()
{
    static LocalRegistry *r = new LocalRegistry();
    return *r;
}

// Made by the thread's first Set. Only its own thread reads or writes the entries, so Get needs no
// lock.
thread_local std::vector<void *> *localTable = nullptr;

// Drops the table but not what its pointers refer to. Because endJob calls it, the next job on a
// parked thread starts with no values from the previous one.
void freeLocalTable()
{
    if (!localTable)
        return;
    LocalRegistry &r = localRegistry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        for (auto it = r.tables.begin(); it != r.tables.end(); ++it)
            if (*it == localTable) {
                r.tables.erase(it);
                break;
            }
    }
    delete localTable;
    localTable = nullptr;
}

/* From its job's end a thread still runs clean-up that uses the library
** context, so the pool's exit handler waits for it as for a leaving one;
** parking it ends the count. */
void markLeaving(thrStartupInfo *info)
{
    if (!info)
        return;
    Pool &p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    // The flag keeps a record from being counted twice; park and threadRoutine take the count back
    // only while it is set.
    if (!info->leaving) {
        info->leaving = true;
        p.leaving++;
    }
}

/* One job's end on its thread: steps that belong to every ending. */
void endJob(thrThread *t, bool crashedBefore)
{
    // This must precede the end event: a thread released by it may go straight to process exit,
    // where shutDownPool has to find this one counted.
    markLeaving(currentInfo);
    freeLocalTable();
    thrReleaseCurrentThreadMutexes();
    // Cleared while the object still exists; after the steps below it may be gone.
    currentThread = nullptr;
    if (!crashedBefore) {
        /* Counted out first: whoever the end event wakes sees the counts of a
        ** finished thread. */
        thrAddRunningThreads(-1);
        // Start has already set the end event of a detached thread, so its object is neither
        // signalled nor deleted here, whatever autoDelete says.
        if (A::Mode(t) != THR_MODE_DETACHED) {
            // An auto-deleted object goes away without its end event being set, so no other thread
            // may wait on it.
            if (A::AutoDelete(t))
                delete t;
            else
                SetEvent(A::EndEvent(t));
        }
    }
}

/* Runs the job; false when it ended through thrExitThread (the OS thread
** then ends). */
bool runJob(thrStartupInfo *info)
{
    thrThread *t = info->thread;
    currentThread = t;
    if (qmoThrEnv *env = qmoThrEnv::GetEnv())
        env->threadName = info->name;
    bool crashed = false;
    try {
        t->Run();
        // The exit functions run before the state becomes finished, so they still see the thread
        // as running.
        t->OnExit();
        std::lock_guard<std::mutex> g(stateLock);
        A::State(t) = THR_FINISHED;
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (ExitRequest &) {
        // thrExitThread has already run the exit functions, set the state and called endJob. The
        // object may be deleted by now, so nothing here touches it.
        return false;
    } catch (...) {
        fputs("thrExceptionFilter continue from C++ exception\n", stdout);
        fflush(stdout);
        qmoAbort("Unhandled exception in secondary thread", thisFile, 318);
        crashed = true;
    }
    if (crashed) {
        bool skip;
        {
            std::lock_guard<std::mutex> g(stateLock);
            skip = A::State(t) == THR_ABNORMAL;
            if (!skip)
                A::State(t) = THR_ABNORMAL;
        }
        // Called after the state lock is released, since a handler that asks GetState would
        // otherwise block on it for good.
        if (!skip)
            t->OnUnhandledException(nullptr);
        endJob(t, skip);
        return true;
    }
    endJob(t, false);
    return true;
}

/* Parks a reusable record; true when a new job was handed to it. */
bool park(thrStartupInfo *info)
{
    Pool &p = pool();
    std::unique_lock<std::mutex> g(p.lock);
    // At shutdown or with a full list the thread ends instead. Its record stays marked as leaving,
    // so the exit handler still waits for it.
    if (p.shuttingDown || (int)p.parked.size() >= THR_MAX_PARKED) {
        info->reusable = false;
        return false;
    }
    // Both are reset before the record enters the list, under the same lock, so a job handed over
    // by Start cannot be overwritten.
    info->command = 0;
    info->thread = nullptr;
    p.parked.push_back(info);
    // Uncounted in the same lock hold that put it in the list, so shutDownPool finds the record
    // either parked or leaving, with no gap between.
    if (info->leaving) {
        info->leaving = false;
        p.leaving--;
    }
    while (info->command == 0) {
        // Up to three parked threads wait without a time limit; further ones end after 60 idle
        // seconds. With five parked and no new jobs, the fourth and fifth time out and the list
        // goes from 5 to 4 to 3.
        if ((int)p.parked.size() > 3) {
            // A false answer means the time ran out with no command. The lock is held again by
            // then, so Start cannot hand over a job between this test and the command to end.
            if (!info->wake.wait_for(g, std::chrono::seconds(60), [&] { return info->command != 0; }) &&
                (int)p.parked.size() > 3)
                info->command = 2;
        } else {
            info->wake.wait(g, [&] { return info->command != 0 || (int)p.parked.size() > 3; });
        }
    }
    // Ending comes from the timeout above or from shutDownPool, and both leave the record in the
    // list. For a new job Start has already removed it.
    if (info->command == 2) {
        for (auto it = p.parked.begin(); it != p.parked.end(); ++it)
            if (*it == info) {
                p.parked.erase(it);
                break;
            }
        info->reusable = false;
        info->leaving = true;
        p.leaving++;
        return false;
    }
    return true;
}

void *threadRoutine(void *arg)
{
    auto *info = (thrStartupInfo *)arg;
    currentInfo = info;
    // Without a current library context the thread runs with no environment of its own.
    qmoThrEnv *env = qmoLibCtx::GetCurrent() ? qmoThrEnv::CreateNew(nullptr) : nullptr;
    applyPriority(info->priority);
    for (;;) {
        // False means the job left through thrExitThread: such a thread is not parked.
        if (!runJob(info))
            break;
        if (!info->reusable || !park(info))
            break;
        // The new job brings its own priority, set by Start before the wake-up.
        applyPriority(info->priority);
    }
    if (env) {
        TlsSetValue(qmoLibCtx::GetCurrent()->tlsIndex, nullptr);
        env->Free();
    }
    currentInfo = nullptr;
    {
        Pool &p = pool();
        std::lock_guard<std::mutex> g(p.lock);
        p.alive--;
        // The clean-up is over, so the exit handler need not wait for this thread any more; the
        // notification below lets it test again.
        if (info->leaving)
            p.leaving--;
        if (p.shuttingDown)
            p.drained.notify_all();
    }
    // The record is in no list at this point, so neither Start nor shutDownPool can still reach
    // it.
    delete info;
    return nullptr;
}

void shutDownPool()
{
    Pool &p = pool();
    std::unique_lock<std::mutex> g(p.lock);
    // Set before the wake-ups, so a thread finishing its job from now on is refused by park.
    p.shuttingDown = true;
    // The lock is held through the loop. The woken threads erase themselves from the list only
    // once the wait below releases it.
    for (thrStartupInfo *info : p.parked) {
        info->command = 2;
        info->wake.notify_one();
    }
    /* Only parked threads are waited for (a running one may be the caller's),
    ** to the end of their clean-up: the exit handlers after this one tear
    ** down the library context that clean-up still uses. */
    p.drained.wait_for(g, std::chrono::seconds(5), [&] { return p.parked.empty() && p.leaving == 0; });
}

std::once_flag poolExitOnce;

} // namespace

/* ---- thrThread ---- */

thrThread::thrThread(bool autoDelete)
    : unhandledFn(defaultUnhandled), onExitFn(nothingOnExit), m_autoDelete(autoDelete),
      m_endEvent(CreateEventA(nullptr, TRUE, TRUE, nullptr))
{
}

// Functions still registered for the thread's end are dropped without being called.
thrThread::~thrThread()
{
    free(m_onExit);
    if (m_endEvent)
        CloseHandle(m_endEvent);
}

void thrThread::Run()
{
    if (runFn)
        runFn(this);
}

void thrThread::OnExit()
{
    if (onExitFn)
        onExitFn(this);
    // The registered functions run after onExitFn, last registered first.
    A::RunOnExitList(this);
}

void thrThread::OnUnhandledException(const char *message)
{
    if (unhandledFn)
        unhandledFn(this, message);
}

int thrThread::GetState() const
{
    std::lock_guard<std::mutex> g(stateLock);
    return m_state;
}

bool thrThread::Start(int mode, size_t stackSize, int priority)
{
    // The mutexes and events used here have effect only with the switch on, so a start without it
    // is refused.
    if (!thrThreadingOn()) {
        qmoAbort("Threading must be enabled before using threads", thisFile, 318);
        return false;
    }
    if (priority < 0 || priority > 5) {
        qmoAbort("Unrecognized thrThreadPriority", thisFile, 1396);
        return false;
    }
    // Registered by the first start only. Exit handlers run in reverse order, so those registered
    // before that moment run after this one.
    std::call_once(poolExitOnce, [] { atexit(shutDownPool); });
    // Counted before the thread exists, so its own count-out cannot come first. Each failure below
    // has to take this back.
    thrAddRunningThreads(1);
    m_mode = mode;
    if (priority == 3)
        priority = 0;
    {
        std::lock_guard<std::mutex> g(stateLock);
        m_state = THR_STARTING;
    }
    // This must be settled before the job can run, or a reset could wipe out the event set by a
    // job that ended quickly. For a detached thread Wait returns at once.
    if (mode == THR_MODE_DETACHED)
        SetEvent(m_endEvent);
    else
        ResetEvent(m_endEvent);

    Pool &p = pool();
    std::unique_lock<std::mutex> g(p.lock);
    // Parked threads were all created with the default stack, so a request for a size of its own
    // needs a new thread. Detached threads neither take a parked one nor park later.
    if (stackSize == 0 && !p.parked.empty() && mode != THR_MODE_DETACHED) {
        thrStartupInfo *info = p.parked.front();
        p.parked.erase(p.parked.begin());
        nameRecord(info);
        strcpy(m_name, info->name);
        info->thread = this;
        info->priority = priority;
        m_info = info;
        {
            // The state lock is taken inside the pool lock here; the reverse order anywhere else
            // could deadlock.
            std::lock_guard<std::mutex> sg(stateLock);
            if (m_state == THR_STARTING)
                m_state = THR_RUNNING;
        }
        // The command comes last: the parked thread treats the record as complete once it is not
        // 0. Set under the pool lock, it also prevails over a timeout expiring at the same moment.
        info->command = 1;
        info->wake.notify_one();
        return true;
    }
    g.unlock();

    // The parentheses zero the fields that have no initialiser, among them childCounter.
    auto *info = new (std::nothrow) thrStartupInfo();
    if (!info) {
        thrAddRunningThreads(-1);
        return false;
    }
    info->reusable = mode != THR_MODE_DETACHED && stackSize == 0;
    info->thread = this;
    info->priority = priority;
    info->command = 1;
    nameRecord(info);
    strcpy(m_name, info->name);
    m_info = info;
    {
        std::lock_guard<std::mutex> sg(stateLock);
        m_state = THR_RUNNING; /* before the thread can finish and set its own state */
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins the OS thread; its job's end is told through the end event instead.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The system refuses a stack below its minimum, so a request for 1000 bytes gets
    // PTHREAD_STACK_MIN. Zero keeps the default size.
    if (stackSize)
        pthread_attr_setstacksize(&attr, stackSize < (size_t)PTHREAD_STACK_MIN ? (size_t)PTHREAD_STACK_MIN : stackSize);
    {
        std::lock_guard<std::mutex> pg(p.lock);
        // Counted before creation, because the new thread may finish and count itself out before
        // pthread_create returns.
        p.alive++;
    }
    pthread_t handle;
    int rc = pthread_create(&handle, &attr, threadRoutine, info);
    pthread_attr_destroy(&attr);
    // threadRoutine did not run, so the record is still owned here. Setting the event keeps a
    // later Wait from blocking on a thread that does not exist.
    if (rc != 0) {
        {
            std::lock_guard<std::mutex> pg(p.lock);
            p.alive--;
        }
        m_info = nullptr;
        delete info;
        {
            std::lock_guard<std::mutex> sg(stateLock);
            m_state = THR_ABNORMAL;
        }
        SetEvent(m_endEvent);
        thrAddRunningThreads(-1);
        return false;
    }
    return true;
}

void thrThread::Wait()
{
    if (!thrThreadingOn())
        return;
    // The event is manual-reset and created set: waiting on an object that was not started returns
    // at once, and one ending releases all its waiters.
    WaitForSingleObject(m_endEvent, INFINITE);
}

void thrThread::Stop()
{
    if (!thrThreadingOn())
        return;
    // On its own thread this leaves by an exception and does not return.
    if (currentThread == this)
        thrExitThread();
    /* Another thread is never stopped from outside. */
}

/* ---- thrCThread ---- */

thrCThread::thrCThread(bool autoDelete) : thrThread(autoDelete), unhandledHook(defaultUnhandled) {}

// Replaces the base version, so runFn is not called for this class; only func counts.
void thrCThread::Run()
{
    if (func)
        func(this);
}

// The order is onExitFn, the registered functions, then exitHook.
void thrCThread::OnExit()
{
    thrThread::OnExit();
    if (exitHook)
        exitHook(this);
}

void thrCThread::OnUnhandledException(const char *message)
{
    if (unhandledHook)
        unhandledHook(this, message);
}

void thrExitThread()
{
    // Returns normally when threading is off or the caller, such as the main thread, is not
    // running a job.
    if (!thrThreadingOn() || !currentThread)
        return;
    thrThread *t = currentThread;
    try {
        t->OnExit();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> g(stateLock);
        A::State(t) = THR_FINISHED;
    }
    endJob(t, false);
    // Job code that catches everything must rethrow this, or it would go on after its end was
    // recorded. Destructors run by the unwinding find no current thread and none of its
    // shared-table local values.
    throw ExitRequest();
}

int thrParkedThreadCount()
{
    Pool &p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    return (int)p.parked.size();
}

/* ---- C entries ---- */

thrThread *thrThread_GetCurrent(void)
try {
    return currentThread;
}
QMO_C_CATCH(qmoCrtConv)

int thrThread_AddOnExit(thrOnExitDataFn fn, void *data)
try {
    // Only a running job can register, and only for its own thread, which is why the list needs no
    // lock.
    if (!currentThread)
        return 0;
    A::AddOnExit(currentThread, fn, data);
    return 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

void thrThread_Wait(thrThread *thread)
try {
    thread->Wait();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void thrThread_Stop(thrThread *thread)
try {
    thread->Stop();
}
QMO_C_CATCH_VOID(qmoCrtConv)

thrCThread *thrCThread_New(int autoDelete)
try {
    return new (std::nothrow) thrCThread(autoDelete != 0);
}
QMO_C_CATCH(qmoCrtConv)
void thrCThread_Delete(thrCThread *thread)
try {
    delete thread;
}
QMO_C_CATCH_VOID(qmoCrtConv)

thrCThreadFn thrCThread_SetFunc(thrCThread *thread, thrCThreadFn fn)
try {
    // The old function is returned so that a caller can restore it or call it from the new one.
    thrCThreadFn old = thread->func;
    thread->func = fn;
    return old;
}
QMO_C_CATCH(qmoCrtConv)

void *thrCThread_GetData(thrCThread *thread)
try {
    return thread->userData;
}
QMO_C_CATCH(qmoCrtConv)

void *thrCThread_SetData(thrCThread *thread, void *data)
try {
    void *old = thread->userData;
    thread->userData = data;
    return old;
}
QMO_C_CATCH(qmoCrtConv)

thrUnhandledFn thrCThread_SetUnhandledHook(thrCThread *thread, thrUnhandledFn hook)
try {
    thrUnhandledFn old = thread->unhandledHook;
    thread->unhandledHook = hook;
    return old;
}
QMO_C_CATCH(qmoCrtConv)

thrOnExitFn thrCThread_SetExitHook(thrCThread *thread, thrOnExitFn hook)
try {
    thrOnExitFn old = thread->exitHook;
    thread->exitHook = hook;
    return old;
}
QMO_C_CATCH(qmoCrtConv)

int thrCThread_Start(thrCThread *thread, int mode)
try {
    return thread->Start(mode, 0, 0) ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

int thrCThread_StartWithStack(thrCThread *thread, int mode, size_t stackSize)
try {
    // A nonzero size gets an OS thread of its own, which ends with the job instead of parking.
    return thread->Start(mode, stackSize, 0) ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

void thrSetUnhandledExceptionHandler(thrUnhandledHandlerFn handler)
try {
    __atomic_store_n(&localHandler, handler, __ATOMIC_RELEASE);
    baseSharePointer("THR_UNHANDLED", (const void *)handler);
}
QMO_C_CATCH_VOID(qmoCrtConv)

thrUnhandledHandlerFn thrGetUnhandledExceptionHandler(void)
try {
    // The local handler wins; the shared pointer is asked only while none is set here.
    if (thrUnhandledHandlerFn h = __atomic_load_n(&localHandler, __ATOMIC_ACQUIRE))
        return h;
    return (thrUnhandledHandlerFn)baseGetSharedPointer("THR_UNHANDLED");
}
QMO_C_CATCH(qmoCrtConv)

/* ---- thrLocalObject ---- */

thrLocalObject::thrLocalObject(bool ownSlot) : m_slot(TLS_OUT_OF_INDEXES), m_own(ownSlot)
{
    // An own slot comes from the platform. If none is left, m_slot keeps TLS_OUT_OF_INDEXES, and
    // then Get answers null and Set false.
    if (m_own) {
        m_slot = TlsAlloc();
        return;
    }
    LocalRegistry &r = localRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    r.users++;
    // Released indices are reused first, which keeps the threads' tables short.
    if (!r.released.empty()) {
        m_index = r.released.back();
        r.released.pop_back();
    } else {
        m_index = r.nextFree++;
    }
}

thrLocalObject::~thrLocalObject()
{
    if (m_own) {
        if (m_slot != TLS_OUT_OF_INDEXES)
            TlsFree(m_slot);
        return;
    }
    LocalRegistry &r = localRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    // With indices 0, 1 and 2 live, deleting 1 puts it in released, while deleting 2 lowers
    // nextFree from 3 to 2. The last object to go resets the numbering.
    if (--r.users == 0) {
        r.nextFree = 0;
        r.released.clear();
    } else if (m_index == r.nextFree - 1) {
        r.nextFree--;
    } else {
        r.released.push_back(m_index);
    }
}

void *thrLocalObject::Get() const
{
    if (m_own)
        return m_slot == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(m_slot);
    // A thread that has set nothing, or only lower indices, reads null.
    if (!localTable || (size_t)m_index >= localTable->size())
        return nullptr;
    return (*localTable)[m_index];
}

bool thrLocalObject::Set(void *value)
{
    if (m_own)
        return m_slot != TLS_OUT_OF_INDEXES && TlsSetValue(m_slot, value);
    if (!localTable) {
        auto *table = new (std::nothrow) std::vector<void *>();
        if (!table)
            return false;
        LocalRegistry &r = localRegistry();
        std::lock_guard<std::mutex> g(r.lock);
        r.tables.push_back(table);
        localTable = table;
    }
    // Setting index 5 in a table of 2 entries grows it to 6; entries 2 to 4 read null until they
    // are set.
    if ((size_t)m_index >= localTable->size())
        localTable->resize(m_index + 1, nullptr);
    (*localTable)[m_index] = value;
    return true;
}

thrLocalObject *thrLocalObject_New(void)
try {
    return new (std::nothrow) thrLocalObject(false);
}
QMO_C_CATCH(qmoCrtConv)
void thrLocalObject_Delete(thrLocalObject *object)
try {
    delete object;
}
QMO_C_CATCH_VOID(qmoCrtConv)
void *thrLocalObject_Get(thrLocalObject *object)
try {
    return object->Get();
}
QMO_C_CATCH(qmoCrtConv)
void thrLocalObject_Set(thrLocalObject *object, void *value)
try {
    object->Set(value);
}
QMO_C_CATCH_VOID(qmoCrtConv)

/* ---- MT-safe statics ---- */

namespace {

// Compares the texts and not the addresses, so the same name held at two places is one entry.
struct NameLess {
    bool operator()(const char *a, const char *b) const { return strcmp(a, b) < 0; }
};

struct SafeSet {
    std::mutex lock;
    std::map<const char *, int, NameLess> names; /* the caller keeps the texts */
};

void reportRemaining();

SafeSet &safeSet()
{
    static SafeSet *s = new SafeSet(); /* never destroyed: unload only reports and empties it */
    return *s;
}

void safeSetLoad() { safeSet(); }

HANDLE processHeap = nullptr;

void processHeapLoad() { processHeap = GetProcessHeap(); }

void reportRemaining()
{
    SafeSet &s = safeSet();
    std::lock_guard<std::mutex> g(s.lock);
    for (auto &entry : s.names)
        qmo_printf("thrMTSafeStaticsSet::~thrMTSafeStaticsSet: WARNING:\n\tstatic variable %s is still in the lock "
                   "set, count=%i\n",
                   entry.first, entry.second);
    // The set holds only pointers to the callers' texts; emptying it ensures they are not read
    // again later.
    s.names.clear();
}

} // namespace

QMO_LOAD_ROW(qmoLoadRowProcessHeap, QMO_LOAD_PROCESS_HEAP, processHeapLoad, nullptr);
QMO_LOAD_ROW(qmoLoadRowMTSafeSet, QMO_LOAD_MTSAFE_SET, safeSetLoad, reportRemaining);

void thrMTSafeStaticsSet_Add(const char *name)
try {
    SafeSet &s = safeSet();
    std::lock_guard<std::mutex> g(s.lock);
    // A new name starts at 0 and becomes 1. For a known name the map keeps the pointer of the
    // first Add, so that text must live until the count is back to 0.
    s.names[name]++;
}
QMO_C_CATCH_VOID(qmoCrtConv)

int thrMTSafeStaticsSet_Contains(const char *name)
try {
    SafeSet &s = safeSet();
    std::lock_guard<std::mutex> g(s.lock);
    return s.names.count(name) ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

int thrMTSafeStaticsSet_Remove(const char *name)
try {
    SafeSet &s = safeSet();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.names.find(name);
    if (it == s.names.end()) {
        printf("thrMTSafeStaticsSet::RemoveFromMTSafeSet: WARNING: %s is not in Lock Set!\n", name);
        fflush(stdout);
        return 0;
    }
    // A name added twice has to be removed twice: 2 becomes 1 and stays, 1 becomes 0 and is
    // erased.
    if (--it->second < 1)
        s.names.erase(it);
    return 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

int thrMTSafeStaticsSet_AbortIfIn(const char *name)
try {
    // Contains has released the set's lock when it returns, so the handlers run by exit below can
    // take it.
    if (!thrMTSafeStaticsSet_Contains(name))
        return 0;
    printf("thrMTSafeStaticsSet::AbortIfInMTSafeSet: ERROR: The program is aborted due to unproper usage of %s\n",
           name);
    fflush(stdout);
    // The system passes on only the low 8 bits of the status, so a parent process sees 999 - 768 =
    // 231.
    exit(999);
}
QMO_C_CATCH(qmoCrtZeroConv)

/* ---- the fault generator on a thread ---- */

int qmoAbortTestRun(int inThread, int mode)
try {
    if (!inThread)
        return qmoAbortTest(mode);
    thrCThread *t = new (std::nothrow) thrCThread(false);
    if (!t)
        return -1;
    struct Body {
        static void Run(thrThread *self) { qmoAbortTest((int)(intptr_t)self->userData); }
    };
    // The mode travels inside the pointer itself and Body::Run turns it back, so no storage has to
    // outlive this call.
    t->userData = (void *)(intptr_t)mode;
    t->func = Body::Run;
    // The object is not auto-deleted, so it is owned here and must outlast the job; after a failed
    // start there is nothing to wait for.
    if (t->Start(THR_MODE_JOINABLE, 0))
        t->Wait();
    delete t;
    return mode;
}
QMO_C_CATCH(qmoCrtConv)
