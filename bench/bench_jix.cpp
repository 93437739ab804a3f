// The object model's hot paths: an xintdictionary filled with and then asked
// for 100,000 keys against std::unordered_map<std::string, int>; reference
// counting (xrcattach/xrcrelease pairs) against a std::shared_ptr copy and
// destruction; appending 1,000,000 handles to an xtcsequence against a
// std::vector<std::shared_ptr<T>>.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "basictk/rtlcore/qmortlcore.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"
#include "platform/platcodeset.h"

namespace {

// Measures three basic operations of the object model beside their standard counterparts:
// dictionary use, reference counting and growth of a handle sequence. The object-model benchmarks
// call setUp before they create an object, while the standard ones need no setup. Containers are
// created and destroyed inside the timed loop, so their growth and release count on both sides.
constexpr int kKeys = 100000;
constexpr int kHandles = 1000000;

void setUp()
{
    // The code set is selected first, then the core is set up, then the object model is loaded;
    // the static runs this sequence once per process.
    static bool done = [] {
        platCodeSetSelect("C.UTF-8");
        bool ok = qmoRtlCoreSetup() == E_OK;
        jix_objmodel_load();
        return ok;
    }();
    (void)done;
}

const std::vector<std::string> &keys()
{
    static const std::vector<std::string> k = [] {
        std::vector<std::string> v;
        char buf[32];
        for (int i = 0; i < kKeys; i++) {
            // The largest number is 99,999 * 7919 = 791,892,081, which fits an int and gives a
            // text of 21 characters, within the 32-byte buffer.
            std::snprintf(buf, sizeof buf, "param_%d_value", i * 7919);
            v.push_back(buf);
        }
        return v;
    }();
    return k;
}

void BM_IntDict_SetLookup_Xintdictionary(benchmark::State &state)
{
    setUp();
    const auto &k = keys();
    for (auto _ : state) {
        xrchandle<xintdictionary> d(new xintdictionary());
        for (int i = 0; i < kKeys; i++)
            d->set(k[i].c_str(), i);
        // The values 0 to 99,999 add up to 4,999,950,000, too much for 32 bits.
        int64_t sum = 0;
        int32_t v = 0;
        for (int i = 0; i < kKeys; i++)
            if (d->lookup(k[i].c_str(), &v))
                sum += v;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_IntDict_SetLookup_StdUnorderedMap(benchmark::State &state)
{
    const auto &k = keys();
    for (auto _ : state) {
        std::unordered_map<std::string, int> d;
        for (int i = 0; i < kKeys; i++)
            d[k[i]] = i;
        int64_t sum = 0;
        for (int i = 0; i < kKeys; i++) {
            auto it = d.find(k[i]);
            if (it != d.end())
                sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_RefCount_AttachRelease_Xobject(benchmark::State &state)
{
    setUp();
    // keep holds a reference throughout, so the release in the loop never drops the last one and
    // no destruction is timed.
    xrchandle<jixXArgs> keep(new jixXArgs());
    xobject *o = keep.get();
    for (auto _ : state) {
        xrcattach(o);
        xrcrelease(o);
    }
}

void BM_RefCount_CopyDestroy_SharedPtr(benchmark::State &state)
{
    auto keep = std::make_shared<int>(1);
    for (auto _ : state) {
        // The copy raises the count and its end of scope lowers it again, matching one attach and
        // release pair.
        std::shared_ptr<int> copy(keep);
        benchmark::DoNotOptimize(copy);
    }
}

void BM_Handles_Append_Xtcsequence(benchmark::State &state)
{
    setUp();
    xrchandle<jixXArgs> keep(new jixXArgs());
    for (auto _ : state) {
        xrchandle<xtcsequence<xrchandle<jixXArgs>>> seq(new xtcsequence<xrchandle<jixXArgs>>());
        xrchandle<jixXArgs> h(keep);
        // Appends the same handle each time, so the cost is that of counting and storing, not of
        // creating objects.
        for (int i = 0; i < kHandles; i++)
            seq->append(h);
        benchmark::DoNotOptimize(seq->length());
    }
}

void BM_Handles_Append_StdVector(benchmark::State &state)
{
    auto keep = std::make_shared<int>(1);
    for (auto _ : state) {
        std::vector<std::shared_ptr<int>> seq;
        // push_back copies the shared_ptr, so each step raises the count of the one shared int.
        for (int i = 0; i < kHandles; i++)
            seq.push_back(keep);
        benchmark::DoNotOptimize(seq.size());
    }
}

} // namespace

BENCHMARK(BM_IntDict_SetLookup_Xintdictionary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntDict_SetLookup_StdUnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefCount_AttachRelease_Xobject);
BENCHMARK(BM_RefCount_CopyDestroy_SharedPtr);
BENCHMARK(BM_Handles_Append_Xtcsequence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handles_Append_StdVector)->Unit(benchmark::kMillisecond);
