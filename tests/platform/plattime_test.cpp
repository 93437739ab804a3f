/*
 * Compares the clock calls with independent sources: clock_gettime, the C calendar functions and
 * Python. Since time moves on during a test, each reading is taken between two reference readings
 * and must lie between them. The references are converted to the unit of the value tested, either
 * 100-nanosecond ticks, milliseconds or seconds, so that both sides round alike.
 */
#include "platform/plattime.h"

#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "platform/platerror.h"
#include "tests/support/vyrtestcmd.h"

namespace {

uint64_t ticks(const FILETIME &f) { return ((uint64_t)f.dwHighDateTime << 32) | f.dwLowDateTime; }

uint64_t ticksOf(const struct timespec &ts)
{
    // Adding the seconds from 1601 to 1970 comes first, so times before 1970 are not negative when
    // multiplied. For the Unix epoch the result is 116444736000000000 ticks.
    return ((uint64_t)ts.tv_sec + 11644473600ull) * 10000000ull + (uint64_t)ts.tv_nsec / 100;
}

TEST(Clock, FileTimeCountsFrom1601AgainstClockGettime)
{
    struct timespec before, after;
    FILETIME ft;
    clock_gettime(CLOCK_REALTIME, &before);
    GetSystemTimeAsFileTime(&ft);
    clock_gettime(CLOCK_REALTIME, &after);
    EXPECT_LE(ticksOf(before), ticks(ft));
    EXPECT_LE(ticks(ft), ticksOf(after));

    // early lies one second before 1601. It must give 0, because the negative count would wrap to
    // a huge unsigned value.
    struct timespec epoch = {0, 0}, early = {-11644473601LL, 0};
    EXPECT_EQ(ticks(platFileTimeFromTimespec(epoch)), 116444736000000000ull);
    EXPECT_EQ(ticks(platFileTimeFromTimespec(early)), 0u) << "before 1601";
}

TEST(Clock, SystemTimeIsUtcWithMilliseconds)
{
    struct timespec before, after;
    SYSTEMTIME st;
    clock_gettime(CLOCK_REALTIME, &before);
    GetSystemTime(&st);
    clock_gettime(CLOCK_REALTIME, &after);
    struct tm tm = {};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    // timegm works out tm_wday from the date and ignores what was there, which makes it an
    // independent check of wDayOfWeek. The fields are shifted first because struct tm counts years
    // from 1900 and months from 0.
    time_t t = timegm(&tm);
    EXPECT_EQ(tm.tm_wday, st.wDayOfWeek);
    int64_t ms = (int64_t)t * 1000 + st.wMilliseconds;
    EXPECT_LE((int64_t)before.tv_sec * 1000 + before.tv_nsec / 1000000, ms);
    EXPECT_LE(ms, (int64_t)after.tv_sec * 1000 + after.tv_nsec / 1000000);
}

TEST(Clock, NetRemoteTodAnswersForThisMachineOnly)
{
    char host[256];
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    std::u16string unc = u"\\\\";
    for (const char *p = host; *p; p++)
        unc += (char16_t)(unsigned char)*p;
    /* The reference is the clock the answer reads: time() may lag behind it
    ** by up to a tick of the coarse clock. */
    auto now = [] {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    // Null, an empty name, localhost and the host name after two backslashes all mean this
    // machine. Each successful call returns a new buffer that the caller frees with
    // NetApiBufferFree.
    for (const char16_t *server : {(const char16_t *)nullptr, u"", u"localhost", unc.c_str()}) {
        LPBYTE buf = nullptr;
        time_t before = now();
        ASSERT_EQ(NetRemoteTOD(server, &buf), (NET_API_STATUS)NERR_Success);
        time_t after = now();
        TIME_OF_DAY_INFO *tod = (TIME_OF_DAY_INFO *)buf;
        EXPECT_LE((time_t)tod->tod_elapsedt, after);
        EXPECT_GE((time_t)tod->tod_elapsedt, before);
        struct tm utc;
        time_t t = (time_t)tod->tod_elapsedt;
        gmtime_r(&t, &utc);
        EXPECT_EQ(tod->tod_hours, (DWORD)utc.tm_hour);
        EXPECT_EQ(tod->tod_year, (DWORD)utc.tm_year + 1900);
        EXPECT_EQ(tod->tod_weekday, (DWORD)utc.tm_wday);
        EXPECT_LT(tod->tod_hunds, 100u);
        EXPECT_GE(tod->tod_tinterval, 1u);
        EXPECT_EQ(NetApiBufferFree(buf), (NET_API_STATUS)NERR_Success);
    }
    LPBYTE buf = (LPBYTE)1;
    EXPECT_EQ(NetRemoteTOD(u"\\\\vyr-some-other-server", &buf), (NET_API_STATUS)ERROR_NOT_SUPPORTED);
    EXPECT_EQ(NetRemoteTOD(nullptr, nullptr), (NET_API_STATUS)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NetApiBufferFree(nullptr), (NET_API_STATUS)NERR_Success);
}

TEST(Clock, TickCountIsMonotonicMillisecondsAsPythonReadsThem)
{
    /* Python's time.monotonic reads the same clock: its milliseconds, taken
    ** between two ticks, lie between them (a few milliseconds of slack for
    ** the rounding of either side). */
    DWORD before = GetTickCount();
    std::string out = testCommandOutput("python3 -c 'import time; print(int(time.monotonic() * 1000) % 2**32)'");
    DWORD after = GetTickCount();
    // Stops here if python3 gave no output, since std::stoull throws on an empty string.
    ASSERT_FALSE(out.empty());
    DWORD python = (DWORD)std::stoull(out);
    // Unsigned differences stay right when the counter wraps at 2^32. With before 1000 and after
    // 1050, a Python value of 998 gives 3 against 60 and passes; 994 gives -1, which wraps to
    // 4294967295 and fails.
    EXPECT_LE((DWORD)(python - before + 5), (DWORD)(after - before + 10)) << before << " " << python << " " << after;
}

} // namespace
