/*
** The model editor's edits through the editable wrappers of the three model
** versions: a model wrapper copies the model and calls the copy, the copy
** hands the request to the wrapper of the attribute concerned (parameter
** set, dependency list, family table), and that one tests presence where it
** has something to test. Also the parameter-set, dependency and
** dependency-list forms these reach, and the model rename that takes the
** family table's top instance along.
**
** Nothing the wrappers were made from is changed.
*/
#include "nd/editable/ndeditlists.h"
#include "nd/gen/editable/editable_j03.h"
#include "nd/gen/editable/editable_l01.h"
#include "nd/gen/editable/editable_l03.h"

/* ---- Parameter sets: the editor's names for the named-value edits */

bool ND_ParamSet_J03_mi::setParameterValue(xstring name, xrchandle<ND_SimpleValue_J03> value)
{
    // The simple value goes through unchanged, since a J03 set takes an ND_SimpleValue_J03
    // directly. The K01 set further down first has to wrap it in a value object with unit and
    // tolerance.
    return assignNamedValue(name, value);
}

// The dictionary pairs parameter names with simple values, so one call can edit several
// parameters. The result is whatever assignValues reports.
bool ND_ParamSet_J03_mi::setParameterValues(xrchandle<ND_SimpleValueDict_J03> values) { return assignValues(values); }

bool ND_ParamSet_J03_m::setParameterValue(xstring name, xrchandle<ND_SimpleValue_J03> value)
{
    // The wrapper calls its own assignNamedValue rather than the copy's setParameterValue, so any
    // copying is left to that call.
    return assignNamedValue(name, value);
}

bool ND_ParamSet_J03_m::setParameterValues(xrchandle<ND_SimpleValueDict_J03> values) { return assignValues(values); }

namespace {

/* A new K01 value of the parameter's unit and tolerance holding the simple
** value: the value object a K01 parameter copy shares with the parameter it
** was made from must not take the editor's value. */
xrchandle<ND_Value_K01> withSimpleValue(ND_Parameter_K01_m *parameter, const xrchandle<ND_SimpleValue_J03> &simple)
{
    // The parameter's present value supplies the unit and tolerance and is only read here. For a
    // parameter holding 10 with tolerance 0.01, a simple value of 12 yields a new object with 12,
    // the same unit and 0.01, while the old object still holds 10 for whoever shares it.
    xrchandle<ND_Value_K01> old = parameter->getValue();
    // The unit is handed over at construction. A parameter with no value yet has no unit to pass
    // on, so its new value starts from the default constructor.
    xrchandle<ND_Value_K01_i> made(old.isNull() ? new ND_Value_K01_i() : new ND_Value_K01_i(old->getunit()));
    made->setValue(simple);
    // The tolerance is not a constructor argument and must be carried over separately. Without
    // this step an edit of the number alone would also reset the parameter's tolerance to the
    // constructor's. With no old value, that default stays.
    if (!old.isNull())
        made->setDoubleEpsilon(old->getDoubleEpsilon());
    // The returned handle is built from the raw pointer while the local handle still holds the
    // object. This relies on handles made from the same raw pointer sharing one count, so that the
    // object outlives the local handle.
    return made.get();
}

} // namespace

// Simple values carry neither unit nor tolerance, so each one is turned into a full K01 value for
// the parameter it is assigned to. The conversion sits in the callback because it needs that
// parameter's present value, which differs from one name to the next.
bool ND_ParamSet_K01_mi::setParameterValues(xrchandle<ND_SimpleValueDict_J03> values)
{
    return ndassignnamed(Parameters, values.get(),
                         [](ND_Parameter_K01_m *parameter, const xrchandle<ND_SimpleValue_J03> &simple) {
                             // The parameter is given a newly made value object in place of its
                             // old one. Writing the number into the existing object instead would
                             // also change the model this copy was made from.
                             parameter->assignValue(withSimpleValue(parameter, simple));
                         });
}

bool ND_ParamSet_K01_mi::setParameterValue(xstring name, xrchandle<ND_SimpleValue_J03> value)
{
    // The single edit becomes a table with one entry and takes the same path as the bulk edit, so
    // the rule for keeping unit and tolerance stands in one place. A change to setParameterValues
    // therefore changes this form too.
    return setParameterValues(ndtableof<ND_SimpleValueDict_J03>(name, value));
}

// The type of the value handle selects this overload. An ND_Value_K01 is already a complete value,
// so it is assigned as given, with its own unit and tolerance, and nothing is taken over from the
// parameter's old value.
bool ND_ParamSet_K01_mi::setParameterValue(xstring name, xrchandle<ND_Value_K01> value)
{
    return assignNamedValue(name, value);
}

bool ND_ParamSet_K01_m::setParameterValue(xstring name, xrchandle<ND_SimpleValue_J03> value)
{
    // The lambda calls the copy's simple-value overload, chosen by the type of value, so the unit
    // and tolerance handling happens there. It captures the arguments by reference and must
    // therefore be run before this method returns, not stored.
    return ndonpresent(this, [&](ND_ParamSet_K01_mi *copy) { return copy->setParameterValue(name, value); });
}

