/*
** The parameter builders and the conversion of J03 parameters into K01 ones:
** every builder argument lands in its own member, default sets start with an
** empty array, and a converted set shares the simple values, access tables
** and owners of its source while every value, definition, parameter and
** array is new. A converted set is written against a hand-written golden.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nd/gen/ndall.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndtest.h"

namespace {

// Compares reference-counted parameter objects field by field, using pointer identity for what
// must be shared and for what must be new. Small helpers build J03 input: simple values go into
// values, values into a J03Param, parameterJ03 turns that into a parameter, and setJ03 collects
// parameters into a set. The conversion tests hand such a set to the K01 constructor, then walk
// source and result by the same index through expectConvertedParameter and expectConvertedValue.
// Reference counts prove ownership, so a test drops its extra handles before it reads a final
// count. The string helpers print a null string as "(null)", which keeps it apart from an empty
// one.
std::string narrow(const xstring &s) { return s.IsNull() ? "(null)" : std::string(xstrview(s)); }
std::u16string wide(const xstring &s)
{
    return s.IsNull() ? u"(null)" : std::u16string(static_cast<const char16_t *>(s));
}
// Compares the bytes rather than the numbers, so an unset tolerance has to come back as exactly
// the same bit pattern. Under this test 0.0 and -0.0 differ, while a NaN equals an identical NaN.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

xrchandle<ND_SimpleValue_J03> simpleInt(int32_t v)
{
    xrchandle<ND_SimpleValue_J03> s(new ND_SimpleValue_J03_i());
    s->setInteger(v);
    return s;
}

xrchandle<ND_SimpleValue_J03> simpleReal(double v)
{
    xrchandle<ND_SimpleValue_J03> s(new ND_SimpleValue_J03_i());
    s->setReal(v);
    return s;
}

// Returns a plain pointer that no handle holds yet, so the caller has to put it in a handle or
// pass it to a setter that does. Without a second argument the tolerance is written explicitly as
// XREAL_NULL.
ND_Value_J03_i *valueJ03(xrchandle<ND_SimpleValue_J03> simple, double epsilon = XREAL_NULL)
{
    ND_Value_J03_i *v = new ND_Value_J03_i();
    v->setValue(simple);
    v->setDoubleEpsilon(epsilon);
    return v;
}

xrchandle<ND_ParameAccessTbl> accessTable(const char *key, int32_t value)
{
    xrchandle<ND_ParameAccessTbl> t(ND_ParameAccessTbl::create());
    t->set(key, value);
    return t;
}

/* ---- Builders ---- */

TEST(NdParamBuilders, TheK01DefinitionTakesTheValueTypeBeforeTheDatabaseName)
{
    xrchandle<ND_Value_K01> dflt(new ND_Value_K01_i());
    xrchandle<ND_ValueRestriction_K01> restriction(ND_ValueRestriction_K01_i::factory(0));
    xrchandle<ND_ParameAccessTbl> access = accessTable("read", 1);
    xrchandle<ND_Application_J03> owner(new ND_Application_J03_i());
    xrchandle<ND_QuantType_K01> quantity(ND_QuantType_K01_i::factory(0));
    // Neighbouring arguments get different values, such as 1 for the system flag and 0 for the
    // changed flag, so that two swapped members would show up.
    xrchandle<ND_ParameterDef_K01_i> d(
        new ND_ParameterDef_K01_i("LEN", 3, "len_db", dflt, restriction, access, owner, 1, 0, quantity, "desc"));
    EXPECT_EQ(narrow(d->getVyrEName()), "LEN");
    EXPECT_EQ(d->getValueType(), 3);
    EXPECT_EQ(narrow(d->getDBName()), "len_db");
    EXPECT_EQ(d->getDefault().get(), dflt.get());
    EXPECT_EQ(d->getRestriction().get(), restriction.get());
    EXPECT_EQ(d->getAccessTbl().get(), access.get());
    EXPECT_EQ(d->getDefinitOwner().get(), owner.get());
    EXPECT_EQ(d->getIsSystemParameter(), 1);
    EXPECT_EQ(d->getIsChanged(), 0);
    EXPECT_EQ(d->getQuantType().get(), quantity.get());
    EXPECT_EQ(narrow(d->getDescription()), "desc");
    // The two references are the local handle and the definition's member. The handles returned by
    // the getters above were temporaries and ended with their statements.
    EXPECT_EQ(ndtest::count(dflt.get()), 2);
}

