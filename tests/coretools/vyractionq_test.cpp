/*
 * Exercises the process-wide action queue through callbacks that write down what was performed or
 * discarded, so a test can check both the order and the way each action left. The fixture
 * registers a fresh action type for every test and empties the queue before and after it. Contents
 * are read by taking the whole queue out and restoring it, so most order checks also depend on
 * those two calls. Warnings are checked in captured output, which is emptied just before the call
 * that should print them.
 */
#include "coretools/vyractionq.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "tests/coretools/coretools_trace_testutil.h"

namespace {

std::vector<std::string> events; /* "p<type>:<data>" performed, "d<type>:<data>" discarded */

int perform(int type, intptr_t data)
{
    events.push_back("p" + std::to_string(type) + ":" + std::to_string(data));
    // The offset keeps a performed action's result apart from the 0 that a run returns when
    // nothing was performed, even for a data word of 0.
    return (int)data + 1000;
}
void discard(int type, intptr_t data) { events.push_back("d" + std::to_string(type) + ":" + std::to_string(data)); }

/* The queue is process-wide: each test starts and ends with it empty. */
class ActionQueue : public coretest::ReportsOnTest {
protected:
    void SetUp() override
    {
        ReportsOnTest::SetUp();
        // Draining calls the discard callbacks of leftover actions, which add to the events, so
        // the list is cleared only afterwards.
        drain();
        events.clear();
        // Types are registered anew for each test and never removed, so tests work with numbers
        // relative to this one, not with fixed ones.
        type = aq_register_action_type("test action", perform, discard);
        ASSERT_GE(type, 0);
    }
    void TearDown() override
    {
        drain();
        ReportsOnTest::TearDown();
    }
    static void drain()
    {
        while (aq_discard_next()) {
        }
    }
    /* The queue's contents in order, by data word, without disturbing it. */
    static std::vector<intptr_t> contents()
    {
        // The data words are copied before the restore, because a successful restore takes the
        // array over and sets the pointer to null.
        aq_action *saved = nullptr;
        aq_take_all(&saved);
        std::vector<intptr_t> v;
        for (int i = 0; i < xar_count(&saved); i++)
            v.push_back(saved[i].data);
        aq_restore_queue(&saved);
        return v;
    }
    int type = -1;
};

TEST_F(ActionQueue, RunInsertPeekAndTypes)
{
    EXPECT_EQ(aq_run_next(), 0);
    EXPECT_EQ(aq_front_type(), -1);
    for (intptr_t d : {1, 2, 3}) /* A, B, C */
        EXPECT_EQ(aq_enqueue_action(type, d), 1);
    EXPECT_EQ(aq_run_next(), 1001);
    // Insertion is at the front, so D becomes the next action to run.
    EXPECT_EQ(aq_insert_action(type, 4), 1); /* D before B */
    EXPECT_EQ((std::vector<intptr_t>{4, 2, 3}), contents());
    int t = -9;
    intptr_t d = 0;
    EXPECT_EQ(aq_peek(&t, &d), 1);
    EXPECT_EQ(t, type);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(aq_peek(nullptr, nullptr), 1);
    EXPECT_EQ(aq_count(), 3);
    EXPECT_EQ(aq_has_type(type), 1);
    EXPECT_EQ(aq_has_type(type + 1000), 0);
    EXPECT_EQ(aq_discard_next(), 1);
    // The run took 1 and the discard took 4, each through its own callback; peeking left no trace.
    EXPECT_EQ((std::vector<std::string>{"p" + std::to_string(type) + ":1", "d" + std::to_string(type) + ":4"}), events);

    /* Pointer-sized data words survive. */
    static int target;
    EXPECT_EQ(aq_insert_action(type, (intptr_t)&target), 1);
    EXPECT_EQ(aq_peek(nullptr, &d), 1);
    EXPECT_EQ(d, (intptr_t)&target);

    int types = aq_register_action_type("another", nullptr, nullptr);
    // Types are numbered consecutively, which makes types + 1 surely unregistered in the checks
    // below. A type may also be registered without callbacks.
    EXPECT_EQ(types, type + 1);
    capture.take();
    EXPECT_EQ(aq_enqueue_action(types + 1, 0), 0);
    EXPECT_EQ(aq_insert_action(-1, 0), 0);
    std::string out = capture.take();
    EXPECT_NE(out.find("Invalid action type, " + std::to_string(types + 1)), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid action type, -1"), std::string::npos) << out;
    // Setting a callback returns the one it replaces, so the second call hands back perform; an
    // unregistered type gives null.
    EXPECT_EQ(aq_set_perform(types, perform), nullptr);
    EXPECT_EQ(aq_set_perform(types, nullptr), perform);
    EXPECT_EQ(aq_set_perform(types + 1, perform), nullptr);
}

TEST_F(ActionQueue, FullRingGrowsAndKeepsOrder)
{
    /* Rotate the head first so the growth happens mid-ring. */
    for (int i = 0; i < 100; i++)
        aq_enqueue_action(type, -1);
    for (int i = 0; i < 100; i++)
        aq_discard_next();
    std::vector<intptr_t> want;
    for (int i = 0; i < 256; i++) {
        aq_enqueue_action(type, i);
        want.push_back(i);
    }
    capture.take();
    // The 257th action finds 256 places taken: the queue warns, grows and still accepts it.
    aq_enqueue_action(type, 256);
    want.push_back(256);
    EXPECT_NE(capture.take().find("Too many actions (256) on queue!!"), std::string::npos);
    EXPECT_EQ(want, contents());
    /* A full ring grows at the front too. */
    for (int i = 257; i < 272; i++) {
        // These fifteen bring the count to 272, so the insertion at the front meets a full ring.
        aq_enqueue_action(type, i);
        want.push_back(i);
    }
    aq_insert_action(type, -5);
    want.insert(want.begin(), -5);
    EXPECT_EQ(want, contents());
    events.clear();
    for (intptr_t w : want)
        EXPECT_EQ(aq_run_next(), (int)w + 1000);
    EXPECT_EQ(aq_count(), 0);
}

// The value given at registration comes back as the argument, so one function serves as both the
// refusing listener (0) and the agreeing one (1).
int vetoing(intptr_t data) { return data != 0; }

TEST_F(ActionQueue, ListenerVetoesARun)
{
    aq_enqueue_action(type, 7);
    int id = aq_add_listener(vetoing, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(aq_run_next(), 0);
    // A refused run leaves the action in the queue, and it can still run once the listener is
    // gone.
    EXPECT_EQ(aq_count(), 1);
    EXPECT_EQ(aq_notify_listeners(AQ_EVENT_RUN), 0);
    aq_remove_listener(id);
    int yes = aq_add_listener(vetoing, 1);
    EXPECT_EQ(aq_run_next(), 1007);
    // Listeners are not cleared by the fixture, so the test has to remove its own.
    aq_remove_listener(yes);
    EXPECT_EQ(aq_notify_listeners(AQ_EVENT_RUN), 1);
}

TEST_F(ActionQueue, TakeAllAndRestoreAheadOfNewActions)
{
    for (intptr_t d : {1, 2, 3})
        aq_enqueue_action(type, d);
    aq_action *saved = nullptr;
    EXPECT_EQ(aq_take_all(nullptr), 0);
    EXPECT_EQ(aq_take_all(&saved), 1);
    EXPECT_EQ(aq_count(), 0);
    EXPECT_EQ(xar_count(&saved), 3);
    aq_enqueue_action(type, 9); /* X */
    capture.take();
    EXPECT_EQ(aq_restore_queue(&saved), 1);
    EXPECT_EQ(saved, nullptr);
    EXPECT_NE(capture.take().find("Warning! queue is not empty, restored actions will be added at the start."),
              std::string::npos);
    EXPECT_EQ((std::vector<intptr_t>{1, 2, 3, 9}), contents());
    EXPECT_EQ(aq_restore_queue(nullptr), 0);

    /* Saved actions that do not fit stay with the caller: 1006 queued
    ** leave the ring at 1008 places whatever it grew to before. */
    EXPECT_EQ(aq_take_all(&saved), 1);
    // With 1006 of 1008 places taken, two are free for four saved actions. The restore is all or
    // nothing: it returns 0 and the caller still holds all four.
    for (int i = 0; i < 1006; i++)
        aq_enqueue_action(type, 100 + i);
    capture.take();
    EXPECT_EQ(aq_restore_queue(&saved), 0);
    EXPECT_NE(capture.take().find("Not enough space to add restore actions!!"), std::string::npos);
    ASSERT_EQ(xar_count(&saved), 4);
    events.clear();
    // The saved actions go through their discard callbacks in queue order, and the pointer is
    // reset to null.
    EXPECT_EQ(aq_discard_saved(&saved), 1);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "d" + std::to_string(type) + ":1");
    EXPECT_EQ(aq_discard_saved(nullptr), 0);
}

int dropEven(int, intptr_t data, void *) { return data % 2 == 0 ? AQ_FILTER_DISCARD : 0; }
int dropAll(int, intptr_t, void *) { return AQ_FILTER_DISCARD; }
int stopAtFive(int, intptr_t data, void *seen)
{
    ++*(int *)seen;
    // Stopping keeps the action it was asked about and leaves the rest unvisited. With 1, 3, 5, 7
    // queued the filter sees three, drops 1 and 3, and 7 is never offered.
    return data == 5 ? AQ_FILTER_STOP : AQ_FILTER_DISCARD;
}

TEST_F(ActionQueue, FilterDiscardsAndStops)
{
    for (intptr_t d = 1; d <= 8; d++)
        aq_enqueue_action(type, d);
    EXPECT_EQ(aq_filter(nullptr, nullptr), 0);
    EXPECT_EQ(aq_filter(dropEven, nullptr), 1);
    EXPECT_EQ((std::vector<intptr_t>{1, 3, 5, 7}), contents());
    int seen = 0;
    aq_filter(stopAtFive, &seen);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ((std::vector<intptr_t>{5, 7}), contents());
    events.clear();
    aq_filter(dropAll, nullptr);
    EXPECT_EQ(aq_count(), 0);
    // Only 5 and 7 were left, and a filtered action gets its discard callback like any other.
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(aq_front_type(), -1);
}

TEST_F(ActionQueue, PrintListsPositionsAndNames)
{
    int other = aq_register_action_type("second kind", perform, discard);
    aq_enqueue_action(type, 1);
    aq_enqueue_action(other, 2);
    capture.take();
    aq_print();
    std::string out = capture.take();
    EXPECT_NE(out.find("0: test action\n1: second kind\n"), std::string::npos) << out;
}

} // namespace
