/*
** Type descriptors, the registry, the metatypes of the descriptor classes,
** the casts by kind, the key dump and the data-handler type.
**
** The registry maps a descriptor's name text (borrowed from the name's
** buffer, which the descriptor keeps for life) to the descriptor, ordered by
** unsigned bytes. Property names are copied into the descriptor's map.
*/
#include "jix/jixstd/services/xrtti.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "basictk/rtlcore/qmomap.h"
#include "basictk/rtlcore/stringsrc/qmostrlib.h"
#include "jix/jixstd/services/jixexcept.h"

// Keys are compared by text and are private copies made in setProperty. Values are plain pointers
// that the map does not own.
struct xrttipropmap {
    qmoMap<const char *, void *> map{qmoMapCompareString, nullptr};
};

namespace {

typedef qmoMap<const char *, xrtti *> Registry;

Registry &registry()
{
    // Made on first use, so a descriptor built during static initialisation can already register.
    // It is never deleted, so lookups still work while other statics are being destroyed at exit.
    static Registry *r = new Registry(qmoMapCompareString, nullptr);
    return *r;
}

bool sameText(const xstring &a, const xstring &b)
{
    // A null name equals only another null name. Two unnamed descriptors therefore count as the
    // same type in isSame.
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

bool hasName(const xstring &name) { return !name.IsEmpty(); }

// part is already converted to the class that meta describes. castViews returns a void pointer,
// after which the compiler can no longer adjust the address for a base class.
struct View {
    xrtti *meta;
    void *part;
};

/* Identity over the whole chain first, then names. */
void *castViews(xrtti *type, std::initializer_list<View> views, xobject *self, bool identity)
{
    if (!type)
        return nullptr;
    xrtti *object = xrttiobject::get_object();
    // Addresses are compared across all views before any text is, so the usual request for a
    // shared descriptor costs no string comparison. The second pass catches a separate descriptor
    // of the same name.
    if (identity) {
        for (const View &v : views)
            if (type == v.meta)
                return v.part;
        if (type == object)
            return self;
    }
    for (const View &v : views)
        if (type->isSame(v.meta))
            return v.part;
    return type->isSame(object) ? self : nullptr;
}

/* Builds a metatype: stored at once, base first, then named and published. */
xrttiobject *buildMetatype(xrttistruct *&slot, const char *name, xrttiobject *(*base)())
{
    if (slot)
        return slot;
    // Stored before base() and init() run, so a call that comes back here during the build gets
    // this same descriptor and not a second one.
    slot = new xrttistruct();
    xrttiobject **bases = nullptr;
    if (base) {
        // init keeps this pointer and does not copy the array, so the array has to live as long as
        // the metatype and cannot be a local.
        bases = new xrttiobject *[1];
        bases[0] = base();
    }
    slot->init(name, false, base ? 1 : 0, bases, 0, nullptr);
    xrtti::publish(slot);
    return slot;
}

} // namespace

// A descriptor is itself an xobject, so its own xgettype answers the metatype of its class. The
// two casts differ only in the last argument handed to xnarrowto.
#define XRTTI_CASTS(C)                                                                                                 \
    C *C::narrow(xobject *o) { return xnarrowto<C>(o, metatype(), #C, true); }                                         \
    C *C::tryNarrow(xobject *o) { return xnarrowto<C>(o, metatype(), #C, false); }                                     \
    xrttiobject *C::xgettype() { return metatype(); }

/* ---- xrtti ---- */

xrtti::xrtti() : m_props(nullptr) {}

xrtti::~xrtti()
{
    if (m_props) {
        // Only the key copies are freed. The values belong to whoever set them.
        for (uint32_t i = 0; i < m_props->map.GetSize(); i++)
            delete[] m_props->map.GetKeyByIndex(i);
        delete m_props;
    }
}

xstring xrtti::getName() { return m_name; }

bool xrtti::isSame(xrtti *other) { return other == this || (other && sameText(m_name, other->m_name)); }

// Asks whether this type can stand where the argument is wanted: "any" is met by every non-null
// request's receiver, and otherwise the two must be the same type. xrttiobject widens this to its
// bases.
bool xrtti::accepts(xrtti *type) { return type && (type->isSame(xrttibasic::get_any()) || isSame(type)); }

void xrtti::setProperty(const char *name, void *value)
{
    if (!name)
        return;
    if (!m_props)
        m_props = new xrttipropmap();
    /* A replaced value keeps the map's own copy of the name as its key. */
    uint32_t at = m_props->map.GetIndexByKey(name);
    // The index is unsigned, so "not found" arrives as the largest value and has to be tested
    // before GetByIndex.
    if (at != (uint32_t)-1) {
        m_props->map.GetByIndex(at) = value;
        return;
    }
    // The map stores the bare pointer, so the caller's text, which may be temporary, is copied. If
    // the insert fails, the copy has no owner yet and is freed before the throw.
    char *key = qmoStrNewDup(name);
    if (!key)
        throw std::bad_alloc();
    if (!m_props->map.Insert(key, value)) {
        delete[] key;
        throw std::bad_alloc();
    }
}

void *xrtti::getProperty(const char *name)
{
    // Starts as null so that a missing name answers null. A property stored as null therefore
    // cannot be told from one never set.
    void *value = nullptr;
    if (m_props && name)
        m_props->map.Lookup(name, value);
    return value;
}

void xrtti::setName(const xstring &name) { m_name = name; }

const char *xrtti::nameText() const { return m_name.IsNull() ? nullptr : static_cast<const char *>(m_name); }

void xrtti::publish(xrtti *type)
{
    if (!type || type->m_name.IsNull())
        return;
    // The key is the text inside the descriptor's own name. A published descriptor must therefore
    // stay alive and keep its name, or the registry would be left with a dangling or misplaced
    // key.
    if (!registry().Insert(type->nameText(), type))
        throw std::bad_alloc();
}

xrtti *xrtti::lookup(const char *name)
{
    if (!name)
        return nullptr;
    /* The map's bisection with the C library's comparison inline: the same
    ** unsigned byte order, without a call through the map's comparer per step. */
    const Registry &r = registry();
    uint32_t lo = 0, hi = r.GetSize();
    // The range is half open, from lo up to but excluding hi. With five entries the first probe is
    // 2; if the name sorts after it, lo becomes 3 and the next probe is 3 + (5 - 3) / 2 = 4. An
    // empty registry skips the loop.
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        int c = std::strcmp(r.GetKeyByIndex(mid), name);
        if (c == 0)
            return r.GetByIndex(mid);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

void xrtti::setTypeProperty(xrtti *type, const char *property, void *value)
{
    if (!type)
        return;
    // The value goes to the given descriptor and also to the one registered under its name, when
    // that is a different one. Both a search by descriptor and one by name then find it. An
    // unregistered named type is published on the way.
    type->setProperty(property, value);
    if (!hasName(type->m_name))
        return;
    xrtti *registered = lookup(type->nameText());
    if (!registered)
        publish(type);
    else if (registered != type)
        registered->setProperty(property, value);
}

void *xrtti::getTypeProperty(const char *typeName, const char *property)
{
    xrtti *type = lookup(typeName);
    return type ? type->getProperty(property) : nullptr;
}

void *xrtti::findProperty(xrtti *type, const char *property)
{
    if (!type)
        return nullptr;
    // The descriptor's own value wins over that of the registered descriptor of the same name. An
    // own value of null counts as absent and the search goes on.
    if (void *own = type->getProperty(property))
        return own;
    if (hasName(type->m_name))
        return getTypeProperty(type->nameText(), property);
    return nullptr;
}

int xrtti::registryCount() { return (int)registry().GetSize(); }

xrtti *xrtti::registryAt(int index)
{
    // The sign is tested before the conversion, since a negative index would turn into a huge
    // unsigned one. Positions follow name order, so publishing a type can shift the entries after
    // it.
    if (index < 0 || (uint32_t)index >= registry().GetSize())
        return nullptr;
    return registry().GetByIndex((uint32_t)index);
}

xrttiobject *xrtti::metatype()
{
    // The static starts as a null pointer and is filled by buildMetatype. An initialiser calling
    // that function would make a nested call re-enter an unfinished static initialisation, which
    // C++ does not allow.
    static xrttistruct *meta;
    return buildMetatype(meta, "xrtti", nullptr);
}
void *xrtti::xcast(xrtti *type) { return castViews(type, {{metatype(), static_cast<xrtti *>(this)}}, this, true); }
XRTTI_CASTS(xrtti)

/* ---- xrttibasic ---- */

xrttibasic::xrttibasic(const char *name) { setName(name); }

// Each kind has one descriptor, built by the first call and never deleted, so its address can be
// compared directly.
#define XRTTI_BASIC(fn, text)                                                                                          \
    xrttibasic *xrttibasic::fn()                                                                                       \
    {                                                                                                                  \
        static xrttibasic *type = new xrttibasic(text);                                                                \
        return type;                                                                                                   \
    }
XRTTI_BASIC(get_bool, "bool")
XRTTI_BASIC(get_int, "int")
XRTTI_BASIC(get_real, "real")
XRTTI_BASIC(get_string, "string")
XRTTI_BASIC(get_any, "any")

xrttiobject *xrttibasic::metatype()
{
    static xrttistruct *meta;
    return buildMetatype(meta, "xrttibasic", xrtti::metatype);
}
void *xrttibasic::xcast(xrtti *type)
{
    return castViews(type, {{metatype(), this}, {xrtti::metatype(), static_cast<xrtti *>(this)}}, this, true);
}
XRTTI_CASTS(xrttibasic)

/* ---- xrttienum ---- */

xrttienum::xrttienum(const char *name, int32_t count, const char *const *labels) : m_count(count), m_labels(labels)
{
    setName(name);
}

int32_t xrttienum::labelCount() { return m_count; }

xstring xrttienum::labelAt(int32_t index)
{
    // An index outside the table, or a missing table, answers a default string and reads nothing.
    if (index < 0 || index >= m_count || !m_labels)
        return xstring();
    return xstring(m_labels[index]);
}

int32_t xrttienum::indexOf(const char *label)
{
    // Comparing pointers first lets a null label find a null entry and keeps null away from
    // strcmp. The first match wins, and a label that is not found answers XINT_NULL, not -1.
    for (int32_t i = 0; i < m_count && m_labels; i++)
        if (m_labels[i] == label || (label && m_labels[i] && std::strcmp(m_labels[i], label) == 0))
            return i;
    return XINT_NULL;
}

xrttiobject *xrttienum::metatype()
{
    static xrttistruct *meta;
    return buildMetatype(meta, "xrttienum", xrtti::metatype);
}
void *xrttienum::xcast(xrtti *type)
{
    return castViews(type, {{metatype(), this}, {xrtti::metatype(), static_cast<xrtti *>(this)}}, this, true);
}
XRTTI_CASTS(xrttienum)

/* ---- xrttiobject ---- */

void xrttiobject::init(const char *name, bool refcounted, int32_t baseCount, xrttiobject *const *bases)
{
    setName(name);
    m_refcounted = refcounted;
    // Without a table the count is forced to 0, so the loops over bases need no null test of their
    // own. The table is borrowed and must outlive the descriptor.
    m_baseCount = bases ? baseCount : 0;
    m_bases = bases;
}

bool xrttiobject::accepts(xrtti *type)
{
    if (!type)
        return false;
    // "any" and "object" are met by every object type; after that come the type itself and its
    // bases, depth first. For C derived from B derived from A, asking C about A fails on C and B
    // and succeeds on A.
    if (type->isSame(xrttibasic::get_any()) || type->isSame(get_object()) || isSame(type))
        return true;
    for (int32_t i = 0; i < m_baseCount; i++)
        if (m_bases[i] && m_bases[i]->accepts(type))
            return true;
    return false;
}

bool xrttiobject::isRefCounted() { return m_refcounted; }

int32_t xrttiobject::baseCount() { return m_baseCount; }

xrttiobject *xrttiobject::baseAt(int32_t index) { return index >= 0 && index < m_baseCount ? m_bases[index] : nullptr; }

xrttiobject *xrttiobject::get_object()
{
    // The lambda finishes init before the pointer can be seen. The type is marked as counted, so a
    // plain xobject goes to 1 on its first attach.
    static xrttiobject *type = [] {
        xrttiobject *t = new xrttiobject();
        t->init("object", true, 0, nullptr);
        return t;
    }();
    return type;
}

xrttiobject *xrttiobject::metatype()
{
    static xrttistruct *meta;
    return buildMetatype(meta, "xrttiobject", xrtti::metatype);
}
void *xrttiobject::xcast(xrtti *type)
{
    return castViews(type, {{metatype(), this}, {xrtti::metatype(), static_cast<xrtti *>(this)}}, this, true);
}
XRTTI_CASTS(xrttiobject)

/* ---- xrttiattr ---- */

xrttiattr::xrttiattr(const char *name, xrtti *type, bool optional, xrttiaccessor accessor)
    : m_name(name), m_type(type), m_optional(optional), m_accessor(accessor)
{
}

xstring xrttiattr::getName() { return m_name; }
xrtti *xrttiattr::type() { return m_type; }
bool xrttiattr::optional() { return m_optional; }

xany xrttiattr::getValue(xobject *o)
{
    xany out;
    // Without an accessor the caller gets a default xany and no error.
    if (m_accessor)
        m_accessor(out, o);
    return out;
}

const char *xrttiattr::nameText() const { return m_name.IsNull() ? nullptr : static_cast<const char *>(m_name); }

xrttiobject *xrttiattr::metatype()
{
    static xrttistruct *meta;
    return buildMetatype(meta, "xrttiattr", nullptr);
}
// The separate identity pass is left out: with a single view it would gain nothing, since isSame
// tests the address before the names.
void *xrttiattr::xcast(xrtti *type) { return castViews(type, {{metatype(), this}}, this, false); }
XRTTI_CASTS(xrttiattr)

/* ---- xrttiattrseq ---- */

static int32_t attrseqLength(xobject *o) { return xrttiattrseq::narrow(o)->length(); }

static xany &attrseqElement(xany &out, xobject *o, int32_t index)
{
    out = static_cast<xobject *>(xrttiattrseq::narrow(o)->get(index));
    return out;
}

xrttiobject *xrttiattrseq::metatype()
{
    // Built by hand because buildMetatype makes only struct descriptors and this class is
    // described as a sequence. As there, the pointer is stored before further calls are made.
    static xrttisequence *meta;
    if (meta)
        return meta;
    meta = new xrttisequence();
    meta->init("xrttiattrseq", false, xrttiattr::metatype(), false, attrseqLength, attrseqElement);
    xrtti::publish(meta);
    return meta;
}
void *xrttiattrseq::xcast(xrtti *type) { return castViews(type, {{metatype(), this}}, this, false); }
XRTTI_CASTS(xrttiattrseq)

/* ---- xrttistruct ---- */

void xrttistruct::init(const char *name, bool refcounted, int32_t baseCount, xrttiobject *const *bases,
                       int32_t attrCount, xrttiattr *const *attrs)
{
    xrttiobject::init(name, refcounted, baseCount, bases);
    // Same rule as for the bases: no table means a count of 0, and the table is borrowed for the
    // life of the descriptor.
    m_attrCount = attrs ? attrCount : 0;
    m_attrs = attrs;
}

int32_t xrttistruct::attrCount() { return m_attrCount; }

xrttiattr *xrttistruct::attrAt(int32_t index) { return index >= 0 && index < m_attrCount ? m_attrs[index] : nullptr; }

xrttiattr *xrttistruct::find(const char *name, bool withBases)
{
    if (!name)
        return nullptr;
    // Own attributes are searched before the bases, so an attribute hides one of the same name
    // further up. Attributes without a name are passed over.
    for (int32_t i = 0; i < m_attrCount; i++) {
        const char *own = m_attrs[i]->nameText();
        if (own && std::strcmp(own, name) == 0)
            return m_attrs[i];
    }
    if (withBases)
        for (int32_t i = 0; i < m_baseCount; i++)
            if (xrttiattr *a = xrttistruct::narrow(m_bases[i])->find(name, true))
                return a;
    return nullptr;
}

void xrttistruct::collect(xrttiattrseq *seq, bool withBases)
{
    // The order is the reverse of find: bases first, then own attributes. A base with a and a
    // derived type with b give a, b. Hidden attributes are kept, and an ancestor reached along two
    // paths is listed once for each.
    if (withBases)
        for (int32_t i = 0; i < m_baseCount; i++)
            xrttistruct::narrow(m_bases[i])->collect(seq, true);
    for (int32_t i = 0; i < m_attrCount; i++)
        seq->append(m_attrs[i]);
}

xrttiattrseq *xrttistruct::allAttributes(bool withBases)
{
    // The sequence's class is not counted, so releasing a handle would not free it; the caller has
    // to delete the result. If collecting throws, it is deleted here, as no caller has it yet.
    xrttiattrseq *seq = new xrttiattrseq();
    try {
        collect(seq, withBases);
    } catch (...) {
        delete seq;
        throw;
    }
    return seq;
}

// These kinds sit one level deeper than the basic and enum descriptors, so their casts offer three
// views, listed from the class itself up to xrtti. Their metatypes name xrttiobject as the base.
#define XRTTI_OBJECT_KIND(C)                                                                                           \
    xrttiobject *C::metatype()                                                                                         \
    {                                                                                                                  \
        static xrttistruct *meta;                                                                                      \
        return buildMetatype(meta, #C, xrttiobject::metatype);                                                         \
    }                                                                                                                  \
    void *C::xcast(xrtti *type)                                                                                        \
    {                                                                                                                  \
        return castViews(type,                                                                                         \
                         {{metatype(), this},                                                                          \
                          {xrttiobject::metatype(), static_cast<xrttiobject *>(this)},                                 \
                          {xrtti::metatype(), static_cast<xrtti *>(this)}},                                            \
                         this, true);                                                                                  \
    }                                                                                                                  \
    XRTTI_CASTS(C)

XRTTI_OBJECT_KIND(xrttistruct)
XRTTI_OBJECT_KIND(xrttiarray)
XRTTI_OBJECT_KIND(xrttisequence)
XRTTI_OBJECT_KIND(xrttidictionary)
XRTTI_OBJECT_KIND(xrttiunion)

/* ---- xrttiarray ---- */

void xrttiarray::init(const char *name, bool refcounted, int32_t dimCount, const int32_t *dims, xrtti *elemType,
                      bool elemOptional, xrttiarrayaccessor accessor)
{
    xrttiobject::init(name, refcounted, 0, nullptr);
    // A null dimension table gives a count of 0, which makes dimAt answer XINT_NULL for every
    // index.
    m_dimCount = dims ? dimCount : 0;
    m_dims = dims;
    m_elemType = elemType;
    m_elemOptional = elemOptional;
    m_accessor = accessor;
}

int32_t xrttiarray::dimCount() { return m_dimCount; }
int32_t xrttiarray::dimAt(int32_t index) { return index >= 0 && index < m_dimCount ? m_dims[index] : XINT_NULL; }
xrtti *xrttiarray::elemType() { return m_elemType; }
bool xrttiarray::elemOptional() { return m_elemOptional; }

xany xrttiarray::elementAt(xobject *array, const int32_t *indices)
{
    return m_accessor ? m_accessor(array, indices) : xany();
}

xany xrttiarray::elementAt(xobject *array, xtbsequence<int32_t> *indices)
{
    // The accessor takes a plain array, so the indices are copied in their order. The vector stays
    // alive until the accessor has returned.
    std::vector<int32_t> plain;
    for (int32_t i = 0; indices && i < indices->length(); i++)
        plain.push_back(indices->get(i));
    return elementAt(array, plain.data());
}

/* ---- xrttisequence ---- */

void xrttisequence::init(const char *name, bool refcounted, xrtti *elemType, bool elemOptional, xrttiseqlength length,
                         xrttiseqelement element)
{
    xrttiobject::init(name, refcounted, 0, nullptr);
    m_elemType = elemType;
    m_elemOptional = elemOptional;
    m_length = length;
    m_element = element;
}

xrtti *xrttisequence::elemType() { return m_elemType; }
bool xrttisequence::elemOptional() { return m_elemOptional; }
// A descriptor without a length callback describes its sequences as empty.
int32_t xrttisequence::length(xobject *seq) { return m_length ? m_length(seq) : 0; }

xany xrttisequence::elementAt(xobject *seq, int32_t index)
{
    xany out;
    // The index goes to the callback unchecked, so its range is a matter for the callback and the
    // caller.
    if (m_element)
        m_element(out, seq, index);
    return out;
}

/* ---- xrttidictionary ---- */

void xrttidictionary::init(const char *name, bool refcounted, xrtti *valueType, bool valueOptional,
                           xrttidictcount count, xrttidictlookup lookup, xrttidictkeyat keyAt, xrttidictvalueat valueAt)
{
    xrttiobject::init(name, refcounted, 0, nullptr);
    m_valueType = valueType;
    m_valueOptional = valueOptional;
    // The callbacks may be null one by one: a missing count reads as 0, and a missing lookup,
    // keyAt or valueAt answers false and leaves the output argument alone.
    m_count = count;
    m_lookup = lookup;
    m_keyAt = keyAt;
    m_valueAt = valueAt;
}

xrtti *xrttidictionary::valueType() { return m_valueType; }
bool xrttidictionary::valueOptional() { return m_valueOptional; }
// This is the range of indices to walk, not a promise of that many entries. Callers have to expect
// keyAt to answer false for an index, as xdictdumpkeys does.
int32_t xrttidictionary::bucketCount(xobject *dict) { return m_count ? m_count(dict) : 0; }
bool xrttidictionary::lookup(xobject *dict, const char *key, xany &out) { return m_lookup && m_lookup(dict, key, out); }
bool xrttidictionary::keyAt(xobject *dict, int32_t index, xstring &key) { return m_keyAt && m_keyAt(dict, index, key); }
bool xrttidictionary::valueAt(xobject *dict, int32_t index, xany &out)
{
    return m_valueAt && m_valueAt(dict, index, out);
}

/* ---- xrttiunion ---- */

void xrttiunion::init(const char *name, bool refcounted, int32_t baseCount, xrttiobject *const *bases, xrttiattr *discr,
                      int32_t caseCount, const int32_t *labels, xrttiattr *const *cases, xrttiattr *defaultCase)
{
    xrttiobject::init(name, refcounted, baseCount, bases);
    m_discr = discr;
    // Labels and cases are parallel tables read with the same index, so lacking either one leaves
    // the union without cases.
    m_caseCount = labels && cases ? caseCount : 0;
    m_labels = labels;
    m_cases = cases;
    m_default = defaultCase;
}

xrttiattr *xrttiunion::discriminator() { return m_discr; }
int32_t xrttiunion::caseCount() { return m_caseCount; }
int32_t xrttiunion::labelAt(int32_t index) { return index >= 0 && index < m_caseCount ? m_labels[index] : XINT_NULL; }
xrttiattr *xrttiunion::caseAt(int32_t index) { return index >= 0 && index < m_caseCount ? m_cases[index] : nullptr; }
xrttiattr *xrttiunion::defaultCase() { return m_default; }

xrttiattr *xrttiunion::caseFor(int32_t discr, bool withBases)
{
    // Own labels come first, then the own default, and only then the bases. With labels 1 and 2
    // and a discriminator of 7, a default is answered at once and the bases are never asked;
    // without one the search goes on to them. A repeated label finds its first case.
    for (int32_t i = 0; i < m_caseCount; i++)
        if (m_labels[i] == discr)
            return m_cases[i];
    if (m_default)
        return m_default;
    if (withBases)
        for (int32_t i = 0; i < m_baseCount; i++)
            if (xrttiattr *a = xrttiunion::narrow(m_bases[i])->caseFor(discr, true))
                return a;
    return nullptr;
}

xrttiattr *xrttiunion::caseFor(const xany &discr, bool withBases)
{
    // Only these kinds can select a case. Any other kind answers null, without falling back to the
    // default case.
    switch (discr.kind()) {
    case xany::Undefined:
    case xany::Null:
    case xany::Int:
    case xany::Enum: return caseFor(discr.toInt(), withBases);
    default: return nullptr;
    }
}

/* ---- Load rows ---- */

void jix_publish_basic_types()
{
    // The basic descriptors and "object" do not register themselves when built, unlike the
    // metatypes, so a lookup by name finds them only once they are published.
    xrtti::publish(xrttibasic::get_bool());
    xrtti::publish(xrttibasic::get_int());
    xrtti::publish(xrttibasic::get_real());
    xrtti::publish(xrttibasic::get_string());
    xrtti::publish(xrttibasic::get_any());
    xrtti::publish(xrttiobject::get_object());
}

void jix_force_metatypes()
{
    // After this has run, later metatype() calls only read their slot. That matters because the
    // slots are tested and filled without a lock.
    xrtti::metatype();
    xrttibasic::metatype();
    xrttienum::metatype();
    xrttiobject::metatype();
    xrttiattr::metatype();
    xrttiattrseq::metatype();
    xrttistruct::metatype();
    xrttiarray::metatype();
    xrttisequence::metatype();
    xrttidictionary::metatype();
    xrttiunion::metatype();
}

/* ---- Key dump ---- */

bool xdictdumpkeys(xobject *o, const char *fileName)
{
    FILE *out = stdout;
    if (fileName) {
        // Opening for writing empties an existing file. Failure to open it is the only case that
        // returns false; an object that is no dictionary is reported in the output and still
        // returns true.
        out = std::fopen(fileName, "w");
        if (!out)
            return false;
    }
    xrttiobject *type = o ? o->xgettype() : nullptr;
    xstring name;
    if (type)
        name = type->getName();
    xrttidictionary *dict = xrttidictionary::tryNarrow(type);
    // A narrowing cast may hand the marker back as it came, as jixdatahandler::tryNarrow does, so
    // a non-null result alone does not prove there is a descriptor to call.
    if (dict && dict != reinterpret_cast<xrttidictionary *>(XOBJECT_UNDEFINED)) {
        std::fprintf(out, "Dictionary \"%s\" keys: \n", xstrview(name));
        int32_t n = dict->bucketCount(o);
        for (int32_t i = 0; i < n; i++) {
            xstring key;
            // An index with no key to offer is skipped, so fewer lines than bucketCount may be
            // printed.
            if (dict->keyAt(o, i, key))
                std::fprintf(out, "%s\n", xstrview(key));
        }
    } else {
        std::fprintf(out, "Type \"%s\" is not a dictionary\n", xstrview(name));
    }
    // Only a stream opened here is closed. Standard output belongs to the whole process, so it is
    // just flushed.
    if (fileName)
        std::fclose(out);
    else
        std::fflush(out);
    return true;
}

/* ---- Data handler ---- */

xrttiobject *jixdatahandler::rtti()
{
    static xrttistruct *type;
    if (type)
        return type;
    // A descriptor already registered under this name is adopted, not duplicated. xcast below
    // compares addresses, so all users of the type need to share one descriptor.
    if (xrtti *found = xrtti::lookup("jixdatahandler::DataHandler")) {
        type = xrttistruct::narrow(found);
        return type;
    }
    type = new xrttistruct();
    type->init("jixdatahandler::DataHandler", true, 0, nullptr, 0, nullptr);
    xrtti::publish(type);
    return type;
}

xrttiobject *jixdatahandler::getDataHandlerType() { return rtti(); }

xrttiobject *jixdatahandler::xgettype() { return rtti(); }

void *jixdatahandler::xcast(xrtti *type)
{
    // Both tests are by address, with no comparison of names. The second converts to xobject
    // explicitly because the void result loses the class.
    if (type == rtti())
        return this;
    if (type == xrttiobject::get_object())
        return static_cast<xobject *>(this);
    return nullptr;
}

/* A handler that says nothing of its bytes writes and reads none. */
void jixdatahandler::addPartHeaders(qmoMPHeaders &) {}

bool jixdatahandler::writeData(qmoOStream &, qmoMPHeaders &) { return false; }

bool jixdatahandler::readData(qmoIStream &, qmoMPHeaders &) { return false; }

jixdatahandler *jixdatahandler::tryNarrow(xobject *o)
{
    // Null and the marker have no object to ask, so they pass through unchanged. A caller has to
    // rule out both before using the result.
    if (!o || o == XOBJECT_UNDEFINED)
        return reinterpret_cast<jixdatahandler *>(o);
    // The cast from void is valid because xcast answers this descriptor with a pointer to the
    // jixdatahandler part itself.
    return static_cast<jixdatahandler *>(o->xcast(rtti()));
}
