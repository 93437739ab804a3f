/*
 * Maintains the descriptors that tie XML type names to runtime types, and resolves names to them.
 * Registration fills process-wide tables keyed by namespace URI and then by local name; a
 * namespace entry links a prefix to one of those type maps, and jixS11nResolveTypeName walks the
 * entries from index 0 upward. The link is made when the prefix is declared, so a URI needs a type
 * map by then, while types added to an existing map later are still found. Descriptors can also be
 * attached to a runtime type as a property, which gives a second way to reach them.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "jix/jixsoap/jixsoapsrc/jixsoapinit.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapnsmap.h"

/* ---- Kind tests ---- */

#define JIX_S11N_DEFINE_FALSE(Kind, Type)                                                                              \
    bool jixS11nRtti::is##Kind(Type **) { return false; }
// The base answers false and leaves the out pointer untouched, so callers should initialize it
// first, as jixS11nCreateClientProxy does. The versions defined below store this and accept a null
// out when only the answer matters.
JIX_S11N_KIND_TESTS(JIX_S11N_DEFINE_FALSE)

#define JIX_S11N_DEFINE_TRUE(Class, Kind, Type)                                                                        \
    bool Class::is##Kind(Type **out)                                                                                   \
    {                                                                                                                  \
        if (out)                                                                                                       \
            *out = this;                                                                                               \
        return true;                                                                                                   \
    }
JIX_S11N_DEFINE_TRUE(jixS11nRttiBasic, Basic, jixS11nRttiBasic)
JIX_S11N_DEFINE_TRUE(jixS11nRttiClass, Class, jixS11nRttiClass)
JIX_S11N_DEFINE_TRUE(jixS11nRttiStruct, Struct, jixS11nRttiStruct)
JIX_S11N_DEFINE_TRUE(jixS11nRttiExternal, External, jixS11nRttiExternal)
JIX_S11N_DEFINE_TRUE(jixS11nRttiException, Exception, jixS11nRttiException)
JIX_S11N_DEFINE_TRUE(jixS11nRttiInterface, Interface, jixS11nRttiInterface)
JIX_S11N_DEFINE_TRUE(jixS11nRttiUnion, Union, jixS11nRttiUnion)
JIX_S11N_DEFINE_TRUE(jixS11nRttiArray, Array, jixS11nRttiArray)
JIX_S11N_DEFINE_TRUE(jixS11nRttiSequence, Sequence, jixS11nRttiSequence)
JIX_S11N_DEFINE_TRUE(jixS11nRttiDictionary, Dictionary, jixS11nRttiDictionary)
JIX_S11N_DEFINE_TRUE(jixS11nRttiDictEntry, DictEntry, jixS11nRttiDictEntry)
JIX_S11N_DEFINE_TRUE(jixS11nRttiDataHandler, DataHandler, jixS11nRttiDataHandler)
JIX_S11N_DEFINE_TRUE(jixS11nRttiProxy, Proxy, jixS11nRttiProxy)

jixS11nRtti::jixS11nRtti(xrtti *rtti, const xstring &typeName) : m_rtti(rtti), m_typeName(typeName) {}

/* ---- Fields ---- */

void jixS11nRttiField::init(xrttiattr *attribute, const char *name)
{
    m_attribute = attribute;
    m_name = name;
    // A null name is treated as empty, so the wide copy exists for every field and findByName can
    // compare it without a test.
    size_t n = name ? std::strlen(name) : 0;
    m_wideName = new char16_t[n + 1];
    // Each byte becomes one unit, with no UTF-8 decoding. The cast keeps a byte such as 0xE9 at
    // 0x00E9; a signed char would be extended to 0xFFE9.
    for (size_t i = 0; i < n; i++)
        m_wideName[i] = (unsigned char)name[i];
    m_wideName[n] = 0;
}

