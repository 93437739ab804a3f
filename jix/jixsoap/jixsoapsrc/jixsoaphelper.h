/*
** The serialization helper: decides, for every value of an object graph,
** the element that stands for it (name, content kind, attributes, the
** iterator of its children or the type's write function) and fills the
** element record with it; it writes no text itself. A pooled serializer
** owns one; values are queued on it and taken back one top element at a
** time.
**
** The helper also keeps the path of objects whose elements are open, so a
** graph that reaches an object inside itself fails instead of recursing
** without end.
*/
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixsoapconfig.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapiter.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapnsmap.h"
#include "platform/vyrexport.h"

class jixS11nContext;
class jixXMLSoapProxyMap;
class jixXMLSoapCallRecord;
class jixXMLSoapResponseRecord;
class qmoMPHeaders;
class qmoOStream;

/* The side iterators and the element writer use. */
class VYR_EXPORT jixXMLSerializationHelperAPI {
public:
    virtual jixXMLSoapConfig getOptions() = 0;
    virtual xstring getServiceText() = 0;
    virtual jixS11nContext *getContext() = 0;
    virtual void fillObjectElement(jixXMLElementData &element, xobject *object, xrtti *type,
                                   jixS11nRtti *descriptor) = 0;
    virtual void fillTypeAttribute(jixXMLAttributeData &attribute, xrtti *type, jixS11nRtti *descriptor) = 0;
    virtual void writeNamedValue(jixXMLElementData &element, const xstring &name, const xany &value) = 0;

protected:
    ~jixXMLSerializationHelperAPI() = default;
};

/* The side the serializer and the write functions' sink use. */
class VYR_EXPORT jixXMLBaseSerializationHelper {
public:
    virtual ~jixXMLBaseSerializationHelper();
    virtual void setBasicRecord(jixXMLNsBasicRecord *record) = 0;
    virtual void addObject(const xany &value) = 0;
    virtual void setCall(jixXMLSoapCallRecord *call) = 0;
    virtual void setResponse(jixXMLSoapResponseRecord *response) = 0;
    virtual bool nextTopElement(jixXMLElementData &element) = 0;
    virtual bool nextAttachment(xstring &id, qmoMPHeaders &headers) = 0;
    virtual void writeAttachment(qmoOStream &out, const xstring &id, qmoMPHeaders &headers) = 0;
    virtual void writeValue(const xstring &name, const xany &value, jixXMLElementData &element) = 0;
    virtual void writeNull(const xstring &name, jixXMLElementData &element) = 0;
    virtual void writeBool(const xstring &name, unsigned char value, jixXMLElementData &element) = 0;
    virtual void writeInt(const xstring &name, int32_t value, jixXMLElementData &element) = 0;
    virtual void writeReal(const xstring &name, double value, jixXMLElementData &element) = 0;
    virtual void writeString(const xstring &name, const xstring &value, jixXMLElementData &element) = 0;
    virtual void writeStruct(const xstring &name, xobject *object, jixXMLElementData &element) = 0;
    virtual void writeSequence(const xstring &name, xobject *object, int32_t length, jixXMLElementData &element) = 0;
    virtual void writeDictionary(const xstring &name, xobject *object, int32_t count, jixXMLElementData &element) = 0;
    virtual void writeArray(const xstring &name, xobject *object, int32_t dimCount, const int32_t *dims,
                            jixXMLElementData &element) = 0;
    virtual void writeUnion(const xstring &name, xobject *object, jixXMLElementData &element) = 0;
};

class VYR_EXPORT jixXMLSerializationHelper : public jixXMLSerializationHelperAPI, public jixXMLBaseSerializationHelper {
public:
    jixXMLSerializationHelper(const jixXMLSoapConfig &options, const xstring &serviceText);
    ~jixXMLSerializationHelper() override;

    /* jixXMLSerializationHelperAPI */
    jixXMLSoapConfig getOptions() override { return m_options; }
    xstring getServiceText() override { return m_serviceText; }
    jixS11nContext *getContext() override { return m_context; }
    void fillObjectElement(jixXMLElementData &element, xobject *object, xrtti *type, jixS11nRtti *descriptor) override;
    void fillTypeAttribute(jixXMLAttributeData &attribute, xrtti *type, jixS11nRtti *descriptor) override;
    void writeNamedValue(jixXMLElementData &element, const xstring &name, const xany &value) override;

    /* jixXMLBaseSerializationHelper */
    void setBasicRecord(jixXMLNsBasicRecord *record) override { m_record = record; }
    /* A second value in one document fails: the form has one top element. */
    void addObject(const xany &value) override;
    /* The call (or response) is the document's only top element. */
    void setCall(jixXMLSoapCallRecord *call) override;
    void setResponse(jixXMLSoapResponseRecord *response) override;
    bool nextTopElement(jixXMLElementData &element) override;
    /* The first queued attachment: its id, and its own part headers added. */
    bool nextAttachment(xstring &id, qmoMPHeaders &headers) override;
    /* The first attachment's bytes into out, then it leaves the queues;
    ** JIXXML_FAILED_WRITE_ATTACHMENT when its handler fails. */
    void writeAttachment(qmoOStream &out, const xstring &id, qmoMPHeaders &headers) override;
    void writeValue(const xstring &name, const xany &value, jixXMLElementData &element) override;
    void writeNull(const xstring &name, jixXMLElementData &element) override;
    void writeBool(const xstring &name, unsigned char value, jixXMLElementData &element) override;
    void writeInt(const xstring &name, int32_t value, jixXMLElementData &element) override;
    void writeReal(const xstring &name, double value, jixXMLElementData &element) override;
    void writeString(const xstring &name, const xstring &value, jixXMLElementData &element) override;
    void writeStruct(const xstring &name, xobject *object, jixXMLElementData &element) override;
    void writeSequence(const xstring &name, xobject *object, int32_t length, jixXMLElementData &element) override;
    void writeDictionary(const xstring &name, xobject *object, int32_t count, jixXMLElementData &element) override;
    void writeArray(const xstring &name, xobject *object, int32_t dimCount, const int32_t *dims,
                    jixXMLElementData &element) override;
    void writeUnion(const xstring &name, xobject *object, jixXMLElementData &element) override;

