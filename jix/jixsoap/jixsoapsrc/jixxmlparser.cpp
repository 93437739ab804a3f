/*
 * Reads one SOAP document from a stream with the Xerces SAX2 parser and passes its elements and
 * text to a deserialization factory. The reader makes parser and handler at its first read, keeps
 * both, and arms the handler before each parse for an object, a call or a response. The stream
 * adapter feeds the parser; the handler follows the Envelope, Header and Body frame with a state
 * number and uses the element depth to tell where the Body's content ends. Text goes to the
 * factory as UTF-8 unless a converter is set. Attachments are read by a separate call, which needs
 * the result of the parse.
 */
#include "jix/jixsoap/jixsoapsrc/jixxmlparser.h"

#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <streambuf>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "basictk/baselib/srcstream/qmoiostream.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapdeser.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaplog.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmp.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"
#include "jix/jixsoap/jixsoapsrc/jixxmltextwriter.h"
#include "platform/platutf.h"

XERCES_CPP_NAMESPACE_USE

namespace {

/* Entity references expanded per document; the documents use none. */
constexpr XMLSize_t kEntityExpansionLimit = 100;

typedef jixXMLNsBasicRecord R;

// Wider than XML's own white space, which has no vertical tab or form feed; it is applied only to
// bytes ahead of the document.
bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

// Stops at length units or at a NUL, whichever comes first, and answers the bytes written; no
// terminator is added. The caller provides 3 * length bytes: one unit gives at most three, and a
// surrogate pair gives four for its two units.
size_t jixXMLTextToUtf8(const XMLCh *chars, size_t length, char *out)
{
    char *const begin = out;
    const char16_t *p = chars, *end = chars + length;
    while (p < end && *p) {
#if defined(__SSE2__)
        /* Eight units at a time while they are ASCII and none is NUL:
        ** each between 1 and 0x7F as a signed 16-bit number. */
        const __m128i zero = _mm_setzero_si128(), ascii = _mm_set1_epi16(0x80);
        while (end - p >= 8) {
            __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            __m128i ok = _mm_and_si128(_mm_cmpgt_epi16(w, zero), _mm_cmplt_epi16(w, ascii));
            // One unfit unit rejects the whole block; the loops below then copy the ASCII units
            // ahead of it.
            if (_mm_movemask_epi8(ok) != 0xFFFF)
                break;
            // Both halves of the packed register hold the same eight bytes, so storing the low
            // half is enough.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(w, w));
            out += 8;
            p += 8;
        }
#endif
        /* Four units at a time while they are ASCII and none is NUL. */
        while (std::endian::native == std::endian::little && end - p >= 4) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            // The first mask finds a unit above 0x7F. The second finds a NUL: subtracting 1 from
            // 0x0000 borrows and sets the unit's top bit, which was clear before. A borrow can
            // disturb the next unit, but only when a NUL is there anyway.
            if ((w & 0xFF80FF80FF80FF80ull) || ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull))
                break;
            // Squeezes out the zero high bytes: "abcd" is loaded as 0x0064006300620061 and becomes
            // 0x64636261, which little-endian memory holds as a, b, c, d.
            uint32_t four = (uint32_t)(w & 0x7F) | (uint32_t)((w >> 8) & 0x7F00) | (uint32_t)((w >> 16) & 0x7F0000) |
                            (uint32_t)((w >> 24) & 0x7F000000);
            std::memcpy(out, &four, sizeof four);
            out += 4;
            p += 4;
        }
        if (p >= end || !*p)
            break;
        char32_t c = *p;
        if (c < 0x80) {
            /* The ASCII run to the next unit that is not: a short text's whole. */
            do {
                *out++ = (char)c;
                p++;
            } while (p < end && (c = *p) != 0 && c < 0x80);
            continue;
        }
        // The subtraction is unsigned, so units below 0xD800 wrap to huge values and one
        // comparison covers 0xD800 to 0xDFFF.
        if (c - 0xD800 < 0x800) {
            // On success the decoder itself has moved p past the pair; the other branches step p
            // by hand.
            if (!platUtf16DecodeOne(&p, end, &c)) {
                c = 0xFFFD; /* a surrogate outside a pair */
                p++;
            }
        } else {
            // U+E009, for example, becomes a tab. U+E000 is left as it is, since it would turn
            // into a NUL.
            if (c > 0xE000 && c <= 0xE01F)
                c -= 0xE000; /* the writer's escape of a control character */
            p++;
        }
        out += platUtf8EncodeOne(c, out);
    }
    return (size_t)(out - begin);
}

