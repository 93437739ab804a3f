// Content hints and ND propagation.
//  - Setting and reading content hints (model, category and one property
//    text) on 100,000 records, against a std::unordered_map from the
//    record's address to a vector of the same three names.
//  - pfa_nd_propagate through a hook table of test callbacks, against
//    calling the same callbacks directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "fileaccess/pfahints.h"
#include "fileaccess/pfandhooks.h"

namespace bench_pfahints {

// Two pairs of benchmarks, each timing a library path against a plain C++ counterpart. The hint
// pair allocates its own records and fills in the hints before the timed loop, so the loop
// measures replacing and reading values that are already there. The propagation pair shares the
// global arrays buffers and objects, which fill() resets in each iteration because the release
// callbacks null the slots they are given. The library side installs its callbacks and a registry
// before the loop and takes both out again afterwards.
enum { RECORDS = 100000, OBJECTS = 8 };

void loadOnce()
{
    // The initialiser of a function-local static runs on the first call only, so each benchmark
    // can call this before it touches the library and the sequence still runs once.
    static bool loaded = [] {
        qmoRunLoadSequence();
        return true;
    }();
    (void)loaded;
}

struct Records {
    std::vector<pfa_file *> all;
    Records()
    {
        all.resize(RECORDS);
        // Taken by reference because the allocator gets the address of the vector's own slot and
        // stores the new record there.
        for (pfa_file *&r : all)
            pfa_alloc_vyr_file(&r);
    }
    ~Records()
    {
        for (pfa_file *&r : all)
            pfa_free_vyr_file(&r);
    }
};

const char16_t kModel[] = u"bolt_m8x40.prt";
const char16_t kCategory[] = u"fasteners";
char kProp[] = "supplier";

void BM_Hints_SetAndGet(benchmark::State &state)
{
    loadOnce();
    Records records;
    pfa_content_prop prop[] = {{1, kProp}};
    /* Both sides measure a steady state: the hints exist already. */
    for (pfa_file *r : records.all)
        pfa_set_content_hints(r, kModel, 1, 0, kCategory, 1, prop);
    for (auto _ : state) {
        for (pfa_file *r : records.all)
            pfa_set_content_hints(r, kModel, 1, 0, kCategory, 1, prop);
        for (pfa_file *r : records.all) {
            const wchar16 *model, *category;
            const pfa_content_prop *props;
            int dep, flags, count;
            pfa_get_content_hints(r, &model, &dep, &flags, &category, &count, &props);
            benchmark::DoNotOptimize(model);
            benchmark::DoNotOptimize(props);
        }
    }
    // One item is one record both set and read, so an iteration counts 100,000 items, not 200,000.
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_Hints_SetAndGet)->Unit(benchmark::kMillisecond);

struct Names {
    std::u16string model, category;
    std::string prop;
};

void BM_Hints_UnorderedMap(benchmark::State &state)
{
    loadOnce();
    Records records;
    std::unordered_map<pfa_file *, std::vector<Names>> map;
    // With each key inserted here, the timed assignments replace the value under an existing key
    // and the finds always hit, so the iterator needs no check against end().
    for (pfa_file *r : records.all)
        map[r] = {Names{kModel, kCategory, kProp}};
    for (auto _ : state) {
        for (pfa_file *r : records.all)
            map[r] = {Names{kModel, kCategory, kProp}};
        for (pfa_file *r : records.all) {
            auto it = map.find(r);
            benchmark::DoNotOptimize(it->second.front().model.data());
            benchmark::DoNotOptimize(it->second.front().prop.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_Hints_UnorderedMap)->Unit(benchmark::kMillisecond);

/* ---- propagation ---- */

void *buffers[OBJECTS];
int makeBuffers(void *, int count, void **, int, void ***out)
{
    *out = buffers;
    return count;
}
// Returns 1 for a non-null buffer. fill() numbers the buffers from 1, not 0, so that all eight
// pass this test.
int propagate(void *buffer, const char *) { return buffer != nullptr; }
void releaseBuffer(void **buffer) { *buffer = nullptr; }
void releaseObject(void **object) { *object = nullptr; }

void *objects[OBJECTS];
// Buffers become 1 to 8 and objects 100 to 107. The callbacks only compare or clear these pointers
// and never dereference them, so plain numbers will do.
void fill()
{
    for (int i = 0; i < OBJECTS; i++) {
        buffers[i] = (void *)(intptr_t)(i + 1);
        objects[i] = (void *)(intptr_t)(i + 100);
    }
}

void BM_Nd_PropagateThroughHooks(benchmark::State &state)
{
    loadOnce();
    pfa_nd_set_hooks(nullptr, nullptr, nullptr, nullptr, makeBuffers, nullptr, propagate, releaseBuffer, releaseObject,
                     nullptr, nullptr, nullptr, nullptr, nullptr);
    // The earlier registry is kept so that it can be put back after the loop; the hooks are set
    // back to null in the same place.
    void *previous = vyre_set_ndreg((void *)1);
    for (auto _ : state) {
        fill();
        benchmark::DoNotOptimize(pfa_nd_propagate(OBJECTS, objects, 2, "bolt.prt", 0x4, nullptr));
    }
    vyre_set_ndreg(previous);
    pfa_nd_set_hooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
}
BENCHMARK(BM_Nd_PropagateThroughHooks);

void BM_Nd_PropagateDirect(benchmark::State &state)
{
    loadOnce();
    /* Reached through pointers, as the hook table is. */
    pfa_nd_buffers_hook make = makeBuffers;
    pfa_nd_buffer_propagate_hook each = propagate;
    pfa_nd_release_buffer_hook release = releaseBuffer;
    // Makes the compiler treat the pointer as unknown, so the calls in the loop stay indirect
    // instead of being inlined.
    benchmark::DoNotOptimize(make);
    benchmark::DoNotOptimize(each);
    benchmark::DoNotOptimize(release);
    for (auto _ : state) {
        fill();
        void **made = nullptr;
        int n = make((void *)1, OBJECTS, objects, 0x4, &made);
        // The releases below null the slots of this copy, not those of the shared array.
        std::vector<void *> copy(made, made + n);
        int ok = 0;
        for (void *&b : copy) {
            // Adds 1 for each accepted buffer, so ok ends at 8.
            ok += each(b, "bolt.prt") != 0;
            release(&b);
        }
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_Nd_PropagateDirect);

} // namespace bench_pfahints
