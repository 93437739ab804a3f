/*
** Cast overrides and the two typed casts of the ND types: bases answer,
** siblings and plain containers do not, null and the marker pass untouched,
** and a failed narrow names the wanted type and keeps the object alive.
*/
#include <gtest/gtest.h>

#include "nd/gen/nd_view_mgr_l01_v2.h"
#include "nd/gen/nd_view_mgr_l03.h"
#include "nd/gen/pdmtrail_kvb_l03.h"
#include "nd/gen/pdmtrail_vyre_l03.h"
#include "tests/nd/ndtest.h"

namespace {

/* A record that counts its deletions. */
class TalliedRecord : public ND_PDMTRecord_L03_i {
public:
    TalliedRecord() : ND_PDMTRecord_L03_i(ndfactory, 0) {}
    // Counts actual deletions, so a test can tell when the last reference has gone without
    // touching the object. The counter is static and the class does not reset it, so a test must
    // zero it first.
    void xrcbeforedelete() override { deletions++; }
    static inline int deletions = 0;
};

TEST(NdCast, DerivedRecordNarrowsToItsBaseAndTheBaseRecordRefusesTheDerivedType)
{
    xrchandle<ND_PDMTRecord_VyrE_L03_i> vyre(ND_PDMTRecord_VyrE_L03_i::factory(0));
    xobject *o = xobjectof(vyre.get());
    // The casts return the address of the requested interface inside the object, which can differ
    // from the object's own address. The expected values are therefore static casts from the
    // implementation, not from o.
    EXPECT_EQ(ND_PDMTRecord_L03::narrow(o), static_cast<ND_PDMTRecord_L03 *>(vyre.get()));
    EXPECT_EQ(ND_PDMTRecord_VyrE_L03::narrow(o), static_cast<ND_PDMTRecord_VyrE_L03 *>(vyre.get()));
    EXPECT_EQ(ND_PDMTRecord_VyrE_L03::narrowOrNull(o), static_cast<ND_PDMTRecord_VyrE_L03 *>(vyre.get()));
    EXPECT_EQ(ND_PDMTRecord_Kvb_L03::narrowOrNull(o), nullptr);
    EXPECT_EQ(o->xcast(xrttiobject::get_object()), static_cast<void *>(o));
    EXPECT_EQ(o->xgettype(), ND_PDMTRecord_VyrE_L03::rtti());

    TalliedRecord::deletions = 0;
    // The raw pointer stays usable after held lets go, for as long as the exception keeps its
    // reference.
    TalliedRecord *base = new TalliedRecord();
    xrchandle<ND_PDMTRecord_L03> held(base);
    EXPECT_EQ(ND_PDMTRecord_VyrE_L03::narrowOrNull(xobjectof(base)), nullptr);
    auto e = testThrown<jixXTypeMismatch>([&] { ND_PDMTRecord_VyrE_L03::narrow(xobjectof(base)); });
    ASSERT_FALSE(e.isNull());
    EXPECT_STREQ((const char *)e->getTypeName(), "pdmtrail_vyre_l03::PDMTRecord_VyrE_L03");
    EXPECT_EQ(e->getJixObject().toObject(), xobjectof(base));
    // Dropping the handle leaves the exception as the only owner: count 1, no deletion yet.
    // Releasing e then brings deletions to 1. From there base dangles, so only the static counter
    // may be read.
    held.release();
    EXPECT_EQ(TalliedRecord::deletions, 0);
    EXPECT_EQ(xrcgetcount(xobjectof(base)), 1);
    e.release();
    EXPECT_EQ(TalliedRecord::deletions, 1);
}

TEST(NdCast, NullAndTheMarkerPassUnchanged)
{
    EXPECT_EQ(ND_VMCombState_L01_v2::narrow(nullptr), nullptr);
    EXPECT_EQ(ND_VMCombState_L01_v2::narrowOrNull(nullptr), nullptr);
    // The result is typed, so it is turned back into an xobject pointer before it is compared with
    // the marker.
    EXPECT_EQ(xobjectof(ND_VMCombState_L01_v2::narrow(ndtest::marker())), ndtest::marker());
    EXPECT_EQ(xobjectof(ND_PDMTRecordList_l03::narrowOrNull(ndtest::marker())), ndtest::marker());
}

TEST(NdCast, ChainsAnswerEveryBaseAndNoSibling)
{
    xrchandle<ND_VMCombState_L03_i> l03(ND_VMCombState_L03_i::factory(0));
    xrchandle<ND_VMCombState_L01_v2_i> v2(ND_VMCombState_L01_v2_i::factory(0));
    xobject *a = xobjectof(l03.get());
    xobject *b = xobjectof(v2.get());
    // xcast returns a bare void pointer, so the expectation casts to the base first and to void
    // second; going straight from l03 to void could give another address.
    EXPECT_EQ(a->xcast(ND_VMBaseType_L01::rtti()), static_cast<void *>(static_cast<ND_VMBaseType_L01 *>(l03.get())));
    EXPECT_EQ(a->xcast(ND_VMCombState_L01::rtti()), static_cast<void *>(static_cast<ND_VMCombState_L01 *>(l03.get())));
    // The L03 state has the L01 state in its chain but not the v2 one; sharing VMBaseType_L01 with
    // v2 is not enough to pass.
    EXPECT_EQ(a->xcast(ND_VMCombState_L01_v2::rtti()), nullptr);
    EXPECT_EQ(ND_VMCombState_L01_v2::narrowOrNull(a), nullptr);
    EXPECT_EQ(ND_VMCombState_L03::narrowOrNull(b), nullptr);
    EXPECT_EQ(ND_VMBaseType_L01::narrow(b), static_cast<ND_VMBaseType_L01 *>(v2.get()));
    EXPECT_EQ(a->xcast(ND_VMCombRep_L01::rtti()), nullptr);
    // A null descriptor matches nothing and is answered with null, not with an exception.
    EXPECT_EQ(a->xcast(nullptr), nullptr);
}

TEST(NdCast, ADescriptorOfTheSameNameIsTheSameType)
{
    // Carries the name of the real descriptor at another address, so a match shows that names
    // count and not only pointers.
    xrttistruct *lookalike = new xrttistruct();
    lookalike->init("nd_view_mgr_l01::VMBaseType_L01", true, 0, nullptr, 0, nullptr);
    // Shares the module prefix with the lookalike but not the type name: the whole name has to
    // match.
    xrttistruct *stranger = new xrttistruct();
    stranger->init("nd_view_mgr_l01::Nothing", true, 0, nullptr, 0, nullptr);
    xrchandle<ND_VMCombState_L01_v2_i> v2(ND_VMCombState_L01_v2_i::factory(0));
    xobject *o = xobjectof(v2.get());
    EXPECT_EQ(o->xcast(lookalike), static_cast<void *>(static_cast<ND_VMBaseType_L01 *>(v2.get())));
    EXPECT_EQ(o->xcast(stranger), nullptr);
    delete lookalike;
    delete stranger;
}

TEST(NdCast, NamedSequencesAnswerOnlyTheirOwnDescriptorAndObject)
{
    // Has the element type of the named list but not its type. It holds one element, so the
    // refusal does not come from being empty.
    xrchandle<xtcsequence<xrchandle<ND_PDMTRecord_L03>>> plain(new xtcsequence<xrchandle<ND_PDMTRecord_L03>>());
    plain->append(ND_PDMTRecord_L03_i::factory(0));
    auto e = testThrown<jixXTypeMismatch>([&] { ND_PDMTRecordList_l03::narrow(xobjectof(plain.get())); });
    ASSERT_FALSE(e.isNull());
    EXPECT_STREQ((const char *)e->getTypeName(), "pdmtrail_l03::PDMTRecordList_l03");

    xrchandle<ND_PDMTRecordList_l03> list(ND_PDMTRecordList_l03::create());
    xobject *o = xobjectof(list.get());
    EXPECT_EQ(ND_PDMTRecordList_l03::narrow(o), list.get());
    EXPECT_EQ(o->xcast(xrttiobject::get_object()), static_cast<void *>(o));
    EXPECT_EQ(o->xcast(ND_VMBaseTypeList_L01::rtti()), nullptr);
    // Holding records does not make the list answer as a record.
    EXPECT_EQ(o->xcast(ND_PDMTRecord_L03::rtti()), nullptr);
    EXPECT_EQ(ND_VMBaseTypeList_L01::narrowOrNull(o), nullptr);
}

} // namespace
