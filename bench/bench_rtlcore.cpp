// Run-time core primitives against the standard library doing the same work.
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmothrmutex.h"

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
