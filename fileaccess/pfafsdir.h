/*
** The file-system location's directories: making, removing and moving
** them, and listing them. A listing is a snapshot taken when the directory
** is opened (names with their attribute bits, and on request sizes and
** modification times); it is not refreshed, and the directory cache asks
** PfaDirCacheInvalid before lending one out again. Three kinds are listed:
** ordinary directories (the platform's find functions), the drives
** pseudo-directory "pfafs:drives" and the network; this platform has no
** drives and no network, so those two list nothing. A directory that
** cannot be listed is an error, never an empty listing: a version scan
** that took it for empty would hand out version 1 over versions it could
** not see.
**
** A wildcard-search directory lists the records a recursive search found
** instead; the search descends at most 260 levels.
*/
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/plathandle.h"
#include "platform/vyrexport.h"

/* Attribute bits of listed entries, as the system's find records number them. */
enum { PFAFS_ATTR_HIDDEN = 0x2, PFAFS_ATTR_DIRECTORY = 0x10 };
/* PfaDirReadNext flags: hand the filter the directory flag; keep a drive
** entry's name parsed into fields. */
enum { PFAFS_READ_DIR_FLAG = 0x100, PFAFS_READ_PARSE_DRIVES = 0x40 };
/* The run mode that traces wildcard searches. */
enum { PFAFS_SEARCH_TRACE_MODE = 354732724 };

struct pfafs_listing {
    std::vector<std::string> names;
    std::vector<uint32_t> attributes;
    std::vector<int64_t> times;  /* seconds since 1970; empty unless asked for */
    std::vector<uint32_t> sizes; /* low 32 bits; empty unless asked for */
    int32_t index = 0;
};

struct pfafs_search {
    std::vector<pfa_file *> found;
    int32_t index = 0;
    pfa_file *base = nullptr; /* a copy of the record the search started from */
};

/* The handle of an open directory record. */
struct pfafs_dir_state {
    pfafs_listing *listing = nullptr;
    pfafs_search *search = nullptr;
    int32_t eligible = 0;
    HANDLE watch = INVALID_HANDLE_VALUE;
    int64_t write_time = 0;
    /* Shared by every listed entry, found with the first: whether this is
    ** the drives list, and a record holding the entries' location fields. */
    int drives = -1;
    pfa_file *location = nullptr;
};

/* What pfafs_listing_entry_info copies out. */
struct pfafs_entry_info {
    uint32_t size;
    int64_t time; /* seconds since 1970 */
};

/* Stops a search at its depth limit. */
struct pfafs_search_context {
    int stop = 0;
};

VYR_BEGIN_C

VYR_EXPORT int pfafs_drive_is_viewable(pfa_file *record);
/* which 0: the "NoDrives" mask, read anew; 1: "NoViewOnDrive", read once
** and refreshed by every call with 0. */
VYR_EXPORT DWORD pfafs_drive_policy(int which);
VYR_EXPORT int pfafs_wildcard_search(pfa_file *record, const wchar16 *pattern, pfa_file **out);
/* 1 when the entry's size and time were copied (status stays -1 else). */
VYR_EXPORT int pfafs_listing_entry_info(pfa_file *dir, void **state, pfa_file *entry, int *status,
                                        pfafs_entry_info *info);
/* The directory of the entry read last, relative to the search's base,
** into out (260 units); 1 on success. */
VYR_EXPORT int pfafs_search_entry_rel_dir(pfa_file *record, void **state, wchar16 *out);

VYR_END_C

/* A listing of name (null for a null name, or when the directory cannot be
** listed or its text with the pattern reaches 260 characters). */
pfafs_listing *pfafs_list(const char *name, const char *pattern, int want);
void pfafs_list_free(pfafs_listing *listing);
/* The next name with its flags; null at the end, and null again after. */
const char *pfafs_listing_next(pfafs_listing *listing, int *is_dir, int *is_hidden);
/* Moves the matches below record into results; the number of matches. */
int pfafs_search_a_dir(pfa_file *record, const char *pattern, std::vector<pfa_file *> *results,
                       pfafs_search_context *context, int depth);

/* Registers the directory methods of the file system and of UNC. */
void pfafs_register_dirs(void);
void pfaunc_register_dirs(void);
