// Run-time core primitives against the standard library doing the same work.
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmodtoa.h"

// Sets run-time primitives beside standard counterparts in like loops: atomic increment,
// allocation and the conversion of doubles to digits; the mutex is timed alone. The counters and
// the mutex are static, so in the four-thread runs all threads work on the same one and the
// figures include contention. The digit benchmarks draw on one table of 4,096 doubles, built once
// from a fixed seed, so both sides convert the same values.
static void BM_qmoAoInc32(benchmark::State &state)
{
    static volatile int32_t word = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(qmoAoInc32(&word));
}
BENCHMARK(BM_qmoAoInc32)->Threads(1)->Threads(4);

static void BM_StdAtomicFetchAdd(benchmark::State &state)
{
    static std::atomic<int32_t> word{0};
    // fetch_add returns the old value, so 1 is added to get the new one.
    for (auto _ : state)
        benchmark::DoNotOptimize(word.fetch_add(1) + 1);
}
BENCHMARK(BM_StdAtomicFetchAdd)->Threads(1)->Threads(4);

static void BM_qmoSysAllocFree(benchmark::State &state)
{
    for (auto _ : state) {
        void *p = qmoSysAlloc(state.range(0));
        benchmark::DoNotOptimize(p);
        qmoSysFree(p);
    }
}
BENCHMARK(BM_qmoSysAllocFree)->Arg(32)->Arg(1024);

static void BM_MallocFree(benchmark::State &state)
{
    for (auto _ : state) {
        void *p = malloc(state.range(0));
        // Lets the pointer escape, without which the compiler may remove the malloc and free pair
        // altogether.
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(BM_MallocFree)->Arg(32)->Arg(1024);

static void BM_qmoThrMutexRecursiveLock(benchmark::State &state)
{
    static qmoThrMutex mutex;
    for (auto _ : state) {
        mutex.Lock();
        mutex.Unlock();
    }
}
BENCHMARK(BM_qmoThrMutexRecursiveLock)->Threads(1)->Threads(4);

/* Random doubles between about 1e-30 and 1e30, as the XML writer's "%.17g" sees them. */
static const std::vector<double> &dtoaInputs()
{
    static std::vector<double> v = [] {
        std::mt19937_64 rng(7);
        std::vector<double> out(4096);
        for (double &x : out) {
            // The mask keeps the sign and the 52 fraction bits and clears the exponent, which is
            // then set to between 923 and 1122, or 2^-100 to 2^99. The field never reaches 0 or
            // 2047, so zeros, subnormals, infinities and NaNs can't occur.
            uint64_t bits = (rng() & 0x800FFFFFFFFFFFFFull) | (uint64_t)(1023 - 100 + rng() % 200) << 52;
            memcpy(&x, &bits, sizeof x);
        }
        return out;
    }();
    return v;
}

/* 17 significant digits take the exact big-integer path every time. */
static void BM_qmoDtoaDigits17(benchmark::State &state)
{
    const std::vector<double> &in = dtoaInputs();
    char buf[512], *digits;
    int neg;
    size_t i = 0;
    for (auto _ : state) {
        // The call sets digits, so it is read only afterwards. The mask 4095 wraps the index at
        // the table's length, a power of two.
        benchmark::DoNotOptimize(qmoDtoaDigits(buf, &digits, in[i++ & 4095], 17, &neg, 'e'));
        benchmark::DoNotOptimize(digits);
    }
}
BENCHMARK(BM_qmoDtoaDigits17);

/* The same 17 significant digits from glibc ("%.16e": one digit before the point). */
static void BM_SnprintfE16(benchmark::State &state)
{
    const std::vector<double> &in = dtoaInputs();
    char buf[512];
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(snprintf(buf, sizeof buf, "%.16e", in[i++ & 4095]));
}
BENCHMARK(BM_SnprintfE16);

/* 6 digits stay on the fast path unless a tie is near. */
static void BM_qmoDtoaDigits6(benchmark::State &state)
{
    const std::vector<double> &in = dtoaInputs();
    char buf[512], *digits;
    int neg;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qmoDtoaDigits(buf, &digits, in[i++ & 4095], 6, &neg, 'e'));
        benchmark::DoNotOptimize(digits);
    }
}
BENCHMARK(BM_qmoDtoaDigits6);

// "%.5e" prints one digit before the point and five after it, matching the 6 digits asked of
// qmoDtoaDigits above.
static void BM_SnprintfE5(benchmark::State &state)
{
    const std::vector<double> &in = dtoaInputs();
    char buf[512];
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(snprintf(buf, sizeof buf, "%.5e", in[i++ & 4095]));
}
BENCHMARK(BM_SnprintfE5);
