/* Small file utilities: a program found along PATH, and byte counts as text. */
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 0 found (out, 260 bytes, its full name), 4 not found, 100 without PATH or
** for a name with neither base name nor extension. */
VYR_EXPORT int find_in_path(const char *program, char *out);
/* "N bytes", "N Kbytes", "N Mbytes" or "N Gbytes" into out (32 bytes). */
VYR_EXPORT char *format_byte_size(uint32_t size, char *out);

VYR_END_C
