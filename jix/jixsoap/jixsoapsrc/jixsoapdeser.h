/*
** The reading side's state for one document at a time: the factory that
** receives the element events inside the SOAP Body, resolves each
** element's type, keeps the stack of open element handlers and collects
** the text of simple elements; and the handlers (value holders) that
** build structs, unions, sequences, arrays and dictionaries through the
** setters of their serializer descriptors.
**
** Everything a read builds is owned by the handler stack until its parent
** takes it, so reset releases every object of a failed read.
*/
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixs11ncontext.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapconfig.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

#include <xercesc/util/XercesDefs.hpp>
XERCES_CPP_NAMESPACE_BEGIN
class Locator;
class Attributes;
XERCES_CPP_NAMESPACE_END

class jixXMLNsPfxMapStackEntry;
class jixXMLDeserializationFactory;
class qmoIStream;
class qmoMPHeaders;
class jixXMLSoapCallRecord;
class jixXMLSoapResponseRecord;

/* The null value (not the undefined one). */
VYR_EXPORT xany jixXMLNullAny();
class jixXMLFieldIndex;

/* Containers are created with the count the document announces, up to
** this many slots; past it only as far as the document's size could hold
** their items (see jixXMLDeserializationFactory::presize), and grow as
** items arrive beyond that. */
constexpr int32_t JIX_XML_PRESIZE_CAP = 1024;

class VYR_EXPORT jixXMLElementHandler {
public:
    virtual ~jixXMLElementHandler();
    /* Null: the child is simple (its text arrives through the assign
    ** operations); jixXML_SkippedElement: the child is skipped. */
    virtual jixXMLElementHandler *createChildHandler(const char16_t *name, int32_t index);
    /* The narrow text, never null. */
    virtual void assignCurChildBasicValue(const char *text);
    virtual void assignCurChildAnyValue(const xany &value);
    virtual void assignCurChildObjectValue(xobject *object);
    virtual void assignCurChildNullValue();
    virtual bool acceptsChildHRef(const char16_t *name, int32_t index);
    virtual xrtti *determineChildType(const char *name, int32_t index);
    virtual void assignChildObjectValue(const char *name, int32_t index, xobject *object);
    virtual int32_t getContentKind() { return 3; }
    virtual xobject *getObject() { return nullptr; }
    virtual xany getValue() { return xany(); }
    virtual void beginValue() {}
    virtual void endValue() {}
    /* Embedded holders override this to do nothing. */
    virtual void destroyOnZero() { delete this; }

    void addRef() { m_refs++; }
    void releaseRef()
    {
        if (--m_refs == 0)
            destroyOnZero();
    }

protected:
    /* The operations the factory never calls on this kind of handler. */
    [[noreturn]] void notHere(const char *operation);

private:
    int32_t m_refs = 0;
};

/* The answer of createChildHandler that skips the child's subtree. */
#define jixXML_SkippedElement (reinterpret_cast<jixXMLElementHandler *>(static_cast<uintptr_t>(1)))

/* The text written for a proxy; nothing known, so no proxy is made. */
class VYR_EXPORT jixXMLDummySoapProxyMap : public jixXMLSoapProxyMap {
public:
    xstring getReference(xobject *, xrttiobject *) override { return xstring(); }
    xobject *getObject(const xstring &, xrttiobject *) override { return nullptr; }
};

class VYR_EXPORT jixXMLDeserializationFactory {
public:
    explicit jixXMLDeserializationFactory(const jixXMLSoapConfig &options, const xstring &serverURL = xstring());
    ~jixXMLDeserializationFactory();

    void setOptions(const jixXMLSoapConfig &options) { m_options = options; }
    jixXMLSoapConfig getOptions() const { return m_options; }
    xstring getServerURL() const { return m_serverURL; }
    void setServerURL(const xstring &url) { m_serverURL = url; }
    void setContext(jixS11nContext *context) { m_context = context; }
    jixS11nContext *getContext() const { return m_context; }
    void setProxyMap(jixXMLSoapProxyMap *map) { m_proxyMap = map; }
    void setDeclaredType(xrtti *type) { m_declaredType = type; }
    /* 0 undecided, 1 registered names, 2 names derived from the library types. */
    int32_t getMatchingMode() const { return m_mode; }
    jixMessageService *service() const { return m_options.getMessageService(); }

