/*
** Services on data-dictionary tables: finding an entry by field name (with
** the handle's cursor, so that lookups in table order cost one comparison
** each), replacing an entry in place, aliases, and the geometry of array
** fields (lengths, element addresses, allocation, default values).
**
** A table is passed as the entry that owns it: its sub-table and count give
** the entries searched.
*/
#pragma once

#include <cstdint>

#include "modelfile/vizdd.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

enum : int64_t {
    /* Largest array a read may allocate: counts and dimensions come from
    ** the file, so a larger product is a data error, not an allocation. */
    VIZ_MAX_ARRAY_BYTES = int64_t(256) << 20,
};

VYR_BEGIN_C

/* The entry named name in table, or null; file may be null (no cursor). */
VIZ_DD_ENTRY *viz_find_dd_entry(VIZ_DD_ENTRY *table, const char *name, VIZ_FILE *file);
/* Overwrites the named entry with new_entry keeping its offset, id cache
** and defaults template; a non-empty new_name renames it. The entry, or
** null when the name is absent. */
VIZ_DD_ENTRY *viz_replace_entry(VIZ_DD_ENTRY *table, const char *name, const VIZ_DD_ENTRY *new_entry,
                                const char *new_name, VIZ_FILE *file);
/* As viz_replace_entry; offset >= 0 becomes the field's byte offset. */
VIZ_DD_ENTRY *viz_replace_entry_and_offset(VIZ_DD_ENTRY *table, const char *name, const VIZ_DD_ENTRY *new_entry,
                                           const char *new_name, int offset, VIZ_FILE *file);
/* Makes the named entry an alias of target; the entry, or null. */
VIZ_DD_ENTRY *viz_alias_entry(VIZ_DD_ENTRY *table, const char *name, VIZ_DD_ENTRY *target);

/* The entry an alias stands for (entry itself when it is none); null for
** an alias without target or a chain of aliases that does not end. */
VIZ_DD_ENTRY *viz_resolve_alias(VIZ_DD_ENTRY *entry);
/* An array of inline strings: its last dimension is each string's capacity. */
int viz_is_char_array(const VIZ_DD_ENTRY *entry);
/* An array whose elements are pointers to strings. */
int viz_is_pointer_string_array(const VIZ_DD_ENTRY *entry);

/* The integer at `at` of value type type (1, 4, 5, 7, 8, 9 unsigned, 11)
** into *out; 0 for a type that holds no integer. */
int viz_integer_value(const void *at, int type, int64_t *out);

/* The element count of an array field of record; -1 for a length field of
** an illegal type. */
int viz_get_virtual_length(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *entry, void *record);
/* The dimensions of an array field into dims_out (four integers); gives
** dims_out[0]. */
int viz_get_effective_length(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *entry, void *record, int32_t *dims_out);
/* Stores length into the array's length field; 1, or 0 when it has none
** of an integer type. */
int viz_upd_arrl_dd(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *entry, void *record, int length);

/* A field's address: its address callback, its global address, or the
** record plus its offset. */
void *viz_field_address(VIZ_DD_ENTRY *entry, VIZ_FILE *file, void *record);
/* The size of one element of the field: a pointer, a value of its type
** (not counting string capacity), or the record size. */
int viz_element_size(const VIZ_DD_ENTRY *entry);
/* The address of one element of an array field (index, or the flat index
** of indices over dims when indices is given); an index of -1 gives the
** field's own pointer slot for arrays with storage of their own. */
void *viz_element_address(VIZ_FILE *file, VIZ_DD_ENTRY *entry, void *record, int index, const int32_t *dims,
                          const int32_t *indices, int depth);
/* The row-major flat index of indices[0..depth] over dims. */
int64_t viz_flat_index(const int32_t *dims, const int32_t *indices, int depth);
/* 1 when count elements of the array field's storage stay within
** VIZ_MAX_ARRAY_BYTES (count from a file, in 64 bits: check it before
** narrowing it for viz_alloc_array), else 0. */
int viz_array_fits(const VIZ_DD_ENTRY *entry, int64_t count);
/* Allocates the storage of an array field for count elements (a negative
** count stores null); 1, or 0 when the size passes VIZ_MAX_ARRAY_BYTES or
** memory runs out (the field is then null). */
int viz_alloc_array(VIZ_FILE *file, VIZ_DD_ENTRY *entry, int count, void *record);
/* Fills record's fields from their default texts; *pointer_set_out tells
** whether a pointer (a wide string) was set. Gives 1. */
int viz_set_field_defaults(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *record, int *pointer_set_out);
/* Frees a defaults template and the strings it does not share with record;
** clears *template_slot. */
void viz_free_defaults_template(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *record, void **template_slot);

VYR_END_C
