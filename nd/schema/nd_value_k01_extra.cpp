/*
** The K01 value from a unit, and from a J03 value.
*/
#include "nd/gen/nd_value_k01.h"

ND_Value_K01_i::ND_Value_K01_i(xrchandle<ND_UnitDef_K01> unit) : unit(unit) {}

xrchandle<ND_Value_K01> makeValueK01FromJ03(xrchandle<ND_Value_J03> source)
{
    if (source.isNull())
        return xrchandle<ND_Value_K01>();
    xrchandle<ND_Value_K01> made(new ND_Value_K01_i());
    // Through the J03 interface, so a class overriding these setters is heard.
    ND_Value_J03 *j03 = made.get();
    j03->setValue(source->getValue());
    j03->setDoubleEpsilon(source->getDoubleEpsilon());
    return made;
}
