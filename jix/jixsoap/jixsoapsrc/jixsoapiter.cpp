/*
 * Walks a live object and hands out its attributes and child elements one at a time, through next
 * calls that return false when nothing is left. Children are turned into element records by the
 * helper's writeAnyValue, except for dictionary entries, whose records are filled here. Struct and
 * union iterators open the object's context before their first child and close it after the last.
 * A dictionary iterator lends its single embedded entry iterator to one entry after another, so
 * each entry must be finished before the next is requested.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoapiter.h"

#include "jix/jixsoap/jixsoapsrc/jixs11ncontext.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaphelper.h"

namespace {

const char kItem[] = "item";

// Accepts null because error reports may name a type that is absent, such as a missing union
// discriminator type.
xstring typeNameOf(xrtti *type) { return type ? type->getName() : xstring(""); }

} // namespace

void jixXMLElementData::clear()
{
    name = xstring();
    contentKind = 0;
    attributes = nullptr;
    elements = nullptr;
    text = xstring();
    marshal = nullptr;
    object = nullptr;
}

void jixXMLElementData::setName(const xstring &given)
{
    if (given.IsEmpty()) {
        // Built on the first unnamed element and reused, since each dictionary entry comes through
        // here.
        static const xstring item(kItem);
        name = item;
    } else
        name = given;
}

jixXMLAttributeIterator::~jixXMLAttributeIterator() = default;

jixXMLElementIterator::~jixXMLElementIterator() = default;

/* ---- Reusable attribute iterators ---- */

bool jixXMLNullAttributeIterator::next(jixXMLAttributeData &attribute)
{
    // The counter goes from -1 to 0 on the first call, which yields the attribute. Later calls see
    // 1 and up and return false until reset restores -1.
    if (++m_step != 0)
        return false;
    static const xstring value("true");
    attribute.name = m_helper->record()->name(jixXMLNsBasicRecord::Null);
    attribute.value = value;
    return true;
}

void jixXMLTypeAttributeIterator::set(xrtti *type, jixS11nRtti *descriptor)
{
    m_type = type;
    m_descriptor = descriptor;
    m_step = -1;
}

bool jixXMLTypeAttributeIterator::next(jixXMLAttributeData &attribute)
{
    if (++m_step != 0)
        return false;
    m_helper->fillTypeAttribute(attribute, m_type, m_descriptor);
    return true;
}

void jixXMLTypeAttributeIterator::reset()
{
    m_type = nullptr;
    m_descriptor = nullptr;
    m_step = -1;
}

void jixXMLArrayTypeAttributeIterator::set(xrtti *type, jixS11nRtti *descriptor, bool typed, xrtti *elemType,
                                           const xstring &elemTypeName, int32_t dimCount, const int32_t *dims)
{
    // Needed because only one of m_size and m_dims is filled below; without it, values from an
    // earlier use would stay in the other.
    reset();
    m_type = type;
    m_descriptor = descriptor;
    m_typed = typed;
    m_elemType = elemType;
    m_elemTypeName = elemTypeName;
    m_dimCount = dimCount;
    // One dimension is kept in m_size without touching the vector, and next chooses between the
    // two by the same test. Dimensions {4} give m_size 4, while {2, 3} go into m_dims.
    if (dimCount == 1)
        m_size = dims[0];
    else if (dimCount > 1)
        m_dims.assign(dims, dims + dimCount);
}

bool jixXMLArrayTypeAttributeIterator::next(jixXMLAttributeData &attribute)
{
    // When typed, successive calls see 0, 1 and 2: 0 yields the type attribute, 1 is lowered to 0
    // and yields the array type, 2 is lowered to 1 and ends. When untyped, step 0 is the array
    // type at once.
    int32_t step = ++m_step;
    if (m_typed) {
        if (step == 0) {
            m_helper->fillTypeAttribute(attribute, m_type, m_descriptor);
            return true;
        }
        step--;
    }
    if (step != 0)
        return false;
    m_helper->fillArrayTypeAttribute(attribute, m_elemType, m_elemTypeName, m_dimCount,
                                     m_dimCount == 1 ? &m_size : m_dims.data());
    return true;
}

