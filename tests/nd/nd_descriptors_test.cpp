/*
** ND descriptor getters and accessors after load: one descriptor per type,
** the accessors' value table, and what they do with objects of other types.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "nd/gen/nd_application_j03.h"
#include "nd/gen/nd_value_j03.h"
#include "nd/gen/nd_value_l03.h"
#include "nd/gen/nd_value_restr_l03.h"
#include "nd/gen/nd_view_mgr_l01_v2.h"
#include "nd/gen/pdmlocj03.h"
#include "nd/gen/pdmtrail_kvb_l03.h"
#include "nd/gen/pdmtrail_vyre_l03.h"
#include "tests/nd/ndtest.h"

namespace {

// The other tests in this file compare descriptors by address. That works only while repeated
// rtti() calls, the registry lookup by qualified name and the base entry of a derived type all
// lead to one and the same pointer.
TEST(NdDescriptor, TwoCallsGiveTheRegisteredPointer)
{
    xrttistruct *d = ND_VMCombState_L01_v2::rtti();
    EXPECT_EQ(ND_VMCombState_L01_v2::rtti(), d);
    EXPECT_EQ(xrtti::lookup("nd_view_mgr_l01_v2::VMCombState_L01_v2"), static_cast<xrtti *>(d));
    EXPECT_EQ(d->baseAt(0), ND_VMCombState_L01::rtti());
    EXPECT_EQ(ND_ValueDict_L03::rtti(), ND_ValueDict_L03::rtti());
    EXPECT_EQ(xrtti::lookup("nd_value_l03::ValueDict_L03"), static_cast<xrtti *>(ND_ValueDict_L03::rtti()));
}

TEST(NdDescriptor, KindsFlagsLabelsAndTheUncountedShell)
{
    EXPECT_TRUE(ND_ValueDict_L03::rtti()->valueOptional());
    EXPECT_FALSE(ND_SimpleValueDict_L03::rtti()->valueOptional());
    EXPECT_FALSE(ND_EnumRestriction_L03::rtti()->elemOptional());
    EXPECT_EQ(ND_NameList_L03::rtti()->elemType(), static_cast<xrtti *>(xrttibasic::get_string()));
    // This descriptor is a struct without attributes and without reference counting, so code that
    // walks attributes has to cope with a count of 0. ND_PDMTrail_L03 below is the counted
    // contrast.
    xrttistruct *shell = ND_pdmtxnmsg_j03::rtti();
    EXPECT_FALSE(shell->isRefCounted());
    EXPECT_EQ(shell->attrCount(), 0);
    EXPECT_TRUE(ND_PDMTrail_L03::rtti()->isRefCounted());
    xrttiunion *u = ND_SimpleValue_L03::rtti();
    EXPECT_STREQ(u->discriminator()->nameText(), "discr");
    EXPECT_EQ(u->discriminator()->type(), static_cast<xrtti *>(xrttibasic::get_int()));
    // An assertion rather than an expectation, because the lines below index up to position 7.
    // Positions count from 0 and labels from 1: labelAt(0) is 1 and labelAt(7) is 8.
    ASSERT_EQ(u->caseCount(), 8);
    EXPECT_EQ(u->labelAt(0), 1);
    EXPECT_EQ(u->labelAt(7), 8);
    EXPECT_EQ(u->caseAt(5)->type(), static_cast<xrtti *>(ND_Icon_L03::rtti()));
    EXPECT_EQ(u->defaultCase(), nullptr);
}

TEST(NdDescriptor, TheOperandCycleEndsOnTheIdenticalDescriptor)
{
    // The path is operand, attribute 0, union case 2, attribute 1, and back to the operand. Since
    // it closes on the same pointer, a walk that follows types without remembering the ones it has
    // seen would not end.
    xrttistruct *operand = ND_RelOperand_L03::rtti();
    EXPECT_EQ(operand->attrAt(0)->type(), static_cast<xrtti *>(ND_StructRelation_L03::rtti()));
    EXPECT_EQ(ND_StructRelation_L03::rtti()->caseAt(2)->type(), static_cast<xrtti *>(ND_SR_UnOperation_L03::rtti()));
    EXPECT_EQ(ND_SR_UnOperation_L03::rtti()->attrAt(1)->type(), static_cast<xrtti *>(operand));
}

struct AccessorCase {
    const char *what;
    // The read is deferred, so each row builds its object inside the loop, after the trace naming
    // that row is in place.
    std::function<xany()> read;
    int32_t kind;
};

/* Reads one attribute of a fresh object whose member set writes. */
template <class I, class C> xany readAfter(std::function<void(C *)> set, xrttiaccessor accessor)
{
    xrchandle<C> o(C::factory(0));
    set(o.get());
    xany out;
    accessor(out, xobjectof(static_cast<I *>(o.get())));
    return out;
}

