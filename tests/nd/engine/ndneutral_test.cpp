/*
** Neutral values and transient parameters: every value kind to its neutral
** form and back, texts cut at the fixed fields (surrogate pairs whole),
** parameter definitions, the J03 up-conversion, the finders, the two
** holders and their release at unload.
*/
#include "nd/engine/ndneutral.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "nd/engine/ndprint.h"
#include "nd/engine/relresolver.h"
#include "tests/nd/ndreltest.h"
#include "tests/support/qmoloadrow_testutil.h"
#include "tests/support/vyrtestcasename.h"

namespace {

using namespace ndreltest;

// The temporary xstring lives until the return statement ends, so its bytes are copied into the
// std::string before its buffer goes. Reading through c_str() stops at the first zero unit.
std::string utf8(const std::u16string &s) { return static_cast<const char *>(xstring(s.c_str())); }

// Quotes keep an empty text ('') apart from a null pointer (null), a difference several rows of
// the round-trip table rest on.
std::string wideText(const char16_t *s) { return s ? "'" + utf8(s) + "'" : "null"; }
std::string narrowText(const xstring &s)
{
    return s.IsNull() ? "null" : "'" + std::string(static_cast<const char *>(s)) + "'";
}

/* Every field a value carries, as one line. */
std::string full(const xrchandle<ND_Value_L03> &v)
{
    // Three kinds of nothing print differently: no value object gives "null", a value without a
    // simple value "novalue", and a null icon, link or user is named by its case.
    if (!v)
        return "null";
    xrchandle<ND_SimpleValue_L03> s = v->getValue();
    if (!s)
        return "novalue";
    // Cases 4 to 8 are printed here so that each text field shows null apart from empty. The rest,
    // Bool, Integer and Real among them, go to describe.
    switch (s->getDiscr()) {
    case 6: {
        xrchandle<ND_Icon_L03> i = s->getIcon();
        return i ? "Icon " + narrowText(i->getName()) + " " + narrowText(i->getDescription()) : "Icon null";
    }
    case 7: {
        xrchandle<ND_Link_L03> l = s->getLink();
        if (!l)
            return "Link null";
        xrchandle<ND_ParamLabel_L03> t = l->getTag();
        // A missing label object prints "null", while a label object with neither case set prints
        // "unset". The two must stay distinct, because a link made back from a neutral value has a
        // label object even when the original had none.
        std::string tag = !t                   ? "null"
                          : t->getDiscr() == 1 ? "label " + narrowText(t->getLabel())
                          : t->getDiscr() == 2 ? "icon " + narrowText(t->getIcon())
                                               : "unset";
        return "Link " + tag + " " + narrowText(l->getURL());
    }
    case 8: {
        xrchandle<ND_User_L03> u = s->getUser();
        return u ? "User " + narrowText(u->getFullName()) + " " + narrowText(u->getEmail()) : "User null";
    }
    case 4: return "String " + narrowText(s->getString());
    case 5: return "TimeString " + narrowText(s->getTimeString());
    default: return describe(v);
    }
}

/* The neutral value as one line: kind, then the fields of its layout. */
std::string neutralText(const NeutralSymval *n)
{
    if (!n)
        return "none";
    // The number comes first, so the expected strings in the table also pin the numeric values of
    // the NEUTRAL_ constants.
    const std::string k = std::to_string(n->kind) + " ";
    switch (n->kind) {
    case NEUTRAL_BOOL: return k + std::to_string(int(n->value.boolean));
    case NEUTRAL_INT: return k + std::to_string(n->value.integer);
    // std::to_string prints a double with six decimals, which is why 2.5 is expected as
    // "2.500000".
    case NEUTRAL_REAL: return k + std::to_string(n->value.real);
    case NEUTRAL_TEXT: return k + wideText(n->value.text);
    case NEUTRAL_ICON:
        // The icon's name is narrow text and its description UTF-16, so only the description can
        // go through wideText.
        return k + (n->value.icon.name ? "'" + std::string(n->value.icon.name) + "'" : "null") + " " +
               wideText(n->value.icon.description);
    case NEUTRAL_LINK:
        return k + std::to_string(n->value.link.label_kind) + " " + wideText(n->value.link.label) + " " +
               wideText(n->value.link.url);
    case NEUTRAL_USER: return k + wideText(n->value.user.full_name) + " " + wideText(n->value.user.email);
    // An unexpected kind prints its number alone, enough to make the comparison fail and show
    // which kind arrived.
    default: return k;
    }
}

Val withLink(xrchandle<ND_ParamLabel_L03> tag, const char *url)
{
    return value([&](ND_SimpleValue_L03 *s) { s->setLink(new ND_Link_L03_i(tag, url)); });
}

xrchandle<ND_ParamLabel_L03> label(int which, const char *text)
{
    // With which at 0 neither setter runs, giving a label object without a case. That is not the
    // same input as a null label handle.
    xrchandle<ND_ParamLabel_L03> t(new ND_ParamLabel_L03_i());
    if (which == 1)
        t->setLabel(text);
    else if (which == 2)
        t->setIcon(text);
    return t;
}

const std::u16string kPair = u"\U0001F600"; /* one character, two units */

std::u16string repeat(char16_t c, size_t n) { return std::u16string(n, c); }

// The value is held as a function, so it is built when its case runs and not while the table
// itself is initialised.
struct RoundTrip {
    const char *name;
    std::function<Val()> make;
    std::string neutral; /* the neutral value as neutralText prints it */
    std::string back;    /* the value made back from it, as full prints it */
};

// The cut counts UTF-16 units, not bytes: k80 is 78 + 2 = 80 units, but 78 + 4 = 82 bytes. Both
// strings must stay above the table, since namespace-scope objects of one source file are
// initialised in order and the rows read them.
const std::string k79 = std::string(79, 'a'), k80 = std::string(78, 'a') + "\xF0\x9F\x98\x80";

// The two expected strings differ where the neutral form carries less than the value: a time
// string returns as a plain string, a null string as an empty one, and a null label as a label
// without a case.
const RoundTrip roundTrips[] = {
    {"bool", [] { return vBool(1); }, "53 1", "Bool 1"},
    {"integer", [] { return vInt(-7); }, "52 -7", "Integer -7"},
    {"real", [] { return vReal(2.5); }, "50 2.500000", "Real " + realOf(2.5)},
    {"string",
     [] {
         // The literal is split because a hex escape takes every hex digit that follows it: joined
         // up, \x9F and the letter e would be read as one escape.
         return vStr("Gr\xC3\xBC\xC3\x9F"
                     "e \xF0\x9F\x98\x80");
     },
     "51 'Gr\xC3\xBC\xC3\x9F"
     "e \xF0\x9F\x98\x80'",
     "String 'Gr\xC3\xBC\xC3\x9F"
     "e \xF0\x9F\x98\x80'"},
    {"time string comes back as a string", [] { return vTime("12:00"); }, "51 '12:00'", "String '12:00'"},
    {"a null string comes back empty", [] { return vStr(nullptr); }, "51 ''", "String ''"},
    /* 79 units and a pair across the 80-unit cut: the pair goes whole. */
    {"a pair at the text cut",
     [] {
         // The pair would take units 80 and 81. Keeping only unit 80 would leave half a character,
         // so the text ends at 79 units and the b behind the pair is lost too. The literal is
         // split here because b is a hex digit.
         return vStr((k79 + "\xF0\x9F\x98\x80"
                            "b")
                         .c_str());
     },
     "51 '" + k79 + "'", "String '" + k79 + "'"},
    /* 78 units and a pair fill the 80 units exactly: all kept. */
    {"a pair ending at the text cut", [] { return vStr((k80 + "b").c_str()); }, "51 '" + k80 + "'",
     "String '" + k80 + "'"},
    {"icon", [] { return vIcon("warn", "\xC3\x84rger \xF0\x9F\x98\x80"); }, "60 'warn' '\xC3\x84rger \xF0\x9F\x98\x80'",
     "Icon 'warn' '\xC3\x84rger \xF0\x9F\x98\x80'"},
    {"icon without description", [] { return vIcon("warn", nullptr); }, "60 'warn' null", "Icon 'warn' null"},
    {"null icon", [] { return value([](ND_SimpleValue_L03 *s) { s->setIcon(nullptr); }); }, "60 null null",
     "Icon null null"},
    {"link with a text label", [] { return withLink(label(1, "Docs"), "http://h/d"); }, "61 1 'Docs' 'http://h/d'",
     "Link label 'Docs' 'http://h/d'"},
    {"link with an icon label", [] { return withLink(label(2, "globe"), "http://h/g"); }, "61 2 'globe' 'http://h/g'",
     "Link icon 'globe' 'http://h/g'"},
    {"link whose label has no case", [] { return withLink(label(0, nullptr), "u"); }, "61 0 null 'u'",
     "Link unset 'u'"},
    {"link without label or URL", [] { return withLink(nullptr, nullptr); }, "61 0 null null", "Link unset null"},
    {"user", [] { return vUser("ana@h", "Ana \xF0\x9F\x98\x80 Lee"); }, "62 'Ana \xF0\x9F\x98\x80 Lee' 'ana@h'",
     "User 'Ana \xF0\x9F\x98\x80 Lee' 'ana@h'"},
};

class NdNeutralRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(NdNeutralRoundTrip, ToNeutralAndBack)
{
    const RoundTrip &c = GetParam();
    NeutralSymval *n = nullptr;
    // This must be an ASSERT, as n is dereferenced further down and is null when the conversion
    // fails.
    ASSERT_TRUE(nd_value_to_neutral(c.make(), &n));
    EXPECT_EQ(neutralText(n), c.neutral);
    // Checked for short texts as well as for those that fill the area, so a reader may rely on the
    // last unit whatever the length.
    if (n->kind == NEUTRAL_TEXT) {
        EXPECT_EQ(n->value.text[NEUTRAL_TEXT_MAX], 0) << "the area's last unit is a terminator";
    }
    Val back;
    nd_neutral_to_value(n, back);
    // The neutral value is freed before back is printed, so back must own its texts. The free
    // takes the pointer's address and sets it to null.
    nd_neutral_free(&n);
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(full(back), c.back);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back->getDoubleEpsilon(), XREAL_NULL) << "a value made back has no tolerance";
}

