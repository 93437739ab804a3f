/*
 * Turns library objects, SOAP calls and SOAP responses into an XML envelope on a toolkit stream,
 * and reads them back. Callers take a serializer from a mutex-guarded pool and give it back after
 * use. For writing, the helper fills one shared element record, the element writer turns it into
 * text, and the types' own write functions call back into the same pair for their children. For
 * reading, the reader parses with the factory, from which a plain object is then fetched. The
 * public entry points run inside guarded(), which resets the parts after a run and turns known
 * failures into one serialization exception.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "basictk/baselib/logging/qmologmem.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "jix/jixsoap/jixsoapsrc/jixs11ncontext.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapcall.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapclient.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapdeser.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapinit.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaplog.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmp.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"
#include "jix/jixsoap/jixsoapsrc/jixxmlparser.h"
#include "jix/jixstd/services/jixexcept.h"

XERCES_CPP_NAMESPACE_USE

namespace {

// Guards g_pool and the m_free flag of the pooled serializers. The load function makes it and the
// exit function frees it last, because release() still locks it while clients shut down.
thrMutex *g_poolMutex = nullptr;
// Owns its serializers whether they are free or handed out; they stay in the vector until the exit
// function deletes them.
std::vector<jixXMLSoapSerializer *> *g_pool = nullptr;

// Callers write sizeof minus one, 39 of the 40 bytes, so that the terminating zero does not end up
// in the document.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

/* The text writer's bytes into a toolkit stream, gathered into blocks so
** the stream sees few writes; a block the stream does not take whole (a
** bad state after the write) took nothing, and every later put fails. */
class StreamSink : public jixXMLByteSink {
public:
    explicit StreamSink(qmoOStream &out) : m_out(out) {}
    // All or nothing: n means the bytes were accepted, perhaps still unsent, so a stream failure
    // may show up in a later put or in flush(). With 16000 bytes held, a put of 500 would make
    // 16500, more than 16384, so the 16000 go out first and the 500 start a new block. A put of
    // 20000 goes straight to the stream, but after the drain, which keeps the bytes in order.
    size_t putn(const char *bytes, size_t n) override
    {
        if (m_failed)
            return 0;
        if (m_used + n > sizeof m_block) {
            if (!drain())
                return 0;
            if (n > sizeof m_block)
                return store(bytes, n) ? n : 0;
        }
        std::memcpy(m_block + m_used, bytes, n);
        m_used += n;
        return n;
    }
    /* Hands the block on and flushes the stream. */
    bool flush()
    {
        if (!drain())
            return false;
        m_out.Flush();
        // The state is read again because a flush can fail where the write before it did not.
        m_failed = m_out.GetState() != 0;
        return !m_failed;
    }

private:
    bool drain()
    {
        // The count is zeroed before the write, so a block that failed is not sent a second time.
        size_t n = m_used;
        m_used = 0;
        return n == 0 || store(m_block, n);
    }
    bool store(const char *bytes, size_t n)
    {
        // A stream that is already bad gets no further write; the state afterwards decides the
        // result in both cases.
        if (m_out.GetState() == 0)
            m_out.Write(bytes, (unsigned)n);
        m_failed = m_out.GetState() != 0;
        return !m_failed;
    }

    qmoOStream &m_out;
    char m_block[16384];
    size_t m_used = 0;
    bool m_failed = false;
};

// A null and an empty name both become "item", so an element always has a tag.
xstring nameOrItem(const char *name) { return xstring(name && *name ? name : "item"); }

} // namespace

/* ---- Element writer ---- */

jixXMLElementWriter::jixXMLElementWriter(const jixXMLSoapConfig &options) : m_options(options)
{
    // Xerces counts its initializations, so this call needs the matching Terminate() in the
    // destructor.
    XMLPlatformUtils::Initialize("en_US");
}

jixXMLElementWriter::~jixXMLElementWriter()
{
    // Iterators left from an unfinished element are released while Xerces is still initialized.
    reset();
    XMLPlatformUtils::Terminate();
}

