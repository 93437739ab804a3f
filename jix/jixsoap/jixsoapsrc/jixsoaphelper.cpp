/*
 * Turns values, calls and responses into element records for an XML writer. One top item is queued
 * by addObject, setCall or setResponse and taken by nextTopElement. For a value, writeAnyValue
 * finds its type and descriptor and then fills the record as empty, as simple text, or as complex
 * content supplied by an iterator or a marshal function. Records point at attribute iterators that
 * belong to the helper and are reused, so one record must be written before the next is filled.
 * Attachments met on the way are queued and fetched later with nextAttachment and writeAttachment,
 * and resetHelper clears the state between documents.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoaphelper.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "jix/jixsoap/jixsoapsrc/jixs11ncontext.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapcall.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapinit.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"

namespace {

// The limit as text for the error message. It has to stay equal to kMaxDimensionCount, which does
// the checking.
const char kMaxDimensions[] = "100";
constexpr int32_t kMaxDimensionCount = 100;

/* A pre-write hook's call: it fills the record itself. */
typedef void (*jixS11nPreWriteCall)(jixXMLSerializationHelper *helper, xobject *object, xrtti *type,
                                    jixS11nRtti *descriptor, jixXMLElementData *element);

// Accepts a null type and gives an empty string, so an error can be reported even when no type is
// known.
xstring typeNameOf(xrtti *type) { return type ? type->getName() : xstring(""); }

/* Messages of the writer's own, for what the catalogue has no text for. */
[[noreturn]] void raiseOwn(const char *format, const xstring &arg)
{
    // Only the first "%s" is replaced, by plain text insertion, so a percent sign inside the
    // argument has no effect. The exception is thrown directly, without the message service that
    // raise uses.
    std::string text(format);
    size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, xstrview(arg));
    throw new jixXMLException(xstring(text.c_str()));
}

} // namespace

jixXMLBaseSerializationHelper::~jixXMLBaseSerializationHelper() = default;

// The four attribute iterators are members that receive a pointer to this helper. They are set
// anew for an element that needs them, not allocated for it.
jixXMLSerializationHelper::jixXMLSerializationHelper(const jixXMLSoapConfig &options, const xstring &serviceText)
    : m_options(options), m_serviceText(serviceText), m_record(jixXMLSharedNsRecord()), m_nullIterator(this),
      m_typeIterator(this), m_arrayTypeIterator(this), m_hrefIterator(this)
{
}

// The same reset as between documents, so items and attachments left over from a write that
// stopped halfway are dropped too.
jixXMLSerializationHelper::~jixXMLSerializationHelper() { resetHelper(); }

// The code after a call to this relies on it not returning; requireDescriptor's callers, for one,
// use the result without a null test.
void jixXMLSerializationHelper::raise(const char *id, const xstring &a1, const xstring &a2, const xstring &a3)
{
    jixXMLRaise(m_options.getMessageService(), id, a1, a2, a3);
}

/* ---- Names ---- */

jixS11nRtti *jixXMLSerializationHelper::resolveDescriptor(xrtti *&type)
{
    // The type is both input and output: when a descriptor is found by name and has a type of its
    // own, that type replaces the caller's. Callers must go on with the changed pointer.
    if (!type)
        return nullptr;
    /* The registries do not change while a document is written: what was
    ** found once for a type holds until the helper is reset. */
    auto known = m_resolved.find(type);
    // A hit has to repeat the replacement of the type as well, or the second request for a type
    // would end differently from the first.
    if (known != m_resolved.end()) {
        type = known->second.type;
        return known->second.descriptor;
    }
    // Kept because the type may be overwritten below, while the cache must be keyed by the type
    // that was asked for.
    xrtti *asked = type;
    jixS11nRtti *d = nullptr;
    const char *name = type->nameText();
    // A type with a name is looked up in the registry by that name, and one without a name through
    // the property attached to it. A named type that the registry lacks does not fall back to the
    // property.
    if (name && *name) {
        d = jixS11nGetDescriptorByName(name);
        if (d && d->getRtti())
            type = d->getRtti();
    } else
        d = static_cast<jixS11nRtti *>(type->getProperty(JIX_S11N_PROPERTY));
    // Failures are not stored, so a type without a descriptor is searched for again at the next
    // request.
    if (d)
        m_resolved.emplace(asked, Resolved{d, type});
    return d;
}

