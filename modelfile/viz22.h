/*
** The compact binary form of structure sections: a byte stream in which
** every item begins with one byte, bytes from 0xE0 up being codes, so that
** a reader can tell a marker from data by its first byte.
**
** Items are written at a cursor (the address of a byte pointer into the
** handle's buffer) and read from one. Single-item writers do not test the
** buffer's bounds: the array routines and the walk flush between values,
** when the cursor has passed the write limit, and no single value is longer
** than 1600 bytes; a writer may use up to 16 bytes past the cursor as
** scratch, inside that margin. Every reader checks the end of the readable bytes it is
** given: a value that would run past it, or a code where none may stand, is
** a data error that ends the structure read in progress with 26.
*/
#pragma once

#include <cstdint>

#include "modelfile/vizdd.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

/* Byte codes. 0xE9, 0xEF and 0xFD-0xFF are not assigned. */
enum : uint8_t {
    VIZ22C_DECLARATOR = 0xE0,
    VIZ22C_NULL_PTR = 0xE1,
    VIZ22C_STRUCT = 0xE2,
    VIZ22C_POINTER = 0xE3,
    VIZ22C_REPEAT_1 = 0xE4,
    VIZ22C_REPEAT_2 = 0xE5,
    VIZ22C_REPEAT_3 = 0xE6,
    VIZ22C_REPEAT = 0xE7,
    VIZ22C_ESCAPE = 0xE8,
    VIZ22C_INT24 = 0xEA,
    VIZ22C_INT32 = 0xEB,
    VIZ22C_POP_0 = 0xF0,
    VIZ22C_POP_1 = 0xF1,
    VIZ22C_POP_2 = 0xF2,
    VIZ22C_POP_3 = 0xF3,
    VIZ22C_POP = 0xF4,
    VIZ22C_NEGATIVE = 0xF5,
    VIZ22C_MINUS_ONE = 0xF6,
    VIZ22C_FIELD = 0xF7,
    VIZ22C_DIMS_1 = 0xF8,
    VIZ22C_DIMS_2 = 0xF9,
    VIZ22C_DIMS_N = 0xFA,
    VIZ22C_DIMS_NONE = 0xFB,
    VIZ22C_DIMS_LEAD = 0xFC,
};

enum : int32_t {
    VIZ22_VALUE_MAX = 1600,      /* longest encoded value; distance of the write limit and refill mark */
    VIZ22_CONV_LIMIT = 1600,     /* bytes of a transcoded string after its escape */
    VIZ22_STRING_STEP = 1600,    /* element step of a by-value string without capacity */
    VIZ22_TYPE_ROWS = 12,        /* value types 0 to 11 */
    VIZ22_BUILD_TABLES_DONE = 4, /* result of viz22_build_tables */
};

/* Dimensions of an array field as the stream last stated them. */
struct viz22_dims_record {
    int32_t dims[4]; /* beyond count: zero */
    int32_t count;   /* 0 to 4 */
};

/* A row of the per-type tables. The writer gets the value's address (for a
** pointer field: the pointer itself); the reader gets the destination (for
** a pointer field: the address of the element that receives the pointer)
** and, for strings held by value, the destination's capacity in bytes as
** its size. */
typedef void (*viz22_write_fn)(char **cur, const void *value, VIZ_FILE *file, int size);
typedef int (*viz22_equal_fn)(const void *a, const void *b);
typedef void (*viz22_read_fn)(char **cur, void *dest, VIZ_FILE *file, int size);

struct viz22_type_row {
    int32_t type;
    viz22_write_fn write;
    viz22_equal_fn equal; /* none for strings: they never repeat */
    viz22_read_fn read;
    int32_t size; /* element size in bytes */
};

/* One record of the stream's field table, by field number (0: the start of
** the structure). */
struct viz22_field_rec {
    int32_t type;        /* declared value type (recorded when reading) */
    int32_t next_number; /* field that followed this one last time */
    int32_t next_pop;    /* pop count that followed this one last time */
    viz22_dims_record dims;
};

VYR_BEGIN_C

