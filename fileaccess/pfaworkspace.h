/*
** Small record queries the model-file layer needs: unknown object types,
** full names with their version, the name-list home test, and the workspace
** context the host registers.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 when the record's object type is set but has no row in the type table. */
VYR_EXPORT int pfa_obj_type_unknown(pfa_file *record);
/* The full name with ".version" when the record has a version (out: 260
** bytes); 11 for an invalid record or null out, 1 when it would not fit. */
VYR_EXPORT int pfa_get_full_name_with_version(pfa_file *record, char *out);
/* 1 when a workspace is configured, no workspace context is registered and
** the record lies in its model's name-list home outside the workspace. */
VYR_EXPORT int pfa_in_list_home(pfa_file *record);
/* Makes the record's pending neutral-data entry again; 0. */
VYR_EXPORT int pfa_refresh_pending_nd(pfa_file *record);
/* The neutral-data entry of a model name into *entry; 0 when none. */
VYR_EXPORT int pfa_nd_find_entry(int type, const wchar16 *name, int mask, void **entry);
/* Registers the workspace context, or drops it for a null name; 1 when one
** is registered afterwards. */
VYR_EXPORT int workspace_context_register(int id, int value, const wchar16 *name);
/* 1 while a workspace context is registered. */
VYR_EXPORT int workspace_context_registered(void);

VYR_END_C
