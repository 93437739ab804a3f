/*
** Builders of the small ND objects the order and PND-update tests use:
** parameters with a name and a value, dependencies by type and target,
** family-table instances by name.
*/
#pragma once

#include <string>

#include "nd/engine/ndorder.h"
#include "nd/gen/nd_value_k01.h"
#include "nd/gen/ndmodel_l01.h"

namespace ndordertest {

// Turns C strings, numbers and null pointers into ready ND objects, so that a test can state a
// whole parameter, set or dependency in one expression. The pieces nest: a simple value goes into
// a K01 or J03 value, that into a parameter beside a fresh definition, parameters through
// sequence() into a set, and a set into a dependency. Each builder allocates a new object and
// hands it back in an xrchandle, and no state is kept between calls. The last two helpers go the
// other way and flatten names into std::string for comparison.
inline xrchandle<ND_SimpleValue_J03> realValue(double v)
{
    xrchandle<ND_SimpleValue_J03> s(new ND_SimpleValue_J03_i());
    s->setReal(v);
    return s;
}

inline xrchandle<ND_SimpleValue_J03> stringValue(const char *v)
{
    xrchandle<ND_SimpleValue_J03> s(new ND_SimpleValue_J03_i());
    s->setString(v);
    return s;
}

/* A K01 value of a simple value, the tolerance unset unless given. */
inline xrchandle<ND_Value_K01> valueK01(xrchandle<ND_SimpleValue_J03> simple, double epsilon = XREAL_NULL)
{
    xrchandle<ND_Value_K01> v(new ND_Value_K01_i());
    v->setValue(simple);
    v->setDoubleEpsilon(epsilon);
    return v;
}

inline xrchandle<ND_Value_J03> valueJ03(xrchandle<ND_SimpleValue_J03> simple, double epsilon = XREAL_NULL)
{
    xrchandle<ND_Value_J03> v(new ND_Value_J03_i());
    v->setValue(simple);
    v->setDoubleEpsilon(epsilon);
    return v;
}

// A null name or dbName becomes a default-constructed xstring, so a test can tell a missing name
// from an empty one.
inline xrchandle<ND_ParameterDef_K01> definitionK01(const char *name, const char *dbName = nullptr,
                                                    int32_t valueType = 3, unsigned char system = 0)
{
    return new ND_ParameterDef_K01_i(name ? xstring(name) : xstring(), valueType, dbName ? xstring(dbName) : xstring(),
                                     nullptr, nullptr, nullptr, nullptr, system, 0, nullptr, xstring("description"));
}

// Without a value the parameter holds a null value handle, not an empty value object. The system
// flag is not passed on, so the definition gets 0.
inline xrchandle<ND_Parameter_K01> paramK01(const char *name, xrchandle<ND_Value_K01> value = nullptr,
                                            const char *dbName = nullptr, int32_t valueType = 3)
{
    return new ND_Parameter_K01_i(definitionK01(name, dbName, valueType), value);
}

inline xrchandle<ND_Parameter_J03> paramJ03(const char *name, xrchandle<ND_Value_J03> value = nullptr,
                                            const char *dbName = nullptr, int32_t valueType = 3)
{
    // Unlike the K01 definition, which takes its attributes in the constructor, this one is filled
    // by setters; attributes not set here stay as the constructor left them.
    ND_ParameterDef_J03_i *def = new ND_ParameterDef_J03_i(ndfactory, 0);
    def->setVyrEName(name ? xstring(name) : xstring());
    def->setDBName(dbName ? xstring(dbName) : xstring());
    def->setValueType(valueType);
    def->setIsSystemParameter(0);
    return new ND_Parameter_J03_i(def, value);
}

inline xrchandle<ND_ModelDescriptor_J03> descriptor(const char *name, const char *type = "prt",
                                                    const char *library = "")
{
    return new ND_ModelDescriptor_J03_i(xstring(name), xstring(library), xstring(type), xstring(""), 0);
}

inline xrchandle<ND_Component_J03> component(int32_t id)
{
    return new ND_Component_J03_i(id, 1, 0, nullptr, xstring("c"), nullptr, 0, 0);
}

/* An L03 dependency on name.type; a component when id is not negative. */
inline xrchandle<ND_Dependency_L03> depL03(int32_t depType, const char *name, int32_t componentId = -1,
                                           xrchandle<ND_ParamSet_K01> params = nullptr, const char *type = "prt")
{
    // The id 0 is a real component: depL03(2, "A", 0) gets one, while depL03(2, "A") falls back to
    // -1 and leaves the handle null.
    return new ND_Dependency_L03_i(descriptor(name, type), xstring(""), xstring(""), depType, xstring("r"), 0, 1,
                                   componentId >= 0 ? component(componentId) : nullptr, nullptr, params, nullptr);
}

// Same shape as depL03, but the L01 dependency takes a J03 parameter set where the L03 one takes a
// K01 set.
inline xrchandle<ND_Dependency_L01> depL01(int32_t depType, const char *name, int32_t componentId = -1,
                                           xrchandle<ND_ParamSet_J03> params = nullptr, const char *type = "prt")
{
    return new ND_Dependency_L01_i(descriptor(name, type), xstring(""), xstring(""), depType, xstring("r"), 0, 1,
                                   componentId >= 0 ? component(componentId) : nullptr, nullptr, params, nullptr);
}

inline xrchandle<ND_Instance_L03> instanceL03(const char *name, const char *asStored)
{
    ND_Instance_L03_i *i = new ND_Instance_L03_i(ndfactory, 0);
    i->setName(name ? xstring(name) : xstring());
    i->setAsStoredName(asStored ? xstring(asStored) : xstring());
    return i;
}

inline xrchandle<ND_Instance_J03> instanceJ03(const char *name, const char *asStored)
{
    ND_Instance_J03_i *i = new ND_Instance_J03_i(ndfactory, 0);
    i->setName(name ? xstring(name) : xstring());
    i->setAsStoredName(asStored ? xstring(asStored) : xstring());
    return i;
}

// Elements are appended in list order, duplicates and null handles included. An empty list gives
// an empty sequence, not a null handle.
template <class Seq> xrchandle<Seq> sequence(std::initializer_list<typename Seq::ndvalue> elements)
{
    xrchandle<Seq> s(new Seq());
    for (const typename Seq::ndvalue &e : elements)
        s->append(e);
    return s;
}

inline xrchandle<ND_ParamSet_K01> paramSetK01(std::initializer_list<xrchandle<ND_Parameter_K01>> elements)
{
    ND_ParamSet_K01_i *set = new ND_ParamSet_K01_i();
    set->setParameters(sequence<ND_ParamArray_K01>(elements));
    return set;
}

inline xrchandle<ND_ParamSet_J03> paramSetJ03(std::initializer_list<xrchandle<ND_Parameter_J03>> elements)
{
    ND_ParamSet_J03_i *set = new ND_ParamSet_J03_i();
    set->setParameters(sequence<ND_ParamArray>(elements));
    return set;
}

inline std::string narrow(const xstring &s)
{
    // A std::string must not be built from a null pointer, so a null string is replaced by a
    // visible marker.
    return s.IsNull() ? std::string("(null)") : std::string((const char *)s);
}

/* The names of a parameter sequence, comma-separated. */
template <class Seq> std::string paramNames(Seq *seq)
{
    std::string out;
    // The null test comes before length(), so a null sequence gives the same empty result as one
    // without elements.
    for (int32_t i = 0; seq && i < seq->length(); i++) {
        if (i)
            out += ",";
        auto p = seq->get(i);
        // A gap keeps its place in the list: A, a null handle and B give "A,(null),B". The handle
        // is tested before its definition is asked for.
        out += p.isNull() || p->getDefinition().isNull() ? std::string("(null)")
                                                         : narrow(p->getDefinition()->getVyrEName());
    }
    return out;
}

} // namespace ndordertest
