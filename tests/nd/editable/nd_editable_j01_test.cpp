/*
** The J01 model's wrappers, copies and editing operations, over the model of
** the nd-pobject fixture: every operation leaves the wrapped model and its
** arguments as they were written, and the wrapper writes what reads back
** into an equal graph; then the copy rules, the dependency walks and the
** cases without an object or a collection.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "nd/gen/editable/editable_j01.h"
#include "nd/gen/ndall.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndtest.h"
#include "tests/support/vyrtestthrow.h"

namespace {

using ndbindtest::describe;

// Exercises the J01 wrapper classes by comparing what a model says before and after editing. A
// wrapper reads from the object it was given until modifiable() makes a copy, and from that copy
// afterwards; edits such as addParameter go through this step. The tests build small graphs with
// the helpers below or read the fixture model, wrap them, edit, and check the wrapper's answers,
// the written XML and object addresses. Addresses matter because a copy shares its unchanged parts
// with the original, so a change made in a shared part would show up in the source.
typedef xrchandle<ND_ModelDescriptor_J01> Descriptor;
typedef xrchandle<ND_Parameter_J01> Param;
typedef xrchandle<ND_Dependency_J01> Dep;
typedef xrchandle<ND_Model_J01> Model;
typedef xtcsequence<xrchandle<ND_ModelDescriptor_J01>> DescriptorSeq;
typedef xtcdictionary<xrchandle<ND_ModelDescriptor_J01>> DescriptorDict;
typedef xtcdictionary<xrchandle<ND_Parameter_J01>> ParamDict;
typedef xtcdictionary<xrchandle<ND_ParamValue_J01>> ValueDict;
typedef xtcdict_m<ND_ParameterDict, ND_Parameter_J01, ND_Parameter_J01_m> Params_m;
typedef xtcseq_m<ND_DependencySet, ND_Dependency_J01_m> Deps_m;
typedef unsigned char byte;

// Passes null on as null, so absent objects can be described, written and compared through the
// same helpers. The second overload lets handles and plain pointers be used alike.
template <class T> xobject *xo(T *o) { return o ? xobjectof(o) : nullptr; }
template <class T> xobject *xo(const xrchandle<T> &h) { return xo(h.get()); }
template <class T> std::string xml(const T &o) { return ndbindtest::write(xany(xo(o))); }

/* The J01 model of the nd-pobject fixture, read afresh. */
Model fixtureModel()
{
    // The document's root is a sequence and the model is its first element. Each call parses
    // again, so a test never sees what another one did to its model.
    xany doc = ndbindtest::read(ndbindtest::golden("nd-pobject"));
    xany first = xanysequence::narrow(doc.toObject())->get(0);
    return ND_Model_J01::narrow(first.toObject());
}

Descriptor descriptor(const char *name, const char *type, const char *library, const char *sub = nullptr)
{
    // The constructor takes the subtype before the library, the reverse of this helper's order. A
    // null library gives a null string, which descriptor comparison keeps apart from an empty one.
    return new ND_ModelDescriptor_J01_i(name, type, sub, xstring(library));
}

xrchandle<ND_ParamValue_J01> value(double v) { return new ND_ParamValue_J01_i(v); }

Param param(const char *name, double v, byte system = 0, byte vyre = 0, byte db = 0)
{
    // The flags are passed as system, vyre, db. They are plain bytes and not bools so that
    // XBOOL_NULL can be given for an unset flag.
    return new ND_Parameter_J01_i(name, value(v), system, vyre, db);
}

Dep dependency(Descriptor target, int32_t componentId, xrchandle<ND_ParameterDict> params = nullptr)
{
    // Only the target, the component id and the parameters vary between tests; by default the
    // parameters are null, not an empty dictionary.
    return new ND_Dependency_J01_i(target, 0x8000, "r", 1, componentId, "c", "n.prt", xstring(), params);
}

/* A model holding the given dependencies and nothing else optional. */
Model modelWith(std::vector<Dep> deps)
{
    // Stays null for an empty list, so modelWith({}) gives a model whose dependencies attribute is
    // absent and not merely empty. A null entry in deps still creates the set and is added as a
    // null element.
    xrchandle<ND_ModelDependencies_J01_i> set;
    for (const Dep &d : deps) {
        if (set.isNull())
            set = new ND_ModelDependencies_J01_i();
        set->addDependency(d);
    }
    return new ND_Model_J01_i(descriptor("m", "part", nullptr), 1, nullptr, set.get(), nullptr);
}

/* The wrapper's current parameters, dependencies and their keys or targets. */
xrchandle<ND_ParameterDict> paramsOf(ND_Model_J01 *m)
{
    // Answers null both for an absent parameters object and for one without a dictionary. It
    // accepts wrappers too, since they derive from ND_Model_J01, and then reads their current
    // state.
    xrchandle<ND_ModelParameters_J01> p = m->getParameters();
    return p.isNull() ? nullptr : p->getParameters();
}

std::vector<std::string> keysOf(ND_ParameterDict *d)
{
    // The keys come in slot order with free slots skipped, so comparing with a list checks that
    // order too. A null dictionary gives the same empty list as an empty one; tests that must tell
    // them apart check for null themselves.
    std::vector<std::string> keys;
    for (int32_t i = 0; d && i < d->slotCount(); i++) {
        xstring key;
        if (d->getKeyAt(i, &key))
            keys.emplace_back(xstrview(key));
    }
    return keys;
}

Param paramOf(ND_Model_J01 *m, const char *name)
{
    // Stays null if there is no dictionary or no such name, so callers that dereference the result
    // rely on the entry being there.
    Param p;
    xrchandle<ND_ParameterDict> d = paramsOf(m);
    if (!d.isNull())
        d->lookup(name, &p);
    return p;
}

