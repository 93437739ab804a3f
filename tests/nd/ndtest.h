/*
** Helpers of the ND tests: a thrown object-library exception caught and held,
** and an object's reference count.
*/
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xobject.h"

namespace ndtest {

/* Runs f, which must throw an exception of class E; answers it held. */
template <class E, class F> xrchandle<E> thrown(F f)
{
    try {
        f();
    } catch (xthrowable *caught) {
        xrchandle<xthrowable> hold(caught);
        xrcrelease(xobjectof(caught));
        E *e = E::tryNarrow(xobjectof(caught));
        EXPECT_NE(e, nullptr) << "another exception class";
        return xrchandle<E>(e);
    }
    ADD_FAILURE() << "nothing thrown";
    return xrchandle<E>();
}

template <class T> int32_t count(T *o) { return xrcgetcount(xobjectof(o)); }

inline xobject *marker() { return XOBJECT_UNDEFINED; }

/* This executable's path, for running cases in a child. */
inline std::string selfPath()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, (size_t)n) : std::string();
}

} // namespace ndtest
