/*
** The relation resolver: definitions by name, and current values from the
** two dictionaries and the J03 parameters in that order.
*/
#include <gtest/gtest.h>

#include <cmath>

#include "nd/engine/relresolver.h"
#include "tests/nd/ndreltest.h"
#include "tests/nd/ndtest.h"

namespace {

using namespace ndreltest;

// Builds a value of the kind chosen by the number. Any number outside 1 to 5, such as the 0 used
// below, leaves the value unset.
xrchandle<ND_SimpleValue_J03> simpleJ03(int32_t discr)
{
    xrchandle<ND_SimpleValue_J03> s(new ND_SimpleValue_J03_i());
    switch (discr) {
    // 0x80 is neither 0 nor 1, so the expected text Bool 128 shows that the stored number is
    // carried over and not reduced to true.
    case 1: s->setBool(0x80); break;
    case 2: s->setInteger(-7); break;
    // Negative zero equals zero in a numeric comparison, so the sign can only be checked through
    // the printed form.
    case 3: s->setReal(-0.0); break;
    case 4: s->setString("\xc3\xa9t\xc3\xa9"); break;
    case 5: s->setTimeString("12:00"); break;
    default: break;
    }
    return s;
}

TEST(NdRelationResolver, FindsTheFirstDefinitionByItsExactName)
{
    xrchandle<ND_ParamDefArr_L03> defs(ND_ParamDefArr_L03::create());
    xrchandle<ND_ParameterDef_L03> first = definition("A"), second = definition("A"), other = definition("a");
    // The null slot and the definition without a name come first, so the search has to step over
    // both before it can find anything.
    defs->append(nullptr);
    defs->append(definition(nullptr));
    defs->append(other);
    defs->append(first);
    defs->append(second);
    defs->append(definition(""));
    RelationResolver r(defs, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.findDefinition("A").get(), first.get());
    EXPECT_EQ(r.findDefinition("a").get(), other.get());
    EXPECT_EQ(r.findDefinition(u"a").get(), other.get());
    // The empty name is a real name and finds the entry at index 5, whereas the null string two
    // lines below finds nothing, not even the nameless definition at index 1.
    EXPECT_EQ(r.findDefinition("").get(), defs->get(5).get());
    EXPECT_FALSE(r.findDefinition("A "));
    EXPECT_FALSE(r.findDefinition(xstring()));
    RelationResolver none(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(none.findDefinition("A"));
    EXPECT_FALSE(none.valueOf("A"));
}

TEST(NdRelationResolver, LooksInTheDictionariesThenTheJ03Parameters)
{
    xrchandle<ND_ValueDict_L03> first(ND_ValueDict_L03::create()), second(ND_ValueDict_L03::create());
    xrchandle<ND_ParamArray> params(ND_ParamArray::create());
    Val a1 = vInt(1), a2 = vInt(2), b2 = vInt(3);
    first->set("A", a1);
    // A null entry does not hide the name: the lookup goes on to the second dictionary and finds
    // 4.
    first->set("N", nullptr);
    second->set("A", a2);
    second->set("B", b2);
    second->set("N", vInt(4));
    // The lookup must pass a null parameter, one without a definition and a C without a value. The
    // next C, holding the string, then wins over the later one holding -7.
    params->append(nullptr);
    params->append(xrchandle<ND_Parameter_J03>(new ND_Parameter_J03_i(nullptr, new ND_Value_J03_i())));
    params->append(xrchandle<ND_Parameter_J03>(new ND_Parameter_J03_i(definitionJ03("C"), nullptr)));
    params->append(parameterJ03("C", simpleJ03(4), 0.5));
    params->append(parameterJ03("C", simpleJ03(2)));
    // B is also in the second dictionary, which is asked before the parameters, so this -7 must
    // not be returned.
    params->append(parameterJ03("B", simpleJ03(2)));
    for (int32_t d : {1, 2, 3, 4, 5, 0}) {
        // Builds a short name from the kind, for example K3 for the real value.
        char name[] = {'K', (char)('0' + d), 0};
        params->append(parameterJ03(name, simpleJ03(d)));
    }
    RelationResolver r(nullptr, first, second, params);

    EXPECT_EQ(r.valueOf("A").get(), a1.get());
    EXPECT_EQ(r.valueOf("B").get(), b2.get());
    EXPECT_EQ(describe(r.valueOf("N")), "Integer 4");
    EXPECT_FALSE(r.valueOf(xstring()));
    EXPECT_FALSE(r.valueOf("Z"));
    Val c = r.valueOf("C");
    EXPECT_EQ(describe(c), str("\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(c->getDoubleEpsilon(), 0.5);
    EXPECT_FALSE(c->getunit());
    // Every call converts afresh.
    EXPECT_NE(r.valueOf("C").get(), c.get());

    const struct {
        const char *name;
        std::string line;
    } converted[] = {{"K1", "Bool 128"},
                     {"K2", "Integer -7"},
                     {"K3", "Real " + realOf(-0.0)},
                     {"K4", str("\xc3\xa9t\xc3\xa9")},
                     {"K5", "TimeString '" + hexOf("12:00") + "'"},
                     {"K0", "unset"}};
    for (const auto &k : converted) {
        SCOPED_TRACE(k.name);
        Val v = r.valueOf(k.name);
        EXPECT_EQ(describe(v), k.line);
        ASSERT_TRUE(v);
        // These parameters were made without an epsilon of their own, unlike C with 0.5, and the
        // converted value reports this default.
        EXPECT_EQ(v->getDoubleEpsilon(), 1e126);
    }
    // A J03 value with nothing in it still converts to an object that reads as novalue, which
    // differs from the unset kind above. Only a null input gives a null result.
    EXPECT_EQ(describe(makeValueL03FromJ03(xrchandle<ND_Value_J03>(new ND_Value_J03_i()))), "novalue");
    EXPECT_FALSE(makeValueL03FromJ03(nullptr));
}

TEST(NdRelationResolver, HoldsItsInputsForItsLifetime)
{
    xrchandle<ND_ValueDict_L03> dict(ND_ValueDict_L03::create());
    const int32_t before = ndtest::count(dict.get());
    {
        RelationResolver r(nullptr, dict, dict, nullptr);
        // The same dictionary fills both places and is counted once for each, so the resolver
        // takes two references and must give back both.
        EXPECT_EQ(ndtest::count(dict.get()), before + 2);
    }
    EXPECT_EQ(ndtest::count(dict.get()), before);
}

} // namespace
