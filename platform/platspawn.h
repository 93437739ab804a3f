/*
** Starting programs with the Windows runtime's spawn modes, over
** posix_spawn, fork/execve and waitpid.
**
** Arguments go to the child as the array given, never through a command
** line, so nothing in them is reinterpreted. A search looks the program up
** in the caller's PATH when its name holds no '/' (execvp's rules, without
** running files that are not executables through the shell).
**
** Modes:
**   PLAT_P_WAIT     run and wait; the result is the child's exit code
**                   (128 + the signal number when a signal ended it);
**   PLAT_P_NOWAIT,
**   PLAT_P_NOWAITO  run beside the caller; the result is the process id;
**   PLAT_P_DETACH   the same, in a session of its own with standard input,
**                   output and error on /dev/null;
**   PLAT_P_OVERLAY  replace the calling process (returns only on failure).
** Nothing here offers a wait for a child that runs beside the caller, so
** such a child is started through an intermediate process that exits at
** once: the child is then no child of the caller and leaves no zombie
** behind. A child that cannot be started is reported as -1 with the
** errno of the failed exec in every mode.
*/
#pragma once

#include <cstdint>

enum {
    PLAT_P_WAIT = 0,
    PLAT_P_NOWAIT = 1,
    PLAT_P_OVERLAY = 2,
    PLAT_P_NOWAITO = 3,
    PLAT_P_DETACH = 4,
};

/* envp null: the caller's environment. -1 with errno on failure (EINVAL for
** an unknown mode, a null path or an empty argument array). May throw
** std::bad_alloc before anything is started. */
intptr_t platSpawn(int mode, const char *path, const char *const *argv, const char *const *envp, bool search);

/* Replaces the process image; returns -1 with errno only on failure. */
intptr_t platExec(const char *path, const char *const *argv, const char *const *envp, bool search);

/* The exit code a wait status stands for: the code of a normal exit, 128 +
** the signal number for a child ended by a signal. */
int platExitCode(int waitStatus);
