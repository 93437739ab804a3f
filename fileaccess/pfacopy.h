/*
** Whole-file operations on records: copying (by the operating system
** between two file-system files, else through the streams), moving and
** renaming (through the location when it can, else copy and delete),
** giving a record a free temporary name, copying bytes or the rest of an
** open stream, and copying up to the compressed data's magic. A copy
** announces "ctpfa" event 9, a move event 8, each listener called with its
** data words, the source and the target.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

enum { CTPFA_EVENT_CHDIR = 2, CTPFA_EVENT_MOVED = 8, CTPFA_EVENT_COPIED = 9 };

/* Block sizes of a stream copy. */
enum { PFA_COPY_MIN_BLOCK = 4096, PFA_COPY_DEFAULT_BLOCK = 0x20000, PFA_COPY_MAX_BLOCK = 0x400000 };

/* A stream copy's filter: gets one block, points *out at the bytes to write
** (the block itself or storage of its own, valid until the next call) and
** *out_length at their count; a non-zero answer ends the copy with it. */
typedef int (*pfa_copy_filter_fn)(char *block, int length, char **out, int *out_length, void *data);

VYR_BEGIN_C

/* Source choice 0 or 1, target choice 0 to 2 (pfaversion.h). 11 bad
** arguments; 8 an open record or a version choice on another machine; 2
** missing, 7 unreadable source or unwritable target directory; 12 an
** existing target that may not be written; else the copy's status. */
VYR_EXPORT int pfa_copy_file(pfa_file *source, int source_choice, pfa_file *target, int target_choice);
/* Copies the rest of an open source into an open target, every block
** through the filter when one is given, and closes the source. */
VYR_EXPORT int pfa_copy_stream(pfa_file *source, pfa_file *target, pfa_copy_filter_fn filter, void *data);
/* 11 unless both are open files; then pfa_copy_stream without a filter. */
VYR_EXPORT int pfa_copy_open_files(pfa_file *source, pfa_file *target);
/* count bytes: 11 invalid records, 1 a failed or short read or a failed
** write; the target is flushed. */
VYR_EXPORT int pfa_copy_bytes(pfa_file *source, pfa_file *target, int64_t count);
/* Into a target file or directory: 2 missing source, 8 a source with a
** substitute stream or a move into the directory it lies in. An open
** source renamed by its location stays open on the target. */
VYR_EXPORT int pfa_move_file(pfa_file *source, pfa_file *target);
/* Modes: 0 the record's version, 1 the newest, 2 into the next free
** version of the new name, 3 every version. 4 a name the type refuses. */
VYR_EXPORT int pfa_rename_file(pfa_file *record, const char *new_name, int mode);
/* Null-terminated lists of records and their new names, renamed by one
** call of the location: 0 for an empty list, 14 a location without it, 9
** a record of another location type. */
VYR_EXPORT int pfa_rename_files(pfa_file **records, const char *const *new_names, void *argument);
/* The record gets a free temporary name of the type (-5: a directory name
** with its closing '/'), in its own directory when that may be written. */
VYR_EXPORT int pfa_make_temp_name(pfa_file *record, int type);
VYR_EXPORT int pfa_set_direct_access(pfa_file *record);
/* Copies the source to the target up to the magic 1F 9D (consumed): 0 at
** the magic, 2 (*reached_end set) at the end, 1 a failed write. */
VYR_EXPORT int uncompress_thru_cookie(pfa_file *source, pfa_file *target, int *reached_end);

VYR_END_C
