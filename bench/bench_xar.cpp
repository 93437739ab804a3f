// Appending 10^6 ints one at a time: xar_append (growth through relocmem,
// the growth byte rising to an eighth of the capacity) against
// std::vector::push_back (doubling). Both start empty each iteration.
#include <benchmark/benchmark.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"

namespace {

const int count = 1000000;

void BM_XarAppend(benchmark::State &state)
{
    init_memory();
    for (auto _ : state) {
        int *x = (int *)xar_alloc(0, sizeof(int), 10);
        for (int i = 0; i < count; i++)
            xar_append(&x, 1, &i);
        benchmark::DoNotOptimize(x);
        xar_free(&x);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_XarAppend)->Unit(benchmark::kMillisecond);

void BM_VectorPushBack(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<int> v;
        for (int i = 0; i < count; i++)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMillisecond);

} // namespace
