/*
** The J01 model classes as the extraction builds them: the constructor sets
** and argument orders (checked at compile time), the typed parameter values,
** the filling operations of the three holders, the instance name read from a
** model, the two modified copies and the third object operation.
*/
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "nd/gen/ndpobject_j01.h"
#include "nd/schema/ndpobject_j01_mi.h"
#include "tests/nd/ndtest.h"

namespace {

// These aliases hold interface types rather than the _i classes, because the constructors under
// test take interface handles. The tests wrap a new _i object in one of them and pass it on, as in
// Descriptor d(new ND_ModelDescriptor_J01_i(...)).
typedef xrchandle<ND_ModelDescriptor_J01> Descriptor;
typedef xrchandle<ND_ModelParameters_J01> Params;
typedef xrchandle<ND_ModelDependencies_J01> Deps;
typedef xrchandle<ND_ModelFamilyTable_J01> Table;
typedef xrchandle<ND_ParamValue_J01> Value;
typedef xrchandle<ND_ParameterDict> Dict;
typedef xrchandle<ND_Model_J01> Model;
// For overload resolution unsigned char, bool and int32_t are three different types, so (byte)1
// and plain 1 can pick different constructors. The value rows below depend on this: (byte)1 must
// give case 2 and 1 must give case 1.
typedef unsigned char byte;

// True when C can be directly initialised from the given arguments, so explicit constructors
// count, and so do implicit conversions of the arguments. A true answer for bool therefore does
// not prove a bool overload exists, since an int32_t one would accept it too; the runtime rows
// settle which form is chosen.
template <class C, class... A> constexpr bool builds = std::is_constructible_v<C, A...>;

// ---- Constructor sets: each class has the forms its building order gives, and no schema-order form where
// that order differs. Every class keeps its factory form.
static_assert(builds<ND_Model_J01_i, ndfactory_t, int32_t>);
// The revision stands second here, although the schema lists RevNum as the last attribute.
static_assert(builds<ND_Model_J01_i, Descriptor, int32_t, Params, Deps, Table>);
// The schema order has to fail to compile, otherwise a caller copying the attribute list would
// build a model by a second, unintended form.
static_assert(!builds<ND_Model_J01_i, Descriptor, Params, Deps, Table, int32_t>);
// Without a default form, a model with nothing set can only come from the factory.
static_assert(!builds<ND_Model_J01_i>);

// Three narrow texts come first and the library name, an xstring, comes last, while the schema
// puts LibraryName second.
static_assert(builds<ND_ModelDescriptor_J01_i, const char *, const char *, const char *, xstring>);
static_assert(!builds<ND_ModelDescriptor_J01_i>);

static_assert(builds<ND_ParamValue_J01_i>);
static_assert(builds<ND_ParamValue_J01_i, ndfactory_t, int32_t>);
// The typed forms are asked for one by one, but numeric conversions would let one overload satisfy
// several of these checks. TypedValuesChooseTheirCase shows that each argument type reaches its
// own case.
static_assert(builds<ND_ParamValue_J01_i, const char *> && builds<ND_ParamValue_J01_i, int32_t>);
static_assert(builds<ND_ParamValue_J01_i, bool> && builds<ND_ParamValue_J01_i, byte>);
// A literal nullptr must be accepted without ambiguity among the typed forms; it is taken as a
// null text and gives case 0.
static_assert(builds<ND_ParamValue_J01_i, double> && builds<ND_ParamValue_J01_i, std::nullptr_t>);
// is_convertible asks for implicit conversion, so it is false for an explicit constructor even
// though builds is true for the same pair. This keeps a bare int from silently turning into a
// value object in a call.
static_assert(!std::is_convertible_v<int32_t, ND_ParamValue_J01_i>); // typed forms are explicit

// The three flags have the same type, so this check cannot tell their order.
// ParameterTakesTheSystemFlagFirst does that with distinct values.
static_assert(builds<ND_Parameter_J01_i, const char *, Value, byte, byte, byte>);
static_assert(!builds<ND_Parameter_J01_i>);

static_assert(builds<ND_ModelParameters_J01_i> && builds<ND_ModelParameters_J01_i, Dict>);
static_assert(builds<ND_ModelDependencies_J01_i> && builds<ND_ModelDependencies_J01_i, xrchandle<ND_DependencySet>>);
static_assert(builds<ND_ModelFamilyTable_J01_i> &&
              builds<ND_ModelFamilyTable_J01_i, xrchandle<ND_InstanceRelationshipSet>>);

static_assert(builds<ND_Dependency_J01_i, ndfactory_t, int32_t>);
// Two int32_t and three xstring arguments stand side by side, so swapped neighbours would still
// compile. DependencyPassesTheMiddleSevenToItsBase gives each position its own value to catch
// that.
static_assert(
    builds<ND_Dependency_J01_i, Descriptor, int32_t, xstring, int32_t, int32_t, xstring, xstring, xstring, Dict>);
static_assert(!builds<ND_Dependency_J01_i>);

static_assert(builds<ND_GenericInstanceRelationship_J01_i, xstring, xstring>);
// This form takes the instance itself and no separate instance name, because the name is read from
// the model's descriptor.
static_assert(builds<ND_GenericInstanceRelationship_J01_i, Model, xstring>);
static_assert(builds<ND_GenericInstanceRelationship_J01_i, xstring, xstring, Model>);
static_assert(!builds<ND_GenericInstanceRelationship_J01_i>);

// The copy takes four xstrings, where the class it copies takes three narrow texts and one
// xstring.
static_assert(builds<ND_ModelDescriptor_J01_mi, xstring, xstring, xstring, xstring>);
static_assert(builds<ND_ParamValue_J01_mi, const char *> && builds<ND_ParamValue_J01_mi, int32_t> &&
              builds<ND_ParamValue_J01_mi, bool> && builds<ND_ParamValue_J01_mi, byte> &&
              builds<ND_ParamValue_J01_mi, double>);
// Unlike the class, the copy has no empty form, so it is always made from some argument, even if
// that is a null text.
static_assert(!builds<ND_ParamValue_J01_mi> && builds<ND_ParamValue_J01_mi, std::nullptr_t>);

// ---- The value's interface has getters only; the label-writing setters and the raw ones are the class's.
template <class T> constexpr bool writesCases = requires(T *v)
{
    // Inside a requires expression nothing runs; each line is only tested for whether it compiles.
    // All five must compile for a true answer, so false means that at least one of these setters
    // cannot be called on T.
    v->setStringValue(xstring());
    v->setIntValue(1);
    v->setBoolValue(byte(1));
    v->setDoubleValue(1.0);
    v->setDateValue(xstring());
};
// Code holding only the interface cannot change the case or its value; it needs the class handle
// to do so.
static_assert(!writesCases<ND_ParamValue_J01>);
static_assert(writesCases<ND_ParamValue_J01_i>);
template <class T> constexpr bool readsCases = requires(T *v)
{
    // The label getter is included because a reader has to know the chosen case before it reads a
    // member. Only the presence of the getters is tested here, not their return types.
    v->getDiscr();
    v->getStringValue();
    v->getIntValue();
    v->getBoolValue();
    v->getDoubleValue();
    v->getDateValue();
};
static_assert(readsCases<ND_ParamValue_J01>);
// The union's interface has xobject as a plain base (a static downcast is allowed), the structs' a virtual one.
template <class T> constexpr bool plainBase = requires(xobject *o) { static_cast<T *>(o); };
static_assert(plainBase<ND_ParamValue_J01>);
// C++ forbids a static_cast from a virtual base down to a derived class, because the offset
// depends on the complete object. Code that starts from an xobject must therefore go through a
// query such as narrowOrNull for these structs.
static_assert(!plainBase<ND_Model_J01>);

// ---- The third object operation: the integer slot stays, the descriptor form beside it.
static_assert(std::is_same_v<decltype(std::declval<ND_ModelParameters_J01_i &>().xgetfwdproxy(0)), xobject *>);
// The cast gives the null pointer the type xrtti *, which selects the descriptor form. A bare 0 is
// an int first and prefers the integer slot.
static_assert(
    std::is_same_v<decltype(std::declval<ND_ModelParameters_J01_i &>().xgetfwdproxy((xrtti *)nullptr)), xobject *>);

// Goes through the object's own type query, so a copy class reports whatever it answers at run
// time and not its static type. The object must not be null.
std::string typeName(xobject *o) { return std::string(xstrview(o->xgettype()->getName())); }

// Null and empty strings are kept apart: a null one gives "(null)" and an empty one gives "", so
// an expected text can tell which was stored.
std::string text(const xstring &s) { return s.IsNull() ? "(null)" : std::string(xstrview(s)); }

// ---- Typed values

struct ValueRow {
    // Shown by SCOPED_TRACE when a check in the row fails, since the case number alone would not
    // tell the rows apart.
    const char *what;
    // One handle type holds both the class and its modified copy, so the same checks run over
    // either. The handle keeps the object alive as long as the table.
    xrchandle<ND_ParamValue_J01_i> value;
    int32_t discr;
};

TEST(NdPObjectJ01, TypedValuesChooseTheirCase)
{
    // The checks after the loop pick rows by position (0, 3, 5, 6, 7 and 10), so a new row belongs
    // at the end or those indexes must be changed with it.
    const ValueRow rows[] = {
        {"true", new ND_ParamValue_J01_i(true), 2},
        {"one byte", new ND_ParamValue_J01_i((byte)1), 2},
        {"int", new ND_ParamValue_J01_i(1), 1},
        {"zero", new ND_ParamValue_J01_i(0), 1},
        {"real", new ND_ParamValue_J01_i(2.5), 3},
        {"text", new ND_ParamValue_J01_i("x"), 0},
        {"null text", new ND_ParamValue_J01_i(nullptr), 0},
        {"copy from bool", new ND_ParamValue_J01_mi(false), 2},
        {"copy from real", new ND_ParamValue_J01_mi(2.5), 3},
        {"copy from text", new ND_ParamValue_J01_mi("x"), 0},
        {"copy from int", new ND_ParamValue_J01_mi(-7), 1},
    };
    for (const ValueRow &row : rows) {
        SCOPED_TRACE(row.what);
        // Reads go through the interface pointer, the view that other code gets of a value.
        ND_ParamValue_J01 *v = row.value.get();
        EXPECT_EQ(v->getDiscr(), row.discr);
        // None of the constructor forms used here selects the date case, so the date is null in
        // each row.
        EXPECT_TRUE(v->getDateValue().IsNull());
        // The cases not chosen read unset.
        EXPECT_TRUE(row.discr == 0 || v->getStringValue().IsNull());
        // Each line skips its check for the chosen case by short circuit. For the row "real" with
        // label 3 the text, integer and bool checks run and the double check is passed over. The
        // unset integer is the smallest int32_t, -2147483648, so 0 stays usable as a real value.
        EXPECT_TRUE(row.discr == 1 || v->getIntValue() == (int32_t)0x80000000);
        EXPECT_TRUE(row.discr == 2 || v->getBoolValue() == 0x80);
        EXPECT_TRUE(row.discr == 3 || v->getDoubleValue() == 1e126);
    }
    EXPECT_EQ(rows[0].value->getBoolValue(), 1);
    EXPECT_EQ(rows[7].value->getBoolValue(), 0);
    // The literal 0 could also be a null pointer, but int is the exact match, so it is stored as
    // the integer 0 and not as a null text.
    EXPECT_EQ(rows[3].value->getIntValue(), 0);
    EXPECT_EQ(rows[10].value->getIntValue(), -7);
    EXPECT_EQ(text(rows[5].value->getStringValue()), "x");
    // A null text still selects case 0. The label alone therefore does not promise a non-null
    // string, and readers of case 0 must test for null.
    EXPECT_EQ(text(rows[6].value->getStringValue()), "(null)");
}

TEST(NdPObjectJ01, LabelWritingAndRawSettersOfAValue)
{
    xrchandle<ND_ParamValue_J01_i> typed(new ND_ParamValue_J01_i(2.5));
    EXPECT_EQ(typed->getDiscr(), 3);
    // The ordinary setter writes both the member and the label, moving the value from case 3 to
    // case 0.
    typed->setStringValue("s");
    EXPECT_EQ(typed->getDiscr(), 0);
    EXPECT_EQ(typed->getDoubleValue(), 2.5); // the cases keep their own members
    typed->setDateValue("2004-01-02");
    EXPECT_EQ(typed->getDiscr(), 4);
    // Two label changes later the text is still there. Switching the case clears nothing, so only
    // the label tells which member is current.
    EXPECT_EQ(text(typed->getStringValue()), "s");

    xrchandle<ND_ParamValue_J01_i> raw(new ND_ParamValue_J01_i(2.5));
    // The raw setters write their member and leave the label alone: the value below still reports
    // case 3 although its integer is now 9. A caller using them has to set the label itself.
    raw->rawSetStringValue("s");
    raw->rawSetIntValue(9);
    EXPECT_EQ(raw->getDiscr(), 3);
    EXPECT_EQ(raw->getIntValue(), 9);
    // The raw label is stored as given, with no range check; 77 is accepted although the cases run
    // from 0 to 4.
    raw->rawSetDiscr(77);
    EXPECT_EQ(raw->getDiscr(), 77);
}

// ---- Building orders: a distinct value in every position, so a swap shows.

TEST(NdPObjectJ01, ParameterTakesTheSystemFlagFirst)
{
    Value v(new ND_ParamValue_J01_i(1));
    // Only the first flag is true, so reading 1, 0, 0 back ties the first flag argument to
    // IsSystemParameter.
    xrchandle<ND_Parameter_J01_i> spec(new ND_Parameter_J01_i("LEN", v, true, false, false));
    EXPECT_EQ(spec->getIsSystemParameter(), 1);
    EXPECT_EQ(spec->getIsReadOnlyInVyrE(), 0);
    EXPECT_EQ(spec->getIsReadOnlyInDB(), 0);

    // 0x80, 1 and 0 differ from one another, so any exchange of the three flags shows. It also
    // proves that 0x80 passes through unchanged and is not folded to 1.
    xrchandle<ND_Parameter_J01_i> p(new ND_Parameter_J01_i("LEN", v, 0x80, 1, 0));
    EXPECT_EQ(text(p->getName()), "LEN");
    EXPECT_EQ(p->getValue().get(), v.get());
    EXPECT_EQ(p->getIsSystemParameter(), 0x80);
    EXPECT_EQ(p->getIsReadOnlyInVyrE(), 1);
    EXPECT_EQ(p->getIsReadOnlyInDB(), 0);
    // Both parameters share the one value object instead of copying it. The getter calls above
    // must leave no reference behind, or the count would be higher than 3.
    EXPECT_EQ(ndtest::count(v.get()), 3); // the test, and each parameter
}

TEST(NdPObjectJ01, ModelTakesTheRevisionSecond)
{
    Descriptor d(new ND_ModelDescriptor_J01_i("bracket", "part", nullptr, xstring("lib")));
    Params p(new ND_ModelParameters_J01_i());
    Deps deps(new ND_ModelDependencies_J01_i());
    Table t(new ND_ModelFamilyTable_J01_i());
    // The four objects have different types, so only the place of the number could be mistaken,
    // and 7 is read back to confirm it.
    xrchandle<ND_Model_J01_i> m(new ND_Model_J01_i(d, 7, p, deps, t));
    EXPECT_EQ(m->getRevNum(), 7);
    EXPECT_EQ(m->getDescriptor().get(), d.get());
    EXPECT_EQ(m->getDescriptor().get(), m->getDescriptor().get());
    EXPECT_EQ(m->getParameters().get(), p.get());
    EXPECT_EQ(m->getDependencies().get(), deps.get());
    EXPECT_EQ(m->getFamilyTable().get(), t.get());
    // One reference belongs to the test and one to the model; reading the descriptor three times
    // has added none.
    EXPECT_EQ(ndtest::count(d.get()), 2);
}

TEST(NdPObjectJ01, DescriptorTakesNarrowTextsThenTheLibrary)
{
    xrchandle<ND_ModelDescriptor_J01_i> d(new ND_ModelDescriptor_J01_i("n", "t", "s", xstring("l")));
    EXPECT_EQ(text(d->getName()) + text(d->getType()) + text(d->getSubType()) + text(d->getLibraryName()), "ntsl");
    // A null narrow text stays null while "" becomes an empty string that is not null. The
    // difference matters to code that treats null as absent.
    xrchandle<ND_ModelDescriptor_J01_i> nulls(new ND_ModelDescriptor_J01_i(nullptr, "", nullptr, xstring()));
    EXPECT_TRUE(nulls->getName().IsNull());
    EXPECT_TRUE(nulls->getType().IsEmpty());
    EXPECT_FALSE(nulls->getType().IsNull());
    EXPECT_TRUE(nulls->getSubType().IsNull());
    EXPECT_TRUE(nulls->getLibraryName().IsNull());

    // The copy takes the schema's first, third and fourth attributes in building order.
    xrchandle<ND_ModelDescriptor_J01_mi> copy(
        new ND_ModelDescriptor_J01_mi(xstring("n"), xstring("t"), xstring(), xstring("l")));
    // The bars keep each text in its place, so a value that slid into the null subtype's position
    // would be noticed.
    EXPECT_EQ(text(copy->getName()) + "|" + text(copy->getType()) + "|" + text(copy->getSubType()) + "|" +
                  text(copy->getLibraryName()),
              "n|t|(null)|l");
}

TEST(NdPObjectJ01, DependencyPassesTheMiddleSevenToItsBase)
{
    Descriptor to(new ND_ModelDescriptor_J01_i("bolt", "part", nullptr, xstring()));
    Dict params(new ND_ParameterDict());
    // The integers 0x8000, 3 and 11 and the four texts are all different, so each getter below can
    // match only its own argument.
    xrchandle<ND_Dependency_J01_i> d(
        new ND_Dependency_J01_i(to, 0x8000, "reason", 3, 11, "comp", "bolt.prt", "stdlib", params));
    EXPECT_EQ(d->getToModelDescriptor().get(), to.get());
    EXPECT_EQ(d->getDepType(), 0x8000);
    EXPECT_EQ(text(d->getReason()), "reason");
    EXPECT_EQ(d->getCount(), 3);
    EXPECT_EQ(d->getComponentId(), 11);
    EXPECT_EQ(text(d->getComponentName()), "comp");
    EXPECT_EQ(text(d->getToModelNameAsStored()), "bolt.prt");
    EXPECT_EQ(text(d->getToLibraryNameAsStored()), "stdlib");
    EXPECT_EQ(d->getParameters().get(), params.get());
    // None of the constructor's arguments is one of the nine Is... flags, so this text shows what
    // the object reports for them by itself.
    EXPECT_EQ(ndtest::dependencyFlags(xobjectof(d.get())), "000111000");
}

// ---- Instance relationships

TEST(NdPObjectJ01, RelationshipFromAModelTakesTheDescriptorsName)
{
    Descriptor d(new ND_ModelDescriptor_J01_i("bracket_a", "part", nullptr, xstring()));
    Model instance(new ND_Model_J01_i(d, 2, Params(), Deps(), Table()));
    // The stored name differs from the descriptor's name in case and ending, which proves that
    // InstanceName came from the model and not from the second argument.
    xrchandle<ND_GenericInstanceRelationship_J01_i> r(
        new ND_GenericInstanceRelationship_J01_i(instance, xstring("BRACKET_A.stored")));
    EXPECT_EQ(text(r->getInstanceName()), "bracket_a");
    EXPECT_EQ(text(r->getInstanceNameAsStored()), "BRACKET_A.stored");
    EXPECT_EQ(r->getInstance().get(), instance.get());

    xrchandle<ND_GenericInstanceRelationship_J01_i> named(
        new ND_GenericInstanceRelationship_J01_i(xstring("A"), xstring("a")));
    EXPECT_EQ(text(named->getInstanceName()) + text(named->getInstanceNameAsStored()), "Aa");
    // The form made from two names leaves the instance null, so readers must test it before
    // following it.
    EXPECT_TRUE(named->getInstance().isNull());
}

TEST(NdPObjectJ01, RelationshipFromAMissingModelOrDescriptorHasNoName)
{
    // A null model is accepted without raising: name and instance stay null and the stored name is
    // kept.
    xrchandle<ND_GenericInstanceRelationship_J01_i> none(
        new ND_GenericInstanceRelationship_J01_i(Model(), xstring("stored")));
    EXPECT_TRUE(none->getInstanceName().IsNull());
    EXPECT_TRUE(none->getInstance().isNull());
    EXPECT_EQ(text(none->getInstanceNameAsStored()), "stored");

    // This model was given no descriptor. The relationship still keeps the instance, so a null
    // name does not mean that there is no instance.
    Model bare(ND_Model_J01_i::factory(0));
    xrchandle<ND_GenericInstanceRelationship_J01_i> r(new ND_GenericInstanceRelationship_J01_i(bare, xstring("s")));
    EXPECT_TRUE(r->getInstanceName().IsNull());
    EXPECT_EQ(r->getInstance().get(), bare.get());
}

// ---- Holders and their filling operations

TEST(NdPObjectJ01, DefaultHoldersAndTheirFirstAdd)
{
    xrchandle<ND_ModelParameters_J01_i> p(new ND_ModelParameters_J01_i());
    ASSERT_FALSE(p->getParameters().isNull());
    // The default form of the parameter holder already owns an empty dictionary, unlike the other
    // two holders, whose containers stay null until the first add.
    EXPECT_EQ(p->getParameters()->count, 0u);

    xrchandle<ND_ModelDependencies_J01_i> deps(new ND_ModelDependencies_J01_i());
    xrchandle<ND_ModelFamilyTable_J01_i> table(new ND_ModelFamilyTable_J01_i());
    EXPECT_TRUE(deps->getDependencies().isNull());
    EXPECT_TRUE(table->getInstanceRels().isNull());
    xrchandle<ND_Dependency_J01> d(ND_Dependency_J01_i::factory(0));
    deps->addDependency(d);
    xrchandle<ND_GenericInstanceRelationship_J01> r(
        new ND_GenericInstanceRelationship_J01_i(xstring("A"), xstring("a")));
    table->addInstanceRelationship(r);
    // The containers are checked before the lengths are read through them, because an ASSERT
    // leaves the test where an EXPECT would go on to a null handle.
    ASSERT_FALSE(deps->getDependencies().isNull());
    ASSERT_FALSE(table->getInstanceRels().isNull());
    EXPECT_EQ(deps->getDependencies()->length(), 1);
    EXPECT_EQ(table->getInstanceRels()->length(), 1);
    EXPECT_EQ(table->getInstanceRels()->get(0).get(), r.get());

    // Made by the factory, every holder starts without its container.
    xrchandle<ND_ModelParameters_J01_i> made(ND_ModelParameters_J01_i::factory(0));
    EXPECT_TRUE(made->getParameters().isNull());
    EXPECT_TRUE(
        xrchandle<ND_ModelDependencies_J01_i>(ND_ModelDependencies_J01_i::factory(0))->getDependencies().isNull());
    EXPECT_TRUE(
        xrchandle<ND_ModelFamilyTable_J01_i>(ND_ModelFamilyTable_J01_i::factory(0))->getInstanceRels().isNull());
}

TEST(NdPObjectJ01, ParametersOfOneNameKeepTheLater)
{
    // Starting from the factory form makes the first addParameter create the dictionary itself.
    xrchandle<ND_ModelParameters_J01_i> p(ND_ModelParameters_J01_i::factory(0));
    xrchandle<ND_Parameter_J01> first(new ND_Parameter_J01_i("LEN", Value(new ND_ParamValue_J01_i(1)), 0, 0, 0));
    xrchandle<ND_Parameter_J01> later(new ND_Parameter_J01_i("LEN", Value(new ND_ParamValue_J01_i(2)), 0, 0, 0));
    xrchandle<ND_Parameter_J01> other(new ND_Parameter_J01_i("W", Value(new ND_ParamValue_J01_i(3)), 0, 0, 0));
    p->addParameter(first);
    p->addParameter(other);
    // The second "LEN" is added after "W", so the replacement is found by name and not by being
    // last. Three adds leave two entries.
    p->addParameter(later);
    ASSERT_FALSE(p->getParameters().isNull()); // created on first use
    EXPECT_EQ(p->getParameters()->count, 2u);
    xrchandle<ND_Parameter_J01> found;
    ASSERT_TRUE(p->getParameters()->lookup("LEN", &found));
    EXPECT_EQ(found.get(), later.get());
    // Only the test's own handle is left on the replaced parameter, as the dictionary has dropped
    // its reference.
    EXPECT_EQ(ndtest::count(first.get()), 1); // the replaced one is released

    // Set under another name than its own.
    p->setParameter(xstring("ALIAS"), first);
    ASSERT_TRUE(p->getParameters()->lookup("ALIAS", &found));
    EXPECT_EQ(found.get(), first.get());
}

TEST(NdPObjectJ01, ANullNameOrParameterRaisesNull)
{
    xrchandle<ND_ModelParameters_J01_i> p(new ND_ModelParameters_J01_i());
    xrchandle<ND_Parameter_J01> unnamed(new ND_Parameter_J01_i(nullptr, Value(), 0, 0, 0));
    // testThrown hands back the caught exception, null if none was raised. Here the key is null
    // although the parameter is not.
    EXPECT_FALSE(testThrown<jixXNull>([&] { p->setParameter(xstring(), unnamed); }).isNull());
    // addParameter takes the key from the parameter, so an unnamed one fails in the same way.
    EXPECT_FALSE(testThrown<jixXNull>([&] { p->addParameter(unnamed); }).isNull());
    EXPECT_FALSE(testThrown<jixXNull>([&] { p->addParameter(xrchandle<ND_Parameter_J01>()); }).isNull());
    // The failed calls must leave nothing behind in the dictionary.
    EXPECT_EQ(p->getParameters()->count, 0u);
}

TEST(NdPObjectJ01, DependenciesKeepOrderAndDuplicates)
{
    xrchandle<ND_ModelDependencies_J01_i> deps(new ND_ModelDependencies_J01_i());
    xrchandle<ND_Dependency_J01> a(ND_Dependency_J01_i::factory(0));
    xrchandle<ND_Dependency_J01> b(ND_Dependency_J01_i::factory(0));
    // The list passes a twice. Unlike parameters, dependencies have no key, so the second a is
    // appended and gives length 3.
    for (ND_Dependency_J01 *d : {a.get(), b.get(), a.get()})
        deps->addDependency(d);
    xrchandle<ND_DependencySet> set = deps->getDependencies();
    ASSERT_EQ(set->length(), 3);
    EXPECT_EQ(set->get(0).get(), a.get());
    EXPECT_EQ(set->get(1).get(), b.get());
    EXPECT_EQ(set->get(2).get(), a.get());
}

// ---- Type queries and the third object operation

TEST(NdPObjectJ01, EveryClassAndCopyReportsItsInterfacesDescriptor)
{
    struct Row {
        // Owning handles to the common base let one table hold objects of unrelated classes and
        // release them at the end.
        xobjectref object;
        const char *name;
    };
    // Rows 2 and 4 are the modified copies; they must report the interface's name, and the
    // narrowing checks after the loop use those two positions.
    const Row rows[] = {
        {xobjectof(ND_Model_J01_i::factory(0)), "ndpobject_j01::Model_J01"},
        {xobjectof(new ND_ModelDescriptor_J01_i("n", "t", nullptr, xstring())), "ndpobject_j01::ModelDescriptor_J01"},
        {xobjectof(new ND_ModelDescriptor_J01_mi(xstring("n"), xstring("t"), xstring(), xstring())),
         "ndpobject_j01::ModelDescriptor_J01"},
        {xobjectof(new ND_ParamValue_J01_i(1)), "ndpobject_j01::ParamValue_J01"},
        {xobjectof(new ND_ParamValue_J01_mi(1)), "ndpobject_j01::ParamValue_J01"},
        {xobjectof(new ND_Parameter_J01_i("p", Value(), 0, 0, 0)), "ndpobject_j01::Parameter_J01"},
        {xobjectof(new ND_ModelParameters_J01_i()), "ndpobject_j01::ModelParameters_J01"},
        {xobjectof(ND_Dependency_J01_i::factory(0)), "ndpobject_j01::Dependency_J01"},
        {xobjectof(new ND_ModelDependencies_J01_i()), "ndpobject_j01::ModelDependencies_J01"},
        {xobjectof(new ND_GenericInstanceRelationship_J01_i(xstring("a"), xstring("b"))),
         "ndpobject_j01::GenericInstanceRelationship_J01"},
        {xobjectof(new ND_ModelFamilyTable_J01_i()), "ndpobject_j01::ModelFamilyTable_J01"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(typeName(row.object), row.name);
        // An object has to accept a cast to the very descriptor it reports, so that the type query
        // and the cast cannot drift apart.
        EXPECT_NE(row.object.get()->xcast(row.object.get()->xgettype()), nullptr) << row.name;
    }
    EXPECT_NE(ND_ModelDescriptor_J01::narrowOrNull(rows[2].object), nullptr);
    EXPECT_NE(ND_ParamValue_J01::narrowOrNull(rows[4].object), nullptr);
}

TEST(NdPObjectJ01, ThirdOperationAnswersItsOwnTypesNameOnly)
{
    xrchandle<ND_ModelParameters_J01_i> p(new ND_ModelParameters_J01_i());
    // Answers are compared with the xobject base pointer, because that is what the operation
    // returns.
    xobject *self = xobjectof(p.get());
    // The slot by integer answers null, as for every class.
    EXPECT_EQ(self->xgetfwdproxy(0), nullptr);
    // The literal 1 cannot become a pointer, so this line compiles only while the integer slot
    // stays visible beside the descriptor form.
    EXPECT_EQ(p->xgetfwdproxy(1), nullptr);

    EXPECT_EQ(p->xgetfwdproxy(ND_ModelParameters_J01::rtti()), self);
    EXPECT_EQ(p->xgetfwdproxy(ND_Model_J01::rtti()), nullptr);
    EXPECT_EQ(p->xgetfwdproxy(static_cast<xrtti *>(nullptr)), nullptr);
    // Another descriptor of the same name, narrow or wide, is matched by its name.
    xrttibasic narrow("ndpobject_j01::ModelParameters_J01");
    xrttibasic wide("other");
    // The name given at construction is "other", so a match can only come from the wide name set
    // afterwards.
    wide.setName(xstring(u"ndpobject_j01::ModelParameters_J01"));
    xrttibasic wideOther("other");
    // One character short of the real name: a comparison that stopped at a prefix would wrongly
    // match it.
    wideOther.setName(xstring(u"ndpobject_j01::ModelParameters_J0"));
    EXPECT_EQ(p->xgetfwdproxy(&narrow), self);
    EXPECT_EQ(p->xgetfwdproxy(&wide), self);
    EXPECT_EQ(p->xgetfwdproxy(&wideOther), nullptr);
}

} // namespace
