/*
** Narrow Win32 wrappers: the buffer rules in Unicode mode, the legacy
** pass-through, the telling members and the members without a Linux
** meaning.
*/
#include "basictk/baselib/baselibsrc/qmowin32.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "basictk/rtlcore/qmortlcore.h"
#include "platform/platerror.h"

namespace {

/* Unicode mode comes with the run-time core; legacy mode is its switch. */
class Win32Wrappers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
        qmoRtlCoreSetUnicodeDisabled(false);
    }
    void TearDown() override
    {
        // The legacy test returns with Unicode still disabled, so the switch is put back here,
        // before the core is taken down.
        qmoRtlCoreSetUnicodeDisabled(false);
        qmoRtlCoreCleanup();
    }
};

// The UTF-8 lengths are 5, 5, 6 and 6 bytes against 5, 4, 2 and 4 units in UTF-16, so a wrapper
// that reported sizes in wide units would fail on the last three.
const char *const kValues[] = {
    "plain", "caf\xC3\xA9",     /* é: two bytes */
    "\xE6\x97\xA5\xE6\x9C\xAC", /* CJK: three bytes each */
    "a\xF0\x9F\x98\x80z",       /* beyond the BMP: four bytes, a surrogate pair in UTF-16 */
};

} // namespace

TEST_F(Win32Wrappers, OutputStringRuleOnExactShortAndZeroCapacity)
{
    for (const char *value : kValues) {
        SCOPED_TRACE(value);
        ASSERT_EQ(setenv("VYR_S3A_W32", value, 1), 0);
        DWORD len = (DWORD)strlen(value);
        char buf[64];
        memset(buf, '#', sizeof buf);
        // A buffer that can't hold the text and its NUL is left untouched, and the result is the
        // size needed: "plain" in 5 bytes gives 6. Once it fits, the result is the length without
        // the NUL, 5. A caller tells the two apart by comparing the result with its capacity.
        EXPECT_EQ(qmoWin32GetEnvironmentVariable("VYR_S3A_W32", buf, len), len + 1); /* one short */
        EXPECT_EQ(buf[0], '#');
        EXPECT_EQ(qmoWin32GetEnvironmentVariable("VYR_S3A_W32", buf, 0), len + 1);
        EXPECT_EQ(buf[0], '#');
        EXPECT_EQ(qmoWin32GetEnvironmentVariable("VYR_S3A_W32", buf, len + 1), len); /* exact */
        EXPECT_STREQ(buf, value);
    }
    SetLastError(0);
    EXPECT_EQ(qmoWin32GetEnvironmentVariable("VYR_S3A_UNSET", nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ENVVAR_NOT_FOUND);
    // A lone lead byte is not valid UTF-8, so the lookup fails on the name itself and reports a
    // different error from that for an unset variable.
    EXPECT_EQ(qmoWin32GetEnvironmentVariable("bad\xC3", nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
    unsetenv("VYR_S3A_W32");
}

TEST_F(Win32Wrappers, TruncationCutsAtACharacterBoundary)
{
    /* "a" é 日 😀 : bytes 1, 2, 3, 4. */
    const char *text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
    // The size counts the NUL. Size 6 leaves 5 bytes: "a" and the two-byte character use 3 and the
    // next needs 3 more, so the text stops at 3 bytes. Size 11 is the first to hold all 10 bytes.
    const struct {
        DWORD size;
        const char *kept;
    } cases[] = {
        {1, ""},
        {2, "a"},
        {3, "a"},
        {4, "a\xC3\xA9"},
        {6, "a\xC3\xA9"},
        {7, "a\xC3\xA9\xE6\x97\xA5"},
        {10, "a\xC3\xA9\xE6\x97\xA5"},
        {11, text},
        {20, text},
    };
    for (auto &c : cases) {
        char buf[32];
        memset(buf, '#', sizeof buf);
        // The default text comes back, cut to fit, and the last error is set all the same; the
        // result counts the bytes copied without the NUL.
        DWORD n = qmoWin32GetProfileString("s", "k", text, buf, c.size);
        EXPECT_STREQ(buf, c.kept) << c.size;
        EXPECT_EQ(n, (DWORD)strlen(c.kept));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_CALL_NOT_IMPLEMENTED);
    }
}

TEST_F(Win32Wrappers, TellingMembersInUnicodeMode)
{
    LPSTR line = qmoWin32GetCommandLine();
    EXPECT_EQ(qmoWin32GetCommandLine(), line);
    EXPECT_STREQ(line, GetCommandLineA());

    char buf[16] = "untouched";
    EXPECT_EQ(qmoWin32FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buf, sizeof buf, nullptr), 0u);
    EXPECT_STREQ(buf, "untouched");

    ASSERT_EQ(setenv("VYR_S3A_BLOCK", "\xC3\xA9t\xC3\xA9", 1), 0);
    LPSTR block = qmoWin32GetEnvironmentStrings();
    ASSERT_NE(block, nullptr);
    bool found = false;
    // The block is a run of NUL-ended strings closed by an empty one, so stepping strlen + 1 lands
    // on the next entry or on the end.
    for (const char *p = block; *p; p += strlen(p) + 1)
        found |= strcmp(p, "VYR_S3A_BLOCK=\xC3\xA9t\xC3\xA9") == 0;
    EXPECT_TRUE(found);
    EXPECT_TRUE(qmoWin32FreeEnvironmentStrings(block));
    unsetenv("VYR_S3A_BLOCK");

    OSVERSIONINFOEXA ex = {};
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(qmoWin32GetVersionEx(&ex));
    EXPECT_EQ(ex.dwMajorVersion, 10u);
    EXPECT_EQ(ex.dwMinorVersion, 0u);
    EXPECT_EQ(ex.dwPlatformId, 2u);
    EXPECT_STREQ(ex.szCSDVersion, "");
    OSVERSIONINFOA bad = {};
    // dwOSVersionInfoSize tells the call which structure it was given; 12 is the size of neither,
    // so the call is refused.
    bad.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(qmoWin32GetVersionEx(&bad));

    char fs[3];
    ASSERT_TRUE(qmoWin32GetVolumeInformation("/", nullptr, 0, nullptr, nullptr, nullptr, fs, sizeof fs));
    EXPECT_EQ(strlen(fs), 2u); /* cut to the caller's size */

    char drives[4] = "xyz";
    // There are no drives to list, yet the buffer is written: its first byte becomes NUL.
    EXPECT_EQ(qmoWin32GetLogicalDriveStrings(sizeof drives, drives), 0u);
    EXPECT_EQ(drives[0], '\0');

    char user[256];
    // size goes in as the capacity and comes back as the length without the NUL; in legacy mode
    // the NUL is counted as well.
    DWORD size = sizeof user;
    ASSERT_TRUE(qmoWin32GetUserName(user, &size));
    EXPECT_EQ(size, (DWORD)strlen(user)); /* the copied length */

    char exe[4096];
    DWORD n = qmoWin32GetModuleFileName(nullptr, exe, sizeof exe);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(qmoWin32GetModuleFileName(nullptr, exe, n), n + 1); /* one short: the size needed */
}

TEST_F(Win32Wrappers, NamedObjectsConvertTheirNames)
{
    HANDLE ev = qmoWin32CreateEvent(nullptr, TRUE, FALSE, "ev-\xC3\xA9");
    ASSERT_NE(ev, nullptr);
    HANDLE again = qmoWin32OpenEvent(0, FALSE, "ev-\xC3\xA9");
    ASSERT_NE(again, nullptr);
    // Signalling through the second handle satisfies a wait on the first, so both calls reached
    // the same event. The zero timeout makes the wait a poll.
    SetEvent(again);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    HANDLE unnamed = qmoWin32CreateMutex(nullptr, FALSE, nullptr);
    EXPECT_NE(unnamed, nullptr);
    EXPECT_EQ(qmoWin32CreateSemaphore(nullptr, 0, 1, "bad\xC3"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_NAME);
    CloseHandle(ev);
    CloseHandle(again);
    CloseHandle(unnamed);
}

TEST_F(Win32Wrappers, LegacyModePassesToTheAEntries)
{
    qmoRtlCoreSetUnicodeDisabled(true);
    char buf[256];
    EXPECT_EQ(qmoWin32FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buf, sizeof buf, nullptr),
              FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buf, sizeof buf, nullptr));
    EXPECT_STREQ(buf, "The system cannot find the file specified.\r\n");
    EXPECT_EQ(qmoWin32GetCommandLine(), GetCommandLineA());
    char user[256];
    DWORD size = sizeof user;
    ASSERT_TRUE(qmoWin32GetUserName(user, &size));
    EXPECT_EQ(size, (DWORD)strlen(user) + 1); /* the A entry counts the NUL */
    LPSTR block = qmoWin32GetEnvironmentStrings();
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(qmoWin32FreeEnvironmentStrings(block)); /* back through the A entry */
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    EXPECT_TRUE(qmoWin32GetVersionEx(&v));
    EXPECT_EQ(v.dwMajorVersion, 10u);
}

TEST_F(Win32Wrappers, MembersWithoutALinuxMeaningFailAtOnce)
{
    for (int unicodeOff = 0; unicodeOff < 2; unicodeOff++) {
        qmoRtlCoreSetUnicodeDisabled(unicodeOff != 0);
        // With the error cleared first, the code read afterwards must have been set by this call
        // and not left by an earlier one.
        SetLastError(0);
        EXPECT_EQ(qmoWin32CreateWindowEx(0, "c", "w", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_CALL_NOT_IMPLEMENTED);
        SetLastError(0);
        EXPECT_EQ(qmoWin32MessageBox(nullptr, "t", "c", 0), 0);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_CALL_NOT_IMPLEMENTED);
        EXPECT_FALSE(qmoWin32StartService(nullptr, 0, nullptr));
        EXPECT_EQ(qmoWin32OpenSCManager(nullptr, nullptr, 0), nullptr);
        EXPECT_EQ(qmoWin32EnumProps(nullptr, nullptr), -1);
        // The caller's default of 17 is returned along with the error, so the return value alone
        // doesn't show the failure.
        EXPECT_EQ(qmoWin32GetProfileInt("s", "k", 17), 17u);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_CALL_NOT_IMPLEMENTED);
    }
}
