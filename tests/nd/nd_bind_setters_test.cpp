/*
** The numeric text setters of the ND bindings as one table: every text on
** int, real and bool fields (own, inherited and union-case attributes) and on
** the two int containers. The expected outcome comes from the C library:
** strtol clamped to 32 bits, strtod in the C locale with the whole text
** consumed, "true"/"false" only. The real rows run again in a child whose
** host made a decimal-comma LC_NUMERIC its locale.
*/
#include <gtest/gtest.h>

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "jix/jixstd/services/jixexcept.h"
#include "nd/gen/nds11nall.h"
#include "tests/nd/ndtest.h"
#include "tests/support/qmochars_testutil.h"

namespace {

enum Kind { Int, Real, Bool };
const char *const kKindWord[] = {"int", "real", "bool"};

/* What the setter should do with a text: take a value or refuse it. */
struct Expected {
    bool accepted;
    double value;
};

Expected reference(Kind kind, const char *text)
{
    bool null = text == nullptr || text == XTEXT_NULL;
    switch (kind) {
    case Int: {
        if (null)
            return {true, (double)INT32_MIN};
        char *end = nullptr;
        long v = std::strtol(text, &end, 10);
        if (end == text)
            return {false, 0};
        return {true, (double)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v)};
    }
    case Real: {
        if (null)
            return {true, 1e126};
        locale_t c = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
        char *end = nullptr;
        double v = strtod_l(text, &end, c);
        freelocale(c);
        return {*end == '\0', v};
    }
    case Bool:
        if (null)
            return {true, 0x80};
        if (std::strcmp(text, "true") == 0)
            return {true, 1};
        if (std::strcmp(text, "false") == 0)
            return {true, 0};
        return {false, 0};
    }
    return {false, 0};
}

/* One attribute or container slot: a fresh object holding `kSentinel` of
** its kind, the setter, and the value read back afterwards. */
constexpr int32_t kIntSentinel = 77;
constexpr double kRealSentinel = 0.25;
constexpr unsigned char kBoolSentinel = 0x55;

struct Target {
    const char *what;
    Kind kind;
    /* Sets the text on a fresh object; answers the value afterwards through
    ** `after`, also when the setter threw. */
    std::function<void(const char *text, const std::function<void(double)> &after)> run;
};

/* A fresh object of implementation class C, the attribute at member m set to
** the sentinel, then set(text) with the object as its factory made it. */
template <class C, class V, class Base = C>
Target attribute(const char *what, Kind kind, V Base::*member, V sentinel, void (*set)(void *, const char *))
{
    return {what, kind, [=](const char *text, const std::function<void(double)> &after) {
                xrchandle<C> o(C::factory(0));
                o.get()->*member = sentinel;
                struct Read {
                    C *o;
                    V Base::*m;
                    const std::function<void(double)> &after;
                    ~Read() { after((double)(o->*m)); }
                } read{o.get(), member, after};
                set(o.get(), text);
            }};
}

const std::vector<Target> &targets()
{
    static const std::vector<Target> all = {
        attribute<ND_SR_UnOperation_L03_i>("SR_UnOperation_L03.Operation", Int, &ND_SR_UnOperation_L03_i::Operation,
                                           kIntSentinel, s11n_set_SR_UnOperation_L03_i_Operation),
        attribute<ND_ExplStateRule_L01_i, int32_t, ND_VMBaseType_L01_i>("ExplStateRule_L01.Id (inherited)", Int,
                                                                        &ND_VMBaseType_L01_i::Id, kIntSentinel,
                                                                        s11n_set_ExplStateRule_L01_i_Id),
        attribute<ND_SimpleValue_J03_i>("SimpleValue_J03.Integer (case)", Int, &ND_SimpleValue_J03_i::Integer,
                                        kIntSentinel, s11n_set_SimpleValue_J03_i_Integer),
        {"InterpArr_K01 element", Int,
         [](const char *text, const std::function<void(double)> &after) {
             xrchandle<ND_InterpArr_K01> seq(ND_InterpArr_K01::create());
             seq->append(kIntSentinel);
             struct Read {
                 ND_InterpArr_K01 *s;
                 const std::function<void(double)> &after;
                 ~Read() { after(s->length() == 1 ? (double)s->get(0) : -1.5); }
             } read{seq.get(), after};
             s11n_setElement_InterpArr_K01_i(seq.get(), 0, text);
         }},
        {"ParameAccessTbl value", Int,
         [](const char *text, const std::function<void(double)> &after) {
             xrchandle<ND_ParameAccessTbl> dict(ND_ParameAccessTbl::create());
             dict->set("k", kIntSentinel);
             struct Read {
                 ND_ParameAccessTbl *d;
                 const std::function<void(double)> &after;
                 ~Read()
                 {
                     int32_t v = 0;
                     after(d->lookup("k", &v) ? (double)v : -1.5);
                 }
             } read{dict.get(), after};
             s11n_setValue_ParameAccessTbl_i(dict.get(), "k", text);
         }},
        attribute<ND_CompMatrix_i>("CompMatrix.E_00", Real, &ND_CompMatrix_i::E_00, kRealSentinel,
                                   s11n_set_CompMatrix_i_E_00),
        attribute<ND_Value_K01_i, double, ND_Value_J03_i>("Value_K01.DoubleEpsilon (inherited)", Real,
                                                          &ND_Value_J03_i::DoubleEpsilon, kRealSentinel,
                                                          s11n_set_Value_K01_i_DoubleEpsilon),
        attribute<ND_SimpleValue_J03_i>("SimpleValue_J03.Real (case)", Real, &ND_SimpleValue_J03_i::Real, kRealSentinel,
                                        s11n_set_SimpleValue_J03_i_Real),
        attribute<ND_RangeRestriction_L03_i>("RangeRestriction_L03.InclMin", Bool, &ND_RangeRestriction_L03_i::InclMin,
                                             kBoolSentinel, s11n_set_RangeRestriction_L03_i_InclMin),
        attribute<ND_Model_K01_i, unsigned char, ND_Model_J03_i>("Model_K01.Verified (inherited)", Bool,
                                                                 &ND_Model_J03_i::Verified, kBoolSentinel,
                                                                 s11n_set_Model_K01_i_Verified),
        attribute<ND_SimpleValue_J03_i>("SimpleValue_J03.Bool (case)", Bool, &ND_SimpleValue_J03_i::Bool, kBoolSentinel,
                                        s11n_set_SimpleValue_J03_i_Bool),
    };
    return all;
}

