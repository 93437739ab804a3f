/*
** The editor's edits through the model wrappers: named parameter values,
** parameters per component, the family table's verify status, items,
** instance names and cells, new items with their values, and the model
** rename. Every edit leaves the objects it was given as they were.
*/
#include <map>

#include "nd/editor/ndeditor.h"
#include "tests/nd/editable/ndeditstest.h"
#include "tests/nd/editor/ndeditortest.h"
#include "tests/support/vyrtestthrow.h"

using namespace ndeditstest;

namespace {

/* An instance as one line: name, verify status, items, cells (name=real,
** sorted) and children in brackets. */
template <class I> std::string treeText(const xrchandle<I> &instance)
{
    // The tests below compare whole trees as text, so one string shows the edited instance and
    // also that its neighbours stayed as they were. The number after the colon is the verify
    // status.
    if (instance.isNull())
        return "null";
    std::string out = viewOf(instance->getName()) + ":" + std::to_string(instance->getVerifyStatus());
    auto items = instance->getItems();
    for (int32_t i = 0; i < (items.isNull() ? 0 : items->length()); i++)
        out += " #" + viewOf(items->get(i)->getName());
    auto cells = instance->getCellValues();
    // A sorted map makes the text independent of the order of the dictionary's slots.
    std::map<std::string, std::string> sorted;
    for (int32_t i = 0; !cells.isNull() && i < cells->slotCount(); i++) {
        xstring key;
        // The value type is taken from the instance's own cell dictionary, so the function is not
        // tied to one version of the instance interface.
        typename std::remove_pointer_t<decltype(cells.get())>::ndvalue v;
        // The cast drops the fraction: a cell of 1.5 prints as 1. Two values that differ only
        // behind the point look alike here and need a direct comparison.
        if (cells->getKeyAt(i, &key) && cells->getValueAt(i, &v))
            sorted[viewOf(key)] = v.isNull() ? "null" : std::to_string((int)v->getValue()->getReal());
    }
    for (const auto &c : sorted)
        out += " " + c.first + "=" + c.second;
    auto children = instance->getChildren();
    // A leaf prints no brackets, whether its list of children is null or empty.
    if (!children.isNull() && children->length() > 0) {
        out += " (";
        for (int32_t i = 0; i < children->length(); i++)
            out += (i ? ", " : "") + treeText(children->get(i));
        out += ")";
    }
    return out;
}

template <class M> std::string tableText(M *model)
{
    auto table = model->getFamTable();
    return table.isNull() ? "no table" : treeText(table->getTopParent());
}

xrchandle<ND_ValueDict_J03> cellTable(std::initializer_list<std::pair<const char *, double>> list)
{
    xrchandle<ND_ValueDict_J03> t(ND_ValueDict_J03::create());
    // A negative number stands for a null value, which asks the cell edits to remove the key; -1
    // is used for that below. Zero is still a real value.
    for (const auto &e : list)
        t->set(e.first, e.second < 0 ? nullptr : valueJ03(e.second));
    return t;
}

/* top{items D1 D2, cell D1} with A{cell D1; child A1} and B. */
xrchandle<ND_Model_J03> tabled()
{
    // As text this is "top:0 #D1 #D2 D1=1 (A:0 D1=1 (A1:0), B:0)", the starting point of most
    // expectations. D2 is an item of the top without a cell in any instance, which lets the tests
    // tell creating a cell from replacing one.
    Tree top{"top", {"D1", "D2"}, {"D1"}, {{"A", {}, {"D1"}, {{"A1", {}, {}, {}}}}, {"B", {}, {}, {}}}};
    return model(paramSet({{u"D1", 1}}), nullptr, familyTable(top));
}

TEST(NdEditorEdits, ANamedValueNeedsAParameterSetAndCopiesItOnlyThen)
{
    xrchandle<ND_ParamSet_J03_m> none(new ND_ParamSet_J03_m(nullptr));
    EXPECT_FALSE(none->setParameterValue("D", real(1)));
    // modified holds the wrapper's working copy and is null until an edit makes one. Over a null
    // set there is nothing to copy.
    EXPECT_TRUE(none->modified.isNull());

    xrchandle<ND_ParamSet_J03> set = paramSet({{u"D", 4}, {u"D", 5}, {u"E", 6}});
    const std::string before = xml(xobjectof(set.get()));
    xrchandle<ND_ParamSet_J03_m> w(new ND_ParamSet_J03_m(set));
    // An unknown name answers false, but the copy has been made by then. A set modified therefore
    // does not prove that a value changed.
    EXPECT_FALSE(w->setParameterValue("X", real(1)));
    EXPECT_FALSE(w->modified.isNull());
    // Every parameter of the name takes the value.
    EXPECT_TRUE(w->setParameterValue("D", real(9)));
    xrchandle<ND_ParamArray> now = w->getParameters();
    EXPECT_EQ(now->get(0)->getValue()->getValue()->getReal(), 9);
    EXPECT_EQ(now->get(1)->getValue()->getValue()->getReal(), 9);
    EXPECT_EQ(now->get(2)->getValue()->getValue()->getReal(), 6);
    // The text taken before the edits shows that they went to the copy and left the caller's set
    // alone.
    EXPECT_EQ(xml(xobjectof(set.get())), before);
}

/* A dependency on p<L> placing the component of that id; none for no id. */
xrchandle<ND_Dependency_J03> placing(const int32_t *id)
{
    return new ND_Dependency_J03_i(descriptor("p", "L", "prt"), xstring(), xstring(), 0x20, xstring(), 0, 1,
                                   id ? component(*id) : nullptr, nullptr, nullptr);
}

TEST(NdEditorEdits, ComponentParametersReachEveryDependencyPlacingTheKeyedComponent)
{
    // Dependencies 0 and 1 place component 3, number 2 places -7, number 3 places none and number
    // 4 places 7. The ids are passed by address so that null can mean no component.
    const int32_t three = 3, minus7 = -7, seven = 7;
    xrchandle<ND_ModelDependencies_J03> deps =
        dependencies({placing(&three), placing(&three), placing(&minus7), placing(nullptr), placing(&seven)});
    const std::string before = xml(xobjectof(deps.get()));
    typedef xtcdictionary<xrchandle<ND_Parameter_J03>> Table;
    xrchandle<Table> table(new Table());
    table->set("3", parameter(u"P", 1));
    table->set("-7", parameter(u"Q", 2));
    // Keys are compared as the plain decimal text of the id, so "007" does not reach component 7,
    // while "-7" does reach -7. That is why dependency 4 stays empty in the expected text.
    table->set("007", parameter(u"R", 3));
    xrchandle<ND_ModelDependencies_J03_m> w(new ND_ModelDependencies_J03_m(deps));
    ASSERT_TRUE(w->addComponentParameters(table));
    std::string names;
    xrchandle<ND_DependencySet_J03> now = w->getDependencies();
    for (int32_t i = 0; i < now->length(); i++) {
        xrchandle<ND_ParamSet_J03> p = now->get(i)->getParameters();
        names += std::to_string(i) + ":";
        // A dependency that received nothing may have no parameter set, so null is tested before
        // the length is read.
        for (int32_t k = 0; !p.isNull() && k < p->getParameters()->length(); k++)
            names += viewOf(p->getParameters()->get(k)->getDefinition()->getVyrEName());
        names += " ";
    }
    EXPECT_EQ(names, "0:P 1:P 2:Q 3: 4: ");
    EXPECT_EQ(xml(xobjectof(deps.get())), before);

    // No key of the table is a component key: false, only the list copied.
    xrchandle<Table> other(new Table());
    // A trailing blank and a leading zero both keep a key from matching, although read as numbers
    // they would be 7 and 3.
    other->set("7 ", parameter(u"P", 1));
    other->set("03", parameter(u"P", 1));
    xrchandle<ND_ModelDependencies_J03_m> u(new ND_ModelDependencies_J03_m(deps));
    EXPECT_FALSE(u->addComponentParameters(other));
    EXPECT_FALSE(u->modified.isNull());
    // The copied list still writes out exactly like the source, so the failed call added no empty
    // parameter sets on its way.
    EXPECT_EQ(xml(xobjectof(u.get())), before);
    // Over no list nothing is copied.
    xrchandle<ND_ModelDependencies_J03_m> absent(new ND_ModelDependencies_J03_m(nullptr));
    EXPECT_FALSE(absent->addComponentParameters(table));
    EXPECT_TRUE(absent->modified.isNull());
}

TEST(NdEditorEdits, TheVerifyStatusGoesToTheInstanceAPathNames)
{
    // No path and an empty one both name the top.
    const std::vector<const char *> empty, ax{"A", "X"};
    // The cast gives both list entries one type; a bare nullptr beside &empty would leave the type
    // of the list undeduced.
    for (const auto *path : {(const std::vector<const char *> *)nullptr, &empty}) {
        xrchandle<ND_Model_J03_m> w(new ND_Model_J03_m(tabled()));
        EXPECT_TRUE(w->setVerifyStatusAtPath(ndeditortest::pathOf(path)));
        EXPECT_EQ(tableText(w.get()), "top:3 #D1 #D2 D1=1 (A:0 D1=1 (A1:0), B:0)");
    }
    // A path starts below the top and does not name it: A, A1 leads from the top over A to A1.
    // Only that last instance gets the status 3, not the ones passed on the way.
    const std::vector<const char *> path{"A", "A1"};
    xrchandle<ND_Model_J03> m = tabled();
    const std::string before = xml(xobjectof(m.get()));
    xrchandle<ND_Model_J03_m> w(new ND_Model_J03_m(m));
    EXPECT_TRUE(w->setVerifyStatusAtPath(ndeditortest::pathOf(&path)));
    EXPECT_EQ(tableText(w.get()), "top:0 #D1 #D2 D1=1 (A:0 D1=1 (A1:3), B:0)");
    // A exists but has no child X. A path that matches in part marks nothing, and the status set
    // on A1 by the call before remains.
    EXPECT_FALSE(w->setVerifyStatusAtPath(ndeditortest::pathOf(&ax)));
    EXPECT_EQ(tableText(w.get()), "top:0 #D1 #D2 D1=1 (A:0 D1=1 (A1:3), B:0)");
    EXPECT_EQ(xml(xobjectof(m.get())), before);
}

TEST(NdEditorEdits, RemovingAnItemTakesEveryItemOfTheNameAndItsCellsBelow)
{
    // D is an item twice and has a cell both at the top and in A. One call takes both items and
    // both cells; E keeps its item and its cell.
    Tree top{"top", {"D", "E", "D"}, {"D", "E"}, {{"A", {}, {"D"}, {}}}};
    xrchandle<ND_Model_J03_m> w(new ND_Model_J03_m(model(nullptr, nullptr, familyTable(top))));
    EXPECT_TRUE(w->removeItem("D"));
    EXPECT_EQ(tableText(w.get()), "top:0 #E E=1 (A:0)");
}

TEST(NdEditorEdits, RenamesLookEveryInstanceUpOnceUnderItsOldName)
{
    Tree top{"top", {}, {}, {{"A", {}, {}, {}}, {"B", {}, {}, {{"A", {}, {}, {}}}}}};
    xrchandle<ND_Model_J03_m> w(new ND_Model_J03_m(model(nullptr, nullptr, familyTable(top))));
    // The pairs form a chain, A to B and B to C. Each instance is looked up once under its old
    // name, so the outer A ends as B and not as C, and the A below the old B is renamed as well.
    EXPECT_TRUE(w->renameInstances(stringTable({{"A", "B"}, {"B", "C"}})));
    EXPECT_EQ(tableText(w.get()), "top:0 (B:0, C:0 (B:0))");
    // The result tells whether an instance of the old name was found, not whether its name
    // changed.
    EXPECT_TRUE(w->renameInstance("top", "top"));
    EXPECT_FALSE(w->renameInstance("nobody", "X"));
    // A null old name is not treated as "not found" but raises jixXNull, which testThrown hands
    // back as a non-null object.
    EXPECT_FALSE(testThrown<jixXNull>([&] { w->renameInstance(xstring(), "X"); }).isNull());
}

TEST(NdEditorEdits, CellsChangeOnlyWhereTheyExistOrAnItemOfTheParentNamesThem)
{
    const std::vector<const char *> top, a{"A"}, x{"X"};
    // Each row gives an edit, its result and the tree expected afterwards. The paths are the top
    // (an empty path), A, and X, which does not exist.
    struct {
        const char *what;
        std::function<bool(ND_Model_J03_m *)> edit;
        bool result;
        const char *tree;
    } rows[] = {
        {"null value removes",
         [&](ND_Model_J03_m *w) {
             // D1 loses its cell. Z has none, and asking to remove it is no failure: the edit is
             // true because the path was found.
             return w->setCellValuesAtPath(ndeditortest::pathOf(&top), cellTable({{"D1", -1}, {"Z", -1}}));
         },
         true, "top:0 #D1 #D2 (A:0 D1=1 (A1:0), B:0)"},
        {"new key at the top: no parent items",
         [&](ND_Model_J03_m *w) {
             // D1 exists and becomes 6. D2 is an item of the top itself, but a new cell needs an
             // item of the parent, and the top has no parent, so D2 is passed over.
             return w->setCellValuesAtPath(ndeditortest::pathOf(&top), cellTable({{"D2", 5}, {"D1", 6}}));
         },
         true, "top:0 #D1 #D2 D1=6 (A:0 D1=1 (A1:0), B:0)"},
        {"new key below: the parent's item",
         [&](ND_Model_J03_m *w) {
             // A has no D2 cell, but its parent lists D2 as an item, so the cell is created with
             // 5. Q is no item of the parent and is dropped without turning the result to false.
             return w->setCellValuesAtPath(ndeditortest::pathOf(&a), cellTable({{"D2", 5}, {"Q", 5}}));
         },
         true, "top:0 #D1 #D2 D1=1 (A:0 D1=1 D2=5 (A1:0), B:0)"},
        {"nowhere",
         [&](ND_Model_J03_m *w) {
             return w->setCellValuesAtPath(ndeditortest::pathOf(&x), cellTable({{"D1", 5}}));
         },
         false, "top:0 #D1 #D2 D1=1 (A:0 D1=1 (A1:0), B:0)"},
        {"simple values replace",
         [&](ND_Model_J03_m *w) {
             // Simple values only replace cells that exist: D1 becomes 7, while D2 is not created,
             // although the same key with a full value would be.
             return w->setCellSimpleValuesAtPath(ndeditortest::pathOf(&a), valueTable({{"D1", 7}, {"D2", 8}}));
         },
         true, "top:0 #D1 #D2 D1=1 (A:0 D1=7 (A1:0), B:0)"},
        {"simple removals only",
         [&](ND_Model_J03_m *w) {
             xrchandle<ND_SimpleValueDict_J03> t(ND_SimpleValueDict_J03::create());
             t->set("D1", nullptr);
             // The cell D1 is removed and the result is still false, so false from this call does
             // not mean that the tree is unchanged.
             return w->setCellSimpleValuesAtPath(ndeditortest::pathOf(&top), t);
         },
         false, "top:0 #D1 #D2 (A:0 D1=1 (A1:0), B:0)"},
        {"one value, missing at the top",
         [&](ND_Model_J03_m *w) { return w->setCellValueAtPath(ndeditortest::pathOf(&top), "D2", valueJ03(3)); }, true,
         "top:0 #D1 #D2 D1=1 (A:0 D1=1 (A1:0), B:0)"},
        {"one value below",
         [&](ND_Model_J03_m *w) { return w->setCellValueAtPath(ndeditortest::pathOf(&a), "D2", valueJ03(3)); }, true,
         "top:0 #D1 #D2 D1=1 (A:0 D1=1 D2=3 (A1:0), B:0)"},
    };
    // The two single-value rows follow the rule for new cells: D2 is not created at the top, where
    // the answer is still true, but is created in A with 3. Each row gets its own model and
    // wrapper, so no row sees the edits of another.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        xrchandle<ND_Model_J03> m = tabled();
        const std::string before = xml(xobjectof(m.get()));
        xrchandle<ND_Model_J03_m> w(new ND_Model_J03_m(m));
        EXPECT_EQ(row.edit(w.get()), row.result);
        EXPECT_EQ(tableText(w.get()), row.tree);
        EXPECT_EQ(xml(xobjectof(m.get())), before);
    }
}

