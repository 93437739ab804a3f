/*
** Queueing: the records and full names that value and parameter
** assignments leave, the derived records of the instances below, the
** refusals, and the L01 and L03 forms sharing one editor state.
*/
#include "tests/nd/editor/ndeditortest.h"
#include "tests/support/vyrtestthrow.h"

using namespace ndeditortest;

namespace {

// One string per queued record, as queueText prints it: the instance path (nil for the model
// itself), the index of the model's full name, the index of the instance's full name (-1 if the
// record names no instance), "cells" or "-", then tags for the payload. In "a/a2 0 2 - v" the
// model is name 0, the instance is name 2 and the payload is a value dictionary.
typedef std::vector<std::string> Lines;

const std::vector<const char *> kA{"a"};

// A null path addresses the generic: one record for the model, then a walk of the table with
// parents before children and siblings in order. An instance that does not accept the value is
// passed over together with everything below it, so only five of the seven possible records (the
// model and six instances) appear.
TEST(NdEditorQueue, ValuesForTheGenericReachEveryAcceptingInstanceTopDown)
{
    xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
    xrchandle<ND_SimpleValueDict_J03> v = values({"D"});
    ASSERT_TRUE(static_cast<ND_ModelEditor_J03 *>(editor.get())->assignValues(gear(), nullptr, v));
    // a1 keeps its own cell of D (no item carries it): it and a11 get nothing.
    EXPECT_EQ(queueText(*editor),
              (Lines{"nil 0 -1 cells v", "a 0 1 - v", "a/a2 0 2 - v", "b 0 3 - v", "b/b1 0 4 - v"}));
    EXPECT_EQ(join(editor->getModelNames()), "gear.prt/a<GEN>.prt/a2<GEN>.prt/b<GEN>.prt/b1<GEN>.prt");
    // Every record shares the caller's dictionary.
    xrchandle<ND_AssignmentSeq> q = editor->getAssignments();
    for (int32_t i = 0; i < q->length(); i++)
        EXPECT_EQ(q->get(i)->getValues().get(), v.get());
}

// With a path the first record already names an instance, so its name index is 1 instead of -1 and
// it also carries the dictionary as instance values (iv). The record derived for a/a2 has plain
// values only, and b, outside the path, gets nothing.
TEST(NdEditorQueue, ValuesForAnInstanceCarryItsIndexAndInstanceValues)
{
    xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
    xrchandle<xstringsequence> path = pathOf(&kA);
    xrchandle<ND_SimpleValueDict_J03> v = values({"D"});
    ASSERT_TRUE(editor->assignValues(gear(), path, v));
    EXPECT_EQ(queueText(*editor), (Lines{"a 0 1 cells v iv", "a/a2 0 2 - v"}));
    xrchandle<AssignparamsData> top = editor->getAssignments()->get(0);
    EXPECT_EQ(top->getPath().get(), path.get());
    EXPECT_EQ(top->getInstanceValues().get(), v.get());
    // The same model again: its name is interned once.
    ASSERT_TRUE(editor->assignValues(gear(), nullptr, values({"K"})));
    // Record 2 is the first one of the second call, because the first call left records 0 and 1.
    // Its model index is 0 again, and a and a2 also keep their old places in the name list below:
    // only a1, a11, b and b1 are appended, in the order the walk meets them.
    EXPECT_EQ(editor->getAssignments()->get(2)->modelIndex, 0);
    // K has a cell nowhere below the top, so a1 and its child take it.
    EXPECT_EQ(join(editor->getModelNames()),
              "gear.prt/a<GEN>.prt/a2<GEN>.prt/a1<GEN>.prt/a11<GEN>.prt/b<GEN>.prt/b1<GEN>.prt");
}

TEST(NdEditorQueue, FullNamesTakeTheGenericAndTheSuffix)
{
    // The library gives the generic in angle brackets, and a null or empty one falls back to the
    // model's own name, gear. The suffix is the given name, or the type when that name is null. An
    // empty name is not null, so it replaces the type and leaves no suffix; without a suffix the
    // instance names lose their generic as well, giving plain a and a2.
    struct {
        const char *library;
        const char *type;
        xstring name;
        const char *names;
    } rows[] = {
        {"GEN", "prt", xstring(), "gear.prt/a<GEN>.prt/a2<GEN>.prt"},
        {nullptr, "prt", "asm", "gear.asm/a<gear>.asm/a2<gear>.asm"},
        {"", "prt", xstring(), "gear.prt/a<gear>.prt/a2<gear>.prt"},
        {"GEN", "", xstring(), "gear/a/a2"},
        {"GEN", "prt", "", "gear/a/a2"},
    };
    for (const auto &row : rows) {
        xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
        ASSERT_TRUE(editor->assignValues(gear(row.library, row.type, row.name), pathOf(&kA), values({"D"})));
        EXPECT_EQ(join(editor->getModelNames()), row.names);
    }
}

// Unlike values, parameters are not held back by an instance's own cell: a1 and a11, which the
// value walk for D leaves out, get records here. The result is the model plus all six instances,
// numbered 1 to 6 in walk order.
TEST(NdEditorQueue, ParametersGiveEveryInstanceARecord)
{
    xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
    xrchandle<ND_ParamArray> p(ND_ParamArray::create());
    p->append(parameter(u"D", nullptr, real(3)));
    p->append(parameter(u"NEW", nullptr, integer(3)));
    ASSERT_TRUE(static_cast<ND_ModelEditor_J03 *>(editor.get())->assignParameters(gear(), p));
    EXPECT_EQ(queueText(*editor), (Lines{"nil 0 -1 cells p", "a 0 1 - p", "a/a1 0 2 - p", "a/a1/a11 0 3 - p",
                                         "a/a2 0 4 - p", "b 0 5 - p", "b/b1 0 6 - p"}));
    // Index 3 is the record of a/a1/a11, the deepest instance, and it still holds the caller's
    // array itself.
    EXPECT_EQ(editor->getAssignments()->get(3)->getParameters().get(), p.get());
    // Without a family table: one record, nothing derived.
    xrchandle<ND_ModelEditor_J03_i> plain(new ND_ModelEditor_J03_i(2));
    ASSERT_TRUE(plain->assignParameter(gear("GEN", "prt", xstring(), false), parameter(u"D", nullptr, real(3))));
    EXPECT_EQ(queueText(*plain), (Lines{"nil 0 -1 cells p"}));
}

TEST(NdEditorQueue, ParameterKindMustMatchTheTablesCell)
{
    // The check looks for the nearest cell that fixes the kind, in the top instance or further
    // down. A mismatch found only in a, as with an integer E, refuses the whole call, so the queue
    // stays empty even for the instances that have no such cell.
    struct {
        const char16_t *name;
        bool integral;
        bool queued;
    } rows[] = {
        {u"D", false, true},                       // a real cell of the top instance
        {u"D", true, false},                       // integer against that real cell
        {u"E", true, false},                       // E is an item of a only: a's cell decides
        {u"E", false, true}, {u"NEW", true, true}, // no item anywhere
    };
    for (const auto &row : rows) {
        xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
        xrchandle<ND_ParamArray> p(ND_ParamArray::create());
        p->append(parameter(row.name, nullptr, row.integral ? integer(1) : real(1)));
        EXPECT_EQ(editor->assignParameters(gear(), p), row.queued);
        EXPECT_EQ(editor->getAssignments()->length() > 0, row.queued);
    }
}

// Each row must return false and leave no record. The names column shows how far the call got: the
// model's full name is interned before the path is resolved, so the two path failures leave
// "gear.prt" behind, while the failures on values, parameters or the model itself leave nothing.
TEST(NdEditorQueue, RefusalsQueueNothing)
{
    const std::vector<const char *> missing{"zz"};
    const std::vector<const char *> emptyLast{"a", ""};
    // This dictionary is neither null nor without entries, but its one key is empty, so it has
    // nothing assignable.
    xrchandle<ND_SimpleValueDict_J03> onlyEmpty(ND_SimpleValueDict_J03::create());
    onlyEmpty->set("", real(1));
    // With an empty descriptor name no full name can be built, so the call has to stop before it
    // interns anything.
    xrchandle<ND_Model_J03> unnamed(new ND_Model_J03_i(descriptor("", "GEN", ""), nullptr, nullptr,
                                                       new ND_ParamSet_J03_i(gearParameters()), nullptr, 1));
    struct {
        const char *what;
        ND_NamedModel_J03 model;
        const std::vector<const char *> *path;
        xrchandle<ND_SimpleValueDict_J03> values;
        const char *names;
    } rows[] = {
        {"only an empty key", gear(), nullptr, onlyEmpty, ""},
        {"no values", gear(), nullptr, nullptr, ""},
        {"no model", ND_NamedModel_J03(), nullptr, values({"D"}), ""},
        {"a refused parameter", gear(), nullptr, values({"D", "L"}), ""},
        {"no such parameter", gear(), nullptr, values({"X"}), ""},
        {"no such instance: the model's name stays", gear(), &missing, values({"D"}), "gear.prt"},
        {"an empty last path element", gear(), &emptyLast, values({"D"}), "gear.prt"},
        {"a model without a full name", ND_NamedModel_J03(unnamed, xstring()), nullptr, values({"D"}), ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
        EXPECT_FALSE(editor->assignValues(row.model, pathOf(row.path), row.values));
        EXPECT_EQ(editor->getAssignments()->length(), 0);
        EXPECT_EQ(join(editor->getModelNames()), row.names);
    }
}

TEST(NdEditorQueue, AssignValueWrapsOneEntry)
{
    xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
    // A null value is a legal assignment, and the table is left out so that exactly one record
    // results.
    ASSERT_TRUE(editor->assignValue(gear("GEN", "prt", xstring(), false), nullptr, "D", nullptr));
    xrchandle<ND_SimpleValueDict_J03> queued = editor->getAssignments()->get(0)->getValues();
    // The variable starts out non-null on purpose: the lookup has to overwrite it with null, which
    // proves that the entry "D" exists and holds a null value.
    xrchandle<ND_SimpleValue_J03> held = real(1);
    EXPECT_TRUE(queued->lookup("D", &held));
    EXPECT_TRUE(held.isNull());
    EXPECT_FALSE(editor->assignValue(gear(), nullptr, "", real(1)));
    // An empty parameter name is refused with false, but a null one throws jixXNull. The count
    // below stays at 1, so neither call queued anything.
    EXPECT_FALSE(testThrown<jixXNull>([&] { editor->assignValue(gear(), nullptr, nullptr, real(1)); }).isNull());
    EXPECT_EQ(editor->getAssignments()->length(), 1);
}

// This calls the walk directly, without the steps assignValues does first. The model index 7 is
// passed through unchecked into the record, and since nobody interned the model's name, a2 takes
// name index 0.
TEST(NdEditorQueue, ChildInstanceWalkSkipsRejectedSubtrees)
{
    xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
    xrchandle<ND_Instance_J03> a = gearTable()->getTopParent()->getChildren()->get(0);
    // a1 holds a cell of D and no item of it; a2 carries the item.
    EXPECT_TRUE(editor->queueChildInstances(gear(), a, pathOf(&kA), 7, values({"D"}), nullptr, nullptr));
    EXPECT_EQ(queueText(*editor), (Lines{"a/a2 7 0 - v"}));
    xrchandle<ND_Instance_J03> b1 = gearTable()->getTopParent()->getChildren()->get(1)->getChildren()->get(0);
    // b1 has no instances below it, so there is nothing to queue and the result is false. The walk
    // covers only the children of the instance it is given, not that instance.
    EXPECT_FALSE(editor->queueChildInstances(gear(), b1, nullptr, 7, values({"D"}), nullptr, nullptr));
    EXPECT_TRUE(selectInstanceValues(a, values({})).isNull());
}

// The handle fetched before the reset still shows its five names (gear, a, a2, b, b1), while the
// editor hands out empty sequences afterwards. Callers may therefore keep a result across a reset.
TEST(NdEditorState, ResetEmptiesTheQueueAndKeepsOldHandles)
{
    xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
    EXPECT_EQ(editor->getModelNames()->length(), 0);
    ASSERT_TRUE(editor->assignValues(gear(), nullptr, values({"D"})));
    xrchandle<xstringsequence> before = editor->getModelNames();
    editor->reset();
    EXPECT_EQ(before->length(), 5);
    EXPECT_EQ(editor->getModelNames()->length(), 0);
    EXPECT_EQ(editor->getAssignments()->length(), 0);
    EXPECT_EQ(editor->models->length(), 0);
}

// One object is driven through three of its interfaces, and all the calls add to the same queue
// and name list. The types asm and prt give different full names, so the asm model and its
// instances are not merged with the prt ones.
TEST(NdEditorState, OlderOperationsOfAnL03EditorShareItsState)
{
    xrchandle<ND_ModelEditor_L03_i> editor(new ND_ModelEditor_L03_i(2));
    ND_ModelEditor_J03 *j03 = editor.get();
    ND_ModelEditor_L01 *l01 = editor.get();
    ND_ModelEditor_L03 *l03 = editor.get();
    ASSERT_TRUE(j03->assignValues(gear("GEN", "asm"), nullptr, values({"D"})));
    ASSERT_TRUE(l01->assignValues(gearL01(), pathOf(&kA), values({"D"})));
    ASSERT_TRUE(l03->assignValue(gearL03(), nullptr, "K", integer(2)));
    EXPECT_EQ(join(j03->getModelNames()),
              "gear.asm/a<GEN>.asm/a2<GEN>.asm/b<GEN>.asm/b1<GEN>.asm/gear.prt/a<GEN>.prt/a2<GEN>.prt/a1<GEN>.prt/"
              "a11<GEN>.prt/b<GEN>.prt/b1<GEN>.prt");
    // Five records come from D on the generic, two from D on a (a and a2), and seven from K, which
    // every instance takes: 5 + 2 + 7 = 14. Names number only 12, because the third call reuses
    // gear, a and a2.
    EXPECT_EQ(editor->getAssignments()->length(), 14);
    // One digit per asked name, in the order given: D may be assigned, L may not, X may. On the
    // path to a the next line allows D but not E.
    EXPECT_EQ(flagsText(l03->canAssignParameters(gearL03(), nullptr, strings({"D", "L", "X"}))), "101");
    EXPECT_EQ(flagsText(l01->canAssignParameters(gearL01(), pathOf(&kA), strings({"D", "E"}))), "10");
    EXPECT_TRUE(l01->canAssignParameter(gearL01(), nullptr, "W") == false);
    // Type queries answer each class's own interface.
    EXPECT_EQ(xobjectof(editor.get())->xgettype(), ND_ModelEditor_L03::rtti());
    xrchandle<ND_ModelEditor_J03_i> plain(new ND_ModelEditor_J03_i(0));
    EXPECT_EQ(xobjectof(plain.get())->xgettype(), ND_ModelEditor_J03::rtti());
}

// The two editors get the same parameter by different routes and must end in equal queues and
// names. The tag k marks a K01 payload, and the seven records are the model and its six instances.
TEST(NdEditorState, OneK01ParameterQueuesAsAOneElementArray)
{
    xrchandle<ND_Parameter_K01> d = parameterK01("D", real(4));
    xrchandle<ND_ModelEditor_L03_i> one(new ND_ModelEditor_L03_i(2));
    xrchandle<ND_ModelEditor_L03_i> array(new ND_ModelEditor_L03_i(2));
    xrchandle<ND_ParamArray_K01> p(ND_ParamArray_K01::create());
    p->append(d);
    ASSERT_TRUE(static_cast<ND_ModelEditor_L03 *>(one.get())->assignParameter(gearL03(), d));
    ASSERT_TRUE(static_cast<ND_ModelEditor_L03 *>(array.get())->assignParameters(gearL03(), p));
    EXPECT_EQ(queueText(*one), queueText(*array));
    EXPECT_EQ(queueText(*one).front(), "nil 0 -1 cells k");
    EXPECT_EQ(queueText(*one).size(), 7u);
    EXPECT_EQ(join(one->getModelNames()), join(array->getModelNames()));
    EXPECT_EQ(one->getAssignments()->get(0)->getParametersK01()->get(0).get(), d.get());
    // What the array form refuses, the one-parameter form refuses too.
    EXPECT_FALSE(one->assignParameter(gearL03(), parameterK01("L", real(1), access({{"0", 1}}))));
    EXPECT_FALSE(one->assignParameter(gearL03(), parameterK01("D", integer(1))));
    EXPECT_EQ(one->getAssignments()->length(), 7);
}

} // namespace
