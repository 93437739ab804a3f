/*
** Imports into a model header one by one, as the engine makes them: member
** dependencies (each a record of its own with a new member id), dependencies
** of an instance that keeps none of its own (merged by name), and
** parameters (merged by name and member id). Each runs at 1,000 and 10,000
** imports: the time per import should stay flat, not grow with the count
** (10,000 imports within 15 times the time of 1,000).
*/
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/benchheader.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjparam.h"

namespace pobjimport_bench {

using benchheader::make_names;
using benchheader::setup;

void MemberDependencies(benchmark::State &state)
{
    setup();
    const int n = int(state.range(0));
    const auto names = make_names("MODEL_%03d", 200);
    for (auto _ : state) {
        P_object *p = nullptr;
        alloc_p_obj(&p);
        for (int i = 0; i < n; i++)
            benchmark::DoNotOptimize(p_obj_import_dependency(p, names[i % 200].c_str(), 2, nullptr, -1, 0x80000));
        state.PauseTiming();
        free_p_obj(p);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void InstanceDependencies(benchmark::State &state)
{
    setup();
    const int n = int(state.range(0));
    const auto names = make_names("MODEL_%05d", n);
    for (auto _ : state) {
        P_object *p = nullptr;
        alloc_p_obj(&p);
        p->state_bits = POBJ_STATE_NO_OWN_DEPS;
        for (int i = 0; i < n; i++)
            benchmark::DoNotOptimize(p_obj_import_dependency(p, names[i].c_str(), 2, nullptr, -1, 4));
        state.PauseTiming();
        free_p_obj(p);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void Parameters(benchmark::State &state)
{
    setup();
    const int n = int(state.range(0));
    const auto names = make_names("PARAM_%05d", n);
    for (auto _ : state) {
        P_object *p = nullptr;
        alloc_p_obj(&p);
        for (int i = 0; i < n; i++) {
            const int32_t value = i;
            benchmark::DoNotOptimize(p_obj_add_parameter(p, names[i].c_str(), i % 7 ? -1 : i, 52, &value));
        }
        state.PauseTiming();
        free_p_obj(p);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(MemberDependencies)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(InstanceDependencies)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Parameters)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace pobjimport_bench

BENCHMARK_MAIN();