// The variant for callers that cannot go on without a descriptor. The type in the message is the
// one asked for, since resolveDescriptor changes it only when it finds something.
jixS11nRtti *jixXMLSerializationHelper::requireDescriptor(xrtti *&type)
{
    jixS11nRtti *d = resolveDescriptor(type);
    if (!d)
        raise("JIXXML_MISSING_S11N_DESCR", typeNameOf(type));
    return d;
}

// The result refers to an entry of the cache, so it must not be kept beyond resetHelper, which
// empties it. The type must not be null.
const xstring &jixXMLSerializationHelper::libraryTypeName(xrtti *type)
{
    auto known = m_libraryNames.find(type);
    if (known == m_libraryNames.end())
        known = m_libraryNames.emplace(type, makeLibraryTypeName(type)).first;
    return known->second;
}

xstring jixXMLSerializationHelper::makeLibraryTypeName(xrtti *type)
{
    const char *name = type->nameText();
    if (!name)
        return xstring("");
    // Basic types take their names from the namespace record, so "real" appears under the record's
    // Double name. Everything else goes through the rewriting below.
    static const struct {
        const char *library;
        jixXMLNsBasicRecord::Name xml;
    } basics[] = {
        {"bool", jixXMLNsBasicRecord::Boolean}, {"int", jixXMLNsBasicRecord::Int},
        {"real", jixXMLNsBasicRecord::Double},  {"string", jixXMLNsBasicRecord::String},
        {"any", jixXMLNsBasicRecord::AnyType},
    };
    for (const auto &b : basics)
        if (std::strcmp(name, b.library) == 0)
            return xstring(m_record->name(b.xml));
    // A name without a scope needs no rewriting and is returned unchanged.
    if (!std::strstr(name, "::"))
        return type->getName();
    // A colon would separate a namespace prefix in an XML name, so each "::" becomes a single
    // hyphen: "a::b::C" gives "a-b-C". Looking at p[1] stays inside the string, as at worst it is
    // the terminating zero. A lone colon is copied.
    std::string out;
    for (const char *p = name; *p; p++) {
        if (p[0] == ':' && p[1] == ':') {
            out += '-';
            p++;
        } else
            out += *p;
    }
    return xstring(out.c_str());
}

// With library names switched on, the descriptor is not consulted at all. Otherwise a null
// descriptor is looked up from the type, and one whose type name is empty raises an error instead
// of producing an empty type attribute. The type is passed by value, so a replacement made by the
// lookup stays local.
xstring jixXMLSerializationHelper::xmlTypeName(xrtti *type, jixS11nRtti *descriptor)
{
    if (libraryTypeNames() && type)
        return libraryTypeName(type);
    if (!descriptor)
        descriptor = requireDescriptor(type);
    xstring name = descriptor->getTypeName();
    if (name.IsEmpty())
        raise("JIXXML_NO_TYPE_S11N_NAME", typeNameOf(type));
    return name;
}

void jixXMLSerializationHelper::fillTypeAttribute(jixXMLAttributeData &attribute, xrtti *type, jixS11nRtti *descriptor)
{
    attribute.name = m_record->name(jixXMLNsBasicRecord::Type);
    if (libraryTypeNames() && type)
        attribute.value = libraryTypeName(type);
    else
        attribute.value = xmlTypeName(type, descriptor);
}