/* ---- SAX handler ---- */

jixXMLHandler::jixXMLHandler(jixXMLTextTranscoder *converter, jixMessageService *service)
    : m_converter(converter), m_service(service)
{
}

jixXMLHandler::~jixXMLHandler() = default;

// Mode 0 makes startDocument refuse a parse until one of the prepare methods has run; a skip depth
// of -1 means nothing is being skipped.
void jixXMLHandler::reset()
{
    m_factory = nullptr;
    m_locator = nullptr;
    m_state = m_mode = m_depth = 0;
    m_call = nullptr;
    m_response = nullptr;
    m_skipDepth = -1;
    m_textFlag = false;
    m_record.clear();
    m_envBound = false;
}

// Modes are 1 for an object, 2 for a call and 3 for a response. The reset has to come first in
// each prepare method, because it clears the factory, the record pointers and the mode.
void jixXMLHandler::prepareForObject(jixXMLDeserializationFactory *factory)
{
    reset();
    m_factory = factory;
    m_mode = 1;
}

void jixXMLHandler::prepareForCall(jixXMLDeserializationFactory *factory, jixXMLSoapCallRecord *call)
{
    reset();
    m_factory = factory;
    m_call = call;
    m_mode = 2;
}

void jixXMLHandler::prepareForResponse(jixXMLDeserializationFactory *factory, jixXMLSoapResponseRecord *response)
{
    reset();
    m_factory = factory;
    m_response = response;
    m_mode = 3;
}

void jixXMLHandler::setOptions(jixXMLTextTranscoder *converter, jixMessageService *service)
{
    m_converter = converter;
    m_service = service;
}

void jixXMLHandler::raise(const char *id, const xstring &a1, const xstring &a2)
{
    jixXMLRaiseAt(m_locator, m_service, id, a1, a2);
}

void jixXMLHandler::setDocumentLocator(const Locator *locator)
{
    m_locator = locator;
    if (m_factory)
        m_factory->setLocator(locator);
}

void jixXMLHandler::startDocument()
{
    if (jixSoapLogEnabled(INFO))
        jixSoapLogWrite(INFO, "jixXMLHandler::startDocument");
    if (m_mode == 0 || !m_factory || m_state != 0)
        raise("JIXXML_INVALID_HANDLER_STATE");
}

void jixXMLHandler::endDocument()
{
    if (jixSoapLogEnabled(INFO))
        jixSoapLogWrite(INFO, "jixXMLHandler::endDocument");
    // The locator belongs to the parser, so the factory must not keep it past the document. The
    // reset also disarms the handler: the next document needs a new prepare call.
    if (m_factory)
        m_factory->setLocator(nullptr);
    reset();
}

void jixXMLHandler::startPrefixMapping(const XMLCh *prefix, const XMLCh *uri)
{
    // SAX reports an element's prefixes before its start, so a skipped element's own declarations
    // are still recorded; those of the elements below it are dropped.
    if (m_skipDepth != -1)
        return;
    xstring narrow;
    if (!jixXMLTo7Bit(prefix ? prefix : u"", u'\0', narrow))
        raise("JIXXML_NON_ASCII_NS_PREFIX");
    int kind = jixXMLClassifyNs(uri);
    if (kind != JIX_NS_OTHER)
        m_record.setPrefix(kind, narrow);
    m_factory->addNamespace(narrow, uri, kind);
}

