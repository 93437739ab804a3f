/*
** Pools, clumps, mopt pools and zones. See mempool.h.
**
** Pages and chunks that leave a pool or zone are collected first and given
** back to the manager after the pool's own state is whole again: giving a
** page back may drain the manager's release queue, which may release slots
** of the same pool.
*/
#include "basictk/rtlcore/mempool.h"

#include <cstdlib>
#include <cstring>

#include "basictk/rtlcore/qmothrmutex.h"
#include "platform/platsync.h"

// A release store publishes a table or pool record only after its contents are written. The
// matching acquire load lets a thread that doesn't hold the clump lock follow the pointer and see
// those contents.
#define LOAD(x) __atomic_load_n(&(x), __ATOMIC_ACQUIRE)
#define STORE(x, v) __atomic_store_n(&(x), (v), __ATOMIC_RELEASE)

/* Slot indexes are 16 bits in units of 8 bytes from the page start. */
static const size_t MAX_PAGE_DATA = 65535 * 8 - POOL_PAGE_HEADER;
/* Anything bigger cannot be one large block. */
static const size_t MAX_ITEM = 0x7FFF0000u;

/* ---- page lists ---- */

static pool_slot_header *slotAt(pool_page *page, size_t offset) { return (pool_slot_header *)((char *)page + offset); }

// Whole slots that fit; a remainder shorter than a stride stays unused. With 1000 data bytes and a
// stride of 32 this gives 31 slots and leaves 8 bytes over.
static uint32_t slotsPerPage(const pool_rec *pool) { return (pool->page_alloc_size - POOL_PAGE_HEADER) / pool->stride; }

// Takes a page out of the list. Pages with free slots stand before the full ones and last_free
// marks the boundary, so when the marked page leaves, the mark moves to its predecessor, or to
// null when it was the first.
static void unlinkPage(pool_rec *pool, pool_page *page)
{
    if (page->prev)
        page->prev->next = page->next;
    else
        pool->first = page->next;
    if (page->next)
        page->next->prev = page->prev;
    if (pool->last_free == page)
        pool->last_free = page->prev;
    page->prev = page->next = nullptr;
}

/* Links a page right after `after`, or at the front when it is null. */
static void linkAfter(pool_rec *pool, pool_page *page, pool_page *after)
{
    // last_free isn't touched here. Callers that add a page with free slots must set it
    // themselves, while callers that park a full page behind it leave it as it is.
    page->prev = after;
    page->next = after ? after->next : pool->first;
    if (page->next)
        page->next->prev = page;
    if (after)
        after->next = page;
    else
        pool->first = page;
}

/* Pages waiting to go back to their manager, chained through `next`
** (plain and mopt pages alike). */
template <class Page> static void releasePages(Page *chain)
{
    while (chain) {
        // The link has to be read before the release, which may overwrite the page with 0xFF.
        Page *next = chain->next;
        rlsmem(chain);
        chain = next;
    }
}

// Threads the free list through the slot headers: each free slot's index names the next free slot
// in units of 8 bytes from the page start, and the last one holds 0. Nothing but the page header
// and the slot headers is written, so user bytes keep whatever they held.
static void initPage(pool_rec *pool, pool_page *page)
{
    page->pool = pool;
    page->marker = POOL_PAGE_MARKER;
    page->used = 0;
    page->unused = 0;
    int64_t first = POOL_PAGE_HEADER;
    // A slot is linked to a successor only if two strides still fit from its start. With 1000 data
    // bytes and a stride of 32, the loop writes the slots at data offsets 0 to 928 and the one at
    // 960 is written below as the last, 31 in all. For a one-slot page the limit lies before the
    // first slot, hence the signed arithmetic, and the loop doesn't run.
    int64_t limit = (int64_t)pool->page_alloc_size + 1 - 2 * (int64_t)pool->stride;
    // Index 0 can stand for "no free slot" because offset 0 belongs to the page header.
    page->free_head = (uint16_t)(first / 8);
    int64_t s = first;
    for (; s < limit; s += pool->stride) {
        pool_slot_header *slot = slotAt(page, s);
        slot->tracking = 0;
        slot->marker = POOL_SLOT_FREE;
        slot->index = (uint16_t)((s + pool->stride) / 8);
    }
    pool_slot_header *last = slotAt(page, s);
    last->tracking = 0;
    last->marker = POOL_SLOT_FREE;
    last->index = 0;
}

/* A page of its own for a pool. initPage writes every header; a pool that
** clears each slot it hands out never reads the rest first, so only a
** no-clear pool's page is cleared. */
static pool_page *newPage(pool_rec *pool)
{
    return (pool_page *)(pool->no_clear ? memmgr_getmem_internal(pool->owner, pool->page_alloc_size)
                                        : memmgr_getmem_internal_uncleared(pool->owner, pool->page_alloc_size));
}

/* ---- the page cache of a manager ---- */

static pool_page *takeCachedPage(pool_rec *pool)
{
    memmgr_rec *owner = pool->owner;
    qmoThrMutex *lock = memmgr_lock(owner->clump_lock);
    pool_page *page = nullptr;
    int32_t n = owner->page_cache_count;
    // A page last used with the same stride can be taken as it is: it was cached with no slot in
    // use, so its free list is whole. The last entry moves into the gap to keep the array dense.
    for (int32_t i = n - 1; i >= 0; i--) {
        if (owner->page_cache_stride[i] == pool->stride) {
            page = (pool_page *)owner->page_cache[i];
            owner->page_cache[i] = owner->page_cache[n - 1];
            owner->page_cache_stride[i] = owner->page_cache_stride[n - 1];
            owner->page_cache_count = n - 1;
            break;
        }
    }
    // No page of this stride, so one of another stride is laid out afresh. That works because only
    // default-size pages enter the cache, which makes them all equally long.
    if (!page && n > 0) {
        page = (pool_page *)owner->page_cache[n - 1];
        owner->page_cache_count = n - 1;
        initPage(pool, page);
    }
    if (page) {
        // pool_of_slot finds the pool through this field, and the page may have belonged to a
        // different pool until now.
        page->pool = pool;
        page->prev = nullptr;
    }
    memmgr_unlock(lock);
    return page;
}

// Keeps an empty default-size page for other pools of the same manager, with its stride so that
// takeCachedPage can reuse its free list. With eight pages already held, the page goes back to the
// manager, after the clump lock is dropped.
static void giveCachedPage(pool_rec *pool, pool_page *page)
{
    memmgr_rec *owner = pool->owner;
    qmoThrMutex *lock = memmgr_lock(owner->clump_lock);
    if (owner->page_cache_count < 8) {
        owner->page_cache[owner->page_cache_count] = page;
        owner->page_cache_stride[owner->page_cache_count] = pool->stride;
        owner->page_cache_count++;
        // Null now means that the cache has taken the page, so the release below is skipped.
        page = nullptr;
    }
    memmgr_unlock(lock);
    if (page)
        rlsmem(page);
}