/* The texts of the table; null stands for the null text in both spellings. */
const char *const kTexts[] = {"12abc", "1.5",   " 42",         "42 ",  "99999999999", "-2147483648", "",
                              " 1.5",  "1.5 ",  "7x",          "true", "false",       "1",           "TRUE",
                              " true", " \t\n", "-2147483649", "1e3",  "-",           nullptr,       XTEXT_NULL};

double sentinelOf(Kind kind) { return kind == Int ? kIntSentinel : kind == Real ? kRealSentinel : kBoolSentinel; }

bool sameValue(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/* Runs every text on every target of the kinds given. */
void runTable(std::initializer_list<Kind> kinds)
{
    for (const Target &t : targets()) {
        if (std::find(kinds.begin(), kinds.end(), t.kind) == kinds.end())
            continue;
        for (const char *text : kTexts) {
            std::string shown = text == nullptr      ? "(nullptr)"
                                : text == XTEXT_NULL ? "(null marker)"
                                                     : std::string("\"").append(text) + "\"";
            SCOPED_TRACE(std::string(t.what) + " <- " + shown);
            Expected want = reference(t.kind, text);
            double after = -2.5;
            std::string raised;
            xany offending;
            try {
                t.run(text, [&](double v) { after = v; });
            } catch (xthrowable *e) {
                xrchandle<xthrowable> hold(e);
                xrcrelease(xobjectof(e));
                jixXTypeMismatch *m = jixXTypeMismatch::tryNarrow(xobjectof(e));
                raised = m ? (const char *)m->getTypeName() : "(another exception)";
                if (m)
                    offending = m->getJixObject();
            }
            if (want.accepted) {
                EXPECT_EQ(raised, "");
                EXPECT_TRUE(sameValue(after, want.value)) << after << " != " << want.value;
            } else {
                EXPECT_EQ(raised, kKindWord[t.kind]);
                EXPECT_EQ(offending.kind(), xany::String);
                EXPECT_EQ(offending.kind() == xany::String ? std::string(xstrview(offending.toString())) : "", text);
                EXPECT_TRUE(sameValue(after, sentinelOf(t.kind))) << "the attribute changed to " << after;
            }
        }
    }
}

TEST(NdBindSetters, NumericTextsAgainstTheCLibrary)
{
    /* The table reaches both outcomes on every kind. */
    for (Kind k : {Int, Real, Bool}) {
        int accepted = 0, refused = 0;
        for (const char *text : kTexts)
            (reference(k, text).accepted ? accepted : refused)++;
        EXPECT_GT(accepted, 2);
        EXPECT_GT(refused, 2);
    }
    runTable({Int, Real, Bool});
}

TEST(NdBindSetters, ACaseSetterLeavesTheDiscriminator)
{
    xrchandle<ND_SimpleValue_J03_i> u(ND_SimpleValue_J03_i::factory(0));
    s11n_set_SimpleValue_J03_i_Integer(u.get(), "3");
    EXPECT_EQ(u->Integer, 3);
    EXPECT_EQ(u->discr, (int32_t)0x80000000);
    s11n_setDiscr_SimpleValue_J03_i(u.get(), 2);
    s11n_set_SimpleValue_J03_i_Real(u.get(), "0.5");
    EXPECT_EQ(u->discr, 2);
    EXPECT_EQ(u->Real, 0.5);
}

TEST(NdBindSetters, RealsReadTheSameUnderADecimalCommaHost)
{
    bool ran = charstest::inDecimalCommaChild([] {
        /* The host's own conversion now stops at the point. */
        char *end = nullptr;
        if (std::strtod("1.5", &end) != 1.0)
            return false;
        runTable({Real});
        return true;
    });
    if (!ran)
        GTEST_SKIP() << "localedef or the de_DE sources are not installed";
}

} // namespace
