/*
** The ND tests run after the load sequence, as a host sees the library. The
** cold-cache cases run each in a child of this executable that skips it:
** VYR_ND_COLD set, one NdColdChild test selected.
*/
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "nd/descriptors/ndforce.h"
#include "nd/gen/nd_application_j03.h"
#include "nd/gen/nd_unit_k01.h"
#include "nd/gen/nd_value_restr_l03.h"
#include "nd/gen/nd_view_mgr_l03.h"
#include "tests/nd/ndtest.h"
#include "tests/support/vyrtestcmd.h"

// Decides once per process, before main, whether the load sequence runs. VYR_ND_COLD leaves the ND
// type caches empty, which the NdColdChild cases need, and their fixture then loads the object
// model alone. Several of those cases publish descriptors of their own under ND names and watch
// what the generated getters make of them, so the publishing has to come before the getter's first
// call. NdCold starts the cases in children and reads their output.
__attribute__((constructor)) static void loadRows()
{
    if (!getenv("VYR_ND_COLD"))
        qmoRunLoadSequence();
}

namespace {

/* Cold-cache cases: they run only in the child. */
class NdColdChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv("VYR_ND_COLD"))
            GTEST_SKIP() << "runs in a child of NdCold";
        jix_objmodel_load();
    }
};

// Registers a struct descriptor without attributes, so a test can tell it from a built one by
// pointer and by attrCount.
xrttistruct *publishStruct(const char *name)
{
    xrttistruct *d = new xrttistruct();
    d->init(name, true, 0, nullptr, 0, nullptr);
    xrtti::publish(d);
    return d;
}

/* Descriptors stay for the process's life, also once a later one replaces
** them in the registry. */
std::vector<xrtti *> &kept()
{
    static std::vector<xrtti *> *all = new std::vector<xrtti *>();
    return *all;
}

// Puts a union where a struct getter will look, the wrong kind on purpose.
void publishUnion(const char *name)
{
    xrttiunion *d = new xrttiunion();
    kept().push_back(d);
    d->init(name, true, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    xrtti::publish(d);
}

TEST_F(NdColdChild, ARegisteredDescriptorOfTheKindIsAdopted)
{
    xrttistruct *mine = publishStruct("nd_view_mgr_l01::VMBaseType_L01");
    EXPECT_EQ(ND_VMBaseType_L01::rtti(), mine);
    EXPECT_EQ(mine->attrCount(), 0);
    EXPECT_EQ(xrtti::lookup("nd_view_mgr_l01::VMBaseType_L01"), static_cast<xrtti *>(mine));
    // Two base steps up from VMCombState_L03 stands the same adopted pointer, so derived types are
    // built on it too.
    EXPECT_EQ(ND_VMCombState_L03::rtti()->baseAt(0)->baseAt(0), mine);
}

TEST_F(NdColdChild, AnotherKindRaisesWithTheKindAndLeavesTheCacheEmpty)
{
    publishUnion("nd_application_j03::Application_J03");
    auto e = testThrown<jixXTypeMismatch>([] { ND_Application_J03::rtti(); });
    ASSERT_FALSE(e.isNull());
    EXPECT_STREQ((const char *)e->getTypeName(), "xrttistruct");
    // Replaces the union in the registry. The getter can accept it because the failed call left
    // nothing in its cache.
    xrttistruct *later = publishStruct("nd_application_j03::Application_J03");
    EXPECT_EQ(ND_Application_J03::rtti(), later);
}

TEST_F(NdColdChild, AnInterruptedBuildBuildsAgainOnTheNextCall)
{
    publishUnion("nd_unit_k01::QuantType_K01");
    EXPECT_FALSE(testThrown<jixXTypeMismatch>([] { ND_UnitDef_K01::rtti(); }).isNull());
    // The failing attribute type kept the half-built struct out of the registry, so the next call
    // starts afresh.
    EXPECT_EQ(xrtti::lookup("nd_unit_k01::UnitDef_K01"), nullptr);
    xrttistruct *quant = publishStruct("nd_unit_k01::QuantType_K01");
    xrttistruct *unit = ND_UnitDef_K01::rtti();
    ASSERT_EQ(unit->attrCount(), 6);
    EXPECT_EQ(unit->attrAt(0)->type(), static_cast<xrtti *>(quant));
    EXPECT_STREQ(unit->attrAt(5)->nameText(), "Expression");
    EXPECT_EQ(xrtti::lookup("nd_unit_k01::UnitDef_K01"), static_cast<xrtti *>(unit));
}

TEST_F(NdColdChild, TheOperandCycleClosesOnTheIdenticalDescriptor)
{
    xrttistruct *operand = ND_RelOperand_L03::rtti();
    xrttiunion *relation = xrttiunion::narrow(operand->attrAt(0)->type());
    EXPECT_EQ(relation, ND_StructRelation_L03::rtti());
    // The relation leads back to the operand through case 2, attribute 1, and again through case
    // 4, attribute 2.
    xrttistruct *un = xrttistruct::narrow(relation->caseAt(2)->type());
    EXPECT_EQ(un->attrAt(1)->type(), static_cast<xrtti *>(operand));
    xrttistruct *sw = xrttistruct::narrow(relation->caseAt(4)->type());
    EXPECT_EQ(sw->attrAt(2)->type(), static_cast<xrtti *>(operand));
    EXPECT_EQ(xrtti::lookup("nd_value_restr_l03::RelOperand_L03"), static_cast<xrtti *>(operand));
}

TEST_F(NdColdChild, CastsOfNullAndTheMarkerBuildNothing)
{
    EXPECT_EQ(ND_VMCombState_L03::narrow(nullptr), nullptr);
    EXPECT_EQ(xobjectof(ND_VMCombState_L03::narrowOrNull(ndtest::marker())), ndtest::marker());
    EXPECT_EQ(xobjectof(ND_VMCombState_L03::narrow(ndtest::marker())), ndtest::marker());
    // A getter call would have registered the type, so null shows that the casts did not ask for
    // it.
    EXPECT_EQ(xrtti::lookup("nd_view_mgr_l03::VMCombState_L03"), nullptr);
}

TEST_F(NdColdChild, AFailingModuleIsReportedAndTheLoadGoesOn)
{
    publishUnion("nd_unit_k01::QuantType_K01");
    // A lower bound, since modules that use the failing type may fail with it.
    EXPECT_GE(ndforceall(ndforcetable, ndforcecount), 1);
    qmoRunLoadSequence();
    EXPECT_EQ(xrtti::lookup("nd_unit_k01::UnitDef_K01"), nullptr);
    // This module and the next one come after nd_unit_k01 in the forcing order, so their types
    // show that the failure did not stop the rows.
    EXPECT_NE(xrtti::lookup("nd_view_mgr_l03::VMCombState_L03"), nullptr);
    EXPECT_NE(xrtti::lookup("pdmtrail_kvb_l03::PDMTRecord_Kvb_L03"), nullptr);
}

TEST(NdCold, EachCaseRunsInAChildBeforeTheLoadRows)
{
    std::map<std::string, std::string> out = ndtest::expectColdChildrenPass("NdColdChild");
    EXPECT_NE(
        out["AFailingModuleIsReportedAndTheLoadGoesOn"].find("the ND descriptors of module nd_unit_k01 were not built"),
        std::string::npos);
}

} // namespace
