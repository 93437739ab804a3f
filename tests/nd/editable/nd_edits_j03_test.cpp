/*
** The model editor's edits of J03 and L01 models: every edit leaves each
** object it was given reading exactly as before; the parameter, dependency
** and renaming rules as tables; goldens of an edited model and of a
** retargeted dependency list.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/nd/editable/ndeditstest.h"

namespace {

using namespace ndeditstest;

// A null string reads as "nil" and an empty one as nothing, so the expected strings can tell a
// cleared library, "b<nil>", from an empty one, "b<>".
std::string text(const xstring &s) { return s.IsNull() ? "nil" : std::string(xstrview(s)); }

// With %g a whole number prints without a decimal point, so 9.0 gives "9" and -4.0 gives "-4". The
// expected strings rely on that short form.
std::string number(double v)
{
    char out[32];
    snprintf(out, sizeof out, "%g", v);
    return out;
}

/* name=value of each parameter, in order. */
template <class Set> std::string parametersOf(const xrchandle<Set> &set)
{
    // A null set and a set whose array is null both end up as a null array here, and both read as
    // "none". An array that is present but has no elements reads as "" instead, a difference
    // several tests check.
    xrchandle<ND_ParamArray> array = set.isNull() ? nullptr : set->getParameters();
    if (array.isNull())
        return "none";
    std::string out;
    for (int32_t i = 0; i < array->length(); i++) {
        xrchandle<ND_Parameter_J03> p = array->get(i);
        // Each entry ends with a space, the last one too, so an expected string must end with one:
        // "A=1 B=2 ".
        out += text(p->getDefinition()->getVyrEName()) + "=" + number(p->getValue()->getValue()->getReal()) + " ";
    }
    return out;
}

/* name<library>:type of each dependency's target, in order. */
template <class List> std::string targetsOf(const xrchandle<List> &list)
{
    // The type is left to auto because the J03 and L01 lists are both read here. As with
    // parameters, an absent list or set reads as "none" and an empty set as "".
    auto set = list.isNull() ? nullptr : list->getDependencies();
    if (set.isNull())
        return "none";
    std::string out;
    for (int32_t i = 0; i < set->length(); i++) {
        xrchandle<ND_ModelDescriptor_J03> d = set->get(i)->getToModelDescriptor();
        out += text(d->getName()) + "<" + text(d->getLibraryName()) + ">:" + text(d->getType()) + " ";
    }
    return out;
}

// Appends the descriptors in the order given. A null entry is appended as well, which the "a
// target list" case uses to show that a null target does no harm.
xrchandle<nd_target_list_j03> targetList(std::initializer_list<xrchandle<ND_ModelDescriptor_J03>> list)
{
    xrchandle<nd_target_list_j03> s(new nd_target_list_j03());
    for (const auto &d : list)
        s->append(d);
    return s;
}

xrchandle<nd_dependency_list_j03> dependencyList(std::initializer_list<xrchandle<ND_Dependency_J03>> list)
{
    xrchandle<nd_dependency_list_j03> s(new nd_dependency_list_j03());
    for (const auto &d : list)
        s->append(d);
    return s;
}

// The contents let different rules show different results. A occurs twice with the values 1 and 3,
// so removing the first can be told from removing both. Bolt, component 11, has parameters, while
// nut, component 12, has none.
xrchandle<ND_Model_J03> fullModel()
{
    return model(paramSet({{u"A", 1}, {u"B", 2}, {u"A", 3}}),
                 dependencies({dependency("bolt", "std", "part", 11, paramSet({{u"P", 1}, {u"Q", 2}})),
                               dependency("nut", "std", "part", 12)}),
                 familyTable({"T", {"d1"}, {"d1"}, {{"A", {"d1"}, {"d1"}, {}}}}));
}

// The L01 counterpart, with A only once. The dependency type is passed as the number 0x20 instead
// of a name, and the tests below expect targetsOf to read it back as "part".
xrchandle<ND_Model_L01> fullModelL01()
{
    return modelL01(paramSet({{u"A", 1}, {u"B", 2}}),
                    dependenciesL01({dependencyL01("bolt", "std", 0x20, 11, paramSet({{u"P", 1}})),
                                     dependencyL01("nut", "std", 0x20, 12)}));
}

/* A visitor that puts a new dependency in place of the one on nut. */
struct ReplaceNut : DependencyVisitor_L01 {
    xrchandle<ND_Dependency_L01> visit(xrchandle<ND_Dependency_L01> d) override
    {
        // The null check has to come first because the name is read through the descriptor. The
        // replacement keeps library and type but has another name and 14 in place of 12, so a swap
        // shows up in targetsOf.
        if (!d.isNull() && d->getToModelDescriptor()->getName() == "nut")
            return dependencyL01("washer", "std", 0x20, 14);
        // Handing back the same handle means no change. The forwarding test expects
        // forEachDependency to answer false when the visitor replaced nothing.
        return d;
    }
};

/* An edit gives the objects it will use, then returns the edit itself: it
** wraps and edits, and its wrappers end with it. */
struct Edit {
    const char *name;
    // The two stages leave room for a snapshot between them: the outer function builds and
    // registers the objects, the inner one does the editing. The inner one must capture by value,
    // since the locals of the outer one are gone by the time it runs.
    std::function<std::function<void()>(Given &)> prepare;
};

