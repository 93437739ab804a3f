/*
** The questions the metadata store asks of the file layer while it looks
** models up: does a record's file exist, will the layer hand out instance
** neutral data for a record, which file holds a family-table instance, and
** the directory and file names it joins for a search.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The location's access test of the record (mode 0: existence): 1 yes, 0
** no or an invalid record, -1 a location without the test. reserved is 0. */
VYR_EXPORT int pfa_exists(pfa_file *record, int reserved, int mode);
/* 0 when the layer fetched the record's instance neutral data for the
** object type (then read with pfa_get_instance_info); 11 an invalid record,
** 9 a type other than the record's, else the location's status. */
VYR_EXPORT int pfa_instance_check(pfa_file *record, int type);
/* For a record marked as an instance: a new record of the same instance
** name placed where the generic's file that holds it was found (location
** and version), or null when none is found. */
VYR_EXPORT pfa_file *pfa_resolve_instance_file(pfa_file *record);
/* out (260 units) gets the directory's full name; null or blank: the
** current directory. 1 when it names an existing directory. */
VYR_EXPORT int resolve_directory(const wchar16 *dir, wchar16 *out);
/* out (260 units, may be name itself) gets the record form of the name:
** separators unified, "." steps dropped, a relative name placed under the
** current directory. literal: a name read as data (no "$" or "~"
** expansion). 1 when normalised; 0 leaves out holding the name unchanged
** (empty for a null name). */
VYR_EXPORT int normalize_file_name(const wchar16 *name, wchar16 *out, int literal);

VYR_END_C
