/*
** Family-table edits through the instance wrappers of both versions: items
** added and removed down the tree, instances renamed children first, the
** verify status set at the end of a path; each edit leaving the instances it
** was given as they were. Then the deepest tree the XML reader admits, the
** L03 table's top instance and a golden of an item removed across three
** levels.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixxmlparser.h"
#include "tests/nd/editable/ndeditstest.h"
#include "tests/support/vyrtestthrow.h"

namespace {

using namespace ndeditstest;

// A null string prints as "nil", so in a shape it can't be mistaken for an empty name.
std::string text(const xstring &s) { return s.IsNull() ? "nil" : std::string(xstrview(s)); }

/* Name/status[items]{cells}(children) of a tree, a null child as "-". */
template <class I> std::string shape(const xrchandle<I> &i)
{
    if (i.isNull())
        return "-";
    std::string out = text(i->getName()) + "/" + std::to_string(i->getVerifyStatus()) + "[";
    // A null list and an empty one both print as "[]", so a shape doesn't tell them apart. A null
    // item inside a list still shows, as "-".
    auto items = i->getItems();
    for (int32_t k = 0; !items.isNull() && k < items->length(); k++)
        out += (k ? "," : "") + (items->get(k).isNull() ? std::string("-") : text(items->get(k)->getName()));
    out += "]{";
    auto cells = i->getCellValues();
    std::vector<std::string> keys;
    // The slots are walked by index, and only those where getKeyAt succeeds give a key. The cell
    // values are not part of the shape.
    for (int32_t k = 0; !cells.isNull() && k < cells->slotCount(); k++) {
        xstring key;
        if (cells->getKeyAt(k, &key))
            keys.push_back(text(key));
    }
    // Sorting makes the text independent of the slot order, so the expected strings can list the
    // cells by name.
    std::sort(keys.begin(), keys.end());
    for (size_t k = 0; k < keys.size(); k++)
        out += (k ? "," : "") + keys[k];
    out += "}";
    auto children = i->getChildren();
    if (!children.isNull() && children->length() > 0) {
        out += "(";
        for (int32_t k = 0; k < children->length(); k++)
            out += (k ? "," : "") + shape(children->get(k));
        out += ")";
    }
    return out;
}

/* T has two items and cells; A two items of one name; C below A; B apart. */
const Tree kTree = {"T",
                    {"d1", "w"},
                    {"d1", "w"},
                    {{"A", {"d1", "d1"}, {"d1"}, {{"C", {"d1"}, {}, {}}}}, {"B", {"w"}, {"w"}, {}}, {"E", {}, {}, {}}}};
// The shape of kTree before any edit. It is also the expected result of the cases that refuse or
// change nothing, so it has to follow any change to kTree.
const char *const kShape = "T/0[d1,w]{d1,w}(A/0[d1,d1]{d1}(C/0[d1]{}),B/0[w]{w},E/0[]{})";

/* The same edits over either version's instance wrapper. */
struct InstanceCase {
    const char *name;
    std::function<bool(ND_Instance_J03_m *)> j03;
    std::function<bool(ND_Instance_L03_m *)> l03;
    // What the edit returns, the same for both versions. True doesn't mean that something changed:
    // removing "zz" returns true and leaves kShape.
    bool result;
    const char *after;
};

// Expands to two lambdas separated by a comma, which fill the j03 and l03 fields in that order.
// The call's text is evaluated anew in each lambda, so an argument such as a stringTable is built
// per run. Commas inside the braces are safe only because the call's own parentheses enclose them.
#define BOTH(call) [&](ND_Instance_J03_m *w) { return w->call; }, [&](ND_Instance_L03_m *w) { return w->call; }
// For edits made on the object modifiable() returns rather than on the wrapper itself. The result
// is still read back through the wrapper.
#define BOTH_COPY(call)                                                                                                \
    [&](ND_Instance_J03_m *w) { return w->modifiable()->call; },                                                       \
        [&](ND_Instance_L03_m *w) { return w->modifiable()->call; }