TEST(NdEditorEdits, ASimpleValueKeepsTheCellsToleranceAndDropsAK01Unit)
{
    xrchandle<ND_Model_J03_m> w(new ND_Model_J03_m(tabled()));
    xrchandle<ND_Value_J03> old;
    // The handle keeps the old value alive through the edit, so it can be compared with the new
    // one afterwards.
    ASSERT_TRUE(w->getFamTable()->getTopParent()->getCellValues()->lookup("D1", &old));
    ASSERT_TRUE(w->setCellSimpleValuesAtPath(xstringsequence_new(), valueTable({{"D1", 7}})));
    xrchandle<ND_Value_J03> now;
    ASSERT_TRUE(w->getFamTable()->getTopParent()->getCellValues()->lookup("D1", &now));
    // The edit puts a new value object into the cell. It takes over the tolerance 0.5 and gets 7,
    // while the old object still reads 1.5; changing the old one in place would have altered the
    // source model.
    EXPECT_NE(now.get(), old.get());
    EXPECT_EQ(now->getDoubleEpsilon(), 0.5);
    EXPECT_EQ(now->getValue()->getReal(), 7);
    EXPECT_EQ(old->getValue()->getReal(), 1.5);

    // The K01 value carries a unit and its own tolerance, 0.25, so that the edit below can be seen
    // to keep one and drop the other.
    xrchandle<ND_Value_K01_i> measured(new ND_Value_K01_i(ndeditortest::millimetre()));
    measured->setValue(real(1.5));
    measured->setDoubleEpsilon(0.25);
    xrchandle<ND_Instance_L03_i> top(new ND_Instance_L03_i("top", 0, 0, 0, "top", nullptr, nullptr));
    top->addCellValue("D", measured.get());
    xrchandle<ND_FamilyTable_L03_i> table(new ND_FamilyTable_L03_i());
    table->setTopParent(top.get());
    xrchandle<ND_Model_L03_m> l(new ND_Model_L03_m(new ND_Model_L03_i(
        descriptor("x", "std", "prt"), nullptr, nullptr, nullptr, table.get(), nullptr, nullptr, 0, nullptr)));
    xrchandle<ND_Value_K01> k;
    ASSERT_TRUE(l->getFamTable()->getTopParent()->getCellValues()->lookup("D", &k));
    // The unit has to be there before the edit, or its absence afterwards would prove nothing.
    ASSERT_FALSE(k->getunit().isNull());
    ASSERT_TRUE(l->setCellSimpleValuesAtPath(xstringsequence_new(), valueTable({{"D", 7}})));
    ASSERT_TRUE(l->getFamTable()->getTopParent()->getCellValues()->lookup("D", &k));
    EXPECT_TRUE(k->getunit().isNull());
    EXPECT_EQ(k->getValue()->getReal(), 7);
    EXPECT_EQ(k->getDoubleEpsilon(), 0.25);
    // The unit is gone from the replacement only; the value object that was put into the table
    // still has it.
    EXPECT_FALSE(measured->getunit().isNull());
}

