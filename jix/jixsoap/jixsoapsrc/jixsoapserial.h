/*
** The pooled serializer and its element writer. A caller takes a
** serializer from the process-wide pool, configures it, writes (or reads)
** one document at a time and gives it back; a serializer is never deleted
** before unload, so the pool holds as many as were ever used at once.
**
** The element writer prints one element record and everything below it,
** depth first, through the XML text writer: attributes from the record's
** attribute iterator, then text, or the children of its element iterator
** or of the type's write function. It keeps the iterators it has taken and
** not yet released, so that a failed write releases them (and the object
** references they hold) when the writer is reset.
**
** A write turns every failure into a jixXSerialization whose message also
** went to standard error, after resetting the serializer's parts.
*/
#pragma once

#include <cstdint>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixsoapapi.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapconfig.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaphelper.h"
#include "jix/jixsoap/jixsoapsrc/jixxmltextwriter.h"
#include "platform/vyrexport.h"

class qmoIStream;
class qmoOStream;
class jixXMLReader;
class jixXMLDeserializationFactory;
class jixS11nContext;
class jixXException;
class jixMessageService;
class jixXMLSoapCallRecord;
class jixXMLSoapResponseRecord;
struct jixXMLMultipartDescr;

/* Load and exit rows: the attachment type's descriptor forced, the pool
** and its mutex; the exit deletes every pooled serializer. */
VYR_EXPORT void jix_soap_pool_load();
VYR_EXPORT void jix_soap_pool_exit();

class VYR_EXPORT jixXMLElementWriter {
public:
    /* Initialises the XML parser platform (it counts its users). */
    explicit jixXMLElementWriter(const jixXMLSoapConfig &options);
    ~jixXMLElementWriter();

    void setOptions(const jixXMLSoapConfig &options) { m_options = options; }
    /* The record the helper fills before each writeElement. */
    jixXMLElementData &record() { return m_record; }
    void writeElement(jixXMLTextWriter &writer, jixXMLSerializationHelper &helper);
    /* Nothing under omitNulls. */
    void writeNull(jixXMLTextWriter &writer, const xstring &name, jixXMLSerializationHelper &helper);
    /* Releases the iterators taken and not yet released, clears the record. */
    void reset();

private:
    struct Taken {
        jixXMLAttributeIterator *attributes;
        jixXMLElementIterator *elements;
        bool entered;
    };
    void releaseTaken(Taken &taken, jixXMLSerializationHelper *helper);

    jixXMLSoapConfig m_options;
    jixXMLElementData m_record;
    std::vector<Taken> m_taken;
    jixXMLSerializationHelper *m_helper = nullptr;
    jixXMLElementWriter(const jixXMLElementWriter &) = delete;
    jixXMLElementWriter &operator=(const jixXMLElementWriter &) = delete;
};

/* The sink a type's write function receives, made for one call. */
class VYR_EXPORT jixXMLSerializerAPIImpl : public jixXMLSerializerAPI {
public:
    jixXMLSerializerAPIImpl(jixXMLTextWriter &writer, jixXMLElementWriter &elementWriter,
                            jixXMLSerializationHelper &helper)
        : m_writer(writer), m_elementWriter(elementWriter), m_helper(helper)
    {
    }
    virtual ~jixXMLSerializerAPIImpl() = default;
    void writeAny(const char *name, const xany &value) override;
    void writeBool(const char *name, unsigned char value) override;
    void writeInt(const char *name, int32_t value) override;
    void writeReal(const char *name, double value) override;
    void writeString(const char *name, const xstring &value) override;
    void writeObject(const char *name, xobject *value) override;
    void writeUnion(const char *name, xobject *value) override;
    void writeArray(const char *name, xobject *value) override;
    void writeSequence(const char *name, xobject *value, int32_t length) override;
    void writeDictionary(const char *name, xobject *value, int32_t count) override;
    void beginItem() override;
    void endItem() override;

private:
    void writeNull(const char *name);
    /* A plain text element: the name, or "item" when it is empty. */
    void writePlain(const char *name, const xstring &text);
    void writeRecord();

    jixXMLTextWriter &m_writer;
    jixXMLElementWriter &m_elementWriter;
    jixXMLSerializationHelper &m_helper;
};

class VYR_EXPORT jixXMLSoapSerializer {
public:
    /* Runs the one-time SOAP set-up; the first free serializer, reset to
    ** the defaults, else a new one. */
    static jixXMLSoapSerializer *acquire();
    /* Gives it back; resets nothing until it is taken again. */
    void release();
    /* Takes this serializer when it is free. */
    bool tryReuse();
    void setOptions(const jixXMLSoapConfig &options);
    jixXMLSoapConfig getOptions() const { return m_options; }
    void setServiceText(const xstring &text);
    /* The context of the next write. */
    void setContext(jixS11nContext *context);
    static void setDefaultOptions(const jixXMLSoapConfig &block) { jixXMLSoapConfig::setDefaultOptions(block); }
    static jixXMLSoapConfig getDefaultOptions() { return jixXMLSoapConfig::getDefaultOptions(); }

