/*
** The structure codec: every structured record of a model file is written
** and read by walking its data-dictionary table over the record, in the
** form the handle asks for (classic text, compact text, or the compact
** binary form of sections marked binary).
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
** belongs to a lower level. */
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

VYR_END_C