void jixXMLSerializationHelper::fillArrayTypeAttribute(jixXMLAttributeData &attribute, xrtti *elemType,
                                                       const xstring &elemTypeName, int32_t dimCount,
                                                       const int32_t *dims)
{
    // Exactly 100 dimensions still pass; 101 raise the error.
    if (dimCount > kMaxDimensionCount)
        raise("JIXXML_TOO_MANY_DIMENSIONS", xstring(kMaxDimensions));
    attribute.name = m_record->name(jixXMLNsBasicRecord::ArrayType);
    xstring name = elemTypeName;
    // An empty name asks for the name to be worked out from the element type. Dictionaries may
    // pass the name of their entry type instead, see entryTypeName.
    if (name.IsEmpty()) {
        if (structItemsAnyType() && xrttistruct::tryNarrow(elemType))
            name = m_record->name(jixXMLNsBasicRecord::AnyType);
        else {
            xrtti *type = elemType;
            jixS11nRtti *d = requireDescriptor(type);
            name = xmlTypeName(type, d);
        }
    }
    std::string value(xstrview(name));
    value += '[';
    // Dimensions 2 and 3 give "[2,3]" in the list form and "[6]" in the product form, while a
    // single dimension of 5 gives "[5]" in both. With no dimensions the list form gives "[]" and
    // the product form "[1]".
    if (dimCount == 1)
        value += std::to_string(dims[0]);
    else if (listDimensions()) {
        for (int32_t i = 0; i < dimCount; i++) {
            if (i)
                value += ',';
            value += std::to_string(dims[i]);
        }
    } else {
        /* 32-bit, as the form has always written the product. */
        uint32_t product = 1;
        // The multiplication is unsigned because it then wraps in a defined way, where signed
        // overflow would be undefined: 65536 times 65536 gives 0.
        for (int32_t i = 0; i < dimCount; i++)
            product *= (uint32_t)dims[i];
        value += std::to_string((int32_t)product);
    }
    value += ']';
    attribute.value = xstring(value.c_str());
}

/* ---- Records ---- */

const xstring &jixXMLSerializationHelper::numberText(const char *text)
{
    /* Written before the next value is filled, so the one buffer is free
    ** again by then and takes the text in place. */
    m_numberText = text;
    return m_numberText;
}

// The shared null iterator needs no data about the element, so unlike the type iterators it is not
// set before use.
void jixXMLSerializationHelper::fillNull(jixXMLElementData &element)
{
    element.contentKind = JIX_XML_CONTENT_EMPTY;
    element.attributes = &m_nullIterator;
}

// Without typed and without the option for simple values, the attributes are left as the caller
// had them. The descriptor may be null, as it is from the sink's writers; fillTypeAttribute then
// finds it from the type.
void jixXMLSerializationHelper::fillSimple(jixXMLElementData &element, const xstring &text, xrtti *type,
                                           jixS11nRtti *descriptor, bool typed)
{
    element.contentKind = JIX_XML_CONTENT_SIMPLE;
    element.text = text;
    if (typed || typeSimpleValues()) {
        m_typeIterator.set(type, descriptor);
        element.attributes = &m_typeIterator;
    }
}