TEST(NdEditorEdits, ANewItemIsDefinedAtTheHighestInstanceWithValueAndChildren)
{
    // Both rows give top, A and B the values 1, 2 and 3. X is defined once, at the top, and A and
    // B get cells only. QVL_COMMON_NAME is also defined at A, which has a value and a child; B has
    // a value but no child, so it gets the cell without the item.
    struct {
        const char *item;
        const char *tree;
    } rows[] = {
        {"X", "top:0 #D1 #D2 #X D1=1 X=1 (A:0 D1=1 X=2 (A1:0), B:0 X=3)"},
        {"QVL_COMMON_NAME",
         "top:0 #D1 #D2 #QVL_COMMON_NAME D1=1 QVL_COMMON_NAME=1 (A:0 #QVL_COMMON_NAME D1=1 QVL_COMMON_NAME=2 (A1:0), "
         "B:0 QVL_COMMON_NAME=3)"},
    };
    for (const auto &row : rows) {
        xrchandle<ND_Model_J03_m> w(new ND_Model_J03_m(tabled()));
        EXPECT_TRUE(w->addItemWithValues(item(row.item), cellTable({{"top", 1}, {"A", 2}, {"B", 3}})));
        EXPECT_EQ(tableText(w.get()), row.tree);
    }
    // Below an instance without a value the item is still defined once.
    xrchandle<ND_Model_J03_m> w(new ND_Model_J03_m(tabled()));
    // The top has no value, so A is the highest instance with a value and a child and receives the
    // item. A1 gets the cell 4 without an item of its own.
    EXPECT_TRUE(w->addItemWithValues(item("X"), cellTable({{"A", 2}, {"A1", 4}})));
    EXPECT_EQ(tableText(w.get()), "top:0 #D1 #D2 D1=1 (A:0 #X D1=1 X=2 (A1:0 X=4), B:0)");
}