INSTANTIATE_TEST_SUITE_P(Kinds, NdNeutralRoundTrip, ::testing::ValuesIn(roundTrips), vyrtest_case_name<RoundTrip>);

TEST(NdNeutral, ValuesWithoutANeutralFormGiveNothing)
{
    // The pointer starts as a non-null dummy that is never dereferenced. Starting from null, the
    // check below would pass even if a failed conversion left the output untouched.
    NeutralSymval *n = reinterpret_cast<NeutralSymval *>(1);
    EXPECT_FALSE(nd_value_to_neutral(vUnset(), &n)) << "a discriminator outside 1 to 8";
    EXPECT_EQ(n, nullptr);
    n = reinterpret_cast<NeutralSymval *>(1);
    EXPECT_FALSE(nd_value_to_neutral(Val(new ND_Value_L03_i()), &n)) << "no simple value";
    EXPECT_EQ(n, nullptr);
    EXPECT_FALSE(nd_value_to_neutral(nullptr, &n));
    EXPECT_FALSE(nd_value_to_neutral(vInt(1), nullptr));

    // The output handle goes in holding 3, so a null answer cannot be a leftover of its earlier
    // state.
    Val out = vInt(3);
    NeutralSymval none(NEUTRAL_NONE, nullptr);
    EXPECT_TRUE(nd_neutral_to_value(&none, out).isNull());
    out = vInt(3);
    EXPECT_TRUE(nd_neutral_to_value(nullptr, out).isNull());
    // Both a pointer that is already null and a null address must be accepted by the free.
    NeutralSymval *null = nullptr;
    nd_neutral_free(&null);
    nd_neutral_free(nullptr);
}

