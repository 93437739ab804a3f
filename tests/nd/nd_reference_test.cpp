/*
** The registry after load against a table typed by hand from the schema
** tables, independent of the schema source and the generator: registry
** names, kinds, counted flags, bases, attributes in order with their types
** and optional flags, union labels, element types and flag bytes; for a
** type bound to the XML serializer also its type id and its fields in
** writing order with their kinds, typed from the binding tables and checked
** against the schema's descriptors and the built serializer descriptors.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "tests/nd/nd_shape.h"
#include "tests/nd/ndtest.h"

namespace {

/* A bound type also carries its local type id less the common package part
** (module.class) and its binding: kind, then the fields in writing order,
** each with the kind of value it is written as. */
struct RefRow {
    // The key passed to xrtti::lookup, written module::type. It also labels failures, so each row
    // should have its own name.
    const char *name;
    // The text ndShape must give for the type. A struct row names its base after "<" and then
    // lists only the attributes the type adds; "?" marks an optional one. In a union row the
    // number before a case is its label, and containers name their element type and flag byte.
    const char *shape;
    // Null marks a type that must have no serializer descriptor. The id cannot be worked out from
    // the name: pdmtrail_l03::PDMTRecord_L03 has its id under nd_pdmtrail_l03, and
    // ndmodel_l03_p::Model_L03_P has its id under ndmodel_l03_d. A new row needs the id typed from
    // the binding tables.
    const char *id = nullptr;
    // Given together with id or not at all, because the binding tests skip or branch on id alone
    // and then compare this text without a null check. It differs from shape in that inherited
    // fields are written out, while optional marks, case labels and element types are dropped.
    const char *binding = nullptr;
};

