/*
** Memory managers of the procedural core: getmem, rlsmem, relocmem.
**
** Every block handed out is zero-filled (unless its manager is no-clear) and
** its size is a multiple of 8. A block is a pool slot of a clump (see
** mempool.h) or a large block from the runtime heap with a header in front:
**
**   short, 8 bytes (main-thread manager only): tracking u32, size u32
**   long, 16 bytes (every other manager):      manager ptr, tracking u32, size|2 u32
**   pool slot, 8 bytes:                        tracking u32, 's', -, index u16
**
** The byte at user pointer - 4 tells the kind: odd for a pool slot ('s' in
** use, 0x95 released), else bit 1 set for a long header, else short. The
** tracking word always sits at user pointer - 8.
**
** One shared manager (registry entry 0) and up to 63 per-thread managers
** (bound to their thread, used without locks) live for the whole process in
** the registry. A block released by a thread other than its owner's while
** threads are active goes to the owner's release queue and is freed on the
** owner's thread. Locks are taken only while threads are active; the
** registry lock always.
**
** Released large blocks are filled with 0xFF (whole when header plus size is
** below 4000 bytes, else the first and last 1000 bytes). Inconsistencies
** stop the process through memmgr_fatal_error after the crash function.
** Releasing or resizing a block that is not in use (released before, or
** never handed out) stops through err_crash before its header is trusted,
** whatever the runtime heap has since written over it.
**
** Reports go to standard output through a buffer on the stack and write(2),
** never through the toolkit's printf, which allocates through this layer.
*/
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/vyrexport.h"
#include "platform/wintypes.h"

class qmoThrMutex;
struct memmgr_rec;
struct pool_rec;

/* The operations a memory-debugging facility installs in a manager. All are
** optional; without them every tracking word stays 0. The facility stores
** its record through memmgr_debug_info while threads are inactive (at load)
** and changes neither the pointer nor the record while threads are active:
** the allocation paths read them without a lock. */
struct memmgr_hooks {
    void (*registered)(memmgr_rec *mgr, int index, int zero);
    uint32_t (*allocation)(memmgr_rec *mgr, memmgr_hooks *hooks, void *user, const char *label);
    void (*reallocation)(memmgr_rec *mgr, memmgr_hooks *hooks, uint32_t *tracking, void *user, const char *label);
    void (*release)(memmgr_rec *mgr, memmgr_hooks *hooks, uint32_t tracking);
    void (*check)(memmgr_rec *mgr, memmgr_hooks *hooks);
    void (*internal)(memmgr_rec *mgr, memmgr_hooks *hooks, int before);
    void (*describe)(memmgr_rec *mgr, memmgr_hooks *hooks, uint32_t tracking, char *text256);
    void (*thread_changed)(memmgr_rec *mgr, memmgr_hooks *hooks, DWORD thread);
};

/* 64 released pointers waiting for their owner's thread. */
struct rlsq_block {
    void *ptrs[64];
    int32_t count;
    rlsq_block *next; /* older block */
};

struct rlsq_rec {
    qmoThrMutex *lock;
    rlsq_block *current;
    int32_t busy;
    int32_t blocks;
};

/* A manager's clumps by size class k (slot size 8k). A grown table replaces
** the old one, which stays allocated (chained through `older`) because other
** threads read the table without the clump lock. */
struct pool_table {
    int32_t length;
    pool_table *older;
    pool_rec **pools;
};

struct memmgr_rec {
    DWORD bound_thread; /* 0: not bound */
    qmoThrMutex *lock;
    int32_t lock_free;        /* creation flags & 5; 1 until the multi-thread set-up */
    int32_t create_lock_free; /* creation flags & 5, never changed */
    rlsq_rec *rlsq;           /* per-thread managers only */
    qmoThrMutex *clump_lock;  /* pool table and page cache */
    int32_t deferred_locks;
    pool_table *pools;
    int32_t page_cache_count;
    void *page_cache[8]; /* empty default-size pages */
    uint32_t page_cache_stride[8];
    int32_t registering;
    int32_t default_page; /* new clumps use the default page size */
    void *spare_arrays;   /* arrays kept for reuse by the xar layer */
    memmgr_hooks *hooks;
    int32_t no_clear;
    int64_t bytes;        /* user sizes of its large blocks */
    int64_t system_bytes; /* the same plus headers */
    int64_t blocks;
    int32_t index;         /* registry index, -1 when not registered */
    int32_t released_link; /* 0 while its thread lives, else next released index (-1 ends) */
};

