/*
** The model dependencies' hand-written implementations: the nine flags derived
** from DepType (read through the descriptors' accessors, on every version),
** the factories' unset values, and the split storage.
*/
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmoddeps_l01.h"
#include "nd/gen/ndmoddeps_l03.h"
#include "nd/gen/ndpobject_j01.h"
#include "tests/nd/ndtest.h"

namespace {

/* One dependency object of some version and the way to set its DepType. */
struct Subject {
    const char *name;
    // Returns a raw pointer to a new object; the caller must put it into a handle at once, which
    // then owns it.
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
    // Built on first use and then shared by the tests. The two converted subjects need their own
    // make, but borrow the setter from a temporary subject with an empty name.
    static const std::vector<Subject> all = {
        subject<ND_Dependency_J01, ND_Dependency_J01_i>("J01"),
        subject<ND_Dependency_J03, ND_Dependency_J03_i>("J03"),
        subject<ND_Dependency_J03, ND_Dependency_L01_i>("L01"),
        subject<ND_Dependency_J03, ND_Dependency_L03_i>("L03"),
        // Up-converted from a J03 dependency, and on from the L01 one.
        {"L01 from J03", [] { return xobjectof(new ND_Dependency_L01_i(new ND_Dependency_J03_i(), nullptr)); },
         subject<ND_Dependency_J03, ND_Dependency_L01_i>("").setDepType},
        {"L03 from L01", [] { return xobjectof(new ND_Dependency_L03_i(new ND_Dependency_L01_i(), nullptr)); },
         subject<ND_Dependency_J03, ND_Dependency_L03_i>("").setDepType},
    };
    return all;
}

// One DepType and the nine flags it must give, one character per flag. For example, 0x20000 lies
// in the required, member, BOM member and unplaced masks, which gives 100110100. Negative values
// are not matched by mask but as a whole: -3 has the 0x8000 bit set and still reads as not
// suppressed.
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
        // The same object goes through all rows, so a flag left over from the previous DepType
        // would show up as a mismatch.
        xrchandle<xobject> o(s.make());
        for (const FlagRow &row : kFlagRows) {
            SCOPED_TRACE(std::string(s.name) + " DepType " + std::to_string(row.depType));
            s.setDepType(o.get(), row.depType);
            EXPECT_EQ(ndtest::dependencyFlags(o.get()), row.expected);
        }
    }
}

TEST(NdDependencyFlags, OneSetterChangesAllNine)
{
    for (const Subject &s : subjects()) {
        SCOPED_TRACE(s.name);
        xrchandle<xobject> o(s.make());
        // The unset DepType is 0x80000000. It is negative but none of the special values, so no
        // flag may be true.
        EXPECT_EQ(ndtest::dependencyFlags(o.get()), "000000000"); // the factory's unset DepType
        s.setDepType(o.get(), 0x122AA0F6);                        // a bit of every positive mask
        // All flags but the two dummy ones, which no mask can give: they belong to the whole
        // values -1 and -2.
        EXPECT_EQ(ndtest::dependencyFlags(o.get()), "100111111");
        s.setDepType(o.get(), -3);
        // Suppressed, unplaced, generic and interchange must go back to false, so the flags follow
        // the latest DepType and do not accumulate.
        EXPECT_EQ(ndtest::dependencyFlags(o.get()), "100110000");
    }
}

TEST(NdDependencyJ01, FactoryLeavesEveryStoredAttributeUnset)
{
    // A tag other than 0, so a tag that strayed into an attribute would be noticed.
    xrchandle<ND_Dependency_J01_i> d(ND_Dependency_J01_i::factory(5));
    EXPECT_TRUE(d->getToModelDescriptor().isNull());
    EXPECT_TRUE(d->getParameters().isNull());
    // Unset integers read as the smallest 32-bit value, not 0, which is a legal id or count.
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
    // Values are written through the full class and read through its base, which shows that the
    // setters store in the base part and not in a second copy.
    ND_Dependency_J01_i_base *base = d.get();
    EXPECT_STREQ((const char *)base->getToModelNameAsStored(), "bracket.prt");
    EXPECT_STREQ((const char *)base->getToLibraryNameAsStored(), "lib");
    EXPECT_EQ(base->getComponentId(), 12);
    EXPECT_STREQ((const char *)base->getComponentName(), "C12");
    EXPECT_EQ(base->getCount(), 2);
    EXPECT_STREQ((const char *)base->getReason(), "why");
    // The getter returns a handle to the interface, so the implementation pointer is cast before
    // the two are compared.
    EXPECT_EQ(d->getToModelDescriptor().get(), static_cast<ND_ModelDescriptor_J01 *>(md.get()));
    EXPECT_EQ(d->getParameters().get(), params.get());
}

