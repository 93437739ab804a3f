/*
** All versions of a file, relative versions (-1 the one before the newest),
** version texts kept by a location, and the orderings by name and version
** with which directory listings are sorted.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Version 0 without a version text becomes the newest; -k the k-th below
** the newest (2 when there are not enough); a positive version is checked
** (version 1 may fall back to the unnumbered file). 9 invalid record. */
VYR_EXPORT int pfa_resolve_relative_version(pfa_file *record);
/* The count of versions of the record's file (an int xar in *out that the
** caller frees; unnumbered files give 0), -1 on failure. */
VYR_EXPORT int pfa_get_versions(pfa_file *record, int **out);
/* Fills a missing version text from the location: 11 when the location
** keeps none, 12 when the record has one. */
VYR_EXPORT int pfa_set_version_if_missing(pfa_file *record);
/* 1 when the two records name the same version under their locations'
** versioning rules. */
VYR_EXPORT int pfa_versions_match(pfa_file *a, pfa_file *b);

/* Orderings of records (each argument a pfa_file pointer), negative, 0 or
** positive like strcmp. Files sort before directories. */
VYR_EXPORT int pfa_compare_names(const void *a, const void *b);
/* Equal names by version text (length, then bytes), else by number. */
VYR_EXPORT int pfautl_comp_all_versions(const void *a, const void *b);
VYR_EXPORT int pfautl_comp_string_versions(const void *a, const void *b);
/* For inserting into a listing: an equal file name is a duplicate (0) after
** the existing record takes the newer version; equal directories are kept. */
VYR_EXPORT int pfa_merge_newest(const void *existing, const void *added);
/* Sorts count records in place by name and version; 0. */
VYR_EXPORT int pfa_sort_by_versions(pfa_file **records, int count);

VYR_END_C
