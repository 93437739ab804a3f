#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

#include "fileaccess/pfaloc.h"
#include "tests/fileaccess/pfa_testutil.h"

using namespace pfatest;

namespace {

int chmodSeven(pfa_file *, int v) noexcept { return 7 + v; }
int chmodThrows(pfa_file *, int) { throw std::runtime_error("method failed"); }
int chmodNoMemory(pfa_file *, int) { throw std::bad_alloc(); }
int fgetcNothrow(pfa_file *f, pfa_stream *s) noexcept { return s == f->stream ? 11 : 0; }

/* Registers through the overload for a noexcept method (TestLocation casts
** every method to the C registration's type). */
template <class Fn> void registerNothrow(int type, int method, int code, Fn fn)
{
    ASSERT_TRUE(pfa_loc_register_append(type));
    pfa_loc_method_register(type, method, code, fn);
    pfa_loc_register_setup(0);
}

class NothrowDispatch : public Reports {};

} // namespace

/* A plain record takes the dispatcher's short way, a substituted one the
** general way; both reach the method, and its failures stay the same. */
TEST_F(NothrowDispatch, AnsweredOnPlainAndSubstitutedRecords)
{
    TestLocation loc(LOC_A);
    registerNothrow(LOC_A, PFAM_PfaChmod, PLM_CALL_FI, chmodSeven);
    registerNothrow(LOC_A, PFAM_PfaFgetc, PLM_CALL_FL, fgetcNothrow);
    Rec f, a, b, d;
    f->location = a->location = b->location = d->location = LOC_A;
    EXPECT_EQ(pfaloc_call_FI(f, PFAM_PfaChmod, 1), 8);
    openWith(f, nullptr);
    EXPECT_EQ(pfaloc_call_FL(f, PFAM_PfaFgetc), 11);

    substitute(a, b);
    openWith(b, nullptr);
    EXPECT_EQ(pfaloc_call_FL(a, PFAM_PfaFgetc), 11); /* through the donor */
    EXPECT_EQ(pfaloc_call_FI(a, PFAM_PfaChmod, 2), 9);
    EXPECT_EQ(take(), "");

    EXPECT_EQ(pfaloc_call_FL(d, PFAM_PfaFgetc), 21);
    EXPECT_EQ(take(), crash("pfaloc_call_FL", "pfa_stream missing"));
    EXPECT_EQ(pfaloc_call_FII(d, PFAM_PfaChmod, 1, 2), -1);
    EXPECT_EQ(take(), crash("pfaloc_get_func_low", "tried to call PfaChmod with attrs 4"));
}

/* A method that may throw is called inside the barrier on either way; one
** registered over a noexcept method is the one reached. */
TEST_F(NothrowDispatch, ThrowingMethodStopsAtTheBarrier)
{
    TestLocation loc(LOC_B);
    Rec f, a, b;
    f->location = a->location = b->location = LOC_B;
    substitute(a, b);
    struct Case {
        pfaloc_method_fn method;
        bool nothrow;
        int answer;
    } cases[] = {
        {(pfaloc_method_fn)chmodSeven, true, 10},  {(pfaloc_method_fn)chmodThrows, false, -1},
        {(pfaloc_method_fn)chmodSeven, true, 10},  {(pfaloc_method_fn)chmodNoMemory, false, -1},
        {(pfaloc_method_fn)chmodSeven, false, 10},
    };
    for (const Case &c : cases) {
        if (c.nothrow)
            registerNothrow(LOC_B, PFAM_PfaChmod, PLM_CALL_FI, chmodSeven);
        else
            loc.method(PFAM_PfaChmod, PLM_CALL_FI, c.method);
        EXPECT_EQ(pfaloc_call_FI(f, PFAM_PfaChmod, 3), c.answer);
        EXPECT_EQ(pfaloc_call_FI(a, PFAM_PfaChmod, 3), c.answer);
    }
    EXPECT_EQ(take(), "");
}

/* Copies by inheritance keep the method; removal and withdrawal drop it. */
TEST_F(NothrowDispatch, InheritanceAndWithdrawal)
{
    TestLocation from(LOC_C), all(LOC_D), one(LOC_E);
    registerNothrow(LOC_C, PFAM_PfaChmod, PLM_CALL_FI, chmodSeven);
    ASSERT_TRUE(pfa_loc_register_append(LOC_D));
    EXPECT_EQ(pfa_loc_inherit_all_methods(LOC_D, LOC_C), 1);
    pfa_loc_register_setup(0);
    ASSERT_TRUE(pfa_loc_register_append(LOC_E));
    EXPECT_EQ(pfa_loc_inherit_method(LOC_E, LOC_C, PFAM_PfaChmod), 1);
    pfa_loc_register_setup(0);
    Rec f;
    for (int type : {LOC_C, LOC_D, LOC_E}) {
        f->location = type;
        EXPECT_EQ(pfaloc_call_FI(f, PFAM_PfaChmod, 0), 7) << type;
    }

    ASSERT_TRUE(pfa_loc_register_append(LOC_E));
    pfa_loc_method_unregister(LOC_E, PFAM_PfaChmod);
    pfa_loc_register_setup(0);
    f->location = LOC_E;
    EXPECT_EQ(pfaloc_call_FI(f, PFAM_PfaChmod, 0), -1);
    EXPECT_EQ(pfa_location_unregister(LOC_D), 1);
    f->location = LOC_D;
    EXPECT_EQ(pfaloc_call_FI(f, PFAM_PfaChmod, 0), -1);
    EXPECT_EQ(pfaloc_call_FII(f, PFAM_PfaAccess, 0, 0), 0);
    f->location = LOC_C;
    EXPECT_EQ(pfaloc_call_FI(f, PFAM_PfaChmod, 0), 7);
    EXPECT_EQ(take(), "");
}
