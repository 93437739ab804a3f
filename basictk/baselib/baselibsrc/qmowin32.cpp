/*
** Narrow-string Win32 wrappers. See qmowin32.h.
*/
#include "basictk/baselib/baselibsrc/qmowin32.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "platform/platenv.h"
#include "platform/platerror.h"
#include "platform/platsys.h"
#include "platform/platutf.h"
#include "platform/platvol.h"

namespace {

/* The running mode as qmoUnicodeIsEnabled reports it, read from the
** run-time core that keeps it (so this library needs no link to the
** character-set layer). */
bool unicode() { return !qmoRtlCoreUnicodeDisabled(); }

template <class R> R notImplemented(R failure)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return failure;
}

/* A narrow argument in UTF-16; null stays null. */
class Wide {
public:
    Wide(const char *s, DWORD error)
    {
        if (!s)
            return;
        null_ = false;
        ok_ = platUtf8ToUtf16(s, strlen(s), text_);
        if (!ok_)
            SetLastError(error);
    }
    explicit operator bool() const { return ok_; }
    const char16_t *get() const { return null_ ? nullptr : text_.c_str(); }

private:
    std::u16string text_;
    bool null_ = true;
    bool ok_ = true;
};

bool toUtf8(const char16_t *s, size_t n, std::string &out)
{
    if (platUtf16ToUtf8(s, n, out))
        return true;
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
}

/* The longest prefix of at most max bytes that ends on a character
** boundary. */
size_t utf8Cut(const std::string &s, size_t max)
{
    if (s.size() <= max)
        return s.size();
    size_t n = max;
    while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80)
        n--;
    return n;
}

/* Copies text cut to size - 1 bytes at a character boundary, terminated;
** returns the bytes copied. */
size_t copyTruncated(const std::string &text, char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    size_t n = utf8Cut(text, size - 1);
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

/* The output-string rule over a W call that takes (buffer, capacity) and
** answers like GetEnvironmentVariableW: the length when the text fitted,
** else a size of at least the capacity. */
template <class F> DWORD outputString(F call, LPSTR buffer, DWORD size)
{
    try {
        std::u16string w(size ? size : 1, u'\0');
        DWORD r;
        for (;;) {
            r = call(w.data(), (DWORD)w.size());
            if (r == 0)
                return 0;
            if (r < w.size())
                break;
            if (w.size() >= (1u << 24)) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return 0;
            }
            w.assign(std::max<size_t>((size_t)r + 1, w.size() * 2), u'\0');
        }
        std::string u8;
        if (!toUtf8(w.data(), r, u8))
            return 0;
        if (!buffer || u8.size() + 1 > size)
            return (DWORD)(u8.size() + 1);
        memcpy(buffer, u8.c_str(), u8.size() + 1);
        return (DWORD)u8.size();
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

} // namespace

/* ---- Kernel objects ------------------------------------------------------ */

namespace {

/* A named kernel object: the A call in legacy mode, else the W call with the
** name widened (a name that does not convert fails as the A call would). */
template <auto CallA, auto CallW, class... Args> HANDLE byName(LPCSTR name, Args... args)
{
    if (!unicode())
        return CallA(args..., name);
    Wide w(name, ERROR_INVALID_NAME);
    return w ? CallW(args..., w.get()) : nullptr;
}

} // namespace

HANDLE qmoWin32CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    return byName<CreateEventA, CreateEventW>(name, sa, manualReset, initialState);
}

HANDLE qmoWin32CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name)
{
    return byName<CreateMutexA, CreateMutexW>(name, sa, initialOwner);
}

HANDLE qmoWin32CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCSTR name)
{
    return byName<CreateSemaphoreA, CreateSemaphoreW>(name, sa, initialCount, maximumCount);
}

HANDLE qmoWin32CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                                 DWORD maximumSizeLow, LPCSTR name)
{
    return byName<CreateFileMappingA, CreateFileMappingW>(name, file, sa, protect, maximumSizeHigh, maximumSizeLow);
}

