/* Application-name stacks of a memory manager of the test's own. */
#include "coretools/vyrappname.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"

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

} // namespace
