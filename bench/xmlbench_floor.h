// The floor of the XML reading benchmarks: the document parsed by Xerces
// SAX2 alone, with an empty handler, set up as the library's reader sets up
// its parser (jixXMLSetUpParser, the one set-up both use): validation off,
// schema processing off, schema loading off, external DTD loading off,
// default entity resolution off, a security manager with the reader's
// entity expansion limit, and the handler as content, error, entity and
// lexical handler. It reads the caller's buffer in place, as the reader
// does: neither side copies the document per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/baselib/streamsrc/gensbuf.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixsoap/jixsoapsrc/jixxmlparser.h"

namespace xmlbench {

/* Parses doc once per iteration of state; Xerces is set up by the caller. */
inline void parseWithEmptyHandler(benchmark::State &state, const std::string &doc)
{
    using namespace XERCES_CPP_NAMESPACE;
    SAX2XMLReader *parser = XMLReaderFactory::createXMLReader();
    SecurityManager security;
    DefaultHandler handler;
    jixXMLSetUpParser(parser, security, &handler);
    for (auto _ : state) {
        MemBufInputSource source((const XMLByte *)doc.data(), doc.size(), "doc", false);
        parser->parse(source);
    }
    delete parser;
}

/* The reader's side: doc read in place by a pooled serializer. */
inline xany readInPlace(const std::string &doc)
{
    char *begin = const_cast<char *>(doc.data());
    qmoMemStream in(new qmoViewBuf(begin, begin + doc.size()), nullptr);
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    xany value = s->deserialize(in, nullptr);
    s->release();
    return value;
}

/* Reads doc once per iteration of state. Releasing the graph is the graph's
** cost, not the read's (the floor builds none), so it stays out of the time. */
inline void readEachIteration(benchmark::State &state, const std::string &doc)
{
    for (auto _ : state) {
        xany value = readInPlace(doc);
        benchmark::DoNotOptimize(value.toObject());
        state.PauseTiming();
        value = xany();
        state.ResumeTiming();
    }
}

} // namespace xmlbench
