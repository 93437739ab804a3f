/*
** Further members of the J03 parameter classes: the parameter takes its
** definition first, a default set starts with an empty array and grows by
** append, and a definition is built from the model's own values.
*/
#pragma once

#define ND_Parameter_J03_EXTRA
#define ND_Parameter_J03_i_EXTRA                                                                                       \
    ND_Parameter_J03_i(xrchandle<ND_ParameterDef_J03> definition, xrchandle<ND_Value_J03> value);

#define ND_ParamSet_J03_EXTRA
#define ND_ParamSet_J03_i_EXTRA                                                                                        \
    ND_ParamSet_J03_i();                                                                                               \
    void append(xrchandle<ND_Parameter_J03> parameter);

/* Names are UTF-16 (a null database name gives the null string); the owner
** application is made from its integer name; default and restriction are
** held when given. */
#define ND_ParameterDef_J03_EXTRA
#define ND_ParameterDef_J03_i_EXTRA                                                                                    \
    ND_ParameterDef_J03_i(const char16_t *name, const char16_t *dbName, int32_t owner,                                 \
                          xrchandle<ND_ParameAccessTbl> accessTbl, int32_t valueType, ND_Value_J03_i *defaultValue,    \
                          ND_ValueRestriction_J03 *restriction, unsigned char isSystemParameter);