std::vector<Dep> depsOf(ND_Model_J01 *m)
{
    // Copies the handles and keeps null elements in their places, so positions match the set and
    // the dependencies stay alive whatever the wrapper does next.
    std::vector<Dep> out;
    xrchandle<ND_ModelDependencies_J01> deps = m->getDependencies();
    xrchandle<ND_DependencySet> set = deps.isNull() ? nullptr : deps->getDependencies();
    for (int32_t i = 0; !set.isNull() && i < set->length(); i++)
        out.push_back(set->get(i));
    return out;
}

/* "name|library|type" of each dependency's target. */
std::vector<std::string> targetsOf(ND_Model_J01 *m)
{
    std::vector<std::string> out;
    for (const Dep &d : depsOf(m)) {
        Descriptor t = d->getToModelDescriptor();
        xstring lib = t->getLibraryName();
        // A null library is written as "(null)" to keep it apart from an empty one. Dependencies
        // and targets are dereferenced unchecked, so this helper is for models without null ones.
        out.push_back(std::string(xstrview(t->getName())) + "|" + (lib.IsNull() ? "(null)" : xstrview(lib)) + "|" +
                      std::string(xstrview(t->getType())));
    }
    return out;
}

class NdEditableJ01 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running at all when the environment variable
        // is set, whatever its value.
        if (getenv("VYR_ND_COLD"))
            GTEST_SKIP() << "needs the load rows";
    }
};

/* ---- Every operation: the wrapped model and the arguments stay as written */

struct Edit {
    const char *name;
    /* The argument objects (the elements of an argument container, which
    ** has no XML form of its own), kept alive by the row's closure. */
    std::function<std::vector<xobject *>()> args;
    std::function<bool(ND_Model_J01_m *)> apply;
    // The value apply must return. It is not the same as "something changed": several rows expect
    // true from an edit that finds nothing to do.
    bool result;
    // Runs on the edited wrapper while it is still alive, before the source model is compared with
    // its earlier XML.
    std::function<void(ND_Model_J01_m *)> check;
};

template <class T> std::function<std::vector<xobject *>()> keep(std::vector<xrchandle<T>> held)
{
    // The handles are captured by value, so the argument objects live as long as the row does and
    // the plain pointers given out on each call stay valid.
    return [held] {
        std::vector<xobject *> out;
        for (const auto &h : held)
            out.push_back(xo(h));
        return out;
    };
}

