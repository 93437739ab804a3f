/*
** The modified copy of an L01 dependency: the J03 part as in
** nddependencycopy.h, and the wrapped dependency's own component instruction.
*/
#pragma once

#include "nd/editable/nddependencycopy.h"

class ND_Dependency_L01_mi : public nddependencycopy<ND_Dependency_L01> {
public:
    /* The values in attribute order, without the nine flags. */
    ND_Dependency_L01_mi(xrchandle<ND_ModelDescriptor_J03_m> ToModelDescriptor, xstring ToModelNameAsStored,
                         xstring ToLibraryNameAsStored, int32_t DepType, xstring Reason, int32_t Flags,
                         int32_t CompCount, xrchandle<ND_Component_J03_m> Component,
                         xrchandle<xintsequence> IndirectMember, xrchandle<ND_ParamSet_J03_m> Parameters,
                         xrchandle<ND_CompInstruction_L01> CompInstruction);
    ~ND_Dependency_L01_mi() override;

    xrchandle<ND_CompInstruction_L01> getCompInstruction() override { return CompInstruction; }

    xrchandle<ND_CompInstruction_L01> CompInstruction;
};
