/*
** The pieces the model editor's BOM parameter handling is built from: a
** model's own parameter and its string value, new string and real
** parameters of the three schema versions, the common-name column, the
** bulk-item test, one column's cells over an instance tree, and the
** dictionaries of component parameters (read by component key, turned into
** string or real values, and built back from such values).
**
** The J03 and L03 forms share one template each; they differ in the types,
** in where a dependency keeps its parameters (Parameters, Parameters_K01)
** and in which dependencies may carry a component's common name. Keys that
** are null or empty are skipped; nothing given is changed.
*/
#include "nd/editable/ndeditlists.h"
#include "nd/editor/ndbom.h"
#include "nd/gen/editable/editable_j01.h"
#include "nd/gen/nd_application_j03.h"
#include "nd/schema/ndmodelhelpers.h"

namespace {

// kCommonName names the column that collectCells follows through the whole tree, and
// commonNameItem builds its column item from it. kCompCommonName names the parameter kept per
// component, on a dependency. The two are compared as exact text in different functions, so they
// can't be swapped.
const char kCommonName[] = "QVL_COMMON_NAME";
const char kCompCommonName[] = "QVL_COMP_COMMON_NAME";
const char kBulk[] = "BULK";

/* Simple-value kinds the BOM parameters hold. */
const int32_t kReal = 3;
// These two are compared with getDiscr() of a simple value. They aren't the value types given to
// parameter definitions: K01Form passes 3 for a string parameter, while its simple value is still
// recognised by discriminator 4.
const int32_t kString = 4;

// Null and empty count alike here, for dictionary keys as well as for optional parts such as a
// library name or a type.
bool missing(const xstring &s) { return s.IsNull() || s.IsEmpty(); }

/* The entry type of a string-keyed dictionary. */
template <class T> T entryOf(xtbdictionary<T> *);
// Gives the T of an xtbdictionary<T>, also when D is a class derived from one. entryOf is only
// named inside decltype, so it is never called and needs no body.
template <class D> using entry_t = decltype(entryOf(static_cast<D *>(nullptr)));

/* Whether a dictionary has ever held an entry: its slot count says so. */
template <class D> bool used(const xrchandle<D> &d) { return !d.isNull() && d->slotCount() > 0; }

// Passes a null string on as a null pointer instead of sending it through the conversion operator.
const char16_t *wide(const xstring &s) { return s.IsNull() ? nullptr : (const char16_t *)s; }

/* The simple value a parameter's value object holds, null when none. */
template <class P> xrchandle<ND_SimpleValue_J03> simpleOf(P *parameter)
{
    // Either step may yield null: no parameter gives a null value handle, and a missing value
    // object gives a null simple value. Callers therefore need one null test on the result before
    // they read the discriminator.
    auto value = parameter ? parameter->getValue() : nullptr;
    return value.isNull() ? nullptr : value->getValue();
}

xrchandle<ND_SimpleValue_J03> stringValue(const xstring &text)
{
    // The local handle keeps the new object alive while it is filled. The returned handle is built
    // from the raw pointer before the local one is destroyed, so the object outlives the function.
    // The other makers here that end in get() rely on the same order.
    xrchandle<ND_SimpleValue_J03_i> simple(new ND_SimpleValue_J03_i());
    simple->setString(text);
    return simple.get();
}

xrchandle<ND_SimpleValue_J03> realValue(double v)
{
    xrchandle<ND_SimpleValue_J03_i> simple(new ND_SimpleValue_J03_i());
    simple->setReal(v);
    return simple.get();
}

// Only the K01 definition takes an owner. Each call makes a new application object with name 1, so
// definitions don't share one.
xrchandle<ND_Application_J03> ownerOne()
{
    xrchandle<ND_Application_J03_i> owner(new ND_Application_J03_i());
    owner->setName(1);
    return owner.get();
}

/* What the J03 and the K01 (L03) forms differ in. */
struct J03Form {
    typedef ND_Model_J03 model_t;
    typedef ND_Parameter_J03 parameter_t;
    typedef ND_Dependency_J03 dependency_t;
    typedef ND_ValueDict_J03 values_t;
    typedef nd_component_parameters_j03 table_t;
    // Read by parametersOfComponents. When true, a search for QVL_COMP_COMMON_NAME accepts every
    // dependency that has a component; when false, that name is found on bulk items only, like any
    // other name.
    static constexpr bool commonNameOnAnyComponent = true;
    static constexpr int32_t stringType = 4;
    static xrchandle<ND_ParamSet_J03> parametersOf(ND_Dependency_J03 *d) { return d->getParameters(); }
    // Wraps a simple value together with its comparison tolerance. The callers in this file pass
    // -1 for strings and 1e-9 for reals.
    static xrchandle<ND_Value_J03> value(xrchandle<ND_SimpleValue_J03> simple, double epsilon)
    {
        xrchandle<ND_Value_J03_i> value(new ND_Value_J03_i());
        value->setValue(simple);
        value->setDoubleEpsilon(epsilon);
        return value.get();
    }
    // Builds the definition first and then joins it to a new value. The name goes in twice, and as
    // wide pointers, where K01Form hands over the xstring itself. Both forms keep the same
    // signature so that the shared templates can call either one.
    static xrchandle<ND_Parameter_J03> make(const xstring &name, xrchandle<ND_SimpleValue_J03> simple, double epsilon,
                                            int32_t valueType)
    {
        xrchandle<ND_ParameterDef_J03_i> definition(new ND_ParameterDef_J03_i(
            wide(name), wide(name), 1, ND_ParameAccessTbl::create(), valueType, nullptr, nullptr, 0));
        return new ND_Parameter_J03_i(definition.get(), value(simple, epsilon));
    }
    static xrchandle<ND_Parameter_J03> fromJ03(xrchandle<ND_Parameter_J03> p) { return p; }
};

struct K01Form {
    typedef ND_Model_L03 model_t;
    typedef ND_Parameter_K01 parameter_t;
    typedef ND_Dependency_L03 dependency_t;
    typedef ND_ValueDict_K01 values_t;
    typedef nd_component_parameters_k01 table_t;
    static constexpr bool commonNameOnAnyComponent = false;
    // The value type for a string parameter's definition differs between the forms, 4 for J03 and
    // 3 here, which is why stringParameterOf takes it from the form instead of using kString.
    static constexpr int32_t stringType = 3;
    static xrchandle<ND_ParamSet_K01> parametersOf(ND_Dependency_L03 *d) { return d->getParameters_K01(); }
    static xrchandle<ND_Value_K01> value(xrchandle<ND_SimpleValue_J03> simple, double epsilon)
    {
        xrchandle<ND_Value_K01_i> value(new ND_Value_K01_i(nullptr));
        value->setValue(simple);
        value->setDoubleEpsilon(epsilon);
        return value.get();
    }
    static xrchandle<ND_Parameter_K01> make(const xstring &name, xrchandle<ND_SimpleValue_J03> simple, double epsilon,
                                            int32_t valueType)
    {
        xrchandle<ND_ParameterDef_K01_i> definition(new ND_ParameterDef_K01_i(name, valueType, name, nullptr, nullptr,
                                                                              ND_ParameAccessTbl::create(), ownerOne(),
                                                                              0, 0, nullptr, xstring()));
        return new ND_Parameter_K01_i(definition.get(), value(simple, epsilon));
    }
    // Converts by building a K01 parameter from the J03 one, where the J03 form returns its
    // argument as it is. commonNameParameters uses this to create its parameters in J03 form for
    // both schemas.
    static xrchandle<ND_Parameter_K01> fromJ03(xrchandle<ND_Parameter_J03> p) { return new ND_Parameter_K01_i(p); }
};

// The string is stored as a String simple value with tolerance -1, in a definition of the form's
// own string type.
template <class Form> xrchandle<typename Form::parameter_t> stringParameterOf(const xstring &name, const xstring &text)
{
    return Form::make(name, stringValue(text), -1.0, Form::stringType);
}

// The return type is taken from the element type of the model's parameter array, so one body
// serves J03 and L03 models. The result is a null handle when the model, its set or its array is
// null, or when no name matches.
template <class M>
auto ownParameter(const xrchandle<M> &model, const xstring &name)
    -> decltype(model->getParameters()->getParameters()->get(0))
{
    typedef decltype(model->getParameters()->getParameters()->get(0)) result_t;
    auto set = model.isNull() ? nullptr : model->getParameters();
    auto array = set.isNull() ? nullptr : set->getParameters();
    // The array may still be null at this point; the loop depends on ndlengthof giving no positive
    // length for it.
    int32_t n = ndlengthof(array);
    for (int32_t i = 0; i < n; i++) {
        result_t parameter = array->get(i);
        if (parameter.isNull())
            continue;
        xstring own = ndparametername(parameter.get());
        // A parameter with a null name never matches, not even when the name asked for is null.
        // With duplicate names the first one in array order wins.
        if (!own.IsNull() && own == name)
            return parameter;
    }
    return result_t();
}

// Stores the parameter's value under the model's name, not under the parameter's name, so one
// dictionary can gather the same parameter from several models. True means that an entry was set;
// on false the dictionary is untouched.
template <class M, class Dict> bool ownValueInto(const xrchandle<M> &model, const xstring &name, const Dict &values)
{
    auto parameter = ownParameter(model, name);
    if (parameter.isNull() || values.isNull())
        return false;
    // The model needs no null test of its own, since ownParameter returns a parameter only for a
    // model that isn't null.
    auto descriptor = model->getDescriptor();
    xstring key = descriptor.isNull() ? xstring() : descriptor->getName();
    auto value = parameter->getValue();
    if (missing(key) || value.isNull())
        return false;
    values->set(static_cast<const char *>(key), value);
    return true;
}

// Returns a default xstring when the parameter is absent, has no value or holds another kind, so a
// caller can't tell these cases apart. A real value is not converted to text.
template <class M> xstring ownString(const xrchandle<M> &model, const xstring &name)
{
    auto parameter = ownParameter(model, name);
    xrchandle<ND_SimpleValue_J03> simple = simpleOf(parameter.get());
    if (simple.isNull() || simple->getDiscr() != kString)
        return xstring();
    return simple->getString();
}

// The test looks at the sub-type of the model the dependency points to, not at the dependency
// itself. A null dependency, a null target or a missing sub-type means not bulk.
template <class D> bool bulk(const xrchandle<D> &dependency)
{
    auto target = dependency.isNull() ? nullptr : dependency->getToModelDescriptor();
    xstring subType = target.isNull() ? xstring() : target->getSubType();
    return !missing(subType) && subType == kBulk;
}

// Walks the tree depth first, with found shared by all calls. Suppose root A has neither cell nor
// item, child B has a cell, and child C has none but has a child D with one. B is stored and sets
// found; C is then entered with found true, so D is never visited. For QVL_COMMON_NAME, D is
// visited and stored too.
template <class Dict, class I>
void collectCells(const xrchandle<Dict> &out, const xrchandle<I> &instance, const xstring &name, bool &found)
{
    if (out.isNull() || instance.isNull() || name.IsNull())
        return;
    // Taken before the lookups below, which may set found. An instance that makes the first find
    // itself must still pass the walk on to its children, and testing found afterwards would stop
    // it there.
    const bool enteredUnfound = !found;
    xstring own = instance->getName();
    auto cells = instance->getCellValues();
    entry_t<Dict> value;
    // An instance without a usable name has no row to store under.
    if (!cells.isNull() && cells->lookup(static_cast<const char *>(name), &value)) {
        if (!missing(own))
            out->set(static_cast<const char *>(own), value);
        found = true;
    }
    // The column can exist as an item without a cell on this instance. The first such instance
    // gets an empty entry, which records that the column is there; once found is set, later
    // instances contribute only real cells.
    if (!found && nd_instance_has_item(name, instance->getItems())) {
        if (!missing(own))
            out->set(static_cast<const char *>(own), entry_t<Dict>());
        found = true;
    }
    // Children entered after the first find still store their own cell, but don't descend further.
    // Only the common-name column is gathered at every depth, whatever found says.
    if (name == kCommonName || enteredUnfound)
        ndeachof(instance->getChildren(), [&](const auto &child) { collectCells(out, child, name, found); });
}

/* Each entry of a dictionary with a usable key, in slot order. */
template <class D, class F> void eachEntry(const xrchandle<D> &d, F visit)
{
    // The slot count is an upper bound, not the number of entries: slots for which getKeyAt or
    // getValueAt fails are passed over.
    int32_t n = d.isNull() ? 0 : d->slotCount();
    for (int32_t i = 0; i < n; i++) {
        xstring key;
        entry_t<D> value;
        // The key text handed to visit belongs to a string local to this turn of the loop, so a
        // visitor may use the pointer only during the call and must not keep it.
        if (d->getKeyAt(i, &key) && !missing(key) && d->getValueAt(i, &value))
            visit(static_cast<const char *>(key), value);
    }
}

/* The values of one simple-value kind by component key, with the
** parameters' names in names. */
template <class Out, class Table, class Read>
xrchandle<Out> componentValues(const xrchandle<Table> &parameters, const xrchandle<xstringdictionary> &names,
                               int32_t kind, Read read)
{
    // A null result means that the table was null or never held an entry. If it has entries but
    // none of the wanted kind, the result is an empty dictionary instead.
    if (!used(parameters))
        return nullptr;
    xrchandle<Out> result(new Out());
    eachEntry(parameters, [&](const char *key, const entry_t<Table> &parameter) {
        xrchandle<ND_SimpleValue_J03> simple = simpleOf(parameter.get());
        if (simple.isNull() || simple->getDiscr() != kind)
            return;
        // The name is recorded only for a parameter whose value was kept, so this call adds to
        // names just the keys it also puts in the result. Parameters of another kind leave no
        // trace in either.
        result->set(key, read(simple.get()));
        if (!names.isNull())
            names->set(key, ndparametername(parameter.get()));
    });
    return result;
}

template <class Table>
xrchandle<xrealdictionary> realsOf(const xrchandle<Table> &parameters, const xrchandle<xstringdictionary> &names)
{
    return componentValues<xrealdictionary>(parameters, names, kReal,
                                            [](ND_SimpleValue_J03 *s) { return s->getReal(); });
}

template <class Table>
xrchandle<xstringdictionary> stringsOf(const xrchandle<Table> &parameters, const xrchandle<xstringdictionary> &names)
{
    return componentValues<xstringdictionary>(parameters, names, kString,
                                              [](ND_SimpleValue_J03 *s) { return s->getString(); });
}

// Here a null result also covers a dictionary whose entries are all of other kinds, unlike
// componentValues, which returns an empty dictionary then.
template <class Dict> xrchandle<xstringdictionary> stringEntries(const xrchandle<Dict> &values)
{
    xrchandle<xstringdictionary> result(xstringdictionary_new());
    // Tracks whether a string was really stored, since the result dictionary is created before the
    // first entry is examined.
    bool any = false;
    eachEntry(values, [&](const char *key, const entry_t<Dict> &value) {
        xrchandle<ND_SimpleValue_J03> simple = value.isNull() ? nullptr : value->getValue();
        if (simple.isNull() || simple->getDiscr() != kString)
            return;
        result->set(key, simple->getString());
        any = true;
    });
    return any ? result : nullptr;
}

/* A new String value (tolerance -1) per key of the strings. */
template <class Form> xrchandle<typename Form::values_t> stringCells(const xrchandle<xstringdictionary> &strings)
{
    // Created without looking at the input, so null or empty strings give an empty dictionary and
    // not null.
    xrchandle<typename Form::values_t> result(Form::values_t::create());
    eachEntry(strings,
              [&](const char *key, const xstring &text) { result->set(key, Form::value(stringValue(text), -1.0)); });
    return result;
}

/* A new parameter named name per key of the source, made by make. */
template <class Form, class Source, class Make>
xrchandle<typename Form::table_t> parametersPerKey(const xrchandle<Source> &source, Make make)
{
    // Unlike stringCells, a source that is null or never held an entry gives null, so callers must
    // test the result before using it.
    if (!used(source))
        return nullptr;
    xrchandle<typename Form::table_t> result(new typename Form::table_t());
    eachEntry(source, [&](const char *key, const entry_t<Source> &value) { result->set(key, make(value)); });
    return result;
}

/* The dependencies of a model, null when it has none. */
template <class M>
auto dependencyList(const xrchandle<M> &model) -> decltype(model->getDependencies()->getDependencies())
{
    // A model can lack the container, and the container can lack the list; both cases come out as
    // a null list.
    auto container = model.isNull() ? nullptr : model->getDependencies();
    return container.isNull() ? nullptr : container->getDependencies();
}

// The component's id as text is the key shared by the component dictionaries. eachMemberComponent
// converts J01 ids with the same function, so keys have the same form in all three schemas. A
// dependency without a component gives a default xstring, which callers skip. The dependency
// itself must not be null.
template <class Form> auto componentKey(typename Form::dependency_t *dependency) -> xstring
{
    xrchandle<ND_Component_J03> component = dependency->getComponent();
    return component.isNull() ? xstring() : nd_int_to_xstring(component->getId());
}

// A model without a dependency list gives null; a model with one gives a table, which stays empty
// when nothing matches.
template <class Form>
xrchandle<typename Form::table_t> parametersOfComponents(const xrchandle<typename Form::model_t> &model,
                                                         const xstring &name)
{
    auto list = dependencyList(model);
    if (list.isNull())
        return nullptr;
    xrchandle<typename Form::table_t> result(new typename Form::table_t());
    // For example, QVL_COMP_COMMON_NAME on a J03 model makes this true and the bulk test below is
    // bypassed. The same name on an L03 model, or another name on either, leaves it false and only
    // bulk items count.
    const bool anyComponent = Form::commonNameOnAnyComponent && name == kCompCommonName;
    ndeachof(list, [&](const xrchandle<typename Form::dependency_t> &dependency) {
        if (dependency.isNull())
            return;
        xstring key = componentKey<Form>(dependency.get());
        if (key.IsNull() || !(anyComponent || bulk(dependency)))
            return;
        auto set = Form::parametersOf(dependency.get());
        auto array = set.isNull() ? nullptr : set->getParameters();
        for (int32_t i = 0; i < ndlengthof(array); i++) {
            auto parameter = array->get(i);
            xstring own = parameter.isNull() ? xstring() : ndparametername(parameter.get());
            if (!own.IsNull() && own == name) {
                // The model's own parameter handle goes into the table, not a newly made
                // parameter. The break keeps the first match in the set.
                result->set(static_cast<const char *>(key), parameter);
                break;
            }
        }
    });
    return result;
}

/* Name, then <LibraryName> when it has one, then .Type when it has one. */
template <class D> xstring bomModelName(D *descriptor)
{
    xstring name = descriptor->getName();
    // Starting from "" when the name is null gives the appends below a real string to work on, and
    // the result is never null. Name BOLT, library STD and type PRT give "BOLT<STD>.PRT"; without
    // a library it is "BOLT.PRT". The names dictionaries must use exactly this spelling as their
    // keys.
    xstring result = name.IsNull() ? xstring("") : name;
    xstring library = descriptor->getLibraryName();
    if (!missing(library)) {
        result += "<";
        result += library;
        result += ">";
    }
    xstring type = descriptor->getType();
    if (!missing(type)) {
        result += ".";
        result += type;
    }
    return result;
}

// Translates between two keys: names is looked up by the target model's full name, while the
// result is stored under the component id. Two components of the same model thus each get their
// own new parameter with the same text. No bulk test applies. Null names give an empty table, a
// null dependency list gives null.
template <class Form>
xrchandle<typename Form::table_t> commonNameParameters(const xrchandle<typename Form::model_t> &model,
                                                       const xrchandle<xstringdictionary> &names)
{
    auto list = dependencyList(model);
    if (list.isNull())
        return nullptr;
    xrchandle<typename Form::table_t> result(new typename Form::table_t());
    ndeachof(list, [&](const xrchandle<typename Form::dependency_t> &dependency) {
        if (dependency.isNull() || names.isNull())
            return;
        xstring key = componentKey<Form>(dependency.get());
        xrchandle<ND_ModelDescriptor_J03> target = dependency->getToModelDescriptor();
        xstring common;
        // The order matters: bomModelName dereferences its descriptor, so the null test on target
        // has to come before the lookup.
        if (key.IsNull() || target.isNull() ||
            !names->lookup(static_cast<const char *>(bomModelName(target.get())), &common))
            return;
        result->set(static_cast<const char *>(key),
                    Form::fromJ03(stringParameterOf<J03Form>(xstring(kCompCommonName), common)));
    });
    return result;
}

/* Each member dependency of a J01 model with a component id (an unset id is
** negative), with the id's key. */
template <class F> void eachMemberComponent(const xrchandle<ND_Model_J01> &model, F visit)
{
    // Nothing is tested before the loop, so this relies on ndeachof accepting the null list of a
    // null model or of one without dependencies. Id 0 counts as a valid component id.
    ndeachof(dependencyList(model), [&](const xrchandle<ND_Dependency_J01> &dependency) {
        if (!dependency.isNull() && dependency->getIsMemberDependency() && dependency->getComponentId() >= 0)
            visit(dependency.get(), nd_int_to_xstring(dependency->getComponentId()));
    });
}

} // namespace

