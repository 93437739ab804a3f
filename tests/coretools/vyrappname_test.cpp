/* Application-name stacks of a memory manager of the test's own. */
#include "coretools/vyrappname.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebugmem.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

memmgr_rec *manager()
{
    static memmgr_rec *mgr = alloc_memmgr(0, 0);
    return mgr;
}

std::vector<std::string> names(memmgr_rec *mgr)
{
    const char **stack = appname_stack(mgr);
    std::vector<std::string> out;
    for (int i = 0; i < xar_count(&stack); i++)
        out.push_back(stack[i]);
    return out;
}

class AppNames : public coretest::ReportsOnTest {};

TEST_F(AppNames, PushPopSaveAndRestore)
{
    memmgr_rec *mgr = manager();
    ASSERT_NE(mgr, nullptr);
    /* Tracking off: nothing happens. */
    EXPECT_EQ(appname_tracking_set(0), 0);
    appname_push(mgr, "off");
    appname_pop(mgr);
    EXPECT_EQ(appname_stack(mgr), nullptr);

    EXPECT_EQ(appname_tracking_set(1), 0);
    EXPECT_EQ(appname_tracking_on(), 1);
    std::string built = "sol";
    built += "ver";
    appname_push(mgr, "solver");
    appname_push(mgr, "mesh");
    appname_push(mgr, built.c_str());
    EXPECT_EQ(names(mgr), (std::vector<std::string>{"solver", "mesh", "solver"}));
    const char **stack = appname_stack(mgr);
    EXPECT_EQ(stack[0], stack[2]) << "one stored copy per name";
    EXPECT_NE((const void *)stack[0], (const void *)built.c_str());

    /* An empty name saves the stack; popping the empty one restores it. */
    appname_push(mgr, "");
    EXPECT_EQ(names(mgr), std::vector<std::string>{});
    appname_push(mgr, "inner");
    appname_pop(mgr);
    appname_pop(mgr);
    EXPECT_EQ(names(mgr), (std::vector<std::string>{"solver", "mesh", "solver"}));
    appname_push(mgr, nullptr);
    appname_pop(mgr);
    appname_pop(mgr);
    appname_pop(mgr);
    appname_pop(mgr);
    EXPECT_EQ(names(mgr), std::vector<std::string>{});
    EXPECT_EQ(capture.take(), "");
    appname_pop(mgr);
    std::string report = capture.take();
    EXPECT_NE(report.find("attempt to pop from empty stack"), std::string::npos) << report;
    EXPECT_EQ(names(mgr), std::vector<std::string>{});
    EXPECT_EQ(appname_tracking_set(0), 1);
}

TEST(AppNameTracking, StartsOnce)
{
    std::string got = coretest::inChild([] {
        appname_tracking_start();
        appname_tracking_set(0);
        appname_tracking_start();
        return std::to_string(appname_tracking_on());
    });
    EXPECT_EQ(got, "0") << "the second start changes nothing";
}

/* Blocks a manager holds: its large blocks, with pool pages counted by
** their slots in use. */
int64_t liveBlocks(memmgr_rec *mgr)
{
    int64_t blocks = mgr->blocks, bytes = 0;
    memmgr_pool_usage(mgr, &blocks, &bytes);
    return blocks;
}

/* The owner summary's groups of "app" blocks, in file order, each as its
** block count and the stack lines under it: "4[mesh,solver]". */
std::string appGroups(const std::string &text)
{
    std::string out;
    for (size_t at = text.find("\napp "); at != std::string::npos;) {
        int request = 0, bytes = 0, count = 0;
        if (sscanf(text.c_str() + at, "\napp %d %d %d", &request, &bytes, &count) != 3)
            return "bad group line in:" + text;
        size_t line = text.find('\n', at + 1);
        size_t next = text.find("\napp ", line);
        std::string names;
        for (size_t p = text.find("\n! ", line); p != std::string::npos && p < next; p = text.find("\n! ", p + 1)) {
            size_t end = text.find('\n', p + 1);
            names += (names.empty() ? "" : ",") + text.substr(p + 3, end - p - 3);
        }
        out += (out.empty() ? "" : " ") + std::to_string(count) + "[" + names + "]";
        at = next;
    }
    return out;
}

/* The tracker the memory debugger is given: each block keeps a copy of the
** stack it was allocated under (later pushes and pops leave the copy alone),
** the summary groups blocks by equal stacks, orders them by their names and
** then the shorter first, and prints each group's stack top first; releasing
** a block frees its copy. Runs in a fresh process, where the tracker is the
** debugger's first and its files go to a scratch directory. */
std::string trackedSummary()
{
    VyrTestDir dir;
    if (chdir(dir.path().c_str()) != 0)
        return "chdir failed";
    memmgr_rec *mgr = shared_memmgr();
    debugmem_start();
    debugmem_rec *rec = debugmem_record_of(mgr);
    if (!rec)
        return "no memory debugging";
    appname_tracking_start();
    std::vector<uint32_t> slots;
    memmgr_rec *trackerMgr = nullptr;
    auto allocate = [&](int n) {
        for (int i = 0; i < n; i++) {
            debugmem_pause_manager(mgr, 1);
            void *block = getmem(8);
            debugmem_pause_manager(mgr, 0);
            uint32_t id = debugmem_alloc(mgr, rec, block, "app");
            slots.push_back(id);
            if (intptr_t copy = debugmem_slot_access(mgr, rec, id, 0)->data[0])
                trackerMgr = getmem_area_find_memmgr(xar_header_of((void *)copy));
        }
    };
    allocate(1); /* no stack yet: nothing kept */
    if (trackerMgr)
        return "a snapshot of an empty stack";
    appname_push(mgr, "solver");
    allocate(2);
    appname_push(mgr, "mesh");
    allocate(4);
    appname_push(mgr, nullptr);
    appname_push(mgr, "alpha");
    allocate(1);
    appname_pop(mgr);
    appname_pop(mgr); /* back to solver, mesh */
    appname_pop(mgr);
    allocate(1);
    if (!trackerMgr || trackerMgr == mgr)
        return "snapshots not in the tracker's manager";
    int64_t held = liveBlocks(trackerMgr);
    debugmem_write_owner_summary();
    std::string out = appGroups(VyrTestDir::read("memowner.dat"));
    for (uint32_t id : slots)
        debugmem_release_slot(mgr, rec, id, 0);
    return out + "; released " + std::to_string(held - liveBlocks(trackerMgr));
}

TEST(AppNameTracking, BlocksKeepTheirStackInTheMemorySummary)
{
    coretest::expectFromFreshProcess(trackedSummary, "1[] 1[alpha] 3[solver] 4[mesh,solver]; released 8");
}

} // namespace
