/*
** The model header object's life cycle and copies, its table's shape, the
** model record's handles and the current object.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbind.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobject.h"
#include "modelfile/vizcopy.h"
#include "modelfile/vizddentry.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/modeldata/pobject_testutil.h"

using pobjtest::Obj;

namespace {

// Checks how a P_object is allocated, copied, counted and released, the rows of its descriptor
// table, and the pmeta_model record that holds one. Most tests own their object through Obj, whose
// destructor drops one reference, so a test that edits ref_count by hand sets it back to 1 before
// the scope ends. The current object, the two switches and p_func_table outlive a single test, so
// the tests that touch them put them back themselves.
class Pobject : public mdtest::Reports {};

TEST_F(Pobject, AllocationGivesTheStatedDefaults)
{
    Obj p;
    EXPECT_EQ(p->ref_count, 1);
    EXPECT_EQ(p->revnum_std, -1);
    EXPECT_EQ(p->last_read, -1);
    EXPECT_NE(p->declaration, nullptr);
    EXPECT_NE(p->user_symbols, nullptr);
    EXPECT_NE(p->dep_db, nullptr);
    // The dependency array stays null until the first add_dependency call, while dep_db exists
    // from the start.
    EXPECT_EQ(p->depend, nullptr);
    EXPECT_EQ(p->uobj_id, nullptr);
}

TEST_F(Pobject, TheTableHasItsRowsInOrder)
{
    VIZ_DD_ENTRY *t = pobj_table();
    // An assertion, since the loop below indexes sub_table up to 18.
    ASSERT_EQ(t->count, 19);
    EXPECT_STREQ(t->name, "P_object");
    // Rows are compared by position, so a row added, moved or dropped must be changed here
    // together with the count of 19.
    const char *rows[] = {"declaration", "scope",    "rel_level",    "rev_string", "depend",
                          "dep_db",      "usr_rev",  "revnum_std",   "flag",       "name",
                          "inst_hidden", "old_name", "user_symbols", "a_inst_obj", "appl_data",
                          "uobj_id",     "ver_key",  "last_read",    "names"};
    for (int i = 0; i < 19; i++)
        EXPECT_STREQ(t->sub_table[i].name, rows[i]) << i;
    EXPECT_EQ(viz_find_dd_entry(t, "depend", nullptr)->flags, uint32_t(VIZ_HAR));
    EXPECT_EQ(viz_find_dd_entry(t, "uobj_id", nullptr)->flags, uint32_t(VIZ_POINTER | VIZ_OBSOLETE));
    EXPECT_EQ(pobj_user_rev_table()->count, 7);
    EXPECT_EQ(pobj_uobj_id_table()->count, 3);
}

TEST_F(Pobject, DeepCopiesAreIndependentAndKeepTheTargetsCount)
{
    Obj src;
    src->revnum_std = 4;
    src->state_bits = POBJ_STATE_MARK_8;
    pobjtest::add_param(src.p, u"P", POBJ_VALUE_STRING, 0, 0, u"v");
    P_object *inst = pobjtest::add_instance(src.p, u"I");
    inst->state_bits = 3;
    VYR_REVVER stamp{};
    add_dependency(&src->depend, u"a.prt", 1, 0, 4, &stamp, u"", -1);

    P_object *copy = nullptr;
    ASSERT_EQ(copy_p_obj(&copy, src.p), 1);
    // Takes over the reference copy_p_obj handed out, so the copy is released even when a later
    // assertion ends the test.
    Obj owned(copy);
    // The comparison is driven by the table. ref_count and state_bits have no row there, so they
    // are checked on their own below.
    EXPECT_EQ(viz_diff_structs(pobj_table(), src.p, copy, 1, 0), 0);
    EXPECT_EQ(copy->ref_count, 1);
    EXPECT_EQ(copy->state_bits, POBJ_STATE_MARK_8);
    ASSERT_EQ(xar_count(&copy->a_inst_obj), 1);
    // Different pointers show that the instance was copied and not shared, which is why its count
    // is 1 again.
    EXPECT_NE(copy->a_inst_obj[0], inst);
    EXPECT_EQ(copy->a_inst_obj[0]->ref_count, 1);
    EXPECT_EQ(copy->a_inst_obj[0]->state_bits, 3);
    EXPECT_NE(copy->user_symbols[0], src->user_symbols[0]);
    ASSERT_EQ(xar_count(&copy->depend), 1);
    EXPECT_NE(copy->depend[0], src->depend[0]);

    Obj target;
    P_object *held = target.p;
    // A count of 2 plays a second holder. The copy must fill the existing object in place, keeping
    // its address and its count, or that holder would lose it.
    held->ref_count = 2;
    ASSERT_EQ(copy_p_obj(&target.p, src.p), 1);
    EXPECT_EQ(target.p, held);
    EXPECT_EQ(held->ref_count, 2);
    EXPECT_EQ(held->revnum_std, 4);
    // Back to one reference, so that the single release in the destructor of target is the last
    // one.
    held->ref_count = 1;

    P_object *bare = instanceless_p_obj_copy(src.p);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(xar_count(&bare->a_inst_obj), 0);
    EXPECT_EQ(xar_count(&src->a_inst_obj), 1);
    free_p_obj(bare);
    EXPECT_EQ(copy_p_obj(nullptr, src.p), 0);
}

TEST_F(Pobject, CopyingOverTheCurrentObjectReplacesIt)
{
    Obj src;
    src->revnum_std = 9;
    pmeta_current_p_obj_new();
    P_object *old = pmeta_current_p_obj();
    // Unlike an ordinary target, the slot of the current object gets a new object. A pointer
    // fetched earlier, such as old, is only good for comparing afterwards.
    ASSERT_EQ(copy_p_obj(pmeta_current_p_obj_slot(), src.p), 1);
    EXPECT_NE(pmeta_current_p_obj(), old);
    EXPECT_EQ(pmeta_current_p_obj()->revnum_std, 9);
    EXPECT_EQ(pmeta_current_p_obj_free(), 1);
    EXPECT_EQ(pmeta_current_p_obj(), nullptr);
}

TEST_F(Pobject, SwitchesGiveTheirPreviousValue)
{
    EXPECT_EQ(set_inst_without_deps(1), 0);
    EXPECT_EQ(get_inst_without_deps(), 1);
    EXPECT_EQ(set_inst_without_deps(0), 1);
    EXPECT_EQ(set_drop_common_name(1), 0);
    EXPECT_EQ(get_drop_common_name(), 1);
    EXPECT_EQ(set_drop_common_name(0), 1);
}

TEST_F(Pobject, FreedObjectsAreRefused)
{
    P_object *p = nullptr;
    alloc_p_obj(&p);
    p->ref_count = 0; /* as during its release */
    P_object *cursor = nullptr;
    EXPECT_EQ(reference_p_obj(&cursor, p), 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(free_p_obj(p), 0);
    EXPECT_EQ(copy_p_obj(&cursor, p), 0);
    EXPECT_EQ(instanceless_p_obj_copy(p), nullptr);
    int index = 0;
    EXPECT_EQ(find_index_for_inst_name(p, u"A", &index), POBJ_BAD_DATA);
    // With the count at 0 free_p_obj refuses and returns 0, so the object needs its reference back
    // before it can be released.
    p->ref_count = 1;
    free_p_obj(p);
}

