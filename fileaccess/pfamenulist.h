/*
** Menu lists: the model of one page of a file browser. Each entry has a
** name (as shown and matched), a label to display, a file-access record,
** an object type and a model subclass, with a title and, for index and
** library list pages, detail texts and columns. Lists are filled by
** scanning a directory, from index and list files (pfamenufile.h), or by
** copying a list the browser keeps; family-table instances found by the
** host can be merged in by name.
**
** Every array is an xar; names, locations and icons are owned getmem
** strings, labels point at names or at the process-wide texts of the two
** special entries "HERE" (the directory itself) and "UP.." (its parent).
** Arrays run parallel up to count; the scans append a terminating empty
** entry that is not counted.
*/
#pragma once

#include <cstdint>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

enum { MENU_TITLE_SIZE = 32, MENU_TITLE_CUT = 11, MENU_DETAIL_SIZE = 81, MENU_INSERT_CUT = 65 };
enum { MENU_TYPE_NONE = -1, MENU_SUBCLASS_NONE = -2 };
/* Subclass filter modes. */
enum { MENU_SUBCLASS_KEEP = 100, MENU_SUBCLASS_DROP = 101 };
/* Entry count limit: what an xar of 4-byte elements holds. */
enum { MENU_LIST_LIMIT = 511996 };
/* Messages: the labels of HERE and UP.., and "too many entries". */
enum { MENU_MSG_HERE = 0xE4C02F, MENU_MSG_UP = 0xE50030, MENU_MSG_TOO_MANY = 0xE4502B, MENU_MSG_INSTANCES = 0xE5002C };
/* The run mode that dumps every scanned list. */
enum { MENU_DUMP_MODE = 58460 };

typedef wchar16 menu_detail[MENU_DETAIL_SIZE];

/* A library list's column (pfamenufile.h). */
struct menu_column {
    char *key;
    wchar16 *title;
    int32_t kind;
    int32_t icon_mark;
    int32_t unit;
};

/* A library list's cell. */
struct menu_cell {
    wchar16 *text;
    int64_t value;
};

struct menu_list {
    int32_t count;
    wchar16 title[MENU_TITLE_SIZE];
    wchar16 **names;
    char **locations;
    const wchar16 **labels;
    menu_detail *details;
    void **detail_rows; /* into details, or rows of menu_cell; then the column table */
    char **icons;
    int32_t columns;
    int32_t *types;
    int32_t *subclasses;
    pfa_file **records;
};

/* One row of a subclass filter: for files of the type, keep (100) or drop
** (101) those whose subclass is in the list. */
struct menu_subclass_filter {
    int32_t type;
    int32_t mode;
    int32_t count;
    const int32_t *subclasses;
};

/* May rewrite the versioned name (260 units) of a scanned file. */
typedef int (*menu_name_fn)(pfa_file *record, wchar16 *name);
/* May change the number of entries a menu index page lists. */
typedef int (*menu_list_fn)(struct menu_browser *browser, menu_list *list, int count);

/* What the scans read of the browser's own record. */
struct menu_browser {
    void *host; /* the hosting application's own fields */
    pfa_file *root;
    pfa_file *dir;
    int32_t up;     /* always offer "UP.." */
    int32_t option; /* adds scan option 1024 */
    const wchar16 *name_filter;
    menu_list_fn list_callback;
};

/* The host function bound as "search_for_instance_names": the family
** instances (records of 74 units) found in a directory. 0 on success. */
enum { MENU_INSTANCE_NAME = 74 };
typedef int (*menu_instance_search_fn)(const wchar16 *dir, const wchar16 *pattern, wchar16 **names, int count,
                                       wchar16 (**instances)[MENU_INSTANCE_NAME], int *found);

VYR_BEGIN_C

/* 1, or 0 when the entry count was cut to the limit. */
VYR_EXPORT int init_menu_list(menu_list *list, const char *title, const wchar16 *wide_title, int *count, int extra,
                              int with_types);
VYR_EXPORT int init_menu_list_clean(menu_list *list, const char *title, const wchar16 *wide_title, int *count,
                                    int extra, int with_types);
VYR_EXPORT int free_menu_list(menu_list *list);
VYR_EXPORT menu_list *menu_list_add_entry(menu_list *list, const wchar16 *name, const wchar16 *label, pfa_file *record,
                                          int take);
VYR_EXPORT int menu_list_insert_name(menu_list *list, int index, const wchar16 *name);
/* 1 keeps the file. */
VYR_EXPORT int check_file_obj_class(pfa_file *record, const menu_subclass_filter *filter, int rows, int *subclass);
VYR_EXPORT int scan_cdir_folder_low(pfa_file *dir, pfa_file *root, int here, int up, const menu_subclass_filter *filter,
                                    int rows, menu_list *list, menu_name_fn name_fn, void *ignored,
                                    const wchar16 *pattern, int versions, const char **subset, int options);
VYR_EXPORT int scan_cdir_folder(menu_browser *browser, const menu_subclass_filter *filter, int rows, void *ignored,
                                menu_list *list, menu_name_fn name_fn, void *ignored2, const wchar16 *title,
                                int versions, const char **subset);
VYR_EXPORT int scan_cdir_files(menu_browser *browser, const menu_subclass_filter *filter, int rows, void *ignored,
                               menu_list *list, menu_name_fn name_fn, void *ignored2, const wchar16 *title,
                               int versions, const char **subset);
VYR_EXPORT int scan_cdir_versions(menu_browser *browser, const menu_subclass_filter *filter, int rows, void *ignored,
                                  menu_list *list, menu_name_fn name_fn, void *ignored2, const wchar16 *title,
                                  int versions, const char **subset);
VYR_EXPORT int set_scan_instances(int on);
VYR_EXPORT int scan_instances(void);
/* names: n records of 74 units. */
VYR_EXPORT void merge_name_lists(const char *location, int location_type, int *count,
                                 const wchar16 (*names)[MENU_INSTANCE_NAME], int n, menu_list *list);
/* -1 for a null source. */
VYR_EXPORT int scan_list_folder(const wchar16 *title, void *ignored, void *ignored2, const menu_list *source,
                                menu_list *list);
VYR_EXPORT int debug_dump_menu_list(menu_list *list);

/* Slot copies: a null text releases the slot. */
VYR_EXPORT int wstr_slot_copy(wchar16 **slot, const wchar16 *text, int capacity);
VYR_EXPORT int str_slot_copy(char **slot, const char *text, int capacity);
VYR_EXPORT int wstr_slot_set(wchar16 **slot, const wchar16 *text);
VYR_EXPORT int str_slot_set(char **slot, const char *text);
VYR_EXPORT int wstr_slot_copy_max(wchar16 **slot, const wchar16 *text, int max);
VYR_EXPORT int str_slot_copy_max(char **slot, const char *text, int max);

VYR_END_C

/* The label texts of the special entries, fetched once. */
const wchar16 *menu_here_label();
const wchar16 *menu_up_label();
/* Appends an entry of type -5 (a special entry or a directory). */
void menu_list_add_special(menu_list *list, const wchar16 *name, const wchar16 *label, pfa_file *record, int take);
/* Appends the uncounted terminating entry (empty name, null label and record). */
void menu_list_terminate(menu_list *list);
/* Releases each owned string of an xar of strings, then the xar. */
template <class T> void menuFreeStrings(T ***strings)
{
    if (!*strings)
        return;
    for (int i = 0, n = xar_count(strings); i < n; ++i)
        rlsmem((*strings)[i]);
    xar_free(strings);
}