// Works in three steps: the kind of the value gives the type, the type gives the descriptor and,
// for a top element, the name, and then the kind is examined again to fill the content. The type
// has to be settled first because the name may depend on it.
void jixXMLSerializationHelper::writeAnyValue(const xstring &name, const xany &value, bool typed,
                                              jixXMLElementData &element)
{
    xrtti *type = nullptr;
    xobject *object = nullptr;
    switch (value.kind()) {
    case xany::Int: type = xrttibasic::get_int(); break;
    case xany::Bool: type = xrttibasic::get_bool(); break;
    case xany::Real: type = xrttibasic::get_real(); break;
    case xany::String: type = xrttibasic::get_string(); break;
    case xany::Enum:
        /* The form has no enumeration values; reading one as an object
        ** would end the process. */
        raiseOwn("Enumeration value of JIX type %s has no XML form", typeNameOf(value.enumType()));
    case xany::Object:
        object = value.toObject();
        // The undefined marker is not a real object and must not be asked for its type, so it is
        // treated as type any.
        if (object && object != XOBJECT_UNDEFINED) {
            type = ::xgettype(object);
            break;
        }
        [[fallthrough]];
    default: type = xrttibasic::get_any(); break;
    }
    // May replace the type, so everything below works with the descriptor's type and not
    // necessarily with that of the object.
    jixS11nRtti *descriptor = requireDescriptor(type);
    // A null name, not merely an empty one, means that the caller leaves the choice to this
    // method. It is then the type's name or "Top", depending on the option.
    if (name.IsNull())
        element.name = topElementByType() ? xmlTypeName(type, descriptor) : xstring("Top");
    else
        element.setName(name);

    char text[JIX_SIMPLE_TEXT_MAX];
    switch (value.kind()) {
    case xany::Null: fillNull(element); return;
    case xany::Int:
        formatInt(value.toInt(), text);
        fillSimple(element, numberText(text), type, descriptor, typed);
        return;
    case xany::Real:
        formatReal(value.toReal(), text);
        fillSimple(element, numberText(text), type, descriptor, typed);
        return;
    case xany::String: fillSimple(element, value.heldString(), type, descriptor, typed); return;
    case xany::Object:
        // A real object leaves the switch and is handled below; the undefined marker falls through
        // and is written as simple text.
        if (object && object != XOBJECT_UNDEFINED)
            break;
        [[fallthrough]];
    default:
        /* Undefined reads as the non-zero byte 0x81. */
        fillSimple(element, xstring(value.kind() == xany::Bool && !value.toBool() ? "false" : "true"), type, descriptor,
                   typed);
        return;
    }

    jixS11nRttiProxy *proxy = nullptr;
    // The special descriptors are tried before the general path, and each of them returns: first
    // proxy, then attachment, then pre-write hook. fillObject sees only what none of them took.
    if (descriptor->isProxy(&proxy)) {
        xrttiobject *objectType = xrttiobject::tryNarrow(type);
        // The descriptor's type may not be an object type, and in that case the object's own type
        // is used for the iterator.
        fillIterator(element,
                     new jixXMLSoapProxyIterator(this, object, objectType ? objectType : ::xgettype(object), proxy));
        return;
    }
    if (descriptor->isDataHandler()) {
        // The element will hold only a reference, so there must be a further message part to carry
        // the data. resetHelper turns m_multipart off, so it has to be set again for each
        // document.
        if (!m_multipart)
            raiseOwn("Attachment of JIX type %s needs a multipart write", typeNameOf(type));
        xstring id = makePartId();
        jixdatahandler *handler = jixS11nRttiDataHandler::toDataHandler(object);
        // The id and the handler are pushed together, so the two lists stay in step and their
        // front entries belong to each other. The handle remains in the list until writeAttachment
        // has written the part.
        m_attachmentIds.push_back(id);
        m_attachments.push_back(xrchandle<jixdatahandler>(handler));
        // An id of "a1" is written as "cid:a1", the URL form that points at the message part with
        // that Content-ID.
        m_hrefIterator.set(xstring((std::string("cid:") + xstrview(id)).c_str()));
        element.contentKind = JIX_XML_CONTENT_COMPLEX;
        element.attributes = &m_hrefIterator;
        return;
    }
    if (descriptor->getPreWrite()) {
        // The hook is stored as a generic pointer, so it must have been registered with exactly
        // this signature.
        reinterpret_cast<jixS11nPreWriteCall>(descriptor->getPreWrite())(this, object, type, descriptor, &element);
        // A hook that handles the object has to set the attributes. If they are still null, the
        // type counts as unknown and an error is raised.
        if (!element.attributes)
            raise("JIXXML_TYPE_UNKNOWN_TO_SERVER", typeNameOf(type));
        return;
    }
    fillObject(element, object, type, descriptor, typed);
}

// Without a marshal function an iterator supplies both attributes and children. With one, the
// function writes the children later from the stored object pointer, and only the attributes are
// prepared here.
void jixXMLSerializationHelper::fillObject(jixXMLElementData &element, xobject *object, xrtti *type,
                                           jixS11nRtti *descriptor, bool typed)
{
    if (!descriptor->getMarshal()) {
        fillIterator(element, createObjectIterator(object, type, descriptor, typed));
        return;
    }
    element.contentKind = JIX_XML_CONTENT_COMPLEX;
    element.marshal = descriptor->getMarshal();
    element.object = object;
    assignElementAttrs(element, object, type, descriptor, typed);
}

// Goes past the proxy, attachment and hook tests of writeAnyValue, so calling it from a pre-write
// hook does not run that hook again. The caller must have resolved the descriptor already.
void jixXMLSerializationHelper::fillObjectElement(jixXMLElementData &element, xobject *object, xrtti *type,
                                                  jixS11nRtti *descriptor)
{
    fillObject(element, object, type, descriptor, true);
}

// One object serves as both the attribute and the element iterator. The two pointers are therefore
// the same object, and whoever disposes of it must count it once.
void jixXMLSerializationHelper::fillIterator(jixXMLElementData &element, jixXMLDoubleIterator *it)
{
    element.contentKind = JIX_XML_CONTENT_COMPLEX;
    element.attributes = it;
    element.elements = it;
}

