/*
** The model dependencies' constructors and version conversions: every
** member-wise argument landing in its own attribute, the J03 -> L01 -> L03
** set conversions and the down-conversion to a J03 record, the instruction
** unions' case selection, and a converted record written against a
** hand-written golden.
*/
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nd/gen/ndall.h"
#include "nd/schema/nddependencysets.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndtest.h"
#include "tests/nd/ndvaluetest.h"

namespace {

// Builds dependency records, instruction unions and dependency sets from values that differ, so an
// argument landing in the wrong attribute shows in a getter. Small factories feed Parts, which
// supplies single records, and J03Set, which supplies the source of the set conversions; expectJ03
// and expectConvertedFrom hold the comparisons repeated for the versions. Shared objects are
// compared by pointer, strings through text, which gives a null string a visible form. The
// conversion tests also compare reference counts and the written form of the source before and
// after, so the handles a test itself holds matter to the result.
std::string text(const xstring &s) { return s.IsNull() ? "(null)" : std::string(xstrview(s)); }

xrchandle<xintsequence> ints(std::initializer_list<int32_t> values)
{
    xrchandle<xintsequence> s(xintsequence_new());
    for (int32_t v : values)
        s->append(v);
    return s;
}

xrchandle<ND_ModelDescriptor_J03> descriptor(const char *name, int32_t rev)
{
    return new ND_ModelDescriptor_J03_i(name, "lib", "part", xstring(), rev);
}

xrchandle<ND_Component_J03> component(int32_t id)
{
    return new ND_Component_J03_i(id, 1, 2, nullptr, "c", nullptr, 0, 3);
}

using ndvaluetest::parameterJ03;

xrchandle<ND_ParamSet_J03> parameters(int32_t n)
{
    xrchandle<ND_ParamSet_J03_i> set(new ND_ParamSet_J03_i());
    for (int32_t i = 0; i < n; i++)
        set->append(parameterJ03(std::string("P").append(std::to_string(i)).c_str(), i, 0.5, 1));
    // The returned handle is made from the raw pointer before the local one is destroyed, so the
    // set has a holder throughout.
    return set.get();
}

/* ---- Building constructors ---- */

TEST(NdModelDepsBuilders, EveryMemberWiseArgumentLandsInItsOwnAttribute)
{
    xrchandle<ND_ModelDescriptor_J03_i> md(new ND_ModelDescriptor_J03_i("N", "L", "T", "S", 7));
    // Joining the four strings checks them in one go: with the first two arguments swapped the
    // result would be LNTS instead of NLTS.
    EXPECT_EQ(text(md->getName()) + text(md->getLibraryName()) + text(md->getType()) + text(md->getSubType()), "NLTS");
    EXPECT_EQ(md->getRevNum(), 7);

    // Twelve different values, so a swapped cell shows. They are odd halves, which binary floating
    // point holds exactly, so plain equality is enough.
    const double e[12] = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5};
    xrchandle<ND_CompMatrix_i> m(new ND_CompMatrix_i(e));
    // The array runs row by row with three columns: the cell of row r and column c stands at index
    // 3 * r + c, so E_21 is element 7 with the value 7.5.
    const double got[12] = {m->getE_00(), m->getE_01(), m->getE_02(), m->getE_10(), m->getE_11(), m->getE_12(),
                            m->getE_20(), m->getE_21(), m->getE_22(), m->getE_30(), m->getE_31(), m->getE_32()};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(got[i], e[i]) << i;
    // Without an array the cell sampled here reads as XREAL_NULL, not as 0.
    xrchandle<ND_CompMatrix_i> none(new ND_CompMatrix_i(nullptr));
    EXPECT_EQ(none->getE_21(), XREAL_NULL);

    xrchandle<ND_ReferenceControl_J03> rc(ND_ReferenceControl_J03_i::factory(0));
    xrchandle<ND_Component_J03_i> c(new ND_Component_J03_i(1, 2, 3, rc, "C", m.get(), 0, 4));
    EXPECT_EQ(c->getId(), 1);
    EXPECT_EQ(c->getNumber(), 2);
    EXPECT_EQ(c->getRevNum(), 3);
    EXPECT_EQ(c->getReferenceControl().get(), rc.get());
    EXPECT_EQ(text(c->getName()), "C");
    EXPECT_EQ(c->getMatrix().get(), static_cast<ND_CompMatrix *>(m.get()));
    EXPECT_EQ(c->getChanged(), 0);
    EXPECT_EQ(c->getLayerIdx(), 4);
}

