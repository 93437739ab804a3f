/*
** System information and the process environment with Win32 semantics.
**
** The environment calls serialise among themselves (glibc's environment is
** not safe against concurrent setenv); the W forms convert through the
** UTF-8 codec and fail with ERROR_NO_UNICODE_TRANSLATION on bad text.
*/
#pragma once

#include <string>

#include "platform/wintypes.h"

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

enum : WORD {
    PROCESSOR_ARCHITECTURE_INTEL = 0,
    PROCESSOR_ARCHITECTURE_ARM64 = 12,
    PROCESSOR_ARCHITECTURE_AMD64 = 9,
    PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF,
};

void GetSystemInfo(SYSTEM_INFO *info);

/* Copies the value with its NUL and returns its length when it fits; else
** returns the size needed including the NUL. 0 with ERROR_ENVVAR_NOT_FOUND
** when the variable is not set. */
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
/* The whole value of a variable, read again while it grows between the
** size query and the copy. False when it is not set or cannot be read: the
** last error says why. May throw std::bad_alloc. */
bool platEnvironmentValue(LPCSTR name, std::string &value);
bool platEnvironmentValue(LPCWSTR name, std::u16string &value);
/* A null value removes the variable. */
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);

/* A snapshot "NAME=VALUE\0...\0\0", released with FreeEnvironmentStrings. */
LPSTR GetEnvironmentStringsA();
LPWSTR GetEnvironmentStringsW();
BOOL FreeEnvironmentStringsA(LPSTR block);
BOOL FreeEnvironmentStringsW(LPWSTR block);
