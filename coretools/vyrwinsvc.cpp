/*
 * Controls system services, extends the user's PATH, reads the policies that limit which programs
 * may run, and turns system error codes into text. Each service function builds a ServiceHandles
 * for the access it needs, acts on its service or manager handle, and lets the destructor close
 * both. The policy readers turn registry values into a growable array of heap strings that the
 * caller owns and gives back through policy_list_free; cmd_exe_allowed follows that whole path.
 * The error text lives in a static buffer shared by all callers.
 */
#include "coretools/vyrwinsvc.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrregstr.h"
#include "coretools/vyrtrace.h"
#include "platform/platsvc.h"
#include "platform/platwin32x.h"

namespace {

// The name and data buffers are POLICY_TEXT_SIZE bytes; data gets one more for a terminator added
// after the read.
enum { POLICY_TEXT_SIZE = 256, POLICY_GROWTH = 20, ERROR_TEXT_SIZE = 1024 };
const char kEnvironmentKey[] = "Environment";
const char kPathValue[] = "Path";

/* The manager and one service, both closed when the operation ends. */
class ServiceHandles {
public:
    ServiceHandles(const char *name, DWORD managerAccess, DWORD serviceAccess)
    {
        manager_ = qmoWin32OpenSCManager(nullptr, nullptr, managerAccess);
        // A null name opens the manager alone, as service_create needs. If the manager does not
        // open, service_ stays null, so testing service() covers both failures.
        if (manager_ && name)
            service_ = qmoWin32OpenService(manager_, name, serviceAccess);
    }
    ~ServiceHandles()
    {
        if (service_)
            CloseServiceHandle(service_);
        if (manager_)
            CloseServiceHandle(manager_);
    }
    // A copy would close the same handles a second time.
    ServiceHandles(const ServiceHandles &) = delete;
    ServiceHandles &operator=(const ServiceHandles &) = delete;
    SC_HANDLE manager() const { return manager_; }
    SC_HANDLE service() const { return service_; }

private:
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

// Compares without regard to ASCII case. "CMD.EXE" equals "cmd.exe", while "cmd" does not: the
// loop stops at its end and the last test compares NUL with '.'.
bool sameProgram(const char *a, const char *b)
{
    for (; *a && *b; a++, b++) {
        char x = *a >= 'A' && *a <= 'Z' ? (char)(*a + 32) : *a;
        char y = *b >= 'A' && *b <= 'Z' ? (char)(*b + 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

bool listsProgram(char **list, const char *program)
{
    for (int i = 0, n = xar_count(&list); i < n; i++)
        if (sameProgram(list[i], program))
            return true;
    return false;
}

// Compares whole entries between semicolons, exactly and with case. For "C:\a;C:\b" and "C:\b",
// the first entry ends at 4 and differs, start becomes 5, and the rest matches. A longer entry
// such as "C:\bin" does not count as "C:\b".
bool pathHolds(const std::string &path, const std::string &directory)
{
    size_t start = 0;
    for (;;) {
        size_t end = path.find(';', start);
        if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, directory) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

} // namespace

extern "C" {

int service_is_running(const char *name)
try {
    // Asks only for the right to connect and query, unlike the other service functions, which ask
    // for full access.
    ServiceHandles h(name, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    if (!h.service() || !QueryServiceStatus(h.service(), &status))
        return 0;
    // Each state other than stopped counts as running, so a paused service or one still starting
    // or stopping gives 1.
    return status.dwCurrentState != SERVICE_STOPPED ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int service_stop(const char *name)
try {
    ServiceHandles h(name, SC_MANAGER_ALL_ACCESS, SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    // 1 means that the stop request was accepted; the service may still be shutting down when this
    // returns.
    return h.service() && ControlService(h.service(), SERVICE_CONTROL_STOP, &status) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int service_start(const char *name)
try {
    ServiceHandles h(name, SC_MANAGER_ALL_ACCESS, SERVICE_ALL_ACCESS);
    // 1 means that the start was accepted, not that the service has reached its running state.
    return h.service() && qmoWin32StartService(h.service(), 0, nullptr) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int service_exists(const char *name)
try {
    ServiceHandles h(name, SC_MANAGER_ALL_ACCESS, SERVICE_ALL_ACCESS);
    // The answer is whether the service could be opened with full access.
    return h.service() ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int service_create(const char *name, const char *program)
try {
    ServiceHandles h(nullptr, SC_MANAGER_ALL_ACCESS, 0);
    if (!h.manager() || !name || !program)
        return 0;
    // name serves as both the service name and the display name. The service starts with the
    // system and runs in a process of its own.
    SC_HANDLE made = qmoWin32CreateService(h.manager(), name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                           SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, program, nullptr, nullptr, nullptr,
                                           nullptr, nullptr);
    if (!made)
        return 0;
    // This handle is not held by h, so it is closed here; the service stays installed.
    CloseServiceHandle(made);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int service_delete(const char *name)
try {
    ServiceHandles h(name, SC_MANAGER_ALL_ACCESS, SERVICE_ALL_ACCESS);
    if (!h.service())
        return 0;
    SERVICE_STATUS status{};
    // The results of both control calls are ignored, since a service that is already stopped
    // refuses them and must still be deleted.
    ControlService(h.service(), SERVICE_CONTROL_STOP, &status);
    ControlService(h.service(), SERVICE_CONTROL_INTERROGATE, &status);
    // DeleteService only marks the service. The system removes it once it has stopped and its last
    // open handle is closed, including the one h closes on return.
    return DeleteService(h.service()) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int service_state(const char *name, int *state)
try {
    // Zeroed before anything can fail. No service state has the value 0, as SERVICE_STOPPED is 1,
    // so a caller can tell failure from the state alone.
    if (state)
        *state = 0;
    ServiceHandles h(name, SC_MANAGER_ALL_ACCESS, SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    if (!h.service() || !QueryServiceStatus(h.service(), &status))
        return 0;
    if (state)
        *state = (int)status.dwCurrentState;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int user_path_add(const char *directory)
try {
    if (!directory)
        return 0;
    if (!*directory)
        return 1;
    std::string value;
    HKEY key;
    if (win32RegOpenKeyA(HKEY_CURRENT_USER, kEnvironmentKey, &key) == ERROR_SUCCESS) {
        char text[VYR_REG_TEXT_SIZE];
        LSTATUS r = vyrRegReadText(key, kPathValue, text);
        win32RegCloseKey(key);
        /* A value that cannot be read is never replaced by the directory
        ** alone: that would lose the user's PATH. */
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND)
            return 0;
        value = text;
        // The directory is already listed: success without a write, so repeated calls do not
        // lengthen the PATH.
        if (r == ERROR_SUCCESS && pathHolds(value, directory))
            return 1;
    }
    // An empty value takes the directory without a leading semicolon, which would form an empty
    // entry.
    value = value.empty() ? std::string(directory) : value + ";" + directory;
    /* The value must stay readable in full by the next call. */
    if (value.size() >= VYR_REG_TEXT_SIZE)
        return 0;
    return vyr_reg_set_string(HKEY_CURRENT_USER, kEnvironmentKey, kPathValue, value.c_str());
}
QMO_C_CATCH(qmoNullConv)

int policy_list_read(const char *subkey, char ***list)
try {
    if (!list)
        return 0;
    *list = nullptr;
    HKEY key;
    if (!subkey || win32RegOpenKeyA(HKEY_CURRENT_USER, subkey, &key) != ERROR_SUCCESS)
        return 0;
    char **made = nullptr;
    for (DWORD i = 0;; i++) {
        char name[POLICY_TEXT_SIZE];
        char data[POLICY_TEXT_SIZE + 1];
        // Set anew in each turn, because the enumeration overwrites both sizes with the lengths it
        // found.
        DWORD nameSize = POLICY_TEXT_SIZE, dataSize = POLICY_TEXT_SIZE, type = REG_NONE;
        LSTATUS r = win32RegEnumValueA(key, i, name, &nameSize, nullptr, &type, (LPBYTE)data, &dataSize);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue; /* a value too long for the buffers is no program name */
        // Registry strings need not be stored with a NUL. If "cmd.exe" comes as 7 bytes, the
        // terminator goes to data[7]; a full 256 bytes use the extra last byte.
        data[dataSize < (DWORD)POLICY_TEXT_SIZE ? dataSize : (DWORD)POLICY_TEXT_SIZE] = '\0';
        char *copy = strdup(data);
        if (!copy)
            break;
        // The array is made only when the first program is found, so a key without usable values
        // leaves the list null.
        if (!made)
            made = (char **)xar_alloc(0, (int)sizeof(char *), POLICY_GROWTH);
        if (!made || !xar_append(&made, 1, &copy)) {
            // A string that was not appended has no owner yet and is freed here; the ones already
            // in the array are still returned.
            free(copy);
            break;
        }
    }
    win32RegCloseKey(key);
    *list = made;
    // Answers the number of programs, not a success flag: 0 stands for a missing key as well as
    // for one that names no program.
    return xar_count(&made);
}
QMO_C_CATCH(qmoNullConv)

int policy_disallow_run(char ***list)
try {
    return policy_list_read(VYR_POLICY_DISALLOW_RUN, list);
}
QMO_C_CATCH(qmoNullConv)

int policy_restrict_run(char ***list)
try {
    return policy_list_read(VYR_POLICY_RESTRICT_RUN, list);
}
QMO_C_CATCH(qmoNullConv)

void policy_list_free(char **list)
try {
    if (!list)
        return;
    for (int i = 0, n = xar_count(&list); i < n; i++) {
        trace_printf("free (%s)\n", list[i]);
        // The strings came from strdup and belong to the list, so they are freed before the array
        // that holds their pointers.
        free(list[i]);
    }
    // This reaches only the local copy of the pointer; the caller's variable keeps its old value
    // and must not be used again.
    xar_free(&list);
}
QMO_C_CATCH_VOID(qmoNullConv)

int cmd_exe_allowed(void)
try {
    const char program[] = "cmd.exe";
    int allowed = 1;
    char **restrict_list = nullptr, **disallow_list = nullptr;
    policy_restrict_run(&restrict_list);
    policy_disallow_run(&disallow_list);
    if (xar_count(&disallow_list) > 0) {
        if (listsProgram(disallow_list, program))
            allowed = 0;
        policy_list_free(disallow_list);
    }
    if (xar_count(&restrict_list) > 0) {
        // A non-empty restrict list has the last word and replaces the answer of the disallow
        // list: with "cmd.exe" in both, the result is 1. With both lists empty the initial 1
        // stands.
        allowed = listsProgram(restrict_list, program) ? 1 : 0;
        policy_list_free(restrict_list);
    }
    return allowed;
}
QMO_C_CATCH(qmoNullConv)

const char *system_error_text(int code)
try {
    // The next call overwrites this buffer, so a caller that needs the text longer must copy it.
    static char text[ERROR_TEXT_SIZE];
    text[0] = '\0';
    // Inserts are ignored because no arguments are passed to fill placeholders such as %1. The
    // width mask keeps the message's own line wrapping out of the text. An unknown code gives "".
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                        nullptr, (DWORD)code, 0x0400, text, sizeof text, nullptr))
        text[0] = '\0';
    return text;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
