/*
** Fatal-error hooks: ties the base toolkit's fatal paths to the core. Toolkit
** aborts become the core's internal-error reports, the toolkit's crash hook
** raises the core's internal error, an unhandled exception in a secondary
** thread ends the process through the exit sequence, and the process's
** unhandled-exception filter ends it quietly. Only a host installs them; the
** filter is stored with the platform, which never runs it (no signal handler
** is installed).
*/
#pragma once

#include "platform/platbacktrace.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Abort, crash and thread hooks, then the filter unless ALLOW_MS_DEBUG is set. */
VYR_EXPORT void ct_install_fatal_handlers(void);
/* Reports under "qmoAbort" through dbg_err_crash; 0. */
VYR_EXPORT int ct_abort_hook(const char *message, const char *sourceFile, int line);
/* Raises the core's serious internal error; does not return. */
VYR_EXPORT void ct_crash_hook(const char *text);
/* Ends the process with vyr_exit(3), which runs the exit functions. */
VYR_EXPORT void ct_thread_unhandled(const char *message);
/* Notes the abnormal end; 1: the process ends without the system's dialog. */
VYR_EXPORT LONG ct_top_level_filter(EXCEPTION_POINTERS *info);

VYR_END_C
