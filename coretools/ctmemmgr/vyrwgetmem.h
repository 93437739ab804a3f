/*
** The per-thread scratch zone: one zone per thread, bound to the thread
** that made it, reached through the thread-local object w_zone_key. Blocks
** live until the thread empties or frees its zone.
*/
#pragma once

#include "platform/vyrexport.h"

enum { WGETMEM_CHUNK = 32768, WGETMEM_ZONE_FLAGS = 5 };

VYR_BEGIN_C

/* Creates the key once and clears the calling thread's value. */
VYR_EXPORT void wgetmem_key_create(void);
/* Deleting a key that does not exist stops the process. */
VYR_EXPORT void wgetmem_key_delete(void);
/* A new zone for the calling thread; an older one is not freed. */
VYR_EXPORT void wgetmem_zone_create(void);
VYR_EXPORT void wgetmem_zone_free(void);
/* A block from the calling thread's zone (made on first use); size 0 or
** below empties the zone and returns null. */
VYR_EXPORT void *wgetmem(int size);

VYR_END_C
