/*
** Lock-free queues, the LL/SC variable, node caches and pools: order and
** exactly-once delivery across threads, the caches' thresholds, and the
** paths without a pool or without any thread context.
*/
#include "basictk/baselib/baselibsrc/qmolfqueue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/rtlcore/qmomem.h"

namespace {

/* The toolkit set up on the main thread, so its context has caches. */
class LfQueue : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so the toolkit is started and shut down
    // around every one of them, and no test sees another's contexts or pools.
    void SetUp() override { qmoBaseSetup(); }
    void TearDown() override { qmoBaseCleanup(); }
};

// The tests only compare these values and never dereference them, so any integer will do,
// including 0, which becomes a null pointer.
void *word(uintptr_t v) { return (void *)v; }

/* A pool of 24-byte nodes holding n nodes of its own. */
qmoNodePool *filledPool(int n)
{
    qmoNodePool *pool = qmoNodePoolCreate(24);
    for (int i = 0; i < n; i++) {
        void *node = qmoSysAlloc(24);
        qmoNodePoolGive(pool, node, node);
    }
    return pool;
}

// Counts by draining the pool until Take returns null, then putting the nodes back. The result is
// exact only while no other thread uses the pool.
int poolSize(qmoNodePool *pool)
{
    std::vector<void *> taken;
    while (void *n = qmoNodePoolTake(pool))
        taken.push_back(n);
    // The nodes go back only after the drain has ended. Returning each one inside the first loop
    // would let Take find it again, and the loop would never end.
    for (void *n : taken)
        qmoNodePoolGive(pool, n, n);
    return (int)taken.size();
}

} // namespace

TEST_F(LfQueue, PoolHoldingOnlyItsSentinelYieldsNothing)
{
    qmoNodePool *pool = qmoNodePoolCreate(24);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ((uintptr_t)pool % 64, 0u);
    EXPECT_EQ(qmoNodePoolTake(pool), nullptr);
    qmoNodePoolDestroy(pool);
}

TEST_F(LfQueue, CacheThresholds)
{
    qmoNodePool *pool = filledPool(0);
    {
        // The inner scope matters: when the stack is destroyed, the node it still holds must
        // return to the pool, which the count after the scope checks.
        qmoMemStackList stack(pool);
        for (int i = 0; i < 65; i++)
            stack.Give(qmoSysAlloc(24));
        // Of the 65 nodes given, 32 moved to the pool as one batch, and 65 - 32 = 33 stayed in the
        // stack.
        EXPECT_EQ(stack.count, 33);
        EXPECT_EQ(poolSize(pool), 32);
        for (int i = 0; i < 33; i++) /* its own nodes, then the pool's */
            qmoSysFree(stack.Take());
        EXPECT_EQ(stack.count, 0);
        // The stack is empty now, so this node comes out of the pool and leaves 31 there. Giving
        // it back puts it in the stack, and the stack's destruction brings the pool to 32 again.
        void *fromPool = stack.Take();
        EXPECT_NE(fromPool, nullptr);
        stack.Give(fromPool);
    }
    EXPECT_EQ(poolSize(pool), 32);
    {
        qmoMemQueueList ring(pool);
        std::vector<void *> given;
        for (int i = 0; i < 64; i++) {
            given.push_back(qmoSysAlloc(24));
            ring.Give(given.back());
        }
        // The 64th node makes the ring pass its oldest 32, given[0] to given[31], to the pool.
        // That adds to the 32 left by the stack, hence 64.
        EXPECT_EQ(ring.count, 32);
        EXPECT_EQ(poolSize(pool), 64);
        // This raises the ring to 33 nodes, one above the mark, so the next Take may use the
        // ring's own nodes. The oldest one left is given[32], since the 32 before it went to the
        // pool.
        ring.Give(qmoSysAlloc(24));
        EXPECT_EQ(ring.Take(), given[32]); /* its oldest while above 32 */
        EXPECT_EQ(ring.count, 32);
        void *fromPool = ring.Take(); /* 32 left: the pool serves */
        EXPECT_NE(fromPool, nullptr);
        EXPECT_EQ(ring.count, 32);
        qmoSysFree(given[32]);
        qmoSysFree(fromPool);
    }
    // The pool has to outlive both caches, because a cache hands its remaining nodes over when it
    // is destroyed.
    qmoNodePoolDestroy(pool);

    /* Without a pool surplus nodes are freed (the leak checker watches). */
    qmoMemStackList loose(nullptr);
    // The same batch of 32 leaves the cache here as with a pool: 70 - 32 = 38.
    for (int i = 0; i < 70; i++)
        loose.Give(qmoSysAlloc(24));
    EXPECT_EQ(loose.count, 38);
    void *own = loose.Take();
    EXPECT_NE(own, nullptr);
    qmoSysFree(own);
}