// The raw pointer turns into a handle on return. Used as a temporary, the wrapper lives to the end
// of the full expression, so it is released right after the edit called on it.
template <class W, class X> xrchandle<W> wrap(const xrchandle<X> &object) { return new W(object); }

// One row for each edit under test. Whatever an edit receives, be it model, table, name list or
// single value, has to pass through g, or the snapshot does not cover it. What the edits answer is
// ignored here and checked by the tables further down.
const Edit kEdits[] = {
    {"model assignValues",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         auto t = g(valueTable({{"A", 9}}));
         return [=] { wrap<ND_Model_J03_m>(m)->assignValues(t); };
     }},
    {"model removeParameter",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         return [=] { wrap<ND_Model_J03_m>(m)->removeParameter("A"); };
     }},
    {"model removeParameters",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         auto names = g(strings({"A", "B"}));
         return [=] { wrap<ND_Model_J03_m>(m)->removeParameters(names); };
     }},
    {"model addParameter",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         auto p = g(parameter(u"C", 4));
         return [=] { wrap<ND_Model_J03_m>(m)->addParameter(p); };
     }},
    {"model addParameters",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         auto ps = g(parameters({{u"C", 4}, {u"D", 5}}));
         return [=] { wrap<ND_Model_J03_m>(m)->addParameters(ps); };
     }},
    {"model retargetDependencies",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         auto t = g(retargets({{"bolt", descriptor("screw", "iso")}}));
         return [=] { wrap<ND_Model_J03_m>(m)->retargetDependencies(t); };
     }},
    {"model retargetDependency",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         auto d = g(descriptor("screw", "iso"));
         return [=] { wrap<ND_Model_J03_m>(m)->retargetDependency("nut", d); };
     }},
    {"model removeDependency",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         auto d = g(descriptor("bolt", "std"));
         return [=] { wrap<ND_Model_J03_m>(m)->removeDependency(d); };
     }},
    {"model removeDependencies",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         auto l = g(targetList({descriptor("nut", "std")}));
         return [=] { wrap<ND_Model_J03_m>(m)->removeDependencies(l); };
     }},
    {"model addDependency",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         auto d = g(dependency("pin", "std", "part", 13));
         return [=] { wrap<ND_Model_J03_m>(m)->addDependency(d); };
     }},
    {"model addDependencies",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         auto l = g(dependencyList({dependency("pin", "std", "part", 13)}));
         return [=] { wrap<ND_Model_J03_m>(m)->addDependencies(l); };
     }},
    {"model renameModel",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         // Renaming is called on the copy that modifiable() returns, not on the wrapper. The
         // original descriptor must still read as it did before.
         return [=] { wrap<ND_Model_J03_m>(m)->modifiable()->renameModel("b", "l"); };
     }},
    {"set assignNamedValue",
     [](Given &g) -> std::function<void()> {
         auto set = g(paramSet({{u"A", 1}}));
         auto v = g(real(7));
         return [=] { wrap<ND_ParamSet_J03_m>(set)->assignNamedValue("A", v); };
     }},
    {"parameter assignSimpleValue",
     [](Given &g) -> std::function<void()> {
         auto p = g(parameter(u"A", 1));
         auto v = g(real(7));
         return [=] { wrap<ND_Parameter_J03_m>(p)->assignSimpleValue(v); };
     }},
    {"list removeComponentParameters",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModel());
         auto t = g(stringTable({{"11", "P"}}));
         // Only the list is wrapped, but the whole model was registered, so a change that reached
         // the model through its list would also be noticed. The key "11" is the component id of
         // bolt, the value "P" one of its parameters.
         return [=] { wrap<ND_ModelDependencies_J03_m>(m->getDependencies())->removeComponentParameters(t); };
     }},
    {"dependency retarget",
     [](Given &g) -> std::function<void()> {
         auto d = g(dependency("bolt", "std", "part", 11));
         return [=] { wrap<ND_Dependency_J03_m>(d)->retarget("screw", "iso"); };
     }},
    {"dependency removeParameter",
     [](Given &g) -> std::function<void()> {
         auto d = g(dependency("bolt", "std", "part", 11, paramSet({{u"P", 1}})));
         return [=] { wrap<ND_Dependency_J03_m>(d)->removeParameter("P"); };
     }},
    {"dependency addParameter",
     [](Given &g) -> std::function<void()> {
         auto d = g(dependency("bolt", "std", "part", 11));
         auto p = g(parameter(u"P", 1));
         return [=] { wrap<ND_Dependency_J03_m>(d)->addParameter(p); };
     }},
    {"L01 model assignValues",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModelL01());
         auto t = g(valueTable({{"B", 9}}));
         return [=] { wrap<ND_Model_L01_m>(m)->assignValues(t); };
     }},
    {"L01 model removeParameter",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModelL01());
         return [=] { wrap<ND_Model_L01_m>(m)->removeParameter("A"); };
     }},
    {"L01 model removeParameters",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModelL01());
         auto names = g(strings({"B"}));
         return [=] { wrap<ND_Model_L01_m>(m)->removeParameters(names); };
     }},
    {"L01 model retargetDependencies",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModelL01());
         // No dependency is named "std", so this key can only match by library, and it matches
         // both bolt and nut.
         auto t = g(retargets({{"std", descriptor("x", "iso")}}));
         return [=] { wrap<ND_Model_L01_m>(m)->retargetDependencies(t); };
     }},
    {"L01 model removeDependency",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModelL01());
         auto d = g(descriptor("nut", "std"));
         // The forwarding test expects the same arguments to remove nut. Nut was built with 12, so
         // the -1 does not have to equal that number for a match.
         return [=] { wrap<ND_Model_L01_m>(m)->removeDependency(d, 0x20, -1); };
     }},
    {"L01 model forEachDependency",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModelL01());
         return [=] {
             // The visitor is a local of the edit. It is passed to forEachDependency as an lvalue
             // and outlives the call.
             ReplaceNut visitor;
             wrap<ND_Model_L01_m>(m)->forEachDependency(visitor);
         };
     }},
    {"L01 model copy additions",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModelL01());
         auto p = g(parameter(u"C", 4));
         auto ps = g(parameters({{u"D", 5}}));
         auto d = g(dependencyL01("pin", "std", 0x20, 13));
         auto ds = g(setOf<ND_DependencySet_L01>({dependencyL01("cap", "std", 0x20, 15)}));
         auto target = g(descriptor("screw", "iso"));
         // Runs several edits on one copy, so additions, a retargeting and a renaming build on
         // each other. The wrapper is held in w, not in a temporary, and so stays alive for all of
         // them.
         return [=] {
             xrchandle<ND_Model_L01_m> w = wrap<ND_Model_L01_m>(m);
             xrchandle<ND_Model_L01_mi> copy = w->modifiable();
             copy->addParameter(p);
             copy->addParameters(ps);
             copy->addDependency(d);
             copy->addDependencies(ds);
             copy->retargetDependency("bolt", target);
             // A null library keeps the old one when renaming, so only the name changes here.
             copy->renameModel("b", xstring());
         };
     }},
    {"L01 list removeComponentParameters",
     [](Given &g) -> std::function<void()> {
         auto m = g(fullModelL01());
         auto t = g(stringTable({{"11", "P"}}));
         return [=] {
             wrap<ND_ModelDependencies_L01_m>(m->getDependencies())->modifiable()->removeComponentParameters(t);
         };
     }},
    {"L01 dependency parameters",
     [](Given &g) -> std::function<void()> {
         auto d = g(dependencyL01("bolt", "std", 0x20, 11, paramSet({{u"P", 1}})));
         auto p = g(parameter(u"Q", 2));
         return [=] {
             // The removal goes through the wrapper and the addition straight to its copy. Both
             // ways of editing must leave the dependency and its parameter set as they were.
             xrchandle<ND_Dependency_L01_m> w = wrap<ND_Dependency_L01_m>(d);
             w->removeParameter("P");
             w->modifiable()->addParameter(p);
         };
     }},
};

