/*
** Pools of fixed-size slots, clumps, headerless (mopt) pools and zones.
**
** A pool hands out slots from pages it takes from its owning manager as
** large blocks. Each slot has an 8-byte header (see memmgr.h) whose 16-bit
** index is its offset in the page / 8, so a slot leads back to its page and
** pool. A page's free slots form a list through their headers. Pages with a
** free slot come first in the pool's list, up to the last page with free
** slots; full pages follow, so the first page always has a slot to give.
** Empty default-size pages (65435 data bytes) go to the owner's page cache
** of 8 and are reused by any pool of the manager.
**
** A clump is the pool a manager keeps for size class k (slot size 8k); once
** made it stays. A mopt pool has no slot headers: its pages are found by a
** binary tree on their addresses, rebuilt balanced when it grows too deep.
** A zone is a chain of chunks handed out by bumping a pointer and given back
** all at once (or, when ordered, rolled back to an earlier pointer).
**
** In the sanitizer build every page holds one slot and an empty page goes
** straight back to the runtime heap (no spare page, no page cache), and each
** zone request gets a chunk of its own, so AddressSanitizer sees overruns
** and use after release in the callers.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "basictk/rtlcore/memmgr.h"

#define POOL_PAGE_MARKER 0x8531
#define POOL_SLOT_USED 0x73 /* 's' */
#define POOL_SLOT_FREE 0x95
#define POOL_DEFAULT_PAGE_DATA 65435

struct pool_page {
    pool_rec *pool;
    pool_page *prev;
    pool_page *next;
    uint16_t free_head; /* slot index, 0 = none */
    uint16_t used;
    uint16_t marker;
    uint16_t unused;
};
#define POOL_PAGE_HEADER ((uint32_t)sizeof(pool_page))

struct pool_slot_header {
    uint32_t tracking;
    uint8_t marker;
    uint8_t unused;
    uint16_t index; /* free: next free slot; in use: its own */
};

struct pool_rec {
    pool_page *first;
    pool_page *last_free; /* last page with a free slot */
    pool_page *spare;
    memmgr_rec *owner;
    DWORD owner_thread;
    qmoThrMutex *lock;
    int32_t lock_free;
    int32_t no_clear;
    int32_t default_size; /* pages of the default size, shared through the page cache */
    int32_t page_count;
    uint32_t slot_size;
    uint32_t stride;
    uint32_t page_data_size;
    uint32_t page_alloc_size;
};

struct mopt_page {
    uint32_t free_head; /* in 4-byte units from the page start, 0 = none */
    uint32_t used;
    mopt_page *next;
    mopt_page *prev;
    mopt_page *left;
    mopt_page *right;
};
#define MOPT_PAGE_HEADER ((uint32_t)sizeof(mopt_page))

struct mopt_pool_rec {
    mopt_page *first;
    mopt_page *last;
    mopt_page *root;
    mopt_page *spare;
    memmgr_rec *owner;
    DWORD owner_thread;
    qmoThrMutex *lock;
    int32_t lock_free;
    int32_t no_clear;
    int32_t four_byte_slots;
    int32_t page_count;
    int32_t half_count;
    int32_t depth_bound;
    uint32_t slot_size;
    uint32_t page_data_size;
    uint32_t page_alloc_size;
};

struct zone_chunk {
    zone_chunk *next;
    char *free_pos;
    uint32_t size;
    uint32_t left;
};
#define ZONE_CHUNK_HEADER ((uint32_t)sizeof(zone_chunk))

struct zone_rec {
    zone_chunk *current;
    zone_chunk *spare;
    DWORD bound_thread;
    qmoThrMutex *lock;
    int32_t oversize;
    int32_t ordered;
    int32_t no_clear;
    int32_t flag10;
    int64_t used_behind; /* bytes used in the chunks behind the current one */
    uint32_t chunk_size;
    memmgr_rec *owner;
};

typedef void (*pool_page_visitor_fn)(pool_rec *pool, pool_page *page, void *data);
typedef void (*pool_slot_visitor_fn)(pool_rec *pool, pool_slot_header *slot, int index, void *data);

VYR_BEGIN_C

/* ---- pools; flags: 1 bind to the caller, 2 no-clear, 4 no lock, 8 aligned (not offered) ---- */

pool_rec *alloc_pool(size_t item_size, size_t page_data_size, int flags);
void *pool_getmem(pool_rec *pool);
void *pool_getmem_static(pool_rec *pool, int null_on_failure);
void *pool_getmem_LOC(pool_rec *pool, ...);
void pool_rlsmem(void *block);
void empty_pool(pool_rec *pool);
void free_pool(pool_rec *pool);
int64_t pool_get_size(pool_rec *pool);
void pool_set_readonly(pool_rec *pool, int readonly);
void memmgr_pool_visit_slots(pool_rec *pool, int visit_used, int visit_free, pool_page_visitor_fn page_visitor,
                             pool_slot_visitor_fn slot_visitor, void *data);
