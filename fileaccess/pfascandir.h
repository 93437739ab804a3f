/*
** Directory scans: each entry a location reports becomes a record, passed
** through a filter (files, directories, name patterns, a version), completed
** (location, type, instance marking), optionally sorted by name and version
** or cut to the newest version of each file. Beside them the name-pattern
** lists, the location-backed library and wildcard searches, and wildcard
** directories, whose listing is a search's result.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* Scan flags; the caller gives PRINT to KEEP_OPEN, STRING_VERSIONS and
** CALLER_OWNS, the scan adds the others. */
enum {
    PFA_SCAN_PRINT = 0x1,
    PFA_SCAN_FILES = 0x2,
    PFA_SCAN_DIRS = 0x4,
    PFA_SCAN_SORT = 0x8,
    PFA_SCAN_KEEP_OPEN = 0x10,
    PFA_SCAN_INSTANCES = 0x20,
    PFA_SCAN_CASE_BLIND = 0x40,
    PFA_SCAN_NEWEST = 0x80,
    PFA_SCAN_DIR_FLAG = 0x100,
    PFA_SCAN_PARSE = 0x200,
    PFA_SCAN_STRING_VERSIONS = 0x800,
    PFA_SCAN_CALLER_OWNS = 0x1000,
};

/* Glob patterns with, per pattern, 1 when its text after the first dot
** (less a final "*") is a known type's extension. Each pattern is held
** whole, however long. Both arrays are null while the list is empty. */
struct pfa_name_patterns {
    char **patterns; /* xar of owned texts */
    int *typed;      /* xar */
    int count;
    int newest;  /* 1: only the newest version of each file */
    int version; /* with newest 0: the version delivered */
};

VYR_BEGIN_C

/* 0, 9 for a null count or array out, 3 when the directory cannot be opened,
** 1 on an internal ordering failure. Without PFA_SCAN_CALLER_OWNS the array
** and its records belong to the thread until its next scan. */
VYR_EXPORT int pfa_scandir(pfa_file *dir, int flags, pfa_name_patterns *list, const char *subset, int *count,
                           pfa_file ***array);
VYR_EXPORT int pfa_scandir_simple(pfa_file *dir, int flags, pfa_name_patterns *list, int *count, pfa_file ***array);
/* Patterns from a comma-separated text ("*", "Select Dir", null or empty:
** none), scanned with the newest mode. */
VYR_EXPORT int pfa_scandir_patterns(pfa_file *dir, int flags, const wchar16 *text, int *count, pfa_file ***array,
                                    int newest);
VYR_EXPORT int pfa_name_patterns_build(const wchar16 *text, int newest, int version, pfa_name_patterns *list);
VYR_EXPORT int pfa_name_patterns_free(pfa_name_patterns *list);

/* The location finds the record's file in a library; 0 when found (the
** record then named from the location's answer). */
VYR_EXPORT int pfa_library_search(pfa_file *dir, pfa_file *record, const wchar16 *library);
VYR_EXPORT int pfa_library_search_low(pfa_file *dir, int count, char **names, char **libraries, int *results);
/* 0 and the location's search result in *out, 2 when it fails. */
VYR_EXPORT int pfa_wildcard_search(pfa_file *dir, const char *pattern, void **out);
/* A directory named "search|pattern" under dir whose listing walks the
** search result. */
VYR_EXPORT int pfa_make_wildcard_dir(pfa_file *dir, const wchar16 *pattern, void *result, pfa_file **out);
VYR_EXPORT int pfa_is_wildcard_dir(pfa_file *record);

VYR_END_C
