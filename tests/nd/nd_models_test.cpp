/*
** The model family from J03 to L03, styles, system parameters and figures:
** registered shapes against a hand-typed table, casts along the two model
** derivations, default-instance factories, and the recursive modules built
** from a cold cache.
*/
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "nd/gen/nd_figure_l01.h"
#include "nd/gen/nd_style_l01.h"
#include "nd/gen/nd_sysparam_j03.h"
#include "nd/gen/ndmodel_k01.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03_d.h"
#include "tests/nd/nd_shape.h"
#include "tests/nd/ndcasttest.h"
#include "tests/nd/ndtest.h"

namespace {

struct RefRow {
    const char *name;
    const char *shape;
};

/* Typed by hand from the schema tables. */
const RefRow kReference[] = {
    {"nd_style_l01::StyleRule_L01",
     "struct: RefDesignator intseq; Action nd_style_l01::StyleAction_L01; SubstIdTab intseq?; "
     "Substitute nd_simprep_global_l01::SubstituteStruct_L01?; SetBy int; Attrs int"},
    {"nd_style_l01::StyleRuleArray_L01", "sequence of nd_style_l01::StyleRule_L01 flag 0"},
    {"nd_style_l01::Style_L01",
     "struct: Rules nd_style_l01::StyleRuleArray_L01; StyleName string; StyleId int; GenAttrs int; AppAttrs int"},
    {"nd_style_l01::StylesArray_L01", "struct: StylesArray nd_style_l01::StyleSeq_L01"},
    {"nd_sysparam_j03::SystemParameters_J03", "struct: Parameters nd_parameter_j03::ParamSet_J03"},
    {"nd_figure_l01::Figure_L01",
     "struct: Id int; Label string; CanvasSize nd_canvas_size_l01::CanvasSize_L01; "
     "Thumbnail nd_thumbnail_fi_l01::Thumbnail_L01; FilmStripHolder nd_figure_l01::FigureList_L01; "
     "CombState nd_view_mgr_l01::PICombState_L01; ProcessSteps nd_process_steps_l01::ProcessSteps_L01"},
    {"nd_figure_l01::FigureSeq_L01", "sequence of nd_figure_l01::Figure_L01 flag 0"},
    {"nd_figure_l01::FigureList_L01", "struct: FigureSeq nd_figure_l01::FigureSeq_L01"},
    {"ndmodel_j03::Model_J03",
     "struct: Descriptor ndmoddeps_j03::ModelDescriptor_J03; Verified bool; "
     "Properties nd_modelprop_j03::ModelProperties_J03?; Dependencies ndmoddeps_j03::ModelDependencies_J03?; "
     "Parameters nd_parameter_j03::ParamSet_J03?; FamTable nd_famtable_j03::FamilyTable_J03?"},
    {"ndmodel_j03::ModelSeq_J03", "sequence of ndmodel_j03::Model_J03 flag 0"},
    {"ndmodel_k01::Model_K01", "struct < ndmodel_j03::Model_J03: DesignatedItems nd_designate_k01::DesignateData_K01?"},
    {"ndmodel_l01::BoundingBoxMatrix", "struct: B_00 real; B_01 real; B_02 real; B_10 real; B_11 real; B_12 real"},
    {"ndmodel_l01::Model_L01",
     "struct: Descriptor ndmoddeps_j03::ModelDescriptor_J03; Verified bool; "
     "Properties nd_modelprop_j03::ModelProperties_J03?; Dependencies ndmoddeps_l01::ModelDependencies_L01?; "
     "Parameters nd_parameter_j03::ParamSet_J03?; FamTable nd_famtable_j03::FamilyTable_J03?; "
     "DesignatedItems nd_designate_k01::DesignateData_K01?; BoundingBox ndmodel_l01::BoundingBoxMatrix?"},
    {"ndmodel_l01::ModelSeq_L01", "sequence of ndmodel_l01::Model_L01 flag 0"},
    {"ndmodel_l03::InstanceSeq_L03", "sequence of ndmodel_l03::Instance_L03 flag 0"},
    {"ndmodel_l03::UobjId_L03", "struct: time int; random_num int; hostid int"},
    {"ndmodel_l03::Instance_L03",
     "struct: Name string; AsStoredName string; IsLocked bool; IsExtLocked bool; VerifyStatus int; "
     "CellValues nd_value_k01::ValueDict_K01?; CellComments stringdict?; Items nd_famtable_j03::ItemSeq_J03?; "
     "Children ndmodel_l03::InstanceSeq_L03?; ModelIncr ndmodel_l03::Model_L03?; "
     "SysParamsIncr nd_parameter_j03::ParamArray?"},
    {"ndmodel_l03::FamilyTable_L03", "struct: TopParent ndmodel_l03::Instance_L03"},
    {"ndmodel_l03::Model_L03",
     "struct: Descriptor ndmoddeps_j03::ModelDescriptor_J03; Verified bool; "
     "Properties nd_modelprop_j03::ModelProperties_J03?; Dependencies ndmoddeps_l03::ModelDependencies_L03?; "
     "Parameters nd_parameter_k01::ParamSet_K01?; FamTable ndmodel_l03::FamilyTable_L03?; "
     "VerKey ndmodel_l03::UobjId_L03?; DesignatedItems nd_designate_k01::DesignateData_K01?; "
     "BoundingBox ndmodel_l01::BoundingBoxMatrix?"},
    {"ndmodel_l03::ModelSeq_L03", "sequence of ndmodel_l03::Model_L03 flag 0"},
    {"ndmodel_l03_p::Model_L03_P", "struct < ndmodel_l03::Model_L03"},
    {"ndmodel_l03_d::Model_L03_D", "struct < ndmodel_l03_p::Model_L03_P"},
};

TEST(NdModelReference, RegistryMatchesTheHandTypedTable)
{
    for (const RefRow &row : kReference) {
        SCOPED_TRACE(row.name);
        xrtti *t = xrtti::lookup(row.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(ndShape(t), row.shape);
    }
}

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

std::vector<std::string> calls;

#define RECORD(Base, Name)                                                                                             \
    void set##Name(decltype(ndArgOf(&Base::set##Name)) v) override                                                     \
    {                                                                                                                  \
        calls.push_back(#Name);                                                                                        \
        Base::set##Name(v);                                                                                            \
    }

/* Implementation classes that record the setters the lattice's factory calls. */
class RecordingK01 : public ND_Model_K01_i {
public:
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

template <class C> xobject *recorded() { return xobjectof(ndstructfactory<C>(0)); }
template <class C> xobject *plain() { return xobjectof(C::factory(0)); }

struct FactoryRow {
    const char *type;
    xobject *(*make)();
    int32_t attributes; // own and inherited
    std::vector<std::string> setters;
};

/* Each object reads every attribute unset and its count undecided; where the
** row lists the setter calls, they ran in that order (base tables first,
** strings never). */
TEST(NdModelFactory, DefaultInstancesOfTheModelFamily)
{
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
        EXPECT_EQ(xrcgetcount(o), 0);
        xrchandle<xobject> hold(o);
        if (!row.setters.empty())
            EXPECT_EQ(calls, row.setters);
        std::string name = o->xgettype()->nameText();
        EXPECT_EQ(name.substr(name.find("::") + 2), row.type);
        xrttiattrseq *attrs = xrttistruct::narrow(o->xgettype())->allAttributes(true);
        ASSERT_EQ(attrs->length(), row.attributes);
        for (int32_t i = 0; i < attrs->length(); i++)
            EXPECT_TRUE(attrs->get(i)->getValue(o).isNull()) << attrs->get(i)->nameText();
        xrcdestroy(attrs);
    }
}

/* Cold-cache cases: they run only in a child that skips the load rows. */
using NdColdModel = ndtest::ColdTest;

bool published(const char *name) { return xrtti::lookup(name) != nullptr; }

TEST_F(NdColdModel, TheInstanceFirstBuildsBothCyclesOnTheIdenticalDescriptors)
{
    ASSERT_FALSE(published("ndmodel_l03::Model_L03"));
    xrttistruct *instance = ND_Instance_L03::rtti();
    for (const char *name : {"ndmodel_l03::InstanceSeq_L03", "ndmodel_l03::Model_L03", "ndmodel_l03::FamilyTable_L03",
                             "ndmodel_l03::UobjId_L03", "ndmodel_l03::Instance_L03"})
        EXPECT_TRUE(published(name)) << name;
    EXPECT_FALSE(published("ndmodel_l03::ModelSeq_L03"));
    ASSERT_EQ(instance->attrCount(), 11);
    EXPECT_EQ(instance->attrAt(9)->type(), static_cast<xrtti *>(ND_Model_L03::rtti()));
    EXPECT_EQ(ND_InstanceSeq_L03::rtti()->elemType(), static_cast<xrtti *>(instance));
    EXPECT_EQ(ND_Model_L03::rtti()->attrAt(5)->type(), static_cast<xrtti *>(ND_FamilyTable_L03::rtti()));
    EXPECT_EQ(ND_FamilyTable_L03::rtti()->attrAt(0)->type(), static_cast<xrtti *>(instance));
}

TEST_F(NdColdModel, TheNewestVariantFirstPublishesItsBases)
{
    xrttistruct *d = ND_Model_L03_D::rtti();
    xrtti *p = xrtti::lookup("ndmodel_l03_p::Model_L03_P");
    xrtti *l03 = xrtti::lookup("ndmodel_l03::Model_L03");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(l03, nullptr);
    EXPECT_EQ(d->attrCount(), 0);
    ASSERT_EQ(d->baseCount(), 1);
    EXPECT_EQ(d->baseAt(0), p);
    EXPECT_EQ(xrttistruct::narrow(p)->attrCount(), 0);
    EXPECT_EQ(xrttistruct::narrow(p)->baseAt(0), l03);
    EXPECT_TRUE(published("ndmodel_l03::Instance_L03"));
    EXPECT_EQ(xrtti::lookup("ndmodel_l03_d::Model_L03_D"), static_cast<xrtti *>(d));
}

TEST_F(NdColdModel, TheFigureSequenceFirstClosesTheFilmStripCycle)
{
    xrttisequence *seq = ND_FigureSeq_L01::rtti();
    xrttistruct *figure = xrttistruct::narrow(seq->elemType());
    EXPECT_EQ(xrtti::lookup("nd_figure_l01::Figure_L01"), static_cast<xrtti *>(figure));
    xrttistruct *list = xrttistruct::narrow(figure->attrAt(4)->type());
    EXPECT_EQ(xrtti::lookup("nd_figure_l01::FigureList_L01"), static_cast<xrtti *>(list));
    EXPECT_EQ(list->attrAt(0)->type(), static_cast<xrtti *>(seq));
    EXPECT_TRUE(published("nd_process_steps_l01::ProcessSteps_L01"));
}

TEST(NdColdModelRuns, EachCaseRunsInAChildBeforeTheLoadRows)
{
    for (const char *c : {"TheInstanceFirstBuildsBothCyclesOnTheIdenticalDescriptors",
                          "TheNewestVariantFirstPublishesItsBases", "TheFigureSequenceFirstClosesTheFilmStripCycle"}) {
        SCOPED_TRACE(c);
        std::string out = ndtest::coldChild(std::string("NdColdModel.") + c);
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
    }
}

} // namespace
