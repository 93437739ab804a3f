// The 64-bit time, the computer name and the alarm. vyr_alarm delivers on a
// std::thread of its own, so these suites run with the threaded ones.
#include "coretools/vyrunixemu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

#include "coretools/vyrsignal.h"
#include "tests/coretools/coretools_trace_testutil.h"

namespace {

TEST(VyrUnixEmu, TimeAndComputerName)
{
    int64_t stored = 0;
    // Readings of time() before and after bracket the result, so a second that ticks over between
    // the calls cannot fail the test.
    time_t before = time(nullptr);
    int64_t now = vyr_time64(&stored);
    EXPECT_EQ(now, stored);
    EXPECT_GE(now, (int64_t)before);
    EXPECT_LE(now, (int64_t)time(nullptr));
    EXPECT_EQ(vyr_time64(nullptr) >= now, true);

    char name[256] = {};
    EXPECT_NE(vyr_computer_name(name, sizeof name), 0);
    EXPECT_GT(strlen(name), 0u);
    EXPECT_EQ(vyr_computer_name(nullptr, 10), 0);
    vyr_noop();
}

std::mutex g_mutex;
std::condition_variable g_fired;
// Atomic because the tests read it without g_mutex, whereas g_argument is read only while the lock
// is held.
std::atomic<int> g_calls{0};
int g_argument;

void alarmHandler(int signal)
{
    // Held over store, count and notify, so the waiter cannot test its predicate and then miss the
    // wake-up.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_argument = signal;
    g_calls++;
    g_fired.notify_all();
}

class VyrAlarm : public coretest::ReportsOnTest {
protected:
    void SetUp() override
    {
        coretest::ReportsOnTest::SetUp();
        previous = vyr_signal(VYR_SIGALRM, alarmHandler);
    }
    void TearDown() override
    {
        vyr_signal(VYR_SIGALRM, previous);
        coretest::ReportsOnTest::TearDown();
    }
    vyr_sig_handler previous = nullptr;
};

TEST_F(VyrAlarm, FiresWithTenOnItsOwnThread)
{
    // The count is never reset, so the wait looks for growth past this value; an alarm that fires
    // before the wait begins is still seen.
    int before = g_calls;
    EXPECT_EQ(vyr_alarm(1), 0);
    std::unique_lock<std::mutex> lock(g_mutex);
    // Bounded only so that a lost alarm fails instead of hanging.
    ASSERT_TRUE(g_fired.wait_for(lock, std::chrono::seconds(60), [&] { return g_calls > before; }));
    EXPECT_EQ(g_argument, 10);
}

TEST_F(VyrAlarm, CancelKeepsTheHandlerFromRunning)
{
    int before = g_calls;
    EXPECT_EQ(vyr_alarm(3600), 0);
    vyr_alarm_cancel();
    EXPECT_EQ(capture.take(), "");
    // The first cancel found a pending alarm and stayed silent; this one has none left and reports
    // so.
    vyr_alarm_cancel();
    EXPECT_EQ(capture.take(), "No alarm to terminate.\n");
    EXPECT_EQ(g_calls, before);
}

} // namespace
