/*
** PDM objects over ND. The objects copy the texts they answer when built
** and keep handles of the ND sequences their iterations walk; each
** iteration is made afresh on demand, so a walk never resumes where an
** earlier, abandoned one stopped.
*/
#include "nd/engine/ndpdmobject.h"

#include <optional>
#include <unordered_set>

#include "nd/engine/ndbuild.h"
#include "nd/engine/nddepset.h"

namespace {

// A null text and an empty one both count as no text here; with_type, by contrast, tests for null
// alone.
bool has_text(const xstring &text) { return !text.IsNull() && !text.IsEmpty(); }

std::string text_of(const xstring &text) { return nd_xstring_text_or_empty(text); }

/* Bool attributes are one byte; the unset marker counts as false. */
bool flag_of(unsigned char value) { return value != 0 && value != XBOOL_NULL; }

/* name, then "." and the type unless the type is null. */
std::string with_type(const xstring &name, const xstring &type)
{
    std::string out = text_of(name);
    // Only a null type leaves the dot out. Name BOLT with type PRT gives "BOLT.PRT", while a type
    // that is empty but not null gives "BOLT.".
    if (!type.IsNull()) {
        out += '.';
        out += text_of(type);
    }
    return out;
}

/* The extension of a full name NAME<GENERIC>.TYPE, empty when none. */
std::string extension_of(const char *full_name)
{
    xstring name, generic, extension;
    nd_split_pdm_name(full_name, name, generic, extension);
    return text_of(extension);
}

/* name<library>.type as a dependency stored it; empty when it stored no
** name (a bare ".type" would be taken for a former name). */
template <class Descriptor>
std::string stored_file_name(const xstring &name, const xstring &library, Descriptor *descriptor)
{
    // A stored name BOLT_M6 with library BOLT and a descriptor of type PRT gives
    // "BOLT_M6<BOLT>.PRT". The type comes from the descriptor, as only name and library are passed
    // in as stored; without a descriptor the result ends after the library.
    if (!has_text(name))
        return std::string();
    std::string out = text_of(name);
    if (has_text(library)) {
        out += '<';
        out += text_of(library);
        out += '>';
    }
    if (descriptor) {
        xstring type = descriptor->getType();
        if (!type.IsNull()) {
            out += '.';
            out += text_of(type);
        }
    }
    return out;
}

// Shared by the J03 and J01 descriptors, which answer the same getters. The four outputs are reset
// first, so an object filled a second time keeps nothing of the first; a null descriptor leaves
// empty names and the application set.
template <class Descriptor>
void names_from(Descriptor *descriptor, std::string &name, bool &instance, std::string &generic_name,
                std::string &application)
{
    name.clear();
    generic_name.clear();
    instance = false;
    application = NDPDM_APPLICATION;
    if (!descriptor)
        return;
    xstring type = descriptor->getType();
    name = with_type(descriptor->getName(), type);
    xstring library = descriptor->getLibraryName();
    // A library name is what marks an instance. The generic gets the instance's own type: name
    // BOLT_M6, library BOLT and type PRT give "BOLT_M6.PRT" with the generic "BOLT.PRT".
    if (has_text(library)) {
        instance = true;
        generic_name = with_type(library, type);
    }
}

/* ---- what the iterators make per element ---- */

PDMObject *make_j03_instance(const xrchandle<ND_Instance_J03> &element, PDMObject *owner)
{
    return new ndpdmobject(element, owner);
}

PDMObject *make_j01_instance(const xrchandle<ND_GenericInstanceRelationship_J01> &element, PDMObject *owner)
{
    return new ndpdmobject(element, owner);
}

template <class Element> Dependency *make_dependency(const Element &element, PDMObject *owner)
{
    return new ndpdmdependency(element, owner);
}

/* One sequence of dependencies, or none. */
template <class Seq> ndpdm_iterator_source<Dependency> dependency_source(xrchandle<Seq> set, PDMObject *owner)
{
    // A null set gives a null source, which iteration_of turns into an iteration over nothing.
    if (set.isNull())
        return nullptr;
    // The set is held by handle and so lives as long as the source. The owner is a bare pointer
    // handed to the dependencies as their parent, so it must still exist whenever the source is
    // called.
    return [set, owner]() {
        auto *iterator = new ndpdm_sequence_iterator<Seq, Dependency>(&make_dependency<typename Seq::ndvalue>, owner);
        iterator->add_sequence(set);
        return iterator;
    };
}

/* The Children sequences of a family table's instances, depth first from
** its top. An instance met twice (a shared reference) is walked once, so
** a cyclic table ends. */
std::vector<xrchandle<ND_InstanceSeq_J03>> family_sequences(ND_FamilyTable_J03 *table)
{
    // Works with a stack of its own instead of recursion, so a deep table costs no call depth.
    // Whole sequences are collected, not single instances: one listed under two parents still
    // appears in both lists, and only its own children are taken once.
    std::vector<xrchandle<ND_InstanceSeq_J03>> sequences;
    if (!table)
        return sequences;
    std::vector<xrchandle<ND_Instance_J03>> pending;
    std::unordered_set<ND_Instance_J03 *> seen;
    pending.push_back(table->getTopParent());
    while (!pending.empty()) {
        xrchandle<ND_Instance_J03> at = pending.back();
        pending.pop_back();
        // The null test comes first so that a null never enters the set. insert answers false in
        // second when the address is already there, which is how a repeated instance is dropped.
        if (at.isNull() || !seen.insert(at.get()).second)
            continue;
        xrchandle<ND_InstanceSeq_J03> children = at->getChildren();
        if (children.isNull())
            continue;
        sequences.push_back(children);
        // Pushed last to first, because the stack gives back the newest entry first. For children
        // A and B, B is pushed and then A, so A's children are listed before B's. The test
        // decrements after comparing, so an empty sequence pushes nothing.
        for (int32_t i = children->length(); i-- > 0;)
            pending.push_back(children->get(i));
    }
    return sequences;
}

// Serves the J03 and the L01 model alike, since both answer a J03 parameter set. A missing model
// or set gives null, which the callers take as having no parameters.
template <class Model> xrchandle<ND_ParamArray> parameter_array(Model *model)
{
    xrchandle<ND_ParamSet_J03> set = model ? model->getParameters() : nullptr;
    return set.isNull() ? nullptr : set->getParameters();
}

// The array handle is captured by value and keeps the array alive; each call of the source makes a
// new iterator that begins at the array's last parameter.
ndpdm_iterator_source<Attribute> parameter_source(xrchandle<ND_ParamArray> parameters)
{
    if (parameters.isNull())
        return nullptr;
    return [parameters]() { return new ndpdm_parameter_iterator(parameters); };
}

ndpdm_iterator_source<Attribute> j01_parameter_source(xrchandle<ND_ParameterDict> parameters)
{
    if (parameters.isNull())
        return nullptr;
    return [parameters]() { return new ndpdm_j01_parameter_iterator(parameters); };
}

// Calls the source on every request, which is what gives each caller a walk of its own. A null
// source must be tested here, since it can't be called.
template <class Item> PDMIteration<Item> iteration_of(const ndpdm_iterator_source<Item> &source)
{
    return PDMIteration<Item>(source ? source() : nullptr);
}

/* A J01 parameter of the name whose value has the discriminator. */
xrchandle<ND_ParamValue_J01> j01_value(ND_ParameterDict *parameters, const char *name, int32_t discriminator)
{
    // Null stands for a missing dictionary, an unknown name, a parameter without value and a value
    // of another kind. A caller that must tell an absent text from an empty one tests this result,
    // as the lock state does.
    xrchandle<ND_Parameter_J01> parameter;
    if (!parameters || !parameters->lookup(name, &parameter) || parameter.isNull())
        return nullptr;
    xrchandle<ND_ParamValue_J01> value = parameter->getValue();
    return !value.isNull() && value->getDiscr() == discriminator ? value : nullptr;
}

// The two schemas number their value kinds differently: a string is 0 in J01 but 4 in J03, a bool
// 2 against 1. A discriminator may only be compared with the constants of its own schema.
enum { J01_STRING = 0, J01_BOOL = 2 };
enum { J03_BOOL = 1, J03_INTEGER = 2, J03_REAL = 3, J03_STRING = 4, J03_TIME_STRING = 5 };

std::string j01_string(ND_ParameterDict *parameters, const char *name)
{
    // A missing parameter and an empty text both come out as the empty string.
    xrchandle<ND_ParamValue_J01> value = j01_value(parameters, name, J01_STRING);
    return value.isNull() ? std::string() : text_of(value->getStringValue());
}

} // namespace