// Gives back what one open element holds: its two iterators, then its place in the helper's object
// nesting. Each pointer or flag is cleared before the call that gives it up, so running this again
// after an exception does not release anything twice. With a null helper the nesting is left
// alone.
void jixXMLElementWriter::releaseTaken(Taken &taken, jixXMLSerializationHelper *helper)
{
    if (taken.attributes) {
        jixXMLAttributeIterator *it = taken.attributes;
        taken.attributes = nullptr;
        it->release();
    }
    if (taken.elements) {
        jixXMLElementIterator *it = taken.elements;
        taken.elements = nullptr;
        it->release();
    }
    if (taken.entered && helper) {
        taken.entered = false;
        helper->leaveObject();
    }
}

void jixXMLElementWriter::reset()
{
    // Innermost element first, so that leaveObject() calls mirror the enterObject() calls. After a
    // normal run the stack is already empty; after an exception it lists the elements that were
    // still open.
    while (!m_taken.empty()) {
        releaseTaken(m_taken.back(), m_helper);
        m_taken.pop_back();
    }
    /* A record filled and never written still owns its iterators. */
    Taken pending{m_record.attributes, m_record.elements, false};
    // The helper is null because this element was never started, so there is no enterObject() to
    // undo.
    releaseTaken(pending, nullptr);
    m_record.clear();
    m_helper = nullptr;
}

// Writes the element described by m_record, calling itself for the children. The caller fills the
// record first; for a complex element its contents are gone on return, since the children use the
// same record. If anything throws, the entries on m_taken stay there and reset() releases them.
void jixXMLElementWriter::writeElement(jixXMLTextWriter &writer, jixXMLSerializationHelper &helper)
{
    m_helper = &helper;
    jixXMLElementData &r = m_record;
    int32_t kind = r.contentKind;
    // Ownership of the iterators moves from the record to the stack, so that reusing the record
    // for a child cannot lose them and reset() can find them after an exception.
    m_taken.push_back(Taken{r.attributes, r.elements, false});
    r.attributes = nullptr;
    r.elements = nullptr;
    // An index, not a reference: writing a child pushes onto m_taken, and the vector may then move
    // its entries.
    size_t at = m_taken.size() - 1;

    /* Empty and simple elements have no children, so the record's name
    ** and text stay valid to the end; a complex element's record is
    ** reused for its children, so its name is kept aside. */
    xstring kept;
    if (kind == JIX_XML_CONTENT_COMPLEX)
        kept = r.name;
    const char *tag = xstrview(kind == JIX_XML_CONTENT_COMPLEX ? kept : r.name);
    writer.startElement(tag);
    if (jixXMLAttributeIterator *attributes = m_taken[at].attributes) {
        while (attributes->next(r.attribute))
            writer.attribute(r.attribute.name, xstrview(r.attribute.value));
        m_taken[at].attributes = nullptr;
        attributes->release();
    }
    switch (kind) {
    case JIX_XML_CONTENT_EMPTY: break;
    case JIX_XML_CONTENT_SIMPLE: writer.text(r.text); break;
    case JIX_XML_CONTENT_COMPLEX: {
        jixS11nMarshal marshal = r.marshal;
        // The marshal function and the object are taken out before the record is cleared; the
        // holder keeps the object for the whole walk.
        xobjholder object = r.object;
        r.clear();
        if (marshal) {
            helper.enterObject(object.get());
            // Set after enterObject() returns, so that a throw from it is not answered with a
            // leaveObject() that has no partner.
            m_taken[at].entered = true;
            jixXMLSerializerAPIImpl api(writer, *this, helper);
            // The type's write function calls the API once per member, and those calls come back
            // into writeElement() one level deeper.
            marshal(object.get(), &api);
        } else if (jixXMLElementIterator *elements = m_taken[at].elements) {
            // Without a write function the children come from the iterator. It may name an object
            // being walked, which is then entered just as above; null means there is nothing to
            // enter.
            if (xobject *walked = elements->walkedObject()) {
                helper.enterObject(walked);
                m_taken[at].entered = true;
            }
            // The iterator fills the shared record, the recursive call writes it, and the clear
            // keeps one child's values out of the next.
            while (elements->next(r)) {
                writeElement(writer, helper);
                r.clear();
            }
        }
        break;
    }
    // An unknown kind is raised after the start tag was written, so the output is already
    // incomplete at this point.
    default: jixXMLRaise(m_options.getMessageService(), "JIXXML_UNKNOWN_CONTENT_TYPE", r.name);
    }
    writer.endElement(tag);
    releaseTaken(m_taken[at], &helper);
    m_taken.pop_back();
}

