/*
** The ND of one family-table instance: paths from the instance up, the
** generic parameters as an instance's cells override them, the parameters
** it changes, its increment model, and the instance order of children.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modeldata/pobjmark.h"
#include "nd/engine/ndfamily.h"
#include "nd/engine/ndinstnd.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/nd/engine/ndfamilytest.h"
#include "tests/nd/engine/ndheadertest.h"

using namespace ndfamilytest;
using ndordertest::depL03;
using ndordertest::paramJ03;
using ndordertest::paramK01;
using ndordertest::sequence;

namespace {

// Shows a null element as "-" and a null sequence as an empty list. A path that is null and one
// that is merely empty therefore look alike here, and the path test checks for null separately.
template <class Seq> std::vector<std::string> namesOf(const xrchandle<Seq> &s)
{
    std::vector<std::string> out;
    for (int32_t i = 0; s && i < s->length(); i++)
        out.push_back(s->get(i).isNull() ? "-" : std::string(s->get(i)->getName()));
    return out;
}

/* T { A { A1 { A11 } A2 } B { b } C }, with a null child under A. */
template <class Instance>
Instance tree(Instance (*inst)(const char *, std::initializer_list<Cell>, std::initializer_list<Instance>))
{
    // The type is deduced from the builder passed in, so one literal serves both J03 and L03. The
    // null child stands before A2, which makes a search for A2 step over it.
    return inst("T", {},
                {inst("A", {}, {inst("A1", {}, {inst("A11", {}, {})}), nullptr, inst("A2", {}, {})}),
                 inst("B", {}, {inst("b", {}, {})}), inst("C", {}, {})});
}

xrchandle<ND_ParamSet_J03> paramsJ03(std::initializer_list<xrchandle<ND_Parameter_J03>> ps)
{
    // Null entries are appended as they are, so a test can put a gap in the set.
    xrchandle<ND_ParamSet_J03_i> set(new ND_ParamSet_J03_i());
    for (const auto &p : ps)
        set->append(p);
    return set.get();
}

xrchandle<ND_ParamSet_K01> paramsK01(std::initializer_list<xrchandle<ND_Parameter_K01>> ps)
{
    xrchandle<ND_ParamSet_K01_i> set(new ND_ParamSet_K01_i());
    for (const auto &p : ps)
        set->append(p);
    return set.get();
}

template <class V> double realOf(const xrchandle<V> &v) { return v->getValue()->getReal(); }

} // namespace

// Each name is searched in the J03 and the L03 tree with the same expectation. A11 gives A11, A1,
// A: the instance first, then upwards, without the top T. T itself is not found for that reason,
// and a2 is not found because this search compares case exactly.
TEST(NdInstancePath, APathListsTheInstanceFirstThenItsAncestorsBelowTheTop)
{
    auto j03 = tree(&instJ03);
    auto l03 = tree(&instL03);
    const struct {
        const char *name;
        std::vector<std::string> path;
    } cases[] = {{"A11", {"A11", "A1", "A"}},
                 {"A2", {"A2", "A"}},
                 {"b", {"b", "B"}},
                 {"C", {"C"}},
                 {"A", {"A"}},
                 {"B", {"B"}},
                 {"T", {}},
                 {"a2", {}},
                 {"X", {}}};
    // Printed before and after, to show that searching changes neither tree.
    const std::string before = printed(j03) + printed(l03);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        xrchandle<ND_InstanceSeq_J03> pj;
        xrchandle<ND_InstanceSeq_L03> pl;
        EXPECT_EQ(nd_find_instance_path_j03(j03, &pj, c.name), !c.path.empty());
        EXPECT_EQ(nd_find_instance_path_l03(l03, &pl, c.name), !c.path.empty());
        EXPECT_EQ(namesOf(pj), c.path);
        EXPECT_EQ(namesOf(pl), c.path);
        // A failed search leaves the handle null and does not create an empty sequence.
        EXPECT_EQ(pj.isNull(), c.path.empty());
    }
    EXPECT_EQ(printed(j03) + printed(l03), before);

    // A path given is appended to; none asked for is fine.
    xrchandle<ND_InstanceSeq_J03> given = sequence<ND_InstanceSeq_J03>({instJ03("X")});
    ND_InstanceSeq_J03 *object = given.get();
    EXPECT_TRUE(nd_find_instance_path_j03(j03, &given, "A2"));
    EXPECT_EQ(given.get(), object);
    EXPECT_EQ(namesOf(given), (std::vector<std::string>{"X", "A2", "A"}));
    EXPECT_TRUE(nd_find_instance_path_j03(j03, nullptr, "A2"));
    EXPECT_FALSE(nd_find_instance_path_j03(nullptr, &given, "A2"));
    // A tree of one instance: asking for the top by its own name is false, as the top is not on
    // any path.
    EXPECT_FALSE(nd_find_instance_path_l03(instL03("T"), nullptr, "T"));
    EXPECT_FALSE(nd_find_instance_path_j03(j03, nullptr, xstring()));
}

