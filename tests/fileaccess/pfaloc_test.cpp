/*
 * Tests the method table that sends a call on a record to the code registered for its location
 * type. The Dispatch tests register recorders or small lambdas through TestLocation, call the
 * dispatchers and compare what arrived, what came back and what was reported. The Registration
 * tests cover the table itself: a type is opened with pfa_loc_register_append, methods are added,
 * removed or inherited, and pfa_loc_register_setup(0) closes it. Reports pile up until take()
 * hands them over, so a report left unread would spoil the next comparison.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>
#include <vector>

#include "fileaccess/pfaloc.h"
#include "tests/fileaccess/pfa_testutil.h"

using namespace pfatest;

namespace {

/* What the last recorder saw, each argument as a word. */
std::vector<uintptr_t> seen;

// Numbers are widened through the signed type, so a negative argument keeps its sign bits, and
// pointers and numbers end up comparable in one vector.
template <class A> uintptr_t word(A a)
{
    if constexpr (std::is_pointer_v<A>)
        return (uintptr_t)a;
    else
        return (uintptr_t)(intptr_t)a;
}

// The primary template stays undefined; the specialization takes the parameter list out of a
// method's function type. That gives one function with exactly the signature the dispatcher will
// call through, whatever its arguments, which notes them in seen and returns 77 as proof of having
// been reached.
template <class F> struct Recorder;
template <class... A> struct Recorder<int (*)(A...)> {
    static int call(A... a)
    {
        seen = {word(a)...};
        return 77;
    }
};

/* A dispatcher's further argument k: 0x1000 + k as a pointer, 100 + k as a
** number. */
struct Arg {
    int k;
    // The parameter being filled picks T, so the same a3 turns into the pointer 0x1003 for a void
    // * and into 103 for an int or a short. An argument that lands in the wrong place is thereby
    // told apart by its k.
    template <class T> operator T() const
    {
        if constexpr (std::is_pointer_v<T>)
            return (T)(uintptr_t)(0x1000 + k);
        else
            return (T)(100 + k);
    }
};
const Arg a1{1}, a2{2}, a3{3}, a4{4}, a5{5}, a6{6};

// The value is the number of leading arguments a method of that form receives, counted along f,
// f's stream, g, g's stream. LEAD_STANDBY is 3 because g comes without a stream, and LEAD_LOC is 0
// because such a method gets no record.
enum { LEAD_REC = 1, LEAD_STREAM = 2, LEAD_TWO = 4, LEAD_STANDBY = 3, LEAD_LOC = 0 };

struct Sequence {
    int code;
    const char *name;
    int lead;
    std::function<int(pfa_file *f, int method, pfa_file *g, int type)> call;
    pfaloc_method_fn recorder;
    std::vector<bool> pointers; /* which further arguments are pointers */
};

template <class F> struct Pointers;
template <class... A> struct Pointers<int (*)(A...)> {
    // Drops the leading records and streams and keeps the pointer flags of the rest. For a method
    // taking file, stream, file, three ints and three pointers, a lead of 3 leaves three false and
    // three true.
    static std::vector<bool> tail(size_t lead)
    {
        std::vector<bool> all = {std::is_pointer_v<A>...};
        return std::vector<bool>(all.begin() + (long)lead, all.end());
    }
};

// A row's form picks one of these by token pasting. The stream form passes no more than the record
// form does, because the dispatcher finds the stream itself; the location form passes a type in
// place of a record.
#define CALL_REC(letters, args) pfaloc_call_##letters(f, method PLM_UNPAREN args)
#define CALL_STREAM CALL_REC
#define CALL_TWO(letters, args) pfaloc_call_##letters(f, method, g PLM_UNPAREN args)
#define CALL_STANDBY CALL_TWO
#define CALL_LOC(letters, args) pfaloc_call_##letters(type, method PLM_UNPAREN args)

