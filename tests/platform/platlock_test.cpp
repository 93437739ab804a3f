/*
 * Exercises byte-range locks between two handles of one process and against a separate Python
 * process. The fixture opens one file twice for each test, and the tests take and release ranges
 * through those handles, checking both the result and the last error. The cases cover exclusive
 * and shared locks, release by exact range, release on close, and ranges at the limits of 64-bit
 * offsets.
 */
#include "platform/platlock.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "platform/platerror.h"
#include "platform/platfile.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

class ByteRangeLocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir / "locked";
        for (HANDLE &h : handles) {
            // Both handles allow shared reading and writing, so the second open succeeds and
            // conflicts can come only from the range locks.
            h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
        }
    }
    void TearDown() override
    {
        for (HANDLE h : handles)
            CloseHandle(h);
    }
    // Without LOCKFILE_EXCLUSIVE_LOCK in flags the lock is shared, and without
    // LOCKFILE_FAIL_IMMEDIATELY the call may wait for a conflicting holder.
    static BOOL lockEx(HANDLE h, DWORD flags, DWORD offset, DWORD length)
    {
        OVERLAPPED o = {};
        o.Offset = offset;
        return LockFileEx(h, flags, 0, length, 0, &o);
    }
    /* A Python process's answer for each range given as "offset:length":
    ** "taken" or "free" for an exclusive lock without waiting. */
    std::string pythonTries(const std::string &ranges)
    {
        // Python's lockf takes the length before the offset, hence n,o. Each range that could be
        // locked is unlocked at once, so the probe leaves nothing held.
        return testCommandOutput(
            "python3 -c 'import fcntl,os,sys\nfd=os.open(sys.argv[1],os.O_RDWR)\n"
            "for r in sys.argv[2:]:\n o,n=map(int,r.split(\":\"))\n try:\n"
            "  fcntl.lockf(fd,fcntl.LOCK_EX|fcntl.LOCK_NB,n,o)\n  fcntl.lockf(fd,fcntl.LOCK_UN,n,o)\n"
            "  print(\"free\")\n except OSError:\n  print(\"taken\")' '" +
            path + "' " + ranges);
    }

    VyrTestDir dir;
    std::string path;
    HANDLE handles[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
};

TEST_F(ByteRangeLocks, TwoHandlesOfOneProcessExcludeEachOther)
{
    HANDLE a = handles[0], b = handles[1];
    // The steps run in order and build on each other: b can take 0 to 3 near the end only because
    // a released that range two steps before.
    struct Step {
        HANDLE h;
        char op; /* L LockFile, S shared try, U UnlockFile */
        DWORD offset, length;
        BOOL ok;
        DWORD error;
    } steps[] = {
        {a, 'L', 0, 4, TRUE, 0},
        {b, 'L', 0, 4, FALSE, ERROR_LOCK_VIOLATION},
        {b, 'L', 3, 1, FALSE, ERROR_LOCK_VIOLATION},
        {b, 'S', 2, 1, FALSE, ERROR_LOCK_VIOLATION},
        {b, 'L', 4, 4, TRUE, 0},                     /* beyond the end of the empty file */
        {a, 'L', 0, 4, FALSE, ERROR_LOCK_VIOLATION}, /* again on its own handle: never a wait */
        {a, 'U', 0, 2, FALSE, ERROR_NOT_LOCKED},     /* only the range as it was taken */
        {b, 'U', 0, 4, FALSE, ERROR_NOT_LOCKED},     /* not b's */
        {a, 'U', 0, 4, TRUE, 0},
        {a, 'U', 0, 4, FALSE, ERROR_NOT_LOCKED},
        {b, 'L', 0, 4, TRUE, 0},
        {a, 'L', 0, 0, TRUE, 0}, /* zero bytes exclude nothing */
        {a, 'U', 0, 0, TRUE, 0},
    };
    int n = 0;
    for (const Step &s : steps) {
        // Cleared so that a failing step is judged by the error it sets itself, not by one left
        // from an earlier step.
        SetLastError(0);
        BOOL ok = s.op == 'L'   ? LockFile(s.h, s.offset, 0, s.length, 0)
                  : s.op == 'S' ? lockEx(s.h, LOCKFILE_FAIL_IMMEDIATELY, s.offset, s.length)
                                : UnlockFile(s.h, s.offset, 0, s.length, 0);
        EXPECT_EQ(ok, s.ok) << "step " << n;
        if (!s.ok) {
            EXPECT_EQ(GetLastError(), s.error) << "step " << n;
        }
        n++;
    }
}

