/*
** The order of two threads across a recording and its replays. The child's
** two workers are std::thread threads, so the ThreadSanitizer build runs
** this test (its children are built with it).
*/
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/basictk/sandbox/sbrunchild.h"

using namespace sbtest;

TEST(SandboxOrder, TwoThreadsKeepTheirAlternation)
{
    VyrTestDir d;
    ChildResult rec = record(d, "threads 4 0");
    std::vector<std::string> expected;
    for (int i = 0; i < 4; i++) {
        expected.push_back("1 " + std::to_string(i));
        expected.push_back("2 " + std::to_string(i));
    }
    expected.push_back("done");
    ASSERT_EQ(rec.lines, expected) << rec.err;
    /* The replay delays the first thread; the second must still wait. */
    ChildResult r = replay(d, "threads 4 300");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines, expected);
    EXPECT_NE(r.err.find(": lock(turn)\n"), std::string::npos);
    EXPECT_NE(r.err.find(": soft_sync: 1\n"), std::string::npos);

    /* A replay that records nothing completes too. */
    r = replayOnly(d, "mode;threads 4 300");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.front(), "mode 2");
    EXPECT_EQ(std::vector<std::string>(r.lines.begin() + 1, r.lines.end()), expected);
}
