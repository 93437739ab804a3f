/*
** Family-table cells and copies: look-ups give the first instance holding
** a cell, overrides are null rather than empty, and copies keep the tree's
** order and nulls while dropping every increment, leaving the input as it
** was.
*/
#include <gtest/gtest.h>

#include "nd/engine/ndfamily.h"
#include "tests/nd/engine/ndfamilytest.h"

using namespace ndfamilytest;
using ndordertest::paramK01;
using ndordertest::sequence;

namespace {

template <class V> double realOf(const xrchandle<V> &v) { return v->getValue()->getReal(); }

// Null handles in the list are appended as null elements, and an empty list gives an empty set
// rather than a null handle. The tests below rely on both.
xrchandle<ND_ParamSet_K01> paramsK01(std::initializer_list<xrchandle<ND_Parameter_K01>> ps)
{
    xrchandle<ND_ParamSet_K01_i> set(new ND_ParamSet_K01_i());
    for (const auto &p : ps)
        set->append(p);
    return set.get();
}

/* Every node's name in depth-first order, "-" for a null child, with a
** mark for a node that still carries an increment. */
void names(ND_Instance_L03 *i, std::string &out)
{
    if (!i) {
        out += "- ";
        return;
    }
    out += std::string(i->getName());
    // One remaining increment of either kind is enough for the mark, so a copy that drops only the
    // model increment still shows up as "+incr".
    if (!i->getModelIncr().isNull() || !i->getSysParamsIncr().isNull())
        out += "+incr";
    out += " ";
    auto children = i->getChildren();
    for (int32_t k = 0; children && k < children->length(); k++)
        names(children->get(k).get(), out);
}

} // namespace

