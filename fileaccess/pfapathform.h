/*
** Windows path forms on plain strings: a path taken apart into node, device,
** directory, name, type and version, or put together in drive form
** (c:\dir\name.type.3) or UNC form (\\node\device\dir\name). Nothing here
** knows locations or touches the file system beyond asking for the current
** directory. Both '\' and '/' separate on input; a composed path keeps the
** separator its directory uses ('\' unless the directory is written with
** '/' alone).
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum { PATH_FORM_SIZE = 260 };
enum { PATH_FORM_OK = 0, PATH_FORM_NO_DEST = 3, PATH_FORM_TOO_LONG = 11 };

VYR_BEGIN_C

/* With a ':' the character after the first one decides; otherwise the
** first character that is not white space. 1 for a separator there. */
VYR_EXPORT int path_is_absolute_w(const wchar16 *path);
/* 11 above 260 bytes (outputs null); else 0 and each given out-pointer set
** to a process-wide buffer holding its piece, or null for an empty piece.
** Every call overwrites the buffers. */
VYR_EXPORT int path_split_static(const char *path, char **dir, char **name, char **type, char **version);
/* dest (260 bytes) receives the path: 3 for a null destination, 11 (dest
** empty) when the path would pass 259 bytes, else 0. Only the name when
** node, device and directory are all empty; a missing directory is the
** current one; a relative one is made absolute. This platform has no
** drives: without a device the drive form is the directory and name. */
VYR_EXPORT int path_compose(const char *node, const char *device, const char *dir, const char *name, const char *type,
                            int version, char *dest);
/* Each given output (260 units) starts empty and version 0. */
VYR_EXPORT void path_parse_w(const wchar16 *path, wchar16 *node, wchar16 *device, wchar16 *dir, wchar16 *name,
                             wchar16 *type, int *version);
/* A version after the last ';' (else the last '.') that is not the first
** character and is followed by a digit or '-': its value, and when it is not
** 0 the suffix is cut off the base (260 units). */
VYR_EXPORT void path_split_version_w(const wchar16 *name, int *version, wchar16 *base);

VYR_END_C