/* ---- definitions ---- */

xrchandle<ND_ParameterDef_L03> definitionOf(const char16_t *name, int valueType, xrchandle<ND_ParamLabel_L03> label,
                                            const char *dbName, xrchandle<ND_ValueRestriction_L03> restriction,
                                            int klass = 5)
{
    // A null argument becomes a default-made xstring, not one built from empty text, so the tests
    // can ask for null and empty names separately.
    return new ND_ParameterDef_L03_i(name ? xstring(name) : xstring(), dbName ? xstring(dbName) : xstring(), label,
                                     valueType, nullptr, restriction, nullptr, nullptr, klass, 0, nullptr, xstring());
}

xrchandle<ND_ValueRestriction_L03> enumOf(std::initializer_list<Val> values)
{
    xrchandle<ND_ValueRestriction_L03> r(new ND_ValueRestriction_L03_i());
    r->setEnum(enumeration(values));
    return r;
}

TEST(NdNeutralDefinition, RecordKeepsItsFieldsInOrderAtPointerSize)
{
    EXPECT_EQ(offsetof(nd_neutral_param_def, name), 0u);
    // The name field takes 32 units of 2 bytes, 64 in all: 31 for text and one for the terminator.
    EXPECT_EQ(offsetof(nd_neutral_param_def, _class), 64u);
    EXPECT_EQ(offsetof(nd_neutral_param_def, value_kind), 68u);
    EXPECT_EQ(offsetof(nd_neutral_param_def, label_kind), 72u);
    /* The pointers at their natural alignment: 88 bytes with 4-byte ones. */
    EXPECT_EQ(offsetof(nd_neutral_param_def, label), 80u);
    // The three int-sized fields end at 76 and four bytes of padding bring the first pointer to
    // 80. Three pointers of 8 bytes then give 80 + 24 = 104. These numbers hold only for 8-byte
    // pointers.
    EXPECT_EQ(offsetof(nd_neutral_param_def, db_name), 88u);
    EXPECT_EQ(offsetof(nd_neutral_param_def, restriction), 96u);
    EXPECT_EQ(sizeof(nd_neutral_param_def), 104u);
}

