/*
** The ND class pattern on the generated classes: factories, union cases,
** member-wise constructors, handle members and counts through the lattice.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "nd/gen/comp_info_k01.h"
#include "nd/gen/compath_info_k01.h"
#include "nd/gen/nd_value_l03.h"
#include "nd/gen/nd_value_restr_j03.h"
#include "nd/gen/nd_value_restr_k01.h"
#include "nd/gen/nd_value_restr_l03.h"
#include "nd/gen/nd_view_mgr_l01_v2.h"
#include "nd/gen/nd_view_mgr_l03.h"
#include "nd/gen/ndall.h"
#include "nd/gen/pdmtrail_kvb_l03.h"
#include "nd/gen/pdmtrail_vyre_l03.h"
#include "tests/nd/ndtest.h"

namespace {

// Runs the same expectations over a generated table of classes, then checks single classes where
// the general rule is not enough. Each table row pairs a name with a function that returns a new
// object as xobject, and readAll uses that object's descriptor to collect its attributes as
// generic values. The later tests pin down construction order, union labels, stored arguments and
// reference counts. New objects start with count 0 and belong to nobody until a handle takes them,
// so the tests put them into handles before using them further. Unset scalars are fixed bit
// patterns, while strings and handles are simply null.
struct Factory {
    const char *name;
    xobject *(*make)(int32_t tag);
};

// Hides the concrete class behind one function signature, so that factories of unrelated classes
// fit into the same table.
template <class C> xobject *made(int32_t tag) { return xobjectof(C::factory(tag)); }

/* Every struct and union implementation of the schema, as the generator lists them. */
#define ND_FACTORY_ROW(C) {#C, made<C>},
// The list macro applies the row macro to each class, and every class C becomes the pair of its
// name as text and made<C>. A class added to the generated list is therefore tested without a
// change here.
const Factory factories[] = {ND_EACH_FACTORY(ND_FACTORY_ROW)};
#undef ND_FACTORY_ROW

/* The dependencies' flags derive from DepType, unset or not, so a default
** instance answers them; the dependency tests check their values. */
bool computed(const std::string &name)
{
    for (const char *f : ndtest::dependencyFlagNames)
        if (name == f)
            return true;
    return false;
}

/* Every stored attribute the object's descriptor reaches (bases first), with
** the union's discriminator, read through the accessors. */
std::vector<std::pair<std::string, xany>> readAll(xobject *o)
{
    std::vector<std::pair<std::string, xany>> out;
    xrttiobject *type = o->xgettype();
    // Unions and structs need different walks: a union offers a discriminator and cases, a struct
    // a list of attributes that includes those of its bases.
    if (xrttiunion *u = xrttiunion::tryNarrow(type)) {
        static const std::string fromMinusOne[] = {"ndmoddeps_l01::CompInstrAdd_L01",
                                                   "ndmoddeps_l01::CompInstrReplace_L01",
                                                   "ndmoddeps_l01::CompInstruction_L01"};
        xany discr = u->discriminator()->getValue(o);
        // These three unions start at -1 and not at the unset integer. They are checked on the
        // spot and left out of the result, because the caller expects every returned value to be
        // null.
        if (std::find(std::begin(fromMinusOne), std::end(fromMinusOne), type->nameText()) != std::end(fromMinusOne))
            EXPECT_EQ(discr.toInt(), -1) << "the component instructions start unselected at -1";
        else
            out.emplace_back("discr", discr);
        for (int32_t i = 0; i < u->caseCount(); i++)
            out.emplace_back(u->caseAt(i)->nameText(), u->caseAt(i)->getValue(o));
        return out;
    }
    xrttiattrseq *attrs = xrttistruct::narrow(type)->allAttributes(true);
    for (int32_t i = 0; i < attrs->length(); i++)
        if (!computed(attrs->get(i)->nameText()))
            out.emplace_back(attrs->get(i)->nameText(), attrs->get(i)->getValue(o));
    // The attribute list comes as a plain pointer without a handle, so it has to be given back by
    // hand, after its last use.
    xrcdestroy(attrs);
    return out;
}

