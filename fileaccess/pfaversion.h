/*
** File versions: 'bracket.prt.1', 'bracket.prt.2', ... side by side in one
** directory, the unnumbered file counting as version 0. A version choice
** asks for the record's own version (0), the newest one found (1) or the
** next free one (2). A location may answer from its own catalogue
** (PfaGetFileVersion); otherwise the directory is listed.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Answers the version for the choice without storing it: 11 invalid, 9 a
** null out or a choice outside 0 to 2, 2 when choice 1 finds none. */
VYR_EXPORT int pfa_resolve_version(pfa_file *record, int choice, int *out);
/* Scans the directory for base (name and extension); 7 for a null
** directory or one that cannot be listed. */
VYR_EXPORT int pfa_scan_versions(pfa_file *dir, const char *base, int choice, int *out, int ask_location);
/* Resolves and stores the version (and a location's version text). */
VYR_EXPORT int pfa_set_version_by_choice(pfa_file *record, int choice, int *out);
VYR_EXPORT int pfa_set_newest_version(pfa_file *record, int *out);
VYR_EXPORT int pfa_set_next_version(pfa_file *record);
/* A new record for the directory of the record (a copy of a directory);
** null on failure. */
VYR_EXPORT pfa_file *pfa_dir_of_file(pfa_file *record);

/* A directory listing's filter: non-zero skips the entry. */
typedef int (*pfa_dir_filter_fn)(pfa_file *dir, const char *name, int is_dir, void *data);

VYR_END_C

/* Flags of PfaDirReadNext: hand every name to the filter. */
enum { PFA_DIR_READ_CALLBACK = 128, PFA_DIR_READ_DIR_FLAG = 0x100 };
