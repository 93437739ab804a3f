/*
** The ten replaceable process operations behind every action the toolkit
** takes on a process handle, and the process helpers built on them.
**
** The record is filled with the defaults at load (static initialisation);
** the OS-call sandbox swaps the whole record while it records or replays
** and puts the defaults back with qmoProcessHooksSetDefaults.
*/
#pragma once

#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

struct qmoProcessHooksT {
    bool (*terminate)(HANDLE process);
    bool (*open)(HANDLE *process, DWORD pid);
    void (*close)(HANDLE process);
    bool (*interrupt)(DWORD processGroup);
    bool (*isWaitable)(HANDLE process);
    /* Waits 0 ms, or without limit when waitForever; false while the
    ** process runs; else stores the exit code when asked, closes the
    ** handle when asked, and returns true. */
    bool (*wait)(HANDLE process, DWORD *exitCode, bool waitForever, bool close);
    bool (*isRunning)(HANDLE process);
    bool (*isZombie)(HANDLE process);
    HANDLE (*currentProcess)();
    DWORD (*currentProcessId)();
};

VYR_EXPORT extern qmoProcessHooksT qmoProcessHooks;
VYR_EXPORT void qmoProcessHooksSetDefaults(qmoProcessHooksT *hooks);

VYR_BEGIN_C
/* The current process id through the hooks (slot 10). */
VYR_EXPORT DWORD qmoGetCurProcessID(void);
/* A manual-reset unnamed event; INVALID_HANDLE_VALUE on failure. */
VYR_EXPORT HANDLE qmoCreateEventHandle(int initialState);
VYR_END_C

/* The named variable, except that "VYR_MACHINE_TYPE" yields to "ALT_VMT"
** when that is set. False (value unchanged) when not set. */
VYR_EXPORT bool qmoGetEnv(const char *name, qmoString &value);
