/*
** Win32 files and directories over POSIX: CreateFile, copy, move, delete,
** attributes, file times, full and temporary names, directories and the
** current directory.
**
** Invariants:
** - Names follow platname.h: A forms UTF-8, W forms UTF-16, both
**   separators accepted, '/' towards the system, no drive letters.
** - A file handle is a kernel object (plathandle.h) owning one descriptor.
**   Share modes are honoured among the handles of this process (Linux has
**   no mandatory sharing between processes): an open, delete, move or copy
**   that the share modes of an open handle forbid fails with
**   ERROR_SHARING_VIOLATION before it changes anything.
** - FILE_ATTRIBUTE_READONLY is a regular file without any write permission
**   bit; as on Windows it refuses writing opens, truncation, deletion and
**   replacement, also for the superuser. Directories never carry it.
** - Anything that replaces an existing file (copy over it) writes a new
**   file beside it and renames it into place, so a failure leaves the old
**   file whole.
** - Temporary names are reserved by exclusive creation, never by testing
**   first.
*/
#pragma once

#include <cstdint>

#include "platform/plathandle.h"
#include "platform/plattime.h"
#include "platform/wintypes.h"

enum : DWORD {
    /* access */
    GENERIC_READ = 0x80000000u,
    GENERIC_WRITE = 0x40000000u,
    GENERIC_EXECUTE = 0x20000000u,
    GENERIC_ALL = 0x10000000u,
    DELETE = 0x00010000u,
    SYNCHRONIZE = 0x00100000u,
    FILE_READ_DATA = 0x0001,
    FILE_WRITE_DATA = 0x0002,
    FILE_APPEND_DATA = 0x0004,
    FILE_READ_EA = 0x0008,
    FILE_WRITE_EA = 0x0010,
    FILE_EXECUTE = 0x0020,
    FILE_READ_ATTRIBUTES = 0x0080,
    FILE_WRITE_ATTRIBUTES = 0x0100,
    /* share */
    FILE_SHARE_READ = 0x1,
    FILE_SHARE_WRITE = 0x2,
    FILE_SHARE_DELETE = 0x4,
    /* creation disposition */
    CREATE_NEW = 1,
    CREATE_ALWAYS = 2,
    OPEN_EXISTING = 3,
    OPEN_ALWAYS = 4,
    TRUNCATE_EXISTING = 5,
    /* attributes */
    FILE_ATTRIBUTE_READONLY = 0x0001,
    FILE_ATTRIBUTE_HIDDEN = 0x0002,
    FILE_ATTRIBUTE_SYSTEM = 0x0004,
    FILE_ATTRIBUTE_DIRECTORY = 0x0010,
    FILE_ATTRIBUTE_ARCHIVE = 0x0020,
    FILE_ATTRIBUTE_DEVICE = 0x0040,
    FILE_ATTRIBUTE_NORMAL = 0x0080,
    FILE_ATTRIBUTE_TEMPORARY = 0x0100,
    FILE_ATTRIBUTE_REPARSE_POINT = 0x0400,
    FILE_ATTRIBUTE_OFFLINE = 0x1000,
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000,
    INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu,
    /* flags */
    FILE_FLAG_WRITE_THROUGH = 0x80000000u,
    FILE_FLAG_OVERLAPPED = 0x40000000u,
    FILE_FLAG_NO_BUFFERING = 0x20000000u,
    FILE_FLAG_RANDOM_ACCESS = 0x10000000u,
    FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u,
    FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u,
    FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u,
    /* CopyFileEx */
    COPY_FILE_FAIL_IF_EXISTS = 0x0001,
    COPY_FILE_RESTARTABLE = 0x0002,
    COPY_FILE_OPEN_SOURCE_FOR_WRITE = 0x0004,
    COPY_FILE_COPY_SYMLINK = 0x0800,
    PROGRESS_CONTINUE = 0,
    PROGRESS_CANCEL = 1,
    PROGRESS_STOP = 2,
    PROGRESS_QUIET = 3,
    CALLBACK_CHUNK_FINISHED = 0,
    CALLBACK_STREAM_SWITCH = 1,
    /* MoveFileEx */
    MOVEFILE_REPLACE_EXISTING = 0x01,
    MOVEFILE_COPY_ALLOWED = 0x02,
    MOVEFILE_DELAY_UNTIL_REBOOT = 0x04,
    MOVEFILE_WRITE_THROUGH = 0x08,
};

constexpr DWORD MAX_PATH = 260;

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
typedef BOOL *LPBOOL;
typedef DWORD *LPDWORD;

