/*
** File versions this library writes and saves as, the per-model-type
** long-term compatibility numbers, the record banner's line-end check, the
** handle's header name text and the typed values of application-data
** records.
*/
#pragma once

#include "modelfile/vizfile.h"
#include "modelfile/vizformat.h"
#include <cstdint>

enum : int32_t {
    VIZ_SAVE_VERSIONS = 7,
};

/* One model type's long-term compatibility numbers. */
struct viz_long_term_rec {
    int32_t valid;        /* the number names a row of the model-type table */
    int32_t output_base;  /* written before the increment */
    int32_t input_number; /* the highest number that can be read */
    int32_t increment;    /* raised at run time; 0 at start */
};

/* A raise of a type's output number that applies when predicate(argument)
** answers non-zero. */
typedef int (*viz_long_term_predicate)(void *argument);
struct viz_long_term_inc {
    int32_t min_base; /* applies to types whose output base is at least this */
    int32_t increment;
    int32_t trail_version; /* > 0: raising for trails older than this is reported */
    viz_long_term_predicate predicate;
};

/* Value kinds of an application-data record. */
enum : int32_t {
    VYRAPPDATA_INT = 1,
    VYRAPPDATA_DOUBLE = 2,
    VYRAPPDATA_WSTRING = 3,
    VYRAPPDATA_BYTES = 4,
    VYRAPPDATA_KEY_SIZE = 32,
};

/* An application-data record: one typed value of a class's slot, its key
** "class~slot". Kind -1 marks a record its owner does not free. */
struct vyrappdata_rec {
    int32_t slot_id;
    char key[VYRAPPDATA_KEY_SIZE];
    int32_t kind;
    int32_t size; /* value bytes */
    union {
        int32_t i;
        double d;
        char16_t *w; /* owned */
        struct {
            int32_t count;
            void *data; /* owned */
        } bytes;
    } value;
};

VYR_BEGIN_C

int viz_current_version(void);
/* The file version of save index 0 to 6; any other index is reported and
** gives the current version. */
int get_save_version(int index);
/* Obsolete: reported, gives the current version. */
int set_ver_num(void);

/* One record per model-type number, 0 to max_model_type(). */
viz_long_term_rec *viz_long_term_table(void);
/* The type's record; null for a type out of range ("no type") or without a
** row ("bad type"), reported under caller's name. */
viz_long_term_rec *viz_long_term_row(const char *caller, int viz_type);
/* Raises the type's increment by the records that apply; the increment
** before the call, 0 for a type out of range or without a row. */
int viz_add_long_term_vers_incs(int viz_type, const viz_long_term_inc *incs, int count, void *argument);
/* Sets the type's increment; 1, or 0 for a type out of range or without a
** row. */
int viz_clear_long_term_vers_incs(int viz_type, int value);
/* Reports every type whose increment is not zero; their number. */
int dbg_check_long_term_incs(void);

/* 1 when the record banner line ends in carriage return and line feed; a
** known banner marks the handle, which then answers without looking. */
int viz_check_record_banner_dossed(VIZ_FILE *file, const char *line);

/* Copy the header name text (VIZ_MODEL_NAME_SIZE characters with the
** terminator) in and out; 1, or 0 for a null argument. */
int viz_set_header_name(VIZ_FILE *file, const char16_t *name);
int viz_get_header_name(const VIZ_FILE *file, char16_t *buffer);

/* The record's value: kind and size when asked for, the value in *value
** (new blocks from the current manager when copy is set, or for kinds 1 and
** 2). 0, or 100 for a missing record or out value, or kind 4 without size. */
int vyrappdata_value(const vyrappdata_rec *item, int *kind, int *size, void **value, int copy);
int vyrappdata_copy_value(const vyrappdata_rec *item, int *kind, int *size, void **value);
/* vyrappdata_value without copy on the record the holder points to (a block
** of one pointer from the memory manager); the holder is then released. */
int vyrappdata_take_value(vyrappdata_rec **holder, int *kind, int *size, void **value);

VYR_END_C
