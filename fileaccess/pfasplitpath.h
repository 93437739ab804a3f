/*
** Split paths: a file named as a directory record and a file record, so a
** stored reference can be re-based when its directory moves. Model data
** hands over the three texts; vyr_splitpath_postread turns them into
** records (as data: no "$" or "~" expansion) and releases them. Also the
** native and portable path texts, directory and file checks, and the
** process-wide context the structure reader uses while it reads them.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* The three texts are core blocks owned by the record from the fill (or a
** read) until vyr_splitpath_release; the two file records outlive them. */
enum : int32_t {
    VYR_SPLITPATH_NAME_BYTES = 256,     /* 127 units and a terminator */
    VYR_SPLITPATH_LOCATION_BYTES = 520, /* 259 units and a terminator */
};

struct vyr_splitpath {
    int32_t version;         /* -2 when there is no file record */
    wchar16 *name;           /* name and extension */
    wchar16 *location;       /* directory part of the file record's path */
    wchar16 *string_version; /* or null */
    pfa_file *dir_pfa;
    pfa_file *file_pfa;
};

VYR_BEGIN_C

VYR_EXPORT vyr_splitpath *vyr_splitpath_new(void);
VYR_EXPORT int vyr_splitpath_reset(vyr_splitpath **holder);
VYR_EXPORT vyr_splitpath *vyr_splitpath_from_pfa(pfa_file *dir, const wchar16 *name, vyr_splitpath *sp);
VYR_EXPORT vyr_splitpath *vyr_splitpath_from_parts(const wchar16 *dir, const wchar16 *subdir, const wchar16 *name,
                                                   const wchar16 *ext);
VYR_EXPORT int vyr_splitpath_free(vyr_splitpath **holder);
VYR_EXPORT int vyr_splitpath_free_array(vyr_splitpath ***array, int count);
/* Sets one of the texts (copied); a null text clears it. */
VYR_EXPORT int vyr_splitpath_set_texts(vyr_splitpath *sp, const wchar16 *dir, const wchar16 *file,
                                       const wchar16 *version);

VYR_EXPORT int vyr_splitpath_postread(vyr_splitpath *sp);
/* Gives back the three text blocks (each pointer left null); 0 always. */
VYR_EXPORT int vyr_splitpath_release(vyr_splitpath *sp);

/* Wide outs are 260 units. */
VYR_EXPORT int vyr_splitpath_get_dir(vyr_splitpath *sp, wchar16 *out);
VYR_EXPORT int vyr_splitpath_has_dir(vyr_splitpath *sp);
VYR_EXPORT int vyr_splitpath_get_location(vyr_splitpath *sp, wchar16 *out);
VYR_EXPORT int vyr_splitpath_has_location(vyr_splitpath *sp);
VYR_EXPORT int vyr_splitpath_compare_name(vyr_splitpath *sp, const char *name);
VYR_EXPORT int vyr_splitpath_get_file_wname(vyr_splitpath *sp, wchar16 *out);
/* Name and extension of the file record, mixed case; 1 when written. */
VYR_EXPORT int vyr_splitpath_get_name(vyr_splitpath *sp, wchar16 *out);
VYR_EXPORT int vyr_splitpath_get_base_wname(vyr_splitpath *sp, wchar16 *out);
VYR_EXPORT int vyr_splitpath_get_ext_wname(vyr_splitpath *sp, wchar16 *out);
/* -2 without a record or file record. */
VYR_EXPORT int vyr_splitpath_get_version(vyr_splitpath *sp);
VYR_EXPORT int vyr_splitpath_set_version(vyr_splitpath *sp, int version);
VYR_EXPORT int vyr_splitpath_has_version(vyr_splitpath *sp);
/* buffer of 260 bytes. */
VYR_EXPORT int vyr_splitpath_version_text(pfa_file *file, char *buffer);
VYR_EXPORT int vyr_splitpath_set_full_name(vyr_splitpath **holder, const wchar16 *name);
VYR_EXPORT int vyr_splitpath_set_full_name_lower(vyr_splitpath **holder, const wchar16 *name);
VYR_EXPORT int vyr_splitpath_set_name_ext(vyr_splitpath *sp, const char *name, const wchar16 *ext);
VYR_EXPORT int vyr_splitpath_set_from_filename(vyr_splitpath *sp, const wchar16 *filename);
VYR_EXPORT int vyr_splitpath_set_dir(const wchar16 *path, vyr_splitpath *sp);
VYR_EXPORT int vyr_splitpath_same_file(vyr_splitpath *a, vyr_splitpath *b);
VYR_EXPORT int vyr_splitpath_get_dir_text(vyr_splitpath *sp, wchar16 *out, int use_file);

VYR_EXPORT int vyr_splitpath_full_name(vyr_splitpath *sp, const wchar16 *dir_override, int resolve_version,
                                       wchar16 *out);
VYR_EXPORT int vyr_splitpath_resolve_version(vyr_splitpath *sp);
/* 92 a null argument or an empty file record, 226 not the same file or other
** version texts, else 0 with *order -1, 0 or 1 by the version numbers. */
VYR_EXPORT int vyr_splitpath_compare_versions(vyr_splitpath *a, vyr_splitpath *b, int *order);
VYR_EXPORT int vyr_splitpath_rebase(vyr_splitpath **array, const wchar16 *dir, int count);
VYR_EXPORT int vyr_splitpath_place_exists(const wchar16 *dir, const wchar16 *location, vyr_splitpath *sp);

/* Results live in a process-wide buffer until the next call. */
VYR_EXPORT const wchar16 *path_to_native(const wchar16 *path);
VYR_EXPORT const wchar16 *path_to_portable(const wchar16 *path);

VYR_EXPORT int resolve_dir_full_name(const wchar16 *path, wchar16 *out);
VYR_EXPORT int normalise_file_wname(const wchar16 *name, wchar16 *out);

/* The structure reader's context: a pointer with a 32-byte block, and a
** mutex pointer. Process-wide and unguarded. */
VYR_EXPORT void vyr_splitpath_read_context_set(void *context, const void *block);
VYR_EXPORT void *vyr_splitpath_read_context_get(void *block);
VYR_EXPORT void vyr_splitpath_read_mutex_set(void *mutex);
VYR_EXPORT void *vyr_splitpath_read_mutex_get(void);

VYR_END_C
