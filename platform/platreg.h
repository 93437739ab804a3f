/*
** The registry: a store of our own, in memory and optionally backed by a
** text file, behind the Win32 registry functions.
**
** Invariants:
** - Keys form trees under the predefined roots HKEY_CLASSES_ROOT,
**   HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS and
**   HKEY_CURRENT_CONFIG (independent trees). Key paths are separated by
**   '\\' only. Key and value names keep their case and compare without it
**   (each 16-bit unit upper-cased by Unicode's simple mapping), as on
**   Windows. Subkeys enumerate in that order, values in creation order.
** - Values hold a type and raw bytes exactly as set through the W forms;
**   the A forms convert REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ data between
**   UTF-8 and the stored UTF-16 and count their sizes in UTF-8 bytes.
** - An open key handle is a kernel object (plathandle.h) holding the key
**   and the access it was opened with; a key deleted under it answers
**   ERROR_KEY_DELETED. Predefined roots need no opening or closing.
** - With a backing file, every change is written to it at once (a new file
**   renamed over the old one, so the file is always whole); volatile keys
**   stay in memory only. One lock serialises every operation.
** - Results are Win32 status codes; the last error is not part of them.
*/
#pragma once

#include "platform/plathandle.h"
#include "platform/plattime.h"
#include "platform/wintypes.h"

typedef struct HKEY__ *HKEY;
typedef HKEY *PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;
typedef DWORD *LPDWORD;
typedef BYTE *LPBYTE;
typedef const BYTE *LPCBYTE;

#define HKEY_CLASSES_ROOT ((HKEY)(intptr_t)(int32_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(intptr_t)(int32_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(intptr_t)(int32_t)0x80000002u)
#define HKEY_USERS ((HKEY)(intptr_t)(int32_t)0x80000003u)
#define HKEY_PERFORMANCE_DATA ((HKEY)(intptr_t)(int32_t)0x80000004u)
#define HKEY_CURRENT_CONFIG ((HKEY)(intptr_t)(int32_t)0x80000005u)

enum : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,

    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_NOTIFY = 0x0010,
    KEY_CREATE_LINK = 0x0020,
    KEY_WOW64_64KEY = 0x0100,
    KEY_WOW64_32KEY = 0x0200,
    KEY_READ = 0x00020019,
    KEY_WRITE = 0x00020006,
    KEY_EXECUTE = 0x00020019,
    KEY_ALL_ACCESS = 0x000F003F,
    MAXIMUM_ALLOWED = 0x02000000,

    REG_OPTION_NON_VOLATILE = 0x0,
    REG_OPTION_VOLATILE = 0x1,
    REG_OPTION_CREATE_LINK = 0x2,
    REG_OPTION_BACKUP_RESTORE = 0x4,
    REG_OPTION_OPEN_LINK = 0x8,

    REG_CREATED_NEW_KEY = 1,
    REG_OPENED_EXISTING_KEY = 2,
};

/* The local machine only (null, empty, "localhost" or this host's name):
** HKEY_LOCAL_MACHINE or HKEY_USERS. Another machine: ERROR_BAD_NETPATH. */
LSTATUS RegConnectRegistryA(LPCSTR machineName, HKEY key, PHKEY result);
LSTATUS RegConnectRegistryW(LPCWSTR machineName, HKEY key, PHKEY result);

/* A null or empty subKey gives back key itself. */
LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LSTATUS RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);

/* Creates missing keys along the path. REG_OPTION_VOLATILE keys are never
** saved; REG_OPTION_CREATE_LINK fails with ERROR_NOT_SUPPORTED. Security
** attributes are ignored. */
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM desired,
                        LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                        LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition);

/* Only a key without subkeys can go (else ERROR_ACCESS_DENIED). */
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD classSize, PFILETIME lastWriteTime);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD classSize, PFILETIME lastWriteTime);
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                         LPDWORD maxValueLen, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                         LPDWORD maxValueLen, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);

/* A buffer too small for the data: ERROR_MORE_DATA, with *dataSize the
** size needed. A null data buffer asks for the size. */
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE *data, DWORD dataSize);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE *data, DWORD dataSize);

LSTATUS RegCloseKey(HKEY key);

/* Backs the store by a text file: the store takes the file's contents
** (empty when the file does not exist yet; keys open until then answer
** ERROR_KEY_DELETED) and every later change is saved to it. Null detaches
** the file and keeps the contents in memory. A file that cannot be read
** gives its error, one that is not a registry file ERROR_BADDB; the store
** is then left as it was. */
LSTATUS platRegUseFile(const char *path);
