// Operating-system services against the standard library doing the same work.
#include <atomic>
#include <benchmark/benchmark.h>
#include <mutex>

#include "basictk/baselib/baselibsrc/qmosync.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"

namespace {

int g_arg;

void setup(void *) {}

} // namespace

// The core's every-call path: a module asks for its set-up, which ran long ago.
static void BM_qmoThrSetupInitOnce_Done(benchmark::State &state)
{
    static qmoThrOnceRecord record;
    qmoThrSetupInitOnce(&record, &g_arg, setup, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(qmoThrSetupInitOnce(&record, &g_arg, setup, nullptr));
}
BENCHMARK(BM_qmoThrSetupInitOnce_Done)->Threads(1)->Threads(4);

static void BM_StdCallOnce_Done(benchmark::State &state)
{
    static std::once_flag flag;
    std::call_once(flag, setup, &g_arg);
    for (auto _ : state) {
        std::call_once(flag, setup, &g_arg);
        benchmark::DoNotOptimize(&g_arg);
    }
}
BENCHMARK(BM_StdCallOnce_Done)->Threads(1)->Threads(4);

// A module mutex of the core while threading is off: lock and unlock must
// cost no more than the two byte tests they are.
static void BM_thrMutex_LockUnlock_Off(benchmark::State &state)
{
    static thrMutex mutex(0);
    for (auto _ : state) {
        mutex.Lock();
        mutex.Unlock();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_thrMutex_LockUnlock_Off);

static void BM_TwoRelaxedByteLoads(benchmark::State &state)
{
    static std::atomic<bool> a{true}, b{false};
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.load(std::memory_order_relaxed));
        benchmark::DoNotOptimize(b.load(std::memory_order_relaxed));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TwoRelaxedByteLoads);
