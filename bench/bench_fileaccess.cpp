// File-access records and method dispatch. pfa_alloc_vyr_file with
// pfa_free_vyr_file against malloc/free of the record's size; a typed
// dispatcher's call of an empty method against the same call through a plain
// function pointer.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "fileaccess/pfaloc.h"

namespace {

enum { BENCH_LOCATION = 12 };

__attribute__((noinline)) int emptyMethod(pfa_file *, int a) { return a; }

void BM_Record_AllocFree_Pfa(benchmark::State &state)
{
    for (auto _ : state) {
        pfa_file *f = nullptr;
        pfa_alloc_vyr_file(&f);
        benchmark::DoNotOptimize(f);
        pfa_free_vyr_file(&f);
    }
}

void BM_Record_AllocFree_Malloc(benchmark::State &state)
{
    for (auto _ : state) {
        void *f = malloc(sizeof(pfa_file));
        benchmark::DoNotOptimize(f);
        free(f);
    }
}

pfa_file *benchRecord()
{
    static pfa_file *f = [] {
        pfa_file *r = nullptr;
        pfa_alloc_vyr_file(&r);
        if (pfa_loc_register_setup(BENCH_LOCATION)) {
            pfa_loc_method_register(BENCH_LOCATION, PFAM_PfaChmod, PLM_CALL_FI, (pfaloc_method_fn)emptyMethod);
            pfa_loc_register_setup(0);
        }
        r->location = BENCH_LOCATION;
        return r;
    }();
    return f;
}

void BM_Dispatch_Typed(benchmark::State &state)
{
    pfa_file *f = benchRecord();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pfaloc_call_FI(f, PFAM_PfaChmod, i++));
}

void BM_Dispatch_FunctionPointer(benchmark::State &state)
{
    pfa_file *f = benchRecord();
    int (*volatile fn)(pfa_file *, int) = emptyMethod;
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(f, i++));
}

} // namespace

BENCHMARK(BM_Record_AllocFree_Pfa);
BENCHMARK(BM_Record_AllocFree_Malloc);
BENCHMARK(BM_Dispatch_Typed);
BENCHMARK(BM_Dispatch_FunctionPointer);
BENCHMARK_MAIN();
