/*
** Change marks, state bits, the trail of user revisions and the small
** accessors of the model header.
*/
#include <gtest/gtest.h>

#include "modeldata/dbmsop.h"
#include "modeldata/pobjmark.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/modeldata/pobject_testutil.h"

using pobjtest::Obj;

namespace {

class PobjMark : public mdtest::Reports {};

/* Restores the change check level. */
struct CheckLevel {
    int old = get_change_check_level();
    explicit CheckLevel(int level) { set_change_check_level(level); }
    ~CheckLevel() { set_change_check_level(old); }
};

TEST_F(PobjMark, ChangedFlagsSetClearAndTest)
{
    Obj p;
    EXPECT_EQ(pobj_set_changed_flag(p.p, 0x2), 0x2);
    EXPECT_EQ(pobj_set_changed_flag(p.p, 0x8), 0xA);
    EXPECT_EQ(pobj_chk_changed_flag(p.p, 0x5), 0);
    EXPECT_EQ(pobj_chk_changed_flag(p.p, 0x9), 1);
    EXPECT_EQ(pobj_unset_changed_flag(p.p, 0x2), 0x8);
    const int32_t four = 4;
    EXPECT_EQ(p_obj_set_changed_from(nullptr, p.p, &four), 0);
    EXPECT_EQ(p_obj_set_changed_from(nullptr, p.p, nullptr), 0);
    EXPECT_EQ(p->changed_flags, 0xC);
    EXPECT_EQ(pobj_set_changed_flag(nullptr, 1), 0);
    EXPECT_EQ(pobj_chk_changed_flag(nullptr, -1), 0);
}

TEST_F(PobjMark, NeedsStoreFollowsTheChangeCheckLevel)
{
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
        p->state_bits = 0x1;
        EXPECT_EQ(c.test(p.p), 0);
        EXPECT_EQ(c.set(p.p), 1);
        EXPECT_EQ(p->state_bits, 0x1 | c.bit);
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
    EXPECT_EQ(p_obj_deps_not_own(a), 1);
    EXPECT_EQ(p_obj_params_not_own(b), 1);
    EXPECT_EQ(p_obj_inst_params_own(g.p), 1);
    EXPECT_EQ(p_obj_params_not_own(a) + p_obj_params_not_own(b), 0);
    EXPECT_EQ(p_obj_deps_not_own(a) + p_obj_deps_not_own(b), 2);
    EXPECT_EQ(p_obj_inst_deps_own(g.p), 1);
    EXPECT_EQ(a->state_bits | b->state_bits, 0);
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
    EXPECT_EQ(take(), crash("pobj_set_changed_flag", "P_object is already freed") +
                          crash("p_obj_needs_store", "P_object is already freed"));
    p->ref_count = 1;
}

} // namespace
