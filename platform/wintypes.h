/*
** Windows base types and error numbers, as the toolkit's callers see them.
**
** Windows `long` and `DWORD` are 32 bits; on this 64-bit build they are
** fixed-width types, never C `long`. Wide text is UTF-16 in char16_t.
*/
#pragma once

#include <cstddef>
#include <cstdint>

/* Gives the Win32-style declarations their vocabulary: fixed-width integer aliases, pointer and
   handle aliases, sentinel values and error numbers. There are no functions and no state here, so
   a change shows up only in the code that includes it. The widths and the numeric values are the
   contract, and callers compare against them directly. */
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
/* Pointer-wide, unlike DWORD: a pointer cast to integer fits here, while a DWORD would lose its
   upper 32 bits. */
typedef uintptr_t DWORD_PTR;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef size_t SIZE_T;
/* A type distinct from wchar_t, which is 4 bytes on Linux: literals need the u"" prefix, as L""
   does not convert. */
typedef char16_t WCHAR;
typedef char16_t OLECHAR;
/* Being void *, it lets the compiler accept one kind of handle where another is meant. */
typedef void *HANDLE;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Widened through intptr_t so that all 64 bits are set. It is not null, so a null test does not
   catch it. */
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu
/* Index 0 is a valid slot, so failure needs this value. */
#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu

/* Win32 error numbers that the platform layer reports through GetLastError. */
enum : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_BAD_FORMAT = 11,
    ERROR_INVALID_DATA = 13,
    ERROR_OUTOFMEMORY = 14,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_NO_MORE_FILES = 18,
    ERROR_WRITE_PROTECT = 19,
    ERROR_SEEK = 25,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_LOCK_VIOLATION = 33,
    ERROR_HANDLE_EOF = 38,
    ERROR_HANDLE_DISK_FULL = 39,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_BAD_NETPATH = 53,
    ERROR_DEV_NOT_EXIST = 55,
    ERROR_NETNAME_DELETED = 64,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_NO_PROC_SLOTS = 89,
    ERROR_BROKEN_PIPE = 109,
    ERROR_DISK_FULL = 112,
    ERROR_CALL_NOT_IMPLEMENTED = 120,
    ERROR_SEM_TIMEOUT = 121,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_NAME = 123,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_WAIT_NO_CHILDREN = 128,
    ERROR_NEGATIVE_SEEK = 131,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_TOO_MANY_TCBS = 155,
    ERROR_BAD_ARGUMENTS = 160,
    ERROR_BAD_PATHNAME = 161,
    ERROR_MAX_THRDS_REACHED = 164,
    ERROR_BUSY = 170,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_BAD_EXE_FORMAT = 193,
    ERROR_ENVVAR_NOT_FOUND = 203,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_FILE_TOO_LARGE = 223,
    ERROR_MORE_DATA = 234,
    /* Also a wait result on Windows, and distinct from ERROR_SEM_TIMEOUT (121) and ERROR_TIMEOUT
       (1460): a test for one misses the others. */
    WAIT_TIMEOUT = 258,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_DIRECTORY = 267,
    ERROR_NOT_OWNER = 288,
    ERROR_ARITHMETIC_OVERFLOW = 534,
    ERROR_OPERATION_ABORTED = 995,
    ERROR_NOACCESS = 998,
    ERROR_INVALID_FLAGS = 1004,
    ERROR_FILE_INVALID = 1006,
    ERROR_NO_UNICODE_TRANSLATION = 1113,
    ERROR_POSSIBLE_DEADLOCK = 1131,
    ERROR_CONNECTION_REFUSED = 1225,
    ERROR_PRIVILEGE_NOT_HELD = 1314,
    ERROR_TIMEOUT = 1460,
    ERROR_FUNCTION_FAILED = 1627,
    ERROR_NOT_ENOUGH_QUOTA = 1816,
    ERROR_CANT_RESOLVE_FILENAME = 1921,
};