// D under A lies deeper than the second D but comes first in a depth-first walk. The A in the path
// tells which of the two was found.
TEST(NdInstancePath, TheFirstOfTwoEqualNamesDepthFirstWins)
{
    auto top = instJ03("T", {}, {instJ03("A", {}, {instJ03("D", {{"X", 1}})}), instJ03("D", {{"X", 2}})});
    xrchandle<ND_InstanceSeq_J03> path;
    ASSERT_TRUE(nd_find_instance_path_j03(top, &path, "D"));
    EXPECT_EQ(namesOf(path), (std::vector<std::string>{"D", "A"}));
}

TEST(NdInstancePath, TheDeepestTreeAFileHoldsIsSearched)
{
    const int levels = deepestLevels;
    auto top = chainJ03();
    xrchandle<ND_InstanceSeq_J03> path;
    // The chain runs from L0 at the top to L(levels - 1). With 4 levels the path would be L3, L2,
    // L1: length 3, with L1 at index 2, as L0 is left out.
    const xstring deepest = xstring::Printf("L%d", levels - 1);
    ASSERT_TRUE(nd_find_instance_path_j03(top, &path, deepest));
    ASSERT_EQ(path->length(), levels - 1);
    EXPECT_EQ(std::string(path->get(0)->getName()), std::string(deepest));
    EXPECT_EQ(std::string(path->get(levels - 2)->getName()), "L1");
}

TEST(NdInstanceParams, AnInstanceTakesTheNearestCellElseTheGenericValue)
{
    // The path of INST2 is INST2, MID: the instance's cells win over its parent's.
    auto table = tableJ03(instJ03(
        "T", {{"LEN", 100}},
        {instJ03("MID", {{"LEN", 10}, {"W", 20}}, {instJ03("INST2", {{"LEN", 1}}), instJ03("inst3", {{"LEN", 3}})})}));
    // An empty cell of the instance leaves its parent's value.
    auto inst2 = table->getTopParent()->getChildren()->get(0)->getChildren()->get(0);
    // A cell that exists but has no value. It must count as no override, so W comes from MID.
    dynamic_cast<ND_Instance_J03_i *>(inst2.get())->addCellValue("W", nullptr);
    // The generic values 0, -20 and -30 occur in no cell, so every number in a result tells where
    // it came from.
    auto len = paramJ03("LEN", ndordertest::valueJ03(ndordertest::realValue(0)));
    auto w = paramJ03("W", ndordertest::valueJ03(ndordertest::realValue(-20)));
    auto h = paramJ03("H", ndordertest::valueJ03(ndordertest::realValue(-30)));
    auto generic = paramsJ03({len, nullptr, w, h});
    const std::string before = printed(table) + printed(generic);

    // The name is searched in upper case: inst2 finds INST2 and Mid finds MID, while inst3,
    // written in lower case in the table, is not found and yields the generic values. INST2 takes
    // LEN 1 from its own cell and W 20 from MID. The 100 in the top's cell never appears.
    const struct {
        const char16_t *name;
        double len, w;
    } cases[] = {{u"inst2", 1, 20},  {u"INST2", 1, 20}, {u"Mid", 10, 20},
                 {u"inst3", 0, -20}, {u"none", 0, -20}, {nullptr, 0, -20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? std::string(xstring(c.name)) : "null");
        auto out = nd_instance_params_j03(generic, table, c.name);
        ASSERT_FALSE(out.isNull());
        auto ps = out->getParameters();
        ASSERT_EQ(ps->length(), 4);
        EXPECT_EQ(realOf(ps->get(0)->getValue()), c.len);
        EXPECT_TRUE(ps->get(1).isNull());
        EXPECT_EQ(realOf(ps->get(2)->getValue()), c.w);
        // No cell names H, so its value object is shared with the generic set and not copied.
        EXPECT_EQ(ps->get(3)->getValue().get(), h->getValue().get());
        EXPECT_EQ(ps->get(0)->getDefinition().get(), len->getDefinition().get());
        // A parameter a cell changes is new; one none changes is the generic's own.
        EXPECT_EQ(ps->get(0).get() == len.get(), c.len == 0);
        // The expected W of -20 is the generic value, so it marks the cases where the generic
        // parameter itself must be returned. The same holds for LEN and 0.
        EXPECT_EQ(ps->get(2).get() == w.get(), c.w == -20);
        EXPECT_EQ(ps->get(3).get(), h.get());
    }
    EXPECT_EQ(printed(table) + printed(generic), before);

    // Without a table there is nothing to override, and the generic values come back.
    auto noTable = nd_instance_params_j03(generic, nullptr, u"INST2");
    ASSERT_FALSE(noTable.isNull());
    EXPECT_EQ(noTable->getParameters()->get(0)->getValue().get(), len->getValue().get());
    // No parameters, whether a null set or an empty one, gives an empty set and not null, so a
    // caller can read its length.
    for (auto none : {xrchandle<ND_ParamSet_J03>(), paramsJ03({})}) {
        auto out = nd_instance_params_j03(none, table, u"INST2");
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out->getParameters()->length(), 0);
    }
}

