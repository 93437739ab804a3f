/*
** Editing operations of the L01 dependency set. The wrapper makes its copy
** (for the walks only when there is a set) and the copy works on its editable
** dependency sequence, which hands elements out as their wrappers; a
** dependency is copied only when it is retargeted.
**
** A null element, or one without a target descriptor, matches nothing and is
** not retargeted; it reaches a visitor as a null handle.
*/
#include "nd/gen/editable/editable_l01.h"
#include "nd/schema/ndmodelhelpers.h"

namespace {

typedef xtcseq_m<ND_DependencySet_L01, ND_Dependency_L01_m> dependencyseq;
typedef xtcdictionary<xrchandle<ND_ModelDescriptor_J03>> retargettable;

int32_t lengthOf(const xrchandle<dependencyseq> &set) { return set.isNull() ? 0 : set->length(); }

/* The descriptor a table gives for a name; a null name or value is not found. */
xrchandle<ND_ModelDescriptor_J03> find(retargettable *table, const xstring &name)
{
    xrchandle<ND_ModelDescriptor_J03> found;
    if (!table || name.IsNull() || !table->lookup(static_cast<const char *>(name), &found))
        return xrchandle<ND_ModelDescriptor_J03>();
    return found;
}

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
    int32_t n = lengthOf(Dependencies);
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
    if (Dependencies.isNull())
        Dependencies = new dependencyseq(xrchandle<ND_DependencySet_L01>());
    Dependencies->append(new ND_Dependency_L01_m(dependency));
    return true;
}

bool ND_ModelDependencies_L01_mi::addDependencies(xrchandle<ND_DependencySet_L01> dependencies)
{
    int32_t before = lengthOf(Dependencies);
    int32_t n = dependencies.isNull() ? 0 : dependencies->length();
    for (int32_t i = 0; i < n; i++) {
        if (!addDependency(dependencies->get(i))) {
            /* Nothing of a failed call stays behind. */
            if (lengthOf(Dependencies) > before)
                Dependencies->remove(before, lengthOf(Dependencies));
            return false;
        }
    }
    return true;
}

bool ND_ModelDependencies_L01_mi::forEachDependency(DependencyVisitor_L01 &visitor)
{
    bool replaced = false;
    int32_t n = lengthOf(Dependencies);
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Dependency_L01> given(Dependencies->get(i).get());
        xrchandle<ND_Dependency_L01> result = visitor.visit(given);
        /* Identity decides: an equal but new object replaces the element. */
        if (result.get() != given.get()) {
            Dependencies->set(i, new ND_Dependency_L01_m(result));
            replaced = true;
        }
    }
    return replaced;
}

bool ND_ModelDependencies_L01_mi::retargetDependencies(xrchandle<retargettable> table)
{
    int32_t n = lengthOf(Dependencies);
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Dependency_L01_m> element = Dependencies->get(i);
        if (element.isNull())
            continue;
        xrchandle<ND_ModelDescriptor_J03> target = element->getToModelDescriptor();
        if (target.isNull())
            continue;
        xstring type = target->getType();
        xrchandle<ND_ModelDescriptor_J03> found = find(table.get(), target->getName());
        if (!found.isNull() && found->getType() == type) {
            element->retarget(found->getName(), found->getLibraryName());
            continue;
        }
        found = find(table.get(), target->getLibraryName());
        if (!found.isNull() && found->getType() == type) {
            xstring library = found->getLibraryName();
            element->retarget(target->getName(), library.IsNull() ? found->getName() : library);
        }
    }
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

namespace {

template <class F> bool onPresentSet(ND_ModelDependencies_L01_m *wrapper, F operation)
{
    if (wrapper->current().isNull())
        return false;
    return operation(wrapper->modifiable().get());
}

} // namespace

bool ND_ModelDependencies_L01_m::removeDependency(xrchandle<ND_ModelDescriptor_J03> descriptor, int32_t kind,
                                                  int32_t componentId)
{
    return onPresentSet(
        this, [&](ND_ModelDependencies_L01_mi *copy) { return copy->removeDependency(descriptor, kind, componentId); });
}

bool ND_ModelDependencies_L01_m::forEachDependency(DependencyVisitor_L01 &visitor)
{
    return onPresentSet(this, [&](ND_ModelDependencies_L01_mi *copy) { return copy->forEachDependency(visitor); });
}

bool ND_ModelDependencies_L01_m::retargetDependencies(xrchandle<retargettable> table)
{
    return onPresentSet(this, [&](ND_ModelDependencies_L01_mi *copy) { return copy->retargetDependencies(table); });
}

bool ND_ModelDependencies_L01_m::retargetDependency(xstring name, xrchandle<ND_ModelDescriptor_J03> descriptor)
{
    return onPresentSet(this,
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