TEST(NdEditsJ03, NoEditChangesWhatItWasGiven)
{
    for (const Edit &e : kEdits) {
        SCOPED_TRACE(e.name);
        // A fresh Given for each row keeps the objects of one edit out of the check of the next.
        Given given;
        std::function<void()> edit = e.prepare(given);
        // The order matters: prepare registers the objects, the snapshot records how they read,
        // and only then does the edit run. A snapshot taken after the edit would compare the
        // changed state with itself and pass.
        given.snapshot();
        edit();
        given.expectUnchanged(e.name);
    }
}

/* ---- Parameters */

struct ParameterCase {
    const char *name;
    // The edit gets a bare pointer and must not keep it. The handle in the test loop owns the
    // wrapper.
    std::function<bool(ND_ParamSet_J03_m *)> edit;
    bool result;
    const char *after; // the wrapper's parameters afterwards
};

// Each case starts from A=1 B=2 A=3 and checks three things: the answer, what the wrapper reads
// afterwards, and that the wrapped set still reads as at the start.
TEST(NdEditsJ03, ParametersByName)
{
    const ParameterCase cases[] = {
        {"letter case differs", [](ND_ParamSet_J03_m *w) { return w->removeParameter("a"); }, false, "A=1 B=2 A=3 "},
        {"the first of two removed", [](ND_ParamSet_J03_m *w) { return w->removeParameter("A"); }, true, "B=2 A=3 "},
        {"a null name removes none", [](ND_ParamSet_J03_m *w) { return w->removeParameter(xstring()); }, false,
         "A=1 B=2 A=3 "},
        {"a list, null names skipped",
         [](ND_ParamSet_J03_m *w) {
             // The first A and the B go, the null name is passed over and Z matches nothing, which
             // leaves A=3. The answer is still true although one name was not found.
             return w->removeParameters(strings({"A", xstring(), "B", "Z"}));
         },
         true, "A=3 "},
        {"both of one name assigned",
         [](ND_ParamSet_J03_m *w) {
             // Assigning differs from removing: the key A reaches both parameters of that name, so
             // 1 and 3 both become 9, whereas one removal of A takes just the first.
             return w->assignValues(valueTable({{"A", 9}}));
         },
         true, "A=9 B=2 A=9 "},
        {"no name a key",
         [](ND_ParamSet_J03_m *w) {
             // Names are compared with letter case, so "a" finds neither A. With nothing assigned
             // the answer is false.
             return w->assignValues(valueTable({{"a", 9}}));
         },
         false, "A=1 B=2 A=3 "},
        {"one named value", [](ND_ParamSet_J03_m *w) { return w->assignNamedValue("B", real(-4)); }, true,
         "A=1 B=-4 A=3 "},
        {"added after", [](ND_ParamSet_J03_m *w) { return w->addParameter(parameter(u"C", 5)); }, true,
         "A=1 B=2 A=3 C=5 "},
        {"several added",
         [](ND_ParamSet_J03_m *w) {
             return w->addParameters(parameters({{u"C", 5}, {u"D", 6}}));
         },
         true, "A=1 B=2 A=3 C=5 D=6 "},
    };
    for (const ParameterCase &c : cases) {
        SCOPED_TRACE(c.name);
        xrchandle<ND_ParamSet_J03> set = paramSet({{u"A", 1}, {u"B", 2}, {u"A", 3}});
        xrchandle<ND_ParamSet_J03_m> w(new ND_ParamSet_J03_m(set));
        EXPECT_EQ(c.edit(w.get()), c.result);
        // The wrapper is itself an ND_ParamSet_J03, so a handle of the base type lets parametersOf
        // read it through the same getters as a plain set.
        EXPECT_EQ(parametersOf(xrchandle<ND_ParamSet_J03>(w.get())), c.after);
        // Reads the wrapped set, not the wrapper. An edit that wrote through to the original would
        // show up here even if the wrapper read correctly.
        EXPECT_EQ(parametersOf(set), "A=1 B=2 A=3 ");
    }
}