typedef DWORD (*LPPROGRESS_ROUTINE)(LARGE_INTEGER totalFileSize, LARGE_INTEGER totalBytesTransferred,
                                    LARGE_INTEGER streamSize, LARGE_INTEGER streamBytesTransferred, DWORD streamNumber,
                                    DWORD callbackReason, HANDLE sourceFile, HANDLE destinationFile, LPVOID data);

/* lpSecurityAttributes: only bInheritHandle is used (the descriptor then
** survives CreateProcess with inherited handles). hTemplateFile is ignored.
** FILE_FLAG_OVERLAPPED and FILE_FLAG_NO_BUFFERING are accepted and have no
** effect; the hint flags become posix_fadvise advice. */
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

/* The descriptor behind a file handle (owned by the handle), -1 with
** ERROR_INVALID_HANDLE for anything else. */
int platFileDescriptor(HANDLE file);

/* A file handle over a close-on-exec copy of the descriptor (the caller
** keeps its own); INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE for a
** descriptor that is not open. */
HANDLE platFileHandleFromDescriptor(int fd);

/* An anonymous pipe: both ends are file handles, close-on-exec unless sa
** asks for inheritance. The size is advisory (the system's own is kept).
** The read end is signalled while it holds data or the write end has been
** closed, so it can be waited for like any waitable handle. */
BOOL CreatePipe(HANDLE *readPipe, HANDLE *writePipe, LPSECURITY_ATTRIBUTES sa, DWORD size);

/* Waits until poll() reports the descriptor readable (data, end, error):
** WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
** milliseconds INFINITE waits without limit. */
DWORD platWaitReadable(int fd, DWORD milliseconds);
/* Milliseconds of the monotonic clock. */
int64_t platMonotonicMs();

/* The size of the open file. */
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER *size);

/* Copies data, permission bits and the access and write times. */
BOOL CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists);
BOOL CopyFileW(LPCWSTR existing, LPCWSTR newName, BOOL failIfExists);
/* COPY_FILE_FAIL_IF_EXISTS and COPY_FILE_COPY_SYMLINK act; the other flags
** are accepted. The progress routine sees file handles of the source and the
** new file; cancelling (through it or *cancel) removes the new file and fails
** with ERROR_REQUEST_ABORTED. */
BOOL CopyFileExA(LPCSTR existing, LPCSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel, DWORD flags);
BOOL CopyFileExW(LPCWSTR existing, LPCWSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel,
                 DWORD flags);

/* MoveFile moves files across file systems (copy and delete), directories
** only within one. MOVEFILE_DELAY_UNTIL_REBOOT fails with
** ERROR_NOT_SUPPORTED. */
BOOL MoveFileA(LPCSTR existing, LPCSTR newName);
BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName);
BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags);
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags);

BOOL DeleteFileA(LPCSTR name);
BOOL DeleteFileW(LPCWSTR name);

/* link(2): both names on one file system (else ERROR_NOT_SAME_DEVICE); an
** existing new name fails with ERROR_ALREADY_EXISTS. */
BOOL CreateHardLinkA(LPCSTR newName, LPCSTR existing, LPSECURITY_ATTRIBUTES sa);
BOOL CreateHardLinkW(LPCWSTR newName, LPCWSTR existing, LPSECURITY_ATTRIBUTES sa);

/* READONLY, DIRECTORY, REPARSE_POINT (a symbolic link), HIDDEN (a name
** starting with '.'), else NORMAL. Setting changes READONLY only; the other
** bits have no Linux counterpart and are accepted without effect. */
DWORD GetFileAttributesA(LPCSTR name);
DWORD GetFileAttributesW(LPCWSTR name);
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);

/* Creation time is the birth time where the file system keeps one, else the
** last write time. */
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);

/* Lexical: joins a relative name to the current directory and resolves "."
** and ".." without touching the file system. Returns the length, or the size
** needed with its NUL when size is too small. */
DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR *filePart);
DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR *filePart);

/* "<path>/<up to 3 characters of prefix><hex>.TMP" into a buffer of
** MAX_PATH units. unique 0: picks a number whose file it creates
** exclusively (mode 0600) and returns it; otherwise formats unique without
** creating anything, as Windows does. */
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName);
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES sa);
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa);
/* The new directory takes the permission bits of the template. */
BOOL CreateDirectoryExA(LPCSTR templateDirectory, LPCSTR newDirectory, LPSECURITY_ATTRIBUTES sa);
BOOL CreateDirectoryExW(LPCWSTR templateDirectory, LPCWSTR newDirectory, LPSECURITY_ATTRIBUTES sa);
BOOL RemoveDirectoryA(LPCSTR name);
BOOL RemoveDirectoryW(LPCWSTR name);

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR name);
BOOL SetCurrentDirectoryW(LPCWSTR name);