    /* One document holding the value (an empty Body for a null one); with
    ** a multipart descriptor, the root part of a multipart body followed by
    ** the value's attachments. Every failure is thrown as a
    ** jixXSerialization, the serializer reset. */
    void serialize(qmoOStream &out, xany value, xrtti *declaredType = nullptr,
                   const jixXMLMultipartDescr *multipart = nullptr);
    /* The value of one document (of a multipart body's root part), checked
    ** against the declared type (null: any). Every failure is thrown as a
    ** jixXSerialization, the serializer reset and nothing of the read left
    ** alive. */
    xany deserialize(qmoIStream &in, xrtti *declaredType = nullptr, const jixXMLMultipartDescr *multipart = nullptr);
    /* The same for SOAP calls and responses: the record is the document's
    ** one top element. */
    void serializeCall(qmoOStream &out, jixXMLSoapCallRecord &call, xrtti *declaredType = nullptr,
                       const jixXMLMultipartDescr *multipart = nullptr);
    void serializeResponse(qmoOStream &out, jixXMLSoapResponseRecord &response, xrtti *declaredType = nullptr,
                           const jixXMLMultipartDescr *multipart = nullptr);
    void deserializeCall(qmoIStream &in, jixXMLSoapCallRecord &call, xrtti *declaredType = nullptr,
                         const jixXMLMultipartDescr *multipart = nullptr);
    void deserializeResponse(qmoIStream &in, jixXMLSoapResponseRecord &response, xrtti *declaredType = nullptr,
                             const jixXMLMultipartDescr *multipart = nullptr);

    /* The codec's entries: failures leave as thrown and nothing is reset,
    ** for a caller that converts them in its own words (the SOAP client). */
    void writeCall(qmoOStream &out, jixXMLSoapCallRecord &call, xrtti *declaredType,
                   const jixXMLMultipartDescr *multipart);
    void writeResponse(qmoOStream &out, jixXMLSoapResponseRecord &response, xrtti *declaredType,
                       const jixXMLMultipartDescr *multipart);
    void readCall(qmoIStream &in, jixXMLSoapCallRecord &call, xrtti *declaredType,
                  const jixXMLMultipartDescr *multipart);
    void readResponse(qmoIStream &in, jixXMLSoapResponseRecord &response, xrtti *declaredType,
                      const jixXMLMultipartDescr *multipart);
    /* The parts of a failed or finished exchange back to their start. */
    void resetParts();
    void setProxyMap(jixXMLSoapProxyMap *map);

    jixXMLElementWriter &elementWriter() { return *m_writer; }
    jixXMLSerializationHelper &helper() { return *m_helper; }
    xrtti *declaredType() const { return m_declaredType; }

private:
    explicit jixXMLSoapSerializer(const jixXMLSoapConfig &options);
    ~jixXMLSoapSerializer();
    friend void jix_soap_pool_exit();

    void writeObject(qmoOStream &out, const xany &value, const jixXMLMultipartDescr *multipart);
    /* The document, or the multipart body whose root part it is. */
    void writeMultipart(qmoOStream &out, const jixXMLMultipartDescr *multipart);
    void writeDocument(qmoOStream &out);
    xany readObject(qmoIStream &in, const jixXMLMultipartDescr *multipart);
    /* Parses one document (a multipart body's root part) with the reader. */
    void parseDocument(qmoIStream &in, const jixXMLMultipartDescr *multipart, jixXMLSoapCallRecord *call,
                       jixXMLSoapResponseRecord *response);
    /* Runs a step; its failure is thrown as failFromCurrent throws it, and
    ** the parts are reset either way. */
    template <class F> auto guarded(F step);
    /* Inside a catch block: the exception being handled as a
    ** jixXSerialization; any other kind leaves unchanged. */
    [[noreturn]] void failFromCurrent();
    /* The message already formatted. */
    [[noreturn]] void failWith(const xstring &message, jixXException *source);

    jixXMLElementWriter *m_writer;
    jixXMLSerializationHelper *m_helper;
    jixXMLReader *m_reader = nullptr;
    jixXMLDeserializationFactory *m_factory;
    bool m_free = false;
    jixXMLSoapConfig m_options;
    xrtti *m_declaredType = nullptr;
    jixXMLTextWriter m_text;
    jixXMLSoapSerializer(const jixXMLSoapSerializer &) = delete;
    jixXMLSoapSerializer &operator=(const jixXMLSoapSerializer &) = delete;
};

/* Inside a catch block: the text of the failure being handled, formatted
** with parseId (line, column, text) for a parse error and errorId (text)
** for any other; a library exception's is its description, and the
** exception becomes source. The failure is consumed; one of no known kind
** leaves as thrown. */
VYR_EXPORT xstring jixXMLCurrentFailure(jixMessageService *service, const char *errorId, const char *parseId,
                                        xrchandle<jixXException> &source);

/* The names the entry points' callers know the serializer by. */
typedef jixXMLSoapSerializer jixXMLSerializer;
typedef jixXMLSoapSerializer jixXMLDocumentCodec;
