/*
** The J01 model ND built from a PDM object.
*/
#include "nd/engine/ndj01build.h"

#include <cstring>
#include <new>
#include <string>

#include "coretools/vyrdebug.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/pmetamodel.h"
#include "nd/engine/metamodel.h"
#include "nd/engine/ndidentity.h"
#include "nd/engine/ndsymval.h"
#include "nd/engine/pdmobject.h"

namespace {

const char *const VALUE_NOTE = "ND_ParamValue_J01_NeutralSymval";

// This one slot is shared by the getter and the setter. It is returned by reference so that the
// setter can assign through it, and it starts as null, which means no lookup.
nd_j01_component_lookup_fn &component_lookup_value()
{
    static nd_j01_component_lookup_fn value = nullptr;
    return value;
}

/* The parts of a full name; the text is copied at once, so a static
** buffer of the PDM layer may be reused afterwards. */
struct PdmName {
    // The members are constructed before the body runs, so the split can fill them although they
    // are declared below.
    explicit PdmName(const char *full_name) { nd_split_pdm_name(full_name, name, generic, type); }
    xstring name, generic, type;
};

/* A PDM object's own name, "name.type" as get_name gives it: the type
** follows the last '.', so a name holding dots ("..", "i.1") keeps them.
** A name with a generic part splits as any full name. */
struct OwnName {
    explicit OwnName(const char *full_name)
    {
        // The short way needs a name without '<', shorter than the PDM limit and with a dot in it:
        // "i.1.prt" gives the name "i.1" and the type "prt". Anything else, a null name included,
        // goes to the full split below.
        const char *dot = full_name && !std::strchr(full_name, '<') && std::strlen(full_name) < PDM_FULL_NAME_MAX
                              ? std::strrchr(full_name, '.')
                              : nullptr;
        if (!dot) {
            // The split needs somewhere to put the generic part; it is dropped here, since this
            // struct answers only for name and type.
            xstring generic;
            nd_split_pdm_name(full_name, name, generic, type);
            return;
        }
        // The length is the dot's offset, 3 for "i.1.prt", so the last dot belongs to neither
        // part. A name ending in a dot gets an empty type, not a null one.
        name = std::string(full_name, size_t(dot - full_name)).c_str();
        type = dot + 1;
    }
    xstring name, type;
};

/* A text of the PDM layer kept, or the empty text for none. */
xstring text_or_empty(const char *text) { return xstring(text ? text : ""); }

/* A parameter under its name; a null name raises the null-value exception. */
void put_parameter(ND_ParameterDict *parameters, xrchandle<ND_Parameter_J01> parameter)
{
    parameters->set(parameter->getName(), parameter);
}

/* Every attribute of the source into the dictionary, in order. */
void put_attributes(ND_ParameterDict *parameters, AttributedObject *source)
{
    // The source must not be null; callers test it first. Each attribute becomes a finished
    // parameter before next() is called again.
    AttributeIteration attributes = source->get_attributes();
    while (Attribute *attribute = attributes.next())
        put_parameter(parameters, nd_j01_parameter_from_attribute(attribute));
}

/* A system parameter of the int or real case, read-only in the PDM system. */
template <class T>
void add_system_parameter(ND_ParameterDict *parameters, const char *name, const T *value, int read_only)
{
    if (!parameters || !value)
        return;
    // The three flags are system, read-only where the client edits, and read-only in the PDM
    // system. The second is reduced to 0 or 1 before the cast: a plain cast of 256 to unsigned
    // char would give 0 and lose the flag.
    put_parameter(parameters, new ND_Parameter_J01_i(name, new ND_ParamValue_J01_i(*value), 1,
                                                     static_cast<unsigned char>(read_only ? 1 : 0), 1));
}

/* The dependency's attributes, then its component's parameters when a
** lookup is installed and finds the component. */
void fill_dependency_parameters(ND_ParameterDict *parameters, Dependency *dependency)
{
    // The attributes go in first, so a component parameter of the same name replaces the attribute
    // and not the other way round.
    put_attributes(parameters, dependency);
    const int id = dependency->get_id();
    const nd_j01_component_lookup_fn lookup = nd_j01_component_lookup();
    // An id of -1 means no component. The parent is fetched only when there is both an id and an
    // installed lookup; otherwise the attributes alone are the result.
    PDMObject *parent = id != -1 && lookup ? dependency->get_parent() : nullptr;
    if (!parent)
        return;
    const OwnName model(parent->get_name());
    xrchandle<ND_Component_J03> component;
    // The component is read only when the lookup reports a hit. A hit that leaves the handle null
    // adds nothing, because nd_j01_component_parameters tests for it.
    if (lookup(model.name, obj_type_from_wext(model.type), id, &component))
        nd_j01_component_parameters(component, parameters);
}

} // namespace

