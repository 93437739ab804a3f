/*
** Dependencies of a model header: the add/merge rules, imports with new
** member ids, the kind predicates against a Python evaluation of their
** masks, removal, renames, extraction filters and type strings.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"

namespace {

/* A live object over the arrays the tests fill; releases what they hold. */
struct Obj {
    // Value-initialised, so every array pointer starts null and counts as empty; the add functions
    // allocate an array on first use.
    P_object p{};
    // A count of zero stands for a freed object, which the object-level calls leave alone, as the
    // end of ByKindNameTypeAndClearedBits checks.
    Obj() { p.ref_count = 1; }
    ~Obj()
    {
        // The dependency records own member arrays and strings of their own, so they go through
        // their own release call; names and scope are freed as plain arrays.
        p_obj_free_depend(&p);
        xar_free(&p.names);
        xar_free(&p.scope);
    }
    int count() const { return xar_count(&p.depend); }
    p_depend &at(int i) { return *p.depend[i]; }
};

// Works on the array directly rather than through the object, so neither ref_count nor state_bits
// plays a part. Member -1 means that no member is given. The result is the raw code: 0 for a new
// record, 105 for a merge, 92 for refused arguments and 78 for a full array.
int add(Obj &o, const char16_t *name, int kind, int member = -1, int type = 2, const char16_t *reason = nullptr)
{
    return add_dependency(&o.p.depend, name, type, 0, kind, nullptr, reason, member);
}

/* An instance part of 32 characters breaks the name rules. */
const char16_t kLongInstance[] = u"IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII<G>";
// The same overlong name with a later name after the bang. Only the part after the bang is
// validated, so this one is accepted where the plain form is not.
const char16_t kLongInstanceBang[] = u"IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII<G>!NEW";

