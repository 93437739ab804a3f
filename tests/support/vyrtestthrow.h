/*
** An object-library exception thrown by the code under test, caught and held
** so that the test can look at it (its throw reference released), and the
** serializer's failures as the text they describe.
*/
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xobject.h"

/* Runs f, which must throw an exception of class E; answers it held, or a
** null handle (the test failed) when f throws another class or nothing. */
template <class E, class F> xrchandle<E> testThrown(F f)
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

/* The Description of a caught serializer failure, "(another exception)" for
** another class; e is released. */
inline std::string testFailureText(xthrowable *e)
{
    jixXSerialization *x = jixXSerialization::tryNarrow(e);
    std::string why = x ? xstrview(x->getDescription()) : "(another exception)";
    xrcrelease(e);
    return why;
}

/* The failure f throws as testFailureText gives it, "(no failure)" when f
** returns; what went to standard error meanwhile goes to *err, or is
** swallowed. */
template <class F> std::string testSerializationFailure(F f, std::string *err = nullptr)
{
    testing::internal::CaptureStderr();
    std::string message = "(no failure)";
    try {
        f();
    } catch (xthrowable *e) {
        message = testFailureText(e);
    }
    std::string text = testing::internal::GetCapturedStderr();
    if (err)
        *err = text;
    return message;
}
