/*
** Further members of the L03 model-dependency classes: the dependency is
** built member-wise (its K01 parameters before the component instruction,
** without the J03 parameters) or up-converted from an L01 one, and the
** dependencies record converts a whole L01 set.
*/
#pragma once

#define ND_Dependency_L03_EXTRA
#define ND_Dependency_L03_i_EXTRA                                                                                      \
    ND_Dependency_L03_i();                                                                                             \
    ND_Dependency_L03_i(xrchandle<ND_ModelDescriptor_J03> ToModelDescriptor, xstring ToModelNameAsStored,              \
                        xstring ToLibraryNameAsStored, int32_t DepType, xstring Reason, int32_t Flags,                 \
                        int32_t CompCount, xrchandle<ND_Component_J03> Component,                                      \
                        xrchandle<xintsequence> IndirectMember, xrchandle<ND_ParamSet_K01> Parameters_K01,             \
                        xrchandle<ND_CompInstruction_L01> CompInstruction);                                            \
    ND_Dependency_L03_i(xrchandle<ND_Dependency_L01> source, xrchandle<ND_ParamSet_K01> Parameters_K01);

#define ND_ModelDependencies_L03_EXTRA
#define ND_ModelDependencies_L03_i_EXTRA explicit ND_ModelDependencies_L03_i(xrchandle<ND_DependencySet_L01> source);
