/*
** Change marks, state bits and the small accessors of the model header.
*/
#include "modeldata/pobjmark.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "modeldata/dbmsop.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjint.h"

namespace {

constexpr const char *kFreed = "P_object is already freed";
constexpr int kNamesGrowth = 5;

/* A live object, or null after reporting a freed one under name. */
template <typename T> T *live(T *p, const char *name) { return !p || pobj_freed(p, name, kFreed) ? nullptr : p; }

// The answer tells that the object was live, not that a bit changed: setting a bit that is already
// set still gives 1. The name is the public operation's, so a report about a freed object points
// at the call that was made.
int state_set(P_object *p, int32_t mask, int on, const char *name)
{
    if (!live(p, name))
        return 0;
    if (on)
        p->state_bits |= mask;
    else
        p->state_bits &= ~mask;
    return 1;
}

// One common bit is enough: state_bits 0x4 tested with mask 0xC gives 1. A null or freed object
// gives 0, the same answer as a clear mark.
int state_test(const P_object *p, int32_t mask, const char *name)
{
    const P_object *q = live(p, name);
    return q && (q->state_bits & mask) ? 1 : 0;
}

} // namespace

/* ---- change marks ---- */

int pobj_chk_changed_flag(const P_object *p, int32_t mask)
{
    const P_object *q = live(p, "pobj_chk_changed_flag");
    return q && (q->changed_flags & mask) ? 1 : 0;
}

// Returns the whole set of marks after the change, not a success code: marks 0x1 with mask 0x4
// give 5.
int pobj_set_changed_flag(P_object *p, int32_t mask)
{
    if (!live(p, "pobj_set_changed_flag"))
        return 0;
    return p->changed_flags |= mask;
}

// Returns the marks that remain, so 0x5 without 0x4 gives 1. A 0 means either that no mark is left
// or that there was no live object.
int pobj_unset_changed_flag(P_object *p, int32_t mask)
{
    if (!live(p, "pobj_unset_changed_flag"))
        return 0;
    return p->changed_flags &= ~mask;
}

// The mask comes by pointer, and a null one leaves the marks alone. The result is 0 in every case
// and says nothing about whether a mark was set.
int p_obj_set_changed_from(void *, P_object *p, const int32_t *mask)
{
    if (mask && live(p, "p_obj_set_changed_from"))
        p->changed_flags |= *mask;
    return 0;
}

int change_check_level_is_2(void) { return get_change_check_level() == 2; }
int change_check_level_is_3(void) { return get_change_check_level() == 3; }

int p_obj_needs_store(const P_object *p)
{
    if (!live(p, "p_obj_needs_store"))
        return 0;
    // These two marks decide before the check level is asked. After them, level 2 looks at value 4
    // and ignores flag, while level 3 does the reverse: marks 0x4 with flag 0 need a store at
    // level 2 but not at level 3.
    if (p->changed_flags & (POBJ_CHANGED_SESSION | POBJ_CHANGED_8))
        return 1;
    if (change_check_level_is_2())
        return (p->changed_flags & POBJ_CHANGED_4) ? 1 : 0;
    if (change_check_level_is_3())
        return p->flag ? 1 : 0;
    return 0;
}

/* ---- state bits ---- */

int p_obj_state_test(const P_object *p, int32_t mask) { return state_test(p, mask, "p_obj_state_test"); }
int p_obj_deps_not_own(const P_object *p) { return state_test(p, POBJ_STATE_NO_OWN_DEPS, "p_obj_deps_not_own"); }
int p_obj_params_not_own(const P_object *p) { return state_test(p, POBJ_STATE_NO_OWN_PARAMS, "p_obj_params_not_own"); }
int p_obj_state_clear(P_object *p, int32_t mask) { return state_set(p, mask, 0, "p_obj_state_clear"); }
int p_obj_state_set(P_object *p, int32_t mask) { return state_set(p, mask, 1, "p_obj_state_set"); }

