/*
** Further members of the L01 model-dependency classes: the replacements by
** interchange group and by layout take their own attribute before the model,
** the dependency is built member-wise or up-converted from a J03 one, and
** the dependencies record converts a whole J03 set.
*/
#pragma once

#define ND_CompInstrReplByIntchGrp_L01_EXTRA
#define ND_CompInstrReplByIntchGrp_L01_i_EXTRA ND_CompInstrReplByIntchGrp_L01_i(xstring group, xstring model);

#define ND_CompInstrReplByLayout_L01_EXTRA
#define ND_CompInstrReplByLayout_L01_i_EXTRA ND_CompInstrReplByLayout_L01_i(xstring layout, xstring model);

#define ND_Dependency_L01_EXTRA
#define ND_Dependency_L01_i_EXTRA                                                                                      \
    ND_Dependency_L01_i();                                                                                             \
    ND_Dependency_L01_i(xrchandle<ND_ModelDescriptor_J03> ToModelDescriptor, xstring ToModelNameAsStored,              \
                        xstring ToLibraryNameAsStored, int32_t DepType, xstring Reason, int32_t Flags,                 \
                        int32_t CompCount, xrchandle<ND_Component_J03> Component,                                      \
                        xrchandle<xintsequence> IndirectMember, xrchandle<ND_ParamSet_J03> Parameters,                 \
                        xrchandle<ND_CompInstruction_L01> CompInstruction);                                            \
    ND_Dependency_L01_i(xrchandle<ND_Dependency_J03> source, xrchandle<ND_CompInstruction_L01> CompInstruction);

#define ND_ModelDependencies_L01_EXTRA
#define ND_ModelDependencies_L01_i_EXTRA explicit ND_ModelDependencies_L01_i(xrchandle<ND_DependencySet_J03> source);
