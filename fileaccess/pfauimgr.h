/*
** What a folder browser shows, asked of the records' locations: top-level
** folders, display names and icons, detail configurations and columns,
** entry information, browser configuration values, shortcuts and the
** categories of a type. No location of this system gives the browser
** methods but the drive browsing; the layer only checks arguments, maps a
** missing method to its fixed answer and hands the call on.
**
** The user-interface manager: four optional hooks through which an
** application adds its own folders, names and icons and its own idea of a
** folder's parent. Set once at start-up; nothing here locks.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaloc.h"
#include "platform/vyrexport.h"

typedef int (*pfa_ui_folders_fn)(void *list, void *argument);
/* May change *result, the answer of pfa_top_parent_name. */
typedef int (*pfa_ui_top_parent_fn)(pfa_file *record, void *argument, int *result);
typedef int (*pfa_ui_info_fn)(pfa_file *record, pfa_file *other, char *name, void *wide_name, char *icon,
                              void *wide_icon);
typedef int (*pfa_ui_parent_fn)(pfa_file *record, pfa_file *target);

VYR_BEGIN_C

/* Refused ("tried to register multiple ui mgrs") while one is registered and
** any hook is given; four null hooks unregister. */
VYR_EXPORT void pfa_register_ui_mgr(pfa_ui_folders_fn folders, pfa_ui_top_parent_fn top_parent, pfa_ui_info_fn info,
                                    pfa_ui_parent_fn parent);

/* The UI information of a record: the location's answer, after which the
** information hook sees the outputs when other is the record itself or the
** "always" switch is on. Any null output is a scratch buffer of the call.
** location and icon are narrow (260 and 32 bytes), label and full name
** wide (260 units). An icon name past 31 characters is emptied ("icon name
** too long"). */
VYR_EXPORT int pfa_get_ui_info(pfa_file *record, pfa_file *other, char *location, wchar16 *label, char *icon,
                               wchar16 *full_name);
VYR_EXPORT int pfa_set_ui_info_always(int on);
/* *list (an xar of records, made when null) receives the top-level folders
** of every registered location, 14 down to 1, then the hook's: 0, or 2
** (the list freed) when there are none. */
VYR_EXPORT int pfa_top_level_folders(pfa_file ***list, void *argument);
/* Frees each record of such a list and the list; 0. */
VYR_EXPORT int pfa_free_record_list(pfa_file ***list);
/* The name of the folder above the record's top (260 bytes): the
** location's answer, which the hook may change. */
VYR_EXPORT int pfa_top_parent_name(pfa_file *record, char *out);

/* ---- browser queries: 11 for an invalid record unless stated, else the
** location's answer (-1 without the method) ---- */

/* 1 only when the location answers 1; else 0 (an invalid record too). */
VYR_EXPORT int pfa_dir_has_detail_configs(pfa_file *record, void *a, void *b);
/* *first and *second get new empty lists (xar of pointers, the caller's to
** free) before the location fills them; 9 for a null one, 16 when they
** cannot be made. */
VYR_EXPORT int pfa_dir_get_detail_configs(pfa_file *record, void ***first, void ***second, void *a, void *b);
VYR_EXPORT int pfa_dir_set_detail_config(pfa_file *record, void *a, void *b);
/* Hands each non-null data[i] to location type i; 0 (9 for a null array). */
VYR_EXPORT int pfa_dir_free_detail_config_data(void *data[PFA_LOC_TYPES]);
/* 1 for an invalid record. */
VYR_EXPORT int pfa_dir_allowed_disp_modes(pfa_file *record, void *a, void *b);
/* -1 for an invalid record. */
VYR_EXPORT int pfa_dir_num_detail_columns(pfa_file *record, void *a);
VYR_EXPORT int pfa_dir_get_column_info(pfa_file *record, void *a, int b, void *c, void *d, void *e, void *f);
/* The location gets entry, then b to d, then a, e and f (a scratch 64-bit
** area when f is null). */
VYR_EXPORT int pfa_dir_get_entry_info(pfa_file *record, pfa_file *entry, void *a, int b, int c, int d, void *e,
                                      int64_t *f);
VYR_EXPORT int pfa_dir_rls_entry_info(pfa_file *record, void *info);
/* Every registered location type, 14 down to 1; 0. */
VYR_EXPORT int pfa_get_browser_config_vals(void *a, void *b, void *c);
/* Empties the three lists (xar of records and of getmem texts; each made
** when null) and lets every registered location type, 14 down to 1, or the
** 14 of types in their order, add its shortcuts: records, names, paths,
** and names for the layer to turn into records, which follow in the record
** list. 0; 9 for a null list, 16 when one cannot be made. */
VYR_EXPORT int pfa_get_browser_shortcuts(void *argument, pfa_file ***records, char ***names, char ***paths,
                                         const int *types);
/* The category names of an object type (*categories an xar of getmem wide
** texts) and the index of the one chosen; 9 for a null output. */
VYR_EXPORT int pfa_dir_get_categories_for_type(pfa_file *record, int a, int type, int b, wchar16 ***categories,
                                               int *index);

VYR_END_C

/* The parent hook's answer; 2 without a hook. */
int pfaUiParent(pfa_file *record, pfa_file *target);
