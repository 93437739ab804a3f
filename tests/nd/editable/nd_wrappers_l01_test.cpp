/*
** The editable wrappers whose copies hold collections, the model and
** dependency wrappers of both versions, the designations and the bounding
** box: the wrapper pattern over each, then the particular answers of the
** families (flags from the copied type, copies over nothing, the table's
** top-instance setter).
*/
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <type_traits>

#include "nd/gen/editable/editable_l01.h"
#include "tests/nd/editable/ndwrappertest.h"

namespace {

using namespace ndwrappertest;

// Apart from the name, kind and component id the arguments are fixed, and dependencyL01 below
// passes the same ones. Dependencies of both versions built with equal arguments can therefore be
// compared flag by flag.
xrchandle<ND_Dependency_J03> dependencyJ03(const char *name, int32_t kind, int32_t id)
{
    return new ND_Dependency_J03_i(descriptor(name, "std"), "bolt.prt", "std.lib", kind, "placed", 0, 1, component(id),
                                   indirect(), paramSet({3.0}));
}

xrchandle<ND_Dependency_L01> dependencyL01(const char *name, int32_t kind, int32_t id)
{
    // The instruction has a remove part, so the L01 dependency carries a non-null object there.
    // The tests below use it to see that a copy shares the instruction.
    xrchandle<ND_CompInstruction_L01_i> instruction(new ND_CompInstruction_L01_i());
    instruction->setRemove(ND_CompInstrRemove_L01_i::factory(0));
    return new ND_Dependency_L01_i(descriptor(name, "std"), "bolt.prt", "std.lib", kind, "placed", 0, 1, component(id),
                                   indirect(), paramSet({3.0}), instruction.get());
}

xrchandle<ND_Instance_J03> instance(const char *name)
{
    // One item, cell value, cell comment and child go in, so none of these collections is empty
    // when a wrapper copies the instance.
    xrchandle<ND_Instance_J03_i> top(new ND_Instance_J03_i(name, 0, 1, 2, "top.prt"));
    top->addItem(new ND_Item_J03_i(2, "depth", "Depth", 1));
    top->addCellValue("depth", value(4.5).get());
    top->addCellComment("depth", "metric");
    xrchandle<ND_Instance_J03_i> child(new ND_Instance_J03_i("child", 1, 0, 0, "child.prt"));
    child->addCellValue("depth", value(6.0).get());
    top->addChild(child.get());
    // The result is a handle to the interface type, made from the raw pointer. It takes its
    // reference before the local handle top gives up its own, so the instance survives the return.
    return top.get();
}

xrchandle<ND_FamilyTable_J03> familyTable()
{
    xrchandle<ND_FamilyTable_J03_i> table(ND_FamilyTable_J03_i::factory(0));
    table->setTopParent(instance("top"));
    return table.get();
}

xrchandle<ND_ModelProperties_J03> properties() { return new ND_ModelProperties_J03_i(64, referenceControl()); }

xrchandle<ND_ModelDependencies_J03> dependenciesJ03()
{
    // The two entries differ in name, kind and component id. Going by the flag checks below, 0x20
    // is a generic dependency and 0x8000 a suppressed one. The L01 removal further down names the
    // second entry by all three values: "nut", 0x8000 and 12.
    xrchandle<ND_DependencySet_J03> set(ND_DependencySet_J03::create());
    set->append(dependencyJ03("bolt", 0x20, 11));
    set->append(dependencyJ03("nut", 0x8000, 12));
    return new ND_ModelDependencies_J03_i(set);
}

xrchandle<ND_ModelDependencies_L01> dependenciesL01()
{
    // Same contents as the J03 set, with L01 dependencies in an L01 list.
    xrchandle<ND_DependencySet_L01> set(ND_DependencySet_L01::create());
    set->append(dependencyL01("bolt", 0x20, 11));
    set->append(dependencyL01("nut", 0x8000, 12));
    return new ND_ModelDependencies_L01_i(set);
}

xrchandle<ND_DsgntItem_K01> designatedItem(const char *name)
{
    // Nearly every attribute gets a number of its own, so a copy that mixed up two of them would
    // read differently from the object.
    xrchandle<ND_DsgntItem_K01_i> item(ND_DsgntItem_K01_i::factory(0));
    item->setId(1);
    item->setType(2);
    item->setSubType(3);
    item->setName(xstring(name));
    item->setintName(xstring("mass"));
    item->setOwnerId(4);
    item->setOwnerType(5);
    item->setModelLikeAttr(6);
    item->setFeatureStatus(7);
    item->setFeatureInStockAttr(1);
    // Two symbols, so that an edit can remove one and still leave a collection that differs from
    // the original.
    item->setSymbols(paramSet({1.0, 2.0}));
    return item.get();
}

xrchandle<ND_DesignateData_K01> designations()
{
    // Two items are needed because the edit in the pair table reaches for the one at index 1.
    xrchandle<ND_DsgntItemArray> items(ND_DsgntItemArray::create());
    items->append(designatedItem("MASS"));
    items->append(designatedItem("VOLUME"));
    xrchandle<ND_DesignateData_K01_i> data(ND_DesignateData_K01_i::factory(0));
    data->setDesignatedItems(items);
    return data.get();
}

xrchandle<ND_BoundingBoxMatrix> box()
{
    // None of the six values is 0, so setting an element to 0.0 in the pair table is a real
    // change.
    const double b[6] = {-1.5, -2.5, -3.5, 4.25, 5.25, 6.25};
    return new ND_BoundingBoxMatrix_i(b);
}

const Pair &pairAt(size_t i)
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. The rows hold functions, and the objects themselves are made when a test calls them.
    static const std::vector<Pair> pairs = {
        pair<ND_ParamSet_J03, ND_ParamSet_J03_m>(
            "ParamSet_J03",
            [] {
                // Two parameters go in; the edit in this row removes the first and leaves one,
                // which tells the copy from the object.
                return paramSet({1.0, 2.0});
            },
            [](ND_ParamSet_J03_m *w) { w->modifiable()->Parameters->remove(0, 1); }, {"Parameters"}),
        pair<ND_Dependency_J03, ND_Dependency_J03_m>(
            "Dependency_J03", [] { return dependencyJ03("bolt", 0x8020, 11); },
            [](ND_Dependency_J03_m *w) { w->modifiable()->retarget("nut", "std"); }),
        pair<ND_ModelDependencies_J03, ND_ModelDependencies_J03_m>(
            "ModelDependencies_J03", [] { return dependenciesJ03(); },
            [](ND_ModelDependencies_J03_m *w) {
                // The edit goes three levels deep: the list's copy, then the copy of its second
                // dependency, then that dependency's component copy. Each level needs its own
                // modifiable() call, since what it wraps must stay as it was.
                w->modifiable()->Dependencies->get(1)->modifiable()->Component->modifiable()->Name = "bracket";
            },
            {"Dependencies"}),
        pair<ND_Instance_J03, ND_Instance_J03_m>(
            "Instance_J03", [] { return instance("top"); },
            [](ND_Instance_J03_m *w) { w->modifiable()->Children->get(0)->modifiable()->VerifyStatus = 7; },
            {"CellValues", "Items", "Children"}),
        pair<ND_FamilyTable_J03, ND_FamilyTable_J03_m>(
            "FamilyTable_J03", [] { return familyTable(); },
            [](ND_FamilyTable_J03_m *w) { w->setTopParent(instance("other")); }),
        pair<ND_Model_J03, ND_Model_J03_m>(
            "Model_J03",
            [] {
                // The new object is put in a handle of the interface type explicitly, which also
                // fixes the lambda's return type. The edit in this row clears the parameters
                // through the model copy and then the parameter set's copy.
                return xrchandle<ND_Model_J03>(new ND_Model_J03_i(descriptor("asm", "std", "asm"), properties(),
                                                                  dependenciesJ03(), paramSet({1.0}), familyTable(),
                                                                  1));
            },
            [](ND_Model_J03_m *w) { w->modifiable()->Parameters->modifiable()->Parameters->clear(); }),
        pair<ND_Model_L01, ND_Model_L01_m>(
            "Model_L01",
            [] {
                // Compared with the J03 model this one also has designations and a bounding box.
                // Its edit calls addDependency on the dependency wrapper held in the model's copy,
                // without asking that wrapper for its copy first.
                return xrchandle<ND_Model_L01>(new ND_Model_L01_i(descriptor("asm", "std", "asm"), properties(),
                                                                  dependenciesL01(), paramSet({1.0}), familyTable(),
                                                                  designations(), 0, box()));
            },
            [](ND_Model_L01_m *w) { w->modifiable()->Dependencies->addDependency(dependencyL01("pin", 0x20, 13)); }),
        pair<ND_ModelDependencies_L01, ND_ModelDependencies_L01_m>(
            "ModelDependencies_L01", [] { return dependenciesL01(); },
            [](ND_ModelDependencies_L01_m *w) { w->removeDependency(descriptor("nut", "std"), 0x8000, 12); },
            {"Dependencies"}),
        pair<ND_Dependency_L01, ND_Dependency_L01_m>(
            "Dependency_L01", [] { return dependencyL01("bolt", 0x8020, 11); },
            [](ND_Dependency_L01_m *w) { w->retarget("nut", xstring()); }),
        pair<ND_DesignateData_K01, ND_DesignateData_K01_m>(
            "DesignateData_K01", [] { return designations(); },
            [](ND_DesignateData_K01_m *w) {
                // The longest path in the table: the designation copy, its second item, that
                // item's symbols and finally their parameters. One of the two symbols is removed,
                // and the wrapped designation must still show both.
                w->modifiable()->DesignatedItems->get(1)->modifiable()->Symbols->modifiable()->Parameters->remove(0, 1);
            },
            {"DesignatedItems"}),
        pair<ND_DsgntItem_K01, ND_DsgntItem_K01_m>(
            "DsgntItem_K01", [] { return designatedItem("MASS"); },
            [](ND_DsgntItem_K01_m *w) { w->modifiable()->FeatureStatus = 0; }),
        pair<ND_BoundingBoxMatrix, ND_BoundingBoxMatrix_m>(
            "BoundingBoxMatrix", [] { return box(); },
            [](ND_BoundingBoxMatrix_m *w) { w->modifiable()->setB_11(0.0); }),
    };
    // The checked access throws for an index past the table, so a range longer than the table
    // fails the test instead of reading beyond the end.
    return pairs.at(i);
}