/* ---- the model record ---- */

int g_pdm_freed = 0;
// Counts the call and clears the handle without freeing anything, because the test's object is a
// local int.
void count_pdm_free(void **object)
{
    g_pdm_freed++;
    *object = nullptr;
}

TEST_F(Pobject, ModelRecordsResolveShareAndRelease)
{
    // With 1 the record starts without a P_object and pmeta_get_p_obj makes it later; with 0, as
    // further down, it is there at once.
    pmeta_model *m = pmeta_model_alloc(1);
    EXPECT_EQ(m->ref_count, 1);
    EXPECT_EQ(m->p_obj, nullptr);
    EXPECT_EQ(pmeta_model_resolve(m), m);
    const int32_t other[3] = {7, 0, 0};
    EXPECT_EQ(pmeta_model_resolve(other), nullptr);
    EXPECT_EQ(pmeta_model_resolve(nullptr), nullptr);

    P_object *p = pmeta_get_p_obj(m); /* made on first use */
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pmeta_get_p_obj(m), p);
    Obj shared;
    // The model now holds this object in place of p: one reference for shared and one for the
    // model make 2. Releasing the model brings it back to 1.
    EXPECT_EQ(pmeta_share_p_obj(m, shared.p), 1);
    EXPECT_EQ(shared->ref_count, 2);

    int was_bound = 0;
    vyr_func_ptr previous = nullptr;
    vyr_bind_tool(&p_func_table, "pdmobject_free", 0, reinterpret_cast<vyr_func_ptr>(count_pdm_free), 1, 1, &was_bound,
                  &previous);
    int dummy = 0;
    m->pdm_object = &dummy;
    g_pdm_freed = 0;
    pmeta_model_release(&m);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(shared->ref_count, 1);
    EXPECT_EQ(g_pdm_freed, 1);
    func_def_entry *entry = find_func_def_entry(p_func_table, "pdmobject_free");
    ASSERT_NE(entry, nullptr);
    // Puts back the binding saved by vyr_bind_tool, so later tests do not reach the counting
    // function.
    entry->slot[0] = {was_bound, previous}; /* as it was */

    pmeta_model *with = pmeta_model_alloc(0);
    EXPECT_NE(with->p_obj, nullptr);
    pmeta_model_release(&with);
    EXPECT_EQ(pdmobject_copy(nullptr), nullptr);
}

} // namespace
