/*
 * Exercises the small-block allocator: alignment, separate storage, return to the right size
 * class, reuse across threads and a working pool after fork. Blocks are filled with a known byte
 * that is looked for later, so two overlapping blocks betray each other. A free comes with the
 * size that was requested, or with none, and has to put the block back where a later allocation of
 * that size finds it, also when another thread made the block.
 */
#include "basictk/rtlcore/qmosmallblk.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Block {
    unsigned char *p;
    size_t size;
};

// A request for 0 bytes must still give a block with one writable byte, so size 0 is filled, and
// later checked, as 1.
void fill(const Block &b, unsigned char v) { memset(b.p, v, b.size ? b.size : 1); }

bool holds(const Block &b, unsigned char v)
{
    return std::all_of(b.p, b.p + (b.size ? b.size : 1), [v](unsigned char c) { return c == v; });
}

/* Class edges, the largest pooled size and the first one past it. */
const size_t kSizes[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 255, 256, 257, 496, 511, 512, 513, 4096};

TEST(SmallBlock, SizesGiveDistinctAlignedBlocksThatHoldTheirBytes)
{
    std::vector<Block> blocks;
    for (size_t size : kSizes) {
        for (int i = 0; i < 100; i++) {
            Block b{static_cast<unsigned char *>(qmoSmallAlloc(size)), size};
            ASSERT_NE(b.p, nullptr) << "size " << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.p) % 16, 0u) << "size " << size;
            blocks.push_back(b);
        }
    }
    // All 1700 blocks, 17 sizes of 100 each, are filled before the first check; otherwise a block
    // written over by a later one would go unnoticed. The byte differs within any 256 blocks in a
    // row: block 0 gets 1, block 37 gets 260 - 256 = 4.
    for (size_t i = 0; i < blocks.size(); i++)
        fill(blocks[i], (unsigned char)(i * 7 + 1));
    for (size_t i = 0; i < blocks.size(); i++)
        EXPECT_TRUE(holds(blocks[i], (unsigned char)(i * 7 + 1))) << "size " << blocks[i].size << ", block " << i;
    for (const Block &b : blocks)
        qmoSmallFree(b.p, b.size);
    qmoSmallFree(nullptr, 16);
    qmoSmallFreeUnsized(nullptr);
}

TEST(SmallBlock, UnsizedFreeFindsTheBlocksClass)
{
    for (size_t size : kSizes) {
        void *p = qmoSmallAlloc(size);
        ASSERT_NE(p, nullptr);
        qmoSmallFreeUnsized(p);
        // A thread gets its most recently freed block of a class first, so the same address proves
        // that the unsized free found the right class. Past QMO_SMALLBLK_MAX a block is not pooled
        // and its address proves nothing.
        void *q = qmoSmallAlloc(size);
        if (size <= QMO_SMALLBLK_MAX) {
            EXPECT_EQ(q, p) << "size " << size << ": the block went back to its own class";
        }
        qmoSmallFree(q, size);
    }
}

TEST(SmallBlock, BlockFreedOnAnotherThreadIsReused)
{
    std::vector<void *> made;
    for (int i = 0; i < 8; i++)
        made.push_back(qmoSmallAlloc(200));
    std::set<void *> mine(made.begin(), made.end());
    size_t reused = 0;
    std::thread other([&] {
        for (void *p : made)
            qmoSmallFree(p, 200);
        std::vector<void *> again;
        for (int i = 0; i < 8; i++)
            again.push_back(qmoSmallAlloc(200));
        for (void *p : again) {
            reused += mine.count(p);
            qmoSmallFree(p, 200);
        }
    });
    other.join();
    EXPECT_GT(reused, 0u);
}

