/*
** Editing an L03 model through its wrappers: the engine's three uses end to
** end (the length-to-SI parameter taken out of a model or added to a set, the
** dependency placements rescaled), each leaving the wrapped model written
** byte for byte as before; then the parameter and dependency operations'
** edge cases as tables.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/nd/editable/ndl03test.h"
#include "tests/support/vyrtestcasename.h"
#include "tests/support/vyrtestthrow.h"

namespace {

using ndwrappertest::anEditNeverReachesTheWrappedObject;
using ndwrappertest::anUneditedWrapperIsTheObject;
using ndwrappertest::Pair;
using ndwrappertest::pair;
using ndwrappertest::theCopyIsMadeOnceAndReadsLikeTheObject;
using ndwrappertest::xml;
using namespace ndl03test;

// The tests build parameters with this name and look them up by it, so both sides must spell it
// alike: name matching is case sensitive.
const char *const kLengthToSI = "QVL_LENGTH_TO_SI";

// Tests take this string before an edit and again after it, so that a write into the wrapped model
// shows up as a difference between two strings.
std::string xmlOf(ND_Model_L03 *m) { return xml(xobjectof(m)); }

// A null set and a set without an array both give an empty list. The elements themselves must be
// non-null and have a definition, so arrays with gaps have to be checked by length instead.
std::vector<std::string> namesOf(xrchandle<ND_ParamSet_K01> set)
{
    std::vector<std::string> names;
    xrchandle<ND_ParamArray_K01> array = set.isNull() ? nullptr : set->getParameters();
    for (int32_t i = 0; array && i < array->length(); i++)
        names.push_back(std::string(xstrview(array->get(i)->getDefinition()->getVyrEName())));
    return names;
}

// Unlike namesOf, this takes neither a null set nor a set without an array, and each parameter
// needs a value holding a real. viewOf therefore calls it only after namesOf has found something.
std::vector<double> valuesOf(xrchandle<ND_ParamSet_K01> set)
{
    std::vector<double> values;
    xrchandle<ND_ParamArray_K01> array = set->getParameters();
    for (int32_t i = 0; i < array->length(); i++)
        values.push_back(array->get(i)->getValue()->getValue()->getReal());
    return values;
}

/* ---- The engine's uses */

TEST(NdL03EngineUses, RemovingTheLengthFactorTakesTheFirstThenTheSecond)
{
    // The two factors share a name but differ in value, 0.001 and 0.0254, so the values left
    // behind tell which of them was removed.
    xrchandle<ND_ParamArray_K01> parameters(ND_ParamArray_K01::create());
    parameters->append(leanParameter("A", 1.0));
    parameters->append(leanParameter(kLengthToSI, 0.001));
    parameters->append(leanParameter("B", 2.0));
    parameters->append(leanParameter(kLengthToSI, 0.0254));
    xrchandle<ND_Model_L03> object = model(new ND_ParamSet_K01_i(parameters),
                                           modelDependencies({leanDependency("bolt", matrix(1.0, 2.5, -0.125), 11)}));
    const std::string before = xmlOf(object);
    xrchandle<ND_Model_L03_m> w(new ND_Model_L03_m(object));
    // The first match, at index 1, goes. The remaining factor reads 0.0254, which shows that the
    // later one was kept and that the order of the others did not change.
    EXPECT_TRUE(w->removeParameter(kLengthToSI));
    EXPECT_EQ(namesOf(w->getParameters()), (std::vector<std::string>{"A", "B", kLengthToSI}));
    EXPECT_EQ(valuesOf(w->getParameters()), (std::vector<double>{1.0, 2.0, 0.0254}));
    EXPECT_TRUE(w->removeParameter(kLengthToSI));
    EXPECT_EQ(namesOf(w->getParameters()), (std::vector<std::string>{"A", "B"}));
    // With both factors gone the name no longer matches, and the answer turns false. Callers can
    // therefore repeat the call until it answers false to clear all duplicates.
    EXPECT_FALSE(w->removeParameter(kLengthToSI));
    EXPECT_EQ(xmlOf(object), before);
    // All four names are still in the wrapped object, although the wrapper now shows two.
    EXPECT_EQ(namesOf(object->getParameters()).size(), 4u);
    /* Nothing but the parameters changed: the dependencies read through. */
    EXPECT_EQ(w->getDependencies().get(), object->getDependencies().get());
    // The cast passes the wrapper as a plain ND_Model_L03, the type a reader of models sees, so
    // what is compared is the edited view: A, B and the bolt.
    ndbindtest::expectGolden("model-l03-without-length-factor", xany(xobjectof(static_cast<ND_Model_L03 *>(w.get()))));
}

TEST(NdL03EngineUses, AModelWithoutParametersIsCopiedYetReadsAsBefore)
{
    // The null first argument gives a model with no parameter set at all, which is a different
    // case from an empty set.
    xrchandle<ND_Model_L03> object = model(nullptr, modelDependencies({placed("bolt", 11, 1.0)}));
    const std::string before = xmlOf(object);
    xrchandle<ND_Model_L03_m> w(new ND_Model_L03_m(object));
    EXPECT_FALSE(w->removeParameter(kLengthToSI));
    // The copy is made before it is known whether there is anything to remove. A false answer thus
    // means that nothing was removed, not that no copy exists.
    EXPECT_FALSE(w->modified.isNull());
    // The copy has to carry the missing parameter set over as missing. An empty set put in its
    // place could be written differently.
    EXPECT_EQ(xmlOf(w.get()), before);
    EXPECT_EQ(xmlOf(object), before);
}

