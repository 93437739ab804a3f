/*
** Thread creation attributes (stack size, stack address, initial priority,
** detach state, name) with a flat C family, and the thread handle's
** conversions.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

typedef int PriorityT;

#ifdef __cplusplus
class VYR_EXPORT qmoThrAttrs {
public:
    qmoThrAttrs();
    ~qmoThrAttrs();

    /* Null without memory: the new-expression then constructs nothing. */
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block);

    QmoErrorT SetStackSize(unsigned size);
    unsigned GetStackSize() const { return m_stackSize; }
    /* Stacks are always the system's own: nothing is stored. */
    QmoErrorT SetStackAddr(void *addr);
    void *GetStackAddr() const { return m_stackAddr; }
    QmoErrorT SetInitialPriority(PriorityT priority);
    PriorityT GetInitialPriority() const { return m_priority; }
    QmoErrorT SetDetachState(bool detached);
    bool IsDetached() const { return m_detached != 0; }
    /* E_INVALID_ARG for null, E_BUFFER_OVERFLOW above 63 characters. */
    QmoErrorT SetName(const char *name);
    const char *GetName() const { return m_name; }

    /* True from construction to destruction. */
    explicit operator bool() const { return m_magic == kMagic; }
    bool operator!() const { return m_magic != kMagic; }

private:
    qmoThrAttrs(const qmoThrAttrs &) {}
    qmoThrAttrs &operator=(const qmoThrAttrs &) { return *this; }
    bool operator==(const qmoThrAttrs &) const { return true; }

    static constexpr uint32_t kMagic = 0x41545452u;

    void *m_stackAddr;
    char m_name[64];
    unsigned m_stackSize : 25;
    signed m_priority : 3;
    unsigned m_detached : 1;
    uint32_t m_magic;
};

/* The toolkit's thread handle; the thread library owns the rest. */
class qmoThread {
public:
    explicit qmoThread(HANDLE handle = nullptr) : m_handle(handle) {}
    operator HANDLE() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    bool operator!() const { return m_handle == nullptr; }

private:
    HANDLE m_handle;
};
#else
typedef struct qmoThrAttrs qmoThrAttrs;
#endif

VYR_BEGIN_C
VYR_EXPORT QmoErrorT qmoThrAttrs_InitNew(qmoThrAttrs **result);
VYR_EXPORT void qmoThrAttrs_Dispose(qmoThrAttrs **attrs);
VYR_EXPORT QmoErrorT qmoThrAttrs_SetStackSize(qmoThrAttrs *attrs, unsigned size);
VYR_EXPORT QmoErrorT qmoThrAttrs_SetStackAddr(qmoThrAttrs *attrs, void *addr);
VYR_EXPORT QmoErrorT qmoThrAttrs_SetInitialPriority(qmoThrAttrs *attrs, PriorityT priority);
VYR_EXPORT QmoErrorT qmoThrAttrs_SetDetachState(qmoThrAttrs *attrs, int detached);
VYR_EXPORT QmoErrorT qmoThrAttrs_SetName(qmoThrAttrs *attrs, const char *name);
VYR_EXPORT unsigned qmoThrAttrs_GetStackSize(const qmoThrAttrs *attrs);
VYR_EXPORT void *qmoThrAttrs_GetStackAddr(const qmoThrAttrs *attrs);
VYR_EXPORT int qmoThrAttrs_IsDetached(const qmoThrAttrs *attrs);
VYR_EXPORT PriorityT qmoThrAttrs_GetInitialPriority(const qmoThrAttrs *attrs);
VYR_EXPORT const char *qmoThrAttrs_GetName(const qmoThrAttrs *attrs);
VYR_END_C
