/*
** The editing operations of the J01 model's wrappers and copies.
**
** A wrapper makes its copy and applies the copy's operation; a composite copy
** hands it to the member wrapper of the attribute, whose copy is made on the
** way. Only copies and editable collections change: the wrapped objects and
** the caller's argument containers are read, never written.
**
** The dependency walks read each dependency through the editable sequence,
** which puts its wrapper into the schema side: the wrapper reads as the
** dependency until it is edited. A null dependency or target is skipped.
*/
#include "nd/gen/editable/editable_j01.h"
#include "nd/schema/ndmodelhelpers.h"

namespace {

typedef xtcdict_m<ND_ParameterDict, ND_Parameter_J01, ND_Parameter_J01_m> parameters_m;
typedef xtcseq_m<ND_DependencySet, ND_Dependency_J01_m> dependencies_m;

/* op on the object a handle holds; false without one. */
template <class H, class F> bool ndon(const H &holder, F op) { return !holder.isNull() && op(holder.get()); }

xstring nameOf(const xrchandle<ND_ModelDescriptor_J01> &d) { return ndforward(d, &ND_ModelDescriptor_J01::getName); }
xstring typeOf(const xrchandle<ND_ModelDescriptor_J01> &d) { return ndforward(d, &ND_ModelDescriptor_J01::getType); }
xstring libraryOf(const xrchandle<ND_ModelDescriptor_J01> &d)
{
    return ndforward(d, &ND_ModelDescriptor_J01::getLibraryName);
}

/* A string as a dictionary key: a null string is the null key (which the
** dictionaries refuse), not the text its narrow form points at. */
const char *keyOf(const xstring &s) { return s.IsNull() ? nullptr : static_cast<const char *>(s); }

/* The entry of a dictionary under a key; a null key is under no entry. */
template <class T> bool entryOf(xtbdictionary<T> *dict, const xstring &key, T *out)
{
    return dict && !key.IsNull() && dict->lookup(keyOf(key), out);
}

/* Calls visit(key, value) for every entry of dict in position order. */
template <class T, class F> void eachEntry(xtbdictionary<T> *dict, F visit)
{
    if (!dict)
        return;
    int32_t n = dict->slotCount();
    for (int32_t i = 0; i < n; i++) {
        xstring key;
        T value;
        if (dict->getKeyAt(i, &key) && dict->getValueAt(i, &value))
            visit(key, value);
    }
}

} // namespace

bool nd_same_model_descriptor_j01(xrchandle<ND_ModelDescriptor_J01> a, xrchandle<ND_ModelDescriptor_J01> b)
{
    if (a.isNull() || b.isNull())
        return false;
    /* xstring equality: the first string's wide form when it has one at
    ** hand, else the narrow forms; null equals only null. */
    return a->getName() == b->getName() && a->getType() == b->getType() && a->getLibraryName() == b->getLibraryName();
}

/* ---- Parameter */

bool ND_Parameter_J01_mi::setValue(xrchandle<ND_ParamValue_J01> value)
{
    Value = new ND_ParamValue_J01_m(value);
    return true;
}

/* ---- Model parameters: the copy's own operations */

/* A missing parameter adds nothing; a null name raises through the
** dictionary, as a set under a null key does. */
bool ND_ModelParameters_J01_mi::addParameter(xstring name, xrchandle<ND_Parameter_J01> parameter)
{
    if (parameter.isNull())
        return false;
    xrchandle<ND_Parameter_J01_m> wrapper(new ND_Parameter_J01_m(parameter));
    if (!Parameters.isNull()) {
        if (Parameters->lookup(keyOf(name), nullptr))
            return false;
        Parameters->set(keyOf(name), wrapper);
        return true;
    }
    /* Stored only once the set succeeded: a refused name leaves no dictionary. */
    xrchandle<parameters_m> made(new parameters_m(nullptr));
    made->set(keyOf(name), wrapper);
    Parameters = made;
    return true;
}

bool ND_ModelParameters_J01_mi::addParameter(xrchandle<ND_Parameter_J01> parameter)
{
    if (parameter.isNull())
        return false;
    return addParameter(parameter->getName(), parameter);
}

