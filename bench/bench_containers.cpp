// Sorted-map core against std::map: building a map of 10^5 entries (keys
// in random and in ascending order) and looking every key up again.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "basictk/rtlcore/qmomap.h"

// Times filling and searching the library's map and std::map with the same 100,000 integers. The
// key lists are built once and then shared by reference, so both maps see the same keys in the
// same order. The insert pair takes random or ascending keys through its argument; the lookup pair
// uses the random list and fills its map before timing starts.
static const std::vector<int32_t> &keys(bool ascending)
{
    static std::vector<int32_t> random, sorted;
    std::vector<int32_t> &k = ascending ? sorted : random;
    if (k.empty()) {
        std::mt19937 rng(99);
        // Ascending keys run 0, 3, 6 up to 299997. The fixed seed repeats the same random keys in
        // each run; they may hold duplicates.
        for (int i = 0; i < 100000; i++)
            k.push_back(ascending ? i * 3 : (int32_t)rng());
    }
    return k;
}

static void BM_qmoMapInsert(benchmark::State &state)
{
    const auto &k = keys(state.range(0) != 0);
    for (auto _ : state) {
        // The map lives inside the loop, so its destruction is timed along with the inserts, as in
        // the std::map peer.
        qmoMap<int32_t, int32_t> m(qmoMapCompareInt, nullptr);
        for (int32_t key : k)
            m.Insert(key, key);
        benchmark::DoNotOptimize(m.GetSize());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)k.size());
}
BENCHMARK(BM_qmoMapInsert)->ArgName("ascending")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_StdMapInsert(benchmark::State &state)
{
    const auto &k = keys(state.range(0) != 0);
    for (auto _ : state) {
        std::map<int32_t, int32_t> m;
        for (int32_t key : k)
            m[key] = key;
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)k.size());
}
BENCHMARK(BM_StdMapInsert)->ArgName("ascending")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_qmoMapLookup(benchmark::State &state)
{
    const auto &k = keys(false);
    qmoMap<int32_t, int32_t> m(qmoMapCompareInt, nullptr);
    for (int32_t key : k)
        m.Insert(key, key);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t key : k) {
            // Reset for each key, so a miss could not add the value of the previous key.
            int32_t v = 0;
            m.Lookup(key, v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)k.size());
}
BENCHMARK(BM_qmoMapLookup)->Unit(benchmark::kMillisecond);

static void BM_StdMapLookup(benchmark::State &state)
{
    const auto &k = keys(false);
    std::map<int32_t, int32_t> m;
    for (int32_t key : k)
        m[key] = key;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t key : k) {
            auto it = m.find(key);
            // A miss adds 0, matching the other lookup loop. The sum is 64-bit because 100,000
            // values of 32 bits can exceed an int.
            sum += it != m.end() ? it->second : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)k.size());
}
BENCHMARK(BM_StdMapLookup)->Unit(benchmark::kMillisecond);