// bucketCount includes free slots, for which keyAt returns false. A dictionary with 8 slots and 3
// keys gives 3, the number of entries that the array type attribute needs.
int32_t jixXMLSerializationHelper::countEntries(xrttidictionary *type, xobject *dictionary)
{
    int32_t slots = type->bucketCount(dictionary), count = 0;
    for (int32_t i = 0; i < slots; i++) {
        xstring key;
        if (type->keyAt(dictionary, i, key))
            count++;
    }
    return count;
}

// An empty result makes fillArrayTypeAttribute use the element type instead. The order of the
// tests matters: isDictionary sets d, which the last test then uses.
xstring jixXMLSerializationHelper::entryTypeName(jixS11nRtti *descriptor)
{
    jixS11nRttiDictionary *d = nullptr;
    if (libraryTypeNames() || !descriptor->isDictionary(&d) || !d->getEntry())
        return xstring();
    return d->getEntry()->getTypeName();
}

jixXMLDoubleIterator *jixXMLSerializationHelper::createObjectIterator(xobject *object, xrtti *type,
                                                                      jixS11nRtti *descriptor, bool typed)
{
    // A container states its own type only if the value is typed and the option is on. The sink's
    // writers pass false for typed.
    bool container = typed && containerOwnType();
    if (xrttistruct *t = xrttistruct::tryNarrow(type)) {
        jixS11nRttiStruct *d = nullptr;
        // The type and the descriptor come from different sources, so their kinds are compared
        // here. A struct type registered with, say, a sequence descriptor raises an error; the
        // other kinds below are checked likewise.
        if (!descriptor->isStruct(&d))
            raise("JIXXML_INVALID_STRUCT_DESCR", typeNameOf(type));
        return new jixXMLStructObjectIterator(this, object, t, d);
    }
    if (xrttisequence *t = xrttisequence::tryNarrow(type)) {
        jixS11nRttiSequence *d = nullptr;
        if (!descriptor->isSequence(&d))
            raise("JIXXML_INVALID_SEQ_DESCR", typeNameOf(type));
        return new jixXMLSequenceIterator(this, object, t, d, container);
    }
    if (xrttidictionary *t = xrttidictionary::tryNarrow(type)) {
        jixS11nRttiDictionary *d = nullptr;
        if (!descriptor->isDictionary(&d))
            raise("JIXXML_INVALID_DICT_DESCR", typeNameOf(type));
        return new jixXMLDictionaryIterator(this, object, t, d, container);
    }
    if (xrttiarray *t = xrttiarray::tryNarrow(type)) {
        jixS11nRttiArray *d = nullptr;
        if (!descriptor->isArray(&d))
            raise("JIXXML_INVALID_ARRAY_DESCR", typeNameOf(type));
        return new jixXMLArrayIterator(this, object, t, d, container);
    }
    if (xrttiunion *t = xrttiunion::tryNarrow(type)) {
        jixS11nRttiUnion *d = nullptr;
        if (!descriptor->isUnion(&d))
            raise("JIXXML_INVALID_UNION_DESCR", typeNameOf(type));
        // Unlike the containers, a union gets the flag when the value is typed or when the option
        // for union members is on.
        return new jixXMLUnionIterator(this, object, t, d, typed || typeUnionMembers());
    }
    // raiseOwn is declared as not returning, which is why no return statement follows.
    raiseOwn("Unclassified JIX type %s cannot be written", typeNameOf(type));
}

