/*
** Host commands and processes: runners that format a command line with the
** core's printf and start it, the starters behind them, and their helpers.
**
** The command interpreter is always "/bin/sh -c"; the environment never
** chooses it. Children start with posix_spawn (detached ones in a session
** of their own) and are waited for with waitpid; a child ended by a signal
** reports 128 + the signal number. A formatted command longer than its
** runner's buffer (2047 bytes, 2046 for the system-call runners, 2399 for
** the background process, 511 for the extended runner) is refused with
** "resulting command string too long" before anything runs. Nothing here
** writes the environment or a script to disk. No locks: the hooks and the
** cached version test are set up from one thread.
*/
#pragma once

#include "platform/vyrexport.h"
#include "platform/wintypes.h"

typedef void (*vyr_spawn_hook_fn)(void);

VYR_BEGIN_C

/* ---- Runners: the format and its arguments build the command line ---- */

/* vyr_exec_command_low's result for the command; -1 when formatting fails or
** the command is too long. */
VYR_EXPORT int vyr_exec_command(int mode, const char *format, ...);
/* 0 when run (*status the run's result, -1 for a negative one); 100 with
** *status -1 when formatting fails or the command is too long. */
VYR_EXPORT int vyr_system_call(int *status, int mode, const char *format, ...);
VYR_EXPORT int vyr_system_call_nt(int *status, int mode, const char *format, ...);
/* qmoRunInShell's result (1 when the shell started), waiting unless mode is
** 2; 0 when formatting fails or the command is too long. */
VYR_EXPORT int vyr_system_script_call(int mode, const char *format, ...);
/* 1 when the detached shell was started, else 0. */
VYR_EXPORT int vyr_exec_background_shell(const char *format, ...);
/* The platform's process handle of the detached shell (close it with
** CloseHandle), or null. */
VYR_EXPORT HANDLE vyr_exec_background_shell_handle(const char *format, ...);
/* The command line run directly, detached; 1 when started, else 0. */
VYR_EXPORT int vyr_start_background_process(const char *format, ...);
/* Through the shell; 1 when started, else 0; -1 when formatting fails or the
** command is too long. */
VYR_EXPORT int vyr_exec_command_new(int wait, const char *format, ...);
/* vyr_run_command_plain with the command; a waiting command never goes
** through the shell. -1 when formatting fails or the command is too long. */
VYR_EXPORT int vyr_exec_command_new_ex(int wait, int shell, int keep_window, int tmp_dir, unsigned *status,
                                       const char *format, ...);
/* vyr_exec_command_new_ex waiting, without the shell, with "%s" and text. */
VYR_EXPORT int run_win95(const char *command);
/* vyr_exec_command with mode 1 and "%s"; traced in run mode 98765. */
VYR_EXPORT int Dcl_com(const char *command);
/* Runs the program (one pair of surrounding double quotes dropped) with the
** arguments of the null-terminated array while the line stays within 2078
** characters, on the caller's standard streams, and waits. 0 when it was
** started, -1 when it could not be. */
VYR_EXPORT int vyr_spawn_for_version_check(const char *program, const char *const *args);
/* Splits the line in place at white space into program and arguments. */
VYR_EXPORT int vyr_spawn_for_version_check_line(char *line);
/* Runs the command through the shell with the caller's environment and
** waits; 1 with *exit_code set when it ran, else 0 (also without "TMP"). */
VYR_EXPORT int vyr_run_via_batch(const char *command, unsigned *exit_code);
/* The exit code, -1 when the command was not run. */
VYR_EXPORT int vyr_run_via_batch_status(const char *command);

/* ---- Starters ---- */

/* Mode 2 starts the command detached through the shell (the result is 1 or
** 0); other modes run it, its program quoted, through the shell and give
** its exit code (-1 when the shell could not run). Unless the mode is 2 the
** result goes to *status (negative ones as -1) when status is given. */
VYR_EXPORT int vyr_exec_command_low(const char *command, int mode, int *status);
/* Detached, in a session of its own; with tmp_dir the working directory is
** "TMP" when that directory may be written. 1 when started, else 0. */
VYR_EXPORT int vyr_spawn_detached(const char *command, int shell, int tmp_dir);
VYR_EXPORT HANDLE vyr_spawn_detached_handle(const char *command, int shell, int tmp_dir);
/* Detached unless it waits through the shell; with tmp_dir the working
** directory is "TMP" whenever it is set. *status: 1 when started (0 when
** not), then the exit code when waiting. 1 when started, else 0. */
VYR_EXPORT int vyr_exec_new_low(const char *command, int wait, int shell, int tmp_dir, unsigned *status);
/* Like vyr_exec_new_low, never detached; the window flags have no effect. */
VYR_EXPORT int vyr_run_command(const char *command, int wait, int shell, int keep_window, int tmp_dir, unsigned *status,
                               int hide);
VYR_EXPORT int vyr_run_command_plain(const char *command, int wait, int shell, int keep_window, int tmp_dir,
                                     unsigned *status);
/* With a program: mode 0 runs it with the arguments vyr_split_args makes of
** args; mode 1 is refused (0, *status -2); other modes run "\"program\" args"
** through the shell. Without one, args with its program quoted is the
** command line: run directly in mode 0, else through the shell. *status: 1
** when started, else the errno of the failure; then the exit code when
** waiting. 1 when started, else 0. */
VYR_EXPORT int vyr_run_program(const char *program, const char *args, int wait, int mode, int keep_window, int tmp_dir,
                               int hide, unsigned *status);

/* ---- Helpers ---- */

/* *result a new getmem block: the command with its program, when that is a
** blank-holding path of an existing file, in double quotes. 1 when the
** command holds no blank or a double quote, or a program was found; else 0
** (a plain copy). -1 with *result null when out of memory or result is
** null. */
VYR_EXPORT int vyr_quote_program(const char *command, char **result);
/* 0 and a new getmem block holding the text, in double quotes when it holds
** a blank and no double quote; 2 when result is null or memory runs out. */
VYR_EXPORT int vyr_quote_if_blank(const char *text, char **result);
/* 1 when the path names a file (not a directory) that may be executed. */
VYR_EXPORT int vyr_is_existing_file(const char *path);
/* Copies the line into buffer and points argv at its blank-separated words,
** ending with null. 0 when all fitted, else -1 (argv still ends with null
** when count > 0). */
VYR_EXPORT int vyr_split_args(const char *line, char *buffer, int buffer_size, char **argv, int count);
/* The text with each %NAME% whose variable is set replaced by its value;
** other text stays. 0, or -1 when out (of size bytes) could not hold it
** all (it then holds what fitted, terminated). */
VYR_EXPORT int vyr_expand_percent_vars(const char *text, char *out, int size);
/* 1 when the system's major version is above 5; asked once. */
VYR_EXPORT int vyr_is_os_major_above_5(void);

/* Hooks called around every start; both start as vyr_spawn_hook_default and
** null skips the call. */
VYR_EXPORT void vyr_set_pre_spawn_hook(vyr_spawn_hook_fn hook);
VYR_EXPORT void vyr_set_post_spawn_hook(vyr_spawn_hook_fn hook);
VYR_EXPORT void vyr_call_pre_spawn_hook(void);
VYR_EXPORT void vyr_call_post_spawn_hook(void);
VYR_EXPORT void vyr_spawn_hook_default(void);

VYR_END_C
