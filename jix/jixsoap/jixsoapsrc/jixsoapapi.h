/*
** The sink a type's write function writes its members into, one call per
** member, in the order the XML shows them.
*/
#pragma once

#include <cstdint>

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

class VYR_EXPORT jixXMLSerializerAPI {
public:
    virtual void writeAny(const char *name, const xany &value) = 0;
    /* 0, 1, or the null form 0x80. */
    virtual void writeBool(const char *name, unsigned char value) = 0;
    virtual void writeInt(const char *name, int32_t value) = 0;
    virtual void writeReal(const char *name, double value) = 0;
    virtual void writeString(const char *name, const xstring &value) = 0;
    virtual void writeObject(const char *name, xobject *value) = 0;
    virtual void writeUnion(const char *name, xobject *value) = 0;
    virtual void writeArray(const char *name, xobject *value) = 0;
    virtual void writeSequence(const char *name, xobject *value, int32_t length) = 0;
    virtual void writeDictionary(const char *name, xobject *value, int32_t count) = 0;
    /* A child element "item", then the innermost open one ended. */
    virtual void beginItem() = 0;
    virtual void endItem() = 0;

protected:
    ~jixXMLSerializerAPI() = default;
};