// The stored names are UTF-16 and the name looked up is a narrow literal, so the two must be
// brought to one form before comparing. Lange, without the umlaut, is there to show that the near
// match is not taken.
TEST(NdEditsJ03, AWideNameIsComparedWide)
{
    xrchandle<ND_ParamSet_J03_m> w(new ND_ParamSet_J03_m(paramSet({{u"Länge", 1}, {u"Lange", 2}})));
    EXPECT_TRUE(w->removeParameter("Länge"));
    EXPECT_EQ(parametersOf(xrchandle<ND_ParamSet_J03>(w.get())), "Lange=2 ");
}

TEST(NdEditsJ03, OverAnAbsentSetTheTestsAnswerFalseAndAddingStartsOne)
{
    xrchandle<ND_ParamSet_J03_m> none(new ND_ParamSet_J03_m(nullptr));
    EXPECT_FALSE(none->removeParameter("A"));
    EXPECT_FALSE(none->removeParameters(strings({"A"})));
    EXPECT_FALSE(none->assignValues(valueTable({{"A", 1}})));
    EXPECT_FALSE(none->assignNamedValue("A", real(1)));
    // The four refused edits made no copy: over a null set the wrapper still has nothing modified.
    EXPECT_TRUE(none->modified.isNull());
    // Adding an empty list counts as an edit. It answers true and creates the set, but that set
    // has no array yet, so it reads as "none" and not as "".
    EXPECT_TRUE(none->addParameters(parameters({})));
    EXPECT_FALSE(none->modified.isNull());
    EXPECT_EQ(parametersOf(xrchandle<ND_ParamSet_J03>(none.get())), "none");
    EXPECT_TRUE(none->addParameter(parameter(u"C", 5)));
    EXPECT_EQ(parametersOf(xrchandle<ND_ParamSet_J03>(none.get())), "C=5 ");

    /* Through a model without parameter set the model is still copied. */
    xrchandle<ND_Model_J03_m> m(new ND_Model_J03_m(model(nullptr, nullptr)));
    // Unlike the set wrapper above, the model wrapper copies its model before it knows whether
    // there is anything to remove. A false answer therefore does not mean that modified is null.
    EXPECT_FALSE(m->removeParameter("A"));
    EXPECT_FALSE(m->modified.isNull());
    EXPECT_TRUE(m->getParameters().isNull());
    EXPECT_TRUE(m->addParameter(parameter(u"C", 5)));
    EXPECT_EQ(parametersOf(m->getParameters()), "C=5 ");
}

// Follows three levels by identity: the parameter, its value object and the simple value inside.
// The edit must replace the value object in the copy and leave the original chain pointing at the
// same objects as before.
TEST(NdEditsJ03, AssigningAValueCopiesTheValueAndKeepsItsTolerance)
{
    xrchandle<ND_Parameter_J03> p = parameter(u"A", 1);
    xrchandle<ND_Value_J03> wrappedValue = p->getValue();
    xrchandle<ND_SimpleValue_J03> oldSimple = wrappedValue->getValue();
    xrchandle<ND_Parameter_J03_m> w(new ND_Parameter_J03_m(p));
    xrchandle<ND_SimpleValue_J03> seven = real(7);
    w->assignSimpleValue(seven);
    // The simple value is taken over as the very object passed in, not copied, so the caller and
    // the edited parameter share it.
    EXPECT_EQ(w->getValue()->getValue().get(), seven.get());
    // The tolerance belongs to the value object, not to the simple value. It has to be carried
    // over when the value object is copied.
    EXPECT_EQ(w->getValue()->getDoubleEpsilon(), 1e-6);
    EXPECT_NE(w->getValue().get(), wrappedValue.get());
    // The original parameter still holds its old value object, and that one still holds its old
    // simple value of 1.
    EXPECT_EQ(p->getValue().get(), wrappedValue.get());
    EXPECT_EQ(wrappedValue->getValue().get(), oldSimple.get());
    EXPECT_EQ(oldSimple->getReal(), 1.0);

    /* A parameter without value takes none. */
    xrchandle<ND_Parameter_J03_m> bare(
        new ND_Parameter_J03_m(new ND_Parameter_J03_i(parameter(u"B", 0)->getDefinition(), nullptr)));
    // With no value object there is nothing to put the simple value into, so the call leaves the
    // value null and does not create one.
    bare->assignSimpleValue(seven);
    EXPECT_TRUE(bare->getValue().isNull());
}

