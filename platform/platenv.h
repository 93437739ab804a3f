/*
** Environment expansion, the machine name and the user name in Win32 form.
**
** The machine name is the host name's first label, at most 15 characters
** (the length Windows callers size their buffers for); the user name is
** the password-database name of the effective user.
*/
#pragma once

#include "platform/wintypes.h"

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

/* Replaces each %NAME% whose variable is set by its value; other text,
** unknown names included, stays as it is. Returns the size of the
** expansion in units with its NUL; the target is written only when that
** fits in size. 0 with the last error on failure. */
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR target, DWORD size);
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR target, DWORD size);

/* *size: buffer units in; the length without NUL out. Too small:
** ERROR_BUFFER_OVERFLOW and *size the units needed with the NUL. */
BOOL GetComputerNameA(LPSTR buffer, DWORD *size);
BOOL GetComputerNameW(LPWSTR buffer, DWORD *size);

/* *size: buffer units in; the length with the NUL out. Too small:
** ERROR_INSUFFICIENT_BUFFER and *size the units needed. A user without a
** password-database entry: ERROR_NONE_MAPPED. */
BOOL GetUserNameA(LPSTR buffer, DWORD *size);
BOOL GetUserNameW(LPWSTR buffer, DWORD *size);
