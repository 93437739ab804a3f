/*
** Dependency converters: component look-ups and stubs, the dependencies kept
** from cached ND, sameness, the L01 merge, names carried back into a model
** header, the version-independent holder and the integer lists.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobjmark.h"
#include "nd/engine/nddepconv.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/nd/editable/ndl03test.h"
#include "tests/nd/ndbindtest.h"

namespace {

using namespace ndl03test;

// Turns an object into text, so that a test can compare it before and after a call and show that
// the call left its input alone. A null handle gives "null".
template <class T> std::string dumpOf(const xrchandle<T> &o)
{
    return o.isNull() ? "null" : ndbindtest::describe(ndbindtest::obj(o.get()));
}

// The stored names stay null and there is no component unless part is given; the dependency then
// answers only by its descriptor and kind.
xrchandle<ND_Dependency_L03> depOn(const char *name, const char *library, int32_t kind = kPlaced,
                                   xrchandle<ND_Component_J03> part = nullptr, const char *type = "prt")
{
    return new ND_Dependency_L03_i(descriptor(name, library, type), xstring(), xstring(), kind, xstring(), 0, 1, part,
                                   nullptr, nullptr, nullptr);
}

// A componentId of -1 means no component object at all, not a component whose id is -1. Each call
// makes its own parameter set, so comparing pointers tells which dependency a set came from.
xrchandle<ND_Dependency_J03> j03On(const char *name, int32_t kind, int32_t componentId, int32_t flags = 0)
{
    xrchandle<ND_Component_J03> part;
    if (componentId != -1)
        part = new ND_Component_J03_i(componentId, 1, 1, nullptr, "c", nullptr, 0, 0);
    xrchandle<ND_ParamArray> params(new ND_ParamArray());
    return new ND_Dependency_J03_i(descriptor(name, nullptr, "prt"), xstring(), xstring(), kind, xstring(), flags, 1,
                                   part, nullptr, new ND_ParamSet_J03_i(params));
}

// Null entries are appended as they are; tests use them to check that a look-up steps over gaps in
// the set.
xrchandle<ND_Model_J03> j03Model(std::initializer_list<xrchandle<ND_Dependency_J03>> dependencies)
{
    xrchandle<ND_DependencySet_J03> set(new ND_DependencySet_J03());
    for (const auto &d : dependencies)
        set->append(d);
    xrchandle<ND_Model_J03_i> m(new ND_Model_J03_i(ndfactory, 0));
    m->setDependencies(new ND_ModelDependencies_J03_i(set));
    // The returned handle takes its own reference to the object before m gives up its one.
    return m.get();
}

TEST(NdDepConvLookups, ComponentDependencyGivesItsPartsOrLeavesOutputs)
{
    xrchandle<ND_Model_J03> m = j03Model({j03On("a", kPlaced, 4, 7), nullptr, j03On("b", kPlaced, 9, 3)});
    int32_t flags = -5;
    xrchandle<ND_Component_J03> part;
    xrchandle<ND_ParamSet_J03> params;
    // The match sits at index 2, behind a dependency with another id and a null entry. The
    // parameter set handed out must be the very object the dependency holds, not a copy.
    ASSERT_TRUE(nd_find_component_dependency_j03(m, 9, &flags, part, params));
    EXPECT_EQ(part->getId(), 9);
    EXPECT_EQ(params.get(), m->getDependencies()->getDependencies()->get(2)->getParameters().get());
    EXPECT_EQ(flags, 3);

    xrchandle<ND_Component_J03> untouched = part;
    // An odd starting value shows whether a failed look-up writes to its outputs. Neither an
    // unknown id nor a null model may change flags or part, so a caller keeps what it had.
    flags = -5;
    EXPECT_FALSE(nd_find_component_dependency_j03(m, 5, &flags, part, params));
    EXPECT_FALSE(nd_find_component_dependency_j03(nullptr, 9, &flags, part, params));
    EXPECT_EQ(flags, -5);
    EXPECT_EQ(part.get(), untouched.get());
}

// The stub comes back both through the out handle and as the result. Both are the same object, so
// its count is 2, one for each handle held here. Number, revision and layer are -1 and the name,
// matrix and reference control are null, so only the id can be relied on.
TEST(NdDepConvLookups, StubCarriesOnlyTheId)
{
    xrchandle<ND_Component_J03> out;
    xrchandle<ND_Component_J03> made = nd_make_component_stub(out, 12);
    ASSERT_EQ(made.get(), out.get());
    EXPECT_EQ(xrcgetcount(out.get()), 2);
    EXPECT_EQ(out->getId(), 12);
    EXPECT_EQ(out->getNumber(), -1);
    EXPECT_EQ(out->getRevNum(), -1);
    EXPECT_EQ(out->getLayerIdx(), -1);
    EXPECT_EQ(out->getChanged(), 0);
    EXPECT_TRUE(out->getName().IsNull());
    EXPECT_TRUE(out->getMatrix().isNull());
    EXPECT_TRUE(out->getReferenceControl().isNull());
}

// Of the kinds tried, -4 and -3 are collected while 1 and 2 are not. The collected entries are the
// model's own objects in their old order, here those at index 0 and 3, so changing one through the
// output would change the model too. The result tells whether there were any.
TEST(NdDepConvLookups, SpecialDependenciesAreSharedInOrder)
{
    xrchandle<ND_DependencySet_J03> out(new ND_DependencySet_J03());
    EXPECT_FALSE(nd_collect_special_dependencies_j03(j03Model({j03On("a", 1, -1), j03On("b", 2, -1)}), out.get()));
    EXPECT_EQ(out->length(), 0);

    xrchandle<ND_Model_J03> m = j03Model({j03On("a", -4, -1), j03On("b", 2, -1), nullptr, j03On("c", -3, 5)});
    const std::string before = dumpOf(m);
    EXPECT_TRUE(nd_collect_special_dependencies_j03(m, out.get()));
    xrchandle<ND_DependencySet_J03> set = m->getDependencies()->getDependencies();
    ASSERT_EQ(out->length(), 2);
    EXPECT_EQ(out->get(0).get(), set->get(0).get());
    EXPECT_EQ(out->get(1).get(), set->get(3).get());
    EXPECT_EQ(dumpOf(m), before);
}

// Names and libraries are compared without regard to case, and an empty library counts as none. A
// library on one side only, or a different kind, makes the two differ. Each pair is tried both
// ways round, so the answer must not depend on the order of the arguments, and a null on either
// side is never the same.
TEST(NdDepConvSame, CaseAndLibraryRules)
{
    struct Case {
        const char *name1, *lib1, *name2, *lib2;
        int32_t kind2;
        bool same;
    } cases[] = {
        {"bolt", nullptr, "BOLT", nullptr, kPlaced, true},  {"bolt", "std", "bolt", nullptr, kPlaced, false},
        {"bolt", "", "bolt", nullptr, kPlaced, true},       {"bolt", "Std", "bolt", "STD", kPlaced, true},
        {"bolt", "a", "bolt", "b", kPlaced, false},         {"bolt", nullptr, "nut", nullptr, kPlaced, false},
        {"bolt", nullptr, "bolt", nullptr, kMember, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name1) + "/" + c.name2);
        EXPECT_EQ(nd_same_dependency(depOn(c.name1, c.lib1), depOn(c.name2, c.lib2, c.kind2)), c.same);
        EXPECT_EQ(nd_same_dependency(depOn(c.name2, c.lib2, c.kind2), depOn(c.name1, c.lib1)), c.same);
    }
    EXPECT_FALSE(nd_same_dependency(nullptr, depOn("bolt", nullptr)));
    EXPECT_FALSE(nd_same_dependency(depOn("bolt", nullptr), nullptr));
}

// The library is fixed, so two of these have the same target whenever their names are equal; the
// id then tells which one survived a merge.
xrchandle<ND_Dependency_L01> l01On(const char *name, int32_t id)
{
    return new ND_Dependency_L01_i(descriptor(name, "std", "prt"), xstring(), xstring(), kPlaced, xstring(), 0, 1,
                                   new ND_Component_J03_i(id, 1, 1, nullptr, "c", nullptr, 0, 0), nullptr, nullptr,
                                   nullptr);
}

// Lists a set as name:id in order, such as "b:20". A null holder or a null set gives an empty
// list, but each entry must have both a descriptor and a component, because they are read without
// a check.
std::vector<std::string> targets(xrchandle<ND_ModelDependencies_L01> d)
{
    std::vector<std::string> out;
    xrchandle<ND_DependencySet_L01> set = d.isNull() ? nullptr : d->getDependencies();
    for (int32_t i = 0; !set.isNull() && i < set->length(); i++)
        out.push_back(std::string(static_cast<const char *>(set->get(i)->getToModelDescriptor()->getName())) + ":" +
                      std::to_string(set->get(i)->getComponent()->getId()));
    return out;
}

// Old a:1, b:2, c:3 merged with b:20, d:4 gives a:1, c:3, b:20, d:4. The match b:2 drops out of
// its place and its replacement goes to the end, so old positions are not kept. The result is a
// new holder, and neither input changes.
TEST(NdDepConvMerge, MatchReplacedAndMovedLastOthersAppended)
{
    xrchandle<ND_DependencySet_L01> old(new ND_DependencySet_L01());
    old->append(l01On("a", 1));
    old->append(l01On("b", 2));
    old->append(l01On("c", 3));
    xrchandle<ND_ModelDependencies_L01> deps(new ND_ModelDependencies_L01_i(old));
    xrchandle<ND_DependencySet_L01> incoming(new ND_DependencySet_L01());
    incoming->append(l01On("b", 20)); // the same target as b: replaces it
    incoming->append(l01On("d", 4));  // no match: appended
    const std::string before = dumpOf(deps), incomingBefore = dumpOf(incoming);

    xrchandle<ND_ModelDependencies_L01> out;
    xrchandle<ND_ModelDependencies_L01> merged = nd_merge_dependencies_l01(out, deps, incoming);
    EXPECT_EQ(merged.get(), out.get());
    EXPECT_NE(merged.get(), deps.get());
    EXPECT_EQ(targets(merged), (std::vector<std::string>{"a:1", "c:3", "b:20", "d:4"}));
    EXPECT_EQ(dumpOf(deps), before);
    EXPECT_EQ(dumpOf(incoming), incomingBefore);

    // No old dependencies: the incoming ones alone.
    EXPECT_EQ(targets(nd_merge_dependencies_l01(out, nullptr, incoming)), (std::vector<std::string>{"b:20", "d:4"}));
    // With nothing incoming the old dependencies come back in their old order.
    EXPECT_EQ(targets(nd_merge_dependencies_l01(out, deps, nullptr)), (std::vector<std::string>{"a:1", "b:2", "c:3"}));
}

/* A header whose one dependency is named name, of part type and kind 0x20. */
void addDependency(P_object *p, const char16_t *name, int kind = kPlaced)
{
    // A fatal assertion can stand only in a function that returns void, which is why this helper
    // reports no result.
    ASSERT_EQ(pobj_add_dependency(p, name, 2, 0, kind, nullptr, nullptr, -1), PDEP_ADDED);
}

