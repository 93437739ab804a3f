/*
 * Manages the life of file records: allocation, recycling, release, copying, and edits of the name
 * fields. The first allocation sets up the built-in locations and the record pool; after that a
 * record comes from the thread's own cache, the pool or, under memory debugging, the heap, and
 * each one passes through initRecord. Release runs the other way: attachments go, the magic is
 * cleared, and the slot returns to the cache or the allocator. A record keeps its name as one text
 * with a start and end per field, which pfaReplaceField keeps in step. In trace mode, allocations
 * and releases are also reported to a register of live records.
 */
#include "fileaccess/pfafile.h"

#include <cstring>
#include <mutex>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfafsreg.h"
#include "fileaccess/pfahints.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"

namespace {

// The state moves one way, from SETUP_NONE through SETUP_RUNNING to SETUP_DONE.
enum { POOL_NO_CLEAR = 2, SETUP_NONE = 0, SETUP_RUNNING = 1, SETUP_DONE = 2, MAX_DONOR_PRINTS = 64 };

// constinit gives these their values before any constructor runs, so a record allocated by another
// file's static initialiser finds a proper starting state.
constinit thrMutex *setupMutex = nullptr;
constinit thrMutex *dirCacheMutex = nullptr;
constinit int setupState = SETUP_NONE;
constinit pool_rec *recordPool = nullptr;

inline bool tracing() { return vyr_run_mode_current == PFA_TRACE_MODE; }

// Recursive because a location's set-up may allocate a record, which enters setUpLayer again on
// the same thread with the lock held. While the process has one thread, the result is null.
thrMutex *setupLock() { return thrIsMultiThreaded() ? dbg_lazy_recursive_mutex(&setupMutex) : nullptr; }

/* The first allocation's set-up: the directory cache's mutex, the built-in
** locations (the file system, whose set-up adds stdio, then UNC) and the
** record pool. A set-up that allocates a record finds it running and goes
** on to the pool. */
void setUpLayer()
{
    thrMutexGuard lock(setupLock());
    // A thread that waited for the lock finds SETUP_DONE here and skips the block.
    if (__atomic_load_n(&setupState, __ATOMIC_ACQUIRE) == SETUP_NONE) {
        __atomic_store_n(&setupState, SETUP_RUNNING, __ATOMIC_RELEASE);
        dbg_lazy_recursive_mutex(&dirCacheMutex);
        pfafs_register();
        pfaunc_register();
        // The release store pairs with the acquire load in pfa_alloc_vyr_file: a thread that sees
        // SETUP_DONE also sees the registered locations.
        __atomic_store_n(&setupState, SETUP_DONE, __ATOMIC_RELEASE);
    }
    /* No clearing or release fill: every field is set on allocation, and
    ** release leaves the magic 0. */
    if (!get_dbg_memory_config() && !__atomic_load_n(&recordPool, __ATOMIC_ACQUIRE))
        __atomic_store_n(&recordPool, alloc_pool(sizeof(pfa_file), 0, POOL_NO_CLEAR), __ATOMIC_RELEASE);
}

/* ---- the per-thread record cache ----
** A released record's slot is kept by the releasing thread, up to
** CACHE_SLOTS of them, and handed out again by its next allocation: the
** cycle of a name lookup then takes no lock and leaves the pool's pages
** alone. Only slots of the record pool are kept, and none while memory
** debugging is configured or a debugging facility tracks the pool's blocks.
** A thread's slots go back to the pool when it ends; a record released
** after that goes straight back. The sanitizer build keeps none, so that
** every release reaches the runtime heap. */

#if MEMMGR_SLOTS_FROM_MALLOC
pfa_file *cacheTake(pool_rec *) { return nullptr; }
bool cacheKeep(pool_rec *, pfa_file *) { return false; }
#else
enum { CACHE_SLOTS = 8, CACHE_ARMED = 1, CACHE_CLOSED = 2 }; /* state 0: not armed yet */

// A stack of free slots: slots[0] to slots[count - 1] are filled, and the one released last is
// handed out first.
struct RecordCache {
    pfa_file *slots[CACHE_SLOTS];
    int count;
    int state;
};
// Without a destructor of its own, this stays readable while recordCacheFlush is destroyed and
// during later releases on the ending thread, which then find CACHE_CLOSED.
constinit thread_local RecordCache recordCache = {};

/* Slots of threads that ended. A thread ends outside the calls that use
** the pool (which a caller serialises), so its slots wait here, linked
** through their first bytes, until the next record operation of a call
** gives them back to the pool. */
std::mutex orphanLock;
// Changed under orphanLock alone; the flag after it is a hint that may be read without the lock. A
// stale reading just delays the return of the slots to a later call.
constinit pfa_file *orphanHead = nullptr;
constinit bool orphansWaiting = false;

__attribute__((noinline)) void orphansRelease()
{
    // The whole list is detached under the lock and released after it, so an ending thread does
    // not wait for the pool work.
    pfa_file *list;
    {
        std::lock_guard<std::mutex> hold(orphanLock);
        list = orphanHead;
        orphanHead = nullptr;
        __atomic_store_n(&orphansWaiting, false, __ATOMIC_RELAXED);
    }
    while (list) {
        // Read before the release, because the link lies inside the block that is about to go.
        pfa_file *next = *reinterpret_cast<pfa_file **>(list);
        rlsmem(list);
        list = next;
    }
}

// Costs one relaxed load in the usual case, which keeps taking and keeping a slot free of locks.
inline void orphansDrain()
{
    if (__builtin_expect(__atomic_load_n(&orphansWaiting, __ATOMIC_RELAXED), 0))
        orphansRelease();
}

/* Hands the thread's slots over as it ends. */
struct RecordCacheFlush {
    bool armed = false;
    ~RecordCacheFlush()
    {
        RecordCache &c = recordCache;
        // Closed before the slots leave, so cacheArm refuses whatever this thread releases
        // afterwards.
        c.state = CACHE_CLOSED;
        std::lock_guard<std::mutex> hold(orphanLock);
        // Each slot is pushed in front of the list: with A and B cached, B is linked to the old
        // head, then A to B, and A becomes the head.
        while (c.count > 0) {
            pfa_file *f = c.slots[--c.count];
            *reinterpret_cast<pfa_file **>(f) = orphanHead;
            orphanHead = f;
        }
        // Derived from the head and not simply set to true, since a thread may end with no slots
        // while the list is empty.
        __atomic_store_n(&orphansWaiting, orphanHead != nullptr, __ATOMIC_RELAXED);
    }
};
thread_local RecordCacheFlush recordCacheFlush;

inline bool cacheUsable(pool_rec *pool) { return pool && !memmgr_dbg_configured() && !pool->owner->hooks; }

inline pfa_file *cacheTake(pool_rec *pool)
{
    orphansDrain();
    RecordCache &c = recordCache;
    // Null sends the caller to the normal allocation. While the pool is not usable the cached
    // slots stay where they are. A slot that is handed out still has its old content, so the
    // caller must initialise it.
    if (c.count == 0 || !cacheUsable(pool))
        return nullptr;
    return c.slots[--c.count];
}

/* A slot of the pool itself: its header leads to its page, and the page to
** the pool. */
inline bool slotOfPool(pool_rec *pool, const pfa_file *f)
{
    // The header sits directly before the record and its index counts 8-byte units from the start
    // of the page: index 5 puts the page 40 bytes before the header. The marker is tested first,
    // as the index means nothing without it.
    const pool_slot_header *h = (const pool_slot_header *)f - 1;
    return h->marker == POOL_SLOT_USED && ((const pool_page *)((const char *)h - 8 * (size_t)h->index))->pool == pool;
}

// Runs at a thread's first kept slot, and again for releases after the thread's flush, where it
// refuses.
__attribute__((noinline)) bool cacheArm(RecordCache &c)
{
    if (c.state == CACHE_CLOSED)
        return false;
    recordCacheFlush.armed = true; /* its first use registers the destructor */
    c.state = CACHE_ARMED;
    return true;
}

inline bool cacheKeep(pool_rec *pool, pfa_file *f)
{
    orphansDrain();
    RecordCache &c = recordCache;
    // False leaves the slot with the caller, who must release it: the cache already has eight, the
    // pool is not usable, or the block is not from this pool.
    if (c.count == CACHE_SLOTS || !cacheUsable(pool) || !slotOfPool(pool, f))
        return false;
    if (__builtin_expect(c.state != CACHE_ARMED, 0) && !cacheArm(c))
        return false;
    c.slots[c.count++] = f;
    return true;
}
#endif

// Slots arrive uncleared from the pool or with old content from the cache, so a field added to the
// record must be set here as well.
void initRecord(pfa_file *f)
{
    f->magic = PFA_MAGIC;
    f->name[0] = '\0';
    // All starts and ends at 0 make every field empty, which is why clearing the first byte of the
    // name is enough.
    memset(f->spans, 0, sizeof f->spans);
    f->type = PFA_TYPE_UNDETERMINED;
    f->version = 0;
    f->flags = 0;
    f->encoding = ENC_T_UNKNOWN;
    f->location = PfaStdFilesystem;
    f->stream = nullptr;
    f->attached = nullptr;
}

void dropAttached(pfa_file *f)
{
    /* A type without the method answers -1 quietly outside trace mode: most
    ** releases need not ask. */
    unsigned type = (unsigned)f->location;
    // The mask has one bit per location type; type 3 is tested by shifting right by 3. The range
    // test must come first, since it bounds the shift. A negative type becomes a large unsigned
    // number, so the method is called for it too.
    if (type >= PFA_LOC_TYPES || (__atomic_load_n(&pfaFreeMethodTypes, __ATOMIC_ACQUIRE) >> type & 1) || tracing())
        pfaloc_call_F(f, PFAM_PfaFree);
    // Done after the location's method, which thus still finds the attachments on the record.
    if (f->attached)
        attached_data_free_all(&f->attached);
}

/* What release does before the block goes back. */
void releaseContents(pfa_file *f)
{
    // Goes before the magic is cleared, because the location's PfaFree method is called with this
    // record.
    dropAttached(f);
    f->magic = 0;
    f->flags = 0;
}

// spans holds a start and an exclusive end per field as offsets into name, so the end of the last
// field is the length of the whole text.
inline int fieldStart(const pfa_file *f, int field) { return f->spans[field][0]; }
inline int textLen(const pfa_file *f) { return f->spans[PFA_FIELD_ITER][1]; }

} // namespace

