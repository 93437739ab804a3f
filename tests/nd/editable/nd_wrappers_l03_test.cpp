/*
** The L03 family's wrappers: the pattern over the nine pairs, then what the
** family answers where the pattern alone does not say (the J03 parameters of
** a dependency, copies over nothing, the model's sub-wrappers, and the value
** setters of both families as one table).
*/
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <type_traits>

#include "tests/nd/editable/ndl03test.h"
#include "tests/support/vyrtestthrow.h"

namespace {

using ndwrappertest::anEditNeverReachesTheWrappedObject;
using ndwrappertest::anUneditedWrapperIsTheObject;
using ndwrappertest::Pair;
using ndwrappertest::pair;
using ndwrappertest::theCopyIsMadeOnceAndReadsLikeTheObject;
using ndwrappertest::xml;
using namespace ndl03test;

const Pair &pairAt(size_t i)
{
    // The rows are built on the first call and live until the program ends. They store functions,
    // so the objects are made inside the tests.
    static const std::vector<Pair> pairs = {
        pair<ND_Model_L03, ND_Model_L03_m>(
            "Model_L03",
            [] {
                // One object attribute is passed as null, so the pattern also runs over a model
                // with a gap. The edit removes the single parameter by name, directly on the model
                // wrapper.
                return xrchandle<ND_Model_L03>(new ND_Model_L03_i(
                    descriptor("asm", "std", "asm"), new ND_ModelProperties_J03_i(64, referenceControl()),
                    modelDependencies({placed("bolt", 11, 10.5)}), paramSet({{"QVL_LENGTH_TO_SI", 0.001}}),
                    familyTable(), new ND_UobjId_L03_i(1765700000, 42, -1), nullptr, 1, box()));
            },
            [](ND_Model_L03_m *w) { w->removeParameter("QVL_LENGTH_TO_SI"); }),
        pair<ND_ModelDependencies_L03, ND_ModelDependencies_L03_m>(
            "ModelDependencies_L03",
            [] {
                // Two dependencies, so that removing "nut" leaves a list with "bolt" in it to
                // compare with the untouched object.
                return modelDependencies({placed("bolt", 11, 1.0), placed("nut", 12, 2.0)});
            },
            [](ND_ModelDependencies_L03_m *w) { w->removeDependency(descriptor("nut", "std"), kPlaced, 0); },
            {"Dependencies"}),
        pair<ND_Dependency_L03, ND_Dependency_L03_m>(
            "Dependency_L03", [] { return placed("bolt", 11, 1.0); },
            [](ND_Dependency_L03_m *w) { w->retarget("nut", "std"); }),
        pair<ND_ParamSet_K01, ND_ParamSet_K01_m>(
            "ParamSet_K01",
            [] {
                // Removing "B" leaves "A", so the copy's collection is shorter than the object's
                // but not empty.
                return paramSet({{"A", 1.0}, {"B", 2.0}});
            },
            [](ND_ParamSet_K01_m *w) { w->removeParameter("B"); }, {"Parameters"}),
        pair<ND_Parameter_K01, ND_Parameter_K01_m>(
            "Parameter_K01", [] { return parameter("A", 1.0); },
            [](ND_Parameter_K01_m *w) { w->assignValue(value(9.0)); }),
        pair<ND_ParameterDef_K01, ND_ParameterDef_K01_m>(
            "ParameterDef_K01", [] { return definition("A"); },
            [](ND_ParameterDef_K01_m *w) { w->modifiable()->setVyrEName("B"); }),
        pair<ND_Value_K01, ND_Value_K01_m>(
            "Value_K01", [] { return value(4.0); }, [](ND_Value_K01_m *w) { w->modifiable()->setDoubleEpsilon(0.5); }),
        pair<ND_FamilyTable_L03, ND_FamilyTable_L03_m>(
            "FamilyTable_L03", [] { return familyTable(); },
            [](ND_FamilyTable_L03_m *w) { w->modifiable()->TopParent->modifiable()->Name = "other"; }),
        pair<ND_Instance_L03, ND_Instance_L03_m>(
            "Instance_L03", [] { return instance("top"); },
            [](ND_Instance_L03_m *w) { w->modifiable()->Children->get(0)->modifiable()->VerifyStatus = 7; },
            {"CellValues", "Items", "Children"}),
    };
    // An index beyond the nine rows throws here and fails the test.
    return pairs.at(i);
}

class NdWrappersL03 : public ::testing::TestWithParam<size_t> {};

TEST_P(NdWrappersL03, AnUneditedWrapperIsTheObject) { anUneditedWrapperIsTheObject(pairAt(GetParam())); }

TEST_P(NdWrappersL03, TheCopyIsMadeOnceAndReadsLikeTheObject)
{
    theCopyIsMadeOnceAndReadsLikeTheObject(pairAt(GetParam()));
}

TEST_P(NdWrappersL03, AnEditNeverReachesTheWrappedObject) { anEditNeverReachesTheWrappedObject(pairAt(GetParam())); }

// The range ends before 9, matching the nine rows of the table. A tenth row would not be run until
// the end is raised.
INSTANTIATE_TEST_SUITE_P(L03, NdWrappersL03, ::testing::Range<size_t>(0, 9),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             // Test names may hold letters, digits and underscores and must differ
                             // from one another, which binds the names in the table.
                             return std::string(pairAt(info.param).name);
                         });

