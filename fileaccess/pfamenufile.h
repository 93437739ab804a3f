/*
** Menu index and library list files: a browser page described by a file
** its directory holds. A menu index ("mnu") lists entries with labels and
** descriptions; a library list ("lst") lists them as rows of typed
** columns. Both fill a menu list (pfamenulist.h). Names read from these
** files are data: they are parsed literally, nothing expanded.
**
** Menu index format (lines of at most 260 characters; '%' starts a
** comment line): per entry three lines, the name with an optional label
** word, the description, and a line kept for translated help. '#' in a
** name or label stands for a blank. The first entry's name is the title.
**
** Library list format (fields separated by ',', quotes as wstr_next_token
** reads them): the title, the column keys, the column titles, the column
** types (the first "path"; others "float", "int", "icon", "glyph",
** "fileicon" or text, with an optional ">metric" or ">british" unit), then
** one row per entry whose first field is a path with an optional ">label".
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrmenuentry.h"
#include "fileaccess/listfile.h"
#include "fileaccess/pfadirent.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfamenulist.h"
#include "platform/vyrexport.h"

/* Column kinds and units. */
enum { MENU_COL_TEXT = 991, MENU_COL_INT = 1, MENU_COL_REAL = 4, MENU_COL_ICON = 992, MENU_COL_GLYPH = 993 };
enum { MENU_UNIT_NONE = 0, MENU_UNIT_BRITISH = 1, MENU_UNIT_METRIC = 2 };
enum { MENU_COL_MARK = 8, MENU_COL_FILE_ICON = 0 };

/* Fills one cell of a row; non-zero ends the row with that answer. */
typedef int (*menu_cell_fn)(menu_list *list, menu_column *column, int index, const wchar16 *text, void *context);

VYR_BEGIN_C

VYR_EXPORT int set_lang_menu_index(int on);
VYR_EXPORT int lang_menu_index(void);
/* The next entry of an open menu file (menu_entry_read), null at the end. */
VYR_EXPORT menu_entry *menu_file_next_entry(pfa_file *file);
/* 0 and *out (a new record, open for reading) when an index file of the
** kind (list: "lst", else "mnu") opens; else the last opening status. */
VYR_EXPORT int open_index_file(pfa_file **out, pfa_file *dir, int list);
/* open_index_file for "mnu", then the first entry: its name (31
** characters at most) into title (32 units), or the file closed when it
** has none. */
VYR_EXPORT int open_menu_index(pfa_file **out, pfa_file *dir, wchar16 *title);
VYR_EXPORT int dir_has_menu_index(const wchar16 *dir, wchar16 *title);
/* 0 inside PDM_COMMONSPACE while the language switch is off. */
VYR_EXPORT int dir_menu_index_allowed(const wchar16 *dir);
/* The page scans take an initialised list (zeroed, or filled before) and
** release what it held first. */
VYR_EXPORT int scan_menu_folder(menu_browser *browser, void *, void *, void *, menu_list *list, void *,
                                vyr_dirent_order_fn order, const wchar16 *pattern, int flag);
/* 1 keeps the entry; an entry "/NAME" takes the listed file's own name. */
VYR_EXPORT int menu_entry_matches_files(pfa_file *dir, menu_entry *entry, vyr_dirent **listing, int count);
VYR_EXPORT int name_matches_patterns(const wchar16 *name, const wchar16 *patterns);
/* The entry count; 0 without a list file. versions: the labels of rows
** without one carry the version. */
VYR_EXPORT int scan_vyrlib_l01_folder(menu_browser *browser, void *, void *, void *, menu_list *list, void *, void *,
                                      void *, const int *versions);
VYR_EXPORT int process_vyrlib_l01_row_columns(menu_list *list, menu_column *columns, const wchar16 *line,
                                              menu_cell_fn cell, void *context);

VYR_END_C
