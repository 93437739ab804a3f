/*
** Family tables and the trail: the constructor sets as a compile-time table,
** the builders' argument orders, the filling operations, the conversion of
** a family tree between J03 and L03 (shape, sharing, dropped entries, null
** elements, the deepest tree a file can hold), the trail's record operations,
** and both built against hand-written goldens.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixxmlparser.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/nd_value_j03.h"
#include "nd/gen/nd_value_k01.h"
#include "nd/gen/nd_value_l03.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/gen/pdmtrail_kvb_l03.h"
#include "nd/gen/pdmtrail_l03.h"
#include "nd/gen/pdmtrail_vyre_l03.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndctortest.h"
#include "tests/nd/ndtest.h"
#include "tests/nd/ndvaluetest.h"

namespace {

using namespace ndctor;

// The item takes its type first; the instance its as-stored name last.
static_assert(!defaults<ND_Item_J03_i> && makes<ND_Item_J03_i, I, S, S, I> && !makes<ND_Item_J03_i, S, I, S, I>);
// The rejected lists matter as much as the accepted one: moving the as-stored name to second place
// or passing the collections along must not compile. Collections therefore enter through the add
// operations or setters.
static_assert(!defaults<ND_Instance_J03_i> && makes<ND_Instance_J03_i, S, B, B, I, S> &&
              !makes<ND_Instance_J03_i, S, S, B, B, I> &&
              !makes<ND_Instance_J03_i, S, S, B, B, I, H<ND_ValueDict_J03>, H<xstringdictionary>, H<ND_ItemSeq_J03>,
                     H<ND_InstanceSeq_J03>>);
// A table starts without a tree and gets its top instance through setTopParent; there is no
// shortcut that takes the instance directly.
static_assert(defaults<ND_FamilyTable_J03_i> && !makes<ND_FamilyTable_J03_i, H<ND_Instance_J03>>);

// The L03 instance: the seven-argument builder and the two one-node forms,
// neither of them a conversion the compiler would apply by itself.
static_assert(!defaults<ND_Instance_L03_i> &&
              makes<ND_Instance_L03_i, S, B, B, I, S, H<ND_Model_L03>, H<ND_ParamArray>> &&
              makes<ND_Instance_L03_i, H<ND_Instance_J03>> && makes<ND_Instance_L03_i, H<ND_Instance_L03>> &&
              !std::is_convertible_v<H<ND_Instance_J03>, ND_Instance_L03_i> &&
              !std::is_convertible_v<H<ND_Instance_L03>, ND_Instance_L03_i> &&
              !makes<ND_Instance_L03_i, S, S, B, B, I, H<ND_ValueDict_K01>, H<xstringdictionary>, H<ND_ItemSeq_J03>,
                     H<ND_InstanceSeq_L03>, H<ND_Model_L03>, H<ND_ParamArray>>);
// Building an L03 table from a J03 one converts a whole tree, so it has to be written out. An
// implicit conversion could run it unnoticed wherever a handle is passed.
static_assert(defaults<ND_FamilyTable_L03_i> && makes<ND_FamilyTable_L03_i, H<ND_FamilyTable_J03>> &&
              !std::is_convertible_v<H<ND_FamilyTable_J03>, ND_FamilyTable_L03_i> &&
              !makes<ND_FamilyTable_L03_i, H<ND_Instance_L03>>);

// The trail and its records: records are built from the application's name code.
static_assert(defaults<ND_PDMTrail_L03_i> && !makes<ND_PDMTrail_L03_i, H<ND_PDMTRecordList_l03>, I, I>);
static_assert(!defaults<ND_PDMTRecord_L03_i> && makes<ND_PDMTRecord_L03_i, I, I, I, S> &&
              !makes<ND_PDMTRecord_L03_i, H<ND_Application_J03>, I, I, S>);
static_assert(!defaults<ND_PDMTRecord_VyrE_L03_i> && makes<ND_PDMTRecord_VyrE_L03_i, I, I, I, S, S, S, I, B> &&
              !makes<ND_PDMTRecord_VyrE_L03_i, H<ND_Application_J03>, I, I, S, S, S, I, B>);
// This record has neither a default constructor nor a builder with all its fields, so the golden
// test below makes it with factory(0) and the setters.
static_assert(!defaults<ND_PDMTRecord_Kvb_L03_i> &&
              !makes<ND_PDMTRecord_Kvb_L03_i, H<ND_Application_J03>, I, I, S, H<ND_SimpleValueDict_L03>, I>);

static_assert(factories<ND_Item_J03_i, ND_Instance_J03_i, ND_FamilyTable_J03_i, ND_Instance_L03_i, ND_FamilyTable_L03_i,
                        ND_PDMTrail_L03_i, ND_PDMTRecord_L03_i, ND_PDMTRecord_VyrE_L03_i, ND_PDMTRecord_Kvb_L03_i>);

// Null and empty strings print differently, as "(null)" and "", so the comparisons below can tell
// a missing name from an empty one.
std::string text(const xstring &s) { return s.IsNull() ? "(null)" : std::string(xstrview(s)); }

/* ---- Builders ---- */