HANDLE qmoWin32OpenEvent(DWORD access, BOOL inherit, LPCSTR name)
{
    return byName<OpenEventA, OpenEventW>(name, access, inherit);
}

HANDLE qmoWin32OpenMutex(DWORD access, BOOL inherit, LPCSTR name)
{
    return byName<OpenMutexA, OpenMutexW>(name, access, inherit);
}

/* ---- Process, environment, modules, system ------------------------------- */

LPSTR qmoWin32GetCommandLine(void)
{
    if (!unicode())
        return GetCommandLineA();
    static std::once_flag once;
    static std::string *line;
    std::call_once(once, [] {
        line = new std::string; /* kept for the life of the process */
        const char16_t *w = GetCommandLineW();
        if (!platUtf16ToUtf8(w, platU16Len(w), *line))
            line->clear();
    });
    return const_cast<LPSTR>(line->c_str());
}

LPSTR qmoWin32GetEnvironmentStrings(void)
{
    if (!unicode())
        return GetEnvironmentStringsA();
    LPWSTR wide = GetEnvironmentStringsW();
    if (!wide)
        return nullptr;
    std::string all;
    try {
        for (const char16_t *p = wide; *p;) {
            size_t n = platU16Len(p);
            std::string u8;
            if (platUtf16ToUtf8(p, n, u8)) {
                all += u8;
                all += '\0';
            }
            p += n + 1;
        }
    } catch (const std::bad_alloc &) {
        FreeEnvironmentStringsW(wide);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    FreeEnvironmentStringsW(wide);
    all += '\0';
    if (all.size() == 1)
        all += '\0'; /* an empty block still ends in an empty string */
    char *block = (char *)getmem(all.size());
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    memcpy(block, all.data(), all.size());
    return block;
}

BOOL qmoWin32FreeEnvironmentStrings(LPSTR block)
{
    if (!unicode())
        return FreeEnvironmentStringsA(block);
    rlsmem(block);
    return TRUE;
}

DWORD qmoWin32GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size)
{
    if (!unicode())
        return GetEnvironmentVariableA(name, buffer, size);
    Wide w(name, ERROR_NO_UNICODE_TRANSLATION);
    if (!w)
        return 0;
    return outputString([&](char16_t *b, DWORD n) { return GetEnvironmentVariableW(w.get(), b, n); }, buffer, size);
}

DWORD qmoWin32GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size)
{
    if (!unicode())
        return GetModuleFileNameA(module, buffer, size);
    return outputString([&](char16_t *b, DWORD n) { return GetModuleFileNameW(module, b, n); }, buffer, size);
}

HMODULE qmoWin32GetModuleHandle(LPCSTR name)
{
    if (!unicode())
        return GetModuleHandleA(name);
    Wide w(name, ERROR_INVALID_NAME);
    return w ? GetModuleHandleW(w.get()) : nullptr;
}

HMODULE qmoWin32LoadLibrary(LPCSTR name)
{
    if (!unicode())
        return LoadLibraryA(name);
    Wide w(name, ERROR_INVALID_NAME);
    return w ? LoadLibraryW(w.get()) : nullptr;
}