// With the omit-nulls option the element is left out altogether, not written empty. The null
// checks of the API methods below lead here, so the option covers them all.
void jixXMLElementWriter::writeNull(jixXMLTextWriter &writer, const xstring &name, jixXMLSerializationHelper &helper)
{
    if (m_options.getOmitNulls())
        return;
    m_record.clear();
    helper.writeNull(name, m_record);
    writeElement(writer, helper);
}

/* ---- The sink of the types' write functions ---- */

void jixXMLSerializerAPIImpl::writeNull(const char *name)
{
    m_elementWriter.writeNull(m_writer, xstring(name), m_helper);
}

void jixXMLSerializerAPIImpl::writePlain(const char *name, const xstring &text)
{
    // Goes directly to the text writer without a record, which is possible because the element
    // carries no type attribute or children.
    m_writer.stringElement(name && *name ? name : "item", text);
}

void jixXMLSerializerAPIImpl::writeRecord() { m_elementWriter.writeElement(m_writer, m_helper); }

// The pattern of the methods below: a null goes to writeNull(), otherwise the record is cleared,
// filled by the helper and written. Reusing the record in the middle of an enclosing element works
// because writeElement() has already moved out what it still needs.
void jixXMLSerializerAPIImpl::writeAny(const char *name, const xany &value)
{
    if (value.isNull())
        return writeNull(name);
    m_elementWriter.record().clear();
    m_helper.writeValue(xstring(name), value, m_elementWriter.record());
    writeRecord();
}

void jixXMLSerializerAPIImpl::writeBool(const char *name, unsigned char value)
{
    // Null is a reserved value of the type itself, here and for integers and reals, so the test
    // must come before the value is formatted.
    if (value == JIX_NULL_BOOL)
        return writeNull(name);
    // When simple values need no type information, the text is written at once and the record is
    // bypassed; otherwise the helper has to describe the element.
    if (!m_helper.typeSimpleValues())
        return m_writer.simpleElement(name && *name ? name : "item", value ? "true" : "false");
    m_elementWriter.record().clear();
    m_helper.writeBool(xstring(name), value, m_elementWriter.record());
    writeRecord();
}

void jixXMLSerializerAPIImpl::writeInt(const char *name, int32_t value)
{
    if (value == JIX_NULL_INT)
        return writeNull(name);
    if (!m_helper.typeSimpleValues()) {
        char text[JIX_SIMPLE_TEXT_MAX];
        // The buffer is local and is consumed by simpleElement() before this method returns.
        formatInt(value, text);
        return m_writer.simpleElement(name && *name ? name : "item", text);
    }
    m_elementWriter.record().clear();
    m_helper.writeInt(xstring(name), value, m_elementWriter.record());
    writeRecord();
}

void jixXMLSerializerAPIImpl::writeReal(const char *name, double value)
{
    if (value == JIX_NULL_REAL)
        return writeNull(name);
    if (!m_helper.typeSimpleValues()) {
        char text[JIX_SIMPLE_TEXT_MAX];
        formatReal(value, text);
        return m_writer.simpleElement(name && *name ? name : "item", text);
    }
    m_elementWriter.record().clear();
    m_helper.writeReal(xstring(name), value, m_elementWriter.record());
    writeRecord();
}

