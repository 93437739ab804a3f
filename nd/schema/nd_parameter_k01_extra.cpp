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

namespace {

/* A new array of the source set's parameters, each made by convert; a null
** set or array gives null, and a null element stays a null element, so
** lengths and positions are the source's. */
template <class Set, class Convert> xrchandle<ND_ParamArray_K01> convertedParameters(Set *source, Convert convert)
{
    auto from = source ? source->getParameters() : nullptr;
    if (from.isNull())
        return nullptr;
    int32_t n = from->length();
    xrchandle<ND_ParamArray_K01> out(new ND_ParamArray_K01(n));
    for (int32_t i = 0; i < n; i++) {
        auto p = from->get(i);
        out->append(p.isNull() ? xrchandle<ND_Parameter_K01>() : convert(p));
    }
    return out;
}

} // namespace

ND_ParamSet_K01_i::ND_ParamSet_K01_i(xrchandle<ND_ParamSet_J03> source)
    : Parameters(convertedParameters(source.get(), [](const xrchandle<ND_Parameter_J03> &p) {
          return xrchandle<ND_Parameter_K01>(new ND_Parameter_K01_i(p));
      }))
{
}

/* The source's own parameters, shared, in a new array: edits of one set
** leave the other alone. */
ND_ParamSet_K01_i::ND_ParamSet_K01_i(xrchandle<ND_ParamSet_K01> source)
    : Parameters(convertedParameters(source.get(), [](const xrchandle<ND_Parameter_K01> &p) { return p; }))
{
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