bool ND_ModelParameters_J01_mi::addParameters(xtbsequence<xrchandle<ND_Parameter_J01>> *parameters)
{
    int32_t n = parameters ? parameters->length() : 0;
    for (int32_t i = 0; i < n; i++)
        addParameter(parameters->get(i));
    return true;
}

bool ND_ModelParameters_J01_mi::removeParameter(xstring name)
{
    if (!Parameters.isNull())
        Parameters->remove(keyOf(name));
    return true;
}

bool ND_ModelParameters_J01_mi::removeParameters(xstringsequence *names)
{
    int32_t n = names ? names->length() : 0;
    for (int32_t i = 0; i < n; i++)
        removeParameter(names->get(i));
    return true;
}

/* The changed parameter's wrapper is set again under its name, so that the
** schema side holds it instead of the wrapped parameter. An entry without a
** parameter is left as it is. */
bool ND_ModelParameters_J01_mi::setParameterValue(xstring name, xrchandle<ND_ParamValue_J01> value)
{
    if (Parameters.isNull())
        return false;
    xrchandle<ND_Parameter_J01_m> parameter;
    if (!Parameters->lookup(keyOf(name), &parameter))
        return false;
    if (parameter.isNull() || !parameter->setValue(value))
        return false;
    Parameters->set(keyOf(name), parameter);
    return true;
}

bool ND_ModelParameters_J01_mi::setParameterValues(xtcdictionary<xrchandle<ND_ParamValue_J01>> *values)
{
    eachEntry(values,
              [&](const xstring &name, const xrchandle<ND_ParamValue_J01> &value) { setParameterValue(name, value); });
    return true;
}

/* ---- Dependency: the parameter operations of a model-parameters copy over
** its own dictionary, which it shares */

bool ND_Dependency_J01_mi::setToModel(xstring modelName, xstring libraryName)
{
    xrchandle<ND_ModelDescriptor_J01> old = getToModelDescriptor();
    xrchandle<ND_ModelDescriptor_J01_mi> target(new ND_ModelDescriptor_J01_mi(
        modelName, typeOf(old), ndforward(old, &ND_ModelDescriptor_J01::getSubType), libraryName));
    ToModelDescriptor = new ND_ModelDescriptor_J01_m(xrchandle<ND_ModelDescriptor_J01>(target.get()));
    return true;
}

bool ND_Dependency_J01_mi::removeParameter(xstring name)
{
    xrchandle<ND_ModelParameters_J01_mi> own(new ND_ModelParameters_J01_mi(Parameters));
    return own->removeParameter(name);
}

bool ND_Dependency_J01_mi::addParameter(xrchandle<ND_Parameter_J01> parameter)
{
    xrchandle<ND_ModelParameters_J01_mi> own(new ND_ModelParameters_J01_mi(Parameters));
    return own->addParameter(parameter);
}

/* ---- Model dependencies: the copy's own operations */

/* A null dependency stays a null element. */
bool ND_ModelDependencies_J01_mi::addDependency(xrchandle<ND_Dependency_J01> dependency)
{
    if (Dependencies.isNull())
        Dependencies = new dependencies_m(nullptr);
    xrchandle<ND_Dependency_J01_m> wrapper;
    if (!dependency.isNull())
        wrapper = new ND_Dependency_J01_m(dependency);
    Dependencies->append(wrapper);
    return true;
}

/* All or nothing: after a refused element the ones this call appended go. */
bool ND_ModelDependencies_J01_mi::addDependencies(xtbsequence<xrchandle<ND_Dependency_J01>> *dependencies)
{
    int32_t before = Dependencies.isNull() ? 0 : Dependencies->length();
    int32_t n = dependencies ? dependencies->length() : 0;
    for (int32_t i = 0; i < n; i++) {
        if (!addDependency(dependencies->get(i))) {
            Dependencies->remove(before, before + i);
            return false;
        }
    }
    return true;
}

bool ND_ModelDependencies_J01_mi::removeDependency(xrchandle<ND_ModelDescriptor_J01> descriptor)
{
    xrchandle<xtcsequence<xrchandle<ND_ModelDescriptor_J01>>> one(new xtcsequence<xrchandle<ND_ModelDescriptor_J01>>());
    one->append(descriptor);
    return removeDependencies(one.get());
}