/* ---- Own parameters */

xrchandle<ND_Parameter_J03> findOwnParameter(xrchandle<ND_Model_J03> model, xstring name)
{
    return ownParameter(model, name);
}

xrchandle<ND_Parameter_K01> findOwnParameter(xrchandle<ND_Model_L03> model, xstring name)
{
    return ownParameter(model, name);
}

// The entry's key is the model's descriptor name; the name argument only selects the parameter.
bool addOwnParameterValue(xrchandle<ND_Model_J03> model, xstring name, xrchandle<ND_ValueDict_J03> values)
{
    return ownValueInto(model, name, values);
}

bool addOwnParameterValue(xrchandle<ND_Model_L03> model, xstring name, xrchandle<ND_ValueDict_K01> values)
{
    return ownValueInto(model, name, values);
}

xstring ownStringParameter(xrchandle<ND_Model_J03> model, xstring name) { return ownString(model, name); }

xstring ownStringParameter(xrchandle<ND_Model_L03> model, xstring name) { return ownString(model, name); }

/* ---- New parameters and the column */

xrchandle<ND_Parameter_J03> stringParameter(xstring name, xstring text)
{
    return stringParameterOf<J03Form>(name, text);
}

xrchandle<ND_Parameter_K01> stringParameterK01(xstring name, xstring text)
{
    return stringParameterOf<K01Form>(name, text);
}

