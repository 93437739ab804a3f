/*
** xany's assignments, reads, type answers and equality, and the string
** helpers beside it. Every assignment takes the new content's reference
** before it releases the old content, so a value assigned from inside
** itself stays alive.
*/
#include <cstdint>
#include <cstring>

#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/stringsrc/qmostrlib.h"
#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xrtti.h"

namespace {

// The reads toInt to toObject and xanyrawtext pass the first name to qmoAbort; the assignment,
// copy, type and equality code passes the second.
const char kInlineSource[] = "jix/jixbase/inc/jixxobj_i";
const char kServiceSource[] = "jix/jixstd/services/xobject";

bool isMarker(const xobject *o) { return o == XOBJECT_UNDEFINED; }

/* Byte equality of two strings' narrow forms; null equals only null. */
bool sameNarrow(const xstring &a, const xstring &b)
{
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

} // namespace

// Each constructor sets Undefined before it assigns, because the assignments call releaseContent,
// which would otherwise act on an unset m_kind.
xany::xany(const xany &other) : m_kind(Undefined) { *this = other; }

xany::xany(xobject *o) : m_kind(Undefined) { *this = o; }

xany::xany(const xstring &s) : m_kind(Undefined) { *this = s; }

xany::xany(const char *text) : m_kind(Undefined) { assignText(text); }

// With a type of 3 labels, 0 to 2 are kept as Enum and 3 becomes Null. Without a type the label
// test is skipped, and the value is kept as Enum with a null descriptor.
xany::xany(int32_t value, xrttienum *type) : m_kind(Undefined)
{
    if (value == XINT_UNDEFINED)
        return;
    if (value == XINT_NULL || (type && value == type->labelCount())) {
        m_kind = Null;
        return;
    }
    m_kind = Enum;
    m_u.en.value = value;
    m_u.en.type = type;
}

xany::~xany() { releaseContent(); }

// Leaves m_kind and m_u as they were, so a caller must set a new kind at once; a second release
// would otherwise drop the same content twice.
void xany::releaseContent()
{
    if (m_kind == String)
        reinterpret_cast<xstring *>(m_str)->~xstring();
    else if (m_kind == Object)
        xrcreleaseany(m_u.o);
}

// Constructs in raw storage, so m_str must hold no live string: call it after releaseContent or on
// a fresh value.
void xany::setString(const xstring &s) { new (m_str) xstring(s); }

xany &xany::operator=(const xany &other)
{
    if (other.m_kind < Undefined || other.m_kind > Object) {
        qmoAbort("Can not be here.", kServiceSource, 231);
        return *this;
    }
    // The temporary holds its own reference, so other may be this value or lie inside the content
    // released below. For a counted object at 1, copyTo makes 2 and the attach 3; when copy is
    // destroyed its share goes, leaving one each for other and this value.
    xany copy;
    other.copyTo(copy);
    if (copy.m_kind == Object)
        xrcattachany(copy.m_u.o);
    xstring text;
    if (copy.m_kind == String)
        text = copy.heldString();
    releaseContent();
    m_kind = copy.m_kind;
    m_u = copy.m_u;
    // The string lives in m_str, outside the union, so copying m_u does not carry it over.
    if (m_kind == String)
        setString(text);
    return *this;
}

// The target's old content is overwritten without a release, so it must hold none. Its kind is
// written last, and a kind out of range returns before the target is touched.
void xany::copyTo(xany &fresh) const
{
    switch (m_kind) {
    case Undefined:
    case Null:
    case Int:
    case Bool:
    case Real:
    case Enum: break;
    case String: fresh.setString(heldString()); break;
    case Object: xrcattachany(m_u.o); break;
    default: qmoAbort("Can not be here.", kServiceSource, 153); return;
    }
    fresh.m_kind = m_kind;
    fresh.m_u = m_u;
}

xany &xany::operator=(xobject *o)
{
    // Assigning the object already held takes its count from 1 to 2 and back to 1, never through
    // 0.
    xrcattachany(o);
    releaseContent();
    if (!o) {
        m_kind = Null;
    } else if (isMarker(o)) {
        m_kind = Undefined;
    } else {
        m_kind = Object;
        m_u.o = o;
    }
    return *this;
}

xany &xany::operator=(const xstring &s)
{
    // The argument may be this value's own heldString(), which releaseContent destroys.
    xstring copy(s);
    releaseContent();
    if (copy.IsNull()) {
        m_kind = Null;
    } else {
        m_kind = String;
        setString(copy);
    }
    return *this;
}

xany &xany::assignText(const char *text)
{
    // The markers are the addresses 1 and 2, so they must be sorted out before xstring reads the
    // text. A null pointer is no marker: it ends as kind String, where the xstring assignment
    // turns a null string into Null.
    if (text == XTEXT_NULL || text == XTEXT_UNDEFINED) {
        releaseContent();
        m_kind = text == XTEXT_NULL ? Null : Undefined;
        return *this;
    }
    xstring copy(text);
    releaseContent();
    m_kind = String;
    setString(copy);
    return *this;
}

xany &xany::operator=(int32_t value)
{
    releaseContent();
    if (value == XINT_NULL) {
        m_kind = Null;
    } else {
        // A stored 0x80000001 reads back from toInt just as Undefined does, yet isUndefined() is
        // false for it.
        m_kind = Int;
        m_u.i = value;
    }
    return *this;
}

xany &xany::operator=(unsigned char value)
{
    releaseContent();
    if (value == XBOOL_UNDEFINED) {
        m_kind = Undefined;
    } else if (value == XBOOL_NULL) {
        m_kind = Null;
    } else {
        // The byte is kept as given, not reduced to 0 or 1, so values holding 5 and 1 compare
        // unequal.
        m_kind = Bool;
        m_u.b = value;
    }
    return *this;
}

xany &xany::operator=(double value)
{
    releaseContent();
    if (value == XREAL_UNDEFINED) {
        m_kind = Undefined;
    } else if (value == XREAL_NULL) {
        m_kind = Null;
    } else {
        // NaN equals neither sentinel and so lands here; two values holding it never compare
        // equal.
        m_kind = Real;
        m_u.r = value;
    }
    return *this;
}

/* ---- Reads ---- */

int32_t xany::toInt() const
{
    if (m_kind == Null)
        return XINT_NULL;
    if (m_kind == Int)
        return m_u.i;
    // An enumeration value reads as its number, although isIntLike() is false for it.
    if (m_kind == Enum)
        return m_u.en.value;
    if (m_kind != Undefined)
        qmoAbort("Can not convert xany to xint.", kInlineSource, 172);
    return XINT_UNDEFINED;
}

unsigned char xany::toBool() const
{
    if (m_kind == Null)
        return XBOOL_NULL;
    if (m_kind == Bool)
        return m_u.b;
    if (m_kind != Undefined)
        qmoAbort("Can not convert xany to xbool.", kInlineSource, 188);
    return XBOOL_UNDEFINED;
}

double xany::toReal() const
{
    if (m_kind == Null)
        return XREAL_NULL;
    if (m_kind == Real)
        return m_u.r;
    if (m_kind != Undefined)
        qmoAbort("Can not convert xany to xreal.", kInlineSource, 204);
    return XREAL_UNDEFINED;
}

xstring xany::toString() const
{
    if (m_kind == Null)
        return xstring();
    if (m_kind == String)
        return heldString();
    if (m_kind != Undefined)
        qmoAbort("Can not convert xany to xrstring.", kInlineSource, 228);
    // This is an ordinary string, so a caller that must tell Undefined from real text has to ask
    // isUndefined() first.
    return xstring("uninit");
}

xobject *xany::toObject() const
{
    if (m_kind == Null)
        return nullptr;
    // No reference is taken for the caller; the pointer is borrowed from this value.
    if (m_kind == Object)
        return m_u.o;
    if (m_kind != Undefined)
        qmoAbort("Can not convert xany to xobject.", kInlineSource, 260);
    return XOBJECT_UNDEFINED;
}

const char *xanyrawtext(const xany &a)
{
    if (a.kind() == xany::Null)
        return XTEXT_NULL;
    // Uses the string in place instead of toString(), so the pointer does not come from a
    // temporary that dies on return.
    if (a.kind() == xany::String)
        return static_cast<const char *>(a.heldString());
    if (a.kind() != xany::Undefined)
        qmoAbort("Can not convert xany to xrstring.", kInlineSource, 244);
    return XTEXT_UNDEFINED;
}

/* ---- Types ---- */

xrtti *xany::gettype() const
{
    switch (m_kind) {
    case Undefined:
    case Null: return xrttibasic::get_any();
    case Int: return xrttibasic::get_int();
    case Bool: return xrttibasic::get_bool();
    case Real: return xrttibasic::get_real();
    case String: return xrttibasic::get_string();
    // Null for an enumeration value made without a descriptor, which is why the callers below test
    // the result.
    case Enum: return m_u.en.type;
    // The pointer can be followed because operator=(xobject *) gives kind Object neither to null
    // nor to the undefined marker.
    case Object: return m_u.o->xgettype();
    default: qmoAbort("Can not be here.", kServiceSource, 306); return xrttibasic::get_any();
    }
}

xstring &xany::gettypename(xstring &name) const
{
    xrtti *type = gettype();
    name = type ? type->getName() : xstring();
    return name;
}

// nullAllowed decides for Null alone; Undefined is judged by whether the any type accepts the
// asked type.
bool xany::isa(xrtti *type, bool nullAllowed) const
{
    if (m_kind == Null)
        return nullAllowed;
    xrtti *own = gettype();
    return own && own->accepts(type);
}

// Decides as isa does, but raises on refusal: jixXNull for a Null that is not allowed,
// jixXTypeMismatch for the rest.
void xany::check(xrtti *type, bool nullAllowed) const
{
    if (m_kind == Null) {
        if (!nullAllowed)
            jixXNull::raise();
        return;
    }
    xrtti *own = gettype();
    if (!own || !own->accepts(type))
        jixXTypeMismatch::raise(type ? type->nameText() : XTEXT_NULL, *this);
}

/* ---- Equality ---- */

bool operator==(const xany &a, const xany &b)
{
    if (a.kind() < xany::Undefined || a.kind() > xany::Object) {
        qmoAbort("Can not be here.", kServiceSource, 359);
        return false;
    }
    // From here b's kind is in range too. Kinds are not converted: Int 1, Bool 1 and an
    // enumeration value 1 all differ.
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case xany::Undefined:
    case xany::Null: return true;
    case xany::Int: return a.toInt() == b.toInt();
    case xany::Bool: return a.toBool() == b.toBool();
    case xany::Real: return a.toReal() == b.toReal();
    case xany::String: return sameNarrow(a.heldString(), b.heldString());
    case xany::Enum: return a.toInt() == b.toInt() && a.enumType() == b.enumType();
    // Only Object is left, and it compares by identity, not by contents.
    default: return a.toObject() == b.toObject();
    }
}