    /* Element events of the SAX handler. */
    void setLocator(const XERCES_CPP_NAMESPACE_QUALIFIER Locator *locator) { m_locator = locator; }
    const XERCES_CPP_NAMESPACE_QUALIFIER Locator *getLocator() const { return m_locator; }
    void addNamespace(const char *prefix, const char16_t *uri, int kind);
    void startTopElement(const char16_t *qname, const XERCES_CPP_NAMESPACE_QUALIFIER Attributes &attrs, bool &textFlag);
    /* The call element: its holder fills the call. */
    void startCall(const char16_t *qname, const XERCES_CPP_NAMESPACE_QUALIFIER Attributes &attrs,
                   jixXMLSoapCallRecord *call);
    /* The response element, or the fault element when fault is set. */
    void startResponse(const char16_t *qname, const XERCES_CPP_NAMESPACE_QUALIFIER Attributes &attrs,
                       jixXMLSoapResponseRecord *response, bool fault);
    /* False: the element and its subtree are skipped. */
    bool startChildElement(const char16_t *qname, const XERCES_CPP_NAMESPACE_QUALIFIER Attributes &attrs,
                           bool &textFlag);
    void endElement(const char16_t *qname);
    void addText(const char *text, size_t length);
    void addText(const xstring &text);
    /* Room for up to most bytes of a simple element's text, converted in
    ** place and kept by simpleTextAdded; null where addText has to judge. */
    char *simpleTextSpace(size_t most)
    {
        if (m_null || !m_simple)
            return nullptr;
        m_textKept = m_textSize;
        return most < m_textCapacity - m_textSize ? m_text.get() + m_textSize : textRoom(most);
    }
    void simpleTextAdded(size_t length)
    {
        m_textSize = m_textKept + length;
        m_text[m_textSize] = '\0';
        m_hasText = true;
    }
    /* The bytes of the document still to be read, where the input knows
    ** them (0 otherwise): what the containers' announced counts are
    ** believed up to. */
    void setInputSize(int64_t bytes) { m_presizeRoom = bytes > 0 ? bytes / kLeastItemBytes : 0; }
    /* The slots to create for a container announcing count items: the
    ** count up to the cap, else as far as the document could still hold
    ** items no container took before; never more slots in a read than the
    ** document could hold items. */
    int32_t presize(int32_t count)
    {
        if (count <= JIX_XML_PRESIZE_CAP)
            return count;
        if (m_presizeRoom <= JIX_XML_PRESIZE_CAP)
            return JIX_XML_PRESIZE_CAP;
        int32_t n = count < m_presizeRoom ? count : (int32_t)m_presizeRoom;
        m_presizeRoom -= n;
        return n;
    }
    /* The top value; null for a null or empty simple top element. */
    xany getResult();
    /* An attachment part of a multipart message read, after its root part:
    ** the part's data handler, made for the child whose href is "cid:" and
    ** contentId, reads its content from in and is assigned to that child.
    ** Raises JIXXML_UNREFERENCED_ATTACHMENT when no href refers to the part,
    ** JIXXML_INVALID_ATTACHMENT_ACCESSOR when the child's type makes no data
    ** handler and JIXXML_FAILED_READ_ATTACHMENT when its read fails. */
    void readAttachment(qmoIStream &in, const char *contentId, qmoMPHeaders &headers);
    /* Everything of the last read dropped, objects released. */
    void reset();

    /* Blocks for the struct and container holders, reused from one
    ** element to the next. */
    static constexpr size_t kHolderBlock = 512;
    void *holderBlock();
    void recycleHolderBlock(void *block);

    /* For the holders. */
    jixXMLElementHandler *createHandlerForType(xrtti *declared, bool optional, const char16_t *name);
    /* The current element's handler as at the top element: by its type
    ** attribute, else (byName) by its name, else the declared type. */
    jixXMLElementHandler *childHandlerFor(const char16_t *qname, xrtti *declared, bool byName);
    xany getCurrentSimpleValue();
    int32_t readSequenceLength();
    void checkArrayType(xrttiarray *type, bool skipElementType);
    [[noreturn]] void raise(const char *id, const xstring &a1 = xstring(), const xstring &a2 = xstring(),
                            const xstring &a3 = xstring(), const xstring &a4 = xstring());
    jixS11nRtti *findXMLTypeDescriptor(const char *qname);
    /* A struct type's fields by element name, for reads by the library
    ** types' names; null when the plain lookup has to answer. Kept for
    ** the read. */
    const jixXMLFieldIndex *fieldIndex(xrtti *type, jixS11nRttiFieldTable *table);

private:
    struct KnownType;
    /* A child whose value an attachment gives; the parent is referenced. */
    struct jixXMLHRefPlaceHolder {
        xstring elementName;
        int32_t childIndex;
        jixXMLElementHandler *parent;
    };