// The parameter is an index rather than the pair itself, so instantiating the suite needs no copy
// of the functions in the table.
class NdWrappersWithCollections : public ::testing::TestWithParam<size_t> {};

TEST_P(NdWrappersWithCollections, AnUneditedWrapperIsTheObject) { anUneditedWrapperIsTheObject(pairAt(GetParam())); }

TEST_P(NdWrappersWithCollections, TheCopyIsMadeOnceAndReadsLikeTheObject)
{
    theCopyIsMadeOnceAndReadsLikeTheObject(pairAt(GetParam()));
}

TEST_P(NdWrappersWithCollections, AnEditNeverReachesTheWrappedObject)
{
    anEditNeverReachesTheWrappedObject(pairAt(GetParam()));
}

// The end of the range is exclusive, so 0 to 11 cover the twelve pairs. A new pair needs a larger
// end here, or no test will run it.
INSTANTIATE_TEST_SUITE_P(J03L01, NdWrappersWithCollections, ::testing::Range<size_t>(0, 12),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             // The pair's name becomes part of the test name, so it has to be
                             // unique in the table and consist of letters, digits and underscores.
                             return std::string(pairAt(info.param).name);
                         });

/* The copies' constructors take the attribute order, whatever the member order. */
template <class T> using H = xrchandle<T>;
// The unsigned char comes second here, right after the descriptor, whereas ND_Model_L01_i is given
// its number after the designations. Code that builds a copy by hand must not reuse the object's
// argument order.
static_assert(std::is_constructible_v<ND_Model_L01_mi, H<ND_ModelDescriptor_J03_m>, unsigned char,
                                      H<ND_ModelProperties_J03_m>, H<ND_ModelDependencies_L01_m>, H<ND_ParamSet_J03_m>,
                                      H<ND_FamilyTable_J03_m>, H<ND_DesignateData_K01_m>, H<ND_BoundingBoxMatrix_m>>);
