/*
** The user-interface manager: four optional hooks through which an
** application adds its own folders, names and icons and its own idea of a
** folder's parent. Set once at start-up; nothing here locks.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

typedef int (*pfa_ui_folders_fn)(void *list, void *argument);
typedef int (*pfa_ui_top_parent_fn)(pfa_file *record, void *argument, void *result);
typedef int (*pfa_ui_info_fn)(pfa_file *record, pfa_file *other, char *name, void *wide_name, char *icon,
                              void *wide_icon);
typedef int (*pfa_ui_parent_fn)(pfa_file *record, pfa_file *target);

VYR_BEGIN_C

/* Refused ("tried to register multiple ui mgrs") while one is registered and
** any hook is given; four null hooks unregister. */
VYR_EXPORT void pfa_register_ui_mgr(pfa_ui_folders_fn folders, pfa_ui_top_parent_fn top_parent, pfa_ui_info_fn info,
                                    pfa_ui_parent_fn parent);

/* The UI information of a record (its location, then the information hook
** when other is the record itself or the "always" switch is on): any null
** output is a scratch buffer of the call. location and icon are narrow
** (260 and 32 bytes), label and full name wide (260 units). An icon name
** past 31 characters is emptied ("icon name too long"). */
VYR_EXPORT int pfa_get_ui_info(pfa_file *record, pfa_file *other, char *location, wchar16 *label, char *icon,
                               wchar16 *full_name);
VYR_EXPORT int pfa_set_ui_info_always(int on);
/* *list (an xar of records, made when null) receives the top-level folders
** of every registered location, 14 down to 1, then the hook's: 0, or 2
** (the list freed) when there are none. */
VYR_EXPORT int pfa_top_level_folders(pfa_file ***list, void *argument);
/* Frees each record of such a list and the list; 0. */
VYR_EXPORT int pfa_free_record_list(pfa_file ***list);
/* The name of the folder above the record's top (260 bytes), then the
** hook's word; the location's answer. */
VYR_EXPORT int pfa_top_parent_name(pfa_file *record, char *out);

VYR_END_C

/* The parent hook's answer; 2 without a hook. */
int pfaUiParent(pfa_file *record, pfa_file *target);
