/*
** Parameter editing of the L03 family: the K01 parameter set's copy works on
** its editable parameter array, which hands each parameter out as its
** wrapper; the wrappers leave an absent set alone (adding creates none); the
** model forwards to its parameter set.
**
** A parameter is named by its definition's VyrEName, compared exactly, in
** wide form when that name carries one. A null element, a parameter without
** definition and a null name match no name. As a table key a null name
** raises jixXNull, the dictionaries' rule for null keys.
*/
#include "nd/editable/ndeditlists.h"
#include "nd/gen/editable/editable_l03.h"

bool ND_ParamSet_K01_mi::removeParameter(xstring name) { return ndremovenamed(Parameters, name); }

bool ND_ParamSet_K01_mi::removeParameters(xrchandle<xstringsequence> names)
{
    ndeachof(names, [this](const xstring &name) {
        if (!name.IsNull())
            removeParameter(name);
    });
    return true;
}

/* A null parameter is carried as a null element, as conversions carry one. */
bool ND_ParamSet_K01_mi::addParameter(xrchandle<ND_Parameter_K01> parameter)
{
    ndappendwrapped(Parameters, parameter);
    return true;
}

bool ND_ParamSet_K01_mi::addParameters(xrchandle<ND_ParamArray_K01> parameters)
{
    ndeachof(parameters, [this](const xrchandle<ND_Parameter_K01> &parameter) { addParameter(parameter); });
    return true;
}

bool ND_ParamSet_K01_mi::assignValues(xrchandle<ND_SimpleValueDict_J03> values)
{
    return ndassignnamed(Parameters, values.get(), [](ND_Parameter_K01_m *parameter, xrchandle<ND_SimpleValue_J03> v) {
        parameter->assignSimpleValue(v);
    });
}

bool ND_ParamSet_K01_mi::assignValues(xrchandle<ND_ValueDict_K01> values)
{
    return ndassignnamed(Parameters, values.get(),
                         [](ND_Parameter_K01_m *parameter, xrchandle<ND_Value_K01> v) { parameter->assignValue(v); });
}

bool ND_ParamSet_K01_mi::assignNamedValue(xstring name, xrchandle<ND_SimpleValue_J03> value)
{
    return assignValues(ndtableof<ND_SimpleValueDict_J03>(name, value));
}

bool ND_ParamSet_K01_mi::assignNamedValue(xstring name, xrchandle<ND_Value_K01> value)
{
    return assignValues(ndtableof<ND_ValueDict_K01>(name, value));
}

bool ND_ParamSet_K01_m::removeParameter(xstring name)
{
    return ndonpresent(this, [&](ND_ParamSet_K01_mi *copy) { return copy->removeParameter(name); });
}

bool ND_ParamSet_K01_m::removeParameters(xrchandle<xstringsequence> names)
{
    return ndonpresent(this, [&](ND_ParamSet_K01_mi *copy) { return copy->removeParameters(names); });
}

bool ND_ParamSet_K01_m::addParameter(xrchandle<ND_Parameter_K01> parameter)
{
    return ndonpresent(this, [&](ND_ParamSet_K01_mi *copy) { return copy->addParameter(parameter); });
}

bool ND_ParamSet_K01_m::addParameters(xrchandle<ND_ParamArray_K01> parameters)
{
    return ndonpresent(this, [&](ND_ParamSet_K01_mi *copy) { return copy->addParameters(parameters); });
}

bool ND_ParamSet_K01_m::assignValues(xrchandle<ND_SimpleValueDict_J03> values)
{
    return ndonpresent(this, [&](ND_ParamSet_K01_mi *copy) { return copy->assignValues(values); });
}

bool ND_ParamSet_K01_m::assignValues(xrchandle<ND_ValueDict_K01> values)
{
    return ndonpresent(this, [&](ND_ParamSet_K01_mi *copy) { return copy->assignValues(values); });
}

bool ND_ParamSet_K01_m::assignNamedValue(xstring name, xrchandle<ND_SimpleValue_J03> value)
{
    return ndonpresent(this, [&](ND_ParamSet_K01_mi *copy) { return copy->assignNamedValue(name, value); });
}

bool ND_ParamSet_K01_m::assignNamedValue(xstring name, xrchandle<ND_Value_K01> value)
{
    return ndonpresent(this, [&](ND_ParamSet_K01_mi *copy) { return copy->assignNamedValue(name, value); });
}

/* ---- One parameter */

/* The value wrapper's setter acts on its current object, which before a copy
** is the value object the parameter shares with the wrapped one: the value is
** copied first so the wrapped parameter keeps its value. Over no value it does
** nothing. */
void ND_Parameter_K01_mi::assignSimpleValue(xrchandle<ND_SimpleValue_J03> value)
{
    if (Value.isNull())
        return;
    xrchandle<ND_Value_K01_mi> copy = Value->modifiable();
    if (!copy.isNull())
        copy->setValue(value);
}

void ND_Parameter_K01_mi::assignValue(xrchandle<ND_Value_K01> value) { Value = new ND_Value_K01_m(value); }

void ND_Parameter_K01_m::assignSimpleValue(xrchandle<ND_SimpleValue_J03> value)
{
    xrchandle<ND_Parameter_K01_mi> copy = modifiable();
    if (!copy.isNull())
        copy->assignSimpleValue(value);
}

void ND_Parameter_K01_m::assignValue(xrchandle<ND_Value_K01> value)
{
    xrchandle<ND_Parameter_K01_mi> copy = modifiable();
    if (!copy.isNull())
        copy->assignValue(value);
}

/* The value's copy starts from the unit, then takes the value and tolerance. */
xrchandle<ND_Value_K01_mi> ND_Value_K01_m::makecopy(ND_Value_K01 *source)
{
    xrchandle<ND_Value_K01_mi> copy(new ND_Value_K01_mi(source->getunit()));
    copy->setValue(source->getValue());
    copy->setDoubleEpsilon(source->getDoubleEpsilon());
    return copy;
}