TEST(NdFamilyCells, TheFirstInstanceHoldingTheCellGivesIt)
{
    // A holds an empty LEN cell, which is no cell.
    auto a03 = instJ03("A");
    // A comes before B in the sequence. A look-up that stopped at this null cell would miss the 2
    // that B holds for LEN.
    dynamic_cast<ND_Instance_J03_i *>(a03.get())->addCellValue("LEN", nullptr);
    // LEN is in both B and C, so the answer 2 proves that the earlier instance wins. H is only in
    // C, so finding 7 needs a walk to the end, past the leading null element.
    auto j03 = sequence<ND_InstanceSeq_J03>(
        {nullptr, a03, instJ03("B", {{"LEN", 2}, {"W", 5}}), instJ03("C", {{"LEN", 3}, {"H", 7}})});
    auto aL3 = instL03("A");
    dynamic_cast<ND_Instance_L03_i *>(aL3.get())->addCellValue("LEN", nullptr);
    auto l03 = sequence<ND_InstanceSeq_L03>(
        {nullptr, aL3, instL03("B", {{"LEN", 2}, {"W", 5}}), instL03("C", {{"LEN", 3}, {"H", 7}})});
    // "len" has to miss although LEN exists, because cell names are compared with case.
    const struct {
        const char *name;
        bool found;
        double value;
    } cases[] = {{"LEN", true, 2}, {"W", true, 5}, {"H", true, 7}, {"len", false, 0}, {"X", false, 0}, {"", false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        xrchandle<ND_Value_J03> out;
        ASSERT_EQ(nd_find_instance_cell_j03(c.name, j03, &out), c.found);
        // The J03 look-up hands out a value, while the L03 look-up writes into one the caller
        // supplies. Starting at -1 shows that a miss writes nothing. The tolerance 0.5 differs
        // from the 1e-6 of the cells, so copying more than the number would be noticed.
        xrchandle<ND_Value_J03> target(ndordertest::valueJ03(ndordertest::realValue(-1), 0.5));
        ASSERT_EQ(nd_find_instance_cell_l03(c.name, l03, target.get()), c.found);
        if (c.found) {
            EXPECT_EQ(realOf(out), c.value);
            EXPECT_EQ(realOf(target), c.value);
        } else {
            EXPECT_TRUE(out.isNull());
            EXPECT_EQ(realOf(target), -1);
        }
        // The target keeps its own tolerance.
        EXPECT_EQ(target->getDoubleEpsilon(), 0.5);
    }
    xrchandle<ND_Value_J03> out;
    EXPECT_FALSE(nd_find_instance_cell_j03("LEN", nullptr, &out));
    EXPECT_FALSE(nd_find_instance_cell_j03("LEN", sequence<ND_InstanceSeq_J03>({}), &out));
    EXPECT_FALSE(nd_find_instance_cell_j03(xstring(), j03, &out));
    // The target may be null in the L03 look-up, which then only tells whether the cell exists:
    // false for a null name, true for LEN.
    EXPECT_FALSE(nd_find_instance_cell_l03(xstring(), l03, nullptr));
    EXPECT_TRUE(nd_find_instance_cell_l03("LEN", l03, nullptr));
}

TEST(NdFamilyCells, OverridesFollowTheGenericOrderAndShareValuesAndDefinitions)
{
    auto len = paramK01("LEN"), common = paramK01("QVL_COMMON_NAME"), w = paramK01("W"), h = paramK01("H");
    // The generic lists W before LEN and the instance lists LEN before W, so the order of the
    // result shows which of the two it follows.
    auto generic = paramsK01({common, w, nullptr, len, h});
    auto instance = instL03("I", {{"LEN", 2}, {"W", 5}, {"QVL_COMMON_NAME", 9}, {"OTHER", 1}});
    dynamic_cast<ND_Instance_L03_i *>(instance.get())->addCellValue("H", nullptr);
    const std::string before = printed(generic) + printed(instance);

    auto out = nd_instance_param_overrides(generic, instance);
    ASSERT_FALSE(out.isNull());
    auto ps = out->getParameters();
    // Of the five generic entries the common name, the null and H with its empty cell fall away,
    // leaving W and LEN. OTHER is a cell without a generic parameter and adds nothing.
    ASSERT_EQ(ps->length(), 2);
    xrchandle<ND_Value_K01> cellW, cellLen;
    instance->getCellValues()->lookup("W", &cellW);
    instance->getCellValues()->lookup("LEN", &cellLen);
    // Pointers are compared, not contents: the definition has to be the generic's own object and
    // the value the instance's own cell.
    EXPECT_EQ(ps->get(0)->getDefinition().get(), w->getDefinition().get());
    EXPECT_EQ(ps->get(0)->getValue().get(), cellW.get());
    EXPECT_EQ(ps->get(1)->getDefinition().get(), len->getDefinition().get());
    EXPECT_EQ(ps->get(1)->getValue().get(), cellLen.get());
    EXPECT_EQ(printed(generic) + printed(instance), before);
}

TEST(NdFamilyCells, NothingToOverrideIsNullNotAnEmptySet)
{
    auto generic = paramsK01({paramK01("QVL_COMMON_NAME"), paramK01("LEN")});
    // Each case leaves nothing to override for a different reason. Callers can therefore test the
    // result for null alone and need not look at its length.
    const struct {
        const char *what;
        xrchandle<ND_ParamSet_K01> params;
        xrchandle<ND_Instance_L03> instance;
    } cases[] = {
        {"only the common name", generic, instL03("I", {{"QVL_COMMON_NAME", 1}})},
        {"no matching cell", generic, instL03("I", {{"W", 1}})},
        {"no cells", generic, instL03("I")},
        {"no instance", generic, nullptr},
        {"no parameters", nullptr, instL03("I", {{"LEN", 1}})},
        {"empty parameters", paramsK01({}), instL03("I", {{"LEN", 1}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(nd_instance_param_overrides(c.params, c.instance).isNull());
    }
}

TEST(NdFamilyCopy, AThreeLevelTreeKeepsItsOrderAndNullsAndLosesEveryIncrement)
{
    // The nulls sit in the middle of two child lists, at different levels. A copy that skipped
    // them would move the later siblings to other indexes.
    auto top = instL03("T", {{"LEN", 1}},
                       {instL03("B", {}, {instL03("B2"), nullptr, instL03("B1", {}, {instL03("B1X")})}),
                        instL03("A", {{"LEN", 2}}), nullptr, instL03("C", {}, {instL03("C1")})});
    auto table = tableL03(top);
    // The print covers the whole graph below the table, so comparing it again after the copy shows
    // any change to the source, increments included.
    const std::string before = printed(table);

    auto copy = nd_copy_family_table(table);
    ASSERT_FALSE(copy.isNull());
    ASSERT_NE(copy.get(), table.get());
    std::string source, copied;
    names(top.get(), source);
    names(copy->getTopParent().get(), copied);
    // The source is checked as well, since the missing marks in the copy would prove nothing if
    // the input had carried no increments.
    EXPECT_EQ(source, "T+incr B+incr B2+incr - B1+incr B1X+incr A+incr - C+incr C1+incr ");
    EXPECT_EQ(copied, "T B B2 - B1 B1X A - C C1 ");
    // Nodes and child lists must be new objects. If the copy shared a list with the source, a
    // later change to one tree would reach the other.
    EXPECT_NE(copy->getTopParent().get(), top.get());
    EXPECT_NE(copy->getTopParent()->getChildren().get(), top->getChildren().get());
    // Cell values are shared.
    xrchandle<ND_Value_K01> a, b;
    top->getCellValues()->lookup("LEN", &a);
    copy->getTopParent()->getCellValues()->lookup("LEN", &b);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(printed(table), before);

    EXPECT_TRUE(nd_copy_family_table(nullptr).isNull());
    EXPECT_TRUE(nd_copy_instance_tree(nullptr).isNull());
    // A table without a top instance still gives a table, unlike a null table, which gives null.
    auto bare = nd_copy_family_table(new ND_FamilyTable_L03_i());
    ASSERT_FALSE(bare.isNull());
    EXPECT_TRUE(bare->getTopParent().isNull());
}

TEST(NdFamilyCopy, TheDeepestTreeAFileHoldsIsCopied)
{
    // The chain has deepestLevels instances, each the only child of the one above, so it tests how
    // deep the copy can go rather than how wide.
    auto top = chainL03();
    auto copy = nd_copy_instance_tree(top);
    int depth = 0;
    // The raw pointer stays valid during the walk because the copy handle keeps the whole chain
    // alive. The leaf ends the loop, as its child list is null.
    for (ND_Instance_L03 *i = copy.get(); i; depth++) {
        ASSERT_TRUE(i->getModelIncr().isNull());
        auto children = i->getChildren();
        i = children ? children->get(0).get() : nullptr;
    }
    EXPECT_EQ(depth, deepestLevels);
}

TEST(NdFamilyCopy, AModelWithoutIncrementsSharesAllButItsTable)
{
    auto top = instL03("T", {}, {instL03("A")});
    // The family table is the only part given here that holds increments, so it is the only part
    // that has to be replaced.
    xrchandle<ND_Model_L03> model(new ND_Model_L03_i(ndordertest::descriptor("m"), nullptr,
                                                     new ND_ModelDependencies_L03_i(), paramsK01({paramK01("LEN")}),
                                                     tableL03(top), new ND_UobjId_L03_i(1, 2, 3), nullptr, 1, nullptr));
    const std::string before = printed(model);
    auto out = nd_model_without_increments(model);
    ASSERT_FALSE(out.isNull());
    EXPECT_NE(out.get(), model.get());
    // The same pointers on both sides mean that these parts are shared between the two models, so
    // a change made in place through one would show in the other.
    EXPECT_EQ(out->getDescriptor().get(), model->getDescriptor().get());
    EXPECT_EQ(out->getDependencies().get(), model->getDependencies().get());
    EXPECT_EQ(out->getParameters().get(), model->getParameters().get());
    EXPECT_EQ(out->getVerKey().get(), model->getVerKey().get());
    EXPECT_EQ(out->getVerified(), 1);
    ASSERT_FALSE(out->getFamTable().isNull());
    EXPECT_NE(out->getFamTable().get(), model->getFamTable().get());
    std::string copied;
    names(out->getFamTable()->getTopParent().get(), copied);
    EXPECT_EQ(copied, "T A ");
    EXPECT_EQ(printed(model), before);

    // With no family table to copy, the result is still a new model and its table stays null
    // instead of becoming an empty one.
    xrchandle<ND_Model_L03> plain(new ND_Model_L03_i(ndordertest::descriptor("m"), nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, 0, nullptr));
    auto noTable = nd_model_without_increments(plain);
    ASSERT_FALSE(noTable.isNull());
    EXPECT_TRUE(noTable->getFamTable().isNull());
    EXPECT_TRUE(nd_model_without_increments(nullptr).isNull());
}
