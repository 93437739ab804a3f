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

#define ND_ModelDependencies_L01_m_EXTRA ND_MODELDEPENDENCIES_L01_OPERATIONS
#define ND_ModelDependencies_L01_mi_EXTRA ND_MODELDEPENDENCIES_L01_OPERATIONS

/* Copies the dependency and points the copy at another model. */
#define ND_Dependency_L01_m_EXTRA void retarget(xstring name, xstring libraryName);
#define ND_Dependency_L01_mi_EXTRA