const std::vector<Sequence> &sequences()
{
    // Built at the first call and shared afterwards. Each PLM_SEQ line of the included list turns
    // into a row with its dispatcher call, matching recorder and pointer flags, so a sequence
    // added there gets its row without a change here.
    static const std::vector<Sequence> all = {
#define PLM_SEQ(code, letters, form, params, args)                                                                     \
    {code,                                                                                                             \
     #letters,                                                                                                         \
     LEAD_##form,                                                                                                      \
     []([[maybe_unused]] pfa_file *f, [[maybe_unused]] int method, [[maybe_unused]] pfa_file *g,                       \
        [[maybe_unused]] int type) { return CALL_##form(letters, args); },                                             \
     (pfaloc_method_fn)Recorder<pfaloc_##letters##_fn>::call,                                                          \
     Pointers<pfaloc_##letters##_fn>::tail(LEAD_##form)},
#include "fileaccess/pfaloc_calls.def"
    };
    return all;
}

/* The first method of each calling sequence, -1 for one no method has. */
int firstMethod(int code)
{
    static const std::vector<int> first = [] {
        std::vector<int> v(PLM_CALL_CODES, -1);
        // The index here is an entry's place in the list, not its number column, so the list has
        // to stand in method order without gaps.
        int codes[PFA_METHODS] = {
#define PFA_METHOD(number, name, seq, stream) PLM_CALL_##seq,
#include "fileaccess/pfaloc_methods.def"
        };
        // Going down from the last method lets the lowest number be written last and win.
        for (int m = PFA_METHODS - 1; m >= 0; m--)
            v[codes[m]] = m;
        return v;
    }();
    return first[code];
}

class Dispatch : public Reports {};

int answer(int value) { return value; }
int answer5(pfa_file *) { return 5; }
int answer0(pfa_file *) { return 0; }

} // namespace

TEST_F(Dispatch, LocationTypeZeroGivesMinusOneWithoutReport)
{
    Rec f, g;
    f->location = 0;
    // Trace mode notes calls to empty slots of a real type, so running in it shows that type 0 is
    // let through silently even then.
    set_run_mode(9998);
    for (const Sequence &s : sequences()) {
        int m = firstMethod(s.code);
        if (m < 0)
            continue;
        EXPECT_EQ(s.call(f, m, g, 0), -1) << s.name;
    }
    set_run_mode(1);
    EXPECT_EQ(take(), "");
}

TEST_F(Dispatch, EachSequencePassesItsArgumentsInOrder)
{
    TestLocation loc(LOC_B);
    for (const Sequence &s : sequences())
        if (int m = firstMethod(s.code); m >= 0)
            loc.method(m, s.code, s.recorder);
    Rec f, g;
    f->location = g->location = loc.type();
    openWith(f, nullptr);
    openWith(g, nullptr);
    int covered = 0;
    for (const Sequence &s : sequences()) {
        int m = firstMethod(s.code);
        if (m < 0)
            continue;
        covered++;
        seen.clear();
        ASSERT_EQ(s.call(f, m, g, loc.type()), 77) << s.name;
        /* The leading arguments in the order f, its stream, g, g's stream. */
        std::vector<uintptr_t> lead = {word((pfa_file *)f), word(f->stream), word((pfa_file *)g), word(g->stream)};
        std::vector<uintptr_t> expected(lead.begin(), lead.begin() + s.lead);
        // The k of a1, a2 and so on starts at 1: the first further argument is expected as 0x1001
        // if it is a pointer and as 101 if it is a number.
        for (size_t k = 0; k < s.pointers.size(); k++)
            expected.push_back(s.pointers[k] ? 0x1000 + k + 1 : 100 + k + 1);
        EXPECT_EQ(seen, expected) << s.name;
    }
    // Sequences without a method are skipped silently, so the count guards against a table that
    // skips too much. It has to change when a new method brings in a sequence that had none.
    EXPECT_EQ(covered, 31); /* FFP, FLPI, FPPPP... have no method */
    EXPECT_EQ(take(), "");
}

TEST_F(Dispatch, LookupRefusals)
{
    TestLocation loc(LOC_C);
    loc.method(
        PFAM_PfaChmod, PLM_CALL_FI, +[](pfa_file *, int) { return 3; });
    Rec f;
    f->location = loc.type();
    struct Case {
        std::function<int()> call;
        int result;
        std::string report;
    } cases[] = {
        {[&] { return pfaloc_call_FI(f, PFAM_PfaChmod, 1); }, 3, ""},
        {[&] { return pfaloc_call_FII(f, PFAM_PfaChmod, 1, 2); }, -1,
         crash("pfaloc_get_func_low", "tried to call PfaChmod with attrs 4")},
        {[&] { return pfaloc_call_F(f, 98); }, -1, crash("pfaloc_get_func_low", "no such method 98")},
        {[&] { return pfaloc_call_F(f, -1); }, -1, crash("pfaloc_get_func_low", "no such method -1")},
        {[&] {
             // 15 is one past the last type. The location is put back inside the case, since cases
             // after it use the same record.
             f->location = 15;
             int r = pfaloc_call_FI(f, PFAM_PfaChmod, 1);
             f->location = loc.type();
             return r;
         },
         -1, crash("pfaloc_get_func_low", "unknown location type 15 (out of range)")},
        {[&] { return pfaloc_call_F(f, PFAM_PfaMakeDir); }, -1, ""},
        {[&] { return pfaloc_call_FI(nullptr, PFAM_PfaChmod, 1); }, -1, ""},
        {[&] { return pfaloc_call_P(loc.type(), PFAM_PfaTxnMsgFree, nullptr); }, -1, ""},
        {[&] { return pfaloc_call_P(-2, PFAM_PfaTxnMsgFree, nullptr); }, -1,
         crash("pfaloc_get_func_low", "unknown location type -2 (out of range)")},
    };
    // Each case is compared with its exact report, the silent ones included: an empty slot,
    // whether reached by record or by type, and a null record give -1 and no text outside trace
    // mode.
    for (Case &c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.report;
        EXPECT_EQ(take(), c.report);
    }
    pfaloc_method_fn fn = nullptr;
    EXPECT_EQ(pfaloc_get_func_low(loc.type(), PFAM_PfaChmod, PLM_CALL_FI, &fn), 1);
    EXPECT_NE(fn, nullptr);
    pfa_file *var = f;
    EXPECT_EQ(pfaloc_get_func(&var, PFAM_PfaChmod, PLM_CALL_FI, &fn), 1);
    EXPECT_EQ(pfaloc_get_func(nullptr, PFAM_PfaChmod, PLM_CALL_FI, &fn), 0);

    /* In trace mode an empty slot of a real type is noted. */
    set_run_mode(9998);
    EXPECT_EQ(pfaloc_call_F(f, PFAM_PfaMakeDir), -1);
    set_run_mode(1);
    EXPECT_EQ(take(), "pfaloc_get_func_low:  calling undefined PfaMakeDir method for PfaZip (INFO MESSAGE)\n");
}

TEST_F(Dispatch, StreamsAndSubstitutes)
{
    // Static because the lambdas are turned into plain function pointers and so cannot capture
    // anything.
    static pfa_file *reached;
    TestLocation first(LOC_B), second(LOC_C), third(LOC_D);
    auto fgetc = +[](pfa_file *f, pfa_stream *s) {
        reached = f;
        return s == f->stream ? 1 : 0;
    };
    auto where = +[](pfa_file *f, void *, void *, short) {
        reached = f;
        return 2;
    };
    first.method(PFAM_PfaGetLocationString, PLM_CALL_FPPS, where).method(PFAM_PfaFgetc, PLM_CALL_FL, fgetc);
    third.method(PFAM_PfaFgetc, PLM_CALL_FL, fgetc)
        .method(
            PFAM_PfaCopyThruCookie, PLM_CALL_FLFLPP,
            +[](pfa_file *, pfa_stream *s, pfa_file *g, pfa_stream *gs, void *, void *) {
                // Answers 4 if gs belongs to the very record handed over as g. The test passes a
                // for g, so exchanging the stream for c's without the record, or the reverse,
                // would give 0.
                return s && gs == g->stream ? 4 : 0;
            });
    Rec a, b, c, d;
    a->location = first.type();
    b->location = second.type();
    c->location = third.type();
    // The chain runs from a to b to c, and c alone is opened. b's location has no method
    // registered here, so a call that stopped there would give -1.
    substitute(a, b);
    substitute(b, c);
    openWith(c, nullptr);

    /* A stream method reads through the donor's donor. */
    reached = nullptr;
    EXPECT_EQ(pfaloc_call_FL(a, PFAM_PfaFgetc), 1);
    EXPECT_EQ(reached, (pfa_file *)c);
    /* One that needs no stream runs on the record itself. */
    reached = nullptr;
    EXPECT_EQ(pfaloc_call_FPPS(a, PFAM_PfaGetLocationString, nullptr, nullptr, 0), 2);
    EXPECT_EQ(reached, (pfa_file *)a);
    /* A second record of a two-stream method is forwarded too. */
    EXPECT_EQ(pfaloc_call_FLFLPP(c, PFAM_PfaCopyThruCookie, a, nullptr, nullptr), 4);
    EXPECT_EQ(take(), "");

    /* Without a stream a stream method fails with 21. */
    d->location = first.type();
    EXPECT_EQ(pfaloc_call_FL(d, PFAM_PfaFgetc), 21);
    EXPECT_EQ(take(), crash("pfaloc_call_FL", "pfa_stream missing"));
    EXPECT_EQ(pfaloc_call_FLFLPP(c, PFAM_PfaCopyThruCookie, d, nullptr, nullptr), 21);
    EXPECT_EQ(take(), crash("pfaloc_call_FLFLPP", "pfa_stream missing"));
    /* A substituted record that lost its stream. */
    d->flags |= PFA_FL_SUBSTITUTE;
    // The flag says there is a donor, but the record was given none, so the failure is already met
    // while looking up the method and the report names pfaloc_get_func rather than the call. A
    // method that needs no stream is not affected.
    EXPECT_EQ(pfaloc_call_FL(d, PFAM_PfaFgetc), 21);
    EXPECT_EQ(take(), crash("pfaloc_get_func", "pfa_stream missing"));
    EXPECT_EQ(pfaloc_call_FPPS(d, PFAM_PfaGetLocationString, nullptr, nullptr, 0), 2);
    d->flags &= ~PFA_FL_SUBSTITUTE;
    EXPECT_EQ(take(), "");
}

TEST_F(Dispatch, StandbyStreamSlot)
{
    static pfa_stream *given;
    TestLocation loc(LOC_E);
    loc.method(
        PFAM_PfaDirGetEntryInfo, PLM_CALL_FLFIIIPPP,
        +[](pfa_file *, pfa_stream *s, pfa_file *, int fill, int, int, void *, void *, void *) {
            given = s;
            if (fill)
                s->handle = s;
            return 6;
        });
    Rec f;
    f->location = loc.type();
    EXPECT_EQ(pfaloc_call_FLFIIIPPP(f, PFAM_PfaDirGetEntryInfo, nullptr, 0, 0, 0, nullptr, nullptr, nullptr), 6);
    // f has no stream, yet the method is handed one. The dispatcher checks that extra stream
    // afterwards: writing a handle into it gives a report, but the answer 6 still comes back. Once
    // f is opened its own stream is passed, and writing there brings no report.
    EXPECT_NE(given, nullptr);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(pfaloc_call_FLFIIIPPP(f, PFAM_PfaDirGetEntryInfo, nullptr, 1, 0, 0, nullptr, nullptr, nullptr), 6);
    EXPECT_EQ(take(), crash("pfaloc_call_FLFIIIPPP", "stream not provided by caller but modified by function"));
    openWith(f, nullptr);
    EXPECT_EQ(pfaloc_call_FLFIIIPPP(f, PFAM_PfaDirGetEntryInfo, nullptr, 1, 0, 0, nullptr, nullptr, nullptr), 6);
    EXPECT_EQ(given, f->stream);
    EXPECT_EQ(take(), "");
}

class Registration : public Reports {};

TEST_F(Registration, EveryRefusalIsReportedAndChangesNothing)
{
    Rec f; /* the built-in types are registered */
    auto chmod = (pfaloc_method_fn) + [](pfa_file *, int) { return 9; };
    TestLocation loc(LOC_F);
    // The registry stays open for LOC_F from here to the end of the table. The cases depend on
    // that: several refusals come from naming another type while this one is open.
    ASSERT_TRUE(pfa_loc_register_append(LOC_F));
    EXPECT_EQ(take(), "");
    const std::string unnamed = ""; /* row 14 has no name */
    struct Case {
        std::function<int()> act;
        int result;
        std::string report;
    } cases[] = {
        {[] { return pfa_loc_register_setup(15); }, 0, crash("pfa_loc_register_setup", "invalid type index 15")},
        {[] { return pfa_loc_register_setup(-1); }, 0, crash("pfa_loc_register_setup", "invalid type index -1")},
        {[] { return pfa_loc_register_setup(PfaStdio); }, 0,
         crash("pfa_loc_register_setup", "type PfaStdio (8) already registered")},
        {[] { return pfa_loc_register_append(0); }, 0, crash("pfa_loc_register_append", "invalid type index 0")},
        {[] { return pfa_loc_register_append(15); }, 0, crash("pfa_loc_register_append", "invalid type index 15")},
        {[] {
             pfa_loc_method_register(LOC_F, 98, PLM_CALL_F, nullptr);
             return 0;
         },
         0, crash("pfa_loc_method_register", "invalid input")},
        {[&] {
             // The call after the refusal shows that nothing was stored: LOC_E still has no method
             // and gives -1.
             pfa_loc_method_register(LOC_E, PFAM_PfaChmod, PLM_CALL_FI, chmod);
             f->location = LOC_E;
             int r = pfaloc_call_FI(f, PFAM_PfaChmod, 0);
             f->location = 1;
             return r;
         },
         -1, crash("pfa_loc_method_register", "registry open for type " + unnamed + ", not type PfaSandbox")},
        {[&] {
             pfa_loc_method_register(LOC_F, PFAM_PfaChmod, PLM_CALL_FII, chmod);
             pfa_file *g = f;
             f->location = LOC_F;
             int r = pfaloc_call_FI(g, PFAM_PfaChmod, 0);
             f->location = 1;
             return r;
         },
         -1, crash("pfa_loc_method_register", "PfaChmod should be PLM_CALL_FI, not PLM_CALL_FII")},
        {[&] {
             /* An unknown code is stored all the same. */
             pfa_loc_method_register(LOC_F, PFAM_PfaChmod, 40, chmod);
             // Called through the right dispatcher the method answers 9, so a code outside the
             // known ones does not keep the entry from being found.
             f->location = LOC_F;
             int r = pfaloc_call_FI(f, PFAM_PfaChmod, 0);
             f->location = 1;
             pfa_loc_method_unregister(LOC_F, PFAM_PfaChmod);
             return r;
         },
         9, crash("pfa_loc_method_register", "unknown calling sequence code 40")},
        {[] {
             pfa_loc_method_unregister(LOC_E, PFAM_PfaChmod);
             return 0;
         },
         0, crash("pfa_loc_method_unregister", "registry open for type " + unnamed + ", not type PfaSandbox")},
        {[] { return pfa_loc_type_inherit_methods(LOC_F, 15); }, 0,
         crash("pfa_loc_type_inherit_methods", "args out of range")},
        {[] { return pfa_loc_inherit_all_methods(LOC_E, PfaStdFilesystem); }, 0,
         crash("pfa_loc_type_inherit_methods", "not currently registering PfaSandbox")},
        {[] { return pfa_loc_inherit_method(LOC_F, 3, PFAM_PfaChmod); }, 0,
         crash("pfa_loc_type_inherit_methods", "can't inherit methods from as-yet-unregistered PfaWorkspace")},
        {[] { return pfa_loc_inherit_method(LOC_F, PfaStdFilesystem, PFAM_PfaGetPropertiesURL); }, 0, ""},
        {[] { return pfa_location_unregister(15); }, 0, crash("pfa_location_unregister", "invalid type index 15")},
        {[] { return pfa_location_unregister(3); }, 0, ""},
    };
    // Two rows expect no report although they give 0: inheriting a method the source type does not
    // have, and withdrawing a type that is not registered.
    for (Case &c : cases) {
        EXPECT_EQ(c.act(), c.result) << c.report;
        EXPECT_EQ(take(), c.report);
    }
    EXPECT_EQ(pfa_loc_register_setup(0), 1);
    // The first closing call succeeds; after it no type is open, so closing again, or registering
    // a method as below, is refused with a report.
    EXPECT_EQ(pfa_loc_register_setup(0), 0);
    EXPECT_EQ(take(), crash("pfa_loc_register_setup", "closing unopened registry"));
    pfa_loc_method_register(LOC_F, PFAM_PfaChmod, PLM_CALL_FI, chmod);
    EXPECT_EQ(take(), crash("pfa_loc_method_register", "registry open for type NoLocation, not type " + unnamed));
    EXPECT_EQ(pfa_loc_register_append(3), 0);
    EXPECT_EQ(take(), crash("pfa_loc_register_append", "type index 3 not registered"));
    EXPECT_EQ(pfa_loc_is_registered(3), 0);
    EXPECT_EQ(pfa_loc_is_registered(-1), 0);
}

TEST_F(Registration, InheritanceCopiesSlots)
{
    TestLocation from(LOC_A);
    from.method(
            PFAM_PfaChmod, PLM_CALL_FI, +[](pfa_file *, int v) { return answer(v + 1); })
        .method(PFAM_PfaMakeDir, PLM_CALL_F, answer5);
    {
        TestLocation all(LOC_B);
        ASSERT_TRUE(pfa_loc_register_append(LOC_B));
        EXPECT_EQ(pfa_loc_inherit_all_methods(LOC_B, LOC_A), 1);
        pfa_loc_register_setup(0);
        Rec f;
        f->location = LOC_B;
        EXPECT_EQ(pfaloc_call_FI(f, PFAM_PfaChmod, 4), 5);
        EXPECT_EQ(pfaloc_call_F(f, PFAM_PfaMakeDir), 5);
    }
    TestLocation one(LOC_C);
    ASSERT_TRUE(pfa_loc_register_append(LOC_C));
    EXPECT_EQ(pfa_loc_inherit_method(LOC_C, LOC_A, PFAM_PfaMakeDir), 1);
    // A method missing in the source is answered with 0 and no report. Copying one method leaves
    // the others out, so chmod stays unknown in LOC_C.
    EXPECT_EQ(pfa_loc_inherit_method(LOC_C, LOC_A, PFAM_PfaRemoveDir), 0);
    pfa_loc_register_setup(0);
    Rec f;
    f->location = LOC_C;
    EXPECT_EQ(pfaloc_call_F(f, PFAM_PfaMakeDir), 5);
    EXPECT_EQ(pfaloc_call_FI(f, PFAM_PfaChmod, 4), -1);
    EXPECT_EQ(take(), "");
}

TEST_F(Registration, WithdrawalKeepsTheClaimAndRefusesAccess)
{
    TestLocation loc(LOC_D);
    loc.method(
           PFAM_PfaClaimLocation, PLM_CALL_FPPP, +[](pfa_file *, void *, void *, void *) { return 0; })
        .method(
            PFAM_PfaAccess, PLM_CALL_FII, +[](pfa_file *, int, int) { return 1; })
        .method(PFAM_PfaMakeDir, PLM_CALL_F, answer5);
    Rec f;
    f->location = LOC_D;
    EXPECT_EQ(pfaloc_call_FII(f, PFAM_PfaAccess, 0, 0), 1);
    // Withdrawal leaves the type registered with its claim method. Access, which answered 1
    // before, now gives 0 in each of the modes tried, while the other method is gone and gives the
    // -1 of an empty slot.
    EXPECT_EQ(pfa_location_unregister(LOC_D), 1);
    EXPECT_EQ(pfa_loc_is_registered(LOC_D), 1);
    EXPECT_EQ(pfaloc_call_FPPP(f, PFAM_PfaClaimLocation, nullptr, nullptr, nullptr), 0);
    for (int mode : {0, 2, 4, 6})
        EXPECT_EQ(pfaloc_call_FII(f, PFAM_PfaAccess, mode, 0), 0);
    EXPECT_EQ(pfaloc_call_F(f, PFAM_PfaMakeDir), -1);
    EXPECT_EQ(take(), "");
    // The kept claim would take names from the tests that follow.
    pfatest::withdrawTestClaims();
}

TEST_F(Registration, SupportsMethod)
{
    TestLocation plain(LOC_A), asking(LOC_B);
    asking.method(PFAM_PfaMakeDir, PLM_CALL_F, answer5)
        .method(
            PFAM_PfaLocSupportsMethod, PLM_CALL_FI, +[](pfa_file *, int m) { return m == PFAM_PfaMakeDir ? 7 : 0; });
    TestLocation plain2(LOC_C);
    plain2.method(PFAM_PfaMakeDir, PLM_CALL_F, answer5);
    Rec f;
    f->location = LOC_C;
    // Without a method of its own to ask, the location is judged by its slot: -1 for a filled one,
    // 0 for an empty one. A location that does have the asking method has its answer passed on,
    // here 7.
    EXPECT_EQ(pfaloc_supports_method(f, PFAM_PfaMakeDir), -1);
    EXPECT_EQ(pfaloc_supports_method(f, PFAM_PfaRemoveDir), 0);
    f->location = LOC_B;
    EXPECT_EQ(pfaloc_supports_method(f, PFAM_PfaMakeDir), 7);
    EXPECT_EQ(pfaloc_supports_method(f, PFAM_PfaRemoveDir), 0);
    EXPECT_EQ(pfaloc_supports_method(nullptr, PFAM_PfaMakeDir), 0);
    EXPECT_EQ(take(), "");
    f->location = 20;
    EXPECT_EQ(pfaloc_supports_method(f, PFAM_PfaMakeDir), 0);
    EXPECT_EQ(take(), crash("pfaloc_supports_method", "unknown location type 20 (out of range)"));
    f->location = 1;
}

/* Each query against a location with none of its methods and one with all,
** each answering a value of its own. */
TEST_F(Dispatch, QueryWrappers)
{
    // Static so that the captureless lambdas can read it; the case-sensitivity checks further down
    // change its text between calls.
    static char property[16];
    TestLocation none(LOC_A), all(LOC_B);
    all.method(
           PFAM_PfaGetLocationString, PLM_CALL_FPPS,
           +[](pfa_file *, void *b, void *n, short) {
               strcpy((char *)b, "loc:");
               *(int *)n = 4;
               return 0;
           })
        .method(
            PFAM_PfaGetNeutralLocation, PLM_CALL_FPPS,
            +[](pfa_file *, void *b, void *, short) {
                strcpy((char *)b, "///n/");
                return 3;
            })
        .method(
            PFAM_PfaLocVIZTagControl, PLM_CALL_FIP, +[](pfa_file *, int kind, void *) { return kind; })
        .method(PFAM_PfaIsRemoteMounted, PLM_CALL_F, answer0)
        .method(PFAM_PfaCaseSensitiveLoc, PLM_CALL_F, answer0)
        .method(PFAM_PfaLocIsTransient, PLM_CALL_F, answer5)
        .method(
            PFAM_PfaLocGetVersioning, PLM_CALL_F, +[](pfa_file *) { return 4; })
        .method(PFAM_PfaLocDisallowsDrafix, PLM_CALL_F, answer0)
        .method(
            PFAM_PfaGetProperty, PLM_CALL_FIP,
            +[](pfa_file *, int p, void *out) {
                strcpy((char *)out, p == 5 ? "true" : property);
                return 0;
            })
        .method(PFAM_PfaLocIsLogicalOffline, PLM_CALL_F, answer0)
        .method(
            PFAM_PfaGetIconPaths, PLM_CALL_FPP,
            +[](pfa_file *, void *, void *count) {
                *(int *)count = 2;
                return 0;
            })
        .method(
            PFAM_PfaGet2ndContentMsg, PLM_CALL_FPPPPP,
            +[](pfa_file *, void *, void *, void *, void *out, void *) {
                *(void **)out = out;
                return 0;
            })
        .method(
            PFAM_PfaGetTransactionOwner, PLM_CALL_FF, +[](pfa_file *, pfa_file *) { return 6; })
        .method(
            PFAM_PfaOpenTransaction, PLM_CALL_FIP, +[](pfa_file *, int n, void *) { return n; })
        .method(
            PFAM_PfaAddTransactionHints, PLM_CALL_FIP, +[](pfa_file *, int n, void *) { return n + 1; })
        .method(
            PFAM_PfaTestTransaction, PLM_CALL_FIPPP,
            +[](pfa_file *, int, void *, void *o1, void *o2) {
                *(int *)o1 = 1;
                *(int *)o2 = 2;
                return 8;
            })
        .method(
            PFAM_PfaCloseTransaction, PLM_CALL_FIPP,
            +[](pfa_file *, int, void *o1, void *) {
                *(int *)o1 = 3;
                return 9;
            })
        .method(
            PFAM_PfaTxnMsgGetInfo, PLM_CALL_PPPP, +[](void *, void *, void *, void *) { return 10; })
        .method(
            PFAM_PfaTxnMsgFree, PLM_CALL_P, +[](void *) { return 11; });

    Rec f;
    char buf[PFA_NAME_SIZE];
    // o1 and o2 start at -5, and out below at a non-null address, so the zeros and the null
    // expected without the methods must have been written by the wrappers.
    int type = 0, count = 0, o1 = -5, o2 = -5;
    void *out = &type;
    for (int loc : {LOC_A, LOC_B}) {
        SCOPED_TRACE(loc);
        bool has = loc == LOC_B;
        f->location = loc;
        EXPECT_EQ(pfa_get_location_string(f, buf, &type), has ? 0 : -1);
        EXPECT_EQ(type, loc);
        EXPECT_STREQ(buf, has ? "loc:" : "");
        EXPECT_EQ(pfa_get_neutral_location(f, buf, &type), has ? 3 : -1);
        EXPECT_EQ(pfaloc_viz_tag_control(f, nullptr, 64), has ? 64 : 0);
        EXPECT_EQ(pfaloc_viz_tag_control(f, nullptr, 128), has ? 128 : 0);
        EXPECT_EQ(pfa_is_remote_mounted(f), has ? 0 : -1);
        EXPECT_EQ(pfa_loc_is_transient(f), has ? 5 : 0);
        EXPECT_EQ(pfa_loc_versioning(f), has ? 4 : 3);
        // The method asks the opposite question, so its 0 turns into 1. Without the method the
        // result is 0, and the same holds for the offline query further down.
        EXPECT_EQ(pfa_loc_allows_drafix(f), has ? 1 : 0);
        EXPECT_EQ(pfa_get_property(f, 2, buf), has ? 0 : 11);
        EXPECT_EQ(pfa_loc_property_5(f), 1); /* without the method: not a PDM workspace */
        EXPECT_EQ(pfa_loc_is_logically_online(f), has ? 1 : 0);
        EXPECT_EQ(pfa_get_icon_paths(f, buf, &count), has ? 0 : 11);
        EXPECT_EQ(pfa_get_2nd_content_msg(f, nullptr, nullptr, nullptr, &out, nullptr), has ? 1 : 0);
        // The method writes the address it was given, so out holding its own address proves that
        // the caller's pointer was passed straight through.
        EXPECT_EQ(out, has ? (void *)&out : nullptr);
        EXPECT_EQ(pfa_get_transaction_owner(f, f), has ? 6 : 2);
        EXPECT_EQ(pfa_open_transaction(f, 12, nullptr), has ? 12 : 0);
        EXPECT_EQ(pfa_add_transaction_hints(f, 12, nullptr), has ? 13 : 0);
        EXPECT_EQ(pfa_test_transaction(f, 1, nullptr, &o1, &o2), has ? 8 : 0);
        EXPECT_EQ(o1, has ? 1 : 0);
        EXPECT_EQ(o2, has ? 2 : 0);
        o1 = o2 = -5;
        EXPECT_EQ(pfa_close_transaction(f, 1, &o1, &o2), has ? 9 : 0);
        EXPECT_EQ(o1, has ? 3 : 0);
        // The method sets just its first output, so the 0 here comes from the wrapper clearing
        // both before the call.
        EXPECT_EQ(o2, 0);
        EXPECT_EQ(pfa_txn_msg_get_info(loc, nullptr, nullptr, nullptr, nullptr), has ? 10 : -1);
        EXPECT_EQ(pfa_txn_msg_free(loc, nullptr), has ? 11 : -1);
    }
    EXPECT_EQ(take(), "");

    /* Case sensitivity: the method, else property 11, else true. */
    f->location = LOC_B;
    EXPECT_EQ(pfa_loc_case_sensitive(f), 0);
    f->location = LOC_A;
    EXPECT_EQ(pfa_loc_case_sensitive(f), 1);
    {
        TestLocation byProperty(LOC_C);
        byProperty.method(
            PFAM_PfaGetProperty, PLM_CALL_FIP, +[](pfa_file *, int, void *out) {
                strcpy((char *)out, property);
                return 0;
            });
        f->location = LOC_C;
        strcpy(property, "true");
        EXPECT_EQ(pfa_loc_case_sensitive(f), 1);
        strcpy(property, "false");
        EXPECT_EQ(pfa_loc_case_sensitive(f), 0);
    }

    /* Bad arguments and an answer out of the set. */
    f->location = LOC_B;
    EXPECT_EQ(pfa_get_location_string(nullptr, buf, &type), 11);
    EXPECT_EQ(pfa_get_location_string(f, nullptr, &type), 11);
    // Property numbers run from 1 to 11: 0 and 12 are refused with 9, and so is a missing buffer.
    EXPECT_EQ(pfa_get_property(f, 0, buf), 9);
    EXPECT_EQ(pfa_get_property(f, 12, buf), 9);
    EXPECT_EQ(pfa_get_property(f, 1, nullptr), 9);
    EXPECT_EQ(pfa_get_icon_paths(f, nullptr, &count), 9);
    // The registered method writes through this pointer, so the wrapper has to return before
    // calling it.
    EXPECT_EQ(pfa_get_2nd_content_msg(f, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(take(), "");
    // The method returns the kind it was asked for, so asking for 3 makes it answer 3. That is not
    // an accepted value, unlike 64 and 128 above, and becomes 0 with a report.
    EXPECT_EQ(pfaloc_viz_tag_control(f, nullptr, 3), 0);
    EXPECT_EQ(take(), crash("pfaloc_viz_tag_control", "invalid result 3"));
    f->location = 1;
}
