/*
** A model's bill-of-materials parameters as a whole: read out of the model
** into string and real dictionaries (common names of the model and its
** instances; per component the common name, BOM quantity, unit and quantity
** type; the model's own quantity type), built back into the ND objects that
** carry such dictionaries, and stripped from or added to a model through its
** editable wrapper, for J03, L01 and L03 models.
**
** An L01 model is read and built as its J03 down-conversion, whose component
** keys apply to the L01 model's own dependencies. Nothing given is changed:
** the result is the wrapper seen as the model, or the model itself when there
** is nothing to do.
*/
#include "nd/editor/ndbom.h"
#include "nd/gen/editable/editable_l01.h"

namespace {

// This name serves both as a family-table column and as the model's own parameter, so reading
// merges the two places and removal has to clear both.
const char kCommonName[] = "QVL_COMMON_NAME";
const char kCompCommonName[] = "QVL_COMP_COMMON_NAME";
const char kBomQuantity[] = "BOM_REPORT_QUANTITY";
const char kUnit[] = "QVL_BULKITEM_COMP_UNIT";
// Also used in two places: as the model's own parameter and as a parameter on components. The two
// are read, built and removed separately.
const char kQuantityType[] = "QVL_BULKITEM_QUANTITY_TYPE";

// The test for "present" throughout: a null dictionary and one that never received a slot are
// treated alike.
template <class D> bool used(const xrchandle<D> &d) { return !d.isNull() && d->slotCount() > 0; }

/* The caller's variable, or the sink when the caller gave none. */
template <class T> T &into(T *given, T &sink) { return given ? *given : sink; }

/* The builders whose J03 and K01 forms take the same arguments. */
struct J03Build {
    // buildBom relies on these three type names and the four functions below. Any further version
    // needs a struct with the same members.
    typedef ND_ValueDict_J03 values_t;
    typedef ND_Parameter_J03 parameter_t;
    typedef nd_component_parameters_j03 table_t;
    static xrchandle<values_t> cells(xrchandle<xstringdictionary> s) { return valuesFromStrings(s); }
    static xrchandle<table_t> reals(xstring name, xrchandle<xrealdictionary> r) { return realParameters(name, r); }
    static xrchandle<table_t> strings(xstring name, xrchandle<xstringdictionary> s)
    {
        return stringParameters(name, s);
    }
    static xrchandle<parameter_t> one(xstring name, xstring text) { return stringParameter(name, text); }
};

// The K01 functions need names of their own because they take the same arguments as the J03 ones
// and C++ cannot overload on the return type. This struct hides that difference from buildBom.
// Calls that take the model need no entry here, since the model's type already picks the overload.
struct K01Build {
    typedef ND_ValueDict_K01 values_t;
    typedef ND_Parameter_K01 parameter_t;
    typedef nd_component_parameters_k01 table_t;
    static xrchandle<values_t> cells(xrchandle<xstringdictionary> s) { return valuesFromStringsK01(s); }
    static xrchandle<table_t> reals(xstring name, xrchandle<xrealdictionary> r) { return realParametersK01(name, r); }
    static xrchandle<table_t> strings(xstring name, xrchandle<xstringdictionary> s)
    {
        return stringParametersK01(name, s);
    }
    static xrchandle<parameter_t> one(xstring name, xstring text) { return stringParameterK01(name, text); }
};

// The table and instance types differ between versions, hence auto; Values must be the dictionary
// type that collectInstanceValues accepts for that instance type. A missing model, table or top
// instance skips the walk and ends as null.
template <class Values, class M> xrchandle<Values> columnValues(const xrchandle<M> &model, const xstring &column)
{
    xrchandle<Values> values(Values::create());
    // Has to start false: the walk reads this flag as well as setting it, and for most columns it
    // stops below an instance entered with the flag already true.
    bool found = false;
    auto table = model.isNull() ? nullptr : model->getFamTable();
    auto top = table.isNull() ? nullptr : table->getTopParent();
    if (!top.isNull())
        collectInstanceValues(values, top, column, found);
    // A walk that met no such column returns null rather than the empty dictionary, so callers can
    // test for absence with isNull().
    return found ? values : nullptr;
}

// Gathers the instances' column cells first, then adds the model's own parameter to the same
// dictionary. A model with no family table but with its own common name therefore still gives one
// entry, under the model's name. Values that are not strings drop out in the final conversion.
template <class Values, class M> xrchandle<xstringdictionary> namesOfModel(const xrchandle<M> &model)
{
    xrchandle<Values> values = instanceColumnValues(model, xstring(kCommonName));
    // The column read gives null when nothing was found, but the next step needs a dictionary to
    // store into.
    if (values.isNull())
        values = Values::create();
    addOwnParameterValue(model, xstring(kCommonName), values);
    return stringValues(values);
}

// Reads each component parameter into two results: the values by component key, for the caller's
// optional copies, and the parameters' names by the same key, which removeBom later hands to the
// wrapper. Every output that was given is overwritten, also when nothing is found.
template <class M>
bool readBom(const xrchandle<M> &model, xrchandle<xstringdictionary> *commonNamesCopy, xstring *quantityTypeCopy,
             xrchandle<xstringdictionary> *quantityTypeValues, xrchandle<xrealdictionary> *bomQuantityValues,
             xrchandle<xstringdictionary> *unitValues, xrchandle<xstringdictionary> *commonNamesOut,
             xrchandle<xstringdictionary> *bomQuantityNamesOut, xrchandle<xstringdictionary> *unitNamesOut,
             xrchandle<xstringdictionary> *quantityTypeNamesOut, xrchandle<xstringdictionary> *componentNamesOut,
             xstring *quantityTypeOut)
{
    // One sink per dictionary, because the return expression reads them all again. A shared sink
    // would let a later read replace an earlier result before it is tested.
    xrchandle<xstringdictionary> sinks[5];
    xstring typeSink;
    auto &common = into(commonNamesOut, sinks[0]);
    auto &bomQuantityNames = into(bomQuantityNamesOut, sinks[1]);
    auto &unitNames = into(unitNamesOut, sinks[2]);
    auto &quantityTypeNames = into(quantityTypeNamesOut, sinks[3]);
    auto &componentNames = into(componentNamesOut, sinks[4]);
    xstring &quantityType = into(quantityTypeOut, typeSink);

    common = commonNames(model);
    if (commonNamesCopy)
        *commonNamesCopy = common;

    // The names dictionary must exist before the call, which fills it. The string values that the
    // call returns are dropped here, since no output carries them.
    componentNames = xstringdictionary_new();
    componentStringValues(componentParameters(model, xstring(kCompCommonName)), componentNames);

    bomQuantityNames = xstringdictionary_new();
    // The quantity is read as a real, unlike the other component parameters, which are strings.
    xrchandle<xrealdictionary> quantities =
        componentRealValues(componentParameters(model, xstring(kBomQuantity)), bomQuantityNames);
    if (bomQuantityValues)
        *bomQuantityValues = quantities;

    unitNames = xstringdictionary_new();
    xrchandle<xstringdictionary> units = componentStringValues(componentParameters(model, xstring(kUnit)), unitNames);
    if (unitValues)
        *unitValues = units;

    quantityTypeNames = xstringdictionary_new();
    // This is the model's own quantity type; the components' types follow under the same parameter
    // name and go to separate outputs.
    quantityType = ownStringParameter(model, xstring(kQuantityType));
    xrchandle<xstringdictionary> types =
        componentStringValues(componentParameters(model, xstring(kQuantityType)), quantityTypeNames);
    if (quantityTypeCopy)
        *quantityTypeCopy = quantityType;
    if (quantityTypeValues)
        *quantityTypeValues = types;

    // The component common names count as a find although none of the five optional outputs
    // reports them. A model carrying nothing else returns true while those five receive no values,
    // so true does not promise the caller data in them.
    return used(common) || used(componentNames) || used(bomQuantityNames) || used(unitNames) ||
           used(quantityTypeNames) || !quantityType.IsNull();
}

// Builds one object for each input that is present and writes just that output. A null output
// pointer does not skip the work: the object is built into a sink and dropped.
template <class Build, class M>
bool buildBom(const xrchandle<M> &model, const xrchandle<xstringdictionary> &common,
              const xrchandle<xstringdictionary> &componentNames, const xstring &quantityType,
              const xrchandle<xstringdictionary> &quantityTypes, const xrchandle<xrealdictionary> &bomQuantities,
              const xrchandle<xstringdictionary> &units, xrchandle<ND_Item_J03> *columnOut,
              xrchandle<typename Build::values_t> *cellsOut, xrchandle<typename Build::table_t> *bomQuantityOut,
              xrchandle<typename Build::table_t> *unitOut, xrchandle<typename Build::parameter_t> *quantityTypeOut,
              xrchandle<typename Build::table_t> *quantityTypesOut, xrchandle<typename Build::table_t> *componentOut)
{
    const bool hasCommon = used(common), hasQuantities = used(bomQuantities), hasUnits = used(units);
    const bool hasType = !quantityType.IsNull(), hasTypes = used(quantityTypes), hasComponents = used(componentNames);
    // Comes before the first write, so a false result leaves the caller's variables as they were.
    if (!(hasCommon || hasQuantities || hasUnits || hasType || hasTypes || hasComponents))
        return false;
    xrchandle<ND_Item_J03> columnSink;
    xrchandle<typename Build::values_t> cellsSink;
    // One sink can serve all the table outputs because nothing here reads it back, unlike in
    // readBom.
    xrchandle<typename Build::table_t> tableSink;
    xrchandle<typename Build::parameter_t> parameterSink;
    // The column and its cells are built from the same dictionary and belong together; addBom adds
    // them in a single call.
    if (hasCommon) {
        into(columnOut, columnSink) = commonNameItem();
        into(cellsOut, cellsSink) = Build::cells(common);
    }
    if (hasQuantities)
        into(bomQuantityOut, tableSink) = Build::reals(xstring(kBomQuantity), bomQuantities);
    if (hasUnits)
        into(unitOut, tableSink) = Build::strings(xstring(kUnit), units);
    if (hasType)
        into(quantityTypeOut, parameterSink) = Build::one(xstring(kQuantityType), quantityType);
    if (hasTypes)
        into(quantityTypesOut, tableSink) = Build::strings(xstring(kQuantityType), quantityTypes);
    // Takes the model because the names are matched against its components' targets. The output
    // may turn null even though names were given, for instance when the model has no dependencies,
    // and the function still returns true.
    if (hasComponents)
        into(componentOut, tableSink) = componentCommonNameParameters(model, componentNames);
    return true;
}

/* Reads what readable (the model, or its J03 form) carries and takes it out
** of model through a wrapper W. The J03 form takes the components' common
** names out a second time right after the common names, so a component
** carrying two of them loses both there. */
template <class W, bool twice, class M, class R>
xrchandle<M> removeBom(const xrchandle<M> &model, const xrchandle<R> &readable,
                       xrchandle<xstringdictionary> *commonNamesCopy, xstring *quantityTypeCopy,
                       xrchandle<xstringdictionary> *quantityTypeValues, xrchandle<xrealdictionary> *bomQuantityValues,
                       xrchandle<xstringdictionary> *unitValues)
{
    // These receive what was found and decide which removals run. The caller's optional copies
    // play no part in that.
    xrchandle<xstringdictionary> common, bomQuantityNames, unitNames, quantityTypeNames, componentNames;
    xstring quantityType;
    // The read stands before the null test on model so that the caller's copies are filled in
    // either case. If nothing was found, the given model goes back without a wrapper around it.
    if (!readBomParameters(readable, commonNamesCopy, quantityTypeCopy, quantityTypeValues, bomQuantityValues,
                           unitValues, &common, &bomQuantityNames, &unitNames, &quantityTypeNames, &componentNames,
                           &quantityType) ||
        model.isNull())
        return model;
    // The edits below go to this wrapper, which leaves the given model unchanged.
    xrchandle<W> wrapper(new W(model));
    // The dictionary does not tell whether a name came from the column or from the model's own
    // parameter, so both are removed; one of them may not be there.
    if (used(common)) {
        wrapper->removeItem(xstring(kCommonName));
        wrapper->removeParameter(xstring(kCommonName));
    }
    if (twice && used(componentNames))
        wrapper->removeComponentParameters(componentNames);
    if (used(bomQuantityNames))
        wrapper->removeComponentParameters(bomQuantityNames);
    if (used(unitNames))
        wrapper->removeComponentParameters(unitNames);
    // Takes out the model's own parameter alone. The components' parameters of the same name are
    // handled by the next step, and either can be present without the other.
    if (!quantityType.IsNull())
        wrapper->removeParameter(xstring(kQuantityType));
    if (used(quantityTypeNames))
        wrapper->removeComponentParameters(quantityTypeNames);
    if (used(componentNames))
        wrapper->removeComponentParameters(componentNames);
    // W has to derive from M for this conversion to compile; the caller then sees the edited
    // wrapper as an ordinary model.
    return wrapper.get();
}

/* Builds the objects for the inputs over buildable (the model, or its J03
** form) and adds them to model through a wrapper W. */
template <class W, class Build, class M, class B>
xrchandle<M> addBom(const xrchandle<M> &model, const xrchandle<B> &buildable,
                    const xrchandle<xstringdictionary> &common, const xrchandle<xstringdictionary> &componentNames,
                    const xstring &quantityType, const xrchandle<xstringdictionary> &quantityTypes,
                    const xrchandle<xrealdictionary> &bomQuantities, const xrchandle<xstringdictionary> &units)
{
    // All of these start null, and buildBom leaves an output alone when its input is absent, so a
    // null test below answers whether there is something to add. With only units given, say key
    // "5" to "kg", unitParameters alone is set and a single addComponentParameters call follows.
    xrchandle<ND_Item_J03> column;
    xrchandle<typename Build::values_t> cells;
    xrchandle<typename Build::table_t> quantities, unitParameters, typeParameters, componentParameters;
    xrchandle<typename Build::parameter_t> typeParameter;
    // The objects are built over buildable but added to model, so the component keys have to mean
    // the same in both.
    if (!buildBomParameters(buildable, common, componentNames, quantityType, quantityTypes, bomQuantities, units,
                            &column, &cells, &quantities, &unitParameters, &typeParameter, &typeParameters,
                            &componentParameters) ||
        model.isNull())
        return model;
    xrchandle<W> wrapper(new W(model));
    // The wrapper takes the column together with its values, so both must be there.
    if (!column.isNull() && !cells.isNull())
        wrapper->addItemWithValues(column, cells);
    if (!quantities.isNull())
        wrapper->addComponentParameters(quantities);
    if (!unitParameters.isNull())
        wrapper->addComponentParameters(unitParameters);
    if (!typeParameter.isNull())
        wrapper->addParameter(typeParameter);
    if (!typeParameters.isNull())
        wrapper->addComponentParameters(typeParameters);
    // Needed even when component names were given, as none of them need have led to a parameter.
    if (!componentParameters.isNull())
        wrapper->addComponentParameters(componentParameters);
    return wrapper.get();
}

// Fills the readable slot of the macro below for versions that are read directly. It returns the
// argument's own reference, which stays valid for the length of the call it is used in.
template <class M> const xrchandle<M> &itself(const xrchandle<M> &model) { return model; }

// A null model stays null instead of becoming a J03 object around nothing, so that the readers and
// builders see it as a model with no content.
xrchandle<ND_Model_J03> downConverted(const xrchandle<ND_Model_L01> &model)
{
    return model.isNull() ? nullptr : new ND_Model_J03_i(model);
}

} // namespace

