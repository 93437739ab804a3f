/*
** The model record: the in-memory metadata of one loaded model beside its
** P_object, reached through a model handle. A handle is a pointer whose
** first 32-bit word tells its form: 0 the record itself, 1 a reference
** {1, list, id} to the user data of a session name-list item; anything
** else (or null) resolves to no record. A model pointer is the session's
** model object, whose first two 32-bit words are its id in its list and
** its object type.
**
** A record owns one counted reference to its P_object, its origin path
** (type 1), its features and its PDM object. The current P_object is one
** process-wide counted reference owned here. Everything runs on the
** caller's thread under the engine's lock.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "modeldata/pobject.h"
#include "modelfile/vizrev.h"
#include "platform/vyrexport.h"

struct pdm_rev_info {
    char16_t revision[81];
    char16_t version[81];
    char16_t branch[81];
    char16_t release_level[81];
    int32_t changed;
};

struct pmeta_origin {
    int32_t type; /* 1 owned path, 2 borrowed text, 0 none */
    char16_t *path;
};

struct pmeta_model {
    int32_t kind; /* 0 */
    P_object *p_obj;
    int32_t subclass;
    VYR_REVVER stamp; /* major version and alias name, minor version */
    char16_t scope_location[64];
    char16_t rev_string[32];
    char16_t rel_level[32];
    pobj_uobj_id ver_key;
    char16_t platform_tag[64];
    char16_t common_name[260];
    int32_t flags;
    void *pdm_object;
    int32_t lock_access;
    int32_t lock_reason;
    pmeta_origin origin;
    pdm_rev_info rev_info;
    int32_t feature_count;
    void *features; /* xar of feature records */
    int32_t ref_count;
};

struct pmeta_model_ref {
    int32_t kind; /* 1 */
    int32_t list;
    int32_t id;
};

struct p_depend;
struct pobj_dep_info;
struct pobj_host_param;
struct vyrobj_name;
struct pmd_dependency;

enum {
    /* pmeta_model_copy flags */
    PMETA_COPY_DEEP = 0x1, /* the target gets its own copy of the P_object */
    PMETA_COPY_PDM = 0x2,  /* the target gets a copy of the PDM object */
    PMETA_COPY_ALL = PMETA_COPY_DEEP | PMETA_COPY_PDM,
    /* flags */
    PMETA_FL_COMMON_NAME_IMPLICIT = 0x1,
    /* results of the accessors */
    PMETA_BAD_ARG = 99,
    PMETA_FAILED = 100,
    PMETA_NO_P_OBJ = 92,
    PMETA_PLATFORM_TAG_SIZE = 64,
    PMETA_COMMON_NAME_SIZE = 260,
};

/* The instance visitor's callback: the instance's object name, a view of
** the generic record holding the instance's P_object, the session's model
** pointer of the instance or null. */
typedef int (*pmeta_inst_visit_fn)(const vyrobj_name *name, pmeta_model *view, void *model_ptr, void *user_data);
/* 0 leaves the instance out of a name collection. */
typedef int (*pmeta_inst_filter_fn)(P_object *instance);
/* A dependency (member_id and member_kind -1), then each of its members;
** non-zero ends the visit. */
typedef int (*pmeta_dep_visit_fn)(pmd_dependency *dep, int member_id, int member_kind, void *user_data);

VYR_BEGIN_C

/* ---- life cycle and handles ---- */
pmeta_model *pmeta_model_alloc(int no_p_obj);
pmeta_model_ref *pmeta_model_ref_new(int list, int id);
/* handle_var: the address of a handle; set to null. */
void pmeta_model_release(void *handle_var);
pmeta_model *pmeta_model_resolve(const void *handle);
int pmeta_model_of_ptr(const void *model_ptr, pmeta_model **out);
pmeta_model *pmeta_model_add_ref(void *handle);
/* No P_object, subclass -1. */
pmeta_model *pmeta_model_new_empty(void);

/* ---- copies and views ---- */
int pmeta_model_copy(void *source, void *target, const wchar16 *inst_name, int flags);
int pmeta_model_copy_all(void *source, void *target);
int pmeta_model_copy_all_rev(void *source, void *target);
int pmeta_model_copy_deep(void *source, void *target);
/* As pmeta_model_copy_deep for a source about to go: a P_object only the
** source holds changes hands instead of being copied, and the source is
** left without one. When the target's header was the current P_object,
** its new one becomes current. */
int pmeta_model_take_deep(void *source, void *target);
/* Every field of record into out (a caller-owned record that is never
** released), with instance as its P_object. */
void pmeta_model_view(const pmeta_model *record, P_object *instance, pmeta_model *out);
/* The instance of that name, also when renamed: the sort name first, then
** the current name case-insensitively. */
P_object *pmeta_find_inst_p_obj(P_object *generic, const wchar16 *name);

/* ---- the P_object ---- */
/* Made on first use. */
P_object *pmeta_get_p_obj(void *handle);
/* Never made. */
P_object *pmeta_p_obj_of_ptr(const void *model_ptr);
int pmeta_share_p_obj(void *handle, P_object *p);
int pmeta_share_p_obj_of(void *handle, void *other);
int pmeta_share_current_p_obj(void *handle);
int pmeta_has_p_obj(void *handle);
int pmeta_write_p_obj(void *handle, VIZ_FILE *file);
int pmeta_read_p_obj(VIZ_FILE *file, void *handle);

