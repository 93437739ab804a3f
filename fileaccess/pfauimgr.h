/*
** The user-interface manager: four optional hooks through which an
** application adds its own folders, names and icons and its own idea of a
** folder's parent. Set once at start-up; nothing here locks.
*/
#pragma once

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

VYR_END_C

/* The parent hook's answer; 2 without a hook. */
int pfaUiParent(pfa_file *record, pfa_file *target);