xrchandle<ND_Parameter_J01> stringParameterJ01(xstring name, xstring text)
{
    // The J01 form has no definition object: name, value and flags sit on the parameter itself.
    // The three flags are cleared explicitly, so the parameter is neither read-only nor a system
    // parameter.
    xrchandle<ND_ParamValue_J01_i> value(new ND_ParamValue_J01_i());
    value->setStringValue(text);
    xrchandle<ND_Parameter_J01_i> parameter(ND_Parameter_J01_i::factory(0));
    parameter->setName(name);
    parameter->setValue(value.get());
    parameter->setIsReadOnlyInVyrE(0);
    parameter->setIsReadOnlyInDB(0);
    parameter->setIsSystemParameter(0);
    return parameter.get();
}

xrchandle<ND_Item_J03> commonNameItem() { return new ND_Item_J03_i(1, kCommonName, "", 3); }

bool isBulkItem(xrchandle<ND_Dependency_J03> dependency) { return bulk(dependency); }

bool isBulkItem(xrchandle<ND_Dependency_L03> dependency) { return bulk(dependency); }

/* ---- Cells and component values */

void collectInstanceValues(xrchandle<ND_ValueDict_J03> out, xrchandle<ND_Instance_J03> instance, xstring name,
                           bool &found)
{
    // The caller owns found and should start it at false. If it is already true, only the given
    // instance's own cell is taken and its children are left out, except for the common-name
    // column. Afterwards it tells whether the column was met at all.
    collectCells(out, instance, name, found);
}