/* ---- the neutral value of a J03 parameter ---- */

NeutralSymval *nd_simple_value_j03_to_neutral(ND_Value_J03 *value)
{
    /* One value at a time, in place: an import converts every parameter. */
    static std::optional<NeutralSymval> last;
    // The pointer returned leads into this one static slot, so it is good only until the next
    // call, and calls must not overlap. Whoever keeps the value copies it first, as j03_neutral
    // does.
    last.reset();
    xrchandle<ND_SimpleValue_J03> simple = value ? value->getValue() : nullptr;
    if (!simple.isNull()) {
        switch (simple->getDiscr()) {
        case J03_BOOL: last.emplace(flag_of(simple->getBool())); break;
        case J03_INTEGER: last.emplace(int(simple->getInteger())); break;
        case J03_REAL: last.emplace(simple->getReal()); break;
        case J03_STRING:
        case J03_TIME_STRING: {
            // Plain and time strings both become text. A null text fills nothing, so the fallback
            // below answers for it as it does for an unknown kind.
            xstring text = simple->getDiscr() == J03_STRING ? simple->getString() : simple->getTimeString();
            if (!text.IsNull())
                last.emplace(static_cast<const char16_t *>(text));
            break;
        }
        default: break;
        }
    }
    // Missing values, null texts and unknown kinds all end as NEUTRAL_NONE. The function thus
    // never returns null, and j03_neutral relies on that when it dereferences the result untested.
    if (!last)
        last.emplace(NEUTRAL_NONE, nullptr);
    return &*last;
}

