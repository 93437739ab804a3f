/*
** Clocks: the time of day and the stopwatch over a fake clock, the elapsed
** clock, the delay rules, sleeps, the random generator against a Python model
** and the timing trace. Tests that need a fresh process state or a fake clock
** run in a forked child.
*/
#include "coretools/vyrclock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "coretools/vyrrunmode.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_clock_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestpy.h"

namespace {

/* A capture in a forked child: the first write opens (and empties) the
** trace file, so the capture starts after one. */
coretest::TraceCapture childCapture()
{
    coretest::TraceCapture::path();
    // The dash opens the trace file and is not part of any result: the capture returned below
    // starts after it, so take() gives back just what the test itself traced.
    trace_printf("-");
    return coretest::TraceCapture();
}

TEST(Clock, TimeOfDayAndStopwatch)
{
    // The child returns the collected values followed by the captured trace, so one comparison
    // covers the numbers, the wording of both prints and their order.
    std::string out = coretest::inChild([] {
        coretest::TraceCapture capture = childCapture();
        std::string r;
        coretest::FakeClock clock(1000000100, 900);
        int t[2];
        EXPECT_EQ(vyr_gettimeofday(t), 0);
        r += std::to_string(t[0]) + " " + std::to_string(t[1]) + ";";
        EXPECT_DOUBLE_EQ(vyr_time_seconds(), 1000000100.9);
        vyr_stopwatch_start(t);
        // The stop time has the smaller fraction, so the subtraction has to borrow a second:
        // 1000000102.100 less 1000000100.900 is 1 second and 200000 microseconds, not 2 seconds
        // and a negative part.
        coretest::fakeClock().seconds = 1000000102;
        coretest::fakeClock().millis = 100;
        // Stopping overwrites the start time in t with the elapsed time. Both prints below read t
        // as a duration, so they have to come after it.
        vyr_stopwatch_stop(t);
        r += std::to_string(t[0]) + " " + std::to_string(t[1]) + ";";
        vyr_stopwatch_print(t, "load");
        // One frame in 1.2 seconds gives 1 / 1.2 = 0.833.
        vyr_stopwatch_print_fps(t, "draw");
        return r + capture.take();
    });
    EXPECT_EQ(out, "1000000100 900000;1 200000;elapsed time for load was 1 seconds, 200000 microseconds\n"
                   "frames per second for draw was 0.833\n");
}

TEST(Clock, StopwatchAcrossTheWrapOfThe32BitSeconds)
{
    std::string out = coretest::inChild([] {
        // 0x7FFFFFFF is the largest signed 32-bit second. The stop time 0x80000005 no longer fits
        // the int in t[0], yet the difference modulo 2^32 is still 6.
        coretest::FakeClock clock(0x7FFFFFFFLL, 0);
        int t[2];
        vyr_stopwatch_start(t);
        coretest::fakeClock().seconds = 0x80000005LL;
        vyr_stopwatch_stop(t);
        return std::to_string(t[0]) + " " + std::to_string(t[1]);
    });
    EXPECT_EQ(out, "6 0");
}

TEST(Clock, ProcessTimesAreWholeSecondsAndMicroseconds)
{
    // Starting from -1 makes a call that stores nothing fail the checks below.
    int sys[2] = {-1, -1}, user[2] = {-1, -1};
    EXPECT_EQ(vyr_process_system_time(sys), 0);
    EXPECT_EQ(vyr_process_user_time(user), 0);
    for (int *t : {sys, user}) {
        EXPECT_GE(t[0], 0);
        EXPECT_GE(t[1], 0);
        // The second element is only the fraction of a second; a full million has to be carried
        // into the first.
        EXPECT_LT(t[1], 1000000);
    }
}

TEST(Clock, ElapsedClockStartsAtZero)
{
    // The first call in a process sets the zero point, so an earlier call in the same process
    // would spoil the expected zeros.
    coretest::expectFromFreshProcess(
        [] {
            coretest::FakeClock clock(5000, 0);
            // The sevens show that the first call itself writes elapsed_ms and clears both
            // reserved fields.
            vyr_clock_rec rec = {7, 7, {7, 7}};
            int32_t result = elapsed_clock(&rec);
            std::string r = std::to_string(result) + " " + std::to_string(rec.elapsed_ms) + " " +
                            std::to_string(rec.reserved[0]) + std::to_string(rec.reserved[1]);
            // The processor clock is not faked, so its value is left out of the text and checked
            // only for being non-negative and not running backwards.
            int first = rec.process_clock;
            coretest::fakeClock().seconds = 5003;
            result = elapsed_clock(&rec);
            r += " " + std::to_string(result) + " " + std::to_string(rec.elapsed_ms);
            EXPECT_GE(first, 0);
            EXPECT_GE(rec.process_clock, first);
            return r;
        },
        "0 0 00 3000 3000");
}

TEST(Clock, DelayRules)
{
    /* Each reading of the fake clock advances it a second: the wait ends after as many
    ** readings as whole seconds are asked for (the processor clock adds under a second). */
    struct Case {
        // The wait is given in tenths of a second and readings include the one at the start: 20
        // tenths read 100, 101 and 102, three readings. 50 tenths take no more readings than 30,
        // as the wait is capped at three seconds. Mode 1 also traces the request, modes 9029 and
        // 9329 return without reading the clock, and mode 73 stops after two readings.
        int runMode, tenths, result, readings;
        const char *trace;
    } cases[] = {
        {0, -1, -1, 0, ""},
        {0, 20, 0, 3, ""},
        {0, 30, 0, 4, ""},
        {0, 50, 0, 4, ""},
        {1, 50, 0, 4, "qdl_delay: More than a 3 second delay requested.\n"},
        {9029, 20, 0, 0, ""},
        {9329, 50, 0, 0, "qdl_delay: More than a 3 second delay requested.\n"},
        {73, 30, 0, 2, ""},
    };
    for (const Case &c : cases) {
        std::string out = coretest::inChild([&] {
            coretest::TraceCapture capture = childCapture();
            // The run mode is set in the child, so one case cannot change the rules for the next.
            set_run_mode(c.runMode);
            coretest::FakeClock clock(100, 0);
            coretest::fakeClock().step = 1;
            int r = qdl_delay(c.tenths);
            return std::to_string(r) + " " + std::to_string(coretest::fakeClock().readings) + " " + capture.take();
        });
        EXPECT_EQ(out, std::to_string(c.result) + " " + std::to_string(c.readings) + " " + c.trace)
            << c.runMode << " " << c.tenths;
    }
    EXPECT_EQ(qdl_delay(1), 0); /* one real wait */
}

TEST(Clock, Sleeps)
{
    // Each row holds the two arguments and the expected result: nothing to wait for, or a negative
    // part, gives 0, and a wait that took place gives 1.
    const int cases[][3] = {{0, 0, 0}, {-1, 0, 0}, {0, -5, 0}, {0, 500, 1}, {0, 2000, 1}};
    for (auto &c : cases)
        EXPECT_EQ(vyr_sleep(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    EXPECT_EQ(vyr_sleep_us(10), 1);
    EXPECT_EQ(vyr_sleep_us(1500), 1);
}

TEST(Clock, RandomFollowsTheModelAndLeavesRandAlone)
{
    std::string ours = coretest::inChild([] {
        // The generator takes its seed from the clock at first use, so it needs a fresh process
        // and a fixed time. Here the seed is 34567 * 4096 + 45000 = 141631432.
        coretest::FakeClock clock(1234567, 345);
        srand(99);
        int expected = rand();
        // Seeding again rewinds rand(). If the six draws below used the C generator, the next
        // rand() would no longer be the first number after srand(99).
        srand(99);
        std::string r;
        for (int i = 0; i < 6; i++)
            r += std::to_string((unsigned)vyr_random32()) + "\n";
        EXPECT_EQ(rand(), expected);
        return r;
    });
    // Each number joins two 15-bit steps, the earlier one in the high half, so bits 15 and 31 stay
    // zero. Swapping the two steps would change each line.
    const char *model = "import sys\n"
                        "s = (1234567 % 100000) * 4096 + (345000 % 100000)\n"
                        "def step():\n"
                        "    global s\n"
                        "    s = (s * 214013 + 2531011) & 0xFFFFFFFF\n"
                        "    return (s >> 16) & 0x7FFF\n"
                        "for _ in range(6):\n"
                        "    hi = step(); lo = step()\n"
                        "    print((hi << 16) | lo)\n";
    std::vector<std::string> py = testPythonLines(model, {""});
    std::string expected;
    for (auto &l : py)
        expected += l + "\n";
    ASSERT_EQ(py.size(), 6u);
    EXPECT_EQ(ours, expected);
}

TEST(Clock, TimingTrace)
{
    std::string out = coretest::inChild([] {
        coretest::TraceCapture capture = childCapture();
        coretest::FakeClock clock(2000, 250);
        // Nothing of this call may show up in the expected text, because the trace is switched on
        // only by vyr_timing_init() after the variable is set.
        vyr_timing_print("quiet", "nothing while off");
        setenv("VYR_DISPLAY_TIMING", "1", 1);
        vyr_timing_init();
        coretest::fakeClock().seconds = 2002;
        coretest::fakeClock().millis = 500;
        vyr_timing_print("load", "done");
        // Moving the clock on after the print separates the stored reference, 2002.5, from the
        // current time, 2002.9.
        coretest::fakeClock().millis = 900;
        int64_t s = 0, us = 0, el_s, el_us, now_s, now_us;
        // With 0 the call hands out the stored reference, which is the time of the last print;
        // with 1, below, it stores the values passed in.
        vyr_timing_reference(0, &s, &us);
        std::string r = capture.take() + std::to_string(s) + "." + std::to_string(us) + ";";
        s = 1990;
        us = 950000;
        vyr_timing_reference(1, &s, &us);
        // Elapsed time counts from the new reference and borrows a second: 2002.900000 less
        // 1990.950000 is 11.950000.
        vyr_timing_elapsed(&el_s, &el_us, &now_s, &now_us);
        return r + std::to_string(el_s) + "." + std::to_string(el_us) + " " + std::to_string(now_s) + "." +
               std::to_string(now_us);
    });
    EXPECT_EQ(out, "\nRunning Application, time is 2000.25 seconds.\n"
                   "                       load:   2.250 seconds: done\n"
                   "2002.500000;11.950000 2002.900000");
}

} // namespace
