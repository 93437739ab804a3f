/*
** The model header object: the persistent metadata of one model (its
** declarations, scope entries, dependencies, user revisions, parameters,
** family-table instances, box, unique id and member names) and the
** P_OBJECT section that carries it in a model file.
**
** A P_object is reference counted: ref_count at or below 0 means freed, and
** every operation checks it first. A generic owns one reference to each of
** its instances in a_inst_obj, which stays sorted by sort name (old_name
** when set, else name, case-insensitive); an instance's own a_inst_obj
** stays empty. Records keep their stored field order; arrays are xars of
** native pointers or records.
**
** Process-wide state (switches, the two unstable slots) is unguarded: all
** use runs on the caller's thread under the engine's lock.
*/
#pragma once

#include <cstdint>

#include "modelfile/vizdd.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

struct p_depend;       /* the dependency record (modeldata/pobjdep.h) */
struct pmeta_dep_data; /* the dependency database (modeldata/depdb.h) */
struct pfa_file;

enum : int32_t {
    POBJ_NAME_SIZE = 32,    /* scope, revision and parameter names */
    POBJ_COMMENT_SIZE = 81, /* revision comments, string values, declarations */
    POBJ_MEMBER_SIZE = 67,  /* member names */
    POBJ_BUFFER_NAME_SIZE = 64,
    POBJ_FOUND = 105,
    POBJ_NOT_FOUND = 0,
    POBJ_BAD_DATA = 100,
    /* parameter value types */
    POBJ_VALUE_DOUBLE = 50,
    POBJ_VALUE_STRING = 51,
    POBJ_VALUE_INT = 52,
    POBJ_VALUE_BOOL = 53,
    POBJ_VALUE_WORD = 54,
    POBJ_VALUE_NONE = 58,
    POBJ_VALUE_PAIR_NW = 60,
    POBJ_VALUE_TRIPLE = 61,
    POBJ_VALUE_PAIR_WW = 62,
};

/* state_bits */
enum : int32_t {
    POBJ_STATE_NO_OWN_DEPS = 0x1,
    POBJ_STATE_NO_OWN_PARAMS = 0x2,
    POBJ_STATE_MARK_4 = 0x4,
    POBJ_STATE_MARK_8 = 0x8,
    POBJ_STATE_PRE_L03 = 0x10,
    POBJ_STATE_VERIFY_ACCESS = 0x20,
};

/* changed_flags bit set when revnum_std is bumped. */
enum : int32_t { POBJ_CHANGED_REVNUM = 0x2 };

struct pobj_scope {
    int32_t type;
    int32_t proj_index;
    int32_t revnum;
    char16_t name[POBJ_NAME_SIZE];
};

/* Seven ints; the first six are stored. */
struct pobj_time {
    int32_t tm_sec;
    int32_t tm_min;
    int32_t tm_hour;
    int32_t tm_mday;
    int32_t tm_mon;
    int32_t tm_year;
    int32_t tm_wday;
};

struct pobj_usr_rev {
    char16_t name[POBJ_NAME_SIZE];
    char16_t comment[POBJ_COMMENT_SIZE];
    char16_t rel_level[POBJ_NAME_SIZE];
    char16_t rev_string[POBJ_NAME_SIZE];
    pobj_time mod_time;
    int32_t action;
};

/* The value of a parameter, chosen by type. */
union pobj_value_data {
    double d_val;
    char16_t s_val[POBJ_COMMENT_SIZE];
    int32_t i_val;
    int16_t l_val;
    struct {
        char *text;
        char16_t *wtext;
    } nw; /* 60 */
    struct {
        int32_t number;
        char16_t *first;
        char16_t *second;
    } triple; /* 61 */
    struct {
        char16_t *first;
        char16_t *second;
    } ww; /* 62 */
};

struct pobj_value {
    int32_t type;
    pobj_value_data value;
};

struct pobj_param {
    int32_t class_; /* stored as "class" */
    int32_t access;
    int32_t changed;
    int32_t copy_of_generic;
    char16_t name[POBJ_NAME_SIZE];
    pobj_value value;
    int32_t id;
    int32_t type;
};

struct pobj_appl_data {
    double bounding_box[2][3];
};

struct pobj_uobj_id {
    int32_t time;
    int32_t random_num;
    int32_t hostid;
};

struct pobj_member_name {
    int32_t feat_id;
    char16_t name[POBJ_MEMBER_SIZE];
};

struct P_object {
    char16_t **declaration; /* xar of owned wide strings */
    pobj_scope *scope;      /* xar of records */
    p_depend **depend;      /* xar of owned records (a chunked copy while written) */
    char16_t *name;         /* instance name; null or empty in a generic */
    int32_t inst_hidden;
    P_object **a_inst_obj;     /* xar of counted references, sorted by sort name */
    pobj_usr_rev *usr_rev;     /* xar of records */
    pobj_param **user_symbols; /* xar of owned records */
    int32_t flag;              /* parameters changed */
    int32_t revnum_std;
    int32_t changed_flags; /* in memory only */
    pmeta_dep_data *dep_db;
    char16_t *old_name;
    pobj_appl_data *appl_data;
    pobj_uobj_id *uobj_id;
    int32_t last_read;
    pobj_member_name *names; /* xar of records */
    int32_t state_bits;      /* in memory only */
    int32_t ref_count;
    double length_to_SI;
};

/* The P_OBJECT section's file record: a model file, or a plain file when
** the model-file open failed. */
struct pobj_file {
    pfa_file *pfa;
    VIZ_FILE *viz;
};

