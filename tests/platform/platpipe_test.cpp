/*
** Anonymous pipes as waitable file handles, and waits over several handles
** that mix pipes, processes and events.
*/
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/platerror.h"
#include "platform/platfile.h"
#include "platform/platkobj.h"
#include "platform/platproc.h"
#include "platform/platwin32x.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never steps back, so the result is not negative. The cast drops the fraction:
// 49.9 ms reads as 49.
long msSince(Clock::time_point t0)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Owns both ends of a pipe. Closing an end also nulls its handle, so the destructor closes just
// what the test left open and a repeated close does nothing.
struct Pipe {
    HANDLE r = nullptr, w = nullptr;
    Pipe() { EXPECT_TRUE(CreatePipe(&r, &w, nullptr, 0)); }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        if (r)
            CloseHandle(r);
        r = nullptr;
    }
    void closeWrite()
    {
        if (w)
            CloseHandle(w);
        w = nullptr;
    }
    // Sends the text without its NUL, so "hello" makes 5 bytes. A failed ASSERT leaves put()
    // alone; the calling test is marked as failed but goes on.
    void put(const char *s)
    {
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(w, s, (DWORD)strlen(s), &n, nullptr));
        ASSERT_EQ(n, strlen(s));
    }
};

TEST(PlatPipe, BytesPassAndEndReadsAsZero)
{
    Pipe p;
    p.put("hello");
    DWORD avail = 0;
    // Without a buffer the peek just counts and takes nothing out, so ReadFile still finds the 5
    // bytes.
    ASSERT_TRUE(PeekNamedPipe(p.r, nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(avail, 5u);
    char buf[16];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(p.r, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "hello");
    p.closeWrite();
    // The pipe is drained and its write end closed: the read succeeds with 0 bytes, as in POSIX,
    // where Windows would fail with ERROR_BROKEN_PIPE.
    ASSERT_TRUE(ReadFile(p.r, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);
}

TEST(PlatPipe, BothEndsCloseOnExec)
{
    Pipe p;
    for (HANDLE h : {p.r, p.w}) {
        int fd = platFileDescriptor(h);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_FALSE(CreatePipe(nullptr, &p.w, nullptr, 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST(PlatPipe, ReadEndSignalledByDataOrEnd)
{
    Pipe p;
    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(WaitForSingleObject(p.r, 50), (DWORD)WAIT_TIMEOUT);
    // 45 in place of 50 leaves room for timer rounding and the fraction msSince drops.
    EXPECT_GE(msSince(t0), 45);
    EXPECT_EQ(WaitForSingleObject(p.r, 0), (DWORD)WAIT_TIMEOUT);
    p.put("x");
    EXPECT_EQ(WaitForSingleObject(p.r, 0), WAIT_OBJECT_0);
    char c;
    DWORD n;
    ASSERT_TRUE(ReadFile(p.r, &c, 1, &n, nullptr));
    // The byte is gone and the writer still open, so the handle is idle again: readiness follows
    // the pipe's state and is not latched.
    EXPECT_EQ(WaitForSingleObject(p.r, 0), (DWORD)WAIT_TIMEOUT);
    p.closeWrite();
    EXPECT_EQ(WaitForSingleObject(p.r, INFINITE), WAIT_OBJECT_0);
}

TEST(PlatPipe, WriteEndAndPlainFilesAreNotWaitable)
{
    Pipe p;
    EXPECT_EQ(WaitForSingleObject(p.w, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(GetStdHandle(STD_OUTPUT_HANDLE), 0), WAIT_FAILED);
}

TEST(PlatPipe, WriteAfterReaderClosedFailsWithoutSignal)
{
    Pipe p;
    p.closeRead();
    // Starts at 7, so the 0 expected below must come from the failed call.
    DWORD n = 7;
    EXPECT_FALSE(WriteFile(p.w, "abc", 3, &n, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BROKEN_PIPE);
    EXPECT_EQ(n, 0u);
    sigset_t pending;
    // An unblocked SIGPIPE would by default have ended the test process; a blocked one would show
    // up here as pending.
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(PlatPipe, WaitForAnyOverPipesEventsAndProcesses)
{
    Pipe a, b;
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(ev);
    HANDLE set[3] = {a.r, ev, b.r};
    EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 20), (DWORD)WAIT_TIMEOUT);
    b.put("1");
    EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 2);
    SetEvent(ev);
    // The event at index 1 and the unread byte at index 2 are both ready, and the lowest index
    // wins.
    EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 1);
    CloseHandle(ev);

    /* A child process ends while the wait sleeps on its descriptor. */
    PROCESS_INFORMATION pi;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    char line[] = "/bin/sleep 0.2";
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    HANDLE two[2] = {a.r, pi.hProcess};
    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, two, FALSE, 5000), WAIT_OBJECT_0 + 1);
    long took = msSince(t0);
    // The child started before t0, so slightly less than its 200 ms may remain. The bounds rule
    // out a wait that returns at once and one that sleeps on towards its limit of 5000 ms.
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 4000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

} // namespace
