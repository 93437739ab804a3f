/*
** qmoObject. See qmoobject.h.
*/
#include "basictk/baselib/baselibsrc/qmoobject.h"

#include "basictk/rtlcore/qmoatomic.h"

qmoObject::~qmoObject() = default;

qmoObject *qmoObject::AddRef()
{
    qmoAoInc32(&m_refs);
    return this;
}

void qmoObject::Release()
{
    if (qmoAoDec32(&m_refs) <= 0)
        delete this;
}

int qmoObject::CountRefs() const
{
    /* An atomic add of 0: a full barrier, as the read must be. */
    return qmoAoAdd32(const_cast<volatile int32_t *>(&m_refs), 0);
}

qmoObject *qmoObject::Clone() const { return nullptr; }

QmoErrorT qmoObject::SerializeTo(qmoOStream *) const { return E_NOT_IMPLEMENTED; }

int qmoObject::FreeRef() { return qmoAoDec32(&m_refs); }