/* The objects and values of one dependency, each distinct. */
struct Parts {
    xrchandle<ND_ModelDescriptor_J03> md = descriptor("m", 1);
    xrchandle<ND_Component_J03> comp = component(9);
    xrchandle<xintsequence> indirect = ints({4, 9});
    xrchandle<ND_ParamSet_J03> params = parameters(1);
    xrchandle<ND_ParamSet_K01> k01 = new ND_ParamSet_K01_i();
    xrchandle<ND_CompInstruction_L01> instruction = new ND_CompInstruction_L01_i();

    /* The seven base values and the J03 objects as the getters read them. */
    void expectJ03(ND_Dependency_J03 *d, bool withParameters) const
    {
        EXPECT_EQ(d->getToModelDescriptor().get(), md.get());
        // The literals here repeat the constructor arguments used by the tests below: to, lib,
        // 0x20, why, 5 and 6. Whoever changes one side has to change the other.
        EXPECT_EQ(text(d->getToModelNameAsStored()), "to");
        EXPECT_EQ(text(d->getToLibraryNameAsStored()), "lib");
        EXPECT_EQ(d->getDepType(), 0x20);
        EXPECT_EQ(text(d->getReason()), "why");
        EXPECT_EQ(d->getFlags(), 5);
        EXPECT_EQ(d->getCompCount(), 6);
        EXPECT_EQ(d->getComponent().get(), comp.get());
        EXPECT_EQ(d->getIndirectMember().get(), indirect.get());
        // An L03 record is built with a K01 set in place of the J03 one, and its J03 getter then
        // has to answer null; callers pass false for it.
        EXPECT_EQ(d->getParameters().get(), withParameters ? params.get() : nullptr);
        EXPECT_EQ(d->getIsGeneric(), 1);
    }
};

/* The base storage alone, as the editable copies use it. */
class BaseOnly : public ND_Dependency_J03_i_base {
public:
    using ND_Dependency_J03_i_base::ND_Dependency_J03_i_base;
    // The base constructor takes no model, component or parameters, so the subclass answers empty
    // handles for them and the test reads the stored values alone.
    xrchandle<ND_ModelDescriptor_J03> getToModelDescriptor() override { return {}; }
    xrchandle<ND_Component_J03> getComponent() override { return {}; }
    xrchandle<ND_ParamSet_J03> getParameters() override { return {}; }
};

TEST(NdModelDepsBuilders, DependenciesMemberWiseOnEveryVersion)
{
    Parts p;
    xrchandle<BaseOnly> base(new BaseOnly("to", "lib", 0x20, "why", 5, 6, p.indirect));
    EXPECT_EQ(text(base->getToModelNameAsStored()) + text(base->getToLibraryNameAsStored()) + text(base->getReason()),
              "tolibwhy");
    EXPECT_EQ(base->getDepType(), 0x20);
    EXPECT_EQ(base->getFlags(), 5);
    EXPECT_EQ(base->getCompCount(), 6);
    EXPECT_EQ(base->getIndirectMember().get(), p.indirect.get());

    xrchandle<ND_Dependency_J03_i> j03(
        new ND_Dependency_J03_i(p.md, "to", "lib", 0x20, "why", 5, 6, p.comp, p.indirect, p.params));
    p.expectJ03(j03.get(), true);

    xrchandle<ND_Dependency_L01_i> l01(
        new ND_Dependency_L01_i(p.md, "to", "lib", 0x20, "why", 5, 6, p.comp, p.indirect, p.params, p.instruction));
    p.expectJ03(l01.get(), true);
    EXPECT_EQ(l01->getCompInstruction().get(), p.instruction.get());

    // Takes p.k01 where the two older versions take p.params; the arguments before it are the
    // same, so expectJ03 can check all three records.
    xrchandle<ND_Dependency_L03_i> l03(
        new ND_Dependency_L03_i(p.md, "to", "lib", 0x20, "why", 5, 6, p.comp, p.indirect, p.k01, p.instruction));
    p.expectJ03(l03.get(), false);
    EXPECT_EQ(l03->getCompInstruction().get(), p.instruction.get());
    EXPECT_EQ(l03->getParameters_K01().get(), p.k01.get());

    // The defaults hold nothing; their integers are unset.
    xrchandle<ND_Dependency_L03_i> fresh(new ND_Dependency_L03_i());
    // All nine flags are 0 for a default record, although its unset integers read as XINT_NULL and
    // not as 0.
    EXPECT_EQ(ndtest::dependencyFlags(xobjectof(fresh.get())), "000000000");
    EXPECT_EQ(fresh->getDepType(), XINT_NULL);
    EXPECT_EQ(fresh->getCompCount(), XINT_NULL);
    EXPECT_TRUE(fresh->getToModelNameAsStored().IsNull());
    EXPECT_TRUE(fresh->getComponent().isNull() && fresh->getCompInstruction().isNull() &&
                fresh->getParameters_K01().isNull());
}