/* ---- builder classes ---- */

ndj01_model::ndj01_model(PDMObject *source) : ND_Model_J01_i(ndfactory, 0)
{
    // The source must not be null, which nd_j01_model_from_pdm ensures. When instances are built
    // in full, this call comes back to this constructor for each instance, so nested tables are
    // built depth-first and the recursion ends at objects without instances.
    FamilyTable = nd_j01_family_table_from_pdm(source);
    Parameters = nd_j01_parameters_from_pdm(source);
    Descriptor = nd_j01_descriptor_from_pdm(source);
    Dependencies = nd_j01_dependencies_from_pdm(source);
    RevNum = source->get_vyre_revnum();
}

ndj01_model::~ndj01_model() = default;

ndj01_descriptor::ndj01_descriptor(PDMObject *source) : ND_ModelDescriptor_J01_i(ndfactory, 0)
{
    // Only the name part of the generic is kept: "G.prt" gives "G". An object that is no instance
    // gets an empty text here, while a missing sub-type below stays null.
    LibraryName = source->is_instance() ? OwnName(source->get_generic()->get_name()).name : xstring("");
    const char *sub_type = source->get_sub_type();
    SubType = sub_type ? xstring(sub_type) : xstring();
    const OwnName own(source->get_name());
    Type = own.type;
    Name = own.name;
}

ndj01_descriptor::~ndj01_descriptor() = default;

ndj01_parameter::ndj01_parameter(Attribute *source) : ND_Parameter_J01_i(ndfactory, 0)
{
    const char *name = source->get_name();
    // A null name is kept as null here; it raises the exception only when put_parameter uses it as
    // a key.
    Name = name ? xstring(name) : xstring();
    const bool restricted = source->is_restricted();
    // The two flags differ for the common name: an unrestricted "QVL_COMMON_NAME" is a system
    // parameter that can still be edited, while a restricted attribute is both system and
    // read-only.
    IsSystemParameter = restricted || nd_is_common_name_parameter(name);
    Value = nd_j01_value_from_neutral(source->get_value());
    IsReadOnlyInVyrE = restricted;
    IsReadOnlyInDB = 0;
}

ndj01_parameter::~ndj01_parameter() = default;

ndj01_value::ndj01_value(const NeutralSymval *source)
{
    // A missing value reads as a missing text.
    const int kind = source ? source->kind : NEUTRAL_TEXT;
    // A null source always arrives as NEUTRAL_TEXT, so only that case has to test the pointer; the
    // others may read the value directly.
    switch (kind) {
    case NEUTRAL_REAL: setDoubleValue(source->value.real); break;
    case NEUTRAL_TEXT: {
        if (!source) {
            setStringValue(xstring());
            break;
        }
        // Narrow text is UTF-8: only an unpaired surrogate has no form.
        xstring wide;
        // The flag leads only to a debug note; the converted text is stored either way.
        bool out_of_locale = false;
        xstrfromwidechecked(wide, source->value.text, &out_of_locale);
        if (out_of_locale)
            dbg_order_debug(VALUE_NOTE, "out of locale string");
        // A null text stays null and does not become empty, so a reader can tell a missing text
        // from an empty one.
        setStringValue(wide.IsNull() ? xstring() : xstring(static_cast<const char *>(wide)));
        break;
    }
    case NEUTRAL_INT: setIntValue(source->value.integer); break;
    case NEUTRAL_BOOL: setBoolValue(source->value.bytes[0]); break;
    default:
        dbg_order_debug(VALUE_NOTE, "bad value type: %d (assuming string)", kind);
        // An unknown kind gives an empty text, unlike a missing value, which gives a null one.
        setStringValue(xstring(""));
        break;
    }
}

ndj01_value::~ndj01_value() = default;

