/*
** The serialization context: an object of interest and named values that
** one read or write carries to the objects that ask for them; the marker
** interface by which an object asks (jixS11nContextSensitive); and the map
** of server-side proxies the writer and reader consult for proxy objects.
*/
#pragma once

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"
#include "platform/vyrexport.h"

class VYR_EXPORT jixS11nContext {
public:
    jixS11nContext();
    virtual ~jixS11nContext();

    /* Takes a reference of the new object when its class is counted and
    ** drops the one on the previous object. */
    void setObject(const xobjholder &object);
    xobjholder getObject() const { return m_object; }
    void setValue(const char *key, const xany &value);
    void setDefaultValue(const xany &value) { setValue("", value); }
    /* Null when the key was never set. */
    xany getValue(const char *key) const;
    xany getDefaultValue() const { return getValue(""); }

private:
    xobjholder m_object;
    xrchandle<xanydictionary> m_values;
    jixS11nContext(const jixS11nContext &) = delete;
    jixS11nContext &operator=(const jixS11nContext &) = delete;
};

/* Implemented by objects that want to see the context while they are
** written or read: the first operation before, the second after. */
class VYR_EXPORT jixS11nContextSensitive {
public:
    virtual void beginContext(jixS11nContext *context) = 0;
    virtual void endContext(jixS11nContext *context) = 0;

    /* "jixS11nContextSensitive": no bases, no attributes, not counted and
    ** not published. */
    static xrttistruct *descriptor();
    /* Null and the undefined marker pass; else the object's cast, or null. */
    static jixS11nContextSensitive *tryNarrow(xobject *o);
    /* The same; a failing cast raises jixXTypeMismatch. */
    static jixS11nContextSensitive *narrow(xobject *o);

protected:
    ~jixS11nContextSensitive() = default;
};

/* The proxies known for one server: an object's reference text, and back. */
class VYR_EXPORT jixXMLSoapProxyMap {
public:
    virtual ~jixXMLSoapProxyMap();
    /* The null string when the map does not know the object. */
    virtual xstring getReference(xobject *object, xrttiobject *proxyType) = 0;
    /* Null when the map knows no object under the text. */
    virtual xobject *getObject(const xstring &reference, xrttiobject *proxyType) = 0;
};
