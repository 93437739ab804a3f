/*
** Further members of the K01 value: built from a unit alone, and made from a
** J03 value.
*/
#pragma once

#define ND_Value_K01_EXTRA
/* The J03 part is default-built: no value, the unset tolerance. */
#define ND_Value_K01_i_EXTRA explicit ND_Value_K01_i(xrchandle<ND_UnitDef_K01> unit);

/* A new K01 value sharing the source's simple value and taking its tolerance,
** without a unit; null for a null source. */
xrchandle<ND_Value_K01> makeValueK01FromJ03(xrchandle<ND_Value_J03> source);
