/*
** Builders of J03 values and parameters shared by the ND tests: simple
** values of one case, a value with its tolerance, and an integer parameter
** with a definition owned by a numbered application.
*/
#pragma once

#include <string>

#include "nd/gen/nd_application_j03.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_value_j03.h"

namespace ndvaluetest {

inline ND_SimpleValue_J03_i *intJ03(int32_t i)
{
    ND_SimpleValue_J03_i *s = ND_SimpleValue_J03_i::factory(0);
    s->setInteger(i);
    return s;
}

inline ND_SimpleValue_J03_i *realJ03(double r)
{
    ND_SimpleValue_J03_i *s = ND_SimpleValue_J03_i::factory(0);
    s->setReal(r);
    return s;
}

inline ND_SimpleValue_J03_i *stringJ03(const char *t)
{
    ND_SimpleValue_J03_i *s = ND_SimpleValue_J03_i::factory(0);
    s->setString(t);
    return s;
}

inline ND_Value_J03_i *valueJ03(ND_SimpleValue_J03_i *simple, double epsilon)
{
    ND_Value_J03_i *v = ND_Value_J03_i::factory(0);
    v->setValue(simple);
    v->setDoubleEpsilon(epsilon);
    return v;
}

/* A J03 parameter with a definition (no default, restriction or access
** table; database name name + "_db") and an integer value. */
inline xrchandle<ND_Parameter_J03> parameterJ03(const char *name, int32_t value, double epsilon, int32_t owner)
{
    xrchandle<ND_ParameterDef_J03_i> d(ND_ParameterDef_J03_i::factory(0));
    d->setVyrEName(name);
    d->setDBName((std::string(name) + "_db").c_str());
    d->setValueType(2);
    xrchandle<ND_Application_J03_i> app(new ND_Application_J03_i());
    app->setName(owner);
    d->setDefinitOwner(app.get());
    d->setIsSystemParameter(0);
    xrchandle<ND_Parameter_J03_i> p(ND_Parameter_J03_i::factory(0));
    p->setDefinition(d.get());
    p->setValue(valueJ03(intJ03(value), epsilon));
    return p.get();
}

} // namespace ndvaluetest
