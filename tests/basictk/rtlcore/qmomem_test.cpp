/*
 * Tests two allocator families, one that calls through a replaceable record of function pointers
 * and one that works on a private heap. The first test swaps counting functions into the shared
 * record and must put the saved ones back, because later allocations go through the same record.
 * The heap tests cover zero sizes, null blocks, resizing and release from another thread.
 */
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmortlcore.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

#include "platform/platheap.h"

namespace {

int allocCalls, freeCalls;
void *countingAlloc(size_t n)
{
    allocCalls++;
    return malloc(n);
}
void countingFree(void *p)
{
    freeCalls++;
    free(p);
}

TEST(StdFamily, CallsWhateverTheRecordHolds)
{
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK); /* the record holds the runtime's functions */
    qmoMemAPI *rec = qmoStdMemAPI();
    ASSERT_EQ(rec, qmoStdMemAPI()) << "the record itself, not a copy";
    qmoMemAPI saved = *rec;
    // The realloc entry is left alone, which works because countingAlloc takes its blocks from
    // malloc. The two resizes are therefore not counted, and one allocation matches one free.
    rec->alloc = countingAlloc;
    rec->free = countingFree;
    allocCalls = freeCalls = 0;
    void *p = qmoAlloc(10);
    p = qmoReAlloc(p, 20);
    p = qmoRealloc(p, 30);
    qmoFree(p);
    *rec = saved;
    EXPECT_EQ(allocCalls, 1);
    EXPECT_EQ(freeCalls, 1);
    qmoFree(qmoAlloc(5)); /* the runtime's functions again */
    EXPECT_EQ(allocCalls, 1);
    qmoRtlCoreCleanup();
}

TEST(StdFamilyDeathTest, FirstAllocationSetsTheCoreUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); /* a fresh process */
    // The block runs in a child process, so its result can leave only as an exit code: 0 when the
    // record differs from malloc before the first allocation and equals it afterwards.
    EXPECT_EXIT(
        {
            bool ok = qmoStdMemAPI()->alloc != (void *(*)(size_t))malloc;
            void *p = qmoAlloc(16);
            ok = ok && p && qmoStdMemAPI()->alloc == (void *(*)(size_t))malloc;
            qmoFree(p);
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SysFamily, ZeroSizeNullBlockAndResize)
{
    void *p = qmoSysAlloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HeapSize(qmoPvtHeap(), 0, p), 1u) << "a size of 0 counts as 1";
    EXPECT_EQ(qmoSysFree(nullptr), 0);
    // Nonzero means the block was freed; 0 is the answer for null and for a refused block.
    EXPECT_NE(qmoSysFree(p), 0);

    char *q = (char *)qmoSysReAlloc(nullptr, 4);
    ASSERT_NE(q, nullptr);
    // The fourth byte is the terminator, which the string comparison after the resize relies on.
    memcpy(q, "abc", 4);
    q = (char *)qmoSysReAlloc(q, 100000);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "abc");
    q = (char *)qmoSysReAlloc(q, 0);
    ASSERT_NE(q, nullptr) << "resizing to 0 keeps a one-byte block";
    EXPECT_EQ(HeapSize(qmoPvtHeap(), 0, q), 1u);
    EXPECT_NE(qmoSysFree(q), 0);

    char *foreign = (char *)calloc(1, 64);
    EXPECT_EQ(qmoSysFree(foreign + 32), 0) << "a block the heap did not give is refused";
    free(foreign);
}

TEST(SysFamily, ABlockMayBeFreedByAnotherThread)
{
    void *p = qmoSysAlloc(64);
    int rc = -1;
    std::thread([&] { rc = qmoSysFree(p); }).join();
    EXPECT_NE(rc, 0);
    EXPECT_EQ(qmoPvtHeap(), qmoPvtHeap()) << "one heap for the process";
}

TEST(SysFamily, RecordServesAsAFamily)
{
    const qmoMemAPI *api = qmoSysMemAPI();
    char *p = (char *)api->alloc(8);
    ASSERT_NE(p, nullptr);
    strcpy(p, "1234567");
    p = (char *)api->realloc(p, 16);
    EXPECT_STREQ(p, "1234567");
    api->free(p);
}

TEST(CoreFamilyFlag, LockingFlagIsATruthValue)
{
    EXPECT_EQ(qmoVyrMemSetLocking(42), 1);
    EXPECT_EQ(qmoVyrMemLocking(), 1);
    EXPECT_EQ(qmoVyrMemSetLocking(0), 0);
    EXPECT_EQ(qmoVyrMemLocking(), 0);
}

} // namespace