int pool_statistics(pool_rec *pool, int check);

/* ---- clumps ---- */

void memmgr_register_clump(memmgr_rec *mgr, size_t size);
void register_clump_size(size_t size);
int memmgr_allow_auto_clumps(int on, int computed_pages);
/* getmem_null from mgr (the current manager when null) for a block a caller
** will own, such as a string read from a file: a small one comes from the
** clump of its size class, made on first use, so many such blocks neither
** take the runtime heap's slow paths nor hand its pages back between uses. */
void *memmgr_getmem_clumped_null(memmgr_rec *mgr, size_t size);
/* The largest block memmgr_getmem_clumped_null takes from a clump. */
#define MEMMGR_CLUMPED_MAX 512
/* memmgr_getmem_clumped_null for a block that starts as a copy of the
** `copied` bytes at `from`, every byte after them cleared (whatever the
** no-clear flag says), with no clearing pass under the copy. Null when
** `from` is null, size 0 or copied > size. */
void *memmgr_getmem_clumped_copy_null(memmgr_rec *mgr, size_t size, const void *from, size_t copied);

/* ---- mopt pools; flags 1, 2, 4 as for pools, 8 slots rounded to 4 bytes ---- */

mopt_pool_rec *alloc_pool_mopt(size_t item_size, size_t page_data_size, int flags);
void *pool_mopt_getmem(mopt_pool_rec *pool);
void pool_mopt_rlsmem(mopt_pool_rec *pool, void *block);
void pool_mopt_relmem(mopt_pool_rec *pool, void **block);
void empty_pool_mopt(mopt_pool_rec *pool);
void free_pool_mopt(mopt_pool_rec *pool);
int64_t pool_mopt_get_size(mopt_pool_rec *pool);

/* ---- zones; flags: 1 bind to the caller, 2 no-clear, 4 oversize allowed, 8 ordered, 0x10 kept ---- */

zone_rec *alloc_zone(memmgr_rec *mgr, size_t chunk_size, int flags);
zone_rec *alloc_zone_LOC(memmgr_rec *mgr, size_t chunk_size, int flags, ...);
void *zone_getmem(zone_rec *zone, size_t size);
void empty_zone(zone_rec *zone);
void free_zone(zone_rec *zone);
void zone_rollback(zone_rec *zone, void *pointer);
int64_t zone_get_size(zone_rec *zone);
memmgr_rec *zone_get_owner(zone_rec *zone);
void zone_update_thread(zone_rec *zone);

VYR_END_C

/* ---- inside the memory layer ---- */

/* Which mode this source of the memory layer is built in (see above); the
** normal-mode tests build the layer again with VYR_MEMMGR_NORMAL_MODE. */
#if defined(VYR_SANITIZED) && !defined(VYR_MEMMGR_NORMAL_MODE)
#define MEMMGR_SLOTS_FROM_MALLOC 1
#else
#define MEMMGR_SLOTS_FROM_MALLOC 0
#endif

/* memmgr_getmem_internal without the clearing pass: for blocks whose every
** byte that is ever read the caller writes first (the pages of a pool that
** clears each slot it hands out). */
void *memmgr_getmem_internal_uncleared(memmgr_rec *mgr, size_t size);
/* Creates a pool owned by `owner` (the shared manager when null). */
pool_rec *pool_create(memmgr_rec *owner, size_t item_size, size_t page_data_size, int flags);
/* The pool of a slot whose markers have been checked; stops the process on
** a bad slot or page marker. */
pool_rec *pool_of_slot(const void *block);
/* The pool of a size class, or null; readable without the clump lock. */
inline pool_rec *memmgr_clump(memmgr_rec *mgr, size_t k)
{
    pool_table *table = __atomic_load_n(&mgr->pools, __ATOMIC_ACQUIRE);
    if (!table || k >= (size_t)table->length)
        return nullptr;
    return __atomic_load_n(&table->pools[k], __ATOMIC_ACQUIRE);
}
/* A slot for `name`'s caller: null_on_failure as pool_getmem_static. */
void *pool_take_slot(pool_rec *pool, int null_on_failure, const char *name);
/* pool_take_slot whose slot starts as a copy of the `size` bytes at `from`
** (at most the slot size), the rest cleared; as pool_take_slot without `from`. */
void *pool_take_slot_filled(pool_rec *pool, int null_on_failure, const char *name, const void *from, size_t size);
/* Gives each lockless pool of a manager a lock (multi-thread set-up). */
void memmgr_lock_pools(memmgr_rec *mgr);
/* Sets the owner thread of every bound clump of a manager. */
void memmgr_rebind_pools(memmgr_rec *mgr, DWORD thread);
/* Adds the pages of a manager's clumps to detailed statistics. */
void memmgr_pool_usage(memmgr_rec *mgr, int64_t *blocks, int64_t *bytes);
