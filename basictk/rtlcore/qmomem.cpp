/*
** Allocator families. See qmomem.h.
*/
#include "basictk/rtlcore/qmomem.h"

#include <cstdlib>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "platform/platheap.h"

/* Until the run-time core is set up the standard record holds first-use
** entries: each sets the core up (which points the record at the runtime's
** functions) and then continues at whatever the record holds by then. */
static void *firstUseAlloc(size_t size);
static void *firstUseRealloc(void *block, size_t size);
static void firstUseFree(void *block);

// Holds only function addresses, so it is filled in before any constructor runs; an allocation
// made by another file's static object already finds working entries.
static qmoMemAPI stdRecord = {firstUseAlloc, firstUseRealloc, firstUseFree};

static void *firstUseAlloc(size_t size)
{
    qmoRtlCoreAutoSetup();
    // Read from the record again after the set-up, because the pointer that led here still names
    // this first-use entry.
    return stdRecord.alloc(size);
}

static void *firstUseRealloc(void *block, size_t size)
{
    qmoRtlCoreAutoSetup();
    return stdRecord.realloc(block, size);
}

static void firstUseFree(void *block)
{
    qmoRtlCoreAutoSetup();
    stdRecord.free(block);
}

void *qmoAlloc(size_t size)
try {
    return stdRecord.alloc(size);
}
QMO_C_CATCH(qmoCrtConv)

void *qmoReAlloc(void *block, size_t size)
try {
    return stdRecord.realloc(block, size);
}
QMO_C_CATCH(qmoCrtConv)

void *qmoRealloc(void *block, size_t size)
try {
    return stdRecord.realloc(block, size);
}
QMO_C_CATCH(qmoCrtConv)

void qmoFree(void *block)
try {
    stdRecord.free(block);
}
QMO_C_CATCH_VOID(qmoCrtConv)

qmoMemAPI *qmoStdMemAPI(void)
try {
    return &stdRecord;
}
QMO_C_CATCH(qmoCrtConv)

bool qmoStdMemIsRuntime()
{
    // All three must match: a caller that replaced only free, say, still makes this false.
    return stdRecord.alloc == malloc && stdRecord.realloc == realloc && stdRecord.free == free;
}

static HANDLE volatile pvtHeap = nullptr;

// Takes no lock. Threads that race on first use may each create a heap, but only one handle is
// published, and the acquire load pairs with the release half of the exchange.
HANDLE qmoPvtHeap()
{
    HANDLE h = __atomic_load_n(&pvtHeap, __ATOMIC_ACQUIRE);
    if (h)
        return h;
    HANDLE created = HeapCreate(HEAP_PLAT_NO_BLOCK_LIST, 0x80000, 0);
    if (!created)
        return nullptr;
    HANDLE expected = nullptr;
    // On failure the exchange stores the winner's handle in expected, so the loser destroys its
    // own, still unused heap and returns the shared one.
    if (!__atomic_compare_exchange_n(&pvtHeap, &expected, created, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        HeapDestroy(created); /* another thread made the heap first */
        return expected;
    }
    return created;
}

void *qmoSysAlloc(size_t size)
try {
    HANDLE h = qmoPvtHeap();
    return h ? HeapAlloc(h, 0, size ? size : 1) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

void *qmoSysReAlloc(void *block, size_t size)
try {
    // HeapReAlloc resizes existing blocks only, so null is turned into a fresh allocation here.
    if (!block)
        return qmoSysAlloc(size);
    // When this fails it gives null and the old block stays allocated, so a caller must not
    // overwrite its only pointer with the result.
    return HeapReAlloc(qmoPvtHeap(), 0, block, size ? size : 1);
}
QMO_C_CATCH(qmoCrtConv)

int qmoSysFree(void *block)
try {
    if (!block)
        return 0;
    return HeapFree(qmoPvtHeap(), 0, block) ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

static void sysFreeSlot(void *block) { qmoSysFree(block); }

static const qmoMemAPI sysRecord = {qmoSysAlloc, qmoSysReAlloc, sysFreeSlot};

const qmoMemAPI *qmoSysMemAPI(void)
try {
    return &sysRecord;
}
QMO_C_CATCH(qmoCrtConv)

void *qmoGetMem(size_t size)
try {
    return getmem(size ? size : 1);
}
QMO_C_CATCH(qmoCrtConv)

void *qmoRelocMem(void *block, size_t size)
try {
    // A resize to 0 becomes a resize to 1, so the caller still owns a block afterwards and has to
    // free it.
    return relocmem(block, size ? size : 1);
}
QMO_C_CATCH(qmoCrtConv)

int qmoRlsMem(void *block)
try {
    return block ? rlsmem(block) : 0;
}
QMO_C_CATCH(qmoCrtConv)

void *qmoStrAlloc(size_t size)
try {
    return getmem(size ? size : 1);
}
QMO_C_CATCH(qmoCrtConv)

void *qmoStrReAlloc(void *block, size_t size)
try {
    return relocmem(block, size ? size : 1);
}
QMO_C_CATCH(qmoCrtConv)

int qmoStrFree(void *block)
try {
    return block ? rlsmem(block) : 0;
}
QMO_C_CATCH(qmoCrtConv)

static void coreFreeSlot(void *block) { qmoRlsMem(block); }

// The record's free slot returns nothing, so this adapter drops the status that qmoStrFree gives.
static void strFreeSlot(void *block) { qmoStrFree(block); }

static const qmoMemAPI vyrRecord = {qmoGetMem, qmoRelocMem, coreFreeSlot};
static const qmoMemAPI strRecord = {qmoStrAlloc, qmoStrReAlloc, strFreeSlot};

const qmoMemAPI *qmoVyrMemAPI(void)
try {
    return &vyrRecord;
}
QMO_C_CATCH(qmoCrtConv)

const qmoMemAPI *qmoStrMemAPI(void)
try {
    return &strRecord;
}
QMO_C_CATCH(qmoCrtConv)

static unsigned char vyrMemLocking = 0;

int qmoVyrMemSetLocking(int flag)
try {
    // Compared with 0 before it is stored: a flag of 256 gives 1, whereas putting 256 straight
    // into an unsigned char would leave 0.
    vyrMemLocking = flag != 0;
    return vyrMemLocking;
}
QMO_C_CATCH(qmoCrtConv)

int qmoVyrMemLocking(void)
try {
    return vyrMemLocking;
}
QMO_C_CATCH(qmoCrtConv)
