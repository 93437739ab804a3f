/*
** Editing operations of the J03 family's wrappers and copies, for the model
** editor: the model's (forwarded to its parameter set or dependency list),
** the parameter set's, one parameter's, the dependency list's, one
** dependency's and an instance's of the family table.
**
** A wrapper's operation makes its copy and applies the copy's; the testing
** ones on a set or list answer false and copy nothing over an absent object.
** Argument objects stay the caller's: nothing given is changed.
*/
#pragma once

#include <cstdint>

#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/strlibsrc/xstring.h"

class ND_Dependency_J03;
class ND_ItemSeq_J03;
class ND_Item_J03;
class ND_ModelDescriptor_J03;
class ND_ParamArray;
class ND_Parameter_J03;
class ND_SimpleValue_J03;
class ND_SimpleValueDict_J03;
class ND_Value_J03;
class ND_ValueDict_J03;

/* The retargeting table: a narrow model name to the descriptor taking its place. */
typedef xtcdictionary<xrchandle<ND_ModelDescriptor_J03>> nd_retarget_table_j03;
typedef xtcsequence<xrchandle<ND_ModelDescriptor_J03>> nd_target_list_j03;
typedef xtcsequence<xrchandle<ND_Dependency_J03>> nd_dependency_list_j03;

/* Whether the sequence holds an item of that name (exact; a null sequence or
** element holds none). */
bool nd_instance_has_item(xstring name, xrchandle<ND_ItemSeq_J03> items);

#define ND_J03_PARAMETER_TESTS                                                                                         \
    bool assignValues(xrchandle<ND_SimpleValueDict_J03> values);                                                       \
    bool removeParameter(xstring name);                                                                                \
    bool removeParameters(xrchandle<xstringsequence> names);

#define ND_J03_PARAMETER_ADDS                                                                                          \
    bool addParameter(xrchandle<ND_Parameter_J03> parameter);                                                          \
    bool addParameters(xrchandle<ND_ParamArray> parameters);

#define ND_J03_DEPENDENCY_TESTS                                                                                        \
    bool retargetDependencies(xrchandle<nd_retarget_table_j03> table);                                                 \
    bool retargetDependency(xstring name, xrchandle<ND_ModelDescriptor_J03> target);                                   \
    bool removeDependency(xrchandle<ND_ModelDescriptor_J03> target);                                                   \
    bool removeDependencies(xrchandle<nd_target_list_j03> targets);

#define ND_J03_DEPENDENCY_ADDS                                                                                         \
    bool addDependency(xrchandle<ND_Dependency_J03> dependency);                                                       \
    bool addDependencies(xrchandle<nd_dependency_list_j03> dependencies);

#define ND_J03_MODEL_EDITS ND_J03_PARAMETER_TESTS ND_J03_PARAMETER_ADDS ND_J03_DEPENDENCY_TESTS ND_J03_DEPENDENCY_ADDS

/* The model editor's edits of a family table, on the model, its copy, the
** table's wrapper and the table's copy; Dict and Value are the version's
** cell value types. */
#define ND_FAMTABLE_EDITS(Dict, Value)                                                                                 \
    bool setVerifyStatusAtPath(xrchandle<xstringsequence> path);                                                       \
    bool removeItem(xstring name);                                                                                     \
    bool renameInstance(xstring oldName, xstring newName);                                                             \
    bool renameInstances(xrchandle<xstringdictionary> names);                                                          \
    bool addItemWithValues(xrchandle<ND_Item_J03> item, xrchandle<Dict> values);                                       \
    bool setCellValuesAtPath(xrchandle<xstringsequence> path, xrchandle<Dict> values);                                 \
    bool setCellSimpleValuesAtPath(xrchandle<xstringsequence> path, xrchandle<ND_SimpleValueDict_J03> values);         \
    bool setCellValueAtPath(xrchandle<xstringsequence> path, xstring item, xrchandle<Value> value);

/* The model editor's names for the model's edits (parameters, dependencies,
** family table) and the rename that takes the table's top instance along. */
#define ND_EDITOR_MODEL_EDITS(Dict, Value, Parameters)                                                                 \
    bool setParameterValue(xstring name, xrchandle<ND_SimpleValue_J03> value);                                         \
    bool setParameterValues(xrchandle<ND_SimpleValueDict_J03> values);                                                 \
    bool replaceDependencyTarget(xstring name, xrchandle<ND_ModelDescriptor_J03> target);                              \
    bool removeComponentParameters(xrchandle<xstringdictionary> names);                                                \
    bool addComponentParameters(xrchandle<Parameters> parameters);                                                     \
    bool rename(xstring name, xstring libraryName);                                                                    \
    ND_FAMTABLE_EDITS(Dict, Value)

/* Per component key ("%d" of the component's Id), the parameter its
** dependencies receive. */
typedef xtcdictionary<xrchandle<ND_Parameter_J03>> nd_component_parameters_j03;