TEST(PobjDepAdd, MergeRules)
{
    // One call of add and the code it must return; the steps of a case run in order on the same
    // object, so a later step sees the records of the earlier ones.
    struct Step {
        const char16_t *name;
        int kind, member, want;
    };
    // The expected state after the last step. kind0 and bom0 describe record 0 only; a second
    // record shows up just in the count.
    struct Case {
        const char *what;
        std::vector<Step> steps;
        int records, kind0, bom0;
    } cases[] = {
        {"4 twice merges", {{u"A", 4, -1, 0}, {u"A", 4, -1, 105}}, 1, 4, 0},
        {"0x80000 twice, two records", {{u"A", 0x80000, 5, 0}, {u"A", 0x80000, 6, 0}}, 2, 0x80000, 1},
        {"2 into 8 gives 10", {{u"A", 8, -1, 0}, {u"A", 2, 7, 105}}, 1, 10, 1},
        {"-1 into 8 unchanged", {{u"A", 8, -1, 0}, {u"A", -1, -1, 105}}, 1, 8, 0},
        {"a -1 record takes the next kind", {{u"A", -1, -1, 0}, {u"A", 4, -1, 105}}, 1, 4, 0},
        {"another name is another record", {{u"A", 4, -1, 0}, {u"B", 4, -1, 0}}, 2, 4, 0},
        {"names compare exactly", {{u"A", 4, -1, 0}, {u"a", 4, -1, 0}}, 2, 4, 0},
        {"0x100 merges by reason", {{u"A", 0x100, -1, 0}, {u"A", 0x100, -1, 105}}, 1, 0x100, 0},
        {"kind 0 refused", {{u"A", 0, -1, 92}}, 0, 0, 0},
        {"an invalid name refused", {{kLongInstance, 4, -1, 92}}, 0, 0, 0},
        {"validated after the bang, stored whole", {{kLongInstanceBang, 4, -1, 0}}, 1, 4, 0},
        {"2 starts with its member", {{u"A", 2, 9, 0}}, 1, 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Obj o;
        for (const auto &s : c.steps)
            EXPECT_EQ(add(o, s.name, s.kind, s.member), s.want);
        ASSERT_EQ(o.count(), c.records);
        // With every step refused there is no record 0 to look at.
        if (!c.records)
            continue;
        EXPECT_EQ(o.at(0).dep_type, c.kind0);
        EXPECT_EQ(o.at(0).bom_count, c.bom0);
        // comp_ids and comp_dep_types run in parallel, one entry per member, and bom_count must
        // equal both lengths. For "2 into 8 gives 10" the first add brings no member and the
        // second brings member 7, so all three are 1.
        EXPECT_EQ(xar_count(&o.at(0).comp_ids), c.bom0);
        EXPECT_EQ(xar_count(&o.at(0).comp_dep_types), c.bom0);
        EXPECT_EQ(o.at(0).revnum, -1); /* no such model in the session */
        EXPECT_EQ(revver_number(&o.at(0).stamp), 0);
    }
    Obj o;
    EXPECT_EQ(add(o, kLongInstanceBang, 4), 0);
    EXPECT_EQ(std::u16string(o.at(0).model_name), kLongInstanceBang);
    // A missing array pointer and a model type of 0 are refused with the same code as a bad name.
    EXPECT_EQ(add_dependency(nullptr, u"A", 2, 0, 4, nullptr, nullptr, -1), 92);
    EXPECT_EQ(add(o, u"A", 4, -1, 0), 92);
}

TEST(PobjDepAdd, APlaceholderOfAPartTakesTheReasonPrefix)
{
    // The prefix is global state: it is set for these two adds only and cleared at once, so that
    // other tests store their reasons unchanged. Type 2 gets the prefix and type 5 does not.
    pobj_set_dep_reason_prefix(u"[MODELING]");
    Obj o;
    EXPECT_EQ(add(o, u"A", -1, -1, 2, u" why"), 0);
    EXPECT_EQ(add(o, u"B", -1, -1, 5, u" why"), 0);
    pobj_set_dep_reason_prefix(nullptr);
    EXPECT_EQ(std::u16string(o.at(0).reason), u"[MODELING] why");
    EXPECT_EQ(std::u16string(o.at(1).reason), u" why");

    // Three things must hold together for a true answer: the switch is on, the kind is the
    // placeholder -1 and the reason carries the prefix. Each false check below drops one of them.
    // The old switch value is put back because it is global too.
    const int old = pobj_set_modeling_switch(1);
    EXPECT_TRUE(p_obj_dep_is_modeling(-1, o.at(0).reason));
    EXPECT_FALSE(p_obj_dep_is_modeling(4, o.at(0).reason));
    EXPECT_FALSE(p_obj_dep_is_modeling(-1, o.at(1).reason));
    pobj_set_modeling_switch(old);
    EXPECT_FALSE(p_obj_dep_is_modeling(-1, o.at(0).reason));
}

TEST(PobjDepAdd, AFullArrayIsRefused)
{
    Obj o;
    p_depend other{};
    // A type that the later add does not use, so that add cannot merge with a filler record and
    // has to ask for a new slot.
    other.model_type = 99;
    p_depend *one = &other;
    o.p.depend = static_cast<p_depend **>(xar_alloc(0, sizeof(p_depend *), 4096));
    // One record pointer fills every slot, which is enough to reach the limit. The loop also ends
    // if the array itself refuses to grow, so the count is read back afterwards instead of being
    // taken as PDEP_MAX_COUNT.
    for (int i = 0; i < PDEP_MAX_COUNT && o.p.depend; i++)
        if (!xar_append(&o.p.depend, 1, &one))
            break;
    const int n = o.count();
    EXPECT_EQ(add(o, u"A", 4), 78);
    EXPECT_EQ(o.count(), n);
    // This must come before the destructor, which would otherwise release the same stack record
    // once for every slot.
    xar_free(&o.p.depend); /* the records are not the array's */
}

TEST(PobjDepImport, NewMemberIdsGoDownFromMinus1001)
{
    Obj o;
    // Member -1 asks for a new id, which is one below the lowest in use and starts at -1001. An
    // explicit id is kept: after -1005 the next new one is -1006, not -1003. Kind 0x80000 never
    // merges, hence five records.
    EXPECT_EQ(p_obj_import_dependency(&o.p, u"box", 2, nullptr, -1, 0x80000), -1001);
    EXPECT_EQ(p_obj_import_dependency(&o.p, u"box", 2, nullptr, -1, 0x80000), -1002);
    EXPECT_EQ(p_obj_import_dependency(&o.p, u"box", 2, nullptr, -1005, 0x80000), -1005);
    EXPECT_EQ(p_obj_import_dependency(&o.p, u"box", 2, nullptr, -1, 0x80000), -1006);
    EXPECT_EQ(p_obj_import_dependency(&o.p, u"box", 2, nullptr, 12, 0x80000), 12);
    ASSERT_EQ(o.count(), 5);
    // The import stores the name in upper case, although "box" was given.
    EXPECT_EQ(std::u16string(o.at(0).model_name), u"BOX");

    /* other kinds: only the name of a matching record is brought up to date */
    Obj g;
    add(g, u"INST", 4);
    // The given member id comes back as the result, but for this kind no new record is made.
    EXPECT_EQ(p_obj_import_dependency(&g.p, u"INST<GEN>", 2, nullptr, 3, 4), 3);
    EXPECT_EQ(g.count(), 1);
    EXPECT_EQ(std::u16string(g.at(0).model_name), u"INST<GEN>");
    // No record matches and the object lacks the state bit, so nothing is added; the result is the
    // same 3 and does not tell the two outcomes apart.
    EXPECT_EQ(p_obj_import_dependency(&g.p, u"OTHER", 2, nullptr, 3, 4), 3);
    EXPECT_EQ(g.count(), 1);
    // With this bit set, an import that finds no match adds the record.
    g.p.state_bits = POBJ_STATE_NO_OWN_DEPS;
    p_obj_import_dependency(&g.p, u"other", 2, nullptr, 3, 4);
    ASSERT_EQ(g.count(), 2);
    EXPECT_EQ(std::u16string(g.at(1).model_name), u"OTHER");
}

TEST(PobjDepAdd, MergesFollowNamesChangedInPlace)
{
    Obj o;
    for (int i = 0; i < 40; i++) {
        // Forty distinct names that are easy to place: i = 2 gives "MC0", i = 5 gives "MF0" and i
        // = 27 gives "MB1".
        const std::u16string name = u"M" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26);
        EXPECT_EQ(add(o, name.c_str(), 4), 0);
    }
    EXPECT_EQ(add(o, u"MC0", 8), 105);
    // Kinds merge by OR: 4 | 8 = 12.
    EXPECT_EQ(o.at(2).dep_type, 12);
    p_depend **deps = nullptr;
    // The caller gets the object's own records, not copies, so the write below changes the stored
    // name without any library call noticing it.
    ASSERT_EQ(pobj_get_dependencies(&o.p, &deps), 40);
    deps[5]->model_name[0] = u'N'; /* a caller renames a record it was given */
    EXPECT_EQ(add(o, u"NF0", 8), 105);
    EXPECT_EQ(o.at(5).dep_type, 12);
    // The old name no longer belongs to a record, so this is a true addition and not a merge into
    // the renamed one.
    EXPECT_EQ(add(o, u"MF0", 8), 0);
    EXPECT_EQ(o.count(), 41);
    // Removal moves the later records down: "MB0" goes from index 1 to 0, and the next merge must
    // land there with 4 | 2 = 6. A lookup that remembered the old positions would hit the wrong
    // record.
    EXPECT_EQ(remove_depend_at(&o.p.depend, 0), 1);
    EXPECT_EQ(add(o, u"MB0", 2, 7), 105);
    EXPECT_EQ(o.at(0).dep_type, 6);

    /* member ids below every one in use, also after others were added */
    Obj m;
    EXPECT_EQ(p_obj_import_dependency(&m.p, u"X", 2, nullptr, -1, 0x80000), -1001);
    // This id goes in past the import function, which still has to notice it: the next new id is
    // -2001.
    add_dependency(&m.p.depend, u"Y", 2, 0, 2, nullptr, nullptr, -2000);
    EXPECT_EQ(p_obj_import_dependency(&m.p, u"X", 2, nullptr, -1, 0x80000), -2001);
    // Removed from the back so that the second index stays valid. Only -1001 is left, and
    // numbering resumes at -1002 instead of continuing below ids that are gone.
    remove_depend_at(&m.p.depend, 2);
    remove_depend_at(&m.p.depend, 1);
    EXPECT_EQ(p_obj_import_dependency(&m.p, u"X", 2, nullptr, -1, 0x80000), -1002);
}