void collectInstanceValues(xrchandle<ND_ValueDict_K01> out, xrchandle<ND_Instance_L03> instance, xstring name,
                           bool &found)
{
    collectCells(out, instance, name, found);
}

xrchandle<xrealdictionary> componentRealValues(xrchandle<nd_component_parameters_j03> parameters,
                                               xrchandle<xstringdictionary> names)
{
    return realsOf(parameters, names);
}

xrchandle<xrealdictionary> componentRealValues(xrchandle<nd_component_parameters_k01> parameters,
                                               xrchandle<xstringdictionary> names)
{
    return realsOf(parameters, names);
}

xrchandle<xstringdictionary> componentStringValues(xrchandle<nd_component_parameters_j03> parameters,
                                                   xrchandle<xstringdictionary> names)
{
    return stringsOf(parameters, names);
}

xrchandle<xstringdictionary> componentStringValues(xrchandle<nd_component_parameters_k01> parameters,
                                                   xrchandle<xstringdictionary> names)
{
    return stringsOf(parameters, names);
}

xrchandle<xstringdictionary> stringValues(xrchandle<ND_ValueDict_J03> values) { return stringEntries(values); }

xrchandle<xstringdictionary> stringValues(xrchandle<ND_ValueDict_K01> values) { return stringEntries(values); }

