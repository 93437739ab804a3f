/*
** Notifications: applications and their refusals, the walk through additions
** and removals made while it runs (the scripted cases, then random sequences
** checked against a reference list), the removal forms with their release
** calls, and every report under its operation's name.
*/
#include "coretools/vyrdebug.h"
#include "coretools/vyrnotify.h"
#include "coretools/vyrrunmode.h"
#include "tests/coretools/coretools_trace_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// The tests compare these three functions by address and do not call them.
void fnA() {}
void fnB() {}
void fnC() {}
const vyr_notify_fn kFns[] = {fnA, fnB, fnC};

/* Words handed to the release function, read through its argument. */
std::vector<void *> released;
// The release function gets the address of the stored word, not the word itself, hence the
// dereference.
void noteRelease(void **word) { released.push_back(*word); }

// A new application for each use gives empty events and ids that start at 0, so nothing needs to
// be removed afterwards.
int newApp()
{
    // Duplicate names are refused with -1; the counter keeps each name unique within the process.
    static int serial = 0;
    std::string name = "notify_test_" + std::to_string(serial++);
    int key = vyr_notification_add_application(name.c_str());
    EXPECT_GE(key, 0);
    return key;
}

// Small numbers stand in for data pointers and are not dereferenced. word(0) is the null pointer,
// which vyr_notification_remove_low takes to mean any data.
void *word(int n) { return (void *)(intptr_t)n; }

TEST(Notifications, ApplicationsRefuseBadAndDuplicateNames)
{
    int first = vyr_notification_add_application("notify_test_ctpfa");
    ASSERT_GE(first, 0);
    EXPECT_EQ(vyr_notification_add_application("notify_test_ctpfa"), -1);
    // Getting the very next key also shows that the refused duplicate used none up.
    EXPECT_EQ(vyr_notification_add_application("NOTIFY_TEST_CTPFA"), first + 1); /* case counts */
    for (const char *bad : {(const char *)nullptr, "", " \t\n"})
        EXPECT_EQ(vyr_notification_add_application(bad), -1);
    EXPECT_EQ(vyr_notification_add(first, 0, fnA, nullptr, nullptr), 0);
    EXPECT_EQ(vyr_notification_is_added(first, 0, fnA), 1);
}

// What the walk's test does when it reaches the chosen callback.
enum Op { NONE, REMOVE_ID, REMOVE_FN, ADD };

