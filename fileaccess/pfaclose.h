/*
** Closing a record: the one closer of every opener. A stream record is a
** core block (getmem); closing releases it.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 11 invalid, 10 not open, 7 for a cache-owned directory whose stream is
** lent out; else the location's answer. A substituted record closes and
** frees its donor. */
VYR_EXPORT int pfa_close(pfa_file *record);

VYR_END_C