bool operator==(const xany &a, const char *text)
{
    if (text == XTEXT_UNDEFINED)
        return a.isUndefined();
    if (text == XTEXT_NULL)
        return a.isNull();
    if (a.kind() != xany::String)
        return false;
    // A null pointer matches only a String whose held string is null, not the kind Null.
    if (!text)
        return a.heldString().IsNull();
    return !a.heldString().IsNull() && std::strcmp(static_cast<const char *>(a.heldString()), text) == 0;
}

bool operator==(const xany &a, int32_t value)
{
    if (value == XINT_UNDEFINED)
        return a.isUndefined();
    if (value == XINT_NULL)
        return a.isNull();
    // An enumeration value 5 does not equal 5 here, though toInt() gives 5.
    return a.kind() == xany::Int && a.toInt() == value;
}

bool operator==(const xany &a, const xobject *o)
{
    if (isMarker(o))
        return a.isUndefined();
    if (!o)
        return a.isNull();
    return a.kind() == xany::Object && a.toObject() == o;
}

/* ---- String helpers ---- */

xstring operator+(const xstring &a, const char *b) { return xstring(a, b); }

xstring operator+(const char *a, const xstring &b)
{
    xstring r(a);
    r += b;
    return r;
}

xstring operator+(const xstring &a, const xstring &b)
{
    xstring r(a);
    r += b;
    return r;
}

// The literal stands in for a null string, so callers can pass the result on without a null test.
const char *xstrview(const xstring &s) { return s.IsEmpty() ? "" : static_cast<const char *>(s); }

const char16_t *xstrwview(const xstring &s) { return s.IsEmpty() ? u"" : static_cast<const char16_t *>(s); }

int xstrcmp3(const char *a, const char *b) { return qmoStrOrder(a, b, false, SIZE_MAX); }
