/*
** Search paths: the path lists of the path-list variables ("VYR_DEF_SEARCH"
** above all), filled from search-path files and the host's options, and the
** duplicate control that keeps one walk from searching a directory twice.
**
** Lines of a search-path file are file content: their directories are taken
** literally (no "$" or "~" expansion), while texts the host passes itself
** keep the expansion of the full-name parser.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pathlist.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* One directory searched in a walk; the current-directory kind is kept as 0. */
struct path_match {
    wchar16 dir[PFA_NAME_SIZE];
    int32_t kind;
};

typedef void (*component_dir_fn)(const wchar16 *dir, void *user_data);

VYR_BEGIN_C

/* ---- path-list variables ---- */

/* 4 absent, 92 not a path list, 0 without a list, else add_path_to_array. */
VYR_EXPORT int search_component_add_paths(const wchar16 *name, const wchar16 *text, int split);
/* 92 for a null name. */
VYR_EXPORT int search_component_add_paths_narrow(const char *name, const wchar16 *text, int split);
/* The last addition's result; 100 when the file cannot be named or opened. */
VYR_EXPORT int read_search_path_file(const wchar16 *file);
/* Records the file, turns the search-path switch on, reads it and warns. 0. */
VYR_EXPORT int load_search_path_file(void *ignored, const wchar16 *file);
/* Copies of the loaded file names (null-terminated; null when none); each
** call frees the previous array. */
VYR_EXPORT wchar16 **search_path_files_list(void);
/* 4, 92 or 0; invalid directories are stored too. */
VYR_EXPORT int add_search_path_option(void *ignored, const wchar16 *text);
/* Entry count with *entries at the list's entries; -4 absent, -3 not a path
** list, -2 without a list. */
VYR_EXPORT int search_component_paths(const wchar16 *name, path_list_entry **entries);
/* -5 for null arguments. */
VYR_EXPORT int search_component_paths_narrow(const char *name, path_list_entry **entries);
/* 1 when dir, resolved to its full name, is an entry of the list. */
VYR_EXPORT int search_component_has_path(const wchar16 *name, const wchar16 *dir);
VYR_EXPORT int search_component_has_path_narrow(const char *name, const char *dir);
/* 1 when the variable exists as a path list, else 0. */
VYR_EXPORT int search_component_set_list(const char *name, path_list *list);
VYR_EXPORT int search_component_clear_list(const char *name);
/* Every entry of "VYR_DEF_SEARCH" followed by a blank, in a buffer the next
** call replaces; null when empty. */
VYR_EXPORT const wchar16 *def_search_string(void);
/* Copies of the valid entries of "VYR_DEF_SEARCH" (null-terminated; null
** when none); the next call frees them. */
VYR_EXPORT wchar16 **def_search_valid_paths(void);
/* From now on searches re-examine invalid entries. 1. */
VYR_EXPORT int path_list_retry_invalid(void);
VYR_EXPORT int path_list_retrying_invalid(void);

/* ---- duplicate control ---- */

/* get 1: *scratch becomes an empty array (pooled or new); get 0: the array
** is emptied and pooled, or freed when the pool is full. */
VYR_EXPORT void init_or_clear_path_match_info(path_match **scratch, int get);
/* 1 when dir must be skipped (searched already, or below a searched
** catalogue database); else 0, and {dir, kind} is added with add. */
VYR_EXPORT int add_check_path_match(const wchar16 *dir, int kind, int add, path_match **scratch);
/* The directories of a list of variables, null-terminated, in one
** process-wide array the next call reuses; *out null when empty. The count. */
VYR_EXPORT int expand_component_list(const char *list, wchar16 ***out);
/* callback for each directory of the list not seen before. */
VYR_EXPORT void visit_component_dirs(const char *list, component_dir_fn callback, void *user_data);

VYR_END_C
