// Exit functions and the main-thread task runner.
#include "coretools/vyrexitfn.h"
#include "coretools/vyrworkers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string order;
void exitF(int type) { order += "f" + std::to_string(type); }
void exitG(int type) { order += "g" + std::to_string(type); }

TEST(VyrExitFunctions, AddRemoveAndOrder)
{
    EXPECT_EQ(vyr_add_exit_function(exitF), 1);
    EXPECT_EQ(vyr_add_exit_function(exitG), 1);
    // exitF is the older of the two, so this takes an entry from behind a newer one. The repeat
    // returns 0 because the function was registered once.
    EXPECT_EQ(vyr_remove_exit_function(exitF), 1);
    EXPECT_EQ(vyr_remove_exit_function(exitF), 0);
    EXPECT_EQ(vyr_add_exit_function(exitF), 1);
    // The list runs at unload (newest first); leave nothing registered here.
    EXPECT_EQ(vyr_remove_exit_function(exitF), 1);
    EXPECT_EQ(vyr_remove_exit_function(exitG), 1);
}

// MainThread_do_task gets just the address of this struct and must find the function through it,
// so fn has to stay the first member.
struct Task {
    vyr_task_fn fn;
    int calls;
    void *seen;
};
void bump(void *t)
{
    static_cast<Task *>(t)->calls++;
    static_cast<Task *>(t)->seen = t;
}

TEST(VyrMainThreadTask, RunsAtOnceWithItsAddress)
{
    Task t{bump, 0, nullptr};
    EXPECT_EQ(MainThread_do_task("test", &t, 1), 1);
    EXPECT_EQ(MainThread_do_task("test", &t, 2), 1);
    EXPECT_EQ(t.calls, 2);
    EXPECT_EQ(t.seen, &t);
    // A null task is refused with 0 and nothing is called.
    EXPECT_EQ(MainThread_do_task("test", nullptr, 1), 0);
}

} // namespace