// Picks the attributes for elements whose children come from a marshal function, where no object
// iterator exists to supply them. Structs and unions get a type, the containers an array type with
// their sizes.
void jixXMLSerializationHelper::assignElementAttrs(jixXMLElementData &element, xobject *object, xrtti *type,
                                                   jixS11nRtti *descriptor, bool typed)
{
    bool container = typed && containerOwnType();
    if (xrttistruct::tryNarrow(type) || xrttiunion::tryNarrow(type)) {
        m_typeIterator.set(type, descriptor);
        element.attributes = &m_typeIterator;
        return;
    }
    if (xrttisequence *t = xrttisequence::tryNarrow(type)) {
        int32_t length = t->length(object);
        // The size is passed by the address of a local variable, so the iterator can rely on that
        // address only during the call.
        m_arrayTypeIterator.set(type, descriptor, container, t->elemType(), xstring(), 1, &length);
    } else if (xrttiarray *t = xrttiarray::tryNarrow(type)) {
        // A negative count would turn into a huge size in the cast, so it is raised to 0 first.
        std::vector<int32_t> dims((size_t)std::max(t->dimCount(), 0));
        for (size_t i = 0; i < dims.size(); i++)
            dims[i] = t->dimAt((int32_t)i);
        m_arrayTypeIterator.set(type, descriptor, container, t->elemType(), xstring(), (int32_t)dims.size(),
                                dims.data());
    } else if (xrttidictionary *t = xrttidictionary::tryNarrow(type)) {
        // Needs a pass over all slots, since the number of slots is not the number of entries.
        int32_t count = countEntries(t, object);
        m_arrayTypeIterator.set(type, descriptor, container, xrttibasic::get_any(), entryTypeName(descriptor), 1,
                                &count);
    } else
        raiseOwn("Unclassified JIX type %s cannot be written", typeNameOf(type));
    element.attributes = &m_arrayTypeIterator;
}

void jixXMLSerializationHelper::writeNamedValue(jixXMLElementData &element, const xstring &name, const xany &value)
{
    writeAnyValue(name, value, true, element);
}

/* ---- The queue ---- */

void jixXMLSerializationHelper::addObject(const xany &value)
{
    // At most one top item may wait, whichever kind it is. setCall and setResponse make the same
    // test, so a second item raises an error until nextTopElement has taken the first.
    if (m_pendingCall || m_pendingResponse || !m_objects.empty())
        raise("JIXXML_MULTIPLE_OBJECTS");
    m_objects.push_back(value);
}

void jixXMLSerializationHelper::setCall(jixXMLSoapCallRecord *call)
{
    if (m_pendingCall || m_pendingResponse || !m_objects.empty())
        raise("JIXXML_MULTIPLE_OBJECTS");
    // Only the pointer is kept, so the caller's record must still exist when nextTopElement takes
    // it.
    m_pendingCall = call;
}

void jixXMLSerializationHelper::setResponse(jixXMLSoapResponseRecord *response)
{
    if (m_pendingCall || m_pendingResponse || !m_objects.empty())
        raise("JIXXML_MULTIPLE_OBJECTS");
    m_pendingResponse = response;
}

// Returns false once nothing is waiting, so it can be called in a loop. The item is removed from
// the queue as it is handed out, which also makes room for the next one.
bool jixXMLSerializationHelper::nextTopElement(jixXMLElementData &element)
{
    if (jixXMLSoapCallRecord *call = m_pendingCall) {
        // Cleared at once, so the next call does not deliver the same record again.
        m_pendingCall = nullptr;
        element.setName(call->name);
        element.contentKind = JIX_XML_CONTENT_COMPLEX;
        jixXMLSoapCallIterator *it = new jixXMLSoapCallIterator(call, this);
        element.attributes = it;
        element.elements = it;
        return true;
    }
    if (jixXMLSoapResponseRecord *response = m_pendingResponse) {
        m_pendingResponse = nullptr;
        jixXMLObjectIterator *it;
        // A fault takes its element name from the namespace record and ignores the response's own
        // name, which the void and value kinds use. An unknown kind raises an error after the
        // response has already left the queue.
        if (response->kind == JIX_SOAP_RESPONSE_FAULT) {
            element.setName(xstring(m_record->name(jixXMLNsBasicRecord::Fault)));
            it = new jixXMLSoapFaultIterator(response, this);
        } else if (response->kind == JIX_SOAP_RESPONSE_VOID || response->kind == JIX_SOAP_RESPONSE_VALUE) {
            element.setName(response->name);
            it = new jixXMLSoapResultIterator(response, this);
        } else
            raise("JIXXML_INVALID_RESPONSE_KIND");
        element.contentKind = JIX_XML_CONTENT_COMPLEX;
        element.attributes = it;
        element.elements = it;
        return true;
    }
    if (m_objects.empty())
        return false;
    // The value is passed by reference, so it can be erased only after the record has been filled.
    // If filling raises an error, the value stays queued until resetHelper.
    writeAnyValue(xstring(), m_objects.front(), true, element);
    m_objects.erase(m_objects.begin());
    return true;
}