std::vector<Edit> edits()
{
    // The arguments are built once and shared by the rows, whose closures copy the handles and so
    // keep them alive after this function returns. An edit that altered an argument could
    // therefore also disturb later rows.
    Param width = param("WIDTH", 3.0, 1, 0, 0);
    // COUNT is already in the fixture as the integer 4. Offering 9.0 under that name shows whether
    // an existing entry is kept or replaced.
    Param count = param("COUNT", 9.0);
    xrchandle<xtcsequence<Param>> both(new xtcsequence<Param>());
    both->append(width);
    both->append(count);
    xrchandle<xstringsequence> names(xstringsequence_new());
    // One name is present and one is not; removing the list still has to succeed and take out
    // COUNT.
    names->append("COUNT");
    names->append("NOPE");
    xrchandle<ND_ParamValue_J01> one = value(1.0), two = value(2.0);
    xrchandle<ValueDict> values(new ValueDict());
    values->set("LENGTH", one);
    values->set("NOPE", two);
    Dep extra = dependency(descriptor("nut", "part", "std"), 9);
    xrchandle<xtcsequence<Dep>> twoDeps(new xtcsequence<Dep>());
    // The same dependency object twice: both are appended, as adding dependencies does not look
    // for duplicates.
    twoDeps->append(extra);
    twoDeps->append(extra);
    // Differs from the fixture's bolt in subtype, yet must match it, because matching goes by
    // name, type and library.
    Descriptor bolt = descriptor("bolt", "part", "std", "other subtype");
    xrchandle<DescriptorSeq> boltTwice(new DescriptorSeq());
    boltTwice->append(bolt);
    boltTwice->append(bolt);
    Descriptor bolt2 = descriptor("bolt2", "part", "lib2");
    // Same name and library as bolt2 but another type. Filed under "bolt", it must not replace a
    // dependency on a part.
    Descriptor asm2 = descriptor("bolt2", "asm", "lib2");
    xrchandle<DescriptorDict> byType(new DescriptorDict());
    byType->set("bolt", asm2);
    // Filed under a library and not a model name: the target keeps its name "bolt" and its type
    // and only takes over the new library, giving "bolt|std2|part".
    Descriptor newLib = descriptor("x", "part", "std2");
    xrchandle<DescriptorDict> byLibrary(new DescriptorDict());
    byLibrary->set("std", newLib);
    // Without a library of its own, the descriptor's name is used as the new library, so
    // "bolt|std|part" becomes "bolt|x|part".
    Descriptor nameOnly = descriptor("x", "part", nullptr);
    xrchandle<DescriptorDict> byLibraryName(new DescriptorDict());
    byLibraryName->set("std", nameOnly);
    xrchandle<xstringdictionary> remove7(xstringdictionary_new());
    // The key is the component id written as text and the value is a parameter name. The fixture's
    // dependency matches "7" but has no parameters, so the call answers true with nothing to
    // remove.
    remove7->set("7", "P");
    // No dependency has this id, so the answer is false and the absent parameters are not replaced
    // by an empty dictionary.
    xrchandle<xstringdictionary> remove8(xstringdictionary_new());
    remove8->set("8", "P");
    Param torque = param("TORQUE", 5.5);
    xrchandle<ParamDict> add7(new ParamDict());
    add7->set("7", torque);

    const auto none = keep<xobject>({});
    // These small builders capture the wanted list by value, because the checks run after edits()
    // has returned.
    auto keys = [](std::vector<std::string> want) {
        return [want](ND_Model_J01_m *w) { EXPECT_EQ(keysOf(paramsOf(w).get()), want); };
    };
    auto targets = [](std::vector<std::string> want) {
        return [want](ND_Model_J01_m *w) { EXPECT_EQ(targetsOf(w), want); };
    };
    const std::vector<std::string> four = {"COUNT", "LENGTH", "MATERIAL", "VISIBLE"};
    auto lengthIs = [](double v) {
        return [v](ND_Model_J01_m *w) { EXPECT_EQ(paramOf(w, "LENGTH")->getValue()->getDoubleValue(), v); };
    };
    auto depParams = [](std::vector<std::string> want) {
        return [want](ND_Model_J01_m *w) { EXPECT_EQ(keysOf(depsOf(w).at(0)->getParameters().get()), want); };
    };

    // The results follow a pattern worth keeping: a single addition under a taken name, a value
    // for an unknown name, and component parameters matching no dependency answer false. Removing
    // or retargeting without a match answers true, and so do the list forms of adding and setting
    // when only some entries apply.
    return {
        {"addParameter", keep<ND_Parameter_J01>({width}), [=](ND_Model_J01_m *w) { return w->addParameter(width); },
         true,
         [=](ND_Model_J01_m *w) {
             // Four parameters from the fixture plus WIDTH; only the number is checked, so the
             // slot of the new key does not matter.
             EXPECT_EQ(keysOf(paramsOf(w).get()).size(), 5u);
             EXPECT_EQ(paramOf(w, "WIDTH")->getIsSystemParameter(), 1);
         }},
        {"addParameterTaken", keep<ND_Parameter_J01>({count}),
         [=](ND_Model_J01_m *w) { return w->addParameter(count); }, false,
         [](ND_Model_J01_m *w) { EXPECT_EQ(paramOf(w, "COUNT")->getValue()->getIntValue(), 4); }},
        {"addParameters", keep<ND_Parameter_J01>({width, count}),
         [=](ND_Model_J01_m *w) { return w->addParameters(both.get()); }, true,
         [](ND_Model_J01_m *w) { EXPECT_EQ(paramOf(w, "COUNT")->getValue()->getDiscr(), 1); }},
        {"removeParameter", none, [](ND_Model_J01_m *w) { return w->removeParameter("LENGTH"); }, true,
         keys({"COUNT", "MATERIAL", "VISIBLE"})},
        {"removeParameterNull", none, [](ND_Model_J01_m *w) { return w->removeParameter(xstring()); }, true,
         keys(four)},
        {"removeParameters", keep<xobject>({xo(names)}),
         [=](ND_Model_J01_m *w) { return w->removeParameters(names.get()); }, true,
         keys({"LENGTH", "MATERIAL", "VISIBLE"})},
        {"setParameterValue", none, [](ND_Model_J01_m *w) { return w->setParameterValue("LENGTH", value(20.0)); }, true,
         lengthIs(20.0)},
        {"setParameterValueUnknown", none, [](ND_Model_J01_m *w) { return w->setParameterValue("NOPE", value(1.0)); },
         false, keys(four)},
        {"setParameterValues", keep<ND_ParamValue_J01>({one, two}),
         [=](ND_Model_J01_m *w) { return w->setParameterValues(values.get()); }, true, lengthIs(1.0)},
        {"addDependency", keep<ND_Dependency_J01>({extra}), [=](ND_Model_J01_m *w) { return w->addDependency(extra); },
         true, targets({"bolt|std|part", "nut|std|part"})},
        {"addDependencies", keep<ND_Dependency_J01>({extra}),
         [=](ND_Model_J01_m *w) { return w->addDependencies(twoDeps.get()); }, true,
         targets({"bolt|std|part", "nut|std|part", "nut|std|part"})},
        {"removeDependency", keep<ND_ModelDescriptor_J01>({bolt}),
         [=](ND_Model_J01_m *w) { return w->removeDependency(bolt); }, true, targets({})},
        {"removeDependencyOtherLibrary", none,
         [=](ND_Model_J01_m *w) { return w->removeDependency(descriptor("bolt", "part", "lib2")); }, true,
         targets({"bolt|std|part"})},
        {"removeDependencies", keep<ND_ModelDescriptor_J01>({bolt}),
         [=](ND_Model_J01_m *w) { return w->removeDependencies(boltTwice.get()); }, true, targets({})},
        {"retargetDependency", keep<ND_ModelDescriptor_J01>({bolt2}),
         [=](ND_Model_J01_m *w) { return w->retargetDependency("bolt", bolt2); }, true, targets({"bolt2|lib2|part"})},
        {"retargetDependenciesOtherType", keep<ND_ModelDescriptor_J01>({asm2}),
         [=](ND_Model_J01_m *w) { return w->retargetDependencies(byType.get()); }, true, targets({"bolt|std|part"})},
        {"retargetDependenciesByLibrary", keep<ND_ModelDescriptor_J01>({newLib}),
         [=](ND_Model_J01_m *w) { return w->retargetDependencies(byLibrary.get()); }, true,
         targets({"bolt|std2|part"})},
        {"retargetDependenciesByLibraryToName", keep<ND_ModelDescriptor_J01>({nameOnly}),
         [=](ND_Model_J01_m *w) { return w->retargetDependencies(byLibraryName.get()); }, true,
         targets({"bolt|x|part"})},
        {"removeComponentParameters", keep<xobject>({xo(remove7)}),
         [=](ND_Model_J01_m *w) { return w->removeComponentParameters(remove7.get()); }, true, depParams({})},
        {"removeComponentParametersNoMatch", keep<xobject>({xo(remove8)}),
         [=](ND_Model_J01_m *w) { return w->removeComponentParameters(remove8.get()); }, false,
         [](ND_Model_J01_m *w) { EXPECT_TRUE(depsOf(w).at(0)->getParameters().isNull()); }},
        {"addComponentParameters", keep<ND_Parameter_J01>({torque}),
         [=](ND_Model_J01_m *w) { return w->addComponentParameters(add7.get()); }, true, depParams({"TORQUE"})},
    };
}

TEST_F(NdEditableJ01, AFreshWrapperWritesTheWrappedModel)
{
    Model model = fixtureModel();
    xrchandle<ND_Model_J01_m> w(new ND_Model_J01_m(model));
    // The wrapper reports the wrapped class's type, which lets it be written and described as if
    // it were that object.
    EXPECT_EQ(xo(w)->xgettype(), xo(model)->xgettype());
    EXPECT_EQ(xml(w), xml(model));
    EXPECT_EQ(describe(xany(xo(w))), describe(xany(xo(model))));
    // Reading and writing through the wrapper must not create the copy; modified stays null until
    // an edit.
    EXPECT_TRUE(w->modified.isNull());
}