TEST(NdModelDepsBuilders, OneDependencyFromASourceReadsItsGetters)
{
    Parts p;
    xrchandle<ND_Dependency_L01_i> source(
        new ND_Dependency_L01_i(p.md, "to", "lib", 0x20, "why", 5, 6, p.comp, p.indirect, p.params, p.instruction));
    // Copies from an L01 object into a J03 one. Narrowing the result to L01 fails below, so the
    // instruction is not carried along.
    xrchandle<ND_Dependency_J03_i> j03(new ND_Dependency_J03_i(source.get()));
    p.expectJ03(j03.get(), true);
    EXPECT_EQ(ND_Dependency_L01::narrowOrNull(xobjectof(j03.get())), nullptr);

    xrchandle<ND_CompInstruction_L01> other(new ND_CompInstruction_L01_i());
    // The source has an instruction of its own, yet the second argument wins; other is a separate
    // object so that the two can be told apart.
    xrchandle<ND_Dependency_L01_i> l01(new ND_Dependency_L01_i(source.get(), other));
    p.expectJ03(l01.get(), true);
    EXPECT_EQ(l01->getCompInstruction().get(), other.get());

    // Here the instruction comes from the source, while the second argument supplies the K01
    // parameters; the source's J03 set is not carried over.
    xrchandle<ND_Dependency_L03_i> l03(new ND_Dependency_L03_i(source.get(), p.k01));
    p.expectJ03(l03.get(), false);
    EXPECT_EQ(l03->getCompInstruction().get(), p.instruction.get());
    EXPECT_EQ(l03->getParameters_K01().get(), p.k01.get());

    // A null source gives the default object.
    xrchandle<ND_Dependency_L03_i> none(new ND_Dependency_L03_i(nullptr, nullptr));
    EXPECT_EQ(none->getDepType(), XINT_NULL);
    EXPECT_TRUE(none->getToModelDescriptor().isNull());
}

TEST(NdModelDepsBuilders, ReplacementsTakeTheirOwnAttributeThenTheModel)
{
    // Four different letters, so swapped arguments show in the reads below.
    xrchandle<ND_CompInstrReplByLayout_L01_i> layout(new ND_CompInstrReplByLayout_L01_i("L", "M"));
    xrchandle<ND_CompInstrReplByIntchGrp_L01_i> group(new ND_CompInstrReplByIntchGrp_L01_i("G", "N"));
    EXPECT_EQ(text(layout->getlayout()), "L");
    EXPECT_EQ(text(group->getgroup()), "G");
    // Through the base interface.
    EXPECT_EQ(text(ND_CompInstrReplWith_L01::narrow(xobjectof(layout.get()))->getmodel()), "M");
    EXPECT_EQ(text(ND_CompInstrReplWith_L01::narrow(xobjectof(group.get()))->getmodel()), "N");
}

/* ---- Instruction unions ---- */

/* One case of a union: select it with a value, read it back. */
typedef std::pair<std::function<void(xobject *)>, std::function<xobject *(xobject *)>> UnionCase;

// Packs a setter and a getter of the union U into two functions on plain xobject pointers, so
// cases of different value types fit in one vector. The captured value keeps its object alive. The
// reader returns a raw pointer after its temporary handle has gone, which holds because the
// setter's lambda still owns the object.
template <class U, class V>
UnionCase unionCase(void (U::*set)(xrchandle<V>), xrchandle<V> (U::*get)(), xrchandle<V> value)
{
    return {[=](xobject *o) { (U::narrow(o)->*set)(value); },
            [=](xobject *o) { return xobjectof((U::narrow(o)->*get)().get()); }};
}

