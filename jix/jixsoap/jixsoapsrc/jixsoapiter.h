/*
** The element record the serialization helper fills and the element writer
** prints, and the iterators that produce an element's attributes and
** children one at a time from the live object.
**
** An object iterator is both an attribute and an element iterator with one
** release count of 2: the writer releases the attribute side after the
** attributes and the element side after the children, and the second
** release deletes it (and drops its reference on the object). The helper's
** four attribute iterators and a dictionary iterator's entry iterator are
** embedded and reused: their release resets them.
**
** Every step counter starts at -1 and is raised before it is read.
*/
#pragma once

#include <cstdint>
#include <vector>

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

class jixXMLSerializationHelper;
class jixXMLAttributeIterator;
class jixXMLElementIterator;
class jixS11nContextSensitive;

struct jixXMLAttributeData {
    /* Owned by the prefix record or static. */
    const char *name = nullptr;
    xstring value;
};

enum {
    JIX_XML_CONTENT_EMPTY = 1,
    JIX_XML_CONTENT_SIMPLE = 2,
    JIX_XML_CONTENT_COMPLEX = 3,
};

class VYR_EXPORT jixXMLElementData {
public:
    xstring name;
    int32_t contentKind = 0;
    jixXMLAttributeIterator *attributes = nullptr;
    jixXMLElementIterator *elements = nullptr;
    xstring text;
    jixS11nMarshal marshal = nullptr;
    /* Holds a reference when the object's class is counted. */
    xobjholder object;
    jixXMLAttributeData attribute;

    /* Null name and text, kind 0, no iterators (not released: whoever
    ** took them releases them), no marshal function, object dropped. */
    void clear();
    /* The name given, or "item" when it is null or empty. */
    void setName(const xstring &given);
};

class VYR_EXPORT jixXMLAttributeIterator {
public:
    virtual bool next(jixXMLAttributeData &attribute) = 0;
    virtual void release() = 0;
    virtual ~jixXMLAttributeIterator();
};

class VYR_EXPORT jixXMLElementIterator {
public:
    /* Fills the (cleared) record for the next child. */
    virtual bool next(jixXMLElementData &element) = 0;
    virtual void release() = 0;
    virtual ~jixXMLElementIterator();
    /* The object whose children this produces; the writer refuses to
    ** enter it again while it is open (a cycle). */
    virtual xobject *walkedObject() { return nullptr; }
};

/* ---- The helper's reusable attribute iterators ---- */

class VYR_EXPORT jixXMLReusableIterator : public jixXMLAttributeIterator {
public:
    explicit jixXMLReusableIterator(jixXMLSerializationHelper *helper) : m_helper(helper) {}
    void release() override { reset(); }
    virtual void reset() = 0;

protected:
    jixXMLSerializationHelper *m_helper;
    int32_t m_step = -1;
};

class VYR_EXPORT jixXMLNullAttributeIterator : public jixXMLReusableIterator {
public:
    using jixXMLReusableIterator::jixXMLReusableIterator;
    bool next(jixXMLAttributeData &attribute) override;
    void reset() override { m_step = -1; }
};

class VYR_EXPORT jixXMLTypeAttributeIterator : public jixXMLReusableIterator {
public:
    using jixXMLReusableIterator::jixXMLReusableIterator;
    void set(xrtti *type, jixS11nRtti *descriptor);
    bool next(jixXMLAttributeData &attribute) override;
    void reset() override;

private:
    xrtti *m_type = nullptr;
    jixS11nRtti *m_descriptor = nullptr;
};

class VYR_EXPORT jixXMLArrayTypeAttributeIterator : public jixXMLReusableIterator {
public:
    using jixXMLReusableIterator::jixXMLReusableIterator;
    void set(xrtti *type, jixS11nRtti *descriptor, bool typed, xrtti *elemType, const xstring &elemTypeName,
             int32_t dimCount, const int32_t *dims);
    bool next(jixXMLAttributeData &attribute) override;
    void reset() override;

private:
    xrtti *m_type = nullptr;
    jixS11nRtti *m_descriptor = nullptr;
    xrtti *m_elemType = nullptr;
    xstring m_elemTypeName;
    int32_t m_dimCount = 0;
    int32_t m_size = -1;
    std::vector<int32_t> m_dims;
    bool m_typed = false;
};

class VYR_EXPORT jixXMLHRefAttributeIterator : public jixXMLReusableIterator {
public:
    using jixXMLReusableIterator::jixXMLReusableIterator;
    void set(const xstring &value) { m_value = value; }
    bool next(jixXMLAttributeData &attribute) override;
    void reset() override;

private:
    xstring m_value;
};

/* ---- Object iterators ---- */

class VYR_EXPORT jixXMLDoubleIterator : public jixXMLElementIterator, public jixXMLAttributeIterator {
public:
    using jixXMLAttributeIterator::next;
    using jixXMLElementIterator::next;
    /* From either side; the second deletes the iterator. */
    void release() override;

protected:
    int32_t m_count = 2;
};

class VYR_EXPORT jixXMLObjectIterator : public jixXMLDoubleIterator {
public:
    explicit jixXMLObjectIterator(jixXMLSerializationHelper *helper) : m_helper(helper) {}

protected:
    jixXMLSerializationHelper *m_helper;
};

class VYR_EXPORT jixXMLJixObjectIterator : public jixXMLObjectIterator {
public:
    jixXMLJixObjectIterator(jixXMLSerializationHelper *helper, xobject *object);
    xobject *walkedObject() override { return m_object.get(); }

protected:
    /* The context hook: first child and after the last one. */
    void beginContext();
    void endContext();

