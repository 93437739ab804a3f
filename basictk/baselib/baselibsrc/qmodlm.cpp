/*
** Module functions. See qmodlm.h.
*/
#include "basictk/baselib/baselibsrc/qmodlm.h"

#include <cstring>
#include <string>
#include <vector>

#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platerror.h"
#include "platform/platmodules.h"
#include "platform/platproc.h"
#include "platform/platsync.h"
#include "platform/platutf.h"

namespace {

/* Something of the toolkit's own constant data. */
const char toolkitMarker[] = "qmodlm";

/* Linux paths run to 4096 bytes. */
constexpr size_t kPathUnits = 4096;

// Filled in by a foreign module's DllGetVersion export, so the order and width of the fields are a
// binary contract and must not change.
struct DllVersionInfo {
    DWORD cbSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformID;
};
// The result follows the HRESULT convention: negative means failure.
typedef int32_t (*DllGetVersionFn)(DllVersionInfo *);

// Finds the first loaded module whose address range, both ends included, holds the address, and
// gives its file as UTF-16.
QmoErrorT moduleFileOf(const void *address, std::u16string &out)
{
    std::vector<platModule> modules;
    if (!platListModules(modules) || modules.empty())
        return E_ERROR;
    uintptr_t a = (uintptr_t)address;
    for (const platModule &m : modules) {
        if (a < m.base || a > m.end)
            continue;
        std::string path = m.path;
        // The main program is listed without a name, so its file is read from the /proc link.
        if (path.empty()) {
            char buf[kPathUnits];
            ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
            // readlink adds no terminator and cuts a long path silently. A result that fills the
            // buffer may therefore be cut and is refused, and the length is passed on explicitly.
            if (n <= 0 || (size_t)n >= sizeof buf)
                return E_ERROR;
            path.assign(buf, (size_t)n);
        }
        if (!platUtf8ToUtf16(path.data(), path.size(), out))
            return E_INVALID_CHAR_SEQUENCE;
        return E_OK;
    }
    return E_MODULE_NOT_FOUND;
}

/* Wide text into the caller's narrow buffer; the buffer is empty unless the
** whole text fits. */
QmoErrorT toNarrow(const char16_t *text, char *buffer, size_t size)
{
    int len = 0;
    // The converter takes an int, so larger sizes are capped at INT32_MAX; -1 marks the text as
    // null-terminated.
    QmoErrorT rc = qmoStrWideToMultibyte(buffer, (int)(size > INT32_MAX ? INT32_MAX : size), &len, text, -1);
    if (rc != E_OK)
        buffer[0] = '\0';
    return rc;
}

// Expects a non-null buffer of at least one unit, which the exported callers check. On failure
// nothing is written to it.
QmoErrorT pathByAddrW(const void *address, char16_t *buffer, size_t size)
{
    std::u16string path;
    if (QmoErrorT rc = moduleFileOf(address, path))
        return rc;
    if (path.empty())
        return E_ERROR;
    // One unit is kept for the terminator: a path of 10 units needs a size of 11. The copy below
    // includes it.
    if (path.size() >= size)
        return E_BUFFER_OVERFLOW;
    memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    return E_OK;
}

QmoErrorT processImageW(HANDLE process, char16_t *buffer, size_t size)
{
    // The size is capped to what a DWORD holds, since a plain cast would wrap a large size to a
    // small one.
    DWORD n = GetProcessImageFileNameW(process, buffer, (DWORD)(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size));
    // Zero means failure; the last error then separates a buffer that is too small from other
    // causes, which are mapped.
    if (n == 0) {
        buffer[0] = 0;
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? (QmoErrorT)E_BUFFER_OVERFLOW : qmoErrMapLastSystemCode();
    }
    return E_OK;
}

/* Leading decimal digits of a part (0 for none). */
int32_t leadingNumber(const std::u16string &part)
{
    // "12b3" gives 12. The limit is tested after each digit, so the 64-bit value cannot overflow
    // however long the part is, and large numbers stop at INT32_MAX.
    int64_t v = 0;
    for (char16_t c : part) {
        if (c < u'0' || c > u'9')
            break;
        v = v * 10 + (c - u'0');
        if (v > INT32_MAX)
            return INT32_MAX;
    }
    return (int32_t)v;
}

} // namespace