TEST(NdNeutralDefinition, NamesAreCutWholeAtTheirField)
{
    // With room for 31 units, 40 are cut to 31. 30 plus a pair makes 32, so the whole pair goes
    // and 30 stay, while 29 plus a pair is exactly 31 and only the x is dropped.
    const struct {
        std::u16string name, kept;
    } cases[] = {
        {repeat(u'n', 31), repeat(u'n', 31)},
        {repeat(u'n', 40), repeat(u'n', 31)},
        {repeat(u'n', 30) + kPair, repeat(u'n', 30)},                /* the pair would cross the cut */
        {repeat(u'n', 29) + kPair + u"x", repeat(u'n', 29) + kPair}, /* the pair ends at the cut */
        {u"", u""},
    };
    for (const auto &c : cases) {
        // Each case starts from a zeroed record and clears it at the end, so nothing of one case
        // can reach the next.
        nd_neutral_param_def d{};
        EXPECT_TRUE(nd_param_def_to_neutral(definitionOf(c.name.c_str(), 2, nullptr, nullptr, nullptr), &d));
        EXPECT_EQ(std::u16string(d.name), c.kept) << utf8(c.name);
        nd_neutral_param_def_clear(&d);
    }
    nd_neutral_param_def d{};
    EXPECT_TRUE(nd_param_def_to_neutral(definitionOf(nullptr, 2, nullptr, nullptr, nullptr), &d));
    EXPECT_EQ(d.name[0], 0) << "a null name is empty";
    EXPECT_FALSE(nd_param_def_to_neutral(nullptr, &d));
    EXPECT_FALSE(nd_param_def_to_neutral(definitionOf(u"A", 2, nullptr, nullptr, nullptr), nullptr));
}

