/*
** Parameters between a model's header and its L03 ND: the length factor
** added, dropped and imported, the J03 down-conversion, and the user
** symbols flagged, filled and merged.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "modeldata/pmetamodel.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "nd/engine/ndparams.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/nd/editable/ndl03test.h"
#include "tests/nd/engine/ndheadertest.h"

namespace {

using namespace ndl03test;
using ndheadertest::dump;
using ndheadertest::Record;

// Runs the parameter functions on small models and headers built in memory. named() and arrayOf()
// make the K01 parameters and modelWith() wraps them in a model, while the header side comes from
// a Record or a pobjtest::Obj whose user symbols are made by pobjtest::add_param. The tests
// compare names and values, but also handle identity, because many of the rules concern what is
// shared, what is copied and what must stay untouched. Each test builds its own objects, so none
// depends on the order in which they run.
std::vector<std::string> names(xrchandle<ND_ParamSet_K01> set)
{
    std::vector<std::string> out;
    // A null set and a set without an array both give an empty list. Elements must be non-null and
    // have a definition, since both are dereferenced directly.
    xrchandle<ND_ParamArray_K01> a = set.isNull() ? nullptr : set->getParameters();
    for (int32_t i = 0; a && i < a->length(); i++)
        out.push_back(static_cast<const char *>(a->get(i)->getDefinition()->getVyrEName()));
    return out;
}

// The changed flag and the database name are arguments because the flagging of user symbols
// depends on both. Pass xstring() for a null database name; leaving it out gives "DB".
xrchandle<ND_Parameter_K01> named(const char *name, xrchandle<ND_SimpleValue_J03> simple, bool changed = false,
                                  xstring dbName = "DB")
{
    xrchandle<ND_Value_K01_i> v;
    // A null simple value leaves the whole value handle null, which differs from a value object
    // with nothing inside; the import tests need both forms.
    if (!simple.isNull()) {
        v = new ND_Value_K01_i(nullptr);
        v->setValue(simple);
    }
    return new ND_Parameter_K01_i(new ND_ParameterDef_K01_i(name, 3, dbName, nullptr, nullptr, nullptr, nullptr, 0,
                                                            changed ? 1 : 0, nullptr, xstring()),
                                  v.get());
}

// Null handles are appended like others, which lets a test put a gap into the array.
xrchandle<ND_ParamArray_K01> arrayOf(std::initializer_list<xrchandle<ND_Parameter_K01>> parameters)
{
    xrchandle<ND_ParamArray_K01> a(ND_ParamArray_K01::create());
    for (const auto &p : parameters)
        a->append(p);
    return a;
}

// A null array gives a model with no parameter set at all, not a set whose array is null.
xrchandle<ND_Model_L03> modelWith(xrchandle<ND_ParamArray_K01> parameters)
{
    return model(parameters.isNull() ? nullptr : new ND_ParamSet_K01_i(parameters), nullptr);
}

TEST(NdParamSetK01, AnotherSetsParametersInANewArray)
{
    xrchandle<ND_ParamSet_K01> source = paramSet({{"A", 1}, {"B", 2}});
    xrchandle<ND_ParamSet_K01_i> copy(new ND_ParamSet_K01_i(source));
    // The copy is shallow: the array is new, but its elements are the same parameter objects as in
    // the source.
    ASSERT_NE(copy->getParameters().get(), source->getParameters().get());
    ASSERT_EQ(copy->getParameters()->length(), 2);
    EXPECT_EQ(copy->getParameters()->get(0).get(), source->getParameters()->get(0).get());
    EXPECT_EQ(copy->getParameters()->get(1).get(), source->getParameters()->get(1).get());
    // Appending to the copy must not reach the source, whose length stays 2; with a shared array
    // it would become 3.
    copy->append(parameter("C", 3));
    EXPECT_EQ(source->getParameters()->length(), 2);

    // A null source set, and a source set without an array, both leave the array of the copy null
    // instead of creating an empty one.
    EXPECT_TRUE(xrchandle<ND_ParamSet_K01_i>(new ND_ParamSet_K01_i(xrchandle<ND_ParamSet_K01>()))->Parameters.isNull());
    xrchandle<ND_ParamSet_K01> hollow(new ND_ParamSet_K01_i(xrchandle<ND_ParamArray_K01>()));
    EXPECT_TRUE(xrchandle<ND_ParamSet_K01_i>(new ND_ParamSet_K01_i(hollow))->Parameters.isNull());
}

TEST(NdLengthFactor, TheParameterHoldsTheFactorAndNothingElse)
{
    xrchandle<ND_Parameter_K01> p = nd_make_length_to_si_param(0.0254);
    xrchandle<ND_ParameterDef_K01> d = p->getDefinition();
    EXPECT_STREQ(static_cast<const char *>(d->getVyrEName()), "QVL_LENGTH_TO_SI");
    EXPECT_STREQ(static_cast<const char *>(d->getDBName()), "QVL_LENGTH_TO_SI");
    EXPECT_EQ(d->getValueType(), 3);
    EXPECT_EQ(d->getIsSystemParameter(), 0);
    EXPECT_EQ(d->getIsChanged(), 0);
    EXPECT_TRUE(d->getDefault().isNull() && d->getRestriction().isNull() && d->getAccessTbl().isNull() &&
                d->getDefinitOwner().isNull() && d->getQuantType().isNull() && d->getDescription().IsNull());
    EXPECT_EQ(p->getValue()->getValue()->getDiscr(), 3);
    EXPECT_EQ(p->getValue()->getValue()->getReal(), 0.0254);
    EXPECT_EQ(p->getValue()->getDoubleEpsilon(), 1e-9);
    EXPECT_TRUE(p->getValue()->getunit().isNull());
    EXPECT_TRUE(nd_is_length_to_si_param(p));
    // The name is compared with regard to case, so the lower-case spelling is an ordinary
    // parameter. A null parameter and one without a definition answer false.
    EXPECT_FALSE(nd_is_length_to_si_param(named("qvl_length_to_si", real(1))));
    EXPECT_FALSE(nd_is_length_to_si_param(nullptr));
    EXPECT_FALSE(nd_is_length_to_si_param(new ND_Parameter_K01_i(nullptr, nullptr)));
}

TEST(NdLengthFactor, IsAddedOnlyAboveZeroOutsideTheBoundsOfOne)
{
    // Factors 5e-10 away from one count as one, and those 2e-9 away do not, so the tolerance lies
    // between these distances. Zero, negative values and NaN add nothing, whatever their distance
    // from one.
    const struct {
        double factor;
        bool added;
    } cases[] = {{1.0, false},          {1.0000000005, false},
                 {0.9999999995, false}, {0.0, false},
                 {-2.0, false},         {0.0254, true},
                 {1000.0, true},        {0.999999998, true},
                 {1.000000002, true},   {std::numeric_limits<double>::quiet_NaN(), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.factor);
        Record r;
        r.header()->length_to_SI = c.factor;
        xrchandle<ND_Model_L03> source = model(paramSet({{"b", 1}, {"A", 2}}), modelDependencies({}));
        std::string before = dump(source);
        xrchandle<ND_Model_L03> out = nd_add_length_to_si_param(source, r.m);
        EXPECT_EQ(dump(source), before);
        if (!c.added) {
            // When nothing is added the same model comes back, not an equal copy, so callers can
            // detect the case by comparing handles.
            EXPECT_EQ(out.get(), source.get());
            continue;
        }
        ASSERT_NE(out.get(), source.get());
        // The source holds b before A, yet the result starts with A and ends with the factor. A
        // plain byte order would put QVL_LENGTH_TO_SI ahead of b, since upper-case letters have
        // lower codes.
        EXPECT_EQ(names(out->getParameters()), (std::vector<std::string>{"A", "b", "QVL_LENGTH_TO_SI"}));
        EXPECT_EQ(out->getParameters()->getParameters()->get(2)->getValue()->getValue()->getReal(), c.factor);
        // Reordering moves handles and does not copy parameters: A, second in the source, is the
        // same object in first place here.
        EXPECT_EQ(out->getParameters()->getParameters()->get(0).get(),
                  source->getParameters()->getParameters()->get(1).get());
        // The new model shares all these parts with the source, so a change made through one of
        // them is seen in both.
        EXPECT_EQ(out->getDescriptor().get(), source->getDescriptor().get());
        EXPECT_EQ(out->getDependencies().get(), source->getDependencies().get());
        EXPECT_EQ(out->getVerKey().get(), source->getVerKey().get());
        EXPECT_EQ(out->getBoundingBox().get(), source->getBoundingBox().get());
        EXPECT_EQ(out->getVerified(), source->getVerified());
    }
}

TEST(NdLengthFactor, AModelWithoutParametersGetsASetOfOne)
{
    Record r;
    r.header()->length_to_SI = 1000;
    xrchandle<ND_Model_L03> out = nd_add_length_to_si_param(modelWith(nullptr), r.m);
    EXPECT_EQ(names(out->getParameters()), (std::vector<std::string>{"QVL_LENGTH_TO_SI"}));
    // No header reads as the factor 1; no model gives none.
    xrchandle<ND_Model_L03> plain = modelWith(nullptr);
    // This model has no header object behind p_obj, and the call must not create one as a side
    // effect of reading the factor.
    pmeta_model *bare = pmeta_model_alloc(1);
    EXPECT_EQ(nd_add_length_to_si_param(plain, bare).get(), plain.get());
    EXPECT_FALSE(bare->p_obj);
    pmeta_model_release(&bare);
    EXPECT_EQ(nd_add_length_to_si_param(plain, nullptr).get(), plain.get());
    EXPECT_TRUE(nd_add_length_to_si_param(nullptr, r.m).isNull());
}

TEST(NdLengthFactor, IsDroppedFromAViewAndTheModelKeepsIt)
{
    xrchandle<ND_Model_L03> source =
        modelWith(arrayOf({named("A", real(1)), nd_make_length_to_si_param(25.4), named("b", real(2))}));
    std::string before = dump(source);
    // The view needs an array of its own: taking the factor out of the shared one would alter the
    // source, which the second dump would show.
    xrchandle<ND_Model_L03> view = nd_drop_length_to_si_param(source);
    EXPECT_EQ(names(view->getParameters()), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(dump(source), before);
    xrchandle<ND_Model_L03> without = modelWith(arrayOf({named("A", real(1))}));
    EXPECT_EQ(names(nd_drop_length_to_si_param(without)->getParameters()), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(nd_drop_length_to_si_param(nullptr).isNull());
}

TEST(NdParamK01ToJ03, SharesTheValueAndCarriesTheEightDefinitionAttributes)
{
    xrchandle<ND_Parameter_K01> k01 = parameter("Länge", 2.5);
    xrchandle<ND_Parameter_J03> j03 = nd_param_k01_to_j03(k01);
    xrchandle<ND_ParameterDef_K01> from = k01->getDefinition();
    xrchandle<ND_ParameterDef_J03> to = j03->getDefinition();
    // Both parameters point at one value object, so a later change to the K01 value is visible
    // through the J03 parameter too.
    EXPECT_EQ(static_cast<ND_Value_J03 *>(k01->getValue().get()), j03->getValue().get());
    EXPECT_STREQ(static_cast<const char *>(to->getVyrEName()), "Länge");
    EXPECT_STREQ(static_cast<const char *>(to->getDBName()), "DB_NAME");
    EXPECT_EQ(to->getValueType(), from->getValueType());
    EXPECT_EQ(to->getAccessTbl().get(), from->getAccessTbl().get());
    // The owner, unlike the value, is rebuilt as a new object; its name, 7, is carried over.
    EXPECT_NE(to->getDefinitOwner().get(), from->getDefinitOwner().get());
    EXPECT_EQ(to->getDefinitOwner()->getName(), 7);
    EXPECT_EQ(to->getIsSystemParameter(), from->getIsSystemParameter());
    // The source is known to have a default, so the null default in the result shows that it was
    // left behind and not merely absent from the start.
    EXPECT_FALSE(from->getDefault().isNull());
    EXPECT_TRUE(to->getDefault().isNull());
    EXPECT_TRUE(to->getRestriction().isNull());

    // A null database name and a missing owner stay so; no definition gives none.
    xrchandle<ND_Parameter_J03> bare = nd_param_k01_to_j03(named("X", nullptr, false, xstring()));
    EXPECT_TRUE(bare->getDefinition()->getDBName().IsNull());
    EXPECT_TRUE(bare->getDefinition()->getDefinitOwner().isNull());
    EXPECT_TRUE(bare->getValue().isNull());
    EXPECT_TRUE(nd_param_k01_to_j03(new ND_Parameter_K01_i(nullptr, nullptr))->getDefinition().isNull());
    EXPECT_TRUE(nd_param_k01_to_j03(nullptr).isNull());
}

TEST(NdParamK01ToJ03, ASetLeavesTheLengthFactorOut)
{
    xrchandle<ND_ParamSet_J03> j03 = nd_param_set_k01_to_j03(
        new ND_ParamSet_K01_i(arrayOf({named("A", real(1)), nd_make_length_to_si_param(2), named("B", real(2))})));
    ASSERT_EQ(j03->getParameters()->length(), 2);
    EXPECT_STREQ(static_cast<const char *>(j03->getParameters()->get(0)->getDefinition()->getVyrEName()), "A");
    EXPECT_STREQ(static_cast<const char *>(j03->getParameters()->get(1)->getDefinition()->getVyrEName()), "B");

    // A set holding nothing but the factor still gives a set, with length 0. A null set, a
    // default-constructed one and one given a null array give null, so callers must handle both
    // results.
    xrchandle<ND_ParamSet_J03> only =
        nd_param_set_k01_to_j03(new ND_ParamSet_K01_i(arrayOf({nd_make_length_to_si_param(2)})));
    ASSERT_FALSE(only.isNull());
    EXPECT_EQ(only->getParameters()->length(), 0);
    EXPECT_TRUE(nd_param_set_k01_to_j03(nullptr).isNull());
    EXPECT_TRUE(nd_param_set_k01_to_j03(new ND_ParamSet_K01_i()).isNull());
    EXPECT_TRUE(nd_param_set_k01_to_j03(new ND_ParamSet_K01_i(xrchandle<ND_ParamArray_K01>())).isNull());
}

TEST(NdUserSymbols, OnlyChangedParametersWithADatabaseNameFlagASymbol)
{
    Record r;
    // Three flags start at 1 and one at 0, so the test sees flags being cleared as well as set.
    pobjtest::add_param(r.header(), u"MASS", POBJ_VALUE_DOUBLE)->changed = 1;
    pobjtest::add_param(r.header(), u"WIDTH", POBJ_VALUE_DOUBLE)->changed = 1;
    pobjtest::add_param(r.header(), u"HEIGHT", POBJ_VALUE_DOUBLE)->changed = 1;
    pobjtest::add_param(r.header(), u"DEPTH", POBJ_VALUE_DOUBLE)->changed = 0;
    // MASS passes because its parameter is changed, has a database name and matches regardless of
    // case. HEIGHT fails as its parameter is unchanged, and DEPTH as its database name is null,
    // although Depth is marked changed. The leading null element has to be skipped.
    xrchandle<ND_Model_L03> m =
        modelWith(arrayOf({nullptr, named("mass", real(1), true), named("width", real(1), true, ""),
                           named("height", real(1), false), named("Depth", real(1), true, xstring())}));
    nd_mark_changed_user_symbols(m, r.m);
    std::vector<int> flags;
    for (int i = 0; i < 4; i++)
        flags.push_back(r.header()->user_symbols[i]->changed);
    EXPECT_EQ(flags, (std::vector<int>{1, 0, 0, 0}));

    // Without parameters the flags stay as they are.
    r.header()->user_symbols[3]->changed = 1;
    nd_mark_changed_user_symbols(modelWith(nullptr), r.m);
    nd_mark_changed_user_symbols(nullptr, r.m);
    EXPECT_EQ(r.header()->user_symbols[3]->changed, 1);
}

TEST(NdLengthFactor, IsImportedAsOneWhenAbsentAndKeptWhenUnreadable)
{
    xrchandle<ND_SimpleValue_J03_i> integer(new ND_SimpleValue_J03_i());
    integer->setInteger(3);
    // This parameter has a value object whose simple value is null. The "no value" case reuses its
    // definition but has no value object at all.
    xrchandle<ND_Parameter_K01> noValue = nd_make_length_to_si_param(1);
    noValue->getValue()->setValue(nullptr);
    const struct {
        const char *what;
        xrchandle<ND_Model_L03> model;
        double stored;
    } cases[] = {
        {"factor", modelWith(arrayOf({named("A", real(7)), nd_make_length_to_si_param(0.0254)})), 0.0254},
        {"the first of two", modelWith(arrayOf({nd_make_length_to_si_param(2), nd_make_length_to_si_param(3)})), 2},
        {"none", modelWith(arrayOf({named("A", real(7))})), 1.0},
        {"no set", modelWith(nullptr), 1.0},
        {"no model", nullptr, 1.0},
        {"no value", modelWith(arrayOf({new ND_Parameter_K01_i(noValue->getDefinition(), nullptr)})), 25.4},
        {"no simple value", modelWith(arrayOf({noValue})), 25.4},
        {"an integer", modelWith(arrayOf({named("QVL_LENGTH_TO_SI", integer.get())})), 25.4},
        {"not finite", modelWith(arrayOf({nd_make_length_to_si_param(INFINITY)})), 25.4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        // The starting 25.4 keeps three outcomes apart: a readable factor replaces it, an absent
        // one stores 1.0, and one that is present but not a finite real leaves it alone. With 1.0
        // as the start, the last two would look the same.
        r.header()->length_to_SI = 25.4;
        nd_import_length_to_si(c.model, r.m);
        EXPECT_EQ(r.header()->length_to_SI, c.stored);
    }
}

// Makes a simple value of the wanted case. A discr without a setter, such as INT32_MIN in the test
// below, returns the value as its constructor left it.
xrchandle<ND_SimpleValue_J03> simple(int discr, const char16_t *text = u"Stahl")
{
    xrchandle<ND_SimpleValue_J03_i> s(new ND_SimpleValue_J03_i());
    switch (discr) {
    // The byte is neither 0 nor 1, so the import has to turn a non-zero boolean into exactly 1 for
    // the test to pass.
    case 1: s->setBool(0x80); break;
    case 2: s->setInteger(-7); break;
    case 3: s->setReal(2.5); break;
    case 4: s->setString(text); break;
    case 5: s->setTimeString(text); break;
    default: break;
    }
    return s.get();
}

TEST(NdUserSymbols, TheValueIsWrittenByItsCaseAndTheTypeKept)
{
    // Each row names the one result its case should leave: case 2 gives the integer -7, case 3 the
    // real 2.5, cases 4 and 5 the text. The last row has no value set and must give an empty text.
    const struct {
        int discr;
        int expectInt;
        double expectReal;
        const char16_t *expectText;
    } cases[] = {{1, 1, 0, nullptr},  {2, -7, 0, nullptr}, {3, 0, 2.5, nullptr},
                 {4, 0, 0, u"Stahl"}, {5, 0, 0, u"Stahl"}, {INT32_MIN, 0, 0, u""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.discr);
        pobjtest::Obj header;
        pobj_param *s = pobjtest::add_param(header.p, u"MASS", POBJ_VALUE_INT);
        s->copy_of_generic = 7;
        // MAS comes first and holds 2.5, so a match on a mere prefix of MASS would end the walk
        // with the wrong value.
        nd_import_user_symbol_value(arrayOf({named("MAS", simple(3)), named("MASS", simple(c.discr))}), s);
        EXPECT_EQ(s->copy_of_generic, 0);
        // The symbol keeps its integer type even when a real or a text was written, so the type
        // does not tell which member now holds the value.
        EXPECT_EQ(s->value.type, POBJ_VALUE_INT);
        if (c.expectText)
            EXPECT_EQ(std::u16string(s->value.value.s_val), c.expectText);
        else if (c.discr == 3)
            EXPECT_EQ(s->value.value.d_val, c.expectReal);
        else
            EXPECT_EQ(s->value.value.i_val, c.expectInt);
    }
}

TEST(NdUserSymbols, NamesMatchExactlyAndTheWalkStopsAtTheMatch)
{
    pobjtest::Obj header;
    pobj_param *s = pobjtest::add_param(header.p, u"Mass", POBJ_VALUE_DOUBLE, 9.5);
    // Here mass does not match Mass, whereas flagging changed symbols ignores case. Without a
    // match neither the value nor copy_of_generic is touched.
    nd_import_user_symbol_value(arrayOf({named("mass", simple(3))}), s);
    EXPECT_EQ(s->copy_of_generic, 1);
    EXPECT_EQ(s->value.value.d_val, 9.5);

    // No value: the symbol keeps its own; later parameters are not read.
    nd_import_user_symbol_value(arrayOf({nullptr, named("Mass", nullptr), named("Mass", simple(3))}), s);
    // The match alone clears copy_of_generic, even though it brought no value. A walk that went on
    // to the third parameter would have stored 2.5.
    EXPECT_EQ(s->copy_of_generic, 0);
    EXPECT_EQ(s->value.value.d_val, 9.5);

    // The 5 is an arbitrary marker: an empty array and a null array must both leave it in place.
    s->copy_of_generic = 5;
    nd_import_user_symbol_value(arrayOf({}), s);
    nd_import_user_symbol_value(nullptr, s);
    EXPECT_EQ(s->copy_of_generic, 5);
}

TEST(NdUserSymbols, ALongTextIsCutOnACharacterBoundaryAndTerminated)
{
    // One unit of the fixed array is kept back for the terminator, so room is the longest text
    // that fits whole.
    const int room = int(sizeof(pobj_value_data::s_val) / sizeof(char16_t)) - 1;
    std::u16string fits(size_t(room), u'x'), longer(size_t(room) + 20, u'y');
    // A surrogate pair across the cut is left out whole.
    std::u16string pair = std::u16string(size_t(room) - 1, u'z') + u"\U0001F600" + u"tail";
    const struct {
        std::u16string in, out;
    } cases[] = {{fits, fits}, {longer, longer.substr(0, size_t(room))}, {pair, pair.substr(0, size_t(room) - 1)}};
    for (const auto &c : cases) {
        pobjtest::Obj header;
        pobj_param *s = pobjtest::add_param(header.p, u"NOTE", POBJ_VALUE_STRING);
        // The array is filled beforehand so that a missing terminator shows up as trailing #
        // characters in the comparison.
        for (auto &u : s->value.value.s_val)
            u = u'#';
        nd_import_user_symbol_value(arrayOf({named("NOTE", simple(4, c.in.c_str()))}), s);
        EXPECT_EQ(std::u16string(s->value.value.s_val), c.out);
        char16_t buffer[POBJ_COMMENT_SIZE];
        // Reading back through pobj_get_param checks that the shortened text also arrives whole by
        // the ordinary way of access.
        ASSERT_EQ(pobj_get_param(header.p, u"NOTE", POBJ_VALUE_STRING, buffer), 1);
        EXPECT_EQ(std::u16string(buffer), c.out);
    }
}

TEST(NdUserSymbols, AValueOwningStorageIsNotWrittenOver)
{
    pobjtest::Obj header;
    pobj_param *s = pobjtest::add_param(header.p, u"PAIR", POBJ_VALUE_NONE);
    // The type is set by hand because the symbol must hold a pointer to a duplicated string;
    // writing a text over the value would lose that pointer.
    s->value.type = POBJ_VALUE_PAIR_WW;
    s->value.value.ww.first = vyr_wstrdup(u"one");
    s->value.value.ww.second = nullptr;
    nd_import_user_symbol_value(arrayOf({named("PAIR", simple(4, u"text"))}), s);
    // The name did match, so the flag is cleared as for other matches, while the pair itself
    // stays.
    EXPECT_EQ(s->copy_of_generic, 0);
    EXPECT_EQ(std::u16string(s->value.value.ww.first), u"one");
}

TEST(NdUserSymbols, AMergeAppendsCopiesWhileTheTargetWaits)
{
    pobjtest::Obj source, target;
    pobjtest::add_param(source.p, u"MASS", POBJ_VALUE_DOUBLE, 1.0);
    pobj_param *member = pobjtest::add_param(source.p, u"MASS", POBJ_VALUE_DOUBLE, 1.0);
    // Two symbols share the name MASS, and the id alone sets the second apart, so the test shows
    // that it, and not the name, decides whether the model value is filled in.
    member->id = 5;
    pobjtest::add_param(source.p, u"GONE", POBJ_VALUE_INT, 0, 4);
    xrchandle<ND_Model_L03> m = modelWith(arrayOf({named("MASS", simple(3))}));

    // The state bit is not set yet, so the merge must refuse and append nothing, although source
    // and model are ready.
    EXPECT_FALSE(nd_merge_user_symbols(source.p, target.p, m));
    EXPECT_EQ(pobj_get_user_symbols(target.p, nullptr), 0);

    target->state_bits |= POBJ_STATE_NO_OWN_PARAMS;
    EXPECT_TRUE(nd_merge_user_symbols(source.p, target.p, m));
    // The merge consumes the waiting state, so a second call on the same target would be refused
    // like the first one above.
    EXPECT_FALSE(p_obj_state_test(target.p, POBJ_STATE_NO_OWN_PARAMS));
    EXPECT_EQ(target->flag, 1);
    ASSERT_EQ(pobj_get_user_symbols(target.p, nullptr), 3);
    pobj_param **got = target->user_symbols;
    EXPECT_NE(got[0], source->user_symbols[0]);
    // The copy takes 2.5 from the model parameter, while the symbol it was made from still has
    // 1.0, as the last check on the source confirms.
    EXPECT_EQ(got[0]->value.value.d_val, 2.5);
    EXPECT_EQ(got[0]->copy_of_generic, 0);
    EXPECT_EQ(got[1]->value.value.d_val, 1.0); // an owner id keeps its value
    EXPECT_EQ(got[2]->value.value.i_val, 4);
    // No parameter is called GONE, so this copy keeps its own value, 4, and its copy_of_generic
    // stays 1.
    EXPECT_EQ(got[2]->copy_of_generic, 1);
    EXPECT_EQ(source->user_symbols[0]->value.value.d_val, 1.0);

    // Nothing to append: false, and the target still waits.
    pobjtest::Obj empty, waiting;
    waiting->state_bits |= POBJ_STATE_NO_OWN_PARAMS;
    EXPECT_FALSE(nd_merge_user_symbols(empty.p, waiting.p, m));
    EXPECT_TRUE(p_obj_state_test(waiting.p, POBJ_STATE_NO_OWN_PARAMS));
    EXPECT_FALSE(nd_merge_user_symbols(nullptr, waiting.p, m));
}

TEST(NdUserSymbols, AMergeWithoutParametersCopiesAsTheyAreAndIntoItself)
{
    pobjtest::Obj header;
    pobjtest::add_param(header.p, u"A", POBJ_VALUE_STRING, 0, 0, u"text");
    pobj_param *pair = pobjtest::add_param(header.p, u"B", POBJ_VALUE_NONE);
    pair->value.type = POBJ_VALUE_PAIR_WW;
    pair->value.value.ww.first = vyr_wstrdup(u"first");
    pair->value.value.ww.second = vyr_wstrdup(u"second");
    header->state_bits |= POBJ_STATE_NO_OWN_PARAMS;
    for (int i = 0; i < 3; i++)
        pobjtest::add_param(header.p, u"C", POBJ_VALUE_INT, 0, i);
    // Source and target are the same header, so the walk must stop at the five symbols present at
    // the start; following the growing list would never end.
    EXPECT_TRUE(nd_merge_user_symbols(header.p, header.p, nullptr));
    // Five symbols become ten, and the copy of symbol i stands at i + 5, which gives the indices
    // used below.
    ASSERT_EQ(pobj_get_user_symbols(header.p, nullptr), 10);
    EXPECT_EQ(std::u16string(header->user_symbols[5]->value.value.s_val), u"text");
    // The strings of a pair are duplicated with it. If only the pointers were copied, two symbols
    // would hold the same storage.
    EXPECT_NE(header->user_symbols[6]->value.value.ww.first, header->user_symbols[1]->value.value.ww.first);
    EXPECT_EQ(std::u16string(header->user_symbols[6]->value.value.ww.second), u"second");
    EXPECT_EQ(header->user_symbols[9]->value.value.i_val, 2);
}

} // namespace
