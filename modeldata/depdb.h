/*
** The model and dependency database of a model header: a table of the
** models this model depends on (model_db) and a table of dependency
** records naming one of them, a dependency type and the object of the
** owning model that causes the dependency (dep_db).
**
** Ids are stable indexes: a removed record leaves a null slot that later
** additions reuse, and only trailing null slots are trimmed. Model id -3
** stands for the owning model itself. While a model is loaded its entry may
** be bound to the session's model object (run_time_ptr); a bound entry's
** names and revisions come from the session.
**
** Stored through the table "p_dep_db" inside the P_OBJECT section and as
** the "DEPDB_DATA" section.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "modelfile/vizdd.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

struct P_object;

enum {
    DEPDB_OWNER_ID = -3,       /* model id of the owning model */
    DEPDB_NAME_SIZE = 140,     /* units of the name block's model name */
    DEPDB_GENERIC_SIZE = 32,   /* units of the name block's generic name */
    DEPDB_FILE_NAME_MAX = 999, /* characters of a converted dependency's file name */
    DEPDB_OBJ_TYPE_SELF = 312, /* object type that takes the record's own id */
};

struct pmeta_dep_stamp {
    int32_t major_rev;
    int32_t minor_rev;
    int32_t revnum_std;
};

struct pmeta_model_entry {
    int32_t model_t_type;
    wchar16 *model_name;   /* owned; may be null while bound */
    wchar16 *generic_name; /* owned; null unless an instance */
    void *run_time_ptr;    /* session model object {id, type, ...} or null */
    pmeta_dep_stamp stamp;
};

struct pmeta_dep_rec {
    int32_t to_model_id;
    int32_t dep_type;
    int32_t obj_id;
    int32_t obj_type;
};

struct pmeta_dep_data {
    pmeta_model_entry **model_db; /* xar; null slots are free */
    pmeta_dep_rec **dep_db;       /* xar; null slots are free */
};

/* The object pair of a dependency record. */
struct pmeta_obj_pair {
    int32_t obj_id;
    int32_t obj_type;
};

/* A caller's object name {name, instance name}, both narrow file names. */
struct vyrobj_name {
    const char *name;
    const char *inst_name;
};

typedef int (*pmeta_dep_check_fn)(void *model, pmeta_obj_pair *pair, void *data);
typedef int (*pmeta_entry_visit_fn)(pmeta_model_entry *entry, void *target);
typedef int (*pmeta_db_visit_fn)(void *model, pmeta_model_entry ***model_db, void *data);

VYR_BEGIN_C

/* ---- life cycle ---- */
/* Two empty arrays, or a deep copy of source. Null out of memory. */
pmeta_dep_data *pmeta_alloc_dep_data(const pmeta_dep_data *source);
void pmeta_free_dep_data(pmeta_dep_data **db);
void pmeta_free_model_entry(pmeta_model_entry *entry);

/* ---- tables ---- */
VIZ_DD_ENTRY *pmeta_dep_db_dd_entry(void);
/* Replaces the row row_name of table by "p_dep_db" named new_name; the row,
** or null when absent. */
VIZ_DD_ENTRY *pmeta_replace_dep_db_entry(VIZ_DD_ENTRY *table, const char *row_name, const char *new_name);
/* The table's callbacks. */
int pmeta_dep_data_write_begin(void *record, VIZ_DD_ENTRY *entry, VIZ_FILE *file, int level);
int pmeta_dep_db_table_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file);
void *pmeta_mdl_name_addr(VIZ_DD_ENTRY *entry, VIZ_FILE *file, void *record);
void *pmeta_mdl_generic_name_addr(VIZ_DD_ENTRY *entry, VIZ_FILE *file, void *record);
int pmeta_mdl_rec_read_end(void *record, VIZ_DD_ENTRY *entry, VIZ_FILE *file, int level);
int vyr_adjust_names_on_copy(void *record, VIZ_DD_ENTRY *entry, VIZ_FILE *file, int level);

/* ---- model entries ---- */
/* Index of the entry of (name, generic, type); -3 when it names the owner,
** -1 when none. *free_slot: the first null slot, -1 when none. */
int pmeta_find_dep_model_by_name(const wchar16 *owner_name, int owner_type, pmeta_model_entry **model_db,
                                 const wchar16 *name, const wchar16 *generic, int type, int *free_slot);
/* 1 when a new entry was added (*index its id); 0 when one matched (*index
** its id or -3), or for a null array (*index -1). */
int pmeta_add_model_rec(const wchar16 *owner_name, int owner_type, pmeta_model_entry ***model_db, const wchar16 *name,
                        const wchar16 *generic, int type, int *index);