// The four constructors differ in the setter they store. The type of that function pointer selects
// the overload and so decides which of the set members is filled.
jixS11nRttiField::jixS11nRttiField(xrttiattr *attribute, const char *name, jixS11nSetFieldAny set) : setAny(set)
{
    init(attribute, name);
}
jixS11nRttiField::jixS11nRttiField(xrttiattr *attribute, const char *name, jixS11nSetFieldDiscr set)
    : setDiscriminator(set)
{
    init(attribute, name);
}
jixS11nRttiField::jixS11nRttiField(xrttiattr *attribute, const char *name, jixS11nSetFieldText set) : setText(set)
{
    init(attribute, name);
}
jixS11nRttiField::jixS11nRttiField(xrttiattr *attribute, const char *name, jixS11nSetFieldObject set) : setObject(set)
{
    init(attribute, name);
}
// The wide name is the one thing released here; the attribute passed to init is not deleted.
jixS11nRttiField::~jixS11nRttiField() { delete[] m_wideName; }

jixS11nRttiField *jixS11nRttiFieldTable::findByName(const char *name) const
{
    // A linear scan in table order, so the first of two equal names wins. A null name ends the
    // loop before its first step.
    for (int32_t i = 0; name && i < count; i++)
        if (fields[i]->getName() == name)
            return fields[i];
    return nullptr;
}

jixS11nRttiField *jixS11nRttiFieldTable::findByName(const char16_t *name) const
{
    // The length includes the terminator, so a name that is only the beginning of a field name
    // does not match: for "id" three units are compared, and the field "idx" differs at the third.
    for (int32_t i = 0; name && i < count; i++)
        if (std::char_traits<char16_t>::compare(fields[i]->getWideName(), name,
                                                std::char_traits<char16_t>::length(name) + 1) == 0)
            return fields[i];
    return nullptr;
}

jixS11nRttiField *jixS11nRttiFieldTable::findByAttribute(xrttiattr *attribute) const
{
    // Attributes are matched by address, so the very attribute object given to the field's
    // constructor has to be passed.
    for (int32_t i = 0; i < count; i++)
        if (fields[i]->getAttribute() == attribute)
            return fields[i];
    return nullptr;
}

/* ---- Struct kinds ---- */

jixS11nRttiStruct::jixS11nRttiStruct(xrtti *rtti, const xstring &typeName)
    : jixS11nRttiClass(rtti, typeName, nullptr, nullptr, 0)
{
}

jixS11nRttiStruct::jixS11nRttiStruct(xrtti *rtti, const xstring &typeName, jixS11nRttiFieldTable *fields,
                                     jixS11nCreate create, jixS11nToObject toObject, int32_t reserved)
    : jixS11nRttiClass(rtti, typeName, create, toObject, reserved), m_fields(fields)
{
}

// A struct without a field table and an index outside the table both give null, so callers need no
// separate bounds check.
jixS11nRttiField *jixS11nRttiStruct::getField(int32_t i) const
{
    return m_fields && i >= 0 && i < m_fields->count ? m_fields->fields[i] : nullptr;
}

// Extends the semicolon-separated list and makes sure the dictionary exists. The two callers rely
// on the latter, which is why they call this before they touch m_deprecatedNames.
void jixS11nRttiStruct::appendDeprecated(const xstring &text)
{
    if (!m_deprecatedNames)
        m_deprecatedNames = new xbooldictionary();
    if (m_deprecatedList.IsNull() || m_deprecatedList.GetLength() == 0)
        m_deprecatedList = text;
    else {
        m_deprecatedList += ";";
        m_deprecatedList += text;
    }
}

void jixS11nRttiStruct::addDeprecatedName(const char *text)
{
    if (!text)
        return;
    appendDeprecated(xstring(text));
    std::string all(text);
    size_t start = 0;
    // The text is stored whole in the list but split here for the dictionary. For "a;;b", of size
    // 4, the pieces start at 0, 2 and 3; the empty one at 2 is skipped, and after "b" start
    // becomes 5, which ends the loop.
    while (start <= all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos)
            end = all.size();
        if (end > start)
            m_deprecatedNames->set(all.substr(start, end - start).c_str(), 0);
        start = end + 1;
    }
}