// Each row stands alone, so the order has no effect and a type may mention others that have no
// row, as BaseMatrix43_L01 does with BaseVector_L01. For a derived type compare the two texts:
// Value_K01 adds only unit to its base in the shape, but its binding lists Value, DoubleEpsilon
// and unit. A change to a base type therefore means editing the binding of each row derived from
// it.
const RefRow kReference[] = {
    {"nd_unit_k01::QuantType_K01",
     "struct: Length int; Time int; Mass int; Temperature int; Current int; "
     "Luminosity int; Angle int; Divider int?; Name string?",
     "nd_unit_k01.QuantType_K01_i",
     "struct: Length int; Time int; Mass int; Temperature int; Current int; Luminosity int; Angle int; Divider int; "
     "Name string"},
    {"nd_unit_k01::UnitDef_K01",
     "struct: Type nd_unit_k01::QuantType_K01?; System int; Scale real; Offset real; "
     "Name string?; Expression string?",
     "nd_unit_k01.UnitDef_K01_i",
     "struct: Type object; System int; Scale real; Offset real; Name string; Expression string"},
    {"nd_value_j03::SimpleValue_J03",
     "union: discr int; 1 Bool bool; 2 Integer int; 3 Real real; 4 String string; 5 TimeString string",
     "nd_value_j03.SimpleValue_J03_i", "union: Bool bool; Integer int; Real real; String string; TimeString string"},
    {"nd_value_j03::Value_J03", "struct: Value nd_value_j03::SimpleValue_J03; DoubleEpsilon real?",
     "nd_value_j03.Value_J03_i", "struct: Value union; DoubleEpsilon real"},
    {"nd_value_j03::SimpleValueDict_J03", "dictionary of nd_value_j03::SimpleValue_J03 flag 0",
     "nd_value_j03.SimpleValueDict_J03_i", "dictionary"},
    {"nd_value_k01::ValueDict_K01", "dictionary of nd_value_k01::Value_K01 flag 1", "nd_value_k01.ValueDict_K01_i",
     "dictionary"},
    {"nd_value_k01::Value_K01", "struct < nd_value_j03::Value_J03: unit nd_unit_k01::UnitDef_K01?",
     "nd_value_k01.Value_K01_i", "struct: Value union; DoubleEpsilon real; unit object"},
    {"nd_value_l03::ValueDict_L03", "dictionary of nd_value_l03::Value_L03 flag 1", "nd_value_l03.ValueDict_L03_i",
     "dictionary"},
    {"nd_value_l03::ParamLabel_L03", "union: discr int; 1 Label string; 2 Icon string", "nd_value_l03.ParamLabel_L03_i",
     "union: Label string; Icon string"},
    {"nd_value_l03::Icon_L03", "struct: Name string; Description string?", "nd_value_l03.Icon_L03_i",
     "struct: Name string; Description string"},
    {"nd_value_l03::Link_L03", "struct: Tag nd_value_l03::ParamLabel_L03; URL string", "nd_value_l03.Link_L03_i",
     "struct: Tag union; URL string"},
    {"nd_value_l03::User_L03", "struct: FullName string; Email string", "nd_value_l03.User_L03_i",
     "struct: FullName string; Email string"},
    {"nd_value_l03::SimpleValue_L03",
     "union: discr int; 1 Bool bool; 2 Integer int; 3 Real real; 4 String string; 5 TimeString string; "
     "6 Icon nd_value_l03::Icon_L03; 7 Link nd_value_l03::Link_L03; 8 User nd_value_l03::User_L03",
     "nd_value_l03.SimpleValue_L03_i",
     "union: Bool bool; Integer int; Real real; String string; TimeString string; Icon object; Link object; User "
     "object"},
    {"nd_value_l03::Value_L03",
     "struct: Value nd_value_l03::SimpleValue_L03; DoubleEpsilon real?; "
     "unit nd_unit_k01::UnitDef_K01?",
     "nd_value_l03.Value_L03_i", "struct: Value union; DoubleEpsilon real; unit object"},
    {"nd_value_l03::SimpleValueDict_L03", "dictionary of nd_value_l03::SimpleValue_L03 flag 0",
     "nd_value_l03.SimpleValueDict_L03_i", "dictionary"},
    {"nd_value_restr_j03::RangeRestriction", "struct: Min nd_value_j03::Value_J03; Max nd_value_j03::Value_J03",
     "nd_value_restr_j03.RangeRestriction_i", "struct: Min object; Max object"},
    {"nd_value_restr_j03::EnumRestriction_J03", "sequence of nd_value_j03::Value_J03 flag 0",
     "nd_value_restr_j03.EnumRestriction_J03_i", "sequence"},
    {"nd_value_restr_j03::ValueRestriction_J03",
     "union: discr int; 1 Range nd_value_restr_j03::RangeRestriction; "
     "2 Enum nd_value_restr_j03::EnumRestriction_J03",
     "nd_value_restr_j03.ValueRestriction_J03_i", "union: Range object; Enum sequence"},
    {"nd_value_restr_k01::RangeRestriction_K01",
     "struct: Min nd_value_k01::Value_K01?; Max nd_value_k01::Value_K01?; InclMin bool; InclMax bool",
     "nd_value_restr_k01.RangeRestriction_K01_i", "struct: Min object; Max object; InclMin bool; InclMax bool"},
    {"nd_value_restr_k01::EnumRestriction_K01", "sequence of nd_value_k01::Value_K01 flag 0",
     "nd_value_restr_k01.EnumRestriction_K01_i", "sequence"},
    {"nd_value_restr_k01::NameList_K01", "sequence of string flag 0", "nd_value_restr_k01.NameList_K01_i", "sequence"},
    {"nd_value_restr_k01::ValueRestriction_K01",
     "union: discr int; 1 Range nd_value_restr_k01::RangeRestriction_K01; "
     "2 Enum nd_value_restr_k01::EnumRestriction_K01; 3 Table nd_value_restr_k01::NameList_K01",
     "nd_value_restr_k01.ValueRestriction_K01_i", "union: Range object; Enum sequence; Table sequence"},
    {"nd_value_restr_l03::RangeRestriction_L03",
     "struct: Min nd_value_l03::Value_L03?; Max nd_value_l03::Value_L03?; InclMin bool; InclMax bool",
     "nd_value_restr_l03.RangeRestriction_L03_i", "struct: Min object; Max object; InclMin bool; InclMax bool"},
    {"nd_value_restr_l03::EnumRestriction_L03", "sequence of nd_value_l03::Value_L03 flag 0",
     "nd_value_restr_l03.EnumRestriction_L03_i", "sequence"},
    {"nd_value_restr_l03::NameList_L03", "sequence of string flag 0", "nd_value_restr_l03.NameList_L03_i", "sequence"},
    {"nd_value_restr_l03::SR_UnOperation_L03", "struct: Operation int; Operand nd_value_restr_l03::RelOperand_L03",
     "nd_value_restr_l03.SR_UnOperation_L03_i", "struct: Operation int; Operand object"},
    {"nd_value_restr_l03::SR_BinOperation_L03",
     "struct: Operation int; Operand1 nd_value_restr_l03::RelOperand_L03; "
     "Operand2 nd_value_restr_l03::RelOperand_L03",
     "nd_value_restr_l03.SR_BinOperation_L03_i", "struct: Operation int; Operand1 object; Operand2 object"},
    {"nd_value_restr_l03::SR_Switch_L03",
     "struct: Discriminator nd_value_restr_l03::RelOperand_L03; Variant1 nd_value_restr_l03::RelOperand_L03; "
     "Variant2 nd_value_restr_l03::RelOperand_L03",
     "nd_value_restr_l03.SR_Switch_L03_i", "struct: Discriminator object; Variant1 object; Variant2 object"},
    {"nd_value_restr_l03::StructRelation_L03",
     "union: discr int; 1 Literal nd_value_l03::Value_L03; 2 Reference string; "
     "3 UnOper nd_value_restr_l03::SR_UnOperation_L03; 4 BinOper nd_value_restr_l03::SR_BinOperation_L03; "
     "5 Switch nd_value_restr_l03::SR_Switch_L03",
     "nd_value_restr_l03.StructRelation_L03_i",
     "union: Literal object; Reference string; UnOper object; BinOper object; Switch object"},
    {"nd_value_restr_l03::RelOperand_L03", "struct: Relation nd_value_restr_l03::StructRelation_L03",
     "nd_value_restr_l03.RelOperand_L03_i", "struct: Relation union"},
    {"nd_value_restr_l03::ValueRestriction_L03",
     "union: discr int; 1 Range nd_value_restr_l03::RangeRestriction_L03; "
     "2 Enum nd_value_restr_l03::EnumRestriction_L03; 3 Table nd_value_restr_l03::NameList_L03; "
     "4 Relation nd_value_restr_l03::StructRelation_L03",
     "nd_value_restr_l03.ValueRestriction_L03_i", "union: Range object; Enum sequence; Table sequence; Relation union"},
    {"nd_view_mgr_l01::VMBaseType_L01", "struct: Id int; Type int; Name string", "nd_view_mgr_l01.VMBaseType_L01_i",
     "struct: Id int; Type int; Name string"},
    {"nd_view_mgr_l01::VMBaseTypeList_L01", "sequence of nd_view_mgr_l01::VMBaseType_L01 flag 0",
     "nd_view_mgr_l01.VMBaseTypeList_L01_i", "sequence"},
    {"nd_view_mgr_l01::VMBaseRep_L01", "struct: ActiveId int; BaseStateList nd_view_mgr_l01::VMBaseTypeList_L01",
     "nd_view_mgr_l01.VMBaseRep_L01_i", "struct: ActiveId int; BaseStateList sequence"},
    {"nd_view_mgr_l01::VMCombState_L01",
     "struct < nd_view_mgr_l01::VMBaseType_L01: BaseTypeList nd_view_mgr_l01::VMBaseTypeList_L01",
     "nd_view_mgr_l01.VMCombState_L01_i", "struct: Id int; Type int; Name string; BaseTypeList sequence"},
    {"nd_view_mgr_l01::VMCombRep_L01", "struct < nd_view_mgr_l01::VMBaseRep_L01", "nd_view_mgr_l01.VMCombRep_L01_i",
     "struct: ActiveId int; BaseStateList sequence"},
    {"nd_view_mgr_l01::PICombState_L01", "struct < nd_view_mgr_l01::VMBaseType_L01",
     "nd_view_mgr_l01.PICombState_L01_i", "struct: Id int; Type int; Name string"},
    {"nd_view_mgr_l01_v2::VMCombState_L01_v2", "struct < nd_view_mgr_l01::VMCombState_L01: ShouldExplod bool",
     "nd_view_mgr_l01_v2.VMCombState_L01_v2_i",
     "struct: Id int; Type int; Name string; BaseTypeList sequence; ShouldExplod bool"},
    {"nd_view_mgr_l01_v2::VMCombRep_L01_v2", "struct < nd_view_mgr_l01::VMCombRep_L01",
     "nd_view_mgr_l01_v2.VMCombRep_L01_v2_i", "struct: ActiveId int; BaseStateList sequence"},
    {"nd_view_mgr_l03::VMCombState_L03", "struct < nd_view_mgr_l01::VMCombState_L01: Flag int",
     "nd_view_mgr_l03.VMCombState_L03_i", "struct: Id int; Type int; Name string; BaseTypeList sequence; Flag int"},
    {"nd_view_mgr_l03::VMCombRep_L03", "struct < nd_view_mgr_l01::VMCombRep_L01", "nd_view_mgr_l03.VMCombRep_L03_i",
     "struct: ActiveId int; BaseStateList sequence"},
    {"pdmtrail_l03::PDMTRecord_L03",
     "struct: ApplicationId nd_application_j03::Application_J03; "
     "ApplicationInstanceId int; Time int; RevString string",
     "nd_pdmtrail_l03.PDMTRecord_L03_i",
     "struct: ApplicationId object; ApplicationInstanceId int; Time int; RevString string"},
    {"pdmtrail_l03::PDMTRecordList_l03", "sequence of pdmtrail_l03::PDMTRecord_L03 flag 0",
     "nd_pdmtrail_l03.PDMTRecordList_l03_i", "sequence"},
    {"pdmtrail_l03::PDMTrail_L03", "struct: Records pdmtrail_l03::PDMTRecordList_l03; OwnerIdx int; LastSaveIdx int?",
     "nd_pdmtrail_l03.PDMTrail_L03_i", "struct: Records sequence; OwnerIdx int; LastSaveIdx int"},
    {"pdmtrail_vyre_l03::PDMTRecord_VyrE_L03",
     "struct < pdmtrail_l03::PDMTRecord_L03: UserName string; Comment string; Action int; StoredInKLX bool",
     "nd_pdmtrail_vyre_l03.PDMTRecord_VyrE_L03_i",
     "struct: ApplicationId object; ApplicationInstanceId int; Time int; RevString string; UserName string; Comment "
     "string; Action int; StoredInKLX bool"},
    {"pdmtrail_kvb_l03::PDMTRecord_Kvb_L03",
     "struct < pdmtrail_l03::PDMTRecord_L03: Values nd_value_l03::SimpleValueDict_L03; Version int",
     "nd_pdmtrail_kvb_l03.PDMTRecord_Kvb_L03_i",
     "struct: ApplicationId object; ApplicationInstanceId int; Time int; RevString string; Values dictionary; Version "
     "int"},
    {"nd_application_j03::Application_J03", "struct: Name int?", "nd_application_j03.Application_J03_i",
     "struct: Name int"},
    {"comp_info_k01::CompInfo_K01",
     "struct: ComponentName string; ParentName string; CompNumInParent int; FeatNum int; InternalFeatId int",
     "comp_info_k01.CompInfo_K01_i",
     "struct: ComponentName string; ParentName string; CompNumInParent int; FeatNum int; InternalFeatId int"},
    {"compath_info_k01::ExtractPathElem_K01",
     "struct: ComponentName string; Type int; InternalFeatId int; Flag int; Shift int",
     "compath_info_k01.ExtractPathElem_K01_i",
     "struct: ComponentName string; Type int; InternalFeatId int; Flag int; Shift int"},
    {"compath_info_k01::ExtractPath_K01", "sequence of compath_info_k01::ExtractPathElem_K01 flag 0",
     "compath_info_k01.ExtractPath_K01_i", "sequence"},
    {"compath_info_k01::CompPath_K01",
     "struct: ExtractAsmName string; ExtractCompName string; ExtractPath compath_info_k01::ExtractPath_K01",
     "compath_info_k01.CompPath_K01_i", "struct: ExtractAsmName string; ExtractCompName string; ExtractPath sequence"},
    {"pdmlocj03::pdmtxnmsg_j03", "uncounted struct"},
    {"nd_thumbnail_fi_l01::Thumbnail_L01", "struct: Width int; Height int; Image string",
     "nd_thumbnail_fi_l01.Thumbnail_L01_i", "struct: Width int; Height int; Image string"},
    {"ndauthapp_l01::AuthApp_L01", "struct: Name string; Version string", "ndauthapp_l01.AuthApp_L01_i",
     "struct: Name string; Version string"},
    {"nd_canvas_size_l01::CanvasSize_L01", "struct: Width int; Height int", "nd_canvas_size_l01.CanvasSize_L01_i",
     "struct: Width int; Height int"},
    {"nd_mfgenc_j03::MfgEnc_J03", "struct: MfgModelXML string; MiscData stringseq", "nd_mfgenc_j03.MfgEnc_J03_i",
     "struct: MfgModelXML string; MiscData sequence"},
    {"nd_modelprop_j03::ReferenceControl_J03",
     "struct: GeomRestr int; IsGeomRestrRecursive bool; Scope int; ViolRestriction int",
     "nd_modelprop_j03.ReferenceControl_J03_i",
     "struct: GeomRestr int; IsGeomRestrRecursive bool; Scope int; ViolRestriction int"},
    {"nd_modelprop_j03::ModelProperties_J03",
     "struct: DbkeySize int; ReferenceControl nd_modelprop_j03::ReferenceControl_J03?",
     "nd_modelprop_j03.ModelProperties_J03_i", "struct: DbkeySize int; ReferenceControl object"},
    {"nd_explstate_l01::BaseMatrix43_L01",
     "struct: X_Vect nd_explstate_l01::BaseVector_L01; Y_Vect nd_explstate_l01::BaseVector_L01; "
     "Z_Vect nd_explstate_l01::BaseVector_L01; Origin_Coords nd_explstate_l01::BaseVector_L01",
     "nd_explstate_l01.BaseMatrix43_L01_i",
     "struct: X_Vect object; Y_Vect object; Z_Vect object; Origin_Coords object"},
    {"nd_explstate_l01::BaseGenInfo_L01", "struct: OffLine_Font int; OffLine_Color int; OffLine_width int",
     "nd_explstate_l01.BaseGenInfo_L01_i", "struct: OffLine_Font int; OffLine_Color int; OffLine_width int"},
    {"nd_explstate_l01::ESOlinePointArr_L01", "sequence of nd_explstate_l01::BaseVector_L01 flag 0",
     "nd_explstate_l01.ESOlinePointArr_L01_i", "sequence"},
    {"nd_explstate_l01::ExplState_OlineSel3d", "struct: MembPath intseq; SelType int; SelId int",
     "nd_explstate_l01.ExplState_OlineSel3d_i", "struct: MembPath sequence; SelType int; SelId int"},
    {"nd_explstate_l01::ExplState_OffLine_L01",
     "struct: OffLineID int; JogPointArr nd_explstate_l01::ESOlineJogArr_L01; "
     "OffLineFirstRef nd_explstate_l01::ExplState_OlineSel3d; OffLineSecondRef nd_explstate_l01::ExplState_OlineSel3d; "
     "OLineStartLength real; OLineEndLength real; OLinePointArr nd_explstate_l01::ESOlinePointArr_L01; "
     "OLineGenInfo nd_explstate_l01::BaseGenInfo_L01",
     "nd_explstate_l01.ExplState_OffLine_L01_i",
     "struct: OffLineID int; JogPointArr sequence; OffLineFirstRef object; OffLineSecondRef object; OLineStartLength "
     "real; OLineEndLength real; OLinePointArr sequence; OLineGenInfo object"},
    {"nd_explstate_l01::ExplStateMembArr", "sequence of nd_explstate_l01::ExplState_Member_L01 flag 0",
     "nd_explstate_l01.ExplStateMembArr_i", "sequence"},
    {"nd_explstate_l01::ExplStateRule_L01",
     "struct < nd_view_mgr_l01::VMBaseType_L01: ExpStateType int; ExpStateCompArr nd_explstate_l01::ExplStateMembArr; "
     "ExpStateOlineArr nd_explstate_l01::ESOlineArr_L01?; DefOLineGenInfo nd_explstate_l01::BaseGenInfo_L01",
     "nd_explstate_l01.ExplStateRule_L01_i",
     "struct: Id int; Type int; Name string; ExpStateType int; ExpStateCompArr sequence; ExpStateOlineArr sequence; "
     "DefOLineGenInfo object"},
    {"nd_explstate_l01::ExplStateTotalArr", "sequence of nd_explstate_l01::ExplStateRule_L01 flag 0",
     "nd_explstate_l01.ExplStateTotalArr_i", "sequence"},
    {"nd_layerstate_l01::LayerStatus_L01", "struct < nd_view_mgr_l01::VMBaseType_L01: DisplayStatus int",
     "nd_layerstate_l01.LayerStatus_L01_i", "struct: Id int; Type int; Name string; DisplayStatus int"},
    {"nd_layerstate_l01::LayerStateItem_L01",
     "struct < nd_view_mgr_l01::VMBaseType_L01: LayerStatusList nd_layerstate_l01::LayerStatusSeq_L01",
     "nd_layerstate_l01.LayerStateItem_L01_i", "struct: Id int; Type int; Name string; LayerStatusList sequence"},
    {"nd_layerstate_l01::LayerStates_L01", "struct: LayerStateList nd_layerstate_l01::LayerStateItemSeq_L01",
     "nd_layerstate_l01.LayerStates_L01_i", "struct: LayerStateList sequence"},
    {"nd_famtable_j03::InstanceSeq_J03", "sequence of nd_famtable_j03::Instance_J03 flag 0",
     "nd_famtable_j03.InstanceSeq_J03_i", "sequence"},
    {"nd_famtable_j03::ValueDict_J03", "dictionary of nd_value_j03::Value_J03 flag 1",
     "nd_famtable_j03.ValueDict_J03_i", "dictionary"},
    {"nd_famtable_j03::Instance_J03",
     "struct: Name string; AsStoredName string; IsLocked bool; IsExtLocked bool; VerifyStatus int; "
     "CellValues nd_famtable_j03::ValueDict_J03?; CellComments stringdict?; Items nd_famtable_j03::ItemSeq_J03?; "
     "Children nd_famtable_j03::InstanceSeq_J03?",
     "nd_famtable_j03.Instance_J03_i",
     "struct: Name string; AsStoredName string; IsLocked bool; IsExtLocked bool; VerifyStatus int; CellValues "
     "dictionary; CellComments dictionary; Items sequence; Children sequence"},
    {"nd_famtable_j03::Item_J03", "struct: Name string; Type int; Title string?; Attribute int",
     "nd_famtable_j03.Item_J03_i", "struct: Name string; Type int; Title string; Attribute int"},
    {"nd_famtable_j03::FamilyTable_J03", "struct: TopParent nd_famtable_j03::Instance_J03",
     "nd_famtable_j03.FamilyTable_J03_i", "struct: TopParent object"},
    {"nd_namedview_l01::PanZoomMatrix",
     "struct: PZ_00 real; PZ_01 real; PZ_02 real; PZ_03 real; PZ_10 real; PZ_11 real; PZ_12 real; PZ_13 real; "
     "PZ_20 real; PZ_21 real; PZ_22 real; PZ_23 real; PZ_30 real; PZ_31 real; PZ_32 real; PZ_33 real",
     "nd_namedview_l01.PanZoomMatrix_i",
     "struct: PZ_00 real; PZ_01 real; PZ_02 real; PZ_03 real; PZ_10 real; PZ_11 real; PZ_12 real; PZ_13 real; PZ_20 "
     "real; PZ_21 real; PZ_22 real; PZ_23 real; PZ_30 real; PZ_31 real; PZ_32 real; PZ_33 real"},
    {"nd_namedview_l01::NamedView_L01",
     "struct < nd_view_mgr_l01::VMBaseType_L01: "
     "VMatrix nd_namedview_l01::ViewMatrix?; PZMatrix nd_namedview_l01::PanZoomMatrix?",
     "nd_namedview_l01.NamedView_L01_i", "struct: Id int; Type int; Name string; VMatrix object; PZMatrix object"},
    {"nd_namedview_l01::NamedViewList_L01", "sequence of nd_namedview_l01::NamedView_L01 flag 0",
     "nd_namedview_l01.NamedViewList_L01_i", "sequence"},
    {"nd_style_l01::StyleRule_L01",
     "struct: RefDesignator intseq; Action nd_style_l01::StyleAction_L01; SubstIdTab intseq?; "
     "Substitute nd_simprep_global_l01::SubstituteStruct_L01?; SetBy int; Attrs int",
     "nd_style_l01.StyleRule_L01_i",
     "struct: RefDesignator sequence; Action object; SubstIdTab sequence; Substitute object; SetBy int; Attrs int"},
    {"nd_style_l01::StyleRuleArray_L01", "sequence of nd_style_l01::StyleRule_L01 flag 0",
     "nd_style_l01.StyleRuleArray_L01_i", "sequence"},
    {"nd_style_l01::Style_L01",
     "struct: Rules nd_style_l01::StyleRuleArray_L01; StyleName string; StyleId int; GenAttrs int; AppAttrs int",
     "nd_style_l01.Style_L01_i", "struct: Rules sequence; StyleName string; StyleId int; GenAttrs int; AppAttrs int"},
    {"nd_style_l01::StylesArray_L01", "struct: StylesArray nd_style_l01::StyleSeq_L01",
     "nd_style_l01.StylesArray_L01_i", "struct: StylesArray sequence"},
    {"nd_sysparam_j03::SystemParameters_J03", "struct: Parameters nd_parameter_j03::ParamSet_J03",
     "nd_sysparam_j03.SystemParameters_J03_i", "struct: Parameters object"},
    {"nd_figure_l01::Figure_L01",
     "struct: Id int; Label string; CanvasSize nd_canvas_size_l01::CanvasSize_L01; "
     "Thumbnail nd_thumbnail_fi_l01::Thumbnail_L01; FilmStripHolder nd_figure_l01::FigureList_L01; "
     "CombState nd_view_mgr_l01::PICombState_L01; ProcessSteps nd_process_steps_l01::ProcessSteps_L01",
     "nd_figure_l01.Figure_L01_i",
     "struct: Id int; Label string; CanvasSize object; Thumbnail object; FilmStripHolder object; CombState object; "
     "ProcessSteps object"},
    {"nd_figure_l01::FigureSeq_L01", "sequence of nd_figure_l01::Figure_L01 flag 0", "nd_figure_l01.FigureSeq_L01_i",
     "sequence"},
    {"nd_figure_l01::FigureList_L01", "struct: FigureSeq nd_figure_l01::FigureSeq_L01",
     "nd_figure_l01.FigureList_L01_i", "struct: FigureSeq sequence"},
    {"ndmodel_j03::Model_J03",
     "struct: Descriptor ndmoddeps_j03::ModelDescriptor_J03; Verified bool; "
     "Properties nd_modelprop_j03::ModelProperties_J03?; Dependencies ndmoddeps_j03::ModelDependencies_J03?; "
     "Parameters nd_parameter_j03::ParamSet_J03?; FamTable nd_famtable_j03::FamilyTable_J03?",
     "ndmodel_j03.Model_J03_i",
     "struct: Descriptor object; Verified bool; Properties object; Dependencies object; Parameters object; FamTable "
     "object"},
    {"ndmodel_j03::ModelSeq_J03", "sequence of ndmodel_j03::Model_J03 flag 0", "ndmodel_j03.ModelSeq_J03_i",
     "sequence"},
    {"ndmodel_k01::Model_K01", "struct < ndmodel_j03::Model_J03: DesignatedItems nd_designate_k01::DesignateData_K01?",
     "ndmodel_k01.Model_K01_i",
     "struct: Descriptor object; Verified bool; Properties object; Dependencies object; Parameters object; FamTable "
     "object; DesignatedItems object"},
    {"ndmodel_l01::BoundingBoxMatrix", "struct: B_00 real; B_01 real; B_02 real; B_10 real; B_11 real; B_12 real",
     "ndmodel_l01.BoundingBoxMatrix_i", "struct: B_00 real; B_01 real; B_02 real; B_10 real; B_11 real; B_12 real"},
    {"ndmodel_l01::Model_L01",
     "struct: Descriptor ndmoddeps_j03::ModelDescriptor_J03; Verified bool; "
     "Properties nd_modelprop_j03::ModelProperties_J03?; Dependencies ndmoddeps_l01::ModelDependencies_L01?; "
     "Parameters nd_parameter_j03::ParamSet_J03?; FamTable nd_famtable_j03::FamilyTable_J03?; "
     "DesignatedItems nd_designate_k01::DesignateData_K01?; BoundingBox ndmodel_l01::BoundingBoxMatrix?",
     "ndmodel_l01.Model_L01_i",
     "struct: Descriptor object; Verified bool; Properties object; Dependencies object; Parameters object; FamTable "
     "object; DesignatedItems object; BoundingBox object"},
    {"ndmodel_l01::ModelSeq_L01", "sequence of ndmodel_l01::Model_L01 flag 0", "ndmodel_l01.ModelSeq_L01_i",
     "sequence"},
    {"ndmodel_l03::InstanceSeq_L03", "sequence of ndmodel_l03::Instance_L03 flag 0", "ndmodel_l03.InstanceSeq_L03_i",
     "sequence"},
    {"ndmodel_l03::UobjId_L03", "struct: time int; random_num int; hostid int", "ndmodel_l03.UobjId_L03_i",
     "struct: time int; random_num int; hostid int"},
    {"ndmodel_l03::Instance_L03",
     "struct: Name string; AsStoredName string; IsLocked bool; IsExtLocked bool; VerifyStatus int; "
     "CellValues nd_value_k01::ValueDict_K01?; CellComments stringdict?; Items nd_famtable_j03::ItemSeq_J03?; "
     "Children ndmodel_l03::InstanceSeq_L03?; ModelIncr ndmodel_l03::Model_L03?; "
     "SysParamsIncr nd_parameter_j03::ParamArray?",
     "ndmodel_l03.Instance_L03_i",
     "struct: Name string; AsStoredName string; IsLocked bool; IsExtLocked bool; VerifyStatus int; CellValues "
     "dictionary; CellComments dictionary; Items sequence; Children sequence; ModelIncr object; SysParamsIncr "
     "sequence"},
    {"ndmodel_l03::FamilyTable_L03", "struct: TopParent ndmodel_l03::Instance_L03", "ndmodel_l03.FamilyTable_L03_i",
     "struct: TopParent object"},
    {"ndmodel_l03::Model_L03",
     "struct: Descriptor ndmoddeps_j03::ModelDescriptor_J03; Verified bool; "
     "Properties nd_modelprop_j03::ModelProperties_J03?; Dependencies ndmoddeps_l03::ModelDependencies_L03?; "
     "Parameters nd_parameter_k01::ParamSet_K01?; FamTable ndmodel_l03::FamilyTable_L03?; "
     "VerKey ndmodel_l03::UobjId_L03?; DesignatedItems nd_designate_k01::DesignateData_K01?; "
     "BoundingBox ndmodel_l01::BoundingBoxMatrix?",
     "ndmodel_l03.Model_L03_i",
     "struct: Descriptor object; Verified bool; Properties object; Dependencies object; Parameters object; FamTable "
     "object; VerKey object; DesignatedItems object; BoundingBox object"},
    {"ndmodel_l03::ModelSeq_L03", "sequence of ndmodel_l03::Model_L03 flag 0", "ndmodel_l03.ModelSeq_L03_i",
     "sequence"},
    {"ndmodel_l03_p::Model_L03_P", "struct < ndmodel_l03::Model_L03", "ndmodel_l03_d.Model_L03_P_i",
     "struct: Descriptor object; Verified bool; Properties object; Dependencies object; Parameters object; FamTable "
     "object; VerKey object; DesignatedItems object; BoundingBox object"},
    {"ndmodel_l03_d::Model_L03_D", "struct < ndmodel_l03_p::Model_L03_P", "ndmodel_l03_d.Model_L03_D_i",
     "struct: Descriptor object; Verified bool; Properties object; Dependencies object; Parameters object; FamTable "
     "object; VerKey object; DesignatedItems object; BoundingBox object"},
    {"ndmoddeps_j03::Dependency_J03",
     "struct: ToModelDescriptor ndmoddeps_j03::ModelDescriptor_J03; ToModelNameAsStored string; "
     "ToLibraryNameAsStored string?; DepType int; Reason string?; Flags int?; IsRequiredDependency bool; "
     "IsDummyDependency bool; IsInstDummyDependency bool; IsMemberDependency bool; IsBOMMemberDependency bool; "
     "IsSuppressed bool; IsUnplaced bool; IsGeneric bool; IsInterchange bool; CompCount int?; "
     "Component ndmoddeps_j03::Component_J03?; IndirectMember intseq?; Parameters nd_parameter_j03::ParamSet_J03?",
     "ndmoddeps_j03.Dependency_J03_i",
     "struct: ToModelDescriptor object; ToModelNameAsStored string; ToLibraryNameAsStored string; DepType int; Reason "
     "string; Flags int; CompCount int; Component object; IndirectMember sequence; Parameters object"},
    {"ndmoddeps_j03::CompMatrix",
     "struct: E_00 real; E_01 real; E_02 real; E_10 real; E_11 real; E_12 real; "
     "E_20 real; E_21 real; E_22 real; E_30 real; E_31 real; E_32 real",
     "ndmoddeps_j03.CompMatrix_i",
     "struct: E_00 real; E_01 real; E_02 real; E_10 real; E_11 real; E_12 real; E_20 real; E_21 real; E_22 real; E_30 "
     "real; E_31 real; E_32 real"},
    {"ndmoddeps_l01::CompInstrAdd_L01",
     "union: discr int; 0 Unplaced ndmoddeps_l01::CompInstrAddUnplaced_L01?; "
     "1 Packaged ndmoddeps_l01::CompInstrAddPackaged_L01?; 2 Matching ndmoddeps_l01::CompInstrAddMatching_L01",
     "ndmoddeps_l01.CompInstrAdd_L01_i", "union: Unplaced object; Packaged object; Matching object"},
    {"ndmoddeps_l01::CompInstrReplace_L01",
     "union: discr int; 0 Automatic ndmoddeps_l01::CompInstrReplWith_L01; "
     "1 ByFamTab ndmoddeps_l01::CompInstrReplWith_L01; 2 ByIntchGrp ndmoddeps_l01::CompInstrReplByIntchGrp_L01; "
     "3 ByLayout ndmoddeps_l01::CompInstrReplByLayout_L01",
     "ndmoddeps_l01.CompInstrReplace_L01_i",
     "union: Automatic object; ByFamTab object; ByIntchGrp object; ByLayout object"},
    {"ndmoddeps_l01::CompInstruction_L01",
     "union: discr int; 0 Add ndmoddeps_l01::CompInstrAdd_L01; 1 Replace ndmoddeps_l01::CompInstrReplace_L01; "
     "2 Remove ndmoddeps_l01::CompInstrRemove_L01?; 3 Suppress ndmoddeps_l01::CompInstrSuppress_L01?; "
     "4 Resume ndmoddeps_l01::CompInstrResume_L01?",
     "ndmoddeps_l01.CompInstruction_L01_i",
     "union: Add union; Replace union; Remove object; Suppress object; Resume object"},
    {"ndmoddeps_l01::CompInstrRemove_L01", "struct", "ndmoddeps_l01.CompInstrRemove_L01_i", "struct"},
    {"ndmoddeps_l01::CompInstrReplByLayout_L01", "struct < ndmoddeps_l01::CompInstrReplWith_L01: layout string",
     "ndmoddeps_l01.CompInstrReplByLayout_L01_i", "struct: model string; layout string"},
    {"ndmoddeps_l01::Dependency_L01",
     "struct < ndmoddeps_j03::Dependency_J03: CompInstruction ndmoddeps_l01::CompInstruction_L01?",
     "ndmoddeps_l01.Dependency_L01_i",
     "struct: ToModelDescriptor object; ToModelNameAsStored string; ToLibraryNameAsStored string; DepType int; Reason "
     "string; Flags int; CompCount int; Component object; IndirectMember sequence; Parameters object; CompInstruction "
     "union"},
    {"ndmoddeps_l03::Dependency_L03",
     "struct < ndmoddeps_l01::Dependency_L01: Parameters_K01 nd_parameter_k01::ParamSet_K01?",
     "ndmoddeps_l03.Dependency_L03_i",
     "struct: ToModelDescriptor object; ToModelNameAsStored string; ToLibraryNameAsStored string; DepType int; Reason "
     "string; Flags int; CompCount int; Component object; IndirectMember sequence; Parameters object; CompInstruction "
     "union; Parameters_K01 object"},
    {"ndmoddeps_l03::ModelDependencies_L03", "struct: Dependencies ndmoddeps_l03::DependencySet_L03",
     "ndmoddeps_l03.ModelDependencies_L03_i", "struct: Dependencies sequence"},
    {"ndmoddeps_l03::DependencySet_L03", "sequence of ndmoddeps_l03::Dependency_L03 flag 0",
     "ndmoddeps_l03.DependencySet_L03_i", "sequence"},
    {"ndpobject_j01::Model_J01",
     "struct: Descriptor ndpobject_j01::ModelDescriptor_J01; Parameters ndpobject_j01::ModelParameters_J01?; "
     "Dependencies ndpobject_j01::ModelDependencies_J01?; FamilyTable ndpobject_j01::ModelFamilyTable_J01?; "
     "RevNum int",
     "ndpobject_j01.Model_J01_i",
     "struct: Descriptor object; Parameters object; Dependencies object; FamilyTable object; RevNum int"},
    {"ndpobject_j01::ModelDescriptor_J01", "struct: Name string; LibraryName string?; Type string; SubType string?",
     "ndpobject_j01.ModelDescriptor_J01_i", "struct: Name string; LibraryName string; Type string; SubType string"},
    {"ndpobject_j01::ParamValue_J01",
     "union: discr int; 0 StringValue string; 1 IntValue int; 2 BoolValue bool; "
     "3 DoubleValue real; 4 DateValue string",
     "ndpobject_j01.ParamValue_J01_i",
     "union: StringValue string; IntValue int; BoolValue bool; DoubleValue real; DateValue string"},
    {"ndpobject_j01::ParameterDict", "dictionary of ndpobject_j01::Parameter_J01 flag 0",
     "ndpobject_j01.ParameterDict_i", "dictionary"},
    {"ndpobject_j01::Dependency_J01",
     "struct: ToModelDescriptor ndpobject_j01::ModelDescriptor_J01; ToModelNameAsStored string; "
     "ToLibraryNameAsStored string?; ComponentId int?; ComponentName string?; DepType int?; "
     "IsRequiredDependency bool; IsDummyDependency bool; IsInstDummyDependency bool; IsMemberDependency bool; "
     "IsBOMMemberDependency bool; IsSuppressed bool; IsUnplaced bool; IsGeneric bool; IsInterchange bool; "
     "Count int?; Parameters ndpobject_j01::ParameterDict?; Reason string?",
     "ndpobject_j01.Dependency_J01_i",
     "struct: ToModelDescriptor object; ToModelNameAsStored string; ToLibraryNameAsStored string; ComponentId int; "
     "ComponentName string; DepType int; Count int; Parameters dictionary; Reason string"},
    {"ndpobject_j01::DependencySet", "sequence of ndpobject_j01::Dependency_J01 flag 0",
     "ndpobject_j01.DependencySet_i", "sequence"},
    {"ndpobject_j01::GenericInstanceRelationship_J01",
     "struct: InstanceName string; InstanceNameAsStored string; Instance ndpobject_j01::Model_J01?",
     "ndpobject_j01.GenericInstanceRelationship_J01_i",
     "struct: InstanceName string; InstanceNameAsStored string; Instance object"},
    {"nd_parameter_j03::ParameAccessTbl", "dictionary of int flag 0", "nd_parameter_j03.ParameAccessTbl_i",
     "dictionary"},
    {"nd_parameter_j03::ParameterDef_J03",
     "struct: VyrEName string; DBName string?; ValueType int; Default nd_value_j03::Value_J03?; "
     "Restriction nd_value_restr_j03::ValueRestriction_J03?; AccessTbl nd_parameter_j03::ParameAccessTbl; "
     "DefinitOwner nd_application_j03::Application_J03; IsSystemParameter bool",
     "nd_parameter_j03.ParameterDef_J03_i",
     "struct: VyrEName string; DBName string; ValueType int; Default object; Restriction union; AccessTbl dictionary; "
     "DefinitOwner object; IsSystemParameter bool"},
    {"nd_parameter_j03::ParamArray", "sequence of nd_parameter_j03::Parameter_J03 flag 0",
     "nd_parameter_j03.ParamArray_i", "sequence"},
    {"nd_parameter_k01::ParameterDef_K01",
     "struct: VyrEName string; DBName string?; ValueType int; Default nd_value_k01::Value_K01?; "
     "Restriction nd_value_restr_k01::ValueRestriction_K01?; AccessTbl nd_parameter_j03::ParameAccessTbl; "
     "DefinitOwner nd_application_j03::Application_J03; IsSystemParameter bool; IsChanged bool; "
     "QuantType nd_unit_k01::QuantType_K01?; Description string?",
     "nd_parameter_k01.ParameterDef_K01_i",
     "struct: VyrEName string; DBName string; ValueType int; Default object; Restriction union; AccessTbl dictionary; "
     "DefinitOwner object; IsSystemParameter bool; IsChanged bool; QuantType object; Description string"},
    {"nd_parameter_k01::ParamTableRows_K01", "sequence of nd_parameter_k01::ParamTableRow_K01 flag 0",
     "nd_parameter_k01.ParamTableRows_K01_i", "sequence"},
    {"nd_parameter_k01::ParamTableNamedRow_K01", "struct: Name string; Row nd_parameter_k01::ParamTableRow_K01",
     "nd_parameter_k01.ParamTableNamedRow_K01_i", "struct: Name string; Row sequence"},
    {"nd_parameter_k01::InterpArr_K01", "sequence of int flag 0", "nd_parameter_k01.InterpArr_K01_i", "sequence"},
    {"nd_parameter_k01::FuncDef_K01",
     "union: discr int; 0 TableFuncDef nd_parameter_k01::TableFuncDef_K01; "
     "1 RelFuncDef nd_parameter_k01::RelFuncDef_K01",
     "nd_parameter_k01.FuncDef_K01_i", "union: TableFuncDef object; RelFuncDef object"},
    {"nd_parameter_k01::UnitDefArr_K01", "sequence of nd_unit_k01::UnitDef_K01 flag 0",
     "nd_parameter_k01.UnitDefArr_K01_i", "sequence"},
    {"nd_parameter_k01::RelParSet_K01",
     "struct: Name string?; Units nd_parameter_k01::UnitDefArr_K01?; Parameters nd_parameter_k01::ParamDefArr_K01; "
     "Relations nd_parameter_k01::RelationSet_K01?",
     "nd_parameter_k01.RelParSet_K01_i",
     "struct: Name string; Units sequence; Parameters sequence; Relations sequence"},
    {"nd_parameter_l03::ParameterDef_L03",
     "struct: VyrEName string; DBName string?; Label nd_value_l03::ParamLabel_L03?; ValueType int; "
     "Default nd_value_l03::Value_L03?; Restriction nd_value_restr_l03::ValueRestriction_L03?; "
     "AccessTbl nd_parameter_j03::ParameAccessTbl; DefinitOwner nd_application_j03::Application_J03; "
     "_Class int; IsChanged bool; QuantType nd_unit_k01::QuantType_K01?; Description string?",
     "nd_parameter_l03.ParameterDef_L03_i",
     "struct: VyrEName string; DBName string; Label union; ValueType int; Default object; Restriction union; AccessTbl "
     "dictionary; DefinitOwner object; _Class int; IsChanged bool; QuantType object; Description string"},
    {"nd_parameter_l03::TransParamSet_L03", "struct: ParamVals nd_value_l03::ValueDict_L03",
     "nd_parameter_l03.TransParamSet_L03_i", "struct: ParamVals dictionary"},
    {"nd_process_steps_l01::ProcessSteps_L01", "struct: Step_id int; Step_num int",
     "nd_process_steps_fi_l01.ProcessSteps_L01_i", "struct: Step_id int; Step_num int"},
    {"nd_refonly_state_l01::RefOnlyStateRule_L01", "struct: RefDesignator intseq; Status int",
     "nd_refonly_state.RefOnlyStateRule_L01_i", "struct: RefDesignator sequence; Status int"},
    {"nd_refonly_state_l01::RefOnlyState_L01",
     "struct: Rules nd_refonly_state_l01::RefOnlyStateRuleArray_L01; RefOnlyStateName string; "
     "RefOnlyStateId int; GenAttrs int; AppAttrs int",
     "nd_refonly_state.RefOnlyState_L01_i",
     "struct: Rules sequence; RefOnlyStateName string; RefOnlyStateId int; GenAttrs int; AppAttrs int"},
    {"nd_simprep_l01::SimpRepRule_L01",
     "struct: RefDesignator intseq; Action nd_simprep_l01::SimpRepAction_L01; SubstIdTab intseq?; "
     "Substitute nd_simprep_global_l01::SubstituteStruct_L01?; SetBy int; Attrs int",
     "nd_simprep_l01.SimpRepRule_L01_i",
     "struct: RefDesignator sequence; Action object; SubstIdTab sequence; Substitute object; SetBy int; Attrs int"},
    {"nd_simprep_l01::SimpRepArray_L01", "struct: SimpRepsArray nd_simprep_l01::SimpRepSeq_L01; MasterRepId int?",
     "nd_simprep_l01.SimpRepArray_L01_i", "struct: SimpRepsArray sequence; MasterRepId int"},
    {"nd_designate_k01::DsgntItem_K01",
     "struct: Id int; Type int; SubType int?; Name string; intName string; OwnerId int; OwnerType int; "
     "ModelLikeAttr int; FeatureStatus int?; FeatureInStockAttr bool?; Symbols nd_parameter_j03::ParamSet_J03?",
     "nd_designate_k01.DsgntItem_K01_i",
     "struct: Id int; Type int; SubType int; Name string; intName string; OwnerId int; OwnerType int; ModelLikeAttr "
     "int; FeatureStatus int; FeatureInStockAttr bool; Symbols object"},
    {"nd_designate_k01::DsgntItemArray", "sequence of nd_designate_k01::DsgntItem_K01 flag 0",
     "nd_designate_k01.DsgntItemArray_i", "sequence"},
    {"nd_designate_k01::DesignateData_K01", "struct: DesignatedItems nd_designate_k01::DsgntItemArray",
     "nd_designate_k01.DesignateData_K01_i", "struct: DesignatedItems sequence"},
    {"rta_l03::RunTimeAdapter_L03", "struct < rta_l01::RunTimeAdapter_L01"},
    {"rta_l01::FullModelName", "struct"},
    {"modstsintf_k03::ModifyStatusInfo_K03", "struct < object"},
    {"modstsintf_k03::ModelStampStatus_K03", "struct < modstsintf_k01::ModelStampStatus_K01"},
    {"nd_editor_l01::ModelEditor_L01", "struct < nd_editor_j03::ModelEditor_J03"},
};

