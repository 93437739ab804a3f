/*
 * Turns the parser's element and text events into library objects, calls, results and faults. The
 * factory keeps a stack of handlers, one for each open element with structure, and a parallel
 * stack of child counts. A start call reads the attributes, settles the element's type and either
 * pushes a holder that creates the object or marks the element simple or null; endElement then
 * hands the finished value to the parent, which stores it through its descriptor's setters.
 * Children given by href wait as placeholders until readAttachment fills them. Events must arrive
 * in document order, and reset drops everything tied to one read.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoapdeser.h"

#include "jix/jixsoap/jixsoapsrc/jixsoapcall.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>

#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapnsmap.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"

namespace {

/* Longest 7-bit name taken from a document; longer ones resolve to nothing. */
constexpr size_t kNameMax = 1024;
/* The same for the element name of a field. */
constexpr size_t kFieldNameMax = 256;

// A null type stands for any throughout the reading code, so the error texts call it that.
xstring typeNameOf(xrtti *t) { return t ? t->getName() : xstring("any"); }

/* jixXMLEquals7Bit in line, for the names compared on every element. */
inline bool same7Bit(const char16_t *s, const char *a)
{
    // A null on either side never matches, so callers can compare an absent name or value without
    // a test of their own.
    if (!s || !a)
        return false;
    /* Two units a turn; a unit of s is read only once the one before it
    ** matched a unit that is not the end. */
    for (;; s += 2, a += 2) {
        if (s[0] != (unsigned char)a[0])
            return false;
        if (a[0] == '\0')
            return true;
        if (s[1] != (unsigned char)a[1])
            return false;
        if (a[1] == '\0')
            return true;
    }
}

xany nullAny()
{
    // How a null is handed to a setter that only takes an xany, and what a null top element gives:
    // the null string, not an object.
    xany v;
    v.assignText(XTEXT_NULL);
    return v;
}

/* Decimal digits from p into a value of at most INT32_MAX; p is left past them. */
bool readCount(const char *&p, int32_t *out)
{
    // At least one digit is needed, so empty brackets are refused.
    if (*p < '0' || *p > '9')
        return false;
    // Checked after every digit in 64 bits, so the sum is stopped long before it could overflow:
    // 2147483647 passes and 2147483648 is refused, with out left as it was.
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > INT32_MAX)
            return false;
    }
    *out = (int32_t)v;
    return true;
}

/* One value for a descriptor's setters: a text, an xany, an object or
** null. The rule picks the setter the descriptor has. */
enum ValueKind { VText, VAny, VObject, VNull };

// Only the member that kind names is meaningful. The pointers are borrowed and need to last just
// for the assignment.
struct Value {
    ValueKind kind;
    const char *text;
    const xany *any;
    xobject *object;
};

/* The type only names itself in the error: no name is made per value. */
template <class Call>
void assignBy(jixXMLDeserializationFactory &f, const Value &v, bool hasText, bool hasAny, bool hasObject, xrtti *type,
              Call call)
{
    // Each kind tries its own setter first and then the conversions that lose nothing: text wraps
    // into an xany, an object does too, and an xany gives up its object or its text. Falling out
    // of the switch means the descriptor has no setter that fits, which is an error and not a
    // silent skip.
    switch (v.kind) {
    case VText:
        if (hasText)
            return call(VText, v.text, nullptr, nullptr);
        if (hasAny) {
            xany any{xstring(v.text)};
            return call(VAny, nullptr, &any, nullptr);
        }
        break;
    case VAny:
        if (hasAny)
            return call(VAny, nullptr, v.any, nullptr);
        // An xany holding an object may go to the object setter but is never turned into text; the
        // test below keeps that conversion to the other kinds.
        if (hasObject && v.any->kind() == xany::Object)
            return call(VObject, nullptr, nullptr, v.any->toObject());
        if (hasText && v.any->kind() != xany::Object) {
            xstring text = v.any->toString();
            return call(VText, (const char *)text, nullptr, nullptr);
        }
        break;
    case VObject:
        if (hasObject)
            return call(VObject, nullptr, nullptr, v.object);
        if (hasAny) {
            xany any(v.object);
            return call(VAny, nullptr, &any, nullptr);
        }
        break;
    case VNull:
        // A null goes to the text setter as the null text before the object setter is tried, so a
        // field offering both sees it as text.
        if (hasText)
            return call(VText, XTEXT_NULL, nullptr, nullptr);
        if (hasObject)
            return call(VObject, nullptr, nullptr, nullptr);
        if (hasAny) {
            xany any = nullAny();
            return call(VAny, nullptr, &any, nullptr);
        }
        break;
    }
    f.raise("JIXXML_MISSING_S11N_DESCR", typeNameOf(type));
}

/* ---- Object holders ---- */

class JixObjectHolder : public jixXMLElementHandler {
public:
    // Creates no object yet. Each derived constructor calls make from its body, once its own
    // members are set; if that raises, makeHolder takes the block back.
    JixObjectHolder(jixXMLDeserializationFactory &f, xrtti *type, jixS11nRttiClass *descriptor)
        : m_f(f), m_type(type), m_descriptor(descriptor)
    {
    }
    xobject *getObject() override { return m_object.get(); }
    xany getValue() override { return xany(m_object.get()); }
    /* Made by makeHolder in a block of the factory, which takes it back. */
    void destroyOnZero() override
    {
        // Read into a local because the member is gone once the destructor has run. The block is
        // returned by the holder's own address, so JixObjectHolder has to stay at the very start
        // of every holder.
        jixXMLDeserializationFactory &f = m_f;
        this->~JixObjectHolder();
        f.recycleHolderBlock(this);
    }
    void beginValue() override
    {
        // pushHandler calls this when the element opens and endElement calls endValue when it
        // closes, so the object sees the context around its whole content. Without a context, or
        // for an object that does not ask for it, both do nothing.
        if (m_sensitive && m_f.getContext())
            m_sensitive->beginContext(m_f.getContext());
    }
    void endValue() override
    {
        if (m_sensitive && m_f.getContext())
            m_sensitive->endContext(m_f.getContext());
    }
    void assignCurChildBasicValue(const char *text) override { assign(Value{VText, text, nullptr, nullptr}); }
    void assignCurChildAnyValue(const xany &value) override { assign(Value{VAny, nullptr, &value, nullptr}); }
    void assignCurChildObjectValue(xobject *object) override { assign(Value{VObject, nullptr, nullptr, object}); }
    void assignCurChildNullValue() override { assign(Value{VNull, nullptr, nullptr, nullptr}); }

protected:
    /* sized: the count announced by the document, pre-sized up to the cap. */
    void make(bool useSized, jixS11nCreateSized createSized, int32_t count)
    {
        // The sized creator is used only for containers that have one, and the announced count
        // passes through presize first, so a document cannot order an arbitrary allocation by its
        // count alone. Without any creator m_raw stays null and the error below follows.
        if (useSized && createSized)
            m_raw = createSized(0, m_f.presize(count));
        else if (m_descriptor->getCreate())
            m_raw = m_descriptor->create(0);
        xobject *o = m_raw ? m_descriptor->toObject(m_raw) : nullptr;
        if (!o)
            m_f.raise("JIXXML_MISSING_S11N_DESCR", typeName());
        // The setters work on m_raw, not on the xobject; m_object is what keeps the instance alive
        // while they do.
        m_object = o;
        /* The context a read has is set before it starts and kept to its
        ** end, so without one no object is ever told of it. */
        if (m_f.getContext())
            m_sensitive = jixS11nContextSensitive::tryNarrow(o);
    }
    virtual void assign(const Value &v) = 0;
    xstring typeName() const { return typeNameOf(m_type); }

    jixXMLDeserializationFactory &m_f;
    xrtti *m_type;
    jixS11nRttiClass *m_descriptor;
    void *m_raw = nullptr;
    xobjectref m_object;
    jixS11nContextSensitive *m_sensitive = nullptr;
};

/* A container's setters take an address (index, index vector or key) before the value. */
template <class Address, class SetText, class SetAny, class SetObject>
void assignItem(jixXMLDeserializationFactory &f, const Value &v, void *raw, Address at, SetText setText, SetAny setAny,
                SetObject setObject, xrtti *type)
{
    // The setters serve twice, as the test for which forms exist and as the calls. assignBy has
    // already turned a null into one of the three other kinds, so whatever is neither text nor any
    // goes to the object setter.
    assignBy(f, v, setText, setAny, setObject, type, [&](ValueKind k, const char *text, const xany *any, xobject *o) {
        if (k == VText)
            setText(raw, at, text);
        else if (k == VAny)
            setAny(raw, at, *any);
        else
            setObject(raw, at, o);
    });
}

// The same choice for a struct or union member, whose setters take no address. The field must not
// be null, as its setters are read before anything else.
void assignField(jixXMLDeserializationFactory &f, jixS11nRttiField *field, void *raw, const Value &v, xrtti *type)
{
    assignBy(f, v, field->setText, field->setAny, field->setObject, type,
             [&](ValueKind k, const char *text, const xany *any, xobject *o) {
                 if (k == VText)
                     field->setText(raw, text);
                 else if (k == VAny)
                     field->setAny(raw, *any);
                 else
                     field->setObject(raw, o);
             });
}

} // namespace

