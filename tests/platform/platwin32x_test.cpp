/*
** Standard handles, handle reads and writes, pipes, system messages,
** modules, the version, drive lists, and processes opened by id.
*/
#include "platform/platwin32x.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platerror.h"
#include "platform/platfile.h"
#include "platform/platsync.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

TEST(PlatWin32x, StandardHandlesDoNotOwnTheirDescriptors)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), err);
    EXPECT_EQ(platHandleDescriptor(err), 2);
    EXPECT_EQ(GetStdHandle(12345), INVALID_HANDLE_VALUE);
    // Closing gives up the handle but not descriptor 2, so a later GetStdHandle can still answer
    // with a handle on it. That handle is not compared with the first, as its value may differ.
    EXPECT_TRUE(CloseHandle(err));
    EXPECT_NE(fcntl(2, F_GETFD), -1); /* the descriptor stays */
    HANDLE again = GetStdHandle(STD_ERROR_HANDLE);
    EXPECT_EQ(platHandleDescriptor(again), 2);
}

TEST(PlatWin32x, ReadWriteAndPeek)
{
    VyrTestDir dir;
    HANDLE f = CreateFileA((dir / "f").c_str(), 0xC0000000u, 0, nullptr, 2 /* CREATE_ALWAYS */, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(f, "abc", 3, &n, nullptr));
    EXPECT_EQ(n, 3u);
    CloseHandle(f);
    EXPECT_EQ(VyrTestDir::read(dir / "f"), "abc");
    // The handle is closed by now, so its old value must be refused rather than reach a
    // descriptor.
    EXPECT_FALSE(WriteFile(f, "abc", 3, &n, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);

    // In this style the child runs the test again from its start, so the file checks above are
    // repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child puts a pipe with 5 bytes on descriptor 0 and reads it through the standard input
    // handle. The write end must be closed first, or the second read would wait for more data
    // instead of meeting the end. The peek passes no buffer and must consume nothing, as the read
    // after it still expects all 5 bytes. Exit codes 10 to 13 tell which step failed: setup, peek,
    // data or end.
    EXPECT_EXIT(
        {
            int p[2];
            if (pipe(p) != 0 || dup2(p[0], 0) < 0 || write(p[1], "hello", 5) != 5)
                _exit(10);
            close(p[1]);
            HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
            DWORD avail = 0;
            DWORD got = 0;
            if (!PeekNamedPipe(in, nullptr, 0, nullptr, &avail, nullptr) || avail != 5)
                _exit(11);
            char buf[8];
            if (!ReadFile(in, buf, sizeof buf, &got, nullptr) || got != 5 || memcmp(buf, "hello", 5) != 0)
                _exit(12);
            if (!ReadFile(in, buf, sizeof buf, &got, nullptr) || got != 0) /* the end: TRUE, 0 bytes */
                _exit(13);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PlatWin32x, MessagesVersionModulesAndDrives)
{
    char buf[128];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buf, sizeof buf, nullptr),
              strlen("Access is denied.\r\n"));
    EXPECT_STREQ(buf, "Access is denied.\r\n");
    // The message needs 19 characters and a terminator. With room for 5 the call answers 0 instead
    // of a cut text, unlike GetModuleFileNameA below.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buf, 5, nullptr), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xFFFF, 0, buf, sizeof buf, nullptr), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MR_MID_NOT_FOUND);

    OSVERSIONINFOW w = {};
    w.dwOSVersionInfoSize = sizeof w;
    ASSERT_TRUE(GetVersionExW(&w));
    EXPECT_EQ(w.dwMajorVersion, 10u);
    EXPECT_EQ(w.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_NT);

    char exe[4096];
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    ASSERT_GT(n, 0u);
    // The path names this process by id because /proc/self would be readlink's own entry.
    EXPECT_EQ(std::string(exe, n), testCommandOutput("readlink /proc/" + std::to_string(getpid()) + "/exe"));
    // With room for 4, three characters and the terminator are stored, yet the answer is the
    // buffer size, 4, not the length.
    EXPECT_EQ(GetModuleFileNameA(nullptr, exe, 4), 4u); /* cut, as Windows cuts */
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(strlen(exe), 3u);
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleA("libnot-loaded-anywhere.so"), nullptr);

    // Filled beforehand, so the empty string below must have been written by the call.
    char16_t drives[4] = u"xyz";
    EXPECT_EQ(GetLogicalDriveStringsW(4, drives), 0u);
    EXPECT_EQ(drives[0], u'\0');
    EXPECT_EQ(GetLongPathNameA("/definitely/not/here", buf, sizeof buf), 0u);
    EXPECT_EQ(GetShortPathNameA("/", buf, sizeof buf), 1u);
    EXPECT_STREQ(buf, "/");
    EXPECT_TRUE(GetDiskFreeSpaceExA("/", nullptr, nullptr, nullptr));
    EXPECT_STREQ(GetCommandLineA(), GetCommandLineA());
}

TEST(PlatWin32x, OpenProcessOfAStrangerAndTerminate)
{
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0), nullptr);
    HANDLE parent = OpenProcess(PROCESS_ALL_ACCESS, FALSE, (DWORD)getppid());
    ASSERT_NE(parent, nullptr);
    // A zero timeout only polls: the parent is still running, so the wait times out at once.
    EXPECT_EQ(WaitForSingleObject(parent, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(parent, &code));
    EXPECT_EQ(code, (DWORD)STILL_ACTIVE);
    CloseHandle(parent);

    // Forked directly, so the handle below can come only from the process id. The child sleeps in
    // pause until it is terminated.
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, (DWORD)child);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(TerminateProcess(h, 9));
    // The wait comes before the exit code is read, since until the child has ended the code could
    // still be STILL_ACTIVE. The 9 expected afterwards is the value given to TerminateProcess.
    EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, 9u);
    EXPECT_FALSE(TerminateProcess(h, 1)); /* already ended */
    CloseHandle(h);
}
