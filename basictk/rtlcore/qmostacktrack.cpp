/*
 * Captures call stacks, files them by object id, and maps code addresses to loaded modules and
 * cached text. Recording an allocation takes a record from the table's free list, or from the heap
 * when that is empty, fills it through the capture and links it into a hash chain; releasing the
 * id moves the record back to the free list. Trackers can also be reached by name, through a map
 * that exists only between the load and exit functions. The binding flags, the map and the active
 * tracker are plain process-wide variables, so callers must keep their use to one thread at a
 * time.
 */
#include "basictk/rtlcore/qmostacktrack.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmoloadseq.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platbacktrace.h"
#include "platform/platmodules.h"

StackTracker *StackTracker_Active = nullptr;
int StackTracker_RecordSwitch = 0;
int StackTracker_ReleaseSwitch = 0;

namespace {

int g_tried = 0, g_bound = 0;
NamedTrackerMap *g_named = nullptr;
// The map is built in this static storage, so creating it needs no heap block for the map object
// itself, and its destructor must be called by hand.
alignas(NamedTrackerMap) unsigned char g_namedStore[sizeof(NamedTrackerMap)];

/* The walk needs the unwinder loaded; one capture loads it. */
int initSysdep()
{
    void *probe[2];
    return platBacktraceCapture(probe, 2, nullptr) > 0;
}

} // namespace

// Unsigned arithmetic wraps, so every input is valid; 0 hashes to 0. Callers cast pointer-wide
// keys to 32 bits first, so two addresses exactly 4 GiB apart share a chain, and only the
// full-width comparison in that chain tells them apart.
uint32_t IdHash(uint32_t x)
try {
    x += x << 12;
    x ^= x >> 22;
    x += x << 4;
    x ^= x >> 9;
    x += x << 10;
    x ^= x >> 2;
    x += x << 7;
    x ^= x >> 12;
    return x;
}
QMO_C_CATCH(qmoCrtConv)

int StackTrace_InitOnce()
try {
    // A failed binding is remembered too: later calls return 0 without trying again.
    if (!g_tried) {
        g_bound = initSysdep();
        g_tried = 1;
    }
    return g_bound;
}
QMO_C_CATCH(qmoCrtZeroConv)

