/*
** Store suppression: one process-wide pointer, null at start. While it is
** set, the guarded stores below change nothing.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Returns the previous pointer. */
VYR_EXPORT void *store_suppression_set(void *pointer);
VYR_EXPORT void *store_suppression_get(void);
/* Stores value at address unless suppressed or the address is null; 0. */
VYR_EXPORT int store_unless_suppressed(int *address, int value);
/* The same for an 8-byte field, writing only its first 4 bytes. */
VYR_EXPORT int store_unless_suppressed_low(void *address, int value);

VYR_END_C