TEST(NdEditorEdits, TableEditsOfAModelWithoutTableAnswerFalseAndCopyOnlyTheModel)
{
    // One edit of each kind that works on the family table, on an L01 model whose table is null.
    std::function<bool(ND_Model_L01_m *)> edits[] = {
        [](ND_Model_L01_m *w) { return w->setVerifyStatusAtPath(nullptr); },
        [](ND_Model_L01_m *w) { return w->removeItem("D"); },
        [](ND_Model_L01_m *w) { return w->renameInstance("a", "b"); },
        [](ND_Model_L01_m *w) {
            return w->addItemWithValues(item("X"), cellTable({{"top", 1}}));
        },
        [](ND_Model_L01_m *w) {
            return w->setCellValuesAtPath(xstringsequence_new(), cellTable({{"D", 1}}));
        },
        [](ND_Model_L01_m *w) {
            return w->setCellSimpleValuesAtPath(xstringsequence_new(), valueTable({{"D", 1}}));
        },
        [](ND_Model_L01_m *w) { return w->setCellValueAtPath(xstringsequence_new(), "D", valueJ03(1)); },
    };
    for (const auto &edit : edits) {
        // A new wrapper for each edit: a copy left by an earlier one would hide whether this edit
        // made its own.
        xrchandle<ND_Model_L01_m> w(new ND_Model_L01_m(modelL01(paramSet({}), nullptr)));
        EXPECT_FALSE(edit(w.get()));
        // Asserted and not merely expected, since the next line reads through modified.
        ASSERT_FALSE(w->modified.isNull());
        // The copied model has a wrapper for the family table even though there is no table; that
        // wrapper has made no copy.
        EXPECT_TRUE(w->modified->FamTable->modified.isNull());
    }
}

