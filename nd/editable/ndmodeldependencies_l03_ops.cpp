/*
** Dependency editing of the L03 family. The list's copy works on its editable
** dependency sequence, which hands elements out as their wrappers; a
** dependency is copied only when it is retargeted or loses a parameter. The
** wrapper's walks leave an absent list alone; its additions start one.
**
** A null element, or one without target descriptor, matches nothing and is
** not retargeted; it reaches a visitor as a null handle. A target whose Name
** is null raises jixXNull as a table key, the dictionaries' rule.
*/
#include "nd/editable/ndeditlists.h"
#include "nd/gen/editable/editable_l03.h"
#include "nd/schema/ndmodelhelpers.h"

namespace {

/* Same target model, same kind, and for a member dependency the same
** component; a member dependency without component matches no id. */
bool matches(ND_Dependency_L03 *dependency, const xrchandle<ND_ModelDescriptor_J03> &target, int32_t kind,
             int32_t componentId)
{
    if (!dependency || dependency->getDepType() != kind)
        return false;
    if (!nd_same_model_descriptor(dependency->getToModelDescriptor(), target))
        return false;
    if (!dependency->getIsMemberDependency())
        return true;
    xrchandle<ND_Component_J03> component = dependency->getComponent();
    return !component.isNull() && component->getId() == componentId;
}

} // namespace

bool ND_ModelDependencies_L03_mi::forEachDependency(DependencyVisitor &visitor)
{
    return ndvisiteach<ND_Dependency_L03>(Dependencies, visitor);
}

bool ND_ModelDependencies_L03_mi::removeDependency(xrchandle<ND_ModelDescriptor_J03> target, int32_t kind,
                                                   int32_t componentId)
{
    int32_t n = ndlengthof(Dependencies);
    for (int32_t i = 0; i < n; i++) {
        if (matches(Dependencies->get(i).get(), target, kind, componentId)) {
            Dependencies->remove(i, i + 1);
            return true;
        }
    }
    return false;
}

bool ND_ModelDependencies_L03_mi::retargetDependencies(xrchandle<nd_retarget_table> table)
{
    ndretargeteach(Dependencies, table.get());
    return true;
}

bool ND_ModelDependencies_L03_mi::retargetDependency(xstring name, xrchandle<ND_ModelDescriptor_J03> target)
{
    xrchandle<nd_retarget_table> table(new nd_retarget_table());
    table->set(static_cast<const char *>(name), target);
    return retargetDependencies(table);
}

/* A null dependency is carried as a null element. */
bool ND_ModelDependencies_L03_mi::addDependency(xrchandle<ND_Dependency_L03> dependency)
{
    ndappendwrapped(Dependencies, dependency);
    return true;
}

bool ND_ModelDependencies_L03_mi::addDependencies(xrchandle<ND_DependencySet_L03> dependencies)
{
    int32_t n = dependencies.isNull() ? 0 : dependencies->length();
    for (int32_t i = 0; i < n; i++)
        addDependency(dependencies->get(i));
    return true;
}

bool ND_ModelDependencies_L03_mi::removeComponentParameters(xrchandle<xstringdictionary> table)
{
    return ndremovecomponentparameters(Dependencies, table.get());
}

bool ND_ModelDependencies_L03_m::forEachDependency(DependencyVisitor &visitor)
{
    return ndonpresent(this, [&](ND_ModelDependencies_L03_mi *copy) { return copy->forEachDependency(visitor); });
}

bool ND_ModelDependencies_L03_m::removeDependency(xrchandle<ND_ModelDescriptor_J03> target, int32_t kind,
                                                  int32_t componentId)
{
    return ndonpresent(
        this, [&](ND_ModelDependencies_L03_mi *copy) { return copy->removeDependency(target, kind, componentId); });
}

bool ND_ModelDependencies_L03_m::retargetDependencies(xrchandle<nd_retarget_table> table)
{
    return ndonpresent(this, [&](ND_ModelDependencies_L03_mi *copy) { return copy->retargetDependencies(table); });
}

bool ND_ModelDependencies_L03_m::retargetDependency(xstring name, xrchandle<ND_ModelDescriptor_J03> target)
{
    return ndonpresent(this, [&](ND_ModelDependencies_L03_mi *copy) { return copy->retargetDependency(name, target); });
}

bool ND_ModelDependencies_L03_m::addDependency(xrchandle<ND_Dependency_L03> dependency)
{
    return modifiable()->addDependency(dependency);
}

bool ND_ModelDependencies_L03_m::addDependencies(xrchandle<ND_DependencySet_L03> dependencies)
{
    return modifiable()->addDependencies(dependencies);
}

/* ---- One dependency */

xrchandle<ND_Dependency_L03_mi> ND_Dependency_L03_m::makecopy(ND_Dependency_L03 *source)
{
    xrchandle<ND_ModelDescriptor_J03_m> target(new ND_ModelDescriptor_J03_m(source->getToModelDescriptor()));
    xrchandle<ND_Component_J03_m> component(new ND_Component_J03_m(source->getComponent()));
    xrchandle<ND_ParamSet_K01_m> parameters(new ND_ParamSet_K01_m(source->getParameters_K01()));
    return new ND_Dependency_L03_mi(target, source->getToModelNameAsStored(), source->getToLibraryNameAsStored(),
                                    source->getDepType(), source->getReason(), source->getFlags(),
                                    source->getCompCount(), component, source->getIndirectMember(), parameters,
                                    source->getCompInstruction());
}

ND_Dependency_L03_mi::ND_Dependency_L03_mi(xrchandle<ND_ModelDescriptor_J03_m> ToModelDescriptor,
                                           xstring ToModelNameAsStored, xstring ToLibraryNameAsStored, int32_t DepType,
                                           xstring Reason, int32_t Flags, int32_t CompCount,
                                           xrchandle<ND_Component_J03_m> Component,
                                           xrchandle<xintsequence> IndirectMember,
                                           xrchandle<ND_ParamSet_K01_m> Parameters_K01,
                                           xrchandle<ND_CompInstruction_L01> CompInstruction)
    : nddependencycopybase<ND_Dependency_L03>(ToModelDescriptor, ToModelNameAsStored, ToLibraryNameAsStored, DepType,
                                              Reason, Flags, CompCount, Component, IndirectMember),
      Parameters_K01(Parameters_K01), CompInstruction(CompInstruction)
{
}

ND_Dependency_L03_mi::~ND_Dependency_L03_mi() {}

bool ND_Dependency_L03_mi::removeParameter(xstring name)
{
    return !Parameters_K01.isNull() && Parameters_K01->removeParameter(name);
}

bool ND_Dependency_L03_mi::addParameter(xrchandle<ND_Parameter_K01> parameter)
{
    return !Parameters_K01.isNull() && Parameters_K01->addParameter(parameter);
}

/* Only a wrapper around a dependency has a copy to change. */
bool ND_Dependency_L03_m::removeParameter(xstring name)
{
    xrchandle<ND_Dependency_L03_mi> copy = modifiable();
    return !copy.isNull() && copy->removeParameter(name);
}

void ND_Dependency_L03_m::retarget(xstring name, xstring libraryName)
{
    xrchandle<ND_Dependency_L03_mi> copy = modifiable();
    if (!copy.isNull())
        copy->retarget(name, libraryName);
}
