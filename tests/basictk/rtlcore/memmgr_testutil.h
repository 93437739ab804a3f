/*
** Helpers of the memory-manager tests, shared by the executable that sees
** the managers as their callers do (sanitizer build) and the one that runs
** them in their normal mode: private managers, header and byte checks,
** captured output, and a fixture that sets the core up around each test.
*/
#pragma once

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "tests/basictk/rtlcore/qmortlcore_testutil.h"

namespace memmgrtest {

/* Managers of our own live as long as the process, like every manager (a
** plain array: nothing destroys it before the leak check runs). */
inline memmgr_rec *keptManagers[32];
inline int keptCount;

inline memmgr_rec *privateManager(int flags)
{
    init_memory();
    memmgr_rec *m = alloc_memmgr(flags, 0);
    if (keptCount < 32)
        keptManagers[keptCount++] = m;
    return m;
}

/* The header byte four before the block that tells its kind (see memmgr.h). */
inline uint8_t kindByte(const void *p) { return ((const uint8_t *)p)[-4]; }

inline bool allBytes(const void *p, size_t n, uint8_t value)
{
    for (size_t i = 0; i < n; i++)
        if (((const uint8_t *)p)[i] != value)
            return false;
    return true;
}

/* In a death test's child: the managers' reports on standard output reach
** the parent's matcher. */
inline void stdoutToStderr()
{
    fflush(stdout);
    dup2(2, 1);
}

inline void crashFunction() { fputs("memmgr crash function\n", stderr); }

/* What action writes to standard output. */
template <class Action> std::string captured(Action action)
{
    ::testing::internal::CaptureStdout();
    action();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

/* Reports go out through the wrapped stream calls: the core is set up
** around them, so no first-use reference outlives the test. */
using CoreSetUp = RtlCoreEachTest;

} // namespace memmgrtest