/* ---- pools ---- */

/* A zeroed pool record of the owner's, or null (an item too large to hold
** is reported as want of memory). */
template <class Pool> static Pool *newPoolRecord(memmgr_rec *owner, size_t item_size)
{
    // The limit keeps the rounded slot size, the 8-byte slot header and the page header within the
    // 32-bit size fields of the record.
    if (item_size > MAX_ITEM) {
        memmgr_out_of_memory();
        return nullptr;
    }
    Pool *pool = (Pool *)memmgr_getmem_internal(owner, sizeof(Pool));
    if (!pool)
        return nullptr;
    // A no-clear manager hands out memory that isn't zeroed, while the code relies on null links,
    // a null spare and a null lock in a new record.
    memset(pool, 0, sizeof *pool);
    pool->owner = owner;
    return pool;
}

// Builds the record and settles page geometry and locking. A pool with default-size pages starts
// without any page and gets its first one in pool_take_slot_filled; a pool with another page size
// gets its first page here, so that want of memory shows at creation.
pool_rec *pool_create(memmgr_rec *owner, size_t item_size, size_t page_data_size, int flags)
{
    memmgr_ensure_init();
    if (!owner && !(owner = shared_memmgr()))
        return nullptr;
    pool_rec *pool = newPoolRecord<pool_rec>(owner, item_size);
    if (!pool)
        return nullptr;
    DWORD ownerThread = __atomic_load_n(&owner->bound_thread, __ATOMIC_RELAXED);
    // The manager's own thread wins over the flag. Flag 1 binds to the caller only when the
    // manager has no thread, and 0 means that the pool belongs to no thread.
    pool->owner_thread = ownerThread ? ownerThread : (flags & 1) ? GetCurrentThreadId() : 0;
    pool->no_clear = flags & 2;
    pool->lock_free = flags & 4;
    // An item of 20 bytes gets a slot of 24 and, with the 8-byte header in front, a stride of 32.
    pool->slot_size = (uint32_t)((item_size + 7) & ~(size_t)7);
    pool->stride = pool->slot_size + 8;

    /* A page holds at least one slot, and no more than 16-bit indexes reach. */
    size_t data = page_data_size ? page_data_size : POOL_DEFAULT_PAGE_DATA;
    // In this build each page holds exactly one slot, so every slot is a separate block of the
    // manager.
    if (MEMMGR_SLOTS_FROM_MALLOC)
        data = pool->stride;
    // The order of the two limits matters. The cap comes first, then the size is raised to one
    // stride, so an item of 600000 bytes gets a page of 600008 data bytes, above the cap. Its only
    // slot starts right after the page header, so its index still fits in 16 bits.
    if (data > MAX_PAGE_DATA)
        data = MAX_PAGE_DATA;
    if (data < pool->stride)
        data = pool->stride;
    pool->page_data_size = (uint32_t)data;
    pool->page_alloc_size = (uint32_t)data + POOL_PAGE_HEADER;
    // An explicit request for the default size counts too, since what matters is whether the pages
    // can be exchanged through the manager's page cache.
    pool->default_size = data == POOL_DEFAULT_PAGE_DATA;

    if (!pool->default_size && !MEMMGR_SLOTS_FROM_MALLOC) {
        pool_page *page = newPage(pool);
        if (!page) {
            rlsmem(pool);
            return nullptr;
        }
        initPage(pool, page);
        page->prev = page->next = nullptr;
        pool->first = pool->last_free = page;
        pool->page_count = 1;
    }
    // A pool tied to a thread, or created with flag 4, goes without a lock; memmgr_lock then gets
    // null and does nothing.
    if (!pool->owner_thread && !pool->lock_free)
        pool->lock = memmgr_new_lock();
    return pool;
}

pool_rec *alloc_pool(size_t item_size, size_t page_data_size, int flags)
{
    /* Flag 8 (pages aligned to 8192 bytes for a protection facility) is not
    ** offered: nothing protects pages here. */
    return pool_create(nullptr, item_size, page_data_size, flags & 7);
}

// Gets from a user pointer to its pool. The slot header sits 8 bytes before the block and its
// index gives the distance to the page start: with index 10, the page begins 80 bytes before the
// header. The marker and the index are checked before the page address is computed, then the page
// marker before its pool is returned; a mismatch stops the process.
pool_rec *pool_of_slot(const void *block)
{
    const pool_slot_header *slot = (const pool_slot_header *)block - 1;
    if (slot->marker != POOL_SLOT_USED || slot->index < POOL_PAGE_HEADER / 8)
        memmgr_fatal_error();
    const pool_page *page = (const pool_page *)((const char *)slot - 8 * (size_t)slot->index);
    if (page->marker != POOL_PAGE_MARKER)
        memmgr_fatal_error();
    return page->pool;
}

void *pool_take_slot(pool_rec *pool, int null_on_failure, const char *name)
{
    return pool_take_slot_filled(pool, null_on_failure, name, nullptr, 0);
}

