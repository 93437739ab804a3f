/*
 * Routes each service-control call to one shared failure path, notImplemented, which sets the last
 * error and returns FALSE without looking at handles or status pointers.
 */
#include "platform/platsvc.h"

#include "platform/platerror.h"

namespace {

BOOL notImplemented()
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

} // namespace

BOOL ControlService(SC_HANDLE, DWORD, LPSERVICE_STATUS) { return notImplemented(); }

BOOL QueryServiceStatus(SC_HANDLE, LPSERVICE_STATUS) { return notImplemented(); }

BOOL DeleteService(SC_HANDLE) { return notImplemented(); }

BOOL CloseServiceHandle(SC_HANDLE) { return notImplemented(); }
