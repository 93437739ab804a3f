/*
** Helpers of the relation tests: values of every case, relation nodes over
** them, a model's parameters for a resolver, and a value as one line of
** text (the form the Python reference prints too).
*/
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "nd/engine/relresolver.h"
#include "nd/gen/ndall.h"
#include "nd/schema/ndrelbuilders.h"

namespace ndreltest {

typedef xrchandle<ND_StructRelation_L03> Rel;
typedef xrchandle<ND_Value_L03> Val;

/* A new value whose simple value fill sets (or leaves unset). */
template <class F> Val value(F fill)
{
    xrchandle<ND_SimpleValue_L03> s(new ND_SimpleValue_L03_i());
    fill(s.get());
    Val v(new ND_Value_L03_i());
    v->setValue(s);
    return v;
}
inline Val vBool(unsigned char b)
{
    return value([&](ND_SimpleValue_L03 *s) { s->setBool(b); });
}
inline Val vInt(int32_t i)
{
    return value([&](ND_SimpleValue_L03 *s) { s->setInteger(i); });
}
inline Val vReal(double d)
{
    return value([&](ND_SimpleValue_L03 *s) { s->setReal(d); });
}
inline Val vStr(const char *t)
{
    return value([&](ND_SimpleValue_L03 *s) { s->setString(t); });
}
inline Val vTime(const char *t)
{
    return value([&](ND_SimpleValue_L03 *s) { s->setTimeString(t); });
}
inline Val vIcon(const char *name, const char *description = "d")
{
    return value([&](ND_SimpleValue_L03 *s) {
        s->setIcon(name ? xrchandle<ND_Icon_L03>(new ND_Icon_L03_i(name, description)) : xrchandle<ND_Icon_L03>());
    });
}
inline Val vLink(const char *url)
{
    return value([&](ND_SimpleValue_L03 *s) {
        s->setLink(url ? xrchandle<ND_Link_L03>(new ND_Link_L03_i(xrchandle<ND_ParamLabel_L03>(), url))
                       : xrchandle<ND_Link_L03>());
    });
}
inline Val vUser(const char *email, const char *fullName = "F")
{
    return value([&](ND_SimpleValue_L03 *s) {
        s->setUser(email ? xrchandle<ND_User_L03>(new ND_User_L03_i(fullName, email)) : xrchandle<ND_User_L03>());
    });
}
inline Val vUnset()
{
    return value([](ND_SimpleValue_L03 *) {});
}

/* A literal node over any value. */
inline Rel lit(Val v)
{
    Rel r(new ND_StructRelation_L03_i());
    r->setLiteral(v);
    return r;
}
inline Rel ref(const char *name) { return makeReference(name); }
inline Rel bin(int32_t code, Rel a, Rel b) { return makeBinaryOperation(code, a, b); }
inline Rel un(int32_t code, Rel a) { return makeUnaryOperation(code, a); }

inline std::string hexOf(const char *p)
{
    std::string out;
    char b[4];
    for (; *p; p++) {
        std::snprintf(b, sizeof b, "%02x", (unsigned char)*p);
        out += b;
    }
    return out;
}

/* A string as "null" or its UTF-8 bytes in hex between quotes. */
inline std::string textOf(const xstring &s)
{
    if (s.IsNull())
        return "null";
    std::string out = "'"; /* appended, not literal + temporary: g++ 12 misreads that as an overlapping copy */
    out += hexOf(s);
    out += "'";
    return out;
}

inline std::string realOf(double d)
{
    if (std::isnan(d))
        return "nan";
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    char b[32];
    std::snprintf(b, sizeof b, "%016" PRIx64, bits);
    return b;
}

/* A value as one line: "null", "novalue", "unset", or the case's name and
** its content (for a handle case the compared attribute, or "null"). */
inline std::string describe(const Val &v)
{
    if (!v)
        return "null";
    xrchandle<ND_SimpleValue_L03> s = v->getValue();
    if (!s)
        return "novalue";
    switch (s->getDiscr()) {
    case 1: return "Bool " + std::to_string((int)s->getBool());
    case 2: return "Integer " + std::to_string(s->getInteger());
    case 3: return "Real " + realOf(s->getReal());
    case 4: return "String " + textOf(s->getString());
    case 5: return "TimeString " + textOf(s->getTimeString());
    case 6: return "Icon " + (s->getIcon() ? textOf(s->getIcon()->getName()) : std::string("null"));
    case 7: return "Link " + (s->getLink() ? textOf(s->getLink()->getURL()) : std::string("null"));
    case 8: return "User " + (s->getUser() ? textOf(s->getUser()->getEmail()) : std::string("null"));
    case (int32_t)0x80000000: return "unset";
    default: return "discr " + std::to_string(s->getDiscr());
    }
}

/* Shorthands of the expected lines. */
inline std::string str(const char *t) { return std::string("String '") + hexOf(t) + "'"; }
inline std::string boolean(int b) { return "Bool " + std::to_string(b); }

/* A definition of name, restricted to the enumeration when one is given. */
inline xrchandle<ND_ParameterDef_L03>
definition(const char *name, xrchandle<ND_EnumRestriction_L03> enumeration = nullptr, bool restricted = false)
{
    xrchandle<ND_ValueRestriction_L03> restriction;
    if (enumeration || restricted) {
        restriction = new ND_ValueRestriction_L03_i();
        restriction->setEnum(enumeration);
    }
    return xrchandle<ND_ParameterDef_L03>(new ND_ParameterDef_L03_i(name, name, nullptr, 4, nullptr, restriction,
                                                                    nullptr, nullptr, 0, 0, nullptr, xstring()));
}

inline xrchandle<ND_EnumRestriction_L03> enumeration(std::initializer_list<Val> values)
{
    xrchandle<ND_EnumRestriction_L03> list(ND_EnumRestriction_L03::create());
    for (const Val &v : values)
        list->append(v);
    return list;
}

/* A J03 definition named name. */
inline xrchandle<ND_ParameterDef_J03> definitionJ03(const char *name)
{
    ND_ParameterDef_J03_i *made = ND_ParameterDef_J03_i::factory(0);
    xrchandle<ND_ParameterDef_J03> def(made);
    made->setVyrEName(name);
    return def;
}

/* A J03 parameter named name whose value holds simple. */
inline xrchandle<ND_Parameter_J03> parameterJ03(const char *name, xrchandle<ND_SimpleValue_J03> simple,
                                                double epsilon = 1e126)
{
    xrchandle<ND_Value_J03> v(new ND_Value_J03_i());
    v->setValue(simple);
    v->setDoubleEpsilon(epsilon);
    return xrchandle<ND_Parameter_J03>(new ND_Parameter_J03_i(definitionJ03(name), v));
}

} // namespace ndreltest
