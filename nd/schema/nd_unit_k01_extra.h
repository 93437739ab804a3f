/*
** Further members of the unit classes: their member-wise constructors take
** the names first, so a call in attribute order does not compile.
*/
#pragma once

#define ND_QuantType_K01_EXTRA
#define ND_QuantType_K01_i_EXTRA                                                                                       \
    ND_QuantType_K01_i(xstring Name, int32_t Length, int32_t Time, int32_t Mass, int32_t Temperature, int32_t Current, \
                       int32_t Luminosity, int32_t Angle, int32_t Divider);

#define ND_UnitDef_K01_EXTRA
#define ND_UnitDef_K01_i_EXTRA                                                                                         \
    ND_UnitDef_K01_i(xstring Name, xstring Expression, xrchandle<ND_QuantType_K01> Type, int32_t System, double Scale, \
                     double Offset);
