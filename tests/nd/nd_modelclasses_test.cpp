/*
** The model classes of every version: their constructor sets, the
** member-wise orders, the conversions J03 -> L01 -> L03 and L01 -> J03, the P
** and D variant copies, the descriptor comparison, the bounding box and the
** helpers of the family; an L03 model converted from J03 and its D copy
** against hand-written goldens.
*/
#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "nd/gen/nd_designate_k01.h"
#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/nd_modelprop_j03.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_parameter_k01.h"
#include "nd/gen/nd_value_j03.h"
#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmoddeps_l01.h"
#include "nd/gen/ndmoddeps_l03.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_k01.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/gen/ndmodel_l03_d.h"
#include "nd/gen/ndmodel_l03_p.h"
#include "nd/schema/ndmodelhelpers.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndvaluetest.h"
#include "tests/support/vyrtestcmd.h"

namespace {

// Handles count references in the object itself, which is why the helpers below can build a second
// handle from get() while the first still holds the object.
template <class T> using H = xrchandle<T>;

/* ---- Constructor sets ---- */

template <class C, class... A> constexpr bool makes = std::is_constructible_v<C, A...>;

using Desc = H<ND_ModelDescriptor_J03>;
using Props = H<ND_ModelProperties_J03>;
using DepsJ03 = H<ND_ModelDependencies_J03>;
using DepsL01 = H<ND_ModelDependencies_L01>;
using DepsL03 = H<ND_ModelDependencies_L03>;
using ParJ03 = H<ND_ParamSet_J03>;
using ParK01 = H<ND_ParamSet_K01>;
using FamJ03 = H<ND_FamilyTable_J03>;
using FamL03 = H<ND_FamilyTable_L03>;
using Key = H<ND_UobjId_L03>;
using Designated = H<ND_DesignateData_K01>;
using Box = H<ND_BoundingBoxMatrix>;
using Bool = unsigned char;

// Every class keeps its factory form.
static_assert(makes<ND_Model_J03_i, ndfactory_t, int32_t> && makes<ND_Model_K01_i, ndfactory_t, int32_t> &&
              makes<ND_Model_L01_i, ndfactory_t, int32_t> && makes<ND_Model_L03_i, ndfactory_t, int32_t> &&
              makes<ND_Model_L03_P_i, ndfactory_t, int32_t> && makes<ND_Model_L03_D_i, ndfactory_t, int32_t> &&
              makes<ND_BoundingBoxMatrix_i, ndfactory_t, int32_t> && makes<ND_UobjId_L03_i, ndfactory_t, int32_t>);
// No class has a no-argument form.
static_assert(!std::is_default_constructible_v<ND_Model_J03_i> && !std::is_default_constructible_v<ND_Model_K01_i> &&
              !std::is_default_constructible_v<ND_Model_L01_i> && !std::is_default_constructible_v<ND_Model_L03_i> &&
              !std::is_default_constructible_v<ND_Model_L03_P_i> &&
              !std::is_default_constructible_v<ND_Model_L03_D_i> &&
              !std::is_default_constructible_v<ND_BoundingBoxMatrix_i> &&
              !std::is_default_constructible_v<ND_UobjId_L03_i>);
// Member-wise in the engine's orders...
static_assert(makes<ND_Model_J03_i, Desc, Props, DepsJ03, ParJ03, FamJ03, Bool>);
// K01 keeps the J03 order and puts the designated items before Verified, so Verified is still
// last.
static_assert(makes<ND_Model_K01_i, Desc, Props, DepsJ03, ParJ03, FamJ03, Designated, Bool>);
// L01 takes its own dependency type and adds the bounding box after Verified, so Verified is no
// longer the last argument here.
static_assert(makes<ND_Model_L01_i, Desc, Props, DepsL01, ParJ03, FamJ03, Designated, Bool, Box>);
// L03 swaps in its own dependencies and family table and the K01 parameter set, and puts the
// version key between the family table and the designated items.
static_assert(makes<ND_Model_L03_i, Desc, Props, DepsL03, ParK01, FamL03, Key, Designated, Bool, Box>);
// ...while the schema order, Verified second, does not compile.
static_assert(!makes<ND_Model_J03_i, Desc, Bool, Props, DepsJ03, ParJ03, FamJ03>);
// Just Bool moves, to second place. The argument types in the list are distinct, so a caller who
// follows the schema order gets a compile error instead of a model with exchanged attributes.
static_assert(!makes<ND_Model_K01_i, Desc, Bool, Props, DepsJ03, ParJ03, FamJ03, Designated>);
static_assert(!makes<ND_Model_L01_i, Desc, Bool, Props, DepsL01, ParJ03, FamJ03, Designated, Box>);
static_assert(!makes<ND_Model_L03_i, Desc, Bool, Props, DepsL03, ParK01, FamL03, Key, Designated, Box>);
// The variants are only copies of an L03 model: no member-wise form.
static_assert(!makes<ND_Model_L03_P_i, Desc, Props, DepsL03, ParK01, FamL03, Key, Designated, Bool, Box>);
// The same nine types build a plain ND_Model_L03_i above, so a D model is made in two steps: first
// the L03 model, then its copy.
static_assert(!makes<ND_Model_L03_D_i, Desc, Props, DepsL03, ParK01, FamL03, Key, Designated, Bool, Box>);
// The conversions go one way per pair, and only explicitly.
static_assert(makes<ND_Model_J03_i, H<ND_Model_L01>> && makes<ND_Model_L01_i, H<ND_Model_J03>> &&
              makes<ND_Model_L03_i, H<ND_Model_L01>>);
// There is no direct way from J03 to L03, so models() goes through L01. An L03 model has no way
// down to L01 or J03, and K01 cannot be made from L01.
static_assert(!makes<ND_Model_L03_i, H<ND_Model_J03>> && !makes<ND_Model_J03_i, H<ND_Model_L03>> &&
              !makes<ND_Model_L01_i, H<ND_Model_L03>> && !makes<ND_Model_K01_i, H<ND_Model_L01>>);
// Constructible but not convertible means the constructor is explicit: passing a handle where a
// model is expected must not build a converted copy unnoticed.
static_assert(!std::is_convertible_v<H<ND_Model_L01>, ND_Model_J03_i> &&
              !std::is_convertible_v<H<ND_Model_L03>, ND_Model_L03_P_i>);
static_assert(makes<ND_Model_L03_P_i, H<ND_Model_L03>> && makes<ND_Model_L03_D_i, H<ND_Model_L03>>);
// The bounding box from the engine's array only; the id member-wise.
static_assert(makes<ND_BoundingBoxMatrix_i, const double *> &&
              !makes<ND_BoundingBoxMatrix_i, double, double, double, double, double, double>);
// The three numbers are time, random_num and hostid in that order. They share one type, so the
// compiler cannot catch an exchange; the unique id test at the end of the leaves section checks
// the order by value.
static_assert(makes<ND_UobjId_L03_i, int32_t, int32_t, int32_t>);

/* ---- A model with two dependencies, J03 parameters and a two-level family table ---- */

using ndvaluetest::parameterJ03;
using ndvaluetest::realJ03;
using ndvaluetest::stringJ03;
using ndvaluetest::valueJ03;

/* A set of one integer parameter owned by the application numbered owner. */
H<ND_ParamSet_J03_i> paramSet(const char *name, int32_t value, double epsilon, int32_t owner)
{
    // The result is a handle to the implementation class, so callers that need the interface
    // handle build one from get().
    H<ND_ParamSet_J03_i> set(new ND_ParamSet_J03_i());
    set->append(parameterJ03(name, value, epsilon, owner));
    return set;
}

// Turns a brace list such as {4, 9} into a sequence with the values in the same order.
H<xintsequence> ints(std::initializer_list<int32_t> values)
{
    H<xintsequence> s(xintsequence_new());
    for (int32_t v : values)
        s->append(v);
    return s;
}

/* A placed component with its matrix and a member dependency with indirect
** members and a J03 parameter set. */
H<ND_ModelDependencies_J03> dependencies()
{
    // The first nine values form an identity pattern and the last three are 12.5, -3 and 0.25.
    // They are exact in binary, so writing them out involves no rounding.
    const double e[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 12.5, -3, 0.25};
    H<ND_CompMatrix> matrix(new ND_CompMatrix_i(e));
    H<ND_Component_J03> bolt(new ND_Component_J03_i(11, 1, 2, nullptr, "bolt-1", matrix, 0, -1));
    H<ND_DependencySet_J03> set(ND_DependencySet_J03::create());
    // This first dependency carries the component but no member list and no parameter set. Later
    // rows rely on index 0 having the stored name bolt.prt and the reason "placed".
    set->append(new ND_Dependency_J03_i(new ND_ModelDescriptor_J03_i("bolt", "std", "part", xstring(), 2), "bolt.prt",
                                        xstring(), 0x20, "placed", 0, 1, bolt, nullptr, nullptr));
    // The second dependency is the reverse: no component, but the members 4 and 9 and the
    // parameter set HOLES. The L01 -> L03 row looks at index 1 for converted parameters, so the
    // order of the two appends matters. The arguments also mix an empty string with an absent one.
    set->append(new ND_Dependency_J03_i(new ND_ModelDescriptor_J03_i("sub", xstring(), "asm", "flex", 5), "sub.asm",
                                        "std.lib", -3, "", XINT_NULL, 0, nullptr, ints({4, 9}),
                                        paramSet("HOLES", 4, 0.5, 3).get()));
    H<ND_ModelDependencies_J03_i> deps(ND_ModelDependencies_J03_i::factory(0));
    deps->setDependencies(set);
    // The returned handle is built from the raw pointer before the local handle is destroyed, so
    // the reference count does not drop to zero in between.
    return deps.get();
}

/* BOLT with two columns and one child instance. */
H<ND_FamilyTable_J03> familyTable()
{
    // The top instance defines the columns d1 and FEAT, and the child below fills its cells under
    // the same names. The family table row expects exactly one child, BOLT_10, under BOLT.
    H<ND_Instance_J03_i> top(new ND_Instance_J03_i("BOLT", 0, 0, 0, "BOLT.prt"));
    top->addItem(new ND_Item_J03_i(1, "d1", "Length", 0));
    top->addItem(new ND_Item_J03_i(2, "FEAT", xstring(), 1));
    H<ND_Instance_J03_i> child(new ND_Instance_J03_i("BOLT_10", 1, 0, 1, ""));
    // One cell holds a real with an epsilon of 0.5, the other a string whose epsilon is absent, so
    // both forms pass through the L03 conversion.
    child->addCellValue("d1", valueJ03(realJ03(10), 0.5));
    child->addCellValue("FEAT", valueJ03(stringJ03("Y"), XREAL_NULL));
    child->addCellComment("d1", "metric");
    top->addChild(child.get());
    H<ND_FamilyTable_J03_i> table(new ND_FamilyTable_J03_i());
    table->setTopParent(top.get());
    return table.get();
}

// Keeps the source parts next to the models built from them. The rows can then ask whether a
// conversion handed on the very same object or made a new one.
struct Models {
    Desc descriptor;
    Props properties;
    DepsJ03 deps;
    ParJ03 params;
    FamJ03 famTable;
    H<ND_Model_J03> j03;
    H<ND_Model_L01> l01;  // up from j03
    H<ND_Model_L03> l03;  // up from l01
    H<ND_Model_J03> back; // down from l01
};

// Builds the J03 model from its parts and then runs the chain: J03 to L01, then L01 up to L03 and
// down to a new J03. Without properties that attribute is absent in the source and so in the
// models converted from it; the golden test uses this form.
Models models(bool withProperties = true)
{
    Models m;
    m.descriptor = new ND_ModelDescriptor_J03_i("bracket", "std", "part", xstring(), 3);
    if (withProperties)
        m.properties = ND_ModelProperties_J03_i::factory(0);
    m.deps = dependencies();
    m.params = paramSet("WIDTH", 7, 0.25, 2).get();
    m.famTable = familyTable();
    // The parts must be filled in before this point because the constructor takes their handles as
    // they are now. Verified is 1, the value the conversion rows expect back.
    m.j03 = new ND_Model_J03_i(m.descriptor, m.properties, m.deps, m.params, m.famTable, 1);
    m.l01 = new ND_Model_L01_i(m.j03);
    // Both L03 and the way back start from l01, so l01 has to exist first. What back shares with
    // the parts has passed through two conversions.
    m.l03 = new ND_Model_L03_i(m.l01);
    m.back = new ND_Model_J03_i(m.l01);
    return m;
}

// Compares identity, not content: two equal but separate objects are not the same. Two null
// handles do count as the same, so a sharing check means something only when the source attribute
// is present.
template <class T> bool same(const H<T> &a, const H<T> &b) { return a.get() == b.get(); }

// An absent string becomes "(null)" and an empty one stays "", so a comparison can tell a lost
// value from an empty one.
std::string text(const xstring &s) { return s.IsNull() ? "(null)" : static_cast<const char *>(s); }

/* ---- Member-wise constructors ---- */

TEST(NdModelClasses, MemberWiseArgumentsLandInTheirAttributes)
{
    // One object per argument type, reused by the four full constructions below. The getters must
    // return these very objects, so a constructor that copied an argument or left it out would
    // fail.
    Desc d(new ND_ModelDescriptor_J03_i("m", xstring(), "part", xstring(), 1));
    Props p(ND_ModelProperties_J03_i::factory(0));
    DepsJ03 dj(ND_ModelDependencies_J03_i::factory(0));
    DepsL01 dl1(ND_ModelDependencies_L01_i::factory(0));
    DepsL03 dl3(ND_ModelDependencies_L03_i::factory(0));
    ParJ03 pj(new ND_ParamSet_J03_i());
    ParK01 pk(new ND_ParamSet_K01_i());
    FamJ03 fj(new ND_FamilyTable_J03_i());
    FamL03 fl(ND_FamilyTable_L03_i::factory(0));
    Key k(new ND_UobjId_L03_i(1765700000, 42, -1));
    Designated di(ND_DesignateData_K01_i::factory(0));
    const double six[6] = {1, 2, 3, 4, 5, 6};
    Box b(new ND_BoundingBoxMatrix_i(six));

    // Verified is given as 0 here, as 1 for K01 and L01 and as the null value for L03, so a
    // constructor that stored a fixed value would be noticed.
    H<ND_Model_J03_i> j03(new ND_Model_J03_i(d, p, dj, pj, fj, 0));
    EXPECT_TRUE(same(j03->getDescriptor(), d) && same(j03->getProperties(), p) && same(j03->getDependencies(), dj) &&
                same(j03->getParameters(), pj) && same(j03->getFamTable(), fj));
    EXPECT_EQ(j03->getVerified(), 0);

    H<ND_Model_K01_i> k01(new ND_Model_K01_i(d, p, dj, pj, fj, di, 1));
    // A K01 model is also a J03 model, so the inherited attributes are read through the J03
    // interface. The reported type must still be the K01 one.
    ND_Model_J03 *asJ03 = k01.get();
    EXPECT_TRUE(same(asJ03->getDescriptor(), d) && same(asJ03->getProperties(), p) &&
                same(asJ03->getDependencies(), dj) && same(asJ03->getParameters(), pj) &&
                same(asJ03->getFamTable(), fj) && same(k01->getDesignatedItems(), di));
    EXPECT_EQ(asJ03->getVerified(), 1);
    EXPECT_STREQ(xobjectof(k01.get())->xgettype()->nameText(), "ndmodel_k01::Model_K01");

    // Verified comes before the box here, as the constructor set demands, and the designated items
    // come before Verified.
    H<ND_Model_L01_i> l01(new ND_Model_L01_i(d, p, dl1, pj, fj, di, 1, b));
    EXPECT_TRUE(same(l01->getDescriptor(), d) && same(l01->getProperties(), p) && same(l01->getDependencies(), dl1) &&
                same(l01->getParameters(), pj) && same(l01->getFamTable(), fj) && same(l01->getDesignatedItems(), di) &&
                same(l01->getBoundingBox(), b));
    EXPECT_EQ(l01->getVerified(), 1);

    // An unset Verified must be kept as XBOOL_NULL and not turned into 0 or 1.
    H<ND_Model_L03_i> l03(new ND_Model_L03_i(d, p, dl3, pk, fl, k, di, XBOOL_NULL, b));
    EXPECT_TRUE(same(l03->getDescriptor(), d) && same(l03->getProperties(), p) && same(l03->getDependencies(), dl3) &&
                same(l03->getParameters(), pk) && same(l03->getFamTable(), fl) && same(l03->getVerKey(), k) &&
                same(l03->getDesignatedItems(), di) && same(l03->getBoundingBox(), b));
    EXPECT_EQ(l03->getVerified(), XBOOL_NULL);

    // Null is accepted for the handle arguments. The first and the last attribute stand for the
    // rest in the check.
    H<ND_Model_L03_i> none(
        new ND_Model_L03_i(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_TRUE(none->getDescriptor().isNull() && none->getBoundingBox().isNull());
}

/* ---- Conversions and variants ---- */

struct ConversionRow {
    // Shown in the failure trace, so it should state the rule the row checks.
    const char *what;
    // The reference is const but the handles in it still lead to changeable objects, so a row can
    // alter what later rows see.
    std::function<bool(const Models &)> holds;
};

TEST(NdModelClasses, ConversionsShareWhatTheyKeepAndMakeNewWhatTheyConvert)
{
    const ConversionRow rows[] = {
        {"J03 -> L01 shares descriptor, Verified, properties, parameters and family table",
         [](const Models &m) {
             // These five attributes have the same types in J03 and L01, so the objects can be
             // handed on without conversion.
             return same(m.l01->getDescriptor(), m.descriptor) && m.l01->getVerified() == 1 &&
                    same(m.l01->getProperties(), m.properties) && same(m.l01->getParameters(), m.params) &&
                    same(m.l01->getFamTable(), m.famTable);
         }},
        {"J03 -> L01 up-converts the dependencies over the source's elements",
         [](const Models &m) {
             DepsL01 d = m.l01->getDependencies();
             H<ND_DependencySet_L01> set = d->getDependencies();
             H<ND_DependencySet_J03> from = m.deps->getDependencies();
             // The length is tested first, so a short set makes the row fail before get(0) or
             // get(1) is called. The descriptors must be the source's own objects, while the
             // compare instruction, for which the source gave nothing, stays absent.
             return set->length() == 2 && set->get(0).get() != nullptr &&
                    same(set->get(0)->getToModelDescriptor(), from->get(0)->getToModelDescriptor()) &&
                    same(set->get(1)->getToModelDescriptor(), from->get(1)->getToModelDescriptor()) &&
                    set->get(0)->getCompInstruction().isNull();
         }},
        {"J03 -> L01 has no designated items and no bounding box",
         [](const Models &m) { return m.l01->getDesignatedItems().isNull() && m.l01->getBoundingBox().isNull(); }},
        {"L01 -> L03 shares descriptor, Verified and properties",
         [](const Models &m) {
             return same(m.l03->getDescriptor(), m.descriptor) && m.l03->getVerified() == 1 &&
                    same(m.l03->getProperties(), m.properties);
         }},
        {"L01 -> L03 converts the parameters into a new K01 set",
         [](const Models &m) {
             // J03 and K01 parameter sets are different types, so identity cannot be asked here.
             // The content is compared instead: one parameter named WIDTH, as models() made it.
             ParK01 p = m.l03->getParameters();
             H<ND_ParamArray_K01> a = p->getParameters();
             return !a.isNull() && a->length() == 1 && text(a->get(0)->getDefinition()->getVyrEName()) == "WIDTH";
         }},
        {"L01 -> L03 converts the family table and never has a version key",
         [](const Models &m) {
             // Looks at both levels of the table, since a conversion that handled just the top
             // instance would lose BOLT_10. The version key is null because an L01 model has no
             // attribute to take it from.
             FamL03 f = m.l03->getFamTable();
             H<ND_Instance_L03> top = f->getTopParent();
             return text(top->getName()) == "BOLT" && top->getChildren()->length() == 1 &&
                    text(top->getChildren()->get(0)->getName()) == "BOLT_10" && m.l03->getVerKey().isNull();
         }},
        {"L01 -> L03 converts the dependencies in order",
         [](const Models &m) {
             // Index 1 is used because just the second dependency was given a parameter set. It
             // must arrive as a K01 set, and the matching descriptor shows that the order was
             // kept.
             H<ND_DependencySet_L03> set = m.l03->getDependencies()->getDependencies();
             H<ND_DependencySet_L01> from = m.l01->getDependencies()->getDependencies();
             return set->length() == 2 &&
                    same(set->get(1)->getToModelDescriptor(), from->get(1)->getToModelDescriptor()) &&
                    !set->get(1)->getParameters_K01().isNull();
         }},
        {"L01 -> J03 shares descriptor, Verified, properties, parameters and family table",
         [](const Models &m) {
             // The objects are compared with the original parts, not with those in the L01 model,
             // so this covers sharing across the way up and the way down together.
             return same(m.back->getDescriptor(), m.descriptor) && m.back->getVerified() == 1 &&
                    same(m.back->getProperties(), m.properties) && same(m.back->getParameters(), m.params) &&
                    same(m.back->getFamTable(), m.famTable);
         }},
        {"L01 -> J03 makes new dependency objects in order",
         [](const Models &m) {
             H<ND_DependencySet_J03> set = m.back->getDependencies()->getDependencies();
             H<ND_DependencySet_L01> from = m.l01->getDependencies()->getDependencies();
             H<ND_DependencySet_J03> original = m.deps->getDependencies();
             // The container must be a new object too, not the one the J03 source holds. Returning
             // early on a wrong length keeps the loop below within both sets.
             if (set->length() != 2 || !m.back->getDependencies().get() || same(m.back->getDependencies(), m.deps))
                 return false;
             for (int32_t i = 0; i < 2; i++) {
                 // The two handles have different element types, so same() cannot compare them.
                 // xobjectof leads both to their object, and the addresses are compared as void
                 // pointers. The element must differ from the L01 one and from the J03 original,
                 // yet share its descriptor.
                 if ((void *)xobjectof(set->get(i).get()) == (void *)xobjectof(from->get(i).get()) ||
                     same(set->get(i), original->get(i)) ||
                     !same(set->get(i)->getToModelDescriptor(), from->get(i)->getToModelDescriptor()))
                     return false;
             }
             // The stored names show that the elements are still in the order in which
             // dependencies() appended them.
             return text(set->get(0)->getToModelNameAsStored()) == "bolt.prt" &&
                    text(set->get(1)->getToModelNameAsStored()) == "sub.asm";
         }},
        {"a changed attribute of a down-converted dependency leaves the source's unchanged",
         [](const Models &m) {
             H<ND_DependencySet_J03> set = m.back->getDependencies()->getDependencies();
             // The setter is called on the implementation class, so the interface pointer is cast
             // first. If the conversion produced some other class the row fails instead of calling
             // through null.
             auto *dependency = dynamic_cast<ND_Dependency_J03_i *>(set->get(0).get());
             if (!dependency)
                 return false;
             // This changes the Models object that the later rows also use. The row after it looks
             // at types and not at reasons, so a new row that reads the reason "placed" from back
             // belongs before this one.
             dependency->setReason("moved");
             H<ND_DependencySet_L01> from = m.l01->getDependencies()->getDependencies();
             // Three separate objects are involved: the changed one reads "moved", while the L01
             // element it came from and the J03 original still read "placed".
             return text(set->get(0)->getReason()) == "moved" && text(from->get(0)->getReason()) == "placed" &&
                    text(m.deps->getDependencies()->get(0)->getReason()) == "placed";
         }},
        {"an L01 model is no J03 model: it converts, it does not cast",
         [](const Models &m) {
             // A K01 model can be read as a J03 model, as the member-wise test shows, but
             // narrowing an L01 model to either neighbouring version gives null.
             return ND_Model_J03::narrowOrNull(xobjectof(m.l01.get())) == nullptr &&
                    ND_Model_L03::narrowOrNull(xobjectof(m.l01.get())) == nullptr;
         }},
    };
    // One set of models serves the whole table, so the rows run in order on shared objects.
    Models m = models();
    for (const ConversionRow &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(row.holds(m));
    }
}

TEST(NdModelClasses, DownConversionDropsTheL01OnlyAttributes)
{
    Models m = models();
    const double six[6] = {1, 2, 3, 4, 5, 6};
    // models() leaves the designated items and the box absent in l01, so an L01 model that has
    // them is built here. It reuses l01's dependencies because the constructor needs the L01 type.
    // Verified is 0, unlike in models(), to show that the value is really carried over.
    H<ND_Model_L01> full(new ND_Model_L01_i(m.descriptor, m.properties, m.l01->getDependencies(), m.params, m.famTable,
                                            ND_DesignateData_K01_i::factory(0), 0, new ND_BoundingBoxMatrix_i(six)));
    H<ND_Model_J03_i> down(new ND_Model_J03_i(full));
    EXPECT_EQ(down->getVerified(), 0);
    EXPECT_STREQ(xobjectof(down.get())->xgettype()->nameText(), "ndmodel_j03::Model_J03");
    // The written form is searched for the attribute's name, so the check needs no getter for it
    // on the J03 model.
    EXPECT_EQ(ndbindtest::write(ndbindtest::obj(down.get())).find("DesignatedItems"), std::string::npos);

    /* Up again to L03, the designated items and the box are shared. */
    H<ND_Model_L03_i> up(new ND_Model_L03_i(full));
    // Both attributes have the same type in L01 and L03, so they are handed on as they are and not
    // converted.
    EXPECT_TRUE(same(up->getDesignatedItems(), full->getDesignatedItems()));
    EXPECT_TRUE(same(up->getBoundingBox(), full->getBoundingBox()));
}

TEST(NdModelClasses, AbsentSourceAttributesStayAbsentExceptTheL03Parameters)
{
    H<ND_ModelDescriptor_J03> d(new ND_ModelDescriptor_J03_i("bare", xstring(), "part", xstring(), 1));
    // Just the descriptor is present. The other handles are null and Verified is unset, so each
    // conversion step has to cope with absent attributes in a source that itself exists.
    H<ND_Model_J03> j03(new ND_Model_J03_i(d, nullptr, nullptr, nullptr, nullptr, XBOOL_NULL));
    H<ND_Model_L01_i> l01(new ND_Model_L01_i(j03));
    EXPECT_TRUE(l01->getDependencies().isNull() && l01->getParameters().isNull() && l01->getFamTable().isNull());
    EXPECT_EQ(l01->getVerified(), XBOOL_NULL);
    H<ND_Model_L03_i> l03(new ND_Model_L03_i(l01.get()));
    // Absent parameters become a set object whose inner array is null. Code that wants to know
    // whether a converted L03 model has parameters must therefore look at the array, not just at
    // the set.
    ASSERT_FALSE(l03->getParameters().isNull());
    EXPECT_TRUE(l03->getParameters()->getParameters().isNull());
    EXPECT_TRUE(l03->getFamTable().isNull() && l03->getDependencies().isNull() && l03->getVerKey().isNull());
    // On the way down absent dependencies stay absent, and no empty container is made for them.
    H<ND_Model_J03_i> back(new ND_Model_J03_i(l01.get()));
    EXPECT_TRUE(back->getDependencies().isNull());
    EXPECT_TRUE(same(back->getDescriptor(), d));
}

TEST(NdModelClasses, VariantCopiesReportTheirTypeAndShareTheNineAttributes)
{
    Models m = models();
    const double six[6] = {1, 2, 3, 4, 5, 6};
    // A converted L03 model has no version key, so the source is built member-wise with all nine
    // attributes present. Otherwise two null handles would pass as shared.
    H<ND_Model_L03> source(new ND_Model_L03_i(
        m.descriptor, m.properties, m.l03->getDependencies(), m.l03->getParameters(), m.l03->getFamTable(),
        new ND_UobjId_L03_i(1, 2, 3), ND_DesignateData_K01_i::factory(0), 1, new ND_BoundingBoxMatrix_i(six)));
    H<ND_Model_L03_P_i> p(new ND_Model_L03_P_i(source));
    H<ND_Model_L03_D_i> d(new ND_Model_L03_D_i(source));
    // Both copies are held as plain L03 pointers, so one loop can check them through the interface
    // they have in common.
    struct {
        const char *type;
        ND_Model_L03 *copy;
    } rows[] = {{"ndmodel_l03_p::Model_L03_P", p.get()}, {"ndmodel_l03_d::Model_L03_D", d.get()}};
    for (auto &row : rows) {
        SCOPED_TRACE(row.type);
        ND_Model_L03 *c = row.copy;
        EXPECT_STREQ(xobjectof(c)->xgettype()->nameText(), row.type);
        EXPECT_TRUE(
            same(c->getDescriptor(), source->getDescriptor()) && same(c->getProperties(), source->getProperties()) &&
            same(c->getDependencies(), source->getDependencies()) &&
            same(c->getParameters(), source->getParameters()) && same(c->getFamTable(), source->getFamTable()) &&
            same(c->getVerKey(), source->getVerKey()) && same(c->getDesignatedItems(), source->getDesignatedItems()) &&
            same(c->getBoundingBox(), source->getBoundingBox()));
        EXPECT_EQ(c->getVerified(), 1);
        // This runs for the D copy as well, so a D model also narrows to P. The two checks after
        // the loop give the limits: a P model is no D model, and a plain L03 model is no P model.
        EXPECT_NE(ND_Model_L03_P::narrowOrNull(xobjectof(c)), nullptr);
        EXPECT_NE(ND_Model_L03::narrowOrNull(xobjectof(c)), nullptr);
    }
    EXPECT_EQ(ND_Model_L03_D::narrowOrNull(xobjectof(p.get())), nullptr);
    EXPECT_EQ(ND_Model_L03_P::narrowOrNull(xobjectof(source.get())), nullptr);
}

/* Before the fault was mended a null source was read through. */
TEST(NdModelClasses, ANullSourceGivesAModelWithEveryAttributeAbsent)
{
    // The empty handle is typed, which selects the conversion constructor meant. Verified must
    // come out as XBOOL_NULL, so that a missing source is not read as an unverified model.
    H<ND_Model_J03_i> j03(new ND_Model_J03_i(H<ND_Model_L01>()));
    H<ND_Model_L01_i> l01(new ND_Model_L01_i(H<ND_Model_J03>()));
    H<ND_Model_L03_i> l03(new ND_Model_L03_i(H<ND_Model_L01>()));
    H<ND_Model_L03_P_i> p(new ND_Model_L03_P_i(H<ND_Model_L03>()));
    H<ND_Model_L03_D_i> d(new ND_Model_L03_D_i(H<ND_Model_L03>()));
    EXPECT_EQ(j03->getVerified(), XBOOL_NULL);
    EXPECT_EQ(l01->getVerified(), XBOOL_NULL);
    EXPECT_TRUE(j03->getDescriptor().isNull() && j03->getDependencies().isNull() && j03->getParameters().isNull());
    EXPECT_TRUE(l01->getDescriptor().isNull() && l01->getDependencies().isNull() && l01->getBoundingBox().isNull());
    // The three pointers are cast to their common interface because the elements of the braced
    // list must have one type.
    for (ND_Model_L03 *m : {static_cast<ND_Model_L03 *>(l03.get()), static_cast<ND_Model_L03 *>(p.get()),
                            static_cast<ND_Model_L03 *>(d.get())}) {
        EXPECT_EQ(m->getVerified(), XBOOL_NULL);
        // The parameters are null here. That differs from a source which exists but has no
        // parameters, where the L03 model gets a set with a null array.
        EXPECT_TRUE(m->getDescriptor().isNull() && m->getProperties().isNull() && m->getDependencies().isNull() &&
                    m->getParameters().isNull() && m->getFamTable().isNull() && m->getVerKey().isNull() &&
                    m->getDesignatedItems().isNull() && m->getBoundingBox().isNull());
    }
}

/* A source that is no implementation object, as an editable wrapper is:
** it answers through the interface and counts the reads. */
class ForwardingL01 : public ND_Model_L01 {
public:
    // The handle member takes a reference, so the wrapped model lives at least as long as the
    // wrapper.
    explicit ForwardingL01(ND_Model_L01 *to) : to_(to) {}
    int reads = 0;
    // The comma operator counts the read first and then yields the wrapped getter's answer. The
    // eight getters work alike, so one call adds one to reads.
    xrchandle<ND_ModelDescriptor_J03> getDescriptor() override { return ++reads, to_->getDescriptor(); }
    unsigned char getVerified() override { return ++reads, to_->getVerified(); }
    xrchandle<ND_ModelProperties_J03> getProperties() override { return ++reads, to_->getProperties(); }
    xrchandle<ND_ModelDependencies_L01> getDependencies() override { return ++reads, to_->getDependencies(); }
    xrchandle<ND_ParamSet_J03> getParameters() override { return ++reads, to_->getParameters(); }
    xrchandle<ND_FamilyTable_J03> getFamTable() override { return ++reads, to_->getFamTable(); }
    xrchandle<ND_DesignateData_K01> getDesignatedItems() override { return ++reads, to_->getDesignatedItems(); }
    xrchandle<ND_BoundingBoxMatrix> getBoundingBox() override { return ++reads, to_->getBoundingBox(); }

private:
    H<ND_Model_L01> to_;
};

TEST(NdModelClasses, SourcesAreReadThroughTheirInterfaces)
{
    Models m = models();
    H<ForwardingL01> source(new ForwardingL01(m.l01.get()));
    H<ND_Model_J03_i> down(new ND_Model_J03_i(source.get()));
    // A J03 model has six attributes and each costs one read. The designated items and the box
    // have no place in it, so reading them would raise the count and fail here.
    EXPECT_EQ(source->reads, 6);
    H<ND_Model_L03_i> up(new ND_Model_L03_i(source.get()));
    // The counter is not reset, so the upward conversion adds its eight reads to the first six and
    // gives 14. Reading an attribute twice, for a null test and then for its value, would break
    // this.
    EXPECT_EQ(source->reads, 6 + 8);
    EXPECT_TRUE(same(down->getFamTable(), m.famTable) && same(up->getDescriptor(), m.descriptor));
    // The dependencies are converted rather than shared, and both elements arrive through the
    // wrapper too.
    EXPECT_EQ(down->getDependencies()->getDependencies()->length(), 2);
}

/* ---- The descriptor comparison ---- */

struct DescriptorRow {
    const char *what;
    // Index 0 describes the first descriptor and index 1 the second. A null pointer means an
    // absent string, which is not the same as "".
    const char *name[2], *library[2], *type[2], *subType[2];
    int32_t rev[2];
    bool same;
};

// Keeps the difference between null and "" when a table entry becomes an xstring; several rows
// depend on it.
xstring textOrNull(const char *t) { return t ? xstring(t) : xstring(); }

TEST(NdModelDescriptorComparison, TruthTable)
{
    const char *n = nullptr;
    // The rule behind the rows: name, library, type and subtype must match exactly, letter case
    // included, and RevNum is ignored. Absent equals absent and empty equals empty, but absent
    // does not equal empty. For example, revisions 1 and 9 of the same bolt are the same model.
    const DescriptorRow rows[] = {
        {"equal", {"bolt", "bolt"}, {"std", "std"}, {"part", "part"}, {"s", "s"}, {1, 1}, true},
        {"RevNum alone differs", {"bolt", "bolt"}, {"std", "std"}, {"part", "part"}, {n, n}, {1, 9}, true},
        {"SubType on one side only", {"bolt", "bolt"}, {"std", "std"}, {"part", "part"}, {"s", n}, {1, 1}, false},
        {"SubType on the other side only", {"bolt", "bolt"}, {"std", "std"}, {"part", "part"}, {n, "s"}, {1, 1}, false},
        {"SubType and LibraryName absent on both", {"bolt", "bolt"}, {n, n}, {"part", "part"}, {n, n}, {1, 2}, true},
        {"names in another case", {"bolt", "BOLT"}, {"std", "std"}, {"part", "part"}, {n, n}, {1, 1}, false},
        {"types in another case", {"bolt", "bolt"}, {"std", "std"}, {"part", "Part"}, {n, n}, {1, 1}, false},
        {"empty against absent LibraryName", {"bolt", "bolt"}, {"", n}, {"part", "part"}, {n, n}, {1, 1}, false},
        {"absent against empty LibraryName", {"bolt", "bolt"}, {n, ""}, {"part", "part"}, {n, n}, {1, 1}, false},
        {"LibraryName differs", {"bolt", "bolt"}, {"std", "own"}, {"part", "part"}, {n, n}, {1, 1}, false},
        {"empty SubType on both", {"bolt", "bolt"}, {"std", "std"}, {"part", "part"}, {"", ""}, {1, 1}, true},
    };
    for (const DescriptorRow &row : rows) {
        SCOPED_TRACE(row.what);
        H<ND_ModelDescriptor_J03> a(new ND_ModelDescriptor_J03_i(textOrNull(row.name[0]), textOrNull(row.library[0]),
                                                                 textOrNull(row.type[0]), textOrNull(row.subType[0]),
                                                                 row.rev[0]));
        H<ND_ModelDescriptor_J03> b(new ND_ModelDescriptor_J03_i(textOrNull(row.name[1]), textOrNull(row.library[1]),
                                                                 textOrNull(row.type[1]), textOrNull(row.subType[1]),
                                                                 row.rev[1]));
        // The result must not depend on the argument order, so each row is asked both ways.
        EXPECT_EQ(nd_same_model_descriptor(a, b), row.same);
        EXPECT_EQ(nd_same_model_descriptor(b, a), row.same);
        /* Both handles given by value are released: only ours remain. */
        EXPECT_EQ(xrcgetcount(xobjectof(a.get())), 1);
        EXPECT_EQ(xrcgetcount(xobjectof(b.get())), 1);
    }
    H<ND_ModelDescriptor_J03> one(new ND_ModelDescriptor_J03_i("bolt", xstring(), "part", xstring(), 1));
    EXPECT_FALSE(nd_same_model_descriptor(one, nullptr));
    EXPECT_FALSE(nd_same_model_descriptor(nullptr, one));
    // Two null descriptors are not the same model, although two absent strings inside descriptors
    // do match.
    EXPECT_FALSE(nd_same_model_descriptor(nullptr, nullptr));
}

/* Non-ASCII names compare equal whichever side carries its wide form (a
** string made from wide text has it, one made from UTF-8 not yet). */
TEST(NdModelDescriptorComparison, WideFormOnOneSideOnly)
{
    // Both literals spell the same text: U+00E4 is the UTF-8 pair c3 a4, and U+4E2D is e4 b8 ad.
    const char16_t *wide = u"Schraube\u00e4\u4e2d";
    const char *narrow = "Schraube\xc3\xa4\xe4\xb8\xad";
    // The first pass gives the wide string to the second descriptor, the next pass to the first,
    // so both directions of the mixed comparison are covered.
    for (int candidateWide = 0; candidateWide < 2; candidateWide++) {
        SCOPED_TRACE(candidateWide ? "candidate wide" : "wanted wide");
        xstring w(wide), n(narrow);
        H<ND_ModelDescriptor_J03> a(new ND_ModelDescriptor_J03_i(candidateWide ? w : n, "std", "part", xstring(), 1));
        H<ND_ModelDescriptor_J03> b(new ND_ModelDescriptor_J03_i(candidateWide ? n : w, "std", "part", xstring(), 2));
        EXPECT_TRUE(nd_same_model_descriptor(a, b));
        // Has the same string form as the first descriptor but a capital umlaut, U+00C4 or c3 84
        // in UTF-8. The comparison must see this case difference outside ASCII as well.
        H<ND_ModelDescriptor_J03> upper(new ND_ModelDescriptor_J03_i(
            candidateWide ? xstring(u"Schraube\u00c4\u4e2d") : xstring("Schraube\xc3\x84\xe4\xb8\xad"), "std", "part",
            xstring(), 1));
        EXPECT_FALSE(nd_same_model_descriptor(upper, b));
    }
}

/* ---- Bounding box and unique id ---- */

TEST(NdModelLeaves, BoundingBoxFromTheEngineArrayAndUniqueIdMemberWise)
{
    // Six different values, so an exchanged element would show. The array is read row by row:
    // six[0] to six[2] become B_00 to B_02, and six[3] to six[5] become B_10 to B_12.
    const double six[6] = {1, 2, 3, 4, 5, 6};
    H<ND_BoundingBoxMatrix_i> b(new ND_BoundingBoxMatrix_i(six));
    const double got[6] = {b->getB_00(), b->getB_01(), b->getB_02(), b->getB_10(), b->getB_11(), b->getB_12()};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(got[i], six[i]) << i;
    // A null array is allowed and leaves the elements at XREAL_NULL, the same state that the
    // factory form gives.
    H<ND_BoundingBoxMatrix_i> none(new ND_BoundingBoxMatrix_i(nullptr));
    EXPECT_EQ(none->getB_00(), XREAL_NULL);
    EXPECT_EQ(none->getB_12(), XREAL_NULL);
    H<ND_BoundingBoxMatrix_i> made(ND_BoundingBoxMatrix_i::factory(0));
    EXPECT_EQ(made->getB_11(), XREAL_NULL);

    // 1765700000 still fits in an int32_t, whose largest value is 2147483647. The host id of -1 is
    // an ordinary value and must come back unchanged.
    H<ND_UobjId_L03_i> id(new ND_UobjId_L03_i(1765700000, 42, -1));
    EXPECT_EQ(id->gettime(), 1765700000);
    EXPECT_EQ(id->getrandom_num(), 42);
    EXPECT_EQ(id->gethostid(), -1);
    H<ND_UobjId_L03_i> unset(ND_UobjId_L03_i::factory(0));
    EXPECT_EQ(unset->gettime(), XINT_NULL);
}

/* ---- Helpers ---- */

double fromHex(const std::string &s) { return strtod(s.c_str(), nullptr); }

TEST(NdModelHelpers, IntegerPowerAgainstPython)
{
    struct {
        double x;
        int32_t n;
        // True where the result is exact in a double, as 2 ** -3 = 0.125 or 10 ** 3 = 1000. 0.0254
        // has no exact binary form, so its square may be rounded differently and is allowed to be
        // off by one ulp.
        bool exact;
    } rows[] = {{2, -3, true}, {0.5, 10, true}, {10, 3, true}, {0.0254, 2, false}};
    std::string script = "import math\n";
    for (auto &r : rows) {
        char line[160];
        // The %a format writes the base as a hexadecimal float, so Python starts from exactly the
        // same double. Each row prints one line with two fields, the power and the size of its
        // ulp.
        snprintf(line, sizeof line, "v = float.fromhex('%a') ** %d\nprint(v.hex(), math.ulp(v).hex())\n", r.x, r.n);
        script += line;
    }
    // The script is passed to the shell in double quotes, which is why the Python strings inside
    // it use single quotes.
    std::string out = testCommandOutput("python3 -c \"" + script + "\"");
    if (out.empty())
        GTEST_SKIP() << "python3 cannot be run";
    std::istringstream lines(out);
    for (auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + " ** " + std::to_string(r.n));
        std::string value, ulp;
        // The output lines come in table order, so reading two fields per row keeps results and
        // rows together.
        ASSERT_TRUE(lines >> value >> ulp);
        const double got = intPower(r.x, r.n);
        if (r.exact)
            EXPECT_EQ(got, fromHex(value));
        else
            EXPECT_LE(std::fabs(got - fromHex(value)), fromHex(ulp));
    }
}

TEST(NdModelHelpers, IntegerPowerEdges)
{
    // Pins the limits of the helper. A base of 5e-10 or -5e-10 gives 1 whatever the exponent in
    // these rows, while at 1e-9 the power is really computed. INT32_MIN needs care because its
    // negation, 2147483648, does not fit in an int32_t. With it 2 ends at 0 and 0.5 at infinity,
    // and -1 gives 1 because the exponent is even.
    struct {
        double x;
        int32_t n;
        double want;
    } rows[] = {
        {0.0254, 0, 1},
        {5e-10, 3, 1},
        {-5e-10, -2, 1},
        {1e-9, 1, 1e-9},
        {-1e-9, 1, -1e-9},
        {-2, 3, -8},
        {-2, -2, 0.25},
        {1, INT32_MIN, 1},
        {-1, INT32_MIN, 1},
        {-1, INT32_MAX, -1},
        {2, INT32_MIN, 0},
        {-2, INT32_MAX, -HUGE_VAL},
        {0.5, INT32_MIN, HUGE_VAL},
        {-0.5, INT32_MIN, HUGE_VAL},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + " ** " + std::to_string(r.n));
        EXPECT_EQ(intPower(r.x, r.n), r.want);
    }
    // EXPECT_EQ takes 0 and -0 as equal, so the sign of the zero needs a check of its own.
    // INT32_MIN + 1 is -2147483647, an odd exponent, which keeps the minus.
    EXPECT_TRUE(std::signbit(intPower(-2, INT32_MIN + 1))); // 1/(-2) to an odd count ends at -0
}

TEST(NdModelHelpers, IntToXstringAgainstSnprintf)
{
    // Covers both ends of the range. INT32_MIN is the hard one, since a conversion that negates
    // the number first would overflow.
    for (int32_t v : {INT32_MIN, INT32_MIN + 1, -5, -1, 0, 1, 42, INT32_MAX - 1, INT32_MAX}) {
        char want[16];
        // The longest text is "-2147483648", 11 characters and the terminator, so 16 bytes are
        // enough.
        snprintf(want, sizeof want, "%d", v);
        EXPECT_EQ(text(nd_int_to_xstring(v)), want);
    }
    // The same bit pattern as INT32_MIN, now compared with a literal, so this check does not
    // depend on snprintf.
    EXPECT_EQ(text(nd_int_to_xstring((int32_t)0x80000000)), "-2147483648");
}

TEST(NdModelHelpers, CommonNameTest)
{
    // The helper answers in the negative: false means that the name is the common one. The wide
    // form of the same text must give the same answer.
    EXPECT_FALSE(nd_is_not_common_name("QVL_COMMON_NAME"));
    EXPECT_FALSE(nd_is_not_common_name(xstring(u"QVL_COMMON_NAME")));
    // The match is exact: another letter case, a trailing blank, a mere prefix and the empty
    // string all count as other names.
    for (const char *other : {"qvl_common_name", "QVL_COMMON_NAME ", "QVL_COMMON", "", "WIDTH"})
        EXPECT_TRUE(nd_is_not_common_name(other)) << other;
    // An absent string counts as some other name and must not be dereferenced.
    EXPECT_TRUE(nd_is_not_common_name(xstring()));
}

/* An access table that counts its lookups. */
class CountingTable : public ND_ParameAccessTbl {
public:
    int lookups = 0;
    bool lookup(const char *key, int32_t *out) override
    {
        // Counts before forwarding, so a lookup that finds nothing is counted as well.
        lookups++;
        return ND_ParameAccessTbl::lookup(key, out);
    }
};

TEST(NdModelHelpers, IndexedLookup)
{
    H<CountingTable> table(new CountingTable());
    // The keys are the indexes written as decimal text, so index 4 is found under "4" and -1 under
    // "-1".
    table->set("0", 10);
    table->set("4", 14);
    table->set("5", 15);
    table->set("-1", 9);
    struct {
        int32_t index;
        bool found;
        int32_t value;
        // Tells a missing entry from an index refused beforehand. Index 3 costs one lookup and
        // finds nothing, while index 5 has an entry but is refused without a lookup, as is
        // INT32_MAX. The table holds four entries, and index 4 is still looked up. A negative
        // index is not refused.
        int lookups;
    } rows[] = {{0, true, 10, 1}, {4, true, 14, 1},         {3, false, 0, 1},
                {5, false, 0, 0}, {INT32_MAX, false, 0, 0}, {-1, true, 9, 1}};
    for (auto &r : rows) {
        SCOPED_TRACE(r.index);
        table->lookups = 0;
        // A start value that is no expected result, so the rows that find nothing prove that the
        // helper writes 0 to the output.
        int32_t value = -7;
        EXPECT_EQ(nd_indexed_lookup(table.get(), r.index, &value), r.found);
        EXPECT_EQ(value, r.value);
        EXPECT_EQ(table->lookups, r.lookups);
    }
    int32_t value = -7;
    // A null table is answered like a missing entry: false, with the output set to 0.
    EXPECT_FALSE(nd_indexed_lookup(nullptr, 1, &value));
    EXPECT_EQ(value, 0);
}

TEST(NdModelHelpers, ProcessSwitchAnswersThePreviousValue)
{
    // The switch is state shared by the whole process, so its value is saved first and the last
    // set call below puts it back for the other tests.
    const bool was = nd_process_switch();
    EXPECT_EQ(nd_set_process_switch(true), was);
    EXPECT_TRUE(nd_process_switch());
    EXPECT_TRUE(nd_set_process_switch(false));
    // Does two jobs: it returns the false set just before, and it restores the saved value. The
    // EXPECT checks do not end the test on failure, so the restore is reached even if an earlier
    // one fails.
    EXPECT_FALSE(nd_set_process_switch(was));
    EXPECT_EQ(nd_process_switch(), was);
}

/* ---- Against the goldens ---- */

class NdModelClassesGolden : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable just has to exist; its value is not looked at. A skip in SetUp keeps the
        // test body from running.
        if (getenv("VYR_ND_COLD"))
            GTEST_SKIP() << "needs the load rows";
    }
};

TEST_F(NdModelClassesGolden, AnL03ModelConvertedFromJ03ThroughL01AndItsDCopy)
{
    // Built without properties, so the L03 model that is written out has that attribute absent.
    Models m = models(false);
    ndbindtest::expectGolden("model-l03", ndbindtest::obj(m.l03.get()));
    // Copied from the same L03 model that was written above, so the second golden covers the same
    // shared attributes under the D type.
    H<ND_Model_L03_D_i> d(new ND_Model_L03_D_i(m.l03));
    ndbindtest::expectGolden("model-l03-d", ndbindtest::obj(d.get()));
}

} // namespace