/* From the last position down, so a removal moves no position still to come;
** a dependency goes once however many descriptors name it. */
bool ND_ModelDependencies_J01_mi::removeDependencies(xtcsequence<xrchandle<ND_ModelDescriptor_J01>> *descriptors)
{
    if (Dependencies.isNull() || !descriptors)
        return true;
    int32_t wanted = descriptors->length();
    for (int32_t i = Dependencies->length() - 1; i >= 0; i--) {
        xrchandle<ND_Dependency_J01_m> dependency = Dependencies->get(i);
        if (dependency.isNull())
            continue;
        xrchandle<ND_ModelDescriptor_J01> target = dependency->getToModelDescriptor();
        for (int32_t k = 0; k < wanted; k++) {
            if (nd_same_model_descriptor_j01(target, descriptors->get(k))) {
                Dependencies->remove(i, i + 1);
                break;
            }
        }
    }
    return true;
}

bool ND_ModelDependencies_J01_mi::retargetDependency(xstring modelName, xrchandle<ND_ModelDescriptor_J01> descriptor)
{
    xrchandle<xtcdictionary<xrchandle<ND_ModelDescriptor_J01>>> one(
        new xtcdictionary<xrchandle<ND_ModelDescriptor_J01>>());
    one->set(keyOf(modelName), descriptor);
    return retargetDependencies(one.get());
}

/* By the target's model name first, then by its library name; either way
** only to a descriptor of the same Type. */
bool ND_ModelDependencies_J01_mi::retargetDependencies(xtcdictionary<xrchandle<ND_ModelDescriptor_J01>> *targets)
{
    if (Dependencies.isNull() || !targets)
        return true;
    int32_t n = Dependencies->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Dependency_J01_m> dependency = Dependencies->get(i);
        if (dependency.isNull())
            continue;
        xrchandle<ND_ModelDescriptor_J01> d = dependency->getToModelDescriptor();
        if (d.isNull())
            continue;
        xrchandle<ND_ModelDescriptor_J01> e;
        if (entryOf(targets, nameOf(d), &e) && !e.isNull() && typeOf(e) == typeOf(d)) {
            dependency->setToModel(nameOf(e), libraryOf(e));
            continue;
        }
        if (entryOf(targets, libraryOf(d), &e) && !e.isNull() && typeOf(e) == typeOf(d)) {
            xstring library = libraryOf(e);
            dependency->setToModel(nameOf(d), library.IsNull() ? nameOf(e) : library);
        }
    }
    return true;
}

namespace {

/* Calls op(dependency, entry) for every dependency whose component id (not
** -1) has an entry in the table; whether any call was made. */
template <class T, class F>
bool eachComponent(const xrchandle<dependencies_m> &dependencies, xtbdictionary<T> *table, F op)
{
    if (dependencies.isNull())
        return false;
    bool called = false;
    int32_t n = dependencies->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Dependency_J01_m> dependency = dependencies->get(i);
        if (dependency.isNull())
            continue;
        int32_t id = dependency->getComponentId();
        T entry;
        if (id == -1 || !entryOf(table, nd_int_to_xstring(id), &entry))
            continue;
        op(dependency.get(), entry);
        called = true;
    }
    return called;
}

} // namespace

bool ND_ModelDependencies_J01_mi::removeComponentParameters(xstringdictionary *names)
{
    return eachComponent(Dependencies, names,
                         [](ND_Dependency_J01_m *d, const xstring &name) { d->removeParameter(name); });
}

bool ND_ModelDependencies_J01_mi::addComponentParameters(xtcdictionary<xrchandle<ND_Parameter_J01>> *parameters)
{
    return eachComponent(Dependencies, parameters,
                         [](ND_Dependency_J01_m *d, const xrchandle<ND_Parameter_J01> &p) { d->addParameter(p); });
}

/* ---- Family table */

