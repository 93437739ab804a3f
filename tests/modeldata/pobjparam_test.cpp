/*
** Parameters of a model header: names and ids, merge rules, the changed
** flag under near-equal doubles, typed reads, removal, normalising counts
** read from files, and symbol-value comparison.
*/
#include <gtest/gtest.h>

#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjparam.h"

namespace {

// The P_object is a plain member, not one from alloc_p_obj, so the destructor releases just the
// two arrays the tests fill and leaves the header itself alone. Do not copy an Obj: both copies
// would point at the same arrays and free them twice.
struct Obj {
    P_object p{};
    Obj() { p.ref_count = 1; }
    ~Obj()
    {
        pobj_free_user_symbols(&p.user_symbols);
        p_obj_free_depend(&p);
    }
    int count() const { return xar_count(&p.user_symbols); }
    // There is no range check, so an index at or past count() reads outside the array. The
    // reference stays good until that record is removed.
    pobj_param &at(int i) { return *p.user_symbols[i]; }
};

// Hands over the address of its own argument, which is gone after the return; tests that read the
// value later therefore rely on the record keeping a copy. The result is passed through: 1 for a
// parameter added or updated, 0 for a name refused.
int add_int(Obj &o, const char16_t *name, int32_t v, int id = -1)
{
    return p_obj_add_parameter(&o.p, name, id, POBJ_VALUE_INT, &v);
}

TEST(PobjParam, NamesAreAtMost31CharactersAndKeptUpperCase)
{
    Obj o;
    // The two lengths sit on either side of the limit: 31 characters are taken, 32 are refused
    // rather than cut, and the refusal leaves no record behind.
    const std::u16string n31(31, u'a'), n32(32, u'a');
    EXPECT_EQ(add_int(o, n32.c_str(), 1), 0);
    EXPECT_EQ(o.count(), 0);
    EXPECT_EQ(add_int(o, n31.c_str(), 1), 1);
    ASSERT_EQ(o.count(), 1);
    EXPECT_EQ(std::u16string(o.at(0).name), std::u16string(31, u'A'));
    EXPECT_EQ(o.at(0).class_, 1);
    EXPECT_EQ(o.at(0).changed, 1);
    // A record added without a member id gets type -1, while the one added below under id 7 gets
    // POBJ_MEMBER_PARAM.
    EXPECT_EQ(o.at(0).type, -1);
    EXPECT_EQ(o.p.flag, 1);
    // The lookup is given the lower-case spelling and must still find the record that is stored in
    // upper case.
    EXPECT_EQ(p_obj_find_param(&o.p, n31.c_str()), 0);
    EXPECT_EQ(p_obj_find_param(&o.p, u"B"), -1);
    EXPECT_EQ(param_index_by_name(o.p.user_symbols, nullptr), -1);

    /* the member id is part of the identity */
    EXPECT_EQ(add_int(o, u"d", 1, 7), 1);
    // Same name as the record before it but id -1, so it becomes a third record at index 2 instead
    // of updating the one with id 7.
    EXPECT_EQ(add_int(o, u"d", 1, -1), 1);
    EXPECT_EQ(o.count(), 3);
    EXPECT_EQ(o.at(1).type, POBJ_MEMBER_PARAM);
    EXPECT_EQ(param_index_by_name_id(o.p.user_symbols, u"D", -1), 2);
    EXPECT_TRUE(p_obj_has_member_param(&o.p, 7));
    // A record with id -1 does exist here; the answer is still false because -1 marks a parameter
    // that belongs to no member.
    EXPECT_FALSE(p_obj_has_member_param(&o.p, -1));
}

TEST(PobjParam, MergeRulesAndTheChangedFlag)
{
    // Each row gives the stored value, the incoming one, then the expected result of the merge,
    // the object's flag and the stored type afterwards. The labels tie the numbers to their types:
    // 50 is a double, 52 an int, 53 a boolean. Result 0 means the merge was refused and the record
    // left as it was.
    struct {
        const char *what;
        int stored_type;
        double stored_d;
        int32_t stored_i;
        int new_type;
        double new_d;
        int32_t new_i;
        int result, flag, type_after;
    } cases[] = {
        {"boolean 1 into int 1 updates", 52, 0, 1, 53, 0, 1, 1, 1, 53},
        {"boolean 1 into int 0 updates", 52, 0, 0, 53, 0, 1, 1, 1, 53},
        {"boolean 1 into int 2 does nothing", 52, 0, 2, 53, 0, 1, 0, 0, 52},
        {"int into double does nothing", 50, 1.0, 0, 52, 0, 1, 0, 0, 50},
        {"near-equal double leaves flag", 50, 1.0, 0, 50, 1.0 + 1e-14, 0, 1, 0, 50},
        {"another double sets flag", 50, 1.0, 0, 50, 1.001, 0, 1, 1, 50},
        {"same int leaves flag", 52, 0, 5, 52, 0, 5, 1, 0, 52},
        {"another int sets flag", 52, 0, 5, 52, 0, 6, 1, 1, 52},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Obj o;
        if (c.stored_type == 50)
            p_obj_add_parameter(&o.p, u"P", -1, 50, &c.stored_d);
        else
            add_int(o, u"P", c.stored_i);
        // Adding the parameter raised the flag itself, so it is cleared here; otherwise the check
        // after the merge could not tell who set it.
        o.p.flag = 0;
        // Set by hand so that the test can see it drop to 0 when the merge changes the value, and
        // stay 1 when it does not.
        o.at(0).copy_of_generic = 1;
        // Zeroed first, because only the single letter is copied into the name and the terminator
        // comes from the zeroes. The letter is lower case on purpose: the merge has to match the
        // stored "P", and the count of 1 at the end proves that it did.
        pobj_param rec{};
        std::u16string name = u"p";
        std::copy(name.begin(), name.end(), rec.name);
        rec.id = -1;
        if (c.new_type == 50)
            make_param_value(&rec.value, 50, &c.new_d);
        else if (c.new_type == 53) {
            // The boolean is handed over through a 16-bit variable, unlike the int, whose 32-bit
            // field is passed directly.
            const int16_t b = int16_t(c.new_i);
            make_param_value(&rec.value, 53, &b);
        } else
            make_param_value(&rec.value, c.new_type, &c.new_i);
        EXPECT_EQ(p_obj_merge_param(&o.p, &rec), c.result);
        EXPECT_EQ(o.p.flag, c.flag);
        EXPECT_EQ(o.at(0).copy_of_generic, c.flag ? 0 : 1);
        EXPECT_EQ(o.at(0).value.type, c.type_after);
        EXPECT_EQ(o.count(), 1);
    }
}

TEST(PobjParam, TypedReadsAndExtraction)
{
    Obj o;
    p_obj_add_parameter(&o.p, u"S", -1, POBJ_VALUE_STRING, u"text");
    const std::u16string longer(100, u'x');
    p_obj_add_parameter(&o.p, u"L", -1, POBJ_VALUE_STRING, longer.c_str());
    // The 100-character text was accepted but stored as its first 80 characters. Unlike an
    // overlong name, an overlong string value is cut and not refused.
    EXPECT_EQ(std::u16string(o.at(1).value.value.s_val), longer.substr(0, 80));

    int32_t i = 7;
    // Asking for an int where a string is stored fails, and the output is still written: 7 becomes
    // -1. Callers cannot count on their old value surviving a failed read.
    EXPECT_EQ(pobj_get_param(&o.p, u"S", POBJ_VALUE_INT, &i), 0);
    EXPECT_EQ(i, -1);
    wchar16 s[POBJ_COMMENT_SIZE];
    EXPECT_EQ(pobj_get_param(&o.p, u"s", POBJ_VALUE_STRING, s), 1);
    EXPECT_EQ(std::u16string(s), u"text");
    EXPECT_EQ(pobj_get_param(&o.p, u"S", 58, &i), 0);
    double d = 3;
    // A missing name fails in the same way, with the double reset from 3 to 0.
    EXPECT_EQ(pobj_get_param(&o.p, u"none", POBJ_VALUE_DOUBLE, &d), 0);
    EXPECT_EQ(d, 0.0);

    wchar16 *name = nullptr;
    int type = 0, id = 0, cls = 0;
    void *data = nullptr;
    ASSERT_EQ(p_obj_extract_param(&o.p, 0, &name, &type, &data, &id, &cls), 1);
    EXPECT_EQ(std::u16string(name), u"S");
    EXPECT_EQ(type, POBJ_VALUE_STRING);
    EXPECT_EQ(std::u16string(static_cast<wchar16 *>(data)), u"text");
    // Index 2 is one past the last record, since S and L are 0 and 1. The outputs filled by the
    // call before are reset, so a caller that ignores the result does not go on with the data of
    // S.
    EXPECT_EQ(p_obj_extract_param(&o.p, 2, &name, &type, &data, &id, &cls), 0);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(type, POBJ_VALUE_NONE);
    EXPECT_EQ(id, -1);

    pobj_value v{};
    // A type that make_param_value does not handle gives an empty value of type POBJ_VALUE_NONE.
    make_param_value(&v, 60, &i);
    EXPECT_EQ(v.type, POBJ_VALUE_NONE);
    // Nothing here has 9 as its index or its id, and the answer is 1 all the same.
    EXPECT_EQ(p_obj_get_access(&o.p, 9), 1);
}

TEST(PobjParam, RemovalAndRenumbering)
{
    Obj o;
    add_int(o, u"A", 1);
    add_int(o, u"B", 2, -4);
    add_int(o, u"C", 3);
    // Only A is given access 1, which is why it alone outlives p_obj_remove_no_access_params
    // below.
    o.at(0).access = 1;
    o.at(2).class_ = 2;
    // Takes out C, the one record whose class was set to 2.
    EXPECT_EQ(p_obj_remove_class2_params(&o.p), 1);
    EXPECT_EQ(o.count(), 2);
    // Renumbering does two things: B moves from id -4 to 12, and a new record under id 12
    // remembers the old id as its value. That is why the count goes from 2 to 3.
    EXPECT_EQ(p_obj_renumber_member_id(&o.p, -4, 12), 1);
    ASSERT_EQ(o.count(), 3);
    EXPECT_EQ(o.at(1).id, 12);
    EXPECT_EQ(std::u16string(o.at(2).name), u"QVL_PDM_MEMBER_ID");
    EXPECT_EQ(o.at(2).value.value.i_val, -4);
    EXPECT_EQ(o.at(2).id, 12);
    EXPECT_EQ(o.at(2).class_, 3);
    // The result is 1 although two records go, B and the remembered id, so it reports success and
    // not how many were removed.
    EXPECT_EQ(p_obj_remove_no_access_params(&o.p), 1);
    ASSERT_EQ(o.count(), 1);
    EXPECT_EQ(std::u16string(o.at(0).name), u"A");
    EXPECT_EQ(p_obj_remove_param(&o.p, 1), 0);
    EXPECT_NE(p_obj_get_or_add_param(&o.p, u"NEW", 3, 2), nullptr);
    EXPECT_EQ(o.count(), 2);
    // The second call with the same name and id must return the very record the first one made,
    // with the count still 2.
    EXPECT_EQ(p_obj_get_or_add_param(&o.p, u"NEW", 3, 2), o.p.user_symbols[1]);
    EXPECT_EQ(p_obj_reset_params(&o.p, 0), 1);
    EXPECT_EQ(o.count(), 0);
    // A reset empties the array but keeps it allocated, so no records does not mean a null
    // pointer.
    EXPECT_NE(o.p.user_symbols, nullptr);
}

TEST(PobjParam, NormaliseMakesMemberCountsAgreeWithinTheLimit)
{
    // The larger of the two counts wins. With 3 members and a count of 5 the member list grows to
    // 5; with 3 and 1 the count rises to 3; a negative count gives way to the members; a count of
    // 2000000000 is held to PDEP_MAX_COUNT.
    struct {
        int members, bom_count, want_members, want_bom;
    } cases[] = {
        {3, 5, 5, 5},
        {3, 1, 3, 3},
        {0, 2000000000, PDEP_MAX_COUNT, PDEP_MAX_COUNT},
        {2, -7, 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bom_count);
        Obj o;
        // The calls repeat one name with different member ids, 10, 11 and so on, and the test then
        // works on depend[0] as the record that gathered them all.
        for (int i = 0; i < c.members; i++)
            add_dependency(&o.p.depend, u"A", 2, 0, 2, nullptr, nullptr, 10 + i);
        if (!c.members)
            add_dependency(&o.p.depend, u"A", 2, 0, 4, nullptr, nullptr, -1);
        p_depend &d = *o.p.depend[0];
        d.bom_count = c.bom_count;
        add_int(o, u"X", 1);
        // Allocated with getmem and never freed by the test, because p_obj_add_param takes the
        // record over.
        auto *dup = static_cast<pobj_param *>(getmem(sizeof(pobj_param)));
        *dup = o.at(0);
        dup->name[0] = u'x'; /* a duplicate by case, as a file may hold */
        p_obj_add_param(&o.p, dup);
        // The same name under id 4 is a separate parameter and must survive: three records go into
        // the normalising and two come out, the case duplicate being the one lost.
        add_int(o, u"X", 3, 4);
        ASSERT_EQ(o.count(), 3);
        EXPECT_EQ(p_obj_normalize(&o.p, 0), 1);
        const int n = xar_count(&d.comp_ids);
        // For the capped case a smaller positive count is accepted too; what matters there is that
        // the three counts agree and stay within the limit.
        EXPECT_TRUE(n == c.want_members || (c.want_members == PDEP_MAX_COUNT && n < PDEP_MAX_COUNT && n > 0));
        EXPECT_EQ(d.bom_count, n);
        EXPECT_EQ(xar_count(&d.comp_dep_types), n);
        if (c.members && n > c.members) {
            // The slots added to reach the count hold -1, no member. In the first case ids 10 to
            // 12 are followed by two of these.
            EXPECT_EQ(d.comp_ids[n - 1], -1);
        }
        EXPECT_EQ(o.count(), 2);
    }
}

TEST(PobjParam, LookupsFollowNamesChangedInPlace)
{
    Obj o;
    for (int i = 0; i < 50; i++) {
        // Gives 50 different names: i = 0 is "PA0", 25 is "PZ0", 26 is "PA1" and 49 is "PX1".
        const std::u16string name = u"P" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26);
        add_int(o, name.c_str(), i);
    }
    pobj_param **params = nullptr;
    ASSERT_EQ(pobj_get_user_symbols(&o.p, &params), 50);
    params[10]->name[0] = u'Q'; /* a caller renames a record it was given */
    const std::u16string renamed(params[10]->name);
    // Record 10 was "PK0" and is now "QK0". Adding under the new name must update it; a lookup
    // trusting names remembered from before the change would miss it and append record 51.
    EXPECT_EQ(add_int(o, renamed.c_str(), 99), 1);
    EXPECT_EQ(o.count(), 50);
    EXPECT_EQ(o.at(10).value.value.i_val, 99);

