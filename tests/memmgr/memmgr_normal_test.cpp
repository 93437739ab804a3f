/*
** The memory managers' own behaviour in their normal mode: fill patterns of
** released memory, page geometry of clumps, the order of pages in a pool,
** spare pages and the page cache, zone chunks, the mopt page tree, detailed
** statistics, the consistency checks and the hooks.
*/
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "platform/platsync.h"
#include "tests/basictk/rtlcore/memmgr_testutil.h"

namespace {
// Arms the free hook for a single block. The hook disarms it on the first non-null block, so it
// has to be set right before the release under test.
bool captureNextFree;
std::vector<uint8_t> lastFreed;
} // namespace

/* The memory layer's free for this executable. */
extern "C" void memmgrTestFree(void *block)
{
    // The contents must be copied before free, after which they may not be read. The usable size
    // can exceed what was requested, so callers compare only the bytes they know. A null block
    // leaves the flag armed.
    if (captureNextFree && block) {
        captureNextFree = false;
        lastFreed.assign((uint8_t *)block, (uint8_t *)block + malloc_usable_size(block));
    }
    free(block);
}

namespace {

using namespace memmgrtest;

// Finds the page from a slot address alone. The header lies directly before the slot, and its
// index is the header's distance from the page start in units of 8 bytes: index 7 means byte 56.
// Valid only for pool slots, not for large blocks.
pool_page *pageOf(const void *slot)
{
    const pool_slot_header *h = (const pool_slot_header *)slot - 1;
    return (pool_page *)((char *)h - 8 * (size_t)h->index);
}

using Output = CoreSetUp;

TEST(Release, LargeBlocksAreFilledWhenSmallElseAtBothEnds)
{
    struct {
        // The thread's own manager puts a smaller header before a block than the shared one, which
        // shifts the size at which the fill changes.
        bool mainThread; /* 8-byte header, else 16 */
        size_t size;
        // Header and data count together: 8 + 3984 and 16 + 3976 both make 3992 and are filled in
        // full, while 8 + 3992 and 16 + 3984 make 4000 and are filled only at the ends.
        bool whole;
    } cases[] = {{true, 3984, true}, {true, 3992, false}, {false, 3976, true}, {false, 3984, false}};
    for (auto c : cases) {
        memmgr_rec *m = c.mainThread ? memmgr_for_current_thread() : shared_memmgr();
        size_t h = c.mainThread ? 8 : 16;
        char *p = (char *)memmgr_getmem(m, c.size);
        // A clear low bit means the block is not a pool slot, so releasing it really reaches the
        // free hook.
        ASSERT_EQ(kindByte(p) & 1, 0);
        // A known pattern makes it possible to tell the untouched middle from the filled ends.
        memset(p, 0x11, c.size);
        captureNextFree = true;
        rlsmem(p);
        ASSERT_GE(lastFreed.size(), h + c.size);
        const uint8_t *b = lastFreed.data();
        if (c.whole) {
            EXPECT_TRUE(allBytes(b, h + c.size, 0xFF)) << c.size;
        } else {
            EXPECT_TRUE(allBytes(b, 1000, 0xFF)) << c.size;
            // For 4000 bytes in all, the middle runs from 1000 to 3000 and keeps the old pattern.
            EXPECT_TRUE(allBytes(b + 1000, h + c.size - 2000, 0x11)) << c.size;
            EXPECT_TRUE(allBytes(b + h + c.size - 1000, 1000, 0xFF)) << c.size;
        }
    }
}

TEST(Release, SlotsAreFilledUnlessNoClear)
{
    memmgr_rec *m = privateManager(4);
    pool_rec *pool = pool_create(m, 24, 1024, 0);
    char *p = (char *)pool_getmem(pool);
    memset(p, 0x22, 24);
    rlsmem(p);
    // Reading a released slot works here because a pool with an explicit page size keeps its only
    // page.
    EXPECT_TRUE(allBytes(p, 24, 0xFF));
    EXPECT_EQ(kindByte(p), POOL_SLOT_FREE);
    EXPECT_EQ(pool_getmem(pool), p) << "the free list gives it back first";
    // The zeros are written when the slot is handed out again, since the release left 0xFF in it.
    EXPECT_TRUE(allBytes(p, 24, 0));

    // The flag value 2 makes a no-clear pool, which neither fills on release nor zeroes on reuse.
    pool_rec *raw = pool_create(m, 24, 1024, 2);
    char *q = (char *)pool_getmem(raw);
    memset(q, 0x22, 24);
    rlsmem(q);
    EXPECT_TRUE(allBytes(q, 24, 0x22));
    EXPECT_EQ(pool_getmem(raw), q);
    EXPECT_TRUE(allBytes(q, 24, 0x22)) << "no-clear: neither filled nor zeroed";

    pool_rec *wide = pool_create(m, 4096, 0, 0);
    char *w = (char *)pool_getmem(wide);
    memset(w, 0x33, 4096);
    rlsmem(pool_getmem(wide)); /* keeps w's page in the pool */
    // This slot stays in use, so releasing w does not empty the page and its bytes can still be
    // inspected in the pool.
    pool_getmem(wide);
    rlsmem(w);
    EXPECT_TRUE(allBytes(w, 1000, 0xFF));
    EXPECT_TRUE(allBytes(w + 1000, 4096 - 2000, 0x33));
    EXPECT_TRUE(allBytes(w + 3096, 1000, 0xFF));
    // A pool may be freed with slots still in use; its pages go with it.
    free_pool(pool);
    free_pool(raw);
    free_pool(wide);
}

TEST(Clumps, PageGeometry)
{
    memmgr_rec *m = privateManager(4);
    // Clumps are registered by slot size in bytes but looked up by size divided by 8, so 8 is
    // class 1 and 1016 is class 127.
    memmgr_register_clump(m, 8);
    pool_rec *eight = memmgr_clump(m, 1);
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight->page_data_size, 1024u);
    EXPECT_EQ(eight->page_count, 1) << "a computed-size clump has its first page at once";
    std::vector<char *> slots;
    // Sizes 1 to 8 all round up to the same class, so these 64 requests share one clump.
    for (int i = 0; i < 64; i++)
        slots.push_back((char *)memmgr_getmem(m, i % 8 + 1));
    EXPECT_EQ(getmem_area_size(slots[0]), 8u);
    // Each slot has an 8-byte header, so slots of 8 bytes lie 16 apart and 1024 / 16 = 64 fit in a
    // page.
    EXPECT_EQ(slots[1] - slots[0], 16);
    EXPECT_EQ(pageOf(slots[63]), pageOf(slots[0])) << "64 slots per 1024-byte page";
    EXPECT_EQ(eight->page_count, 1);
    // The 65th slot no longer fits, so a second page is made.
    void *more = memmgr_getmem(m, 8);
    EXPECT_NE(pageOf(more), pageOf(slots[0]));
    EXPECT_EQ(eight->page_count, 2);

