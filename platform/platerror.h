/*
** Thread last-error word and the translation of Linux errno values into the
** Win32 error numbers that the toolkit's status mapping understands; the
** process error mode.
*/
#pragma once

#include "platform/wintypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);

/* Win32 error number for a Linux errno value (0 gives ERROR_SUCCESS). Values
** without a Win32 counterpart give ERROR_FUNCTION_FAILED, which the toolkit
** reports as a plain error. */
DWORD platWin32ErrorFromErrno(int err);

/* SetLastError(platWin32ErrorFromErrno(err)); returns the Win32 number. */
DWORD platSetLastErrorFromErrno(int err);

/* Error-mode bits. */
enum : UINT { SEM_FAILCRITICALERRORS = 0x0001, SEM_NOGPFAULTERRORBOX = 0x0002, SEM_NOOPENFILEERRORBOX = 0x8000 };

/* The process error mode, set and answered as Windows does (the previous
** mode comes back). Linux shows no critical-error boxes, so the mode changes
** nothing else. */
UINT SetErrorMode(UINT mode);
