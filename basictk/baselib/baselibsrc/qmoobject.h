/*
** qmoObject: the reference-counted root of the toolkit's own classes.
**
** The count starts at 0 and changes only atomically; the Release that
** brings it to 0 or below destroys the object, so an object nobody took a
** reference to dies on its first Release. The error code is plain data
** owned by whichever thread uses the object. The virtual slots keep their
** order (AddRef, Release, CountRefs, Clone, SerializeTo, destructor,
** Recycle): subclasses elsewhere override them by position.
*/
#pragma once

#include <cstdint>

#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

class qmoOStream;

class VYR_EXPORT qmoObject {
public:
    virtual qmoObject *AddRef();
    virtual void Release();
    virtual int CountRefs() const;
    /* No copy in the base. */
    virtual qmoObject *Clone() const;
    /* E_NOT_IMPLEMENTED in the base; writes nothing. */
    virtual QmoErrorT SerializeTo(qmoOStream *stream) const;

    int GetError() const { return m_error; }
    bool IsError() const { return m_error != 0; }

protected:
    qmoObject() = default;
    virtual ~qmoObject();
    virtual void Recycle() {}

    /* Decrements without ever destroying; the count after it. */
    int FreeRef();
    void SetError(int code) { m_error = code; }
    void ClearError() { m_error = 0; }

private:
    /* Objects are neither copied nor compared. */
    qmoObject(const qmoObject &) {}
    qmoObject &operator=(const qmoObject &) { return *this; }
    bool operator==(const qmoObject &) const { return false; }

    volatile int32_t m_refs = 0;
    int32_t m_error = 0;
};