// Makes a string of the name so that comparisons look at the text and not at the address.
std::u16string depName(P_object *p, int i) { return p->depend[i]->model_name; }

xrchandle<ND_Model_L03> l03With(std::initializer_list<xrchandle<ND_Dependency_L03>> deps)
{
    return model(nullptr, modelDependencies(deps));
}

// name and library say where the dependency points now, stored and storedLibrary the name it was
// saved under. A null storedLibrary becomes a null string, meaning saved without a library.
xrchandle<ND_Dependency_L03> renamed(const char *name, const char *library, const char *stored,
                                     const char *storedLibrary, const char *type = "prt")
{
    return new ND_Dependency_L03_i(descriptor(name, library, type), stored,
                                   storedLibrary ? xstring(storedLibrary) : xstring(), kPlaced, xstring(), 0, 1,
                                   nullptr, nullptr, nullptr, nullptr);
}

// The merge does its work only when the target has POBJ_STATE_NO_OWN_DEPS set. Here the bit is
// clear, so NUT stays and the result is 0; a null target also gives 0.
TEST(NdDepConvNames, NothingWhileTheTargetDoesNotWait)
{
    pobjtest::Obj source, target;
    addDependency(source.p, u"BOLT");
    addDependency(target.p, u"NUT");
    EXPECT_EQ(nd_merge_dependency_names(source.p, target.p, l03With({renamed("bolt2", nullptr, "BOLT", nullptr)})), 0);
    ASSERT_EQ(p_obj_get_dep_count(target.p), 1);
    EXPECT_EQ(depName(target.p, 0), u"NUT");
    EXPECT_EQ(nd_merge_dependency_names(source.p, nullptr, nullptr), 0);
}

