/*
** Thread last-error word and the translation of Linux errno values into the
** Win32 error numbers that the toolkit's status mapping understands.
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
