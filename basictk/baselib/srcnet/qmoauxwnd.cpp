/*
** The auxiliary window's queries. See qmoauxwnd.h.
*/
#include "basictk/baselib/srcnet/qmoauxwnd.h"

#include "basictk/rtlcore/qmocbarrier.h"

namespace {
constinit bool pumping = false;
}

void *qmoAuxWndIsActive(void)
try {
    return nullptr;
}
QMO_C_CATCH(qmoNullConv)

void qmoAuxWndSetPumping(bool on)
try {
    __atomic_store_n(&pumping, on, __ATOMIC_RELAXED);
}
QMO_C_CATCH_VOID(qmoNullConv)

bool qmoAuxWndGetPumping(void)
try {
    return __atomic_load_n(&pumping, __ATOMIC_RELAXED);
}
QMO_C_CATCH(qmoNullConv)
