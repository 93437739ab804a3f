/*
 * Guards two stores with one atomic pointer that is only tested for null, never followed. A setter
 * gets the old value in the same step and can put it back later; a skipped store still returns 0.
 */
#include "coretools/ctmemmgr/vyrstoresup.h"
#include "basictk/rtlcore/qmocbarrier.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<void *> suppression{nullptr};
}

void *store_suppression_set(void *pointer)
try {
    return suppression.exchange(pointer);
}
QMO_C_CATCH(qmoCrtConv)

void *store_suppression_get(void)
try {
    return suppression.load();
}
QMO_C_CATCH(qmoCrtConv)

int store_unless_suppressed(int *address, int value)
try {
    if (address && !suppression.load())
        *address = value;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int store_unless_suppressed_low(void *address, int value)
try {
    if (address && !suppression.load())
        memcpy(address, &value, sizeof value);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)
