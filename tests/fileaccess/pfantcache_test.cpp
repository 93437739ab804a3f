// Directory-cache validation: the caching mode and its setter's note, the
// too-recent windows with supplied times, validity by write time, the
// epoch constant against Python's datetime, and the server clock of this
// machine.
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <utime.h>

#include "fileaccess/pfadircache.h"
#include "fileaccess/pfantcache.h"
#include "platform/plattime.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestpy.h"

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