TEST(NdParamValueJ01, FactoryGivesTheDefaultConstructorsValues)
{
    xrchandle<ND_ParamValue_J01_i> made(ND_ParamValue_J01_i::factory(9));
    xrchandle<ND_ParamValue_J01_i> plain(new ND_ParamValue_J01_i());
    // Both ways of making the object must agree. The handles above own the objects; the loop only
    // borrows raw pointers.
    for (ND_ParamValue_J01_i *v : {made.get(), plain.get()}) {
        EXPECT_EQ(v->getDiscr(), (int32_t)0x80000000);
        EXPECT_EQ(v->getIntValue(), (int32_t)0x80000000);
        // Each kind has its own unset value: 0x80 for the boolean, so that it differs from both
        // false and true, and 1e126 for the double.
        EXPECT_EQ(v->getBoolValue(), 0x80);
        EXPECT_EQ(v->getDoubleValue(), 1e126);
        EXPECT_TRUE(v->getStringValue().IsNull());
        EXPECT_TRUE(v->getDateValue().IsNull());
    }
}

struct FactoryRow {
    const char *name;
    // A plain function pointer is enough, as the instances of the template below capture nothing.
    xobject *(*make)(int32_t tag);
    int32_t attributes; // the descriptor's, bases included
};

// Hides the concrete class behind one signature so that the table can mix types. The object comes
// back unowned.
template <class C> xobject *made(int32_t tag) { return xobjectof(C::factory(tag)); }

// The counts include inherited and derived attributes. Dependency_J01 has nine stored ones plus
// the nine flags, which makes 18; Dependency_J03 has ten plus nine, 19. L01 adds the instruction
// for 20, and L03 adds the K01 parameters for 21.
const FactoryRow kFactories[] = {
    {"Model_J01", made<ND_Model_J01_i>, 5},
    {"ModelDescriptor_J01", made<ND_ModelDescriptor_J01_i>, 4},
    {"Parameter_J01", made<ND_Parameter_J01_i>, 5},
    {"ModelParameters_J01", made<ND_ModelParameters_J01_i>, 1},
    {"Dependency_J01", made<ND_Dependency_J01_i>, 18},
    {"ModelDependencies_J01", made<ND_ModelDependencies_J01_i>, 1},
    {"GenericInstanceRelationship_J01", made<ND_GenericInstanceRelationship_J01_i>, 3},
    {"ModelFamilyTable_J01", made<ND_ModelFamilyTable_J01_i>, 1},
    {"Dependency_J03", made<ND_Dependency_J03_i>, 19},
    {"Dependency_L01", made<ND_Dependency_L01_i>, 20},
    {"Dependency_L03", made<ND_Dependency_L03_i>, 21},
    {"ModelDependencies_J03", made<ND_ModelDependencies_J03_i>, 1},
    {"ModelDependencies_L01", made<ND_ModelDependencies_L01_i>, 1},
    {"ModelDependencies_L03", made<ND_ModelDependencies_L03_i>, 1},
    {"Component_J03", made<ND_Component_J03_i>, 8},
    {"ModelDescriptor_J03", made<ND_ModelDescriptor_J03_i>, 5},
    {"CompMatrix", made<ND_CompMatrix_i>, 12},
    {"CompInstrAddMatching_L01", made<ND_CompInstrAddMatching_L01_i>, 2},
    {"CompInstrReplByIntchGrp_L01", made<ND_CompInstrReplByIntchGrp_L01_i>, 2},
    {"CompInstrRemove_L01", made<ND_CompInstrRemove_L01_i>, 0},
};

// Tells derived attributes from stored ones by name, because the two are expected to read
// differently after the factory: false for a flag, null for the rest.
bool isFlag(const std::string &name)
{
    for (const char *f : ndtest::dependencyFlagNames)
        if (name == f)
            return true;
    return false;
}