TEST(PobjDepImport, NameDecorationFollowsTheBaseName)
{
    // Names match when their base, the part before any "<" or "!", is equal: "AB!C" meets "AB<G>",
    // but "A" does not meet "AB". A match stores the given name whole and returns 1 even when
    // nothing changes, as in the first row.
    struct {
        const char16_t *stored, *given;
        int kind, result;
        const char16_t *after;
    } cases[] = {
        {u"A", u"A", 4, 1, u"A"},       {u"A", u"A<G>", 4, 1, u"A<G>"},      {u"A!B", u"A!C", 4, 1, u"A!C"},
        {u"A", u"AB", 4, 0, u"A"},      {u"A", u"A<G>", 8, 0, u"A"}, /* kind 8 is not in 4 */
        {u"A", u"A<G>", -1, 0, u"A"},                                /* a placeholder only matches one */
        {u"A!B", u"A!B", 4, 1, u"A!B"}, {u"A!B", u"A", 4, 1, u"A"},          {u"AB", u"A", 4, 0, u"AB"},
        {u"A!B", u"AX", 4, 0, u"A!B"},  {u"AB!C", u"AB<G>", 4, 1, u"AB<G>"},
    };
    for (const auto &c : cases) {
        Obj o;
        add(o, c.stored, 4 | (c.kind == 8 ? 0 : 0));
        EXPECT_EQ(p_obj_update_dep_name(o.p.depend, c.given, 2, c.kind), c.result) << (const char *)c.given;
        EXPECT_EQ(std::u16string(o.at(0).model_name), c.after);
    }
}