/* ---- filling an object ---- */

void nd_pdm_names_from_descriptor(ndpdmobject &object, xrchandle<ND_ModelDescriptor_J03> descriptor)
{
    names_from(descriptor.get(), object.name, object.instance, object.generic_name, object.application);
}

void nd_pdm_names_from_descriptor(ndpdmobject &object, xrchandle<ND_ModelDescriptor_J01> descriptor)
{
    names_from(descriptor.get(), object.name, object.instance, object.generic_name, object.application);
}

void nd_pdm_read_info_from_params(ndpdmobject &object, xrchandle<ND_ModelDescriptor_J03> descriptor,
                                  xrchandle<ND_ParamArray> parameters)
{
    // Names come from the descriptor, the rest from the parameters. Each field is cleared before
    // the loop because a parameter that is missing or of the wrong kind writes nothing, and an old
    // value would otherwise stay.
    nd_pdm_names_from_descriptor(object, descriptor);
    object.revision.clear();
    object.version.clear();
    object.branch.clear();
    object.release_level.clear();
    object.lock_state.clear();
    object.modified = 0;
    // Pairs each parameter name with the member it fills. A further text field needs a row here
    // and a clear above.
    const struct {
        const char *name;
        std::string ndpdmobject::*field;
    } texts[] = {{"VYRI_REVISION", &ndpdmobject::revision},
                 {"VYRI_VERSION", &ndpdmobject::version},
                 {"VYRI_BRANCH", &ndpdmobject::branch},
                 {"VYRI_RELEASE", &ndpdmobject::release_level},
                 {"VYRI_LOCK", &ndpdmobject::lock_state}};
    // The array is walked to its end without stopping at a match, so among parameters of the same
    // name the last usable one wins.
    for (int32_t i = 0; !parameters.isNull() && i < parameters->length(); i++) {
        xrchandle<ND_Parameter_J03> parameter = parameters->get(i);
        if (parameter.isNull())
            continue;
        xrchandle<ND_Value_J03> value = parameter->getValue();
        xrchandle<ND_ParameterDef_J03> definition = parameter->getDefinition();
        if (value.isNull() || definition.isNull())
            continue;
        xrchandle<ND_SimpleValue_J03> simple = value->getValue();
        if (simple.isNull())
            continue;
        const std::string name = text_of(definition->getVyrEName());
        // Name and kind must both fit. VYRI_REVISION held as an integer or a time string is
        // ignored, and VYRI_MODIFIED held as a string leaves modified at 0. Names are compared
        // exactly, case included.
        if (simple->getDiscr() == J03_STRING) {
            for (const auto &t : texts)
                if (name == t.name)
                    object.*t.field = text_of(simple->getString());
        } else if (simple->getDiscr() == J03_BOOL && name == "VYRI_MODIFIED") {
            object.modified = flag_of(simple->getBool()) ? 1 : 0;
        }
    }
}