TEST_F(LfQueue, BaseSetupPreparesMainContext)
{
    qmoThrCtx *ctx = qmoThrCtx::GetCurrent();
    ASSERT_NE(ctx, nullptr);
    // The main thread's context holds worker index 0, which is why a context registered later must
    // get an index above 0.
    EXPECT_EQ(qmoGetWorkerCtx(0), ctx);
    EXPECT_EQ(ctx->cacheCount, QMO_THR_CACHES);
    ASSERT_NE(ctx->jobRecord, nullptr);
    EXPECT_EQ((uintptr_t)ctx->jobRecord % 64, 0u);
    for (int slot : {0, 1, 3, 4, 5})
        EXPECT_NE(qmoGetNodePool(slot), nullptr) << slot;
    EXPECT_EQ(qmoGetNodePool(2), nullptr);
    EXPECT_EQ(qmoThrCtxSetupCaches(ctx), E_OK); /* prepared already: unchanged */
    EXPECT_EQ(ctx->cacheCount, QMO_THR_CACHES);
}

TEST_F(LfQueue, WorkerVictimOrderIsPermutation)
{
    qmoThrCtx *ctx = qmoThrCtx::Create();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(qmoThrCtxSetupCaches(ctx), E_OK);
    ASSERT_EQ(qmoThrCtxRegisterWorker(ctx), E_OK);
    unsigned n = qmoGetMaxJobConcurrency();
    // The set drops duplicates, so n distinct values with minimum 0 and maximum n - 1 can only be
    // a permutation. With n = 4, for example, the set must be exactly 0, 1, 2, 3.
    std::set<int> seen(ctx->victimOrder, ctx->victimOrder + n);
    EXPECT_EQ(seen.size(), n);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), (int)n - 1);
    EXPECT_GT(ctx->workerIndex, 0);
    EXPECT_EQ(qmoGetWorkerCtx((int)ctx->workerIndex), ctx);
    // The caches are released while the context still exists, and the pointer is cleared, before
    // the context itself is deleted.
    qmoThrCtxCleanupCaches(ctx);
    EXPECT_EQ(ctx->caches, nullptr);
    delete ctx;
}

TEST_F(LfQueue, EmptyQueuesPopNothing)
{
    qmoSPSCListQueue spsc;
    qmoMPMCListQueue mpmc;
    // Marker values show that a failed Pop leaves both outputs untouched.
    void *a = word(7), *b = word(9);
    EXPECT_FALSE(spsc.Pop(&a, &b));
    EXPECT_FALSE(mpmc.Pop(&a, &b));
    EXPECT_EQ(a, word(7));
    EXPECT_EQ(b, word(9));
}

TEST_F(LfQueue, SpscKeepsOrderAcrossThreads)
{
    auto *q = new qmoSPSCListQueue();
    const uintptr_t n = 1000;
    std::thread consumer([q] {
        // The counter moves on only after a successful Pop, so an empty queue just means another
        // try. A lost, repeated or reordered value would break the comparison with expect.
        for (uintptr_t expect = 1; expect <= n;) {
            void *a, *b;
            if (!q->Pop(&a, &b)) {
                std::this_thread::yield();
                continue;
            }
            ASSERT_EQ((uintptr_t)a, expect);
            // The second word is derived from the first, so a pair mixed from two entries is
            // noticed.
            ASSERT_EQ((uintptr_t)b, expect * 2);
            expect++;
        }
    });
    for (uintptr_t i = 1; i <= n; i++)
        ASSERT_TRUE(q->Push(word(i), word(i * 2)));
    consumer.join();
    EXPECT_FALSE(q->Pop(nullptr, nullptr));
    // The queue is empty here but count is still at least 1, so it does not tell how many entries
    // are waiting. How far it grew depends on how well the consumer kept up.
    EXPECT_GE(q->count, 1);
    EXPECT_LE(q->count, (int)n);
    delete q;

    /* One thread: every node comes back, so the producer adds at most one
    ** more than were ever in flight. */
    qmoSPSCListQueue seq;
    // The first value is a null pointer, which is a valid entry: success is told by Pop's return
    // value, not by the data.
    for (uintptr_t i = 0; i < n; i++)
        seq.Push(word(i), nullptr);
    for (uintptr_t i = 0; i < n; i++) {
        void *a;
        ASSERT_TRUE(seq.Pop(&a, nullptr));
        ASSERT_EQ((uintptr_t)a, i);
    }
    EXPECT_LE(seq.count, (int)n + 1);
}

