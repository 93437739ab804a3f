/*
** Editing operations of the L03 family's wrappers and copies: the model's
** (forwarded to its parameter set or its dependency list), the parameter
** set's, one parameter's, the dependency list's (with the visitor that
** forEachDependency calls) and one dependency's.
**
** Operations answer false when there was nothing to change. On a wrapper,
** the list and set operations leave an absent object alone; the dependency
** list's two additions start a list.
*/
#pragma once

#include <cstdint>

#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/strlibsrc/xstring.h"

class ND_Dependency_L03;
class ND_DependencySet_L03;
class ND_ModelDescriptor_J03;
class ND_Parameter_K01;
class ND_ParamArray_K01;
class ND_SimpleValue_J03;
class ND_SimpleValueDict_J03;
class ND_Value_K01;
class ND_ValueDict_K01;

/* Given a dependency as the list presents it (null for a null element),
** visit returns it to keep it or another object to put in its place. */
class DependencyVisitor {
public:
    virtual ~DependencyVisitor() = default;
    virtual xrchandle<ND_Dependency_L03> visit(xrchandle<ND_Dependency_L03> dependency) = 0;
};

/* The retargeting table: a narrow model name to the descriptor taking its place. */
typedef xtcdictionary<xrchandle<ND_ModelDescriptor_J03>> nd_retarget_table;

#define ND_L03_PARAMETER_EDITS                                                                                         \
    bool removeParameter(xstring name);                                                                                \
    bool removeParameters(xrchandle<xstringsequence> names);                                                           \
    bool assignValues(xrchandle<ND_SimpleValueDict_J03> values);                                                       \
    bool assignValues(xrchandle<ND_ValueDict_K01> values);

#define ND_L03_DEPENDENCY_WALKS                                                                                        \
    bool forEachDependency(DependencyVisitor &visitor);                                                                \
    bool removeDependency(xrchandle<ND_ModelDescriptor_J03> target, int32_t kind, int32_t componentId);                \
    bool retargetDependencies(xrchandle<nd_retarget_table> table);

#define ND_L03_LIST_EDITS                                                                                              \
    ND_L03_DEPENDENCY_WALKS                                                                                            \
    bool retargetDependency(xstring name, xrchandle<ND_ModelDescriptor_J03> target);                                   \
    bool addDependency(xrchandle<ND_Dependency_L03> dependency);                                                       \
    bool addDependencies(xrchandle<ND_DependencySet_L03> dependencies);

#define ND_L03_SET_EDITS                                                                                               \
    ND_L03_PARAMETER_EDITS                                                                                             \
    bool addParameter(xrchandle<ND_Parameter_K01> parameter);                                                          \
    bool addParameters(xrchandle<ND_ParamArray_K01> parameters);

class ND_Item_J03;
class ND_Value_K01;
typedef xtcdictionary<xrchandle<ND_Parameter_K01>> nd_component_parameters_k01;

/* The model editor's additions: K01 parameters, whole K01 values, and the
** L03 family table's K01 cells. */
#define ND_L03_MODEL_ADDS                                                                                              \
    bool addParameter(xrchandle<ND_Parameter_K01> parameter);                                                          \
    bool addParameters(xrchandle<ND_ParamArray_K01> parameters);                                                       \
    bool setParameterValue(xstring name, xrchandle<ND_Value_K01> value);                                               \
    ND_EDITOR_MODEL_EDITS(ND_ValueDict_K01, ND_Value_K01, nd_component_parameters_k01)

/* The model wrapper always copies the model; the single retargeting exists
** on the copy alone. */
#define ND_Model_L03_m_EXTRA                                                                                           \
    ND_L03_PARAMETER_EDITS                                                                                             \
    ND_L03_DEPENDENCY_WALKS                                                                                            \
    ND_L03_MODEL_ADDS                                                                                                  \
    bool addDependency(xrchandle<ND_Dependency_L03> dependency);                                                       \
    bool addDependencies(xrchandle<ND_DependencySet_L03> dependencies);
#define ND_Model_L03_mi_EXTRA                                                                                          \
    ND_L03_PARAMETER_EDITS                                                                                             \
    ND_L03_LIST_EDITS                                                                                                  \
    ND_L03_MODEL_ADDS                                                                                                  \
    bool renameModel(xstring name, xstring libraryName);

#define ND_L03_COMPONENT_EDITS                                                                                         \
    bool removeComponentParameters(xrchandle<xstringdictionary> table);                                                \
    bool addComponentParameters(xrchandle<xtcdictionary<xrchandle<ND_Parameter_K01>>> parameters);

#define ND_ModelDependencies_L03_m_EXTRA ND_L03_LIST_EDITS ND_L03_COMPONENT_EDITS
#define ND_ModelDependencies_L03_mi_EXTRA ND_L03_LIST_EDITS ND_L03_COMPONENT_EDITS

#define ND_L03_NAMED_VALUES                                                                                            \
    bool assignNamedValue(xstring name, xrchandle<ND_SimpleValue_J03> value);                                          \
    bool assignNamedValue(xstring name, xrchandle<ND_Value_K01> value);                                                \
    bool setParameterValue(xstring name, xrchandle<ND_SimpleValue_J03> value);                                         \
    bool setParameterValue(xstring name, xrchandle<ND_Value_K01> value);                                               \
    bool setParameterValues(xrchandle<ND_SimpleValueDict_J03> values);

#define ND_ParamSet_K01_m_EXTRA ND_L03_SET_EDITS ND_L03_NAMED_VALUES
#define ND_ParamSet_K01_mi_EXTRA ND_L03_SET_EDITS ND_L03_NAMED_VALUES

/* assignSimpleValue sets the value on a copy of the parameter's value;
** assignValue puts a new value wrapper in its place. */
#define ND_L03_VALUE_EDITS                                                                                             \
    void assignSimpleValue(xrchandle<ND_SimpleValue_J03> value);                                                       \
    void assignValue(xrchandle<ND_Value_K01> value);

#define ND_Parameter_K01_m_EXTRA ND_L03_VALUE_EDITS
#define ND_Parameter_K01_mi_EXTRA ND_L03_VALUE_EDITS

/* Both copy the dependency first; over no dependency they do nothing. */
#define ND_Dependency_L03_m_EXTRA                                                                                      \
    bool removeParameter(xstring name);                                                                                \
    bool addParameter(xrchandle<ND_Parameter_K01> parameter);                                                          \
    void retarget(xstring name, xstring libraryName);

class ND_Instance_L03;

/* Over no table they do nothing (false): no copy is made. */
#define ND_FamilyTable_L03_m_EXTRA                                                                                     \
    void setTopParent(xrchandle<ND_Instance_L03> instance);                                                            \
    ND_FAMTABLE_EDITS(ND_ValueDict_K01, ND_Value_K01)
#define ND_FamilyTable_L03_mi_EXTRA                                                                                    \
    void setTopParent(xrchandle<ND_Instance_L03> instance);                                                            \
    ND_FAMTABLE_EDITS(ND_ValueDict_K01, ND_Value_K01)

/* The same walks as the J03 instance's (editable_j03_extra.h), over K01 cells. */
#define ND_Instance_L03_m_EXTRA ND_INSTANCE_WALKS ND_INSTANCE_CELL_WALKS(ND_ValueDict_K01, ND_Value_K01)
#define ND_Instance_L03_mi_EXTRA                                                                                       \
    ND_INSTANCE_WALKS                                                                                                  \
    ND_INSTANCE_CELLS(ND_ValueDict_K01, ND_Value_K01)                                                                  \
    bool addItem(xrchandle<ND_Item_J03> item);
