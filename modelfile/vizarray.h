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
/* The product of dims up to the first zero (0 when dims[0] is 0),
** computed in 64 bits. */
int64_t viz_dims_count(const int32_t *dims);
/* Parses up to four "[n]" groups of text into dims; 1 when text holds
** "[", else 0 (dims unchanged). */
int viz_parse_index_suffix(const char *text, int32_t *dims);
/* Writes every element of the array field at level as rows. */
int viz_write_array_values(VIZ_FILE *file, int level, VIZ_DD_ENTRY *field, void *record, const int32_t *dims);
/* Reads every element of the array field of record from the lines that
** follow; line is a work buffer of line_size bytes. */
int viz_read_array_values(VIZ_FILE *file, VIZ_DD_ENTRY *field, const int32_t *dims, char *line, int line_size,
                          void *record);
/* Copies the array field from source to target (records of table); 1, or
** 0 when an element copy failed or the field is not an array. */
int viz_copy_array(VIZ_FILE *file, void *source, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *field, void *target);

VYR_END_C