// Takes the first free slot of the first page, finding a page if none has room. With a null source
// the slot is cleared unless the pool is no-clear. Otherwise size bytes are copied in, which must
// not exceed the slot size, and the rest of the slot is zeroed even in a no-clear pool. When no
// page can be had, the result is null only if null_on_failure is set; otherwise the process stops.
void *pool_take_slot_filled(pool_rec *pool, int null_on_failure, const char *name, const void *from, size_t size)
{
    if (from && size > pool->slot_size)
        err_crash(name, "invalid request");
    qmoThrMutex *lock = memmgr_lock(pool->lock);
    pool_page *page = pool->first;
    // Looking at the first page is enough, because pages with free slots stand before the full
    // ones. If the first is full, there is no room in the whole list.
    if (page && !page->free_head) {
        /* Full pages stay behind the others: the next one must be full too. */
        if (page->next && page->next->free_head) {
            memmgr_unlock(lock);
            err_crash(name, "should never have empty slots after full pages");
        }
        page = nullptr;
    }
    if (!page) {
        // Pages are sought from cheapest to dearest: the pool's spare, whose free list is still
        // whole, then the manager's cache, then a new block. The cache count is read here without
        // the clump lock, so it is only a hint; takeCachedPage reads it again under the lock and
        // may still return null.
        page = pool->spare;
        pool->spare = nullptr;
        if (!page && pool->default_size && pool->owner->page_cache_count > 0)
            page = takeCachedPage(pool);
        if (!page) {
            page = newPage(pool);
            if (!page) {
                memmgr_unlock(lock);
                if (null_on_failure)
                    return nullptr;
                err_crash(name, "memmgr_getmem_internal() failed");
            }
            initPage(pool, page);
        }
        // Every page already linked is full at this point, so the new one goes to the front and is
        // also the last page with free slots.
        linkAfter(pool, page, nullptr);
        pool->last_free = page;
        pool->page_count++;
    }

    uint16_t index = page->free_head;
    pool_slot_header *slot = slotAt(page, 8 * (size_t)index);
    // The header's index changes its meaning here. In a free slot it names the next free one; in a
    // used slot it is the slot's own position, which pool_of_slot needs to find the page.
    page->free_head = slot->index;
    slot->index = index;
    slot->marker = POOL_SLOT_USED;
    slot->tracking = 0;
    page->used++;
    // The page has just become full and must move behind the boundary. If it was the last with
    // free slots, it can stay and the boundary steps back. Otherwise it is relinked right after
    // last_free: with A and B having room and C full, filling A gives B, A, C, and last_free stays
    // at B.
    if (!page->free_head) {
        if (page == pool->last_free) {
            pool->last_free = page->prev;
        } else {
            pool_page *after = pool->last_free;
            unlinkPage(pool, page);
            linkAfter(pool, page, after);
        }
    }
    void *user = slot + 1;
    if (!pool->no_clear && !from)
        memset(user, 0, pool->slot_size);
    memmgr_unlock(lock);
    // Copying after the unlock keeps the pool's lock short; no other thread can be given this slot
    // any more.
    if (from) { /* the slot is ours alone now */
        memcpy(user, from, size);
        memset((char *)user + size, 0, pool->slot_size - size);
    }

    memmgr_rec *owner = pool->owner;
    // The tracking word is asked for under the manager's lock, after the pool's lock is dropped.
    // It stays 0 unless the shared manager has hooks as well.
    if (owner->hooks) {
        qmoThrMutex *ownerLock = memmgr_lock(owner->lock);
        if (owner->hooks->allocation && shared_memmgr()->hooks)
            slot->tracking = owner->hooks->allocation(owner, owner->hooks, user, "-");
        memmgr_unlock(ownerLock);
    }
    return user;
}

void *pool_getmem(pool_rec *pool) { return pool_take_slot(pool, 0, "pool_getmem"); }

void *pool_getmem_static(pool_rec *pool, int null_on_failure)
{
    return pool_take_slot(pool, null_on_failure, "pool_getmem_static");
}

void *pool_getmem_LOC(pool_rec *pool, ...) { return pool_getmem(pool); }

// Returns a slot to its page's free list and decides what becomes of a page that is now empty. The
// block must come from a pool; pool_of_slot stops the process otherwise.
void pool_rlsmem(void *block)
{
    pool_rec *pool = pool_of_slot(block);
    pool_slot_header *slot = (pool_slot_header *)block - 1;
    uint16_t index = slot->index;
    pool_page *page = (pool_page *)((char *)slot - 8 * (size_t)index);
    memmgr_rec *owner = pool->owner;
    // The slot belongs to a manager bound to another thread, so nothing in the pool may be changed
    // from here. The block goes to that manager's queue still marked as used and is released later
    // on the owner's thread.
    if (memmgr_threads_active() && memmgr_bound_elsewhere(owner)) {
        memmgr_hand_off(owner, block);
        return;
    }

    qmoThrMutex *lock = memmgr_lock(pool->lock);
    if (!pool->no_clear)
        memmgr_fill_released(block, pool->slot_size);
    // The full page regains a slot, so it moves from the full part of the list to just behind
    // last_free and becomes the new boundary. A full page with a single used slot is skipped: it
    // becomes empty below and is either unlinked or stays as the only page.
    if (!page->free_head && page->used > 1) { /* full: back among the pages with free slots */
        pool_page *after = pool->last_free;
        unlinkPage(pool, page);
        linkAfter(pool, page, after);
        pool->last_free = page;
    }
    // Called while the header still describes a slot in use. Here the manager's lock is taken
    // inside the pool's lock.
    if (owner->hooks && slot->tracking && owner->hooks->release) {
        qmoThrMutex *ownerLock = memmgr_lock(owner->lock);
        owner->hooks->release(owner, owner->hooks, slot->tracking);
        memmgr_unlock(ownerLock);
    }
    slot->marker = POOL_SLOT_FREE;
    // The free list is last in, first out: the slot released now is the next one this page hands
    // out.
    slot->index = page->free_head;
    page->free_head = index;
    page->used--;

    pool_page *toRelease = nullptr, *toCache = nullptr;
    // The page is empty. A pool with default-size pages passes it to the manager's cache, even its
    // last one. Other pools keep their only page linked, and from the further ones hold back a
    // single spare. So a pool that swings around a page boundary reuses the spare instead of
    // asking the manager each time.
    if (page->used == 0) {
        pool->page_count--;
        if (MEMMGR_SLOTS_FROM_MALLOC) {
            unlinkPage(pool, page);
            toRelease = page;
        } else if (pool->page_count == 0) {
            if (pool->default_size) {
                unlinkPage(pool, page);
                toCache = page;
            } else {
                pool->page_count = 1; /* stays as the only page */
                // With only one empty page left, the spare isn't kept either.
                toRelease = pool->spare;
                pool->spare = nullptr;
            }
        } else {
            unlinkPage(pool, page);
            if (pool->default_size)
                toCache = page;
            else if (!pool->spare)
                pool->spare = page;
            else
                toRelease = page;
        }
    }
    memmgr_unlock(lock);
    if (toCache)
        giveCachedPage(pool, toCache);
    if (toRelease)
        rlsmem(toRelease);
}

/* Tells the release operation about every slot still in use. */
static void reportUsedSlots(pool_rec *pool)
{
    memmgr_rec *owner = pool->owner;
    if (!owner->hooks || !owner->hooks->release)
        return;
    // Slots are found by position, not through the free list, so used ones are seen whatever the
    // state of the page. A tracking word of 0 means the allocation hook gave no record, and there
    // is nothing to report.
    uint32_t n = slotsPerPage(pool);
    for (pool_page *page = pool->first; page; page = page->next) {
        for (uint32_t i = 0; i < n; i++) {
            pool_slot_header *slot = slotAt(page, POOL_PAGE_HEADER + (size_t)i * pool->stride);
            if (slot->marker == POOL_SLOT_USED && slot->tracking) {
                qmoThrMutex *lock = memmgr_lock(owner->lock);
                owner->hooks->release(owner, owner->hooks, slot->tracking);
                memmgr_unlock(lock);
            }
        }
    }
}

/* Takes every page of a pool but `keep` (null: all of them), with the spare
** page, off the pool and chains them for release; the pool's spare slot is
** cleared. Called with the pool's lock held. */
template <class Pool, class Page> static Page *detachPages(Pool *pool, Page *keep)
{
    // The chain begins with the spare, which isn't in the page list. The links of `keep` are left
    // alone, so the caller has to reset them together with the pool's first and last pointers.
    Page *chain = pool->spare;
    if (chain)
        chain->next = nullptr;
    pool->spare = nullptr;
    for (Page *page = pool->first; page;) {
        // Read first, because the link is reused for the release chain.
        Page *next = page->next;
        if (page != keep) {
            page->next = chain;
            chain = page;
        }
        page = next;
    }
    return chain;
}