TEST(NdInstanceParams, InstancesWithoutCellsOnThePathPassTheSearchUp)
{
    // T { MID { EMPTIED { LEAF } BARE } OTHER }: EMPTIED's cells were all
    // removed, LEAF, BARE and OTHER never had any; MID holds LEN and W.
    auto table = tableJ03(instJ03("T", {{"LEN", 100}},
                                  {instJ03("MID", {{"LEN", 10}, {"W", 20}},
                                           {instJ03("EMPTIED", {{"LEN", 5}}, {instJ03("LEAF")}), instJ03("BARE")}),
                                   instJ03("OTHER")}));
    auto emptied = table->getTopParent()->getChildren()->get(0)->getChildren()->get(0);
    // Leaves EMPTIED with a cell table of count 0, whereas LEAF has no table at all. The two
    // asserts below confirm that both forms are really present.
    emptied->getCellValues()->remove("LEN");
    ASSERT_EQ(emptied->getCellValues()->count, 0u);
    ASSERT_TRUE(emptied->getChildren()->get(0)->getCellValues().isNull());
    auto len = paramJ03("LEN", ndordertest::valueJ03(ndordertest::realValue(0)));
    auto w = paramJ03("W", ndordertest::valueJ03(ndordertest::realValue(-20)));
    auto generic = paramsJ03({len, w});

    // LEAF finds nothing on itself or on EMPTIED and goes on up to MID for 10 and 20. OTHER has no
    // cells and its parent is the top, whose LEN of 100 is not used, so it keeps 0 and -20.
    const struct {
        const char16_t *name;
        double len, w;
    } cases[] = {{u"leaf", 10, 20}, {u"emptied", 10, 20}, {u"bare", 10, 20}, {u"mid", 10, 20}, {u"other", 0, -20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(xstring(c.name)));
        auto ps = nd_instance_params_j03(generic, table, c.name)->getParameters();
        ASSERT_EQ(ps->length(), 2);
        EXPECT_EQ(realOf(ps->get(0)->getValue()), c.len);
        EXPECT_EQ(realOf(ps->get(1)->getValue()), c.w);
    }
}

TEST(NdInstanceParams, IncrementsTakeTheCellsValueAndToleranceAndKeepTheUnit)
{
    // Given to LEN alone, so the results must show a unit there and none for W and H.
    xrchandle<ND_UnitDef_K01> mm(new ND_UnitDef_K01_i(ndfactory, 0));
    xrchandle<ND_Value_K01> withUnit(new ND_Value_K01_i(mm));
    withUnit->setValue(ndordertest::realValue(-1));
    withUnit->setDoubleEpsilon(0.25);
    auto len = new ND_Parameter_K01_i(ndordertest::definitionK01("LEN"), withUnit);
    auto w = paramK01("W", ndordertest::valueK01(ndordertest::realValue(-2), 0.5));
    auto bare = paramK01("H");
    // Of the six entries three come out. QVL_COMMON_NAME is left out although a cell names it, the
    // null entry is skipped, and Z has no cell.
    auto generic = paramsK01({paramK01("QVL_COMMON_NAME"), len, nullptr, w, bare, paramK01("Z")});
    auto instance = instJ03("I", {{"QVL_COMMON_NAME", 9}, {"LEN", 1}, {"W", 2}, {"H", 3}});
    const std::string before = printed(generic) + printed(instance);

    auto out = nd_instance_param_increments(u"I", generic, instance);
    ASSERT_FALSE(out.isNull());
    auto ps = out->getParameters();
    ASSERT_EQ(ps->length(), 3);
    const struct {
        xrchandle<ND_Parameter_K01> generic;
        double value;
        bool unit;
    } expected[] = {{len, 1, true}, {w, 2, false}, {bare, 3, false}};
    for (int32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        auto p = ps->get(i);
        EXPECT_EQ(p->getDefinition().get(), expected[i].generic->getDefinition().get());
        EXPECT_EQ(realOf(p->getValue()), expected[i].value);
        // The cell's tolerance, not the generic's.
        EXPECT_EQ(p->getValue()->getDoubleEpsilon(), 1e-6);
        // The unit is carried over from the generic value, while the number and the tolerance come
        // from the cell. LEN had a tolerance of 0.25 and W 0.5, and both end at 1e-6.
        EXPECT_EQ(p->getValue()->getunit().get(), expected[i].unit ? mm.get() : nullptr);
        // The value must be a new object, since writing into the generic's own would change the
        // generic for every other instance.
        EXPECT_NE(p->getValue().get(), expected[i].generic->getValue().get());
    }
    EXPECT_EQ(printed(generic) + printed(instance), before);

    // With nothing to override the result is null and not an empty set. A cell for the common name
    // alone counts as nothing.
    const struct {
        const char *what;
        xrchandle<ND_ParamSet_K01> params;
        xrchandle<ND_Instance_J03> instance;
    } none[] = {{"only the common name", generic, instJ03("I", {{"QVL_COMMON_NAME", 1}})},
                {"no cells", generic, instJ03("I")},
                {"no instance", generic, nullptr},
                {"no parameters", nullptr, instance},
                {"empty parameters", paramsK01({}), instance}};
    for (const auto &c : none) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(nd_instance_param_increments(u"I", c.params, c.instance).isNull());
    }
}

