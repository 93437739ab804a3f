/*
** What the file-system location answers about a file rather than its
** content: may it be read, written or executed, its times, mode, size and
** owners; and the changes of mode, owners and the hidden mark, and free
** space. The write test is the careful one: a read-only file is refused,
** a local file system asks the access check with the effective ids, and
** any other one may end in a real write of a probe file ("write.acc"),
** whose answer the directory cache keeps as the directory's location word.
**
** Attributes follow the platform: read-only is a regular file without
** write bits (for modes, a directory without write bits too); hidden is a
** dot name and cannot be set. Owners are the names of the file's user and
** group ids.
*/
#pragma once

#include <cstdint>

#include "coretools/vyrdate.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* Desired rights of the access check. */
enum : uint32_t { PFAFS_WRITE_RIGHTS = 0x120116, PFAFS_READ_RIGHTS = 0x120089 };
/* The version a probe takes when "write.acc" exists already. */
enum { PFAFS_PROBE_VERSION = 937 };
/* Owner and group texts hold fewer than 32 characters. */
enum { PFA_OWNER_SIZE = 32 };

VYR_BEGIN_C

/* 1 when the access is possible; the switch is 1 for the file system, 0
** for UNC. */
VYR_EXPORT int Win32_pfa_access_work(pfa_file *record, int mode, int filesystem);
VYR_EXPORT int pfafs_check_ntfs_access(const char *path, uint32_t desired);
VYR_EXPORT int pfafs_can_write_dir(const char *directory);
VYR_EXPORT int pfafs_write_probe(const char *directory);

VYR_END_C

void pfafs_register_access(void);
void pfaunc_register_access(void);
