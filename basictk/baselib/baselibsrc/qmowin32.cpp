/*
** Narrow-string Win32 wrappers. See qmowin32.h.
*/
#include "basictk/baselib/baselibsrc/qmowin32.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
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

// The failure value is the caller's choice because the wrapped functions do not agree on one:
// null, 0, -1 or a default passed in. The last error tells such an answer from a real result of
// the same value.
template <class R> R notImplemented(R failure)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return failure;
}

/* A narrow argument in UTF-16; null stays null. */
class Wide {
public:
    // The caller picks the last error reported when the text does not convert, so each wrapper can
    // fail with the code that suits its argument.
    Wide(const char *s, DWORD error)
    {
        if (!s)
            return;
        null_ = false;
        ok_ = platUtf8ToUtf16(s, strlen(s), text_);
        if (!ok_)
            SetLastError(error);
    }
    // True for a null argument as well, since nothing failed to convert; the wrappers then hand
    // null on to the W call.
    explicit operator bool() const { return ok_; }
    // Points into text_, so the Wide object must outlive the call that uses the pointer.
    const char16_t *get() const { return null_ ? nullptr : text_.c_str(); }

private:
    std::u16string text_;
    bool null_ = true;
    bool ok_ = true;
};

// Reports failure through the last error, so callers only have to return their own failure value.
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
    // s[n] is the first byte left out. While it is a continuation byte the cut would split a
    // character, so it moves back: for the bytes 61 C3 A9 and max 2 it steps from A9 to C3 and
    // keeps 1 byte. The size test above guarantees that s[n] exists.
    while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80)
        n--;
    return n;
}

/* Copies text cut to size - 1 bytes at a character boundary, terminated;
** returns the bytes copied. */
size_t copyTruncated(const std::string &text, char *buffer, size_t size)
{
    // Also keeps size - 1 below from wrapping round when size is 0.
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
        // At least one unit, so that a caller asking for the length with size 0 still gives the W
        // call a real buffer.
        std::u16string w(size ? size : 1, u'\0');
        DWORD r;
        for (;;) {
            r = call(w.data(), (DWORD)w.size());
            // The last error is left as the W call set it.
            if (r == 0)
                return 0;
            // A result below the capacity is the text length. One equal to it or above means the
            // text did not fit, and the loop tries again with more room.
            if (r < w.size())
                break;
            // Ends the loop for a call that keeps asking for more, instead of growing without
            // bound.
            if (w.size() >= (1u << 24)) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return 0;
            }
            // Doubling guarantees progress even when the call answers just its capacity, as
            // GetModuleFileNameW does on truncation: with 10 units and an answer of 10 the next
            // try has 20.
            w.assign(std::max<size_t>((size_t)r + 1, w.size() * 2), u'\0');
        }
        std::string u8;
        if (!toUtf8(w.data(), r, u8))
            return 0;
        // The wide text may have fitted where the UTF-8 does not: one unit of e acute needs two
        // bytes and a NUL, so with size 2 the answer is 3 and the buffer is not touched. The size
        // returned here counts the NUL; the length returned below does not.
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
    // The name comes first in byName so that the rest can be deduced as a pack, but last in the
    // calls, where the named-object functions take it.
    if (!unicode())
        return CallA(args..., name);
    // A null name counts as converted and reaches the W call as null, which for the create
    // functions means an unnamed object.
    Wide w(name, ERROR_INVALID_NAME);
    return w ? CallW(args..., w.get()) : nullptr;
}

} // namespace

