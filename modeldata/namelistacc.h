/*
** The per-item state of the session name lists beyond the core operations:
** flag and field accessors, application-data records and attached data,
** the table of instance aliases, the log of changed items, saving and
** swapping items, temporary names, and helpers that start from a model
** handle {id, object type} or a model name instead of (list, id).
**
** A missing item gives 0 (or the value each declaration states) without a
** report. The alias table, the change log and the saved item are single
** module-wide states, unguarded like the lists.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "modelfile/vizversions.h"
#include "platform/vyrexport.h"

struct pfa_file;
struct DbmsOp_Info;

enum {
    NL_UD_NOT_OWNED = -1, /* record kind: dropped from the array, never freed */
    NL_ALIAS_NAME_SIZE = 32,
};

/* The application-data record (a user-data value under its key, class "~"
** slot for application-data slots) is the model file's user-data record. */
typedef vyrappdata_rec Vyr_User_Data;

/* Results of the model-handle helpers. */
enum {
    NL_ORIGIN_OK = 0,
    NL_ORIGIN_NEW = -1,
    NL_ORIGIN_NONE = 4,
    NL_ORIGIN_NO_LIST = 12,
    NL_ORIGIN_OTHER_FILE = 91,
    NL_ORIGIN_BAD_ARG = 92,
    NL_ORIGIN_NO_NAME = 100,
    NL_ORIGIN_NO_VERSION = 102,
};

VYR_BEGIN_C

/* ---- flags and small fields ---- */
int name_list_mark_by_name(int list, const wchar16 *name, int on);
int name_list_is_marked_by_name(int list, const wchar16 *name);
/* 4 for a missing item, else 0. */
int name_list_set_hidden(int list, int id, int on);
int name_list_is_hidden(int list, int id);
int name_list_set_in_package(int list, int id, int on, const wchar16 *path);
/* out (260 units, optional) gets the path while the item is in a package. */
int name_list_get_package_path(int list, int id, wchar16 *out);
int name_list_set_package(int list, int id, int on);
int name_list_is_package(int list, int id);
int name_list_set_ud_loaded(int list, int id, int on);
int name_list_is_ud_loaded(int list, int id);
int name_list_set_ud_present(int list, int id, int on);
int name_list_is_ud_present(int list, int id);
int name_list_item_has_ptr(int list, int id);
int put_name_list_lang(int list, int id, int language);
int get_name_list_lang(int list, int id);
int put_name_list_tag(int list, int id, int tag);
int get_name_list_tag(int list, int id);
int name_list_check_handle(const void *handle);

/* ---- application data and attached data ---- */
Vyr_User_Data **name_list_get_appdata_list(int list, int id);
int name_list_set_appdata_list(int list, int id, Vyr_User_Data **array);
Vyr_User_Data *name_list_find_appdata(int list, int id, const char *key);
/* *record passes to the item (unless delete is set, when only the key is
** used and the caller keeps it). 1, or 0 for a missing item or record. */
int name_list_put_appdata(int list, int id, Vyr_User_Data **record, int del);
/* Frees the value by type and the record: 0, 99 for null. */
int nl_free_userdata(Vyr_User_Data *record);
/* A new record with its own copy of the value; a type outside 1 to 4
** keeps no value. */
Vyr_User_Data *nl_copy_userdata(const Vyr_User_Data *source);
/* Frees an item's records last to first (type -1 records are only
** dropped) and the array; *array becomes null. */
void name_list_free_appdata(Vyr_User_Data ***array);
int put_name_list_attached(int list, int id, int kind, void *value);
int get_name_list_attached(int list, int id, int kind, void **value);

/* ---- instance aliases (names of at most 31 characters, exact case) ---- */
int add_instance_alias(const wchar16 *name, int key, const wchar16 *alias);
/* out: NL_ALIAS_NAME_SIZE units. */
int find_instance_alias(const wchar16 *name, int key, wchar16 *out);
int remove_instance_alias(const wchar16 *name, int key);

/* ---- change log ---- */
int name_list_log_changes(int on);
int name_list_change_count(void);
int name_list_get_change(int index, int *list, int *id);
/* Called by every noted change of the lists. */
void name_list_log_change(int list, int id);

/* ---- saving, swapping and temporary names ---- */
int name_list_save_item(int type, int id);
int name_list_restore_item(int type, int id, int restore);
int name_list_swap_items(int list, int id1, int id2);
int name_list_rename_to_temp(const wchar16 *name, int type);
int name_list_rename_from_temp(const wchar16 *name, int type, const wchar16 *new_name);

/* ---- model handles and model names ---- */
void *get_model_ptr_by_wname(int type, const wchar16 *name);
void *get_model_ptr_by_name(int type, const char *name);
void *get_p_model(const wchar16 *name, int type);
/* out: 260 units. */
int get_model_origin_wname(const void *handle, wchar16 *out);
int check_model_origin(const void *handle, pfa_file *file_record);

/* ---- diagnostics and checks ---- */
int name_list_dump(int list);
/* out (at least 64 bytes, optional) gets the message. */
int name_list_access_type(char *out);
/* file_name: in and out, 260 units. */
int add_generic_to_inst_nameext(wchar16 *file_name);
/* out_name and out_dbms_name: 260 units each. */
int dbmsop_get_mfg_asm_names(const DbmsOp_Info *dbms_op, wchar16 *out_name, wchar16 *out_dbms_name);

VYR_END_C
