/*
** Memory managers: getmem, rlsmem, relocmem, the manager registry, release
** queues, statistics and the error path of the memory layer. See memmgr.h.
**
** Fields that other threads read without a lock (a manager's bound thread and
** released link, the head of a release queue and its count, the pool table)
** are accessed atomically; everything else a manager owns is changed by its
** own thread, or under its lock while threads are active.
*/
#include "basictk/rtlcore/memmgr.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/qmothrenv.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_streams.h"
#include "platform/platsync.h"

/* The normal-mode tests watch what a released block holds just before the
** runtime heap takes it back. */
#ifdef VYR_MEMMGR_TEST_FREE
extern "C" void VYR_MEMMGR_TEST_FREE(void *block);
#define memmgrSysFree VYR_MEMMGR_TEST_FREE
#else
#define memmgrSysFree free
#endif

/* The size word is 32 bits: larger requests count as exhausted memory. */
static const size_t MAX_BLOCK = 0xFFFFFF00u;

#define LOAD(x) __atomic_load_n(&(x), __ATOMIC_ACQUIRE)
#define STORE(x, v) __atomic_store_n(&(x), (v), __ATOMIC_RELEASE)
#define XCHG(x, v) __atomic_exchange_n(&(x), (v), __ATOMIC_ACQ_REL)

/* ---- process-wide state ---- */

static memmgr_rec *registry[64];
static int32_t nextFreeIndex = 1;
static int32_t releasedHead = -1;
int memmgr_threads_on;
memmgr_rec *memmgr_current_mgr;
static memmgr_rec *mainThreadMgr;
static qmoTlsKey *mgrTlsKey;
static qmoThrMutex *registryLock;
int memmgr_init_done;
static bool mtSetupDone;

/* The flags, functions and counters below are set by any thread at any time
** and read without a lock: each is one word, stored with release and loaded
** with acquire, so a function is seen whole and a caller of an old function
** at the time of a change may still run it. */
static int autoClumps;
static int pageSizeDefault = 1;
static int hooksOffered; /* 1 once a facility has been given a hook slot */
static int verboseFlag;
static int inhouseFlag;
static int inhouseFromEnv = -1; /* -1 not read, 0 lifted by MEMMGR_GROW_XAR, 1 the flag decides */
int memmgr_dbg_config_word;
static int outOfMemory;
static memmgr_msg_fn msgFn;
static memmgr_void_fn crashFn;
static memmgr_void_fn errorBreakFn;
static memmgr_debug_memory_fn debugMemoryFn;
static memmgr_peak_fn peakFn;
static int64_t peakSystem;
static const unsigned notReleasedThreshold = 0;

static void attachFailed(memmgr_rec *mgr);

/* ---- messages and the error path ---- */