void jixS11nRttiStruct::addDeprecatedNames(xstringsequence *names)
{
    // Unlike addDeprecatedName, each element is taken as one name and is not split at semicolons.
    // Null elements are skipped and a null sequence adds nothing.
    for (int32_t i = 0; names && i < names->length(); i++) {
        xstring name = names->get(i);
        if (name.IsNull())
            continue;
        appendDeprecated(name);
        m_deprecatedNames->set(name, 0);
    }
}

// The discriminator is a field object of its own, named "discr", and is not added to the table
// here, so getField does not reach it through this constructor. A null rtti is tolerated and gives
// that field a null attribute.
jixS11nRttiUnion::jixS11nRttiUnion(xrttiunion *rtti, const xstring &typeName, jixS11nRttiFieldTable *fields,
                                   jixS11nCreate create, jixS11nToObject toObject, int32_t reserved,
                                   jixS11nSetFieldDiscr setDiscriminator)
    : jixS11nRttiStruct(rtti, typeName, fields, create, toObject, reserved),
      m_discriminator(rtti ? rtti->discriminator() : nullptr, "discr", setDiscriminator)
{
}

/* ---- Collection kinds ---- */

jixS11nRttiArray::jixS11nRttiArray(xrtti *rtti, const xstring &typeName, jixS11nCreate create, jixS11nToObject toObject,
                                   jixS11nSetIndexAny setAny, jixS11nSetIndexText setText,
                                   jixS11nSetIndexObject setObject)
    : jixS11nRttiClass(rtti, typeName, create, toObject, 0), setItemAny(setAny), setItemText(setText),
      setItemObject(setObject)
{
}

// The three overloads differ only in the item setter, so the type of the last argument decides
// whether items are stored as any, text or object values.
jixS11nRttiSequence::jixS11nRttiSequence(xrtti *rtti, const xstring &typeName, jixS11nCreate create,
                                         jixS11nToObject toObject, jixS11nCreateSized sized, jixS11nSetItemAny set)
    : jixS11nRttiClass(rtti, typeName, create, toObject, 0), createSized(sized), setItemAny(set)
{
}
jixS11nRttiSequence::jixS11nRttiSequence(xrtti *rtti, const xstring &typeName, jixS11nCreate create,
                                         jixS11nToObject toObject, jixS11nCreateSized sized, jixS11nSetItemText set)
    : jixS11nRttiClass(rtti, typeName, create, toObject, 0), createSized(sized), setItemText(set)
{
}
jixS11nRttiSequence::jixS11nRttiSequence(xrtti *rtti, const xstring &typeName, jixS11nCreate create,
                                         jixS11nToObject toObject, jixS11nCreateSized sized, jixS11nSetItemObject set)
    : jixS11nRttiClass(rtti, typeName, create, toObject, 0), createSized(sized), setItemObject(set)
{
}

// Takes a setter for each form of value, unlike the sequence constructors, which take one. The
// entry descriptor is kept as a pointer and not copied.
jixS11nRttiDictionary::jixS11nRttiDictionary(xrtti *rtti, const xstring &typeName, jixS11nCreate create,
                                             jixS11nToObject toObject, jixS11nRttiDictEntry *entry,
                                             jixS11nCreateSized sized, jixS11nSetKeyAny setAny,
                                             jixS11nSetKeyText setText, jixS11nSetKeyObject setObject)
    : jixS11nRttiClass(rtti, typeName, create, toObject, 0), createSized(sized), setItemAny(setAny),
      setItemText(setText), setItemObject(setObject), m_entry(entry)
{
}

jixdatahandler *jixS11nRttiDataHandler::toDataHandler(xobject *o)
{
    // Null and undefined are no real objects to narrow, so both pass through unchanged. The caller
    // must therefore compare the result with undefined before using it.
    if (!o || o == XOBJECT_UNDEFINED)
        return reinterpret_cast<jixdatahandler *>(o);
    jixdatahandler *h = jixdatahandler::tryNarrow(o);
    if (!h)
        jix_raise_type_mismatch("jixdatahandler::DataHandler", o);
    return h;
}

