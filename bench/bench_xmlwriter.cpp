// Writing SOAP-encoded XML: a synthetic graph of 100,000 structs with ten
// fields each (three ints, three reals, three strings that need escaping
// and a three-item int sequence) in a sequence of any, serialized into a
// memory stream through a pooled serializer, against libxml2's
// xmlTextWriter writing the same document (same bytes, line breaks and
// character references; compared before timing) from the same objects into
// a memory buffer. The share benchmarks time the parts
// of one write alone, each over the work one document does: reference
// count pairs, registry lookups, formatReal and the text writer's escaping.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <libxml/xmlwriter.h>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "bench/xmlbench_graph.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapbind.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapload.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapnsmap.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "nd/binding/ndbind.h"
#include "platform/platcodeset.h"

namespace {

using namespace xmlbench;

void report(benchmark::State &state, int64_t bytes)
{
    state.SetBytesProcessed(bytes * (int64_t)state.iterations());
    /* Inverted rate of elements per nanosecond: nanoseconds per element. */
    state.counters["ns_per_element"] = benchmark::Counter(
        (double)kElements / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_XmlWrite_Vyrend(benchmark::State &state)
{
    xanysequence *g = graph();
    xany value(g);
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes = serializeToMemory(value);
        benchmark::DoNotOptimize(bytes);
    }
    report(state, bytes);
}
BENCHMARK(BM_XmlWrite_Vyrend)->Unit(benchmark::kMillisecond);

/* An element of text. libxml2 escapes markup and leaves tabs and line
** feeds as they are; the serializer writes them, and carriage returns, as
** character references, so those go in raw between libxml2's runs. */
void peerText(xmlTextWriterPtr w, const char *name, const char *text)
{
    size_t blank = std::strcspn(text, "\t\n\r");
    if (!text[blank]) {
        xmlTextWriterWriteElement(w, BAD_CAST name, BAD_CAST text);
        return;
    }
    xmlTextWriterStartElement(w, BAD_CAST name);
    char run[128];
    for (;;) {
        if (blank >= sizeof run)
            xmlTextWriterWriteString(w, BAD_CAST std::string(text, blank).c_str());
        else if (blank) {
            std::memcpy(run, text, blank);
            run[blank] = '\0';
            xmlTextWriterWriteString(w, BAD_CAST run);
        }
        if (!text[blank])
            break;
        xmlTextWriterWriteRaw(w, BAD_CAST(text[blank] == '\t' ? "&#x9;" : text[blank] == '\n' ? "&#xA;" : "&#xD;"));
        text += blank + 1;
        blank = std::strcspn(text, "\t\n\r");
    }
    xmlTextWriterEndElement(w);
}

/* The graph's document in a buffer of libxml2's, to be freed by the caller. */
xmlBufferPtr writePeer(xanysequence *g)
{
    char text[64];
    xmlBufferPtr buf = xmlBufferCreateSize(1 << 20);
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
    /* One element a line, as the serializer writes them. */
    xmlTextWriterSetIndent(w, 1);
    xmlTextWriterSetIndentString(w, BAD_CAST "");
    xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr);
    xmlTextWriterStartElement(w, BAD_CAST "SOAP-ENV:Envelope");
    xmlTextWriterWriteAttribute(w, BAD_CAST "xmlns:SOAP-ENV", BAD_CAST jixXMLSoapEnvUri());
    xmlTextWriterWriteAttribute(w, BAD_CAST "xmlns:SOAP-ENC", BAD_CAST jixXMLSoapEncUri());
    xmlTextWriterWriteAttribute(w, BAD_CAST "xmlns:xsd", BAD_CAST jixXMLSchemaUri());
    xmlTextWriterWriteAttribute(w, BAD_CAST "xmlns:xsi", BAD_CAST jixXMLSchemaInstanceUri());
    xmlTextWriterWriteAttribute(w, BAD_CAST "xmlns:jix", BAD_CAST JIX_S11N_NAMESPACE_URI);
    xmlTextWriterWriteAttribute(w, BAD_CAST "xmlns:" ND_S11N_PREFIX, BAD_CAST ND_S11N_URI);
    xmlTextWriterStartElement(w, BAD_CAST "SOAP-ENV:Body");
    xmlTextWriterStartElement(w, BAD_CAST "anyseq");
    xmlTextWriterWriteAttribute(w, BAD_CAST "xsi:type", BAD_CAST "anyseq");
    std::snprintf(text, sizeof text, "xsd:anyType[%d]", g->length());
    xmlTextWriterWriteAttribute(w, BAD_CAST "SOAP-ENC:arrayType", BAD_CAST text);
    for (int32_t i = 0; i < g->length(); i++) {
        Record *r = static_cast<Record *>(g->get(i).toObject());
        xmlTextWriterStartElement(w, BAD_CAST "item");
        xmlTextWriterWriteAttribute(w, BAD_CAST "xsi:type", BAD_CAST "bench-Record");
        for (int f = 0; f < 3; f++) {
            std::snprintf(text, sizeof text, "%d", (int)r->values[f].toInt());
            peerText(w, kNames[f], text);
        }
        for (int f = 3; f < 6; f++) {
            std::snprintf(text, sizeof text, "%.17g", r->values[f].toReal());
            peerText(w, kNames[f], text);
        }
        for (int f = 6; f < 9; f++)
            peerText(w, kNames[f], xstrview(r->values[f].heldString()));
        xintsequence *ids = xintsequence::narrow(r->values[9].toObject());
        xmlTextWriterStartElement(w, BAD_CAST kNames[9]);
        std::snprintf(text, sizeof text, "xsd:int[%d]", ids->length());
        xmlTextWriterWriteAttribute(w, BAD_CAST "SOAP-ENC:arrayType", BAD_CAST text);
        for (int32_t k = 0; k < ids->length(); k++) {
            std::snprintf(text, sizeof text, "%d", (int)ids->get(k));
            peerText(w, "item", text);
        }
        xmlTextWriterEndElement(w);
        xmlTextWriterEndElement(w);
    }
    xmlTextWriterEndDocument(w);
    xmlFreeTextWriter(w);
    return buf;
}

std::string peerDocument(xanysequence *g)
{
    xmlBufferPtr buf = writePeer(g);
    std::string doc((const char *)xmlBufferContent(buf), (size_t)xmlBufferLength(buf));
    xmlBufferFree(buf);
    return doc;
}

void BM_XmlWrite_Libxml2(benchmark::State &state)
{
    xanysequence *g = graph();
    /* The peer must write the very document the serializer writes. */
    std::string ours = serializedDocument(xany(g)), peer = peerDocument(g);
    if (ours != peer) {
        size_t at = std::mismatch(ours.begin(), ours.end(), peer.begin(), peer.end()).first - ours.begin();
        std::string why = "documents differ from byte " + std::to_string(at) + " (" + std::to_string(ours.size()) +
                          " vs " + std::to_string(peer.size()) + " bytes)";
        state.SkipWithError(why.c_str());
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        xmlBufferPtr buf = writePeer(g);
        bytes = (int64_t)xmlBufferLength(buf);
        xmlBufferFree(buf);
        benchmark::DoNotOptimize(bytes);
    }
    report(state, bytes);
}
BENCHMARK(BM_XmlWrite_Libxml2)->Unit(benchmark::kMillisecond);

/* ---- The shares of one write ---- */

void BM_XmlWriteShare_CountPairs(benchmark::State &state)
{
    /* One attach and release per object value read: each struct, its
    ** sequence field and the iterators' holds of both. */
    xanysequence *g = graph();
    for (auto _ : state)
        for (int32_t i = 0; i < g->length(); i++) {
            xobject *o = g->get(i).toObject();
            for (int k = 0; k < 4; k++) {
                xrcattach(o);
                xrcrelease(o);
            }
        }
}
BENCHMARK(BM_XmlWriteShare_CountPairs)->Unit(benchmark::kMillisecond);

void BM_XmlWriteShare_RegistryLookups(benchmark::State &state)
{
    /* Every value written resolves its descriptor by its type's name. */
    setUp();
    const char *names[4] = {"bench::Record", "int", "real", "string"};
    Record::type();
    for (auto _ : state)
        for (int64_t i = 0; i < kElements; i++)
            benchmark::DoNotOptimize(jixS11nGetDescriptorByName(names[i & 3]));
}
BENCHMARK(BM_XmlWriteShare_RegistryLookups)->Unit(benchmark::kMillisecond);

void BM_XmlWriteShare_FormatReal(benchmark::State &state)
{
    xanysequence *g = graph();
    char text[JIX_SIMPLE_TEXT_MAX];
    for (auto _ : state)
        for (int32_t i = 0; i < g->length(); i++) {
            Record *r = static_cast<Record *>(g->get(i).toObject());
            for (int f = 3; f < 6; f++) {
                formatReal(r->values[f].toReal(), text);
                benchmark::DoNotOptimize(text);
            }
        }
}
BENCHMARK(BM_XmlWriteShare_FormatReal)->Unit(benchmark::kMillisecond);

class NullSink : public jixXMLByteSink {
public:
    size_t putn(const char *, size_t n) override { return n; }
};

void BM_XmlWriteShare_Escaping(benchmark::State &state)
{
    xanysequence *g = graph();
    NullSink sink;
    jixXMLTextWriter w;
    for (auto _ : state) {
        w.init(&sink, nullptr, JIX_XML_INDENT_NEWLINES);
        w.startElement("x");
        for (int32_t i = 0; i < g->length(); i++) {
            Record *r = static_cast<Record *>(g->get(i).toObject());
            for (int f = 6; f < 9; f++)
                w.text(r->values[f].heldString());
        }
        w.endElement("x");
    }
}
BENCHMARK(BM_XmlWriteShare_Escaping)->Unit(benchmark::kMillisecond);

} // namespace
