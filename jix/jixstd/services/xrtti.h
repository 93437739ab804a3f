/*
** Run-time type descriptors: a named object per type, of one of nine
** descriptor classes, with a property map; the process-wide registry from
** type name to descriptor; the metatypes that describe the descriptor
** classes themselves; the casts by kind.
**
** Descriptors live until the process ends and are not reference counted
** (their metatypes say so). The arrays of labels, bases, attributes and
** cases belong to whoever builds the descriptor. The registry and the
** property maps are built on the loading thread before concurrent use.
*/
#pragma once

#include <cstdint>

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/services/xobject.h"
#include "platform/vyrexport.h"

class xrttiattr;
class xrttiattrseq;
struct xrttipropmap;

typedef xany &(*xrttiaccessor)(xany &out, xobject *o);
typedef xany (*xrttiarrayaccessor)(xobject *o, const int32_t *indices);
typedef int32_t (*xrttiseqlength)(xobject *o);
typedef xany &(*xrttiseqelement)(xany &out, xobject *o, int32_t index);
typedef int32_t (*xrttidictcount)(xobject *o);
typedef bool (*xrttidictlookup)(xobject *o, const char *key, xany &out);
typedef bool (*xrttidictkeyat)(xobject *o, int32_t index, xstring &key);
typedef bool (*xrttidictvalueat)(xobject *o, int32_t index, xany &out);

/* Declares the metatype getter and the two casts of a descriptor class. */
#define XRTTI_METATYPE_DECL(C)                                                                                         \
    static xrttiobject *metatype();                                                                                    \
    static C *narrow(xobject *o);                                                                                      \
    static C *tryNarrow(xobject *o);                                                                                   \
    xrttiobject *xgettype() override;                                                                                  \
    void *xcast(xrtti *type) override;

class VYR_EXPORT xrtti : public virtual xobject {
public:
    xrtti();
    ~xrtti() override;
    virtual xstring getName();
    virtual bool isSame(xrtti *other);
    virtual bool accepts(xrtti *type);
    virtual void setProperty(const char *name, void *value);
    virtual void *getProperty(const char *name);
    virtual void setName(const xstring &name);

    /* The name's narrow text, kept while the name is unchanged. */
    const char *nameText() const;

    static void publish(xrtti *type);
    static xrtti *lookup(const char *name);
    static void setTypeProperty(xrtti *type, const char *property, void *value);
    static void *getTypeProperty(const char *typeName, const char *property);
    static void *findProperty(xrtti *type, const char *property);
    /* Every published name in registry order (unsigned bytes). */
    static int registryCount();
    static xrtti *registryAt(int index);

    XRTTI_METATYPE_DECL(xrtti)

protected:
    xstring m_name;
    xrttipropmap *m_props;
};

class VYR_EXPORT xrttibasic : public xrtti {
public:
    xrttibasic() {}
    explicit xrttibasic(const char *name);
    static xrttibasic *get_bool();
    static xrttibasic *get_int();
    static xrttibasic *get_real();
    static xrttibasic *get_string();
    static xrttibasic *get_any();
    XRTTI_METATYPE_DECL(xrttibasic)
};

class VYR_EXPORT xrttienum : public xrtti {
public:
    xrttienum() : m_count(0), m_labels(nullptr) {}
    xrttienum(const char *name, int32_t count, const char *const *labels);
    virtual int32_t labelCount();
    virtual xstring labelAt(int32_t index);
    virtual int32_t indexOf(const char *label);
    XRTTI_METATYPE_DECL(xrttienum)

private:
    int32_t m_count;
    const char *const *m_labels;
};

class VYR_EXPORT xrttiobject : public xrtti {
public:
    xrttiobject() : m_refcounted(false), m_baseCount(0), m_bases(nullptr) {}
    void init(const char *name, bool refcounted, int32_t baseCount, xrttiobject *const *bases);
    bool accepts(xrtti *type) override;
    virtual bool isRefCounted();
    virtual int32_t baseCount();
    virtual xrttiobject *baseAt(int32_t index);
    /* "object": counted, without bases; what a plain xobject reports. */
    static xrttiobject *get_object();
    XRTTI_METATYPE_DECL(xrttiobject)

protected:
    bool m_refcounted;
    int32_t m_baseCount;
    xrttiobject *const *m_bases;
};