    memmgr_register_clump(m, 1016);
    // The data size is a whole multiple of the slot size: 128 slots' worth for 8 and 128, but only
    // 64 * 1016 = 65024 and 65 * 1000 = 65000 here, as one more would pass the default of 65435
    // seen below.
    EXPECT_EQ(memmgr_clump(m, 127)->page_data_size, 65024u);
    memmgr_register_clump(m, 1000);
    EXPECT_EQ(memmgr_clump(m, 125)->page_data_size, 65000u);
    memmgr_register_clump(m, 128);
    EXPECT_EQ(memmgr_clump(m, 16)->page_data_size, 128u * 128);

    // The setting is changed only while d is created and then put back. The default page size that
    // d still uses afterwards shows that a manager keeps the setting it was made under.
    int previous = memmgr_allow_auto_clumps(0, 0);
    memmgr_rec *d = privateManager(4);
    memmgr_allow_auto_clumps(previous, 1);
    memmgr_register_clump(d, 8);
    EXPECT_EQ(memmgr_clump(d, 1)->page_data_size, 65435u);
    EXPECT_EQ(memmgr_clump(d, 1)->page_count, 0) << "a default-size clump gets its page on first use";
}

/* Blocks handed to callers: small ones from a clump made for their class
** on first use, large ones as before; both released the usual way. */
TEST(Clumps, ClumpedBlocksMakeTheirClassOnFirstUse)
{
    memmgr_rec *m = privateManager(4);
    const struct {
        size_t size;
        bool pooled;
    } cases[] = {
        {1, true},    {36, true}, {160, true}, {448, true}, {MEMMGR_CLUMPED_MAX, true}, {MEMMGR_CLUMPED_MAX + 1, false},
        {4000, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        // The class is the size rounded up to units of 8: 36 gives 43 / 8 = 5, so the block's area
        // is 40 bytes.
        const size_t k = (c.size + 7) / 8;
        // Holds only while no two pooled sizes in the table fall into one class, because the first
        // of them would create the clump. Keep that in mind when adding rows.
        EXPECT_EQ(memmgr_clump(m, k), nullptr);
        char *block = (char *)memmgr_getmem_clumped_null(m, c.size);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(allBytes(block, c.size, 0));
        EXPECT_EQ(memmgr_clump(m, k) != nullptr, c.pooled);
        // The marker byte lies 4 bytes before the block; its low bit is set for a pool slot and
        // clear for a large block.
        EXPECT_EQ((block[-4] & 1) != 0, c.pooled) << "a pool slot's marker";
        EXPECT_EQ(getmem_area_size(block), 8 * k);
        rlsmem(block);
    }
    EXPECT_EQ(memmgr_getmem_clumped_null(m, 0), nullptr);
}

/* A block made as a copy holds the copied bytes and zeros after them to its
** class size, even over released (0xFF-filled) or dirty memory and in a
** no-clear manager; pooled or large as a cleared block of its size. */
TEST(Clumps, CopiedBlocksHoldTheCopyThenZeros)
{
    std::vector<uint8_t> source(20000);
    for (size_t i = 0; i < source.size(); i++)
        source[i] = uint8_t(i * 7 + 1) | 1; /* never 0 */
    const struct {
        // copied may be smaller than size, down to 0, and the remainder must then read as zeros.
        size_t size, copied;
        bool pooled;
    } cases[] = {{8, 8, true},   {13, 13, true},    {264, 264, true},    {448, 448, true},     {448, 3, true},
                 {512, 0, true}, {513, 513, false}, {4000, 3999, false}, {20000, 20000, false}};
    // Both a clearing and a no-clear manager are tried, since the tail has to be zeroed even where
    // the manager would not do it.
    for (int flags : {4, 4 | 2}) {
        memmgr_rec *m = privateManager(flags);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " size " << c.size << " copied " << c.copied);
            /* Leave dirty memory of the class behind to be handed out again. */
            char *dirty = (char *)memmgr_getmem_clumped_null(m, c.size);
            ASSERT_NE(dirty, nullptr);
            // Without this pattern, a tail that was never zeroed could pass because fresh memory
            // happened to be zero.
            memset(dirty, 0xAB, c.size);
            rlsmem(dirty);
            char *block = (char *)memmgr_getmem_clumped_copy_null(m, c.size, source.data(), c.copied);
            ASSERT_NE(block, nullptr);
            // The area is the size rounded up to 8, so 13 gives 16 and the three bytes after the
            // copy must be zero too.
            EXPECT_EQ(getmem_area_size(block), (c.size + 7) & ~size_t(7));
            EXPECT_EQ((block[-4] & 1) != 0, c.pooled);
            EXPECT_EQ(getmem_area_find_memmgr(block), m);
            EXPECT_EQ(memcmp(block, source.data(), c.copied), 0);
            EXPECT_TRUE(allBytes(block + c.copied, getmem_area_size(block) - c.copied, 0));
            rlsmem(block);
        }
        // A null source, a copy longer than the block and a size of 0 are refused with a null
        // result, and no block is made.
        EXPECT_EQ(memmgr_getmem_clumped_copy_null(m, 16, nullptr, 0), nullptr);
        EXPECT_EQ(memmgr_getmem_clumped_copy_null(m, 16, source.data(), 17), nullptr) << "more copied than asked";
        EXPECT_EQ(memmgr_getmem_clumped_copy_null(m, 0, source.data(), 0), nullptr);
    }
}

