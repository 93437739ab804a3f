/*
 * Checks the dispatched Win32 calls in two settings. The death tests each start a fresh process
 * and look at the very first call: some slots are preset and leave the core down, others set it up
 * on first use and then hold the platform adapter. The fixture tests use files in a scratch
 * directory to check handles, error codes, name conversion, and the replacing and restoring of
 * slots.
 */
#include "basictk/rtlcore/srcwrappers/qmowrap_win32.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "platform/platerror.h"
#include "tests/basictk/rtlcore/srcwrappers/qmodispatch_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Uses the error-name lookup as a probe: the name is found only once the core is set up. The
// lookup does not set it up itself, as the first-use checks below depend on.
bool coreIsUp() { return strcmp(qmoErrGetDisplayName(E_INVALID_ARG), "E_INVALID_ARG") == 0; }

/* Each runs as the first thing a fresh process does. */
bool presetPairsLeaveTheCoreDown()
{
    bool ok = !coreIsUp();
    ok = ok && win32RegCloseKey(HKEY_CURRENT_USER) == ERROR_SUCCESS;
    FILETIME ft = {0, 0};
    win32GetSystemTimeAsFileTime(&ft);
    // A FILETIME counts 100 ns steps from 1601, so for any present-day time the upper half is
    // nonzero.
    ok = ok && ft.dwHighDateTime != 0;
    SYSTEMTIME st = {};
    win32GetSystemTime_nsb(&st);
    ok = ok && st.wYear >= 2024;
    ok = ok && win32NetApiBufferFree(nullptr) == NERR_Success;
    ok = ok && !win32CloseFileHandle((HANDLE)(uintptr_t)0x7ffffff0) && GetLastError() == ERROR_INVALID_HANDLE;
    ok = ok && !win32GetFileTime((HANDLE)(uintptr_t)0x7ffffff0, &ft, &ft, &ft);
    ok = ok && qmoDispatch.win32RegCloseKey == qmoWin32Adapter<RegCloseKey>::call;
    ok = ok && qmoDispatch.win32CreateFileA != qmoWin32Adapter<CreateFileA>::call; /* still first-use */
    // The last check matters most: none of the calls above may have brought the core up.
    return ok && !coreIsUp();
}

bool getUserNameFirst()
{
    WCHAR direct[256], wrapped[256];
    DWORD n1 = 256, n2 = 256;
    // The direct platform call supplies the reference answer and, as the next line checks, leaves
    // the core down.
    BOOL r1 = GetUserNameW(direct, &n1);
    bool ok = !coreIsUp();
    BOOL r2 = win32GetUserNameW(wrapped, &n2);
    ok = ok && r1 && r2 && n1 == n2 && memcmp(direct, wrapped, n1 * sizeof(WCHAR)) == 0;
    ok = ok && coreIsUp();
    ok = ok && qmoDispatch.win32GetUserNameW == qmoWin32Adapter<GetUserNameW>::call;
    // Only the W form was called, yet the A form's bypass slot is filled in as well.
    return ok && qmoDispatch.win32GetUserNameA_nsb == qmoWin32Adapter<GetUserNameA>::call;
}

bool loadLibraryFirst()
{
    bool ok = !coreIsUp();
    HMODULE m = win32LoadLibraryW(u"libm.so.6");
    // Loading a library again gives the same handle, so equality shows that both routes reach one
    // module. The symbol lookup shows that the handle is usable.
    ok = ok && m && m == LoadLibraryW(u"libm.so.6") && dlsym((void *)m, "sqrt");
    ok = ok && coreIsUp();
    return ok && !win32LoadLibraryW_nsb(u"vyr-no-such-library") && GetLastError() == ERROR_MOD_NOT_FOUND;
}

TEST(Win32WrapFirstUseDeathTest, PresetPairsNeverSetTheCoreUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "threadsafe" style runs the test binary again for the child, so no earlier test has
    // touched the core there.
    EXPECT_EXIT(exit(presetPairsLeaveTheCoreDown() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(Win32WrapFirstUseDeathTest, GetUserNameAsTheFirstCallSetsUpAndAnswers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(getUserNameFirst() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(Win32WrapFirstUseDeathTest, LoadLibraryAsTheFirstCallSetsUpAndAnswers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(loadLibraryFirst() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

class Win32Wrap : public DispatchDefaults {
protected:
    VyrTestDir scratch;
    const std::string dir = scratch.path();
};

TEST_F(Win32Wrap, CloseFileHandleClosesWhatCreateFileWOpened)
{
    std::u16string name;
    for (char c : dir)
        name += (char16_t)c;
    name += u"/Wörter.txt";
    // CREATE_NEW fails if the file exists, so success means this call made it.
    HANDLE h = win32CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(win32CloseFileHandle(h), 0);
    // The handle is already closed, so the bypass twin must report failure.
    EXPECT_EQ(win32CloseFileHandle_nsb(h), 0) << "closed once";
    struct stat st;
    EXPECT_EQ(stat((dir + "/Wörter.txt").c_str(), &st), 0);
}

TEST_F(Win32Wrap, CreateFileAOnAMissingFileLeavesFileNotFound)
{
    // Cleared so that a leftover code cannot pass for the expected one.
    SetLastError(0);
    HANDLE h = win32CreateFileA((dir + "/missing").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD err = GetLastError();
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(err, ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32Wrap, NarrowNamesThatDoNotConvertActOnNothing)
{
    std::string keep = dir + "/abc";
    FILE *f = fopen(keep.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    // The literal is split because a hex escape takes every hex digit that follows, and d, e and f
    // are hex digits. The byte FF is never valid in UTF-8. Cut off at that byte, the name would be
    // that of the existing file, which must survive.
    std::string bad = dir + "/abc\xFF"
                            "def";
    EXPECT_FALSE(win32DeleteFileA(bad.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(win32MoveFileExA(bad.c_str(), (dir + "/x").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    struct stat st;
    EXPECT_EQ(stat(keep.c_str(), &st), 0);
}

// Fails with a code of its own, so a caller can tell it from a real failure.
HANDLE fakeCreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
}

TEST_F(Win32Wrap, InterceptorsSitInFrontOfThePlatformCalls)
{
    qmoDispatchOps ops;
    ops.win32CreateFileA = fakeCreateFileA;
    qmoDispatchInstallInterceptors(&ops);
    std::string path = dir + "/f";
    EXPECT_EQ(win32CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // The fake created nothing, so CREATE_NEW can still succeed on the same path.
    HANDLE h = win32CreateFileA_nsb(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "the bypass twin reaches the platform";
    EXPECT_TRUE(win32CloseFileHandle(h));
    qmoDispatchRemoveInterceptors();
    EXPECT_EQ(qmoDispatch.win32CreateFileA, qmoWin32Adapter<CreateFileA>::call);

    /* The W forms are never a base the Unicode layer replaces. */
    qmoDispatchOps base;
    base.win32CreateFileA = fakeCreateFileA;
    base.win32CreateFileW = [](LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) -> HANDLE {
        return nullptr;
    };
    auto wBefore = qmoDispatch.win32CreateFileW_nsb;
    qmoDispatchInstallBase(&base);
    // Unlike an interceptor, a base replaces the bypass slot too. The W slot keeps its old
    // function although base supplies one.
    EXPECT_EQ(qmoDispatch.win32CreateFileA_nsb, fakeCreateFileA);
    EXPECT_EQ(qmoDispatch.win32CreateFileW_nsb, wBefore);
    qmoDispatchRestoreLegacy();
    EXPECT_EQ(qmoDispatch.win32CreateFileA, qmoWin32Adapter<CreateFileA>::call);
}

} // namespace
