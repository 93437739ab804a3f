/*
** The K01 parameter classes' builders, and the conversion of J03 parameters:
** the simple values, access tables and owners are shared with the source,
** the values, definitions, parameters and arrays are new. The source is only
** read.
*/
#include "nd/gen/nd_parameter_k01.h"

ND_Parameter_K01_i::ND_Parameter_K01_i(xrchandle<ND_ParameterDef_K01> definition, xrchandle<ND_Value_K01> value)
    : Value(value), Definition(definition)
{
}

/* A J03 restriction is not carried over; the K01 additions start unset but
** for the changed flag, which starts false. */
ND_Parameter_K01_i::ND_Parameter_K01_i(xrchandle<ND_Parameter_J03> source)
{
    // A parameter or a definition missing from merged XML converts to null.
    if (source.isNull())
        return;
    xrchandle<ND_ParameterDef_J03> from = source->getDefinition();
    if (!from.isNull()) {
        xrchandle<ND_Value_K01> converted = makeValueK01FromJ03(from->getDefault());
        Definition = new ND_ParameterDef_K01_i(from->getVyrEName(), from->getValueType(), from->getDBName(), converted,
                                               xrchandle<ND_ValueRestriction_K01>(), from->getAccessTbl(),
                                               from->getDefinitOwner(), from->getIsSystemParameter(), 0,
                                               xrchandle<ND_QuantType_K01>(), xstring());
    }
    Value = makeValueK01FromJ03(source->getValue());
}

ND_ParamSet_K01_i::ND_ParamSet_K01_i() : Parameters(new ND_ParamArray_K01()) {}

/* A null set or array stays null; a null element stays a null element, so
** lengths and positions are the source's. */
ND_ParamSet_K01_i::ND_ParamSet_K01_i(xrchandle<ND_ParamSet_J03> source)
{
    if (source.isNull())
        return;
    xrchandle<ND_ParamArray> from = source->getParameters();
    if (from.isNull())
        return;
    Parameters = new ND_ParamArray_K01();
    int32_t n = from->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Parameter_J03> p = from->get(i);
        xrchandle<ND_Parameter_K01> converted;
        if (!p.isNull())
            converted = new ND_Parameter_K01_i(p);
        Parameters->append(converted);
    }
}

/* A new array holding the source's parameters, shared, in order, so that
** edits of one set leave the other alone; a null set or array stays null. */
ND_ParamSet_K01_i::ND_ParamSet_K01_i(xrchandle<ND_ParamSet_K01> source)
{
    if (source.isNull())
        return;
    xrchandle<ND_ParamArray_K01> from = source->getParameters();
    if (from.isNull())
        return;
    int32_t n = from->length();
    Parameters = new ND_ParamArray_K01(n);
    for (int32_t i = 0; i < n; i++)
        Parameters->append(from->get(i));
}

void ND_ParamSet_K01_i::append(xrchandle<ND_Parameter_K01> parameter) { ndappendto(Parameters, parameter); }

ND_ParameterDef_K01_i::ND_ParameterDef_K01_i(xstring VyrEName, int32_t ValueType, xstring DBName,
                                             xrchandle<ND_Value_K01> Default,
                                             xrchandle<ND_ValueRestriction_K01> Restriction,
                                             xrchandle<ND_ParameAccessTbl> AccessTbl,
                                             xrchandle<ND_Application_J03> DefinitOwner,
                                             unsigned char IsSystemParameter, unsigned char IsChanged,
                                             xrchandle<ND_QuantType_K01> QuantType, xstring Description)
    : VyrEName(VyrEName), DBName(DBName), ValueType(ValueType), Default(Default), Restriction(Restriction),
      AccessTbl(AccessTbl), DefinitOwner(DefinitOwner), IsSystemParameter(IsSystemParameter), IsChanged(IsChanged),
      QuantType(QuantType), Description(Description)
{
}
