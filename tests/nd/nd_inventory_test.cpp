/*
** The registry against the module inventory, typed by hand from the schema
** tables: after load it holds each ND type once and nothing else under a
** module name; the forcing rows alone build them all (shown in a child that
** runs no load rows); a lookup answers the very descriptor of the getter.
*/
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "nd/descriptors/ndforce.h"
#include "nd/gen/modstsintf_k03.h"
#include "nd/gen/nd_designate_k01.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_parameter_k01.h"
#include "nd/gen/nd_parameter_l03.h"
#include "nd/gen/nd_simprep_l01.h"
#include "nd/gen/rta_l03.h"
#include "tests/nd/ndtest.h"
#include "tests/support/vyrtestcmd.h"

namespace {

// Compares the runtime type registry with two tables typed by hand: kInventory pairs modules with
// their type names, kForcingOrder gives the sequence of the modules. expectedNames cuts the
// inventory down to the modules that have a row in ndforcetable, registeredNdNames collects what
// the registry holds, and the tests compare the two as multisets. The environment variable
// VYR_ND_COLD splits the cases: the NdInventoryChild tests skip unless it is set, while those that
// need a loaded registry skip when it is. The child cases call jix_objmodel_load themselves before
// they force any row.
struct InventoryModule {
    // Compared as text with the module field of ndforcetable and joined with the type as
    // module::type to give the registry name, so the spelling has to match both.
    const char *module;
    // Type names without their module. Case counts: a mixed form such as PDMTRecordList_l03 beside
    // PDMTrail_L03 has to stay as it is, because tidying it would change the expected registry
    // name.
    std::vector<const char *> types;
};

/* Every module and its types, as the inventory lists them. */
const InventoryModule kInventory[] = {
    {"comp_info_k01", {"CompInfo_K01"}},
    {"compath_info_k01", {"ExtractPathElem_K01", "ExtractPath_K01", "CompPath_K01"}},
    {"modstsintf_k01", {"ModelStampVers_K01", "ModelStampStatus_K01", "ModifyStatusInterface_K01"}},
    {"modstsintf_k03", {"ModelStampStatus_K03", "ModifyStatusInterface_K03", "ModifyStatusInfo_K03"}},
    {"nd_application_j03", {"Application_J03"}},
    {"nd_canvas_size_l01", {"CanvasSize_L01"}},
    {"nd_designate_k01", {"DsgntItem_K01", "DsgntItemArray", "DesignateData_K01"}},
    {"nd_editor_j03", {"Storage_J03", "ModelEditor_J03"}},
    {"nd_editor_l01", {"Storage_L01", "ModelEditor_L01"}},
    {"nd_editor_l03", {"Storage_L03", "ModelEditor_L03"}},
    {"nd_explstate_l01",
     {"BaseVector_L01", "BaseMatrix43_L01", "BaseGenInfo_L01", "ExplStateJog_L01", "ESOlineJogArr_L01",
      "ESOlinePointArr_L01", "ExplState_OlineSel3d", "ExplState_OffLine_L01", "ESOlineArr_L01", "ExplState_Member_L01",
      "ExplStateMembArr", "ExplStateRule_L01", "ExplStateTotalArr", "ExplStates_L01"}},
    {"nd_famtable_j03",
     {"InstanceSeq_J03", "ValueDict_J03", "Item_J03", "ItemSeq_J03", "Instance_J03", "FamilyTable_J03"}},
    {"nd_figure_l01", {"FigureSeq_L01", "FigureList_L01", "Figure_L01"}},
    {"nd_layerstate_l01",
     {"LayerStatus_L01", "LayerStatusSeq_L01", "LayerStateItem_L01", "LayerStateItemSeq_L01", "LayerStates_L01"}},
    {"nd_mfgenc_j03", {"MfgEnc_J03"}},
    {"nd_modelprop_j03", {"ReferenceControl_J03", "ModelProperties_J03"}},
    {"nd_namedview_l01", {"ViewMatrix", "PanZoomMatrix", "NamedView_L01", "NamedViewList_L01", "NamedViewSet_L01"}},
    {"nd_parameter_j03", {"ParameAccessTbl", "ParameterDef_J03", "Parameter_J03", "ParamArray", "ParamSet_J03"}},
    {"nd_parameter_k01", {"ParameterDef_K01",       "ParamDefArr_K01",
                          "Parameter_K01",          "Relation_K01",
                          "RelationSet_K01",        "ParamTableCell_K01",
                          "ParamTableRow_K01",      "ParamTableRows_K01",
                          "ParamTableNamedRow_K01", "ParamTableNamedRows_K01",
                          "ParamTable_K01",         "ParamTableArr_K01",
                          "InterpArr_K01",          "TableFuncDef_K01",
                          "RelFuncDef_K01",         "FuncDef_K01",
                          "ParamFuncDef_K01",       "ParamDefSet_K01",
                          "UnitDefArr_K01",         "RelParSet_K01",
                          "ParamArray_K01",         "ParamSet_K01"}},
    {"nd_parameter_l03",
     {"ParameterDef_L03", "ParamDefArr_L03", "Parameter_L03", "ParamArray_L03", "ParamSet_L03", "GlobalParamDefSet_L03",
      "TransParamSet_L03"}},
    {"nd_process_steps_l01", {"ProcessSteps_L01"}},
    {"nd_refonly_state_l01",
     {"RefOnlyStateRule_L01", "RefOnlyStateRuleArray_L01", "RefOnlyState_L01", "RefOnlyStateSeq_L01",
      "RefOnlyStateArray_L01"}},
    {"nd_simprep_global_l01", {"SubstituteStruct_L01"}},
    {"nd_simprep_j03",
     {"SimpRepAction_J03", "SimpRepRule_J03", "Member_J03", "SimpRepRuleArray", "MemberDict", "SimpRep_J03"}},
    {"nd_simprep_l01",
     {"SimpRepAction_L01", "SimpRepRule_L01", "SimpRepRuleArray_L01", "SimpRep_L01", "SimpRepSeq_L01",
      "SimpRepArray_L01"}},
    {"nd_style_l01",
     {"StyleAction_L01", "StyleRule_L01", "StyleRuleArray_L01", "Style_L01", "StyleSeq_L01", "StylesArray_L01"}},
    {"nd_sysparam_j03", {"SystemParameters_J03"}},
    {"nd_thumbnail_fi_l01", {"Thumbnail_L01"}},
    {"nd_unit_k01", {"QuantType_K01", "UnitDef_K01"}},
    {"nd_value_j03", {"SimpleValue_J03", "Value_J03", "SimpleValueDict_J03"}},
    {"nd_value_k01", {"Value_K01", "ValueDict_K01"}},
    {"nd_value_l03",
     {"ParamLabel_L03", "Icon_L03", "Link_L03", "User_L03", "SimpleValue_L03", "Value_L03", "SimpleValueDict_L03",
      "ValueDict_L03"}},
    {"nd_value_restr_j03", {"RangeRestriction", "EnumRestriction_J03", "ValueRestriction_J03"}},
    {"nd_value_restr_k01", {"RangeRestriction_K01", "EnumRestriction_K01", "NameList_K01", "ValueRestriction_K01"}},
    {"nd_value_restr_l03",
     {"RangeRestriction_L03", "EnumRestriction_L03", "NameList_L03", "SR_BinOperation_L03", "SR_Switch_L03",
      "StructRelation_L03", "RelOperand_L03", "ValueRestriction_L03", "SR_UnOperation_L03"}},
    {"nd_view_mgr_l01",
     {"VMBaseType_L01", "VMBaseTypeList_L01", "VMBaseRep_L01", "VMCombState_L01", "VMCombRep_L01", "PICombState_L01"}},
    {"nd_view_mgr_l01_v2", {"VMCombState_L01_v2", "VMCombRep_L01_v2"}},
    {"nd_view_mgr_l03", {"VMCombState_L03", "VMCombRep_L03"}},
    {"ndauthapp_l01", {"AuthApp_L01"}},
    {"ndmoddeps_j03",
     {"ModelDescriptor_J03", "CompMatrix", "Component_J03", "Dependency_J03", "DependencySet_J03",
      "ModelDependencies_J03"}},
    {"ndmoddeps_l01",
     {"CompInstrAddUnplaced_L01", "CompInstrAddPackaged_L01", "CompInstrRemove_L01", "CompInstrSuppress_L01",
      "CompInstrResume_L01", "CompInstrAddMatching_L01", "CompInstrAdd_L01", "CompInstrReplWith_L01",
      "CompInstrReplByIntchGrp_L01", "CompInstrReplByLayout_L01", "CompInstrReplace_L01", "CompInstruction_L01",
      "Dependency_L01", "DependencySet_L01", "ModelDependencies_L01"}},
    {"ndmoddeps_l03", {"Dependency_L03", "DependencySet_L03", "ModelDependencies_L03"}},
    {"ndmodel_j03", {"Model_J03", "ModelSeq_J03"}},
    {"ndmodel_k01", {"Model_K01"}},
    {"ndmodel_l01", {"BoundingBoxMatrix", "Model_L01", "ModelSeq_L01"}},
    {"ndmodel_l03", {"InstanceSeq_L03", "UobjId_L03", "Instance_L03", "FamilyTable_L03", "Model_L03", "ModelSeq_L03"}},
    {"ndmodel_l03_d", {"Model_L03_D"}},
    {"ndmodel_l03_p", {"Model_L03_P"}},
    {"ndpobject_j01",
     {"ModelDescriptor_J01", "ParamValue_J01", "Parameter_J01", "ParameterDict", "ModelParameters_J01",
      "Dependency_J01", "DependencySet", "ModelDependencies_J01", "Model_J01", "GenericInstanceRelationship_J01",
      "InstanceRelationshipSet", "ModelFamilyTable_J01"}},
    {"pdmlocj03", {"pdmtxnmsg_j03"}},
    {"pdmtrail_kvb_l03", {"PDMTRecord_Kvb_L03"}},
    {"pdmtrail_l03", {"PDMTRecord_L03", "PDMTRecordList_l03", "PDMTrail_L03"}},
    {"pdmtrail_vyre_l03", {"PDMTRecord_VyrE_L03"}},
    {"rta_j03", {"RTA_IntegrateInfo_J03", "RTA_ModelStateInfo_J03", "RunTimeAdapter_J03"}},
    {"rta_k01", {"RunTimeAdapter_K01"}},
    {"rta_k03", {"RunTimeAdapter_K03"}},
    {"rta_l01", {"FullModelName", "RunTimeAdapter_L01", "RTA_L01_Extension"}},
    {"rta_l03", {"ModelChange_L03", "RunTimeAdapter_L03"}},
};

/* The library's unit order, which the forcing follows. */
const char *const kForcingOrder[] = {"nd_style_l01",
                                     "nd_sysparam_j03",
                                     "nd_thumbnail_fi_l01",
                                     "nd_unit_k01",
                                     "nd_value_j03",
                                     "nd_value_k01",
                                     "nd_value_l03",
                                     "nd_value_restr_j03",
                                     "nd_value_restr_k01",
                                     "nd_value_restr_l03",
                                     "nd_view_mgr_l01",
                                     "nd_view_mgr_l01_v2",
                                     "nd_view_mgr_l03",
                                     "ndauthapp_l01",
                                     "ndmoddeps_j03",
                                     "ndmoddeps_l01",
                                     "ndmoddeps_l03",
                                     "ndmodel_j03",
                                     "ndmodel_k01",
                                     "ndmodel_l01",
                                     "ndmodel_l03_d",
                                     "ndmodel_l03_p",
                                     "ndmodel_l03",
                                     "ndpobject_j01",
                                     "pdmlocj03",
                                     "pdmtrail_l03",
                                     "pdmtrail_vyre_l03",
                                     "pdmtrail_kvb_l03",
                                     "rta_j03",
                                     "rta_k01",
                                     "rta_k03",
                                     "rta_l01",
                                     "rta_l03",
                                     "comp_info_k01",
                                     "compath_info_k01",
                                     "modstsintf_k01",
                                     "modstsintf_k03",
                                     "nd_application_j03",
                                     "nd_canvas_size_l01",
                                     "nd_designate_k01",
                                     "nd_editor_j03",
                                     "nd_editor_l01",
                                     "nd_editor_l03",
                                     "nd_explstate_l01",
                                     "nd_famtable_j03",
                                     "nd_figure_l01",
                                     "nd_layerstate_l01",
                                     "nd_mfgenc_j03",
                                     "nd_modelprop_j03",
                                     "nd_namedview_l01",
                                     "nd_parameter_j03",
                                     "nd_parameter_k01",
                                     "nd_parameter_l03",
                                     "nd_process_steps_l01",
                                     "nd_refonly_state_l01",
                                     "nd_simprep_global_l01",
                                     "nd_simprep_j03",
                                     "nd_simprep_l01"};

// Reads the module names of the forcing table into a set. A module listed twice counts once here;
// TheForcingTableFollowsTheUnitOrder is the test that catches the repeat.
std::set<std::string> generatedModules()
{
    std::set<std::string> out;
    for (int32_t i = 0; i < ndforcecount; i++)
        out.insert(ndforcetable[i].module);
    return out;
}

/* The inventory's names of the modules this build generates. */
std::multiset<std::string> expectedNames()
{
    const std::set<std::string> generated = generatedModules();
    // A multiset keeps repeats, so a name held twice on one side and once on the other makes the
    // comparison fail.
    std::multiset<std::string> out;
    // A module without a forcing row adds nothing, so a partial tree is held to its own types
    // alone. With rows for just rta_k01 and rta_k03 the result is rta_k01::RunTimeAdapter_K01 and
    // rta_k03::RunTimeAdapter_K03.
    for (const InventoryModule &m : kInventory)
        if (generated.count(m.module))
            for (const char *t : m.types)
                out.insert(std::string(m.module) + "::" + t);
    return out;
}

/* Registry names that carry a module name outside the object library's own
** ("jixlib::", "jixjava::"): the ND types. */
std::multiset<std::string> registeredNdNames()
{
    std::multiset<std::string> out;
    for (int i = 0; i < xrtti::registryCount(); i++) {
        std::string name = xrtti::registryAt(i)->nameText();
        // Searching backwards from position 0 can match at the start of the name alone, so this
        // drops names that begin with jix and keeps those with jix further in. For
        // rta_k01::RunTimeAdapter_K01 the first search finds the separator at 7 and the second
        // finds nothing, so the name stays. A name without a separator fails the first half and is
        // left out.
        if (name.find("::") != std::string::npos && name.rfind("jix", 0) != 0)
            out.insert(name);
    }
    return out;
}

TEST(NdInventory, TheInventoryListsTwoHundredTwentySixTypesOfFiftyEightModules)
{
    std::set<std::string> names, modules;
    size_t count = 0;
    for (const InventoryModule &m : kInventory) {
        modules.insert(m.module);
        for (const char *t : m.types) {
            names.insert(std::string(m.module) + "::" + t);
            count++;
        }
    }
    // count grows with each entry, names with distinct ones; both at 226 means that no pair of
    // module and type is listed twice.
    EXPECT_EQ(count, 226u);
    EXPECT_EQ(names.size(), 226u);
    // Both sides are sets, so this compares which modules are named and says nothing of their
    // order or of repeats in kForcingOrder. A module added to one table has to be added to the
    // other.
    EXPECT_EQ(modules, std::set<std::string>(std::begin(kForcingOrder), std::end(kForcingOrder)));
}

TEST(NdInventory, TheForcingTableFollowsTheUnitOrder)
{
    // Every generated module once, in the order of the units; a module of the
    // inventory that this build lacks leaves a gap, never a swap.
    size_t at = 0;
    for (int32_t i = 0; i < ndforcecount; i++) {
        SCOPED_TRACE(ndforcetable[i].module);
        // Moves forward to the row's module and never back. If the table went from nd_style_l01
        // straight to nd_thumbnail_fi_l01, at would be 1 after the first row, pass nd_sysparam_j03
        // there and stop at 2.
        while (at < std::size(kForcingOrder) && std::string(kForcingOrder[at]) != ndforcetable[i].module)
            at++;
        // Reaching the end means that the module is unknown, repeated, or stands earlier in
        // kForcingOrder than a row already seen. The assertion ends the test, because with at used
        // up the remaining rows would fail as well.
        ASSERT_LT(at, std::size(kForcingOrder)) << "out of order or not in the inventory";
        at++;
    }
}

TEST(NdInventory, EveryModuleOfTheInventoryIsGenerated)
{
    // A partial tree is skipped and not failed. A table of more than 58 rows passes this line and
    // fails the check below.
    if (ndforcecount < (int32_t)std::size(kForcingOrder))
        GTEST_SKIP() << ndforcecount << " of the 58 modules are in this tree";
    EXPECT_EQ(ndforcecount, 58);
    EXPECT_EQ(expectedNames().size(), 226u);
}

TEST(NdInventory, AfterLoadTheRegistryHoldsEachTypeOnce)
{
    if (getenv("VYR_ND_COLD"))
        GTEST_SKIP() << "needs the load rows";
    // Equality works both ways: a type that was not built, an ND name the inventory does not list
    // and a name registered twice are failures alike.
    EXPECT_EQ(registeredNdNames(), expectedNames());
}

/* In a child that runs no load rows: the forcing rows alone. */
TEST(NdInventoryChild, ForcingAloneBuildsEveryType)
{
    if (!getenv("VYR_ND_COLD"))
        GTEST_SKIP() << "runs in a child of NdInventory";
    jix_objmodel_load();
    // The registry must hold no ND name yet. Without this check, types built by an earlier step
    // would be credited to the forcing rows below.
    ASSERT_EQ(registeredNdNames(), std::multiset<std::string>());
    EXPECT_EQ(ndforceall(ndforcetable, ndforcecount), 0);
    EXPECT_EQ(registeredNdNames(), expectedNames());
}

/* In a child: a module's row builds, on the way, the types its attributes name
** in modules whose rows come later; a getter called after the forcing answers
** its cache, whatever the registry holds meanwhile. */
TEST(NdInventoryChild, EarlyRowsBuildLaterModulesAndGettersKeepTheirCache)
{
    if (!getenv("VYR_ND_COLD"))
        GTEST_SKIP() << "runs in a child of NdInventory";
    jix_objmodel_load();
    // Keys are rows, values the types that must be registered once that row has run. The named
    // types belong to later rows: nd_style_l01 is first in kForcingOrder and nd_simprep_global_l01
    // third from the end; nd_sysparam_j03 is second and nd_designate_k01 fortieth, both ahead of
    // nd_parameter_j03 at place 51.
    const std::map<std::string, std::vector<const char *>> builtBy = {
        {"nd_style_l01", {"nd_simprep_global_l01::SubstituteStruct_L01"}},
        {"nd_sysparam_j03",
         {"nd_parameter_j03::ParamSet_J03", "nd_parameter_j03::ParamArray", "nd_parameter_j03::Parameter_J03"}},
        {"nd_designate_k01", {"nd_parameter_j03::ParamSet_J03", "nd_parameter_j03::ParameAccessTbl"}},
    };
    // Goes through the table one row at a time and looks at the registry before the next row runs.
    // The registry is not reset in between, so a type built by an earlier row is still there for a
    // later one.
    for (int32_t i = 0; i < ndforcecount; i++) {
        SCOPED_TRACE(ndforcetable[i].module);
        // The address of one element with a count of 1 passes that row as a table of its own, so
        // the rows after it have not run when the lookups follow.
        ASSERT_EQ(ndforceall(&ndforcetable[i], 1), 0);
        auto it = builtBy.find(ndforcetable[i].module);
        if (it == builtBy.end())
            continue;
        for (const char *name : it->second) {
            EXPECT_NE(xrtti::lookup(name), nullptr) << name;
        }
    }
    // By now the getter's cache is filled, by the loop or by this call. The test needs that state
    // before it publishes another descriptor under the same name.
    xrtti *built = ND_SimpRepArray_L01::rtti();
    // Not deleted here: the registry refers to it after publish, and descriptors stay for the life
    // of the process.
    xrttistruct *other = new xrttistruct();
    other->init("nd_simprep_l01::SimpRepArray_L01", true, 0, nullptr, 0, nullptr);
    xrtti::publish(other);
    // Answering built and not other shows that the getter reads its cache. On an empty cache it
    // would consult the registry, as the NdColdChild tests show for other types.
    EXPECT_EQ(ND_SimpRepArray_L01::rtti(), built);
}

// Takes the name of the suite, not of one test, so both NdInventoryChild cases are covered, the
// one on early rows as well as the one this test is named after.
TEST(NdInventory, ForcingAloneBuildsEveryTypeInAChild) { ndtest::expectColdChildrenPass("NdInventoryChild"); }

TEST(NdInventory, ALookupAfterLoadAnswersTheGettersDescriptor)
{
    if (getenv("VYR_ND_COLD"))
        GTEST_SKIP() << "needs the load rows";
    // Lambdas without captures turn into plain function pointers, and the cast to xrtti gives
    // getters of different descriptor classes one common type. The table stores the getters
    // without calling them.
    const std::pair<const char *, xrtti *(*)()> rows[] = {
        {"nd_simprep_l01::SimpRepArray_L01", [] { return (xrtti *)ND_SimpRepArray_L01::rtti(); }},
        {"nd_parameter_j03::ParameAccessTbl", [] { return (xrtti *)ND_ParameAccessTbl::rtti(); }},
        {"nd_parameter_k01::FuncDef_K01", [] { return (xrtti *)ND_FuncDef_K01::rtti(); }},
        {"nd_parameter_k01::InterpArr_K01", [] { return (xrtti *)ND_InterpArr_K01::rtti(); }},
        {"nd_parameter_l03::ParameterDef_L03", [] { return (xrtti *)ND_ParameterDef_L03::rtti(); }},
        {"nd_designate_k01::DsgntItem_K01", [] { return (xrtti *)ND_DsgntItem_K01::rtti(); }},
        {"rta_l03::RunTimeAdapter_L03", [] { return (xrtti *)ND_RunTimeAdapter_L03::rtti(); }},
        {"modstsintf_k03::ModifyStatusInfo_K03", [] { return (xrtti *)ND_ModifyStatusInfo_K03::rtti(); }},
    };
    for (const auto &[name, getter] : rows) {
        SCOPED_TRACE(name);
        // The lookup comes before the getter call. In the other order a getter could build and
        // register a type that the load had missed, and the test would not notice.
        xrtti *found = xrtti::lookup(name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found, getter());
    }
}

} // namespace
