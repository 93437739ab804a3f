/*
** Allocation failure on demand, for the tests that no exception leaves an
** exported C function.
**
** Include this in exactly one source of a test executable: it replaces every
** form of the global operator new of that executable. Disarmed (always, but
** between allocFailArm and allocFailDisarm on the arming thread) each form
** passes to the next definition, so the sanitizers keep checking every
** allocation. Armed, the Nth allocation on the arming thread fails as that
** form fails (std::bad_alloc, or null for the nothrow forms); later ones
** pass again. Memory the runtime allocates with malloc is not affected.
**
** Another source of the same executable that only arms and disarms defines
** ALLOCFAIL_ARMING_ONLY before including this: it gets the switches, and
** the forms stay those of the one source.
**
** allocFailEach runs one table row: for N = 1, 2, ... it prepares, calls
** with the Nth allocation failing and checks the row's failure, until a call
** runs without reaching its Nth allocation; that call must succeed.
*/
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <new>

#include "platform/platerror.h"

namespace allocfail {

inline thread_local long countdown; /* 0: disarmed */
inline thread_local bool fired;

/* The definition this file replaces, by its mangled name. Threads may ask
** at once; each finds the same one. */
template <class Fn> Fn next(std::atomic<Fn> &slot, const char *name)
{
    Fn fn = slot.load(std::memory_order_acquire);
    if (!fn) {
        fn = (Fn)dlsym(RTLD_NEXT, name);
        if (!fn) {
            fprintf(stderr, "allocfail: no %s after the executable\n", name);
            abort();
        }
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}

inline bool failHere()
{
    if (countdown == 0 || --countdown != 0)
        return false;
    fired = true;
    return true;
}

} // namespace allocfail

inline void allocFailArm(long n)
{
    allocfail::fired = false;
    allocfail::countdown = n;
}

/* Disarms; whether the armed allocation was reached. */
inline bool allocFailDisarm()
{
    allocfail::countdown = 0;
    return allocfail::fired;
}

#ifndef ALLOCFAIL_ARMING_ONLY
#define ALLOCFAIL_FORM(mangled, name, params, args, spec, onFail)                                                      \
    void *name params spec                                                                                             \
    {                                                                                                                  \
        static std::atomic<void *(*)params spec> next_;                                                                \
        if (allocfail::failHere())                                                                                     \
            onFail;                                                                                                    \
        return allocfail::next(next_, mangled) args;                                                                   \
    }

#define ALLOCFAIL_NOTHROW const std::nothrow_t &t
ALLOCFAIL_FORM("_Znwm", operator new, (std::size_t n), (n), , throw std::bad_alloc())
ALLOCFAIL_FORM("_Znam", operator new[], (std::size_t n), (n), , throw std::bad_alloc())
ALLOCFAIL_FORM("_ZnwmRKSt9nothrow_t", operator new, (std::size_t n, ALLOCFAIL_NOTHROW), (n, t), noexcept,
               return nullptr)
ALLOCFAIL_FORM("_ZnamRKSt9nothrow_t", operator new[], (std::size_t n, ALLOCFAIL_NOTHROW), (n, t), noexcept,
               return nullptr)
ALLOCFAIL_FORM("_ZnwmSt11align_val_t", operator new, (std::size_t n, std::align_val_t a), (n, a), ,
               throw std::bad_alloc())
ALLOCFAIL_FORM("_ZnamSt11align_val_t", operator new[], (std::size_t n, std::align_val_t a), (n, a), ,
               throw std::bad_alloc())
ALLOCFAIL_FORM("_ZnwmSt11align_val_tRKSt9nothrow_t", operator new,
               (std::size_t n, std::align_val_t a, ALLOCFAIL_NOTHROW), (n, a, t), noexcept, return nullptr)
ALLOCFAIL_FORM("_ZnamSt11align_val_tRKSt9nothrow_t", operator new[],
               (std::size_t n, std::align_val_t a, ALLOCFAIL_NOTHROW), (n, a, t), noexcept, return nullptr)
#undef ALLOCFAIL_NOTHROW
#undef ALLOCFAIL_FORM
#endif

/* How a row's function reports out of memory: errno ENOMEM, the last error
** ERROR_NOT_ENOUGH_MEMORY, a returned status (the row gives the code), or
** nothing beyond its failure value. */
enum class AllocFailReport { Errno, LastError, Status, None };

struct AllocFailRow {
    const char *name;
    AllocFailReport report;
    std::function<void()> prepare; /* before each call, disarmed */
    /* Calls the function; whether it gave its failure value, and the status
    ** it returned (Status rows). Releases what a success gave. */
    std::function<bool(long &status)> call;
    long noMemoryStatus = 0; /* Status rows */
};

inline void allocFailEach(const AllocFailRow &row)
{
    long status = 0;
    if (row.prepare)
        row.prepare();
    ASSERT_FALSE(row.call(status)) << row.name << ": fails without an injected failure";
    long n = 1;
    for (; n < 100000; n++) {
        if (row.prepare)
            row.prepare();
        errno = 0;
        SetLastError(ERROR_SUCCESS);
        bool failed = false, threw = false;
        status = 0;
        allocFailArm(n);
        try {
            failed = row.call(status);
        } catch (...) {
            threw = true;
        }
        int err = errno;
        DWORD last = GetLastError();
        bool reached = allocFailDisarm();
        ASSERT_FALSE(threw) << row.name << ": an exception left it at allocation " << n;
        if (!reached) {
            EXPECT_FALSE(failed) << row.name << ": fails once every allocation succeeds";
            break;
        }
        EXPECT_TRUE(failed) << row.name << ": allocation " << n;
        switch (row.report) {
        case AllocFailReport::Errno: EXPECT_EQ(err, ENOMEM) << row.name << ": allocation " << n; break;
        case AllocFailReport::LastError:
            EXPECT_EQ(last, (DWORD)ERROR_NOT_ENOUGH_MEMORY) << row.name << ": allocation " << n;
            break;
        case AllocFailReport::Status: EXPECT_EQ(status, row.noMemoryStatus) << row.name << ": allocation " << n; break;
        case AllocFailReport::None: break;
        }
    }
    EXPECT_GT(n, 1) << row.name << ": allocates nothing through operator new";
}