void nd_pdm_read_j01_info(ndpdmobject &object, xrchandle<ND_Model_J01> model)
{
    // A null model runs through the same steps with null handles, which ends in empty texts,
    // modified 0 and an empty lock state.
    nd_pdm_names_from_descriptor(object, model.isNull() ? nullptr : model->getDescriptor());
    xrchandle<ND_ModelParameters_J01> holder = model.isNull() ? nullptr : model->getParameters();
    xrchandle<ND_ParameterDict> parameters = holder.isNull() ? nullptr : holder->getParameters();
    object.revision = j01_string(parameters, "VYRI_REVISION");
    object.version = j01_string(parameters, "VYRI_VERSION");
    object.branch = j01_string(parameters, "VYRI_BRANCH");
    object.release_level = j01_string(parameters, "VYRI_RELEASE");
    xrchandle<ND_ParamValue_J01> modified = j01_value(parameters, "VYRI_MODIFIED", J01_BOOL);
    object.modified = !modified.isNull() && flag_of(modified->getBoolValue()) ? 1 : 0;

    object.lock_state.clear();
    // The presence of the parameter decides, not its text: a VYRI_LOCK holding an empty string
    // still ends the function here and keeps the unfetched state from being set.
    if (!j01_value(parameters, "VYRI_LOCK", J01_STRING).isNull()) {
        object.lock_state = j01_string(parameters, "VYRI_LOCK");
        return;
    }
    // Instances named only carry no models: nothing tells a fetched one.
    if (nd_j01_instances_by_name() != 0 || model.isNull())
        return;
    xrchandle<ND_ModelFamilyTable_J01> table = model->getFamilyTable();
    xrchandle<ND_InstanceRelationshipSet> relationships = table.isNull() ? nullptr : table->getInstanceRels();
    for (int32_t i = 0; !relationships.isNull() && i < relationships->length(); i++) {
        xrchandle<ND_GenericInstanceRelationship_J01> relationship = relationships->get(i);
        // One relationship without its model is enough to mark the whole object. With three
        // instances of which the second has no model, the loop stops at index 1 and the state is
        // NDPDM_LOCK_UNFETCHED.
        if (!relationship.isNull() && relationship->getInstance().isNull()) {
            object.lock_state = NDPDM_LOCK_UNFETCHED;
            return;
        }
    }
}

void nd_pdm_read_instance_info(ndpdmobject &object, xrchandle<ND_GenericInstanceRelationship_J01> relationship,
                               PDMObject *generic)
{
    // Two ways lead on from here. An instance that carries its model is described by that model
    // alone; one that doesn't gets its name from the relationship and its type from the generic's
    // name.
    xrchandle<ND_Model_J01> model = relationship.isNull() ? nullptr : relationship->getInstance();
    if (!model.isNull()) {
        // The model's descriptor now decides instance and generic_name, replacing what the
        // constructor put in instance beforehand.
        nd_pdm_read_j01_info(object, model);
        return;
    }
    const char *generic_text = generic ? generic->get_name() : nullptr;
    // Instance BOLT_M6 of the generic "BOLT.PRT" becomes "BOLT_M6.PRT". Revision, version, branch
    // and release level are not touched on this way.
    object.name = relationship.isNull() ? std::string() : text_of(relationship->getInstanceName());
    object.name += '.';
    object.name += extension_of(generic_text);
    object.generic_name = generic_text ? generic_text : "";
    object.modified = 0;
    object.instance = true;
    object.application = NDPDM_APPLICATION;
    object.lock_state = NDPDM_LOCK_INACCESSIBLE;
}

/* ---- ndpdmobject ---- */

ndpdmobject::ndpdmobject(xrchandle<ND_Model_J03> model)
{
    // Dependencies are the one part whose type differs between the J03 and L01 models, so each
    // constructor builds that source itself and leaves the rest to read_j03_form.
    read_j03_form(model, dependency_source(ndmod_filtered_dependencies_j03(model), this));
}

ndpdmobject::ndpdmobject(xrchandle<ND_Model_L01> model)
{
    read_j03_form(model, dependency_source(ndmod_filtered_dependencies_l01(model), this));
}

template <class Model>
void ndpdmobject::read_j03_form(xrchandle<Model> model, ndpdm_iterator_source<Dependency> dependency_items)
{
    xrchandle<ND_ParamArray> parameters = parameter_array(model.get());
    if (!model.isNull())
        set_j03_iterations(dependency_items, parameters, model->getFamTable());
    // Runs for a null model too, so that the texts are cleared and the application is set even
    // then.
    nd_pdm_read_info_from_params(*this, model.isNull() ? nullptr : model->getDescriptor(), parameters);
}

