/*
 * Keeps a table of slots describing the blocks a memory manager has handed out, and turns it into
 * consistency checks and leak files. The manager calls the op adapters, which cast its hook
 * pointer back to the record and pass on to the debugmem functions. An allocation takes a slot
 * from the free list or the end of the table, ties it to an owner and lets the registered trackers
 * note data; a release puts the slot back on the list. The reports gather live slots through
 * collectLive and sort them. Trackers and filters are process-wide, while slots and owners belong
 * to one record.
 */
#include "coretools/vyrdebugmem.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrbtree.h"
#include "platform/platsync.h"

namespace {

// Owner given to blocks that arrive without a label. They get slots and are checked like others,
// but collectLive drops them by this name, so they stay out of both reports.
const char kLayerOwner[] = "~memmgr";
const char kDefaultOwner[] = "-";
const int kBusyLimit = 10;

// Callbacks of one registered application. Each may be null, since the callers test before
// calling. The entry's index in trackers is also the index of its value in a slot's data array.
struct app_tracker {
    debugmem_snapshot_fn snapshot;
    debugmem_release_fn release;
    debugmem_print_fn print;
    debugmem_compare_fn compare;
    memmgr_rec *mgr;
};

app_tracker trackers[DEBUGMEM_TRACKERS];
int trackerCount = 0;
// -1 lets every manager pass; any other value must equal the record's number.
int filterManager = -1;
/* Made at first use, so loading runs no initialiser. */
std::string &filterName()
{
    static std::string name;
    return name;
}

/* Set while a record is made, so that what the making allocates is not tracked. */
memmgr_hooks placeholder = {};

bool isRecord(const memmgr_hooks *h) { return h && h != &placeholder && h->allocation; }

/* ---- the adapters the manager calls ---- */

void opRegistered(memmgr_rec *mgr, int index, int) { debugmem_init(mgr, index); }
uint32_t opAlloc(memmgr_rec *mgr, memmgr_hooks *h, void *user, const char *label)
{
    return debugmem_alloc(mgr, (debugmem_rec *)h, user, label);
}
void opRealloc(memmgr_rec *mgr, memmgr_hooks *h, uint32_t *tracking, void *user, const char *label)
{
    debugmem_realloc(mgr, (debugmem_rec *)h, tracking, user, label);
}
void opRelease(memmgr_rec *mgr, memmgr_hooks *h, uint32_t tracking)
{
    debugmem_release(mgr, (debugmem_rec *)h, tracking);
}
void opCheck(memmgr_rec *mgr, memmgr_hooks *h) { debugmem_check(mgr, (debugmem_rec *)h); }
void opInternal(memmgr_rec *mgr, memmgr_hooks *h, int before) { debugmem_pause(mgr, (debugmem_rec *)h, before); }
void opDescribe(memmgr_rec *mgr, memmgr_hooks *h, uint32_t tracking, char *text)
{
    debugmem_owner_name(mgr, (debugmem_rec *)h, tracking, text);
}
void opThread(memmgr_rec *mgr, memmgr_hooks *h, DWORD) { debugmem_zone_thread(mgr, (debugmem_rec *)h); }

// Orders by name, then by thread, so the same name used on two threads makes two owners with
// separate request numbers. The owner tree and both reports depend on this one order.
int compareOwners(const void *a, const void *b)
{
    const debugmem_owner *x = (const debugmem_owner *)a, *y = (const debugmem_owner *)b;
    int c = strcmp(x->name, y->name);
    if (c)
        return c;
    return x->thread < y->thread ? -1 : x->thread > y->thread ? 1 : 0;
}

// Returns the owner for the name and thread, adding it with request number 0 if it is new. With
// copyName false the record keeps the caller's pointer, so that string must stay valid as long as
// the record does; names read into a local buffer need copyName true.
debugmem_owner *findOwner(debugmem_rec *rec, const char *name, DWORD thread, bool copyName)
{
    debugmem_owner key = {name, thread, 0, nullptr};
    if (btree_node *n = btree_find(rec->owners, &key, compareOwners))
        return (debugmem_owner *)n->data;
    debugmem_owner *o = (debugmem_owner *)zone_getmem(rec->zone, sizeof(debugmem_owner));
    o->name = name;
    if (copyName) {
        char *copy = (char *)zone_getmem(rec->zone, strlen(name) + 1);
        strcpy(copy, name);
        o->name = copy;
    }
    o->thread = thread;
    o->requests = 0;
    o->leaks = nullptr;
    rb_insert(rec->owners, o, compareOwners);
    return o;
}

/* Known leaks: "owner thread request size" lines. A name longer than the
** buffer is a damaged file: that line is skipped. */
void readKnownLeaks(debugmem_rec *rec)
{
    char file[64];
    snprintf(file, sizeof file, "memmgr%d.dat", rec->number);
    FILE *f = fopen(file, "r");
    if (!f)
        return;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        char name[DEBUGMEM_OWNER_NAME];
        unsigned thread;
        int request, size;
        char extra;
        // No newline before the end of the file means the line did not fit the buffer. The rest is
        // drained up to the newline, or the next fgets would take the tail for a line of its own.
        if (!strchr(line, '\n') && !feof(f)) {
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        // Exactly four conversions are wanted: fewer means a missing field, and five means that
        // extra caught text after the size. The width 259 leaves room for the terminator in the
        // 260-byte name.
        if (sscanf(line, "%259s %u %d %d %c", name, &thread, &request, &size, &extra) != 4)
            continue;
        debugmem_owner *o = findOwner(rec, name, (DWORD)thread, true);
        debugmem_leak *leak = (debugmem_leak *)zone_getmem(rec->zone, sizeof(debugmem_leak));
        leak->request = request;
        leak->size = size;
        // Prepending reverses the file's order. writeUnreleased lists an owner's requests from
        // high to low, say 9, 4, 2, so the list here runs 2, 4, 9 and its head is the first one
        // the new run will reach.
        leak->next = o->leaks;
        o->leaks = leak;
        rec->known_leaks = 1;
    }
    fclose(f);
}

// Looks only at the head of the owner's list, which works because request numbers count up and the
// list is ascending. A match is announced and taken off, so that the next listed number becomes
// the head.
void checkKnownLeak(debugmem_slot *slot)
{
    debugmem_owner *o = slot->owner;
    debugmem_leak *head = o ? o->leaks : nullptr;
    if (!head || head->request != slot->request)
        return;
    // A different size means this run does not allocate as the listed one did. It is only
    // reported; the entry is still announced and used up.
    if ((uint32_t)head->size != slot->size)
        memmgr_info_msg("debugmem_check_for_known_leak",
                        "Problem reproducing results: %s request id %d size doesn't match", o->name, slot->request);
    char text[DEBUGMEM_OWNER_NAME + 16];
    snprintf(text, sizeof text, "(owner: %s)", o->name);
    debug_memory_not_released(slot->size, slot->block, text);
    o->leaks = head->next;
}

// Both conditions must hold, and an empty name matches any owner. The filters decide only whether
// the trackers take a snapshot; the block gets its slot either way.
bool passesFilters(const debugmem_rec *rec, const debugmem_owner *o)
{
    return (filterManager == -1 || filterManager == rec->number) && (filterName().empty() || filterName() == o->name);
}

// The tree, the chunk list and the attached data are reached through fields of the record, so they
// must go before the zone does.
void freeRecord(debugmem_rec *rec)
{
    btree_free(&rec->owners);
    xar_free(&rec->chunks);
    attached_data_free_all(&rec->attached);
    free_zone(rec->zone); /* the record lives in it */
}

/* Every live slot of every manager with a record, except the memory layer's own. */
struct live_slot {
    const debugmem_rec *rec;
    const debugmem_slot *slot;
};

void collectLive(memmgr_rec *mgr, int, void *data)
{
    debugmem_rec *rec = debugmem_record_of(mgr);
    if (!rec)
        return;
    auto *out = (std::vector<live_slot> *)data;
    for (uint32_t id = 1; id < rec->slot_count; id++) {
        // The quotient picks the chunk and the remainder the slot in it: id 20000 is slot 3616 of
        // chunk 1. Free and replaced slots have a null block and are passed over.
        const debugmem_slot *s = &rec->chunks[id / DEBUGMEM_SLOTS_PER_CHUNK][id % DEBUGMEM_SLOTS_PER_CHUNK];
        if (s->block && s->owner && strcmp(s->owner->name, kLayerOwner) != 0)
            out->push_back({rec, s});
    }
}

void writeUnreleased(memmgr_rec *mgr, int, void *)
{
    debugmem_rec *rec = debugmem_record_of(mgr);
    if (!rec)
        return;
    std::vector<live_slot> live;
    collectLive(mgr, 0, &live);
    // Groups by owner, with the highest request first. readKnownLeaks relies on this descending
    // order, because it builds its lists by prepending.
    std::sort(live.begin(), live.end(), [](const live_slot &a, const live_slot &b) {
        int c = compareOwners(a.slot->owner, b.slot->owner);
        return c ? c < 0 : a.slot->request > b.slot->request;
    });
    char file[64];
    snprintf(file, sizeof file, "memmgr%d.dat", rec->number);
    FILE *f = fopen(file, "w");
    if (!f)
        return;
    for (size_t i = 0; i < live.size(); i++) {
        const debugmem_slot *s = live[i].slot;
        // Sorting puts equal owner and request pairs side by side, so comparing with the previous
        // entry is enough to find them. The owner pointers can be compared directly, as findOwner
        // keeps one object per name and thread.
        if (i && s->owner == live[i - 1].slot->owner && s->request == live[i - 1].slot->request) {
            memmgr_report("debugmem_write_unreleased", "request id %d of %s tracked twice", s->request, s->owner->name);
            continue;
        }
        fprintf(f, "%s %d %d %d\n", s->owner->name, (int)s->owner->thread, s->request, (int)s->size);
    }
    fclose(f);
}

// Only a tracking record changes; a carrier stays a carrier. The slots remain, so releases are
// still followed and the reports can still be written after the stop.
void stopRecord(memmgr_rec *mgr, int, void *)
{
    if (debugmem_record_of(mgr) && debugmem_record_of(mgr)->state == DEBUGMEM_STATE_TRACKING)
        debugmem_record_of(mgr)->state = DEBUGMEM_STATE_STOPPED;
}

void discardRecord(memmgr_rec *mgr, int, void *)
{
    memmgr_hooks **slot = nullptr;
    debugmem_rec *rec = debugmem_record_of(mgr);
    if (!rec || !memmgr_debug_info(mgr, &slot) || !slot)
        return;
    *slot = nullptr;
    // The manager's debug slot is already null here, so memory given back while the record is torn
    // down no longer leads into it.
    freeRecord(rec);
}

bool copyFile(const char *from, const char *to)
{
    FILE *in = fopen(from, "rb");
    if (!in)
        return false;
    FILE *out = fopen(to, "wb");
    bool ok = out != nullptr;
    char buf[4096];
    size_t n;
    while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0)
        ok = fwrite(buf, 1, n, out) == n;
    // Closing flushes buffered data, so a write error may show only here and also makes the copy
    // fail.
    if (out && fclose(out) != 0)
        ok = false;
    fclose(in);
    return ok;
}

} // namespace

