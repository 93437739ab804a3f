/*
** Dependencies of a model header: the record naming one model this model
** depends on (kind, revision, version stamp, covered member ids), its
** data-dictionary table "depend", the rules by which dependencies are added
** and merged, and the predicates over dependency kinds.
**
** A kind above 0 is a bit set; -1 is a placeholder (dummy) dependency and
** -2, -3, -4 are special kinds. Arrays of records are xars of pointers.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "modelfile/vizdd.h"
#include "modelfile/vizrev.h"
#include "platform/vyrexport.h"

struct P_object;

enum {
    PDEP_NAME_SIZE = 140,    /* units of model_name, terminator included */
    PDEP_REASON_SIZE = 32,   /* units of reason, terminator included */
    PDEP_MAX_COUNT = 511996, /* entries a dependency array may hold */
    PDEP_GROWTH = 100,       /* growth of copied dependency arrays */
    /* add_dependency */
    PDEP_ADDED = 0,
    PDEP_MERGED = 105,
    PDEP_FULL = 78,
    PDEP_BAD_ARG = 92,
    PDEP_NOT_FOUND = -4,
};

/* The version stamp is a VYR_REVVER: major_vers {vers, alias_name[32]},
** minor_vers {vers}. */
struct p_depend {
    wchar16 model_name[PDEP_NAME_SIZE];
    int32_t model_type;
    int32_t revnum;
    int32_t bom_count;
    int32_t dep_type;
    VYR_REVVER stamp;
    wchar16 reason[PDEP_REASON_SIZE];
    int32_t *comp_ids;       /* xar */
    int32_t *comp_dep_types; /* xar, parallel to comp_ids */
};

/* Positive kinds in bits, zero and negative ones each once in list. */
struct dep_type_str {
    int32_t bits;
    int32_t *list; /* xar or null */
};

typedef int (*dep_type_pred_fn)(int kind);

VYR_BEGIN_C

/* ---- tables ---- */
/* The "depend" entry (a chunked array of whole records, step 4) with its 9
** rows; offset 0: an owner copies it into its table at its own offset. */
VIZ_DD_ENTRY *pobj_depend_dd_entry(void);
/* The stand-alone "stamp" entry over a VYR_REVVER. */
VIZ_DD_ENTRY *pobj_stamp_dd_entry(void);

/* ---- kinds ---- */
int dep_type_is_dummy(int kind);
int dep_type_has_comp_ids(int kind);
int dep_type_lists_members(int kind);
int dep_type_test_a(int kind);
int dep_type_test_b(int kind);
int dep_type_test_c(int kind);
int dep_type_test_d(int kind);
int dep_type_test_e(int kind);
int dep_type_test_f(int kind);

/* ---- records and arrays ---- */
/* target becomes a copy of source with arrays of its own; member kinds that
** do not match the member ids are rebuilt from the record's kind. 1, or 0
** out of memory (target then without arrays). */
int copy_depend(p_depend *target, const p_depend *source);
p_depend *dup_depend(const p_depend *source);
/* A new array of copies (growth PDEP_GROWTH); null stays null. */
p_depend **copy_depend_array(p_depend *const *array);
void free_depend(p_depend *record);
/* Names of dependency records were changed in place by code outside this
** module: lookups that index them start again. */
void pobj_keys_edited(void);
/* Frees every record and the array; *array becomes null. */
void free_depend_array(p_depend ***array);
/* Frees every record, keeping (or creating) an empty array. */
void reset_depend_array(p_depend ***array);
/* Frees and removes element index; 1, or 0 out of range. */
int remove_depend_at(p_depend ***array, int index);
/* Appends kind for member id to the record's member arrays; 1, or 0 out of
** memory. */
int depend_add_member(p_depend *record, int member_id, int kind);

/* ---- adding ---- */
/* Adds or merges a dependency into *array (made when null): PDEP_ADDED,
** PDEP_MERGED, PDEP_FULL or PDEP_BAD_ARG. unused is ignored. */
int add_dependency(p_depend ***array, const wchar16 *name, int model_type, int unused, int kind,
                   const VYR_REVVER *stamp, const wchar16 *reason, int member_id);
