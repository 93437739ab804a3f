/*
** The ND class pattern's hand-written half: the unset values, the factory
** constructor's tag, the default-instance factory that calls every non-string
** setter of the lattice with its unset value (oldest base implementation
** first), and the creation of named containers.
**
** The generated classes are definitions and one-line instantiations of these
** templates. A struct's factory constructor already gives every scalar its
** unset value, and a union's factory constructor gives the default
** constructor's values, so nothing a factory returns is ever unwritten.
*/
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/xobject.h"

/* Selects the factory constructor; its integer is the factory's tag, ignored. */
struct ndfactory_t {
    explicit ndfactory_t() = default;
};
inline constexpr ndfactory_t ndfactory{};

/* The implementation class a struct lattice has no further base of. */
struct ndnoimpl {};

/* A setter called with the unset value of its argument type. */
template <class O, class C> inline void ndsetunset(O *o, void (C::*set)(int32_t)) { (o->*set)(XINT_NULL); }
template <class O, class C> inline void ndsetunset(O *o, void (C::*set)(unsigned char)) { (o->*set)(XBOOL_NULL); }
template <class O, class C> inline void ndsetunset(O *o, void (C::*set)(double)) { (o->*set)(XREAL_NULL); }
template <class O, class C, class T> inline void ndsetunset(O *o, void (C::*set)(xrchandle<T>))
{
    (o->*set)(xrchandle<T>());
}

/* The setters of one implementation class's own attributes, strings left out,
** in schema order. */
template <auto... Setters> struct ndsetters {
    template <class C> static void unset([[maybe_unused]] C *o) { (ndsetunset(o, Setters), ...); }
};

/* The unset setters of one implementation class: a generated class names them
** itself; for a hand-written class the generator specialises this from the
** schema, so the class offers them or the factory does not compile. */
template <class C> struct ndimplsetters : C::ndownsetters {
};

/* Names a hand-written class's setter by its exact type (compile-time check). */
template <class C, class V> constexpr bool ndhassetter(void (C::*)(V)) { return true; }

/* Calls the unset setters of C's lattice: C::ndbaseimpl's first (recursively),
** then C's own. Each call is virtual, so an overriding setter is the one run. */
template <class C> void ndunsetlattice(C *o)
{
    if constexpr (!std::is_same_v<typename C::ndbaseimpl, ndnoimpl>)
        ndunsetlattice<typename C::ndbaseimpl>(o);
    ndimplsetters<C>::unset(o);
}

/* The default-instance factory of a struct: the factory constructor, then
** every non-string setter with its unset value. The count stays undecided. */
template <class C> C *ndstructfactory(int32_t tag)
{
    C *o = new C(ndfactory, tag);
    ndunsetlattice(o);
    return o;
}

/* A union's case setter: the value into the case's member, the case's label
** into the discriminator; the other cases' members stay as they were. */
template <class T, class V> inline T &ndsetcase(int32_t &discr, T &member, const V &value, int32_t label)
{
    member = value;
    discr = label;
    return member;
}

/* The default-instance factory of a union: its factory constructor only. */
template <class C> C *ndunionfactory(int32_t tag) { return new C(ndfactory, tag); }

/* Appends to a set's array, which a set made by its factory lacks until then. */
template <class A, class E> void ndappendto(xrchandle<A> &array, E element)
{
    if (array.isNull())
        array = new A();
    array->append(element);
}

/* A named container's creation: null when the storage cannot be had, the
** constructor's exception passed on with the storage freed. */
template <class C> C *ndcreate() { return new (std::nothrow) C(); }
template <class C> C *ndcreate(int32_t capacity) { return new (std::nothrow) C(capacity); }