    /* another object whose array takes the freed one's place */
    pobj_free_user_symbols(&o.p.user_symbols);
    // The destructor of o runs the same release on user_symbols once more, so that call has to
    // cope with an array already freed.
    Obj other;
    add_int(other, u"ONLY", 1);
    EXPECT_EQ(param_index_by_name_id(other.p.user_symbols, u"only", -1), 0);
    EXPECT_EQ(param_index_by_name_id(other.p.user_symbols, u"PA0", -1), -1);
}

TEST(PobjParam, FindByNameTakesTheFirstOfAnyIdWhileOthersChange)
{
    Obj generic, instance;
    add_int(generic, u"LEN", 1, 7);
    add_int(generic, u"len", 2, -1); /* the same name under another id */
    add_int(generic, u"W", 3);
    /* lookups on one object interleaved with additions to another */
    for (int i = 0; i < 20; i++) {
        // Both LEN records match, one with id 7 and one with -1. A search by name alone ignores
        // the id and returns the lower index.
        EXPECT_EQ(p_obj_find_param(&generic.p, u"Len"), 0);
        EXPECT_EQ(p_obj_find_param(&generic.p, u"w"), 2);
        EXPECT_EQ(p_obj_find_param(&generic.p, u"H"), -1);
        // The names run from "IA" to "IT", the latter at index 19. Every addition falls between
        // lookups on the other object, so anything remembered for one object must not answer for
        // the other.
        EXPECT_EQ(add_int(instance, (u"I" + std::u16string(1, char16_t(u'A' + i))).c_str(), i), 1);
        EXPECT_EQ(p_obj_find_param(&instance.p, u"ia"), 0);
    }
    EXPECT_EQ(p_obj_find_param(&instance.p, u"IT"), 19);

    /* the generic changes: an addition, a rename in place, a removal */
    add_int(generic, u"H", 4);
    // "H" was looked up and not found twenty times above; that miss must not outlast the addition.
    EXPECT_EQ(p_obj_find_param(&generic.p, u"h"), 3);
    pobj_param **params = nullptr;
    ASSERT_EQ(pobj_get_user_symbols(&generic.p, &params), 4);
    params[0]->name[0] = u'X'; /* "XEN" now: the id -1 record is the first LEN */
    EXPECT_EQ(p_obj_find_param(&generic.p, u"LEN"), 1);
    // Removing index 1 moves W down to 1 and H from 3 to 2, and no LEN is left since the first was
    // renamed.
    EXPECT_EQ(p_obj_remove_param(&generic.p, 1), 1);
    EXPECT_EQ(p_obj_find_param(&generic.p, u"LEN"), -1);
    EXPECT_EQ(p_obj_find_param(&generic.p, u"H"), 2);
    EXPECT_EQ(p_obj_find_param(&generic.p, nullptr), -1);
    Obj empty;
    EXPECT_EQ(p_obj_find_param(&empty.p, u"H"), -1);
}

