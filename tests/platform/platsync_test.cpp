/*
 * Exercises the Win32 critical section, TLS index, thread identity and affinity calls with real
 * threads. The threads work on the test's locals by reference, so they are joined before the
 * results are read or the locals go away. State that belongs to a thread, such as TLS values and
 * affinity, is changed in a helper thread where the test has to show that others are not affected.
 */
#include "platform/platsync.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/platerror.h"

namespace {

// The try has to come from another thread, because the owner would get in again. A section it does
// get is released at once, so the caller's state is unchanged.
bool tryFromOtherThread(CRITICAL_SECTION *cs)
{
    bool got = false;
    std::thread t([&] {
        got = TryEnterCriticalSection(cs);
        if (got)
            LeaveCriticalSection(cs);
    });
    t.join();
    return got;
}

TEST(CriticalSection, IsRecursiveForItsOwnerAndExcludesOthers)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    EXPECT_FALSE(tryFromOtherThread(&cs));
    LeaveCriticalSection(&cs);
    EXPECT_FALSE(tryFromOtherThread(&cs)) << "one hold is still open";
    LeaveCriticalSection(&cs);
    EXPECT_TRUE(tryFromOtherThread(&cs));
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, SpinCountSectionGivesMutualExclusion)
{
    CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
    // Returns the previous spin count, here the 4000 given at initialisation.
    EXPECT_EQ(SetCriticalSectionSpinCount(&cs, 100), 4000u);
    long counter = 0; /* plain: only the lock protects it */
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                EnterCriticalSection(&cs);
                counter++;
                LeaveCriticalSection(&cs);
            }
        });
    for (auto &t : threads)
        t.join();
    // Four threads add 20000 each; a lost update would leave the sum short of 80000.
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&cs);
}

TEST(TlsIndex, NewIndexReadsNullInEveryThreadAndValuesArePerThread)
{
    DWORD idx = TlsAlloc();
    ASSERT_NE(idx, TLS_OUT_OF_INDEXES);
    int a = 1, b = 2;
    ASSERT_TRUE(TlsSetValue(idx, &a));
    // Plants an error first, so that the check below shows TlsGetValue resetting it. A stored null
    // can thus be told from a failure.
    SetLastError(ERROR_INVALID_HANDLE);
    EXPECT_EQ(TlsGetValue(idx), &a);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "success clears the last error";
    std::thread t([&] {
        EXPECT_EQ(TlsGetValue(idx), nullptr);
        EXPECT_TRUE(TlsSetValue(idx, &b));
        EXPECT_EQ(TlsGetValue(idx), &b);
    });
    t.join();
    EXPECT_EQ(TlsGetValue(idx), &a);
    ASSERT_TRUE(TlsFree(idx));

    /* A freed index may come back; its old value must not. */
    DWORD again = TlsAlloc();
    ASSERT_NE(again, TLS_OUT_OF_INDEXES);
    EXPECT_EQ(TlsGetValue(again), nullptr);
    TlsFree(again);
}

TEST(TlsIndex, InvalidIndexFailsWithInvalidParameter)
{
    EXPECT_FALSE(TlsSetValue(TLS_OUT_OF_INDEXES, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(TlsFree(TLS_OUT_OF_INDEXES));
}

TEST(ThreadIdentity, ThreadIdIsTheKernelIdAndDiffersBetweenThreads)
{
    DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(mine, (DWORD)syscall(SYS_gettid));
    EXPECT_NE(mine, 0u);
    DWORD other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    t.join();
    EXPECT_NE(other, mine);
    EXPECT_EQ(GetCurrentProcessId(), (DWORD)getpid());
}

TEST(ThreadAffinity, BindsOnlyTheCallingThread)
{
    std::thread t([] {
        // Mask 1 is bit 0, so the thread may run on processor 0 only. The old mask comes back, and
        // 0 would mean failure.
        DWORD_PTR prev = SetThreadAffinityMask(GetCurrentThread(), 1);
        EXPECT_NE(prev, 0u);
        cpu_set_t set;
        // Process id 0 means the calling thread, so the kernel itself confirms the change.
        ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
        EXPECT_EQ(CPU_COUNT(&set), 1);
        EXPECT_TRUE(CPU_ISSET(0, &set));
    });
    t.join();
    EXPECT_EQ(SetThreadAffinityMask((HANDLE)0x1234, 1), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // An empty mask would leave no processor to run on and is refused.
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0), 0u);
}

} // namespace
