/*
** Helpers of the file-access tests: records freed at scope end (closed
** first when a test opened them), open and substituted records, locations
** registered on a free type and withdrawn again, and report capture.
*/
#pragma once

#include <gtest/gtest.h>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaloc.h"
#include "tests/coretools/coretools_trace_testutil.h"

namespace pfatest {

/* Location types no built-in location takes. */
enum { LOC_A = 9, LOC_B = 10, LOC_C = 11, LOC_D = 12, LOC_E = 13, LOC_F = 14 };

/* A name field's text. */
inline std::string field(pfa_file *f, int i)
{
    char buf[PFA_NAME_SIZE];
    pfa_get_field_text(f, i, buf, sizeof buf);
    return buf;
}

/* Gives the record an open stream whose handle is `handle`. */
inline void openWith(pfa_file *f, void *handle)
{
    f->stream = (pfa_stream *)getmem(sizeof(pfa_stream));
    f->stream->handle = handle;
    f->stream->binary = 0;
    f->flags |= PFA_FL_OPEN;
}

/* Makes f read through donor's stream. */
inline void substitute(pfa_file *f, pfa_file *donor)
{
    openWith(f, donor);
    f->flags |= PFA_FL_SUBSTITUTE;
}

/* A record freed at scope end; a stream a test gave it goes first. */
class Rec {
public:
    Rec() { EXPECT_EQ(pfa_alloc_vyr_file(&f_), 0); }
    ~Rec()
    {
        if (pfa_is_valid(f_)) {
            f_->flags &= ~(PFA_FL_OPEN | PFA_FL_SUBSTITUTE);
            rlsmem(f_->stream);
            f_->stream = nullptr;
            pfa_free_vyr_file(&f_);
        }
    }
    Rec(const Rec &) = delete;
    Rec &operator=(const Rec &) = delete;
    pfa_file *operator->() const { return f_; }
    operator pfa_file *() const { return f_; }
    pfa_file *&var() { return f_; }

private:
    pfa_file *f_ = nullptr;
};

/* A location on a free type with only the methods a test gives it, each
** registered in a registration of its own (one type is open at a time); the
** type is withdrawn at the end, and a later test re-opens and empties it. */
class TestLocation {
public:
    explicit TestLocation(int type) : type_(type)
    {
        bool open = pfa_loc_is_registered(type) ? pfa_loc_register_append(type) : pfa_loc_register_setup(type);
        EXPECT_TRUE(open);
        for (int m = 0; m < PFA_METHODS; m++)
            pfa_loc_method_unregister(type, m);
        pfa_loc_register_setup(0);
    }
    ~TestLocation() { pfa_location_unregister(type_); }
    TestLocation(const TestLocation &) = delete;
    TestLocation &operator=(const TestLocation &) = delete;
    template <class Fn> TestLocation &method(int m, int code, Fn fn)
    {
        EXPECT_TRUE(pfa_loc_register_append(type_));
        pfa_loc_method_register(type_, m, code, (pfaloc_method_fn)fn);
        pfa_loc_register_setup(0);
        return *this;
    }
    int type() const { return type_; }

private:
    int type_;
};

/* A withdrawn location keeps its claim: claims of any location type must not
** meet one another test left on a free type. */
inline void withdrawTestClaims()
{
    for (int type = LOC_A; type <= LOC_F; type++)
        if (pfa_loc_is_registered(type) && pfa_loc_register_append(type)) {
            pfa_loc_method_unregister(type, PFAM_PfaClaimLocation);
            pfa_loc_register_setup(0);
        }
}

/* Reports on; take() answers the trace text written since the last. */
class Reports : public coretest::ReportsOnTest {
protected:
    std::string take() { return capture.take(); }
    static std::string crash(const std::string &name, const std::string &message)
    {
        return name + ":  " + message + "\ndbg_err_crash() -- continuing from serious error (ORDER_DEBUG).\n";
    }
};

} // namespace pfatest
