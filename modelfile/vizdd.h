/*
** The data-dictionary entry: one descriptor of a record field (or, as a
** table entry, of a record type whose fields are its sub-table). The codec
** fills words 19 to 23 at run time; static tables hold zero there.
*/
#pragma once

#include <cstdint>

#include "modelfile/vizfile.h"

struct VIZ_DD_ENTRY;

/* (record, entry, handle, level) */
typedef int (*viz_dd_record_fn)(void *record, VIZ_DD_ENTRY *entry, VIZ_FILE *file, int level);
/* A value field's on_read_end: (value address, record, field entry, table
** entry, handle, level); stored in the on_read_end word. */
typedef int (*viz_dd_value_fn)(void *value, void *record, VIZ_DD_ENTRY *field, VIZ_DD_ENTRY *table, VIZ_FILE *file,
                               int level);
typedef int (*viz_dd_table_init_fn)(VIZ_DD_ENTRY *entry, VIZ_FILE *file);
/* Variant: (record, parent) gives the alternative; conditional: (record,
** null) gives non-null when the field is present. */
typedef void *(*viz_dd_select_fn)(void *record, void *parent);
typedef void *(*viz_dd_alloc_fn)(int size, VIZ_DD_ENTRY *entry, VIZ_FILE *file);
typedef void *(*viz_dd_address_fn)(VIZ_DD_ENTRY *entry, VIZ_FILE *file, void *record);
typedef int (*viz_dd_copy_begin_fn)(void *source, void *target, VIZ_DD_ENTRY *entry, VIZ_FILE *file, int unused);
typedef int (*viz_dd_copy_end_fn)(void *source, void *target, VIZ_DD_ENTRY *entry, VIZ_FILE *file, VIZ_FILE *other,
                                  int unused);
/* (record, table entry, handle): frees what a record owns outside the
** fields the codec releases itself (storage its callbacks allocated). */
typedef void (*viz_dd_release_fn)(void *record, VIZ_DD_ENTRY *entry, VIZ_FILE *file);

/* Flag bits above the value type (low four bits). */
enum : uint32_t {
    VIZ_DD_TYPE_MASK = 0xF,
    VIZ_XAR = 0x10,
    VIZ_FIXED = 0x20,
    VIZ_COUNTED = 0x40,
    VIZ_ALLOC_FIXED = 0x80,
    VIZ_ALLOC_VIRTUAL = 0x100,
    VIZ_INLINE_COUNTED = 0x200,
    VIZ_POINTER = 0x400,
    VIZ_SKIP_DATA = 0x800,
    VIZ_GLOBAL = 0x1000,
    VIZ_VARIANT = 0x2000,
    VIZ_VALUE_CALLBACK = 0x4000,
    VIZ_LINKED = 0x8000,
    VIZ_HAR = 0x10000,
    VIZ_OBSOLETE = 0x40000,
    VIZ_ALIAS = 0x80000,
    VIZ_CONDITIONAL = 0x100000,
    VIZ_NO_DIFF = 0x400000,
    VIZ_TRUNCATE = 0x800000,
    VIZ_LIST_SAME_LEVEL = 0x1000000,
    VIZ_INIT_ONCE = 0x2000000,
    VIZ_TOC_LEVEL = 0x4000000,
    VIZ_XML_ATTRIBUTE = 0x8000000,
    VIZ_NO_VIZ22 = 0x10000000,
    /* groups */
    VIZ_ANY_ARRAY = 0x103f0,
    VIZ_OWN_STORAGE_ARRAY = 0x101d0,
    VIZ_LENGTH_FIELD_ARRAY = 0x340,
};

struct VIZ_DD_ENTRY {
    const char *name;
    uint32_t flags;
    const char *default_text;
    int32_t dims[4]; /* zero-terminated */
    const char *length_field;
    viz_dd_record_fn on_read_begin;
    viz_dd_record_fn on_read_end; /* viz_dd_value_fn for a value field */
    viz_dd_record_fn on_write_begin;
    viz_dd_record_fn on_write_end;
    int32_t size;
    VIZ_DD_ENTRY *sub_table; /* an alias's target */
    int32_t count;
    viz_dd_table_init_fn on_table_init;
    viz_dd_select_fn select;
    void *global_address;
    int32_t offset;
    int32_t number;
    int32_t number_generation;
    int32_t template_generation;
    void *defaults_template;
    int32_t init_generation;
    int32_t reserved1[2];
    viz_dd_alloc_fn allocate;
    viz_dd_address_fn address;
    viz_dd_copy_begin_fn on_copy_begin;
    viz_dd_copy_end_fn on_copy_end;
    int32_t reserved2;
    /* Not a stored word: called by the codec before it releases the
    ** contents of a record of this table that it read (a field given again
    ** replaces what the earlier line stored). */
    viz_dd_release_fn on_release;
};