TEST(NdCompInstruction, SelectingCaseKGivesKAndKeepsTheOtherHandles)
{
    using CI = ND_CompInstruction_L01;
    using RE = ND_CompInstrReplace_L01;
    using AD = ND_CompInstrAdd_L01;
    xrchandle<ND_CompInstrReplWith_L01> automatic(new ND_CompInstrReplWith_L01_i("auto"));
    xrchandle<ND_CompInstrReplWith_L01> famtab(new ND_CompInstrReplWith_L01_i("famtab"));
    // The position in the vector stands for the label getDiscr must answer: Add 0, Replace 1,
    // Remove 2, Suppress 3, Resume 4. Reordering the entries would break the check against k.
    const std::vector<UnionCase> instruction = {
        unionCase(&CI::setAdd, &CI::getAdd, xrchandle<AD>(new ND_CompInstrAdd_L01_i())),
        unionCase(&CI::setReplace, &CI::getReplace, xrchandle<RE>(new ND_CompInstrReplace_L01_i())),
        unionCase(&CI::setRemove, &CI::getRemove,
                  xrchandle<ND_CompInstrRemove_L01>(ND_CompInstrRemove_L01_i::factory(0))),
        unionCase(&CI::setSuppress, &CI::getSuppress,
                  xrchandle<ND_CompInstrSuppress_L01>(ND_CompInstrSuppress_L01_i::factory(0))),
        unionCase(&CI::setResume, &CI::getResume,
                  xrchandle<ND_CompInstrResume_L01>(ND_CompInstrResume_L01_i::factory(0)))};
    // Labels 0 to 3 in this order. The first two cases share a value type, so they get two
    // separate objects.
    const std::vector<UnionCase> replace = {
        unionCase(&RE::setAutomatic, &RE::getAutomatic, automatic),
        unionCase(&RE::setByFamTab, &RE::getByFamTab, famtab),
        unionCase(&RE::setByIntchGrp, &RE::getByIntchGrp,
                  xrchandle<ND_CompInstrReplByIntchGrp_L01>(new ND_CompInstrReplByIntchGrp_L01_i("G", "M"))),
        unionCase(&RE::setByLayout, &RE::getByLayout,
                  xrchandle<ND_CompInstrReplByLayout_L01>(new ND_CompInstrReplByLayout_L01_i("L", "M")))};
    const std::vector<UnionCase> add = {
        unionCase(&AD::setUnplaced, &AD::getUnplaced,
                  xrchandle<ND_CompInstrAddUnplaced_L01>(ND_CompInstrAddUnplaced_L01_i::factory(0))),
        unionCase(&AD::setPackaged, &AD::getPackaged,
                  xrchandle<ND_CompInstrAddPackaged_L01>(ND_CompInstrAddPackaged_L01_i::factory(0))),
        unionCase(&AD::setMatching, &AD::getMatching,
                  xrchandle<ND_CompInstrAddMatching_L01>(new ND_CompInstrAddMatching_L01_i("s", "t")))};

    struct Row {
        const char *name;
        xrchandle<xobject> u;
        int32_t (*discr)(xobject *);
        const std::vector<UnionCase> *cases;
    } rows[] = {
        {"instruction", xobjectof(new ND_CompInstruction_L01_i()), [](xobject *o) { return CI::narrow(o)->getDiscr(); },
         &instruction},
        {"replace", xobjectof(new ND_CompInstrReplace_L01_i()), [](xobject *o) { return RE::narrow(o)->getDiscr(); },
         &replace},
        {"add", xobjectof(new ND_CompInstrAdd_L01_i()), [](xobject *o) { return AD::narrow(o)->getDiscr(); }, &add},
    };
    for (Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto &cases = *row.cases;
        int32_t n = (int32_t)cases.size();
        EXPECT_EQ(row.discr(row.u.get()), -1);
        // What each case must answer: null until it has been chosen, then the object it was given.
        // This lets one comparison cover chosen and untouched cases alike.
        std::vector<xobject *> held(n, nullptr);
        // Last case first, then the others from the first: every label is
        // chosen once while some of the other cases hold a handle.
        for (int32_t step = 0; step < n; step++) {
            // With five cases the order is 4, 0, 1, 2, 3. For the three Add cases it is 2, 0, 1,
            // so after the second step Unplaced and Matching hold objects and Packaged is still
            // null.
            int32_t k = step == 0 ? n - 1 : step - 1;
            cases[k].first(row.u.get());
            held[k] = cases[k].second(row.u.get());
            ASSERT_NE(held[k], nullptr);
            EXPECT_EQ(row.discr(row.u.get()), k);
            for (int32_t j = 0; j < n; j++)
                EXPECT_EQ(cases[j].second(row.u.get()), held[j]) << "case " << j << " after selecting " << k;
        }
    }
    // Automatic (0) and ByFamTab (1) hold the same type; the label tells them apart.
    xrchandle<ND_CompInstrReplace_L01_i> r(new ND_CompInstrReplace_L01_i());
    r->setByFamTab(famtab);
    EXPECT_EQ(r->getDiscr(), 1);
    EXPECT_EQ(r->getByFamTab().get(), famtab.get());
    // Null although ByFamTab holds an object of the same type, so a getter answers for its own
    // case and not for the type.
    EXPECT_TRUE(r->getAutomatic().isNull());
    r->setAutomatic(automatic);
    EXPECT_EQ(r->getDiscr(), 0);
    EXPECT_EQ(r->getByFamTab().get(), famtab.get());
}

