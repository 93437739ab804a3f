/*
** The file-type check under the exported interface and the drivers: whether
** a path names a reachable file of a supported model type and, when asked,
** whether its header reads.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 0 a supported model file (whose header opened when subtype was given),
** 1 not reachable or no supported model type, 2 the header does not open.
** type receives the category of the file's object type and subtype -2, then
** the header's subtype when the header is read; both may be null, and
** neither is written when the path makes no record. */
int vyre_file_check_type(const char *path, int *type, int *subtype);

VYR_END_C