ndj01_dependency::ndj01_dependency(Dependency *source) : ND_Dependency_J01_i(ndfactory, 0)
{
    PDMObject *child = source->get_child();
    // Without a child the descriptor stays null, and the name fallback further down relies on that
    // test. The descriptor must therefore be set before the stored names are worked out.
    if (child)
        ToModelDescriptor = new ndj01_descriptor(child);
    Parameters = new ND_ParameterDict();
    fill_dependency_parameters(Parameters, source);
    const char *stored = source->get_file_name();
    // A stored file name decides both parts: "I<G>.prt" gives the library name "G" and the model
    // name "I". The child is consulted only when nothing is stored.
    if (stored) {
        const PdmName as_stored(stored);
        ToLibraryNameAsStored = as_stored.generic;
        ToModelNameAsStored = as_stored.name;
    } else {
        // Without a "<" the generic part is empty: no split needed.
        const char *file_name = child ? child->get_file_name() : nullptr;
        // The library part comes from the child's file name, but the model name below comes from
        // the child's own name, so the two may have different sources.
        ToLibraryNameAsStored = file_name && std::strchr(file_name, '<') ? PdmName(file_name).generic : xstring("");
        // The name part of the child's name: its descriptor's Name.
        ToModelNameAsStored = ToModelDescriptor.isNull() ? xstring("") : ToModelDescriptor->getName();
    }
    ComponentName = text_or_empty(source->get_name());
    ComponentId = source->get_id();
    Count = source->get_count();
    Reason = text_or_empty(source->get_reason());
    DepType = source->get_type();
}

ndj01_dependency::~ndj01_dependency() = default;

ndj01_instance::ndj01_instance(PDMObject *instance, bool full) : ND_GenericInstanceRelationship_J01_i(ndfactory, 0)
{
    // This is taken before the branch because both modes need it: as the name when building by
    // name, and as the stored name when there is no old one.
    const xstring own = OwnName(instance->get_name()).name;
    if (full) {
        Instance = nd_j01_model_from_pdm(instance);
        // The descriptor gets its name from the same get_name text through OwnName, so both modes
        // give the same InstanceName.
        InstanceName = Instance->getDescriptor()->getName();
    } else {
        InstanceName = own;
    }
    const char *old_name = instance->get_old_inst_name();
    // The old name is split as a full name, so only its name part is kept and any generic or type
    // is dropped.
    InstanceNameAsStored = old_name ? PdmName(old_name).name : own;
}

ndj01_instance::~ndj01_instance() = default;

/* ---- settings ---- */

nd_j01_component_lookup_fn nd_j01_component_lookup() { return component_lookup_value(); }

// Passing null removes the lookup; dependencies built afterwards carry their attributes only.
void nd_set_j01_component_lookup(nd_j01_component_lookup_fn lookup) { component_lookup_value() = lookup; }

/* ---- builders ---- */

xrchandle<ND_Model_J01> nd_build_model_j01(void *model, const wchar16 *full_name)
{
    pmeta_model *record = pmeta_model_resolve(model);
    if (!record || !full_name)
        return xrchandle<ND_Model_J01>();
    try {
        // The source object lives only for this build, on the stack, so the finished model must
        // not depend on it.
        Metamodel source(full_name, record);
        return nd_j01_model_from_pdm(&source);
    } catch (const std::bad_alloc &) {
        // Only running out of memory becomes null; other exceptions pass through to the caller.
        return xrchandle<ND_Model_J01>();
    }
}

xrchandle<ND_Model_J01> nd_j01_model_from_pdm(PDMObject *source) { return source ? new ndj01_model(source) : nullptr; }

xrchandle<ND_ModelDescriptor_J01> nd_j01_descriptor_from_pdm(PDMObject *source)
{
    return source ? new ndj01_descriptor(source) : nullptr;
}

xrchandle<ND_ModelParameters_J01> nd_j01_parameters_from_pdm(PDMObject *source)
{
    xrchandle<ND_ModelParameters_J01_i> parameters(new ND_ModelParameters_J01_i());
    if (source)
        put_attributes(parameters->getParameters(), source);
    // The returned handle is made before the local one is destroyed, so the object stays
    // referenced throughout.
    return parameters.get();
}

xrchandle<ND_Parameter_J01> nd_j01_parameter_from_attribute(Attribute *attribute)
{
    return attribute ? new ndj01_parameter(attribute) : nullptr;
}

// Unlike the neighbouring builders, this one returns an object even for null: a value holding a
// null text.
xrchandle<ND_ParamValue_J01> nd_j01_value_from_neutral(const NeutralSymval *value) { return new ndj01_value(value); }