// States: 0 before the Envelope, 1 inside it, 2 in the Header, 3 after the Header, 4 in the Body,
// 5 in the top element, 6 after it. The Envelope is at depth 1, the Body at 2 and the top element
// at 3.
void jixXMLHandler::startElement(const XMLCh *, const XMLCh *, const XMLCh *qname, const Attributes &attrs)
{
    // Counted before the skip test, so that skipped elements obey the limit too and endElement's
    // decrements stay balanced.
    if (++m_depth > JIX_XML_MAX_DEPTH) {
        char limit[16];
        std::snprintf(limit, sizeof limit, "%d", JIX_XML_MAX_DEPTH);
        raise("JIXXML_NESTING_TOO_DEEP", limit);
    }
    if (m_skipDepth != -1)
        return;
    /* Once bound in a read, the prefix stays bound to its end. */
    if (!m_envBound) {
        if (!m_record.getPrefix(JIX_NS_SOAP_ENV))
            raise("JIXXML_UNDEFINED_NS_PREFIX", jixXMLSoapEnvUri());
        m_envBound = true;
    }
    switch (m_state) {
    case 0:
        if (!m_record.matches(R::Envelope, qname))
            raise("JIXXML_ELEMENT_EXPECTED", "Envelope");
        m_state = 1;
        return;
    case 1:
        if (m_record.matches(R::Header, qname)) {
            m_state = 2;
            return;
        }
        // The Header is optional: without one, the Envelope's first child must already be the
        // Body.
        [[fallthrough]];
    case 3:
        if (!m_record.matches(R::Body, qname))
            raise("JIXXML_ELEMENT_EXPECTED_2", "Header", "Body");
        m_state = 4;
        return;
    // Whatever stands inside the Header is passed over without reaching the factory.
    case 2: return;
    case 4:
        if (m_mode == 2)
            m_factory->startCall(qname, attrs, m_call);
        else if (m_mode == 3)
            m_factory->startResponse(qname, attrs, m_response, m_record.matches(R::Fault, qname));
        else
            m_factory->startTopElement(qname, attrs, m_textFlag);
        m_state = 5;
        return;
    case 5:
        // A child the factory declines is skipped with its whole subtree. If it sits at depth 5,
        // everything is ignored until the end tag seen at depth 5.
        if (!m_factory->startChildElement(qname, attrs, m_textFlag))
            m_skipDepth = m_depth;
        return;
    default: raise("JIXXML_MULTIPLE_TOP_ELEMENTS");
    }
}

void jixXMLHandler::endElement(const XMLCh *, const XMLCh *, const XMLCh *qname)
{
    // An end tag stops text collection, so character data between a child's end and the next start
    // is not passed on.
    m_textFlag = false;
    if (m_skipDepth != -1) {
        // Compared before the decrement, because startElement stored the depth after its
        // increment.
        if (m_skipDepth == m_depth)
            m_skipDepth = -1;
        m_depth--;
        return;
    }
    m_depth--;
    switch (m_state) {
    case 0: raise("JIXXML_EMPTY_DOCUMENT");
    case 1: raise("JIXXML_EMPTY_SOAP_ENV");
    case 2:
        // Depth 1 after the decrement means a direct child of the Envelope has closed; an element
        // nested in the Header cannot end it, even under the same name.
        if (m_depth == 1 && m_record.matches(R::Header, qname))
            m_state = 3;
        return;
    case 3: raise("JIXXML_ELEMENT_EXPECTED", "Body");
    case 4:
        /* The Body closes without a top element: nothing to read. */
        raise("JIXXML_EMPTY_SOAP_BODY");
    case 5:
        m_factory->endElement(qname);
        // Back at depth 2, only the Body and the Envelope are open, so the top element is complete
        // and a further start tag is an error.
        if (m_depth == 2)
            m_state = 6;
        return;
    default:
        if (!m_record.matches(R::Body, qname) && !m_record.matches(R::Envelope, qname))
            raise("JIXXML_INVALID_END_ELEMENT");
    }
}

