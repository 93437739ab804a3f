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

#include "modeldata/pobject.h"
#include "platform/vyrexport.h"

/* changed_flags values. */
enum : int32_t {
    POBJ_CHANGED_WS = 0x1,      /* changed in the workspace */
    POBJ_CHANGED_SESSION = 0x2, /* changed in the session */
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

/* The date form of a trail time. */
struct pobj_date {
    int32_t year;
    int32_t month; /* 1 to 12 */
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};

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

VYR_END_C