/* ---- Dependencies */

struct DependencyCase {
    const char *name;
    std::function<bool(ND_ModelDependencies_J03_m *)> edit;
    bool result;
    // What targetsOf reads from the wrapper afterwards. When an edit matches nothing, this is the
    // starting list.
    const char *after;
};

// Starts each case from two bolts with a nut between them, so the result shows whether the first
// match or all matches were changed. A true answer does not prove a change: several cases answer
// true and leave the list as it was.
TEST(NdEditsJ03, DependencyLists)
{
    const char *all = "bolt<std>:part nut<std>:part bolt<std>:part ";
    const DependencyCase cases[] = {
        {"RevNum differs: the first of two removed",
         [](ND_ModelDependencies_J03_m *w) { return w->removeDependency(descriptor("bolt", "std", "part", 9)); }, true,
         "nut<std>:part bolt<std>:part "},
        {"letter case differs",
         [](ND_ModelDependencies_J03_m *w) { return w->removeDependency(descriptor("Bolt", "std", "part")); }, false,
         all},
        {"a null library is not an empty one",
         [](ND_ModelDependencies_J03_m *w) { return w->removeDependency(descriptor("nut", nullptr, "part")); }, false,
         all},
        {"kind and component take no part",
         [](ND_ModelDependencies_J03_m *w) { return w->removeDependency(descriptor("nut", "std", "part", 4)); }, true,
         "bolt<std>:part bolt<std>:part "},
        {"an empty target list", [](ND_ModelDependencies_J03_m *w) { return w->removeDependencies(targetList({})); },
         true, all},
        {"a target list",
         [](ND_ModelDependencies_J03_m *w) {
             // Only nut is found. The target that matches nothing and the null entry are passed
             // over, and neither turns the answer to false.
             return w->removeDependencies(targetList({descriptor("nut", "std"), descriptor("gone", "std"), nullptr}));
         },
         true, "bolt<std>:part bolt<std>:part "},
        {"retargeted by name",
         [](ND_ModelDependencies_J03_m *w) {
             // Both bolts are retargeted, unlike a removal by descriptor, which takes only the
             // first match.
             return w->retargetDependencies(retargets({{"bolt", descriptor("screw", "iso")}}));
         },
         true, "screw<iso>:part nut<std>:part screw<iso>:part "},
        {"another Type leaves it",
         [](ND_ModelDependencies_J03_m *w) {
             // The dependencies have the type part and the new target has asm, so they stay as
             // they are, yet the answer is true.
             return w->retargetDependencies(retargets({{"bolt", descriptor("screw", "iso", "asm")}}));
         },
         true, all},
        {"by library: the found library",
         [](ND_ModelDependencies_J03_m *w) {
             // The key "std" is no dependency's name, so it is matched against the library. Only
             // the library of the found descriptor is used: bolt<std> becomes bolt<iso>, and the
             // name x appears nowhere.
             return w->retargetDependencies(retargets({{"std", descriptor("x", "iso")}}));
         },
         true, "bolt<iso>:part nut<iso>:part bolt<iso>:part "},
        {"by library: the found name without a library",
         [](ND_ModelDependencies_J03_m *w) {
             // When the found descriptor has no library, its name takes that place: bolt<std>
             // becomes bolt<lib2>.
             return w->retargetDependencies(retargets({{"std", descriptor("lib2", nullptr)}}));
         },
         true, "bolt<lib2>:part nut<lib2>:part bolt<lib2>:part "},
        {"another Type by one retargeting",
         [](ND_ModelDependencies_J03_m *w) {
             return w->retargetDependency("nut", descriptor("screw", nullptr, "asm"));
         },
         true, all},
        {"one retargeting",
         [](ND_ModelDependencies_J03_m *w) { return w->retargetDependency("nut", descriptor("screw", nullptr)); }, true,
         "bolt<std>:part screw<nil>:part bolt<std>:part "},
        {"added", [](ND_ModelDependencies_J03_m *w) { return w->addDependency(dependency("pin", "p", "part", 5)); },
         true, "bolt<std>:part nut<std>:part bolt<std>:part pin<p>:part "},
        {"an empty list added", [](ND_ModelDependencies_J03_m *w) { return w->addDependencies(dependencyList({})); },
         true, all},
    };
    for (const DependencyCase &c : cases) {
        SCOPED_TRACE(c.name);
        xrchandle<ND_ModelDependencies_J03> list =
            dependencies({dependency("bolt", "std", "part", 11), dependency("nut", "std", "part", 12),
                          dependency("bolt", "std", "part", 13)});
        xrchandle<ND_ModelDependencies_J03_m> w(new ND_ModelDependencies_J03_m(list));
        EXPECT_EQ(c.edit(w.get()), c.result);
        EXPECT_EQ(targetsOf(xrchandle<ND_ModelDependencies_J03>(w.get())), c.after);
        // The copy is made in every case, including those that answer false or change nothing.
        // Callers cannot take a non-null modified as a sign of a real change.
        EXPECT_FALSE(w->modified.isNull());
        EXPECT_EQ(targetsOf(list), all);
    }
}

