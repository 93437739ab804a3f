/*
** The registry after load against a table typed by hand from the schema
** tables, independent of the schema source and the generator: registry
** names, kinds, counted flags, bases, attributes in order with their types
** and optional flags, union labels, element types and flag bytes.
*/
#include <gtest/gtest.h>

#include "tests/nd/nd_shape.h"

namespace {

struct RefRow {
    const char *name;
    const char *shape;
};

const RefRow kReference[] = {
    {"nd_unit_k01::QuantType_K01", "struct: Length int; Time int; Mass int; Temperature int; Current int; "
                                   "Luminosity int; Angle int; Divider int?; Name string?"},
    {"nd_unit_k01::UnitDef_K01", "struct: Type nd_unit_k01::QuantType_K01?; System int; Scale real; Offset real; "
                                 "Name string?; Expression string?"},
    {"nd_value_j03::SimpleValue_J03",
     "union: discr int; 1 Bool bool; 2 Integer int; 3 Real real; 4 String string; 5 TimeString string"},
    {"nd_value_j03::Value_J03", "struct: Value nd_value_j03::SimpleValue_J03; DoubleEpsilon real?"},
    {"nd_value_j03::SimpleValueDict_J03", "dictionary of nd_value_j03::SimpleValue_J03 flag 0"},
    {"nd_value_k01::ValueDict_K01", "dictionary of nd_value_k01::Value_K01 flag 1"},
    {"nd_value_k01::Value_K01", "struct < nd_value_j03::Value_J03: unit nd_unit_k01::UnitDef_K01?"},
    {"nd_value_l03::ValueDict_L03", "dictionary of nd_value_l03::Value_L03 flag 1"},
    {"nd_value_l03::ParamLabel_L03", "union: discr int; 1 Label string; 2 Icon string"},
    {"nd_value_l03::Icon_L03", "struct: Name string; Description string?"},
    {"nd_value_l03::Link_L03", "struct: Tag nd_value_l03::ParamLabel_L03; URL string"},
    {"nd_value_l03::User_L03", "struct: FullName string; Email string"},
    {"nd_value_l03::SimpleValue_L03",
     "union: discr int; 1 Bool bool; 2 Integer int; 3 Real real; 4 String string; 5 TimeString string; "
     "6 Icon nd_value_l03::Icon_L03; 7 Link nd_value_l03::Link_L03; 8 User nd_value_l03::User_L03"},
    {"nd_value_l03::Value_L03", "struct: Value nd_value_l03::SimpleValue_L03; DoubleEpsilon real?; "
                                "unit nd_unit_k01::UnitDef_K01?"},
    {"nd_value_l03::SimpleValueDict_L03", "dictionary of nd_value_l03::SimpleValue_L03 flag 0"},
    {"nd_value_restr_j03::RangeRestriction", "struct: Min nd_value_j03::Value_J03; Max nd_value_j03::Value_J03"},
    {"nd_value_restr_j03::EnumRestriction_J03", "sequence of nd_value_j03::Value_J03 flag 0"},
    {"nd_value_restr_j03::ValueRestriction_J03", "union: discr int; 1 Range nd_value_restr_j03::RangeRestriction; "
                                                 "2 Enum nd_value_restr_j03::EnumRestriction_J03"},
    {"nd_value_restr_k01::RangeRestriction_K01",
     "struct: Min nd_value_k01::Value_K01?; Max nd_value_k01::Value_K01?; InclMin bool; InclMax bool"},
    {"nd_value_restr_k01::EnumRestriction_K01", "sequence of nd_value_k01::Value_K01 flag 0"},
    {"nd_value_restr_k01::NameList_K01", "sequence of string flag 0"},
    {"nd_value_restr_k01::ValueRestriction_K01",
     "union: discr int; 1 Range nd_value_restr_k01::RangeRestriction_K01; "
     "2 Enum nd_value_restr_k01::EnumRestriction_K01; 3 Table nd_value_restr_k01::NameList_K01"},
    {"nd_value_restr_l03::RangeRestriction_L03",
     "struct: Min nd_value_l03::Value_L03?; Max nd_value_l03::Value_L03?; InclMin bool; InclMax bool"},
    {"nd_value_restr_l03::EnumRestriction_L03", "sequence of nd_value_l03::Value_L03 flag 0"},
    {"nd_value_restr_l03::NameList_L03", "sequence of string flag 0"},
    {"nd_value_restr_l03::SR_UnOperation_L03", "struct: Operation int; Operand nd_value_restr_l03::RelOperand_L03"},
    {"nd_value_restr_l03::SR_BinOperation_L03", "struct: Operation int; Operand1 nd_value_restr_l03::RelOperand_L03; "
                                                "Operand2 nd_value_restr_l03::RelOperand_L03"},
    {"nd_value_restr_l03::SR_Switch_L03",
     "struct: Discriminator nd_value_restr_l03::RelOperand_L03; Variant1 nd_value_restr_l03::RelOperand_L03; "
     "Variant2 nd_value_restr_l03::RelOperand_L03"},
    {"nd_value_restr_l03::StructRelation_L03",
     "union: discr int; 1 Literal nd_value_l03::Value_L03; 2 Reference string; "
     "3 UnOper nd_value_restr_l03::SR_UnOperation_L03; 4 BinOper nd_value_restr_l03::SR_BinOperation_L03; "
     "5 Switch nd_value_restr_l03::SR_Switch_L03"},
    {"nd_value_restr_l03::RelOperand_L03", "struct: Relation nd_value_restr_l03::StructRelation_L03"},
    {"nd_value_restr_l03::ValueRestriction_L03",
     "union: discr int; 1 Range nd_value_restr_l03::RangeRestriction_L03; "
     "2 Enum nd_value_restr_l03::EnumRestriction_L03; 3 Table nd_value_restr_l03::NameList_L03; "
     "4 Relation nd_value_restr_l03::StructRelation_L03"},
    {"nd_view_mgr_l01::VMBaseType_L01", "struct: Id int; Type int; Name string"},
    {"nd_view_mgr_l01::VMBaseTypeList_L01", "sequence of nd_view_mgr_l01::VMBaseType_L01 flag 0"},
    {"nd_view_mgr_l01::VMBaseRep_L01", "struct: ActiveId int; BaseStateList nd_view_mgr_l01::VMBaseTypeList_L01"},
    {"nd_view_mgr_l01::VMCombState_L01",
     "struct < nd_view_mgr_l01::VMBaseType_L01: BaseTypeList nd_view_mgr_l01::VMBaseTypeList_L01"},
    {"nd_view_mgr_l01::VMCombRep_L01", "struct < nd_view_mgr_l01::VMBaseRep_L01"},
    {"nd_view_mgr_l01::PICombState_L01", "struct < nd_view_mgr_l01::VMBaseType_L01"},
    {"nd_view_mgr_l01_v2::VMCombState_L01_v2", "struct < nd_view_mgr_l01::VMCombState_L01: ShouldExplod bool"},
    {"nd_view_mgr_l01_v2::VMCombRep_L01_v2", "struct < nd_view_mgr_l01::VMCombRep_L01"},
    {"nd_view_mgr_l03::VMCombState_L03", "struct < nd_view_mgr_l01::VMCombState_L01: Flag int"},
    {"nd_view_mgr_l03::VMCombRep_L03", "struct < nd_view_mgr_l01::VMCombRep_L01"},
    {"pdmtrail_l03::PDMTRecord_L03", "struct: ApplicationId nd_application_j03::Application_J03; "
                                     "ApplicationInstanceId int; Time int; RevString string"},
    {"pdmtrail_l03::PDMTRecordList_l03", "sequence of pdmtrail_l03::PDMTRecord_L03 flag 0"},
    {"pdmtrail_l03::PDMTrail_L03", "struct: Records pdmtrail_l03::PDMTRecordList_l03; OwnerIdx int; LastSaveIdx int?"},
    {"pdmtrail_vyre_l03::PDMTRecord_VyrE_L03",
     "struct < pdmtrail_l03::PDMTRecord_L03: UserName string; Comment string; Action int; StoredInKLX bool"},
    {"pdmtrail_kvb_l03::PDMTRecord_Kvb_L03",
     "struct < pdmtrail_l03::PDMTRecord_L03: Values nd_value_l03::SimpleValueDict_L03; Version int"},
    {"nd_application_j03::Application_J03", "struct: Name int?"},
    {"comp_info_k01::CompInfo_K01",
     "struct: ComponentName string; ParentName string; CompNumInParent int; FeatNum int; InternalFeatId int"},
    {"compath_info_k01::ExtractPathElem_K01",
     "struct: ComponentName string; Type int; InternalFeatId int; Flag int; Shift int"},
    {"compath_info_k01::ExtractPath_K01", "sequence of compath_info_k01::ExtractPathElem_K01 flag 0"},
    {"compath_info_k01::CompPath_K01",
     "struct: ExtractAsmName string; ExtractCompName string; ExtractPath compath_info_k01::ExtractPath_K01"},
    {"pdmlocj03::pdmtxnmsg_j03", "uncounted struct"},
    {"nd_parameter_j03::ParameAccessTbl", "dictionary of int flag 0"},
    {"nd_parameter_j03::ParameterDef_J03",
     "struct: VyrEName string; DBName string?; ValueType int; Default nd_value_j03::Value_J03?; "
     "Restriction nd_value_restr_j03::ValueRestriction_J03?; AccessTbl nd_parameter_j03::ParameAccessTbl; "
     "DefinitOwner nd_application_j03::Application_J03; IsSystemParameter bool"},
    {"nd_parameter_j03::ParamArray", "sequence of nd_parameter_j03::Parameter_J03 flag 0"},
    {"nd_parameter_k01::ParameterDef_K01",
     "struct: VyrEName string; DBName string?; ValueType int; Default nd_value_k01::Value_K01?; "
     "Restriction nd_value_restr_k01::ValueRestriction_K01?; AccessTbl nd_parameter_j03::ParameAccessTbl; "
     "DefinitOwner nd_application_j03::Application_J03; IsSystemParameter bool; IsChanged bool; "
     "QuantType nd_unit_k01::QuantType_K01?; Description string?"},
    {"nd_parameter_k01::ParamTableRows_K01", "sequence of nd_parameter_k01::ParamTableRow_K01 flag 0"},
    {"nd_parameter_k01::ParamTableNamedRow_K01", "struct: Name string; Row nd_parameter_k01::ParamTableRow_K01"},
    {"nd_parameter_k01::InterpArr_K01", "sequence of int flag 0"},
    {"nd_parameter_k01::FuncDef_K01", "union: discr int; 0 TableFuncDef nd_parameter_k01::TableFuncDef_K01; "
                                      "1 RelFuncDef nd_parameter_k01::RelFuncDef_K01"},
    {"nd_parameter_k01::UnitDefArr_K01", "sequence of nd_unit_k01::UnitDef_K01 flag 0"},
    {"nd_parameter_k01::RelParSet_K01",
     "struct: Name string?; Units nd_parameter_k01::UnitDefArr_K01?; Parameters nd_parameter_k01::ParamDefArr_K01; "
     "Relations nd_parameter_k01::RelationSet_K01?"},
    {"nd_parameter_l03::ParameterDef_L03",
     "struct: VyrEName string; DBName string?; Label nd_value_l03::ParamLabel_L03?; ValueType int; "
     "Default nd_value_l03::Value_L03?; Restriction nd_value_restr_l03::ValueRestriction_L03?; "
     "AccessTbl nd_parameter_j03::ParameAccessTbl; DefinitOwner nd_application_j03::Application_J03; "
     "_Class int; IsChanged bool; QuantType nd_unit_k01::QuantType_K01?; Description string?"},
    {"nd_parameter_l03::TransParamSet_L03", "struct: ParamVals nd_value_l03::ValueDict_L03"},
    {"nd_process_steps_l01::ProcessSteps_L01", "struct: Step_id int; Step_num int"},
    {"nd_refonly_state_l01::RefOnlyStateRule_L01", "struct: RefDesignator intseq; Status int"},
    {"nd_refonly_state_l01::RefOnlyState_L01",
     "struct: Rules nd_refonly_state_l01::RefOnlyStateRuleArray_L01; RefOnlyStateName string; "
     "RefOnlyStateId int; GenAttrs int; AppAttrs int"},
    {"nd_simprep_l01::SimpRepRule_L01",
     "struct: RefDesignator intseq; Action nd_simprep_l01::SimpRepAction_L01; SubstIdTab intseq?; "
     "Substitute nd_simprep_global_l01::SubstituteStruct_L01?; SetBy int; Attrs int"},
    {"nd_simprep_l01::SimpRepArray_L01", "struct: SimpRepsArray nd_simprep_l01::SimpRepSeq_L01; MasterRepId int?"},
    {"nd_designate_k01::DsgntItem_K01",
     "struct: Id int; Type int; SubType int?; Name string; intName string; OwnerId int; OwnerType int; "
     "ModelLikeAttr int; FeatureStatus int?; FeatureInStockAttr bool?; Symbols nd_parameter_j03::ParamSet_J03?"},
    {"nd_designate_k01::DsgntItemArray", "sequence of nd_designate_k01::DsgntItem_K01 flag 0"},
    {"nd_designate_k01::DesignateData_K01", "struct: DesignatedItems nd_designate_k01::DsgntItemArray"},
    {"rta_l03::RunTimeAdapter_L03", "struct < rta_l01::RunTimeAdapter_L01"},
    {"rta_l01::FullModelName", "struct"},
    {"modstsintf_k03::ModifyStatusInfo_K03", "struct < object"},
    {"modstsintf_k03::ModelStampStatus_K03", "struct < modstsintf_k01::ModelStampStatus_K01"},
    {"nd_editor_l01::ModelEditor_L01", "struct < nd_editor_j03::ModelEditor_J03"},
};

TEST(NdReference, RegistryMatchesTheHandTypedTable)
{
    for (const RefRow &row : kReference) {
        SCOPED_TRACE(row.name);
        xrtti *t = xrtti::lookup(row.name);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->nameText(), row.name);
        EXPECT_EQ(ndShape(t), row.shape);
    }
}

} // namespace