TEST(NdFamilyBuilders, ItemAndRecordsTakeTheirArgumentsInTheirOwnOrder)
{
    // Type and attribute are both integers, as name and title are both strings. Giving each
    // argument its own value makes a swap visible that the compiler would accept.
    H<ND_Item_J03_i> item(new ND_Item_J03_i(3, "n", "t", 7));
    EXPECT_EQ(text(item->getName()), "n");
    EXPECT_EQ(item->getType(), 3);
    EXPECT_EQ(text(item->getTitle()), "t");
    EXPECT_EQ(item->getAttribute(), 7);

    H<ND_PDMTRecord_L03_i> record(new ND_PDMTRecord_L03_i(4, 5, 6, "A.1"));
    ASSERT_TRUE(record->getApplicationId());
    EXPECT_EQ(record->getApplicationId()->getName(), 4);
    EXPECT_EQ(record->getApplicationInstanceId(), 5);
    EXPECT_EQ(record->getTime(), 6);
    EXPECT_EQ(text(record->getRevString()), "A.1");

    H<ND_PDMTRecord_VyrE_L03_i> own(new ND_PDMTRecord_VyrE_L03_i(11, 12, 13, "r", "user", "note", 14, 1));
    // Reading through the base interface checks that the derived builder passes its first four
    // arguments on to the common part of the record.
    ND_PDMTRecord_L03 *common = own.get();
    EXPECT_EQ(common->getApplicationId()->getName(), 11);
    EXPECT_EQ(common->getApplicationInstanceId(), 12);
    EXPECT_EQ(common->getTime(), 13);
    EXPECT_EQ(text(common->getRevString()), "r");
    EXPECT_EQ(text(own->getUserName()), "user");
    EXPECT_EQ(text(own->getComment()), "note");
    EXPECT_EQ(own->getAction(), 14);
    EXPECT_EQ(own->getStoredInKLX(), 1);
    /* Each record owns an application object of its own. */
    H<ND_PDMTRecord_VyrE_L03_i> other(new ND_PDMTRecord_VyrE_L03_i(11, 12, 13, "r", "user", "note", 14, 1));
    EXPECT_NE(other->getApplicationId().get(), own->getApplicationId().get());
    // One reference is the record's, the other belongs to the handle the getter returns for the
    // length of this expression. An application shared with the other record would count higher.
    EXPECT_EQ(ndtest::count(own->getApplicationId().get()), 2);
}

struct StoredNameCase {
    const char *asStored; /* nullptr: the null string */
    const char *reads;
};

// Only a null or zero-length name counts as missing. The last row shows that there is no trimming:
// a single blank is kept as the as-stored name.
const StoredNameCase storedNameCases[] = {{nullptr, "a"}, {"", "a"}, {"b", "b"}, {" ", " "}};

TEST(NdFamilyBuilders, InstancesTakeTheNameForAnEmptyAsStoredName)
{
    for (const StoredNameCase &c : storedNameCases) {
        SCOPED_TRACE(c.asStored ? c.asStored : "(null)");
        const xstring stored = c.asStored ? xstring(c.asStored) : xstring();
        H<ND_Instance_J03_i> j03(new ND_Instance_J03_i("a", 1, 0, 5, stored));
        EXPECT_EQ(text(j03->getAsStoredName()), c.reads);
        H<ND_Instance_L03_i> l03(new ND_Instance_L03_i("a", 0, 1, 6, stored, nullptr, nullptr));
        EXPECT_EQ(text(l03->getAsStoredName()), c.reads);
    }
}

TEST(NdFamilyBuilders, InstanceBuildersFillTheirFieldsAndLeaveTheCollectionsNull)
{
    H<ND_Instance_J03_i> j03(new ND_Instance_J03_i("a", 1, 0, 5, "b"));
    EXPECT_EQ(text(j03->getName()), "a");
    EXPECT_EQ(j03->getIsLocked(), 1);
    EXPECT_EQ(j03->getIsExtLocked(), 0);
    EXPECT_EQ(j03->getVerifyStatus(), 5);
    // The builder creates no collection, so all four getters give null until something is added.
    // Code that reads a fresh instance has to check before it asks for a length or an element.
    EXPECT_FALSE(j03->getCellValues() || j03->getCellComments() || j03->getItems() || j03->getChildren());

    H<ND_Model_L03_i> model(ND_Model_L03_i::factory(0));
    H<ND_ParamArray> params(ND_ParamArray::create());
    // The two lock flags are 0 and 1 here but 1 and 0 in the J03 instance above. A builder that
    // swapped them, or set one to a constant, would fail in at least one place.
    H<ND_Instance_L03_i> l03(new ND_Instance_L03_i("c", 0, 1, 7, "d", model.get(), params.get()));
    EXPECT_EQ(text(l03->getName()), "c");
    EXPECT_EQ(text(l03->getAsStoredName()), "d");
    EXPECT_EQ(l03->getIsLocked(), 0);
    EXPECT_EQ(l03->getIsExtLocked(), 1);
    EXPECT_EQ(l03->getVerifyStatus(), 7);
    EXPECT_EQ(l03->getModelIncr().get(), model.get());
    EXPECT_EQ(l03->getSysParamsIncr().get(), params.get());
    EXPECT_FALSE(l03->getCellValues() || l03->getCellComments() || l03->getItems() || l03->getChildren());

    H<ND_FamilyTable_J03_i> tableJ03(new ND_FamilyTable_J03_i());
    H<ND_FamilyTable_L03_i> tableL03(new ND_FamilyTable_L03_i());
    EXPECT_FALSE(tableJ03->getTopParent() || tableL03->getTopParent());
}

