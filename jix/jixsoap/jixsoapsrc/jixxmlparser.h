/*
** The XML input of the reader: the SAX handler that checks the SOAP frame
** and forwards the events inside the Body to the deserialization factory,
** the adapters that let the parser read a toolkit stream, and the reader
** object that owns one parser set up for documents from outside (no
** validation, no DTD, no external entity, a small entity expansion limit).
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include "jix/jixsoap/jixsoapsrc/jixsoapconfig.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapnsmap.h"
#include "platform/vyrexport.h"

XERCES_CPP_NAMESPACE_BEGIN
class SAX2XMLReader;
XERCES_CPP_NAMESPACE_END

class qmoIStream;
class IMPStream;
class xany;
class jixXMLDeserializationFactory;
class jixXMLSoapCallRecord;
class jixXMLSoapResponseRecord;
class jixXMLTextTranscoder;
class jixMessageService;

/* Elements nested deeper than this end the read, far above any real
** document, so that neither reading nor releasing the tree runs a thread
** out of stack. */
constexpr int32_t JIX_XML_MAX_DEPTH = 1000;

/* The parser's text in the narrow form the setters take: UTF-8 up to the
** first NUL unit, with the writer's escapes of control characters (U+E001 to
** U+E01F) undone and a surrogate outside a pair as U+FFFD. out holds three
** bytes a unit; gives the bytes written. */
size_t jixXMLTextToUtf8(const XMLCh *chars, size_t length, char *out);

class VYR_EXPORT jixXMLHandler : public XERCES_CPP_NAMESPACE_QUALIFIER DefaultHandler {
public:
    jixXMLHandler(jixXMLTextTranscoder *converter, jixMessageService *service);
    ~jixXMLHandler() override;
    void reset();
    void prepareForObject(jixXMLDeserializationFactory *factory);
    void prepareForCall(jixXMLDeserializationFactory *factory, jixXMLSoapCallRecord *call);
    void prepareForResponse(jixXMLDeserializationFactory *factory, jixXMLSoapResponseRecord *response);
    void setOptions(jixXMLTextTranscoder *converter, jixMessageService *service);
    int32_t getState() const { return m_state; }

    void setDocumentLocator(const XERCES_CPP_NAMESPACE_QUALIFIER Locator *locator) override;
    void startDocument() override;
    void endDocument() override;
    void startPrefixMapping(const XMLCh *prefix, const XMLCh *uri) override;
    void startElement(const XMLCh *uri, const XMLCh *localname, const XMLCh *qname,
                      const XERCES_CPP_NAMESPACE_QUALIFIER Attributes &attrs) override;
    void endElement(const XMLCh *uri, const XMLCh *localname, const XMLCh *qname) override;
    void characters(const XMLCh *chars, const XMLSize_t length) override;
    void warning(const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException &e) override;
    void error(const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException &e) override;
    void fatalError(const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException &e) override;
    /* A DOCTYPE ends the read before its internal subset is read. */
    void startDTD(const XMLCh *name, const XMLCh *publicId, const XMLCh *systemId) override;
    /* Every external entity is refused. */
    XERCES_CPP_NAMESPACE_QUALIFIER InputSource *resolveEntity(const XMLCh *publicId, const XMLCh *systemId) override;

private:
    [[noreturn]] void raise(const char *id, const xstring &a1 = xstring(), const xstring &a2 = xstring());
    /* The text of an element that takes it; kept out of line so that
    ** characters() stays a test and a jump. */
    [[gnu::noinline]] void text(const XMLCh *chars, XMLSize_t length);
    /* The text a converter takes, or that addText has to judge: kept out
    ** of text(), whose usual case then sets up a small frame. */
    [[gnu::noinline]] void otherText(const XMLCh *chars, XMLSize_t length);

    jixXMLDeserializationFactory *m_factory = nullptr;
    jixXMLTextTranscoder *m_converter;
    jixMessageService *m_service;
    const XERCES_CPP_NAMESPACE_QUALIFIER Locator *m_locator = nullptr;
    int32_t m_state = 0;
    int32_t m_mode = 0;
    jixXMLSoapCallRecord *m_call = nullptr;
    jixXMLSoapResponseRecord *m_response = nullptr;
    int32_t m_skipDepth = -1;
    bool m_textFlag = false;
    int32_t m_depth = 0;
    jixXMLNsBasicRecord m_record;
    bool m_envBound = false;
    std::string m_narrow;
};

class VYR_EXPORT jixXMLBinInputStream : public XERCES_CPP_NAMESPACE_QUALIFIER BinInputStream {
public:
    explicit jixXMLBinInputStream(qmoIStream &in) : m_in(in) {}
    /* The bytes delivered so far. */
    XMLFilePos curPos() const override { return m_delivered; }
    /* The first read skips leading white space, then fills the buffer. */
    XMLSize_t readBytes(XMLByte *toFill, const XMLSize_t maxToRead) override;
    const XMLCh *getContentType() const override { return nullptr; }

private:
    qmoIStream &m_in;
    bool m_first = true;
    XMLFilePos m_delivered = 0;
};

class VYR_EXPORT jixXMLInputSource : public XERCES_CPP_NAMESPACE_QUALIFIER InputSource {
public:
    explicit jixXMLInputSource(qmoIStream &in) : m_in(in) {}
    XERCES_CPP_NAMESPACE_QUALIFIER BinInputStream *makeStream() const override;

private:
    qmoIStream &m_in;
};

/* Sets up a parser for documents from outside, as every read here does: no
** validation, no schema processing or loading, no external DTD, no default
** entity resolution, the security manager's entity expansion limit, and
** handler as the content, error, entity and lexical handler. security must
** outlive the parser. */
VYR_EXPORT void jixXMLSetUpParser(XERCES_CPP_NAMESPACE_QUALIFIER SAX2XMLReader *parser,
                                  XERCES_CPP_NAMESPACE_QUALIFIER SecurityManager &security,
                                  XERCES_CPP_NAMESPACE_QUALIFIER DefaultHandler *handler);

/* One parser and its handler, made on the first read and kept. */
class VYR_EXPORT jixXMLReader {
public:
    explicit jixXMLReader(const jixXMLSoapConfig &options);
    ~jixXMLReader();
    void setOptions(const jixXMLSoapConfig &options);
    /* Parses one document into the factory; failures leave as thrown. With
    ** a call (or a response) the top element is read into it. */
    void parse(qmoIStream &in, jixXMLDeserializationFactory &factory, jixXMLSoapCallRecord *call = nullptr,
               jixXMLSoapResponseRecord *response = nullptr);
    /* After the root part of a multipart message was parsed: each further
    ** part to the factory's readAttachment, while the factory's context
    ** holds the read's result (when it is an object or null). Raises
    ** JIXXML_MISSING_PART_ID for a part without a content id; a part
    ** without headers ends the message. */
    void readAttachments(IMPStream &parts, jixXMLDeserializationFactory &factory, const xany &result);
    void reset();

private:
    void setUp();

    jixXMLSoapConfig m_options;
    XERCES_CPP_NAMESPACE_QUALIFIER SAX2XMLReader *m_parser = nullptr;
    jixXMLHandler *m_handler = nullptr;
    XERCES_CPP_NAMESPACE_QUALIFIER SecurityManager m_security;
    jixXMLReader(const jixXMLReader &) = delete;
    jixXMLReader &operator=(const jixXMLReader &) = delete;
};
