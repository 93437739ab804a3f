/*
 * Exercises the Windows-style find calls on a POSIX file system, using scratch directories filled
 * by each test. A search starts with FindFirstFile, which already returns one entry, goes on with
 * FindNextFile until it fails with ERROR_NO_MORE_FILES, and ends with FindClose. Errors are read
 * through GetLastError right after the failing call, before another call can replace them. Most
 * tests use the byte-string form; the last one covers UTF-16.
 */
#include "platform/platfindw32.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>

#include "platform/platerror.h"
#include "platform/platutf.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Returns the matching names, or an empty set if the search cannot start. It also checks on each
// completed listing that the end is reported as such and that the handle closes.
std::set<std::string> listA(const std::string &pattern)
{
    std::set<std::string> names;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pattern.c_str(), &d);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.insert(d.cFileName);
    while (FindNextFileA(h, &d));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
}

TEST(Win32Find, ListsMatchesWithEitherSeparatorAndReportsTheEnd)
{
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "a.txt", "12345"));
    ASSERT_TRUE(VyrTestDir::write(dir / "b.txt", ""));
    ASSERT_TRUE(VyrTestDir::write(dir / "c.dat", ""));
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);

    EXPECT_EQ(listA(dir / "*.txt"), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(listA(dir.path() + "\\*.dat"), (std::set<std::string>{"c.dat"}));
    // Six is the three files, sub, and the two dot entries.
    EXPECT_EQ(listA(dir / "*").size(), 6u) << ". and .. take part, as on Windows";

    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((dir / "a.txt").c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(d.nFileSizeLow, 5u);
    EXPECT_EQ(d.nFileSizeHigh, 0u);
    EXPECT_EQ(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(d.ftLastWriteTime.dwHighDateTime, 0u);
    FindClose(h);
    h = FindFirstFileA((dir / "sub").c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(h);
}

TEST(Win32Find, AttributesAgreeWithGetFileAttributes)
{
    VyrTestDir dir;
    struct Case {
        const char *name;
        // 0464 is the telling mode: the owner cannot write but the group can. The test fixes no
        // attribute value for it, only that both calls give the same answer.
        mode_t mode;
    } cases[] = {{"rw", 0644}, {"ro", 0444}, {"grouponly", 0464}, {"none", 0000}};
    for (const Case &c : cases) {
        ASSERT_TRUE(VyrTestDir::write(dir / c.name, "x"));
        ASSERT_EQ(chmod((dir / c.name).c_str(), c.mode), 0);
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA((dir / c.name).c_str(), &d);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // The entry was copied into d, so it stays readable after the handle is closed.
        FindClose(h);
        EXPECT_EQ(d.dwFileAttributes, GetFileAttributesA((dir / c.name).c_str())) << c.name;
    }
    // 0555 has no write bit, which on a file would be the read-only case.
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0555), 0);
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((dir / "d").c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_EQ(d.dwFileAttributes, GetFileAttributesA((dir / "d").c_str())) << "directories are never read-only";
}

TEST(Win32Find, FailuresCarryTheWindowsErrors)
{
    VyrTestDir dir;
    WIN32_FIND_DATAA d;
    EXPECT_EQ(FindFirstFileA((dir / "*.none").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A missing directory part gives the path error, while a missing last component, as in the
    // next search, gives the file error. A plain file used as a directory counts as a missing
    // path.
    EXPECT_EQ(FindFirstFileA((dir / "missing/*").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(FindFirstFileA((dir / "missing").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(VyrTestDir::write(dir / "f", ""));
    EXPECT_EQ(FindFirstFileA((dir / "f/*").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A made-up value that no search returned; it must be refused with an error.
    EXPECT_FALSE(FindNextFileA((HANDLE)(intptr_t)0x12340, &d));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

TEST(Win32Find, WideFormReturnsNonAsciiNamesAsUtf16)
{
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "Grüße.txt", "x"));
    std::u16string pattern;
    // The wide call takes UTF-16, so the UTF-8 path is converted first, with its length passed in
    // bytes.
    ASSERT_TRUE(platUtf8ToUtf16((dir / "*.txt").data(), (dir / "*.txt").size(), pattern));
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(pattern.c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(d.cFileName), u"Grüße.txt");
    // The directory holds one file, so the second step must already report the end.
    EXPECT_FALSE(FindNextFileW(h, &d));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
}

} // namespace
