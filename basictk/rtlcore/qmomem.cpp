/*
** Allocator families. See qmomem.h.
*/
#include "basictk/rtlcore/qmomem.h"

#include <cstdlib>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "platform/platheap.h"

/* Until the run-time core is set up the standard record holds first-use
** entries: each sets the core up (which points the record at the runtime's
** functions) and then continues at whatever the record holds by then. */
static void *firstUseAlloc(size_t size);
static void *firstUseRealloc(void *block, size_t size);
static void firstUseFree(void *block);

static qmoMemAPI stdRecord = {firstUseAlloc, firstUseRealloc, firstUseFree};

static void *firstUseAlloc(size_t size)
{
    qmoRtlCoreAutoSetup();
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

void *qmoAlloc(size_t size) { return stdRecord.alloc(size); }

void *qmoReAlloc(void *block, size_t size) { return stdRecord.realloc(block, size); }

void *qmoRealloc(void *block, size_t size) { return stdRecord.realloc(block, size); }

void qmoFree(void *block) { stdRecord.free(block); }

qmoMemAPI *qmoStdMemAPI(void) { return &stdRecord; }

static HANDLE volatile pvtHeap = nullptr;

HANDLE qmoPvtHeap()
{
    HANDLE h = __atomic_load_n(&pvtHeap, __ATOMIC_ACQUIRE);
    if (h)
        return h;
    HANDLE created = HeapCreate(HEAP_PLAT_NO_BLOCK_LIST, 0x80000, 0);
    if (!created)
        return nullptr;
    HANDLE expected = nullptr;
    if (!__atomic_compare_exchange_n(&pvtHeap, &expected, created, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        HeapDestroy(created); /* another thread made the heap first */
        return expected;
    }
    return created;
}

void *qmoSysAlloc(size_t size)
{
    HANDLE h = qmoPvtHeap();
    return h ? HeapAlloc(h, 0, size ? size : 1) : nullptr;
}

void *qmoSysReAlloc(void *block, size_t size)
{
    if (!block)
        return qmoSysAlloc(size);
    return HeapReAlloc(qmoPvtHeap(), 0, block, size ? size : 1);
}

int qmoSysFree(void *block)
{
    if (!block)
        return 0;
    return HeapFree(qmoPvtHeap(), 0, block) ? 1 : 0;
}

static void sysFreeSlot(void *block) { qmoSysFree(block); }

static const qmoMemAPI sysRecord = {qmoSysAlloc, qmoSysReAlloc, sysFreeSlot};

const qmoMemAPI *qmoSysMemAPI(void) { return &sysRecord; }

void *qmoGetMem(size_t size) { return getmem(size ? size : 1); }

void *qmoRelocMem(void *block, size_t size) { return relocmem(block, size ? size : 1); }

int qmoRlsMem(void *block) { return block ? rlsmem(block) : 0; }

void *qmoStrAlloc(size_t size) { return getmem(size ? size : 1); }

void *qmoStrReAlloc(void *block, size_t size) { return relocmem(block, size ? size : 1); }

int qmoStrFree(void *block) { return block ? rlsmem(block) : 0; }

static void coreFreeSlot(void *block) { qmoRlsMem(block); }

static void strFreeSlot(void *block) { qmoStrFree(block); }

static const qmoMemAPI vyrRecord = {qmoGetMem, qmoRelocMem, coreFreeSlot};
static const qmoMemAPI strRecord = {qmoStrAlloc, qmoStrReAlloc, strFreeSlot};

const qmoMemAPI *qmoVyrMemAPI(void) { return &vyrRecord; }

const qmoMemAPI *qmoStrMemAPI(void) { return &strRecord; }

static unsigned char vyrMemLocking = 0;

int qmoVyrMemSetLocking(int flag)
{
    vyrMemLocking = flag != 0;
    return vyrMemLocking;
}

int qmoVyrMemLocking(void) { return vyrMemLocking; }
