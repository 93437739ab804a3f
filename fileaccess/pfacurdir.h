/*
** The process's current-directory record (with the first value it had), the
** home-directory record, and the command processor's UNC check. The records
** are made under the layer mutex; "ctpfa" listeners of event 1 may answer
** for the current directory.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The current-directory record itself (null before it is made). */
VYR_EXPORT pfa_file *pfa_cur_dir_record(void);
/* The current directory, made on first use; a listener's answer first. */
VYR_EXPORT pfa_file *pfa_get_cur_dir(void);
/* An absolute directory is copied in; otherwise (null too) the operating
** system's current directory is read. 0, or the failure. */
VYR_EXPORT int pfa_set_cur_dir_record(pfa_file *record);
/* The first current directory (null before one); a listener's answer first. */
VYR_EXPORT pfa_file *pfa_get_orig_cur_dir(void);
/* A copy of the home directory into out: HOME, else the drive of HOMESHARE
** or HOMEDRIVE with HOMEPATH. 1 when there is none. */
VYR_EXPORT int pfa_get_home_dir(pfa_file *out);
/* 1 when the current user's "Command Processor" key holds a non-zero
** 4-byte "DisableUNCCheck". */
VYR_EXPORT int pfa_cmd_unc_check_disabled(void);

VYR_END_C