/* ---- Set conversions ---- */

/* Distinct values in every element, the flag table's dependency types among
** them; a null element at position 3; some elements without component,
** indirect members or parameters. */
struct J03Set {
    // Twelve entries, one per element; the third value is the first two combined. The 0 at
    // position 3 reaches no record, as that element is null, and 0 comes again at position 10. The
    // cast is needed because 0x80000000 does not fit in an int32_t and a braced initialiser
    // refuses the narrowing.
    static constexpr int32_t kDepTypes[] = {0x8000, 0x20000, 0x28000, 0,  0x20, 0x200000,
                                            -1,     -2,      -3,      -4, 0,    (int32_t)0x80000000};
    static constexpr int32_t kNull = 3;
    xrchandle<ND_DependencySet_J03> set = ND_DependencySet_J03::create();

    J03Set()
    {
        int32_t i = 0;
        for (int32_t t : kDepTypes) {
            if (i == kNull) {
                set->append(nullptr);
            } else {
                std::string n = std::to_string(i);
                // Element 6 becomes m6.prt in lib6 with type -1, reason r6, flags 60 and component
                // count 106. It has no component as 6 is even, indirect members 6 and 7, and no
                // parameters as 6 is a multiple of 3. Element 1 has all three, which later tests
                // rely on.
                set->append(new ND_Dependency_J03_i(descriptor(("m" + n).c_str(), i), ("m" + n + ".prt").c_str(),
                                                    ("lib" + n).c_str(), t, ("r" + n).c_str(), i * 10, i + 100,
                                                    i % 2 ? component(i) : nullptr, i % 4 ? ints({i, i + 1}) : nullptr,
                                                    i % 3 ? parameters(i % 3) : nullptr));
            }
            i++;
        }
    }
};

/* What an up-converted element shares with its source and what it keeps. */
void expectConvertedFrom(ND_Dependency_J03 *to, ND_Dependency_J03 *from, bool withParameters)
{
    EXPECT_NE(xobjectof(to), xobjectof(from));
    EXPECT_EQ(to->getToModelDescriptor().get(), from->getToModelDescriptor().get());
    EXPECT_EQ(to->getComponent().get(), from->getComponent().get());
    EXPECT_EQ(to->getIndirectMember().get(), from->getIndirectMember().get());
    EXPECT_EQ(to->getParameters().get(), withParameters ? from->getParameters().get() : nullptr);
    EXPECT_EQ(text(to->getToModelNameAsStored()), text(from->getToModelNameAsStored()));
    EXPECT_EQ(text(to->getToLibraryNameAsStored()), text(from->getToLibraryNameAsStored()));
    EXPECT_EQ(text(to->getReason()), text(from->getReason()));
    EXPECT_EQ(to->getDepType(), from->getDepType());
    EXPECT_EQ(to->getFlags(), from->getFlags());
    EXPECT_EQ(to->getCompCount(), from->getCompCount());
    EXPECT_EQ(ndtest::dependencyFlags(xobjectof(to)), ndtest::dependencyFlags(xobjectof(from)));
}

class NdDependencySetConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (getenv("VYR_ND_COLD"))
            GTEST_SKIP() << "needs the load rows";
    }
};

