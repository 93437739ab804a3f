/*
** The core's answer to a failed allocation. A host hands the core its
** callbacks for the dialogs and notices around an out-of-memory event
** (OOMIntf); the core can hold back two reserves of memory that it gives up
** block by block when an allocation fails, so that the request can be retried
** and the host can save its work; and a few debugging aids report and use up
** the available address space.
**
** Nothing in the library builds the reserves or calls the handler: a host
** does both (ct_oom_reserves_build, then ct_oom_handler from its allocator
** when an allocation fails). The large-request reserve holds reserved,
** uncommitted address space in megabyte steps; the small-request reserve heap
** blocks of 256-byte steps. Neither is ever executable. None of this is
** guarded: it belongs to the thread that runs the core.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

typedef void (*oom_dialog_fn)(void);
typedef void (*oom_notify_fn)(int code, void *data);

/* Six words; the two spare ones are copied, never read. */
struct OOMIntf {
    oom_dialog_fn pre_dialog_func;
    oom_dialog_fn post_dialog_func;
    oom_notify_fn oom_notify_func;
    void *spare[2];
    void *oom_notify_data;
};

enum {
    OOM_BUFFER_SIZE_DEFAULT = 50, /* vyre_memory_buffer_size, megabytes */
    OOM_BUFFER_SIZE_MAX = 1000,
    OOM_LARGE_REQUEST = 512000,
    OOM_HEAP_RESERVE_TOTAL = 512000,
    OOM_HEAP_RESERVE_CHUNK = 256,
    OOM_MEGABYTE = 0x100000,
};

/* Blocks held back, largest first: Plan lays out the entries, Fill gets
** their blocks, Release gives one back. */
class VYR_EXPORT ctMemReserve {
public:
    struct Entry {
        int32_t size; /* bytes */
        void *block;  /* null when given back or not got */
    };

    ctMemReserve() = default;
    ctMemReserve(const ctMemReserve &) = delete;
    ctMemReserve &operator=(const ctMemReserve &) = delete;
    /* The entry array; each kind frees the blocks it still holds first. */
    virtual ~ctMemReserve();

    virtual void *Alloc(size_t size) = 0;
    virtual void Free(void *block) = 0;
    virtual size_t TotalSize() const = 0;
    virtual size_t ChunkSize() const = 0;
    virtual int Count() const { return (int)(TotalSize() / ChunkSize()); }
    /* The smallest held block of at least size (0: any), freed; false when
    ** there is none. */
    virtual bool Release(size_t size);

    /* Entries from TotalSize down by ChunkSize until their sum reaches
    ** target; false when the entry array cannot be made. */
    bool Plan(size_t target);
    /* A block for every entry without one; true when all have one. */
    bool Fill();
    /* Blocks held now. */
    int Held() const;

    Entry *entries = nullptr;
    int used = 0; /* entries planned */

protected:
    void FreeAll();
};

/* Reserved address space without access, (floor(sqrt(2N)) + 1) megabytes in
** one-megabyte steps. */
class VYR_EXPORT ctVirtualMemReserve : public ctMemReserve {
public:
    ~ctVirtualMemReserve() override;
    void *Alloc(size_t size) override;
    void Free(void *block) override;
    size_t TotalSize() const override;
    size_t ChunkSize() const override { return OOM_MEGABYTE; }
};

/* 512000 bytes of process-heap blocks in 256-byte steps. */
class VYR_EXPORT ctHeapMemReserve : public ctMemReserve {
public:
    ~ctHeapMemReserve() override;
    void *Alloc(size_t size) override;
    void Free(void *block) override;
    size_t TotalSize() const override { return OOM_HEAP_RESERVE_TOTAL; }
    size_t ChunkSize() const override { return OOM_HEAP_RESERVE_CHUNK; }
};

VYR_BEGIN_C

/* 0, or -1 when a set function would be replaced by a different one. */
VYR_EXPORT int ct_oom_setOOMIntf(const OOMIntf *intf);
/* 0 and the copy; -1 for a null destination or before the first set. */
VYR_EXPORT int ct_oom_getOOMIntf(OOMIntf *out);
/* "Invalid attempt to override OOMIntf::<member>"; -1. */
VYR_EXPORT int ct_oom_report_override(const char *member);
VYR_EXPORT int ct_oom_get_buffer_size(void);
/* 0 when the wide text reads as a number of 0 or more, which becomes the
** size; else -1 and the size stays. */
VYR_EXPORT int ct_oom_set_buffer_size(void *ignored, const wchar16 *value);
/* 1 when the size lies in 1..1000 and the memory debugging is not in mode 1. */
VYR_EXPORT int ct_oom_reserve_enabled(void);
/* OOM_DEBUG_PRINT is set (read once). */
VYR_EXPORT int ct_oom_debug_print(void);
/* Notes that no reserve is built here; 0. */
VYR_EXPORT int ct_oom_init(void);
/* Builds and fills both reserves for the current size (once): 1 when all
** their blocks are held, 0 when disabled or short. */
VYR_EXPORT int ct_oom_reserves_build(void);
/* Gives both reserves back. */
VYR_EXPORT void ct_oom_reserves_free(void);
VYR_EXPORT ctMemReserve *ct_oom_large_reserve(void);
VYR_EXPORT ctMemReserve *ct_oom_small_reserve(void);
/* The address space still available to the process, in megabytes. */
VYR_EXPORT int ct_oom_avail_vm_mb(void);
/* 1 when the available megabytes (rounded down to even) are less than twice
** the request's. */
VYR_EXPORT int ct_oom_vm_short(size_t size);
VYR_EXPORT void ct_oom_check_vm(void);
/* After a failed allocation of size: 1 when memory was given back and the
** allocation may be retried (the host's notice called), else 0. */
VYR_EXPORT int ct_oom_handler(size_t size);
/* With OOM_DEBUG_KEEP_MEMORY megabytes set, reserves all but that much of
** the address space for good; the amount, 0 when off. */
VYR_EXPORT int ct_oom_debug_keep_memory(void);
VYR_EXPORT int ct_oom_get_flag(void);
VYR_EXPORT int ct_oom_set_flag(int value);
VYR_EXPORT intptr_t ct_oom_get_word(void);
VYR_EXPORT intptr_t ct_oom_exchange_word(intptr_t value);

VYR_END_C
