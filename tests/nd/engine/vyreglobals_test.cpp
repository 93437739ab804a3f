/*
** The engine's load and unload rows, checked in fresh processes of this
** executable (which runs the load sequence at its start) that end through
** exit(), which runs the unload rows.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <string>
#include <vector>

#include "nd/engine/ndregistry.h"
#include "nd/engine/ndtrace.h"
#include "nd/engine/vyrend.h"
#include "tests/support/qmoloadrow_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

/* TMP for this test and the processes it starts, restored after it. */
class ScratchTmp {
public:
    explicit ScratchTmp(const std::string &dir)
    {
        if (const char *old = getenv("TMP"))
            old_ = old, had_ = true;
        setenv("TMP", dir.c_str(), 1);
    }
    ~ScratchTmp()
    {
        if (had_)
            setenv("TMP", old_.c_str(), 1);
        else
            unsetenv("TMP");
    }

private:
    std::string old_;
    bool had_ = false;
};

TEST(VyreGlobals, LoadMakesBothRegistries)
{
    EXPECT_NE(nd_main_registry, nullptr);
    EXPECT_NE(nd_env_registry, nullptr);
}

TEST(VyreGlobals, UnloadResetsTheTraceScopes)
{
    for (int i = 0; i < ND_TRACE_SCOPES; i++) {
        ctEventLogger *scope = nd_trace_scope(nd_trace_scope_id(i));
        ASSERT_NE(scope, nullptr);
        scope->NextNumber();
    }
    EXPECT_TRUE(loadrowtest::runExit(QMO_LOAD_ND_TRACE_SCOPES));
    for (int i = 0; i < ND_TRACE_SCOPES; i++)
        EXPECT_EQ(nd_trace_scope(nd_trace_scope_id(i))->count, 0);
}

/* A fresh process of this executable loads, runs calls and exits; what
** stays in its temporary directory. The directory reaches the process
** through the environment (the process runs this test again up to here). */
std::vector<std::string> left_by_process(void (*calls)())
{
    const char *given = getenv("VYRE_GLOBALS_DIR"); // set in the process started
    std::optional<VyrTestDir> own;
    if (!given)
        own.emplace();
    const std::string dir = given ? given : own->path();
    ScratchTmp scratch(dir);
    setenv("VYRE_GLOBALS_DIR", dir.c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            calls();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    if (!given)
        unsetenv("VYRE_GLOBALS_DIR");
    std::vector<std::string> out;
    for (const std::string &f : files_in(dir))
        out.push_back(VyrTestDir::read(f));
    return out;
}

/* Each test starts one process: the started process runs the test again
** up to its one call of left_by_process. */
TEST(VyreGlobals, LoadAndUnloadWithoutCallsLeaveNoFile)
{
    EXPECT_TRUE(left_by_process([] {}).empty());
}

TEST(VyreGlobals, CallsWithoutDebugLeaveNoFile)
{
    EXPECT_TRUE(left_by_process([] {
                    int type = 0, subtype = 0;
                    VyreTKVersion(u"client", 1, false);
                    VyreFileCheckType(u"/nonexistent/x.prt", &type, &subtype, false);
                }).empty());
}

const char kClosing[] = " Debug has been finished";

TEST(VyreGlobals, UnloadWritesTheClosingLineWhileOn)
{
    std::vector<std::string> left = left_by_process([] { SetDebug(true); });
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find(kClosing), std::string::npos) << left[0];
}

TEST(VyreGlobals, UnloadOfAMutedLogWritesNoClosingLine)
{
    std::vector<std::string> left = left_by_process([] {
        SetDebug(true);
        SetDebug(false);
    });
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].find(kClosing), std::string::npos) << left[0];
}

} // namespace
