/*
** Editing operations of the L01 model for the model editor: the copy hands
** parameter edits to its J03 parameter set and dependency edits to its L01
** dependency set, and renames the model itself; the wrapper copies the model
** first. Also what the dependency set and one dependency add for the editor:
** taking parameters out of single components' dependencies.
*/
#include "nd/editable/ndeditlists.h"
#include "nd/gen/editable/editable_l01.h"

typedef xtcdictionary<xrchandle<ND_ModelDescriptor_J03>> nd_retarget_table_l01;

ND_MODEL_FORWARD(ND_Model_L01, Parameters, assignValues, (xrchandle<ND_SimpleValueDict_J03> values), (values))
ND_MODEL_FORWARD(ND_Model_L01, Parameters, removeParameter, (xstring name), (name))
ND_MODEL_FORWARD(ND_Model_L01, Parameters, removeParameters, (xrchandle<xstringsequence> names), (names))
ND_MODEL_FORWARD(ND_Model_L01, Dependencies, retargetDependencies, (xrchandle<nd_retarget_table_l01> table), (table))
ND_MODEL_FORWARD(ND_Model_L01, Dependencies, removeDependency,
                 (xrchandle<ND_ModelDescriptor_J03> descriptor, int32_t kind, int32_t componentId),
                 (descriptor, kind, componentId))
ND_MODEL_FORWARD(ND_Model_L01, Dependencies, forEachDependency, (DependencyVisitor_L01 & visitor), (visitor))

ND_MODEL_COPY_FORWARD(ND_Model_L01, Parameters, addParameter, (xrchandle<ND_Parameter_J03> parameter), (parameter))
ND_MODEL_COPY_FORWARD(ND_Model_L01, Parameters, addParameters, (xrchandle<ND_ParamArray> parameters), (parameters))
ND_MODEL_COPY_FORWARD(ND_Model_L01, Dependencies, retargetDependency,
                      (xstring name, xrchandle<ND_ModelDescriptor_J03> descriptor), (name, descriptor))
ND_MODEL_COPY_FORWARD(ND_Model_L01, Dependencies, addDependency, (xrchandle<ND_Dependency_L01> dependency),
                      (dependency))
ND_MODEL_COPY_FORWARD(ND_Model_L01, Dependencies, addDependencies, (xrchandle<ND_DependencySet_L01> dependencies),
                      (dependencies))

/* A null library name keeps the current one; an empty one sets it empty. */
bool ND_Model_L01_mi::renameModel(xstring name, xstring libraryName)
{
    Descriptor = ndrenamed(Descriptor, name, libraryName, true);
    return true;
}

/* Without a dependency set there is nothing to take parameters from. */
bool ND_ModelDependencies_L01_mi::removeComponentParameters(xrchandle<xstringdictionary> table)
{
    return !Dependencies.isNull() && ndremovecomponentparameters(Dependencies, table.get());
}

/* Only a wrapper around a dependency has a copy to change. */
bool ND_Dependency_L01_m::removeParameter(xstring name)
{
    xrchandle<ND_Dependency_L01_mi> copy = modifiable();
    return !copy.isNull() && copy->removeParameter(name);
}