TEST_F(LfQueue, MpmcDeliversEachValueOnce)
{
    constexpr int producers = 4, consumers = 4, perProducer = 5000;
    qmoMPMCListQueue q;
    // The counters start at zero. Producer p sends p * 5000 to p * 5000 + 4999, so the values
    // cover 0 to 19999 without overlap and serve directly as indexes.
    std::vector<std::atomic<int>> seen(producers * perProducer);
    std::atomic<int> received{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; p++)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; i++) {
                uintptr_t v = (uintptr_t)(p * perProducer + i);
                ASSERT_TRUE(q.Push(word(v), word(~v)));
            }
        });
    for (int c = 0; c < consumers; c++)
        threads.emplace_back([&] {
            // An empty queue is no reason to stop, as producers may still be pushing. The
            // consumers leave only when all 20000 values have been received between them.
            while (received.load() < producers * perProducer) {
                void *a, *b;
                if (q.Pop(&a, &b)) {
                    ASSERT_EQ((uintptr_t)b, ~(uintptr_t)a);
                    seen[(uintptr_t)a]++;
                    received++;
                }
            }
        });
    for (auto &t : threads)
        t.join();
    for (size_t i = 0; i < seen.size(); i++)
        ASSERT_EQ(seen[i].load(), 1) << i;
    EXPECT_FALSE(q.Pop(nullptr, nullptr));
}

TEST_F(LfQueue, LlscStoreFailsWhenAnotherCameFirst)
{
    qmoLLSCVar var;
    qmoLLSCVar::ThrData first, second;
    EXPECT_EQ(var.Load(first), nullptr);
    EXPECT_EQ(var.Load(second), nullptr);
    // Store gives up what Load acquired, whether it succeeds or fails, so neither first nor second
    // is unlinked. A Load without a following Store needs Unlink, as with now below.
    EXPECT_TRUE(var.Store(word(1), first));
    EXPECT_FALSE(var.Store(word(2), second)); /* loaded the same version */
    qmoLLSCVar::ThrData now;
    EXPECT_EQ(var.Load(now), word(1));
    var.Unlink(now);
    /* Many rounds: a node released twice or never shows as a heap error or
    ** a leak under the sanitizers. */
    for (uintptr_t i = 0; i < 200; i++) {
        qmoLLSCVar::ThrData a, b;
        var.Load(a);
        var.Load(b);
        // Both loads saw the same version, so the first Store wins and the second must be refused.
        // After the last round the value is therefore 199 and not 1199.
        EXPECT_TRUE(var.Store(word(i), a));
        EXPECT_FALSE(var.Store(word(i + 1000), b));
    }
    EXPECT_EQ(var.Load(now), word(199));
    var.Unlink(now);
}

TEST_F(LfQueue, LlscCountsUnderContention)
{
    qmoLLSCVar var;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&var] {
            for (int i = 0; i < 2000; i++) {
                for (;;) {
                    // Each attempt loads again with new thread data, because a failed Store has
                    // already used up the old one and its value is outdated.
                    qmoLLSCVar::ThrData td;
                    uintptr_t v = (uintptr_t)var.Load(td);
                    if (var.Store(word(v + 1), td))
                        break;
                }
            }
        });
    for (auto &t : threads)
        t.join();
    qmoLLSCVar::ThrData td;
    // Four threads make 2000 successful increments each, starting from null, which counts as 0. A
    // lost update would leave the sum below 8000.
    EXPECT_EQ((uintptr_t)var.Load(td), 8000u);
    var.Unlink(td);
}

/* Threads of their own have no environment, so no context: every node comes
** from the private heap and goes back to it. */
TEST(LfQueueNoContext, QueuesWorkWithoutContext)
{
    std::thread([] {
        // The rest of the test depends on this: with a context, the nodes could come from its
        // caches instead.
        ASSERT_EQ(qmoThrCtx::GetCurrent(), nullptr);
        qmoSPSCListQueue spsc;
        qmoMPMCListQueue mpmc;
        qmoLLSCVar var;
        for (uintptr_t i = 0; i < 100; i++) {
            ASSERT_TRUE(spsc.Push(word(i), nullptr));
            ASSERT_TRUE(mpmc.Push(word(i), nullptr));
        }
        for (uintptr_t i = 0; i < 100; i++) {
            void *a, *b;
            ASSERT_TRUE(spsc.Pop(&a, nullptr));
            EXPECT_EQ(a, word(i));
            ASSERT_TRUE(mpmc.Pop(&b, nullptr));
            EXPECT_EQ(b, word(i));
        }
        qmoLLSCVar::ThrData td;
        var.Load(td);
        EXPECT_TRUE(var.Store(word(5), td));
    }).join();
}
