/*
** The L01 dependency-set operations through their wrappers: removal by kind,
** member flag, target model and component id; additions; the visitor walk;
** retargeting by name and by library; and the overlay of a new set of
** dependencies over a model's own, which must leave that set as it was.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nd/gen/editable/editable_l01.h"
#include "tests/nd/editable/ndwrappertest.h"

namespace {

using namespace ndwrappertest;

constexpr int32_t kPlaced = 0x20; // not a member dependency
constexpr int32_t kMember = 0x2;  // a member dependency
// Stands for "no component" in two places: `dependency()` turns it into a null component handle,
// and the removal cases pass it as the wanted id.
constexpr int32_t kNoComponent = -1;

// Builds a dependency in which only target, kind and component vary. The other arguments are
// fixed, so two calls with equal arguments give objects that are equal in content but distinct in
// identity, which the identity checks below rely on.
xrchandle<ND_Dependency_L01> dependency(xrchandle<ND_ModelDescriptor_J03> target, int32_t kind, int32_t id)
{
    xrchandle<ND_Component_J03> part = id == kNoComponent ? xrchandle<ND_Component_J03>() : component(id);
    return new ND_Dependency_L01_i(target, "to.prt", xstring(), kind, "why", 0, 1, part, nullptr, nullptr, nullptr);
}

// Appends in the order given and does not filter, so a null handle in the list becomes a null
// element of the set. Several tests depend on such an element.
xrchandle<ND_DependencySet_L01> setOf(std::vector<xrchandle<ND_Dependency_L01>> dependencies)
{
    xrchandle<ND_DependencySet_L01> set(ND_DependencySet_L01::create());
    for (auto &d : dependencies)
        set->append(d);
    return set;
}

xrchandle<ND_ModelDependencies_L01> modelDependencies(std::vector<xrchandle<ND_Dependency_L01>> dependencies)
{
    return new ND_ModelDependencies_L01_i(setOf(std::move(dependencies)));
}

/* The objects the wrapper's set holds, each seen through its element wrapper. */
std::vector<ND_Dependency_L01 *> heldBy(ND_ModelDependencies_L01_m *w)
{
    std::vector<ND_Dependency_L01 *> held;
    // The result holds raw pointers and keeps nothing alive. Callers compare them with objects
    // whose handles they still hold.
    xrchandle<ND_DependencySet_L01> set = w->getDependencies();
    // A wrapper over no object may have a null set, which yields an empty vector just as an empty
    // set does.
    for (int32_t i = 0; !set.isNull() && i < set->length(); i++) {
        xrchandle<ND_Dependency_L01> d = set->get(i);
        ND_Dependency_L01_m *element = dynamic_cast<ND_Dependency_L01_m *>(d.get());
        // Elements added or changed through the wrapper are wrappers themselves, so comparing `d`
        // directly would fail against the object a test passed in. A null element and a wrapper
        // around null both come out as nullptr here; a test that must tell them apart has to look
        // at the element itself.
        held.push_back(element ? element->current().get() : d.get());
    }
    return held;
}

/* A test name from a case's description. */
template <class Case> std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    // GoogleTest accepts only letters, digits and underscores in a parameter name, and the names
    // within a suite must be unique. Each other character becomes one underscore, so "kind and
    // target" gives "kind_and_target"; two descriptions that differ only in punctuation would
    // collide.
    std::string name;
    // The cast matters because `isalnum` is undefined for a negative `char`.
    for (const char *p = info.param.name; *p; p++)
        name += isalnum((unsigned char)*p) ? *p : '_';
    return name;
}

/* ---- removeDependency ---- */

struct RemoveCase {
    const char *name;
    // A function rather than a handle, so the object is built when the test runs and not while the
    // static table is initialised.
    xrchandle<ND_Dependency_L01> (*held)(); // the one dependency of the set
    const char *wantedName;                 // the descriptor asked for: name, revision
    int32_t wantedRevision;
    int32_t kind;
    int32_t componentId;
    bool removed;
};

