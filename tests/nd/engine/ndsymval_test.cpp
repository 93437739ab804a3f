/*
** Neutral parameter values and the engine's shared helpers.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modeldata/pmetamodel.h"
#include "modeldata/pobjparam.h"
#include "nd/engine/ndsymval.h"
#include "nd/gen/ndpobject_j01.h"
#include "tests/modeldata/modeldata_testutil.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Checks neutral parameter values and the helper functions around them: how values are built, cut
// and copied, how PDM names are split, built and compared, and how values pass to and from J01
// objects, user symbols and state icons. Tests on this fixture construct values, fetch the
// resulting reports with take() and compare them with the text order() builds. The remaining tests
// call the helpers directly, mostly over tables of input and expected result. Two of the helpers
// keep state between calls, the J01 conversion and the by-name switch, and the tests rely on the
// order of those calls.
class NdSymval : public mdtest::Reports {
protected:
    // Wraps a message in the exact text of a report, including the two spaces after the colon, so
    // that whole reports can be compared and not just parts of them.
    static std::string order(const std::string &message)
    {
        return "NeutralSymval::NeutralSymval:  " + message + " (ORDER_DEBUG)\n";
    }
};

// Reads up to the terminating zero, so it is meaningful only for values that hold text.
std::u16string units(const NeutralSymval &v) { return std::u16string(v.value.text); }

TEST_F(NdSymval, TextsAreCutAtEightyCharacters)
{
    struct Row {
        size_t length;
        size_t kept;
        bool reported;
    };
    // 80 and 81 are the two sides of the limit: 80 characters fit without a report, while 81 lose
    // one and are reported.
    const Row rows[] = {{0, 0, false}, {1, 1, false}, {80, 80, false}, {81, 80, true}, {300, 80, true}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.length);
        const std::u16string wide(r.length, u'w');
        const std::string narrow(r.length, 'n');
        // Three ways to make a text: wide, narrow, and by explicit kind. Each must cut alike and
        // report for itself, hence three messages for one long row.
        NeutralSymval made[] = {NeutralSymval(wide.c_str()), NeutralSymval(narrow.c_str()),
                                NeutralSymval(NEUTRAL_TEXT, wide.c_str())};
        EXPECT_EQ(take(), r.reported
                              ? order("too long string value truncated") + order("too long string value truncated") +
                                    order("too long string value truncated")
                              : "");
        for (const NeutralSymval &v : made) {
            EXPECT_EQ(v.kind, NEUTRAL_TEXT);
            EXPECT_EQ(units(v).size(), r.kept);
            EXPECT_EQ(v.value.text[NEUTRAL_TEXT_MAX], 0) << "the terminator at 80";
            // Two bytes for each UTF-16 unit plus two for the terminator: 2 bytes for an empty
            // text, 162 for a full one.
            EXPECT_EQ(v.value_bytes(), int(2 * r.kept + 2));
        }
        EXPECT_EQ(units(made[1]), std::u16string(r.kept, u'n'));
    }
    // A cut never leaves half of a surrogate pair.
    std::u16string pair_at_end = std::u16string(79, u'a') + u"\U0001F600";
    // The emoji takes two units, so the text is 81 long. A plain cut at 80 would keep only the
    // first half of the pair; that half goes as well and 79 units remain.
    EXPECT_EQ(units(NeutralSymval(pair_at_end.c_str())), std::u16string(79, u'a'));
    EXPECT_EQ(units(NeutralSymval(u"\u00e9t\u00e9")), u"\u00e9t\u00e9");
    EXPECT_EQ(units(NeutralSymval("\xc3\xa9t\xc3\xa9")), u"\u00e9t\u00e9") << "multibyte text in wide form";
    // A null pointer gives an empty text; the cast picks the wide constructor.
    EXPECT_EQ(units(NeutralSymval(static_cast<const char16_t *>(nullptr))), u"");
    // Clears whatever the constructions above reported, as their messages are not compared here.
    take();
}

TEST_F(NdSymval, KindsOfTheTypedConstructor)
{
    const double real = 2.5;
    const int32_t integer = -7;
    const bool yes = true;
    struct Row {
        int kind;
        const void *value;
        int expected_kind;
        bool reported;
    };
    // Kinds 50, 52, 53 and 58 are taken as they are. The others are reported and become 58 even
    // when a value comes with them, as with 57 and 49.
    const Row rows[] = {
        {50, &real, 50, false}, {52, &integer, 52, false}, {53, &yes, 53, false}, {58, nullptr, 58, false},
        {57, &real, 58, true},  {59, nullptr, 58, true},   {49, &real, 58, true}, {60, nullptr, 58, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.kind);
        NeutralSymval v(r.kind, r.value);
        EXPECT_EQ(v.kind, r.expected_kind);
        EXPECT_EQ(take(), r.reported ? order("bad type: " + std::to_string(r.kind) + " (assuming NONE)") : "");
        if (r.expected_kind == 58) {
            EXPECT_EQ(v.value_bytes(), 0);
        }
    }
    // The typed constructor reads through an untyped pointer, so what it points to must match the
    // kind: a double for 50, an int32_t for 52, a bool for 53.
    EXPECT_EQ(NeutralSymval(50, &real).value.real, 2.5);
    EXPECT_EQ(NeutralSymval(52, &integer).value.integer, -7);
    EXPECT_TRUE(NeutralSymval(53, &yes).value.boolean);
    // Without an explicit kind, the C++ type of the argument selects it.
    EXPECT_EQ(NeutralSymval(9).kind, NEUTRAL_INT);
    EXPECT_EQ(NeutralSymval(1.25).kind, NEUTRAL_REAL);
    EXPECT_EQ(NeutralSymval(false).kind, NEUTRAL_BOOL);
}

TEST_F(NdSymval, CopiesMoveTheValueBytesOfTheirKind)
{
    struct Row {
        NeutralSymval value;
        int bytes;
    };
    // The second number is the count of bytes that belong to the value. The text abc takes 2 * 3 +
    // 2 = 8, the same as a real, and a value of kind NONE takes none.
    const Row rows[] = {{NeutralSymval(1.5), 8},
                        {NeutralSymval(u"abc"), 8},
                        {NeutralSymval(42), 4},
                        {NeutralSymval(true), 2},
                        {NeutralSymval(NEUTRAL_NONE, nullptr), 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.value.kind);
        NeutralSymval source(r.value);
        // Fills the space behind the value with a marker. A copy of the whole union would carry it
        // along; the loop below expects zeros there instead.
        std::memset(source.value.bytes + r.bytes, 0x5a, sizeof source.value.bytes - size_t(r.bytes));
        NeutralSymval copy(source);
        EXPECT_EQ(copy.kind, source.kind);
        EXPECT_EQ(copy.value_bytes(), r.bytes);
        EXPECT_EQ(std::memcmp(copy.value.bytes, source.value.bytes, size_t(r.bytes)), 0);
        for (size_t i = size_t(r.bytes); i < sizeof copy.value.bytes; i++)
            ASSERT_EQ(copy.value.bytes[i], 0) << "byte " << i << " is not the kind's";
    }
    const std::u16string long_text(80, u'x');
    NeutralSymval full(long_text.c_str());
    // The longest text, 80 units and its terminator, has to survive a copy without losing its end.
    EXPECT_EQ(NeutralSymval(full).value_bytes(), 162);
    EXPECT_EQ(units(NeutralSymval(full)), long_text);
}

TEST(NdSymvalNames, SplitFullNames)
{
    struct Row {
        std::string full, name, generic, extension;
    };
    // A name ends at the first dot or angle bracket. The generic follows the first opening bracket
    // and the extension the first dot, each running to the next such mark, so a.b<g>.prt gives a,
    // g and b, and the prt is ignored. A name of 255 characters is kept; at 256 all three results
    // are empty.
    const Row rows[] = {
        {"bolt<bolts>.prt", "bolt", "bolts", "prt"},
        {"box.prt", "box", "", "prt"},
        {"name", "name", "", ""},
        {"a.b<g>.prt", "a", "g", "b"},
        {"x>y<z.w", "x", "z", "w"},
        {"", "", "", ""},
        {std::string(255, 'n') + ".prt", std::string(255, 'n'), "", "prt"},
        {std::string(256, 'n') + ".prt", "", "", ""},
        {std::string(300, 'n') + "<g>.prt", "", "", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.full.substr(0, 20) + "... " + std::to_string(r.full.size()));
        // The outputs start with other text to show that the call overwrites each of them, even
        // when there is nothing to put there.
        xstring name("junk"), generic("junk"), extension("junk");
        nd_split_pdm_name(r.full.c_str(), name, generic, extension);
        EXPECT_EQ(std::string(static_cast<const char *>(name)), r.name);
        EXPECT_EQ(std::string(static_cast<const char *>(generic)), r.generic);
        EXPECT_EQ(std::string(static_cast<const char *>(extension)), r.extension);
        // A missing name comes back as an empty string and not as a null one.
        EXPECT_FALSE(name.IsNull());
    }
    xstring name("junk"), generic, extension;
    nd_split_pdm_name(nullptr, name, generic, extension);
    EXPECT_TRUE(name.IsEmpty());
}

TEST(NdSymvalNames, BuildMatchAndReserve)
{
    struct Build {
        const char *name, *generic, *extension, *expected;
    };
    // An empty or null generic drops its brackets too, and an empty or null extension drops its
    // dot. A null name adds nothing, which leaves <g>.
    const Build builds[] = {{"bolt", "bolts", "prt", "bolt<bolts>.prt"},
                            {"box", "", "prt", "box.prt"},
                            {nullptr, "g", nullptr, "<g>"},
                            {"box", nullptr, "", "box"}};
    for (const Build &b : builds)
        EXPECT_STREQ(nd_build_pdm_name(b.name, b.generic, b.extension).c_str(), b.expected);

    struct Match {
        const char *a, *b;
        int expected;
    };
    // The first name may have one extra W at its end, and only the first: swapping the two names
    // fails. AWW against A fails because two letters remain, while W against an empty name
    // matches. A null name matches nothing here.
    const Match matches[] = {
        {"ndmodel_j03::Model_J03W", "ndmodel_j03::Model_J03", 1},
        {"ndmodel_j03::Model_J03", "ndmodel_j03::Model_J03W", 0},
        {"ndmodel_j03::Model_J03", "ndmodel_j03::Model_J03", 1},
        {"ndmodel_l01::Model_L01W", "ndmodel_j03::Model_J03", 0},
        {"ABX", "AB", 0},
        {"AWW", "A", 0},
        {"W", "", 1},
        {nullptr, "A", 0},
    };
    for (const Match &m : matches)
        EXPECT_EQ(nd_type_name_matches(m.a, m.b), m.expected) << (m.a ? m.a : "null") << " / " << m.b;

    struct Reserved {
        const char *name;
        int on, off;
    };
    // The first eight names are reserved whatever the switch says; QVL_COMMON_NAME is reserved
    // only while it is 1. The comparison is exact, so lower case or a trailing space makes a name
    // an ordinary one.
    const Reserved reserved[] = {
        {"VYRI_REVISION", 1, 1},   {"VYRI_VERSION", 1, 1},    {"VYRI_BRANCH", 1, 1},     {"VYRI_RELEASE", 1, 1},
        {"VYRI_MODIFIED", 1, 1},   {"QVL_COMP_NUMBER", 1, 1}, {"QVL_COMP_REVNUM", 1, 1}, {"QVL_MODIFIED", 1, 1},
        {"QVL_COMMON_NAME", 1, 0}, {"vyri_revision", 0, 0},   {"QVL_MODIFIED ", 0, 0},   {"QVL_LENGTH_TO_SI", 0, 0},
        {nullptr, 0, 0},
    };
    for (const Reserved &r : reserved) {
        SCOPED_TRACE(r.name ? r.name : "null");
        EXPECT_EQ(nd_is_pdm_reserved_name(r.name, 1), r.on);
        EXPECT_EQ(nd_is_pdm_reserved_name(r.name, 0), r.off);
        EXPECT_EQ(nd_is_pdm_reserved_name(r.name), r.on) << "the store's switch is on";
    }
}

TEST(NdSymvalNames, DependencyNamesAndTypes)
{
    // The arguments are the old name and generic, the new name and generic, and the dependency's
    // full name. The dependency is compared with the old full name without regard to case.
    EXPECT_TRUE(nd_dependency_name_matches(u"bolt", u"bolts", u"screw", u"bolts", u"BOLT<BOLTS>"));
    // Old and new differ only in case, which counts as no change, so the result is false although
    // the dependency matches.
    EXPECT_FALSE(nd_dependency_name_matches(u"bolt", u"bolts", u"Bolt", u"Bolts", u"BOLT<BOLTS>")) << "unchanged";
    EXPECT_TRUE(nd_dependency_name_matches(u"box", u"", u"crate", nullptr, u"Box"));
    // With an empty generic the full name has no brackets, so box<> is a different name.
    EXPECT_FALSE(nd_dependency_name_matches(u"box", u"", u"crate", nullptr, u"box<>"));
    EXPECT_FALSE(nd_dependency_name_matches(u"box", u"", u"crate", nullptr, nullptr));

    struct Row {
        int type;
        bool t8000, t20a0000, t20, t200000;
    };
    // One bit of a mask is enough: 0x20a0000 is matched by 0x20000, 0x80000 or 0x2000000 alone.
    // The combined row, 0x228020, sets one bit for each test. The last two rows are negative as
    // int; they contain bit 0x8000 and still match nothing.
    const Row rows[] = {
        {0x8000, true, false, false, false},    {0x20000, false, true, false, false},
        {0x2000000, false, true, false, false}, {0x80000, false, true, false, false},
        {0x20, false, false, true, false},      {0x200000, false, false, false, true},
        {0x228020, true, true, true, true},     {0, false, false, false, false},
        {-0x8000, false, false, false, false},  {int(0x80008000u), false, false, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(nd_dep_type_has_0x8000(r.type), r.t8000);
        EXPECT_EQ(nd_dep_type_has_0x20a0000(r.type), r.t20a0000);
        EXPECT_EQ(nd_dep_type_has_0x20(r.type), r.t20);
        EXPECT_EQ(nd_dep_type_has_0x200000(r.type), r.t200000);
    }
    xstring null_text, empty(""), text("abc");
    // Null and empty strings both come back as a null pointer, so callers of this form cannot tell
    // them apart.
    EXPECT_EQ(nd_xstring_text_or_null(null_text), nullptr);
    EXPECT_EQ(nd_xstring_text_or_null(empty), nullptr);
    EXPECT_STREQ(nd_xstring_text_or_null(text), "abc");
    EXPECT_STREQ(nd_xstring_text_or_empty(null_text), "");
    EXPECT_STREQ(nd_xstring_text_or_empty(text), "abc");
}

TEST(NdSymvalJ01, ConversionKeepsOneValueUntilTheNext)
{
    struct Row {
        int discr;
        int kind;
    };
    // A string and a date, discr 0 and 4, both become text of kind 51. A discr of 7 becomes kind
    // 58, a value without content.
    const Row rows[] = {{0, 51}, {1, 52}, {2, 53}, {3, 50}, {4, 51}, {7, 58}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.discr);
        xrchandle<ND_ParamValue_J01_i> v(ND_ParamValue_J01_i::factory(0));
        switch (r.discr) {
        case 0: v->setStringValue(xstring(u"w\u00e9de")); break;
        case 1: v->setIntValue(-12); break;
        case 2: v->setBoolValue(1); break;
        case 3: v->setDoubleValue(0.125); break;
        case 4: v->setDateValue(xstring("2026-12-16")); break;
        // Sets the discriminator directly, without giving the object a value to go with it.
        default: v->discr = r.discr; break;
        }
        // The converter keeps ownership of the result, so the loop never deletes it and uses it
        // only before the next conversion.
        NeutralSymval *n = nd_param_value_j01_to_neutral(v);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->kind, r.kind);
        if (r.discr == 0) {
            EXPECT_EQ(units(*n), u"w\u00e9de");
        }
        if (r.discr == 1) {
            EXPECT_EQ(n->value.integer, -12);
        }
        if (r.discr == 2) {
            EXPECT_TRUE(n->value.boolean);
        }
        if (r.discr == 3) {
            EXPECT_EQ(n->value.real, 0.125);
        }
        if (r.discr == 4) {
            EXPECT_EQ(units(*n), u"2026-12-16");
        }
    }
    xrchandle<ND_ParamValue_J01_i> one(ND_ParamValue_J01_i::factory(0));
    one->setIntValue(1);
    NeutralSymval *first = nd_param_value_j01_to_neutral(one);
    NeutralSymval *second = nd_param_value_j01_to_neutral(one);
    ASSERT_NE(second, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // Comparing the two pointers would prove nothing, since freed memory can be handed out again
    // at the same address. The address sanitizer marks freed memory, so the deletion is checked
    // only in builds that have it.
    EXPECT_TRUE(__asan_address_is_poisoned(first)) << "the second conversion deleted the first value";
#else
    (void)first;
#endif
    xrchandle<ND_ParamValue_J01_i> null_text(ND_ParamValue_J01_i::factory(0));
    null_text->setStringValue(xstring());
    EXPECT_EQ(nd_param_value_j01_to_neutral(null_text), nullptr) << "a null text makes no value";
    EXPECT_EQ(nd_param_value_j01_to_neutral(nullptr), nullptr);

    EXPECT_EQ(nd_j01_instances_by_name(), 1);
    // The setter returns the previous setting. The first call switches from 1 to 0 and the second
    // puts the 1 back, so the shared switch ends as it began.
    EXPECT_EQ(nd_set_j01_instances_by_name(0), 1);
    EXPECT_EQ(nd_set_j01_instances_by_name(1), 0);
}

TEST(NdSymvalUserSymbols, AddReadAndResetKinds)
{
    pmeta_model *m = pmeta_model_alloc(1);
    // A new model has no P object yet, so nothing can be added and a lookup gives 0. The call to
    // pmeta_get_p_obj below has to come before the additions that should succeed.
    EXPECT_EQ(nd_add_user_symbol(m, u"X", nullptr), nullptr) << "no header";
    EXPECT_EQ(nd_user_symbol_value(m, u"X"), 0);
    P_object *p = pmeta_get_p_obj(m);
    ASSERT_NE(p, nullptr);

    // Longer than a symbol name can be: only 31 of the 40 characters are kept.
    const std::u16string long_name(40, u'L');
    NeutralSymval seven(7), text(u"txt"), flag(true);
    pobj_param *a = nd_add_user_symbol(m, u"QVL_SEVEN", &seven);
    pobj_param *b = nd_add_user_symbol(m, long_name.c_str(), &text);
    pobj_param *c = nd_add_user_symbol(m, u"QVL_FLAG", &flag);
    // A null value still adds the symbol, with value type 58.
    pobj_param *d = nd_add_user_symbol(m, u"QVL_NONE", nullptr);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(a->class_, 3);
    EXPECT_EQ(a->id, -1);
    EXPECT_EQ(a->type, -1);
    EXPECT_EQ(a->changed, 1);
    EXPECT_EQ(a->value.type, 52);
    EXPECT_EQ(std::u16string(b->name).size(), 31u);
    EXPECT_EQ(std::u16string(b->value.value.s_val), u"txt");
    EXPECT_EQ(c->value.type, 53);
    // A boolean is stored as a number, with true as 1.
    EXPECT_EQ(c->value.value.l_val, 1);
    EXPECT_EQ(d->value.type, 58);
    // The lookup ignores case. A missing symbol gives 0, so the result alone does not tell it from
    // a symbol whose value is 0.
    EXPECT_EQ(nd_user_symbol_value(m, u"qvl_seven"), 7);
    EXPECT_EQ(nd_user_symbol_value(m, u"QVL_ABSENT"), 0);

    a->class_ = 3;
    // Gives the symbol a class other than the 3 that adding sets. The reset turns class 3 into 1
    // and must leave this 2 alone.
    c->class_ = 2;
    nd_reset_user_symbol_kinds(m);
    EXPECT_EQ(a->class_, 1);
    EXPECT_EQ(b->class_, 1);
    EXPECT_EQ(c->class_, 2);
    nd_reset_user_symbol_kinds(nullptr);
    pmeta_model_release(&m);
}

TEST(NdSymvalIcon, StateIconValues)
{
    for (bool allowed : {true, false}) {
        pobj_value *v = nd_state_icon_value(allowed);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, 60);
        EXPECT_STREQ(v->value.nw.text, allowed ? "feat_new_16x16.bif" : "not_allowed_new_16x16.bif");
        // The icon value carries its file name in narrow and in wide form.
        ASSERT_NE(v->value.nw.wtext, nullptr);
        // Each icon value belongs to the caller, who has to release it.
        symval_release(v);
    }
    pobj_value *out = nullptr;
    // Only the name ending in _ICON is answered. For another name the result is false and the
    // output pointer stays untouched, so it must be set beforehand.
    EXPECT_FALSE(nd_state_icon_param("QVL_PP_STATE", true, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(nd_state_icon_param("QVL_PP_STATE_ICON", false, &out));
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->value.nw.text, "not_allowed_new_16x16.bif");
    symval_release(out);
}

} // namespace