// Makes every slot free at once, so all pointers handed out before become invalid. One linked page
// is kept when there is one, otherwise the pool ends without pages.
void empty_pool(pool_rec *pool)
{
    reportUsedSlots(pool);
    qmoThrMutex *lock = memmgr_lock(pool->lock);
    pool_page *keep = MEMMGR_SLOTS_FROM_MALLOC ? nullptr : pool->first;
    pool_page *chain = detachPages(pool, keep);
    if (keep) {
        // This wipes the page header as well, so initPage must follow to restore the pool pointer,
        // the marker and the free list.
        memset(keep, 0, pool->page_alloc_size);
        initPage(pool, keep);
        keep->prev = keep->next = nullptr;
        pool->page_count = 1;
    } else {
        pool->page_count = 0;
    }
    pool->first = pool->last_free = keep;
    memmgr_unlock(lock);
    releasePages(chain);
}

/* Takes every page off the pool under its lock (forget clears the pool's
** own links there), then frees pages, lock and record outside it. */
template <class Pool, class Forget> static void disposePool(Pool *pool, Forget &&forget)
{
    // The links are cleared while the lock is still held, so the record doesn't point at pages
    // about to be released. The record goes last because the lock pointer lives in it.
    qmoThrMutex *lock = memmgr_lock(pool->lock);
    auto *chain = detachPages(pool, decltype(pool->first)(nullptr));
    forget();
    memmgr_unlock(lock);
    releasePages(chain);
    qmoThrMtx_Dispose(&pool->lock);
    rlsmem(pool);
}

/* Bytes in slots now handed out, read under the pool's lock. */
template <class Pool> static int64_t usedBytes(Pool *pool)
{
    qmoThrMutex *lock = memmgr_lock(pool->lock);
    // Counts rounded slot sizes, not the requested ones and not the headers: three slots for items
    // of 20 bytes give 72.
    int64_t used = 0;
    for (auto *page = pool->first; page; page = page->next)
        used += page->used;
    memmgr_unlock(lock);
    return used * pool->slot_size;
}

void free_pool(pool_rec *pool)
{
    if (!pool)
        return;
    // The report has to come first, since it walks the page list that disposePool takes apart.
    reportUsedSlots(pool);
    disposePool(pool, [pool] {
        pool->first = pool->last_free = nullptr;
        pool->page_count = 0;
    });
}

int64_t pool_get_size(pool_rec *pool) { return usedBytes(pool); }

void pool_set_readonly(pool_rec *, int) {}

// Walks the linked pages, not the spare, calling the page visitor before the slots of that page.
// Both visitors run with the pool's lock held. Slots are identified by their offset in units of 8
// bytes, the same number a used slot's header holds. A marker that is neither used nor free stops
// the process.
void memmgr_pool_visit_slots(pool_rec *pool, int visit_used, int visit_free, pool_page_visitor_fn page_visitor,
                             pool_slot_visitor_fn slot_visitor, void *data)
{
    qmoThrMutex *lock = memmgr_lock(pool->lock);
    uint32_t n = slotsPerPage(pool);
    for (pool_page *page = pool->first; page; page = page->next) {
        if (page_visitor)
            page_visitor(pool, page, data);
        if (!slot_visitor)
            continue;
        for (uint32_t i = 0; i < n; i++) {
            size_t offset = POOL_PAGE_HEADER + (size_t)i * pool->stride;
            pool_slot_header *slot = slotAt(page, offset);
            if (slot->marker == POOL_SLOT_USED) {
                if (visit_used)
                    slot_visitor(pool, slot, (int)(offset / 8), data);
            } else if (slot->marker == POOL_SLOT_FREE) {
                if (visit_free)
                    slot_visitor(pool, slot, (int)(offset / 8), data);
            } else {
                memmgr_print("%s:  invalid password found in slot %d\n", "memmgr_pool_visit_slots", (int)(offset / 8));
                memmgr_fatal_error();
            }
        }
    }
    memmgr_unlock(lock);
}

namespace {
struct PoolCheck {
    int32_t linked;
};
} // namespace

static void checkPage(pool_rec *pool, pool_page *page, void *data)
{
    ((PoolCheck *)data)->linked++;
    // The highest index at which a whole stride still fits in the page; a larger one would lead
    // outside it.
    uint32_t maxIndex = (pool->page_alloc_size - pool->stride + 1) / 8;
    uint32_t steps = 0, n = slotsPerPage(pool);
    // The step count bounds the walk, so it ends even if damaged links form a ring.
    for (uint16_t index = page->free_head; index && steps <= n; steps++) {
        if (index > maxIndex) {
            memmgr_print("%s:  invalid slot id %d found in free slot\n", "memmgr_pool_visit_slots", index);
            memmgr_fatal_error();
        }
        pool_slot_header *slot = slotAt(page, 8 * (size_t)index);
        if (slot->marker != POOL_SLOT_FREE) {
            memmgr_print("%s:  slot id %d is on free list with bad password\n", "pool statistics", index);
            memmgr_fatal_error();
        }
        index = slot->index;
    }
}

static void checkUsedSlot(pool_rec *, pool_slot_header *slot, int index, void *)
{
    // A used slot must hold its own position, because pool_of_slot computes the page address from
    // it.
    if (slot->index != index) {
        memmgr_print("%s:  invalid slot id %d found in used slot %d\n", "pool slot_statistics", slot->index, index);
        memmgr_fatal_error();
    }
}

// With check set, nothing is printed unless something is wrong: damaged headers or links stop the
// process through the visitors, while a wrong page count is only reported. Without it, a listing
// of the pages is printed. Both ways return 0.
int pool_statistics(pool_rec *pool, int check)
{
    if (check) {
        PoolCheck state = {0};
        memmgr_pool_visit_slots(pool, 1, 0, checkPage, checkUsedSlot, &state);
        if (state.linked != pool->page_count)
            memmgr_report("pool_statistics", "page count mismatch, pool %d vs linked %d", pool->page_count,
                          state.linked);
        return 0;
    }
    qmoThrMutex *lock = memmgr_lock(pool->lock);
    memmgr_print("\n\npool item size %d \n", (int)pool->slot_size);
    memmgr_print("pool page size %d; %d pages \n", (int)pool->page_data_size, pool->page_count);
    memmgr_rec *owner = pool->owner;
    uint32_t n = slotsPerPage(pool);
    int number = 0;
    for (pool_page *page = pool->first; page; page = page->next, number++) {
        memmgr_print("   page %d: %d free slots (%d alloc)\n", number, (int)(n - page->used), (int)page->used);
        // Slots are listed singly only on pages with fewer than ten in use, and only when a
        // describe hook can name them.
        if (page->used >= 10 || !owner->hooks || !owner->hooks->describe)
            continue;
        for (uint32_t i = 0; i < n; i++) {
            size_t offset = POOL_PAGE_HEADER + (size_t)i * pool->stride;
            pool_slot_header *slot = slotAt(page, offset);
            if (slot->marker != POOL_SLOT_USED)
                continue;
            char text[256] = "";
            owner->hooks->describe(owner, owner->hooks, slot->tracking, text);
            // Ends the text even if the hook has filled all 256 bytes.
            text[255] = 0;
            memmgr_print("      slot %d: %s\n", (int)(offset / 8), text);
        }
    }
    memmgr_print("\n");
    memmgr_unlock(lock);
    return 0;
}

