/*
** Small file utilities: a program found along PATH, the identification
** written into model-file headers, the setting for hidden files, moving and
** deleting by names, and byte counts as text.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 0 found (out, 260 bytes, its full name), 4 not found, 100 without PATH or
** for a name with neither base name nor extension. */
VYR_EXPORT int find_in_path(const char *program, char *out);
/* "N bytes", "N Kbytes", "N Mbytes" or "N Gbytes" into out (32 bytes). */
VYR_EXPORT char *format_byte_size(uint32_t size, char *out);

/* 0 and the full name of the directory holding the program (260 bytes),
** 100 when it is not found. */
VYR_EXPORT int program_dir_in_path(const char *program, char *out);
/* "processor_OS_version_build", each cut to 15 characters, into out (92
** units); the length plus one, 92 for a null out. */
VYR_EXPORT int header_machine_id(wchar16 *out);
/* 1 when hidden files are shown, 0 when they are hidden; read once. */
VYR_EXPORT int ctreg_get_display_hidden(void);
/* pfa_move_file's answer; 9 when a record cannot be made. */
VYR_EXPORT int file_move_by_names(const char *source, const char *target);
/* Deletes the target directory with its contents and moves the source
** there: pfa_move_dir's answer, 9 when a record cannot be made. */
VYR_EXPORT int replace_dir_by_move(const char *source, const char *target);
/* 1 when the directory was deleted with its contents, else 0; option as
** pfa_delete_dir's make_writable. */
VYR_EXPORT int delete_dir_by_name(const char *dir, int option);
VYR_EXPORT int delete_dir_by_wname(const wchar16 *dir, int option);
/* The same for an empty directory alone. */
VYR_EXPORT int delete_dir_by_name_flat(const char *dir, int option);

VYR_END_C