/* ---- set-up ---- */
/* Fills the process-wide code tables of doubles and floats; 4. Run once,
** through viz22_setup_once. */
int viz22_build_tables(void);
/* Runs viz22_build_tables once per process (thread-safe). */
void viz22_setup_once(void);
/* The handle's two row tables for its version and transcoding (the
** converters must be set up first). */
int viz_setup_type_tables(VIZ_FILE *file);
/* End of the bytes a reader of the handle may consume: the valid bytes of
** the buffer and the end codes placed behind them. */
const char *viz22_read_end(const VIZ_FILE *file);

/* ---- single items ---- */
void viz22_write_unsigned_int(char **cur, uint32_t value);
uint32_t viz22_read_unsigned_int(char **cur, const char *end);
void viz22_write_signed_int(char **cur, int32_t value);
int32_t viz22_read_signed_int(char **cur, const char *end);
void viz22_write_short(char **cur, int16_t value);
int16_t viz22_read_short(char **cur, const char *end);
void viz22_write_unsigned_short(char **cur, uint16_t value);
uint16_t viz22_read_unsigned_short(char **cur, const char *end);
void viz22_write_char(char **cur, char value);
char viz22_read_char(char **cur, const char *end);
/* A NUL-terminated string; the reader copies at most capacity bytes (NUL
** included; longer strings are cut and consumed to their NUL). */
void viz22_write_string(char **cur, const char *text);
void viz22_read_string_buf(char **cur, const char *end, char *dest, int capacity);
/* 0xE0, the type, then prefix and name as one string. */
void viz22_write_declarator(char **cur, int type, const char *prefix, const char *name);
/* The type; name receives the stored string (capacity bytes with NUL). 0
** and an empty name when the item is not a declarator. */
int viz22_read_declarator(char **cur, const char *end, char *name, int capacity);
void viz22_write_pops(char **cur, uint32_t count);
void viz22_read_pops(char **cur, const char *end, uint32_t *count);
void viz22_write_repeat(char **cur, uint32_t count);
uint32_t viz22_read_repeat(char **cur, const char *end);
/* Writes the change from *prev to *next (nothing when equal); *prev then
** equals *next. A count above 4 is refused ("length"), nothing written. */
void viz22_write_change_array(char **cur, viz22_dims_record *prev, const viz22_dims_record *next);
void viz22_read_arr_change(char **cur, const char *end, viz22_dims_record *dims);

/* ---- floating point ---- */
void viz22_write_double(char **cur, const double *value);
void viz22_read_double(char **cur, const char *end, double *dest);
void viz22_write_float(char **cur, const float *value);
void viz22_read_float(char **cur, const char *end, float *dest);

/* ---- arrays ---- */
/* count values of the field's type (flags: value type and VIZ_POINTER)
** from consecutive memory at first; capacity: the string capacity of a
** by-value string field (0: none). Gives 1. */
int viz22_write_data(VIZ_FILE *file, const void *first, uint32_t flags, int64_t count, int capacity);
/* count values into dest. pending_source/pending_count carry a run of
** repeats into the next call (both null: none). 1, or 0 when the type has
** no reader. */
int viz22_read_data(VIZ_FILE *file, uint32_t flags, void *dest, int64_t count, int capacity,
                    const void **pending_source, int64_t *pending_count);
/* Reads and discards count values of the type; 1. */
int viz22_skip_data(VIZ_FILE *file, uint32_t flags, int64_t count);

/* ---- the structure walk ---- */
int viz22_write_structure(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent);
int viz22_read_struct(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *target, void *preallocated);
int viz22_write_field_header(VIZ_FILE *file, int level, VIZ_DD_ENTRY *entry);
int viz22_read_field_header(VIZ_FILE *file);
int viz22_get_entry(VIZ_FILE *file, VIZ_DD_ENTRY *table, int *block, int *index, VIZ_DD_ENTRY **entry,
                    VIZ_DD_ENTRY **variant_entry);
int viz22_skip_field(VIZ_FILE *file, int level, int first);
/* Bytes of one value for the size estimate of a record. */
int viz22_value_size(uint32_t flags);

VYR_END_C