    void setOptions(const jixXMLSoapConfig &options) { m_options = options; }
    void setServiceText(const xstring &text) { m_serviceText = text; }
    void setContext(jixS11nContext *context) { m_context = context; }
    void setServerProxyMap(jixXMLSoapProxyMap *map) { m_proxyMap = map; }
    /* Attachments are queued only for a multipart write, which writes them;
    ** a plain write refuses them rather than drop their bytes. */
    void setMultipart(bool on) { m_multipart = on; }
    /* 32 characters of "0123456789ABCDEF". */
    static xstring makePartId();
    jixXMLSoapProxyMap *getServerProxyMap() const { return m_proxyMap; }
    bool omitNulls() const { return m_options.getOmitNulls(); }
    bool typeSimpleValues() const { return m_options.getTypeSimpleValues(); }
    bool typeUnionMembers() const { return m_options.getTypeUnionMembers(); }
    bool containerOwnType() const { return m_options.getContainerOwnType(); }
    bool structItemsAnyType() const { return m_options.getStructItemsAnyType(); }
    bool allowNullItems() const { return m_options.getAllowNullItems(); }
    bool listDimensions() const { return m_options.getListDimensions(); }
    bool libraryTypeNames() const { return m_options.getLibraryTypeNames(); }
    bool topElementByType() const { return m_options.getTopElementByType(); }

    /* Fills the record for one value; a null name (not an empty one) is a
    ** top element. */
    void writeAnyValue(const xstring &name, const xany &value, bool typed, jixXMLElementData &element);
    /* The descriptor of the type, and the registered type that replaces a
    ** named one; null when there is none. */
    jixS11nRtti *resolveDescriptor(xrtti *&type);
    /* The same, raising JIXXML_MISSING_S11N_DESCR when there is none. */
    jixS11nRtti *requireDescriptor(xrtti *&type);
    xstring xmlTypeName(xrtti *type, jixS11nRtti *descriptor);
    /* Kept until the helper is reset. */
    const xstring &libraryTypeName(xrtti *type);
    jixXMLDoubleIterator *createObjectIterator(xobject *object, xrtti *type, jixS11nRtti *descriptor, bool typed);
    void assignElementAttrs(jixXMLElementData &element, xobject *object, xrtti *type, jixS11nRtti *descriptor,
                            bool typed);
    /* More than 100 dimensions fail. */
    void fillArrayTypeAttribute(jixXMLAttributeData &attribute, xrtti *elemType, const xstring &elemTypeName,
                                int32_t dimCount, const int32_t *dims);
    /* Empties the queues, clears the context and proxy map, resets the
    ** embedded iterators and the path of open objects. */
    void resetHelper();

    /* The path of objects whose elements are open. */
    void enterObject(xobject *object);
    void leaveObject();

    /* The entry descriptor's type name under registered naming, else null. */
    xstring entryTypeName(jixS11nRtti *descriptor);
    /* The occupied slots. */
    static int32_t countEntries(xrttidictionary *type, xobject *dictionary);

    jixXMLNsBasicRecord *record() const { return m_record; }
    jixXMLNullAttributeIterator &nullIterator() { return m_nullIterator; }
    [[noreturn]] void raise(const char *id, const xstring &a1 = xstring(), const xstring &a2 = xstring(),
                            const xstring &a3 = xstring());

private:
    void fillSimple(jixXMLElementData &element, const xstring &text, xrtti *type, jixS11nRtti *descriptor, bool typed);
    void fillNull(jixXMLElementData &element);
    xstring makeLibraryTypeName(xrtti *type);
    /* The text of a number, in a buffer the helper reuses. */
    const xstring &numberText(const char *text);
    void fillObject(jixXMLElementData &element, xobject *object, xrtti *type, jixS11nRtti *descriptor, bool typed);
    void fillIterator(jixXMLElementData &element, jixXMLDoubleIterator *it);
    /* Complex with the type's write function, or with its iterator (then
    ** false: the iterator gives the attributes). */
    bool fillSinkObject(const xstring &name, xobject *object, jixXMLElementData &element, xrtti *&type,
                        jixS11nRtti *&descriptor);

    jixXMLSoapConfig m_options;
    xstring m_serviceText;
    std::vector<xany> m_objects;
    std::vector<xstring> m_attachmentIds;
    std::vector<xrchandle<jixdatahandler>> m_attachments;
    jixXMLSoapCallRecord *m_pendingCall = nullptr;
    jixXMLSoapResponseRecord *m_pendingResponse = nullptr;
    bool m_multipart = false;
    jixS11nContext *m_context = nullptr;
    jixXMLSoapProxyMap *m_proxyMap = nullptr;
    jixXMLNsBasicRecord *m_record;
    jixXMLNullAttributeIterator m_nullIterator;
    jixXMLTypeAttributeIterator m_typeIterator;
    jixXMLArrayTypeAttributeIterator m_arrayTypeIterator;
    jixXMLHRefAttributeIterator m_hrefIterator;
    std::vector<xobject *> m_open;
    struct Resolved {
        jixS11nRtti *descriptor;
        xrtti *type;
    };
    /* Per write: descriptors and library names already found. */
    std::unordered_map<xrtti *, Resolved> m_resolved;
    std::unordered_map<xrtti *, xstring> m_libraryNames;
    xstring m_numberText;
};
