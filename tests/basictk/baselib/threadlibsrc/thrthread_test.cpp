/*
** Threads, thread-local objects and the MT-safe statics set. Cases that need
** the threading switch run in a fresh process each (it stays on).
*/
#include "basictk/baselib/threadlibsrc/thrthread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmothrmutex.h"

namespace {

int stopHook(const char *message, const char *, int)
{
    fprintf(stderr, "%s\n", message);
    _exit(3);
}

/* Cancels every stop, after showing it on stderr. */
int cancelHook(const char *message, const char *, int)
{
    fprintf(stderr, "cancelled: %s\n", message);
    return 0;
}

void withThreading(void (*body)())
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            qmoSetAbortHook(stopHook);
            thrEnableThreading();
            body();
            fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

thrCThread *startC(thrCThreadFn fn, void *data, int mode = THR_MODE_JOINABLE)
{
    thrCThread *t = new thrCThread(false);
    t->func = fn;
    t->userData = data;
    EXPECT_TRUE(t->Start(mode, 0));
    return t;
}

} // namespace

TEST(ThrThreadOff, StartStopsWithoutSwitch)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            qmoSetAbortHook(stopHook);
            thrCThread t;
            t.Start(THR_MODE_JOINABLE, 0);
            _exit(0);
        },
        ::testing::ExitedWithCode(3), "Threading must be enabled before using threads");
    thrCThread t;
    t.Wait(); /* nothing while the switch is off */
    t.Stop();
    EXPECT_FALSE(thrIsMultiThreaded());
}

TEST(ThrThread, NamesAndCounts)
{
    withThreading([] {
        static std::string childName;
        static std::atomic<bool> multi{false};
        auto second = [](thrThread *) {
            multi = thrIsMultiThreaded() && qmoThreadsActive(); /* the strings read the core's word */
            thrCThread c1, c2;
            c1.func = [](thrThread *) {};
            c2.func = [](thrThread *) {};
            c1.Start(THR_MODE_JOINABLE, 0);
            c2.Start(THR_MODE_JOINABLE, 0);
            c1.Wait();
            c2.Wait();
            childName = c2.GetName();
        };
        thrCThread *a = startC([](thrThread *) {}, nullptr);
        a->Wait();
        thrCThread *b = startC(second, nullptr);
        b->Wait();
        EXPECT_STREQ(a->GetName(), "0_1");
        EXPECT_STREQ(b->GetName(), "0_2");
        EXPECT_EQ(childName, "0_2_2");
        EXPECT_TRUE(multi);
        EXPECT_EQ(b->GetState(), THR_FINISHED);
        delete a;
        delete b;
        EXPECT_FALSE(thrIsMultiThreaded());
        EXPECT_FALSE(qmoThreadsActive());
        thrAddRunningThreads(0);
        EXPECT_EQ(thrGetMainThreadID(), GetCurrentThreadId());
        EXPECT_TRUE(thrIsInMainThread());
    });
}

TEST(ThrThread, DetachedOnExitAndExitThread)
{
    withThreading([] {
        static std::atomic<int> order{0};
        static int first = 0, second = 0;
        /* Nobody may know when a detached thread is done with its object:
        ** this one lives as long as the process. */
        static thrCThread detached(false);
        detached.func = [](thrThread *) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
        ASSERT_TRUE(detached.Start(THR_MODE_DETACHED, 0));
        thrCThread *d = &detached;
        d->Wait(); /* set at start: returns at once */
        d->Stop(); /* detached: nothing */

        thrCThread *e = startC(
            [](thrThread *) {
                thrThread_AddOnExit([](void *) { first = ++order; }, nullptr);
                thrThread_AddOnExit([](void *) { second = ++order; }, nullptr);
                thrExitThread();
                ADD_FAILURE() << "thrExitThread returned";
            },
            nullptr);
        e->Wait();
        EXPECT_EQ(e->GetState(), THR_FINISHED);
        EXPECT_EQ(second, 1); /* last registered first */
        EXPECT_EQ(first, 2);
        EXPECT_EQ(thrThread_AddOnExit([](void *) {}, nullptr), 0); /* not a library thread */
        delete e;
    });
}

TEST(ThrThread, SixteenthParkedRecordIsNotKept)
{
    withThreading([] {
        static std::atomic<int> started{0};
        static std::atomic<bool> release{false};
        std::vector<thrCThread *> threads;
        for (int i = 0; i < 16; i++)
            threads.push_back(startC(
                [](thrThread *) {
                    started++;
                    while (!release)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                },
                nullptr));
        while (started < 16)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        release = true;
        for (thrCThread *t : threads)
            t->Wait();
        for (int i = 0; i < 500 && thrParkedThreadCount() < THR_MAX_PARKED; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(thrParkedThreadCount(), THR_MAX_PARKED);
        /* A new start reuses a parked record. */
        thrCThread *again = startC([](thrThread *) {}, nullptr);
        again->Wait();
        EXPECT_EQ(again->GetState(), THR_FINISHED);
        for (thrCThread *t : threads)
            delete t;
        delete again;
    });
}

TEST(ThrThread, ExceptionInRunStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            qmoSetAbortHook(stopHook);
            thrEnableThreading();
            thrCThread *t = startC([](thrThread *) { throw 5; }, nullptr);
            t->Wait();
            _exit(0);
        },
        ::testing::ExitedWithCode(3), "Unhandled exception in secondary thread");
}

