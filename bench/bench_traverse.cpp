// Walking values through their descriptors: printing the XML benchmarks'
// graph (100,000 structs of ten fields in a sequence of any) into memory with
// xprint, and deep-comparing two equal copies of it with xcompare, each
// against serializing the same graph into a memory stream through a pooled
// serializer. And the plain-function interface: xintseqget over 1,000,000
// indexes against xintsequence::get.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "bench/xmlbench_graph.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixstd/services/jixtraverse.h"
#include "jix/jixstd/services/xflatcont.h"

namespace {

using namespace xmlbench;

constexpr int kIndexes = 1000000;

void BM_Traverse_Serialize_Reference(benchmark::State &state)
{
    xany value(graph());
    for (auto _ : state)
        benchmark::DoNotOptimize(serializeToMemory(value));
}
BENCHMARK(BM_Traverse_Serialize_Reference)->Unit(benchmark::kMillisecond);

void BM_Traverse_Print_Xprint(benchmark::State &state)
{
    xany value(graph());
    for (auto _ : state) {
        /* The same room to start with as the serializer's memory stream. */
        std::string room;
        room.reserve(1 << 20);
        std::ostringstream out(std::move(room));
        xprint(value, out, 2);
        benchmark::DoNotOptimize(out.tellp());
    }
}
BENCHMARK(BM_Traverse_Print_Xprint)->Unit(benchmark::kMillisecond);

void BM_Traverse_Compare_Xcompare(benchmark::State &state)
{
    xany a(graph());
    static xrchandle<xanysequence> copy(buildGraph());
    xany b(copy.get());
    for (auto _ : state) {
        bool same = xcompare(a, b);
        if (!same)
            state.SkipWithError("the copies differ");
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_Traverse_Compare_Xcompare)->Unit(benchmark::kMillisecond);

xintsequence *indexes()
{
    static xrchandle<xintsequence> s = [] {
        setUp();
        xintsequence *seq = xintsequence_new(kIndexes);
        for (int i = 0; i < kIndexes; i++)
            seq->append(i * 7);
        return xrchandle<xintsequence>(seq);
    }();
    return s.get();
}

void BM_FlatGet_Xintseqget(benchmark::State &state)
{
    xintsequence *seq = indexes();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kIndexes; i++)
            sum += xintseqget(seq, i);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FlatGet_Xintseqget)->Unit(benchmark::kMillisecond);

/* A plain function is a call per element for its caller: the reference pays
** the same call, then the sealed class's bounds-checked get, where a loop of
** inline gets would hoist the checks and read the array for the rest. */
__attribute__((noinline)) int32_t getThroughCall(xintsequence *seq, int32_t i) { return seq->get(i); }

void BM_FlatGet_Reference_XintsequenceGet(benchmark::State &state)
{
    xintsequence *seq = indexes();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kIndexes; i++)
            sum += getThroughCall(seq, i);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FlatGet_Reference_XintsequenceGet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