// Removing an entry copies the list but not the dependencies that remain. The check is by
// identity, since a copied nut would read the same.
TEST(NdEditsJ03, RemovingDependenciesCopiesNoDependency)
{
    xrchandle<ND_Dependency_J03> bolt = dependency("bolt", "std", "part", 11),
                                 nut = dependency("nut", "std", "part", 12);
    xrchandle<ND_ModelDependencies_J03_m> w(new ND_ModelDependencies_J03_m(dependencies({bolt, nut})));
    EXPECT_TRUE(w->removeDependency(descriptor("bolt", "std")));
    // An ASSERT, not an EXPECT, because the next lines index entry 0 and must not run if the list
    // has another length.
    ASSERT_EQ(w->getDependencies()->length(), 1);
    // The remaining entry has no copy of its own, and its current object is the very nut that was
    // put in.
    EXPECT_TRUE(w->modified->Dependencies->get(0)->modified.isNull());
    EXPECT_EQ(w->modified->Dependencies->get(0)->current().get(), nut.get());
}

// The table maps a component id, written as text, to the name of the parameter to take out. The
// answer tells whether some component matched, not whether a parameter went: {"11", "Z"} answers
// true and leaves bolt with P=1 Q=2.
TEST(NdEditsJ03, ComponentParametersByComponentId)
{
    struct Case {
        std::vector<std::pair<const char *, const char *>> table;
        bool result;
        const char *bolt, *nut;
    } cases[] = {
        {{{"12", "P"}}, true, "P=1 Q=2 ", "none"},
        {{{"11", "Z"}}, true, "P=1 Q=2 ", "P=3 "},
        {{{"11", "Q"}, {"12", "P"}}, true, "P=1 ", "none"},
        {{{"99", "P"}, {"011", "P"}}, false, "P=1 Q=2 ", "P=3 "},
        {{}, false, "P=1 Q=2 ", "P=3 "},
    };
    for (const Case &c : cases) {
        // The middle dependency has the component id -1 and no parameter set, so the edit also has
        // to get past an entry with nothing to remove. It puts nut at index 2, which the check
        // below relies on.
        xrchandle<ND_ModelDependencies_J03_m> w(new ND_ModelDependencies_J03_m(dependencies(
            {dependency("bolt", "std", "part", 11, paramSet({{u"P", 1}, {u"Q", 2}})),
             dependency("loose", "std", "part", -1), dependency("nut", "std", "part", 12, paramSet({{u"P", 3}}))})));
        xrchandle<xstringdictionary> table(xstringdictionary_new());
        for (const auto &e : c.table)
            table->set(e.first, e.second);
        EXPECT_EQ(w->removeComponentParameters(table), c.result);
        xrchandle<ND_DependencySet_J03> set = w->getDependencies();
        EXPECT_EQ(parametersOf(set->get(0)->getParameters()), c.bolt);
        std::string nut = parametersOf(set->get(2)->getParameters());
        // Once its only parameter is gone, nut may be left with an empty array or with no set at
        // all. Both are accepted as "none".
        EXPECT_EQ(nut == "" ? "none" : nut, c.nut);
    }
}

TEST(NdEditsJ03, OverAnAbsentListTheTestsAnswerFalseAndAddingStartsOne)
{
    xrchandle<ND_ModelDependencies_J03_m> none(new ND_ModelDependencies_J03_m(nullptr));
    EXPECT_FALSE(none->removeDependency(descriptor("bolt", "std")));
    // An empty target list answers false here but true over a list that exists, so the answer
    // depends on the wrapped list and not on the targets.
    EXPECT_FALSE(none->removeDependencies(targetList({})));
    EXPECT_FALSE(none->retargetDependencies(retargets({})));
    EXPECT_FALSE(none->retargetDependency("bolt", descriptor("x", "y")));
    EXPECT_FALSE(none->removeComponentParameters(stringTable({{"11", "P"}})));
    EXPECT_TRUE(none->modified.isNull());
    EXPECT_TRUE(none->addDependency(dependency("pin", "p", "part", 5)));
    EXPECT_EQ(targetsOf(xrchandle<ND_ModelDependencies_J03>(none.get())), "pin<p>:part ");

    /* A copy without a list has no component to look at. */
    xrchandle<ND_ModelDependencies_J03_m> empty(new ND_ModelDependencies_J03_m(nullptr));
    EXPECT_FALSE(empty->modifiable()->removeComponentParameters(stringTable({{"11", "P"}})));
}