TEST(NdL03EngineUses, AddingTheLengthFactorFollowsTheWrappedParameters)
{
    xrchandle<ND_ParamSet_K01> set = paramSet({{"A", 1.0}, {"B", 2.0}});
    const std::string before = xml(xobjectof(set.get()));
    xrchandle<ND_ParamSet_K01_m> w(new ND_ParamSet_K01_m(set));
    xrchandle<ND_Parameter_K01> factor = parameter(kLengthToSI, 25.4);
    EXPECT_TRUE(w->addParameter(factor));
    EXPECT_EQ(namesOf(w.get()), (std::vector<std::string>{"A", "B", kLengthToSI}));
    // The view hands out the copy's own wrappers: element 0 of getParameters() and element 0 of
    // the modified set are one object.
    EXPECT_EQ(w->getParameters()->get(0).get(), static_cast<ND_Parameter_K01 *>(w->modified->Parameters->get(0).get()));
    // Copying the set does not clone its parameters. Each of these wrappers points at the
    // parameter it stands for.
    EXPECT_EQ(w->modified->Parameters->get(0)->wrapped.get(), set->getParameters()->get(0).get());
    // The added parameter is wrapped like the ones already there, and the wrapper refers to the
    // caller's object instead of a duplicate.
    EXPECT_EQ(w->modified->Parameters->get(2)->wrapped.get(), factor.get());
    EXPECT_EQ(xml(xobjectof(set.get())), before);

    /* An empty set gets exactly the one parameter; no set, nothing. */
    xrchandle<ND_ParamSet_K01_m> empty(new ND_ParamSet_K01_m(new ND_ParamSet_K01_i()));
    EXPECT_TRUE(empty->addParameter(factor));
    EXPECT_EQ(namesOf(empty.get()), (std::vector<std::string>{kLengthToSI}));
    // A wrapper may stand over null. It then reads as having no parameters, and adding one neither
    // creates a set nor makes a copy.
    xrchandle<ND_ParamSet_K01_m> none(new ND_ParamSet_K01_m(nullptr));
    EXPECT_FALSE(none->addParameter(factor));
    EXPECT_TRUE(none->modified.isNull());
    EXPECT_TRUE(none->getParameters().isNull());
    // The same rule holds one level up: a model without a parameter set does not gain one through
    // addParameter, even when the call goes straight to the copy that modifiable() returns.
    xrchandle<ND_Model_L03_m> m(new ND_Model_L03_m(model(nullptr, nullptr)));
    EXPECT_FALSE(m->modifiable()->addParameter(factor));
    EXPECT_TRUE(m->getParameters().isNull());
}

TEST(NdL03EngineUses, RescalingReplacesEveryPlacedDependencyAndNoOther)
{
    // Two dependencies have a matrix and two have none, mixed in order, so the checks by index
    // below also prove that the positions are kept.
    xrchandle<ND_Dependency_L03> bolt = leanDependency("bolt", matrix(1.5, 2.5, -0.125), 11),
                                 loose = leanDependency("sub", nullptr, 0),
                                 unplaced = leanDependency("pin", nullptr, 13),
                                 nut = leanDependency("nut", matrix(-4.0, 0.1, 1e-3), 12);
    xrchandle<ND_Model_L03> object = model(nullptr, modelDependencies({bolt, loose, unplaced, nut}));
    const std::string before = xmlOf(object);
    xrchandle<ND_ModelDependencies_L03> list = object->getDependencies();
    xrchandle<ND_ModelDependencies_L03_m> w(new ND_ModelDependencies_L03_m(list));
    Rescale rescale(25.4);
    EXPECT_TRUE(w->forEachDependency(rescale));
    // The visitor is called for all four dependencies, including the two without a matrix. Leaving
    // those alone is the visitor's choice, not the list's.
    EXPECT_EQ(rescale.visits, 4);

    xrchandle<ND_DependencySet_L03> view = w->getDependencies();
    ASSERT_EQ(view->length(), 4);
    // current() gives the object that a list element stands for now: the original while it is
    // untouched, the visitor's object once it is replaced. Comparing pointers therefore separates
    // "kept" from "replaced by an equal one".
    auto held = [&](int32_t i) { return w->modified->Dependencies->get(i)->current().get(); };
    EXPECT_EQ(held(1), loose.get());
    EXPECT_EQ(held(2), unplaced.get());
    EXPECT_NE(held(0), bolt.get());
    EXPECT_NE(held(3), nut.get());
    xrchandle<ND_CompMatrix> m = view->get(0)->getComponent()->getMatrix();
    // The expected value repeats the multiplication, so exact comparison of doubles is sound: 1.5
    // * 25.4 gives the same bits on both sides, about 38.1.
    EXPECT_EQ(m->getE_30(), 1.5 * 25.4);
    EXPECT_EQ(m->getE_31(), 2.5 * 25.4);
    EXPECT_EQ(m->getE_32(), -0.125 * 25.4);
    // Only elements 30 to 32 are scaled. Were the factor applied to the whole matrix, this would
    // read 25.4 and the part itself would grow.
    EXPECT_EQ(m->getE_01(), 1.0);
    EXPECT_EQ(m->getE_10(), -1.0);

    /* The list the engine started from holds the very same objects. */
    ASSERT_EQ(list->getDependencies()->length(), 4);
    // Pointer identity is checked as well as the XML, because an equal object swapped into the
    // original list would leave the XML unchanged.
    EXPECT_EQ(list->getDependencies()->get(0).get(), bolt.get());
    EXPECT_EQ(list->getDependencies()->get(3).get(), nut.get());
    EXPECT_EQ(xmlOf(object), before);

    /* The engine builds its new model over the wrapper. */
    xrchandle<ND_Model_L03> rescaled(new ND_Model_L03_i(object->getDescriptor(), nullptr, w.get(), nullptr, nullptr,
                                                        object->getVerKey(), nullptr, 1, nullptr));
    // The new model was given the wrapper itself as its dependency list, so writing the model
    // reads the rescaled placements through the wrapper.
    ndbindtest::expectGolden("model-l03-rescaled", xany(xobjectof(rescaled.get())));
}

TEST(NdL03EngineUses, TheModelWrapperRescalesThroughItsList)
{
    xrchandle<ND_Model_L03> object = model(nullptr, modelDependencies({placed("bolt", 11, 2.0)}));
    const std::string before = xmlOf(object);
    xrchandle<ND_Model_L03_m> w(new ND_Model_L03_m(object));
    // This factor undoes a scaling by 25.4, so the test covers shrinking where the one before
    // covers growing.
    Rescale rescale(1.0 / 25.4);
    EXPECT_TRUE(w->forEachDependency(rescale));
    // Multiplying by 2 is exact in binary floating point, so 2.0 * (1.0 / 25.4) and 2.0 / 25.4 are
    // the same double. With an offset that is not a power of two the last bit could differ and the
    // comparison fail.
    EXPECT_EQ(w->getDependencies()->getDependencies()->get(0)->getComponent()->getMatrix()->getE_30(), 2.0 / 25.4);
    EXPECT_EQ(xmlOf(object), before);
    xrchandle<ND_Model_L03_m> none(new ND_Model_L03_m(model(nullptr, nullptr)));
    EXPECT_FALSE(none->forEachDependency(rescale));
    // The same visitor served both models. The count stays at 1 because a model without a
    // dependency list gives it nothing to visit.
    EXPECT_EQ(rescale.visits, 1);
}

