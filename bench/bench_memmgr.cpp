// The memory managers against the runtime heap doing the same work: both
// hand out zero-filled blocks (getmem / calloc). Each iteration allocates a
// batch of blocks, touches them and releases them all.
//
// The one-thread runs come first and leave threads inactive (getmem serves
// from the shared manager without locks). The four-thread runs switch
// threads on, as the thread library does: getmem then serves from the
// shared manager under its lock, and memmgr_for_current_thread gives each
// thread its own lock-free manager.
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"

namespace {

const int batch = 32;
const int64_t small = 48, medium = 2000;

template <class Alloc, class Release> void run(benchmark::State &state, Alloc alloc, Release release)
{
    size_t size = (size_t)state.range(0);
    void *blocks[batch];
    for (auto _ : state) {
        for (void *&p : blocks) {
            p = alloc(size);
            *(volatile char *)p = 1;
        }
        for (void *p : blocks)
            release(p);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void threadsOn(benchmark::State &state) { memmgr_set_active_threads(state.threads()); }

void BM_Getmem(benchmark::State &state)
{
    init_memory();
    run(state, getmem, rlsmem);
}
BENCHMARK(BM_Getmem)->Arg(small)->Arg(medium);

void BM_Calloc(benchmark::State &state)
{
    run(
        state, [](size_t n) { return calloc(1, n); }, free);
}
BENCHMARK(BM_Calloc)->Arg(small)->Arg(medium);

/* Small requests served by a clump of the manager. */
void BM_GetmemClump(benchmark::State &state)
{
    static memmgr_rec *m = [] {
        init_memory();
        memmgr_rec *mgr = alloc_memmgr(4, 0);
        memmgr_register_clump(mgr, small);
        return mgr;
    }();
    run(
        state, [](size_t n) { return memmgr_getmem(m, n); }, rlsmem);
}
BENCHMARK(BM_GetmemClump)->Arg(small);

void BM_GetmemShared_MT(benchmark::State &state)
{
    threadsOn(state);
    run(state, getmem, rlsmem);
}
BENCHMARK(BM_GetmemShared_MT)->Arg(small)->Arg(medium)->Threads(4)->UseRealTime();

void BM_GetmemPerThread_MT(benchmark::State &state)
{
    threadsOn(state);
    memmgr_rec *mine = memmgr_for_current_thread();
    run(
        state, [mine](size_t n) { return memmgr_getmem(mine, n); }, rlsmem);
    rls_memmgr_for_cur_thread(); /* as at thread exit: the next thread reuses it */
}
BENCHMARK(BM_GetmemPerThread_MT)->Arg(small)->Arg(medium)->Threads(4)->UseRealTime();

void BM_Calloc_MT(benchmark::State &state)
{
    run(
        state, [](size_t n) { return calloc(1, n); }, free);
}
BENCHMARK(BM_Calloc_MT)->Arg(small)->Arg(medium)->Threads(4)->UseRealTime();

} // namespace
