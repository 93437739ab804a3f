/*
** The process's current-directory record and the command processor's UNC
** check.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The current-directory record itself (null before it is made). */
VYR_EXPORT pfa_file *pfa_cur_dir_record(void);
/* 1 when the current user's "Command Processor" key holds a non-zero
** 4-byte "DisableUNCCheck". */
VYR_EXPORT int pfa_cmd_unc_check_disabled(void);

VYR_END_C