TEST(NdNeutralDefinition, KindsLabelsNamesAndEnumerations)
{
    // Types 4 and 5 share kind 51, which is why a time string cannot be told from a string
    // afterwards. Types outside 1 to 8 give -1.
    const int kinds[][2] = {{1, 53}, {2, 52}, {3, 50}, {4, 51}, {5, 51}, {6, 60}, {7, 61}, {8, 62}, {0, -1}, {9, -1}};
    for (const auto &k : kinds)
        EXPECT_EQ(nd_neutral_kind_of_value_type(k[0]), k[1]) << k[0];

    nd_neutral_param_def d{};
    // Class 7 differs from the helper's default of 5, so the check below cannot pass on a default.
    // Value type 3 has to come out as kind 50.
    ASSERT_TRUE(nd_param_def_to_neutral(definitionOf(u"LEN", 3, label(1, "L\xC3\xA4nge"), "DB_LEN", nullptr, 7), &d));
    EXPECT_EQ(d._class, 7);
    EXPECT_EQ(d.value_kind, 50);
    EXPECT_EQ(d.label_kind, 1);
    EXPECT_EQ(wideText(d.label), "'L\xC3\xA4nge'");
    EXPECT_EQ(wideText(d.db_name), "'DB_LEN'");
    EXPECT_EQ(d.restriction, nullptr);

    /* Converting into the same record again replaces what it held. */
    ASSERT_TRUE(nd_param_def_to_neutral(definitionOf(u"ICO", 6, label(2, "star"), nullptr, nullptr), &d));
    EXPECT_EQ(d.label_kind, 2);
    EXPECT_EQ(wideText(d.label), "'star'");
    // The record held 'DB_LEN' from the conversion before, so null shows that a field the new
    // definition lacks is reset and not left standing.
    EXPECT_EQ(d.db_name, nullptr);
    ASSERT_TRUE(nd_param_def_to_neutral(definitionOf(u"NO", 6, label(0, nullptr), nullptr, nullptr), &d));
    EXPECT_EQ(d.label_kind, 0);
    EXPECT_EQ(d.label, nullptr);

    /* An enumeration keeps what converts; the answer is the last value's. */
    ASSERT_FALSE(nd_param_def_to_neutral(definitionOf(u"E", 2, nullptr, nullptr, enumOf({vInt(1), vUnset()})), &d));
    // The unset value comes last, so the answer is false although the 1 before it was kept. A
    // false answer therefore does not mean an empty record, and the record still has to be
    // cleared.
    ASSERT_NE(d.restriction, nullptr);
    EXPECT_EQ(d.restriction->count, 1);
    ASSERT_EQ(xar_count(&d.restriction->values), 1);
    EXPECT_EQ(neutralText(d.restriction->values[0]), "52 1");
    ASSERT_TRUE(nd_param_def_to_neutral(
        definitionOf(u"E", 2, nullptr, nullptr, enumOf({vUnset(), vIcon("a", "b"), vStr("x")})), &d));
    // The reverse case: the first value fails and the last converts, so the answer is true with
    // only two of three kept. Each value also keeps its own kind, 60 and 51, though the
    // definition's type is 2.
    ASSERT_EQ(xar_count(&d.restriction->values), 2);
    EXPECT_EQ(neutralText(d.restriction->values[0]), "60 'a' 'b'");
    EXPECT_EQ(neutralText(d.restriction->values[1]), "51 'x'");

    /* Any other restriction is not carried. */
    xrchandle<ND_ValueRestriction_L03> range(new ND_ValueRestriction_L03_i());
    range->setRange(new ND_RangeRestriction_L03_i(ndfactory, 0));
    ASSERT_TRUE(nd_param_def_to_neutral(definitionOf(u"R", 2, nullptr, nullptr, range), &d));
    // The record still held the enumeration from the step before, so null also shows that it was
    // dropped. The true answer gives the caller no sign that a range was left out.
    EXPECT_EQ(d.restriction, nullptr);
    nd_neutral_param_def_clear(&d);
    nd_neutral_param_def_clear(nullptr);
}