/* Replaces a field's text and moves every later field by the change. The
** caller has checked the field number and the length. */
void pfaReplaceField(pfa_file *f, int field, const char *text, int length)
{
    int start = fieldStart(f, field), old = pfaFieldLen(f, field), total = textLen(f);
    int delta = length - old;
    // Moves the tail first, or the new text would overwrite it, and with memmove, as the ranges
    // can overlap. With name, ext and iter of 4, 4 and 2 characters and no location, a new name of
    // 5 gives delta 1: the 6-byte tail moves from 4 to 5, ext becomes 5 to 9 and iter 9 to 11.
    memmove(f->name + start + length, f->name + start + old, (size_t)(total - start - old));
    // The new text must not lie in this record's own name, which the move has just shifted;
    // pfa_copy_field takes a copy for that reason.
    memcpy(f->name + start, text, (size_t)length);
    f->name[total + delta] = '\0';
    f->spans[field][1] = (int16_t)(start + length);
    for (int i = field + 1; i < PFA_FIELDS; i++) {
        f->spans[i][0] = (int16_t)(f->spans[i][0] + delta);
        f->spans[i][1] = (int16_t)(f->spans[i][1] + delta);
    }
    f->flags &= ~PFA_FL_VERSION_FOUND;
}

namespace {

/* The location part of a record (loc1 to loc3 and the location type). */
struct LocationPart {
    char text[PFA_NAME_SIZE];
    int16_t spans[3][2];
    int32_t location;
};

// Returns a full copy, so the source may be cleared or overwritten before the part is put back.
LocationPart locationOf(const pfa_file *f)
{
    LocationPart p;
    // The location fields come first in the text, so the end of loc3 is the length of the whole
    // part.
    int n = f->spans[PFA_FIELD_LOC3][1];
    memcpy(p.text, f->name, (size_t)n);
    p.text[n] = '\0';
    memcpy(p.spans, f->spans, sizeof p.spans);
    p.location = f->location;
    return p;
}

void putLocation(pfa_file *f, const LocationPart &p)
{
    int n = p.spans[2][1];
    // The extra byte is the terminator that locationOf stored.
    memcpy(f->name, p.text, (size_t)n + 1);
    memcpy(f->spans, p.spans, sizeof p.spans);
    // The remaining fields become empty at the end of the location, not at 0, so that a later edit
    // inserts behind it: after 9 characters, name, ext and iter all span 9 to 9.
    for (int i = PFA_FIELD_NAME; i < PFA_FIELDS; i++)
        f->spans[i][0] = f->spans[i][1] = (int16_t)n;
    f->location = p.location;
    f->type = PFA_TYPE_DIR;
}

void printRecord(pfa_file *f, const pfa_file *curDir, int depth)
{
    static const char *const labels[PFA_FIELDS] = {"loc1", "loc2", "loc3", "name", " ext", "iter"};
    if (!pfaValid(f))
        return;
    if (curDir && f == curDir)
        trace_printf("This file represents the Current Directory\n");
    trace_printf("The used fields of this file are:\n");
    for (int i = 0; i < PFA_FIELDS; i++) {
        char text[PFA_NAME_SIZE];
        if (pfaFieldLen(f, i) > 0 && pfa_get_field_text(f, i, text, sizeof text) == 0)
            trace_printf("      %s: %s\n", labels[i], text);
    }
    if (f->version != 0)
        trace_printf("   version:  %d\n", f->version);
    trace_printf("      type: %d\n", f->type);
    // With a substitute, the stream's handle is another record and not a stream of this one, so
    // the location's print method is not called.
    if (f->flags & PFA_FL_SUBSTITUTE)
        trace_printf("Substitute stream will be displayed below.\n");
    else if (f->stream)
        pfaloc_call_FL(f, PFAM_PfaDbgShowStream);
    const wchar16 *model = nullptr, *category = nullptr;
    int dep = 0, hintFlags = 0;
    if (pfa_get_content_hints(f, &model, &dep, &hintFlags, &category, nullptr, nullptr) == 0) {
        trace_printf(" modelname: %ws\n", model ? model : u"");
        trace_printf("  category: %ws\n", category ? category : u"");
    }
    trace_printf("End of this file.\n\n");
    // The limit ends the recursion even when records refer to each other in a ring: depth runs
    // from 0 to 64, so at most 65 records are printed.
    if ((f->flags & PFA_FL_SUBSTITUTE) && f->stream && depth < MAX_DONOR_PRINTS)
        printRecord((pfa_file *)f->stream->handle, curDir, depth + 1);
}

/* ---- the live-record register ---- */

struct LiveEntry {
    pfa_file *record;
    char name[PFA_NAME_SIZE]; /* at release */
    bool live;
};

/* Off while the counter holds -1. */
constinit int liveEntries = -1;
// Counts the entries that are live; liveEntries counts the used rows, released ones included.
constinit int liveCount = 0;
constinit LiveEntry *liveTable = nullptr;
constinit int liveCapacity = 0;

LiveEntry *findEntry(const pfa_file *f)
{
    // A linear search finds the one row of an address, since registerAllocation revives an
    // existing row and adds no second one.
    for (int i = 0; i < liveEntries; i++)
        if (liveTable[i].record == f)
            return &liveTable[i];
    return nullptr;
}

bool appendEntry(pfa_file *f)
{
    if (liveEntries == liveCapacity) {
        // The table grows to 64, 128, 256 rows and so on. The pointer and the capacity change
        // after relocmem has succeeded, not before.
        int capacity = liveCapacity ? 2 * liveCapacity : 64;
        LiveEntry *grown = (LiveEntry *)relocmem(liveTable, (size_t)capacity * sizeof(LiveEntry));
        if (!grown)
            return false;
        liveTable = grown;
        liveCapacity = capacity;
    }
    LiveEntry &e = liveTable[liveEntries++];
    e.record = f;
    e.name[0] = '\0';
    e.live = true;
    liveCount++;
    return true;
}

void registerAllocation(pfa_file *f)
{
    // A null record asks for a report: the count, then a line for each live record.
    if (!f) {
        dbg_info("pfa_mem_debug", "%d allocated pfas", liveCount);
        for (int i = 0; i < liveEntries; i++)
            if (liveTable[i].live)
                trace_printf("%d, at %p, %s\n", i, (void *)liveTable[i].record, liveTable[i].record->name);
        return;
    }
    LiveEntry *e = findEntry(f);
    if (!e) {
        appendEntry(f);
    } else if (e->live) {
        dbg_err_crash("pfa_mem_debug", "double allocation at %p", (void *)f);
    } else { /* the block of a released record, handed out again */
        e->live = true;
        liveCount++;
    }
}

void registerRelease(pfa_file *f)
{
    if (!f) {
        dbg_info("pfa_mem_debug", "total of %d pfas, %d entries", liveCount, liveEntries);
        return;
    }
    LiveEntry *e = findEntry(f);
    if (!e) {
        dbg_err_crash("pfa_mem_debug", "freeing unknown pfa at %p", (void *)f);
    } else if (!e->live) {
        dbg_err_crash("pfa_mem_debug", "freeing %s, now %s, at %p twice", e->name, f->name, (void *)f);
    } else {
        e->live = false;
        liveCount--;
        // Keeps the name as it was at release, because the block may soon hold another record; the
        // double-release message quotes both names.
        memcpy(e->name, f->name, sizeof e->name);
    }
}

} // namespace