TEST(NdParamBuilders, UnitsAndQuantityTypesTakeTheirNamesFirst)
{
    // The eight exponents are the distinct numbers 1 to 8, so position i must read i + 1. Mass,
    // for example, is the third argument, sits at index 2 and reads 3; any swap breaks two
    // positions.
    xrchandle<ND_QuantType_K01_i> q(new ND_QuantType_K01_i("force", 1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_EQ(narrow(q->getName()), "force");
    const int32_t got[] = {q->getLength(),  q->getTime(),       q->getMass(),  q->getTemperature(),
                           q->getCurrent(), q->getLuminosity(), q->getAngle(), q->getDivider()};
    for (int32_t i = 0; i < 8; i++)
        EXPECT_EQ(got[i], i + 1) << i;
    xrchandle<ND_UnitDef_K01_i> u(new ND_UnitDef_K01_i("mm", "m/1000", q.get(), 2, 0.001, 0.5));
    EXPECT_EQ(narrow(u->getName()), "mm");
    EXPECT_EQ(narrow(u->getExpression()), "m/1000");
    EXPECT_EQ(u->getType().get(), q.get());
    EXPECT_EQ(u->getSystem(), 2);
    EXPECT_EQ(u->getScale(), 0.001);
    EXPECT_EQ(u->getOffset(), 0.5);
}

TEST(NdParamBuilders, TheJ03DefinitionIsBuiltFromTheModelsValues)
{
    xrchandle<ND_Value_J03_i> dflt(valueJ03(simpleReal(2.5), 0.1));
    xrchandle<ND_ValueRestriction_J03> restriction(ND_ValueRestriction_J03_i::factory(0));
    xrchandle<ND_ParameAccessTbl> access = accessTable("read", 1);
    // The rows separate a null database name from an empty one: the first must read back null, the
    // second as an empty string. The middle row also leaves out default and restriction, which
    // must then read null.
    const struct {
        const char16_t *name;
        const char16_t *db;
        bool withObjects;
    } rows[] = {{u"L\u00e4nge\U0001D11E", nullptr, true}, {u"WIDTH", u"", false}, {u"w", u"Gr\u00f6\u00dfe", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(narrow(xstring(row.name)));
        xrchandle<ND_ParameterDef_J03_i> d(new ND_ParameterDef_J03_i(row.name, row.db, 7, access, 3,
                                                                     row.withObjects ? dflt.get() : nullptr,
                                                                     row.withObjects ? restriction.get() : nullptr, 1));
        EXPECT_EQ(wide(d->getVyrEName()), row.name);
        if (row.db) {
            EXPECT_EQ(wide(d->getDBName()), row.db);
        } else {
            EXPECT_TRUE(d->getDBName().IsNull());
        }
        ASSERT_FALSE(d->getDefinitOwner().isNull());
        // The definition gets only the number 7 and makes the owner object itself, so the number
        // is found again as the owner's name.
        EXPECT_EQ(d->getDefinitOwner()->getName(), 7);
        EXPECT_EQ(ndtest::count(d->getDefinitOwner().get()), 2); // the definition's and the getter's
        EXPECT_EQ(d->getAccessTbl().get(), access.get());
        EXPECT_EQ(d->getValueType(), 3);
        EXPECT_EQ(d->getDefault().get(), row.withObjects ? static_cast<ND_Value_J03 *>(dflt.get()) : nullptr);
        EXPECT_EQ(d->getRestriction().get(), row.withObjects ? restriction.get() : nullptr);
        EXPECT_EQ(d->getIsSystemParameter(), 1);
    }
    // UTF-16 in, UTF-8 out, the character beyond the plane included.
    xrchandle<ND_ParameterDef_J03_i> d(
        new ND_ParameterDef_J03_i(rows[0].name, nullptr, 0, nullptr, 0, nullptr, nullptr, 0));
    // The clef U+1D11E goes in as a surrogate pair of two UTF-16 units and must come out as the
    // four bytes F0 9D 84 9E. The umlaut U+00E4 becomes the two bytes C3 A4.
    EXPECT_EQ(narrow(d->getVyrEName()), "L\xc3\xa4nge\xf0\x9d\x84\x9e");
}

TEST(NdParamBuilders, ParametersTakeTheirDefinitionFirst)
{
    xrchandle<ND_ParameterDef_J03> d3(ND_ParameterDef_J03_i::factory(0));
    xrchandle<ND_Value_J03> v3(new ND_Value_J03_i());
    xrchandle<ND_Parameter_J03_i> p3(new ND_Parameter_J03_i(d3, v3));
    EXPECT_EQ(p3->getDefinition().get(), d3.get());
    EXPECT_EQ(p3->getValue().get(), v3.get());
    xrchandle<ND_ParameterDef_K01> d(ND_ParameterDef_K01_i::factory(0));
    xrchandle<ND_Value_K01> v(new ND_Value_K01_i());
    xrchandle<ND_Parameter_K01_i> p(new ND_Parameter_K01_i(d, v));
    EXPECT_EQ(p->getDefinition().get(), d.get());
    EXPECT_EQ(p->getValue().get(), v.get());
}

// Contrasts the two ways to make a set: the default constructor creates an empty array, while the
// factory leaves the array null. The template lets the same checks run on the J03 and the K01
// classes.
template <class Set, class Param> void expectSetsStartEmptyAndAppend()
{
    xrchandle<Set> built(new Set());
    ASSERT_FALSE(built->getParameters().isNull());
    EXPECT_EQ(built->getParameters()->length(), 0);
    xrchandle<Set> read(Set::factory(0));
    EXPECT_TRUE(read->getParameters().isNull());
    xrchandle<Param> p(Param::factory(0));
    built->append(p.get());
    built->append(p.get());
    ASSERT_EQ(built->getParameters()->length(), 2);
    EXPECT_EQ(built->getParameters()->get(1).get(), p.get());
    // One reference is the local handle and two belong to the array, because appending the same
    // parameter twice stores it twice without merging.
    EXPECT_EQ(ndtest::count(p.get()), 3);
    // A set read without its array makes one on the first append.
    read->append(p.get());
    ASSERT_FALSE(read->getParameters().isNull());
    EXPECT_EQ(read->getParameters()->length(), 1);
}

TEST(NdParamBuilders, DefaultSetsStartWithAnEmptyArrayAndAppendShares)
{
    expectSetsStartEmptyAndAppend<ND_ParamSet_J03_i, ND_Parameter_J03_i>();
    expectSetsStartEmptyAndAppend<ND_ParamSet_K01_i, ND_Parameter_K01_i>();
}

TEST(NdParamBuilders, AK01ValueFromAUnitHasADefaultJ03Part)
{
    xrchandle<ND_UnitDef_K01> unit(ND_UnitDef_K01_i::factory(0));
    // Runs once with a real unit and once with null. The cast gives both list entries the same
    // pointer type, which the braced list needs.
    for (ND_UnitDef_K01 *u : {unit.get(), static_cast<ND_UnitDef_K01 *>(nullptr)}) {
        xrchandle<ND_Value_K01_i> v(new ND_Value_K01_i(u));
        EXPECT_EQ(v->getunit().get(), u);
        EXPECT_TRUE(v->getValue().isNull());
        EXPECT_TRUE(sameBits(v->getDoubleEpsilon(), XREAL_NULL));
        // Reads the tolerance again through the J03 interface, so that the inherited part is seen
        // to be unset as well and not just the K01 view of it.
        ND_Value_J03 *asJ03 = v.get();
        EXPECT_TRUE(sameBits(asJ03->getDoubleEpsilon(), XREAL_NULL));
    }
}

TEST(NdParamBuilders, AK01ValueMadeFromAJ03OneSharesItsSimpleValue)
{
    // Null in gives null out, so callers can convert an optional value without testing it first.
    EXPECT_TRUE(makeValueK01FromJ03(nullptr).isNull());
    xrchandle<ND_SimpleValue_J03> simple = simpleInt(4);
    // Both a real tolerance and the unset one must pass through unchanged. The cast makes both
    // entries plain doubles, so that the list has one element type.
    for (double epsilon : {1e-6, (double)XREAL_NULL}) {
        xrchandle<ND_Value_J03> source(valueJ03(simple, epsilon));
        xrchandle<ND_Value_K01> made = makeValueK01FromJ03(source);
        ASSERT_FALSE(made.isNull());
        // A K01 value is also a J03 value, so the result is cast to that base to compare
        // addresses. It must be a new object and not the source handed back.
        EXPECT_NE(static_cast<ND_Value_J03 *>(made.get()), source.get());
        EXPECT_EQ(made->getValue().get(), simple.get());
        EXPECT_TRUE(sameBits(made->getDoubleEpsilon(), epsilon));
        EXPECT_TRUE(made->getunit().isNull());
        // The returned handle is the sole owner, so no reference is left behind by the conversion
        // function.
        EXPECT_EQ(ndtest::count(made.get()), 1);
    }
}

/* ---- The conversion ---- */

/* One J03 parameter: its definition (when named) and its value. */
struct J03Param {
    const char *name = nullptr; // null: no definition
    // Null gives a parameter without a value, which the conversion must carry over as null.
    xrchandle<ND_Value_J03> value;
    xrchandle<ND_Value_J03> dflt;
    // Adds a range restriction whose minimum is 0, giving the conversion something to drop.
    bool restricted = false;
    xrchandle<ND_ParameAccessTbl> access;
    xrchandle<ND_Application_J03> owner;
};

// Builds the parameter from the inside out: the definition with its default, restriction, table
// and owner first, then the parameter that holds it. It stores the handles it is given, so table,
// owner and values are shared with the J03Param and count one more reference.
xrchandle<ND_Parameter_J03> parameterJ03(const J03Param &p)
{
    xrchandle<ND_ParameterDef_J03_i> d;
    // Without a name no definition is made, and default, restriction, table and owner of the
    // J03Param are then ignored.
    if (p.name) {
        d = ND_ParameterDef_J03_i::factory(0);
        d->setVyrEName(p.name);
        // The database name is derived from the name, so "WIDTH" gives "WIDTH_db". The two differ,
        // which would expose a conversion that copies one into both members.
        d->setDBName(std::string(p.name).append("_db").c_str());
        d->setValueType(3);
        d->setDefault(p.dflt);
        if (p.restricted) {
            xrchandle<ND_ValueRestriction_J03> r(ND_ValueRestriction_J03_i::factory(0));
            xrchandle<ND_RangeRestriction> range(ND_RangeRestriction_i::factory(0));
            range->setMin(valueJ03(simpleReal(0)));
            r->setRange(range);
            d->setRestriction(r);
        }
        d->setAccessTbl(p.access);
        d->setDefinitOwner(p.owner);
        d->setIsSystemParameter(1);
    }
    xrchandle<ND_Parameter_J03_i> param(ND_Parameter_J03_i::factory(0));
    param->setValue(p.value);
    // The handle is still null when no name was given, and the parameter then has no definition.
    param->setDefinition(d.get());
    // The returned handle takes its own reference before the local one lets go at the end of the
    // function, so the parameter survives the return. The count lives in the object, which is what
    // allows a new handle from a plain pointer.
    return param.get();
}

/* A J03 set over the parameters given; a null entry is a null element. */
xrchandle<ND_ParamSet_J03> setJ03(const std::vector<xrchandle<ND_Parameter_J03>> &params)
{
    // The default constructor already supplies an empty array, so an empty list gives a set of
    // length 0 and not one whose array is null. The factory is the way to get the latter.
    xrchandle<ND_ParamSet_J03_i> set(new ND_ParamSet_J03_i());
    for (const auto &p : params)
        set->append(p);
    return set.get();
}

/* The converted value of a J03 value: new, its simple value shared, its
** tolerance kept, no unit. */
void expectConvertedValue(ND_Value_K01 *k, ND_Value_J03 *j)
{
    // A missing value must stay missing; it may not turn into an empty K01 value.
    if (!j) {
        EXPECT_EQ(k, nullptr);
        return;
    }
    // A fatal assertion returns from this helper only. The caller goes on, but the null pointer is
    // not followed here.
    ASSERT_NE(k, nullptr);
    EXPECT_NE(static_cast<ND_Value_J03 *>(k), j);
    EXPECT_EQ(k->getValue().get(), j->getValue().get());
    EXPECT_TRUE(sameBits(k->getDoubleEpsilon(), j->getDoubleEpsilon()));
    EXPECT_TRUE(k->getunit().isNull());
}

/* Every rule of the conversion for one parameter. */
void expectConvertedParameter(ND_Parameter_K01 *k, ND_Parameter_J03 *j)
{
    ASSERT_NE(k, nullptr);
    expectConvertedValue(k->getValue().get(), j->getValue().get());
    xrchandle<ND_ParameterDef_J03> dj = j->getDefinition();
    xrchandle<ND_ParameterDef_K01> dk = k->getDefinition();
    // Without a source definition the result must have none either, and the remaining checks,
    // which follow both pointers, are skipped.
    if (dj.isNull()) {
        EXPECT_TRUE(dk.isNull());
        return;
    }
    ASSERT_FALSE(dk.isNull());
    EXPECT_EQ(narrow(dk->getVyrEName()), narrow(dj->getVyrEName()));
    EXPECT_EQ(narrow(dk->getDBName()), narrow(dj->getDBName()));
    EXPECT_EQ(dk->getValueType(), dj->getValueType());
    EXPECT_EQ(dk->getIsSystemParameter(), dj->getIsSystemParameter());
    expectConvertedValue(dk->getDefault().get(), dj->getDefault().get());
    // Value and default must become two objects even when the source puts the same simple value
    // under both. Only the simple value may be common to them.
    if (!dk->getDefault().isNull()) {
        EXPECT_NE(dk->getDefault().get(), k->getValue().get());
    }
    // Expected for every source, restricted or not, since the conversion does not carry
    // restrictions over.
    EXPECT_TRUE(dk->getRestriction().isNull());
    EXPECT_EQ(dk->getAccessTbl().get(), dj->getAccessTbl().get());
    EXPECT_EQ(dk->getDefinitOwner().get(), dj->getDefinitOwner().get());
    // The changed flag, the quantity type and the description are not compared with the source;
    // they must have fixed starting values, 0 and twice null.
    EXPECT_EQ(dk->getIsChanged(), 0);
    EXPECT_TRUE(dk->getQuantType().isNull());
    EXPECT_TRUE(dk->getDescription().IsNull());
}

TEST(NdParamConversion, EveryRuleAndEdgeCase)
{
    xrchandle<ND_SimpleValue_J03> shared = simpleInt(4);
    xrchandle<ND_ParameAccessTbl> access = accessTable("read", 1);
    xrchandle<ND_Application_J03> owner(new ND_Application_J03_i());
    owner->setName(7);
    J03Param full;
    full.name = "WIDTH";
    full.value = valueJ03(shared, 1e-6);
    full.dflt = valueJ03(shared, 1e-6); // one simple value under the default and the value
    full.restricted = true;
    full.access = access;
    full.owner = owner;
    J03Param unset;
    unset.name = "PLAIN";
    unset.value = valueJ03(simpleReal(2.5)); // tolerance unset; no default, table or owner
    J03Param bare;                           // neither definition nor value
    // Each row builds its set through a function called inside the loop, so rows do not share a
    // set. The lambdas capture the J03Param objects by reference, which is why those are declared
    // first.
    const struct {
        const char *what;
        std::function<xrchandle<ND_ParamSet_J03>()> source;
        int32_t length; // -1: Parameters null
    } rows[] = {
        {"a null set", [] { return xrchandle<ND_ParamSet_J03>(); }, -1},
        {"a set read without its array", [] { return xrchandle<ND_ParamSet_J03>(ND_ParamSet_J03_i::factory(0)); }, -1},
        {"an empty array", [] { return setJ03({}); }, 0},
        {"a restricted parameter with a default", [&] { return setJ03({parameterJ03(full)}); }, 1},
        {"an unset tolerance", [&] { return setJ03({parameterJ03(unset)}); }, 1},
        {"a null element between two",
         [&] {
             // The null sits between two real parameters, so a conversion that skipped it would be
             // noticed twice: the length would be 2, and the last parameter would move from index
             // 2 to 1.
             return setJ03({parameterJ03(unset), nullptr, parameterJ03(full)});
         },
         3},
        {"a parameter without definition or value", [&] { return setJ03({parameterJ03(bare)}); }, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        xrchandle<ND_ParamSet_J03> source = row.source();
        xrchandle<ND_ParamSet_K01_i> converted(new ND_ParamSet_K01_i(source));
        xrchandle<ND_ParamArray_K01> to = converted->getParameters();
        // This has to come before the source is used, because in the first row the source itself
        // is null. A null set and a set with a null array both give a null array and not an empty
        // one.
        if (row.length < 0) {
            EXPECT_TRUE(to.isNull());
            continue;
        }
        ASSERT_FALSE(to.isNull());
        xrchandle<ND_ParamArray> from = source->getParameters();
        ASSERT_EQ(to->length(), row.length);
        for (int32_t i = 0; i < row.length; i++) {
            SCOPED_TRACE(i);
            xrchandle<ND_Parameter_J03> j = from->get(i);
            // A null element stays null at its own index, so positions in source and result keep
            // matching.
            if (j.isNull()) {
                EXPECT_TRUE(to->get(i).isNull());
            } else {
                expectConvertedParameter(to->get(i).get(), j.get());
            }
        }
    }
    // The restriction is dropped, the tolerances kept bit for bit.
    xrchandle<ND_Parameter_K01_i> one(new ND_Parameter_K01_i(parameterJ03(full)));
    EXPECT_EQ(one->getValue()->getDoubleEpsilon(), 1e-6);
    EXPECT_TRUE(one->getDefinition()->getRestriction().isNull());
    xrchandle<ND_Parameter_K01_i> two(new ND_Parameter_K01_i(parameterJ03(unset)));
    EXPECT_TRUE(sameBits(two->getValue()->getDoubleEpsilon(), XREAL_NULL));
    // Converting from a null parameter is allowed and gives a new parameter whose value is null.
    EXPECT_TRUE(xrchandle<ND_Parameter_K01_i>(new ND_Parameter_K01_i(nullptr))->getValue().isNull());
}

TEST(NdParamConversion, ConvertingTwiceGivesNewObjectsOverTheSameSharedOnes)
{
    J03Param p;
    p.name = "WIDTH";
    p.value = valueJ03(simpleInt(4), 0.5);
    p.dflt = valueJ03(simpleInt(5));
    p.access = accessTable("read", 1);
    p.owner = new ND_Application_J03_i();
    xrchandle<ND_ParamSet_J03> source = setJ03({parameterJ03(p)});
    // Two separate conversions of one source, so that what is new per conversion can be told from
    // what is shared between them.
    xrchandle<ND_ParamSet_K01_i> a(new ND_ParamSet_K01_i(source)), b(new ND_ParamSet_K01_i(source));
    xrchandle<ND_Parameter_K01> pa = a->getParameters()->get(0), pb = b->getParameters()->get(0);
    EXPECT_NE(a->getParameters().get(), b->getParameters().get());
    EXPECT_NE(pa.get(), pb.get());
    EXPECT_NE(pa->getDefinition().get(), pb->getDefinition().get());
    EXPECT_NE(pa->getValue().get(), pb->getValue().get());
    EXPECT_NE(pa->getDefinition()->getDefault().get(), pb->getDefinition()->getDefault().get());
    // The value objects differ, but the simple value beneath them is the same one for both
    // results.
    EXPECT_EQ(pa->getValue()->getValue().get(), pb->getValue()->getValue().get());
    EXPECT_EQ(pa->getDefinition()->getAccessTbl().get(), p.access.get());
    EXPECT_EQ(pb->getDefinition()->getDefinitOwner().get(), p.owner.get());
    // The source's objects carry one more reference per conversion, no more.
    EXPECT_EQ(ndtest::count(p.access.get()), 4);
    EXPECT_EQ(ndtest::count(p.owner.get()), 4);
    // The parameters have to be released as well as the sets. As long as pa or pb is held, its
    // definition stays alive and keeps its references to table and owner, and the counts would not
    // fall from 4 to 2.
    pa.release();
    pb.release();
    a.release();
    b.release();
    EXPECT_EQ(ndtest::count(p.access.get()), 2);
    EXPECT_EQ(ndtest::count(p.owner.get()), 2);
}

/* ---- Written and read ---- */

class NdParamConversionXml : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the presence of the variable counts, so even an empty value or "0" skips the tests.
        // Skipping in SetUp means that the test body does not run.
        if (getenv("VYR_ND_COLD"))
            GTEST_SKIP() << "needs the load rows";
    }

    /* Two parameters: a real without tolerance whose definition has a range
    ** restriction, an access table and an owner; an integer with a
    ** default, both with the tolerance 1e-6. */
    static xrchandle<ND_ParamSet_J03> source()
    {
        J03Param width;
        width.name = "WIDTH";
        width.value = valueJ03(simpleReal(2.5));
        width.restricted = true;
        width.access = accessTable("read", 1);
        width.owner = new ND_Application_J03_i();
        width.owner->setName(7);
        J03Param count;
        count.name = "COUNT";
        count.value = valueJ03(simpleInt(4), 1e-6);
        count.dflt = valueJ03(simpleInt(5), 1e-6);
        count.owner = new ND_Application_J03_i();
        count.owner->setName(2);
        // WIDTH is at index 0 and COUNT at index 1. The conversion keeps that order, so reordering
        // or changing these parameters also changes what is compared with the golden.
        return setJ03({parameterJ03(width), parameterJ03(count)});
    }
};

TEST_F(NdParamConversionXml, AConvertedSetIsWrittenAsTheGoldenAndReadsBack)
{
    xrchandle<ND_ParamSet_J03> j03 = source();
    xrchandle<ND_ParamSet_K01> k01(new ND_ParamSet_K01_i(j03));
    // The set is passed as a generic object value, so the type to write comes from the object and
    // not from the handle's static type.
    ndbindtest::expectGolden("paramset-k01", xany(xobjectof(k01.get())));
}

TEST_F(NdParamConversionXml, TheSourceIsOnlyRead)
{
    xrchandle<ND_ParamSet_J03> j03 = source();
    xany value(xobjectof(j03.get()));
    // Written before the conversion and kept as text, since the value refers to the live set and
    // would show any later change to it.
    const std::string before = ndbindtest::write(value);
    // If writing gave nothing both times, the final comparison would succeed without proving
    // anything, so an empty first result ends the test.
    ASSERT_NE(before, "");
    xrchandle<ND_ParamSet_K01> k01(new ND_ParamSet_K01_i(j03));
    EXPECT_EQ(ndbindtest::write(value), before);
}

} // namespace