/* The copies' constructors: the model's in attribute order, the dependency's
** in the member-wise order of the implementation (its K01 parameters before
** the instruction, no J03 parameters). */
template <class T> using H = xrchandle<T>;
// The unsigned char comes directly after the descriptor, while ND_Model_L03_i above takes its
// number next to last, before the box. The key is a plain ND_UobjId_L03 handle and not a wrapper,
// since the copy shares it.
static_assert(
    std::is_constructible_v<ND_Model_L03_mi, H<ND_ModelDescriptor_J03_m>, unsigned char, H<ND_ModelProperties_J03_m>,
                            H<ND_ModelDependencies_L03_m>, H<ND_ParamSet_K01_m>, H<ND_FamilyTable_L03_m>,
                            H<ND_UobjId_L03>, H<ND_DesignateData_K01_m>, H<ND_BoundingBoxMatrix_m>>);
// The component and the K01 parameters are taken as wrappers, but the instruction as a plain
// handle, because a copy shares the instruction with its object.
static_assert(std::is_constructible_v<ND_Dependency_L03_mi, H<ND_ModelDescriptor_J03_m>, xstring, xstring, int32_t,
                                      xstring, int32_t, int32_t, H<ND_Component_J03_m>, H<xintsequence>,
                                      H<ND_ParamSet_K01_m>, H<ND_CompInstruction_L01>>);
// With a J03 parameter set added before the K01 one, the call must not compile: an L03 copy has no
// place for J03 parameters.
static_assert(!std::is_constructible_v<ND_Dependency_L03_mi, H<ND_ModelDescriptor_J03_m>, xstring, xstring, int32_t,
                                       xstring, int32_t, int32_t, H<ND_Component_J03_m>, H<xintsequence>,
                                       H<ND_ParamSet_J03_m>, H<ND_ParamSet_K01_m>, H<ND_CompInstruction_L01>>);

struct Particular {
    const char *name;
    std::function<void()> check;
};

/* An L03 dependency that also holds J03 parameters, as a reader may give it. */
xrchandle<ND_Dependency_L03> withJ03Parameters()
{
    // placed() leaves the J03 parameters to be added here, through the implementation class, whose
    // setter the interface handle is cast down to reach. That works as long as placed() gives an
    // ND_Dependency_L03_i.
    xrchandle<ND_Dependency_L03> d = placed("bolt", 11, 1.0);
    // The qualified name matters: the paramSet used elsewhere here takes names with values, while
    // this one builds the J03 set from bare numbers.
    dynamic_cast<ND_Dependency_L03_i *>(d.get())->setParameters(ndwrappertest::paramSet({1.0}));
    return d;
}

