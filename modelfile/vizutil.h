/*
** Small services of the model-file layer that no road of the system calls:
** the data size of a record as its table describes it, a dump of one
** record in the classic text form, copying and deleting a file by its wide
** path, and a process-wide call counter.
*/
#pragma once

#include <cstdint>

#include "modelfile/vizdd.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

/* Adjusts the dump's handle before the record is written. */
typedef void (*viz_dump_setup_fn)(VIZ_FILE *file);

/* The kinds of viz_count_calls. */
enum : int {
    VIZ_COUNT_RESET = 2,
    VIZ_COUNT_CALL = 3,
    VIZ_COUNT_LIMIT = 50, /* calls counted before the answer turns to 1 */
};

VYR_BEGIN_C

/* *size gets the bytes of record's values as the compact writer walks them:
** per value its type's size (viz22_value_size; a pointer's is the native
** one) times its element count, plus one type size per obsolete entry met.
** file may be null (a handle of its own is used). 0, or 100 for a missing
** table or size, VIZ_INVALID for a bad handle. */
int viz_struct_data_size(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent, int64_t *size);
/* Writes record in the classic text form into the file name ("w+"), or to
** standard output for a null name, which stays open; setup may adjust the
** handle first. 0, or the file layer's status when the file cannot be
** opened. */
int viz_dump_struct(const char *name, VIZ_DD_ENTRY *table, void *record, viz_dump_setup_fn setup);
/* Copies the file source names to target, version 1 of a source taken as
** the file without a version when that version does not exist. 1 on
** success, 0 otherwise. */
int viz_copy_file_wname(const char16_t *source, const char16_t *target);
/* Deletes the file path names (the version it names); the file layer's
** status. */
int viz_delete_file_wname(const char16_t *path);
/* VIZ_COUNT_RESET: counter to 0, gives 1. VIZ_COUNT_CALL: counts the call,
** gives 0 while fewer than VIZ_COUNT_LIMIT were counted since the reset,
** then 1. Other kinds give 1. */
int viz_count_calls(int type);

VYR_END_C