// C, b, a, B and a null child become null, a, b, C. Names are compared without case, so B equals b
// and is dropped because b came first: five children turn into four.
TEST(NdInstanceOrder, ChildrenAreSortedInTheirOwnSequenceKeepingTheFirstOfEquals)
{
    auto first = instJ03("b");
    auto top = instJ03("T", {}, {instJ03("C"), first, instJ03("a"), instJ03("B"), nullptr});
    auto children = top->getChildren();
    EXPECT_TRUE(nd_sort_instance_children_j03(top));
    // The sorting is done inside the sequence the instance already has, so handles taken earlier
    // see the new order.
    EXPECT_EQ(top->getChildren().get(), children.get());
    EXPECT_EQ(namesOf(children), (std::vector<std::string>{"-", "a", "b", "C"}));
    EXPECT_EQ(children->get(2).get(), first.get());

    auto l03 = instL03("T", {}, {instL03("z"), instL03("Y"), instL03("x")});
    EXPECT_TRUE(nd_sort_instance_children_l03(l03));
    EXPECT_EQ(namesOf(l03->getChildren()), (std::vector<std::string>{"x", "Y", "z"}));

    auto one = instJ03("T", {}, {instJ03("only")});
    auto alone = one->getChildren();
    // False means there was nothing to sort: a single child, no children or no instance. A lone
    // child stays where it is.
    EXPECT_FALSE(nd_sort_instance_children_j03(one));
    EXPECT_EQ(namesOf(alone), (std::vector<std::string>{"only"}));
    EXPECT_FALSE(nd_sort_instance_children_j03(instJ03("T")));
    EXPECT_FALSE(nd_sort_instance_children_l03(nullptr));
}