const Particular particulars[] = {
    {"a dependency wrapper and its copy answer no J03 parameters",
     [] {
         xrchandle<ND_Dependency_L03> object = withJ03Parameters();
         // Without J03 parameters in the object the null answers below would prove nothing, so the
         // test stops here if they are absent.
         ASSERT_FALSE(object->getParameters().isNull());
         xrchandle<ND_Dependency_L03_m> w(new ND_Dependency_L03_m(object));
         // The wrapper withholds the J03 parameters even while it is unedited, although for the
         // K01 parameters it answers the object's own set.
         EXPECT_TRUE(w->getParameters().isNull());
         EXPECT_EQ(w->getParameters_K01().get(), object->getParameters_K01().get());
         xrchandle<ND_Dependency_L03_mi> copy = w->modifiable();
         EXPECT_TRUE(copy->getParameters().isNull());
         // Asked again after copying, because the wrapper's answer may now come from the copy and
         // no longer from the object.
         EXPECT_TRUE(w->getParameters().isNull());
         EXPECT_EQ(w->getCompInstruction().get(), object->getCompInstruction().get());
         // The K01 parameters are wrapped and can be edited separately; the instruction one line
         // up is the object's own.
         EXPECT_EQ(copy->Parameters_K01->wrapped.get(), object->getParameters_K01().get());
     }},
    {"a dependency wrapper casts as every dependency version and as nothing else",
     [] {
         xrchandle<ND_Dependency_L03_m> w(new ND_Dependency_L03_m(placed("bolt", 11, 1.0)));
         // The cast starts from the object part and asks by type at run time, so the wrapper
         // itself must know the older dependency versions. A type outside the family gives null.
         xobject *o = xobjectof(static_cast<ND_Dependency_L03 *>(w.get()));
         EXPECT_NE(o->xcast(ND_Dependency_J03::rtti()), nullptr);
         EXPECT_NE(o->xcast(ND_Dependency_L01::rtti()), nullptr);
         EXPECT_EQ(o->xcast(ND_Model_L03::rtti()), nullptr);
     }},
    {"a dependency copy answers the flags from its type",
     [] {
         // The expected flags come from the wrapped object, not from fixed values, so this row
         // checks that copy and object agree for each kind, including the negative one.
         for (int32_t kind : {0x8000, kPlaced, kMember, -3}) {
             SCOPED_TRACE(kind);
             xrchandle<ND_Dependency_L03> object =
                 dependency(descriptor("bolt", "std"), kind, component(1, matrix(0, 0, 0)));
             // The wrapper is a temporary and is destroyed after this statement; the copy must
             // answer the flags without it.
             xrchandle<ND_Dependency_L03_mi> copy =
                 xrchandle<ND_Dependency_L03_m>(new ND_Dependency_L03_m(object))->modifiable();
             EXPECT_EQ(copy->getIsSuppressed(), object->getIsSuppressed());
             EXPECT_EQ(copy->getIsGeneric(), object->getIsGeneric());
             EXPECT_EQ(copy->getIsMemberDependency(), object->getIsMemberDependency());
             EXPECT_EQ(copy->getIsBOMMemberDependency(), object->getIsBOMMemberDependency());
         }
     }},
    {"a dependency wrapper over nothing makes no copy and changes nothing",
     [] {
         xrchandle<ND_Dependency_L03_m> d(new ND_Dependency_L03_m(nullptr));
         EXPECT_TRUE(d->modifiable().isNull());
         d->retarget("nut", "std");
         // With nothing wrapped there is no parameter to remove, so the answer is false, and
         // asking must not create a copy.
         EXPECT_FALSE(d->removeParameter("D"));
         EXPECT_TRUE(d->modified.isNull());
         EXPECT_TRUE(d->getToModelDescriptor().isNull());
     }},
    {"lists and sets over nothing give a copy without collection",
     [] {
         // These two differ from the other wrappers: over nothing they still make a copy, but its
         // collection is null. An editor has to test the collection and not just the copy.
         xrchandle<ND_ParamSet_K01_m> p(new ND_ParamSet_K01_m(nullptr));
         xrchandle<ND_ModelDependencies_L03_m> l(new ND_ModelDependencies_L03_m(nullptr));
         ASSERT_FALSE(p->modifiable().isNull());
         ASSERT_FALSE(l->modifiable().isNull());
         EXPECT_TRUE(p->modified->Parameters.isNull());
         EXPECT_TRUE(l->modified->Dependencies.isNull());
         EXPECT_TRUE(p->getParameters().isNull());
         EXPECT_TRUE(l->getDependencies().isNull());
     }},
    {"other wrappers over nothing make no copy",
     [] {
         EXPECT_TRUE(xrchandle<ND_Model_L03_m>(new ND_Model_L03_m(nullptr))->modifiable().isNull());
         EXPECT_TRUE(xrchandle<ND_Parameter_K01_m>(new ND_Parameter_K01_m(nullptr))->modifiable().isNull());
         EXPECT_TRUE(xrchandle<ND_Value_K01_m>(new ND_Value_K01_m(nullptr))->modifiable().isNull());
         EXPECT_TRUE(xrchandle<ND_FamilyTable_L03_m>(new ND_FamilyTable_L03_m(nullptr))->modifiable().isNull());
         EXPECT_TRUE(xrchandle<ND_Instance_L03_m>(new ND_Instance_L03_m(nullptr))->modifiable().isNull());
         // A named handle is needed here because modified is looked at after the call. A removal
         // that finds no model answers false and leaves the wrapper without a copy.
         xrchandle<ND_Model_L03_m> m(new ND_Model_L03_m(nullptr));
         EXPECT_FALSE(m->removeParameter("QVL_LENGTH_TO_SI"));
         EXPECT_TRUE(m->modified.isNull());
     }},
    {"the model's copy wraps every object attribute and shares the key",
     [] {
         // This model has no properties and no parameters, as the null answers below show, so the
         // row covers wrappers over missing attributes too.
         xrchandle<ND_Model_L03> object = model(nullptr, nullptr);
         xrchandle<ND_Model_L03_m> w(new ND_Model_L03_m(object));
         xrchandle<ND_Model_L03_mi> copy = w->modifiable();
         // All five wrappers must exist in the copy, whether or not the object has the attribute.
         // Code that edits a copy can therefore go through copy->Properties without testing it for
         // null first.
         for (bool held : {!copy->Properties.isNull(), !copy->Dependencies.isNull(), !copy->Parameters.isNull(),
                           !copy->FamTable.isNull(), !copy->DesignatedItems.isNull()})
             EXPECT_TRUE(held);
         EXPECT_TRUE(copy->Properties->wrapped.isNull());
         // A wrapper over nothing still answers null to a reader, so a missing attribute looks the
         // same in the copy as in the object.
         EXPECT_TRUE(copy->getProperties().isNull());
         EXPECT_TRUE(copy->getParameters().isNull());
         // The key is the same object in both, so there is no separate key to edit in the copy.
         EXPECT_EQ(copy->getVerKey().get(), object->getVerKey().get());
         EXPECT_EQ(copy->BoundingBox->wrapped.get(), object->getBoundingBox().get());
         EXPECT_EQ(copy->Descriptor->wrapped.get(), object->getDescriptor().get());
         EXPECT_EQ(copy->getVerified(), 1);
     }},
};