typedef void (*memmgr_msg_fn)(const char *message);
typedef void (*memmgr_void_fn)(void);
typedef int (*memmgr_debug_memory_fn)(unsigned size, void *address, const char *text);
typedef void (*memmgr_peak_fn)(int64_t peak_system_bytes);
typedef void (*memmgr_visitor_fn)(memmgr_rec *mgr, int index, void *data);

VYR_BEGIN_C

/* ---- creation and lookup ---- */

/* Flags: 1 bind to thread_id (the caller's when 0), 2 no-clear, 4 no locking.
** Not registered. Null (after the out-of-memory report) when exhausted. */
memmgr_rec *alloc_memmgr(int flags, DWORD thread_id);
memmgr_rec *shared_memmgr(void);
memmgr_rec *memmgr_for_current_thread(void);
int memmgr_uses_mutex(memmgr_rec *mgr);
void memmgr_visit_all(memmgr_visitor_fn visitor, void *data, int usable_only);
int memmgr_debug_info(memmgr_rec *mgr, memmgr_hooks ***out);
int memmgr_style(void);

/* ---- allocation: size 0 gives null; a null manager is the current one ---- */

VYR_EXPORT void *getmem(size_t size);
VYR_EXPORT void *getmem_null(size_t size);
VYR_EXPORT void *getmem_align16(size_t size);
VYR_EXPORT void *getmem_null_align16(size_t size);
void *memmgr_getmem(memmgr_rec *mgr, size_t size);
void *memmgr_getmem_null(memmgr_rec *mgr, size_t size);
void *static_memory_getmem(memmgr_rec *mgr, size_t size);
void *memmgr_getmem_noclump(memmgr_rec *mgr, size_t size);
/* An allocation the memory layer makes for itself (records, pages, chunks,
** queue blocks), bracketed by the internal-allocation hook. In the
** sanitizer build it never takes a pool slot. */
void *memmgr_getmem_internal(memmgr_rec *mgr, size_t size);

/* ---- release and resize ---- */

VYR_EXPORT int rlsmem(void *block);
void relmem(void **block);
VYR_EXPORT void *relocmem(void *block, size_t size);
VYR_EXPORT size_t getmem_area_size(const void *block);
memmgr_rec *getmem_area_find_memmgr(const void *block);

/* Location twins: further arguments are ignored. */
VYR_EXPORT void *getmem_LOC(size_t size, ...);
VYR_EXPORT void *getmem_null_LOC(size_t size, ...);
void *memmgr_getmem_LOC(memmgr_rec *mgr, size_t size, ...);
void *memmgr_getmem_null_LOC(memmgr_rec *mgr, size_t size, ...);
VYR_EXPORT void *relocmem_LOC(void *block, size_t size, ...);

/* ---- threads ---- */

void memmgr_set_active_threads(int n);
void rls_memmgr_for_cur_thread(void);
void memmgr_rlsq_handler(void);

/* ---- statistics and checks ---- */

int get_memory_usage(int64_t *blocks, int64_t *bytes, int64_t *system_bytes, int64_t *peak);
int dbg_print_memory_usage(void);
void update_peak_memusage(void);
memmgr_peak_fn set_peak_memusage_callback(memmgr_peak_fn fn);
int checkmem_chain(void);
int get_out_of_memory_status(void);
void set_out_of_memory_status(int status, int do_break);
int get_dbg_memory_config(void);
int set_dbg_memory_config(int word);

/* ---- flags, hooks and messages ---- */