bool ND_ParamSet_K01_m::setParameterValues(xrchandle<ND_SimpleValueDict_J03> values)
{
    return ndonpresent(this, [&](ND_ParamSet_K01_mi *copy) { return copy->setParameterValues(values); });
}

bool ND_ParamSet_K01_m::setParameterValue(xstring name, xrchandle<ND_Value_K01> value)
{
    // Unlike the two simple-value forms above, the complete value needs no conversion on the copy,
    // so the wrapper's own assignNamedValue takes it directly.
    return assignNamedValue(name, value);
}

/* ---- One dependency: the first addition always copies it */

bool ND_Dependency_L01_m::addParameter(xrchandle<ND_Parameter_J03> parameter)
{
    // An addition has no existing entry whose presence could be tested first, so the copy is
    // requested straight away instead of through ndonpresent. If modifiable gives a null handle,
    // the short circuit below returns false and nothing is added.
    xrchandle<ND_Dependency_L01_mi> copy = modifiable();
    return !copy.isNull() && copy->addParameter(parameter);
}

bool ND_Dependency_L03_m::addParameter(xrchandle<ND_Parameter_K01> parameter)
{
    // Same course as the L01 form, but an L03 dependency takes K01 parameters. The two parameter
    // types are separate, so the methods cannot share one signature.
    xrchandle<ND_Dependency_L03_mi> copy = modifiable();
    return !copy.isNull() && copy->addParameter(parameter);
}

/* ---- Dependency lists: parameters per component key */