class NdWrapperParticularsL03 : public ::testing::TestWithParam<size_t> {};

TEST_P(NdWrapperParticularsL03, Hold) { particulars[GetParam()].check(); }

INSTANTIATE_TEST_SUITE_P(L03, NdWrapperParticularsL03, ::testing::Range<size_t>(0, std::size(particulars)));

/* The value setters of both families: the J03 wrapper copies first and keeps
** the wrapped value; the K01 wrapper acts on its current object, the wrapped
** value while there is no copy, the copy once there is one. */
struct SetterCase {
    const char *name;
    // Selects the wrapper family: ND_Value_K01_m if true, ND_Value_J03_m if false.
    bool k01;
    bool copyFirst; // make the copy before setting
    bool setValue;  // else the tolerance
    // Whether the wrapped value itself takes the change. The same flag also says that the wrapper
    // has no copy after the call, since in these cases a set lands either in the wrapped value or
    // in a copy.
    bool wrappedChanges;
};

// Just the two K01 rows without a copy change the wrapped value. The J03 rows need no copyFirst,
// because their setter makes the copy itself.
const SetterCase setterCases[] = {
    {"J03 value", false, false, true, false},         {"J03 tolerance", false, false, false, false},
    {"K01 value", true, false, true, true},           {"K01 tolerance", true, false, false, true},
    {"K01 value on a copy", true, true, true, false}, {"K01 tolerance on a copy", true, true, false, false},
};

class NdValueSetters : public ::testing::TestWithParam<SetterCase> {};

template <class W, class X> void setThrough(const SetterCase &c, xrchandle<X> object)
{
    xrchandle<W> w(new W(object));
    if (c.copyFirst)
        w->modifiable();
    // The handle keeps the old value alive during the set, so a new value cannot get the same
    // address and be mistaken for it in the comparison below.
    xrchandle<ND_SimpleValue_J03> before = object->getValue();
    if (c.setValue)
        w->setValue(real(8.0));
    else
        w->setDoubleEpsilon(0.25);
    if (c.setValue) {
        EXPECT_EQ(w->getValue()->getReal(), 8.0);
        // Setting puts another value object in place, so a change shows as a different pointer.
        // For "K01 value" the pointers differ; for "J03 value" the wrapped object keeps the old
        // one.
        EXPECT_EQ(object->getValue().get() != before.get(), c.wrappedChanges);
    } else {
        EXPECT_EQ(w->getDoubleEpsilon(), 0.25);
        // This tells changed from unchanged as long as the starting tolerance is not 0.25 itself.
        EXPECT_EQ(object->getDoubleEpsilon() == 0.25, c.wrappedChanges);
    }
    // Holds in all six rows: a J03 set leaves a copy behind, a K01 set makes none, and copyFirst
    // made one beforehand.
    EXPECT_EQ(w->modified.isNull(), c.wrappedChanges);
}

TEST_P(NdValueSetters, ActWhereTheFamilySays)
{
    const SetterCase &c = GetParam();
    if (c.k01)
        setThrough<ND_Value_K01_m, ND_Value_K01>(c, value(4.0));
    else
        setThrough<ND_Value_J03_m, ND_Value_J03>(c, xrchandle<ND_Value_J03>(ndwrappertest::value(4.0).get()));
}

INSTANTIATE_TEST_SUITE_P(J03K01, NdValueSetters, ::testing::ValuesIn(setterCases),
                         [](const ::testing::TestParamInfo<SetterCase> &info) {
                             // Row names contain spaces, which are not allowed in test names, so
                             // "K01 value on a copy" becomes K01_value_on_a_copy.
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

} // namespace
