/*
 * Runs the Win32-style file calls against real files and checks three things after them: the
 * result, the last error, and what the file system then holds. Each test works in its own scratch
 * directory from the Files fixture, and stat, chmod, utimensat and symlink set up or inspect state
 * without going through the calls under test. Handles are turned into descriptors where the test
 * must see what the system allows. The last error is read straight after the call it belongs to,
 * since a later call may replace it. Within a test, steps often build on the files that earlier
 * steps left.
 */
#include "platform/platfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/platerror.h"
#include "platform/platsync.h"
#include "platform/platutf.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Builds the expected wide strings from UTF-8, so a path made at run time can be compared with
// what the W functions return.
std::u16string u16(const std::string &s)
{
    std::u16string w;
    platUtf8ToUtf16(s.data(), s.size(), w);
    return w;
}

// Answers -1 when stat fails, which lets a table row expect an absent file with the same field
// that holds a size.
off_t sizeOf(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class Files : public ::testing::Test {
protected:
    VyrTestDir dir;
    std::string file(const char *name) { return dir / name; }
};

TEST_F(Files, CreateFileDispositionsAgainstTheFileSystem)
{
    // Each disposition is tried with and without an existing three-byte file. CREATE_ALWAYS and
    // OPEN_ALWAYS succeed on an existing file and still set ERROR_ALREADY_EXISTS, so a caller can
    // tell whether the file was new. A size of 3 afterwards means the content was kept, and 0
    // means it was emptied or newly made.
    struct Case {
        DWORD disposition;
        bool existsBefore;
        bool opens;
        DWORD error;
        off_t sizeAfter; /* -1: absent */
    } cases[] = {
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 3},
        {CREATE_NEW, false, true, ERROR_SUCCESS, 0},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, 3},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, -1},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 3},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, -1},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Every row gets a fresh name (f0, f1, ...), so no row finds the file of the one before.
        std::string path = dir / std::string("f").append(std::to_string(n++));
        if (c.existsBefore) {
            ASSERT_TRUE(VyrTestDir::write(path, "abc"));
        }
        // A value no row expects is planted first; rows that expect ERROR_SUCCESS thus prove that
        // the call resets the last error instead of leaving it alone.
        SetLastError(12345);
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // Saved at once, before sizeOf and CloseHandle can disturb it.
        DWORD err = GetLastError();
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens)
            << "disposition " << c.disposition << " exists " << c.existsBefore;
        EXPECT_EQ(err, c.error) << "disposition " << c.disposition << " exists " << c.existsBefore;
        EXPECT_EQ(sizeOf(path), c.sizeAfter) << "disposition " << c.disposition << " exists " << c.existsBefore;
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
    }
}