/* The pages of a clearing pool come from the heap uncleared: every slot it
** hands out is still zero, whatever the page's memory held before. */
TEST(Pools, SlotsOfUnclearedPagesAreZero)
{
    memmgr_rec *m = privateManager(4);
    for (int noClear : {0, 2}) {
        SCOPED_TRACE(noClear);
        constexpr size_t kData = 4096, kSlot = 40;
        /* Memory of the page's size, dirty between the released ends, for
        ** the heap to hand out again. */
        char *dirty = (char *)memmgr_getmem(m, kData + POOL_PAGE_HEADER);
        memset(dirty, 0xAB, kData + POOL_PAGE_HEADER);
        // A block this large is filled with 0xFF only at its ends, so the heap gets it back with
        // 0xAB in the middle.
        rlsmem(dirty);
        pool_rec *pool = pool_create(m, kSlot, kData, 4 | noClear);
        ASSERT_NE(pool, nullptr);
        ASSERT_NE(pool->first, nullptr);
        std::vector<char *> slots;
        while (slots.size() < 2 * kData / (kSlot + 8)) { /* the first page and part of another */
            char *slot = (char *)pool_getmem(pool);
            ASSERT_NE(slot, nullptr);
            // First use must give zeros in the no-clear pool as well. The check has to come before
            // the memset below.
            EXPECT_TRUE(allBytes(slot, kSlot, 0)) << "slot " << slots.size();
            // Dirties the slot so that the second round can tell clearing on reuse from memory
            // that was never touched.
            memset(slot, 0xCD, kSlot);
            slots.push_back(slot);
        }
        for (char *slot : slots)
            pool_rlsmem(slot);
        for (size_t i = 0; i < slots.size(); i++) {
            char *slot = (char *)pool_getmem(pool);
            // A no-clear pool hands a reused slot back as it was left, so zeros are promised only
            // for the clearing one.
            if (!noClear) {
                EXPECT_TRUE(allBytes(slot, kSlot, 0)) << "reused slot " << i;
            }
        }
        free_pool(pool);
    }
}