xrchandle<ND_ValueDict_J03> instanceColumnValues(xrchandle<ND_Model_J03> model, xstring column)
{
    return columnValues<ND_ValueDict_J03>(model, column);
}

// An L03 model carries K01 values, hence the different suffixes. Values in columnValues must match
// the return type, just as in the J03 form above.
xrchandle<ND_ValueDict_K01> instanceColumnValues(xrchandle<ND_Model_L03> model, xstring column)
{
    return columnValues<ND_ValueDict_K01>(model, column);
}

// Together with its L03 twin this is what readBom calls by the model's type, so a new model
// version needs an overload here before the template can read it.
xrchandle<xstringdictionary> commonNames(xrchandle<ND_Model_J03> model)
{
    return namesOfModel<ND_ValueDict_J03>(model);
}

xrchandle<xstringdictionary> commonNames(xrchandle<ND_Model_L03> model)
{
    return namesOfModel<ND_ValueDict_K01>(model);
}

/* The public forms of each version, over the templates above. */

#define ND_READ_BOM(Model)                                                                                             \
    bool readBomParameters(xrchandle<Model> model, xrchandle<xstringdictionary> *commonNamesCopy,                      \
                           xstring *quantityTypeCopy, xrchandle<xstringdictionary> *quantityTypeValues,                \
                           xrchandle<xrealdictionary> *bomQuantityValues, xrchandle<xstringdictionary> *unitValues,    \
                           xrchandle<xstringdictionary> *commonNames, xrchandle<xstringdictionary> *bomQuantityNames,  \
                           xrchandle<xstringdictionary> *unitNames, xrchandle<xstringdictionary> *quantityTypeNames,   \
                           xrchandle<xstringdictionary> *componentCommonNameNames, xstring *quantityType)              \
    {                                                                                                                  \
        return readBom(model, commonNamesCopy, quantityTypeCopy, quantityTypeValues, bomQuantityValues, unitValues,    \
                       commonNames, bomQuantityNames, unitNames, quantityTypeNames, componentCommonNameNames,          \
                       quantityType);                                                                                  \
    }

