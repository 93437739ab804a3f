/*
** The ND object store against the pooled serializer it wraps: writing a J03
** model of 10,000 dependencies as one document onto a memory stream, and
** reading it back, each beside the serializer's own serialize and
** deserialize of the same object on the same kind of stream with the same
** settings. And the set-up the first extraction or merge of a process pays,
** registration with the ND environment, reported as a counter; the loop
** times the environment's later calls.
*/
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "bench/benchheader.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "nd/engine/ndenv.h"
#include "nd/engine/ndregistry.h"
#include "nd/engine/ndstore.h"
#include "nd/engine/vyredriver.h"
#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmodel_j03.h"

namespace {

xrchandle<ND_Model_J03> model(int n)
{
    xrchandle<ND_DependencySet_J03> deps(new ND_DependencySet_J03(n));
    char name[32];
    for (int i = 0; i < n; i++) {
        std::snprintf(name, sizeof name, "part_%05d", i);
        deps->append(new ND_Dependency_J03_i(
            new ND_ModelDescriptor_J03_i(xstring(name), xstring(), xstring("prt"), xstring(), i % 7), xstring(name),
            xstring(), i % 3 ? 4 : 0x20, xstring(), 0, 1, nullptr, nullptr, nullptr));
    }
    xrchandle<ND_ModelDescriptor_J03> d(new ND_ModelDescriptor_J03_i("top", xstring(), "asm", xstring(), 3));
    return new ND_Model_J03_i(d, nullptr, new ND_ModelDependencies_J03_i(deps), nullptr, nullptr, 1);
}

ND_Model_J03 *bigModel()
{
    static xrchandle<ND_Model_J03> m = model(10000);
    return m.get();
}

std::string written()
{
    qmoMemStream out;
    out.Open();
    ndstore().write(out, xobjectof(bigModel()));
    out.Flush();
    qmoString text = out.GetText();
    return std::string(text.c_str(), (size_t)out.GetSize());
}

void StoreWrite(benchmark::State &state)
{
    benchheader::setup();
    ndstore store;
    xobject *o = xobjectof(bigModel());
    for (auto _ : state) {
        qmoMemStream out;
        out.Open();
        benchmark::DoNotOptimize(store.write(out, o));
    }
}

void SerializerWrite(benchmark::State &state)
{
    benchheader::setup();
    xobject *o = xobjectof(bigModel());
    for (auto _ : state) {
        qmoMemStream out;
        out.Open();
        jixXMLSerializer *s = jixXMLSerializer::acquire();
        s->serialize(out, xany(o), nullptr);
        s->release();
    }
}

void StoreRead(benchmark::State &state)
{
    benchheader::setup();
    const std::string doc = written();
    ndstore store;
    for (auto _ : state) {
        qmoMemStream in(new std::stringbuf(doc), nullptr);
        xrchandle<xobject> back = store.read(in);
        benchmark::DoNotOptimize(back.get());
    }
}

void SerializerRead(benchmark::State &state)
{
    benchheader::setup();
    const std::string doc = written();
    for (auto _ : state) {
        qmoMemStream in(new std::stringbuf(doc), nullptr);
        jixXMLSerializer *s = jixXMLSerializer::acquire();
        xany value = s->deserialize(in, nullptr);
        s->release();
        benchmark::DoNotOptimize(value.kind());
    }
}

void EnvSetUp(benchmark::State &state)
{
    benchheader::setup();
    // The first driver call's set-up: registration, which binds the host
    // functions, fills the main registry and sets up the environment.
    static double firstMs = -1;
    if (firstMs < 0) {
        const auto start = std::chrono::steady_clock::now();
        if (!nd_registered)
            vyre_nd_registry_init();
        firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    for (auto _ : state)
        vyre_nd_env_init();
    state.counters["first_call_ms"] = firstMs;
}

} // namespace

BENCHMARK(StoreWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(SerializerWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreRead)->Unit(benchmark::kMillisecond);
BENCHMARK(SerializerRead)->Unit(benchmark::kMillisecond);
BENCHMARK(EnvSetUp)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