void jixXMLSerializerAPIImpl::writeString(const char *name, const xstring &value)
{
    if (value.IsNull())
        return writeNull(name);
    if (!m_helper.typeSimpleValues())
        return writePlain(name, value);
    m_elementWriter.record().clear();
    m_helper.writeString(xstring(name), value, m_elementWriter.record());
    writeRecord();
}

void jixXMLSerializerAPIImpl::writeObject(const char *name, xobject *value)
{
    if (!value)
        return writeNull(name);
    m_elementWriter.record().clear();
    m_helper.writeStruct(xstring(name), value, m_elementWriter.record());
    writeRecord();
}

void jixXMLSerializerAPIImpl::writeUnion(const char *name, xobject *value)
{
    if (!value)
        return writeNull(name);
    m_elementWriter.record().clear();
    m_helper.writeUnion(xstring(name), value, m_elementWriter.record());
    writeRecord();
}

void jixXMLSerializerAPIImpl::writeArray(const char *name, xobject *value)
{
    if (!value)
        return writeNull(name);
    // The bounds come from the object's runtime type. An array type of 3 by 4 gives {3, 4} and a
    // count of 2; a value whose type is not an array type gives a count of 0.
    std::vector<int32_t> dims;
    if (xrttiarray *t = xrttiarray::tryNarrow(::xgettype(value)))
        for (int32_t i = 0; i < t->dimCount(); i++)
            dims.push_back(t->dimAt(i));
    m_elementWriter.record().clear();
    m_helper.writeArray(xstring(name), value, (int32_t)dims.size(), dims.data(), m_elementWriter.record());
    writeRecord();
}

void jixXMLSerializerAPIImpl::writeSequence(const char *name, xobject *value, int32_t length)
{
    if (!value)
        return writeNull(name);
    m_elementWriter.record().clear();
    m_helper.writeSequence(xstring(name), value, length, m_elementWriter.record());
    writeRecord();
}

void jixXMLSerializerAPIImpl::writeDictionary(const char *name, xobject *value, int32_t count)
{
    if (!value)
        return writeNull(name);
    m_elementWriter.record().clear();
    m_helper.writeDictionary(xstring(name), value, count, m_elementWriter.record());
    writeRecord();
}

// Opens an "item" element that stays open across calls; each beginItem() needs its endItem(), with
// the contents written in between.
void jixXMLSerializerAPIImpl::beginItem() { m_writer.startNamedElement(nameOrItem(nullptr)); }

void jixXMLSerializerAPIImpl::endItem() { m_writer.endNamedElement(); }

/* ---- The pooled serializer ---- */

jixXMLSoapSerializer::jixXMLSoapSerializer(const jixXMLSoapConfig &options)
    : m_writer(new jixXMLElementWriter(options)), m_helper(new jixXMLSerializationHelper(options, xstring())),
      m_factory(new jixXMLDeserializationFactory(options)), m_options(options)
{
}

jixXMLSoapSerializer::~jixXMLSoapSerializer()
{
    // The reader and factory go while the writer's Xerces initialization still stands. The writer
    // goes before the helper, because its reset may still call leaveObject() on it.
    delete m_reader;
    delete m_factory;
    delete m_writer;
    delete m_helper;
}

// Hands out the first free serializer, or adds a new one when all are in use, so the pool grows to
// the largest number used at once. Testing and claiming happen under one lock, so two threads
// cannot get the same serializer. The caller must end with release().
jixXMLSoapSerializer *jixXMLSoapSerializer::acquire()
{
    jix_soap_init();
    thrMutexGuard hold(g_poolMutex);
    if (!g_pool)
        g_pool = new std::vector<jixXMLSoapSerializer *>();
    for (jixXMLSoapSerializer *s : *g_pool)
        if (s->tryReuse())
            return s;
    jixXMLSoapSerializer *s = new jixXMLSoapSerializer(jixXMLSoapConfig::getDefaultOptions());
    g_pool->push_back(s);
    return s;
}