TEST_F(NdEditableJ01, EveryEditLeavesTheModelAndItsArgumentsAsWritten)
{
    for (const Edit &e : edits()) {
        SCOPED_TRACE(e.name);
        // Each row gets its own model, so rows do not depend on one another's edits or order.
        Model model = fixtureModel();
        const std::string before = xml(model);
        std::vector<std::string> argsBefore;
        for (xobject *a : e.args())
            argsBefore.push_back(xml(a));
        {
            // The wrapper lives only in this inner block, so the comparisons that follow also
            // cover its destruction.
            xrchandle<ND_Model_J01_m> w(new ND_Model_J01_m(model));
            EXPECT_EQ(e.apply(w.get()), e.result);
            e.check(w.get());
            /* What the wrapper writes reads back into an equal graph. */
            const std::string written = xml(w);
            // Compares the live wrapper with what its XML reads back into, which would show a
            // copied field that is held but not written, or written differently.
            ndbindtest::expectSameGraph(xany(xo(w)), ndbindtest::read(written));
        }
        EXPECT_EQ(xml(model), before);
        std::vector<std::string> argsAfter;
        for (xobject *a : e.args())
            argsAfter.push_back(xml(a));
        EXPECT_EQ(argsAfter, argsBefore);
    }
}

/* The copy's dictionary holds the new value's parameter; the other entries
** are the wrapped model's own parameter objects. */
TEST_F(NdEditableJ01, SetParameterValueChangesOnlyTheCopysEntry)
{
    Model model = fixtureModel();
    // Held from before the edit, so the original entry can be compared by address and value
    // afterwards.
    Param length = paramOf(model.get(), "LENGTH");
    xrchandle<ND_Model_J01_m> w(new ND_Model_J01_m(model));
    ASSERT_TRUE(w->setParameterValue("LENGTH", new ND_ParamValue_J01_i("long")));
    EXPECT_EQ(length->getValue()->getDoubleValue(), 12.5);
    // The model's dictionary must still point at this same parameter; replacing it there would
    // leak the edit even if the parameter itself were unchanged.
    EXPECT_EQ(paramOf(model.get(), "LENGTH").get(), length.get());
    Param changed = paramOf(w.get(), "LENGTH");
    EXPECT_NE(changed.get(), length.get());
    EXPECT_EQ(changed->getValue()->getDiscr(), 0);
    EXPECT_TRUE(changed->getValue()->getStringValue() == "long");
    EXPECT_TRUE(changed->getName() == "LENGTH");
    // Entries not edited are shared by address, not copied. Changing such a parameter in place
    // would therefore reach the wrapped model; it has to be copied and replaced first.
    for (const char *other : {"COUNT", "MATERIAL", "VISIBLE"})
        EXPECT_EQ(paramOf(w.get(), other).get(), paramOf(model.get(), other).get()) << other;
    EXPECT_EQ(w->getDescriptor().get(), model->getDescriptor().get());
    EXPECT_EQ(w->getFamilyTable().get(), model->getFamilyTable().get());
}

/* ---- Copy rules */

template <class W, class X> void expectOneCopy(X *object)
{
    // W is the wrapper and X the schema type it wraps. The casts to X are needed because the copy
    // has a class of its own, while current() and the helpers work on the schema type.
    xrchandle<W> w(new W(object));
    auto first = w->modifiable();
    ASSERT_FALSE(first.isNull());
    // A second call must return the first copy; a fresh one would lose the edits made in between.
    EXPECT_EQ(w->modifiable().get(), first.get());
    EXPECT_EQ(xo(w->current()), xo(static_cast<X *>(first.get())));
    EXPECT_EQ(xo(first)->xgettype(), xo(object)->xgettype());
    EXPECT_EQ(describe(xany(xo(static_cast<X *>(first.get())))), describe(xany(xo(object))));
}

TEST_F(NdEditableJ01, ModifiableTwiceGivesOneCopyThatReadsLikeTheObject)
{
    Model model = fixtureModel();
    Dep dep = depsOf(model.get()).at(0);
    expectOneCopy<ND_Model_J01_m>(model.get());
    expectOneCopy<ND_ModelDescriptor_J01_m>(model->getDescriptor().get());
    expectOneCopy<ND_ModelParameters_J01_m>(model->getParameters().get());
    expectOneCopy<ND_Parameter_J01_m>(paramOf(model.get(), "MATERIAL").get());
    expectOneCopy<ND_ParamValue_J01_m>(paramOf(model.get(), "VISIBLE")->getValue().get());
    expectOneCopy<ND_ModelDependencies_J01_m>(model->getDependencies().get());
    expectOneCopy<ND_ModelFamilyTable_J01_m>(model->getFamilyTable().get());
    /* The dependency's absent parameters become an empty dictionary. */
    xrchandle<ND_Dependency_J01_m> dw(new ND_Dependency_J01_m(dep));
    // The dependency is checked by hand and not through expectOneCopy, because its copy gains an
    // empty dictionary and so is not described like the original.
    auto dc = dw->modifiable();
    EXPECT_EQ(dw->modifiable().get(), dc.get());
    EXPECT_EQ(xo(static_cast<ND_Dependency_J01 *>(dc.get()))->xgettype(), xo(dep)->xgettype());
    ASSERT_FALSE(dc->getParameters().isNull());
    EXPECT_EQ(dc->getParameters()->slotCount() > 0 ? keysOf(dc->getParameters().get()).size() : 0u, 0u);
    // The flags and the reason are compared with the fixture's values one by one, in place of the
    // whole-object comparison.
    EXPECT_EQ(dc->getIsSuppressed(), 1);
    EXPECT_EQ(dc->getIsRequiredDependency(), 0);
    EXPECT_EQ(std::string(xstrview(dc->getReason())), "placed");
}