    /* The top element's handler stored and pushed. */
    void setTop(jixXMLElementHandler *handler);
    /* Per element: a scope is opened only where namespaces were declared. */
    void pushPendingNamespaces()
    {
        m_openElements++;
        if (m_pendingNs)
            openScope();
    }
    void popNamespaces()
    {
        if (m_openElements == 0)
            return;
        if (!m_nsDepths.empty() && m_nsDepths.back() == m_openElements)
            closeScope();
        m_openElements--;
    }
    void openScope();
    void closeScope();
    void parseElementAttributes(const XERCES_CPP_NAMESPACE_QUALIFIER Attributes &attrs);
    /* k: the type's entry when the caller has it. */
    jixXMLElementHandler *createElementHandler(xrtti *type, jixS11nRtti *descriptor, bool declaredAny,
                                               KnownType *k = nullptr);
    /* createElementHandler's answers that need no handler: a null element,
    ** a simple element of a type met before (k, when not null). True when
    ** it answered. */
    bool answeredWithoutHandler(xrtti *type, bool declaredAny, const KnownType *k);
    void pushHandler(jixXMLElementHandler *handler);
    /* A type name against the document's namespaces in the call's naming
    ** mode; null when nothing answers. */
    jixS11nRtti *resolveName(const char16_t *qname);
    jixS11nRtti *resolveNameUncached(const char16_t *qname);
    jixS11nRtti *resolveElementType(const char16_t *value, const char16_t *elementName);
    xobject *makeProxy(xrtti *type, jixS11nRtti *descriptor);
    void clearHRefs();
    void clearElementState()
    {
        m_textSize = 0;
        if (m_text)
            m_text[0] = '\0';
        m_hasText = false;
        m_null = m_simple = m_stringTyped = m_declaredAny = false;
        m_curType = nullptr;
        m_attrNull = false;
        m_typeAttr = m_arrayTypeAttr = m_proxyAttr = m_hrefAttr = nullptr;
    }
    jixS11nRtti *descriptorOf(xrtti *type);
    enum { BasicNone, BasicAny, BasicString, BasicBool, BasicInt, BasicReal };
    int32_t basicKind(xrtti *type) { return type ? basicKind(known(type)) : int32_t(BasicAny); }
    enum { HandleData, HandleBasic, HandleOther };
    bool isAnyType(xrtti *type) { return basicKind(type) == BasicAny; }
    /* The types met, by address in an open table: a read names the same
    ** few dozen over and over. A type keeps its slot to the read's end, so
    ** types sharing a first slot never trade it per element. */
    struct KnownType {
        xrtti *type = nullptr;
        jixS11nRtti *descriptor = nullptr;
        bool hasDescriptor = false;
        int32_t basic = -1;
        /* Which kind of type it is (KindUnknown until asked), with the type
        ** narrowed to that kind. */
        int32_t kind = 0;
        void *narrowed = nullptr;
        /* The field index last answered for the type, and its table. */
        jixS11nRttiFieldTable *indexTable = nullptr;
        const jixXMLFieldIndex *index = nullptr;
        /* How the type's own descriptor reads an element (Handle*; -1 until asked). */
        int32_t handling = -1;
        /* The declared type this type was last found to accept. */
        xrtti *accepted = nullptr;
    };
    KnownType *known(xrtti *type)
    {
        uint64_t a = reinterpret_cast<uintptr_t>(type);
        uint32_t i = (uint32_t)((a * 0x9E3779B97F4A7C15ull) >> (64 - kKnownTypeBits));
        /* Probed on to the next slot: the table is never let fill past half. */
        for (;; i = (i + 1) & (kKnownTypes - 1)) {
            KnownType &k = m_known[i];
            if (k.type == type)
                return &k;
            if (!k.type)
                return claim(k, type);
        }
    }
    KnownType *claim(KnownType &slot, xrtti *type);
    jixS11nRtti *descriptorOf(KnownType *k) { return k->hasDescriptor ? k->descriptor : learnDescriptor(k); }
    jixS11nRtti *learnDescriptor(KnownType *k);
    int32_t basicKind(KnownType *k) { return k->basic >= 0 ? k->basic : learnBasicKind(k); }
    int32_t learnBasicKind(KnownType *k);
    enum { KindUnknown, KindUnion, KindStruct, KindSequence, KindDictionary, KindArray, KindOther };
    /* The type's kind, narrowed once per type met rather than per element. */
    KnownType *kindOf(KnownType *k);

