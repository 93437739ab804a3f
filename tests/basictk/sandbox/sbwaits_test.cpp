/*
** Waits the sandbox records as values and wake-ups it records as soft
** synchronisation points: the thread library's semaphores and conditions,
** the event wait sets' handle waits, and a sandbox mutex whose replay goes
** out of step with its recording. The children run the SandboxChild script
** (sbchild_test.cpp); recordings are changed with Python's struct.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/basictk/sandbox/sbrunchild.h"

using namespace sbtest;

TEST(SandboxWaits, SemaphoreAndConditionReplayTheirResults)
{
    VyrTestDir d;
    /* A timed wait with nothing posted or signalled times out; after a post
    ** or a signal it succeeds. */
    ChildResult rec = record(d, "semcond 20");
    ASSERT_EQ(join(rec.lines), "semcond 0101\ndone\n");
    EXPECT_NE(rec.err.find(": soft_sync: SemIncrement\n"), std::string::npos) << rec.err;
    EXPECT_NE(rec.err.find(": soft_sync: CondSignal\n"), std::string::npos) << rec.err;
    std::string names = recordNames(actorBase(d / "rec"));
    size_t sem = names.find("SemDecrement\nsoft_sync\nSemDecrement\n");
    EXPECT_NE(sem, std::string::npos) << names;
    EXPECT_NE(names.find("WaitForLock\n", sem), std::string::npos) << names;

    ChildResult again = replay(d, "semcond 20");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(join(again.lines), join(rec.lines));
    EXPECT_EQ(recordNames(actorBase(d / "again")), names);
    ChildResult only = replayOnly(d, "semcond 20");
    ASSERT_EQ(only.status, 0) << only.err;
    EXPECT_EQ(join(only.lines), join(rec.lines));

    /* The replay takes each wait's recorded result: a post or signal that
    ** never reached a waiter in a recording leaves the replay waiting in
    ** vain, however the real objects stand. */
    copyTree(d / "rec", d / "semwoken");
    ASSERT_EQ(patchItem(actorBase(d / "semwoken"), "SemDecrement", 0, 0, 0), "patched");
    ChildResult r = replay(d, "semcond 20", "semwoken");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines.at(0), "semcond 1101");
    copyTree(d / "rec", d / "condlost");
    ASSERT_EQ(patchItem(actorBase(d / "condlost"), "WaitForLock", 1, 0, 258), "patched");
    r = replay(d, "semcond 20", "condlost");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines.at(0), "semcond 0100");
}

TEST(SandboxWaits, WaitSetReplaysTheHandleWait)
{
    VyrTestDir d;
    /* The event is set only while recording: the replay's handle wait is the
    ** recorded one. */
    ChildResult rec = record(d, "waitset");
    ASSERT_EQ(join(rec.lines), "waitset 1 fired\ndone\n");
    ChildResult again = replay(d, "waitset");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(join(again.lines), join(rec.lines));
    EXPECT_NE(recordNames(actorBase(d / "again")).find("WaitForMultipleObjects"), std::string::npos);

    struct Case {
        int32_t result;
        const char *line;
    } cases[] = {
        {258, "waitset 0 quiet"},           /* the recorded time-out */
        {5, "waitset 0 quiet"},             /* an index past the handles: no handle fired */
        {(int32_t)0x80, "waitset 1 fired"}, /* abandoned counts as signalled */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        testCommandOutput("rm -rf '" + d / "bad" + "'");
        copyTree(d / "rec", d / "bad");
        ASSERT_EQ(patchItem(actorBase(d / "bad"), "WaitForMultipleObjects", 0, 0, c.result), "patched");
        ChildResult r = replay(d, "waitset", "bad");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.lines.at(0), c.line);
    }
}

TEST(SandboxMutex, AnOutOfStepSerialStopsTheReplay)
{
    VyrTestDir d;
    ChildResult rec = record(d, "mutexseq 2");
    ASSERT_EQ(join(rec.lines), "locked 0\nlocked 1\ndone\n");
    /* The second acquisition recorded as serial 0, which the first took, or
    ** as a negative one: no serial below the count can come again. */
    for (int32_t serial : {0, -5}) {
        SCOPED_TRACE(serial);
        testCommandOutput("rm -rf '" + d / "bad" + "'");
        copyTree(d / "rec", d / "bad");
        ASSERT_EQ(patchItem(actorBase(d / "bad"), "mutex_lock", 1, 0, serial), "patched");
        ChildResult r = replay(d, "mutexseq 2", "bad", 20);
        EXPECT_EQ(r.status, 134) << r.err;
        EXPECT_EQ(r.lines, std::vector<std::string>{"locked 0"});
    }
}
