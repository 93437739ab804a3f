/*
** The copies of the J03 and L01 dependencies: each is made from the wrapped
** dependency's getters (the flags are not read: the copy derives them from
** DepType), with new sub-wrappers for the target, the component and the
** parameters.
*/
#include "nd/gen/editable/editable_l01.h"

namespace {

/* The copy of either version from the source's getters; an L01 copy takes
** the source's component instruction last. */
template <class MI, class X, class... Own> xrchandle<MI> copyOf(X *source, Own... own)
{
    xrchandle<ND_ModelDescriptor_J03_m> target(new ND_ModelDescriptor_J03_m(source->getToModelDescriptor()));
    xrchandle<ND_Component_J03_m> component(new ND_Component_J03_m(source->getComponent()));
    xrchandle<ND_ParamSet_J03_m> parameters(new ND_ParamSet_J03_m(source->getParameters()));
    return new MI(target, source->getToModelNameAsStored(), source->getToLibraryNameAsStored(), source->getDepType(),
                  source->getReason(), source->getFlags(), source->getCompCount(), component,
                  source->getIndirectMember(), parameters, own...);
}

} // namespace

xrchandle<ND_Dependency_J03_mi> ND_Dependency_J03_m::makecopy(ND_Dependency_J03 *source)
{
    return copyOf<ND_Dependency_J03_mi>(source);
}

ND_Dependency_J03_mi::~ND_Dependency_J03_mi() {}

xrchandle<ND_Dependency_L01_mi> ND_Dependency_L01_m::makecopy(ND_Dependency_L01 *source)
{
    return copyOf<ND_Dependency_L01_mi>(source, source->getCompInstruction());
}

ND_Dependency_L01_mi::ND_Dependency_L01_mi(xrchandle<ND_ModelDescriptor_J03_m> ToModelDescriptor,
                                           xstring ToModelNameAsStored, xstring ToLibraryNameAsStored, int32_t DepType,
                                           xstring Reason, int32_t Flags, int32_t CompCount,
                                           xrchandle<ND_Component_J03_m> Component,
                                           xrchandle<xintsequence> IndirectMember,
                                           xrchandle<ND_ParamSet_J03_m> Parameters,
                                           xrchandle<ND_CompInstruction_L01> CompInstruction)
    : nddependencycopy<ND_Dependency_L01>(ToModelDescriptor, ToModelNameAsStored, ToLibraryNameAsStored, DepType,
                                          Reason, Flags, CompCount, Component, IndirectMember, Parameters),
      CompInstruction(CompInstruction)
{
}

ND_Dependency_L01_mi::~ND_Dependency_L01_mi() {}

/* Only a wrapper around a dependency has a copy to change. */
void ND_Dependency_L01_m::retarget(xstring name, xstring libraryName)
{
    xrchandle<ND_Dependency_L01_mi> copy = modifiable();
    if (!copy.isNull())
        copy->retarget(name, libraryName);
}
