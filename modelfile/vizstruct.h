/*
** The structure codec: every structured record of a model file is written
** and read by walking its data-dictionary table over the record, in the
** form the handle asks for (classic text, compact text, the XML form
** through the host's cursor, or the compact binary form of sections marked
** binary).
**
** Reads are guarded: a data error found by any decoder, or a bound a
** decoder checks, ends the read with 26 (VIZ_DATA_ERROR), leaving what was
** read so far in the caller's record for the caller to release.
*/
#pragma once

#include <cstdint>

#include "modelfile/vizdd.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

enum : int32_t {
    VIZ_DATA_ERROR = 26,
    VIZ_GUARD_OFF = 137,
};

/* The data-error hook: called with 1 after the error is displayed. */
typedef void (*viz_data_error_fn)(int);

/* Where a guarded read resumes: set once a data error ended the read. */
struct viz_guard_point {
    int resumed;
};

/* Receives the slot index of each field line read in a table marked
** VIZ_TOC_LEVEL (the old table of contents keeps it as its line prefix). */
typedef void (*viz_toc_level_fn)(VIZ_FILE *file, int slot_index);

VYR_BEGIN_C

/* Writes record (of table entry table) at level; parent is the enclosing
** record or null. Top-level callers pass level 0. */
int viz_writestruct(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent);
/* Reads the fields at level (1 at the top: the record's own line was read
** by the caller) into target: the record, or for a pointer table the
** address of the record pointer. 0 or an error code (26 data error). */
int viz_readstruct(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *target);
/* viz_readstruct in text forms into a preallocated record when the file
** layer has one. */
int viz_readstruct_toplevel(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void **target);
/* The text walks. */
int viz_write_structure(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent);
int viz_read_structure(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *target, void *preallocated);
/* Resolves the field named by a line (after its level): its entry (the
** alternative for a variant) and the variant entry; 1 for a variant. */
int viz_get_entry_and_name(VIZ_FILE *file, const char *line, VIZ_DD_ENTRY *table, int *block, int *index,
                           VIZ_DD_ENTRY **entry, VIZ_DD_ENTRY **variant_entry);
/* Reads the next line of level into line: 0, or 4 when the next line
** belongs to a lower level. In the XML form it moves the cursor (first: to
** the first child of the current element) and gives the move's status. */
int viz_read_field_line(VIZ_FILE *file, char *line, int level, int first);
/* 1 when line's field is the one named. */
int viz_line_names_field(VIZ_FILE *file, const char *line, const char *name);
/* Copies the text after the first blank of line into buffer; 1. */
int viz_copy_after_blank(char *buffer, const char *line);

/* The guard of structure reads. */
/* Sets the data-error hook (null: none); gives the previous one. */
viz_data_error_fn viz_set_data_error_hook(viz_data_error_fn hook);
/* Reports a data error "name: format(text)". From a reader without a hook
** it ends the guarded read with 26 (it does not return); otherwise it
** reports and returns. */
void viz_report_data_error(int from_reader, const char *name, const char *format, const char *text);
/* Starts a guarded read: *saved receives the resume point active so far.
** 0 when the read is guarded, 137 when the guard is off (the read runs
** without one); called again with point after a data error ended the read,
** makes *saved active again and gives 26. */
int viz_readstruct_signal_setup(viz_guard_point **saved, viz_guard_point *point);
/* Ends a guarded read that finished: *saved is active again. */
void viz_readstruct_cleanup(viz_guard_point *saved);
/* Ends the read in progress (with the guard off as well): counts the call,
** reports text under name in a debugging run with reporters on. Returns
** only when no read is in progress. */
void viz_readstruct_signal_handler(const char *name, const char *text);
/* Hands a data error to the handler; 0 when it returns. */
int viz_readstruct_crash_wrapper(const char *name, const char *text);
/* The handler's calls in the process. */
int viz_readstruct_handler_calls(void);
/* A bound check failed inside a read: reports as a reader does, then ends
** the read in progress with 26 whether or not a hook took the report;
** outside any read sets the handle's status to 26 and gives 26. */
int viz_read_data_error(VIZ_FILE *file, const char *name, const char *format, const char *text);
/* Runs body(arg) as one guarded read: its result, or 26 when a data error
** ended it. */
int viz_guarded_read(int (*body)(void *), void *arg);
/* Sets the VIZ_TOC_LEVEL receiver (null: none); gives the previous one. */
viz_toc_level_fn viz_set_toc_level_hook(viz_toc_level_fn hook);

VYR_END_C
