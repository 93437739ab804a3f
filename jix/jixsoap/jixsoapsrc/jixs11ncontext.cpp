/*
 * Keeps a context's named values in an xanydictionary and answers lookups from it. The default
 * value shares that dictionary under the empty key, which a null key also reaches. Both narrowing
 * functions test against one descriptor, built on first use and then reused.
 */
#include "jix/jixsoap/jixsoapsrc/jixs11ncontext.h"

jixS11nContext::jixS11nContext() : m_values(xanydictionary_new()) {}

jixS11nContext::~jixS11nContext() = default;

void jixS11nContext::setObject(const xobjholder &object) { m_object = object; }

void jixS11nContext::setValue(const char *key, const xany &value) { m_values->set(key ? key : "", value); }

xany jixS11nContext::getValue(const char *key) const
{
    xany value;
    // A fresh xany is Undefined, so a miss has to be turned into Null explicitly.
    if (!m_values->lookup(key ? key : "", &value))
        value = xany((xobject *)nullptr);
    return value;
}

xrttistruct *jixS11nContextSensitive::descriptor()
{
    static xrttistruct *type = [] {
        xrttistruct *t = new xrttistruct();
        t->init("jixS11nContextSensitive", false, 0, nullptr, 0, nullptr);
        return t;
    }();
    return type;
}

jixS11nContextSensitive *jixS11nContextSensitive::tryNarrow(xobject *o)
{
    return xnarrowto<jixS11nContextSensitive>(o, descriptor(), "jixS11nContextSensitive", false);
}

jixS11nContextSensitive *jixS11nContextSensitive::narrow(xobject *o)
{
    return xnarrowto<jixS11nContextSensitive>(o, descriptor(), "jixS11nContextSensitive", true);
}

jixXMLSoapProxyMap::~jixXMLSoapProxyMap() = default;