TEST(NdL03EngineUses, TheAddedFactorIsWrittenAfterTheWrappedParameters)
{
    xrchandle<ND_ParamArray_K01> parameters(ND_ParamArray_K01::create());
    parameters->append(leanParameter("A", 1.0));
    xrchandle<ND_ParamSet_K01> set(new ND_ParamSet_K01_i(parameters));
    const std::string before = xml(xobjectof(set.get()));
    xrchandle<ND_ParamSet_K01_m> w(new ND_ParamSet_K01_m(set));
    // The parameter is passed as a temporary, so the wrapper's copy has to hold a reference of its
    // own for the writing below to find it.
    EXPECT_TRUE(w->addParameter(leanParameter(kLengthToSI, 25.4)));
    EXPECT_EQ(xml(xobjectof(set.get())), before);
    ndbindtest::expectGolden("paramset-k01-length-factor", xany(xobjectof(static_cast<ND_ParamSet_K01 *>(w.get()))));
}

/* ---- Parameter operations */

struct ParameterCase {
    const char *name;
    // The test runs this twice, over a real set and over a wrapper of null. It must cope with both
    // and build its arguments afresh in each call.
    std::function<bool(ND_ParamSet_K01_m *)> operation;
    // This is the answer for the real set only. Over no set the test expects false, whatever is
    // given here.
    bool result;
    std::vector<std::string> names; // the set's names afterwards
    std::vector<double> values;     // and values
};

// The type of the table picks the overload of assignValues: this one carries bare simple values,
// which are set into a copy of the parameter's own value.
xrchandle<ND_SimpleValueDict_J03> simpleTable(std::initializer_list<std::pair<const char *, double>> entries)
{
    xrchandle<ND_SimpleValueDict_J03> t(ND_SimpleValueDict_J03::create());
    for (const auto &e : entries)
        t->set(e.first, real(e.second));
    return t;
}

// The counterpart of simpleTable for the other overload, where each entry is a complete K01 value.
xrchandle<ND_ValueDict_K01> valueTable(std::initializer_list<std::pair<const char *, double>> entries)
{
    xrchandle<ND_ValueDict_K01> t(ND_ValueDict_K01::create());
    for (const auto &e : entries)
        t->set(e.first, value(e.second));
    return t;
}

xrchandle<xstringsequence> nameList(std::initializer_list<const char *> names)
{
    xrchandle<xstringsequence> s(xstringsequence_new());
    // A null pointer in the list becomes a default-constructed xstring, the null name. That is not
    // the same as an empty name, and it lets a case put a null in the middle of a list.
    for (const char *n : names)
        s->append(n ? xstring(n) : xstring());
    return s;
}

// The cases start from LEN=1, A=2, LEN=3. The repeated name separates operations that stop at the
// first match, as removal does, from those that reach all matches, as assignment does.
const ParameterCase parameterCases[] = {
    {"removal is case sensitive",
     [](ND_ParamSet_K01_m *w) { return w->removeParameter("len"); },
     false,
     {"LEN", "A", "LEN"},
     {1, 2, 3}},
    {"removal takes the first match",
     [](ND_ParamSet_K01_m *w) { return w->removeParameter("LEN"); },
     true,
     {"A", "LEN"},
     {2, 3}},
    {"a null name removes nothing",
     [](ND_ParamSet_K01_m *w) { return w->removeParameter(xstring()); },
     false,
     {"LEN", "A", "LEN"},
     {1, 2, 3}},
    {"a name list removes in order, skipping null names",
     [](ND_ParamSet_K01_m *w) {
         // A goes, the null is skipped, the first LEN (1) goes and X matches nothing, which leaves
         // LEN=3. One successful removal is enough for true; the unmatched X does not spoil the
         // answer.
         return w->removeParameters(nameList({"A", nullptr, "LEN", "X"}));
     },
     true,
     {"LEN"},
     {3}},
    {"simple values go to every parameter of the name",
     [](ND_ParamSet_K01_m *w) {
         // Both LEN parameters become 9. The key X names no parameter and is ignored without
         // turning the answer false.
         return w->assignValues(simpleTable({{"LEN", 9}, {"X", 7}}));
     },
     true,
     {"LEN", "A", "LEN"},
     {9, 2, 9}},
    {"K01 values go to every parameter of the name",
     [](ND_ParamSet_K01_m *w) {
         return w->assignValues(valueTable({{"A", 5}}));
     },
     true,
     {"LEN", "A", "LEN"},
     {1, 5, 3}},
    {"keys naming no parameter change nothing",
     [](ND_ParamSet_K01_m *w) {
         // The lower-case key does not match LEN, so no value is assigned. For assignment the
         // answer tells whether some parameter took a value.
         return w->assignValues(simpleTable({{"len", 9}}));
     },
     false,
     {"LEN", "A", "LEN"},
     {1, 2, 3}},
    {"an empty table of values changes nothing",
     [](ND_ParamSet_K01_m *w) { return w->assignValues(valueTable({})); },
     false,
     {"LEN", "A", "LEN"},
     {1, 2, 3}},
    {"a named simple value",
     [](ND_ParamSet_K01_m *w) { return w->assignNamedValue("A", real(6)); },
     true,
     {"LEN", "A", "LEN"},
     {1, 6, 3}},
    {"a named K01 value for no parameter",
     [](ND_ParamSet_K01_m *w) { return w->assignNamedValue("B", value(6)); },
     false,
     {"LEN", "A", "LEN"},
     {1, 2, 3}},
    {"parameters are appended in order",
     [](ND_ParamSet_K01_m *w) {
         // The new parameters follow the wrapped ones in the order of this array, giving LEN, A,
         // LEN, B, C.
         xrchandle<ND_ParamArray_K01> more(ND_ParamArray_K01::create());
         more->append(parameter("B", 4));
         more->append(parameter("C", 5));
         return w->addParameters(more);
     },
     true,
     {"LEN", "A", "LEN", "B", "C"},
     {1, 2, 3, 4, 5}},
};

