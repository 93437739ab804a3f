/*
** The holder of a one-dimensional SAFEARRAY that the exported interface
** fills and hands to its caller. The base part only reaches the array; the
** holder owns it while its destroy flag is set, and leaves it alive (handed
** to the client) when the flag is clear.
*/
#pragma once

#include <cstdint>

#include "platform/platoleaut.h"

class SafeArrayHolderBase {
public:
    explicit SafeArrayHolderBase(SAFEARRAY *array) : m_array(array) {}
    SafeArrayHolderBase(const SafeArrayHolderBase &) = delete;
    SafeArrayHolderBase &operator=(const SafeArrayHolderBase &) = delete;
    virtual ~SafeArrayHolderBase() {}

    SAFEARRAY *get() const { return m_array; }
    /* The element as a pointer-sized value (a BSTR copy for string arrays),
    ** or 0 when it cannot be read. */
    intptr_t GetElement(LONG *indices) const
    {
        intptr_t value = 0;
        return SUCCEEDED(SafeArrayGetElement(m_array, indices, &value)) ? value : 0;
    }
    /* Locks the array and fills the data pointer. */
    bool AccessData(void **data) { return SUCCEEDED(SafeArrayAccessData(m_array, data)); }
    bool UnaccessData() { return SUCCEEDED(SafeArrayUnaccessData(m_array)); }
    /* Stores a copy; value is the BSTR itself for string arrays. */
    bool PutElement(LONG *indices, void *value) { return SUCCEEDED(SafeArrayPutElement(m_array, indices, value)); }
    /* A new element count, lower bound 0. */
    bool Redim(ULONG count)
    {
        SAFEARRAYBOUND bound{count, 0};
        return SUCCEEDED(SafeArrayRedim(m_array, &bound));
    }

protected:
    SAFEARRAY *m_array;
};

class SafeArrayHolder : public SafeArrayHolderBase {
public:
    /* A one-dimensional array of count elements, lower bound 0; get() is null
    ** when it could not be made. */
    SafeArrayHolder(VARTYPE vt, bool destroy, ULONG count)
        : SafeArrayHolderBase(SafeArrayCreateVector(vt, 0, count)), m_destroy(destroy)
    {
    }
    ~SafeArrayHolder() override
    {
        if (m_destroy && m_array)
            SafeArrayDestroy(m_array);
    }
    bool destroys() const { return m_destroy; }
    void setDestroy(bool destroy) { m_destroy = destroy; }

private:
    bool m_destroy;
};
