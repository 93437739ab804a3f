/*
** The modified copy of an L03 dependency: target and component as in
** nddependencycopy.h, its K01 parameters as a sub-wrapper and the wrapped
** dependency's own component instruction. It holds no J03 parameters and
** answers null for them.
*/
#pragma once

#include "nd/editable/nddependencycopy.h"

class ND_Dependency_L03_mi : public nddependencycopybase<ND_Dependency_L03> {
public:
    /* The values in the member-wise constructor's order, without the flags. */
    ND_Dependency_L03_mi(xrchandle<ND_ModelDescriptor_J03_m> ToModelDescriptor, xstring ToModelNameAsStored,
                         xstring ToLibraryNameAsStored, int32_t DepType, xstring Reason, int32_t Flags,
                         int32_t CompCount, xrchandle<ND_Component_J03_m> Component,
                         xrchandle<xintsequence> IndirectMember, xrchandle<ND_ParamSet_K01_m> Parameters_K01,
                         xrchandle<ND_CompInstruction_L01> CompInstruction);
    ~ND_Dependency_L03_mi() override;

    xrchandle<ND_ParamSet_J03> getParameters() override { return xrchandle<ND_ParamSet_J03>(); }
    xrchandle<ND_ParamSet_K01> getParameters_K01() override { return ndcurrentof(Parameters_K01); }
    xrchandle<ND_CompInstruction_L01> getCompInstruction() override { return CompInstruction; }

    /* Through the K01 parameter set: false when the dependency has none. */
    bool removeParameter(xstring name);
    bool addParameter(xrchandle<ND_Parameter_K01> parameter);

    xrchandle<ND_ParamSet_K01_m> Parameters_K01;
    xrchandle<ND_CompInstruction_L01> CompInstruction;
};
