/*
** Record-level questions about a file (exists, may be written, times,
** mode, size, owners, free space) and the changes of mode, owners and the
** hidden mark: each checks its record and asks the record's location, a
** few add logic of their own (hidden and read-only files, available
** bytes, model-file tag hints). Deleting a file or its newest version
** lives here too.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrdate.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* Access modes. */
enum { PFA_ACCESS_EXISTS = 0, PFA_ACCESS_EXECUTE = 1, PFA_ACCESS_WRITE = 2, PFA_ACCESS_READ = 4 };
/* The write permission bits of a mode (owner, group and others). */
enum { PFA_MODE_WRITE_BITS = 0x92 };

VYR_BEGIN_C

/* 1 when possible, 0 not (and for an invalid record), -1 when the location
** has no access test (counts as true). */
VYR_EXPORT int pfa_access(pfa_file *record, int mode);
VYR_EXPORT int pfa_access_quiet(pfa_file *record, int mode);
/* The three times as universal date records; 1 when the file has none. */
VYR_EXPORT int pfa_get_file_time(pfa_file *record, ptime *access, ptime *modified, ptime *changed);
VYR_EXPORT int pfa_get_mode(pfa_file *record, int *mode);
VYR_EXPORT int pfa_get_file_size(pfa_file *record, int64_t *size);
/* Owner, group and owner again, each null or of 32 bytes. */
VYR_EXPORT int pfa_get_owners(pfa_file *record, char *owner, char *group, char *owner2);
VYR_EXPORT int pfa_chmod(pfa_file *record, int mode);
VYR_EXPORT int pfa_chown(pfa_file *record, const char *owner, const char *group);
VYR_EXPORT int pfa_get_avail_blocks(pfa_file *record, uint32_t *blocks, uint32_t *block_size);
/* -1 until answered; the free bytes. */
VYR_EXPORT int pfa_get_avail_bytes(pfa_file *record, double *bytes);
/* 1 for a name that does not begin with "." (only dot names are hidden). */
VYR_EXPORT int pfa_make_file_hidden(pfa_file *record);
/* Sets (writable non-zero) or clears the write bits of the mode. */
VYR_EXPORT int pfa_make_file_read_only(pfa_file *record, int writable);
VYR_EXPORT int pfa_get_properties_url(pfa_file *record, char *url);
VYR_EXPORT int pfa_loc_uses_inst_index(pfa_file *record);
VYR_EXPORT int pfaloc_supports_viz_tag_hint(pfa_file *record);
/* 11 invalid record, 9 a negative count or null list; else 0. */
VYR_EXPORT int pfaloc_put_viz_tag_hints(pfa_file *record, int count, const wchar16 **tags);
/* Mode 0 the record's version, 1 the newest, 3 every version (7 when they
** cannot be listed, else the first failure); 11 invalid or a directory, 8
** open or on another machine, 9 any other mode. */
VYR_EXPORT int pfa_delete_file(pfa_file *record, int mode);

VYR_END_C
