/*
** The UTF-8 file-name layer: the functions the character-set set-up puts
** into the slots of the narrow file-name, environment, process, stream,
** multibyte and Win32 A calls, so that every narrow string the toolkit
** hands to them is read as UTF-8.
**
** On Linux the system's names are bytes and the toolkit's narrow text is
** already UTF-8, so the layer does not convert: it checks each UTF-8
** argument strictly (the one codec of platform/platutf.h) and hands it to
** the default the run-time core put into the slot, never a name cut short.
** Names the defaults give back (directory searches, the current
** directory, temporary names, environment values) reach the caller only
** when they are valid UTF-8, so whatever the layer returns can be passed
** back in.
**
** Invariants:
** - Invalid UTF-8 in an argument stops the call before the default runs:
**   the runtime forms fail with EILSEQ (-1, or null for pointer results),
**   the Win32 forms with the error their A function gives for bad text
**   (ERROR_INVALID_NAME for a path, ERROR_NO_UNICODE_TRANSLATION for other
**   text). Null arguments pass on unchanged; the default judges them.
** - After the default ran, its errno or last error is what the caller sees.
** - Each function has exactly the type of its slot: the record filling
**   below would not compile otherwise.
** - Every stream opened or closed through the layer starts again from the
**   default stream-operation record of its descriptor.
** - A value returned by the layer's getenv stays valid for the life of the
**   process; the environment block behind it is guarded by a lock.
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "platform/platwin32x.h"
#include "platform/vyrexport.h"

/* ---- Set-up interface ------------------------------------------------- */

/* Writes the layer's function into every field of ops that the layer
** serves (the runtime file-name, environment, process and stream calls,
** the restartable and byte-level multibyte functions, strftime, the
** right-to-left test and the Win32 A calls); other fields stay as they
** are. rtl_iswrtol is left alone: the set-up gives it qmoU8_iswrtol only
** when the current language is Hebrew. */
void qmoUtf8LayerFillOps(qmoDispatchOps *ops);

/* The UTF-8 environment block: a null-terminated array of qmoSysAlloc
** strings. The builder takes a null-terminated array of wide strings and
** returns their UTF-8 forms, each in its own qmoSysAlloc block (a string
** that is not valid UTF-16 is left out); null when memory runs out (nothing
** is left allocated then). */
char **qmoUtf8EnvBlockBuild(const char16_t *const *wide);
/* Makes a built block the layer's block (the set-up's step). The array
** held before is released; its strings stay, as callers may hold them.
** When memory runs out the old block stays and the new one is released. */
void qmoUtf8EnvBlockSet(char **block);
/* Calls f for every entry of the block under its lock: the set-up's
** strings "NAME=value", then the getenv entries "name", NUL, "value". */
void qmoUtf8EnvBlockVisit(void (*f)(const char *entry, void *ctx), void *ctx);

/* Whether s is NUL-terminated, valid UTF-8 (null counts as valid); a
** counted text is checked by platUtf8Valid. */
bool qmoU8Valid(const char *s);

/* ---- Runtime calls (slots of the wrapped names without qmoU8_) -------- */

char *qmoU8_getenv(const char *name);
int qmoU8_putenv(const char *assignment);
int qmoU8_access(const char *path, int mode);
int qmoU8_chmod(const char *path, int mode);
int qmoU8_mkdir(const char *path);
int qmoU8_rmdir(const char *path);
int qmoU8_chdir(const char *path);
char *qmoU8_getcwd(char *buffer, int size);
char *qmoU8_getdcwd(int drive, char *buffer, int size);
int qmoU8_creat(const char *path, int mode);
int qmoU8_open(const char *path, int flags, ...);
int qmoU8_sopen(const char *path, int flags, int share, ...);
int qmoU8_unlink(const char *path);
int qmoU8_remove(const char *path);
int qmoU8_rename(const char *from, const char *to);
intptr_t qmoU8_findfirst(const char *pattern, qmo_finddata64i32_t *data);
intptr_t qmoU8_findfirst64(const char *pattern, qmo_finddata64_t *data);
int qmoU8_findnext(intptr_t handle, qmo_finddata64i32_t *data);
int qmoU8_findnext64(intptr_t handle, qmo_finddata64_t *data);
int qmoU8_stat(const char *path, qmo_stat64i32_t *st);
int qmoU8_stat64(const char *path, qmo_stat64_t *st);
int qmoU8_utime64(const char *path, qmo_utimbuf64_t *times);
char *qmoU8_tmpnam(char *buffer);
char *qmoU8_tempnam(const char *dir, const char *prefix);
int qmoU8_system(const char *command);
intptr_t qmoU8_execv(const char *path, const char *const *argv);
intptr_t qmoU8_execve(const char *path, const char *const *argv, const char *const *envp);
intptr_t qmoU8_execvp(const char *path, const char *const *argv);
intptr_t qmoU8_execvpe(const char *path, const char *const *argv, const char *const *envp);
intptr_t qmoU8_spawnv(int mode, const char *path, const char *const *argv);
intptr_t qmoU8_spawnve(int mode, const char *path, const char *const *argv, const char *const *envp);
intptr_t qmoU8_spawnvp(int mode, const char *path, const char *const *argv);
intptr_t qmoU8_spawnvpe(int mode, const char *path, const char *const *argv, const char *const *envp);

