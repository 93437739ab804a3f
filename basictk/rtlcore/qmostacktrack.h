/*
** The allocation stack tracker: stack capture as a zero-terminated list of
** code addresses, stack records kept per allocated object id (recording an
** allocation files its stack, releasing the id forgets it, so what remains
** is what leaked), the named trackers, and the module list that maps a code
** address to the loaded object holding it, with its address-to-symbol cache.
** Reports and dumps on top of these are the core services'.
**
** On Linux the walk is backtrace() and symbols come from dladdr, so the
** once-only binding only loads the unwinder; nothing is loaded from a path
** the environment names. Frames and addresses are pointer-sized.
**
** Nothing here takes a lock: one tracker, the binding and the named-tracker
** map are used from one thread at a time. Records live on the runtime heap,
** never in the core's memory managers.
*/
#pragma once

#include <cstdint>

#include "basictk/rtlcore/qmocontainer.h"
#include "basictk/rtlcore/qmomap.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

struct memmgr_rec;

enum { STACK_FRAMES = 65, STACK_RECORD_BUCKETS = 251, SYMBOL_CACHE_BUCKETS = 1021 };

VYR_BEGIN_C

/* The bucket hash of record ids and cached addresses (before the modulo). */
VYR_EXPORT uint32_t IdHash(uint32_t id);

/* 1 when stacks can be captured; the binding is tried once per process. */
VYR_EXPORT int StackTrace_InitOnce();
/* The calling thread's stack into frames[0 .. count-1]: entry 0 lies inside
** this function, entry 1 in its caller, and so on; the last stored entry
** gives its place to the terminating 0 (an empty walk stores only the 0).
** 0, the array untouched, when stacks cannot be captured; else 1. */
VYR_EXPORT int StackTrace_Capture(uintptr_t *frames, int count);
/* The record hook of the core's memory debugging: a block of STACK_FRAMES
** frames from the manager into *slot, filled by StackTrace_Capture (an
** empty list when that fails); the capture's result. */
VYR_EXPORT int StackTrace_AllocHook(void **slot, memmgr_rec *manager);

VYR_END_C

struct StackRecord {
    uintptr_t frames[STACK_FRAMES];
    intptr_t id; /* pointer-wide: the leak reports take it back as a block address */
    int32_t sequence;
    char *label; /* a heap copy owned by the record, or null */
    StackRecord *next;
};

class VYR_EXPORT StackRecordTable {
public:
    StackRecordTable();
    /* Frees every record, live and released, then the buckets. */
    ~StackRecordTable();
    StackRecordTable(const StackRecordTable &) = delete;
    StackRecordTable &operator=(const StackRecordTable &) = delete;

    /* To the head of its bucket chain; an id may have several records. */
    void Insert(StackRecord *record);
    /* The id's last recorded record to the free list, its label kept. */
    void Remove(intptr_t id);
    /* The id's records, newest first, as the chain holds them. */
    int CountOf(intptr_t id) const;

    StackRecord *buckets; /* STACK_RECORD_BUCKETS chain heads (only next used) */
    StackRecord *freeList;
    int32_t live;
};

class VYR_EXPORT StackTracker {
public:
    StackTracker();
    virtual ~StackTracker();
    StackTracker(const StackTracker &) = delete;
    StackTracker &operator=(const StackTracker &) = delete;

    void InitTable();
    /* Files one allocation of id with the current stack; a record from the
    ** free list first. label null keeps what a recycled record carried. */
    void Record(intptr_t id, const char *label);

    StackRecordTable *table; /* null when it could not be made */
    int32_t sequence;
    int32_t dumps; /* numbers the core services' dump files */
};

/* Null when the object cannot be allocated. */
VYR_EXPORT StackTracker *StackTracker_New();
VYR_EXPORT void StackTracker_Record(StackTracker *tracker, intptr_t id, const char *label);
/* 0 while the release switch is off; else the id released from the active
** tracker, and 1. */
VYR_EXPORT int StackTracker_ReleaseActive(intptr_t id);
/* The id released from the tracker registered under name (not null); an
** absent name changes nothing. */
VYR_EXPORT void StackTracker_ReleaseNamed(const char *name, intptr_t id);

/* The process-wide state the core services switch (nothing here does). */
VYR_EXPORT extern StackTracker *StackTracker_Active;
VYR_EXPORT extern int StackTracker_RecordSwitch;
VYR_EXPORT extern int StackTracker_ReleaseSwitch;

/* The named-tracker map: name -> tracker, byte-wise name order. */
typedef qmoPair<qmoString, StackTracker *> NamedTrackerPair;
typedef qmoClassMap<qmoString, StackTracker *> NamedTrackerMap;
/* Null outside the load/exit pair below. */
VYR_EXPORT NamedTrackerMap *StackTracker_NamedTrackers();
/* Run by the library's load sequence, after the core's set-up (the map's
** names are core strings); the exit destroys the names, not the trackers. */
VYR_EXPORT void qmoStackTrackLoad();
VYR_EXPORT void qmoStackTrackExit();

struct SymbolCacheEntry {
    SymbolCacheEntry(uintptr_t address, const qmoString &text) : address(address), text(text) {}
    uintptr_t address;
    qmoString text;
};

/* Address to symbol text, SYMBOL_CACHE_BUCKETS chains chosen by IdHash. */
class VYR_EXPORT SymbolCache {
public:
    SymbolCache();
    ~SymbolCache();
    SymbolCache(const SymbolCache &) = delete;
    SymbolCache &operator=(const SymbolCache &) = delete;

    /* Null when the address has no entry. */
    const SymbolCacheEntry *Find(uintptr_t address) const;
    /* The entry of address, made when absent (text then taken). */
    const SymbolCacheEntry *Add(uintptr_t address, const qmoString &text);

private:
    struct Node {
        SymbolCacheEntry entry;
        Node *next;
    };
    Node **m_buckets;
};

class VYR_EXPORT ModuleSymbolRecord {
public:
    /* A null text leaves its string null. */
    ModuleSymbolRecord(uintptr_t base, uintptr_t end, const char *name, const char *secondText, const char *symbolFile);
    /* Removes a non-empty symbol file. */
    ~ModuleSymbolRecord();
    ModuleSymbolRecord(const ModuleSymbolRecord &) = delete;
    ModuleSymbolRecord &operator=(const ModuleSymbolRecord &) = delete;

    uintptr_t base;
    uintptr_t end; /* first address past the module */
    qmoString name;
    qmoString secondText;
    qmoString symbolFile;
};

/* Module records in ascending end address, owning them, and the symbol
** cache of their addresses. */
class VYR_EXPORT ModuleSymbolList : public qmoXArrayImpl {
public:
    ModuleSymbolList();
    ~ModuleSymbolList();
    ModuleSymbolList(const ModuleSymbolList &) = delete;
    ModuleSymbolList &operator=(const ModuleSymbolList &) = delete;
    using qmoXArrayImpl::Insert;

    /* At index when 0 <= index <= count, else at the end; a null path is
    ** the empty text. A record that cannot be made is a null entry. */
    bool Insert(int index, uintptr_t base, uintptr_t end, const char *name, const char *secondText,
                const char *symbolFile);
    /* The first record whose end lies above address, null past the last. */
    ModuleSymbolRecord *FindByAddress(uintptr_t address) const;
    ModuleSymbolRecord *At(uint32_t index) const { return *(ModuleSymbolRecord **)ElementAt(index); }
    /* Every loaded object of the process, in end-address order (the
    ** executable under its own path); false when none could be listed. */
    bool LoadProcessModules();

    SymbolCache cache;
};
