/*
 * Checks the two pieces of error state and the translation from errno. The last error belongs to a
 * thread, while the error mode is shared by the process, so both are tested by looking at them
 * from a second thread. Each thread is joined before the first one looks again, which fixes the
 * order of the calls.
 */
#include "platform/platerror.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>

#include "tests/support/vyrtestdir.h"

namespace {

TEST(LastError, IsPerThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    std::thread t([] {
        // A new thread starts with no error, whatever its creator had set.
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        SetLastError(ERROR_BUSY);
    });
    t.join();
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(LastError, ErrnoMapsToTheWin32NumberAWindowsCallerWouldSee)
{
    struct Case {
        int err;
        DWORD win32;
    } cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EEXIST, ERROR_ALREADY_EXISTS},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ENOSPC, ERROR_DISK_FULL},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EROFS, ERROR_WRITE_PROTECT},
        {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
        {ENOLINK, ERROR_FUNCTION_FAILED},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platWin32ErrorFromErrno(c.err), c.win32) << "errno " << c.err;
}

TEST(LastError, FailedOpenOfAMissingFileLeavesFileNotFound)
{
    VyrTestDir dir;
    // Here even the directory is missing, but errno is still ENOENT, which cannot tell that from a
    // missing file.
    int fd = open((dir / "missing/file").c_str(), O_RDONLY);
    ASSERT_EQ(fd, -1);
    EXPECT_EQ(platSetLastErrorFromErrno(errno), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(ErrorMode, IsProcessWideAndAnswersThePreviousMode)
{
    UINT before = SetErrorMode(SEM_FAILCRITICALERRORS);
    std::thread t([] { EXPECT_EQ(SetErrorMode(SEM_NOOPENFILEERRORBOX), (UINT)SEM_FAILCRITICALERRORS); });
    t.join();
    // This both reads the mode the thread left and restores the original one.
    EXPECT_EQ(SetErrorMode(before), (UINT)SEM_NOOPENFILEERRORBOX);
}

} // namespace
