/*
** Versions named in file names: 'a.prt.3' is version 3 of 'a.prt', the
** unnumbered file counting as version 1; a negative suffix counts back from
** the highest version. Also the look-ups that try a name's case variants on
** a file system that tells case apart, and small status queries by name.
** Names are wide, at most 259 characters; outs hold 260 units.
*/
#pragma once

#include <cstdint>
#include <cstdio>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

VYR_EXPORT int vyr_get_highest_version_low(const wchar16 *name, pfa_file *dir, int type);
VYR_EXPORT int vyr_get_highest_version(const wchar16 *name);
/* *out a new xar of 16-bit versions, ascending (0 given as 1); null when none. */
VYR_EXPORT int vyr_get_all_versions(const wchar16 *name, int16_t **out);
VYR_EXPORT int add_version_suffix(const wchar16 *name, wchar16 *out, int force, pfa_file *dir,
                                  const wchar16 *type_name);
VYR_EXPORT int name_with_version(const wchar16 *name, wchar16 *out, int force);
VYR_EXPORT int versioned_full_name(const wchar16 *name, wchar16 *out);
VYR_EXPORT int type_of_dotted_name(const wchar16 *name);
/* The narrow name without a trailing numeric version suffix. */
VYR_EXPORT int pfu_strip_version_suffix(const char *name, char *out);

VYR_EXPORT FILE *vyr_tbq_fopen(const wchar16 *name, int version, const char *mode);
VYR_EXPORT FILE *vyr_tbq_try_rol_fopen(const wchar16 *name, wchar16 *opened, int *version);

VYR_EXPORT int file_exists_case_variant(const wchar16 *name, int mode);
VYR_EXPORT int full_name_case_variant(const wchar16 *name, wchar16 *out);
VYR_EXPORT FILE *os_fopen_case_variant(const wchar16 *name, const char *mode);
VYR_EXPORT int os_open_case_variant(const wchar16 *name, int flags, int permission);
/* The open record, or null: reading opens a case variant that exists;
** otherwise the name is opened with name and extension lower-cased. */
VYR_EXPORT pfa_file *pfa_fopen_case_variant(const wchar16 *name, const char *mode);

VYR_EXPORT int full_wname_of_path(const wchar16 *name, wchar16 *out);
VYR_EXPORT int file_mtime(const wchar16 *name, int64_t *out);
VYR_EXPORT int file_size(const wchar16 *name, int32_t *out);

VYR_END_C