/* The stored names in order, "-" for a null record. */
std::string names_of(Obj &o)
{
    // Each character is cut down to one byte, which is enough for the plain ASCII names used here.
    std::string out;
    for (int i = 0; i < o.count(); i++) {
        out += i ? " " : "";
        if (!o.p.depend[i])
            out += "-";
        for (const char16_t *c = o.p.depend[i] ? o.at(i).model_name : u""; *c; c++)
            out += char(*c);
    }
    return out;
}

/* Records sharing base names (another type, another kind, a null, one base
** twice): each update reaches the first record in array order that the name
** meets, also after earlier updates gave records new names and additions
** joined; an addition merges into a record under its new name. */
TEST(PobjDepImport, UpdatesReachTheFirstMatchInArrayOrder)
{
    Obj o;
    // Decoys stand in front of the first type 2, kind 4 record at index 2: index 0 has another
    // kind and index 1 another type.
    add(o, u"A!X", 8);
    add(o, u"A", 4, -1, 3);
    add(o, u"A!Y", 4);
    add(o, u"A", 4);
    p_depend *none = nullptr;
    // Appended to the raw array to leave a null slot at index 4, which every later search has to
    // step over.
    xar_append(&o.p.depend, 1, &none);
    add(o, u"A<G>", 4);
    add(o, u"B!1", 4);
    add(o, u"B!2", 4);
    ASSERT_EQ(names_of(o), "A!X A A!Y A - A<G> B!1 B!2");
    // The steps build on each other. "A" and the later "A!Y" pass index 2 while it is "A<G>!W",
    // since a stored generic part is not met by a name without one, and reach index 3. "B!2"
    // renames index 6 although index 7 already has exactly that name: array order wins. The
    // addition of "A!Y" compares full names, finds none and makes a ninth record.
    struct {
        bool update; /* else an addition */
        const char16_t *name;
        int type, kind, result;
        const char *after;
    } steps[] = {
        {true, u"A!Y", 2, 4, 1, "A!X A A!Y A - A<G> B!1 B!2"},
        {true, u"A!Z", 2, 4, 1, "A!X A A!Z A - A<G> B!1 B!2"},
        {true, u"A<G>", 2, 4, 1, "A!X A A<G> A - A<G> B!1 B!2"},
        {true, u"A<G>!W", 2, 4, 1, "A!X A A<G>!W A - A<G> B!1 B!2"},
        {true, u"A", 2, 4, 1, "A!X A A<G>!W A - A<G> B!1 B!2"},
        {true, u"A!V", 3, 4, 1, "A!X A!V A<G>!W A - A<G> B!1 B!2"},
        {true, u"A!Q", 2, 8, 1, "A!Q A!V A<G>!W A - A<G> B!1 B!2"},
        {true, u"B!3", 2, 4, 1, "A!Q A!V A<G>!W A - A<G> B!3 B!2"},
        {true, u"B!2", 2, 4, 1, "A!Q A!V A<G>!W A - A<G> B!2 B!2"},
        {true, u"AB", 2, 4, 0, "A!Q A!V A<G>!W A - A<G> B!2 B!2"},
        {true, u"C", 2, 4, 0, "A!Q A!V A<G>!W A - A<G> B!2 B!2"},
        {false, u"A<G>!W", 2, 4, PDEP_MERGED, "A!Q A!V A<G>!W A - A<G> B!2 B!2"},
        {false, u"A!Y", 2, 4, PDEP_ADDED, "A!Q A!V A<G>!W A - A<G> B!2 B!2 A!Y"},
        {true, u"A!Y", 2, 4, 1, "A!Q A!V A<G>!W A!Y - A<G> B!2 B!2 A!Y"},
        {true, u"A<G>", 2, 4, 1, "A!Q A!V A<G> A!Y - A<G> B!2 B!2 A!Y"},
        {false, u"A<G>", 2, 4, PDEP_MERGED, "A!Q A!V A<G> A!Y - A<G> B!2 B!2 A!Y"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE((const char *)s.name);
        // The two calls use different result codes: an update returns 1 or 0, an addition
        // PDEP_ADDED or PDEP_MERGED, so result in the table has to be read together with update.
        const int result = s.update ? p_obj_update_dep_name(o.p.depend, s.name, s.type, s.kind)
                                    : add_dependency(&o.p.depend, s.name, s.type, 0, s.kind, nullptr, nullptr, -1);
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(names_of(o), s.after);
    }
}

/* The nine predicates of every kind in kinds, as Python computes them. */
std::map<int, std::string> python_predicates(const std::vector<int> &kinds)
{
    std::string list;
    for (int k : kinds)
        list += std::to_string(k) + ",";
    // The script is passed to the shell inside double quotes, so it may hold single quotes only.
    // It prints one line per kind with nine digits in the order of p; kind 4 gives "4 000000010"
    // and kind -3 gives "-3 011000011".
    const std::string script =
        "pos=lambda k,m:k>0 and (k&m)!=0\n"
        "p=[lambda k:k in(-1,-2),lambda k:pos(k,0x800000|0x124A8002) or k==-3,lambda k:pos(k,0x20002) or k==-3,"
        "lambda k:pos(k,0x80000),lambda k:pos(k,0x2000120),lambda k:k==-2 or pos(k,0x4000000),"
        "lambda k:pos(k,0xC28002),lambda k:k in(-3,-4) or (k>0 and ((k&0x1000)!=0 or (k not in "
        "(0x28000,0x808000,0x10008000,0x10028000) and (k&0x12FA2CF6)!=0))),lambda k:pos(k,0x20A0000) or k==-3]\n"
        "for k in [" +
        list + "]: print(k, ''.join('1' if f(k) else '0' for f in p))\n";
    std::map<int, std::string> out;
    FILE *py = popen(("python3 -c \"" + script + "\"").c_str(), "r");
    // An empty map, also the outcome when python3 cannot run, fails the size check in the caller
    // rather than passing with nothing compared.
    if (!py)
        return out;
    int k = 0;
    // Nine digits and the terminator fit; the width in the format keeps longer output from
    // overrunning the buffer.
    char bits[16];
    while (fscanf(py, "%d %15s", &k, bits) == 2)
        out[k] = bits;
    pclose(py);
    return out;
}

TEST(PobjDepKinds, PredicatesMatchTheirMasks)
{
    std::vector<int> kinds = {-5,         -4,         -3,      -2,       -1,         0,
                              0x7fffffff, 0x40000000, 0x28000, 0x808000, 0x10008000, 0x10028000,
                              0x2000120,  0x12FA2CF6, 0x1000,  0xC28002, 0x20A0000};
    // Bits 12 and 30 are already listed as 0x1000 and 0x40000000. The map keeps one entry per
    // kind, so a duplicate here would break the size comparison below. Bit 31 is left out because
    // the kind is a signed int.
    for (int bit = 0; bit < 31; bit++)
        if (bit != 12 && bit != 30)
            kinds.push_back(1 << bit);
    const auto want = python_predicates(kinds);
    ASSERT_EQ(want.size(), kinds.size());
    // The order must be that of the lambdas in p, because the two digit strings are compared
    // position by position.
    dep_type_pred_fn preds[] = {dep_type_is_dummy, dep_type_has_comp_ids, dep_type_lists_members,
                                dep_type_test_a,   dep_type_test_b,       dep_type_test_c,
                                dep_type_test_d,   dep_type_test_e,       dep_type_test_f};
    for (int k : kinds) {
        std::string got;
        for (auto pred : preds)
            got += pred(k) ? '1' : '0';
        EXPECT_EQ(got, want.at(k)) << "kind " << k;
    }
}

TEST(PobjDepRemove, ByKindNameTypeAndClearedBits)
{
    Obj o;
    add(o, u"A", 0x100);
    add(o, u"B", 0x80000 | 4, 3);
    add(o, u"C", -1);
    add(o, u"D", 8, -1, 1);
    ASSERT_EQ(o.count(), 4);
    ASSERT_EQ(o.at(1).bom_count, 1);
    // The bits 0x100 and 0x80000 are cleared. A record left with kind 0 is removed, while B keeps
    // 4 and loses the member that came with 0x80000. The result is 1 although two records were
    // affected, so it is no count.
    EXPECT_EQ(p_obj_clear_dep_kind_bits(&o.p), 1);
    ASSERT_EQ(o.count(), 3); /* exactly 0x100: gone */
    EXPECT_EQ(o.at(0).dep_type, 4);
    EXPECT_EQ(o.at(0).bom_count, 0);

    // The lookup ignores case, unlike the exact comparison of an add; the repeated call shows that
    // the record is really gone.
    EXPECT_EQ(pobj_rm_dependency(&o.p, 4, u"b", 2), 0);
    EXPECT_EQ(pobj_rm_dependency(&o.p, 4, u"b", 2), PDEP_NOT_FOUND);
    // Takes out C, whose kind is the placeholder -1, and leaves D.
    EXPECT_EQ(remove_dummy_deps_from_p_obj(&o.p), 1);
    ASSERT_EQ(o.count(), 1);
    const int type = 1;
    pobj_rm_accelerator_dep(nullptr, &o.p, &type);
    EXPECT_EQ(o.count(), 0);

    // With a reference count of 0 the object counts as freed. The add still returns 0, so a caller
    // cannot tell from the code that nothing was stored.
    P_object freed{};
    EXPECT_EQ(pobj_rm_dependency(&freed, 4, nullptr, 2), PDEP_NOT_FOUND);
    EXPECT_EQ(add_p_object_dependency(&freed, u"A", 2, 0, 4, nullptr, nullptr), 0);
    EXPECT_EQ(freed.depend, nullptr);
}

TEST(PobjDepRename, GenericsAndInstancesAndNewParts)
{
    Obj o;
    add(o, u"OLD", 4);
    add(o, u"I1<OLD>.prt", 4);
    add(o, u"X!Y", 4);
    add(o, u"OLD", 4, -1, 1);
    // Type 2 "OLD" is renamed both as a whole name and as the generic inside "I1<OLD>.prt". The
    // type 1 record of the same name stays. The result says that something changed, not how many
    // records did.
    EXPECT_EQ(rename_scope_and_dep(2, u"OLD", u"NEW", nullptr, &o.p), 1);
    EXPECT_EQ(std::u16string(o.at(0).model_name), u"NEW");
    EXPECT_EQ(std::u16string(o.at(1).model_name), u"I1<NEW>.prt");
    EXPECT_EQ(std::u16string(o.at(2).model_name), u"X!Y");
    EXPECT_EQ(std::u16string(o.at(3).model_name), u"OLD");

    // Naming the generic limits the rename to an instance of it: only the part before "<" changes.
    EXPECT_EQ(rename_scope_and_dep(2, u"I1", u"I2", u"NEW", &o.p), 1);
    EXPECT_EQ(std::u16string(o.at(1).model_name), u"I2<NEW>.prt");

    // Here the result is a count. The new name is added after a bang at the very end, behind the
    // extension.
    EXPECT_EQ(append_new_name_in_p_obj(&o.p, 2, u"NEW", u"LATER"), 2); /* NEW and the generic of I2<NEW> */
    EXPECT_EQ(std::u16string(o.at(0).model_name), u"NEW!LATER");
    EXPECT_EQ(std::u16string(o.at(1).model_name), u"I2<NEW>.prt!LATER");
    // A record is found by the name after its bang, and that name is replaced: "X!Y" becomes
    // "X!Z", not "X!Y!Z".
    EXPECT_EQ(append_new_name_in_p_obj(&o.p, 2, u"Y", u"Z"), 1);
    EXPECT_EQ(std::u16string(o.at(2).model_name), u"X!Z");
}

TEST(PobjDepExtract, MembersAreFilteredToKnownOnes)
{
    Obj o;
    // The three adds merge into one record with members 10, 11 and 12, so the object holds two
    // records in all.
    add(o, u"A", 2, 10);
    add(o, u"A", 2, 11);
    add(o, u"A", 2, 12);
    add(o, u"B", 4);
    pobj_member_name m{};
    // Only member 11 is known to the object, which makes it the only id that the filtering call
    // may return.
    m.feat_id = 11;
    o.p.names = static_cast<pobj_member_name *>(xar_alloc(0, sizeof(pobj_member_name), 4));
    xar_append(&o.p.names, 1, &m);

    int type = 0, kind = 0, bom = 0, count = -1;
    const int32_t *ids = nullptr;
    const wchar16 *reason = nullptr;
    const p_depend *rec = nullptr;
    ASSERT_EQ(p_obj_extract_dep(&o.p, 0, &rec, &type, &kind, &bom, &count, &ids, &reason), 1);
    EXPECT_EQ(kind, 2);
    // The total stays unfiltered at 3 while count gives the length of the filtered list.
    EXPECT_EQ(bom, 3);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0], 11);
    ASSERT_EQ(p_obj_extract_dep(&o.p, 1, &rec, &type, &kind, &bom, &count, &ids, &reason), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids, nullptr);
    // An index past the end returns 0 and also clears the record pointer, so no result of the
    // previous call is left behind.
    EXPECT_EQ(p_obj_extract_dep(&o.p, 2, &rec, &type, &kind, &bom, &count, &ids, &reason), 0);
    EXPECT_EQ(rec, nullptr);

    const int32_t *kinds = nullptr;
    // This variant does not filter: all three members come back, with their kinds in a parallel
    // array.
    ASSERT_EQ(new_p_obj_extract_dep(&o.p, 0, &rec, &type, &kind, &bom, &count, &ids, &kinds, &reason), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ids[2], 12);
    EXPECT_EQ(kinds[2], 2);
    EXPECT_TRUE(p_obj_comp_ids_consistent(&o.p));

    // Member -1 matches regardless of members. The name check ignores case and accepts "B<GEN>"
    // for a stored "B".
    EXPECT_TRUE(p_obj_has_dependency(&o.p, 2, u"A", 2, 12));
    EXPECT_TRUE(p_obj_has_dependency(&o.p, 2, u"a", 2, -1));
    EXPECT_FALSE(p_obj_has_dependency(&o.p, 2, u"A", 2, 13));
    EXPECT_FALSE(p_obj_has_dependency(&o.p, 4, u"A", 2, -1));
    EXPECT_TRUE(p_obj_has_dependency(&o.p, 4, u"B<GEN>", 2, -1));

    pobj_dep_info *infos = nullptr;
    ASSERT_EQ(p_obj_get_deps(&o.p, &infos), 2);
    EXPECT_EQ(infos[1].kind, 4);
    EXPECT_EQ(infos[1].reason, nullptr);
    EXPECT_STREQ(infos[1].inst_file_name, "");
    // The array is released together with the count that came with it.
    p_obj_free_deps(infos, 2);
    p_obj_extract_dep(&o.p, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(PobjDepRecords, CopiesRebuildMismatchedMemberKinds)
{
    Obj o;
    add(o, u"A", 2, 10);
    add(o, u"A", 2, 11);
    p_depend &d = o.at(0);
    // Leaves one kind for two member ids, the mismatch that the copy has to repair.
    xar_shrink(&d.comp_dep_types, 1);
    p_depend *copy = dup_depend(&d);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(xar_count(&copy->comp_dep_types), 2);
    // The missing entry is filled with the record's own kind, 2. Only the copy is repaired; the
    // source still fails the consistency check below.
    EXPECT_EQ(copy->comp_dep_types[1], 2);
    EXPECT_NE(copy->comp_ids, d.comp_ids);
    EXPECT_FALSE(p_obj_comp_ids_consistent(&o.p));
    free_depend(copy);

    Obj target;
    add(target, u"Z", 4);
    // The copy replaces what the target held: "Z" is gone and is not merged with the new records.
    EXPECT_EQ(p_obj_copy_dependencies(&o.p, &target.p), 1);
    ASSERT_EQ(target.count(), 1);
    EXPECT_EQ(std::u16string(target.at(0).model_name), u"A");
}

TEST(PobjDepTypeStr, BitsAndListEntries)
{
    dep_type_str s{};
    add_to_dep_type_str(4, &s);
    add_to_dep_type_str(2, &s);
    add_to_dep_type_str(-1, &s);
    add_to_dep_type_str(-1, &s);
    add_to_dep_type_str(0, &s);
    // Positive kinds are combined into bits, 4 | 2 = 6. The three calls with -1, -1 and 0 leave
    // two list entries.
    EXPECT_EQ(s.bits, 6);
    EXPECT_EQ(xar_count(&s.list), 2);
    EXPECT_TRUE(dep_type_str_has(&s, 2));
    EXPECT_TRUE(dep_type_str_has(&s, -1));
    EXPECT_FALSE(dep_type_str_has(&s, -2));
    // The predicate is tried on both halves: -1 from the list makes this one true, and bit 2 does
    // so for the next.
    EXPECT_TRUE(dep_type_str_any(&s, dep_type_is_dummy));
    EXPECT_TRUE(dep_type_str_any(&s, dep_type_has_comp_ids));
    EXPECT_FALSE(dep_type_str_any(&s, dep_type_test_a));

    dep_type_str t{};
    add_dep_type_str(&s, &t);
    EXPECT_EQ(t.bits, 6);
    EXPECT_EQ(xar_count(&t.list), 2);
    del_dep_t_from_type_str(-1, &t);
    del_dep_t_from_type_str(0, &t);
    // Removing the last entry leaves a null pointer, not an empty array.
    EXPECT_EQ(t.list, nullptr);
    del_dep_t_from_type_str(4, &t);
    EXPECT_EQ(t.bits, 2);
    // Setting replaces the whole content: the remaining bit 2 is cleared and -3 goes to the list.
    set_dep_type_str(&t, -3);
    EXPECT_EQ(t.bits, 0);
    EXPECT_TRUE(dep_type_str_has(&t, -3));
    EXPECT_EQ(add_to_dep_type_str(4, nullptr), 0);
    free_dep_type_str(&s);
    free_dep_type_str(&t);
}

} // namespace

/* Former names stripped in place from every record: the next merge finds
** the records under their new names. */
TEST(PobjDepAdd, MergesAfterFormerNamesAreStripped)
{
    Obj o;
    for (int i = 0; i < 40; i++) {
        const std::u16string name = u"OLD!M" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26);
        EXPECT_EQ(add(o, name.c_str(), 4), 0);
    }
    EXPECT_EQ(add(o, u"OLD!MC0", 8), 105); /* the index is built */
    // Cuts "OLD!MD0" down to "MD0" inside the records, so a lookup built from the earlier names no
    // longer fits them.
    EXPECT_EQ(replace_names_in_p_obj(&o.p), 1);
    EXPECT_EQ(add(o, u"MD0", 8), 105);
    // Index 3 is the record made for i = 3, now 4 | 8 = 12; the unchanged count below proves that
    // no second "MD0" was added.
    EXPECT_EQ(o.at(3).dep_type, 12);
    EXPECT_EQ(o.count(), 40);
}