TEST(NdFamilyTableEdits, InstanceWalksOfBothVersions)
{
    // The lambdas capture this path by reference, so it has to outlive the cases. It starts below
    // the top instance: T itself is not named.
    xrchandle<xstringsequence> toC = strings({"A", "C"});
    // The index says how many names of the path to skip. With {"A", "C"}, index 0 walks to A and
    // then C, which gets status 3; index 2 leaves no names, so T itself gets it; 3 and -1 are
    // refused.
    const InstanceCase cases[] = {
        {"items of a name everywhere, the cell once", BOTH(removeItem("d1")), true,
         "T/0[w]{w}(A/0[]{}(C/0[]{}),B/0[w]{w},E/0[]{})"},
        {"no instance has the item", BOTH(removeItem("zz")), true, kShape},
        {"letter case differs", BOTH(removeItem("D1")), true, kShape},
        {"a child renamed, not the parent", BOTH(renameInstances(stringTable({{"A", "A2"}}))), true,
         "T/0[d1,w]{d1,w}(A2/0[d1,d1]{d1}(C/0[d1]{}),B/0[w]{w},E/0[]{})"},
        {"the top and a grandchild", BOTH(renameInstances(stringTable({{"T", "T2"}, {"C", "C2"}}))), true,
         "T2/0[d1,w]{d1,w}(A/0[d1,d1]{d1}(C2/0[d1]{}),B/0[w]{w},E/0[]{})"},
        {"no name in the table", BOTH(renameInstances(stringTable({{"Z", "A"}}))), false, kShape},
        {"no table", BOTH(renameInstances(nullptr)), false, kShape},
        {"a path to the grandchild", BOTH(setVerifyStatusAtPath(toC, 0)), true,
         "T/0[d1,w]{d1,w}(A/0[d1,d1]{d1}(C/3[d1]{}),B/0[w]{w},E/0[]{})"},
        {"an empty path", BOTH(setVerifyStatusAtPath(strings({}), 0)), true,
         "T/3[d1,w]{d1,w}(A/0[d1,d1]{d1}(C/0[d1]{}),B/0[w]{w},E/0[]{})"},
        {"the index at the path's length", BOTH(setVerifyStatusAtPath(toC, 2)), true,
         "T/3[d1,w]{d1,w}(A/0[d1,d1]{d1}(C/0[d1]{}),B/0[w]{w},E/0[]{})"},
        {"the index past the path's length", BOTH(setVerifyStatusAtPath(toC, 3)), false, kShape},
        {"a negative index", BOTH(setVerifyStatusAtPath(toC, -1)), false, kShape},
        {"a path that leads nowhere", BOTH(setVerifyStatusAtPath(strings({"A", "B"}), 0)), false, kShape},
        {"an item added", BOTH_COPY(addItem(item("n"))), true,
         "T/0[d1,w,n]{d1,w}(A/0[d1,d1]{d1}(C/0[d1]{}),B/0[w]{w},E/0[]{})"},
    };
    for (const InstanceCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            Given given;
            xrchandle<ND_Instance_J03> object = given(treeJ03(kTree));
            // The snapshot has to come after the tree is built and before the wrapper edits
            // anything, or expectUnchanged would have the wrong state to compare with.
            given.snapshot();
            xrchandle<ND_Instance_J03_m> w(new ND_Instance_J03_m(object));
            EXPECT_EQ(c.j03(w.get()), c.result);
            // Read through the wrapper as a plain ND_Instance_J03, so the shape shows the edited
            // tree.
            EXPECT_EQ(shape(xrchandle<ND_Instance_J03>(w.get())), c.after);
            w.release();
            given.expectUnchanged("J03");
            // The instance is read directly here, not through the wrapper, so it must show kShape
            // even where the case expects another shape.
            EXPECT_EQ(shape(object), kShape);
        }
        {
            Given given;
            xrchandle<ND_Instance_L03> object = given(treeL03(kTree));
            given.snapshot();
            xrchandle<ND_Instance_L03_m> w(new ND_Instance_L03_m(object));
            EXPECT_EQ(c.l03(w.get()), c.result);
            EXPECT_EQ(shape(xrchandle<ND_Instance_L03>(w.get())), c.after);
            w.release();
            given.expectUnchanged("L03");
        }
    }
}

TEST(NdFamilyTableEdits, TheWalksCopyWhatTheyVisit)
{
    xrchandle<ND_Instance_J03> object = treeJ03(kTree);
    xrchandle<ND_Instance_J03_m> w(new ND_Instance_J03_m(object));
    // No instance has "zz", so any copies found below come from the visit alone and not from a
    // change.
    EXPECT_TRUE(w->removeItem("zz"));
    auto children = w->modified->Children;
    for (int32_t i = 0; i < children->length(); i++)
        EXPECT_FALSE(children->get(i)->modified.isNull()) << i;
    // Child 0 is A and its only child is C, so the walk also copies below the first level.
    EXPECT_FALSE(children->get(0)->modified->Children->get(0)->modified.isNull());

    /* A path copies the instances on it and no other. */
    xrchandle<ND_Instance_L03_m> l(new ND_Instance_L03_m(treeL03(kTree)));
    EXPECT_TRUE(l->setVerifyStatusAtPath(strings({"A", "C"}), 0));
    EXPECT_FALSE(l->modified->Children->get(0)->modified.isNull());
    // Child 1 is B, which lies beside the path through A.
    EXPECT_TRUE(l->modified->Children->get(1)->modified.isNull());
}

