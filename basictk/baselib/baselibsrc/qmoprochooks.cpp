/*
** Process hooks and their defaults. See qmoprochooks.h.
*/
#include "basictk/baselib/baselibsrc/qmoprochooks.h"

#include <csignal>
#include <cstring>

#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "platform/platerror.h"
#include "platform/plathandle.h"
#include "platform/platproc.h"
#include "platform/platsync.h"
#include "platform/platwin32x.h"

namespace {

// Supplies the functions behind qmoProcessHooks, the table through which qmoProcess opens, polls,
// signals and closes processes. The defaults are thin calls to the platform layer, and the table
// holds them from the start; qmoProcessHooksSetDefaults writes the same set into a given table.
// Helpers for events and environment values follow.
bool defTerminate(HANDLE process) { return TerminateProcess(process, 2) != 0; }

bool defOpen(HANDLE *process, DWORD pid)
{
    HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, TRUE, pid);
    if (process)
        *process = h;
    return h != nullptr;
}

void defClose(HANDLE process) { CloseHandle(process); }

/* A console break reaches the process group as an interrupt. Group 0
** would be our own: refused, as no console is shared here. */
bool defInterrupt(DWORD processGroup)
{
    // The number must stay positive as a pid_t, since the negation makes kill address a group:
    // 4321 becomes -4321.
    if (processGroup == 0 || processGroup > 0x7FFFFFFFu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (kill(-(pid_t)processGroup, SIGINT) != 0) {
        platSetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool defIsWaitable(HANDLE) { return true; }

// Without waitForever this only polls. The handle is closed only on a true answer, so after false
// the caller still owns it; qmoProcess::GetExitCode relies on that to stay attached.
bool defWait(HANDLE process, DWORD *exitCode, bool waitForever, bool close)
{
    if (WaitForSingleObject(process, waitForever ? INFINITE : 0) != WAIT_OBJECT_0)
        return false;
    /* An end whose code is not ours to read (not our child) is no answer. */
    if (exitCode && !GetExitCodeProcess(process, exitCode))
        return false;
    if (close)
        CloseHandle(process);
    return true;
}

bool defIsRunning(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

bool defIsZombie(HANDLE) { return false; }

HANDLE defCurrentProcess() { return GetCurrentProcess(); }

DWORD defCurrentProcessId() { return GetCurrentProcessId(); }

} // namespace

void qmoProcessHooksSetDefaults(qmoProcessHooksT *hooks)
{
    if (!hooks)
        return;
    // The initialiser of qmoProcessHooks below lists the same functions, so a changed default
    // belongs in both places.
    hooks->terminate = defTerminate;
    hooks->open = defOpen;
    hooks->close = defClose;
    hooks->interrupt = defInterrupt;
    hooks->isWaitable = defIsWaitable;
    hooks->wait = defWait;
    hooks->isRunning = defIsRunning;
    hooks->isZombie = defIsZombie;
    hooks->currentProcess = defCurrentProcess;
    hooks->currentProcessId = defCurrentProcessId;
}

/* Constant-initialised, so it holds the defaults before any code runs. */
qmoProcessHooksT qmoProcessHooks = {defTerminate, defOpen,      defClose,    defInterrupt,      defIsWaitable,
                                    defWait,      defIsRunning, defIsZombie, defCurrentProcess, defCurrentProcessId};

DWORD qmoGetCurProcessID(void)
try {
    return qmoProcessHooks.currentProcessId();
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE qmoCreateEventHandle(int initialState)
try {
    HANDLE h = qmoWin32CreateEvent(nullptr, TRUE, initialState ? TRUE : FALSE, nullptr);
    // The platform call reports failure as null, while acquireShared tests for
    // INVALID_HANDLE_VALUE.
    return h ? h : INVALID_HANDLE_VALUE;
}
QMO_C_CATCH(qmoWin32InvalidConv)

bool qmoGetEnv(const char *name, qmoString &value)
{
    // ALT_VMT, when found, takes the place of VYR_MACHINE_TYPE; otherwise the given name itself is
    // looked up.
    if (name && strcmp(name, "VYR_MACHINE_TYPE") == 0 && qmoGetEnvValue("ALT_VMT", value))
        return true;
    return qmoGetEnvValue(name, value);
}