// Returns null on success and a message key on failure. The out pointer is cleared before the
// checks, so it never keeps an old value when one of them fails.
const char *jixS11nCreateClientProxy(jixS11nRtti *descriptor, const xstring &serverURL, const xstring &reference,
                                     xobject **out)
{
    *out = nullptr;
    jixS11nRttiProxy *proxy = nullptr;
    if (!descriptor || !descriptor->isProxy(&proxy) || !proxy)
        return "JIXXML_INVALID_PROXY_DESCR";
    /* Without a server there is nothing to stand for: reading alone opens
    ** no connection. */
    if (serverURL.IsNull() || !*xstrview(serverURL) || !proxy->getCreate())
        return "JIXXML_FAILED_CREATE_PROXY";
    *out = proxy->getCreate()(serverURL, reference);
    // A creator that returns null counts as a failure as well, so a null result here means that
    // *out is set.
    return *out ? nullptr : "JIXXML_FAILED_CREATE_PROXY";
}

/* ---- Namespace type maps ---- */

#define JIX_TYPEMAP_LOCKED(Ret, Name, Params, Args)                                                                    \
    Ret jixS11nRttiNsTypeMap::Name Params                                                                              \
    {                                                                                                                  \
        thrMutexGuard hold(this);                                                                                      \
        return xtsdictionary<jixS11nRtti *>::Name Args;                                                                \
    }
// Each wrapper holds the map's own mutex for a single call, and the qualified base name keeps it
// from calling itself. Two calls are not one step: after slotCount another thread may change the
// map, so the result of getValueAt has to be tested. The lock covers the table, not the
// descriptors it points to, which are used after its release.
JIX_TYPEMAP_LOCKED(int32_t, slotCount, (), ())
JIX_TYPEMAP_LOCKED(bool, lookup, (const char *key, jixS11nRtti **out), (key, out))
JIX_TYPEMAP_LOCKED(void, set, (const char *key, jixS11nRtti *value), (key, value))
JIX_TYPEMAP_LOCKED(bool, getKeyAt, (int32_t i, xstring *out), (i, out))
JIX_TYPEMAP_LOCKED(bool, getValueAt, (int32_t i, jixS11nRtti **out), (i, out))
JIX_TYPEMAP_LOCKED(bool, setValueAt, (int32_t i, jixS11nRtti *value), (i, value))
JIX_TYPEMAP_LOCKED(bool, remove, (const char *key), (key))
JIX_TYPEMAP_LOCKED(bool, removeAt, (int32_t i), (i))
JIX_TYPEMAP_LOCKED(void, clear, (), ())

jixS11nRtti *jixS11nRttiNsTypeMap::find(const char *localName)
{
    jixS11nRtti *d = nullptr;
    return localName && lookup(localName, &d) ? d : nullptr;
}

/* ---- Registries ---- */

namespace {

// This table and the three below are created on first use, so registration from static
// initializers works in whatever order these run. They are never deleted and thus remain usable
// while static objects are being destroyed.
xtsdictionary<jixS11nRttiNsTypeMap *> &namespaces()
{
    static xtsdictionary<jixS11nRttiNsTypeMap *> *table = new xtsdictionary<jixS11nRttiNsTypeMap *>();
    return *table;
}

xtsdictionary<jixS11nRtti *> &defaultCollections()
{
    static xtsdictionary<jixS11nRtti *> *table = new xtsdictionary<jixS11nRtti *>();
    return *table;
}

xtcdictionary<jixS11nRttiUriData> &prefixes()
{
    static xtcdictionary<jixS11nRttiUriData> *table = new xtcdictionary<jixS11nRttiUriData>();
    return *table;
}

// The reverse of prefixes(), so that a URI finds its prefix without a scan; jixS11nRegisterPrefix
// has to fill both.
xstringdictionary &uriPrefixes()
{
    static xstringdictionary *table = new xstringdictionary();
    return *table;
}

} // namespace

// The first type of a URI creates its map, and later types of the same URI join it. The local name
// is stored without a prefix, since find() is given the part after the colon.
void jixS11nRegisterType(const char *uri, const char *localName, jixS11nRtti *descriptor)
{
    jixS11nRttiNsTypeMap *map = jixS11nFindTypeMap(uri);
    if (!map) {
        map = new jixS11nRttiNsTypeMap(uri);
        namespaces().set(uri, map);
    }
    map->set(localName, descriptor);
}