void jixXMLHandler::characters(const XMLCh *chars, const XMLSize_t length)
{
    /* Most calls are the line ends between elements: they leave before
    ** the text's own work sets up its frame. */
    if (m_skipDepth == -1 && m_textFlag)
        text(chars, length);
}

// The factory is asked for room for the worst case, three bytes a unit, and is then told how many
// bytes were really written. A null answer, or a converter, sends the text through otherText.
void jixXMLHandler::text(const XMLCh *chars, XMLSize_t length)
{
    /* Straight into the narrow form the setters take, in the element's own
    ** text where it has one. */
    if (!m_converter)
        if (char *space = m_factory->simpleTextSpace(length * 3))
            return m_factory->simpleTextAdded(jixXMLTextToUtf8(chars, length, space));
    otherText(chars, length);
}

void jixXMLHandler::otherText(const XMLCh *chars, XMLSize_t length)
{
    if (m_converter) {
        // The parser's characters come with a length, so they are copied to get the terminator
        // that c_str gives.
        std::u16string units(chars, length);
        m_factory->addText(m_converter->transcode(xstring(units.c_str())));
        return;
    }
    // The buffer only grows and is reused from call to call.
    if (m_narrow.size() < length * 3)
        m_narrow.resize(length * 3);
    m_factory->addText(m_narrow.data(), jixXMLTextToUtf8(chars, length, m_narrow.data()));
}

// Warnings end the parse just as errors do.
void jixXMLHandler::warning(const SAXParseException &e) { throw SAXParseException(e); }

void jixXMLHandler::error(const SAXParseException &e) { throw SAXParseException(e); }

void jixXMLHandler::fatalError(const SAXParseException &e) { throw SAXParseException(e); }

void jixXMLHandler::startDTD(const XMLCh *, const XMLCh *, const XMLCh *)
{
    int32_t line = m_locator ? (int32_t)m_locator->getLineNumber() : 0;
    int32_t column = m_locator ? (int32_t)m_locator->getColumnNumber() : 0;
    throw new jixXMLParseException(xstring("Document type declarations are not accepted"), line, column);
}

InputSource *jixXMLHandler::resolveEntity(const XMLCh *, const XMLCh *)
{
    int32_t line = m_locator ? (int32_t)m_locator->getLineNumber() : 0;
    int32_t column = m_locator ? (int32_t)m_locator->getColumnNumber() : 0;
    throw new jixXMLParseException(xstring("External entities are not accepted"), line, column);
}

/* ---- Stream adapters ---- */

XMLSize_t jixXMLBinInputStream::readBytes(XMLByte *toFill, const XMLSize_t maxToRead)
{
    // The first byte is stored without a further check, so a request for no bytes has to leave
    // here.
    if (maxToRead == 0)
        return 0;
    XMLSize_t got = 0;
    if (m_first) {
        m_first = false;
        unsigned char c = 0;
        // Blanks ahead of the document are dropped, because an XML declaration is accepted only at
        // the very start. They are not counted as delivered; a stream that ends within them reads
        // as empty.
        do {
            if (m_in.Read(&c, 1) != 1)
                return 0;
        } while (isBlank(c));
        toFill[got++] = c;
    }
    XMLSize_t want = maxToRead - got;
    if (want > UINT_MAX)
        want = UINT_MAX;
    if (want > 0 && m_in.GetState() == 0)
        got += m_in.Read(toFill + got, (unsigned)want);
    m_delivered += got;
    return got;
}

// Xerces deletes the adapter it gets here.
BinInputStream *jixXMLInputSource::makeStream() const { return new (getMemoryManager()) jixXMLBinInputStream(m_in); }

