/*
** Last-error word per thread, and errno -> Win32 error numbers.
**
** The table picks the Win32 number a Windows caller would have seen for the
** same failure, so the toolkit's one mapping from Win32 errors to status
** codes serves both platforms.
*/
#include "platform/platerror.h"

#include <atomic>
#include <cerrno>

// Holds the two error states behind the Win32-style calls and turns errno values into Win32
// numbers. The last-error word is per thread, so one thread's failure never shows in another,
// while the error mode is one value for the process. A failing call passes its errno to
// platSetLastErrorFromErrno, which maps it and stores the result for a later GetLastError. The
// word keeps its value until the next store.
static thread_local DWORD tlsLastError = ERROR_SUCCESS;
static std::atomic<UINT> processErrorMode{0};

DWORD GetLastError() { return tlsLastError; }

void SetLastError(DWORD error) { tlsLastError = error; }

// One atomic swap, so of two threads calling at once each gets back the mode it really replaced.
UINT SetErrorMode(UINT mode) { return processErrorMode.exchange(mode); }

DWORD platWin32ErrorFromErrno(int err)
{
    // Several values share a number, so the mapping cannot be reversed. On Linux EWOULDBLOCK
    // equals EAGAIN and ENOTSUP equals EOPNOTSUPP; cases for them would be duplicates and not
    // compile.
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENXIO:
    case ENODEV: return ERROR_DEV_NOT_EXIST;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ESPIPE: return ERROR_SEEK;
    case EIO: return ERROR_GEN_FAILURE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return ERROR_BUSY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case E2BIG: return ERROR_BAD_ARGUMENTS;
    case ENOSPC: return ERROR_DISK_FULL;
    case EDQUOT: return ERROR_NOT_ENOUGH_QUOTA;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSYS: return ERROR_CALL_NOT_IMPLEMENTED;
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT: return ERROR_SEM_TIMEOUT;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case EDEADLK: return ERROR_POSSIBLE_DEADLOCK;
    case ERANGE:
    case EOVERFLOW: return ERROR_ARITHMETIC_OVERFLOW;
    case EFAULT: return ERROR_NOACCESS;
    case ECHILD: return ERROR_WAIT_NO_CHILDREN;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    case ECANCELED:
    case EINTR: return ERROR_OPERATION_ABORTED;
    case ECONNREFUSED: return ERROR_CONNECTION_REFUSED;
    default: return ERROR_FUNCTION_FAILED;
    }
}

DWORD platSetLastErrorFromErrno(int err)
{
    DWORD w = platWin32ErrorFromErrno(err);
    tlsLastError = w;
    return w;
}
