/*
 * Checks that file calls which may change a directory drop the cached listing of it, and that
 * calls which only read leave it alone. The main fixture works out the cache key of a scratch
 * directory and primes the cache by opening and closing the directory as a record; a test then
 * makes a call and looks at the cache state. Later tests cover the return values of the
 * narrow-name calls, version scans over made-up listings, and the agreement of the names-only
 * listing with the full one. The cache and the made-up listing outlive a single step, so loops
 * forget the cached entry before their next turn.
 */
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>

#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfasyscall.h"
#include "platform/platerror.h"
#include "platform/platnotify.h"
#include "tests/fileaccess/pfa_listing_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"

using namespace pfatest;

namespace {

/* A scratch directory the cache holds a listing of (through a listing
** location whose location string is the directory's own). */
class Announce : public Reports {
protected:
    VyrTestDir dir;
    ListingLocation loc;
    std::string key;
    // The key is taken from the location string of a file inside the directory, so it has the very
    // form the library derives from a file name. The file "f" is only named and never created;
    // "old" is the one file the tests find on disk.
    void SetUp() override
    {
        Reports::SetUp();
        withdrawTestClaims();
        Rec file;
        ASSERT_EQ(pfa_put_full_name(file, (dir / "f").c_str()), 0);
        char text[PFA_NAME_SIZE];
        int type;
        ASSERT_EQ(pfa_get_location_string(file, text, &type), 0);
        key = text;
        ASSERT_TRUE(VyrTestDir::write(dir / "old", "old"));
    }
    // Opening the directory record reads the listing, and the listing must still be in the cache
    // after the record is closed. The last assertion makes sure a later "not cached" result comes
    // from the call under test and not from a listing that was never stored.
    void cache()
    {
        Rec d;
        loc.name(d, key);
        ASSERT_EQ(pfa_dir_open(d), 0);
        ASSERT_EQ(pfa_close(d), 0);
        ASSERT_EQ(pfaDirCacheState(key.c_str()), PFA_DC_CACHED);
    }
    // A state of -1 means the cache has no entry for the key; every other state counts as cached.
    bool cached() { return pfaDirCacheState(key.c_str()) != -1; }
};

// The cases run in table order and build on each other's files: "fopen w" creates "new", "rename"
// turns it into "renamed", and DeleteFileA removes that. In the same way mkdir makes "sub" for
// rmdir, and CopyFileA makes "copy" for pfafs_delete. Moving or removing a case can break a later
// one.
TEST_F(Announce, TableOfCalls)
{
    const std::string old = dir / "old", neu = dir / "new", absent = dir / "absent";
    struct Case {
        const char *what;
        std::function<void()> call;
        // True when the call must drop the listing, whether or not it succeeds: "fopen wx" on the
        // existing "old" returns null and unlink of "absent" returns -1, yet both drop it.
        // MoveFileA between two paths outside the scratch directory leaves it in place.
        bool announces;
    } cases[] = {
        {"fopen r", [&] { fclose(pfa_announce_fopen(old.c_str(), "r")); }, false},
        {"fopen w", [&] { fclose(pfa_announce_fopen(neu.c_str(), "w")); }, true},
        {"fopen a", [&] { fclose(pfa_announce_fopen(old.c_str(), "a")); }, true},
        {"fopen wx failing", [&] { EXPECT_EQ(pfa_announce_fopen(old.c_str(), "wx"), nullptr); }, true},
        {"open without create", [&] { close(pfa_announce_open(old.c_str(), PFA_O_RDWR, 0)); }, false},
        {"open with create", [&] { close(pfa_announce_open(neu.c_str(), PFA_O_RDWR | PFA_O_CREAT, 0644)); }, true},
        {"CreateFileA open-existing",
         [&] {
             // OPEN_EXISTING cannot add a name to the directory, so the listing stays valid.
             win32CloseFileHandle(
                 pfa_announce_CreateFileA(old.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
         },
         false},
        {"CreateFileA open-always",
         [&] {
             // The disposition decides, not the outcome: "new" already exists here and access is
             // read-only, but OPEN_ALWAYS could have created the file, so the listing goes.
             win32CloseFileHandle(
                 pfa_announce_CreateFileA(neu.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
         },
         true},
        {"MoveFileA without target", [&] { EXPECT_FALSE(pfa_announce_MoveFileA(old.c_str(), nullptr)); }, true},
        {"MoveFileA elsewhere", [&] { EXPECT_FALSE(pfa_announce_MoveFileA("/nonexistent/a", "/nonexistent/b")); },
         false},
        {"unlink failing", [&] { EXPECT_EQ(pfa_announce_unlink(absent.c_str()), -1); }, true},
        {"rename", [&] { EXPECT_EQ(pfa_announce_rename(neu.c_str(), (dir / "renamed").c_str()), 0); }, true},
        {"mkdir then rmdir", [&] { EXPECT_EQ(pfa_announce_mkdir((dir / "sub").c_str()), 0); }, true},
        {"rmdir", [&] { EXPECT_EQ(pfa_announce_rmdir((dir / "sub").c_str()), 0); }, true},
        {"DeleteFileA", [&] { EXPECT_TRUE(pfa_announce_DeleteFileA((dir / "renamed").c_str())); }, true},
        {"CopyFileA", [&] { EXPECT_TRUE(pfa_announce_CopyFileA(old.c_str(), (dir / "copy").c_str(), FALSE)); }, true},
        {"pfafs_create_file open-existing",
         [&] { win32CloseFileHandle(pfafs_create_file(old.c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0)); }, false},
        {"pfafs_delete", [&] { EXPECT_EQ(pfafs_delete((dir / "copy").c_str()), 0); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cache();
        errno = 0;
        c.call();
        EXPECT_EQ(cached(), !c.announces);
        // A case that announces nothing leaves its listing behind; forgetting it makes the next
        // turn read the directory afresh.
        pfa_dir_cache_forget_path(key.c_str());
    }
}

// Dropping the listing must not disturb the error the system call left, neither the last error of
// the Win32 forms nor errno of the POSIX forms.
TEST_F(Announce, FailedSystemCallKeepsItsError)
{
    cache();
    EXPECT_FALSE(pfa_announce_DeleteFileA((dir / "absent").c_str()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(cached());
    // The first exclusive create makes the file, so the same call repeated must fail with EEXIST.
    EXPECT_EQ(pfa_announce_open((dir / "absent").c_str(), PFA_O_RDONLY | PFA_O_CREAT | PFA_O_EXCL, 0644) >= 0, true);
    EXPECT_EQ(pfa_announce_open((dir / "absent").c_str(), PFA_O_RDONLY | PFA_O_CREAT | PFA_O_EXCL, 0644), -1);
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(Announce, WritingAFileThroughARecordDropsTheListing)
{
    cache();
    Rec f;
    ASSERT_EQ(pfa_put_full_name(f, (dir / "w.txt").c_str()), 0);
    // The file does not exist yet, so this open fails. The listing survives because the mode is a
    // reading one; the "wb" open below creates the file and drops it.
    ASSERT_EQ(pfa_fopen(f, 0, "rb"), PFA_E_ERROR);
    EXPECT_TRUE(cached()) << "a read announces nothing";
    ASSERT_EQ(pfa_fopen(f, 0, "wb"), 0);
    EXPECT_FALSE(cached());
    EXPECT_EQ(pfa_close(f), 0);
}

/* The trace redirect opens its file once per process: a fresh one. */
class AnnounceChild : public ::testing::Test {};

// Runs the AnnounceChild tests in a child process with the variable set. In an ordinary run the
// variable is missing and the test there skips itself.
TEST(AnnounceDriver, InAChild) { testExpectChildrenPass("AnnounceChild", "VYR_ANNOUNCE_CHILD=1"); }

TEST_F(AnnounceChild, TraceRedirectWritesThroughTheAnnouncingOpen)
{
    if (!getenv("VYR_ANNOUNCE_CHILD"))
        GTEST_SKIP() << "runs in a child";
    withdrawTestClaims();
    VyrTestDir dir;
    ListingLocation loc;
    Rec file, d;
    ASSERT_EQ(pfa_put_full_name(file, (dir / "std.out").c_str()), 0);
    char key[PFA_NAME_SIZE];
    int type;
    ASSERT_EQ(pfa_get_location_string(file, key, &type), 0);
    // The same priming as in the Announce fixture, done by hand because this test has a plain
    // fixture.
    loc.name(d, key);
    ASSERT_EQ(pfa_dir_open(d), 0);
    ASSERT_EQ(pfa_close(d), 0);
    ASSERT_EQ(pfaDirCacheState(key), PFA_DC_CACHED);
    trace_set_stdout_file((dir / "std.out").c_str());
    trace_printf("redirected\n");
    trace_set_redirect(0);
    EXPECT_EQ(pfaDirCacheState(key), -1);
    EXPECT_EQ(VyrTestDir::read(dir / "std.out"), "redirected\r\n") << "a text stream";
}

// Most of the pfafs calls here return 0 on success and 1 on failure, while the security calls
// return a Win32 truth value. The steps share the directory "d": "old" is moved into it, copied
// there, listed and watched, so their order matters.
TEST_F(Announce, NarrowNameCalls)
{
    EXPECT_EQ(pfafs_create_directory((dir / "d").c_str(), nullptr), 0);
    EXPECT_EQ(pfafs_create_directory((dir / "d").c_str(), nullptr), 1) << "exists";
    EXPECT_EQ(pfafs_get_attributes((dir / "d").c_str()) & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(pfafs_get_attributes((dir / "none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(pfafs_move(((dir / "old")).c_str(), (dir / "d/moved").c_str(), 0), 0);
    EXPECT_EQ(pfafs_copy((dir / "d/moved").c_str(), (dir / "d/copied").c_str(), TRUE), 0);
    EXPECT_EQ(pfafs_copy((dir / "d/moved").c_str(), (dir / "d/copied").c_str(), TRUE), 1) << "fail if exists";
    int found = 0;
    // The unary plus turns the lambda, which captures nothing, into a plain function pointer; the
    // counter travels through the void pointer instead. Names starting with a dot are skipped, so
    // "." and ".." do not count and exactly "moved" and "copied" remain, while the call's own
    // result may be higher than 2.
    auto count = +[](void *n, const char *name, DWORD, DWORD, const FILETIME *) {
        if (name[0] != '.')
            ++*(int *)n;
    };
    EXPECT_GE(pfafs_find_files((dir / "d/*").c_str(), &found, count), 2);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(pfafs_remove_directory((dir / "d").c_str()), 1) << "not empty";
    char cwd[PFA_NAME_SIZE];
    EXPECT_GT(pfafs_get_current_directory(cwd), 0u);
    // Starts as a non-null value so that the check below proves the failing call sets it to null.
    void *descriptor = (void *)1;
    EXPECT_FALSE(pfafs_get_security(dir.path().c_str(), 0, &descriptor));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(descriptor, nullptr);
    EXPECT_FALSE(pfafs_set_security(dir.path().c_str(), 0, nullptr));
    /* The watch reaches the platform's change notification with the name. */
    HANDLE watch = pfafs_watch_directory((dir / "d").c_str(), FALSE, 0x11F);
    ASSERT_NE(watch, INVALID_HANDLE_VALUE);
    // A zero timeout only polls: the watch is quiet until "copied" is deleted, then signalled.
    EXPECT_EQ(WaitForSingleObject(watch, 0), (DWORD)WAIT_TIMEOUT);
    EXPECT_EQ(pfafs_delete((dir / "d/copied").c_str()), 0);
    EXPECT_EQ(WaitForSingleObject(watch, 0), (DWORD)WAIT_OBJECT_0);
    EXPECT_TRUE(FindCloseChangeNotification(watch));
    // "moved" is a file, and a watch needs a directory.
    EXPECT_EQ(pfafs_watch_directory((dir / "d/moved").c_str(), FALSE, 0x11F), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIRECTORY);
    // A name of PFA_NAME_SIZE characters leaves no room for the terminating zero in a buffer of
    // that size.
    EXPECT_EQ(pfafs_watch_directory(std::string(PFA_NAME_SIZE, 'n').c_str(), FALSE, 0x11F), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE);
    char *temp = pfafs_temp_name(dir.path().c_str(), "pf");
    ASSERT_NE(temp, nullptr);
    // Searching backwards from position 0 can match only at the start, so this tests that the name
    // begins with the directory. The caller owns the returned string and releases it with free.
    EXPECT_EQ(std::string(temp).rfind(dir.path(), 0), 0u);
    free(temp);
}

/* Versions of m.prt in a listing: newest, next and the case rule. */
TEST_F(Announce, VersionScansOfAListing)
{
    struct {
        std::vector<std::string> names;
        // A bare "m.prt" counts as version 0, yet the next version after it is 2; with no match at
        // all the next is 1. Suffixes such as ".03", ".0" and ".-2" are not versions, and
        // "m.prtx.5" belongs to another name. "M.PRT.7" counts only when case is ignored, giving 7
        // and 8 instead of 2 and 3.
        int caseSensitive, newest, next; /* newest -2: not found */
    } cases[] = {
        {{"m.prt", "m.prt.3", "other.prt.9"}, 0, 3, 4},
        {{"m.prt"}, 0, 0, 2},
        {{}, 0, -2, 1},
        {{"m.prt.03", "m.prt.0", "m.prtx.5"}, 0, -2, 1},
        {{"m.prt.-2"}, 0, -2, 1},
        {{"M.PRT.7", "m.prt.2"}, 0, 7, 8},
        {{"M.PRT.7", "m.prt.2"}, 1, 2, 3},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.names.size() ? c.names[0] : "empty");
        ListingLocation::names = c.names;
        ListingLocation::caseSensitive = c.caseSensitive;
        Rec d;
        loc.name(d, "/versions/");
        int n = -1;
        // Mode 1 asks for the newest version and fails when there is none; mode 2 below asks for
        // the next one and succeeds even for an empty listing.
        int r = pfa_scan_versions(d, "m.prt", 1, &n, 0);
        if (c.newest == -2) {
            EXPECT_EQ(r, PFA_E_NOT_FOUND);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(n, c.newest);
        }
        ASSERT_EQ(pfa_scan_versions(d, "m.prt", 2, &n, 0), 0);
        EXPECT_EQ(n, c.next);
        EXPECT_FALSE(pfa_is_open(d)) << "the caller's directory stays closed";
        // Each case uses the same location, so without this the next scan could be answered from
        // the names of the case before.
        pfa_dir_cache_forget_path("/versions/");
    }
    EXPECT_EQ(pfa_scan_versions(nullptr, "m.prt", 1, nullptr, 0), PFA_E_NO_ACCESS);
}

using Listed = std::set<std::pair<std::string, DWORD>>;

// Keeps only the directory and hidden bits, the ones both listings are compared on. The set makes
// the comparison independent of the order in which names arrive.
void collectListed(void *to, const char *name, DWORD attributes, DWORD, const FILETIME *)
{
    ((Listed *)to)->insert({name, attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)});
}

/* The names-only listing against the full one: names, bits, count and the
** error of a listing that finds nothing. */
TEST_F(Announce, NamesOnlyListingMatchesTheFullOne)
{
    ASSERT_EQ(pfafs_create_directory((dir / "sub").c_str(), nullptr), 0);
    ASSERT_EQ(pfafs_create_directory((dir / ".hid").c_str(), nullptr), 0);
    ASSERT_TRUE(VyrTestDir::write(dir / "m.prt.1", "") && VyrTestDir::write(dir / "\xC3\xA9t\xC3\xA9", ""));
    ASSERT_EQ(symlink("sub", (dir / "m.link").c_str()), 0);
    const std::string missing = dir / "missing/*";
    // Besides two patterns with matches, these cover a pattern matching nothing, a directory that
    // does not exist and a file used as a directory.
    for (const std::string &pattern : {dir / "*", dir / "m.*", dir / "none*", missing, dir / "old/*"}) {
        SCOPED_TRACE(pattern);
        Listed full, names;
        // Cleared before each listing, so an error seen afterwards was not left by an earlier
        // call.
        SetLastError(ERROR_SUCCESS);
        int n = pfafs_find_files(pattern.c_str(), &full, collectListed);
        DWORD fullError = GetLastError();
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(pfafs_find_names(pattern.c_str(), &names, collectListed), n);
        EXPECT_EQ(names, full);
        if (n == 0) {
            EXPECT_EQ(GetLastError(), fullError);
        }
    }
}

// Takes the place of the first-file search and always fails, with an error the test can recognise.
HANDLE refusedFind(LPCWSTR, LPWIN32_FIND_DATAW)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
}

TEST_F(Announce, NamesOnlyListingGoesThroughAnInterceptor)
{
    qmoDispatchOps ops;
    ops.win32FindFirstFileW = refusedFind;
    qmoDispatchInstallInterceptors(&ops);
    Listed names;
    int n = pfafs_find_names((dir / "*").c_str(), &names, collectListed);
    // Read before the interceptors are removed, since that step could change the last error.
    DWORD error = GetLastError();
    qmoDispatchRemoveInterceptors();
    EXPECT_EQ(n, 0);
    EXPECT_EQ(error, (DWORD)ERROR_NOT_SUPPORTED);
    // With the interceptor gone the same listing finds files again, so the failure above came from
    // the replaced call.
    EXPECT_GT(pfafs_find_names((dir / "*").c_str(), &names, collectListed), 0);
}

} // namespace