TEST(SmallBlock, BlocksCachedByAnExitedThreadServeLaterThreads)
{
    constexpr size_t kSize = 480;
    constexpr int kCount = 200;
    std::set<void *> first;
    // Joined at once, so the first thread has ended, with its thread-exit work done, before the
    // second one allocates.
    std::thread([&] {
        std::vector<void *> blocks;
        for (int i = 0; i < kCount; i++)
            blocks.push_back(qmoSmallAlloc(kSize));
        first.insert(blocks.begin(), blocks.end());
        for (void *p : blocks)
            qmoSmallFree(p, kSize);
    }).join();
    size_t reused = 0;
    std::thread([&] {
        std::vector<void *> blocks;
        for (int i = 0; i < kCount; i++)
            blocks.push_back(qmoSmallAlloc(kSize));
        for (void *p : blocks) {
            reused += first.count(p);
            qmoSmallFree(p, kSize);
        }
    }).join();
    EXPECT_GE(reused, size_t(kCount / 2)) << "the first thread's blocks are taken again, not left behind";
}

/* Threads make blocks, hand some to the others to free, and check that no
** block they hold changes under them. */
TEST(SmallBlock, ThreadsAllocateAndFreeConcurrently)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 3000;
    std::mutex handLock;
    std::vector<Block> handed;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            std::vector<Block> held;
            uint32_t seed = 2654435761u * (t + 1);
            for (int r = 0; r < kRounds; r++) {
                // Unsigned arithmetic wraps here by design. Multiplier and increment are both odd,
                // so the low bit flips on every step and the seed & 1 test below comes true on
                // every second round.
                seed = seed * 1664525u + 1013904223u;
                const size_t size = kSizes[(seed >> 8) % (sizeof kSizes / sizeof kSizes[0])];
                Block b{static_cast<unsigned char *>(qmoSmallAlloc(size)), size};
                if (!b.p) {
                    bad++;
                    continue;
                }
                fill(b, (unsigned char)t);
                held.push_back(b);
                if (held.size() > 64) {
                    // Copied out before the swap moves it to the end. With 65 blocks held, the
                    // index lies between 0 and 64.
                    Block give = held[(seed >> 16) % held.size()];
                    std::swap(held[(seed >> 16) % held.size()], held.back());
                    held.pop_back();
                    // Checked before the block is handed over: once in the list, another thread
                    // may free it at any moment and the pool may reuse its bytes.
                    if (!holds(give, (unsigned char)t))
                        bad++;
                    if (seed & 1) {
                        std::lock_guard<std::mutex> hold(handLock);
                        handed.push_back(give);
                    } else {
                        qmoSmallFree(give.p, give.size);
                    }
                }
                if ((r & 15) == 0) {
                    std::vector<Block> take;
                    {
                        std::lock_guard<std::mutex> hold(handLock);
                        // The swap empties the shared list under the lock, so no other thread can
                        // take these blocks too, and the frees run without the lock.
                        take.swap(handed);
                    }
                    for (const Block &f : take)
                        qmoSmallFree(f.p, f.size);
                }
            }
            for (const Block &b : held) {
                if (!holds(b, (unsigned char)t))
                    bad++;
                qmoSmallFree(b.p, b.size);
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (const Block &f : handed)
        qmoSmallFree(f.p, f.size);
    EXPECT_EQ(bad.load(), 0);
}

/* A fork while another thread works the central lists: the child's pool
** works (no lock left held by a thread the child lacks). */
TEST(SmallBlock, ChildOfForkAllocatesWhileAnotherThreadWorkedThePool)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer ends a child forked from several threads";
#else
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        std::vector<void *> held;
        while (!stop.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 300; i++)
                held.push_back(qmoSmallAlloc(64));
            for (void *p : held)
                qmoSmallFree(p, 64);
            held.clear();
        }
    });
    int failed = 0;
    for (int round = 0; round < 40 && !failed; round++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(10); // a lock left held hangs the child: end it instead
            std::vector<void *> held;
            for (int i = 0; i < 1000; i++)
                held.push_back(qmoSmallAlloc(64));
            for (void *p : held)
                qmoSmallFree(p, 64);
            // _exit skips the exit handlers and buffered output inherited from the parent, which
            // the child must not run a second time.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child stuck on a lock is killed by the alarm signal, so WIFEXITED is false and the
        // round counts as failed.
        failed = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    stop = true;
    worker.join();
    EXPECT_EQ(failed, 0);
#endif
}

} // namespace