xrchandle<ND_GlobalParamDefSet_L03> setOf(std::initializer_list<xrchandle<ND_ParameterDef_L03>> definitions)
{
    xrchandle<ND_GlobalParamDefSet_L03_i> set(new ND_GlobalParamDefSet_L03_i(ndfactory, 0));
    xrchandle<ND_ParamDefArr_L03> list(ND_ParamDefArr_L03::create());
    for (const auto &d : definitions)
        list->append(d);
    set->setParamDefs(list);
    // The returned handle is made from the raw pointer before the local handle is destroyed, so
    // the set stays held throughout.
    return set.get();
}

TEST(NdNeutralDefinition, ASetAppendsEveryDefinitionInOrder)
{
    nd_neutral_param_def *array = nullptr;
    // A null set counts as success and still yields an allocated, empty array, which the caller
    // can count and has to free.
    EXPECT_TRUE(nd_param_defs_to_neutral(nullptr, &array));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(xar_count(&array), 0);
    EXPECT_TRUE(nd_param_defs_to_neutral(setOf({definitionOf(u"A", 1, nullptr, nullptr, nullptr), nullptr,
                                                definitionOf(u"B", 2, nullptr, "DB", enumOf({vInt(4)}))}),
                                         &array));
    // The null definition keeps its slot, so array indexes match positions in the set and B stands
    // at 2, not 1.
    ASSERT_EQ(xar_count(&array), 3);
    EXPECT_EQ(std::u16string(array[0].name), u"A");
    EXPECT_EQ(array[1].name[0], 0) << "a null definition leaves its record clear";
    EXPECT_EQ(std::u16string(array[2].name), u"B");
    EXPECT_EQ(wideText(array[2].db_name), "'DB'");
    nd_neutral_param_defs_free(&array);
    EXPECT_EQ(array, nullptr);
}

/* ---- J03 to L03 ---- */