// Only looks types up and loads nothing itself, so the object model has to be registered before
// this test runs. It covers the types that have a row; a type added to the schema is not noticed
// here until it gets one.
TEST(NdReference, RegistryMatchesTheHandTypedTable)
{
    for (const RefRow &row : kReference) {
        // Adds the type's name to any failure in this turn of the loop, since the messages below
        // would otherwise show only the differing texts.
        SCOPED_TRACE(row.name);
        xrtti *t = xrtti::lookup(row.name);
        // A type that is not registered ends the whole test at this row, because the next lines
        // read through the pointer. The rows after it are then not checked, so one missing type
        // can hide others.
        ASSERT_NE(t, nullptr);
        // The entry found under a name must also carry that name, which catches a descriptor
        // registered under another type's key.
        EXPECT_STREQ(t->nameText(), row.name);
        // A wrong shape does not stop the loop, so one run reports each row that differs. The text
        // covers kind, base, attribute order, types and optional marks at once, so a swap of two
        // attributes fails even when both have the same type.
        EXPECT_EQ(ndShape(t), row.shape);
    }
}

/* How a value of this type is written: a scalar by its own name, anything
** else by its kind. */
std::string valueKind(xrtti *t)
{
    // Each tryNarrow gives null unless the descriptor is of that kind, so the chain sorts a type
    // by what its descriptor is and not by its name. The attribute unit of Value_K01, a
    // UnitDef_K01, comes out as "object".
    if (xrttistruct::tryNarrow(t))
        return "object";
    // A union is kept apart from a struct, although both are written through the object setter.
    // The Value attribute of Value_J03 is a SimpleValue_J03 and so reads "union", whereas Min of
    // RangeRestriction is a Value_J03 and reads "object".
    if (xrttiunion::tryNarrow(t))
        return "union";
    // The container tests have to come before the fallback, because ndShapeName gives the common
    // containers names of their own. MiscData of MfgEnc_J03 is stringseq in the shape column but
    // must read "sequence" in the binding column.
    if (xrttisequence::tryNarrow(t))
        return "sequence";
    // The same holds for dictionaries: CellComments of Instance_J03 is stringdict in its shape and
    // "dictionary" in its binding, just like CellValues, whose dictionary type has its own
    // registered name.
    if (xrttidictionary::tryNarrow(t))
        return "dictionary";
    // What is left is named as in the shape column: int, real, bool or string in the rows of this
    // table.
    return ndShapeName(t);
}

