/*
** The UTF-8 layer's Win32 A calls and the UTF-8 forms of further W calls.
** See qmou8layer.h.
**
** The platform's A functions already read and write UTF-8 and refuse a name
** that is not (ERROR_INVALID_NAME) before they act, so the forms that only
** pass names on continue at the A default unchecked; the others check their
** text first, so that text that is not UTF-8 never reaches a call that
** would act on some other object.
** The registry forms also leave a failure's status as the last error.
*/
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "basictk/i18n/qmou8layer.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "platform/platerror.h"
#include "platform/platname.h"
#include "platform/platsys.h"
#include "platform/platutf.h"
#include "platform/platwin32x.h"

namespace {

/* A path argument: ERROR_INVALID_NAME for bad text. */
bool pathOk(const char *s)
{
    if (qmoU8Valid(s))
        return true;
    SetLastError(ERROR_INVALID_NAME);
    return false;
}

/* Any other text argument: ERROR_NO_UNICODE_TRANSLATION. */
bool textOk(const char *s)
{
    if (qmoU8Valid(s))
        return true;
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
}

/* Registry results are statuses; a failure is left as the last error too. */
LSTATUS regResult(LSTATUS status)
{
    // Success leaves the last error as it was. The status is handed back unchanged, so a call can
    // be wrapped in its return statement.
    if (status != ERROR_SUCCESS)
        SetLastError((DWORD)status);
    return status;
}

LSTATUS regText(const char *s)
{
    // A failure has been recorded as the last error by the time this returns, so callers pass the
    // status on as it is.
    return qmoU8Valid(s) ? (LSTATUS)ERROR_SUCCESS : regResult(ERROR_NO_UNICODE_TRANSLATION);
}

// Data of the other types is bytes or numbers and is stored without a text check.
bool isRegText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

} // namespace

/* ---- Files and directories ------------------------------------------------ */

BOOL qmoU8_CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists)
{
    // The forms that only forward set no last error of their own; whatever is left after a failure
    // comes from the platform call.
    return CopyFileA(existing, newName, failIfExists);
}

BOOL qmoU8_CopyFileExA(LPCSTR existing, LPCSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel,
                       DWORD flags)
{
    return CopyFileExA(existing, newName, progress, data, cancel, flags);
}

BOOL qmoU8_CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES sa) { return CreateDirectoryA(name, sa); }

BOOL qmoU8_CreateDirectoryExA(LPCSTR templateDirectory, LPCSTR newDirectory, LPSECURITY_ATTRIBUTES sa)
{
    return CreateDirectoryExA(templateDirectory, newDirectory, sa);
}

HANDLE qmoU8_CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                         DWORD flags, HANDLE templateFile)
{
    // Failure is INVALID_HANDLE_VALUE, not null, as with the Win32 call, so callers must not test
    // the handle against null.
    return CreateFileA(name, access, share, sa, disposition, flags, templateFile);
}

BOOL qmoU8_CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                          LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                          LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                          LPPROCESS_INFORMATION processInformation)
{
    // The checks run from left to right and stop at the first failure, which picks the error: a
    // bad application name or directory gives ERROR_INVALID_NAME, a bad command line
    // ERROR_NO_UNICODE_TRANSLATION. No process has been started at that point.
    if (!pathOk(applicationName) || !textOk(commandLine) || !pathOk(currentDirectory))
        return FALSE;
    /* The desktop and title count only when the record's size holds them. */
    if (startupInfo && startupInfo->cb >= offsetof(STARTUPINFOA, lpTitle) + sizeof(LPSTR) &&
        (!textOk(startupInfo->lpDesktop) || !textOk(startupInfo->lpTitle)))
        return FALSE;
    return CreateProcessA(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                          creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

BOOL qmoU8_DeleteFileA(LPCSTR name) { return DeleteFileA(name); }

DWORD qmoU8_ExpandEnvironmentStringsA(LPCSTR source, LPSTR target, DWORD size)
{
    // Zero is this call's failure value, and the target is not touched when the source is refused.
    return textOk(source) ? ExpandEnvironmentStringsA(source, target, size) : 0;
}

// As with qmoU8_CreateFileA, a failed search gives INVALID_HANDLE_VALUE rather than null.
HANDLE qmoU8_FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) { return FindFirstFileA(pattern, data); }

BOOL qmoU8_FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data)
{
    return FindNextFileA(find, data); /* the search passes over names that are not UTF-8 */
}