typedef int (*pobj_traverse_fn)(P_object *generic, P_object *instance, void *user_data);

VYR_BEGIN_C

/* ---- life cycle, copies and the data-dictionary tables ---- */
int alloc_p_obj(P_object **out);
int reference_p_obj(P_object **cursor, P_object *object);
int free_p_obj(P_object *p);
int free_a_inst_obj(P_object *generic);
int copy_p_obj(P_object **target, P_object *source);
P_object *instanceless_p_obj_copy(P_object *object);
int pobj_memcpy(P_object **target, P_object *source);
int set_inst_without_deps(int value);
int get_inst_without_deps(void);
int set_drop_common_name(int value);
int get_drop_common_name(void);
/* The P_object table entry and the stand-alone entries. */
VIZ_DD_ENTRY *pobj_table(void);
VIZ_DD_ENTRY *pobj_user_rev_table(void);
VIZ_DD_ENTRY *pobj_uobj_id_table(void);
/* The post-read fix-up, over the generic and its instances. */
int pobj_fix_after_read(P_object *generic, int file_version, int status);
/* 1 when the object holds one of the two unstable slots (its depend is then
** the chunked copy). */
int pobj_is_unstable(const P_object *p);

/* ---- instances and names ---- */
int find_index_for_inst_name(P_object *generic, const char16_t *name, int *index);
P_object *find_name_in_p_obj(P_object *p, const char16_t *name);
int find_p_obj_and_owner_by_name(P_object *p, const char16_t *name, int ignored, P_object **owner, P_object **found);
P_object *find_new_name_in_p_obj(P_object *generic, const char16_t *name);
P_object *find_old_name_in_p_obj(P_object *generic, const char16_t *name);
int is_instance_p_obj(const P_object *p);
int p_obj_get_instances(P_object *generic, P_object ***out);
P_object **pobj_put_instances(P_object *generic, P_object **instances);
int pobj_traverse_instances(P_object *generic, pobj_traverse_fn fn, void *user_data);
int p_obj_extract_instance(P_object *generic, int index, char16_t **name, char16_t **old_name, P_object **instance);
int pobj_is_infetched(void *ignored, P_object *p, const char16_t *name);
int pobj_set_inst_p_obj(P_object *generic, P_object *instance, int *index);
int pobj_set_inst_p_obj_wrap(P_object *generic, P_object *instance);
P_object *p_obj_add_instance_by_name(P_object *generic, const char16_t *name, const char16_t *old_name);
P_object *p_obj_import_instance(P_object *generic, const char16_t *old_name, const char16_t *new_name);
int p_obj_remove_duplicate_instances(P_object *generic);
int p_obj_sync_fetched_instances(P_object *generic, int flag);
/* new_name is upper-cased in place. */
int change_names_in_p_obj(P_object *p, const char16_t *old_name, char16_t *new_name);
int change_names_in_p_obj_low(P_object *p, const char16_t *old_name, char16_t *new_name, int moving);
int p_obj_was_externally_renamed(const P_object *p);
int reset_inst_old_name_in_pobj(P_object *p, int recurse);
int sort_a_inst_obj(P_object *generic);
int a_inst_obj_callback(const void *a, const void *b);
int p_obj_promote_instance(P_object *generic, const char16_t *name);
int set_p_object_name(P_object *p, const char16_t *name);
int set_p_object_old_name(P_object *p, const char16_t *name);
char16_t *pobj_get_name(P_object *p);
char16_t *pobj_get_old_name(P_object *p);
int pobj_put_name(P_object *p, const char16_t *name);
int p_obj_get_inst_hidden(const P_object *p);
int pobj_set_inst_hidden(P_object *p, int value);
int p_obj_get_old_name_into(const P_object *p, char16_t *buffer);
int replace_names_in_p_obj(P_object *p);
int p_obj_strip_instance_names(P_object *generic);
int split_former_name(const char16_t *name, char16_t **former, char16_t **current);
const char16_t *former_name_of(const char16_t *name);
int copy_current_name(const char16_t *name, char16_t *target);
void strip_former_name_in_place(char16_t *name);
int get_p_obj_wsp_version(const P_object *p, int *out);
int set_p_obj_wsp_version(P_object *p, int version, int recurse);
int get_p_obj_revnum(const P_object *p);
int pobj_bump_revnum(P_object *p);
void p_obj_print_instance_names(P_object *generic);

/* ---- the P_OBJECT section ---- */
int write_p_obj(VIZ_FILE *file, P_object *p);
int read_p_obj(VIZ_FILE *file, P_object **p, int strip);
/* Opens path (version above 0: that version) for reading or for output at
** file_version (0: the current one; negative: kept). Null on failure. */
pobj_file *gen_open_p_obj(const char16_t *path, int for_reading, int version, int file_version);
int pobj_file_close_input(pobj_file *f);
int pobj_file_close_output(pobj_file *f);
/* Without the model file's tail: for an output whose rest was copied from
** another model file, which carries its own. */
int pobj_file_close_output_no_tail(pobj_file *f);
/* Replaces the P_OBJECT section of target by p's: 1 or 0. The original
** stays as it was on any failure. */
int pobj_replace_section(P_object *p, const char16_t *source, const char16_t *target, int version);
int pobj_wsp_stub_get(const char16_t *path, int version, int *out);
int pobj_wsp_stub_none(void);
int pobj_wsp_version_is_valid(int version);

VYR_END_C