// Tells whether an attribute is one of the dependency flags that the reflection descriptor lists
// but the serializer does not write. The test is by name alone and knows nothing of the owning
// type, so an attribute with one of these names in any other struct would be left out too.
bool isComputed(xrttiattr *a)
{
    // The list is shared with the other tests through ndtest, so a flag added there also changes
    // what is expected here. The names are compared as std::string, because comparing two char
    // pointers would compare addresses and not letters.
    for (const char *flag : ndtest::dependencyFlagNames)
        if (std::string(a->nameText()) == flag)
            return true;
    return false;
}

// Builds the text that the binding column uses. Both the implied and the built binding go through
// it, so they can differ only in kind or fields and not in punctuation.
std::string bindingText(const std::string &kind, const std::vector<std::string> &fields)
{
    std::string s = kind;
    // The first field follows a colon and the later ones a semicolon: "struct" with "Width int"
    // and "Height int" gives "struct: Width int; Height int". With no fields the loop does not run
    // and the bare kind is left, which is what the row for CompInstrRemove_L01 expects.
    for (size_t i = 0; i < fields.size(); ++i)
        s += (i ? "; " : ": ") + fields[i];
    return s;
}

/* The binding the reflection descriptor implies: attributes in walk order
** (bases first, root first), the computed ones left out; a union's cases. */
std::string impliedBinding(xrtti *t)
{
    std::vector<std::string> fields;
    // Structs are tried first and unions second; whatever is neither falls through to the plain
    // kind at the end.
    if (xrttistruct *st = xrttistruct::tryNarrow(t)) {
        // The walk includes inherited attributes, since the serializer writes a derived object as
        // one flat list. For VMCombState_L01_v2 it gives Id, Type and Name from VMBaseType_L01,
        // then BaseTypeList from VMCombState_L01, then its own ShouldExplod. The sequence returned
        // belongs to this function, which must release it.
        xrttiattrseq *all = st->allAttributes(true);
        for (int32_t i = 0; i < all->length(); ++i) {
            xrttiattr *a = all->get(i);
            // Leaves out the computed flags but keeps the order of the rest. Dependency_J01 has 18
            // attributes, nine of them flags, so nine fields remain, and Count comes directly
            // after DepType in the binding though nine flags stand between them in the shape.
            if (!isComputed(a))
                fields.push_back(std::string(a->nameText()) + " " + valueKind(a->type()));
        }
        // Released only after the loop, because the attributes are read out of it there. The
        // fields are copied into strings of their own and stay valid. An early return added inside
        // the loop would leak the sequence.
        xrcdestroy(all);
        return bindingText("struct", fields);
    }
    // The discriminant does not appear among the fields: the shape of ParamLabel_L03 begins with
    // "discr int", but its binding is just "union: Label string; Icon string".
    if (xrttiunion *u = xrttiunion::tryNarrow(t)) {
        // Cases are listed by position and their labels are not used. Two cases of one type remain
        // two fields, as with Automatic and ByFamTab in CompInstrReplace_L01, which are both a
        // CompInstrReplWith_L01.
        for (int32_t i = 0; i < u->caseCount(); ++i)
            fields.push_back(std::string(u->caseAt(i)->nameText()) + " " + valueKind(u->caseAt(i)->type()));
        return bindingText("union", fields);
    }
    // A sequence or dictionary gives only its kind, with no element type. A wrong element type is
    // therefore not noticed here; it shows in the shape comparison, where the text reads "sequence
    // of" a named type.
    return valueKind(t);
}

