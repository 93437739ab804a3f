/*
** Revision information of a loaded model: the version stamp of its record
** (a major and a minor number, the major negative once modified), the
** revision texts (rev_string, with a trailing "+" when modified, and
** rel_level) and the PDM revision record of four strings with its changed
** bits. The record's scope location says which applies: the stamp for a
** located scope ("location:name"), the PDM record for "Linquor".
**
** Model pointers find their record through their session name-list item;
** handles resolve directly (pmetamodel.h). The RTA string and the strings
** of pmeta_get_rev_info_strings live in process-wide buffers that each call
** overwrites; the library uses them from one thread.
*/
#pragma once

#include <cstdint>

#include "modeldata/pmetamodel.h"
#include "platform/vyrexport.h"

struct pmeta_vers_pair {
    int32_t major;
    int32_t minor;
};

enum : int32_t {
    PMETA_SCOPE_SIZE = 64,
    PMETA_REV_TEXT_SIZE = 32,
    PDM_REV_TEXT_SIZE = 81,
    PMETA_RTA_SIZE = 260, /* the RTA buffer, bytes */
    PMETA_RTA_MAX = 30,   /* characters we put into it */
    PMETA_RELATION_FAILED = 26,
};

/* The relation callback handed to the host's registration function. The
** host's "get_model_rta_version_string" fills a buffer of PMETA_RTA_SIZE
** bytes. */
typedef int (*pmeta_relation_fn)(void *model_ptr, const char16_t *name, void *unused, pobj_value *out);

VYR_BEGIN_C

/* ---- version stamp and texts ---- */
int pmeta_get_version(const void *model_ptr, pmeta_vers_pair *out);
void pmeta_set_stamp(const pmeta_vers_pair *pair, const char16_t *scope, void *handle);
void pmeta_get_stamp(void *handle, pmeta_vers_pair *pair, const char16_t **scope);
pmeta_model *pmeta_clear_stamp(void *handle);
int pmeta_get_scope_kind(const void *handle);
void pmeta_set_rev_strings(const char16_t *rev_string, const char16_t *rel_level, void *handle);
void pmeta_get_rev_strings(void *handle, const char16_t **rev_string, const char16_t **rel_level);
void pmeta_get_rev_string(void *handle, const char16_t **rev_string);
void pmeta_get_rel_level(void *handle, const char16_t **rel_level);
void pmeta_clear_rev_strings(void *handle);
void pmeta_drop_usr_rev(void *handle);
int version_pair_compare_abs(pmeta_vers_pair a, pmeta_vers_pair b);
int pair_compare(pmeta_vers_pair a, pmeta_vers_pair b);
int version_is_modified(pmeta_vers_pair pair);
int version_pair_is_zero(pmeta_vers_pair pair);

/* ---- modified state ---- */
int pmeta_version_modified(const void *model_ptr);
int pmeta_ptr_is_modified(const void *model_ptr);
int pmeta_mark_modified(void *handle);
int pmeta_mark_modified_all(void *handle);
int pmeta_mark_modified_inst(void *handle, const char16_t *instance_name);
void p_obj_set_changed_ws(pmeta_model *record);

/* ---- the PDM revision record ---- */
int pmeta_get_pdm_rev_info(const void *model_ptr, P_object *p, pdm_rev_info *out);
int pmeta_has_server_rev(P_object *p);
int pmeta_get_server_rev_info(const void *model_ptr, pdm_rev_info *out);
int pmeta_get_rev_info(void *handle, P_object *p, pdm_rev_info *out);
int pmeta_set_rev_info(void *handle, P_object *p, const pdm_rev_info *record);
int pmeta_set_rev_info_of_ptr(const void *model_ptr, P_object *p, const pdm_rev_info *record);
void pmeta_rev_info_to_strings(void *handle, const pdm_rev_info *record);
void pmeta_set_rev_info_scope(void *handle, const pdm_rev_info *record, const char16_t *scope);
int pmeta_split_rev_string(void *handle, P_object *p);
int pmeta_clear_rev_info(void *handle);
int pmeta_get_rev_info_strings(void *handle, P_object *p, const char16_t **revision, const char16_t **version,
                               const char16_t **branch, const char16_t **release_level, int *changed);
int pmeta_set_rev_info_parts(void *handle, P_object *p, const char16_t *revision, const char16_t *version,
                             const char16_t *branch, const char16_t *release_level, int changed);
void pdm_rev_info_fill(pdm_rev_info *record, const char16_t *revision, const char16_t *version, const char16_t *branch,
                       const char16_t *release_level, int changed);
void pdm_rev_info_copy(const pdm_rev_info *source, pdm_rev_info *target);
void pdm_rev_info_clear(pdm_rev_info *record);
int pmeta_in_cvws(const void *model_ptr);

/* ---- RTA string, relations and the host function ---- */
const char *pmeta_rta_version_string(const void *model_ptr, int *found);
int pdmrev_relation(void *model_ptr, const char16_t *name, void *unused, pobj_value *out);
int pdmrev_register_relations(void);
/* out holds PMETA_REV_TEXT_SIZE units. */
int get_pdm_revision(int type, const char16_t *model_name, char16_t *out);

VYR_END_C