TEST(NdEditorEdits, RenameTakesTheTopInstanceAlongInUpperCase)
{
    // The top instance is called "top" here and not after the model, yet the rename carries it
    // along. The descriptor takes the name as given, while the top instance gets it in capitals.
    xrchandle<ND_Model_J03_m> w(new ND_Model_J03_m(tabled()));
    EXPECT_TRUE(w->rename("gear", xstring()));
    EXPECT_EQ(viewOf(w->getDescriptor()->getName()), "gear");
    // A null library name leaves the library as it was, "std"; a non-null one, as in the next
    // call, replaces it.
    EXPECT_EQ(viewOf(w->getDescriptor()->getLibraryName()), "std");
    EXPECT_EQ(viewOf(w->getFamTable()->getTopParent()->getName()), "GEAR");
    EXPECT_TRUE(w->rename("wheel", ""));
    EXPECT_EQ(viewOf(w->getDescriptor()->getLibraryName()), "");
    // The top is found under the name it has now.
    EXPECT_EQ(viewOf(w->getFamTable()->getTopParent()->getName()), "WHEEL");

    // Without a family table there is no top instance to take along. The rename still succeeds and
    // changes the descriptor, unlike the table edits above, which answer false.
    xrchandle<ND_Model_L03_m> plain(new ND_Model_L03_m(new ND_Model_L03_i(
        descriptor("x", "std", "prt"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr)));
    EXPECT_TRUE(plain->rename("y", xstring()));
    EXPECT_EQ(viewOf(plain->getDescriptor()->getName()), "y");
}

} // namespace