BOOL qmoWin32GetUserName(LPSTR buffer, DWORD *size)
{
    if (!unicode())
        return GetUserNameA(buffer, size);
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        DWORD n = *size;
        std::u16string w(n ? n : 1, u'\0');
        if (!GetUserNameW(w.data(), &n))
            return FALSE;
        std::string u8;
        if (!toUtf8(w.c_str(), platU16Len(w.c_str()), u8))
            return FALSE;
        *size = (DWORD)copyTruncated(u8, buffer, *size);
        return TRUE;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

BOOL qmoWin32GetVersionEx(OSVERSIONINFOA *info)
{
    if (!unicode())
        return GetVersionExA(info);
    /* Only the two narrow records have a wide counterpart to copy from;
    ** another size would be written past its end. */
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    bool extended = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA);
    OSVERSIONINFOEXW w;
    memset(&w, 0, sizeof w);
    w.dwOSVersionInfoSize = extended ? sizeof(OSVERSIONINFOEXW) : sizeof(OSVERSIONINFOW);
    if (!GetVersionExW(&w))
        return FALSE;
    info->dwMajorVersion = w.dwMajorVersion;
    info->dwMinorVersion = w.dwMinorVersion;
    info->dwBuildNumber = w.dwBuildNumber;
    info->dwPlatformId = w.dwPlatformId;
    std::string csd;
    if (!toUtf8(w.szCSDVersion, platU16Len(w.szCSDVersion), csd))
        return FALSE;
    copyTruncated(csd, info->szCSDVersion, 128);
    if (extended) {
        OSVERSIONINFOEXA *x = static_cast<OSVERSIONINFOEXA *>(info);
        x->wServicePackMajor = w.wServicePackMajor;
        x->wServicePackMinor = w.wServicePackMinor;
        x->wSuiteMask = w.wSuiteMask;
        x->wProductType = w.wProductType;
        x->wReserved = w.wReserved;
    }
    return TRUE;
}

void qmoWin32OutputDebugString(LPCSTR text)
{
    if (!unicode()) {
        OutputDebugStringA(text);
        return;
    }
    Wide w(text, ERROR_NO_UNICODE_TRANSLATION);
    if (w)
        OutputDebugStringW(w.get());
}

DWORD qmoWin32FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                            void *arguments)
{
    if (unicode())
        return 0;
    return FormatMessageA(flags, source, messageId, languageId, buffer, size, arguments);
}

/* ---- Files and volumes --------------------------------------------------- */

BOOL qmoWin32GetDiskFreeSpace(LPCSTR root, DWORD *sectorsPerCluster, DWORD *bytesPerSector, DWORD *freeClusters,
                              DWORD *totalClusters)
{
    if (!unicode())
        return GetDiskFreeSpaceA(root, sectorsPerCluster, bytesPerSector, freeClusters, totalClusters);
    Wide w(root, ERROR_INVALID_NAME);
    return w ? GetDiskFreeSpaceW(w.get(), sectorsPerCluster, bytesPerSector, freeClusters, totalClusters) : FALSE;
}

BOOL qmoWin32GetDiskFreeSpaceEx(LPCSTR directory, ULONGLONG *freeBytesAvailable, ULONGLONG *totalBytes,
                                ULONGLONG *totalFreeBytes)
{
    if (!unicode())
        return GetDiskFreeSpaceExA(directory, freeBytesAvailable, totalBytes, totalFreeBytes);
    Wide w(directory, ERROR_INVALID_NAME);
    return w ? GetDiskFreeSpaceExW(w.get(), freeBytesAvailable, totalBytes, totalFreeBytes) : FALSE;
}

UINT qmoWin32GetDriveType(LPCSTR root)
{
    if (!unicode())
        return GetDriveTypeA(root);
    Wide w(root, ERROR_INVALID_NAME);
    return w ? GetDriveTypeW(w.get()) : (UINT)DRIVE_NO_ROOT_DIR;
}

