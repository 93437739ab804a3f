/*
** The exit sequence: how the core ends the process on its fatal paths.
** vyr_exit lets a test harness declare the status it expects
** (VYR_EXPECTED_EXIT_STATUS), lets a host take the exit over through an
** exit hook, and otherwise runs the exit functions (vyrexitfn.h, phase 1),
** the clean-up (phase 2: the files and directories registered for deletion)
** and ends the process. Each phase runs at most once per process; the
** library's unload runs them too, so the deletions happen once either way.
**
** Paths registered for deletion are wide core texts in getmem blocks, kept in
** order of registration; a path that names a directory when registered goes
** to the directory list, which is deleted last registered first.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

typedef void (*vyr_exit_hook_fn)(int status);

VYR_BEGIN_C

/* Ends the process with status (see above); returns only when an exit hook
** is set, after calling it. */
VYR_EXPORT void vyr_exit(int status);
/* Replaces the exit hook (null removes it). */
VYR_EXPORT void set_qvl_exit_func(vyr_exit_hook_fn hook);
/* Phase 2, the first call only: deletes what is registered. */
VYR_EXPORT void vyr_exit_cleanup(int type);
/* The session ended abnormally (the top-level exception filter's call). */
VYR_EXPORT void vyr_exit_abnormal(void);

/* 1 when a copy of the path was registered; 0 for a null or empty path. */
VYR_EXPORT int vyr_delete_at_exit(const char *path);
VYR_EXPORT int vyr_delete_at_exit_w(const wchar16 *path);
/* Registers the caller's getmem block itself, which then belongs to the list. */
VYR_EXPORT int vyr_delete_at_exit_take(wchar16 *path);
/* 1 when a registration of the path was withdrawn (the list chosen by what
** the path names now), else 0. */
VYR_EXPORT int vyr_keep_at_exit(const char *path);
VYR_EXPORT int vyr_keep_at_exit_w(const wchar16 *path);
VYR_EXPORT int vyr_keep_at_exit_low(const wchar16 *path);
/* Files in order of registration, then directories newest first. The lists
** stay as they are. */
VYR_EXPORT void vyr_delete_registered_files(void);
/* Non-zero when the empty directory was removed; a non-empty one is reported. */
VYR_EXPORT int SysRemoveDirAsyncSafe(const wchar16 *path);
/* Non-zero when deleted, read-only files included. */
VYR_EXPORT int vyr_delete_file_forced(const wchar16 *path);
VYR_EXPORT int vyr_is_directory_w(const wchar16 *path);

VYR_END_C