xrchandle<ND_Dependency_L01> placedBolt() { return dependency(descriptor("bolt", "std", "part", 2), kPlaced, 11); }
xrchandle<ND_Dependency_L01> memberBolt() { return dependency(descriptor("bolt", "std", "part", 2), kMember, 11); }
xrchandle<ND_Dependency_L01> memberBoltAlone()
{
    return dependency(descriptor("bolt", "std", "part", 2), kMember, kNoComponent);
}
xrchandle<ND_Dependency_L01> placedBoltAlone()
{
    return dependency(descriptor("bolt", "std", "part", 2), kPlaced, kNoComponent);
}
xrchandle<ND_Dependency_L01> noTarget() { return dependency(nullptr, kPlaced, 11); }
xrchandle<ND_Dependency_L01> nothing() { return xrchandle<ND_Dependency_L01>(); }

// The rows pin down the match rule. The kind must agree first. A non-member dependency then
// matches by target, whatever the revision, or by component id: bolt with id 99 and nut with id 11
// both remove the placed bolt 11, nut with 12 does not. A member matches by component id alone, so
// bolt with 12 leaves it. An id of -1 never equals a missing component, and a dependency without
// target stays even when its id agrees.
const RemoveCase removeCases[] = {
    {"another kind", placedBolt, "bolt", 2, kMember, 11, false},
    {"kind and target", placedBolt, "bolt", 2, kPlaced, 99, true},
    {"a target differing in revision only", placedBolt, "bolt", 7, kPlaced, 99, true},
    {"another model with the component id", placedBolt, "nut", 2, kPlaced, 11, true},
    {"another model and another component", placedBolt, "nut", 2, kPlaced, 12, false},
    {"a member on the wanted model, another component", memberBolt, "bolt", 2, kMember, 12, false},
    {"a member on the wanted model with its component", memberBolt, "bolt", 2, kMember, 11, true},
    {"a member on another model with its component", memberBolt, "nut", 2, kMember, 11, true},
    {"a member without component", memberBoltAlone, "bolt", 2, kMember, kNoComponent, false},
    {"another model, neither with a component", placedBoltAlone, "nut", 2, kPlaced, kNoComponent, false},
    {"a dependency without target", noTarget, "bolt", 2, kPlaced, 11, false},
    {"a null element", nothing, "bolt", 2, kPlaced, 11, false},
};

class NdRemoveDependency : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(NdRemoveDependency, Decides)
{
    const RemoveCase &c = GetParam();
    xrchandle<ND_ModelDependencies_L01> object = modelDependencies({c.held()});
    // Serialised before the wrapper exists, so that the last check can show the removal worked on
    // a copy and left the wrapped object alone.
    const std::string before = xml(xobjectof(object.get()));
    xrchandle<ND_ModelDependencies_L01_m> w(new ND_ModelDependencies_L01_m(object));
    EXPECT_EQ(w->removeDependency(descriptor(c.wantedName, "std", "part", c.wantedRevision), c.kind, c.componentId),
              c.removed);
    EXPECT_FALSE(w->modified.isNull()); // the copy is made before the search
    // The set starts with one element, so the length alone tells whether it went; a refused
    // removal must leave it in place.
    EXPECT_EQ(w->getDependencies()->length(), c.removed ? 0 : 1);
    EXPECT_EQ(xml(xobjectof(object.get())), before);
}

INSTANTIATE_TEST_SUITE_P(L01, NdRemoveDependency, ::testing::ValuesIn(removeCases), caseName<RemoveCase>);

TEST(NdDependencySetL01, RemovalTakesTheFirstMatchOnlyAndNeedsASet)
{
    xrchandle<ND_Dependency_L01> first = placedBolt(), second = placedBolt(), other = memberBolt();
    xrchandle<ND_ModelDependencies_L01_m> w(new ND_ModelDependencies_L01_m(modelDependencies({other, first, second})));
    // Id 0 belongs to none of the three, so the match rests on kind and target. `other` comes
    // first but is of another kind and is passed over, `first` goes, and `second` stays although
    // it matches equally well.
    EXPECT_TRUE(w->removeDependency(descriptor("bolt", "std"), kPlaced, 0));
    EXPECT_EQ(heldBy(w), (std::vector<ND_Dependency_L01 *>{other.get(), second.get()}));

    // With no object underneath there is no set to search: the call answers false and, unlike a
    // failed search in an existing set, makes no copy.
    xrchandle<ND_ModelDependencies_L01_m> none(new ND_ModelDependencies_L01_m(nullptr));
    EXPECT_FALSE(none->removeDependency(descriptor("bolt", "std"), kPlaced, 11));
    EXPECT_TRUE(none->modified.isNull());
}