TEST_F(NdEditableJ01, AValueIsCopiedByItsDiscriminator)
{
    xrchandle<ND_ParamValue_J01_i> date(new ND_ParamValue_J01_i());
    date->setDateValue(xstring("2024-02-29"));
    xrchandle<ND_ParamValue_J01_i> odd(new ND_ParamValue_J01_i());
    // A discriminator that none of the typed constructors or setters used here produces, so the
    // copy has no value to carry over.
    odd->rawSetDiscr(5);
    xrchandle<ND_ParamValue_J01_i> unset(new ND_ParamValue_J01_i());
    const struct {
        ND_ParamValue_J01 *value;
        // The value -2 is a marker of this table only and is not read from an object.
        int32_t discr; // -2: no copy
        std::string text;
    } cases[] = {
        {new ND_ParamValue_J01_i("Grün"), 0, "Grün"},
        {new ND_ParamValue_J01_i(int32_t(-7)), 1, "-7"},
        {new ND_ParamValue_J01_i(true), 2, "1"},
        {new ND_ParamValue_J01_i(2.5), 3, "2.500000"},
        {date.get(), 4, "2024-02-29"},
        {odd.get(), -2, ""},
        {unset.get(), -2, ""},
    };
    for (const auto &c : cases) {
        // Takes ownership of rows made with a bare new, and adds a second reference for date, odd
        // and unset, which are already held above.
        xrchandle<ND_ParamValue_J01> hold(c.value);
        SCOPED_TRACE(c.discr);
        xrchandle<ND_ParamValue_J01_m> w(new ND_ParamValue_J01_m(hold));
        xrchandle<ND_ParamValue_J01_mi> copy = w->modifiable();
        if (c.discr == -2) {
            EXPECT_TRUE(copy.isNull());
            // Without a copy the wrapper goes on answering from the object it was given.
            EXPECT_EQ(w->current().get(), hold.get());
            continue;
        }
        ASSERT_FALSE(copy.isNull());
        EXPECT_EQ(copy->getDiscr(), c.discr);
        std::string got;
        // Only the getter that fits the discriminator is read. A real goes through std::to_string,
        // which writes six decimals, hence "2.500000" for 2.5.
        switch (c.discr) {
        case 0: got = xstrview(copy->getStringValue()); break;
        case 1: got = std::to_string(copy->getIntValue()); break;
        case 2: got = std::to_string(copy->getBoolValue()); break;
        case 3: got = std::to_string(copy->getDoubleValue()); break;
        default: got = xstrview(copy->getDateValue()); break;
        }
        EXPECT_EQ(got, c.text);
        EXPECT_EQ(xml(static_cast<ND_ParamValue_J01 *>(copy.get())), xml(hold));
    }
}

/* The flag bytes are copied as they are: an unset flag stays unset and is
** written as a null element, never as true. */
TEST_F(NdEditableJ01, TheParameterCopyKeepsEachFlagByte)
{
    // The third state of a flag byte. A copy made through a bool would turn it into true, so the
    // rows set it on one flag and on all three.
    const byte U = XBOOL_NULL;
    const struct {
        byte vyre, db, system;
    } cases[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {U, 0, 1}, {U, U, U}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.vyre) << " " << int(c.db) << " " << int(c.system));
        // The table lists vyre first but the constructor wants system first, so the fields are
        // passed by name and not in row order.
        Param p(new ND_Parameter_J01_i("P", value(1.0), c.system, c.vyre, c.db));
        xrchandle<ND_Parameter_J01_m> w(new ND_Parameter_J01_m(p));
        // Setting a value forces the copy, so the getters below read the copied flags and not the
        // original's.
        ASSERT_TRUE(w->setValue(value(2.0)));
        EXPECT_EQ(w->getIsReadOnlyInVyrE(), c.vyre);
        EXPECT_EQ(w->getIsReadOnlyInDB(), c.db);
        EXPECT_EQ(w->getIsSystemParameter(), c.system);
        const std::string doc = xml(w);
        // Compares both ways: the null element must be there for an unset flag and must be missing
        // for 0 and 1.
        EXPECT_EQ(doc.find("<IsReadOnlyInVyrE xsi:null=\"true\"/>") != std::string::npos, c.vyre == U);
        EXPECT_EQ(doc.find("<IsReadOnlyInDB>true</IsReadOnlyInDB>") != std::string::npos, c.db == 1);
        EXPECT_EQ(p->getValue()->getDoubleValue(), 1.0);
        EXPECT_EQ(w->getValue()->getDoubleValue(), 2.0);
    }
}

