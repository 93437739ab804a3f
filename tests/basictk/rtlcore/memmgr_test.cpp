/*
** The memory managers as their callers see them. In the sanitizer build the
** slots come from the runtime heap one by one; everything checked here holds
** in both modes.
*/
#include "basictk/rtlcore/memmgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "platform/platsync.h"
#include "tests/basictk/rtlcore/memmgr_testutil.h"

namespace {

using namespace memmgrtest;

// The marker 's' is 0x73, so the low two bits of a slot's kind byte are 3. Large blocks have 2
// there with a long header and 0 with a short one, so an odd kind byte is enough to tell a slot
// from a large block.
bool isSlot(const void *p) { return kindByte(p) == 's'; }

/* Blocks and bytes a manager must hold for its clumps' records and pages
** once every slot has been released. */
void heldByPools(memmgr_rec *m, int64_t *blocks, int64_t *bytes)
{
    *blocks = *bytes = 0;
    // Counts a block only if its kind byte is even, that is, if it is a large block with its own
    // entry in the manager's counts. Null is skipped, so the callers below can pass optional
    // pointers unchecked.
    auto add = [&](void *p) {
        if (p && !(kindByte(p) & 1)) {
            ++*blocks;
            *bytes += (int64_t)getmem_area_size(p);
        }
    };
    // A manager without a pool table has no clumps, and the test inside the loop condition then
    // leaves both totals at 0. Entries may be null for size classes without a clump.
    for (int32_t k = 0; m->pools && k < m->pools->length; k++) {
        pool_rec *pool = m->pools->pools[k];
        if (!pool)
            continue;
        add(pool);
        // The pool record and each of its pages are separate blocks, so a clump with two pages
        // adds up to three blocks to the total.
        for (pool_page *page = pool->first; page; page = page->next)
            add(page);
        // The spare page is not reached through the page list and has to be added by itself, as do
        // the cached pages below.
        add(pool->spare);
    }
    for (int32_t i = 0; i < m->page_cache_count; i++)
        add(m->page_cache[i]);
}

TEST(Getmem, ZeroIsNullAndSizesRoundUpToEightZeroFilled)
{
    EXPECT_EQ(getmem(0), nullptr);
    EXPECT_EQ(memmgr_getmem(nullptr, 0), nullptr);
    EXPECT_EQ(getmem_null(0), nullptr);
    // Areas are the request rounded up to a multiple of 8: 9 becomes 16, 1017 becomes 1024, and
    // 1000 stays as it is.
    struct {
        size_t asked, area;
    } cases[] = {{1, 8}, {8, 8}, {9, 16}, {1000, 1000}, {1017, 1024}, {5001, 5008}, {70000, 70000}};
    for (auto c : cases) {
        char *p = (char *)getmem(c.asked);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % 8, 0u);
        EXPECT_EQ(getmem_area_size(p), c.area) << c.asked;
        // The check covers the rounded area and not just the bytes asked for. For 5001 that
        // includes the 7 bytes up to 5008.
        EXPECT_TRUE(allBytes(p, c.area, 0)) << c.asked;
        memset(p, 0x5A, c.area); /* the whole area is the caller's */
        rlsmem(p);
    }
    EXPECT_EQ(getmem_area_size(nullptr), 0u);
    EXPECT_EQ(rlsmem(nullptr), 0);
}

TEST(Getmem, HeadersTellTheOwner)
{
    /* getmem serves from the current manager: the shared one, long headers. */
    void *p = getmem(24);
    EXPECT_EQ(getmem_area_find_memmgr(p), memmgr_current());
    EXPECT_EQ(memmgr_current(), shared_memmgr());
    // Sizes are multiples of 8, so the low three bits of the size are free for flags. A long
    // header sets bit 2, giving 26 here; the same size under a short header reads as plain 24
    // below.
    EXPECT_EQ(kindByte(p), 24 | 2);
    rlsmem(p);

    /* On the process's main thread, without threads, the main-thread manager:
    ** short headers. */
    memmgr_rec *mine = memmgr_for_current_thread();
    ASSERT_NE(mine, shared_memmgr());
    // On Linux the main thread's id equals the process id, so getpid() names the thread this
    // manager is bound to.
    EXPECT_EQ(mine->bound_thread, (DWORD)getpid());
    void *q = memmgr_getmem(mine, 24);
    EXPECT_EQ(kindByte(q), 24);
    EXPECT_EQ(getmem_area_find_memmgr(q), mine);
    rlsmem(q);

    void *a = getmem_align16(20);
    EXPECT_EQ((uintptr_t)a % 16, 0u);
    // The size is rounded to 16 here as well as the address: 20 gives 32, where the plain form
    // would give 24.
    EXPECT_EQ(getmem_area_size(a), 32u);
    EXPECT_EQ(getmem_area_find_memmgr(a), shared_memmgr());
    rlsmem(a);
    EXPECT_EQ(getmem_align16(0), nullptr);
}