TEST_F(Files, CreateFileRejectsBadRequests)
{
    std::string path = file("x");
    ASSERT_TRUE(VyrTestDir::write(path, "abc"));
    // Dispositions run from 1 to 5, so 0 and 6 lie just outside. For the last three rows the
    // parent is the trouble: "missing" does not exist and "x" is a plain file, and both give
    // ERROR_PATH_NOT_FOUND rather than ERROR_FILE_NOT_FOUND.
    struct Case {
        const char *name;
        DWORD access, disposition, error;
    } cases[] = {
        {"x", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER}, /* truncation needs write access */
        {"x", GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
        {"x", GENERIC_READ, 6, ERROR_INVALID_PARAMETER},
        {"missing/x", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"missing/x", GENERIC_WRITE, CREATE_NEW, ERROR_PATH_NOT_FOUND},
        {"x/y", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
    };
    for (const Case &c : cases) {
        HANDLE h = CreateFileA(file(c.name).c_str(), c.access, 0, nullptr, c.disposition, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.name << " " << c.disposition;
        EXPECT_EQ(GetLastError(), c.error) << c.name << " " << c.disposition;
    }
    EXPECT_EQ(CreateFileA("", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The refused truncation must not have emptied the file before it was refused.
    EXPECT_EQ(VyrTestDir::read(path), "abc");
}

TEST_F(Files, AccessFlagsDecideWhatTheDescriptorMayDo)
{
    std::string path = file("data");
    ASSERT_TRUE(VyrTestDir::write(path, "abc"));
    char c;
    // This handle stays open while a writer and an appender are opened below, so it has to share
    // writing; they in turn share reading because this one reads.
    HANDLE r =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read(platFileDescriptor(r), &c, 1), 1);
    EXPECT_EQ(write(platFileDescriptor(r), "z", 1), -1);
    HANDLE w = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read(platFileDescriptor(w), &c, 1), -1);
    CloseHandle(w);
    // Append access alone is enough to write, and the byte lands at the end although the
    // descriptor is new: "abc" becomes "abcd".
    HANDLE a = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_EQ(write(platFileDescriptor(a), "d", 1), 1);
    CloseHandle(a);
    CloseHandle(r);
    EXPECT_EQ(VyrTestDir::read(path), "abcd");

    /* A handle without data access still gives the file's times. */
    HANDLE q = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(q, INVALID_HANDLE_VALUE);
    FILETIME ft;
    EXPECT_TRUE(GetFileTime(q, nullptr, nullptr, &ft));
    CloseHandle(q);
}

TEST_F(Files, DirectoriesAndReadOnlyFilesRefuseWhatWindowsRefuses)
{
    std::string sub = file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    EXPECT_EQ(CreateFileA(sub.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A directory opens only when this flag is given; the same request without it was refused
    // above.
    HANDLE d = CreateFileA(sub.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(d, INVALID_HANDLE_VALUE);
    CloseHandle(d);

    /* Read-only holds even for the superuser, as on Windows. */
    std::string ro = file("ro");
    ASSERT_TRUE(VyrTestDir::write(ro, "keep"));
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    // CREATE_ALWAYS and TRUNCATE_EXISTING would empty the file, so the refusal has to come before
    // any change; the content is checked after the loop.
    for (DWORD disp : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(CreateFileA(ro.c_str(), GENERIC_WRITE, 0, nullptr, disp, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << disp;
    }
    EXPECT_EQ(VyrTestDir::read(ro), "keep");
    HANDLE r = CreateFileA(ro.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(r, INVALID_HANDLE_VALUE);
    CloseHandle(r);

    /* A new file made read-only is still writable through its creating handle. */
    std::string fresh = file("fresh");
    // The attribute governs later opens, not the descriptor already held, so the write below
    // succeeds and the file still ends up read-only.
    HANDLE f = CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(write(platFileDescriptor(f), "x", 1), 1);
    CloseHandle(f);
    EXPECT_EQ(GetFileAttributesA(fresh.c_str()), (DWORD)FILE_ATTRIBUTE_READONLY);
}

TEST_F(Files, ShareModesHoldAmongHandlesOfTheProcess)
{
    std::string path = file("shared");
    // A share mode of 0 shuts out other data access, and also deletion and renaming, until this
    // handle is closed.
    HANDLE excl = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(excl, INVALID_HANDLE_VALUE);
    // The newcomer offers to share reading and writing, but the first handle's refusal decides.
    EXPECT_EQ(
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileA(path.c_str(), file("moved").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    /* Attribute-only access conflicts with nothing. */
    HANDLE attr = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(attr, INVALID_HANDLE_VALUE);
    CloseHandle(attr);
    EXPECT_TRUE(CloseHandle(excl));

    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    HANDLE reader2 = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader2, INVALID_HANDLE_VALUE);
    // Two readers that share reading get along, but neither shares writing, so a writer is turned
    // away.
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(reader2);
    CloseHandle(reader);

    // The file can be deleted while this handle is open because the handle shares deletion.
    HANDLE sharesDelete = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    CloseHandle(sharesDelete);
}

TEST_F(Files, DeleteOnCloseAndInheritanceAndStaleHandles)
{
    std::string path = file("temp");
    // The sharing has to fit both ways: this handle writes and h2 reads, so this one shares
    // reading and h2 shares writing. Both share deletion, since the file is to vanish on close.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE | FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HANDLE h2 = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_DELETE | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
    ASSERT_NE(h2, INVALID_HANDLE_VALUE);
    EXPECT_GE(fcntl(platFileDescriptor(h), F_GETFD), 0);
    EXPECT_TRUE(fcntl(platFileDescriptor(h), F_GETFD) & FD_CLOEXEC);
    // Closing the handle that carries the flag is not enough; the name goes away with the last
    // open handle.
    CloseHandle(h);
    EXPECT_TRUE(VyrTestDir::exists(path)) << "another handle is still open";
    CloseHandle(h2);
    EXPECT_FALSE(VyrTestDir::exists(path));

    // The third field makes the handle inheritable. That shows as a missing FD_CLOEXEC on the
    // descriptor, whereas the handle above, opened without attributes, had the flag set.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE inh = CreateFileA(path.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, 0, nullptr);
    ASSERT_NE(inh, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(fcntl(platFileDescriptor(inh), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(CloseHandle(inh));
    // A handle closed once is stale: closing it again or asking for its times fails with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(inh));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    FILETIME ft;
    EXPECT_FALSE(GetFileTime(inh, &ft, &ft, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_TRUE(CloseHandle(GetCurrentProcess())) << "pseudo-handles close as a no-op";
}

TEST_F(Files, GetFileTimeMatchesTheFileSystem)
{
    std::string path = file("timed");
    ASSERT_TRUE(VyrTestDir::write(path, "x"));
    // Access time comes first, then modification time. The nanoseconds are multiples of 100, the
    // unit of FILETIME, so nothing is lost in the conversion.
    struct timespec times[2] = {{1000000000, 123456700}, {1234567890, 987654300}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME created, accessed, written;
    ASSERT_TRUE(GetFileTime(h, &created, &accessed, &written));
    CloseHandle(h);
    auto ticks = [](const FILETIME &f) { return ((uint64_t)f.dwHighDateTime << 32) | f.dwLowDateTime; };
    // FILETIME counts 100 ns ticks from 1601, which is 11644473600 seconds before the Unix epoch.
    // The fraction of 123456700 ns becomes 1234567 ticks.
    EXPECT_EQ(ticks(accessed), (1000000000ull + 11644473600ull) * 10000000ull + 1234567ull);
    EXPECT_EQ(ticks(written), (1234567890ull + 11644473600ull) * 10000000ull + 9876543ull);
    // utimensat cannot set a creation time, so the test asks just for a value other than zero.
    EXPECT_NE(ticks(created), 0u);
}

TEST_F(Files, CopyFileHonoursFailIfExistsAndKeepsModeAndTimes)
{
    std::string src = file("src"), dst = file("dst");
    // Three mebibytes and a short tail: a copy that dropped the last partial block would lose
    // "end".
    ASSERT_TRUE(VyrTestDir::write(src, std::string(3 << 20, 'q') + "end"));
    ASSERT_EQ(chmod(src.c_str(), 0640), 0);
    struct timespec times[2] = {{1500000000, 0}, {1600000000, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
    ASSERT_TRUE(VyrTestDir::write(dst, "old"));

    // With fail-if-exists set, the old content must survive; the same call with FALSE then
    // replaces it.
    EXPECT_FALSE(CopyFileA(src.c_str(), dst.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(VyrTestDir::read(dst), "old");

    EXPECT_TRUE(CopyFileA(src.c_str(), dst.c_str(), FALSE));
    EXPECT_EQ(VyrTestDir::read(dst), VyrTestDir::read(src));
    struct stat s1, s2;
    ASSERT_EQ(stat(src.c_str(), &s1), 0);
    ASSERT_EQ(stat(dst.c_str(), &s2), 0);
    // The old target's permissions are not kept; the source's 0640 takes their place.
    EXPECT_EQ(s2.st_mode & 07777, 0640u);
    EXPECT_EQ(s2.st_mtim.tv_sec, s1.st_mtim.tv_sec);
    EXPECT_EQ(s2.st_mtim.tv_nsec, s1.st_mtim.tv_nsec);

    std::string fresh = file("fresh");
    EXPECT_TRUE(CopyFileA(src.c_str(), fresh.c_str(), TRUE));
    EXPECT_EQ(sizeOf(fresh), sizeOf(src));

    EXPECT_FALSE(CopyFileA(file("nothing").c_str(), dst.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFileA(src.c_str(), file("no/dir").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(CopyFileA(dir.path().c_str(), file("d2").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Copying a file onto itself has to be refused, since emptying the target would destroy the
    // source.
    EXPECT_FALSE(CopyFileA(src.c_str(), src.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // A read-only target is tried last because it can no longer be overwritten afterwards.
    ASSERT_EQ(chmod(dst.c_str(), 0444), 0);
    EXPECT_FALSE(CopyFileA(fresh.c_str(), dst.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Passed to the copy as its data pointer; it records what the callback saw and holds the answer to
// give. With answerAt left at its largest value, no realistic call count reaches it and the copy
// runs through.
struct ProgressLog {
    int calls = 0, streamSwitches = 0;
    DWORD answerAt = ~0u; /* call number that answers `answer` */
    DWORD answer = PROGRESS_CONTINUE;
    bool handlesValid = true;
    LONGLONG lastDone = -1, total = -1;
};

DWORD CALLBACK_progress(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD reason,
                        HANDLE src, HANDLE dst, LPVOID data)
{
    // The counter goes up before the comparison at the end, so calls are numbered from 1: answerAt
    // = 2 answers on the second call.
    ProgressLog *log = (ProgressLog *)data;
    log->calls++;
    if (reason == CALLBACK_STREAM_SWITCH)
        log->streamSwitches++;
    // Once a call sees a handle without a descriptor, the flag stays false for the rest of the
    // copy.
    log->handlesValid = log->handlesValid && platFileDescriptor(src) >= 0 && platFileDescriptor(dst) >= 0;
    log->lastDone = done.QuadPart;
    log->total = total.QuadPart;
    return (DWORD)log->calls == log->answerAt ? log->answer : PROGRESS_CONTINUE;
}

TEST_F(Files, CopyFileExReportsProgressAndCancels)
{
    std::string src = file("src"), dst = file("dst");
    ASSERT_TRUE(VyrTestDir::write(src, std::string((2 << 20) + 5, 'p')));

    ProgressLog log;
    ASSERT_TRUE(CopyFileExA(src.c_str(), dst.c_str(), CALLBACK_progress, &log, nullptr, 0));
    EXPECT_EQ(log.streamSwitches, 1);
    // The stream switch and at least two more calls; the exact number depends on the block size,
    // which the test leaves open.
    EXPECT_GE(log.calls, 3);
    EXPECT_TRUE(log.handlesValid);
    EXPECT_EQ(log.lastDone, sizeOf(src));
    EXPECT_EQ(log.total, sizeOf(src));

    /* Cancelling an overwrite leaves the old file whole. */
    ASSERT_TRUE(VyrTestDir::write(dst, "previous"));
    // Both answers must look the same to the caller: failure, ERROR_REQUEST_ABORTED and the old
    // target intact.
    for (DWORD answer : {(DWORD)PROGRESS_CANCEL, (DWORD)PROGRESS_STOP}) {
        ProgressLog stop;
        stop.answerAt = 2;
        stop.answer = answer;
        EXPECT_FALSE(CopyFileExA(src.c_str(), dst.c_str(), CALLBACK_progress, &stop, nullptr, 0));
        EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
        EXPECT_EQ(VyrTestDir::read(dst), "previous");
    }
    // The cancel flag is already set when the copy begins, so this covers cancelling without a
    // callback.
    BOOL cancel = TRUE;
    std::string other = file("other");
    EXPECT_FALSE(CopyFileExA(src.c_str(), other.c_str(), nullptr, nullptr, &cancel, COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
    EXPECT_FALSE(VyrTestDir::exists(other)) << "a cancelled copy leaves nothing behind";

    ProgressLog quiet;
    // PROGRESS_QUIET on the first call ends the reports but not the copy, which is why calls stays
    // at 1 while the function succeeds.
    quiet.answerAt = 1;
    quiet.answer = PROGRESS_QUIET;
    EXPECT_TRUE(CopyFileExA(src.c_str(), other.c_str(), CALLBACK_progress, &quiet, nullptr, COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(quiet.calls, 1);
    // The quiet copy has just created this target, so fail-if-exists now applies.
    EXPECT_FALSE(CopyFileExA(src.c_str(), other.c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    // The link text is relative, so it resolves beside the link and is the same three letters in
    // the copied link.
    ASSERT_EQ(symlink("src", file("link").c_str()), 0);
    EXPECT_TRUE(
        CopyFileExA(file("link").c_str(), file("linkcopy").c_str(), nullptr, nullptr, nullptr, COPY_FILE_COPY_SYMLINK));
    // readlink adds no NUL; the zeroed array, with one byte held back, supplies it.
    char target[16] = {0};
    EXPECT_EQ(readlink(file("linkcopy").c_str(), target, sizeof target - 1), 3);
    EXPECT_STREQ(target, "src");
    EXPECT_TRUE(CopyFileExA(file("link").c_str(), file("followed").c_str(), nullptr, nullptr, nullptr, 0));
    struct stat st;
    // lstat does not follow links, so a regular file here proves that the content was copied and
    // not the link.
    ASSERT_EQ(lstat(file("followed").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(Files, MoveFileFlags)
{
    std::string a = file("a"), b = file("b");
    ASSERT_TRUE(VyrTestDir::write(a, "A"));
    ASSERT_TRUE(VyrTestDir::write(b, "B"));
    // Without the replace flag an existing target stops the move, and both files must be
    // untouched.
    EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(VyrTestDir::read(a), "A");
    EXPECT_EQ(VyrTestDir::read(b), "B");
    EXPECT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_FALSE(VyrTestDir::exists(a));
    EXPECT_EQ(VyrTestDir::read(b), "A");

    EXPECT_TRUE(MoveFileA(b.c_str(), a.c_str()));
    EXPECT_EQ(VyrTestDir::read(a), "A");
    // The move just before took b away, so now the source is what is missing.
    EXPECT_FALSE(MoveFileA(b.c_str(), a.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(mkdir(file("d").c_str(), 0755), 0);
    ASSERT_TRUE(VyrTestDir::write(file("d/in"), "in"));
    // The replace flag covers files; an existing directory is not replaced by one.
    EXPECT_FALSE(MoveFileExA(a.c_str(), file("d").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(MoveFileA(file("d").c_str(), file("e").c_str())) << "directories move within a file system";
    EXPECT_EQ(VyrTestDir::read(file("e/in")), "in");
    // b was moved back to a earlier, so a new target is made to try replacing a read-only file.
    ASSERT_TRUE(VyrTestDir::write(b, "B"));
    ASSERT_EQ(chmod(b.c_str(), 0444), 0);
    EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    EXPECT_FALSE(MoveFileExA(a.c_str(), file("later").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(MoveFileExA(a.c_str(), nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The file has stayed in place through the refused moves since it was last renamed.
    EXPECT_EQ(VyrTestDir::read(a), "A");
}

TEST_F(Files, MoveFileAcrossFileSystemsCopiesFilesOnly)
{
    struct stat here, shm;
    // A move between file systems needs two of them: the test is skipped if /dev/shm is absent or
    // not writable, or if it has the same device number as the scratch directory.
    if (stat("/dev/shm", &shm) != 0 || access("/dev/shm", W_OK) != 0 || stat(dir.path().c_str(), &here) != 0 ||
        here.st_dev == shm.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another file system";
    std::string a = file("a");
    VyrTestDir elsewhere("/dev/shm");
    std::string there = elsewhere / "moved";
    ASSERT_TRUE(VyrTestDir::write(a, "payload"));
    // MoveFileExA without flags refuses to cross over, while MoveFileA falls back to copying the
    // file and removing the source.
    EXPECT_FALSE(MoveFileExA(a.c_str(), there.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(MoveFileA(a.c_str(), there.c_str()));
    EXPECT_FALSE(VyrTestDir::exists(a));
    EXPECT_EQ(VyrTestDir::read(there), "payload");
    // The target name is freed first, so that the directory move fails for the device and not for
    // an existing file.
    ASSERT_EQ(unlink(there.c_str()), 0);
    ASSERT_EQ(mkdir(file("d").c_str(), 0755), 0);
    EXPECT_FALSE(MoveFileA(file("d").c_str(), there.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
}

TEST_F(Files, DeleteFileAndTheReadOnlyAttribute)
{
    std::string f = file("f");
    ASSERT_TRUE(VyrTestDir::write(f, "x"));
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(f.c_str()), (DWORD)FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(DeleteFileA(f.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Setting FILE_ATTRIBUTE_NORMAL takes the read-only state off again, and the deletion that was
    // refused then succeeds.
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(f.c_str()), (DWORD)FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileA(f.c_str()));
    EXPECT_FALSE(DeleteFileA(f.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA(file("none/f").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA(dir.path().c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Files, AttributesDescribeLinuxFiles)
{
    // Mode 0555 has no write bits, which on a file would count as read-only.
    ASSERT_EQ(mkdir(file("d").c_str(), 0555), 0);
    ASSERT_TRUE(VyrTestDir::write(file(".hidden"), ""));
    // A link reports its target's attributes plus the reparse flag; a dangling one has no target,
    // so the flag stands alone.
    ASSERT_EQ(symlink("d", file("ln").c_str()), 0);
    ASSERT_EQ(symlink("gone", file("dangling").c_str()), 0);
    EXPECT_EQ(GetFileAttributesA(file("d").c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY) << "never read-only";
    EXPECT_EQ(GetFileAttributesA(file(".hidden").c_str()), (DWORD)FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributesA(file("ln").c_str()), (DWORD)(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(GetFileAttributesA(file("dangling").c_str()), (DWORD)FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(GetFileAttributesA(file("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The call succeeds on a directory but leaves its mode as it was.
    EXPECT_TRUE(SetFileAttributesA(file("d").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    struct stat st;
    ASSERT_EQ(stat(file("d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u) << "a directory's permissions stay";
    EXPECT_FALSE(SetFileAttributesA(file("missing").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, GetFullPathNameIsLexical)
{
    VyrTestCwd cwd(dir.path());
    std::string here = dir.path();
    char real[4096];
    // The current directory is reported with links resolved, so the expected paths must start from
    // the resolved name too.
    ASSERT_TRUE(realpath(here.c_str(), real));
    here = real;
    std::string parent = here.substr(0, here.rfind('/'));
    // Paths are resolved by their text, so missing directories do no harm: "missing/../../x.txt"
    // drops "missing" and then climbs to the parent. A path ending in a separator has no file
    // part, while "." yields the last component of the current directory.
    struct Case {
        const char *in;
        std::string out;
        const char *filePart; /* null: none */
    } cases[] = {
        {"a", here + "/a", "a"},
        {"a\\b\\..\\c", here + "/a/c", "c"},
        {"/x/./y//z", "/x/y/z", "z"},
        {"/..", "/", nullptr},
        {"/", "/", nullptr},
        {"dir/", here + "/dir/", nullptr},
        {"../q", parent + "/q", "q"},
        {".", here, here.c_str() + here.rfind('/') + 1},
        {"missing/../../x.txt", parent + "/x.txt", "x.txt"},
    };
    for (const Case &c : cases) {
        char buf[4096];
        // A start value that is not null shows that the function itself stores null when there is
        // no file part.
        char *part = (char *)1;
        DWORD n = GetFullPathNameA(c.in, sizeof buf, buf, &part);
        EXPECT_EQ(n, c.out.size()) << c.in;
        EXPECT_EQ(std::string(buf), c.out) << c.in;
        if (c.filePart)
            EXPECT_STREQ(part, c.filePart) << c.in;
        else
            EXPECT_EQ(part, nullptr) << c.in;
    }
    char small[4];
    // "/a" and the NUL add 3 to the directory's length. A buffer that is too small gets this full
    // need as the answer, while success, two lines on, gives the length without the NUL.
    EXPECT_EQ(GetFullPathNameA("a", sizeof small, small, nullptr), here.size() + 3);
    std::vector<char> exact(here.size() + 3);
    EXPECT_EQ(GetFullPathNameA("a", (DWORD)exact.size(), exact.data(), nullptr), here.size() + 2);
    EXPECT_EQ(GetFullPathNameA("", 10, small, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

    WCHAR wbuf[4096];
    WCHAR *wpart = nullptr;
    // Lengths count UTF-16 units, so the clef takes two; the expected string is converted from
    // UTF-8 to get the same count.
    std::u16string want = u16(here + "/Größe/𝄞.txt");
    EXPECT_EQ(GetFullPathNameW(u"Größe\\𝄞.txt", 4096, wbuf, &wpart), want.size());
    EXPECT_EQ(std::u16string(wbuf), want);
    EXPECT_EQ(std::u16string(wpart), u"𝄞.txt");
}

TEST_F(Files, GetTempFileNameReservesNamesExclusively)
{
    char name1[MAX_PATH], name2[MAX_PATH];
    // Number 0 asks for a unique name: a file is created to hold it and the number used is
    // returned. Just the first three characters of the prefix count, so "vyrXYZ" gives "vyr".
    UINT u1 = GetTempFileNameA(dir.path().c_str(), "vyrXYZ", 0, name1);
    UINT u2 = GetTempFileNameA(dir.path().c_str(), "vyrXYZ", 0, name2);
    ASSERT_NE(u1, 0u);
    ASSERT_NE(u2, 0u);
    EXPECT_NE(u1, u2);
    char want[64];
    snprintf(want, sizeof want, "/vyr%X.TMP", u1);
    EXPECT_EQ(std::string(name1), dir.path() + want);
    struct stat st;
    ASSERT_EQ(stat(name1, &st), 0) << "the name is reserved by its file";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    char fixed[MAX_PATH];
    // The number comes back whole, but the name takes its low 16 bits: 0x1abcd gives ABCD. The
    // prefix is cut by characters, not bytes, so three umlauts of two bytes each survive.
    EXPECT_EQ(GetTempFileNameA((dir.path() + "/").c_str(), "äöüx", 0x1abcd, fixed), 0x1abcdu);
    EXPECT_EQ(std::string(fixed), dir.path() + "/äöüABCD.TMP") << "three characters of prefix, low 16 bits";
    EXPECT_FALSE(VyrTestDir::exists(fixed)) << "a given number creates nothing";

    WCHAR wname[MAX_PATH];
    std::u16string wdir = u16(dir.path());
    UINT w = GetTempFileNameW(wdir.c_str(), u"𝄞ab", 0, wname);
    ASSERT_NE(w, 0u);
    // One separator, two units for the clef and one for "a" make the 4 units compared.
    EXPECT_EQ(std::u16string(wname).substr(0, wdir.size() + 4), wdir + u"/𝄞a") << "a surrogate pair is one character";

    EXPECT_EQ(GetTempFileNameA(file("nodir").c_str(), "x", 0, name1), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    std::string deep = dir.path();
    // Each round adds 41 characters until the directory name alone fills MAX_PATH, leaving no room
    // for a file name.
    while (deep.size() < MAX_PATH)
        deep += "/" + std::string(40, 'd');
    EXPECT_EQ(GetTempFileNameA(deep.c_str(), "x", 7, name1), 0u);
}

TEST_F(Files, DirectoriesAndTheCurrentDirectory)
{
    std::string d = file("d");
    EXPECT_TRUE(CreateDirectoryA(d.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(d.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryA(file("x/y").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // An unusual mode is given to the template, so that a directory made with default permissions
    // would be noticed.
    ASSERT_EQ(chmod(d.c_str(), 0750), 0);
    EXPECT_TRUE(CreateDirectoryExA(d.c_str(), file("like").c_str(), nullptr));
    struct stat st;
    ASSERT_EQ(stat(file("like").c_str(), &st), 0);
    // umask can be read only by setting it, so it is put back at once. With a mask of 077, for
    // example, 0750 would become 0700.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0750u & ~mask) << "the template's permissions (less the umask)";
    EXPECT_FALSE(CreateDirectoryExA(file("none").c_str(), file("x").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(VyrTestDir::write(file("d/f"), ""));
    // The order matters: a filled directory is refused, then the file inside is deleted, and only
    // then can the directory go.
    EXPECT_FALSE(RemoveDirectoryA(d.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectoryA(file("d/f").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_TRUE(DeleteFileA(file("d/f").c_str()));
    EXPECT_TRUE(RemoveDirectoryA(d.c_str()));
    EXPECT_FALSE(RemoveDirectoryA(d.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    VyrTestCwd cwd;
    char real[4096];
    ASSERT_TRUE(realpath(file("like").c_str(), real));
    EXPECT_TRUE(SetCurrentDirectoryA(file("like").c_str()));
    char buf[4096];
    EXPECT_EQ(GetCurrentDirectoryA(sizeof buf, buf), strlen(real));
    EXPECT_STREQ(buf, real);
    // Three characters are too few, so the answer is the room needed, NUL included.
    EXPECT_EQ(GetCurrentDirectoryA(3, buf), strlen(real) + 1);
    WCHAR wbuf[4096];
    EXPECT_EQ(GetCurrentDirectoryW(4096, wbuf), u16(real).size());
    EXPECT_EQ(std::u16string(wbuf), u16(real));
    ASSERT_TRUE(VyrTestDir::write(file("plain"), ""));
    EXPECT_FALSE(SetCurrentDirectoryA(file("plain").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(SetCurrentDirectoryA(file("gone").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, WideNamesReachTheFileSystemAsUtf8)
{
    // The name mixes characters of one to four UTF-8 bytes, and the path joins it with a
    // backslash, so both conversions are needed to reach the file.
    std::string name8 = "Größe_日本_𝄞.txt";
    std::u16string wpath = u16(dir.path()) + u"\\" + u16(name8);
    HANDLE h = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(VyrTestDir::exists(dir / name8)) << "backslash and UTF-8";
    EXPECT_EQ(GetFileAttributesW(wpath.c_str()), (DWORD)FILE_ATTRIBUTE_NORMAL);
    std::u16string copy = u16(dir.path()) + u"/Kopie_ä.txt";
    EXPECT_TRUE(CopyFileW(wpath.c_str(), copy.c_str(), TRUE));
    EXPECT_TRUE(MoveFileExW(copy.c_str(), (u16(dir.path()) + u"/Ünterordner").c_str(), 0));
    EXPECT_TRUE(VyrTestDir::exists(dir / "Ünterordner"));
    EXPECT_TRUE(DeleteFileW(wpath.c_str()));

    /* A name that does not convert fails whole: nothing is created and
    ** nothing named by its first part is touched. */
    std::u16string lone = u16(dir.path()) + u"/abc";
    lone.push_back((char16_t)0xD800);
    lone += u"def";
    EXPECT_EQ(CreateFileW(lone.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    // This file has the name that would remain if conversion stopped at the bad byte, so it would
    // show a deletion or move that used the shortened name.
    ASSERT_TRUE(VyrTestDir::write(file("abc"), "keep"));
    // The literal is split because hex escapes take as many hex digits as follow, and "def" would
    // be read as part of the number.
    std::string bad = dir.path() + "/abc\xFF"
                                   "def";
    EXPECT_FALSE(DeleteFileA(bad.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(MoveFileExA(file("abc").c_str(), bad.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(VyrTestDir::read(file("abc")), "keep");
    EXPECT_EQ(GetFileAttributesA(bad.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

} // namespace
