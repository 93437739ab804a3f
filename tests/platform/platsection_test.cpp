/*
** Sections, views, hard links and file sizes: the Win32 answers a caller
** sees, and what lands in the file system.
*/
#include "platform/platsection.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platerror.h"
#include "platform/platfile.h"
#include "platform/platkobj.h"
#include "tests/support/vyrtestdir.h"

// Covers sections with no file behind them, shared by name between handles. The names show up
// under /dev/shm without their prefix, so the test can check the object itself with stat as well
// as the Win32 answers.
TEST(PlatSection, PagingSectionsByName)
{
    // The process id keeps test processes that run at the same time from sharing a section.
    const std::string name = "vyrplat-" + std::to_string(getpid());
    const std::string global = "Global\\" + name, shm = "/dev/shm/" + name;
    // Clears a section left by an earlier run with the same id. The result is ignored because
    // there is usually nothing to delete.
    platDeleteSection(global.c_str());
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, global.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // With no file there is no length to fall back on, so a maximum size of 0 is refused.
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, global.c_str()), nullptr);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "Global\\a/b"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_NAME);

    HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, global.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    struct stat st;
    ASSERT_EQ(stat(shm.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 5000, global.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    int64_t size = 0;
    EXPECT_TRUE(platSectionSize(second, &size));
    EXPECT_EQ(size, 100); /* the existing section, never resized */

    HANDLE ro = OpenFileMappingA(FILE_MAP_READ, FALSE, ("Local\\" + name).c_str());
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    char *w = static_cast<char *>(MapViewOfFile(first, FILE_MAP_WRITE, 0, 0, 0));
    char *r = static_cast<char *>(MapViewOfFile(ro, FILE_MAP_READ, 0, 0, 100));
    ASSERT_TRUE(w && r);
    strcpy(w + 50, "seen");
    EXPECT_STREQ(r + 50, "seen");
    EXPECT_EQ(MapViewOfFile(first, FILE_MAP_READ, 0, 0, 101), nullptr); /* beyond the section */
    // A flush accepts an address inside the view, with length 0 reaching to its end; the unmap
    // below insists on the exact start.
    EXPECT_TRUE(FlushViewOfFile(w + 60, 0));
    EXPECT_FALSE(UnmapViewOfFile(w + 1));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_ADDRESS);
    EXPECT_TRUE(UnmapViewOfFile(w));
    EXPECT_FALSE(UnmapViewOfFile(w));
    EXPECT_TRUE(UnmapViewOfFile(r));
    // Deletion takes away the name while three handles are still open; they stay valid and close
    // normally at the end.
    EXPECT_TRUE(platDeleteSection(global.c_str()));
    EXPECT_NE(stat(shm.c_str(), &st), 0);
    EXPECT_FALSE(platDeleteSection(global.c_str()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    for (HANDLE h : {first, second, ro})
        EXPECT_TRUE(CloseHandle(h));
}

TEST(PlatSection, FileSectionsLinksAndSizes)
{
    VyrTestDir dir;
    const std::string path = dir / "f", empty = dir / "e";
    ASSERT_TRUE(VyrTestDir::write(path, "abcdef"));
    ASSERT_TRUE(VyrTestDir::write(empty, ""));
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE e = CreateFileA(empty.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(f != INVALID_HANDLE_VALUE && e != INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(f, &size));
    EXPECT_EQ(size.QuadPart, 6);
    EXPECT_FALSE(GetFileSizeEx(nullptr, &size));

    // Size 0 means the file's own length, which is 0 here, and an empty section cannot exist.
    EXPECT_EQ(CreateFileMappingA(e, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_INVALID);
    // Two reasons to fail apply here, a read-only handle and an empty file; the access error is
    // the one reported.
    EXPECT_EQ(CreateFileMappingA(e, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    /* A writable section beyond the end grows the file, as on Windows. */
    HANDLE s = CreateFileMappingA(f, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(CloseHandle(f)); /* the section keeps the file */
    char *v = static_cast<char *>(MapViewOfFile(s, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v, 6), "abcdef");
    v[0] = 'A';
    // Writes through v reach the file, writes through a FILE_MAP_COPY view do not. The file
    // therefore reads "Abcdef" below, with the A from v and without the B from copy.
    char *copy = static_cast<char *>(MapViewOfFile(s, FILE_MAP_COPY, 0, 0, 16));
    ASSERT_NE(copy, nullptr);
    copy[1] = 'B'; /* private to this view */
    EXPECT_TRUE(FlushViewOfFile(v, 6));
    EXPECT_EQ(VyrTestDir::read(path).substr(0, 6), "Abcdef");
    // The file held 6 bytes before the section was created and has 4096 since.
    EXPECT_EQ(VyrTestDir::read(path).size(), 4096u);
    EXPECT_TRUE(UnmapViewOfFile(v) && UnmapViewOfFile(copy));
    EXPECT_TRUE(CloseHandle(s) && CloseHandle(e));

    /* Hard links: same file; an existing name is never replaced. */
    EXPECT_TRUE(CreateHardLinkA((dir / "link").c_str(), path.c_str(), nullptr));
    struct stat a, b;
    ASSERT_EQ(stat(path.c_str(), &a), 0);
    ASSERT_EQ(stat((dir / "link").c_str(), &b), 0);
    // Equal inode numbers show two names for one file, not a copy.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_FALSE(CreateHardLinkW(u"/nonexistent-vyr/x", u"/nonexistent-vyr/y", nullptr));
    // The new name is the first argument, so this asks for a link on top of the existing empty
    // file.
    EXPECT_FALSE(CreateHardLinkA(empty.c_str(), path.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
}
