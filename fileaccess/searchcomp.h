/*
** Directory variables: named search components ("SYS_TEXT_DIR",
** "CURRENT_DIR", "VYR_DEF_SEARCH" ...) in one process-wide bucketed hash
** table, made at the first lookup and never shrunk. Names are
** case-insensitive and hold at most 31 characters. Each value is a
** directory, the current directory (re-read at every lookup), a path list,
** a composite of other variables, or a catalogue or library location.
** fill_directory_variables gives the built-in variables their defaults
** below the install root.
**
** No lock: the table is filled at set-up and then read and changed on the
** caller's thread, under the exported interface's lock.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* Component kinds. */
enum {
    SC_DIRECTORY = 0,
    SC_COMPOSITE = 2, /* list: a wide text of comma-separated variable names */
    SC_CURRENT_DIR = 4,
    SC_PATH_LIST = 5, /* list: a path_list */
    SC_CATALOGUE = 6,
    SC_LIBRARY = 7,
};

enum { SC_NAME_MAX = 31, SC_BUCKETS = 256 };

/* What fill_directory_variables answers without an install root. */
enum { SC_NO_SYSTEM_DIR = 4 };

struct search_component {
    int32_t kind;
    wchar16 path[PFA_NAME_SIZE];
    void *list;
};

VYR_BEGIN_C

/* The variable's value, created when asked (fields left to the setter);
** null when absent, or when the name is too long to be a variable. */
VYR_EXPORT search_component *search_component_find(const wchar16 *name, int create);
/* Stores kind, list and the path: as given when empty, ending in a
** separator or not an existing directory, else the directory's full name.
** Always 0; a variable that cannot be created changes nothing. */
VYR_EXPORT int vyr_search_component_set(const wchar16 *name, const wchar16 *path, int kind, void *list);
VYR_EXPORT int search_component_set_dir(const wchar16 *name, const wchar16 *path);
/* The path; null when absent or empty. Kind 4 re-reads the working
** directory first. */
VYR_EXPORT const wchar16 *search_component_get(const wchar16 *name);

VYR_EXPORT int set_font_dir(const wchar16 *path);
VYR_EXPORT int set_symbol_dir(const wchar16 *path);
VYR_EXPORT int set_dtl_setup_dir(const wchar16 *path);
VYR_EXPORT int set_spool_dir(const wchar16 *path);
VYR_EXPORT int set_cbltrm_dir(const wchar16 *path);
VYR_EXPORT int set_harn_start_model_dir(const wchar16 *path);
VYR_EXPORT const wchar16 *get_plot_config_dir(void);

/* Makes the variable a path list, emptying one it has; entries are
** consecutive 260-byte narrow slots ended by an empty one. 0. */
VYR_EXPORT int vyr_search_init_srch_array(const wchar16 *name, const char *entries);
/* Kind 7 and the library's search switch on; the switch's previous value,
** 0 when the variable does not exist. */
VYR_EXPORT int set_library_dir_kind(void);
VYR_EXPORT int set_posefig_library_kind(void);
/* "<install root>/text/<language>" in a process-wide buffer, also copied
** to out (PFA_NAME_SIZE bytes) when given. */
VYR_EXPORT const char *lang_text_dir_path(char *out);
/* 0, or SC_NO_SYSTEM_DIR without an install root. */
VYR_EXPORT int fill_directory_variables(void);

VYR_END_C

/* The current language's directory name: the generic language's own
** directory when one is configured, else the language's canonical name. */
const char *sc_language_name(void);
/* The working directory as a full name; 0 when it cannot be read. */
int sc_current_dir(wchar16 *out);
/* A variable set to root_subdir of suffix; with trusted the directory cache
** trusts the directory. */
void sc_set_root_dir(const wchar16 *name, const char *suffix, int trusted);
