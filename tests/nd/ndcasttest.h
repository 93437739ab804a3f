/*
** Casts as table rows: an object of an implementation class asked for the
** descriptor of an interface class.
*/
#pragma once

#include <gtest/gtest.h>

#include <type_traits>

#include "jix/jixstd/services/xrtti.h"
#include "tests/nd/ndtest.h"

namespace ndtest {

/* An object of Impl asked for Target's descriptor: answers the Target part
** of itself when Target is one of its bases (or itself), else null; every
** object answers "object" with itself. */
template <class Impl, class Target> void castCase(bool answers)
{
    xrchandle<Impl> h(Impl::factory(0));
    xobject *o = xobjectof(h.get());
    void *want = nullptr;
    if constexpr (std::is_base_of_v<Target, Impl>)
        want = static_cast<Target *>(h.get());
    ASSERT_EQ(want != nullptr, answers) << "the row contradicts the class lattice";
    EXPECT_EQ(o->xcast(Target::rtti()), want);
    EXPECT_EQ(static_cast<void *>(Target::narrowOrNull(o)), want);
    EXPECT_EQ(o->xcast(xrttiobject::get_object()), static_cast<void *>(o));
}

struct CastRow {
    const char *what;
    void (*run)(bool);
    bool answers;
};

inline void runCastRows(const CastRow *rows, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        SCOPED_TRACE(rows[i].what);
        rows[i].run(rows[i].answers);
    }
}

} // namespace ndtest

/* A row: an object of I##_i asked for T's descriptor answers (yes) or not. */
#define ND_CAST_ROW(I, T, yes)                                                                                         \
    {                                                                                                                  \
#I " as " #T, ndtest::castCase < I##_i, T>, yes                                                                \
    }