TEST_F(NdEditableJ01, TheInstanceNameIsReadFromTheInstance)
{
    Model inner(new ND_Model_J01_i(descriptor("bracket_b", "part", nullptr), 1, nullptr, nullptr, nullptr));
    // An instance without a descriptor has no name to offer, and the outdated stored name must not
    // be used in its place.
    Model noDescriptor(new ND_Model_J01_i(nullptr, 1, nullptr, nullptr, nullptr));
    const struct {
        const char *name;
        xrchandle<ND_GenericInstanceRelationship_J01> rel;
        const char *expected; // nullptr: the null string
    } cases[] = {
        {"instance", new ND_GenericInstanceRelationship_J01_i("STALE", "stored", inner), "bracket_b"},
        {"no instance", new ND_GenericInstanceRelationship_J01_i("KEPT", "stored"), "KEPT"},
        {"no descriptor", new ND_GenericInstanceRelationship_J01_i("STALE", "stored", noDescriptor), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        xrchandle<ND_GenericInstanceRelationship_J01_m> w(new ND_GenericInstanceRelationship_J01_m(c.rel));
        // The copy takes its name from the instance's descriptor: "STALE" with an instance named
        // bracket_b gives "bracket_b". Only with no instance at all does the stored name remain,
        // as in "KEPT".
        xrchandle<ND_GenericInstanceRelationship_J01_mi> copy = w->modifiable();
        ASSERT_FALSE(copy.isNull());
        EXPECT_EQ(w->modifiable().get(), copy.get());
        // A null expectation is tested with IsNull, since the result must be the null string and
        // not merely an empty one.
        if (c.expected)
            EXPECT_EQ(std::string(xstrview(w->getInstanceName())), c.expected);
        else
            EXPECT_TRUE(w->getInstanceName().IsNull());
        EXPECT_TRUE(w->getInstanceNameAsStored() == "stored");
        // The instance itself is shared with the original relationship and not copied.
        EXPECT_EQ(w->getInstance().get(), c.rel->getInstance().get());
    }
}

/* ---- Dependency walks */

TEST_F(NdEditableJ01, RemoveDependenciesRemovesEachMatchOnce)
{
    // Ids 1 and 3 match bolt in std whatever their subtype, 2 has another name, 4 has no library,
    // and a null element sits before the last one.
    Model model =
        modelWith({dependency(descriptor("bolt", "part", "std"), 1), dependency(descriptor("nut", "part", "std"), 2),
                   dependency(descriptor("bolt", "part", "std", "sub"), 3), nullptr,
                   dependency(descriptor("bolt", "part", nullptr), 4)});
    xrchandle<DescriptorSeq> twice(new DescriptorSeq());
    twice->append(descriptor("bolt", "part", "std"));
    // A null descriptor in the list is passed over. It must not remove the null dependency, nor
    // stop the entry after it from being handled.
    twice->append(nullptr);
    twice->append(descriptor("bolt", "part", "std"));
    xrchandle<ND_Model_J01_m> w(new ND_Model_J01_m(model));
    EXPECT_TRUE(w->removeDependencies(twice.get()));
    std::vector<int32_t> ids;
    for (const Dep &d : depsOf(w.get()))
        ids.push_back(d.isNull() ? 0 : d->getComponentId());
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 0, 4}));
    EXPECT_EQ(depsOf(model.get()).size(), 5u);
}

TEST_F(NdEditableJ01, AModelWithoutDependenciesOrParametersGetsThemOnTheFirstAdd)
{
    Model model = modelWith({});
    const std::string before = xml(model);
    xrchandle<ND_Model_J01_m> w(new ND_Model_J01_m(model));
    EXPECT_TRUE(w->getDependencies().isNull());
    // A null list matches nothing and answers false, unlike the removal below, which answers true
    // although there is no bolt to remove.
    EXPECT_FALSE(w->removeComponentParameters(nullptr));
    /* The first edit gives the absent attribute a copy without a collection. */
    EXPECT_TRUE(w->removeDependency(descriptor("bolt", "part", "std")));
    ASSERT_FALSE(w->getDependencies().isNull());
    // The attribute now exists but holds no collection; that is made only when a dependency is
    // added.
    EXPECT_TRUE(w->getDependencies()->getDependencies().isNull());
    EXPECT_TRUE(w->addDependency(dependency(descriptor("bolt", "part", "std"), 1)));
    EXPECT_EQ(targetsOf(w.get()), (std::vector<std::string>{"bolt|std|part"}));
    EXPECT_TRUE(paramsOf(w.get()).isNull());
    // Setting a value needs an existing entry and does not create one, whereas removing an unknown
    // name counts as done. Neither makes a dictionary.
    EXPECT_FALSE(w->setParameterValue("P", value(1.0)));
    EXPECT_TRUE(w->removeParameter("P"));
    EXPECT_TRUE(paramsOf(w.get()).isNull());
    EXPECT_TRUE(w->addParameter(param("P", 1.0)));
    EXPECT_EQ(keysOf(paramsOf(w.get()).get()), (std::vector<std::string>{"P"}));
    EXPECT_EQ(xml(model), before);
    ndbindtest::expectSameGraph(xany(xo(w)), ndbindtest::read(xml(w)));
}

TEST_F(NdEditableJ01, ComponentParametersSkipIdMinusOneAndSayWhetherAnyMatched)
{
    // One dictionary is shared by both dependencies, so a removal done in place for component 7
    // would also be seen at the first dependency and in own itself.
    xrchandle<ND_ParameterDict> own(ND_ParameterDict::create());
    own->set("P", param("P", 1.0));
    own->set("Q", param("Q", 2.0));
    Model model = modelWith(
        {dependency(descriptor("a", "part", nullptr), -1, own), dependency(descriptor("b", "part", nullptr), 7, own)});
    xrchandle<xstringdictionary> minusOne(xstringdictionary_new());
    minusOne->set("-1", "P");
    xrchandle<xstringdictionary> seven(xstringdictionary_new());
    seven->set("7", "P");
    xrchandle<ND_Model_J01_m> w(new ND_Model_J01_m(model));
    // The first dependency does have the id -1 and a parameter P, but -1 is passed over in these
    // walks, so nothing matches and the answer is false.
    EXPECT_FALSE(w->removeComponentParameters(minusOne.get()));
    EXPECT_TRUE(w->removeComponentParameters(seven.get()));
    std::vector<Dep> deps = depsOf(w.get());
    EXPECT_EQ(keysOf(deps.at(0)->getParameters().get()).size(), 2u);
    // Only P is gone from component 7. The shared dictionary checked next still has both keys, so
    // the removal worked on a copy.
    EXPECT_EQ(keysOf(deps.at(1)->getParameters().get()), (std::vector<std::string>{"Q"}));
    EXPECT_EQ(keysOf(own.get()).size(), 2u);
    xrchandle<ParamDict> addMinusOne(new ParamDict());
    addMinusOne->set("-1", param("R", 3.0));
    // Adding follows the same rule as removing: the key "-1" matches no dependency, and R is not
    // added to the first one.
    EXPECT_FALSE(w->addComponentParameters(addMinusOne.get()));
    EXPECT_EQ(keysOf(depsOf(w.get()).at(0)->getParameters().get()).size(), 2u);
}

