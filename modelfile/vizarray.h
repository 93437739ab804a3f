/*
** Array values in the text forms: rows of comma-separated values with the
** "count*value" repeat notation and continuation lines, the dimension
** helpers the walks share, and the copy of an array field between records.
*/
#pragma once

#include <cstdint>

#include "modelfile/vizdd.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The entry's second to fourth fixed dimensions into dims[1..3], up to the
** first zero; the number of nonzero ones copied. */
int viz_field_extra_dims(const VIZ_DD_ENTRY *entry, int32_t *dims);
/* The dimensions of an array field of record (of table) as the walks use
** them: its fixed dimensions, or its element count (a dynamic array's
** count, the length field's value) and its further fixed dimensions. */
void viz_array_dims(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *field, void *record, int32_t *dims);
/* The product of dims up to the first zero (0 when dims[0] is 0),
** computed in 64 bits. */
int64_t viz_dims_count(const int32_t *dims);
/* Parses up to four "[n]" groups of text into dims; 1 when text holds
** "[", else 0 (dims unchanged). */
int viz_parse_index_suffix(const char *text, int32_t *dims);
/* Writes every element of the array field of record as rows at level.
** dims: the element dimensions, followed for an array of inline strings by
** the string capacity (a count and viz_field_extra_dims give them). */
int viz_write_array_values(VIZ_FILE *file, int level, VIZ_DD_ENTRY *field, void *record, const int32_t *dims);
/* Reads every element of the array field of record (dims as above; the
** storage is in place) from the row lines at level that follow; line is a
** work buffer of line_size bytes (at least VIZ_LINE_SIZE, else one of its
** own is used). Elements past the field's storage are not read; those not
** found keep their defaults. 1, or 0 when no row line came. */
int viz_read_array_rows(VIZ_FILE *file, int level, VIZ_DD_ENTRY *field, const int32_t *dims, char *line, int line_size,
                        void *record);
/* Stores one element, given by its row-major index over dims (as above),
** from its text; 1, or 0 for an index outside the elements or the
** field's storage. */
int viz_store_array_element(VIZ_FILE *file, VIZ_DD_ENTRY *field, void *record, const int32_t *dims, int64_t index,
                            const char *text);
/* viz_read_array_rows at the level of the line the handle holds next. */
int viz_read_array_values(VIZ_FILE *file, VIZ_DD_ENTRY *field, const int32_t *dims, char *line, int line_size,
                          void *record);
/* Copies the array field from source to target (records of table); 1, or
** 0 when an element copy failed or the field is not an array. */
int viz_copy_array(VIZ_FILE *file, void *source, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *field, void *target);

VYR_END_C