TEST(NdNeutralJ03, SimpleValuesOfTheFiveCasesAndNothingElse)
{
    // The discr column only selects the switch branch below. 0x80 has to arrive as 128, not shrink
    // to 1, and describe prints texts as the hex of their bytes, so "12:00" reads 31323a3030. A
    // time string stays one here, unlike in the neutral form.
    const struct {
        int discr;
        std::string l03;
    } cases[] = {
        {1, "Bool 128"},
        {2, "Integer -7"},
        {3, "Real " + realOf(-0.0)},
        {4, "String 'c3a974c3a9'"},
        {5, "TimeString '31323a3030'"},
        {0, "null"},
        {(int)0x80000000, "null"},
    };
    for (const auto &c : cases) {
        xrchandle<ND_SimpleValue_J03> j03(new ND_SimpleValue_J03_i());
        switch (c.discr) {
        case 1: j03->setBool(0x80); break;
        case 2: j03->setInteger(-7); break;
        case 3: j03->setReal(-0.0); break;
        case 4: j03->setString("\xc3\xa9t\xc3\xa9"); break;
        case 5: j03->setTimeString("12:00"); break;
        // Forces discriminator 6, which full reads as an icon in an L03 value. The conversion from
        // J03 covers 1 to 5 only, so it must give null and not pass the number on.
        case 0: static_cast<ND_SimpleValue_J03_i *>(j03.get())->rawSetDiscr(6); break;
        default: break;
        }
        // Starts as a real object, so "null" in a row shows that the conversion emptied the
        // handle.
        xrchandle<ND_SimpleValue_L03> l03 = new ND_SimpleValue_L03_i();
        nd_simple_value_j03_to_l03(l03, j03);
        Val v(new ND_Value_L03_i());
        v->setValue(l03);
        EXPECT_EQ(l03 ? describe(v) : "null", c.l03) << c.discr;
    }
    xrchandle<ND_SimpleValue_L03> out = new ND_SimpleValue_L03_i();
    EXPECT_TRUE(nd_simple_value_j03_to_l03(out, nullptr).isNull());

    xrchandle<ND_Value_J03> value(new ND_Value_J03_i());
    xrchandle<ND_SimpleValue_J03> simple(new ND_SimpleValue_J03_i());
    simple->setInteger(12);
    value->setValue(simple);
    value->setDoubleEpsilon(0.25);
    Val up;
    nd_value_j03_to_l03(up, value);
    EXPECT_EQ(describe(up), "Integer 12");
    // The tolerance survives this conversion, whereas a value made back from the neutral form has
    // none.
    EXPECT_EQ(up->getDoubleEpsilon(), 0.25);
    EXPECT_TRUE(nd_value_j03_to_l03(up, nullptr).isNull());
    /* The resolver's form gives a case it cannot convert as a value without one. */
    static_cast<ND_SimpleValue_J03_i *>(simple.get())->rawSetDiscr(9);
    // The value still holds the same simple object, so the forced 9 reaches both converters. They
    // answer differently, "novalue" here and "unset" from the resolver's, so one cannot simply
    // stand in for the other.
    EXPECT_EQ(describe(nd_value_j03_to_l03(up, value)), "novalue");
    EXPECT_EQ(describe(makeValueL03FromJ03(value)), "unset");
}

TEST(NdNeutralFind, FirstOfTheExactNameByteForByte)
{
    xrchandle<ND_ParamDefArr_L03> defs(ND_ParamDefArr_L03::create());
    xrchandle<ND_ParameterDef_L03> a = definition("A"), a2 = definition("A"), lower = definition("a");
    defs->append(nullptr);
    defs->append(definition(nullptr));
    defs->append(lower);
    defs->append(a);
    defs->append(a2);
    // The search has to step over a null entry, a definition made with a null name and the
    // lower-case "a" before it meets the first "A". The second "A" is never the answer.
    EXPECT_EQ(nd_find_param_def_l03(defs, "A").get(), a.get());
    EXPECT_EQ(nd_find_param_def_l03(defs, "a").get(), lower.get());
    EXPECT_TRUE(nd_find_param_def_l03(defs, "A ").isNull());
    // A null name finds nothing, even though the list has a definition made with a null name.
    EXPECT_TRUE(nd_find_param_def_l03(defs, nullptr).isNull());
    EXPECT_TRUE(nd_find_param_def_l03(nullptr, "A").isNull());

    xrchandle<ND_ParamArray> params(ND_ParamArray::create());
    xrchandle<ND_SimpleValue_J03> two(new ND_SimpleValue_J03_i()), three(new ND_SimpleValue_J03_i());
    two->setInteger(2);
    three->setInteger(3);
    params->append(nullptr);
    params->append(xrchandle<ND_Parameter_J03>(new ND_Parameter_J03_i(nullptr, new ND_Value_J03_i())));
    params->append(parameterJ03("K", two, 0.5));
    params->append(parameterJ03("K", three));
    Val out;
    // The parameters are J03 but the result is an L03 value, so the find also converts. The first
    // K wins, with its value 2 and its tolerance 0.5.
    ASSERT_TRUE(nd_find_param_value_j03(params, "K", out));
    EXPECT_EQ(describe(out), "Integer 2");
    EXPECT_EQ(out->getDoubleEpsilon(), 0.5);
    out = vInt(9);
    EXPECT_FALSE(nd_find_param_value_j03(params, "k", out));
    EXPECT_EQ(describe(out), "Integer 9") << "out is left alone when nothing is found";
    EXPECT_FALSE(nd_find_param_value_j03(nullptr, "K", out));
}

