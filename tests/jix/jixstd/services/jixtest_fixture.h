/*
** The object model's tests: a fixture that sets the core up in C.UTF-8 and
** runs the object library's load rows, and test classes whose objects
** count their constructions and destructions.
*/
#pragma once

#include <gtest/gtest.h>

#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"
#include "tests/support/qmochars_testutil.h"
#include "tests/support/vyrtestthrow.h"

namespace jixtest {

class JixCore : public charstest::CoreInUtf8 {
protected:
    void SetUp() override
    {
        charstest::CoreInUtf8::SetUp();
        jix_objmodel_load();
    }
};

struct Tally {
    int constructed = 0;
    int destroyed = 0;
    int beforeDelete = 0;
};

inline Tally &tally()
{
    static Tally t;
    return t;
}

/* A counted test class ("test::Counted", base "object"). */
class Counted : public virtual xobject {
public:
    Counted() { tally().constructed++; }
    ~Counted() override { tally().destroyed++; }
    static xrttiobject *rtti()
    {
        static xrttiobject *t = [] {
            auto *d = new xrttiobject();
            d->init("test::Counted", true, 0, nullptr);
            return d;
        }();
        return t;
    }
    xrttiobject *xgettype() override { return rtti(); }
    void *xcast(xrtti *type) override
    {
        if (type == rtti() || (type && type->isSame(rtti())))
            return this;
        return type && type->isSame(xrttiobject::get_object()) ? static_cast<xobject *>(this) : nullptr;
    }
    void xrcbeforedelete() override { tally().beforeDelete++; }
};

/* A class its descriptor says is not counted. */
class Uncounted : public virtual xobject {
public:
    Uncounted() { tally().constructed++; }
    ~Uncounted() override { tally().destroyed++; }
    static xrttiobject *rtti()
    {
        static xrttiobject *t = [] {
            auto *d = new xrttiobject();
            d->init("test::Uncounted", false, 0, nullptr);
            return d;
        }();
        return t;
    }
    xrttiobject *xgettype() override { return rtti(); }
    void xrcbeforedelete() override { tally().beforeDelete++; }
};

} // namespace jixtest

namespace jixtest {
inline std::string abortSeenText() { return charstest::abortSeen(); }
} // namespace jixtest
