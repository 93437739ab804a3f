/*
** Helpers of the ND tests: the dependency flags as the descriptors read
** them, and an object's reference count.
*/
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestthrow.h"

namespace ndtest {

/* The nine dependency flags, typed from the tables: computed from DepType,
** so they have getters and descriptor attributes but no member or setter. */
inline const char *const dependencyFlagNames[9] = {"IsRequiredDependency",
                                                   "IsDummyDependency",
                                                   "IsInstDummyDependency",
                                                   "IsMemberDependency",
                                                   "IsBOMMemberDependency",
                                                   "IsSuppressed",
                                                   "IsUnplaced",
                                                   "IsGeneric",
                                                   "IsInterchange"};

/* The nine flags as the descriptor's accessors read them, "1"/"0" each. */
inline std::string dependencyFlags(xobject *o)
{
    xrttiattrseq *attrs = xrttistruct::narrow(o->xgettype())->allAttributes(true);
    std::string out;
    for (const char *want : dependencyFlagNames) {
        for (int32_t i = 0; i < attrs->length(); i++) {
            if (std::string(attrs->get(i)->nameText()) != want)
                continue;
            xany v = attrs->get(i)->getValue(o);
            EXPECT_EQ(v.kind(), xany::Bool) << want;
            out += v.toBool() ? '1' : '0';
        }
    }
    xrcdestroy(attrs);
    return out;
}

template <class T> int32_t count(T *o) { return xrcgetcount(xobjectof(o)); }

inline xobject *marker() { return XOBJECT_UNDEFINED; }

/* Fixture of the cold-cache cases: they run only in a child started by
** coldChild, before anything has built a descriptor. */
class ColdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv("VYR_ND_COLD"))
            GTEST_SKIP() << "runs in a child that skips the load rows";
        jix_objmodel_load();
    }
};

/* Each case of the cold suite passes in a child of its own that skips the
** load rows; answers each case's output. */
inline std::map<std::string, std::string> expectColdChildrenPass(const std::string &suite)
{
    return testExpectChildrenPass(suite, "VYR_ND_COLD=1");
}

} // namespace ndtest
