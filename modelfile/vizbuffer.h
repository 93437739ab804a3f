/*
** The byte buffer of a model-file handle: the output side (appending,
** flushing through the block writer) and the read side (positions, refills,
** lines, byte runs, decompressing reads of compressed sections).
*/
#pragma once

#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"
#include <cstdint>

enum : int32_t {
    VIZ_LOOKBACK = 1600,     /* bytes the compact binary reader keeps */
    VIZ_POP_BYTES = 12,      /* end codes after a section's last byte */
    VIZ_FLUSH_LINE = 130715, /* a line-writer flushes above this fill */
    VIZ_FLUSH_MARK = 130815,
};

VYR_BEGIN_C

/* ---- output ---- */
/* Allocates (when missing) and empties the buffer; 1, 0 for a null handle. */
int viz_alloc_buffer(VIZ_FILE *file);
/* Releases the buffer and the read-ahead buffer. */
void viz_release_buffer(VIZ_FILE *file);
/* Writes the buffer's dirty bytes through the block writer. */
int viz_flush_buffer(VIZ_FILE *file, int write_through);
int viz_flush(VIZ_FILE *file);
/* Appends raw bytes; gives length. */
int viz_write_bytes(VIZ_FILE *file, const void *bytes, int length);
/* A buffer holding bytes read, not written, is emptied and moved to its
** logical position, so that the next bytes are written there. */
void viz_begin_write(VIZ_FILE *file);
/* "#" text LF and "@" text LF; 0. */
int viz_comment(VIZ_FILE *file, const char *text);
int viz_field_name(VIZ_FILE *file, const char *text);
/* Grows the buffer to hold at least size bytes (capacity and read size follow). */
int viz_grow_buffer(VIZ_FILE *file, int size);

/* ---- positions ---- */
int viz_tell(VIZ_FILE *file, int64_t *out);
int viz_seek(VIZ_FILE *file, int64_t offset);
int viz_seek_end(VIZ_FILE *file);
int viz_sync_file_position(VIZ_FILE *file);
void viz_reset_buffer(VIZ_FILE *file);
int viz_is_open(const VIZ_FILE *file);

/* ---- reading ---- */
/* Up to n bytes; the count, 0 at the end, -1 on failure. */
int viz_read(VIZ_FILE *file, void *dest, int n, int peek);
/* One line of at most max characters (-1: 1023) into dest (max + 1 bytes),
** newline kept; null when none. */
char *viz_read_line(VIZ_FILE *file, char *dest, int max);
/* Moves to the start of the next line that begins with c, the position
** counting as the start of a line, without copying the lines passed: 1,
** or 0 at the end of the input. */
int viz_skip_to_line_starting(VIZ_FILE *file, char c);
/* One line into file->line: 1 with a newline, else 0; *length_out its length. */
int viz_bgets(VIZ_FILE *file, int *eof_out, int *length_out);
int viz_refill_buffer(VIZ_FILE *file, int *eof_out);
int viz_fill_buffer(VIZ_FILE *file, const char *keep_from, int keep_length);
int viz_read_buffer_low(VIZ_FILE *file, char **buffer, int *capacity, int *read_size, const char *keep_from,
                        int keep_length);
int viz22_fill_buffer(VIZ_FILE *file);
const char *viz_lookback_region(VIZ_FILE *file, int *length_out);

/* ---- writing ---- */
int viz_actually_write(VIZ_FILE *file, int compress_now, int last);
int viz_compress(VIZ_FILE *file, uint8_t *out_cursor);
int viz_compress_finish(VIZ_FILE *file, uint8_t *out_cursor);
void viz_update_checksum(VIZ_FILE *file, const void *bytes, int64_t n);

/* ---- read-ahead ---- */
int set_viz_thread_mode(int mode);
int get_viz_thread_mode(void);
void viz_maybe_start_thread(VIZ_FILE *file);
/* Stops and awaits the read-ahead thread, deletes its semaphores. */
void viz_stop_thread(VIZ_FILE *file);

/* The text reader met "#END_OF_VIZ" in file->line: 1 when the text ends. */
int viz_check_end_of_file(VIZ_FILE *file);

VYR_END_C
