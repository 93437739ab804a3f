/*
** Serializer descriptors: how instances of one library type appear in
** SOAP-encoded XML (qualified type name, kind, write function, the
** callbacks that build an instance while reading), attached to the type as
** its "s11n_K01" property; and the process-wide registries: namespace URI
** to the types of that namespace, prefix to URI (and back), element type
** name to the collection that holds such elements by default.
**
** Descriptors are never reference counted nor deleted. The registries are
** filled by the load rows on one thread and only read afterwards; the type
** maps lock themselves all the same.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xrtti.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

class jixXMLSerializerAPI;
class jixXMLNsPfxMapStackEntry;
class jixS11nRttiBasic;
class jixS11nRttiExternal;
class jixS11nRttiClass;
class jixS11nRttiStruct;
class jixS11nRttiInterface;
class jixS11nRttiException;
class jixS11nRttiUnion;
class jixS11nRttiArray;
class jixS11nRttiSequence;
class jixS11nRttiDictionary;
class jixS11nRttiDictEntry;
class jixS11nRttiDataHandler;
class jixS11nRttiProxy;
class jixS11nRttiField;
struct jixS11nRttiFieldTable;

/* The property a descriptor hangs under on its library type. */
#define JIX_S11N_PROPERTY "s11n_K01"

typedef void (*jixS11nMarshal)(xobject *instance, jixXMLSerializerAPI *api);
typedef void *jixS11nPreWrite;
typedef void *(*jixS11nCreate)(int32_t arg);
typedef xobject *(*jixS11nToObject)(void *instance);
typedef void *(*jixS11nCreateSized)(int32_t ignored, int32_t count);
typedef void (*jixS11nSetIndexAny)(void *target, const int32_t *indices, const xany &value);
typedef void (*jixS11nSetIndexText)(void *target, const int32_t *indices, const char *text);
typedef void (*jixS11nSetIndexObject)(void *target, const int32_t *indices, xobject *value);
typedef void (*jixS11nSetItemAny)(void *target, int32_t index, const xany &value);
typedef void (*jixS11nSetItemText)(void *target, int32_t index, const char *text);
typedef void (*jixS11nSetItemObject)(void *target, int32_t index, xobject *value);
typedef void (*jixS11nSetKeyAny)(void *target, const char *key, const xany &value);
typedef void (*jixS11nSetKeyText)(void *target, const char *key, const char *text);
typedef void (*jixS11nSetKeyObject)(void *target, const char *key, xobject *value);
typedef void (*jixS11nSetFieldAny)(void *instance, const xany &value);
typedef void (*jixS11nSetFieldDiscr)(void *instance, int32_t value);
typedef void (*jixS11nSetFieldText)(void *instance, const char *text);
typedef void (*jixS11nSetFieldObject)(void *instance, xobject *value);

#define JIX_S11N_KIND_TESTS(X)                                                                                         \
    X(Basic, jixS11nRttiBasic)                                                                                         \
    X(External, jixS11nRttiExternal)                                                                                   \
    X(Class, jixS11nRttiClass)                                                                                         \
    X(Struct, jixS11nRttiStruct)                                                                                       \
    X(Interface, jixS11nRttiInterface)                                                                                 \
    X(Exception, jixS11nRttiException)                                                                                 \
    X(Union, jixS11nRttiUnion)                                                                                         \
    X(Array, jixS11nRttiArray)                                                                                         \
    X(Sequence, jixS11nRttiSequence)                                                                                   \
    X(Dictionary, jixS11nRttiDictionary)                                                                               \
    X(DictEntry, jixS11nRttiDictEntry)                                                                                 \
    X(DataHandler, jixS11nRttiDataHandler)                                                                             \
    X(Proxy, jixS11nRttiProxy)

/* A kind test: false and the out pointer untouched, unless overridden. */
#define JIX_S11N_DECLARE_TEST(Kind, Type) virtual bool is##Kind(Type **out = nullptr);

class VYR_EXPORT jixS11nRtti {
public:
    jixS11nRtti(xrtti *rtti, const xstring &typeName);
    JIX_S11N_KIND_TESTS(JIX_S11N_DECLARE_TEST)

