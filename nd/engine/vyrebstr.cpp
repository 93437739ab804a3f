/*
** The caller's half of the strings and arrays the exported calls hand out,
** exported under their C names so a client frees what it receives with the
** library's own allocator. Each forwards to the platform layer's function of
** the same name (C++ linkage, hidden), which the library uses internally.
*/
#include "nd/engine/vyrend.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "platform/platoleaut.h"

namespace {
using vyreHresultConv = qmoReturnedConv<E_OUTOFMEMORY, E_UNEXPECTED>;
}

namespace vyreclient {

void SysFreeString(BSTR s)
{
    qmoCBarrier<qmoNullConv>([&] { ::SysFreeString(s); });
}

uint32_t SysStringLen(BSTR s)
{
    return qmoCBarrier<qmoNullConv>([&] { return ::SysStringLen(s); });
}

int32_t SafeArrayGetLBound(SAFEARRAY *array, uint32_t dim, int32_t *bound)
{
    return qmoCBarrier<vyreHresultConv>([&] { return ::SafeArrayGetLBound(array, dim, bound); });
}

int32_t SafeArrayGetUBound(SAFEARRAY *array, uint32_t dim, int32_t *bound)
{
    return qmoCBarrier<vyreHresultConv>([&] { return ::SafeArrayGetUBound(array, dim, bound); });
}

int32_t SafeArrayGetElement(SAFEARRAY *array, int32_t *indices, void *value)
{
    return qmoCBarrier<vyreHresultConv>([&] { return ::SafeArrayGetElement(array, indices, value); });
}

int32_t SafeArrayDestroy(SAFEARRAY *array)
{
    return qmoCBarrier<vyreHresultConv>([&] { return ::SafeArrayDestroy(array); });
}

} // namespace vyreclient