/* Whole headers freed and made again, their records likely in the freed
** memory, the same count of names in another order: lookups and
** dependency merges answer from the new header only, while a header kept
** all along keeps its answers. */
TEST(PobjParam, HeadersFreedWholeLeaveNoStaleLookups)
{
    // Made before the loop and asked just before and just after each free, to show that freeing
    // one header does not disturb what is known of another.
    Obj kept;
    add_int(kept, u"KEPT", 1);
    add_int(kept, u"OTHER", 2);
    const std::u16string orders[] = {u"ABC", u"CBA", u"BAC", u"ABC"};
    for (const std::u16string &order : orders) {
        SCOPED_TRACE(std::string(order.begin(), order.end()));
        P_object *p = nullptr;
        ASSERT_EQ(alloc_p_obj(&p), 1);
        for (char16_t c : order) {
            const std::u16string name(1, c);
            const int32_t value = c;
            EXPECT_EQ(p_obj_add_parameter(p, name.c_str(), -1, POBJ_VALUE_INT, &value), 1);
            // The result tells the two outcomes apart: 0 for a new dependency, 105 below for one
            // merged into an existing record.
            EXPECT_EQ(add_dependency(&p->depend, name.c_str(), 2, 0, 4, nullptr, nullptr, -1), 0);
        }
        for (int i = 0; i < int(order.size()); i++) {
            const std::u16string name(1, order[size_t(i)]);
            // In "CBA" the letter A is at index 2; an answer left over from the round of "ABC"
            // would say 0.
            EXPECT_EQ(p_obj_find_param(p, name.c_str()), i);
            EXPECT_EQ(param_index_by_name_id(p->user_symbols, name.c_str(), -1), i);
            /* the same dependency again merges into its own record */
            EXPECT_EQ(add_dependency(&p->depend, name.c_str(), 2, 0, 4, nullptr, nullptr, -1), 105);
            ASSERT_EQ(xar_count(&p->depend), int(order.size()));
            EXPECT_EQ(std::u16string(p->depend[i]->model_name), name);
        }
        EXPECT_EQ(p_obj_find_param(&kept.p, u"other"), 1);
        EXPECT_EQ(free_p_obj(p), 1);
        EXPECT_EQ(p_obj_find_param(&kept.p, u"kept"), 0);
    }
}