TEST(Pools, FirstPageAtOnceOnlyForNonDefaultSizes)
{
    memmgr_rec *shared = shared_memmgr();
    // Other tests use the shared manager too, so the counts are compared with a starting value and
    // not with fixed numbers.
    int64_t b0 = shared->blocks;
    pool_rec *lazy = alloc_pool(24, 0, 0);
    EXPECT_EQ(shared->blocks, b0 + 1) << "the record only";
    EXPECT_EQ(lazy->first, nullptr);
    pool_rec *eager = alloc_pool(24, 4096, 0);
    // Three blocks more than at the start: the record of each pool and the first page of the
    // second one.
    EXPECT_EQ(shared->blocks, b0 + 3);
    EXPECT_NE(eager->first, nullptr);
    free_pool(lazy);
    free_pool(eager);
    EXPECT_EQ(shared->blocks, b0);
}

TEST(Pools, LastSlotOfTheOnlyPageKeepsItOrCachesIt)
{
    memmgr_rec *m = privateManager(4);
    pool_rec *sized = pool_create(m, 24, 1024, 0);
    pool_page *page = sized->first;
    // This empties the only page. With an explicit page size the pool holds on to it, so the next
    // request needs no new page.
    rlsmem(pool_getmem(sized));
    EXPECT_EQ(sized->first, page);
    EXPECT_EQ(sized->page_count, 1);

    pool_rec *dflt = pool_create(m, 24, 0, 0);
    void *s = pool_getmem(dflt);
    // The page pointer has to be taken while the slot is in use, because the release below unlinks
    // the page from the pool.
    page = dflt->first;
    int64_t blocks = m->blocks;
    rlsmem(s);
    // A page of the default size goes back to the manager's cache, where other pools of that
    // manager can take it.
    EXPECT_EQ(dflt->first, nullptr);
    EXPECT_EQ(dflt->page_count, 0);
    // Must hold before the next line reads the first cache entry.
    ASSERT_EQ(m->page_cache_count, 1);
    EXPECT_EQ(m->page_cache[0], page);
    EXPECT_EQ(m->blocks, blocks) << "a cached page stays allocated";

    void *again = pool_getmem(dflt);
    EXPECT_EQ(pageOf(again), page) << "same stride: taken as it is";
    EXPECT_EQ(m->page_cache_count, 0);
    rlsmem(again);

    pool_rec *other = pool_create(m, 40, 0, 0);
    // Counted after the pool record was made, so that any further block could only be a page.
    blocks = m->blocks;
    char *first = (char *)pool_getmem(other);
    // The page was laid out for slots of 24 + 8 = 32 bytes. This pool needs 40 + 8 = 48, so the
    // old headers and free list cannot be used.
    EXPECT_EQ(pageOf(first), page) << "another stride: initialised again";
    EXPECT_EQ(first, (char *)page + POOL_PAGE_HEADER + 8);
    EXPECT_EQ((char *)pool_getmem(other) - first, 48);
    EXPECT_EQ(m->blocks, blocks);
    free_pool(sized);
    free_pool(dflt);
    free_pool(other);
}

TEST(Pools, PageCacheHoldsEight)
{
    memmgr_rec *m = privateManager(4);
    std::vector<void *> slots;
    std::vector<pool_rec *> pools;
    // Each pool takes one slot and so one page of the default size. Releasing the nine slots
    // empties nine pages, one more than the cache holds.
    for (int i = 0; i < 9; i++) {
        pools.push_back(pool_create(m, 16, 0, 0));
        slots.push_back(pool_getmem(pools.back()));
    }
    int64_t blocks = m->blocks;
    for (void *s : slots)
        rlsmem(s);
    EXPECT_EQ(m->page_cache_count, 8);
    EXPECT_EQ(m->blocks, blocks - 1) << "the ninth page is released";
    for (pool_rec *pool : pools)
        free_pool(pool);
}

