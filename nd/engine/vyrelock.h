/*
** The process-wide lock that serialises every file call of the exported
** interface; the workers under it take it too.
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

/* The lock held, when there is one, for the holder's scope. */
inline std::unique_lock<std::recursive_mutex> vyre_api_guard() noexcept
{
    std::recursive_mutex *lock = vyre_api_lock();
    return lock ? std::unique_lock<std::recursive_mutex>(*lock) : std::unique_lock<std::recursive_mutex>();
}
