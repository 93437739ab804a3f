/*
** The model header's trail of user revisions, its in-memory change marks
** and its small accessors (unit factor, bounding box, member names, scope
** and declaration arrays).
**
** changed_flags tells the engine whether a model must be stored: value 2
** (changed in the session) and 8 always count, value 4 counts at change
** check level 2, and at level 3 the parameters-changed flag does.
** state_bits are per-object marks that are never stored (see pobject.h).
**
** Every operation accepts null; a freed object is reported under the
** operation's name and answers 0 or null.
*/
#pragma once

#include <cstdint>

#include "coretools/vyrdate.h"
#include "modeldata/pobject.h"
#include "platform/vyrexport.h"

/* changed_flags values. */
enum : int32_t {
    POBJ_CHANGED_WS = 0x1,                      /* changed in the workspace */
    POBJ_CHANGED_SESSION = POBJ_CHANGED_REVNUM, /* changed in the session */
    POBJ_CHANGED_4 = 0x4,
    POBJ_CHANGED_8 = 0x8,
};

/* User-revision actions. */
enum : int32_t {
    POBJ_ACTION_SAVE = 1000,
    POBJ_ACTION_1001 = 1001,
    POBJ_ACTION_1002 = 1002,
    POBJ_ACTION_1003 = 1003,
};

enum : int32_t {
    POBJ_MSG_SKIPPED_DEPS = 8699911, /* message: comment of a save that skipped dependencies */
    POBJ_NO_BOX = 4,
};

/* The host's "Update_ND_PDMTrail", told of every trail record made or
** refreshed by an action other than an ordinary save. */
typedef int (*pobj_trail_hook_fn)(void *model_handle, pobj_usr_rev *record);

VYR_BEGIN_C

/* ---- change marks ---- */
int pobj_chk_changed_flag(const P_object *p, int32_t mask);
int pobj_set_changed_flag(P_object *p, int32_t mask);
int pobj_unset_changed_flag(P_object *p, int32_t mask);
int p_obj_set_changed_from(void *ignored, P_object *p, const int32_t *mask);
int p_obj_needs_store(const P_object *p);
int change_check_level_is_2(void);
int change_check_level_is_3(void);

/* ---- state bits ---- */
int p_obj_state_test(const P_object *p, int32_t mask);
int p_obj_deps_not_own(const P_object *p);
int p_obj_params_not_own(const P_object *p);
int p_obj_state_clear(P_object *p, int32_t mask);
int p_obj_state_set(P_object *p, int32_t mask);
/* Clears mask on every instance of generic. */
int p_obj_inst_state_clear(P_object *generic, int32_t mask);
int p_obj_inst_params_own(P_object *generic);
int p_obj_inst_deps_own(P_object *generic);
int p_obj_is_from_section(const P_object *p);
int p_obj_set_from_section(P_object *p);
int p_obj_test_mark_8(const P_object *p);
int p_obj_set_mark_8(P_object *p);
int set_pobj_upd_by_pre_l03_nd(P_object *p, int on);
int Wshould_store_p_object(const P_object *p);
int set_pobj_acc_to_be_checked(P_object *p, int on);
int is_pobj_acc_to_be_checked(const P_object *p);

/* ---- user revisions ---- */
/* The action the next trail update records (1000 at load); the setter
** returns the previous one. */
int pobj_set_usr_rev_action(int action);
int pobj_get_usr_rev_action(void);
void pobj_reset_usr_rev_action(void);
/* Records a save of the model by the current user on this host: 1, or 0
** when the handle has no P_object. *out (may be null) points at the record
** in the trail, valid until the trail changes. */
int update_user_rev_low(void *model_handle, void *ignored, pobj_usr_rev **out);
int pobj_mark_skipped_deps(P_object *p);
/* name holds POBJ_NAME_SIZE units. */
int p_obj_last_trail_entry(const P_object *p, char16_t *name, vyr_compact_date *date);
pobj_usr_rev *pobj_get_audit_trail(P_object *p);
int pobj_free_audit_trail(P_object *p);

/* ---- unit factor, bounding box and member names ---- */
int pobj_get_length_to_SI(const P_object *p, double *out);
int pobj_put_length_to_SI(P_object *p, double value);
/* box: two corners of three coordinates. 0, or 4 when there is no box. */
int pmeta_get_bounding_box(void *model_handle, double *box, const char16_t *instance_name);
int p_obj_set_bounding_box(P_object *p, const double *box);
int pmeta_set_bounding_box(void *model_handle, const double *box);
int add_member_name_to_pobj(P_object *p, int feat_id, const char16_t *name);
const char16_t *p_obj_get_member_name(const P_object *p, int feat_id);
int pobj_comp_names_free(P_object *p);

/* ---- scope, declarations and the dependency database ---- */
int pobj_get_scope(const P_object *p, pobj_scope **out);
int pobj_get_declaration(const P_object *p, char16_t ***out);
int pobj_remove_scope(P_object *p);
int pobj_remove_declaration(P_object *p);
pmeta_dep_data *pobj_get_dep_db(const P_object *p);

VYR_END_C