jixS11nRttiNsTypeMap *jixS11nFindTypeMap(const char *uri)
{
    jixS11nRttiNsTypeMap *map = nullptr;
    return uri && namespaces().lookup(uri, &map) ? map : nullptr;
}

// Only the name is removed. The map stays registered even when it becomes empty, so namespace
// entries that already point to it remain valid.
void jixS11nUnregisterType(const char *uri, const char *localName)
{
    if (jixS11nRttiNsTypeMap *map = jixS11nFindTypeMap(uri))
        map->remove(localName);
}

void jixS11nRegisterDefaultCollection(const char *elementTypeName, jixS11nRtti *descriptor)
{
    defaultCollections().set(elementTypeName, descriptor);
}

jixS11nRtti *jixS11nFindDefaultCollection(const char *elementTypeName)
{
    jixS11nRtti *d = nullptr;
    return elementTypeName && defaultCollections().lookup(elementTypeName, &d) ? d : nullptr;
}

void jixS11nRegisterPrefix(const char *prefix, const char *uri)
{
    prefixes().set(prefix, jixS11nRttiUriData{xstring(prefix), xstring(uri)});
    uriPrefixes().set(uri, xstring(prefix));
}

// This counts slots, and jixS11nPrefixAt may answer false for an index, so a walk should skip such
// an index and not stop there.
int32_t jixS11nPrefixCount() { return prefixes().slotCount(); }

// Either out pointer may be null when only the other value is wanted; on false neither is written.
bool jixS11nPrefixAt(int32_t i, xstring *prefix, xstring *uri)
{
    jixS11nRttiUriData data;
    if (!prefixes().getValueAt(i, &data))
        return false;
    if (prefix)
        *prefix = data.prefix;
    if (uri)
        *uri = data.uri;
    return true;
}

xstring jixS11nPrefixOfUri(const char *uri)
{
    xstring prefix;
    // A null or unregistered URI gives a default-constructed string, not an error.
    if (!uri || !uriPrefixes().lookup(uri, &prefix))
        return xstring();
    return prefix;
}

/* ---- Basic descriptors ---- */

namespace {

// The slot is passed by reference, so the first call fills the global and later calls return the
// same descriptor. Attaching it makes jixS11nGetDescriptor find it from the runtime type too.
jixS11nRttiBasic *basicDescriptor(jixS11nRttiBasic *&slot, xrtti *type, const char *typeName)
{
    if (!slot) {
        slot = new jixS11nRttiBasic(type, typeName);
        if (type)
            jixS11nAttach(type, slot);
    }
    return slot;
}

// Static storage starts as null, which basicDescriptor reads as "not created yet".
jixS11nRttiBasic *g_bool, *g_int, *g_real, *g_string, *g_any, *g_array;

} // namespace

jixS11nRttiBasic *jixS11nBoolDescriptor() { return basicDescriptor(g_bool, xrttibasic::get_bool(), "xsd:boolean"); }
jixS11nRttiBasic *jixS11nIntDescriptor() { return basicDescriptor(g_int, xrttibasic::get_int(), "xsd:int"); }
jixS11nRttiBasic *jixS11nRealDescriptor() { return basicDescriptor(g_real, xrttibasic::get_real(), "xsd:double"); }
jixS11nRttiBasic *jixS11nStringDescriptor()
{
    return basicDescriptor(g_string, xrttibasic::get_string(), "xsd:string");
}
jixS11nRttiBasic *jixS11nAnyDescriptor() { return basicDescriptor(g_any, xrttibasic::get_any(), "xsd:anyType"); }
// There is no runtime type behind this one, so nothing is attached and it is reached only through
// this function or by its XML name.
jixS11nRttiBasic *jixS11nSoapArrayDescriptor() { return basicDescriptor(g_array, nullptr, "SOAP-ENC:Array"); }

