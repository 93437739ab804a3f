/*
** What the workers behind the exported interface share with it: the
** process-wide lock that serialises every file call.
**
** The lock is one recursive mutex, made once on first use (two first calls
** meet safely) and never destroyed, so a call during unload still finds it.
** When it cannot be made the call runs unlocked and the next call tries
** again. A thread that holds it may take it again.
*/
#pragma once

#include <mutex>

/* The lock, or null when it could not be made this time. */
std::recursive_mutex *vyre_api_lock() noexcept;

/* Holds the lock, when there is one, for its scope. */
class vyre_api_guard {
public:
    vyre_api_guard() noexcept : lock_(vyre_api_lock())
    {
        if (lock_)
            lock_->lock();
    }
    ~vyre_api_guard()
    {
        if (lock_)
            lock_->unlock();
    }
    vyre_api_guard(const vyre_api_guard &) = delete;
    vyre_api_guard &operator=(const vyre_api_guard &) = delete;

private:
    std::recursive_mutex *lock_;
};