    jixXMLSoapConfig m_options;
    /* The shortest item element, "<i/>". */
    static constexpr int64_t kLeastItemBytes = 4;
    int64_t m_presizeRoom = 0;
    int32_t m_mode = 0;
    jixS11nContext *m_context = nullptr;
    jixXMLSoapProxyMap *m_proxyMap = nullptr;
    const XERCES_CPP_NAMESPACE_QUALIFIER Locator *m_locator = nullptr;
    xstring m_serverURL;
    xrtti *m_declaredType = nullptr;
    jixXMLElementHandler *m_top = nullptr;
    std::vector<jixXMLElementHandler *> m_handlers;
    std::vector<int32_t> m_counters;
    /* Elements open inside the top element's scope, and the depths at which
    ** the scopes of m_nsStack were opened. */
    int32_t m_openElements = 0;
    std::vector<int32_t> m_nsDepths;

    /* The current element's attributes. */
    bool m_attrNull = false;
    const char16_t *m_typeAttr = nullptr;
    const char16_t *m_arrayTypeAttr = nullptr;
    const char16_t *m_proxyAttr = nullptr;
    const char16_t *m_hrefAttr = nullptr;

    /* The current element's state. */
    /* A simple element's text, NUL-terminated; grown without filling, as
    ** each element's text is written over it. */
    std::unique_ptr<char[]> m_text;
    size_t m_textSize = 0;
    size_t m_textCapacity = 0;
    size_t m_textKept = 0;
    char *textRoom(size_t more);
    const char *text() const { return m_text ? m_text.get() : ""; }
    bool m_hasText = false;
    bool m_null = false;
    bool m_simple = false;
    bool m_stringTyped = false;
    bool m_declaredAny = false;
    xrtti *m_curType = nullptr;
    bool m_topEnded = false;
    xany m_simpleTop;

    std::map<std::u16string, jixXMLHRefPlaceHolder> m_hrefs;
    /* Per read: type names once resolved in the read's naming mode, and
    ** the descriptors of the types met. */
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view name) const { return std::hash<std::u16string_view>()(name); }
    };
    std::unordered_map<std::u16string, jixS11nRtti *, NameHash, std::equal_to<>> m_names;
    /* The names last answered from m_names, direct-mapped by their length
    ** and a few units: a document names the same types over and over. */
    struct RecentName {
        std::u16string name;
        jixS11nRtti *descriptor = nullptr;
    };
    static constexpr uint32_t kRecentNames = 64;
    RecentName m_recentNames[kRecentNames];
    static constexpr uint32_t kKnownTypeBits = 8;
    static constexpr uint32_t kKnownTypes = 1u << kKnownTypeBits;
    KnownType m_known[kKnownTypes];
    uint32_t m_knownCount = 0;
    /* The types met once the table is half full: their entries stay put
    ** (the map's nodes never move), as the table's do. */
    std::unordered_map<xrtti *, KnownType> m_spilled;
    /* Never replaced during a read: holders keep pointers to them. */
    std::map<std::pair<xrtti *, jixS11nRttiFieldTable *>, std::unique_ptr<jixXMLFieldIndex>> m_fieldIndexes;
    static constexpr size_t kHolderBlocksKept = 256;
    std::vector<void *> m_holderBlocks;
    jixXMLNsPfxMapStackEntry *m_pendingNs = nullptr;
    std::vector<jixXMLNsPfxMapStackEntry *> m_nsStack;
    /* Each scope's names of the attributes read on every element, made
    ** once as the scope opens. */
    struct NsAttrNames {
        const char *type;
        const char *arrayType;
        const char *null;
    };
    std::vector<NsAttrNames> m_nsAttrNames;
    /* The same names of every open scope in one list, each with its kind,
    ** remade as a scope opens or closes. */
    struct AttrName {
        const char *text;
        int32_t kind;
    };
    enum { AttrType, AttrArrayType, AttrNull };
    std::vector<AttrName> m_attrNames;
    void collectAttrNames();

    jixXMLDeserializationFactory(const jixXMLDeserializationFactory &) = delete;
    jixXMLDeserializationFactory &operator=(const jixXMLDeserializationFactory &) = delete;
};