TEST(ThrThread, CancelledStopEndsAsCrash)
{
    withThreading([] {
        qmoSetAbortHook(cancelHook);
        static std::atomic<int> calls{0};
        static const char *seen = "unset";
        thrSetUnhandledExceptionHandler([](const char *message) {
            seen = message;
            calls++;
        });
        thrThread *t = new thrThread(false);
        t->runFn = [](thrThread *) { throw std::string("x"); };
        ASSERT_TRUE(t->Start(THR_MODE_JOINABLE, 0));
        t->Wait();
        EXPECT_EQ(t->GetState(), THR_ABNORMAL);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen, nullptr);
        EXPECT_EQ((void *)thrGetUnhandledExceptionHandler(), baseGetSharedPointer("THR_UNHANDLED"));
        delete t;
    });
    /* Without a handler the crash reporter gets the default message. */
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            qmoSetAbortHook(cancelHook);
            qmoSetCrashHook([](const char *text) {
                fprintf(stderr, "crash: %s\n", text);
                _exit(4);
            });
            thrEnableThreading();
            thrCThread *t = startC([](thrThread *) { throw 1; }, nullptr);
            t->Wait();
            _exit(0);
        },
        ::testing::ExitedWithCode(4), "crash: Crash in secondary thread");
}

TEST(ThrThread, MainThreadEnvIsRewritten)
{
    static const char *values[] = {"garbage", "1:2", "12x:5", ""};
    for (const char *v : values) {
        static const char *value;
        value = v;
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                qmoBaseSetup();
                qmoPutEnv("MAIN_THREAD_ENV", value);
                thrEnableThreading();
                char expect[64];
                snprintf(expect, sizeof expect, "%u:%u", (unsigned)qmoGetCurProcessID(),
                         (unsigned)GetCurrentThreadId());
                const char *now = getenv("MAIN_THREAD_ENV");
                _exit(now && strcmp(now, expect) == 0 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    /* This process's own value is taken as it is. */
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            char own[64];
            snprintf(own, sizeof own, "%u:4242", (unsigned)qmoGetCurProcessID());
            qmoPutEnv("MAIN_THREAD_ENV", own);
            thrEnableThreading();
            _exit(thrGetMainThreadID() == 4242 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ThrLocalObject, ReusedIndexReadsEarlierValue)
{
    thrLocalObject *keep = thrLocalObject_New();
    thrLocalObject *a = thrLocalObject_New();
    thrLocalObject *b = thrLocalObject_New();
    thrLocalObject_Set(a, (void *)0x11);
    std::thread([a] {
        EXPECT_EQ(thrLocalObject_Get(a), nullptr); /* per thread */
        thrLocalObject_Set(a, (void *)0x22);
        EXPECT_EQ(thrLocalObject_Get(a), (void *)0x22);
    }).join();
    int index = a->Index();
    thrLocalObject_Delete(a); /* not the highest: released for reuse */
    thrLocalObject *c = thrLocalObject_New();
    EXPECT_EQ(c->Index(), index);
    EXPECT_EQ(thrLocalObject_Get(c), (void *)0x11);
    thrLocalObject_Delete(c);
    thrLocalObject_Delete(b);
    thrLocalObject_Delete(keep);

    thrLocalObject own(true);
    EXPECT_EQ(own.Get(), nullptr);
    EXPECT_TRUE(own.Set(&own));
    EXPECT_EQ(own.Get(), &own);
}

TEST(ThrMTSafeStatics, CountsAndMessages)
{
    static const char name[] = "moduleStatic";
    thrMTSafeStaticsSet_Add(name);
    thrMTSafeStaticsSet_Add(name);
    EXPECT_EQ(thrMTSafeStaticsSet_Remove(name), 1);
    EXPECT_EQ(thrMTSafeStaticsSet_Contains(name), 1);
    EXPECT_EQ(thrMTSafeStaticsSet_Remove(name), 1);
    EXPECT_EQ(thrMTSafeStaticsSet_Contains(name), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(thrMTSafeStaticsSet_Remove(name), 0);
    EXPECT_EQ(thrMTSafeStaticsSet_AbortIfIn(name), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "thrMTSafeStaticsSet::RemoveFromMTSafeSet: WARNING: moduleStatic is not in Lock Set!\n");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            thrMTSafeStaticsSet_Add("held");
            thrMTSafeStaticsSet_AbortIfIn("held");
        },
        ::testing::ExitedWithCode(999 & 0xFF), ""); /* 999, as the system keeps it */
}

TEST(ThrHelpers, NumberOfProcessorsFromEnvironment)
{
    const struct {
        const char *value;
        int expect;
    } cases[] = {{"4", 4}, {"128", 128}, {"1234", 1}, {"0", 1}, {"-2", 1}, {"x", 1}, {"", 1}};
    for (const auto &c : cases) {
        qmoPutEnv("NUMBER_OF_PROCESSORS", c.value);
        EXPECT_EQ(thrGetNumberOfProcessors(), c.expect) << c.value;
    }
    unsetenv("NUMBER_OF_PROCESSORS");
    EXPECT_EQ(thrGetNumberOfProcessors(), 1);
}

TEST(ThrThread, FaultGeneratorOnAThread)
{
    withThreading([] {
        EXPECT_EQ(qmoAbortTestRun(1, 77), 77); /* no fault: the thread just ends */
        EXPECT_EQ(qmoAbortTestRun(0, 77), 77);
    });
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            qmoSetAbortHook(stopHook);
            thrEnableThreading();
            qmoAbortTestRun(1, 2);
            _exit(0);
        },
        ::testing::ExitedWithCode(3), "dbg test QMO_ABORT");
}