/* ---- additions ---- */

TEST(NdDependencySetL01, AdditionsWrapAndAppendInOrder)
{
    xrchandle<ND_Dependency_L01> a = placedBolt(), b = memberBolt(), c = noTarget(), old = placedBoltAlone();
    xrchandle<ND_ModelDependencies_L01> object = modelDependencies({old});
    const std::string before = xml(xobjectof(object.get()));
    xrchandle<ND_ModelDependencies_L01_m> w(new ND_ModelDependencies_L01_m(object));

    // Adding an empty set still reports success, and the wrapper must serialise exactly as the
    // untouched object does.
    EXPECT_TRUE(w->addDependencies(setOf({})));
    EXPECT_EQ(xml(xobjectof(w.get())), before);
    EXPECT_TRUE(w->addDependencies(setOf({a, b, c})));
    EXPECT_EQ(heldBy(w), (std::vector<ND_Dependency_L01 *>{old.get(), a.get(), b.get(), c.get()}));
    // Starts at 1 because index 0 is the dependency the model already had; only the three added
    // ones are required to be wrappers.
    for (int32_t i = 1; i < 4; i++)
        EXPECT_NE(dynamic_cast<ND_Dependency_L01_m *>(w->getDependencies()->get(i).get()), nullptr);
    EXPECT_TRUE(w->addDependency(nullptr)); // wrapped like any other
    // One original, three from the set and the null one make five, so the null was not dropped.
    EXPECT_EQ(w->getDependencies()->length(), 5);
    EXPECT_EQ(heldBy(w).back(), nullptr);
    EXPECT_EQ(xml(xobjectof(object.get())), before);

    // Adding over no object creates the set, whereas removal and retargeting over no object do
    // nothing and answer false.
    xrchandle<ND_ModelDependencies_L01_m> none(new ND_ModelDependencies_L01_m(nullptr));
    EXPECT_TRUE(none->addDependency(a));
    EXPECT_EQ(heldBy(none), (std::vector<ND_Dependency_L01 *>{a.get()}));
}

/* ---- forEachDependency ---- */

struct Visitor : DependencyVisitor_L01 {
    std::function<xrchandle<ND_Dependency_L01>(xrchandle<ND_Dependency_L01>)> answer;
    std::vector<ND_Dependency_L01 *> seen;
    // The returned handle decides the element's fate: the same object keeps it, a different one
    // replaces it. Each element is recorded before `answer` runs, so `seen` shows what was offered
    // and not what was returned.
    xrchandle<ND_Dependency_L01> visit(xrchandle<ND_Dependency_L01> d) override
    {
        seen.push_back(d.get());
        return answer(d);
    }
};

TEST(NdDependencySetL01, TheVisitorReplacesByIdentity)
{
    xrchandle<ND_Dependency_L01> keep = placedBolt(), change = memberBolt();
    xrchandle<ND_ModelDependencies_L01> object = modelDependencies({keep, nullptr, change});
    xrchandle<ND_ModelDependencies_L01_m> w(new ND_ModelDependencies_L01_m(object));
    // Same content as `change` but another object, which lets the test separate identity from
    // equality.
    xrchandle<ND_Dependency_L01> equal = memberBolt();
    Visitor same;
    same.answer = [](xrchandle<ND_Dependency_L01> d) { return d; };
    EXPECT_FALSE(w->forEachDependency(same));
    // An ASSERT, since the next line indexes the vector. The count of three shows that the null
    // element is visited too.
    ASSERT_EQ(same.seen.size(), 3u);
    EXPECT_EQ(same.seen[1], nullptr);

    Visitor replace;
    replace.answer = [&](xrchandle<ND_Dependency_L01> d) {
        // The null test has to come first, as the visitor is handed the null element in the middle
        // of the set.
        return d.isNull() || d->getDepType() != kMember ? d : equal;
    };
    // The walk reports a change although the replacement has equal content. The description two
    // lines below is the same for wrapper and original, so only the pointers in `heldBy` reveal
    // the swap.
    EXPECT_TRUE(w->forEachDependency(replace));
    EXPECT_EQ(heldBy(w), (std::vector<ND_Dependency_L01 *>{keep.get(), nullptr, equal.get()}));
    EXPECT_EQ(ndbindtest::describe(xany(xobjectof(w.get()))), ndbindtest::describe(xany(xobjectof(object.get()))));

    Visitor never;
    never.answer = [](xrchandle<ND_Dependency_L01> d) { return d; };
    xrchandle<ND_ModelDependencies_L01_m> empty(new ND_ModelDependencies_L01_m(modelDependencies({})));
    xrchandle<ND_ModelDependencies_L01_m> none(new ND_ModelDependencies_L01_m(nullptr));
    EXPECT_FALSE(empty->forEachDependency(never));
    EXPECT_FALSE(none->forEachDependency(never));
    EXPECT_TRUE(never.seen.empty());
    EXPECT_TRUE(none->modified.isNull());
}

