/*
** The J03 parameter classes' builders.
*/
#include "nd/gen/nd_parameter_j03.h"

#include <utility>

// Both handles arrive by value and are moved into the members, so the parameters must not be read
// afterwards.
ND_Parameter_J03_i::ND_Parameter_J03_i(xrchandle<ND_ParameterDef_J03> definition, xrchandle<ND_Value_J03> value)
    : Value(std::move(value)), Definition(std::move(definition))
{
}

ND_ParamSet_J03_i::ND_ParamSet_J03_i() : Parameters(new ND_ParamArray()) {}

void ND_ParamSet_J03_i::append(xrchandle<ND_Parameter_J03> parameter) { ndappendto(Parameters, parameter); }

ND_ParameterDef_J03_i::ND_ParameterDef_J03_i(const char16_t *name, const char16_t *dbName, int32_t owner,
                                             xrchandle<ND_ParameAccessTbl> accessTbl, int32_t valueType,
                                             ND_Value_J03_i *defaultValue, ND_ValueRestriction_J03 *restriction,
                                             unsigned char isSystemParameter)
    : VyrEName(name), DBName(dbName), ValueType(valueType), Default(defaultValue), Restriction(restriction),
      AccessTbl(accessTbl), IsSystemParameter(isSystemParameter)
{
    // Each definition gets an application object of its own: two definitions built with owner 3
    // hold two objects, both named 3. The local handle owns the new object while its name is set,
    // so it is released if that step throws.
    xrchandle<ND_Application_J03> application(new ND_Application_J03_i());
    application->setName(owner);
    DefinitOwner = application;
}
