/*
** K01 values in SI units: the dimension text of a quantity type, the SI
** value of one value, which units convert and by how much, and a model
** whose own and dependencies' parameters show SI values while the model it
** came from stays as it was.
*/
#include <string>
#include <vector>

#include "nd/editor/ndunits.h"
#include "tests/nd/editable/ndeditstest.h"
#include "tests/nd/ndbindtest.h"

using namespace ndeditstest;

namespace {

// The order is that of the quantity type's constructor, with time before mass. The dimension text
// prints mass before time, so {1, -2, 1} reads "mkgsec^-2". Initialisers in the tables below must
// follow this order, not that of the text.
struct Dimensions {
    int32_t length, time, mass, temperature, current, luminosity, angle;
};

xrchandle<ND_QuantType_K01> quantity(const Dimensions &d)
{
    return new ND_QuantType_K01_i("q", d.length, d.time, d.mass, d.temperature, d.current, d.luminosity, d.angle, 1);
}

// A null d makes a unit without a quantity type, which has no dimensions to derive a factor or an
// expression from. In the tests below, system 0 stands for SI and system 1 for units that take the
// inch, pound and Fahrenheit factors.
xrchandle<ND_UnitDef_K01> unitOf(int32_t system, double scale, double offset, const Dimensions *d,
                                 const char *name = "u")
{
    return new ND_UnitDef_K01_i(name, "expr", d ? quantity(*d) : nullptr, system, scale, offset);
}

// XREAL_NULL means that the tolerance is never set, which is a case of its own and differs from
// -1: the tests pass -1 to get the default tolerance of 1e-9.
xrchandle<ND_Value_K01> valueIn(xrchandle<ND_SimpleValue_J03> simple, xrchandle<ND_UnitDef_K01> unit, double epsilon)
{
    xrchandle<ND_Value_K01_i> v(new ND_Value_K01_i(unit));
    v->setValue(simple);
    if (epsilon != XREAL_NULL)
        v->setDoubleEpsilon(epsilon);
    return v.get();
}

xrchandle<ND_Parameter_K01> parameterIn(const char *name, xrchandle<ND_Value_K01> value)
{
    xrchandle<ND_ParameterDef_K01> definition(new ND_ParameterDef_K01_i(
        name, 3, "DB", nullptr, nullptr, ND_ParameAccessTbl::create(), nullptr, 0, 0, nullptr, xstring()));
    return new ND_Parameter_K01_i(definition, value);
}

// Null elements are kept and the order is unchanged, since the tests pass nulls on purpose and
// later read parameters by index.
xrchandle<ND_ParamSet_K01> setOfK01(std::initializer_list<xrchandle<ND_Parameter_K01>> list)
{
    xrchandle<ND_ParamArray_K01> a(ND_ParamArray_K01::create());
    for (const auto &p : list)
        a->append(p);
    return new ND_ParamSet_K01_i(a);
}

xrchandle<ND_SimpleValue_J03> integer(int32_t v)
{
    xrchandle<ND_SimpleValue_J03_i> s(new ND_SimpleValue_J03_i());
    s->setInteger(v);
    return s.get();
}

// Null and empty strings are kept apart, because a dimension text without any exponent has to be
// null and not "".
std::string text(const xstring &s) { return s.IsNull() ? "<null>" : std::string(xstrview(s)); }

const Dimensions kLength{1, 0, 0, 0, 0, 0, 0};

// Only non-zero exponents are printed, without separators, and an exponent of 1 drops its caret.
// For {-3, 1, -1, 4, -1, 2, -2} the length gives "m^-3", the mass "kg^-1" and the time plain
// "sec", then temperature, current, luminosity and angle follow.
TEST(NdEditorUnits, DimensionTextListsNonZeroExponentsInItsOwnOrder)
{
    const struct {
        Dimensions d;
        const char *text;
    } cases[] = {
        {{1, 0, 0, 0, 0, 0, 0}, "m"},          {{1, -2, 0, 0, 0, 0, 0}, "msec^-2"},
        {{1, -2, 1, 0, 0, 0, 0}, "mkgsec^-2"}, // mass before time
        {{2, 0, 0, 0, 0, 0, 0}, "m^2"},        {{0, 0, 0, 0, 0, 0, 1}, "rad"},
        {{0, 0, 0, 1, 1, 1, 0}, "KAcd"},       {{-3, 1, -1, 4, -1, 2, -2}, "m^-3kg^-1secK^4A^-1cd^2rad^-2"},
        {{0, 0, 0, 0, 0, 0, 0}, "<null>"}, // no buffer at all, not ""
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(dimensionText(quantity(c.d))), c.text) << c.text;
    EXPECT_TRUE(dimensionText(nullptr).IsNull());
    // An unset exponent prints as the integer it holds.
    EXPECT_EQ(text(dimensionText(quantity({XINT_NULL, 0, 0, 0, 0, 0, 0}))), "m^-2147483648");
}

TEST(NdEditorUnits, AnSIValueIsScaledShiftedAndGetsAFreshSIUnitOfTheSameQuantity)
{
    const Dimensions speed{1, -1, 0, 0, 0, 0, 0};
    // The unit's own scale 7 and offset 8 are decoys: toSIValue must use the scale and shift it is
    // passed, so 10 becomes 10 x 2 + 1 = 21. Applying the unit's own numbers would give 78.
    xrchandle<ND_UnitDef_K01> unit = unitOf(1, 7, 8, &speed, "in/s");
    xrchandle<ND_Value_K01> value = valueIn(real(10), unit, 1e-4);
    // The serialised text is compared again after the conversion, to show that the input value and
    // its unit were not changed in place.
    const std::string before = xml(xobjectof(value.get()));

    xrchandle<ND_Value_K01> si = toSIValue(value, 2, 1);
    ASSERT_FALSE(si.isNull());
    EXPECT_NE(si.get(), value.get());
    EXPECT_EQ(si->getValue()->getDiscr(), 3);
    EXPECT_EQ(si->getValue()->getReal(), 21);
    // The tolerance is carried over as it is, not scaled along with the value.
    EXPECT_EQ(si->getDoubleEpsilon(), 1e-4);
    xrchandle<ND_UnitDef_K01> made = si->getunit();
    EXPECT_NE(made.get(), unit.get());
    // The new unit shares the quantity type's handle, but its system, scale and offset become
    // those of plain SI. The name stays "in/s" although the expression is rebuilt as "msec^-1", so
    // a name says nothing about the unit a value is now in.
    EXPECT_EQ(made->getType().get(), unit->getType().get());
    EXPECT_EQ(made->getSystem(), 0);
    EXPECT_EQ(made->getScale(), 1.0);
    EXPECT_EQ(made->getOffset(), 0.0);
    EXPECT_EQ(text(made->getName()), "in/s");
    EXPECT_EQ(text(made->getExpression()), "msec^-1");
    EXPECT_EQ(xml(xobjectof(value.get())), before);

    // Without a quantity type the unit has no expression; without a value
    // there is nothing to convert.
    xrchandle<ND_Value_K01> bare = toSIValue(valueIn(real(3), unitOf(0, 1, 0, nullptr), -1), 1, 0);
    EXPECT_TRUE(bare->getunit()->getType().isNull());
    EXPECT_TRUE(bare->getunit()->getExpression().IsNull());
    EXPECT_TRUE(toSIValue(nullptr, 2, 1).isNull());
    EXPECT_TRUE(toSIValue(valueIn(nullptr, unit, 0), 2, 1).isNull());
}

/* The expected values are Python's double arithmetic over the same steps:
** factor = 1 x (5/9)^T x 0.0254^L x 0.4535923699688862^M (powers by repeated
** multiplication), scale = Scale x factor, offset = Offset x factor + shift,
** value x scale + offset. A value 0 shows the offset, a value 1 the sum. */
TEST(NdEditorUnits, InchPoundFahrenheitUnitsTakeTheirBaseFactorsToTheQuantitysPowers)
{
    // The Fahrenheit shift 255.372... (459.67 x 5/9) is added only where temperature has exponent
    // 1 and no length or mass takes part; time does not count, and "fahrenheit per inch" gets the
    // bare factor (5/9) / 0.0254. A unit's own offset takes the factor too: for the foot, 12 x
    // 0.0254 + 2 x 0.0254 = 0.3556. Results are compared exactly, so a reordered multiplication
    // can fail a row by its last digit.
    const struct {
        const char *name;
        int32_t system;
        double scale, offset;
        Dimensions d;
        double atZero, atOne;
    } cases[] = {
        {"inch", 1, 1, 0, {1, 0, 0, 0, 0, 0, 0}, 0.0, 0.0254},
        {"square inch", 1, 1, 0, {2, 0, 0, 0, 0, 0, 0}, 0.0, 0.00064516},
        {"fahrenheit", 1, 1, 0, {0, 0, 0, 1, 0, 0, 0}, 255.3722222222222, 255.92777777777775},
        {"fahrenheit per second is pure", 1, 1, 0, {0, -1, 0, 1, 0, 0, 0}, 255.3722222222222, 255.92777777777775},
        {"pound", 1, 1, 0, {0, 0, 1, 0, 0, 0, 0}, 0.0, 0.4535923699688862},
        {"pound inch per second squared", 1, 1, 0, {1, -2, 1, 0, 0, 0, 0}, 0.0, 0.01152124619720971},
        {"fahrenheit per inch", 1, 1, 0, {-1, 0, 0, 1, 0, 0, 0}, 0.0, 21.872265966754156},
        {"square pound per cubic inch", 1, 1, 0, {-3, 0, 2, 0, 0, 0, 0}, 0.0, 12555.393577152743},
        {"foot with an offset", 1, 12, 2, {1, 0, 0, 0, 0, 0, 0}, 0.0508, 0.35559999999999997},
        {"current, light and angle have no factor", 1, 1, 0, {0, 0, 0, 0, 1, 1, 1}, 0.0, 1.0},
        {"millimetre", 0, 0.001, 0, {1, 0, 0, 0, 0, 0, 0}, 0.0, 0.001},
        {"system 2 keeps its own scale", 2, 3, 0.5, {1, 0, 0, 0, 0, 0, 0}, 0.5, 3.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        xrchandle<ND_UnitDef_K01> unit = unitOf(c.system, c.scale, c.offset, &c.d);
        // Both parameters share one unit and go through siValues, which works out scale and shift
        // itself, unlike toSIValue, which is handed them.
        xrchandle<ND_ParamSet_K01> set =
            setOfK01({parameterIn("zero", valueIn(real(0), unit, -1)), parameterIn("one", valueIn(real(1), unit, -1))});
        bool converted = false;
        xrchandle<ND_ValueDict_K01> si = siValues(set, &converted);
        ASSERT_TRUE(converted);
        ASSERT_FALSE(si.isNull());
        xrchandle<ND_Value_K01> zero, one;
        ASSERT_TRUE(si->lookup("zero", &zero));
        ASSERT_TRUE(si->lookup("one", &one));
        EXPECT_EQ(zero->getValue()->getReal(), c.atZero);
        EXPECT_EQ(one->getValue()->getReal(), c.atOne);
        EXPECT_EQ(one->getunit()->getSystem(), 0);
    }
}

TEST(NdEditorUnits, AValueConvertsBeyondItsToleranceOrOutsideSI)
{
    const double unset = XREAL_NULL;
    // Within system 0 a unit converts when its scale is further from 1, or its offset further from
    // 0, than the value's tolerance. An offset of -0.2 against 0.1 converts because the distance
    // counts and not the sign, while 0.05 does not. An unset tolerance suppresses this comparison
    // altogether. Units of system 1 or 2 convert regardless of tolerance, even when the numbers
    // stay the same.
    const struct {
        const char *name;
        int32_t system;
        double scale, offset, epsilon;
        bool typed;
        bool converts;
    } cases[] = {
        {"SI identity", 0, 1, 0, -1, true, false},
        {"SI kilo", 0, 1000, 0, -1, true, true},
        {"scale within the default 1e-9", 0, 1 + 5e-10, 0, -1, true, false},
        {"scale beyond the default 1e-9", 0, 1 + 2e-9, 0, -1, true, true},
        {"offset below minus the tolerance", 0, 1, -0.2, 0.1, true, true},
        {"offset within the value's own tolerance", 0, 1, 0.05, 0.1, true, false},
        {"zero tolerance: any offset", 0, 1, 1e-300, 0, true, true},
        {"unset tolerance hides every scale", 0, 1000, 5, unset, true, false},
        {"unset tolerance, system 1 still converts", 1, 1, 0, unset, true, true},
        {"system 1 without a type keeps 1 but converts", 1, 1, 0, -1, false, true},
        {"system 2 identity converts", 2, 1, 0, -1, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        xrchandle<ND_ParamSet_K01> set = setOfK01({parameterIn(
            "p", valueIn(real(4), unitOf(c.system, c.scale, c.offset, c.typed ? &kLength : nullptr), c.epsilon))});
        // The flag starts as the opposite of the expected answer, so a call that left it untouched
        // would fail in every row.
        bool converted = !c.converts;
        xrchandle<ND_ValueDict_K01> si = siValues(set, &converted);
        EXPECT_EQ(converted, c.converts);
        // When nothing converts, the result is a null handle and not an empty dictionary, so
        // callers have to test for null before a lookup.
        EXPECT_EQ(si.isNull(), !c.converts);
    }
}

TEST(NdEditorUnits, OnlyRealValuesWithAUnitAndANameConvertAndTheLastOfANameWins)
{
    // This unit would convert any real value, so the parameters dropped below are dropped for
    // their integer value, missing unit, missing value or empty name, and not because of the unit.
    xrchandle<ND_UnitDef_K01> kilo = unitOf(0, 1000, 0, &kLength);
    xrchandle<ND_ParamSet_K01> set = setOfK01({
        parameterIn("count", valueIn(integer(3), kilo, -1)),
        parameterIn("free", valueIn(real(3), nullptr, -1)),
        parameterIn("none", nullptr),
        nullptr,
        parameterIn("", valueIn(real(3), kilo, -1)),
        parameterIn("d", valueIn(real(1), kilo, -1)),
        parameterIn("d", valueIn(real(2), kilo, -1)),
    });
    bool converted = false;
    xrchandle<ND_ValueDict_K01> si = siValues(set, &converted);
    ASSERT_TRUE(converted);
    int32_t entries = 0;
    // The slots of the dictionary may be empty, so keys are counted instead of slots. One entry is
    // left: the first d (1 x 1000) is replaced by the second, 2 x 1000 = 2000.
    for (int32_t i = 0; i < si->slotCount(); i++)
        entries += si->getKeyAt(i, nullptr) ? 1 : 0;
    EXPECT_EQ(entries, 1);
    xrchandle<ND_Value_K01> d;
    ASSERT_TRUE(si->lookup("d", &d));
    EXPECT_EQ(d->getValue()->getReal(), 2000);

    // Nothing to read: null, and the flag says so; the flag may be omitted.
    converted = true;
    // The flag was just set to true, so reading false afterwards shows that the call writes it
    // even when there is no set at all.
    EXPECT_TRUE(siValues(nullptr, &converted).isNull());
    EXPECT_FALSE(converted);
    EXPECT_TRUE(siValues(new ND_ParamSet_K01_i(xrchandle<ND_ParamArray_K01>()), nullptr).isNull());
    EXPECT_FALSE(siValues(set, nullptr).isNull());
}

/* An L03 model with its own parameters and three dependencies: one whose
** parameters need converting (also carrying J03 parameters and a
** component), one in SI, one without a K01 set; and a null element. */
xrchandle<ND_Model_L03> assembly(xrchandle<ND_UnitDef_K01> ownUnit, xrchandle<ND_UnitDef_K01> dependencyUnit)
{
    xrchandle<ND_UnitDef_K01> si = unitOf(0, 1, 0, &kLength, "m");
    auto placed = [](int32_t id, xrchandle<ND_ParamSet_K01> k01) {
        xrchandle<ND_Dependency_L03_i> d(new ND_Dependency_L03_i(descriptor("part", "lib", "prt"), "part", "lib", 0x20,
                                                                 "why", 4, 1, component(id), indirect(), k01, nullptr));
        d->setParameters(paramSet({{u"J", 9}}));
        return xrchandle<ND_Dependency_L03>(d.get());
    };
    xrchandle<ND_DependencySet_L03> list(ND_DependencySet_L03::create());
    // The positions matter, as the tests address them by index: 0 is the dependency that may
    // convert, 1 is in SI already, 2 has no K01 set and 3 is null.
    list->append(placed(1, setOfK01({parameterIn("len", valueIn(real(2), dependencyUnit, -1)),
                                     parameterIn("same", valueIn(real(5), si, -1))})));
    list->append(placed(2, setOfK01({parameterIn("len", valueIn(real(2), si, -1))})));
    list->append(placed(3, nullptr));
    list->append(nullptr);
    return new ND_Model_L03_i(
        descriptor("asm", "lib", "asm"), nullptr, new ND_ModelDependencies_L03_i(list),
        setOfK01({parameterIn("width", valueIn(real(4), ownUnit, -1)), parameterIn("depth", valueIn(real(6), si, -1))}),
        nullptr, nullptr, nullptr, 1, nullptr);
}

// Nothing is checked on the way, so index i must name a parameter that has a real value.
double realOf(xrchandle<ND_ParamSet_K01> set, int32_t i)
{
    return set->getParameters()->get(i)->getValue()->getValue()->getReal();
}

TEST(NdEditorUnits, NormalisingLeavesTheModelAloneAndShowsSIValuesWhereNeeded)
{
    xrchandle<ND_UnitDef_K01> metre = unitOf(0, 1, 0, &kLength, "m");
    xrchandle<ND_UnitDef_K01> inch = unitOf(1, 1, 0, &kLength, "in");

    // Nothing to convert: the very handle comes back.
    xrchandle<ND_Model_L03> plain = assembly(metre, metre);
    // Getting the same handle back is the signal that no conversion was needed, so a caller can
    // compare handles instead of values.
    EXPECT_EQ(normaliseUnits(plain).get(), plain.get());
    EXPECT_TRUE(normaliseUnits(nullptr).isNull());

    // Only the model's own parameters: the wrapper, over the same dependencies.
    xrchandle<ND_Model_L03> own = assembly(inch, metre);
    const std::string ownBefore = xml(xobjectof(own.get()));
    xrchandle<ND_Model_L03> ownSI = normaliseUnits(own);
    ASSERT_NE(ownSI.get(), own.get());
    // When only the model's own parameters convert, the result is an ND_Model_L03_m; when only a
    // dependency converts, it is not, as the check on depsSI below shows.
    EXPECT_NE(dynamic_cast<ND_Model_L03_m *>(ownSI.get()), nullptr);
    // Width is converted (4 x 0.0254), while depth, already in SI, keeps its 6.
    EXPECT_EQ(realOf(ownSI->getParameters(), 0), 4 * 0.0254);
    EXPECT_EQ(realOf(ownSI->getParameters(), 1), 6);
    EXPECT_EQ(xml(xobjectof(own.get())), ownBefore);

    // Only a dependency: a new model of the input's attributes with a new
    // container holding every element in order.
    xrchandle<ND_Model_L03> deps = assembly(metre, inch);
    const std::string depsBefore = xml(xobjectof(deps.get()));
    xrchandle<ND_Model_L03> depsSI = normaliseUnits(deps);
    ASSERT_NE(depsSI.get(), deps.get());
    EXPECT_EQ(dynamic_cast<ND_Model_L03_m *>(depsSI.get()), nullptr);
    EXPECT_EQ(depsSI->getDescriptor().get(), deps->getDescriptor().get());
    // The model's own parameters were in SI, so the new model shares the original set instead of a
    // copy.
    EXPECT_EQ(depsSI->getParameters().get(), deps->getParameters().get());
    EXPECT_EQ(depsSI->getVerified(), 1);
    xrchandle<ND_DependencySet_L03> before = deps->getDependencies()->getDependencies();
    xrchandle<ND_DependencySet_L03> after = depsSI->getDependencies()->getDependencies();
    ASSERT_EQ(after->length(), 4);
    // Only the element that converted is replaced. The others keep their handles, and the null at
    // the end keeps its place, so indexes into the old list remain valid for the new one.
    EXPECT_NE(after->get(0).get(), before->get(0).get());
    EXPECT_EQ(after->get(1).get(), before->get(1).get());
    EXPECT_EQ(after->get(2).get(), before->get(2).get());
    EXPECT_TRUE(after->get(3).isNull());
    xrchandle<ND_Dependency_L03> changed = after->get(0);
    // "len" becomes 2 x 0.0254 and "same" stays 5, so a converted set still holds its unconverted
    // parameters at their old positions.
    EXPECT_EQ(realOf(changed->getParameters_K01(), 0), 2 * 0.0254);
    EXPECT_EQ(realOf(changed->getParameters_K01(), 1), 5);
    // Every other attribute of the dependency stays, its J03 parameters too.
    EXPECT_EQ(changed->getParameters().get(), before->get(0)->getParameters().get());
    EXPECT_EQ(changed->getComponent().get(), before->get(0)->getComponent().get());
    EXPECT_EQ(changed->getIndirectMember().get(), before->get(0)->getIndirectMember().get());
    EXPECT_EQ(std::string(changed->getReason()), "why");
    EXPECT_EQ(changed->getFlags(), 4);
    EXPECT_EQ(xml(xobjectof(deps.get())), depsBefore);
}

// Here the own parameters and a dependency convert together. The result must survive writing and
// reading, and normalising it again must return the same handle, otherwise a second pass would
// scale the values twice.
TEST(NdEditorUnits, ANormalisedModelReadsBackInSIAndNeedsNoFurtherConversion)
{
    xrchandle<ND_UnitDef_K01> inch = unitOf(1, 1, 0, &kLength, "in");
    xrchandle<ND_Model_L03> model = assembly(inch, inch);
    xrchandle<ND_Model_L03> si = normaliseUnits(model);
    ASSERT_NE(si.get(), model.get());

    // Written and read back, the model carries SI units only.
    const std::string written = xml(xobjectof(si.get()));
    xany back = ndbindtest::read(written);
    xrchandle<ND_Model_L03> again(ND_Model_L03::narrow(back.toObject()));
    ASSERT_FALSE(again.isNull());
    // Writing the model that was read must give the same text again, so the normalised values and
    // units lose nothing on the way.
    EXPECT_EQ(xml(xobjectof(again.get())), written);
    EXPECT_EQ(realOf(again->getParameters(), 0), 4 * 0.0254);
    xrchandle<ND_UnitDef_K01> unit = again->getParameters()->getParameters()->get(0)->getValue()->getunit();
    EXPECT_EQ(unit->getSystem(), 0);
    EXPECT_EQ(text(unit->getExpression()), "m");
    // The name is still "in" although the value is in metres. Normalising again goes by system,
    // scale and offset, which is why the next call finds nothing to do.
    EXPECT_EQ(text(unit->getName()), "in");
    EXPECT_EQ(normaliseUnits(again).get(), again.get());
    EXPECT_EQ(normaliseUnits(si).get(), si.get());
}

} // namespace
