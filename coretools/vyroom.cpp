/*
** Out-of-memory interface and memory reserves (see vyroom.h).
*/
#include "coretools/vyroom.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmostacktrack.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrstackprint.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfastreamio.h"
#include "platform/platheap.h"

namespace {

OOMIntf intfCopy;
bool intfSet;
int bufferSizeMb = OOM_BUFFER_SIZE_DEFAULT;
int debugPrint = -1; // unread
int keepMemoryMb;
bool handlerRan;
int64_t lastAppMemory;
int lastAvailMb;
bool availChecked;
ctMemReserve *largeReserve, *smallReserve;
unsigned char flagByte;
intptr_t spareWord;

/* User address space of a 64-bit process when no limit is set. */
constexpr uint64_t kAddressSpace = (uint64_t)1 << 47;

// Mapped size, from the first field of statm, which is in pages. It counts reserved but unbacked
// mappings too, so blocks held by the large reserve lower the available figure. 0 when unreadable,
// which makes the whole limit look available.
uint64_t processVmBytes()
{
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long long pages = 0;
    if (fscanf(f, "%llu", &pages) != 1)
        pages = 0;
    fclose(f);
    return (uint64_t)pages * (uint64_t)sysconf(_SC_PAGESIZE);
}

// PROT_NONE with MAP_NORESERVE takes addresses without committing memory; the range still counts
// against RLIMIT_AS, so unmapping it makes room under that limit.
void *reserveAddressSpace(size_t size)
{
    void *p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

} // namespace

/* ---- reserves ---- */

ctMemReserve::~ctMemReserve() { delete[] entries; }

// Free runs before the entry is cleared because ctVirtualMemReserve::Free finds the length by
// matching the block pointer against the entries.
void ctMemReserve::FreeAll()
{
    for (int i = 0; i < used; i++)
        if (entries[i].block) {
            Free(entries[i].block);
            entries[i].block = nullptr;
        }
}

// Call it only while no blocks are held: the old entry array goes without freeing them. On failure
// entries is null and used is 0, so the other methods see an empty reserve.
bool ctMemReserve::Plan(size_t target)
{
    int count = Count();
    delete[] entries;
    used = 0;
    entries = new (std::nothrow) Entry[count > 0 ? count : 1]();
    if (!entries)
        return false;
    int64_t c = (int64_t)TotalSize(), sum = 0;
    // With the 50 MB default TotalSize is 11 MB; 11+10+9+8+7 = 45 falls short, so 6 is added: six
    // entries, 51 MB. The heap reserve meets its 512000-byte target with its first entry, which is
    // 512000 bytes, so it plans one block.
    while (sum < (int64_t)target && c > 0 && used < count) {
        entries[used++] = Entry{(int32_t)c, nullptr};
        sum += c;
        c -= (int64_t)ChunkSize();
    }
    if (ct_oom_debug_print())
        dbg_info("OOM", "PRE_ALLOC %d Mb", (int)(sum >> 20));
    return true;
}

// Skips entries that still have a block, so a later call refills just what was released. A failed
// entry stays null and the loop goes on to the smaller ones.
bool ctMemReserve::Fill()
{
    bool all = true;
    for (int i = 0; i < used; i++) {
        if (!entries[i].block)
            entries[i].block = Alloc((size_t)entries[i].size);
        all = all && entries[i].block;
    }
    return all;
}

bool ctMemReserve::Release(size_t size)
{
    // Sizes fall as the index rises, so walking from the end finds the smallest block that fits:
    // with 11 to 6 MB held, a 7.5 MB request frees the 8 MB block.
    for (int i = used - 1; i >= 0; i--) {
        Entry &e = entries[i];
        if (e.block && (size_t)e.size >= size) {
            dbg_info("OOM", "Required size = %d ; releasing = %d", (int)size, (int)e.size);
            Free(e.block);
            e.block = nullptr;
            return true;
        }
    }
    return false;
}

int ctMemReserve::Held() const
{
    int n = 0;
    for (int i = 0; i < used; i++)
        n += entries[i].block != nullptr;
    return n;
}

// Each derived destructor frees the blocks itself: by the time the base destructor runs, the
// override of Free can no longer be reached.
ctVirtualMemReserve::~ctVirtualMemReserve() { FreeAll(); }

size_t ctVirtualMemReserve::TotalSize() const
{
    // With k = floor(sqrt(2N)) + 1, the steps from k down to 1 add up to k(k+1)/2, which exceeds
    // N, so Plan can reach a target of N megabytes. N = 50 gives k = 11 and up to 66.
    return ((size_t)std::sqrt(2.0 * ct_oom_get_buffer_size()) + 1) * OOM_MEGABYTE;
}

void *ctVirtualMemReserve::Alloc(size_t size)
{
    if (ct_oom_debug_print())
        dbg_info("OOM", "Using VirtualAlloc for size = %d", (int)size);
    void *p = reserveAddressSpace(size);
    if (!p)
        dbg_info("OOM", "VirtualAlloc failed for size = %d", (int)size);
    return p;
}

void ctVirtualMemReserve::Free(void *block)
{
    // The mapping's length is its entry's size.
    for (int i = 0; i < used; i++) {
        if (entries[i].block == block) {
            if (munmap(block, (size_t)entries[i].size) == 0)
                dbg_info("OOM", "Released using VirtualFree");
            else
                dbg_info("OOM", "Failed to do VirtualFree");
            return;
        }
    }
    dbg_info("OOM", "Failed to do VirtualFree");
}

ctHeapMemReserve::~ctHeapMemReserve() { FreeAll(); }

void *ctHeapMemReserve::Alloc(size_t size)
{
    if (ct_oom_debug_print())
        dbg_info("OOM", "Using HeapAlloc for size = %d", (int)size);
    void *p = HeapAlloc(GetProcessHeap(), 0, size);
    if (!p)
        dbg_info("OOM", "HeapAlloc failed for size = %d", (int)size);
    return p;
}

void ctHeapMemReserve::Free(void *block)
{
    if (HeapFree(GetProcessHeap(), 0, block))
        dbg_info("OOM", "Released using HeapFree");
    else
        dbg_info("OOM", "Failed to do HeapFree");
}

/* ---- the host's interface ---- */

int ct_oom_report_override(const char *member)
try {
    dbg_err_crash("ct_oom_setOOMIntf", "Invalid attempt to override OOMIntf::%s", member ? member : "");
    return -1;
}
QMO_C_CATCH(qmoNullConv)

int ct_oom_setOOMIntf(const OOMIntf *intf)
try {
    if (!intf)
        return -1;
    if (!intfSet) {
        memset(&intfCopy, 0, sizeof intfCopy);
        intfSet = true;
    }
    // A function once set can't be changed or cleared, while a null one can still be filled in
    // later. All three checks come before the copy, so a refused call leaves the stored interface
    // as it was. The data pointer isn't checked and is simply replaced.
    if (intfCopy.pre_dialog_func && intfCopy.pre_dialog_func != intf->pre_dialog_func)
        return ct_oom_report_override("pre_dialog_func");
    if (intfCopy.post_dialog_func && intfCopy.post_dialog_func != intf->post_dialog_func)
        return ct_oom_report_override("post_dialog_func");
    if (intfCopy.oom_notify_func && intfCopy.oom_notify_func != intf->oom_notify_func)
        return ct_oom_report_override("oom_notify_func");
    intfCopy = *intf;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int ct_oom_getOOMIntf(OOMIntf *out)
try {
    if (!out)
        return -1;
    if (!intfSet) {
        dbg_info("ct_oom_getOOMIntf", "OOMIntf not initialized");
        return -1;
    }
    *out = intfCopy;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- settings ---- */

int ct_oom_get_buffer_size(void)
try {
    return bufferSizeMb;
}
QMO_C_CATCH(qmoNullConv)

int ct_oom_set_buffer_size(void *, const wchar16 *value)
try {
    int n = -1;
    // 0 and values over OOM_BUFFER_SIZE_MAX are accepted here; ct_oom_reserve_enabled then reports
    // the reserves as off.
    if (!value || vyr_wsscanf(value, "%d", &n) != 1 || n < 0)
        return -1;
    bufferSizeMb = n;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int ct_oom_reserve_enabled(void)
try {
    return bufferSizeMb >= 1 && bufferSizeMb <= OOM_BUFFER_SIZE_MAX && get_dbg_memory_config() != 1;
}
QMO_C_CATCH(qmoNullConv)

int ct_oom_debug_print(void)
try {
    if (debugPrint < 0)
        debugPrint = qmo_getenv("OOM_DEBUG_PRINT") != nullptr;
    return debugPrint;
}
QMO_C_CATCH(qmoNullConv)

int ct_oom_init(void)
try {
    if (ct_oom_reserve_enabled())
        dbg_info("ct_oom_init", "crt heap is NULL");
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int ct_oom_reserves_build(void)
try {
    if (!ct_oom_reserve_enabled())
        return 0;
    // An existing reserve is kept and only refilled, so its plan follows a new buffer size only
    // after ct_oom_reserves_free.
    if (!largeReserve) {
        ctMemReserve *r = new (std::nothrow) ctVirtualMemReserve;
        if (!r || !r->Plan((size_t)bufferSizeMb * OOM_MEGABYTE)) {
            delete r;
            return 0;
        }
        largeReserve = r;
    }
    if (!smallReserve) {
        ctMemReserve *r = new (std::nothrow) ctHeapMemReserve;
        if (!r || !r->Plan(OOM_HEAP_RESERVE_TOTAL)) {
            delete r;
            return 0;
        }
        smallReserve = r;
    }
    // Filled in separate statements so that a short large reserve doesn't stop the small one from
    // being filled.
    bool large = largeReserve->Fill();
    bool small = smallReserve->Fill();
    return large && small;
}
QMO_C_CATCH(qmoNullConv)

void ct_oom_reserves_free(void)
try {
    delete largeReserve;
    delete smallReserve;
    largeReserve = smallReserve = nullptr;
}
QMO_C_CATCH_VOID(qmoNullConv)

ctMemReserve *ct_oom_large_reserve(void)
try {
    return largeReserve;
}
QMO_C_CATCH(qmoNullConv)
ctMemReserve *ct_oom_small_reserve(void)
try {
    return smallReserve;
}
QMO_C_CATCH(qmoNullConv)

/* ---- virtual memory ---- */

int ct_oom_avail_vm_mb(void)
try {
    // Stays in force when RLIMIT_AS can't be read, is unlimited or is higher. 2^47 bytes is
    // 134217728 MB, so the result fits an int.
    uint64_t limit = kAddressSpace;
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && (uint64_t)rl.rlim_cur < limit)
        limit = (uint64_t)rl.rlim_cur;
    uint64_t used = processVmBytes();
    return (int)(uint32_t)((used < limit ? limit - used : 0) >> 20);
}
QMO_C_CATCH(qmoNullConv)

int ct_oom_vm_short(size_t size)
try {
    // The request is cut to whole megabytes: 10.5 MB asks for 20 available, so 19 is short and 21
    // isn't. A request under 1 MB counts as 0 and is never short.
    int avail = ct_oom_avail_vm_mb() & ~1;
    return (int64_t)avail < 2 * (int64_t)(size >> 20);
}
QMO_C_CATCH(qmoNullConv)

void ct_oom_check_vm(void)
try {
    if (!availChecked) {
        lastAvailMb = ct_oom_avail_vm_mb();
        availChecked = true;
    }
    int now = ct_oom_avail_vm_mb();
    if (now == lastAvailMb)
        return;
    if (ct_oom_debug_print()) {
        int delta = lastAvailMb - now;
        if (delta > bufferSizeMb)
            dbg_info("OOM", "availVirtualMem is %d Mbs; delta = %d Mbs; Larger than vyre_memory_buffer_size", now,
                     delta);
        else
            dbg_info("OOM", "availVirtualMem is %d Mbs; delta = %d Mbs", now, delta);
    }
    lastAvailMb = now;
}
QMO_C_CATCH_VOID(qmoNullConv)

/* ---- the handler ---- */

int ct_oom_handler(size_t size)
try {
    bool ranBefore = handlerRan;
    ct_oom_check_vm();
    handlerRan = true;
    bool large = size >= OOM_LARGE_REQUEST;
    ctMemReserve *first = large ? largeReserve : smallReserve;
    ctMemReserve *second = large ? smallReserve : largeReserve;
    bool released = first && first->Release(size);
    if (released) {
        // A small request served from the small reserve also gives up the smallest large block of
        // at least 512000 bytes; the result is ignored, since memory has already been released.
        if (!large && largeReserve)
            largeReserve->Release(OOM_LARGE_REQUEST);
    } else {
        // Stops at the first success, so at most one block goes here. Release(0) accepts a block
        // smaller than the request as a last resort: 20 MB against a full default plan finds no
        // fit in either reserve and frees the 6 MB block.
        released = (second && second->Release(size)) || (first && first->Release(0)) || (second && second->Release(0));
    }
    if (!ranBefore)
        trace_printf("\n Memory Allocation failed. Starting recovery using vyre_memory_buffer_size \n");
    if (ct_oom_debug_print()) {
        pfa_fprintf(pfa_stderr(), "OOM invoked at this Stack Trace:\n");
        uintptr_t frames[STACK_FRAMES];
        if (StackTrace_Capture(frames, STACK_FRAMES))
            ct_stack_print(frames, "", pfa_stderr());
    }
    // Reached when both reserves are empty or absent. Each return of 1 has used up at least one
    // block and the handler refills none, so a caller that keeps retrying gets 0 in the end unless
    // the reserves are filled again.
    if (!released) {
        trace_printf("Could not allocate block of size %d bytes\n", (int)size);
        return 0;
    }
    // Runs after the release, so the block is already given back when the host is told. With no
    // interface set, intfCopy is all zero and this is skipped.
    if (intfCopy.oom_notify_func)
        intfCopy.oom_notify_func(0, intfCopy.oom_notify_data);
    if (ct_oom_debug_print()) {
        int64_t blocks = 0, bytes = 0, system = 0, peak = 0;
        get_memory_usage(&blocks, &bytes, &system, &peak);
        dbg_info("OOM",
                 bytes == lastAppMemory ? "Retrying. Required size = %d ; Compacting ==> %d; Application size = %d"
                                        : "Invoked. Required size = %d ; Compacting ==> %d; Application size = %d",
                 (int)size, 0, (int)lastAppMemory);
        lastAppMemory = bytes;
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int ct_oom_debug_keep_memory(void)
try {
    // A non-zero value is kept for later calls; while it is 0 the environment is read again.
    if (keepMemoryMb == 0)
        if (const char *v = qmo_getenv("OOM_DEBUG_KEEP_MEMORY"))
            keepMemoryMb = atoi(v);
    if (keepMemoryMb <= 0)
        return 0;
    if (StackTrace_InitOnce()) {
        uintptr_t frames[STACK_FRAMES];
        if (StackTrace_Capture(frames, STACK_FRAMES))
            ct_stack_print(frames, "", nullptr);
    }
    // With 3000 MB available and 500 to keep, 2500 MB is reserved. A later call takes only what
    // has since risen above the 500.
    int surplus = ct_oom_avail_vm_mb() - keepMemoryMb;
    // One reservation stands for the surplus's megabyte reservations, kept for good.
    if (surplus > 0 && !reserveAddressSpace((size_t)surplus * OOM_MEGABYTE))
        surplus = 0;
    dbg_info("ct_oom_debug_keep_memory", "OOM: memory stolen = %d MB", surplus);
    dbg_info("ct_oom_debug_keep_memory", "OOM: keepMem env = %d MB, available vMem = %d MB ", keepMemoryMb,
             ct_oom_avail_vm_mb());
    return keepMemoryMb;
}
QMO_C_CATCH(qmoNullConv)

int ct_oom_get_flag(void)
try {
    return flagByte;
}
QMO_C_CATCH(qmoNullConv)

int ct_oom_set_flag(int value)
try {
    flagByte = value ? 1 : 0;
    return flagByte;
}
QMO_C_CATCH(qmoNullConv)

intptr_t ct_oom_get_word(void)
try {
    return spareWord;
}
QMO_C_CATCH(qmoNullConv)

intptr_t ct_oom_exchange_word(intptr_t value)
try {
    intptr_t old = spareWord;
    spareWord = value;
    return old;
}
QMO_C_CATCH(qmoNullConv)