// Unlike the sort in place, this leaves its input as it was. Even a single instance gets a new
// sequence, but the instance in it is shared. An empty or null input gives null.
TEST(NdInstanceOrder, ASortedCopyIsNewAndNullForNothing)
{
    auto seq = sequence<ND_InstanceSeq_L03>({instL03("b"), instL03("A")});
    const std::string before = printed(seq);
    auto sorted = nd_sorted_instances_l03(seq);
    ASSERT_FALSE(sorted.isNull());
    EXPECT_NE(sorted.get(), seq.get());
    EXPECT_EQ(namesOf(sorted), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(printed(seq), before);
    auto one = sequence<ND_InstanceSeq_J03>({instJ03("A")});
    auto copy = nd_sorted_instances_j03(one);
    ASSERT_FALSE(copy.isNull());
    EXPECT_NE(copy.get(), one.get());
    EXPECT_EQ(copy->get(0).get(), one->get(0).get());
    EXPECT_TRUE(nd_sorted_instances_j03(sequence<ND_InstanceSeq_J03>({})).isNull());
    EXPECT_TRUE(nd_sorted_instances_j03(nullptr).isNull());
    EXPECT_TRUE(nd_sorted_instances_l03(nullptr).isNull());
}

TEST(NdInstanceModel, TheIncrementHoldsTheInstancesNameBoxOverridesAndChangedMembers)
{
    ndheadertest::Record r;
    // Two boxes that differ in every number, so the result shows whether the instance's or the
    // whole model's was taken.
    const double own[6] = {1, 2, 3, 4, 5, 6}, whole[6] = {0, 0, 0, 9, 9, 9};
    p_obj_set_bounding_box(r.header(), whole);
    p_obj_set_bounding_box(pobjtest::add_instance(r.header(), u"INST"), own);

    auto bolt = depL03(2, "bolt", 1), nut = depL03(2, "nut", 2), plain = depL03(1, "x");
    xrchandle<ND_Model_L03> generic(
        new ND_Model_L03_i(new ND_ModelDescriptor_J03_i("gen", "lib", "prt", "sheet", 7), nullptr,
                           new ND_ModelDependencies_L03_i(sequence<ND_DependencySet_L03>({bolt, nut, plain})),
                           paramsK01({paramK01("QVL_COMMON_NAME"), paramK01("LEN"), paramK01("W")}), nullptr,
                           new ND_UobjId_L03_i(1, 2, 3), nullptr, 1, nullptr));
    auto instance = instL03("INST", {{"LEN", 5}, {"QVL_COMMON_NAME", 1}});
    auto screw = depL03(2, "screw", 2);
    // What the instance had stored. Its BOLT equals the generic's bolt apart from case, so it is
    // no change; screw is unknown to the generic and is the one to be reported.
    xrchandle<ND_Model_L03> cached(new ND_Model_L03_i(
        ndordertest::descriptor("inst"), nullptr,
        new ND_ModelDependencies_L03_i(sequence<ND_DependencySet_L03>({depL03(2, "BOLT", 1), screw})), nullptr, nullptr,
        nullptr, nullptr, 1, nullptr));
    const std::string before = printed(generic) + printed(instance) + printed(cached);

    auto out = nd_instance_model_l03(r.m, u"inst", generic, instance, cached);
    ASSERT_FALSE(out.isNull());
    auto d = out->getDescriptor();
    // The name is the one passed in, not the INST of the instance. The generic's name gen takes
    // the library's place, so lib is not carried over, while type, subtype and revision come from
    // the generic.
    EXPECT_EQ(std::string(d->getName()), "inst");
    EXPECT_EQ(std::string(d->getLibraryName()), "gen");
    EXPECT_EQ(std::string(d->getType()), "prt");
    EXPECT_EQ(std::string(d->getSubType()), "sheet");
    EXPECT_EQ(d->getRevNum(), 7);
    EXPECT_EQ(out->getVerified(), 1);
    ASSERT_FALSE(out->getBoundingBox().isNull());
    // The six numbers fill the box row by row: 1 is the first of the minimum row and 6 the last of
    // the maximum row.
    EXPECT_EQ(out->getBoundingBox()->getB_00(), 1);
    EXPECT_EQ(out->getBoundingBox()->getB_12(), 6);
    ASSERT_FALSE(out->getParameters().isNull());
    // LEN alone is left, as the cell for the common name does not count and W has no cell.
    EXPECT_EQ(out->getParameters()->getParameters()->length(), 1);
    auto changed = out->getDependencies()->getDependencies();
    ASSERT_FALSE(changed.isNull());
    // One entry for screw. That nut and x are absent from the cached ND adds nothing to the list.
    ASSERT_EQ(changed->length(), 1);
    EXPECT_EQ(changed->get(0).get(), screw.get());
    EXPECT_TRUE(out->getProperties().isNull());
    EXPECT_TRUE(out->getFamTable().isNull());
    // Null although the generic was given an ID: the increment does not pass the generic's key off
    // as its own.
    EXPECT_TRUE(out->getVerKey().isNull());
    EXPECT_TRUE(out->getDesignatedItems().isNull());
    EXPECT_EQ(printed(generic) + printed(instance) + printed(cached), before);

    // Nothing cached, no cells and a name the header lacks: an increment all the same.
    auto bare = nd_instance_model_l03(r.m, u"other", generic, instL03("other"), nullptr);
    ASSERT_FALSE(bare.isNull());
    // The dependencies object is present even when nothing changed; only the list inside it is
    // null. Code reading an increment has to check that inner list.
    ASSERT_FALSE(bare->getDependencies().isNull());
    EXPECT_TRUE(bare->getDependencies()->getDependencies().isNull());
    EXPECT_TRUE(bare->getParameters().isNull());
    EXPECT_TRUE(bare->getBoundingBox().isNull());
    // The generic is the one input that cannot be left out: without it there is no increment.
    EXPECT_TRUE(nd_instance_model_l03(r.m, u"inst", nullptr, instance, cached).isNull());
}