/* ---- Filling operations ---- */

using ndvaluetest::realJ03;
using ndvaluetest::stringJ03;
using ndvaluetest::valueJ03;

/* Both versions: each operation creates its collection on first use, keeps
** the objects it is given, appends in order and replaces under a key. */
template <class Node, class Child, class Value>
void fillsOnFirstUse(Node *node, Child *first, Child *second, Value *one, Value *two)
{
    // The node must arrive with its collections still null, otherwise creation on first use is not
    // exercised. Both versions hold the same J03 item type, so one item serves either node.
    H<ND_Item_J03_i> item(new ND_Item_J03_i(1, "i", "", 0));
    node->addItem(item.get());
    node->addItem(nullptr);
    ASSERT_TRUE(node->getItems());
    // Adding a null item is not ignored: it takes a place in the sequence and raises the length to
    // 2. Readers therefore have to test each element.
    ASSERT_EQ(node->getItems()->length(), 2);
    EXPECT_EQ(node->getItems()->get(0).get(), item.get());
    EXPECT_TRUE(node->getItems()->get(1).isNull());

    node->addChild(first);
    node->addChild(second);
    ASSERT_TRUE(node->getChildren());
    ASSERT_EQ(node->getChildren()->length(), 2);
    EXPECT_EQ(node->getChildren()->get(0).get(), first);
    EXPECT_EQ(node->getChildren()->get(1).get(), second);

    node->addCellValue("k", one);
    node->addCellValue("k", two);
    // The empty string is an ordinary key here, distinct from "k". Only the conversions further
    // down leave such entries out.
    node->addCellValue("", one);
    auto values = node->getCellValues();
    ASSERT_TRUE(values);
    // The J03 and L03 dictionaries hold different value types, so the type of the result variable
    // is taken from the dictionary itself.
    typename std::remove_pointer_t<decltype(values.get())>::ndvalue got;
    ASSERT_TRUE(values->lookup("k", &got));
    EXPECT_EQ(got.get(), two);
    ASSERT_TRUE(values->lookup("", &got));
    EXPECT_EQ(got.get(), one);

    node->addCellComment("k", "first");
    // An empty comment replaces the earlier text and is stored as an empty string. It neither
    // removes the entry nor turns into null.
    node->addCellComment("k", "");
    ASSERT_TRUE(node->getCellComments());
    xstring comment;
    ASSERT_TRUE(node->getCellComments()->lookup("k", &comment));
    EXPECT_FALSE(comment.IsNull());
    EXPECT_EQ(text(comment), "");
}

TEST(NdFamilyFilling, BothVersionsCreateEachCollectionOnFirstUseAndShareWhatTheyAreGiven)
{
    H<ND_Instance_J03_i> j03(new ND_Instance_J03_i("a", 0, 0, 0, ""));
    H<ND_Instance_J03_i> j03a(new ND_Instance_J03_i("b", 0, 0, 0, "")), j03b(new ND_Instance_J03_i("c", 0, 0, 0, ""));
    H<ND_Value_J03_i> v1(valueJ03(realJ03(1), 0)), v2(valueJ03(realJ03(2), 0));
    fillsOnFirstUse(j03.get(), j03a.get(), j03b.get(), v1.get(), v2.get());

    H<ND_Instance_L03_i> l03(new ND_Instance_L03_i("a", 0, 0, 0, "", nullptr, nullptr));
    H<ND_Instance_L03_i> l03a(new ND_Instance_L03_i("b", 0, 0, 0, "", nullptr, nullptr));
    H<ND_Instance_L03_i> l03b(new ND_Instance_L03_i("c", 0, 0, 0, "", nullptr, nullptr));
    H<ND_Value_K01_i> k1(ND_Value_K01_i::factory(0)), k2(ND_Value_K01_i::factory(0));
    fillsOnFirstUse(l03.get(), l03a.get(), l03b.get(), k1.get(), k2.get());

    /* The increments and the top instance are replaced, the old ones let go. */
    H<ND_Model_L03_i> m1(ND_Model_L03_i::factory(0)), m2(ND_Model_L03_i::factory(0));
    l03->setModelIncr(m1.get());
    l03->setModelIncr(m2.get());
    // Back to the one reference of the local handle: replacing the increment has to give up the
    // reference the node took in the first call.
    EXPECT_EQ(ndtest::count(m1.get()), 1);
    EXPECT_EQ(l03->getModelIncr().get(), m2.get());
    H<ND_ParamArray> p(ND_ParamArray::create());
    l03->setSysParamsIncr(p.get());
    EXPECT_EQ(l03->getSysParamsIncr().get(), p.get());
    H<ND_FamilyTable_L03_i> table(new ND_FamilyTable_L03_i());
    table->setTopParent(l03a.get());
    table->setTopParent(l03.get());
    EXPECT_EQ(table->getTopParent().get(), l03.get());
    // The two references are the local handle and the child list of l03, which fillsOnFirstUse
    // filled. The table's former reference is gone; had it stayed, the count would be 3.
    EXPECT_EQ(ndtest::count(l03a.get()), 2);
}

