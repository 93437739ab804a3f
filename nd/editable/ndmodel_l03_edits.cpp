/*
** The L03 model's copy and its editing operations. The copy gets a fresh
** wrapper for each object attribute with a wrapper class (one around null
** for an absent attribute) and shares the verification key; every operation
** copies the model and forwards to its parameter set or dependency list.
*/
#include "nd/gen/editable/editable_l03.h"

/* The sub-wrappers are made from the bounding box up to the descriptor. */
xrchandle<ND_Model_L03_mi> ND_Model_L03_m::makecopy(ND_Model_L03 *source)
{
    xrchandle<ND_BoundingBoxMatrix_m> box(new ND_BoundingBoxMatrix_m(source->getBoundingBox()));
    xrchandle<ND_DesignateData_K01_m> designated(new ND_DesignateData_K01_m(source->getDesignatedItems()));
    xrchandle<ND_FamilyTable_L03_m> table(new ND_FamilyTable_L03_m(source->getFamTable()));
    xrchandle<ND_ParamSet_K01_m> parameters(new ND_ParamSet_K01_m(source->getParameters()));
    xrchandle<ND_ModelDependencies_L03_m> dependencies(new ND_ModelDependencies_L03_m(source->getDependencies()));
    xrchandle<ND_ModelProperties_J03_m> properties(new ND_ModelProperties_J03_m(source->getProperties()));
    xrchandle<ND_ModelDescriptor_J03_m> descriptor(new ND_ModelDescriptor_J03_m(source->getDescriptor()));
    return new ND_Model_L03_mi(descriptor, source->getVerified(), properties, dependencies, parameters, table,
                               source->getVerKey(), designated, box);
}

/* The copy's operations, on the sub-wrapper that holds what they change. */

bool ND_Model_L03_mi::removeParameter(xstring name)
{
    return !Parameters.isNull() && Parameters->removeParameter(name);
}

bool ND_Model_L03_mi::removeParameters(xrchandle<xstringsequence> names)
{
    return !Parameters.isNull() && Parameters->removeParameters(names);
}

bool ND_Model_L03_mi::assignValues(xrchandle<ND_SimpleValueDict_J03> values)
{
    return !Parameters.isNull() && Parameters->assignValues(values);
}

bool ND_Model_L03_mi::assignValues(xrchandle<ND_ValueDict_K01> values)
{
    return !Parameters.isNull() && Parameters->assignValues(values);
}

bool ND_Model_L03_mi::addParameter(xrchandle<ND_Parameter_K01> parameter)
{
    return !Parameters.isNull() && Parameters->addParameter(parameter);
}

bool ND_Model_L03_mi::addParameters(xrchandle<ND_ParamArray_K01> parameters)
{
    return !Parameters.isNull() && Parameters->addParameters(parameters);
}

bool ND_Model_L03_mi::forEachDependency(DependencyVisitor &visitor)
{
    return !Dependencies.isNull() && Dependencies->forEachDependency(visitor);
}

bool ND_Model_L03_mi::removeDependency(xrchandle<ND_ModelDescriptor_J03> target, int32_t kind, int32_t componentId)
{
    return !Dependencies.isNull() && Dependencies->removeDependency(target, kind, componentId);
}

bool ND_Model_L03_mi::retargetDependencies(xrchandle<nd_retarget_table> table)
{
    return !Dependencies.isNull() && Dependencies->retargetDependencies(table);
}

bool ND_Model_L03_mi::retargetDependency(xstring name, xrchandle<ND_ModelDescriptor_J03> target)
{
    return !Dependencies.isNull() && Dependencies->retargetDependency(name, target);
}

bool ND_Model_L03_mi::addDependency(xrchandle<ND_Dependency_L03> dependency)
{
    return !Dependencies.isNull() && Dependencies->addDependency(dependency);
}

bool ND_Model_L03_mi::addDependencies(xrchandle<ND_DependencySet_L03> dependencies)
{
    return !Dependencies.isNull() && Dependencies->addDependencies(dependencies);
}

/* The wrapper's: the model is copied first, also when nothing else changes.
** A wrapper around no model has no copy and changes nothing. */

namespace {

template <class F> bool copyThen(ND_Model_L03_m *wrapper, F operation)
{
    xrchandle<ND_Model_L03_mi> copy = wrapper->modifiable();
    return !copy.isNull() && operation(copy.get());
}

} // namespace

bool ND_Model_L03_m::removeParameter(xstring name)
{
    return copyThen(this, [&](ND_Model_L03_mi *copy) { return copy->removeParameter(name); });
}

bool ND_Model_L03_m::removeParameters(xrchandle<xstringsequence> names)
{
    return copyThen(this, [&](ND_Model_L03_mi *copy) { return copy->removeParameters(names); });
}

bool ND_Model_L03_m::assignValues(xrchandle<ND_SimpleValueDict_J03> values)
{
    return copyThen(this, [&](ND_Model_L03_mi *copy) { return copy->assignValues(values); });
}

bool ND_Model_L03_m::assignValues(xrchandle<ND_ValueDict_K01> values)
{
    return copyThen(this, [&](ND_Model_L03_mi *copy) { return copy->assignValues(values); });
}

bool ND_Model_L03_m::forEachDependency(DependencyVisitor &visitor)
{
    return copyThen(this, [&](ND_Model_L03_mi *copy) { return copy->forEachDependency(visitor); });
}

bool ND_Model_L03_m::removeDependency(xrchandle<ND_ModelDescriptor_J03> target, int32_t kind, int32_t componentId)
{
    return copyThen(this, [&](ND_Model_L03_mi *copy) { return copy->removeDependency(target, kind, componentId); });
}

bool ND_Model_L03_m::retargetDependencies(xrchandle<nd_retarget_table> table)
{
    return copyThen(this, [&](ND_Model_L03_mi *copy) { return copy->retargetDependencies(table); });
}

/* A null library name keeps the current one; an empty one sets it empty. */
bool ND_Model_L03_mi::renameModel(xstring name, xstring libraryName)
{
    Descriptor = ndrenamed(Descriptor, name, libraryName, true);
    return true;
}