// The fixture has no state of its own. It exists to give TEST_P a parameter type.
class NdL03ParameterEdits : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(NdL03ParameterEdits, ChangeTheCopyOnly)
{
    const ParameterCase &c = GetParam();
    // This must stay in step with the expected names and values in parameterCases, which are all
    // worked out from these three parameters.
    xrchandle<ND_ParamSet_K01> set = paramSet({{"LEN", 1}, {"A", 2}, {"LEN", 3}});
    const std::string before = xml(xobjectof(set.get()));
    xrchandle<ND_ParamSet_K01_m> w(new ND_ParamSet_K01_m(set));
    EXPECT_EQ(c.operation(w.get()), c.result);
    // This holds for the cases answering false too, since the copy comes before the search for a
    // match.
    EXPECT_FALSE(w->modified.isNull()) << "an operation on a present set copies it";
    EXPECT_EQ(namesOf(w.get()), c.names);
    EXPECT_EQ(valuesOf(w.get()), c.values);
    /* The wrapped set and its parameters' value objects keep their values. */
    EXPECT_EQ(valuesOf(set), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(xml(xobjectof(set.get())), before);
    /* Over no set the same operation answers false and copies nothing. */
    xrchandle<ND_ParamSet_K01_m> none(new ND_ParamSet_K01_m(nullptr));
    // The same operation object runs again here. Cases that answered true above must now answer
    // false, as there is no set to work on.
    EXPECT_FALSE(c.operation(none.get()));
    EXPECT_TRUE(none->modified.isNull());
}

// The last argument supplies the case names. Without it gtest would number the cases by their
// index in the table.
INSTANTIATE_TEST_SUITE_P(L03, NdL03ParameterEdits, ::testing::ValuesIn(parameterCases),
                         vyrtest_case_name<ParameterCase>);

TEST(NdL03ParameterValues, NeitherValueFormWritesIntoTheWrappedParameter)
{
    xrchandle<ND_Parameter_K01> p = parameter("A", 1.0);
    xrchandle<ND_Value_K01> shared = p->getValue();
    // The tolerance is set before the XML is taken and before wrapping. A copy of the value that
    // dropped it would then be caught by the check for 0.5 below.
    shared->setDoubleEpsilon(0.5);
    const std::string original = xml(xobjectof(p.get()));
    xrchandle<ND_Parameter_K01_m> w(new ND_Parameter_K01_m(p));
    w->assignSimpleValue(real(7.0));
    /* The value is copied before it is set: the wrapper reads the new value
    ** with the old unit and tolerance, the wrapped parameter its own. */
    EXPECT_EQ(shared->getValue()->getReal(), 1.0);
    EXPECT_EQ(xml(xobjectof(p.get())), original);
    // An assertion that ends the test, because the lines after it dereference the value.
    ASSERT_FALSE(w->getValue().isNull());
    EXPECT_NE(w->getValue().get(), shared.get());
    EXPECT_EQ(w->getValue()->getValue()->getReal(), 7.0);
    EXPECT_EQ(w->getValue()->getDoubleEpsilon(), 0.5);
    // The unit is not cloned: the copied value and the original point at the same unit object.
    EXPECT_EQ(w->getValue()->getunit().get(), shared->getunit().get());
    /* A second value goes to the same copy. */
    xrchandle<ND_Value_K01> first = w->getValue();
    w->assignSimpleValue(real(8.0));
    // Only the first assignment makes a copy. Later ones write into it, so a handle taken in
    // between, such as first, sees the new value too.
    EXPECT_EQ(w->getValue().get(), first.get());
    EXPECT_EQ(w->getValue()->getValue()->getReal(), 8.0);
    EXPECT_EQ(shared->getValue()->getReal(), 1.0);

    xrchandle<ND_Parameter_K01> q = parameter("A", 1.0);
    const std::string before = xml(xobjectof(q.get()));
    xrchandle<ND_Parameter_K01_m> v(new ND_Parameter_K01_m(q));
    xrchandle<ND_Value_K01> other = value(8.0);
    v->assignValue(other);
    // assignValue stores the given K01 value itself without copying it, so the caller's handle and
    // the wrapper share one object. assignSimpleValue, by contrast, keeps the old value's unit and
    // tolerance.
    EXPECT_EQ(v->getValue().get(), other.get());
    EXPECT_EQ(xml(xobjectof(q.get())), before);

    /* A parameter without value takes no simple value. */
    xrchandle<ND_Parameter_K01_m> bare(new ND_Parameter_K01_m(new ND_Parameter_K01_i(definition("A"), nullptr)));
    // There is no value here to copy and fill, and none is made up, because a simple value alone
    // brings no unit or tolerance with it.
    bare->assignSimpleValue(real(7.0));
    EXPECT_TRUE(bare->getValue().isNull());
}

TEST(NdL03ParameterValues, UnnamedParametersMatchNoNameButANullKeyRaises)
{
    // The array holds each way a parameter can lack a name: no definition, a null element and a
    // definition with a null name. The one proper parameter comes last, so a search for it must
    // get past all of them.
    xrchandle<ND_ParamArray_K01> array(ND_ParamArray_K01::create());
    array->append(new ND_Parameter_K01_i(nullptr, value(1.0)));
    array->append(nullptr);
    array->append(parameter(xstring(), 2.0));
    array->append(parameter("A", 3.0));
    xrchandle<ND_ParamSet_K01_m> w(new ND_ParamSet_K01_m(new ND_ParamSet_K01_i(array)));
    // A null name does not count as equal to a missing one, so none of the three nameless entries
    // is removed.
    EXPECT_FALSE(w->removeParameter(xstring()));
    EXPECT_TRUE(w->removeParameter("A"));
    // Only the length is checked, since namesOf would dereference the null element.
    EXPECT_EQ(w->getParameters()->length(), 3);
    // Assigning from a table is stricter than removing by name: with A gone and nameless entries
    // left, it raises jixXNull. testThrown hands back the exception it caught, so a non-null
    // result means that it was raised.
    EXPECT_FALSE(testThrown<jixXNull>([&] { w->assignValues(simpleTable({{"A", 1}})); }).isNull());
}

/* ---- Dependency operations */

struct DependencyCase {
    const char *name;
    // This runs over a list that is present. The absent list has its own test, because additions
    // behave differently there.
    std::function<bool(ND_ModelDependencies_L03_m *)> operation;
    // True does not imply that the targets differ: retargeting answers true for a present list
    // even when no entry matches.
    bool result;
    std::vector<std::string> targets; // name/library of each target afterwards
};

// A list without a set gives an empty result. The elements must be non-null and have a descriptor,
// so lists with null entries cannot be passed in.
std::vector<std::string> targetsOf(ND_ModelDependencies_L03 *list)
{
    std::vector<std::string> out;
    xrchandle<ND_DependencySet_L03> set = list->getDependencies();
    for (int32_t i = 0; set && i < set->length(); i++) {
        xrchandle<ND_ModelDescriptor_J03> d = set->get(i)->getToModelDescriptor();
        xstring lib = d->getLibraryName();
        // A null library is shown as "-", while an empty one leaves nothing after the slash. The
        // two stay apart in the expected strings.
        out.push_back(std::string(xstrview(d->getName())) + "/" + (lib.IsNull() ? "-" : std::string(xstrview(lib))));
    }
    return out;
}

// A key may be a model name or a library name. The cases use both, "bolt" as a name and "gears" as
// a library.
xrchandle<nd_retarget_table>
retargets(std::initializer_list<std::pair<const char *, xrchandle<ND_ModelDescriptor_J03>>> e)
{
    xrchandle<nd_retarget_table> t(new nd_retarget_table());
    for (const auto &p : e)
        t->set(p.first, p.second);
    return t;
}

/* bolt (placed, id 11), bolt again, nut (member, id 12), gear in library "gears". */
xrchandle<ND_ModelDependencies_L03> fourDependencies()
{
    // The two bolts are equal in content but are separate objects, which the cases about the first
    // match rely on.
    return modelDependencies({placed("bolt", 11, 1.0), placed("bolt", 11, 1.0),
                              dependency(descriptor("nut", "std"), kMember, component(12, matrix(0, 0, 0))),
                              dependency(descriptor("gear", "gears"), kPlaced, nullptr)});
}

class Keep : public DependencyVisitor {
public:
    // Handing back the very object received is how a visitor says "keep this one".
    xrchandle<ND_Dependency_L03> visit(xrchandle<ND_Dependency_L03> d) override { return d; }
};

class Twin : public DependencyVisitor {
public:
    xrchandle<ND_Dependency_L03> visit(xrchandle<ND_Dependency_L03> d) override
    {
        // The new object has the same field values as the one visited. If the list compared
        // contents it would see no change; it goes by identity, so this counts as a replacement.
        return new ND_Dependency_L03_i(d->getToModelDescriptor(), d->getToModelNameAsStored(),
                                       d->getToLibraryNameAsStored(), d->getDepType(), d->getReason(), d->getFlags(),
                                       d->getCompCount(), d->getComponent(), d->getIndirectMember(),
                                       d->getParameters_K01(), d->getCompInstruction());
    }
};

// This must match fourDependencies() and stay above the table below. The table copies it, and
// objects in one file are initialised from top to bottom, so a later definition would be copied
// before it is filled.
const std::vector<std::string> kAsBuilt = {"bolt/std", "bolt/std", "nut/std", "gear/gears"};

// Removal compares name, library and kind, and for a member dependency the component id as well:
// the nut with id 12 goes for 12 but stays for 13.
const DependencyCase dependencyCases[] = {
    {"a visitor keeping each changes nothing",
     [](ND_ModelDependencies_L03_m *w) {
         Keep keep;
         return w->forEachDependency(keep);
     },
     false, kAsBuilt},
    {"an equal new object still replaces",
     [](ND_ModelDependencies_L03_m *w) {
         Twin twin;
         return w->forEachDependency(twin);
     },
     true, kAsBuilt},
    {"removal takes the first of two equal dependencies",
     [](ND_ModelDependencies_L03_m *w) {
         // Id 0 is passed although both bolts have 11, and the first still goes: the component id
         // is not compared for a placed dependency.
         return w->removeDependency(descriptor("bolt", "std", "part", 9), kPlaced, 0);
     },
     true,
     {"bolt/std", "nut/std", "gear/gears"}},
    {"removal needs the same kind",
     [](ND_ModelDependencies_L03_m *w) { return w->removeDependency(descriptor("bolt", "std"), kMember, 11); }, false,
     kAsBuilt},
    {"a member dependency needs its component id",
     [](ND_ModelDependencies_L03_m *w) { return w->removeDependency(descriptor("nut", "std"), kMember, 13); }, false,
     kAsBuilt},
    {"a member dependency with its component id goes",
     [](ND_ModelDependencies_L03_m *w) { return w->removeDependency(descriptor("nut", "std"), kMember, 12); },
     true,
     {"bolt/std", "bolt/std", "gear/gears"}},
    {"removal needs the same library",
     [](ND_ModelDependencies_L03_m *w) { return w->removeDependency(descriptor("gear", "std"), kPlaced, 0); }, false,
     kAsBuilt},
    {"retargeting with an empty table",
     [](ND_ModelDependencies_L03_m *w) { return w->retargetDependencies(retargets({})); }, true, kAsBuilt},
    {"retargeting by name",
     [](ND_ModelDependencies_L03_m *w) {
         // A match by name replaces name and library together and applies to all matches. Both
         // bolts become screw, and the null library replaces "std" instead of leaving it in place.
         return w->retargetDependencies(retargets({{"bolt", descriptor("screw", nullptr)}}));
     },
     true,
     {"screw/-", "screw/-", "nut/std", "gear/gears"}},
    {"retargeting by name needs the same type",
     [](ND_ModelDependencies_L03_m *w) {
         // The name matches but the type "asm" does not, so the nut keeps its target. The answer
         // is true all the same.
         return w->retargetDependencies(retargets({{"nut", descriptor("screw", "x", "asm")}}));
     },
     true, kAsBuilt},
    {"retargeting by library keeps the name",
     [](ND_ModelDependencies_L03_m *w) {
         // "gears" matches the gear's library, so only the library changes and the name "wheels"
         // is ignored: gear/spares. If the new descriptor has no library, its name is used as the
         // library instead, as the next case shows with gear/wheels.
         return w->retargetDependencies(retargets({{"gears", descriptor("wheels", "spares")}}));
     },
     true,
     {"bolt/std", "bolt/std", "nut/std", "gear/spares"}},
    {"retargeting by library without one takes the name",
     [](ND_ModelDependencies_L03_m *w) { return w->retargetDependency("gears", descriptor("wheels", nullptr)); },
     true,
     {"bolt/std", "bolt/std", "nut/std", "gear/wheels"}},
    {"adding appends",
     [](ND_ModelDependencies_L03_m *w) {
         return w->addDependencies(setOf({placed("pin", 14, 0.0), placed("cap", 15, 0.0)}));
     },
     true,
     {"bolt/std", "bolt/std", "nut/std", "gear/gears", "pin/std", "cap/std"}},
};

class NdL03DependencyEdits : public ::testing::TestWithParam<DependencyCase> {};

TEST_P(NdL03DependencyEdits, ChangeTheCopyOnly)
{
    const DependencyCase &c = GetParam();
    xrchandle<ND_ModelDependencies_L03> list = fourDependencies();
    const std::string before = xml(xobjectof(list.get()));
    // These raw pointers are only compared, never owned. The list keeps its elements alive to the
    // end of the test.
    std::vector<ND_Dependency_L03 *> elements;
    for (int32_t i = 0; i < 4; i++)
        elements.push_back(list->getDependencies()->get(i).get());
    xrchandle<ND_ModelDependencies_L03_m> w(new ND_ModelDependencies_L03_m(list));
    EXPECT_EQ(c.operation(w.get()), c.result);
    EXPECT_EQ(targetsOf(w.get()), c.targets);
    // The XML covers the contents of the wrapped list. The loop after it covers the identity of
    // its elements, which an equal replacement would change unseen.
    EXPECT_EQ(xml(xobjectof(list.get())), before);
    for (int32_t i = 0; i < 4; i++)
        EXPECT_EQ(list->getDependencies()->get(i).get(), elements[i]);
}

INSTANTIATE_TEST_SUITE_P(L03, NdL03DependencyEdits, ::testing::ValuesIn(dependencyCases),
                         vyrtest_case_name<DependencyCase>);

// This is where dependency lists part from parameter sets: adding to an absent list creates one,
// while adding a parameter to an absent set answers false.
TEST(NdL03DependencyLists, AnAbsentListAnswersFalseExceptToAdditions)
{
    Rescale rescale(2.0);
    xrchandle<ND_ModelDependencies_L03_m> w(new ND_ModelDependencies_L03_m(nullptr));
    EXPECT_FALSE(w->forEachDependency(rescale));
    EXPECT_FALSE(w->removeDependency(descriptor("bolt", "std"), kPlaced, 0));
    EXPECT_FALSE(w->retargetDependencies(retargets({})));
    EXPECT_FALSE(w->retargetDependency("bolt", descriptor("nut", "std")));
    // None of the four refused operations made a copy, so the wrapper still reads as an absent
    // list.
    EXPECT_TRUE(w->modified.isNull());
    EXPECT_EQ(rescale.visits, 0);
    xrchandle<ND_Dependency_L03> pin = placed("pin", 14, 0.0);
    EXPECT_TRUE(w->addDependency(pin));
    ASSERT_EQ(w->getDependencies()->length(), 1);
    // The created list wraps the added dependency just as it would wrap elements that came from an
    // original.
    EXPECT_EQ(w->modified->Dependencies->get(0)->wrapped.get(), pin.get());

    xrchandle<ND_ModelDependencies_L03_m> empty(new ND_ModelDependencies_L03_m(modelDependencies({})));
    EXPECT_FALSE(empty->forEachDependency(rescale));
    EXPECT_EQ(rescale.visits, 0);
    // Adding nothing still answers true. The answer says that the list took the addition, not that
    // it grew.
    EXPECT_TRUE(empty->addDependencies(setOf({})));
    EXPECT_EQ(empty->getDependencies()->length(), 0);
}

/* Keeps every wrapper it is given. */
class Hold : public DependencyVisitor {
public:
    // The handles keep the wrappers alive after the walk, so the test can compare them with the
    // list's elements and change one later.
    std::vector<xrchandle<ND_Dependency_L03>> held;
    xrchandle<ND_Dependency_L03> visit(xrchandle<ND_Dependency_L03> d) override
    {
        held.push_back(d);
        return d;
    }
};

/* Retargets the gear through the wrapper it is given and keeps nothing. */
class RenameGear : public DependencyVisitor {
public:
    xrchandle<ND_Dependency_L03> visit(xrchandle<ND_Dependency_L03> d) override
    {
        // The change goes straight into the wrapper, and the same object is returned. The cast to
        // a reference throws if the visitor is given anything but a wrapper.
        if (d->getToModelDescriptor()->getName() == xstring("gear"))
            dynamic_cast<ND_Dependency_L03_m &>(*d).retarget(xstring("cog"), xstring("gears"));
        return d;
    }
};

TEST(NdL03DependencyLists, AWrapperTheVisitorKeepsOrChangesIsTheListsElement)
{
    xrchandle<ND_ModelDependencies_L03> list = fourDependencies();
    const std::string before = xml(xobjectof(list.get()));
    xrchandle<ND_ModelDependencies_L03_m> w(new ND_ModelDependencies_L03_m(list));
    Hold hold;
    EXPECT_FALSE(w->forEachDependency(hold));
    ASSERT_EQ(hold.held.size(), 4u);
    for (int32_t i = 0; i < 4; i++) {
        auto *kept = dynamic_cast<ND_Dependency_L03_m *>(hold.held[i].get());
        ASSERT_NE(kept, nullptr);
        // Two links are checked for each element: the wrapper stands over the original dependency
        // at the same index, and it is the list's own element, not a temporary made for the visit.
        EXPECT_EQ(kept->wrapped.get(), list->getDependencies()->get(i).get());
        EXPECT_EQ(w->modified->Dependencies->get(i).get(), kept);
    }
    /* A change made afterwards through a kept wrapper is the list's. */
    dynamic_cast<ND_Dependency_L03_m &>(*hold.held[1]).retarget(xstring("screw"), xstring("iso"));
    // Only index 1 changes. Its equal neighbour at index 0 stays bolt/std, because each element
    // has its own wrapper.
    EXPECT_EQ(targetsOf(w.get()), (std::vector<std::string>{"bolt/std", "screw/iso", "nut/std", "gear/gears"}));

    // A second wrapper over the same list starts from the unedited targets, since the change to
    // "screw" lives in the first wrapper's copy.
    xrchandle<ND_ModelDependencies_L03_m> other(new ND_ModelDependencies_L03_m(list));
    RenameGear rename;
    // The answer reports whether the visitor returned a different object. A change made inside the
    // wrapper does not count, so this is false even though the gear has a new name.
    EXPECT_FALSE(other->forEachDependency(rename));
    EXPECT_EQ(targetsOf(other.get()), (std::vector<std::string>{"bolt/std", "bolt/std", "nut/std", "cog/gears"}));
    // The loop stops before index 3, the gear, which was changed. The other three wrappers still
    // stand for the original objects.
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(other->modified->Dependencies->get(i)->current().get(), list->getDependencies()->get(i).get());
    EXPECT_EQ(xml(xobjectof(list.get())), before);
}

TEST(NdL03DependencyLists, OfTwoEqualDependenciesTheFirstGoes)
{
    // Equal contents in two objects: only the pointer can tell which of them remains.
    xrchandle<ND_Dependency_L03> first = placed("bolt", 11, 1.0), second = placed("bolt", 11, 1.0);
    xrchandle<ND_ModelDependencies_L03_m> w(new ND_ModelDependencies_L03_m(modelDependencies({first, second})));
    EXPECT_TRUE(w->removeDependency(descriptor("bolt", "std"), kPlaced, 11));
    ASSERT_EQ(w->getDependencies()->length(), 1);
    EXPECT_EQ(w->modified->Dependencies->get(0)->current().get(), second.get());
}

TEST(NdL03DependencyLists, AMemberWithoutComponentMatchesNoId)
{
    xrchandle<ND_Dependency_L03> bare = dependency(descriptor("nut", "std"), kMember, nullptr);
    // The list also holds a null element, which the search has to pass over before it reaches the
    // nut.
    xrchandle<ND_ModelDependencies_L03_m> w(new ND_ModelDependencies_L03_m(modelDependencies({nullptr, bare})));
    // These are values that a missing id could be confused with. A member dependency without a
    // component matches none of them.
    for (int32_t id : {0, -1, XINT_NULL})
        EXPECT_FALSE(w->removeDependency(descriptor("nut", "std"), kMember, id));
    // The length is enough here, and targetsOf would dereference the null element.
    EXPECT_EQ(w->getDependencies()->length(), 2);
}

TEST(NdL03DependencyLists, ComponentParametersGoFromTheNamedComponents)
{
    xrchandle<ND_ModelDependencies_L03> list = fourDependencies();
    const std::string before = xml(xobjectof(list.get()));
    xrchandle<ND_ModelDependencies_L03_m> w(new ND_ModelDependencies_L03_m(list));
    xrchandle<xstringdictionary> table(xstringdictionary_new());
    // The key is the component id written as text and the value is the name of the parameter to
    // remove. Both bolts have id 11, so this one entry serves two dependencies.
    table->set("11", xstring("D"));
    table->set("12", xstring("D")); // the nut has no parameters: still found
    EXPECT_TRUE(w->modifiable()->removeComponentParameters(table));
    xrchandle<ND_DependencySet_L03> view = w->getDependencies();
    // Removing the last parameter leaves an empty set in place, not a null one, so it can still be
    // read and added to.
    EXPECT_EQ(view->get(0)->getParameters_K01()->getParameters()->length(), 0);
    EXPECT_EQ(view->get(1)->getParameters_K01()->getParameters()->length(), 0);
    EXPECT_EQ(xml(xobjectof(list.get())), before);
    xrchandle<xstringdictionary> other(xstringdictionary_new());
    other->set("99", xstring("D"));
    // No component has the id 99, so nothing is found and the answer is false.
    EXPECT_FALSE(w->modifiable()->removeComponentParameters(other));
}

TEST(NdL03DependencyLists, OneDependencyLosesAParameterOrIsRetargeted)
{
    xrchandle<ND_Dependency_L03> object = placed("bolt", 11, 1.0);
    const std::string before = xml(xobjectof(object.get()));
    xrchandle<ND_Dependency_L03_m> w(new ND_Dependency_L03_m(object));
    // The parameter is called "D". The lower-case name must miss it, just as it would in a
    // parameter set.
    EXPECT_FALSE(w->removeParameter("d"));
    EXPECT_TRUE(w->removeParameter("D"));
    // The set was emptied by the removal above but still exists, which is why the addition
    // succeeds.
    EXPECT_TRUE(w->modifiable()->addParameter(parameter("E", 1.0)));
    EXPECT_EQ(namesOf(w->getParameters_K01()), (std::vector<std::string>{"E"}));
    // The null library is taken literally and clears the old one, while the type "part" is carried
    // over from the old descriptor. renameModel treats null differently and keeps the library.
    w->retarget("nut", xstring());
    xrchandle<ND_ModelDescriptor_J03> target = w->getToModelDescriptor();
    EXPECT_EQ(target->getName(), xstring("nut"));
    EXPECT_TRUE(target->getLibraryName().IsNull());
    EXPECT_EQ(target->getType(), xstring("part"));
    EXPECT_EQ(xml(xobjectof(object.get())), before);

    xrchandle<ND_Dependency_L03_m> bare(
        new ND_Dependency_L03_m(dependency(descriptor("bolt", "std"), kPlaced, nullptr)));
    // A dependency built without parameters has nothing to remove, and adding does not create a
    // set for it, the same rule as for a model.
    EXPECT_FALSE(bare->removeParameter("D"));
    EXPECT_FALSE(bare->modifiable()->addParameter(parameter("E", 1.0)));
}

/* ---- Model operations: each forwards to the model's parameter set or
** dependency list through the copy it makes */

/* What a model reads as: descriptor, parameters with values, targets. */
std::string viewOf(ND_Model_L03 *m)
{
    xrchandle<ND_ModelDescriptor_J03> d = m->getDescriptor();
    const xstring lib = d->getLibraryName();
    std::string out =
        std::string(xstrview(d->getName())) + "<" + (lib.IsNull() ? "-" : std::string(xstrview(lib))) + "> |";
    xrchandle<ND_ParamSet_K01> set = m->getParameters();
    const std::vector<std::string> names = namesOf(set);
    // valuesOf does not accept a null set, so it is called only when there are names. Both lists
    // then have the same length and order, which the loop needs.
    const std::vector<double> values = names.empty() ? std::vector<double>() : valuesOf(set);
    for (size_t i = 0; i < names.size(); i++) {
        char v[32];
        // %g drops trailing zeros, so 1.0 appears as "LEN=1" in the expected strings. 32
        // characters are ample for its default six significant digits.
        snprintf(v, sizeof v, "%g", values[i]);
        out += " " + names[i] + "=" + v;
    }
    out += " |";
    if (xrchandle<ND_ModelDependencies_L03> deps = m->getDependencies(); !deps.isNull())
        for (const std::string &t : targetsOf(deps.get()))
            out += " " + t;
    return out;
}

struct ModelCase {
    const char *name;
    // Some cases call the wrapper, others call the copy through modifiable(). Either way the
    // wrapper's view must show the change.
    std::function<bool(ND_Model_L03_m *)> operation;
    bool result;
    const char *after; // the wrapper's view afterwards
};

// This must agree with the model that the test below builds. Cases that change nothing visible use
// it as their expected view.
const char *const kModelAsBuilt = "asm<std> | LEN=1 A=2 | bolt/std nut/std";

// In the renameModel cases a null library keeps the old one, giving frame<std>, while an empty
// string replaces it, giving frame<>.
const ModelCase modelCases[] = {
    {"removeParameter", [](ND_Model_L03_m *w) { return w->removeParameter("A"); }, true,
     "asm<std> | LEN=1 | bolt/std nut/std"},
    {"removeParameter of no such name", [](ND_Model_L03_m *w) { return w->removeParameter("B"); }, false,
     kModelAsBuilt},
    {"removeParameters",
     [](ND_Model_L03_m *w) {
         // Both parameters go, which leaves nothing between the bars.
         return w->removeParameters(nameList({"LEN", "A"}));
     },
     true, "asm<std> | | bolt/std nut/std"},
    {"assignValues of simple values",
     [](ND_Model_L03_m *w) {
         return w->assignValues(simpleTable({{"A", 9}}));
     },
     true, "asm<std> | LEN=1 A=9 | bolt/std nut/std"},
    {"assignValues of K01 values",
     [](ND_Model_L03_m *w) {
         return w->assignValues(valueTable({{"LEN", 5}}));
     },
     true, "asm<std> | LEN=5 A=2 | bolt/std nut/std"},
    {"addParameter", [](ND_Model_L03_m *w) { return w->addParameter(parameter("C", 4)); }, true,
     "asm<std> | LEN=1 A=2 C=4 | bolt/std nut/std"},
    {"addParameters",
     [](ND_Model_L03_m *w) {
         xrchandle<ND_ParamArray_K01> more(ND_ParamArray_K01::create());
         more->append(parameter("C", 4));
         more->append(parameter("D", 5));
         return w->addParameters(more);
     },
     true, "asm<std> | LEN=1 A=2 C=4 D=5 | bolt/std nut/std"},
    {"forEachDependency",
     [](ND_Model_L03_m *w) {
         // The answer is true although the view is unchanged, because Twin returns new objects
         // with the same contents.
         Twin twin;
         return w->forEachDependency(twin);
     },
     true, kModelAsBuilt},
    {"removeDependency", [](ND_Model_L03_m *w) { return w->removeDependency(descriptor("bolt", "std"), kPlaced, 0); },
     true, "asm<std> | LEN=1 A=2 | nut/std"},
    {"retargetDependencies",
     [](ND_Model_L03_m *w) {
         // The nut is a member dependency and the bolt a placed one. Retargeting by name works on
         // members too and leaves the bolt alone.
         return w->retargetDependencies(retargets({{"nut", descriptor("screw", "iso")}}));
     },
     true, "asm<std> | LEN=1 A=2 | bolt/std screw/iso"},
    {"addDependency", [](ND_Model_L03_m *w) { return w->addDependency(placed("pin", 14, 0.0)); }, true,
     "asm<std> | LEN=1 A=2 | bolt/std nut/std pin/std"},
    {"addDependencies", [](ND_Model_L03_m *w) { return w->addDependencies(setOf({placed("cap", 15, 0.0)})); }, true,
     "asm<std> | LEN=1 A=2 | bolt/std nut/std cap/std"},
    {"the copy's retargetDependency",
     [](ND_Model_L03_m *w) { return w->modifiable()->retargetDependency("bolt", descriptor("screw", nullptr)); }, true,
     "asm<std> | LEN=1 A=2 | screw/- nut/std"},
    {"the copy's renameModel", [](ND_Model_L03_m *w) { return w->modifiable()->renameModel("frame", xstring()); }, true,
     "frame<std> | LEN=1 A=2 | bolt/std nut/std"},
    {"the copy's renameModel to an empty library",
     [](ND_Model_L03_m *w) { return w->modifiable()->renameModel("frame", ""); }, true,
     "frame<> | LEN=1 A=2 | bolt/std nut/std"},
    {"the copy's addDependency", [](ND_Model_L03_m *w) { return w->modifiable()->addDependency(placed("pin", 14, 0)); },
     true, "asm<std> | LEN=1 A=2 | bolt/std nut/std pin/std"},
};

class NdL03ModelEdits : public ::testing::TestWithParam<ModelCase> {};

TEST_P(NdL03ModelEdits, ChangeTheCopyOnly)
{
    const ModelCase &c = GetParam();
    xrchandle<ND_Model_L03> object =
        model(paramSet({{"LEN", 1}, {"A", 2}}),
              modelDependencies({placed("bolt", 11, 1.0),
                                 dependency(descriptor("nut", "std"), kMember, component(12, matrix(0, 0, 0)))}));
    const std::string before = xmlOf(object.get());
    // This stops the test if the model and kModelAsBuilt have drifted apart. Otherwise each case
    // would fail with a misleading difference.
    ASSERT_EQ(viewOf(object.get()), kModelAsBuilt);
    xrchandle<ND_Model_L03_m> w(new ND_Model_L03_m(object));
    EXPECT_EQ(c.operation(w.get()), c.result);
    // The copy is expected even where the operation answers false, as when removing a parameter
    // that does not exist.
    EXPECT_FALSE(w->modified.isNull()) << "a model operation always copies the model";
    EXPECT_EQ(viewOf(w.get()), c.after);
    EXPECT_EQ(xmlOf(object.get()), before);
    EXPECT_EQ(viewOf(object.get()), kModelAsBuilt);
}

INSTANTIATE_TEST_SUITE_P(L03, NdL03ModelEdits, ::testing::ValuesIn(modelCases), vyrtest_case_name<ModelCase>);

// A plain TEST, so it does not use the fixture and has no GetParam(). The table's cases run under
// the prefix "L03/" and stay separate from it.
TEST(NdL03ModelEdits, WithoutParametersOrDependenciesOnlyTheAdditionsOfDependenciesAct)
{
    xrchandle<ND_Model_L03> object = model(nullptr, nullptr);
    const std::string before = xmlOf(object.get());
    xrchandle<ND_Model_L03_m> w(new ND_Model_L03_m(object));
    EXPECT_FALSE(w->removeParameter("A"));
    // Adding a parameter fails without a set, whereas adding a dependency further down creates the
    // missing list.
    EXPECT_FALSE(w->addParameter(parameter("C", 4)));
    EXPECT_FALSE(w->assignValues(simpleTable({{"A", 9}})));
    EXPECT_FALSE(w->removeDependency(descriptor("bolt", "std"), kPlaced, 0));
    EXPECT_FALSE(w->retargetDependencies(retargets({})));
    // By now the model has been copied by the refused operations, and the copy must still show
    // neither parameters nor dependencies.
    EXPECT_EQ(viewOf(w.get()), "asm<std> | |");
    EXPECT_TRUE(w->addDependency(placed("pin", 14, 0.0)));
    // The new list appears in the wrapper's view only. The wrapped model, compared next, still has
    // none.
    EXPECT_EQ(viewOf(w.get()), "asm<std> | | pin/std");
    EXPECT_EQ(xmlOf(object.get()), before);
}

} // namespace