BOOL qmoU8_GetComputerNameA(LPSTR buffer, DWORD *size) { return GetComputerNameA(buffer, size); }

DWORD qmoU8_GetCurrentDirectoryA(DWORD size, LPSTR buffer) { return GetCurrentDirectoryA(size, buffer); }

DWORD qmoU8_GetFileAttributesA(LPCSTR name) { return GetFileAttributesA(name); }

DWORD qmoU8_GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR *filePart)
{
    // On success filePart points into the caller's buffer, so it is good only as long as that
    // buffer is.
    return GetFullPathNameA(name, size, buffer, filePart);
}

UINT qmoU8_GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName)
{
    /* The directory must leave room for the prefix, the number and ".TMP"
    ** within MAX_PATH. */
    if (path && strlen(path) > MAX_PATH - 14) {
        // With MAX_PATH at 260 a path of 246 bytes passes and one of 247 stops here. The length is
        // in bytes, so a two-byte character counts twice. This test comes before the text check,
        // so a path that is both too long and not UTF-8 reports the overflow.
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    if (!pathOk(path) || !textOk(prefix))
        return 0;
    return GetTempFileNameA(path, prefix, unique, tempFileName);
}

BOOL qmoU8_MoveFileA(LPCSTR existing, LPCSTR newName) { return MoveFileA(existing, newName); }

BOOL qmoU8_MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) { return MoveFileExA(existing, newName, flags); }

BOOL qmoU8_RemoveDirectoryA(LPCSTR name) { return RemoveDirectoryA(name); }

BOOL qmoU8_SetCurrentDirectoryA(LPCSTR name) { return SetCurrentDirectoryA(name); }

BOOL qmoU8_SetFileAttributesA(LPCSTR name, DWORD attributes) { return SetFileAttributesA(name, attributes); }

BOOL qmoU8_SetVolumeLabelA(LPCSTR root, LPCSTR volumeName)
{
    // The root is a path and the label plain text, so each gets its own error; the label is looked
    // at only if the root passed.
    return pathOk(root) && textOk(volumeName) ? SetVolumeLabelA(root, volumeName) : FALSE;
}

/* ---- Registry ---------------------------------------------------------------- */

LSTATUS qmoU8_RegConnectRegistryA(LPCSTR machineName, HKEY key, PHKEY result)
{
    // regText is not used here because it would report ERROR_NO_UNICODE_TRANSLATION, unlike the
    // other registry forms' counterpart for a machine name.
    if (!qmoU8Valid(machineName))
        return regResult(ERROR_INVALID_NAME); /* what the A form gives */
    return regResult(RegConnectRegistryA(machineName, key, result));
}

LSTATUS qmoU8_RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM desired,
                              LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition)
{
    // The class is checked only after the subkey has passed, and the key is created only after
    // both, so bad text in either leaves the registry alone.
    LSTATUS st = regText(subKey);
    if (st == ERROR_SUCCESS)
        st = regText(keyClass);
    if (st != ERROR_SUCCESS)
        return st;
    return regResult(RegCreateKeyExA(key, subKey, reserved, keyClass, options, desired, sa, result, disposition));
}

LSTATUS qmoU8_RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    LSTATUS st = regText(subKey);
    // st goes back without regResult because regText has already recorded it; only the platform
    // call's status still needs recording.
    return st != ERROR_SUCCESS ? st : regResult(RegDeleteKeyA(key, subKey));
}

LSTATUS qmoU8_RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    LSTATUS st = regText(valueName);
    return st != ERROR_SUCCESS ? st : regResult(RegDeleteValueA(key, valueName));
}

LSTATUS qmoU8_RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                            LPDWORD classSize, PFILETIME lastWriteTime)
{
    // The status that ends an enumeration, ERROR_NO_MORE_ITEMS, is not ERROR_SUCCESS, so it too
    // becomes the last error when a loop over the keys finishes normally.
    return regResult(RegEnumKeyExA(key, index, name, nameSize, reserved, keyClass, classSize, lastWriteTime));
}

