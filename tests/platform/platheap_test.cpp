/*
 * Exercises private heaps through the Windows-style heap calls: which bytes get zeroed, which
 * blocks and handles are refused, how a maximum size is enforced, and use from several threads.
 * Each test creates its own heaps and destroys them at its end, so no heap state passes from one
 * test to the next.
 */
#include "platform/platheap.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

#include "platform/platerror.h"

namespace {

TEST(PrivateHeap, ZeroFlagAndReallocKeepAndClearTheRightBytes)
{
    HANDLE h = HeapCreate(0, 0x80000, 0);
    ASSERT_NE(h, nullptr);
    unsigned char *p = (unsigned char *)HeapAlloc(h, HEAP_ZERO_MEMORY, 100);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(p[i], 0);
    EXPECT_EQ(HeapSize(h, 0, p), 100u);
    memset(p, 0xAB, 100);
    // Growing from 100 to 5000 bytes must keep bytes 0 to 99 and clear only 100 to 4999, so the
    // checks below look at both sides of the old end.
    p = (unsigned char *)HeapReAlloc(h, HEAP_ZERO_MEMORY, p, 5000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 0xAB);
    EXPECT_EQ(p[100], 0);
    EXPECT_EQ(p[4999], 0);
    EXPECT_EQ(HeapSize(h, 0, p), 5000u);
    EXPECT_TRUE(HeapFree(h, 0, p));
    EXPECT_TRUE(HeapDestroy(h));
}

TEST(PrivateHeap, RefusesBlocksOfAnotherHeapAndBadHandles)
{
    HANDLE a = HeapCreate(0, 0, 0), b = HeapCreate(0, 0, 0);
    void *p = HeapAlloc(a, 0, 16);
    EXPECT_FALSE(HeapFree(b, 0, p));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HeapReAlloc(b, 0, p, 32), nullptr);
    EXPECT_EQ(HeapSize(b, 0, p), (SIZE_T)-1);
    // The refused free, resize and size query above must have left the block untouched, so its own
    // heap can still free it.
    EXPECT_TRUE(HeapFree(a, 0, p));
    EXPECT_EQ(HeapAlloc(nullptr, 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HeapDestroy(a);
    HeapDestroy(b);
}

TEST(PrivateHeap, MaximumSizeLimitsWhatIsInUse)
{
    HANDLE h = HeapCreate(0, 0, 1000);
    void *p = HeapAlloc(h, 0, 600);
    ASSERT_NE(p, nullptr);
    // With 600 of 1000 bytes in use, another 600 would make 1200.
    EXPECT_EQ(HeapAlloc(h, 0, 600), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(HeapReAlloc(h, 0, p, 1001), nullptr);
    EXPECT_NE(HeapSize(h, 0, p), (SIZE_T)-1) << "a failed resize keeps the block";
    HeapFree(h, 0, p);
    // This asks for the whole maximum, so it works only if the freed 600 bytes were given back.
    EXPECT_NE(p = HeapAlloc(h, 0, 1000), nullptr);
    HeapFree(h, 0, p);
    HeapDestroy(h);
}

TEST(PrivateHeap, DestroyReleasesEveryLiveBlock)
{
    /* The leak checker of the sanitizer build fails this test if it does not. */
    HANDLE h = HeapCreate(0, 0, 0);
    for (int i = 0; i < 50; i++)
        ASSERT_NE(HeapAlloc(h, 0, 64 + i), nullptr);
    // A resized block must be released by the destroy too, even if growing it moved it.
    void *p = HeapAlloc(h, 0, 10);
    p = HeapReAlloc(h, 0, p, 100000);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(HeapDestroy(h));
}

TEST(PrivateHeap, IsSafeFromManyThreads)
{
    HANDLE h = HeapCreate(0, 0, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([h, t] {
            // Seeding with the thread's index repeats each thread's random draws from run to run,
            // though not how the threads interleave.
            std::mt19937 rng(t);
            std::vector<void *> live;
            for (int i = 0; i < 5000; i++) {
                // An empty list forces an allocation, which keeps the modulo by live.size() below
                // from dividing by zero.
                if (live.empty() || rng() % 3) {
                    live.push_back(HeapAlloc(h, 0, rng() % 300));
                } else {
                    size_t k = rng() % live.size();
                    if (rng() % 2)
                        live[k] = HeapReAlloc(h, 0, live[k], rng() % 600);
                    else {
                        EXPECT_TRUE(HeapFree(h, 0, live[k]));
                        live.erase(live.begin() + k);
                    }
                }
            }
            for (void *p : live)
                EXPECT_TRUE(HeapFree(h, 0, p));
        });
    for (auto &t : threads)
        t.join();
    HeapDestroy(h);
}

} // namespace