TEST(Pools, FullPagesStayBehindAndSparePagesAreReused)
{
    memmgr_rec *m = privateManager(4);
    pool_rec *pool = pool_create(m, 8, 1024, 0);
    pool_page *a = pool->first;
    std::vector<void *> inA;
    for (int i = 0; i < 64; i++)
        inA.push_back(pool_getmem(pool));
    // A zero free_head marks a full page, and a null last_free means that no page of the pool has
    // a free slot.
    EXPECT_EQ(a->free_head, 0);
    EXPECT_EQ(pool->last_free, nullptr);
    // The 65th slot opens a new page, which is linked in front of the full one.
    void *inB = pool_getmem(pool);
    pool_page *b = pageOf(inB);
    EXPECT_EQ(pool->first, b);
    EXPECT_EQ(b->next, a);

    rlsmem(inA[10]); /* a full page goes back among those with free slots */
    // The list keeps pages with free slots ahead of full ones, and last_free is the last page of
    // that front part. Requests can then be served from the first page without searching.
    EXPECT_EQ(pool->last_free, a);
    EXPECT_EQ(b->next, a);
    std::vector<void *> restOfB;
    // With inB, these 63 slots fill b. They come from b although a has a free slot as well,
    // because b is first.
    for (int i = 0; i < 63; i++)
        restOfB.push_back(pool_getmem(pool));
    EXPECT_EQ(pool->first, a) << "b is full and moves behind a";
    EXPECT_EQ(a->next, b);
    // Only the slot released above is free in the whole pool, so it has to be the one returned.
    EXPECT_EQ(pool_getmem(pool), inA[10]);
    // With 1 as second argument the function only checks the structure, and 0 means that it found
    // nothing wrong.
    EXPECT_EQ(pool_statistics(pool, 1), 0);

    /* Emptying b (not the only page) keeps it as the spare page. */
    int64_t blocks = m->blocks;
    rlsmem(inB);
    for (void *s : restOfB)
        rlsmem(s);
    // The spare page is no longer counted in page_count but stays allocated, so the manager's
    // block count does not move.
    EXPECT_EQ(pool->spare, b);
    EXPECT_EQ(pool->page_count, 1);
    EXPECT_EQ(m->blocks, blocks);
    // Page a is still full, so this request needs another page and must take the spare one.
    pool_getmem(pool);
    EXPECT_EQ(pool->first, b) << "the spare page comes back before any new page";
    EXPECT_EQ(pool->spare, nullptr);
    EXPECT_EQ(m->blocks, blocks);
    free_pool(pool);
}

TEST(Zones, BumpChunksSpareAndRollback)
{
    memmgr_rec *m = privateManager(4);
    zone_rec *z = alloc_zone(m, 64, 8);
    char *p1 = (char *)zone_getmem(z, 1);
    char *p2 = (char *)zone_getmem(z, 1);
    // A request for one byte still advances by 8, so eight small requests fill the 64-byte chunk.
    EXPECT_EQ(p2, p1 + 8);
    for (int i = 0; i < 6; i++)
        zone_getmem(z, 8);
    EXPECT_EQ(zone_get_size(z), 64);
    int64_t blocks = m->blocks;
    char *p9 = (char *)zone_getmem(z, 8);
    EXPECT_EQ(m->blocks, blocks + 1) << "a new chunk";
    EXPECT_EQ(zone_get_size(z), 72);

    // Rolling back gives up p2 itself and everything allocated after it, across chunks. Only the 8
    // bytes of p1 remain.
    zone_rollback(z, p2);
    EXPECT_EQ(zone_get_size(z), 8);
    EXPECT_NE(z->spare, nullptr) << "the dropped chunk is kept";
    EXPECT_EQ(m->blocks, blocks + 1);
    // The first chunk has 56 bytes left, too few for 64, so the spare chunk is used from its
    // start, where p9 was.
    EXPECT_EQ(zone_getmem(z, 64), p9) << "the spare chunk serves what does not fit";
    EXPECT_EQ(zone_get_size(z), 72);
    EXPECT_EQ(m->blocks, blocks + 1);
    free_zone(z);

    zone_rec *loose = alloc_zone(m, 64, 4);
    char *q1 = (char *)zone_getmem(loose, 8);
    zone_getmem(loose, 100); /* an oversize chunk with no room left goes behind */
    // The chunk that served q1 is still the current one, so small requests continue in it and its
    // free space is not lost.
    EXPECT_EQ(zone_getmem(loose, 8), q1 + 8);
    // The request for 100 bytes is counted as 104, rounded up to a multiple of 8.
    EXPECT_EQ(zone_get_size(loose), 8 + 104 + 8);
    empty_zone(loose);
    EXPECT_EQ(zone_get_size(loose), 0);
    EXPECT_TRUE(allBytes(zone_getmem(loose, 8), 8, 0));
    free_zone(loose);
}

// Counts nodes on the longest path: 0 for an empty tree and 1 for a single page.
int treeHeight(const mopt_page *node)
{
    return node ? 1 + std::max(treeHeight(node->left), treeHeight(node->right)) : 0;
}