/* A struct's fields in the order its type searches them (own attributes,
** then each base's), each name kept at its first place only, so the one
** entry that matches a name is the attribute that search finds. Names no
** element name narrows to (8-bit or too long) are left out: they never
** match. The hint is where the next element usually is: past the last. */
class jixXMLFieldIndex {
public:
    jixXMLFieldIndex(xrttistruct *type, jixS11nRttiFieldTable *table) : m_table(table)
    {
        // The entries get their wide pointers only after collecting is done: m_wide moves as it
        // grows, and a pointer taken earlier would be left behind. An unusable index is still
        // built, so that fieldIndex can remember the refusal.
        m_usable = collect(type, 0);
        for (Entry &e : m_entries)
            e.wide = m_wide.data() + e.wideAt;
        m_count = m_entries.size();
    }
    bool usable() const { return m_usable; }
    jixS11nRttiFieldTable *table() const { return m_table; }
    struct Entry {
        const char *name;
        jixS11nRttiField *field;
        /* The field's attribute's, read once for the read. */
        xrtti *type;
        bool optional;
        /* Where the element written after this one was found last. */
        size_t next;
        /* The name widened, with its length: compared on every element. */
        uint32_t wideAt;
        // Counted without a terminator, which m_wide does not store.
        uint32_t size;
        const char16_t *wide;
    };
    /* Where a struct's first element was found last. */
    size_t first() const { return m_first; }
    /* Null when no field has the name. last: the entry the struct's
    ** previous element matched (npos before the first), moved on to this. */
    const Entry *find(const char16_t *name, size_t &hint, size_t &last) const
    {
        /* From the hint on, wrapping: elements come in the order their
        ** writer wrote the fields, which the index learns as it answers, so
        ** the next match is usually at the hint. Each name is listed once,
        ** so where the search starts never changes which entry answers. */
        size_t n = m_count;
        // The hint may lie past the end: with three fields the third starts out with 3 as its
        // successor, and the search then begins at 0 again. The two loops together visit each
        // entry once.
        size_t start = hint < n ? hint : 0;
        for (size_t i = start; i < n; i++)
            if (named(name, m_entries[i]))
                return found(i, hint, last);
        for (size_t i = 0; i < start; i++)
            if (named(name, m_entries[i]))
                return found(i, hint, last);
        // A miss leaves hint and last alone, so an unknown element does not disturb the learnt
        // order.
        return nullptr;
    }

private:
    /* A unit of s is read only once the one before it matched a unit of
    ** the name, which is never NUL: never past the end of s. */
    static bool named(const char16_t *s, const Entry &e)
    {
        const char16_t *w = e.wide;
        for (uint32_t i = 0; i < e.size; i++)
            if (s[i] != w[i])
                return false;
        // The element name must end here as well, or a field would match every longer name that
        // begins with it.
        return s[e.size] == 0;
    }
    const Entry *found(size_t i, size_t &hint, size_t &last) const
    {
        // Teaches the previous entry who follows it. For fields a, b, c written as a, c, b, the
        // first struct makes c follow a and b follow c; the next struct then finds every element
        // at the hint. With last at npos the element is the struct's first, and m_first learns
        // instead.
        if (last < m_count)
            m_entries[last].next = i;
        else
            m_first = i;
        last = i;
        hint = m_entries[i].next;
        // An attribute without a field keeps its entry but answers null. A base's attribute of the
        // same name therefore stays hidden behind it, as in the type's own search.
        return m_entries[i].field ? &m_entries[i] : nullptr;
    }
    bool collect(xrttistruct *type, int32_t depth)
    {
        // Bounds the recursion through the bases. Any false from here on makes the whole index
        // unusable, and the holder then searches the type directly.
        if (depth > 64)
            return false;
        for (int32_t i = 0; i < type->attrCount(); i++) {
            xrttiattr *attr = type->attrAt(i);
            if (!attr)
                return false;
            const char *name = attr->nameText();
            // Names of 255 characters or more are left out, and so is a name already listed, since
            // the nearer attribute wins.
            if (!name || std::strlen(name) + 1 >= kFieldNameMax || !is7Bit(name) || known(name))
                continue;
            jixS11nRttiField *field = m_table->findByAttribute(attr);
            xrttiattr *fieldAttr = field ? field->getAttribute() : nullptr;
            size_t size = std::strlen(name);
            // The successor starts as the entry's own position plus one, which is declaration
            // order until a document teaches otherwise. wideAt is the offset before this name's
            // units are appended just below.
            m_entries.push_back(Entry{name, field, fieldAttr ? fieldAttr->type() : nullptr,
                                      fieldAttr && fieldAttr->optional(), m_entries.size() + 1, (uint32_t)m_wide.size(),
                                      (uint32_t)size, nullptr});
            // Widened as same7Bit reads a name: byte by byte, unsigned.
            for (size_t i = 0; i < size; i++)
                m_wide.push_back((unsigned char)name[i]);
        }
        // Bases come after the type's own attributes, each with its whole ancestry before the next
        // one, which fixes the order in which names shadow each other.
        for (int32_t i = 0; i < type->baseCount(); i++) {
            xrttistruct *base = xrttistruct::tryNarrow(type->baseAt(i));
            if (!base || !collect(base, depth + 1))
                return false;
        }
        return true;
    }
    static bool is7Bit(const char *name)
    {
        for (; *name; name++)
            if ((unsigned char)*name >= 128)
                return false;
        return true;
    }
    bool known(const char *name) const
    {
        for (const Entry &e : m_entries)
            if (std::strcmp(e.name, name) == 0)
                return true;
        return false;
    }

    jixS11nRttiFieldTable *m_table;
    /* The learnt order changes; the entries' names and fields do not. */
    mutable std::vector<Entry> m_entries;
    /* The widened names one after another; the entries point in once collected. */
    std::vector<char16_t> m_wide;
    /* The entries' count, kept: their size is no power of two. */
    size_t m_count = 0;
    // Belongs to the index, not to a holder, so the order learnt from one struct serves the next
    // of the same type in the read.
    mutable size_t m_first = 0;
    bool m_usable = false;
};

namespace {

/* A union's field for a 7-bit element name, by its cases' names. */
jixS11nRttiField *caseField(jixS11nRttiFieldTable *table, xrttiunion *un, const char *narrow)
{
    // Cases without a name are passed over, and the first case of the name decides.
    for (int32_t i = 0; i < un->caseCount(); i++)
        if (xrttiattr *c = un->caseAt(i); c && c->nameText() && std::strcmp(c->nameText(), narrow) == 0)
            return table->findByAttribute(c);
    return nullptr;
}

/* The field of a struct or union for an element name: by the descriptor's
** XML names in registered mode, by the library type's attribute names
** otherwise. */
jixS11nRttiField *findField(jixXMLDeserializationFactory &f, jixS11nRttiFieldTable *table, xrtti *type,
                            const char16_t *name)
{
    if (!table)
        return nullptr;
    // Mode 1 means a registered XML type name was recognised earlier in the document, so fields go
    // by their XML names. While the mode is undecided, or 2, they go by the library type's
    // attribute names.
    if (f.getMatchingMode() == 1)
        return table->findByName(name);
    char narrow[kFieldNameMax];
    if (!jixXMLTo7Bit(name, u'\0', narrow, sizeof narrow))
        return nullptr;
    if (xrttistruct *st = xrttistruct::tryNarrow(type)) {
        xrttiattr *attr = st->find(narrow, true);
        return attr ? table->findByAttribute(attr) : nullptr;
    }
    xrttiunion *un = xrttiunion::tryNarrow(type);
    return un ? caseField(table, un, narrow) : nullptr;
}

// For callers that hold an href element's stored narrow name. It is widened again because the
// registered names are looked up in wide form.
jixS11nRttiField *findField(jixXMLDeserializationFactory &f, jixS11nRttiFieldTable *table, xrtti *type,
                            const char *name)
{
    xstring wide(name);
    return findField(f, table, type, (const char16_t *)wide);
}

// Reads a struct. Each child element selects a field, by the learnt index where one is usable and
// by a direct search otherwise, and the child's value is stored into that field when the child
// ends.
class StructHolder : public JixObjectHolder {
public:
    StructHolder(jixXMLDeserializationFactory &f, xrtti *type, jixS11nRttiStruct *descriptor)
        : JixObjectHolder(f, type, descriptor), m_struct(descriptor)
    {
        make(false, nullptr, 0);
    }
    jixXMLElementHandler *createChildHandler(const char16_t *name, int32_t) override
    {
        jixS11nRttiFieldTable *table = m_struct->getFieldTable();
        // The index holds attribute names, so mode 1, which matches the descriptor's XML names,
        // must not use it.
        if (table && m_f.getMatchingMode() != 1) {
            // Fetched at the first child, and again should the descriptor ever give a different
            // table. The position starts over with it, since hint and last are meaningful only
            // within one index.
            if (!m_index || m_index->table() != table) {
                m_index = m_f.fieldIndex(m_type, table);
                m_hint = m_index ? m_index->first() : 0;
                m_last = npos;
            }
            if (m_index) {
                if (const jixXMLFieldIndex::Entry *e = m_index->find(name, m_hint, m_last)) {
                    // Set before the child's handler is made: the value comes back later through
                    // an assignCurChild call, which knows only m_field.
                    m_field = e->field;
                    return m_f.createHandlerForType(e->type, e->optional, name);
                }
                return undeclared(name);
            }
        }
        return byFieldSearch(name, table);
    }
    bool acceptsChildHRef(const char16_t *, int32_t) override { return true; }
    // Null for a name no field takes. readAttachment then treats the child as any, which gives it
    // no data handler to fill, and the attachment is refused.
    xrtti *determineChildType(const char *name, int32_t) override
    {
        jixS11nRttiField *field = findField(m_f, m_struct->getFieldTable(), m_type, name);
        return field && field->getAttribute() ? field->getAttribute()->type() : nullptr;
    }
    void assignChildObjectValue(const char *name, int32_t, xobject *object) override
    {
        // Looked up by name again: an attachment is assigned after the body's elements, when
        // m_field may long since point at another child.
        if (jixS11nRttiField *field = findField(m_f, m_struct->getFieldTable(), m_type, name))
            assignField(m_f, field, m_raw, Value{VObject, nullptr, nullptr, object}, m_type);
    }

    /* The usual cases without a detour through the generic value: the
    ** setter assignBy would pick, where the field has it. */
    void assignCurChildBasicValue(const char *text) override
    {
        if (m_field && m_field->setText)
            return m_field->setText(m_raw, text);
        assign(Value{VText, text, nullptr, nullptr});
    }
    void assignCurChildObjectValue(xobject *object) override
    {
        if (m_field && m_field->setObject)
            return m_field->setObject(m_raw, object);
        assign(Value{VObject, nullptr, nullptr, object});
    }
    void assignCurChildNullValue() override
    {
        // Text before object, as in assignBy, so the shortcut and the general path store a null
        // the same way.
        if (m_field && m_field->setText)
            return m_field->setText(m_raw, XTEXT_NULL);
        if (m_field && m_field->setObject)
            return m_field->setObject(m_raw, nullptr);
        assign(Value{VNull, nullptr, nullptr, nullptr});
    }

protected:
    void assign(const Value &v) override { assignField(m_f, m_field, m_raw, v, m_type); }

private:
    /* The cold paths stay out of line: the indexed one then keeps a small frame. */
    [[gnu::noinline]] jixXMLElementHandler *byFieldSearch(const char16_t *name, jixS11nRttiFieldTable *table)
    {
        // Used in registered mode, and for a type whose index or field table is missing.
        jixS11nRttiField *field = findField(m_f, table, m_type, name);
        if (!field)
            return undeclared(name);
        m_field = field;
        xrttiattr *attr = field->getAttribute();
        return m_f.createHandlerForType(attr ? attr->type() : nullptr, attr && attr->optional(), name);
    }
    /* An element no field takes: skipped where the options or the type
    ** say so, refused otherwise. */
    [[gnu::noinline]] jixXMLElementHandler *undeclared(const char16_t *name)
    {
        // Tested before the name is narrowed, so with the option set even a name that is not 7-bit
        // is skipped.
        if (m_f.getOptions().getSkipUndeclaredElements())
            return jixXML_SkippedElement;
        xstring narrow;
        if (!jixXMLTo7Bit(name, u'\0', narrow))
            m_f.raise("JIXXML_NON_ASCII_INTF_ATTR_NAME", typeName());
        // The type may list names it once had. One is skipped only if its entry is true; a name
        // listed as false is refused like an unknown one.
        xbooldictionary *deprecated = m_struct->getDeprecatedNames();
        unsigned char marked = 0;
        if (std::strcmp(narrow, "_s11n_deprecated") == 0 ||
            (deprecated && deprecated->lookup(narrow, &marked) && marked))
            return jixXML_SkippedElement;
        m_f.raise("JIXXML_MISSING_INTF_ATTR_DESCR", narrow, typeName());
    }

