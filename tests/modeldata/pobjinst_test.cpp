/*
** Instances of the model header: their order, lookups, replacement,
** renames, duplicates, the import cycle, promotion and name bounds.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "modeldata/pobject.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/modeldata/pobject_testutil.h"

using pobjtest::add_instance;
using pobjtest::instance_names;
using pobjtest::Obj;
using Names = std::vector<std::u16string>;

namespace {

// Follows instances through a generic's a_inst_obj array: insertion, lookup, replacement,
// renaming, import and promotion. The array is kept sorted without regard to case, and much of the
// behaviour checked here depends on that order or on which of name and old_name a lookup uses.
// Tests that expect messages compare the exact text that take() returns and clears, so earlier
// messages must be taken first.
class PobjInstances : public mdtest::Reports {
protected:
    static std::string order(const std::string &name, const std::string &message)
    {
        return name + ":  " + message + " (ORDER_DEBUG)\n";
    }
};

TEST_F(PobjInstances, StaySortedWithoutCaseAndAnEqualNameReplaces)
{
    Obj g;
    for (const char16_t *name : {u"B", u"a", u"C"})
        add_instance(g.p, name);
    // Sorted by character code the lower-case a would come last; ignoring case it comes first.
    EXPECT_EQ(instance_names(g.p), (Names{u"a", u"B", u"C"}));

    P_object *b = nullptr;
    alloc_p_obj(&b);
    set_p_object_name(b, u"b");
    int index = -1;
    // The name b equals B without case, so the new object takes the place at index 1 instead of
    // being inserted, and the result says that an equal name was found.
    EXPECT_EQ(pobj_set_inst_p_obj(g.p, b, &index), POBJ_FOUND);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(b->dep_db, nullptr); /* instances keep no database */
    free_p_obj(b);
    EXPECT_EQ(instance_names(g.p), (Names{u"a", u"b", u"C"}));

    /* Bad data is refused: no name, the generic itself, an instance with
    ** instances of its own. */
    Obj unnamed;
    EXPECT_EQ(pobj_set_inst_p_obj(g.p, unnamed.p, nullptr), POBJ_BAD_DATA);
    // The generic gets a name first, so the refusal below is not merely the one for an unnamed
    // object.
    set_p_object_name(g.p, u"G");
    EXPECT_EQ(pobj_set_inst_p_obj(g.p, g.p, nullptr), POBJ_BAD_DATA);
    EXPECT_EQ(pobj_set_inst_p_obj(g.p, nullptr, nullptr), POBJ_BAD_DATA);
    EXPECT_EQ(xar_count(&g->a_inst_obj), 3);
}

TEST_F(PobjInstances, AReplacedChangedInstancePassesItsRevisionMarkOn)
{
    Obj g;
    P_object *held = add_instance(g.p, u"A");
    // Marks the held instance as changed before it is replaced.
    pobj_bump_revnum(held);
    P_object *fresh = nullptr;
    alloc_p_obj(&fresh);
    set_p_object_name(fresh, u"A");
    fresh->revnum_std = 4;
    fresh->changed_flags = 0x8;
    EXPECT_EQ(pobj_set_inst_p_obj(g.p, fresh, nullptr), POBJ_FOUND);
    // The replacement takes one step as well, from 4 to 5, and the revision mark joins the 0x8 it
    // already carried instead of overwriting it.
    EXPECT_EQ(fresh->revnum_std, 5);
    EXPECT_EQ(fresh->changed_flags, 0x8 | POBJ_CHANGED_REVNUM);
    free_p_obj(fresh);
}