TEST_F(NdEditableJ01, DescriptorEqualityComparesNameTypeAndLibraryOnly)
{
    xrchandle<ND_ModelDescriptor_J01_i> wide(new ND_ModelDescriptor_J01_i(nullptr, "part", nullptr, xstring()));
    // The name is set from a UTF-16 literal, while the other descriptor gets the same word from a
    // narrow one. They must compare equal, and the table tries both orders.
    wide->setName(xstring(u"Größe"));
    const struct {
        // The rows fix the rules: the subtype is ignored, letter case counts, two null libraries
        // are equal but null and empty are not, and a null second descriptor equals nothing given
        // here.
        Descriptor a, b;
        bool same;
    } cases[] = {
        {descriptor("m", "part", "lib", "s1"), descriptor("m", "part", "lib", "s2"), true},
        {descriptor("m", "part", nullptr), descriptor("m", "part", nullptr), true},
        {descriptor("m", "part", nullptr), descriptor("m", "part", ""), false},
        {descriptor("m", "part", "lib"), descriptor("M", "part", "lib"), false},
        {descriptor("m", "part", "lib"), descriptor("m", "asm", "lib"), false},
        {descriptor("m", "part", "lib"), nullptr, false},
        {wide.get(), descriptor("Größe", "part", nullptr), true},
        {descriptor("Größe", "part", nullptr), wide.get(), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nd_same_model_descriptor_j01(c.a, c.b), c.same) << describe(xany(xo(c.a)));
}

/* ---- Without an object or a collection */

TEST_F(NdEditableJ01, WrappersOfNothingAnswerUnsetAndChangeNothing)
{
    xrchandle<ND_Model_J01_m> model(new ND_Model_J01_m(nullptr));
    // With no object there is nothing to copy, so modifiable() answers null and edits that need
    // the copy answer false. Getters give the null value of their type: XINT_NULL, XBOOL_NULL,
    // XREAL_NULL or a null handle.
    EXPECT_TRUE(model->modifiable().isNull());
    EXPECT_EQ(model->getRevNum(), XINT_NULL);
    EXPECT_TRUE(model->getDescriptor().isNull());
    EXPECT_FALSE(model->addParameter(param("P", 1.0)));
    EXPECT_FALSE(model->removeDependency(nullptr));
    // Even after the refused edits no copy has been left behind.
    EXPECT_TRUE(model->modified.isNull());
    xrchandle<ND_Dependency_J01_m> dep(new ND_Dependency_J01_m(nullptr));
    EXPECT_FALSE(dep->setToModel("a", "b"));
    EXPECT_EQ(dep->getDepType(), XINT_NULL);
    EXPECT_EQ(dep->getIsSuppressed(), XBOOL_NULL);
    xrchandle<ND_ParamValue_J01_m> v(new ND_ParamValue_J01_m(nullptr));
    EXPECT_EQ(v->getDiscr(), XINT_NULL);
    EXPECT_EQ(v->getDoubleValue(), XREAL_NULL);
    EXPECT_TRUE(v->modifiable().isNull());
    xrchandle<ND_Parameter_J01_m> p(new ND_Parameter_J01_m(nullptr));
    EXPECT_FALSE(p->setValue(value(1.0)));
    EXPECT_TRUE(xrchandle<ND_ModelFamilyTable_J01_m>(new ND_ModelFamilyTable_J01_m(nullptr))->modifiable().isNull());
}

TEST_F(NdEditableJ01, CopiesWithoutACollectionAnswerNullUntilAnAddMakesIt)
{
    xrchandle<ND_ModelParameters_J01_m> params(new ND_ModelParameters_J01_m(nullptr));
    // Unlike the model's wrapper, this one makes a copy even from nothing; the copy starts without
    // a dictionary.
    xrchandle<ND_ModelParameters_J01_mi> pc = params->modifiable();
    ASSERT_FALSE(pc.isNull());
    EXPECT_TRUE(pc->getParameters().isNull());
    EXPECT_FALSE(pc->setParameterValue("P", value(1.0)));
    // A null list is an empty job: it succeeds and makes no dictionary, as checked two lines
    // further on.
    EXPECT_TRUE(pc->setParameterValues(nullptr));
    EXPECT_TRUE(pc->removeParameters(nullptr));
    EXPECT_TRUE(pc->getParameters().isNull());
    /* A refused name leaves no dictionary behind. */
    EXPECT_FALSE(testThrown<jixXNull>([&] { pc->addParameter(xstring(), param("P", 1.0)); }).isNull());
    EXPECT_TRUE(pc->getParameters().isNull());
    // The entry is filed under the given name and not the parameter's own. A second addition under
    // "alias" is therefore refused although that parameter is called Q.
    EXPECT_TRUE(pc->addParameter("alias", param("P", 1.0)));
    EXPECT_FALSE(pc->addParameter("alias", param("Q", 1.0)));
    EXPECT_EQ(keysOf(pc->getParameters().get()), (std::vector<std::string>{"alias"}));
    EXPECT_FALSE(testThrown<jixXNull>([&] { pc->setParameterValue(xstring(), value(1.0)); }).isNull());

    xrchandle<ND_ModelDependencies_J01_m> deps(new ND_ModelDependencies_J01_m(nullptr));
    // Retargeting with no collection has nothing to do and answers true, while adding component
    // parameters answers false because no dependency matched.
    EXPECT_TRUE(deps->retargetDependency("a", descriptor("a", "part", nullptr)));
    EXPECT_FALSE(deps->addComponentParameters(nullptr));
    EXPECT_TRUE(deps->getDependencies().isNull());
    EXPECT_TRUE(deps->addDependencies(nullptr));
    EXPECT_TRUE(deps->getDependencies().isNull());
    // A null dependency is a real element: it makes the collection and gives it a length of 1. The
    // null list just before it adds nothing and makes nothing.
    EXPECT_TRUE(deps->addDependency(nullptr));
    ASSERT_FALSE(deps->getDependencies().isNull());
    EXPECT_EQ(deps->getDependencies()->length(), 1);
    EXPECT_TRUE(deps->getDependencies()->get(0).isNull());

    // The copy class is constructed directly here, without a wrapper in front of it.
    xrchandle<ND_ModelFamilyTable_J01_mi> table(new ND_ModelFamilyTable_J01_mi(nullptr));
    EXPECT_TRUE(table->getInstanceRels().isNull());
    xrchandle<ND_GenericInstanceRelationship_J01> rel(new ND_GenericInstanceRelationship_J01_i("A", "a"));
    EXPECT_TRUE(table->addInstanceRelationship(rel));
    ASSERT_FALSE(table->getInstanceRels().isNull());
    EXPECT_EQ(table->getInstanceRels()->length(), 1);
    // Compared by description, not by address, so the check holds whether the table keeps rel
    // itself or something that reads the same.
    EXPECT_EQ(describe(xany(xo(table->getInstanceRels()->get(0)))), describe(xany(xo(rel))));
}

/* ---- The three editable collections */

TEST_F(NdEditableJ01, TheSequencesWrapOnFirstGetAndKeepNullElements)
{
    xrchandle<ND_DependencySet> source(ND_DependencySet::create());
    // Component ids equal the positions, except for the null at 2, so an element can be recognised
    // after others are removed.
    for (int32_t i = 0; i < 5; i++)
        source->append(i == 2 ? Dep() : dependency(descriptor("m", "part", nullptr), i));
    xrchandle<Deps_m> seq(new Deps_m(source));
    EXPECT_TRUE(seq->wrappers.isNull());
    xrchandle<ND_Dependency_J01_m> first = seq->get(1);
    EXPECT_EQ(seq->get(1).get(), first.get());
    EXPECT_EQ(xo(seq->current()->get(1)), xo(static_cast<ND_Dependency_J01 *>(first.get())));
    // The new wrapper has not been edited, so its current() is still the source's own dependency.
    EXPECT_EQ(xo(first->current()), xo(source->get(1)));
    EXPECT_TRUE(seq->get(2).isNull());
    EXPECT_TRUE(seq->wrappers->get(2).isNull());
    // The bounds are swapped into 1 to 3 with the end left out. Positions 1 and 2 go, leaving ids
    // 0, 3 and 4, so id 3 is now at index 1.
    seq->remove(3, 1);
    EXPECT_EQ(seq->length(), 3);
    EXPECT_EQ(seq->current()->get(1)->getComponentId(), 3);
    EXPECT_EQ(source->length(), 5);

    xrchandle<Deps_m> empty(new Deps_m(nullptr));
    EXPECT_EQ(empty->length(), 0);
    empty->append(new ND_Dependency_J01_m(source->get(0)));
    EXPECT_EQ(empty->length(), 1);
    // Appending to a sequence made from nothing builds the wrappers side, which has to match the
    // view in length.
    EXPECT_EQ(empty->wrappers->length(), 1);

    xrchandle<ND_InstanceRelationshipSet> rels(ND_InstanceRelationshipSet::create());
    rels->append(new ND_GenericInstanceRelationship_J01_i("A", "a"));
    xrchandle<xtcseq_m<ND_InstanceRelationshipSet, ND_GenericInstanceRelationship_J01_m>> rs(
        new xtcseq_m<ND_InstanceRelationshipSet, ND_GenericInstanceRelationship_J01_m>(rels));
    EXPECT_EQ(rs->get(0).get(), rs->get(0).get());
    // The same rule for the relationship set: after the first get the view holds the wrapper, and
    // later calls return that one.
    EXPECT_EQ(xo(rs->current()->get(0)), xo(static_cast<ND_GenericInstanceRelationship_J01 *>(rs->get(0).get())));
}

/* lookup hands out a wrapper over the source's parameter while the schema
** side keeps the parameter itself until set; the empty key is kept. */
TEST_F(NdEditableJ01, TheParameterDictionaryWrapsOnLookupAndChangesOnSet)
{
    xrchandle<ND_ParameterDict> source(ND_ParameterDict::create());
    Param a = param("A", 1.0), blank = param("", 2.0);
    source->set("A", a);
    source->set("", blank);
    xrchandle<Params_m> dict(new Params_m(source));
    EXPECT_EQ(keysOf(dict->current().get()).size(), 2u);
    // A removal that finds nothing answers false and does not cause the wrappers to be made, as
    // the next check confirms.
    EXPECT_TRUE(dict->remove("absent") == false);
    EXPECT_TRUE(dict->wrappers.isNull());
    xrchandle<ND_Parameter_J01_m> w;
    ASSERT_TRUE(dict->lookup("A", &w));
    EXPECT_EQ(w->current().get(), a.get());
    Param held;
    dict->current()->lookup("A", &held);
    EXPECT_EQ(held.get(), a.get());
    // From here on the view holds the wrapper itself, so later edits through w are seen there
    // without another set.
    dict->set("A", w);
    dict->current()->lookup("A", &held);
    EXPECT_EQ(xo(held), xo(static_cast<ND_Parameter_J01 *>(w.get())));
    EXPECT_TRUE(dict->lookup("", nullptr));
    EXPECT_EQ(keysOf(source.get()).size(), 2u);
}

/* ---- XML */

TEST_F(NdEditableJ01, AnEditedModelWritesItsGolden)
{
    Model model = fixtureModel();
    xrchandle<ND_Model_J01_m> w(new ND_Model_J01_m(model));
    xrchandle<ParamDict> add(new ParamDict());
    // The flags are system 0, vyre 1 and db unset, so the golden document covers a false, a true
    // and a null flag element in one parameter.
    add->set("7", param("TORQUE", 5.5, 0, 1, XBOOL_NULL));
    // One edit reaches a dependency's parameters and the next the model's own, so the written
    // document goes through nested copies beside parts still shared with the fixture. Both must
    // succeed before comparing is useful.
    ASSERT_TRUE(w->addComponentParameters(add.get()));
    ASSERT_TRUE(w->setParameterValue("MATERIAL", new ND_ParamValue_J01_i("titanium")));
    ndbindtest::expectGolden("nd-pobject-edited", xany(xo(w)));
}

} // namespace