LSTATUS qmoU8_RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                            LPBYTE data, LPDWORD dataSize)
{
    return regResult(RegEnumValueA(key, index, name, nameSize, reserved, type, data, dataSize));
}

LSTATUS qmoU8_RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result)
{
    LSTATUS st = regText(subKey);
    return st != ERROR_SUCCESS ? st : regResult(RegOpenKeyA(key, subKey, result));
}

LSTATUS qmoU8_RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result)
{
    LSTATUS st = regText(subKey);
    return st != ERROR_SUCCESS ? st : regResult(RegOpenKeyExA(key, subKey, options, desired, result));
}

LSTATUS qmoU8_RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                               LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                               LPDWORD maxValueLen, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime)
{
    // A class buffer without a size gives no bound for writing. The reverse, a size without a
    // buffer, goes through, as do both null.
    if (keyClass && !classSize)
        return regResult(ERROR_INVALID_PARAMETER);
    return regResult(RegQueryInfoKeyA(key, keyClass, classSize, reserved, subKeys, maxSubKeyLen, maxClassLen, values,
                                      maxValueNameLen, maxValueLen, securityDescriptorSize, lastWriteTime));
}

LSTATUS qmoU8_RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                               LPDWORD dataSize)
{
    LSTATUS st = regText(valueName);
    // A buffer that is too small gives ERROR_MORE_DATA, which is also left as the last error.
    return st != ERROR_SUCCESS ? st : regResult(RegQueryValueExA(key, valueName, reserved, type, data, dataSize));
}

LSTATUS qmoU8_RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE *data, DWORD dataSize)
{
    LSTATUS st = regText(valueName);
    if (st != ERROR_SUCCESS)
        return st;
    // The check covers dataSize bytes rather than stopping at a NUL, so the later strings of a
    // REG_MULTI_SZ value are examined as well. Null data skips it and is left for the platform
    // call to judge.
    if (isRegText(type) && data && !platUtf8Valid((const char *)data, dataSize))
        return regResult(ERROR_NO_UNICODE_TRANSLATION);
    return regResult(RegSetValueExA(key, valueName, reserved, type, data, dataSize));
}

/* ---- UTF-8 forms of further W calls ---------------------------------------- */

const char *qmoUtf8GetCommandLine(void)
{
    // The cast makes the lambda return const char *, the type this function gives back. The text
    // is not copied, so the caller gets the platform's own pointer.
    return qmoCBarrier<qmoNullConv>([] { return (const char *)GetCommandLineA(); });
}

DWORD qmoUtf8GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size)
try {
    // Zero is returned for every failure in this function, so callers must read the last error to
    // tell bad text from a variable that could not be fetched.
    if (!textOk(name))
        return 0;
    std::string value;
    if (!platEnvironmentValue(name, value))
        return 0; /* the last error says why */
    // The value is held in a string and checked whole before anything is copied out, so the
    // caller's buffer stays untouched when the variable is not UTF-8.
    if (!platUtf8Valid(value.data(), value.size())) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return platCopyOutOrSize(value, buffer, size);
}
QMO_C_CATCH(qmoWin32Conv)

