/*
** The exported interface's lock, apart from the interface so the workers
** under it can take it without depending on the interface.
*/
#include "nd/engine/vyrelock.h"

std::recursive_mutex *vyre_api_lock() noexcept
{
    try {
        // A function-local static is made once even when first calls meet;
        // a failed making is retried by the next call.
        static std::recursive_mutex *lock = new std::recursive_mutex;
        return lock;
    } catch (...) {
        return nullptr;
    }
}