TEST_F(PobjInstances, RenamesMoveOrKeepTheFormerName)
{
    // Moving sorts the renamed instance again: A becomes Z and lands behind M. Without moving it
    // stays at its index, so Z stands before M, and the former name A is kept in old_name. The
    // lower-case input ends up in upper case in each row.
    struct Case {
        int moving;
        const char16_t *to;
        Names order;
        const char16_t *old_name;
        const char16_t *found_by; /* the name the renamed instance is found under */
    } cases[] = {
        {1, u"z", {u"M", u"Z"}, nullptr, u"Z"},
        {0, u"z", {u"Z", u"M"}, u"A", u"A"},
        {0, u"a", {u"A", u"M"}, nullptr, u"A"}, /* the same name leaves no old name */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.moving);
        Obj g;
        P_object *a = add_instance(g.p, u"A");
        add_instance(g.p, u"M");
        // A writable copy, because the rename functions take a non-const pointer for the new name.
        std::u16string to(c.to);
        EXPECT_EQ(change_names_in_p_obj_low(g.p, u"A", to.data(), c.moving), 1);
        EXPECT_EQ(instance_names(g.p), c.order);
        EXPECT_EQ(pobjtest::text(a->old_name), pobjtest::text(c.old_name));
        EXPECT_EQ(find_name_in_p_obj(g.p, c.found_by), a);
        if (c.old_name) {
            // While an old name is set, find_name_in_p_obj goes by that one, so the new name finds
            // nothing.
            EXPECT_EQ(find_name_in_p_obj(g.p, u"Z"), nullptr);
        }
    }
    Obj g;
    std::u16string to(u"x");
    EXPECT_EQ(change_names_in_p_obj(g.p, u"NONE", to.data()), 0);
    EXPECT_EQ(change_names_in_p_obj(g.p, u"former", nullptr), 1); /* the object's own former name */
    EXPECT_EQ(pobjtest::text(g->old_name), u"FORMER");
}

TEST_F(PobjInstances, DuplicatesKeepTheLastOfEachName)
{
    Obj g;
    // The array is built by hand because pobj_set_inst_p_obj would replace the equal name and no
    // duplicate could arise.
    P_object **array = static_cast<P_object **>(xar_alloc(0, sizeof(P_object *), 4));
    for (const char16_t *name : {u"A", u"a", u"B"}) {
        P_object *inst = nullptr;
        alloc_p_obj(&inst);
        set_p_object_name(inst, name);
        xar_append(&array, 1, &inst);
    }
    EXPECT_EQ(pobj_put_instances(g.p, array), nullptr);
    EXPECT_EQ(p_obj_remove_duplicate_instances(g.p), 1);
    // A and a count as one name and the later of them, a, stays.
    EXPECT_EQ(instance_names(g.p), (Names{u"a", u"B"}));
}

TEST_F(PobjInstances, ImportsRecoverOrCreateAndTheFetchCycleDropsTheRest)
{
    Obj g;
    P_object *q = add_instance(g.p, u"Q");
    P_object *stale = add_instance(g.p, u"S");
    P_object *hidden = add_instance(g.p, u"H");
    hidden->inst_hidden = 1;
    // With 0 the cycle opens: visible instances are marked with last_read -2, while hidden ones
    // keep -1 and so cannot be dropped at the end.
    EXPECT_EQ(p_obj_sync_fetched_instances(g.p, 0), 1);
    EXPECT_EQ(q->last_read, -2);
    EXPECT_EQ(hidden->last_read, -1);
    EXPECT_EQ(pobj_is_infetched(nullptr, stale, u""), 1);
    // Clears what was reported so far, so the next comparison sees one message only.
    take();

    EXPECT_EQ(p_obj_import_instance(g.p, u"p", u"q"), q); /* P is unknown, Q is there */
    // Being imported takes the mark off, which is what saves Q when the cycle closes.
    EXPECT_EQ(q->last_read, -1);
    EXPECT_EQ(take(), order("p_obj_import_instance", "inconsistent metadata on instance: P!Q detected (recovered)"));
    P_object *made = p_obj_import_instance(g.p, u"x", u"y");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(pobjtest::text(made->name), u"Y");
    // Neither X nor Y exists, so an instance is created under the current name and marked as
    // having no dependencies or parameters of its own.
    EXPECT_EQ(made->state_bits, POBJ_STATE_NO_OWN_DEPS | POBJ_STATE_NO_OWN_PARAMS);
    EXPECT_EQ(take(),
              order("p_obj_import_instance", "inconsistent metadata on instance: X!Y  detected (cannot recover)"));
    EXPECT_EQ(p_obj_import_instance(g.p, u"", u"new")->last_read, -1);

    // With 1 the cycle closes and instances still at -2 are removed. Only S was neither imported
    // nor hidden, so it alone is missing from the list below.
    EXPECT_EQ(p_obj_sync_fetched_instances(g.p, 1), 1);
    EXPECT_EQ(instance_names(g.p), (Names{u"H", u"NEW", u"Q", u"Y"}));
}