// The generated signature has to agree with the declaration in ndbom.h; a differing parameter type
// would define another overload and leave the declared one without a body. Inside the generated
// function the parameters commonNames and componentCommonNameParameters hide the functions of
// those names, so calls to them belong in the template, not in this body.
#define ND_BUILD_BOM(Model, Build)                                                                                     \
    bool buildBomParameters(                                                                                           \
        xrchandle<Model> model, xrchandle<xstringdictionary> commonNames,                                              \
        xrchandle<xstringdictionary> componentCommonNames, xstring quantityType,                                       \
        xrchandle<xstringdictionary> quantityTypes, xrchandle<xrealdictionary> bomQuantities,                          \
        xrchandle<xstringdictionary> units, xrchandle<ND_Item_J03> *commonNameColumn,                                  \
        xrchandle<Build::values_t> *commonNameCells, xrchandle<Build::table_t> *bomQuantityParameters,                 \
        xrchandle<Build::table_t> *unitParameters, xrchandle<Build::parameter_t> *quantityTypeParameter,               \
        xrchandle<Build::table_t> *quantityTypeParameters, xrchandle<Build::table_t> *componentCommonNameParameters)   \
    {                                                                                                                  \
        return buildBom<Build>(model, commonNames, componentCommonNames, quantityType, quantityTypes, bomQuantities,   \
                               units, commonNameColumn, commonNameCells, bomQuantityParameters, unitParameters,        \
                               quantityTypeParameter, quantityTypeParameters, componentCommonNameParameters);          \
    }