TEST(Getmem, UsageFollowsLargeBlocks)
{
    init_memory(); /* the set-up's own records are not this test's */
    int64_t b0, u0, s0, b1, u1, s1;
    get_memory_usage(&b0, &u0, &s0, nullptr);
    void *p = getmem(100);
    get_memory_usage(&b1, &u1, &s1, nullptr);
    EXPECT_EQ(b1 - b0, 1);
    EXPECT_EQ(u1 - u0, 104);
    // The caller's 100 bytes count as 104, and the system figure adds 16 bytes of overhead for the
    // block.
    EXPECT_EQ(s1 - s0, 104 + 16);
    p = relocmem(p, 3000);
    get_memory_usage(&b1, &u1, nullptr, nullptr);
    // The 3000 bytes replace the 104 in the usage and are not added to them; 3000 is already a
    // multiple of 8.
    EXPECT_EQ(u1 - u0, 3000);
    rlsmem(p);
    get_memory_usage(&b1, &u1, &s1, nullptr);
    EXPECT_EQ(b1, b0);
    EXPECT_EQ(u1, u0);
    EXPECT_EQ(s1, s0);
}

TEST(Relocmem, SameSizeZeroNullAndGrowth)
{
    char *p = (char *)getmem(20);
    EXPECT_EQ(relocmem(p, 24), p) << "rounds to the current size";
    // 17 is the smallest request that still rounds to 24, so the block neither moves nor changes
    // size.
    EXPECT_EQ(relocmem(p, 17), p);
    memset(p, 0xAB, 24);
    char *q = (char *)relocmem(p, 5000);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(getmem_area_size(q), 5000u);
    // All 24 bytes must survive although only 20 were asked for, since the rounded area belongs to
    // the caller. Zero filling therefore starts at offset 24, not 20.
    EXPECT_TRUE(allBytes(q, 24, 0xAB));
    EXPECT_TRUE(allBytes(q + 24, 5000 - 24, 0)) << "growth is zero-filled";
    q = (char *)relocmem(q, 8);
    EXPECT_TRUE(allBytes(q, 8, 0xAB));

    int64_t before, after;
    get_memory_usage(&before, nullptr, nullptr, nullptr);
    EXPECT_EQ(relocmem(q, 0), nullptr);
    get_memory_usage(&after, nullptr, nullptr, nullptr);
    EXPECT_EQ(after, before - 1) << "resizing to 0 releases";

    char *r = (char *)relocmem(nullptr, 10);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(getmem_area_size(r), 16u);
    EXPECT_TRUE(allBytes(r, 16, 0));
    rlsmem(r);
}

TEST(Relocmem, GrowthIsZeroedEvenInANoClearManager)
{
    // Nothing is checked about the fresh 64 bytes, which need not be zero in this manager. They
    // are filled by hand, and only the bytes gained by the resize must be zero.
    memmgr_rec *m = privateManager(2 | 4);
    char *p = (char *)memmgr_getmem(m, 64);
    memset(p, 0x5A, 64);
    p = (char *)relocmem(p, 4096);
    EXPECT_TRUE(allBytes(p, 64, 0x5A));
    EXPECT_TRUE(allBytes(p + 64, 4096 - 64, 0));
    rlsmem(p);

    // The clump is registered only now, so the 64-byte block above was a large one while the next
    // request of the same size gets a slot.
    memmgr_register_clump(m, 64);
    char *s = (char *)memmgr_getmem(m, 64);
    ASSERT_TRUE(isSlot(s));
    memset(s, 0x3C, 64);
    s = (char *)relocmem(s, 200); /* a slot always moves */
    EXPECT_FALSE(isSlot(s));
    EXPECT_TRUE(allBytes(s, 64, 0x3C));
    EXPECT_TRUE(allBytes(s + 64, 200 - 64, 0));
    rlsmem(s);
    int64_t blocks, bytes;
    // Both blocks are released by now, so what the manager still holds must be exactly the clump's
    // record and pages.
    heldByPools(m, &blocks, &bytes);
    EXPECT_EQ(m->bytes, bytes);
}