// These slots have no header: 16 slots of 4 bytes take up the whole 64-byte page. The release is
// therefore given the pool, and pages are kept in a tree.
TEST(Pools, MoptPageTreeStaysShallow)
{
    memmgr_rec *shared = shared_memmgr();
    int64_t b0 = shared->blocks;
    mopt_pool_rec *pool = alloc_pool_mopt(4, 64, 8);
    EXPECT_EQ(pool->slot_size, 4u);
    EXPECT_EQ(shared->blocks, b0 + 2);
    std::vector<void *> slots;
    for (int i = 0; i < 800; i++) {
        slots.push_back(pool_mopt_getmem(pool));
        // Checked after each allocation, so a tree that grew too deep and was evened out later
        // would still be caught.
        ASSERT_LE(treeHeight(pool->root), pool->depth_bound + 1);
    }
    // 800 slots at 16 to a page make exactly 50 pages.
    EXPECT_EQ(pool->page_count, 50) << "16 four-byte slots per 64-byte page";
    EXPECT_EQ(pool_mopt_get_size(pool), 800 * 4);
    // Releasing in a mixed order empties pages all over the tree and not from one side. The fixed
    // seed makes the order repeatable.
    std::shuffle(slots.begin(), slots.end(), std::mt19937(3));
    for (void *s : slots)
        pool_mopt_rlsmem(pool, s);
    EXPECT_EQ(pool_mopt_get_size(pool), 0);
    EXPECT_EQ(pool->page_count, 1);
    EXPECT_EQ(pool->spare, nullptr) << "released when the last page emptied";
    EXPECT_EQ(shared->blocks, b0 + 2) << "the record and the only page";
    free_pool_mopt(pool);
    EXPECT_EQ(shared->blocks, b0);
}

TEST(Statistics, DetailedUsageCountsSlotsInPlaceOfPages)
{
    // Registered before the first measurement, so that the clump's page is already part of the
    // starting values.
    register_clump_size(40);
    int64_t b0, u0, s0, pb0, pu0;
    // Asking for blocks, use and size in one call gives the detailed count with slots, while the
    // calls for a single value below count the page as one block.
    get_memory_usage(&b0, &u0, &s0, nullptr);
    get_memory_usage(&pb0, nullptr, nullptr, nullptr);
    get_memory_usage(nullptr, &pu0, nullptr, nullptr);
    void *slots[3];
    for (void *&s : slots) {
        s = getmem(33);
        ASSERT_EQ(kindByte(s), 's');
    }
    int64_t b1, u1, s1, pb1, pu1;
    get_memory_usage(&b1, &u1, &s1, nullptr);
    get_memory_usage(&pb1, nullptr, nullptr, nullptr);
    get_memory_usage(nullptr, &pu1, nullptr, nullptr);
    EXPECT_EQ(b1 - b0, 3);
    // Usage counts the rounded slot size: 33 bytes take a slot of 40.
    EXPECT_EQ(u1 - u0, 3 * 40);
    EXPECT_EQ(s1, s0) << "the page was there already";
    EXPECT_EQ(pb1, pb0) << "plain sums see only the page";
    EXPECT_EQ(pu1, pu0);
    for (void *s : slots)
        rlsmem(s);
    get_memory_usage(&b1, &u1, &s1, nullptr);
    EXPECT_EQ(b1, b0);
    EXPECT_EQ(u1, u0);
}

TEST_F(Output, PoolStatisticsPrintAndCheck)
{
    memmgr_rec *m = privateManager(4);
    // Slots of 16 bytes take 24 with their header, so 96 bytes hold four; one in use leaves the
    // three free ones in the printed text.
    pool_rec *pool = pool_create(m, 16, 96, 0);
    pool_getmem(pool);
    EXPECT_EQ(captured([&] { pool_statistics(pool, 0); }),
              "\n\npool item size 16 \npool page size 96; 1 pages \n   page 0: 3 free slots (1 alloc)\n\n");
    EXPECT_EQ(captured([&] { pool_statistics(pool, 1); }), "");
    // Deliberately breaks the count to provoke the report. It is put right again before free_pool,
    // which needs a consistent pool.
    pool->page_count = 2;
    EXPECT_EQ(captured([&] { pool_statistics(pool, 1); }),
              "pool_statistics: page count mismatch, pool 2 vs linked 1 (MEMMGR_INFO)\n");
    pool->page_count = 1;
    free_pool(pool);
}

/* A memory-debugging facility sees every block through its tracking word. */
struct Seen {
    // Kept outside the test because the hooks are plain function pointers, and lambdas that
    // capture nothing cannot reach local variables.
    int allocations, reallocations;
    std::vector<uint32_t> released;
} seen;

