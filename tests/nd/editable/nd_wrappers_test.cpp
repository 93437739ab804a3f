/*
** The editable wrappers whose copies hold no collection, over fully
** populated objects: an unedited wrapper is written and read exactly as the
** object it wraps; the copy is made once, reads like the wrapped object, and
** an edit through the wrapper never reaches the wrapped object.
*/
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "nd/gen/editable/editable_j03.h"
#include "nd/gen/ndall.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndtest.h"

namespace {

using ndbindtest::describe;

xrchandle<ND_SimpleValue_J03> real(double v)
{
    xrchandle<ND_SimpleValue_J03_i> s(new ND_SimpleValue_J03_i());
    s->setReal(v);
    return xrchandle<ND_SimpleValue_J03>(s.get());
}

xrchandle<ND_Value_J03_i> value(double v)
{
    xrchandle<ND_Value_J03_i> o(new ND_Value_J03_i());
    o->setValue(real(v));
    o->setDoubleEpsilon(1e-6);
    return o;
}

xrchandle<ND_ValueRestriction_J03> restriction()
{
    xrchandle<ND_RangeRestriction_i> range(ND_RangeRestriction_i::factory(0));
    range->setMin(value(1.0).get());
    range->setMax(value(9.0).get());
    xrchandle<ND_ValueRestriction_J03_i> r(ND_ValueRestriction_J03_i::factory(0));
    r->setRange(range.get());
    return r.get();
}

xrchandle<ND_ParameterDef_J03> definition()
{
    xrchandle<ND_ParameAccessTbl> access(ND_ParameAccessTbl::create());
    access->set("owner", 3);
    xrchandle<ND_Value_J03_i> def = value(4.0);
    return new ND_ParameterDef_J03_i(u"Länge", u"LEN_DB", 7, access, 2, def.get(), restriction().get(), 1);
}

xrchandle<ND_ReferenceControl_J03> referenceControl() { return new ND_ReferenceControl_J03_i(1, 1, 2, 3); }

xrchandle<ND_CompMatrix> matrix()
{
    const double e[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10.5, -2.25, 3};
    return new ND_CompMatrix_i(e);
}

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

const Pair &pairAt(size_t i)
{
    static const std::vector<Pair> pairs = {
        pair<ND_ModelDescriptor_J03, ND_ModelDescriptor_J03_m>(
            "ModelDescriptor_J03",
            [] {
                return xrchandle<ND_ModelDescriptor_J03>(
                    new ND_ModelDescriptor_J03_i("bolt", "std", "part", "sheet", 3));
            },
            [](ND_ModelDescriptor_J03_m *w) { w->modifiable()->setRevNum(9); }),
        pair<ND_Value_J03, ND_Value_J03_m>(
            "Value_J03", [] { return xrchandle<ND_Value_J03>(value(2.5).get()); },
            [](ND_Value_J03_m *w) { w->setDoubleEpsilon(0.5); }),
        pair<ND_ParameterDef_J03, ND_ParameterDef_J03_m>(
            "ParameterDef_J03", [] { return definition(); },
            [](ND_ParameterDef_J03_m *w) { w->modifiable()->setValueType(5); }, {"DefinitOwner"}),
        pair<ND_Parameter_J03, ND_Parameter_J03_m>(
            "Parameter_J03",
            [] { return xrchandle<ND_Parameter_J03>(new ND_Parameter_J03_i(definition(), value(8.0).get())); },
            [](ND_Parameter_J03_m *w) { w->modifiable()->Value->setDoubleEpsilon(0.25); }),
        pair<ND_ReferenceControl_J03, ND_ReferenceControl_J03_m>(
            "ReferenceControl_J03", [] { return referenceControl(); },
            [](ND_ReferenceControl_J03_m *w) { w->modifiable()->setScope(11); }),
        pair<ND_CompMatrix, ND_CompMatrix_m>(
            "CompMatrix", [] { return matrix(); }, [](ND_CompMatrix_m *w) { w->modifiable()->setE_30(99.0); }),
        pair<ND_Component_J03, ND_Component_J03_m>(
            "Component_J03",
            [] {
                return xrchandle<ND_Component_J03>(
                    new ND_Component_J03_i(4, 5, 6, referenceControl(), "washer", matrix(), 1, 2));
            },
            [](ND_Component_J03_m *w) { w->modifiable()->Matrix->modifiable()->setE_31(-1.0); }),
        pair<ND_ModelProperties_J03, ND_ModelProperties_J03_m>(
            "ModelProperties_J03",
            [] { return xrchandle<ND_ModelProperties_J03>(new ND_ModelProperties_J03_i(64, referenceControl())); },
            [](ND_ModelProperties_J03_m *w) { w->modifiable()->ReferenceControl->modifiable()->setGeomRestr(0); }),
        pair<ND_Item_J03, ND_Item_J03_m>(
            "Item_J03", [] { return xrchandle<ND_Item_J03>(new ND_Item_J03_i(2, "depth", "Depth", 1)); },
            [](ND_Item_J03_m *w) { w->modifiable()->setTitle("Tiefe"); }),
    };
    return pairs.at(i);
}

std::string xml(xobject *o) { return ndbindtest::write(xany(o)); }

/* Every attribute of b through the descriptor of a's type answers what a
** answers: equal scalars, the very same objects (except those named fresh,
** which only describe alike). */
void expectSameAnswers(xobject *a, xobject *b, const std::set<std::string> &fresh)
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
            EXPECT_EQ(describe(va), describe(vb));
    }
    xrcdestroy(attrs);
}