/* Streams. */
FILE *qmoU8_fopen(const char *path, const char *mode);
FILE *qmoU8_fsopen(const char *path, const char *mode, int share);
FILE *qmoU8_popen(const char *command, const char *mode);
FILE *qmoU8_freopen(const char *path, const char *mode, FILE *stream);
FILE *qmoU8_fdopen(int fd, const char *mode);
FILE *qmoU8_tmpfile(void);
FILE *qmoU8_wfopen(const char16_t *path, const char16_t *mode);
FILE *qmoU8_wfsopen(const char16_t *path, const char16_t *mode, int share);
FILE *qmoU8_wfreopen(const char16_t *path, const char16_t *mode, FILE *stream);
FILE *qmoU8_wfdopen(int fd, const char16_t *mode);
FILE *qmoU8_wpopen(const char16_t *command, const char16_t *mode);
int qmoU8_fclose(FILE *stream);
int qmoU8_pclose(FILE *stream);
/* Copies the default stream-operation record over the record of the
** stream's descriptor; a null stream is left alone. */
void qmoU8StreamRecordReset(FILE *stream);

/* ---- Multibyte functions, strftime, right-to-left --------------------
** UTF-8 whatever the process code set. The conversion state of the
** restartable functions keeps a partial character (value, bytes to come,
** length) or, for wcrtomb, a high surrogate; a null state pointer selects
** one state per function and thread. */
size_t qmoU8_mbrtowc(char16_t *out, const char *s, size_t n, qmo_mbstate_t *ps);
size_t qmoU8_mbrlen(const char *s, size_t n, qmo_mbstate_t *ps);
size_t qmoU8_wcrtomb(char *s, char16_t wc, qmo_mbstate_t *ps);
size_t qmoU8_mbsrtowcs(char16_t *dst, const char **src, size_t len, qmo_mbstate_t *ps);
size_t qmoU8_wcsrtombs(char *dst, const char16_t **src, size_t len, qmo_mbstate_t *ps);
qmo_wint_t qmoU8_btowc(int c);
int qmoU8_wctob(qmo_wint_t c);
char *qmoU8_mbslwr(char *s);
char *qmoU8_mbsupr(char *s);
size_t qmoU8_mbsnbcnt(const char *s, size_t count);
size_t qmoU8_mbsnccnt(const char *s, size_t count);
size_t qmoU8_strftime(char *buffer, size_t size, const char *format, const struct tm *time);
/* 1 for the Hebrew letters U+05D0 to U+05EA, else 0. */
int qmoU8_iswrtol(qmo_wint_t c);

/* ---- Win32 A calls ------------------------------------------------------ */

BOOL qmoU8_CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists);
BOOL qmoU8_CopyFileExA(LPCSTR existing, LPCSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel,
                       DWORD flags);
BOOL qmoU8_CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES sa);
BOOL qmoU8_CreateDirectoryExA(LPCSTR templateDirectory, LPCSTR newDirectory, LPSECURITY_ATTRIBUTES sa);
HANDLE qmoU8_CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                         DWORD flags, HANDLE templateFile);
BOOL qmoU8_CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                          LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                          LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                          LPPROCESS_INFORMATION processInformation);
BOOL qmoU8_DeleteFileA(LPCSTR name);
DWORD qmoU8_ExpandEnvironmentStringsA(LPCSTR source, LPSTR target, DWORD size);
HANDLE qmoU8_FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL qmoU8_FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL qmoU8_GetComputerNameA(LPSTR buffer, DWORD *size);
DWORD qmoU8_GetCurrentDirectoryA(DWORD size, LPSTR buffer);
DWORD qmoU8_GetFileAttributesA(LPCSTR name);
DWORD qmoU8_GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR *filePart);
UINT qmoU8_GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName);
BOOL qmoU8_MoveFileA(LPCSTR existing, LPCSTR newName);
BOOL qmoU8_MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags);
BOOL qmoU8_RemoveDirectoryA(LPCSTR name);
BOOL qmoU8_SetCurrentDirectoryA(LPCSTR name);
BOOL qmoU8_SetFileAttributesA(LPCSTR name, DWORD attributes);
BOOL qmoU8_SetVolumeLabelA(LPCSTR root, LPCSTR volumeName);
LSTATUS qmoU8_RegConnectRegistryA(LPCSTR machineName, HKEY key, PHKEY result);
LSTATUS qmoU8_RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM desired,
                              LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition);