/* Reading goes through the J03 down-conversion for L01 (readable), the
** edits through the version's own wrapper. */
#define ND_REMOVE_ADD_BOM(Model, Wrapper, Build, twice, readable)                                                      \
    xrchandle<Model> removeBomParameters(xrchandle<Model> model, xrchandle<xstringdictionary> *commonNamesCopy,        \
                                         xstring *quantityTypeCopy, xrchandle<xstringdictionary> *quantityTypeValues,  \
                                         xrchandle<xrealdictionary> *bomQuantityValues,                                \
                                         xrchandle<xstringdictionary> *unitValues)                                     \
    {                                                                                                                  \
        return removeBom<Wrapper, twice>(model, readable(model), commonNamesCopy, quantityTypeCopy,                    \
                                         quantityTypeValues, bomQuantityValues, unitValues);                           \
    }                                                                                                                  \
    xrchandle<Model> addBomParameters(xrchandle<Model> model, xrchandle<xstringdictionary> commonNames,                \
                                      xrchandle<xstringdictionary> componentCommonNames, xstring quantityType,         \
                                      xrchandle<xstringdictionary> quantityTypes,                                      \
                                      xrchandle<xrealdictionary> bomQuantities, xrchandle<xstringdictionary> units)    \
    {                                                                                                                  \
        return addBom<Wrapper, Build>(model, readable(model), commonNames, componentCommonNames, quantityType,         \
                                      quantityTypes, bomQuantities, units);                                            \
    }

// L01 has no read or build line of its own: downConverted turns it into a J03 model, so overload
// resolution picks the J03 forms. For the same reason its add uses J03Build, and its wrapper is
// handed J03 objects. The true on the J03 line switches on the extra early pass over the component
// common names; L01 and L03 remove them once, at the end.
ND_READ_BOM(ND_Model_J03)
ND_READ_BOM(ND_Model_L03)
ND_BUILD_BOM(ND_Model_J03, J03Build)
ND_BUILD_BOM(ND_Model_L03, K01Build)
ND_REMOVE_ADD_BOM(ND_Model_J03, ND_Model_J03_m, J03Build, true, itself)
ND_REMOVE_ADD_BOM(ND_Model_L01, ND_Model_L01_m, J03Build, false, downConverted)
ND_REMOVE_ADD_BOM(ND_Model_L03, ND_Model_L03_m, K01Build, false, itself)
