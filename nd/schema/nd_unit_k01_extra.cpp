/*
** The unit classes' constructors with the names first.
*/
#include "nd/gen/nd_unit_k01.h"

// Stores each constructor argument unchanged in the member of the same name: in an initializer
// such as Length(Length) the outer name is the member and the inner one the parameter, and no
// value is checked on the way.
ND_QuantType_K01_i::ND_QuantType_K01_i(xstring Name, int32_t Length, int32_t Time, int32_t Mass, int32_t Temperature,
                                       int32_t Current, int32_t Luminosity, int32_t Angle, int32_t Divider)
    : Length(Length), Time(Time), Mass(Mass), Temperature(Temperature), Current(Current), Luminosity(Luminosity),
      Angle(Angle), Divider(Divider), Name(Name)
{
}

ND_UnitDef_K01_i::ND_UnitDef_K01_i(xstring Name, xstring Expression, xrchandle<ND_QuantType_K01> Type, int32_t System,
                                   double Scale, double Offset)
    : Type(Type), System(System), Scale(Scale), Offset(Offset), Name(Name), Expression(Expression)
{
}