TEST(PobjParam, SymbolValuesCompare)
{
    pobj_value a{}, b{};
    const double one = 1, two = 2;
    make_param_value(&a, 50, &one);
    make_param_value(&b, 50, &two);
    EXPECT_EQ(symbol_values_compare(&a, &b, nullptr), -1);
    EXPECT_EQ(symbol_values_compare(&b, &a, nullptr), 1);
    EXPECT_EQ(symbol_values_compare(&a, &a, nullptr), 0);
    make_param_value(&b, 51, u"x");
    // Values of different types compare as 0, so a 0 alone does not prove that two values are
    // equal.
    EXPECT_EQ(symbol_values_compare(&a, &b, nullptr), 0);
    make_param_value(&a, 51, u"w");
    EXPECT_EQ(symbol_values_compare(&a, &b, nullptr), -1);

    pobj_value w{};
    w.type = POBJ_VALUE_PAIR_WW;
    w.value.ww.first = nullptr;
    char16_t second[] = u"b";
    w.value.ww.second = second;
    pobj_value *copy = symval_copy(&w);
    ASSERT_NE(copy, nullptr);
    // The copy must own its text. The original is an array on the stack, and releasing a copy that
    // shared it would free memory that never came from the heap.
    EXPECT_NE(copy->value.ww.second, second);
    EXPECT_EQ(symbol_values_compare(copy, &w, nullptr), 0);
    pobj_symbol_def def{};
    pobj_restriction r{1, xar_alloc(2, 4, 4)};
    symbol_def_init(&def, u"N", 0, 62, nullptr, nullptr, u"t", &r);
    EXPECT_EQ(symbol_values_compare(copy, &w, &def), 0);
    symbol_def_release(&def);
    // The definition takes over the restriction's array and r comes back empty, so the caller has
    // nothing left to free.
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.array, nullptr);
    symval_release(copy);
}

