/*
** Trap stacks: where a raise lands, the clean-ups it runs, deferred and
** ignored raises, the mutex hold it gives up and per-thread stacks.
*/
#include "basictk/baselib/threadlibsrc/thrtrap.h"

#include <csetjmp>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/qmohooks.h"
#include "tests/support/vyrtestthreading.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define VYR_LEAK_CHECK() __lsan_do_recoverable_leak_check()
#else
#define VYR_LEAK_CHECK() 0
#endif

namespace {

std::vector<intptr_t> ran;

void record(intptr_t a0, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
            intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t a15)
{
    ran.push_back(a0);
    if (a15)
        ran.push_back(a15);
}

void raiseAgain(intptr_t a0, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)
{
    ran.push_back(a0);
    thrTrapRaise(~0u); /* ignored: the stack is busy */
    ran.push_back(a0 + 1);
}

/* Pushes a trap for code 1 with clean-ups, then raises code 2. No C++
** object lives in this frame. */
void innerRaise()
{
    jmp_buf jb;
    if (setjmp(jb) == 0) {
        thrTrapPush(jb, 1);
        EXPECT_EQ(thrTrapPushCleanup(record, 1, intptr_t(10)), 1);
        EXPECT_EQ(thrTrapPushCleanup(record, 16, intptr_t(20), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, intptr_t(35)),
                  1);
        EXPECT_EQ(thrTrapPushCleanup(record, 1, intptr_t(99)), 1);
        EXPECT_EQ(thrTrapPopCleanup(), 1); /* dropped without being called */
        thrTrapRaise(2);
        ADD_FAILURE() << "the raise returned";
    } else {
        ADD_FAILURE() << "landed in the trap for code 1";
    }
}

TEST(ThrTrap, CodeOfTheSecondTrapRunsTopCleanupsNewestFirst)
{
    ran.clear();
    static volatile int landed = 0;
    landed = 0;
    jmp_buf jb;
    if (setjmp(jb) == 0) {
        thrTrapPush(jb, 2 | 4);
        innerRaise();
    } else {
        landed = 1;
    }
    EXPECT_EQ(landed, 1);
    EXPECT_EQ(ran, (std::vector<intptr_t>{20, 35, 10}));
    EXPECT_EQ(thrTrapPop(), 1); /* the landing trap stays until popped */
    EXPECT_EQ(thrTrapPop(), 0);
    EXPECT_EQ(thrTrapPopCleanup(), 0);
    EXPECT_EQ(thrTrapPushCleanup(record, 0), 0);
}

TEST(ThrTrap, RaiseWhileDisabledWaitsForEnable)
{
    static volatile int stage = 0;
    stage = 0;
    jmp_buf jb;
    if (setjmp(jb) == 0) {
        thrTrapPush(jb, 1);
        thrTrapsDisable();
        EXPECT_EQ(thrTrapsEnabled(), 0);
        thrTrapRaise(1);
        stage = 1; /* returned: deferred */
        thrTrapsEnable();
        stage = 2;
    } else {
        EXPECT_EQ(stage, 1);
        stage = 3;
    }
    EXPECT_EQ(stage, 3);
    EXPECT_EQ(thrTrapsEnabled(), 1);
    EXPECT_EQ(thrTrapPop(), 1);
}

TEST(ThrTrap, NoMatchingTrapPrintsAndReturns)
{
    testing::internal::CaptureStdout();
    thrTrapRaise(1); /* no trap at all: silent */
    jmp_buf jb;
    if (setjmp(jb) == 0) {
        thrTrapPush(jb, 1);
        thrTrapPushCleanup(record, 1, intptr_t(5));
        ran.clear();
        thrTrapRaise(2);
    } else {
        ADD_FAILURE() << "landed without a matching mask";
    }
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " ALL TRAPS EXAUSTED\n");
    EXPECT_EQ(ran, std::vector<intptr_t>{5});
    EXPECT_EQ(thrTrapPop(), 0);
}

TEST(ThrTrap, RaiseInsideCleanupIsIgnored)
{
    ran.clear();
    static volatile int landed = 0;
    landed = 0;
    jmp_buf jb;
    if (setjmp(jb) == 0) {
        thrTrapPush(jb, 1);
        thrTrapPushCleanup(raiseAgain, 1, intptr_t(40));
        thrTrapRaise(1);
    } else {
        landed = 1;
    }
    EXPECT_EQ(landed, 1);
    EXPECT_EQ(ran, (std::vector<intptr_t>{40, 41}));
    EXPECT_EQ(thrTrapPop(), 1);
}

TEST(ThrTrapThreads, RaiseGivesUpOneMutexHold)
{
    vyrWithThreading([] {
        static thrMutex *m;
        m = thrMutex_NewRecursive();
        thrMutex_Lock(m);
        thrMutex_Lock(m);
        jmp_buf jb;
        if (setjmp(jb) == 0) {
            thrTrapPush(jb, 1);
            thrTrapRaise(1);
        }
        EXPECT_EQ(m->RecursionCount(), 0); /* two holds became one */
        EXPECT_EQ(m->Owner(), GetCurrentThreadId());
        thrMutex_Unlock(m);
        EXPECT_EQ(m->Owner(), DWORD(0));
        thrTrapPop();
        thrMutex_Delete(m);
    });
}

TEST(ThrTrapThreads, EachLibraryThreadHasItsOwnStackFreedAtItsEnd)
{
    vyrWithThreading([] {
        thrTrapInitThreads();
        static thrTrapStack *mainStack;
        mainStack = thrTrapGetStack();
        ASSERT_NE(mainStack, nullptr);
        static jmp_buf mainJb;
        thrTrapPush(mainJb, 1);
        auto body = [](thrThread *) {
            thrTrapStack *own = thrTrapGetStack();
            EXPECT_NE(own, mainStack);
            EXPECT_EQ(thrTrapPop(), 0); /* the main thread's trap is not here */
            jmp_buf jb;
            thrTrapPush(jb, 1);
            thrTrapPushCleanup(record, 1, intptr_t(1));
            /* left on the stack: the thread's end frees it */
        };
        thrCThread a, b;
        a.func = body;
        b.func = body;
        ASSERT_TRUE(a.Start(THR_MODE_JOINABLE, 0));
        ASSERT_TRUE(b.Start(THR_MODE_JOINABLE, 0));
        a.Wait();
        b.Wait();
        EXPECT_EQ(thrTrapGetStack(), mainStack);
        EXPECT_EQ(thrTrapPop(), 1);
        thrTrapStack_Delete(mainStack);
        thrTrapSetStack(nullptr);
        EXPECT_EQ(VYR_LEAK_CHECK(), 0);
    });
}

} // namespace
