/*
** ND schema objects: the typed cast against dynamic_cast, the registry lookup
** against a bisection and a hash over the same names, and factory creation
** against plain construction, each with its reference in the same run.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "nd/gen/nd_view_mgr_l01_v2.h"

__attribute__((constructor)) static void loadRows() { qmoRunLoadSequence(); }

namespace {

/* One object, held for the whole run; the casts start from its object part. */
xobject *sample()
{
    static xrchandle<ND_VMCombState_L01_v2_i> held(ND_VMCombState_L01_v2_i::factory(0));
    return xobjectof(held.get());
}

void NarrowOwnType(benchmark::State &state)
{
    xobject *o = sample();
    for (auto _ : state) {
        benchmark::DoNotOptimize(o);
        benchmark::DoNotOptimize(ND_VMCombState_L01_v2::narrow(o));
    }
}
BENCHMARK(NarrowOwnType);

void DynamicCastOwnType(benchmark::State &state)
{
    xobject *o = sample();
    for (auto _ : state) {
        benchmark::DoNotOptimize(o);
        benchmark::DoNotOptimize(dynamic_cast<ND_VMCombState_L01_v2 *>(o));
    }
}
BENCHMARK(DynamicCastOwnType);

void NarrowFarthestBase(benchmark::State &state)
{
    xobject *o = sample();
    for (auto _ : state) {
        benchmark::DoNotOptimize(o);
        benchmark::DoNotOptimize(ND_VMBaseType_L01::narrow(o));
    }
}
BENCHMARK(NarrowFarthestBase);

void DynamicCastFarthestBase(benchmark::State &state)
{
    xobject *o = sample();
    for (auto _ : state) {
        benchmark::DoNotOptimize(o);
        benchmark::DoNotOptimize(dynamic_cast<ND_VMBaseType_L01 *>(o));
    }
}
BENCHMARK(DynamicCastFarthestBase);

/* Every registered name, in a shuffled but fixed order. */
std::vector<std::string> registeredNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < xrtti::registryCount(); i++)
        names.push_back(xrtti::registryAt(i)->nameText());
    for (size_t i = 0; i < names.size(); i++)
        std::swap(names[i], names[(i * 7919) % names.size()]);
    return names;
}

void RegistryLookup(benchmark::State &state)
{
    std::vector<std::string> names = registeredNames();
    for (auto _ : state)
        for (const std::string &n : names)
            benchmark::DoNotOptimize(xrtti::lookup(n.c_str()));
    state.SetItemsProcessed(state.iterations() * (int64_t)names.size());
}
BENCHMARK(RegistryLookup);

void SortedVectorLookup(benchmark::State &state)
{
    std::vector<std::string> names = registeredNames();
    std::vector<std::pair<const char *, xrtti *>> sorted;
    for (const std::string &n : names)
        sorted.emplace_back(xrtti::lookup(n.c_str())->nameText(), xrtti::lookup(n.c_str()));
    std::sort(sorted.begin(), sorted.end(), [](auto &a, auto &b) { return strcmp(a.first, b.first) < 0; });
    for (auto _ : state)
        for (const std::string &n : names) {
            auto it = std::lower_bound(sorted.begin(), sorted.end(), n.c_str(),
                                       [](const auto &e, const char *k) { return strcmp(e.first, k) < 0; });
            benchmark::DoNotOptimize(it != sorted.end() && strcmp(it->first, n.c_str()) == 0 ? it->second : nullptr);
        }
    state.SetItemsProcessed(state.iterations() * (int64_t)names.size());
}
BENCHMARK(SortedVectorLookup);

void UnorderedMapLookup(benchmark::State &state)
{
    std::vector<std::string> names = registeredNames();
    std::unordered_map<std::string, xrtti *> map;
    for (const std::string &n : names)
        map.emplace(n, xrtti::lookup(n.c_str()));
    for (auto _ : state)
        for (const std::string &n : names) {
            auto it = map.find(n);
            benchmark::DoNotOptimize(it != map.end() ? it->second : nullptr);
        }
    state.SetItemsProcessed(state.iterations() * (int64_t)names.size());
}
BENCHMARK(UnorderedMapLookup);

/* A million objects each, made, held by a handle and released through the count. */
void FactoryCreate(benchmark::State &state)
{
    for (auto _ : state) {
        xrchandle<ND_VMCombState_L01_v2_i> h(ND_VMCombState_L01_v2_i::factory(0));
        benchmark::DoNotOptimize(h.get());
    }
}
BENCHMARK(FactoryCreate)->Iterations(1000000);

void DefaultConstructorCreate(benchmark::State &state)
{
    for (auto _ : state) {
        xrchandle<ND_VMCombState_L01_v2_i> h(new ND_VMCombState_L01_v2_i());
        benchmark::DoNotOptimize(h.get());
    }
}
BENCHMARK(DefaultConstructorCreate)->Iterations(1000000);

} // namespace