/* The reason prefix of placeholder dependencies of parts and assemblies
** (copied; null clears it) and the modelling switch (gives the previous). */
void pobj_set_dep_reason_prefix(const wchar16 *prefix);
const wchar16 *pobj_get_dep_reason_prefix(void);
int pobj_set_modeling_switch(int value);
int pobj_get_modeling_switch(void);
/* Kind -1 with a reason beginning "[MODELING]" while the switch is on. */
int p_obj_dep_is_modeling(int kind, const wchar16 *reason);
/* Brings the name decoration of a matching dependency up to date: 1 when
** one matched, else 0. */
int p_obj_update_dep_name(p_depend **array, const wchar16 *new_name, int model_type, int kind);

/* ---- dependency type strings ---- */
int add_to_dep_type_str(int kind, dep_type_str *str);
int add_dep_type_str(const dep_type_str *from, dep_type_str *to);
int del_dep_t_from_type_str(int kind, dep_type_str *str);
int set_dep_type_str(dep_type_str *str, int kind);
int dep_type_str_has(const dep_type_str *str, int kind);
/* 1 when pred holds for one of the kinds the string holds. */
int dep_type_str_any(const dep_type_str *str, dep_type_pred_fn pred);
void free_dep_type_str(dep_type_str *str);

VYR_END_C

/* What p_obj_get_deps gives per dependency. */
struct pobj_dep_info {
    char file_name[260];      /* the generic's file name with its extension */
    char inst_file_name[260]; /* instance<generic>.ext, empty without instance */
    int32_t kind;
    int32_t bom_count;
    wchar16 *reason; /* owned, null when empty */
};

VYR_BEGIN_C

/* ---- on a P_object (a freed one is reported and gets the neutral value) ---- */
int add_p_object_dependency(P_object *p, const wchar16 *name, int model_type, int revision, int kind,
                            const VYR_REVVER *stamp, const wchar16 *reason);
int pobj_add_dependency(P_object *p, const wchar16 *name, int model_type, int revision, int kind,
                        const VYR_REVVER *stamp, const wchar16 *reason, int member_id);
/* The member id used: a kind-0x80000 import with id -1 gets a new one
** below every member id in use, from -1001 down. */
int p_obj_import_dependency(P_object *p, const wchar16 *name, int model_type, const wchar16 *reason, int member_id,
                            int kind);
/* 0 removed, PDEP_NOT_FOUND. */
int pobj_rm_dependency(P_object *p, int kind, const wchar16 *name, int model_type);
int remove_dummy_deps_from_p_obj(P_object *p);
int remove_hidden_deps_from_p_obj(P_object *p);
int pobj_rm_accelerator_dep(void *unused, P_object *p, const int *model_type);
int p_obj_clear_dep_kind_bits(P_object *p);
int rename_scope_and_dep(int model_type, const wchar16 *old_name, const wchar16 *new_name, const wchar16 *generic,
                         P_object *p);
int append_new_name_in_p_obj(P_object *p, int model_type, const wchar16 *name, const wchar16 *new_part);
/* A new array (getmem) of count infos; free it with p_obj_free_deps. */
int p_obj_get_deps(P_object *p, pobj_dep_info **out);
void p_obj_free_deps(pobj_dep_info *infos, int count);
/* Member ids are filtered to members of the object; the filtered array is
** valid until the next call. 1, or 0 out of range (outs null or 0). */
int p_obj_extract_dep(P_object *p, int index, const p_depend **record, int *model_type, int *kind, int *bom_count,
                      int *member_count, const int32_t **member_ids, const wchar16 **reason);
int new_p_obj_extract_dep(P_object *p, int index, const p_depend **record, int *model_type, int *kind, int *bom_count,
                          int *member_count, const int32_t **member_ids, const int32_t **member_kinds,
                          const wchar16 **reason);
int p_obj_comp_ids_consistent(P_object *p);
int p_obj_has_dependency(P_object *p, int kind, const wchar16 *name, int model_type, int member_id);
int pobj_get_dependencies(P_object *p, p_depend ***out);
p_depend **pobj_put_dependencies(P_object *p, p_depend **array);
int p_obj_copy_dependencies(P_object *source, P_object *target);
void p_obj_free_depend(P_object *p);

VYR_END_C