DWORD qmoWin32GetLogicalDriveStrings(DWORD size, LPSTR buffer)
{
    if (!unicode())
        return GetLogicalDriveStringsA(size, buffer);
    try {
        std::u16string w(64, u'\0');
        DWORD r;
        for (;;) {
            r = GetLogicalDriveStringsW((DWORD)w.size(), w.data());
            if (r < w.size())
                break;
            w.assign((size_t)r + 1, u'\0');
        }
        if (r == 0 && GetLastError() != ERROR_SUCCESS)
            return 0;
        /* Each string with its NUL, then the final NUL. */
        std::string list;
        for (size_t i = 0; i < r;) {
            size_t n = platU16Len(w.c_str() + i);
            std::string u8;
            if (!toUtf8(w.c_str() + i, n, u8))
                return 0;
            list += u8;
            list += '\0';
            i += n + 1;
        }
        list += '\0';
        if (!buffer || size < list.size())
            return (DWORD)list.size();
        memcpy(buffer, list.data(), list.size());
        return (DWORD)(list.size() - 1);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD qmoWin32GetLongPathName(LPCSTR path, LPSTR buffer, DWORD size)
{
    if (!unicode())
        return GetLongPathNameA(path, buffer, size);
    Wide w(path, ERROR_INVALID_NAME);
    if (!w)
        return 0;
    return outputString([&](char16_t *b, DWORD n) { return GetLongPathNameW(w.get(), b, n); }, buffer, size);
}

DWORD qmoWin32GetShortPathName(LPCSTR path, LPSTR buffer, DWORD size)
{
    if (!unicode())
        return GetShortPathNameA(path, buffer, size);
    Wide w(path, ERROR_INVALID_NAME);
    if (!w)
        return 0;
    return outputString([&](char16_t *b, DWORD n) { return GetShortPathNameW(w.get(), b, n); }, buffer, size);
}

BOOL qmoWin32GetVolumeInformation(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, DWORD *serialNumber,
                                  DWORD *maximumComponentLength, DWORD *fileSystemFlags, LPSTR fileSystemName,
                                  DWORD fileSystemNameSize)
{
    if (!unicode())
        return GetVolumeInformationA(root, volumeName, volumeNameSize, serialNumber, maximumComponentLength,
                                     fileSystemFlags, fileSystemName, fileSystemNameSize);
    Wide w(root, ERROR_INVALID_NAME);
    if (!w)
        return FALSE;
    char16_t vol[261] = {}, fs[261] = {};
    if (!GetVolumeInformationW(w.get(), volumeName ? vol : nullptr, volumeName ? 261 : 0, serialNumber,
                               maximumComponentLength, fileSystemFlags, fileSystemName ? fs : nullptr,
                               fileSystemName ? 261 : 0))
        return FALSE;
    std::string u8;
    if (volumeName) {
        if (!toUtf8(vol, platU16Len(vol), u8))
            return FALSE;
        copyTruncated(u8, volumeName, volumeNameSize);
    }
    if (fileSystemName) {
        if (!toUtf8(fs, platU16Len(fs), u8))
            return FALSE;
        copyTruncated(u8, fileSystemName, fileSystemNameSize);
    }
    return TRUE;
}

UINT qmoWin32GetProfileInt(LPCSTR, LPCSTR, INT defaultValue) { return notImplemented<UINT>((UINT)defaultValue); }

DWORD qmoWin32GetProfileString(LPCSTR, LPCSTR, LPCSTR defaultValue, LPSTR buffer, DWORD size)
{
    DWORD n = (DWORD)copyTruncated(defaultValue ? defaultValue : "", buffer, size);
    return notImplemented<DWORD>(n);
}

/* ---- Dispatch-table members --------------------------------------------- */

BOOL qmoWin32CopyFile(LPCSTR existing, LPCSTR newName, BOOL failIfExists)
{
    return win32CopyFileA(existing, newName, failIfExists);
}

BOOL qmoWin32CopyFileEx(LPCSTR existing, LPCSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel,
                        DWORD flags)
{
    return win32CopyFileExA(existing, newName, progress, data, cancel, flags);
}

BOOL qmoWin32CreateDirectory(LPCSTR name, LPSECURITY_ATTRIBUTES sa) { return win32CreateDirectoryA(name, sa); }

BOOL qmoWin32CreateDirectoryEx(LPCSTR templateDirectory, LPCSTR newDirectory, LPSECURITY_ATTRIBUTES sa)
{
    return win32CreateDirectoryExA(templateDirectory, newDirectory, sa);
}

HANDLE qmoWin32CreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flags, HANDLE templateFile)
{
    return win32CreateFileA(name, access, share, sa, disposition, flags, templateFile);
}

BOOL qmoWin32CreateProcess(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                           LPPROCESS_INFORMATION processInformation)
{
    return win32CreateProcessA(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                               creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

BOOL qmoWin32DeleteFile(LPCSTR name) { return win32DeleteFileA(name); }

DWORD qmoWin32ExpandEnvironmentStrings(LPCSTR source, LPSTR target, DWORD size)
{
    return win32ExpandEnvironmentStringsA(source, target, size);
}

HANDLE qmoWin32FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA data) { return win32FindFirstFileA(pattern, data); }

BOOL qmoWin32FindNextFile(HANDLE find, LPWIN32_FIND_DATAA data) { return win32FindNextFileA(find, data); }

BOOL qmoWin32GetComputerName(LPSTR buffer, DWORD *size) { return win32GetComputerNameA(buffer, size); }

DWORD qmoWin32GetCurrentDirectory(DWORD size, LPSTR buffer) { return win32GetCurrentDirectoryA(size, buffer); }

DWORD qmoWin32GetFileAttributes(LPCSTR name) { return win32GetFileAttributesA(name); }

DWORD qmoWin32GetFullPathName(LPCSTR name, DWORD size, LPSTR buffer, LPSTR *filePart)
{
    return win32GetFullPathNameA(name, size, buffer, filePart);
}

UINT qmoWin32GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName)
{
    return win32GetTempFileNameA(path, prefix, unique, tempFileName);
}

BOOL qmoWin32MoveFile(LPCSTR existing, LPCSTR newName) { return win32MoveFileA(existing, newName); }

BOOL qmoWin32MoveFileEx(LPCSTR existing, LPCSTR newName, DWORD flags)
{
    return win32MoveFileExA(existing, newName, flags);
}

LSTATUS qmoWin32RegConnectRegistry(LPCSTR machineName, HKEY key, PHKEY result)
{
    return win32RegConnectRegistryA(machineName, key, result);
}

LSTATUS qmoWin32RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM desired,
                               LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition)
{
    return win32RegCreateKeyExA(key, subKey, reserved, keyClass, options, desired, sa, result, disposition);
}

