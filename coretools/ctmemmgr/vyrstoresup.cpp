#include "coretools/ctmemmgr/vyrstoresup.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<void *> suppression{nullptr};
}

void *store_suppression_set(void *pointer) { return suppression.exchange(pointer); }

void *store_suppression_get(void) { return suppression.load(); }

int store_unless_suppressed(int *address, int value)
{
    if (address && !suppression.load())
        *address = value;
    return 0;
}

int store_unless_suppressed_low(void *address, int value)
{
    if (address && !suppression.load())
        memcpy(address, &value, sizeof value);
    return 0;
}