// Turns the result of stringValues back into cells, but null doesn't survive the round trip:
// stringValues returns null when there are no strings, and this returns an empty dictionary for
// null.
xrchandle<ND_ValueDict_J03> valuesFromStrings(xrchandle<xstringdictionary> strings)
{
    return stringCells<J03Form>(strings);
}

xrchandle<ND_ValueDict_K01> valuesFromStringsK01(xrchandle<xstringdictionary> strings)
{
    return stringCells<K01Form>(strings);
}

/* ---- Component parameter dictionaries */

xrchandle<nd_component_parameters_j03> componentParameters(xrchandle<ND_Model_J03> model, xstring name)
{
    return parametersOfComponents<J03Form>(model, name);
}

xrchandle<nd_component_parameters_k01> componentParameters(xrchandle<ND_Model_L03> model, xstring name)
{
    return parametersOfComponents<K01Form>(model, name);
}

xrchandle<nd_component_parameters_j03> realParameters(xstring name, xrchandle<xrealdictionary> reals)
{
    // Reals get a tolerance of 1e-9. The lambda holds name by reference, which works because
    // parametersPerKey makes all its calls before it returns.
    return parametersPerKey<J03Form>(reals, [&](double v) { return J03Form::make(name, realValue(v), 1e-9, 3); });
}