int p_obj_inst_state_clear(P_object *generic, int32_t mask)
{
    if (!live(generic, "p_obj_inst_state_clear"))
        return 0;
    P_object **instances = nullptr;
    const int count = p_obj_get_instances(generic, &instances);
    // Each instance passes the live test in state_set, so a null or freed entry is skipped and the
    // result stays 1.
    for (int i = 0; i < count; ++i)
        state_set(instances[i], mask, 0, "p_obj_inst_state_clear");
    return 1;
}

// Ownership is the absence of the NO_OWN bit: once it is cleared, p_obj_params_not_own answers 0
// for the instance.
int p_obj_inst_params_own(P_object *generic) { return p_obj_inst_state_clear(generic, POBJ_STATE_NO_OWN_PARAMS); }
int p_obj_inst_deps_own(P_object *generic) { return p_obj_inst_state_clear(generic, POBJ_STATE_NO_OWN_DEPS); }
int p_obj_is_from_section(const P_object *p) { return state_test(p, POBJ_STATE_MARK_4, "p_obj_is_from_section"); }
int p_obj_set_from_section(P_object *p) { return state_set(p, POBJ_STATE_MARK_4, 1, "p_obj_set_from_section"); }
int p_obj_test_mark_8(const P_object *p) { return state_test(p, POBJ_STATE_MARK_8, "p_obj_test_mark_8"); }
int p_obj_set_mark_8(P_object *p) { return state_set(p, POBJ_STATE_MARK_8, 1, "p_obj_set_mark_8"); }

int set_pobj_upd_by_pre_l03_nd(P_object *p, int on)
{
    return state_set(p, POBJ_STATE_PRE_L03, on, "set_pobj_upd_by_pre_l03_nd");
}
// Reads the mark that set_pobj_upd_by_pre_l03_nd sets or clears. It does not look at changed_flags
// or the check level, so it can differ from p_obj_needs_store.
int Wshould_store_p_object(const P_object *p) { return state_test(p, POBJ_STATE_PRE_L03, "Wshould_store_p_object"); }
int set_pobj_acc_to_be_checked(P_object *p, int on)
{
    return state_set(p, POBJ_STATE_VERIFY_ACCESS, on, "set_pobj_acc_to_be_checked");
}
int is_pobj_acc_to_be_checked(const P_object *p)
{
    return state_test(p, POBJ_STATE_VERIFY_ACCESS, "is_pobj_acc_to_be_checked");
}

/* ---- unit factor ---- */

int pobj_get_length_to_SI(const P_object *p, double *out)
{
    if (!p || pobj_freed(p, "pobj_get_length_to_SI", kFreed)) {
        // A caller that ignores the result still gets a usable factor, since multiplying by 1.0
        // leaves lengths as they are.
        if (out)
            *out = 1.0;
        return 0;
    }
    if (out)
        *out = p->length_to_SI;
    return 1;
}

int pobj_put_length_to_SI(P_object *p, double value)
{
    if (!live(p, "pobj_put_length_to_SI"))
        return 0;
    // The factor is taken as given, with no range check, and no change mark is set with it.
    p->length_to_SI = value;
    return 1;
}

/* ---- bounding box ---- */

int pmeta_get_bounding_box(void *model_handle, double *box, const char16_t *instance_name)
{
    const P_object *p = live(pmeta_get_p_obj(model_handle), "pmeta_get_bounding_box");
    // With an instance name the box is that of the instance found under the model, and a name that
    // is not found ends in POBJ_NO_BOX.
    if (p && instance_name)
        p = find_new_name_in_p_obj(const_cast<P_object *>(p), instance_name);
    if (!p || !p->appl_data)
        return POBJ_NO_BOX;
    // A null box turns the call into a test for whether a box exists. On POBJ_NO_BOX the caller's
    // array is left untouched.
    if (box)
        memcpy(box, p->appl_data->bounding_box, sizeof p->appl_data->bounding_box);
    return 0;
}