/* The typed binding rows agree with the schema's descriptors: a field for
** every attribute but the computed ones, in walk order, of the same kind. */
TEST(NdReference, BindingRowsAgreeWithTheSchemaDescriptors)
{
    // This test does not touch the serializer at all. If it fails, a typed row and the schema
    // disagree; if it passes and BoundTypesCarryTheTypedBinding fails, the fault lies in the built
    // descriptor. Reading the two results together tells which side to look at.
    for (const RefRow &row : kReference) {
        // Rows without an id have a null binding too, and comparing a string with a null text is
        // not allowed, so they must be passed over before the comparison.
        if (!row.id)
            continue;
        SCOPED_TRACE(row.name);
        xrtti *t = xrtti::lookup(row.name);
        // Checked again here because each test can be run by itself with a filter, without the
        // registry test before it.
        ASSERT_NE(t, nullptr);
        // The whole text is compared, so a field that is left out, added, moved or of another kind
        // fails, and the message prints both lists side by side.
        EXPECT_EQ(impliedBinding(t), row.binding);
    }
}

/* The binding the built serializer descriptor holds: its kind and its field
** table, each field's kind read off the one setter slot it fills. */
std::string builtBinding(jixS11nRtti *d)
{
    // Filled by isStruct when the descriptor has a field table; it may be used only after that
    // call has answered true.
    jixS11nRttiStruct *st = nullptr;
    // Containers have no field table and return their kind alone, matching rows such as
    // "sequence". A descriptor of some further kind gives a text that no row contains, so the
    // comparison fails with a readable message instead of passing unnoticed.
    if (!d->isStruct(&st))
        return d->isSequence() ? "sequence" : d->isDictionary() ? "dictionary" : "(other descriptor)";
    std::vector<std::string> fields;
    // The position in the field table is the writing order, so the list is taken as it stands and
    // not sorted. Two fields exchanged in the binding change the XML even if both are present, and
    // the comparison has to catch that.
    for (int32_t i = 0; i < st->getFieldCount(); ++i) {
        jixS11nRttiField *f = st->getField(i);
        // The kind comes from the reflection attribute that the field is tied to and not from the
        // serializer's own data. A field may have no attribute, and the type is then null and not
        // read through a null pointer.
        xrtti *type = f->getAttribute() ? f->getAttribute()->type() : nullptr;
        // The same function names the kind for the schema side, so both texts use the same words
        // for the same type.
        std::string kind = valueKind(type);
        // A scalar is whatever is not one of the four structured kinds, so a new structured kind
        // in valueKind has to be added here as well, or its fields would be expected to use the
        // text setter.
        bool scalar = kind != "object" && kind != "union" && kind != "sequence" && kind != "dictionary";
        // Exactly one setter slot may be filled. A scalar such as "Scale real" needs setText and
        // no setObject; an object, union, sequence or dictionary needs setObject and no setText. A
        // field with both slots filled, or with neither, does not fit in either case.
        bool setterFits = scalar ? f->setText && !f->setObject : f->setObject && !f->setText;
        // The mark is added to the field's own text instead of raising a failure here, so the
        // comparison in the calling test fails and shows which field is wrong: "Scale real" would
        // read "Scale real(wrong setter)". The name printed is the one the serializer writes,
        // which must equal the attribute's name in the row.
        fields.push_back(std::string(xstrview(f->getName())) + " " + (setterFits ? kind : kind + "(wrong setter)"));
    }
    // Unions have a field table too and reach this line along with structs, so they are told apart
    // only now. A descriptor with fields that is neither a union nor an interface gets a text
    // matching no row, and its fields are still printed to help identify it.
    return bindingText(d->isUnion() ? "union" : d->isInterface() ? "struct" : "(other struct)", fields);
}