/* ---- clumps ---- */

void memmgr_register_clump(memmgr_rec *mgr, size_t size)
{
    // The size class is the size in units of 8 bytes, rounded up, so 100 gives class 13 with slots
    // of 104 bytes. Only the low 16 bits of the size are used.
    size_t k = ((size & 0xFFFF) + 7) / 8;
    DWORD bound = __atomic_load_n(&mgr->bound_thread, __ATOMIC_RELAXED);
    // While threads are active, a bound manager's table is changed only by its own thread. Any
    // other caller gets a report and no pool is made.
    if (memmgr_threads_active() && bound && bound != GetCurrentThreadId()) {
        memmgr_report("memmgr_register_clump", "thread mismatch %d != %d", (int)bound, (int)GetCurrentThreadId());
        return;
    }
    qmoThrMutex *lock = memmgr_lock(mgr->clump_lock);
    pool_table *table = mgr->pools;
    if (!table || k >= (size_t)table->length) {
        int32_t length = (int32_t)k + 1;
        // One block holds the record and, right behind it, the pointer array. It comes from
        // calloc, not from this layer, so growing the table doesn't lead back into the manager.
        pool_table *grown = (pool_table *)calloc(1, sizeof(pool_table) + length * sizeof(pool_rec *));
        if (!grown) {
            memmgr_unlock(lock);
            set_out_of_memory_status(1, 0);
            return;
        }
        grown->length = length;
        grown->pools = (pool_rec **)(grown + 1);
        if (table)
            memcpy(grown->pools, table->pools, table->length * sizeof(pool_rec *));
        grown->older = table; /* other threads may still be reading it */
        // Published only when the old entries are copied and the length is set, since a reader may
        // pick the table up at once.
        STORE(mgr->pools, grown);
        table = grown;
    }
    if (table->pools[k]) {
        memmgr_unlock(lock);
        return;
    }
    // pool_create below allocates from this same manager. If that leads back here, the nested call
    // is turned away instead of creating a second pool in the middle of the first.
    if (mgr->registering) {
        memmgr_unlock(lock);
        memmgr_report("memmgr_register_clump", "auto registration when pools busy");
        return;
    }
    mgr->registering = 1;
    size_t s = 8 * k;
    size_t data = 0;
    // Aims at 128 times the slot size, but at most 65500 bytes in whole multiples of it: 104 gives
    // 13312, 1000 gives 65000. The 8-byte slot headers come out of this as well, so 13312 bytes
    // hold 118 slots of stride 112. A result of 0 makes pool_create choose the default size.
    if (!mgr->default_page) {
        data = 128 * s;
        if (data > 65500)
            data = (65500 / s) * s;
    }
    int flags = (bound ? 1 : 0) | (mgr->lock_free ? 4 : 0) | (mgr->no_clear ? 2 : 0);
    pool_rec *pool = pool_create(mgr, s, data, flags);
    // Stored only when the pool is complete. After a failure the entry stays null, so a later call
    // can try again.
    if (pool)
        STORE(table->pools[k], pool);
    mgr->registering = 0;
    memmgr_unlock(lock);
}

// Gives a lock to each pool of the manager that was created without one. It takes no lock itself
// and reads the table plainly, so no other thread may be using these pools while it runs.
void memmgr_lock_pools(memmgr_rec *mgr)
{
    pool_table *table = mgr->pools;
    for (int32_t k = 0; table && k < table->length; k++) {
        pool_rec *pool = table->pools[k];
        if (pool && !pool->lock) {
            pool->lock = memmgr_new_lock();
            pool->lock_free = 0;
        }
    }
}

void memmgr_rebind_pools(memmgr_rec *mgr, DWORD thread)
{
    pool_table *table = LOAD(mgr->pools);
    for (int32_t k = 0; table && k < table->length; k++) {
        pool_rec *pool = LOAD(table->pools[k]);
        // Pools without a thread stay unbound.
        if (pool && pool->owner_thread)
            pool->owner_thread = thread;
    }
}

// Corrects totals that already count each pool page as one large block, so the caller must have
// put those in first. A page with 5 used slots of 24 bytes adds 4 blocks, and 120 bytes less the
// size of the page; a page with none in use takes one block and its whole size away.
void memmgr_pool_usage(memmgr_rec *mgr, int64_t *blocks, int64_t *bytes)
{
    pool_table *table = LOAD(mgr->pools);
    for (int32_t k = 0; table && k < table->length; k++) {
        pool_rec *pool = LOAD(table->pools[k]);
        if (!pool)
            continue;
        qmoThrMutex *lock = memmgr_lock(pool->lock);
        for (pool_page *page = pool->first; page; page = page->next) {
            /* The page counted as one large block; its slots replace it. */
            *blocks += (int64_t)page->used - 1;
            *bytes += (int64_t)page->used * pool->slot_size - (int64_t)getmem_area_size(page);
        }
        memmgr_unlock(lock);
    }
}

/* ---- mopt pools ---- */

static void moptInitPage(mopt_pool_rec *pool, mopt_page *page)
{
    page->used = 0;
    page->next = page->prev = page->left = page->right = nullptr;
    uint32_t n = pool->page_data_size / pool->slot_size;
    // These slots have no header. The free list runs through the first 4 bytes of each free slot,
    // as the next slot's offset in units of 4 bytes, and 0 ends it. This is why a slot can be as
    // small as 4 bytes.
    page->free_head = MOPT_PAGE_HEADER / 4;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t offset = MOPT_PAGE_HEADER + i * pool->slot_size;
        *(uint32_t *)((char *)page + offset) = i + 1 < n ? (offset + pool->slot_size) / 4 : 0;
    }
}

// Visits left, node, right, so the array is filled in ascending order of address.
static void moptCollect(mopt_page *node, mopt_page **out, int32_t *n)
{
    if (!node)
        return;
    moptCollect(node->left, out, n);
    out[(*n)++] = node;
    moptCollect(node->right, out, n);
}