/* ---- operations forwarded to the P_object ---- */
int pmeta_get_deps(void *handle, pobj_dep_info **out);
int pmeta_get_dependencies(void *handle, p_depend ***out);
int pmeta_get_params(void *handle, pobj_host_param **out);
int pmeta_reset_params(void *handle, int growth);
int pmeta_add_param(void *handle, pobj_param *param);
int pmeta_get_user_symbols(void *handle, pobj_param ***out);
int pmeta_set_changed_flag(void *handle, int32_t bits);
int pmeta_unset_changed_flag(void *handle, int32_t bits);
int pmeta_chk_changed_flag(void *handle, int32_t bits);
int pmeta_get_flag(void *handle);
/* Of the instance of inst_name when given and not empty (-1 when absent). */
int pmeta_is_modified(void *handle, const wchar16 *inst_name);
int pmeta_traverse_instances(void *handle, pobj_traverse_fn fn, void *user_data);
int pmeta_get_revnum(void *handle);
int pmeta_get_wsp_version(void *handle, int *out);
int pmeta_set_wsp_version(void *handle, int version);
int pmeta_remove_dup_instances(void *handle);
/* name: in and out, MDL_NAME_BUF units. */
int pmeta_rename_model(wchar16 *name, int type, void *handle, int flags);
int pmeta_replace_names(void *handle);
int pmeta_replace_names_ex(void *handle);
pobj_uobj_id *pmeta_get_p_obj_ver_key(void *handle);
int pmeta_drop_p_obj_uobj_id(void *handle);
int pmeta_deps_have_components(void *handle);
int p_obj_get_dep_count(P_object *p);
int p_obj_get_param_count(P_object *p);
int p_obj_get_inst_count(P_object *p);

/* ---- subclass, identity and lock ---- */
/* The subclass (-1 without a record), also into out when given. */
int pmeta_get_sub_class(void *handle, int *out);
pmeta_model *pmeta_set_sub_class(void *handle, int subclass);
int pmeta_get_ver_key(void *handle, pobj_uobj_id *out);
int pmeta_set_ver_key(const pobj_uobj_id *source, void *handle);
int pmeta_clear_ver_key(void *handle);
int pmeta_new_ver_key(void *handle);
int pmeta_has_ver_key(void *handle);
int pmeta_copy_ver_key(void *source, void *target);
/* out: PMETA_PLATFORM_TAG_SIZE units. */
int pmeta_make_platform_tag(wchar16 *out);
int pmeta_set_platform_tag(const wchar16 *tag, void *handle);
int pmeta_get_platform_tag(void *handle, wchar16 *out);
int pmeta_is_platform_tag_current(void *handle);
int pmeta_set_common_name(const wchar16 *name, void *handle);
int pmeta_set_common_name_ex(const wchar16 *name, void *handle, int is_explicit);
/* out: PMETA_COMMON_NAME_SIZE units. */
int pmeta_get_common_name(void *handle, wchar16 *out);
int pmeta_get_common_name_ex(void *handle, wchar16 *out, int *is_explicit);
/* Whether exchange forms carry the common name: on, and nothing turns it
** off. */
int pmeta_common_name_switch(void);
int pmeta_set_lock_info(void *handle, int access, int reason);
int pmeta_get_lock_info(void *handle, int *access, int *reason);
int pmeta_set_origin(void *handle, const pmeta_origin *source);
int pmeta_replace_origin(void *handle, const pmeta_origin *source);

/* ---- the PDM object ---- */
int pmeta_get_pdm_object(void *handle, void **out);
int pmeta_set_pdm_object(void *handle, void *object);
void *pmeta_get_sysparams(void *handle);

/* ---- features ---- */
/* features: an xar of pmd_feature records, which the record then owns. */
int pmeta_set_features(void *handle, int count, void *features);
int pmeta_apply_features(void *handle, const void *model_ptr, int free_them);

/* ---- visits ---- */
int pmeta_visit_instances(const vyrobj_name *generic_name, void *handle, void *unused, pmeta_inst_visit_fn fn,
                          void *user_data);
/* *out: an xar of owned wide names, null when none was collected. */
int pmeta_collect_inst_names(void *handle, pmeta_inst_filter_fn filter, int skip_changed, wchar16 ***out);
int pmeta_visit_deps(void *handle, pmeta_dep_visit_fn fn, void *user_data);
/* The long wide name (instance<generic>, upper case; MDL_NAME_BUF units)
** and the object type of an object name; 1, or 0 with out empty. */
int pom_vyrobj_to_wlongname(const vyrobj_name *name, wchar16 *out, int *type);

/* ---- a dependency in memory ---- */
int pmeta_add_mem_dep(void *handle, const void *target_ptr, int dep_type);

/* The engine's per-model object, through host functions bound by name. */
int pdmobject_free(void **object);
void *pdmobject_copy(void *object);
void *pdmobject_make_new(void);
void *pdmobject_get_sysparams(void *object);

/* The current P_object. */
P_object *pmeta_current_p_obj(void);
P_object **pmeta_current_p_obj_slot(void);
void pmeta_current_p_obj_new(void);
int pmeta_current_p_obj_free(void);

VYR_END_C
