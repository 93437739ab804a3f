/*
** Helpers of the ND tests: the dependency flags as the descriptors read
** them, and an object's reference count.
*/
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"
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

/* This executable's path, for running cases in a child. */
inline std::string selfPath()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, (size_t)n) : std::string();
}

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

/* Runs the one test `filter` of this executable in a child with VYR_ND_COLD
** set, so that the load rows are skipped; answers its output and exit line. */
inline std::string coldChild(const std::string &filter)
{
    return testCommandOutput("VYR_ND_COLD=1 '" + selfPath() + "' --gtest_filter=" + filter + " 2>&1; echo \"exit $?\"");
}

/* Each of the suite's cold cases passes in a child of its own. */
inline void expectColdChildrenPass(const std::string &suite, std::initializer_list<const char *> cases)
{
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        std::string out = coldChild(suite + "." + c);
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
    }
}

} // namespace ndtest
