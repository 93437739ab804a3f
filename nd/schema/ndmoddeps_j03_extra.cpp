/*
** The J03 model dependency's constructors, the placement matrix from the
** engine's array, and the down-conversion of an L01 dependency sequence into
** a J03 record. A source is read only through its interface, so any
** implementation of it converts (an editable wrapper, an up-converted element).
*/
#include "nd/gen/ndmoddeps_j03.h"

#include "nd/gen/ndmoddeps_l01.h"

ND_Dependency_J03_i::ND_Dependency_J03_i(xrchandle<ND_ModelDescriptor_J03> ToModelDescriptor,
                                         xstring ToModelNameAsStored, xstring ToLibraryNameAsStored, int32_t DepType,
                                         xstring Reason, int32_t Flags, int32_t CompCount,
                                         xrchandle<ND_Component_J03> Component, xrchandle<xintsequence> IndirectMember,
                                         xrchandle<ND_ParamSet_J03> Parameters)
    : ND_Dependency_J03_i_base(ToModelNameAsStored, ToLibraryNameAsStored, DepType, Reason, Flags, CompCount,
                               IndirectMember),
      ToModelDescriptor(ToModelDescriptor), Component(Component), Parameters(Parameters)
{
}

ND_Dependency_J03_i::ND_Dependency_J03_i(xrchandle<ND_Dependency_J03> source)
{
    if (!source.isNull())
        copyStored(source.get(), true);
}

void ND_Dependency_J03_i::copyStored(ND_Dependency_J03 *source, bool withParameters)
{
    ToModelNameAsStored = source->getToModelNameAsStored();
    ToLibraryNameAsStored = source->getToLibraryNameAsStored();
    DepType = source->getDepType();
    Reason = source->getReason();
    Flags = source->getFlags();
    CompCount = source->getCompCount();
    IndirectMember = source->getIndirectMember();
    ToModelDescriptor = source->getToModelDescriptor();
    Component = source->getComponent();
    if (withParameters)
        Parameters = source->getParameters();
}

/* A null array leaves every entry unset rather than reading through it. */
ND_CompMatrix_i::ND_CompMatrix_i(const double *E)
{
    double *to[12] = {&E_00, &E_01, &E_02, &E_10, &E_11, &E_12, &E_20, &E_21, &E_22, &E_30, &E_31, &E_32};
    for (int i = 0; i < 12; i++)
        *to[i] = E ? E[i] : XREAL_NULL;
}

/* The component instruction of each element is dropped; every other stored
** attribute, Parameters included, is kept. A null sequence gives an empty
** set, a null element a null element. */
ND_ModelDependencies_J03_i::ND_ModelDependencies_J03_i(xrchandle<ND_DependencySet_L01> source)
{
    int32_t n = source.isNull() ? 0 : source->length();
    Dependencies = new ND_DependencySet_J03(n);
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Dependency_L01> from = source->get(i);
        xrchandle<ND_Dependency_J03> converted;
        if (!from.isNull())
            converted = new ND_Dependency_J03_i(from.get());
        Dependencies->append(converted);
    }
}