TEST_F(PobjInstances, NamesAreCutToTheirBuffers)
{
    const std::u16string long_name(100, u'n');
    Obj g;
    pobj_put_name(g.p, long_name.c_str());
    // The limit depends on the call and not just on the field: pobj_put_name cuts 100 characters
    // to 63, set_p_object_name cuts them to 80, and an instance added by name keeps 31.
    EXPECT_EQ(pobjtest::text(g->name).size(), 63u);
    set_p_object_name(g.p, long_name.c_str());
    EXPECT_EQ(pobjtest::text(g->name).size(), 80u);
    P_object *inst = p_obj_add_instance_by_name(g.p, long_name.c_str(), long_name.c_str());
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(pobjtest::text(inst->name).size(), 31u);
    EXPECT_EQ(pobjtest::text(inst->old_name).size(), 31u);
}

TEST_F(PobjInstances, PromotionTakesTheInstancesOwnParametersAndName)
{
    Obj g;
    pobjtest::add_param(g.p, u"GEN", POBJ_VALUE_INT, 0, 1);
    pobjtest::add_param(g.p, u"LAYER", POBJ_VALUE_INT, 0, 1, nullptr, 2);
    P_object *inst = add_instance(g.p, u"I1", u"I0");
    pobjtest::add_param(inst, u"OWN", POBJ_VALUE_INT, 0, 2);
    pobjtest::add_param(inst, u"OWN_LAYER", POBJ_VALUE_INT, 0, 2, nullptr, 2);
    // The instance is found by its old name I0, and that name, not I1, becomes the name of the
    // generic. Here 0 is the successful result.
    EXPECT_EQ(p_obj_promote_instance(g.p, u"I0"), 0);
    EXPECT_EQ(pobjtest::text(g->name), u"I0");
    EXPECT_EQ(pobjtest::text(g->old_name), u"I0");
    EXPECT_EQ(xar_count(&g->a_inst_obj), 0);
    // The generic's GEN is replaced by the instance's OWN. The parameters of class 2 are gone from
    // both sides.
    EXPECT_EQ(pobjtest::param_names(g.p), (Names{u"OWN"}));
}

TEST_F(PobjInstances, FormerNamePrefixes)
{
    char16_t *former = nullptr, *current = nullptr;
    EXPECT_EQ(split_former_name(u"OLD!NEW", &former, &current), 1);
    EXPECT_EQ(pobjtest::text(former), u"OLD");
    EXPECT_EQ(pobjtest::text(current), u"NEW");
    EXPECT_EQ(former_name_of(u"PLAIN"), nullptr);
    // An array and not a literal, since the string is edited in place. Only the part up to the
    // first exclamation mark goes, so A!B!C leaves B!C.
    char16_t name[] = u"A!B!C";
    strip_former_name_in_place(name);
    EXPECT_EQ(pobjtest::text(name), u"B!C");
}

TEST_F(PobjInstances, ReleaseGoesThroughTheInstancesCounts)
{
    P_object *g = nullptr;
    alloc_p_obj(&g);
    P_object *inst = add_instance(g, u"KEPT");
    P_object *mine = nullptr;
    EXPECT_EQ(reference_p_obj(&mine, inst), 1);
    // The cursor already points at this instance, so no second reference is taken and the result
    // is 0.
    EXPECT_EQ(reference_p_obj(&mine, inst), 0);
    EXPECT_EQ(free_p_obj(g), 1);
    // The generic and the cursor held one reference each. Releasing the generic takes the count
    // from 2 to 1, not to 0.
    EXPECT_EQ(inst->ref_count, 1); /* still alive */
    EXPECT_EQ(reference_p_obj(&mine, nullptr), 0);
    EXPECT_EQ(mine, nullptr);
    EXPECT_EQ(reference_p_obj(nullptr, inst), 0);
}

} // namespace