// Several XML names share a descriptor: "long", "short" and "byte" are registered with the one for
// int, and "float" with the one for double. Unused places in names are null and skipped.
void jixS11nRegisterBasicTypes()
{
    struct Row {
        jixS11nRttiBasic *(*descriptor)();
        const char *names[4];
    };
    const Row rows[] = {
        {jixS11nBoolDescriptor, {"boolean"}},         {jixS11nIntDescriptor, {"int", "long", "short", "byte"}},
        {jixS11nRealDescriptor, {"double", "float"}}, {jixS11nStringDescriptor, {"string"}},
        {jixS11nAnyDescriptor, {"anyType"}},
    };
    for (const Row &r : rows)
        for (const char *name : r.names)
            if (name)
                jixS11nRegisterType(jixXMLSchemaUri(), name, r.descriptor());
    jixS11nRegisterType(jixXMLSoapEncUri(), "Array", jixS11nSoapArrayDescriptor());
}

// The parameter type turns a derived pointer into a jixS11nRtti pointer before it is stored. The
// casts in the two getters below depend on that, so the property should be set through this
// function.
void jixS11nAttach(xrtti *type, jixS11nRtti *descriptor)
{
    xrtti::setTypeProperty(type, JIX_S11N_PROPERTY, descriptor);
}

jixS11nRtti *jixS11nGetDescriptor(xrtti *type)
{
    return static_cast<jixS11nRtti *>(xrtti::findProperty(type, JIX_S11N_PROPERTY));
}

jixS11nRtti *jixS11nGetDescriptorByName(const char *typeName)
{
    return typeName ? static_cast<jixS11nRtti *>(xrtti::getTypeProperty(typeName, JIX_S11N_PROPERTY)) : nullptr;
}

/* ---- SOAP proxies ---- */

xrttiobject *jixS11nSoapProxyType()
{
    // The static initializer runs once, even with concurrent first calls, and the type is
    // published only after init has completed.
    static xrttiobject *type = [] {
        xrttiobject *t = new xrttiobject();
        t->init("_s11n_soapproxy", false, 0, nullptr);
        xrtti::publish(t);
        return t;
    }();
    return type;
}

// Undefined is a marker and not an object, so it has to be excluded before the method call.
bool jixS11nIsSoapProxy(xobject *o) { return o && o != XOBJECT_UNDEFINED && o->xgetfwdproxy(0) != nullptr; }

/* ---- Resolution ---- */

namespace {

// Compares the whole qualified name with the names each entry builds from its own prefixes. If an
// entry binds "s" to the schema namespace, "s:short" matches its Short name and yields the int
// descriptor, while "xsd:short" does not match there.
template <class C> jixS11nRtti *resolveBuiltin(jixXMLNsPfxMapStackEntry *const *stack, int32_t depth, const C *qname)
{
    typedef jixXMLNsBasicRecord R;
    struct Row {
        R::Name name;
        jixS11nRttiBasic *(*descriptor)();
    };
    static const Row rows[] = {
        {R::Boolean, jixS11nBoolDescriptor}, {R::Int, jixS11nIntDescriptor},       {R::Long, jixS11nIntDescriptor},
        {R::Short, jixS11nIntDescriptor},    {R::Byte, jixS11nIntDescriptor},      {R::Double, jixS11nRealDescriptor},
        {R::Float, jixS11nRealDescriptor},   {R::String, jixS11nStringDescriptor}, {R::AnyType, jixS11nAnyDescriptor},
    };
    // Schema names are tried in every entry before the SOAP array is tried in any, so a schema
    // match at a higher index still comes before an array match at index 0.
    for (int32_t e = 0; e < depth; e++) {
        if (!stack[e]->hasNsBasicMapping(JIX_NS_XSD))
            continue;
        for (const Row &r : rows)
            if (stack[e]->record().matches(r.name, qname))
                return r.descriptor();
    }
    for (int32_t e = 0; e < depth; e++)
        if (stack[e]->hasNsBasicMapping(JIX_NS_SOAP_ENC) && stack[e]->record().matches(R::Array, qname))
            return jixS11nSoapArrayDescriptor();
    return nullptr;
}

/* Longest UTF-16 type name resolved, with its terminator. */
constexpr size_t kNameBuffer = 1024;

} // namespace

