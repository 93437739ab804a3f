/*
** Files, shared-memory sections and mapped views on a scratch directory and
** under /dev/shm, compared with the bytes the file system holds.
*/
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmomapping.h"
#include "tests/support/vyrtestdir.h"

namespace {

// The process id keeps test programs running at the same time from sharing a section. Process 1234
// with tag "a" gets vyrtest-1234-a, which is also the file name under /dev/shm.
std::string sectionName(const char *tag) { return "vyrtest-" + std::to_string(getpid()) + "-" + tag; }

} // namespace

TEST(MappedFiles, OpenDispositions)
{
    VyrTestDir dir;
    const std::string existing = dir / "existing", fresh = dir / "fresh";
    // Each row opens either a 5-byte file or a missing one. Refused opens must leave the disk as
    // it was: reading with truncate keeps the 5 bytes, and reading with create makes no file.
    struct {
        AccModeT mode;
        unsigned flags;
        bool onExisting;
        QmoErrorT rc;
        int64_t size; /* afterwards; -1: no file */
    } cases[] = {
        {QMO_ACC_READ, 0, true, E_OK, 5},
        {QMO_ACC_READ, 0, false, E_FILE_NOT_FOUND, -1},
        {QMO_ACC_READ, QMO_FILE_CREATE, false, E_ACCESS_DENIED, -1},
        {QMO_ACC_READ, QMO_FILE_TRUNCATE, true, E_ACCESS_DENIED, 5},
        {QMO_ACC_WRITE, QMO_FILE_TRUNCATE, true, E_OK, 0},
        {QMO_ACC_WRITE, QMO_FILE_TRUNCATE, false, E_FILE_NOT_FOUND, -1},
        {QMO_ACC_READWRITE, QMO_FILE_CREATE, true, E_OK, 5},
        {QMO_ACC_READWRITE, QMO_FILE_CREATE, false, E_OK, 0},
        {QMO_ACC_READWRITE, QMO_FILE_CREATE | QMO_FILE_EXCLUSIVE, false, E_OK, 0},
        {QMO_ACC_WRITE, QMO_FILE_CREATE | QMO_FILE_TRUNCATE, true, E_OK, 0},
        {QMO_ACC_COPY, 0, true, E_INVALID_ARG, 5},
        {7, 0, true, E_INVALID_ARG, 5},
    };
    int i = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(i++);
        // Both files are reset for every row, since earlier rows may have truncated one or created
        // the other.
        ASSERT_TRUE(VyrTestDir::write(existing, "hello"));
        unlink(fresh.c_str());
        const std::string &path = c.onExisting ? existing : fresh;
        qmoFile f;
        EXPECT_EQ(f.Open(path.c_str(), c.mode, c.flags), c.rc);
        EXPECT_EQ((bool)f, c.rc == E_OK);
        QmoErrorT err = 1;
        if (c.rc == E_OK) {
            EXPECT_EQ(f.GetSize(&err), c.size);
            EXPECT_EQ(err, E_OK);
        } else {
            // After a failed open the object holds no file, so the size is -1 and the error output
            // is set as well.
            EXPECT_EQ(f.GetSize(&err), -1);
            EXPECT_NE(err, E_OK);
        }
        // Close succeeds on an object that was never opened and on one already closed, so callers
        // need not track the state.
        EXPECT_EQ(f.Close(), E_OK);
        EXPECT_EQ(f.Close(), E_OK);
        struct stat st;
        // The size is read through the file system, not the object, with -1 standing for a missing
        // file as in the table.
        EXPECT_EQ(stat(path.c_str(), &st) == 0 ? (int64_t)st.st_size : -1, c.size);
    }
    qmoFile f;
    EXPECT_EQ(f.Open(nullptr, QMO_ACC_READ, 0), E_INVALID_ARG);
    // The last row wrote this file again and its open was refused, so the file exists and an
    // exclusive create has to fail.
    EXPECT_NE(f.Open(existing.c_str(), QMO_ACC_WRITE, QMO_FILE_CREATE | QMO_FILE_EXCLUSIVE), E_OK);
    EXPECT_FALSE(f);
}