bool ND_ModelFamilyTable_J01_mi::addInstanceRelationship(xrchandle<ND_GenericInstanceRelationship_J01> relationship)
{
    if (InstanceRels.isNull())
        InstanceRels = new xtcseq_m<ND_InstanceRelationshipSet, ND_GenericInstanceRelationship_J01_m>(nullptr);
    xrchandle<ND_GenericInstanceRelationship_J01_m> wrapper;
    if (!relationship.isNull())
        wrapper = new ND_GenericInstanceRelationship_J01_m(relationship);
    InstanceRels->append(wrapper);
    return true;
}

/* ---- Forwarding: a wrapper to its copy, the model's copy to the member
** wrapper of the attribute. */

#define ND_J01_FORWARD(Class, Holder, Op, Params, Args)                                                                \
    bool Class::Op Params                                                                                              \
    {                                                                                                                  \
        return ndon(Holder, [&](auto *o) { return o->Op Args; });                                                      \
    }

#define ND_J01_FORWARD_PARAMETER_EDITS(Class, Holder)                                                                  \
    ND_J01_FORWARD(Class, Holder, addParameter, (xrchandle<ND_Parameter_J01> p), (p))                                  \
    ND_J01_FORWARD(Class, Holder, addParameters, (xtbsequence<xrchandle<ND_Parameter_J01>> * s), (s))                  \
    ND_J01_FORWARD(Class, Holder, removeParameter, (xstring name), (name))                                             \
    ND_J01_FORWARD(Class, Holder, removeParameters, (xstringsequence * names), (names))                                \
    ND_J01_FORWARD(Class, Holder, setParameterValue, (xstring name, xrchandle<ND_ParamValue_J01> v), (name, v))        \
    ND_J01_FORWARD(Class, Holder, setParameterValues, (xtcdictionary<xrchandle<ND_ParamValue_J01>> * d), (d))

#define ND_J01_FORWARD_DEPENDENCY_EDITS(Class, Holder)                                                                 \
    ND_J01_FORWARD(Class, Holder, addDependency, (xrchandle<ND_Dependency_J01> d), (d))                                \
    ND_J01_FORWARD(Class, Holder, addDependencies, (xtbsequence<xrchandle<ND_Dependency_J01>> * s), (s))               \
    ND_J01_FORWARD(Class, Holder, removeDependency, (xrchandle<ND_ModelDescriptor_J01> d), (d))                        \
    ND_J01_FORWARD(Class, Holder, removeDependencies, (xtcsequence<xrchandle<ND_ModelDescriptor_J01>> * s), (s))       \
    ND_J01_FORWARD(Class, Holder, retargetDependency, (xstring name, xrchandle<ND_ModelDescriptor_J01> d), (name, d))  \
    ND_J01_FORWARD(Class, Holder, retargetDependencies, (xtcdictionary<xrchandle<ND_ModelDescriptor_J01>> * t), (t))   \
    ND_J01_FORWARD(Class, Holder, removeComponentParameters, (xstringdictionary * names), (names))                     \
    ND_J01_FORWARD(Class, Holder, addComponentParameters, (xtcdictionary<xrchandle<ND_Parameter_J01>> * p), (p))

ND_J01_FORWARD(ND_Parameter_J01_m, modifiable(), setValue, (xrchandle<ND_ParamValue_J01> v), (v))
ND_J01_FORWARD(ND_Dependency_J01_m, modifiable(), setToModel, (xstring name, xstring library), (name, library))
ND_J01_FORWARD(ND_Dependency_J01_m, modifiable(), removeParameter, (xstring name), (name))
ND_J01_FORWARD(ND_Dependency_J01_m, modifiable(), addParameter, (xrchandle<ND_Parameter_J01> p), (p))
ND_J01_FORWARD_PARAMETER_EDITS(ND_ModelParameters_J01_m, modifiable())
ND_J01_FORWARD_DEPENDENCY_EDITS(ND_ModelDependencies_J01_m, modifiable())
ND_J01_FORWARD_PARAMETER_EDITS(ND_Model_J01_m, modifiable())
ND_J01_FORWARD_DEPENDENCY_EDITS(ND_Model_J01_m, modifiable())
ND_J01_FORWARD_PARAMETER_EDITS(ND_Model_J01_mi, Parameters)
ND_J01_FORWARD_DEPENDENCY_EDITS(ND_Model_J01_mi, Dependencies)
