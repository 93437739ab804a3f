/*
** Block sub-allocator: carving, new blocks, the reserve, truncation, the
** refusals with their reports and the debugging run mode's raise; store
** suppression.
*/
#include "coretools/ctmemmgr/vyrblockalloc.h"
#include "coretools/ctmemmgr/vyrstoresup.h"

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrrunmode.h"
#include "tests/coretools/coretools_trace_testutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(BlockAllocator, CarvesBlocksAndTruncates)
{
    block_rec *list = nullptr;
    char *a = (char *)block_getmem(&list, 100, 0, 0);
    ASSERT_NE(nullptr, a);
    char *b = (char *)block_getmem(&list, 50, 0, 0);
    EXPECT_EQ(a + 100, b);
    ASSERT_EQ(1, xar_count(&list));
    EXPECT_EQ(150u, list[0].used);
    /* the block's full address is kept, whatever its height */
    EXPECT_EQ((uintptr_t)a, (uintptr_t)list[0].base);
    memset(a, 1, 150);

    /* 65435 - 150 left: a request that fits only without the reserve opens a new block */
    char *c = (char *)block_getmem(&list, 65000, 0, 300);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(2, xar_count(&list));
    EXPECT_EQ(list[1].base, c);
    EXPECT_EQ(65000u, list[1].used); /* the reserve is not taken */

    block_truncate(&list, 1000);
    EXPECT_EQ(64000u, list[1].used);
    EXPECT_EQ(c + 64000, block_getmem(&list, 10, 0, 0));

    /* a small block size of its own */
    block_rec *small = nullptr;
    EXPECT_NE(nullptr, block_getmem(&small, 8, 16, 0));
    EXPECT_NE(nullptr, block_getmem(&small, 8, 16, 0));
    EXPECT_NE(nullptr, block_getmem(&small, 8, 16, 0));
    EXPECT_EQ(2, xar_count(&small));
    block_free_all(&small);
    EXPECT_EQ(nullptr, small);

    block_free_all(&list);
    EXPECT_EQ(nullptr, list);
    block_free_all(&list);
    block_truncate(&list, 5);
}

TEST(BlockAllocator, RefusalsAreReported)
{
    coretest::TraceCapture capture;
    block_rec *list = nullptr;
    struct Case {
        int size, blockSize, reserve;
    } refused[] = {{65436, 0, 0}, {65000, 0, 436}, {17, 16, 0}, {-1, 0, 0}};
    for (const Case &c : refused) {
        EXPECT_EQ(nullptr, block_getmem(&list, c.size, c.blockSize, c.reserve)) << c.size;
        EXPECT_EQ("block_getmem: requested size larger than block!\n", capture.take());
    }
    EXPECT_NE(nullptr, block_getmem(&list, 65435, 0, 0));
    block_truncate(&list, 65436);
    EXPECT_EQ("block_truncate: requested size larger than block!\n", capture.take());
    EXPECT_EQ(65435u, list[0].used);
    block_free_all(&list);
}

TEST(BlockAllocatorDeathTest, DebugRunModeRaises)
{
    block_rec *list = nullptr;
    EXPECT_DEATH(
        {
            set_run_mode(1);
            block_getmem(&list, 70000, 0, 0);
        },
        "");
}

TEST(StoreSuppression, GuardsStores)
{
    int x = 1;
    int64_t wide = -1;
    EXPECT_EQ(nullptr, store_suppression_get());
    store_unless_suppressed(&x, 2);
    EXPECT_EQ(2, x);
    int token;
    EXPECT_EQ(nullptr, store_suppression_set(&token));
    EXPECT_EQ(&token, store_suppression_get());
    store_unless_suppressed(&x, 3);
    store_unless_suppressed_low(&wide, 0);
    EXPECT_EQ(2, x);
    EXPECT_EQ(-1, wide);
    EXPECT_EQ(&token, store_suppression_set(nullptr));
    store_unless_suppressed_low(&wide, 0);
    EXPECT_EQ((int64_t)0xFFFFFFFF00000000LL, wide); /* the first 4 bytes only */
    EXPECT_EQ(0, store_unless_suppressed(nullptr, 1));
}

} // namespace