/* Every stored attribute reads unset (integers 0x80000000 included, through
** the base implementations' tables first) and every derived flag false. */
TEST(NdModelFactory, EveryStoredAttributeUnsetEveryFlagFalse)
{
    for (const FactoryRow &row : kFactories) {
        SCOPED_TRACE(row.name);
        xrchandle<xobject> o(row.make(3));
        // The attribute list belongs to this test and is not held by a handle.
        xrttiattrseq *attrs = xrttistruct::narrow(o->xgettype())->allAttributes(true);
        EXPECT_EQ(attrs->length(), row.attributes);
        for (int32_t i = 0; i < attrs->length(); i++) {
            std::string name = attrs->get(i)->nameText();
            xany v = attrs->get(i)->getValue(o.get());
            // A flag must be a real boolean with the value false; a null would fail here, even
            // though it is what stored attributes must give.
            if (isFlag(name))
                EXPECT_TRUE(v.kind() == xany::Bool && !v.toBool()) << name;
            else
                EXPECT_TRUE(v.isNull()) << name;
        }
        // Frees the list by hand. The checks above are EXPECT and not ASSERT, since an ASSERT
        // would leave the test before this line.
        xrcdestroy(attrs);
    }
}

/* Counts the factory's setter calls through the object's table. */
class CountingL03 : public ND_Dependency_L03_i {
public:
    // The J03 and L01 parts are virtual bases, so this most derived class has to construct them
    // itself. If they were left out, their default constructors would run and the factory
    // arguments would not reach them.
    CountingL03(ndfactory_t f, int32_t tag)
        : ND_Dependency_J03_i(f, tag), ND_Dependency_L01_i(f, tag), ND_Dependency_L03_i(f, tag)
    {
    }
    void setDepType(int32_t value) override
    {
        // The call inside is qualified with the class name, which switches off virtual dispatch;
        // without that, the override would call itself without end.
        note("DepType", [&] { ND_Dependency_J03_i::setDepType(value); });
    }
    void setParameters(xrchandle<ND_ParamSet_J03> value) override
    {
        // The J03 parameters are a separate attribute from the K01 ones below, with their own
        // setter, so both must appear in the record of calls.
        note("Parameters", [&] { ND_Dependency_J03_i::setParameters(value); });
    }
    void setCompInstruction(xrchandle<ND_CompInstruction_L01> value) override
    {
        note("CompInstruction", [&] { ND_Dependency_L01_i::setCompInstruction(value); });
    }
    void setParameters_K01(xrchandle<ND_ParamSet_K01> value) override
    {
        note("Parameters_K01", [&] { ND_Dependency_L03_i::setParameters_K01(value); });
    }
    template <class F> void note(const char *what, F f)
    {
        // Recorded before the setter runs, so a call made from inside it would be listed after its
        // caller.
        calls.push_back(what);
        f();
    }
    // Static, because the calls happen inside the factory, before the test has an object to ask.
    // It must be cleared before each use.
    static inline std::vector<std::string> calls;
};

TEST(NdModelFactory, TheDependencyJ03TableFirstThenEachNewerOne)
{
    CountingL03::calls.clear();
    xrchandle<CountingL03> o(ndstructfactory<CountingL03>(0));
    // The oldest version's attributes come first, then what L01 adds, then what L03 adds. A
    // virtual call from a base constructor would not reach these overrides, so the entries also
    // show that the factory sets the attributes after construction.
    EXPECT_EQ(CountingL03::calls,
              (std::vector<std::string>{"DepType", "Parameters", "CompInstruction", "Parameters_K01"}));
    // These two setters are not overridden and leave no entry, so their effect is checked through
    // the values.
    EXPECT_EQ(o->getFlags(), (int32_t)0x80000000);
    EXPECT_EQ(o->getCompCount(), (int32_t)0x80000000);
}