TEST(NdDepConvNames, CopiedRenamedAndNoLongerWaiting)
{
    pobjtest::Obj source, target;
    addDependency(source.p, u"BOLT");
    addDependency(source.p, u"I1<GEN>");
    addDependency(source.p, u"KEEP");
    addDependency(target.p, u"NUT");
    // Marks the target as waiting for its dependencies. The merge then puts the source's list in
    // place of NUT and clears the bit.
    target->state_bits |= POBJ_STATE_NO_OWN_DEPS;
    xrchandle<ND_Model_L03> m = l03With({
        renamed("bolt2", nullptr, "BOLT", nullptr),
        renamed(std::string(300, 'k').c_str(), nullptr, "KEEP", nullptr),                    // no file name: skipped
        renamed("i2", "gen", "I1", "GEN"), renamed("keep", nullptr, "KEEP", nullptr, "asm"), // another object type
    });
    const std::string before = dumpOf(m);
    // A source name that matches a stored name gets the new name after an exclamation mark, in
    // upper case: BOLT becomes BOLT!BOLT2, and the library is carried along in I1<GEN>!I2<GEN>.
    // KEEP stays plain, because one candidate has too long a name to form a file name and the
    // other is an assembly, not a part.
    EXPECT_EQ(nd_merge_dependency_names(source.p, target.p, m), 1);
    EXPECT_FALSE(p_obj_state_test(target.p, POBJ_STATE_NO_OWN_DEPS));
    ASSERT_EQ(p_obj_get_dep_count(target.p), 3);
    EXPECT_EQ(depName(target.p, 0), u"BOLT!BOLT2");
    EXPECT_EQ(depName(target.p, 1), u"I1<GEN>!I2<GEN>");
    EXPECT_EQ(depName(target.p, 2), u"KEEP");
    EXPECT_EQ(depName(source.p, 0), u"BOLT") << "the source keeps its names";
    EXPECT_EQ(dumpOf(m), before);
}