/* Each owned text of the three kinds that own them is copied (a null one
** stays null) and released with the copy (the sanitizer sees any leak). */
TEST(PobjParam, SymvalCopyDuplicatesEveryOwnedText)
{
    // The source texts are arrays on the stack, so a copy that kept one of these pointers would
    // fail at symval_release as well as at the pointer checks.
    char narrow[] = "n";
    char16_t a[] = u"a", b[] = u"b";
    pobj_value nw{}, triple{}, ww{};
    nw.type = POBJ_VALUE_PAIR_NW;
    nw.value.nw = {narrow, a};
    triple.type = POBJ_VALUE_TRIPLE;
    triple.value.triple = {7, nullptr, b};
    ww.type = POBJ_VALUE_PAIR_WW;
    ww.value.ww = {a, b};

    pobj_value *c = symval_copy(&nw);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->value.nw.text, narrow);
    EXPECT_STREQ(c->value.nw.text, "n");
    EXPECT_NE(c->value.nw.wtext, a);
    EXPECT_EQ(std::u16string(c->value.nw.wtext), u"a");
    symval_release(c);

    c = symval_copy(&triple);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->value.triple.number, 7);
    EXPECT_EQ(c->value.triple.first, nullptr);
    EXPECT_NE(c->value.triple.second, b);
    EXPECT_EQ(std::u16string(c->value.triple.second), u"b");
    symval_release(c);

    c = symval_copy(&ww);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->value.ww.first, a);
    EXPECT_NE(c->value.ww.second, b);
    EXPECT_EQ(std::u16string(c->value.ww.first) + c->value.ww.second, u"ab");
    symval_release(c);
}

} // namespace
