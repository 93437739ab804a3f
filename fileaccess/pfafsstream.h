/*
** The streams of the file-system (1), UNC (4) and stdio (8) locations: the
** handle a record keeps in its pfa_stream while open, a runtime stream or a
** descriptor, and the methods that open, read, write, position and close
** it, with the file operations on names. Positions are 64-bit: the method
** arguments that carry one point at an int64_t.
**
** UNC names never reach the local file system: the UNC location's opens,
** delete and truncation answer as for an unreachable share.
*/
#pragma once

#include <cstdint>
#include <cstdio>

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

struct pfafs_stream {
    int32_t fd; /* -1 when the runtime stream is in use */
    FILE *file;
    char *buffer; /* a stream buffer the handle owns (freed after the close), or null */
    int32_t buffer_size, buffer_mode;
};

VYR_BEGIN_C

VYR_EXPORT pfafs_stream *pfafs_stream_new(void);
/* Stores the runtime stream in the handle of the slot, made when empty; 9
** for a missing slot. */
VYR_EXPORT int pfafs_attach_file(pfa_file *record, FILE *file, void **slot);
/* An open record "dummy.tmp" over a temporary runtime stream (gone when
** closed); null when none can be made. */
VYR_EXPORT pfa_file *pfafs_temp_file_pfa(void);
/* The runtime stream of a name and mode; null on failure (errno kept). */
VYR_EXPORT FILE *pfalangwrap_fopen(const char *name, const char *mode);
VYR_EXPORT int pfafs_open_low(pfa_file *record, pfa_stream *stream, char *name, int flags, int permission);
VYR_EXPORT int pfafs_fopen_low(pfa_file *record, pfa_stream *stream, char *name, const char *mode);
/* Up to count bytes from offset from_at of one file to offset to_at of
** another, inside the kernel; *copied the bytes copied (fewer at the end of
** the source). Neither stream's position or buffer is used or changed.
** PFA_E_NOT_ALLOWED when the kernel cannot copy between the two (not both
** binary file-system streams, or a file system without the call) and
** nothing was copied. */
int pfafs_copy_range(pfa_file *from, int64_t from_at, pfa_file *to, int64_t to_at, int64_t count, int64_t *copied);

VYR_END_C

void pfafs_register_streams(void);
void pfaunc_register_streams(void);
void pfastdio_register_methods(void);
