/*
** The constructor sets of the value, unit, restriction, parameter, model
** dependency and small record classes, as one compile-time table: every
** listed constructor exists, no other default or member-wise form does, and a
** constructor whose arguments are not in attribute order cannot be called in
** attribute order.
*/
#include <gtest/gtest.h>

#include <type_traits>

#include "nd/gen/ndall.h"
#include "nd/schema/nddependencysets.h"
#include "tests/nd/ndctortest.h"

namespace {

using namespace ndctor;
using W = const char16_t *;

// Values and units.
static_assert(defaults<ND_SimpleValue_J03_i> && defaults<ND_SimpleValue_L03_i> && defaults<ND_ParamLabel_L03_i>);
// The J03 value can only start empty here: passing the simple value and the number together is
// refused, so callers have to use the setters.
static_assert(defaults<ND_Value_J03_i> && !makes<ND_Value_J03_i, H<ND_SimpleValue_J03>, R>);
// The K01 value accepts a unit alone. The convertibility check keeps that constructor explicit:
// without it, a unit handle passed where a value is expected would silently become a new value.
static_assert(defaults<ND_Value_K01_i> && makes<ND_Value_K01_i, H<ND_UnitDef_K01>> &&
              !makes<ND_Value_K01_i, H<ND_SimpleValue_J03>, R, H<ND_UnitDef_K01>> &&
              !std::is_convertible_v<H<ND_UnitDef_K01>, ND_Value_K01_i>);
// Unlike K01, no form with the unit as last argument exists, so the L03 value is filled after
// default construction.
static_assert(defaults<ND_Value_L03_i> && !makes<ND_Value_L03_i, H<ND_SimpleValue_L03>, R, H<ND_UnitDef_K01>>);
// The small classes from here to the user keep both forms: an empty object to fill later, and one
// that takes its members at once.
static_assert(defaults<ND_Icon_L03_i> && makes<ND_Icon_L03_i, S, S>);
static_assert(defaults<ND_Link_L03_i> && makes<ND_Link_L03_i, H<ND_ParamLabel_L03>, S>);
static_assert(defaults<ND_User_L03_i> && makes<ND_User_L03_i, S, S>);
// The name comes first, then eight integers. The second check passes the same nine arguments with
// the string last, so a constructor generated in attribute order would fail the build.
static_assert(!defaults<ND_QuantType_K01_i> && makes<ND_QuantType_K01_i, S, I, I, I, I, I, I, I, I> &&
              !makes<ND_QuantType_K01_i, I, I, I, I, I, I, I, I, S>);
// Both strings lead and the quantity type follows. The refused form starts with the quantity type
// and ends with the strings.
static_assert(!defaults<ND_UnitDef_K01_i> && makes<ND_UnitDef_K01_i, S, S, H<ND_QuantType_K01>, I, R, R> &&
              !makes<ND_UnitDef_K01_i, H<ND_QuantType_K01>, I, R, R, S, S>);

// Restrictions and relation nodes.
static_assert(!defaults<ND_ValueRestriction_J03_i> && !defaults<ND_ValueRestriction_K01_i> &&
              defaults<ND_ValueRestriction_L03_i> && defaults<ND_StructRelation_L03_i>);
// Two J03 values side by side are refused. Both ends have the same type, so a swapped call would
// compile unnoticed if this form existed.
static_assert(!defaults<ND_RangeRestriction_i> && !makes<ND_RangeRestriction_i, H<ND_Value_J03>, H<ND_Value_J03>>);
// The K01 range has two booleans after its two values; the form taking all four is refused as
// well.
static_assert(!defaults<ND_RangeRestriction_K01_i> &&
              !makes<ND_RangeRestriction_K01_i, H<ND_Value_K01>, H<ND_Value_K01>, B, B>);
// Same rule as K01. The L03 base restriction above has a default constructor, but the range
// derived for L03 does not gain one from it.
static_assert(!defaults<ND_RangeRestriction_L03_i> &&
              !makes<ND_RangeRestriction_L03_i, H<ND_Value_L03>, H<ND_Value_L03>, B, B>);
// An operand can be built straight from a relation node, which is how the operations below are
// nested into a tree.
static_assert(!defaults<ND_RelOperand_L03_i> && makes<ND_RelOperand_L03_i, H<ND_StructRelation_L03>>);
// One integer and one operand; the binary form below takes the same integer first and a second
// operand after it.
static_assert(!defaults<ND_SR_UnOperation_L03_i> && makes<ND_SR_UnOperation_L03_i, I, H<ND_RelOperand_L03>>);
static_assert(!defaults<ND_SR_BinOperation_L03_i> &&
              makes<ND_SR_BinOperation_L03_i, I, H<ND_RelOperand_L03>, H<ND_RelOperand_L03>>);
// Three operands and no leading integer. They all have the same handle type, so this check proves
// their number but cannot prove their order.
static_assert(!defaults<ND_SR_Switch_L03_i> &&
              makes<ND_SR_Switch_L03_i, H<ND_RelOperand_L03>, H<ND_RelOperand_L03>, H<ND_RelOperand_L03>>);

// Component information, application, designation.
static_assert(!defaults<INFO_CompInfo_K01_i> && makes<INFO_CompInfo_K01_i, S, S, I, I, I>);
// One string and four integers, against two strings and three integers for the component
// information above: both take five arguments, and only the second one tells them apart.
static_assert(!defaults<INFO_ExtractPathElem_K01_i> && makes<INFO_ExtractPathElem_K01_i, S, I, I, I, I>);
// The path elements are passed as one ready container handle, not one by one.
static_assert(!defaults<INFO_CompPath_K01_i> && makes<INFO_CompPath_K01_i, S, S, H<INFO_ExtractPath_K01>>);
// A lone integer is refused, so a number cannot turn into an application object by accident.
static_assert(defaults<ND_Application_J03_i> && !makes<ND_Application_J03_i, I>);
// All eleven attributes in a row are refused; with seven integers among them, a call with two
// exchanged would still compile.
static_assert(!defaults<ND_DsgntItem_K01_i> &&
              !makes<ND_DsgntItem_K01_i, I, I, I, S, S, I, I, I, I, B, H<ND_ParamSet_J03>>);
// Even the single-attribute form is refused: the item array cannot be handed over at construction.
static_assert(!defaults<ND_DesignateData_K01_i> && !makes<ND_DesignateData_K01_i, H<ND_DsgntItemArray>>);

// System parameters, thumbnail, authoring application.
static_assert(!defaults<ND_SystemParameters_J03_i> && makes<ND_SystemParameters_J03_i, H<ND_ParamSet_J03>>);
// Starts empty only; the form with two integers and a string is refused.
static_assert(defaults<ND_Thumbnail_L01_i> && !makes<ND_Thumbnail_L01_i, I, I, S>);
// Takes plain narrow character pointers, unlike the classes around it, which are checked with the
// S string type.
static_assert(!defaults<ND_AuthApp_L01_i> && makes<ND_AuthApp_L01_i, const char *, const char *>);

// J03 parameters: the parameter takes its definition first; the definition
// is built from the model's values, not from its attributes.
static_assert(
    !defaults<ND_ParameterDef_J03_i> &&
    makes<ND_ParameterDef_J03_i, W, W, I, H<ND_ParameAccessTbl>, I, ND_Value_J03_i *, ND_ValueRestriction_J03 *, B> &&
    !makes<ND_ParameterDef_J03_i, S, S, I, H<ND_Value_J03>, H<ND_ValueRestriction_J03>, H<ND_ParameAccessTbl>,
           H<ND_Application_J03>, B>);
// Definition and value are handles of different types, so the refused swapped form really does
// test the order.
static_assert(!defaults<ND_Parameter_J03_i> && makes<ND_Parameter_J03_i, H<ND_ParameterDef_J03>, H<ND_Value_J03>> &&
              !makes<ND_Parameter_J03_i, H<ND_Value_J03>, H<ND_ParameterDef_J03>>);
// The array form wraps an existing parameter array; the default form is for sets that are filled
// later.
static_assert(defaults<ND_ParamSet_J03_i> && makes<ND_ParamSet_J03_i, H<ND_ParamArray>>);

// K01 parameters: the definition takes its value type before the database name.
static_assert(!defaults<ND_ParameterDef_K01_i> &&
              makes<ND_ParameterDef_K01_i, S, I, S, H<ND_Value_K01>, H<ND_ValueRestriction_K01>, H<ND_ParameAccessTbl>,
                    H<ND_Application_J03>, B, B, H<ND_QuantType_K01>, S> &&
              !makes<ND_ParameterDef_K01_i, S, S, I, H<ND_Value_K01>, H<ND_ValueRestriction_K01>, H<ND_ParameAccessTbl>,
                     H<ND_Application_J03>, B, B, H<ND_QuantType_K01>, S>);
// Besides the definition-first form, a K01 parameter can be made from a J03 parameter alone. That
// is the step that carries older data up one version.
static_assert(!defaults<ND_Parameter_K01_i> && makes<ND_Parameter_K01_i, H<ND_ParameterDef_K01>, H<ND_Value_K01>> &&
              !makes<ND_Parameter_K01_i, H<ND_Value_K01>, H<ND_ParameterDef_K01>> &&
              makes<ND_Parameter_K01_i, H<ND_Parameter_J03>>);
// Same two forms as the J03 set, plus the conversion from a whole J03 set.
static_assert(defaults<ND_ParamSet_K01_i> && makes<ND_ParamSet_K01_i, H<ND_ParamArray_K01>> &&
              makes<ND_ParamSet_K01_i, H<ND_ParamSet_J03>>);
// The single string is required, because there is no way to default it.
static_assert(!defaults<ND_Relation_K01_i> && makes<ND_Relation_K01_i, S>);
// From here to the relation parameter set, the table classes have neither a default nor a
// member-wise form. Adding either one to the generated code breaks the build at the class
// concerned.
static_assert(!defaults<ND_ParamTableCell_K01_i> &&
              !makes<ND_ParamTableCell_K01_i, H<ND_Value_K01>, H<ND_ValueRestriction_K01>>);
static_assert(!defaults<ND_ParamTableNamedRow_K01_i> &&
              !makes<ND_ParamTableNamedRow_K01_i, S, H<ND_ParamTableRow_K01>>);
// Four attributes of four different types; the member-wise form is refused although no two of them
// could be confused.
static_assert(!defaults<ND_ParamTable_K01_i> &&
              !makes<ND_ParamTable_K01_i, S, H<ND_NameList_K01>, H<ND_ParamTableNamedRows_K01>, H<ND_RelationSet_K01>>);
// Parameter definitions come last in this attribute order, while the relation function below has
// them first; neither order is callable.
static_assert(!defaults<ND_TableFuncDef_K01_i> &&
              !makes<ND_TableFuncDef_K01_i, H<ND_NameList_K01>, H<ND_ParamTableRows_K01>, H<ND_InterpArr_K01>,
                     H<ND_ParamDefArr_K01>>);
static_assert(!defaults<ND_RelFuncDef_K01_i> &&
              !makes<ND_RelFuncDef_K01_i, H<ND_ParamDefArr_K01>, H<ND_RelationSet_K01>>);
// Only the missing default is checked for this class; there is no member-wise form to name here.
static_assert(!defaults<ND_FuncDef_K01_i>);
// The refused form would take the base function definition as its last argument, after the
// parameter definitions and a string.
static_assert(!defaults<ND_ParamFuncDef_K01_i> &&
              !makes<ND_ParamFuncDef_K01_i, H<ND_ParamDefArr_K01>, S, H<ND_FuncDef_K01>>);
static_assert(!defaults<ND_ParamDefSet_K01_i> &&
              !makes<ND_ParamDefSet_K01_i, H<ND_ParamDefArr_K01>, H<ND_ParamTableArr_K01>>);
// The last class of the group, with four attributes: a string followed by units, parameter
// definitions and relations.
static_assert(!defaults<ND_RelParSet_K01_i> &&
              !makes<ND_RelParSet_K01_i, S, H<ND_UnitDefArr_K01>, H<ND_ParamDefArr_K01>, H<ND_RelationSet_K01>>);

// L03 parameters.
static_assert(!defaults<ND_ParameterDef_L03_i> &&
              makes<ND_ParameterDef_L03_i, S, S, H<ND_ParamLabel_L03>, I, H<ND_Value_L03>, H<ND_ValueRestriction_L03>,
                    H<ND_ParameAccessTbl>, H<ND_Application_J03>, I, B, H<ND_QuantType_K01>, S>);
// Unlike J03 and K01, the L03 parameter is refused with the value first, and no definition-first
// form is claimed for it here.
static_assert(!defaults<ND_Parameter_L03_i> && !makes<ND_Parameter_L03_i, H<ND_Value_L03>, H<ND_ParameterDef_L03>>);
// The J03 and K01 sets accept an array and a default; the L03 set has neither, so code moved up
// from those versions cannot keep its constructor calls.
static_assert(!defaults<ND_ParamSet_L03_i> && !makes<ND_ParamSet_L03_i, H<ND_ParamArray_L03>>);
static_assert(!defaults<ND_GlobalParamDefSet_L03_i> && !makes<ND_GlobalParamDefSet_L03_i, H<ND_ParamDefArr_L03>>);
// The one L03 set here that accepts its container directly, in this case a value dictionary.
static_assert(!defaults<ND_TransParamSet_L03_i> && makes<ND_TransParamSet_L03_i, H<ND_ValueDict_L03>>);

// Model dependencies. Descriptor, matrix, component: no default; the matrix only from the engine's array.
static_assert(!defaults<ND_ModelDescriptor_J03_i> && makes<ND_ModelDescriptor_J03_i, S, S, S, S, I>);
// The twelve numbers are passed as one pointer, which carries no length: the caller must supply
// the full array. Twelve separate arguments are refused.
static_assert(!defaults<ND_CompMatrix_i> && makes<ND_CompMatrix_i, const double *> &&
              !makes<ND_CompMatrix_i, R, R, R, R, R, R, R, R, R, R, R, R>);
static_assert(!defaults<ND_Component_J03_i> &&
              makes<ND_Component_J03_i, I, I, I, H<ND_ReferenceControl_J03>, S, H<ND_CompMatrix>, B, I>);

// The J03 dependency: the ten stored attributes in schema order, or a source.
static_assert(defaults<ND_Dependency_J03_i> &&
              makes<ND_Dependency_J03_i, H<ND_ModelDescriptor_J03>, S, S, I, S, I, I, H<ND_Component_J03>,
                    H<xintsequence>, H<ND_ParamSet_J03>> &&
              makes<ND_Dependency_J03_i, H<ND_Dependency_J03>> &&
              !makes<ND_Dependency_J03_i, H<ND_ModelDescriptor_J03>, S, S, I, S, I, H<ND_Component_J03>, I,
                     H<xintsequence>, H<ND_ParamSet_J03>>);
// The nine flags are no arguments anywhere.
static_assert(!makes<ND_Dependency_J03_i, H<ND_ModelDescriptor_J03>, S, S, I, S, I, B, B, B, B, B, B, B, B, B, I,
                     H<ND_Component_J03>, H<xintsequence>, H<ND_ParamSet_J03>>);

// L01: the ten J03 arguments and the instruction, or a J03 source with an instruction.
static_assert(defaults<ND_Dependency_L01_i> &&
              makes<ND_Dependency_L01_i, H<ND_ModelDescriptor_J03>, S, S, I, S, I, I, H<ND_Component_J03>,
                    H<xintsequence>, H<ND_ParamSet_J03>, H<ND_CompInstruction_L01>> &&
              makes<ND_Dependency_L01_i, H<ND_Dependency_J03>, H<ND_CompInstruction_L01>> &&
              !makes<ND_Dependency_L01_i, H<ND_Dependency_J03>> &&
              !makes<ND_Dependency_L01_i, H<ND_CompInstruction_L01>, H<ND_ModelDescriptor_J03>, S, S, I, S, I, I,
                     H<ND_Component_J03>, H<xintsequence>, H<ND_ParamSet_J03>>);

// L03: eleven arguments, the K01 parameters before the instruction, no J03
// parameters and no flags; or an L01 source with the K01 parameters.
static_assert(defaults<ND_Dependency_L03_i> &&
              makes<ND_Dependency_L03_i, H<ND_ModelDescriptor_J03>, S, S, I, S, I, I, H<ND_Component_J03>,
                    H<xintsequence>, H<ND_ParamSet_K01>, H<ND_CompInstruction_L01>> &&
              makes<ND_Dependency_L03_i, H<ND_Dependency_L01>, H<ND_ParamSet_K01>>);
// Five near misses, in this order: instruction before parameters, J03 parameters in place of K01
// ones, both parameter sets at once, the nine flags after the sixth argument, and a J03 source
// that skips the L01 step. Each differs from an accepted form by one such change, so a failure
// points at the rule that was broken.
static_assert(
    !makes<ND_Dependency_L03_i, H<ND_ModelDescriptor_J03>, S, S, I, S, I, I, H<ND_Component_J03>, H<xintsequence>,
           H<ND_CompInstruction_L01>, H<ND_ParamSet_K01>> &&
    !makes<ND_Dependency_L03_i, H<ND_ModelDescriptor_J03>, S, S, I, S, I, I, H<ND_Component_J03>, H<xintsequence>,
           H<ND_ParamSet_J03>, H<ND_CompInstruction_L01>> &&
    !makes<ND_Dependency_L03_i, H<ND_ModelDescriptor_J03>, S, S, I, S, I, I, H<ND_Component_J03>, H<xintsequence>,
           H<ND_ParamSet_J03>, H<ND_CompInstruction_L01>, H<ND_ParamSet_K01>> &&
    !makes<ND_Dependency_L03_i, H<ND_ModelDescriptor_J03>, S, S, I, S, I, B, B, B, B, B, B, B, B, B, I,
           H<ND_Component_J03>, H<xintsequence>, H<ND_ParamSet_J03>, H<ND_CompInstruction_L01>, H<ND_ParamSet_K01>> &&
    !makes<ND_Dependency_L03_i, H<ND_Dependency_J03>, H<ND_ParamSet_K01>>);

// The records: J03 has no default and is down-converted from an L01 sequence;
// L01 and L03 are built from the set one version older.
static_assert(!defaults<ND_ModelDependencies_J03_i> && makes<ND_ModelDependencies_J03_i, H<ND_DependencySet_J03>> &&
              makes<ND_ModelDependencies_J03_i, H<ND_DependencySet_L01>> &&
              !makes<ND_ModelDependencies_J03_i, H<ND_DependencySet_L03>>);
// The L01 record takes its own set or a J03 one. An L03 set is refused: only the J03 record
// converts downwards, and by one version.
static_assert(defaults<ND_ModelDependencies_L01_i> && makes<ND_ModelDependencies_L01_i, H<ND_DependencySet_L01>> &&
              makes<ND_ModelDependencies_L01_i, H<ND_DependencySet_J03>> &&
              !makes<ND_ModelDependencies_L01_i, H<ND_DependencySet_L03>>);
// A J03 set is refused here, so J03 data has to become an L01 set before it can reach an L03
// record.
static_assert(defaults<ND_ModelDependencies_L03_i> && makes<ND_ModelDependencies_L03_i, H<ND_DependencySet_L03>> &&
              makes<ND_ModelDependencies_L03_i, H<ND_DependencySet_L01>> &&
              !makes<ND_ModelDependencies_L03_i, H<ND_DependencySet_J03>>);
// Each converting set derives from the newer set type and is built from a handle to the older one.
// J03 data reaches L03 by chaining: a J03ToL01 set is itself an L01 set, which L01ToL03 then
// accepts. The last check closes the direct way from J03 to L03, and without defaults a converting
// set cannot exist without its source.
static_assert(std::is_base_of_v<ND_DependencySet_L01, ND_DependencySet_J03ToL01> &&
              std::is_base_of_v<ND_DependencySet_L03, ND_DependencySet_L01ToL03> &&
              !defaults<ND_DependencySet_J03ToL01> && makes<ND_DependencySet_J03ToL01, H<ND_DependencySet_J03>> &&
              !defaults<ND_DependencySet_L01ToL03> && makes<ND_DependencySet_L01ToL03, H<ND_DependencySet_L01>> &&
              !makes<ND_DependencySet_L01ToL03, H<ND_DependencySet_J03>>);

// Component instructions: the structs have no default; the replacements take
// their own attribute, then the model; the markers have the factory form only.
static_assert(!defaults<ND_CompInstrAddMatching_L01_i> && makes<ND_CompInstrAddMatching_L01_i, S, S>);
// One string is enough here, while the two replacements below need a second one and refuse to be
// built with only the first.
static_assert(!defaults<ND_CompInstrReplWith_L01_i> && makes<ND_CompInstrReplWith_L01_i, S>);
static_assert(!defaults<ND_CompInstrReplByIntchGrp_L01_i> && makes<ND_CompInstrReplByIntchGrp_L01_i, S, S> &&
              !makes<ND_CompInstrReplByIntchGrp_L01_i, S>);
// Same shape as the interchange group form. All arguments are strings, so the types cannot show
// which one comes first.
static_assert(!defaults<ND_CompInstrReplByLayout_L01_i> && makes<ND_CompInstrReplByLayout_L01_i, S, S> &&
              !makes<ND_CompInstrReplByLayout_L01_i, S>);
// These five have no default, so writing empty parentheses after the class name does not compile;
// they are created through the factory form checked further down.
static_assert(!defaults<ND_CompInstrAddUnplaced_L01_i> && !defaults<ND_CompInstrAddPackaged_L01_i> &&
              !defaults<ND_CompInstrRemove_L01_i> && !defaults<ND_CompInstrSuppress_L01_i> &&
              !defaults<ND_CompInstrResume_L01_i>);
// These three hold a choice among several cases and can start with none chosen, which is why they
// keep a default.
static_assert(defaults<ND_CompInstrAdd_L01_i> && defaults<ND_CompInstrReplace_L01_i> &&
              defaults<ND_CompInstruction_L01_i>);
// Two cases of the replacement share one type, so the type of a value alone cannot tell which case
// is meant. The declval calls are never run; only their return types are compared.
static_assert(std::is_same_v<decltype(std::declval<ND_CompInstrReplace_L01 &>().getAutomatic()),
                             decltype(std::declval<ND_CompInstrReplace_L01 &>().getByFamTab())>);

// Classes without a default are listed together with those that have one: the factory form must
// exist for both, since the generic factories depend on it.
static_assert(
    factories<ND_ModelDescriptor_J03_i, ND_CompMatrix_i, ND_Component_J03_i, ND_Dependency_J03_i, ND_Dependency_L01_i,
              ND_Dependency_L03_i, ND_ModelDependencies_J03_i, ND_ModelDependencies_L01_i, ND_ModelDependencies_L03_i,
              ND_CompInstrAddMatching_L01_i, ND_CompInstrAddUnplaced_L01_i, ND_CompInstrAddPackaged_L01_i,
              ND_CompInstrAdd_L01_i, ND_CompInstrReplWith_L01_i, ND_CompInstrReplByIntchGrp_L01_i,
              ND_CompInstrReplByLayout_L01_i, ND_CompInstrReplace_L01_i, ND_CompInstrRemove_L01_i,
              ND_CompInstrSuppress_L01_i, ND_CompInstrResume_L01_i, ND_CompInstruction_L01_i>);

// Every one of them keeps its factory form.
static_assert(
    factories<ND_SimpleValue_J03_i, ND_Value_J03_i, ND_Value_K01_i, ND_Value_L03_i, ND_QuantType_K01_i,
              ND_UnitDef_K01_i, ND_ValueRestriction_J03_i, ND_RangeRestriction_i, ND_ValueRestriction_K01_i,
              ND_RangeRestriction_K01_i, ND_RangeRestriction_L03_i, ND_RelOperand_L03_i, INFO_CompInfo_K01_i,
              INFO_ExtractPathElem_K01_i, INFO_CompPath_K01_i, ND_Application_J03_i, ND_DsgntItem_K01_i,
              ND_DesignateData_K01_i, ND_SystemParameters_J03_i, ND_AuthApp_L01_i, ND_ParameterDef_J03_i,
              ND_Parameter_J03_i, ND_ParamSet_J03_i, ND_ParameterDef_K01_i, ND_Parameter_K01_i, ND_ParamSet_K01_i,
              ND_FuncDef_K01_i, ND_RelParSet_K01_i, ND_ParameterDef_L03_i, ND_Parameter_L03_i, ND_TransParamSet_L03_i>);

/* What the removed default constructors leave: the factory form still
** gives every scalar its unset value. */
TEST(NdConstructors, FactoryFormsOfClassesWithoutDefaultLeaveEveryScalarUnset)
{
    // The factory form is called directly here, as this class has no default and its other
    // constructor would set the very members under test.
    xrchandle<ND_QuantType_K01_i> q(new ND_QuantType_K01_i(ndfactory, 0));
    EXPECT_EQ(q->getDivider(), XINT_NULL);
    EXPECT_EQ(q->getLength(), XINT_NULL);
    EXPECT_TRUE(q->getName().IsNull());
    // A second class brings in the other kinds of member: a boolean with its own unset value, and
    // a handle that must start null.
    xrchandle<ND_ParameterDef_K01_i> d(new ND_ParameterDef_K01_i(ndfactory, 0));
    EXPECT_EQ(d->getValueType(), XINT_NULL);
    EXPECT_EQ(d->getIsChanged(), XBOOL_NULL);
    EXPECT_TRUE(d->getDefault().isNull());
}

} // namespace
