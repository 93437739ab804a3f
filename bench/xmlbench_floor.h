// The floor of the XML reading benchmarks: the document parsed by Xerces
// SAX2 alone, with an empty handler.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>

namespace xmlbench {

/* Parses doc once per iteration of state; Xerces is set up by the caller. */
inline void parseWithEmptyHandler(benchmark::State &state, const std::string &doc)
{
    using namespace XERCES_CPP_NAMESPACE;
    SAX2XMLReader *parser = XMLReaderFactory::createXMLReader();
    DefaultHandler handler;
    parser->setContentHandler(&handler);
    parser->setErrorHandler(&handler);
    for (auto _ : state) {
        MemBufInputSource source((const XMLByte *)doc.data(), doc.size(), "doc", false);
        parser->parse(source);
    }
    delete parser;
}

} // namespace xmlbench