TEST(NdDependencyL03, AnswersTheJ03GettersFromTheSharedParts)
{
    xrchandle<ND_Dependency_L03_i> d(ND_Dependency_L03_i::factory(0));
    // Both objects are owned by local handles as well, so the identity checks at the end compare
    // live pointers.
    xrchandle<xintsequence> members(new xintsequence());
    xrchandle<ND_Component_J03_i> comp(ND_Component_J03_i::factory(0));
    d->setToModelNameAsStored("bolt.prt");
    d->setReason("placed");
    d->setDepType(0x20);
    d->setFlags(4);
    d->setCompCount(1);
    d->setComponent(comp.get());
    d->setIndirectMember(members);
    // Everything is set through the L03 class and read through the J03 interface, the way code
    // that knows only the older version would see it.
    ND_Dependency_J03 *j03 = ND_Dependency_J03::narrow(xobjectof(d.get()));
    ASSERT_NE(j03, nullptr);
    EXPECT_STREQ((const char *)j03->getToModelNameAsStored(), "bolt.prt");
    EXPECT_STREQ((const char *)j03->getReason(), "placed");
    EXPECT_EQ(j03->getDepType(), 0x20);
    EXPECT_EQ(j03->getFlags(), 4);
    EXPECT_EQ(j03->getCompCount(), 1);
    // Follows from DepType 0x20, the generic bit; no flag has been set directly.
    EXPECT_EQ(j03->getIsGeneric(), 1);
    EXPECT_EQ(j03->getComponent().get(), static_cast<ND_Component_J03 *>(comp.get()));
    EXPECT_EQ(j03->getIndirectMember().get(), members.get());
    // The J03 parameters were never set and stay null, although L03 keeps parameters of its own.
    EXPECT_TRUE(j03->getParameters().isNull());
    // One base storage in the lattice, reached the same way from every version.
    EXPECT_EQ(static_cast<ND_Dependency_J03_i_base *>(d.get()),
              static_cast<ND_Dependency_J03_i_base *>(static_cast<ND_Dependency_L01_i *>(d.get())));
}

TEST(NdDependencyCasts, NewerPassesAsOlderNotTheReverse)
{
    xrchandle<ND_Dependency_L03_i> l03(ND_Dependency_L03_i::factory(0));
    xrchandle<ND_Dependency_J03_i> j03(ND_Dependency_J03_i::factory(0));
    xobject *newer = xobjectof(l03.get()), *older = xobjectof(j03.get());
    // A newer object has the older interfaces among its bases, so it passes; an older one lacks
    // the newer parts and gives null.
    EXPECT_NE(ND_Dependency_J03::narrowOrNull(newer), nullptr);
    EXPECT_NE(ND_Dependency_L01::narrowOrNull(newer), nullptr);
    EXPECT_EQ(ND_Dependency_L01::narrowOrNull(older), nullptr);
    EXPECT_EQ(ND_Dependency_L03::narrowOrNull(older), nullptr);
    EXPECT_EQ(older->xcast(ND_Dependency_L01::rtti()), nullptr);
    EXPECT_EQ(ND_Dependency_J03::narrowOrNull(older), static_cast<ND_Dependency_J03 *>(j03.get()));
    EXPECT_EQ(ND_Dependency_J01::narrowOrNull(older), nullptr); // the J01 line is unrelated
}

TEST(NdCompInstruction, UnionsStartAtMinusOne)
{
    xrchandle<ND_CompInstruction_L01_i> made(ND_CompInstruction_L01_i::factory(0));
    xrchandle<ND_CompInstruction_L01_i> plain(new ND_CompInstruction_L01_i());
    for (ND_CompInstruction_L01_i *u : {made.get(), plain.get()}) {
        // The discriminator starts at -1 and not at the usual unset integer, both from the factory
        // and from the default constructor.
        EXPECT_EQ(u->getDiscr(), -1);
        EXPECT_TRUE(u->getAdd().isNull());
        EXPECT_TRUE(u->getResume().isNull());
    }
    xrchandle<ND_CompInstrAdd_L01_i> add(ND_CompInstrAdd_L01_i::factory(0));
    xrchandle<ND_CompInstrReplace_L01_i> repl(ND_CompInstrReplace_L01_i::factory(0));
    EXPECT_EQ(add->getDiscr(), -1);
    EXPECT_EQ(repl->getDiscr(), -1);
    // Label 0 is a case like any other: choosing it moves the discriminator off -1.
    xrchandle<ND_CompInstrAddUnplaced_L01_i> unplaced(ND_CompInstrAddUnplaced_L01_i::factory(0));
    // 0 is the label of this case, so code that asks whether anything is chosen must compare with
    // -1 and not with 0.
    add->setUnplaced(unplaced.get());
    EXPECT_EQ(add->getDiscr(), 0);
}

} // namespace
