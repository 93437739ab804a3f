/*
** The engine's ND orders: a sorted copy of K01 parameters and of L03
** dependencies against std::stable_sort of the same handles with the same
** comparison, at two sizes. The sorted copy reads each element's key once,
** while the element comparison reads both keys at every step, so a second
** reference reads the keys once too and stable-sorts them with the same
** order: the copy must stand against both. Two floors show how much of
** the copy's growth with size the work itself brings: the key pass alone,
** and the copy without releasing its result. And the update of a PND of
** 10,000 dependencies from a PDM ND in which 100 differ, against one sorted
** search per PDM dependency over the same sequence.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "nd/engine/ndorder.h"
#include "nd/engine/ndpndupdate.h"

namespace {

void load()
{
    static const bool loaded = [] {
        qmoRunLoadSequence();
        return true;
    }();
    (void)loaded;
}

/* Names in shuffled order, with letter case varying. */
std::vector<std::string> names(int n)
{
    std::vector<std::string> out;
    char text[32];
    for (int i = 0; i < n; i++) {
        snprintf(text, sizeof text, i % 3 ? "Param_%06d" : "PARAM_%06d", i);
        out.push_back(text);
    }
    std::shuffle(out.begin(), out.end(), std::mt19937(5));
    return out;
}

xrchandle<ND_ParamArray_K01> params(int n)
{
    xrchandle<ND_ParamArray_K01> seq(new ND_ParamArray_K01(n));
    for (const std::string &name : names(n))
        seq->append(
            new ND_Parameter_K01_i(new ND_ParameterDef_K01_i(xstring(name.c_str()), 3, xstring(), nullptr, nullptr,
                                                             nullptr, nullptr, 0, 0, nullptr, xstring()),
                                   nullptr));
    return seq;
}

xrchandle<ND_Dependency_L03> dependency(const std::string &name, const char *described)
{
    static const int32_t types[] = {4, 1, 0x20, 4};
    int32_t type = types[name.back() % 4];
    return new ND_Dependency_L03_i(
        new ND_ModelDescriptor_J03_i(xstring(described), xstring(""), xstring("prt"), xstring(""), 0),
        xstring(name.c_str()), xstring(""), type, xstring(""), 0, 1, nullptr, nullptr, nullptr, nullptr);
}

xrchandle<ND_DependencySet_L03> dependencies(int n)
{
    xrchandle<ND_DependencySet_L03> seq(new ND_DependencySet_L03(n));
    for (const std::string &name : names(n))
        seq->append(dependency(name, "x"));
    return seq;
}

template <class Seq> void referenceSort(benchmark::State &state, Seq *seq)
{
    typedef typename std::remove_reference<decltype(*seq->elementAt(0).get())>::type Elem;
    for (auto _ : state) {
        std::vector<Elem *> handles((size_t)seq->length());
        for (int32_t i = 0; i < seq->length(); i++)
            handles[(size_t)i] = seq->elementAt(i).get();
        std::stable_sort(handles.begin(), handles.end(),
                         [](Elem *a, Elem *b) { return nd_order_compare_elements(a, b) < 0; });
        benchmark::DoNotOptimize(handles.data());
    }
}

/* Each key read once (as the copy does), then positions stable-sorted by
** the same order; the copy additionally builds its new sequence. */
template <class Seq> void keyedReferenceSort(benchmark::State &state, Seq *seq)
{
    typedef decltype(nd_order_key(seq->elementAt(0).get())) Key;
    for (auto _ : state) {
        const int32_t n = seq->length();
        std::vector<Key> keys;
        keys.reserve((size_t)n);
        std::vector<int32_t> order((size_t)n);
        for (int32_t i = 0; i < n; i++) {
            keys.push_back(nd_order_key(seq->elementAt(i).get()));
            order[(size_t)i] = i;
        }
        std::stable_sort(order.begin(), order.end(), [&keys](int32_t a, int32_t b) {
            return nd_order_compare(keys[(size_t)a].order, keys[(size_t)b].order) < 0;
        });
        benchmark::DoNotOptimize(order.data());
    }
}

template <class Seq> void sortedCopy(benchmark::State &state, Seq *seq)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(nd_sorted_copy(seq).get());
}

/* The part of the work no order can spare, for the growth rows: every key
** read once, as the keyed reference reads them, and with range(1) set
** every element's reference taken too, as the copy takes them. */
template <class Seq> void keyPass(benchmark::State &state, Seq *seq)
{
    typedef decltype(nd_order_key(seq->elementAt(0).get())) Key;
    const bool refs = state.range(1) != 0;
    for (auto _ : state) {
        const int32_t n = seq->length();
        std::vector<Key> keys;
        keys.reserve((size_t)n);
        std::vector<typename Seq::ndvalue> held;
        if (refs)
            held.reserve((size_t)n);
        for (int32_t i = 0; i < n; i++) {
            if (refs)
                held.push_back(seq->elementAt(i));
            keys.push_back(nd_order_key(seq->elementAt(i).get()));
        }
        benchmark::DoNotOptimize(keys.data());
    }
}