TEST(NdFamilyTableEdits, AddingAnItemToAnInstanceWithoutItemsLeavesTheCells)
{
    xrchandle<ND_Instance_J03_m> w(new ND_Instance_J03_m(treeJ03({"E", {}, {"x"}, {}})));
    xrchandle<ND_Item_J03> n = item("n");
    EXPECT_TRUE(w->modifiable()->addItem(n));
    EXPECT_EQ(shape(xrchandle<ND_Instance_J03>(w.get())), "E/0[n]{x}");
    // The getter hands out the very item held in the modified copy, and that item wraps n instead
    // of duplicating it.
    EXPECT_EQ(w->getItems()->get(0).get(), static_cast<ND_Item_J03 *>(w->modified->Items->get(0).get()));
    EXPECT_EQ(w->modified->Items->get(0)->wrapped.get(), n.get());
}

TEST(NdFamilyTableEdits, NullChildrenItemsAndNamesMatchNothing)
{
    xrchandle<ND_Instance_J03_i> top(new ND_Instance_J03_i("T", 0, 0, 0, "T"));
    // The nulls go in ahead of the real item and child, so a walk has to get past them to reach
    // "d1" and "A".
    top->addItem(nullptr);
    top->addItem(item("d1"));
    top->addChild(nullptr);
    top->addChild(treeJ03({"A", {"d1"}, {}, {}}));
    xrchandle<ND_Instance_J03_m> w(new ND_Instance_J03_m(top.get()));
    EXPECT_TRUE(w->removeItem("d1"));
    EXPECT_TRUE(w->renameInstances(stringTable({{"A", "A2"}})));
    // The path uses the new name, because lookups see the renaming made just before.
    EXPECT_TRUE(w->setVerifyStatusAtPath(strings({"A2"}), 0));
    // A null name in the path must not match the null child, so nothing is found.
    EXPECT_FALSE(w->setVerifyStatusAtPath(strings({xstring()}), 0));
    EXPECT_EQ(shape(xrchandle<ND_Instance_J03>(w.get())), "T/0[-]{}(-,A2/3[]{})");
    EXPECT_EQ(top->getItems()->length(), 2);

    /* Around no instance nothing is copied. */
    xrchandle<ND_Instance_L03_m> none(new ND_Instance_L03_m(nullptr));
    EXPECT_FALSE(none->removeItem("d1"));
    EXPECT_FALSE(none->renameInstances(stringTable({})));
    EXPECT_FALSE(none->setVerifyStatusAtPath(nullptr, 0));
    EXPECT_TRUE(none->modified.isNull());

    /* An instance without a name is no table key. */
    xrchandle<ND_Instance_J03_i> unnamed(ND_Instance_J03_i::factory(0));
    xrchandle<ND_Instance_J03_m> u(new ND_Instance_J03_m(unnamed.get()));
    // The exception reaches the caller; the renaming doesn't turn a null name into a false result.
    EXPECT_FALSE(testThrown<jixXNull>([&] { u->renameInstances(stringTable({{"A", "B"}})); }).isNull());
}

TEST(NdFamilyTableEdits, TheL03TableTakesANewTopInstanceOnlyWhenThereIsATable)
{
    xrchandle<ND_FamilyTable_L03_m> none(new ND_FamilyTable_L03_m(nullptr));
    none->setTopParent(treeL03({"N", {}, {}, {}}));
    EXPECT_TRUE(none->modified.isNull());
    EXPECT_TRUE(none->getTopParent().isNull());

    xrchandle<ND_FamilyTable_L03_i> table(new ND_FamilyTable_L03_i());
    table->setTopParent(treeL03(kTree));
    // Keeps the first top instance at hand, to check below that the table still holds the same
    // object and that its tree is unchanged.
    xrchandle<ND_Instance_L03> old = table->getTopParent();
    xrchandle<ND_FamilyTable_L03_m> w(new ND_FamilyTable_L03_m(table.get()));
    xrchandle<ND_Instance_L03> fresh = treeL03({"N", {"x"}, {}, {}});
    w->setTopParent(fresh);
    EXPECT_EQ(w->getTopParent().get(), fresh.get());
    EXPECT_EQ(table->getTopParent().get(), old.get());
    EXPECT_EQ(shape(old), kShape);
}

