/*
** Thread creation attributes and their flat C family.
*/
#include "basictk/baselib/baselibsrc/qmothrattrs.h"

#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"

// Holds the settings for a thread to be created in one small object, and offers the same object to
// C callers through flat functions. The C functions check the handle for null and then forward to
// the methods, which validate or narrow a value before storing it. A new object starts with zero
// stack size and priority, not detached and with an empty name. C callers pair InitNew with
// Dispose.
qmoThrAttrs::qmoThrAttrs() : m_stackAddr(nullptr), m_stackSize(0), m_priority(0), m_detached(0), m_magic(kMagic)
{
    m_name[0] = '\0';
}

qmoThrAttrs::~qmoThrAttrs() { m_magic = 0; }

void *qmoThrAttrs::operator new(size_t size) noexcept { return qmoSysAlloc(size); }

void qmoThrAttrs::operator delete(void *block) { qmoSysFree(block); }

QmoErrorT qmoThrAttrs::SetStackSize(unsigned size)
{
    // The mask matches the 25-bit field, so higher bits are dropped without an error: 0x2001000 is
    // stored as 0x1000.
    m_stackSize = size & 0x1ffffffu;
    return E_OK;
}

QmoErrorT qmoThrAttrs::SetStackAddr(void *) { return E_UNSUPPORTED; }

QmoErrorT qmoThrAttrs::SetInitialPriority(PriorityT priority)
{
    /* Keep the low three bits, read back sign-extended. */
    unsigned low = static_cast<unsigned>(priority) & 7u;
    // Bit 2 acts as the sign, giving a range of -4 to 3: 3 stays 3, while 5 becomes 5 - 8 = -3.
    m_priority = static_cast<int>(low & 4u ? static_cast<int>(low) - 8 : static_cast<int>(low));
    return E_OK;
}

QmoErrorT qmoThrAttrs::SetDetachState(bool detached)
{
    m_detached = detached ? 1u : 0u;
    return E_OK;
}

QmoErrorT qmoThrAttrs::SetName(const char *name)
{
    if (!name)
        return E_INVALID_ARG;
    // The bounded scan reads at most 64 bytes of the argument; a result of 64 means no terminator
    // fits, and the earlier name is kept.
    size_t len = strnlen(name, sizeof m_name);
    if (len >= sizeof m_name)
        return E_BUFFER_OVERFLOW;
    memcpy(m_name, name, len + 1);
    return E_OK;
}

VYR_BEGIN_C

VYR_EXPORT QmoErrorT qmoThrAttrs_InitNew(qmoThrAttrs **result)
try {
    if (!result)
        return E_INVALID_ARG;
    qmoThrAttrs *attrs = new qmoThrAttrs;
    // The class's operator new is noexcept, so running out of memory shows up here as null;
    // *result is left untouched on every failure.
    if (!attrs)
        return E_NO_MEMORY;
    if (!*attrs) {
        delete attrs;
        return 1;
    }
    *result = attrs;
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

VYR_EXPORT void qmoThrAttrs_Dispose(qmoThrAttrs **attrs)
try {
    if (attrs && *attrs) {
        // Clearing the caller's pointer afterwards makes a second call with it do nothing.
        delete *attrs;
        *attrs = nullptr;
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT QmoErrorT qmoThrAttrs_SetStackSize(qmoThrAttrs *attrs, unsigned size)
try {
    return attrs ? attrs->SetStackSize(size) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

VYR_EXPORT QmoErrorT qmoThrAttrs_SetStackAddr(qmoThrAttrs *attrs, void *addr)
try {
    return attrs ? attrs->SetStackAddr(addr) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

VYR_EXPORT QmoErrorT qmoThrAttrs_SetInitialPriority(qmoThrAttrs *attrs, PriorityT priority)
try {
    return attrs ? attrs->SetInitialPriority(priority) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

VYR_EXPORT QmoErrorT qmoThrAttrs_SetDetachState(qmoThrAttrs *attrs, int detached)
try {
    // Only exactly 1 means detached; 2 or -1 clears the state.
    return attrs ? attrs->SetDetachState(detached == 1) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

VYR_EXPORT QmoErrorT qmoThrAttrs_SetName(qmoThrAttrs *attrs, const char *name)
try {
    return attrs ? attrs->SetName(name) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

VYR_EXPORT unsigned qmoThrAttrs_GetStackSize(const qmoThrAttrs *attrs)
try {
    return attrs ? attrs->GetStackSize() : 0;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT void *qmoThrAttrs_GetStackAddr(const qmoThrAttrs *attrs)
try {
    return attrs ? attrs->GetStackAddr() : nullptr;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT int qmoThrAttrs_IsDetached(const qmoThrAttrs *attrs)
try {
    return attrs && attrs->IsDetached() ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT PriorityT qmoThrAttrs_GetInitialPriority(const qmoThrAttrs *attrs)
try {
    return attrs ? attrs->GetInitialPriority() : 0;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT const char *qmoThrAttrs_GetName(const qmoThrAttrs *attrs)
try {
    // The pointer refers to the object's own buffer, so it must not be used after Dispose.
    return attrs ? attrs->GetName() : "";
}
QMO_C_CATCH(qmoNullConv)

VYR_END_C
