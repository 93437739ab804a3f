/*
** Deep copy and field-by-field comparison of records through their
** data-dictionary tables, on a scratch handle (the tables' callbacks and
** lookups expect one).
*/
#pragma once

#include "modelfile/vizdd.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Copies source (of table) into target: the record, or for a pointer table
** the address of the new record's pointer. 0, 92, 99 or 100. */
int viz_copystruct(void *source, void *source_parent, VIZ_DD_ENTRY *table, void *target);
int viz_copystruct_low(VIZ_FILE *file, void *source, void *source_parent, VIZ_DD_ENTRY *table, void *target);
/* 0 when equal, else the first difference (its sign says which side). */
int viz_diff(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *a, void *b, void *parent_a, void *parent_b, int follow,
             int level, int top);
int viz_diff_structs(VIZ_DD_ENTRY *table, void *a, void *b, int follow, int top);
int viz_diff_value(VIZ_FILE *file, VIZ_DD_ENTRY *entry, const void *a, const void *b);
int viz_diff_array(VIZ_FILE *file, VIZ_DD_ENTRY *entry, void *a, void *b, const int32_t *dims);

/* The process-wide scratch handle, made on first use. */
VIZ_FILE *viz_scratch_handle(void);
int viz_is_scratch_handle(const VIZ_FILE *file);
void **viz_scratch_attached_slot(int kind, int create);
void viz_scratch_attached_remove(int kind);

VYR_END_C