class NdWrappers : public ::testing::TestWithParam<size_t> {};

TEST_P(NdWrappers, AnUneditedWrapperIsTheObject)
{
    const Pair &p = pairAt(GetParam());
    xrchandle<xobject> object = p.make();
    xrchandle<xobject> wrapper(p.wrap(object));
    EXPECT_EQ(::xgettype(wrapper), ::xgettype(object));
    EXPECT_EQ(xml(wrapper), xml(object));
    expectSameAnswers(object, wrapper, {});
    EXPECT_EQ(p.current(wrapper), object.get());
}

TEST_P(NdWrappers, TheCopyIsMadeOnceAndReadsLikeTheObject)
{
    const Pair &p = pairAt(GetParam());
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
        EXPECT_EQ(describe(xany(copy)), describe(xany(object.get())));
    }
    EXPECT_EQ(xrcgetcount(object), count);
}

TEST_P(NdWrappers, AnEditNeverReachesTheWrappedObject)
{
    const Pair &p = pairAt(GetParam());
    xrchandle<xobject> object = p.make();
    const std::string before = xml(object);
    xrchandle<xobject> wrapper(p.wrap(object));
    p.edit(wrapper);
    EXPECT_EQ(xml(object), before);
    EXPECT_NE(xml(wrapper), before);
    EXPECT_NE(p.current(wrapper), object.get());
}

INSTANTIATE_TEST_SUITE_P(J03, NdWrappers, ::testing::Range<size_t>(0, 9),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(pairAt(info.param).name);
                         });

/* The particulars of the family. */

TEST(NdWrappersJ03, ValueSettersCopyFirstAndKeepTheOldValue)
{
    xrchandle<ND_Value_J03_i> object = value(2.5);
    xrchandle<ND_SimpleValue_J03> old = object->getValue();
    xrchandle<ND_Value_J03_m> w(new ND_Value_J03_m(object.get()));
    w->setDoubleEpsilon(0.125);
    EXPECT_EQ(object->getDoubleEpsilon(), 1e-6);
    EXPECT_EQ(w->getDoubleEpsilon(), 0.125);
    EXPECT_EQ(w->getValue().get(), old.get());
    ASSERT_FALSE(w->modified.isNull());
    xrchandle<ND_SimpleValue_J03> other = real(7.0);
    w->setValue(other);
    EXPECT_EQ(object->getValue().get(), old.get());
    EXPECT_EQ(w->getValue().get(), other.get());
}

TEST(NdWrappersJ03, ParameterDefinitionCopyHasANewOwnerAndTheSameValues)
{
    xrchandle<ND_ParameterDef_J03> object = definition();
    xrchandle<ND_ParameterDef_J03_m> w(new ND_ParameterDef_J03_m(object));
    xrchandle<ND_ParameterDef_J03_mi> copy = w->modifiable();
    EXPECT_NE(copy->getDefinitOwner().get(), object->getDefinitOwner().get());
    EXPECT_EQ(copy->getDefinitOwner()->getName(), 7);
    EXPECT_EQ(copy->getDefault().get(), object->getDefault().get());
    EXPECT_EQ(copy->getRestriction().get(), object->getRestriction().get());
    EXPECT_EQ(copy->getAccessTbl().get(), object->getAccessTbl().get());
    EXPECT_TRUE(copy->getVyrEName() == u"Länge");
}

