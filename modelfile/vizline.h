/*
** The line protocol of the text bodies: every line begins with its level
** (classic text "level text", compact text "level field text", continuation
** "$text" one level below the last numbered line, field-name lines
** "@name number", comments "#..."). Writers append whole lines to the
** handle's output buffer; the reader hands out the next line of an asked
** level and keeps the following line read ahead (held in the handle's line
** with its level), so a caller sees where its level ends.
**
** Also the read sizes of short probes and of sections.
*/
#pragma once

#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

enum : int32_t {
    VIZ_WRAP_COLUMN = 78, /* continuation pieces start a new line from here */
    /* viz_putfield_piece pieces */
    VIZ_PIECE_START = 1,
    VIZ_PIECE_NEXT = 2,
    VIZ_PIECE_LAST = 3,
    VIZ_PIECE_TEXT = 4,
    VIZ_PIECE_TEXT_END = 5,
};

VYR_BEGIN_C

/* "level text\n"; the characters written, -1 on failure. */
int viz_puts(VIZ_FILE *file, const char *text, int level);
/* "level field text\n"; the characters written, -1 on failure. */
int viz_puts_simple(VIZ_FILE *file, int field_number, const char *text, int level);
/* The same line for a whole number, formatted straight into the line. */
int viz_puts_simple_int(VIZ_FILE *file, int field_number, int32_t value, int level);
/* One piece of a multi-value field; *line_length is the caller's count of
** characters on the current line. The characters appended (1 for the last
** piece). */
int viz_putfield_piece(VIZ_FILE *file, const char *text, int level, int piece, int *line_length);
/* The text without a line end; its length. */
int viz_put_raw(VIZ_FILE *file, const char *text);

/* The text of the next line of level into out (VIZ_LINE_SIZE bytes), or
** null at the end of the level; level -1: the next line unchanged. */
char *viz_get_level_line(VIZ_FILE *file, char *out, int level);
/* Reads up to the first level line of a body; 1 when found. */
int viz_read_first_level(VIZ_FILE *file);
/* Registers the held "@name number" line; 1, 0 when refused. */
int viz_process_field_name(VIZ_FILE *file);

/* Lowers the read size for a short probe (changed_out 1 when it did). */
void viz_temp_set_buffer_size(VIZ_FILE *file, int size, int *changed_out, int *old_out);
void viz_temp_restore_buffer_size(VIZ_FILE *file, int size, int changed, int old);
/* Read size back to 0x20000 at the current position; 1, 0 without a buffer. */
int reset_viz_buffer_size(VIZ_FILE *file);
/* Read size of a section; 1, 0 without a buffer or for a size of 0 or less. */
int viz_set_buffer_size(VIZ_FILE *file, int size);
/* Enlarges *block to size bytes (one more allocated); 1, 0 on failure. */
int viz_grow_block(char **block, int *capacity, int size);

VYR_END_C