/* A report may come from inside this layer (a release made by printf's own
** formatting, or with a manager's lock held), so it is formatted by the C
** runtime into a buffer on the stack and written straight to the descriptor
** of the toolkit's standard output: nothing on the way allocates or releases
** through this layer, or takes a stream's lock. */
void memmgr_vprint(const char *format, va_list ap)
{
    char text[1024];
    int n = vsnprintf(text, sizeof text, format, ap);
    if (n <= 0)
        return;
    FILE *out = qmoStdoutGet();
    int fd = out ? fileno(out) : -1;
    if (fd < 0)
        fd = STDOUT_FILENO;
    size_t left = (size_t)n < sizeof text ? (size_t)n : sizeof text - 1;
    const char *at = text;
    while (left > 0) {
        ssize_t written = write(fd, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        at += written;
        left -= (size_t)written;
    }
}

void memmgr_print(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    memmgr_vprint(format, ap);
    va_end(ap);
}

/* One informational line; the message is formatted once, on the stack. */
__attribute__((format(printf, 2, 0))) static void vinfo(const char *name, const char *format, va_list ap)
{
    char message[1024];
    vsnprintf(message, sizeof message, format, ap);
    if (name)
        memmgr_print("%s: %s (MEMMGR_INFO)\n", name, message);
    else
        memmgr_print("%s (MEMMGR_INFO)\n", message);
}

void memmgr_info_msg(const char *name, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vinfo(name, format, ap);
    va_end(ap);
}

void memmgr_report(const char *name, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vinfo(name, format, ap);
    va_end(ap);
    if (LOAD(verboseFlag))
        memmgr_fatal_error();
}

void memmgr_fatal_error(void)
{
    qmo_fflush(qmo_get_stdout()); /* the stop below does not flush */
    if (memmgr_void_fn crash = LOAD(crashFn))
        crash();
    abort();
}

void err_crash(const char *function_name, const char *message)
{
    memmgr_print("%s:  %s\n", function_name, message);
    memmgr_fatal_error();
}

void memmgr_error_break(void)
{
    int saved = XCHG(verboseFlag, 0);
    if (memmgr_msg_fn msg = LOAD(msgFn))
        msg("Memory error.");
    if (LOAD(verboseFlag)) { /* the message function asks for a stop */
        memmgr_info_msg("memmgr_error_break", "Memory error.");
        memmgr_fatal_error();
    }
    if (memmgr_void_fn errorBreak = LOAD(errorBreakFn))
        errorBreak();
    STORE(verboseFlag, saved);
}

void memmgr_out_of_memory(void)
{
    STORE(outOfMemory, 1);
    memmgr_print(" Serious error - out of virtual memory.\n");
    memmgr_error_break();
}

/* ---- locks ---- */

bool memmgr_mt_setup_done(void) { return mtSetupDone; }

qmoThrMutex *memmgr_new_lock(void)
{
    memmgr_hooks *hooks = registry[0] ? registry[0]->hooks : nullptr;
    if (hooks && hooks->internal)
        hooks->internal(registry[0], hooks, 1);
    qmoThrMutex *lock = qmoThrMtx_New(nullptr);
    if (hooks && hooks->internal)
        hooks->internal(registry[0], hooks, 0);
    return lock;
}

qmoThrMutex *memmgr_lock_taken(qmoThrMutex *lock)
{
    qmoThrMtx_Lock(lock);
    return lock;
}

void memmgr_unlock_taken(qmoThrMutex *lock) { qmoThrMtx_Unlock(lock); }

/* ---- managers ---- */

static DWORD boundThread(const memmgr_rec *mgr) { return __atomic_load_n(&mgr->bound_thread, __ATOMIC_RELAXED); }

bool memmgr_bound_elsewhere(const memmgr_rec *mgr)
{
    DWORD t = boundThread(mgr);
    return mgr->lock_free && t && t != GetCurrentThreadId();
}

bool memmgr_is_foreign(const memmgr_rec *mgr)
{
    return LOAD(mgr->released_link) != 0 || (memmgr_threads_active() && memmgr_bound_elsewhere(mgr));
}

/* Usable from the calling thread: it has a lock, is not bound, is bound
** here, or threads are inactive. */
static bool usableHere(const memmgr_rec *mgr)
{
    if (!memmgr_threads_active() || mgr->lock)
        return true;
    DWORD t = boundThread(mgr);
    return !t || t == GetCurrentThreadId();
}

/* Manager records are never released, and a long header's owner must be
** one of them before it is read (see checkInUse): the first ones come from a
** fixed table, any further ones from the runtime heap on a chain. */
struct spare_mgr_rec {
    memmgr_rec mgr;
    spare_mgr_rec *next;
};
static memmgr_rec fixedRecords[128];
static int32_t fixedRecordsUsed;
static spare_mgr_rec *spareRecords;

static memmgr_rec *newRecord()
{
    int32_t at = __atomic_fetch_add(&fixedRecordsUsed, 1, __ATOMIC_RELAXED);
    if (at < (int32_t)(sizeof fixedRecords / sizeof fixedRecords[0]))
        return &fixedRecords[at];
    memmgr_hooks *hooks = registry[0] ? registry[0]->hooks : nullptr;
    if (hooks && hooks->internal)
        hooks->internal(registry[0], hooks, 1);
    spare_mgr_rec *spare = (spare_mgr_rec *)calloc(1, sizeof(spare_mgr_rec));
    if (hooks && hooks->internal)
        hooks->internal(registry[0], hooks, 0);
    if (!spare)
        return nullptr;
    spare->next = LOAD(spareRecords);
    while (!__atomic_compare_exchange_n(&spareRecords, &spare->next, spare, true, __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
    }
    return &spare->mgr;
}

static bool isRecord(const memmgr_rec *mgr)
{
    uintptr_t at = (uintptr_t)mgr, first = (uintptr_t)fixedRecords;
    if (at >= first && at < (uintptr_t)(fixedRecords + sizeof fixedRecords / sizeof fixedRecords[0]))
        return (at - first) % sizeof(memmgr_rec) == 0;
    for (const spare_mgr_rec *spare = LOAD(spareRecords); spare; spare = spare->next)
        if (&spare->mgr == mgr)
            return true;
    return false;
}

memmgr_rec *alloc_memmgr(int flags, DWORD thread_id)
{
    memmgr_rec *mgr = newRecord();
    if (!mgr) {
        memmgr_out_of_memory();
        return nullptr;
    }
    if (flags & 1)
        mgr->bound_thread = thread_id ? thread_id : GetCurrentThreadId();
    mgr->create_lock_free = flags & 5;
    mgr->lock_free = flags & 5;
    mgr->no_clear = flags & 2;
    mgr->index = -1;
    mgr->default_page = LOAD(pageSizeDefault) == 0;
    if (!(flags & 5)) {
        if (mtSetupDone) {
            mgr->lock = memmgr_new_lock();
            mgr->clump_lock = memmgr_new_lock();
        } else {
            mgr->lock_free = 1; /* the set-up adds the locks */
            mgr->deferred_locks = 1;
        }
    }
    return mgr;
}

memmgr_rec *shared_memmgr(void)
{
    memmgr_ensure_init();
    return registry[0];
}

static memmgr_rec *threadMgr()
{
    qmoTlsKey *key = LOAD(mgrTlsKey);
    return key ? (memmgr_rec *)qmoTlsKey_GetUserPtr(key) : nullptr;
}

static bool isMainThread() { return GetCurrentThreadId() == GetCurrentProcessId(); }

static void rebindMgr(memmgr_rec *mgr, DWORD thread)
{
    qmoThrMutex *lock = mgr->rlsq ? memmgr_lock(mgr->rlsq->lock) : nullptr;
    __atomic_store_n(&mgr->bound_thread, thread, __ATOMIC_RELAXED);
    memmgr_rebind_pools(mgr, thread);
    if (mgr->hooks && mgr->hooks->thread_changed)
        mgr->hooks->thread_changed(mgr, mgr->hooks, thread);
    memmgr_unlock(lock);
}

static void releaseMgr(memmgr_rec *mgr)
{
    qmoThrMtx_Lock(registryLock);
    if (LOAD(mgr->released_link) == 0) {
        STORE(mgr->released_link, releasedHead);
        releasedHead = mgr->index;
    }
    if (mgrTlsKey)
        qmoTlsKey_SetUserPtr(mgrTlsKey, nullptr);
    qmoThrMtx_Unlock(registryLock);
}

/* Runs when a thread with an environment ends. */
static void releaseMgrAtExit(void *arg)
{
    if (threadMgr() == arg)
        releaseMgr((memmgr_rec *)arg);
}

/* Gives the calling thread a manager: a released one, else a new one. */
static memmgr_rec *attachMgr()
{
    if (!mtSetupDone)
        return nullptr;
    DWORD tid = GetCurrentThreadId();
    qmoThrMtx_Lock(registryLock);
    memmgr_rec *mgr;
    if (releasedHead != -1) {
        mgr = registry[releasedHead];
        releasedHead = mgr->released_link;
        STORE(mgr->released_link, 0);
        rebindMgr(mgr, tid);
    } else if (nextFreeIndex < 64) {
        mgr = alloc_memmgr(1, tid);
        if (!mgr) {
            qmoThrMtx_Unlock(registryLock);
            return nullptr;
        }
        mgr->rlsq = (rlsq_rec *)memmgr_getmem_internal(registry[0], sizeof(rlsq_rec));
        if (mgr->rlsq)
            mgr->rlsq->lock = memmgr_new_lock();
        if (!mgr->rlsq || !mgr->rlsq->lock) {
            attachFailed(mgr);
            qmoThrMtx_Unlock(registryLock);
            return nullptr;
        }
        mgr->index = nextFreeIndex;
        STORE(registry[nextFreeIndex], mgr);
        STORE(nextFreeIndex, nextFreeIndex + 1); /* read unlocked on release */
    } else {
        qmoThrMtx_Unlock(registryLock);
        return nullptr;
    }
    if (!mgrTlsKey)
        STORE(mgrTlsKey, qmoTlsKey_New(nullptr));
    if (mgrTlsKey)
        qmoTlsKey_SetUserPtr(mgrTlsKey, mgr);
    if (!mainThreadMgr && isMainThread())
        STORE(mainThreadMgr, mgr);
    mgr->default_page = LOAD(pageSizeDefault) == 0;
    qmoThread_PushCleanupCb(releaseMgrAtExit, mgr, 0);
    memmgr_hooks *hooks = registry[0]->hooks;
    if (hooks && hooks->registered && !mgr->hooks)
        hooks->registered(mgr, mgr->index, 0);
    qmoThrMtx_Unlock(registryLock);

    memmgr_rec *shared = registry[0];
    qmoThrMutex *lock = memmgr_lock(shared->lock);
    pool_table *table = LOAD(shared->pools);
    for (int32_t k = LOAD(autoClumps) ? 128 : 0; table && k < table->length; k++)
        if (memmgr_clump(shared, k))
            memmgr_register_clump(mgr, (size_t)k * 8);
    memmgr_unlock(lock);
    return mgr;
}

static void attachFailed(memmgr_rec *mgr)
{
    if (mgr->rlsq)
        rlsmem(mgr->rlsq);
    mgr->rlsq = nullptr; /* the record itself stays, unused */
}

/* Multi-thread set-up: the registry lock, and the locks deferred until now. */
static void mtSetup()
{
    if (mtSetupDone || memmgr_threads_active())
        memmgr_fatal_error();
    registryLock = memmgr_new_lock();
    for (memmgr_rec *mgr : registry) {
        if (!mgr || mgr->bound_thread || mgr->create_lock_free)
            continue;
        mgr->lock = memmgr_new_lock();
        mgr->clump_lock = memmgr_new_lock();
        mgr->lock_free = 0;
        mgr->deferred_locks = 0;
        memmgr_lock_pools(mgr);
    }
    mtSetupDone = true;
}

void memmgr_init_slow(void)
{
    static pthread_mutex_t initLock = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&initLock);
    if (!memmgr_init_done) {
        /* No small-block threshold to set: the runtime heap has none. */
        memmgr_rec *shared = alloc_memmgr(0, 0);
        if (shared) {
            shared->index = 0;
            shared->default_page = LOAD(pageSizeDefault) == 0;
            STORE(registry[0], shared);
            __atomic_store_n(&memmgr_current_mgr, shared, __ATOMIC_RELAXED);
            mtSetup();
            STORE(memmgr_init_done, 1); /* the attachment below allocates */
            attachMgr();
        }
    }
    pthread_mutex_unlock(&initLock);
}

int init_memory(void)
{
    memmgr_ensure_init();
    return 0;
}

int init_memory_management(memmgr_void_fn fn)
{
    memmgr_ensure_init();
    if (fn)
        fn();
    return 0;
}

memmgr_rec *memmgr_for_current_thread(void)
{
    memmgr_ensure_init();
    if (!memmgr_threads_active()) {
        memmgr_rec *main = LOAD(mainThreadMgr);
        return main ? main : registry[0];
    }
    memmgr_rec *mgr = threadMgr();
    if (mgr)
        return mgr;
    mgr = attachMgr();
    return mgr ? mgr : registry[0];
}

int memmgr_uses_mutex(memmgr_rec *mgr) { return mgr && mgr->create_lock_free == 0 ? 1 : 0; }

void memmgr_visit_all(memmgr_visitor_fn visitor, void *data, int usable_only)
{
    for (int i = 63; i >= 0; i--) {
        memmgr_rec *mgr = LOAD(registry[i]);
        if (!mgr)
            continue;
        if (!usable_only) {
            visitor(mgr, i, data);
            continue;
        }
        if (memmgr_threads_active() && memmgr_bound_elsewhere(mgr))
            continue;
        qmoThrMutex *lock = memmgr_lock(mgr->lock);
        visitor(mgr, i, data);
        memmgr_unlock(lock);
    }
}

int memmgr_debug_info(memmgr_rec *mgr, memmgr_hooks ***out)
{
    if (!out)
        return 0;
    if (!mgr) {
        *out = nullptr;
        return 0;
    }
    *out = &mgr->hooks;
    STORE(hooksOffered, 1); /* tracking words may no longer be 0 */
    STORE(autoClumps, 0);
    return 1;
}

int memmgr_style(void) { return 2; }

/* ---- allocation ---- */

static uint32_t *sizeWord(void *user) { return (uint32_t *)((char *)user - 4); }

/* Only one thread changes the statistics of a manager without a lock, or of
** any manager while threads are inactive; those of a locked manager change
** atomically while threads are active. Its lock is taken only around the
** hooks: taking it for every block would serialise all threads on the
** shared manager. Readers elsewhere load the words atomically. */
static void addTo(int64_t *word, int64_t delta)
{
    __atomic_store_n(word, __atomic_load_n(word, __ATOMIC_RELAXED) + delta, __ATOMIC_RELAXED);
}

static void countBlocks(memmgr_rec *mgr, int64_t bytes, int64_t systemBytes, int64_t blocks)
{
    if (!mgr->lock || !memmgr_threads_active()) {
        addTo(&mgr->bytes, bytes);
        addTo(&mgr->system_bytes, systemBytes);
        addTo(&mgr->blocks, blocks);
        return;
    }
    __atomic_fetch_add(&mgr->bytes, bytes, __ATOMIC_RELAXED);
    __atomic_fetch_add(&mgr->system_bytes, systemBytes, __ATOMIC_RELAXED);
    __atomic_fetch_add(&mgr->blocks, blocks, __ATOMIC_RELAXED);
}

/* How a fresh block starts: its first `size` bytes copied from `from` and
** the rest cleared, whatever the no-clear flag says; else, when `uncleared`,
** as the runtime heap gives it (the caller writes every byte it reads);
** else as its manager hands blocks out. */
struct BlockFill {
    const void *from;
    size_t size;
    bool uncleared;
};

static void fillCopy(void *user, size_t len, const BlockFill &fill)
{
    memcpy(user, fill.from, fill.size);
    memset((char *)user + fill.size, 0, len - fill.size);
}

static void *largeAlloc(memmgr_rec *mgr, size_t len, bool nullOnFailure, const BlockFill &fill = {})
{
    size_t h = mgr == LOAD(mainThreadMgr) ? 8 : 16;
    /* Big blocks from calloc: fresh pages come zeroed without a pass. */
    bool viaCalloc = !fill.from && !fill.uncleared && !mgr->no_clear && len >= 16384;
    char *block = (char *)(viaCalloc ? calloc(1, len + h) : malloc(len + h));
    if (!block) {
        if (!nullOnFailure)
            memmgr_out_of_memory();
        return nullptr;
    }
    char *user = block + h;
    if (fill.from)
        fillCopy(user, len, fill);
    else if (!mgr->no_clear && !viaCalloc && !fill.uncleared)
        memset(user, 0, len);
    if (h == 16) {
        *(memmgr_rec **)block = mgr;
        *sizeWord(user) = (uint32_t)len | 2;
    } else {
        *sizeWord(user) = (uint32_t)len;
    }
    *memmgr_tracking_word(user) = 0;
    if (memmgr_hooks *hooks = mgr->hooks) {
        qmoThrMutex *lock = memmgr_lock(mgr->lock);
        if (hooks->allocation && registry[0]->hooks)
            *memmgr_tracking_word(user) = hooks->allocation(mgr, hooks, user, "-");
        memmgr_unlock(lock);
    }
    countBlocks(mgr, (int64_t)len, (int64_t)(len + h), 1);
    return user;
}

static void *getmemImpl(memmgr_rec *mgr, size_t size, bool nullOnFailure, bool clumps, const BlockFill &fill = {})
{
    if (!size)
        return nullptr;
    memmgr_ensure_init();
    if (!mgr && !(mgr = memmgr_current()))
        return nullptr;
    if (size > MAX_BLOCK) {
        if (!nullOnFailure)
            memmgr_out_of_memory();
        return nullptr;
    }
    size_t k = (size + 7) >> 3;
    size_t len = k << 3;
    if (clumps) {
        const char *name = nullOnFailure ? "pool_getmem_static" : "pool_getmem";
        if (pool_rec *pool = memmgr_clump(mgr, k))
            return pool_take_slot_filled(pool, nullOnFailure, name, fill.from, fill.size);
        if (len < 1024 && LOAD(autoClumps) && !mgr->registering) {
            /* The clump lock is dropped before the slot is taken: a pool's
            ** lock is held while it takes its manager's clump lock. */
            qmoThrMutex *lock = memmgr_lock(mgr->clump_lock);
            memmgr_register_clump(mgr, len);
            memmgr_unlock(lock);
            if (pool_rec *pool = memmgr_clump(mgr, k))
                return pool_take_slot_filled(pool, nullOnFailure, name, fill.from, fill.size);
            if (LOAD(verboseFlag))
                memmgr_fatal_error();
        }
    }
    return largeAlloc(mgr, len, nullOnFailure, fill);
}

void *memmgr_getmem(memmgr_rec *mgr, size_t size) { return getmemImpl(mgr, size, false, true); }

void *memmgr_getmem_null(memmgr_rec *mgr, size_t size) { return getmemImpl(mgr, size, true, true); }

void *static_memory_getmem(memmgr_rec *mgr, size_t size) { return getmemImpl(mgr, size, false, true); }

void *memmgr_getmem_noclump(memmgr_rec *mgr, size_t size) { return getmemImpl(mgr, size, false, false); }

void *getmem(size_t size)
try {
    return getmemImpl(nullptr, size, false, true);
}
QMO_C_CATCH(qmoCrtConv)

void *getmem_null(size_t size)
try {
    return getmemImpl(nullptr, size, true, true);
}
QMO_C_CATCH(qmoCrtConv)

static void *align16(size_t size, bool nullOnFailure)
{
    if (!size)
        return nullptr;
    memmgr_ensure_init();
    if (!registry[0])
        return nullptr;
    if (size > MAX_BLOCK) {
        if (!nullOnFailure)
            memmgr_out_of_memory();
        return nullptr;
    }
    /* The shared manager's long header keeps the runtime heap's 16-byte
    ** alignment. */
    return largeAlloc(registry[0], (size + 15) & ~(size_t)15, nullOnFailure);
}

void *getmem_align16(size_t size)
try {
    return align16(size, false);
}
QMO_C_CATCH(qmoCrtConv)

void *getmem_null_align16(size_t size)
try {
    return align16(size, true);
}
QMO_C_CATCH(qmoCrtConv)

static void *internalAlloc(memmgr_rec *mgr, size_t size, bool clumps, const BlockFill &fill = {})
{
    memmgr_ensure_init();
    memmgr_hooks *hooks = registry[0] ? registry[0]->hooks : nullptr;
    if (hooks && hooks->internal)
        hooks->internal(mgr, hooks, 1);
    void *block = getmemImpl(mgr, size, false, clumps, fill);
    if (hooks && hooks->internal)
        hooks->internal(mgr, hooks, 0);
    return block;
}

void *memmgr_getmem_internal(memmgr_rec *mgr, size_t size)
{
    return internalAlloc(mgr, size, !MEMMGR_SLOTS_FROM_MALLOC);
}

void *memmgr_getmem_internal_uncleared(memmgr_rec *mgr, size_t size)
{
    return internalAlloc(mgr, size, !MEMMGR_SLOTS_FROM_MALLOC, {nullptr, 0, true});
}

void *getmem_LOC(size_t size, ...)
try {
    return getmem(size);
}
QMO_C_CATCH(qmoCrtConv)

void *getmem_null_LOC(size_t size, ...)
try {
    return getmem_null(size);
}
QMO_C_CATCH(qmoCrtConv)

void *memmgr_getmem_LOC(memmgr_rec *mgr, size_t size, ...) { return memmgr_getmem(mgr, size); }

void *memmgr_getmem_null_LOC(memmgr_rec *mgr, size_t size, ...) { return memmgr_getmem_null(mgr, size); }

/* ---- release ---- */

void memmgr_fill_released(void *start, size_t length)
{
    if (length < 4000) {
        memset(start, 0xFF, length);
    } else {
        memset(start, 0xFF, 1000);
        memset((char *)start + length - 1000, 0xFF, 1000);
    }
    /* The bytes are read again (a second release checks the header), so the
    ** fill must survive the free that follows it. */
    __asm__ __volatile__("" : : "r"(start) : "memory");
}

/* Stops through the crash path unless `user` is a block in use, before its
** header is otherwise read. A released block's header was filled with 0xFF
** and may since have been overwritten by the runtime heap, so nothing in it
** is trusted before it has been checked: a large block's size word has bits
** 0 and 2 clear and a size from 8 to the largest, a long header names a
** manager record, and a short one has a tracking word of 0 while no
** facility can have set it; a pool slot's marker says it is in use (its
** page is checked by its pool). */
/* The header it reads may be released memory on purpose: not a race. */
__attribute__((no_sanitize("thread"))) static void checkInUse(const void *user, const char *who)
{
#if defined(__SANITIZE_ADDRESS__)
    if (__asan_address_is_poisoned((const char *)user - 8)) /* already back with the heap */
        err_crash(who, "block not in use");
#endif
    uint32_t word = *(const uint32_t *)((const char *)user - 4);
    if (word & 1) {
        /* The runtime heap's list pointers in a released large block can
        ** carry the in-use marker by chance: its page must say so too. */
        uint16_t index = (uint16_t)(word >> 16);
        if ((uint8_t)word != POOL_SLOT_USED || index < POOL_PAGE_HEADER / 8 ||
            ((const pool_page *)((const char *)user - 8 - 8 * (size_t)index))->marker != POOL_PAGE_MARKER)
            err_crash(who, "block not in use");
        return;
    }
    uint32_t size = word & ~(uint32_t)2;
    bool live = !(word & 5) && size && size <= MAX_BLOCK;
    if (live && (word & 2))
        live = isRecord(*(memmgr_rec *const *)((const char *)user - 16));
    else if (live && *(const uint32_t *)((const char *)user - 8) && !LOAD(hooksOffered))
        live = false;
    if (!live)
        err_crash(who, "block not in use");
}

/* Header size and owner of a large block that checkInUse has passed. */
static memmgr_rec *largeOwner(const void *user, size_t *h)
{
    if (((const uint8_t *)user)[-4] & 2) {
        *h = 16;
        return *(memmgr_rec *const *)((const char *)user - 16);
    }
    *h = 8;
    memmgr_rec *main = LOAD(mainThreadMgr);
    if (!main) /* a short header without a main-thread manager: not our block */
        memmgr_fatal_error();
    return main;
}

static void drainQueue(memmgr_rec *mgr);

static void releaseLarge(memmgr_rec *owner, void *user, size_t h)
{
    size_t size = *sizeWord(user) & ~(uint32_t)2;
    char *block = (char *)user - h;
    uint32_t tracking = *memmgr_tracking_word(user);
    if (owner->hooks && tracking && owner->hooks->release) {
        qmoThrMutex *lock = memmgr_lock(owner->lock);
        owner->hooks->release(owner, owner->hooks, tracking);
        memmgr_unlock(lock);
    }
    countBlocks(owner, -(int64_t)size, -(int64_t)(size + h), -1);
    memmgr_fill_released(block, h + size);
    memmgrSysFree(block);
}

/* Drains the owner's release queue when something waits in it. */
static void drainIfPending(memmgr_rec *owner)
{
    rlsq_rec *q = owner->rlsq;
    if (!q || LOAD(q->busy))
        return;
    rlsq_block *current = LOAD(q->current);
    if (current && LOAD(current->count) > 0)
        drainQueue(owner);
}

int rlsmem(void *block)
try {
    if (!block)
        return 0;
    checkInUse(block, "rlsmem");
    if (((uint8_t *)block)[-4] & 1) { /* a pool slot, in use or (wrongly) released */
        pool_rlsmem(block);
        return 0;
    }
    size_t h;
    memmgr_rec *owner = largeOwner(block, &h);
    if (memmgr_threads_active() && memmgr_bound_elsewhere(owner)) {
        memmgr_hand_off(owner, block);
        return 0;
    }
    releaseLarge(owner, block, h);
    drainIfPending(owner);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

void relmem(void **block)
{
    if (!block)
        return;
    rlsmem(*block);
    *block = nullptr;
}

/* ---- release queues ---- */

void memmgr_hand_off(memmgr_rec *owner, void *block)
{
    rlsq_rec *q = owner->rlsq;
    if (!q)
        memmgr_fatal_error();
    qmoThrMutex *lock = memmgr_lock(q->lock);
    if (LOAD(owner->released_link) != 0) {
        /* Its thread has ended: this thread takes the manager over. */
        rebindMgr(owner, GetCurrentThreadId());
        rlsmem(block);
        memmgr_unlock(lock);
        return;
    }
    rlsq_block *current = q->current;
    if (!current || current->count == 64) {
        rlsq_block *fresh = (rlsq_block *)memmgr_getmem_internal(registry[0], sizeof(rlsq_block));
        if (!fresh) { /* reported; the block stays allocated rather than freed here */
            memmgr_unlock(lock);
            return;
        }
        fresh->count = 0;
        fresh->next = current;
        STORE(q->current, fresh);
        q->blocks++;
        current = fresh;
    }
    current->ptrs[current->count] = block;
    STORE(current->count, current->count + 1);
    memmgr_unlock(lock);
}

static void drainQueue(memmgr_rec *mgr)
{
    rlsq_rec *q = mgr->rlsq;
    qmoThrMutex *lock = memmgr_lock(q->lock);
    STORE(q->busy, 1);
    rlsq_block *current = q->current;
    rlsq_block *older = nullptr;
    if (current) {
        for (int32_t i = 0; i < current->count; i++)
            rlsmem(current->ptrs[i]);
        older = current->next;
        STORE(current->count, 0);
        current->next = nullptr;
    }
    q->blocks = current ? 1 : 0;
    STORE(q->busy, 0);
    memmgr_unlock(lock);
    while (older) {
        rlsq_block *next = older->next;
        for (int32_t i = 0; i < older->count; i++)
            rlsmem(older->ptrs[i]);
        rlsmem(older);
        older = next;
    }
}

void memmgr_set_active_threads(int n)
{
    memmgr_ensure_init();
    int was = __atomic_exchange_n(&memmgr_threads_on, n > 0 ? 1 : 0, __ATOMIC_SEQ_CST);
    if (n > 0) {
        __atomic_store_n(&memmgr_current_mgr, registry[0], __ATOMIC_RELAXED);
        return;
    }
    memmgr_rec *main = LOAD(mainThreadMgr);
    if (main)
        __atomic_store_n(&memmgr_current_mgr, main, __ATOMIC_RELAXED);
    if (!was)
        return;
    for (int i = 1; i < 64; i++) {
        memmgr_rec *mgr = LOAD(registry[i]);
        if (mgr && mgr != main)
            drainIfPending(mgr);
    }
}

void rls_memmgr_for_cur_thread(void)
{
    memmgr_rec *mgr = threadMgr();
    if (!mgr || mgr == LOAD(mainThreadMgr) || mgr->index <= 0 || mgr->index >= LOAD(nextFreeIndex))
        return;
    void *arg;
    qmoThread_RmCleanupCb(releaseMgrAtExit, &arg, 0);
    releaseMgr(mgr);
}

void memmgr_rlsq_handler(void)
{
    memmgr_rec *mgr = memmgr_threads_active() ? threadMgr() : memmgr_current();
    if (!mgr || !mgr->rlsq || LOAD(mgr->rlsq->busy))
        return;
    qmoThrMutex *lock = memmgr_lock(mgr->rlsq->lock);
    int32_t blocks = mgr->rlsq->blocks;
    memmgr_unlock(lock);
    if (blocks >= 5)
        drainQueue(mgr);
}

/* ---- resize ---- */

void *relocmem(void *block, size_t size)
try {
    if (!block)
        return getmem(size);
    if (!size) {
        rlsmem(block);
        return nullptr;
    }
    if (size > MAX_BLOCK) {
        memmgr_out_of_memory();
        return nullptr;
    }
    checkInUse(block, "relocmem");
    size_t len = (size + 7) & ~(size_t)7;
    pool_rec *pool = nullptr;
    memmgr_rec *owner;
    size_t current, h = 0;
    if (((uint8_t *)block)[-4] & 1) {
        pool = pool_of_slot(block);
        owner = pool->owner;
        current = pool->slot_size;
    } else {
        owner = largeOwner(block, &h);
        current = *sizeWord(block) & ~(uint32_t)2;
    }
    if (len == current)
        return block;

    memmgr_rec *target = owner;
    if (memmgr_is_foreign(owner) || (pool && memmgr_threads_active() && pool->lock_free && pool->owner_thread &&
                                     pool->owner_thread != GetCurrentThreadId()))
        target = memmgr_current();

    if (pool || target != owner || memmgr_clump(owner, len >> 3)) {
        /* Made as a copy of the block, the growth cleared. */
        void *fresh = internalAlloc(target, len, true, {block, len < current ? len : current, false});
        if (!fresh)
            return nullptr;
        if (target == owner && owner->hooks) {
            qmoThrMutex *lock = memmgr_lock(owner->lock);
            uint32_t *newTracking = memmgr_tracking_word(fresh);
            uint32_t *oldTracking = memmgr_tracking_word(block);
            uint32_t t = *newTracking;
            *newTracking = *oldTracking;
            *oldTracking = t;
            if (owner->hooks->reallocation)
                owner->hooks->reallocation(owner, owner->hooks, newTracking, fresh, "-");
            memmgr_unlock(lock);
        }
        rlsmem(block);
        return fresh;
    }

    char *moved = (char *)realloc((char *)block - h, len + h);
    if (!moved) {
        memmgr_out_of_memory();
        return nullptr;
    }
    char *user = moved + h;
    if (h == 16) {
        *(memmgr_rec **)moved = owner;
        *sizeWord(user) = (uint32_t)len | 2;
    } else {
        *sizeWord(user) = (uint32_t)len;
    }
    if (owner->hooks && owner->hooks->reallocation) {
        qmoThrMutex *lock = memmgr_lock(owner->lock);
        owner->hooks->reallocation(owner, owner->hooks, memmgr_tracking_word(user), user, "-");
        memmgr_unlock(lock);
    }
    if (len > current)
        memset(user + current, 0, len - current); /* whatever the no-clear flag says */
    countBlocks(owner, (int64_t)len - (int64_t)current, (int64_t)len - (int64_t)current, 0);
    return user;
}
QMO_C_CATCH(qmoCrtConv)

void *relocmem_LOC(void *block, size_t size, ...)
try {
    return relocmem(block, size);
}
QMO_C_CATCH(qmoCrtConv)

size_t getmem_area_size(const void *block)
try {
    if (!block)
        return 0;
    if (((const uint8_t *)block)[-4] & 1)
        return pool_of_slot(block)->slot_size;
    return *(const uint32_t *)((const char *)block - 4) & ~(uint32_t)2;
}
QMO_C_CATCH(qmoCrtConv)

memmgr_rec *getmem_area_find_memmgr(const void *block)
{
    if (!block)
        return nullptr;
    checkInUse(block, "getmem_area_find_memmgr");
    if (((const uint8_t *)block)[-4] & 1)
        return pool_of_slot(block)->owner;
    size_t h;
    return largeOwner(block, &h);
}

/* ---- statistics and checks ---- */

int get_memory_usage(int64_t *blocks, int64_t *bytes, int64_t *system_bytes, int64_t *peak)
{
    int64_t b = 0, u = 0, s = 0;
    bool detailed = bytes && system_bytes;
    for (memmgr_rec *mgr : registry) {
        if (!mgr)
            continue;
        b += __atomic_load_n(&mgr->blocks, __ATOMIC_RELAXED);
        u += __atomic_load_n(&mgr->bytes, __ATOMIC_RELAXED);
        s += __atomic_load_n(&mgr->system_bytes, __ATOMIC_RELAXED);
        if (detailed && usableHere(mgr))
            memmgr_pool_usage(mgr, &b, &u);
    }
    if (blocks)
        *blocks = b;
    if (bytes)
        *bytes = u;
    if (system_bytes)
        *system_bytes = s;
    if (peak)
        *peak = LOAD(peakSystem);
    return 0;
}

int dbg_print_memory_usage(void)
{
    int64_t blocks, bytes, system, peak;
    get_memory_usage(&blocks, &bytes, &system, &peak);
    memmgr_print("%lld blocks;  Size: %lld; Overhead: %lld; Peak system size: %lld.\n", (long long)blocks,
                 (long long)bytes, (long long)(system - bytes), (long long)peak);
    return 0;
}

void update_peak_memusage(void)
{
    int64_t sum = 0;
    for (memmgr_rec *mgr : registry)
        if (mgr)
            sum += __atomic_load_n(&mgr->system_bytes, __ATOMIC_RELAXED);
    int64_t peak = LOAD(peakSystem);
    while (sum > peak) {
        if (__atomic_compare_exchange_n(&peakSystem, &peak, sum, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            if (memmgr_peak_fn fn = LOAD(peakFn))
                fn(sum);
            break;
        }
    }
}

memmgr_peak_fn set_peak_memusage_callback(memmgr_peak_fn fn)
{
    STORE(peakFn, fn);
    return fn;
}

int checkmem_chain(void)
{
    for (memmgr_rec *mgr : registry) {
        if (!mgr || !usableHere(mgr))
            continue;
        if (mgr->hooks && mgr->hooks->check)
            mgr->hooks->check(mgr, mgr->hooks);
        pool_table *table = LOAD(mgr->pools);
        for (int32_t k = 0; table && k < table->length; k++)
            if (pool_rec *pool = memmgr_clump(mgr, k))
                pool_statistics(pool, 1);
    }
    return 0;
}

int get_out_of_memory_status(void) { return LOAD(outOfMemory); }

void set_out_of_memory_status(int status, int do_break)
{
    STORE(outOfMemory, status);
    if (status) {
        memmgr_print(" Serious error - out of virtual memory.\n");
        STORE(outOfMemory, 1);
        if (do_break)
            memmgr_error_break();
    }
}

int get_dbg_memory_config(void) { return LOAD(memmgr_dbg_config_word); }

int set_dbg_memory_config(int word) { return XCHG(memmgr_dbg_config_word, word); }

/* ---- flags and hooks ---- */

int memmgr_verbose(void) { return LOAD(verboseFlag); }

int set_memmgr_verbose(int verbose) { return XCHG(verboseFlag, verbose); }

int memmgr_inhouse(void)
{
    int fromEnv = LOAD(inhouseFromEnv);
    if (fromEnv == -1) { /* threads reading it at once agree on the answer */
        const char *value = qmo_getenv("MEMMGR_GROW_XAR");
        fromEnv = value && value[0] != 'f' && value[0] != 'F' ? 0 : 1;
        STORE(inhouseFromEnv, fromEnv);
    }
    return fromEnv ? LOAD(inhouseFlag) : 0;
}

int set_memmgr_inhouse(int inhouse) { return XCHG(inhouseFlag, inhouse); }

memmgr_msg_fn set_memmgr_msg_func(memmgr_msg_fn fn)
{
    STORE(msgFn, fn);
    return fn;
}

int set_memmgr_crash_func(memmgr_void_fn fn) { return XCHG(crashFn, fn) == nullptr; }

int set_memmgr_error_break_func(memmgr_void_fn fn) { return XCHG(errorBreakFn, fn) == nullptr; }

memmgr_debug_memory_fn set_debug_memory_func(memmgr_debug_memory_fn fn)
{
    STORE(debugMemoryFn, fn);
    return fn;
}

int debug_memory_not_released(unsigned size, void *address, const char *text)
{
    if (size > notReleasedThreshold)
        memmgr_info_msg("debug_memory_not_released", "%u bytes at %lx won't get released. %s", size,
                        (unsigned long)(uintptr_t)address, text ? text : "");
    memmgr_debug_memory_fn fn = LOAD(debugMemoryFn);
    return fn ? fn(size, address, text) : 0;
}

int memmgr_allow_auto_clumps(int on, int computed_pages)
{
    memmgr_ensure_init();
    int old = XCHG(autoClumps, on);
    STORE(pageSizeDefault, computed_pages);
    if (registry[0])
        registry[0]->default_page = computed_pages == 0;
    if (memmgr_rec *main = LOAD(mainThreadMgr))
        main->default_page = computed_pages == 0;
    return old;
}

static void *clumpedNull(memmgr_rec *mgr, size_t size, const BlockFill &fill)
{
    /* Class sizes of names, values and the records copied with them;
    ** larger blocks stay large. */
    constexpr size_t kClumpedMax = MEMMGR_CLUMPED_MAX;
    memmgr_ensure_init();
    if (!mgr && !(mgr = memmgr_current()))
        return nullptr;
    const size_t k = (size + 7) >> 3;
    if (size && 8 * k <= kClumpedMax && !memmgr_clump(mgr, k) && !memmgr_bound_elsewhere(mgr))
        memmgr_register_clump(mgr, 8 * k);
    return getmemImpl(mgr, size, true, true, fill);
}

void *memmgr_getmem_clumped_null(memmgr_rec *mgr, size_t size) { return clumpedNull(mgr, size, {}); }

void *memmgr_getmem_clumped_copy_null(memmgr_rec *mgr, size_t size, const void *from, size_t copied)
{
    if (!from || copied > size)
        return nullptr;
    return clumpedNull(mgr, size, {from, copied, false});
}

void register_clump_size(size_t size)
{
    memmgr_ensure_init();
    if (!registry[0])
        return;
    memmgr_register_clump(registry[0], size);
    for (int i = 63; i >= 1; i--) {
        memmgr_rec *mgr = LOAD(registry[i]);
        if (mgr && usableHere(mgr))
            memmgr_register_clump(mgr, size);
    }
}

/* ---- constant entry points of the memory-debugging facility ---- */

int checkmem_block(void *) { return 0; }

int debug_xar_force_ext_no(void) { return 0; }

int debug_user_xar_memusage(void) { return 0; }

int debug_xar_memusage(void) { return 0; }

int debug_getmem_area(void *) { return 1; }

int debug_isclump_pointer(void *) { return 0; }

int clump_memusage(void) { return 0; }

int debug_getmem(void) { return 0; }

int debug_getmem_chain_start(void) { return 0; }

int get_in_debug_memory_loop(void) { return 0; }

int report_memory_leaks(void) { return 0; }

void debug_memory_loop(void) {}