// Null until the first allocation has run the set-up.
thrMutex *pfa_dir_cache_mutex(void) { return __atomic_load_n(&dirCacheMutex, __ATOMIC_ACQUIRE); }

extern "C" {

int pfa_alloc_vyr_file(pfa_file **out)
try {
    if (!out)
        return PFA_E_NOT_VALID;
    *out = nullptr;
    pool_rec *pool = __atomic_load_n(&recordPool, __ATOMIC_ACQUIRE);
    // Tried before the set-up test: a cached slot comes from an earlier record of the pool, so the
    // set-up has been entered already.
    pfa_file *f = cacheTake(pool);
    if (!f) {
        // The second condition covers memory debugging that was configured at set-up and is off
        // now: the pool is still missing and gets made here.
        if (__builtin_expect(__atomic_load_n(&setupState, __ATOMIC_ACQUIRE) != SETUP_DONE, 0) ||
            (!get_dbg_memory_config() && !pool)) {
            setUpLayer();
            pool = __atomic_load_n(&recordPool, __ATOMIC_ACQUIRE);
        }
        // Under memory debugging each record is a heap block of its own, even when a pool exists.
        if (get_dbg_memory_config())
            pool = nullptr;
        f = pool ? (pfa_file *)pool_getmem_static(pool, 1) : (pfa_file *)getmem_null(sizeof(pfa_file));
        if (!f)
            return PFA_E_NO_SPACE;
    }
    initRecord(f);
    if (__builtin_expect(tracing(), 0)) {
        trace_printf("Created new pfa at: %p\n", (void *)f);
        pfa_mem_debug(f, 1);
    }
    *out = f;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_recycle_vyr_file(pfa_file **record)
try {
    if (!record)
        return PFA_E_NOT_VALID;
    if (!*record)
        return pfa_alloc_vyr_file(record);
    // An invalid record is initialised without a release, as its attachment pointer cannot be
    // relied on. In both cases the caller keeps the same block.
    if (pfaValid(*record))
        releaseContents(*record);
    initRecord(*record);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_free_vyr_file(pfa_file **record)
try {
    if (!record || !*record) {
        if (tracing())
            trace_printf("Not freeing NULL pfa\n");
        return PFA_E_NOT_VALID;
    }
    pfa_file *f = *record;
    if (!pfaValid(f)) {
        dbg_err_crash("pfa_free_vyr_file", "Not freeing invalid pfa at: %p\n", (void *)f);
        return PFA_E_NOT_VALID;
    }
    // The record stays with the caller in this case; pfa_dispose is the call that closes first and
    // then frees.
    if (f->flags & PFA_FL_OPEN) {
        dbg_err_crash("pfa_free_vyr_file", "Attempting to free open file");
        return PFA_E_NOT_ALLOWED;
    }
    if (f == pfa_cur_dir_record()) {
        dbg_err_crash("pfa_free_vyr_file", "Attempting to free Cur_Dir structure");
        return PFA_E_INVALID_INPUT;
    }
    if (f->flags & PFA_FL_SUBSTITUTE)
        dbg_err_crash("pfa_free_vyr_file", "Has substitute stream");
    if (tracing()) {
        trace_printf("Freeing pfa at: %p\n", (void *)f);
        pfa_mem_debug(f, 0);
    }
    releaseContents(f);
    // If the cache refuses the slot, it goes to rlsmem. Either way the caller's pointer is
    // cleared, so releasing through it again meets the null check.
    if (!cacheKeep(__atomic_load_n(&recordPool, __ATOMIC_ACQUIRE), f))
        rlsmem(f);
    *record = nullptr;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_dispose(pfa_file **record)
try {
    // Nothing to dispose of counts as success here, whereas pfa_free_vyr_file returns an error for
    // null.
    if (!record || !*record)
        return PFA_E_NO_ERROR;
    if (!pfaValid(*record)) {
        dbg_err_crash("pfa_dispose", "Not freeing invalid pfa at: %p\n", (void *)*record);
        return PFA_E_NOT_VALID;
    }
    if ((*record)->flags & PFA_FL_OPEN) {
        // When closing fails, the record is not freed and the caller still holds it.
        if (int r = pfa_close(*record)) {
            dbg_err_crash("pfa_dispose", "Error closing file %d", r);
            return r;
        }
    }
    return pfa_free_vyr_file(record);
}
QMO_C_CATCH(pfaConv)

int pfa_copy_pfa(pfa_file *source, pfa_file *target)
try {
    if (!pfaValid(source) || !pfaValid(target))
        return PFA_E_NOT_VALID;
    if (source == target) /* releasing the target would lose the source */
        return PFA_E_NO_ERROR;
    // Must precede the copy, which overwrites the target's attachment pointer and would lose what
    // it leads to.
    releaseContents(target);
    memcpy(target, source, sizeof *target);
    // These flags describe the source's stream and directory handle, which the target does not
    // get.
    target->flags &= ~(PFA_FL_OPEN | PFA_FL_DIR_BORROWED | PFA_FL_DIR_LENT | PFA_FL_SUBSTITUTE);
    target->stream = nullptr;
    // Cleared before the attachments are copied; otherwise both records would hold the same list
    // and each would free it.
    target->attached = nullptr;
    attached_data_copy(&source->attached, &target->attached, target);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

pfa_file *pfa_duplicate(pfa_file *record)
try {
    pfa_file *copy = nullptr;
    if (!pfaValid(record) || pfa_alloc_vyr_file(&copy) != PFA_E_NO_ERROR)
        return nullptr;
    // Freeing through the address also sets copy to null, so a failed copy returns null.
    if (pfa_copy_pfa(record, copy) != PFA_E_NO_ERROR)
        pfa_free_vyr_file(&copy);
    return copy;
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_dup_dir(pfa_file *record)
try {
    pfa_file *dir = nullptr;
    if (!pfaValid(record) || pfa_alloc_vyr_file(&dir) != PFA_E_NO_ERROR)
        return nullptr;
    // Just the location goes over: the new record has empty name, ext and iter fields, no flags
    // and no attachments.
    putLocation(dir, locationOf(record));
    return dir;
}
QMO_C_CATCH(qmoNullConv)

int pfa_set_dir(pfa_file *source, pfa_file *target)
try {
    if (!pfaValid(source) || !pfaValid(target))
        return PFA_E_INVALID_INPUT;
    if (target->flags & PFA_FL_OPEN) /* recycling it would lose its stream */
        return PFA_E_NOT_ALLOWED;
    LocationPart part = locationOf(source); /* source may be the target */
    // The target is valid at this point, so recycling resets it in place, and the caller's pointer
    // stays good.
    pfa_recycle_vyr_file(&target);
    putLocation(target, part);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_is_valid(const pfa_file *record)
try {
    return pfaValid(record) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_is_open(const pfa_file *record)
try {
    return pfaValid(record) && (record->flags & PFA_FL_OPEN) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_is_dir(const pfa_file *record)
try {
    return pfaValid(record) && record->type == PFA_TYPE_DIR ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_get_version(const pfa_file *record)
try {
    if (__builtin_expect(tracing(), 0))
        trace_printf("Getting the object version\n");
    // -1 marks an invalid record; 0 is the version of a fresh one.
    return pfaValid(record) ? record->version : -1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_get_string_version(const pfa_file *record, char *out)
try {
    if (!pfaValid(record) || !out)
        return PFA_E_INVALID_INPUT;
    if (pfaFieldLen(record, PFA_FIELD_ITER) <= 0) {
        out[0] = '\0';
        return PFA_E_NOT_FOUND;
    }
    // The caller's buffer must hold PFA_NAME_SIZE bytes.
    return pfa_get_field_text(record, PFA_FIELD_ITER, out, PFA_NAME_SIZE);
}
QMO_C_CATCH(pfaConv)

uint32_t pfa_get_flags(const pfa_file *record, uint32_t mask)
try {
    return pfaValid(record) ? record->flags & mask : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_set_flag(pfa_file *record, uint32_t bit, int on)
try {
    if (!pfaValid(record))
        return 0;
    // With several bits in the argument, this is 1 if at least one was set. An invalid record also
    // gives 0, so 0 does not prove that a change was made.
    int previous = (record->flags & bit) ? 1 : 0;
    if (on)
        record->flags |= bit;
    else
        record->flags &= ~bit;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int pfa_is_instance_name(const pfa_file *record)
try {
    return pfa_get_flags(record, PFA_FL_INSTANCE) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_set_instance_name(pfa_file *record, int on)
try {
    return pfa_set_flag(record, PFA_FL_INSTANCE, on);
}
QMO_C_CATCH(qmoNullConv)

int pfa_get_mark(const pfa_file *record)
try {
    return pfa_get_flags(record, PFA_FL_MARK) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_set_mark(pfa_file *record, int on)
try {
    return pfa_set_flag(record, PFA_FL_MARK, on);
}
QMO_C_CATCH(qmoNullConv)

void **pfa_attached_slot(pfa_file *record, int kind, int create)
try {
    return pfaValid(record) ? attached_data_slot(&record->attached, kind, create) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

int pfa_set_remote_mounted(pfa_file *record, int on)
try {
    if (!pfaValid(record))
        return 0;
    pfa_set_flag(record, PFA_FL_REMOTE, on);
    // Set for on and off alike, so that "not remote" can be told from "not determined yet".
    record->flags |= PFA_FL_REMOTE_CACHED;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_remote_mounted_bit(const pfa_file *record)
try {
    return pfa_get_flags(record, PFA_FL_REMOTE) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_field_len(const pfa_file *record, int field)
try {
    return pfaValid(record) && field >= 0 && field < PFA_FIELDS ? pfaFieldLen(record, field) : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_field_present(const pfa_file *record, int field)
try {
    return pfa_field_len(record, field) > 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_put_field(pfa_file *record, int field, const char *text)
try {
    if (!text)
        return PFA_E_INVALID_INPUT;
    size_t n = strlen(text);
    // A text that is too long is passed with a fixed length over the limit, so the cast to int
    // cannot wrap and the length check refuses it.
    return pfa_put_field_len(record, field, text, n > PFA_NAME_MAX ? PFA_NAME_SIZE : (int)n, 1);
}
QMO_C_CATCH(pfaConv)

int pfa_put_field_len(pfa_file *record, int field, const char *text, int length, int drop)
try {
    if (!pfaValid(record) || !text || field < 0 || field >= PFA_FIELDS || length < 0)
        return PFA_E_INVALID_INPUT;
    // The given length is an upper bound: a terminator inside it ends the text earlier.
    length = (int)strnlen(text, (size_t)length);
    int old = pfaFieldLen(record, field);
    // Replacing nothing with nothing returns early, so the attachments and the version flag
    // survive.
    if (length == 0 && old == 0)
        return PFA_E_NO_ERROR;
    /* Checked before anything goes, so a refusal changes nothing. */
    if (textLen(record) - old + length > PFA_NAME_MAX)
        return PFA_E_INVALID_INPUT;
    if (drop && record->attached) {
        /* The text may lie in an attachment about to go. */
        char copy[PFA_NAME_SIZE];
        // Fits, because the check above bounds the whole new name, and so this text, by
        // PFA_NAME_MAX.
        memcpy(copy, text, (size_t)length);
        dropAttached(record);
        pfaReplaceField(record, field, copy, length);
    } else {
        pfaReplaceField(record, field, text, length);
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_get_field_text(const pfa_file *record, int field, char *buffer, int size)
try {
    if (!buffer || !pfaValid(record))
        return PFA_E_NOT_VALID;
    int n = field >= 0 && field < PFA_FIELDS ? pfaFieldLen(record, field) : 0;
    // A text is not cut to fit: a field of 5 characters needs a size of 6, and a smaller buffer
    // gets an empty string and an error. A field number out of range counts as empty text and
    // succeeds.
    if (size < 1 || n + 1 > size) {
        if (size >= 1)
            buffer[0] = '\0';
        return PFA_E_ERROR;
    }
    // Offset 0 is used for an empty text so that spans is not read with a field number out of
    // range.
    memcpy(buffer, record->name + (n ? fieldStart(record, field) : 0), (size_t)n);
    buffer[n] = '\0';
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_copy_field(const pfa_file *source, pfa_file *target, int field)
try {
    if (!pfaValid(source) || !pfaValid(target))
        return PFA_E_NOT_VALID;
    if (field < 0 || field >= PFA_FIELDS)
        return PFA_E_INVALID_INPUT;
    char text[PFA_NAME_SIZE]; /* the source may be the target */
    int n = pfaFieldLen(source, field);
    memcpy(text, source->name + fieldStart(source, field), (size_t)n);
    return pfa_put_field_len(target, field, text, n, 1);
}
QMO_C_CATCH(pfaConv)

void pfa_debug_print(pfa_file *record, const pfa_file *cur_dir)
try {
    printRecord(record, cur_dir, 0);
}
QMO_C_CATCH_VOID(qmoNullConv)

void pfa_mem_debug(pfa_file *record, int allocating)
try {
    // A quick test without the lock for the usual case. It is repeated under the lock, as the
    // register may be switched off in between.
    if (__atomic_load_n(&liveEntries, __ATOMIC_ACQUIRE) == -1)
        return;
    thrMutexGuard lock(setupLock());
    if (liveEntries == -1)
        return;
    if (allocating)
        registerAllocation(record);
    else
        registerRelease(record);
}
QMO_C_CATCH_VOID(qmoNullConv)

void pfa_mem_debug_switch(int on)
try {
    thrMutexGuard lock(setupLock());
    // Switching on twice keeps the table. Records allocated before the switch are not in it, so
    // their release is reported as unknown.
    if (on && liveEntries == -1) {
        liveEntries = 0;
        liveCount = 0;
    } else if (!on) {
        rlsmem(liveTable);
        liveTable = nullptr;
        liveCapacity = 0;
        liveCount = 0;
        // -1 goes in last, after the table has been released, and turns the register off for
        // pfa_mem_debug.
        __atomic_store_n(&liveEntries, -1, __ATOMIC_RELEASE);
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

const char *pfa_status_name(int code)
try {
    // The code is the index, so the order is fixed: 8 gives "PFA_E_NOT_ALLOWED". The 20 names
    // cover 0 to 19, and a negative or larger code gets the unknown-error text.
    static const char *const names[] = {
        "PFA_E_NO_ERROR",    "PFA_E_ERROR",         "PFA_E_NOT_FOUND", "PFA_E_CANT_OPEN",     "PFA_E_INVALID_NAME",
        "PFA_E_QUIT",        "PFA_E_NO_SPACE",      "PFA_E_NO_ACCESS", "PFA_E_NOT_ALLOWED",   "PFA_E_INVALID_INPUT",
        "PFA_E_INACTIVE",    "PFA_E_NOT_VALID",     "PFA_E_EXIST",     "PFA_E_CANT_WRITE",    "PFA_E_ROOT_DIR",
        "PFA_E_NET_TROUBLE", "PFA_E_OUT_OF_MEMORY", "PFA_E_ABORTED",   "PFA_E_TOO_MANY_OPEN", "PFA_E_NOT_CACHABLE"};
    /* 20 and 21 have no name of their own. */
    return code >= 0 && code < (int)(sizeof names / sizeof names[0]) ? names[code] : "PFA_UNKNOWN_ERROR";
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