/* Not inlined: entry 0 must lie inside this function. */
__attribute__((noinline)) int StackTrace_Capture(uintptr_t *frames, int count)
try {
    if (!StackTrace_InitOnce() || !frames || count < 1)
        return 0;
    /* The walk starts inside the platform's capture: the entries before the
    ** one inside this function are dropped. That one is the entry just
    ** before our return address into the caller. */
    constexpr int SKIP_MAX = 4;
    void *walk[(int)STACK_FRAMES + SKIP_MAX];
    void **buf = walk;
    std::vector<void *> big;
    // The usual count of 65 needs 65 + 4 = 69 entries, which just fits the local array; only
    // larger requests take the heap.
    if (count + SKIP_MAX > (int)(sizeof walk / sizeof *walk)) {
        big.resize((size_t)count + SKIP_MAX);
        buf = big.data();
    }
    int n = platBacktraceCapture(buf, count + SKIP_MAX, nullptr);
    void *caller = __builtin_return_address(0);
    // Used when the return address is not found. For a walk of capture, this function, caller, the
    // match comes at i = 2, so skip is 1 and frames[0] lies in this function.
    int skip = 1;
    for (int i = 1; i < n && i <= SKIP_MAX; i++) {
        if (buf[i] == caller) {
            skip = i - 1;
            break;
        }
    }
    // With n = 10, skip = 1 and count = 65, k is 9: eight addresses remain and the ninth entry
    // becomes the 0. A walk of n = 0 gives k = 0 and writes the 0 to frames[0].
    int k = std::min(std::max(n - skip, 0), count);
    for (int i = 0; i < k; i++)
        frames[i] = (uintptr_t)buf[i + skip];
    frames[k > 0 ? k - 1 : 0] = 0;
    return 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

int StackTrace_AllocHook(void **slot, memmgr_rec *manager)
try {
    // The block stays in the slot even when the capture fails and 0 is returned; only a failed
    // allocation leaves the slot null.
    auto *block = (uintptr_t *)memmgr_getmem(manager, STACK_FRAMES * sizeof(uintptr_t));
    *slot = block;
    if (!block)
        return 0;
    block[0] = 0; /* an empty list unless the capture fills it */
    return StackTrace_Capture(block, STACK_FRAMES);
}
QMO_C_CATCH(qmoCrtZeroConv)

/* ---- the record table ---- */

StackRecordTable::StackRecordTable() : buckets(nullptr), freeList(nullptr), live(0)
{
    // On failure buckets stays null; InitTable checks for that and drops the whole table.
    buckets = new (std::nothrow) StackRecord[STACK_RECORD_BUCKETS];
    if (buckets) {
        for (int i = 0; i < STACK_RECORD_BUCKETS; i++) {
            buckets[i].id = buckets[i].sequence = 0;
            buckets[i].label = nullptr;
            buckets[i].next = nullptr;
        }
    }
}

StackRecordTable::~StackRecordTable()
{
    // Records come from malloc and labels from strdup, so both go to free, while the bucket array
    // needs delete[].
    auto freeChain = [](StackRecord *r) {
        while (r) {
            StackRecord *next = r->next;
            free(r->label);
            free(r);
            r = next;
        }
    };
    if (buckets)
        for (int i = 0; i < STACK_RECORD_BUCKETS; i++)
            freeChain(buckets[i].next);
    freeChain(freeList);
    freeList = nullptr;
    delete[] buckets;
}

void StackRecordTable::Insert(StackRecord *record)
{
    if (!buckets)
        return;
    StackRecord &head = buckets[IdHash((uint32_t)record->id) % STACK_RECORD_BUCKETS];
    record->next = head.next;
    head.next = record;
    live++;
}

// The bucket head is itself a StackRecord, so prev can start there and unlinking the first record
// needs no special case. Only one record goes per call; an unknown id changes nothing.
void StackRecordTable::Remove(intptr_t id)
{
    if (!buckets)
        return;
    for (StackRecord *prev = &buckets[IdHash((uint32_t)id) % STACK_RECORD_BUCKETS], *r = prev->next; r;
         prev = r, r = r->next) {
        if (r->id == id) {
            prev->next = r->next;
            r->next = freeList;
            freeList = r;
            live--;
            return;
        }
    }
}

int StackRecordTable::CountOf(intptr_t id) const
{
    int n = 0;
    if (buckets)
        for (StackRecord *r = buckets[IdHash((uint32_t)id) % STACK_RECORD_BUCKETS].next; r; r = r->next)
            n += r->id == id;
    return n;
}

/* ---- trackers ---- */

StackTracker::StackTracker() : table(nullptr), sequence(0), dumps(0)
{
    StackTrace_InitOnce();
    InitTable();
}

StackTracker::~StackTracker()
{
    delete table;
    table = nullptr;
}

void StackTracker::InitTable()
{
    table = new (std::nothrow) StackRecordTable;
    // A table without buckets is useless, so it is discarded and a null table is the one failure
    // state that Record and the release functions test.
    if (table && !table->buckets) {
        delete table;
        table = nullptr;
    }
}

void StackTracker::Record(intptr_t id, const char *label)
{
    if (!table)
        return;
    StackRecord *r = table->freeList;
    if (r) {
        table->freeList = r->next;
    } else {
        r = (StackRecord *)malloc(sizeof *r);
        if (!r)
            return;       /* nothing to file it in */
        r->frames[0] = 0; /* an empty list should the capture fail */
        r->id = r->sequence = 0;
        r->label = nullptr;
        r->next = nullptr;
    }
    // The record is already off the free list and not yet in a chain, so id must be set before
    // Insert, which picks the bucket from it.
    r->id = id;
    r->sequence = sequence;
    if (label) {
        free(r->label);
        r->label = strdup(label);
    }
    StackTrace_Capture(r->frames, STACK_FRAMES);
    table->Insert(r);
    // Counts filed records only; an allocation that got no record uses no number.
    sequence++;
}

StackTracker *StackTracker_New() { return new (std::nothrow) StackTracker; }

void StackTracker_Record(StackTracker *tracker, intptr_t id, const char *label)
{
    if (tracker)
        tracker->Record(id, label);
}

int StackTracker_ReleaseActive(intptr_t id)
{
    if (!StackTracker_ReleaseSwitch || !StackTracker_Active)
        return 0;
    if (StackTracker_Active->table)
        StackTracker_Active->table->Remove(id);
    // The 1 means that the release was passed on, not that the id had a record.
    return 1;
}

void StackTracker_ReleaseNamed(const char *name, intptr_t id)
{
    if (!g_named || !name)
        return;
    qmoString key(name);
    uint32_t at;
    if (!g_named->BSearch(&key, qmoMapCompareString, &at))
        return;
    StackTracker *t = ((NamedTrackerPair *)g_named->ElementAt(at))->value;
    if (t && t->table)
        t->table->Remove(id);
}

NamedTrackerMap *StackTracker_NamedTrackers() { return g_named; }

void qmoStackTrackLoad()
{
    if (!g_named)
        g_named = new (g_namedStore) NamedTrackerMap(qmoMapCompareString, nullptr);
}

void qmoStackTrackExit()
{
    // Only the destructor runs, as the storage is static; the null then lets a later load build
    // the map afresh.
    if (g_named)
        g_named->~NamedTrackerMap();
    g_named = nullptr;
}

QMO_LOAD_ROW(qmoLoadRowStackTrackers, QMO_LOAD_STACK_TRACKERS, qmoStackTrackLoad, qmoStackTrackExit);

/* ---- symbols ---- */

SymbolCache::SymbolCache() : m_buckets(new (std::nothrow) Node *[SYMBOL_CACHE_BUCKETS]()) {}

SymbolCache::~SymbolCache()
{
    if (!m_buckets)
        return;
    for (int i = 0; i < SYMBOL_CACHE_BUCKETS; i++) {
        for (Node *n = m_buckets[i]; n;) {
            Node *next = n->next;
            delete n;
            n = next;
        }
    }
    delete[] m_buckets;
}

const SymbolCacheEntry *SymbolCache::Find(uintptr_t address) const
{
    if (!m_buckets)
        return nullptr;
    for (Node *n = m_buckets[IdHash((uint32_t)address) % SYMBOL_CACHE_BUCKETS]; n; n = n->next)
        if (n->entry.address == address)
            return &n->entry;
    return nullptr;
}

const SymbolCacheEntry *SymbolCache::Add(uintptr_t address, const qmoString &text)
{
    // An existing entry wins and the new text is ignored. Nodes never move, so a returned pointer
    // holds until the cache is destroyed.
    if (const SymbolCacheEntry *e = Find(address))
        return e;
    if (!m_buckets)
        return nullptr;
    Node *&head = m_buckets[IdHash((uint32_t)address) % SYMBOL_CACHE_BUCKETS];
    Node *n = new (std::nothrow) Node{SymbolCacheEntry(address, text), head};
    if (!n)
        return nullptr;
    head = n;
    return &n->entry;
}

ModuleSymbolRecord::ModuleSymbolRecord(uintptr_t base, uintptr_t end, const char *name, const char *secondText,
                                       const char *symbolFile)
    : base(base), end(end)
{
    this->name = name;
    this->secondText = secondText;
    this->symbolFile = symbolFile;
}

ModuleSymbolRecord::~ModuleSymbolRecord()
{
    // Destroying a record deletes its file from disk. Records from LoadProcessModules carry an
    // empty text here, so no module file is touched.
    if (!symbolFile.IsNull() && *symbolFile.c_str())
        qmo_unlink(symbolFile.c_str());
}

ModuleSymbolList::ModuleSymbolList() : qmoXArrayImpl((uint32_t)sizeof(ModuleSymbolRecord *)) {}

ModuleSymbolList::~ModuleSymbolList()
{
    for (uint32_t i = 0; i < GetCount(); i++)
        delete At(i);
}

bool ModuleSymbolList::Insert(int index, uintptr_t base, uintptr_t end, const char *name, const char *secondText,
                              const char *symbolFile)
{
    // An index of -1 or one past the count appends. The order of ends is not checked: the caller
    // must keep it ascending for FindByAddress.
    uint32_t at = index >= 0 && (uint32_t)index <= GetCount() ? (uint32_t)index : GetCount();
    ModuleSymbolRecord *r =
        new (std::nothrow) ModuleSymbolRecord(base, end, name, secondText, symbolFile ? symbolFile : "");
    return qmoXArrayImpl::Insert(at, &r, 1);
}

// Binary search on end alone. With ends 100, 200 and 300, address 100 stops at mid = 1, because
// 100 < 200 and the end before is not above 100. The base is not compared, so an address in a gap
// yields the module above it. The signed bounds let high reach -1 on an empty list.
ModuleSymbolRecord *ModuleSymbolList::FindByAddress(uintptr_t address) const
{
    int64_t low = 0, high = (int64_t)GetCount() - 1;
    while (low <= high) {
        int64_t mid = (low + high) / 2;
        ModuleSymbolRecord *r = At((uint32_t)mid);
        uintptr_t end = r ? r->end : 0;
        if (address < end) {
            ModuleSymbolRecord *before = mid > 0 ? At((uint32_t)mid - 1) : nullptr;
            if (mid == 0 || (before ? before->end : 0) <= address)
                return r;
            high = mid - 1;
        } else {
            low = mid + 1;
        }
    }
    return nullptr;
}

bool ModuleSymbolList::LoadProcessModules()
{
    std::vector<platModule> modules;
    if (!platListModules(modules))
        return false;
    // Sorted first because the loop below only appends, and FindByAddress needs ascending ends.
    std::sort(modules.begin(), modules.end(), [](const platModule &a, const platModule &b) { return a.end < b.end; });
    char self[4096];
    // readlink adds no terminator, so one byte is held back for it; on failure the path becomes
    // the empty text.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    for (const platModule &m : modules)
        Insert(-1, m.base, m.end, m.path.empty() ? self : m.path.c_str(), nullptr, nullptr);
    return true;
}