/* A refused key leaves the value with the references it had. */
TEST(NdFamilyFilling, ANullKeyIsRefusedAndTakesNoReference)
{
    H<ND_Instance_L03_i> node(new ND_Instance_L03_i("a", 0, 0, 0, "", nullptr, nullptr));
    H<ND_Value_K01_i> value(ND_Value_K01_i::factory(0));
    EXPECT_FALSE(testThrown<jixXNull>([&] { node->addCellValue(xstring(), value.get()); }).isNull());
    EXPECT_FALSE(testThrown<jixXNull>([&] { node->addCellComment(xstring(), "c"); }).isNull());
    // The 1 is the local handle's. If addCellValue took its reference before it checked the key
    // and did not give it back when raising, this would read 2.
    EXPECT_EQ(ndtest::count(value.get()), 1);
    H<ND_Instance_J03_i> j03(new ND_Instance_J03_i("a", 0, 0, 0, ""));
    // An ND_Value_K01 also serves as an ND_Value_J03, so the same object can be offered to a node
    // of the older version.
    EXPECT_FALSE(testThrown<jixXNull>([&] { j03->addCellValue(xstring(), value.get()); }).isNull());
    EXPECT_EQ(ndtest::count(value.get()), 1);
}

/* ---- Conversions ---- */

/* A node's name, its items ("-" for a null one) and its children, nested. */
template <class Node> std::string shape(Node *n)
{
    if (!n)
        return "-";
    std::string s = text(n->getName());
    // Brackets appear as soon as the collection exists, even when it is empty: "n" has no item
    // sequence and "n[]" has one of length 0. The string thus also shows whether a conversion
    // created a collection it should have left null.
    if (auto items = n->getItems()) {
        s += "[";
        for (int32_t i = 0; i < items->length(); i++) {
            s += i ? "," : "";
            s += items->get(i) ? text(items->get(i)->getName()) : "-";
        }
        s += "]";
    }
    if (auto children = n->getChildren()) {
        s += "(";
        for (int32_t i = 0; i < children->length(); i++) {
            s += i ? "," : "";
            s += shape(children->get(i).get());
        }
        s += ")";
    }
    return s;
}

// Nothing is checked: the node must have children and the index must be in range. The result is
// null for a null child, and otherwise stays valid only while the parent's list holds it.
template <class Node> Node *childAt(Node *n, int32_t i) { return n->getChildren()->get(i).get(); }

/* Keys of a dictionary in slot order. */
template <class T> std::vector<std::string> keysOf(xtbdictionary<T> *d)
{
    std::vector<std::string> keys;
    // A null dictionary gives no keys, and unused slots are skipped. Slot order is not the order
    // of insertion: "d1" is added before "FEAT" in the tree below, yet the expected lists put
    // "FEAT" first.
    for (int32_t i = 0; d && i < d->slotCount(); i++) {
        xstring key;
        if (d->getKeyAt(i, &key))
            keys.push_back(text(key));
    }
    return keys;
}

/* Three levels: the top with items (one null), comments (one empty) and
** values (one under the empty key, one null, one with the tolerance 1e-6);
** a null child between two others; a leaf made by the factory, whose
** as-stored name stays null. */
struct TreeJ03 {
    H<ND_FamilyTable_J03_i> table{new ND_FamilyTable_J03_i()};
    // The items and the value stay reachable as members because the conversion test compares them
    // by address with what it finds in the new tree.
    H<ND_Item_J03_i> d1{new ND_Item_J03_i(1, "d1", "Length", 0)};
    H<ND_Item_J03_i> feat{new ND_Item_J03_i(2, "FEAT", xstring(), 1)};
    H<ND_Value_J03_i> fine{valueJ03(realJ03(10), 1e-6)};

    TreeJ03()
    {
        H<ND_Instance_J03_i> top(new ND_Instance_J03_i("T", 1, 0, 2, "t.asm"));
        top->addItem(d1.get());
        top->addItem(nullptr);
        top->addItem(feat.get());
        top->addCellComment("d1", "length");
        top->addCellComment("note", "");
        top->addCellValue("d1", fine.get());
        top->addCellValue("", valueJ03(realJ03(1), 0));
        top->addCellValue("FEAT", valueJ03(stringJ03("Y"), XREAL_NULL));
        top->addCellValue("gone", nullptr);
        // The builder replaces the empty as-stored name by "A" right here, before any conversion.
        // The node from the factory below does not pass through the builder, so its as-stored name
        // stays null.
        H<ND_Instance_J03_i> a(new ND_Instance_J03_i("A", 0, 1, 3, ""));
        H<ND_Instance_J03_i> c(ND_Instance_J03_i::factory(0));
        c->setName("C");
        a->addChild(c.get());
        H<ND_Instance_J03_i> b(new ND_Instance_J03_i("B", 0, 0, 4, "b.prt"));
        b->addCellValue("W", valueJ03(realJ03(3), 0.25));
        b->addCellComment("W", "wide");
        // The same item object hangs on both the top and this node, so the tree contains sharing
        // as well as nesting.
        b->addItem(feat.get());
        top->addChild(a.get());
        top->addChild(nullptr);
        top->addChild(b.get());
        // The local handles end with the constructor. From then on the table's reference to the
        // top, and each parent's list below it, keep the instances alive.
        table->setTopParent(top.get());
    }
    ND_Instance_J03 *top() const { return table->getTopParent().get(); }
};

