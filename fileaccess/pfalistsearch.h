/*
** Single names found along a list of directory variables without a search
** record: the look-up of the message system's files and the opening of a
** file in the first listed directory that has it.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 and the full name in out (PFA_NAME_SIZE) when found; 0 otherwise. ext
** is null or begins with '.'. A name with an absolute directory is taken as
** it is; a relative directory is looked for below each variable's path.
** Path-list variables have no single path and are not searched. */
VYR_EXPORT int vyr_perform_search_no_ver(const wchar16 *name, const char *ext, const char *list, int lower,
                                         wchar16 *out);
/* 0 when opened (the record then names the file where it was found), else
** 1. A record with a directory is tried there alone; version 0 means none. */
VYR_EXPORT int pfa_search_fopen(pfa_file *record, const wchar16 *list, const char *mode, int version);

VYR_END_C
