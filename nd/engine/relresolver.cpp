/*
** The relation resolver over a model's parameters.
*/
#include "nd/engine/relresolver.h"

#include <cstring>

#include "nd/engine/ndneutral.h"

namespace {

/* Byte-for-byte equality of the narrow forms; the null string equals no
** name. */
bool sameName(const xstring &a, const xstring &b)
{
    if (a.IsNull() || b.IsNull())
        return false;
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

/* The entry of name in dict when it holds a value. */
xrchandle<ND_Value_L03> entryOf(ND_ValueDict_L03 *dict, const xstring &name)
{
    xrchandle<ND_Value_L03> value;
    if (dict)
        dict->lookup(static_cast<const char *>(name), &value);
    return value;
}

} // namespace

RelationResolver::RelationResolver(xrchandle<ND_ParamDefArr_L03> definitions, xrchandle<ND_ValueDict_L03> values,
                                   xrchandle<ND_ValueDict_L03> moreValues, xrchandle<ND_ParamArray> parameters)
    : definitions_(definitions), values_(values), moreValues_(moreValues), parameters_(parameters)
{
}

RelationResolver::~RelationResolver() = default;

xrchandle<ND_ParameterDef_L03> RelationResolver::findDefinition(const xstring &name)
{
    if (name.IsNull() || !definitions_)
        return xrchandle<ND_ParameterDef_L03>();
    int32_t n = definitions_->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_ParameterDef_L03> d = definitions_->get(i);
        if (d && sameName(d->getVyrEName(), name))
            return d;
    }
    return xrchandle<ND_ParameterDef_L03>();
}

xrchandle<ND_Value_L03> RelationResolver::valueOf(const xstring &name)
{
    // The dictionaries raise on a null key.
    if (name.IsNull())
        return xrchandle<ND_Value_L03>();
    if (xrchandle<ND_Value_L03> v = entryOf(values_, name))
        return v;
    if (xrchandle<ND_Value_L03> v = entryOf(moreValues_, name))
        return v;
    if (!parameters_)
        return xrchandle<ND_Value_L03>();
    int32_t n = parameters_->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Parameter_J03> p = parameters_->get(i);
        if (!p)
            continue;
        xrchandle<ND_ParameterDef_J03> d = p->getDefinition();
        xrchandle<ND_Value_J03> v = p->getValue();
        if (d && v && sameName(d->getVyrEName(), name))
            return makeValueL03FromJ03(v);
    }
    return xrchandle<ND_Value_L03>();
}

xrchandle<ND_Value_L03> makeValueL03FromJ03(xrchandle<ND_Value_J03> source)
{
    xrchandle<ND_Value_L03> made;
    nd_value_j03_to_l03(made, source);
    // A case without an L03 form is a value with no case set here.
    if (made && !made->getValue() && source->getValue())
        made->setValue(new ND_SimpleValue_L03_i());
    return made;
}