TEST_F(NdDependencySetConversion, J03ToL01ToL03KeepsOrderValuesAndSharedObjects)
{
    J03Set j03;
    const int32_t n = j03.set->length();
    xany source(xobjectof(j03.set.get()));
    // The written form of the source before any conversion, compared again at the end. The check
    // that it is not empty keeps two empty results from counting as a match.
    const std::string before = ndbindtest::write(source);
    ASSERT_NE(before, "");

    xrchandle<ND_DependencySet_L01> l01(new ND_DependencySet_J03ToL01(j03.set));
    for (int32_t i = 0; i < l01->length(); i++)
        EXPECT_TRUE(i == J03Set::kNull || l01->get(i)->getCompInstruction().isNull()) << i;
    // An instruction given to the L01 element is shared by the L03 one.
    dynamic_cast<ND_Dependency_L01_i *>(l01->get(2).get())->setCompInstruction(new ND_CompInstruction_L01_i());
    // Has to follow the setter above: the L03 elements take their instruction when they are built.
    xrchandle<ND_DependencySet_L03> l03(new ND_DependencySet_L01ToL03(l01));
    // Ordinary sequences of the newer versions.
    EXPECT_EQ(l01->xgettype(), ND_DependencySet_L01::rtti());
    EXPECT_EQ(l03->xgettype(), ND_DependencySet_L03::rtti());
    ASSERT_EQ(l01->length(), n);
    ASSERT_EQ(l03->length(), n);
    for (int32_t i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        xrchandle<ND_Dependency_J03> from = j03.set->get(i);
        xrchandle<ND_Dependency_L01> mid = l01->get(i);
        xrchandle<ND_Dependency_L03> to = l03->get(i);
        if (i == J03Set::kNull) {
            EXPECT_TRUE(mid.isNull());
            EXPECT_TRUE(to.isNull());
            continue;
        }
        ASSERT_FALSE(mid.isNull());
        ASSERT_FALSE(to.isNull());
        expectConvertedFrom(mid.get(), from.get(), true);
        expectConvertedFrom(to.get(), mid.get(), false);
        EXPECT_NE(xobjectof(to.get()), xobjectof(from.get()));
        EXPECT_EQ(to->getCompInstruction().get(), mid->getCompInstruction().get());
        EXPECT_EQ(to->getCompInstruction().isNull(), i != 2);
        // One new K01 parameter per J03 parameter; none without J03 parameters.
        xrchandle<ND_ParamSet_J03> p = from->getParameters();
        xrchandle<ND_ParamSet_K01> k = to->getParameters_K01();
        if (p.isNull()) {
            EXPECT_TRUE(k.isNull());
            continue;
        }
        ASSERT_FALSE(k.isNull());
        ASSERT_EQ(k->getParameters()->length(), p->getParameters()->length());
        for (int32_t j = 0; j < p->getParameters()->length(); j++)
            EXPECT_EQ(text(k->getParameters()->get(j)->getDefinition()->getVyrEName()),
                      text(p->getParameters()->get(j)->getDefinition()->getVyrEName()));
    }

    // Neither side reaches the other afterwards.
    j03.set->append(new ND_Dependency_J03_i());
    EXPECT_EQ(l01->length(), n);
    dynamic_cast<ND_Dependency_L01_i *>(l01->get(0).get())->setToModelNameAsStored("changed");
    dynamic_cast<ND_Dependency_L03_i *>(l03->get(1).get())->setDepType(-1);
    EXPECT_EQ(text(j03.set->get(0)->getToModelNameAsStored()), "m0.prt");
    EXPECT_EQ(text(l03->get(0)->getToModelNameAsStored()), "m0.prt");
    EXPECT_EQ(l01->get(1)->getDepType(), 0x20000);
    // Takes out the one element appended above, at position n, so the source can be compared with
    // its first written form.
    j03.set->remove(n, n + 1);
    EXPECT_EQ(ndbindtest::write(source), before);
}