    jixS11nRttiStruct *m_struct;
    // The field of the child opened last, and the target of the next assignCurChild call.
    jixS11nRttiField *m_field = nullptr;
    const jixXMLFieldIndex *m_index = nullptr;
    size_t m_hint = 0;
    static constexpr size_t npos = ~(size_t)0;
    size_t m_last = npos;
};

// Reads a union: first the discriminator element, then the member it selects. m_member remembers
// which of the two is open, so that assign knows where the value belongs.
class UnionHolder : public JixObjectHolder {
public:
    // The descriptor must have a discriminator, as its name is taken here without a test.
    UnionHolder(jixXMLDeserializationFactory &f, xrttiunion *type, jixS11nRttiUnion *descriptor)
        : JixObjectHolder(f, type, descriptor), m_union(type), m_descr(descriptor),
          m_discrName(descriptor->getDiscriminator()->getName())
    {
        make(false, nullptr, 0);
    }
    jixXMLElementHandler *createChildHandler(const char16_t *name, int32_t) override
    {
        // The discriminator is read as an int, which makes its element a simple one whose text
        // assign receives.
        if (same7Bit(name, m_discrName)) {
            m_member = 1;
            return m_f.createHandlerForType(xrttibasic::get_int(), false, name);
        }
        jixS11nRttiField *field = member(name);
        /* The member element must be the case the discriminator selects. */
        xrttiattr *selected = m_discrSet ? m_union->caseFor(m_discr, true) : nullptr;
        // Until a discriminator has been read nothing is selected, so a member that comes before
        // it fails here as a mismatch; the order in the document matters. member never answers
        // null, which makes the field usable in the error text.
        if (!selected || selected != field->getAttribute()) {
            xstring narrow;
            jixXMLTo7Bit(name, u'\0', narrow);
            m_f.raise("JIXXML_UNION_VALUE_MISMATCH", narrow, field->getName(), typeName());
        }
        m_member = 2;
        m_field = field;
        xrttiattr *attr = field->getAttribute();
        return m_f.createHandlerForType(attr ? attr->type() : nullptr, attr && attr->optional(), name);
    }
    bool acceptsChildHRef(const char16_t *name, int32_t) override { return !same7Bit(name, m_discrName); }
    xrtti *determineChildType(const char *name, int32_t) override
    {
        // An href child never passes through createChildHandler, so an unknown member name is
        // first noticed here. Unlike a struct, a union refuses it.
        jixS11nRttiField *field = findField(m_f, m_descr->getFieldTable(), m_type, name);
        if (!field)
            m_f.raise("JIXXML_MISSING_UNION_ATTR_DESCR", "XML", name, typeName());
        return field->getAttribute() ? field->getAttribute()->type() : nullptr;
    }
    void assignChildObjectValue(const char *name, int32_t, xobject *object) override
    {
        jixS11nRttiField *field = findField(m_f, m_descr->getFieldTable(), m_type, name);
        if (!field)
            m_f.raise("JIXXML_MISSING_UNION_ATTR_DESCR", "XML", name, typeName());
        assignField(m_f, field, m_raw, Value{VObject, nullptr, nullptr, object}, m_type);
    }

protected:
    void assign(const Value &v) override
    {
        // 2 is the member, stored like any field; everything below handles the discriminator.
        if (m_member == 2)
            return assignField(m_f, m_field, m_raw, v, m_type);
        if (v.kind == VNull) {
            /* Never set: the null int, which selects no case. */
            setDiscr((int32_t)0x80000000);
            return;
        }
        if (v.kind != VText)
            m_f.raise("JIXXML_INVALID_UNION_DISCR");
        /* A decimal integer as a formatted scan reads it: blanks, a sign,
        ** digits, anything after them ignored; out of range is refused. */
        const char *text = v.text;
        char *end = nullptr;
        errno = 0;
        long n = std::strtol(text, &end, 10);
        // strtol gives the number, and this second walk confirms that a digit follows the blanks
        // and the sign. " 12x" gives 12, "x12" is refused, and 4294967296 is refused by the range
        // test even where long has 64 bits.
        const char *p = text;
        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            p++;
        if (*p == '+' || *p == '-')
            p++;
        if (end == text || *p < '0' || *p > '9' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
            m_f.raise("JIXXML_INVALID_UNION_DISCR");
        setDiscr((int32_t)n);
    }

private:
    // Remembered in the holder, where the next member element is checked against it, and passed to
    // the object through the typed setter or, failing that, as an xany.
    void setDiscr(int32_t discr)
    {
        m_discr = discr;
        m_discrSet = true;
        jixS11nRttiField *d = m_descr->getDiscriminator();
        if (d->setDiscriminator)
            d->setDiscriminator(m_raw, m_discr);
        else if (d->setAny) {
            xany a;
            a = m_discr;
            d->setAny(m_raw, a);
        }
    }
    /* findField without its struct cast: the type is known to be a union. */
    jixS11nRttiField *memberField(const char16_t *name)
    {
        jixS11nRttiFieldTable *table = m_descr->getFieldTable();
        if (!table || m_f.getMatchingMode() == 1)
            return table ? table->findByName(name) : nullptr;
        char narrow[kFieldNameMax];
        if (!jixXMLTo7Bit(name, u'\0', narrow, sizeof narrow))
            return nullptr;
        return caseField(table, m_union, narrow);
    }
    // Answers a field or raises, never null. The raise distinguishes a name that is not 7-bit from
    // one the union does not have.
    jixS11nRttiField *member(const char16_t *name)
    {
        if (jixS11nRttiField *field = memberField(name))
            return field;
        xstring narrow;
        if (!jixXMLTo7Bit(name, u'\0', narrow))
            m_f.raise("JIXXML_NON_ASCII_INTF_ATTR_NAME", typeName());
        m_f.raise("JIXXML_MISSING_UNION_ATTR_DESCR", "XML", narrow, typeName());
    }

    xrttiunion *m_union;
    jixS11nRttiUnion *m_descr;
    /* The descriptor's own text, which lives as long as it. */
    const char *m_discrName;
    jixS11nRttiField *m_field = nullptr;
    int32_t m_member = 0;
    // Not read until m_discrSet is true, so the starting value selects nothing.
    int32_t m_discr = (int32_t)0x80000001;
    bool m_discrSet = false;
};

// Reads a sequence whose length the arrayType attribute announced. The length sizes the container
// and caps the number of items.
class SequenceHolder : public JixObjectHolder {
public:
    SequenceHolder(jixXMLDeserializationFactory &f, xrttisequence *type, jixS11nRttiSequence *descriptor,
                   int32_t length)
        : JixObjectHolder(f, type, descriptor), m_seq(type), m_descr(descriptor), m_length(length)
    {
        make(true, descriptor->createSized, length);
    }
    jixXMLElementHandler *createChildHandler(const char16_t *name, int32_t) override
    {
        // Stepped before use, from -1. For a length of 3 the children get 0, 1 and 2, and a fourth
        // is refused; fewer children than announced raise nothing here.
        if (++m_index >= m_length)
            m_f.raise("JIXXML_SEQ_TOO_LONG", typeName());
        return m_f.createHandlerForType(m_seq->elemType(), m_seq->elemOptional(), name);
    }
    bool acceptsChildHRef(const char16_t *, int32_t) override { return true; }
    xrtti *determineChildType(const char *, int32_t) override { return m_seq->elemType(); }
    void assignChildObjectValue(const char *, int32_t index, xobject *object) override
    {
        at(index, Value{VObject, nullptr, nullptr, object});
    }

protected:
    void assign(const Value &v) override { at(m_index, v); }

private:
    void at(int32_t index, const Value &v)
    {
        assignItem(m_f, v, m_raw, index, m_descr->setItemText, m_descr->setItemAny, m_descr->setItemObject, m_type);
    }

