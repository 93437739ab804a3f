/*
** The ND descriptor mechanism: the descriptor getters of the four kinds, the
** attribute and container accessors, the cast overrides and the two typed
** casts. Generated classes hold the tables (names, types, optional flags,
** labels) and instantiate these templates in one line each.
**
** Getter invariants: the cache holds a descriptor from the moment it is
** created, before the base and attribute types are asked for, so a cycle of
** types ends on the cached pointer; a descriptor registered under the name
** is adopted when it has the kind, and another kind raises jixXTypeMismatch
** naming the kind with the cache left empty; a build that an exception
** interrupts empties the cache again, so a later call builds once more. The
** abandoned descriptor is kept (types built meanwhile may point at it).
**
** Casts and accessors never follow null or the undefined-object marker
** through a virtual-base link: the casts pass both through untouched without
** asking for the descriptor, the accessors raise jixXNull for them.
*/
#pragma once

#include <cstdint>
#include <type_traits>

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"

/* The descriptor of an attribute's, element's or base's type. */
typedef xrtti *(*ndtypegetter)();
typedef xrttiobject *(*ndbasegetter)();

template <class C> xrtti *ndtype() { return C::rtti(); }
template <class C> xrttiobject *ndbasetype() { return C::rtti(); }
inline xrtti *ndtype_int() { return xrttibasic::get_int(); }
inline xrtti *ndtype_bool() { return xrttibasic::get_bool(); }
inline xrtti *ndtype_real() { return xrttibasic::get_real(); }
inline xrtti *ndtype_string() { return xrttibasic::get_string(); }
inline xrtti *ndtype_object() { return xrttiobject::get_object(); }

/* One attribute (or union case) of a generated table. */
struct ndattrdef {
    const char *name;
    ndtypegetter type;
    bool optional;
    xrttiaccessor accessor;
};

struct ndstructdef {
    const char *name;
    bool counted;
    ndbasegetter base; /* null: no base */
    int32_t attrCount;
    const ndattrdef *attrs;
};

struct nduniondef {
    const char *name;
    bool counted;
    xrttiaccessor discr;
    int32_t caseCount;
    const int32_t *labels;
    const ndattrdef *cases;
};

struct ndseqdef {
    const char *name;
    bool counted;
    ndtypegetter elem;
    bool flag;
    xrttiseqlength length;
    xrttiseqelement element;
};

struct nddictdef {
    const char *name;
    bool counted;
    ndtypegetter value;
    bool flag;
    xrttidictcount count;
    xrttidictlookup lookup;
    xrttidictkeyat keyAt;
    xrttidictvalueat valueAt;
};

/* The getters' slow paths; the cached pointer is tested inline by rtti(). */
xrttistruct *ndbuildstruct(xrttistruct *&cache, const ndstructdef &def);
xrttiunion *ndbuildunion(xrttiunion *&cache, const nduniondef &def);
xrttisequence *ndbuildsequence(xrttisequence *&cache, const ndseqdef &def);
xrttidictionary *ndbuilddictionary(xrttidictionary *&cache, const nddictdef &def);

/* ---- casts ---- */

/* The object viewed as the first of I's bases (farthest first) and I itself
** whose descriptor is the wanted one; identity only, or names (isSame). */
template <class I> void *ndcastchain(I *self, xrtti *type, bool byName)
{
    if constexpr (!std::is_void_v<typename I::ndbase>) {
        if (void *r = ndcastchain<typename I::ndbase>(self, type, byName))
            return r;
    }
    xrtti *own = I::rtti();
    return (byName ? type->isSame(own) : type == own) ? static_cast<void *>(self) : nullptr;
}

/* The cast override of a struct or union interface: the identity pass over
** the whole chain first (the order does not change the answer), then the
** names, then "object". */
template <class I> void *ndcast(I *self, xrtti *type)
{
    if (!self || !type)
        return nullptr;
    if (void *r = ndcastchain<I>(self, type, false))
        return r;
    xrtti *object = xrttiobject::get_object();
    if (type == object)
        return static_cast<xobject *>(self);
    if (void *r = ndcastchain<I>(self, type, true))
        return r;
    return type->isSame(object) ? static_cast<xobject *>(self) : nullptr;
}

/* The cast override of a named container: its own descriptor or "object". */
template <class C> void *ndcontainercast(C *self, xrtti *type)
{
    if (!self || !type)
        return nullptr;
    if (type == C::rtti() || type->isSame(C::rtti()))
        return self;
    return type->isSame(xrttiobject::get_object()) ? static_cast<xobject *>(self) : nullptr;
}

/* The typed casts; null and the marker return before the descriptor is
** asked for. */
template <class I> I *ndnarrow(xobject *o)
{
    if (!o || o == XOBJECT_UNDEFINED)
        return reinterpret_cast<I *>(o);
    return xnarrowto<I>(o, I::rtti(), I::ndname, true);
}
template <class I> I *ndnarrowornull(xobject *o)
{
    if (!o || o == XOBJECT_UNDEFINED)
        return reinterpret_cast<I *>(o);
    return xnarrowto<I>(o, I::rtti(), I::ndname, false);
}

/* ---- accessors ---- */

/* The typed object an accessor works on; null and the marker raise jixXNull. */
template <class I> I *ndaccessed(xobject *o)
{
    if (!o || o == XOBJECT_UNDEFINED)
        jix_raise_null();
    return ndnarrow<I>(o);
}

/* A getter's result into an xany by the value table of the sentinels. */
inline void ndtoany(xany &out, int32_t v) { out = v; }
inline void ndtoany(xany &out, unsigned char v) { out = v; }
inline void ndtoany(xany &out, double v) { out = v; }
inline void ndtoany(xany &out, const xstring &v) { out = v; }
template <class T> void ndtoany(xany &out, const xrchandle<T> &h) { out = xobjectof(h.get()); }

/* Attribute accessor: narrowed object, held for the call, the getter's value. */
template <class I, auto Get> xany &ndget(xany &out, xobject *o)
{
    I *self = ndaccessed<I>(o);
    xreadhold hold(o);
    ndtoany(out, (self->*Get)());
    return out;
}

template <class C> int32_t ndseqlength(xobject *o)
{
    C *self = ndaccessed<C>(o);
    xreadhold hold(o);
    return self->length();
}

template <class C> xany &ndseqitem(xany &out, xobject *o, int32_t index)
{
    C *self = ndaccessed<C>(o);
    xreadhold hold(o);
    ndtoany(out, self->get(index));
    return out;
}

template <class C> int32_t nddictcount(xobject *o)
{
    C *self = ndaccessed<C>(o);
    xreadhold hold(o);
    return self->slotCount();
}

template <class C> bool nddictvalue(xobject *o, const char *key, xany &out)
{
    C *self = ndaccessed<C>(o);
    xreadhold hold(o);
    typename C::ndvalue value{};
    if (!self->lookup(key, &value))
        return false;
    ndtoany(out, value);
    return true;
}

template <class C> bool nddictkeyat(xobject *o, int32_t index, xstring &key)
{
    C *self = ndaccessed<C>(o);
    xreadhold hold(o);
    return self->getKeyAt(index, &key);
}

template <class C> bool nddictvalueat(xobject *o, int32_t index, xany &out)
{
    C *self = ndaccessed<C>(o);
    xreadhold hold(o);
    typename C::ndvalue value{};
    if (!self->getValueAt(index, &value))
        return false;
    ndtoany(out, value);
    return true;
}