TEST(NdFamilyConversion, ATreeGoesUpAndDownWithItsShapeAndDropsWhatThePartsLeaveOut)
{
    TreeJ03 j03;
    // The source is written out before the conversions and again at the end. Since items and
    // simple values are shared with the new tree, a conversion that changed one of them would show
    // up in the source.
    const std::string before = ndbindtest::write(ndbindtest::obj(j03.table.get()));
    ASSERT_NE(before, "");

    H<ND_FamilyTable_L03_i> up(new ND_FamilyTable_L03_i(j03.table.get()));
    ND_Instance_L03 *top = up->getTopParent().get();
    ASSERT_NE(top, nullptr);
    const std::string expectedShape = "T[d1,-,FEAT](A(C),-,B[FEAT])";
    EXPECT_EQ(shape(j03.top()), expectedShape);
    EXPECT_EQ(shape(top), expectedShape);

    /* The fields as they stand: no as-stored name is made up on the way up. */
    EXPECT_EQ(text(top->getAsStoredName()), "t.asm");
    EXPECT_EQ(top->getIsLocked(), 1);
    EXPECT_EQ(top->getIsExtLocked(), 0);
    EXPECT_EQ(top->getVerifyStatus(), 2);
    // The node C came from the factory without an as-stored name and keeps null on the way up. The
    // "A" on the next line was put there by the J03 builder, not by this conversion.
    EXPECT_TRUE(childAt(childAt(top, 0), 0)->getAsStoredName().IsNull());
    EXPECT_EQ(text(childAt(top, 0)->getAsStoredName()), "A");
    EXPECT_EQ(top->getItems()->get(0).get(), j03.d1.get());
    EXPECT_FALSE(top->getModelIncr() || top->getSysParamsIncr());

    /* Values rebuilt over the same simple value; the empty key and the null value left out. */
    EXPECT_EQ(keysOf(top->getCellValues().get()), (std::vector<std::string>{"FEAT", "d1"}));
    H<ND_Value_K01> d1;
    ASSERT_TRUE(top->getCellValues()->lookup("d1", &d1));
    // Both sides are cast to the common base so that like addresses are compared. The value object
    // is new, but the simple value inside is the same one.
    EXPECT_NE(static_cast<ND_Value_J03 *>(d1.get()), static_cast<ND_Value_J03 *>(j03.fine.get()));
    EXPECT_EQ(d1->getValue().get(), j03.fine->getValue().get());
    EXPECT_EQ(d1->getDoubleEpsilon(), 1e-6);
    EXPECT_TRUE(d1->getunit().isNull());
    // The comment under "note" has an empty text and is dropped, although its key is valid. "d1"
    // has both a key and a text and stays.
    EXPECT_EQ(keysOf(top->getCellComments().get()), (std::vector<std::string>{"d1"}));
    EXPECT_EQ(keysOf(childAt(top, 2)->getCellComments().get()), (std::vector<std::string>{"W"}));

    /* Down again: the same shape, the values shared, no comments anywhere. */
    H<ND_FamilyTable_J03> down = makeFamilyTableJ03FromL03(up.get());
    ASSERT_TRUE(down);
    ND_Instance_J03 *back = down->getTopParent().get();
    EXPECT_EQ(shape(back), expectedShape);
    // Going down does fill in a missing as-stored name from the name: C had null above and reads
    // "C" here. A round trip is therefore not an exact copy.
    EXPECT_EQ(text(childAt(childAt(back, 0), 0)->getAsStoredName()), "C");
    EXPECT_EQ(text(back->getAsStoredName()), "t.asm");
    EXPECT_EQ(back->getVerifyStatus(), 2);
    EXPECT_TRUE(back->getItems()->get(1).isNull());
    H<ND_Value_J03> shared;
    ASSERT_TRUE(back->getCellValues()->lookup("d1", &shared));
    // The value is not rebuilt on the way down, so both trees now point to one object and a change
    // through either of them is seen in the other.
    EXPECT_EQ(shared.get(), static_cast<ND_Value_J03 *>(d1.get()));
    EXPECT_EQ(keysOf(back->getCellValues().get()), (std::vector<std::string>{"FEAT", "d1"}));
    // These are the top, A, C and B. The middle child of the top is null and has to be left out of
    // the list, because the loop dereferences every entry.
    for (ND_Instance_J03 *n : {back, childAt(back, 0), childAt(childAt(back, 0), 0), childAt(back, 2)})
        EXPECT_TRUE(n->getCellComments().isNull()) << text(n->getName());

    EXPECT_EQ(ndbindtest::write(ndbindtest::obj(j03.table.get())), before);
}

TEST(NdFamilyConversion, TablesWithoutATreeConvertToNoTree)
{
    EXPECT_TRUE(makeFamilyTableJ03FromL03(nullptr).isNull());
    H<ND_FamilyTable_L03_i> empty(new ND_FamilyTable_L03_i());
    // Going down, a table without a tree gives a null handle, just as a null table does. Going up
    // it is a constructor that runs, so the outcome there is a table whose top is null.
    EXPECT_TRUE(makeFamilyTableJ03FromL03(empty.get()).isNull());
    H<ND_FamilyTable_L03_i> fromNull(new ND_FamilyTable_L03_i(H<ND_FamilyTable_J03>()));
    EXPECT_TRUE(fromNull->getTopParent().isNull());
    H<ND_FamilyTable_J03_i> bare(ND_FamilyTable_J03_i::factory(0));
    H<ND_FamilyTable_L03_i> fromBare(new ND_FamilyTable_L03_i(bare.get()));
    EXPECT_TRUE(fromBare->getTopParent().isNull());
}