TEST(NdFactory, EveryObjectReadsUnsetWithItsCountUndecidedAndTheTagIgnored)
{
    for (const Factory &f : factories) {
        SCOPED_TRACE(f.name);
        xobject *o = f.make(7);
        // Must be read before the handle below exists, as that handle takes the first reference.
        EXPECT_EQ(xrcgetcount(o), 0);
        xrchandle<xobject> hold(o);
        // A second object made with a quite different tag. Equal attributes in both show that the
        // tag has no influence.
        xrchandle<xobject> other(f.make(-12345));
        auto values = readAll(o);
        auto again = readAll(other);
        // Stops on different lengths, because the loop uses one index for both lists.
        ASSERT_EQ(values.size(), again.size());
        for (size_t i = 0; i < values.size(); i++) {
            EXPECT_TRUE(values[i].second.isNull()) << values[i].first;
            EXPECT_TRUE(values[i].second == again[i].second) << values[i].first;
        }
    }
}

TEST(NdFactory, DerivedFactoriesSetTheInheritedScalarsToo)
{
    xrchandle<ND_VMCombState_L01_v2_i> v2(ND_VMCombState_L01_v2_i::factory(0));
    // 0x80 is the pattern of an unset boolean, so it is neither 0 nor 1, and 0x80000000 is that of
    // an unset integer.
    EXPECT_EQ(v2->getShouldExplod(), 0x80);
    EXPECT_EQ(v2->getId(), (int32_t)0x80000000);
    EXPECT_EQ(v2->getType(), (int32_t)0x80000000);
    EXPECT_TRUE(v2->getName().IsNull());
    EXPECT_TRUE(v2->getBaseTypeList().isNull());
    xrchandle<ND_VMCombState_L03_i> l03(ND_VMCombState_L03_i::factory(0));
    EXPECT_EQ(l03->getFlag(), (int32_t)0x80000000);
    EXPECT_EQ(l03->getId(), (int32_t)0x80000000);
    xrchandle<ND_RangeRestriction_K01_i> r(ND_RangeRestriction_K01_i::factory(0));
    EXPECT_EQ(r->getInclMin(), 0x80);
    EXPECT_EQ(r->getInclMax(), 0x80);
}

/* A setter the lattice's factory must call through the object's table. */
class CountingVyrE : public ND_PDMTRecord_VyrE_L03_i {
public:
    // ND_PDMTRecord_L03_i is a virtual base, so the most derived class has to initialise it
    // itself; the call made by the class in between is ignored for this object.
    CountingVyrE(ndfactory_t f, int32_t tag) : ND_PDMTRecord_L03_i(f, tag), ND_PDMTRecord_VyrE_L03_i(f, tag) {}
    void setTime(int32_t value) override
    {
        // Notes the call and then forwards it, so that the object still receives its value.
        calls.push_back("Time");
        ND_PDMTRecord_L03_i::setTime(value);
    }
    void setAction(int32_t value) override
    {
        calls.push_back("Action");
        ND_PDMTRecord_VyrE_L03_i::setAction(value);
    }
    // Static, so that the test can read it without the object. It outlives a single object too,
    // which is why the test clears it before calling the factory.
    static inline std::vector<std::string> calls;
};

TEST(NdFactory, CallsTheOldestBaseTableFirstThroughTheObject)
{
    CountingVyrE::calls.clear();
    xrchandle<CountingVyrE> o(ndstructfactory<CountingVyrE>(0));
    // Time belongs to the base record and Action to the derived one, so the base's defaults are
    // set first. A virtual call from a base constructor would not reach these overrides, so the
    // recorded names also show that the setters run later, through the finished object.
    EXPECT_EQ(CountingVyrE::calls, (std::vector<std::string>{"Time", "Action"}));
    EXPECT_EQ(o->getStoredInKLX(), 0x80);
}