TEST(MappedFiles, ViewsEqualTheFileBytes)
{
    VyrTestDir dir;
    const std::string path = dir / "data";
    // Three full pages and 100 bytes of a fourth, 12388 in all, so that the last page is only
    // partly filled.
    std::string bytes(3 * 4096 + 100, '\0');
    // The fixed seed produces the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (char &b : bytes)
        b = (char)rng();
    ASSERT_TRUE(VyrTestDir::write(path, bytes));
    ASSERT_TRUE(VyrTestDir::write(dir / "empty", ""));

    qmoFile file, empty;
    qmoMemMapping mapping;
    // A refused initialization leaves the mapping object usable: the same one is tried four times
    // before it succeeds.
    EXPECT_EQ(mapping.InitMappingOfFile(file, QMO_ACC_READ, false), E_NOT_INITIALIZED);
    ASSERT_EQ(empty.Open((dir / "empty").c_str(), QMO_ACC_READ, 0), E_OK);
    // An empty file has no bytes to map, and mmap refuses a length of zero.
    EXPECT_EQ(mapping.InitMappingOfFile(empty, QMO_ACC_READ, false), E_FILE_IS_EMPTY);

    ASSERT_EQ(file.Open(path.c_str(), QMO_ACC_READWRITE, 0), E_OK);
    EXPECT_EQ(mapping.InitMappingOfFile(file, 9, false), E_INVALID_ARG);
    ASSERT_EQ(mapping.InitMappingOfFile(file, QMO_ACC_READWRITE, false), E_OK);
    qmoMappedRegion whole, tail;
    ASSERT_EQ(whole.Map(mapping, bytes.size(), 0, 0), E_OK);
    ASSERT_EQ(whole.Length(), bytes.size());
    EXPECT_EQ(memcmp(whole.Base(), bytes.data(), bytes.size()), 0);
    // The offset 12288 is the start of the fourth page, as views must begin on a page boundary.
    // The view covers exactly the 100 bytes left in the file.
    ASSERT_EQ(tail.Map64(mapping, 100, 3 * 4096), E_OK);
    EXPECT_EQ(memcmp(tail.Base(), bytes.data() + 3 * 4096, 100), 0);
    // Starts as a non-null value so that the check below proves a failed call clears the output.
    void *out = &out;
    EXPECT_NE(mapping.MapRegion(&out, 10, 1, 0), E_OK); /* not on a page boundary */
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(mapping.MapRegion(&out, 0, 0, 0), E_INVALID_ARG);
    EXPECT_EQ(mapping.MapRegion(nullptr, 10, 0, 0), E_INVALID_ARG);

    /* Writes through a view reach the file after a flush. */
    memcpy(static_cast<char *>(whole.Base()) + 10, "MAPPED", 6);
    EXPECT_EQ(whole.Flush(), E_OK);
    // The expected copy gets the same edit at bytes 10 to 15. It is used again for the read-only
    // view further down.
    bytes.replace(10, 6, "MAPPED");
    EXPECT_EQ(VyrTestDir::read(path), bytes);

    // The changes were flushed first, and the view stays mapped until Unmap.
    EXPECT_EQ(whole.Invalidate(), E_OK);
    EXPECT_EQ(whole.Unmap(), E_OK);
    EXPECT_EQ(whole.Unmap(), E_OK); /* nothing left to unmap */
    EXPECT_EQ(whole.Base(), nullptr);
    EXPECT_EQ(tail.Unmap(), E_OK);
    // These static calls know only an address and a length, so a null address or a zero length is
    // refused as an invalid argument.
    EXPECT_EQ(qmoMemMapping::UnmapRegion(nullptr, 5), E_INVALID_ARG);
    EXPECT_EQ(qmoMemMapping::FlushRegion(&out, 0), E_INVALID_ARG);
    EXPECT_NE(qmoMemMapping::UnmapRegion(&out, 5), E_OK); /* not a view */
    EXPECT_EQ(mapping.Close(), E_OK);
    EXPECT_EQ(mapping.Close(), E_OK);

    /* A read-only file gives a read-only mapping only. */
    qmoFile ro;
    ASSERT_EQ(ro.Open(path.c_str(), QMO_ACC_READ, 0), E_OK);
    // A shared writable mapping needs a descriptor opened for writing, so the system refuses this
    // one. The same mapping object then accepts read access.
    EXPECT_NE(mapping.InitMappingOfFile(ro, QMO_ACC_READWRITE, false), E_OK);
    ASSERT_EQ(mapping.InitMappingOfFile(ro, QMO_ACC_READ, false), E_OK);
    ASSERT_EQ(whole.Map(mapping, 16, 0, 0), E_OK);
    // The 16 bytes include the text written through the earlier view, so this also shows that the
    // edit is visible through a separately opened file.
    EXPECT_EQ(memcmp(whole.Base(), bytes.data(), 16), 0);
    EXPECT_EQ(whole.Unmap(), E_OK);
}