class VYR_EXPORT xrttiattr : public virtual xobject {
public:
    xrttiattr() : m_type(nullptr), m_optional(false), m_accessor(nullptr) {}
    xrttiattr(const char *name, xrtti *type, bool optional, xrttiaccessor accessor);
    virtual xstring getName();
    virtual xrtti *type();
    virtual bool optional();
    virtual xany getValue(xobject *o);
    const char *nameText() const;
    XRTTI_METATYPE_DECL(xrttiattr)

private:
    xstring m_name;
    xrtti *m_type;
    bool m_optional;
    xrttiaccessor m_accessor;
};

class VYR_EXPORT xrttistruct : public xrttiobject {
public:
    xrttistruct() : m_attrCount(0), m_attrs(nullptr) {}
    void init(const char *name, bool refcounted, int32_t baseCount, xrttiobject *const *bases, int32_t attrCount,
              xrttiattr *const *attrs);
    virtual int32_t attrCount();
    virtual xrttiattr *attrAt(int32_t index);
    /* The first attribute of that name, own ones first, then (withBases)
    ** each base's in order; a base that is no struct raises. */
    virtual xrttiattr *find(const char *name, bool withBases);
    /* A new sequence: the bases' attributes first (withBases), then the own. */
    xrttiattrseq *allAttributes(bool withBases);
    XRTTI_METATYPE_DECL(xrttistruct)

private:
    void collect(xrttiattrseq *seq, bool withBases);
    int32_t m_attrCount;
    xrttiattr *const *m_attrs;
};

class VYR_EXPORT xrttiarray : public xrttiobject {
public:
    xrttiarray() : m_dimCount(0), m_dims(nullptr), m_elemType(nullptr), m_elemOptional(false), m_accessor(nullptr) {}
    void init(const char *name, bool refcounted, int32_t dimCount, const int32_t *dims, xrtti *elemType,
              bool elemOptional, xrttiarrayaccessor accessor);
    virtual int32_t dimCount();
    virtual int32_t dimAt(int32_t index);
    virtual xrtti *elemType();
    virtual bool elemOptional();
    virtual xany elementAt(xobject *array, xtbsequence<int32_t> *indices);
    virtual xany elementAt(xobject *array, const int32_t *indices);
    XRTTI_METATYPE_DECL(xrttiarray)

private:
    int32_t m_dimCount;
    const int32_t *m_dims;
    xrtti *m_elemType;
    bool m_elemOptional;
    xrttiarrayaccessor m_accessor;
};

class VYR_EXPORT xrttisequence : public xrttiobject {
public:
    xrttisequence() : m_elemType(nullptr), m_elemOptional(false), m_length(nullptr), m_element(nullptr) {}
    void init(const char *name, bool refcounted, xrtti *elemType, bool elemOptional, xrttiseqlength length,
              xrttiseqelement element);
    virtual xrtti *elemType();
    virtual bool elemOptional();
    virtual int32_t length(xobject *seq);
    virtual xany elementAt(xobject *seq, int32_t index);
    XRTTI_METATYPE_DECL(xrttisequence)

private:
    xrtti *m_elemType;
    bool m_elemOptional;
    xrttiseqlength m_length;
    xrttiseqelement m_element;
};