TEST(Families, CoreAndStringNeverGiveNullForZero)
{
    // Both families go through the same steps. Unlike getmem(0), a request for 0 gives a usable
    // 8-byte block, and a resize to 0 shrinks to 8 bytes instead of releasing, so the pointer
    // still has to be freed.
    for (const qmoMemAPI *api : {qmoVyrMemAPI(), qmoStrMemAPI()}) {
        void *p = api->alloc(0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(getmem_area_size(p), 8u);
        p = api->realloc(p, 100);
        EXPECT_EQ(getmem_area_size(p), 104u);
        p = api->realloc(p, 0);
        ASSERT_NE(p, nullptr) << "resizing to 0 keeps a block";
        EXPECT_EQ(getmem_area_size(p), 8u);
        api->free(p);
        api->free(nullptr);
    }
    EXPECT_EQ(qmoVyrMemAPI()->alloc, qmoGetMem);
    EXPECT_EQ(qmoStrMemAPI()->realloc, qmoStrReAlloc);
    EXPECT_EQ(qmoRlsMem(nullptr), 0);
    EXPECT_EQ(qmoStrFree(nullptr), 0);
    void *s = qmoStrReAlloc(nullptr, 0);
    EXPECT_EQ(getmem_area_size(s), 8u);
    EXPECT_EQ(qmoStrFree(s), 0);
}

TEST(Clumps, ServeTheirSizeClassAndMoveOnResize)
{
    memmgr_rec *m = privateManager(4);
    // A size class is the rounded size divided by 8: 20 rounds to 24, which is class 3.
    // Registering 24 afterwards meets the same class and must leave the existing pool in place.
    memmgr_register_clump(m, 20);
    pool_rec *pool = memmgr_clump(m, 3);
    ASSERT_NE(pool, nullptr);
    memmgr_register_clump(m, 24);
    EXPECT_EQ(memmgr_clump(m, 3), pool) << "one clump per size class";

    char *p = (char *)memmgr_getmem(m, 17);
    ASSERT_TRUE(isSlot(p));
    EXPECT_EQ(getmem_area_size(p), 24u);
    EXPECT_EQ(getmem_area_find_memmgr(p), m);
    EXPECT_TRUE(allBytes(p, 24, 0));
    // 25 rounds to 32, class 4. No clump is registered for it, so the request falls through to a
    // large block.
    void *big = memmgr_getmem(m, 25);
    EXPECT_FALSE(isSlot(big));
    // This entry point passes over the clump even though 24 bytes would fit its class exactly.
    void *noclump = memmgr_getmem_noclump(m, 24);
    EXPECT_FALSE(isSlot(noclump));
    rlsmem(noclump);

    // Ten bytes are the nine characters and the terminating zero, so the string comparisons after
    // each move also show that the terminator was copied.
    memcpy(p, "slot text", 10);
    char *moved = (char *)relocmem(p, 100);
    EXPECT_FALSE(isSlot(moved));
    EXPECT_STREQ(moved, "slot text");
    char *back = (char *)relocmem(moved, 20);
    EXPECT_TRUE(isSlot(back)) << "a large block resized into a clump's class moves there";
    EXPECT_STREQ(back, "slot text");
    rlsmem(back);
    rlsmem(big);

    // Releasing the slots does not return the clump's record and pages, so the manager's counts go
    // down to those and not to 0. Each remaining block costs 16 bytes more in the system figure.
    int64_t blocks, bytes;
    heldByPools(m, &blocks, &bytes);
    EXPECT_EQ(m->blocks, blocks);
    EXPECT_EQ(m->bytes, bytes);
    EXPECT_EQ(m->system_bytes, bytes + 16 * blocks);
}

TEST(Clumps, AutoClumpsAreMadeOnDemandBelow1024)
{
    memmgr_rec *m = privateManager(4);
    // The setter returns the former value and takes no manager, so the setting reaches beyond this
    // test. It is put back before the results are checked, and that second call must report the 1
    // set here.
    int previous = memmgr_allow_auto_clumps(1, 1);
    void *p = memmgr_getmem(m, 40);
    void *q = memmgr_getmem(m, 1024);
    EXPECT_EQ(memmgr_allow_auto_clumps(previous, 1), 1);
    EXPECT_TRUE(isSlot(p));
    // 40 bytes are class 5 (40 / 8), whose clump was made by the request itself. 1024 is the first
    // size for which none is made.
    EXPECT_NE(memmgr_clump(m, 5), nullptr);
    EXPECT_FALSE(isSlot(q));
    rlsmem(p);
    rlsmem(q);
}

TEST(Pools, SlotsAreDistinctZeroedAndCounted)
{
    pool_rec *pool = alloc_pool(20, 0, 0);
    ASSERT_NE(pool, nullptr);
    std::vector<char *> slots;
    for (int i = 0; i < 200; i++) {
        char *p = (char *)pool_getmem(pool);
        ASSERT_TRUE(isSlot(p));
        EXPECT_EQ(getmem_area_size(p), 24u);
        EXPECT_TRUE(allBytes(p, 24, 0));
        // Each slot gets its own fill value; 200 slots stay below 256, so no value repeats. If two
        // slots overlapped, the later fill would show up in the earlier slot when all are compared
        // afterwards.
        memset(p, i, 24);
        slots.push_back(p);
    }
    EXPECT_EQ(getmem_area_find_memmgr(slots[0]), shared_memmgr());
    // The pool's size counts the rounded bytes of slots handed out, 200 * 24 = 4800, and not the
    // size of its pages. Releasing every second slot halves it.
    EXPECT_EQ(pool_get_size(pool), 200 * 24);
    for (int i = 0; i < 200; i++)
        EXPECT_TRUE(allBytes(slots[i], 24, (uint8_t)i)) << "slots do not overlap";
    for (int i = 0; i < 200; i += 2)
        rlsmem(slots[i]);
    EXPECT_EQ(pool_get_size(pool), 100 * 24);
    // Takes back the 100 slots still out in one step. Their pointers in the vector are dead from
    // here on and must not be released one by one.
    empty_pool(pool);
    EXPECT_EQ(pool_get_size(pool), 0);
    // The pool's memory was filled with nonzero values earlier, so a slot handed out again has to
    // be cleared first.
    void *again = pool_getmem_static(pool, 1);
    EXPECT_TRUE(allBytes(again, 24, 0));
    EXPECT_EQ(pool_get_size(pool), 24);
    // One slot is still out; the pool can be freed without releasing it first.
    free_pool(pool);
}

TEST(Pools, MoptSlotsWithoutHeaders)
{
    // 12 rounds to 16, so 100 slots count as 1600 bytes. The slots carry no header that names
    // their owner, which is why each release below has to be given the pool.
    mopt_pool_rec *pool = alloc_pool_mopt(12, 0, 0);
    ASSERT_NE(pool, nullptr);
    std::vector<void *> slots;
    for (int i = 0; i < 100; i++) {
        char *p = (char *)pool_mopt_getmem(pool);
        EXPECT_EQ((uintptr_t)p % 8, 0u);
        EXPECT_TRUE(allBytes(p, 16, 0));
        memset(p, 0x77, 16);
        slots.push_back(p);
    }
    EXPECT_EQ(pool_mopt_get_size(pool), 100 * 16);
    // Slots are released in an order unlike that of allocation, so the free list cannot rely on
    // last-out-first-in. The fixed seed keeps the order the same from run to run.
    std::shuffle(slots.begin(), slots.end(), std::mt19937(7));
    // The loop variable must be a reference: the release sets the pointer it is given to null, and
    // the check that follows looks for that null in the vector itself.
    for (void *&p : slots)
        pool_mopt_relmem(pool, &p);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(pool_mopt_get_size(pool), 0);
    free_pool_mopt(pool);

    mopt_pool_rec *four = alloc_pool_mopt(3, 0, 8);
    pool_mopt_getmem(four);
    EXPECT_EQ(pool_mopt_get_size(four), 4) << "slots rounded to 4 bytes";
    empty_pool_mopt(four);
    EXPECT_EQ(pool_mopt_get_size(four), 0);
    free_pool_mopt(four);
}

TEST(Zones, HandOutRoundedBytesAndRollBack)
{
    // Flag 8 is what makes a rollback possible here; ZoneMisuseStops shows that a zone made with 0
    // stops on one.
    zone_rec *z = alloc_zone(nullptr, 0, 8);
    ASSERT_NE(z, nullptr);
    char *first = (char *)zone_getmem(z, 1);
    EXPECT_EQ(zone_get_size(z), 8);
    char *second = (char *)zone_getmem(z, 100);
    EXPECT_TRUE(allBytes(second, 104, 0));
    // Leaves ones in the bytes about to be rolled back, so that the later zero check would notice
    // memory reused without clearing.
    memset(second, 1, 104);
    EXPECT_EQ(zone_get_size(z), 8 + 104);
    // Rolling back to a pointer gives up that piece and whatever was handed out after it: 8 + 104
    // = 112 goes back to 8, and a rollback to the first piece leaves 0.
    zone_rollback(z, second);
    EXPECT_EQ(zone_get_size(z), 8);
    zone_rollback(z, first);
    EXPECT_EQ(zone_get_size(z), 0);
    char *again = (char *)zone_getmem(z, 104);
    EXPECT_TRUE(allBytes(again, 104, 0)) << "rolled-back bytes are zeroed";
    EXPECT_EQ(zone_get_owner(z), shared_memmgr());
    free_zone(z);

    // With chunks of 64 bytes the request for 1000 cannot fit in one. Flag 4 lets the zone serve
    // it all the same, and its bytes count in the zone's size like the others.
    zone_rec *big = alloc_zone(nullptr, 64, 4 | 8);
    zone_getmem(big, 24);
    char *large = (char *)zone_getmem(big, 1000);
    EXPECT_TRUE(allBytes(large, 1000, 0));
    EXPECT_EQ(zone_get_size(big), 24 + 1000);
    empty_zone(big);
    EXPECT_EQ(zone_get_size(big), 0);
    free_zone(big);
}

using Messages = CoreSetUp;

TEST_F(Messages, InfoReportsAndTheirTexts)
{
    EXPECT_EQ(captured([] { memmgr_info_msg("xar_delete", "Invalid request %d", 3); }),
              "xar_delete: Invalid request 3 (MEMMGR_INFO)\n");
    // Without a name the "name: " prefix is dropped altogether.
    EXPECT_EQ(captured([] { memmgr_info_msg(nullptr, "plain"); }), "plain (MEMMGR_INFO)\n");
    EXPECT_EQ(captured([] { EXPECT_EQ(debug_memory_not_released(16, (void *)0x12ab, "kept"), 0); }),
              "debug_memory_not_released: 16 bytes at 12ab won't get released. kept (MEMMGR_INFO)\n");
    EXPECT_EQ(captured([] { debug_memory_not_released(0, nullptr, "none"); }), "") << "only above the threshold";

    // The lambda has to convert to a plain function pointer and so cannot capture; it hands the
    // size back through a static variable.
    static unsigned seenSize;
    set_debug_memory_func([](unsigned size, void *, const char *) {
        seenSize = size;
        return 5;
    });
    // The installed function's return value becomes the result of the call, where it was 0 without
    // one.
    captured([] { EXPECT_EQ(debug_memory_not_released(24, nullptr, ""), 5); });
    EXPECT_EQ(seenSize, 24u);
    set_debug_memory_func(nullptr);

    std::string usage = captured([] { dbg_print_memory_usage(); });
    // The numbers depend on what ran earlier in the process, so only the shape of the line is
    // checked.
    EXPECT_TRUE(::testing::internal::RE::FullMatch(
        usage, "[0-9]+ blocks;  Size: [0-9]+; Overhead: [0-9]+; Peak system size: [0-9]+\\.\n"))
        << usage;
}

TEST_F(Messages, OutOfMemoryReportsBreaksAndReturnsNull)
{
    static int breaks;
    static std::string message;
    // The counter is static and would keep its value if the test were repeated in one process.
    breaks = 0;
    set_memmgr_error_break_func([] { breaks++; });
    set_memmgr_msg_func([](const char *m) { message = m; });
    // 1 << 40 bytes is 1 TiB, a request that is expected to fail. One failure must print the line,
    // set the status, call the break function once and pass on the message text.
    std::string out = captured([] { EXPECT_EQ(getmem((size_t)1 << 40), nullptr); });
    EXPECT_EQ(out, " Serious error - out of virtual memory.\n");
    EXPECT_EQ(get_out_of_memory_status(), 1);
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(message, "Memory error.");

    // Clears the status left by the first failure; otherwise the check after the silent calls
    // could not tell an old 1 from a new one.
    set_out_of_memory_status(0, 0);
    out = captured([] {
        EXPECT_EQ(getmem_null((size_t)1 << 40), nullptr);
        EXPECT_EQ(getmem_null_align16((size_t)1 << 40), nullptr);
    });
    EXPECT_EQ(out, "") << "the _null forms stay silent";
    EXPECT_EQ(get_out_of_memory_status(), 0);
    EXPECT_EQ(breaks, 1);

    void *p = getmem(8);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(relocmem(p, (size_t)1 << 40), nullptr);
    // The text may still sit in stdio's buffer and must be flushed before the captured output is
    // read.
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), " Serious error - out of virtual memory.\n");
    // As with realloc, a failed resize leaves the old block with the caller, who must still
    // release it.
    EXPECT_EQ(getmem_area_size(p), 8u) << "the old block stays";
    rlsmem(p);

    set_memmgr_error_break_func(nullptr);
    set_memmgr_msg_func(nullptr);
    set_out_of_memory_status(0, 0);
}

