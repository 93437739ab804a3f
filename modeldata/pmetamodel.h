/*
** The model record: the in-memory metadata of one loaded model beside its
** P_object, reached through a model handle. A handle is a pointer whose
** first 32-bit word tells its form: 0 the record itself, 1 a reference
** {1, list, id} to the user data of a session name-list item; anything
** else (or null) resolves to no record.
**
** A record owns one counted reference to its P_object, its origin path
** (type 1), its features and its PDM object. The current P_object is one
** process-wide counted reference owned here.
*/
#pragma once

#include <cstdint>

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
    VYR_REVVER stamp; /* major_vers {vers, alias_name}, minor_vers {vers} */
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

VYR_BEGIN_C

pmeta_model *pmeta_model_alloc(int no_p_obj);
void pmeta_model_release(void *handle_var);
pmeta_model *pmeta_model_resolve(const void *handle);
int pmeta_model_of_ptr(const void *model_ptr, pmeta_model **out);
P_object *pmeta_get_p_obj(void *handle);
int pmeta_share_p_obj(void *handle, P_object *p);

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
