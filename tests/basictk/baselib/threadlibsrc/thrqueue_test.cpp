/*
** Blocking queues and stacks: order, wake-ups of counted consumers, the
** zero-second wait and the behaviour with threading off. Threaded cases run
** in a fresh process each, with the switch on.
*/
#include "basictk/baselib/threadlibsrc/thrqueue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/qmohooks.h"
#include "tests/support/vyrtestthreading.h"

namespace {

// Makes distinct values to pass through the containers; they are compared and summed but not
// dereferenced. Zero would be the same as the null that stands for an empty container, so the
// tests put in values from 1 up.
void *P(intptr_t v) { return reinterpret_cast<void *>(v); }

TEST(ThrQueueOff, OrderAndThreadingOffAnswers)
{
    thrQueue *q = thrQueue_New();
    thrStack *s = thrStack_New();
    ASSERT_NE(q, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(thrQueue_Get(q), nullptr); /* empty, threading off: null */
    EXPECT_EQ(thrStack_Pop(s), nullptr);
    // Preset, so that the check after the miss shows that out was left untouched.
    void *out = P(7);
    EXPECT_EQ(thrQueue_TimedGet(q, &out, 1.0), 0);
    EXPECT_EQ(out, P(7));
    EXPECT_EQ(thrQueue_TryGet(q, &out), 0);
    EXPECT_EQ(thrQueue_PeekLast(q), nullptr);

    void *const values[] = {P(1), P(2), P(3)};
    thrQueue_PutValues(q, values, 3);
    thrStack_PushValues(s, values, 3);
    for (int i = 0; i < 20; ++i) { /* past the ring's first capacity */
        thrQueue_Put(q, P(100 + i));
        thrStack_Push(s, P(100 + i));
    }
    EXPECT_EQ(thrQueue_GetCount(q), 23);
    EXPECT_EQ(thrStack_GetCount(s), 23);
    EXPECT_EQ(thrQueue_PeekLast(q), P(119));
    EXPECT_EQ(thrStack_PeekTop(s), P(119));
    // With threading off TimedGet answers 0 even though 23 values are queued; TryGet, next, does
    // take one.
    EXPECT_EQ(thrQueue_TimedGet(q, &out, 0.0), 0); /* no wait without threads */
    ASSERT_EQ(thrQueue_TryGet(q, &out), 1);
    EXPECT_EQ(out, P(1));
    EXPECT_EQ(thrQueue_Get(q), P(2));
    ASSERT_EQ(thrStack_TryPop(s, &out), 1);
    EXPECT_EQ(out, P(119));
    EXPECT_EQ(thrStack_Pop(s), P(118));
    // Two of the 23 values are gone, so 21 are left: i = 0 expects the 3 of the batch, and i = 1
    // to 20 expect 100 to 119, in the order they were put.
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(thrQueue_Get(q), P(i == 0 ? 3 : 100 + i - 1));
    EXPECT_EQ(thrQueue_IsEmpty(q), 1);
    // The stack still holds 21 values when it is deleted, so deleting does not require an empty
    // container.
    EXPECT_EQ(thrStack_IsEmpty(s), 0);
    thrQueue_Delete(q);
    thrStack_Delete(s);
    thrQueue_Delete(nullptr);
    thrStack_Delete(nullptr);
}

/* Waits until the queue counts n waiting consumers. */
template <class Q> void awaitWaiting(Q *q, int n)
{
    // Once this returns, the consumers are blocked in their wait, so a following put tests the
    // wake-up. There is no time limit: it must be called only when n consumers are sure to come.
    while (q->WaitingCount() < n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ThrQueue, GetWakesOnOnePut)
{
    vyrWithThreading([] {
        // Shared with the consumer through statics, because its function captures nothing.
        static thrQueue *q;
        static std::atomic<void *> got{nullptr};
        q = thrQueue_New();
        thrCThread c;
        c.func = [](thrThread *) { got = thrQueue_Get(q); };
        ASSERT_TRUE(c.Start(THR_MODE_JOINABLE, 0));
        awaitWaiting(q, 1);
        thrQueue_Put(q, P(42));
        // Joins the consumer, so got is final when it is read.
        c.Wait();
        EXPECT_EQ(got.load(), P(42));
        EXPECT_EQ(q->WaitingCount(), 0);
        thrQueue_Delete(q);
    });
}

TEST(ThrQueue, PutManyWakesEveryCountedConsumer)
{
    vyrWithThreading([] {
        static thrStack *s;
        static std::atomic<intptr_t> sum{0};
        s = thrStack_New();
        thrCThread c[3];
        for (thrCThread &t : c) {
            // Each consumer takes one value. The values 1, 2 and 4 can make 7 with three takes
            // only if each is taken once; 1 taken twice with 4, for example, gives 6.
            t.func = [](thrThread *) { sum += reinterpret_cast<intptr_t>(thrStack_Pop(s)); };
            ASSERT_TRUE(t.Start(THR_MODE_JOINABLE, 0));
        }
        awaitWaiting(s, 3);
        void *const values[] = {P(1), P(2), P(4)};
        // One call has to wake all three consumers. A single wake would leave two of them blocked,
        // and the joins below would not return.
        s->PutMany(values, 3);
        for (thrCThread &t : c)
            t.Wait();
        EXPECT_EQ(sum.load(), 7);
        EXPECT_EQ(s->WaitingCount(), 0);
        EXPECT_EQ(thrStack_IsEmpty(s), 1);
        thrStack_Delete(s);
    });
}

TEST(ThrQueue, ZeroSecondWaitLeavesTheCount)
{
    vyrWithThreading([] {
        static thrQueue *q;
        q = thrQueue_New();
        thrCThread c;
        c.func = [](thrThread *) { thrQueue_Get(q); };
        ASSERT_TRUE(c.Start(THR_MODE_JOINABLE, 0));
        awaitWaiting(q, 1);
        void *out = nullptr;
        // The consumer thread accounts for the count of 1. A zero-second get must leave that as it
        // is, and a get that runs out after 20 ms must take back its own entry.
        EXPECT_EQ(thrQueue_TimedGet(q, &out, 0.0), 0);
        EXPECT_EQ(q->WaitingCount(), 1);
        EXPECT_EQ(thrQueue_TimedGet(q, &out, 0.02), 0);
        EXPECT_EQ(q->WaitingCount(), 1);
        thrQueue_Put(q, P(1));
        // The consumer has to be gone before the 9 is put, or it could take that value itself.
        c.Wait();
        thrQueue_Put(q, P(9));
        // With threading on, zero seconds means no waiting but still takes a value that is there.
        EXPECT_EQ(thrQueue_TimedGet(q, &out, 0.0), 1);
        EXPECT_EQ(out, P(9));
        EXPECT_EQ(q->WaitingCount(), 0);
        thrQueue_Delete(q);
    });
}

TEST(ThrQueue, ProducersAndConsumersLoseNothing)
{
    vyrWithThreading([] {
        static thrQueue *q;
        static std::atomic<intptr_t> sum{0};
        q = thrQueue_New();
        constexpr int kPerProducer = 5000;
        thrCThread producers[2], consumers[2];
        // Started before the producers, so they are likely to meet an empty queue. Each takes a
        // fixed 5000 values, and 2 × 5000 gets match the puts exactly; a lost value would leave a
        // consumer blocked.
        for (thrCThread &t : consumers) {
            t.func = [](thrThread *) {
                for (int i = 0; i < kPerProducer; ++i)
                    sum += reinterpret_cast<intptr_t>(thrQueue_Get(q));
            };
            ASSERT_TRUE(t.Start(THR_MODE_JOINABLE, 0));
        }
        for (thrCThread &t : producers) {
            t.func = [](thrThread *) {
                for (int i = 1; i <= kPerProducer; ++i)
                    thrQueue_Put(q, P(i));
            };
            ASSERT_TRUE(t.Start(THR_MODE_JOINABLE, 0));
        }
        for (thrCThread &t : producers)
            t.Wait();
        for (thrCThread &t : consumers)
            t.Wait();
        // Each producer puts 1 to n, which sums to n(n + 1) / 2, so two of them give n(n + 1):
        // 5000 × 5001 = 25005000.
        EXPECT_EQ(sum.load(), intptr_t(kPerProducer) * (kPerProducer + 1));
        EXPECT_EQ(thrQueue_GetCount(q), 0);
        thrQueue_Delete(q);
    });
}

/* Consumers that poll with short limits race the producers' single puts
** (one wake) and batches (every waiter): a wake taken at the limit, or one
** left behind, shows as a lost or doubled value, or a count left over. */
TEST(ThrQueue, TimedConsumersAndBatchesLoseNothing)
{
    vyrWithThreading([] {
        static thrQueue *q;
        static std::atomic<intptr_t> sum{0};
        static std::atomic<bool> done{false};
        q = thrQueue_New();
        constexpr int kPerProducer = 6000; /* a multiple of the batch */
        constexpr int kProducers = 3;
        thrCThread producers[kProducers], consumers[4];
        for (thrCThread &t : consumers) {
            t.func = [](thrThread *) {
                for (;;) {
                    /* Read first: once every put is in, a miss means empty. */
                    bool last = done.load();
                    void *v = nullptr;
                    // The limit of 1 ms makes timeouts frequent, so that many of them fall close
                    // to a put.
                    if (thrQueue_TimedGet(q, &v, 0.001))
                        sum += reinterpret_cast<intptr_t>(v);
                    else if (last)
                        break;
                }
            };
            ASSERT_TRUE(t.Start(THR_MODE_JOINABLE, 0));
        }
        for (int p = 0; p < kProducers; ++p) {
            // The first producer puts batches of three and the other two put single values, so
            // both kinds of wake are mixed on one queue. The last batch starts at 5998 and ends at
            // exactly 6000.
            if (p == 0)
                producers[p].func = [](thrThread *) {
                    for (int i = 1; i <= kPerProducer; i += 3) {
                        void *const batch[] = {P(i), P(i + 1), P(i + 2)};
                        q->PutMany(batch, 3);
                    }
                };
            else
                producers[p].func = [](thrThread *) {
                    for (int i = 1; i <= kPerProducer; ++i)
                        thrQueue_Put(q, P(i));
                };
            ASSERT_TRUE(producers[p].Start(THR_MODE_JOINABLE, 0));
        }
        for (thrCThread &t : producers)
            t.Wait();
        // Set only after the producers are joined. A consumer that has seen it and then gets
        // nothing can leave, because no further put can come.
        done = true;
        for (thrCThread &t : consumers)
            t.Wait();
        // Three producers with 6000 × 6001 / 2 each, 54009000 in all. The sum alone could hide
        // errors that cancel out, so the queue must also be empty and no waiter left counted.
        EXPECT_EQ(sum.load(), intptr_t(kProducers) * kPerProducer * (kPerProducer + 1) / 2);
        EXPECT_EQ(thrQueue_GetCount(q), 0);
        EXPECT_EQ(q->WaitingCount(), 0);
        thrQueue_Delete(q);
    });
}

} // namespace
