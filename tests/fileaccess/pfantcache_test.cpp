// Directory-cache validation: the caching mode and its setter's note, the
// too-recent windows with supplied times, validity by write time, the
// epoch constant against Python's datetime, and the server clock of this
// machine. Mode 1 over real directories: watches that prove cached
// listings until a change, one kernel watch per cached directory, released
// with the entry, an overflowing event queue, and several threads sharing
// the cache.
#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfantcache.h"
#include "fileaccess/pfaopen.h"
#include "platform/platnotify.h"
#include "platform/plattime.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestpy.h"
#include "tests/support/vyrtestthreading.h"
#include "tests/support/vyrtestwatches.h"

using namespace pfatest;

namespace {

int64_t nowFileTime()
{
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    return (int64_t)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime);
}

class NtCache : public ScratchFiles {};

} // namespace

TEST(NtCacheEpoch, MatchesPythonDatetime)
{
    std::vector<std::string> ref = testPythonLines(
        "from datetime import datetime\nprint(int((datetime(1970,1,1)-datetime(1601,1,1)).total_seconds())*10**7)\n",
        {});
    ASSERT_EQ(ref.size(), 1u);
    EXPECT_EQ(std::to_string(NT_CACHE_EPOCH_1970), ref[0]);
}

TEST_F(NtCache, ModeStartsAtTwoAndTheSetterNotes)
{
    EXPECT_EQ(get_nt_directory_caching(), 2);
    EXPECT_EQ(set_nt_directory_caching(1), 1);
    EXPECT_NE(take().find("existing dirs may act strange"), std::string::npos);
    set_nt_directory_caching(0);
    set_nt_directory_caching(2);
    EXPECT_EQ(take().find("existing dirs may act strange"), std::string::npos);
    EXPECT_EQ(get_nt_directory_caching(), 2);
}

TEST_F(NtCache, TooRecentWindows)
{
    const int64_t now = nowFileTime();
    const struct {
        const char *path;
        int64_t age;
        int expected;
    } cases[] = {
        {"/data/models", 30000000, 0},          /* 3 s: older than the local window */
        {"/data/models", 10000000, 1},          /* 1 s */
        {"/data/models", -50000000, 0},         /* in the future: counts as old */
        {"\\\\server\\share", 3000000000LL, 1}, /* no server clock for a name without a drive */
    };
    for (const auto &c : cases)
        EXPECT_EQ(nt_cache_too_recent(c.path, now - c.age), c.expected) << c.path << " " << c.age;
}

TEST_F(NtCache, NoDriveIsEligible)
{
    EXPECT_EQ(nt_cache_drive('c'), nullptr);
    EXPECT_EQ(nt_cache_drive('3'), nullptr);
    EXPECT_EQ(nt_cache_drive_eligible('C'), 0);
    int32_t eligible = 7;
    int64_t written = 0;
    EXPECT_EQ(nt_cache_dir_eligible(dir.path().c_str(), &eligible, nullptr, &written), 0);
    EXPECT_EQ(eligible, 0);
}

TEST_F(NtCache, ValidWhileTheWriteTimeStands)
{
    int64_t stored = 0;
    ASSERT_TRUE(ntCacheDirWriteTime(dir.path().c_str(), &stored));
    struct stat st;
    ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
    EXPECT_EQ((stored - NT_CACHE_EPOCH_1970) / 10000000, (int64_t)st.st_mtime);
    EXPECT_EQ(nt_cache_dir_still_valid(dir.path().c_str(), 1, nullptr, stored), 1);
    struct utimbuf times {
        st.st_atime, st.st_mtime - 10
    };
    ASSERT_EQ(utime(dir.path().c_str(), &times), 0);
    EXPECT_EQ(nt_cache_dir_still_valid(dir.path().c_str(), 1, nullptr, stored), 0);
    EXPECT_EQ(nt_cache_dir_still_valid((dir / "missing").c_str(), 1, nullptr, stored), 0);
}