TEST(NdDepConvFind, StoredUnderTheNameAndNowElsewhere)
{
    xrchandle<ND_ModelDependencies_L03> l03 =
        modelDependencies({renamed("new", nullptr, "OLD", nullptr), renamed("i2", "gen", "I1", "GEN")});
    // Give both a component: the look-up is by component id.
    xrchandle<ND_DependencySet_L03> set = l03->getDependencies();
    // The setter is reached through the implementation class, so the cast needs entries made by
    // renamed(). The first entry gets component id 3, the second 4.
    for (int32_t i = 0; i < set->length(); i++)
        dynamic_cast<ND_Dependency_J03_i *>(set->get(i).get())
            ->setComponent(new ND_Component_J03_i(i + 3, 1, 1, nullptr, "c", nullptr, 0, 0));
    // A match needs the component id, the object type and the stored name together, with case
    // ignored. For id 3 "old" is found but "new" is not, as that is only where it points now. For
    // id 4 the library is part of the name, so "i1" alone fails.
    struct Case {
        int32_t id, type;
        const char16_t *name;
        bool found;
    } cases[] = {
        {3, 2, u"old", true},  {3, 2, u"OLD", true},     {3, 2, u"new", false},     {4, 2, u"old", false},
        {3, 1, u"old", false}, {4, 2, u"i1<gen>", true}, {4, 2, u"i2<gen>", false}, {4, 2, u"i1", false},
    };
    // The same two dependencies are put into each of the four containers, so that every overload
    // has to give the same answer for every case.
    xrchandle<ND_ModelDependencies_L01> l01(new ND_ModelDependencies_L01_i(new ND_DependencySet_L01()));
    xrchandle<ND_ModelDependencies_J03> j03(new ND_ModelDependencies_J03_i(new ND_DependencySet_J03()));
    xrchandle<ND_DependencySet> j01(new ND_DependencySet());
    for (int32_t i = 0; i < set->length(); i++) {
        ND_Dependency_L03 *d = set->get(i).get();
        // L01 and J03 share the very objects of the L03 set, so the components given above show
        // through them as well.
        l01->getDependencies()->append(d);
        j03->getDependencies()->append(d);
        xrchandle<ND_ModelDescriptor_J03> t = d->getToModelDescriptor();
        // The oldest version is built afresh, because it takes the component id as a plain number
        // instead of a component object. Using i + 3 keeps it in step with the ids above.
        j01->append(new ND_Dependency_J01_i(
            new ND_ModelDescriptor_J01_i(t->getName(), t->getType(), "", t->getLibraryName()), kPlaced, xstring(), 1,
            i + 3, "c", d->getToModelNameAsStored(), d->getToLibraryNameAsStored(), nullptr));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.type));
        EXPECT_EQ(nd_find_dependency_by_component(l03, c.id, c.type, c.name), c.found);
        EXPECT_EQ(nd_find_dependency_by_component(l01, c.id, c.type, c.name), c.found);
        EXPECT_EQ(nd_find_dependency_by_component(j03, c.id, c.type, c.name), c.found);
        EXPECT_EQ(nd_find_dependency_by_component(j01, c.id, c.type, c.name), c.found);
    }
    EXPECT_FALSE(nd_find_dependency_by_component(xrchandle<ND_ModelDependencies_L03>(), 3, 2, u"old"));
}

