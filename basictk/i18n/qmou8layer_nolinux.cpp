/*
 * Every call here ends in failure, and the work lies in choosing which last error to leave. The
 * exported functions sort their text arguments into names, texts and lists and hand them to
 * refuse, which stops at the first bad one or, if there is none, reports the call as not
 * implemented. The two calls that take counted string arrays go through arrayValid first and reach
 * refuse only if it passes. Each function then returns its own failure value, so the helpers'
 * result matters only where a BOOL is passed straight on. Every exported body is a function try
 * block closed by QMO_C_CATCH, so nothing may be placed between the two.
 */
#include "basictk/i18n/qmou8layer_nolinux.h"

#include <cstring>
#include <initializer_list>

#include "basictk/i18n/qmou8layer.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "platform/platerror.h"

namespace {

/* A list "a\0b\0\0" (null counts as empty): each string UTF-8. */
bool listValid(const char *s)
{
    // Adding strlen + 1 lands on the next string or on the closing NUL: for "a\0b\0\0" the offsets
    // are 0, 2 and 4, where the empty string ends the loop.
    for (; s && *s; s += strlen(s) + 1)
        if (!qmoU8Valid(s))
            return false;
    return true;
}

/* The arguments' check, then the call's own answer: false either way, with
** the last error set. names: paths and device names; texts: other text;
** lists: double-NUL lists. */
bool refuse(std::initializer_list<const char *> names, std::initializer_list<const char *> texts = {},
            std::initializer_list<const char *> lists = {})
{
    // The order of the three loops decides the error: if a name and a text are both bad,
    // ERROR_INVALID_NAME is the one left.
    for (const char *s : names) {
        if (!qmoU8Valid(s)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
    }
    for (const char *s : texts) {
        if (!qmoU8Valid(s)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return false;
        }
    }
    for (const char *s : lists) {
        if (!listValid(s)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return false;
        }
    }
    // Reached only once every argument has passed. The constant false lets the BOOL functions
    // return this call directly.
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
}

/* A counted array of strings; a null array with a count is a bad parameter. */
bool arrayValid(LPCSTR *strings, DWORD count)
{
    // A null array with a count of zero passes, because the loop below then reads nothing.
    if (!strings && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    for (DWORD i = 0; i < count; i++) {
        if (!qmoU8Valid(strings[i])) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return false;
        }
    }
    return true;
}

} // namespace

HANDLE qmoUtf8CopyEnhMetaFile(HANDLE, LPCSTR file)
try {
    refuse({file});
    return nullptr;
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoUtf8CreateEnhMetaFile(HANDLE, LPCSTR file, const void *, LPCSTR description)
try {
    // The description goes in as a list, so the string after its first NUL is checked too.
    refuse({file}, {}, {description});
    return nullptr;
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoUtf8CreateMetaFile(LPCSTR file)
try {
    refuse({file});
    return nullptr;
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoUtf8OpenSCManager(LPCSTR machine, LPCSTR database, DWORD)
try {
    refuse({}, {machine, database});
    return nullptr;
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoUtf8OpenService(HANDLE, LPCSTR name, DWORD)
try {
    refuse({}, {name});
    return nullptr;
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoUtf8CreateService(HANDLE, LPCSTR name, LPCSTR displayName, DWORD, DWORD, DWORD, DWORD, LPCSTR binaryPath,
                            LPCSTR loadOrderGroup, DWORD *, LPCSTR dependencies, LPCSTR startName, LPCSTR password)
try {
    // Only the binary path is held to the rule for names; a bad account or display name gives the
    // error for texts.
    refuse({binaryPath}, {name, displayName, loadOrderGroup, startName, password}, {dependencies});
    return nullptr;
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoUtf8StartService(HANDLE, DWORD argc, LPCSTR *argv)
try {
    // arrayValid has already set the last error when it fails; calling refuse regardless would
    // replace it with ERROR_CALL_NOT_IMPLEMENTED.
    if (arrayValid(argv, argc))
        refuse({});
    return FALSE;
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoUtf8RegisterServiceCtrlHandler(LPCSTR name, void (*)(DWORD))
try {
    refuse({}, {name});
    return nullptr;
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoUtf8ReportEvent(HANDLE, WORD, WORD, DWORD, const void *, WORD stringCount, DWORD, LPCSTR *strings, LPVOID)
try {
    if (arrayValid(strings, stringCount))
        refuse({});
    return FALSE;
}
QMO_C_CATCH(qmoWin32Conv)

DWORD_PTR qmoUtf8SHGetFileInfo(LPCSTR path, DWORD, void *, UINT, UINT)
try {
    refuse({path});
    return 0;
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoUtf8ShellExecute(HANDLE, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT)
try {
    const intptr_t noAssociation = 31;
    // Both outcomes return 31, so only the last error tells bad text from an unsupported call.
    refuse({file, directory}, {operation, parameters});
    return reinterpret_cast<HANDLE>(noAssociation);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoUtf8LookupAccountName(LPCSTR system, LPCSTR account, void *, DWORD *, LPSTR, DWORD *, INT *)
try {
    return refuse({}, {system, account});
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoUtf8LookupAccountSid(LPCSTR system, const void *, LPSTR, DWORD *, LPSTR, DWORD *, INT *)
try {
    return refuse({}, {system});
}
QMO_C_CATCH(qmoWin32Conv)

BOOL qmoUtf8DefineDosDevice(DWORD, LPCSTR deviceName, LPCSTR targetPath)
try {
    return refuse({deviceName, targetPath});
}
QMO_C_CATCH(qmoWin32Conv)

UINT qmoUtf8GetProfileInt(LPCSTR section, LPCSTR key, INT defaultValue)
try {
    // The default comes back even for bad text.
    refuse({}, {section, key});
    return (UINT)defaultValue;
}
QMO_C_CATCH(qmoWin32Conv)

DWORD qmoUtf8GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size)
try {
    // The default string is checked although it is not copied to the buffer.
    refuse({}, {section, key, defaultValue});
    if (buffer && size)
        buffer[0] = '\0';
    return 0;
}
QMO_C_CATCH(qmoWin32Conv)
