/*
** Console control routines in Win32 form.
**
** Nothing here touches a signal disposition: the routines run only when
** the host calls platConsoleCtrlRaise from its own code (for instance
** after it read a signal from a signalfd), on the host's thread. The most
** recently added routine runs first; the first that answers TRUE ends the
** run.
*/
#pragma once

#include "platform/wintypes.h"

enum : DWORD {
    CTRL_C_EVENT = 0,
    CTRL_BREAK_EVENT = 1,
    CTRL_CLOSE_EVENT = 2,
    CTRL_LOGOFF_EVENT = 5,
    CTRL_SHUTDOWN_EVENT = 6,
};

typedef BOOL (*PHANDLER_ROUTINE)(DWORD ctrlType);

/* Adds or removes a routine (a routine added twice runs twice and is
** removed once). A null routine, or removing one that is not there, fails
** with ERROR_INVALID_PARAMETER. */
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add);

/* Runs the routines for the type; TRUE when one of them handled it. */
BOOL platConsoleCtrlRaise(DWORD ctrlType);