// One wrapper goes through a sequence of edits, and each step builds on the one before: refuse,
// add, remove, then retarget.
TEST(NdEditsJ03, OneDependency)
{
    xrchandle<ND_Dependency_J03> object = dependency("bolt", "std", "part", 11, nullptr, 4);
    xrchandle<ND_Dependency_J03_m> w(new ND_Dependency_J03_m(object));
    EXPECT_FALSE(w->removeParameter("P"));
    EXPECT_TRUE(w->getParameters().isNull());
    EXPECT_TRUE(w->addParameter(parameter(u"P", 1)));
    EXPECT_EQ(parametersOf(w->getParameters()), "P=1 ");
    EXPECT_TRUE(w->removeParameter("P"));
    // Removing the last parameter leaves an empty set behind, which reads as "" and not as the
    // "none" of an absent one.
    EXPECT_EQ(parametersOf(w->getParameters()), "");
    // Retargeting replaces the name and library and keeps the rest. The null library clears "std",
    // while the type part and the RevNum 4 stay.
    w->retarget("screw", xstring());
    xrchandle<ND_ModelDescriptor_J03> d = w->getToModelDescriptor();
    EXPECT_EQ(text(d->getName()), "screw");
    EXPECT_TRUE(d->getLibraryName().IsNull());
    EXPECT_EQ(text(d->getType()), "part");
    EXPECT_EQ(d->getRevNum(), 4);
    EXPECT_TRUE(object->getParameters().isNull());

    /* Around no dependency nothing happens. */
    xrchandle<ND_Dependency_J03_m> none(new ND_Dependency_J03_m(nullptr));
    none->retarget("x", "y");
    EXPECT_FALSE(none->removeParameter("P"));
    // Adding is refused too. This differs from the set and list wrappers, which start a new object
    // when they wrap null.
    EXPECT_FALSE(none->addParameter(parameter(u"P", 1)));
    EXPECT_TRUE(none->modified.isNull());
    xrchandle<ND_Dependency_L01_m> noneL01(new ND_Dependency_L01_m(nullptr));
    EXPECT_FALSE(noneL01->removeParameter("P"));
    EXPECT_TRUE(noneL01->modified.isNull());
}

/* ---- The model's name */

TEST(NdEditsJ03, RenamingKeepsTheLibraryForANullOneWhereRetargetingClearsIt)
{
    struct Case {
        xstring library;
        // The expected descriptors after renameModel and after retarget, in the form of show
        // below. They differ only in the first row, where the library is null: renaming keeps std,
        // retargeting gives nil.
        const char *renamed, *retargeted;
    } cases[] = {
        {xstring(), "b<std>:asm/nil/1", "b<nil>:asm/nil/1"},
        {"", "b<>:asm/nil/1", "b<>:asm/nil/1"},
        {"iso", "b<iso>:asm/nil/1", "b<iso>:asm/nil/1"},
    };
    // Shows sub type and RevNum as well, so that "b<std>:asm/nil/1" also proves that the parts not
    // meant to change were kept.
    auto show = [](const xrchandle<ND_ModelDescriptor_J03> &d) {
        return text(d->getName()) + "<" + text(d->getLibraryName()) + ">:" + text(d->getType()) + "/" +
               text(d->getSubType()) + "/" + std::to_string(d->getRevNum());
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.renamed);
        xrchandle<ND_Model_J03> j03 = fullModel();
        xrchandle<ND_Model_J03_m> wj(new ND_Model_J03_m(j03));
        EXPECT_TRUE(wj->modifiable()->renameModel("b", c.library));
        EXPECT_EQ(show(wj->getDescriptor()), c.renamed);
        EXPECT_EQ(show(j03->getDescriptor()), "asm<std>:asm/nil/1");

        xrchandle<ND_Model_L01_m> wl(new ND_Model_L01_m(fullModelL01()));
        EXPECT_TRUE(wl->modifiable()->renameModel("b", c.library));
        EXPECT_EQ(show(wl->getDescriptor()), c.renamed);

        // The L03 model is built around an L01 model, and its renaming must follow the same rule
        // for the library.
        xrchandle<ND_Model_L03_m> w3(new ND_Model_L03_m(new ND_Model_L03_i(fullModelL01())));
        EXPECT_TRUE(w3->modifiable()->renameModel("b", c.library));
        EXPECT_EQ(show(w3->getDescriptor()), c.renamed);

        // The dependency points at a descriptor that reads like the one of the model, so both
        // columns of the table start from the same values.
        xrchandle<ND_Dependency_J03_m> dj(new ND_Dependency_J03_m(dependency("asm", "std", "asm", 1)));
        dj->retarget("b", c.library);
        EXPECT_EQ(show(dj->getToModelDescriptor()), c.retargeted);
    }
}

/* ---- The L01 model forwards */

