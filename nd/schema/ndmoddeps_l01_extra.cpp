/*
** The L01 model-dependency constructors: the replacement instructions with
** their own attribute first, the dependency member-wise and up-converted from
** a J03 one (its sub-objects shared, not copied), and the dependencies record
** over a converted J03 set.
*/
#include "nd/gen/ndmoddeps_l01.h"

#include "nd/schema/nddependencysets.h"

ND_CompInstrReplByIntchGrp_L01_i::ND_CompInstrReplByIntchGrp_L01_i(xstring group, xstring model)
    : ND_CompInstrReplWith_L01_i(model), group(group)
{
}

ND_CompInstrReplByLayout_L01_i::ND_CompInstrReplByLayout_L01_i(xstring layout, xstring model)
    : ND_CompInstrReplWith_L01_i(model), layout(layout)
{
}

ND_Dependency_L01_i::ND_Dependency_L01_i() {}

ND_Dependency_L01_i::ND_Dependency_L01_i(xrchandle<ND_ModelDescriptor_J03> ToModelDescriptor,
                                         xstring ToModelNameAsStored, xstring ToLibraryNameAsStored, int32_t DepType,
                                         xstring Reason, int32_t Flags, int32_t CompCount,
                                         xrchandle<ND_Component_J03> Component, xrchandle<xintsequence> IndirectMember,
                                         xrchandle<ND_ParamSet_J03> Parameters,
                                         xrchandle<ND_CompInstruction_L01> CompInstruction)
    : ND_Dependency_J03_i_base(ToModelNameAsStored, ToLibraryNameAsStored, DepType, Reason, Flags, CompCount,
                               IndirectMember),
      CompInstruction(CompInstruction)
{
    // The J03 implementation is a virtual base: this class builds it, so its
    // three object attributes are stored here.
    this->ToModelDescriptor = ToModelDescriptor;
    this->Component = Component;
    this->Parameters = Parameters;
}

ND_Dependency_L01_i::ND_Dependency_L01_i(xrchandle<ND_Dependency_J03> source,
                                         xrchandle<ND_CompInstruction_L01> CompInstruction)
    : CompInstruction(CompInstruction)
{
    if (!source.isNull())
        copyStored(source.get(), true);
}

ND_ModelDependencies_L01_i::ND_ModelDependencies_L01_i(xrchandle<ND_DependencySet_J03> source)
    : Dependencies(new ND_DependencySet_J03ToL01(source))
{
}
