/*
 * Checks what the Windows drive and volume calls answer on Linux: no drive letters exist, and a
 * path's drive type depends on whether it is an existing directory and on the file system holding
 * it. Volume details are compared with pathconf and findmnt as independent references. Checks that
 * need a certain mount or tool are skipped where it is absent.
 */
#include "platform/platvol.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/platerror.h"
#include "platform/platutf.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

std::string utf8(const std::u16string &w)
{
    std::string s;
    platUtf16ToUtf8(w.data(), w.size(), s);
    return s;
}

/* The file-system types util-linux reports for the mount holding path. */
std::string findmntTypes(const char *path)
{
    // The path stands between single quotes in a shell command, so it must contain none itself.
    return testCommandOutput(std::string("findmnt -n -o FSTYPE --target '") + path + "' 2>/dev/null");
}

TEST(Volumes, NoDriveLettersOnLinux)
{
    // A nonzero error is planted first, so the ERROR_SUCCESS below shows that GetLogicalDrives
    // cleared it.
    SetLastError(1234);
    EXPECT_EQ(GetLogicalDrives(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(GetDriveTypeA("C:\\"), (UINT)DRIVE_NO_ROOT_DIR);
    VyrTestDir dir;
    std::u16string missing;
    ASSERT_TRUE(platUtf8ToUtf16(dir.path().data(), dir.path().size(), missing));
    EXPECT_EQ(GetDriveTypeW((missing + u"/missing/dir").c_str()), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("/etc/passwd"), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("/"), (UINT)DRIVE_FIXED);
    EXPECT_NE(GetDriveTypeA(nullptr), (UINT)DRIVE_NO_ROOT_DIR) << "the current directory's file system";
    struct statfs fs;
    if (statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994) {
        EXPECT_EQ(GetDriveTypeA("/dev/shm"), (UINT)DRIVE_RAMDISK);
    }
    EXPECT_FALSE(GetVolumeInformationW(u"C:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(SetVolumeLabelA("/", "LABEL"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(SetVolumeLabelW(nullptr, u"LABEL"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(Volumes, VolumeInformationDescribesTheFileSystem)
{
    for (const char *path : {"/", "/dev/shm", "/proc"}) {
        if (access(path, F_OK) != 0)
            continue;
        std::u16string wpath;
        platUtf8ToUtf16(path, strlen(path), wpath);
        // The label starts as x, so finding it empty afterwards shows that the call wrote the
        // terminator.
        WCHAR label[8] = {u'x'}, type[64];
        DWORD serial = 0, maxLen = 0, flags = 0;
        ASSERT_TRUE(GetVolumeInformationW(wpath.c_str(), label, 8, &serial, &maxLen, &flags, type, 64)) << path;
        EXPECT_EQ(label[0], u'\0') << "Linux paths carry no volume label";
        EXPECT_EQ(maxLen, (DWORD)pathconf(path, _PC_NAME_MAX)) << path;
        EXPECT_TRUE(flags & FILE_CASE_SENSITIVE_SEARCH);
        std::string types = findmntTypes(path);
        if (!types.empty()) {
            // A substring search, because findmnt may print several types, one per line.
            EXPECT_NE(types.find(utf8(type)), std::string::npos) << path << ": " << types << " vs " << utf8(type);
        }
    }
    // Two units hold one character and the terminator, too few for the type name. The other
    // outputs are null, so only this buffer can cause the error.
    WCHAR tiny[2];
    EXPECT_FALSE(GetVolumeInformationW(u"/", nullptr, 0, nullptr, nullptr, nullptr, tiny, 2));
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
    EXPECT_FALSE(GetVolumeInformationW(u"/etc/passwd", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

} // namespace