static mopt_page *moptBuild(mopt_page **pages, int32_t lo, int32_t hi)
{
    if (lo >= hi)
        return nullptr;
    // Takes the middle of the half-open range as the root. Seven pages give entry 3 at the top,
    // with 0 to 2 on its left and 4 to 6 on its right, three levels in all.
    int32_t mid = lo + (hi - lo) / 2;
    mopt_page *node = pages[mid];
    node->left = moptBuild(pages, lo, mid);
    node->right = moptBuild(pages, mid + 1, hi);
    return node;
}

static void moptRebuild(mopt_pool_rec *pool)
{
    // The array is sized by page_count, so the count must equal the number of pages in the tree at
    // this moment. Callers therefore adjust it before they insert or remove.
    mopt_page **pages = (mopt_page **)malloc((size_t)pool->page_count * sizeof(mopt_page *));
    if (!pages) /* the tree stays valid, only deeper */
        return;
    int32_t n = 0;
    moptCollect(pool->root, pages, &n);
    pool->root = moptBuild(pages, 0, n);
    free(pages);
    // These two values decide when the next rebuild is due. For 5 pages the half count is 2 and
    // the depth bound is 3, the number of binary digits in 5.
    pool->half_count = pool->page_count / 2;
    int32_t digits = 0;
    for (int32_t c = pool->page_count; c; c >>= 1)
        digits++;
    pool->depth_bound = digits;
}

// Adds a page to the tree, which is ordered by address so that pool_mopt_rlsmem can find the page
// around a block. The depth counts the new page's own level, and one level above the bound is
// tolerated: with a bound of 3, a page on level 5 brings on a rebuild.
static void moptTreeInsert(mopt_pool_rec *pool, mopt_page *page)
{
    page->left = page->right = nullptr;
    int32_t depth = 1;
    mopt_page **link = &pool->root;
    while (*link) {
        depth++;
        link = *link < page ? &(*link)->right : &(*link)->left;
    }
    *link = page;
    if (depth - 1 > pool->depth_bound)
        moptRebuild(pool);
}

static void moptTreeRemove(mopt_pool_rec *pool, mopt_page *page)
{
    mopt_page **link = &pool->root;
    while (*link && *link != page)
        link = *link < page ? &(*link)->right : &(*link)->left;
    if (!*link)
        return;
    if (!page->left) {
        *link = page->right;
    } else if (!page->right) {
        *link = page->left;
    } else {
        // With two children, the lowest page of the right subtree takes the place. It must be cut
        // out before its own links are set: when it is the right child itself, cutting it out
        // changes page->right, which is read two lines further on.
        mopt_page **lowest = &page->right;
        while ((*lowest)->left)
            lowest = &(*lowest)->left;
        mopt_page *m = *lowest;
        *lowest = m->right;
        m->left = page->left;
        m->right = page->right;
        *link = m;
    }
    page->left = page->right = nullptr;
}

// Takes the page out of the list only; the tree is separate, and both removals are needed before a
// page can leave the pool.
static void moptUnlink(mopt_pool_rec *pool, mopt_page *page)
{
    if (page->prev)
        page->prev->next = page->next;
    else
        pool->first = page->next;
    if (page->next)
        page->next->prev = page->prev;
    else
        pool->last = page->prev;
    page->prev = page->next = nullptr;
}

// Creates a pool whose slots carry no header, so the pool itself must be passed on release. The
// record and pages come from the shared manager even when flag 1 binds the pool to the calling
// thread.
mopt_pool_rec *alloc_pool_mopt(size_t item_size, size_t page_data_size, int flags)
{
    memmgr_rec *owner = shared_memmgr();
    if (!owner)
        return nullptr;
    mopt_pool_rec *pool = newPoolRecord<mopt_pool_rec>(owner, item_size);
    if (!pool)
        return nullptr;
    pool->owner_thread = (flags & 1) ? GetCurrentThreadId() : 0;
    pool->lock_free = flags & 4;
    pool->no_clear = flags & 2;
    pool->four_byte_slots = flags & 8;
    /* A free slot holds the next one's index in its first word. */
    size_t slot = pool->four_byte_slots ? (item_size + 3) & ~(size_t)3 : (item_size + 7) & ~(size_t)7;
    // A slot must have room for the free-list link, so an item of size 0 gets 8 bytes, or 4 with
    // flag 8. An item of 10 bytes gets 16, or 12 with flag 8.
    if (slot < (pool->four_byte_slots ? 4u : 8u))
        slot = pool->four_byte_slots ? 4 : 8;
    pool->slot_size = (uint32_t)slot;
    size_t data = page_data_size ? page_data_size : POOL_DEFAULT_PAGE_DATA;
    if (MEMMGR_SLOTS_FROM_MALLOC || data < slot)
        data = slot;
    if (data > MAX_ITEM)
        data = MAX_ITEM;
    pool->page_data_size = (uint32_t)data;
    pool->page_alloc_size = (uint32_t)data + MOPT_PAGE_HEADER;
    pool->page_count = pool->half_count = pool->depth_bound = 1;
    if (!MEMMGR_SLOTS_FROM_MALLOC) {
        mopt_page *page = (mopt_page *)memmgr_getmem_internal(owner, pool->page_alloc_size);
        if (!page) {
            rlsmem(pool);
            return nullptr;
        }
        moptInitPage(pool, page);
        pool->first = pool->last = pool->root = page;
    } else {
        pool->page_count = 0;
    }
    if (!pool->owner_thread && !pool->lock_free)
        pool->lock = memmgr_new_lock();
    return pool;
}

// Hands out a slot of the first page, bringing a page with room to the front when needed. Want of
// memory gives null here; the process isn't stopped.
void *pool_mopt_getmem(mopt_pool_rec *pool)
{
    qmoThrMutex *lock = memmgr_lock(pool->lock);
    mopt_page *page = pool->first;
    if (!page || !page->free_head) {
        mopt_page *found = page ? page->next : nullptr;
        while (found && !found->free_head)
            found = found->next;
        // Rotates the list instead of moving single pages. With A and B full and C having room, A,
        // B, C, D becomes C, D, A, B, so the next requests find C at once.
        if (found) { /* the pages before it go to the end of the list */
            mopt_page *head = pool->first, *tail = found->prev;
            found->prev = nullptr;
            tail->next = nullptr;
            pool->last->next = head;
            head->prev = pool->last;
            pool->last = tail;
            pool->first = found;
        } else {
            mopt_page *fresh = pool->spare;
            pool->spare = nullptr;
            if (fresh) { /* its free list is whole */
                fresh->next = fresh->prev = fresh->left = fresh->right = nullptr;
            } else {
                fresh = (mopt_page *)memmgr_getmem_internal(pool->owner, pool->page_alloc_size);
                if (!fresh) {
                    memmgr_unlock(lock);
                    return nullptr;
                }
                moptInitPage(pool, fresh);
            }
            // Counted before the insertion, which may rebuild the tree and size its array by this
            // number.
            pool->page_count++;
            moptTreeInsert(pool, fresh);
            fresh->next = pool->first;
            if (pool->first)
                pool->first->prev = fresh;
            else
                pool->last = fresh;
            pool->first = fresh;
        }
        page = pool->first;
    }
    // The first word of the slot gives the next free one. That word is then zeroed even in a
    // no-clear pool, so the link doesn't reach the user.
    char *slot = (char *)page + 4 * (size_t)page->free_head;
    page->free_head = *(uint32_t *)slot;
    page->used++;
    *(uint32_t *)slot = 0;
    if (!pool->no_clear)
        memset(slot, 0, pool->slot_size);
    memmgr_unlock(lock);
    return slot;
}