LSTATUS qmoWin32RegDeleteKey(HKEY key, LPCSTR subKey) { return win32RegDeleteKeyA(key, subKey); }

LSTATUS qmoWin32RegDeleteValue(HKEY key, LPCSTR valueName) { return win32RegDeleteValueA(key, valueName); }

LSTATUS qmoWin32RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                             LPDWORD classSize, PFILETIME lastWriteTime)
{
    return win32RegEnumKeyExA(key, index, name, nameSize, reserved, keyClass, classSize, lastWriteTime);
}

LSTATUS qmoWin32RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD dataSize)
{
    return win32RegEnumValueA(key, index, name, nameSize, reserved, type, data, dataSize);
}

LSTATUS qmoWin32RegOpenKey(HKEY key, LPCSTR subKey, PHKEY result) { return win32RegOpenKeyA(key, subKey, result); }

LSTATUS qmoWin32RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result)
{
    return win32RegOpenKeyExA(key, subKey, options, desired, result);
}

LSTATUS qmoWin32RegQueryInfoKey(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                                LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                                LPDWORD maxValueLen, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime)
{
    return win32RegQueryInfoKeyA(key, keyClass, classSize, reserved, subKeys, maxSubKeyLen, maxClassLen, values,
                                 maxValueNameLen, maxValueLen, securityDescriptorSize, lastWriteTime);
}

LSTATUS qmoWin32RegQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize)
{
    return win32RegQueryValueExA(key, valueName, reserved, type, data, dataSize);
}

LSTATUS qmoWin32RegSetValueEx(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE *data, DWORD dataSize)
{
    return win32RegSetValueExA(key, valueName, reserved, type, data, dataSize);
}

BOOL qmoWin32RemoveDirectory(LPCSTR name) { return win32RemoveDirectoryA(name); }

BOOL qmoWin32SetCurrentDirectory(LPCSTR name) { return win32SetCurrentDirectoryA(name); }

BOOL qmoWin32SetFileAttributes(LPCSTR name, DWORD attributes) { return win32SetFileAttributesA(name, attributes); }

BOOL qmoWin32SetVolumeLabel(LPCSTR root, LPCSTR volumeName) { return win32SetVolumeLabelA(root, volumeName); }

