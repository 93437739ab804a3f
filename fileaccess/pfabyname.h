/*
** The short roads between a file name and a record: records made from
** narrow or wide names, opening by name in one call (version choice 4 picks
** the record's own version, else the next free one for writing, else the
** newest), whole-file reads, wide name getters and putters, name listings
** of a directory, and the shared standard-stream records.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

enum { PFA_CHOICE_BY_MODE = 4 };

/* One block of pfa_icon_path_add. */
struct pfa_icon_path {
    char icon[PFA_NAME_SIZE];
    char path[PFA_NAME_SIZE];
};

VYR_BEGIN_C

/* Each gives a new record (freed with pfa_free_vyr_file), null on failure. */
VYR_EXPORT pfa_file *pfa_from_name(const char *name);
VYR_EXPORT pfa_file *pfa_from_name_no_dir_check(const char *name);
VYR_EXPORT pfa_file *pfa_from_wname(const wchar16 *name);
VYR_EXPORT pfa_file *pfa_from_name_in_dir(pfa_file *dir, const char *name);
VYR_EXPORT pfa_file *pfa_from_wname_in_dir(pfa_file *dir, const wchar16 *name);
VYR_EXPORT pfa_file *pfa_from_dir_name(const char *path);
VYR_EXPORT pfa_file *pfa_from_dir_wname(const wchar16 *path);
/* A choice of 4 becomes 0 when the name carries a version, else 2 for a
** mode beginning with 'w', else 1. */
VYR_EXPORT pfa_file *pfa_from_name_ver(const char *name, const char *mode, int *choice);

/* The open record, or null (a record that did not open is freed). */
VYR_EXPORT pfa_file *pfa_fopen_by_name_ver(const char *name, const char *mode, int choice);
VYR_EXPORT pfa_file *pfa_fopen_by_name(const char *name, const char *mode);
VYR_EXPORT pfa_file *pfa_fopen_by_wname_ver(const wchar16 *name, const char *mode, int choice);
VYR_EXPORT pfa_file *pfa_fopen_by_wname(const wchar16 *name, const char *mode);
VYR_EXPORT pfa_file *pfa_open_by_name_ver(const char *name, int flags, int permission, int choice);
VYR_EXPORT pfa_file *pfa_open_by_name(const char *name, int flags, int permission);

/* The whole file into *array (a byte xar, terminated unless the encoding is
** raw): 0, 6 when it exceeds an array's limit, or the open's or read's
** status. */
VYR_EXPORT int pfa_read_whole_file(pfa_file *record, const char *mode, int choice, char **array, int *size,
                                   int *encoding);
VYR_EXPORT int pfa_read_whole_file_by_name(const char *name, const char *mode, int choice, char **array, int *size,
                                           int *encoding);
VYR_EXPORT int pfa_read_whole_file_by_wname(const wchar16 *name, const char *mode, int choice, char **array, int *size,
                                            int *encoding);
/* The number of whole items read; 0 when the read fails. */
VYR_EXPORT int pfa_fread(void *buffer, int size, int count, pfa_file *record);

/* Wide name fields (buffers of 260 units), emptied on failure. */
VYR_EXPORT int pfa_get_full_wname(pfa_file *record, wchar16 *out);
VYR_EXPORT int pfa_get_file_wname(pfa_file *record, int mask, wchar16 *out);
VYR_EXPORT int pfa_get_base_wname(pfa_file *record, wchar16 *out);
VYR_EXPORT int pfa_get_wext(pfa_file *record, wchar16 *out);
VYR_EXPORT int pfa_get_location_wstring(pfa_file *record, wchar16 *out, int *type);
/* Device and path on the file system, host, device and path elsewhere. */
VYR_EXPORT int pfa_get_dir_name(pfa_file *record, char *out);
VYR_EXPORT int pfa_put_wname(pfa_file *record, const wchar16 *name);
VYR_EXPORT int pfa_put_wext(pfa_file *record, const wchar16 *ext);
VYR_EXPORT int pfa_put_location_wstring(pfa_file *record, const wchar16 *text, int type);
VYR_EXPORT int pfa_lower_name_ext(pfa_file *record);
/* 0 and the full name with name and extension lower-cased; 1 (out holding
** the input) when no record can be made. */
VYR_EXPORT int pfa_fold_wname_case(const wchar16 *name, wchar16 *out);
/* An empty or null name gives the current directory. 9 when no record can
** be made. */
VYR_EXPORT int pfa_absolute_wname(const wchar16 *name, wchar16 *out);
/* The full name of the model file of name and extension (no dot, written
** in lower case; may be null) where its record places it, in a process-wide
** buffer the next call overwrites; null for an empty name or when no record
** can be made. */
VYR_EXPORT const wchar16 *vyr_resolve_model_path(const wchar16 *name, const wchar16 *ext);
/* 1 and the current directory's full name; 0 when there is none. */
VYR_EXPORT int pfa_get_cwd_wname(wchar16 *out);
VYR_EXPORT int pfa_wname_is_absolute(const wchar16 *name);
/* The name parsed as it stands (no expansion, no search): each out may be
** null. 9 for a null name or one of 260 units or bytes. */
VYR_EXPORT int pfa_split_wname(const wchar16 *name, wchar16 *location, int *type, wchar16 *base, wchar16 *ext,
                               int *version);
VYR_EXPORT int pfa_has_string_version(pfa_file *record);
/* The selected name fields of each entry found, as new wide texts (getmem)
** appended to the pointer xar *array; the count found. */
VYR_EXPORT int pfa_list_wnames(const wchar16 *dir, const wchar16 *patterns, int mask, int flags, wchar16 ***array,
                               int newest);
VYR_EXPORT int pfa_list_wnames_newest(const wchar16 *dir, const wchar16 *patterns, int mask, wchar16 ***array);
/* Appends a new pfa_icon_path block to the pointer xar *array. */
VYR_EXPORT int pfa_icon_path_add(pfa_icon_path ***array, const char *icon, const char *path);

/* The shared standard-stream records, opened once and reopened when
** closed; null when they cannot be made. */
VYR_EXPORT pfa_file *pfa_stdin(void);
VYR_EXPORT pfa_file *pfa_stdout(void);
VYR_EXPORT pfa_file *pfa_stderr(void);

VYR_END_C