#define ND_J03_EDITOR_MODEL_EDITS ND_EDITOR_MODEL_EDITS(ND_ValueDict_J03, ND_Value_J03, nd_component_parameters_j03)

/* The model wrapper always copies the model; renaming exists on the copy alone. */
#define ND_Model_J03_m_EXTRA ND_J03_MODEL_EDITS ND_J03_EDITOR_MODEL_EDITS
#define ND_Model_J03_mi_EXTRA                                                                                          \
    ND_J03_MODEL_EDITS                                                                                                 \
    ND_J03_EDITOR_MODEL_EDITS                                                                                          \
    bool renameModel(xstring name, xstring libraryName);

/* Over no table they answer false and copy nothing. */
#define ND_FamilyTable_J03_m_EXTRA ND_FAMTABLE_EDITS(ND_ValueDict_J03, ND_Value_J03)
#define ND_FamilyTable_J03_mi_EXTRA ND_FAMTABLE_EDITS(ND_ValueDict_J03, ND_Value_J03)

#define ND_J03_SET_EDITS                                                                                               \
    ND_J03_PARAMETER_TESTS ND_J03_PARAMETER_ADDS bool assignNamedValue(xstring name,                                   \
                                                                       xrchandle<ND_SimpleValue_J03> value);           \
    bool setParameterValue(xstring name, xrchandle<ND_SimpleValue_J03> value);                                         \
    bool setParameterValues(xrchandle<ND_SimpleValueDict_J03> values);

#define ND_ParamSet_J03_m_EXTRA ND_J03_SET_EDITS
#define ND_ParamSet_J03_mi_EXTRA ND_J03_SET_EDITS

/* The value gets its own copy first: the wrapped value object keeps its value. */
#define ND_Parameter_J03_m_EXTRA void assignSimpleValue(xrchandle<ND_SimpleValue_J03> value);
#define ND_Parameter_J03_mi_EXTRA void assignSimpleValue(xrchandle<ND_SimpleValue_J03> value);

#define ND_J03_LIST_EDITS                                                                                              \
    ND_J03_DEPENDENCY_TESTS ND_J03_DEPENDENCY_ADDS bool removeComponentParameters(xrchandle<xstringdictionary> table); \
    bool addComponentParameters(xrchandle<xtcdictionary<xrchandle<ND_Parameter_J03>>> parameters);

#define ND_ModelDependencies_J03_m_EXTRA ND_J03_LIST_EDITS
#define ND_ModelDependencies_J03_mi_EXTRA ND_J03_LIST_EDITS

/* Over no dependency they do nothing and answer false. */
#define ND_Dependency_J03_m_EXTRA                                                                                      \
    void retarget(xstring name, xstring libraryName);                                                                  \
    bool removeParameter(xstring name);                                                                                \
    bool addParameter(xrchandle<ND_Parameter_J03> parameter);

/* The walks copy every instance they reach through its wrapper. */
#define ND_INSTANCE_WALKS                                                                                              \
    bool removeItem(xstring name);                                                                                     \
    bool renameInstances(xrchandle<xstringdictionary> names);                                                          \
    bool setVerifyStatusAtPath(xrchandle<xstringsequence> path, int32_t index);

/* The cell walks follow a path of instance names from depth on; items are
** the parent's, which decide whether a missing cell may be added. */
#define ND_INSTANCE_CELL_WALKS(Dict, Value)                                                                            \
    bool setName(xstring name);                                                                                        \
    bool setCellValuesAtPath(xrchandle<xstringsequence> path, xrchandle<Dict> values, int32_t depth,                   \
                             xrchandle<ND_ItemSeq_J03> items);                                                         \
    bool setCellSimpleValuesAtPath(xrchandle<xstringsequence> path, xrchandle<ND_SimpleValueDict_J03> values,          \
                                   int32_t depth);                                                                     \
    bool setCellValueAtPath(xrchandle<xstringsequence> path, xstring item, xrchandle<Value> value);                    \
    bool addItemWithValues(xrchandle<ND_Item_J03> item, xrchandle<Dict> values, bool added);

#define ND_INSTANCE_CELLS(Dict, Value)                                                                                 \
    ND_INSTANCE_CELL_WALKS(Dict, Value)                                                                                \
    bool setCellValues(xrchandle<Dict> values, xrchandle<ND_ItemSeq_J03> items);                                       \
    bool setCellSimpleValues(xrchandle<ND_SimpleValueDict_J03> values);                                                \
    bool setCellValue(xstring item, xrchandle<Value> value);

#define ND_Instance_J03_m_EXTRA ND_INSTANCE_WALKS ND_INSTANCE_CELL_WALKS(ND_ValueDict_J03, ND_Value_J03)
#define ND_Instance_J03_mi_EXTRA                                                                                       \
    ND_INSTANCE_WALKS                                                                                                  \
    ND_INSTANCE_CELLS(ND_ValueDict_J03, ND_Value_J03)                                                                  \
    bool addItem(xrchandle<ND_Item_J03> item);