xrchandle<ND_ModelDependencies_J01> nd_j01_dependencies_from_pdm(PDMObject *source)
{
    // The set is made on the first dependency, as the holder's append would.
    xrchandle<ND_DependencySet> set;
    if (source) {
        DependencyIteration all = source->get_dependencies();
        while (Dependency *dependency = all.next()) {
            if (set.isNull())
                set = new ND_DependencySet();
            // The dependency is read completely by the constructor before next() moves the
            // iteration on.
            set->append(new ndj01_dependency(dependency));
        }
    }
    return new ND_ModelDependencies_J01_i(set);
}

xrchandle<ND_Dependency_J01> nd_j01_dependency_from_pdm(Dependency *dependency)
{
    return dependency ? new ndj01_dependency(dependency) : nullptr;
}

xrchandle<ND_ParameterDict> nd_j01_dependency_parameters(Dependency *dependency)
{
    xrchandle<ND_ParameterDict> parameters(new ND_ParameterDict());
    if (dependency)
        fill_dependency_parameters(parameters, dependency);
    return parameters;
}

void nd_j01_component_parameters(xrchandle<ND_Component_J03> component, xrchandle<ND_ParameterDict> parameters)
{
    if (component.isNull() || parameters.isNull())
        return;
    const int32_t number = component->getNumber();
    const int32_t revnum = component->getRevNum();
    nd_j01_add_int_parameter(parameters, "QVL_COMP_NUMBER", &number, 1);
    nd_j01_add_int_parameter(parameters, "QVL_COMP_REVNUM", &revnum, 1);
    double values[12];
    // Without matrix values the number and revision already added remain, and no matrix parameter
    // is made.
    if (!nd_comp_matrix_values(component->getMatrix(), values))
        return;
    // Row by row: E00 E01 E02, E10 ... E32.
    char name[] = "QVL_COMP_MATRIX_E00";
    // The array has 20 chars including the terminator, so row is 17: the two digits sit at 17 and
    // 18 and the terminator at 19 is never overwritten.
    const size_t row = sizeof name - 3;
    for (int i = 0; i < 12; i++) {
        // For i = 7 this gives row 7 / 3 = 2 and column 7 % 3 = 1, so values[7] goes under
        // "..._E21"; the last, i = 11, is E32.
        name[row] = static_cast<char>('0' + i / 3);
        name[row + 1] = static_cast<char>('0' + i % 3);
        nd_j01_add_real_parameter(parameters, name, &values[i], 1);
    }
}

void nd_j01_add_int_parameter(xrchandle<ND_ParameterDict> parameters, const char *name, const int32_t *value,
                              int read_only)
{
    add_system_parameter(parameters.get(), name, value, read_only);
}

void nd_j01_add_real_parameter(xrchandle<ND_ParameterDict> parameters, const char *name, const double *value,
                               int read_only)
{
    add_system_parameter(parameters.get(), name, value, read_only);
}

xrchandle<ND_Parameter_J01> nd_j01_system_parameter(const char *name, xrchandle<ND_ParamValue_J01> value)
{
    // The last two flags are set for the client and clear for the PDM system; add_system_parameter
    // always sets the last one.
    return new ND_Parameter_J01_i(name, value, 1, 1, 0);
}

xrchandle<ND_ModelFamilyTable_J01> nd_j01_family_table_from_pdm(PDMObject *source)
{
    xrchandle<ND_ModelFamilyTable_J01_i> table;
    if (!source)
        return nullptr;
    // The setting is read once, before the loop, so all relationships of one table are built the
    // same way.
    const bool full = nd_j01_instances_by_name() == 0;
    InstanceIteration instances = source->get_instances();
    while (PDMObject *instance = instances.next()) {
        xrchandle<ND_GenericInstanceRelationship_J01> relationship = nd_j01_instance_from_pdm(instance, full);
        // The table is made on the first instance, so an object without instances leaves the
        // handle null and the result is null, not an empty table.
        if (table.isNull())
            table = new ND_ModelFamilyTable_J01_i();
        table->addInstanceRelationship(relationship);
    }
    return table.get();
}

xrchandle<ND_GenericInstanceRelationship_J01> nd_j01_instance_from_pdm(PDMObject *instance, bool full)
{
    return instance ? new ndj01_instance(instance, full) : nullptr;
}

// The null test must come first, since strcmp needs a valid string and ndj01_parameter passes
// attribute names untested.
bool nd_is_common_name_parameter(const char *name) { return name && std::strcmp(name, "QVL_COMMON_NAME") == 0; }
