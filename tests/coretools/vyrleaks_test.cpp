// Leak reports and stack dumps over the allocation stack tracker.
#include "coretools/vyrleaks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/support/vyrtestdir.h"

extern "C" __attribute__((visibility("default"), noinline)) void coretoolsLeakSite(void *block)
{
    ct_leak_record((intptr_t)block);
    asm volatile("");
}

extern "C" __attribute__((visibility("default"), noinline)) void coretoolsOtherLeakSite(void *block)
{
    ct_leak_record((intptr_t)block);
    asm volatile("");
}

namespace {

/* The dump's text with the text mode's CR LF read back as LF, after the
** byte-order mark the file layer writes. */
std::string dumpText(const std::string &file)
{
    std::string raw = VyrTestDir::read(file), out;
    if (raw.rfind("\xEF\xBB\xBF", 0) == 0)
        raw.erase(0, 3);
    for (size_t i = 0; i < raw.size(); i++)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
            out += raw[i];
    return out;
}

class VyrLeaks : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("STACK_TRACE_SYMBOL_FILE_ENV");
        StackTracker_Active = StackTracker_New();
        ASSERT_NE(StackTracker_Active, nullptr);
        StackTracker_RecordSwitch = StackTracker_ReleaseSwitch = 1;
    }
    void TearDown() override
    {
        StackTracker_RecordSwitch = StackTracker_ReleaseSwitch = 0;
        delete StackTracker_Active;
        StackTracker_Active = nullptr;
        for (void *&b : blocks)
            relmem(&b);
    }
    void *block(size_t size) { return blocks[used++] = getmem(size); }
    void *blocks[8] = {};
    int used = 0;
    VyrTestDir dir;
};

TEST_F(VyrLeaks, LeakedBlockReport)
{
    void *kept = block(40), *freed = block(24);
    coretoolsLeakSite(kept);
    coretoolsLeakSite(freed);
    EXPECT_EQ(StackTracker_ReleaseActive((intptr_t)freed), 1);
    std::string prefix = dir / "LEAKS";
    ct_leak_dump(prefix.c_str());

    std::string text = dumpText(prefix + "_0");
    char where[64];
    snprintf(where, sizeof where, "[0x%016llX] %d bytes\n", (unsigned long long)(uintptr_t)kept,
             (int)getmem_area_size(kept));
    std::string head = "\n\nThere are 1 entries\n\nMemoryLeak:   [0] -  \n" + std::string(where);
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    // Then the stack of the allocation, starting in the tracker.
    EXPECT_NE(text.find("coretoolsLeakSite + 0x"), std::string::npos) << text;
    EXPECT_EQ(VyrTestDir::read(prefix + "_0").find("entries\r\n"), 19u) << "written in text mode";

    // The next dump takes the next number; switched off, nothing is recorded.
    StackTracker_RecordSwitch = 0;
    coretoolsLeakSite(block(8));
    ct_leak_dump(prefix.c_str());
    EXPECT_EQ(dumpText(prefix + "_1").rfind("\n\nThere are 1 entries\n", 0), 0u);
    StackTracker_ReleaseSwitch = 0;
    EXPECT_EQ(StackTracker_ReleaseActive((intptr_t)kept), 0);
}

TEST_F(VyrLeaks, GroupedByCallStack)
{
    // One call site for both: the loop must not be unrolled.
    volatile int twice = 2;
#pragma GCC unroll 1
    for (int i = 0; i < twice; i++)
        coretoolsLeakSite(block(16));
    coretoolsOtherLeakSite(block(16));
    std::string prefix = dir / "grouped";
    ct_leak_dump_grouped(prefix.c_str());
    std::string text = dumpText(prefix + "_0");
    EXPECT_EQ(text.rfind("There are 2 different entries. Total is 3 .\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nAllocation: Found [2] times -  \n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nAllocation: Found [1] times -  \n"), std::string::npos) << text;
}

TEST_F(VyrLeaks, SameKeyTwiceRemovedOnceKeepsTheOlder)
{
    void *b = block(16);
    coretoolsLeakSite(b);
    coretoolsLeakSite(b);
    StackTracker_ReleaseActive((intptr_t)b);
    StackTracker_ReleaseActive((intptr_t)block(4)); // never recorded: no change
    std::string prefix = dir / "twice";
    ct_leak_dump(prefix.c_str());
    std::string text = dumpText(prefix + "_0");
    EXPECT_EQ(text.rfind("\n\nThere are 1 entries\n\nMemoryLeak:   [0] -  \n", 0), 0u) << text;
}

TEST(VyrLeakTrackers, StacksAndNamedTrackersDump)
{
    VyrTestDir dir;
    std::string stacks = dir / "stacks", named = dir / "named";
    std::string out = coretest::inChild([&] {
        unsetenv("STACK_TRACE_SYMBOL_FILE_ENV");
        volatile int twice = 2;
#pragma GCC unroll 1
        for (int i = 0; i < twice; i++)
            ct_stacks_note("hot path", stacks.c_str());
        ct_stacks_record(nullptr);
        ct_stacks_dump_at_exit(1);
        ct_stacks_switch(0, 0);
        ct_stacks_record("after");

        ct_named_tracker_record(named.c_str(), 1, "first");
        ct_named_tracker_record(named.c_str(), 2, "second");
        StackTracker_ReleaseNamed(named.c_str(), 1);
        ct_named_trackers_dump_at_exit(1);
        return std::string("ok");
    });
    EXPECT_EQ(out, "ok");
    std::string text = dumpText(stacks + "_0");
    EXPECT_EQ(text.rfind("There are 2 different entries. Total is 3 .\n", 0), 0u) << text;
    EXPECT_NE(text.find("Stack Record : hot path - Found [2] times \n"), std::string::npos) << text;
    EXPECT_NE(text.find("Stack Record : tbq_StackRecord - Found [1] times \n"), std::string::npos) << text;

    text = dumpText(named + "_0");
    EXPECT_EQ(text.rfind("\n\nThere are 1 entries\n\nLeak #1: second \n", 0), 0u) << text;
    // Dumps are numbered per tracker: the grouped one comes second.
    text = dumpText(named + "_unique_1");
    EXPECT_EQ(text.rfind("There are 1 different entries. Total is 1 .\n\nLeak: Leak occurred 1 times :\n", 0), 0u)
        << text;
}

TEST(VyrLeakTrackers, StackComparison)
{
    uintptr_t a[] = {1, 2, 3, 0}, b[] = {1, 2, 4, 0}, c[] = {1, 2, 0};
    EXPECT_EQ(ct_stack_compare(a, a), 0);
    EXPECT_LT(ct_stack_compare(a, b), 0);
    EXPECT_GT(ct_stack_compare(b, a), 0);
    EXPECT_GT(ct_stack_compare(a, c), 0);
    EXPECT_EQ(ct_stack_compare(nullptr, a), -1);
    EXPECT_EQ(ct_stack_compare(a, nullptr), -1);
}

} // namespace