TEST(MappedFiles, SharedMemorySections)
{
    const std::string name = sectionName("a");
    // Removes a section that an earlier run with the same process id may have left, since the
    // exclusive create below would fail on it.
    qmoShMem::Unlink(name.c_str());
    qmoShMem s1, s2;
    EXPECT_EQ(s1.Open("bad\\name", QMO_ACC_READWRITE, QMO_SHM_CREATE, 4096), E_INVALID_ARG);
    EXPECT_EQ(s1.Open(nullptr, QMO_ACC_READWRITE, QMO_SHM_CREATE, 4096), E_INVALID_ARG);
    EXPECT_EQ(s1.Open(name.c_str(), QMO_ACC_READWRITE, 0, 0), E_FILE_NOT_FOUND);
    ASSERT_EQ(s1.Open(name.c_str(), QMO_ACC_READWRITE, QMO_SHM_CREATE | QMO_SHM_EXCLUSIVE, 8192), E_OK);
    struct stat st;
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0);
    // The mask drops the file type bits. Only the owner may read or write the section.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 8192);
    // The name is already taken, so the exclusive create fails and s2 stays closed. It can then be
    // opened without the create flag, where size 0 is accepted because the section has its size
    // already.
    EXPECT_EQ(s2.Open(name.c_str(), QMO_ACC_READWRITE, QMO_SHM_CREATE | QMO_SHM_EXCLUSIVE, 8192), E_ALREADY_EXISTS);
    EXPECT_FALSE(s2);
    ASSERT_EQ(s2.Open(name.c_str(), QMO_ACC_READWRITE, 0, 0), E_OK);

    /* A borrowed handle stays with the section; a duplicate is the mapping's. */
    qmoMemMapping borrowed, owned;
    ASSERT_EQ(borrowed.InitMappingOfSharedMemory(s1, QMO_ACC_READWRITE, false), E_OK);
    EXPECT_FALSE(borrowed.OwnsHandle());
    ASSERT_EQ(owned.InitMappingOfSharedMemory(s2, QMO_ACC_READWRITE, true), E_OK);
    EXPECT_TRUE(owned.OwnsHandle());
    EXPECT_NE(owned.GetHandle(), s2.GetHandle());
    qmoMappedRegion a, b;
    ASSERT_EQ(a.Map(borrowed, 8192, 0, 0), E_OK);
    ASSERT_EQ(b.Map(owned, 8192, 0, 0), E_OK);
    // Offset 5000 lies in the second page. The two views come from separately opened handles, yet
    // they show the same memory.
    strcpy(static_cast<char *>(a.Base()) + 5000, "shared");
    EXPECT_STREQ(static_cast<char *>(b.Base()) + 5000, "shared");
    // Closing the mapping affects neither the view a, which is read again below, nor the handle of
    // s1, which the next initialization needs.
    EXPECT_EQ(borrowed.Close(), E_OK);
    ASSERT_EQ(borrowed.InitMappingOfSharedMemory(s1, QMO_ACC_READ, false), E_OK); /* s1's handle still open */
    EXPECT_EQ(s2.Close(), E_OK);
    qmoMappedRegion c;
    ASSERT_EQ(c.Map(owned, 4096, 4096, 0), E_OK); /* the duplicate outlives s2's handle */
    // This view starts at offset 4096, so the text written at 5000 is found at 5000 - 4096 = 904.
    EXPECT_STREQ(static_cast<char *>(c.Base()) + 904, "shared");

    // Unlink removes only the name. The memory lives on while views or handles refer to it, and
    // removing a name that is already gone also counts as success.
    EXPECT_EQ(qmoShMem::Unlink(name.c_str()), E_OK);
    EXPECT_NE(stat(("/dev/shm/" + name).c_str(), &st), 0);
    EXPECT_STREQ(static_cast<char *>(a.Base()) + 5000, "shared"); /* views stay */
    EXPECT_EQ(qmoShMem::Unlink(name.c_str()), E_OK);
    EXPECT_EQ(qmoShMem::Unlink("x\\y"), E_INVALID_ARG);
    EXPECT_EQ(a.Unmap(), E_OK);
    EXPECT_EQ(b.Unmap(), E_OK);
    EXPECT_EQ(c.Unmap(), E_OK);
}

