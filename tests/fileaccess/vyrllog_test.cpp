#include "fileaccess/vyrllog.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestenv.h"

using namespace pfatest;

namespace {

/* The switch on, a log file in a scratch directory, serious-error reports
** captured; the log is closed and the name stack emptied afterwards. */
class CallTrace : public Reports {
protected:
    void TearDown() override
    {
        llog_close();
        while (llog_pop_name(nullptr, 0))
            ;
        Reports::TearDown();
    }
    bool open() { return llog_open(log.c_str()) == 1; }
    /* The log's lines: a new version of the name (the first is ".1"),
    ** after the byte-order mark the file layer starts text files with;
    ** lines end in CR LF, as in every text-mode file. */
    std::string text()
    {
        std::ifstream in(log + ".1", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string all = s.str();
        EXPECT_EQ(all.substr(0, 3), "\xEF\xBB\xBF");
        return all.substr(all.size() < 3 ? all.size() : 3);
    }
    static std::string line(int depth, const std::string &rest)
    {
        std::string s = "llog:|";
        for (int i = 0; i < depth; i++)
            s += "...|";
        return s + rest + "\r\n";
    }

    VyrTestEnv on{"VYR_LLOG", "1"};
    VyrTestDir dir;
    std::string log = dir / "trace.log";
};

TEST_F(CallTrace, WithoutTheSwitchNothingOpensAndNothingIsWritten)
{
    VyrTestEnv off("VYR_LLOG", nullptr);
    EXPECT_EQ(llog_open(log.c_str()), 0);
    EXPECT_EQ(llog_is_open(), 0);
    EXPECT_EQ(llog_enter("f"), 1);
    EXPECT_EQ(llog_message("note %d", 1), 1);
    EXPECT_EQ(llog_return("f", "done"), 1);
    EXPECT_EQ(access((log + ".1").c_str(), F_OK), -1);
    EXPECT_EQ(take(), "");
}

TEST_F(CallTrace, LinesAreIndentedByDepthAndFormattedByTheCore)
{
    ASSERT_TRUE(open());
    EXPECT_EQ(llog_is_open(), 1);
    EXPECT_EQ(llog_open(log.c_str()), 0); /* already open */
    llog_enter("outer");
    llog_enter("middle");
    llog_message("x=%d y=%s", 5, "five");
    llog_enter("inner");
    llog_return("inner", "rc=%d", -1);
    llog_return("middle", "%s", "");
    llog_return("outer", "ok");
    EXPECT_EQ(text(), line(0, "outer") + line(1, "middle") + line(2, "x=5 y=five") + line(2, "inner") +
                          line(2, "inner rc=-1") + line(1, "middle ") + line(0, "outer ok"));
    EXPECT_EQ(take(), "");
    EXPECT_EQ(llog_pop_name(nullptr, 0), 0);
}

TEST_F(CallTrace, AReturnThatDoesNotMatchIsReportedAndStillWritten)
{
    ASSERT_TRUE(open());
    llog_enter("opened");
    llog_return("closed", "rc=%d", 2);
    EXPECT_EQ(take(), crash("llog_return", "function name does not match stack"));
    EXPECT_EQ(text(), line(0, "opened") + line(0, "closed rc=2"));
    EXPECT_EQ(llog_pop_name(nullptr, 0), 0); /* the top was popped all the same */
}

TEST_F(CallTrace, LinesStopBelowDepthOneHundredButEntriesAreCounted)
{
    ASSERT_TRUE(open());
    std::string expected;
    for (int d = 0; d <= 101; d++) {
        std::string name = "f" + std::to_string(d);
        llog_enter(name.c_str());
        if (d <= 100)
            expected += line(d, name);
    }
    llog_message("deep");
    /* Depth 101 writes nothing; the return to 100 does, and lines up the
    ** depth of the returns below it. */
    for (int d = 101; d >= 0; d--) {
        std::string name = "f" + std::to_string(d);
        llog_return(name.c_str(), "");
        if (d <= 100)
            expected += line(d, name + " ");
    }
    llog_message("back");
    expected += line(0, "back");
    EXPECT_EQ(text(), expected);
    EXPECT_EQ(take(), ""); /* every return matched its entry */
}

TEST_F(CallTrace, TheNameStackHoldsOneHundredCopies)
{
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(llog_push_name(("name" + std::to_string(i)).c_str()), 1) << i;
    EXPECT_EQ(llog_push_name("one more"), 0);
    char buffer[5] = "zzzz";
    EXPECT_EQ(llog_pop_name(buffer, 5), 1);
    EXPECT_STREQ(buffer, "name"); /* "name99" cut to capacity - 1 */
    EXPECT_EQ(llog_push_name(""), 0);
    EXPECT_EQ(llog_push_name(nullptr), 0);
    char whole[16];
    EXPECT_EQ(llog_pop_name(whole, sizeof whole), 1);
    EXPECT_STREQ(whole, "name98");
}

TEST_F(CallTrace, AFileThatDoesNotOpenLeavesTheLogClosed)
{
    std::string nowhere = dir / "missing/trace.log";
    EXPECT_EQ(llog_open(nowhere.c_str()), 0);
    EXPECT_EQ(llog_is_open(), 0);
    EXPECT_EQ(llog_open(nullptr), 0);
    ASSERT_TRUE(open());
    EXPECT_EQ(llog_close(), 1);
    EXPECT_EQ(llog_is_open(), 0);
}

} // namespace