void pool_mopt_rlsmem(mopt_pool_rec *pool, void *block)
{
    qmoThrMutex *lock = memmgr_lock(pool->lock);
    char *p = (char *)block;
    // Searches by address: a page covers page_alloc_size bytes from its own start, and pages don't
    // overlap, so the comparison picks one side until the block falls inside.
    mopt_page *page = pool->root;
    while (page) {
        if (p < (char *)page)
            page = page->left;
        else if (p < (char *)page + pool->page_alloc_size)
            break;
        else
            page = page->right;
    }
    /* Outside every page, not at a slot's start, or on an empty page. */
    size_t offset = page ? (size_t)(p - (char *)page) : 0;
    // The slot count is tested as well because of the unused tail. With 100 data bytes and slots
    // of 8 there are 12 slots, and data offset 96 is a multiple of 8 but would be a thirteenth.
    if (!page || offset < MOPT_PAGE_HEADER || (offset - MOPT_PAGE_HEADER) % pool->slot_size ||
        (offset - MOPT_PAGE_HEADER) / pool->slot_size >= pool->page_data_size / pool->slot_size || !page->used)
        memmgr_fatal_error();
    // The fill must come before the link is written, since it covers the first word too.
    if (!pool->no_clear)
        memmgr_fill_released(p, pool->slot_size);
    *(uint32_t *)p = page->free_head;
    page->free_head = (uint32_t)(offset / 4);
    page->used--;

    mopt_page *chain = nullptr;
    // An only page stays linked and in the tree while the spare is let go. Further pages leave
    // both structures and one is held back as the spare.
    if (!page->used) {
        pool->page_count--;
        if (MEMMGR_SLOTS_FROM_MALLOC) {
            moptTreeRemove(pool, page);
            moptUnlink(pool, page);
            chain = page;
        } else if (pool->page_count == 0) {
            pool->page_count = 1; /* stays as the only page */
            chain = pool->spare;
            pool->spare = nullptr;
        } else {
            moptTreeRemove(pool, page);
            moptUnlink(pool, page);
            if (!pool->spare)
                pool->spare = page;
            else
                chain = page;
            // Once the pool has shrunk below half of its size at the last rebuild, the tree is
            // levelled again. After a rebuild with 8 pages, this happens when 3 are left.
            if (pool->page_count < pool->half_count)
                moptRebuild(pool);
        }
    }
    memmgr_unlock(lock);
    if (chain) {
        chain->next = nullptr;
        releasePages(chain);
    }
}

void pool_mopt_relmem(mopt_pool_rec *pool, void **block)
{
    if (!block || !*block)
        return;
    pool_mopt_rlsmem(pool, *block);
    *block = nullptr;
}

void empty_pool_mopt(mopt_pool_rec *pool)
{
    qmoThrMutex *lock = memmgr_lock(pool->lock);
    mopt_page *keep = MEMMGR_SLOTS_FROM_MALLOC ? nullptr : pool->first;
    mopt_page *chain = detachPages(pool, keep);
    if (keep) {
        if (!pool->no_clear)
            memset(keep, 0, pool->page_alloc_size);
        // Rebuilds the free list and clears the tree links as well, so the kept page can be the
        // root of a tree of one.
        moptInitPage(pool, keep);
        pool->page_count = pool->half_count = pool->depth_bound = 1;
    } else {
        pool->page_count = 0;
    }
    pool->first = pool->last = pool->root = keep;
    memmgr_unlock(lock);
    releasePages(chain);
}

void free_pool_mopt(mopt_pool_rec *pool)
{
    if (!pool)
        return;
    disposePool(pool, [pool] { pool->first = pool->last = pool->root = nullptr; });
}

int64_t pool_mopt_get_size(mopt_pool_rec *pool) { return usedBytes(pool); }

/* ---- zones ---- */

static char *chunkData(zone_chunk *chunk) { return (char *)(chunk + 1); }

static void releaseChunks(zone_chunk *chain)
{
    while (chain) {
        zone_chunk *next = chain->next;
        rlsmem(chain);
        chain = next;
    }
}

// Creates a zone with its first chunk already in place. From then until free_zone the current
// chunk is not null, which zone_getmem and zone_get_size rely on. If the chunk can't be had, the
// record is given back and the result is null.
zone_rec *alloc_zone(memmgr_rec *mgr, size_t chunk_size, int flags)
{
    memmgr_ensure_init();
    if (!mgr) {
        mgr = memmgr_current();
        // A lock-free manager doesn't suit a zone that isn't bound to a thread and has a lock of
        // its own, so the shared manager takes its place.
        if (mgr && mgr->lock_free && !(flags & 1))
            mgr = shared_memmgr();
    }
    if (!mgr)
        return nullptr;
    size_t size = chunk_size ? chunk_size : POOL_DEFAULT_PAGE_DATA;
    if (size > MAX_ITEM) {
        memmgr_out_of_memory();
        return nullptr;
    }
    zone_rec *zone = (zone_rec *)memmgr_getmem_internal(mgr, sizeof(zone_rec));
    if (!zone)
        return nullptr;
    memset(zone, 0, sizeof *zone);
    zone_chunk *chunk = (zone_chunk *)memmgr_getmem_internal(mgr, size + ZONE_CHUNK_HEADER);
    if (!chunk) {
        rlsmem(zone);
        return nullptr;
    }
    chunk->next = nullptr;
    chunk->free_pos = chunkData(chunk);
    chunk->size = chunk->left = (uint32_t)size;
    zone->current = chunk;
    zone->bound_thread = (flags & 1) ? GetCurrentThreadId() : 0;
    zone->oversize = flags & 4;
    zone->ordered = flags & 8;
    zone->no_clear = flags & 2;
    zone->flag10 = flags & 0x10;
    zone->chunk_size = (uint32_t)size;
    zone->owner = mgr;
    if (!(flags & 1))
        zone->lock = memmgr_new_lock();
    return zone;
}

zone_rec *alloc_zone_LOC(memmgr_rec *mgr, size_t chunk_size, int flags, ...)
{
    return alloc_zone(mgr, chunk_size, flags);
}