TEST_F(NdDependencySetConversion, ARecordConvertsItsSetAndOwnsNoReferenceToTheSource)
{
    J03Set j03;
    xrchandle<ND_Component_J03> shared = j03.set->get(1)->getComponent();
    const int32_t held = ndtest::count(shared.get());
    {
        xrchandle<ND_ModelDependencies_L01_i> l01(new ND_ModelDependencies_L01_i(j03.set));
        xrchandle<ND_ModelDependencies_L03_i> l03(new ND_ModelDependencies_L03_i(l01->getDependencies()));
        EXPECT_NE(ND_DependencySet_L01::narrowOrNull(xobjectof(l01->getDependencies().get())), nullptr);
        EXPECT_EQ(l03->getDependencies()->length(), j03.set->length());
        // One more holder for each converted record. A third would mean that a conversion kept a
        // reference of its own beside the elements.
        EXPECT_EQ(ndtest::count(shared.get()), held + 2);
        // The older record may go; the newer one stands.
        l01.release();
        EXPECT_EQ(ndtest::count(shared.get()), held + 1);
        EXPECT_EQ(l03->getDependencies()->get(1)->getComponent().get(), shared.get());
    }
    EXPECT_EQ(ndtest::count(shared.get()), held);
    // The set is held by j03 alone, so neither record kept the set that the conversion started
    // from.
    EXPECT_EQ(ndtest::count(j03.set.get()), 1);
}

TEST_F(NdDependencySetConversion, NullOrEmptySourcesGiveEmptySets)
{
    xrchandle<ND_DependencySet_J03> empty(ND_DependencySet_J03::create());
    // First a null handle, then an empty set; the conversions must take either one.
    for (xrchandle<ND_DependencySet_J03> source : {xrchandle<ND_DependencySet_J03>(), empty}) {
        xrchandle<ND_DependencySet_L01> l01(new ND_DependencySet_J03ToL01(source));
        xrchandle<ND_DependencySet_L03> l03(new ND_DependencySet_L01ToL03(l01));
        EXPECT_EQ(l01->length(), 0);
        EXPECT_EQ(l03->length(), 0);
    }
    xrchandle<ND_DependencySet_L03> none(new ND_DependencySet_L01ToL03(nullptr));
    EXPECT_EQ(none->length(), 0);
    // The typed null handle selects the constructor for an L01 set. The record then has an empty
    // set and not a null one.
    xrchandle<ND_ModelDependencies_J03_i> down(new ND_ModelDependencies_J03_i(xrchandle<ND_DependencySet_L01>()));
    ASSERT_FALSE(down->getDependencies().isNull());
    EXPECT_EQ(down->getDependencies()->length(), 0);
}

/* A source element whose getter fails once the conversion has built others. */
class FailingDependency : public ND_Dependency_J03_i {
public:
    // ND_Dependency_J03_i_base is named here because it is a virtual base: the most derived class
    // has to initialise it, and whatever ND_Dependency_J03_i would pass on to it is not used. Both
    // argument lists therefore carry the same values.
    FailingDependency(xrchandle<ND_Component_J03> c, xrchandle<xintsequence> m, xrchandle<ND_ParamSet_J03> p)
        : ND_Dependency_J03_i_base("f", "f", 1, "f", 1, 1, m),
          ND_Dependency_J03_i(nullptr, "f", "f", 1, "f", 1, 1, c, m, p)
    {
    }
    // Raises only while armed is set, so the element can be built and written in the normal way
    // before the conversion.
    xrchandle<ND_ParamSet_J03> getParameters() override
    {
        if (armed)
            jix_raise_negative_index(-7);
        return ND_Dependency_J03_i::getParameters();
    }
    // Shared by all objects of the class, so a test has to clear it again before anything else
    // reads the parameters.
    static inline bool armed = false;
};

TEST_F(NdDependencySetConversion, AFailurePartWayReleasesWhatWasBuiltAndLeavesTheSource)
{
    J03Set j03;
    xrchandle<ND_Component_J03> shared = j03.set->get(1)->getComponent();
    xrchandle<xintsequence> indirect = j03.set->get(1)->getIndirectMember();
    xrchandle<ND_ParamSet_J03> params = j03.set->get(1)->getParameters();
    // Goes in last, after eleven built records and a null. It shares the component, members and
    // parameters of element 1, so a reference lost in a finished record or in the half-built one
    // shows in the same counts.
    j03.set->append(new FailingDependency(shared, indirect, params));
    xany source(xobjectof(j03.set.get()));
    const std::string before = ndbindtest::write(source);
    const int32_t counts[] = {ndtest::count(shared.get()), ndtest::count(indirect.get()), ndtest::count(params.get()),
                              ndtest::count(j03.set.get())};
    bool thrown = false;
    FailingDependency::armed = true;
    try {
        xrchandle<ND_DependencySet_L01> l01(new ND_DependencySet_J03ToL01(j03.set));
    } catch (xthrowable *e) {
        thrown = true;
        // The exception arrives as a pointer with a reference that the catcher has to give back.
        xrcrelease(xobjectof(e));
    }
    // Disarmed before the write below, which may read the parameters of the failing element.
    FailingDependency::armed = false;
    EXPECT_TRUE(thrown);
    const int32_t after[] = {ndtest::count(shared.get()), ndtest::count(indirect.get()), ndtest::count(params.get()),
                             ndtest::count(j03.set.get())};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(after[i], counts[i]) << i;
    EXPECT_EQ(ndbindtest::write(source), before);
}

