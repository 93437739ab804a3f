/*
** Editing operations of the L01 family's wrappers and copies: the dependency
** set's (with the visitor that forEachDependency calls) and the dependency's.
*/
#pragma once

#include <cstdint>

#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/strlibsrc/xstring.h"

class ND_Dependency_L01;
class ND_DependencySet_L01;
class ND_ModelDescriptor_J03;

/* Given a dependency as the set presents it, visit returns it to keep it or
** another object to put in its place. */
class DependencyVisitor_L01 {
public:
    virtual ~DependencyVisitor_L01() = default;
    virtual xrchandle<ND_Dependency_L01> visit(xrchandle<ND_Dependency_L01> dependency) = 0;
};

#define ND_MODELDEPENDENCIES_L01_OPERATIONS                                                                            \
    bool removeDependency(xrchandle<ND_ModelDescriptor_J03> descriptor, int32_t kind, int32_t componentId);            \
    bool addDependency(xrchandle<ND_Dependency_L01> dependency);                                                       \
    bool addDependencies(xrchandle<ND_DependencySet_L01> dependencies);                                                \
    bool forEachDependency(DependencyVisitor_L01 &visitor);                                                            \
    bool retargetDependencies(xrchandle<xtcdictionary<xrchandle<ND_ModelDescriptor_J03>>> table);                      \
    bool retargetDependency(xstring name, xrchandle<ND_ModelDescriptor_J03> descriptor);

class ND_Parameter_J03;

#define ND_MODELDEPENDENCIES_L01_COMPONENTS                                                                            \
    bool removeComponentParameters(xrchandle<xstringdictionary> table);                                                \
    bool addComponentParameters(xrchandle<xtcdictionary<xrchandle<ND_Parameter_J03>>> parameters);

#define ND_ModelDependencies_L01_m_EXTRA ND_MODELDEPENDENCIES_L01_OPERATIONS ND_MODELDEPENDENCIES_L01_COMPONENTS
#define ND_ModelDependencies_L01_mi_EXTRA ND_MODELDEPENDENCIES_L01_OPERATIONS ND_MODELDEPENDENCIES_L01_COMPONENTS

/* Copies the dependency and points the copy at another model, or takes a
** parameter out of its set; over no dependency they do nothing. */
#define ND_Dependency_L01_m_EXTRA                                                                                      \
    void retarget(xstring name, xstring libraryName);                                                                  \
    bool removeParameter(xstring name);                                                                                \
    bool addParameter(xrchandle<ND_Parameter_J03> parameter);
#define ND_Dependency_L01_mi_EXTRA

class ND_ParamArray;
class ND_SimpleValueDict_J03;

/* The model wrapper always copies the model; the additions, the single
** retargeting and renaming exist on the copy alone. */
#define ND_L01_MODEL_WALKS                                                                                             \
    bool assignValues(xrchandle<ND_SimpleValueDict_J03> values);                                                       \
    bool removeParameter(xstring name);                                                                                \
    bool removeParameters(xrchandle<xstringsequence> names);                                                           \
    bool retargetDependencies(xrchandle<xtcdictionary<xrchandle<ND_ModelDescriptor_J03>>> table);                      \
    bool removeDependency(xrchandle<ND_ModelDescriptor_J03> descriptor, int32_t kind, int32_t componentId);            \
    bool forEachDependency(DependencyVisitor_L01 &visitor);

/* The model editor's additions; an L01 model's table is a J03 one. */
#define ND_L01_MODEL_ADDS                                                                                              \
    bool addParameter(xrchandle<ND_Parameter_J03> parameter);                                                          \
    bool addParameters(xrchandle<ND_ParamArray> parameters);                                                           \
    bool addDependency(xrchandle<ND_Dependency_L01> dependency);                                                       \
    bool addDependencies(xrchandle<ND_DependencySet_L01> dependencies);                                                \
    ND_EDITOR_MODEL_EDITS(ND_ValueDict_J03, ND_Value_J03, nd_component_parameters_j03)

#define ND_Model_L01_m_EXTRA ND_L01_MODEL_WALKS ND_L01_MODEL_ADDS
#define ND_Model_L01_mi_EXTRA                                                                                          \
    ND_L01_MODEL_WALKS                                                                                                 \
    ND_L01_MODEL_ADDS                                                                                                  \
    bool retargetDependency(xstring name, xrchandle<ND_ModelDescriptor_J03> descriptor);                               \
    bool renameModel(xstring name, xstring libraryName);