void ndpdmobject::set_j03_iterations(ndpdm_iterator_source<Dependency> dependency_items,
                                     xrchandle<ND_ParamArray> parameters, xrchandle<ND_FamilyTable_J03> table)
{
    dependencies = dependency_items;
    attributes = parameter_source(parameters);
    if (table.isNull())
        return;
    // The family table is walked once, when the object is built. Later iterations reuse the
    // collected handles, so an instance hung under a new parent afterwards isn't found by them.
    std::vector<xrchandle<ND_InstanceSeq_J03>> sequences = family_sequences(table);
    // The closure holds its own copy of the handles but only the address of this object, which
    // becomes the generic of each instance made. The object must stay at that address while its
    // sources are in use.
    instances = [sequences, this]() {
        auto *iterator = new ndpdm_sequence_iterator<ND_InstanceSeq_J03, PDMObject>(&make_j03_instance, this);
        // Adding the sequences in the order collected makes the iterator run through the nested
        // table as one flat list.
        for (const auto &s : sequences)
            iterator->add_sequence(s);
        return iterator;
    };
}

void ndpdmobject::set_j01_iterations(xrchandle<ND_Model_J01> model)
{
    if (model.isNull())
        return;
    xrchandle<ND_ModelFamilyTable_J01> table = model->getFamilyTable();
    xrchandle<ND_InstanceRelationshipSet> relationships = table.isNull() ? nullptr : table->getInstanceRels();
    // J01 keeps all instances in one relationship set, so a single sequence is enough and no walk
    // down a tree is needed as in J03.
    if (!relationships.isNull())
        instances = [relationships, this]() {
            auto *iterator =
                new ndpdm_sequence_iterator<ND_InstanceRelationshipSet, PDMObject>(&make_j01_instance, this);
            iterator->add_sequence(relationships);
            return iterator;
        };
    dependencies = dependency_source(ndmod_filtered_dependencies_j01(model), this);
    xrchandle<ND_ModelParameters_J01> holder = model->getParameters();
    attributes = j01_parameter_source(holder.isNull() ? nullptr : holder->getParameters());
}

ndpdmobject::ndpdmobject(xrchandle<ND_Model_J01> model)
{
    set_j01_iterations(model);
    nd_pdm_read_j01_info(*this, model);
}

ndpdmobject::ndpdmobject(xrchandle<ND_GenericInstanceRelationship_J01> relationship, PDMObject *generic)
{
    // Keeps the name as stored apart from the current one, so that a renamed instance can still be
    // matched with its former name.
    old_inst_name = relationship.isNull() ? std::string() : text_of(relationship->getInstanceNameAsStored());
    instance = true;
    this->generic = generic;
    // A relationship without a model passes null here, and the object then gets no iterations.
    if (!relationship.isNull())
        set_j01_iterations(relationship->getInstance());
    // Has to come after instance is set above: with a model at hand, the names read from its
    // descriptor have the last word.
    nd_pdm_read_instance_info(*this, relationship, generic);
}

ndpdmobject::ndpdmobject(xrchandle<ND_Instance_J03> element, PDMObject *generic)
{
    const char *generic_text = generic ? generic->get_name() : nullptr;
    // A J03 instance element brings only its names here, never a model, so it gets no iterations.
    // As for a J01 instance without model, the type is taken from the generic: BOLT_M6 under
    // "BOLT.PRT" is "BOLT_M6.PRT".
    if (!element.isNull()) {
        old_inst_name = text_of(element->getAsStoredName());
        name = text_of(element->getName());
    }
    name += '.';
    name += extension_of(generic_text);
    instance = true;
    this->generic = generic;
    generic_name = generic_text ? generic_text : "";
    modified = 0;
    application = NDPDM_APPLICATION;
    // This text stands in the object's own lock state, which get_lock_state prefers to the
    // generic's when it isn't empty.
    lock_state = NDPDM_LOCK_INACCESSIBLE;
}

ndpdmobject::ndpdmobject(xrchandle<ND_ModelDescriptor_J03> descriptor)
{
    // Only the names are filled. This is the form a dependency uses for its child, of which it
    // knows no more than the descriptor.
    nd_pdm_names_from_descriptor(*this, descriptor);
}

