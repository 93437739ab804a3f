/*
** A test reference (a Debian package scripts/install-deps installs) that a
** test cannot run without: skipped on a developer's machine that lacks it,
** a failure in CI (CI=true), where a skip would hide that it never ran.
*/
#pragma once

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

inline bool vyrTestInCI()
{
    const char *ci = getenv("CI");
    return ci && strcmp(ci, "true") == 0;
}

#define VYR_NEED_REFERENCE(present, what)                                                                              \
    if (!(present)) {                                                                                                  \
        if (vyrTestInCI())                                                                                             \
            FAIL() << what << " is missing; scripts/install-deps installs it";                                         \
        else                                                                                                           \
            GTEST_SKIP() << what << " is not installed";                                                               \
    }