TEST(Hooks, TrackingWordsReachTheFacility)
{
    // Static, because the manager holds a pointer to the hooks and calls through it for as long as
    // they are installed.
    static memmgr_hooks hooks = {};
    hooks.allocation = [](memmgr_rec *, memmgr_hooks *, void *, const char *label) -> uint32_t {
        EXPECT_STREQ(label, "-");
        seen.allocations++;
        // The returned number becomes the block's tracking word, and the other two hooks receive
        // it again on reallocation and release.
        return 42;
    };
    hooks.reallocation = [](memmgr_rec *, memmgr_hooks *, uint32_t *tracking, void *, const char *) {
        EXPECT_EQ(*tracking, 42u);
        seen.reallocations++;
    };
    hooks.release = [](memmgr_rec *, memmgr_hooks *, uint32_t tracking) { seen.released.push_back(tracking); };

    // Switched on first, so that the 0 returned below shows that memmgr_debug_info turned it off.
    // That second call also restores the earlier setting.
    int previous = memmgr_allow_auto_clumps(1, 1);
    memmgr_hooks **slot;
    ASSERT_EQ(memmgr_debug_info(shared_memmgr(), &slot), 1);
    EXPECT_EQ(memmgr_allow_auto_clumps(previous, 1), 0) << "installing hooks turns auto clumps off";
    *slot = &hooks;

    void *p = getmem(3000);
    EXPECT_EQ(*memmgr_tracking_word(p), 42u);
    // The block may move when it grows, so only the returned pointer may be used. The tracking
    // word goes along with it.
    p = relocmem(p, 6000);
    EXPECT_EQ(seen.reallocations, 1);
    // Cleared so that only the release on the next line is counted.
    seen.released.clear();
    rlsmem(p);
    EXPECT_EQ(seen.released, std::vector<uint32_t>{42});

    pool_rec *pool = alloc_pool(24, 1024, 0);
    void *s = pool_getmem(pool);
    // Pool slots have a tracking word as well, so the facility sees them one by one and not just
    // their page.
    EXPECT_EQ(*memmgr_tracking_word(s), 42u);
    seen.released.clear();
    rlsmem(s);
    EXPECT_EQ(seen.released, std::vector<uint32_t>{42});
    *slot = nullptr;
    // Done after the hooks are taken out, so that freeing the pool no longer calls them.
    free_pool(pool);
}

/* ---- fresh processes ---- */

TEST(MemmgrNormalDeathTest, DoubleReleaseOfASlotStopsThroughTheCrashFunction)
{
    // In this style the child process runs the test again from its beginning, so the setup below
    // takes place there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pool_rec *pool = alloc_pool(16, 1024, 0);
    void *s = pool_getmem(pool);
    // The first release is valid. The pool keeps its only page, so the second one still finds a
    // slot header that is marked free.
    rlsmem(s);
    EXPECT_DEATH(
        {
            set_memmgr_crash_func(crashFunction);
            rlsmem(s);
        },
        "memmgr crash function");
    free_pool(pool);
}

TEST(MemmgrNormalDeathTest, BrokenPoolsAreReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    memmgr_rec *m = privateManager(4);
    pool_rec *pool = pool_create(m, 16, 96, 0);
    // The first slot has id 4, its header being at byte 32 of the page. The next is 24 bytes on,
    // at byte 56, with id 7 and still free; the messages expected below name these ids.
    void *used = pool_getmem(pool);
    // The damage is done in the child only, so the parent's pool stays intact for the statements
    // that follow and for free_pool.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            set_memmgr_crash_func(crashFunction);
            ((pool_slot_header *)((char *)pageOf(used) + 56))->marker = 0;
            pool_statistics(pool, 1);
        },
        "^pool statistics:  slot id 7 is on free list with bad password\nmemmgr crash function\n$");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            ((pool_slot_header *)used - 1)->index = 5;
            pool_statistics(pool, 1);
        },
        "^pool slot_statistics:  invalid slot id 5 found in used slot 4\n$");
    // Each page holds four slots. Once both are full, giving the rear page a free slot breaks the
    // rule that such pages stand before the full ones, and the next request notices it.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            pool_getmem(pool);
            pool_getmem(pool);
            pool_getmem(pool); /* the only page is full */
            pool_getmem(pool); /* a new page in front */
            pool_getmem(pool);
            pool_getmem(pool);
            pool_getmem(pool); /* full again, the old page behind it */
            pool->first->next->free_head = 7;
            pool_getmem(pool);
        },
        "^pool_getmem:  should never have empty slots after full pages\n$");
    free_pool(pool);
}