    xrtti *getRtti() const { return m_rtti; }
    xstring getTypeName() const { return m_typeName; }
    /* The name's narrow text, kept as long as the descriptor. */
    const char *typeNameText() const { return m_typeName; }
    jixS11nMarshal getMarshal() const { return m_marshal; }
    void setMarshal(jixS11nMarshal m) { m_marshal = m; }
    jixS11nPreWrite getPreWrite() const { return m_preWrite; }
    void setPreWrite(jixS11nPreWrite p) { m_preWrite = p; }
    void *getSpare() const { return m_spare; }
    void setSpare(void *p) { m_spare = p; }

protected:
    ~jixS11nRtti() = default;

private:
    xrtti *m_rtti;
    xstring m_typeName;
    jixS11nMarshal m_marshal = nullptr;
    jixS11nPreWrite m_preWrite = nullptr;
    void *m_spare = nullptr;
};

class VYR_EXPORT jixS11nRttiBasic : public jixS11nRtti {
public:
    using jixS11nRtti::jixS11nRtti;
    bool isBasic(jixS11nRttiBasic **out = nullptr) override;
};

class VYR_EXPORT jixS11nRttiClass : public jixS11nRtti {
public:
    jixS11nRttiClass(xrtti *rtti, const xstring &typeName, jixS11nCreate create, jixS11nToObject toObject,
                     int32_t reserved)
        : jixS11nRtti(rtti, typeName), m_create(create), m_toObject(toObject), m_reserved(reserved)
    {
    }
    bool isClass(jixS11nRttiClass **out = nullptr) override;
    void *create(int32_t arg) const { return m_create ? m_create(arg) : nullptr; }
    xobject *toObject(void *instance) const { return m_toObject ? m_toObject(instance) : nullptr; }
    jixS11nCreate getCreate() const { return m_create; }
    jixS11nToObject getToObject() const { return m_toObject; }

private:
    jixS11nCreate m_create;
    jixS11nToObject m_toObject;
    int32_t m_reserved;
};

class VYR_EXPORT jixS11nRttiField {
public:
    jixS11nRttiField(xrttiattr *attribute, const char *name, jixS11nSetFieldAny set);
    jixS11nRttiField(xrttiattr *attribute, const char *name, jixS11nSetFieldDiscr set);
    jixS11nRttiField(xrttiattr *attribute, const char *name, jixS11nSetFieldText set);
    jixS11nRttiField(xrttiattr *attribute, const char *name, jixS11nSetFieldObject set);
    ~jixS11nRttiField();
    xrttiattr *getAttribute() const { return m_attribute; }
    const xstring &getName() const { return m_name; }
    const char16_t *getWideName() const { return m_wideName; }
    jixS11nSetFieldAny setAny = nullptr;
    jixS11nSetFieldDiscr setDiscriminator = nullptr;
    jixS11nSetFieldText setText = nullptr;
    jixS11nSetFieldObject setObject = nullptr;

private:
    void init(xrttiattr *attribute, const char *name);
    xrttiattr *m_attribute = nullptr;
    xstring m_name;
    char16_t *m_wideName = nullptr;
    jixS11nRttiField(const jixS11nRttiField &) = delete;
    jixS11nRttiField &operator=(const jixS11nRttiField &) = delete;
};

struct jixS11nRttiFieldTable {
    int32_t count;
    jixS11nRttiField *const *fields;
    /* First match in table order, or null. */
    jixS11nRttiField *findByName(const char *name) const;
    jixS11nRttiField *findByName(const char16_t *name) const;
    jixS11nRttiField *findByAttribute(xrttiattr *attribute) const;
};

