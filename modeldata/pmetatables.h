/*
** Smaller pieces of the metadata store that the model header leans on:
** the process-wide revision text and release level with the write-globals
** switch (how a P_OBJECT section carries a model's revision strings), the
** dependency-line text form of older P_OBJECT sections, the data-dictionary
** tables of the small metadata records (times, ids with types, revisions,
** modify types, layers, the model status) with their table-init callbacks,
** and the host's model-status operations table.
**
** Process-wide state, unguarded: one thread under the engine's lock.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "modeldata/pobject.h"
#include "modelfile/vizdd.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

struct p_depend;

enum {
    PMETA_GLOBAL_SIZE = 32, /* units of the revision text and release level */
    PDEP_LINE_SIZE = 512,   /* units a dependency line may need */
    PDEP_REASON_MAX = 31,   /* characters of a reason read from a line */
    PMETA_IDS_TYPES_LEN = 10,
    PMETA_ITEMS_CHUNK = 10,
    PMETA_GLOBAL_REL_LEVEL = 0,
    PMETA_GLOBAL_REV_STRING = 1,
};

struct pmeta_ids_types {
    int32_t id;
    int32_t db_type;
};
struct pmeta_rev {
    int32_t major_rev;
    int32_t minor_rev;
};
struct pmeta_modify_type {
    pmeta_ids_types ids_types[PMETA_IDS_TYPES_LEN];
    int32_t mod_type;
};
struct pmeta_layer {
    int32_t feat_id;
    int32_t layer_id;
    int32_t back_layer_id;
};
struct pmeta_array_size {
    pmeta_ids_types ids_types[PMETA_IDS_TYPES_LEN];
    int32_t size;
};
struct pmeta_rev_arr_size {
    pmeta_rev rev;
    void *array_sizes; /* har of pmeta_array_size */
};
struct pmeta_rev_modif_type {
    pmeta_rev rev;
    pmeta_modify_type *modif_types; /* xar */
};
struct pmeta_rec_uobj_id {
    pobj_uobj_id *uobj_id;
    int32_t dbkey_count;
};
struct pmeta_obj_table {
    int32_t db_type;
    wchar16 name1[260];
    wchar16 name2[260];
};
struct pmeta_inst_names {
    wchar16 name1[32];
    wchar16 name2[32];
};
struct pmeta_u_item {
    int32_t type;
    int32_t aux_type;
    int32_t id;
    int32_t aux_id;
};
struct pmeta_model_item {
    pmeta_u_item u_item;
    int32_t reg_status;
    int32_t revnum;
    int32_t passw;
    int32_t prev_feat_id;
};
struct pmeta_ids_types_names {
    int32_t id;
    int32_t db_type;
    wchar16 sub_type[32];
    wchar16 name_tgt[32];
    wchar16 name_src[32];
};

/* The model-status record ("mdl_status_ptr"). The fields after
** ignore_notify_mtrack are the host's and never stored. */
struct mdl_status {
    pmeta_layer *layer_list;           /* xar */
    pmeta_rev_arr_size *rev_arr_sizes; /* xar */
    pmeta_modify_type *modify_types;   /* xar */
    pmeta_obj_table *obj_table;        /* xar */
    wchar16 *orig_name;
    pmeta_inst_names *inst_names;          /* xar */
    pmeta_rev_modif_type *rev_modif_types; /* xar */
    void *mod_track_data;
    void *model_items_data; /* har of pmeta_model_item pointers */
    pmeta_rec_uobj_id *cur_uiobj;
    int32_t ignore_notify_mtrack;
    void *host_array;   /* freed with the record */
    void *host_objects; /* xar of host objects ("SCFreeObject") */
    void *host_object;
    void *host_field;    /* released through the operations table */
    int32_t read_word_a; /* cleared when a record is read */
    int32_t read_word_b;
};