TEST_F(NdDependencySetConversion, DownConversionKeepsParametersAndDropsTheInstruction)
{
    Parts p;
    xrchandle<ND_DependencySet_L01> l01(ND_DependencySet_L01::create());
    for (int32_t i = 0; i < 3; i++)
        l01->append(
            new ND_Dependency_L01_i(p.md, "to", "lib", 0x20, "why", 5, 6, p.comp, p.indirect, p.params, p.instruction));
    // Makes the order record, null, record, record, so a null between others has to keep its
    // place.
    l01->insert(1, nullptr);
    xrchandle<ND_ModelDependencies_J03_i> down(new ND_ModelDependencies_J03_i(l01));
    xrchandle<ND_DependencySet_J03> j03 = down->getDependencies();
    ASSERT_EQ(j03->length(), 4);
    EXPECT_TRUE(j03->get(1).isNull());
    // The raw pointers stay valid because j03 holds the records. The three sources share the same
    // parts, so it takes a comparison of identity to show that each got a record of its own.
    std::vector<xobject *> seen;
    for (int32_t i : {0, 2, 3}) {
        SCOPED_TRACE(i);
        xrchandle<ND_Dependency_J03> d = j03->get(i);
        p.expectJ03(d.get(), true);
        // A J03 object: no instruction to carry.
        EXPECT_EQ(d->xgettype(), ND_Dependency_J03::rtti());
        EXPECT_EQ(ND_Dependency_L01::narrowOrNull(xobjectof(d.get())), nullptr);
        EXPECT_NE(xobjectof(d.get()), xobjectof(l01->get(i).get()));
        for (xobject *o : seen)
            EXPECT_NE(o, xobjectof(d.get()));
        seen.push_back(xobjectof(d.get()));
    }
}

/* Written against the hand-written golden and read back: one placed
** component with its matrix, one member dependency with indirect members
** and a J03 parameter set, converted J03 -> L01 -> L03. */
TEST_F(NdDependencySetConversion, AConvertedL03RecordIsWrittenAsTheGoldenAndReadsBack)
{
    // The first nine values form the unit matrix, the last three the fourth row, all of them exact
    // in binary.
    const double e[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 12.5, -3, 0.25};
    xrchandle<ND_CompMatrix> matrix(new ND_CompMatrix_i(e));
    xrchandle<ND_Component_J03> bolt(new ND_Component_J03_i(11, 1, 2, nullptr, "bolt-1", matrix, 0, -1));
    xrchandle<ND_ParamSet_J03_i> params(new ND_ParamSet_J03_i());
    params->append(parameterJ03("HOLES", 4, 0.5, 3));
    xrchandle<ND_DependencySet_J03> set(ND_DependencySet_J03::create());
    set->append(new ND_Dependency_J03_i(new ND_ModelDescriptor_J03_i("bolt", "std", "part", xstring(), 2), "bolt.prt",
                                        xstring(), 0x20, "placed", 0, 1, bolt, nullptr, nullptr));
    // Differs from the first record in what is left out: it has no component and its flags are
    // unset as XINT_NULL, but it has the indirect members 4 and 9 and a parameter set.
    set->append(new ND_Dependency_J03_i(new ND_ModelDescriptor_J03_i("sub", xstring(), "asm", "flex", 5), "sub.asm",
                                        "std.lib", -3, "", XINT_NULL, 0, nullptr, ints({4, 9}), params.get()));
    xrchandle<ND_ModelDependencies_L01_i> l01(new ND_ModelDependencies_L01_i(set));
    xrchandle<ND_ModelDependencies_L03_i> l03(new ND_ModelDependencies_L03_i(l01->getDependencies()));

    // The golden stands for the literals above, so a change to what they write needs a matching
    // change there.
    ndbindtest::expectGolden("moddeps-l03", xany(xobjectof(l03.get())));
}

} // namespace