TEST(MappedFiles, FlatEntryPoints)
{
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "f", "0123456789"));
    qmoFile *file = nullptr;
    qmoMemMapping *mapping = nullptr;
    qmoShMem *section = nullptr;
    ASSERT_EQ(qmoFile_New(&file), E_OK);
    ASSERT_EQ(qmoMemMapping_New(&mapping), E_OK);
    ASSERT_EQ(qmoShMem_New(&section), E_OK);
    EXPECT_EQ(qmoFile_New(nullptr), E_INVALID_ARG);
    // The flat functions check the object pointer themselves: those returning an error code report
    // an invalid argument, while GetSize can only answer -1.
    EXPECT_EQ(qmoFile_Open(nullptr, "x", QMO_ACC_READ, 0), E_INVALID_ARG);
    EXPECT_EQ(qmoFile_GetSize(nullptr), -1);
    // The object exists but has no file open yet, which gives the same -1 as a null object.
    EXPECT_EQ(qmoFile_GetSize(file), -1);
    ASSERT_EQ(qmoFile_Open(file, (dir / "f").c_str(), QMO_ACC_READ, QMO_FILE_SEQUENTIAL), E_OK);
    EXPECT_EQ(qmoFile_GetSize(file), 10);
    EXPECT_EQ(qmoMemMapping_InitMappingOfFile(mapping, nullptr, QMO_ACC_READ, 0), E_INVALID_ARG);
    // The section object was created but never opened, which is reported differently from the null
    // object in the call before.
    EXPECT_EQ(qmoMemMapping_InitMappingOfSharedMemory(mapping, section, QMO_ACC_READ, 0), E_NOT_INITIALIZED);
    ASSERT_EQ(qmoMemMapping_InitMappingOfFile(mapping, file, QMO_ACC_READ, 1), E_OK);
    void *base = nullptr;
    ASSERT_EQ(qmoMemMapping_MapRegion64(&base, mapping, 10, 0), E_OK);
    EXPECT_EQ(memcmp(base, "0123456789", 10), 0);
    // Flushing and invalidating are accepted on a read-only view too, although there is nothing to
    // write back.
    EXPECT_EQ(qmoMemMapping_FlushRegion(base, 10), E_OK);
    EXPECT_EQ(qmoMemMapping_InvalidateRegion(base, 10), E_OK);
    EXPECT_EQ(qmoMemMapping_UnmapRegion(base, 10), E_OK);
    EXPECT_EQ(qmoMemMapping_Close(mapping), E_OK);
    EXPECT_EQ(qmoFile_Close(file), E_OK);
    EXPECT_EQ(qmoShMem_Close(nullptr), E_INVALID_ARG);
    // Dispose takes the address of the pointer so that it can set it to null. That makes a second
    // call on the same variable harmless, and a null address is accepted as well.
    qmoFile_Dispose(&file);
    qmoMemMapping_Dispose(&mapping);
    qmoShMem_Dispose(&section);
    EXPECT_TRUE(file == nullptr && mapping == nullptr && section == nullptr);
    qmoFile_Dispose(&file);
    qmoFile_Dispose(nullptr);
}