TEST_F(NtCache, ServerClockOfThisMachineOnly)
{
    int64_t offset = 99;
    EXPECT_EQ(nt_cache_server_offset("localhost", &offset), 1);
    EXPECT_LT(offset < 0 ? -offset : offset, 20000000); /* within the second the query rounds to */
    EXPECT_EQ(nt_cache_server_offset("far.away.example", &offset), 0);
    EXPECT_EQ(nt_cache_server_offset("far.away.example", &offset), 0); /* remembered, not asked again */
}

TEST_F(NtCache, InvalidateOnlyInModeOne)
{
    HANDLE watch = nullptr;
    EXPECT_EQ(nt_directory_cache_invalidate(&watch), 0); /* mode 2 */
    set_nt_directory_caching(1);
    take();
    EXPECT_EQ(nt_directory_cache_invalidate(&watch), 0);
    EXPECT_NE(take().find("unexpected NULL"), std::string::npos);
    EXPECT_EQ(watch, INVALID_HANDLE_VALUE);
    EXPECT_EQ(nt_directory_cache_invalidate(&watch), 0);
    set_nt_directory_caching(2);
}

/* ---- mode 1: change notifications over real directories ---- */

namespace {

int watchCount() { return testInotifyWatches(platChangeNotifyDescriptor()); }

/* The names an open directory record delivers, sorted. */
std::vector<std::string> names(pfa_file *d)
{
    std::vector<std::string> out;
    Rec e;
    while (pfaloc_call_FLPPPI(d, PFAM_PfaDirReadNext, e, nullptr, nullptr, 0) == 0) {
        char name[PFA_NAME_SIZE];
        if (pfa_get_file_name(e, PFA_SEL_NAME | PFA_SEL_EXT, name) == 0)
            out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

using Names = std::vector<std::string>;

class NtCacheWatch : public ScratchFiles {
protected:
    std::vector<std::string> locations; /* cache entries a test may have made */
    void SetUp() override
    {
        ScratchFiles::SetUp();
        set_nt_directory_caching(1);
        take();
    }
    void TearDown() override
    {
        ScratchFiles::TearDown();
        for (const std::string &l : locations)
            pfa_dir_cache_forget_path(l.c_str());
        set_nt_directory_caching(2);
    }
    /* A directory below the scratch directory holding empty files. */
    std::string makeDir(const std::string &leaf, const Names &files)
    {
        std::string d = dir / leaf;
        EXPECT_EQ(mkdir(d.c_str(), 0755), 0);
        for (const std::string &n : files)
            EXPECT_TRUE(VyrTestDir::write(d + "/" + n, ""));
        return d;
    }
    /* r names the directory d; its location string, by which the cache
    ** knows it. */
    std::string nameDir(pfa_file *r, const std::string &d)
    {
        pfa_close(r);
        EXPECT_EQ(pfa_put_full_name(r, (d + "/").c_str()), 0);
        char location[PFA_NAME_SIZE] = "";
        int type = r->location;
        EXPECT_EQ(pfa_get_location_string(r, location, &type), 0);
        locations.push_back(location);
        return location;
    }
    /* Opens r on d, reads its names and closes it; whether the listing was
    ** borrowed from the cache. */
    Names listOnce(pfa_file *r, bool *borrowed = nullptr)
    {
        EXPECT_EQ(pfa_dir_open(r), 0);
        if (borrowed)
            *borrowed = pfa_get_flags(r, PFA_FL_DIR_BORROWED) != 0;
        Names n = names(r);
        EXPECT_EQ(pfa_close(r), 0);
        return n;
    }
};

} // namespace

TEST_F(NtCacheWatch, EligibilityStartsAWatchThatProvesTheListingUntilAChange)
{
    const std::string d = makeDir("d", {"a.prt"});
    EXPECT_EQ(ntCachePathEligible(d.c_str()), 1);
    EXPECT_EQ(ntCachePathEligible("\\\\server\\share\\"), 0);
    EXPECT_EQ(ntCachePathEligible("c:\\data\\"), 0) << "no drive record for a letter";
    nameDir(f, d);
    EXPECT_EQ(pfaloc_call_FP(f, PFAM_PfaDirCacheEligible, (void *)d.c_str()), 1);

    int base = watchCount();
    int32_t eligible = 0;
    HANDLE watch = INVALID_HANDLE_VALUE;
    int64_t written = 0;
    ASSERT_EQ(nt_cache_dir_eligible(d.c_str(), &eligible, &watch, &written), 1);
    EXPECT_EQ(eligible, 1);
    EXPECT_EQ(watchCount(), base + 1);
    EXPECT_EQ(nt_cache_dir_still_valid(d.c_str(), eligible, &watch, 0), 1);
    EXPECT_EQ(nt_cache_dir_still_valid(d.c_str(), eligible, &watch, 0), 1) << "polling changes nothing";
    ASSERT_TRUE(VyrTestDir::write(d + "/b.prt", ""));
    EXPECT_EQ(nt_cache_dir_still_valid(d.c_str(), eligible, &watch, 0), 0);
    EXPECT_EQ(watch, INVALID_HANDLE_VALUE) << "an eligible state's watch is closed once it fired";
    EXPECT_EQ(watchCount(), base);
    EXPECT_EQ(nt_cache_dir_still_valid(d.c_str(), eligible, &watch, 0), 0) << "no watch proves nothing";

    /* Invalidating closes a live watch; a second time there is none. */
    ASSERT_EQ(nt_cache_dir_eligible(d.c_str(), &eligible, &watch, &written), 1);
    EXPECT_EQ(nt_directory_cache_invalidate(&watch), 1);
    EXPECT_EQ(watch, INVALID_HANDLE_VALUE);
    EXPECT_EQ(nt_directory_cache_invalidate(&watch), 0);
    EXPECT_EQ(watchCount(), base);

    /* No watch is made where it could not be kept or cannot be had. */
    EXPECT_EQ(nt_cache_dir_eligible(d.c_str(), &eligible, nullptr, &written), 0);
    EXPECT_EQ(eligible, 0);
    EXPECT_EQ(nt_cache_dir_eligible((d + "/missing/").c_str(), &eligible, &watch, &written), 0);
    EXPECT_EQ(nt_cache_dir_eligible((d + "/a.prt").c_str(), &eligible, &watch, &written), 0);
    EXPECT_EQ(watch, INVALID_HANDLE_VALUE);
    EXPECT_EQ(watchCount(), base);

    set_nt_directory_caching(2);
    EXPECT_EQ(ntCachePathEligible(d.c_str()), 0) << "mode 2 needs a drive record";
}

/* A change made behind the cache's back (no announcing call) is seen at the
** next open; a folder left alone is still lent from the cache. The entry's
** location word marks it: a re-made entry has none. */
TEST_F(NtCacheWatch, CachedListingsFollowChangesMadeBehindTheCache)
{
    struct Case {
        const char *what;
        void (*change)(const std::string &d);
        Names after;
    } cases[] = {
        {"file added",
         [](const std::string &d) { ASSERT_TRUE(VyrTestDir::write(d + "/c.prt", "")); },
         {"a.prt", "b.txt", "c.prt"}},
        {"file removed", [](const std::string &d) { ASSERT_EQ(unlink((d + "/b.txt").c_str()), 0); }, {"a.prt"}},
        {"file renamed",
         [](const std::string &d) { ASSERT_EQ(rename((d + "/a.prt").c_str(), (d + "/z.prt").c_str()), 0); },
         {"b.txt", "z.prt"}},
        {"folder made",
         [](const std::string &d) { ASSERT_EQ(mkdir((d + "/sub").c_str(), 0755), 0); },
         {"a.prt", "b.txt", "sub"}},
        {"attributes changed",
         [](const std::string &d) { ASSERT_EQ(chmod((d + "/a.prt").c_str(), 0444), 0); },
         {"a.prt", "b.txt"}},
    };
    const int base = watchCount();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string tag = std::to_string(n++);
        const std::string d = makeDir("changed" + tag, {"a.prt", "b.txt"});
        const std::string other = makeDir("quiet" + tag, {"x.prt"});
        const std::string dl = nameDir(f, d), ol = nameDir(g, other);
        EXPECT_EQ(listOnce(f), (Names{"a.prt", "b.txt"}));
        EXPECT_EQ(listOnce(g), (Names{"x.prt"}));
        ASSERT_EQ(pfaDirCacheState(dl.c_str()), PFA_DC_CACHED);
        ASSERT_EQ(pfaDirCacheState(ol.c_str()), PFA_DC_CACHED);
        EXPECT_EQ(watchCount(), base + 2) << "one watch per cached folder";
        pfa_dir_cache_set_location_word(dl.c_str(), 1);
        pfa_dir_cache_set_location_word(ol.c_str(), 1);

        bool borrowed = false;
        EXPECT_EQ(listOnce(f, &borrowed), (Names{"a.prt", "b.txt"}));
        EXPECT_TRUE(borrowed);
        EXPECT_EQ(pfa_dir_cache_location_word(dl.c_str()), 1) << "unchanged: served from the cache";

        c.change(d);
        EXPECT_EQ(listOnce(f, &borrowed), c.after);
        EXPECT_TRUE(borrowed) << "the new listing is cached in turn";
        EXPECT_EQ(pfa_dir_cache_location_word(dl.c_str()), -1) << "the stale entry was dropped";
        EXPECT_EQ(listOnce(g), (Names{"x.prt"}));
        EXPECT_EQ(pfa_dir_cache_location_word(ol.c_str()), 1) << "the quiet folder is still served from the cache";
        EXPECT_EQ(watchCount(), base + 2) << "the dropped entry's watch went with it";

        /* The new entry's watch sees the next change too. */
        ASSERT_TRUE(VyrTestDir::write(d + "/again.prt", ""));
        Names more = c.after;
        more.insert(std::lower_bound(more.begin(), more.end(), "again.prt"), "again.prt");
        EXPECT_EQ(listOnce(f), more);

        pfa_dir_cache_forget_path(dl.c_str());
        pfa_dir_cache_forget_path(ol.c_str());
        EXPECT_EQ(watchCount(), base);
    }
}

TEST_F(NtCacheWatch, WatchesLiveWithTheirListings)
{
    const int base = watchCount();
    const std::string one = makeDir("one", {"a"}), two = makeDir("two", {"b"}), three = makeDir("three", {"c"});
    const std::string l1 = nameDir(f, one);
    listOnce(f);
    nameDir(f, two);
    listOnce(f);
    EXPECT_EQ(watchCount(), base + 2);

    /* A listing by pattern is not cached: its watch ends with it. */
    const std::string l3 = nameDir(f, three);
    ASSERT_EQ(pfa_open_dir_subset(f, "c", nullptr, 0), 0);
    EXPECT_EQ(watchCount(), base + 3);
    ASSERT_EQ(pfa_close(f), 0);
    EXPECT_EQ(pfaDirCacheState(l3.c_str()), -1);
    EXPECT_EQ(watchCount(), base + 2);

    /* A second reader lists by itself; its watch shares the folder's kernel
    ** watch, which outlives it while the cache's entry holds it. */
    nameDir(f, one);
    nameDir(g, one);
    ASSERT_EQ(pfa_dir_open(f), 0);
    ASSERT_EQ(pfa_dir_open(g), 0);
    EXPECT_FALSE(pfa_get_flags(g, PFA_FL_DIR_BORROWED));
    EXPECT_EQ(watchCount(), base + 2);
    ASSERT_EQ(pfa_close(g), 0);
    ASSERT_EQ(pfa_close(f), 0);
    EXPECT_EQ(watchCount(), base + 2);
    pfa_dir_cache_set_location_word(l1.c_str(), 1);
    ASSERT_TRUE(VyrTestDir::write(one + "/new", ""));
    EXPECT_EQ(listOnce(f), (Names{"a", "new"}));
    EXPECT_EQ(pfa_dir_cache_location_word(l1.c_str()), -1) << "the cache's watch still saw the change";

    /* Forgetting the entry releases its watch. */
    EXPECT_EQ(pfa_dir_cache_forget_path(l1.c_str()), 0);
    EXPECT_EQ(pfaDirCacheState(l1.c_str()), -1);
    EXPECT_EQ(watchCount(), base + 1);

    /* A cached folder that is removed: the kernel ends the watch, and the
    ** next open drops the entry and fails. */
    const std::string l2 = nameDir(f, two);
    ASSERT_EQ(unlink((two + "/b").c_str()), 0);
    ASSERT_EQ(rmdir(two.c_str()), 0);
    EXPECT_EQ(watchCount(), base);
    EXPECT_EQ(pfa_dir_open(f), PFA_E_CANT_OPEN);
    EXPECT_EQ(pfaDirCacheState(l2.c_str()), -1);
}

namespace {

/* Makes a file once, in the middle of the next listing: another process
** changing the folder while it is listed. */
struct ChangeWhileListing {
    using Fn = BOOL (*)(HANDLE, LPWIN32_FIND_DATAW);
    static inline Fn saved = nullptr;
    static inline std::string file;
    explicit ChangeWhileListing(const std::string &path)
    {
        file = path;
        saved = qmoDispatch.win32FindNextFileW;
        qmoDispatch.win32FindNextFileW = [](HANDLE h, LPWIN32_FIND_DATAW data) -> BOOL {
            if (!file.empty()) {
                EXPECT_TRUE(VyrTestDir::write(file, ""));
                file.clear();
            }
            return saved(h, data);
        };
    }
    ~ChangeWhileListing() { qmoDispatch.win32FindNextFileW = saved; }
};

} // namespace

/* The watch starts before the listing is taken, so a change made while it
** is taken cannot leave a stale listing in the cache. */
TEST_F(NtCacheWatch, ChangeDuringTheListingIsNotLost)
{
    const std::string d = makeDir("d", {"a", "b"});
    const std::string l = nameDir(f, d);
    {
        ChangeWhileListing change(d + "/late");
        ASSERT_EQ(pfa_dir_open(f), 0);
        ASSERT_EQ(pfa_close(f), 0);
        EXPECT_TRUE(ChangeWhileListing::file.empty()) << "the listing went through the find slots";
    }
    ASSERT_EQ(pfaDirCacheState(l.c_str()), PFA_DC_CACHED);
    EXPECT_EQ(listOnce(f), (Names{"a", "b", "late"}));
}

/* When the kernel's queue overflows, the events it dropped could be any
** folder's: every cached listing is stale. The queue is filled for real,
** with attribute changes alternating between two files (equal consecutive
** events would be merged). */
TEST_F(NtCacheWatch, QueueOverflowInvalidatesEveryListing)
{
    int limit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    if (limit <= 0 || limit > 65536)
        GTEST_SKIP() << "an event queue of " << limit << " takes too long to fill";
    const std::string busy = makeDir("busy", {"p", "q"}), quiet = makeDir("quiet", {"x"});
    const std::string bl = nameDir(f, busy), ql = nameDir(g, quiet);
    listOnce(f);
    listOnce(g);
    pfa_dir_cache_set_location_word(bl.c_str(), 1);
    pfa_dir_cache_set_location_word(ql.c_str(), 1);
    int fds[2] = {open((busy + "/p").c_str(), O_RDONLY | O_CLOEXEC), open((busy + "/q").c_str(), O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(fds[0], 0);
    ASSERT_GE(fds[1], 0);
    for (int i = 0; i <= limit + 1; i++)
        ASSERT_EQ(futimens(fds[i & 1], nullptr), 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(listOnce(g), (Names{"x"}));
    EXPECT_EQ(pfa_dir_cache_location_word(ql.c_str()), -1) << "the quiet folder's listing was made anew";
    EXPECT_EQ(listOnce(f), (Names{"p", "q"}));
    EXPECT_EQ(pfa_dir_cache_location_word(bl.c_str()), -1);
    /* After the overflow, watches work as before. */
    pfa_dir_cache_set_location_word(ql.c_str(), 1);
    listOnce(g);
    EXPECT_EQ(pfa_dir_cache_location_word(ql.c_str()), 1);
    ASSERT_TRUE(VyrTestDir::write(quiet + "/y", ""));
    EXPECT_EQ(listOnce(g), (Names{"x", "y"}));
}

namespace {

constexpr int kReaders = 4, kRounds = 25;

struct Reader {
    std::string folder;
    bool writer = false;
    std::vector<size_t> seen; /* the count of names of each listing */
    bool ownFilesSeen = true;
};

/* Lists the folder again and again; the writer first adds a file each round
** and must find it (and every earlier one) in its next listing. */
void readOnThread(thrThread *t)
{
    Reader &r = *(Reader *)t->userData;
    Rec d;
    for (int i = 0; i < kRounds; i++) {
        if (r.writer && !VyrTestDir::write(r.folder + "/n" + std::to_string(i), ""))
            r.ownFilesSeen = false;
        if (pfa_put_full_name(d, (r.folder + "/").c_str()) != 0 || pfa_dir_open(d) != 0) {
            r.seen.push_back(0);
            continue;
        }
        Names n = names(d);
        pfa_close(d);
        r.seen.push_back(n.size());
        if (r.writer && n.size() < (size_t)i + 1)
            r.ownFilesSeen = false;
    }
}

/* Several threads share one cached folder while one of them adds files: no
** listing ever goes back to fewer names, and the adder always sees its own. */
void shareTheCacheBetweenThreads()
{
    pfatest::withdrawTestClaims();
    VyrTestDir folder;
    set_nt_directory_caching(1);
    std::vector<Reader> readers(kReaders);
    std::vector<thrCThread *> threads;
    for (int i = 0; i < kReaders; i++) {
        readers[(size_t)i].folder = folder.path();
        readers[(size_t)i].writer = i == 0;
        thrCThread *t = new thrCThread(false);
        t->func = readOnThread;
        t->userData = &readers[(size_t)i];
        EXPECT_TRUE(t->Start(THR_MODE_JOINABLE, 0));
        threads.push_back(t);
    }
    for (size_t i = 0; i < threads.size(); i++) {
        threads[i]->Wait();
        delete threads[i];
        const Reader &r = readers[i];
        EXPECT_TRUE(r.ownFilesSeen);
        EXPECT_TRUE(std::is_sorted(r.seen.begin(), r.seen.end())) << "reader " << i;
        EXPECT_EQ(r.seen.size(), (size_t)kRounds);
    }
    Rec d;
    ASSERT_EQ(pfa_put_full_name(d, (folder.path() + "/").c_str()), 0);
    ASSERT_EQ(pfa_dir_open(d), 0);
    EXPECT_EQ(names(d).size(), (size_t)kRounds);
    pfa_close(d);
    char location[PFA_NAME_SIZE];
    int type = d->location;
    ASSERT_EQ(pfa_get_location_string(d, location, &type), 0);
    pfa_dir_cache_forget_path(location);
    EXPECT_EQ(watchCount(), 0);
}

} // namespace

TEST(NtCacheWatchThreads, ReadersAndAWriterShareOneFolder) { vyrWithThreading(shareTheCacheBetweenThreads); }