TEST(NdAccessor, ValueTableOfTheSentinels)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto app = [](int32_t v) {
        return readAfter<ND_Application_J03, ND_Application_J03_i>([v](ND_Application_J03_i *o) { o->setName(v); },
                                                                   ND_Application_J03::xget_Name);
    };
    auto flag = [](unsigned char v) {
        return readAfter<ND_VMCombState_L01_v2, ND_VMCombState_L01_v2_i>(
            [v](ND_VMCombState_L01_v2_i *o) { o->setShouldExplod(v); }, ND_VMCombState_L01_v2::xget_ShouldExplod);
    };
    auto eps = [](double v) {
        return readAfter<ND_Value_L03, ND_Value_L03_i>([v](ND_Value_L03_i *o) { o->setDoubleEpsilon(v); },
                                                       ND_Value_L03::xget_DoubleEpsilon);
    };
    auto name = [](xstring v) {
        return readAfter<ND_VMBaseType_L01, ND_VMBaseType_L01_i>([v](ND_VMBaseType_L01_i *o) { o->setName(v); },
                                                                 ND_VMBaseType_L01::xget_Name);
    };
    auto list = [](ND_VMBaseTypeList_L01 *v) {
        return readAfter<ND_VMCombState_L01, ND_VMCombState_L01_i>(
            [v](ND_VMCombState_L01_i *o) { o->setBaseTypeList(v); }, ND_VMCombState_L01::xget_BaseTypeList);
    };
    // Neighbouring values mark the borders: 0x80000000 reads as null, while 0x80000001 is an
    // ordinary integer. Bytes and reals have a second sentinel that gives Undefined. NaN stays a
    // Real, and an empty string is a value where a null string is not.
    const AccessorCase cases[] = {
        {"int 0x80000000", [&] { return app((int32_t)0x80000000); }, xany::Null},
        {"int 0x80000001", [&] { return app((int32_t)0x80000001); }, xany::Int},
        {"int 0", [&] { return app(0); }, xany::Int},
        {"bool 0x80", [&] { return flag(0x80); }, xany::Null},
        {"bool 0x81", [&] { return flag(0x81); }, xany::Undefined},
        {"bool 1", [&] { return flag(1); }, xany::Bool},
        {"real 1e126", [&] { return eps(1e126); }, xany::Null},
        {"real 9e125", [&] { return eps(9e125); }, xany::Undefined},
        {"real NaN", [&] { return eps(nan); }, xany::Real},
        {"string empty", [&] { return name(""); }, xany::String},
        {"string null", [&] { return name(xstring()); }, xany::Null},
        {"handle empty", [&] { return list(nullptr); }, xany::Null},
        {"handle marker", [&] { return list(reinterpret_cast<ND_VMBaseTypeList_L01 *>(ndtest::marker())); },
         xany::Undefined},
    };
    for (const AccessorCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.read().kind(), c.kind);
    }
    // The kinds alone do not show that the value survives. As a signed number 0x80000001 is
    // -2147483648 + 1 = -2147483647, NaN needs isnan because it equals nothing, and the byte 7
    // comes back as 7, not reduced to 1.
    EXPECT_EQ(app((int32_t)0x80000001).toInt(), -2147483647);
    EXPECT_TRUE(std::isnan(eps(nan).toReal()));
    EXPECT_EQ(flag(7).toBool(), 7);
}

TEST(NdAccessor, AnObjectAndItsUnionCaseReadThroughTheDescriptor)
{
    xrchandle<ND_PDMTRecord_VyrE_L03_i> record(ND_PDMTRecord_VyrE_L03_i::factory(0));
    record->setTime(1700000000);
    // The attribute is looked up on the base record's descriptor while the object is of the
    // derived class, so a base attribute must read correctly from a derived object.
    xrttiattr *time = ND_PDMTRecord_L03::rtti()->find("Time", false);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->getValue(xobjectof(record.get())).toInt(), 1700000000);
    xrchandle<ND_SimpleValue_J03_i> v(new ND_SimpleValue_J03_i());
    v->setReal(0.25);
    xrttiunion *u = ND_SimpleValue_J03::rtti();
    // setReal also sets the discriminator, here to 3. caseFor takes that label, caseAt a position.
    // Reading a case that is not the selected one gives null instead of raising.
    EXPECT_EQ(u->discriminator()->getValue(xobjectof(v.get())).toInt(), 3);
    EXPECT_EQ(u->caseFor(3, false)->getValue(xobjectof(v.get())).toReal(), 0.25);
    EXPECT_TRUE(u->caseAt(0)->getValue(xobjectof(v.get())).isNull());
}

TEST(NdAccessor, AnotherTypeRaisesWithTheRegistryNameAndKeepsTheCount)
{
    xrchandle<ND_PDMTRecord_VyrE_L03_i> record(ND_PDMTRecord_VyrE_L03_i::factory(0));
    xobject *o = xobjectof(record.get());
    // Both classes are kinds of trail record, yet the accessor of one refuses the other. The name
    // in the exception is that of the type expected, not of the object passed in.
    auto e = testThrown<jixXTypeMismatch>([&] {
        xany out;
        ND_PDMTRecord_Kvb_L03::xget_Version(out, o);
    });
    ASSERT_FALSE(e.isNull());
    EXPECT_STREQ((const char *)e->getTypeName(), "pdmtrail_kvb_l03::PDMTRecord_Kvb_L03");
    // The exception is let go before counting, so a reference it might hold cannot blur the
    // result. The 1 that remains is the handle's own, which shows that the failed call left none
    // behind.
    e.release();
    EXPECT_EQ(xrcgetcount(o), 1);
    auto s = testThrown<jixXTypeMismatch>([&] { ND_EnumRestriction_L03::xlength(o); });
    ASSERT_FALSE(s.isNull());
    EXPECT_STREQ((const char *)s->getTypeName(), "nd_value_restr_l03::EnumRestriction_L03");
    s.release();
    EXPECT_EQ(xrcgetcount(o), 1);
}

TEST(NdAccessor, NullAndTheMarkerRaiseNull)
{
    // The marker is a non-null pointer, yet it has to be refused just as null is, both by an
    // attribute accessor and by a dictionary operation.
    for (xobject *o : {static_cast<xobject *>(nullptr), ndtest::marker()}) {
        EXPECT_FALSE(testThrown<jixXNull>([&] {
                         xany out;
                         ND_VMBaseType_L01::xget_Id(out, o);
                     }).isNull());
        EXPECT_FALSE(testThrown<jixXNull>([&] { ND_ValueDict_L03::xcount(o); }).isNull());
    }
}

} // namespace
