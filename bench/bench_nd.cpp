/*
** ND schema objects: the typed cast against dynamic_cast, the registry lookup
** against a bisection and a hash over the same names, and factory creation
** against plain construction, each with its reference in the same run. The
** ND forcing row of the load sequence is timed once, on cold caches.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <malloc.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "nd/descriptors/ndforce.h"
#include "nd/gen/nd_view_mgr_l01_v2.h"
#include "nd/schema/nddependencysets.h"
#if __has_include("nd/gen/ndmodel_l03_d.h") && __has_include("nd/gen/ndmoddeps_l03.h")
#include "nd/gen/ndmoddeps_l03.h"
#include "nd/gen/ndmodel_l03_d.h"
#define BENCH_ND_DERIVED_VERSIONS 1
#endif

namespace {

/* The ND forcing row, timed by two rows of this program around it: one at the
** place before it, one at the place after it (the time may include the other
** row at the earlier place, the object model's container bindings). */
std::chrono::steady_clock::time_point ndLoadStart;
double ndLoadSeconds = -1;
bool ndLoadCold = false;

void ndLoadRowStart()
{
    ndLoadCold = xrtti::lookup("nd_unit_k01::QuantType_K01") == nullptr;
    ndLoadStart = std::chrono::steady_clock::now();
}

void ndLoadRowStop()
{
    ndLoadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - ndLoadStart).count();
}

} // namespace

QMO_LOAD_ROW(benchNdLoadStart, QMO_LOAD_CONTAINER_BINDINGS, ndLoadRowStart, nullptr);
QMO_LOAD_ROW(benchNdLoadStop, QMO_LOAD_ND_DESCRIPTORS + 1, ndLoadRowStop, nullptr);

__attribute__((constructor)) static void loadRows() { qmoRunLoadSequence(); }

namespace {

/* Reports the one run of the ND forcing row (budget 5 ms); "cold" says the
** row found no descriptor built before it. */
void NdLoadRowsOnce(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(ndLoadSeconds);
    state.counters["modules"] = (double)ndforcecount;
    state.counters["cold"] = ndLoadCold;
}
BENCHMARK(NdLoadRowsOnce)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

/* One object of class From, made once and held for the whole run; the casts
** start from its object part. */
template <class From> xobject *sample()
{
    static xrchandle<From> held(From::factory(0));
    return xobjectof(held.get());
}

template <class To, class From> void NarrowTo(benchmark::State &state)
{
    xobject *o = sample<From>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(o);
        benchmark::DoNotOptimize(To::narrow(o));
    }
}

template <class To, class From> void DynamicCastTo(benchmark::State &state)
{
    xobject *o = sample<From>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(o);
        benchmark::DoNotOptimize(dynamic_cast<To *>(o));
    }
}

BENCHMARK_TEMPLATE2(NarrowTo, ND_VMCombState_L01_v2, ND_VMCombState_L01_v2_i)->Name("NarrowOwnType");
BENCHMARK_TEMPLATE2(DynamicCastTo, ND_VMCombState_L01_v2, ND_VMCombState_L01_v2_i)->Name("DynamicCastOwnType");
BENCHMARK_TEMPLATE2(NarrowTo, ND_VMBaseType_L01, ND_VMCombState_L01_v2_i)->Name("NarrowFarthestBase");
BENCHMARK_TEMPLATE2(DynamicCastTo, ND_VMBaseType_L01, ND_VMCombState_L01_v2_i)->Name("DynamicCastFarthestBase");
#ifdef BENCH_ND_DERIVED_VERSIONS
// A derived model version and a derived dependency, each to the version it
// passes as.
BENCHMARK_TEMPLATE2(NarrowTo, ND_Model_L03, ND_Model_L03_D_i)->Name("NarrowModelL03D");
BENCHMARK_TEMPLATE2(DynamicCastTo, ND_Model_L03, ND_Model_L03_D_i)->Name("DynamicCastModelL03D");
BENCHMARK_TEMPLATE2(NarrowTo, ND_Dependency_J03, ND_Dependency_L03_i)->Name("NarrowDependencyL03");
BENCHMARK_TEMPLATE2(DynamicCastTo, ND_Dependency_J03, ND_Dependency_L03_i)->Name("DynamicCastDependencyL03");
#endif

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