class VYR_EXPORT jixS11nRttiStruct : public jixS11nRttiClass {
public:
    jixS11nRttiStruct(xrtti *rtti, const xstring &typeName);
    jixS11nRttiStruct(xrtti *rtti, const xstring &typeName, jixS11nRttiFieldTable *fields, jixS11nCreate create,
                      jixS11nToObject toObject, int32_t reserved);
    bool isStruct(jixS11nRttiStruct **out = nullptr) override;
    jixS11nRttiFieldTable *getFieldTable() const { return m_fields; }
    void setFieldTable(jixS11nRttiFieldTable *t) { m_fields = t; }
    int32_t getFieldCount() const { return m_fields ? m_fields->count : 0; }
    /* Null past the table. */
    jixS11nRttiField *getField(int32_t i) const;
    /* Each ';'-separated word marked; the whole text appended to the list. */
    void addDeprecatedName(const char *text);
    void addDeprecatedNames(xstringsequence *names);
    xbooldictionary *getDeprecatedNames() const { return m_deprecatedNames.get(); }
    const xstring &getDeprecatedList() const { return m_deprecatedList; }

private:
    void appendDeprecated(const xstring &text);
    jixS11nRttiFieldTable *m_fields = nullptr;
    xrchandle<xbooldictionary> m_deprecatedNames;
    xstring m_deprecatedList;
};

class VYR_EXPORT jixS11nRttiExternal : public jixS11nRttiStruct {
public:
    jixS11nRttiExternal(xrtti *rtti, const xstring &typeName) : jixS11nRttiStruct(rtti, typeName) {}
    bool isExternal(jixS11nRttiExternal **out = nullptr) override;
};

class VYR_EXPORT jixS11nRttiException : public jixS11nRttiStruct {
public:
    using jixS11nRttiStruct::jixS11nRttiStruct;
    bool isException(jixS11nRttiException **out = nullptr) override;
};

class VYR_EXPORT jixS11nRttiInterface : public jixS11nRttiStruct {
public:
    using jixS11nRttiStruct::jixS11nRttiStruct;
    bool isInterface(jixS11nRttiInterface **out = nullptr) override;
};

class VYR_EXPORT jixS11nRttiUnion : public jixS11nRttiStruct {
public:
    /* The discriminator field is "discr", the union's own discriminator. */
    jixS11nRttiUnion(xrttiunion *rtti, const xstring &typeName, jixS11nRttiFieldTable *fields, jixS11nCreate create,
                     jixS11nToObject toObject, int32_t reserved, jixS11nSetFieldDiscr setDiscriminator);
    bool isUnion(jixS11nRttiUnion **out = nullptr) override;
    jixS11nRttiField *getDiscriminator() { return &m_discriminator; }

private:
    jixS11nRttiField m_discriminator;
};

class VYR_EXPORT jixS11nRttiArray : public jixS11nRttiClass {
public:
    jixS11nRttiArray(xrtti *rtti, const xstring &typeName, jixS11nCreate create, jixS11nToObject toObject,
                     jixS11nSetIndexAny setAny, jixS11nSetIndexText setText, jixS11nSetIndexObject setObject);
    bool isArray(jixS11nRttiArray **out = nullptr) override;
    jixS11nSetIndexAny setItemAny;
    jixS11nSetIndexText setItemText;
    jixS11nSetIndexObject setItemObject;
};

class VYR_EXPORT jixS11nRttiSequence : public jixS11nRttiClass {
public:
    jixS11nRttiSequence(xrtti *rtti, const xstring &typeName, jixS11nCreate create, jixS11nToObject toObject,
                        jixS11nCreateSized createSized, jixS11nSetItemAny set);
    jixS11nRttiSequence(xrtti *rtti, const xstring &typeName, jixS11nCreate create, jixS11nToObject toObject,
                        jixS11nCreateSized createSized, jixS11nSetItemText set);
    jixS11nRttiSequence(xrtti *rtti, const xstring &typeName, jixS11nCreate create, jixS11nToObject toObject,
                        jixS11nCreateSized createSized, jixS11nSetItemObject set);
    bool isSequence(jixS11nRttiSequence **out = nullptr) override;
    jixS11nCreateSized createSized;
    jixS11nSetItemAny setItemAny = nullptr;
    jixS11nSetItemText setItemText = nullptr;
    jixS11nSetItemObject setItemObject = nullptr;
};

class VYR_EXPORT jixS11nRttiDictEntry : public jixS11nRtti {
public:
    jixS11nRttiDictEntry(xrtti *rtti, const xstring &typeName, const char *keyName, const char *valueName)
        : jixS11nRtti(rtti, typeName), keyName(keyName), valueName(valueName)
    {
    }
    bool isDictEntry(jixS11nRttiDictEntry **out = nullptr) override;
    xstring keyName;
    xstring valueName;
};