TEST(Flags, ConstantEntryPointsAndDebugInfo)
{
    EXPECT_EQ(memmgr_style(), 2);
    EXPECT_EQ(debug_getmem_area(nullptr), 1);
    EXPECT_EQ(checkmem_block(nullptr), 0);
    EXPECT_EQ(report_memory_leaks(), 0);
    EXPECT_EQ(memmgr_uses_mutex(shared_memmgr()), 1);
    // A manager bound to one thread takes no lock, while the shared one does.
    EXPECT_EQ(memmgr_uses_mutex(memmgr_for_current_thread()), 0) << "bound";
    EXPECT_EQ(memmgr_uses_mutex(nullptr), 0);
    EXPECT_EQ(memmgr_debug_info(shared_memmgr(), nullptr), 0);
    // Starts from a value that is not null, so that the check below proves the call clears the
    // pointer even when it finds no manager.
    memmgr_hooks **slot = (memmgr_hooks **)1;
    EXPECT_EQ(memmgr_debug_info(nullptr, &slot), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(memmgr_debug_info(shared_memmgr(), &slot), 1);
    // The caller gets the address of the field and not a copy of it, so hooks can be installed by
    // writing through the pointer, as ReportsFromInsideTheManagerUseNoMemory does.
    EXPECT_EQ(slot, &shared_memmgr()->hooks);
    EXPECT_EQ(set_dbg_memory_config(3), 0);
    EXPECT_EQ(get_dbg_memory_config(), 3);
    set_dbg_memory_config(0);
    EXPECT_EQ(checkmem_chain(), 0);
    EXPECT_EQ(init_memory(), 0);

    std::vector<int> visited;
    memmgr_visit_all(
        [](memmgr_rec *m, int index, void *data) {
            EXPECT_EQ(m->index, index);
            ((std::vector<int> *)data)->push_back(index);
        },
        &visited, 1);
    ASSERT_GE(visited.size(), 2u) << "the shared and the main-thread manager";
    EXPECT_EQ(visited.back(), 0) << "from entry 63 down to the shared manager";
    // Reading backwards must give ascending indexes, so the visits ran downwards: 5, 1, 0 passes
    // and 1, 5, 0 does not.
    EXPECT_TRUE(std::is_sorted(visited.rbegin(), visited.rend()));

    static int peaks;
    set_peak_memusage_callback([](int64_t) { peaks++; });
    // Brings the peak up to date before it is read, so that growth from earlier tests is not put
    // down to the block below.
    update_peak_memusage();
    int64_t peak, system;
    get_memory_usage(nullptr, nullptr, &system, &peak);
    void *big = getmem(100000);
    int before = peaks;
    update_peak_memusage();
    EXPECT_EQ(peaks, before + 1);
    update_peak_memusage();
    EXPECT_EQ(peaks, before + 1) << "called only when the peak grows";
    int64_t newPeak;
    get_memory_usage(nullptr, nullptr, nullptr, &newPeak);
    EXPECT_GE(newPeak, peak + 100000);
    rlsmem(big);
    set_peak_memusage_callback(nullptr);
    static bool called;
    EXPECT_EQ(init_memory_management([] { called = true; }), 0);
    EXPECT_TRUE(called);
}

/* ---- fresh processes ---- */

TEST(MemmgrDeathTest, CrashFunctionSetterAnswersFirstTime)
{
    // In this style googletest runs the test program again for each death test instead of only
    // forking. The child thus starts with no crash function set, which the answer 1 on the first
    // call depends on. Both setters report 1 the first time, and the crash setter reports 0 after
    // that.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int first = set_memmgr_crash_func(crashFunction);
            int second = set_memmgr_crash_func(crashFunction);
            int breakFirst = set_memmgr_error_break_func(crashFunction);
            exit(first == 1 && second == 0 && breakFirst == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MemmgrDeathTest, GrowXarVariableIsReadOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is changed between the two reads; b is still 1 because the value from the first
    // read is kept. The last condition shows that the setter can still turn the mode off.
    EXPECT_EXIT(
        {
            setenv("MEMMGR_GROW_XAR", "false", 1);
            set_memmgr_inhouse(1);
            int a = memmgr_inhouse();
            setenv("MEMMGR_GROW_XAR", "yes", 1);
            int b = memmgr_inhouse();
            set_memmgr_inhouse(0);
            exit(a == 1 && b == 1 && memmgr_inhouse() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // With "yes" the request to turn the mode on has no effect and it stays 0. As the variable is
    // read once per process, each value needs a child of its own.
    EXPECT_EXIT(
        {
            setenv("MEMMGR_GROW_XAR", "yes", 1);
            set_memmgr_inhouse(1);
            exit(memmgr_inhouse() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            unsetenv("MEMMGR_GROW_XAR");
            set_memmgr_inhouse(1);
            exit(memmgr_inhouse() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MemmgrDeathTest, ErrCrashPrintsAndStopsAfterTheCrashFunction)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A death test compares only stderr, so the child first sends its stdout there. The anchors at
    // both ends mean that nothing else may be printed, and that the crash function runs after the
    // message.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            set_memmgr_crash_func(crashFunction);
            err_crash("xar_alloc", "too large");
        },
        "^xar_alloc:  too large\nmemmgr crash function\n$");
}

TEST(MemmgrDeathTest, MessageFunctionSettingVerboseStopsOnMemoryError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The same failure merely returns null in OutOfMemoryReportsBreaksAndReturnsNull. Here the
    // message function turns verbose on while the error is being reported, and the break step that
    // follows sees it and stops.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            set_memmgr_crash_func(crashFunction);
            set_memmgr_msg_func([](const char *) { set_memmgr_verbose(1); });
            getmem((size_t)1 << 40);
        },
        "Serious error - out of virtual memory.\nmemmgr_error_break: Memory error. \\(MEMMGR_INFO\\)\n"
        "memmgr crash function\n");
}

/* A second release or a resize of a released block stops through the crash
** path, whatever the runtime heap has written over the header on release. */
TEST(MemmgrDeathTest, DoubleReleaseStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pool_rec *pool = alloc_pool(16, 0, 0);
    // This slot and the neighbour below stay out during the checks, so releasing the tested slot
    // does not leave its pool without any slot in use.
    void *other = pool_getmem(pool);
    memmgr_rec *m = privateManager(4);
    memmgr_register_clump(m, 8);
    void *neighbour = memmgr_getmem(m, 8);
    const struct {
        const char *what;
        void *block;
        int kind; /* the kind byte's low two bits */
    } rows[] = {
        {"pool slot", pool_getmem(pool), 3},
        {"clump slot", memmgr_getmem(m, 8), 3},
        {"long header", memmgr_getmem(shared_memmgr(), 3000), 2},
        {"short header", memmgr_getmem(memmgr_for_current_thread(), 3000), 0},
        {"filled at both ends", memmgr_getmem(shared_memmgr(), 6000), 2},
    };
    for (const auto &r : rows) {
        // Only the low two bits are compared, as the rest of the byte comes from the size: 3000 is
        // 0xBB8, so its long header shows 0xBA and 0xBA & 3 is 2.
        ASSERT_EQ(kindByte(r.block) & 3, r.kind) << r.what;
        // Both releases happen in the child process. In the parent the block is still in use, so
        // the next check can use it again and the single release at the end of the loop is valid.
        EXPECT_DEATH(
            {
                stdoutToStderr();
                set_memmgr_crash_func(crashFunction);
                rlsmem(r.block);
                rlsmem(r.block);
            },
            "^rlsmem:  block not in use\nmemmgr crash function\n$")
            << r.what;
        EXPECT_DEATH(
            {
                stdoutToStderr();
                set_memmgr_crash_func(crashFunction);
                rlsmem(r.block);
                relocmem(r.block, 64);
            },
            "^relocmem:  block not in use\nmemmgr crash function\n$")
            << r.what;
        rlsmem(r.block);
    }
    rlsmem(other);
    rlsmem(neighbour);
    free_pool(pool);
}

/* A report made inside the manager, here from a release operation called
** with the shared manager's lock held, takes and returns no memory through
** it (not even with more fields than printf keeps in its frame, where
** printf allocates) and comes out whole before the process stops. */
TEST(MemmgrDeathTest, ReportsFromInsideTheManagerUseNoMemory)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Static, because the hooks and the crash function are lambdas without captures and share this
    // count.
    static int entries;
    static memmgr_hooks hooks;
    hooks.allocation = [](memmgr_rec *, memmgr_hooks *, void *, const char *) {
        entries++;
        return 1u;
    };
    // The count is reset on entry, so it covers only what happens during the two reports. If
    // either took memory through the manager, the allocation hook would raise it and the crash
    // function would not print 0.
    hooks.release = [](memmgr_rec *, memmgr_hooks *, uint32_t) {
        entries = 0;
        memmgr_report("release", "%s %d %u %lx %lld %d %d %d %d %d %d %d %d %d %d %d %d", "all forms", -1, 2u, 0xabUL,
                      1LL << 40, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17);
        // The first report returns because verbose is still off; with it on, the second one stops
        // the process after printing its line.
        set_memmgr_verbose(1);
        memmgr_report("release", "%s", "stops");
    };
    EXPECT_DEATH(
        {
            stdoutToStderr();
            set_memmgr_crash_func([] { fprintf(stderr, "entries %d\n", entries); });
            memmgr_set_active_threads(1);
            memmgr_hooks **slot;
            memmgr_debug_info(shared_memmgr(), &slot);
            *slot = &hooks;
            rlsmem(memmgr_getmem(shared_memmgr(), 3000));
        },
        "^release: all forms -1 2 ab 1099511627776 6 7 8 9 10 11 12 13 14 15 16 17 \\(MEMMGR_INFO\\)\n"
        "release: stops \\(MEMMGR_INFO\\)\nentries 0\n$");
}

TEST(MemmgrDeathTest, ForeignPointersStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    alignas(8) unsigned char fake[64] = {};
    // The header lies in the middle of a zeroed buffer on the stack, and slot + 1, just past it,
    // is the address a caller would hold for such a slot.
    pool_slot_header *slot = (pool_slot_header *)(fake + 32);
    slot->marker = 's';
    slot->index = 4; /* leads to a "page" without its marker, as a released block's heap links may */
    EXPECT_DEATH(
        {
            stdoutToStderr();
            set_memmgr_crash_func(crashFunction);
            rlsmem(slot + 1);
        },
        "^rlsmem:  block not in use\nmemmgr crash function\n$");
    slot->marker = 0x95;
    // An empty pattern matches whatever the child prints; only the fact that it stops is tested
    // here and in the checks below.
    EXPECT_DEATH(rlsmem(slot + 1), "") << "a released slot's marker";

    mopt_pool_rec *mopt = alloc_pool_mopt(16, 0, 0);
    void *inside = pool_mopt_getmem(mopt);
    EXPECT_DEATH(pool_mopt_rlsmem(mopt, fake), "");
    EXPECT_DEATH(pool_mopt_rlsmem(mopt, (char *)inside + 4), "") << "not a slot's start";
    // A valid release made outside a death test, so that the attempt in the next check is the
    // second one.
    pool_mopt_rlsmem(mopt, inside);
    EXPECT_DEATH(pool_mopt_rlsmem(mopt, inside), "") << "released twice";
    free_pool_mopt(mopt);
}

TEST(MemmgrDeathTest, ZoneMisuseStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The zone has flag 8 but not 4: 72 bytes exceed its 64-byte chunks, and since rollback is
    // allowed, the second check fails on the address alone.
    zone_rec *small = alloc_zone(nullptr, 64, 8);
    EXPECT_DEATH(zone_getmem(small, 72), "") << "larger than a chunk without flag 4";
    int local;
    EXPECT_DEATH(zone_rollback(small, &local), "") << "in no chunk";
    zone_rec *unordered = alloc_zone(nullptr, 64, 0);
    void *p = zone_getmem(unordered, 8);
    EXPECT_DEATH(zone_rollback(unordered, p), "");
    free_zone(small);
    free_zone(unordered);
}

/* A block released by another thread waits in its owner's release queue
** until the owner's next large release. */
void crossThreadReleaseIsQueued()
{
    memmgr_set_active_threads(2);
    memmgr_rec *mine = memmgr_for_current_thread();
    if (mine == shared_memmgr() || mine->bound_thread != GetCurrentThreadId())
        exit(2);
    void *block = memmgr_getmem(mine, 100);
    int64_t held = mine->blocks;
    // The join comes before the checks, so the release is over when the counts are read. The block
    // still counts as held, and the queue has one entry.
    std::thread([&] { rlsmem(block); }).join();
    if (mine->blocks != held || !mine->rlsq->current || mine->rlsq->current->count != 1)
        exit(3);
    // Allocating and releasing 200 bytes leaves the count as it was, but the release also drains
    // the queue, so in all the count falls by the one queued block.
    rlsmem(memmgr_getmem(mine, 200));
    if (mine->blocks != held - 1 || mine->rlsq->current->count != 0)
        exit(4);
    memmgr_set_active_threads(0);
    exit(0);
}

TEST(MemmgrDeathTest, CrossThreadReleaseWaitsForTheOwner)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(crossThreadReleaseIsQueued(), ::testing::ExitedWithCode(0), "");
}

/* Threads allocate from their own managers, hand half of their blocks to a
** neighbour to release, resize the rest and release them. Afterwards every
** manager holds exactly its clumps' records and pages. */
void threadedRun()
{
    // These are size classes 2, 6 and 25. Registered before the threads start, they make part of
    // the small requests land in slots and the rest in large blocks.
    register_clump_size(16);
    register_clump_size(48);
    register_clump_size(200);
    memmgr_set_active_threads(4);
    const int threads = 4;
    // Guards the inboxes only. The vector of managers needs no lock, since each thread writes its
    // own element and the main thread reads it after the joins.
    std::mutex inboxLock;
    std::vector<void *> inbox[threads];
    std::vector<memmgr_rec *> used(threads);
    auto work = [&](int id) {
        memmgr_rec *mine = memmgr_for_current_thread();
        used[id] = mine;
        std::mt19937 rng(id);
        std::vector<void *> kept;
        for (int round = 0; round < 2000; round++) {
            // Two rounds in three ask for 1 to 240 bytes, the others for up to 6000. The size is
            // at least 1, so the pointer filled next is not the null that a request for 0 gives.
            size_t size = rng() % 3 ? 1 + rng() % 240 : 1 + rng() % 6000;
            char *p = (char *)memmgr_getmem(mine, size);
            memset(p, id + 1, size);
            if (rng() % 2) {
                std::lock_guard<std::mutex> g(inboxLock);
                inbox[(id + 1) % threads].push_back(p);
            } else {
                kept.push_back(p);
            }
            if (round % 50 == 0) {
                // The inbox is swapped out under the lock and its blocks are released after it is
                // dropped, so the other threads can go on posting and releases from several
                // threads can overlap.
                std::vector<void *> mail;
                {
                    std::lock_guard<std::mutex> g(inboxLock);
                    mail.swap(inbox[id]);
                }
                for (void *q : mail)
                    rlsmem(q);
            }
        }
        // A resize may move the block, so the new pointer has to be written back into the vector
        // for the release that follows.
        for (void *&p : kept)
            p = relocmem(p, 1 + rng() % 3000);
        for (void *p : kept)
            rlsmem(p);
        rls_memmgr_for_cur_thread();
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; i++)
        pool.emplace_back(work, i);
    // The threads use locals of this function by reference and must have ended before the
    // leftovers are handled or the function is left.
    for (auto &t : pool)
        t.join();
    // The last collection is in round 1950, and a neighbour may post after that; the main thread
    // releases what is left.
    for (auto &box : inbox)
        for (void *q : box)
            rlsmem(q);
    memmgr_set_active_threads(0); /* drains what is still queued */
    for (memmgr_rec *m : used) {
        if (m == shared_memmgr())
            exit(5);
        // A queue with entries means blocks that still count as held. The request avoids the
        // clumps because a slot's release would not drain the queue.
        if (m->rlsq && m->rlsq->current && m->rlsq->current->count) {
            /* the owner's next large release drains it */
            rlsmem(memmgr_getmem_noclump(m, 8));
        }
        int64_t blocks, bytes;
        heldByPools(m, &blocks, &bytes);
        if (m->blocks != blocks || m->bytes != bytes || m->system_bytes != bytes + 16 * blocks)
            exit(6);
    }
    exit(0);
}

TEST(MemmgrDeathTest, ThreadsReleaseEachOthersBlocks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(threadedRun(), ::testing::ExitedWithCode(0), "");
}

/* Random allocations, resizes and releases over large blocks and slots;
** contents survive, growth is zero and the usage returns to its start. */
TEST(Getmem, RandomisedRunKeepsContentsAndUsage)
{
    memmgr_rec *m = privateManager(4);
    for (size_t s : {8, 24, 64, 136, 512, 1016})
        memmgr_register_clump(m, s);
    int64_t b0, u0;
    get_memory_usage(&b0, &u0, nullptr, nullptr);
    // Holds the size asked for, not the rounded area. The tag runs from 1 to 250 and is thus not
    // 0, so contents cannot be mistaken for cleared memory.
    struct Live {
        unsigned char *p;
        size_t size;
        unsigned char tag;
    };
    std::vector<Live> live;
    std::mt19937 rng(12345);
    auto check = [](const Live &l) { return allBytes(l.p, l.size, l.tag); };
    // Of ten values, four allocate, three resize and three release. The list grows by about one
    // block in ten steps, to some 2000 at the end, so there are plenty of neighbours that an
    // overrun could damage.
    for (int step = 0; step < 20000; step++) {
        unsigned op = rng() % 10;
        if (op < 4 || live.empty()) {
            size_t size = rng() % 4 ? 1 + rng() % 1100 : 1 + rng() % 9000;
            // Half the blocks come from the private manager and half from whichever one serves a
            // null manager, so the two kinds of owner are mixed in one list.
            memmgr_rec *owner = rng() % 2 ? m : nullptr;
            auto *p = (unsigned char *)memmgr_getmem(owner, size);
            ASSERT_TRUE(allBytes(p, size, 0));
            unsigned char tag = (unsigned char)(1 + rng() % 250);
            memset(p, tag, size);
            live.push_back({p, size, tag});
        } else if (op < 7) {
            Live &l = live[rng() % live.size()];
            ASSERT_TRUE(check(l));
            size_t size = 1 + rng() % (rng() % 4 ? 1100 : 9000);
            auto *p = (unsigned char *)relocmem(l.p, size);
            ASSERT_TRUE(allBytes(p, std::min(size, l.size), l.tag));
            size_t area = getmem_area_size(p);
            // Growth starts at the old rounded area: for 20 bytes (20 + 7) & ~7 = 24. The bytes
            // from 20 to 23 were already the caller's and may keep an old tag after a shrink, so
            // they are not expected to be zero.
            size_t oldArea = (l.size + 7) & ~(size_t)7;
            if (area > oldArea) {
                ASSERT_TRUE(allBytes(p + oldArea, area - oldArea, 0)) << "growth is zero";
            }
            // Refills to the new size, so that the next check of this block can expect the tag
            // over its whole length.
            memset(p, l.tag, size);
            l.p = p;
            l.size = size;
        } else {
            size_t i = rng() % live.size();
            ASSERT_TRUE(check(live[i]));
            rlsmem(live[i].p);
            // The last entry takes the freed place, which avoids shifting the rest; order does not
            // matter as blocks are picked at random.
            live[i] = live.back();
            live.pop_back();
        }
    }
    for (auto &l : live) {
        ASSERT_TRUE(check(l));
        rlsmem(l.p);
    }
    int64_t blocks, bytes;
    // With every block released, the private manager may hold only the records and pages of its
    // clumps, each with 16 bytes of overhead.
    heldByPools(m, &blocks, &bytes);
    EXPECT_EQ(m->blocks, blocks);
    EXPECT_EQ(m->bytes, bytes);
    EXPECT_EQ(m->system_bytes, bytes + 16 * blocks);
    int64_t b1, u1;
    get_memory_usage(&b1, &u1, nullptr, nullptr);
    EXPECT_EQ(b1, b0);
    EXPECT_EQ(u1, u0);
}

} // namespace