/* ---- Members without a Linux meaning ------------------------------------ */

HENHMETAFILE qmoWin32CopyEnhMetaFile(HENHMETAFILE, LPCSTR) { return notImplemented<HENHMETAFILE>(nullptr); }

HDC qmoWin32CreateDC(LPCSTR, LPCSTR, LPCSTR, const DEVMODEA *) { return notImplemented<HDC>(nullptr); }

HDC qmoWin32CreateEnhMetaFile(HDC, LPCSTR, const RECT *, LPCSTR) { return notImplemented<HDC>(nullptr); }

HFONT qmoWin32CreateFontIndirect(const LOGFONTA *) { return notImplemented<HFONT>(nullptr); }

HDC qmoWin32CreateMetaFile(LPCSTR) { return notImplemented<HDC>(nullptr); }

SC_HANDLE qmoWin32CreateService(SC_HANDLE, LPCSTR, LPCSTR, DWORD, DWORD, DWORD, DWORD, LPCSTR, LPCSTR, LPDWORD, LPCSTR,
                                LPCSTR, LPCSTR)
{
    return notImplemented<SC_HANDLE>(nullptr);
}

HWND qmoWin32CreateWindowEx(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID)
{
    return notImplemented<HWND>(nullptr);
}

LRESULT qmoWin32DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return notImplemented<LRESULT>(0); }

BOOL qmoWin32DefineDosDevice(DWORD, LPCSTR, LPCSTR) { return notImplemented<BOOL>(FALSE); }

LRESULT qmoWin32DispatchMessage(const MSG *) { return notImplemented<LRESULT>(0); }

int qmoWin32DrawText(HDC, LPCSTR, int, RECT *, UINT) { return notImplemented<int>(0); }

int qmoWin32DrawTextEx(HDC, LPSTR, int, RECT *, UINT, DRAWTEXTPARAMS *) { return notImplemented<int>(0); }

int qmoWin32EnumProps(HWND, PROPENUMPROCA) { return notImplemented<int>(-1); }

BOOL qmoWin32EnumServicesStatus(SC_HANDLE, DWORD, DWORD, ENUM_SERVICE_STATUSA *, DWORD, LPDWORD, LPDWORD, LPDWORD)
{
    return notImplemented<BOOL>(FALSE);
}

BOOL qmoWin32ExtTextOut(HDC, int, int, UINT, const RECT *, LPCSTR, UINT, const INT *)
{
    return notImplemented<BOOL>(FALSE);
}

HWND qmoWin32FindWindow(LPCSTR, LPCSTR) { return notImplemented<HWND>(nullptr); }

DWORD qmoWin32GetCharacterPlacement(HDC, LPCSTR, int, int, GCP_RESULTSA *, DWORD) { return notImplemented<DWORD>(0); }

BOOL qmoWin32GetClassInfo(HINSTANCE, LPCSTR, WNDCLASSA *) { return notImplemented<BOOL>(FALSE); }

DWORD qmoWin32GetClassLong(HWND, int) { return notImplemented<DWORD>(0); }

int qmoWin32GetClassName(HWND, LPSTR, int) { return notImplemented<int>(0); }

BOOL qmoWin32GetMonitorInfo(HMONITOR, MONITORINFO *) { return notImplemented<BOOL>(FALSE); }

HANDLE qmoWin32GetProp(HWND, LPCSTR) { return notImplemented<HANDLE>(nullptr); }

int qmoWin32GetWindowText(HWND, LPSTR, int) { return notImplemented<int>(0); }

int qmoWin32GetWindowTextLength(HWND) { return notImplemented<int>(0); }

ATOM qmoWin32GlobalFindAtom(LPCSTR) { return notImplemented<ATOM>(0); }

UINT qmoWin32GlobalGetAtomName(ATOM, LPSTR, int) { return notImplemented<UINT>(0); }

HCURSOR qmoWin32LoadCursor(HINSTANCE, LPCSTR) { return notImplemented<HCURSOR>(nullptr); }

