/*
 * Checks the atomic operations on 32-bit, 64-bit and pointer-sized words, first on one thread for
 * exact results and then under contention. The single-threaded test walks one variable through a
 * chain of operations, so most expected values depend on the line before. The contended test
 * applies the same changes to std::atomic counterparts and compares the totals after all threads
 * have joined.
 */
#include "basictk/rtlcore/qmoatomic.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(Atomics, ResultsAreNewOrPreviousValueAsSpecified)
{
    volatile int32_t w = 0x7FFFFFFF;
    EXPECT_EQ(qmoAoInc32(&w), INT32_MIN) << "wraps";
    EXPECT_EQ(qmoAoDec32(&w), 0x7FFFFFFF);
    w = 1;
    EXPECT_EQ(qmoAoDec32(&w), 0);
    // Add returns the new value: 0 + -5 gives -5. The later step from INT32_MIN by -1 wraps to
    // INT32_MAX.
    EXPECT_EQ(qmoAoAdd32(&w, -5), -5);
    w = INT32_MIN;
    EXPECT_EQ(qmoAoAdd32(&w, -1), INT32_MAX);

    w = 5;
    // The comparand comes before the new value, and the result is what the word held beforehand. A
    // result equal to the comparand therefore means the store took place; 5 against 4 leaves w
    // alone.
    EXPECT_EQ(qmoAoCas32(&w, 4, 9), 5);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(qmoAoCas32(&w, 5, 9), 5);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(qmoAoSwap32(&w, 3), 9);
    EXPECT_EQ(w, 3);

    w = 0xF0;
    // The bit operations return the new value: 0xF0 & 0x3C is 0x30, | 0x0F makes 0x3F, ^ 0xFF
    // makes 0xC0.
    EXPECT_EQ(qmoAoAnd32(&w, 0x3C), 0x30);
    EXPECT_EQ(w, 0x30);
    EXPECT_EQ(qmoAoOr32(&w, 0x0F), 0x3F);
    EXPECT_EQ(qmoAoXor32(&w, 0xFF), 0xC0);
    EXPECT_EQ(w, 0xC0);

    volatile int64_t q = 0x00000000FFFFFFFFll;
    EXPECT_EQ(qmoAoInc64(&q), 0x0000000100000000ll) << "carry into the high half";
    EXPECT_EQ(qmoAoDec64(&q), 0x00000000FFFFFFFFll);
    EXPECT_EQ(qmoAoAdd64(&q, 1), 0x100000000ll);
    q = INT64_MAX;
    EXPECT_EQ(qmoAoInc64(&q), INT64_MIN);
    q = 0x123456789ABCDEF0ll;
    EXPECT_EQ(qmoAoAnd64(&q, 0x0F0F0F0F0F0F0F0Fll), 0x020406080A0C0E00ll);
    EXPECT_EQ(qmoAoOr64(&q, 0x1000000000000001ll), 0x120406080A0C0E01ll);
    EXPECT_EQ(qmoAoXor64(&q, 0x120406080A0C0E01ll), 0);
    // q is 0 after the xor, so comparand 1 fails and 0 succeeds. The value then stored has bits
    // only in the high half, so a 32-bit store would lose it.
    EXPECT_EQ(qmoAoCas64(&q, 1, 2), 0);
    EXPECT_EQ(qmoAoCas64(&q, 0, 0x7FFFFFFF00000000ll), 0);
    EXPECT_EQ(qmoAoSwap64(&q, -1), 0x7FFFFFFF00000000ll);
    EXPECT_EQ(q, -1);

    int a, b;
    void *volatile p = &a;
    EXPECT_EQ(qmoAoCasPtr(&p, &b, nullptr), &a);
    EXPECT_EQ(p, &a);
    EXPECT_EQ(qmoAoCasPtr(&p, &a, &b), &a);
    EXPECT_EQ(qmoAoSwapPtr(&p, nullptr), &b);
    EXPECT_EQ(p, nullptr);

    /* Barriers take no arguments and must simply be callable. */
    qmoMbAcquire(), qmoMbRelease(), qmoMbStoreLoad(), qmoMbLoadStore(), qmoMbFence();
    qmoMbHoistLoad(), qmoMbSinkLoad(), qmoMbLoadLoad(), qmoMbHoistStore(), qmoMbSinkStore(), qmoMbStoreStore();
}

/* Many threads hammer the same words; the totals must equal those of the
** same operations on std::atomic. */
TEST(Atomics, StressAgreesWithStdAtomic)
{
    constexpr int kThreads = 8, kRounds = 20000;
    volatile int32_t inc = 0, bits = 0;
    volatile int64_t wide = 0, casCount = 0;
    void *volatile ptr = nullptr;
    std::atomic<int32_t> refInc{0}, refBits{0};
    std::atomic<int64_t> refWide{0};
    std::atomic<int> swaps{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; i++) {
                // Each thread adds 20000 and takes back 6667, so inc ends at 8 * 13333 = 106664.
                qmoAoInc32(&inc);
                refInc.fetch_add(1);
                if (i % 3 == 0) {
                    qmoAoDec32(&inc);
                    refInc.fetch_sub(1);
                }
                // Eight threads get eight different bits of one word, and the remainder keeps the
                // shift below the sign bit. Each bit is flipped an even 20000 times, so a lost
                // flip leaves it set.
                int32_t bit = 1 << (t % 31);
                qmoAoXor32(&bits, bit);
                refBits.fetch_xor(bit);
                // Adds one to each 32-bit half, so an update lost in either half changes the
                // total.
                qmoAoAdd64(&wide, 0x100000001ll);
                refWide.fetch_add(0x100000001ll);
                for (;;) {                                   /* counter through compare-and-swap alone */
                    int64_t seen = qmoAoAdd64(&casCount, 0); /* other threads change it atomically */
                    if (qmoAoCas64(&casCount, seen, seen + 1) == seen)
                        break;
                }
                // The values stored are 1 to 8, never null, so only the initial null can be
                // returned as null, and only once.
                if (qmoAoSwapPtr(&ptr, (void *)(intptr_t)(t + 1)) != nullptr)
                    swaps.fetch_add(1);
            }
        });
    // The plain reads below are sound only because no thread is still writing.
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(inc, refInc.load());
    EXPECT_EQ(bits, refBits.load());
    EXPECT_EQ(wide, refWide.load());
    EXPECT_EQ(casCount, (int64_t)kThreads * kRounds);
    EXPECT_EQ(swaps.load(), kThreads * kRounds - 1) << "only the first swap saw null";
}

} // namespace
