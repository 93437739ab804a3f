/*
** Allocator families. Every block goes back to the family that gave it.
**
**   standard  qmoAlloc/qmoReAlloc/qmoFree      through a replaceable record
**   system    qmoSysAlloc/qmoSysReAlloc/qmoSysFree   the toolkit's private heap
**   core      qmoGetMem/qmoRelocMem/qmoRlsMem          the memory managers
**   string    qmoStrAlloc/qmoStrReAlloc/qmoStrFree     the memory managers
**
** A family can be handed around as a qmoMemAPI record so that containers and
** strings can be told which family to use. In the system, core and string
** families a size of 0 counts as 1 and freeing null does nothing.
*/
#pragma once

#include <cstddef>

#include "platform/vyrexport.h"
#include "platform/wintypes.h"

struct qmoMemAPI {
    void *(*alloc)(size_t size);
    void *(*realloc)(void *block, size_t size);
    void (*free)(void *block);
};

VYR_BEGIN_C

/* Standard family: continue at whatever the record holds, arguments as given. */
VYR_EXPORT void *qmoAlloc(size_t size);
VYR_EXPORT void *qmoReAlloc(void *block, size_t size);
VYR_EXPORT void *qmoRealloc(void *block, size_t size);
VYR_EXPORT void qmoFree(void *block);
/* The standard record itself: a caller may replace its functions for the
** whole process, before other threads allocate. */
VYR_EXPORT qmoMemAPI *qmoStdMemAPI(void);

/* System family over the private heap shared by the whole process. */
VYR_EXPORT void *qmoSysAlloc(size_t size);
VYR_EXPORT void *qmoSysReAlloc(void *block, size_t size);
/* Nonzero on success; 0 for a null block. */
VYR_EXPORT int qmoSysFree(void *block);
VYR_EXPORT const qmoMemAPI *qmoSysMemAPI(void);

/* Core and string families: getmem, relocmem and rlsmem, never giving the
** null of a zero size nor releasing on a resize to 0. */
VYR_EXPORT void *qmoGetMem(size_t size);
VYR_EXPORT void *qmoRelocMem(void *block, size_t size);
VYR_EXPORT int qmoRlsMem(void *block);
VYR_EXPORT const qmoMemAPI *qmoVyrMemAPI(void);
VYR_EXPORT void *qmoStrAlloc(size_t size);
VYR_EXPORT void *qmoStrReAlloc(void *block, size_t size);
VYR_EXPORT int qmoStrFree(void *block);
VYR_EXPORT const qmoMemAPI *qmoStrMemAPI(void);

/* A flag the core family keeps for its callers; nothing else reads it. */
VYR_EXPORT int qmoVyrMemSetLocking(int flag);
VYR_EXPORT int qmoVyrMemLocking(void);

VYR_END_C

/* Whether the standard record holds the runtime's malloc, realloc and free
** (false before the core's set-up and while a caller has its own there). */
bool qmoStdMemIsRuntime();

/* The private heap, created on first use (growable, 512 KiB initial commit)
** and never destroyed. Null only when it cannot be created. */
HANDLE qmoPvtHeap();