class VYR_EXPORT xrttidictionary : public xrttiobject {
public:
    xrttidictionary()
        : m_valueType(nullptr), m_valueOptional(false), m_count(nullptr), m_lookup(nullptr), m_keyAt(nullptr),
          m_valueAt(nullptr)
    {
    }
    void init(const char *name, bool refcounted, xrtti *valueType, bool valueOptional, xrttidictcount count,
              xrttidictlookup lookup, xrttidictkeyat keyAt, xrttidictvalueat valueAt);
    virtual xrtti *valueType();
    virtual bool valueOptional();
    virtual int32_t bucketCount(xobject *dict);
    virtual bool lookup(xobject *dict, const char *key, xany &out);
    virtual bool keyAt(xobject *dict, int32_t index, xstring &key);
    virtual bool valueAt(xobject *dict, int32_t index, xany &out);
    XRTTI_METATYPE_DECL(xrttidictionary)

private:
    xrtti *m_valueType;
    bool m_valueOptional;
    xrttidictcount m_count;
    xrttidictlookup m_lookup;
    xrttidictkeyat m_keyAt;
    xrttidictvalueat m_valueAt;
};

class VYR_EXPORT xrttiunion : public xrttiobject {
public:
    xrttiunion() : m_discr(nullptr), m_caseCount(0), m_labels(nullptr), m_cases(nullptr), m_default(nullptr) {}
    void init(const char *name, bool refcounted, int32_t baseCount, xrttiobject *const *bases, xrttiattr *discr,
              int32_t caseCount, const int32_t *labels, xrttiattr *const *cases, xrttiattr *defaultCase);
    virtual xrttiattr *discriminator();
    virtual int32_t caseCount();
    virtual int32_t labelAt(int32_t index);
    virtual xrttiattr *caseAt(int32_t index);
    virtual xrttiattr *defaultCase();
    virtual xrttiattr *caseFor(const xany &discr, bool withBases);
    virtual xrttiattr *caseFor(int32_t discr, bool withBases);
    XRTTI_METATYPE_DECL(xrttiunion)

private:
    xrttiattr *m_discr;
    int32_t m_caseCount;
    const int32_t *m_labels;
    xrttiattr *const *m_cases;
    xrttiattr *m_default;
};

/* The attribute descriptors of a struct, in order; not reference counted
** (its metatype says so): whoever asks for one ends it with xrcdestroy. */
class VYR_EXPORT xrttiattrseq : public xtssequence<xrttiattr *> {
public:
    xrttiattrseq() {}
    explicit xrttiattrseq(int32_t capacity) : xtssequence<xrttiattr *>(capacity) {}
    XRTTI_METATYPE_DECL(xrttiattrseq)
};

/* The typed cast of class C by its descriptor: null and the marker pass
** through; another class gives null, or raises jixXTypeMismatch naming
** typeName when raise is set. */
template <class C> C *xnarrowto(xobject *o, xrtti *type, const char *typeName, bool raise)
{
    if (!o || o == XOBJECT_UNDEFINED)
        return reinterpret_cast<C *>(o);
    void *r = o->xcast(type);
    if (!r && raise)
        jix_raise_type_mismatch(typeName, o);
    return static_cast<C *>(r);
}

/* Load rows of the descriptors, after the count mutex: the publication of
** the basic descriptors and "object", then the eleven metatypes. */
VYR_EXPORT void jix_publish_basic_types();
VYR_EXPORT void jix_force_metatypes();

/* Writes the keys of a dictionary object, one a line, to the named file
** (standard output without a name); false when the file does not open. */
VYR_EXPORT bool xdictdumpkeys(xobject *o, const char *fileName = nullptr);

class qmoMPHeaders;
class qmoIStream;
class qmoOStream;

/* The attachment data-handler type: "jixdatahandler::DataHandler". */
class VYR_EXPORT jixdatahandler : public virtual xobject {
public:
    static xrttiobject *rtti();
    static xrttiobject *getDataHandlerType();
    static jixdatahandler *tryNarrow(xobject *o);
    xrttiobject *xgettype() override;
    void *xcast(xrtti *type) override;
    /* An attachment's own part headers, added before its Content-Id. */
    virtual void addPartHeaders(qmoMPHeaders &headers);
    /* Its bytes into the open part; false when the write failed. */
    virtual bool writeData(qmoOStream &out, qmoMPHeaders &headers);
    /* Its content from a part of a message read, which ends where the part
    ** does, given the part's headers; false when the read failed. */
    virtual bool readData(qmoIStream &in, qmoMPHeaders &headers);
};
