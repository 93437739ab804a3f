/*
** Split-path record buffers: a record's two file records copied into
** another record, and its version number and three text blocks filled from
** its file record (the reverse of vyr_splitpath_postread). The texts go back
** with vyr_splitpath_release.
*/
#pragma once

#include "fileaccess/pfasplitpath.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Copies source's directory and file records (those it has) into *target,
** made first when null; the version and texts are not copied. 1, or 0 for a
** missing argument. */
VYR_EXPORT int vyr_splitpath_copy(vyr_splitpath *source, vyr_splitpath **target);
/* Fills version, name, location and, when the file record has one, the
** version text. 0 for null; 1 without a file record; else the location
** fetch's status (0 on success). */
VYR_EXPORT int vyr_splitpath_fill(vyr_splitpath *sp);

VYR_END_C