/* ---- Reader ---- */

void jixXMLSetUpParser(SAX2XMLReader *parser, SecurityManager &security, DefaultHandler *handler)
{
    parser->setFeature(XMLUni::fgSAX2CoreValidation, false);
    parser->setFeature(XMLUni::fgXercesSchema, false);
    parser->setFeature(XMLUni::fgXercesLoadSchema, false);
    parser->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    parser->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    security.setEntityExpansionLimit(kEntityExpansionLimit);
    // The parser keeps only the pointer, so the security manager must live as long as the parser
    // does.
    parser->setProperty(XMLUni::fgXercesSecurityManager, &security);
    parser->setContentHandler(handler);
    parser->setErrorHandler(handler);
    parser->setEntityResolver(handler);
    // Without this registration startDTD would not be called and document type declarations would
    // pass.
    parser->setLexicalHandler(handler);
}

jixXMLReader::jixXMLReader(const jixXMLSoapConfig &options) : m_options(options)
{
    XMLPlatformUtils::Initialize("en_US");
}

jixXMLReader::~jixXMLReader()
{
    // The parser goes before the handler it points to, and both before the platform is given up.
    delete m_parser;
    delete m_handler;
    XMLPlatformUtils::Terminate();
}

void jixXMLReader::setOptions(const jixXMLSoapConfig &options)
{
    m_options = options;
    // The handler copied these two values when it was made, so a later change must be handed on;
    // before the first parse, setUp takes them from m_options.
    if (m_handler)
        m_handler->setOptions(options.getTextConverter(), options.getMessageService());
}

void jixXMLReader::setUp()
{
    if (m_parser)
        return;
    m_handler = new jixXMLHandler(m_options.getTextConverter(), m_options.getMessageService());
    m_parser = XMLReaderFactory::createXMLReader();
    jixXMLSetUpParser(m_parser, m_security, m_handler);
}

void jixXMLReader::parse(qmoIStream &in, jixXMLDeserializationFactory &factory, jixXMLSoapCallRecord *call,
                         jixXMLSoapResponseRecord *response)
{
    setUp();
    if (call)
        m_handler->prepareForCall(&factory, call);
    else if (response)
        m_handler->prepareForResponse(&factory, response);
    else
        m_handler->prepareForObject(&factory);
    // Only what the stream buffer reports as available now, which may be less than the document.
    std::streambuf *buffer = in.GetInputBuffer();
    factory.setInputSize(buffer ? (int64_t)buffer->in_avail() : 0);
    jixXMLInputSource source(in);
    m_parser->parse(source);
}

void jixXMLReader::readAttachments(IMPStream &parts, jixXMLDeserializationFactory &factory, const xany &result)
{
    jixS11nContext *context = factory.getContext();
    /* The data handlers may look at the read's object through the context;
    ** it lets the object go whatever happens. */
    struct Let {
        jixS11nContext *context;
        ~Let()
        {
            if (context)
                context->setObject(xobjholder());
        }
    } let{context};
    // A result of another kind sets no object in the context, though the object there is still
    // cleared on the way out.
    if (context && (result.kind() == xany::Object || result.isNull()))
        context->setObject(xobjholder(result.isNull() ? nullptr : result.toObject()));
    qmoMPHeaders headers;
    while (jixXMLNextPart(parts, headers)) {
        xstring id = partContentId(headers);
        // A part without a content id, or with an empty one, ends the read.
        if (id.IsNull() || !*xstrview(id))
            jixXMLRaise(m_options.getMessageService(), "JIXXML_MISSING_PART_ID");
        factory.readAttachment(parts, xstrview(id), headers);
    }
}

void jixXMLReader::reset()
{
    // A failed parse never reaches endDocument, so the handler keeps its state and pointers until
    // this or the next prepare call. The parser itself is kept for reuse.
    if (m_handler)
        m_handler->reset();
}