LPSTR qmoUtf8GetEnvironmentStrings(void)
try {
    LPSTR all = GetEnvironmentStringsA();
    if (!all)
        return nullptr;
    /* Filter in place: the kept entries never outgrow the snapshot. */
    char *w = all;
    // r walks every entry while w marks where the next kept one goes. With "A=1", a bad entry of
    // three bytes and "C=3", r visits offsets 0, 4 and 8; "C=3" moves from 8 down to 4 and w ends
    // at 8. Since w never passes r, no entry is overwritten before it has been read.
    for (char *r = all; *r;) {
        size_t len = strlen(r);
        if (platUtf8Valid(r, len)) {
            // memmove is needed because the two ranges can overlap when the dropped entries are
            // shorter than this one. The extra byte carries the entry's own NUL.
            memmove(w, r, len + 1);
            w += len + 1;
        }
        // The step is taken for dropped entries too; only w stays behind.
        r += len + 1;
    }
    *w = '\0';
    // With entries kept, the last one's NUL and the one just written already end the block. With
    // none kept there is only a single NUL, and the second one makes it a proper empty block.
    if (w == all)
        w[1] = '\0';
    // This is the pointer GetEnvironmentStringsA gave, not a copy, so it can be released through
    // qmoUtf8FreeEnvironmentStrings.
    return all;
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoUtf8FreeEnvironmentStrings(LPSTR block)
try {
    // block must be the start of the block as it was handed out, not a pointer moved along while
    // reading the entries.
    return FreeEnvironmentStringsA(block);
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoUtf8GetLongPathName(LPCSTR path, LPSTR buffer, DWORD size)
{
    // The lambda captures by reference, which is enough because its result is returned from this
    // same call and nothing keeps the lambda.
    return qmoCBarrier<qmoWin32Conv>([&] { return GetLongPathNameA(path, buffer, size); });
}

DWORD qmoUtf8GetShortPathName(LPCSTR path, LPSTR buffer, DWORD size)
{
    return qmoCBarrier<qmoWin32Conv>([&] { return GetShortPathNameA(path, buffer, size); });
}

BOOL qmoUtf8GetUserName(LPSTR buffer, DWORD *size)
{
    // size is read and written: it brings in the buffer's capacity and takes back the length, so
    // it must be set again before each call.
    return qmoCBarrier<qmoWin32Conv>([&] { return GetUserNameA(buffer, size); });
}

BOOL qmoUtf8GetDiskFreeSpace(LPCSTR root, DWORD *sectorsPerCluster, DWORD *bytesPerSector, DWORD *freeClusters,
                             DWORD *totalClusters)
{
    return qmoCBarrier<qmoWin32Conv>(
        [&] { return GetDiskFreeSpaceA(root, sectorsPerCluster, bytesPerSector, freeClusters, totalClusters); });
}

BOOL qmoUtf8GetDiskFreeSpaceEx(LPCSTR directory, ULONGLONG *freeBytesAvailable, ULONGLONG *totalBytes,
                               ULONGLONG *totalFreeBytes)
{
    return qmoCBarrier<qmoWin32Conv>(
        [&] { return GetDiskFreeSpaceExA(directory, freeBytesAvailable, totalBytes, totalFreeBytes); });
}

UINT qmoUtf8GetDriveType(LPCSTR root)
try {
    // The result is a drive type rather than a success flag, so bad text is answered with the type
    // for a root that does not exist. No last error is set on this path.
    if (!qmoU8Valid(root))
        return DRIVE_NO_ROOT_DIR;
    return GetDriveTypeA(root);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoUtf8GetVolumeInformation(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, DWORD *serialNumber,
                                 DWORD *maximumComponentLength, DWORD *fileSystemFlags, LPSTR fileSystemName,
                                 DWORD fileSystemNameSize)
{
    return qmoCBarrier<qmoWin32Conv>([&] {
        return GetVolumeInformationA(root, volumeName, volumeNameSize, serialNumber, maximumComponentLength,
                                     fileSystemFlags, fileSystemName, fileSystemNameSize);
    });
}

HMODULE qmoUtf8LoadLibrary(LPCSTR name)
try {
    // A name that is not UTF-8 gives null before the loader is asked, so no library's start-up
    // code runs for it.
    if (!pathOk(name))
        return nullptr;
    return LoadLibraryA(name);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoUtf8GetVersionEx(qmoU8OsVersionInfo *info)
{
    // info's size field must be filled in by the caller beforehand, as the Win32 call requires.
    return qmoCBarrier<qmoWin32Conv>([&] { return GetVersionExA(info); });
}

DWORD qmoUtf8GetLogicalDriveStrings(DWORD size, LPSTR buffer)
{
    // The drive strings come back one after another, each with its own NUL and an empty one at the
    // end, so the buffer has to be read as a list.
    return qmoCBarrier<qmoWin32Conv>([&] { return GetLogicalDriveStringsA(size, buffer); });
}