TEST(NdFamilyConversion, AnL03NodeCopiesWithoutChildrenOrIncrementsAndSharesItsValues)
{
    H<ND_Value_K01_i> value(ND_Value_K01_i::factory(0));
    H<ND_Model_L03_i> model(ND_Model_L03_i::factory(0));
    H<ND_Instance_L03_i> source(new ND_Instance_L03_i("n", 1, 1, 9, "", model.get(), ND_ParamArray::create()));
    // The builder has already filled the as-stored name with "n", so it is cleared by hand.
    // Otherwise the test could not show that the copy keeps null.
    source->setAsStoredName(xstring());
    source->addCellValue("v", value.get());
    // The same value object is stored under both keys, so only the key can be the reason why the
    // second entry is missing from the copy.
    source->addCellValue("", value.get());
    source->addCellComment("v", "kept");
    source->addCellComment("", "dropped");
    source->addItem(nullptr);
    source->addChild(new ND_Instance_L03_i("c", 0, 0, 0, "", nullptr, nullptr));

    // The handle type is spelled out because there is also a one-argument form for J03 nodes. This
    // one copies a single node and does not go down into its children.
    H<ND_Instance_L03_i> copy(new ND_Instance_L03_i(H<ND_Instance_L03>(source.get())));
    EXPECT_EQ(text(copy->getName()), "n");
    EXPECT_TRUE(copy->getAsStoredName().IsNull());
    EXPECT_EQ(copy->getIsLocked(), 1);
    EXPECT_EQ(copy->getIsExtLocked(), 1);
    EXPECT_EQ(copy->getVerifyStatus(), 9);
    EXPECT_EQ(keysOf(copy->getCellValues().get()), (std::vector<std::string>{"v"}));
    H<ND_Value_K01> got;
    ASSERT_TRUE(copy->getCellValues()->lookup("v", &got));
    EXPECT_EQ(got.get(), static_cast<ND_Value_K01 *>(value.get()));
    EXPECT_EQ(keysOf(copy->getCellComments().get()), (std::vector<std::string>{"v"}));
    ASSERT_TRUE(copy->getItems());
    // The null item still takes its place in the copied sequence, unlike a null value, which the
    // conversion from J03 drops from its dictionary.
    EXPECT_EQ(copy->getItems()->length(), 1);
    EXPECT_FALSE(copy->getChildren() || copy->getModelIncr() || copy->getSysParamsIncr());

    /* A null source gives a node with nothing set. */
    H<ND_Instance_L03_i> none(new ND_Instance_L03_i(H<ND_Instance_L03>()));
    EXPECT_TRUE(none->getName().IsNull());
    // Nothing set means the null markers for integers and booleans, not 0, so an unset status can
    // be told from a status of 0.
    EXPECT_EQ(none->getVerifyStatus(), XINT_NULL);
    EXPECT_EQ(none->getIsLocked(), XBOOL_NULL);
}

/* A chain of levels instances, each the only child of the one above. */
H<ND_FamilyTable_J03_i> chain(int levels)
{
    H<ND_FamilyTable_J03_i> table(new ND_FamilyTable_J03_i());
    H<ND_Instance_J03_i> top(new ND_Instance_J03_i("L", 0, 0, 0, ""));
    table->setTopParent(top.get());
    // The plain pointer moves down the chain safely because addChild gives the parent a reference
    // before the local handle ends with its pass. chain(1) is the top alone; chain(3) runs the
    // loop twice.
    ND_Instance_J03_i *at = top.get();
    for (int i = 1; i < levels; i++) {
        H<ND_Instance_J03_i> next(new ND_Instance_J03_i("L", 0, 0, i, ""));
        at->addChild(next.get());
        at = next.get();
    }
    return table;
}

template <class Node> int depthOf(Node *n)
{
    int depth = 0;
    // Only the first child is followed, which is enough for a chain. A null node has depth 0, and
    // a null or empty child list ends the walk. The loop is not recursive, so measuring a deep
    // tree costs no stack.
    for (; n; depth++) {
        auto children = n->getChildren();
        n = children && children->length() ? children->get(0).get() : nullptr;
    }
    return depth;
}

TEST(NdFamilyConversion, TheDeepestTreeAFileHoldsConvertsBothWays)
{
    /* The envelope, the body, the table and the top instance come first;
    ** each level below adds Children and its item, and the last one's
    ** fields need one more. */
    const int fits = (JIX_XML_MAX_DEPTH - 5) / 2 + 1;
    // With a limit of 25, for example, fits would be (25 - 5) / 2 + 1 = 11: four elements down to
    // the top, twenty for ten more levels and one for the last fields make 25. A twelfth level
    // needs 27, and it is reading that refuses it.
    const std::string tooDeep = ndbindtest::write(ndbindtest::obj(chain(fits + 1).get()));
    EXPECT_NE(ndbindtest::readFailure(tooDeep).find("nested deeper"), std::string::npos);

    // The tree is written and read back instead of being converted directly, which proves that a
    // file of this depth is accepted. Both conversions then have to get through as many levels.
    xany read = ndbindtest::read(ndbindtest::write(ndbindtest::obj(chain(fits).get())));
    H<ND_FamilyTable_J03> deepest(ND_FamilyTable_J03::narrow(read.toObject()));
    ASSERT_EQ(depthOf(deepest->getTopParent().get()), fits);
    H<ND_FamilyTable_L03_i> up(new ND_FamilyTable_L03_i(deepest));
    EXPECT_EQ(depthOf(up->getTopParent().get()), fits);
    H<ND_FamilyTable_J03> down = makeFamilyTableJ03FromL03(up.get());
    EXPECT_EQ(depthOf(down->getTopParent().get()), fits);
}

