/*
** The search record: one or more target file names looked for along a
** comma-separated list of directory variables. A walk visits the variables
** in list order and searches each by its kind (a directory, a composite of
** other variables, a path list, a catalogue or library location), keeping a
** scratch array of the directories already searched so that none is searched
** twice. Results are 260-character full names collected per target.
**
** A record and its scratch arrays are used on the calling thread only; the
** scratch pool and the process-wide expansion array are unlocked, like the
** directory variables they come from.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

struct search_info;
struct search_component;
struct path_match;

/* Accepts (non-zero) or rejects (0) a found path. */
typedef int (*search_accept_fn)(const wchar16 *path, void *user_data);
/* The host's family-table hook: (directory, member base name, out generic
** name of PFA_NAME_SIZE characters, object type) -> 0 when a generic was
** given. */
typedef int (*search_family_fn)(const wchar16 *dir, const wchar16 *member, wchar16 *generic, int type);

enum { SEARCH_FAMILY_MEMBER_SIZE = 32, SEARCH_FAMILY_EXT_SIZE = 4 };

struct search_result {
    wchar16 path[PFA_NAME_SIZE];
};

struct search_target {
    wchar16 name[PFA_NAME_SIZE]; /* may hold wildcards; the full name after a direct lookup */
    wchar16 family_member[SEARCH_FAMILY_MEMBER_SIZE];
    wchar16 family_ext[SEARCH_FAMILY_EXT_SIZE];
    int32_t family_resolved;
    int32_t family_checked;
    int32_t type;
    wchar16 instance[PFA_NAME_SIZE];
    wchar16 generic[PFA_NAME_SIZE];
    search_result *results; /* xar */
    int32_t result_count;
    int32_t active;
    int32_t generic_built;
    int32_t versioned;
    search_info *owner;
};

struct search_info {
    search_target **targets; /* xar */
    int32_t target_count;
    int32_t found_count;
    search_accept_fn accept;
    void *user_data;
    search_family_fn family_hook;
    int32_t family_bound;
    int32_t stop_at_first;
    int32_t stop_when_all_found;
    int32_t content_hints;
    int32_t model_search;
    int32_t no_direct_lookup;
    int32_t resolve;
    int32_t owned;
    int *switches; /* the record's own component switches, or null */
    int32_t trace;
    const wchar16 *current_component;
};

VYR_BEGIN_C

/* ---- search records ---- */

/* Number of targets added. A null *record gets a new owned record; names
** given but none added frees it again (and nulls *record when owned). */
VYR_EXPORT int vyr_search_setup(search_info **record, const wchar16 **names, int count, int type);
/* 1 when a target for name was appended and set. */
VYR_EXPORT int vyr_search_add_target(search_info *record, const wchar16 *name, int type);
/* 1 when the target is ready to be searched or was resolved directly; 0 when
** it is unusable (it then goes inactive). */
VYR_EXPORT int vyr_search_set_target(search_info *record, search_target *target, const wchar16 *name, int type,
                                     int reset, int exact_type);
/* 1 when path was recorded as a result of target; file may be null. */
VYR_EXPORT int vyr_search_record_match(const wchar16 *path, pfa_file *file, search_target *target);
/* Frees the targets with their results, the switch copy, and the record
** itself when owned. */
VYR_EXPORT void search_info_free(search_info *record);
/* Frees the targets; both counts become 0. */
VYR_EXPORT void search_info_clear_targets(search_info *record);
/* 1 when the target has a result: the first goes to out (PFA_NAME_SIZE);
** with free_record the record is freed afterwards. */
VYR_EXPORT int vyr_search_result_to_buff(search_info *record, int target, wchar16 *out, int free_record);

/* ---- walks ---- */

/* Found count of a walk over a wide list with stop at first. */
VYR_EXPORT int vyr_search_find_match(const wchar16 *list, search_info *record);
/* Found count of a walk over a narrow list; nothing is searched when every
** target already has a result under stop-when-all-found. */
VYR_EXPORT int vyr_perform_search_low(const char *list, search_info *record);
/* Searches one variable by its kind; true when anything was found. */
VYR_EXPORT int vyr_search_component_matches(const wchar16 *name, search_component *component, search_info *record,
                                            path_match **scratch);

/* ---- convenience searches ---- */

/* One name typed by its extension (-1 without one); 1 when found (out set). */
VYR_EXPORT int search_ext_in_list(const wchar16 *name, const char *ext, const char *list, wchar16 *out);
/* The first result of the first name found, with stop at first. */
VYR_EXPORT int search_names_first(const wchar16 **names, int count, const char *list, wchar16 *out);
/* One name without direct lookup; 1 when found. */
VYR_EXPORT int search_first_in_list(const wchar16 *list, const wchar16 *name, wchar16 *out);
/* Every result of one name (xar of search_result the caller frees with
** xar_free), null when none; *count gets their number. */
VYR_EXPORT search_result *search_dir_for_name(const wchar16 *dir, const wchar16 *name, int *count, int stop_at_first);
VYR_EXPORT search_result *search_component_list_for_name(const wchar16 *list, const wchar16 *name, int *count,
                                                         int stop_at_first);
/* The files of the object types in the directories of a narrow list of
** variables, one per name and extension at its newest version over all of
** them (the first directory on equal versions): full names with ".version"
** where the file has one. An xar of search_result the caller frees with
** xar_free, null when none; *count gets their number. */
VYR_EXPORT search_result *collect_typed_files(const int *types, int type_count, const char *list, int *count);

VYR_END_C