// An empty holder answers -1 for type and component and 0 for existence. A failed fileName also
// empties the buffer, so the "x" put there first must be gone. The same calls work whichever
// version the holder was made from, and a copy answers like its source.
TEST(NdDepConvAny, NewestVersionAnswers)
{
    nd_any_dependency none;
    char name[64] = "x";
    EXPECT_EQ(none.depType(), -1);
    EXPECT_EQ(none.componentId(), -1);
    EXPECT_FALSE(none.fileName(name, sizeof name));
    EXPECT_STREQ(name, "");
    EXPECT_EQ(none.exists(), 0);

    nd_any_dependency j03(j03On("bolt", 0x40, 7));
    EXPECT_EQ(j03.depType(), 0x40);
    EXPECT_EQ(j03.componentId(), 7);
    nd_any_dependency copy = j03;
    EXPECT_EQ(copy.componentId(), 7);
    EXPECT_EQ(nd_any_dependency(depOn("bolt", nullptr)).componentId(), -1) << "no component";

    xrchandle<ND_Dependency_J01> j01(new ND_Dependency_J01_i(new ND_ModelDescriptor_J01_i("nut", "prt", "", xstring()),
                                                             0x8, xstring(), 1, 11, "c", xstring(), xstring(),
                                                             nullptr));
    nd_any_dependency old(j01);
    EXPECT_EQ(old.depType(), 0x8);
    EXPECT_EQ(old.componentId(), 11);
    ASSERT_TRUE(old.fileName(name, sizeof name));
    EXPECT_STREQ(name, "nut.prt");
}

TEST(NdDepConvAny, FileNameKeepsTheFieldLimits)
{
    // The lengths on either side of the limit: a name of 31 characters still gives a file name,
    // one of 32 does not. A type of four characters is refused as well.
    const std::string n31(31, 'n'), n32(32, 'n');
    struct Case {
        std::string name;
        const char *library, *type;
        const char *expected; // null: no file name
    } cases[] = {
        {"bolt", nullptr, "prt", "bolt.prt"}, {"bolt", "std", "prt", "bolt<std>.prt"},
        {"bolt", "", "prt", "bolt.prt"},      {n31, nullptr, "prt", nullptr},
        {n32, nullptr, "prt", nullptr},       {"bolt", "sssssssssssssssssssssssssssssssx", "prt", nullptr},
        {"bolt", nullptr, "prtx", nullptr},
    };
    const std::string long31 = n31 + ".prt";
    // Index 3 is the row with the 31 character name. Its expected text is built at run time, so it
    // is filled in here; moving rows in the table means changing this index.
    cases[3].expected = long31.c_str();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + "/" + (c.library ? c.library : "-") + "/" + c.type);
        nd_any_dependency d(depOn(c.name.c_str(), c.library, kPlaced, nullptr, c.type));
        char out[300] = "x";
        EXPECT_EQ(d.fileName(out, sizeof out), c.expected != nullptr);
        EXPECT_STREQ(out, c.expected ? c.expected : "");
    }
    // A null name, and a buffer too small for the whole name.
    nd_any_dependency unnamed(xrchandle<ND_Dependency_L03>(
        new ND_Dependency_L03_i(new ND_ModelDescriptor_J03_i(xstring(), xstring(), "prt", xstring(), 1), xstring(),
                                xstring(), kPlaced, xstring(), 0, 1, nullptr, nullptr, nullptr, nullptr)));
    char out[16] = "x";
    EXPECT_FALSE(unnamed.fileName(out, sizeof out));
    nd_any_dependency bolt(depOn("bolt", nullptr));
    // "bolt.prt" has 8 characters and needs a ninth byte for the closing zero. With 8 bytes the
    // call fails and leaves an empty string instead of a cut name.
    EXPECT_FALSE(bolt.fileName(out, 8));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(bolt.fileName(out, 9));
    EXPECT_EQ(bolt.exists(), 0) << "only the searched type is looked for";
    nd_any_dependency searched(depOn("no_such_model_h88", nullptr, nd_any_dependency::kSearchedType));
    EXPECT_EQ(searched.exists(), 0) << "not along the search path";
    // A name of 40 characters is over the limit, so exists() has no file name to search for and
    // answers 0 even for the searched type.
    nd_any_dependency unbuilt(depOn(std::string(40, 'x').c_str(), nullptr, nd_any_dependency::kSearchedType));
    EXPECT_EQ(unbuilt.exists(), 0) << "no file name to look for";
}

