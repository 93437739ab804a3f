/*
** A model file that holds one section: written whole from one structure,
** read whole into one structure or into a block of raw bytes. Each call
** opens, works and closes; nothing stays open between calls.
*/
#pragma once

#include <cstdint>

#include "fileaccess/pfafile.h"
#include "modelfile/vizdd.h"
#include "modelfile/vizheader.h"
#include "platform/vyrexport.h"

enum : int32_t {
    VIZ_STRUCT_FILE_NOT_OPENED = -333, /* the file could not be opened for reading */
};

VYR_BEGIN_C

/* Writes structure (of table entry table) as the section tag_name of a new
** file of viz_type in the current version, compact text with exact numbers;
** writer (may be null) writes the header's model data from structure. 0,
** 9 when the file cannot be made, 65 when closing it fails, else the
** section's status; a file that failed is deleted. */
int viz_write_struct_file(const char16_t *wname, int viz_type, const char16_t *tag_name, VIZ_DD_ENTRY *table,
                          void *structure, viz_header_writer_fn writer);
/* Reads the section tag_name of the file into out; a file older than
** first_tag_version holds its structure as the body's first one instead.
** *version_out (may be null) gets the file's version, -1 when it cannot be
** opened. 0, -333 when it cannot be opened, else the read's status. */
int viz_read_struct_file(const char16_t *wname, int viz_type, const char16_t *tag_name, VIZ_DD_ENTRY *table, void *out,
                         viz_post_fn post_func, int first_tag_version, int *version_out);
/* The raw section tag_name of the file (the record pfa when given, else the
** name) into a new block of its size plus a terminating zero byte, for the
** caller to release with rlsmem. 0 when every byte was read, -333 when the
** file cannot be opened, 4 when there is no such raw section or it is
** empty, else a failure status (nothing is handed out then). */
int viz_read_binary_tag_file(const char16_t *wname, pfa_file *pfa, const char16_t *tag_name, char **data_out,
                             int64_t *size_out);

VYR_END_C
