/* Renaming a file, or with the version ".*" every version of it. */
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 on success, 0 on failure. "m.prt.*" moves each version i of m.prt (the
** unnumbered file standing for a missing version 1) to version i of the
** destination; other names are moved as they are. Names of more than 256
** characters are refused. */
VYR_EXPORT int File_rename(const wchar16 *source, const wchar16 *destination);

VYR_END_C
