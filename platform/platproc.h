/*
** Processes and modules in Win32 form: CreateProcess over posix_spawn,
** waiting for a process and reading its exit code, LoadLibrary over dlopen.
**
** Invariants:
** - A process handle and its main-thread handle are kernel objects
**   (plathandle.h) that share one record of the child. The child is reaped
**   by whoever first sees it end (a wait, an exit-code query, or the last
**   handle's close); a child still running when its handles close is
**   reaped later, without blocking, so no zombie outlives the next
**   CreateProcess or handle close after its end.
** - The command line is split by the Windows rules into the child's
**   arguments, so the program sees the arguments a Windows program would.
** - The program is found the Linux way: a name with a separator is a path
**   (relative to this process's current directory), a bare name is looked
**   up in PATH only, never in the current directory. No extension is added.
** - The child starts with default signal dispositions and an empty signal
**   mask. Without bInheritHandles it receives no descriptor but its three
**   standard ones.
*/
#pragma once

#include <string>
#include <vector>

#include "platform/plathandle.h"
#include "platform/wintypes.h"

typedef BYTE *LPBYTE;

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
typedef STARTUPINFOA *LPSTARTUPINFOA;

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
typedef STARTUPINFOW *LPSTARTUPINFOW;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION *LPPROCESS_INFORMATION;

enum : DWORD {
    DEBUG_PROCESS = 0x00000001,
    DEBUG_ONLY_THIS_PROCESS = 0x00000002,
    CREATE_SUSPENDED = 0x00000004,
    DETACHED_PROCESS = 0x00000008,
    CREATE_NEW_CONSOLE = 0x00000010,
    CREATE_NEW_PROCESS_GROUP = 0x00000200,
    CREATE_UNICODE_ENVIRONMENT = 0x00000400,
    CREATE_NO_WINDOW = 0x08000000,
    STARTF_USESHOWWINDOW = 0x00000001,
    STARTF_USESTDHANDLES = 0x00000100,
    STILL_ACTIVE = 259,
};

/* Console and window flags have no meaning and are ignored; a new process
** group becomes a new POSIX process group; suspended and debugged starts
** fail with ERROR_NOT_SUPPORTED. The environment block is UTF-8, or UTF-16
** with CREATE_UNICODE_ENVIRONMENT; null passes this process's environment.
** With STARTF_USESTDHANDLES the three handles (file or standard handles,
** or null for /dev/null) become the child's descriptors 0, 1 and 2. A current
** directory that is not one fails with ERROR_DIRECTORY. A child killed by
** a signal exits with 128 + the signal number. */
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);

/* STILL_ACTIVE while the process runs. A child that something else in the
** process reaped first has no code: FALSE with ERROR_WAIT_NO_CHILDREN. */
BOOL GetExitCodeProcess(HANDLE process, DWORD *exitCode);

/* How the process ended: the number of the signal that ended it, 0 for an
** exit (a TerminateProcess counts as one), -1 while it runs, when its end
** has no code for us, or for a bad handle. */
int platProcessEndSignal(HANDLE process);

/* Splits a command line by the Windows rules: the program name ends at the
** first blank or, when it starts with a quote, at the next quote; then
** arguments are separated by blanks and tabs, quotes group, "" inside quotes
** is a quote, 2n backslashes before a quote give n and the quote counts,
** 2n+1 give n and a literal quote, other backslashes are literal. */
std::vector<std::string> platSplitCommandLine(const std::string &commandLine);

typedef struct HINSTANCE__ *HMODULE;

/* dlopen(RTLD_NOW). A name whose last component has no '.' gets ".so"
** appended, one ending in '.' loses it (the Windows rule with the Linux
** extension). Failure: ERROR_MOD_NOT_FOUND, or ERROR_BAD_EXE_FORMAT for a
** file that is there but cannot be loaded. */
HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryW(LPCWSTR name);
/* dlclose; ERROR_INVALID_HANDLE for null. */
BOOL FreeLibrary(HMODULE module);
typedef void (*FARPROC)(void);
/* dlsym; a missing symbol fails with ERROR_PROC_NOT_FOUND. */
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
/* The image file of the process (its /proc exe link, as the system path
** form): the current-process pseudo-handle or a process handle. Copies at
** most size - 1 units and returns the units copied; 0 on failure
** (ERROR_INSUFFICIENT_BUFFER when it does not fit). */
DWORD GetProcessImageFileNameW(HANDLE process, LPWSTR buffer, DWORD size);