// Only looks at the first attachment and does not remove it; writeAttachment does that. The two
// must therefore be called in turn, or the same id comes back again.
bool jixXMLSerializationHelper::nextAttachment(xstring &id, qmoMPHeaders &headers)
{
    if (m_attachmentIds.empty() || m_attachments.empty())
        return false;
    id = m_attachmentIds.front();
    if (jixdatahandler *handler = m_attachments.front().get())
        handler->addPartHeaders(headers);
    return true;
}

// Writes the attachment at the front of the list whatever id is passed, since the id serves only
// the error message. Callers should pass the id and headers they got from nextAttachment.
void jixXMLSerializationHelper::writeAttachment(qmoOStream &out, const xstring &id, qmoMPHeaders &headers)
{
    if (m_attachmentIds.empty() || m_attachments.empty())
        return;
    jixdatahandler *handler = m_attachments.front().get();
    // A missing handler counts as a failed write. The error is raised before the pair is removed,
    // so it remains at the front.
    if (!handler || !handler->writeData(out, headers))
        raise("JIXXML_FAILED_WRITE_ATTACHMENT", id);
    m_attachmentIds.erase(m_attachmentIds.begin());
    m_attachments.erase(m_attachments.begin());
}

// Also empties the caches of descriptors and library names, because their entries hold only as
// long as the registries are unchanged, which is assumed for one document.
void jixXMLSerializationHelper::resetHelper()
{
    m_multipart = false;
    m_objects.clear();
    m_attachmentIds.clear();
    m_attachments.clear();
    m_pendingCall = nullptr;
    m_pendingResponse = nullptr;
    m_context = nullptr;
    m_proxyMap = nullptr;
    m_nullIterator.reset();
    m_typeIterator.reset();
    m_arrayTypeIterator.reset();
    m_hrefIterator.reset();
    m_open.clear();
    m_resolved.clear();
    m_libraryNames.clear();
}

// Compares addresses along the path of objects that are still open, not all objects seen so far.
// An object that appears twice side by side is fine, while A holding B holding A raises an error
// at the second A.
void jixXMLSerializationHelper::enterObject(xobject *object)
{
    if (std::find(m_open.begin(), m_open.end(), object) != m_open.end())
        raiseOwn("Cyclic object graph: an object of JIX type %s contains itself", typeNameOf(::xgettype(object)));
    m_open.push_back(object);
}

// Removes whatever was entered last, so calls must be paired with enterObject in nested order. An
// empty list is accepted, as it may be after resetHelper.
void jixXMLSerializationHelper::leaveObject()
{
    if (!m_open.empty())
        m_open.pop_back();
}

/* ---- The sink's writes ---- */

void jixXMLSerializationHelper::writeValue(const xstring &name, const xany &value, jixXMLElementData &element)
{
    writeAnyValue(name, value, true, element);
}

void jixXMLSerializationHelper::writeNull(const xstring &name, jixXMLElementData &element)
{
    element.setName(name);
    fillNull(element);
}

// Any non-zero byte is written as "true". The null descriptor is enough, since it can be found
// from the type when the attribute is made.
void jixXMLSerializationHelper::writeBool(const xstring &name, unsigned char value, jixXMLElementData &element)
{
    element.setName(name);
    fillSimple(element, xstring(value ? "true" : "false"), xrttibasic::get_bool(), nullptr, true);
}

void jixXMLSerializationHelper::writeInt(const xstring &name, int32_t value, jixXMLElementData &element)
{
    char text[JIX_SIMPLE_TEXT_MAX];
    formatInt(value, text);
    element.setName(name);
    fillSimple(element, xstring(text), xrttibasic::get_int(), nullptr, true);
}

void jixXMLSerializationHelper::writeReal(const xstring &name, double value, jixXMLElementData &element)
{
    char text[JIX_SIMPLE_TEXT_MAX];
    formatReal(value, text);
    element.setName(name);
    fillSimple(element, xstring(text), xrttibasic::get_real(), nullptr, true);
}

