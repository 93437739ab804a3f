/*
** The end-of-file marker "#END_OF_VIZ" (12 bytes with its newline), where
** sections and table-of-contents blocks are appended, and the user-data
** block that files below version 960 keep behind it. Results are status
** codes: 0, 99 bad state, 100 read/write/seek failure, 105 user data.
*/
#pragma once

#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"
#include <cstdint>

VYR_BEGIN_C

int viz_write_end_marker(VIZ_FILE *file, int flush);
/* To the first byte of the marker line; 0 or 100. */
int viz_go_to_end_marker(VIZ_FILE *file);
/* The offset just after the last section or TOC block; 0 or 100. */
int viz_get_end_of_data(VIZ_FILE *file, int64_t *end_out);
/* Appends a marker when the file does not end with one. */
int viz_ensure_end_marker(VIZ_FILE *file);
/* Reopens a closed record "rb+", keeping the position. */
int viz_reopen_for_update(VIZ_FILE *file);
/* n bytes from one handle's position to the other's, 4096 at a time. */
int viz_copy_bytes(VIZ_FILE *from, VIZ_FILE *to, int64_t n);
/* 105 when a version-below-960 file has user data behind the marker, -1
** when not, 99 from version 960. */
int viz_has_trailing_user_data(VIZ_FILE *file);
int viz_go_to_trailing_user_data(VIZ_FILE *file);
/* Before appending: the end marker made sure of (sections in the file
** itself; the tail is then not written again) and a TOC record; 0. */
int viz_prepare_append(VIZ_FILE *file);
/* Copies the user-data block into a new temporary file (*temp_out, null
** when the file has none); 0, 100 on failure. */
int viz_save_trailing_user_data(VIZ_FILE *file, pfa_file **temp_out);
/* Writes the saved block back after the end marker; 0, 127 when the file
** cannot be reopened, 100 on a read or write failure. */
int viz_append_trailing_user_data(VIZ_FILE *file, pfa_file *temp);
/* Takes the temporary file out of *slot and appends it; deleted only when
** the append succeeded. 0 when the slot is empty. */
int viz_restore_trailing_user_data(VIZ_FILE *file, pfa_file **slot);

VYR_END_C
