/*
** Names on the file-system location (type 1) and the UNC location (type 4):
** how each claims a name into the three location fields, writes the
** location back as a location string and in neutral form, and answers for
** parents and folders.
**
** On this platform a text that starts with one '/' is a POSIX path: it
** never claims a host or device, and there are no drive letters ("c:" is
** path text). Host, admin-share and UNC forms are claimed and written back
** as data; they name files this library does not reach.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 for a file-system record with a device (not the drives list) whose path
** is absent or not rooted. */
VYR_EXPORT int pfafs_is_drive_relative(pfa_file *record);
/* 1 to 26 for a letter, -1 otherwise. */
VYR_EXPORT int pfafs_drive_number(int c);
/* Puts the device of the record (or of the current directory) before a
** path rooted by one separator; 1 when done. A path of no device stays. */
VYR_EXPORT int pfafs_add_current_drive(char *path, pfa_file *record);
/* 1 when the path names a directory; a trailing separator is removed in
** place (a root kept). */
VYR_EXPORT int os_is_directory(char *path);
/* Whether a network enumeration can be opened on the name: none can here. */
VYR_EXPORT int pfafs_network_can_enumerate(const char *name);

VYR_END_C

/* The methods this module gives the file-system and UNC rows. */
void pfafs_register_names(void);
void pfaunc_register_names(void);
