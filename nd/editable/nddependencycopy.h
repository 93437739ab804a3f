/*
** What the modified copies of the J03, L01 and L03 dependencies share: the seven
** stored values live in the dependency's own storage base, which answers the
** nine flags from the copied DepType, and the object attributes are
** sub-wrappers whose current objects the getters answer.
**
** Included by the generated J03 editable header once its wrappers are defined.
*/
#pragma once

#include "nd/gen/ndmoddeps_j03.h"

/* A new descriptor wrapper naming another model: the given name and library
** name (a null library name keeps the current one's when keepLibrary, else
** stays null) with the Type, SubType and RevNum of the current descriptor. */
inline xrchandle<ND_ModelDescriptor_J03_m> ndrenamed(const xrchandle<ND_ModelDescriptor_J03_m> &holder, xstring name,
                                                     xstring libraryName, bool keepLibrary)
{
    xrchandle<ND_ModelDescriptor_J03> current = ndcurrentof(holder);
    if (keepLibrary && libraryName.IsNull())
        libraryName = ndforward(current, &ND_ModelDescriptor_J03::getLibraryName);
    xrchandle<ND_ModelDescriptor_J03_mi> made(
        new ND_ModelDescriptor_J03_mi(name, libraryName, ndforward(current, &ND_ModelDescriptor_J03::getType),
                                      ndforward(current, &ND_ModelDescriptor_J03::getSubType),
                                      ndforward(current, &ND_ModelDescriptor_J03::getRevNum)));
    return new ND_ModelDescriptor_J03_m(xrchandle<ND_ModelDescriptor_J03>(made.get()));
}

/* The target and the component, which every version's copy holds alike, with
** the seven stored values in the storage base. */
template <class X> class nddependencycopybase : public virtual X, public ND_Dependency_J03_i_base {
public:
    nddependencycopybase(xrchandle<ND_ModelDescriptor_J03_m> ToModelDescriptor, xstring ToModelNameAsStored,
                         xstring ToLibraryNameAsStored, int32_t DepType, xstring Reason, int32_t Flags,
                         int32_t CompCount, xrchandle<ND_Component_J03_m> Component,
                         xrchandle<xintsequence> IndirectMember)
        : ND_Dependency_J03_i_base(ToModelNameAsStored, ToLibraryNameAsStored, DepType, Reason, Flags, CompCount,
                                   IndirectMember),
          ToModelDescriptor(ToModelDescriptor), Component(Component)
    {
    }

    xrchandle<ND_ModelDescriptor_J03> getToModelDescriptor() override { return ndcurrentof(ToModelDescriptor); }
    xrchandle<ND_Component_J03> getComponent() override { return ndcurrentof(Component); }

    /* Points the dependency at another model: a new descriptor with the given
    ** names (the library name exactly as given, null included) and the current
    ** target's Type, SubType and RevNum replaces the descriptor sub-wrapper. */
    void retarget(xstring name, xstring libraryName)
    {
        ToModelDescriptor = ndrenamed(ToModelDescriptor, name, libraryName, false);
    }

    xrchandle<ND_ModelDescriptor_J03_m> ToModelDescriptor;
    xrchandle<ND_Component_J03_m> Component;
};

/* The J03 and L01 copies: the J03 parameters as a sub-wrapper too. */
template <class X> class nddependencycopy : public nddependencycopybase<X> {
public:
    /* The values in attribute order; the scalars and IndirectMember go to the base. */
    nddependencycopy(xrchandle<ND_ModelDescriptor_J03_m> ToModelDescriptor, xstring ToModelNameAsStored,
                     xstring ToLibraryNameAsStored, int32_t DepType, xstring Reason, int32_t Flags, int32_t CompCount,
                     xrchandle<ND_Component_J03_m> Component, xrchandle<xintsequence> IndirectMember,
                     xrchandle<ND_ParamSet_J03_m> Parameters)
        : nddependencycopybase<X>(ToModelDescriptor, ToModelNameAsStored, ToLibraryNameAsStored, DepType, Reason, Flags,
                                  CompCount, Component, IndirectMember),
          Parameters(Parameters)
    {
    }

    xrchandle<ND_ParamSet_J03> getParameters() override { return ndcurrentof(Parameters); }

    /* Through the parameter set's wrapper, which copies the set; a dependency
    ** without set loses nothing, and adding gives it one. */
    bool removeParameter(xstring name) { return !Parameters.isNull() && Parameters->removeParameter(name); }
    bool addParameter(xrchandle<ND_Parameter_J03> parameter)
    {
        return !Parameters.isNull() && Parameters->addParameter(parameter);
    }

    xrchandle<ND_ParamSet_J03_m> Parameters;
};