/* ---- retargeting ---- */

struct Target {
    // A null `library` means no library; `text()` turns it into a default `xstring`.
    const char *name, *library, *type;
};

struct RetargetCase {
    const char *name;
    Target held; // the dependency's target
    // A key may be a model name or a library name; the table does not say which, and the lookup
    // order decides.
    std::vector<std::pair<const char *, Target>> table;
    Target expected; // its target afterwards
};

const Target kBolt{"bolt", "std", "part"};

// The dependency's name is looked up first, then its library, and an entry counts only if its type
// equals the target's. A name entry supplies name and library. A library entry supplies the
// library only: "std" to {"lib", "iso"} turns bolt/std into bolt/iso. If that entry has no
// library, its own name serves instead, so {"iso", nullptr} also gives bolt/iso. A name entry of
// the wrong type does not end the search; the library is still tried.
const RetargetCase retargetCases[] = {
    {"by name", kBolt, {{"bolt", {"nut", "iso", "part"}}}, {"nut", "iso", "part"}},
    {"by name to no library", kBolt, {{"bolt", {"nut", nullptr, "part"}}}, {"nut", nullptr, "part"}},
    {"by name of another type", kBolt, {{"bolt", {"nut", "iso", "asm"}}}, kBolt},
    {"by library", kBolt, {{"std", {"lib", "iso", "part"}}}, {"bolt", "iso", "part"}},
    {"by library without its own library", kBolt, {{"std", {"iso", nullptr, "part"}}}, {"bolt", "iso", "part"}},
    {"by library of another type", kBolt, {{"std", {"lib", "iso", "asm"}}}, kBolt},
    {"by library after a name of another type",
     kBolt,
     {{"bolt", {"nut", "iso", "asm"}}, {"std", {"lib", "din", "part"}}},
     {"bolt", "din", "part"}},
    {"the name before the library",
     kBolt,
     {{"bolt", {"nut", "iso", "part"}}, {"std", {"lib", "din", "part"}}},
     {"nut", "iso", "part"}},
    {"without library, name unknown",
     {"bolt", nullptr, "part"},
     {{"nut", {"x", "y", "part"}}},
     {"bolt", nullptr, "part"}},
    {"nothing known", kBolt, {{"nut", {"x", "y", "part"}}}, kBolt},
};

xstring text(const char *s) { return s ? xstring(s) : xstring(); }

class NdRetargetDependencies : public ::testing::TestWithParam<RetargetCase> {};

TEST_P(NdRetargetDependencies, Retargets)
{
    const RetargetCase &c = GetParam();
    // Subtype "sheet" and revision 4 must survive retargeting. The table's descriptors carry
    // revision 9, so a wholesale copy of the entry would show up in the checks below.
    xrchandle<ND_ModelDescriptor_J03> target(
        new ND_ModelDescriptor_J03_i(c.held.name, text(c.held.library), c.held.type, "sheet", 4));
    xrchandle<ND_Dependency_L01> held = dependency(target, kPlaced, 11);
    xrchandle<ND_ModelDependencies_L01> object = modelDependencies({held});
    const std::string before = xml(xobjectof(object.get()));
    xrchandle<xtcdictionary<xrchandle<ND_ModelDescriptor_J03>>> table(
        new xtcdictionary<xrchandle<ND_ModelDescriptor_J03>>());
    for (auto &[key, t] : c.table)
        table->set(key, descriptor(t.name, t.library, t.type, 9));
    xrchandle<ND_ModelDependencies_L01_m> w(new ND_ModelDependencies_L01_m(object));
    // True is expected in every row, including those where nothing is found; the result does not
    // say whether a target changed.
    EXPECT_TRUE(w->retargetDependencies(table));

    xrchandle<ND_ModelDescriptor_J03> now = w->getDependencies()->get(0)->getToModelDescriptor();
    EXPECT_TRUE(now->getName() == text(c.expected.name));
    EXPECT_TRUE(now->getLibraryName() == text(c.expected.library));
    // Compared with the held type, not `expected.type`, because retargeting keeps the type.
    EXPECT_TRUE(now->getType() == text(c.held.type));
    EXPECT_TRUE(now->getSubType() == xstring("sheet"));
    EXPECT_EQ(now->getRevNum(), 4);
    bool changed = std::string(c.expected.name) != c.held.name || text(c.expected.library) != text(c.held.library);
    // An unchanged target must be the very same descriptor object, not an equal copy; a changed
    // one must be a new object, since the original is still in use by `object`.
    EXPECT_EQ(now.get() != target.get(), changed);
    EXPECT_EQ(xml(xobjectof(object.get())), before);
}

