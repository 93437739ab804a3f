/*
** The L03 model-dependency constructors: member-wise (no J03 parameters) and
** up-converted from an L01 dependency, whose J03 parameters the caller has
** converted into the K01 set given; and the dependencies record over a
** converted L01 set.
*/
#include "nd/gen/ndmoddeps_l03.h"

#include "nd/schema/nddependencysets.h"

ND_Dependency_L03_i::ND_Dependency_L03_i() {}

ND_Dependency_L03_i::ND_Dependency_L03_i(xrchandle<ND_ModelDescriptor_J03> ToModelDescriptor,
                                         xstring ToModelNameAsStored, xstring ToLibraryNameAsStored, int32_t DepType,
                                         xstring Reason, int32_t Flags, int32_t CompCount,
                                         xrchandle<ND_Component_J03> Component, xrchandle<xintsequence> IndirectMember,
                                         xrchandle<ND_ParamSet_K01> Parameters_K01,
                                         xrchandle<ND_CompInstruction_L01> CompInstruction)
    : ND_Dependency_J03_i_base(ToModelNameAsStored, ToLibraryNameAsStored, DepType, Reason, Flags, CompCount,
                               IndirectMember),
      Parameters_K01(Parameters_K01)
{
    // The older implementations are virtual bases built by their defaults.
    this->ToModelDescriptor = ToModelDescriptor;
    this->Component = Component;
    this->CompInstruction = CompInstruction;
}

/* The J03 Parameters stay null whatever the source holds. */
ND_Dependency_L03_i::ND_Dependency_L03_i(xrchandle<ND_Dependency_L01> source, xrchandle<ND_ParamSet_K01> Parameters_K01)
    : Parameters_K01(Parameters_K01)
{
    if (source.isNull())
        return;
    copyStored(source.get(), false);
    CompInstruction = source->getCompInstruction();
}

ND_ModelDependencies_L03_i::ND_ModelDependencies_L03_i(xrchandle<ND_DependencySet_L01> source)
    : Dependencies(new ND_DependencySet_L01ToL03(source))
{
}
