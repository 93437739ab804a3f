/*
** No C++ exception leaves an exported C function of the base library: an
** allocation that fails inside one gives the function's documented failure
** and its out-of-memory report.
*/
#include "tests/support/qmoallocfail_testutil.h"
#include "tests/support/vyrtestdir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "basictk/baselib/baselibsrc/qmodlm.h"
#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "platform/plathandle.h"

namespace {

/* Unicode mode, so the narrow names and paths convert. */
class BaselibBarrier : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If this fails, the test body is skipped, but TearDown still runs.
        ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
        qmoRtlCoreSetUnicodeDisabled(false);
    }
    void TearDown() override { qmoRtlCoreCleanup(); }
};

/* A handle the row made: whether it is the failure value; a real one is
** closed. */
bool failedHandle(HANDLE h, HANDLE failure)
{
    if (h == failure)
        return true;
    // When the call succeeds despite the failing allocation, or because none failed, the handle
    // must not stay open.
    CloseHandle(h);
    return false;
}

TEST_F(BaselibBarrier, AllocationFailureGivesTheDocumentedFailure)
{
    VyrTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The name holds a UTF-8 letter outside ASCII. The file really exists, so a failure in the
    // rows that use it cannot come from a missing file.
    const std::string file = dir / "datei-\xc3\xa4.txt";
    ASSERT_TRUE(VyrTestDir::write(file, "x"));
    // Set for the same reason: the read returns 0 for a missing variable too.
    ASSERT_EQ(setenv("VYR_BASELIB_BARRIER", "\xc3\xa4", 1), 0);
    // Static, so the lambdas can use it without capturing it.
    static const char kSafe[] = "vyr-barrier";
    // Removes the name only if it is in the set. The Add row gets this as its own step, because
    // that row can show a failure only while the name is absent.
    auto notSafe = [] {
        if (thrMTSafeStaticsSet_Contains(kSafe))
            thrMTSafeStaticsSet_Remove(kSafe);
    };
    notSafe();

    // Each call returns true when it saw the documented failure value. The second column says
    // where the out-of-memory report is expected: the last error, errno or the returned status.
    const std::vector<AllocFailRow> rows = {
        {"qmoWin32CreateEvent", AllocFailReport::LastError, nullptr,
         [](long &) { return failedHandle(qmoWin32CreateEvent(nullptr, TRUE, FALSE, "ev-\xc3\xa4"), nullptr); }},
        {"qmoWin32CreateMutex", AllocFailReport::LastError, nullptr,
         [](long &) { return failedHandle(qmoWin32CreateMutex(nullptr, FALSE, "mx-\xc3\xa4"), nullptr); }},
        {"qmoWin32CreateSemaphore", AllocFailReport::LastError, nullptr,
         [](long &) { return failedHandle(qmoWin32CreateSemaphore(nullptr, 0, 1, "sem-\xc3\xa4"), nullptr); }},
        {"qmoWin32CreateFile", AllocFailReport::LastError, nullptr,
         [&](long &) {
             // Here failure is INVALID_HANDLE_VALUE; the three create calls above return null
             // instead.
             return failedHandle(
                 qmoWin32CreateFile(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
                 INVALID_HANDLE_VALUE);
         }},
        {"qmoWin32GetFileAttributes", AllocFailReport::LastError, nullptr,
         [&](long &) { return qmoWin32GetFileAttributes(file.c_str()) == INVALID_FILE_ATTRIBUTES; }},
        {"qmoWin32GetFullPathName", AllocFailReport::LastError, nullptr,
         [](long &) {
             char out[1024];
             return qmoWin32GetFullPathName("b\xc3\xa4r/../x", sizeof out, out, nullptr) == 0;
         }},
        {"qmoWin32GetEnvironmentVariable", AllocFailReport::LastError, nullptr,
         [](long &) {
             char out[64];
             return qmoWin32GetEnvironmentVariable("VYR_BASELIB_BARRIER", out, sizeof out) == 0;
         }},
        /* Returns nothing: the report and the set left as it was say it. */
        {"thrMTSafeStaticsSet_Add", AllocFailReport::Errno, notSafe,
         [](long &) {
             thrMTSafeStaticsSet_Add(kSafe);
             return thrMTSafeStaticsSet_Contains(kSafe) == 0;
         }},
        {"qmoDlmGetImagePathByAddr", AllocFailReport::Status, nullptr,
         [](long &status) {
             char out[4096];
             // The address of a function in this executable, so there is a real image to find. The
             // status is also handed out, to be held against the E_NO_MEMORY at the end of the
             // row.
             status = qmoDlmGetImagePathByAddr((const void *)&failedHandle, out, sizeof out);
             return status != E_OK;
         },
         E_NO_MEMORY},
    };
    for (const AllocFailRow &row : rows)
        allocFailEach(row);
    // Leaves neither the name nor the variable behind for other tests in this process.
    notSafe();
    unsetenv("VYR_BASELIB_BARRIER");
}

} // namespace