class VYR_EXPORT jixS11nRttiDictionary : public jixS11nRttiClass {
public:
    jixS11nRttiDictionary(xrtti *rtti, const xstring &typeName, jixS11nCreate create, jixS11nToObject toObject,
                          jixS11nRttiDictEntry *entry, jixS11nCreateSized createSized, jixS11nSetKeyAny setAny,
                          jixS11nSetKeyText setText, jixS11nSetKeyObject setObject);
    bool isDictionary(jixS11nRttiDictionary **out = nullptr) override;
    jixS11nRttiDictEntry *getEntry() const { return m_entry; }
    jixS11nCreateSized createSized;
    jixS11nSetKeyAny setItemAny;
    jixS11nSetKeyText setItemText;
    jixS11nSetKeyObject setItemObject;

private:
    jixS11nRttiDictEntry *m_entry;
};

class jixS11nContext;
/* A new attachment object, its content still to be read; the read's
** context (may be null) is given. */
typedef xobject *(*jixS11nCreateDataHandler)(jixS11nContext *context);

class VYR_EXPORT jixS11nRttiDataHandler : public jixS11nRtti {
public:
    jixS11nRttiDataHandler(xrtti *rtti, const xstring &typeName, int32_t word,
                           jixS11nCreateDataHandler create = nullptr)
        : jixS11nRtti(rtti, typeName), m_word(word), m_create(create)
    {
    }
    bool isDataHandler(jixS11nRttiDataHandler **out = nullptr) override;
    /* Null without a create callback. */
    xobject *create(jixS11nContext *context) const { return m_create ? m_create(context) : nullptr; }
    /* Null and the undefined marker pass; another non-handler raises
    ** jixXTypeMismatch naming "jixdatahandler::DataHandler". */
    static jixdatahandler *toDataHandler(xobject *o);

private:
    int32_t m_word;
    jixS11nCreateDataHandler m_create;
};

class jixXMLSoapCallRecord;
/* A method's call builder: fills the call (name, parameters, return type)
** from the arguments. */
typedef void (*jixS11nCallBuilder)(const xany *args, int32_t count, jixXMLSoapCallRecord *call);

/* A new client-side proxy of the object the server at serverURL knows by
** reference (null: the server's object of the interface). */
typedef xobject *(*jixS11nCreateProxy)(const xstring &serverURL, const xstring &reference);

class VYR_EXPORT jixS11nRttiProxy : public jixS11nRtti {
public:
    jixS11nRttiProxy(xrtti *rtti, const xstring &typeName, int32_t word, xtsdictionary<jixS11nCallBuilder> *methods,
                     jixS11nCreateProxy create = nullptr)
        : jixS11nRtti(rtti, typeName), m_word(word), m_methods(methods), m_create(create)
    {
    }
    bool isProxy(jixS11nRttiProxy **out = nullptr) override;
    xtsdictionary<jixS11nCallBuilder> *getMethods() const { return m_methods; }
    jixS11nCreateProxy getCreate() const { return m_create; }

private:
    int32_t m_word;
    xtsdictionary<jixS11nCallBuilder> *m_methods;
    jixS11nCreateProxy m_create;
};

/* The client-side proxy descriptor makes for the server at serverURL and
** the reference, in *out; null then, else the id of the message saying why
** there is none: JIXXML_INVALID_PROXY_DESCR for a descriptor of another
** kind, JIXXML_FAILED_CREATE_PROXY without a server or a proxy made. */
VYR_EXPORT const char *jixS11nCreateClientProxy(jixS11nRtti *descriptor, const xstring &serverURL,
                                                const xstring &reference, xobject **out);