int p_obj_set_bounding_box(P_object *p, const double *box)
{
    if (!live(p, "p_obj_set_bounding_box") || !box)
        return POBJ_NO_BOX;
    // The application data is made on the first box and reused after that. It is zeroed because
    // only the box is filled in here, and the other fields must not hold leftovers.
    if (!p->appl_data) {
        p->appl_data = static_cast<pobj_appl_data *>(getmem(sizeof(pobj_appl_data)));
        memset(p->appl_data, 0, sizeof(pobj_appl_data));
    }
    memcpy(p->appl_data->bounding_box, box, sizeof p->appl_data->bounding_box);
    return 0;
}

int pmeta_set_bounding_box(void *model_handle, const double *box)
{
    return p_obj_set_bounding_box(pmeta_get_p_obj(model_handle), box);
}

/* ---- member names ---- */

int add_member_name_to_pobj(P_object *p, int feat_id, const char16_t *name)
{
    if (!live(p, "add_member_name_to_pobj"))
        return 0;
    // The record starts zeroed because vyr_wstrncat appends to what is there. A null name
    // therefore gives an empty name, and a long one is cut to POBJ_MEMBER_SIZE - 1 characters.
    pobj_member_name record{};
    record.feat_id = feat_id;
    if (name)
        vyr_wstrncat(record.name, name, POBJ_MEMBER_SIZE - 1);
    // Keeps one record per feat_id: a second name for the same id replaces the first in place.
    for (int i = 0; i < xar_count(&p->names); ++i)
        if (p->names[i].feat_id == feat_id) {
            p->names[i] = record;
            return 0;
        }
    // The array is passed by address because it may be created or moved, so a pointer from
    // p_obj_get_member_name must not be kept across an add.
    xar_alloc_or_append(&p->names, 1, sizeof(pobj_member_name), kNamesGrowth, &record);
    return 0;
}

const char16_t *p_obj_get_member_name(const P_object *p, int feat_id)
{
    if (!live(p, "p_obj_get_member_name"))
        return nullptr;
    for (int i = 0; i < xar_count(&p->names); ++i)
        if (p->names[i].feat_id == feat_id)
            return p->names[i].name;
    return nullptr;
}

int pobj_comp_names_free(P_object *p)
{
    if (!live(p, "pobj_comp_names_free"))
        return 0;
    // The records sit in the array by value, so freeing the array also drops the names. Pointers
    // handed out earlier are stale afterwards.
    xar_free(&p->names);
    return 1;
}

/* ---- scope, declarations and the dependency database ---- */

int pobj_get_scope(const P_object *p, pobj_scope **out)
{
    // Cleared before the object is tested, so a failed call leaves no stale pointer behind. On
    // success the caller gets the object's own array, not a copy.
    if (out)
        *out = nullptr;
    if (!live(p, "pobj_get_scope"))
        return 0;
    if (out)
        *out = p->scope;
    return xar_count(&p->scope);
}

int pobj_get_declaration(const P_object *p, char16_t ***out)
{
    if (out)
        *out = nullptr;
    if (!live(p, "pobj_get_declaration"))
        return 0;
    if (out)
        *out = p->declaration;
    return xar_count(&p->declaration);
}

int pobj_remove_scope(P_object *p)
{
    if (!live(p, "pobj_remove_scope"))
        return 0;
    xar_free(&p->scope);
    return 1;
}

int pobj_remove_declaration(P_object *p)
{
    if (!live(p, "pobj_remove_declaration"))
        return 0;
    // Each declaration is a separate block, so the texts are released while the array that points
    // to them still exists.
    for (int i = 0; i < xar_count(&p->declaration); ++i)
        rlsmem(p->declaration[i]);
    xar_free(&p->declaration);
    return 1;
}

pmeta_dep_data *pobj_get_dep_db(const P_object *p) { return live(p, "pobj_get_dep_db") ? p->dep_db : nullptr; }
