/*
** The thread library's threading switch and counters. See thrlib.h.
*/
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmocbarrier.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "basictk/sandbox/qmosbmode.h"
#include "platform/platsync.h"

// Keeps the process-wide threading switch, the recorded main thread id and the running and idle
// thread counts. Turning the switch on settles the main thread, through an environment variable if
// it names this process, and then activates the registered mutexes. Each counter change
// recomputes, under the same lock, the multi-threaded flag and the active count handed to the
// memory manager. The remaining helpers read the processor count and sleep.
bool thrThreadingSwitch = false;

namespace {

std::mutex counterLock; /* constant-initialised: usable before any constructor runs */
int running = 0;
int idle = 0;
DWORD mainThreadId = 0;

const char *thisFile = "basictk/baselib/threadlibsrc/threadlib";

/* Under counterLock. */
void recount()
{
    bool multi;
    int active;
    // In a sandbox mode the counters do not matter: the flag is on and the active count is fixed
    // at 1.
    if (qmoSbModeNow() != 0) {
        multi = true;
        active = 1;
    } else {
        // With 3 running and 1 idle, the flag is true and 2 are active; with all idle, it is
        // false.
        multi = running > idle;
        active = running - idle;
    }
    qmoSetThreadsActive(multi);
    memmgr_set_active_threads(active);
}

/* "pid:tid" naming this process, else 0. */
DWORD mainThreadFromEnv()
{
    qmoString value;
    if (!qmoGetEnv("MAIN_THREAD_ENV", value))
        return 0;
    const char *s = value.c_str();
    char *end;
    unsigned long pid = strtoul(s, &end, 10);
    if (end == s || *end != ':')
        return 0;
    const char *t = end + 1;
    unsigned long tid = strtoul(t, &end, 10);
    if (end == t || *end != '\0' || tid == 0 || tid > 0xFFFFFFFFul)
        return 0;
    // A child process can inherit the variable from its parent, so a value with another pid is
    // ignored.
    return pid == qmoGetCurProcessID() ? (DWORD)tid : 0;
}

} // namespace

bool thrIsMultiThreaded() { return qmoThreadsActive(); }

void thrEnableThreading(void)
try {
    // A unique_lock, because the lock must be released before the abort call and before the
    // mutexes are activated.
    std::unique_lock<std::mutex> lock(counterLock);
    if (thrThreadingOn())
        return;
    if (running > 0) {
        lock.unlock();
        qmoAbort("Threads are already in use", thisFile, 318);
        return;
    }
    DWORD id = mainThreadFromEnv();
    if (!id) {
        // With no usable value, the calling thread becomes the main thread and is published for
        // later readers.
        id = GetCurrentThreadId();
        char text[32];
        snprintf(text, sizeof text, "%u:%u", (unsigned)qmoGetCurProcessID(), (unsigned)id);
        qmoPutEnv("MAIN_THREAD_ENV", text);
    }
    mainThreadId = id;
    __atomic_store_n(&thrThreadingSwitch, true, __ATOMIC_RELEASE);
    lock.unlock();
    // Must follow the switch: a mutex under construction registers first and then reads the
    // switch, so either this walk or its own constructor activates it.
    thrMutexActivateAll();
}
QMO_C_CATCH_VOID(qmoCrtConv)

int thrIsThreadingEnabled(void)
try {
    return thrThreadingOn() ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

DWORD thrGetMainThreadID(void)
try {
    if (!thrThreadingOn())
        return 1;
    std::lock_guard<std::mutex> lock(counterLock);
    return mainThreadId;
}
QMO_C_CATCH(qmoCrtConv)

int thrIsInMainThread(void)
try {
    return !thrThreadingOn() || thrGetMainThreadID() == GetCurrentThreadId() ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

void thrAddRunningThreads(int n)
try {
    std::lock_guard<std::mutex> lock(counterLock);
    running += n;
    // Recounting before the lock is released keeps the published values in step with the counters.
    recount();
}
QMO_C_CATCH_VOID(qmoCrtConv)

void thrAddIdleThreads(int n)
try {
    std::lock_guard<std::mutex> lock(counterLock);
    idle += n;
    recount();
}
QMO_C_CATCH_VOID(qmoCrtConv)

void thrRemoveIdleThreads(int n)
try {
    std::lock_guard<std::mutex> lock(counterLock);
    idle -= n;
    recount();
}
QMO_C_CATCH_VOID(qmoCrtConv)

int thrGetNumberOfProcessors(void)
try {
    qmoString value;
    if (!qmoGetEnv("NUMBER_OF_PROCESSORS", value))
        return 1;
    const char *s = value.c_str();
    size_t len = strlen(s);
    if (len == 0 || len > 3)
        return 1;
    for (size_t i = 0; i < len; i++)
        if (s[i] < '0' || s[i] > '9')
            return 1;
    // Three digits at most cannot overflow; "000" falls back to 1.
    int n = atoi(s);
    return n > 0 ? n : 1;
}
QMO_C_CATCH(qmoCrtConv)

void thrSleep(int seconds)
try {
    qmoTimeval(seconds, 0).Sleep();
}
QMO_C_CATCH_VOID(qmoCrtConv)

void thrSleepMs(int milliseconds)
try {
    // Splits into seconds and microseconds: 2500 becomes 2 and 500000.
    qmoTimeval(milliseconds / 1000, (milliseconds % 1000) * 1000).Sleep();
}
QMO_C_CATCH_VOID(qmoCrtConv)