HICON qmoWin32LoadIcon(HINSTANCE, LPCSTR) { return notImplemented<HICON>(nullptr); }

HMENU qmoWin32LoadMenu(HINSTANCE, LPCSTR) { return notImplemented<HMENU>(nullptr); }

BOOL qmoWin32LookupAccountName(LPCSTR, LPCSTR, PSID, LPDWORD, LPSTR, LPDWORD, SID_NAME_USE *)
{
    return notImplemented<BOOL>(FALSE);
}

BOOL qmoWin32LookupAccountSid(LPCSTR, PSID, LPSTR, LPDWORD, LPSTR, LPDWORD, SID_NAME_USE *)
{
    return notImplemented<BOOL>(FALSE);
}

BOOL qmoWin32LookupPrivilegeValue(LPCSTR, LPCSTR, LUID *) { return notImplemented<BOOL>(FALSE); }

int qmoWin32MessageBox(HWND, LPCSTR, LPCSTR, UINT) { return notImplemented<int>(0); }

SC_HANDLE qmoWin32OpenSCManager(LPCSTR, LPCSTR, DWORD) { return notImplemented<SC_HANDLE>(nullptr); }

SC_HANDLE qmoWin32OpenService(SC_HANDLE, LPCSTR, DWORD) { return notImplemented<SC_HANDLE>(nullptr); }

ATOM qmoWin32RegisterClass(const WNDCLASSA *) { return notImplemented<ATOM>(0); }

UINT qmoWin32RegisterClipboardFormat(LPCSTR) { return notImplemented<UINT>(0); }

HANDLE qmoWin32RegisterEventSource(LPCSTR, LPCSTR) { return notImplemented<HANDLE>(nullptr); }

SERVICE_STATUS_HANDLE qmoWin32RegisterServiceCtrlHandler(LPCSTR, LPHANDLER_FUNCTION)
{
    return notImplemented<SERVICE_STATUS_HANDLE>(nullptr);
}

UINT qmoWin32RegisterWindowMessage(LPCSTR) { return notImplemented<UINT>(0); }

HANDLE qmoWin32RemoveProp(HWND, LPCSTR) { return notImplemented<HANDLE>(nullptr); }

BOOL qmoWin32ReportEvent(HANDLE, WORD, WORD, DWORD, PSID, WORD, DWORD, LPCSTR *, LPVOID)
{
    return notImplemented<BOOL>(FALSE);
}

DWORD_PTR qmoWin32SHGetFileInfo(LPCSTR, DWORD, SHFILEINFOA *, UINT, UINT) { return notImplemented<DWORD_PTR>(0); }

BOOL qmoWin32SetProp(HWND, LPCSTR, HANDLE) { return notImplemented<BOOL>(FALSE); }

BOOL qmoWin32SetWindowText(HWND, LPCSTR) { return notImplemented<BOOL>(FALSE); }

HINSTANCE qmoWin32ShellExecute(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT) { return notImplemented<HINSTANCE>(nullptr); }

BOOL qmoWin32ShellExecuteEx(SHELLEXECUTEINFOA *) { return notImplemented<BOOL>(FALSE); }

int qmoWin32StartDoc(HDC, const DOCINFOA *) { return notImplemented<int>(0); }

BOOL qmoWin32StartService(SC_HANDLE, DWORD, LPCSTR *) { return notImplemented<BOOL>(FALSE); }

BOOL qmoWin32StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRYA *) { return notImplemented<BOOL>(FALSE); }

BOOL qmoWin32SystemParametersInfo(UINT, UINT, PVOID, UINT) { return notImplemented<BOOL>(FALSE); }

BOOL qmoWin32TextOut(HDC, int, int, LPCSTR, int) { return notImplemented<BOOL>(FALSE); }

BOOL qmoWin32UnregisterClass(LPCSTR, HINSTANCE) { return notImplemented<BOOL>(FALSE); }

BOOL qmoWin32WriteConsole(HANDLE, const void *, DWORD, LPDWORD, LPVOID) { return notImplemented<BOOL>(FALSE); }