TEST(NdWrappersJ03, ParameterDefinitionCopyKeepsNullNamesAndMissingParts)
{
    xrchandle<ND_ParameterDef_J03> object(new ND_ParameterDef_J03_i(u"P", nullptr, 1, nullptr, 2, nullptr, nullptr, 0));
    object->getDefinitOwner();
    xrchandle<ND_ParameterDef_J03_i> noOwner(ND_ParameterDef_J03_i::factory(0));
    noOwner->setVyrEName(xstring("Q"));
    for (ND_ParameterDef_J03 *o : {object.get(), static_cast<ND_ParameterDef_J03 *>(noOwner.get())}) {
        xrchandle<ND_ParameterDef_J03_m> w(new ND_ParameterDef_J03_m(o));
        xrchandle<ND_ParameterDef_J03_mi> copy = w->modifiable();
        EXPECT_TRUE(copy->getDBName().IsNull());
        EXPECT_TRUE(copy->getDefault().isNull());
        EXPECT_EQ(copy->getDefinitOwner().isNull(), o->getDefinitOwner().isNull());
        EXPECT_EQ(xml(xobjectof(w.get())), xml(xobjectof(o)));
    }
}

TEST(NdWrappersJ03, MissingSubObjectsStayMissingInTheCopy)
{
    xrchandle<ND_Component_J03> component(new ND_Component_J03_i(1, 2, 3, nullptr, "c", nullptr, 0, 4));
    xrchandle<ND_Component_J03_m> cw(new ND_Component_J03_m(component));
    xrchandle<ND_Component_J03_mi> cc = cw->modifiable();
    EXPECT_TRUE(cw->getMatrix().isNull());
    EXPECT_TRUE(cw->getReferenceControl().isNull());
    ASSERT_FALSE(cc->Matrix.isNull());
    EXPECT_TRUE(cc->Matrix->modifiable().isNull());
    EXPECT_TRUE(cw->getMatrix().isNull());
    EXPECT_EQ(xml(xobjectof(cw.get())), xml(xobjectof(component.get())));

    xrchandle<ND_ModelProperties_J03> props(new ND_ModelProperties_J03_i(8, nullptr));
    xrchandle<ND_ModelProperties_J03_m> pw(new ND_ModelProperties_J03_m(props));
    pw->modifiable();
    EXPECT_TRUE(pw->getReferenceControl().isNull());
    EXPECT_EQ(xml(xobjectof(pw.get())), xml(xobjectof(props.get())));
}

TEST(NdWrappersJ03, AWrapperOfNothingAnswersUnsetAndMakesNoCopy)
{
    xrchandle<ND_Component_J03_m> w(new ND_Component_J03_m(nullptr));
    EXPECT_TRUE(w->current().isNull());
    EXPECT_TRUE(w->modifiable().isNull());
    EXPECT_TRUE(w->modified.isNull());
    EXPECT_EQ(w->getId(), XINT_NULL);
    EXPECT_EQ(w->getChanged(), XBOOL_NULL);
    EXPECT_TRUE(w->getName().IsNull());
    EXPECT_TRUE(w->getMatrix().isNull());
    xrchandle<ND_Value_J03_m> v(new ND_Value_J03_m(nullptr));
    v->setDoubleEpsilon(1.0);
    EXPECT_EQ(v->getDoubleEpsilon(), XREAL_NULL);
    EXPECT_TRUE(v->modified.isNull());
}

TEST(NdWrappersJ03, ACompositeCopyAnswersTheSubWrappersCurrentNeverTheSubWrapper)
{
    xrchandle<ND_ReferenceControl_J03> rc = referenceControl();
    xrchandle<ND_ModelProperties_J03> props(new ND_ModelProperties_J03_i(8, rc));
    xrchandle<ND_ModelProperties_J03_m> w(new ND_ModelProperties_J03_m(props));
    xrchandle<ND_ModelProperties_J03_mi> copy = w->modifiable();
    EXPECT_EQ(copy->getReferenceControl().get(), rc.get());
    xrchandle<ND_ReferenceControl_J03_mi> sub = copy->ReferenceControl->modifiable();
    EXPECT_EQ(copy->getReferenceControl().get(), static_cast<ND_ReferenceControl_J03 *>(sub.get()));
    EXPECT_NE(static_cast<void *>(copy->getReferenceControl().get()),
              static_cast<void *>(static_cast<ND_ReferenceControl_J03 *>(copy->ReferenceControl.get())));
}

} // namespace
