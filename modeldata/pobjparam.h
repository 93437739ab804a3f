/*
** Parameters of a model header (its user_symbols): named, typed values with
** a class, an access mark and, for member-id parameters, the member id they
** belong to; the value record with its copy and comparison; and the flag
** that tells the writer that parameters changed.
**
** A parameter is known by its name (case-insensitive, at most 31
** characters, kept upper case) and its member id.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "modeldata/pobject.h"
#include "platform/vyrexport.h"

enum {
    POBJ_PARAM_NAME_MAX = 31,
    POBJ_PARAM_GROWTH = 5,
    POBJ_MEMBER_PARAM = 3, /* type of a member-id parameter */
    POBJ_HOST_PARAM_SIZE = 248,
};

/* A pair {number, value}. */
struct pobj_symval_pair {
    int32_t number;
    pobj_value *value;
};

/* A restriction of a symbol definition; kind 1 owns its array. */
struct pobj_restriction {
    int32_t kind;
    void *array; /* xar */
};

struct pobj_symbol_def {
    wchar16 name[POBJ_NAME_SIZE];
    int32_t number;
    int32_t value_type;
    int32_t label_kind;
    wchar16 *label; /* owned */
    wchar16 *text;  /* owned */
    pobj_restriction *restriction;
};

/* The host's parameter value; filled through "SymvalToVyrParamvalue". */
struct pobj_host_param {
    unsigned char bytes[POBJ_HOST_PARAM_SIZE];
};

VYR_BEGIN_C

int pobj_get_user_symbols(P_object *p, pobj_param ***out);
pobj_param **pobj_put_user_symbols(P_object *p, pobj_param **array);
int p_obj_find_param(P_object *p, const wchar16 *name);
int param_index_by_name(pobj_param *const *array, const wchar16 *name);
int param_index_by_name_id(pobj_param *const *array, const wchar16 *name, int id);
/* Appends record (the array takes it); 1, and flag set. */
int p_obj_add_param(P_object *p, pobj_param *record);
int p_obj_add_parameter_low(P_object *p, const wchar16 *name, int id, int value_type, const void *data, int class_);
int p_obj_add_parameter(P_object *p, const wchar16 *name, int id, int value_type, const void *data);
int p_obj_merge_param(P_object *p, const pobj_param *record);
int p_obj_update_value(P_object *p, int index, const pobj_value *value);
/* 1 when target changed. */
int copy_val(pobj_value *target, const pobj_value *source);
int p_obj_set_param_value(P_object *p, const wchar16 *name, int id, int value_type, const void *data);
/* data: a double, a wide string (cut to 80 characters), an int or a 16-bit
** value for types 50 to 53; other types give type 58 and no data. */
void make_param_value(pobj_value *target, int value_type, const void *data);
/* 1 when the stored type is the one requested; out by type as in the
** record (a wide string needs POBJ_COMMENT_SIZE units). */
int pobj_get_param(P_object *p, const wchar16 *name, int requested_type, void *out);
/* A new array (getmem) of host values; free with rlsmem. */
int p_obj_get_params(P_object *p, pobj_host_param **out);
int p_obj_extract_param(P_object *p, int index, wchar16 **name, int *value_type, void **data, int *id, int *class_);
int p_obj_get_access(P_object *p, int index);
int p_obj_reset_params(P_object *p, int growth);
int p_obj_remove_param(P_object *p, int index);
int p_obj_remove_no_access_params(P_object *p);
int p_obj_remove_class2_params(P_object *p);
int p_obj_set_param_class(P_object *p, const wchar16 *name, int class_);
int p_obj_remove_param_everywhere(P_object *generic, const wchar16 *name);
int p_obj_clear_instance_params(P_object *generic);
int p_obj_renumber_member_id(P_object *p, int old_id, int new_id);
pobj_param *p_obj_get_or_add_param(P_object *p, const wchar16 *name, int id, int class_);
int p_obj_has_member_param(P_object *p, int member_id);
/* Member counts made to agree with bom_count (never past the member limit),
** duplicate parameters removed; recursive over instances. */
int p_obj_normalize(P_object *p, int unused);
int p_obj_get_flag(P_object *p);
int p_obj_set_flag(P_object *p, int value);
void pobj_free_user_symbols(pobj_param ***array);
/* A new record with its own copy of what the value owns; null for null or
** no memory. */
pobj_param *pobj_copy_param(const pobj_param *source);

pobj_value *symval_copy(const pobj_value *value);
void symval_release(pobj_value *value);
pobj_symval_pair *symval_pair_copy(const pobj_symval_pair *pair);
void symval_pair_release(pobj_symval_pair *pair);
int symbol_def_init(pobj_symbol_def *target, const wchar16 *name, int number, int value_type, const int32_t *label_kind,
                    const wchar16 *label, const wchar16 *text, pobj_restriction *restriction);
void symbol_def_release(pobj_symbol_def *def);
int symbol_values_compare(const pobj_value *left, const pobj_value *right, const pobj_symbol_def *def);

VYR_END_C