/* An assembly's dependencies as the extraction builds them: each with its own
** descriptor, placed component and matrix, indirect members on every fourth,
** no J03 parameters. */
struct J03Dependencies {
    explicit J03Dependencies(int32_t n) : set(ND_DependencySet_J03::create(n))
    {
        const double e[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30};
        for (int32_t i = 0; i < n; i++) {
            std::string name = "m" + std::to_string(i);
            xrchandle<xintsequence> members;
            if (i % 4 == 0) {
                members = xintsequence_new();
                members->append(i);
            }
            set->append(new ND_Dependency_J03_i(
                new ND_ModelDescriptor_J03_i(name.c_str(), "lib", "part", xstring(), 1), (name + ".prt").c_str(), "lib",
                0x20, "placed", 0, 1,
                new ND_Component_J03_i(i, 1, 1, nullptr, name.c_str(), new ND_CompMatrix_i(e), 0, -1), members,
                nullptr));
        }
    }
    xrchandle<ND_DependencySet_J03> set;
};

/* Each run releases everything it built. glibc would hand those pages back
** and fault them in again on the next run, or not, by thresholds it moves
** after whatever ran before; fixed thresholds keep the heap, as the
** extraction's process does. One untimed run first grows the heap, so both
** benchmarks time runs over the same warm memory. */
template <class Build> void timeRuns(benchmark::State &state, Build build)
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    build();
    for (auto _ : state)
        build();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

/* J03 -> L01 -> L03 through the converting sets, both released in the run. */
void DependencyConversion(benchmark::State &state)
{
    J03Dependencies j03((int32_t)state.range(0));
    timeRuns(state, [&] {
        xrchandle<ND_DependencySet_L01> l01(new ND_DependencySet_J03ToL01(j03.set));
        xrchandle<ND_DependencySet_L03> l03(new ND_DependencySet_L01ToL03(l01));
        benchmark::DoNotOptimize(l03.get());
    });
}
BENCHMARK(DependencyConversion)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/* The floor: the same L01 and L03 objects built member-wise from the same
** sub-objects, taken beforehand from the source (the same allocations in the
** same order, references and pre-sized sets, without the conversion's reads). */
void DependencyMemberWise(benchmark::State &state)
{
    J03Dependencies j03((int32_t)state.range(0));
    struct Row {
        xrchandle<ND_ModelDescriptor_J03> md;
        xstring name, library, reason;
        int32_t type, flags, count;
        xrchandle<ND_Component_J03> comp;
        xrchandle<xintsequence> members;
    };
    std::vector<Row> rows;
    for (int32_t i = 0; i < j03.set->length(); i++) {
        ND_Dependency_J03 *d = j03.set->get(i).get();
        rows.push_back({d->getToModelDescriptor(), d->getToModelNameAsStored(), d->getToLibraryNameAsStored(),
                        d->getReason(), d->getDepType(), d->getFlags(), d->getCompCount(), d->getComponent(),
                        d->getIndirectMember()});
    }
    const int32_t n = (int32_t)rows.size();
    timeRuns(state, [&] {
        xrchandle<ND_DependencySet_L01> l01(ND_DependencySet_L01::create(n));
        for (const Row &r : rows)
            l01->append(new ND_Dependency_L01_i(r.md, r.name, r.library, r.type, r.reason, r.flags, r.count, r.comp,
                                                r.members, nullptr, nullptr));
        xrchandle<ND_DependencySet_L03> l03(ND_DependencySet_L03::create(n));
        for (const Row &r : rows)
            l03->append(new ND_Dependency_L03_i(r.md, r.name, r.library, r.type, r.reason, r.flags, r.count, r.comp,
                                                r.members, nullptr, nullptr));
        benchmark::DoNotOptimize(l03.get());
    });
}
BENCHMARK(DependencyMemberWise)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
