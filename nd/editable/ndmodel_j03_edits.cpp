/*
** Editing operations of the J03 family for the model editor: the parameter
** set's copy works on its editable parameter array, the dependency list's on
** its editable dependency sequence (both hand elements out as their
** wrappers); one parameter, one dependency and the model forward to the
** sub-wrapper that holds what they change, so every object on the way is
** copied first and no wrapped object is changed.
**
** Names are compared exactly, in the width the compared name carries. A null
** element, a parameter without definition and a null name match nothing. A
** null parameter name or target name used as a table key raises jixXNull, the
** dictionaries' rule for null keys.
*/
#include "nd/editable/ndeditlists.h"
#include "nd/gen/editable/editable_j03.h"
#include "nd/schema/ndmodelhelpers.h"

/* ---- The parameter set */

bool ND_ParamSet_J03_mi::removeParameter(xstring name) { return ndremovenamed(Parameters, name); }

bool ND_ParamSet_J03_mi::removeParameters(xrchandle<xstringsequence> names)
{
    ndeachof(names, [this](const xstring &name) {
        if (!name.IsNull())
            removeParameter(name);
    });
    return true;
}

/* The first parameter starts the array; a null one is carried as a null element. */
bool ND_ParamSet_J03_mi::addParameter(xrchandle<ND_Parameter_J03> parameter)
{
    ndappendwrapped(Parameters, parameter);
    return true;
}

bool ND_ParamSet_J03_mi::addParameters(xrchandle<ND_ParamArray> parameters)
{
    ndeachof(parameters, [this](const xrchandle<ND_Parameter_J03> &parameter) { addParameter(parameter); });
    return true;
}

bool ND_ParamSet_J03_mi::assignValues(xrchandle<ND_SimpleValueDict_J03> values)
{
    return ndassignnamed(Parameters, values.get(), [](ND_Parameter_J03_m *parameter, xrchandle<ND_SimpleValue_J03> v) {
        parameter->assignSimpleValue(v);
    });
}

bool ND_ParamSet_J03_mi::assignNamedValue(xstring name, xrchandle<ND_SimpleValue_J03> value)
{
    return assignValues(ndtableof<ND_SimpleValueDict_J03>(name, value));
}

bool ND_ParamSet_J03_m::removeParameter(xstring name)
{
    return ndonpresent(this, [&](ND_ParamSet_J03_mi *copy) { return copy->removeParameter(name); });
}

bool ND_ParamSet_J03_m::removeParameters(xrchandle<xstringsequence> names)
{
    return ndonpresent(this, [&](ND_ParamSet_J03_mi *copy) { return copy->removeParameters(names); });
}

bool ND_ParamSet_J03_m::assignValues(xrchandle<ND_SimpleValueDict_J03> values)
{
    return ndonpresent(this, [&](ND_ParamSet_J03_mi *copy) { return copy->assignValues(values); });
}

bool ND_ParamSet_J03_m::assignNamedValue(xstring name, xrchandle<ND_SimpleValue_J03> value)
{
    return ndonpresent(this, [&](ND_ParamSet_J03_mi *copy) { return copy->assignNamedValue(name, value); });
}

/* Over no set the copy holds no array until the first parameter comes. */
bool ND_ParamSet_J03_m::addParameter(xrchandle<ND_Parameter_J03> parameter)
{
    return modifiable()->addParameter(parameter);
}

bool ND_ParamSet_J03_m::addParameters(xrchandle<ND_ParamArray> parameters)
{
    return modifiable()->addParameters(parameters);
}

/* ---- One parameter */

/* The value wrapper's setter copies the value first; over no value it does nothing. */
void ND_Parameter_J03_mi::assignSimpleValue(xrchandle<ND_SimpleValue_J03> value)
{
    if (!Value.isNull())
        Value->setValue(value);
}

void ND_Parameter_J03_m::assignSimpleValue(xrchandle<ND_SimpleValue_J03> value)
{
    xrchandle<ND_Parameter_J03_mi> copy = modifiable();
    if (!copy.isNull())
        copy->assignSimpleValue(value);
}

/* ---- The dependency list */

/* The first dependency on the same model (RevNum not compared); neither the
** kind nor the component takes part. No dependency is copied. */
bool ND_ModelDependencies_J03_mi::removeDependency(xrchandle<ND_ModelDescriptor_J03> target)
{
    int32_t n = ndlengthof(Dependencies);
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Dependency_J03_m> element = Dependencies->get(i);
        if (!element.isNull() && nd_same_model_descriptor(element->getToModelDescriptor(), target)) {
            Dependencies->remove(i, i + 1);
            return true;
        }
    }
    return false;
}

bool ND_ModelDependencies_J03_mi::removeDependencies(xrchandle<nd_target_list_j03> targets)
{
    ndeachof(targets, [this](const xrchandle<ND_ModelDescriptor_J03> &target) { removeDependency(target); });
    return true;
}

bool ND_ModelDependencies_J03_mi::retargetDependencies(xrchandle<nd_retarget_table_j03> table)
{
    ndretargeteach(Dependencies, table.get());
    return true;
}

bool ND_ModelDependencies_J03_mi::retargetDependency(xstring name, xrchandle<ND_ModelDescriptor_J03> target)
{
    return retargetDependencies(ndtableof<nd_retarget_table_j03>(name, target));
}