extern "C" {

// Checks the allocation entry against opAlloc before the cast, so a foreign hook table or the
// placeholder gives null instead of being read as a record.
debugmem_rec *debugmem_record_of(memmgr_rec *mgr)
{
    memmgr_hooks *h = mgr ? mgr->hooks : nullptr;
    return isRecord(h) && h->allocation == opAlloc ? (debugmem_rec *)h : nullptr;
}

// Builds the manager's record in a zone of that same manager. A negative number skips the
// known-leaks file, which is how debugmem_attached_slot makes a record that only carries data.
void debugmem_init(memmgr_rec *mgr, int number)
{
    memmgr_hooks **slot = nullptr;
    if (!memmgr_debug_info(mgr, &slot) || !slot)
        return;
    // A second call only moves the record to the current thread; its slots, owners and state stay
    // as they are.
    if (debugmem_rec *rec = debugmem_record_of(mgr)) {
        rec->thread = GetCurrentThreadId();
        return;
    }
    *slot = &placeholder;
    zone_rec *zone = alloc_zone(mgr, 0, 4 | (memmgr_uses_mutex(mgr) ? 0 : 1));
    debugmem_rec *rec = zone ? (debugmem_rec *)zone_getmem(zone, sizeof(debugmem_rec)) : nullptr;
    // A failed build takes the placeholder out again, which leaves the manager without a record.
    if (!rec) {
        *slot = nullptr;
        return;
    }
    memset(rec, 0, sizeof *rec);
    rec->ops = {opRegistered, opAlloc, opRealloc, opRelease, opCheck, opInternal, opDescribe, opThread};
    rec->zone = zone;
    rec->number = number;
    rec->thread = GetCurrentThreadId();
    rec->owners = btree_alloc(16, 4096, sizeof(rb_node), mgr);
    rec->default_owner = findOwner(rec, kDefaultOwner, rec->thread, false);
    debugmem_slot_access(mgr, rec, 0, 1); /* slot 0 is reserved: ids start at 1 */
    if (number >= 0)
        readKnownLeaks(rec);
    // Comes last, together with the debug slot: until that points to the record,
    // debugmem_record_of returns null and no half-built record can be used.
    rec->state = DEBUGMEM_STATE_TRACKING;
    *slot = &rec->ops;
}

// Ids below slot_count exist already. An id equal to slot_count is the next new slot and needs
// create; anything higher is refused, so the table grows one slot at a time without gaps.
debugmem_slot *debugmem_slot_access(memmgr_rec *, debugmem_rec *rec, uint32_t id, int create)
{
    const char *me = "debugmem_slot_access";
    if (!rec)
        return nullptr;
    if (id > rec->slot_count) {
        memmgr_report(me, "tried to access slot %u before adding slot %u", id, rec->slot_count);
        return nullptr;
    }
    if (id == rec->slot_count) {
        if (!create) {
            memmgr_report(me, "unintentionally tried to access next slot");
            return nullptr;
        }
        // A new chunk is due when the id is a multiple of the chunk size: id 0 makes chunk 0 and
        // id 16384 makes chunk 1. Existing chunks do not move, so slot pointers stay valid while
        // the table grows.
        if (id % DEBUGMEM_SLOTS_PER_CHUNK == 0) {
            void *chunk = zone_getmem(rec->zone, sizeof(debugmem_slot) * DEBUGMEM_SLOTS_PER_CHUNK);
            if (!chunk)
                return nullptr;
            memset(chunk, 0, sizeof(debugmem_slot) * DEBUGMEM_SLOTS_PER_CHUNK);
            xar_alloc_or_append(&rec->chunks, 1, sizeof chunk, 16, &chunk);
        }
        rec->slot_count++;
    }
    return &rec->chunks[id / DEBUGMEM_SLOTS_PER_CHUNK][id % DEBUGMEM_SLOTS_PER_CHUNK];
}

// A nonzero flag raises the busy counter and zero lowers it, so calls may nest but must pair up.
// One lowering too many ends in memmgr_fatal_error, while a count above kBusyLimit only gives a
// message.
void debugmem_pause(memmgr_rec *, debugmem_rec *rec, int flag)
{
    const char *me = "debugmem_pause";
    if (!rec)
        return;
    if (flag) {
        if (__atomic_load_n(&rec->busy, __ATOMIC_ACQUIRE) > kBusyLimit)
            memmgr_info_msg(me, "fishy busy counter");
        __atomic_add_fetch(&rec->busy, 1, __ATOMIC_ACQ_REL);
    } else if (__atomic_load_n(&rec->busy, __ATOMIC_ACQUIRE) > 0) {
        __atomic_sub_fetch(&rec->busy, 1, __ATOMIC_ACQ_REL);
    } else {
        memmgr_info_msg(me, "busy counter going negative?");
        memmgr_fatal_error();
    }
}

// Returns the slot id the manager keeps for the block, or 0 for an untracked one, which a later
// release ignores.
uint32_t debugmem_alloc(memmgr_rec *mgr, debugmem_rec *rec, void *block, const char *owner)
{
    if (!rec)
        return 0;
    if (!owner)
        owner = kLayerOwner;
    // The tracker's own allocations from this manager come back here while busy is raised.
    // Returning 0 stops them from being tracked and from recursing.
    if (__atomic_load_n(&rec->busy, __ATOMIC_ACQUIRE) || rec->state != DEBUGMEM_STATE_TRACKING)
        return 0;
    debugmem_pause(mgr, rec, 1);
    uint32_t id = rec->free_head;
    debugmem_slot *slot = nullptr;
    // The next free id is stored in the slot's request field, so it must be read before the slot
    // is cleared below.
    if (id) {
        slot = debugmem_slot_access(mgr, rec, id, 0);
        if (slot)
            rec->free_head = (uint32_t)slot->request;
    } else {
        id = rec->slot_count;
        slot = debugmem_slot_access(mgr, rec, id, 1);
    }
    if (!slot) {
        memmgr_report("debugmem_alloc", "failed to reserve slot");
        debugmem_pause(mgr, rec, 0);
        return 0;
    }
    DWORD self = GetCurrentThreadId();
    // Shortcut past the tree search for the default name on the record's own thread.
    debugmem_owner *o = strcmp(owner, kDefaultOwner) == 0 && self == rec->thread ? rec->default_owner
                                                                                 : findOwner(rec, owner, self, false);
    memset(slot, 0, sizeof *slot);
    slot->owner = o;
    // Numbers count per owner, not per manager. A block can therefore get the same number in
    // another run even if other owners allocate differently.
    slot->request = o->requests++;
    slot->block = block;
    slot->size = (uint32_t)getmem_area_size(block);
    if (passesFilters(rec, o))
        for (int i = 0; i < trackerCount; i++)
            if (trackers[i].snapshot)
                trackers[i].snapshot(&slot->data[i], trackers[i].mgr, block, mgr);
    debugmem_pause(mgr, rec, 0);
    checkKnownLeak(slot);
    return id;
}

// Gives the new block a slot of its own and links the old slot behind it. The new slot keeps the
// old owner's name, though it is looked up with the calling thread. Clearing the old block pointer
// keeps the memory from being counted twice.
void debugmem_realloc(memmgr_rec *mgr, debugmem_rec *rec, uint32_t *slot_id, void *block, const char *owner)
{
    if (!rec || !slot_id)
        return;
    uint32_t old = *slot_id;
    debugmem_slot *oldSlot = old && old < rec->slot_count ? debugmem_slot_access(mgr, rec, old, 0) : nullptr;
    if (oldSlot && oldSlot->owner)
        owner = oldSlot->owner->name;
    uint32_t fresh = debugmem_alloc(mgr, rec, block, owner);
    *slot_id = fresh;
    if (oldSlot) {
        oldSlot->block = nullptr;
        if (debugmem_slot *s = fresh ? debugmem_slot_access(mgr, rec, fresh, 0) : nullptr)
            s->linked = old;
    }
}

// Frees the slot and the slots it was reallocated from. If slot 9 links to 5 and the free list is
// empty, 5 is freed first and then 9, so the list runs 9, 5 and the next allocation takes 9.
uint32_t debugmem_release_slot(memmgr_rec *mgr, debugmem_rec *rec, uint32_t id, int recursive)
{
    if (!rec || !id || id >= rec->slot_count)
        return 0;
    debugmem_slot *slot = debugmem_slot_access(mgr, rec, id, 0);
    if (!slot)
        return 0;
    // Linked slots lost their block pointer in debugmem_realloc, so a null block is an error only
    // for the slot the caller named.
    if (!slot->block && !recursive) {
        memmgr_report("debugmem_release_slot", "slot id %u not valid?", id);
        return 0;
    }
    if (slot->linked && slot->linked != id)
        debugmem_release_slot(mgr, rec, slot->linked, 1);
    // The release functions get 0 where no snapshot was taken, as for a block the filters kept
    // out, and must accept it.
    for (int i = 0; i < trackerCount; i++)
        if (trackers[i].release)
            trackers[i].release(slot->data[i]);
    memset(slot, 0, sizeof *slot);
    slot->request = (int32_t)rec->free_head;
    rec->free_head = id;
    return id;
}

void debugmem_release(memmgr_rec *mgr, debugmem_rec *rec, uint32_t id) { debugmem_release_slot(mgr, rec, id, 0); }

// Compares each live slot with what the memory layer says of its block: the manager must match and
// so must the size. The walk goes on after a mismatch, so one call reports all of them. Busy stays
// raised throughout, which keeps allocations made by the walk untracked.
int debugmem_check(memmgr_rec *mgr, debugmem_rec *rec)
{
    const char *me = "debugmem_check";
    if (!rec)
        return 0;
    debugmem_pause(mgr, rec, 1);
    bool failed = false;
    uint32_t areas = 0;
    uint64_t bytes = 0;
    for (uint32_t id = 1; id < rec->slot_count; id++) {
        debugmem_slot *slot = debugmem_slot_access(mgr, rec, id, 0);
        if (!slot) {
            failed = true;
            memmgr_report(me, "failed to find slot %u", id);
            continue;
        }
        if (!slot->block)
            continue;
        if (getmem_area_find_memmgr(slot->block) == mgr && getmem_area_size(slot->block) == slot->size) {
            bytes += slot->size;
            areas++;
        } else {
            failed = true;
            memmgr_report(me, "slot %u corrupted?", id);
        }
    }
    debugmem_pause(mgr, rec, 0);
    if (!failed) {
        memmgr_info_msg(me, " The chain of %u areas checks OK. ", areas);
        memmgr_info_msg(me, " Application size of tracked memory: %u ", (unsigned)bytes);
    }
    return failed ? 0 : 1;
}

// The buffer must hold at least 256 bytes; longer names are cut. It is left empty for an id that
// has no owner.
void debugmem_owner_name(memmgr_rec *mgr, debugmem_rec *rec, uint32_t id, char *buffer)
{
    if (!buffer)
        return;
    buffer[0] = 0;
    debugmem_slot *slot = rec && id && id < rec->slot_count ? debugmem_slot_access(mgr, rec, id, 0) : nullptr;
    if (slot && slot->owner)
        snprintf(buffer, 256, "%s", slot->owner->name);
}

void debugmem_zone_thread(memmgr_rec *, debugmem_rec *rec)
{
    if (rec && rec->zone)
        zone_update_thread(rec->zone);
}

void debugmem_start(void)
try {
    if (memmgr_style() == 2)
        debugmem_init(shared_memmgr(), 0);
}
QMO_C_CATCH_VOID(qmoNullConv)

void debugmem_stop(void)
try {
    if (memmgr_style() == 2)
        memmgr_visit_all(stopRecord, nullptr, 0);
}
QMO_C_CATCH_VOID(qmoNullConv)

void debugmem_discard(void)
try {
    if (memmgr_style() == 2)
        memmgr_visit_all(discardRecord, nullptr, 1);
}
QMO_C_CATCH_VOID(qmoNullConv)

void debugmem_start_if_style2(void)
try {
    debugmem_start();
}
QMO_C_CATCH_VOID(qmoNullConv)

void debugmem_stop_if_style2(void)
try {
    debugmem_stop();
}
QMO_C_CATCH_VOID(qmoNullConv)

void debugmem_write_unreleased(void)
try {
    memmgr_visit_all(writeUnreleased, nullptr, 0);
}
QMO_C_CATCH_VOID(qmoNullConv)

void debugmem_write_owner_summary(void)
try {
    std::vector<live_slot> live;
    memmgr_visit_all(collectLive, &live, 0);
    // Asks the trackers in the order they were registered, and the first nonzero answer decides.
    // Without compare functions all blocks of an owner count as equal and form one group.
    auto trackedOrder = [](const live_slot &a, const live_slot &b) {
        for (int i = 0; i < trackerCount; i++)
            if (trackers[i].compare)
                if (int c = trackers[i].compare(a.slot->data[i], b.slot->data[i]))
                    return c;
        return 0;
    };
    std::sort(live.begin(), live.end(), [&](const live_slot &a, const live_slot &b) {
        if (int c = compareOwners(a.slot->owner, b.slot->owner))
            return c < 0;
        if (int c = trackedOrder(a, b))
            return c < 0;
        return a.slot->request > b.slot->request;
    });
    FILE *f = fopen("memowner.dat", "w");
    if (!f)
        return;
    for (size_t i = 0; i < live.size();) {
        size_t end = i;
        uint64_t bytes = 0;
        // Sums one run of equal owner and tracker data, across managers too. Requests 7, 4 and 2
        // with 10, 20 and 30 bytes give request 2, 60 bytes and 3 blocks, since the last entry has
        // the lowest request.
        while (end < live.size() && compareOwners(live[end].slot->owner, live[i].slot->owner) == 0 &&
               trackedOrder(live[end], live[i]) == 0)
            bytes += live[end++].slot->size;
        const debugmem_slot *last = live[end - 1].slot;
        fprintf(f, "\n%s %d %d %d\n", last->owner->name, last->request, (int)bytes, (int)(end - i));
        for (int t = 0; t < trackerCount; t++)
            if (trackers[t].print)
                trackers[t].print(f, last->data[t]);
        i = end;
    }
    fclose(f);
}
QMO_C_CATCH_VOID(qmoNullConv)

int debugmem_report(void)
try {
    int style = memmgr_style();
    if (style == 2) {
        debugmem_write_unreleased();
        debugmem_write_owner_summary();
        copyFile("memowner.dat", "unreleased.memory");
    }
    return style;
}
QMO_C_CATCH(qmoNullConv)

void debugmem_command(const char16_t *text)
try {
    if (!text)
        return;
    // Tested before the switch, which looks at the first letter alone.
    if (text[0] == u'o' && text[1] == u'n') {
        debugmem_start();
        return;
    }
    switch (text[0]) {
    case u'f': debugmem_stop(); break;
    case u'c': checkmem_chain(); break;
    case u'r': debugmem_write_unreleased(); break;
    case u's': debugmem_write_owner_summary(); break;
    default: /* 'u' names the application-name tracker, which is not part of this library */ break;
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

void debugmem_set_filter(const char *text)
try {
    if (!text)
        return;
    // A leading digit selects a manager, so "3" limits snapshots to number 3. The word "true"
    // lifts both filters, and other text must equal the owner name exactly. Setting one filter
    // clears the other.
    if (text[0] >= '0' && text[0] <= '9') {
        filterManager = atoi(text);
        filterName().clear();
    } else if (strcmp(text, "true") == 0) {
        filterManager = -1;
        filterName().clear();
    } else {
        filterManager = -1;
        filterName() = text;
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

int debugmem_add_app_tracker(debugmem_snapshot_fn snapshot, debugmem_release_fn release, debugmem_print_fn print,
                             debugmem_compare_fn compare, memmgr_rec *mgr)
try {
    if (trackerCount >= DEBUGMEM_TRACKERS) {
        dbg_err_crash("debugmem_add_app_tracker", "limit of %d applications already reached", (int)DEBUGMEM_TRACKERS);
        return 0;
    }
    // Entries are appended and not removed, so an index keeps its meaning for the data already
    // stored in slots.
    trackers[trackerCount++] = {snapshot, release, print, compare, mgr};
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int debugmem_attached_slot(memmgr_rec *mgr, int kind, int create, void ***out)
try {
    if (out)
        *out = nullptr;
    if (!mgr || !out)
        return 0;
    debugmem_rec *rec = debugmem_record_of(mgr);
    // The record is made on demand and then set to the carrier state, in which debugmem_alloc
    // returns 0. An existing record is used as it is, whatever its state.
    if (!rec && create) {
        debugmem_init(mgr, -1);
        rec = debugmem_record_of(mgr);
        if (rec)
            rec->state = DEBUGMEM_STATE_CARRIER;
    }
    if (!rec)
        return 0;
    *out = attached_data_slot(&rec->attached, kind, create);
    return *out ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

void debugmem_pause_manager(memmgr_rec *mgr, int flag)
try {
    // A manager without a record is passed over. Otherwise the calls must pair up as
    // debugmem_pause requires.
    if (debugmem_rec *rec = debugmem_record_of(mgr))
        debugmem_pause(mgr, rec, flag);
}
QMO_C_CATCH_VOID(qmoNullConv)

void memusage_report(void *)
try {
}
QMO_C_CATCH_VOID(qmoNullConv)

void memusage_report_last(void *)
try {
}
QMO_C_CATCH_VOID(qmoNullConv)

void memusage_increment_report(void *)
try {
}
QMO_C_CATCH_VOID(qmoNullConv)

int debug_watch_pointer(const void *)
try {
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int debug_watch_id(int)
try {
    return 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