QmoErrorT qmoDlmOpen(void **handle, const char *path)
try {
    if (!handle || !path)
        return E_INVALID_ARG;
    // The handle is written on failure too and is then null.
    HMODULE m = qmoWin32LoadLibrary(path);
    *handle = (void *)m;
    return m ? E_OK : qmoErrMapLastSystemCode();
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoDlmOpenW(void **handle, const char16_t *path)
try {
    if (!handle || !path)
        return E_INVALID_ARG;
    HMODULE m = win32LoadLibraryW(path);
    *handle = (void *)m;
    return m ? E_OK : qmoErrMapLastSystemCode();
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoDlmClose(void *handle)
try {
    if (!handle)
        return E_INVALID_ARG;
    return FreeLibrary((HMODULE)handle) ? E_OK : qmoErrMapLastSystemCode();
}
QMO_C_CATCH(qmoStatusConv)

void *qmoDlmGetSymPtr(void *handle, const char *symbol)
try {
    if (!handle || !symbol)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress((HMODULE)handle, symbol));
}
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoDlmGetImagePathByAddr(const void *address, char *buffer, size_t size)
{
    return qmoCBarrier<qmoStatusConv>([&]() -> QmoErrorT {
        if (!address || !buffer || size == 0)
            return E_INVALID_ARG;
        buffer[0] = '\0';
        // The wide buffer has as many units as the caller has bytes, so a path too long for it is
        // refused here and one that grows in conversion is refused by toNarrow.
        std::vector<char16_t> wide(size);
        if (QmoErrorT rc = pathByAddrW(address, wide.data(), size))
            return rc;
        return toNarrow(wide.data(), buffer, size);
    });
}

QmoErrorT qmoDlmGetImagePathByAddrW(const void *address, char16_t *buffer, size_t size)
{
    return qmoCBarrier<qmoStatusConv>([&]() -> QmoErrorT {
        if (!address || !buffer || size == 0)
            return E_INVALID_ARG;
        buffer[0] = 0;
        return pathByAddrW(address, buffer, size);
    });
}

QmoErrorT qmoDlmGetProcessImagePath(HANDLE process, char *buffer, size_t size)
{
    return qmoCBarrier<qmoStatusConv>([&]() -> QmoErrorT {
        if (!buffer || size == 0)
            return E_INVALID_ARG;
        buffer[0] = '\0';
        std::vector<char16_t> wide(size);
        // Calls the helper directly, so unlike the wide export this form accepts the
        // current-process pseudo-handle; the current-process forms below rely on that.
        if (QmoErrorT rc = processImageW(process, wide.data(), size))
            return rc;
        return toNarrow(wide.data(), buffer, size);
    });
}

QmoErrorT qmoDlmGetProcessImagePathW(HANDLE process, char16_t *buffer, size_t size)
try {
    if (process == GetCurrentProcess() || !buffer || size == 0)
        return E_INVALID_ARG;
    return processImageW(process, buffer, size);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoDlmGetCurProcessImagePath(char *buffer, size_t size)
try {
    return qmoDlmGetProcessImagePath(GetCurrentProcess(), buffer, size);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoDlmGetCurProcessImagePathW(char16_t *buffer, size_t size)
try {
    if (!buffer || size == 0)
        return E_INVALID_ARG;
    // Goes past qmoDlmGetProcessImagePathW, which refuses this very handle.
    return processImageW(GetCurrentProcess(), buffer, size);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoDlmGetImagePathByAddr(const void *address, qmoString &path)
{
    // The string forms work through a fixed buffer of kPathUnits, terminator included; a longer
    // path comes back as an overflow error and an empty string.
    std::vector<char> buf(kPathUnits);
    QmoErrorT rc = qmoDlmGetImagePathByAddr(address, buf.data(), buf.size());
    path = rc == E_OK ? buf.data() : "";
    return rc;
}

QmoErrorT qmoDlmGetProcessImagePath(HANDLE process, qmoString &path)
{
    std::vector<char> buf(kPathUnits);
    QmoErrorT rc = qmoDlmGetProcessImagePath(process, buf.data(), buf.size());
    path = rc == E_OK ? buf.data() : "";
    return rc;
}

QmoErrorT qmoDlmGetProcessImagePathW(HANDLE process, qmoWString &path)
{
    std::vector<char16_t> buf(kPathUnits);
    QmoErrorT rc = qmoDlmGetProcessImagePathW(process, buf.data(), buf.size());
    path = rc == E_OK ? buf.data() : u"";
    return rc;
}

QmoErrorT qmoDlmGetCurProcessImagePath(qmoString &path) { return qmoDlmGetProcessImagePath(GetCurrentProcess(), path); }

QmoErrorT qmoDlmGetCurProcessImagePathW(qmoWString &path)
{
    // Uses the current-process buffer form, since the string form that takes a process would pass
    // the pseudo-handle on to the export that refuses it.
    std::vector<char16_t> buf(kPathUnits);
    QmoErrorT rc = qmoDlmGetCurProcessImagePathW(buf.data(), buf.size());
    path = rc == E_OK ? buf.data() : u"";
    return rc;
}

QmoErrorT qmoDlmGetToolkitPath(qmoString &path)
{
    std::vector<char16_t> buf(1024);
    // The marker lies in the toolkit's own constant data, so the module holding its address is the
    // one the toolkit was linked into.
    QmoErrorT rc = qmoDlmGetImagePathByAddrW(toolkitMarker, buf.data(), buf.size());
    if (rc != E_OK) {
        path = "";
        return rc;
    }
    path = buf.data();
    return E_OK;
}

QmoErrorT qmoDlmParseVersionText(const char16_t *text, qmoDlmVersionT *version)
{
    if (!text || !version)
        return E_INVALID_ARG;
    // Starts with one empty part, so the number of parts is the separators plus one. "5.1.2600.7"
    // gives 5, 1 and 2600, with the fourth part ignored; "1..2" has an empty middle part, which
    // counts as 0.
    std::vector<std::u16string> parts(1);
    for (const char16_t *p = text; *p; ++p) {
        if (*p == u'.' || *p == u',')
            parts.emplace_back();
        else
            parts.back() += *p;
    }
    // Checked before anything is stored, so a text that is too short leaves the version untouched.
    if (parts.size() < 3)
        return E_PARSE_ERROR;
    version->major = leadingNumber(parts[0]);
    version->minor = leadingNumber(parts[1]);
    version->third = 0;
    version->build = leadingNumber(parts[2]);
    return E_OK;
}

QmoErrorT qmoDlmGetImageVersionW(const char16_t *path, qmoDlmVersionT *version)
try {
    if (!path || !version)
        return E_INVALID_ARG;
    HMODULE m = win32LoadLibraryW(path);
    if (!m)
        return E_MODULE_NOT_FOUND;
    // Stands for both a missing export and one that reports failure; the version is written only
    // on success.
    QmoErrorT rc = E_MODULE_NOT_FOUND;
    if (auto fn = reinterpret_cast<DllGetVersionFn>(GetProcAddress(m, "DllGetVersion"))) {
        DllVersionInfo info;
        memset(&info, 0, sizeof info);
        // The callee learns from cbSize which layout it was given, so it must be set before the
        // call.
        info.cbSize = sizeof info;
        if (fn(&info) >= 0) {
            version->major = (int32_t)info.dwMajorVersion;
            version->minor = (int32_t)info.dwMinorVersion;
            version->third = 0;
            version->build = (int32_t)info.dwBuildNumber;
            rc = E_OK;
        }
    }
    // Balances the load above. The numbers are already copied, and fn must not be called after
    // this.
    FreeLibrary(m);
    return rc;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoDlmGetImageVersion(const char *path, qmoDlmVersionT *version)
try {
    if (!path || !version)
        return E_INVALID_ARG;
    // Converts the path and leaves the work to the wide form; the converted text is freed on both
    // ways out.
    char16_t *wide = nullptr;
    QmoErrorT rc = qmoStrMultibyteToWideAlloc(&wide, nullptr, path, -1);
    if (rc != E_OK) {
        qmoStrFree(wide);
        return rc;
    }
    rc = qmoDlmGetImageVersionW(wide, version);
    qmoStrFree(wide);
    return rc;
}
QMO_C_CATCH(qmoStatusConv)