void jixXMLSoapSerializer::release()
{
    // Marks the serializer free and nothing more; its settings are put back to the defaults when
    // it is next acquired. The caller must not touch it afterwards.
    thrMutexGuard hold(g_poolMutex);
    m_free = true;
}

// Expects the caller to hold g_poolMutex. The free flag is cleared last, so if restoring a default
// throws, the serializer remains available.
bool jixXMLSoapSerializer::tryReuse()
{
    if (!m_free)
        return false;
    setOptions(jixXMLSoapConfig::getDefaultOptions());
    setServiceText(xstring());
    setProxyMap(nullptr);
    m_free = false;
    return true;
}

void jixXMLSoapSerializer::setOptions(const jixXMLSoapConfig &options)
{
    m_writer->setOptions(options);
    m_helper->setOptions(options);
    m_factory->setOptions(options);
    // The reader is made on first use and may not exist yet; it then gets its options from
    // m_options, which is why the copy below matters.
    if (m_reader)
        m_reader->setOptions(options);
    m_options = options;
}

void jixXMLSoapSerializer::setServiceText(const xstring &text)
{
    // One text serves both directions: service text when writing, server URL when reading.
    m_helper->setServiceText(text);
    m_factory->setServerURL(text);
}

void jixXMLSoapSerializer::setProxyMap(jixXMLSoapProxyMap *map)
{
    m_helper->setServerProxyMap(map);
    m_factory->setProxyMap(map);
}

void jixXMLSoapSerializer::setContext(jixS11nContext *context) { m_helper->setContext(context); }

void jixXMLSoapSerializer::resetParts()
{
    // The writer comes first, since its reset may call leaveObject() on the helper for elements
    // that a failure left open.
    m_writer->reset();
    m_helper->resetHelper();
    m_factory->reset();
    if (m_reader)
        m_reader->reset();
    m_declaredType = nullptr;
}

void jixXMLSoapSerializer::failWith(const xstring &message, jixXException *source)
{
    std::fprintf(stderr, "%s\n", xstrview(message));
    std::fflush(stderr);
    // Resetting comes before the raise because control does not return here. The source may be
    // null when the cause was not a library exception.
    resetParts();
    jixXSerialization::raise(message, source);
}

// Runs one whole job and returns its value. The result is copied out before resetParts(), as the
// factory it may come from is reset there. The step must return something, which is why the
// callers without a result return true. The catch needs no return value, because failFromCurrent()
// leaves by an exception.
template <class F> auto jixXMLSoapSerializer::guarded(F step)
{
    qmoLogReportMemoryUsage(); /* a DEBUG record of the "MemoryUsage" area, when it admits one */
    try {
        auto done = step();
        resetParts();
        return done;
    } catch (...) {
        failFromCurrent();
    }
}

void jixXMLSoapSerializer::serialize(qmoOStream &out, xany value, xrtti *declaredType,
                                     const jixXMLMultipartDescr *multipart)
{
    guarded([&] {
        m_declaredType = declaredType;
        writeObject(out, value, multipart);
        return true;
    });
}

void jixXMLSoapSerializer::serializeCall(qmoOStream &out, jixXMLSoapCallRecord &call, xrtti *declaredType,
                                         const jixXMLMultipartDescr *multipart)
{
    guarded([&] { return writeCall(out, call, declaredType, multipart), true; });
}

void jixXMLSoapSerializer::serializeResponse(qmoOStream &out, jixXMLSoapResponseRecord &response, xrtti *declaredType,
                                             const jixXMLMultipartDescr *multipart)
{
    guarded([&] { return writeResponse(out, response, declaredType, multipart), true; });
}

