/*
** The session name lists: the session's directory of models, one list per
** kind of model, each an array of items naming a model, where it lives,
** which version it is, and carrying its in-memory object and metadata
** record. A model in the session is addressed by (list, id): the item's
** index in bits 0 to 18, its slot's reuse count above. Until name_list_init
** runs the lists do not exist and every lookup finds nothing.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

struct pfa_file;
struct DbmsOp_Info;
struct attached_pair;
struct vyrappdata_rec; /* application-data record (modelfile/vizversions.h) */

enum {
    NL_NAME_SIZE = 32, /* 31 characters and the terminator */
    NL_INDEX_MASK = 0x7FFFF,
    NL_REUSE_SHIFT = 19,
    NL_REUSE_MAX = 4095,
    NL_LISTS = 19, /* list numbers run below this */
};
/* Item flags. */
enum {
    NL_FL_MARKED = 0x2,
    NL_FL_HIDDEN = 0x4,
    NL_FL_IN_PACKAGE = 0x8,
    NL_FL_PACKAGE = 0x10,
    NL_FL_NEW = 0x20,
    NL_FL_UD_LOADED = 0x80,
    NL_FL_UD_RECORDS = 0x100,
};
/* Home types. */
enum { NL_HOME_NONE = 0, NL_HOME_DEFAULT = 1, NL_HOME_SET = 2 };
/* Notification events. */
enum {
    NL_EV_ADD = 0,
    NL_EV_REMOVE = 1,
    NL_EV_RENAME = 2,
    NL_EV_MODEL = 3,
    NL_EV_DEFAULT_HOME = 4,
    NL_EV_EMPTY = 5,
    NL_EV_HOME_TYPE = 6,
};

struct name_list_item {
    pfa_file *home; /* directory record, owned */
    int32_t home_type;
    int32_t version;
    wchar16 name[NL_NAME_SIZE]; /* upper-cased; empty marks a free slot */
    wchar16 *generic;           /* owned block of NL_NAME_SIZE, or null */
    void *model;                /* the session's model object: {id, type, ...} */
    int32_t reuse;
    int32_t language;
    vyrappdata_rec **appdata; /* xar of application-data records */
    int32_t tag;
    attached_pair *attached;
    void *user_data; /* the metadata record, from the host's hooks */
    int32_t flags;
    pfa_file *origin;      /* owned; null for a new item */
    wchar16 *package_path; /* owned */
};

/* Event callbacks: every event but the rename, then the rename. */
typedef void (*nl_notify_fn)(int list, int notify_id, int id, const wchar16 *name, void *data);
typedef void (*nl_rename_fn)(int list, int notify_id, int id, const wchar16 *old_name, const wchar16 *new_name,
                             void *data);
typedef int (*nl_visit_fn)(int list, intptr_t word, void *data);

VYR_BEGIN_C

int name_list_init(void);
int namelist_lock_mutex(void);
int namelist_unlock_mutex(void);

/* ---- lists and lookups ---- */
int get_list_name_by_type(int type);
int name_list_type_of_list(int list);
int name_list_exists(int list);
name_list_item **get_name_list_head(int list);
int get_name_list_count(int list);
name_list_item *get_name_list_item(int list, int id);
int get_name_list_id(int list, const wchar16 *name_or_path);
name_list_item *get_list_item_by_name(int list, const wchar16 *name_or_path);
int name_list_contains(int list, const wchar16 *file_name);
void *get_name_list_ptr(int list, int id);
int put_name_list_ptr(int list, int id, void *model);
void *get_name_list_ptr_by_name(int list, const wchar16 *file_name);
void *get_name_list_ptr_by_file(const wchar16 *file_name);
int first_in_name_list(int list);
int next_in_name_list(int list, int id);
int name_list_visit(int list, nl_visit_fn fn, void *data);
int name_list_visit_low(int list, nl_visit_fn fn, void *data, int by_index);
int name_list_any_visible(void *handler);
int name_list_total_count(void);