/* ---- the holders ---- */

TEST(NdNeutralHolders, StoreLoadListClearAndReleaseAtUnload)
{
    xrchandle<ND_ValueDict_L03> values(ND_ValueDict_L03::create());
    values->set("T", vInt(1));
    xrchandle<ND_TransParamSet_L03> trans(new ND_TransParamSet_L03_i(values));
    EXPECT_TRUE(nd_store_trans_params(trans));
    // The reference count serves as the probe for the holder: one for the local handle and one for
    // the holder.
    EXPECT_EQ(xrcgetcount(xobjectof(trans.get())), 2) << "held once more";

    /* A file whose location keeps no ND: the held values are dropped and
    ** nothing arrives. */
    pfa_file *record = pfa_from_name("/tmp/vyrneutral_none.prt");
    ASSERT_NE(record, nullptr);
    // This copy brings the count to three: trans, the holder and loaded. The count of 1 after the
    // load shows that both the holder and the output handle let go.
    xrchandle<ND_TransParamSet_L03> loaded = trans;
    EXPECT_TRUE(nd_load_trans_params(loaded, record).isNull());
    EXPECT_EQ(xrcgetcount(xobjectof(trans.get())), 1);

    xrchandle<ND_GlobalParamDefSet_L03> globals = setOf({definitionOf(u"G", 2, nullptr, nullptr, nullptr)});
    nd_store_global_param_defs(globals);
    EXPECT_EQ(nd_global_param_defs().get(), globals.get());
    nd_neutral_param_def *array = nullptr;
    EXPECT_EQ(nd_list_global_param_defs(record, &array), 0);
    EXPECT_TRUE(nd_global_param_defs().isNull()) << "listing starts from what the file brings";
    // Freed although nothing was listed, because an empty result can still be an allocated array,
    // as with the null set above.
    nd_neutral_param_defs_free(&array);
    // Stored again because the listing emptied the holder. Without this the clear below would have
    // nothing to remove and would prove nothing.
    nd_store_global_param_defs(globals);
    nd_clear_global_param_defs();
    EXPECT_TRUE(nd_global_param_defs().isNull());
    pfa_free_vyr_file(&record);

    /* What is held at unload is released. */
    nd_store_trans_params(trans);
    nd_store_global_param_defs(globals);
    EXPECT_EQ(xrcgetcount(xobjectof(trans.get())), 2);
    EXPECT_EQ(xrcgetcount(xobjectof(globals.get())), 2);
    // One exit row releases both holders. The local handles keep the objects alive, so their
    // counts can still be read afterwards and must be back at 1.
    EXPECT_TRUE(loadrowtest::runExit(QMO_LOAD_ND_PARAM_HOLDERS));
    EXPECT_EQ(xrcgetcount(xobjectof(trans.get())), 1);
    EXPECT_EQ(xrcgetcount(xobjectof(globals.get())), 1);
    // The load can still be called after the unload step, and with no file it gives null.
    EXPECT_TRUE(nd_load_trans_params(loaded, nullptr).isNull());
}

TEST(NdDebugIndent, FourBlanksPerLevel)
{
    // Depth 3 gives 12 blanks. For -2 the expected length is held at 0, since 4 * -2 would turn
    // into a huge size in the string's constructor.
    for (int depth : {0, 1, 3, -2}) {
        ::testing::internal::CaptureStdout();
        nd_debug_indent(depth);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(depth > 0 ? 4 * depth : 0, ' ')) << depth;
    }
}

} // namespace