bool ND_ModelDependencies_J03_mi::addDependency(xrchandle<ND_Dependency_J03> dependency)
{
    ndappendwrapped(Dependencies, dependency);
    return true;
}

bool ND_ModelDependencies_J03_mi::addDependencies(xrchandle<nd_dependency_list_j03> dependencies)
{
    ndeachof(dependencies, [this](const xrchandle<ND_Dependency_J03> &dependency) { addDependency(dependency); });
    return true;
}

bool ND_ModelDependencies_J03_mi::removeComponentParameters(xrchandle<xstringdictionary> table)
{
    return !Dependencies.isNull() && ndremovecomponentparameters(Dependencies, table.get());
}

bool ND_ModelDependencies_J03_m::retargetDependencies(xrchandle<nd_retarget_table_j03> table)
{
    return ndonpresent(this, [&](ND_ModelDependencies_J03_mi *copy) { return copy->retargetDependencies(table); });
}

bool ND_ModelDependencies_J03_m::retargetDependency(xstring name, xrchandle<ND_ModelDescriptor_J03> target)
{
    return ndonpresent(this, [&](ND_ModelDependencies_J03_mi *copy) { return copy->retargetDependency(name, target); });
}

bool ND_ModelDependencies_J03_m::removeDependency(xrchandle<ND_ModelDescriptor_J03> target)
{
    return ndonpresent(this, [&](ND_ModelDependencies_J03_mi *copy) { return copy->removeDependency(target); });
}

bool ND_ModelDependencies_J03_m::removeDependencies(xrchandle<nd_target_list_j03> targets)
{
    return ndonpresent(this, [&](ND_ModelDependencies_J03_mi *copy) { return copy->removeDependencies(targets); });
}

bool ND_ModelDependencies_J03_m::removeComponentParameters(xrchandle<xstringdictionary> table)
{
    return ndonpresent(this, [&](ND_ModelDependencies_J03_mi *copy) { return copy->removeComponentParameters(table); });
}

bool ND_ModelDependencies_J03_m::addDependency(xrchandle<ND_Dependency_J03> dependency)
{
    return modifiable()->addDependency(dependency);
}

bool ND_ModelDependencies_J03_m::addDependencies(xrchandle<nd_dependency_list_j03> dependencies)
{
    return modifiable()->addDependencies(dependencies);
}

/* ---- One dependency: only a wrapper around a dependency has a copy to change */

void ND_Dependency_J03_m::retarget(xstring name, xstring libraryName)
{
    xrchandle<ND_Dependency_J03_mi> copy = modifiable();
    if (!copy.isNull())
        copy->retarget(name, libraryName);
}

bool ND_Dependency_J03_m::removeParameter(xstring name)
{
    xrchandle<ND_Dependency_J03_mi> copy = modifiable();
    return !copy.isNull() && copy->removeParameter(name);
}

bool ND_Dependency_J03_m::addParameter(xrchandle<ND_Parameter_J03> parameter)
{
    xrchandle<ND_Dependency_J03_mi> copy = modifiable();
    return !copy.isNull() && copy->addParameter(parameter);
}

/* ---- The model: the copy forwards to its parameter set or dependency list */

ND_MODEL_FORWARD(ND_Model_J03, Parameters, assignValues, (xrchandle<ND_SimpleValueDict_J03> values), (values))
ND_MODEL_FORWARD(ND_Model_J03, Parameters, removeParameter, (xstring name), (name))
ND_MODEL_FORWARD(ND_Model_J03, Parameters, removeParameters, (xrchandle<xstringsequence> names), (names))
ND_MODEL_FORWARD(ND_Model_J03, Parameters, addParameter, (xrchandle<ND_Parameter_J03> parameter), (parameter))
ND_MODEL_FORWARD(ND_Model_J03, Parameters, addParameters, (xrchandle<ND_ParamArray> parameters), (parameters))
ND_MODEL_FORWARD(ND_Model_J03, Dependencies, retargetDependencies, (xrchandle<nd_retarget_table_j03> table), (table))
ND_MODEL_FORWARD(ND_Model_J03, Dependencies, retargetDependency,
                 (xstring name, xrchandle<ND_ModelDescriptor_J03> target), (name, target))
ND_MODEL_FORWARD(ND_Model_J03, Dependencies, removeDependency, (xrchandle<ND_ModelDescriptor_J03> target), (target))
ND_MODEL_FORWARD(ND_Model_J03, Dependencies, removeDependencies, (xrchandle<nd_target_list_j03> targets), (targets))
ND_MODEL_FORWARD(ND_Model_J03, Dependencies, addDependency, (xrchandle<ND_Dependency_J03> dependency), (dependency))
ND_MODEL_FORWARD(ND_Model_J03, Dependencies, addDependencies, (xrchandle<nd_dependency_list_j03> dependencies),
                 (dependencies))

/* A null library name keeps the current one; an empty one sets it empty. */
bool ND_Model_J03_mi::renameModel(xstring name, xstring libraryName)
{
    Descriptor = ndrenamed(Descriptor, name, libraryName, true);
    return true;
}

/* ---- Queries */

bool nd_instance_has_item(xstring name, xrchandle<ND_ItemSeq_J03> items)
{
    int32_t n = ndlengthof(items);
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Item_J03> item = items->get(i);
        if (!item.isNull() && name == item->getName())
            return true;
    }
    return false;
}