    xrttisequence *m_seq;
    jixS11nRttiSequence *m_descr;
    int32_t m_length;
    int32_t m_index = -1;
};

// Reads an array of fixed dimensions from a flat run of children, keeping one index per dimension.
// Its size comes from the library type, so the plain creator is used.
class ArrayHolder : public JixObjectHolder {
public:
    ArrayHolder(jixXMLDeserializationFactory &f, xrttiarray *type, jixS11nRttiArray *descriptor)
        : JixObjectHolder(f, type, descriptor), m_array(type), m_descr(descriptor)
    {
        make(false, nullptr, 0);
        m_index.assign((size_t)type->dimCount(), 0);
        // One step before the first item, so the increment in createChildHandler lands on all
        // zeros.
        if (!m_index.empty())
            m_index.back() = -1;
    }
    jixXMLElementHandler *createChildHandler(const char16_t *name, int32_t) override
    {
        /* An odometer over the dimensions, last index fastest. */
        int32_t d = (int32_t)m_index.size() - 1;
        // For 2 by 3 the indexes run 0,0 then 0,1 then 0,2. The next step takes the last index to
        // 3, puts it back to 0 and carries, giving 1,0. After 1,2 every dimension wraps, d falls
        // below zero and the seventh child is refused.
        for (; d >= 0; d--) {
            if (++m_index[(size_t)d] < m_array->dimAt(d))
                break;
            m_index[(size_t)d] = 0;
        }
        if (d < 0)
            m_f.raise("JIXXML_ARRAY_TOO_LONG", typeName());
        return m_f.createHandlerForType(m_array->elemType(), m_array->elemOptional(), name);
    }
    bool acceptsChildHRef(const char16_t *, int32_t) override { return false; }

protected:
    void assign(const Value &v) override
    {
        // The setter gets a pointer to all the indexes, one per dimension, valid only during the
        // call.
        const int32_t *index = m_index.data();
        assignItem(m_f, v, m_raw, index, m_descr->setItemText, m_descr->setItemAny, m_descr->setItemObject, m_type);
    }

private:
    xrttiarray *m_array;
    jixS11nRttiArray *m_descr;
    std::vector<int32_t> m_index;
};

// Collects the key and the value of one dictionary entry. It stores nothing itself:
// DictionaryHolder reads its public members once the entry element has ended.
class DictEntryHolder : public jixXMLElementHandler {
public:
    DictEntryHolder(jixXMLDeserializationFactory &f, xrttidictionary *type, jixS11nRttiDictionary *descriptor)
        : m_f(f), m_type(type)
    {
        jixS11nRttiDictEntry *entry = descriptor->getEntry();
        // A descriptor without an entry, or with null names in it, falls back to "key" and
        // "value", the names the library's own dictionaries write.
        m_keyName = entry && !entry->keyName.IsNull() ? entry->keyName : xstring("key");
        m_valueName = entry && !entry->valueName.IsNull() ? entry->valueName : xstring("value");
        m_keyText = m_keyName;
        m_valueText = m_valueName;
    }
    // Does nothing on purpose. The entry is a member of its DictionaryHolder and not an
    // allocation, so its reference count reaching zero must not free it.
    void destroyOnZero() override {}
    // The two strings keep their old contents and room; hasKey and hasValueText alone say whether
    // they count.
    void clear()
    {
        m_sub = 0;
        hasKey = false;
        hasValueText = false;
        value = xany();
        hasAny = false;
        valueObject = nullptr;
    }
    jixXMLElementHandler *createChildHandler(const char16_t *name, int32_t) override
    {
        // m_sub notes which half is open, 1 for the key and 2 for the value, because the assign
        // calls that follow do not say.
        if (same7Bit(name, m_keyText)) {
            m_sub = 1;
            return m_f.createHandlerForType(xrttibasic::get_string(), false, name);
        }
        if (same7Bit(name, m_valueText)) {
            m_sub = 2;
            return m_f.createHandlerForType(m_type->valueType(), m_type->valueOptional(), name);
        }
        m_f.raise("JIXXML_INVALID_DICT_ENTRY_SUBELEMENT", typeNameOf(m_type));
    }
    /* The texts go into buffers kept from one entry to the next: the
    ** container's setter copies what it keeps. */
    void assignCurChildBasicValue(const char *text) override
    {
        if (m_sub == 1) {
            key.assign(text);
            hasKey = true;
        } else {
            valueText.assign(text);
            hasValueText = true;
        }
    }
    void assignCurChildAnyValue(const xany &v) override
    {
        // A key has to be text: one that arrives as an xany or as an object is refused.
        if (m_sub == 1)
            m_f.raise("JIXXML_WRONG_DICT_KEY_TYPE");
        value = v;
        hasAny = true;
    }
    void assignCurChildObjectValue(xobject *o) override
    {
        if (m_sub == 1)
            m_f.raise("JIXXML_WRONG_DICT_KEY_TYPE");
        valueObject = o;
    }
    void assignCurChildNullValue() override
    {
        // A null key counts as no key, which DictionaryHolder then refuses; a null value is
        // allowed.
        if (m_sub == 1) {
            hasKey = false;
        } else {
            hasValueText = false;
            valueObject = nullptr;
        }
    }
    bool acceptsChildHRef(const char16_t *, int32_t) override { return false; }

