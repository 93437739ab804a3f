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
/* Folds the ".." steps of a '/' path in place; 1 when anything went. */
VYR_EXPORT int pfa_path_resolve_dotdot(char *path);

VYR_END_C