void jixXMLSoapSerializer::deserializeCall(qmoIStream &in, jixXMLSoapCallRecord &call, xrtti *declaredType,
                                           const jixXMLMultipartDescr *multipart)
{
    guarded([&] { return readCall(in, call, declaredType, multipart), true; });
}

void jixXMLSoapSerializer::deserializeResponse(qmoIStream &in, jixXMLSoapResponseRecord &response, xrtti *declaredType,
                                               const jixXMLMultipartDescr *multipart)
{
    guarded([&] { return readResponse(in, response, declaredType, multipart), true; });
}

void jixXMLSoapSerializer::writeCall(qmoOStream &out, jixXMLSoapCallRecord &call, xrtti *declaredType,
                                     const jixXMLMultipartDescr *multipart)
{
    jixSoapScopedLogger logger("jixsoap_writer", "JIX SOAP Writer");
    jixXMLTrace("Begin writing SOAP call");
    m_declaredType = declaredType;
    // The helper is told what to write before writeDocument() asks it for top elements.
    m_helper->setCall(&call);
    m_writer->reset();
    writeMultipart(out, multipart);
    jixXMLTrace("End writing SOAP call");
}

void jixXMLSoapSerializer::writeResponse(qmoOStream &out, jixXMLSoapResponseRecord &response, xrtti *declaredType,
                                         const jixXMLMultipartDescr *multipart)
{
    jixSoapScopedLogger logger("jixsoap_writer", "JIX SOAP Writer");
    jixXMLTrace("Begin writing SOAP response");
    m_declaredType = declaredType;
    m_helper->setResponse(&response);
    m_writer->reset();
    writeMultipart(out, multipart);
    jixXMLTrace("End writing SOAP response");
}

void jixXMLSoapSerializer::readCall(qmoIStream &in, jixXMLSoapCallRecord &call, xrtti *declaredType,
                                    const jixXMLMultipartDescr *multipart)
{
    jixSoapScopedLogger logger("jixsoap_reader", "JIX SOAP Reader");
    jixXMLTrace("Begin reading SOAP call");
    m_factory->setDeclaredType(declaredType);
    // setContext() stores the context in the helper alone, so each read copies it to the factory
    // first.
    m_factory->setContext(m_helper->getContext());
    parseDocument(in, multipart, &call, nullptr);
    jixXMLTrace("End reading SOAP call");
}

void jixXMLSoapSerializer::readResponse(qmoIStream &in, jixXMLSoapResponseRecord &response, xrtti *declaredType,
                                        const jixXMLMultipartDescr *multipart)
{
    jixSoapScopedLogger logger("jixsoap_reader", "JIX SOAP Reader");
    jixXMLTrace("Begin reading SOAP response");
    m_factory->setDeclaredType(declaredType);
    m_factory->setContext(m_helper->getContext());
    parseDocument(in, multipart, nullptr, &response);
    jixXMLTrace("End reading SOAP response");
}

void jixXMLSoapSerializer::failFromCurrent()
{
    xrchandle<jixXException> source;
    xstring message =
        jixXMLCurrentFailure(m_options.getMessageService(), "JIXXML_SOAP_ERROR", "JIXXML_SOAP_PARSE_ERROR", source);
    failWith(message, source.get());
}

