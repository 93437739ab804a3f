/*
** Editing operations of the L01 dependency set. The wrapper makes its copy
** (for the walks only when there is a set) and the copy works on its editable
** dependency sequence, which hands elements out as their wrappers; a
** dependency is copied only when it is retargeted.
**
** A null element, or one without a target descriptor, matches nothing and is
** not retargeted; it reaches a visitor as a null handle. A target whose name
** is null raises jixXNull as a table key, the dictionaries' rule.
*/
#include "nd/editable/ndeditlists.h"
#include "nd/gen/editable/editable_l01.h"
#include "nd/schema/ndmodelhelpers.h"

namespace {

typedef xtcdictionary<xrchandle<ND_ModelDescriptor_J03>> retargettable;

bool matches(ND_Dependency_L01 *dependency, const xrchandle<ND_ModelDescriptor_J03> &descriptor, int32_t kind,
             int32_t componentId)
{
    if (!dependency || dependency->getDepType() != kind)
        return false;
    xrchandle<ND_ModelDescriptor_J03> target = dependency->getToModelDescriptor();
    if (target.isNull())
        return false;
    if (!dependency->getIsMemberDependency() && nd_same_model_descriptor(target, descriptor))
        return true;
    xrchandle<ND_Component_J03> component = dependency->getComponent();
    return !component.isNull() && component->getId() == componentId;
}

} // namespace

bool ND_ModelDependencies_L01_mi::removeDependency(xrchandle<ND_ModelDescriptor_J03> descriptor, int32_t kind,
                                                   int32_t componentId)
{
    int32_t n = ndlengthof(Dependencies);
    for (int32_t i = 0; i < n; i++) {
        if (matches(Dependencies->get(i).get(), descriptor, kind, componentId)) {
            Dependencies->remove(i, i + 1);
            return true;
        }
    }
    return false;
}

bool ND_ModelDependencies_L01_mi::addDependency(xrchandle<ND_Dependency_L01> dependency)
{
    ndappendwrapped(Dependencies, dependency);
    return true;
}

bool ND_ModelDependencies_L01_mi::addDependencies(xrchandle<ND_DependencySet_L01> dependencies)
{
    int32_t before = ndlengthof(Dependencies);
    int32_t n = dependencies.isNull() ? 0 : dependencies->length();
    for (int32_t i = 0; i < n; i++) {
        if (!addDependency(dependencies->get(i))) {
            /* Nothing of a failed call stays behind. */
            if (ndlengthof(Dependencies) > before)
                Dependencies->remove(before, ndlengthof(Dependencies));
            return false;
        }
    }
    return true;
}

bool ND_ModelDependencies_L01_mi::forEachDependency(DependencyVisitor_L01 &visitor)
{
    return ndvisiteach<ND_Dependency_L01>(Dependencies, visitor);
}

bool ND_ModelDependencies_L01_mi::retargetDependencies(xrchandle<retargettable> table)
{
    ndretargeteach(Dependencies, table.get());
    return true;
}

bool ND_ModelDependencies_L01_mi::retargetDependency(xstring name, xrchandle<ND_ModelDescriptor_J03> descriptor)
{
    xrchandle<retargettable> table(new retargettable());
    table->set(static_cast<const char *>(name), descriptor);
    return retargetDependencies(table);
}

/* The wrapper: the walks need a set to walk and leave an absent one alone;
** the additions start one. */

bool ND_ModelDependencies_L01_m::removeDependency(xrchandle<ND_ModelDescriptor_J03> descriptor, int32_t kind,
                                                  int32_t componentId)
{
    return ndonpresent(
        this, [&](ND_ModelDependencies_L01_mi *copy) { return copy->removeDependency(descriptor, kind, componentId); });
}

bool ND_ModelDependencies_L01_m::forEachDependency(DependencyVisitor_L01 &visitor)
{
    return ndonpresent(this, [&](ND_ModelDependencies_L01_mi *copy) { return copy->forEachDependency(visitor); });
}

bool ND_ModelDependencies_L01_m::retargetDependencies(xrchandle<retargettable> table)
{
    return ndonpresent(this, [&](ND_ModelDependencies_L01_mi *copy) { return copy->retargetDependencies(table); });
}

bool ND_ModelDependencies_L01_m::retargetDependency(xstring name, xrchandle<ND_ModelDescriptor_J03> descriptor)
{
    return ndonpresent(this,
                       [&](ND_ModelDependencies_L01_mi *copy) { return copy->retargetDependency(name, descriptor); });
}

bool ND_ModelDependencies_L01_m::addDependency(xrchandle<ND_Dependency_L01> dependency)
{
    return modifiable()->addDependency(dependency);
}

bool ND_ModelDependencies_L01_m::addDependencies(xrchandle<ND_DependencySet_L01> dependencies)
{
    return modifiable()->addDependencies(dependencies);
}