// Two int32_t values stand between the third string and the component, just as the 0 and 1 do in
// dependencyL01.
static_assert(std::is_constructible_v<ND_Dependency_L01_mi, H<ND_ModelDescriptor_J03_m>, xstring, xstring, int32_t,
                                      xstring, int32_t, int32_t, H<ND_Component_J03_m>, H<xintsequence>,
                                      H<ND_ParamSet_J03_m>, H<ND_CompInstruction_L01>>);
// The same list with an unsigned char between those two integers must not compile, which rules out
// a constructor with an additional flag argument.
static_assert(!std::is_constructible_v<ND_Dependency_L01_mi, H<ND_ModelDescriptor_J03_m>, xstring, xstring, int32_t,
                                       xstring, int32_t, unsigned char, int32_t, H<ND_Component_J03_m>, H<xintsequence>,
                                       H<ND_ParamSet_J03_m>, H<ND_CompInstruction_L01>>);

/* The particulars, one row each: what the family answers where the pattern
** alone does not say. */
struct Particular {
    const char *name;
    std::function<void()> check;
};

// The checks are stored as functions and run when their test does, so building this table creates
// no model objects.
const Particular particulars[] = {
    {"a dependency copy answers the flags from its type",
     [] {
         // The values -3 and 0 equal neither 0x8000 nor 0x20, so both the suppressed and the
         // generic flag must be 0 for them. 0x8000 sets the first and 0x20 the second.
         for (int32_t kind : {0x8000, 0x20, -3, 0}) {
             SCOPED_TRACE(kind);
             xrchandle<ND_Dependency_J03> j03 = dependencyJ03("bolt", kind, 1);
             xrchandle<ND_Dependency_L01> l01 = dependencyL01("bolt", kind, 1);
             // The temporary wrapper is gone at the end of this statement. The copy lives on
             // through its own handle, so the flags below are answered without the wrapper.
             xrchandle<ND_Dependency_J03_mi> j(
                 xrchandle<ND_Dependency_J03_m>(new ND_Dependency_J03_m(j03))->modifiable());
             xrchandle<ND_Dependency_L01_mi> l(
                 xrchandle<ND_Dependency_L01_m>(new ND_Dependency_L01_m(l01))->modifiable());
             // Both copies are viewed as J03 dependencies, so one loop body checks the two
             // versions against the same answers.
             for (ND_Dependency_J03 *copy :
                  {static_cast<ND_Dependency_J03 *>(j.get()), static_cast<ND_Dependency_J03 *>(l.get())}) {
                 EXPECT_EQ(copy->getIsSuppressed(), kind == 0x8000);
                 EXPECT_EQ(copy->getIsGeneric(), kind == 0x20);
                 EXPECT_EQ(copy->getIsInstDummyDependency(), 0);
                 // These three flags are compared with the answers of the J03 object of the same
                 // kind, for the L01 copy too, instead of with fixed values.
                 EXPECT_EQ(copy->getIsMemberDependency(), j03->getIsMemberDependency());
                 EXPECT_EQ(copy->getIsBOMMemberDependency(), j03->getIsBOMMemberDependency());
                 EXPECT_EQ(copy->getIsRequiredDependency(), j03->getIsRequiredDependency());
             }
         }
     }},
    {"a dependency copy answers its parameters' own copy",
     [] {
         xrchandle<ND_Dependency_L01> object = dependencyL01("bolt", 0x20, 1);
         xrchandle<ND_Dependency_L01_m> w(new ND_Dependency_L01_m(object));
         xrchandle<ND_Dependency_L01_mi> copy = w->modifiable();
         // The dependency has been copied by now, but its parameter wrapper has not. The getter
         // therefore still reaches the object's own parameter set.
         EXPECT_EQ(w->getParameters().get(), object->getParameters().get());
         xrchandle<ND_ParamSet_J03_mi> parameters = copy->Parameters->modifiable();
         parameters->Parameters->clear();
         // Once the parameter wrapper has a copy of its own, the same getter answers that copy,
         // and it does so through the outer wrapper as well.
         EXPECT_EQ(w->getParameters().get(), static_cast<ND_ParamSet_J03 *>(parameters.get()));
         EXPECT_EQ(w->getParameters()->getParameters()->length(), 0);
         // The one parameter given by dependencyL01 is still there; clearing affected the copied
         // collection alone.
         EXPECT_EQ(object->getParameters()->getParameters()->length(), 1);
         // The instruction is not wrapped: after copying, wrapper and object still answer the same
         // instruction object.
         EXPECT_EQ(w->getCompInstruction().get(), object->getCompInstruction().get());
     }},
    {"sets over nothing give a copy without collection",
     [] {
         // These three wrappers differ from the ones in the next row: with nothing to wrap,
         // modifiable() still gives a copy, but one whose collection is null and not empty. Code
         // that edits through them has to check the collection first.
         xrchandle<ND_ParamSet_J03_m> p(new ND_ParamSet_J03_m(nullptr));
         xrchandle<ND_ModelDependencies_J03_m> j(new ND_ModelDependencies_J03_m(nullptr));
         xrchandle<ND_ModelDependencies_L01_m> l(new ND_ModelDependencies_L01_m(nullptr));
         // These have to stop the test on failure, because the lines after them dereference
         // modified.
         ASSERT_FALSE(p->modifiable().isNull());
         ASSERT_FALSE(j->modifiable().isNull());
         ASSERT_FALSE(l->modifiable().isNull());
         EXPECT_TRUE(p->modified->Parameters.isNull());
         EXPECT_TRUE(j->modified->Dependencies.isNull());
         EXPECT_TRUE(l->modified->Dependencies.isNull());
         EXPECT_TRUE(p->getParameters().isNull());
         EXPECT_TRUE(j->getDependencies().isNull());
         EXPECT_TRUE(l->getDependencies().isNull());
     }},
    {"other wrappers over nothing make no copy",
     [] {
         xrchandle<ND_Model_L01_m> m(new ND_Model_L01_m(nullptr));
         xrchandle<ND_Instance_J03_m> i(new ND_Instance_J03_m(nullptr));
         xrchandle<ND_Dependency_L01_m> d(new ND_Dependency_L01_m(nullptr));
         EXPECT_TRUE(m->modifiable().isNull());
         EXPECT_TRUE(i->modifiable().isNull());
         // With no copy to edit, retarget has no effect and leaves modified null. Afterwards the
         // getters answer null for objects and XINT_NULL for the integer type.
         d->retarget("nut", "std");
         EXPECT_TRUE(d->modified.isNull());
         EXPECT_TRUE(d->getToModelDescriptor().isNull());
         EXPECT_EQ(d->getDepType(), XINT_NULL);
     }},
    {"the top-instance setter over nothing does nothing",
     [] {
         xrchandle<ND_FamilyTable_J03_m> w(new ND_FamilyTable_J03_m(nullptr));
         // The setter asks for no copy here: modified is still null afterwards, and the instance
         // passed in is not kept as the top parent.
         w->setTopParent(instance("top"));
         EXPECT_TRUE(w->modified.isNull());
         EXPECT_TRUE(w->getTopParent().isNull());
     }},
    {"the top-instance setter puts a new instance wrapper in place",
     [] {
         xrchandle<ND_FamilyTable_J03> object = familyTable();
         // Fetched before the setter runs, so that the last line can show the object still has its
         // first top instance.
         xrchandle<ND_Instance_J03> old = object->getTopParent();
         xrchandle<ND_Instance_J03> other = instance("other");
         xrchandle<ND_FamilyTable_J03_m> w(new ND_FamilyTable_J03_m(object));
         w->setTopParent(other);
         ASSERT_FALSE(w->modified.isNull());
         // The new instance sits in a wrapper that has no copy yet, so the getter answers the very
         // instance that was passed in, while TopParent itself is the wrapper around it.
         EXPECT_EQ(w->getTopParent().get(), other.get());
         EXPECT_EQ(w->modified->TopParent->wrapped.get(), other.get());
         EXPECT_EQ(object->getTopParent().get(), old.get());
     }},
    {"an instance copy shares its comments and wraps its children",
     [] {
         xrchandle<ND_Instance_J03> object = instance("top");
         xrchandle<ND_Instance_J03_m> w(new ND_Instance_J03_m(object));
         xrchandle<ND_Instance_J03_mi> copy = w->modifiable();
         // Equal pointers: the comment collection is shared between copy and object, unlike the
         // children, which get wrappers of their own.
         EXPECT_EQ(copy->getCellComments().get(), object->getCellComments().get());
         xrchandle<ND_Instance_J03_m> child = copy->Children->get(0);
         EXPECT_EQ(child->wrapped.get(), object->getChildren()->get(0).get());
         // The copied child list hands out the wrappers themselves, seen as plain instances. Edits
         // made later through a child wrapper are thus visible to whoever reads the list.
         EXPECT_EQ(copy->getChildren()->get(0).get(), static_cast<ND_Instance_J03 *>(child.get()));
     }},
};

class NdWrapperParticulars : public ::testing::TestWithParam<size_t> {};

TEST_P(NdWrapperParticulars, Hold) { particulars[GetParam()].check(); }

// The end follows the table's size, so a new row is picked up without a change here, unlike the
// fixed range for the pairs above.
INSTANTIATE_TEST_SUITE_P(J03L01, NdWrapperParticulars, ::testing::Range<size_t>(0, std::size(particulars)));

} // namespace