// The whole body is a try block closed by QMO_C_CATCH, so an exception such as bad_alloc from
// widening the name ends there. The other wrappers are built the same way; the macro's argument
// has to suit the way the function reports failure.
HANDLE qmoWin32CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name)
try {
    // Both variants are template arguments, so a new wrapper needs an A and W pair whose
    // parameters match and whose name is the last one.
    return byName<CreateEventA, CreateEventW>(name, sa, manualReset, initialState);
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoWin32CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name)
try {
    return byName<CreateMutexA, CreateMutexW>(name, sa, initialOwner);
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoWin32CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCSTR name)
try {
    return byName<CreateSemaphoreA, CreateSemaphoreW>(name, sa, initialCount, maximumCount);
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoWin32CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                                 DWORD maximumSizeLow, LPCSTR name)
try {
    // The file handle and the two size halves travel in the pack unchanged; only the name depends
    // on the mode.
    return byName<CreateFileMappingA, CreateFileMappingW>(name, file, sa, protect, maximumSizeHigh, maximumSizeLow);
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoWin32OpenEvent(DWORD access, BOOL inherit, LPCSTR name)
try {
    // The open wrappers share byName with the create ones, so a name made through one mode's
    // conversion is looked up through the same conversion.
    return byName<OpenEventA, OpenEventW>(name, access, inherit);
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoWin32OpenMutex(DWORD access, BOOL inherit, LPCSTR name)
try {
    return byName<OpenMutexA, OpenMutexW>(name, access, inherit);
}
QMO_C_CATCH(qmoWin32Conv)

/* ---- Process, environment, modules, system ------------------------------- */

LPSTR qmoWin32GetCommandLine(void)
try {
    if (!unicode())
        return GetCommandLineA();
    // The converted line lives in static storage because callers get a bare pointer with nobody to
    // free it.
    static std::once_flag once;
    static std::string *line;
    // One thread converts while others wait, and all get the same string. If the conversion
    // throws, the flag stays unset and a later call tries again.
    std::call_once(once, [] {
        line = new std::string; /* kept for the life of the process */
        const char16_t *w = GetCommandLineW();
        // A line that does not convert is reported as empty, not as a partial text.
        if (!platUtf16ToUtf8(w, platU16Len(w), *line))
            line->clear();
    });
    // The cast only meets the return type. Every caller shares this string, so writing to it would
    // change what the others read, and it must not be freed.
    return const_cast<LPSTR>(line->c_str());
}
QMO_C_CATCH(qmoWin32Conv)

LPSTR qmoWin32GetEnvironmentStrings(void)
try {
    // The block handed out here and the one built below come from different allocators;
    // qmoWin32FreeEnvironmentStrings tells them apart by the mode alone.
    if (!unicode())
        return GetEnvironmentStringsA();
    LPWSTR wide = GetEnvironmentStringsW();
    if (!wide)
        return nullptr;
    std::string all;
    try {
        // The block is a run of NUL-terminated strings closed by an empty one, so the loop stops
        // where a string starts with NUL.
        for (const char16_t *p = wide; *p;) {
            size_t n = platU16Len(p);
            std::string u8;
            // A variable that does not convert is left out; the others are still returned.
            if (platUtf16ToUtf8(p, n, u8)) {
                all += u8;
                all += '\0';
            }
            p += n + 1;
        }
    } catch (const std::bad_alloc &) {
        // The wide block is a raw pointer that the handler at the end of the function cannot
        // reach, so it has to be released here.
        FreeEnvironmentStringsW(wide);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    FreeEnvironmentStringsW(wide);
    // Closes the list: a single A=1 becomes A=1, NUL, NUL, 5 bytes in all.
    all += '\0';
    if (all.size() == 1)
        all += '\0'; /* an empty block still ends in an empty string */
    // The block passes to the caller, who gives it back through qmoWin32FreeEnvironmentStrings and
    // so to rlsmem, the partner of getmem.
    char *block = (char *)getmem(all.size());
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    memcpy(block, all.data(), all.size());
    return block;
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32FreeEnvironmentStrings(LPSTR block)
try {
    // The mode must be the same as when the block was obtained, otherwise it goes to the wrong
    // allocator.
    if (!unicode())
        return FreeEnvironmentStringsA(block);
    rlsmem(block);
    return TRUE;
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoWin32GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size)
try {
    if (!unicode())
        return GetEnvironmentVariableA(name, buffer, size);
    Wide w(name, ERROR_NO_UNICODE_TRANSLATION);
    if (!w)
        return 0;
    // The lambda binds the name and leaves only buffer and capacity, the form outputString can
    // call repeatedly with larger buffers.
    return outputString([&](char16_t *b, DWORD n) { return GetEnvironmentVariableW(w.get(), b, n); }, buffer, size);
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoWin32GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size)
try {
    if (!unicode())
        return GetModuleFileNameA(module, buffer, size);
    // With a buffer that is too small, Unicode mode returns the size needed and copies nothing,
    // whereas GetModuleFileNameA cuts the path to fit. Callers have to compare the result with
    // their size.
    return outputString([&](char16_t *b, DWORD n) { return GetModuleFileNameW(module, b, n); }, buffer, size);
}
QMO_C_CATCH(qmoWin32Conv)

HMODULE qmoWin32GetModuleHandle(LPCSTR name)
try {
    if (!unicode())
        return GetModuleHandleA(name);
    // A null name stays null and so asks for the module of the process itself; only a name that
    // fails to convert gives null without a lookup.
    Wide w(name, ERROR_INVALID_NAME);
    return w ? GetModuleHandleW(w.get()) : nullptr;
}
QMO_C_CATCH(qmoWin32Conv)

HMODULE qmoWin32LoadLibrary(LPCSTR name)
try {
    if (!unicode())
        return LoadLibraryA(name);
    // A name that does not convert fails before any load is tried, with ERROR_INVALID_NAME as the
    // last error.
    Wide w(name, ERROR_INVALID_NAME);
    return w ? LoadLibraryW(w.get()) : nullptr;
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32GetUserName(LPSTR buffer, DWORD *size)
try {
    if (!unicode())
        return GetUserNameA(buffer, size);
    // Unicode mode reads *size itself before any system call, so null has to be caught here.
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        // A copy, so that the count GetUserNameW writes back, in UTF-16 units, does not land in
        // the caller's byte count.
        DWORD n = *size;
        std::u16string w(n ? n : 1, u'\0');
        if (!GetUserNameW(w.data(), &n))
            return FALSE;
        std::string u8;
        // The length is measured from the text instead of being taken from n.
        if (!toUtf8(w.c_str(), platU16Len(w.c_str()), u8))
            return FALSE;
        *size = (DWORD)copyTruncated(u8, buffer, *size);
        return TRUE;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32GetVersionEx(OSVERSIONINFOA *info)
try {
    if (!unicode())
        return GetVersionExA(info);
    /* Only the two narrow records have a wide counterpart to copy from;
    ** another size would be written past its end. */
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The caller's size field says which record it passed, and so how much of it may be written.
    bool extended = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA);
    OSVERSIONINFOEXW w;
    memset(&w, 0, sizeof w);
    // The wide records are larger than the narrow ones, so the size must be that of the wide
    // counterpart. The caller's own size field is left as it was.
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
    // 128 is the room in szCSDVersion; a longer text is cut at a character boundary and still
    // terminated.
    copyTruncated(csd, info->szCSDVersion, 128);
    if (extended) {
        // Valid only because the size named the extended record; with the short one these fields
        // would lie past its end.
        OSVERSIONINFOEXA *x = static_cast<OSVERSIONINFOEXA *>(info);
        x->wServicePackMajor = w.wServicePackMajor;
        x->wServicePackMinor = w.wServicePackMinor;
        x->wSuiteMask = w.wSuiteMask;
        x->wProductType = w.wProductType;
        x->wReserved = w.wReserved;
    }
    return TRUE;
}
QMO_C_CATCH(qmoWin32Conv)

void qmoWin32OutputDebugString(LPCSTR text)
try {
    if (!unicode()) {
        OutputDebugStringA(text);
        return;
    }
    // There is no result to report through, so text that does not convert is dropped and only the
    // last error shows it. Null text is passed on.
    Wide w(text, ERROR_NO_UNICODE_TRANSLATION);
    if (w)
        OutputDebugStringW(w.get());
}
QMO_C_CATCH_VOID(qmoWin32Conv)

DWORD qmoWin32FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                            void *arguments)
try {
    if (unicode())
        return 0;
    return FormatMessageA(flags, source, messageId, languageId, buffer, size, arguments);
}
QMO_C_CATCH(qmoWin32Conv)

/* ---- Files and volumes --------------------------------------------------- */

BOOL qmoWin32GetDiskFreeSpace(LPCSTR root, DWORD *sectorsPerCluster, DWORD *bytesPerSector, DWORD *freeClusters,
                              DWORD *totalClusters)
try {
    if (!unicode())
        return GetDiskFreeSpaceA(root, sectorsPerCluster, bytesPerSector, freeClusters, totalClusters);
    // The path is the only text here; the four counts are written straight into the caller's
    // variables by either variant.
    Wide w(root, ERROR_INVALID_NAME);
    return w ? GetDiskFreeSpaceW(w.get(), sectorsPerCluster, bytesPerSector, freeClusters, totalClusters) : FALSE;
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32GetDiskFreeSpaceEx(LPCSTR directory, ULONGLONG *freeBytesAvailable, ULONGLONG *totalBytes,
                                ULONGLONG *totalFreeBytes)
try {
    // The byte totals are 64-bit, so unlike the cluster counts above they need no multiplying by
    // the caller.
    if (!unicode())
        return GetDiskFreeSpaceExA(directory, freeBytesAvailable, totalBytes, totalFreeBytes);
    Wide w(directory, ERROR_INVALID_NAME);
    return w ? GetDiskFreeSpaceExW(w.get(), freeBytesAvailable, totalBytes, totalFreeBytes) : FALSE;
}
QMO_C_CATCH(qmoWin32Conv)

UINT qmoWin32GetDriveType(LPCSTR root)
try {
    if (!unicode())
        return GetDriveTypeA(root);
    Wide w(root, ERROR_INVALID_NAME);
    // A root that does not convert is reported as having no root directory; 0 would mean a drive
    // of unknown type.
    return w ? GetDriveTypeW(w.get()) : (UINT)DRIVE_NO_ROOT_DIR;
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoWin32GetLogicalDriveStrings(DWORD size, LPSTR buffer)
try {
    if (!unicode())
        return GetLogicalDriveStringsA(size, buffer);
    try {
        // A first guess: 64 units hold 15 entries of four units, NUL included, and the final NUL.
        // A longer list makes the loop go round again with the size it was told.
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
        // r does not count the final NUL, so the walk ends just after the last entry; each step
        // passes one string and its NUL.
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
        // The needed size includes the final NUL, the length returned after copying does not: one
        // entry of three characters gives 5 when the buffer is too small and 4 when it was filled.
        if (!buffer || size < list.size())
            return (DWORD)list.size();
        memcpy(buffer, list.data(), list.size());
        return (DWORD)(list.size() - 1);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoWin32GetLongPathName(LPCSTR path, LPSTR buffer, DWORD size)
try {
    if (!unicode())
        return GetLongPathNameA(path, buffer, size);
    Wide w(path, ERROR_INVALID_NAME);
    if (!w)
        return 0;
    // The result may be longer than the input path, and outputString finds its size by retrying,
    // so no limit on the path is assumed here.
    return outputString([&](char16_t *b, DWORD n) { return GetLongPathNameW(w.get(), b, n); }, buffer, size);
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoWin32GetShortPathName(LPCSTR path, LPSTR buffer, DWORD size)
try {
    if (!unicode())
        return GetShortPathNameA(path, buffer, size);
    Wide w(path, ERROR_INVALID_NAME);
    if (!w)
        return 0;
    // Follows the same size rule as the long form: a result of at least size means nothing was
    // copied and names the room needed.
    return outputString([&](char16_t *b, DWORD n) { return GetShortPathNameW(w.get(), b, n); }, buffer, size);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32GetVolumeInformation(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, DWORD *serialNumber,
                                  DWORD *maximumComponentLength, DWORD *fileSystemFlags, LPSTR fileSystemName,
                                  DWORD fileSystemNameSize)
try {
    if (!unicode())
        return GetVolumeInformationA(root, volumeName, volumeNameSize, serialNumber, maximumComponentLength,
                                     fileSystemFlags, fileSystemName, fileSystemNameSize);
    Wide w(root, ERROR_INVALID_NAME);
    if (!w)
        return FALSE;
    // Zero-filled, so each reads as an empty string until the call below writes to it.
    char16_t vol[261] = {}, fs[261] = {};
    // A buffer is requested only for a name the caller wants, with its capacity set to 0
    // otherwise. The numeric outputs go directly to the caller.
    if (!GetVolumeInformationW(w.get(), volumeName ? vol : nullptr, volumeName ? 261 : 0, serialNumber,
                               maximumComponentLength, fileSystemFlags, fileSystemName ? fs : nullptr,
                               fileSystemName ? 261 : 0))
        return FALSE;
    std::string u8;
    if (volumeName) {
        if (!toUtf8(vol, platU16Len(vol), u8))
            return FALSE;
        // A volume name too long for the caller is cut at a character boundary and the call still
        // succeeds, so a cut name is not reported.
        copyTruncated(u8, volumeName, volumeNameSize);
    }
    if (fileSystemName) {
        if (!toUtf8(fs, platU16Len(fs), u8))
            return FALSE;
        // Reached after volumeName was written, so a file system name that fails to convert
        // returns FALSE with the volume name already in place.
        copyTruncated(u8, fileSystemName, fileSystemNameSize);
    }
    return TRUE;
}
QMO_C_CATCH(qmoWin32Conv)

UINT qmoWin32GetProfileInt(LPCSTR, LPCSTR, INT defaultValue)
try {
    // The section and key are not looked at. A negative default keeps its bit pattern: -1 comes
    // back as 4294967295.
    return notImplemented<UINT>((UINT)defaultValue);
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoWin32GetProfileString(LPCSTR, LPCSTR, LPCSTR defaultValue, LPSTR buffer, DWORD size)
try {
    // Callers get their default as if the key were absent, cut to the buffer if need be; a null
    // default counts as empty. The result is the number of bytes copied, without the NUL.
    DWORD n = (DWORD)copyTruncated(defaultValue ? defaultValue : "", buffer, size);
    return notImplemented<DWORD>(n);
}
QMO_C_CATCH(qmoWin32Conv)

/* ---- Dispatch-table members --------------------------------------------- */

BOOL qmoWin32CopyFile(LPCSTR existing, LPCSTR newName, BOOL failIfExists)
try {
    // From here on the wrappers forward their arguments unchanged to the win32 member of the same
    // name, with no mode test and no conversion of their own.
    return win32CopyFileA(existing, newName, failIfExists);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32CopyFileEx(LPCSTR existing, LPCSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel,
                        DWORD flags)
try {
    return win32CopyFileExA(existing, newName, progress, data, cancel, flags);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32CreateDirectory(LPCSTR name, LPSECURITY_ATTRIBUTES sa)
try {
    return win32CreateDirectoryA(name, sa);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32CreateDirectoryEx(LPCSTR templateDirectory, LPCSTR newDirectory, LPSECURITY_ATTRIBUTES sa)
try {
    return win32CreateDirectoryExA(templateDirectory, newDirectory, sa);
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoWin32CreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flags, HANDLE templateFile)
try {
    return win32CreateFileA(name, access, share, sa, disposition, flags, templateFile);
}
// CreateFile fails with INVALID_HANDLE_VALUE, not null, hence qmoWin32InvalidConv in place of the
// usual converter. With a null handle a caller's usual test would take the failure for an open
// file.
QMO_C_CATCH(qmoWin32InvalidConv)

BOOL qmoWin32CreateProcess(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                           LPPROCESS_INFORMATION processInformation)
try {
    return win32CreateProcessA(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                               creationFlags, environment, currentDirectory, startupInfo, processInformation);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32DeleteFile(LPCSTR name)
try {
    return win32DeleteFileA(name);
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoWin32ExpandEnvironmentStrings(LPCSTR source, LPSTR target, DWORD size)
try {
    return win32ExpandEnvironmentStringsA(source, target, size);
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoWin32FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA data)
try {
    return win32FindFirstFileA(pattern, data);
}
// A failed search start is INVALID_HANDLE_VALUE too, so it shares the converter of
// qmoWin32CreateFile.
QMO_C_CATCH(qmoWin32InvalidConv)

BOOL qmoWin32FindNextFile(HANDLE find, LPWIN32_FIND_DATAA data)
try {
    return win32FindNextFileA(find, data);
}
// Back to the plain converter: this one answers with a BOOL, although it belongs to the same
// search.
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32GetComputerName(LPSTR buffer, DWORD *size)
try {
    return win32GetComputerNameA(buffer, size);
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoWin32GetCurrentDirectory(DWORD size, LPSTR buffer)
try {
    // Size comes before buffer here, as in qmoWin32GetLogicalDriveStrings and against the order of
    // most wrappers above.
    return win32GetCurrentDirectoryA(size, buffer);
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoWin32GetFileAttributes(LPCSTR name)
try {
    return win32GetFileAttributesA(name);
}
// Attributes of 0 are not the failure mark; INVALID_FILE_ATTRIBUTES, all bits set, is. That is why
// this DWORD function does not use qmoWin32Conv.
QMO_C_CATCH(qmoWin32InvalidConv)

DWORD qmoWin32GetFullPathName(LPCSTR name, DWORD size, LPSTR buffer, LPSTR *filePart)
try {
    // On success filePart points into the caller's buffer, so it is good only as long as that
    // buffer is.
    return win32GetFullPathNameA(name, size, buffer, filePart);
}
QMO_C_CATCH(qmoWin32Conv)

UINT qmoWin32GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName)
try {
    return win32GetTempFileNameA(path, prefix, unique, tempFileName);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32MoveFile(LPCSTR existing, LPCSTR newName)
try {
    return win32MoveFileA(existing, newName);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32MoveFileEx(LPCSTR existing, LPCSTR newName, DWORD flags)
try {
    return win32MoveFileExA(existing, newName, flags);
}
QMO_C_CATCH(qmoWin32Conv)

LSTATUS qmoWin32RegConnectRegistry(LPCSTR machineName, HKEY key, PHKEY result)
try {
    return win32RegConnectRegistryA(machineName, key, result);
}
// The registry functions return their error code directly, and 0 there means success. They
// therefore need qmoWin32StatusConv: a converter answering 0 would turn a failure into
// ERROR_SUCCESS.
QMO_C_CATCH(qmoWin32StatusConv)

LSTATUS qmoWin32RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM desired,
                               LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition)
try {
    return win32RegCreateKeyExA(key, subKey, reserved, keyClass, options, desired, sa, result, disposition);
}
QMO_C_CATCH(qmoWin32StatusConv)

LSTATUS qmoWin32RegDeleteKey(HKEY key, LPCSTR subKey)
try {
    return win32RegDeleteKeyA(key, subKey);
}
QMO_C_CATCH(qmoWin32StatusConv)

LSTATUS qmoWin32RegDeleteValue(HKEY key, LPCSTR valueName)
try {
    return win32RegDeleteValueA(key, valueName);
}
QMO_C_CATCH(qmoWin32StatusConv)

LSTATUS qmoWin32RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                             LPDWORD classSize, PFILETIME lastWriteTime)
try {
    // nameSize and classSize are read and written by the call, so a caller that enumerates in a
    // loop has to set them again before each index.
    return win32RegEnumKeyExA(key, index, name, nameSize, reserved, keyClass, classSize, lastWriteTime);
}
QMO_C_CATCH(qmoWin32StatusConv)

LSTATUS qmoWin32RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD dataSize)
try {
    return win32RegEnumValueA(key, index, name, nameSize, reserved, type, data, dataSize);
}
QMO_C_CATCH(qmoWin32StatusConv)

LSTATUS qmoWin32RegOpenKey(HKEY key, LPCSTR subKey, PHKEY result)
try {
    return win32RegOpenKeyA(key, subKey, result);
}
QMO_C_CATCH(qmoWin32StatusConv)

LSTATUS qmoWin32RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result)
try {
    return win32RegOpenKeyExA(key, subKey, options, desired, result);
}
QMO_C_CATCH(qmoWin32StatusConv)

LSTATUS qmoWin32RegQueryInfoKey(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                                LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                                LPDWORD maxValueLen, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime)
try {
    // The lengths reported here size the buffers for the two enumeration calls, so they have to
    // come from the same family of calls.
    return win32RegQueryInfoKeyA(key, keyClass, classSize, reserved, subKeys, maxSubKeyLen, maxClassLen, values,
                                 maxValueNameLen, maxValueLen, securityDescriptorSize, lastWriteTime);
}
QMO_C_CATCH(qmoWin32StatusConv)

LSTATUS qmoWin32RegQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize)
try {
    // dataSize is in bytes and is both input and output; the data itself passes through untouched,
    // text values included.
    return win32RegQueryValueExA(key, valueName, reserved, type, data, dataSize);
}
QMO_C_CATCH(qmoWin32StatusConv)

LSTATUS qmoWin32RegSetValueEx(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE *data, DWORD dataSize)
try {
    return win32RegSetValueExA(key, valueName, reserved, type, data, dataSize);
}
QMO_C_CATCH(qmoWin32StatusConv)

BOOL qmoWin32RemoveDirectory(LPCSTR name)
try {
    return win32RemoveDirectoryA(name);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32SetCurrentDirectory(LPCSTR name)
try {
    return win32SetCurrentDirectoryA(name);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32SetFileAttributes(LPCSTR name, DWORD attributes)
try {
    return win32SetFileAttributesA(name, attributes);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32SetVolumeLabel(LPCSTR root, LPCSTR volumeName)
try {
    return win32SetVolumeLabelA(root, volumeName);
}
QMO_C_CATCH(qmoWin32Conv)

/* ---- Members without a Linux meaning ------------------------------------ */

HENHMETAFILE qmoWin32CopyEnhMetaFile(HENHMETAFILE, LPCSTR)
try {
    // The wrappers from here on ignore their arguments, which is why the parameters have no names,
    // and fail with ERROR_CALL_NOT_IMPLEMENTED. Output pointers are not written, so callers must
    // test the result before reading them.
    return notImplemented<HENHMETAFILE>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

HDC qmoWin32CreateDC(LPCSTR, LPCSTR, LPCSTR, const DEVMODEA *)
try {
    return notImplemented<HDC>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

HDC qmoWin32CreateEnhMetaFile(HDC, LPCSTR, const RECT *, LPCSTR)
try {
    return notImplemented<HDC>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

HFONT qmoWin32CreateFontIndirect(const LOGFONTA *)
try {
    return notImplemented<HFONT>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

HDC qmoWin32CreateMetaFile(LPCSTR)
try {
    return notImplemented<HDC>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

SC_HANDLE qmoWin32CreateService(SC_HANDLE, LPCSTR, LPCSTR, DWORD, DWORD, DWORD, DWORD, LPCSTR, LPCSTR, LPDWORD, LPCSTR,
                                LPCSTR, LPCSTR)
try {
    return notImplemented<SC_HANDLE>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

HWND qmoWin32CreateWindowEx(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID)
try {
    return notImplemented<HWND>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

LRESULT qmoWin32DefWindowProc(HWND, UINT, WPARAM, LPARAM)
try {
    // 0 is also what many window messages answer when handled, so only the last error shows that
    // nothing was done.
    return notImplemented<LRESULT>(0);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32DefineDosDevice(DWORD, LPCSTR, LPCSTR)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

LRESULT qmoWin32DispatchMessage(const MSG *)
try {
    return notImplemented<LRESULT>(0);
}
QMO_C_CATCH(qmoWin32Conv)

int qmoWin32DrawText(HDC, LPCSTR, int, RECT *, UINT)
try {
    return notImplemented<int>(0);
}
QMO_C_CATCH(qmoWin32Conv)

int qmoWin32DrawTextEx(HDC, LPSTR, int, RECT *, UINT, DRAWTEXTPARAMS *)
try {
    return notImplemented<int>(0);
}
QMO_C_CATCH(qmoWin32Conv)

int qmoWin32EnumProps(HWND, PROPENUMPROCA)
try {
    // -1 is what EnumProps returns when it found no property to enumerate; 0 could be taken for
    // the answer of a callback.
    return notImplemented<int>(-1);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32EnumServicesStatus(SC_HANDLE, DWORD, DWORD, ENUM_SERVICE_STATUSA *, DWORD, LPDWORD, LPDWORD, LPDWORD)
try {
    // The needed-bytes, count and resume outputs stay as the caller set them, so a loop driven by
    // them must stop on FALSE.
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32ExtTextOut(HDC, int, int, UINT, const RECT *, LPCSTR, UINT, const INT *)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

HWND qmoWin32FindWindow(LPCSTR, LPCSTR)
try {
    return notImplemented<HWND>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoWin32GetCharacterPlacement(HDC, LPCSTR, int, int, GCP_RESULTSA *, DWORD)
try {
    return notImplemented<DWORD>(0);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32GetClassInfo(HINSTANCE, LPCSTR, WNDCLASSA *)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoWin32GetClassLong(HWND, int)
try {
    return notImplemented<DWORD>(0);
}
QMO_C_CATCH(qmoWin32Conv)

int qmoWin32GetClassName(HWND, LPSTR, int)
try {
    return notImplemented<int>(0);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32GetMonitorInfo(HMONITOR, MONITORINFO *)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoWin32GetProp(HWND, LPCSTR)
try {
    return notImplemented<HANDLE>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

int qmoWin32GetWindowText(HWND, LPSTR, int)
try {
    // The buffer is not even terminated; a caller that prints it regardless of the result needs to
    // have cleared it first.
    return notImplemented<int>(0);
}
QMO_C_CATCH(qmoWin32Conv)

int qmoWin32GetWindowTextLength(HWND)
try {
    // A window without a title has length 0 as well; the last error makes the difference.
    return notImplemented<int>(0);
}
QMO_C_CATCH(qmoWin32Conv)

ATOM qmoWin32GlobalFindAtom(LPCSTR)
try {
    // 0 is no valid atom, so callers see this as a name that was not found.
    return notImplemented<ATOM>(0);
}
QMO_C_CATCH(qmoWin32Conv)

UINT qmoWin32GlobalGetAtomName(ATOM, LPSTR, int)
try {
    return notImplemented<UINT>(0);
}
QMO_C_CATCH(qmoWin32Conv)

HCURSOR qmoWin32LoadCursor(HINSTANCE, LPCSTR)
try {
    return notImplemented<HCURSOR>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

HICON qmoWin32LoadIcon(HINSTANCE, LPCSTR)
try {
    return notImplemented<HICON>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

HMENU qmoWin32LoadMenu(HINSTANCE, LPCSTR)
try {
    return notImplemented<HMENU>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32LookupAccountName(LPCSTR, LPCSTR, PSID, LPDWORD, LPSTR, LPDWORD, SID_NAME_USE *)
try {
    // Neither the SID nor the two sizes are written, so the usual first call for the buffer sizes
    // learns nothing and must be treated as a failure.
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32LookupAccountSid(LPCSTR, PSID, LPSTR, LPDWORD, LPSTR, LPDWORD, SID_NAME_USE *)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32LookupPrivilegeValue(LPCSTR, LPCSTR, LUID *)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

int qmoWin32MessageBox(HWND, LPCSTR, LPCSTR, UINT)
try {
    // No button has the identifier 0, so a caller comparing with IDOK or IDYES takes neither
    // branch.
    return notImplemented<int>(0);
}
QMO_C_CATCH(qmoWin32Conv)

SC_HANDLE qmoWin32OpenSCManager(LPCSTR, LPCSTR, DWORD)
try {
    return notImplemented<SC_HANDLE>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

SC_HANDLE qmoWin32OpenService(SC_HANDLE, LPCSTR, DWORD)
try {
    return notImplemented<SC_HANDLE>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

ATOM qmoWin32RegisterClass(const WNDCLASSA *)
try {
    // A zero atom is the failure mark of RegisterClass, so programs that check it stop before
    // creating a window.
    return notImplemented<ATOM>(0);
}
QMO_C_CATCH(qmoWin32Conv)

UINT qmoWin32RegisterClipboardFormat(LPCSTR)
try {
    return notImplemented<UINT>(0);
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoWin32RegisterEventSource(LPCSTR, LPCSTR)
try {
    return notImplemented<HANDLE>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

SERVICE_STATUS_HANDLE qmoWin32RegisterServiceCtrlHandler(LPCSTR, LPHANDLER_FUNCTION)
try {
    // A null status handle tells a service program that it cannot report its state.
    return notImplemented<SERVICE_STATUS_HANDLE>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

UINT qmoWin32RegisterWindowMessage(LPCSTR)
try {
    return notImplemented<UINT>(0);
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoWin32RemoveProp(HWND, LPCSTR)
try {
    return notImplemented<HANDLE>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32ReportEvent(HANDLE, WORD, WORD, DWORD, PSID, WORD, DWORD, LPCSTR *, LPVOID)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

DWORD_PTR qmoWin32SHGetFileInfo(LPCSTR, DWORD, SHFILEINFOA *, UINT, UINT)
try {
    return notImplemented<DWORD_PTR>(0);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32SetProp(HWND, LPCSTR, HANDLE)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32SetWindowText(HWND, LPCSTR)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

HINSTANCE qmoWin32ShellExecute(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT)
try {
    // ShellExecute reports success by a value above 32, so null falls in its error range.
    return notImplemented<HINSTANCE>(nullptr);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32ShellExecuteEx(SHELLEXECUTEINFOA *)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

int qmoWin32StartDoc(HDC, const DOCINFOA *)
try {
    return notImplemented<int>(0);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32StartService(SC_HANDLE, DWORD, LPCSTR *)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRYA *)
try {
    // FALSE comes back at once, where a working dispatcher would hold the thread until its
    // services stop.
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32SystemParametersInfo(UINT, UINT, PVOID, UINT)
try {
    // The data pointer is neither read nor written, for queries and changes alike.
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32TextOut(HDC, int, int, LPCSTR, int)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32UnregisterClass(LPCSTR, HINSTANCE)
try {
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoWin32WriteConsole(HANDLE, const void *, DWORD, LPDWORD, LPVOID)
try {
    // The count of characters written is not set, so callers must not use it to advance through
    // their text after FALSE.
    return notImplemented<BOOL>(FALSE);
}
QMO_C_CATCH(qmoWin32Conv)
