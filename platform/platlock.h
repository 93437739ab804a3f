/*
** Byte-range locks on file handles (platfile.h).
**
** A lock belongs to the handle that took it (an open file description,
** fcntl F_OFD_*): two handles of one file exclude each other, also inside
** one process, and closing the handle drops its locks. Locks of other
** processes (classic POSIX or OFD) are honoured. As on Windows, a range is
** unlocked only by naming it exactly as it was locked (else
** ERROR_NOT_LOCKED), and a range taken elsewhere fails with
** ERROR_LOCK_VIOLATION. A range overlapping one the same handle holds
** exclusively (or an exclusive range over one it holds shared) fails with
** ERROR_LOCK_VIOLATION at once, waiting or not: the wait would never end.
** Ranges may lie beyond the end of the file; a zero-length range excludes
** nothing. Offsets above INT64_MAX fail with ERROR_INVALID_PARAMETER.
*/
#pragma once

#include "platform/plathandle.h"
#include "platform/wintypes.h"

enum : DWORD {
    ERROR_NOT_LOCKED = 158,
    LOCKFILE_FAIL_IMMEDIATELY = 0x1,
    LOCKFILE_EXCLUSIVE_LOCK = 0x2,
};

/* Only Offset and OffsetHigh are read: calls are synchronous. */
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
typedef OVERLAPPED *LPOVERLAPPED;

/* Exclusive, without waiting. */
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
/* Shared unless LOCKFILE_EXCLUSIVE_LOCK; waits unless
** LOCKFILE_FAIL_IMMEDIATELY. reserved must be 0 and overlapped given. */
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD lengthLow, DWORD lengthHigh, LPOVERLAPPED overlapped);
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD lengthLow, DWORD lengthHigh, LPOVERLAPPED overlapped);