/* ---- names, generics, versions ---- */
const wchar16 *get_name_list_name(int list, int id);
int get_name_list_name_copy(int list, int id, wchar16 *out);
int put_name_list_name(int list, int id, const wchar16 *new_name);
const wchar16 *get_name_list_generic(int list, int id);
int put_name_list_generic(int list, int id, const wchar16 *generic);
int get_name_list_generic_copy(int list, int id, wchar16 *out);
int clear_name_list_generic(int list, int id);
int put_name_list_version(int list, int id, int version);
int get_name_list_version(int list, int id);

/* ---- homes ---- */
int put_name_list_home_static(int list, int id, const wchar16 *path, pfa_file *file_record, int home_type);
int put_name_list_home_pfa(int list, int id, pfa_file *file_record, int home_type);
int put_name_list_home_url(int list, int id, const wchar16 *url, int home_type);
/* out holds 260 units. */
int get_name_list_home(int list, int id, int *home_type, wchar16 *out);
int get_name_list_home_type(int list, int id);
int get_name_list_vyre_path(int list, int id, wchar16 *out);
pfa_file *nl_get_home_pfa(name_list_item *item, int *home_type);
pfa_file *get_name_list_home_pfa(int list, int id);
int copy_name_list_home(int list, int id, int list2, int id2);
int get_name_list_full_name(int list, int id, wchar16 *out);
int get_name_list_full_family_name(int list, int id, wchar16 *out);

/* ---- adding and removing ---- */
int add_object_to_namelist_pfa(const wchar16 *path, void *model, int type, pfa_file *home_record);
int add_object_to_namelist(const wchar16 *path, void *model, int type);
int add_new_object_to_namelist(const wchar16 *path, void *model, int type);
int remove_name_list_static(int list, int id, int keep);
int remove_name_list(int list, int id);
int remove_name_list_keep_model(int list, int id);
int nl_check_empty(void);

/* ---- origin and new flag ---- */
int put_name_list_origin(int list, int id, pfa_file *origin, int overwrite_if_null, int use_generic);
int set_name_list_origin_to_new(int list, int id, int delete_origin);
int name_list_clear_new_flag(int list, int id);
int name_list_is_new(int list, int id);
pfa_file *get_name_list_origin(int list, int id);

/* ---- user data ---- */
int put_name_list_userdata(int list, int id, void *meta);
int put_name_list_userdata_quiet(int list, int id, void *meta);
int get_name_list_userdata(int list, int id, void **meta);

/* ---- notifications ---- */
int VyrNameListAddNotification(int event, nl_notify_fn callback, void *data, void *data2);
int VyrNLRenameAddNotification(nl_rename_fn callback, void *data, void *data2);
int name_list_remove_notification(int event, nl_notify_fn callback);
int name_list_remove_notification_id(int event, int notify_id);
int name_list_rename_remove_notification(nl_rename_fn callback);
int name_list_rename_remove_notification_id(int notify_id);

/* ---- changes, handles, records ---- */
int name_list_note_change(int list, int id);
/* language may be null; a language the locale table lacks is not set. */
int add_object_to_namelist_ext(const wchar16 *path, void *model, int type, pfa_file *home_record, pfa_file *origin,
                               void *user_data, const int *language, int is_new);
/* handle: a model's first two words {id, object type}. */
int name_list_rename_generic(const void *handle, int type, const wchar16 *old_generic, const wchar16 *new_generic);
pfa_file *get_model_home_pfa(const void *handle);
int name_list_home_to_pfa(int list, int id, pfa_file *file_record, int *home_type);
int name_list_item_to_pfa(int type, int id, pfa_file *file_record, const wchar16 **generic);
int get_name_list_model_path(int type, const wchar16 *name, int *home_type, int *version, wchar16 *out);
pfa_file *dup_name_list_origin(int list, int id);
pfa_file *get_name_list_origin_generic(int list, int id);
/* The result of a retrieve: origin, package marks, pending application data. */
int put_name_list_retr_info(int list, int id, DbmsOp_Info *dbms_op, int mark_package, int keep_origin, int force,
                            int use_generic, pfa_file *origin);

VYR_END_C