/* Binds the entry to the session model of its name when that is loaded. */
void pmeta_see_if_model_is_in_memory(const wchar16 *owner_name, int owner_type, pmeta_model_entry *entry);
/* Refreshes a bound entry's names and revisions from the session. */
void pmeta_refresh_model_rec(pmeta_model_entry *entry);
void pmeta_detach_all(pmeta_model_entry **model_db);
/* 1 when the entry of old took the names of new (object names). */
int pmeta_replace_object_in_dep_db(pmeta_dep_data *db, const vyrobj_name *old_name, const vyrobj_name *new_name);
/* New wide strings (the caller frees them) and the type; 1, or 0. */
int pmeta_vyrobj_to_mdl_data(const vyrobj_name *object, wchar16 **name, wchar16 **generic, int *type);
int pmeta_parse_name_ext_to_ws(const char *file_name, wchar16 **name, wchar16 **ext);

/* ---- dependency records ---- */
/* 1 when added; 0 when an identical one exists (*id its id), or for a null
** database or model id -1 (*id -1). An object of type 312 takes the new id
** as obj_id, written back to *pair. */
int pmeta_add_dep_rec(pmeta_dep_data *db, int model_id, int dep_type, pmeta_obj_pair *pair, int *id);
/* Removes record id, and its model entry when no other record names it;
** trailing null slots are trimmed. 1, or 0 for a bad id. */
int pmeta_dep_rec_remove(pmeta_dep_data *db, int id);
/* The next non-null id after id (-1 starts); -2 when none; -1 for a bad id. */
int pmeta_dep_rec_next(const pmeta_dep_data *db, int id);
int pmeta_model_rec_next(const pmeta_dep_data *db, int id);

/* ---- over the session's models ---- */
pmeta_dep_data *pmeta_get_db_from_mdl(void *model, P_object **p_obj, int create);
pmeta_dep_data *pmeta_find_db(void *model, P_object **p_obj);
int pmeta_ensure_dep_data(void *model);
int pmeta_drop_inst_dep_data(void *model);
int pmeta_add_model_by_ptr(const wchar16 *owner_name, int owner_type, pmeta_model_entry ***model_db, void *target,
                           int *index);
int pmeta_dep_mdl_get_next(void *model, int model_id);
int pmeta_dep_get_mdl_data(void *model, int model_id, void **out_model, const wchar16 **name, const wchar16 **generic,
                           int *type);
int pmeta_add_dep(void *owner, void *target, int dep_type, pmeta_obj_pair *pair);
int pmeta_add_converted_dep(void *model, const wchar16 *file_name, int type, int dep_type, pmeta_obj_pair *pair,
                            int rename);
int pmeta_add_converted_dep_renamed(void *model, const wchar16 *file_name, int type, int dep_type,
                                    pmeta_obj_pair *pair);
int pmeta_add_converted_dep_plain(void *model, const wchar16 *file_name, int type, int dep_type, pmeta_obj_pair *pair);
int pmeta_dep_remove(void *model, int dep_id);
int pmeta_dep_get_next(void *model, int dep_id);
int pmeta_dep_get_first(void *model);
int pmeta_dep_get_data(void *model, int dep_id, int *model_id, int *dep_type, pmeta_obj_pair **pair);
int pmeta_dep_get_all(void *model, int dep_id, int *model_id, void **out_model, const wchar16 **name,
                      const wchar16 **generic, int *type, int *dep_type, pmeta_obj_pair **pair);
int pmeta_change_dep_type(void *model, int dep_id, int dep_type);
int pmeta_validate_deps(void *model, pmeta_dep_check_fn check, void *data);
/* The first record in id order of that dependency type whose entry has the
** type and the name (case-insensitive), in the database of the handle's
** P_object; 1 with its object pair and id. */
int pmeta_find_dep_by_name(void *handle, const wchar16 *name, int type, int dep_type, int *obj_type, int *obj_id,
                           int *dep_id);
int pmeta_rename_in_dep_db(P_object *p_obj, const wchar16 *old_name, const wchar16 *new_name, const char *ext);
int pmeta_visit_model_in_db(void *owner, pmeta_model_entry **model_db, void *target, pmeta_entry_visit_fn visitor);
int pmeta_attach_loaded_model(void *model);
void pmeta_detach_unloaded_model(void *model);
int pmeta_visit_session_dbs(pmeta_db_visit_fn visitor, void *data);

VYR_END_C