void jixXMLArrayTypeAttributeIterator::reset()
{
    m_type = nullptr;
    m_descriptor = nullptr;
    m_elemType = nullptr;
    m_elemTypeName = xstring();
    m_dimCount = 0;
    m_size = -1;
    m_dims.clear();
    m_typed = false;
    m_step = -1;
}

bool jixXMLHRefAttributeIterator::next(jixXMLAttributeData &attribute)
{
    if (++m_step != 0)
        return false;
    attribute.name = "href";
    attribute.value = m_value;
    return true;
}

void jixXMLHRefAttributeIterator::reset()
{
    m_value = xstring();
    m_step = -1;
}

/* ---- Object iterators ---- */

void jixXMLDoubleIterator::release()
{
    // The count goes 2, 1, 0 and the iterator is gone after the second call, so it has to come
    // from new and must not be touched afterwards.
    if (--m_count == 0)
        delete this;
}

// m_sensitive is null for an object without the context hook, which turns beginContext and
// endContext into no-ops. It points into the object that m_object holds.
jixXMLJixObjectIterator::jixXMLJixObjectIterator(jixXMLSerializationHelper *helper, xobject *object)
    : jixXMLObjectIterator(helper), m_object(object), m_sensitive(jixS11nContextSensitive::tryNarrow(object))
{
}

void jixXMLJixObjectIterator::beginContext()
{
    if (m_sensitive)
        m_sensitive->beginContext(m_helper->getContext());
}

void jixXMLJixObjectIterator::endContext()
{
    if (m_sensitive)
        m_sensitive->endContext(m_helper->getContext());
}

bool jixXMLContainerIterator::next(jixXMLAttributeData &attribute)
{
    // Typed steps run -1, 0, 1: type attribute, array type, end. Untyped ones start at 0, so the
    // type attribute is skipped.
    int32_t step = ++m_attrStep - (m_typed ? 1 : 0);
    if (step == -1)
        m_helper->fillTypeAttribute(attribute, m_containerType, m_containerDescriptor);
    else if (step == 0)
        fillArrayType(attribute);
    else
        return false;
    return true;
}

jixXMLStructObjectIterator::jixXMLStructObjectIterator(jixXMLSerializationHelper *helper, xobject *object,
                                                       xrttistruct *type, jixS11nRttiStruct *descriptor)
    : jixXMLJixObjectIterator(helper, object), m_type(type), m_descriptor(descriptor),
      m_fieldCount(descriptor->getFieldCount())
{
}

bool jixXMLStructObjectIterator::next(jixXMLAttributeData &attribute)
{
    if (++m_attrStep != 0)
        return false;
    m_helper->fillTypeAttribute(attribute, m_type, m_descriptor);
    return true;
}

bool jixXMLStructObjectIterator::next(jixXMLElementData &element)
{
    // True on the first call only, so the context opens before any field value is read, and it
    // opens even for a struct without fields.
    if (++m_field == 0)
        beginContext();
    xany value;
    jixS11nRttiField *field = nullptr;
    // Skips null fields when the helper omits nulls. With three fields and field 1 null, the
    // second call moves from 1 to 2 and yields field 2; the third starts at 3 and ends.
    for (; m_field < m_fieldCount; m_field++) {
        field = m_descriptor->getField(m_field);
        value = field->getAttribute()->getValue(m_object.get());
        if (!(value.isNull() && m_helper->omitNulls()))
            break;
    }
    if (m_field >= m_fieldCount) {
        // Runs on each call that finds no field left, so the caller has to stop at the first false
        // to keep one end per begin.
        endContext();
        return false;
    }
    xstring name = m_helper->libraryTypeNames() ? field->getAttribute()->getName() : field->getName();
    m_helper->writeAnyValue(name, value, false, element);
    return true;
}

