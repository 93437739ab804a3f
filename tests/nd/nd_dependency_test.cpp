/*
** The model dependencies' hand-written implementations: the nine flags derived
** from DepType (read through the descriptors' accessors, on every version),
** the factories' unset values, and the split storage.
*/
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nd/gen/ndpobject_j01.h"

namespace {

const char *const kFlagNames[9] = {"IsRequiredDependency",
                                   "IsDummyDependency",
                                   "IsInstDummyDependency",
                                   "IsMemberDependency",
                                   "IsBOMMemberDependency",
                                   "IsSuppressed",
                                   "IsUnplaced",
                                   "IsGeneric",
                                   "IsInterchange"};

/* One dependency object of some version and the way to set its DepType. */
struct Subject {
    const char *name;
    std::function<xobject *()> make;
    std::function<void(xobject *, int32_t)> setDepType;
};

template <class I, class C> Subject subject(const char *name)
{
    return {name, [] { return xobjectof(C::factory(0)); },
            [](xobject *o, int32_t t) { dynamic_cast<C *>(I::narrow(o))->setDepType(t); }};
}

const std::vector<Subject> &subjects()
{
    static const std::vector<Subject> all = {
        subject<ND_Dependency_J01, ND_Dependency_J01_i>("J01"),
    };
    return all;
}

/* The nine flags as the descriptor's accessors read them, "1"/"0" each. */
std::string flags(xobject *o)
{
    xrttiattrseq *attrs = xrttistruct::narrow(o->xgettype())->allAttributes(true);
    std::string out;
    for (const char *want : kFlagNames) {
        for (int32_t i = 0; i < attrs->length(); i++) {
            if (std::string(attrs->get(i)->nameText()) != want)
                continue;
            xany v = attrs->get(i)->getValue(o);
            EXPECT_EQ(v.kind(), xany::Bool) << want;
            out += v.toBool() ? '1' : '0';
        }
    }
    xrcdestroy(attrs);
    return out;
}

struct FlagRow {
    int32_t depType;
    // Required, Dummy, InstDummy, Member, BOMMember, Suppressed, Unplaced, Generic, Interchange.
    const char *expected;
};

// Worked out from the masks: required 0x12FA2CF6 (but not 0x28000, 0x808000,
// 0x10008000, 0x10028000), member 0x124A8002, BOM member 0x020A8002,
// suppressed 0x8000, unplaced 0x020A0000, generic 0x20, interchange 0x200000.
const FlagRow kFlagRows[] = {
    {0x8000, "000111000"},             // no required bit; member, BOM member and suppressed bit
    {0x20000, "100110100"},            // in the required, member, BOM member and unplaced masks
    {0x28000, "000111100"},            // excluded from required although it shares its bits
    {0x20, "100000010"},               // required and generic
    {0x200000, "100000001"},           // required and interchange, in neither member mask
    {-1, "010000000"},                 //
    {-2, "001000000"},                 //
    {-3, "100110000"},                 //
    {-4, "100000000"},                 //
    {0, "000000000"},                  //
    {(int32_t)0x80000000, "000000000"} // unset: negative, none of the special values
};

TEST(NdDependencyFlags, DerivedFromDepTypeOnEveryVersion)
{
    for (const Subject &s : subjects()) {
        xrchandle<xobject> o(s.make());
        for (const FlagRow &row : kFlagRows) {
            SCOPED_TRACE(std::string(s.name) + " DepType " + std::to_string(row.depType));
            s.setDepType(o.get(), row.depType);
            EXPECT_EQ(flags(o.get()), row.expected);
        }
    }
}

TEST(NdDependencyFlags, OneSetterChangesAllNine)
{
    for (const Subject &s : subjects()) {
        SCOPED_TRACE(s.name);
        xrchandle<xobject> o(s.make());
        EXPECT_EQ(flags(o.get()), "000000000"); // the factory's unset DepType
        s.setDepType(o.get(), 0x122AA0F6);      // a bit of every positive mask
        EXPECT_EQ(flags(o.get()), "100111111");
        s.setDepType(o.get(), -3);
        EXPECT_EQ(flags(o.get()), "100110000");
    }
}

TEST(NdDependencyJ01, FactoryLeavesEveryStoredAttributeUnset)
{
    xrchandle<ND_Dependency_J01_i> d(ND_Dependency_J01_i::factory(5));
    EXPECT_TRUE(d->getToModelDescriptor().isNull());
    EXPECT_TRUE(d->getParameters().isNull());
    EXPECT_EQ(d->getComponentId(), (int32_t)0x80000000);
    EXPECT_EQ(d->getDepType(), (int32_t)0x80000000);
    EXPECT_EQ(d->getCount(), (int32_t)0x80000000);
    for (xstring s :
         {d->getToModelNameAsStored(), d->getToLibraryNameAsStored(), d->getComponentName(), d->getReason()})
        EXPECT_TRUE(s.IsNull());
}

TEST(NdDependencyJ01, SettersReachTheSplitStorage)
{
    xrchandle<ND_Dependency_J01_i> d(ND_Dependency_J01_i::factory(0));
    xrchandle<ND_ModelDescriptor_J01_i> md(ND_ModelDescriptor_J01_i::factory(0));
    xrchandle<ND_ParameterDict> params(ND_ParameterDict::create());
    d->setToModelDescriptor(md.get());
    d->setToModelNameAsStored("bracket.prt");
    d->setToLibraryNameAsStored("lib");
    d->setComponentId(12);
    d->setComponentName("C12");
    d->setCount(2);
    d->setParameters(params);
    d->setReason("why");
    ND_Dependency_J01_i_base *base = d.get();
    EXPECT_STREQ((const char *)base->getToModelNameAsStored(), "bracket.prt");
    EXPECT_STREQ((const char *)base->getToLibraryNameAsStored(), "lib");
    EXPECT_EQ(base->getComponentId(), 12);
    EXPECT_STREQ((const char *)base->getComponentName(), "C12");
    EXPECT_EQ(base->getCount(), 2);
    EXPECT_STREQ((const char *)base->getReason(), "why");
    EXPECT_EQ(d->getToModelDescriptor().get(), static_cast<ND_ModelDescriptor_J01 *>(md.get()));
    EXPECT_EQ(d->getParameters().get(), params.get());
}

TEST(NdParamValueJ01, FactoryGivesTheDefaultConstructorsValues)
{
    xrchandle<ND_ParamValue_J01_i> made(ND_ParamValue_J01_i::factory(9));
    xrchandle<ND_ParamValue_J01_i> plain(new ND_ParamValue_J01_i());
    for (ND_ParamValue_J01_i *v : {made.get(), plain.get()}) {
        EXPECT_EQ(v->getDiscr(), (int32_t)0x80000000);
        EXPECT_EQ(v->getIntValue(), (int32_t)0x80000000);
        EXPECT_EQ(v->getBoolValue(), 0x80);
        EXPECT_EQ(v->getDoubleValue(), 1e126);
        EXPECT_TRUE(v->getStringValue().IsNull());
        EXPECT_TRUE(v->getDateValue().IsNull());
    }
}

} // namespace
