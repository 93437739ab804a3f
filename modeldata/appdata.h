/*
** Application data of a model and the Registry Service behind it.
**
** Applications register a class (a name) with a model, add numbered,
** optionally named slots to it, and store one typed value per slot (an
** int, a double, a wide string or a byte block). Values live as
** Vyr_User_Data records in the model's session name-list item under the
** key "class~slot"; in the model file each is a "UD~class~slot" section.
** The Registry Service is the in-memory catalogue of which classes and
** slots each touched model has, filled lazily from its file's table of
** contents the first time the model is used.
**
** A model is a model handle {id, object type}; operations that store or
** read values require that the handle is the model of its name-list item.
** Process-wide, single-threaded, no locks.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "modeldata/namelistacc.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

/* Return codes of the application-data operations. */
enum {
    VAD_OK = 0,
    VAD_ERROR = -1,
    VAD_EXISTS = -2,
    VAD_NAME_TOO_LONG = -3,
    VAD_NO_SLOT = -4,
    VAD_BAD_KEY_KIND = -5,
    VAD_NOT_IN_LIST = -6,
    VAD_NOT_STORED = -7,
    VAD_BAD_OUTPUT = -8,
    VAD_TOO_LARGE = -9,
    VAD_DIGIT_FIRST = -10,
    VAD_REGISTRY = -11,
    VAD_TOO_MANY = -12,
    /* key kinds */
    VAD_BY_ID = 4097,
    VAD_BY_NAME = 4098,
    /* limits */
    VAD_NAME_SIZE = 32,
    VAD_CLASS_MAX = 29, /* a class name is below 30 characters */
    VAD_KEY_MAX = 30,   /* class and slot names together */
    VAD_SLOT_LIMIT = 11800,
    VAD_WSTRING_MAX = 511,
    VAD_BYTES_MAX = 0x80000,
    /* rs_add_slot */
    RS_SLOT_EXISTS = 3,
    RS_SLOT_LIMIT = 65,
    RS_CLASS_EXISTS = 2,
    RS_MODE_GIVEN_ID = 2,
};

struct rs_slot {
    char name[VAD_NAME_SIZE];
    int32_t slot_id;
    int32_t value_type; /* -1 until a value is written or read */
};

struct rs_class {
    int32_t slot_count;
    int32_t slots_read;
    char name[VAD_NAME_SIZE];
    int32_t class_id;
    rs_slot **slots; /* xar, sorted by slot id */
};

struct rs_model {
    int32_t class_count;
    int32_t all_read;
    int32_t has_user_data;
    void *model;
    rs_class **classes; /* xar, in registration order */
};

VYR_BEGIN_C

/* ---- application data ---- */
int vyrappdata_init(void *model, VIZ_FILE *open_file);
int vyrappdata_register_class(void *model, const char *class_name);
int vyrappdata_unregister_class(void *model, const char *class_name);
/* The new slot's id (> 0) or a negative code. */
int vyrappdata_create_data(void *model, const char *class_name, const char *slot_name);
int vyrappdata_set_data(void *model, const char *class_name, int key_kind, int slot_id, const char *slot_name, int type,
                        int length, const void *value);
int vyrappdata_write_data(void *model, const char *class_name, int key_kind, int slot_id, const char *slot_name,
                          int type, int length, const void *value);
int vyrappdata_set_data_and_mark(void *model, const char *class_name, int key_kind, int slot_id, const char *slot_name,
                                 int type, int length, const void *value);
/* *value: a new block (rlsmem) holding the int, the double, the wide string
** or the bytes; *size its bytes. */
int vyrappdata_read_data(void *model, const char *class_name, int key_kind, int slot_id, const char *slot_name,
                         int *type, int *size, void **value);
int vyrappdata_read_file_data(const wchar16 *file_name, const char *class_name, const char *slot_name, int *type,
                              int *size, void **value);
int vyrappdata_delete_data(void *model, const char *class_name, int key_kind, int slot_id, const char *slot_name);
/* *names: an xar of new narrow strings (each and the array freed by the
** caller), null when there are none. */
int vyrappdata_get_classes(void *model, int *count, char ***names);
/* flags 1: *ids a new xar of slot ids; 2: *slots a new xar of the slot
** entries themselves (valid while the class is). */
int vyrappdata_get_slots(void *model, const char *class_name, int flags, int *count, int32_t **ids, rs_slot ***slots);
int vyrappdata_read_class_data(void *model, const char *class_name, int mode);
int vyrappdata_load_appdata(void *model);
int vyrappdata_duplicate_appdata(Vyr_User_Data *const *source, Vyr_User_Data ***dest);
int vyrappdata_close_low(void *model, int free_data);
int vyrappdata_close(void *model);
int vyrappdata_close_keep_data(void *model);
int vyrappdata_close_all(void);

/* ---- the Registry Service ---- */
int rs_init(void);
int rs_is_model_registered(const void *model, int *index);
int rs_register_model(void *model, int *index, VIZ_FILE *open_file);
int rs_unregister_model(rs_model *entry, int index);
int rs_read_all_ud_metadata(VIZ_FILE *file, rs_model *entry);
int rs_has_slot_key(const void *model, const char *key);
int dump_rs_models(void);
int validate_rs_models(void);
/* The entry at a table index, or null. */
rs_model *rs_model_at(int index);
int rs_add_class(rs_model *entry, const char *name, int *index);
int rs_remove_class(rs_model *entry, int index);
int rs_find_class(const rs_model *entry, const char *name, int *index);
int rs_add_slot(rs_class *cls, const char *name, int id, int mode, int *position, int limit);
int rs_remove_slot(rs_class *cls, int index);
int rs_find_slot(const rs_class *cls, const char *name, int *index);
int rs_find_slot_by_name(const rs_class *cls, const char *name, int *index);
int rs_find_slot_by_id(const rs_class *cls, int id, int *index);

VYR_END_C
