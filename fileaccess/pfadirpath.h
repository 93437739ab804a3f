/*
** Directory arithmetic on records: directories are records of type -5 whose
** identity lies in their location fields. Location texts are composed and
** claimed by the locations themselves; the operations here work on those
** texts with '/' as the separator.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 when a location field holds text; *type (when given) the location type,
** 0 for an invalid record. */
VYR_EXPORT int pfa_has_location(pfa_file *record, int *type);
VYR_EXPORT int pfa_is_absolute(pfa_file *record);
/* The target's location becomes the directory's followed by the path: 11
** invalid, 9 not a directory, 14 above the root, 4 too long, 2 unclaimed. */
VYR_EXPORT int pfa_put_dir_path(pfa_file *dir, pfa_file *target, const char *path);
/* The same after the directory is copied into the target. */
VYR_EXPORT int pfa_dir_append_path(pfa_file *dir, const char *path, pfa_file *target);
/* A relative target is placed under the directory: 4 the directory has no
** location, 14 the target is another record and absolute. */
VYR_EXPORT int pfa_resolve_against(pfa_file *dir, pfa_file *target);
VYR_EXPORT int pfa_join_dirs(pfa_file *base, pfa_file *relative, pfa_file *out);
VYR_EXPORT int pfa_resolve_in_dir(pfa_file *dir, pfa_file *record, pfa_file *out);
/* Against the current directory; a drive-relative record cannot be (1). */
VYR_EXPORT int pfa_make_absolute(pfa_file *record);
/* A directory's parent, a file's directory: the interface manager's hook
** first, the location's own parent for roots. */
VYR_EXPORT int pfa_get_parent_dir(pfa_file *record, pfa_file *target);
/* The part of the second directory below the first, as a directory. */
VYR_EXPORT int pfa_dir_relative_to(pfa_file *first, pfa_file *second, pfa_file *out);
/* A relative path text (260 bytes) from a directory to a record: 9 bad
** arguments, 4 not comparable (out the target's full name), 6 too long. */
VYR_EXPORT int pfa_generate_relative_path(pfa_file *from, pfa_file *to, char *out);
/* Folds the ".." steps of a '/' path in place; 1 when anything went. */
VYR_EXPORT int pfa_path_resolve_dotdot(char *path);

VYR_END_C