// Passes false for typed, unlike the bool, int and real writers, so a string carries a type
// attribute only if the option for simple values is on.
void jixXMLSerializationHelper::writeString(const xstring &name, const xstring &value, jixXMLElementData &element)
{
    element.setName(name);
    fillSimple(element, value, xrttibasic::get_string(), nullptr, false);
}

// The common first half of the sink's object writers. True means that a marshal function will
// write the content and the caller must still set the attributes; false means that an iterator
// already supplies both. The type and descriptor are handed back for that second step. The object
// must be a real one, as null and the undefined marker are not tested here.
bool jixXMLSerializationHelper::fillSinkObject(const xstring &name, xobject *object, jixXMLElementData &element,
                                               xrtti *&type, jixS11nRtti *&descriptor)
{
    type = ::xgettype(object);
    descriptor = requireDescriptor(type);
    element.setName(name);
    if (!descriptor->getMarshal()) {
        fillIterator(element, createObjectIterator(object, type, descriptor, false));
        return false;
    }
    element.contentKind = JIX_XML_CONTENT_COMPLEX;
    element.marshal = descriptor->getMarshal();
    element.object = object;
    return true;
}

void jixXMLSerializationHelper::writeStruct(const xstring &name, xobject *object, jixXMLElementData &element)
{
    xrtti *type = ::xgettype(object);
    jixS11nRtti *d = requireDescriptor(type);
    // A hook fills the record in place of the normal path, but the name is set beforehand because
    // the hook's record must carry the caller's name.
    if (d->getPreWrite()) {
        element.setName(name);
        reinterpret_cast<jixS11nPreWriteCall>(d->getPreWrite())(this, object, type, d, &element);
        return;
    }
    // Looks the type up again, which is cheap because requireDescriptor has just cached it.
    if (fillSinkObject(name, object, element, type, d)) {
        m_typeIterator.set(type, d);
        element.attributes = &m_typeIterator;
    }
}

void jixXMLSerializationHelper::writeUnion(const xstring &name, xobject *object, jixXMLElementData &element)
{
    xrtti *type = nullptr;
    jixS11nRtti *d = nullptr;
    if (fillSinkObject(name, object, element, type, d)) {
        m_typeIterator.set(type, d);
        element.attributes = &m_typeIterator;
    }
}

void jixXMLSerializationHelper::writeSequence(const xstring &name, xobject *object, int32_t length,
                                              jixXMLElementData &element)
{
    xrtti *type = nullptr;
    jixS11nRtti *d = nullptr;
    if (!fillSinkObject(name, object, element, type, d))
        return;
    xrttisequence *t = xrttisequence::tryNarrow(type);
    // Uses the length given by the caller and does not read it from the object. If the type is not
    // a sequence, the elements are declared as any.
    m_arrayTypeIterator.set(type, d, false, t ? t->elemType() : xrttibasic::get_any(), xstring(), 1, &length);
    element.attributes = &m_arrayTypeIterator;
}

void jixXMLSerializationHelper::writeDictionary(const xstring &name, xobject *object, int32_t count,
                                                jixXMLElementData &element)
{
    xrtti *type = nullptr;
    jixS11nRtti *d = nullptr;
    if (!fillSinkObject(name, object, element, type, d))
        return;
    // The count is the caller's, so the slots are not scanned as in assignElementAttrs. An empty
    // entry name leads to the any type.
    m_arrayTypeIterator.set(type, d, false, xrttibasic::get_any(), entryTypeName(d), 1, &count);
    element.attributes = &m_arrayTypeIterator;
}

void jixXMLSerializationHelper::writeArray(const xstring &name, xobject *object, int32_t dimCount, const int32_t *dims,
                                           jixXMLElementData &element)
{
    xrtti *type = nullptr;
    jixS11nRtti *d = nullptr;
    if (!fillSinkObject(name, object, element, type, d))
        return;
    xrttiarray *t = xrttiarray::tryNarrow(type);
    // The dimensions come from the caller and not from the type. The limit of 100 is applied when
    // fillArrayTypeAttribute builds the text.
    m_arrayTypeIterator.set(type, d, false, t ? t->elemType() : xrttibasic::get_any(), xstring(), dimCount, dims);
    element.attributes = &m_arrayTypeIterator;
}