/* The copy with the release of its result left out of the time: the
** release reaches the elements in sorted order, not in memory order. */
template <class Seq> void sortedCopyKept(benchmark::State &state, Seq *seq)
{
    for (auto _ : state) {
        xrchandle<Seq> out = nd_sorted_copy(seq);
        benchmark::DoNotOptimize(out.get());
        state.PauseTiming();
        out = nullptr;
        state.ResumeTiming();
    }
}

void BM_NdOrder_ParamsStableSort_Reference(benchmark::State &state)
{
    load();
    referenceSort(state, params((int)state.range(0)).get());
}
BENCHMARK(BM_NdOrder_ParamsStableSort_Reference)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_NdOrder_ParamsKeyedSort_Reference(benchmark::State &state)
{
    load();
    keyedReferenceSort(state, params((int)state.range(0)).get());
}
BENCHMARK(BM_NdOrder_ParamsKeyedSort_Reference)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_NdOrder_ParamsSortedCopy(benchmark::State &state)
{
    load();
    sortedCopy(state, params((int)state.range(0)).get());
}
BENCHMARK(BM_NdOrder_ParamsSortedCopy)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_NdOrder_ParamsSortedCopyKept(benchmark::State &state)
{
    load();
    sortedCopyKept(state, params((int)state.range(0)).get());
}
BENCHMARK(BM_NdOrder_ParamsSortedCopyKept)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_NdOrder_ParamsKeyPass_Floor(benchmark::State &state)
{
    load();
    keyPass(state, params((int)state.range(0)).get());
}
BENCHMARK(BM_NdOrder_ParamsKeyPass_Floor)->ArgsProduct({{10000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_NdOrder_DependenciesStableSort_Reference(benchmark::State &state)
{
    load();
    referenceSort(state, dependencies((int)state.range(0)).get());
}
BENCHMARK(BM_NdOrder_DependenciesStableSort_Reference)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_NdOrder_DependenciesKeyedSort_Reference(benchmark::State &state)
{
    load();
    keyedReferenceSort(state, dependencies((int)state.range(0)).get());
}
BENCHMARK(BM_NdOrder_DependenciesKeyedSort_Reference)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_NdOrder_DependenciesSortedCopy(benchmark::State &state)
{
    load();
    sortedCopy(state, dependencies((int)state.range(0)).get());
}
BENCHMARK(BM_NdOrder_DependenciesSortedCopy)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

/* A PND of 10,000 sorted dependencies and a PDM ND holding the same
** dependencies, 100 of them on another descriptor. */
struct UpdateCase {
    xrchandle<ND_Model_L03> pnd, pdm;
    UpdateCase()
    {
        load();
        std::vector<std::string> all = names(10000);
        xrchandle<ND_DependencySet_L03> pndSet(new ND_DependencySet_L03()), pdmSet(new ND_DependencySet_L03());
        for (size_t i = 0; i < all.size(); i++) {
            pndSet->append(dependency(all[i], "x"));
            pdmSet->append(i % 100 == 0 ? dependency(all[i], "y") : dependency(all[i], "x"));
        }
        pnd = model(nd_sorted_copy(pndSet.get()));
        pdm = model(pdmSet);
    }
    static xrchandle<ND_Model_L03> model(xrchandle<ND_DependencySet_L03> set)
    {
        return new ND_Model_L03_i(nullptr, nullptr, new ND_ModelDependencies_L03_i(set), nullptr, nullptr, nullptr,
                                  nullptr, 1, nullptr);
    }
};

const UpdateCase &updateCase()
{
    static const UpdateCase c;
    return c;
}

void BM_NdOrder_PndUpdateSearches_Reference(benchmark::State &state)
{
    const UpdateCase &c = updateCase();
    ND_DependencySet_L03 *pnd = c.pnd->getDependencies()->getDependencies();
    ND_DependencySet_L03 *pdm = c.pdm->getDependencies()->getDependencies();
    for (auto _ : state) {
        int32_t found = 0, index = 0;
        for (int32_t i = 0; i < pdm->length(); i++)
            found += nd_sorted_search(pnd, pdm->elementAt(i).get(), &index);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NdOrder_PndUpdateSearches_Reference)->Unit(benchmark::kMillisecond);

void BM_NdOrder_PndUpdate(benchmark::State &state)
{
    const UpdateCase &c = updateCase();
    for (auto _ : state) {
        xrchandle<ND_Model_L03> out;
        benchmark::DoNotOptimize(nd_merge_pdm_nd_into_pnd(c.pnd, c.pdm, &out));
    }
}
BENCHMARK(BM_NdOrder_PndUpdate)->Unit(benchmark::kMillisecond);

} // namespace
