/*
** The editing operations of the J01 model's wrappers and copies, declared
** into the generated classes. A wrapper's operation makes its copy and
** applies the copy's; a composite copy hands the operation to the member
** wrapper that holds the attribute. Every result is a bool; an operation on a
** wrapper of nothing (no copy can be made) answers false and changes nothing.
**
** Argument containers stay the caller's; a null container is an empty one.
*/
#pragma once

#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/services/xnamedcont.h"

/* Whether two descriptors name the same model: Name, Type and LibraryName
** equal (SubType is not compared); a null string equals only a null string.
** A missing descriptor on either side names no model. */
bool nd_same_model_descriptor_j01(xrchandle<ND_ModelDescriptor_J01> a, xrchandle<ND_ModelDescriptor_J01> b);

#define ND_J01_PARAMETER_EDITS                                                                                         \
    bool addParameter(xrchandle<ND_Parameter_J01> parameter);                                                          \
    bool addParameters(xtbsequence<xrchandle<ND_Parameter_J01>> *parameters);                                          \
    bool removeParameter(xstring name);                                                                                \
    bool removeParameters(xstringsequence *names);                                                                     \
    bool setParameterValue(xstring name, xrchandle<ND_ParamValue_J01> value);                                          \
    bool setParameterValues(xtcdictionary<xrchandle<ND_ParamValue_J01>> *values);

#define ND_J01_DEPENDENCY_EDITS                                                                                        \
    bool addDependency(xrchandle<ND_Dependency_J01> dependency);                                                       \
    bool addDependencies(xtbsequence<xrchandle<ND_Dependency_J01>> *dependencies);                                     \
    bool removeDependency(xrchandle<ND_ModelDescriptor_J01> descriptor);                                               \
    bool removeDependencies(xtcsequence<xrchandle<ND_ModelDescriptor_J01>> *descriptors);                              \
    bool retargetDependency(xstring modelName, xrchandle<ND_ModelDescriptor_J01> descriptor);                          \
    bool retargetDependencies(xtcdictionary<xrchandle<ND_ModelDescriptor_J01>> *targets);                              \
    bool removeComponentParameters(xstringdictionary *names);                                                          \
    bool addComponentParameters(xtcdictionary<xrchandle<ND_Parameter_J01>> *parameters);

#define ND_Parameter_J01_m_EXTRA bool setValue(xrchandle<ND_ParamValue_J01> value);
#define ND_Parameter_J01_mi_EXTRA bool setValue(xrchandle<ND_ParamValue_J01> value);

/* The copy's named form refuses a name it holds already. */
#define ND_ModelParameters_J01_m_EXTRA ND_J01_PARAMETER_EDITS
#define ND_ModelParameters_J01_mi_EXTRA                                                                                \
    ND_J01_PARAMETER_EDITS                                                                                             \
    bool addParameter(xstring name, xrchandle<ND_Parameter_J01> parameter);

#define ND_Dependency_J01_m_EXTRA                                                                                      \
    bool setToModel(xstring modelName, xstring libraryName);                                                           \
    bool removeParameter(xstring name);                                                                                \
    bool addParameter(xrchandle<ND_Parameter_J01> parameter);

#define ND_ModelDependencies_J01_m_EXTRA ND_J01_DEPENDENCY_EDITS
#define ND_ModelDependencies_J01_mi_EXTRA ND_J01_DEPENDENCY_EDITS

#define ND_ModelFamilyTable_J01_m_EXTRA
#define ND_ModelFamilyTable_J01_mi_EXTRA                                                                               \
    bool addInstanceRelationship(xrchandle<ND_GenericInstanceRelationship_J01> relationship);

#define ND_Model_J01_m_EXTRA ND_J01_DEPENDENCY_EDITS ND_J01_PARAMETER_EDITS
#define ND_Model_J01_mi_EXTRA ND_J01_DEPENDENCY_EDITS ND_J01_PARAMETER_EDITS
