/*
** The model information record: a host's own view of a model's metadata in
** plain narrow strings and arrays of flat records, independent of the
** P_object and the model record, and the object name by which it names
** models (a generic's file name and an instance's file name, each with its
** extension). Conversions go both ways between a model record and this
** record, and between object names and the store's long names.
**
** Everything a model information record points to is owned by it: free it
** with pmeta_model_info_free. Arrays are xars of pointers to records.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "modeldata/depdb.h"
#include "modeldata/pobject.h"
#include "platform/vyrexport.h"

/* The object name {name, inst_name}; both strings owned getmem blocks. */
typedef vyrobj_name vyrobj;

/* A dependency as exchanged: old_obj is set only after a rename. */
struct pmeta_info_dep {
    vyrobj obj;
    vyrobj old_obj;
    int32_t major_vers;
    int32_t minor_vers;
    int32_t revnum;
    int32_t reserved; /* always 0 */
    int32_t dep_type;
    int32_t bom_count;
};

struct pmeta_info_inst {
    char *name;
    char *old_name;
    pmeta_info_dep **deps; /* xar */
    pobj_param **params;   /* xar */
};

struct pmeta_model_info {
    vyrobj obj;
    int32_t scope_kind;
    char *scope_location_part;
    char *scope_name_part;
    int32_t major_vers;
    int32_t minor_vers;
    int32_t revnum_std;
    int32_t changed_flags;
    char *rel_level;
    char *rev_string;
    pmeta_info_dep **deps;       /* xar */
    pobj_usr_rev **usr_rev;      /* xar of whole copied records */
    pobj_param **params;         /* xar */
    pmeta_info_inst **instances; /* xar */
    pobj_param **sysparams;      /* xar */
};

VYR_BEGIN_C

/* ---- object names ---- */
/* 1 with *out filled: the generic's file name "%ws.%s" and, for an
** instance name, the instance's; 0 ("Bad name %s") without a generic. */
int pom_model_name_to_vyrobj(const wchar16 *model_name, int type, vyrobj *out);
/* The object type of the file name's extension (-2 when it does not
** parse); name (MDL_NAME_BUF units, optional) gets its name field. */
int pmeta_name_to_type(const wchar16 *file_name, wchar16 *name, int *type);
int pmeta_name_to_vyrobj(const wchar16 *file_name, vyrobj *out);
int vyrobj_copy(const vyrobj *source, vyrobj *target);
void vyrobj_free(vyrobj *object);
int vyrobj_compare(const vyrobj *a, const vyrobj *b);
/* 1 when the host's "ModelToVyrMdl" answered 0 for the session model of
** that file name with the further arguments. */
int model_to_vyr_mdl(const wchar16 *file_name, void *arg1, void *arg2);

/* ---- model information records ---- */
int pmeta_model_info_new(pmeta_model_info **out);
pmeta_model_info *pmeta_model_info_dup(const pmeta_model_info *source);
/* target is cleared first; 1, or 0 for a null argument. */
int pmeta_model_info_copy(const pmeta_model_info *source, pmeta_model_info *target);
void pmeta_model_info_free(pmeta_model_info **info);
void pmeta_model_info_clear(pmeta_model_info *info);
/* 1 and *out when found among params (name and member id) or sysparams
** (name); else 0 and null. */
int pmeta_model_info_find_param(const pmeta_model_info *info, const wchar16 *name, int member_id, pobj_param **out);

/* ---- conversions ---- */
pmeta_model_info *pmeta_model_info_from_model(void *handle);
pmeta_model_info *pmeta_file_model_info(const wchar16 *file_name);
/* The information record of the model found by name (pmeta_find_model,
** loading allowed): 0 with *out a new record, 4 (*out null) when no model
** was found, 99 for a null name or out. The two fixed forms pass load 1
** and 0. */
int pmeta_model_info_by_name(const wchar16 *name, int type, pmeta_model_info **out, int load);
int pmeta_model_info_by_name_load(const wchar16 *name, int type, pmeta_model_info **out);
int pmeta_model_info_by_name_noload(const wchar16 *name, int type, pmeta_model_info **out);
int pmeta_model_info_to_model(const pmeta_model_info *info, int with_params, int keep_hidden, void *handle);
/* The three fixed forms: with parameters; without; without, keeping the
** hidden instances. */
int pmeta_set_model_info(const pmeta_model_info *info, void *handle);
int pmeta_set_model_info_no_params(const pmeta_model_info *info, void *handle);
int pmeta_set_model_info_keep_hidden(const pmeta_model_info *info, void *handle);
int pmeta_set_model_info_ver(const pmeta_model_info *info, void *handle);

VYR_END_C