/* ---- The trail ---- */

TEST(NdTrail, ANewTrailHasNoListUntilItsFirstRecord)
{
    H<ND_PDMTrail_L03_i> trail(new ND_PDMTrail_L03_i());
    // Unset indexes read as XINT_NULL, which keeps them apart from 0, a value the golden trail
    // below really sets.
    EXPECT_EQ(trail->getOwnerIdx(), XINT_NULL);
    EXPECT_EQ(trail->getLastSaveIdx(), XINT_NULL);
    EXPECT_TRUE(trail->getRecords().isNull());

    ND_PDMTrail_L03 *iface = trail.get();
    H<ND_PDMTRecord_L03> first(new ND_PDMTRecord_L03_i(1, 5, 0, ""));
    iface->addRecord(first);
    ASSERT_TRUE(trail->getRecords());
    ASSERT_EQ(trail->getRecords()->length(), 1);
    EXPECT_EQ(trail->getRecords()->get(0).get(), first.get());

    H<ND_PDMTRecord_L03> second(new ND_PDMTRecord_VyrE_L03_i(1, 6, 0, "", "", "", 0, 0));
    // The list is held across the second addRecord to show that the record is appended in place.
    // Whoever already holds the list sees the new record too, and a record of a derived class goes
    // in beside a plain one.
    H<ND_PDMTRecordList_l03> list = trail->getRecords();
    iface->addRecord(second);
    EXPECT_EQ(trail->getRecords().get(), list.get());
    ASSERT_EQ(list->length(), 2);
    EXPECT_EQ(list->get(0).get(), first.get());
    EXPECT_EQ(list->get(1).get(), second.get());
    EXPECT_EQ(list->get(1)->getApplicationInstanceId(), 6);
}

/* A record as (application name, instance id); noApplication: a record
** without its application; nullRecord: a null element of the list. */
struct Rec {
    int32_t app;
    int32_t instance;
    bool operator==(const Rec &o) const { return app == o.app && instance == o.instance; }
};
// These two values only steer how the loop below builds and reads back a record; they are not
// stored in one. They must differ from each other and from the application names used in the rows.
constexpr int32_t noApplication = -1000;
constexpr int32_t nullRecord = -2000;

struct RemoveCase {
    const char *what;
    std::vector<Rec> records;
    int32_t app, instance;
    std::vector<Rec> left;
};

// A record goes only if application and instance both match, so asking for 1, 5 leaves {2, 5} and
// {1, 6} in place. The row with two matches side by side would catch a loop that steps past the
// element moving up after a removal.
const RemoveCase removeCases[] = {
    {"first and third", {{1, 5}, {1, 6}, {1, 5}}, 1, 5, {{1, 6}}},
    {"nothing of that application", {{1, 5}, {1, 6}}, 2, 5, {{1, 5}, {1, 6}}},
    {"nothing of that instance", {{1, 5}, {1, 6}}, 1, 7, {{1, 5}, {1, 6}}},
    {"two of four, the others in order", {{2, 5}, {1, 5}, {3, 1}, {1, 5}}, 1, 5, {{2, 5}, {3, 1}}},
    {"every record", {{1, 5}, {1, 5}}, 1, 5, {}},
    {"without an application", {{noApplication, 5}, {1, 5}}, 1, 5, {{noApplication, 5}}},
    {"a null element", {{1, 5}, {nullRecord, 0}, {1, 5}}, 1, 5, {{nullRecord, 0}}},
};

TEST(NdTrail, RemoveRecordsTakesEveryRecordOfOneApplicationInstance)
{
    for (const RemoveCase &c : removeCases) {
        SCOPED_TRACE(c.what);
        H<ND_PDMTrail_L03_i> trail(new ND_PDMTrail_L03_i());
        // Counts the records that have an application. The first finds n at 0 and becomes a plain
        // record with time 1, the second finds 1 and becomes the derived kind with time 2, so
        // removal meets both kinds.
        int32_t n = 0;
        for (const Rec &r : c.records) {
            if (r.app == nullRecord) {
                trail->addRecord(nullptr);
            } else if (r.app == noApplication) {
                // A record from the factory has no application object at all. Removal has to check
                // for that before it compares names, even when the instance number matches.
                H<ND_PDMTRecord_L03_i> bare(ND_PDMTRecord_L03_i::factory(0));
                bare->setApplicationInstanceId(r.instance);
                trail->addRecord(bare.get());
            } else if (n++ % 2) {
                trail->addRecord(new ND_PDMTRecord_VyrE_L03_i(r.app, r.instance, n, "", "", "", 0, 0));
            } else {
                trail->addRecord(new ND_PDMTRecord_L03_i(r.app, r.instance, n, ""));
            }
        }
        static_cast<ND_PDMTrail_L03 *>(trail.get())->removeRecords(c.app, c.instance);
        std::vector<Rec> left;
        // The list is used without a check: when every record is removed it stays in place with
        // length 0 and does not go back to null.
        H<ND_PDMTRecordList_l03> list = trail->getRecords();
        for (int32_t i = 0; i < list->length(); i++) {
            H<ND_PDMTRecord_L03> r = list->get(i);
            if (!r)
                left.push_back({nullRecord, 0});
            else
                left.push_back({r->getApplicationId() ? r->getApplicationId()->getName() : noApplication,
                                r->getApplicationInstanceId()});
        }
        EXPECT_TRUE(left == c.left);
    }
    H<ND_PDMTrail_L03_i> none(new ND_PDMTrail_L03_i());
    // With no list yet, removal does nothing, and in particular it does not create an empty one.
    none->removeRecords(1, 5);
    EXPECT_TRUE(none->getRecords().isNull());
}

