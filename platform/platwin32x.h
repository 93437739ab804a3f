/*
** Standard handles, reads and writes on handles, pipes, system messages,
** the command line, modules, the system version, volumes and disk space in
** Win32 form.
**
** The standard handles stand for descriptors 0, 1 and 2 and do not own
** them: closing one leaves the descriptor open and the handle valid for
** the next GetStdHandle. The version is NT 10.0, the form Windows-version
** tests expect; there are no drives, so drive lists are empty.
*/
#pragma once

#include "platform/platproc.h"
#include "platform/wintypes.h"

enum : DWORD {
    STD_INPUT_HANDLE = (DWORD)-10,
    STD_OUTPUT_HANDLE = (DWORD)-11,
    STD_ERROR_HANDLE = (DWORD)-12,
};

/* INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER for another value. */
HANDLE GetStdHandle(DWORD which);

/* File handles and standard handles. A read at the end gives TRUE with 0
** bytes; a broken pipe on write gives ERROR_BROKEN_PIPE. The overlapped
** argument must be null. */
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD *read, LPVOID overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD *written, LPVOID overlapped);
/* Bytes waiting on a pipe, socket or terminal without taking them
** (FIONREAD); with a buffer, also copies up to size of them (MSG_PEEK works
** only on sockets: on other kinds *read is 0). */
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, DWORD *read, DWORD *available, DWORD *leftThisMessage);
/* The descriptor behind a file or standard handle; -1 with
** ERROR_INVALID_HANDLE for other handles. */
int platHandleDescriptor(HANDLE handle);

enum : DWORD {
    FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100,
    FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200,
    FORMAT_MESSAGE_FROM_STRING = 0x00000400,
    FORMAT_MESSAGE_FROM_HMODULE = 0x00000800,
    FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000,
    FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000,
    FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF,
};

/* FORMAT_MESSAGE_FROM_SYSTEM only: the text of a Win32 error number, ending
** in "\r\n" as on Windows (unknown numbers: ERROR_MR_MID_NOT_FOUND). With
** FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer receives a LocalFree-able (free())
** block. Inserts are not expanded. Returns the length without the NUL. */
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void *arguments);
enum : DWORD { ERROR_MR_MID_NOT_FOUND = 317 };
/* Frees what FormatMessage allocated. */
HANDLE LocalFree(HANDLE block);

/* To standard error, as the debugger output of a process without one. */
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);
/* No debugger channel here: always FALSE. */
BOOL IsDebuggerPresent();

/* The command line rebuilt from /proc/self/cmdline with the quoting the
** Windows splitting rules read back into the same arguments; made once and
** valid for the life of the process. Bytes that are not UTF-8 show as
** U+FFFD. */
LPSTR GetCommandLineA();
LPWSTR GetCommandLineW();

/* The file of a loaded module (null: the executable, /proc/self/exe). The
** GetModuleFileName convention: a text that does not fit is cut to size-1
** units with ERROR_INSUFFICIENT_BUFFER and size returned. */
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
/* A module already loaded (dlopen with RTLD_NOLOAD); null: the executable.
** The handle is not counted (as on Windows). */
HMODULE GetModuleHandleA(LPCSTR name);
HMODULE GetModuleHandleW(LPCWSTR name);

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
struct OSVERSIONINFOEXA : OSVERSIONINFOA {
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXW : OSVERSIONINFOW {
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
enum : DWORD { VER_PLATFORM_WIN32_NT = 2, PLAT_NT_MAJOR = 10, PLAT_NT_MINOR = 0, PLAT_NT_BUILD = 19045 };
enum : BYTE { VER_NT_WORKSTATION = 1 };

/* NT 10.0, an empty service-pack text; the size field must be that of the
** plain or the extended record, else ERROR_INSUFFICIENT_BUFFER. */
BOOL GetVersionExA(OSVERSIONINFOA *info);
BOOL GetVersionExW(OSVERSIONINFOW *info);

/* The A form of GetVolumeInformationW (platvol.h); names within the
** caller's sizes in bytes, too small: ERROR_BAD_LENGTH. */
BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, DWORD *serialNumber,
                           DWORD *maximumComponentLength, DWORD *fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize);

/* The file system that holds root (an existing directory; null: the
** current one). Sectors are 512 bytes when the block size allows; cluster
** counts above 32 bits are cut to 0xFFFFFFFF, as Windows reports them. */
BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD *sectorsPerCluster, DWORD *bytesPerSector, DWORD *freeClusters,
                       DWORD *totalClusters);
BOOL GetDiskFreeSpaceW(LPCWSTR root, DWORD *sectorsPerCluster, DWORD *bytesPerSector, DWORD *freeClusters,
                       DWORD *totalClusters);
BOOL GetDiskFreeSpaceExA(LPCSTR directory, ULONGLONG *freeBytesAvailable, ULONGLONG *totalBytes,
                         ULONGLONG *totalFreeBytes);
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, ULONGLONG *freeBytesAvailable, ULONGLONG *totalBytes,
                         ULONGLONG *totalFreeBytes);

/* There are no drives: an empty list (a NUL when size allows), 0, and the
** last error ERROR_SUCCESS. */
DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer);
DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer);

/* Linux names have no short form: both give the existing path as it was
** passed (GetCurrentDirectory size convention); ERROR_FILE_NOT_FOUND or
** ERROR_PATH_NOT_FOUND when it does not exist. */
DWORD GetLongPathNameA(LPCSTR path, LPSTR buffer, DWORD size);
DWORD GetLongPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size);
DWORD GetShortPathNameA(LPCSTR path, LPSTR buffer, DWORD size);
DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size);

/* Process handles of any process by id (a pidfd): waits work for every
** process, exit codes only for this process's own children (others:
** ERROR_WAIT_NO_CHILDREN once ended). Access and inheritance are ignored:
** the handle is never inherited. */
enum : DWORD { PROCESS_ALL_ACCESS = 0x1FFFFF, PROCESS_QUERY_INFORMATION = 0x400, PROCESS_TERMINATE = 1 };
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
/* Kills the process (SIGKILL); a child of ours then reports exitCode. */
BOOL TerminateProcess(HANDLE process, UINT exitCode);
