// The service control manager's calls answer "not supported".
#include <gtest/gtest.h>

#include "platform/platerror.h"
#include "platform/platsvc.h"

// Each call must return FALSE, set ERROR_CALL_NOT_IMPLEMENTED and leave the caller's status
// untouched.
TEST(PlatformServices, EveryCallFailsAsNotImplemented)
{
    // A made-up handle will do, since the calls fail whatever they are given.
    SC_HANDLE h = (SC_HANDLE)(uintptr_t)0x1234;
    SERVICE_STATUS status{};
    status.dwCurrentState = 77;
    const struct {
        // Lambdas without captures convert to plain function pointers, which gives calls with
        // different parameters one shape.
        const char *what;
        BOOL (*call)(SC_HANDLE, SERVICE_STATUS *);
    } cases[] = {
        {"ControlService", [](SC_HANDLE s, SERVICE_STATUS *st) { return ControlService(s, SERVICE_CONTROL_STOP, st); }},
        {"QueryServiceStatus", [](SC_HANDLE s, SERVICE_STATUS *st) { return QueryServiceStatus(s, st); }},
        {"DeleteService", [](SC_HANDLE s, SERVICE_STATUS *) { return DeleteService(s); }},
        {"CloseServiceHandle", [](SC_HANDLE s, SERVICE_STATUS *) { return CloseServiceHandle(s); }},
    };
    for (const auto &c : cases) {
        // Cleared each time so that the error of the previous case cannot pass for this one.
        SetLastError(0);
        EXPECT_FALSE(c.call(h, &status)) << c.what;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_CALL_NOT_IMPLEMENTED) << c.what;
        EXPECT_EQ(status.dwCurrentState, 77u) << c.what;
    }
}
