/*
** The pattern every editable wrapper follows, as checks over one wrapper
** class (a Pair): an unedited wrapper is written and read exactly as the
** object it wraps; the copy is made once, reads like the wrapped object, and
** an edit through the wrapper never reaches the wrapped object.
*/
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "nd/gen/ndall.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndtest.h"

namespace ndwrappertest {

/* One wrapper class: how to make a fully populated object, wrap it, make
** the copy, and change the copy through the wrapper. */
struct Pair {
    const char *name;
    std::function<xrchandle<xobject>()> make;
    std::function<xobject *(xobject *)> wrap;             // a new wrapper around the object
    std::function<xobject *(xobject *, xobject **)> copy; // modifiable twice: the copy and the second answer
    std::function<xobject *(xobject *)> current;          // the wrapper's current
    std::function<void(xobject *)> edit;                  // a change through the wrapper
    std::set<std::string> fresh;                          // attributes the copy holds as new objects
};

template <class X, class W>
Pair pair(const char *name, std::function<xrchandle<X>()> make, std::function<void(W *)> edit,
          std::set<std::string> fresh = {})
{
    Pair p;
    p.name = name;
    p.make = [make] { return xrchandle<xobject>(xobjectof(make().get())); };
    p.wrap = [](xobject *o) -> xobject * { return xobjectof(static_cast<X *>(new W(X::narrow(o)))); };
    p.copy = [](xobject *w, xobject **second) -> xobject * {
        W *wrapper = dynamic_cast<W *>(w);
        auto first = wrapper->modifiable();
        auto again = wrapper->modifiable();
        *second = xobjectof(static_cast<X *>(again.get()));
        return xobjectof(static_cast<X *>(first.get()));
    };
    p.current = [](xobject *w) -> xobject * { return xobjectof(dynamic_cast<W *>(w)->current().get()); };
    p.edit = [edit](xobject *w) { edit(dynamic_cast<W *>(w)); };
    p.fresh = std::move(fresh);
    return p;
}

/* Fully populated parts the wrapped objects are made of. */

inline xrchandle<ND_SimpleValue_J03> real(double v)
{
    xrchandle<ND_SimpleValue_J03_i> s(new ND_SimpleValue_J03_i());
    s->setReal(v);
    return xrchandle<ND_SimpleValue_J03>(s.get());
}

inline xrchandle<ND_Value_J03_i> value(double v)
{
    xrchandle<ND_Value_J03_i> o(new ND_Value_J03_i());
    o->setValue(real(v));
    o->setDoubleEpsilon(1e-6);
    return o;
}

inline xrchandle<ND_ValueRestriction_J03> restriction()
{
    xrchandle<ND_RangeRestriction_i> range(ND_RangeRestriction_i::factory(0));
    range->setMin(value(1.0).get());
    range->setMax(value(9.0).get());
    xrchandle<ND_ValueRestriction_J03_i> r(ND_ValueRestriction_J03_i::factory(0));
    r->setRange(range.get());
    return r.get();
}

inline xrchandle<ND_ParameterDef_J03> definition()
{
    xrchandle<ND_ParameAccessTbl> access(ND_ParameAccessTbl::create());
    access->set("owner", 3);
    xrchandle<ND_Value_J03_i> def = value(4.0);
    return new ND_ParameterDef_J03_i(u"Länge", u"LEN_DB", 7, access, 2, def.get(), restriction().get(), 1);
}

inline xrchandle<ND_ReferenceControl_J03> referenceControl() { return new ND_ReferenceControl_J03_i(1, 1, 2, 3); }

inline xrchandle<ND_CompMatrix> matrix()
{
    const double e[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10.5, -2.25, 3};
    return new ND_CompMatrix_i(e);
}

inline xrchandle<ND_ParamSet_J03> paramSet(std::initializer_list<double> values)
{
    xrchandle<ND_ParamArray> parameters(ND_ParamArray::create());
    for (double v : values)
        parameters->append(new ND_Parameter_J03_i(definition(), value(v).get()));
    return new ND_ParamSet_J03_i(parameters);
}

inline xrchandle<ND_ModelDescriptor_J03> descriptor(const char *name, const char *library, const char *type = "part",
                                                    int32_t revision = 1)
{
    return new ND_ModelDescriptor_J03_i(name, library ? xstring(library) : xstring(), type, xstring(), revision);
}

inline xrchandle<ND_Component_J03> component(int32_t id)
{
    return new ND_Component_J03_i(id, 5, 6, referenceControl(), "washer", matrix(), 1, 2);
}

inline xrchandle<xintsequence> indirect()
{
    xrchandle<xintsequence> s(xintsequence_new());
    s->append(4);
    s->append(9);
    return s;
}

inline std::string xml(xobject *o) { return ndbindtest::write(xany(o)); }

/* Every attribute of b through the descriptor of a's type answers what a
** answers: equal scalars, the very same objects (except those named fresh,
** which only describe alike). */
inline void expectSameAnswers(xobject *a, xobject *b, const std::set<std::string> &fresh)
{
    xrttistruct *type = xrttistruct::tryNarrow(::xgettype(a));
    ASSERT_NE(type, nullptr);
    xrttiattrseq *attrs = type->allAttributes(true);
    for (int32_t i = 0; i < attrs->length(); i++) {
        std::string name(xstrview(attrs->get(i)->getName()));
        SCOPED_TRACE(name);
        xany va = attrs->get(i)->getValue(a), vb = attrs->get(i)->getValue(b);
        ASSERT_EQ(va.kind(), vb.kind());
        if (va.kind() == xany::Object && !fresh.count(name))
            EXPECT_EQ(va.toObject(), vb.toObject());
        else
            EXPECT_EQ(ndbindtest::describe(va), ndbindtest::describe(vb));
    }
    xrcdestroy(attrs);
}

inline void anUneditedWrapperIsTheObject(const Pair &p)
{
    xrchandle<xobject> object = p.make();
    xrchandle<xobject> wrapper(p.wrap(object));
    EXPECT_EQ(::xgettype(wrapper), ::xgettype(object));
    EXPECT_EQ(xml(wrapper), xml(object));
    expectSameAnswers(object, wrapper, {});
    EXPECT_EQ(p.current(wrapper), object.get());
}

inline void theCopyIsMadeOnceAndReadsLikeTheObject(const Pair &p)
{
    xrchandle<xobject> object = p.make();
    const std::string before = xml(object);
    int32_t count = xrcgetcount(object);
    {
        xrchandle<xobject> wrapper(p.wrap(object));
        xobject *second = nullptr;
        xobject *copy = p.copy(wrapper, &second);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy, second);
        EXPECT_NE(copy, object.get());
        EXPECT_EQ(p.current(wrapper), copy);
        EXPECT_EQ(::xgettype(copy), ::xgettype(object));
        EXPECT_TRUE(xisa(copy, ::xgettype(object)));
        expectSameAnswers(object, copy, p.fresh);
        expectSameAnswers(object, wrapper, p.fresh);
        EXPECT_EQ(xml(wrapper), before);
        EXPECT_EQ(ndbindtest::describe(xany(copy)), ndbindtest::describe(xany(object.get())));
    }
    EXPECT_EQ(xrcgetcount(object), count);
}

inline void anEditNeverReachesTheWrappedObject(const Pair &p)
{
    xrchandle<xobject> object = p.make();
    const std::string before = xml(object);
    xrchandle<xobject> wrapper(p.wrap(object));
    p.edit(wrapper);
    EXPECT_EQ(xml(object), before);
    EXPECT_NE(xml(wrapper), before);
    EXPECT_NE(p.current(wrapper), object.get());
}

} // namespace ndwrappertest
