/*
 * Raises control events directly through platConsoleCtrlRaise and watches two routines answer
 * them. Both append their number and the event type to one shared string, so its text shows who
 * ran and in which order. The string is cleared before each raise whose order is checked, and both
 * routines are removed before the end.
 */
#include "platform/platconsole.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>

#include "platform/platerror.h"

namespace {

std::string calls;

BOOL first(DWORD type)
{
    calls += "1:" + std::to_string(type) + " ";
    return type == CTRL_C_EVENT;
}

BOOL second(DWORD type)
{
    calls += "2:" + std::to_string(type) + " ";
    return type == CTRL_LOGOFF_EVENT;
}

TEST(ConsoleControl, RoutinesRunNewestFirstUntilOneHandles)
{
    struct sigaction before, after;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
    EXPECT_FALSE(platConsoleCtrlRaise(CTRL_C_EVENT)) << "no routine";

    ASSERT_TRUE(SetConsoleCtrlHandler(first, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(second, TRUE));
    calls.clear();
    EXPECT_TRUE(platConsoleCtrlRaise(CTRL_LOGOFF_EVENT));
    EXPECT_EQ(calls, "2:5 ");
    calls.clear();
    EXPECT_TRUE(platConsoleCtrlRaise(CTRL_C_EVENT));
    EXPECT_EQ(calls, "2:0 1:0 ");
    calls.clear();
    // Neither routine claims type 1, so both run and the raise answers FALSE.
    EXPECT_FALSE(platConsoleCtrlRaise(CTRL_BREAK_EVENT));
    EXPECT_EQ(calls, "2:1 1:1 ");

    // The second removal finds nothing left to remove and must fail.
    EXPECT_TRUE(SetConsoleCtrlHandler(second, FALSE));
    EXPECT_FALSE(SetConsoleCtrlHandler(second, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetConsoleCtrlHandler(nullptr, TRUE));
    calls.clear();
    EXPECT_FALSE(platConsoleCtrlRaise(CTRL_LOGOFF_EVENT));
    EXPECT_EQ(calls, "1:5 ");
    EXPECT_TRUE(SetConsoleCtrlHandler(first, FALSE));

    ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(before.sa_handler, after.sa_handler) << "no signal handler is installed";
}

} // namespace
