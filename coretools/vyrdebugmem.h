/*
** Memory debugging: a leak and ownership tracker for the core's memory
** managers. Switched on by a host (debugmem_command, debugmem_start), every
** block a manager hands out gets a tracking slot: its owner, the owner's
** request number, its size, and what up to four application trackers note.
** On request it writes, per manager, the blocks not yet released
** ("memmgr%d.dat") and a summary of live memory by owner ("memowner.dat",
** copied to "unreleased.memory"). A later run reads the list back at start,
** and an owner's allocation with a listed request number is announced as a
** known leak, so a developer can stop at the allocation that leaks.
**
** Each manager's record lives in a zone of that manager and is reached
** through the manager's debug slot; its first member is the table of
** operations the manager calls, under its own lock where it has one. The
** record's busy counter (changed atomically) keeps the tracker's own
** allocations untracked. The tracker acts only under the memory layer's
** style 2; the usage statistics need style 0 and its block-chain walk,
** which this library's memory layer does not offer, so they print nothing.
*/
#pragma once

#include <cstdint>
#include <cstdio>

#include "basictk/rtlcore/memmgr.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

struct attached_pair;
struct btree;
struct zone_rec;

enum {
    DEBUGMEM_SLOTS_PER_CHUNK = 16384,
    DEBUGMEM_TRACKERS = 4,
    DEBUGMEM_OWNER_NAME = 260,
    DEBUGMEM_STATE_CARRIER = 0, /* made only to carry attached data */
    DEBUGMEM_STATE_TRACKING = 1,
    DEBUGMEM_STATE_STOPPED = 2
};

struct debugmem_leak {
    debugmem_leak *next;
    int32_t request;
    int32_t size;
};

struct debugmem_owner {
    const char *name;
    DWORD thread;
    int32_t requests; /* the next request number */
    debugmem_leak *leaks;
};

struct debugmem_slot {
    debugmem_owner *owner;
    void *block; /* null once released or replaced */
    intptr_t data[DEBUGMEM_TRACKERS];
    int32_t request; /* while free: the id of the next free slot */
    uint32_t linked; /* the slot this block was reallocated from */
    uint32_t size;
};

struct debugmem_rec {
    memmgr_hooks ops; /* first: the manager's debug slot points here */
    zone_rec *zone;
    btree *owners;
    debugmem_owner *default_owner;
    debugmem_slot **chunks; /* xar of chunks of DEBUGMEM_SLOTS_PER_CHUNK slots */
    attached_pair *attached;
    uint32_t slot_count;
    uint32_t free_head;
    int32_t state;
    int32_t number;
    DWORD thread;
    int32_t busy;
    int32_t known_leaks;
};

typedef void (*debugmem_snapshot_fn)(intptr_t *data, memmgr_rec *tracker_mgr, void *block, memmgr_rec *mgr);
typedef void (*debugmem_release_fn)(intptr_t data);
typedef void (*debugmem_print_fn)(FILE *out, intptr_t data);
typedef int (*debugmem_compare_fn)(intptr_t a, intptr_t b);

VYR_BEGIN_C

VYR_EXPORT void debugmem_command(const char16_t *text);
VYR_EXPORT void debugmem_start(void);
VYR_EXPORT void debugmem_stop(void);
VYR_EXPORT void debugmem_discard(void);
VYR_EXPORT void debugmem_start_if_style2(void);
VYR_EXPORT void debugmem_stop_if_style2(void);
VYR_EXPORT int debugmem_report(void);
VYR_EXPORT void debugmem_write_unreleased(void);
VYR_EXPORT void debugmem_write_owner_summary(void);
VYR_EXPORT void debugmem_set_filter(const char *text);
/* 1 when added; the fifth is refused. */
VYR_EXPORT int debugmem_add_app_tracker(debugmem_snapshot_fn snapshot, debugmem_release_fn release,
                                        debugmem_print_fn print, debugmem_compare_fn compare, memmgr_rec *mgr);
/* 1 and the manager's attached-data slot of the kind in *out; 0 when unavailable. */
VYR_EXPORT int debugmem_attached_slot(memmgr_rec *mgr, int kind, int create, void ***out);
VYR_EXPORT void debugmem_pause_manager(memmgr_rec *mgr, int flag);

/* The operations a manager calls. */
void debugmem_init(memmgr_rec *mgr, int number);
uint32_t debugmem_alloc(memmgr_rec *mgr, debugmem_rec *rec, void *block, const char *owner);
void debugmem_realloc(memmgr_rec *mgr, debugmem_rec *rec, uint32_t *slot_id, void *block, const char *owner);
void debugmem_release(memmgr_rec *mgr, debugmem_rec *rec, uint32_t slot_id);
uint32_t debugmem_release_slot(memmgr_rec *mgr, debugmem_rec *rec, uint32_t slot_id, int recursive);
/* 1 when every slot checked out. */
int debugmem_check(memmgr_rec *mgr, debugmem_rec *rec);
void debugmem_pause(memmgr_rec *mgr, debugmem_rec *rec, int flag);
void debugmem_owner_name(memmgr_rec *mgr, debugmem_rec *rec, uint32_t slot_id, char *buffer);
void debugmem_zone_thread(memmgr_rec *mgr, debugmem_rec *rec);
debugmem_slot *debugmem_slot_access(memmgr_rec *mgr, debugmem_rec *rec, uint32_t slot_id, int create);
/* The record of a manager, or null. */
debugmem_rec *debugmem_record_of(memmgr_rec *mgr);

/* Usage statistics: style 0 only, so nothing in this library. */
VYR_EXPORT void memusage_report(void *file);
VYR_EXPORT void memusage_report_last(void *file);
VYR_EXPORT void memusage_increment_report(void *file);
/* 1 when the value is in the process-wide watch list (empty here). */
VYR_EXPORT int debug_watch_pointer(const void *pointer);
VYR_EXPORT int debug_watch_id(int id);

VYR_END_C