// Works only inside a catch block, since it rethrows the current exception to sort it by type.
// Failures from parsing use parseId, the others errorId. An exception of a type not listed here
// passes on to the caller as it was thrown.
xstring jixXMLCurrentFailure(jixMessageService *service, const char *errorId, const char *parseId,
                             xrchandle<jixXException> &source)
{
    try {
        throw;
    } catch (jixXMLParseException *e) {
        // Exceptions thrown as pointers belong to the catcher, so the message is built before the
        // object is deleted.
        xstring message = jixXMLFormatParseExceptionMessage(service, *e, parseId);
        delete e;
        // The SAXParseException clause has to stand before SAXException, its base class, or the
        // parse message would never be chosen.
        return message;
    } catch (const SAXParseException &e) {
        return jixXMLFormatSAXParseMessage(service, e, parseId);
    } catch (const SAXException &e) {
        return jixXMLFormatSAXMessage(service, e, errorId);
    } catch (const OutOfMemoryException &) {
        return jixXMLFormatMessage(service, errorId, xstring("Out of memory"));
    } catch (const XMLException &e) {
        const char16_t *m = e.getMessage();
        return jixXMLFormatMessage(service, errorId, xstring(m ? m : u""));
    } catch (xthrowable *e) {
        // Narrowing gives null for a throwable of another class; the type name then stands in for
        // the description. This is the one clause that sets source, and the text is taken before
        // the reference is released.
        source = jixXException::tryNarrow(e);
        xstring text;
        if (source)
            text = source->getDescription();
        else
            xgettypename(e, text);
        xrcrelease(e);
        return jixXMLFormatMessage(service, errorId, text);
    } catch (jixXMLException *e) {
        xstring text = e->getText();
        delete e;
        return jixXMLFormatMessage(service, errorId, text);
    } catch (const std::bad_alloc &) {
        return jixXMLFormatMessage(service, errorId, xstring("Out of memory"));
    }
}

xany jixXMLSoapSerializer::deserialize(qmoIStream &in, xrtti *declaredType, const jixXMLMultipartDescr *multipart)
{
    return guarded([&] {
        m_factory->setDeclaredType(declaredType);
        m_factory->setContext(m_helper->getContext());
        return readObject(in, multipart);
    });
}

xany jixXMLSoapSerializer::readObject(qmoIStream &in, const jixXMLMultipartDescr *multipart)
{
    jixSoapScopedLogger logger("jixsoap_reader", "JIX SOAP Reader");
    jixXMLTrace("Begin reading object");
    parseDocument(in, multipart, nullptr, nullptr);
    xany value = m_factory->getResult();
    jixXMLTrace("End reading object");
    return value;
}

// Parses one document, plain or as the root part of a multipart message. The callers pass a call,
// a response or neither; with neither, the value is fetched from the factory afterwards.
void jixXMLSoapSerializer::parseDocument(qmoIStream &in, const jixXMLMultipartDescr *multipart,
                                         jixXMLSoapCallRecord *call, jixXMLSoapResponseRecord *response)
{
    if (!m_reader)
        m_reader = new jixXMLReader(m_options);
    // Declared out here because the attachments are read from the same part stream after the root
    // document.
    IMPStream parts;
    qmoIStream *source = &in;
    if (multipart) {
        startMultipartRead(parts, in, *multipart, m_options.getMessageService());
        source = &parts;
    }
    try {
        m_reader->parse(*source, *m_factory, call, response);
    } catch (...) {
        // A parser that ran out of memory stays "in progress" for good: the
        // next document gets a fresh one.
        delete m_reader;
        m_reader = nullptr;
        throw;
    }
    if (!multipart)
        return;
    /* The value the context holds meanwhile: a call's parameters are no one object. */
    xany result = response ? response->value : call ? xany() : m_factory->getResult();
    // Attachments follow the root part, so they are read once the document that refers to them has
    // been parsed.
    m_reader->readAttachments(parts, *m_factory, result);
}

void jixXMLSoapSerializer::writeObject(qmoOStream &out, const xany &value, const jixXMLMultipartDescr *multipart)
{
    jixSoapScopedLogger logger("jixsoap_writer", "JIX SOAP Writer");
    jixXMLTrace("Begin writing object");
    // A null value adds no object to the helper; the envelope is still written.
    if (!value.isNull())
        m_helper->addObject(value);
    m_writer->reset();
    writeMultipart(out, multipart);
    jixXMLTrace("End writing object");
}

