// The core's in-place element sort (address sort, then one move per
// element) against std::sort calling the same comparison function pointer,
// on 10^5 records of 16 and 64 bytes; the chunked-array element sort over
// 10^5 64-byte elements in four chunks against std::sort of the same data
// flat (BM_SortElements_Std<64>). The references do the same work: each
// side sorts a fresh copy of the same records, calling the same comparison
// through the same function pointer (read through a volatile, so that
// neither can inline it), and ends with the records themselves in order.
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

/* Times sort(work) on a fresh copy of the records each iteration. */
template <int Size, class Sort> void timeSort(benchmark::State &state, Sort sort)
{
    const std::vector<Record<Size>> input = randomRecords<Size>();
    std::vector<Record<Size>> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        sort(work);
        benchmark::DoNotOptimize(work.data());
    }
}

template <int Size> void BM_SortElements_Vyr(benchmark::State &state)
{
    timeSort<Size>(state, [](std::vector<Record<Size>> &w) { sort_elements(N, compareFn, w.data(), Size); });
}

/* Also the reference of the chunked sort: std::sort of the flat data. */
template <int Size> void BM_SortElements_Std(benchmark::State &state)
{
    timeSort<Size>(state, [](std::vector<Record<Size>> &w) {
        elem_cmp_fn cmp = compareFn;
        std::sort(w.begin(), w.end(), [cmp](const Record<Size> &a, const Record<Size> &b) { return cmp(&a, &b) < 0; });
    });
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

} // namespace

BENCHMARK_TEMPLATE(BM_SortElements_Vyr, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SortElements_Std, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SortElements_Vyr, 64)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SortElements_Std, 64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarSortElements_Vyr)->Unit(benchmark::kMillisecond);