/* The host's model-status operations; models are session model objects. */
struct mdl_status_ops {
    mdl_status *(*get)(void *model);
    void (*set)(void *model, mdl_status *record);
    VIZ_DD_ENTRY *(*mod_track_entry)(void);
    void (*free_mod_track)(mdl_status *record);
    void (*free_model_items)(mdl_status *record);
    void (*free_host_field)(mdl_status *record);
};

VYR_BEGIN_C

/* ---- revision text, release level, write-globals ---- */
/* A text points the slot at the buffer and copies at most 31 characters;
** null clears the slot and empties the buffer. */
void pmeta_set_rev_global(const wchar16 *text);
void pmeta_set_rel_global(const wchar16 *text);
const wchar16 *pmeta_get_rev_global(void);
const wchar16 *pmeta_get_rel_global(void);
/* Empties both buffers (and drops what the slots held) before a read. */
void pmeta_clear_rev_globals(void);
int pmeta_set_write_globals(int value);
int pmeta_get_write_globals(void);
/* The global-string entry of row which (PMETA_GLOBAL_REL_LEVEL or
** PMETA_GLOBAL_REV_STRING): written while write-globals is on, else read
** only. */
VIZ_DD_ENTRY *pmeta_global_string_dd_entry(int which);
/* The end of a P_object write: both slots cleared, write-globals off. */
void pmeta_end_global_strings_write(void);
int pmeta_rev_read_end(void *value, void *record, VIZ_DD_ENTRY *field, VIZ_DD_ENTRY *table, VIZ_FILE *file, int level);
int pmeta_rel_read_end(void *value, void *record, VIZ_DD_ENTRY *field, VIZ_DD_ENTRY *table, VIZ_FILE *file, int level);

/* ---- dependency lines ---- */
/* 1 when line parsed as a dependency line of section format 1 to 4. A name
** over 139 characters or a stamp text over 127 is refused; the reason is
** cut at 31 characters. */
int parse_dep_line(const wchar16 *line, int format, p_depend *record);
/* The line of the format-3/4 form, ending in "\n", into buffer (at least
** PDEP_LINE_SIZE units); gives its length. */
int write_dep_line(wchar16 *buffer, const p_depend *record);
/* At most max characters of text into reason, ended at a line feed. */
void dep_line_reason(const wchar16 *text, wchar16 *reason, int max);

/* ---- tables ---- */
VIZ_DD_ENTRY *pmeta_vyr_time_dd_entry(void);     /* inline record */
VIZ_DD_ENTRY *pmeta_vyr_time_ptr_dd_entry(void); /* pointer entry */
VIZ_DD_ENTRY *pmeta_ids_types_dd_entry(void);
VIZ_DD_ENTRY *pmeta_conn_components_dd_entry(void);
VIZ_DD_ENTRY *pmeta_rev_dd_entry(void);
VIZ_DD_ENTRY *pmeta_modify_types_dd_entry(void);
VIZ_DD_ENTRY *pmeta_layer_list_dd_entry(void);
VIZ_DD_ENTRY *pmeta_rev_modif_types_dd_entry(void);
VIZ_DD_ENTRY *pmeta_rec_uobj_id_dd_entry(void);
VIZ_DD_ENTRY *pmeta_mdl_status_dd_entry(void);
VIZ_DD_ENTRY *pmeta_model_items_dd_entry(void);
VIZ_DD_ENTRY *pmeta_ids_types_names_dd_entry(void);
/* Table-init of usr_rev and User_rev: row mod_time gets the inline time. */
int pmeta_usr_rev_table_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file);
/* The process-wide modify-types array a model-status read collects. */
pmeta_modify_type **pmeta_global_modify_types(void);
/* The parameter value variant: its four alternatives and their select. */
VIZ_DD_ENTRY *pmeta_value_alternatives(int *count);
void *pmeta_value_select(void *value, void *parent);

/* 1 while p is being written (its depend is then a chunked copy). */
int pmeta_p_obj_is_unstable(const P_object *p);

/* ---- model status ---- */
void mdl_status_set_ops(const mdl_status_ops *ops);
void mdl_status_get_ops(const mdl_status_ops **out);

VYR_END_C
