// The core's in-place element sort (address sort, then one move per
// element) against std::sort calling the same comparison function pointer,
// on 10^5 records of 16 and 64 bytes; the chunked-array element sort over
// 10^5 64-byte elements in four chunks against std::sort of a flat copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrsort.h"

namespace {

const int N = 100000;

int compareKeys(const void *a, const void *b)
{
    unsigned x = *(const unsigned *)a, y = *(const unsigned *)b;
    return (x > y) - (x < y);
}
/* Read through a volatile so that neither side can inline the comparison. */
elem_cmp_fn volatile compareFn = compareKeys;

template <int Size> struct Record {
    unsigned key;
    char rest[Size - 4];
};

template <int Size> std::vector<Record<Size>> randomRecords()
{
    std::mt19937 rng(42);
    std::vector<Record<Size>> v(N);
    for (int i = 0; i < N; ++i) {
        v[i].key = rng();
        memset(v[i].rest, i & 0x7F, sizeof v[i].rest);
    }
    return v;
}

template <int Size> void BM_SortElements_Vyr(benchmark::State &state)
{
    const std::vector<Record<Size>> input = randomRecords<Size>();
    std::vector<Record<Size>> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        sort_elements(N, compareFn, work.data(), Size);
        benchmark::DoNotOptimize(work.data());
    }
}

template <int Size> void BM_SortElements_Std(benchmark::State &state)
{
    const std::vector<Record<Size>> input = randomRecords<Size>();
    std::vector<Record<Size>> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        elem_cmp_fn cmp = compareFn;
        std::sort(work.begin(), work.end(),
                  [cmp](const Record<Size> &a, const Record<Size> &b) { return cmp(&a, &b) < 0; });
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_HarSortElements_Vyr(benchmark::State &state)
{
    const std::vector<Record<64>> input = randomRecords<64>();
    void *har = har_alloc(64, 100);
    har_append(&har, N, input.data());
    if (xar_count(&har) < 2)
        state.SkipWithError("the har holds one chunk");
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0, c = 0; c < xar_count(&har); ++c) {
            void *chunk = ((void **)har)[c];
            int n = xar_count(&chunk);
            memcpy(chunk, &input[i], (size_t)n * 64);
            i += n;
        }
        state.ResumeTiming();
        har_sort_elements(&har, compareFn, 64);
        benchmark::DoNotOptimize(har);
    }
    har_free(&har);
}

void BM_HarSortElements_StdFlat(benchmark::State &state)
{
    const std::vector<Record<64>> input = randomRecords<64>();
    std::vector<Record<64>> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        elem_cmp_fn cmp = compareFn;
        std::sort(work.begin(), work.end(),
                  [cmp](const Record<64> &a, const Record<64> &b) { return cmp(&a, &b) < 0; });
        benchmark::DoNotOptimize(work.data());
    }
}

} // namespace

BENCHMARK_TEMPLATE(BM_SortElements_Vyr, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SortElements_Std, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SortElements_Vyr, 64)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SortElements_Std, 64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarSortElements_Vyr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarSortElements_StdFlat)->Unit(benchmark::kMillisecond);