    std::string key;
    bool hasKey = false;
    std::string valueText;
    bool hasValueText = false;
    xany value;
    bool hasAny = false;
    xobjectref valueObject;

private:
    jixXMLDeserializationFactory &m_f;
    xrttidictionary *m_type;
    xstring m_keyName;
    xstring m_valueName;
    /* The names' own texts, which live as long as they. */
    const char *m_keyText;
    const char *m_valueText;
    int32_t m_sub = 0;
};

// Reads a dictionary as an array of entry elements. One DictEntryHolder is cleared and used again
// for each entry, and the entry is stored when its element ends.
class DictionaryHolder : public JixObjectHolder {
public:
    DictionaryHolder(jixXMLDeserializationFactory &f, xrttidictionary *type, jixS11nRttiDictionary *descriptor,
                     int32_t length)
        : JixObjectHolder(f, type, descriptor), m_descr(descriptor), m_length(length), m_entry(f, type, descriptor)
    {
        make(true, descriptor->createSized, length);
    }
    jixXMLElementHandler *createChildHandler(const char16_t *, int32_t) override
    {
        // Counts entries as a sequence counts its items: the announced length is the upper limit.
        if (++m_index >= m_length)
            m_f.raise("JIXXML_DICT_TOO_LONG", typeName());
        m_entry.clear();
        return &m_entry;
    }
    bool acceptsChildHRef(const char16_t *, int32_t) override { return false; }

protected:
    void assign(const Value &) override
    {
        // Called when the entry element ends. The argument is not read; what is stored is what the
        // entry holder has collected.
        DictEntryHolder &e = m_entry;
        if (!e.hasKey)
            m_f.raise("JIXXML_MISSING_DICT_ENTRY_KEY", typeName());
        xobject *object = e.valueObject.get();
        // Text first, then an xany, then an object; an entry with none of them stores a null. The
        // texts point into the entry's buffers and hold until the next entry overwrites them.
        Value v = e.hasValueText ? Value{VText, e.valueText.c_str(), nullptr, nullptr}
                  : e.hasAny     ? Value{VAny, nullptr, &e.value, nullptr}
                  : object       ? Value{VObject, nullptr, nullptr, object}
                                 : Value{VNull, nullptr, nullptr, nullptr};
        const char *key = e.key.c_str();
        assignItem(m_f, v, m_raw, key, m_descr->setItemText, m_descr->setItemAny, m_descr->setItemObject, m_type);
        // Lets go of the value's xany and object at once, so they do not linger until the next
        // entry or the end of the read.
        e.clear();
    }

private:
    jixS11nRttiDictionary *m_descr;
    int32_t m_length;
    int32_t m_index = -1;
    DictEntryHolder m_entry;
};

/* A proxy element: its object comes from the "proxy" attribute. */
class jixXMLSoapProxyHolder : public jixXMLElementHandler {
public:
    explicit jixXMLSoapProxyHolder(jixXMLDeserializationFactory &f) : m_f(f) {}
    // The holder is made only after its proxy exists, and this call completes it.
    void set(xobject *o) { m_object = o; }
    jixXMLElementHandler *createChildHandler(const char16_t *, int32_t) override
    {
        m_f.raise("JIXXML_CHILD_IN_PROXY_ELEMENT");
    }
    bool acceptsChildHRef(const char16_t *, int32_t) override { return false; }
    int32_t getContentKind() override { return 1; }
    xobject *getObject() override { return m_object.get(); }
    xany getValue() override { return xany(m_object.get()); }

private:
    jixXMLDeserializationFactory &m_f;
    xobjectref m_object;
};

/* An attachment: the object its descriptor makes, whose content an
** attachment part fills when an href refers to it (nothing is read into it
** otherwise). Null without a create callback; a child is refused. */
class jixXMLDataHandlerHolder : public jixXMLElementHandler {
public:
    jixXMLDataHandlerHolder(jixXMLDeserializationFactory &f, jixS11nRttiDataHandler *descriptor) : m_f(f)
    {
        m_object = descriptor->create(f.getContext());
    }
    jixXMLElementHandler *createChildHandler(const char16_t *, int32_t) override
    {
        m_f.raise("JIXXML_SIMPLE_CONTENT_EXPECTED");
    }
    bool acceptsChildHRef(const char16_t *, int32_t) override { return false; }
    xobject *getObject() override { return m_object.get(); }
    // Without an object the value is the null string, the same null an element marked null gives.
    xany getValue() override { return m_object.get() ? xany(m_object.get()) : nullAny(); }

private:
    jixXMLDeserializationFactory &m_f;
    xobjectref m_object;
};

/* A container or struct holder in a block the factory recycles: a read
** opens and closes one per element of that kind. */
template <class H, class... A> jixXMLElementHandler *makeHolder(jixXMLDeserializationFactory &f, A... args)
{
    // The blocks all have one size, so a holder that grows past it must stop the build and not
    // overrun its block.
    static_assert(sizeof(H) <= jixXMLDeserializationFactory::kHolderBlock, "a holder outgrows its block");
    void *block = f.holderBlock();
    try {
        // Creating the object can raise inside the constructor. Placement new frees nothing by
        // itself, so the block goes back to the factory before the exception moves on.
        return new (block) H(f, args...);
    } catch (...) {
        f.recycleHolderBlock(block);
        throw;
    }
}

} // namespace

/* ---- Handler protocol ---- */

jixXMLElementHandler::~jixXMLElementHandler() = default;

// The default answer to a protocol call. A handler overrides the calls its content can take, and
// any other ends in this error, which carries neither a position nor the operation's name.
void jixXMLElementHandler::notHere(const char *operation)
{
    (void)operation;
    jixXMLRaise(nullptr, "JIXXML_INVALID_HANDLER_STATE");
}

jixXMLElementHandler *jixXMLElementHandler::createChildHandler(const char16_t *, int32_t)
{
    notHere("createChildHandler");
}
void jixXMLElementHandler::assignCurChildBasicValue(const char *) { notHere("assignCurChildBasicValue"); }
void jixXMLElementHandler::assignCurChildAnyValue(const xany &) { notHere("assignCurChildAnyValue"); }
void jixXMLElementHandler::assignCurChildObjectValue(xobject *) { notHere("assignCurChildObjectValue"); }
void jixXMLElementHandler::assignCurChildNullValue() { notHere("assignCurChildNullValue"); }
// Hrefs are refused unless a handler says otherwise. determineChildType and assignChildObjectValue
// need an override only where this answers true.
bool jixXMLElementHandler::acceptsChildHRef(const char16_t *, int32_t) { return false; }
xrtti *jixXMLElementHandler::determineChildType(const char *, int32_t) { notHere("determineChildType"); }
void jixXMLElementHandler::assignChildObjectValue(const char *, int32_t, xobject *)
{
    notHere("assignChildObjectValue");
}

/* ---- Factory ---- */

jixXMLDeserializationFactory::jixXMLDeserializationFactory(const jixXMLSoapConfig &options, const xstring &serverURL)
    : m_options(options), m_serverURL(serverURL)
{
    // Room for usual nesting depths, so ordinary documents do not regrow the stacks. For
    // m_holderBlocks it also means that giving a block back never allocates, and so cannot fail
    // while a holder is being destroyed.
    m_handlers.reserve(64);
    m_holderBlocks.reserve(kHolderBlocksKept);
    m_counters.reserve(64);
    m_nsDepths.reserve(4);
    m_nsStack.reserve(4);
    m_nsAttrNames.reserve(4);
    m_attrNames.reserve(12);
}

jixXMLDeserializationFactory::~jixXMLDeserializationFactory()
{
    // Must come first: releasing the handlers puts their blocks back into m_holderBlocks, and the
    // loop below then frees them all.
    reset();
    for (void *block : m_holderBlocks)
        ::operator delete(block);
}

// Raw memory whose old contents mean nothing; the block returned last is given out first.
void *jixXMLDeserializationFactory::holderBlock()
{
    if (m_holderBlocks.empty())
        return ::operator new(kHolderBlock);
    void *block = m_holderBlocks.back();
    m_holderBlocks.pop_back();
    return block;
}

void jixXMLDeserializationFactory::recycleHolderBlock(void *block)
{
    /* As many are kept as a read nests (the room is reserved); past that they go back. */
    if (m_holderBlocks.size() < kHolderBlocksKept)
        m_holderBlocks.push_back(block);
    else
        ::operator delete(block);
}

void jixXMLDeserializationFactory::raise(const char *id, const xstring &a1, const xstring &a2, const xstring &a3,
                                         const xstring &a4)
{
    // Adds the parser's current position and the message service, so errors met while reading say
    // where in the document they arose.
    jixXMLRaiseAt(m_locator, service(), id, a1, a2, a3, a4);
}

void jixXMLDeserializationFactory::addNamespace(const char *prefix, const char16_t *uri, int kind)
{
    // Narrowed before the pending entry is made, so a refused URI leaves nothing half built.
    xstring narrow;
    if (!jixXMLTo7Bit(uri, u'\0', narrow))
        raise("JIXXML_NON_ASCII_NS_URI", prefix);
    // Declarations arrive before the element they belong to. They gather in one entry, which that
    // element's start turns into a scope, and reset frees it if no element follows.
    if (!m_pendingNs)
        m_pendingNs = new jixXMLNsPfxMapStackEntry();
    m_pendingNs->addNsMapping(prefix, narrow, kind);
}

void jixXMLDeserializationFactory::openScope()
{
    // Only for the outermost scope, and only when a type map is registered under the empty URI:
    // names without a prefix then resolve through that map.
    if (m_nsStack.empty() && jixS11nFindTypeMap(""))
        m_pendingNs->addNsMapping("", "", JIX_NS_OTHER);
    /* Held by the stack alone from here, so a failure further on frees it once. */
    jixXMLNsPfxMapStackEntry *scope = m_pendingNs;
    // The pending pointer is cleared only after this: if the push throws, m_pendingNs still holds
    // the entry and reset frees it.
    m_nsStack.push_back(scope);
    m_pendingNs = nullptr;
    // Notes how many elements were open, which ties the scope to the element that declared it.
    m_nsDepths.push_back(m_openElements);
    typedef jixXMLNsBasicRecord R;
    R &r = scope->record();
    m_nsAttrNames.push_back(NsAttrNames{r.name(R::Type), r.name(R::ArrayType), r.name(R::Null)});
    collectAttrNames();
}

void jixXMLDeserializationFactory::closeScope()
{
    // The depth, scope and attribute name stacks move together. The flat name list is rebuilt
    // last, so it holds no name of the scope just deleted.
    m_nsDepths.pop_back();
    delete m_nsStack.back();
    m_nsStack.pop_back();
    m_nsAttrNames.pop_back();
    collectAttrNames();
}

void jixXMLDeserializationFactory::collectAttrNames()
{
    // Flattens the scopes' attribute names, outermost first, into the one list every attribute is
    // compared with. A scope that has no name for one of the kinds adds nothing for it.
    m_attrNames.clear();
    for (const NsAttrNames &e : m_nsAttrNames) {
        if (e.type)
            m_attrNames.push_back(AttrName{e.type, AttrType});
        if (e.arrayType)
            m_attrNames.push_back(AttrName{e.arrayType, AttrArrayType});
        if (e.null)
            m_attrNames.push_back(AttrName{e.null, AttrNull});
    }
}

void jixXMLDeserializationFactory::parseElementAttributes(const XERCES_CPP_NAMESPACE_QUALIFIER Attributes &attrs)
{
    // Everything from the previous element is cleared first. The values kept are pointers into the
    // parser's attributes and hold only during this start event; whoever needs one longer has to
    // copy it, as the href key is.
    m_attrNull = false;
    m_typeAttr = m_arrayTypeAttr = m_proxyAttr = m_hrefAttr = nullptr;
    XMLSize_t n = attrs.getLength();
    for (XMLSize_t i = 0; i < n; i++) {
        const char16_t *name = attrs.getQName(i);
        const char16_t *value = attrs.getValue(i);
        /* Names of two kinds never read the same (they end in "type",
        ** "Type" and "null"), so the first match decides. */
        int32_t kind = -1;
        if (name)
            for (const AttrName &e : m_attrNames)
                if (*name == (unsigned char)*e.text && same7Bit(name, e.text)) {
                    kind = e.kind;
                    break;
                }
        bool isType = kind == AttrType, isArrayType = kind == AttrArrayType, isNull = kind == AttrNull;
        if (isType) {
            m_typeAttr = value;
        } else if (isArrayType) {
            m_arrayTypeAttr = value;
        } else if (same7Bit(name, "proxy")) {
            m_proxyAttr = value;
        } else if (isNull) {
            // Exactly "true" or "false"; any other spelling, such as "1", is an error.
            if (same7Bit(value, "true"))
                m_attrNull = true;
            else if (same7Bit(value, "false"))
                m_attrNull = false;
            else
                raise("JIXXML_INVALID_NULL_ATTR_VALUE");
        } else if (same7Bit(name, "href")) {
            m_hrefAttr = value;
        } else if (!jixXMLStartsWith7Bit(name, "xmlns")) {
            // Attributes are checked strictly: beyond the known names only those beginning with
            // xmlns pass.
            raise("JIXXML_UNKNOWN_XML_ATTR");
        }
    }
}

jixS11nRtti *jixXMLDeserializationFactory::resolveName(const char16_t *qname)
{
    if (!qname)
        return nullptr;
    /* A cached answer holds only while the namespace scope is the
    ** document-wide one of the envelope (the usual case). */
    bool cacheable = m_nsStack.size() == 1 && m_mode != 0;
    // While the mode is still 0 the full path has to run, because that is where the mode gets
    // decided. Inside a nested scope the same prefix may mean something else.
    if (!cacheable)
        return resolveNameUncached(qname);
    /* Two units a turn, the second read only past a first that is not the end. */
    size_t n = 0;
    // For three units the loop stops at 2, having seen the third but not a fourth, and the test
    // below adds the last one.
    while (qname[n] && qname[n + 1])
        n += 2;
    if (qname[n])
        n++;
    // Mixes the length with four sampled units and lets the arithmetic wrap. Names that collide
    // only share a slot: the whole name is compared before the answer is used.
    uint32_t h = (uint32_t)n * 0x9E3779B1u;
    if (n) {
        h ^= qname[n - 1] * 0x85EBCA77u;
        h ^= qname[n / 2] * 0xC2B2AE3Du;
        h ^= qname[n / 4] * 0x27D4EB2Fu;
        h ^= qname[(3 * n) / 4] * 0x165667B1u;
    }
    RecentName &recent = m_recentNames[(h ^ (h >> 15)) % kRecentNames];
    if (n && recent.name.size() == n && std::memcmp(recent.name.data(), qname, n * sizeof(char16_t)) == 0)
        return recent.descriptor;
    /* Looked up as a view: no string is built per element. */
    std::u16string_view name(qname, n);
    jixS11nRtti *d = nullptr;
    auto found = m_names.find(name);
    // A null answer is kept as well, so a name that resolves to nothing is searched for only once.
    if (found != m_names.end()) {
        d = found->second;
    } else {
        d = resolveNameUncached(qname);
        // The cap bounds the memory a document with endlessly different names can take. Past it
        // names are still resolved, just not kept.
        if (m_names.size() < 4096)
            m_names.emplace(name, d);
        else
            return d;
    }
    // Copied, since the view points into the parser's buffer, which will not outlast the event.
    recent.name.assign(name);
    recent.descriptor = d;
    return d;
}

jixS11nRtti *jixXMLDeserializationFactory::resolveNameUncached(const char16_t *qname)
{
    char narrow[kNameMax];
    // A name that is too long or not 7-bit resolves to nothing, and the caller decides whether
    // that is an error.
    if (!qname || !jixXMLTo7Bit(qname, u'\0', narrow, sizeof narrow))
        return nullptr;
    jixXMLNsPfxMapStackEntry *const *stack = m_nsStack.data();
    int32_t depth = (int32_t)m_nsStack.size();
    /* The basic types read the same in both modes and decide nothing. */
    jixS11nRtti *d = jixS11nResolveTypeName(stack, depth, narrow, true);
    if (d && d->isBasic())
        return d;
    // The first name that is not a basic type settles the mode for the rest of the read: 1 if the
    // registered XML names know it, 2 otherwise. In mode 1 a later unknown name is not tried as a
    // library type.
    if (m_mode == 0)
        m_mode = d ? 1 : 2;
    if (m_mode == 1)
        return d;
    // Library type names carry no prefix, so in mode 2 a name with a colon cannot be one.
    if (std::strchr(narrow, ':'))
        return nullptr;
    xrtti *t = jixS11nResolveLibraryTypeName(narrow);
    return t ? descriptorOf(t) : nullptr;
}

jixXMLDeserializationFactory::KnownType *jixXMLDeserializationFactory::claim(KnownType &k, xrtti *type)
{
    // The fixed table is filled to half at most, which keeps its probing short; further types go
    // to m_spilled. The entry returned may therefore not be the slot passed in, and callers must
    // use the result.
    if (m_knownCount < kKnownTypes / 2) {
        m_knownCount++;
        k = KnownType();
        k.type = type;
        return &k;
    }
    auto [entry, added] = m_spilled.try_emplace(type);
    if (added)
        entry->second.type = type;
    return &entry->second;
}

jixXMLDeserializationFactory::KnownType *jixXMLDeserializationFactory::kindOf(KnownType *k)
{
    xrtti *type = k->type;
    // Settled once per type, including the answer that it is none of these, so repeated elements
    // cost no casts. The kind also says which type narrowed may be cast back to.
    if (k->kind != KindUnknown)
        return k;
    /* Asked in this order: a union is tried before a struct. */
    if (xrttiunion *u = xrttiunion::tryNarrow(type))
        k->kind = KindUnion, k->narrowed = u;
    else if (xrttistruct *st = xrttistruct::tryNarrow(type))
        k->kind = KindStruct, k->narrowed = st;
    else if (xrttisequence *sq = xrttisequence::tryNarrow(type))
        k->kind = KindSequence, k->narrowed = sq;
    else if (xrttidictionary *d = xrttidictionary::tryNarrow(type))
        k->kind = KindDictionary, k->narrowed = d;
    else if (xrttiarray *a = xrttiarray::tryNarrow(type))
        k->kind = KindArray, k->narrowed = a;
    else
        k->kind = KindOther;
    return k;
}

jixS11nRtti *jixXMLDeserializationFactory::descriptorOf(xrtti *type) { return descriptorOf(known(type)); }

jixS11nRtti *jixXMLDeserializationFactory::learnDescriptor(KnownType *k)
{
    // The flag is set even when there is no descriptor, so a type without one is not looked up
    // again.
    k->descriptor = jixS11nGetDescriptor(k->type);
    k->hasDescriptor = true;
    return k->descriptor;
}

const jixXMLFieldIndex *jixXMLDeserializationFactory::fieldIndex(xrtti *type, jixS11nRttiFieldTable *table)
{
    if (!type || !table)
        return nullptr;
    KnownType *k = known(type);
    // The entry remembers the table used last, which answers nearly every call; the map below
    // keeps the indexes of all pairs of type and table.
    if (k->indexTable == table)
        return k->index;
    xrttistruct *st = xrttistruct::tryNarrow(type);
    if (!st)
        return nullptr;
    std::unique_ptr<jixXMLFieldIndex> &index = m_fieldIndexes[{type, table}];
    if (!index)
        index = std::make_unique<jixXMLFieldIndex>(st, table);
    k->indexTable = table;
    // An unusable index stays in the map and is given out as null. The refusal is thereby
    // remembered, and the holder goes to its direct search.
    k->index = index->usable() ? index.get() : nullptr;
    return k->index;
}

jixS11nRtti *jixXMLDeserializationFactory::findXMLTypeDescriptor(const char *qname)
{
    xstring wide(qname);
    jixS11nRtti *d = resolveName(wide);
    // A descriptor without a library type is refused too, since there would be nothing to create
    // from it.
    if (!d || !d->getRtti())
        raise("JIXXML_NON_JIX_XML_TYPE", qname);
    return d;
}

jixS11nRtti *jixXMLDeserializationFactory::resolveElementType(const char16_t *value, const char16_t *elementName)
{
    jixS11nRtti *d = resolveName(value);
    if (d && d->getRtti())
        return d;
    // Only the error texts are made from here on. A type name that cannot be narrowed appears as
    // an empty text in them.
    char type[kNameMax];
    if (!jixXMLTo7Bit(value, u'\0', type, sizeof type))
        type[0] = 0;
    if (!elementName)
        raise("JIXXML_NON_JIX_XML_TYPE", type);
    xstring element;
    if (!jixXMLTo7Bit(elementName, u'\0', element))
        raise("JIXXML_NON_ASCII_ELEM_NAME");
    raise("JIXXML_NON_JIX_XML_ELEM_TYPE", type, element);
}

inline bool jixXMLDeserializationFactory::answeredWithoutHandler(xrtti *type, bool declaredAny, const KnownType *k)
{
    // True means the element needs no handler, being null or of a basic type. Null is tested first
    // because a null element never needs its type examined. The second test succeeds only once
    // createElementHandler has learnt that the type is basic, so the first element of each type
    // takes the long way.
    m_null = m_attrNull;
    if (m_null) {
        m_curType = type;
        return true;
    }
    if (k && !m_proxyAttr && k->handling == HandleBasic) {
        /* A simple element of a type met before: nothing more to learn. */
        m_curType = type;
        m_simple = true;
        m_stringTyped = k->basic == BasicString;
        m_declaredAny = declaredAny;
        return true;
    }
    return false;
}

jixXMLElementHandler *jixXMLDeserializationFactory::createHandlerForType(xrtti *declared, bool, const char16_t *name)
{
    // A type attribute overrides the declared type; an arrayType alone leaves the type as
    // declared, with the array descriptor as a marker; with neither the declared type decides.
    if (m_typeAttr || !m_arrayTypeAttr) {
        if (!m_typeAttr) {
            /* The declared type's entry serves the rest, unless it is any; a
            ** null element needs none. The usual answers are given here, in
            ** line, sparing the call. */
            KnownType *k = declared && !m_attrNull ? known(declared) : nullptr;
            bool any = !k || basicKind(k) == BasicAny;
            if (answeredWithoutHandler(declared, any, any ? nullptr : k))
                return nullptr;
            return createElementHandler(declared, nullptr, any, any ? nullptr : k);
        }
        jixS11nRtti *d = resolveElementType(m_typeAttr, name);
        xrtti *t = d->getRtti();
        /* Every element of a container asks the same question. */
        KnownType *k = declared ? known(t) : nullptr;
        // Remembers the last declared type this one was accepted for, so a container of a thousand
        // typed items asks once. A failure is not remembered, as it ends the read below.
        if (k && k->accepted != declared) {
            if (t->accepts(declared))
                k->accepted = declared;
        }
        // Without a declared type k is null and any named type is taken. The message names the
        // element when there is one.
        if (k && k->accepted != declared) {
            xstring element;
            if (!name)
                raise("JIXXML_TYPE_MISMATCH", t->getName(), declared->getName());
            if (!jixXMLTo7Bit(name, u'\0', element))
                raise("JIXXML_NON_ASCII_ELEM_NAME");
            raise("JIXXML_ELEM_TYPE_MISMATCH", t->getName(), element, declared->getName());
        }
        return createElementHandler(t, d, isAnyType(declared));
    }
    return createElementHandler(declared, jixS11nSoapArrayDescriptor(), isAnyType(declared));
}

jixXMLElementHandler *jixXMLDeserializationFactory::createElementHandler(xrtti *type, jixS11nRtti *descriptor,
                                                                         bool declaredAny, KnownType *k)
{
    // A descriptor from the document may differ from the type's own, so what k has learnt is not
    // used alongside one.
    if (answeredWithoutHandler(type, declaredAny, descriptor ? nullptr : k))
        return nullptr;
    // The array descriptor is only a marker. For a declared container it gives way to the type's
    // own descriptor; for any, the arrayType has to say what to build.
    if (descriptor && descriptor == jixS11nSoapArrayDescriptor()) {
        descriptor = nullptr;
        if (isAnyType(type)) {
            if (!m_arrayTypeAttr)
                raise("JIXXML_MISSING_ARRAY_TYPE");
            int32_t open = jixXMLFindChar(m_arrayTypeAttr, u'[');
            if (open < 0)
                raise("JIXXML_WRONG_ARRAY_TYPE");
            // Cut off before the bracket, as resolveName reads up to the terminator. "p:int[3]"
            // gives "p:int", and the default collection registered for int becomes the type.
            std::u16string elem(m_arrayTypeAttr, (size_t)open);
            jixS11nRtti *d = resolveName(elem.c_str());
            xstring elemText(elem.c_str());
            if (!d || !d->getRtti())
                raise("JIXXML_NON_JIX_ARRAY_ELEM_XML_TYPE", elemText);
            jixS11nRtti *collection = jixS11nFindDefaultCollection(d->getTypeName());
            if (!collection || !collection->getRtti())
                raise("JIXXML_NO_DEFAULT_DATA_COL", d->getTypeName());
            type = collection->getRtti();
            descriptor = collection;
        }
    }
    // An untyped element declared as any is read as a string.
    if (!k || k->type != type) {
        if (isAnyType(type))
            type = xrttibasic::get_string();
        /* One look-up of the type serves the rest. */
        k = known(type);
    }
    // Only the type's own descriptor teaches the entry how the type is handled; one named by the
    // document would leave a wrong answer for later elements.
    bool own = !descriptor;
    if (own)
        descriptor = descriptorOf(k);
    if (!descriptor)
        raise("JIXXML_MISSING_S11N_DESCR", type->getName());
    m_curType = type;
    if (m_proxyAttr) {
        // Asked for before the holder is allocated, so a failure here leaves no holder behind.
        xobject *proxy = makeProxy(type, descriptor);
        auto *holder = new jixXMLSoapProxyHolder(*this);
        holder->set(proxy);
        return holder;
    }
    /* What the type's own descriptor is, asked once per type. */
    int32_t handling = own ? k->handling : -1;
    if (handling < 0) {
        handling = descriptor->isDataHandler() ? HandleData : descriptor->isBasic() ? HandleBasic : HandleOther;
        if (own)
            k->handling = handling;
    }
    if (handling == HandleData) {
        jixS11nRttiDataHandler *d = nullptr;
        descriptor->isDataHandler(&d);
        return new jixXMLDataHandlerHolder(*this, d);
    }
    if (handling == HandleBasic) {
        // Marks the element as simple: addText now collects its text and startChildElement refuses
        // children. There is no handler, so endElement gives the value to the parent directly.
        m_simple = true;
        m_stringTyped = basicKind(k) == BasicString;
        m_declaredAny = declaredAny;
        return nullptr;
    }
    kindOf(k);
    // In each case the descriptor must be of the same kind as the type. The two can come from
    // different places, the type map and the library type, so a disagreement is reported before a
    // holder is made.
    switch (k->kind) {
    case KindUnion: {
        jixS11nRttiUnion *d = nullptr;
        if (!descriptor->isUnion(&d))
            raise("JIXXML_INVALID_UNION_DESCR", type->getName());
        return makeHolder<UnionHolder>(*this, static_cast<xrttiunion *>(k->narrowed), d);
    }
    case KindStruct: {
        jixS11nRttiStruct *d = nullptr;
        if (!descriptor->isStruct(&d))
            raise("JIXXML_INVALID_STRUCT_DESCR", type->getName());
        return makeHolder<StructHolder>(*this, type, d);
    }
    case KindSequence: {
        int32_t length = readSequenceLength();
        jixS11nRttiSequence *d = nullptr;
        if (!descriptor->isSequence(&d))
            raise("JIXXML_INVALID_SEQ_DESCR", type->getName());
        return makeHolder<SequenceHolder>(*this, static_cast<xrttisequence *>(k->narrowed), d, length);
    }
    case KindDictionary: {
        int32_t length = readSequenceLength();
        jixS11nRttiDictionary *d = nullptr;
        if (!descriptor->isDictionary(&d))
            raise("JIXXML_INVALID_DICT_DESCR", type->getName());
        return makeHolder<DictionaryHolder>(*this, static_cast<xrttidictionary *>(k->narrowed), d, length);
    }
    case KindArray: {
        auto *a = static_cast<xrttiarray *>(k->narrowed);
        // The item type inside arrayType is compared only when the element also has a type
        // attribute; otherwise just the dimensions are checked.
        checkArrayType(a, m_typeAttr == nullptr);
        jixS11nRttiArray *d = nullptr;
        if (!descriptor->isArray(&d))
            raise("JIXXML_INVALID_ARRAY_DESCR", type->getName());
        return makeHolder<ArrayHolder>(*this, a, d);
    }
    }
    /* A document may name a type of no serializable kind. */
    raise("JIXXML_MISSING_S11N_DESCR", type->getName());
}

xobject *jixXMLDeserializationFactory::makeProxy(xrtti *type, jixS11nRtti *descriptor)
{
    xstring value;
    if (!jixXMLTo7Bit(m_proxyAttr, u'\0', value))
        raise("JIXXML_NON_ASCII_PROXY_VALUE", type->getName());
    // An object registered for this proxy value is preferred. Only when the map is missing or
    // answers nothing is a client proxy made for the server's URL.
    if (m_proxyMap)
        if (xobject *o = m_proxyMap->getObject(value, xrttiobject::tryNarrow(type)))
            return o;
    xobject *proxy = nullptr;
    // Failure comes back as a message id, null meaning success, so it can be raised here with the
    // document position.
    if (const char *failure = jixS11nCreateClientProxy(descriptor, m_serverURL, value, &proxy))
        raise(failure, type->getName());
    return proxy;
}

int32_t jixXMLDeserializationFactory::readSequenceLength()
{
    if (!m_arrayTypeAttr)
        raise("JIXXML_MISSING_ARRAY_TYPE");
    char text[kNameMax];
    if (!jixXMLTo7Bit(m_arrayTypeAttr, u'\0', text, sizeof text)) {
        // Narrowing fails for two reasons, and this scan tells them apart: a unit of 128 or more
        // is a character error, anything else means the text was too long.
        for (const char16_t *p = m_arrayTypeAttr; *p; p++)
            if (*p >= 128)
                raise("JIXXML_NON_ASCII_ARRAY_TYPE");
        raise("JIXXML_WRONG_ARRAY_TYPE");
    }
    size_t len = std::strlen(text);
    const char *open = std::strchr(text, '[');
    int32_t n = 0;
    if (!open || len == 0 || text[len - 1] != ']')
        raise("JIXXML_WRONG_ARRAY_TYPE");
    const char *p = open + 1;
    // The brackets must hold one plain count. "p:int[3]" gives 3, while "p:int[]" has no digit and
    // "p:int[2,3]" stops at the comma; both are refused.
    if (!readCount(p, &n) || *p != ']')
        raise("JIXXML_WRONG_ARRAY_TYPE");
    return n;
}

void jixXMLDeserializationFactory::checkArrayType(xrttiarray *type, bool skipElementType)
{
    if (!m_arrayTypeAttr)
        raise("JIXXML_MISSING_ARRAY_TYPE");
    char text[kNameMax];
    if (!jixXMLTo7Bit(m_arrayTypeAttr, u'\0', text, sizeof text)) {
        for (const char16_t *p = m_arrayTypeAttr; *p; p++)
            if (*p >= 128)
                raise("JIXXML_NON_ASCII_ARRAY_TYPE");
        raise("JIXXML_WRONG_ARRAY_TYPE");
    }
    char *open = std::strchr(text, '[');
    if (!open)
        raise("JIXXML_WRONG_ARRAY_TYPE");
    if (!skipElementType) {
        std::string elem(text, open);
        xstring wide(elem.c_str());
        jixS11nRtti *d = resolveName(wide);
        if (!d || !d->getRtti())
            raise("JIXXML_NON_JIX_ARRAY_ELEM_XML_TYPE", elem.c_str());
        xrtti *t = d->getRtti();
        if (!isAnyType(t) && !t->accepts(type->elemType()))
            raise("JIXXML_SOAP_ARRAY_ELEM_TYPE_MISMATCH", t->getName(), elem.c_str(), typeNameOf(type->elemType()));
    }
    int32_t dims = type->dimCount();
    const char *p = open + 1;
    int32_t n = 0;
    // A single count stands for the whole array: for 2 by 3, "[6]" is accepted. The product is
    // formed in 64 bits so that large dimensions do not wrap into a false match.
    if (std::strchr(open, ']') && !std::strchr(open, ',')) {
        int64_t product = 1;
        for (int32_t d = 0; d < dims; d++)
            product *= type->dimAt(d);
        if (!readCount(p, &n))
            raise("JIXXML_WRONG_ARRAY_TYPE");
        if (n != product) {
            // Room for the longest 32-bit and 64-bit decimal numbers with sign and terminator.
            char a[16], b[24];
            std::snprintf(a, sizeof a, "%d", n);
            std::snprintf(b, sizeof b, "%lld", (long long)product);
            raise("JIXXML_ARRAY_DIMENSION_MISMATCH", a, "0", b, type->getName());
        }
        return;
    }
    for (int32_t d = 0; d < dims; d++) {
        // One count per dimension, a comma after each but the last, which the closing bracket must
        // follow. For 2 by 3, "[2,3]" passes, and "[3,2]" is reported with the dimension at fault.
        char delimiter = d + 1 < dims ? ',' : ']';
        if (!readCount(p, &n) || *p != delimiter)
            raise("JIXXML_WRONG_ARRAY_TYPE");
        p++;
        if (n != type->dimAt(d)) {
            char a[16], b[16], c[16];
            std::snprintf(a, sizeof a, "%d", n);
            std::snprintf(b, sizeof b, "%d", d);
            std::snprintf(c, sizeof c, "%d", type->dimAt(d));
            raise("JIXXML_ARRAY_DIMENSION_MISMATCH", a, b, c, type->getName());
        }
    }
}

xany jixXMLDeserializationFactory::getCurrentSimpleValue()
{
    xany v;
    const char *text = m_hasText ? this->text() : XTEXT_NULL;
    // The value goes into an any, so the text becomes a value of the element's own type here: an
    // int element gives an int and not its digits. A kind that is none of bool, int and real is
    // kept as text.
    switch (basicKind(m_curType)) {
    case BasicBool: {
        unsigned char b = 0;
        if (!parseBool(text, &b))
            raise("JIXXML_INVALID_BOOL_VALUE");
        v = b;
        break;
    }
    case BasicInt: {
        int32_t i = 0;
        if (!parseInt(text, &i))
            raise("JIXXML_INVALID_INT_VALUE");
        v = i;
        break;
    }
    case BasicReal: {
        double r = 0;
        if (!parseReal(text, &r))
            raise("JIXXML_INVALID_REAL_VALUE");
        v = r;
        break;
    }
    default: v.assignText(text);
    }
    return v;
}

int32_t jixXMLDeserializationFactory::learnBasicKind(KnownType *k)
{
    xrtti *type = k->type;
    // Compared with isSame, and the result is stored even when it is none of these, so the
    // comparisons run once per type.
    int32_t kind = type->isSame(xrttibasic::get_any())      ? BasicAny
                   : type->isSame(xrttibasic::get_string()) ? BasicString
                   : type->isSame(xrttibasic::get_bool())   ? BasicBool
                   : type->isSame(xrttibasic::get_int())    ? BasicInt
                   : type->isSame(xrttibasic::get_real())   ? BasicReal
                                                            : BasicNone;
    return k->basic = kind;
}

void jixXMLDeserializationFactory::pushHandler(jixXMLElementHandler *handler)
{
    // The stack holds a reference of its own. beginValue runs last, so if it raises, the handler
    // is already on the stack and reset releases it.
    handler->addRef();
    m_handlers.push_back(handler);
    m_counters.push_back(0);
    handler->beginValue();
}

jixXMLElementHandler *jixXMLDeserializationFactory::childHandlerFor(const char16_t *qname, xrtti *declared, bool byName)
{
    // An element's type is sought in its attributes first, then, for a top element, in its name,
    // then in the declared type.
    if (m_typeAttr || m_arrayTypeAttr)
        return createHandlerForType(declared, false, qname);
    if (jixS11nRtti *d = byName ? resolveName(qname) : nullptr; d && d->getRtti()) {
        xrtti *t = d->getRtti();
        if (declared && !t->accepts(declared)) {
            xstring element;
            jixXMLTo7Bit(qname, u'\0', element);
            raise("JIXXML_ELEM_TYPE_MISMATCH", t->getName(), element, declared->getName());
        }
        return createElementHandler(t, d, isAnyType(declared));
    }
    // A top element typed by nothing of its own counts as declared any, so its value is delivered
    // as an xany.
    return createElementHandler(declared, nullptr, !byName ? isAnyType(declared) : true);
}

void jixXMLDeserializationFactory::setTop(jixXMLElementHandler *h)
{
    if (h) {
        // Two references are taken, one for m_top and one for the stack. The holder thus outlives
        // the end of its element, and getResult can still ask it for the value. Without a handler
        // the top element is simple and its value ends up in m_simpleTop.
        h->addRef();
        m_top = h;
        pushHandler(h);
    }
}

void jixXMLDeserializationFactory::startTopElement(const char16_t *qname,
                                                   const XERCES_CPP_NAMESPACE_QUALIFIER Attributes &attrs,
                                                   bool &textFlag)
{
    clearElementState();
    // Before the attributes are parsed: the names by which type, arrayType and null are recognised
    // come from the scopes now on the stack, including this element's own.
    pushPendingNamespaces();
    parseElementAttributes(attrs);
    setTop(childHandlerFor(qname, m_declaredType, true));
    textFlag = m_simple || m_null;
}

void jixXMLDeserializationFactory::startCall(const char16_t *qname,
                                             const XERCES_CPP_NAMESPACE_QUALIFIER Attributes &attrs,
                                             jixXMLSoapCallRecord *call)
{
    clearElementState();
    pushPendingNamespaces();
    parseElementAttributes(attrs);
    xstring name;
    if (!jixXMLTo7Bit(qname, u'\0', name))
        raise("JIXXML_NON_ASCII_CALL_NAME");
    call->name = name;
    // The call element always gets a handler, even without arguments; its holder writes into the
    // caller's record, which must outlive the read.
    setTop(new jixXMLSoapCallHolder(this, call));
}

void jixXMLDeserializationFactory::startResponse(const char16_t *qname,
                                                 const XERCES_CPP_NAMESPACE_QUALIFIER Attributes &attrs,
                                                 jixXMLSoapResponseRecord *response, bool fault)
{
    clearElementState();
    pushPendingNamespaces();
    parseElementAttributes(attrs);
    xstring name;
    if (!jixXMLTo7Bit(qname, u'\0', name))
        raise("JIXXML_NON_ASCII_RESPONSE_NAME");
    // Set before the holder is made, for a result and a fault alike; the flag alone chooses how
    // the content is read.
    response->name = name;
    if (fault)
        setTop(new jixXMLSoapFaultHolder(this, response));
    else
        setTop(new jixXMLSoapResultHolder(this, response));
}

bool jixXMLDeserializationFactory::startChildElement(const char16_t *qname,
                                                     const XERCES_CPP_NAMESPACE_QUALIFIER Attributes &attrs,
                                                     bool &textFlag)
{
    // The flags still describe the enclosing element, because a simple or null element stays
    // current until its end. Neither kind can have children.
    if (m_null)
        raise("JIXXML_CHILD_IN_NULL_ELEMENT");
    if (m_simple || m_handlers.empty())
        raise("JIXXML_SIMPLE_CONTENT_EXPECTED");
    pushPendingNamespaces();
    parseElementAttributes(attrs);
    jixXMLElementHandler *parent = m_handlers.back();
    // The number of children counted so far, and thus this child's position.
    int32_t index = m_counters.back();
    if (m_hrefAttr) {
        if (m_typeAttr)
            raise("JIXXML_TYPE_ATTR_IN_HREF");
        xstring ref, element;
        if (!jixXMLTo7Bit(m_hrefAttr, u'\0', ref))
            raise("JIXXML_NON_ASCII_HREF");
        if (!jixXMLTo7Bit(qname, u'\0', element))
            raise("JIXXML_NON_ASCII_HREF_ELEM_NAME");
        if (!parent->acceptsChildHRef(qname, index))
            raise("JIXXML_HREF_NOT_ALLOWED", element);
        /* Resolved when attachments are read; a later read never sees it. */
        std::u16string key(m_hrefAttr);
        // A repeated id keeps only the latest href, and the earlier placeholder's reference to its
        // parent is given back first.
        auto found = m_hrefs.find(key);
        if (found != m_hrefs.end()) {
            found->second.parent->releaseRef();
            m_hrefs.erase(found);
        }
        // The parent may end long before the attachments are read, so the placeholder keeps it
        // alive until then.
        parent->addRef();
        m_hrefs.emplace(std::move(key), jixXMLHRefPlaceHolder{element, index, parent});
        m_counters.back()++;
        // Closed here because the element is finished: a false answer means no endElement may
        // follow for it.
        popNamespaces();
        return false;
    }
    jixXMLElementHandler *h = parent->createChildHandler(qname, index);
    // A skipped child is not counted, and its scope is closed at once, as for an href.
    if (h == jixXML_SkippedElement) {
        popNamespaces();
        clearElementState();
        return false;
    }
    m_counters.back()++;
    // Null means a simple or null element, whose end is dealt with by the parent, still on top of
    // the stack.
    if (h)
        pushHandler(h);
    textFlag = m_simple || m_null;
    return true;
}

void jixXMLDeserializationFactory::endElement(const char16_t *)
{
    popNamespaces();
    // Neither flag set means the element had a handler, the one now on top of the stack.
    if (!m_null && !m_simple) {
        if (m_handlers.empty())
            raise("JIXXML_EMPTY_SOAP_ENV");
        jixXMLElementHandler *h = m_handlers.back();
        m_handlers.pop_back();
        m_counters.pop_back();
        /* Released even when the parent refuses the value. */
        struct Drop {
            jixXMLElementHandler *h;
            ~Drop() { h->releaseRef(); }
        } drop{h};
        // The context is ended before the parent takes the object, so the parent receives it
        // complete.
        h->endValue();
        if (!m_handlers.empty())
            m_handlers.back()->assignCurChildObjectValue(h->getObject());
        else
            m_topEnded = true;
        return;
    }
    if (!m_handlers.empty()) {
        jixXMLElementHandler *parent = m_handlers.back();
        // An element without text assigns "" if it is a string and nothing otherwise: an empty int
        // element leaves the field as the object was created with.
        if (m_null)
            parent->assignCurChildNullValue();
        else if (m_hasText)
            m_declaredAny ? parent->assignCurChildAnyValue(getCurrentSimpleValue())
                          : parent->assignCurChildBasicValue(text());
        else if (m_stringTyped)
            parent->assignCurChildBasicValue("");
    } else {
        // At the top there is no parent to leave untouched, so an element without text becomes
        // null, a string included.
        m_simpleTop = m_null || !m_hasText ? nullAny() : getCurrentSimpleValue();
        m_topEnded = true;
    }
    clearElementState();
}

void jixXMLDeserializationFactory::addText(const char *text, size_t length)
{
    if (m_null) {
        // A null element may still report empty text, but any content contradicts the attribute.
        if (length)
            raise("JIXXML_TEXT_IN_NULL_ELEMENT");
        return;
    }
    if (m_simple) {
        // The parser may deliver one text in several pieces, so each is appended. textRoom has
        // left room for the terminator, which keeps m_text a complete C string after every piece.
        std::memcpy(textRoom(length), text, length);
        m_textSize += length;
        m_text[m_textSize] = '\0';
        m_hasText = true;
        return;
    }
    // Reached for elements with structure. Even blanks are refused here if they are passed on.
    if (length)
        raise("JIXXML_UNEXPECTED_TEXT");
}

char *jixXMLDeserializationFactory::textRoom(size_t more)
{
    // Greater or equal, so a byte is left for the terminator: with 200 of 256 bytes used, 56 more
    // would just fit without it, and the buffer grows to 512. An empty buffer starts at 256.
    if (more >= m_textCapacity - m_textSize) {
        size_t capacity = std::max(m_textSize + more + 1, 2 * m_textCapacity);
        capacity = std::max<size_t>(capacity, 256);
        std::unique_ptr<char[]> grown(new char[capacity]);
        // Only the used bytes move over; addText writes the terminator after appending.
        if (m_textSize)
            std::memcpy(grown.get(), m_text.get(), m_textSize);
        m_text = std::move(grown);
        m_textCapacity = capacity;
    }
    return m_text.get() + m_textSize;
}

void jixXMLDeserializationFactory::addText(const xstring &text)
{
    const char *narrow = text.IsNull() ? "" : (const char *)text;
    addText(narrow, std::strlen(narrow));
}

xany jixXMLDeserializationFactory::getResult()
{
    // The holder made for the top element has the value, if there was one; otherwise it is the
    // simple value endElement kept.
    if (m_top)
        return m_top->getValue();
    return m_simpleTop;
}

void jixXMLDeserializationFactory::readAttachment(qmoIStream &in, const char *contentId, qmoMPHeaders &headers)
{
    /* Widened byte by byte: an id that is not 7-bit matches no href, as
    ** every href is. */
    std::u16string key(u"cid:");
    for (const char *p = contentId; *p; p++)
        key.push_back((unsigned char)*p);
    // The href is the content id behind "cid:", so an id of part1 is found by an href of
    // cid:part1.
    auto found = m_hrefs.find(key);
    if (found == m_hrefs.end())
        raise("JIXXML_UNREFERENCED_ATTACHMENT", contentId);
    /* The placeholder's reference of the parent is this call's from here:
    ** a second part of the same id is one no href refers to. */
    jixXMLHRefPlaceHolder place = found->second;
    m_hrefs.erase(found);
    // Gives back both references on every way out, the raises below included.
    struct Held {
        jixXMLElementHandler *h = nullptr;
        ~Held()
        {
            if (h)
                h->releaseRef();
        }
    } parent{place.parent}, handler;
    const char *name = place.elementName;
    xrtti *declared = place.parent->determineChildType(name, place.childIndex);
    /* Typed by the declared type alone: the element's attributes are gone. */
    clearElementState();
    jixXMLElementHandler *h = createHandlerForType(declared, true, (const char16_t *)place.elementName);
    clearElementState();
    if (h && h != jixXML_SkippedElement) {
        // A fresh handler has no reference yet; with this one Held's release destroys it when the
        // call ends.
        h->addRef();
        handler.h = h;
    }
    xobject *object = handler.h ? handler.h->getObject() : nullptr;
    jixdatahandler *data = jixdatahandler::tryNarrow(object);
    if (!data || object == XOBJECT_UNDEFINED)
        raise("JIXXML_INVALID_ATTACHMENT_ACCESSOR", contentId);
    // Filled before it is assigned, so the parent never receives an attachment that failed to
    // read.
    if (!data->readData(in, headers))
        raise("JIXXML_FAILED_READ_ATTACHMENT", contentId);
    place.parent->assignChildObjectValue(name, place.childIndex, object);
}

void jixXMLDeserializationFactory::clearHRefs()
{
    // What is left are hrefs whose attachment never came; their parents are released without a
    // value.
    for (auto &entry : m_hrefs)
        entry.second.parent->releaseRef();
    m_hrefs.clear();
}

void jixXMLDeserializationFactory::reset()
{
    /* Innermost first, so each object goes before the one that would hold it. */
    while (!m_handlers.empty()) {
        jixXMLElementHandler *h = m_handlers.back();
        m_handlers.pop_back();
        // No endValue and no assignment follow: an abandoned read must not hand half-read values
        // on.
        h->releaseRef();
    }
    m_counters.clear();
    clearHRefs();
    if (m_top) {
        jixXMLElementHandler *top = m_top;
        // Cleared before the release, so the member never points at a handler already gone.
        m_top = nullptr;
        top->releaseRef();
    }
    m_locator = nullptr;
    m_context = nullptr;
    clearElementState();
    m_simpleTop = xany();
    m_topEnded = false;
    m_presizeRoom = 0;
    m_mode = 0;
    m_declaredType = nullptr;
    // The cached answers depend on this document's namespaces and mode, so none may reach the next
    // read.
    m_names.clear();
    for (RecentName &r : m_recentNames) {
        r.name.clear();
        r.descriptor = nullptr;
    }
    m_spilled.clear();
    for (KnownType &k : m_known)
        k = KnownType();
    m_knownCount = 0;
    // The known types hold pointers into these indexes and were cleared just above. The holders
    // that used them are gone as well.
    m_fieldIndexes.clear();
    // A declaration whose element never started is still owned by m_pendingNs; the opened scopes
    // belong to the stack alone, so nothing is deleted twice.
    delete m_pendingNs;
    m_pendingNs = nullptr;
    for (jixXMLNsPfxMapStackEntry *e : m_nsStack)
        delete e;
    m_nsStack.clear();
    m_nsAttrNames.clear();
    m_attrNames.clear();
    m_nsDepths.clear();
    m_openElements = 0;
}

// Gives other files the null value that is private to this one.
xany jixXMLNullAny() { return nullAny(); }
