/*
** The model family from J03 to L03 and figures: casts along the two model
** derivations, default-instance factories, and the recursive modules built
** from a cold cache.
*/
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "nd/gen/nd_figure_l01.h"
#include "nd/gen/ndmodel_k01.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03_d.h"
#include "tests/nd/ndcasttest.h"
#include "tests/nd/ndtest.h"

namespace {

// A true row goes from a model to itself or to something it derives from; a false row goes from a
// base down to its derivation, or between models with no derivation, such as L01 and J03. The L03
// chain is covered over two steps, from L03_D through L03_P to L03.
TEST(NdModelCast, TheTwoDerivationsAnswerTheirBasesOnly)
{
    const ndtest::CastRow rows[] = {
        ND_CAST_ROW(ND_Model_L03_D, ND_Model_L03, true),    ND_CAST_ROW(ND_Model_L03_D, ND_Model_L03_P, true),
        ND_CAST_ROW(ND_Model_L03_D, ND_Model_L03_D, true),  ND_CAST_ROW(ND_Model_L03_P, ND_Model_L03, true),
        ND_CAST_ROW(ND_Model_L03_P, ND_Model_L03_D, false), ND_CAST_ROW(ND_Model_L03, ND_Model_L03_P, false),
        ND_CAST_ROW(ND_Model_K01, ND_Model_J03, true),      ND_CAST_ROW(ND_Model_J03, ND_Model_K01, false),
        ND_CAST_ROW(ND_Model_L01, ND_Model_J03, false),     ND_CAST_ROW(ND_Model_L03, ND_Model_L01, false),
    };
    ndtest::runCastRows(rows, std::size(rows));
}

/* The argument type of a setter, for overriding it by name. */
template <class C, class T> T ndArgOf(void (C::*)(T));

// Shared by all the recording classes below. Setters append to it while a factory runs, so it has
// to be emptied before each object is made.
std::vector<std::string> calls;

// Overrides one setter without spelling out its argument type: ndArgOf deduces it from the member
// pointer, and since it is only named inside decltype it needs no definition. Deduction requires
// that the setter is not overloaded. The name is logged first, then the call is forwarded so the
// object is still initialised as usual.
#define RECORD(Base, Name)                                                                                             \
    void set##Name(decltype(ndArgOf(&Base::set##Name)) v) override                                                     \
    {                                                                                                                  \
        calls.push_back(#Name);                                                                                        \
        Base::set##Name(v);                                                                                            \
    }

/* Implementation classes that record the setters the lattice's factory calls. */
class RecordingK01 : public ND_Model_K01_i {
public:
    // J03_i is a virtual base, so the most derived class must construct it itself; the arguments
    // K01_i passes to it are ignored here.
    RecordingK01(ndfactory_t f, int32_t tag) : ND_Model_J03_i(f, tag), ND_Model_K01_i(f, tag) {}
    RECORD(ND_Model_J03_i, Descriptor)
    RECORD(ND_Model_J03_i, Verified)
    RECORD(ND_Model_J03_i, Properties)
    RECORD(ND_Model_J03_i, Dependencies)
    RECORD(ND_Model_J03_i, Parameters)
    RECORD(ND_Model_J03_i, FamTable)
    RECORD(ND_Model_K01_i, DesignatedItems)
};

class RecordingL03D : public ND_Model_L03_D_i {
public:
    // Both L03_i and L03_P_i are named because, as virtual bases, they are constructed from here
    // and not by L03_D_i.
    RecordingL03D(ndfactory_t f, int32_t tag)
        : ND_Model_L03_i(f, tag), ND_Model_L03_P_i(f, tag), ND_Model_L03_D_i(f, tag)
    {
    }
    RECORD(ND_Model_L03_i, Descriptor)
    RECORD(ND_Model_L03_i, Verified)
    RECORD(ND_Model_L03_i, Properties)
    RECORD(ND_Model_L03_i, Dependencies)
    RECORD(ND_Model_L03_i, Parameters)
    RECORD(ND_Model_L03_i, FamTable)
    RECORD(ND_Model_L03_i, VerKey)
    RECORD(ND_Model_L03_i, DesignatedItems)
    RECORD(ND_Model_L03_i, BoundingBox)
};

class RecordingInstance : public ND_Instance_L03_i {
public:
    RecordingInstance(ndfactory_t f, int32_t tag) : ND_Instance_L03_i(f, tag) {}
    // Name and AsStoredName are recorded although the expected list leaves them out, so a factory
    // that began to call them would fail the comparison.
    RECORD(ND_Instance_L03_i, Name)
    RECORD(ND_Instance_L03_i, AsStoredName)
    RECORD(ND_Instance_L03_i, IsLocked)
    RECORD(ND_Instance_L03_i, IsExtLocked)
    RECORD(ND_Instance_L03_i, VerifyStatus)
    RECORD(ND_Instance_L03_i, CellValues)
    RECORD(ND_Instance_L03_i, CellComments)
    RECORD(ND_Instance_L03_i, Items)
    RECORD(ND_Instance_L03_i, Children)
    RECORD(ND_Instance_L03_i, ModelIncr)
    RECORD(ND_Instance_L03_i, SysParamsIncr)
};

// Builds the recording class through the factory template, while plain uses the class's own
// factory; both have the signature that FactoryRow::make needs.
template <class C> xobject *recorded() { return xobjectof(ndstructfactory<C>(0)); }
template <class C> xobject *plain() { return xobjectof(C::factory(0)); }

struct FactoryRow {
    const char *type;
    xobject *(*make)();
    int32_t attributes; // own and inherited
    // Empty means the order is not checked, not that no setter runs.
    std::vector<std::string> setters;
};

/* Each object reads every attribute unset and its count undecided; where the
** row lists the setter calls, they ran in that order (base tables first,
** strings never). */
TEST(NdModelFactory, DefaultInstancesOfTheModelFamily)
{
    // Counts include inherited attributes: K01 has the 6 of J03 plus DesignatedItems, making 7,
    // while L03_P and L03_D add none and stay at L03's 9. Instance_L03 has 11 attributes but 9
    // setter calls, the two names being the difference.
    const FactoryRow rows[] = {
        {"Model_J03", plain<ND_Model_J03_i>, 6, {}},
        {"Model_K01",
         recorded<RecordingK01>,
         7,
         {"Descriptor", "Verified", "Properties", "Dependencies", "Parameters", "FamTable", "DesignatedItems"}},
        {"Model_L01", plain<ND_Model_L01_i>, 8, {}},
        {"Model_L03", plain<ND_Model_L03_i>, 9, {}},
        {"Model_L03_P", plain<ND_Model_L03_P_i>, 9, {}},
        {"Model_L03_D",
         recorded<RecordingL03D>,
         9,
         {"Descriptor", "Verified", "Properties", "Dependencies", "Parameters", "FamTable", "VerKey", "DesignatedItems",
          "BoundingBox"}},
        {"Instance_L03",
         recorded<RecordingInstance>,
         11,
         {"IsLocked", "IsExtLocked", "VerifyStatus", "CellValues", "CellComments", "Items", "Children", "ModelIncr",
          "SysParamsIncr"}},
        {"FamilyTable_L03", plain<ND_FamilyTable_L03_i>, 1, {}},
        {"BoundingBoxMatrix", plain<ND_BoundingBoxMatrix_i>, 6, {}},
        {"UobjId_L03", plain<ND_UobjId_L03_i>, 3, {}},
    };
    for (const FactoryRow &row : rows) {
        SCOPED_TRACE(row.type);
        calls.clear();
        xobject *o = row.make();
        // Read before the handle is attached, so the check sees the count as the factory left it.
        EXPECT_EQ(xrcgetcount(o), 0);
        xrchandle<xobject> hold(o);
        if (!row.setters.empty()) {
            EXPECT_EQ(calls, row.setters);
        }
        std::string name = o->xgettype()->nameText();
        // Drops the module prefix: in "ndmodel_l03::Model_L03" the separator is found at 11, so
        // the text from 13 on, "Model_L03", is compared.
        EXPECT_EQ(name.substr(name.find("::") + 2), row.type);
        xrttiattrseq *attrs = xrttistruct::narrow(o->xgettype())->allAttributes(true);
        // A mismatch here ends the whole test, so later rows do not run.
        ASSERT_EQ(attrs->length(), row.attributes);
        for (int32_t i = 0; i < attrs->length(); i++)
            EXPECT_TRUE(attrs->get(i)->getValue(o).isNull()) << attrs->get(i)->nameText();
        xrcdestroy(attrs);
    }
}

/* Cold-cache cases: they run only in a child that skips the load rows. */
using NdColdModelChild = ndtest::ColdTest;

// Asks by name instead of calling rtti(), so that the cold cases can look at the cache without
// requesting the descriptor themselves.
bool published(const char *name) { return xrtti::lookup(name) != nullptr; }

TEST_F(NdColdModelChild, TheInstanceFirstBuildsBothCyclesOnTheIdenticalDescriptors)
{
    // Guards the premise: if the model were already published, the checks below would prove
    // nothing about building from the instance.
    ASSERT_FALSE(published("ndmodel_l03::Model_L03"));
    xrttistruct *instance = ND_Instance_L03::rtti();
    // These lookups come before any other rtti() call, so whatever they find was published by
    // building the instance alone.
    for (const char *name : {"ndmodel_l03::InstanceSeq_L03", "ndmodel_l03::Model_L03", "ndmodel_l03::FamilyTable_L03",
                             "ndmodel_l03::UobjId_L03", "ndmodel_l03::Instance_L03"})
        EXPECT_TRUE(published(name)) << name;
    EXPECT_FALSE(published("ndmodel_l03::ModelSeq_L03"));
    ASSERT_EQ(instance->attrCount(), 11);
    // Follows the cycles by pointer, so an equal copy would fail. Attribute 9 of the instance
    // leads to the model, the model's attribute 5 to the family table, and the table's attribute 0
    // back to the same instance; the sequence's element closes the other loop.
    EXPECT_EQ(instance->attrAt(9)->type(), static_cast<xrtti *>(ND_Model_L03::rtti()));
    EXPECT_EQ(ND_InstanceSeq_L03::rtti()->elemType(), static_cast<xrtti *>(instance));
    EXPECT_EQ(ND_Model_L03::rtti()->attrAt(5)->type(), static_cast<xrtti *>(ND_FamilyTable_L03::rtti()));
    EXPECT_EQ(ND_FamilyTable_L03::rtti()->attrAt(0)->type(), static_cast<xrtti *>(instance));
}

TEST_F(NdColdModelChild, TheNewestVariantFirstPublishesItsBases)
{
    xrttistruct *d = ND_Model_L03_D::rtti();
    // The bases are looked up by name, since calling their rtti() could build them and hide a base
    // that L03_D failed to publish.
    xrtti *p = xrtti::lookup("ndmodel_l03_p::Model_L03_P");
    xrtti *l03 = xrtti::lookup("ndmodel_l03::Model_L03");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(l03, nullptr);
    // Counts own attributes only, hence 0 here against the 9 that allAttributes(true) gives for
    // the same model.
    EXPECT_EQ(d->attrCount(), 0);
    ASSERT_EQ(d->baseCount(), 1);
    EXPECT_EQ(d->baseAt(0), p);
    EXPECT_EQ(xrttistruct::narrow(p)->attrCount(), 0);
    EXPECT_EQ(xrttistruct::narrow(p)->baseAt(0), l03);
    // Reached indirectly, through L03's family table and that table's instance attribute.
    EXPECT_TRUE(published("ndmodel_l03::Instance_L03"));
    EXPECT_EQ(xrtti::lookup("ndmodel_l03_d::Model_L03_D"), static_cast<xrtti *>(d));
}

// Enters the cycle at the sequence: its element is the figure, the figure's attribute 4 is the
// list, and the list's attribute 0 must be the very sequence the walk began with.
TEST_F(NdColdModelChild, TheFigureSequenceFirstClosesTheFilmStripCycle)
{
    xrttisequence *seq = ND_FigureSeq_L01::rtti();
    xrttistruct *figure = xrttistruct::narrow(seq->elemType());
    EXPECT_EQ(xrtti::lookup("nd_figure_l01::Figure_L01"), static_cast<xrtti *>(figure));
    xrttistruct *list = xrttistruct::narrow(figure->attrAt(4)->type());
    EXPECT_EQ(xrtti::lookup("nd_figure_l01::FigureList_L01"), static_cast<xrtti *>(list));
    EXPECT_EQ(list->attrAt(0)->type(), static_cast<xrtti *>(seq));
    EXPECT_TRUE(published("nd_process_steps_l01::ProcessSteps_L01"));
}

// The string must match the alias used in TEST_F above, because the test framework names the suite
// after that token and not after ndtest::ColdTest. This test has its own suite name, as one suite
// cannot mix TEST and TEST_F.
TEST(NdColdModelRuns, EachCaseRunsInAChildBeforeTheLoadRows) { ndtest::expectColdChildrenPass("NdColdModelChild"); }

} // namespace