xrchandle<nd_component_parameters_k01> realParametersK01(xstring name, xrchandle<xrealdictionary> reals)
{
    return parametersPerKey<K01Form>(reals, [&](double v) { return K01Form::make(name, realValue(v), 1e-9, 3); });
}

xrchandle<nd_component_parameters_j03> stringParameters(xstring name, xrchandle<xstringdictionary> strings)
{
    return parametersPerKey<J03Form>(strings, [&](const xstring &s) { return stringParameterOf<J03Form>(name, s); });
}

xrchandle<nd_component_parameters_k01> stringParametersK01(xstring name, xrchandle<xstringdictionary> strings)
{
    return parametersPerKey<K01Form>(strings, [&](const xstring &s) { return stringParameterOf<K01Form>(name, s); });
}

xrchandle<nd_component_parameters_j03> componentCommonNameParameters(xrchandle<ND_Model_J03> model,
                                                                     xrchandle<xstringdictionary> names)
{
    return commonNameParameters<J03Form>(model, names);
}

xrchandle<nd_component_parameters_k01> componentCommonNameParameters(xrchandle<ND_Model_L03> model,
                                                                     xrchandle<xstringdictionary> names)
{
    return commonNameParameters<K01Form>(model, names);
}

/* ---- J01 models */

xrchandle<xstringdictionary> collectComponentCommonNames(xrchandle<ND_Model_J01> model)
{
    // Left null until the first hit, so null means that no member component carries the parameter.
    xrchandle<xstringdictionary> result;
    eachMemberComponent(model, [&](ND_Dependency_J01 *dependency, const xstring &key) {
        xrchandle<ND_ParameterDict> parameters = dependency->getParameters();
        // Called with no place for the value, because only the presence of the key matters here.
        if (parameters.isNull() || !parameters->lookup(kCompCommonName, nullptr))
            return;
        if (result.isNull())
            result = xstringdictionary_new();
        // The entry holds the name of the parameter, not the common name stored in it.
        // removeComponentCommonNames passes this dictionary on as its list of what to remove:
        // component id to parameter name.
        result->set(static_cast<const char *>(key), kCompCommonName);
    });
    return result;
}