    xobjholder m_object;
    jixS11nContextSensitive *m_sensitive;
    int32_t m_attrStep = -1;
};

/* Arrays, sequences and dictionaries: typed, the type attribute and then
** the arrayType one; untyped, only the latter. */
class VYR_EXPORT jixXMLContainerIterator : public jixXMLJixObjectIterator {
public:
    jixXMLContainerIterator(jixXMLSerializationHelper *helper, xobject *object, xrtti *type, jixS11nRtti *descriptor,
                            bool typed)
        : jixXMLJixObjectIterator(helper, object), m_containerType(type), m_containerDescriptor(descriptor),
          m_typed(typed)
    {
    }
    bool next(jixXMLAttributeData &attribute) final;
    using jixXMLJixObjectIterator::next;

protected:
    virtual void fillArrayType(jixXMLAttributeData &attribute) = 0;

private:
    xrtti *m_containerType;
    jixS11nRtti *m_containerDescriptor;
    bool m_typed;
};

class VYR_EXPORT jixXMLStructObjectIterator : public jixXMLJixObjectIterator {
public:
    jixXMLStructObjectIterator(jixXMLSerializationHelper *helper, xobject *object, xrttistruct *type,
                               jixS11nRttiStruct *descriptor);
    bool next(jixXMLAttributeData &attribute) override;
    bool next(jixXMLElementData &element) override;

private:
    xrttistruct *m_type;
    jixS11nRttiStruct *m_descriptor;
    int32_t m_fieldCount;
    int32_t m_field = -1;
};

class VYR_EXPORT jixXMLArrayIterator : public jixXMLContainerIterator {
public:
    jixXMLArrayIterator(jixXMLSerializationHelper *helper, xobject *object, xrttiarray *type,
                        jixS11nRttiArray *descriptor, bool typed);
    bool next(jixXMLElementData &element) override;

protected:
    void fillArrayType(jixXMLAttributeData &attribute) override;

private:
    xrttiarray *m_type;
    jixS11nRttiArray *m_descriptor;
    bool m_done = false;
    std::vector<int32_t> m_indices;
};

class VYR_EXPORT jixXMLSequenceIterator : public jixXMLContainerIterator {
public:
    jixXMLSequenceIterator(jixXMLSerializationHelper *helper, xobject *object, xrttisequence *type,
                           jixS11nRttiSequence *descriptor, bool typed);
    bool next(jixXMLElementData &element) override;

protected:
    void fillArrayType(jixXMLAttributeData &attribute) override;

private:
    int32_t length();
    xrttisequence *m_type;
    jixS11nRttiSequence *m_descriptor;
    int32_t m_length = -1;
    int32_t m_item = -1;
};

/* One entry's key and value elements; embedded in its dictionary iterator. */
class VYR_EXPORT jixXMLDictEntryIterator : public jixXMLElementIterator, public jixXMLAttributeIterator {
public:
    using jixXMLAttributeIterator::next;
    using jixXMLElementIterator::next;
    explicit jixXMLDictEntryIterator(jixXMLSerializationHelper *helper) : m_helper(helper) {}
    void setNames(const xstring &key, const xstring &value);
    void setEntry(const xstring &key, const xany &value);
    bool next(jixXMLAttributeData &attribute) override;
    bool next(jixXMLElementData &element) override;
    /* Both sides released: back to the reset state. */
    void release() override;
    void reset();

private:
    jixXMLSerializationHelper *m_helper;
    xstring m_keyName;
    xstring m_valueName;
    xstring m_key;
    xany m_value;
    int32_t m_step = -1;
    int32_t m_count = 2;
};

class VYR_EXPORT jixXMLDictionaryIterator : public jixXMLContainerIterator {
public:
    jixXMLDictionaryIterator(jixXMLSerializationHelper *helper, xobject *object, xrttidictionary *type,
                             jixS11nRttiDictionary *descriptor, bool typed);
    bool next(jixXMLElementData &element) override;

protected:
    void fillArrayType(jixXMLAttributeData &attribute) override;

private:
    int32_t slots();
    xrttidictionary *m_type;
    jixS11nRttiDictionary *m_descriptor;
    int32_t m_slots = -1;
    int32_t m_entries = -1;
    int32_t m_slot = -1;
    jixXMLDictEntryIterator m_entry;
};

class VYR_EXPORT jixXMLUnionIterator : public jixXMLJixObjectIterator {
public:
    jixXMLUnionIterator(jixXMLSerializationHelper *helper, xobject *object, xrttiunion *type,
                        jixS11nRttiUnion *descriptor, bool typed);
    bool next(jixXMLAttributeData &attribute) override;
    bool next(jixXMLElementData &element) override;

private:
    xrttiunion *m_type;
    jixS11nRttiUnion *m_descriptor;
    xany m_discriminator;
    bool m_typed;
    int32_t m_step = -1;
};

class VYR_EXPORT jixXMLSoapProxyIterator : public jixXMLJixObjectIterator {
public:
    jixXMLSoapProxyIterator(jixXMLSerializationHelper *helper, xobject *object, xrttiobject *type,
                            jixS11nRttiProxy *descriptor);
    bool next(jixXMLAttributeData &attribute) override;
    bool next(jixXMLElementData &) override { return false; }

private:
    xrttiobject *m_type;
    jixS11nRttiProxy *m_descriptor;
};
