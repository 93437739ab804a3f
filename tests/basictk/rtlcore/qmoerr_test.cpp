/*
 * Checks the names of status codes and the mapping of system error numbers to statuses. Name
 * lookups answer E_UNKNOWN until qmoErrBuildNameIndex has run, so the unbuilt state is checked in
 * a process of its own and the other name tests build the index first. Win32 numbers go straight
 * into qmoErrMapSystemCode, while errno values take the longer path: platSetLastErrorFromErrno
 * stores the error and qmoErrMapLastSystemCode reads it back as a status.
 */
#include "basictk/rtlcore/qmoerr.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/platerror.h"
#include "tests/support/vyrtestdir.h"

namespace {

TEST(StatusNamesDeathTest, EveryCodeIsUnknownBeforeTheIndexIsBuilt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); /* a fresh process, index not built */
    // The child process folds its comparisons into ok and reports them as its exit code, because a
    // failed expectation inside the child would not be counted by the parent. Code 35 is asked on
    // both sides of the build and must change from E_UNKNOWN to E_INVALID_ARG.
    EXPECT_EXIT(
        {
            bool ok =
                strcmp(qmoErrGetDisplayName(0), "E_UNKNOWN") == 0 && strcmp(qmoErrGetDisplayName(35), "E_UNKNOWN") == 0;
            qmoErrBuildNameIndex();
            ok = ok && strcmp(qmoErrGetDisplayName(35), "E_INVALID_ARG") == 0;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StatusNames, DisplayNames)
{
    ASSERT_TRUE(qmoErrBuildNameIndex());
    struct Case {
        int code;
        const char *name;
    } cases[] = {
        {0, "E_OK"},
        {1, "E_ERROR"},
        {35, "E_INVALID_ARG"},
        {112, "E_NO_MEMORY"},
        {273, "E_FILE_NOT_FOUND"},
        {465, "E_COULD_NOT_REGISTER"},
        {3, "E_UNKNOWN"},
        {48, "E_UNKNOWN"},
        {170, "E_UNKNOWN"},
        {466, "E_UNKNOWN"},
        {-1, "E_UNKNOWN"},
        {INT32_MIN, "E_UNKNOWN"},
    };
    // Codes that fall between named ones, such as 3 and 48, must not pick up a neighbour's name,
    // and negative codes must not index anything.
    for (const Case &c : cases)
        EXPECT_STREQ(qmoErrGetDisplayName(c.code), c.name) << c.code;
    EXPECT_TRUE(qmoErrBuildNameIndex()) << "a second build keeps the index";
    EXPECT_STREQ(qmoErrGetDisplayName(465), "E_COULD_NOT_REGISTER");
}

TEST(StatusNames, TableIsSortedAndEveryRowIsReachable)
{
    ASSERT_TRUE(qmoErrBuildNameIndex());
    ASSERT_EQ(qmoErrCodeCount, 147);
    EXPECT_EQ(qmoErrCodeTable[qmoErrCodeCount - 1].code, qmoErrMaxCode);
    int named = 0;
    for (int i = 0; i < qmoErrCodeCount; i++) {
        if (i > 0) {
            // Strictly less, so a duplicate code fails as well as a wrong order.
            EXPECT_LT(qmoErrCodeTable[i - 1].code, qmoErrCodeTable[i].code);
        }
        EXPECT_STREQ(qmoErrGetDisplayName(qmoErrCodeTable[i].code), qmoErrCodeTable[i].name);
    }
    // Counts from the other side: the rows above already account for 147 names, so the same total
    // here means no number outside the table has a name.
    for (int n = 0; n <= qmoErrMaxCode; n++)
        named += strcmp(qmoErrGetDisplayName(n), "E_UNKNOWN") != 0;
    EXPECT_EQ(named, 147);
}

TEST(StatusMapping, Win32ErrorNumbers)
{
    // Several numbers may share a status, as 3 and 64 do. 0 maps to E_ERROR, not to success, and
    // 0xFFFFFFFF has its own status while 0xFFFFFFFE falls back to E_ERROR.
    struct Case {
        uint32_t win32;
        QmoErrorT status;
    } cases[] = {
        {0, E_ERROR},
        {2, E_FILE_NOT_FOUND},
        {3, E_PATH_NOT_FOUND},
        {64, E_PATH_NOT_FOUND},
        {5, E_ACCESS_DENIED},
        {6, E_INVALID_HANDLE},
        {278, E_INVALID_HANDLE},
        {14, E_NO_MEMORY},
        {216, E_INVALID_MODULE_TYPE},
        {31, E_IO_FAILURE},
        {132, E_SEEK_ERROR},
        {38, E_EOF},
        {112, E_DISK_FULL},
        {231, E_RESOURCE_IS_BUSY},
        {267, E_INVALID_PATH},
        {183, E_ALREADY_EXISTS},
        {186, E_INVALID_ARG},
        {122, E_BUFFER_OVERFLOW},
        {120, E_NOT_IMPLEMENTED},
        {258, E_TIMEDOUT},
        {126, E_MODULE_NOT_FOUND},
        {127, E_DLL_FUNC_LOOKUP_FAILED},
        {164, E_TOO_MANY_THREADS},
        {202, E_EXEC_FAILED},
        {197, E_ERROR},
        {214, E_TOO_MANY_MODULES},
        {282, E_FILE_SYSTEM_ERROR},
        {288, E_NOT_OWNER},
        {534, E_OVERFLOW},
        {1006, E_INVALID_FILE},
        {1816, E_QUOTA_EXHOSTED},
        {0xFFFFFFFFu, E_FILE_TOO_BIG},
        {1000, E_ERROR},
        {0xFFFFFFFEu, E_ERROR},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qmoErrMapSystemCode(c.win32), c.status) << c.win32;
}

TEST(StatusMapping, LinuxFailuresReachTheirStatusThroughTheLastError)
{
    VyrTestDir dir;
    int fd = open((dir / "missing").c_str(), O_RDONLY);
    ASSERT_EQ(fd, -1);
    // errno has to be handed on before another library call can replace it.
    platSetLastErrorFromErrno(errno);
    EXPECT_EQ(qmoErrMapLastSystemCode(), E_FILE_NOT_FOUND);

    struct Case {
        int err;
        QmoErrorT status;
    } cases[] = {
        {EACCES, E_ACCESS_DENIED},   {ENOSPC, E_DISK_FULL},       {EEXIST, E_ALREADY_EXISTS},
        {EBADF, E_INVALID_HANDLE},   {ENOMEM, E_NO_MEMORY},       {ETIMEDOUT, E_TIMEDOUT},
        {EINVAL, E_INVALID_ARG},     {EBUSY, E_RESOURCE_IS_BUSY}, {EROFS, E_READ_ONLY_LOCATION},
        {EIO, E_IO_FAILURE},         {ESPIPE, E_SEEK_ERROR},      {EDQUOT, E_QUOTA_EXHOSTED},
        {ENOSYS, E_NOT_IMPLEMENTED}, {EOPNOTSUPP, E_UNSUPPORTED}, {ENOEXEC, E_INVALID_MODULE_TYPE},
        {ENOLINK, E_ERROR},
    };
    for (const Case &c : cases) {
        platSetLastErrorFromErrno(c.err);
        EXPECT_EQ(qmoErrMapLastSystemCode(), c.status) << strerror(c.err);
    }
}

} // namespace
