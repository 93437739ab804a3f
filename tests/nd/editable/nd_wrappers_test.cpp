/*
** The editable wrappers whose copies hold no collection, over fully
** populated objects: an unedited wrapper is written and read exactly as the
** object it wraps; the copy is made once, reads like the wrapped object, and
** an edit through the wrapper never reaches the wrapped object.
*/
#include <gtest/gtest.h>

#include <string>

#include "nd/gen/editable/editable_j03.h"
#include "nd/gen/ndall.h"
#include "tests/nd/editable/ndwrappertest.h"

namespace {

using namespace ndwrappertest;

// Rows are looked up by position. The table is a function-local static, built on the first call,
// and at() throws std::out_of_range for an index past the last row.
const Pair &pairAt(size_t i)
{
    // Each row gives a name, a builder for a fresh object and an edit to make through the wrapper.
    // The edit has to change something that reads back, or the test of edits would prove nothing:
    // the Value_J03 row moves the tolerance from 1e-6 to 0.5.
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
                // The edit of this row goes two levels down. The component's copy holds its matrix
                // as a wrapper, so a second modifiable() is needed before E_31 can be set, and the
                // wrapped matrix must keep its old value.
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

class NdWrappers : public ::testing::TestWithParam<size_t> {};

TEST_P(NdWrappers, AnUneditedWrapperIsTheObject) { anUneditedWrapperIsTheObject(pairAt(GetParam())); }

TEST_P(NdWrappers, TheCopyIsMadeOnceAndReadsLikeTheObject)
{
    theCopyIsMadeOnceAndReadsLikeTheObject(pairAt(GetParam()));
}

TEST_P(NdWrappers, AnEditNeverReachesTheWrappedObject) { anEditNeverReachesTheWrappedObject(pairAt(GetParam())); }

// The upper bound is exclusive, so 0 to 8 cover the nine rows of pairAt. A row added there is not
// run until the bound is raised, and a bound beyond the table makes pairAt throw.
INSTANTIATE_TEST_SUITE_P(J03, NdWrappers, ::testing::Range<size_t>(0, 9),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             // The row name becomes part of the test name, so it must be unique
                             // and made of letters, digits and underscores, as GoogleTest
                             // requires.
                             return std::string(pairAt(info.param).name);
                         });

/* The particulars of the family. */

TEST(NdWrappersJ03, ValueSettersCopyFirstAndKeepTheOldValue)
{
    xrchandle<ND_Value_J03_i> object = value(2.5);
    xrchandle<ND_SimpleValue_J03> old = object->getValue();
    xrchandle<ND_Value_J03_m> w(new ND_Value_J03_m(object.get()));
    // No modifiable() comes first: the setter makes the copy itself, which the check of modified
    // below confirms.
    w->setDoubleEpsilon(0.125);
    EXPECT_EQ(object->getDoubleEpsilon(), 1e-6);
    EXPECT_EQ(w->getDoubleEpsilon(), 0.125);
    // The copy shares the simple value with the wrapped object by handle, hence a comparison of
    // pointers and not of numbers.
    EXPECT_EQ(w->getValue().get(), old.get());
    ASSERT_FALSE(w->modified.isNull());
    xrchandle<ND_SimpleValue_J03> other = real(7.0);
    // This swaps the handle in the copy, so the object still answers the old value while the
    // wrapper answers the new one.
    w->setValue(other);
    EXPECT_EQ(object->getValue().get(), old.get());
    EXPECT_EQ(w->getValue().get(), other.get());
}

TEST(NdWrappersJ03, ParameterDefinitionCopyHasANewOwnerAndTheSameValues)
{
    xrchandle<ND_ParameterDef_J03> object = definition();
    xrchandle<ND_ParameterDef_J03_m> w(new ND_ParameterDef_J03_m(object));
    xrchandle<ND_ParameterDef_J03_mi> copy = w->modifiable();
    // The owner is the one part duplicated here: a different object with the same name, 7.
    // Default, restriction and access table are the very objects of the original, so a change made
    // inside one of them would show in both definitions.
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
    // The loop runs over raw pointers, kept alive by the two handles above. The cast gives both
    // list elements the same type, without which the list could not be deduced.
    for (ND_ParameterDef_J03 *o : {object.get(), static_cast<ND_ParameterDef_J03 *>(noOwner.get())}) {
        xrchandle<ND_ParameterDef_J03_m> w(new ND_ParameterDef_J03_m(o));
        xrchandle<ND_ParameterDef_J03_mi> copy = w->modifiable();
        EXPECT_TRUE(copy->getDBName().IsNull());
        EXPECT_TRUE(copy->getDefault().isNull());
        // Compared with the source instead of a fixed answer, since the two objects are built
        // differently and the copy has to follow each of them.
        EXPECT_EQ(copy->getDefinitOwner().isNull(), o->getDefinitOwner().isNull());
        // modifiable() has already run, so this compares the output with a copy in existence,
        // beyond the unedited case.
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
    // The sub-wrapper exists even though there is no matrix. It wraps nothing, so its modifiable()
    // answers null; code that wants to know whether a matrix is there must ask getMatrix(), not
    // test this handle.
    ASSERT_FALSE(cc->Matrix.isNull());
    EXPECT_TRUE(cc->Matrix->modifiable().isNull());
    // Asked a second time because the modifiable() call just above must not have brought an empty
    // matrix into being.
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
    // With nothing to wrap there is nothing to copy: modifiable() answers null and leaves modified
    // null, and getters give the null value of their type, such as XINT_NULL for an integer.
    xrchandle<ND_Component_J03_m> w(new ND_Component_J03_m(nullptr));
    EXPECT_TRUE(w->current().isNull());
    EXPECT_TRUE(w->modifiable().isNull());
    EXPECT_TRUE(w->modified.isNull());
    EXPECT_EQ(w->getId(), XINT_NULL);
    EXPECT_EQ(w->getChanged(), XBOOL_NULL);
    EXPECT_TRUE(w->getName().IsNull());
    EXPECT_TRUE(w->getMatrix().isNull());
    xrchandle<ND_Value_J03_m> v(new ND_Value_J03_m(nullptr));
    // A setter on an empty wrapper has no effect: the tolerance still reads XREAL_NULL afterwards,
    // not 1.0, and no copy appears.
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
    // Until the sub-wrapper is edited, its current object is the wrapped one, so the getter hands
    // out rc itself.
    EXPECT_EQ(copy->getReferenceControl().get(), rc.get());
    xrchandle<ND_ReferenceControl_J03_mi> sub = copy->ReferenceControl->modifiable();
    // Once the sub-wrapper has a copy, the same getter answers that copy without the composite
    // being told.
    EXPECT_EQ(copy->getReferenceControl().get(), static_cast<ND_ReferenceControl_J03 *>(sub.get()));
    // The wrapper is itself an ND_ReferenceControl_J03, so returning it by mistake would compile.
    // Both sides go through that base type before the cast to void, so equal addresses would mean
    // the same object.
    EXPECT_NE(static_cast<void *>(copy->getReferenceControl().get()),
              static_cast<void *>(static_cast<ND_ReferenceControl_J03 *>(copy->ReferenceControl.get())));
}

} // namespace