// The length comes from the array itself through xar_count, which takes the address of the
// pointer, so this works only for arrays made by the xar functions.
std::vector<int32_t> values(const int32_t *array) { return std::vector<int32_t>(array, array + xar_count(&array)); }

TEST(NdDepConvInts, SequencesAndArrays)
{
    // A null sequence gives a null array, but an empty one gives a real array of count 0. The two
    // stay apart, and the empty array has to be freed like any other.
    EXPECT_EQ(nd_int_seq_to_array(nullptr), nullptr);
    int32_t *array = nd_int_seq_to_array(indirect());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(values(array), (std::vector<int32_t>{4, 9}));
    int32_t *empty = nd_int_seq_to_array(new xintsequence());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(xar_count(&empty), 0);
    xar_free(&empty);

    // The handle starts out filled, so the next check shows that a null array clears it, whatever
    // the count says.
    xrchandle<xintsequence> out = indirect();
    EXPECT_TRUE(nd_int_array_to_seq(out, nullptr, 2).isNull());
    EXPECT_TRUE(out.isNull());
    // Pairs of requested count and resulting length for the array 4, 9. A count of -1 takes the
    // whole array, 5 is cut down to the 2 values there are, and 0 gives an empty sequence rather
    // than a null one.
    for (auto [count, expected] : {std::pair{-1, 2}, {1, 1}, {0, 0}, {5, 2}}) {
        nd_int_array_to_seq(out, array, count);
        ASSERT_FALSE(out.isNull());
        ASSERT_EQ(out->length(), expected) << count;
        for (int32_t i = 0; i < expected; i++)
            EXPECT_EQ(out->get(i), array[i]);
    }
    xar_free(&array);
}

TEST(NdDepConvInts, PrependSetsFlagsAndGoesFirst)
{
    // The flags follow from the first two values: 0 and 2 give 16 for the types tried, while 1
    // lets the type decide, with type 1 giving 32, type 5 giving 64 and type 3 giving 0.
    struct Case {
        int32_t a, type, flags;
    } cases[] = {{0, 1, 16}, {2, 5, 16}, {1, 1, 32}, {1, 5, 64}, {1, 3, 0}};
    nd_int_list_entry *list = nullptr;
    // Without a sequence nothing is added: the result is 0 and the list is not even allocated.
    EXPECT_EQ(nd_prepend_int_list(&list, 1, 1, nullptr), 0);
    EXPECT_EQ(list, nullptr);
    for (const Case &c : cases)
        EXPECT_EQ(nd_prepend_int_list(&list, c.a, c.type, indirect()), 1);
    ASSERT_EQ(xar_count(&list), 5);
    for (int i = 0; i < 5; i++) {
        // Each entry went in at the front, so the list runs backwards against the table: list[0]
        // comes from cases[4] and list[4] from cases[0].
        EXPECT_EQ(list[i].flags, cases[4 - i].flags) << i;
        EXPECT_EQ(values(list[i].array), (std::vector<int32_t>{4, 9}));
        // Every entry has an array of its own that xar_free on the list does not reach here, so
        // these are freed first, while the list still holds their pointers.
        xar_free(&list[i].array);
    }
    xar_free(&list);
}

} // namespace