/* The types of one namespace by local name; every operation holds the
** map's own mutex. The descriptors are not owned. */
class VYR_EXPORT jixS11nRttiNsTypeMap : public xtsdictionary<jixS11nRtti *>, public MT_CLASS_GUARD {
public:
    explicit jixS11nRttiNsTypeMap(const char *uri) : m_uri(uri) {}
    const xstring &getUri() const { return m_uri; }
    int32_t slotCount() override;
    bool lookup(const char *key, jixS11nRtti **out) override;
    void set(const char *key, jixS11nRtti *value) override;
    bool getKeyAt(int32_t i, xstring *out) override;
    bool getValueAt(int32_t i, jixS11nRtti **out) override;
    bool setValueAt(int32_t i, jixS11nRtti *value) override;
    bool remove(const char *key) override;
    bool removeAt(int32_t i) override;
    void clear() override;
    /* The local name's descriptor, or null. */
    jixS11nRtti *find(const char *localName);

private:
    xstring m_uri;
};

struct jixS11nRttiUriData {
    xstring prefix;
    xstring uri;
};

VYR_EXPORT void jixS11nRegisterType(const char *uri, const char *localName, jixS11nRtti *descriptor);
VYR_EXPORT jixS11nRttiNsTypeMap *jixS11nFindTypeMap(const char *uri);
VYR_EXPORT void jixS11nUnregisterType(const char *uri, const char *localName);
VYR_EXPORT void jixS11nRegisterDefaultCollection(const char *elementTypeName, jixS11nRtti *descriptor);
VYR_EXPORT jixS11nRtti *jixS11nFindDefaultCollection(const char *elementTypeName);
VYR_EXPORT void jixS11nRegisterPrefix(const char *prefix, const char *uri);
VYR_EXPORT int32_t jixS11nPrefixCount();
VYR_EXPORT bool jixS11nPrefixAt(int32_t i, xstring *prefix, xstring *uri);
/* The null xstring when the URI is not registered. */
VYR_EXPORT xstring jixS11nPrefixOfUri(const char *uri);

VYR_EXPORT void jixS11nRegisterBasicTypes();
VYR_EXPORT jixS11nRttiBasic *jixS11nBoolDescriptor();
VYR_EXPORT jixS11nRttiBasic *jixS11nIntDescriptor();
VYR_EXPORT jixS11nRttiBasic *jixS11nRealDescriptor();
VYR_EXPORT jixS11nRttiBasic *jixS11nStringDescriptor();
VYR_EXPORT jixS11nRttiBasic *jixS11nAnyDescriptor();
VYR_EXPORT jixS11nRttiBasic *jixS11nSoapArrayDescriptor();

/* Hangs a descriptor on its type (and the registered type of that name). */
VYR_EXPORT void jixS11nAttach(xrtti *type, jixS11nRtti *descriptor);
VYR_EXPORT jixS11nRtti *jixS11nGetDescriptor(xrtti *type);
VYR_EXPORT jixS11nRtti *jixS11nGetDescriptorByName(const char *typeName);

VYR_EXPORT xrttiobject *jixS11nSoapProxyType();
VYR_EXPORT bool jixS11nIsSoapProxy(xobject *o);

/* A qualified name against a document's namespace entries, outermost
** first; null when nothing registered answers. The text is not changed. */
VYR_EXPORT jixS11nRtti *jixS11nResolveTypeName(jixXMLNsPfxMapStackEntry *const *stack, int32_t depth, const char *qname,
                                               bool checkBuiltins);
/* A name of 1024 units or more, or with a unit of 128 or more, gives null. */
VYR_EXPORT jixS11nRtti *jixS11nResolveTypeName(jixXMLNsPfxMapStackEntry *const *stack, int32_t depth,
                                               const char16_t *qname, bool checkBuiltins);
/* Library type names: the five "xsd:" basics, else '-' read as "::". */
VYR_EXPORT xrtti *jixS11nResolveLibraryTypeName(const char *qname);
VYR_EXPORT xrtti *jixS11nResolveLibraryTypeName(const char16_t *qname);

/* An attribute of type string whose value is a fixed deprecated-name list. */
class VYR_EXPORT jixS11nDeprecatedListAttrRtti : public xrttiattr {
public:
    explicit jixS11nDeprecatedListAttrRtti(const xstring &list);
    xany getValue(xobject *o) override;
    const xstring &list() const { return m_list; }

private:
    xstring m_list;
};