jixS11nRtti *jixS11nResolveTypeName(jixXMLNsPfxMapStackEntry *const *stack, int32_t depth, const char *qname,
                                    bool checkBuiltins)
{
    if (!qname)
        return nullptr;
    // Prefixes declared with kinds 1 to 4 live in the entry's record and not in the dictionary
    // searched below, so without this check a name such as "xsd:int" is not found through them.
    if (checkBuiltins)
        if (jixS11nRtti *d = resolveBuiltin(stack, depth, qname))
            return d;
    // Without a colon the prefix is empty, which is the key addNsMapping uses for the default
    // namespace.
    const char *colon = std::strchr(qname, ':');
    std::string prefix = colon ? std::string(qname, colon) : std::string();
    const char *local = colon ? colon + 1 : qname;
    // The first entry that knows the prefix decides. If its map lacks the local name the result is
    // null, and entries at higher indexes are not asked.
    for (int32_t e = 0; e < depth; e++)
        if (jixS11nRttiNsTypeMap *map = stack[e]->lookup(prefix.c_str()))
            return map->find(local);
    return nullptr;
}

jixS11nRtti *jixS11nResolveTypeName(jixXMLNsPfxMapStackEntry *const *stack, int32_t depth, const char16_t *qname,
                                    bool checkBuiltins)
{
    if (!qname)
        return nullptr;
    if (checkBuiltins)
        if (jixS11nRtti *d = resolveBuiltin(stack, depth, qname))
            return d;
    char narrow[kNameBuffer];
    // A name of more than 1023 units, or one with a unit of 128 or above, resolves to null and is
    // never looked up in truncated form.
    if (!jixXMLTo7Bit(qname, u'\0', narrow, sizeof narrow))
        return nullptr;
    // The built-in names were already compared in UTF-16 above where requested, so the narrow
    // overload is told not to repeat that.
    return jixS11nResolveTypeName(stack, depth, narrow, false);
}

// Resolves to a runtime type and not to a descriptor. The basic names are compared with the shared
// record, so no stack of namespace entries is consulted.
xrtti *jixS11nResolveLibraryTypeName(const char *qname)
{
    if (!qname)
        return nullptr;
    typedef jixXMLNsBasicRecord R;
    jixXMLNsBasicRecord *shared = jixXMLSharedNsRecord();
    if (shared->matches(R::Boolean, qname))
        return xrttibasic::get_bool();
    if (shared->matches(R::Int, qname))
        return xrttibasic::get_int();
    if (shared->matches(R::Double, qname))
        return xrttibasic::get_real();
    if (shared->matches(R::String, qname))
        return xrttibasic::get_string();
    if (shared->matches(R::AnyType, qname))
        return xrttibasic::get_any();
    // Every hyphen becomes a scope separator: "sales-order-Item" is looked up as
    // "sales::order::Item". Other characters, a colon included, are kept.
    std::string name;
    for (const char *p = qname; *p; p++) {
        if (*p == '-')
            name += "::";
        else
            name += *p;
    }
    return xrtti::lookup(name.c_str());
}

xrtti *jixS11nResolveLibraryTypeName(const char16_t *qname)
{
    // The xstring form of the conversion has no fixed limit, so long names pass here, unlike in
    // the UTF-16 overload of jixS11nResolveTypeName.
    xstring narrow;
    if (!qname || !jixXMLTo7Bit(qname, u'\0', narrow))
        return nullptr;
    // The cast selects the narrow overload; the string stays alive until that call returns.
    return jixS11nResolveLibraryTypeName((const char *)narrow);
}

/* ---- Deprecated-name list attribute ---- */

jixS11nDeprecatedListAttrRtti::jixS11nDeprecatedListAttrRtti(const xstring &list)
    : xrttiattr("_s11n_deprecated", xrttibasic::get_string(), true, nullptr), m_list(list)
{
}

// The object argument is ignored: the list given to the constructor belongs to the type, so each
// instance reports the same value.
xany jixS11nDeprecatedListAttrRtti::getValue(xobject *) { return xany(m_list); }