void jixXMLSoapSerializer::writeMultipart(qmoOStream &out, const jixXMLMultipartDescr *multipart)
{
    if (!multipart)
        return writeDocument(out);
    // The helper must know about the multipart form before the callback writes the root part. The
    // callback writes to the stream it is given, not to out.
    m_helper->setMultipart(true);
    jixXMLWriteMultipart(out, *multipart, *m_helper, m_options.getMessageService(),
                         [this](qmoOStream &root) { writeDocument(root); });
}

void jixXMLSoapSerializer::writeDocument(qmoOStream &out)
{
    StreamSink sink(out);
    // The declaration is flushed on its own, so a stream that is already unusable is noticed
    // before any element is produced.
    bool ok = sink.putn(kDeclaration, sizeof kDeclaration - 1) == sizeof kDeclaration - 1 && sink.flush();
    m_text.init(&sink, m_options.getTextConverter(), jixXMLIndentModeFromEnv());
    jixXMLNsBasicRecord *record = m_helper->record();
    const char *envelope = record->name(jixXMLNsBasicRecord::Envelope);
    const char *body = record->name(jixXMLNsBasicRecord::Body);
    if (ok) {
        jixXMLTextWriter::Batch batch(m_text);
        m_text.startElement(envelope);
        m_text.attribute(record->name(jixXMLNsBasicRecord::XmlnsEnv), jixXMLSoapEnvUri());
        m_text.attribute(record->name(jixXMLNsBasicRecord::XmlnsEnc), jixXMLSoapEncUri());
        m_text.attribute(record->name(jixXMLNsBasicRecord::XmlnsXsd), jixXMLSchemaUri());
        m_text.attribute(record->name(jixXMLNsBasicRecord::XmlnsXsi), jixXMLSchemaInstanceUri());
        // The registered prefixes are declared once on the envelope, so names inside the body can
        // use them. A prefix "ab" becomes the attribute "xmlns:ab" with its URI as the value.
        int32_t n = jixS11nPrefixCount();
        for (int32_t i = 0; i < n; i++) {
            xstring prefix, uri;
            if (jixS11nPrefixAt(i, &prefix, &uri))
                m_text.attribute((std::string("xmlns:") + xstrview(prefix)).c_str(), xstrview(uri));
        }
        m_text.startElement(body);
        jixXMLElementData &r = m_writer->record();
        r.clear();
        // Stops early once the text writer has failed, rather than walking further objects for
        // output that cannot arrive.
        while (!m_text.failed() && m_helper->nextTopElement(r)) {
            m_writer->writeElement(m_text, *m_helper);
            r.clear();
        }
        m_text.endElement(body);
        m_text.endElement(envelope);
    }
    // The batch has ended with its block, so this newline, put directly into the sink, follows the
    // envelope. The final flush brings out errors that the buffer still held back.
    ok = ok && !m_text.failed() && sink.putn("\n", 1) == 1 && sink.flush();
    if (!ok)
        throw new jixXMLException(
            xstring("Failed to write the XML document: the output stream did not take every byte or failed to flush"));
}

/* ---- Load and exit ---- */

void jix_soap_pool_load()
{
    jix_soap_client_load();
    jixdatahandler::getDataHandlerType();
    jix_soap_mutex_make(g_poolMutex);
    // A pool that acquire() has already made is kept. The reserve avoids early regrowth and is no
    // limit.
    if (!g_pool) {
        g_pool = new std::vector<jixXMLSoapSerializer *>();
        g_pool->reserve(4);
    }
}

void jix_soap_pool_exit()
{
    /* Clients give their serializers back to the pool first. */
    jix_soap_client_exit();
    // Deletes serializers that are in use as well as free ones, so none may be used after this
    // point. The null pointer lets a later load start afresh.
    if (g_pool) {
        for (jixXMLSoapSerializer *s : *g_pool)
            delete s;
        delete g_pool;
        g_pool = nullptr;
    }
    jix_soap_mutex_free(g_poolMutex);
}

QMO_LOAD_ROW(jixLoadRowSerializerPool, QMO_LOAD_SERIALIZER_POOL, jix_soap_pool_load, jix_soap_pool_exit);
