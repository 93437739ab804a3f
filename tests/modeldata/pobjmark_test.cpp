/*
** Change marks, state bits, the trail of user revisions and the small
** accessors of the model header.
*/
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrhostinfo.h"
#include "modeldata/dbmsop.h"
#include "modeldata/pobjmark.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/modeldata/pmetarev_testutil.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/support/vyrtestcmd.h"

using pobjtest::Obj;

namespace {

// Checks the marks that decide whether a P_object is stored, its state bits, its trail of user
// revisions and its small accessors. Results differ in kind: the changed-flag setters return the
// flags as they now stand, the state-bit setters return 1, and the box functions return 0 on
// success. The check level, the revision action and the user name live outside the objects, so
// scoped helpers or the fixture's TearDown restore them. The UserRev tests run saves on a model
// record and read the trail its P_object holds.
class PobjMark : public mdtest::Reports {};

/* Restores the change check level. */
struct CheckLevel {
    // Member initialisers run before the constructor body, so the former level is read before the
    // new one is set.
    int old = get_change_check_level();
    explicit CheckLevel(int level) { set_change_check_level(level); }
    ~CheckLevel() { set_change_check_level(old); }
};

TEST_F(PobjMark, ChangedFlagsSetClearAndTest)
{
    Obj p;
    EXPECT_EQ(pobj_set_changed_flag(p.p, 0x2), 0x2);
    EXPECT_EQ(pobj_set_changed_flag(p.p, 0x8), 0xA);
    // One common bit is enough: 0xA and 0x5 share none, while 0xA and 0x9 share 0x8.
    EXPECT_EQ(pobj_chk_changed_flag(p.p, 0x5), 0);
    EXPECT_EQ(pobj_chk_changed_flag(p.p, 0x9), 1);
    EXPECT_EQ(pobj_unset_changed_flag(p.p, 0x2), 0x8);
    const int32_t four = 4;
    EXPECT_EQ(p_obj_set_changed_from(nullptr, p.p, &four), 0);
    EXPECT_EQ(p_obj_set_changed_from(nullptr, p.p, nullptr), 0);
    // The value is passed through a pointer and added to the flags: 0x8 with 4 gives 0xC. The null
    // pointer in the call before changed nothing.
    EXPECT_EQ(p->changed_flags, 0xC);
    EXPECT_EQ(pobj_set_changed_flag(nullptr, 1), 0);
    EXPECT_EQ(pobj_chk_changed_flag(nullptr, -1), 0);
}

TEST_F(PobjMark, NeedsStoreFollowsTheChangeCheckLevel)
{
    // Bits 0x2 and 0x8 ask for a store at levels 1 and 7. Bit 0x4 does so at level 2 but not at 3,
    // and not at level 1 with flag set. Bit 0x1 with flag set counts at level 3 but not at 2. With
    // no bit set the answer is 0 whatever flag says.
    struct Case {
        int32_t changed;
        int32_t flag;
        int level;
        int expected;
    } const cases[] = {
        {0x2, 0, 1, 1}, {0x8, 0, 7, 1}, {0x4, 0, 2, 1}, {0x4, 0, 3, 0}, {0x1, 1, 3, 1},
        {0x1, 1, 2, 0}, {0x0, 1, 1, 0}, {0x0, 0, 2, 0}, {0x4, 1, 1, 0},
    };
    for (const Case &c : cases) {
        // Lives for one pass of the loop, so each case starts from the original level.
        CheckLevel level(c.level);
        Obj p;
        p->changed_flags = c.changed;
        p->flag = c.flag;
        EXPECT_EQ(p_obj_needs_store(p.p), c.expected) << c.changed << " " << c.flag << " " << c.level;
        EXPECT_EQ(change_check_level_is_2(), c.level == 2);
        EXPECT_EQ(change_check_level_is_3(), c.level == 3);
    }
    EXPECT_EQ(p_obj_needs_store(nullptr), 0);
}

TEST_F(PobjMark, StateBitsEachSetTestAndClear)
{
    // The table needs setters of one signature; the two that take an on/off argument are wrapped
    // in lambdas without captures, which convert to plain function pointers.
    struct Case {
        int (*set)(P_object *);
        int (*test)(const P_object *);
        int32_t bit;
    } const cases[] = {
        {p_obj_set_from_section, p_obj_is_from_section, POBJ_STATE_MARK_4},
        {p_obj_set_mark_8, p_obj_test_mark_8, POBJ_STATE_MARK_8},
        {[](P_object *p) { return set_pobj_upd_by_pre_l03_nd(p, 1); }, Wshould_store_p_object, POBJ_STATE_PRE_L03},
        {[](P_object *p) { return set_pobj_acc_to_be_checked(p, 1); }, is_pobj_acc_to_be_checked,
         POBJ_STATE_VERIFY_ACCESS},
    };
    for (const Case &c : cases) {
        Obj p;
        // A bit that belongs to none of the setters, there to show that setting and clearing leave
        // other bits as they were.
        p->state_bits = 0x1;
        EXPECT_EQ(c.test(p.p), 0);
        EXPECT_EQ(c.set(p.p), 1);
        EXPECT_EQ(p->state_bits, 0x1 | c.bit);
        // Compared with zero and not with 1, so a test function may return the bit itself.
        EXPECT_NE(c.test(p.p), 0);
        EXPECT_EQ(p_obj_state_test(p.p, c.bit | 0x40), 1);
        EXPECT_EQ(p_obj_state_clear(p.p, c.bit), 1);
        EXPECT_EQ(p->state_bits, 0x1);
        EXPECT_EQ(c.set(nullptr), 0);
        EXPECT_EQ(c.test(nullptr), 0);
    }
    Obj p;
    set_pobj_upd_by_pre_l03_nd(p.p, 1);
    set_pobj_acc_to_be_checked(p.p, 1);
    // Switching off also returns 1: the result tells that the call was carried out, not what the
    // bit is.
    EXPECT_EQ(set_pobj_upd_by_pre_l03_nd(p.p, 0), 1);
    EXPECT_EQ(set_pobj_acc_to_be_checked(p.p, 0), 1);
    EXPECT_EQ(p->state_bits, 0);
}

TEST_F(PobjMark, InstancesTakeOwnershipMarksOff)
{
    Obj g;
    g->state_bits = POBJ_STATE_NO_OWN_DEPS | POBJ_STATE_NO_OWN_PARAMS;
    P_object *a = pobjtest::add_instance(g.p, u"A");
    P_object *b = pobjtest::add_instance(g.p, u"B");
    // Set by hand after both instances are in place, so each starts with both marks.
    a->state_bits = b->state_bits = POBJ_STATE_NO_OWN_DEPS | POBJ_STATE_NO_OWN_PARAMS;
    EXPECT_EQ(p_obj_deps_not_own(a), 1);
    EXPECT_EQ(p_obj_params_not_own(b), 1);
    EXPECT_EQ(p_obj_inst_params_own(g.p), 1);
    EXPECT_EQ(p_obj_params_not_own(a) + p_obj_params_not_own(b), 0);
    // The sum of 2 shows that taking off the parameter marks left the dependency marks of both
    // instances alone.
    EXPECT_EQ(p_obj_deps_not_own(a) + p_obj_deps_not_own(b), 2);
    EXPECT_EQ(p_obj_inst_deps_own(g.p), 1);
    EXPECT_EQ(a->state_bits | b->state_bits, 0);
    // The calls work on the instances only; the generic's own marks stay.
    EXPECT_EQ(g->state_bits, POBJ_STATE_NO_OWN_DEPS | POBJ_STATE_NO_OWN_PARAMS);
    EXPECT_EQ(p_obj_inst_deps_own(nullptr), 0);
}

TEST_F(PobjMark, FreedObjectIsReportedAndLeftAlone)
{
    Obj p;
    p->ref_count = 0;
    p->changed_flags = 0x2;
    EXPECT_EQ(pobj_set_changed_flag(p.p, 0x8), 0);
    EXPECT_EQ(p_obj_needs_store(p.p), 0);
    EXPECT_EQ(p->changed_flags, 0x2);
    // Each refused call leaves one message, in the order of the calls, and the flags keep the
    // value set directly above.
    EXPECT_EQ(take(), crash("pobj_set_changed_flag", "P_object is already freed") +
                          crash("p_obj_needs_store", "P_object is already freed"));
    // Gives the reference back, or the destructor's free_p_obj would refuse to release the object.
    p->ref_count = 1;
}

/* ---- user revisions ---- */

std::string narrow(const char16_t *s)
{
    std::string out;
    // A null pointer gives an empty string. Each character is cut to one byte, so this suits plain
    // ASCII text only.
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

/* A model record, the current action and the user name restored at the
** end; records the trail hook's calls. */
class UserRev : public mdtest::Reports {
protected:
    void TearDown() override
    {
        // The action is shared state, so it is reset even when a test fails midway; otherwise
        // later saves would run under it.
        pobj_reset_usr_rev_action();
        pmeta_model_release(&model);
        mdtest::Reports::TearDown();
    }
    int save()
    {
        pobj_usr_rev *out = nullptr;
        const int r = update_user_rev_low(model, nullptr, &out);
        // After a save the out pointer names the last record of the trail, whether that was
        // appended or reused. When nothing is saved it stays null.
        EXPECT_EQ(out, r ? &trail()[count() - 1] : nullptr);
        return r;
    }
    // Fetched anew on each use, because a save may append and move the array.
    pobj_usr_rev *trail() { return model->p_obj->usr_rev; }
    int count() { return xar_count(&model->p_obj->usr_rev); }
    // Static, so that it can be bound as a plain function; it therefore records into a static
    // vector, which a test has to clear first.
    static int on_trail(void *handle, pobj_usr_rev *record)
    {
        calls.push_back({handle, record->action});
        return 0;
    }
    pmeta_model *model = pmeta_model_alloc(0);
    static inline std::vector<std::pair<void *, int>> calls;
};

/* Switches the current user for one scope. */
struct OtherUser {
    // Initialised before the constructor body switches the user, so it holds the former name.
    std::u16string saved = vyr_get_user_name();
    explicit OtherUser(const char16_t *name) { vyr_set_user_name(name); }
    ~OtherUser() { vyr_set_user_name(saved.c_str()); }
};

TEST_F(UserRev, SavesByOneUserShareARecordAndAnotherUserAppends)
{
    // Eight bytes are three characters and the terminating zero at two bytes each.
    memcpy(model->rev_string, u"B.2", 8);
    memcpy(model->rel_level, u"REL", 8);
    const time_t before = time(nullptr);
    ASSERT_EQ(save(), 1);
    ASSERT_EQ(count(), 1);
    std::string user = testCommandOutput("id -un");
    // The trail stores the user name in upper case, so the system's answer is raised to match.
    for (char &c : user)
        c = char(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(narrow(trail()[0].name), user);
    EXPECT_EQ(narrow(trail()[0].comment), "Hostname: '" + testCommandOutput("hostname") + "'");
    EXPECT_EQ(std::u16string(trail()[0].rev_string), u"B.2") << "an empty trail takes the model's texts";
    EXPECT_EQ(std::u16string(trail()[0].rel_level), u"REL");
    EXPECT_EQ(trail()[0].action, POBJ_ACTION_SAVE);

    // An old date makes the new stamp of the second save visible, and C.1 differs from the model's
    // B.2, so the later checks can tell which of the two was copied.
    trail()[0].mod_time = {1, 2, 3, 4, 5, 70, 0};
    memcpy(trail()[0].rev_string, u"C.1", 8);
    ASSERT_EQ(save(), 1);
    const time_t after = time(nullptr);
    ASSERT_EQ(count(), 1) << "the same user on the same host";
    const pobj_time &t = trail()[0].mod_time;
    struct tm utc {};
    utc.tm_sec = t.tm_sec, utc.tm_min = t.tm_min, utc.tm_hour = t.tm_hour;
    utc.tm_mday = t.tm_mday, utc.tm_mon = t.tm_mon, utc.tm_year = t.tm_year;
    // The stamp is read as UTC. It has to fall between the two clock readings taken around the
    // saves.
    const time_t stamped = timegm(&utc);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);

    {
        // A block of its own, so the first user is back before the final save.
        OtherUser other(u"someone");
        ASSERT_EQ(save(), 1);
    }
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(std::u16string(trail()[1].name), u"SOMEONE");
    EXPECT_EQ(std::u16string(trail()[1].rev_string), u"C.1") << "from the last record";
    EXPECT_EQ(std::u16string(trail()[1].rel_level), u"REL");
    EXPECT_EQ(save(), 1);
    // Only the last record is considered for sharing. The first user has a record at index 0, but
    // the one at index 1 is another's, so a third is appended.
    EXPECT_EQ(count(), 3) << "the first user again: the last save was another's";
    EXPECT_EQ(update_user_rev_low(nullptr, nullptr, nullptr), 0);
}

TEST_F(UserRev, OtherActionsAppendEverySaveAndCallTheTrailHook)
{
    // Binds on_trail to the named hook.
    revtest::Hook hook("Update_ND_PDMTrail", &on_trail);
    calls.clear();
    save();
    EXPECT_TRUE(calls.empty()) << "an ordinary save";
    EXPECT_EQ(pobj_set_usr_rev_action(POBJ_ACTION_1002), POBJ_ACTION_SAVE);
    EXPECT_EQ(pobj_get_usr_rev_action(), POBJ_ACTION_1002);
    save();
    save();
    // One ordinary save and two under action 1002. The latter do not share a record although user
    // and host are the same.
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(trail()[2].action, POBJ_ACTION_1002);
    const std::vector<std::pair<void *, int>> expected = {{model, 1002}, {model, 1002}};
    EXPECT_EQ(calls, expected);
}

TEST_F(UserRev, SkippedDependenciesMarkTheLastSave)
{
    P_object *p = model->p_obj;
    EXPECT_EQ(pobj_mark_skipped_deps(p), 0) << "an empty trail";
    pobjtest::add_usr_rev(p, POBJ_ACTION_SAVE, 100, u"A");
    // The last record is now not an ordinary save, so the call below is refused with a message and
    // leaves the trail untouched.
    pobjtest::add_usr_rev(p, POBJ_ACTION_1001, 101, u"A");
    take();
    EXPECT_EQ(pobj_mark_skipped_deps(p), 0);
    EXPECT_EQ(take(), "pobj_mark_skipped_deps:  unexpected call (ORDER_DEBUG)\n");
    EXPECT_EQ(count(), 2);

    /* Two saves by one author fold into the last. */
    xar_remove(&p->usr_rev, 1, 1);
    // With the 1001 record taken out, the trail again ends in two ordinary saves by A.
    pobjtest::add_usr_rev(p, POBJ_ACTION_SAVE, 102, u"A");
    EXPECT_EQ(pobj_mark_skipped_deps(p), 1);
    ASSERT_EQ(count(), 1);
    // The later date survives the folding: 100 and 102 leave 102.
    EXPECT_EQ(trail()[0].mod_time.tm_year, 102);
    pobjtest::add_usr_rev(p, POBJ_ACTION_SAVE, 103, u"B");
    EXPECT_EQ(pobj_mark_skipped_deps(p), 1);
    // The saves of A and B have different authors, so they stay apart.
    EXPECT_EQ(count(), 2);
}

TEST_F(UserRev, LastTrailEntryIsTheLastNamedSave)
{
    P_object *p = model->p_obj;
    char16_t name[POBJ_NAME_SIZE] = u"x";
    vyr_compact_date date{};
    EXPECT_EQ(p_obj_last_trail_entry(p, name, &date), 0);
    pobjtest::add_usr_rev(p, POBJ_ACTION_SAVE, 126, u"FIRST");
    pobjtest::add_usr_rev(p, POBJ_ACTION_SAVE, 126, u"");
    pobjtest::add_usr_rev(p, POBJ_ACTION_1002, 126, u"OTHER");
    pobjtest::add_usr_rev(p, POBJ_ACTION_SAVE, 126, u"UNSET");
    // The search passes over this record for its unset time, over OTHER for its action and over
    // the one without a name, which leaves FIRST.
    trail()[3].mod_time.tm_sec = -1;
    EXPECT_EQ(p_obj_last_trail_entry(p, name, &date), 1);
    EXPECT_EQ(std::u16string(name), u"FIRST");
    EXPECT_EQ(date.sec, 1);
    EXPECT_EQ(date.mday, 4);
    // The month and the year are carried over as stored, without an offset.
    EXPECT_EQ(date.mon, 5);
    EXPECT_EQ(date.year, 126);
    EXPECT_EQ(pobj_get_audit_trail(p), p->usr_rev);
    EXPECT_EQ(pobj_free_audit_trail(p), 1);
    EXPECT_EQ(pobj_get_audit_trail(p), nullptr);
}

/* ---- unit factor, box and member names ---- */

TEST_F(PobjMark, UnitFactorAndFreedObject)
{
    Obj p;
    // Starts at a value neither call returns, so the 0.0 below must have been written by the
    // getter.
    double f = -5;
    EXPECT_EQ(pobj_get_length_to_SI(p.p, &f), 1);
    EXPECT_EQ(f, 0.0) << "a fresh object";
    EXPECT_EQ(pobj_put_length_to_SI(p.p, 0.001), 1);
    EXPECT_EQ(pobj_get_length_to_SI(p.p, &f), 1);
    EXPECT_EQ(f, 0.001);
    p->ref_count = 0;
    EXPECT_EQ(pobj_get_length_to_SI(p.p, &f), 0);
    // A refused call still writes the output, and with 1.0, a factor that changes nothing when
    // multiplied. Callers must look at the result to tell it from a stored factor.
    EXPECT_EQ(f, 1.0);
    EXPECT_EQ(take(), crash("pobj_get_length_to_SI", "P_object is already freed"));
    p->ref_count = 1;
}

TEST_F(PobjMark, BoundingBoxOfModelAndInstances)
{
    pmeta_model *m = pmeta_model_alloc(0);
    P_object *inst = pobjtest::add_instance(m->p_obj, u"Inst");
    const double box[6] = {0, 1, 2, 3, 4, 5}, other[6] = {-1, -2, -3, 7, 8, 9};
    double got[6] = {};
    EXPECT_EQ(pmeta_get_bounding_box(m, got, nullptr), POBJ_NO_BOX);
    EXPECT_EQ(pmeta_set_bounding_box(m, box), 0);
    EXPECT_EQ(pmeta_get_bounding_box(m, got, nullptr), 0);
    EXPECT_EQ(std::vector<double>(got, got + 6), std::vector<double>(box, box + 6));
    // The instance is found, but the model's box is not used in its place.
    EXPECT_EQ(pmeta_get_bounding_box(m, got, u"INST"), POBJ_NO_BOX) << "the instance has no box of its own";
    EXPECT_EQ(p_obj_set_bounding_box(inst, other), 0);
    // Added as Inst and looked up as INST and inst: the lookup ignores case.
    EXPECT_EQ(pmeta_get_bounding_box(m, got, u"inst"), 0);
    EXPECT_EQ(std::vector<double>(got, got + 6), std::vector<double>(other, other + 6));
    // An unknown instance gives the same code as one without a box, so callers cannot tell the two
    // apart.
    EXPECT_EQ(pmeta_get_bounding_box(m, got, u"NONE"), POBJ_NO_BOX);
    EXPECT_EQ(p_obj_set_bounding_box(nullptr, box), POBJ_NO_BOX);
    EXPECT_EQ(pmeta_get_bounding_box(nullptr, got, nullptr), POBJ_NO_BOX);
    pmeta_model_release(&m);
}

TEST_F(PobjMark, MemberNamesOverwriteByFeatureAndCut)
{
    Obj p;
    const std::u16string longName(70, u'n');
    EXPECT_EQ(p_obj_get_member_name(p.p, 5), nullptr);
    add_member_name_to_pobj(p.p, 5, u"FIRST");
    add_member_name_to_pobj(p.p, 9, longName.c_str());
    add_member_name_to_pobj(p.p, 5, u"AGAIN");
    // Names are keyed by the feature number, so the second name for 5 replaces the first and adds
    // no entry.
    EXPECT_EQ(xar_count(&p->names), 2);
    EXPECT_EQ(std::u16string(p_obj_get_member_name(p.p, 5)), u"AGAIN");
    // The stored name is cut to 66 characters, so the last four of the 70 are lost.
    EXPECT_EQ(std::u16string(p_obj_get_member_name(p.p, 9)), longName.substr(0, 66));
    EXPECT_EQ(pobj_comp_names_free(p.p), 1);
    EXPECT_EQ(p_obj_get_member_name(p.p, 5), nullptr);
}

TEST_F(PobjMark, ScopeAndDeclarationArrays)
{
    Obj p;
    pobj_scope scope{1, 2, 3, u"S"};
    xar_alloc_or_append(&p->scope, 1, sizeof scope, 4, &scope);
    // The array keeps this pointer itself, so the test does not free the string.
    char16_t *decl = vyr_wstrdup(u"DECL");
    xar_alloc_or_append(&p->declaration, 1, sizeof decl, 4, &decl);
    pobj_scope *scopes = nullptr;
    char16_t **decls = nullptr;
    EXPECT_EQ(pobj_get_scope(p.p, &scopes), 1);
    // The getter hands out the object's own array and no copy, so the pointer must not be used
    // once pobj_remove_scope has run.
    EXPECT_EQ(scopes, p->scope);
    EXPECT_EQ(pobj_get_declaration(p.p, &decls), 1);
    EXPECT_EQ(std::u16string(decls[0]), u"DECL");
    EXPECT_EQ(pobj_remove_scope(p.p), 1);
    EXPECT_EQ(pobj_remove_declaration(p.p), 1);
    // After removal both getters return 0, which makes the sum 0 only if neither finds an array.
    EXPECT_EQ(pobj_get_scope(p.p, &scopes) + pobj_get_declaration(p.p, &decls), 0);
    EXPECT_EQ(pobj_get_dep_db(p.p), p->dep_db);
}

} // namespace