ndpdmobject::ndpdmobject(xrchandle<ND_ModelDescriptor_J01> descriptor)
{
    nd_pdm_names_from_descriptor(*this, descriptor);
}

AttributeIteration ndpdmobject::get_attributes() { return iteration_of(attributes); }
InstanceIteration ndpdmobject::get_instances() { return iteration_of(instances); }
DependencyIteration ndpdmobject::get_dependencies() { return iteration_of(dependencies); }

const char *ndpdmobject::get_lock_state()
{
    // An object without a state of its own answers its generic's, which may in turn ask the next
    // one up. The comparison with this ends the search for an object that is its own generic. The
    // pointer returned belongs to whichever object answered.
    if (lock_state.empty() && generic && generic != this)
        return generic->get_lock_state();
    return lock_state.c_str();
}

/* ---- ndpdmdependency ---- */

template <class Dep> void ndpdmdependency::read_j03_form(Dep *dependency)
{
    xrchandle<ND_ModelDescriptor_J03> descriptor = dependency ? dependency->getToModelDescriptor() : nullptr;
    // Made before the test for a missing dependency, so child is set either way; with a null
    // descriptor it is an object with empty names.
    child = new ndpdmobject(descriptor);
    if (!dependency)
        return;
    type = dependency->getDepType();
    const int32_t stored_count = dependency->getCompCount();
    // The schema's unset marker becomes -1 for a J03 or L01 dependency. A J01 dependency passes
    // its count on unconverted, so readers may meet both forms.
    count = stored_count == XINT_NULL ? -1 : stored_count;
    xrchandle<ND_Component_J03> component = dependency->getComponent();
    // Without a component, id and component_name keep the values they had at construction.
    if (!component.isNull()) {
        id = component->getId();
        component_name = text_of(component->getName());
    }
    reason = text_of(dependency->getReason());
    xrchandle<ND_ParamSet_J03> parameters = dependency->getParameters();
    attributes = parameter_source(parameters.isNull() ? nullptr : parameters->getParameters());
    // Built from the names as stored, while child carries the descriptor's current ones; comparing
    // the two shows a rename. It stays empty when no name was stored.
    file_name = stored_file_name(dependency->getToModelNameAsStored(), dependency->getToLibraryNameAsStored(),
                                 descriptor.get());
}

ndpdmdependency::ndpdmdependency(xrchandle<ND_Dependency_J03> dependency, PDMObject *parent) : parent(parent)
{
    read_j03_form(dependency.get());
}

ndpdmdependency::ndpdmdependency(xrchandle<ND_Dependency_L01> dependency, PDMObject *parent) : parent(parent)
{
    read_j03_form(dependency.get());
}

ndpdmdependency::ndpdmdependency(xrchandle<ND_Dependency_J01> dependency, PDMObject *parent) : parent(parent)
{
    xrchandle<ND_ModelDescriptor_J01> descriptor = dependency.isNull() ? nullptr : dependency->getToModelDescriptor();
    child = new ndpdmobject(descriptor);
    if (dependency.isNull())
        return;
    // As stored: an unset number keeps the schema's unset value.
    type = dependency->getDepType();
    count = dependency->getCount();
    // J01 keeps the component's id and name on the dependency itself, where J03 has a separate
    // component object.
    id = dependency->getComponentId();
    component_name = text_of(dependency->getComponentName());
    reason = text_of(dependency->getReason());
    attributes = j01_parameter_source(dependency->getParameters());
    file_name = stored_file_name(dependency->getToModelNameAsStored(), dependency->getToLibraryNameAsStored(),
                                 descriptor.get());
}

// The dependency owns the child it made; parent is only pointed to and is left alone.
ndpdmdependency::~ndpdmdependency() { delete child; }

AttributeIteration ndpdmdependency::get_attributes() { return iteration_of(attributes); }

/* ---- ndpdmattribute ---- */

namespace {

NeutralSymval j01_neutral(ND_Parameter_J01 *parameter)
{
    // The converter's result may be null here, unlike the J03 one, hence the test. What is
    // returned is a copy, independent of the converter's own storage.
    NeutralSymval *value = parameter ? nd_param_value_j01_to_neutral(parameter->getValue()) : nullptr;
    return value ? NeutralSymval(*value) : NeutralSymval(NEUTRAL_NONE, nullptr);
}

NeutralSymval j03_neutral(ND_Parameter_J03 *parameter)
{
    // Copied at once, because the next conversion overwrites the shared slot the pointer leads to.
    return NeutralSymval(*nd_simple_value_j03_to_neutral(parameter ? parameter->getValue() : nullptr));
}

} // namespace