xrchandle<ND_Model_J01> removeComponentCommonNames(xrchandle<ND_Model_J01> model)
{
    xrchandle<xstringdictionary> names = collectComponentCommonNames(model);
    // With nothing to remove, the caller gets the very model it passed in, a null one included.
    // Otherwise the removal is made on a new wrapper around the model, and that wrapper is
    // returned.
    if (!used(names))
        return model;
    xrchandle<ND_Model_J01_m> wrapper(new ND_Model_J01_m(model));
    wrapper->removeComponentParameters(names.get());
    return wrapper.get();
}

xrchandle<ND_ParameterDict> componentCommonNameParametersJ01(xrchandle<ND_Model_J01> model,
                                                             xrchandle<xstringdictionary> names)
{
    // Tested here because eachMemberComponent doesn't report a missing list; without it, a model
    // with no dependencies would give an empty dictionary and not null.
    if (dependencyList(model).isNull())
        return nullptr;
    xrchandle<ND_ParameterDict> result(ND_ParameterDict::create());
    eachMemberComponent(model, [&](ND_Dependency_J01 *dependency, const xstring &key) {
        xrchandle<ND_ModelDescriptor_J01> target = dependency->getToModelDescriptor();
        xstring common;
        // Tests names for callers that come here directly; addComponentCommonNames has already
        // ruled out null.
        if (names.isNull() || target.isNull() ||
            !names->lookup(static_cast<const char *>(bomModelName(target.get())), &common))
            return;
        result->set(static_cast<const char *>(key), stringParameterJ01(xstring(kCompCommonName), common));
    });
    return result;
}

xrchandle<ND_Model_J01> addComponentCommonNames(xrchandle<ND_Model_J01> model, xrchandle<xstringdictionary> names)
{
    // Both tests are needed before the wrapper is made: without names there is nothing to add, and
    // a null model is handed back as null.
    if (!used(names) || model.isNull())
        return model;
    xrchandle<ND_Model_J01_m> wrapper(new ND_Model_J01_m(model));
    xrchandle<ND_ParameterDict> parameters = componentCommonNameParametersJ01(model, names);
    // The parameters may be null, for a model without dependencies, or empty, when no target name
    // matched. The add is skipped in both cases, yet the wrapper is still returned, so a different
    // handle doesn't prove that something was added.
    if (used(parameters))
        wrapper->addComponentParameters(parameters.get());
    return wrapper.get();
}