jixXMLArrayIterator::jixXMLArrayIterator(jixXMLSerializationHelper *helper, xobject *object, xrttiarray *type,
                                         jixS11nRttiArray *descriptor, bool typed)
    : jixXMLContainerIterator(helper, object, type, descriptor, typed), m_type(type), m_descriptor(descriptor)
{
}

void jixXMLArrayIterator::fillArrayType(jixXMLAttributeData &attribute)
{
    int32_t n = m_type->dimCount();
    // A negative count cast to size_t would become a huge size, hence the clamp to 0.
    std::vector<int32_t> dims((size_t)(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; i++)
        dims[(size_t)i] = m_type->dimAt(i);
    m_helper->fillArrayTypeAttribute(attribute, m_type->elemType(), xstring(), n, dims.data());
}

bool jixXMLArrayIterator::next(jixXMLElementData &element)
{
    if (m_done)
        return false;
    int32_t n = m_type->dimCount();
    if (m_indices.empty()) {
        // Empty arrays must be caught before the odometer starts. With dimensions 2 x 0, the carry
        // out of the last index would stop at (1, 0) and read an element that does not exist.
        bool empty = n <= 0;
        for (int32_t i = 0; i < n && !empty; i++)
            empty = m_type->dimAt(i) <= 0;
        if (empty) {
            m_done = true;
            return false;
        }
        m_indices.assign((size_t)n, 0);
        // One position before the first element, so that the increment below lands on index 0.
        m_indices[(size_t)n - 1] = -1;
    }
    /* Row-major odometer: the last index runs fastest. */
    int32_t i = n - 1;
    // For 2 x 3, the step after (0, 2) makes (0, 3), which resets the last index and carries to
    // (1, 0). After (1, 2) the carry raises the first index to 2, which is out of range, and the
    // walk is done.
    m_indices[(size_t)i]++;
    while (m_indices[(size_t)i] >= m_type->dimAt(i)) {
        m_indices[(size_t)i] = 0;
        if (i == 0) {
            m_done = true;
            return false;
        }
        m_indices[(size_t)--i]++;
    }
    xany value = m_type->elementAt(m_object.get(), m_indices.data());
    if (value.isNull() && !m_helper->allowNullItems())
        m_helper->raise("JIXXML_NULL_ARRAY_ELEMENT", typeNameOf(m_type));
    m_helper->writeAnyValue(xstring(kItem), value, false, element);
    return true;
}

jixXMLSequenceIterator::jixXMLSequenceIterator(jixXMLSerializationHelper *helper, xobject *object, xrttisequence *type,
                                               jixS11nRttiSequence *descriptor, bool typed)
    : jixXMLContainerIterator(helper, object, type, descriptor, typed), m_type(type), m_descriptor(descriptor)
{
}

int32_t jixXMLSequenceIterator::length()
{
    // Asked once and kept, so the size given in the array type attribute and the number of items
    // produced agree.
    if (m_length < 0)
        m_length = m_type->length(m_object.get());
    return m_length;
}

void jixXMLSequenceIterator::fillArrayType(jixXMLAttributeData &attribute)
{
    int32_t n = length();
    m_helper->fillArrayTypeAttribute(attribute, m_type->elemType(), xstring(), 1, &n);
}

bool jixXMLSequenceIterator::next(jixXMLElementData &element)
{
    if (++m_item >= length())
        return false;
    xany value = m_type->elementAt(m_object.get(), m_item);
    if (value.isNull() && !m_helper->allowNullItems())
        m_helper->raise("JIXXML_NULL_SEQ_ELEMENT", typeNameOf(m_type));
    xrtti *elem = m_type->elemType();
    // Items are written with typing requested when the declared element type is a struct or "any";
    // for other element types it is not requested.
    bool typed = elem && (xrttistruct::tryNarrow(elem) || xstrcmp3(elem->nameText(), "any") == 0);
    m_helper->writeAnyValue(xstring(kItem), value, typed, element);
    return true;
}

void jixXMLDictEntryIterator::setNames(const xstring &key, const xstring &value)
{
    m_keyName = key;
    m_valueName = value;
}

void jixXMLDictEntryIterator::setEntry(const xstring &key, const xany &value)
{
    m_key = key;
    m_value = value;
    // Restarts the key and value steps for the new entry. The names set by setNames are left
    // alone, as they hold for the whole dictionary.
    m_step = -1;
}

bool jixXMLDictEntryIterator::next(jixXMLAttributeData &) { return false; }

bool jixXMLDictEntryIterator::next(jixXMLElementData &element)
{
    switch (++m_step) {
    case 0: m_helper->writeAnyValue(m_keyName, xany(m_key), false, element); return true;
    case 1:
        // With nulls omitted, an entry whose value is null consists of its key element alone.
        if (m_value.isNull() && m_helper->omitNulls())
            return false;
        m_helper->writeAnyValue(m_valueName, m_value, !m_helper->libraryTypeNames(), element);
        return true;
    default: return false;
    }
}

void jixXMLDictEntryIterator::release()
{
    if (--m_count == 0) {
        reset();
        // The iterator is a member of its dictionary iterator and cannot be deleted, so the count
        // returns to 2 for the two releases of the next entry.
        m_count = 2;
    }
}

void jixXMLDictEntryIterator::reset()
{
    m_step = -1;
    m_key = xstring();
    m_value = xany((xobject *)nullptr);
}

jixXMLDictionaryIterator::jixXMLDictionaryIterator(jixXMLSerializationHelper *helper, xobject *object,
                                                   xrttidictionary *type, jixS11nRttiDictionary *descriptor, bool typed)
    : jixXMLContainerIterator(helper, object, type, descriptor, typed), m_type(type), m_descriptor(descriptor),
      m_entry(helper)
{
}

int32_t jixXMLDictionaryIterator::slots()
{
    // This is the number of buckets to scan, not the number of entries; some buckets may hold no
    // key.
    if (m_slots < 0)
        m_slots = m_type->bucketCount(m_object.get());
    return m_slots;
}

void jixXMLDictionaryIterator::fillArrayType(jixXMLAttributeData &attribute)
{
    // The announced size has to be the entry count: with 8 buckets of which 3 hold a key, the
    // attribute says 3 and three items follow.
    if (m_entries < 0)
        m_entries = jixXMLSerializationHelper::countEntries(m_type, m_object.get());
    m_helper->fillArrayTypeAttribute(attribute, xrttibasic::get_any(), m_helper->entryTypeName(m_descriptor), 1,
                                     &m_entries);
}

bool jixXMLDictionaryIterator::next(jixXMLElementData &element)
{
    // Names are chosen once, before the first entry. The descriptor's own names apply only when
    // library type names are off, and each one left empty falls back to its default.
    if (m_slot == -1) {
        static const xstring key("key"), value("value");
        jixS11nRttiDictEntry *entry = m_descriptor->getEntry();
        if (m_helper->libraryTypeNames() || !entry)
            m_entry.setNames(key, value);
        else
            m_entry.setNames(entry->keyName.IsEmpty() ? key : entry->keyName,
                             entry->valueName.IsEmpty() ? value : entry->valueName);
    }
    xstring key;
    // Resumes after the last bucket used and passes over those for which keyAt finds no key.
    for (++m_slot; m_slot < slots(); m_slot++)
        if (m_type->keyAt(m_object.get(), m_slot, key))
            break;
    if (m_slot >= slots())
        return false;
    xany value;
    m_type->valueAt(m_object.get(), m_slot, value);
    m_entry.setEntry(key, value);
    element.setName(xstring());
    element.contentKind = JIX_XML_CONTENT_COMPLEX;
    // Both sides are the same embedded iterator, and releasing both resets it. Calling next here
    // before that would overwrite the entry still being written.
    element.attributes = &m_entry;
    element.elements = &m_entry;
    return true;
}

jixXMLUnionIterator::jixXMLUnionIterator(jixXMLSerializationHelper *helper, xobject *object, xrttiunion *type,
                                         jixS11nRttiUnion *descriptor, bool typed)
    : jixXMLJixObjectIterator(helper, object), m_type(type), m_descriptor(descriptor), m_typed(typed)
{
}

bool jixXMLUnionIterator::next(jixXMLAttributeData &attribute)
{
    // An untyped union stops here without raising the step and has no attributes.
    if (!m_typed || ++m_attrStep != 0)
        return false;
    m_helper->fillTypeAttribute(attribute, m_type, m_descriptor);
    return true;
}

bool jixXMLUnionIterator::next(jixXMLElementData &element)
{
    // Step 0 yields the discriminator, step 1 the member it selects, and step 2 closes the context
    // once; further calls just return false.
    switch (++m_step) {
    case 0: {
        beginContext();
        xrttiattr *discr = m_type->discriminator();
        xrtti *discrType = discr ? discr->type() : nullptr;
        // Only an int discriminator is accepted. The lines below dereference discr, so they depend
        // on raise not returning.
        if (!discrType || discrType != xrttibasic::get_int())
            m_helper->raise("JIXXML_UNSUPPORTED_DISCR_TYPE", typeNameOf(discrType), typeNameOf(m_type));
        // Kept in a member because the next call uses this value to select the case.
        m_discriminator = discr->getValue(m_object.get());
        m_helper->writeAnyValue(m_descriptor->getDiscriminator()->getName(), m_discriminator, false, element);
        return true;
    }
    case 1: {
        xrttiattr *member = m_type->caseFor(m_discriminator, true);
        if (!member)
            m_helper->raise("JIXXML_INVALID_DISCR_VALUE", typeNameOf(m_type));
        const char *memberName = member->nameText();
        jixS11nRttiField *field = nullptr;
        // Finds the descriptor field by comparing attribute names, since the selected member comes
        // from the type and not from the descriptor. The search stops at the first match.
        for (int32_t i = 0; i < m_descriptor->getFieldCount() && !field; i++) {
            jixS11nRttiField *f = m_descriptor->getField(i);
            if (f && f->getAttribute() && xstrcmp3(f->getAttribute()->nameText(), memberName) == 0)
                field = f;
        }
        if (!field)
            m_helper->raise("JIXXML_MISSING_UNION_ATTR_DESCR", xstring("JIX"), member->getName(), typeNameOf(m_type));
        xstring name = m_helper->libraryTypeNames() ? member->getName() : field->getName();
        m_helper->writeAnyValue(name, member->getValue(m_object.get()), false, element);
        return true;
    }
    case 2: endContext(); return false;
    default: return false;
    }
}

jixXMLSoapProxyIterator::jixXMLSoapProxyIterator(jixXMLSerializationHelper *helper, xobject *object, xrttiobject *type,
                                                 jixS11nRttiProxy *descriptor)
    : jixXMLJixObjectIterator(helper, object), m_type(type), m_descriptor(descriptor)
{
}

bool jixXMLSoapProxyIterator::next(jixXMLAttributeData &attribute)
{
    // A proxy is written as attributes alone: its type, then the reference registered for it in
    // the server proxy map. Having no map and having no reference for this object are reported as
    // separate errors.
    switch (++m_attrStep) {
    case 0: m_helper->fillTypeAttribute(attribute, m_type, m_descriptor); return true;
    case 1: {
        jixXMLSoapProxyMap *map = m_helper->getServerProxyMap();
        if (!map)
            m_helper->raise("JIXXML_BAD_PROXY_OBJECT", typeNameOf(m_type));
        xstring text = map->getReference(m_object.get(), m_type);
        if (text.IsNull())
            m_helper->raise("JIXXML_UNREGISTERED_SERVER_PROXY", typeNameOf(m_type));
        attribute.name = "proxy";
        attribute.value = text;
        return true;
    }
    default: return false;
    }
}
