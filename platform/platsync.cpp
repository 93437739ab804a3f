/*
** Critical sections, TLS and thread identity over pthreads. See platsync.h.
*/
#include "platform/platsync.h"

#include <cerrno>
#include <ctime>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platerror.h"

// Shared by both initialisers. The mutex type must be recursive, as a default pthread mutex may
// deadlock when its owner enters a second time. Each entry then needs its own leave before another
// thread gets in.
static bool csInit(CRITICAL_SECTION *cs, DWORD spinCount)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&cs->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        platSetLastErrorFromErrno(rc);
        return false;
    }
    cs->spinCount = spinCount;
    return true;
}

void InitializeCriticalSection(CRITICAL_SECTION *cs) { csInit(cs, 0); }

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION *cs, DWORD spinCount)
{
    return csInit(cs, spinCount) ? TRUE : FALSE;
}

DWORD SetCriticalSectionSpinCount(CRITICAL_SECTION *cs, DWORD spinCount)
{
    // Relaxed order is enough, because the count only tunes how long Enter spins and guards no
    // other data; the atomic access keeps a change during another thread's Enter from being a data
    // race.
    DWORD old = __atomic_exchange_n(&cs->spinCount, spinCount, __ATOMIC_RELAXED);
    return old;
}

void DeleteCriticalSection(CRITICAL_SECTION *cs) { pthread_mutex_destroy(&cs->mutex); }

static inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A count of 0 skips the loop and blocks at once; a count of 3 makes up to three trylocks first.
// The count is read once, so a later change affects only later entries. An owner entering again
// succeeds on its first trylock.
void EnterCriticalSection(CRITICAL_SECTION *cs)
{
    DWORD spin = __atomic_load_n(&cs->spinCount, __ATOMIC_RELAXED);
    for (DWORD i = 0; i < spin; i++) {
        if (pthread_mutex_trylock(&cs->mutex) == 0)
            return;
        cpuRelax();
    }
    pthread_mutex_lock(&cs->mutex);
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION *cs) { return pthread_mutex_trylock(&cs->mutex) == 0 ? TRUE : FALSE; }

void LeaveCriticalSection(CRITICAL_SECTION *cs) { pthread_mutex_unlock(&cs->mutex); }

// No destructor is registered, so whatever a thread stored under the index is not freed when that
// thread ends; the callers own it.
DWORD TlsAlloc()
{
    pthread_key_t key;
    int rc = pthread_key_create(&key, nullptr);
    if (rc != 0) {
        SetLastError(rc == EAGAIN ? ERROR_NO_MORE_ITEMS : platWin32ErrorFromErrno(rc));
        return TLS_OUT_OF_INDEXES;
    }
    static_assert(sizeof(pthread_key_t) <= sizeof(DWORD), "TLS index must fit a DWORD");
    if ((DWORD)key == TLS_OUT_OF_INDEXES) { /* cannot be told apart from failure */
        pthread_key_delete(key);
        SetLastError(ERROR_NO_MORE_ITEMS);
        return TLS_OUT_OF_INDEXES;
    }
    return (DWORD)key;
}

BOOL TlsFree(DWORD index)
{
    if (index == TLS_OUT_OF_INDEXES || pthread_key_delete((pthread_key_t)index) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

LPVOID TlsGetValue(DWORD index)
{
    if (index == TLS_OUT_OF_INDEXES) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    /* Windows clears the last error on success so that a null value can be
    ** told from a failure. */
    SetLastError(ERROR_SUCCESS);
    return pthread_getspecific((pthread_key_t)index);
}

BOOL TlsSetValue(DWORD index, LPVOID value)
{
    if (index == TLS_OUT_OF_INDEXES) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int rc = pthread_setspecific((pthread_key_t)index, value);
    if (rc != 0) {
        platSetLastErrorFromErrno(rc);
        return FALSE;
    }
    return TRUE;
}

/* Constant-initialised, so a read needs no initialisation guard: locks ask
** for the id on every lock and unlock. */
static thread_local DWORD cachedThreadId = 0;

// Zero marks a thread that has not asked yet; the system call runs once per thread and later calls
// read the cached value.
DWORD GetCurrentThreadId()
{
    DWORD tid = cachedThreadId;
    if (!tid)
        cachedThreadId = tid = (DWORD)syscall(SYS_gettid);
    return tid;
}

DWORD GetCurrentProcessId() { return (DWORD)getpid(); }

HANDLE GetCurrentThread() { return (HANDLE)(intptr_t)-2; }

HANDLE GetCurrentProcess() { return (HANDLE)(intptr_t)-1; }

// The old set is read before the new one is applied, since it is the result. Pid 0 means the
// calling thread to both scheduler calls, which is why no other handle is accepted.
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask)
{
    if (thread != GetCurrentThread() || mask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    cpu_set_t old, set;
    CPU_ZERO(&old);
    if (sched_getaffinity(0, sizeof(old), &old) != 0) {
        platSetLastErrorFromErrno(errno);
        return 0;
    }
    CPU_ZERO(&set);
    // Bit i stands for processor i: mask 0x5 selects processors 0 and 2.
    for (unsigned i = 0; i < sizeof(DWORD_PTR) * 8; i++)
        if (mask & ((DWORD_PTR)1 << i))
            CPU_SET(i, &set);
    if (sched_setaffinity(0, sizeof(set), &set) != 0) {
        platSetLastErrorFromErrno(errno);
        return 0;
    }
    DWORD_PTR prev = 0;
    for (unsigned i = 0; i < sizeof(DWORD_PTR) * 8; i++)
        if (CPU_ISSET(i, &old))
            prev |= (DWORD_PTR)1 << i;
    return prev;
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part stays below one second, as
    // nanosleep requires. On EINTR nanosleep writes the time left back to ts, so the loop resumes
    // the wait and does not restart it.
    struct timespec ts = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

BOOL SwitchToThread() { return sched_yield() == 0 ? TRUE : FALSE; }