/* ---- Against the goldens ---- */

class NdFamilyTrailGolden : public ::testing::Test {
protected:
    void SetUp() override
    {
        // It is enough for the variable to exist, even with an empty value. Skipping in SetUp
        // keeps the body of each test in this fixture from running.
        if (getenv("VYR_ND_COLD"))
            GTEST_SKIP() << "needs the load rows";
    }
};

TEST_F(NdFamilyTrailGolden, TheTrailBuiltRecordByRecord)
{
    H<ND_PDMTrail_L03_i> trail(new ND_PDMTrail_L03_i());
    trail->addRecord(new ND_PDMTRecord_L03_i(1, 100, 1700000000, "A.1"));
    // The comment text contains an ampersand and quotes, and the link further down an ampersand in
    // its address, so the written XML has to escape them.
    trail->addRecord(new ND_PDMTRecord_VyrE_L03_i(2, 101, 1700000600, "A.2", "jdoe", "saved & \"checked\"", 3, 1));

    /* The third kind has no builder and no application. */
    H<ND_SimpleValueDict_L03> values(ND_SimpleValueDict_L03::create());
    H<ND_SimpleValue_L03_i> size(ND_SimpleValue_L03_i::factory(0));
    size->setInteger(8);
    H<ND_SimpleValue_L03_i> note(ND_SimpleValue_L03_i::factory(0));
    note->setString("blue");
    H<ND_ParamLabel_L03_i> tag(ND_ParamLabel_L03_i::factory(0));
    tag->setLabel("home");
    // The link is built from the inside out: the label goes into the link, the link into a simple
    // value, and that value into the dictionary beside an integer and a string.
    H<ND_Link_L03_i> link(ND_Link_L03_i::factory(0));
    link->setTag(tag.get());
    link->setURL("http://example.invalid/a?b=1&c=2");
    H<ND_SimpleValue_L03_i> linked(ND_SimpleValue_L03_i::factory(0));
    linked->setLink(link.get());
    values->set("link", linked.get());
    values->set("note", note.get());
    values->set("size", size.get());
    H<ND_PDMTRecord_Kvb_L03_i> kvb(ND_PDMTRecord_Kvb_L03_i::factory(0));
    // The application and the revision string are left unset, so the golden also fixes how a
    // record with missing fields is written.
    kvb->setApplicationInstanceId(102);
    kvb->setTime(1700001200);
    kvb->setValues(values.get());
    kvb->setVersion(5);
    trail->addRecord(kvb.get());
    trail->setOwnerIdx(0);
    trail->setLastSaveIdx(1);
    ndbindtest::expectGolden("nd-trail", ndbindtest::obj(trail.get()));
}

TEST_F(NdFamilyTrailGolden, AnL03TableConvertedFromJ03)
{
    H<ND_Instance_J03_i> top(new ND_Instance_J03_i("BOLT", 0, 0, 0, "BOLT.prt"));
    top->addItem(new ND_Item_J03_i(1, "d1", "Length", 0));
    top->addItem(new ND_Item_J03_i(2, "FEAT", xstring(), 1));
    // The empty as-stored name becomes "BOLT_10" in the builder, so the conversion and the golden
    // see a filled one.
    H<ND_Instance_J03_i> child(new ND_Instance_J03_i("BOLT_10", 1, 0, 1, ""));
    child->addCellValue("d1", valueJ03(realJ03(10), 0.5));
    // This value has an empty key and the "FEAT" comment below an empty text; the conversion drops
    // both. What remains for the golden are the values "d1" and "FEAT" and the comment on "d1".
    child->addCellValue("", valueJ03(realJ03(1), 0));
    child->addCellValue("FEAT", valueJ03(stringJ03("Y"), XREAL_NULL));
    child->addCellComment("d1", "metric");
    child->addCellComment("FEAT", "");
    top->addChild(child.get());
    H<ND_FamilyTable_J03_i> j03(new ND_FamilyTable_J03_i());
    j03->setTopParent(top.get());
    H<ND_FamilyTable_L03_i> l03(new ND_FamilyTable_L03_i(j03.get()));
    ndbindtest::expectGolden("famtable-l03", ndbindtest::obj(l03.get()));
}

} // namespace