/* Each bound type of the table carries its serializer descriptor: the type
** id, the fields in writing order, each with the setter of its kind. */
TEST(NdReference, BoundTypesCarryTheTypedBinding)
{
    // Rows with an id and rows without one are both visited, because the absence of a descriptor
    // is checked as well as its content.
    for (const RefRow &row : kReference) {
        SCOPED_TRACE(row.name);
        // The serializer descriptor is reached from the reflection descriptor of the type, so this
        // also shows that the two are linked and not merely that both exist.
        jixS11nRtti *d = jixS11nGetDescriptor(xrtti::lookup(row.name));
        if (!row.id) {
            // A type without an id must not have gained a binding. If one of these types is bound
            // later, this line fails until its row gets an id and a binding.
            EXPECT_EQ(d, nullptr);
            // Needed because the lines below join and compare row.id and row.binding, which are
            // both null for such a row.
            continue;
        }
        // Stops the test at a bound type that has no descriptor, since the two checks below read
        // through the pointer. The rows after it are then not visited.
        ASSERT_NE(d, nullptr);
        // The rows leave out the package part that is common to all the ids, and it is put back
        // here. For QuantType_K01 the row holds "nd_unit_k01.QuantType_K01_i", and the descriptor
        // must give that text with the prefix in front. The id is compared exactly, including the
        // case of its letters.
        EXPECT_EQ(std::string(d->typeNameText()), std::string("vuro:org.vyrend.vyrtk.impl.nd.") + row.id);
        // Compares the serializer's real field table with the same text that was checked against
        // the schema above, so each row ties schema, typed table and built binding together.
        // Changing a bound type means changing its shape and its binding text in the same row.
        EXPECT_EQ(builtBinding(d), row.binding);
    }
}
} // namespace
