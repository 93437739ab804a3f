/*
** Runs a test body in a fresh process with the thread library's switch on
** (the switch never goes off again, so each such case needs its own
** process). A stop shows its message on stderr and ends the child with 3.
*/
#pragma once

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/rtlcore/qmohooks.h"

inline int vyrTestStopHook(const char *message, const char *, int)
{
    fprintf(stderr, "%s\n", message);
    _exit(3);
}

inline void vyrWithThreading(void (*body)())
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            qmoSetAbortHook(vyrTestStopHook);
            thrEnableThreading();
            body();
            fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