INSTANTIATE_TEST_SUITE_P(L01, NdRetargetDependencies, ::testing::ValuesIn(retargetCases), caseName<RetargetCase>);

TEST(NdDependencySetL01, RetargetTakesTheLibraryNameAsGiven)
{
    // Covers a default string, an empty one and a real name: whichever is given has to come back
    // from the new descriptor as it was passed.
    struct {
        xstring library;
    } cases[] = {{xstring()}, {xstring("")}, {xstring("iso")}};
    for (auto &c : cases) {
        xrchandle<ND_Dependency_L01> object = placedBolt();
        xrchandle<ND_Dependency_L01_m> w(new ND_Dependency_L01_m(object));
        w->retarget("nut", c.library);
        EXPECT_TRUE(w->getToModelDescriptor()->getLibraryName() == c.library);
        EXPECT_TRUE(w->getToModelDescriptor()->getName() == xstring("nut"));
        EXPECT_TRUE(object->getToModelDescriptor()->getName() == xstring("bolt"));
    }
    // One name, one descriptor: the same walk.
    xrchandle<ND_ModelDependencies_L01_m> set(new ND_ModelDependencies_L01_m(modelDependencies({placedBolt()})));
    // The key is the library name and the descriptor has no library, so its name "lib" becomes the
    // new library, as in the library rows of the table above.
    EXPECT_TRUE(set->retargetDependency("std", descriptor("lib", nullptr, "part")));
    EXPECT_TRUE(set->getDependencies()->get(0)->getToModelDescriptor()->getLibraryName() == xstring("lib"));
    xrchandle<ND_ModelDependencies_L01_m> none(new ND_ModelDependencies_L01_m(nullptr));
    EXPECT_FALSE(none->retargetDependency("bolt", descriptor("nut", "std")));
    EXPECT_TRUE(none->modified.isNull());
}

/* ---- the overlay of new dependencies ---- */

/* As the version chain lays a second set over a model's own: each new one
** removes its counterpart, then the whole new set follows. */
xrchandle<ND_ModelDependencies_L01_m> overlay(xrchandle<ND_ModelDependencies_L01> own,
                                              xrchandle<ND_DependencySet_L01> news)
{
    xrchandle<ND_ModelDependencies_L01_m> w(new ND_ModelDependencies_L01_m(own));
    for (int32_t i = 0; i < news->length(); i++) {
        xrchandle<ND_Dependency_L01> d = news->get(i);
        xrchandle<ND_Component_J03> part = d->getComponent();
        // The result is ignored, since a new dependency need not have a counterpart. A missing
        // component is passed as -1, which matches no component id, leaving the target as the only
        // way to match.
        w->removeDependency(d->getToModelDescriptor(), d->getDepType(), part.isNull() ? -1 : part->getId());
    }
    // Appended only after all removals. If each were added right after its own removal, a later
    // new dependency with the same kind and target could remove an earlier new one.
    w->addDependencies(news);
    return w;
}