TEST(NdUnion, FactoryConstructorWritesTheDefaultValues)
{
    xrchandle<ND_SimpleValue_J03_i> v(ND_SimpleValue_J03_i::factory(3));
    // The factory got 3, yet the discriminator is the unset integer: the tag does not select a
    // case.
    EXPECT_EQ(v->getDiscr(), (int32_t)0x80000000);
    EXPECT_EQ(v->getBool(), 0x80);
    EXPECT_EQ(v->getInteger(), (int32_t)0x80000000);
    EXPECT_EQ(v->getReal(), 1e126);
    EXPECT_TRUE(v->getString().IsNull());
    xrchandle<ND_SimpleValue_L03_i> l(ND_SimpleValue_L03_i::factory(3));
    EXPECT_TRUE(l->getIcon().isNull());
}

TEST(NdUnion, CaseSettersWriteTheLabelAndRawSettersOnlyTheirMember)
{
    xrchandle<ND_SimpleValue_J03_i> v(new ND_SimpleValue_J03_i());
    xstring kept = v->setString("abc");
    EXPECT_STREQ((const char *)kept, "abc");
    EXPECT_EQ(v->getDiscr(), 4);
    v->setInteger(5);
    // Choosing the integer moves the label from 4 to 2, but the string stays stored. A reader must
    // therefore go by the label and not by which member holds something.
    EXPECT_EQ(v->getDiscr(), 2);
    EXPECT_EQ(v->getInteger(), 5);
    EXPECT_STREQ((const char *)v->getString(), "abc");
    v->rawSetDiscr(4);
    EXPECT_EQ(v->getDiscr(), 4);
    EXPECT_EQ(v->getInteger(), 5);
    EXPECT_STREQ((const char *)v->getString(), "abc");
    // Stores the real without touching the label, which still says 4 for the string. Code that
    // uses the raw setters has to keep label and member in step itself.
    v->rawSetReal(2.5);
    EXPECT_EQ(v->getDiscr(), 4);
    xrchandle<ND_SimpleValue_L03_i> l(new ND_SimpleValue_L03_i());
    xrchandle<ND_User_L03_i> user(new ND_User_L03_i("A. User", "a@vyrend.org"));
    l->setUser(user.get());
    EXPECT_EQ(l->getDiscr(), 8);
    EXPECT_EQ(l->getUser().get(), static_cast<ND_User_L03 *>(user.get()));
}

TEST(NdMemberwise, StoresEachArgumentAndHoldsOneReferenceOfEachObject)
{
    xrchandle<ND_VMBaseTypeList_L01> list(ND_VMBaseTypeList_L01::create());
    ASSERT_EQ(ndtest::count(list.get()), 1);
    {
        // The inner scope ends the object's life before the last count, so the list must go from 1
        // to 2 and back to 1.
        xrchandle<ND_VMCombState_L01_v2_i> o(new ND_VMCombState_L01_v2_i(3, 4, "name", list, 1));
        EXPECT_EQ(o->getId(), 3);
        EXPECT_EQ(o->getType(), 4);
        EXPECT_STREQ((const char *)o->getName(), "name");
        EXPECT_EQ(o->getBaseTypeList().get(), list.get());
        EXPECT_EQ(o->getShouldExplod(), 1);
        EXPECT_EQ(ndtest::count(list.get()), 2);
    }
    EXPECT_EQ(ndtest::count(list.get()), 1);
    xrchandle<ND_Icon_L03_i> icon(new ND_Icon_L03_i("gear", "settings"));
    EXPECT_STREQ((const char *)icon->getName(), "gear");
    EXPECT_STREQ((const char *)icon->getDescription(), "settings");
    // A default xstring is a null string, and the member must keep it as null instead of turning
    // it into an empty text.
    xrchandle<ND_User_L03_i> user(new ND_User_L03_i("Full Name", xstring()));
    EXPECT_STREQ((const char *)user->getFullName(), "Full Name");
    EXPECT_TRUE(user->getEmail().IsNull());
}