// Cuts the request from the front of the current chunk's free part, rounded up to 8 bytes, so 13
// takes 16. Single requests can't be released. Nothing is cleared here: zeroed memory depends on
// the chunk coming zeroed from the manager and on empty_zone and zone_rollback clearing the bytes
// they take back.
void *zone_getmem(zone_rec *zone, size_t size)
{
    if (size > MAX_ITEM) { /* beyond any chunk */
        if (!zone->oversize)
            memmgr_fatal_error();
        memmgr_out_of_memory();
        return nullptr;
    }
    size_t n = (size + 7) & ~(size_t)7;
    qmoThrMutex *lock = memmgr_lock(zone->lock);
    zone_chunk *current = zone->current;
    if (!MEMMGR_SLOTS_FROM_MALLOC) {
        if (current->left >= n) {
            char *p = current->free_pos;
            current->free_pos += n;
            current->left -= (uint32_t)n;
            memmgr_unlock(lock);
            return p;
        }
        zone_chunk *spare = zone->spare;
        // The spare was emptied by zone_rollback before it was set aside. The chunk it replaces
        // now counts as behind, so its used bytes move into used_behind.
        if (spare && spare->size >= n) {
            zone->spare = nullptr;
            zone->used_behind += current->size - current->left;
            spare->next = current;
            zone->current = spare;
            spare->free_pos = chunkData(spare) + n;
            spare->left = spare->size - (uint32_t)n;
            memmgr_unlock(lock);
            return chunkData(spare);
        }
    }
    size_t size2 = zone->chunk_size;
    // Only a zone with flag 4 may exceed its chunk size. With chunks of 4096, a request of 5000
    // gets a chunk of exactly 5000; in other zones it stops the process.
    if (n > size2) {
        if (!zone->oversize) {
            memmgr_unlock(lock);
            memmgr_fatal_error();
        }
        size2 = n;
    }
    if (MEMMGR_SLOTS_FROM_MALLOC) /* each request in a chunk of its own */
        size2 = n;
    zone_chunk *chunk = (zone_chunk *)memmgr_getmem_internal(zone->owner, size2 + ZONE_CHUNK_HEADER);
    if (!chunk) {
        memmgr_unlock(lock);
        return nullptr;
    }
    chunk->size = (uint32_t)size2;
    chunk->left = (uint32_t)(size2 - n);
    chunk->free_pos = chunkData(chunk) + n;
    // An ordered zone puts each new chunk in front, so the list runs from newest to oldest, as
    // zone_rollback needs. Other zones keep the chunk with more room in front. The full 5000-byte
    // chunk of such a large request goes behind, and its 5000 bytes are added to used_behind.
    if (zone->ordered || chunk->left > current->left) {
        zone->used_behind += current->size - current->left;
        chunk->next = current;
        zone->current = chunk;
    } else { /* the current chunk has more room left: keep it in front */
        chunk->next = current->next;
        current->next = chunk;
        zone->used_behind += (int64_t)n;
    }
    memmgr_unlock(lock);
    return chunkData(chunk);
}

void empty_zone(zone_rec *zone)
{
    qmoThrMutex *lock = memmgr_lock(zone->lock);
    zone_chunk *chain = zone->spare;
    if (chain)
        chain->next = nullptr;
    zone->spare = nullptr;
    zone_chunk *last = zone->current;
    // Every chunk but the last in the list goes to the release chain. All pointers handed out by
    // the zone become invalid.
    while (last->next) {
        zone_chunk *next = last->next;
        last->next = chain;
        chain = last;
        last = next;
    }
    if (!zone->no_clear)
        memset(chunkData(last), 0, last->size - last->left);
    last->free_pos = chunkData(last);
    last->left = last->size;
    zone->current = last;
    zone->used_behind = 0;
    memmgr_unlock(lock);
    releaseChunks(chain);
}

void free_zone(zone_rec *zone)
{
    if (!zone)
        return;
    qmoThrMutex *lock = memmgr_lock(zone->lock);
    zone_chunk *chain = zone->current;
    if (zone->spare) {
        // The spare isn't in the chunk list, so it is put in front of it to be released with the
        // others.
        zone->spare->next = chain;
        chain = zone->spare;
    }
    zone->current = zone->spare = nullptr;
    memmgr_unlock(lock);
    releaseChunks(chain);
    qmoThrMtx_Dispose(&zone->lock);
    rlsmem(zone);
}

// Takes back everything handed out from `pointer` on. It walks from the newest chunk to the one
// that holds the pointer, emptying or releasing the chunks it passes. The zone must be ordered,
// and a pointer found in no chunk stops the process.
void zone_rollback(zone_rec *zone, void *pointer)
{
    if (!zone->ordered)
        memmgr_fatal_error();
    char *p = (char *)pointer;
    qmoThrMutex *lock = memmgr_lock(zone->lock);
    zone_chunk *chain = nullptr;
    for (zone_chunk *chunk = zone->current; chunk;) {
        // A pointer equal to free_pos is accepted and takes nothing back. With 96 bytes used and
        // the pointer at 40, 56 bytes return to the chunk.
        if (p >= chunkData(chunk) && p <= chunk->free_pos) {
            size_t back = (size_t)(chunk->free_pos - p);
            if (!zone->no_clear)
                memset(p, 0, back);
            chunk->left += (uint32_t)back;
            chunk->free_pos = p;
            zone->current = chunk;
            memmgr_unlock(lock);
            releaseChunks(chain);
            return;
        }
        zone_chunk *next = chunk->next;
        // The first chunk passed is emptied and kept if there is no spare yet; the others are
        // released after the unlock.
        if (MEMMGR_SLOTS_FROM_MALLOC || zone->spare) {
            chunk->next = chain;
            chain = chunk;
        } else {
            if (!zone->no_clear)
                memset(chunkData(chunk), 0, chunk->size - chunk->left);
            chunk->free_pos = chunkData(chunk);
            chunk->left = chunk->size;
            chunk->next = nullptr;
            zone->spare = chunk;
        }
        // The next chunk is about to become the current one, so its bytes no longer count as
        // behind. With 80 bytes used in it and 50 in an older one, used_behind drops from 130 to
        // 50.
        if (next)
            zone->used_behind -= next->size - next->left;
        chunk = next;
    }
    memmgr_unlock(lock);
    memmgr_fatal_error();
}

int64_t zone_get_size(zone_rec *zone)
{
    if (!zone)
        return 0;
    qmoThrMutex *lock = memmgr_lock(zone->lock);
    // The sum of rounded requests: 13 and 20 bytes count as 40.
    int64_t size = (int64_t)zone->current->size - zone->current->left + zone->used_behind;
    memmgr_unlock(lock);
    return size;
}

memmgr_rec *zone_get_owner(zone_rec *zone) { return zone ? zone->owner : nullptr; }

void zone_update_thread(zone_rec *zone)
{
    // Takes over the thread its manager is bound to now, or 0 when the manager is unbound.
    if (zone)
        zone->bound_thread = __atomic_load_n(&zone->owner->bound_thread, __ATOMIC_RELAXED);
}