// Runs in a child process and ends it with exit. Each failed check has its own exit code, so the
// code tells which step went wrong.
void crossThreadSlots()
{
    // Announces more than one thread, so that a release by a thread other than the owner is queued
    // for the owner.
    memmgr_set_active_threads(2);
    memmgr_rec *mine = memmgr_for_current_thread();
    memmgr_register_clump(mine, 32);
    pool_rec *pool = memmgr_clump(mine, 4);
    void *s = memmgr_getmem(mine, 32);
    std::thread([&] { rlsmem(s); }).join();
    // The other thread has finished its release, yet the slot still counts as used, because only
    // the owner puts queued slots back.
    if (pool_get_size(pool) != 32)
        exit(2);
    // When the owner next allocates and releases something itself, the queue is worked off and the
    // slot becomes free.
    rlsmem(memmgr_getmem(mine, 5000));
    if (pool_get_size(pool) != 0)
        exit(3);

    /* Five queue blocks of releases wait for the worker loop's handler. */
    std::vector<void *> many;
    for (int i = 0; i < 5 * 64; i++)
        many.push_back(memmgr_getmem(mine, 32));
    std::thread([&] {
        for (void *p : many)
            rlsmem(p);
    }).join();
    // 320 releases at 64 to a queue block fill five blocks, and until they are handled the pool
    // still counts 320 * 32 = 10240 bytes.
    if (mine->rlsq->blocks != 5 || pool_get_size(pool) != 5 * 64 * 32)
        exit(7);
    memmgr_rlsq_handler();
    // The handler empties the queue but keeps one block of it for later releases.
    if (mine->rlsq->blocks != 1 || pool_get_size(pool) != 0)
        exit(8);

    /* A thread's manager outlives it; whoever releases its blocks takes it
    ** over, and the next thread to attach gets it back. */
    memmgr_rec *theirs = nullptr;
    void *left = nullptr;
    std::thread([&] {
        theirs = memmgr_for_current_thread();
        // This block is still in use when the thread detaches, so the manager has to stay alive to
        // take it back.
        left = memmgr_getmem(theirs, 3000);
        rls_memmgr_for_cur_thread();
    }).join();
    // A non-zero released_link shows that the manager has been given up by its thread and can be
    // taken over.
    if (!theirs || theirs == mine || theirs->released_link == 0)
        exit(4);
    rlsmem(left);
    // The release bound the manager to this thread, which could then free the block directly,
    // leaving no blocks.
    if (theirs->bound_thread != GetCurrentThreadId() || theirs->blocks != 0)
        exit(5);
    memmgr_rec *reused = nullptr;
    DWORD tid = 0;
    std::thread([&] {
        reused = memmgr_for_current_thread();
        // Saved inside the thread, as the comparison is made after it has ended; bound_thread
        // still holds that number then.
        tid = GetCurrentThreadId();
        rls_memmgr_for_cur_thread();
    }).join();
    if (reused != theirs || theirs->bound_thread != tid)
        exit(6);
    memmgr_set_active_threads(0);
    exit(0);
}

TEST(MemmgrNormalDeathTest, CrossThreadReleaseOfSlotsAndManagerReuse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 is reached only after all steps passed; any other value is the number of the
    // failed check.
    EXPECT_EXIT(crossThreadSlots(), ::testing::ExitedWithCode(0), "");
}

void threadMismatch()
{
    stdoutToStderr();
    memmgr_rec *elsewhere = privateManager(1 | 4);
    // Any value other than the current id will do. It makes the manager look as if it belonged to
    // another thread.
    elsewhere->bound_thread = GetCurrentThreadId() + 1;
    memmgr_set_active_threads(1);
    memmgr_register_clump(elsewhere, 16);
    // Registration must do nothing besides reporting, so a clump found here is a failure.
    exit(memmgr_clump(elsewhere, 2) ? 1 : 0);
}

TEST(MemmgrNormalDeathTest, ThreadMismatchIsReportedNotRegistered)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Anchored at both ends, so that any further output fails the test as well. The two ids vary
    // and are matched as digits.
    EXPECT_EXIT(threadMismatch(), ::testing::ExitedWithCode(0),
                "^memmgr_register_clump: thread mismatch [0-9]+ != [0-9]+ \\(MEMMGR_INFO\\)\n$");
}

TEST(MemmgrNormalDeathTest, VerboseMakesReportsStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Setting registering by hand imitates a registration already under way. Under verbose the
    // resulting report also ends the process, where the thread mismatch above was only printed.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            set_memmgr_verbose(1);
            memmgr_rec *m = privateManager(4);
            m->registering = 1;
            memmgr_register_clump(m, 24);
        },
        "^memmgr_register_clump: auto registration when pools busy \\(MEMMGR_INFO\\)\n$");
}

} // namespace