int memmgr_verbose(void);
int set_memmgr_verbose(int verbose);
int memmgr_inhouse(void);
int set_memmgr_inhouse(int inhouse);
memmgr_msg_fn set_memmgr_msg_func(memmgr_msg_fn fn);
int set_memmgr_crash_func(memmgr_void_fn fn);
int set_memmgr_error_break_func(memmgr_void_fn fn);
memmgr_debug_memory_fn set_debug_memory_func(memmgr_debug_memory_fn fn);
/* "name: message (MEMMGR_INFO)\n" */
void memmgr_info_msg(const char *name, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* "name:  message\n", then stops. */
__attribute__((noreturn)) void err_crash(const char *function_name, const char *message);
/* The crash function, then an immediate abnormal end. */
__attribute__((noreturn)) void memmgr_fatal_error(void);
void memmgr_error_break(void);
int debug_memory_not_released(unsigned size, void *address, const char *text);

/* Constant entry points of the memory-debugging facility. */
int checkmem_block(void *block);
int debug_xar_force_ext_no(void);
int debug_user_xar_memusage(void);
int debug_xar_memusage(void);
int debug_getmem_area(void *block);
int debug_isclump_pointer(void *block);
int clump_memusage(void);
int debug_getmem(void);
int debug_getmem_chain_start(void);
int get_in_debug_memory_loop(void);
int report_memory_leaks(void);
void debug_memory_loop(void);

int init_memory(void);
int init_memory_management(memmgr_void_fn fn);

VYR_END_C

/* ---- shared with the pools, zones and arrays of the memory layer ---- */

/* Every message of the memory layer goes out through memmgr_vprint. */
void memmgr_vprint(const char *format, va_list ap);
void memmgr_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* Reported under a function name; stops only when verbose. */
void memmgr_report(const char *name, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* Out-of-memory status 1, the message, memmgr_error_break. */
void memmgr_out_of_memory(void);
/* Inline on the allocation paths: set once by the initialisation, and by
** memmgr_set_active_threads. */
extern int memmgr_init_done;
extern int memmgr_threads_on;
extern memmgr_rec *memmgr_current_mgr;

void memmgr_init_slow(void);
/* Runs the one-time initialisation when it has not run. */
inline void memmgr_ensure_init(void)
{
    if (__builtin_expect(!__atomic_load_n(&memmgr_init_done, __ATOMIC_ACQUIRE), 0))
        memmgr_init_slow();
}
/* The manager getmem uses. */
inline memmgr_rec *memmgr_current(void) { return __atomic_load_n(&memmgr_current_mgr, __ATOMIC_RELAXED); }
inline bool memmgr_threads_active(void) { return __atomic_load_n(&memmgr_threads_on, __ATOMIC_RELAXED) != 0; }
/* get_dbg_memory_config inline, for the allocation paths outside the layer. */
extern int memmgr_dbg_config_word;
inline int memmgr_dbg_configured(void) { return __atomic_load_n(&memmgr_dbg_config_word, __ATOMIC_ACQUIRE); }
bool memmgr_mt_setup_done(void);
/* A recursive lock for the memory layer, bracketed by the shared manager's
** internal-allocation hook. */
qmoThrMutex *memmgr_new_lock(void);
/* Take and drop a lock only while threads are active; the lock taken (or
** null) goes back to memmgr_unlock. */
qmoThrMutex *memmgr_lock_taken(qmoThrMutex *lock);
void memmgr_unlock_taken(qmoThrMutex *lock);
inline qmoThrMutex *memmgr_lock(qmoThrMutex *lock)
{
    return lock && memmgr_threads_active() ? memmgr_lock_taken(lock) : nullptr;
}
inline void memmgr_unlock(qmoThrMutex *lock)
{
    if (lock)
        memmgr_unlock_taken(lock);
}
/* True when `mgr` is lock-free and bound to a thread other than the caller's
** while threads are active, or has been released: its blocks must not be
** touched from here. */
bool memmgr_is_foreign(const memmgr_rec *mgr);
/* Lock-free and bound to a thread other than the caller's. */
bool memmgr_bound_elsewhere(const memmgr_rec *mgr);
/* Queues a block of a lock-free manager bound to another thread. */
void memmgr_hand_off(memmgr_rec *owner, void *block);
/* The tracking word of a block of any kind. */
inline uint32_t *memmgr_tracking_word(void *block) { return (uint32_t *)((char *)block - 8); }
/* Fills released bytes with 0xFF: all below 4000, else the first and last 1000. */
void memmgr_fill_released(void *start, size_t length);
