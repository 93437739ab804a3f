// Reading SOAP-encoded XML: the writer benchmark's document (100,000
// structs of ten fields each, three of them ints, three reals, three
// strings that need escaping and a three-item int sequence, in a sequence
// of any) read in place from memory into objects through a pooled
// serializer, against the floor: the same bytes parsed in place by the XML
// parser alone, set up as the reader's, with an empty SAX handler. The
// records' heap and the graph's release stay out of the time (see
// xmlbench_graph.h and xmlbench_floor.h). The share benchmarks time parts of one read alone,
// each over the work one document does: reference count pairs, type name
// resolution and field lookup.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "bench/xmlbench_floor.h"
#include "bench/xmlbench_graph.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapload.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "platform/platcodeset.h"

namespace {

using namespace xmlbench;

/* The document, written once by the serializer. */
const std::string &document()
{
    static std::string doc = serializedDocument(xany(graph()));
    return doc;
}

void report(benchmark::State &state)
{
    state.SetBytesProcessed((int64_t)document().size() * (int64_t)state.iterations());
    state.counters["elements_per_s"] =
        benchmark::Counter((double)kElements, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_XmlRead_Vyrend(benchmark::State &state)
{
    const std::string &doc = document();
    /* Untimed: fills the records' stock and checks the graph read back
    ** writes the same document. */
    if (serializedDocument(readInPlace(doc)) != doc) {
        state.SkipWithError("the graph read back writes another document");
        return;
    }
    xmlbench::readEachIteration(state, doc);
    report(state);
}
BENCHMARK(BM_XmlRead_Vyrend)->Unit(benchmark::kMillisecond);

void BM_XmlRead_XercesEmptyHandler(benchmark::State &state)
{
    const std::string &doc = document();
    xmlbench::parseWithEmptyHandler(state, doc);
    report(state);
}
BENCHMARK(BM_XmlRead_XercesEmptyHandler)->Unit(benchmark::kMillisecond);

/* Shares: one reference pair per object made (structs and their sequences). */
void BM_XmlReadShare_CountLocking(benchmark::State &state)
{
    setUp();
    Record *r = new Record();
    xrcattach(r);
    for (auto _ : state)
        for (int i = 0; i < kStructs * 2; i++) {
            xrcattach(r);
            xrcrelease(r);
        }
    xrcrelease(r);
}
BENCHMARK(BM_XmlReadShare_CountLocking)->Unit(benchmark::kMillisecond);

/* One type name per struct and per sequence. */
void BM_XmlReadShare_TypeResolution(benchmark::State &state)
{
    setUp();
    for (auto _ : state)
        for (int i = 0; i < kStructs; i++) {
            benchmark::DoNotOptimize(jixS11nGetDescriptor(jixS11nResolveLibraryTypeName("bench-Record")));
            benchmark::DoNotOptimize(jixS11nGetDescriptor(jixS11nResolveLibraryTypeName("intseq")));
        }
}
BENCHMARK(BM_XmlReadShare_TypeResolution)->Unit(benchmark::kMillisecond);

/* One field per element of each struct. */
void BM_XmlReadShare_FieldLookup(benchmark::State &state)
{
    setUp();
    xrttistruct *t = Record::type();
    jixS11nRttiFieldTable *table = static_cast<jixS11nRttiStruct *>(jixS11nGetDescriptor(t))->getFieldTable();
    for (auto _ : state)
        for (int i = 0; i < kStructs; i++)
            for (const char *name : kNames)
                benchmark::DoNotOptimize(table->findByAttribute(t->find(name, true)));
}
BENCHMARK(BM_XmlReadShare_FieldLookup)->Unit(benchmark::kMillisecond);

} // namespace
