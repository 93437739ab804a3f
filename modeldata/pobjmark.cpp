/*
** Change marks and state bits of the model header.
*/
#include "modeldata/pobjmark.h"

#include "modeldata/dbmsop.h"
#include "modeldata/pobjint.h"

namespace {

constexpr const char *kFreed = "P_object is already freed";

/* A live object, or null after reporting a freed one under name. */
template <typename T> T *live(T *p, const char *name) { return !p || pobj_freed(p, name, kFreed) ? nullptr : p; }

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

int pobj_set_changed_flag(P_object *p, int32_t mask)
{
    if (!live(p, "pobj_set_changed_flag"))
        return 0;
    return p->changed_flags |= mask;
}

int pobj_unset_changed_flag(P_object *p, int32_t mask)
{
    if (!live(p, "pobj_unset_changed_flag"))
        return 0;
    return p->changed_flags &= ~mask;
}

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

int p_obj_inst_state_clear(P_object *generic, int32_t mask)
{
    if (!live(generic, "p_obj_inst_state_clear"))
        return 0;
    P_object **instances = nullptr;
    const int count = p_obj_get_instances(generic, &instances);
    for (int i = 0; i < count; ++i)
        state_set(instances[i], mask, 0, "p_obj_inst_state_clear");
    return 1;
}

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
int Wshould_store_p_object(const P_object *p) { return state_test(p, POBJ_STATE_PRE_L03, "Wshould_store_p_object"); }
int set_pobj_acc_to_be_checked(P_object *p, int on)
{
    return state_set(p, POBJ_STATE_VERIFY_ACCESS, on, "set_pobj_acc_to_be_checked");
}
int is_pobj_acc_to_be_checked(const P_object *p)
{
    return state_test(p, POBJ_STATE_VERIFY_ACCESS, "is_pobj_acc_to_be_checked");
}