#define ND_COMPONENT_PARAMETER_EDITS(list, Parameter)                                                                  \
    bool list##_mi::addComponentParameters(xrchandle<xtcdictionary<xrchandle<Parameter>>> parameters)                  \
    {                                                                                                                  \
        return !Dependencies.isNull() && ndaddcomponentparameters(Dependencies, parameters.get());                     \
    }                                                                                                                  \
    bool list##_m::addComponentParameters(xrchandle<xtcdictionary<xrchandle<Parameter>>> parameters)                   \
    {                                                                                                                  \
        return ndonpresent(this, [&](list##_mi *copy) { return copy->addComponentParameters(parameters); });           \
    }

// Each use defines the method twice, for the copy and for its wrapper, with the class names pasted
// from the list name. The copy's form returns false when it holds no Dependencies. J03 and L01
// lists both take J03 parameters, and only L03 takes K01 ones. No semicolon follows a use because
// the expansion ends with a function body.
ND_COMPONENT_PARAMETER_EDITS(ND_ModelDependencies_J03, ND_Parameter_J03)
ND_COMPONENT_PARAMETER_EDITS(ND_ModelDependencies_L01, ND_Parameter_J03)
ND_COMPONENT_PARAMETER_EDITS(ND_ModelDependencies_L03, ND_Parameter_K01)

bool ND_ModelDependencies_L01_m::removeComponentParameters(xrchandle<xstringdictionary> table)
{
    // The copy's own removeComponentParameters does the removal, and its result is what the lambda
    // hands back to ndonpresent.
    return ndonpresent(this, [&](ND_ModelDependencies_L01_mi *copy) { return copy->removeComponentParameters(table); });
}

bool ND_ModelDependencies_L03_m::removeComponentParameters(xrchandle<xstringdictionary> table)
{
    return ndonpresent(this, [&](ND_ModelDependencies_L03_mi *copy) { return copy->removeComponentParameters(table); });
}

/* ---- Models */

/* The wrapper's form alone, for operations whose copy form exists. */
#define ND_MODEL_WRAPPER_FORWARD(model, operation, params, args)                                                       \
    bool model##_m::operation params                                                                                   \
    {                                                                                                                  \
        xrchandle<model##_mi> copy = modifiable();                                                                     \
        return !copy.isNull() && copy->operation args;                                                                 \
    }

/* A copy's operation handed to another operation of the attribute's wrapper. */
#define ND_MODEL_FORWARD_AS(model, holder, operation, target, params, args)                                            \
    bool model##_mi::operation params { return !holder.isNull() && holder->target args; }                              \
    ND_MODEL_WRAPPER_FORWARD(model, operation, params, args)

// Defines one model version's editor operations. Dict, Value and Parameter name the types that
// differ: J03 and L01 pass the same three, L03 the K01 ones. Parameter and argument lists stand in
// parentheses so that their commas do not split the macro arguments. Comments in the body must
// keep the block form, because the backslashes join the lines first and a line comment would
// swallow the rest. In rename, "bolt_a" gives the top instance BOLT_A and the descriptor bolt_a.
// Without a table or top instance only the descriptor changes, and the returned bool speaks for
// the descriptor step alone.
#define ND_EDITOR_MODEL_OPERATIONS(model, Dict, Value, Parameter)                                                      \
    ND_MODEL_FORWARD(model, Parameters, setParameterValue, (xstring name, xrchandle<ND_SimpleValue_J03> value),        \
                     (name, value))                                                                                    \
    ND_MODEL_FORWARD(model, Parameters, setParameterValues, (xrchandle<ND_SimpleValueDict_J03> values), (values))      \
    ND_MODEL_FORWARD_AS(model, Dependencies, replaceDependencyTarget, retargetDependency,                              \
                        (xstring name, xrchandle<ND_ModelDescriptor_J03> target), (name, target))                      \
    ND_MODEL_FORWARD(model, Dependencies, removeComponentParameters, (xrchandle<xstringdictionary> names), (names))    \
    ND_MODEL_FORWARD(model, Dependencies, addComponentParameters,                                                      \
                     (xrchandle<xtcdictionary<xrchandle<Parameter>>> parameters), (parameters))                        \
    ND_MODEL_FORWARD(model, FamTable, setVerifyStatusAtPath, (xrchandle<xstringsequence> path), (path))                \
    ND_MODEL_FORWARD(model, FamTable, removeItem, (xstring name), (name))                                              \
    ND_MODEL_FORWARD(model, FamTable, renameInstance, (xstring oldName, xstring newName), (oldName, newName))          \
    ND_MODEL_FORWARD(model, FamTable, renameInstances, (xrchandle<xstringdictionary> names), (names))                  \
    ND_MODEL_FORWARD(model, FamTable, addItemWithValues, (xrchandle<ND_Item_J03> item, xrchandle<Dict> values),        \
                     (item, values))                                                                                   \
    ND_MODEL_FORWARD(model, FamTable, setCellValuesAtPath, (xrchandle<xstringsequence> path, xrchandle<Dict> values),  \
                     (path, values))                                                                                   \
    ND_MODEL_FORWARD(model, FamTable, setCellSimpleValuesAtPath,                                                       \
                     (xrchandle<xstringsequence> path, xrchandle<ND_SimpleValueDict_J03> values), (path, values))      \
    ND_MODEL_FORWARD(model, FamTable, setCellValueAtPath,                                                              \
                     (xrchandle<xstringsequence> path, xstring item, xrchandle<Value> value), (path, item, value))     \
    bool model##_mi::rename(xstring name, xstring libraryName) { return renameModel(name, libraryName); }              \
    /* The table's top instance takes the new name in upper case, the                                                  \
    ** descriptor takes it as given. */                                                                                \
    bool model##_m::rename(xstring name, xstring libraryName)                                                          \
    {                                                                                                                  \
        auto table = getFamTable();                                                                                    \
        auto top = table.isNull() ? nullptr : table->getTopParent();                                                   \
        if (!top.isNull())                                                                                             \
            renameInstance(top->getName(), name.ToUpper());                                                            \
        xrchandle<model##_mi> copy = modifiable();                                                                     \
        return !copy.isNull() && copy->rename(name, libraryName);                                                      \
    }

ND_EDITOR_MODEL_OPERATIONS(ND_Model_J03, ND_ValueDict_J03, ND_Value_J03, ND_Parameter_J03)
ND_EDITOR_MODEL_OPERATIONS(ND_Model_L01, ND_ValueDict_J03, ND_Value_J03, ND_Parameter_J03)
ND_EDITOR_MODEL_OPERATIONS(ND_Model_L03, ND_ValueDict_K01, ND_Value_K01, ND_Parameter_K01)

ND_MODEL_WRAPPER_FORWARD(ND_Model_L01, addParameter, (xrchandle<ND_Parameter_J03> parameter), (parameter))
ND_MODEL_WRAPPER_FORWARD(ND_Model_L01, addParameters, (xrchandle<ND_ParamArray> parameters), (parameters))
ND_MODEL_WRAPPER_FORWARD(ND_Model_L01, addDependency, (xrchandle<ND_Dependency_L01> dependency), (dependency))
ND_MODEL_WRAPPER_FORWARD(ND_Model_L01, addDependencies, (xrchandle<ND_DependencySet_L01> dependencies), (dependencies))
ND_MODEL_WRAPPER_FORWARD(ND_Model_L03, addParameter, (xrchandle<ND_Parameter_K01> parameter), (parameter))
ND_MODEL_WRAPPER_FORWARD(ND_Model_L03, addParameters, (xrchandle<ND_ParamArray_K01> parameters), (parameters))
ND_MODEL_WRAPPER_FORWARD(ND_Model_L03, addDependency, (xrchandle<ND_Dependency_L03> dependency), (dependency))
ND_MODEL_WRAPPER_FORWARD(ND_Model_L03, addDependencies, (xrchandle<ND_DependencySet_L03> dependencies), (dependencies))
ND_MODEL_FORWARD(ND_Model_L03, Parameters, setParameterValue, (xstring name, xrchandle<ND_Value_K01> value),
                 (name, value))
