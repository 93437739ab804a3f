/*
** Versioned file lists: files carrying their version as a numeric last
** suffix (name.ext.N) gathered from directories by pattern or by object
** type and reduced to the versions wanted, with the order of names and
** versions, wildcard directory paths and small version services (next
** version name, newest and next version full names, purging, deleting).
**
** Version filter: -1 keeps every version, 0 the newest of each name, a
** positive number only that version.
**
** Results of list_typed_dir_files, find_dir_entries, expand_wild_component
** and the version full names live in process-wide storage that the next
** call replaces; nothing here locks.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/hashtable.h"
#include "fileaccess/pfadirent.h"
#include "platform/vyrexport.h"

enum { VERSION_SLOT_KEY = 76, VERSION_SLOT_KEY_MAX = 73, VERSION_SLOT_NAME = 74, VERSION_NAME_SIZE = 260 };
/* More entries than this make a typed listing give nothing. */
enum { VERSION_LIST_MAX = 128000 };

/* A slot of the gathering table: the key (the upper-cased name and
** extension), the name and extension as found with the highest version,
** the directory that version lies in (the caller's text) and the version. */
struct version_slot {
    wchar16 key[VERSION_SLOT_KEY];
    wchar16 name[VERSION_SLOT_NAME];
    const wchar16 *dir;
    int16_t version;
};

typedef wchar16 version_name[VERSION_NAME_SIZE];

VYR_BEGIN_C

/* Gathers the directory's entries matching the pattern (upper- or
** lower-cased) into table (a new one when null): per name and extension
** the highest version and its directory, the first directory on equal
** versions. Null when the directory cannot be listed or a new table got
** nothing. */
VYR_EXPORT hash_table *collect_dir_pattern_files(const wchar16 *dir, const char *pattern, hash_table *table);
/* A new gathering table (32 buckets). */
VYR_EXPORT hash_table *version_table_create(void);
/* Orders two entries by name, then version (none, or 0, first). */
VYR_EXPORT int comp_d_name(const vyr_dirent *a, const vyr_dirent *b);
/* The full names of the directory's files of the given object types under
** the version filter: their count, *out the process-wide array (a har of
** version_name); 0 for none, a failed listing or more than 128000. */
VYR_EXPORT int list_typed_dir_files(const wchar16 *dir, const int *types, int type_count, int filter,
                                    version_name ***out);
/* Listing filters: 1 keeps the entry. patterns: comma-separated (wide). */
VYR_EXPORT int version_list_filter(const wchar16 *dir, const wchar16 *name, void *patterns, void *filter);
VYR_EXPORT int version_pattern_match(const wchar16 *ignored, const wchar16 *name, const wchar16 *pattern,
                                     const int *filter);
/* From index start on, the entries whose location, directory and name
** combined name a directory: removed (the count left), or their indices
** (a process-wide xar; *found their number). */
VYR_EXPORT int drop_dir_entries(vyr_dirent **entries, int count, int start, const wchar16 *location,
                                const wchar16 *dir);
VYR_EXPORT int *find_dir_entries(vyr_dirent **entries, int count, int start, const wchar16 *location,
                                 const wchar16 *dir, int *found);
/* Entries ordered by comp_d_name reduced by the filter; the count left. */
VYR_EXPORT int filter_versions(void *ignored, vyr_dirent **entries, const int *filter, int count);
/* Nulls the indexed entries and closes the gaps in order; the count left. */
VYR_EXPORT int remove_entries(vyr_dirent **entries, int count, const int *indices, int n);
/* Cuts the name at its first '.'; that index, else the length. */
VYR_EXPORT int cut_at_first_dot(wchar16 *name);
/* path (260 units, in and out) with wildcard and "." ".." components
** resolved against the current directory: 1 and the path with a trailing
** separator; 0 when a component is missing or ".." climbs above the root;
** the number of matches when a wildcard matches several directories. */
VYR_EXPORT int resolve_wild_path(wchar16 *path);
/* The subdirectories of dir the component names (*out: a process-wide
** xar of version_name); their number. */
VYR_EXPORT int expand_wild_component(const wchar16 *dir, const wchar16 *component, version_name **out);
/* 1 when name is a subdirectory of dir matching the pattern. */
VYR_EXPORT int wild_dir_matches(const wchar16 *dir, const wchar16 *name, void *pattern, void *ignored);
/* name (260 units) gets "." and the highest existing version plus one in
** place of a trailing ".digits"; 1, or 0 when it would not fit. */
VYR_EXPORT int next_version_name(wchar16 *name);
VYR_EXPORT int version_suffix_pos(const wchar16 *name);
/* Process-wide results, empty (newest) or null (next) on failure. */
VYR_EXPORT const wchar16 *newest_version_full_name(const wchar16 *path, const wchar16 *ext);
VYR_EXPORT const wchar16 *next_version_full_name(const wchar16 *path, const wchar16 *ext);
/* name "." version (1 for a version below 1) into out (260 units). */
VYR_EXPORT int versioned_name(const wchar16 *name, int version, wchar16 *out);
/* 1 on success. */
VYR_EXPORT int purge_old_versions(const wchar16 *path, const wchar16 *ext);
VYR_EXPORT int delete_all_versions(const wchar16 *path, const wchar16 *ext);

VYR_END_C
