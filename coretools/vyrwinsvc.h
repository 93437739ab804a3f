/*
** Operating-system services of the core in their Windows form: services by
** name, the user's PATH in the registry, the Explorer policies that limit
** which programs the user may run, and the text of a system error code.
**
** On this platform the service control manager answers "not supported", so
** every service operation takes its "cannot open" answer; the PATH and the
** policies live in the platform's registry store, never in the shell's
** environment or a policy of the system.
*/
#pragma once

#include "platform/vyrexport.h"

#define VYR_POLICY_DISALLOW_RUN "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\DisallowRun"
#define VYR_POLICY_RESTRICT_RUN "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\RestrictRun"

VYR_BEGIN_C

/* 1 when the service's state is anything but stopped; 0 when it is
** stopped or cannot be opened or queried. */
VYR_EXPORT int service_is_running(const char *name);
/* The result of the stop control; 0 when the service cannot be opened. */
VYR_EXPORT int service_stop(const char *name);
/* The result of starting it; 0 when the service cannot be opened. */
VYR_EXPORT int service_start(const char *name);
VYR_EXPORT int service_exists(const char *name);
/* An automatically started service of its own process; 1 when created. */
VYR_EXPORT int service_create(const char *name, const char *program);
/* Stops, interrogates and deletes it: the result of the deletion. */
VYR_EXPORT int service_delete(const char *name);
/* The result of the status query; *state the current state (0 unread). */
VYR_EXPORT int service_state(const char *name, int *state);

/* 1 when directory is an entry of the user's "Path" afterwards, 0 when it
** could not be written. Entries are ';'-separated and compared exactly; an
** empty directory answers 1 and writes nothing. */
VYR_EXPORT int user_path_add(const char *directory);

/* The REG_SZ values of the policy key of HKEY_CURRENT_USER as a new xar
** of C-runtime copies: their count, 0 (and *list null) when there are
** none. */
VYR_EXPORT int policy_list_read(const char *subkey, char ***list);
VYR_EXPORT int policy_disallow_run(char ***list);
VYR_EXPORT int policy_restrict_run(char ***list);
/* Prints "free (<entry>)" on the trace output for each entry, frees it
** and the list; a null list is left alone. */
VYR_EXPORT void policy_list_free(char **list);
/* 1 when the policies let the user run "cmd.exe" (names compared without
** regard to case), else 0. */
VYR_EXPORT int cmd_exe_allowed(void);

/* The system's text for a Win32 error code, in a process-wide buffer the
** next call overwrites; empty for an unknown code. */
VYR_EXPORT const char *system_error_text(int code);

VYR_END_C