LSTATUS qmoU8_RegDeleteKeyA(HKEY key, LPCSTR subKey);
LSTATUS qmoU8_RegDeleteValueA(HKEY key, LPCSTR valueName);
LSTATUS qmoU8_RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                            LPDWORD classSize, PFILETIME lastWriteTime);
LSTATUS qmoU8_RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                            LPBYTE data, LPDWORD dataSize);
LSTATUS qmoU8_RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LSTATUS qmoU8_RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS qmoU8_RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                               LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                               LPDWORD maxValueLen, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);
LSTATUS qmoU8_RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                               LPDWORD dataSize);
LSTATUS qmoU8_RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE *data, DWORD dataSize);

/* ---- UTF-8 forms of further Win32 W calls ------------------------------
** No slot takes these; they give the W call's result in UTF-8 with the A
** conventions (sizes in bytes). Bad UTF-8 in an argument fails as above. */

/* The Windows version records in their A layout (148 bytes; 156 with the
** extended tail, whose fields are zeroed). */
typedef OSVERSIONINFOA qmoU8OsVersionInfo;
typedef OSVERSIONINFOEXA qmoU8OsVersionInfoEx;

VYR_BEGIN_C

/* The process's command line rebuilt from its arguments with the quoting
** that the Windows splitting rules read back into the same arguments;
** bytes that are not UTF-8 show as U+FFFD. Valid for the life of the
** process. */
VYR_EXPORT const char *qmoUtf8GetCommandLine(void);
/* GetEnvironmentVariable conventions; a value that is not UTF-8 fails
** with ERROR_NO_UNICODE_TRANSLATION. */
VYR_EXPORT DWORD qmoUtf8GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size);
/* "NAME=value\0...\0\0" of the variables whose text is UTF-8 (others are
** left out, as the W form leaves them out). Release with
** qmoUtf8FreeEnvironmentStrings. Null with the last error on failure. */
VYR_EXPORT LPSTR qmoUtf8GetEnvironmentStrings(void);
VYR_EXPORT BOOL qmoUtf8FreeEnvironmentStrings(LPSTR block);
/* Linux names have no short form: both give the existing path as it was
** passed (GetCurrentDirectory size convention), ERROR_FILE_NOT_FOUND or
** ERROR_PATH_NOT_FOUND when it does not exist. */
VYR_EXPORT DWORD qmoUtf8GetLongPathName(LPCSTR path, LPSTR buffer, DWORD size);
VYR_EXPORT DWORD qmoUtf8GetShortPathName(LPCSTR path, LPSTR buffer, DWORD size);
VYR_EXPORT BOOL qmoUtf8GetUserName(LPSTR buffer, DWORD *size);
/* The file system that holds root (an existing directory; null: the
** current one). Sectors are 512 bytes when the block size allows; cluster
** counts above 32 bits are cut to 0xFFFFFFFF, as Windows reports them. */
VYR_EXPORT BOOL qmoUtf8GetDiskFreeSpace(LPCSTR root, DWORD *sectorsPerCluster, DWORD *bytesPerSector,
                                        DWORD *freeClusters, DWORD *totalClusters);
VYR_EXPORT BOOL qmoUtf8GetDiskFreeSpaceEx(LPCSTR directory, ULONGLONG *freeBytesAvailable, ULONGLONG *totalBytes,
                                          ULONGLONG *totalFreeBytes);
VYR_EXPORT UINT qmoUtf8GetDriveType(LPCSTR root);
/* Names in UTF-8 within the caller's byte sizes; too small:
** ERROR_BAD_LENGTH. */
VYR_EXPORT BOOL qmoUtf8GetVolumeInformation(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, DWORD *serialNumber,
                                            DWORD *maximumComponentLength, DWORD *fileSystemFlags, LPSTR fileSystemName,
                                            DWORD fileSystemNameSize);
VYR_EXPORT HMODULE qmoUtf8LoadLibrary(LPCSTR name);
/* NT 10.0 (dwPlatformId 2), as GetVersionExA answers, an empty
** service-pack text. The size field must be
** that of one of the two records: else ERROR_INSUFFICIENT_BUFFER. */
VYR_EXPORT BOOL qmoUtf8GetVersionEx(qmoU8OsVersionInfo *info);
/* There are no drives: an empty list (a NUL when size allows), 0, and the
** last error ERROR_SUCCESS. */
VYR_EXPORT DWORD qmoUtf8GetLogicalDriveStrings(DWORD size, LPSTR buffer);

VYR_END_C