/* Callbacks 0 .. n-1 (function fnA, data = id); when the walk reaches `at`
** the action runs once; the walk's ids and any added id are compared. */
TEST(Notifications, WalkSurvivesChangesMadeWhileItRuns)
{
    // at is the id whose visit triggers the action, or -1 for none. arg is used by REMOVE_ID only.
    // addedId is the id that ADD must return, or -1 if nothing is added.
    struct Case {
        const char *name;
        int callbacks;
        int at;
        Op op;
        int arg;
        std::vector<int> visited;
        int addedId;
    } cases[] = {
        {"plain walk", 3, -1, NONE, 0, {0, 1, 2}, -1},
        {"remove id 1 while id 0 runs", 3, 0, REMOVE_ID, 1, {0, 2}, -1},
        {"remove the running callback", 3, 0, REMOVE_ID, 0, {0, 1, 2}, -1},
        {"remove the running callback by function", 3, 1, REMOVE_FN, 0, {0, 1}, -1},
        {"remove the last one while it runs", 3, 2, REMOVE_ID, 2, {0, 1, 2}, -1},
        {"remove an earlier one", 3, 2, REMOVE_ID, 0, {0, 1, 2}, -1},
        {"add during the walk", 3, 0, ADD, 0, {0, 1, 2, 3}, 3},
        {"add at the last step", 2, 1, ADD, 0, {0, 1, 2}, 2},
        {"empty event", 0, -1, NONE, 0, {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int key = newApp();
        // Ids are given out from 0 in order of adding, so the data word(i) can be checked against
        // the id during the walk.
        for (int i = 0; i < c.callbacks; i++)
            ASSERT_EQ(vyr_notification_add(key, 1, fnA, word(i), nullptr), i);
        Vyr_notify_pos pos;
        vyr_notifications_init_loop(key, 1, &pos);
        std::vector<int> visited;
        int added = -1, id;
        void *data;
        vyr_notify_fn fn;
        bool acted = false;
        while (vyr_notifications_get_next(key, 1, &pos, &fn, &id, &data)) {
            visited.push_back(id);
            EXPECT_EQ(data, word(id));
            EXPECT_EQ(fn, (vyr_notify_fn)fnA);
            if (id != c.at || acted)
                continue;
            acted = true;
            // Removal by function takes the last callback with fnA, not the one being visited. In
            // the case that acts at id 1, id 2 goes and the walk ends after 0 and 1. An added
            // callback is still reached: with two callbacks, one added at id 1 gets id 2 and is
            // visited next.
            if (c.op == REMOVE_ID)
                vyr_notification_remove_id(key, 1, c.arg);
            else if (c.op == REMOVE_FN)
                vyr_notification_remove(key, 1, fnA);
            else if (c.op == ADD)
                added = vyr_notification_add(key, 1, fnA, word(c.addedId), nullptr);
        }
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(added, c.addedId);
        /* The end clears the outputs and the position. */
        EXPECT_EQ(fn, nullptr);
        // The loop has ended, so these are the values written by the call that returned 0, not
        // those of the last callback.
        EXPECT_EQ(id, -1);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(pos.index, -1);
        EXPECT_EQ(pos.last_id, -1);
        EXPECT_EQ(pos.change_count, -1);
    }
}

TEST(Notifications, IdsOnlyRiseAndEventsGrowOnDemand)
{
    int key = newApp();
    EXPECT_EQ(vyr_notification_add(key, 0, fnA, nullptr, nullptr), 0);
    EXPECT_EQ(vyr_notification_add(key, 0, fnB, nullptr, nullptr), 1);
    vyr_notification_remove_id(key, 0, 0);
    // Id 0 is free again but is not reused. The next removal shows the same for the highest id: 2
    // is gone, yet the following one is 3, so the count does not come from the callbacks still
    // present.
    EXPECT_EQ(vyr_notification_add(key, 0, fnC, nullptr, nullptr), 2);
    vyr_notification_remove_id(key, 0, 2);
    EXPECT_EQ(vyr_notification_add(key, 0, fnC, nullptr, nullptr), 3);

    /* Event 7 of an application without events: 0 to 6 exist and are empty. */
    int empty = newApp();
    Vyr_notify_pos pos;
    vyr_notifications_init_loop(empty, 3, &pos);
    // Walking an event that does not exist yet ends at once, and each of the three outputs may be
    // null.
    EXPECT_EQ(vyr_notifications_get_next(empty, 3, &pos, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(vyr_notification_add(empty, 7, fnA, nullptr, nullptr), 0);
    for (int event = 0; event < 7; event++) {
        vyr_notifications_init_loop(empty, event, &pos);
        EXPECT_EQ(vyr_notifications_get_next(empty, event, &pos, nullptr, nullptr, nullptr), 0) << event;
    }
    // Event 6 came into being when event 7 was added, so it can be asked about and has no
    // callbacks.
    EXPECT_EQ(vyr_notification_is_added(empty, 6, fnA), 0);
    EXPECT_EQ(vyr_notification_is_added(empty, 7, fnA), 1);
    EXPECT_EQ(vyr_notification_add(empty, 0, fnB, nullptr, nullptr), 0); /* ids count per event */

    /* Key 99 (and a negative key) end the walk and leave the position alone. */
    for (int bad : {99, -1}) {
        // The last three values are change_count, index and last_id. They differ from one another
        // and from -1, so a reset or a swap would show below.
        Vyr_notify_pos held = {bad, 0, 5, 6, 7};
        vyr_notify_fn fn = fnA;
        int id = 4;
        void *data = word(4);
        EXPECT_EQ(vyr_notifications_get_next(bad, 0, &held, &fn, &id, &data), 0);
        // The outputs are cleared even for a bad key, although the position is not.
        EXPECT_EQ(fn, nullptr);
        EXPECT_EQ(id, -1);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(held.change_count, 5);
        EXPECT_EQ(held.index, 6);
        EXPECT_EQ(held.last_id, 7);
    }
    // Keys 99 and 77 have to stay unassigned. Keys are given out in sequence and applications are
    // not removed; one pass through these tests registers 37, so many more would make these keys
    // valid.
    EXPECT_EQ(vyr_notification_add(99, 0, fnA, nullptr, nullptr), -1);
    EXPECT_EQ(vyr_notification_add(key, -1, fnA, nullptr, nullptr), -1);
    EXPECT_EQ(vyr_notification_add(key, 0, nullptr, nullptr, nullptr), -1);
}

TEST(Notifications, RemovalFormsPickTheLastMatchAndRelease)
{
    int key = newApp();
    vyr_notification_add(key, 2, fnA, word(1), noteRelease); /* id 0 */
    vyr_notification_add(key, 2, fnB, word(2), noteRelease); /* id 1 */
    vyr_notification_add(key, 2, fnA, word(3), noteRelease); /* id 2 */
    vyr_notification_add(key, 2, fnA, word(1), noteRelease); /* id 3 */
    vyr_notification_add(key, 2, fnC, word(4), nullptr);     /* id 4 */
    // Lists the remaining ids by a walk with a position of its own, so a walk can be made after
    // each step without affecting another.
    auto ids = [&] {
        std::vector<int> out;
        Vyr_notify_pos pos;
        int id;
        vyr_notifications_init_loop(key, 2, &pos);
        while (vyr_notifications_get_next(key, 2, &pos, nullptr, &id, nullptr))
            out.push_back(id);
        return out;
    };
    // The steps build on one another and must run in this order. left is what remains after the
    // step, released what that step alone hands to the release function.
    struct Step {
        std::function<void()> act;
        std::vector<int> left;
        std::vector<void *> released;
    } steps[] = {
        {[&] { vyr_notification_remove(key, 2, fnA); }, {0, 1, 2, 4}, {word(1)}},
        {[&] { vyr_notification_remove_low(key, 2, fnA, word(1)); }, {1, 2, 4}, {word(1)}},
        {[&] { vyr_notification_remove_low(key, 2, fnA, nullptr); }, {1, 4}, {word(3)}},
        {[&] { vyr_notification_remove(key, 2, fnA); }, {1, 4}, {}},
        {[&] { vyr_notification_remove_low(key, 2, fnB, word(9)); }, {1, 4}, {}},
        {[&] { vyr_notification_remove_id(key, 2, 1); }, {4}, {word(2)}},
        {[&] { vyr_notification_remove_id(key, 2, 1); }, {4}, {}},
        {[&] { vyr_notification_remove_id(key, 2, 4); }, {}, {}},
    };
    int n = 0;
    for (Step &s : steps) {
        SCOPED_TRACE(n++);
        // Cleared before each step so that a release is charged to the step that caused it.
        released.clear();
        s.act();
        EXPECT_EQ(ids(), s.left);
        EXPECT_EQ(released, s.released);
    }
    // A null function is answered with 0.
    EXPECT_EQ(vyr_notification_is_added(key, 2, nullptr), 0);
}

std::vector<std::pair<int, void *>> calls;
// Its parameters differ from those of vyr_notify_fn, which takes none, so it is registered through
// a cast. The list has to call it with the id and the data.
void recordCall(int id, void *data) { calls.emplace_back(id, data); }

TEST(Notifications, CallAllCallsEachWithItsIdAndData)
{
    int key = newApp();
    vyr_notification_add(key, 0, (vyr_notify_fn)recordCall, word(10), nullptr);
    vyr_notification_add(key, 0, (vyr_notify_fn)recordCall, word(11), nullptr);
    // The first callback is removed before the third is added, so ids 1 and 2 are left and the
    // calls must come in that order.
    vyr_notification_remove_id(key, 0, 0);
    vyr_notification_add(key, 0, (vyr_notify_fn)recordCall, word(12), nullptr);
    calls.clear();
    vyr_notifications_call_all(key, 0);
    // An event never used and a key never given out call nothing; the record below would show any
    // extra call.
    vyr_notifications_call_all(key, 5);
    vyr_notifications_call_all(99, 0);
    EXPECT_EQ(calls, (std::vector<std::pair<int, void *>>{{1, word(11)}, {2, word(12)}}));
}

/* Random additions, removals of every form and walk steps, against a list
** kept here. Each step must return the first surviving callback whose id is
** above the last one returned; every removal releases exactly its entry. */
TEST(Notifications, RandomChangesAgainstAReferenceList)
{
    // One expected callback. The list stays sorted by id, because ids only rise, new ones go to
    // the end and erasing keeps the order.
    struct Ref {
        int id;
        vyr_notify_fn fn;
        void *data;
    };
    for (unsigned seed = 1; seed <= 20; seed++) {
        SCOPED_TRACE(seed);
        // Fixed seeds make a failure repeatable, and the trace names the seed. The standard fixes
        // the generator's numbers but not those of its distributions, so pick uses a plain
        // remainder.
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
        int key = newApp();
        std::vector<Ref> ref;
        // The id the next addition must return. Removals leave it alone.
        int nextId = 0;
        Vyr_notify_pos pos;
        // One position serves all 600 steps. It is set up before the first addition, so it must
        // cope with whatever changes between two walk steps.
        vyr_notifications_init_loop(key, 3, &pos);
        int lastReturned = -1;
        released.clear();
        std::vector<void *> expectedReleases;
        auto removeRef = [&](std::vector<Ref>::iterator it) {
            // The data is noted before the erase, which invalidates the iterator.
            expectedReleases.push_back(it->data);
            ref.erase(it);
        };
        for (int step = 0; step < 600; step++) {
            // Of ten values three add, one each goes to the three forms of removal, and four take
            // a walk step. The list therefore tends to grow, and walks run into fresh changes
            // often.
            int op = pick(10);
            vyr_notify_fn fn = kFns[pick(3)];
            // Data runs from 1 to 3, never 0: null data would match any callback, and the
            // reference search below compares it exactly.
            void *data = word(1 + pick(3));
            if (op < 3) {
                ASSERT_EQ(vyr_notification_add(key, 3, fn, data, noteRelease), nextId);
                ref.push_back({nextId++, fn, data});
            } else if (op == 3) {
                vyr_notification_remove(key, 3, fn);
                // Searching from the back finds the last match, as the removal does.
                auto it = std::find_if(ref.rbegin(), ref.rend(), [&](const Ref &r) { return r.fn == fn; });
                // A reverse iterator's base() points one past its element, so the iterator is
                // advanced first to reach the element itself.
                if (it != ref.rend())
                    removeRef(std::next(it).base());
            } else if (op == 4) {
                vyr_notification_remove_low(key, 3, fn, data);
                auto it =
                    std::find_if(ref.rbegin(), ref.rend(), [&](const Ref &r) { return r.fn == fn && r.data == data; });
                if (it != ref.rend())
                    removeRef(std::next(it).base());
            } else if (op == 5) {
                // The range goes beyond the ids given out, 0 to nextId + 1, so some removals name
                // an id already gone or never used and must release nothing.
                int id = pick(nextId + 2);
                vyr_notification_remove_id(key, 3, id);
                auto it = std::find_if(ref.begin(), ref.end(), [&](const Ref &r) { return r.id == id; });
                if (it != ref.end())
                    removeRef(it);
            } else {
                vyr_notify_fn got;
                int id;
                void *gotData;
                int r = vyr_notifications_get_next(key, 3, &pos, &got, &id, &gotData);
                // The reference knows only the last id returned. If that was 4 and 5 has been
                // removed since, 6 is expected, whatever happened to 4 itself.
                auto it = std::find_if(ref.begin(), ref.end(), [&](const Ref &e) { return e.id > lastReturned; });
                // With no later callback left the call must return 0, even if earlier ones remain.
                if (it == ref.end()) {
                    ASSERT_EQ(r, 0) << "step " << step;
                    lastReturned = -1; /* the next step starts over */
                } else {
                    ASSERT_EQ(r, 1) << "step " << step;
                    ASSERT_EQ(id, it->id) << "step " << step;
                    ASSERT_EQ(got, it->fn);
                    ASSERT_EQ(gotData, it->data);
                    lastReturned = id;
                }
            }
            // The whole history since the seed began is compared, so a walk step or an addition
            // that released something would be caught at once, as would a wrong order.
            ASSERT_EQ(released, expectedReleases) << "step " << step;
        }
    }
}

// Adds nothing of its own; the capture used below comes from the base.
class NotificationReports : public coretest::ReportsOnTest {};

TEST_F(NotificationReports, EachUnderItsOperationsName)
{
    // The two endings tell how a report is graded. Bad keys, null functions, duplicate names and a
    // missing position end with the crash text; a blank name, an undefined event or a callback not
    // found is only information.
    const std::string crash = "\ndbg_err_crash() -- continuing from serious error (ORDER_DEBUG).\n";
    const std::string info = " (INFO MESSAGE)\n";
    int key = newApp();
    // This puts fnA on event 1 and leaves events 4 and 9 undefined, which the cases below depend
    // on.
    vyr_notification_add(key, 1, fnA, nullptr, nullptr);
    vyr_notification_add_application("notify_test_dup");
    // Removal by function and data reports under vyr_notification_remove, not under its own name.
    // The last case is a successful query and must report nothing.
    struct Case {
        std::function<void()> act;
        std::string text;
    } cases[] = {
        {[] { vyr_notification_add_application("  "); }, "vyr_notification_add_application:  invalid app_name" + info},
        {[] { vyr_notification_add_application("notify_test_dup"); },
         "vyr_notification_add_application:  attempted to duplicate application name notify_test_dup!" + crash},
        {[&] { vyr_notification_add(key, 1, nullptr, nullptr, nullptr); },
         "vyr_notification_add:  invalid NULL function" + crash},
        {[&] { vyr_notification_add(-3, 1, fnA, nullptr, nullptr); },
         "vyr_notification_add:  invalid application key -3" + crash},
        {[&] { vyr_notification_remove(key, 1, nullptr); }, "vyr_notification_remove:  invalid NULL function" + crash},
        {[&] { vyr_notification_remove(77, 1, fnA); }, "vyr_notification_remove:  invalid application key 77" + crash},
        {[&] { vyr_notification_remove_low(key, 9, fnA, nullptr); },
         "vyr_notification_remove:  event_id 9 was never defined?" + info},
        {[&] { vyr_notification_remove(key, 1, fnB); },
         "vyr_notification_remove:  failed to find func to remove" + info},
        {[&] { vyr_notification_remove_id(77, 1, 0); },
         "vyr_notification_remove_id:  invalid application key 77" + crash},
        {[&] { vyr_notification_remove_id(key, 9, 0); },
         "vyr_notification_remove_id:  event_id 9 was never defined?" + info},
        {[&] { vyr_notification_remove_id(key, 1, 5); }, "vyr_notification_remove_id:  notify id 5 not found" + info},
        {[&] { vyr_notification_is_added(key, 4, fnA); },
         "vyr_notification_is_added:  event_id 4 was never defined?" + info},
        {[&] { vyr_notification_is_added(77, 1, fnA); },
         "vyr_notification_is_added:  invalid application key 77" + crash},
        {[&] { vyr_notifications_init_loop(key, 1, nullptr); },
         "vyr_notifications_init_loop:  missing Vyr_notify_pos" + crash},
        {[&] { vyr_notifications_get_next(key, 1, nullptr, nullptr, nullptr, nullptr); },
         "vyr_notifications_get_next:  missing Vyr_notify_pos" + crash},
        {[&] { vyr_notification_is_added(key, 1, fnA); }, ""},
    };
    // Drops what the preparation above may have reported, so that the first case is compared with
    // its own text alone.
    capture.take();
    for (const Case &c : cases) {
        c.act();
        EXPECT_EQ(capture.take(), c.text);
    }
    // The refused and unmatched removals must have left the one real callback in place.
    EXPECT_EQ(vyr_notification_is_added(key, 1, fnA), 1);
}

} // namespace
