/*
** Reading and writing an open record's stream. The file may be stored in
** any encoding while callers work in the process encoding (UTF-8 in Unicode
** mode, else the language's EUC encoding): reads convert the file's bytes
** through a UTF-16 pivot into the process encoding, writes the other way,
** byte-order marks are found and written, line reads never end inside a
** character, and positions are byte offsets in the file of the text a
** reader logically stands at. A file in the process encoding, and a record
** set to raw, pass their bytes straight to the location.
**
** Statuses are the layer's PFA_E_ codes: 11 invalid record or directory, 10
** not open, 9 bad argument or a write that made no text, 8 a refused
** encoding change, 5 end of file (never with bytes delivered). A record and
** its stream belong to one thread at a time.
*/
#pragma once

#include <cstdarg>
#include <cstdint>

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* Units of a stream's pivot, bytes of a raw read and of a write's output. */
enum { PFA_PIVOT_UNITS = 1025 };

/* The location methods last done by a stream (pfa_stream.last_op). */
enum { PFA_OP_POSITIONED = 15, PFA_OP_READ = 18, PFA_OP_WRITTEN = 21 };

VYR_BEGIN_C

/* ---- encoding control ---- */

/* -3 on a decided stream switches it to raw at the logical position; any
** other code there is refused (8). 9 for a directory. An explicit code other
** than -3 makes a binary open transcode. */
VYR_EXPORT int pfa_put_encode(pfa_file *record, int code);
/* The decided code of an open stream, else the record's; -1 invalid. */
VYR_EXPORT int pfa_get_encode(pfa_file *record);
/* 0 the language's native encoding, -1 its EUC encoding, -2 and -4 the
** process encoding (-4 reported); others unchanged. */
VYR_EXPORT int pfa_normalize_encoding(int code);

/* ---- reading ---- */

/* Up to count bytes; no terminator. */
VYR_EXPORT int pfa_read_file(pfa_file *record, int count, int *got, char *buffer);
/* One line of at most count - 1 bytes, terminated when shorter than count. */
VYR_EXPORT int pfa_fgets(pfa_file *record, int count, int *got, char *buffer);
/* The body of both: stop 0 for blocks, '\n' for lines. got may be null. */
VYR_EXPORT int pfa_read_file_low(pfa_file *record, int count, int *got, char *buffer, int stop);
/* 0 to 255, or -1 at the end of the file or on failure. */
VYR_EXPORT int pfa_fgetc(pfa_file *record);
/* Pushes one byte back: 0 done, otherwise the location's answer or 1. */
VYR_EXPORT int pfa_ungetc(int c, pfa_file *record);
/* Scans one line of at most 260 bytes: 1 when the read worked or hit the
** end and nothing was converted, else the read's status. */
VYR_EXPORT int pfa_fscanf(pfa_file *record, const char *format, ...);

/* ---- writing ---- */

VYR_EXPORT int pfa_write_file(pfa_file *record, int count, const char *data);
/* Bytes as they are, whatever the encoding. */
VYR_EXPORT int pfa_write_raw(pfa_file *record, int count, const char *data);
VYR_EXPORT int pfa_fputs(pfa_file *record, const char *text);
VYR_EXPORT int pfa_fputc(int c, pfa_file *record);
/* The core's printf formats (%ws takes 16-bit text); 1 when formatting
** fails. */
VYR_EXPORT int pfa_fprintf(pfa_file *record, const char *format, ...);
VYR_EXPORT int pfa_vfprintf(pfa_file *record, const char *format, va_list args);
VYR_EXPORT int pfa_flush_file(pfa_file *record);

/* ---- positions, buffering and the rest ---- */

/* 9 for a null out. */
VYR_EXPORT int pfa_get_file_position(pfa_file *record, int64_t *position);
/* 9 for a negative position. */
VYR_EXPORT int pfa_set_file_position(pfa_file *record, int64_t position);
/* Back to the first byte behind a byte-order mark. */
VYR_EXPORT int pfa_rewind_file(pfa_file *record);
/* To the end. */
VYR_EXPORT int pfa_unwind_file(pfa_file *record);
/* The location's PfaFseek with the four arguments. */
VYR_EXPORT int pfa_fseek(pfa_file *record, void *buffer, int offset, int size, int extra);
VYR_EXPORT int pfa_setbuf(pfa_file *record, char *buffer);
/* A file-system stream given a null buffer and a buffering mode gets one
** of size bytes that it owns until the close; asking again for the same
** changes nothing. */
VYR_EXPORT int pfa_setvbuf(pfa_file *record, char *buffer, int mode, int size);
/* 1 when not open; length points at an int64_t for the file system. */
VYR_EXPORT int pfa_truncate_file(pfa_file *record, void *length);
/* Copies source to target up to the two-byte cookie; 11 unless both are
** valid and of one location type. */
VYR_EXPORT int pfa_copy_through_cookie(pfa_file *source, pfa_file *target, void *cookie, void *out);
/* count bytes of source from offset from_at onto target where it stands,
** copied inside the kernel; *copied the bytes copied, fewer at the end of
** the source. Both records are flushed first; then target stands behind the
** bytes copied and source behind the last byte read. 8, with nothing copied
** or moved, when the kernel cannot copy between the two (not both binary
** file-system streams, or either one transcoding): the caller copies through
** a buffer of its own. */
int pfa_copy_file_range(pfa_file *source, int64_t from_at, pfa_file *target, int64_t count, int64_t *copied);

VYR_END_C

/* ---- the layer's own steps (open and close use them) ---- */

/* Decides the encoding of an open once. Reading: data is the first bytes of
** the file (null: put off). Writing: data receives the byte-order mark
** (room for 4; null: put off for the UTF encodings). *mark gets its length. */
void pfa_setup_transcoding(pfa_stream *stream, int code, int reading, unsigned char *data, int length, int *mark);
bool pfa_is_transcoding(const pfa_file *record);
/* 1 when the stream already did operation op, else 0 (and the stream is
** moved to the logical position when it turns from reading). */
int pfa_switch_stream_op(pfa_file *record, int op);
/* Empties the pivot and resets both converters; the pivot then starts at
** position (the location's own when negative). */
void pfa_reset_transcoding(pfa_file *record, int64_t position);
void pfa_put_encode_raw(pfa_file *record);
/* The encoding an append continues in, decided from the file's first bytes
** through the record's open probe stream, which is closed. */
void pfa_probe_append_encoding(pfa_file *record);
/* Frees the converters and buffers of a stream. */
void pfa_release_transcoding(pfa_stream *stream);
