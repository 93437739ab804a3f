/*
** Further members of the K01 parameter classes: the parameter takes its
** definition first, the definition its value type before the database name,
** a default set starts with an empty array and grows by append, a set is
** made over another set's parameters, and a parameter and a set are
** converted from their J03 forms.
*/
#pragma once

#define ND_Parameter_K01_EXTRA
#define ND_Parameter_K01_i_EXTRA                                                                                       \
    ND_Parameter_K01_i(xrchandle<ND_ParameterDef_K01> definition, xrchandle<ND_Value_K01> value);                      \
    explicit ND_Parameter_K01_i(xrchandle<ND_Parameter_J03> source);

#define ND_ParamSet_K01_EXTRA
#define ND_ParamSet_K01_i_EXTRA                                                                                        \
    ND_ParamSet_K01_i();                                                                                               \
    explicit ND_ParamSet_K01_i(xrchandle<ND_ParamSet_J03> source);                                                     \
    explicit ND_ParamSet_K01_i(xrchandle<ND_ParamSet_K01> source);                                                     \
    void append(xrchandle<ND_Parameter_K01> parameter);

#define ND_ParameterDef_K01_EXTRA
#define ND_ParameterDef_K01_i_EXTRA                                                                                    \
    ND_ParameterDef_K01_i(xstring VyrEName, int32_t ValueType, xstring DBName, xrchandle<ND_Value_K01> Default,        \
                          xrchandle<ND_ValueRestriction_K01> Restriction, xrchandle<ND_ParameAccessTbl> AccessTbl,     \
                          xrchandle<ND_Application_J03> DefinitOwner, unsigned char IsSystemParameter,                 \
                          unsigned char IsChanged, xrchandle<ND_QuantType_K01> QuantType, xstring Description);