/* The deepest chain of children the XML reader admits: the envelope, the
** body and the top instance, a Children and an item element a level, and
** below the last instance its Items, item and Name elements. */
xrchandle<ND_Instance_J03> chain(int levels, std::vector<xstring> &names)
{
    // The top counts as a level, so the names run from L0 to L(levels - 1). L0 gets no item and is
    // not added to names, which therefore can serve as a path below the top.
    xrchandle<ND_Instance_J03_i> top(new ND_Instance_J03_i("L0", 0, 0, 0, "L0"));
    ND_Instance_J03_i *at = top.get();
    for (int i = 1; i < levels; i++) {
        xstring name = xstring::Printf("L%d", i);
        xrchandle<ND_Instance_J03_i> next(new ND_Instance_J03_i(name, 0, 0, 0, name));
        next->addItem(item("d1"));
        at->addChild(next.get());
        names.push_back(name);
        // The raw pointer stays valid after next goes out of scope because the parent's child list
        // holds the instance.
        at = next.get();
    }
    return top.get();
}

TEST(NdFamilyTableEdits, TheDeepestReadableTreeIsWalked)
{
    // Six elements are fixed: three down to the top instance and three below the last one. Each
    // further level takes two, and the + 1 counts the top. A limit of 100 would give 94 / 2 + 1 =
    // 48 levels, using 3 + 47 * 2 + 3 = 100 elements.
    const int levels = (JIX_XML_MAX_DEPTH - 6) / 2 + 1;
    std::vector<xstring> names, more;
    // One level more must fail to read, which shows that the chain below really is at the limit.
    // Its names go to a separate list so that names is filled only once.
    EXPECT_NE(ndbindtest::readFailure(xml(xobjectof(chain(levels + 1, more).get()))), "");
    xany read = ndbindtest::read(xml(xobjectof(chain(levels, names).get())));
    xrchandle<ND_Instance_J03> back(ND_Instance_J03::narrow(read.toObject()));
    ASSERT_FALSE(back.isNull());

    xrchandle<ND_Instance_J03_m> w(new ND_Instance_J03_m(back));
    EXPECT_TRUE(w->removeItem("d1"));
    EXPECT_TRUE(w->renameInstances(stringTable({{static_cast<const char *>(names.back()), "bottom"}})));
    xrchandle<xstringsequence> path(xstringsequence_new());
    // The last name is left out and "bottom" put in its place, since the deepest instance has been
    // renamed by now.
    for (size_t i = 0; i + 1 < names.size(); i++)
        path->append(names[i]);
    path->append("bottom");
    EXPECT_TRUE(w->setVerifyStatusAtPath(path, 0));
    xrchandle<ND_Instance_J03> bottom(w.get());
    // Takes levels - 1 steps, always to the only child, to get from the top to the deepest
    // instance.
    for (int i = 1; i < levels; i++)
        bottom = bottom->getChildren()->get(0);
    EXPECT_EQ(text(bottom->getName()), "bottom");
    EXPECT_EQ(bottom->getVerifyStatus(), 3);
    EXPECT_EQ(bottom->getItems()->length(), 0);

    xrchandle<ND_FamilyTable_J03_i> j03(new ND_FamilyTable_J03_i());
    j03->setTopParent(back);
    // The edits through w left back as it was, so the L03 table built from it still has the old
    // names and the "d1" items, and the same renaming and path apply.
    xrchandle<ND_FamilyTable_L03_i> l03(new ND_FamilyTable_L03_i(xrchandle<ND_FamilyTable_J03>(j03.get())));
    xrchandle<ND_Instance_L03_m> l(new ND_Instance_L03_m(l03->getTopParent()));
    EXPECT_TRUE(l->removeItem("d1"));
    EXPECT_TRUE(l->renameInstances(stringTable({{static_cast<const char *>(names.back()), "bottom"}})));
    EXPECT_TRUE(l->setVerifyStatusAtPath(path, 0));
}

TEST(NdFamilyTableEdits, AnItemRemovedAcrossThreeLevelsIsWrittenAsTheInstance)
{
    // "d1" comes first in T and A but last in C, and only T has a cell for it, so the removal
    // meets different positions and instances with no such cell.
    xrchandle<ND_Instance_J03> object =
        treeJ03({"T", {"d1", "w"}, {"d1", "w"}, {{"A", {"d1", "w"}, {"w"}, {{"C", {"w", "d1"}, {}, {}}}}}});
    // Taken before the edit, to compare the instance's whole written form afterwards and not just
    // its shape.
    const std::string before = xml(xobjectof(object.get()));
    xrchandle<ND_Instance_J03_m> w(new ND_Instance_J03_m(object));
    EXPECT_TRUE(w->removeItem("d1"));
    EXPECT_EQ(xml(xobjectof(object.get())), before);
    ndbindtest::expectGolden("instance-j03-item-removed", xany(xobjectof(static_cast<ND_Instance_J03 *>(w.get()))));
}

} // namespace
