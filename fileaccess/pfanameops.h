/*
** Operations for callers that hold a path rather than a record: each makes
** a record from the path, performs one file-access operation and frees the
** record on every road. Also exclusive and temporary file creation, and
** local working copies of files that lie elsewhere.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

enum { PFA_NAMEOPS_NO_ARG = 92, PFA_NAMEOPS_BROKEN = 100 };

VYR_BEGIN_C

/* Deleting by name, resolved against the current directory: the version
** the name carries (above 0) or, with the exact form, the one written,
** else the newest. The lower-casing forms fold name and extension first;
** the raw form takes the name as written. pfa_delete_file_by_wname and
** pfa_delete_by_wname_raw always answer 0, whether or not anything was
** deleted: callers must not build on their answer. */
VYR_EXPORT int pfa_delete_file_by_wname(const wchar16 *path);
VYR_EXPORT int pfa_delete_by_wname(const wchar16 *path);
VYR_EXPORT int pfa_delete_by_wname_raw(const wchar16 *path);
VYR_EXPORT int pfa_delete_newest_by_wname(const wchar16 *path);
/* The newest version of source copied to target, or of name deleted, after
** content hints naming the model with the dependency type are put on the
** record written or deleted: 11 for a name no record can be made of, the
** hints' status when they cannot be put, else the copy's or deletion's. */
VYR_EXPORT int pfa_copy_wname_with_hints(const wchar16 *source, const wchar16 *target, const wchar16 *model,
                                         int dep_type);
VYR_EXPORT int pfa_delete_wname_with_hints(const wchar16 *name, const wchar16 *model, int dep_type);
/* Closes the record; a working copy differing from the name opened is
** deleted after a read ("r"). 0 when the close succeeded, else -1. */
VYR_EXPORT int pfa_close_drop_copy(pfa_file *record, const wchar16 *opened, const char *mode, const wchar16 *copy);
/* 1 when the current directory became the path, else 0. */
VYR_EXPORT int pfa_set_cwd_wname(const wchar16 *path);
VYR_EXPORT int pfa_wfile_exists(const wchar16 *path);
/* Null or empty: the current directory. 0 when the path cannot be parsed. */
VYR_EXPORT int pfa_dir_writable_w(const wchar16 *path);
/* The location's access test of the mode; 0 when no record can be made. */
VYR_EXPORT int pfa_access_by_name(const char *path, int mode);
/* 1 when the path, or the path with any extension when its name has no
** dot, names a file first (not a directory). */
VYR_EXPORT int file_exists_any_ext(const char *path);
VYR_EXPORT int pfa_wname_is_dir(const wchar16 *path);
/* -1 unparsable or missing, 1 an existing directory, 2 an existing file. */
VYR_EXPORT int pfa_wname_kind(const wchar16 *path);
VYR_EXPORT int pfa_dir_entry_is_dir(const wchar16 *dir, const wchar16 *entry);
/* Creates the directory with its parent's owners and permission bits (the
** parent's owner-write bit added meanwhile with unlock_parent): 1 created,
** 0 failed, -1 created but the owners could not be given. */
VYR_EXPORT int pfa_make_dir_like_parent(const wchar16 *path, int unlock_parent);
/* A new record (freed by the caller) with the extension replaced when one
** is given and version 0; null on failure. */
VYR_EXPORT pfa_file *pfa_from_wname_with_ext(const wchar16 *path, const wchar16 *ext);
/* 92 a null argument, 11 no record, 100 an empty name, else 0. */
VYR_EXPORT int pfa_full_wname_with_ext(const wchar16 *path, const wchar16 *ext, wchar16 *dest);
/* The file (or with no file the directory) in base joined with relative,
** whose '%' stand for '/': 92 a directory that cannot be parsed, 100 when
** they cannot be joined. */
VYR_EXPORT int pfa_join_dir_wname(const wchar16 *file, const wchar16 *base, const wchar16 *relative, wchar16 *dest);
/* A process-wide value no operation reads. */
VYR_EXPORT int vyr_aux_mode_set(int mode);

/* Creates the record's file exclusively with the mode and gives it mode
** 0700: 12 when it exists; the record is open on success. */
VYR_EXPORT int pfa_create_exclusive(pfa_file *record, const char *mode);
/* A new open record under a free temporary name with the type's
** extension; direct access unless keep_listeners. Null on failure. */
VYR_EXPORT pfa_file *pfa_create_temp_file(int type, const char *mode, int keep_listeners);
/* 1 and a working record on the local file system (the file copied in
** with copy); 0 when none is needed (a local file) or on failure. */
VYR_EXPORT int pfa_make_local_copy(pfa_file *record, pfa_file **out, int type, int copy);
VYR_EXPORT int pfa_make_local_copy_of(pfa_file *record, pfa_file **out, int type);
/* Copies the working file back unless keep, deletes and frees it: 1 when
** kept or copied back. */
VYR_EXPORT int pfa_release_local_copy(pfa_file *record, pfa_file **work, int keep);

VYR_END_C