TEST(NdDependencyOverlay, OverNothingGivesExactlyTheNewSet)
{
    xrchandle<ND_DependencySet_L01> news = setOf({placedBolt(), memberBolt()});
    // Each removal finds no set and does nothing; the addition then creates one holding just the
    // new dependencies.
    xrchandle<ND_ModelDependencies_L01_m> w = overlay(nullptr, news);
    EXPECT_EQ(heldBy(w), (std::vector<ND_Dependency_L01 *>{news->get(0).get(), news->get(1).get()}));
    xrchandle<ND_ModelDependencies_L01> expected(new ND_ModelDependencies_L01_i(news));
    // The new elements are wrapped, yet the result must serialise like a plain object built
    // directly from the same set.
    EXPECT_EQ(xml(xobjectof(w.get())), xml(xobjectof(expected.get())));
}

TEST(NdDependencyOverlay, EachNewOneRemovesAtMostOneOld)
{
    xrchandle<ND_Dependency_L01> bolt1 = placedBolt(), bolt2 = placedBolt(), member = memberBolt(),
                                 loose = placedBoltAlone();
    xrchandle<ND_ModelDependencies_L01> own = modelDependencies({bolt1, member, bolt2, loose});
    const std::string before = xml(xobjectof(own.get()));
    xrchandle<ND_Dependency_L01> newBolt = dependency(descriptor("bolt", "std", "part", 5), kPlaced, 21),
                                 newMember = dependency(descriptor("nut", "std"), kMember, 11),
                                 newPin = dependency(descriptor("pin", "std"), kPlaced, 30);
    // `newBolt` matches by target despite its other revision and component, and takes `bolt1`
    // only. `newMember` names nut but shares component 11, so `member` goes. `newPin` matches
    // nothing, its id 30 being unknown. `bolt2` and `loose` remain in their old order, followed by
    // the three new ones.
    xrchandle<ND_ModelDependencies_L01_m> w = overlay(own, setOf({newBolt, newMember, newPin}));
    EXPECT_EQ(heldBy(w), (std::vector<ND_Dependency_L01 *>{bolt2.get(), loose.get(), newBolt.get(), newMember.get(),
                                                           newPin.get()}));
    EXPECT_EQ(xml(xobjectof(own.get())), before);
}

TEST(NdDependencyOverlay, IsWrittenAndReadAsTheModelDependencies)
{
    xrchandle<ND_ModelDescriptor_J03> sub(new ND_ModelDescriptor_J03_i("sub", xstring(), "asm", "flex", 5));
    xrchandle<ND_Dependency_L01> stays(new ND_Dependency_L01_i(sub, "sub.asm", "std.lib", -3, "", XINT_NULL, 0, nullptr,
                                                               indirect(), nullptr, nullptr));
    xrchandle<ND_Dependency_L01> old(new ND_Dependency_L01_i(
        descriptor("bolt", "std", "part", 2), "bolt.prt", xstring(), kPlaced, "placed", 0, 1,
        new ND_Component_J03_i(11, 1, 2, nullptr, "bolt-1", nullptr, 0, -1), nullptr, nullptr, nullptr));
    xrchandle<ND_CompInstrReplWith_L01_i> with(ND_CompInstrReplWith_L01_i::factory(0));
    with->setmodel("bolt<M8>");
    xrchandle<ND_CompInstrReplace_L01_i> replace(ND_CompInstrReplace_L01_i::factory(0));
    replace->setByFamTab(with.get());
    xrchandle<ND_CompInstruction_L01_i> instruction(new ND_CompInstruction_L01_i());
    instruction->setReplace(replace.get());
    // Agrees with `old` in kind, target name and component id and differs in revision, so it takes
    // its place. It also carries a parameter set and an instruction, which puts those nested
    // objects into the written form.
    xrchandle<ND_Dependency_L01> replacement(new ND_Dependency_L01_i(
        descriptor("bolt", "std", "part", 3), "bolt.prt", xstring(), kPlaced, "placed", 0, 1,
        new ND_Component_J03_i(11, 1, 3, nullptr, "bolt-1", nullptr, 1, -1), nullptr, paramSet({}), instruction.get()));
    xrchandle<ND_ModelDependencies_L01> own = modelDependencies({old, stays});
    // `old` was listed first, but the result is `stays` followed by `replacement`: a replacement
    // goes to the end, not into the slot of the one it removes. The golden text depends on that
    // order.
    xrchandle<ND_ModelDependencies_L01_m> w = overlay(own, setOf({replacement}));
    ndbindtest::expectGolden("moddeps-l01-overlay", xany(xobjectof(w.get())));
}

} // namespace