TEST(NdEditsJ03, TheL01ModelForwardsToItsSetAndList)
{
    xrchandle<ND_Model_L01> object = fullModelL01();
    xrchandle<ND_Model_L01_m> w(new ND_Model_L01_m(object));
    EXPECT_TRUE(w->assignValues(valueTable({{"B", 9}})));
    EXPECT_TRUE(w->removeParameter("A"));
    EXPECT_TRUE(w->removeParameters(strings({})));
    EXPECT_EQ(parametersOf(w->getParameters()), "B=9 ");
    EXPECT_TRUE(w->removeDependency(descriptor("nut", "std"), 0x20, -1));
    // The name, library and 11 fit bolt, but it was built with 0x20, so 0x21 finds nothing and
    // bolt stays.
    EXPECT_FALSE(w->removeDependency(descriptor("bolt", "std"), 0x21, 11));
    EXPECT_EQ(targetsOf(w->getDependencies()), "bolt<std>:part ");
    ReplaceNut visitor;
    // Nut was removed above, so the visitor hands every dependency back and the answer is false.
    // After nut is added again below, the same visitor answers true.
    EXPECT_FALSE(w->forEachDependency(visitor));
    EXPECT_TRUE(w->retargetDependencies(retargets({{"bolt", descriptor("screw", "iso")}})));
    // The wrapper and this handle must refer to the same copy. The test edits through both in turn
    // and reads the combined result from the wrapper.
    xrchandle<ND_Model_L01_mi> copy = w->modifiable();
    EXPECT_TRUE(copy->addDependencies(setOf<ND_DependencySet_L01>({dependencyL01("nut", "std", 0x20, 12)})));
    EXPECT_TRUE(w->forEachDependency(visitor));
    EXPECT_TRUE(copy->retargetDependency("washer", descriptor("cap", "std")));
    EXPECT_TRUE(copy->addParameters(parameters({{u"C", 1}})));
    EXPECT_EQ(targetsOf(w->getDependencies()), "screw<iso>:part cap<std>:part ");
    EXPECT_EQ(parametersOf(w->getParameters()), "B=9 C=1 ");
    EXPECT_EQ(targetsOf(object->getDependencies()), "bolt<std>:part nut<std>:part ");
    EXPECT_EQ(parametersOf(object->getParameters()), "A=1 B=2 ");

    /* A model without parameter set or dependencies: copied, and false. */
    xrchandle<ND_Model_L01_m> bare(new ND_Model_L01_m(modelL01(nullptr, nullptr)));
    EXPECT_FALSE(bare->removeParameter("A"));
    EXPECT_FALSE(bare->removeDependency(descriptor("nut", "std"), 0x20, -1));
    EXPECT_FALSE(bare->modified.isNull());
    EXPECT_TRUE(bare->modifiable()->addDependency(dependencyL01("nut", "std", 0x20, 12)));
    EXPECT_EQ(targetsOf(bare->getDependencies()), "nut<std>:part ");
}

TEST(NdEditsJ03, TheL01ListTakesParametersOutOfComponents)
{
    xrchandle<ND_ModelDependencies_L01_m> w(new ND_ModelDependencies_L01_m(fullModelL01()->getDependencies()));
    // Bolt loses its only parameter and then reads "". Nut also matches by id but has no parameter
    // set, which must do no harm.
    EXPECT_TRUE(w->modifiable()->removeComponentParameters(stringTable({{"11", "P"}, {"12", "P"}})));
    EXPECT_EQ(parametersOf(w->getDependencies()->get(0)->getParameters()), "");
    // No component has the id 13, so the answer is false although the list itself exists.
    EXPECT_FALSE(w->modifiable()->removeComponentParameters(stringTable({{"13", "P"}})));
    xrchandle<ND_ModelDependencies_L01_m> none(new ND_ModelDependencies_L01_m(nullptr));
    EXPECT_FALSE(none->modifiable()->removeComponentParameters(stringTable({{"11", "P"}})));
}

/* ---- Goldens */

TEST(NdEditsJ03, ARenamedModelWithRetargetedDependenciesIsWrittenAsTheModel)
{
    xrchandle<ND_Model_J03> object(
        new ND_Model_J03_i(descriptor("asm", "std", "asm"), nullptr,
                           dependencies({dependency("bolt", "std", "part", -1), dependency("nut", "old", "part", -1)}),
                           nullptr, nullptr, 1));
    // Taken before the wrapper is built, so the comparison below covers the whole written form of
    // the original and not just the fields the other tests read.
    const std::string before = xml(xobjectof(object.get()));
    xrchandle<ND_Model_J03_m> w(new ND_Model_J03_m(object));
    // The null library keeps std, so the model becomes bracket in the library std.
    EXPECT_TRUE(w->modifiable()->renameModel("bracket", xstring()));
    // Uses both kinds of key at once. "bolt" matches by name and gives screw in iso. "old" matches
    // the library of nut, and as the found descriptor has no library, its name becomes the
    // library: nut in new.
    EXPECT_TRUE(w->retargetDependencies(
        retargets({{"bolt", descriptor("screw", "iso")}, {"old", descriptor("new", nullptr)}})));
    EXPECT_EQ(xml(xobjectof(object.get())), before);
    // The cast hands the wrapper over as a plain ND_Model_J03, so the golden shows what is written
    // when a wrapper stands where a model is expected.
    ndbindtest::expectGolden("model-j03-renamed-retargeted", xany(xobjectof(static_cast<ND_Model_J03 *>(w.get()))));
}

// The sequence has a null entry in the middle, so finding the last item shows that the search goes
// on past it. Letter case counts, narrow and wide spellings of one name both match, and an empty
// name does not match the null entry.
TEST(NdEditsJ03, ThereIsAnItemOfTheName)
{
    xrchandle<ND_ItemSeq_J03> items(ND_ItemSeq_J03::create());
    items->append(item("d1"));
    items->append(nullptr);
    items->append(item("Länge"));
    struct {
        xstring name;
        bool has;
    } cases[] = {{"d1", true}, {"D1", false}, {u"Länge", true}, {"Länge", true}, {"", false}, {"gone", false}};
    for (const auto &c : cases)
        EXPECT_EQ(nd_instance_has_item(c.name, items), c.has) << text(c.name);
    EXPECT_FALSE(nd_instance_has_item("d1", nullptr));
}

} // namespace