TEST(NdHandles, SettingTheHeldObjectKeepsOneReferenceAndNullReleases)
{
    xrchandle<ND_Value_J03_i> value(new ND_Value_J03_i());
    xrchandle<ND_SimpleValue_J03> simple(new ND_SimpleValue_J03_i());
    value->setValue(simple);
    // Setting the same object again must take one reference and drop one. The count stays 2, for
    // the local handle and the member.
    value->setValue(simple);
    EXPECT_EQ(ndtest::count(simple.get()), 2);
    // Passes the member's own content back to its setter. The temporary handle holds a third
    // reference during the call, and the count must be 2 again afterwards.
    value->setValue(value->getValue());
    EXPECT_EQ(ndtest::count(simple.get()), 2);
    value->setValue(xrchandle<ND_SimpleValue_J03>());
    EXPECT_EQ(ndtest::count(simple.get()), 1);
    EXPECT_TRUE(value->getValue().isNull());
}

TEST(NdHandles, AnObjectAndItsBaseInterfaceShareOneCount)
{
    ND_VMCombState_L01_v2_i *o = ND_VMCombState_L01_v2_i::factory(0);
    xrchandle<ND_VMCombState_L01_v2_i> own(o);
    xrchandle<ND_VMBaseType_L01> base(o);
    EXPECT_EQ(ndtest::count(o), 2);
    base.release();
    EXPECT_EQ(ndtest::count(o), 1);
    xrchandle<ND_VMBaseType_L01> copy(own.get());
    xrchandle<ND_VMBaseType_L01> second(copy);
    // After the release of base, the three owners are own, copy and second. Handles of the derived
    // and of the base type add to the same count.
    EXPECT_EQ(ndtest::count(o), 3);
}

TEST(NdHandles, NullAndTheMarkerAreNeverFollowed)
{
    ND_VMBaseType_L01 *marker = reinterpret_cast<ND_VMBaseType_L01 *>(ndtest::marker());
    // The marker is a special pointer value and not a real object, so creating, copying,
    // overwriting and destroying handles on it must not touch any count behind it.
    xrchandle<ND_VMBaseType_L01> m(marker);
    xrchandle<ND_VMBaseType_L01> copy(m);
    copy = static_cast<ND_VMBaseType_L01 *>(nullptr);
    // The conversion to the object base must return the marker unchanged, without applying an
    // address offset as for a real object. The same holds for null further down.
    EXPECT_EQ(xobjectof(m.get()), ndtest::marker());
    xrchandle<ND_VMBaseType_L01> zero(0);
    xrchandle<ND_VMBaseType_L01> none = nullptr;
    EXPECT_TRUE(zero.isNull());
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(xobjectof(static_cast<ND_VMBaseType_L01 *>(nullptr)), nullptr);
    // The literal 0 is accepted above because it is a null pointer constant. An int or bool value
    // must not become a handle, and this is checked at compile time.
    static_assert(!std::is_convertible_v<int, xrchandle<ND_VMBaseType_L01>>);
    static_assert(!std::is_convertible_v<bool, xrchandle<ND_VMBaseType_L01>>);
}

TEST(NdHandles, ReleasingATreeReleasesEveryMember)
{
    xrchandle<ND_SimpleValue_J03> simple(new ND_SimpleValue_J03_i());
    {
        xrchandle<ND_RangeRestriction> range(ND_RangeRestriction_i::factory(0));
        xrchandle<ND_Value_J03> min(new ND_Value_J03_i());
        min->setValue(simple);
        min->setDoubleEpsilon(0.5);
        range->setMin(min);
        range->setMax(min);
        // The same value serves as minimum and maximum, so it has three references: the local
        // handle and two members. The simple value has two, as only that one value holds it.
        EXPECT_EQ(ndtest::count(min.get()), 3);
        EXPECT_EQ(ndtest::count(simple.get()), 2);
    }
    // Leaving the scope frees the range, which drops both references to the value. The value then
    // goes too and releases the simple value, leaving just the outer handle.
    EXPECT_EQ(ndtest::count(simple.get()), 1);
}

} // namespace
