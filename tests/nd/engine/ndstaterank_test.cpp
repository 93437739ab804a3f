/*
** The PDM state rank definition: its attributes, the rank its relation
** computes over the PDM state parameters, and its addition to the held
** global definitions once per set.
*/
#include "nd/engine/ndstaterank.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "nd/engine/ndneutral.h"
#include "nd/engine/relresolver.h"
#include "tests/nd/ndreltest.h"

namespace {

using namespace ndreltest;

// Checks the PDM state rank definition in three steps: what a freshly made definition holds, what
// its relation computes when a RelationResolver feeds it parameter values, and how it joins the
// globally held definition set. The last test uses setOf to build sets and rankCount to look for
// the rank. The held set is shared state, so that test ends by handing over null and leaves none
// held.
TEST(NdStateRank, DefinitionNamesAComputedInteger)
{
    xrchandle<ND_ParameterDef_L03> d = nd_make_state_rank_param_def();
    ASSERT_FALSE(d.isNull());
    EXPECT_EQ(textOf(d->getVyrEName()), textOf("QVL_PDM_STATE_HEUR_RANK"));
    EXPECT_EQ(textOf(d->getDBName()), textOf("QVL_PDM_STATE_HEUR_RANK"));
    EXPECT_EQ(d->getValueType(), 2);
    EXPECT_EQ(d->get_Class(), 0x13);
    EXPECT_EQ(d->getIsChanged(), 0);
    EXPECT_TRUE(d->getLabel().isNull());
    EXPECT_TRUE(d->getDefault().isNull());
    EXPECT_TRUE(d->getAccessTbl().isNull());
    EXPECT_TRUE(d->getDefinitOwner().isNull());
    EXPECT_TRUE(d->getQuantType().isNull());
    EXPECT_TRUE(d->getDescription().IsNull());
    // Asserted rather than expected, because the next line reads through the restriction.
    ASSERT_FALSE(d->getRestriction().isNull());
    EXPECT_EQ(d->getRestriction()->getDiscr(), 4);
}

TEST(NdStateRank, RelationRanksByThePdmState)
{
    // The rows fix an order of precedence. Unless QVL_MODIFIED_IN_SESSION is 1 the result is null.
    // PDM_OUT_OF_DATE then gives 5 even when PDM_TEAM_MODIFIED is 1, which alone turns an
    // importance of 7 into 4. With neither flag set, the importance rank passes through unchanged.
    const struct {
        std::vector<std::pair<const char *, int>> state;
        std::string rank;
    } cases[] = {
        {{{"QVL_PDM_IMPORTANCE_RANK", 7}}, "null"}, /* not modified in session: no rank */
        {{{"QVL_MODIFIED_IN_SESSION", 0}, {"QVL_PDM_IMPORTANCE_RANK", 7}}, "null"},
        {{{"QVL_MODIFIED_IN_SESSION", 1}, {"QVL_PDM_IMPORTANCE_RANK", 7}}, "Integer 7"},
        {{{"QVL_MODIFIED_IN_SESSION", 1}, {"QVL_PDM_IMPORTANCE_RANK", 7}, {"PDM_TEAM_MODIFIED", 1}}, "Integer 4"},
        {{{"QVL_MODIFIED_IN_SESSION", 1}, {"PDM_TEAM_MODIFIED", 0}, {"QVL_PDM_IMPORTANCE_RANK", 2}}, "Integer 2"},
        {{{"QVL_MODIFIED_IN_SESSION", 1}, {"PDM_TEAM_MODIFIED", 1}, {"PDM_OUT_OF_DATE", 1}}, "Integer 5"},
        {{{"QVL_MODIFIED_IN_SESSION", 1}, {"PDM_OUT_OF_DATE", 0}, {"QVL_PDM_IMPORTANCE_RANK", 1}}, "Integer 1"},
        {{{"QVL_MODIFIED_IN_SESSION", 1}}, "null"}, /* no importance rank to start from */
    };
    xrchandle<ND_ValueRestriction_L03> restriction = nd_make_state_rank_restriction();
    ASSERT_EQ(restriction->getDiscr(), 4);
    for (const auto &c : cases) {
        // A fresh dictionary for each row keeps absent parameters absent. Values left from the
        // seventh row would give the last one a rank of 1 instead of null.
        xrchandle<ND_ValueDict_L03> values(ND_ValueDict_L03::create());
        std::string label;
        for (const auto &[name, v] : c.state) {
            values->set(name, vInt(v));
            label += std::string(name) + "=" + std::to_string(v) + " ";
        }
        RelationResolver resolver(nullptr, values, nullptr, nullptr);
        EXPECT_EQ(describe(restriction->getRelation()->evaluate(resolver)), c.rank) << label;
    }
}

// Makes a set with one definition for each class, named after it, so 6 gives P6. The class is the
// part that matters here: it decides whether the rank gets added.
xrchandle<ND_GlobalParamDefSet_L03> setOf(std::vector<int> classes)
{
    xrchandle<ND_GlobalParamDefSet_L03_i> set(new ND_GlobalParamDefSet_L03_i(ndfactory, 0));
    xrchandle<ND_ParamDefArr_L03> list(ND_ParamDefArr_L03::create());
    for (int k : classes) {
        std::string name = "P";
        name += std::to_string(k);
        list->append(new ND_ParameterDef_L03_i(xstring(name.c_str()), xstring(), nullptr, 2, nullptr, nullptr, nullptr,
                                               nullptr, k, 0, nullptr, xstring()));
    }
    set->setParamDefs(list);
    return set.get();
}

// Tells only whether the rank is present, so it would return 1 for a duplicate too. The length
// checks beside it are what catch a second copy.
int rankCount(const xrchandle<ND_GlobalParamDefSet_L03> &set)
{
    return nd_find_param_def_l03(set->getParamDefs(), "QVL_PDM_STATE_HEUR_RANK").isNull() ? 0 : 1;
}

TEST(NdStateRank, AddedOncePerSetAndHeld)
{
    xrchandle<ND_GlobalParamDefSet_L03> set = setOf({0, 6});
    EXPECT_TRUE(nd_set_global_param_defs_with_rank(set));
    EXPECT_EQ(nd_global_param_defs().get(), set.get());
    // Neither 0 nor 6 has bit 0x10, so the two definitions gain the rank and become three.
    ASSERT_EQ(set->getParamDefs()->length(), 3);
    EXPECT_EQ(rankCount(set), 1);
    EXPECT_TRUE(nd_set_global_param_defs_with_rank(set));
    EXPECT_EQ(set->getParamDefs()->length(), 3) << "the rank is there already";

    /* A definition with the computed bit already leaves the set as it is. */
    for (int k : {0x10, 0x13, 0x30}) {
        // Each k contains bit 0x10 and the other class, 1, does not, so one such definition
        // anywhere in the set is enough. The rank's own class, 0x13, has the bit as well.
        xrchandle<ND_GlobalParamDefSet_L03> computed = setOf({1, k});
        EXPECT_TRUE(nd_set_global_param_defs_with_rank(computed));
        EXPECT_EQ(computed->getParamDefs()->length(), 2) << k;
        EXPECT_EQ(rankCount(computed), 0) << k;
    }

    /* A set without a definition sequence gets one holding the rank. */
    xrchandle<ND_GlobalParamDefSet_L03> empty(new ND_GlobalParamDefSet_L03_i(ndfactory, 0));
    EXPECT_TRUE(nd_set_global_param_defs_with_rank(empty));
    ASSERT_FALSE(empty->getParamDefs().isNull());
    EXPECT_EQ(empty->getParamDefs()->length(), 1);

    /* A null set holds nothing. */
    EXPECT_TRUE(nd_set_global_param_defs_with_rank(nullptr));
    EXPECT_TRUE(nd_global_param_defs().isNull());
}

} // namespace
