/*
** The service control manager in Win32 form. Linux has no such manager:
** every call fails with ERROR_CALL_NOT_IMPLEMENTED and its Win32 failure
** value, so a caller takes its "cannot open" or "failed" path. The handle
** and status record are declared so callers compile as written.
*/
#pragma once

#include "platform/wintypes.h"

typedef struct SC_HANDLE__ *SC_HANDLE;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
typedef SERVICE_STATUS *LPSERVICE_STATUS;

enum : DWORD {
    SC_MANAGER_CONNECT = 0x0001,
    SC_MANAGER_ALL_ACCESS = 0xF003F,
    SERVICE_QUERY_STATUS = 0x0004,
    SERVICE_ALL_ACCESS = 0xF01FF,

    SERVICE_WIN32_OWN_PROCESS = 0x10,
    SERVICE_AUTO_START = 2,
    SERVICE_ERROR_NORMAL = 1,

    SERVICE_CONTROL_STOP = 1,
    SERVICE_CONTROL_INTERROGATE = 4,

    SERVICE_STOPPED = 1,
    SERVICE_RUNNING = 4,
};

/* FALSE with ERROR_CALL_NOT_IMPLEMENTED; status is not touched. */
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
BOOL DeleteService(SC_HANDLE service);
BOOL CloseServiceHandle(SC_HANDLE handle);