TEST_F(ByteRangeLocks, SharedRangesOverlapAndUnlockOnlyTheirOwnBytes)
{
    HANDLE a = handles[0], b = handles[1];
    ASSERT_TRUE(lockEx(a, LOCKFILE_FAIL_IMMEDIATELY, 0, 10));
    ASSERT_TRUE(lockEx(a, LOCKFILE_FAIL_IMMEDIATELY, 5, 10));
    ASSERT_TRUE(lockEx(b, LOCKFILE_FAIL_IMMEDIATELY, 0, 20)); /* shared with a shared holder */
    // Byte 12 lies in a's own shared range 5 to 14 and in b's 0 to 19, so an exclusive lock on it
    // is refused.
    EXPECT_FALSE(lockEx(a, LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK, 12, 1));
    ASSERT_TRUE(UnlockFile(b, 0, 0, 20, 0));
    // Releasing 0 to 9 must not free bytes 5 to 9, which a's second range still covers.
    ASSERT_TRUE(UnlockFile(a, 0, 0, 10, 0));
    /* Bytes 5..14 are still a's, 0..4 are free again. */
    EXPECT_FALSE(LockFile(b, 7, 0, 1, 0));
    EXPECT_TRUE(LockFile(b, 0, 0, 5, 0));
}

TEST_F(ByteRangeLocks, AnotherProcessSeesTheLockAndItsRelease)
{
    HANDLE a = handles[0];
    ASSERT_TRUE(lockEx(a, LOCKFILE_EXCLUSIVE_LOCK, 0, 4));
    ASSERT_TRUE(lockEx(a, 0, 8, 2)); /* shared: another writer is refused too */
    // Byte 3 is the last of the exclusive range 0 to 3, bytes 4 to 7 are the gap, and byte 9 is in
    // the shared range 8 to 9.
    EXPECT_EQ(pythonTries("0:4 3:1 4:4 9:1"), "taken\ntaken\nfree\ntaken");
    ASSERT_TRUE(UnlockFile(a, 0, 0, 4, 0));
    ASSERT_TRUE(LockFile(a, 4, 0, 1, 0));
    CloseHandle(a); /* drops what the handle still holds */
    // Keeps TearDown from closing the old handle value a second time.
    handles[0] = INVALID_HANDLE_VALUE;
    EXPECT_EQ(pythonTries("0:4 4:1 8:2"), "free\nfree\nfree");
}

TEST_F(ByteRangeLocks, BadArgumentsAndHandles)
{
    OVERLAPPED o = {};
    SetLastError(0);
    EXPECT_FALSE(LockFileEx(handles[0], LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // The third argument is reserved and has to be zero.
    EXPECT_FALSE(LockFileEx(handles[0], LOCKFILE_EXCLUSIVE_LOCK, 1, 1, 0, &o));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // This high half sets the top bit of the 64-bit offset, which would be negative as a signed
    // file offset.
    EXPECT_FALSE(LockFile(handles[0], 0, 0x80000000u, 1, 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(LockFile(INVALID_HANDLE_VALUE, 0, 0, 1, 0));
    EXPECT_FALSE(UnlockFileEx(nullptr, 0, 1, 0, &o));
    /* A range running past every offset still locks. */
    EXPECT_TRUE(LockFile(handles[0], 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu));
    // This byte sits at 0x7FFFFFFF00000000, close to the largest signed offset, and the lock from
    // 0 must still cover it.
    EXPECT_FALSE(LockFile(handles[1], 0, 0x7FFFFFFFu, 1, 0));
    EXPECT_TRUE(UnlockFile(handles[0], 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu));
}

} // namespace