ndpdmattribute::ndpdmattribute(xrchandle<ND_Parameter_J03> parameter) : value(j03_neutral(parameter))
{
    xrchandle<ND_ParameterDef_J03> definition = parameter.isNull() ? nullptr : parameter->getDefinition();
    // A parameter without definition still gets its value, but no name.
    if (!definition.isNull())
        name_from(definition.get(), definition->getVyrEName());
}

ndpdmattribute::ndpdmattribute(ND_Parameter_J03 *parameter, ND_ParameterDef_J03 *definition, const xstring &own_name)
    : value(j03_neutral(parameter))
{
    // For callers that have already fetched the definition and the name. The definition must not
    // be null, since name_from reads it without a test.
    name_from(definition, own_name);
}

void ndpdmattribute::name_from(ND_ParameterDef_J03 *definition, const xstring &own_name)
{
    xstring db_name = definition->getDBName();
    // The database name goes first and the parameter's own name is used only when there is none.
    name = text_of(has_text(db_name) ? db_name : own_name);
    // True only when both names are present and differ by more than case. Own name weight with
    // database name WEIGHT gives false; with database name MASS it gives true, and the attribute
    // is called MASS.
    permission = has_text(db_name) && has_text(own_name) && text_of(db_name.ToUpper()) != text_of(own_name.ToUpper());
    restricted = flag_of(definition->getIsSystemParameter());
}

ndpdmattribute::ndpdmattribute(xrchandle<ND_Parameter_J01> parameter) : value(j01_neutral(parameter))
{
    if (parameter.isNull())
        return;
    // A J01 parameter carries its name and system flag itself, so there is no definition to read
    // and no database name to weigh against it.
    name = text_of(parameter->getName());
    restricted = flag_of(parameter->getIsSystemParameter());
}

/* ---- the parameter iterators ---- */

ndpdm_parameter_iterator::ndpdm_parameter_iterator(xrchandle<ND_ParamArray> parameters)
    : parameters(parameters), remaining(parameters.isNull() ? 0 : parameters->length())
{
}

Attribute *ndpdm_parameter_iterator::next()
{
    while (remaining > 0) {
        // remaining counts the entries still to visit, so decrementing first gives a valid index.
        // Three parameters are read at 2, 1 and 0, that is, last to first.
        xrchandle<ND_Parameter_J03> parameter = parameters->get(--remaining);
        if (parameter.isNull())
            continue;
        // A parameter without definition has no name to be written under.
        xrchandle<ND_ParameterDef_J03> definition = parameter->getDefinition();
        if (definition.isNull())
            continue;
        const xstring own_name = definition->getVyrEName();
        // Tested on the parameter's own name, even where the attribute would go by its database
        // name.
        if (nd_is_pdm_reserved_name(nd_xstring_text_or_null(own_name)))
            continue;
        return new ndpdmattribute(parameter.get(), definition.get(), own_name);
    }
    // The end is reported once and the count set back, so the call after a null begins a new walk.
    // The length is read again to take in a change of the array.
    remaining = parameters.isNull() ? 0 : parameters->length();
    return nullptr;
}

// Counts slots rather than parameters, since the dictionary is walked by position and a slot may
// hold nothing.
ndpdm_j01_parameter_iterator::ndpdm_j01_parameter_iterator(xrchandle<ND_ParameterDict> parameters)
    : parameters(parameters), remaining(parameters.isNull() ? 0 : parameters->slotCount())
{
}

Attribute *ndpdm_j01_parameter_iterator::next()
{
    while (remaining > 0) {
        xrchandle<ND_Parameter_J01> parameter;
        // A slot without a value makes getValueAt answer false and is passed over, so the number
        // of attributes can be lower than the slot count.
        if (!parameters->getValueAt(--remaining, &parameter) || parameter.isNull())
            continue;
        if (nd_is_pdm_reserved_name(nd_xstring_text_or_null(parameter->getName())))
            continue;
        return new ndpdmattribute(parameter);
    }
    // Rewinds as the J03 iterator does: null ends one walk, and a further call starts again from
    // the last slot.
    remaining = parameters.isNull() ? 0 : parameters->slotCount();
    return nullptr;
}
